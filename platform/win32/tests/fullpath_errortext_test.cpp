// GetFullPathNameA and FormatMessageA.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/win32/errortext.h"
#include "platform/win32/paths.h"

namespace {

TEST(GetFullPathName, ResolvesAgainstTheCurrentDirectoryAndPointsAtTheName) {
    // The current directory belongs to the whole process, so it is saved here and restored at the
    // end for the tests that follow.
    const auto saved = std::filesystem::current_path();
    std::filesystem::create_directories(bx::HostPath("C:\\work\\sub"));
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\work\\sub"));
    struct Case {
        const char* in;
        const char* full;
        const char* name;  // nullptr: no file part
    };
    // The third path traced: slashes become backslashes, "." disappears and ".." cancels "x",
    // which leaves "Z:\tmp\y.dat".
    const Case cases[] = {
        {"a.txt", "C:\\work\\sub\\a.txt", "a.txt"},
        {"..\\b.txt", "C:\\work\\b.txt", "b.txt"},
        {"Z:/tmp/./x/../y.dat", "Z:\\tmp\\y.dat", "y.dat"},
        {"C:\\", "C:\\", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        char buf[260];
        // Starts out non-null, so the root case passes only if the call itself stores a null
        // pointer.
        LPSTR part = buf;
        DWORD n = GetFullPathNameA(c.in, sizeof buf, buf, &part);
        EXPECT_EQ(std::string(buf), c.full);
        EXPECT_EQ(n, std::strlen(c.full));
        if (c.name)
            EXPECT_STREQ(part, c.name);
        else
            EXPECT_EQ(part, nullptr);
    }
    std::filesystem::current_path(saved);
}

TEST(GetFullPathName, SmallBufferGivesTheSizeNeededAndEmptyPathFails) {
    char small[4] = "xyz";
    DWORD need = GetFullPathNameA("C:\\folder\\file.txt", sizeof small, small, nullptr);
    // The path has 18 characters, and the size asked for is 19, as it counts the terminating null.
    // A successful call returns the length without it. The buffer must stay untouched.
    EXPECT_EQ(need, std::strlen("C:\\folder\\file.txt") + 1);
    EXPECT_STREQ(small, "xyz");
    char buf[16];
    EXPECT_EQ(GetFullPathNameA("", sizeof buf, buf, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST(FormatMessage, SystemTextsEndWithALineBreak) {
    struct Case {
        DWORD code;
        const char* text;
    };
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
        {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
        {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle.\r\n"},
    };
    for (const auto& c : cases) {
        char buf[256];
        // No arguments are passed, so inserts in the text must be left alone. The returned length
        // includes the line break but not the terminating null.
        DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, c.code, 0, buf,
                                 sizeof buf, nullptr);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(n, std::strlen(c.text));
    }
}

TEST(FormatMessage, FailuresSayWhy) {
    char buf[256];
    // Too small for "Access is denied." with its line break, which needs 20 bytes including the
    // terminating null.
    char tiny[5];
    struct Case {
        const char* what;
        DWORD flags;
        DWORD code;
        char* buffer;
        DWORD size;
        DWORD error;
    };
    // Code 2 is ERROR_FILE_NOT_FOUND, which has a system text, so in the last two cases only the
    // flags can be the cause of the failure.
    const Case cases[] = {
        {"unknown code", FORMAT_MESSAGE_FROM_SYSTEM, 99999, buf, sizeof buf, ERROR_MR_MID_NOT_FOUND},
        {"buffer too small", FORMAT_MESSAGE_FROM_SYSTEM, ERROR_ACCESS_DENIED, tiny, sizeof tiny,
         ERROR_INSUFFICIENT_BUFFER},
        {"allocating flag", FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, 2, buf, sizeof buf,
         ERROR_INVALID_PARAMETER},
        {"not from the system", FORMAT_MESSAGE_FROM_STRING, 2, buf, sizeof buf, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FormatMessageA(c.flags, nullptr, c.code, 0, c.buffer, c.size, nullptr), 0u);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

}  // namespace
