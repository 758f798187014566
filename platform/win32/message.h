// Window messages within a thread, between threads and between the processes
// of one desktop: sending (synchronous), posting (queued), broadcasts,
// registered messages, WM_COPYDATA, and the message loop. Queued work runs
// only inside the loop: GetMessageA, PeekMessageA, bx::DoEvents, a blocked
// SendMessageA (which dispatches messages sent to this thread meanwhile).
#pragma once

#include <functional>

#include "platform/win32/types.h"
#include "platform/win32/window.h"

struct MSG {
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
};

// WM_COPYDATA's record; lParam carries it as a bx::PtrParam token.
struct COPYDATASTRUCT {
    ULONG_PTR dwData = 0;
    DWORD cbData = 0;
    void* lpData = nullptr;
};

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_COPYDATA = 0x004A;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_SIZING = 0x0214;  // lParam: the RECT being dragged
inline constexpr UINT WM_MOVING = 0x0216;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

inline constexpr WPARAM SC_MINIMIZE = 0xF020;
inline constexpr WPARAM SC_MAXIMIZE = 0xF030;
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM SC_RESTORE = 0xF120;

inline constexpr WPARAM VK_RETURN = 0x0D;
inline constexpr WPARAM VK_ESCAPE = 0x1B;

inline constexpr HWND HWND_BROADCAST = 0xFFFF;

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

inline constexpr UINT SMTO_NORMAL = 0x0000;
inline constexpr UINT SMTO_BLOCK = 0x0001;
inline constexpr UINT SMTO_ABORTIFHUNG = 0x0002;
inline constexpr UINT SMTO_NOTIMEOUTIFNOTHUNG = 0x0008;
inline constexpr UINT SMTO_ERRORONEXIT = 0x0020;

// Same thread: calls the procedure. Otherwise waits for the receiving
// thread's procedure to return (0 when the window or its process is gone),
// dispatching messages sent to this thread meanwhile.
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// 0 on time-out or failure; the answer in *result.
LRESULT SendMessageTimeoutA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags,
                            UINT timeoutMs, DWORD_PTR* result);
// Sends without waiting (a window of the calling thread is called at once).
BOOL SendNotifyMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// The same number for the same name (any letter case) in every process of
// the desktop, in 0xC000..0xFFFF; 0 for an empty name.
UINT RegisterWindowMessageA(LPCSTR name);

BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL TranslateMessage(const MSG* msg);
// Returns once a message is waiting for this thread (at once when one is).
BOOL WaitMessage();
LRESULT DispatchMessageA(const MSG* msg);

namespace bx {

// A pointer carried in a 32-bit lParam for the lifetime of this object.
class PtrParam {
public:
    explicit PtrParam(const void* p);
    ~PtrParam();
    PtrParam(const PtrParam&) = delete;
    PtrParam& operator=(const PtrParam&) = delete;
    operator LPARAM() const { return token_; }
    LPARAM value() const { return token_; }

private:
    LPARAM token_;
};

// The pointer behind an lParam token, or nullptr for a number that is none.
void* PointerFromLParam(LPARAM lParam);
template <class T>
T* LParamAs(LPARAM lParam) {
    return static_cast<T*>(PointerFromLParam(lParam));
}

// The process that sent the message being handled (this process for a
// message of its own), as the connection it came through tells, never as
// the sender claims; 0 outside a sent message.
DWORD MessageSenderProcessId();

// Bytes this process holds for frames arriving from other processes, over
// all its connections.
size_t WireBytesHeld();
// Frames from other processes this process gave up for want of room or time
// (a request written whole is answered as not taken), and frames of its own it
// offered again because a receiver did not take them.
size_t WireFramesGivenUp();
size_t WireFramesOfferedAgain();

// A send without a time-out waits as long as its receiver takes. A program
// that ends on a signal calls this from its handler: from then on such sends
// wait no more (the ones waiting now too). One that waited for room fails
// with ERROR_CANCELLED, nothing of it taken; one whose message the receiver
// has fails with ERROR_TIMEOUT, its answer given up. Sends with a time-out
// keep theirs. Safe in a signal handler.
void StopSendsWithoutTimeOut();

// Processes everything pending (sent messages, posted messages, due timers)
// and returns. A WM_QUIT stays queued for the outer loop.
int DoEvents();
// Pumps until the predicate holds (true) or `timeoutMs` real milliseconds
// have passed (false), sleeping while nothing arrives.
bool PumpUntil(const std::function<bool()>& done, int64_t timeoutMs);
// The same, with the time-out measured on the platform clock (so a sped-up
// or manual clock shortens it): true when the predicate held.
bool PumpUntilClock(const std::function<bool()>& done, int64_t clockMs);
// Pumps messages for `clockMs` milliseconds of the platform clock, sleeping
// while nothing arrives.
void PumpFor(int64_t clockMs);

// Lets another event loop (a screen toolkit's) do this thread's sleeping:
// `wait` returns once `wakeFd` is readable or `timeoutMs` real milliseconds
// have passed (-1: no limit), and may run that loop's own events meanwhile.
// A GetMessageA that keeps finding messages calls it with 0 now and then,
// so that the other loop is never starved. An empty function puts the
// plain wait back.
using ThreadWait = std::function<void(int wakeFd, int timeoutMs)>;
void SetThreadWait(ThreadWait wait);

}  // namespace bx
