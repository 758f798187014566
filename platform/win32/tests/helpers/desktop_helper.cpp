// A child process for the desktop tests and benchmark: it joins the desktop
// named by BX_DESKTOP, shows windows, answers messages and reports on stdout.
//
//   bx_desktop_helper window <class> <caption> <reporter hwnd> [count]
//   bx_desktop_helper monitors
//   bx_desktop_helper register <name>...
//   bx_desktop_helper prev                 (exit code 1: an instance runs already)
//   bx_desktop_helper clock <real ms to sleep>
//   bx_desktop_helper clock-at-exit
//   bx_desktop_helper flood <socket> <hwnd> <connections> <ms>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/clock.h"
#include "platform/win32/desktop.h"
#include "platform/win32/message.h"
#include "platform/win32/message_wire.h"
#include "platform/win32/monitor.h"
#include "platform/win32/system.h"
#include "platform/win32/window.h"

namespace {

// Messages the helper's windows understand.
constexpr UINT kAskSenderPid = WM_USER + 1;   // -> the sender's process id
constexpr UINT kSendBurst = WM_USER + 2;      // posted: wParam peer, lParam count
constexpr UINT kEcho = WM_USER + 3;           // -> wParam * 2 + 1
constexpr UINT kHang = WM_USER + 5;           // never returns
constexpr UINT kBroadcastSeen = WM_USER + 6;  // to the reporter: lParam the pid
constexpr UINT kCallBack = WM_USER + 7;       // sends kCallBackInner to wParam, returns its answer + 1
constexpr UINT kCallBackInner = WM_USER + 8;
constexpr UINT kBurstDone = WM_USER + 9;  // to the reporter: wParam the window, lParam good answers
constexpr UINT kNotifyBack = WM_USER + 10;  // notifies wParam with kNotifyInner, then returns lParam + 1
constexpr UINT kNotifyInner = WM_USER + 11;
constexpr UINT kWireHeld = WM_USER + 12;  // -> bytes held for frames from other processes
constexpr UINT kBusy = WM_USER + 13;      // keeps the window's thread busy for wParam real ms
constexpr UINT kHold = WM_USER + 14;      // keeps the window's thread until SIGUSR1 (at most a minute)
constexpr UINT kGivenUp = WM_USER + 15;   // -> frames from other processes given up

HWND g_reporter = 0;
UINT g_broadcast = 0;

uint32_t Fnv(const uint8_t* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (g_broadcast && msg == g_broadcast) {
        PostMessageA(static_cast<HWND>(wParam), kBroadcastSeen, hwnd, static_cast<LPARAM>(getpid()));
        return 1;
    }
    switch (msg) {
    case WM_COPYDATA: {
        auto* cds = bx::LParamAs<COPYDATASTRUCT>(lParam);
        if (!cds) return 0;
        // The benchmark's copies are taken unread, so that it times the wire alone.
        if (cds->dwData == 6) return static_cast<LRESULT>(cds->cbData);
        auto* bytes = static_cast<const uint8_t*>(cds->lpData);
        uint32_t h = Fnv(bytes, cds->cbData);
        if (cds->dwData == 1 && wParam != 0) {
            // Echo the payload reversed to the sender's window while it waits.
            std::vector<uint8_t> back(bytes, bytes + cds->cbData);
            std::reverse(back.begin(), back.end());
            COPYDATASTRUCT reply;
            reply.dwData = 2;
            reply.cbData = static_cast<DWORD>(back.size());
            reply.lpData = back.data();
            bx::PtrParam p(&reply);
            SendMessageA(static_cast<HWND>(wParam), WM_COPYDATA, hwnd, p);
        }
        return static_cast<LRESULT>(h);
    }
    case kAskSenderPid:
        return static_cast<LRESULT>(bx::MessageSenderProcessId());
    case kWireHeld:
        return static_cast<LRESULT>(bx::WireBytesHeld());
    case kSendBurst: {
        LPARAM good = 0;
        for (LPARAM i = 0; i < lParam; ++i)
            if (SendMessageA(static_cast<HWND>(wParam), kEcho, static_cast<WPARAM>(i), 0) == i * 2 + 1) ++good;
        PostMessageA(g_reporter, kBurstDone, hwnd, good);
        return 0;
    }
    case kEcho:
        return static_cast<LRESULT>(wParam * 2 + 1);
    case kBusy:
        std::this_thread::sleep_for(std::chrono::milliseconds(wParam));
        return 0;
    case kHold: {
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        std::printf("HOLD\n");
        std::fflush(stdout);
        const timespec minute{60, 0};
        return sigtimedwait(&usr1, nullptr, &minute) == SIGUSR1 ? 1 : 0;
    }
    case kGivenUp:
        return static_cast<LRESULT>(bx::WireFramesGivenUp());
    case kHang:
        std::printf("HANG\n");
        std::fflush(stdout);
        for (;;) pause();
    case kCallBack:
        return SendMessageA(static_cast<HWND>(wParam), kCallBackInner, 0, lParam) + 1;
    case kNotifyBack:
        SendNotifyMessageA(static_cast<HWND>(wParam), kNotifyInner, hwnd, lParam);
        return lParam + 1;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

int RunWindows(const char* cls, const char* caption, HWND reporter, int count) {
    g_reporter = reporter;
    g_broadcast = RegisterWindowMessageA("BxTestBroadcast");
    std::string line = "READY";
    for (int i = 0; i < count; ++i) {
        HWND h = bx::CreateWindowWithProc(0, cls, caption, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                                          640, 480, 0, &Proc);
        if (!h) return 2;
        line += " " + std::to_string(h);
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    MSG m;
    while (GetMessageA(&m, 0, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return 0;
}

BOOL PrintMonitor(HMONITOR h, HDC, RECT* r, LPARAM) {
    MONITORINFOEXA mi;
    GetMonitorInfoA(h, &mi);
    std::printf("MON %u %d,%d,%d,%d work %d,%d,%d,%d flags %u %s\n", h, r->left, r->top, r->right,
                r->bottom, mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom, mi.dwFlags,
                mi.szDevice);
    return TRUE;
}

// Another process of the desktop's user crowding a process's socket: it keeps
// `count` connections each in the middle of a frame of the largest size, and
// makes each one anew when the receiver closes it, for `ms` after the first
// closes (until the receiver is gone). Says FLOOD when all are made, REMADE at
// the first made anew, and at the end CLOSED and how many the receiver closed.
int Flood(const std::string& path, uint32_t hwnd, int count, int ms) {
    namespace wire = bx::msg::wire;
    wire::Frame f;
    f.kind = wire::kSend;
    f.hwnd = hwnd;
    f.msg = WM_COPYDATA;
    f.payload = static_cast<uint32_t>(bx::msg::Payload::CopyData);
    f.length = wire::kMaxPayload;
    std::string start(wire::kHeaderSize, '\0');
    wire::EncodeHeader(f, reinterpret_cast<uint8_t*>(start.data()));
    start += std::string(64u << 10, 'f');
    auto open = [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || bx::desktop::ConnectSocket(fd, path) != 0 ||
            ::send(fd, start.data(), start.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(start.size())) {
            if (fd >= 0) ::close(fd);
            return -1;
        }
        return fd;
    };
    std::vector<pollfd> fds;
    for (int i = 0; i < count; ++i) {
        const int fd = open();
        if (fd < 0) return 3;
        fds.push_back({fd, POLLIN, 0});
    }
    std::printf("FLOOD\n");
    std::fflush(stdout);
    long closed = 0;
    auto until = std::chrono::steady_clock::time_point::max();
    while (std::chrono::steady_clock::now() < until) {
        if (::poll(fds.data(), fds.size(), 100) < 0) return 4;
        for (auto& p : fds) {
            if (!p.revents) continue;
            ::close(p.fd);
            if (++closed == 1) {
                until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
                std::printf("REMADE\n");
                std::fflush(stdout);
            }
            p.fd = open();
            if (p.fd < 0) until = {};  // the receiver is gone
        }
    }
    std::printf("CLOSED %ld\n", closed);
    std::fflush(stdout);
    for (;;) pause();
}

// A program that ends on SIGTERM, as a user's program would, sending a window
// a message without a time-out: says SENDING, then SENT with the answer and
// the error once the send returns.
int SendUntilStopped(HWND hwnd, UINT msg) {
    struct sigaction sa = {};
    sa.sa_handler = [](int) { bx::StopSendsWithoutTimeOut(); };
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    std::printf("SENDING\n");
    std::fflush(stdout);
    SetLastError(0);
    const LRESULT r = SendMessageA(hwnd, msg, 3, 0);
    std::printf("SENT %ld %u\n", static_cast<long>(r), static_cast<unsigned>(GetLastError()));
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test that started us
    // Held for kHold's wait on every thread, which the listener's thread inherits.
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
    if (argc < 2) return 1;
    std::string mode = argv[1];
    if (mode == "window" && argc >= 5) {
        int count = argc >= 6 ? std::atoi(argv[5]) : 1;
        return RunWindows(argv[2], argv[3], static_cast<HWND>(std::strtoul(argv[4], nullptr, 10)),
                          count < 1 ? 1 : count);
    }
    if (mode == "monitors") {
        EnumDisplayMonitors(0, nullptr, &PrintMonitor, 0);
        std::printf("SM %d %d %d %d %d %d %d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                    GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                    GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN),
                    GetSystemMetrics(SM_CMONITORS));
        return 0;
    }
    if (mode == "register") {
        for (int i = 2; i < argc; ++i) std::printf("%u\n", RegisterWindowMessageA(argv[i]));
        return 0;
    }
    if (mode == "prev") return bx::PrevInstance() ? 1 : 0;
    if (mode == "send-until-stopped" && argc >= 3)
        return SendUntilStopped(static_cast<HWND>(std::strtoul(argv[2], nullptr, 10)),
                                argc >= 4 && std::string(argv[3]) == "hold" ? kHold : kEcho);
    if (mode == "flood" && argc >= 6)
        return Flood(argv[2], static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)), std::atoi(argv[4]),
                     std::atoi(argv[5]));
    if (mode == "clock" && argc >= 3) {
        int64_t before = bx::MonotonicMs();
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
        std::printf("%lld\n", static_cast<long long>(bx::MonotonicMs() - before));
        return 0;
    }
    if (mode == "clock-at-exit") {
        // Threads still reading the clock while main returns and the static
        // objects are torn down, as the desktop's I/O loop does.
        static std::atomic<long> reads{0};
        for (int i = 0; i < 4; ++i)
            std::thread([] {
                for (;;) {
                    (void)bx::MonotonicMs();
                    (void)bx::UnixMs();
                    reads.fetch_add(1, std::memory_order_relaxed);
                }
            }).detach();
        while (reads.load() < 100000) std::this_thread::yield();
        return 0;
    }
    return 1;
}
