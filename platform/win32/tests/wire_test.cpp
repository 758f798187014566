// The wire between processes, attacked from outside: a peer that writes raw
// frames on a process's socket, as any program of the same user could.
#include <fcntl.h>
#include <grp.h>
#include <linux/sockios.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <span>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/clock.h"
#include "platform/win32/desktop.h"
#include "platform/win32/message.h"
#include "platform/win32/message_wire.h"
#include "platform/win32/tests/backlog.h"
#include "platform/win32/tests/desktop_child.h"
#include "platform/win32/tests/support/raw_peer.h"
#include "platform/win32/window.h"

namespace {

using bx::testing::DesktopChild;
using bx::testing::FillBacklog;
using bx::testing::InSystemCall;
using bx::testing::RawFrame;
using bx::testing::RawHeader;
using bx::testing::RawPeer;
namespace wire = bx::msg::wire;

constexpr UINT kAskSenderPid = WM_USER + 1;
constexpr UINT kEcho = WM_USER + 3;
constexpr UINT kWireHeld = WM_USER + 12;
constexpr UINT kHold = WM_USER + 14;
constexpr UINT kGivenUp = WM_USER + 15;
constexpr uint32_t kNone = 0, kCopy = 1, kText = 2, kGetText = 3;
constexpr uint32_t kSendFrame = 1, kPostFrame = 2, kNotifyFrame = 3;

uint32_t Fnv(const std::string& s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

// A 16 MiB copy sent to the window arrives whole: the target answers the
// bytes' hash.
void ExpectLargeCopyArrives(HWND hwnd) {
    std::string payload(16u << 20, 'p');
    COPYDATASTRUCT cds;
    cds.dwData = 3;
    cds.cbData = static_cast<DWORD>(payload.size());
    cds.lpData = payload.data();
    EXPECT_EQ(static_cast<uint32_t>(SendMessageA(hwnd, WM_COPYDATA, 0, bx::PtrParam(&cds))), Fnv(payload));
}

// A helper process with one window whose caption is "echo".
struct Target {
    explicit Target(const std::vector<std::string>& env = {})
        : child({"window", "BxWireTarget", "echo", "0", "1"}, env) {
        auto hs = child.ReadyWindows();
        if (hs.size() == 1) hwnd = hs[0];
    }
    // Alive, answering, and still showing its own caption.
    void ExpectHealthy() {
        ASSERT_EQ(::kill(child.pid(), 0), 0) << "the target process died";
        EXPECT_EQ(SendMessageA(hwnd, kEcho, 20, 0), 41);
        char text[64] = {};
        EXPECT_EQ(SendMessageA(hwnd, WM_GETTEXT, sizeof text, bx::PtrParam(text)), 4);
        EXPECT_STREQ(text, "echo");
    }
    // What the target's wire holds now for frames from other processes, by
    // its own count: the process's memory also moves with its allocator.
    size_t Held() { return static_cast<uint32_t>(SendMessageA(hwnd, kWireHeld, 0, 0)); }
    RawHeader Header(uint32_t kind, UINT msg, uint32_t payload, uint32_t length) const {
        RawHeader h;
        h.kind = kind;
        h.hwnd = hwnd;
        h.msg = msg;
        h.payload = payload;
        h.length = length;
        return h;
    }
    DesktopChild child;
    HWND hwnd = 0;
};

// What each payload kind carries as a body when it is the wrong one: for
// WM_COPYDATA a text shaped like a copy-data record whose pointer the sender
// chose, for WM_SETTEXT copy-data bytes.
std::string BodyFor(uint32_t payload) {
    switch (payload) {
    case kCopy:
        return std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    case kText: {
        std::string fake(24, '\0');
        uint64_t bogus = 0x0000000000001000ull;  // where a trusting receiver would read
        fake[8] = 16;
        std::memcpy(&fake[16], &bogus, sizeof bogus);
        return fake;
    }
    default:
        return {};
    }
}

TEST(Wire, FrameWhosePayloadDoesNotFitItsMessageIsRefused) {
    Target t;
    ASSERT_NE(t.hwnd, 0u);
    struct Case {
        UINT msg;
        uint32_t fitting;
    };
    const Case messages[] = {{WM_COPYDATA, kCopy}, {WM_SETTEXT, kText}, {WM_GETTEXT, kGetText}, {kEcho, kNone}};
    RawPeer peer(t.hwnd);
    ASSERT_TRUE(peer.connected());
    uint32_t seq = 100;
    for (const Case& c : messages) {
        for (uint32_t payload : {kNone, kCopy, kText, kGetText}) {
            if (payload == c.fitting) continue;
            SCOPED_TRACE("message " + std::to_string(c.msg) + " payload " + std::to_string(payload));
            std::string body = BodyFor(payload);
            for (uint32_t kind : {kNotifyFrame, kSendFrame}) {
                RawHeader h = t.Header(kind, c.msg, payload, static_cast<uint32_t>(body.size()));
                h.seq = ++seq;
                h.wParam = 1;
                h.lParam = 0x40000001;  // what a pointer of the receiver's could look like
                ASSERT_TRUE(peer.Write(RawFrame(h, body)));
                if (kind != kSendFrame) continue;
                auto reply = peer.ReadReply();
                ASSERT_TRUE(reply.has_value());
                EXPECT_EQ(reply->seq, seq);
                EXPECT_EQ(reply->status, static_cast<uint32_t>(wire::kRefused));
                EXPECT_EQ(reply->result, 0);
            }
        }
    }
    // The stream stays in step: a good frame after all of them is answered.
    RawHeader good = t.Header(kSendFrame, kEcho, kNone, 0);
    good.seq = 999;
    good.wParam = 7;
    ASSERT_TRUE(peer.Write(RawFrame(good)));
    auto reply = peer.ReadReply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->seq, 999u);
    EXPECT_EQ(reply->status, 0u);
    EXPECT_EQ(reply->result, 15);
    t.ExpectHealthy();
}

TEST(Wire, FittingPayloadsWithWrongBodiesAreRefused) {
    Target t;
    ASSERT_NE(t.hwnd, 0u);
    struct Case {
        const char* what;
        uint32_t kind;
        UINT msg;
        uint32_t payload;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"a plain message with bytes", kSendFrame, kEcho, kNone, "xyz"},
        {"a text request with bytes", kSendFrame, WM_GETTEXT, kGetText, "xyz"},
        {"a posted message with bytes", kPostFrame, kEcho, kNone, "xyz"},
        {"a posted copy", kPostFrame, WM_COPYDATA, kNone, ""},
        {"a posted text", kPostFrame, WM_SETTEXT, kNone, ""},
        {"a posted copy with its bytes", kPostFrame, WM_COPYDATA, kCopy, "abc"},
    };
    RawPeer peer(t.hwnd);
    ASSERT_TRUE(peer.connected());
    uint32_t seq = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawHeader h = t.Header(c.kind, c.msg, c.payload, static_cast<uint32_t>(c.body.size()));
        h.seq = ++seq;
        h.lParam = 0x40000001;
        ASSERT_TRUE(peer.Write(RawFrame(h, c.body)));
        if (c.kind == kSendFrame) {
            auto reply = peer.ReadReply();
            ASSERT_TRUE(reply.has_value());
            EXPECT_EQ(reply->status, static_cast<uint32_t>(wire::kRefused));
        }
    }
    t.ExpectHealthy();
}

TEST(Wire, ReceiverTakesTheSenderFromTheSocketNotFromTheFrame) {
    Target t;
    ASSERT_NE(t.hwnd, 0u);
    RawPeer peer(t.hwnd);
    ASSERT_TRUE(peer.connected());
    for (uint32_t claimed : {0u, 1u, static_cast<uint32_t>(t.child.pid()), 0xFFFFFFFFu}) {
        RawHeader h = t.Header(kSendFrame, kAskSenderPid, kNone, 0);
        h.claimedPid = claimed;
        ASSERT_TRUE(peer.Write(RawFrame(h)));
        auto reply = peer.ReadReply();
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->result, static_cast<int32_t>(::getpid())) << "claimed " << claimed;
    }
}

TEST(Wire, PointerMessagesCannotBePostedToAnotherProcess) {
    Target t;
    ASSERT_NE(t.hwnd, 0u);
    char text[] = "posted";
    for (UINT msg : {WM_COPYDATA, WM_SETTEXT, WM_GETTEXT}) {
        SetLastError(0);
        EXPECT_FALSE(PostMessageA(t.hwnd, msg, 0, bx::PtrParam(text))) << msg;
        EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY);
    }
    t.ExpectHealthy();
}

// A number from another process never turns into a pointer of this one, even
// when it equals a pointer token alive here.
TEST(Wire, NumberFromAnotherProcessIsNeverAPointerHere) {
    constexpr UINT kDeref = WM_USER + 20;
    int secret = 77;
    std::vector<int> seen;  // what each message found behind its lParam
    HWND h = bx::CreateWindowWithProc(0, "BxDeref", "deref", 0, 0, 0, 1, 1, 0,
                                      [&seen](HWND hw, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                          if (m != kDeref) return DefWindowProcA(hw, m, w, l);
                                          const int* p = bx::LParamAs<const int>(l);
                                          seen.push_back(p ? *p : -1);
                                          return p ? *p : -1;
                                      });
    ASSERT_NE(h, 0u);
    bx::PtrParam token(&secret);
    ASSERT_EQ(SendMessageA(h, kDeref, 0, token), 77);  // within the process it is a pointer
    seen.clear();

    bx::desktop::WindowRecord rec;
    ASSERT_TRUE(bx::desktop::ReadWindow(h, &rec));
    const bx::desktop::SocketAddress addr(bx::desktop::SocketPath(rec.pid, rec.nonce));
    ASSERT_TRUE(addr.ok());
    RawHeader hd;
    hd.kind = kSendFrame;
    hd.hwnd = h;
    hd.msg = kDeref;
    hd.lParam = static_cast<uint32_t>(token.value());
    RawHeader posted = hd;
    posted.kind = kPostFrame;
    std::string frame = RawFrame(posted) + RawFrame(hd);  // posted first, then sent

    // Another process: only system calls between fork and exit.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, addr.get(), addr.size()) != 0) ::_exit(10);
        if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) ::_exit(11);
        unsigned char reply[52];
        size_t got = 0;
        while (got < sizeof reply) {
            ssize_t r = ::recv(fd, reply + got, sizeof reply - got, 0);
            if (r <= 0) ::_exit(12);
            got += static_cast<size_t>(r);
        }
        int32_t result;
        std::memcpy(&result, reply + 40, sizeof result);
        ::_exit(result == -1 ? 0 : result == 77 ? 1 : 13);
    }
    int status = 0;
    bool ended = bx::PumpUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 20000);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the sender's number was taken for a pointer";
    EXPECT_TRUE(bx::PumpUntil([&] { return seen.size() == 2; }, 10000));
    EXPECT_EQ(seen, (std::vector<int>{-1, -1})) << "the posted and the sent message";
    // A message of this process posted with the same number still finds the pointer.
    ASSERT_TRUE(PostMessageA(h, kDeref, 0, token));
    EXPECT_TRUE(bx::PumpUntil([&] { return seen.size() == 3; }, 10000));
    EXPECT_EQ(seen.back(), 77);
    DestroyWindow(h);
}

TEST(Wire, FramesAtAndPastTheSizeLimit) {
    Target t;
    ASSERT_NE(t.hwnd, 0u);
    {
        // The largest payload goes through whole.
        std::string big(wire::kMaxPayload, '\0');
        for (size_t i = 0; i < big.size(); i += 4093) big[i] = static_cast<char>(i / 4093);
        RawPeer peer(t.hwnd);
        ASSERT_TRUE(peer.connected());
        ASSERT_TRUE(peer.Write(RawFrame(t.Header(kSendFrame, WM_COPYDATA, kCopy, wire::kMaxPayload), big)));
        auto reply = peer.ReadReply(60000);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->status, 0u);
        EXPECT_EQ(static_cast<uint32_t>(reply->result), Fnv(big));
    }
    for (uint32_t length : {wire::kMaxPayload + 1, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        RawPeer peer(t.hwnd);
        ASSERT_TRUE(peer.connected());
        ASSERT_TRUE(peer.Write(RawFrame(t.Header(kSendFrame, WM_COPYDATA, kCopy, length), "abc")));
        EXPECT_TRUE(peer.ClosedByPeer(10000)) << length;
    }
    {
        // Cut off mid-way, then gone.
        RawPeer peer(t.hwnd);
        ASSERT_TRUE(peer.connected());
        ASSERT_TRUE(peer.Write(RawFrame(t.Header(kSendFrame, WM_COPYDATA, kCopy, 4096), std::string(1000, 'x'))));
    }
    {
        // A text request asking for more than an answer may hold gets the part that fits.
        RawPeer peer(t.hwnd);
        ASSERT_TRUE(peer.connected());
        RawHeader h = t.Header(kSendFrame, WM_GETTEXT, kGetText, 0);
        h.wParam = 0xFFFFFFFFu;
        ASSERT_TRUE(peer.Write(RawFrame(h)));
        auto reply = peer.ReadReply();
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->data, "echo");
    }
    t.ExpectHealthy();
}

TEST(Wire, IdleConnectionsDeclaringHugeFramesCostLittle) {
    Target t;
    ASSERT_NE(t.hwnd, 0u);
    t.ExpectHealthy();
    constexpr size_t kIdle = 32;
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (size_t i = 0; i < kIdle; ++i) {
        auto p = std::make_unique<RawPeer>(t.hwnd);
        ASSERT_TRUE(p->connected());
        ASSERT_TRUE(p->Write(RawFrame(t.Header(kSendFrame, WM_COPYDATA, kCopy, wire::kMaxPayload), "x")));
        peers.push_back(std::move(p));
    }
    t.ExpectHealthy();
    // Each holds its place in a queue and a first piece of the body, never
    // what its header declares; the test's own connection holds a place too.
    const size_t held = t.Held();
    EXPECT_LE(held, kIdle * (wire::kFrameOverhead + (128u << 10)) + 2 * wire::kFrameOverhead)
        << kIdle << " idle connections hold " << (held >> 10) << " KiB";
}

TEST(Wire, BytesHeldForAllConnectionsStayWithinOneLimit) {
    Target t;
    ASSERT_NE(t.hwnd, 0u);
    t.ExpectHealthy();
    constexpr int kPeers = 6;
    const size_t each = wire::kMaxPayload - (1u << 20);  // never a whole frame
    std::string head = RawFrame(t.Header(kSendFrame, WM_COPYDATA, kCopy, wire::kMaxPayload));
    std::string stream = head + std::string(each, 'm');
    std::vector<std::unique_ptr<RawPeer>> peers;
    std::vector<size_t> sent(kPeers, 0);
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(std::make_unique<RawPeer>(t.hwnd));
        ASSERT_TRUE(peers.back()->connected());
    }
    // Push until the target takes no more from anyone. Its own count of what
    // it holds is checked each time it pauses, never its process memory.
    size_t total = 0;
    size_t held = 0;
    for (int idle = 0; idle < 50;) {
        size_t moved = 0;
        for (int i = 0; i < kPeers; ++i) {
            size_t n = peers[i]->WriteSome(stream, sent[i]);
            sent[i] += n;
            moved += n;
        }
        total += moved;
        if (moved) {
            idle = 0;
            continue;
        }
        ++idle;
        held = std::max(held, t.Held());
        ::usleep(10000);
    }
    EXPECT_LT(total, kPeers * stream.size()) << "every byte was taken in";
    EXPECT_GT(held, 0u);
    EXPECT_LE(held, wire::kAllLimit) << "the target held " << (held >> 20) << " MiB";

    // Once they are gone, the room is free again for a whole large copy.
    peers.clear();
    ExpectLargeCopyArrives(t.hwnd);
    t.ExpectHealthy();
}

TEST(Wire, ConnectionStalledMidFrameIsDroppedIdleOneIsKept) {
    // The helper's clock runs a hundred times faster: its ten seconds of
    // patience with a stalled frame pass in a tenth of a second.
    Target t({"BX_CLOCK_SCALE=100"});
    ASSERT_NE(t.hwnd, 0u);
    RawPeer idle(t.hwnd);
    RawPeer stalled(t.hwnd);
    ASSERT_TRUE(idle.connected());
    ASSERT_TRUE(stalled.connected());
    ASSERT_TRUE(stalled.Write(RawFrame(t.Header(kSendFrame, WM_COPYDATA, kCopy, 1000), std::string(10, 's'))));
    EXPECT_TRUE(stalled.ClosedByPeer(20000));

    RawHeader h = t.Header(kSendFrame, kEcho, kNone, 0);
    h.wParam = 5;
    ASSERT_TRUE(idle.Write(RawFrame(h)));
    auto reply = idle.ReadReply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->result, 11);
    t.ExpectHealthy();
}

// Peers that declare huge frames, fill the shared budget and then keep it
// with a byte now and then: a command asked while they hold it gets in at
// once, the trickling peers are dropped when their frames' deadline passes,
// and a large copy then goes through whole.
TEST(Wire, PeersTricklingIntoHugeFramesDoNotStarveTheOthers) {
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    // The target's clock runs twice as fast: the frames' deadline comes in half the time.
    constexpr int kScale = 2;
    Target t({"BX_CLOCK_SCALE=" + std::to_string(kScale)});
    ASSERT_NE(t.hwnd, 0u);
    t.ExpectHealthy();
    constexpr int kPeers = 6;
    // Never a whole frame, however many bytes trickle after it.
    const std::string stream = RawFrame(t.Header(kSendFrame, WM_COPYDATA, kCopy, wire::kMaxPayload)) +
                               std::string(wire::kMaxPayload - (1u << 20), 'm');
    std::vector<std::unique_ptr<RawPeer>> peers;
    std::vector<size_t> sent(kPeers, 0);
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(std::make_unique<RawPeer>(t.hwnd));
        ASSERT_TRUE(peers.back()->connected());
    }
    const auto start = Clock::now();
    // Each frame's deadline runs from the target's first read of it. Each peer
    // writes its header and a byte, and the time that read falls in is taken
    // from both sides: before the write, and once the socket holds nothing
    // the target has not read (a busy target may read it much later).
    std::vector<Clock::duration> firstByte(kPeers, Clock::duration::zero());
    std::vector<Clock::duration> firstRead(kPeers, Clock::duration::zero());
    const size_t head = wire::kHeaderSize + 1;
    for (int i = 0; i < kPeers; ++i) {
        firstByte[i] = Clock::now() - start;
        ASSERT_EQ(peers[i]->WriteSome(stream.substr(0, head), 0), head);
        sent[i] = head;
    }
    for (int i = 0; i < kPeers; ++i) {
        const auto until = Clock::now() + std::chrono::seconds(20);
        int queued = 0;
        while (::ioctl(peers[i]->fd(), SIOCOUTQ, &queued) == 0 && queued > 0 && Clock::now() < until) ::usleep(1000);
        ASSERT_EQ(queued, 0) << "peer " << i << ": the target never read its first bytes";
        firstRead[i] = Clock::now() - start;
    }
    const auto deadline = std::chrono::milliseconds(wire::FrameDeadlineMs(wire::kMaxPayload) / kScale);
    const auto firstFirstByte = *std::min_element(firstByte.begin(), firstByte.end());
    const auto lastFirstRead = *std::max_element(firstRead.begin(), firstRead.end());
    // From here on the peers keep their frames alive, a byte at a time, until
    // dropped: never stalled, whatever the test itself waits for. The bytes
    // are those of the frame's own body, so they may come between the push's.
    std::vector<std::atomic<Clock::rep>> droppedAt(kPeers);  // since start; 0 while it holds its frame
    const auto dropped = [&](int i) { return Clock::duration(droppedAt[i].load()); };
    // Since start: the last time each was seen still holding its frame. A
    // drop is seen only at the next look, up to a round later; it came after
    // this.
    std::vector<std::atomic<Clock::rep>> heldAt(kPeers);
    const auto held = [&](int i) { return Clock::duration(heldAt[i].load()); };
    std::thread trickle([&] {
        while (Clock::now() - start < lastFirstRead + deadline + std::chrono::milliseconds(8000)) {
            bool any = false;
            for (int i = 0; i < kPeers; ++i) {
                if (droppedAt[i].load() != 0) continue;
                const auto looked = Clock::now() - start;
                // A full socket takes nothing now; a closed one refuses.
                if (::send(peers[i]->fd(), "m", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN &&
                    errno != EWOULDBLOCK) {
                    droppedAt[i] = (Clock::now() - start).count();
                    continue;
                }
                heldAt[i] = looked.count();
                any = true;
            }
            if (!any) return;
            ::usleep(100000);
        }
    });
    // Push while the target takes anything from anyone. What it has read of
    // the peers' frames it holds in its budget; the budget is full once it
    // holds more than half of it and has taken nothing for a while.
    std::atomic<size_t> taken{0};
    std::atomic<bool> full{false};
    std::thread push([&] {
        std::vector<bool> gone(kPeers, false);
        for (auto idle = Clock::duration::zero(); idle < std::chrono::milliseconds(2000);) {
            std::vector<pollfd> fds;
            std::vector<int> which;
            for (int i = 0; i < kPeers; ++i) {
                if (gone[i] || sent[i] == stream.size()) continue;
                fds.push_back({peers[i]->fd(), POLLOUT, 0});
                which.push_back(i);
            }
            if (fds.empty()) break;
            const auto polled = Clock::now();
            const int ready = ::poll(fds.data(), fds.size(), 500);
            if (ready < 0) break;
            idle = ready == 0 ? idle + (Clock::now() - polled) : Clock::duration::zero();
            size_t read = 0;
            for (int i = 0; i < kPeers; ++i) {
                int queued = 0;
                // What waits in the socket may hold trickled bytes too.
                if (!gone[i] && ::ioctl(peers[i]->fd(), SIOCOUTQ, &queued) == 0)
                    read += sent[i] - std::min(sent[i], static_cast<size_t>(queued));
            }
            taken = read;
            if (idle > Clock::duration::zero() && read > wire::kAllLimit / 2) full = true;
            for (size_t k = 0; k < fds.size() && ready > 0; ++k) {
                const int i = which[k];
                if (fds[k].revents & (POLLERR | POLLHUP)) gone[i] = true;
                if (!(fds[k].revents & POLLOUT) || gone[i]) continue;
                sent[i] += peers[i]->WriteSome(stream, sent[i]);
            }
        }
    });
    // The command is asked while the peers hold the room: once the budget is
    // full, or, on a machine too busy to fill it that soon, while they still
    // pour in, half their frames' deadline before any of them may be dropped.
    const auto askBy = firstFirstByte + deadline / 2;
    while (!full && Clock::now() - start < askBy) ::usleep(10000);
    const auto askedAt = Clock::now() - start;
    const bool wasFull = full;
    const size_t takenWhenAsked = taken;
    // Answered before any of them is dropped, however long the target's turns
    // take on a busy machine; an answer that comes only after a drop, or
    // none even then, is the starvation this test is about.
    const auto answerLimit = lastFirstRead + deadline + std::chrono::milliseconds(8000) - askedAt;
    DWORD_PTR answer = 0;
    const LRESULT answered = SendMessageTimeoutA(t.hwnd, kEcho, 7, 0, SMTO_BLOCK,
                                                 static_cast<UINT>(std::max<long long>(ms(answerLimit), 1)), &answer);
    const auto answeredAt = Clock::now() - start;
    push.join();
    std::printf("asked after %lld ms while the peers held %zu MiB (%s), answered in %lld ms\n", ms(askedAt),
                takenWhenAsked >> 20, wasFull ? "the budget full" : "still pouring in", ms(answeredAt - askedAt));
    // The case was reached: every peer's frame was being read and none could
    // have reached its deadline yet.
    for (int i = 0; i < kPeers; ++i)
        EXPECT_LT(askedAt, firstByte[i] + deadline) << "asked when peer " << i << " could have been dropped";
    EXPECT_NE(answered, 0) << "the command was not answered";
    EXPECT_EQ(answer, 15u);

    // A large copy waits only until they are gone.
    ExpectLargeCopyArrives(t.hwnd);
    trickle.join();
    for (int i = 0; i < kPeers; ++i) {
        ASSERT_NE(dropped(i), Clock::duration::zero()) << "peer " << i << " still holds its frame";
        EXPECT_LT(answeredAt, held(i)) << "the command waited for peer " << i << " to be dropped (asked after "
                                       << ms(askedAt) << " ms, answered after " << ms(answeredAt)
                                       << " ms, last seen holding its frame after " << ms(held(i)) << " ms)";
        // Their frames' own deadline, not the pause of a stalled one.
        EXPECT_GE(dropped(i), firstByte[i] + deadline) << "peer " << i;
        EXPECT_LT(dropped(i), firstRead[i] + deadline + std::chrono::milliseconds(5000)) << "peer " << i;
    }
    t.ExpectHealthy();
}

// More idle peers than a process keeps connections for: a new peer is still
// taken (the idle one quiet longest makes way), and a peer whose idle
// connection went connects again without losing its message.
TEST(Wire, IdleConnectionsPastTheLimitDoNotLockOutANewPeer) {
    Target t;
    ASSERT_NE(t.hwnd, 0u);
    t.ExpectHealthy();  // this thread's connection, quiet from now on
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < 256 + 16; ++i) {
        peers.push_back(std::make_unique<RawPeer>(t.hwnd));
        ASSERT_TRUE(peers.back()->connected()) << i;
    }
    // A peer that connects now, as a host started again would.
    LRESULT answer = 0;
    BOOL answered = FALSE;
    const auto askedAt = std::chrono::steady_clock::now();
    std::thread fresh([&] {
        DWORD_PTR r = 0;
        answered = SendMessageTimeoutA(t.hwnd, kEcho, 9, 0, SMTO_BLOCK, 5000, &r);
        answer = static_cast<LRESULT>(r);
    });
    fresh.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(answer, 19);
    EXPECT_LT(std::chrono::steady_clock::now() - askedAt, std::chrono::milliseconds(2000));
    // The connection this thread made first was the quietest: it went, and
    // the next message finds its way all the same.
    t.ExpectHealthy();
    // The oldest raw peers made way; the newest are still there.
    EXPECT_TRUE(peers.front()->ClosedByPeer(5000));
    RawHeader h = t.Header(kSendFrame, kEcho, kNone, 0);
    h.wParam = 4;
    ASSERT_TRUE(peers.back()->Write(RawFrame(h)));
    auto reply = peers.back()->ReadReply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->result, 9);
}

// The socket through which the process that owns `hwnd` receives.
std::string SocketOf(HWND hwnd) {
    bx::desktop::WindowRecord rec;
    if (!bx::desktop::ReadWindow(hwnd, &rec)) return {};
    return bx::desktop::SocketPath(rec.pid, rec.nonce);
}

// Holds a process still, as a machine too busy to run it would, while alive.
class Held {
public:
    explicit Held(pid_t pid) : pid_(pid) {
        int status = 0;
        stopped_ = ::kill(pid_, SIGSTOP) == 0 && ::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
    }
    ~Held() { ::kill(pid_, SIGCONT); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    bool stopped() const { return stopped_; }

private:
    pid_t pid_;
    bool stopped_ = false;
};

// Listens in place of a process's own socket, as a receiver that cannot take
// frames: Drop reads the start of each frame and then drops its connection
// (as one whose room others hold); Refuse takes no connection at all, its
// backlog full; Stammer reads a request and writes the first bytes of its
// answer's header, then nothing more; Foretell answers each request with
// kForetoldResult, and before its first answer writes answers of another
// result to the next requests, which were not sent yet. A Refuse, Stammer or
// Foretell receiver goes away
// after a while, so that a sender that would wait for it for ever fails the
// test instead of hanging it.
class StandIn {
public:
    enum Mode { Drop, Refuse, Stammer, Foretell };
    static constexpr uint32_t kForetoldResult = 7;
    StandIn(HWND hwnd, Mode mode) : path_(SocketOf(hwnd)) {
        if (path_.empty()) return;
        ::unlink(path_.c_str());
        const bx::desktop::SocketAddress addr(path_);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd_ < 0 || !addr.ok() || ::bind(fd_, addr.get(), addr.size()) != 0 ||
            ::listen(fd_, mode == Refuse ? 0 : 16) != 0)
            return;
        if (mode == Refuse) {
            filler_ = std::make_unique<RawPeer>(path_);  // the one place its backlog has
            ready_ = filler_->connected();
        } else {
            ready_ = true;
        }
        thread_ = std::thread([this, mode] { mode == Drop ? Dropping() : mode == Refuse ? Refusing() : Answering(mode); });
    }
    ~StandIn() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;
    bool ready() const { return ready_; }
    int drops() const { return drops_.load(); }
    int stammered() const { return stammered_.load(); }
    int answered() const { return answered_.load(); }

private:
    void Dropping() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            pollfd in{c, POLLIN, 0};
            char start[4096];
            if (::poll(&in, 1, 1000) > 0) (void)::recv(c, start, sizeof start, MSG_DONTWAIT);
            ::close(c);
            ++drops_;
        }
    }
    // Takes one connection and answers each request read on it, as its mode says.
    void Answering(Mode mode) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int c = -1;
        bool silent = false;
        while (!stop_ && std::chrono::steady_clock::now() < until) {
            if (silent) {
                ::usleep(10000);
                continue;
            }
            pollfd p{c < 0 ? fd_ : c, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            if (c < 0) {
                c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                continue;
            }
            uint8_t head[wire::kHeaderSize];
            if (::recv(c, head, sizeof head, MSG_WAITALL) != sizeof head) {
                silent = true;
                continue;
            }
            RawHeader reply;
            reply.kind = 4;
            std::memcpy(&reply.seq, head + 8, sizeof reply.seq);
            std::string answer;
            if (mode == Stammer) {
                answer = RawFrame(reply).substr(0, 10);
                silent = true;
            } else {
                for (uint32_t ahead = answered_++ == 0 ? 8 : 0; ahead > 0; --ahead) {
                    RawHeader foretold = reply;
                    foretold.seq += ahead;
                    foretold.result = kForetoldResult + 1;
                    answer += RawFrame(foretold);
                }
                reply.result = kForetoldResult;
                answer += RawFrame(reply);
            }
            if (::send(c, answer.data(), answer.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer.size()))
                silent = true;
            else if (mode == Stammer)
                ++stammered_;
        }
        if (c >= 0) ::close(c);
    }
    void Refusing() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!stop_ && std::chrono::steady_clock::now() < until) ::usleep(10000);
        ::close(fd_);  // wakes a sender waiting to be taken
        fd_ = -1;
    }
    std::string path_;
    int fd_ = -1;
    std::unique_ptr<RawPeer> filler_;
    bool ready_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> drops_{0};
    std::atomic<int> stammered_{0};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

// A receiver that cannot take a frame holds a send with a time-out no longer
// than that time-out, and the frame is offered again meanwhile; a post or a
// notification no longer than a frame of its size takes at the wire's honest
// pace (a small one: well under a second), failing as a full queue does.
// Measured on the platform clock.
TEST(Wire, SendsToAReceiverThatCannotTakeThemKeepTheirTime) {
    Target t;
    ASSERT_NE(t.hwnd, 0u);
    const std::string copy(1u << 20, 'd');  // more than a socket holds unread
    auto sendCopy = [&copy](HWND h) {
        COPYDATASTRUCT cds;
        cds.cbData = static_cast<DWORD>(copy.size());
        cds.lpData = const_cast<char*>(copy.data());
        DWORD_PTR answer = 5;
        const LRESULT ok = SendMessageTimeoutA(h, WM_COPYDATA, 0, bx::PtrParam(&cds), SMTO_NORMAL, 1500, &answer);
        return ok != 0 || answer != 0;
    };
    auto notifyCopy = [&copy](HWND h) {
        COPYDATASTRUCT cds;
        cds.cbData = static_cast<DWORD>(copy.size());
        cds.lpData = const_cast<char*>(copy.data());
        return SendNotifyMessageA(h, WM_COPYDATA, 0, bx::PtrParam(&cds)) != 0;
    };
    auto post = [](HWND h) { return PostMessageA(h, kEcho, 1, 0) != 0; };
    auto notify = [](HWND h) { return SendNotifyMessageA(h, kEcho, 1, 0) != 0; };
    struct Case {
        const char* what;
        StandIn::Mode mode;
        std::function<bool(HWND)> call;
        bool done;        // what the call returns
        DWORD error;      // and its error when it fails
        int64_t limitMs;  // the longest it may hold the caller (real ms)
        bool offeredAgain;
    };
    const DWORD quota = ERROR_NOT_ENOUGH_QUOTA;
    const std::vector<Case> cases = {
        {"a copy sent with a time-out, to a receiver that drops it", StandIn::Drop, sendCopy, false, ERROR_TIMEOUT,
         1500, true},
        {"a copy notified, to a receiver that drops it", StandIn::Drop, notifyCopy, false, quota,
         wire::PostLimitMs(copy.size()), true},
        {"a post, to a receiver that reads it whole before it drops it", StandIn::Drop, post, true, 0,
         wire::PostLimitMs(0), false},
        {"a copy sent with a time-out, to a receiver that takes no connection", StandIn::Refuse, sendCopy, false,
         ERROR_TIMEOUT, 1500, false},
        {"a copy notified, to a receiver that takes no connection", StandIn::Refuse, notifyCopy, false, quota,
         wire::PostLimitMs(copy.size()), false},
        {"a post, to a receiver that takes no connection", StandIn::Refuse, post, false, quota, wire::PostLimitMs(0),
         false},
        {"a notification, to a receiver that takes no connection", StandIn::Refuse, notify, false, quota,
         wire::PostLimitMs(0), false},
    };
    // Scheduling on a busy machine, beyond the limit itself.
    constexpr int64_t kSlackMs = 750;
    const double scale = bx::RealClockActive() ? bx::ClockScale() : 1.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StandIn receiver(t.hwnd, c.mode);
        ASSERT_TRUE(receiver.ready());
        SetLastError(0);
        const int64_t before = bx::MonotonicMs();
        const bool done = c.call(t.hwnd);
        const int64_t took = bx::MonotonicMs() - before;
        EXPECT_EQ(done, c.done);
        if (!c.done) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        EXPECT_LT(took, static_cast<int64_t>(static_cast<double>(c.limitMs + kSlackMs) * scale))
            << "held the caller " << took << " ms";
        if (c.offeredAgain) {
            EXPECT_GE(receiver.drops(), 2) << "the frame was not offered again";
        }
    }
}

// A timed send to a receiver that begins its answer and stops: the send
// returns by its time-out all the same.
TEST(Wire, ATimedSendToAReceiverThatStopsMidAnswerKeepsItsTime) {
    Target t;
    ASSERT_NE(t.hwnd, 0u);
    StandIn receiver(t.hwnd, StandIn::Stammer);
    ASSERT_TRUE(receiver.ready());
    constexpr UINT kTimeoutMs = 200;
    // Scheduling on a busy machine, beyond the time-out itself.
    constexpr int kSlackMs = 750;
    DWORD_PTR answer = 5;
    SetLastError(0);
    const auto before = std::chrono::steady_clock::now();
    const LRESULT done = SendMessageTimeoutA(t.hwnd, kEcho, 1, 0, SMTO_NORMAL, kTimeoutMs, &answer);
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_EQ(receiver.stammered(), 1) << "the receiver never began its answer";
    EXPECT_EQ(done, 0);
    EXPECT_EQ(answer, 0u);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_GE(took, std::chrono::milliseconds(kTimeoutMs));
    EXPECT_LT(took, std::chrono::milliseconds(kTimeoutMs + kSlackMs))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

// A receiver that answers requests not sent yet: those answers are dropped,
// so each send is given the answer written to it once it was read.
TEST(Wire, AnswersToSendsNeverMadeAreDropped) {
    Target t;
    ASSERT_NE(t.hwnd, 0u);
    StandIn receiver(t.hwnd, StandIn::Foretell);
    ASSERT_TRUE(receiver.ready());
    for (int send = 1; send <= 3; ++send) {
        SCOPED_TRACE(send);
        DWORD_PTR answer = 0;
        EXPECT_NE(SendMessageTimeoutA(t.hwnd, kEcho, 1, 0, SMTO_NORMAL, 5000, &answer), 0);
        EXPECT_EQ(answer, StandIn::kForetoldResult);
        EXPECT_EQ(receiver.answered(), send);
    }
}

std::atomic<int> g_usr1Seen{0};

// A plain send whose connect meets a receiver with its queue of new peers full
// and is interrupted by a signal (a handler without SA_RESTART) goes back to
// waiting, and is answered as soon as the receiver takes peers again.
TEST(Wire, APlainSendInterruptedWhileItWaitsForRoomIsAnsweredWhenRoomComes) {
    using Clock = std::chrono::steady_clock;
    Target t;
    ASSERT_NE(t.hwnd, 0u);
    t.ExpectHealthy();
    auto held = std::make_unique<Held>(t.child.pid());
    ASSERT_TRUE(held->stopped());
    std::vector<int> fillers = FillBacklog(SocketOf(t.hwnd));
    ASSERT_FALSE(fillers.empty());
    struct sigaction sa = {}, old = {};
    sa.sa_handler = [](int) { g_usr1Seen.fetch_add(1); };
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &sa, &old), 0);
    g_usr1Seen = 0;
    std::atomic<pid_t> tid{0};
    std::atomic<bool> answered{false};
    LRESULT result = 0;
    Clock::time_point answeredAt;
    std::thread sender([&] {
        tid = static_cast<pid_t>(::syscall(SYS_gettid));
        result = SendMessageA(t.hwnd, kEcho, 5, 0);
        answeredAt = Clock::now();
        answered = true;
    });
    while (tid == 0) std::this_thread::yield();
    const bool waited = InSystemCall(::getpid(), tid, SYS_connect);
    ::syscall(SYS_tgkill, ::getpid(), tid.load(), SIGUSR1);
    while (g_usr1Seen == 0) std::this_thread::yield();
    // After the signal it waits for room again, not for some other signal.
    const bool waitsAgain = waited && InSystemCall(::getpid(), tid, SYS_connect);
    for (int fd : fillers) ::close(fd);
    held.reset();
    const auto freed = Clock::now();
    // A send that slept on would hold the test: signals wake it in the end.
    for (int i = 0; i < 400 && !answered; ++i) {
        if (i >= 200) ::syscall(SYS_tgkill, ::getpid(), tid.load(), SIGUSR1);
        ::usleep(50000);
    }
    sender.join();
    ::sigaction(SIGUSR1, &old, nullptr);
    EXPECT_TRUE(waited) << "the send never waited in its connect";
    EXPECT_TRUE(waitsAgain) << "after the signal the send no longer waited for room";
    EXPECT_EQ(result, 11);
    EXPECT_LT(answeredAt - freed, std::chrono::seconds(1))
        << std::chrono::duration_cast<std::chrono::milliseconds>(answeredAt - freed).count() << " ms after room came";
}

// A program that ends on SIGTERM stops its sends without a time-out from its
// handler: the send waiting for a receiver that takes no peer returns at once,
// cancelled, while that receiver is still held.
TEST(Wire, AProgramsSignalEndsItsSendWaitingForRoom) {
    Target t;
    ASSERT_NE(t.hwnd, 0u);
    Held held(t.child.pid());
    ASSERT_TRUE(held.stopped());
    std::vector<int> fillers = FillBacklog(SocketOf(t.hwnd));
    ASSERT_FALSE(fillers.empty());
    DesktopChild program({"send-until-stopped", std::to_string(t.hwnd)});
    ASSERT_TRUE(program.started());
    ASSERT_EQ(program.ReadLine(), "SENDING");
    EXPECT_TRUE(InSystemCall(program.pid(), program.pid(), SYS_connect)) << "the send never waited in its connect";
    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    const std::string sent = program.ReadLine();
    EXPECT_EQ(sent, "SENT 0 " + std::to_string(ERROR_CANCELLED));
    if (sent.rfind("SENT", 0) == 0) {
        EXPECT_EQ(program.Wait(), 0);
    }
    for (int fd : fillers) ::close(fd);
}

// The stop ends a wait for an answer too, whatever the receiver does, but
// tells the program that its message may have been taken (not cancelled), so
// that it is never sent twice.
TEST(Wire, AProgramsSignalEndsTheWaitForAnAnswerAsMaybeTaken) {
    Target t;
    ASSERT_NE(t.hwnd, 0u);
    DesktopChild program({"send-until-stopped", std::to_string(t.hwnd), "hold"});
    ASSERT_TRUE(program.started());
    ASSERT_EQ(program.ReadLine(), "SENDING");
    ASSERT_EQ(t.child.ReadLine(), "HOLD");
    EXPECT_TRUE(InSystemCall(program.pid(), program.pid(), SYS_poll)) << "the send never waited for its answer";
    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    EXPECT_EQ(program.ReadLine(), "SENT 0 " + std::to_string(ERROR_TIMEOUT));
    EXPECT_EQ(program.Wait(), 0);
    ASSERT_EQ(::kill(t.child.pid(), SIGUSR1), 0);
}

// A peer that said something, was answered and went quiet.
void ConnectAnsweredPeer(Target& t, const std::string& path, int i, std::vector<std::unique_ptr<RawPeer>>& peers) {
    peers.push_back(std::make_unique<RawPeer>(path));
    ASSERT_TRUE(peers.back()->connected()) << i;
    RawHeader echo = t.Header(kSendFrame, kEcho, kNone, 0);
    echo.wParam = static_cast<uint32_t>(i);
    ASSERT_TRUE(peers.back()->Write(RawFrame(echo))) << i;
    auto reply = peers.back()->ReadReply();
    ASSERT_TRUE(reply.has_value()) << i;
    EXPECT_EQ(reply->result, 2 * i + 1);
}

// Peers each in the middle of a large frame: stalled only after ten seconds.
void ConnectPeersMidFrame(Target& t, const std::string& path, int count,
                          std::vector<std::unique_ptr<RawPeer>>& busy) {
    const std::string start = RawFrame(t.Header(kSendFrame, WM_COPYDATA, kCopy, wire::kMaxPayload), "b");
    for (int i = 0; i < count; ++i) {
        busy.push_back(std::make_unique<RawPeer>(path));
        ASSERT_TRUE(busy.back()->connected()) << i;
        ASSERT_TRUE(busy.back()->Write(start)) << i;
    }
}

// A table full of busy peers (each in the middle of a large frame) and the
// host's idle connection. The host starts again while the target is held (a
// busy machine): its old connection goes, its first command and a second
// connection of it arrive together. Both commands are answered.
TEST(Wire, RestartedHostAmongBusyPeersIsAnsweredTheFirstTime) {
    Target t;
    ASSERT_NE(t.hwnd, 0u);
    const std::string path = SocketOf(t.hwnd);
    std::vector<std::unique_ptr<RawPeer>> busy;
    ASSERT_NO_FATAL_FAILURE(ConnectPeersMidFrame(t, path, 255, busy));
    RawHeader echo = t.Header(kSendFrame, kEcho, kNone, 0);
    auto oldHost = std::make_unique<RawPeer>(path);
    ASSERT_TRUE(oldHost->connected());
    echo.wParam = 20;
    ASSERT_TRUE(oldHost->Write(RawFrame(echo)));
    auto first = oldHost->ReadReply();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->result, 41);
    ::usleep(200000);  // the busy peers' first bytes are read
    RawPeer host(path), second(path);
    {
        Held held(t.child.pid());
        ASSERT_TRUE(held.stopped());
        oldHost.reset();
        ASSERT_TRUE(host.connected());
        echo.wParam = 21;
        ASSERT_TRUE(host.Write(RawFrame(echo)));
        ASSERT_TRUE(second.connected());
        echo.wParam = 22;
        ASSERT_TRUE(second.Write(RawFrame(echo)));
    }
    auto reply = host.ReadReply(20000);
    ASSERT_TRUE(reply.has_value()) << "the host's first command was taken and dropped";
    EXPECT_EQ(reply->result, 43);
    reply = second.ReadReply(20000);
    ASSERT_TRUE(reply.has_value()) << "the second connection's command was taken and dropped";
    EXPECT_EQ(reply->result, 45);
}

// A full table of peers that said something, were answered and went quiet;
// then, while the target is held, a new peer's command and behind it peers
// that connect and go, one after another without pause. The command is
// answered, however many peers come after it.
TEST(Wire, NewPeerIsAnsweredWhileIdlePeersKeepArriving) {
    Target t;
    ASSERT_NE(t.hwnd, 0u);
    const std::string path = SocketOf(t.hwnd);
    std::vector<std::unique_ptr<RawPeer>> idle;
    for (int i = 0; i < 256; ++i) ASSERT_NO_FATAL_FAILURE(ConnectAnsweredPeer(t, path, i, idle));
    RawHeader echo = t.Header(kSendFrame, kEcho, kNone, 0);
    struct Flood {
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        ~Flood() {
            stop = true;
            for (auto& th : threads) th.join();
        }
    } flood;
    RawPeer fresh(path);
    {
        Held held(t.child.pid());
        ASSERT_TRUE(held.stopped());
        ASSERT_TRUE(fresh.connected());
        echo.wParam = 30;
        ASSERT_TRUE(fresh.Write(RawFrame(echo)));
        for (int k = 0; k < 6; ++k)
            flood.threads.emplace_back([&flood, &path] {
                const bx::desktop::SocketAddress addr(path);
                while (!flood.stop) {
                    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                    if (fd < 0) return;
                    // A full queue of new peers: try again at once.
                    (void)::connect(fd, addr.get(), addr.size());
                    ::close(fd);
                }
            });
        ::usleep(200000);  // the backlog fills behind the command
    }
    auto reply = fresh.ReadReply(20000);
    ASSERT_TRUE(reply.has_value()) << "the new peer's command was taken and dropped";
    EXPECT_EQ(reply->result, 61);
}

// The receiver has no room left for a frame its sender wrote whole: the
// sender's connection holds all it may for copies that wait while the
// window's thread is held. The thread stays held until the sender has offered
// the frame again, so the receiver must give it up first (at the frame's
// deadline, answering that it was not taken); on a new connection it is then
// taken and answered within the send's time-out.
TEST(Wire, FrameGivenUpForWantOfRoomIsOfferedAgainAndAnswered) {
    Target t;
    ASSERT_NE(t.hwnd, 0u);
    ASSERT_TRUE(PostMessageA(t.hwnd, kHold, 0, 0));
    ASSERT_EQ(t.child.ReadLine(), "HOLD");
    // Copies notified on this thread's connection wait in the held thread's
    // queue and leave the connection room for 544 KiB more.
    constexpr size_t kRoom = 544u << 10;
    std::string big(wire::kMaxPayload, 'b');
    std::string more(wire::kConnectionLimit - 3 * wire::kFrameOverhead - wire::kMaxPayload - kRoom, 'm');
    for (std::string* s : {&big, &more}) {
        COPYDATASTRUCT cds;
        cds.cbData = static_cast<DWORD>(s->size());
        cds.lpData = s->data();
        ASSERT_TRUE(SendNotifyMessageA(t.hwnd, WM_COPYDATA, 0, bx::PtrParam(&cds)));
    }
    // The held thread is let go once this process has offered a frame again
    // (or after a while, so that a sender that never does fails the test).
    const size_t offeredBefore = bx::WireFramesOfferedAgain();
    std::thread release([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (bx::WireFramesOfferedAgain() == offeredBefore && std::chrono::steady_clock::now() < until)
            ::usleep(10000);
        ::kill(t.child.pid(), SIGUSR1);
    });
    std::string copy(576u << 10, 'c');  // more than the room left
    COPYDATASTRUCT cds;
    cds.cbData = static_cast<DWORD>(copy.size());
    cds.lpData = copy.data();
    DWORD_PTR answer = 0;
    SetLastError(0);
    const LRESULT sent = SendMessageTimeoutA(t.hwnd, WM_COPYDATA, 0, bx::PtrParam(&cds), SMTO_NORMAL, 20000, &answer);
    const DWORD error = GetLastError();
    release.join();
    ASSERT_NE(sent, 0) << "error " << error;
    EXPECT_EQ(static_cast<uint32_t>(answer), Fnv(copy));
    EXPECT_GE(bx::WireFramesOfferedAgain(), offeredBefore + 1) << "the frame was not offered again";
    EXPECT_GE(SendMessageA(t.hwnd, kGivenUp, 0, 0), 1) << "the receiver never gave up a frame";
    t.ExpectHealthy();
}

// Another process of the user keeps 256 connections to the target, each in
// the middle of a frame, and makes each anew as soon as it is closed. The
// host's connection is never what makes way: its next command is answered on
// it within a second, and so is a send of this process's own; the flood's
// connections are the ones closed.
TEST(Wire, AProcessFloodingTheSocketMakesWayForTheHostNeverTheOtherWay) {
    Target t;
    ASSERT_NE(t.hwnd, 0u);
    const std::string path = SocketOf(t.hwnd);
    RawPeer host(path);
    ASSERT_TRUE(host.connected());
    RawHeader echo = t.Header(kSendFrame, kEcho, kNone, 0);
    echo.wParam = 1;
    ASSERT_TRUE(host.Write(RawFrame(echo)));
    auto reply = host.ReadReply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->result, 3);
    t.ExpectHealthy();  // this thread's connection
    DesktopChild flood({"flood", path, std::to_string(t.hwnd), "256", "3000"});
    ASSERT_EQ(flood.ReadLine(), "FLOOD");
    // The table was full: one of the flood's connections was closed and made
    // anew, before any of them could have stalled.
    ASSERT_EQ(flood.ReadLine(static_cast<int>(wire::kStallMs) - 2000), "REMADE");
    for (uint32_t w : {2u, 3u}) {
        const auto askedAt = std::chrono::steady_clock::now();
        echo.wParam = w;
        ASSERT_TRUE(host.Write(RawFrame(echo))) << "the host's connection was closed";
        reply = host.ReadReply();
        ASSERT_TRUE(reply.has_value()) << "the host's command was not answered on its connection";
        EXPECT_EQ(reply->result, static_cast<int32_t>(2 * w + 1));
        EXPECT_LT(std::chrono::steady_clock::now() - askedAt, std::chrono::seconds(1));
        DWORD_PTR answer = 0;
        ASSERT_NE(SendMessageTimeoutA(t.hwnd, kEcho, w, 0, SMTO_BLOCK, 5000, &answer), 0);
        EXPECT_EQ(answer, 2 * w + 1);
        EXPECT_LT(std::chrono::steady_clock::now() - askedAt, std::chrono::seconds(2));
    }
    const std::string closed = flood.ReadLine();
    ASSERT_EQ(closed.rfind("CLOSED ", 0), 0u) << closed;
    EXPECT_GE(std::stol(closed.substr(7)), 1);
    echo.wParam = 4;
    ASSERT_TRUE(host.Write(RawFrame(echo)));
    reply = host.ReadReply();
    ASSERT_TRUE(reply.has_value()) << "the host's connection was closed";
    EXPECT_EQ(reply->result, 9);
}

// Whether the other side has closed the connection by now (every answer read).
bool ClosedNow(const RawPeer& p) {
    char c;
    return ::recv(p.fd(), &c, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
}

// Peers fill the table but for one place: a new peer takes that place and no
// connection is closed. Only a peer that finds the table full makes one go,
// and then exactly one, the quietest.
TEST(Wire, AConnectionMakesWayOnlyWhenAnAcceptFindsTheTableFull) {
    Target t;
    ASSERT_NE(t.hwnd, 0u);
    const std::string path = SocketOf(t.hwnd);
    std::vector<std::unique_ptr<RawPeer>> peers;
    auto add = [&](int i) { ConnectAnsweredPeer(t, path, i, peers); };
    auto closedOnes = [&] {
        std::vector<size_t> closed;
        for (size_t i = 0; i + 1 < peers.size(); ++i)
            if (ClosedNow(*peers[i])) closed.push_back(i);
        return closed;
    };
    for (int i = 0; i < 255; ++i) ASSERT_NO_FATAL_FAILURE(add(i));
    ASSERT_NO_FATAL_FAILURE(add(255));  // the last free place
    EXPECT_EQ(closedOnes(), std::vector<size_t>{}) << "a connection went while a place was free";
    ASSERT_NO_FATAL_FAILURE(add(256));
    EXPECT_EQ(closedOnes(), std::vector<size_t>{0});
    ASSERT_NO_FATAL_FAILURE(add(257));
    EXPECT_EQ(closedOnes(), (std::vector<size_t>{0, 1}));
}

// A connection whose socket holds bytes not read yet is not idle. The target
// reads a peer's frames at most 64 at a time per turn: 200 posts written
// while it is held leave most of them unread when it next takes a new peer,
// at a full table. The quietest busy connection makes way, not the one whose
// posts are still arriving.
TEST(Wire, AConnectionWithUnreadBytesIsNotIdle) {
    Target t;
    ASSERT_NE(t.hwnd, 0u);
    const std::string path = SocketOf(t.hwnd);
    std::vector<std::unique_ptr<RawPeer>> busy;
    ASSERT_NO_FATAL_FAILURE(ConnectPeersMidFrame(t, path, 255, busy));
    RawHeader echo = t.Header(kSendFrame, kEcho, kNone, 0);
    RawPeer posting(path);
    ASSERT_TRUE(posting.connected());
    echo.wParam = 1;
    ASSERT_TRUE(posting.Write(RawFrame(echo)));
    ASSERT_TRUE(posting.ReadReply().has_value());  // the table is full
    RawHeader post = t.Header(kPostFrame, kEcho, kNone, 0);
    std::string posts;
    for (int i = 0; i < 200; ++i) posts += RawFrame(post);
    std::unique_ptr<RawPeer> fresh;
    {
        // The new peer comes only now: taken earlier, it would find the posts unwritten.
        Held held(t.child.pid());
        ASSERT_TRUE(held.stopped());
        ASSERT_TRUE(posting.Write(posts));
        fresh = std::make_unique<RawPeer>(path);
        ASSERT_TRUE(fresh->connected());
        echo.wParam = 2;
        ASSERT_TRUE(fresh->Write(RawFrame(echo)));
    }
    auto reply = fresh->ReadReply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->result, 5);
    EXPECT_TRUE(busy.front()->ClosedByPeer(5000)) << "the quietest busy connection did not make way";
    echo.wParam = 3;
    ASSERT_TRUE(posting.Write(RawFrame(echo)));
    reply = posting.ReadReply();
    ASSERT_TRUE(reply.has_value()) << "the connection with unread posts was taken for idle and closed";
    EXPECT_EQ(reply->result, 7);
}

// An outer send waits on this thread's connection while a message sent to
// this thread makes it send again to the same receiver, on the same
// connection. The receiver (here a stand-in that speaks the wire) does not
// take the inner frame; it is offered again on a new connection and answered
// there, and the outer send is still answered on the first one.
TEST(Wire, ANestedSendNotTakenLeavesTheOuterSendItsAnswer) {
    constexpr UINT kNested = WM_USER + 40;
    Target t;
    ASSERT_NE(t.hwnd, 0u);
    LRESULT inner = 0;
    HWND mine = bx::CreateWindowWithProc(0, "BxNested", "nested", 0, 0, 0, 1, 1, 0,
                                         [&](HWND hw, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                             if (m != kNested) return DefWindowProcA(hw, m, w, l);
                                             DWORD_PTR r = 0;
                                             if (!SendMessageTimeoutA(t.hwnd, kEcho, 5, 0, SMTO_NORMAL, 10000, &r))
                                                 return -static_cast<LRESULT>(GetLastError());
                                             inner = static_cast<LRESULT>(r);
                                             return 1;
                                         });
    ASSERT_NE(mine, 0u);
    const std::string socketPath = SocketOf(t.hwnd);
    ::unlink(socketPath.c_str());
    const bx::desktop::SocketAddress addr(socketPath);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    ASSERT_TRUE(addr.ok());
    ASSERT_EQ(::bind(listener, addr.get(), addr.size()), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    auto readFrame = [](int fd, RawHeader* h) {
        uint8_t b[52];
        if (::recv(fd, b, sizeof b, MSG_WAITALL) != static_cast<ssize_t>(sizeof b)) return false;
        auto field = [&b](int i) { uint32_t v; std::memcpy(&v, b + 4 * i, 4); return v; };
        h->kind = field(1);
        h->seq = field(2);
        h->msg = field(4);
        h->wParam = field(5);
        std::string body(field(12), '\0');
        return body.empty() || ::recv(fd, body.data(), body.size(), MSG_WAITALL) == static_cast<ssize_t>(body.size());
    };
    auto answer = [](int fd, uint32_t seq, uint32_t status, uint32_t result) {
        RawHeader r;
        r.kind = 4;
        r.seq = seq;
        r.status = status;
        r.result = result;
        const std::string bytes = RawFrame(r);
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    };
    std::atomic<int> nestedResult{0};
    std::string failure;
    // The receiver's side, step by step.
    std::thread receiver([&] {
        const int first = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        RawHeader outer, in;
        if (first < 0 || !readFrame(first, &outer) || outer.wParam != 1) {
            failure = "no outer frame";
            return;
        }
        std::thread nudge([&] { nestedResult = static_cast<int>(SendMessageA(mine, kNested, 0, 0)); });
        if (!readFrame(first, &in) || in.wParam != 5) {
            failure = "the inner frame did not come on the outer send's connection";
        } else if (!answer(first, in.seq, wire::kNotTaken, 0)) {
            failure = "no answer went";
        } else {
            ::shutdown(first, SHUT_RD);
            const int second = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (second < 0 || !readFrame(second, &in) || in.wParam != 5 || !answer(second, in.seq, wire::kOk, 11))
                failure = "the inner frame was not offered again on a new connection";
            if (second >= 0) ::close(second);
        }
        nudge.join();
        answer(first, outer.seq, wire::kOk, 3);
        ::close(first);
    });
    const size_t offeredBefore = bx::WireFramesOfferedAgain();
    DWORD_PTR outer = 0;
    SetLastError(0);
    const LRESULT sent = SendMessageTimeoutA(t.hwnd, kEcho, 1, 0, SMTO_NORMAL, 20000, &outer);
    const DWORD error = GetLastError();
    receiver.join();
    ::close(listener);
    EXPECT_EQ(failure, "");
    EXPECT_NE(sent, 0) << "the outer send failed with " << error;
    EXPECT_EQ(outer, 3u);
    EXPECT_EQ(nestedResult.load(), 1);
    EXPECT_EQ(inner, 11);
    EXPECT_EQ(bx::WireFramesOfferedAgain(), offeredBefore + 1);
    DestroyWindow(mine);
}

// Another user reaches no process of the desktop, for a desktop folder short
// enough for a socket address and for one far longer: the socket file is the
// desktop user's alone, and a peer that reaches it all the same (its
// permissions opened) is refused for its user. As a second user the test
// needs to run as root; in CI it must.
TEST(Wire, AnotherUserCannotReachTheDesktopWhateverItsDepth) {
    if (::geteuid() != 0) {
        if (std::getenv("CI")) FAIL() << "the second user needs root";
        GTEST_SKIP() << "acting as a second user needs root";
    }
    const passwd* pw = ::getpwnam("nobody");
    const uid_t nobody = pw ? pw->pw_uid : 65534;
    const gid_t nogroup = pw ? pw->pw_gid : 65534;
    for (size_t depth : {size_t{0}, size_t{120}}) {
        SCOPED_TRACE("desktop folder of " + std::to_string(depth) + " characters");
        char base[] = "/tmp/bxw-XXXXXX";
        ASSERT_NE(::mkdtemp(base), nullptr);
        std::string folder = base;
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        while (folder.size() < depth) {
            folder += "/" + std::string(std::min<size_t>(40, depth - folder.size() - 1), 'd');
            ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0) << folder;
        }
        if (depth) {
            ASSERT_EQ(folder.size(), depth);
        }
        {
            DesktopChild child({"window", "BxWireTarget", "echo", "0", "1"}, {"BX_DESKTOP=" + folder});
            const auto windows = child.ReadyWindows();
            ASSERT_EQ(windows.size(), 1u);
            const HWND hwnd = windows[0];
            // The helper's socket: "s<pid>-<nonce>" in its desktop folder.
            std::string name;
            for (const auto& e : std::filesystem::directory_iterator(folder)) {
                const std::string n = e.path().filename().string();
                if (n.rfind("s" + std::to_string(child.pid()) + "-", 0) == 0) name = n;
            }
            ASSERT_FALSE(name.empty());
            const std::string path = folder + "/" + name;
            if (depth) {
                EXPECT_GE(path.size(), sizeof(sockaddr_un{}.sun_path)) << "not deeper than an address";
            }
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_TRUE(S_ISSOCK(st.st_mode));
            EXPECT_EQ(st.st_mode & 077, 0u) << "others may use the socket";

            RawHeader echo;
            echo.kind = kSendFrame;
            echo.hwnd = hwnd;
            echo.msg = kEcho;
            echo.wParam = 3;
            {
                // The desktop's user reaches it.
                RawPeer owner(path);
                ASSERT_TRUE(owner.connected());
                ASSERT_TRUE(owner.Write(RawFrame(echo)));
                auto reply = owner.ReadReply();
                ASSERT_TRUE(reply.has_value());
                EXPECT_EQ(reply->result, 7);
            }
            RawHeader close = echo;
            close.kind = kPostFrame;
            close.msg = WM_CLOSE;
            close.wParam = 0;
            const std::string frames = RawFrame(close) + RawFrame(echo);
            // 20: the socket could not be reached; 21: reached, then refused
            // without an answer; 1: answered.
            auto asNobody = [&] {
                const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                pid_t pid = ::fork();
                if (pid == 0) {
                    // Only system calls between fork and exit.
                    if (dir < 0 || ::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(nobody) != 0 ||
                        ::fchdir(dir) != 0)
                        ::_exit(30);
                    sockaddr_un addr{};
                    addr.sun_family = AF_UNIX;
                    std::memcpy(addr.sun_path, name.c_str(), name.size() + 1);
                    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                    if (fd < 0) ::_exit(31);
                    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(20);
                    if (::send(fd, frames.data(), frames.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frames.size()))
                        ::_exit(21);
                    unsigned char reply[52];
                    ::_exit(::recv(fd, reply, sizeof reply, MSG_WAITALL) == static_cast<ssize_t>(sizeof reply) ? 1 : 21);
                }
                if (dir >= 0) ::close(dir);
                int status = 0;
                if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
                return WEXITSTATUS(status);
            };
            EXPECT_EQ(asNobody(), 20) << "the socket file let another user in";
            // Opened up, the socket is reached, and the user is refused.
            ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
            EXPECT_EQ(asNobody(), 21) << "another user was answered";
            // The WM_CLOSE of the other user did nothing.
            ::usleep(200000);
            ASSERT_EQ(::kill(child.pid(), 0), 0) << "the other user's WM_CLOSE ended the program";
            RawPeer owner(path);
            ASSERT_TRUE(owner.Write(RawFrame(echo)));
            auto reply = owner.ReadReply();
            ASSERT_TRUE(reply.has_value());
            EXPECT_EQ(reply->result, 7);
        }
        std::filesystem::remove_all(base);
    }
}

}  // namespace

namespace {

// Feeds bytes to a reader as a socket would, in the pieces it asks for.
// Stops at the first step that is not More, or when the reader takes no more.
struct Fed {
    wire::FrameReader::Step step = wire::FrameReader::Step::More;
    size_t used = 0;
};

Fed Feed(wire::FrameReader& r, const std::string& bytes, size_t from = 0) {
    Fed f;
    size_t at = from;
    while (at < bytes.size()) {
        std::span<uint8_t> room = r.Space();
        if (room.empty()) break;
        size_t n = std::min(room.size(), bytes.size() - at);
        std::memcpy(room.data(), bytes.data() + at, n);
        at += n;
        f.step = r.Commit(n);
        if (f.step != wire::FrameReader::Step::More) break;
    }
    f.used = at - from;
    return f;
}

TEST(WireReader, EachHeaderLeadsToItsStep) {
    using Step = wire::FrameReader::Step;
    auto header = [](auto change) {
        RawHeader h;
        h.kind = kSendFrame;
        h.hwnd = 0x10020;
        h.msg = WM_USER;
        change(h);
        return h;
    };
    struct Case {
        const char* what;
        RawHeader h;
        std::string body;
        Step expected;
    };
    const std::vector<Case> cases = {
        {"plain send", header([](RawHeader&) {}), "", Step::Frame},
        {"wrong magic", header([](RawHeader& h) { h.magic = 0x12345678; }), "", Step::Broken},
        {"kind zero", header([](RawHeader& h) { h.kind = 0; }), "", Step::Broken},
        {"kind five", header([](RawHeader& h) { h.kind = 5; }), "", Step::Broken},
        {"a reply where requests come", header([](RawHeader& h) { h.kind = 4; }), "", Step::Broken},
        {"unknown payload kind", header([](RawHeader& h) { h.payload = 4; }), "", Step::Broken},
        {"past the size limit", header([](RawHeader& h) { h.length = wire::kMaxPayload + 1; }), "", Step::Broken},
        {"copy data", header([](RawHeader& h) { h.msg = WM_COPYDATA; h.payload = kCopy; h.length = 3; }), "abc",
         Step::Frame},
        {"copy data carried as text",
         header([](RawHeader& h) { h.msg = WM_COPYDATA; h.payload = kText; h.length = 3; }), "abc", Step::Refused},
        {"text carried as copy data",
         header([](RawHeader& h) { h.msg = WM_SETTEXT; h.payload = kCopy; h.length = 3; }), "abc", Step::Refused},
        {"a plain message with a payload kind", header([](RawHeader& h) { h.payload = kGetText; }), "",
         Step::Refused},
        {"a text request with bytes",
         header([](RawHeader& h) { h.msg = WM_GETTEXT; h.payload = kGetText; h.length = 2; }), "ab", Step::Refused},
        {"a post with bytes", header([](RawHeader& h) { h.kind = kPostFrame; h.length = 1; }), "z", Step::Refused},
        {"a posted copy", header([](RawHeader& h) { h.kind = kPostFrame; h.msg = WM_COPYDATA; }), "", Step::Refused},
        {"notified text", header([](RawHeader& h) { h.kind = kNotifyFrame; h.msg = WM_SETTEXT; h.payload = kText;
                                                     h.length = 2; }),
         "hi", Step::Frame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wire::Budget all(wire::kAllLimit);
        {
            wire::FrameReader r(all, wire::kConnectionLimit);
            std::string bytes = RawFrame(c.h, c.body);
            Fed f = Feed(r, bytes);
            EXPECT_EQ(f.step, c.expected);
            if (c.expected != Step::Broken) {
                EXPECT_EQ(f.used, bytes.size());
                EXPECT_FALSE(r.MidFrame());
            }
            if (c.expected == Step::Frame) {
                wire::Body payload = r.TakePayload();
                EXPECT_EQ(std::string(payload.begin(), payload.end()), c.body);
            }
        }
        EXPECT_EQ(all.used(), 0u) << "a reader gave back less than it took";
    }
}

TEST(WireReader, MemoryFollowsTheBytesThatArriveNotTheDeclaredSize) {
    wire::Budget all(wire::kAllLimit);
    wire::FrameReader r(all, wire::kConnectionLimit);
    RawHeader h;
    h.hwnd = 0x10020;
    h.msg = WM_COPYDATA;
    h.payload = kCopy;
    h.length = wire::kMaxPayload;
    std::string head = RawFrame(h);
    Fed f = Feed(r, head + std::string(100, 'a'));
    EXPECT_EQ(f.used, head.size() + 100);
    EXPECT_TRUE(r.MidFrame());
    EXPECT_LE(r.held(), 64u * 1024 + wire::kFrameOverhead);
    EXPECT_EQ(all.used(), r.held());

    std::string rest(wire::kMaxPayload - 100, 'b');
    f = Feed(r, rest);
    ASSERT_EQ(f.step, wire::FrameReader::Step::Frame);
    EXPECT_EQ(r.held(), wire::kMaxPayload + wire::kFrameOverhead) << "room past the frame's own size";
    wire::Body payload = r.TakePayload();
    ASSERT_EQ(payload.size(), wire::kMaxPayload);
    EXPECT_EQ(payload.front(), 'a');
    EXPECT_EQ(payload.back(), 'b');
    {
        std::shared_ptr<void> charge = r.TakeCharge();
        std::shared_ptr<void> copy = charge;  // a queued message may be copied; the count is not doubled
        charge.reset();
        EXPECT_EQ(all.used(), wire::kMaxPayload + wire::kFrameOverhead);
    }
    EXPECT_EQ(all.used(), 0u);
    EXPECT_EQ(r.held(), 0u);
}

// A frame given up part-way gives back its memory at once; the rest of it is
// read past and ends as not taken, and the stream stays in step. A header
// that is not whole cannot be read past.
TEST(WireReader, AbandonedFrameIsReadPastAndFreesItsMemory) {
    using Step = wire::FrameReader::Step;
    wire::Budget all(wire::kAllLimit);
    wire::FrameReader r(all, wire::kConnectionLimit);
    RawHeader h;
    h.seq = 41;
    h.hwnd = 0x10020;
    h.msg = WM_COPYDATA;
    h.payload = kCopy;
    h.length = 200000;
    const std::string frame = RawFrame(h, std::string(h.length, 'a'));
    Fed f = Feed(r, frame.substr(0, 100000));
    ASSERT_EQ(f.step, Step::More);
    ASSERT_GT(all.used(), 0u);
    ASSERT_TRUE(r.Abandon());
    EXPECT_EQ(all.used(), 0u);
    EXPECT_TRUE(r.MidFrame());
    f = Feed(r, frame, 100000);
    EXPECT_EQ(f.step, Step::NotTaken);
    EXPECT_EQ(f.used, frame.size() - 100000);
    EXPECT_EQ(r.frame().seq, 41u);
    EXPECT_FALSE(r.MidFrame());

    RawHeader next;
    next.seq = 42;
    next.hwnd = 0x10020;
    next.msg = WM_USER;
    const std::string plain = RawFrame(next);
    f = Feed(r, plain);
    EXPECT_EQ(f.step, Step::Frame);
    EXPECT_EQ(r.frame().seq, 42u);
    r.TakeCharge().reset();

    f = Feed(r, plain.substr(0, 20));
    EXPECT_EQ(f.step, Step::More);
    EXPECT_FALSE(r.Abandon()) << "a torn header cannot be read past";
}

// A large frame's body is received into memory kept from the one before it,
// not into memory taken fresh; what is kept stays within its own limit while
// many large frames are read at once, and the budget still follows the bytes.
TEST(WireReader, LargeBodiesReuseKeptMemoryWithinItsLimit) {
    wire::Budget all(wire::kAllLimit);
    RawHeader h;
    h.hwnd = 0x10020;
    h.msg = WM_COPYDATA;
    h.payload = kCopy;
    h.length = 3000000;
    const std::string frame = RawFrame(h, std::string(h.length, 'k'));
    const uint8_t* first = nullptr;
    size_t kept = 0;
    {
        wire::FrameReader r(all, wire::kConnectionLimit);
        for (int i = 0; i < 3; ++i) {
            Fed f = Feed(r, frame);
            ASSERT_EQ(f.step, wire::FrameReader::Step::Frame) << i;
            wire::Body body = r.TakePayload();
            ASSERT_EQ(body.size(), h.length);
            EXPECT_EQ(body.front(), 'k');
            EXPECT_EQ(body.back(), 'k');
            if (i == 0) {
                first = body.data();
                kept = wire::KeptMemory();
                EXPECT_GE(kept, body.size()) << "the body's memory is not kept";
            }
            EXPECT_EQ(body.data(), first) << "frame " << i << " took other memory";
            EXPECT_EQ(wire::KeptMemory(), kept) << "frame " << i << " took fresh memory";
            r.TakeCharge().reset();
        }
    }
    EXPECT_EQ(all.used(), 0u);
    // Readers in the middle of large frames, together past what is kept.
    std::vector<std::unique_ptr<wire::FrameReader>> readers;
    for (int i = 0; i < 40; ++i) {
        readers.push_back(std::make_unique<wire::FrameReader>(all, wire::kConnectionLimit));
        Fed f = Feed(*readers.back(), frame.substr(0, frame.size() - 1));
        EXPECT_EQ(f.step, wire::FrameReader::Step::More);
        EXPECT_LE(wire::KeptMemory(), wire::kKeptLimit);
    }
    EXPECT_GT(all.used(), 40u * (h.length - 1));
    readers.clear();
    EXPECT_EQ(all.used(), 0u);
    EXPECT_LE(wire::KeptMemory(), wire::kKeptLimit);
}

TEST(WireReader, SharedBudgetPausesReadersAndFreesWithThem) {
    constexpr size_t kLimit = 1u << 20;
    wire::Budget all(kLimit);
    RawHeader h;
    h.hwnd = 0x10020;
    h.msg = WM_COPYDATA;
    h.payload = kCopy;
    h.length = 4u << 20;
    std::string bytes = RawFrame(h, std::string(4u << 20, 'q'));
    auto a = std::make_unique<wire::FrameReader>(all, wire::kConnectionLimit);
    Fed fa = Feed(*a, bytes);
    EXPECT_EQ(fa.step, wire::FrameReader::Step::More);
    EXPECT_LT(fa.used, bytes.size());
    EXPECT_TRUE(a->Space().empty()) << "a reader past the shared limit must wait";
    EXPECT_LE(all.used(), kLimit);

    // A second connection, within the same budget, cannot take the rest.
    wire::FrameReader b(all, wire::kConnectionLimit);
    Fed fb = Feed(b, bytes);
    EXPECT_LE(all.used(), kLimit);
    EXPECT_LT(fa.used + fb.used, bytes.size());

    // One connection alone is held to its own limit as well.
    wire::Budget roomy(wire::kAllLimit);
    wire::FrameReader own(roomy, 512 * 1024);
    Fed fo = Feed(own, bytes);
    EXPECT_LT(fo.used, bytes.size());
    EXPECT_LE(own.held(), 512u * 1024);

    size_t withB = all.used();
    a.reset();
    EXPECT_LT(all.used(), withB);
    fb = Feed(b, bytes, fb.used);
    EXPECT_LE(all.used(), kLimit);
}

}  // namespace
