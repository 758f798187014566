// A manual platform clock that moves only while the test's thread pumps
// messages: a helper thread sends a tick to a window of the test's thread,
// and each tick handled moves the clock on by one step. Waits measured on
// the clock (one second per retry) then pass in moments, while the database
// work between them takes no clock time at all, so the clock counts waits.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform/win32/clock.h"
#include "platform/win32/message.h"
#include "platform/win32/window.h"

namespace peopletest {

class PumpedClock {
public:
    // `onTick` runs on the test's thread after each step, with the clock
    // time passed since the start.
    explicit PumpedClock(int64_t stepMs, std::function<void(int64_t)> onTick = {})
        : step_(stepMs), onTick_(std::move(onTick)) {
        current_ = this;
        bx::SetClock(&clock_);
        start_ = bx::MonotonicMs();
        WNDCLASSA wc;
        wc.lpfnWndProc = &PumpedClock::Proc;
        wc.lpszClassName = "BxPumpedClock";
        RegisterClassA(&wc);
        window_ = CreateWindowExA(0, "BxPumpedClock", "", 0, 0, 0, 1, 1, 0, 0, 0, nullptr);
        // One tick at a time: a send returns only once the tick was handled,
        // so ticks never pile up while the test's thread does other work.
        advancer_ = std::thread([this] {
            while (!stop_) {
                SendMessageA(window_, kTick, 0, 0);
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            finished_ = true;
        });
    }
    ~PumpedClock() {
        stop_ = true;
        while (!finished_) {
            bx::DoEvents();  // takes the last tick, which moves the clock no more
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        advancer_.join();
        DestroyWindow(window_);
        UnregisterClassA("BxPumpedClock", 0);
        bx::SetClock(nullptr);
        current_ = nullptr;
    }
    PumpedClock(const PumpedClock&) = delete;
    PumpedClock& operator=(const PumpedClock&) = delete;

    int64_t Elapsed() const { return bx::MonotonicMs() - start_; }

private:
    static constexpr UINT kTick = WM_APP + 17;
    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg == kTick && current_ && !current_->stop_) {
            current_->clock_.Advance(current_->step_);
            if (current_->onTick_) current_->onTick_(current_->Elapsed());
            return 0;
        }
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }

    static inline PumpedClock* current_ = nullptr;
    bx::ManualClock clock_;
    int64_t step_;
    std::function<void(int64_t)> onTick_;
    int64_t start_ = 0;
    HWND window_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::thread advancer_;
};

}  // namespace peopletest
