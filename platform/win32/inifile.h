// Profile (ini) files: the file is named by a Windows path; sections and keys
// are compared without regard to letter case, blanks around names and values
// do not count, and one pair of surrounding quotes is removed from a value.
#pragma once

#include "platform/win32/types.h"

// Copies the value (or defaultValue, without its trailing blanks, when the
// file, section or key is missing) into buffer, cut to size - 1 characters and
// a NUL; returns the count copied. A null key lists the section's keys and a
// null section lists the sections, each name NUL-terminated and the list
// closed by one more NUL.
DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                               LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName);

// The value read as a decimal number (leading sign and digits), nDefault when
// the file, section or key is missing or the value is empty.
UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName);

// Sets the key, creating the file and the section as needed; a null value
// removes the key, a null key removes the section. The file is rewritten
// whole with CRLF line ends and replaced in one step. Names or values that
// would not read back (line breaks, "]" in a section name, "=" in a key, a
// key starting with "[" or ";") are refused with ERROR_INVALID_PARAMETER.
BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                                LPCSTR lpFileName);
