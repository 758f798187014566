// The desktop's display monitors. Their layout is a settings file of the
// desktop folder (monitors.ini), so every process of the desktop sees the same
// monitors in the same order; without one a process on a real screen sees
// that screen's monitors, any other a single 1920x1080 primary monitor with a
// 40-pixel task bar at the bottom.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/types.h"

using MONITORENUMPROC = BOOL (*)(HMONITOR, HDC, RECT*, LPARAM);

struct MONITORINFO {
    DWORD cbSize = sizeof(MONITORINFO);
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags = 0;
};

inline constexpr size_t CCHDEVICENAME = 32;

struct MONITORINFOEXA {
    DWORD cbSize = sizeof(MONITORINFOEXA);
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags = 0;
    char szDevice[CCHDEVICENAME] = {};
};

inline constexpr DWORD MONITORINFOF_PRIMARY = 0x00000001;
inline constexpr DWORD MONITOR_DEFAULTTONULL = 0x00000000;
inline constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 0x00000001;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 0x00000002;

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
// The smallest size a user can drag a window to unless it asks for more.
inline constexpr int SM_CXMINTRACK = 34;
inline constexpr int SM_CYMINTRACK = 35;
inline constexpr int SM_XVIRTUALSCREEN = 76;
inline constexpr int SM_YVIRTUALSCREEN = 77;
inline constexpr int SM_CXVIRTUALSCREEN = 78;
inline constexpr int SM_CYVIRTUALSCREEN = 79;
inline constexpr int SM_CMONITORS = 80;

inline constexpr UINT SPI_GETWORKAREA = 0x0030;

// `hdc` must be 0 (no device contexts here); with `clip`, only monitors that
// meet it, with the rectangle cut to it.
BOOL EnumDisplayMonitors(HDC hdc, const RECT* clip, MONITORENUMPROC proc, LPARAM data);
HMONITOR MonitorFromPoint(POINT pt, DWORD flags);
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
// Takes a MONITORINFO or, by its cbSize, a MONITORINFOEXA.
BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info);
BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFOEXA* info);
int GetSystemMetrics(int index);
BOOL SystemParametersInfoA(UINT action, UINT uiParam, void* pvParam, UINT winIni);

namespace bx {

struct MonitorDesc {
    RECT rect;
    RECT work;
    bool primary = false;
};

// Writes the desktop's monitor layout (an empty list restores the default).
// The primary monitor is the one marked, else the first.
bool SetMonitorLayout(const std::vector<MonitorDesc>& monitors);
// The layout as every process reads it, in enumeration order.
std::vector<MonitorDesc> MonitorLayout();
// The monitors of the real screen this process shows its windows on: they
// take the place of the default monitor while the desktop has no layout
// file of its own (an empty list goes back to the default).
void SetScreenMonitors(const std::vector<MonitorDesc>& monitors);

}  // namespace bx
