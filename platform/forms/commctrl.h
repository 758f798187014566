// The common controls' window classes that the system creates by class
// name: the trackbar "msctls_trackbar32". InitCommonControlsEx registers
// them in the process; a trackbar keeps its range, position and tick
// frequency, answers its TBM_ messages and tells its parent of every thumb
// movement with WM_HSCROLL (WM_VSCROLL for TBS_VERT), wParam the code in the
// low word and the position in the high word, lParam the trackbar.
#pragma once

#include "platform/win32/types.h"

struct INITCOMMONCONTROLSEX {
    DWORD dwSize = 0;
    DWORD dwICC = 0;
};

inline constexpr DWORD ICC_BAR_CLASSES = 0x00000004;
inline constexpr DWORD ICC_WIN95_CLASSES = 0x000000FF;

// FALSE for a record of another size.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc);

inline constexpr const char* TRACKBAR_CLASSA = "msctls_trackbar32";

inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;

// Styles.
inline constexpr DWORD TBS_AUTOTICKS = 0x0001;
inline constexpr DWORD TBS_VERT = 0x0002;

// Messages (WM_USER based).
inline constexpr UINT TBM_GETPOS = 0x0400;
inline constexpr UINT TBM_GETRANGEMIN = 0x0401;
inline constexpr UINT TBM_GETRANGEMAX = 0x0402;
inline constexpr UINT TBM_SETPOS = 0x0405;       // wParam redraw, lParam position
inline constexpr UINT TBM_SETRANGE = 0x0406;     // lParam: minimum low word, maximum high word
inline constexpr UINT TBM_SETRANGEMIN = 0x0407;  // wParam redraw, lParam minimum
inline constexpr UINT TBM_SETRANGEMAX = 0x0408;  // wParam redraw, lParam maximum
inline constexpr UINT TBM_SETTICFREQ = 0x0414;
inline constexpr UINT TBM_SETPAGESIZE = 0x0415;
inline constexpr UINT TBM_GETPAGESIZE = 0x0416;
inline constexpr UINT TBM_SETLINESIZE = 0x0417;
inline constexpr UINT TBM_GETLINESIZE = 0x0418;
// The tick frequency set last (an answer of the stand-in's own, for a renderer).
inline constexpr UINT TBM_BX_GETTICFREQ = 0x04F0;

// Scroll codes of the notifications.
inline constexpr WORD TB_LINEUP = 0;
inline constexpr WORD TB_LINEDOWN = 1;
inline constexpr WORD TB_PAGEUP = 2;
inline constexpr WORD TB_PAGEDOWN = 3;
inline constexpr WORD TB_THUMBPOSITION = 4;
inline constexpr WORD TB_THUMBTRACK = 5;
inline constexpr WORD TB_TOP = 6;
inline constexpr WORD TB_BOTTOM = 7;
inline constexpr WORD TB_ENDTRACK = 8;

namespace bx {

// The user drags the thumb of an enabled trackbar to `position` (kept in
// its range): TB_THUMBTRACK, TB_THUMBPOSITION and TB_ENDTRACK reach the
// parent. False when the window is no trackbar or is disabled.
bool UserDragTrackbar(HWND trackbar, int32_t position);
// The user presses a key on it: a line or page step, or the ends
// (TB_LINEUP ... TB_BOTTOM), followed by TB_ENDTRACK. The trackbar takes
// the same steps from WM_KEYDOWN: Left and Up a line up, Right and Down a
// line down, PageUp and PageDown a page, Home and End the ends.
bool UserStepTrackbar(HWND trackbar, WORD code);
// The visible trackbar among the child windows of `owner` (0: none): the
// window that has the keys while the control holding it has the focus.
HWND TrackbarIn(HWND owner);

}  // namespace bx
