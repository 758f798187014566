/*
 * Reads a version record out of an ELF file and serves it through the Windows version calls.
 * LoadBlock does the work: it opens the host file, walks the ELF section headers to the record's
 * section, parses the text and fills a VersionBlock, or reports which error explains the failure.
 * GetFileVersionInfoSizeA and GetFileVersionInfoA both run that load from scratch, so nothing is
 * cached between them. VerQueryValueA works on the caller's copy alone. bx::FileVersionText runs
 * the three calls in that order.
 */
#include "platform/win32/version.h"

#include <cstddef>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/win32/paths.h"

namespace {

constexpr char kSection[] = ".bxversion";
constexpr char kKey[] = "FileVersion=";
// A version record is a short text; a larger section is not one.
constexpr uint64_t kMaxSection = 4096;

// The block handed out by GetFileVersionInfoA.
struct VersionBlock {
    // VerQueryValueA checks these four bytes and the size below before it reads the rest, so a
    // buffer without them is turned down.
    char magic[4] = {'B', 'X', 'V', 'I'};
    DWORD size = sizeof(VersionBlock);
    VS_FIXEDFILEINFO fixed;
    WORD translation[2] = {0x0409, 0x04B0};
    char text[32] = {};
};

class FileReader {
public:
    explicit FileReader(const std::string& path) : in_(path, std::ios::binary) {
        if (in_) {
            in_.seekg(0, std::ios::end);
            const auto end = in_.tellg();
            if (end > 0) size_ = static_cast<uint64_t>(end);
        }
    }
    bool open() const { return static_cast<bool>(in_); }
    // Reads exactly `count` bytes at `offset`, false past the end of the file.
    bool read(uint64_t offset, void* out, uint64_t count) {
        // Comparing with size_ - offset avoids the sum offset + count, which could wrap for a
        // 64-bit offset taken from the file. The first test keeps the subtraction from going below
        // zero.
        if (offset > size_ || count > size_ - offset) return false;
        // A short read leaves the stream's eof and fail bits set, and the next seek would then
        // fail too.
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(static_cast<char*>(out), static_cast<std::streamsize>(count));
        return static_cast<uint64_t>(in_.gcount()) == count;
    }

private:
    std::ifstream in_;
    uint64_t size_ = 0;
};

struct Elf {
    bool is64 = false;
    bool little = true;
};

// Folds n bytes (at most 8 fit the result) from the most significant down, so the host's own byte
// order does not matter. The bytes 34 12 give 0x1234 when little is true and 0x3412 when it is
// false.
uint64_t Get(const unsigned char* p, size_t n, bool little) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char b = little ? p[n - 1 - i] : p[i];
        v = (v << 8) | b;
    }
    return v;
}

struct Section {
    uint32_t name = 0;
    uint32_t type = 0;
    uint32_t link = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
};

// shentsize is the stride between headers and may exceed the 64 or 40 bytes read here, but a
// smaller one is refused. s is filled only when the result is true.
bool ReadSection(FileReader& f, const Elf& e, uint64_t shoff, uint64_t shentsize, uint64_t index,
                 Section& s) {
    unsigned char h[64] = {};
    const uint64_t need = e.is64 ? 64 : 40;
    if (shentsize < need) return false;
    if (index > (UINT64_MAX - shoff) / shentsize) return false;
    if (!f.read(shoff + index * shentsize, h, need)) return false;
    s.name = static_cast<uint32_t>(Get(h, 4, e.little));
    s.type = static_cast<uint32_t>(Get(h + 4, 4, e.little));
    if (e.is64) {
        s.offset = Get(h + 24, 8, e.little);
        s.size = Get(h + 32, 8, e.little);
        s.link = static_cast<uint32_t>(Get(h + 40, 4, e.little));
    } else {
        s.offset = Get(h + 16, 4, e.little);
        s.size = Get(h + 20, 4, e.little);
        s.link = static_cast<uint32_t>(Get(h + 24, 4, e.little));
    }
    return true;
}

// Parses "a.b.c.d", each part at most 65535.
bool ParseVersion(const std::string& text, WORD parts[4]) {
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
        uint32_t v = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            v = v * 10 + static_cast<uint32_t>(text[pos] - '0');
            // Checked after each digit, so v is at most 65535 before the next multiplication and a
            // long run of digits cannot overflow it.
            if (v > 65535) return false;
            ++pos;
        }
        parts[i] = static_cast<WORD>(v);
        if (i < 3) {
            if (pos >= text.size() || text[pos] != '.') return false;
            ++pos;
        }
    }
    return pos == text.size();
}

// The version block of a file, or the error that explains its absence.
std::optional<VersionBlock> LoadBlock(LPCSTR windowsPath, DWORD& error) {
    error = ERROR_SUCCESS;
    const std::string host = windowsPath ? bx::HostPath(windowsPath) : std::string();
    if (host.empty()) {
        error = ERROR_FILE_NOT_FOUND;
        return std::nullopt;
    }
    FileReader f(host);
    if (!f.open()) {
        error = ERROR_FILE_NOT_FOUND;
        return std::nullopt;
    }
    // Set ahead for the whole ELF check, so that the plain returns up to the section search report
    // this code.
    error = ERROR_RESOURCE_DATA_NOT_FOUND;
    unsigned char id[64] = {};
    // The first 16 bytes tell the class (32 or 64 bit) and the byte order; the class then decides
    // how long the full header is, 64 or 52 bytes.
    if (!f.read(0, id, 16) || std::memcmp(id, "\x7f" "ELF", 4) != 0) return std::nullopt;
    Elf e;
    if (id[4] != 1 && id[4] != 2) return std::nullopt;
    if (id[5] != 1 && id[5] != 2) return std::nullopt;
    e.is64 = id[4] == 2;
    e.little = id[5] == 1;
    if (!f.read(0, id, e.is64 ? 64 : 52)) return std::nullopt;
    uint64_t shoff, shentsize, shnum, shstrndx;
    if (e.is64) {
        shoff = Get(id + 40, 8, e.little);
        shentsize = Get(id + 58, 2, e.little);
        shnum = Get(id + 60, 2, e.little);
        shstrndx = Get(id + 62, 2, e.little);
    } else {
        shoff = Get(id + 32, 4, e.little);
        shentsize = Get(id + 46, 2, e.little);
        shnum = Get(id + 48, 2, e.little);
        shstrndx = Get(id + 50, 2, e.little);
    }
    if (shoff == 0) return std::nullopt;
    // Extended numbering: the real counts sit in section 0.
    Section zero;
    if (!ReadSection(f, e, shoff, shentsize, 0, zero)) return std::nullopt;
    // A count of 0 in the header means the real one is in section 0's size, and the index 0xFFFF
    // means the real one is in its link.
    if (shnum == 0) shnum = zero.size;
    if (shstrndx == 0xFFFF) shstrndx = zero.link;
    if (shstrndx >= shnum) return std::nullopt;
    Section names;
    if (!ReadSection(f, e, shoff, shentsize, shstrndx, names)) return std::nullopt;

    error = ERROR_RESOURCE_TYPE_NOT_FOUND;
    constexpr size_t kNameLen = sizeof(kSection);  // with its NUL
    for (uint64_t i = 1; i < shnum; ++i) {
        Section s;
        if (!ReadSection(f, e, shoff, shentsize, i, s)) return std::nullopt;
        // The name must have room for its NUL within the string table, as the comparison below
        // includes the NUL; that way ".bxversion2" does not match.
        if (s.name >= names.size || names.size - s.name < kNameLen) continue;
        char name[kNameLen] = {};
        if (!f.read(names.offset + s.name, name, kNameLen)) continue;
        if (std::memcmp(name, kSection, kNameLen) != 0) continue;

        // The section exists, so a fault in its content is reported as missing data, and the
        // search ends here whether or not it parses.
        error = ERROR_RESOURCE_DATA_NOT_FOUND;
        if (s.type == 8 /* SHT_NOBITS */ || s.size == 0 || s.size > kMaxSection) return std::nullopt;
        std::vector<char> data(static_cast<size_t>(s.size));
        if (!f.read(s.offset, data.data(), s.size)) return std::nullopt;
        const std::string content(data.begin(), data.end());
        const size_t at = content.find(kKey);
        if (at == std::string::npos) return std::nullopt;
        // sizeof counts the NUL of the key, hence the - 1. The text runs to the next NUL or,
        // without one, to the section's end.
        const size_t start = at + sizeof(kKey) - 1;
        size_t end = content.find('\0', start);
        if (end == std::string::npos) end = content.size();
        const std::string text = content.substr(start, end - start);
        WORD parts[4] = {};
        // Leading zeros can make a valid version longer than the block holds.
        if (text.size() >= sizeof(VersionBlock::text) || !ParseVersion(text, parts)) return std::nullopt;

        VersionBlock b;
        b.fixed.dwSignature = VS_FFI_SIGNATURE;
        b.fixed.dwStrucVersion = 0x00010000;
        b.fixed.dwFileVersionMS = (DWORD{parts[0]} << 16) | parts[1];
        b.fixed.dwFileVersionLS = (DWORD{parts[2]} << 16) | parts[3];
        b.fixed.dwProductVersionMS = b.fixed.dwFileVersionMS;
        b.fixed.dwProductVersionLS = b.fixed.dwFileVersionLS;
        std::memcpy(b.text, text.data(), text.size());
        error = ERROR_SUCCESS;
        return b;
    }
    return std::nullopt;
}

bool EqualNoCase(const std::string& a, const char* b) { return bx::SameName(a, b); }

}  // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle) {
    if (lpdwHandle) *lpdwHandle = 0;
    DWORD error = ERROR_SUCCESS;
    if (!LoadBlock(lptstrFilename, error)) {
        SetLastError(error);
        return 0;
    }
    return sizeof(VersionBlock);
}

BOOL GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData) {
    if (!lpData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD error = ERROR_SUCCESS;
    auto block = LoadBlock(lptstrFilename, error);
    if (!block) {
        SetLastError(error);
        return FALSE;
    }
    if (dwLen < sizeof(VersionBlock)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(lpData, &*block, sizeof(VersionBlock));
    return TRUE;
}

BOOL VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, UINT* puLen) {
    if (!pBlock || !lpSubBlock || !lplpBuffer || !puLen) return FALSE;
    const auto* b = static_cast<const VersionBlock*>(pBlock);
    if (std::memcmp(b->magic, "BXVI", 4) != 0 || b->size != sizeof(VersionBlock)) return FALSE;
    const std::string sub = lpSubBlock;
    // The pointers handed out from here on point into the caller's block, so they hold only as
    // long as that buffer does.
    if (sub == "\\" || sub.empty()) {
        *lplpBuffer = const_cast<VS_FIXEDFILEINFO*>(&b->fixed);
        *puLen = sizeof(VS_FIXEDFILEINFO);
        return TRUE;
    }
    if (EqualNoCase(sub, "\\VarFileInfo\\Translation")) {
        *lplpBuffer = const_cast<WORD*>(b->translation);
        *puLen = sizeof(b->translation);
        return TRUE;
    }
    const std::string prefix = "\\StringFileInfo\\";
    const std::string suffix = "\\FileVersion";
    // The part between prefix and suffix must not be empty but is not compared, so any language
    // and code page gets the same text.
    if (sub.size() > prefix.size() + suffix.size() && EqualNoCase(sub.substr(0, prefix.size()), prefix.c_str()) &&
        EqualNoCase(sub.substr(sub.size() - suffix.size()), suffix.c_str())) {
        *lplpBuffer = const_cast<char*>(b->text);
        *puLen = static_cast<UINT>(std::strlen(b->text) + 1);
        return TRUE;
    }
    return FALSE;
}

namespace bx {

std::string FileVersionText(const std::string& windowsPath) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(windowsPath.c_str(), &handle);
    if (size == 0) return {};
    // DWORD elements rather than bytes give the block the alignment its fields need; the size is
    // rounded up to whole elements.
    std::vector<DWORD> storage((size + sizeof(DWORD) - 1) / sizeof(DWORD));
    if (!GetFileVersionInfoA(windowsPath.c_str(), handle, size, storage.data())) return {};
    LPVOID p = nullptr;
    UINT len = 0;
    if (!VerQueryValueA(storage.data(), "\\", &p, &len) || len < sizeof(VS_FIXEDFILEINFO)) return {};
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(p);
    return std::to_string(fixed->dwFileVersionMS >> 16) + "." +
           std::to_string(fixed->dwFileVersionMS & 0xFFFF) + "." +
           std::to_string(fixed->dwFileVersionLS >> 16) + "." +
           std::to_string(fixed->dwFileVersionLS & 0xFFFF);
}

}  // namespace bx
