// Arbitrary bytes as a hive file: parsing never crashes, and whatever parses
// is written back in a form that parses to the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/win32/registry_hive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    bx::reg::Key root;
    bx::reg::ParseError error;
    if (!bx::reg::ParseHive(text, "HKEY_CURRENT_USER", root, error)) {
        if (error.line == 0) std::abort();
        return 0;
    }
    std::string written = bx::reg::FormatHive(root, "HKEY_CURRENT_USER");
    bx::reg::Key again;
    if (!bx::reg::ParseHive(written, "HKEY_CURRENT_USER", again, error)) std::abort();
    if (bx::reg::FormatHive(again, "HKEY_CURRENT_USER") != written) std::abort();
    return 0;
}
