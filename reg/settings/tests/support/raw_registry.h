// Direct registry access for the store's tests: values of any type, read back
// as stored, and key existence, without going through the store.
#pragma once

#include <optional>
#include <string>

#include "platform/win32/registry.h"

namespace regtest {

struct RawValue {
    DWORD type = REG_NONE;
    std::string bytes;
};

void SetRaw(HKEY hive, const std::string& path, const std::string& name, DWORD type,
            const std::string& bytes);
// A REG_SZ value holding text and its NUL.
void SetSz(HKEY hive, const std::string& path, const std::string& name, const std::string& text);
std::optional<RawValue> GetRaw(HKEY hive, const std::string& path, const std::string& name);
bool KeyExists(HKEY hive, const std::string& path);
// A key path no other test uses.
std::string UniqueRoot(const std::string& stem);

}  // namespace regtest

namespace regtest {
// The text of a REG_SZ value up to its NUL; "<missing>" when there is none.
std::string SzText(HKEY hive, const std::string& path, const std::string& name);
}  // namespace regtest
