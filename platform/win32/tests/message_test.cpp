// Messages within this process: ordering, WM_COPYDATA copies, registered
// messages, the loop, sends between threads and a hostile connection.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/desktop.h"
#include "platform/win32/message.h"
#include "platform/win32/message_queue.h"
#include "platform/win32/window.h"

namespace {

// A window that records the messages from WM_USER to WM_USER + 99 and answers with three times
// wParam, so an answer shows which message it belongs to. The procedure captures this, so a Logged
// must stay where it was built: a copy would not be the one recorded into, and its destructor
// would destroy the same window. The destructor body runs before the members go, so seen still
// exists while the window is destroyed.
struct Logged {
    std::vector<std::pair<UINT, WPARAM>> seen;
    HWND hwnd = 0;
    Logged() {
        hwnd = bx::CreateWindowWithProc(0, "BxLogged", "logged", 0, 0, 0, 1, 1, 0,
                                        [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                            if (m >= WM_USER && m < WM_USER + 100) {
                                                seen.emplace_back(m, w);
                                                return static_cast<LRESULT>(w) * 3;
                                            }
                                            return DefWindowProcA(h, m, w, l);
                                        });
    }
    ~Logged() { DestroyWindow(hwnd); }
};

TEST(Messages, SendRunsAtOncePostWaitsForTheLoop) {
    Logged w;
    ASSERT_TRUE(PostMessageA(w.hwnd, WM_USER + 1, 1, 0));
    ASSERT_TRUE(PostMessageA(w.hwnd, WM_USER + 2, 2, 0));
    // A send within the thread calls the procedure directly and overtakes both posted messages,
    // which stay queued until DoEvents. The answer is 3 * 3 = 9.
    EXPECT_EQ(SendMessageA(w.hwnd, WM_USER + 3, 3, 0), 9);
    EXPECT_EQ(w.seen, (std::vector<std::pair<UINT, WPARAM>>{{WM_USER + 3, 3}}));
    bx::DoEvents();
    EXPECT_EQ(w.seen, (std::vector<std::pair<UINT, WPARAM>>{{WM_USER + 3, 3}, {WM_USER + 1, 1}, {WM_USER + 2, 2}}));
    // No window has this handle, so the post is refused at once and not queued.
    EXPECT_FALSE(PostMessageA(0x7FFFFF00, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(Messages, CopyDataReceiverGetsItsOwnCopy) {
    std::vector<uint8_t> payload{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const void* seenPtr = nullptr;
    std::vector<uint8_t> seen;
    ULONG_PTR seenCode = 0;
    HWND h = bx::CreateWindowWithProc(0, "BxCopy", "copy", 0, 0, 0, 1, 1, 0,
                                      [&](HWND hw, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                          if (m != WM_COPYDATA) return DefWindowProcA(hw, m, w, l);
                                          // lParam carries a token here, not an address; LParamAs
                                          // turns it back into the pointer that the sender wrapped
                                          // in PtrParam.
                                          auto* cds = bx::LParamAs<COPYDATASTRUCT>(l);
                                          seenPtr = cds->lpData;
                                          seenCode = cds->dwData;
                                          auto* p = static_cast<uint8_t*>(cds->lpData);
                                          // The bytes are copied out inside the handler because
                                          // the data of a WM_COPYDATA is valid only while it is
                                          // being handled.
                                          seen.assign(p, p + cds->cbData);
                                          p[0] = 99;  // scribbling on the copy must not reach the sender
                                          return TRUE;
                                      });
    COPYDATASTRUCT cds;
    cds.dwData = 24;
    cds.cbData = static_cast<DWORD>(payload.size());
    cds.lpData = payload.data();
    // The temporary PtrParam lives until the end of the full expression, so its token resolves for
    // the whole send.
    EXPECT_EQ(SendMessageA(h, WM_COPYDATA, h, bx::PtrParam(&cds)), TRUE);
    EXPECT_EQ(seen, payload);
    EXPECT_EQ(seenCode, 24u);
    // Equal bytes at a different address show that the receiver was given a copy, even though both
    // ends are in one process.
    EXPECT_NE(seenPtr, payload.data());
    EXPECT_EQ(payload[0], 1);
    DestroyWindow(h);
}

TEST(Messages, LParamTokensResolveOnlyWhileAlive) {
    int x = 5;
    LPARAM token;
    {
        // The inner block ends the life of p while the token's number is kept, which is what the
        // check after it needs.
        bx::PtrParam p(&x);
        token = p;
        EXPECT_EQ(bx::LParamAs<int>(token), &x);
    }
    EXPECT_EQ(bx::PointerFromLParam(token), nullptr);
    // Ordinary numbers that a message might carry must come back as null and not be taken for
    // addresses.
    for (LPARAM n : {0, 1, -1, 12345, 0x40000000}) EXPECT_EQ(bx::PointerFromLParam(n), nullptr) << n;
    EXPECT_EQ(bx::PtrParam(nullptr).value(), 0);
}

TEST(Messages, RegisteredMessagesAreStableAndDistinct) {
    UINT a = RegisterWindowMessageA("Brixola2XrayInterface0");
    // Registered messages take the numbers 0xC000 to 0xFFFF, clear of the system's own and of the
    // WM_USER range.
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessageA("BRIXOLA2XRAYINTERFACE0"), a);
    EXPECT_EQ(RegisterWindowMessageA("brixola2xrayinterface0"), a);
    EXPECT_NE(RegisterWindowMessageA("BrixolaControlInterface0"), a);
    EXPECT_EQ(RegisterWindowMessageA(""), 0u);
    EXPECT_EQ(RegisterWindowMessageA(nullptr), 0u);

    // Enough names that their hashes must collide in a range of 16384 numbers.
    std::set<UINT> ids;
    // With evenly spread hashes, 1500 names form 1500 * 1499 / 2 = 1,124,250 pairs, so about 69
    // pairs would share one of the 16384 numbers. The set keeps its full size only if such clashes
    // are resolved.
    for (int i = 0; i < 1500; ++i) {
        UINT id = RegisterWindowMessageA(("BxName" + std::to_string(i)).c_str());
        ASSERT_GE(id, 0xC000u);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 1500u);
    EXPECT_EQ(ids.count(a), 0u);
}

TEST(Messages, LoopEndsOnQuitAndPeekCanLeaveMessages) {
    Logged w;
    PostMessageA(w.hwnd, WM_USER + 5, 5, 0);
    PostMessageA(w.hwnd, WM_USER + 6, 6, 0);
    MSG m;
    // PM_NOREMOVE shows the oldest message and leaves it queued; it is taken out further down.
    ASSERT_TRUE(PeekMessageA(&m, 0, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 5);
    // Equal bounds select a single message number, so this takes the second message from behind
    // the first.
    ASSERT_TRUE(PeekMessageA(&m, 0, WM_USER + 6, WM_USER + 6, PM_REMOVE));
    EXPECT_EQ(m.wParam, 6u);
    EXPECT_FALSE(PeekMessageA(&m, 0, WM_USER + 6, WM_USER + 6, PM_REMOVE));
    ASSERT_TRUE(PeekMessageA(&m, w.hwnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 5u);
    PostQuitMessage(7);
    // The quit ignores the filter.
    ASSERT_TRUE(PeekMessageA(&m, 0, WM_USER + 6, WM_USER + 6, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    // DoEvents leaves the quit for the outer loop.
    bx::DoEvents();
    // GetMessageA returns FALSE for WM_QUIT, which is what ends a message loop; wParam holds the
    // exit code given to PostQuitMessage.
    EXPECT_EQ(GetMessageA(&m, 0, 0, 0), FALSE);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
    // The quit is delivered once: after GetMessageA has taken it, the queue is empty.
    EXPECT_FALSE(PeekMessageA(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_TRUE(w.seen.empty());  // peeked and removed, never dispatched
}

TEST(Messages, ThreadMessagesAndDispatchOfForeignWindows) {
    // A post to window 0 goes to the calling thread's own queue. Dispatching it finds no procedure
    // to call and gives 0.
    ASSERT_TRUE(PostMessageA(0, WM_USER + 9, 9, 0));
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, 0u);
    EXPECT_EQ(m.message, WM_USER + 9);
    EXPECT_EQ(DispatchMessageA(&m), 0);
}

TEST(Messages, SendFromAnotherThreadRunsOnlyInsideTheLoop) {
    Logged w;
    std::atomic<bool> done{false};
    std::atomic<LRESULT> answer{0};
    std::thread t([&] {
        // The answer is stored before done is set, so once the pump sees done the answer is there.
        answer = SendMessageA(w.hwnd, WM_USER + 7, 14, 0);
        done = true;
    });
    // Not dispatched until this thread pumps.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The vector needs no lock: the window belongs to this thread, and its procedure runs here
    // while the loop pumps.
    EXPECT_TRUE(w.seen.empty());
    EXPECT_TRUE(bx::PumpUntil([&] { return done.load(); }, 10000));
    t.join();
    EXPECT_EQ(answer.load(), 42);
    EXPECT_EQ(w.seen.size(), 1u);
}

TEST(Messages, LateAnswerAfterTimeOutIsNotTakenForTheNextOne) {
    Logged w;
    std::atomic<int> stage{0};
    // Starts at 123 so that the 0 expected later shows the time-out cleared it.
    DWORD_PTR first = 123, second = 0;
    LRESULT ok1 = 1, ok2 = 0;
    std::thread t([&] {
        // This must time out, because the main thread does not pump until stage is 1.
        ok1 = SendMessageTimeoutA(w.hwnd, WM_USER + 1, 100, 0, SMTO_NORMAL, 50, &first);
        stage = 1;
        ok2 = SendMessageTimeoutA(w.hwnd, WM_USER + 2, 7, 0, SMTO_NORMAL, 20000, &second);
        stage = 2;
    });
    while (stage.load() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Now the loop runs: the timed-out message is still delivered (as on
    // Windows), and its late answer must not satisfy the second send.
    EXPECT_TRUE(bx::PumpUntil([&] { return stage.load() == 2; }, 10000));
    t.join();
    EXPECT_EQ(ok1, 0);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(ok2, 1);
    // 7 * 3 = 21. Had the late answer to the first message been taken instead, this would be 100 *
    // 3 = 300.
    EXPECT_EQ(second, 21u);
    EXPECT_EQ(w.seen.size(), 2u);
}

// A thread waiting for an answer handles a message sent to it while its
// connection is readable too; that message's own send takes the waiting
// answer off the connection, and the outer wait must still find it.
TEST(Messages, AnswerTakenByANestedSendIsStillFound) {
    Logged a;
    std::atomic<int> stage{0};
    std::atomic<HWND> bWnd{0};
    // Plain variables are enough, since the main thread reads them after join.
    LRESULT timedOut = 1, outer = 0, nested = 0;
    std::thread b([&] {
        HWND w = bx::CreateWindowWithProc(0, "BxNested", "nested", 0, 0, 0, 1, 1, 0,
                                          [&](HWND h, UINT m, WPARAM wp, LPARAM l) -> LRESULT {
                                              if (m != WM_USER + 50) return DefWindowProcA(h, m, wp, l);
                                              nested = SendMessageA(a.hwnd, WM_USER + 4, 4, 0);
                                              return 0;
                                          });
        bWnd = w;
        // Tells whether a sent message waits in the queue of the calling thread, here B. The lock
        // is needed because the main thread adds to that queue.
        auto queued = [] {
            auto q = bx::msg::CurrentQueue();
            std::lock_guard<std::mutex> g(q->mu);
            return !q->sent.empty();
        };
        // Its answer comes only after the wait gave up, and stays unread.
        DWORD_PTR ignored = 0;
        // The main thread only yields until stage is 1, so one millisecond passes without an
        // answer.
        timedOut = SendMessageTimeoutA(a.hwnd, WM_USER + 1, 1, 0, SMTO_NORMAL, 1, &ignored);
        stage = 1;
        while (stage.load() < 2) std::this_thread::yield();
        // Waits until the notification is queued, for at least ten seconds at most a millisecond
        // apart, so a lost message ends in a failed check and not a hang.
        for (int i = 0; i < 10000 && !queued(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Now both the connection and the queue are ready when the next send waits.
        outer = SendMessageA(a.hwnd, WM_USER + 2, 2, 0);
        stage = 3;
        DestroyWindow(w);
    });
    while (stage.load() < 1) std::this_thread::yield();
    // The late message sends one to thread B that waits in B's queue.
    ASSERT_TRUE(bx::PumpUntil([&] { return a.seen.size() == 1; }, 10000));
    // A notification returns without waiting for B. A plain send would block this thread before it
    // could set stage to 2, which B is waiting for.
    ASSERT_TRUE(SendNotifyMessageA(bWnd.load(), WM_USER + 50, 0, 0));
    stage = 2;
    EXPECT_TRUE(bx::PumpUntil([&] { return stage.load() == 3; }, 20000));
    b.join();
    EXPECT_EQ(timedOut, 0);
    EXPECT_EQ(outer, 6);
    EXPECT_EQ(nested, 12);
    // The order shows the nesting: the outer send (2) was already on its way when B handled the
    // notification and sent 4 from inside its wait. The answers are 2 * 3 = 6 and 4 * 3 = 12.
    EXPECT_EQ(a.seen, (std::vector<std::pair<UINT, WPARAM>>{{WM_USER + 1, 1}, {WM_USER + 2, 2}, {WM_USER + 4, 4}}));
}

TEST(Messages, MalformedFramesAreDroppedAndTheProcessGoesOn) {
    Logged w;
    // The path of this process's own socket, so the test can connect to itself as a foreign
    // process would.
    std::string path = bx::desktop::SocketPath(bx::desktop::ProcessId(), bx::desktop::ProcessNonce());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) GTEST_SKIP() << "the desktop folder is too deep for a socket path";
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    // Mirrors the frame header byte for byte: 13 fields of four bytes, 52 in all, with no padding.
    // A change to the real header has to be made here too, or the frames are refused for the wrong
    // reason.
    struct Header {
        uint32_t magic, kind, seq, hwnd, msg, wParam;
        int32_t lParam;
        uint32_t senderPid, payload, extra;
        int32_t result;
        uint32_t status, length;
    };
    // A header addressed to the logged window, from which the cases below depart. Its message lies
    // in the recorded range, so a frame let through by mistake would show up in seen.
    auto good = [&](uint32_t kind) {
        return Header{0x534D5842, kind, 1, w.hwnd, WM_USER + 4, 4, 0, 1, 0, 0, 0, 0, 0};
    };
    std::vector<std::string> frames;
    // Keeps the first cut bytes of the header; the default keeps all of them.
    auto add = [&](Header h, size_t cut = SIZE_MAX) {
        std::string s(reinterpret_cast<const char*>(&h), sizeof h);
        frames.push_back(s.substr(0, std::min(cut, s.size())));
    };
    Header badMagic = good(1);
    badMagic.magic = 1;
    add(badMagic);
    Header huge = good(1);
    // Close to the 32-bit limit: adding the 52 header bytes in 32 bits would wrap round to 36, so
    // a check on such a sum would miss it.
    huge.length = 0xFFFFFFF0u;
    add(huge);
    Header badKind = good(9);
    add(badKind);
    // Arrives while no send is waiting for an answer.
    Header reply = good(4);
    add(reply);
    Header badPayload = good(1);
    badPayload.payload = 77;
    add(badPayload);
    Header shortCopy = good(1);  // promises more bytes than it sends, then hangs up
    shortCopy.msg = WM_COPYDATA;
    shortCopy.payload = 1;
    shortCopy.length = 1000;
    add(shortCopy);
    add(good(1), 10);  // a torn header
    frames.push_back("garbage that is not a frame at all, long enough to look like a header....");

    // Each frame gets its own connection, so one that is cut off for bad data cannot hide the
    // next.
    for (const auto& f : frames) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // With MSG_NOSIGNAL a connection already closed at the other end gives an error here
        // instead of a SIGPIPE that would end the test program.
        ASSERT_EQ(::send(fd, f.data(), f.size(), MSG_NOSIGNAL), static_cast<ssize_t>(f.size()));
        ::close(fd);
    }
    // The condition is never true, so this pumps for the full 100 ms and gives the frames time to
    // arrive and do damage.
    bx::PumpUntil([] { return false; }, 100);
    EXPECT_TRUE(w.seen.empty());

    // A well-formed send from another thread still works.
    LRESULT r = 0;
    std::atomic<bool> done{false};
    std::thread t([&] {
        r = SendMessageA(w.hwnd, WM_USER + 6, 6, 0);
        done = true;
    });
    EXPECT_TRUE(bx::PumpUntil([&] { return done.load(); }, 10000));
    t.join();
    EXPECT_EQ(r, 18);
}

}  // namespace
