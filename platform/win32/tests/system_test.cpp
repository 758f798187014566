/*
 * Checks system queries against the running process: its computer name, environment variables,
 * program path and the previous-instance test. Calls that fill a buffer are tried with enough room
 * and with too little, because the number they hand back differs between the two. The
 * previous-instance test needs real processes, so it starts a helper program and steps it along
 * with two files: the test waits for one to appear and creates the other to let the helper finish.
 */
#include "platform/win32/system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/testing/sandbox.h"
#include "platform/win32/paths.h"
#include "platform/win32/process.h"

namespace fs = std::filesystem;

namespace {

TEST(System, ComputerNameIsAnUpperCaseNetBiosName) {
    char buf[200];
    DWORD size = sizeof buf;
    ASSERT_TRUE(GetComputerNameA(buf, &size));
    std::string name(buf, size);
    EXPECT_EQ(name.size(), std::strlen(buf));
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), MAX_COMPUTERNAME_LENGTH);
    for (char c : name) EXPECT_FALSE(std::islower(static_cast<unsigned char>(c))) << name;
    EXPECT_EQ(name, bx::ComputerName());

    // Two bytes hold one character and the terminator, so a one-letter name would fit and is left
    // out by the condition. On failure the size includes the terminator; on success it does not.
    char small[2];
    DWORD smallSize = sizeof small;
    if (name.size() >= 2) {
        EXPECT_FALSE(GetComputerNameA(small, &smallSize));
        EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
        EXPECT_EQ(smallSize, name.size() + 1);
    }
}

TEST(System, EnvironmentNamesIgnoreCase) {
    setenv("ClientName", "TERMINAL7", 1);
    char buf[64];
    EXPECT_EQ(GetEnvironmentVariableA("clientname", buf, sizeof buf), 9u);
    EXPECT_STREQ(buf, "TERMINAL7");
    EXPECT_EQ(bx::GetEnv("CLIENTNAME"), "TERMINAL7");
    // Filled beforehand so that a partial write by the refused call would show.
    char tiny[4] = "abc";
    EXPECT_EQ(GetEnvironmentVariableA("clientname", tiny, sizeof tiny), 10u);  // size needed
    EXPECT_STREQ(tiny, "abc");
    unsetenv("ClientName");
    EXPECT_EQ(GetEnvironmentVariableA("clientname", buf, sizeof buf), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
    EXPECT_EQ(bx::GetEnv("clientname"), "");
}

TEST(System, TheProgramsOwnFolderAndName) {
    EXPECT_EQ(bx::AppEXEName(), "platform_win32_tests");
    EXPECT_EQ(bx::AppPath(), bx::WindowsPath(bx::testing::ProgramDir()));
    EXPECT_NE(bx::AppPath().back(), '\\');
    char buf[MAX_PATH];
    DWORD n = GetModuleFileNameA(0, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), bx::AppPath() + "\\platform_win32_tests");
    // Six bytes take five characters and the terminator. The cut call returns the buffer size, not
    // the length needed.
    char cut[6];
    EXPECT_EQ(GetModuleFileNameA(0, cut, sizeof cut), 6u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(cut), std::string(buf, 5));
    // A library finds its own file through one of its functions.
    std::string lib = bx::ModuleFileName(reinterpret_cast<const void*>(&GetComputerNameA));
    EXPECT_NE(lib.find("libbxplatform.so"), std::string::npos) << lib;
}

// Runs the helper to its end and returns its exit code. A failed start gives -1, which cannot be
// mistaken for the 0 or 1 the callers expect.
int RunHelper(const std::vector<std::string>& args) {
    bx::Process p = bx::StartProcess(bx::testing::ProgramDir() + "/bx_files_helper", args);
    if (!p.handle) return -1;
    WaitForSingleObject(p.handle, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(p.handle, &code);
    CloseHandle(p.handle);
    return static_cast<int>(code);
}

TEST(System, PrevInstanceAcrossProcesses) {
    std::string dir = bx::testing::MakeTempDir("previnstance");
    std::string ready = dir + "/ready", release = dir + "/release";
    bx::Process first =
        bx::StartProcess(bx::testing::ProgramDir() + "/bx_files_helper", {"prev", ready, release});
    ASSERT_NE(first.handle, 0u);
    // Waits up to about ten seconds. The second helper must not start earlier, or it could become
    // the first instance itself.
    for (int i = 0; i < 1000 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(ready));
    EXPECT_EQ(RunHelper({"prev"}), 1);  // the first one still runs
    { std::ofstream(release) << "x"; }
    ASSERT_EQ(WaitForSingleObject(first.handle, 30000), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(first.handle, &code);
    EXPECT_EQ(code, 0u);  // it was the first
    CloseHandle(first.handle);
    EXPECT_EQ(RunHelper({"prev"}), 0);  // its lock went with it
    // This program has another name: no instance of it ran before.
    EXPECT_FALSE(bx::PrevInstance());
    // Asked twice, because the first call must not make the process count as its own predecessor.
    EXPECT_FALSE(bx::PrevInstance());
}

}  // namespace
