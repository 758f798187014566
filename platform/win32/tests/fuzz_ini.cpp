// Arbitrary ini text and queries: reads never overrun the buffer, and a value
// written under plain names reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/ini_text.h"

namespace {

// Takes the text up to the next NUL byte of the input.
std::string Take(const uint8_t*& p, const uint8_t* end) {
    const uint8_t* z = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
    const uint8_t* stop = z ? z : end;
    std::string s(reinterpret_cast<const char*>(p), static_cast<size_t>(stop - p));
    p = z ? z + 1 : end;
    return s;
}

bool Plain(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t flags = data[0];
    const DWORD bufSize = data[1];
    const uint8_t* p = data + 2;
    const uint8_t* end = data + size;
    std::string section = Take(p, end);
    std::string key = Take(p, end);
    std::string value = Take(p, end);
    std::string text(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p));

    // Guard bytes around the buffer catch writes past its size.
    std::vector<char> buf(bufSize + 2, '\x5a');
    const char* sec = (flags & 1) ? nullptr : section.c_str();
    const char* k = (flags & 2) ? nullptr : key.c_str();
    const std::string* file = (flags & 4) ? nullptr : &text;
    DWORD n = bx::ini::GetString(file, sec, k, value.c_str(), buf.data() + 1, bufSize);
    if (buf[0] != '\x5a' || buf[bufSize + 1] != '\x5a') std::abort();
    if (bufSize == 0 ? n != 0 : n >= bufSize) std::abort();

    std::string edited = text;
    bx::ini::Write(edited, section.c_str(), (flags & 8) ? nullptr : key.c_str(),
                   (flags & 16) ? nullptr : value.c_str());
    if (Plain(section) && Plain(key) && Plain(value) && !(flags & 24)) {
        auto got = bx::ini::Lookup(edited, section, key);
        if (!got || *got != value) std::abort();
    }
    return 0;
}
