// CTimer: a periodic Timer event for code without a form, from a window timer
// on the thread that created the object. Its module MSharedTimer holds the
// timer callback and the search for the window that owns the timers.
//
// One source, compiled into each deliverable that carries the class
// (bx_ctimer in cmake/bx.cmake); BX_CTIMER_TAG gives the copy its Tag
// property. Each copy is hidden inside its binary.
//
// A timer is known to the platform by a small identifier from a per-thread
// table of live timers, never by the object's address: a 32-bit identifier
// cannot hold an address here, and a window-less timer does not keep the
// identifier asked for. A tick whose identifier is no longer in the table
// (its object is gone) reaches nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/events.h"
#include "platform/com/variant.h"
#include "platform/win32/timer.h"

#define BX_CTIMER_LOCAL [[gnu::visibility("hidden")]]

namespace BX_CTIMER_LOCAL apitimer {

class CTimer : public com::Object, public std::enable_shared_from_this<CTimer> {
public:
    CTimer();
    ~CTimer() override;
    CTimer(const CTimer&) = delete;
    CTimer& operator=(const CTimer&) = delete;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    int32_t Interval() const { return interval_; }
    // A negative value is ignored.
    void SetInterval(int32_t value);
    // Raises Timer (the timer callback's way in).
    void RaiseTimer();
#ifdef BX_CTIMER_TAG
    std::string Tag() const { return tag_; }
    void SetTag(const std::string& value) { tag_ = value; }
#endif

    com::Event<> Timer;

    // The window the timers are set on (0: window-less timers).
    HWND OwnerWindow() const { return owner_; }
    // The identifier the platform knows the running timer by (0: none runs).
    UINT_PTR PlatformTimerId() const { return timerId_; }

private:
    void Kill();

    HWND owner_ = 0;
    bool enabled_ = false;
    int32_t interval_ = 0;
#ifdef BX_CTIMER_TAG
    std::string tag_;
#endif
    UINT_PTR key_ = 0;      // this object's entry in the thread's table
    UINT_PTR timerId_ = 0;  // what SetTimer returned for the running timer
};

namespace MSharedTimer {
// The platform's timer callback of every CTimer.
void TimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
// The first window of the calling thread without an owner; 0 when none.
HWND FindOwnerWindow();
// Live timers of the calling thread.
size_t LiveTimers();
}  // namespace MSharedTimer

}  // namespace apitimer
