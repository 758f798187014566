// Window messages between two processes of one desktop: a WM_COPYDATA round
// trip with a status-sized, an image-header-sized and an image-sized payload,
// beside a plain Unix-socket exchange of the image-sized bytes (the floor the
// wire is held against), a broadcast to ten windows of another process, and
// the processor time a send with a time-out spends waiting on a receiver that
// takes no peer.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/desktop.h"
#include "platform/win32/message.h"
#include "platform/win32/window.h"

extern char** environ;

namespace {

// A helper process with `count` windows; its window handles.
struct Helper {
    pid_t pid = -1;
    std::vector<HWND> windows;

    explicit Helper(int count) {
        std::string dir = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
        std::string program = dir + "/bx_desktop_helper";
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        std::vector<std::string> args{program, "window", "BxBench", "bench", "0", std::to_string(count)};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        std::string line;
        char c;
        pollfd p{fds[0], POLLIN, 0};
        while (::poll(&p, 1, 20000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(fds[0]);
        std::istringstream in(line);
        std::string word;
        in >> word;
        unsigned long h;
        while (in >> h) windows.push_back(static_cast<HWND>(h));
    }
    ~Helper() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

void EnterPrivateDesktop() {
    static bool done = false;
    if (done) return;
    done = true;
    std::string tmpl = (std::filesystem::temp_directory_path() / "bxbench.XXXXXX").string();
    if (::mkdtemp(tmpl.data())) ::setenv("BX_DESKTOP", tmpl.c_str(), 1);
}

void BM_CopyDataRoundTrip(benchmark::State& state) {
    EnterPrivateDesktop();
    Helper helper(1);
    if (helper.windows.size() != 1) {
        state.SkipWithError("the helper did not start");
        return;
    }
    std::vector<uint8_t> payload(static_cast<size_t>(state.range(0)), 0x5A);
    COPYDATASTRUCT cds;
    cds.dwData = 6;  // the helper takes the bytes unread: the wire alone is timed
    cds.cbData = static_cast<DWORD>(payload.size());
    cds.lpData = payload.data();
    bx::PtrParam p(&cds);
    for (auto _ : state) benchmark::DoNotOptimize(SendMessageA(helper.windows[0], WM_COPYDATA, 0, p));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CopyDataRoundTrip)->Arg(12)->Arg(2380)->Arg(3000000)->UseRealTime();

// The same bytes over a Unix socket to another process, which reads them whole
// into one buffer it keeps and answers with a frame header's 52 bytes.
void BM_SocketRoundTripFloor(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    std::vector<char> buffer(size);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only system calls between fork and exit.
        ::close(sv[0]);
        char* in = buffer.data();
        char answer[52] = {};
        for (;;) {
            size_t got = 0;
            while (got < size) {
                const ssize_t r = ::recv(sv[1], in + got, size - got, 0);
                if (r <= 0) ::_exit(0);
                got += static_cast<size_t>(r);
            }
            if (::send(sv[1], answer, sizeof answer, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof answer)) ::_exit(1);
        }
    }
    ::close(sv[1]);
    std::vector<uint8_t> payload(size, 0x5A);
    for (auto _ : state) {
        size_t put = 0;
        while (put < size) {
            const ssize_t w = ::send(sv[0], payload.data() + put, size - put, MSG_NOSIGNAL);
            if (w <= 0) break;
            put += static_cast<size_t>(w);
        }
        char answer[52];
        if (put != size || ::recv(sv[0], answer, sizeof answer, MSG_WAITALL) != static_cast<ssize_t>(sizeof answer)) {
            state.SkipWithError("the other process went away");
            break;
        }
    }
    ::close(sv[0]);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SocketRoundTripFloor)->Arg(3000000)->UseRealTime();

void BM_BroadcastToTenWindows(benchmark::State& state) {
    EnterPrivateDesktop();
    Helper helper(10);
    if (helper.windows.size() != 10) {
        state.SkipWithError("the helper did not start");
        return;
    }
    UINT ping = RegisterWindowMessageA("BxBenchPing");
    for (auto _ : state) benchmark::DoNotOptimize(SendMessageA(HWND_BROADCAST, ping, 0, 0));
}
BENCHMARK(BM_BroadcastToTenWindows)->UseRealTime();

double ProcessCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A send with a 1 s time-out to a receiver that is held (a machine too busy to
// run it) with its queue of new peers full: the wait (wait_ms) and the
// processor time this process spends on it (cpu_ms), per send.
void BM_TimedSendWaitingForRoom(benchmark::State& state) {
    EnterPrivateDesktop();
    Helper helper(1);
    bx::desktop::WindowRecord rec;
    if (helper.windows.size() != 1 || !bx::desktop::ReadWindow(helper.windows[0], &rec)) {
        state.SkipWithError("the helper did not start");
        return;
    }
    ::kill(helper.pid, SIGSTOP);
    std::vector<int> fillers;
    for (int i = 0; i < 4096; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0 || bx::desktop::ConnectSocket(fd, bx::desktop::SocketPath(rec.pid, rec.nonce)) != 0) {
            if (fd >= 0) ::close(fd);
            break;
        }
        fillers.push_back(fd);
    }
    double waitMs = 0, cpuMs = 0;
    for (auto _ : state) {
        const double cpu = ProcessCpuMs();
        const auto start = std::chrono::steady_clock::now();
        DWORD_PTR answer = 0;
        if (SendMessageTimeoutA(helper.windows[0], WM_USER + 3, 1, 0, SMTO_NORMAL, 1000, &answer) != 0) {
            state.SkipWithError("the held receiver answered");
            break;
        }
        waitMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        cpuMs += ProcessCpuMs() - cpu;
    }
    for (int fd : fillers) ::close(fd);
    ::kill(helper.pid, SIGCONT);
    const double n = static_cast<double>(state.iterations());
    state.counters["wait_ms"] = waitMs / n;
    state.counters["cpu_ms"] = cpuMs / n;
}
BENCHMARK(BM_TimedSendWaitingForRoom)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
