// The API timer on the platform's manual clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/clock.h"
#include "platform/win32/message.h"
#include "platform/win32/timer.h"
#include "platform/win32/window.h"
#include "reg/desktop/CTimer.h"

using apitimer::CTimer;
namespace MSharedTimer = apitimer::MSharedTimer;

namespace {

// The manual clock goes in before the window is made and comes out after the window is destroyed.
// Since the clock is a member of the fixture, the platform must let go of it in TearDown, before
// the member is gone.
class CTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        bx::SetClock(&clock_);
        // This window has no owner of its own, so it is one that FindOwnerWindow can return for
        // timers made on the test's thread.
        owner_ = bx::CreateWindowWithProc(0, "BxTimerOwner", "owner", 0, 0, 0, 1, 1, 0, nullptr);
    }
    void TearDown() override {
        DestroyWindow(owner_);
        bx::SetClock(nullptr);
    }
    // Moves the clock, then dispatches messages, so ticks due by the new time have run when the
    // call returns and the counter can be checked at once.
    void Advance(int64_t ms) {
        clock_.Advance(ms);
        bx::DoEvents();
    }
    // The handler keeps a reference to the caller's counter, so the counter must outlive the
    // timer. The tests declare the counter first, which makes it the last of the two to be
    // destroyed.
    static std::shared_ptr<CTimer> Counting(int& ticks) {
        auto t = std::make_shared<CTimer>();
        t->Timer.Connect([&ticks] { ++ticks; });
        return t;
    }

    bx::ManualClock clock_{1767225600000, 5000};
    HWND owner_ = 0;
};

TEST_F(CTimerTest, EnabledAndIntervalStartStopAndRestartThePeriod) {
    enum Op { SetInterval, SetEnabled, Wait };
    // The meaning of `value` depends on `op`: milliseconds for SetInterval and Wait, zero or
    // nonzero for SetEnabled. `expectedTicks` is the total since the case began, not the ticks of
    // this step alone.
    struct Step {
        Op op;
        int32_t value;
        int expectedTicks;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Waits add up from the last start of the period. In "enabling again restarts the period", 200
    // ms pass, the timer is enabled again, and 200 ms more give no tick although 400 have gone by;
    // another 50 complete 250 since the second start and give the first tick.
    const std::vector<Case> cases = {
        {"ticks every interval until disabled",
         {{SetInterval, 250, 0}, {SetEnabled, 1, 0}, {Wait, 249, 0}, {Wait, 1, 1}, {Wait, 250, 2},
          {SetEnabled, 0, 2}, {Wait, 1000, 2}}},
        {"enabled with interval 0 waits for a positive interval",
         {{SetEnabled, 1, 0}, {Wait, 1000, 0}, {SetInterval, 100, 0}, {Wait, 100, 1}, {Wait, 100, 2}}},
        {"a negative interval leaves the running timer alone",
         {{SetInterval, 250, 0}, {SetEnabled, 1, 0}, {Wait, 200, 0}, {SetInterval, -5, 0}, {Wait, 50, 1}}},
        {"enabling again restarts the period",
         {{SetInterval, 250, 0}, {SetEnabled, 1, 0}, {Wait, 200, 0}, {SetEnabled, 1, 0}, {Wait, 200, 0},
          {Wait, 50, 1}}},
        {"a positive interval while running restarts with the new period",
         {{SetInterval, 250, 0}, {SetEnabled, 1, 0}, {Wait, 200, 0}, {SetInterval, 100, 0}, {Wait, 99, 0},
          {Wait, 1, 1}}},
        {"interval 0 stops and keeps the flag",
         {{SetInterval, 100, 0}, {SetEnabled, 1, 0}, {Wait, 100, 1}, {SetInterval, 0, 1}, {Wait, 500, 1},
          {SetInterval, 100, 1}, {Wait, 100, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int ticks = 0;
        // Each case gets a new timer, and the old one is released at the end of its round, so no
        // tick carries over into the next case.
        auto timer = Counting(ticks);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            if (s.op == SetInterval) timer->SetInterval(s.value);
            if (s.op == SetEnabled) timer->SetEnabled(s.value != 0);
            if (s.op == Wait) Advance(s.value);
            // Checked after the setters too, so a setter that ticked at once would fail at its own
            // step.
            EXPECT_EQ(ticks, s.expectedTicks) << "step " << i;
        }
    }
}

TEST_F(CTimerTest, NegativeIntervalIsIgnoredAndTagIsFreeText) {
    CTimer timer;
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 0);
    EXPECT_EQ(timer.Tag(), "");
    timer.SetInterval(300);
    // The negative value is dropped without an error and the earlier 300 stays.
    timer.SetInterval(-5);
    EXPECT_EQ(timer.Interval(), 300);
    timer.SetTag("poll");
    EXPECT_EQ(timer.Tag(), "poll");
}

TEST_F(CTimerTest, TwoTimersTickIndependently) {
    int fast = 0, slow = 0;
    auto a = Counting(fast);
    auto b = Counting(slow);
    a->SetInterval(100);
    b->SetInterval(300);
    a->SetEnabled(true);
    b->SetEnabled(true);
    EXPECT_NE(a->PlatformTimerId(), b->PlatformTimerId());
    // Steps of the shorter period let each tick be dispatched before the next is due. Over 600 ms
    // the fast timer ticks six times, the slow one at 300 and 600.
    for (int i = 0; i < 6; ++i) Advance(100);
    EXPECT_EQ(fast, 6);
    EXPECT_EQ(slow, 2);
    a->SetEnabled(false);
    // Three more steps reach 900 ms, where only the slow timer is still running and gets its third
    // tick.
    for (int i = 0; i < 3; ++i) Advance(100);
    EXPECT_EQ(fast, 6);
    EXPECT_EQ(slow, 3);
}

TEST_F(CTimerTest, TimersLiveOnTheFirstWindowWithoutOwnerBesideItsOwnTimers) {
    // An owned window above the owner is passed over.
    HWND owned = bx::CreateWindowWithProc(0, "BxTimerOwned", "owned", 0, 0, 0, 1, 1, owner_, nullptr);
    EXPECT_EQ(MSharedTimer::FindOwnerWindow(), owner_);

    // The window's own timer 1 keeps ticking next to the object's timer.
    int own = 0;
    // Once this second window without an owner exists, it is the one a new timer picks, as the
    // OwnerWindow check below shows.
    HWND form = bx::CreateWindowWithProc(0, "BxTimerForm", "form", 0, 0, 0, 1, 1, 0,
                                         [&own](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                             // Both timers live on this window, so the identifier
                                             // in wParam is what tells the window's own timer 1
                                             // from the object's.
                                             if (m == WM_TIMER && w == 1) ++own;
                                             return DefWindowProcA(h, m, w, l);
                                         });
    SetTimer(form, 1, 100, nullptr);
    int ticks = 0;
    auto timer = Counting(ticks);
    EXPECT_EQ(timer->OwnerWindow(), form);
    timer->SetInterval(100);
    timer->SetEnabled(true);
    Advance(100);
    Advance(100);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(own, 2);
    // Releasing the object must remove its own identifier only; the window's timer goes on to its
    // third tick.
    timer.reset();
    Advance(100);
    EXPECT_EQ(own, 3);
    DestroyWindow(form);
    DestroyWindow(owned);
}

TEST_F(CTimerTest, ReleasingTheObjectStopsItsTicks) {
    // The count is compared with its earlier value and not with zero, because it belongs to the
    // shared module and not to this test.
    const size_t before = MSharedTimer::LiveTimers();
    int ticks = 0;
    auto timer = Counting(ticks);
    timer->SetInterval(50);
    timer->SetEnabled(true);
    // Read while the object exists, because the checks after the release still need the
    // identifier.
    const UINT_PTR id = timer->PlatformTimerId();
    Advance(50);
    EXPECT_EQ(ticks, 1);
    timer.reset();
    EXPECT_EQ(MSharedTimer::LiveTimers(), before);
    EXPECT_FALSE(KillTimer(owner_, id));  // the platform timer went with the object
    // A tick that still names the identifier reaches nothing.
    MSharedTimer::TimerProc(owner_, WM_TIMER, id, 0);
    Advance(500);
    EXPECT_EQ(ticks, 1);
}

TEST_F(CTimerTest, HandlerThatReleasesTheLastReferenceEndsTheTimerAfterItsTick) {
    int ticks = 0;
    auto timer = std::make_shared<CTimer>();
    std::weak_ptr<CTimer> watch = timer;
    // The handler captures the `timer` variable by reference, so its reset clears the test's only
    // strong reference. That the weak pointer is still alive right after it shows that the tick
    // holds a reference of its own, which is dropped by the time Advance returns.
    timer->Timer.Connect([&] {
        ++ticks;
        timer.reset();  // the last reference goes inside the tick
        EXPECT_FALSE(watch.expired());  // held for the rest of the call
    });
    timer->SetInterval(20);
    timer->SetEnabled(true);
    Advance(20);
    EXPECT_EQ(ticks, 1);
    EXPECT_TRUE(watch.expired());
    Advance(200);
    EXPECT_EQ(ticks, 1);
}

TEST_F(CTimerTest, HandlerSwitchingItselfOffAndOnKeepsTicking) {
    int ticks = 0;
    auto timer = std::make_shared<CTimer>();
    // A plain pointer is enough here; a shared_ptr copied into the handler would let the timer
    // keep itself alive through its own event.
    CTimer* raw = timer.get();
    timer->Timer.Connect([&] {
        // Switching off and on inside the tick starts a new period at that moment, so the ticks
        // still fall at 250, 500, 750 and 1000 ms.
        raw->SetEnabled(false);
        ++ticks;
        raw->SetEnabled(true);
    });
    timer->SetInterval(250);
    timer->SetEnabled(true);
    for (int i = 0; i < 4; ++i) Advance(250);
    EXPECT_EQ(ticks, 4);
}

TEST_F(CTimerTest, ThreadWithoutWindowsGetsWindowlessTimersThatCanBeKilled) {
    // The start values differ from all expected results, so a value that the worker failed to
    // write cannot pass.
    int ticks = -1, afterStop = -1, afterRelease = -1;
    HWND owner = 1;
    // Windows belong to the thread that made them, so the fixture's owner window is not found
    // here. The worker also has to pump its own messages, because the ticks of its timers arrive
    // on its own thread.
    std::thread worker([&] {
        int n = 0;
        auto timer = std::make_shared<CTimer>();
        owner = timer->OwnerWindow();
        timer->Timer.Connect([&n] { ++n; });
        timer->SetInterval(100);
        timer->SetEnabled(true);
        auto wait = [&](int64_t ms) {
            clock_.Advance(ms);
            bx::DoEvents();
        };
        wait(100);
        wait(100);
        ticks = n;
        timer->SetEnabled(false);
        wait(300);
        afterStop = n;
        // Enabled again first, so that the release meets a running timer; the count must still
        // stay at 2.
        timer->SetEnabled(true);
        timer.reset();
        wait(300);
        afterRelease = n;
    });
    // The results are read only after the join, when the worker can no longer write to them.
    worker.join();
    EXPECT_EQ(owner, 0u);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(afterStop, 2);
    EXPECT_EQ(afterRelease, 2);
}

}  // namespace
