// Windows paths on the host. The system sees drive letters and backslashes;
// here Z: is the host's root and C: a folder of the stand-in's own
// (bx::DriveCFolder). Other drive letters and UNC paths are not mapped.
#pragma once

#include <string>

#include "platform/win32/types.h"

namespace bx {

// Host path of a Windows path, "" when it cannot be mapped (a drive other
// than C: or Z:, a UNC path, an empty path). A path that starts with '/' is a
// host path already and passes unchanged. Relative paths are taken against
// the current directory; "." and ".." are folded ("..", as on Windows, stops
// at the drive's root). Names are case-insensitive: when a component does not
// exist as written, an existing entry of the same name in another case is used.
std::string HostPath(const std::string& windowsPath);

// Windows path of a host path: below bx::DriveCFolder() it is on C:, anything
// else is on Z:. A relative host path is taken against the current directory.
std::string WindowsPath(const std::string& hostPath);

// The absolute Windows form of a Windows path (relative parts resolved
// against the current directory, "." and ".." folded, separators made
// backslashes); "" for a UNC path or an empty path. No file-system access.
std::string FullWindowsPath(const std::string& windowsPath);

// ASCII case-insensitive equality, as Windows compares file names.
bool SameName(const std::string& a, const std::string& b);

}  // namespace bx

// The process's current directory, as a Windows path.
BOOL SetCurrentDirectoryA(LPCSTR path);
// Length copied (without the NUL), or the size needed (with the NUL) when
// the buffer is too small.
DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer);
// The absolute form of a path (bx::FullWindowsPath). Returns the length
// copied (without the NUL), or the size needed (with the NUL) when the
// buffer is too small, or 0 for a path that has none (GetLastError then
// tells ERROR_INVALID_NAME). *filePart, when asked for, points into the
// buffer at the last component (nullptr when the path ends in a separator).
DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart);

namespace vb {
// ChDir: error 76 when the folder does not exist.
void ChDir(const std::string& path);
// ChDrive: the root of that drive (or the current folder when it is on it);
// error 68 for a drive that is not mapped.
void ChDrive(const std::string& drive);
// CurDir: the current directory as a Windows path.
std::string CurDir();
}  // namespace vb
