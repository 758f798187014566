// Window placement of BXreg: centring a window on the monitor of another,
// and window owners.
#pragma once

#include <cstdint>

#include "platform/com/variant.h"

namespace BXreg::modGlobal {

// Moves ChildHwnd, keeping its size, to the centre of the monitor that holds
// Hosthwnd; without one (Hosthwnd 0, or a host on no monitor) to the centre
// of a rectangle of monitor 1's size at the screen origin. Errors of the
// monitor list and arithmetic overflow (6) pass to the caller.
void CentreWindowOnMonitor(int32_t Hosthwnd, int32_t ChildHwnd);

// Makes hWndOwner the owner of hWnd (both numbers taken as 32-bit
// integers); the previous owner, 0 when there was none or the call failed.
int32_t SetWindowOwner(const com::Variant& hWnd, const com::Variant& hWndOwner);

}  // namespace BXreg::modGlobal
