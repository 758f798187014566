// Timers of the message loop: WM_TIMER (or the callback) is delivered by the
// loop of the thread that owns the window when the platform clock says the
// timer is due. At most one WM_TIMER per timer waits at a time, as on Windows:
// a loop that falls behind sees one tick, not a burst.
#pragma once

#include "platform/win32/types.h"
#include "platform/win32/window.h"

using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

inline constexpr UINT USER_TIMER_MINIMUM = 10;
inline constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;

// With a window, (window, id) names the timer and setting it again restarts
// it; returns id (non-zero) or 0 on failure. Without a window a new id is
// made, unless id names a window-less timer of this thread.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
