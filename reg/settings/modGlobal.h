// Window placement of BXreg (centring a window on the monitor of another,
// window owners) and the scrambler of the machine's stored encryption key.
#pragma once

#include <cstdint>
#include <string>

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

// The key of the encryption-key scrambler (a build setting).
const std::string& KeyScramblerKey();

// Each character's 8-bit code XOR the code of the key character after its
// own position (the first character pairs with the key's second one), as
// two upper-case hexadecimal digits.
std::string ScrambleKey(const std::string& text, const std::string& key);
// The reverse: half the length rounded (halves to even) pairs of digits; a
// pair that is not hexadecimal reads as far as it is (none: 0).
std::string UnscrambleKey(const std::string& text, const std::string& key);
// True for an even number of hexadecimal digits (what ScrambleKey writes).
bool IsScrambledKey(const std::string& text);

}  // namespace BXreg::modGlobal
