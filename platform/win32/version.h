// File version records. A program or library built by this project carries
// its file version in a section ".bxversion" holding "FileVersion=a.b.c.d"
// and the same version as a VS_FIXEDFILEINFO (cmake: bx_version_record).
// These calls read it as Windows reads a version resource; a file without the
// record fails as a file without one does.
#pragma once

#include <string>

#include "platform/win32/filesystem.h"  // VS_FIXEDFILEINFO
#include "platform/win32/types.h"

using LPDWORD = DWORD*;

inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BDu;

// The size of the version block of a file (a Windows path); 0 with the last
// error set when there is none: ERROR_FILE_NOT_FOUND for a missing file,
// ERROR_RESOURCE_DATA_NOT_FOUND for a file that is no program or library of
// this platform, ERROR_RESOURCE_TYPE_NOT_FOUND for one without a version
// record. *lpdwHandle (when given) is set to 0.
DWORD GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle);
// Copies the version block into lpData (dwLen bytes at most; a smaller size
// than GetFileVersionInfoSizeA reports fails with ERROR_INSUFFICIENT_BUFFER).
BOOL GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
// Values of a version block: "\" gives the VS_FIXEDFILEINFO,
// "\VarFileInfo\Translation" the language and code page pair (0x0409, 0x04B0),
// "\StringFileInfo\<lang and code page>\FileVersion" the version text
// (its length counts the NUL). Anything else: FALSE.
BOOL VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, UINT* puLen);

namespace bx {
// The file version of a Windows path as "a.b.c.d", "" when it has none.
std::string FileVersionText(const std::string& windowsPath);
}  // namespace bx
