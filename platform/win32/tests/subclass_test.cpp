// The subclassing component's attach and detach, around a window's own procedure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/message.h"
#include "platform/win32/subclass.h"
#include "platform/win32/window.h"

namespace {

// Shared by the window procedure and the listeners, so its order is the order of the calls.
std::vector<std::string> g_log;

class Listener : public SSubTmr::ISubclass {
public:
    Listener(std::string name, SSubTmr::EMsgResponse response) : name_(std::move(name)), response_(response) {}
    SSubTmr::EMsgResponse MsgResponse() override { return response_; }
    void SetMsgResponse(SSubTmr::EMsgResponse r) override { response_ = r; }
    LRESULT WindowProc(HWND, UINT msg, WPARAM, LPARAM) override {
        g_log.push_back(name_ + ":" + std::to_string(msg));
        // An empty std::function throws when called, and most listeners here have no hook.
        if (onCall) onCall();
        // Differs from the 5 that the window's own procedure returns for WM_USER, so the result of
        // SendMessageA tells whose answer won.
        return 77;
    }
    std::function<void()> onCall;

private:
    std::string name_;
    SSubTmr::EMsgResponse response_;
};

class Subclass : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared before the window is created, not after. The first exact comparison in each test
        // therefore also requires that creation logs nothing.
        g_log.clear();
        hwnd_ = bx::CreateWindowWithProc(0, "BxSub", "watched", 0, 0, 0, 1, 1, 0,
                                         [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                             g_log.push_back("own:" + std::to_string(m));
                                             return m == WM_USER ? 5 : DefWindowProcA(h, m, w, l);
                                         });
    }
    void TearDown() override {
        // A test may already have destroyed the window itself.
        if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    }
    HWND hwnd_ = 0;
};

TEST_F(Subclass, ResponsesOrderTheCallsAroundTheWindowsOwnProcedure) {
    // Attached as post, then pre, yet expected to run the other way round: the response decides
    // the place, not the order of attaching.
    Listener post("post", SSubTmr::emrPostProcess), pre("pre", SSubTmr::emrPreprocess),
        consume("consume", SSubTmr::emrConsume);
    // Read before the first attach, to show at the end that the last detach puts the window's
    // procedure back.
    const LONG original = GetWindowLongA(hwnd_, GWL_WNDPROC);
    ASSERT_TRUE(SSubTmr::AttachMessage(&post, hwnd_, WM_USER));
    ASSERT_TRUE(SSubTmr::AttachMessage(&pre, hwnd_, WM_USER));
    EXPECT_EQ(SendMessageA(hwnd_, WM_USER, 0, 0), 5);
    EXPECT_EQ(g_log, (std::vector<std::string>{"pre:1024", "own:1024", "post:1024"}));
    g_log.clear();
    SendMessageA(hwnd_, WM_USER + 1, 0, 0);  // not attached: only the window hears it
    EXPECT_EQ(g_log, (std::vector<std::string>{"own:1025"}));

    g_log.clear();
    SSubTmr::AttachMessage(&consume, hwnd_, WM_USER);
    EXPECT_EQ(SendMessageA(hwnd_, WM_USER, 0, 0), 77);
    // With a consuming listener the window's own procedure is skipped, while the pre and post
    // listeners still run.
    EXPECT_EQ(g_log, (std::vector<std::string>{"pre:1024", "consume:1024", "post:1024"}));

    for (Listener* l : {&post, &pre, &consume}) SSubTmr::DetachMessage(l, hwnd_, WM_USER);
    EXPECT_EQ(SSubTmr::AttachmentCount(hwnd_), 0u);
    EXPECT_EQ(GetWindowLongA(hwnd_, GWL_WNDPROC), original);
}

TEST_F(Subclass, ClientDetachingItselfAndTheWindowGoing) {
    Listener a("a", SSubTmr::emrPostProcess), b("b", SSubTmr::emrPostProcess);
    // a detaches b while it runs: b is not called for that message.
    a.onCall = [&] { SSubTmr::DetachMessage(&b, hwnd_, WM_DESTROY); };
    SSubTmr::AttachMessage(&a, hwnd_, WM_DESTROY);
    SSubTmr::AttachMessage(&b, hwnd_, WM_DESTROY);
    SSubTmr::AttachMessage(&a, hwnd_, WM_DESTROY);  // once, however often attached
    // Three attach calls leave two entries, one for each listener.
    EXPECT_EQ(SSubTmr::AttachmentCount(hwnd_), 2u);
    DestroyWindow(hwnd_);
    // WM_DESTROY is 2 and WM_NCDESTROY is 130. Both listeners post-process, so the window comes
    // first; nobody attached to 130, so only the window logs it.
    EXPECT_EQ(g_log, (std::vector<std::string>{"own:2", "a:2", "own:130"}));
    // Listener a was never detached by hand, so its entry must go with the window.
    EXPECT_EQ(SSubTmr::AttachmentCount(hwnd_), 0u);
    EXPECT_FALSE(SSubTmr::AttachMessage(&a, hwnd_, WM_DESTROY));
}

}  // namespace
