// Timers and tick counts on the platform clock, with a manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/clock.h"
#include "platform/win32/message.h"
#include "platform/win32/tests/desktop_child.h"
#include "platform/win32/timer.h"
#include "platform/win32/window.h"

namespace {

// Ids in the order the callbacks ran. It is global because OnTimer is a plain function and cannot
// reach the fixture; SetUp empties it for the next test.
std::vector<UINT_PTR> g_callbacks;

void OnTimer(HWND, UINT msg, UINT_PTR id, DWORD) {
    if (msg == WM_TIMER) g_callbacks.push_back(id);
}

// Puts a manual clock under the timers, so time passes when a test calls Advance and due timers
// run when it then pumps messages. WM_TIMER that reaches the window lands in ticks_, while timers
// with a callback land in g_callbacks.
class Timers : public ::testing::Test {
protected:
    void SetUp() override {
        bx::SetClock(&clock_);
        g_callbacks.clear();
        hwnd_ = bx::CreateWindowWithProc(0, "BxTimers", "timers", 0, 0, 0, 1, 1, 0,
                                         [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                             if (m == WM_TIMER) ticks_.push_back(w);
                                             return DefWindowProcA(h, m, w, l);
                                         });
    }
    // The platform must let go of clock_ here, since the fixture that holds it is destroyed next.
    void TearDown() override {
        DestroyWindow(hwnd_);
        bx::SetClock(nullptr);
    }
    size_t Count(UINT_PTR id) { return static_cast<size_t>(std::count(ticks_.begin(), ticks_.end(), id)); }

    // The second number is where the tick count starts, as the wrap test below shows with a value
    // close to 2^32.
    bx::ManualClock clock_{1767225600000, 1000};
    HWND hwnd_ = 0;
    std::vector<WPARAM> ticks_;
};

TEST_F(Timers, WatchdogFiresOncePerPeriodAndCoalescesMissedTicks) {
    ASSERT_EQ(SetTimer(hwnd_, 7, 20000, nullptr), 7u);
    struct Step {
        int64_t advance;
        size_t total;
    };
    // Falling behind by three periods still gives one tick, and the next
    // period starts from that tick.
    std::vector<Step> steps = {{19999, 0}, {1, 1}, {0, 1}, {19999, 1}, {1, 2}, {60000, 3}, {19999, 3}, {1, 4}};
    for (size_t i = 0; i < steps.size(); ++i) {
        clock_.Advance(steps[i].advance);
        // The second pump would bring out a duplicate tick, as would the step that advances by 0.
        bx::DoEvents();
        bx::DoEvents();
        EXPECT_EQ(Count(7), steps[i].total) << "step " << i;
    }
    EXPECT_TRUE(KillTimer(hwnd_, 7));
    EXPECT_FALSE(KillTimer(hwnd_, 7));
    clock_.Advance(100000);
    bx::DoEvents();
    EXPECT_EQ(Count(7), 4u);
}

TEST_F(Timers, SettingATimerAgainRestartsItsPeriod) {
    SetTimer(hwnd_, 1, 250, nullptr);
    // The second SetTimer at 200 moves the due time from 250 to 450, so nothing has fired at 400
    // and one tick comes at 450.
    clock_.Advance(200);
    SetTimer(hwnd_, 1, 250, nullptr);  // the poll tick re-arms itself like this
    clock_.Advance(200);
    bx::DoEvents();
    EXPECT_EQ(Count(1), 0u);
    clock_.Advance(50);
    bx::DoEvents();
    EXPECT_EQ(Count(1), 1u);
}

TEST_F(Timers, CallbacksAndWindowlessTimers) {
    // Without a window the id passed in is ignored and the system picks one, which KillTimer needs
    // later.
    UINT_PTR a = SetTimer(0, 0, 100, &OnTimer);
    UINT_PTR b = SetTimer(0, 0, 300, &OnTimer);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_NE(a, b);
    SetTimer(hwnd_, 9, 100, &OnTimer);
    clock_.Advance(100);
    bx::DoEvents();
    // Two timers due at the same moment may run in either order, so the ids are sorted. The
    // expected list puts 9 first, which relies on the ids picked for windowless timers being
    // larger.
    std::sort(g_callbacks.begin(), g_callbacks.end());
    EXPECT_EQ(g_callbacks, (std::vector<UINT_PTR>{9, a}));
    EXPECT_TRUE(ticks_.empty());  // a callback replaces the window's WM_TIMER
    // At 300 the slower timer is due for the first time. The other two are due again as well, so
    // the check counts b alone.
    clock_.Advance(200);
    bx::DoEvents();
    EXPECT_EQ(std::count(g_callbacks.begin(), g_callbacks.end(), b), 1);
    KillTimer(0, a);
    KillTimer(0, b);
}

TEST_F(Timers, DestroyedWindowTakesItsTimers) {
    HWND h = bx::CreateWindowWithProc(0, "BxTimers", "short-lived", 0, 0, 0, 1, 1, 0, nullptr);
    SetTimer(h, 3, 10, &OnTimer);
    DestroyWindow(h);
    clock_.Advance(1000);
    bx::DoEvents();
    EXPECT_TRUE(g_callbacks.empty());
    // A handle whose window is gone gets no new timer either; 0 means failure.
    EXPECT_EQ(SetTimer(h, 3, 10, nullptr), 0u);
}

TEST_F(Timers, TickCountWrapsAtThirtyTwoBits) {
    // Ten ticks before the wrap, 2^32 - 10 is 0xFFFFFFF6. The timer of 15 falls due 5 ticks after
    // the wrap, and advancing by 20 leaves the count at 10.
    bx::ManualClock wrap(1767225600000, (int64_t{1} << 32) - 10);
    bx::SetClock(&wrap);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF6u);
    SetTimer(hwnd_, 2, 15, nullptr);
    wrap.Advance(20);
    EXPECT_EQ(GetTickCount(), 10u);
    bx::DoEvents();
    EXPECT_EQ(Count(2), 1u);  // a timer across the wrap fires on time
    DWORD start = 0xFFFFFFF0u;
    // 10 - 0xFFFFFFF0 is 26 modulo 2^32: 16 ticks up to the wrap and 10 after it. Comparing the
    // two counts directly would put the start after the end.
    EXPECT_EQ(GetTickCount() - start, 26u);  // elapsed time by unsigned difference
}

TEST_F(Timers, BlockedGetMessageWakesWhenTheManualClockMoves) {
    std::atomic<UINT> got{0};
    std::atomic<bool> ready{false};
    std::thread t([&] {
        // Set inside the thread that waits, because a windowless timer reports to the queue of the
        // thread that set it. The ready flag follows, so the clock cannot move before the due time
        // is fixed.
        SetTimer(0, 0, 5000, nullptr);
        ready = true;
        MSG m;
        if (GetMessageA(&m, 0, 0, 0)) got = m.message;
    });
    while (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Gives the thread time to block in GetMessageA, and shows that real time passing does not
    // fire the timer.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(got.load(), 0u);
    clock_.Advance(5000);
    t.join();
    EXPECT_EQ(got.load(), WM_TIMER);
}

TEST_F(Timers, PumpForEndsWhenThePlatformClockHasMovedAndDispatchesMeanwhile) {
    std::atomic<bool> done{false};
    PostMessageA(hwnd_, WM_USER + 1, 0, 0);
    std::thread advancer([&] {
        // The real pause lets the main thread set its timer and enter PumpFor before the clock
        // first moves.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        clock_.Advance(999);  // not yet
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(done.load());
        clock_.Advance(1);
    });
    // Due at 500, it fires when the clock jumps to 999. Its next period would end at 1499, beyond
    // the wait, so one tick is expected.
    SetTimer(hwnd_, 3, 500, nullptr);
    bx::PumpFor(1000);
    done = true;
    advancer.join();
    EXPECT_EQ(Count(3), 1u);  // the timer due inside the wait ran in it
    // A predicate that holds ends the wait at once, whatever the clock does.
    int calls = 0;
    // The predicate turns true on its second call, so it has to be asked again although the manual
    // clock stands still. With a wait of 0 a false predicate gives up at once.
    EXPECT_TRUE(bx::PumpUntilClock([&] { return ++calls == 2; }, 1000000));
    EXPECT_FALSE(bx::PumpUntilClock([] { return false; }, 0));
}

TEST(ClockScale, RealClockRunsFasterByTheScale) {
    // 100 real milliseconds at a scale of 50 read as at least 5000. A scale that is not a number
    // must act as 1, which the upper bound on the plain child checks.
    bx::testing::DesktopChild fast({"clock", "100"}, {"BX_CLOCK_SCALE=50"});
    bx::testing::DesktopChild plain({"clock", "100"}, {"BX_CLOCK_SCALE=not a number"});
    long long fastMs = std::stoll(fast.ReadLine());
    long long plainMs = std::stoll(plain.ReadLine());
    // 100 real milliseconds at least passed in each child.
    EXPECT_GE(fastMs, 5000);
    EXPECT_GE(plainMs, 100);
    EXPECT_LT(plainMs, 5000);
}

// Threads still reading the clock while their process ends find it whole,
// so the process exits normally.
TEST(ClockScale, ThreadsReadingTheClockLetTheProcessExit) {
    // Whether a thread is reading the clock at the moment of exit is a matter of chance, so the
    // run is repeated.
    for (int run = 0; run < 5; ++run) {
        bx::testing::DesktopChild child({"clock-at-exit"});
        ASSERT_TRUE(child.started());
        EXPECT_EQ(child.Wait(), 0) << "run " << run;
    }
}

}  // namespace
