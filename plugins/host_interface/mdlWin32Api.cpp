/*
 * Reads single ini values through the Win32 profile API into a fixed buffer of 1024 bytes, where a
 * longer value is cut to fit its terminating NUL.
 */
#include "plugins/host_interface/mdlWin32Api.h"

#include <cstring>

#include "platform/win32/inifile.h"

namespace mdlWin32Api {

std::string ReadIniString(const std::string& Section, const std::string& Key, const std::string& File) {
    char buffer[1024] = {};
    const DWORD n = GetPrivateProfileStringA(Section.c_str(), Key.c_str(), "", buffer, sizeof buffer,
                                             File.c_str());
    if (n < 1) return "";
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

}  // namespace mdlWin32Api
