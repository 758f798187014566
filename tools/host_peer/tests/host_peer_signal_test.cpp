// The host peer program and its signals: a SIGTERM that comes while a command
// of it waits for the plugin to take a new peer ends the run, by the plugin's
// own shutdown, the first time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/sandbox.h"
#include "platform/win32/desktop.h"
#include "platform/win32/tests/backlog.h"
#include "tools/host_peer/tests/support/peer_support.h"

extern char** environ;

namespace {

using bx::testing::FillBacklog;
using bx::testing::InSystemCall;
using Clock = std::chrono::steady_clock;

// bx_host_peer started with `args`, its output read line by line.
class PeerRun {
public:
    explicit PeerRun(const std::vector<std::string>& args) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        const std::string program = peer_test::BuiltProgram("bx_host_peer");
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        out_ = out[0];
    }
    ~PeerRun() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    PeerRun(const PeerRun&) = delete;
    PeerRun& operator=(const PeerRun&) = delete;
    pid_t pid() const { return pid_; }

    // The next line that begins with `start` ("" when none came in time).
    std::string LineStarting(const std::string& start, int timeoutMs = 60000) {
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            for (size_t nl; (nl = buf_.find('\n')) != std::string::npos;) {
                const std::string line = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                if (line.rfind(start, 0) == 0) return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            pollfd p{out_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return "";
            char tmp[4096];
            const ssize_t n = ::read(out_, tmp, sizeof tmp);
            if (n <= 0) return "";
            buf_.append(tmp, static_cast<size_t>(n));
        }
    }

    // Its exit: 128 + the signal for a run a signal ended; -1 when it did not end in time.
    int Wait(int timeoutMs) {
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() >= until) return -1;
            ::usleep(20000);
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buf_;
};

// A message of one byte carrying the descriptor `*fd`, or room for one.
struct OneDescriptor {
    explicit OneDescriptor(const int* fd) {
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        mh.msg_control = control;
        mh.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&mh);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), fd, sizeof *fd);
    }
    OneDescriptor(const OneDescriptor&) = delete;
    OneDescriptor& operator=(const OneDescriptor&) = delete;
    char byte = 0;
    iovec iov{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr mh{};
};

// Connections to the socket at `path`, each made by a process of its own that
// ends at once: a crowd of new peers of as many processes, each quieter than
// none before it, so a connection quiet since before them makes way. They
// say nothing, so however long the crowd takes to gather none of them stalls.
std::vector<int> CrowdOfEndedProcesses(const std::string& path, int count) {
    const bx::desktop::SocketAddress addr(path);
    std::vector<int> fds;
    for (int i = 0; i < count && addr.ok(); ++i) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) break;
        const pid_t child = ::fork();
        if (child == 0) {
            // Only system calls between fork and exit: connect, hand the connection over.
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || ::connect(fd, addr.get(), addr.size()) != 0) ::_exit(1);
            OneDescriptor m(&fd);
            ::_exit(::sendmsg(pair[1], &m.mh, MSG_NOSIGNAL) == 1 ? 0 : 2);
        }
        ::close(pair[1]);
        if (child > 0) {
            int fd = -1;
            OneDescriptor m(&fd);
            if (::recvmsg(pair[0], &m.mh, MSG_CMSG_CLOEXEC) == 1 && CMSG_FIRSTHDR(&m.mh)) {
                std::memcpy(&fd, CMSG_DATA(CMSG_FIRSTHDR(&m.mh)), sizeof fd);
                fds.push_back(fd);
            }
            ::waitpid(child, nullptr, 0);
        }
        ::close(pair[0]);
    }
    return fds;
}

// Whether the other side closes one of `fds` within `ms`.
bool AnyClosedByPeer(const std::vector<int>& fds, int ms) {
    std::vector<pollfd> p;
    for (int fd : fds) p.push_back({fd, POLLIN | POLLRDHUP, 0});
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0 || ::poll(p.data(), p.size(), static_cast<int>(left)) <= 0) return false;
        for (const pollfd& q : p) {
            char byte;
            if (!q.revents) continue;
            const ssize_t r = ::recv(q.fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
            if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
        }
    }
}

// The run times out waiting for an image while the plugin is held with its
// queue of new peers full and the host's own connection has made way for a
// crowd: the StopCapture of its cleanup waits for room. The first SIGTERM then
// ends the run by the plugin's own shutdown once the plugin runs again, with
// the signal's exit status.
TEST(HostPeerProgram, EndsOnTheFirstSigtermWhileACommandWaitsForRoom) {
    const std::string out = bx::testing::MakeTempDir("captures");
    constexpr int kTimeoutSeconds = 30;
    PeerRun run({"--plugin", peer_test::BuiltProgram("bx_plugin_endpoint_helper"), "--images", "1", "--timeout",
                 std::to_string(kTimeoutSeconds), "--output", out});
    ASSERT_GT(run.pid(), 0);
    const std::string discovered = run.LineStarting("discovered plugin window ");
    unsigned long hwnd = 0;
    int pluginPid = 0;
    ASSERT_EQ(std::sscanf(discovered.c_str(), "discovered plugin window %lu (process %d)", &hwnd, &pluginPid), 2)
        << discovered;
    ASSERT_NE(run.LineStarting("capturing on sensor 1"), "");
    bx::desktop::WindowRecord plugin;
    ASSERT_TRUE(bx::desktop::ReadWindow(static_cast<HWND>(hwnd), &plugin));
    const std::string path = bx::desktop::SocketPath(plugin.pid, plugin.nonce);

    // New peers of more processes than the plugin keeps connections for: the
    // host's, quiet since its last command, makes way.
    std::vector<int> crowd = CrowdOfEndedProcesses(path, 300);
    ASSERT_EQ(crowd.size(), 300u);
    // Once the plugin has taken them in, one of them is closed: the host's
    // connection, quieter than any of them, was closed before it.
    EXPECT_TRUE(AnyClosedByPeer(crowd, 60000)) << "the plugin never made room among its peers";
    // Held, a machine too busy to run it, with no room for a new peer.
    ASSERT_EQ(::kill(pluginPid, SIGSTOP), 0);
    std::vector<int> fillers = FillBacklog(path);
    ASSERT_FALSE(fillers.empty());
    const bool waited = InSystemCall(run.pid(), run.pid(), SYS_connect, (kTimeoutSeconds + 30) * 1000);
    EXPECT_TRUE(waited) << "the host's command never waited for room";
    ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
    // The signal's effect comes at once, while the plugin is still held: the
    // command gives way and the cleanup's next one waits for room in its turn.
    EXPECT_TRUE(!waited || InSystemCall(run.pid(), run.pid(), SYS_connect, 20000)) << "the host no longer waits for room";
    for (int fd : fillers) ::close(fd);
    for (int fd : crowd) ::close(fd);
    ::kill(pluginPid, SIGCONT);
    EXPECT_NE(run.LineStarting("EVENT ShutdownPlugin"), "") << "the plugin was not shut down by its own road";
    EXPECT_EQ(run.Wait(30000), 128 + SIGTERM);
}

}  // namespace
