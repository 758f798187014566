// The system's texts of Win32 error codes, as FormatMessageA gives them.
#pragma once

#include "platform/win32/types.h"

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
inline constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;
inline constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

// Only FORMAT_MESSAGE_FROM_SYSTEM (with or without IGNORE_INSERTS and a
// width mask of 0) is offered: the English text of `messageId` followed by
// CR LF, copied into `buffer`. Returns the characters copied without the
// NUL; 0 when the code has no text (ERROR_MR_MID_NOT_FOUND), the buffer is
// too small (ERROR_INSUFFICIENT_BUFFER) or the flags ask for anything else
// (ERROR_INVALID_PARAMETER).
DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId, LPSTR buffer,
                     DWORD size, void* arguments);
