#include "reg/desktop/CTimer.h"

#include <map>

#include "platform/win32/message.h"
#include "platform/win32/window.h"

namespace apitimer {

namespace {

// Identifiers of timers set on a window lie far above the small numbers that
// forms and programs give their own timers on that window.
constexpr UINT_PTR kIdBase = 0xC7100000u;
constexpr UINT_PTR kMaxKey = 0xFFFFu;

struct Table {
    std::map<UINT_PTR, CTimer*> live;
    UINT_PTR lastKey = 0;
};

Table& ThreadTable() {
    thread_local Table table;
    return table;
}

UINT_PTR NewKey(CTimer* timer) {
    Table& t = ThreadTable();
    for (UINT_PTR tries = 0; tries < kMaxKey; ++tries) {
        t.lastKey = t.lastKey >= kMaxKey ? 1 : t.lastKey + 1;
        if (t.live.emplace(t.lastKey, timer).second) return t.lastKey;
    }
    return 0;  // every identifier in use: this object never starts a timer
}

// Goes on while a window has an owner; stops at the first one without.
BOOL FirstWithoutOwner(HWND hwnd, LPARAM result) {
    if (GetWindowLongA(hwnd, GWL_HWNDPARENT) != 0) return TRUE;
    *bx::LParamAs<HWND>(result) = hwnd;
    return FALSE;
}

}  // namespace

CTimer::CTimer() {
    owner_ = MSharedTimer::FindOwnerWindow();
    key_ = NewKey(this);
}

CTimer::~CTimer() {
    Kill();
    if (key_) ThreadTable().live.erase(key_);
}

void CTimer::Kill() {
    if (timerId_) KillTimer(owner_, timerId_);
    timerId_ = 0;
}

void CTimer::SetEnabled(bool value) {
    if (enabled_) Kill();
    enabled_ = value;
    if (interval_ > 0 && value && key_) {
        // A window-less timer gets its identifier from the platform.
        timerId_ = SetTimer(owner_, owner_ ? kIdBase + key_ : 0, static_cast<UINT>(interval_),
                            &MSharedTimer::TimerProc);
    }
}

void CTimer::SetInterval(int32_t value) {
    if (value < 0) return;
    interval_ = value;
    SetEnabled(enabled_);
}

void CTimer::RaiseTimer() { Timer.Raise(); }

namespace MSharedTimer {

void TimerProc(HWND hwnd, UINT, UINT_PTR id, DWORD) {
    CTimer* timer = nullptr;
    for (const auto& [key, t] : ThreadTable().live) {
        if (t->OwnerWindow() == hwnd && t->PlatformTimerId() == id) {
            timer = t;
            break;
        }
    }
    if (!timer) return;
    // Held for the call, so a handler that drops the last reference does
    // not pull the object away under its own event.
    std::shared_ptr<CTimer> keep = timer->weak_from_this().lock();
    timer->RaiseTimer();
}

HWND FindOwnerWindow() {
    HWND found = 0;
    bx::PtrParam result(&found);
    EnumThreadWindows(GetCurrentThreadId(), &FirstWithoutOwner, result);
    return found;
}

size_t LiveTimers() { return ThreadTable().live.size(); }

}  // namespace MSharedTimer

}  // namespace apitimer
