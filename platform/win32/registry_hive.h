// The in-memory form of one registry hive and its REGEDIT4 text form.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/types.h"

namespace bx::reg {

// Deepest key nesting a hive may hold (the root counts as level 0).
inline constexpr size_t kMaxDepth = 512;

struct Value {
    std::string name;  // "" is the key's default value
    DWORD type = 0;
    std::string data;  // the raw bytes
};

struct Key {
    std::string name;  // as created; lookups ignore letter case
    std::vector<Value> values;                              // creation order
    std::map<std::string, std::unique_ptr<Key>> subkeys;    // by folded name

    Key* Sub(std::string_view name) const;
    // The subkey, created when missing.
    Key* AddSub(std::string_view name);
    Value* Find(std::string_view valueName);
    bool EraseValue(std::string_view valueName);
};

// ASCII letters folded to lower case: how key and value names are compared.
std::string Fold(std::string_view s);
bool SameName(std::string_view a, std::string_view b);

struct ParseError {
    size_t line = 0;  // 1-based
    std::string message;
};

// Parses the text of a hive file whose sections start with rootName (for
// example "HKEY_LOCAL_MACHINE") into root. An empty text is an empty hive.
// On failure returns false with the first offending line.
bool ParseHive(std::string_view text, std::string_view rootName, Key& root, ParseError& error);

// The text of a hive file; ParseHive reads it back to the same tree.
std::string FormatHive(const Key& root, std::string_view rootName);

}  // namespace bx::reg
