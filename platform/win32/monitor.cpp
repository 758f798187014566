/*
 * Answers the Win32 monitor queries from a layout that MonitorLayout rebuilds on each call:
 * monitors.ini if it holds a usable monitor, else the list last given to SetScreenMonitors, else
 * one default screen. The result has at least one monitor and exactly one marked primary, and the
 * queries index into it on that promise. A handle is kFirstMonitor plus an index, resolved against
 * the layout of the moment, so it can mean another monitor once the layout changes. Right and
 * bottom edges are exclusive throughout.
 */
#include "platform/win32/monitor.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

#include "platform/win32/desktop.h"
#include "platform/win32/fileio.h"
#include "platform/win32/window.h"

namespace {

constexpr HMONITOR kFirstMonitor = 0x00650001;
constexpr size_t kMaxMonitors = 16;

std::string LayoutPath() { return bx::desktop::FilePath("monitors.ini"); }

// The layout file's text; "" when there is none (or a link in its place).
std::string ReadLayout() {
    std::string text;
    const int fd = ::open(LayoutPath().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return text;
    bx::ReadAll(fd, text);
    ::close(fd);
    return text;
}

bx::MonitorDesc DefaultMonitor() {
    bx::MonitorDesc m;
    m.rect = {0, 0, 1920, 1080};
    m.work = {0, 0, 1920, 1040};
    m.primary = true;
    return m;
}

std::mutex g_screenLock;
std::vector<bx::MonitorDesc> g_screen;

bool ParseRect(const std::string& v, RECT* r) {
    long a, b, c, d;
    char tail;
    // The last conversion catches trailing text: "0,0,800,600" gives 4, while "0,0,800,600x" gives
    // 5 and is refused. *r is untouched on failure.
    if (std::sscanf(v.c_str(), " %ld , %ld , %ld , %ld %c", &a, &b, &c, &d, &tail) != 4) return false;
    constexpr long lim = 1L << 24;  // far beyond any screen; keeps sizes from overflowing
    for (long x : {a, b, c, d})
        if (x < -lim || x > lim) return false;
    if (c <= a || d <= b) return false;
    *r = {static_cast<LONG>(a), static_cast<LONG>(b), static_cast<LONG>(c), static_cast<LONG>(d)};
    return true;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

int64_t Area(const RECT& a, const RECT& b) {
    // Widened before subtracting, so extreme coordinates cannot overflow. Rectangles that merely
    // touch give 0: 0..1920 against 1920..3840 has width 0.
    int64_t w = int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
    int64_t h = int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

int64_t Distance(const RECT& r, LONG x, LONG y) {
    // The + 1 makes the exclusive edge count as outside: with right = 1920, x = 1919 gives 0 and x
    // = 1920 gives 1. A result of 0 therefore means the point is inside.
    int64_t dx = x < r.left ? int64_t{r.left} - x : x >= r.right ? int64_t{x} - r.right + 1 : 0;
    int64_t dy = y < r.top ? int64_t{r.top} - y : y >= r.bottom ? int64_t{y} - r.bottom + 1 : 0;
    return dx * dx + dy * dy;
}

size_t PrimaryIndex(const std::vector<bx::MonitorDesc>& ms) {
    for (size_t i = 0; i < ms.size(); ++i)
        if (ms[i].primary) return i;
    return 0;
}

HMONITOR Handle(size_t i) { return kFirstMonitor + static_cast<HMONITOR>(i); }

// Squared gap between two rectangles (0 when they touch or overlap).
int64_t Gap(const RECT& a, const RECT& b) {
    int64_t dx = std::max<int64_t>({0, int64_t{a.left} - b.right, int64_t{b.left} - a.right});
    int64_t dy = std::max<int64_t>({0, int64_t{a.top} - b.bottom, int64_t{b.top} - a.bottom});
    return dx * dx + dy * dy;
}

HMONITOR Fallback(const std::vector<bx::MonitorDesc>& ms, DWORD flags, const RECT& near) {
    if (flags == MONITOR_DEFAULTTOPRIMARY) return Handle(PrimaryIndex(ms));
    if (flags != MONITOR_DEFAULTTONEAREST) return 0;
    size_t best = 0;
    int64_t bestD = INT64_MAX;
    for (size_t i = 0; i < ms.size(); ++i) {
        int64_t d = Gap(ms[i].rect, near);
        // The comparison is strict, so of monitors equally near the first in the layout wins.
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return Handle(best);
}

bool Lookup(HMONITOR h, bx::MonitorDesc* out, size_t* index) {
    auto ms = bx::MonitorLayout();
    if (h < kFirstMonitor || h - kFirstMonitor >= ms.size()) return false;
    *index = h - kFirstMonitor;
    *out = ms[*index];
    return true;
}

}  // namespace

namespace bx {

std::vector<MonitorDesc> MonitorLayout() {
    std::vector<MonitorDesc> ms;
    std::istringstream in(ReadLayout());
    std::string line;
    bool inMonitor = false;
    MonitorDesc cur;
    bool hasRect = false, hasWork = false;
    // Ends the section being read. It is stored only if its last Rect line parsed, and past
    // kMaxMonitors it is dropped. Without a valid Work the whole monitor counts as work area.
    auto flush = [&] {
        if (inMonitor && hasRect && ms.size() < kMaxMonitors) {
            if (!hasWork) cur.work = cur.rect;
            ms.push_back(cur);
        }
        cur = MonitorDesc();
        hasRect = hasWork = false;
    };
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';') continue;
        if (line.front() == '[') {
            flush();
            // A section counts when its name begins with Monitor, in any letter case. Its number
            // is not read, so the order in the file decides the index.
            inMonitor = line.size() > 2 && line.back() == ']' &&
                        strncasecmp(line.c_str(), "[Monitor", 8) == 0;
            continue;
        }
        if (!inMonitor) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = Trim(line.substr(0, eq)), val = Trim(line.substr(eq + 1));
        if (strcasecmp(key.c_str(), "Rect") == 0)
            hasRect = ParseRect(val, &cur.rect);
        else if (strcasecmp(key.c_str(), "Work") == 0)
            hasWork = ParseRect(val, &cur.work);
        else if (strcasecmp(key.c_str(), "Primary") == 0)
            cur.primary = val == "1";
    }
    flush();
    if (ms.empty()) {
        std::lock_guard<std::mutex> lock(g_screenLock);
        ms = g_screen;
    }
    if (ms.empty()) ms.push_back(DefaultMonitor());
    // Leaves one primary: with flags 0, 1, 1 index 1 keeps it, and with none set index 0 gets it.
    size_t p = PrimaryIndex(ms);
    for (size_t i = 0; i < ms.size(); ++i) ms[i].primary = i == p;
    return ms;
}

// Takes effect only while monitors.ini yields no monitor. An empty list, or one with no usable
// entry, brings back the default screen.
void SetScreenMonitors(const std::vector<MonitorDesc>& monitors) {
    std::vector<MonitorDesc> kept;
    for (const MonitorDesc& m : monitors) {
        if (kept.size() >= kMaxMonitors || m.rect.right <= m.rect.left || m.rect.bottom <= m.rect.top) continue;
        MonitorDesc d = m;
        // A work area outside its monitor would place windows off the screen.
        if (d.work.left < d.rect.left || d.work.top < d.rect.top || d.work.right > d.rect.right ||
            d.work.bottom > d.rect.bottom || d.work.right <= d.work.left || d.work.bottom <= d.work.top)
            d.work = d.rect;
        kept.push_back(d);
    }
    std::lock_guard<std::mutex> lock(g_screenLock);
    g_screen = std::move(kept);
}

// Writes the keys MonitorLayout parses, without checking the rectangles: a monitor with an invalid
// Rect is skipped when read back. An empty list writes an empty file, which counts as no layout.
bool SetMonitorLayout(const std::vector<MonitorDesc>& monitors) {
    std::ostringstream out;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const auto& m = monitors[i];
        out << "[Monitor" << (i + 1) << "]\n"
            << "Rect=" << m.rect.left << "," << m.rect.top << "," << m.rect.right << "," << m.rect.bottom << "\n"
            << "Work=" << m.work.left << "," << m.work.top << "," << m.work.right << "," << m.work.bottom << "\n"
            << "Primary=" << (m.primary ? 1 : 0) << "\n";
    }
    const std::string path = LayoutPath();
    if (path.empty()) return false;
    // Written whole under a name of its own, then put in place; a file or a
    // link left under that name by anyone is replaced, never written through.
    const std::string tmp = path + ".tmp" + std::to_string(::getpid());
    ::unlink(tmp.c_str());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = bx::WriteAll(fd, out.str());
    // A write error may surface only at close, and must then stop the rename.
    if (::close(fd) != 0) ok = false;
    // The rename replaces the old file in one step, so a reader gets the old layout or the new
    // one, never half of one.
    if (ok && std::rename(tmp.c_str(), path.c_str()) == 0) return true;
    ::unlink(tmp.c_str());
    return false;
}

}  // namespace bx

// Only a null hdc is accepted. The callback gets its own copy of each rectangle, cut to the clip
// when there is one, and ending the walk by returning FALSE still makes this return TRUE.
BOOL EnumDisplayMonitors(HDC hdc, const RECT* clip, MONITORENUMPROC proc, LPARAM data) {
    if (!proc || hdc != 0) return FALSE;
    auto ms = bx::MonitorLayout();
    for (size_t i = 0; i < ms.size(); ++i) {
        RECT r = ms[i].rect;
        if (clip) {
            if (Area(r, *clip) == 0) continue;
            r = {std::max(r.left, clip->left), std::max(r.top, clip->top),
                 std::min(r.right, clip->right), std::min(r.bottom, clip->bottom)};
        }
        if (!proc(Handle(i), 0, &r, data)) break;
    }
    return TRUE;
}

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
    auto ms = bx::MonitorLayout();
    for (size_t i = 0; i < ms.size(); ++i)
        if (Distance(ms[i].rect, pt.x, pt.y) == 0) return Handle(i);
    // Gap needs a rectangle, so the point becomes one pixel. At (2000, 500) beside a 1920 by 1080
    // screen at the origin, the gap is 80, squared 6400.
    RECT r{pt.x, pt.y, pt.x + 1, pt.y + 1};
    return Fallback(ms, flags, r);
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
    if (!rect) return 0;
    // An empty or inverted rectangle has no area to compare, so its top left corner decides.
    if (rect->right <= rect->left || rect->bottom <= rect->top)
        return MonitorFromPoint(POINT{rect->left, rect->top}, flags);
    auto ms = bx::MonitorLayout();
    size_t best = 0;
    int64_t bestArea = 0;
    for (size_t i = 0; i < ms.size(); ++i) {
        int64_t a = Area(ms[i].rect, *rect);
        if (a > bestArea) {
            bestArea = a;
            best = i;
        }
    }
    if (bestArea > 0) return Handle(best);
    return Fallback(ms, flags, *rect);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    RECT r;
    // Without a window rectangle there is nothing to be nearest to, so every flag but
    // MONITOR_DEFAULTTONULL gives the primary.
    if (!GetWindowRect(hwnd, &r)) {
        if (flags == MONITOR_DEFAULTTONULL) return 0;
        return Handle(PrimaryIndex(bx::MonitorLayout()));
    }
    return MonitorFromRect(&r, flags);
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
    if (!info) return FALSE;
    // The caller's cbSize tells which structure is really there, and the larger size leads to
    // writes past MONITORINFO. Each overload forwards only for the other's size, so the two cannot
    // call each other endlessly.
    if (info->cbSize == sizeof(MONITORINFOEXA))
        return GetMonitorInfoA(monitor, reinterpret_cast<MONITORINFOEXA*>(info));
    if (info->cbSize != sizeof(MONITORINFO)) return FALSE;
    bx::MonitorDesc m;
    size_t i;
    if (!Lookup(monitor, &m, &i)) return FALSE;
    info->rcMonitor = m.rect;
    info->rcWork = m.work;
    info->dwFlags = m.primary ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFOEXA* info) {
    if (!info) return FALSE;
    if (info->cbSize == sizeof(MONITORINFO))
        return GetMonitorInfoA(monitor, reinterpret_cast<MONITORINFO*>(info));
    if (info->cbSize != sizeof(MONITORINFOEXA)) return FALSE;
    bx::MonitorDesc m;
    size_t i;
    if (!Lookup(monitor, &m, &i)) return FALSE;
    info->rcMonitor = m.rect;
    info->rcWork = m.work;
    info->dwFlags = m.primary ? MONITORINFOF_PRIMARY : 0;
    std::memset(info->szDevice, 0, sizeof info->szDevice);
    std::snprintf(info->szDevice, sizeof info->szDevice, "\\\\.\\DISPLAY%zu", i + 1);
    return TRUE;
}

int GetSystemMetrics(int index) {
    auto ms = bx::MonitorLayout();
    const auto& p = ms[PrimaryIndex(ms)];
    // Starts from a real monitor rather than zeros, so a layout away from the origin is not
    // stretched to it. Screens spanning 0..1920 and -1280..0 give left -1280 and width 3200.
    RECT v = ms[0].rect;
    for (const auto& m : ms) {
        v.left = std::min(v.left, m.rect.left);
        v.top = std::min(v.top, m.rect.top);
        v.right = std::max(v.right, m.rect.right);
        v.bottom = std::max(v.bottom, m.rect.bottom);
    }
    switch (index) {
    case SM_CXSCREEN:
        return p.rect.right - p.rect.left;
    case SM_CYSCREEN:
        return p.rect.bottom - p.rect.top;
    case SM_XVIRTUALSCREEN:
        return v.left;
    case SM_YVIRTUALSCREEN:
        return v.top;
    case SM_CXVIRTUALSCREEN:
        return v.right - v.left;
    case SM_CYVIRTUALSCREEN:
        return v.bottom - v.top;
    case SM_CMONITORS:
        return static_cast<int>(ms.size());
    case SM_CXMINTRACK:
        return 112;
    case SM_CYMINTRACK:
        return 27;
    default:
        return 0;
    }
}

BOOL SystemParametersInfoA(UINT action, UINT, void* pvParam, UINT) {
    // Only the primary monitor's work area is answered. pvParam must point to a writable RECT, and
    // the two unnamed arguments are ignored.
    if (action != SPI_GETWORKAREA || !pvParam) return FALSE;
    auto ms = bx::MonitorLayout();
    *static_cast<RECT*>(pvParam) = ms[PrimaryIndex(ms)].work;
    return TRUE;
}
