// Monitors from the desktop's layout file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "platform/testing/sandbox.h"

#include "platform/win32/desktop.h"
#include "platform/win32/message.h"
#include "platform/win32/monitor.h"
#include "platform/win32/window.h"

namespace {

// TearDown sets an empty layout so that one test's monitors do not stay for the next. An ASSERT
// inside TwoMonitors leaves only that helper, so the tests that need two monitors check the count
// themselves.
class Monitors : public ::testing::Test {
protected:
    void TearDown() override { bx::SetMonitorLayout({}); }
    void TwoMonitors() {
        // The left monitor lies at negative x and ends at 1024, the primary at 1080, which leaves
        // a gap below the left one for the lookups to test. Both work areas are 40 pixels shorter
        // than their monitors.
        ASSERT_TRUE(bx::SetMonitorLayout({{{-1280, 0, 0, 1024}, {-1280, 0, 0, 984}, false},
                                          {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}}));
    }
    std::vector<HMONITOR> All() {
        std::vector<HMONITOR> ms;
        // The callback has no captures, as a plain function pointer requires, so the vector
        // travels through lParam. The PtrParam lasts until the enumeration returns.
        EnumDisplayMonitors(
            0, nullptr,
            [](HMONITOR h, HDC, RECT*, LPARAM l) -> BOOL {
                bx::LParamAs<std::vector<HMONITOR>>(l)->push_back(h);
                return TRUE;
            },
            bx::PtrParam(&ms));
        return ms;
    }
};

TEST_F(Monitors, DefaultIsOneFullHdMonitorWithATaskBar) {
    auto ms = All();
    ASSERT_EQ(ms.size(), 1u);
    // No cbSize is set here, yet the call must succeed with this structure and with the smaller
    // one below. A size of 3 matches neither and is refused.
    MONITORINFOEXA mi;
    ASSERT_TRUE(GetMonitorInfoA(ms[0], &mi));
    EXPECT_EQ(mi.rcMonitor.right, 1920);
    EXPECT_EQ(mi.rcMonitor.bottom, 1080);
    EXPECT_EQ(mi.rcWork.bottom, 1040);
    EXPECT_EQ(mi.dwFlags, MONITORINFOF_PRIMARY);
    EXPECT_STREQ(mi.szDevice, "\\\\.\\DISPLAY1");
    MONITORINFO small;
    ASSERT_TRUE(GetMonitorInfoA(ms[0], &small));
    EXPECT_EQ(small.rcWork.right, 1920);
    MONITORINFO bad;
    bad.cbSize = 3;
    EXPECT_FALSE(GetMonitorInfoA(ms[0], &bad));
    EXPECT_FALSE(GetMonitorInfoA(ms[0] + 5, &small));
    RECT work;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.bottom, 1040);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 1920);
}

TEST_F(Monitors, LookupsByPointRectAndWindow) {
    TwoMonitors();
    auto ms = All();
    ASSERT_EQ(ms.size(), 2u);
    // Enumeration keeps the order of the layout, so the primary monitor comes second here.
    HMONITOR left = ms[0], primary = ms[1];
    struct Case {
        POINT pt;
        DWORD flags;
        HMONITOR expected;
    };
    // Right and bottom edges are outside: x = 1919 is on the primary, 1920 is not. For the nearest
    // monitor, (-10, 1050) is 10 pixels from the primary but about 26 below the left one; at x =
    // -300 the left one is closer.
    std::vector<Case> points = {
        {{-10, 10}, MONITOR_DEFAULTTONULL, left},
        {{0, 0}, MONITOR_DEFAULTTONULL, primary},
        {{1919, 1079}, MONITOR_DEFAULTTONULL, primary},
        {{1920, 10}, MONITOR_DEFAULTTONULL, 0},
        {{-10, 1050}, MONITOR_DEFAULTTONULL, 0},  // below the shorter left monitor
        {{-10, 1050}, MONITOR_DEFAULTTONEAREST, primary},  // 10 pixels off the primary
        {{-300, 1050}, MONITOR_DEFAULTTONEAREST, left},
        {{-5000, 0}, MONITOR_DEFAULTTOPRIMARY, primary},
        {{5000, 0}, MONITOR_DEFAULTTONEAREST, primary},
    };
    for (size_t i = 0; i < points.size(); ++i)
        EXPECT_EQ(MonitorFromPoint(points[i].pt, points[i].flags), points[i].expected) << "case " << i;

    // 300 of its 400 columns lie on the left monitor and 100 on the primary, so the larger share
    // decides.
    RECT mostlyLeft{-300, 0, 100, 100};
    EXPECT_EQ(MonitorFromRect(&mostlyLeft, MONITOR_DEFAULTTONULL), left);
    RECT off{3000, 3000, 3100, 3100};
    EXPECT_EQ(MonitorFromRect(&off, MONITOR_DEFAULTTONULL), 0u);

    HWND h = CreateWindowExA(0, "BxMon", "m", 0, -900, 100, 400, 300, 0, 0, 0, nullptr);
    EXPECT_EQ(MonitorFromWindow(h, MONITOR_DEFAULTTONULL), left);
    // SWP_NOSIZE makes the call ignore the zero width and height; the window just moves off both
    // monitors.
    SetWindowPos(h, 0, 5000, 5000, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(MonitorFromWindow(h, MONITOR_DEFAULTTONULL), 0u);
    DestroyWindow(h);
    // A destroyed window has no position, so the flag alone decides: nothing, or the primary.
    EXPECT_EQ(MonitorFromWindow(h, MONITOR_DEFAULTTONULL), 0u);
    EXPECT_EQ(MonitorFromWindow(h, MONITOR_DEFAULTTOPRIMARY), primary);

    EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), -1280);
    // The virtual screen spans both monitors, 1280 + 1920 = 3200, while SM_CXSCREEN covers the
    // primary alone.
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 3200);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
}

TEST_F(Monitors, ClippedEnumerationCutsTheRectangles) {
    TwoMonitors();
    // Crosses the border at x = 0, so the callback gets -100 to 0 on the left monitor and 0 to 50
    // on the primary.
    RECT clip{-100, 10, 50, 20};
    std::vector<RECT> seen;
    EnumDisplayMonitors(
        0, &clip,
        [](HMONITOR, HDC, RECT* r, LPARAM l) -> BOOL {
            bx::LParamAs<std::vector<RECT>>(l)->push_back(*r);
            return TRUE;
        },
        bx::PtrParam(&seen));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].left, -100);
    EXPECT_EQ(seen[0].right, 0);
    EXPECT_EQ(seen[1].left, 0);
    EXPECT_EQ(seen[1].right, 50);
    EXPECT_FALSE(EnumDisplayMonitors(1, nullptr, [](HMONITOR, HDC, RECT*, LPARAM) -> BOOL { return TRUE; }, 0));
}

// Whatever lies under the layout's temporary name (here a link to a user's
// file) is replaced, never written through.
TEST_F(Monitors, ALayoutIsNeverWrittenThroughALink) {
    const std::string file = bx::testing::MakeTempDir("monitor-links") + "/users-file";
    std::ofstream(file) << "the user's";
    // This has to be the very name that SetMonitorLayout writes to first, process id included;
    // otherwise the link is not in its way and the test proves nothing.
    const std::string temporary = bx::desktop::FilePath("monitors.ini.tmp" + std::to_string(::getpid()));
    ASSERT_EQ(::symlink(file.c_str(), temporary.c_str()), 0);
    TwoMonitors();
    EXPECT_EQ(All().size(), 2u);
    std::stringstream kept;
    kept << std::ifstream(file).rdbuf();
    EXPECT_EQ(kept.str(), "the user's");
    struct stat st {};
    // lstat looks at the link itself, so a link left behind is found even if its target is gone.
    EXPECT_NE(::lstat(temporary.c_str(), &st), 0) << "left behind";
    ::unlink(temporary.c_str());
}

TEST_F(Monitors, DamagedLayoutFileFallsBackSafely) {
    // A firstRight of 1920 shows the fall back to the default monitor; 800 shows that a good first
    // section survives a bad or unrelated one after it.
    struct Case {
        const char* text;
        size_t monitors;
        LONG firstRight;
    };
    std::vector<Case> cases = {
        {"garbage\n\n[[[\n", 1, 1920},
        {"[Monitor1]\nRect=0,0,10\n", 1, 1920},                      // too few numbers
        {"[Monitor1]\nRect=10,0,0,100\n", 1, 1920},                  // inverted
        {"[Monitor1]\nRect=0,0,99999999999,10\n", 1, 1920},          // absurd size
        {"[Monitor1]\nRect=0,0,800,600\n[Monitor2]\nRect=x\n", 1, 800},
        {"[Monitor1]\nRect=0,0,800,600\nPrimary=1\n[Other]\nRect=0,0,5,5\n", 1, 800},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // MonitorLayout reads it.
        std::ofstream(bx::desktop::FilePath("monitors.ini"), std::ios::trunc) << cases[i].text;
        auto layout = bx::MonitorLayout();
        ASSERT_EQ(layout.size(), cases[i].monitors) << "case " << i;
        EXPECT_EQ(layout[0].rect.right, cases[i].firstRight) << "case " << i;
        // Holds even where the text has no Primary line: a layout still ends up with a primary
        // monitor.
        EXPECT_TRUE(layout[0].primary) << "case " << i;
    }
}

}  // namespace
