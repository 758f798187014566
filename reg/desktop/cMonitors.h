// cMonitors (ProgID "BXreg.cMonitors"): the display monitors in the system's
// enumeration order, numbered from 1, with monitor lookup by window or point
// and the virtual screen; cMonitor (ProgID "BXreg.cMonitor"): one monitor's
// rectangle, work area, primary flag and device name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/variant.h"
#include "platform/win32/types.h"

namespace BXreg {

class cMonitor : public com::Object {
public:
    bool IsPrimary() const { return primary_; }
    int32_t hMonitor() const { return static_cast<int32_t>(hMonitor_); }
    std::string Name() const { return name_; }
    int32_t Left() const { return rc_.left; }
    int32_t Top() const { return rc_.top; }
    // Right minus left and bottom minus top; 6 when that overflows.
    int32_t Width() const;
    int32_t Height() const;
    int32_t WorkLeft() const { return work_.left; }
    int32_t WorkTop() const { return work_.top; }
    int32_t WorkWidth() const;
    int32_t WorkHeight() const;

    // Fills the object from a monitor handle; a failed lookup leaves zero
    // rectangles, no primary flag and no name.
    void FillFrom(HMONITOR monitor);

private:
    HMONITOR hMonitor_ = 0;
    RECT rc_{};
    RECT work_{};
    bool primary_ = false;
    std::string name_;
};

class cMonitors : public com::Object {
public:
    cMonitors();
    ~cMonitors() override;

    // Non-zero when every monitor has the same colour format.
    int32_t AllMonitorsSame() const;
    // A new monitor object, or nullptr (Nothing) when no monitor holds it.
    std::shared_ptr<cMonitor> MonitorForPoint(int32_t X, int32_t Y) const;
    std::shared_ptr<cMonitor> MonitorForWindow(int32_t hWnd) const;
    // The smallest Left and Top of the listed monitors; 9 on an empty list.
    int32_t VirtualScreenLeft() const;
    int32_t VirtualScreenTop() const;
    int32_t VirtualScreenWidth() const;
    int32_t VirtualScreenHeight() const;
    int32_t DisplayMonitorCount() const;
    int32_t MonitorCount() const { return count_; }
    // The listed monitor at Index (1 to MonitorCount); 9 outside.
    std::shared_ptr<cMonitor> Monitor(int32_t Index) const;
    // Empties the list and enumerates the monitors again.
    void Refresh();

    // Appends a monitor by its handle (the enumeration's callback).
    void AddMonitor(HMONITOR monitor);

private:
    int32_t count_ = 0;
    std::vector<std::shared_ptr<cMonitor>> monitors_;
};

// The enumeration behind cMonitors: every display monitor into `list`.
namespace mMonitors {
void EnumMonitors(cMonitors& list);
}

}  // namespace BXreg
