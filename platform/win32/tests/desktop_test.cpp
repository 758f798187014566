// Windows and messages between real processes of one desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/message.h"
#include "platform/win32/monitor.h"
#include "platform/win32/tests/desktop_child.h"
#include "platform/win32/window.h"

namespace {

using bx::testing::DesktopChild;

constexpr UINT kAskSenderPid = WM_USER + 1;
constexpr UINT kSendBurst = WM_USER + 2;
constexpr UINT kHang = WM_USER + 5;
constexpr UINT kBroadcastSeen = WM_USER + 6;
constexpr UINT kCallBack = WM_USER + 7;
constexpr UINT kCallBackInner = WM_USER + 8;
constexpr UINT kBurstDone = WM_USER + 9;
constexpr UINT kEcho = WM_USER + 3;
constexpr UINT kNotifyBack = WM_USER + 10;
constexpr UINT kNotifyInner = WM_USER + 11;

uint32_t Fnv(const uint8_t* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

// The test's own window: remembers what reached it.
struct Reporter {
    std::vector<std::vector<uint8_t>> copies;
    std::vector<ULONG_PTR> copyCodes;
    std::vector<std::pair<HWND, LPARAM>> bursts;
    std::set<LPARAM> broadcastPids;
    std::vector<LRESULT> echoes;
    int ownBroadcasts = 0;
    UINT broadcastMsg = RegisterWindowMessageA("BxTestBroadcast");
    HWND hwnd = 0;

    Reporter() {
        hwnd = bx::CreateWindowWithProc(0, "BxReporter", "reporter", 0, 0, 0, 10, 10, 0,
                                        [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                            return Handle(h, m, w, l);
                                        });
    }
    ~Reporter() { DestroyWindow(hwnd); }

    LRESULT Handle(HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m == broadcastMsg) {
            ++ownBroadcasts;
            return 1;
        }
        switch (m) {
        case WM_COPYDATA: {
            auto* cds = bx::LParamAs<COPYDATASTRUCT>(l);
            auto* p = static_cast<const uint8_t*>(cds->lpData);
            copies.emplace_back(p, p + cds->cbData);
            copyCodes.push_back(cds->dwData);
            return 1;
        }
        case kBurstDone:
            bursts.emplace_back(static_cast<HWND>(w), l);
            return 0;
        case kBroadcastSeen:
            broadcastPids.insert(l);
            return 0;
        case kCallBackInner:
            return l * 10;
        case kNotifyInner:
            echoes.push_back(SendMessageA(static_cast<HWND>(w), kEcho, static_cast<WPARAM>(l), 0));
            return 0;
        default:
            return DefWindowProcA(h, m, w, l);
        }
    }
};

std::vector<std::string> WindowArgs(const std::string& cls, const std::string& caption, HWND reporter,
                                    int count = 1) {
    return {"window", cls, caption, std::to_string(reporter), std::to_string(count)};
}

TEST(DesktopProcesses, CopyDataRoundTripCarries64KiB) {
    Reporter rep;
    DesktopChild child(WindowArgs("BxEcho", "echo", rep.hwnd));
    auto hs = child.ReadyWindows();
    ASSERT_EQ(hs.size(), 1u);

    std::vector<uint8_t> payload(64 * 1024);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    COPYDATASTRUCT cds;
    cds.dwData = 1;  // ask for the payload back, reversed
    cds.cbData = static_cast<DWORD>(payload.size());
    cds.lpData = payload.data();
    bx::PtrParam p(&cds);
    LRESULT r = SendMessageA(hs[0], WM_COPYDATA, rep.hwnd, p);

    EXPECT_EQ(static_cast<uint32_t>(r), Fnv(payload.data(), payload.size()));
    // The echo arrived while this thread was blocked in SendMessageA.
    ASSERT_EQ(rep.copies.size(), 1u);
    EXPECT_EQ(rep.copyCodes[0], 2u);
    std::vector<uint8_t> back(payload.rbegin(), payload.rend());
    EXPECT_EQ(rep.copies[0], back);
}

TEST(DesktopProcesses, EmptyCopyDataArrivesWithNoBytes) {
    DesktopChild child(WindowArgs("BxEcho", "echo", 0));
    auto hs = child.ReadyWindows();
    ASSERT_EQ(hs.size(), 1u);
    COPYDATASTRUCT cds;
    cds.dwData = 7;
    bx::PtrParam p(&cds);
    EXPECT_EQ(static_cast<uint32_t>(SendMessageA(hs[0], WM_COPYDATA, 0, p)), Fnv(nullptr, 0));
}

TEST(DesktopProcesses, ProcessesSendingToEachOtherAtOnceDoNotDeadlock) {
    Reporter rep;
    DesktopChild a(WindowArgs("BxPeer", "peer a", rep.hwnd));
    DesktopChild b(WindowArgs("BxPeer", "peer b", rep.hwnd));
    auto ha = a.ReadyWindows(), hb = b.ReadyWindows();
    ASSERT_EQ(ha.size(), 1u);
    ASSERT_EQ(hb.size(), 1u);

    constexpr LPARAM kCount = 300;
    ASSERT_TRUE(PostMessageA(ha[0], kSendBurst, hb[0], kCount));
    ASSERT_TRUE(PostMessageA(hb[0], kSendBurst, ha[0], kCount));
    ASSERT_TRUE(bx::PumpUntil([&] { return rep.bursts.size() == 2; }, 60000));
    for (const auto& [h, good] : rep.bursts) EXPECT_EQ(good, kCount) << "window " << h;

    // A send whose receiver sends back to this blocked thread.
    EXPECT_EQ(SendMessageA(ha[0], kCallBack, rep.hwnd, 5), 51);
}

// The peer tells this thread something and answers at once; a send back from
// inside the wait may read that answer off the connection before the wait does.
TEST(DesktopProcesses, AnAnswerReadByASendInsideTheWaitStillEndsTheWait) {
    Reporter rep;
    DesktopChild child(WindowArgs("BxPeer", "peer", rep.hwnd));
    auto hs = child.ReadyWindows();
    ASSERT_EQ(hs.size(), 1u);
    constexpr LPARAM kCount = 300;
    for (LPARAM i = 0; i < kCount; ++i) {
        DWORD_PTR r = 0;
        ASSERT_NE(SendMessageTimeoutA(hs[0], kNotifyBack, rep.hwnd, i, SMTO_NORMAL, 10000, &r), 0) << i;
        ASSERT_EQ(static_cast<LPARAM>(r), i + 1);
    }
    ASSERT_TRUE(bx::PumpUntil([&] { return rep.echoes.size() == static_cast<size_t>(kCount); }, 20000));
    // Every inner send was answered (in whatever order the notes were handled).
    std::sort(rep.echoes.begin(), rep.echoes.end());
    for (size_t i = 0; i < rep.echoes.size(); ++i) EXPECT_EQ(rep.echoes[i], static_cast<LRESULT>(2 * i + 1));
}

TEST(DesktopProcesses, BroadcastReachesEveryProcessAndTheSender) {
    enum class How { Send, SendNotify, Post };
    for (How how : {How::Send, How::SendNotify, How::Post}) {
        SCOPED_TRACE(static_cast<int>(how));
        Reporter rep;
        DesktopChild c1(WindowArgs("BxListener", "one", rep.hwnd));
        DesktopChild c2(WindowArgs("BxListener", "two", rep.hwnd));
        DesktopChild c3(WindowArgs("BxListener", "three", rep.hwnd));
        std::set<LPARAM> pids{c1.pid(), c2.pid(), c3.pid()};
        for (auto* c : {&c1, &c2, &c3}) ASSERT_EQ(c->ReadyWindows().size(), 1u);

        if (how == How::Send)
            SendMessageA(HWND_BROADCAST, rep.broadcastMsg, rep.hwnd, 0);
        else if (how == How::SendNotify)
            SendNotifyMessageA(HWND_BROADCAST, rep.broadcastMsg, rep.hwnd, 0);
        else
            PostMessageA(HWND_BROADCAST, rep.broadcastMsg, rep.hwnd, 0);
        ASSERT_TRUE(bx::PumpUntil([&] { return rep.broadcastPids == pids && rep.ownBroadcasts == 1; }, 20000))
            << rep.broadcastPids.size() << " processes, own " << rep.ownBroadcasts;
    }
}

TEST(DesktopProcesses, WindowOfAnotherProcessIsFoundByCaptionPrefixAndClass) {
    DesktopChild child(WindowArgs("ThunderRT6MDIForm", "Brixola 3 - Patient 17", 0));
    auto hs = child.ReadyWindows();
    ASSERT_EQ(hs.size(), 1u);

    struct Search {
        std::string prefix;
        HWND found = 0;
    } s{"BRIXOLA "};
    EnumWindows(
        [](HWND h, LPARAM l) -> BOOL {
            auto* s = bx::LParamAs<Search>(l);
            char buf[256];
            int n = GetWindowTextA(h, buf, sizeof buf);
            std::string t(buf, static_cast<size_t>(n));
            std::transform(t.begin(), t.end(), t.begin(), ::toupper);
            if (t.compare(0, s->prefix.size(), s->prefix) == 0) {
                s->found = h;
                return FALSE;
            }
            return TRUE;
        },
        bx::PtrParam(&s));
    EXPECT_EQ(s.found, hs[0]);
    EXPECT_EQ(FindWindowA("ThunderRT6MDIForm", nullptr), hs[0]);
    EXPECT_EQ(FindWindowA("ThunderMDIForm", nullptr), 0u);
    EXPECT_EQ(FindWindowA(nullptr, "Brixola 3 - Patient 17"), hs[0]);

    char cls[64];
    EXPECT_EQ(GetClassNameA(hs[0], cls, sizeof cls), 17);
    EXPECT_STREQ(cls, "ThunderRT6MDIForm");
    EXPECT_TRUE(IsWindowVisible(hs[0]));
    DWORD pid = 0;
    EXPECT_NE(GetWindowThreadProcessId(hs[0], &pid), 0u);
    EXPECT_EQ(pid, static_cast<DWORD>(child.pid()));
    RECT r;
    ASSERT_TRUE(GetWindowRect(hs[0], &r));
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.right, 740);
}

TEST(DesktopProcesses, ReceiverLearnsTheSendingProcess) {
    DesktopChild child(WindowArgs("BxEcho", "echo", 0));
    auto hs = child.ReadyWindows();
    ASSERT_EQ(hs.size(), 1u);
    EXPECT_EQ(static_cast<pid_t>(SendMessageA(hs[0], kAskSenderPid, 0, 0)), getpid());
    // Outside a sent message there is no sender.
    EXPECT_EQ(bx::MessageSenderProcessId(), 0u);
}

TEST(DesktopProcesses, KilledProcessTakesItsWindowsAndReleasesItsSender) {
    DesktopChild child(WindowArgs("BxHang", "hang", 0, 3));
    auto hs = child.ReadyWindows();
    ASSERT_EQ(hs.size(), 3u);
    for (HWND h : hs) ASSERT_TRUE(IsWindow(h));

    // A time-out first: the child hangs in the message and never answers.
    DWORD_PTR res = 77;
    EXPECT_EQ(SendMessageTimeoutA(hs[0], kHang, 0, 0, SMTO_NORMAL, 200, &res), 0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_EQ(res, 0u);
    ASSERT_EQ(child.ReadLine(), "HANG");
    EXPECT_TRUE(IsWindow(hs[0]));
    // This one waits on the hung process until it is killed.
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        child.Kill();
    });
    EXPECT_EQ(SendMessageA(hs[1], kAskSenderPid, 0, 0), 0);
    killer.join();

    EXPECT_TRUE(bx::PumpUntil([&] { return !IsWindow(hs[0]) && !IsWindow(hs[1]) && !IsWindow(hs[2]); }, 1000));
    EXPECT_EQ(FindWindowA("BxHang", nullptr), 0u);
    EXPECT_FALSE(PostMessageA(hs[2], WM_USER, 0, 0));
    EXPECT_EQ(SendMessageA(hs[2], kAskSenderPid, 0, 0), 0);
}

TEST(DesktopProcesses, WindowTextTravelsBothWays) {
    DesktopChild child(WindowArgs("BxText", "Radiography frame 1", 0));
    auto hs = child.ReadyWindows();
    ASSERT_EQ(hs.size(), 1u);

    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(SendMessageA(hs[0], WM_GETTEXT, sizeof buf, bx::PtrParam(buf)), 19);
    EXPECT_STREQ(buf, "Radiography frame 1");
    char small[6];
    EXPECT_EQ(SendMessageA(hs[0], WM_GETTEXT, sizeof small, bx::PtrParam(small)), 5);
    EXPECT_STREQ(small, "Radio");
    EXPECT_EQ(SendMessageA(hs[0], WM_GETTEXTLENGTH, 0, 0), 19);

    ASSERT_TRUE(SetWindowTextA(hs[0], "Radiography frame 2"));
    EXPECT_EQ(GetWindowTextA(hs[0], buf, sizeof buf), 19);
    EXPECT_STREQ(buf, "Radiography frame 2");
    EXPECT_EQ(GetWindowTextLengthA(hs[0]), 19);
}

TEST(DesktopProcesses, WindowsOfAnotherProcessCanBePlacedAndReparented) {
    Reporter rep;
    DesktopChild child(WindowArgs("BxHost", "host", 0));
    auto hs = child.ReadyWindows();
    ASSERT_EQ(hs.size(), 1u);

    EXPECT_EQ(SetParent(hs[0], rep.hwnd), GetDesktopWindow());
    EXPECT_EQ(GetParent(hs[0]), rep.hwnd);
    EXPECT_TRUE(IsChild(rep.hwnd, hs[0]));
    EXPECT_EQ(SetParent(hs[0], 0), rep.hwnd);
    EXPECT_EQ(GetParent(hs[0]), 0u);

    ASSERT_TRUE(SetWindowPos(hs[0], HWND_TOPMOST, 5, 6, 0, 0, SWP_NOSIZE));
    HWND first = 0;
    bx::EnumWindows([&](HWND h) {
        first = h;
        return false;
    });
    EXPECT_EQ(first, hs[0]);
    RECT r;
    ASSERT_TRUE(GetWindowRect(hs[0], &r));
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.bottom - r.top, 480);
    // A window of another process is not ours to subclass or destroy.
    EXPECT_EQ(SetWindowLongA(hs[0], GWL_WNDPROC, bx::WndProcToLong(&DefWindowProcA)), 0);
    EXPECT_FALSE(DestroyWindow(hs[0]));
    EXPECT_TRUE(IsWindow(hs[0]));
}

TEST(DesktopProcesses, RegisteredMessagesAgreeAcrossProcesses) {
    std::vector<std::string> names{"Brixola2XrayInterface0", "BrixolaControlInterface0", "BxSomethingElse"};
    std::vector<std::string> args{"register"};
    args.insert(args.end(), names.begin(), names.end());
    // Registered in a different order in this process than in the child.
    UINT last = RegisterWindowMessageA("bxsomethingelse");
    DesktopChild child(args);
    std::vector<UINT> theirs;
    for (size_t i = 0; i < names.size(); ++i) theirs.push_back(static_cast<UINT>(std::stoul(child.ReadLine())));
    EXPECT_EQ(child.Wait(), 0);
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(RegisterWindowMessageA(names[i].c_str()), theirs[i]);
    EXPECT_EQ(theirs[2], last);
    EXPECT_EQ(std::set<UINT>(theirs.begin(), theirs.end()).size(), names.size());
}

std::vector<std::string> LocalMonitorLines() {
    std::vector<std::string> lines;
    EnumDisplayMonitors(
        0, nullptr,
        [](HMONITOR h, HDC, RECT* r, LPARAM l) -> BOOL {
            MONITORINFOEXA mi;
            GetMonitorInfoA(h, &mi);
            char buf[256];
            std::snprintf(buf, sizeof buf, "MON %u %d,%d,%d,%d work %d,%d,%d,%d flags %u %s", h, r->left,
                          r->top, r->right, r->bottom, mi.rcWork.left, mi.rcWork.top, mi.rcWork.right,
                          mi.rcWork.bottom, mi.dwFlags, mi.szDevice);
            bx::LParamAs<std::vector<std::string>>(l)->push_back(buf);
            return TRUE;
        },
        bx::PtrParam(&lines));
    char sm[128];
    std::snprintf(sm, sizeof sm, "SM %d %d %d %d %d %d %d", GetSystemMetrics(SM_CXSCREEN),
                  GetSystemMetrics(SM_CYSCREEN), GetSystemMetrics(SM_XVIRTUALSCREEN),
                  GetSystemMetrics(SM_YVIRTUALSCREEN), GetSystemMetrics(SM_CXVIRTUALSCREEN),
                  GetSystemMetrics(SM_CYVIRTUALSCREEN), GetSystemMetrics(SM_CMONITORS));
    lines.push_back(sm);
    return lines;
}

TEST(DesktopProcesses, TwoMonitorLayoutIsTheSameForEveryProcess) {
    bx::MonitorDesc left{{-1280, 0, 0, 1024}, {-1280, 0, 0, 984}, false};
    bx::MonitorDesc primary{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true};
    ASSERT_TRUE(bx::SetMonitorLayout({left, primary}));

    auto mine = LocalMonitorLines();
    ASSERT_EQ(mine.size(), 3u);
    EXPECT_NE(mine[0].find("-1280,0,0,1024 work -1280,0,0,984 flags 0 \\\\.\\DISPLAY1"), std::string::npos)
        << mine[0];
    EXPECT_NE(mine[1].find("0,0,1920,1080 work 0,0,1920,1040 flags 1 \\\\.\\DISPLAY2"), std::string::npos)
        << mine[1];
    EXPECT_EQ(mine[2], "SM 1920 1080 -1280 0 3200 1080 2");

    DesktopChild a({"monitors"}), b({"monitors"});
    for (auto* c : {&a, &b}) {
        std::vector<std::string> theirs;
        for (std::string l = c->ReadLine(); !l.empty(); l = c->ReadLine()) theirs.push_back(l);
        EXPECT_EQ(theirs, mine);
    }
    bx::SetMonitorLayout({});
}

}  // namespace
