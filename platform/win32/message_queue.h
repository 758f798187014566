// Internals shared by the window, message and timer code: each thread's
// message queue, the window procedures of this process, and its windows.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/message.h"
#include "platform/win32/message_wire.h"
#include "platform/win32/timer.h"
#include "platform/win32/types.h"
#include "platform/win32/window.h"

namespace bx::msg {

struct ServerConn;

// A message sent to one of this thread's windows from another thread or
// process, waiting to be dispatched.
struct SentItem {
    std::shared_ptr<ServerConn> conn;  // where the answer goes; null: none wanted
    uint32_t seq = 0;
    HWND hwnd = 0;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    Payload payload = Payload::None;
    uint32_t extra = 0;  // dwData of WM_COPYDATA
    wire::Body data;
    uint32_t senderPid = 0;
    std::shared_ptr<void> charge;  // keeps the bytes counted against the sender's connection
};

// A posted message; one from another process carries its lParam as a number.
struct Posted {
    MSG m;
    bool foreign = false;
};

struct Timer {
    HWND hwnd = 0;
    UINT_PTR id = 0;
    UINT elapse = 0;
    TIMERPROC proc = nullptr;
    int64_t due = 0;  // platform monotonic ms
};

struct ThreadQueue {
    ThreadQueue();
    ~ThreadQueue();
    void Wake();
    void Drain();

    uint32_t tid = 0;
    int efd = -1;
    std::mutex mu;
    std::deque<SentItem> sent;
    std::deque<Posted> posted;
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    UINT_PTR nextTimerId = 0x7FFF0000;
};

// The calling thread's queue (made on first use) and another thread's.
std::shared_ptr<ThreadQueue> CurrentQueue();
std::shared_ptr<ThreadQueue> FindQueue(uint32_t tid);
void WakeAllQueues();

// Starts this process's message listener (once).
void EnsureListener();

// Window procedures by token.
LRESULT CallProcToken(LONG token, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// This process's windows.
bool OwnerThread(HWND hwnd, uint32_t* tid);
// Calls the window's current procedure; 0 for a window that is not ours.
LRESULT InvokeWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Runs with the sender's process id visible to the procedure.
LRESULT InvokeAs(uint32_t senderPid, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Timers of a thread (timer.cpp): the next due WM_TIMER, and when it is due.
bool TakeDueTimer(ThreadQueue& q, HWND filter, MSG* out, bool remove);
int64_t NextTimerDue(ThreadQueue& q);  // INT64_MAX when none
void DropWindowTimers(HWND hwnd);
bool FindTimerProc(HWND hwnd, UINT_PTR id, TIMERPROC* proc);

// Text of a window kept in the desktop table.
std::string WindowText(HWND hwnd);
void StoreWindowText(HWND hwnd, const char* text);

}  // namespace bx::msg
