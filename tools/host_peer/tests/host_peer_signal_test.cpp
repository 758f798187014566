// The host peer program and its signals: a SIGTERM that comes while a command
// of it waits for the plugin to take a new peer ends the run, by the plugin's
// own shutdown, the first time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

// Listens in place of a process's socket, as a receiver that takes no new peer
// (its queue of new peers full); the process's own socket is moved aside
// meanwhile, where nobody finds it, and comes back with Restore.
class TakesNoPeer {
public:
    explicit TakesNoPeer(const std::string& path) : path_(path), aside_(path + "-aside") {
        if (::rename(path_.c_str(), aside_.c_str()) != 0) return;
        moved_ = true;
        const bx::desktop::SocketAddress addr(path_);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 && addr.ok() && ::bind(fd_, addr.get(), addr.size()) == 0 && ::listen(fd_, 0) == 0)
            fillers_ = FillBacklog(path_);
    }
    ~TakesNoPeer() {
        Restore();
        for (int fd : fillers_) ::close(fd);
        if (fd_ >= 0) ::close(fd_);
    }
    TakesNoPeer(const TakesNoPeer&) = delete;
    TakesNoPeer& operator=(const TakesNoPeer&) = delete;
    bool ready() const { return !fillers_.empty(); }
    // The process's socket in its place again: a connect waiting here finds
    // it when it tries again.
    void Restore() {
        if (moved_ && ::rename(aside_.c_str(), path_.c_str()) == 0) moved_ = false;
    }

private:
    std::string path_;
    std::string aside_;
    bool moved_ = false;
    int fd_ = -1;
    std::vector<int> fillers_;
};

// Ends, at the receiver `pid`, every connection it took from process `peer`:
// the peer's next frame on it fails and takes a new connection. The number ended.
int EndConnectionsFrom(pid_t pid, pid_t peer) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return 0;
    int ended = 0;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::error_code ec;
        if (std::filesystem::read_symlink(entry.path(), ec).string().rfind("socket:", 0) != 0) continue;
        const int fd = static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, std::stoi(entry.path().filename()), 0));
        if (fd < 0) continue;
        // A connection it took has the name of its socket; one it made has none.
        sockaddr_un own{};
        socklen_t ownLen = sizeof own;
        int listening = 1;
        socklen_t intLen = sizeof listening;
        ucred cred{};
        socklen_t credLen = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &intLen) == 0 && !listening &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownLen) == 0 && ownLen > sizeof(sa_family_t) &&
            ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &credLen) == 0 && cred.pid == peer &&
            ::shutdown(fd, SHUT_RDWR) == 0)
            ++ended;
        ::close(fd);
    }
    ::close(pidfd);
    return ended;
}

// The socket the main thread of `pid` is connecting, as /proc names it
// ("socket:[inode]"), once it is another than `other`; "" when none within `ms`.
std::string Connecting(pid_t pid, const std::string& other, int ms) {
    const std::string proc = "/proc/" + std::to_string(pid);
    auto call = [&] {
        const std::vector<uint8_t> line = peer_test::ReadFile(proc + "/task/" + std::to_string(pid) + "/syscall");
        return std::string(line.begin(), line.end());
    };
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    do {
        const std::string before = call();
        long nr = -1;
        unsigned long fd = 0;
        if (std::sscanf(before.c_str(), "%ld 0x%lx", &nr, &fd) == 2 && nr == SYS_connect) {
            std::error_code ec;
            const std::string socket = std::filesystem::read_symlink(proc + "/fd/" + std::to_string(fd), ec).string();
            // Still the same call: the descriptor named that socket meanwhile.
            if (!socket.empty() && socket != other && call() == before) return socket;
        }
        ::usleep(2000);
    } while (Clock::now() < until);
    return "";
}

// The run times out waiting for an image while the plugin takes no new peer
// and the host's own connection has ended: the StopCapture of its cleanup
// waits for room. The first SIGTERM gives that command up at once, while there
// is still no room, and ends the run by the plugin's own shutdown once the
// plugin takes peers again, with the signal's exit status.
TEST(HostPeerProgram, EndsOnTheFirstSigtermWhileACommandWaitsForRoom) {
    const std::string out = bx::testing::MakeTempDir("captures");
    constexpr int kTimeoutSeconds = 20;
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

    // No room for a new peer at the plugin's socket, and the host's
    // connection ended: the host's next command needs a new one.
    TakesNoPeer full(path);
    ASSERT_TRUE(full.ready());
    ASSERT_GE(EndConnectionsFrom(pluginPid, run.pid()), 1) << "no connection of the host's found at the plugin";
    const std::string waiting = Connecting(run.pid(), "", (kTimeoutSeconds + 30) * 1000);
    ASSERT_NE(waiting, "") << "the host's command never waited for room";
    ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
    // The signal's effect comes at once, while there is still no room: the
    // command gives way and the cleanup's next one waits for room in its turn.
    EXPECT_NE(Connecting(run.pid(), waiting, 10000), "") << "the waiting command did not give way to the signal";
    full.Restore();
    EXPECT_NE(run.LineStarting("EVENT ShutdownPlugin"), "") << "the plugin was not shut down by its own road";
    EXPECT_EQ(run.Wait(30000), 128 + SIGTERM);
}

}  // namespace
