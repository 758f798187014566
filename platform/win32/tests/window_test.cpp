// Windows of this process: procedures and subclassing, destruction, texts,
// z-order, visibility, parents and owners.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/message.h"
#include "platform/win32/window.h"

namespace {

// The order in which the procedures below saw WM_USER. It is global because they are plain
// functions without captures, and TearDown empties it.
std::vector<std::string> g_log;

// Adds 100 to the wParam it receives. The hooks add 1 and 10 on the way down, so the result of one
// send shows which procedures it went through.
LRESULT BaseProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_USER) {
        g_log.push_back("base");
        return static_cast<LRESULT>(w) + 100;
    }
    return DefWindowProcA(h, m, w, l);
}

// The procedure each hook replaced, and the one it calls next. A hook must not get a message
// before its own slot is filled.
LONG g_prevA = 0, g_prevB = 0;

LRESULT HookA(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_USER) g_log.push_back("A");
    return CallWindowProcA(g_prevA, h, m, w + 1, l);
}

LRESULT HookB(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_USER) g_log.push_back("B");
    return CallWindowProcA(g_prevB, h, m, w + 10, l);
}

// Keeps the handles of the windows a test makes and destroys those that are left, so no window
// leaks into the next test's z-order or enumeration. Tests may destroy windows themselves, since
// handles that are no longer valid are skipped.
class Windows : public ::testing::Test {
protected:
    void TearDown() override {
        for (HWND h : made_)
            if (IsWindow(h)) DestroyWindow(h);
        g_log.clear();
    }
    // Windows start at (10,20) with 300 x 200; the rectangle test counts from there. Nothing here
    // registers the class name, so creation has to accept a class it does not know.
    HWND Make(const char* caption, DWORD style = WS_VISIBLE, HWND parent = 0, DWORD ex = 0) {
        HWND h = CreateWindowExA(ex, "BxTestWindow", caption, style, 10, 20, 300, 200, parent, 0, 0, nullptr);
        made_.push_back(h);
        return h;
    }
    // Returning true keeps the walk going. The list may hold windows the test did not make, so
    // callers pick out their own.
    std::vector<HWND> TopLevel() {
        std::vector<HWND> all;
        bx::EnumWindows([&](HWND h) {
            all.push_back(h);
            return true;
        });
        return all;
    }
    std::vector<HWND> made_;
};

TEST_F(Windows, SubclassesRunNewestFirstAndFallThroughToTheOriginal) {
    HWND h = bx::CreateWindowWithProc(0, "BxSub", "sub", 0, 0, 0, 1, 1, 0, &BaseProc);
    made_.push_back(h);
    LONG base = GetWindowLongA(h, GWL_WNDPROC);
    // SetWindowLongA returns the procedure it replaces, and that value is the link to the next one
    // down. The second hook therefore stores the first, and the first stores the original.
    g_prevA = SetWindowLongA(h, GWL_WNDPROC, bx::WndProcToLong(&HookA));
    g_prevB = SetWindowLongA(h, GWL_WNDPROC, bx::WndProcToLong(&HookB));
    EXPECT_EQ(g_prevA, base);
    EXPECT_EQ(g_prevB, bx::WndProcToLong(&HookA));

    // HookB passes on 0 + 10, HookA makes it 11, and the base procedure returns 111.
    EXPECT_EQ(SendMessageA(h, WM_USER, 0, 0), 111);
    EXPECT_EQ(g_log, (std::vector<std::string>{"B", "A", "base"}));

    // Unhooking in reverse order restores the original procedure.
    EXPECT_EQ(SetWindowLongA(h, GWL_WNDPROC, g_prevB), bx::WndProcToLong(&HookB));
    // Order matters: taking out the first hook while the second still calls it would leave it
    // running. With both gone, a wParam of 5 arrives unchanged and gives 105.
    EXPECT_EQ(SetWindowLongA(h, GWL_WNDPROC, g_prevA), bx::WndProcToLong(&HookA));
    g_log.clear();
    EXPECT_EQ(SendMessageA(h, WM_USER, 5, 0), 105);
    EXPECT_EQ(g_log, std::vector<std::string>{"base"});
    // A number that names no procedure is refused and changes nothing.
    EXPECT_EQ(SetWindowLongA(h, GWL_WNDPROC, 12345), 0);
    EXPECT_EQ(GetWindowLongA(h, GWL_WNDPROC), base);
}

TEST_F(Windows, RegisteredClassGivesItsProcedure) {
    WNDCLASSA wc;
    wc.lpfnWndProc = &BaseProc;
    wc.lpszClassName = "BxRegisteredClass";
    ASSERT_NE(RegisterClassA(&wc), 0);
    EXPECT_EQ(RegisterClassA(&wc), 0);  // once only
    // Written in lower case on purpose: class names are matched without regard to case. That the
    // registered procedure was found shows in the result, 1 + 100.
    HWND h = CreateWindowExA(0, "bxregisteredclass", "x", 0, 0, 0, 1, 1, 0, 0, 0, nullptr);
    made_.push_back(h);
    EXPECT_EQ(SendMessageA(h, WM_USER, 1, 0), 101);
    // Succeeds although a window of the class still lives until TearDown, and frees the name for
    // another registration.
    EXPECT_TRUE(UnregisterClassA("BxRegisteredClass", 0));
}

TEST_F(Windows, CloseDestroysWindowChildrenAndOwnedWindowsInOrder) {
    std::vector<std::string> events;
    auto logger = [&](const std::string& name) {
        // The name is captured by value because the parameter is gone once logger returns, while
        // the events vector outlives the windows and can be held by reference.
        return [&events, name](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_DESTROY) events.push_back(name + ":destroy");
            if (m == WM_NCDESTROY) events.push_back(name + ":ncdestroy");
            return DefWindowProcA(h, m, w, l);
        };
    };
    HWND top = bx::CreateWindowWithProc(0, "BxT", "top", 0, 0, 0, 10, 10, 0, logger("top"));
    HWND child = bx::CreateWindowWithProc(0, "BxT", "child", WS_CHILD, 0, 0, 5, 5, top, logger("child"));
    HWND owned = bx::CreateWindowWithProc(0, "BxT", "owned", WS_POPUP, 0, 0, 5, 5, top, logger("owned"));
    EXPECT_EQ(GetParent(child), top);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), top);
    EXPECT_EQ(GetParent(owned), top);  // a popup's parent is its owner

    // The default procedure answers WM_CLOSE by destroying the window. An owned window goes
    // completely before its owner starts. A child goes between its parent's two messages, so it
    // still exists when the parent hears WM_DESTROY and is gone by WM_NCDESTROY.
    SendMessageA(top, WM_CLOSE, 0, 0);
    EXPECT_EQ(events, (std::vector<std::string>{"owned:destroy", "owned:ncdestroy", "top:destroy",
                                                "child:destroy", "child:ncdestroy", "top:ncdestroy"}));
    for (HWND h : {top, child, owned}) EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(DestroyWindow(top));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(Windows, TextIsKeptByTheDefaultProcedure) {
    HWND h = Make("first caption");
    char buf[64];
    EXPECT_EQ(GetWindowTextA(h, buf, sizeof buf), 13);
    EXPECT_STREQ(buf, "first caption");
    // Room for 6 bytes gives five characters and the terminator, and the result counts the
    // characters alone.
    EXPECT_EQ(GetWindowTextA(h, buf, 6), 5);
    EXPECT_STREQ(buf, "first");
    EXPECT_TRUE(SetWindowTextA(h, "second"));
    EXPECT_EQ(GetWindowTextLengthA(h), 6);
    // Captions are compared without regard to case too.
    EXPECT_EQ(FindWindowA("BxTestWindow", "SECOND"), h);
    EXPECT_EQ(GetClassNameA(h, buf, 3), 2);
    EXPECT_STREQ(buf, "Bx");
    // A handle of no window must still empty the buffer, which holds "Bx" from the call before.
    EXPECT_EQ(GetWindowTextA(0x7FFFFF00, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
}

TEST_F(Windows, ZOrderFollowsCreationAndSetWindowPos) {
    HWND a = Make("a"), b = Make("b"), c = Make("c");
    // Picks the three windows out of the whole list, so other top-level windows cannot disturb the
    // comparison.
    auto order = [&] {
        std::vector<HWND> mine;
        for (HWND h : TopLevel())
            if (h == a || h == b || h == c) mine.push_back(h);
        return mine;
    };
    EXPECT_EQ(order(), (std::vector<HWND>{c, b, a}));  // the newest on top

    struct Case {
        HWND window;
        HWND after;
        std::vector<HWND> expected;
    };
    // Each case starts from the order the one before it left. Topmost windows form a group above
    // the rest, so HWND_TOP puts b below a while a is topmost; when a leaves the group it keeps
    // its place, since it goes to the head of the others.
    std::vector<Case> cases = {
        {a, HWND_TOPMOST, {a, c, b}},
        {b, HWND_TOP, {a, b, c}},             // topmost windows stay above
        {a, HWND_NOTOPMOST, {a, b, c}},       // to the top of the others
        {a, HWND_BOTTOM, {b, c, a}},
        {a, b, {b, a, c}},                    // just below b
        {c, HWND_TOPMOST, {c, b, a}},
        {c, HWND_NOTOPMOST, {c, b, a}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(SetWindowPos(cases[i].window, cases[i].after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
        EXPECT_EQ(order(), cases[i].expected) << "case " << i;
    }
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), a);
    EXPECT_EQ(GetWindow(a, GW_HWNDPREV), b);
    // Leaving the topmost group must clear the style bit too, though the order did not change in
    // that last case.
    EXPECT_FALSE(GetWindowLongA(c, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

TEST_F(Windows, ShowWindowCommandsSetVisibilityAndMinimizedState) {
    struct Case {
        int cmd;
        bool visible;
        bool iconic;
        bool wasVisible;
    };
    HWND h = Make("shown", 0);
    // The cases are a chain: wasVisible repeats the visible value of the case before, and the
    // window starts hidden. A minimized window counts as visible, and SW_SHOWNA leaves it
    // minimized where SW_RESTORE does not.
    std::vector<Case> cases = {
        {SW_SHOW, true, false, false},      {SW_MINIMIZE, true, true, true},
        {SW_SHOWNA, true, true, true},      {SW_RESTORE, true, false, true},
        {SW_HIDE, false, false, true},      {SW_SHOWMINIMIZED, true, true, false},
        {SW_SHOWNORMAL, true, false, true}, {SW_HIDE, false, false, true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(ShowWindow(h, cases[i].cmd) != FALSE, cases[i].wasVisible) << "case " << i;
        EXPECT_EQ(IsWindowVisible(h) != FALSE, cases[i].visible) << "case " << i;
        EXPECT_EQ(IsIconic(h) != FALSE, cases[i].iconic) << "case " << i;
    }
    // A visible child of a hidden parent is not visible.
    HWND child = Make("child", WS_CHILD | WS_VISIBLE, h);
    // The last case hid the parent. The child's own WS_VISIBLE bit stays set, so showing the
    // parent is enough to make it visible again.
    EXPECT_FALSE(IsWindowVisible(child));
    ShowWindow(h, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(child));
}

TEST_F(Windows, ChildRectanglesAreOnTheScreenAndFollowTheParent) {
    HWND parent = Make("parent");
    // Placed at (5,7) inside a parent at (10,20), so it stands at (15,27) on the screen and ends
    // at (65,67). Once the parent is at (100,200) the child is at (105,207) without a call of its
    // own.
    HWND child = CreateWindowExA(0, "BxTestWindow", "child", WS_CHILD, 5, 7, 50, 40, parent, 0, 0, nullptr);
    made_.push_back(child);
    RECT r;
    ASSERT_TRUE(GetWindowRect(child, &r));
    EXPECT_EQ(r.left, 15);
    EXPECT_EQ(r.top, 27);
    EXPECT_EQ(r.right, 65);
    EXPECT_EQ(r.bottom, 67);
    ASSERT_TRUE(MoveWindow(parent, 100, 200, 300, 300, TRUE));
    ASSERT_TRUE(GetWindowRect(child, &r));
    EXPECT_EQ(r.left, 105);
    EXPECT_EQ(r.top, 207);
    ASSERT_TRUE(SetWindowPos(child, 0, 0, 0, 10, 11, SWP_NOMOVE | SWP_NOZORDER));
    // A client rectangle starts at (0,0), so its right and bottom are the width and height.
    ASSERT_TRUE(GetClientRect(child, &r));
    EXPECT_EQ(r.right, 10);
    EXPECT_EQ(r.bottom, 11);
}

TEST_F(Windows, ParentsOwnersAndEnumeration) {
    HWND host = Make("host"), plugin = Make("plugin");
    HWND inner = Make("inner", WS_CHILD, plugin);

    // Re-parenting a top-level window into another one and back.
    SetWindowLongA(plugin, GWL_STYLE, static_cast<LONG>(WS_CHILD));
    HWND old = SetParent(plugin, host);
    EXPECT_EQ(old, GetDesktopWindow());
    EXPECT_EQ(GetParent(plugin), host);
    std::vector<HWND> under;
    bx::EnumChildWindows(host, [&](HWND h) {
        under.push_back(h);
        return true;
    });
    // The walk reaches all descendants, a window before its own children, so inner moved along
    // with its parent.
    EXPECT_EQ(under, (std::vector<HWND>{plugin, inner}));
    EXPECT_EQ(GetWindow(host, GW_CHILD), plugin);
    EXPECT_EQ(FindWindowExA(host, 0, nullptr, "plugin"), plugin);
    // The search continues after plugin among the direct children of host. The inner window lies
    // one level deeper and is not found.
    EXPECT_EQ(FindWindowExA(host, plugin, nullptr, nullptr), 0u);
    auto top = TopLevel();
    EXPECT_EQ(std::count(top.begin(), top.end(), plugin), 0);
    // A window cannot become a child of its own descendant.
    EXPECT_EQ(SetParent(host, inner), 0u);
    // Going back under the desktop returns the parent it leaves. GetParent then gives 0 and not
    // the desktop's handle, although the style still says child.
    EXPECT_EQ(SetParent(plugin, old), host);
    EXPECT_EQ(GetParent(plugin), 0u);

    // The owner slot.
    EXPECT_EQ(SetWindowLongA(plugin, GWL_HWNDPARENT, static_cast<LONG>(host)), 0);
    EXPECT_EQ(GetWindow(plugin, GW_OWNER), host);
    EXPECT_EQ(SetWindowLongA(plugin, GWL_HWNDPARENT, 0), static_cast<LONG>(host));
    EXPECT_EQ(GetWindow(plugin, GW_OWNER), 0u);

    EXPECT_EQ(SetWindowLongA(plugin, GWL_USERDATA, 42), 0);
    EXPECT_EQ(GetWindowLongA(plugin, GWL_USERDATA), 42);
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(plugin, &pid), static_cast<DWORD>(gettid()));
    EXPECT_EQ(pid, static_cast<DWORD>(getpid()));
}

TEST_F(Windows, ForegroundWindow) {
    HWND a = Make("a");
    HWND child = Make("child", WS_CHILD | WS_VISIBLE, a);
    // Asked for a child, the call succeeds but brings its top-level window forward. Once that
    // window is destroyed there is no foreground window, and its old handle is refused.
    EXPECT_TRUE(SetForegroundWindow(child));
    EXPECT_EQ(GetForegroundWindow(), a);  // the top-level window comes forward
    EXPECT_EQ(GetActiveWindow(), a);
    DestroyWindow(a);
    EXPECT_EQ(GetForegroundWindow(), 0u);
    EXPECT_FALSE(SetForegroundWindow(a));
}

TEST_F(Windows, ThreadWindowsAreTheTopLevelWindowsOfThatThreadOnly) {
    HWND a = Make("mine a");
    HWND b = Make("mine b");
    Make("child of a", WS_CHILD, a);
    std::atomic<HWND> other{0};
    std::atomic<bool> release{false};
    std::thread t([&] {
        // Make appends to the shared list without a lock. That works because the main thread waits
        // for the handle and makes no more windows until the join.
        other = Make("other thread's");
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A window has to be destroyed by the thread that created it. It stays alive until release
        // is set, so the enumerations below have a foreign window to leave out.
        DestroyWindow(other);
    });
    while (!other) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Static so that the lambda needs no capture and can be passed as a plain function pointer. It
    // keeps its content when the test is run again, hence the clear.
    static std::vector<HWND> seen;
    seen.clear();
    auto collect = [](HWND h, LPARAM l) -> BOOL {
        seen.push_back(h);
        return l == 1;  // lParam 1: go on
    };
    EXPECT_TRUE(EnumThreadWindows(GetCurrentThreadId(), collect, 1));
    // Handles are sorted on both sides, so the test does not depend on the order of the walk. The
    // child of a must be missing from the result.
    std::sort(seen.begin(), seen.end());
    std::vector<HWND> want{a, b};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(seen, want);
    seen.clear();
    // The call reports success even though the walk was cut short.
    EXPECT_TRUE(EnumThreadWindows(GetCurrentThreadId(), collect, 0));
    EXPECT_EQ(seen.size(), 1u);  // the procedure's FALSE stops the walk
    DWORD pid = 0;
    EXPECT_NE(GetWindowThreadProcessId(other, &pid), GetCurrentThreadId());
    EXPECT_EQ(pid, GetCurrentProcessId());
    release = true;
    t.join();
    // An id of no thread with windows gives FALSE, unlike a walk that was stopped.
    EXPECT_FALSE(EnumThreadWindows(0x7FFFFFF0, collect, 1));
}

}  // namespace
