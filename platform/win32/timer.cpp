/*
 * Keeps timers as entries in the message queue of the thread that owns the window, or of the
 * calling thread when there is no window. SetTimer adds or restarts an entry and wakes the queue.
 * TakeDueTimer builds a WM_TIMER message from a due entry on demand, and FindTimerProc later
 * recovers the callback for it. The queue's mutex guards the list, since another thread may set or
 * kill a timer.
 */
#include "platform/win32/timer.h"

#include <algorithm>
#include <climits>

#include "platform/win32/clock.h"
#include "platform/win32/desktop.h"
#include "platform/win32/message_queue.h"

namespace {

std::shared_ptr<bx::msg::ThreadQueue> QueueForWindow(HWND hwnd) {
    if (hwnd == 0) return bx::msg::CurrentQueue();
    uint32_t tid = 0;
    if (!bx::msg::OwnerThread(hwnd, &tid)) return nullptr;
    return bx::msg::FindQueue(tid);
}

}  // namespace

namespace bx::msg {

// Picks the earliest due timer; on equal due times the first in the list wins. With remove false
// the due time stays, so the next call can find the same timer again. With due 1000 and elapse 50,
// a removing call at 1230 sets the next due time to 1280.
bool TakeDueTimer(ThreadQueue& q, HWND filter, MSG* out, bool remove) {
    int64_t now = bx::MonotonicMs();
    std::lock_guard<std::mutex> g(q.mu);
    Timer* best = nullptr;
    for (auto& t : q.timers)
        if (t.due <= now && (filter == 0 || t.hwnd == filter) && (!best || t.due < best->due)) best = &t;
    if (!best) return false;
    *out = MSG();
    out->hwnd = best->hwnd;
    out->message = WM_TIMER;
    out->wParam = best->id;
    out->lParam = best->proc ? 1 : 0;  // the callback itself stays here; Dispatch looks it up
    out->time = static_cast<DWORD>(static_cast<uint64_t>(now));
    // A timer that fell behind fires once and starts its next period now.
    if (remove) best->due = now + best->elapse;
    return true;
}

// INT64_MAX means no timer is set; a value in the past means one is already due.
int64_t NextTimerDue(ThreadQueue& q) {
    std::lock_guard<std::mutex> g(q.mu);
    int64_t due = INT64_MAX;
    for (const auto& t : q.timers) due = std::min(due, t.due);
    return due;
}

// Works only while hwnd still resolves to its thread; after that no queue is found and nothing is
// dropped.
void DropWindowTimers(HWND hwnd) {
    auto q = QueueForWindow(hwnd);
    if (!q) return;
    std::lock_guard<std::mutex> g(q->mu);
    q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(),
                                   [&](const Timer& t) { return t.hwnd == hwnd; }),
                    q->timers.end());
}

// Searches the calling thread's queue only. False leaves proc untouched, as when the timer was
// killed after its message was taken; true can still give a null proc.
bool FindTimerProc(HWND hwnd, UINT_PTR id, TIMERPROC* proc) {
    auto q = CurrentQueue();
    std::lock_guard<std::mutex> g(q->mu);
    for (const auto& t : q->timers)
        if (t.hwnd == hwnd && t.id == id) {
            *proc = t.proc;
            return true;
        }
    return false;
}

}  // namespace bx::msg

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    auto q = QueueForWindow(hwnd);
    if (!q) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    UINT elapse = std::clamp(elapseMs, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    int64_t due = bx::MonotonicMs() + elapse;
    {
        std::lock_guard<std::mutex> g(q->mu);
        bx::msg::Timer* existing = nullptr;
        // Zero for both skips the search, so that call makes a new timer each time.
        if (hwnd != 0 || id != 0)
            for (auto& t : q->timers)
                if (t.hwnd == hwnd && t.id == id) existing = &t;
        if (hwnd == 0 && !existing) {
            // A new window-less timer gets an id of its own.
            do {
                id = ++q->nextTimerId;
                if (id == 0) id = q->nextTimerId = 0x7FFF0000;
            } while (std::any_of(q->timers.begin(), q->timers.end(),
                                 [&](const bx::msg::Timer& t) { return t.hwnd == 0 && t.id == id; }));
        }
        if (existing) {
            existing->elapse = elapse;
            existing->proc = proc;
            existing->due = due;
        } else {
            q->timers.push_back({hwnd, id, elapse, proc, due});
        }
    }
    q->Wake();
    // A window timer with id 0 returns 1 to signal success but stays stored under 0, the id
    // KillTimer must be given.
    return hwnd == 0 ? id : (id ? id : 1);
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto q = QueueForWindow(hwnd);
    if (!q) return FALSE;
    std::lock_guard<std::mutex> g(q->mu);
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const bx::msg::Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == q->timers.end()) return FALSE;
    q->timers.erase(it);
    return TRUE;
}
