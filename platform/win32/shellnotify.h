// Notification-area icons: Shell_NotifyIconA and Shell_NotifyIconW keep the
// icons of this process (window, id, icon, tip, balloon) as the shell does,
// and deliver the icon's callback message to its window. Nobody clicks here,
// so bx::TrayNotify stands in for the user and the shell's own notifications
// (a click on the icon or the balloon, a balloon that times out).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/types.h"

using WCHAR = char16_t;

// The records in their full (version-5 shell) layout. cbSize tells how much
// of the record the caller filled: the older layouts end after szTip, which
// then holds 64 characters.
struct NOTIFYICONDATAA {
    DWORD cbSize = sizeof(NOTIFYICONDATAA);
    HWND hWnd = 0;
    UINT uID = 0;
    UINT uFlags = 0;
    UINT uCallbackMessage = 0;
    HICON hIcon = 0;
    char szTip[128] = {};
    DWORD dwState = 0;
    DWORD dwStateMask = 0;
    char szInfo[256] = {};
    UINT uTimeout = 0;  // uVersion for NIM_SETVERSION
    char szInfoTitle[64] = {};
    DWORD dwInfoFlags = 0;
};

struct NOTIFYICONDATAW {
    DWORD cbSize = sizeof(NOTIFYICONDATAW);
    HWND hWnd = 0;
    UINT uID = 0;
    UINT uFlags = 0;
    UINT uCallbackMessage = 0;
    HICON hIcon = 0;
    WCHAR szTip[128] = {};
    DWORD dwState = 0;
    DWORD dwStateMask = 0;
    WCHAR szInfo[256] = {};
    UINT uTimeout = 0;  // uVersion for NIM_SETVERSION
    WCHAR szInfoTitle[64] = {};
    DWORD dwInfoFlags = 0;
};

static_assert(sizeof(NOTIFYICONDATAA) == 488);
static_assert(sizeof(NOTIFYICONDATAW) == 936);
inline constexpr DWORD NOTIFYICONDATAA_V1_SIZE = 88;
inline constexpr DWORD NOTIFYICONDATAW_V1_SIZE = 152;

inline constexpr DWORD NIM_ADD = 0;
inline constexpr DWORD NIM_MODIFY = 1;
inline constexpr DWORD NIM_DELETE = 2;
inline constexpr DWORD NIM_SETFOCUS = 3;
inline constexpr DWORD NIM_SETVERSION = 4;

inline constexpr UINT NIF_MESSAGE = 0x01;
inline constexpr UINT NIF_ICON = 0x02;
inline constexpr UINT NIF_TIP = 0x04;
inline constexpr UINT NIF_STATE = 0x08;
inline constexpr UINT NIF_INFO = 0x10;

// Notifications of a version-5 shell, in the callback's lParam.
inline constexpr UINT NIN_BALLOONSHOW = 0x0402;
inline constexpr UINT NIN_BALLOONHIDE = 0x0403;
inline constexpr UINT NIN_BALLOONTIMEOUT = 0x0404;
inline constexpr UINT NIN_BALLOONUSERCLICK = 0x0405;

// TRUE when done. NIM_ADD fails for an icon (window and id) that exists,
// NIM_MODIFY, NIM_DELETE and NIM_SETVERSION for one that does not, and every
// call for a cbSize of another layout. A balloon (NIF_INFO with a text) needs
// the full layout; showing one posts NIN_BALLOONSHOW to the icon's window.
BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data);
BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data);

namespace bx {

// An icon of the notification area as the shell keeps it. Texts of the wide
// calls are kept as their ANSI form (each UTF-16 unit above 255 becomes "?").
struct TrayIcon {
    HWND hWnd = 0;
    UINT uID = 0;
    UINT callbackMessage = 0;  // 0 while no NIF_MESSAGE was given
    HICON hIcon = 0;
    std::string tip;
    UINT version = 0;
    bool wide = false;
    // The balloon now shown (empty text: none) and how many were shown.
    std::string balloonText;
    std::string balloonTitle;
    DWORD balloonFlags = 0;
    UINT balloonTimeout = 0;
    int balloonsShown = 0;
};

// The icons of this process, in the order they were added.
std::vector<TrayIcon> TrayIcons();
std::optional<TrayIcon> FindTrayIcon(HWND hWnd, UINT uID);
// Posts the icon's callback message (wParam the id, lParam `code`, such as
// WM_LBUTTONDOWN or NIN_BALLOONUSERCLICK) to its window. A balloon
// notification other than NIN_BALLOONSHOW also takes the balloon away.
// FALSE when the icon does not exist or has no callback message.
bool TrayNotify(HWND hWnd, UINT uID, UINT code);
// Forgets every icon (between tests).
void ClearTrayIcons();

}  // namespace bx
