// Text values put into and read out of the registry directly, for tests that
// prepare what the code under test reads or check what it stored.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/registry.h"

namespace bx::testing {

// Writes a REG_SZ value (the text and its NUL), creating the key. The machine
// hive takes it even while it refuses writes to the code under test.
inline void SetSz(HKEY hive, const std::string& path, const std::string& name, const std::string& text) {
    const bool ro = bx::MachineHiveReadOnly();
    bx::SetMachineHiveReadOnly(false);
    HKEY key = 0;
    DWORD disposition = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(hive, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                             KEY_ALL_ACCESS, nullptr, &key, &disposition));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, name.c_str(), 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(text.c_str()),
                                            static_cast<DWORD>(text.size() + 1)));
    RegCloseKey(key);
    bx::SetMachineHiveReadOnly(ro);
}

// The text of a REG_SZ value, "<missing>" when there is none.
inline std::string GetSz(HKEY hive, const std::string& path, const std::string& name) {
    HKEY key = 0;
    if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<missing>";
    DWORD type = 0;
    DWORD size = 0;
    std::string result = "<missing>";
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
        std::vector<char> buffer(size + 1, '\0');
        if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) ==
            ERROR_SUCCESS) {
            result = buffer.data();
        }
    }
    RegCloseKey(key);
    return result;
}

}  // namespace bx::testing
