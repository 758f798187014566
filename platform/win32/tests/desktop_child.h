// Starts the desktop helper program as a real child process on the test's
// desktop (it inherits BX_DESKTOP) and reads what it reports on stdout.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/sandbox.h"
#include "platform/win32/types.h"

extern char** environ;

namespace bx::testing {

// Owns the child process and the read end of its output pipe, hence no copies. The child is killed
// and reaped at the latest in the destructor, so none outlives its test.
class DesktopChild {
public:
    // Starts `bx_desktop_helper args...`, with extra "NAME=value" entries in
    // its environment.
    explicit DesktopChild(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        int fds[2];
        // Both ends close on exec; only the copy made on descriptor 1 lives on in the child. When
        // the pipe fails, no child is started and ReadLine gives "".
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        std::string program = ProgramDir() + "/bx_desktop_helper";
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of `all`, which must not grow or change from here
        // until the spawn.
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        // An extra entry takes the place of the inherited one of its name.
        std::vector<std::string> envs;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            // The name keeps its '=', so an extra "PATH=x" replaces "PATH=" but leaves "PATHEXT="
            // alone.
            const std::string name = entry.substr(0, entry.find('=') + 1);
            if (std::none_of(env.begin(), env.end(), [&](const std::string& x) { return x.rfind(name, 0) == 0; }))
                envs.push_back(entry);
        }
        envs.insert(envs.end(), env.begin(), env.end());
        std::vector<char*> envp;
        for (auto& e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        // With the parent's write end closed, the child's end shows as end of output instead of a
        // wait until the time-out.
        out_ = fds[0];
    }
    ~DesktopChild() {
        Kill();
        if (out_ >= 0) ::close(out_);
    }
    DesktopChild(const DesktopChild&) = delete;
    DesktopChild& operator=(const DesktopChild&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // One line of output ("" at the end or after `timeoutMs`).
    std::string ReadLine(int timeoutMs = 20000) {
        // One deadline covers all the reads that a line may take.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            size_t nl = buf_.find('\n');
            // A read can bring several lines: of "one\ntwo\n" this call returns "one" and the next
            // finds "two" without reading.
            if (nl != std::string::npos) {
                std::string line = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0 || out_ < 0) return "";
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) return "";
            char tmp[4096];
            ssize_t n = ::read(out_, tmp, sizeof tmp);
            // Text without a closing newline stays in buf_ and is not returned.
            if (n <= 0) return "";
            buf_.append(tmp, static_cast<size_t>(n));
        }
    }

    // The windows of a "window" helper, from its READY line.
    std::vector<HWND> ReadyWindows() {
        std::istringstream in(ReadLine());
        std::string word;
        std::vector<HWND> hs;
        // "READY 12 13" gives two handles; another first word, or no line in time, gives none,
        // which the tests catch by the count.
        if (!(in >> word) || word != "READY") return hs;
        unsigned long h;
        while (in >> h) hs.push_back(static_cast<HWND>(h));
        return hs;
    }

    void Kill() {
        // After Wait the pid is -1, so a number the system may have given to another process is
        // never signalled.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        Wait();
    }

    // Waits without a time limit. The result is the exit code, or -1 when a signal ended the child
    // or there is none to wait for.
    int Wait() {
        if (pid_ <= 0) return -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buf_;
};

}  // namespace bx::testing
