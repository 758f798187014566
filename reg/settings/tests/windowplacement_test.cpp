/*
 * Tests window centring and ownership on a simulated two-monitor desktop. Each test makes real
 * window handles, passes them as 32-bit integers the way the settings class takes them, and reads
 * the result back from the window. The expected positions are written as sums so that the rounding
 * and the monitor's offset stay visible.
 */
#include <gtest/gtest.h>

#include "platform/com/error.h"
#include "platform/win32/monitor.h"
#include "platform/win32/window.h"
#include "reg/settings/Registry.h"
#include "reg/settings/modGlobal.h"

using namespace BXreg;

namespace {

bx::MonitorDesc Desc(LONG l, LONG t, LONG r, LONG b, bool primary) {
    bx::MonitorDesc d;
    d.rect = {l, t, r, b};
    d.work = d.rect;
    d.primary = primary;
    return d;
}

HWND Window(int x, int y, int w, int h) {
    return CreateWindowExA(0, "BxTest", "w", WS_POPUP, x, y, w, h, 0, 0, 0, nullptr);
}

RECT RectOf(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return r;
}

// Monitor 1 is the primary at the origin; monitor 2 lies left of it.
class WindowPlacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bx::SetMonitorLayout({Desc(0, 0, 1920, 1080, true), Desc(-1280, 56, 0, 1080, false)}));
    }
    // The layout belongs to the platform layer and not to the fixture, so it is replaced here to
    // keep it from reaching later tests.
    void TearDown() override { bx::SetMonitorLayout({}); }
};

}  // namespace

TEST_F(WindowPlacementTest, ChildIsCentredOnTheHostsMonitor) {
    struct Case {
        const char* what;
        RECT host;  // x, y, width, height
        int cw, ch;
        LONG x, y;
    };
    // Half the child is subtracted from half the monitor, each halved as an integer. For a child
    // 101 wide on the 1280 monitor that is 640 - 50 = 590, while (1280 - 101) / 2 would give 589.
    // A child larger than its monitor is not clamped: width 1500 gives -1280 - 110 = -1390. A host
    // outside both monitors counts as being on the primary.
    const Case cases[] = {
        // Left monitor: 1280x1024 at (-1280, 56).
        {"host on the left monitor", {-1000, 300, 400, 300}, 400, 300, -1280 + (640 - 200), 56 + (512 - 150)},
        {"odd child width, halves taken apart", {-1000, 300, 400, 300}, 101, 51, -1280 + (640 - 50), 56 + (512 - 25)},
        {"host on the primary", {100, 100, 400, 300}, 2001, 100, 960 - 1000, 540 - 50},
        {"child wider than its monitor", {-1000, 300, 400, 300}, 1500, 1200, -1280 + (640 - 750), 56 + (512 - 600)},
        {"host on no monitor", {5000, 5000, 100, 100}, 400, 300, 960 - 200, 540 - 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The host's right and bottom hold a width and a height here, so they go to Window
        // unchanged.
        HWND host = Window(c.host.left, c.host.top, c.host.right, c.host.bottom);
        HWND child = Window(10, 10, c.cw, c.ch);
        modGlobal::CentreWindowOnMonitor(static_cast<int32_t>(host), static_cast<int32_t>(child));
        RECT r = RectOf(child);
        EXPECT_EQ(r.left, c.x);
        EXPECT_EQ(r.top, c.y);
        EXPECT_EQ(r.right - r.left, c.cw);  // the size never changes
        EXPECT_EQ(r.bottom - r.top, c.ch);
        DestroyWindow(host);
        DestroyWindow(child);
    }
}

TEST_F(WindowPlacementTest, WithoutHostTheChildIsCentredInMonitorOnesSizeAtTheOrigin) {
    // Monitor 1 is now the left one: its position is not added.
    ASSERT_TRUE(bx::SetMonitorLayout({Desc(-1280, 56, 0, 1080, false), Desc(0, 0, 1920, 1080, true)}));
    HWND child = Window(500, 500, 200, 100);
    modGlobal::CentreWindowOnMonitor(0, static_cast<int32_t>(child));
    RECT r = RectOf(child);
    // Only the size 1280x1024 counts, giving 540 and 462. Adding the monitor's position would give
    // -740 and 518.
    EXPECT_EQ(r.left, 640 - 100);
    EXPECT_EQ(r.top, 512 - 50);
    DestroyWindow(child);
}

TEST_F(WindowPlacementTest, CentreOnHostMonitorLeavesAnInvalidChildAlone) {
    Registry reg;
    HWND host = Window(-500, 200, 100, 100);
    HWND child = Window(0, 0, 300, 200);
    reg.CentreOnHostMonitor(static_cast<int32_t>(host), static_cast<int32_t>(child));
    // The valid child is checked first, -1280 + 640 - 150 = -790, so the call with a bad handle
    // below is known to use a host that works.
    EXPECT_EQ(RectOf(child).left, -1280 + 640 - 150);
    EXPECT_NO_THROW(reg.CentreOnHostMonitor(static_cast<int32_t>(host), 0x7FFFFFF0));
    DestroyWindow(host);
    DestroyWindow(child);
}

TEST_F(WindowPlacementTest, SetWindowOwnerReturnsThePreviousOwner) {
    HWND a = Window(0, 0, 10, 10);
    HWND b = Window(0, 0, 10, 10);
    HWND w = Window(0, 0, 10, 10);
    // A window without an owner reports 0 as the previous one. Each later call must return the
    // owner set by the call before it.
    EXPECT_EQ(modGlobal::SetWindowOwner(com::Variant(static_cast<int32_t>(w)), com::Variant(static_cast<int32_t>(a))), 0);
    // The handle is passed as a double here, so the function must accept numeric variants other
    // than a 32-bit integer.
    EXPECT_EQ(modGlobal::SetWindowOwner(com::Variant(static_cast<double>(w)), com::Variant(static_cast<int32_t>(b))),
              static_cast<int32_t>(a));
    EXPECT_EQ(GetWindow(w, GW_OWNER), b);
    // Owner 0 detaches the window and still returns the owner it had.
    EXPECT_EQ(modGlobal::SetWindowOwner(com::Variant(static_cast<int32_t>(w)), com::Variant(int32_t{0})),
              static_cast<int32_t>(b));
    EXPECT_EQ(GetWindow(w, GW_OWNER), 0u);
    DestroyWindow(a);
    DestroyWindow(b);
    DestroyWindow(w);
}
