// The test display itself: private to its test program, answering before a
// test uses it, and gone when the program ends, however it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/forms/screen/tests/support/display.h"
#include "platform/testing/sandbox.h"

extern char** environ;

namespace {

struct ProcStat {
    bool exists = false;
    char state = '?';
    pid_t ppid = 0;
    pid_t pgrp = 0;
    unsigned long long started = 0;  // identifies the process across pid reuse
};

ProcStat Stat(pid_t pid) {
    ProcStat s;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return s;
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return s;
    std::istringstream rest(line.substr(close + 2));
    std::string skip;
    rest >> s.state >> s.ppid >> s.pgrp;
    for (int field = 6; field < 22; ++field) rest >> skip;
    rest >> s.started;
    s.exists = !rest.fail();
    return s;
}

// Alive as the same process (a zombie nobody reaps has ended too).
bool Running(pid_t pid, unsigned long long started) {
    const ProcStat s = Stat(pid);
    return s.exists && s.started == started && s.state != 'Z' && s.state != 'X';
}

// Run as a child by the test below, this test holds its display until its
// input closes, after telling which server serves it.
TEST(ScreenDisplay, IsPrivateToThisProgramAndAnswers) {
    NEED_SCREEN();
    const pid_t server = screentest::ScreenServer();
    ASSERT_GT(server, 0);
    const ProcStat s = Stat(server);
    EXPECT_EQ(s.ppid, ::getpid()) << "the server is this program's own";
    EXPECT_EQ(s.pgrp, server) << "the server leads a process group of its own";
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display);
    xcb_connection_t* c = xcb_connect(display, nullptr);
    EXPECT_EQ(xcb_connection_has_error(c), 0) << display;
    xcb_disconnect(c);
    if (std::getenv("BX_SCREEN_TEST_HOLD")) {
        std::printf("SERVER %d\n", static_cast<int>(server));
        std::fflush(stdout);
        char ch;
        while (::read(0, &ch, 1) > 0) {
        }
    }
}

// The first line from `fd` that starts with `prefix`, read within
// `timeoutMs`; what was read when none came.
std::string ReadLineStarting(int fd, const std::string& prefix, int timeoutMs) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return line;
        char c;
        if (::read(fd, &c, 1) != 1) return line;
        if (c != '\n') {
            line += c;
        } else if (line.rfind(prefix, 0) == 0) {
            return line;
        } else {
            line.clear();
        }
    }
}

TEST(ScreenDisplay, ServerEndsWithTheTestProgramHoweverItEnds) {
    NEED_SCREEN();
    struct Case {
        const char* how;
        int signal;  // 0: its input closes and the test returns
    };
    const Case cases[] = {{"killed", SIGKILL}, {"aborted", SIGABRT}, {"crashed", SIGSEGV}, {"ended", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // The child's sandbox lies in this one's, so nothing of it outlives the test.
        const std::string tmp = "TMPDIR=" + bx::testing::MakeTempDir("child");
        std::vector<std::string> env = {tmp, "BX_SCREEN_TEST_HOLD=1"};
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("TMPDIR=", 0) != 0) env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string self = "/proc/self/exe";
        std::string filter = "--gtest_filter=ScreenDisplay.IsPrivateToThisProgramAndAnswers";
        char* argv[] = {self.data(), filter.data(), nullptr};

        int in[2], out[2];
        ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        pid_t child = -1;
        const int spawned = ::posix_spawn(&child, self.c_str(), &fa, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        ASSERT_EQ(spawned, 0);

        const std::string line = ReadLineStarting(out[0], "SERVER ", 60000);
        pid_t server = 0;
        std::sscanf(line.c_str(), "SERVER %d", &server);
        const ProcStat s = server > 0 ? Stat(server) : ProcStat{};
        EXPECT_TRUE(s.exists) << "the child reported no server: '" << line << "'";
        EXPECT_EQ(s.ppid, child);

        if (c.signal) ::kill(child, c.signal);
        ::close(in[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(out[0]);
        // A sanitizer reports a crash and exits instead; either way no
        // teardown of the program's own runs.
        const bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        EXPECT_EQ(passed, c.signal == 0) << "status " << status;
        if (!s.exists) continue;
        // A process the kernel signals ends at once; the limit only keeps a
        // fault from hanging the test.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Running(server, s.started) && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(Running(server, s.started)) << "Xvfb " << server << " outlived its test program";
        if (Running(server, s.started)) ::kill(server, SIGKILL);
    }
}

}  // namespace
