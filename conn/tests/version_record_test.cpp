// File version records written at build time and read back through the
// version calls: the test program carries 10.2.0.417.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/testing/sandbox.h"
#include "platform/win32/filesystem.h"
#include "platform/win32/paths.h"
#include "platform/win32/version.h"

namespace fs = std::filesystem;

namespace {

std::string Exe() { return bx::WindowsPath(bx::testing::ProgramDir() + "/conn_tests"); }

TEST(VersionRecord, ReadBackThroughTheVersionCalls) {
    // Starts at 99 so that the zero expected below can only have been written by the call.
    DWORD handle = 99;
    const DWORD size = GetFileVersionInfoSizeA(Exe().c_str(), &handle);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(0u, handle);
    // DWORD elements keep the block aligned for the structure read out of it. The division rounds
    // down, so one more element covers the rest: a size of 10 gives 3 elements, 12 bytes.
    std::vector<DWORD> block(size / sizeof(DWORD) + 1);
    ASSERT_TRUE(GetFileVersionInfoA(Exe().c_str(), handle, size, block.data()));

    LPVOID p = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &p, &len));
    ASSERT_EQ(sizeof(VS_FIXEDFILEINFO), len);
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(p);
    EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);
    // Major number in the high word, minor in the low: 10.2 is 10 * 65536 + 2 = 655362. The LS
    // half packs 0 and 417 the same way.
    EXPECT_EQ((10u << 16) | 2u, fixed->dwFileVersionMS);
    EXPECT_EQ(417u, fixed->dwFileVersionLS);

    ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\FileVersion", &p, &len));
    EXPECT_EQ("10.2.0.417", std::string(static_cast<const char*>(p)));
    // Ten characters and the terminating null.
    EXPECT_EQ(11u, len);
    EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\CompanyName", &p, &len));

    EXPECT_FALSE(GetFileVersionInfoA(Exe().c_str(), 0, size - 1, block.data()));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    EXPECT_EQ("10.2.0.417", bx::FileVersionText(Exe()));
}

TEST(VersionRecord, FileSystemObjectSeesTheSameVersion) {
    EXPECT_EQ("10.2.0.417", scripting::FileSystemObject().GetFileVersion(Exe()));
}

TEST(VersionRecord, LibrariesCarryTheProjectVersion) {
    const std::string v = bx::FileVersionText(bx::WindowsPath(bx::testing::ProgramDir() + "/libBXConn.so"));
    // Three points mean four numbers. A failed read gives an empty text and so a count of 0.
    EXPECT_EQ(3, std::count(v.begin(), v.end(), '.')) << v;
}

struct MissingCase {
    const char* name;
    std::string content;  // written to a file; "<none>": no file at all
    DWORD error;
};

TEST(VersionRecord, FilesWithoutARecordFail) {
    const std::string dir = bx::testing::MakeTempDir("version");
    std::ifstream in(bx::testing::ProgramDir() + "/conn_tests", std::ios::binary);
    const std::string exe((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The cases below cut at byte 64 and write to bytes 40 and 47, so the copy must be longer than
    // that.
    ASSERT_GT(exe.size(), 64u);
    std::string badSections = exe;
    badSections[40] = '\xff';  // section headers far past the end of the file
    // Bytes 40 to 47 hold the section header offset of a 64-bit ELF header, lowest byte first.
    // Setting the top byte to 0x7f makes the offset huge yet still positive as a signed number.
    badSections[47] = '\x7f';

    const MissingCase cases[] = {
        {"missing", "<none>", ERROR_FILE_NOT_FOUND},
        {"text", "FileVersion=1.2.3.4", ERROR_RESOURCE_DATA_NOT_FOUND},
        {"empty", "", ERROR_RESOURCE_DATA_NOT_FOUND},
        {"cut after the header", exe.substr(0, 64), ERROR_RESOURCE_DATA_NOT_FOUND},
        {"section headers out of the file", badSections, ERROR_RESOURCE_DATA_NOT_FOUND},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string host = dir + "/" + c.name;
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before the version calls read it.
        if (c.content != "<none>") std::ofstream(host, std::ios::binary) << c.content;
        // Cleared in each round, or the code left by the case before could satisfy the check.
        SetLastError(0);
        EXPECT_EQ(0u, GetFileVersionInfoSizeA(bx::WindowsPath(host).c_str(), nullptr));
        EXPECT_EQ(c.error, GetLastError());
        EXPECT_EQ("", bx::FileVersionText(bx::WindowsPath(host)));
    }

    // A program of the platform without a record.
    SetLastError(0);
    // A well-formed library fails with another code than the damaged files above: its sections can
    // be read, but none holds a record.
    EXPECT_EQ(0u, GetFileVersionInfoSizeA(
                      bx::WindowsPath(bx::testing::ProgramDir() + "/libbxplatform.so").c_str(), nullptr));
    EXPECT_EQ(ERROR_RESOURCE_TYPE_NOT_FOUND, GetLastError());
}

}  // namespace
