// Feeds arbitrary texts to the run-time's text readers and to Format: they
// may raise automation errors but must never read out of bounds or crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/com/error.h"
#include "platform/com/runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // The first line is the value, the rest the Format pattern.
    const size_t nl = input.find('\n');
    const std::string text = input.substr(0, nl);
    const std::string pattern = nl == std::string::npos ? std::string() : input.substr(nl + 1);
    try {
        vb::Val(text);
    } catch (const com::Error&) {
    }
    const bool numeric = vb::IsNumeric(text);
    const bool date = vb::IsDate(text);
    try {
        double d = vb::CDbl(text);
        if (!numeric) __builtin_trap();  // CDbl reads only what IsNumeric accepts
        (void)vb::CStr(d);
    } catch (const com::Error&) {
        if (numeric) __builtin_trap();
    }
    try {
        vb::CDate(text);
        if (!date) __builtin_trap();
    } catch (const com::Error&) {
        if (date) __builtin_trap();
    }
    for (const com::Variant& v : {com::Variant(text), com::Variant(1.5), com::Variant::Date(45356.25)}) {
        try {
            vb::Format(v, pattern);
        } catch (const com::Error&) {
        }
    }
    try {
        vb::Replace(text, pattern, "x", 1, -1, vb::vbTextCompare);
        vb::Split(text, pattern);
        vb::InStrRev(text, pattern);
    } catch (const com::Error&) {
    }
    return 0;
}
