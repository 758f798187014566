/*
 * Lists the display monitors and answers questions about them. Refresh empties the list and runs
 * EnumMonitors, in which the system calls EnumProc for each monitor and t_filling leads the handle
 * to AddMonitor. The listed objects are snapshots taken by FillFrom, whereas the system metrics
 * and the lookups by point or window ask the system at each call.
 */
#include "reg/desktop/cMonitors.h"

#include <algorithm>
#include <cstring>

#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/win32/monitor.h"

namespace BXreg {

namespace {

com::ClassRegistrar g_monitors("BXreg.cMonitors", com::FactoryOf<cMonitors>());
com::ClassRegistrar g_monitor("BXreg.cMonitor", com::FactoryOf<cMonitor>());

constexpr int SM_SAMEDISPLAYFORMAT = 81;

// Subtracts in 64 bits so that an overflow shows before narrowing: 0 minus -1920 gives 1920, while
// 2147483647 minus -1 raises.
int32_t Difference(LONG hi, LONG lo) {
    const int64_t d = static_cast<int64_t>(hi) - static_cast<int64_t>(lo);
    if (d > INT32_MAX || d < INT32_MIN) com::Raise(com::errOverflow);
    return static_cast<int32_t>(d);
}

// The list being filled by the running enumeration on this thread.
thread_local cMonitors* t_filling = nullptr;

BOOL EnumProc(HMONITOR monitor, HDC, RECT*, LPARAM) {
    if (t_filling) t_filling->AddMonitor(monitor);
    // TRUE asks the system to go on to the next monitor.
    return TRUE;
}

std::shared_ptr<cMonitor> MonitorOf(HMONITOR h) {
    // The lookups pass MONITOR_DEFAULTTONULL, so a point or window on no monitor arrives here as
    // 0.
    if (h == 0) return nullptr;
    auto m = std::make_shared<cMonitor>();
    m->FillFrom(h);
    return m;
}

}  // namespace

// ---- cMonitor --------------------------------------------------------------

int32_t cMonitor::Width() const { return Difference(rc_.right, rc_.left); }
int32_t cMonitor::Height() const { return Difference(rc_.bottom, rc_.top); }
int32_t cMonitor::WorkWidth() const { return Difference(work_.right, work_.left); }
int32_t cMonitor::WorkHeight() const { return Difference(work_.bottom, work_.top); }

void cMonitor::FillFrom(HMONITOR monitor) {
    hMonitor_ = monitor;
    MONITORINFOEXA info;
    // The size tells the system that the record has room for szDevice, so it must be set before
    // the call.
    info.cbSize = sizeof info;
    GetMonitorInfoA(monitor, &info);
    rc_ = info.rcMonitor;
    work_ = info.rcWork;
    primary_ = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
    // The bound keeps the read inside the field even if no terminator is found.
    name_.assign(info.szDevice, strnlen(info.szDevice, sizeof info.szDevice));
}

// ---- cMonitors -------------------------------------------------------------

cMonitors::cMonitors() { Refresh(); }

cMonitors::~cMonitors() = default;

void cMonitors::Refresh() {
    count_ = 0;
    monitors_.clear();
    mMonitors::EnumMonitors(*this);
}

void cMonitors::AddMonitor(HMONITOR monitor) {
    auto m = std::make_shared<cMonitor>();
    // count_ and the vector grow together, so the range check in Monitor on count_ also protects
    // the vector.
    ++count_;
    monitors_.resize(static_cast<size_t>(count_));
    monitors_.back() = m;
    m->FillFrom(monitor);
}

int32_t cMonitors::AllMonitorsSame() const { return GetSystemMetrics(SM_SAMEDISPLAYFORMAT); }

std::shared_ptr<cMonitor> cMonitors::MonitorForPoint(int32_t X, int32_t Y) const {
    POINT pt;
    pt.x = X;
    pt.y = Y;
    return MonitorOf(MonitorFromPoint(pt, MONITOR_DEFAULTTONULL));
}

std::shared_ptr<cMonitor> cMonitors::MonitorForWindow(int32_t hWnd) const {
    return MonitorOf(MonitorFromWindow(static_cast<HWND>(hWnd), MONITOR_DEFAULTTONULL));
}

// Works on the list, so it reflects the last Refresh. Lefts of 0 and -1280 give -1280.
int32_t cMonitors::VirtualScreenLeft() const {
    int32_t v = Monitor(1)->Left();
    for (int32_t i = 2; i <= count_; ++i) v = std::min(v, Monitor(i)->Left());
    return v;
}

int32_t cMonitors::VirtualScreenTop() const {
    int32_t v = Monitor(1)->Top();
    for (int32_t i = 2; i <= count_; ++i) v = std::min(v, Monitor(i)->Top());
    return v;
}

// Asked live, so after a display change it can differ from the listed monitors until Refresh.
int32_t cMonitors::VirtualScreenWidth() const { return GetSystemMetrics(SM_CXVIRTUALSCREEN); }
int32_t cMonitors::VirtualScreenHeight() const { return GetSystemMetrics(SM_CYVIRTUALSCREEN); }
int32_t cMonitors::DisplayMonitorCount() const { return GetSystemMetrics(SM_CMONITORS); }

std::shared_ptr<cMonitor> cMonitors::Monitor(int32_t Index) const {
    if (Index < 1 || Index > count_) com::Raise(com::errSubscriptOutOfRange);
    return monitors_[static_cast<size_t>(Index - 1)];
}

namespace mMonitors {

void EnumMonitors(cMonitors& list) {
    // Putting the outer list back lets a nested enumeration on this thread end without diverting
    // the one around it.
    cMonitors* outer = t_filling;
    t_filling = &list;
    EnumDisplayMonitors(0, nullptr, EnumProc, 0);
    t_filling = outer;
}

}  // namespace mMonitors

}  // namespace BXreg
