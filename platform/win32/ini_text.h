// The profile (ini file) rules on file text, apart from the file itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/win32/types.h"

namespace bx::ini {

// The value of key in section as the profile calls deliver it (blanks around
// it trimmed, one pair of surrounding quotes removed), or nothing when the
// section or key is missing.
std::optional<std::string> Lookup(std::string_view text, std::string_view section,
                                  std::string_view key);

// GetPrivateProfileStringA on the text of a file (nullptr: no file).
DWORD GetString(const std::string* text, const char* section, const char* key,
                const char* defaultValue, char* buffer, DWORD size);

// Applies WritePrivateProfileStringA to the text (section must not be null):
// a null key removes the section, a null value removes the key. Returns
// whether the text changed; written text has CRLF line ends.
bool Write(std::string& text, const char* section, const char* key, const char* value);

}  // namespace bx::ini
