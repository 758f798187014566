// Small Win32 helpers of the plugin.
#pragma once

#include <string>

namespace mdlWin32Api {

// One value of an ini file: "" when the file, the section or the key is
// missing or the value is empty; at most 1023 characters.
std::string ReadIniString(const std::string& Section, const std::string& Key, const std::string& File);

}  // namespace mdlWin32Api
