/*
 * Tracks the keyboard focus and enabled state of windows, and carries out a user's drag of a
 * border or caption. Focus is one handle per thread, so the functions that change it or drag a
 * window first check that the window belongs to the calling thread. The enabled state lives in the
 * window's style bits. A drag computes a new rectangle, lets the window adjust it through a
 * message, and then applies it with SetWindowPos.
 */
#include "platform/win32/userinput.h"

#include <algorithm>
#include <cstdint>

#include "platform/win32/message.h"
#include "platform/win32/monitor.h"

namespace {

thread_local HWND t_focus = 0;

// The call that fills pid must come before the comparison with it; the left-to-right order of &&
// ensures that.
bool OfThisThread(HWND hwnd) {
    DWORD pid = 0;
    return IsWindow(hwnd) && GetWindowThreadProcessId(hwnd, &pid) == GetCurrentThreadId() &&
           pid == GetCurrentProcessId();
}

}  // namespace

BOOL IsWindowEnabled(HWND hwnd) {
    if (!IsWindow(hwnd)) return FALSE;
    return (static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)) & WS_DISABLED) ? FALSE : TRUE;
}

// Returns whether the window was disabled before, not whether the call worked. The style changes
// before any message goes out, so handlers already see the new state.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const DWORD style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
    const bool wasDisabled = (style & WS_DISABLED) != 0;
    const bool disable = !enable;
    if (wasDisabled != disable) {
        SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(disable ? (style | WS_DISABLED) : (style & ~WS_DISABLED)));
        if (disable && t_focus == hwnd) SetFocus(0);
        // A window of another thread is notified without waiting, so the caller cannot block on
        // that thread's loop.
        if (OfThisThread(hwnd))
            SendMessageA(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
        else
            SendNotifyMessageA(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
    }
    return wasDisabled ? TRUE : FALSE;
}

HWND GetFocus() {
    // The focused window may have been destroyed since; its stale handle is cleared here.
    if (t_focus && !IsWindow(t_focus)) t_focus = 0;
    return t_focus;
}

HWND SetFocus(HWND hwnd) {
    if (hwnd != 0) {
        if (!OfThisThread(hwnd)) {
            SetLastError(IsWindow(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (!IsWindowEnabled(hwnd)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    }
    HWND previous = GetFocus();
    if (previous == hwnd) return previous;
    // Stored before the messages, so a WM_KILLFOCUS handler already sees the new focus. If that
    // handler moves the focus elsewhere, the check below skips the outdated WM_SETFOCUS.
    t_focus = hwnd;
    if (previous) SendMessageA(previous, WM_KILLFOCUS, hwnd, 0);
    if (hwnd && t_focus == hwnd) SendMessageA(hwnd, WM_SETFOCUS, previous, 0);
    // With no previous focus the new handle is returned, so that success is not mistaken for the
    // failure value 0.
    return previous ? previous : hwnd;
}

namespace bx {

// Fills in defaults first, so a window that ignores WM_GETMINMAXINFO still gets usable limits. A
// 1920 by 1080 virtual screen gives a maximum track size of 1944 by 1104.
MINMAXINFO TrackingLimits(HWND hwnd) {
    MINMAXINFO mmi{};
    const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    mmi.ptMaxSize = {cx, cy};
    mmi.ptMaxPosition = {0, 0};
    mmi.ptMinTrackSize = {GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
    mmi.ptMaxTrackSize = {GetSystemMetrics(SM_CXVIRTUALSCREEN) + 24, GetSystemMetrics(SM_CYVIRTUALSCREEN) + 24};
    bx::PtrParam p(&mmi);
    SendMessageA(hwnd, WM_GETMINMAXINFO, 0, p);
    return mmi;
}

bool KeepsMinimumTrackSize(HWND hwnd) {
    const auto style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
    return OfThisThread(hwnd) && (style & WS_THICKFRAME) && !(style & WS_CHILD);
}

namespace {

// Callers add in 64 bits and saturate here, since a large drag could overflow LONG: 2147483000 +
// 1000 becomes 2147483647.
LONG Clamp(int64_t v) { return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

bool UserDragBorder(HWND hwnd, int edge, int dx, int dy) {
    if (!OfThisThread(hwnd) || edge < WMSZ_LEFT || edge > WMSZ_BOTTOMRIGHT) return false;
    if (!(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)) & WS_THICKFRAME) || !IsWindowEnabled(hwnd)) return false;
    RECT r{};
    if (!GetWindowRect(hwnd, &r)) return false;
    const bool left = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
    const bool right = edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT;
    const bool top = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
    const bool bottom = edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT;
    if (left) r.left = Clamp(int64_t{r.left} + dx);
    if (right) r.right = Clamp(int64_t{r.right} + dx);
    if (top) r.top = Clamp(int64_t{r.top} + dy);
    if (bottom) r.bottom = Clamp(int64_t{r.bottom} + dy);

    const MINMAXINFO mmi = TrackingLimits(hwnd);
    {
        // LPARAM has only 32 bits, so the address of r goes through PtrParam. The window may
        // rewrite r while handling the message.
        bx::PtrParam p(&r);
        SendMessageA(hwnd, WM_SIZING, static_cast<WPARAM>(edge), p);
    }
    // The limits hold whatever the window proposed; the fixed edge stays.
    const int64_t minW = std::max<LONG>(0, mmi.ptMinTrackSize.x), minH = std::max<LONG>(0, mmi.ptMinTrackSize.y);
    // Raised to at least the minimum, because std::clamp needs its lower bound not to exceed the
    // upper.
    const int64_t maxW = std::max<int64_t>(minW, mmi.ptMaxTrackSize.x);
    const int64_t maxH = std::max<int64_t>(minH, mmi.ptMaxTrackSize.y);
    const int64_t w = std::clamp<int64_t>(int64_t{r.right} - r.left, minW, maxW);
    const int64_t h = std::clamp<int64_t>(int64_t{r.bottom} - r.top, minH, maxH);
    // The edge opposite the dragged one is the anchor. Dragging the left edge of 100..400 by 250
    // leaves a width of 50; with a minimum of 120, left becomes 280 and right stays 400.
    if (left)
        r.left = Clamp(int64_t{r.right} - w);
    else
        r.right = Clamp(int64_t{r.left} + w);
    if (top)
        r.top = Clamp(int64_t{r.bottom} - h);
    else
        r.bottom = Clamp(int64_t{r.top} + h);
    return SetWindowPos(hwnd, 0, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool UserDragCaption(HWND hwnd, int dx, int dy) {
    if (!OfThisThread(hwnd) || !IsWindowEnabled(hwnd)) return false;
    RECT r{};
    if (!GetWindowRect(hwnd, &r)) return false;
    const int64_t w = int64_t{r.right} - r.left, h = int64_t{r.bottom} - r.top;
    r.left = Clamp(int64_t{r.left} + dx);
    r.top = Clamp(int64_t{r.top} + dy);
    // Rebuilt from the clamped left edge, so the width the window sees in WM_MOVING normally
    // matches its real one.
    r.right = Clamp(r.left + w);
    r.bottom = Clamp(r.top + h);
    {
        bx::PtrParam p(&r);
        SendMessageA(hwnd, WM_MOVING, 0, p);
    }
    // Only the position is taken from r; SWP_NOSIZE ignores any size change made by the WM_MOVING
    // handler.
    return SetWindowPos(hwnd, 0, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace bx
