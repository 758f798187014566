// Window messages between two processes of one desktop: a WM_COPYDATA round
// trip with a status-sized and an image-header-sized payload, and a
// broadcast to ten windows of another process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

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
    cds.dwData = 6;
    cds.cbData = static_cast<DWORD>(payload.size());
    cds.lpData = payload.data();
    bx::PtrParam p(&cds);
    for (auto _ : state) benchmark::DoNotOptimize(SendMessageA(helper.windows[0], WM_COPYDATA, 0, p));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CopyDataRoundTrip)->Arg(12)->Arg(2380)->UseRealTime();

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

}  // namespace

BENCHMARK_MAIN();
