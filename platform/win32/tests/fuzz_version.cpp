// Arbitrary bytes as a program file whose version is asked for: the reader
// stays within the file, and a version it reports reads the same through
// every query.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/version.h"

namespace {

// The static initialiser runs once, so mkdtemp makes a single directory per process and each input
// reuses the same file in it. mkdtemp writes the chosen name over the X characters, which is why
// dir is a writable array.
std::string FilePath() {
    static std::string path = [] {
        char dir[] = "/tmp/bx_fuzz_version_XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        return std::string(dir) + "/program";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = FilePath();
    // Mode "wb" truncates, so a short input does not keep the tail of a longer one before it.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

    // Starts non-zero so that the check below passes only if the call itself stores 0.
    DWORD handle = 7;
    const DWORD need = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (handle != 0) std::abort();
    // A file without version information must look that way to both readers: size 0 here, empty
    // text there.
    if (need == 0) {
        if (!bx::FileVersionText(path).empty()) std::abort();
        return 0;
    }
    std::vector<unsigned char> block(need);
    if (GetFileVersionInfoA(path.c_str(), 0, need - 1, block.data())) std::abort();  // too small
    if (!GetFileVersionInfoA(path.c_str(), 0, need, block.data())) std::abort();
    void* p = nullptr;
    UINT len = 0;
    if (!VerQueryValueA(block.data(), "\\", &p, &len) || len != sizeof(VS_FIXEDFILEINFO)) std::abort();
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, p, sizeof fixed);
    if (fixed.dwSignature != VS_FFI_SIGNATURE) std::abort();
    if (!VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\FileVersion", &p, &len) || len == 0) std::abort();
    // len counts the terminating NUL. The check for 0 above keeps len - 1 from wrapping round.
    const std::string text(static_cast<const char*>(p), len - 1);
    // Each half is at most 65535, so the longest text is 23 characters and a NUL. An MS half of
    // 0x00010002 prints as "1.2".
    char expected[32];
    std::snprintf(expected, sizeof expected, "%u.%u.%u.%u", fixed.dwFileVersionMS >> 16,
                  fixed.dwFileVersionMS & 0xFFFF, fixed.dwFileVersionLS >> 16, fixed.dwFileVersionLS & 0xFFFF);
    // Leading zeros are allowed in the record; the numbers must agree.
    unsigned a, b, c, d;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) std::abort();
    char again[32];
    std::snprintf(again, sizeof again, "%u.%u.%u.%u", a, b, c, d);
    if (std::strcmp(again, expected) != 0) std::abort();
    return 0;
}
