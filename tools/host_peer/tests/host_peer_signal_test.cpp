// The host peer program and its signals: a SIGTERM that comes while a command
// of it waits for the plugin to take a new peer ends the run, by the plugin's
// own shutdown, the first time; a stop is reported as a stop, and no command
// but the cleanup's own goes to the plugin after it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// bx_host_peer started with `args`, its output read line by line. With
// `room`, its output is a pipe of one page that has only that many bytes free
// when it starts: a line that does not fit holds the program in its write
// until the pipe is read. With `errFile`, its standard error goes there.
class PeerRun {
public:
    explicit PeerRun(const std::vector<std::string>& args, size_t room = 0, const std::string& errFile = "") {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        if (room > 0 && !FillAllBut(out[1], room)) {
            ::close(out[0]);
            ::close(out[1]);
            return;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        if (!errFile.empty())
            posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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

    // A pipe of one page, filled with lines but for `room` bytes: a write
    // that fits there goes into its page, a longer one waits for the page to
    // be read whole.
    static bool FillAllBut(int fd, size_t room) {
        constexpr size_t kPage = 4096;
        if (::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(kPage)) != static_cast<int>(kPage) || room >= kPage)
            return false;
        std::string filler;
        while (filler.size() < kPage - room) {
            const size_t line = std::min<size_t>(64, kPage - room - filler.size());
            filler += std::string(line - 1, '#') + "\n";
        }
        return ::write(fd, filler.data(), filler.size()) == static_cast<ssize_t>(filler.size());
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buf_;
};

constexpr unsigned long kAnyArgument = ~0UL;
// Whether the main thread of `pid` waits in system call `nr` with `fd` as its
// first argument (kAnyArgument: any), the same call seen twice, within `ms`.
bool InCall(pid_t pid, long nr, unsigned long fd, int ms) {
    const std::string file = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/syscall";
    auto call = [&] {
        const std::vector<uint8_t> line = peer_test::ReadFile(file);
        return std::string(line.begin(), line.end());
    };
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    do {
        const std::string before = call();
        long n = -1;
        unsigned long arg = 0;
        if (std::sscanf(before.c_str(), "%ld 0x%lx", &n, &arg) == 2 && n == nr && (fd == kAnyArgument || arg == fd)) {
            ::usleep(2000);
            if (call() == before) return true;
        }
        ::usleep(2000);
    } while (Clock::now() < until);
    return false;
}

// The longest line "discovered plugin window H (process P)" may be: a window
// number of 32 bits, a process number below the system's bound.
size_t LongestDiscoveredLine() {
    const std::vector<uint8_t> max = peer_test::ReadFile("/proc/sys/kernel/pid_max");
    const long pidMax = std::strtol(std::string(max.begin(), max.end()).c_str(), nullptr, 10);
    return std::string("discovered plugin window  (process )\n").size() + std::to_string(UINT32_MAX).size() +
           std::to_string(pidMax > 1 ? pidMax - 1 : 4194303).size();
}

// The plugin endpoint helper as the plugin program, its output (its events)
// written to `events`, apart from the host peer's.
std::string HelperWritingTo(const std::string& dir, const std::string& events) {
    const std::string wrapper = dir + "/plugin";
    std::ofstream(wrapper) << "#!/bin/sh\nexec '" << peer_test::BuiltProgram("bx_plugin_endpoint_helper") << "' >'"
                           << events << "'\n";
    ::chmod(wrapper.c_str(), 0755);
    return wrapper;
}

// The window the helper reports in its line "READY <window>" in `text`; 0 none.
HWND ReadyWindow(const std::string& text) {
    const size_t at = text.find("READY ");
    return at == std::string::npos ? 0 : static_cast<HWND>(std::strtoul(text.c_str() + at + 6, nullptr, 10));
}

std::string FileText(const std::string& path) {
    const std::vector<uint8_t> bytes = peer_test::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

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

// Runs `act` on a copy of each connection the receiver `pid` took from
// process `peer`; the number it returned true for.
template <class Act>
int ForConnectionsFrom(pid_t pid, pid_t peer, Act act) {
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
            ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &credLen) == 0 && cred.pid == peer && act(fd))
            ++ended;
        ::close(fd);
    }
    ::close(pidfd);
    return ended;
}

// Ends, at the receiver `pid`, every connection it took from process `peer`:
// the peer's next frame on it fails and takes a new connection. The number ended.
int EndConnectionsFrom(pid_t pid, pid_t peer) {
    return ForConnectionsFrom(pid, peer, [](int fd) { return ::shutdown(fd, SHUT_RDWR) == 0; });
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

// A stop while ActivateCapture waits for room at a plugin that takes no new
// peer: the plugin never takes ActivateCapture (no capture starts), the run
// says the stop came before the plugin took it, and it ends by the plugin's
// own shutdown. The host is held in writing its line "initialized: ..." (the
// one before ActivateCapture) while the plugin is made to take no new peer.
TEST(HostPeerProgram, AStopWhileActivateCaptureWaitsForRoomStartsNoCapture) {
    const std::string dir = bx::testing::MakeTempDir("activate-stop");
    const std::string events = dir + "/events.txt";
    const std::string err = dir + "/err.txt";
    PeerRun run({"--plugin", HelperWritingTo(dir, events), "--images", "1", "--timeout", "120", "--output",
                 dir + "/captures"},
                LongestDiscoveredLine(), err);
    ASSERT_GT(run.pid(), 0);
    ASSERT_TRUE(InCall(run.pid(), SYS_write, 1, 60000)) << "the host peer was not held writing its line: "
                                                         << FileText(err);
    bx::desktop::WindowRecord plugin;
    ASSERT_TRUE(bx::desktop::ReadWindow(ReadyWindow(FileText(events)), &plugin)) << FileText(events);
    TakesNoPeer full(bx::desktop::SocketPath(plugin.pid, plugin.nonce));
    ASSERT_TRUE(full.ready());
    ASSERT_GE(EndConnectionsFrom(static_cast<pid_t>(plugin.pid), run.pid()), 1)
        << "no connection of the host's found at the plugin";
    ASSERT_NE(run.LineStarting("initialized: "), "");
    const std::string waiting = Connecting(run.pid(), "", 60000);
    ASSERT_NE(waiting, "") << "ActivateCapture never waited for room: " << FileText(err);
    ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
    // The cleanup's StopCapture waits for room in its turn.
    EXPECT_NE(Connecting(run.pid(), waiting, 10000), "") << "the cleanup sent nothing: " << FileText(err);
    full.Restore();
    EXPECT_EQ(run.Wait(60000), 128 + SIGTERM);
    const std::string said = FileText(err);
    EXPECT_NE(said.find("bx_host_peer: stopped by signal 15 before the plugin took ActivateCapture; shutting the "
                        "plugin down\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("bx_host_peer: stopped by signal 15 with no image written\n"), std::string::npos) << said;
    EXPECT_EQ(said.find("refused"), std::string::npos) << said;
    const std::string plugin_events = FileText(events);
    EXPECT_EQ(plugin_events.find("EVENT ActivateCapture"), std::string::npos)
        << "the plugin took ActivateCapture after the stop: " << plugin_events;
    EXPECT_NE(plugin_events.find("EVENT ShutdownPlugin"), std::string::npos) << plugin_events;
}

// A SIGTERM while ImageStored waits for the plugin's answer: the image's file
// stays and its line says it was not confirmed, the run reports the stop (not
// a refusal) and the image it wrote, and ends by the plugin's own shutdown.
// The plugin takes commands in turn: it is held in writing its event after
// sending the image (its output full), so ImageStored waits unanswered. The
// host is held in writing its line "initialized: ..." while the plugin's
// output is filled but for the event before. ImageStored goes out only once
// the plugin is held: one sent while the plugin still waited for its image to
// be taken would be answered there. So the host is held in writing its line
// "image 0 received ... -> FILE" (after it took the image, before ImageStored),
// which an output folder of 4000 characters makes longer than the room its
// page has left after the lines before it.
TEST(HostPeerProgram, ASigtermWhileImageStoredWaitsForItsAnswerIsReportedAsTheStop) {
    const std::string dir = bx::testing::MakeTempDir("stored-stop");
    const std::string events = dir + "/events";
    const std::string err = dir + "/err.txt";
    std::string out = dir + "/captures";
    while (out.size() < 3990) out += "/" + std::string(std::min<size_t>(200, 4000 - out.size() - 1), 'd');
    ASSERT_EQ(::mkfifo(events.c_str(), 0600), 0);
    const int fifo = ::open(events.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(::fcntl(fifo, F_SETPIPE_SZ, 4096), 4096);
    auto drain = [&] {
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = ::read(fifo, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
        return text;
    };
    // Sensor 1000 has the helper hand over image 0 as ActivateCapture runs.
    PeerRun run({"--plugin", HelperWritingTo(dir, events), "--sensor", "1000", "--images", "1", "--timeout", "120",
                 "--output", out},
                LongestDiscoveredLine(), err);
    ASSERT_GT(run.pid(), 0);
    ASSERT_TRUE(InCall(run.pid(), SYS_write, 1, 60000)) << "the host peer was not held writing its line: "
                                                         << FileText(err);
    const std::string before = drain();
    bx::desktop::WindowRecord plugin;
    ASSERT_TRUE(bx::desktop::ReadWindow(ReadyWindow(before), &plugin)) << before;
    const pid_t pluginPid = static_cast<pid_t>(plugin.pid);
    // Room for the plugin's event of ActivateCapture, none for the next.
    const std::string activated = "EVENT ActivateCapture 1000 64\n";
    const std::string filler(4096 - activated.size(), '#');
    ASSERT_EQ(::write(fifo, filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
    // Reading the page whole lets the host go on to its line of image 0.
    ASSERT_NE(run.LineStarting("discovered plugin window "), "") << FileText(err);
    ASSERT_TRUE(InCall(pluginPid, SYS_write, 1, 60000)) << "the plugin was not held in writing its event";
    ASSERT_TRUE(InCall(run.pid(), SYS_write, 1, 60000)) << "the host was not held writing its line of image 0: "
                                                         << FileText(err);
    ASSERT_NE(run.LineStarting("image 0 received "), "") << FileText(err);
    // The host's next wait after that line is the one for ImageStored's answer.
    ASSERT_TRUE(InCall(run.pid(), SYS_poll, kAnyArgument, 60000) || InCall(run.pid(), SYS_ppoll, kAnyArgument, 1000))
        << "the host did not wait for ImageStored's answer: " << FileText(err);
    ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
    EXPECT_EQ(run.LineStarting("image 0 "),
              "image 0 not confirmed: stopped by signal 15 before the plugin answered ImageStored");
    std::string seen = drain();
    EXPECT_EQ(run.Wait(60000), 128 + SIGTERM);
    const std::string said = FileText(err);
    EXPECT_NE(said.find("bx_host_peer: stopped by signal 15 before the plugin answered ImageStored for image 0; "
                        "shutting the plugin down\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("bx_host_peer: stopped by signal 15 with 1 image written to " + out + ": image_0.tif\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("refused"), std::string::npos) << said;
    EXPECT_TRUE(std::filesystem::is_regular_file(out + "/image_0.tif"));
    seen += drain();
    EXPECT_NE(seen.find("EVENT ShutdownPlugin"), std::string::npos) << seen;
    ::close(fifo);
}

}  // namespace
