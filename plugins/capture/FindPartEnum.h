// FindWindowByPart: the first top-level window whose title begins with,
// contains or equals a text. One search runs at a time: its parameters live
// in module state for the enumeration callback.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/types.h"

namespace FindPartEnum {

inline constexpr int32_t fpBeginsWith = 0;
inline constexpr int32_t fpContains = 1;
inline constexpr int32_t fpEquals = 2;

// ClassName, when not empty, must equal the window's class name exactly.
HWND FindWindowByPart(const std::string& Title, const std::string& ClassName, int32_t Mode,
                      int16_t CaseSensitive, int16_t VisibleOnly);

}  // namespace FindPartEnum
