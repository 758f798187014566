// What a user does to windows, and the window state it needs: the enabled
// state, the keyboard focus of a thread, and dragging a window's border or
// caption. A drag asks the window for its tracking limits (WM_GETMINMAXINFO)
// and offers it the new rectangle (WM_SIZING, WM_MOVING) before the window
// is moved, so a window can keep itself above a minimum size.
#pragma once

#include "platform/win32/types.h"
#include "platform/win32/window.h"

inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_GETMINMAXINFO = 0x0024;

// wParam of WM_SIZE.
inline constexpr WPARAM SIZE_RESTORED = 0;

// The edge of WM_SIZING.
inline constexpr int WMSZ_LEFT = 1;
inline constexpr int WMSZ_RIGHT = 2;
inline constexpr int WMSZ_TOP = 3;
inline constexpr int WMSZ_TOPLEFT = 4;
inline constexpr int WMSZ_TOPRIGHT = 5;
inline constexpr int WMSZ_BOTTOM = 6;
inline constexpr int WMSZ_BOTTOMLEFT = 7;
inline constexpr int WMSZ_BOTTOMRIGHT = 8;

// The record of WM_GETMINMAXINFO (lParam a bx::PtrParam token), 40 bytes.
struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

// Sets WS_DISABLED (sending WM_ENABLE when the state changes); nonzero when
// the window was disabled before. A disabled window loses the focus.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
// The calling thread's focus window: WM_KILLFOCUS to the old one, then
// WM_SETFOCUS to the new one. Only windows of the calling thread that are
// enabled can take it; 0 removes the focus. Returns the previous focus
// window, or 0 when the call failed (GetLastError tells why).
HWND SetFocus(HWND hwnd);
HWND GetFocus();

namespace bx {

// The tracking limits of a window (WM_GETMINMAXINFO asked of it, starting
// from the desktop's defaults).
MINMAXINFO TrackingLimits(HWND hwnd);
// Whether positioning keeps the window at least at its minimum tracking
// size: a sizable (WS_THICKFRAME) top-level window of the calling thread.
bool KeepsMinimumTrackSize(HWND hwnd);

// The user drags the given edge (WMSZ_...) of a sizable window (WS_THICKFRAME)
// of the calling thread by dx, dy pixels. False when the window cannot be
// sized that way. The window ends no smaller than its minimum tracking size
// and no larger than its maximum one, the edge opposite the dragged one
// staying in place.
bool UserDragBorder(HWND hwnd, int edge, int dx, int dy);
// The user drags the caption of a window of the calling thread by dx, dy pixels.
bool UserDragCaption(HWND hwnd, int dx, int dy);

}  // namespace bx
