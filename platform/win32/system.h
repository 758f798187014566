// The computer, the user, the environment and the running program.
#pragma once

#include <string>

#include "platform/win32/types.h"

inline constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;
inline constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
inline constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;

// The host's name, upper-cased and cut to 15 characters as NetBIOS names are.
// On entry *size is the buffer's size; on success it is the length copied
// (without the NUL). A buffer that is too small: FALSE, ERROR_BUFFER_OVERFLOW
// and *size the size needed (with the NUL).
BOOL GetComputerNameA(LPSTR buffer, DWORD* size);
// The login name of the user. On success *size is the length with the NUL;
// too small: FALSE, ERROR_INSUFFICIENT_BUFFER and *size the size needed.
BOOL GetUserNameA(LPSTR buffer, DWORD* size);
// Names are case-insensitive. Returns the length copied (without the NUL), or
// the size needed (with the NUL) when the buffer is too small; 0 and
// ERROR_ENVVAR_NOT_FOUND when the variable is not set.
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
// The program's own file (module 0) as a Windows path. A buffer that is too
// small gets the path cut and NUL-terminated; the result is then `size` and
// the last error ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameA(HINSTANCE module, LPSTR buffer, DWORD size);

namespace bx {

// An environment variable, "" when it is not set; the name is compared
// without regard to case when no variable has exactly that name.
std::string GetEnv(const std::string& name);
std::string ComputerName();
std::string UserName();

// The program's folder as a Windows path, without a trailing backslash
// (except for a drive's root).
std::string AppPath();
// The program's file name without its extension.
std::string AppEXEName();
// The Windows path of the file (program or shared library) that holds the
// given address: a library finds its own folder with one of its functions.
std::string ModuleFileName(const void* addressInModule);

// True when another process of the same program name holds the program's
// instance lock on this desktop. The first call takes the lock (when it is
// free) for the life of the process; later calls give the same answer.
bool PrevInstance();

}  // namespace bx
