// Enabled state, focus, size and move messages, a user's drag of a border or
// caption, and subclassing by message.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/message.h"
#include "platform/win32/monitor.h"
#include "platform/win32/subclass.h"
#include "platform/win32/userinput.h"
#include "platform/win32/window.h"

namespace {

// One message as the window procedure received it. Where l refers to a structure, that structure
// is good during the call alone, so the Recorder copies the sizing rectangle at once and tests
// read just packed numbers from here.
struct Heard {
    UINT msg;
    WPARAM w;
    LPARAM l;
};

// A window that records what it hears and can ask for a minimum track size.
struct Recorder {
    std::vector<Heard> heard;
    // An x of 0 means no limit of its own: WM_GETMINMAXINFO then goes to the default procedure.
    // Both members are handed over together, so set both.
    POINT minTrack{0, 0};
    RECT sizingSeen{};
    HWND hwnd = 0;

    // The procedure captures this, so a Recorder must stay where it was built for as long as its
    // window lives. The start rectangle, (10,20) with 300 x 200, is what the expected numbers in
    // the tests below are worked out from.
    explicit Recorder(DWORD style = WS_OVERLAPPEDWINDOW, HWND parent = 0) {
        hwnd = bx::CreateWindowWithProc(0, "Rec", "", style, 10, 20, 300, 200, parent,
                                        [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                            // Recorded before any answer is given, so messages
                                            // that are sent while this one is handled come later
                                            // in the list. The handle parameter is used further on
                                            // because the member is still 0 until creation
                                            // returns.
                                            heard.push_back({m, w, l});
                                            if (m == WM_GETMINMAXINFO && minTrack.x > 0) {
                                                auto* mmi = bx::LParamAs<MINMAXINFO>(l);
                                                mmi->ptMinTrackSize = minTrack;
                                                return 0;
                                            }
                                            if (m == WM_SIZING) sizingSeen = *bx::LParamAs<RECT>(l);
                                            return DefWindowProcA(h, m, w, l);
                                        });
    }
    // A test may have destroyed the window already. Messages sent by this DestroyWindow still
    // reach heard, which outlives the destructor body.
    ~Recorder() {
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
    }
    std::vector<UINT> Messages() const {
        std::vector<UINT> out;
        for (const auto& h : heard) out.push_back(h.msg);
        return out;
    }
    // Searches from the newest entry back, and gives null when the message was not heard. The
    // pointer leads into heard, so it goes stale once another message is recorded or the list is
    // cleared.
    const Heard* Last(UINT msg) const {
        for (auto it = heard.rbegin(); it != heard.rend(); ++it)
            if (it->msg == msg) return &*it;
        return nullptr;
    }
};

// Each half is read as a signed 16-bit number because positions can be negative: 0xFFF9 gives -7,
// where a plain mask would give 65529.
int Lo(LPARAM l) { return static_cast<int16_t>(l & 0xFFFF); }
int Hi(LPARAM l) { return static_cast<int16_t>((static_cast<uint32_t>(l) >> 16) & 0xFFFF); }

TEST(SizeAndMove, SetWindowPosTellsTheWindowWhatChanged) {
    struct Case {
        const char* what;
        int x, y, cx, cy;
        UINT flags;
        bool move, size;
    };
    // The last case repeats the start rectangle, so neither message may come. The 130 x 40 case
    // has to stay at or above the system's minimum track size, or the window would be made larger
    // than asked.
    const Case cases[] = {
        {"moved only", 50, 60, 0, 0, SWP_NOSIZE, true, false},
        {"sized only", 0, 0, 320, 240, SWP_NOMOVE, false, true},
        {"moved and sized", 1, 2, 130, 40, 0, true, true},
        {"nothing changed", 10, 20, 300, 200, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder r;
        SetWindowPos(r.hwnd, 0, c.x, c.y, c.cx, c.cy, c.flags | SWP_NOZORDER);
        // The list is not cleared after construction, so this also relies on creation itself
        // leaving no WM_MOVE or WM_SIZE behind.
        const Heard* mv = r.Last(WM_MOVE);
        const Heard* sz = r.Last(WM_SIZE);
        EXPECT_EQ(mv != nullptr, c.move);
        EXPECT_EQ(sz != nullptr, c.size);
        if (mv) {
            // The numbers match those passed in because no border or caption is taken off: the
            // client area covers the whole window here, even with an overlapped style.
            EXPECT_EQ(Lo(mv->l), c.x);
            EXPECT_EQ(Hi(mv->l), c.y);
        }
        if (sz) {
            EXPECT_EQ(sz->w, SIZE_RESTORED);
            EXPECT_EQ(Lo(sz->l), c.cx);
            EXPECT_EQ(Hi(sz->l), c.cy);
        }
    }
}

// Whoever sets the size, a sizable top-level window keeps its minimum
// tracking size; fixed and child windows take any size.
TEST(SizeAndMove, CodeSizesASizableTopLevelWindowNoSmallerThanItsMinimum) {
    struct Case {
        const char* what;
        DWORD style;
        bool child;
        int cx, cy;
        UINT flags;
        POINT expected;
    };
    // The minimum is 200 x 150 and width and height are limited separately: 250 x 100 becomes 250
    // x 150. With SWP_NOSIZE the 1 x 1 is ignored and the window keeps 300 x 200. The child has a
    // sizing border and still takes 50 x 40, so the border alone does not bring the limit in.
    const Case cases[] = {
        {"both below", WS_OVERLAPPEDWINDOW, false, 50, 40, 0, {200, 150}},
        {"height below", WS_OVERLAPPEDWINDOW, false, 250, 100, SWP_NOMOVE, {250, 150}},
        {"above", WS_OVERLAPPEDWINDOW, false, 260, 170, 0, {260, 170}},
        {"no size asked", WS_OVERLAPPEDWINDOW, false, 1, 1, SWP_NOSIZE, {300, 200}},
        {"fixed border", WS_CAPTION | WS_SYSMENU, false, 50, 40, 0, {50, 40}},
        {"child with a sizing border", WS_CHILD | WS_THICKFRAME, true, 50, 40, 0, {50, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder parent;
        // Declared after its parent, so it is destroyed first and the parent does not take the
        // window away beneath it.
        Recorder r(c.style, c.child ? parent.hwnd : 0);
        // Set after creation, so the limit acts on the SetWindowPos below and not on the start
        // size.
        r.minTrack = {200, 150};
        ASSERT_TRUE(SetWindowPos(r.hwnd, 0, 5, 6, c.cx, c.cy, c.flags | SWP_NOZORDER));
        RECT now{};
        GetWindowRect(r.hwnd, &now);
        EXPECT_EQ(now.right - now.left, c.expected.x);
        EXPECT_EQ(now.bottom - now.top, c.expected.y);
        // No WM_SIZE comes when no size was asked for. When one comes it must carry the size after
        // the limit was applied, not the size requested.
        if (const Heard* sz = r.Last(WM_SIZE)) {
            EXPECT_EQ(Lo(sz->l), c.expected.x);
            EXPECT_EQ(Hi(sz->l), c.expected.y);
        }
    }
    // MoveWindow is positioning too; without a limit of its own the
    // system's minimum holds.
    Recorder r;
    r.minTrack = {220, 160};
    ASSERT_TRUE(MoveWindow(r.hwnd, 0, 0, 10, 10, TRUE));
    RECT now{};
    GetWindowRect(r.hwnd, &now);
    EXPECT_EQ(now.right - now.left, 220);
    EXPECT_EQ(now.bottom - now.top, 160);
    Recorder plain;
    // This window leaves minTrack at zero, so its limits come from the default procedure.
    ASSERT_TRUE(MoveWindow(plain.hwnd, 0, 0, 10, 10, TRUE));
    GetWindowRect(plain.hwnd, &now);
    EXPECT_EQ(now.right - now.left, GetSystemMetrics(SM_CXMINTRACK));
    EXPECT_EQ(now.bottom - now.top, GetSystemMetrics(SM_CYMINTRACK));
}

TEST(SizeAndMove, MoveWindowOfAChildReportsItsPlaceInTheParent) {
    Recorder parent;
    Recorder child(WS_CHILD | WS_VISIBLE, parent.hwnd);
    // The parent stands at (10,20), so the child lands at (17,29) on the screen. WM_MOVE must
    // still say (7,9), counted from the parent.
    MoveWindow(child.hwnd, 7, 9, 30, 40, TRUE);
    ASSERT_NE(child.Last(WM_MOVE), nullptr);
    EXPECT_EQ(Lo(child.Last(WM_MOVE)->l), 7);
    EXPECT_EQ(Hi(child.Last(WM_MOVE)->l), 9);
}

// Drags a border by dx, dy and compares the final rectangle. The edge opposite the dragged one has
// to stay in place, also when the minimum cuts the drag short.
TEST(UserDrag, BorderDragAsksForLimitsAndKeepsTheMinimumTrackSize) {
    struct Case {
        const char* what;
        int edge, dx, dy;
        RECT expected;
    };
    // The window starts at (10,20)-(310,220); it asks for at least 200 x 150.
    const Case cases[] = {
        {"right edge wider", WMSZ_RIGHT, 50, 0, {10, 20, 360, 220}},
        {"right edge below the minimum", WMSZ_RIGHT, -250, 0, {10, 20, 210, 220}},
        {"left edge below the minimum keeps the right edge", WMSZ_LEFT, 250, 0, {110, 20, 310, 220}},
        {"top-left corner", WMSZ_TOPLEFT, -10, -5, {0, 15, 310, 220}},
        {"bottom edge below the minimum", WMSZ_BOTTOM, 0, -190, {10, 20, 310, 170}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder r;
        r.minTrack = {200, 150};
        ASSERT_TRUE(bx::UserDragBorder(r.hwnd, c.edge, c.dx, c.dy));
        RECT now{};
        GetWindowRect(r.hwnd, &now);
        EXPECT_EQ(now.left, c.expected.left);
        EXPECT_EQ(now.top, c.expected.top);
        EXPECT_EQ(now.right, c.expected.right);
        EXPECT_EQ(now.bottom, c.expected.bottom);
        auto msgs = r.Messages();
        // The index of the first such message; one that was not heard gets the list's length and
        // so counts as last. The limits must be asked for before the sizing rectangle is offered,
        // and the final size told after both.
        auto pos = [&](UINT m) { return std::find(msgs.begin(), msgs.end(), m) - msgs.begin(); };
        EXPECT_LT(pos(WM_GETMINMAXINFO), pos(WM_SIZING));
        EXPECT_LT(pos(WM_SIZING), pos(WM_SIZE));
    }
}

TEST(UserDrag, WithoutALimitOfItsOwnTheSystemMinimumHolds) {
    Recorder r;
    // The drag is larger than the window, so without a limit both width and height would come out
    // negative.
    ASSERT_TRUE(bx::UserDragBorder(r.hwnd, WMSZ_BOTTOMRIGHT, -1000, -1000));
    RECT now{};
    GetWindowRect(r.hwnd, &now);
    EXPECT_EQ(now.right - now.left, GetSystemMetrics(SM_CXMINTRACK));
    EXPECT_EQ(now.bottom - now.top, GetSystemMetrics(SM_CYMINTRACK));
}

TEST(UserDrag, FixedBorderCannotBeDraggedButItsCaptionCan) {
    // The style has no WS_THICKFRAME, which is what makes a border draggable. The caption drag
    // takes the window from (10,20) to (15,13) at an unchanged width, so WM_MOVING is heard but no
    // WM_SIZE.
    Recorder r(WS_CAPTION | WS_SYSMENU);
    EXPECT_FALSE(bx::UserDragBorder(r.hwnd, WMSZ_RIGHT, 10, 0));
    ASSERT_TRUE(bx::UserDragCaption(r.hwnd, 5, -7));
    RECT now{};
    GetWindowRect(r.hwnd, &now);
    EXPECT_EQ(now.left, 15);
    EXPECT_EQ(now.top, 13);
    EXPECT_EQ(now.right - now.left, 300);
    ASSERT_NE(r.Last(WM_MOVING), nullptr);
    EXPECT_EQ(r.Last(WM_SIZE), nullptr);
}

TEST(EnableAndFocus, EnableWindowReportsThePreviousStateAndSendsWmEnableOnChange) {
    Recorder r;
    EXPECT_TRUE(IsWindowEnabled(r.hwnd));
    // The result is nonzero when the window was disabled before the call, so FALSE here is not a
    // failure.
    EXPECT_FALSE(EnableWindow(r.hwnd, FALSE));  // it was enabled
    EXPECT_FALSE(IsWindowEnabled(r.hwnd));
    ASSERT_NE(r.Last(WM_ENABLE), nullptr);
    EXPECT_EQ(r.Last(WM_ENABLE)->w, 0u);
    // Cleared so that Last cannot find the WM_ENABLE of the first call.
    r.heard.clear();
    EXPECT_TRUE(EnableWindow(r.hwnd, FALSE));  // already disabled: no message
    EXPECT_EQ(r.Last(WM_ENABLE), nullptr);
    EXPECT_TRUE(EnableWindow(r.hwnd, TRUE));
    EXPECT_TRUE(IsWindowEnabled(r.hwnd));
}

TEST(EnableAndFocus, FocusMovesWithKillAndSetMessagesAndLeavesADisabledWindow) {
    Recorder a, b;
    // Drops any focus left over, so the next call starts with none. In that case SetFocus gives
    // the window itself, which leaves 0 to mean failure; once another window had the focus, it
    // gives that one.
    SetFocus(0);
    EXPECT_EQ(SetFocus(a.hwnd), a.hwnd);
    EXPECT_EQ(GetFocus(), a.hwnd);
    ASSERT_NE(a.Last(WM_SETFOCUS), nullptr);
    EXPECT_EQ(SetFocus(b.hwnd), a.hwnd);
    ASSERT_NE(a.Last(WM_KILLFOCUS), nullptr);
    // The two messages name each other's window: the one losing focus hears who gets it, the one
    // gaining it hears who had it.
    EXPECT_EQ(a.Last(WM_KILLFOCUS)->w, b.hwnd);
    EXPECT_EQ(b.Last(WM_SETFOCUS)->w, a.hwnd);
    // Disabling the focused window takes its focus away without passing it on, and a disabled
    // window cannot get it back. The two refusals differ in their error code: a disabled window is
    // denied, an unknown handle is invalid.
    EnableWindow(b.hwnd, FALSE);
    EXPECT_EQ(GetFocus(), 0u);
    EXPECT_EQ(SetFocus(b.hwnd), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(SetFocus(0x7FFFFFF0u), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// A subclass client that logs and answers with a fixed value.
struct Client : SSubTmr::ISubclass {
    SSubTmr::EMsgResponse response = SSubTmr::emrConsume;
    // Has to be set before the client is attached, because WindowProc writes through it without a
    // check.
    std::vector<std::string>* log = nullptr;
    std::string name;
    UINT current = 0;
    SSubTmr::EMsgResponse MsgResponse() override { return response; }
    void SetMsgResponse(SSubTmr::EMsgResponse v) override { response = v; }
    LRESULT WindowProc(HWND, UINT, WPARAM, LPARAM) override {
        // Read inside the call, because CurrentMessage is 0 again once the message has been
        // handled.
        current = SSubTmr::CurrentMessage();
        log->push_back(name);
        // Differs from the 42 of the window below, so the result of a send tells whose answer was
        // used.
        return 7;
    }
};

TEST(SubclassClients, ResponseDecidesOrderAndResult) {
    struct Case {
        SSubTmr::EMsgResponse response;
        std::vector<std::string> order;
        LRESULT result;
    };
    // Consuming keeps the message from the window and returns the client's 7. In the other two
    // cases both run, with the client after or before the window, and the window's 42 is the
    // result.
    const Case cases[] = {
        {SSubTmr::emrConsume, {"client"}, 7},
        {SSubTmr::emrPostProcess, {"window", "client"}, 42},
        {SSubTmr::emrPreprocess, {"client", "window"}, 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response);
        std::vector<std::string> log;
        // The procedure writes to log by reference, so the window is destroyed at the end of the
        // loop body while log still exists.
        HWND h = bx::CreateWindowWithProc(0, "Sub", "", WS_OVERLAPPED, 0, 0, 10, 10, 0,
                                          [&](HWND hh, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                              if (m == WM_USER) {
                                                  log.push_back("window");
                                                  return 42;
                                              }
                                              return DefWindowProcA(hh, m, w, l);
                                          });
        Client client;
        client.log = &log;
        client.name = "client";
        client.response = c.response;
        ASSERT_TRUE(SSubTmr::AttachMessage(&client, h, WM_USER));
        EXPECT_EQ(SendMessageA(h, WM_USER, 0, 0), c.result);
        EXPECT_EQ(log, c.order);
        EXPECT_EQ(client.current, WM_USER);
        EXPECT_EQ(SSubTmr::CurrentMessage(), 0u);
        // Other messages pass by the client.
        log.clear();
        // The window logs nothing but WM_USER, so an empty log means that the client was not
        // called.
        SendMessageA(h, WM_USER + 1, 0, 0);
        EXPECT_TRUE(log.empty());
        SSubTmr::DetachMessage(&client, h, WM_USER);
        log.clear();
        EXPECT_EQ(SendMessageA(h, WM_USER, 0, 0), 42);
        EXPECT_EQ(log, std::vector<std::string>{"window"});
        DestroyWindow(h);
    }
}

TEST(SubclassClients, LastDetachRestoresTheProcedureUnlessAnotherSubclasserSitsOnTop) {
    std::vector<std::string> log;
    HWND h = bx::CreateWindowWithProc(0, "Sub", "", WS_OVERLAPPED, 0, 0, 10, 10, 0, nullptr);
    // The procedure's number before any subclassing, which the last detach has to put back.
    const LONG original = GetWindowLongA(h, GWL_WNDPROC);
    Client a;
    a.log = &log;
    a.name = "a";
    ASSERT_TRUE(SSubTmr::AttachMessage(&a, h, WM_USER));
    EXPECT_NE(GetWindowLongA(h, GWL_WNDPROC), original);
    SSubTmr::DetachMessage(&a, h, WM_USER);
    EXPECT_EQ(GetWindowLongA(h, GWL_WNDPROC), original);

    ASSERT_TRUE(SSubTmr::AttachMessage(&a, h, WM_USER));
    const LONG ours = GetWindowLongA(h, GWL_WNDPROC);
    // Stands for another subclasser that came later. It keeps the number of the link below it and
    // calls it for every message, so that number must stay valid even after the client has gone.
    LONG top = bx::WndProcToLong(bx::WindowFn([&](HWND hh, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_USER) log.push_back("top");
        return CallWindowProcA(ours, hh, m, w, l);
    }));
    SetWindowLongA(h, GWL_WNDPROC, top);
    // Putting the original back here would cut the upper subclasser out of the chain. The
    // procedure therefore stays as it is, and the empty link just passes messages down.
    SSubTmr::DetachMessage(&a, h, WM_USER);
    EXPECT_EQ(GetWindowLongA(h, GWL_WNDPROC), top);
    SendMessageA(h, WM_USER, 0, 0);
    EXPECT_EQ(log, std::vector<std::string>{"top"});
    // Attaching again reuses the link left in the chain.
    log.clear();
    ASSERT_TRUE(SSubTmr::AttachMessage(&a, h, WM_USER));
    SendMessageA(h, WM_USER, 0, 0);
    // The order shows that the old link was used: a new link on top of the chain would have logged
    // "a" first.
    EXPECT_EQ(log, (std::vector<std::string>{"top", "a"}));
    SSubTmr::DetachMessage(&a, h, WM_USER);
    DestroyWindow(h);
    EXPECT_FALSE(SSubTmr::AttachMessage(&a, h, WM_USER));
    EXPECT_FALSE(SSubTmr::AttachMessage(nullptr, h, WM_USER));
}

}  // namespace
