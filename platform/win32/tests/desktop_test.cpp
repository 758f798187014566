// Windows and messages between real processes of one desktop.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/files.h"
#include "platform/testing/sandbox.h"
#include "platform/win32/message.h"
#include "platform/win32/monitor.h"
#include "platform/win32/tests/desktop_child.h"
#include "platform/win32/window.h"

namespace {

using bx::testing::DesktopChild;

// Values above WM_USER mean only what the windows using them agree on, so this program and the
// helper must use the same numbers. The Reporter answers kBurstDone, kBroadcastSeen,
// kCallBackInner and kNotifyInner.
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

// The 32-bit FNV-1a hash. With n of 0 the pointer is never read and the start value comes back,
// which the empty WM_COPYDATA test relies on.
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
    // Set before the constructor's body makes the window, so Handle can compare with it from the
    // first message on.
    UINT broadcastMsg = RegisterWindowMessageA("BxTestBroadcast");
    HWND hwnd = 0;

    Reporter() {
        // The window's procedure holds `this`, so a Reporter must stay at its address until the
        // destructor has destroyed the window.
        hwnd = bx::CreateWindowWithProc(0, "BxReporter", "reporter", 0, 0, 0, 10, 10, 0,
                                        [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                            return Handle(h, m, w, l);
                                        });
    }
    ~Reporter() { DestroyWindow(hwnd); }

    // Runs on the test's own thread, while it pumps or is blocked in a send, so the records need
    // no lock.
    LRESULT Handle(HWND h, UINT m, WPARAM w, LPARAM l) {
        // A registered message gets its number at run time and cannot be a case label below.
        if (m == broadcastMsg) {
            ++ownBroadcasts;
            return 1;
        }
        switch (m) {
        case WM_COPYDATA: {
            auto* cds = bx::LParamAs<COPYDATASTRUCT>(l);
            auto* p = static_cast<const uint8_t*>(cds->lpData);
            // The bytes are copied because the sender's data is only valid during the message.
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
            // The inner half of the kCallBack exchange: 5 comes in and 50 goes back.
            return l * 10;
        case kNotifyInner:
            // A send from inside a handler, which may itself be running inside another send's
            // wait. The nested answer is kept for the test to check later.
            echoes.push_back(SendMessageA(static_cast<HWND>(w), kEcho, static_cast<WPARAM>(l), 0));
            return 0;
        default:
            return DefWindowProcA(h, m, w, l);
        }
    }
};

std::vector<std::string> WindowArgs(const std::string& cls, const std::string& caption, HWND reporter,
                                    int count = 1) {
    // The order is the helper's command line: mode, class, caption, window to report to (0 for
    // none) and number of windows.
    return {"window", cls, caption, std::to_string(reporter), std::to_string(count)};
}

TEST(DesktopProcesses, CopyDataRoundTripCarries64KiB) {
    Reporter rep;
    DesktopChild child(WindowArgs("BxEcho", "echo", rep.hwnd));
    auto hs = child.ReadyWindows();
    ASSERT_EQ(hs.size(), 1u);

    std::vector<uint8_t> payload(64 * 1024);
    // i * 7 alone repeats every 256 bytes. Adding i >> 8 shifts each block by one (byte 0 is 0,
    // byte 256 is 1), so a lost or swapped block changes the data.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    COPYDATASTRUCT cds;
    cds.dwData = 1;  // ask for the payload back, reversed
    cds.cbData = static_cast<DWORD>(payload.size());
    cds.lpData = payload.data();
    bx::PtrParam p(&cds);
    LRESULT r = SendMessageA(hs[0], WM_COPYDATA, rep.hwnd, p);

    // The child answers with the hash of what it received, which checks the way there; the
    // reversed copy checks the way back.
    EXPECT_EQ(static_cast<uint32_t>(r), Fnv(payload.data(), payload.size()));
    // The echo arrived while this thread was blocked in SendMessageA.
    ASSERT_EQ(rep.copies.size(), 1u);
    // The echo carries code 2, which tells it from the request with code 1.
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
    // The hash of no bytes is not zero, so a send that failed and returned 0 cannot pass for an
    // empty delivery.
    EXPECT_EQ(static_cast<uint32_t>(SendMessageA(hs[0], WM_COPYDATA, 0, p)), Fnv(nullptr, 0));
}

TEST(DesktopProcesses, ProcessesSendingToEachOtherAtOnceDoNotDeadlock) {
    Reporter rep;
    DesktopChild a(WindowArgs("BxPeer", "peer a", rep.hwnd));
    DesktopChild b(WindowArgs("BxPeer", "peer b", rep.hwnd));
    // Both windows must exist before either peer is given the other's handle.
    auto ha = a.ReadyWindows(), hb = b.ReadyWindows();
    ASSERT_EQ(ha.size(), 1u);
    ASSERT_EQ(hb.size(), 1u);

    constexpr LPARAM kCount = 300;
    // Posted rather than sent: this thread does not wait for the first burst, so the second can
    // start while the first is running.
    ASSERT_TRUE(PostMessageA(ha[0], kSendBurst, hb[0], kCount));
    ASSERT_TRUE(PostMessageA(hb[0], kSendBurst, ha[0], kCount));
    ASSERT_TRUE(bx::PumpUntil([&] { return rep.bursts.size() == 2; }, 60000));
    // Each peer reports its own window and the number of good answers, so one lost or wrong answer
    // shows as less than 300.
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
    // Repeated because the order in which the note and the answer arrive depends on timing; one
    // round might not meet the case.
    for (LPARAM i = 0; i < kCount; ++i) {
        DWORD_PTR r = 0;
        ASSERT_NE(SendMessageTimeoutA(hs[0], kNotifyBack, rep.hwnd, i, SMTO_NORMAL, 10000, &r), 0) << i;
        // Every round has its own answer, i + 1, so an answer that ends the wrong wait is noticed.
        ASSERT_EQ(static_cast<LPARAM>(r), i + 1);
    }
    // Some notes may still be queued when the last outer send returns, so their echoes are waited
    // for.
    ASSERT_TRUE(bx::PumpUntil([&] { return rep.echoes.size() == static_cast<size_t>(kCount); }, 20000));
    // Every inner send was answered (in whatever order the notes were handled).
    std::sort(rep.echoes.begin(), rep.echoes.end());
    // An echo of i is answered with 2 * i + 1. Sorted, the list must be 1, 3, 5 and so on up to
    // 599, which also rules out lost and doubled answers.
    for (size_t i = 0; i < rep.echoes.size(); ++i) EXPECT_EQ(rep.echoes[i], static_cast<LRESULT>(2 * i + 1));
}

TEST(DesktopProcesses, BroadcastReachesEveryProcessAndTheSender) {
    enum class How { Send, SendNotify, Post };
    // Each way of sending gets a new Reporter and new children, so counts from one round cannot
    // satisfy the next.
    for (How how : {How::Send, How::SendNotify, How::Post}) {
        SCOPED_TRACE(static_cast<int>(how));
        Reporter rep;
        DesktopChild c1(WindowArgs("BxListener", "one", rep.hwnd));
        DesktopChild c2(WindowArgs("BxListener", "two", rep.hwnd));
        DesktopChild c3(WindowArgs("BxListener", "three", rep.hwnd));
        std::set<LPARAM> pids{c1.pid(), c2.pid(), c3.pid()};
        // A broadcast reaches the windows that exist at that moment, so all three children must
        // have reported theirs first.
        for (auto* c : {&c1, &c2, &c3}) ASSERT_EQ(c->ReadyWindows().size(), 1u);

        if (how == How::Send)
            SendMessageA(HWND_BROADCAST, rep.broadcastMsg, rep.hwnd, 0);
        else if (how == How::SendNotify)
            SendNotifyMessageA(HWND_BROADCAST, rep.broadcastMsg, rep.hwnd, 0);
        else
            PostMessageA(HWND_BROADCAST, rep.broadcastMsg, rep.hwnd, 0);
        // The set must hold exactly the three children, and the sender's own window must have
        // heard the message once. They may arrive in any order, hence the wait for both conditions
        // together.
        ASSERT_TRUE(bx::PumpUntil([&] { return rep.broadcastPids == pids && rep.ownBroadcasts == 1; }, 20000))
            << rep.broadcastPids.size() << " processes, own " << rep.ownBroadcasts;
    }
}

TEST(DesktopProcesses, WindowOfAnotherProcessIsFoundByCaptionPrefixAndClass) {
    DesktopChild child(WindowArgs("ThunderRT6MDIForm", "Brixola 3 - Patient 17", 0));
    auto hs = child.ReadyWindows();
    ASSERT_EQ(hs.size(), 1u);

    // The state of the search travels through lParam, since a lambda with captures does not
    // convert to a plain callback.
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
            // The caption was upper-cased and the prefix is given in capitals, so the comparison
            // ignores case. FALSE then ends the enumeration at the first match.
            if (t.compare(0, s->prefix.size(), s->prefix) == 0) {
                s->found = h;
                return FALSE;
            }
            return TRUE;
        },
        bx::PtrParam(&s));
    EXPECT_EQ(s.found, hs[0]);
    EXPECT_EQ(FindWindowA("ThunderRT6MDIForm", nullptr), hs[0]);
    // A similar class name finds nothing: the whole name has to match, not a part of it.
    EXPECT_EQ(FindWindowA("ThunderMDIForm", nullptr), 0u);
    EXPECT_EQ(FindWindowA(nullptr, "Brixola 3 - Patient 17"), hs[0]);

    char cls[64];
    // The result is the length without the NUL, 17 for this class name.
    EXPECT_EQ(GetClassNameA(hs[0], cls, sizeof cls), 17);
    EXPECT_STREQ(cls, "ThunderRT6MDIForm");
    EXPECT_TRUE(IsWindowVisible(hs[0]));
    DWORD pid = 0;
    EXPECT_NE(GetWindowThreadProcessId(hs[0], &pid), 0u);
    EXPECT_EQ(pid, static_cast<DWORD>(child.pid()));
    RECT r;
    ASSERT_TRUE(GetWindowRect(hs[0], &r));
    // The helper's window spans 100 to 740, 640 wide, and this process sees the same place.
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.right, 740);
}

TEST(DesktopProcesses, ReceiverLearnsTheSendingProcess) {
    DesktopChild child(WindowArgs("BxEcho", "echo", 0));
    auto hs = child.ReadyWindows();
    ASSERT_EQ(hs.size(), 1u);
    // The child's answer is the process id it sees as the sender, so it must be this process and
    // not the child's own.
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
    // The line proves that the child took the first message and hangs in it, so the next send
    // really waits on a hung process.
    ASSERT_EQ(child.ReadLine(), "HANG");
    EXPECT_TRUE(IsWindow(hs[0]));
    // This one waits on the hung process until it is killed.
    std::thread killer([&] {
        // The delay gives the send below time to begin its wait. The kill has to come from another
        // thread because this one is blocked until the child dies.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        child.Kill();
    });
    EXPECT_EQ(SendMessageA(hs[1], kAskSenderPid, 0, 0), 0);
    // Joined before `child` is used again, since Kill changes it from the other thread.
    killer.join();

    // All three windows must go, not only the one that hung or the one a send waited on.
    EXPECT_TRUE(bx::PumpUntil([&] { return !IsWindow(hs[0]) && !IsWindow(hs[1]) && !IsWindow(hs[2]); }, 1000));
    EXPECT_EQ(FindWindowA("BxHang", nullptr), 0u);
    // The handles are stale now: a post fails and a send returns 0 at once instead of waiting for
    // a dead process.
    EXPECT_FALSE(PostMessageA(hs[2], WM_USER, 0, 0));
    EXPECT_EQ(SendMessageA(hs[2], kAskSenderPid, 0, 0), 0);
}

TEST(DesktopProcesses, WindowTextTravelsBothWays) {
    DesktopChild child(WindowArgs("BxText", "Radiography frame 1", 0));
    auto hs = child.ReadyWindows();
    ASSERT_EQ(hs.size(), 1u);

    char buf[64];
    // Filled with x so that a missing NUL would show in the string comparison.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(SendMessageA(hs[0], WM_GETTEXT, sizeof buf, bx::PtrParam(buf)), 19);
    EXPECT_STREQ(buf, "Radiography frame 1");
    char small[6];
    // Six bytes hold five characters and the NUL; the result counts only the five.
    EXPECT_EQ(SendMessageA(hs[0], WM_GETTEXT, sizeof small, bx::PtrParam(small)), 5);
    EXPECT_STREQ(small, "Radio");
    EXPECT_EQ(SendMessageA(hs[0], WM_GETTEXTLENGTH, 0, 0), 19);

    // The new text has the same length as the old, so the text itself is compared and not only the
    // count.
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

    // SetParent returns the former parent. For a top-level window that is the desktop window,
    // while GetParent gives 0 for the same state.
    EXPECT_EQ(SetParent(hs[0], rep.hwnd), GetDesktopWindow());
    EXPECT_EQ(GetParent(hs[0]), rep.hwnd);
    EXPECT_TRUE(IsChild(rep.hwnd, hs[0]));
    EXPECT_EQ(SetParent(hs[0], 0), rep.hwnd);
    EXPECT_EQ(GetParent(hs[0]), 0u);

    // SWP_NOSIZE makes the two zeros count for nothing; the height of 480 checked below shows that
    // the size was kept.
    ASSERT_TRUE(SetWindowPos(hs[0], HWND_TOPMOST, 5, 6, 0, 0, SWP_NOSIZE));
    HWND first = 0;
    // Windows are listed from the top of the z-order, so stopping at the first one gives the
    // topmost.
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
    // The refused destroy must have left the other process's window in place.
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
    // The child prints one number per line in the order of its arguments, so line i belongs to
    // names[i].
    for (size_t i = 0; i < names.size(); ++i) theirs.push_back(static_cast<UINT>(std::stoul(child.ReadLine())));
    EXPECT_EQ(child.Wait(), 0);
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(RegisterWindowMessageA(names[i].c_str()), theirs[i]);
    // The name was registered here in lower case and by the child in mixed case; both must get the
    // same number.
    EXPECT_EQ(theirs[2], last);
    // A set drops duplicates, so equal sizes mean that different names got different numbers.
    EXPECT_EQ(std::set<UINT>(theirs.begin(), theirs.end()).size(), names.size());
}

// The lines must match the helper's "monitors" output character for character, because the test
// compares the two lists as text. A change to a format here needs the same change there.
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
    // The metrics line comes after the monitors, so its index is the number of monitors.
    lines.push_back(sm);
    return lines;
}

TEST(DesktopProcesses, TwoMonitorLayoutIsTheSameForEveryProcess) {
    // The left monitor has negative x coordinates, since the primary one starts at 0,0. Its work
    // area is 40 pixels shorter than the monitor.
    bx::MonitorDesc left{{-1280, 0, 0, 1024}, {-1280, 0, 0, 984}, false};
    bx::MonitorDesc primary{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true};
    ASSERT_TRUE(bx::SetMonitorLayout({left, primary}));

    auto mine = LocalMonitorLines();
    // Two monitor lines and the metrics line.
    ASSERT_EQ(mine.size(), 3u);
    EXPECT_NE(mine[0].find("-1280,0,0,1024 work -1280,0,0,984 flags 0 \\\\.\\DISPLAY1"), std::string::npos)
        << mine[0];
    EXPECT_NE(mine[1].find("0,0,1920,1080 work 0,0,1920,1040 flags 1 \\\\.\\DISPLAY2"), std::string::npos)
        << mine[1];
    // The primary monitor is 1920 by 1080. The virtual screen starts at -1280, is 1280 + 1920 =
    // 3200 wide and as high as the taller monitor, 1080.
    EXPECT_EQ(mine[2], "SM 1920 1080 -1280 0 3200 1080 2");

    DesktopChild a({"monitors"}), b({"monitors"});
    for (auto* c : {&a, &b}) {
        std::vector<std::string> theirs;
        // The output has no blank lines, so an empty result marks its end.
        for (std::string l = c->ReadLine(); !l.empty(); l = c->ReadLine()) theirs.push_back(l);
        EXPECT_EQ(theirs, mine);
    }
    // The layout holds for the whole desktop and not just for this test, so it is withdrawn at the
    // end.
    bx::SetMonitorLayout({});
}

bool IsLink(const std::string& path) {
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and report on the target.
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A link in the desktop folder, in the place of one of its files, never leads
// a desktop program to another file: the window table, the registered
// messages, the monitor layout and the instance lock.
TEST(DesktopFolder, ALinkInTheFolderIsNeverFollowed) {
    // One desktop file to replace by a link, the helper's arguments that make it use that file,
    // whether the link's target exists, and what the helper must then report.
    struct Case {
        const char* file;
        std::vector<std::string> args;
        bool targetExists;
        std::function<void(DesktopChild&)> check;
    };
    const std::vector<Case> cases = {
        {"windows.tab", {"window", "BxLinked", "linked", "0", "1"}, true,
         [](DesktopChild& c) {
             if (const std::string ready = c.ReadLine(); !ready.empty()) {
                 ADD_FAILURE() << "a window was made: " << ready;
                 // A helper that did make a window goes on running, so it is killed; waiting for
                 // it could take forever.
                 c.Kill();
             } else {
                 EXPECT_EQ(c.Wait(), 2);
             }
         }},
        {"messages.tab", {"register", "BxLinkedName"}, true,
         [](DesktopChild& c) {
             // 0 means that the name got no number; the helper itself still ends normally.
             EXPECT_EQ(c.ReadLine(), "0");
             EXPECT_EQ(c.Wait(), 0);
         }},
        {"monitors.ini", {"monitors"}, true,
         [](DesktopChild& c) {
             const std::string first = c.ReadLine();
             // The linked file describes an 800 by 600 monitor, so that size in the output would
             // mean it had been read.
             EXPECT_EQ(first.find("0,0,800,600"), std::string::npos) << "the linked layout was read: " << first;
             EXPECT_EQ(c.Wait(), 0);
         }},
        {"instance-bx_desktop_helper.lock", {"prev"}, false, [](DesktopChild& c) { EXPECT_EQ(c.Wait(), 0); }},
    };
    // A valid monitor layout, so that reading it by mistake has a visible effect. It also serves
    // as the known content of the other targets.
    const std::string layout = "[Monitor1]\nRect=0,0,800,600\nPrimary=1\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string folder = bx::testing::MakeTempDir("linkdesk");
        const std::string target = bx::testing::MakeTempDir("linked") + "/users-file";
        // The lock's target is left missing: opening a dangling link with O_CREAT would create the
        // file behind it, and the last check looks for that.
        if (c.targetExists) std::ofstream(target, std::ios::binary) << layout;
        const std::string link = folder + "/" + c.file;
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        {
            // The extra entry replaces the inherited BX_DESKTOP, so only this case's folder is
            // used. The inner scope ends the child before the files are examined.
            DesktopChild child(c.args, {"BX_DESKTOP=" + folder});
            ASSERT_TRUE(child.started());
            c.check(child);
        }
        if (c.targetExists)
            EXPECT_TRUE(bx::testing::FileBytes(target) == layout) << "the file behind the link changed: now "
                                                 << bx::testing::FileBytes(target).size() << " bytes";
        else
            EXPECT_FALSE(std::filesystem::exists(target)) << "a file was made through the link";
        // The link must also still be there: the program may not put a file of its own in its
        // place.
        EXPECT_TRUE(IsLink(link));
    }
}

// Runs `steps` (system calls only) in a child process as another user;
// whether it became that user and each step succeeded.
bool AsUser(uid_t uid, gid_t gid, const std::vector<std::function<bool()>>& steps) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The order matters: after setuid the process no longer has the rights to change its
        // groups. Code 2 tells a failed change of user from a failed step, and _exit keeps the
        // child from running the test program's own exit work.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(2);
        for (const auto& step : steps)
            if (!step()) ::_exit(1);
        ::_exit(0);
    }
    int status = 0;
    // False also when the fork failed or a signal ended the child.
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A folder open to everyone, as another user leaves it.
std::function<bool()> OpenFolder(const std::string& path) {
    // mkdir's mode is reduced by the umask (022 would leave 0755), so chmod sets it again. The
    // path is captured by value because the step runs after this function has returned.
    return [path] { return ::mkdir(path.c_str(), 0777) == 0 && ::chmod(path.c_str(), 0777) == 0; };
}

// `to` is what the link leads to and `at` is where the link is made.
std::function<bool()> Link(const std::string& to, const std::string& at) {
    return [to, at] { return ::symlink(to.c_str(), at.c_str()) == 0; };
}

// What a desktop program with a window said and did, run as another user
// with neither BX_DESKTOP nor XDG_RUNTIME_DIR set.
struct ProgramRun {
    bool windowShown = false;
    // Stays -1 when the program was not started or was ended by a signal.
    int exitCode = -1;
    std::string err;
};

ProgramRun WindowProgramAs(uid_t uid, gid_t gid) {
    // DesktopChild cannot be used here because the user has to change between fork and exec.
    const std::string program = bx::testing::ProgramDir() + "/bx_desktop_helper";
    std::vector<std::string> args = {program, "window", "BxFallback", "fallback", "0", "1"};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        // With either variable present the program would not fall back to the folder under /tmp.
        if (entry.rfind("BX_DESKTOP=", 0) != 0 && entry.rfind("XDG_RUNTIME_DIR=", 0) != 0) env.push_back(entry);
    }
    // Built before the fork, since the child may only make system calls; the strings behind the
    // pointers must stay unchanged.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int out[2], err[2];
    ProgramRun r;
    if (::pipe2(out, O_CLOEXEC) != 0) return r;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return r;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only system calls between fork and exec.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 || ::dup2(out[1], 1) < 0 ||
            ::dup2(err[1], 2) < 0)
            ::_exit(126);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The window's READY line, or the end of the output when it has none.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pid > 0 && text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        // Short waits let the loop look at the deadline again; an interrupted poll is simply
        // repeated.
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        // The end of the output without a line means that the program gave up before it had a
        // window.
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    r.windowShown = text.rfind("READY ", 0) == 0;
    if (pid > 0) {
        // A program with a window keeps running and has to be killed, which leaves exitCode at -1.
        // One without a window is expected to end by itself, and its own code is read.
        if (r.windowShown) ::kill(pid, SIGKILL);
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    }
    char buf[4096];
    // Read after the program has ended, when no write end is left open, so the loop stops at the
    // end of the text.
    for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) r.err.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    ::close(err[0]);
    return r;
}

// Without BX_DESKTOP and XDG_RUNTIME_DIR the desktop folder is under /tmp,
// where another user may have been first. The program makes it itself and
// uses it only when it is the user's own real folder, closed to others;
// otherwise it says which folder it refused and why, and has no desktop: the
// user's file behind a link in another user's folder is never touched. The
// test acts as two users: the desktop's user (an unused user id, so that the
// folder is the test's own) and `nobody`; as a second user it needs root, in
// CI it must.
TEST(DesktopFolder, TheFolderUnderTmpIsUsedOnlyWhenItIsTheUsersOwn) {
    if (::geteuid() != 0) {
        // A skipped test would go unnoticed in CI, so there the lack of root is a failure.
        if (std::getenv("CI")) FAIL() << "acting as other users needs root";
        GTEST_SKIP() << "acting as other users needs root";
    }
    const passwd* pw = ::getpwnam("nobody");
    // 65534 is the usual id of nobody, used when the system has no such entry.
    const uid_t nobody = pw ? pw->pw_uid : 65534;
    const gid_t nogroup = pw ? pw->pw_gid : 65534;
    // Starts from the process id so that runs at the same time get different folders, then moves
    // on to an id without an account.
    uid_t user = 3000000 + static_cast<uid_t>(::getpid()) % 1000000;
    while (::getpwuid(user)) ++user;
    const std::string top = "/tmp/brixola-" + std::to_string(user);
    const std::string desk = top + "/brixola-desktop";
    const std::string elsewhere = "/tmp/bxd-nobody-" + std::to_string(user);
    std::error_code ec;
    // A former run may have left folders of the same name, and each case needs to decide for
    // itself what exists.
    std::filesystem::remove_all(top, ec);
    std::filesystem::remove_all(elsewhere, ec);

    // The user's own file, which the link leads to.
    char home[] = "/tmp/bxd-user-XXXXXX";
    ASSERT_NE(::mkdtemp(home), nullptr);
    const std::string file = std::string(home) + "/patients.txt";
    const std::string content = "P1 Smith\n";
    std::ofstream(file, std::ios::binary) << content;
    // The user must own the folder and the file: if the program followed the link, it would then
    // have the right to change the file, and the test would notice.
    ASSERT_EQ(::chown(home, user, user), 0);
    ASSERT_EQ(::chown(file.c_str(), user, user), 0);
    // A failed ASSERT returns from the test at once; the destructor removes the folders on that
    // way out too.
    struct Cleanup {
        std::vector<std::string> paths;
        ~Cleanup() {
            std::error_code e;
            for (const auto& p : paths) std::filesystem::remove_all(p, e);
        }
    } cleanup{{top, elsewhere, home}};

    const std::string table = desk + "/windows.tab";
    struct Case {
        const char* what;
        // Sets up the state of the folder before the program runs; false when a step did not
        // succeed.
        std::function<bool()> prepare;
        std::string refused;  // "" when the folder is used
        std::string why;
    };
    // The lambdas refer to the paths and ids above, so they must not be used after the test
    // function ends. The cases are a foreign folder, a foreign link, an own folder with mode 0777,
    // and no folder.
    const std::vector<Case> cases = {
        {"made first by another user",
         [&] { return AsUser(nobody, nogroup, {OpenFolder(top), OpenFolder(desk), Link(file, table)}); }, top,
         "it belongs to user " + std::to_string(nobody)},
        {"a link made by another user",
         [&] {
             // The folders behind the link are complete, so only the check of `top` itself stands
             // between the program and the user's file.
             const std::string theirs = elsewhere + "/brixola-desktop";
             return AsUser(nobody, nogroup,
                           {OpenFolder(elsewhere), OpenFolder(theirs), Link(file, theirs + "/windows.tab"),
                            Link(elsewhere, top)});
         },
         top, "it is a symbolic link"},
        {"the user's own, open to others",
         [&] {
             // The user's folder has mode 0777, which is what lets nobody create the inner folder
             // and the link in it.
             return AsUser(user, user, {OpenFolder(top)}) &&
                    AsUser(nobody, nogroup, {OpenFolder(desk), Link(file, table)});
         },
         top, "other users have access to it (mode 0777)"},
        {"none yet", [] { return true; }, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // When `top` is a link, remove_all deletes the link and not what it leads to, so
        // `elsewhere` is removed separately.
        std::filesystem::remove_all(top, ec);
        std::filesystem::remove_all(elsewhere, ec);
        ASSERT_TRUE(c.prepare());
        const ProgramRun run = WindowProgramAs(user, user);
        // Checked in every case, before the question whether the folder was to be used.
        EXPECT_TRUE(bx::testing::FileBytes(file) == content) << "the user's file changed: now " << bx::testing::FileBytes(file).size() << " bytes";
        if (!c.refused.empty()) {
            EXPECT_FALSE(run.windowShown);
            EXPECT_EQ(run.exitCode, 2);
            // The message must name `top`, the outer folder, and the reason that fits the case; a
            // refusal for another reason does not pass.
            EXPECT_NE(run.err.find("desktop: folder " + c.refused + " refused: " + c.why), std::string::npos)
                << run.err;
            // Nothing of the user's went into the other user's folder.
            std::vector<std::string> names;
            // In the link case `desk` is reached through `top`, so this lists the folder under
            // `elsewhere`. The prepared link must be its only entry.
            for (const auto& e : std::filesystem::directory_iterator(desk, ec))
                names.push_back(e.path().filename().string());
            EXPECT_EQ(names, std::vector<std::string>{"windows.tab"});
        } else {
            EXPECT_TRUE(run.windowShown) << run.err;
            EXPECT_EQ(run.err.find("refused"), std::string::npos) << run.err;
            // Both levels are new in this case, and each has to be closed to others.
            for (const std::string& folder : {top, desk}) {
                struct stat st {};
                ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
                EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
                EXPECT_EQ(st.st_uid, user) << folder;
                // The mask drops the file type and keeps the permission, set-id and sticky bits,
                // so the mode must be exactly 0700.
                EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
            }
            struct stat st {};
            ASSERT_EQ(::lstat(table.c_str(), &st), 0);
            // The table is a real file of the user's, made by the program in its own folder.
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_uid, user);
        }
    }
}

}  // namespace
