// Version records read from program files built by hand, byte by byte.
#include "platform/win32/version.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "platform/testing/sandbox.h"

namespace {

// Writes the lowest n bytes of v at offset at, least significant first, whatever the byte order of
// the machine: Put(f, 60, 3, 2) stores 03 00. The string must already reach that far, since
// indexing does not grow it.
void Put(std::string& out, size_t at, uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A 64-bit little-endian ELF file with a section ".bxversion" holding `content`.
std::string ElfWithVersion(const std::string& content) {
    // The length is given because the text starts with a zero byte, where a plain literal would
    // end. ".shstrtab" begins at offset 1 and ".bxversion" at 11, the name offsets used below.
    const std::string names("\0.shstrtab\0.bxversion\0", 22);
    // The names follow the 64-byte file header, and the section headers start 128 bytes past the
    // end of the content. With 23 bytes of content that is 279, so a reader cannot count on
    // aligned headers.
    const size_t namesAt = 64, dataAt = 128, headersAt = 256 + content.size();
    // Room for three headers. The first stays all zero, as ELF reserves section 0.
    std::string f(headersAt + 3 * 64, '\0');
    f.replace(0, 4, "\x7f" "ELF");
    f[4] = 2;  // 64-bit
    f[5] = 1;  // little-endian
    f[6] = 1;
    Put(f, 40, headersAt, 8);  // section headers
    Put(f, 58, 64, 2);         // their size
    Put(f, 60, 3, 2);          // their count
    Put(f, 62, 1, 2);          // the names' section
    f.replace(namesAt, names.size(), names);
    f.replace(dataAt, content.size(), content);
    auto section = [&](size_t index, uint32_t name, uint32_t type, uint64_t offset, uint64_t size) {
        const size_t h = headersAt + index * 64;
        Put(f, h, name, 4);
        Put(f, h + 4, type, 4);
        Put(f, h + 24, offset, 8);
        Put(f, h + 32, size, 8);
    };
    section(1, 1, 3, namesAt, names.size());
    section(2, 11, 1, dataAt, content.size());
    return f;
}

TEST(VersionRecord, ReadsTheRecordOnlyWhenItFitsTheBlock) {
    struct Case {
        std::string content;
        std::string version;  // "" when the file has none
    };
    const std::string zeros(40, '0');
    // Explicit lengths keep the final zero byte in the content. The key may stand after other
    // bytes, leading zeros are dropped, a part ends at 65535 and all four parts are needed.
    const Case cases[] = {
        {std::string("FileVersion=10.2.0.417\0", 23), "10.2.0.417"},
        {std::string("xxFileVersion=65535.65535.65535.65535\0", 38), "65535.65535.65535.65535"},
        {std::string("FileVersion=00001.00002.00003.00004\0", 36), "1.2.3.4"},
        {"FileVersion=" + zeros + "1.2.3.4", ""},
        {"FileVersion=" + zeros + zeros + zeros + "7.7.7.7" + std::string(1, '\0'), ""},
        {std::string("FileVersion=1.2.3.65536\0", 24), ""},
        {std::string("FileVersion=1.2.3\0", 18), ""},
        {"Version=1.2.3.4", ""},
    };
    const std::string dir = bx::testing::MakeTempDir("versions");
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = dir + "/program" + std::to_string(++n);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // it is read.
        std::ofstream(path, std::ios::binary) << ElfWithVersion(c.content);
        EXPECT_EQ(bx::FileVersionText(path), c.version) << c.content;
        if (c.version.empty()) {
            DWORD handle = 1;
            EXPECT_EQ(GetFileVersionInfoSizeA(path.c_str(), &handle), 0u) << c.content;
        }
    }
}

}  // namespace
