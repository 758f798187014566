/*
 * Checks folder lookup and program launch through the shell calls against the host's real files.
 * The folder tests go through one helper or through item lists, then compare the Windows path, the
 * result code and often the directory that bx::HostPath maps it to. The launch test has a helper
 * program write its arguments to a file and reads them back.
 */
#include "platform/win32/shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/testing/sandbox.h"
#include "platform/win32/paths.h"
#include "platform/win32/system.h"

namespace fs = std::filesystem;

namespace {

// The buffer starts full of spaces with no terminator, so a call that leaves it untouched yields
// MAX_PATH spaces, not an empty string. An expected "" therefore proves the call wrote a
// terminator first; strnlen keeps the scan inside the buffer.
std::string FolderPath(int csidl, HRESULT* hr = nullptr) {
    char buf[MAX_PATH];
    std::memset(buf, ' ', sizeof buf);
    HRESULT r = SHGetFolderPathA(0, csidl, 0, SHGFP_TYPE_CURRENT, buf);
    if (hr) *hr = r;
    return std::string(buf, strnlen(buf, sizeof buf));
}

TEST(SpecialFolders, Windows7NamesUnderDriveC) {
    const std::string user = "C:\\Users\\" + bx::UserName();
    const std::pair<int, std::string> cases[] = {
        {CSIDL_COMMON_APPDATA, "C:\\ProgramData"},
        {CSIDL_APPDATA, user + "\\AppData\\Roaming"},
        {CSIDL_LOCAL_APPDATA, user + "\\AppData\\Local"},
        {CSIDL_PROGRAM_FILES, "C:\\Program Files"},
        {CSIDL_PERSONAL, user + "\\Documents"},
        {CSIDL_DESKTOP, user + "\\Desktop"},
        {CSIDL_STARTUP, user + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
        {CSIDL_COMMON_DESKTOPDIRECTORY, "C:\\Users\\Public\\Desktop"},
        {CSIDL_WINDOWS, "C:\\Windows"},
        {CSIDL_SYSTEM, "C:\\Windows\\system32"},
        {CSIDL_COMMON_DOCUMENTS, "C:\\Users\\Public\\Documents"},
        {CSIDL_PROFILE, user},
        {CSIDL_RECENT, user + "\\AppData\\Roaming\\Microsoft\\Windows\\Recent"},
        {CSIDL_SENDTO, user + "\\AppData\\Roaming\\Microsoft\\Windows\\SendTo"},
    };
    for (const auto& [csidl, expected] : cases) {
        // Starts as a failure so that S_OK below has to come from the call.
        HRESULT hr = E_FAIL;
        EXPECT_EQ(FolderPath(csidl | CSIDL_FLAG_CREATE, &hr), expected) << csidl;
        EXPECT_EQ(hr, S_OK) << csidl;
        EXPECT_TRUE(fs::is_directory(bx::HostPath(expected))) << expected;
    }
}

TEST(SpecialFolders, CreatedOnlyOnRequest) {
    std::string host = bx::HostPath("C:\\Users\\" + bx::UserName() + "\\Pictures");
    // The folder must be absent first, and the creating call must come last, or the two checks
    // that nothing was made would mean nothing.
    fs::remove_all(host);
    HRESULT hr = S_OK;
    EXPECT_EQ(FolderPath(CSIDL_MYPICTURES, &hr), "");
    // A failing HRESULT has its top bit set, so it is negative as a signed number.
    EXPECT_LT(hr, 0);
    EXPECT_FALSE(fs::exists(host));
    EXPECT_EQ(FolderPath(CSIDL_MYPICTURES | CSIDL_FLAG_DONT_VERIFY, &hr), "C:\\Users\\" + bx::UserName() + "\\Pictures");
    EXPECT_FALSE(fs::exists(host));
    EXPECT_NE(FolderPath(CSIDL_MYPICTURES | CSIDL_FLAG_CREATE, &hr), "");
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(fs::is_directory(host));
}

TEST(SpecialFolders, FoldersWithoutPathAndUnknownNumbers) {
    // Virtual folders give an empty text (the buffer is cleared), never spaces.
    for (int csidl : {CSIDL_PRINTERS, CSIDL_NETWORK, CSIDL_DRIVES, CSIDL_BITBUCKET}) {
        HRESULT hr = S_OK;
        EXPECT_EQ(FolderPath(csidl | CSIDL_FLAG_CREATE, &hr), "") << csidl;
        EXPECT_EQ(hr, E_FAIL);
    }
    HRESULT hr = S_OK;
    EXPECT_EQ(FolderPath(0x3F | CSIDL_FLAG_CREATE, &hr), "");
    EXPECT_EQ(hr, E_INVALIDARG);
}

TEST(SpecialFolders, ItemLists) {
    LPITEMIDLIST list = nullptr;
    char buf[MAX_PATH] = "junk";
    ASSERT_EQ(SHGetSpecialFolderLocation(0, CSIDL_PRINTERS, &list), S_OK);
    EXPECT_FALSE(SHGetPathFromIDListA(list, buf));
    EXPECT_STREQ(buf, "");
    ILFree(list);
    ASSERT_EQ(SHGetSpecialFolderLocation(0, CSIDL_PERSONAL, &list), S_OK);
    EXPECT_TRUE(SHGetPathFromIDListA(list, buf));
    EXPECT_EQ(std::string(buf), "C:\\Users\\" + bx::UserName() + "\\Documents");
    ILFree(list);
    // The list variable still holds the freed pointer here, so the null check below shows that a
    // failing call overwrites it.
    EXPECT_EQ(SHGetSpecialFolderLocation(0, 0x3F, &list), E_INVALIDARG);
    EXPECT_EQ(list, nullptr);
}

TEST(ShellExecute, StartsAProgramWithItsParameters) {
    std::string out = bx::testing::MakeTempDir("shellexec") + "/args.bin";
    std::string helper = bx::testing::ProgramDir() + "/bx_files_helper";
    std::string params = "args " + out + " \"two words\" last";
    HINSTANCE r = ShellExecuteA(0, "open", helper.c_str(), params.c_str(), nullptr, SW_SHOWNORMAL);
    // ShellExecute reports success as a value above 32; smaller values are error codes.
    ASSERT_GT(r, 32u);
    // The helper runs on its own; its file appears whole.
    for (int i = 0; i < 1000 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(out, std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 9 letters and a zero, then 4 letters and a zero, make 15 bytes. The length is given because
    // a plain literal would end at the first zero. The quotes are gone and the space inside them
    // survives.
    EXPECT_EQ(got, std::string("two words\0last\0", 15));

    EXPECT_EQ(ShellExecuteA(0, "open", "C:\\no\\such.exe", "", nullptr, SW_SHOWNORMAL), 2u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The file is the one that started above, but under another verb the result must stay in the
    // error range.
    EXPECT_LE(ShellExecuteA(0, "print", helper.c_str(), "", nullptr, SW_SHOWNORMAL), 32u);
}

}  // namespace
