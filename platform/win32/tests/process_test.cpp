/*
 * Checks starting, watching and ending of child processes, and the Visual Basic Shell call,
 * against real processes. A small helper program is the child; its first argument chooses what it
 * does, such as exiting with a given code, sleeping, or writing its arguments, folder or open
 * descriptors to a file that the test reads back. Handles obtained from a start are waited on,
 * asked for their exit code and closed, usually through Finish. Shell returns an id rather than a
 * handle, so those tests wait for the output file instead.
 */
#include "platform/win32/process.h"

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/com/error.h"
#include "platform/testing/files.h"
#include "platform/testing/sandbox.h"
#include "platform/win32/mailslot.h"
#include "platform/win32/paths.h"

namespace fs = std::filesystem;

namespace {

// Host path of the helper program that plays the child.
std::string Helper() { return bx::testing::ProgramDir() + "/bx_files_helper"; }

// Each NUL ends an item, so empty items are kept and the last NUL adds none: "a\0\0b\0" gives "a",
// "" and "b". A rest without a closing NUL still counts as an item.
std::vector<std::string> SplitNul(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        size_t end = s.find('\0', i);
        if (end == std::string::npos) end = s.size();
        out.push_back(s.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

// Polls up to 1000 times, 10 ms apart, so a program that does not write fails the test after about
// ten seconds instead of hanging it.
bool WaitForFile(const std::string& host) {
    for (int i = 0; i < 1000 && !fs::exists(host); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the writer finish
    return fs::exists(host);
}

// Waits for the process to end, returns its exit code and closes the handle, which the caller must
// not use afterwards. The wait comes first because a running process reports STILL_ACTIVE as its
// code.
DWORD Finish(HANDLE h) {
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    // A value no child here exits with, so a call that fails to fill it in shows up in the
    // caller's comparison.
    DWORD code = 12345;
    EXPECT_TRUE(GetExitCodeProcess(h, &code));
    EXPECT_TRUE(CloseHandle(h));
    return code;
}

TEST(CommandLine, SplitsByTheWindowsRules) {
    using V = std::vector<std::string>;
    const std::pair<std::string, V> cases[] = {
        {"C:\\EZSensor\\EZSensor.exe", {"C:\\EZSensor\\EZSensor.exe"}},
        {"  prog  -p 3  ", {"prog", "-p", "3"}},
        {"\"C:\\Program Files\\Host\\host.exe\" /NOFP /NOLOGIN",
         {"C:\\Program Files\\Host\\host.exe", "/NOFP", "/NOLOGIN"}},
        {"p \"two words\" x", {"p", "two words", "x"}},
        {"p a\"b c\"d", {"p", "ab cd"}},
        {"p \"\"", {"p", ""}},
        {"p \\\"quoted\\\"", {"p", "\"quoted\""}},
        {"p a\\\\\"b c\"", {"p", "a\\b c"}},
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},
        {"p C:\\dir\\ x", {"p", "C:\\dir\\", "x"}},
        {"p \"in \"\"quotes\"\" here\"", {"p", "in \"quotes\" here"}},
        {"p\ttab", {"p", "tab"}},
        {"\"C:\\a\\b\"c d", {"C:\\a\\b", "c", "d"}},
        {"", {}},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(bx::SplitCommandLine(line), expected) << line;
}

TEST(Process, ArgumentsArriveUnchanged) {
    std::string out = bx::testing::MakeTempDir("args") + "/args.bin";
    // Each item would be changed by a careless join, split or shell: blanks, a quote, an empty
    // item, a closing backslash, a command substitution and a wildcard.
    const std::vector<std::string> args = {"with blanks", "quote\"inside", "", "back\\slash\\",
                                           "C:\\Program Files\\x.exe", "$(echo no shell)", "*"};
    // The first two arguments are for the helper itself; the file is expected to hold only those
    // that follow.
    std::vector<std::string> all = {"args", out};
    all.insert(all.end(), args.begin(), args.end());
    bx::Process p = bx::StartProcess(Helper(), all);
    ASSERT_NE(p.handle, 0u);
    EXPECT_EQ(GetProcessId(p.handle), p.id);
    // The helper must have ended before its file is read, otherwise the file could be incomplete.
    EXPECT_EQ(Finish(p.handle), 0u);
    EXPECT_EQ(SplitNul(bx::testing::FileBytes(out)), args);
}

TEST(Process, WaitExitCodeAndTerminate) {
    bx::Process p = bx::StartProcess(Helper(), {"exit", "7"});
    ASSERT_NE(p.handle, 0u);
    EXPECT_EQ(Finish(p.handle), 7u);

    bx::Process s = bx::StartProcess(Helper(), {"sleep"});
    ASSERT_NE(s.handle, 0u);
    // A timeout of 0 only asks for the state: the child is still asleep.
    EXPECT_EQ(WaitForSingleObject(s.handle, 0), WAIT_TIMEOUT);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(s.handle, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // The second argument becomes the exit code that Finish sees.
    EXPECT_TRUE(TerminateProcess(s.handle, 3));
    EXPECT_EQ(Finish(s.handle), 3u);
}

// True once `pid` is no longer in the process table, zombie or alive
// (bounded so that a fault fails instead of hanging).
bool GoneFromTheProcessTable(pid_t pid) {
    // A child that has ended keeps its /proc entry until its parent collects it, so a missing
    // entry proves that it has both ended and been collected.
    const std::string entry = "/proc/" + std::to_string(pid);
    for (int i = 0; i < 2000; ++i) {
        if (!fs::exists(entry)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(Process, AnEndedChildLeavesNoZombie) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool closeFirst;  // the handle is closed while the child still runs
    };
    // The cases differ in how the child ends and in whether a handle is still there to receive its
    // exit code.
    const Case cases[] = {
        {"ended while its handle is open", {"exit", "0"}, false},
        {"killed from outside while its handle is open", {"sleep"}, false},
        {"handle closed, then killed from outside", {"sleep"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bx::Process p = bx::StartProcess(Helper(), c.args);
        ASSERT_NE(p.handle, 0u);
        // The id is the host's process id, so it can be used with kill and /proc.
        const pid_t pid = static_cast<pid_t>(p.id);
        if (c.closeFirst) {
            // Closing the handle does not end the child; it is still there for the kill below.
            EXPECT_TRUE(CloseHandle(p.handle));
        }
        if (c.args[0] == "sleep") {
            ASSERT_EQ(kill(pid, SIGKILL), 0);
        }
        // Nobody waits on the handle: the platform collects the child itself.
        EXPECT_TRUE(GoneFromTheProcessTable(pid));
        // The exit code must outlive the process entry as long as the handle is open. With the
        // handle closed there is nothing left to ask.
        if (!c.closeFirst) {
            DWORD code = 12345;
            EXPECT_TRUE(GetExitCodeProcess(p.handle, &code));
            // A child ended by a signal reports 128 plus the signal's number; SIGKILL is 9, so
            // 137.
            EXPECT_EQ(code, c.args[0] == "sleep" ? 128u + SIGKILL : 0u);
            EXPECT_EQ(WaitForSingleObject(p.handle, 0), WAIT_OBJECT_0);
            EXPECT_TRUE(CloseHandle(p.handle));
        }
    }
}

TEST(Process, StartsInTheGivenFolder) {
    fs::create_directories(bx::HostPath("C:\\Work Dir"));
    std::string out = bx::testing::MakeTempDir("cwd") + "/cwd.txt";
    // The folder is given in another case than it was made in, so it has to be resolved like any
    // other Windows path.
    bx::Process p = bx::StartProcess(Helper(), {"cwd", out}, "c:\\work dir");
    ASSERT_NE(p.handle, 0u);
    EXPECT_EQ(Finish(p.handle), 0u);
    EXPECT_EQ(bx::testing::FileBytes(out), bx::HostPath("C:\\Work Dir"));
    // A missing folder makes the start fail; the program must not run somewhere else instead.
    EXPECT_EQ(bx::StartProcess(Helper(), {"exit", "0"}, "C:\\No Such Dir").handle, 0u);
}

TEST(Process, ChildrenInheritOnlyTheStandardStreams) {
    int stray = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    // 0, 1 and 2 are the standard streams, so only a descriptor from 3 upwards tests what is not
    // to be inherited.
    ASSERT_GE(stray, 3);
    std::string out = bx::testing::MakeTempDir("fds") + "/fds.txt";
    bx::Process p = bx::StartProcess(Helper(), {"fds", out});
    // Closed only after the start, so that it was open at the moment when the child could have
    // inherited it.
    close(stray);
    ASSERT_NE(p.handle, 0u);
    EXPECT_EQ(Finish(p.handle), 0u);
    EXPECT_EQ(bx::testing::FileBytes(out), "0\n1\n2\n");
}

// A detached program has a session and group of its own and the null device
// for its standard streams, whatever the starter's are; a plain start shares
// the starter's.
TEST(Process, ADetachedProgramStandsAlone) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // Keeps the real standard output, so that it can be put back once both children have started.
    const int savedOut = dup(1);
    ASSERT_GE(savedOut, 0);
    dup2(pipeEnds[1], 1);  // our standard output is a pipe, as under $(...)
    bx::Process detached = bx::StartDetachedProcess(Helper(), {"sleep"});
    bx::Process plain = bx::StartProcess(Helper(), {"sleep"});
    // Put back before the checks below, so that their messages go to the real output and not into
    // the pipe.
    dup2(savedOut, 1);
    close(savedOut);
    // Our own write end must go too, or the read further down would wait for ever.
    close(pipeEnds[1]);
    ASSERT_NE(detached.handle, 0u);
    ASSERT_NE(plain.handle, 0u);
    const auto pid = static_cast<pid_t>(detached.id), other = static_cast<pid_t>(plain.id);
    // The leader of a session or group has its own process id as the session's or group's id.
    EXPECT_EQ(getsid(pid), pid);
    EXPECT_EQ(getpgid(pid), pid);
    EXPECT_EQ(getsid(other), getsid(0));
    EXPECT_EQ(getpgid(other), getpgrp());
    for (const char* fd : {"0", "1", "2"}) {
        std::error_code ec;
        EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + fd, ec), "/dev/null") << fd;
    }
    // Only the plain child still holds the pipe: once it ends, the reader sees the end.
    EXPECT_TRUE(TerminateProcess(plain.handle, 1));
    Finish(plain.handle);
    char c;
    // read returns 0 only when no write end is open. Had the detached child kept the pipe, this
    // call would block, since that child is still running.
    EXPECT_EQ(read(pipeEnds[0], &c, 1), 0);
    close(pipeEnds[0]);
    // The detached child was not ended along with the plain one.
    EXPECT_EQ(WaitForSingleObject(detached.handle, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(TerminateProcess(detached.handle, 1));
    Finish(detached.handle);
    EXPECT_EQ(bx::StartDetachedProcess("C:\\EZSensor\\EZSensor.exe", {}).handle, 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Process, MissingProgramsAndBadHandles) {
    EXPECT_EQ(bx::StartProcess("C:\\EZSensor\\EZSensor.exe", {}).handle, 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // No drive Q: exists, so the path is at fault; above, the drive was fine and only the file was
    // missing.
    EXPECT_EQ(bx::StartProcess("Q:\\x.exe", {}).handle, 0u);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(CloseHandle(0x7777));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(0x7777, 0), WAIT_FAILED);
    bx::Process p = bx::StartProcess(Helper(), {"exit", "0"});
    ASSERT_NE(p.handle, 0u);
    EXPECT_EQ(Finish(p.handle), 0u);
    // Finish has closed this handle, and a second close must be refused.
    EXPECT_FALSE(CloseHandle(p.handle));  // closed already
    HANDLE slot = CreateMailslotA("\\\\.\\mailslot\\process.test", 0, 0, nullptr);
    ASSERT_NE(slot, INVALID_HANDLE_VALUE);
    // A mailslot's handle can be closed with CloseHandle but not waited on, so being a valid
    // handle is not enough.
    EXPECT_EQ(WaitForSingleObject(slot, 0), WAIT_FAILED);
    EXPECT_TRUE(CloseHandle(slot));
}

// The capture application installed under a folder with blanks in its name.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(bx::HostPath("C:\\Program Files\\Cap App"));
        // The path goes through HostPath once the folder exists, so the link is made in the folder
        // that the Windows name leads to.
        exe_ = bx::HostPath("C:\\Program Files\\Cap App") + "/EZSensor.exe";
        // A link, so that the program still finds its libraries beside its real file.
        fs::remove(exe_);
        // The old link had to be removed first, since create_symlink throws when the name is
        // taken.
        fs::create_symlink(Helper(), exe_);
        out_ = bx::testing::MakeTempDir("shell") + "/args.bin";
    }
    std::string exe_, out_;
};

TEST_F(ShellTest, FindsAnUnquotedProgramWithBlanks) {
    // Split at blanks, this line would name "C:\Program" as the program; the real one reaches past
    // two more blanks.
    int32_t pid = vb::Shell("C:\\Program Files\\Cap App\\EZSensor.exe args " + out_ + " -p 3 \"two words\"",
                            vb::vbNormalFocus);
    EXPECT_GT(pid, 0);
    // Shell does not wait for the program to end, so the test waits for what the program writes.
    ASSERT_TRUE(WaitForFile(out_));
    EXPECT_EQ(SplitNul(bx::testing::FileBytes(out_)), (std::vector<std::string>{"-p", "3", "two words"}));
}

TEST_F(ShellTest, QuotedProgramAndDefaultExtension) {
    // The name is in lower case and has no ".exe"; both must still lead to EZSensor.exe.
    int32_t pid = vb::Shell("\"c:\\program files\\cap app\\ezsensor\" args " + out_ + " /NOFP /NOLOGIN",
                            vb::vbMinimizedNoFocus);
    EXPECT_GT(pid, 0);
    ASSERT_TRUE(WaitForFile(out_));
    EXPECT_EQ(SplitNul(bx::testing::FileBytes(out_)), (std::vector<std::string>{"/NOFP", "/NOLOGIN"}));
}

TEST_F(ShellTest, Errors) {
    // Returns the number of the error raised, or 0 when Shell succeeds.
    auto number = [](const std::string& line, int16_t style) {
        try {
            vb::Shell(line, style);
        } catch (const com::Error& e) {
            return e.Number;
        }
        return 0;
    };
    EXPECT_EQ(number("C:\\EZSensor\\EZSensor.exe", vb::vbNormalFocus), 53);
    EXPECT_EQ(number("C:\\Program Files\\Cap App\\Missing.exe -p 3", vb::vbNormalFocus), 53);
    EXPECT_EQ(number("", vb::vbNormalFocus), 53);
    // The program exists, so error 5, "Invalid procedure call or argument", comes from the window
    // style alone. The errors 53 above mean "File not found".
    EXPECT_EQ(number("C:\\Program Files\\Cap App\\EZSensor.exe exit 0", 5), 5);
}

}  // namespace
