#include "reg/settings/modGlobal.h"

#include "platform/com/error.h"
#include "platform/win32/window.h"
#include "reg/desktop/cMonitors.h"

namespace BXreg::modGlobal {

namespace {

int32_t Checked(int64_t v) {
    if (v > INT32_MAX || v < INT32_MIN) com::Raise(com::errOverflow);
    return static_cast<int32_t>(v);
}

}  // namespace

void CentreWindowOnMonitor(int32_t Hosthwnd, int32_t ChildHwnd) {
    cMonitors monitors;
    RECT rc{};
    GetWindowRect(static_cast<HWND>(ChildHwnd), &rc);
    const int32_t cw = Checked(int64_t{rc.right} - rc.left);
    const int32_t ch = Checked(int64_t{rc.bottom} - rc.top);

    std::shared_ptr<cMonitor> host;
    if (Hosthwnd != 0) host = monitors.MonitorForWindow(Hosthwnd);
    int32_t x, y;
    if (host) {
        // Each half is taken on its own: the monitor's half less the child's half.
        x = Checked(int64_t{host->Left()} + (host->Width() / 2 - cw / 2));
        y = Checked(int64_t{host->Top()} + (host->Height() / 2 - ch / 2));
    } else {
        auto first = monitors.Monitor(1);
        x = Checked(int64_t{first->Width() / 2} - cw / 2);
        y = Checked(int64_t{first->Height() / 2} - ch / 2);
    }
    SetWindowPos(static_cast<HWND>(ChildHwnd), 0, x, y, 0, 0, SWP_NOSIZE);
}

int32_t SetWindowOwner(const com::Variant& hWnd, const com::Variant& hWndOwner) {
    return SetWindowLongA(static_cast<HWND>(hWnd.ToLong()), GWL_HWNDPARENT, hWndOwner.ToLong());
}

}  // namespace BXreg::modGlobal
