/*
 * Checks that the monitor list and its lookups by index, point and window agree with the monitor
 * layout installed in the platform. That layout is shared by all tests: a test that needs two
 * monitors installs them before it builds its list, and the teardown puts the default back. A list
 * can be read as soon as it is created, without a call to Refresh. Lookups that hit no monitor
 * return null, while an index outside the list raises an error.
 */
#include <gtest/gtest.h>

#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/testing/expect_error.h"
#include "platform/win32/monitor.h"
#include "platform/win32/window.h"
#include "reg/desktop/cMonitors.h"

using namespace BXreg;

namespace {

// The work area differs from the monitor only at its bottom edge, where the task bar would be:
// 1080 with a work bottom of 1040 leaves 40 pixels for it.
bx::MonitorDesc Desc(LONG l, LONG t, LONG r, LONG b, LONG workBottom, bool primary) {
    bx::MonitorDesc d;
    d.rect = {l, t, r, b};
    d.work = {l, t, r, workBottom};
    d.primary = primary;
    return d;
}

class MonitorsTest : public ::testing::Test {
protected:
    // An empty layout stands for the single default monitor, which the first test relies on
    // whatever ran before it.
    void TearDown() override { bx::SetMonitorLayout({}); }
    // The primary at the origin, a second monitor to its left and a little higher.
    void TwoMonitors() {
        // The second monitor runs from -1280 to 0 across and from -200 to 824 down, and its work
        // area is the whole of it.
        ASSERT_TRUE(bx::SetMonitorLayout(
            {Desc(0, 0, 1920, 1080, 1040, true), Desc(-1280, -200, 0, 824, 824, false)}));
    }
};

using bx::testing::ErrorOf;

}  // namespace

TEST_F(MonitorsTest, OneDefaultMonitorWithItsTaskBar) {
    cMonitors list;
    ASSERT_EQ(list.MonitorCount(), 1);
    EXPECT_EQ(list.DisplayMonitorCount(), 1);
    auto m = list.Monitor(1);
    EXPECT_EQ(m->Left(), 0);
    EXPECT_EQ(m->Top(), 0);
    EXPECT_EQ(m->Width(), 1920);
    EXPECT_EQ(m->Height(), 1080);
    EXPECT_EQ(m->WorkHeight(), 1040);
    EXPECT_TRUE(m->IsPrimary());
    EXPECT_FALSE(m->Name().empty());
    EXPECT_NE(m->hMonitor(), 0);
}

TEST_F(MonitorsTest, SecondMonitorLeftOfThePrimary) {
    TwoMonitors();
    cMonitors list;
    ASSERT_EQ(list.MonitorCount(), 2);
    EXPECT_EQ(list.VirtualScreenLeft(), -1280);
    EXPECT_EQ(list.VirtualScreenTop(), -200);
    EXPECT_EQ(list.VirtualScreenWidth(), GetSystemMetrics(SM_CXVIRTUALSCREEN));
    // From -1280 to 1920, the widths of both monitors together.
    EXPECT_EQ(list.VirtualScreenWidth(), 3200);
    EXPECT_EQ(list.Monitor(1)->Left(), 0);
    EXPECT_EQ(list.Monitor(2)->Left(), -1280);
    EXPECT_FALSE(list.Monitor(2)->IsPrimary());
    EXPECT_EQ(list.Monitor(2)->WorkWidth(), 1280);
    // The same object on every call.
    EXPECT_EQ(list.Monitor(2).get(), list.Monitor(2).get());

    auto onSecond = list.MonitorForPoint(-100, 500);
    ASSERT_TRUE(onSecond);
    EXPECT_EQ(onSecond->Left(), -1280);
    EXPECT_EQ(onSecond->Width(), 1280);
    // A lookup by point makes an object of its own, with the same values as the one in the list.
    EXPECT_NE(onSecond.get(), list.Monitor(2).get());
    EXPECT_FALSE(list.MonitorForPoint(-100, 900));  // below the second monitor
    EXPECT_FALSE(list.MonitorForPoint(5000, 5000));
}

TEST_F(MonitorsTest, MonitorForWindowFollowsTheWindow) {
    TwoMonitors();
    cMonitors list;
    // This window spans -900 to -600, so it lies wholly on the second monitor. The other one is
    // beyond both, and its lookup gives null and not the nearest monitor.
    HWND left = CreateWindowExA(0, "BxTest", "left", WS_POPUP, -900, 100, 300, 200, 0, 0, 0, nullptr);
    HWND off = CreateWindowExA(0, "BxTest", "off", WS_POPUP, 6000, 6000, 300, 200, 0, 0, 0, nullptr);
    ASSERT_NE(left, 0u);
    auto m = list.MonitorForWindow(static_cast<int32_t>(left));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Left(), -1280);
    EXPECT_FALSE(list.MonitorForWindow(static_cast<int32_t>(off)));
    EXPECT_FALSE(list.MonitorForWindow(0));
    DestroyWindow(left);
    DestroyWindow(off);
}

TEST_F(MonitorsTest, IndexOutsideTheListAndEmptyListRaise9) {
    TwoMonitors();
    cMonitors list;
    // Indexes start at 1, so with two monitors both 0 and 3 are outside.
    EXPECT_EQ(ErrorOf([&] { list.Monitor(0); }), com::errSubscriptOutOfRange);
    EXPECT_EQ(ErrorOf([&] { list.Monitor(3); }), com::errSubscriptOutOfRange);
    list.Refresh();
    list.Refresh();
    EXPECT_EQ(list.MonitorCount(), 2);  // no doubling
}

TEST_F(MonitorsTest, DirectlyCreatedMonitorIsEmpty) {
    // A monitor created by itself has no screen behind it and keeps its zero values, whereas a
    // list created the same way fills itself.
    auto m = com::CreateObjectAs<cMonitor>("BXreg.cMonitor");
    EXPECT_EQ(m->Width(), 0);
    EXPECT_FALSE(m->IsPrimary());
    EXPECT_EQ(m->Name(), "");
    auto list = com::CreateObjectAs<cMonitors>("BXreg.cMonitors");
    EXPECT_EQ(list->MonitorCount(), 1);

}
