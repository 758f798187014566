/*
 * Checks that parsing a display name gives an item list for an existing path, and a specific error
 * with a null list otherwise.
 */
#include "platform/win32/shellparse.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/win32/environment.h"
#include "platform/win32/paths.h"

namespace {

TEST(ParseDisplayName, ExistingPathsGiveTheirItemList) {
    std::filesystem::create_directories(bx::DriveCFolder() + "/Data/Sub");
    // The temporary stream closes at the end of this statement, so the file exists before any
    // parsing.
    std::ofstream(bx::DriveCFolder() + "/Data/a.txt") << "x";
    struct Case {
        std::string path;
        HRESULT hr;
        std::string listed;
    } cases[] = {
        {"C:\\Data", S_OK, "C:\\Data"},
        {"C:\\Data\\Sub\\", S_OK, "C:\\Data\\Sub"},
        {"C:\\Data\\a.txt", S_OK, "C:\\Data\\a.txt"},
        {"C:\\Data\\.\\Sub\\..\\a.txt", S_OK, "C:\\Data\\a.txt"},
        {"C:\\Data\\missing", BX_E_FILE_NOT_FOUND, ""},
        {"Data", E_INVALIDARG, ""},
        {"", E_INVALIDARG, ""},
        {"\\\\server\\share", E_INVALIDARG, ""},
        {"Q:\\x", E_INVALIDARG, ""},
    };
    for (const auto& c : cases) {
        // A non-null marker, so a null list after a failure must have been stored by the call.
        LPITEMIDLIST list = reinterpret_cast<LPITEMIDLIST>(1);
        EXPECT_EQ(bx::ParseDisplayName(c.path, &list), c.hr) << c.path;
        if (c.hr != S_OK) {
            EXPECT_EQ(list, nullptr) << c.path;
            continue;
        }
        char out[MAX_PATH] = {};
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(SHGetPathFromIDListA(list, out));
        // The list gives back the normalized path: "C:\Data\.\Sub\..\a.txt" becomes
        // "C:\Data\a.txt", and a trailing backslash is dropped.
        EXPECT_EQ(std::string(out), c.listed) << c.path;
        ILFree(list);
    }
}

}  // namespace
