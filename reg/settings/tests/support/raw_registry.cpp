/*
 * Reads and writes registry values through the Win32 calls alone, so that a test can plant or
 * inspect data independently of the code it tests. SetSz builds on SetRaw and SzText on GetRaw;
 * each call opens its own key and keeps no handle for the next.
 */
#include "raw_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace regtest {

void SetRaw(HKEY hive, const std::string& path, const std::string& name, DWORD type,
            const std::string& bytes) {
    // The machine hive can be set read-only; the write lifts that and then puts back the state it
    // found, so a test's own setting survives planting a value.
    const bool wasReadOnly = bx::MachineHiveReadOnly();
    if (hive == HKEY_LOCAL_MACHINE) bx::SetMachineHiveReadOnly(false);
    HKEY key = 0;
    DWORD disposition = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(hive, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                             KEY_ALL_ACCESS, nullptr, &key, &disposition));
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExA(key, name.c_str(), 0, type,
                             reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())));
    RegCloseKey(key);
    if (hive == HKEY_LOCAL_MACHINE) bx::SetMachineHiveReadOnly(wasReadOnly);
}

void SetSz(HKEY hive, const std::string& path, const std::string& name, const std::string& text) {
    // The NUL is added explicitly because SetRaw stores exactly the bytes it gets: "12" is written
    // as three bytes.
    SetRaw(hive, path, name, REG_SZ, text + std::string(1, '\0'));
}

std::optional<RawValue> GetRaw(HKEY hive, const std::string& path, const std::string& name) {
    HKEY key = 0;
    if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    DWORD type = 0;
    DWORD size = 0;
    // The first query asks only for the size; the second fetches the data. The extra byte in the
    // buffer keeps it non-empty for a value of size zero.
    LONG rc = RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size);
    std::optional<RawValue> result;
    if (rc == ERROR_SUCCESS) {
        std::vector<char> buffer(size + 1, '\0');
        DWORD got = size;
        if (RegQueryValueExA(key, name.c_str(), nullptr, &type,
                             reinterpret_cast<BYTE*>(buffer.data()), &got) == ERROR_SUCCESS) {
            result = RawValue{type, std::string(buffer.data(), got)};
        }
    }
    RegCloseKey(key);
    return result;
}

bool KeyExists(HKEY hive, const std::string& path) {
    HKEY key = 0;
    if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

std::string UniqueRoot(const std::string& stem) {
    static std::atomic<int> counter{0};
    return "SOFTWARE\\StoreTest\\" + stem + std::to_string(++counter);
}

}  // namespace regtest

namespace regtest {
std::string SzText(HKEY hive, const std::string& path, const std::string& name) {
    auto v = GetRaw(hive, path, name);
    if (!v || v->type != REG_SZ) return "<missing>";
    // Going through c_str() cuts the text at its first NUL, which GetRaw keeps.
    return std::string(v->bytes.c_str());
}
}  // namespace regtest
