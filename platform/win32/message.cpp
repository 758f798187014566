#include "platform/win32/message.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <span>
#include <tuple>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/win32/clock.h"
#include "platform/win32/desktop.h"
#include "platform/win32/message_queue.h"

namespace desk = bx::desktop;
using bx::msg::Payload;
using bx::msg::SentItem;
using bx::msg::ThreadQueue;

namespace {

// ---- pointers in lParam ----------------------------------------------------

struct TokenTable {
    std::mutex mu;
    std::unordered_map<LPARAM, const void*> map;
    uint32_t next = 0;
};

TokenTable& Tokens() {
    static TokenTable* t = new TokenTable;
    return *t;
}

// ---- the wire --------------------------------------------------------------

namespace wire = bx::msg::wire;
using wire::Frame;
using wire::kMaxGetText;
using wire::kMaxPayload;
using wire::kNoWindow;
using wire::kNotify;
using wire::kNotTaken;
using wire::kOk;
using wire::kPost;
using wire::kRefused;
using wire::kReply;
using wire::kSend;

// Peers a process listens to at once, and messages a thread's queue holds
// (Windows' own limit for posted messages).
constexpr size_t kMaxConnections = 256;
constexpr size_t kMaxPosted = 10000;
// A peer just accepted has this long (platform clock) to begin its first
// frame before its connection counts as idle; an honest one writes at once.
constexpr int64_t kFirstFrameGraceMs = 500;
// The longest one wait of a send lasts before it looks again at what may end
// it (real ms): a stop the program asked for, which a signal that came just
// before the wait began does not interrupt, and its time-out, which the
// kernel's timers keep only coarsely over a long wait.
constexpr int kWaitStepMs = 200;
// More than the kernel may add to a blocking connect's time-out (ticks of up to
// 10 ms, rounded up, woken up to one late).
constexpr int kTickSlackMs = 25;
// Bytes read from one connection per turn of the I/O loop: peers pouring in
// large frames keep a command on another connection waiting one short turn.
constexpr size_t kTurnBytes = 1u << 20;
// New peers taken per turn of the I/O loop.
constexpr int kAcceptsPerTurn = 16;
// Frames this process gave up, and frames of its own it offered again.
std::atomic<size_t> g_givenUp{0};
std::atomic<size_t> g_offeredAgain{0};
// How long a send without a time-out offers a frame that did not go (real
// time): past the longest a receiver keeps another's frame in its way.
constexpr int64_t kResendMs = 2 * (wire::FrameDeadlineMs(wire::kMaxPayload) + wire::kStallMs);

// Set when the program asks its sends without a time-out to wait no more; set
// from a signal handler.
std::atomic<bool> g_sendsStopped{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// A point in real time that a caller may be held until, or none.
class Deadline {
public:
    // `ms` from now; negative: no limit.
    explicit Deadline(int64_t ms)
        : none_(ms < 0), at_(std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<int64_t>(ms, 0))) {}
    bool none() const { return none_; }
    // Past its time; without a limit, once the program stopped such sends.
    bool passed() const { return none_ ? g_sendsStopped.load() : std::chrono::steady_clock::now() >= at_; }
    // Milliseconds left: -1 without a limit.
    int Left() const {
        if (none_) return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(at_ - std::chrono::steady_clock::now()).count();
        return static_cast<int>(std::clamp<int64_t>(left, 0, 1 << 30));
    }
    // Milliseconds for the next wait: what is left, at most one step.
    int Step() const { return none_ ? kWaitStepMs : std::min(Left(), kWaitStepMs); }

private:
    bool none_;
    std::chrono::steady_clock::time_point at_;
};

// Writes a whole frame, waiting while the socket is full until `until`.
bool WriteFrame(int fd, const Frame& f, const void* data, size_t len, const Deadline& until) {
    uint8_t head[wire::kHeaderSize];
    wire::EncodeHeader(f, head);
    iovec iov[2] = {{head, sizeof head}, {const_cast<void*>(data), len}};
    int n = len ? 2 : 1;
    size_t total = sizeof head + len, done = 0;
    while (done < total) {
        msghdr mh{};
        iovec cur[2];
        int cnt = 0;
        size_t skip = done;
        for (int i = 0; i < n; ++i) {
            if (skip >= iov[i].iov_len) {
                skip -= iov[i].iov_len;
                continue;
            }
            cur[cnt].iov_base = static_cast<char*>(iov[i].iov_base) + skip;
            cur[cnt].iov_len = iov[i].iov_len - skip;
            skip = 0;
            ++cnt;
        }
        mh.msg_iov = cur;
        mh.msg_iovlen = static_cast<size_t>(cnt);
        ssize_t w = ::sendmsg(fd, &mh, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            done += static_cast<size_t>(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (until.passed()) return false;
            if (::poll(&p, 1, until.Step()) < 0 && errno != EINTR) return false;
        } else {
            return false;
        }
    }
    return true;
}

// ---- thread queues ---------------------------------------------------------

struct QueueRegistry {
    std::mutex mu;
    std::unordered_map<uint32_t, std::weak_ptr<ThreadQueue>> map;
};

QueueRegistry& Queues() {
    static QueueRegistry* r = new QueueRegistry;
    return *r;
}

struct QueueHolder {
    std::shared_ptr<ThreadQueue> q;
    ~QueueHolder() {
        if (!q) return;
        QueueRegistry& r = Queues();
        std::lock_guard<std::mutex> g(r.mu);
        r.map.erase(q->tid);
    }
};

thread_local QueueHolder t_queue;
thread_local uint32_t t_senderPid = 0;
// The lParam of a message from another process being handled: a plain
// number there, so it never resolves to one of this process's pointers.
thread_local LPARAM t_foreignLParam = 0;
thread_local bool t_foreignActive = false;
// The posted message last taken from this thread's queue, when it came from
// another process, so that its dispatch treats its lParam as a number.
thread_local bool t_takenForeign = false;
thread_local MSG t_takenMsg;

// ---- the listener (one per process) ---------------------------------------

// Every connection's frames together stay within this.
wire::Budget& AllConnections() {
    static auto* b = new wire::Budget(wire::kAllLimit);
    return *b;
}

}  // namespace

namespace bx::msg {

struct ServerConn {
    int fd = -1;
    std::mutex wmu;
    wire::FrameReader reader{AllConnections(), wire::kConnectionLimit};
    uint32_t peerPid = 0;  // from the socket, not from what the peer says
    int64_t lastMs = 0;    // platform clock: when bytes last arrived
    int64_t frameStartMs = 0;  // platform clock: the first byte of the frame being read
    int64_t acceptedMs = 0;    // platform clock
    bool heard = false;    // a byte has arrived
    bool paused = false;   // the budgets leave it no room now
    bool closing = false;  // the peer may write no more; what it wrote is read, then it ends
    std::atomic<int> unanswered{0};  // sends routed whose reply has not gone out
    ~ServerConn() {
        if (fd >= 0) ::close(fd);
    }
};

ThreadQueue::ThreadQueue() {
    tid = desk::ThreadId();
    efd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

ThreadQueue::~ThreadQueue() {
    if (efd >= 0) ::close(efd);
}

void ThreadQueue::Wake() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t r = ::write(efd, &one, sizeof one);
}

void ThreadQueue::Drain() {
    uint64_t v;
    [[maybe_unused]] ssize_t r = ::read(efd, &v, sizeof v);
}

std::shared_ptr<ThreadQueue> CurrentQueue() {
    if (!t_queue.q) {
        t_queue.q = std::make_shared<ThreadQueue>();
        QueueRegistry& r = Queues();
        std::lock_guard<std::mutex> g(r.mu);
        r.map[t_queue.q->tid] = t_queue.q;
        bx::SetClockChangeHook(&WakeAllQueues);
    }
    return t_queue.q;
}

std::shared_ptr<ThreadQueue> FindQueue(uint32_t tid) {
    QueueRegistry& r = Queues();
    std::lock_guard<std::mutex> g(r.mu);
    auto it = r.map.find(tid);
    return it == r.map.end() ? nullptr : it->second.lock();
}

void WakeAllQueues() {
    QueueRegistry& r = Queues();
    std::lock_guard<std::mutex> g(r.mu);
    for (auto& [tid, w] : r.map)
        if (auto q = w.lock()) q->Wake();
}

LRESULT InvokeAs(uint32_t senderPid, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    uint32_t saved = t_senderPid;
    t_senderPid = senderPid;
    LRESULT r = InvokeWindow(hwnd, msg, wParam, lParam);
    t_senderPid = saved;
    return r;
}

}  // namespace bx::msg

namespace {

using bx::msg::ServerConn;

// The same for a message whose lParam came from another process as a number.
LRESULT InvokeForeign(uint32_t senderPid, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    LPARAM savedValue = t_foreignLParam;
    bool savedActive = t_foreignActive;
    t_foreignLParam = lParam;
    t_foreignActive = true;
    LRESULT r = bx::msg::InvokeAs(senderPid, hwnd, msg, wParam, lParam);
    t_foreignLParam = savedValue;
    t_foreignActive = savedActive;
    return r;
}

// A peer that does not read its answers loses its connection rather than
// hold up the thread that answers.
void SendReply(ServerConn& c, uint32_t seq, LRESULT result, uint32_t status,
               const std::vector<uint8_t>& data) {
    Frame f;
    f.kind = kReply;
    f.seq = seq;
    f.result = result;
    f.status = status;
    f.length = static_cast<uint32_t>(data.size());
    // Owed no more once it is on its way: the caller holds the connection, so
    // the answer goes out whole even if the connection makes way meanwhile.
    c.unanswered.fetch_sub(1);
    std::lock_guard<std::mutex> g(c.wmu);
    if (!WriteFrame(c.fd, f, data.data(), data.size(), Deadline(0))) ::shutdown(c.fd, SHUT_RDWR);
}

// Hands a received frame to the thread that owns its window.
void Route(const std::shared_ptr<ServerConn>& conn, const Frame& f, wire::Body data,
           std::shared_ptr<void> charge) {
    uint32_t tid = 0;
    std::shared_ptr<ThreadQueue> q;
    if (bx::msg::OwnerThread(f.hwnd, &tid)) q = bx::msg::FindQueue(tid);
    if (f.kind == kSend) conn->unanswered.fetch_add(1);
    if (!q) {
        if (f.kind == kSend) SendReply(*conn, f.seq, 0, kNoWindow, {});
        return;
    }
    if (f.kind == kPost) {
        MSG m;
        m.hwnd = f.hwnd;
        m.message = f.msg;
        m.wParam = f.wParam;
        m.lParam = f.lParam;
        m.time = GetTickCount();
        std::lock_guard<std::mutex> g(q->mu);
        if (q->posted.size() >= kMaxPosted) return;  // a full queue takes no more, as on Windows
        q->posted.push_back({m, conn->peerPid != desk::ProcessId()});
    } else {
        SentItem it;
        if (f.kind == kSend) it.conn = conn;
        it.seq = f.seq;
        it.hwnd = f.hwnd;
        it.msg = f.msg;
        it.wParam = f.wParam;
        it.lParam = f.lParam;
        it.payload = static_cast<Payload>(f.payload);
        it.extra = f.extra;
        it.data = std::move(data);
        it.senderPid = conn->peerPid;
        it.charge = std::move(charge);
        std::lock_guard<std::mutex> g(q->mu);
        q->sent.push_back(std::move(it));
    }
    q->Wake();
}

// Reads what arrived; false when the connection is done (closed or not
// following the protocol). Stops early when the budgets leave no room.
bool Receive(const std::shared_ptr<ServerConn>& c, int64_t now) {
    c->paused = false;
    size_t taken = 0;
    for (int round = 0; round < 64 && taken < kTurnBytes; ++round) {
        std::span<uint8_t> room = c->reader.Space();
        if (room.empty()) {
            c->paused = true;
            return true;
        }
        ssize_t r = ::recv(c->fd, room.data(), room.size(), MSG_DONTWAIT);
        if (r > 0) {
            taken += static_cast<size_t>(r);
            if (!c->reader.MidFrame()) c->frameStartMs = now;
            c->lastMs = now;
            c->heard = true;
            const auto step = c->reader.Commit(static_cast<size_t>(r));
            switch (step) {
            case wire::FrameReader::Step::More:
                break;
            case wire::FrameReader::Step::Frame:
                Route(c, c->reader.frame(), c->reader.TakePayload(), c->reader.TakeCharge());
                break;
            case wire::FrameReader::Step::Refused:
            case wire::FrameReader::Step::NotTaken:
                if (c->reader.frame().kind == kSend) {
                    c->unanswered.fetch_add(1);
                    SendReply(*c, c->reader.frame().seq, 0,
                              step == wire::FrameReader::Step::Refused ? kRefused : kNotTaken, {});
                }
                break;
            case wire::FrameReader::Step::Broken:
                return false;
            }
            continue;
        }
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (r < 0 && errno == EINTR) continue;
        return false;
    }
    return true;  // more may be waiting; the next poll says so
}

uint32_t PeerProcess(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.pid <= 0) return 0;
    return static_cast<uint32_t>(cred.pid);
}

// Only the desktop's user is on the desktop, whatever reaches its sockets.
bool SameUser(int fd) { return desk::PeerUser(fd) == static_cast<long>(::geteuid()); }

// When the frame being read has held its budget too long (platform clock);
// INT64_MAX for none. A connection that takes no more bytes only reads past
// what it holds no budget for, which needs no deadline.
int64_t FrameDueMs(const ServerConn& c) {
    if (!c.reader.MidFrame() || (c.closing && !c.reader.InBody())) return INT64_MAX;
    return c.frameStartMs + wire::FrameDeadlineMs(c.reader.DeclaredLength());
}

// Stalled in the middle of a frame: nothing arrived for too long.
bool Stalled(const ServerConn& c, int64_t now) {
    return !c.closing && c.reader.MidFrame() && now - c.lastMs >= wire::kStallMs;
}

// Bytes the peer wrote that are not read yet.
size_t Unread(int fd) {
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) == 0 && n > 0 ? static_cast<size_t>(n) : 0;
}

// The peer may write no more on this connection: a write of its own from now
// on fails, so its sender knows that frame did not go; what it wrote before
// is still read.
void StopTaking(ServerConn& c) {
    ::shutdown(c.fd, SHUT_RD);
    c.closing = true;
}

// A connection that holds nothing, owes nothing and has nothing waiting in its
// socket, and whose peer had its time to begin a frame: such a one makes way
// for a new peer before a busy one of the same process.
bool Idle(const ServerConn& c, int64_t now) {
    if (c.closing || c.reader.MidFrame() || c.reader.waiting() != 0 || c.unanswered.load() != 0) return false;
    if (!c.heard && now - c.acceptedMs < kFirstFrameGraceMs) return false;
    return Unread(c.fd) == 0;
}

// Connections that count against the table: one that is ending only reads
// what its peer wrote before.
size_t Open(const std::vector<std::shared_ptr<ServerConn>>& conns) {
    return static_cast<size_t>(
        std::count_if(conns.begin(), conns.end(), [](const auto& c) { return !c->closing; }));
}

// Makes way for the peer just accepted (`fresh`) when it found the table full.
// The connection that ends is one of the peer process holding the most
// connections, so that one process's crowd never pushes out the few of
// another (the host's); of those an idle one before a busy one, the quietest
// first. Its peer may write no more: a frame it wrote whole is still read and
// handled, one in the middle of its body is given up (read past, answered as
// not taken), and either way its sender offers the next frame anew.
void MakeRoom(std::vector<std::shared_ptr<ServerConn>>& conns, const std::shared_ptr<ServerConn>& fresh,
              int64_t now) {
    std::unordered_map<uint32_t, size_t> perProcess;
    for (const auto& c : conns)
        if (!c->closing) ++perProcess[c->peerPid];
    std::shared_ptr<ServerConn> out;
    std::tuple<size_t, bool, int64_t> outRank;
    for (const auto& c : conns) {
        if (c->closing || c == fresh) continue;
        const auto rank = std::make_tuple(perProcess[c->peerPid], Idle(*c, now), -c->lastMs);
        if (!out || rank > outRank) {
            out = c;
            outRank = rank;
        }
    }
    if (!out) return;
    StopTaking(*out);
    if (out->reader.InBody()) {
        out->reader.Abandon();
        g_givenUp.fetch_add(1);
    }
    if (!out->reader.MidFrame() && Unread(out->fd) == 0) conns.erase(std::find(conns.begin(), conns.end(), out));
}

// Real milliseconds until the platform clock has moved by `clockMs`.
int RealWait(int64_t clockMs) {
    if (clockMs <= 0) return 0;
    if (!bx::RealClockActive()) return 50;  // a clock that moves on its own terms: look again soon
    return static_cast<int>(std::min<double>(std::ceil(static_cast<double>(clockMs) / bx::ClockScale()), 1 << 30));
}

void IoLoop(int listenFd) {
    std::vector<std::shared_ptr<ServerConn>> conns;
    std::vector<pollfd> fds;
    int64_t acceptPausedUntil = 0;
    for (;;) {
        int64_t now = bx::MonotonicMs();
        int timeout = -1;
        auto shorten = [&](int ms) { timeout = timeout < 0 ? ms : std::min(timeout, ms); };
        fds.clear();
        const bool accepting = now >= acceptPausedUntil;
        fds.push_back({listenFd, static_cast<short>(accepting ? POLLIN : 0), 0});
        if (!accepting) shorten(RealWait(acceptPausedUntil - now));
        if (const int trim = wire::TrimKeptMemory(); trim >= 0) shorten(trim);
        for (auto& c : conns) {
            // A paused connection is tried again soon; its data waits in the socket.
            fds.push_back({c->fd, static_cast<short>(c->paused ? 0 : POLLIN), 0});
            if (c->paused)
                shorten(20);
            else if (c->reader.MidFrame() && !c->closing)
                shorten(RealWait(c->lastMs + wire::kStallMs - now));
            if (const int64_t due = FrameDueMs(*c); due != INT64_MAX) shorten(RealWait(due - now));
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        now = bx::MonotonicMs();
        std::vector<std::shared_ptr<ServerConn>> keep;
        for (size_t i = 0; i < conns.size(); ++i) {
            auto& c = conns[i];
            bool alive = true;
            if (c->paused) {
                // Waiting for room is not stalling, unless the peer has gone.
                if (!(fds[i + 1].revents & (POLLHUP | POLLERR))) c->lastMs = now;
                alive = Receive(c, now) && now - c->lastMs < wire::kStallMs;
            } else if (fds[i + 1].revents) {
                alive = Receive(c, now);
            }
            // A frame that stalled or held its budget too long is given up:
            // its peer may write no more here (a write under way fails, so
            // its sender knows the frame did not go), what it wrote is read
            // past, and a request written whole is answered as not taken.
            if (alive && (Stalled(*c, now) || now >= FrameDueMs(*c))) {
                StopTaking(*c);
                alive = c->reader.Abandon();
                g_givenUp.fetch_add(1);
            }
            if (alive) keep.push_back(c);
        }
        conns.swap(keep);
        if (fds[0].revents & POLLIN) {
            // A few at a time: peers that connect without pause never keep
            // the others' bytes from being read.
            for (int taken = 0; taken < kAcceptsPerTurn; ++taken) {
                int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) {
                    // Out of descriptors: the waiting peer stays queued; look again later.
                    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                        acceptPausedUntil = now + 100;
                    break;
                }
                if (!SameUser(fd)) {
                    ::close(fd);
                    continue;
                }
                auto c = std::make_shared<ServerConn>();
                c->fd = fd;
                c->peerPid = PeerProcess(fd);
                c->lastMs = now;
                c->acceptedMs = now;
                conns.push_back(c);
                if (Open(conns) > kMaxConnections) MakeRoom(conns, c, now);
            }
        }
    }
}

std::string g_socketPath;

void UnlinkSocket() {
    if (!g_socketPath.empty()) ::unlink(g_socketPath.c_str());
}

// ---- sending to another thread or process ---------------------------------

struct Reply {
    LRESULT result = 0;
    uint32_t status = kOk;
    std::vector<uint8_t> data;
};

struct ClientConn {
    int fd = -1;
    uint32_t nextSeq = 0;
    std::unordered_map<uint32_t, Reply> stash;  // answers to outer sends of this thread
    std::unordered_set<uint32_t> waiting;       // sends of this thread waiting for their answer
    std::vector<uint8_t> in;                    // the part of an answer read so far
    bool broken = false;   // no answer can be read from it any more
    bool retired = false;  // takes no new frame; answers owed on it still come
    ~ClientConn() {
        if (fd >= 0) ::close(fd);
    }
};

using ConnKey = std::pair<uint32_t, uint64_t>;
thread_local std::map<ConnKey, std::shared_ptr<ClientConn>> t_conns;

// Connects `fd` to `path`; a receiver whose queue of new peers is full holds
// the caller until `until`. The connect itself waits for that room, woken when
// the receiver takes a peer, so the wait costs no processor time; after a
// signal or a step it goes on with the time then left.
int ConnectWithin(int fd, const std::string& path, const Deadline& until) {
    for (bool blocking = true;;) {
        // A connect that may not wait is tried once without blocking: a time
        // of 0 would be none at all to the kernel.
        int ms = until.passed() ? 0 : until.Step();
        // The kernel counts a connect's time in whole clock ticks and wakes it
        // up to a tick late, so the last moments of a timed wait are tried
        // without blocking between short sleeps of poll's finer timer.
        if (!until.none() && ms > 0) {
            const int left = until.Left();
            if (left > kTickSlackMs) {
                ms = std::min(ms, left - kTickSlackMs);
            } else {
                ms = 0;
                ::poll(nullptr, 0, std::min(left, 2));
            }
        }
        if ((ms > 0) != blocking) {
            blocking = ms > 0;
            if (::fcntl(fd, F_SETFL, blocking ? 0 : O_NONBLOCK) != 0) return -1;
        }
        const timeval step{ms / 1000, (ms % 1000) * 1000};
        if (blocking && ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &step, sizeof step) != 0) return -1;
        const int rc = desk::ConnectSocket(fd, path);
        if (rc == 0 || (errno != EAGAIN && errno != EINTR) || until.passed()) return rc;
    }
}

// This thread's connection to a process, made anew when it has none that
// works; null when none could be made, with errno EAGAIN when only because
// the receiver took no new peer before `until`.
std::shared_ptr<ClientConn> Connect(uint32_t pid, uint64_t nonce, const Deadline& until) {
    errno = 0;
    ConnKey key{pid, nonce};
    auto it = t_conns.find(key);
    if (it != t_conns.end()) {
        if (!it->second->broken && !it->second->retired) return it->second;
        t_conns.erase(it);
    }
    const std::string path = desk::SocketPath(pid, nonce);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    const int rc = ConnectWithin(fd, path, until);
    // A socket of another user is no process of this desktop.
    if (rc != 0 || !SameUser(fd)) {
        const int err = rc != 0 ? errno : ECONNREFUSED;
        ::close(fd);
        errno = err;
        return nullptr;
    }
    auto c = std::make_shared<ClientConn>();
    c->fd = fd;
    t_conns[key] = c;
    return c;
}

// A connection on which a frame did not go out whole: the receiver reads past
// what came of it and ends the connection; the next frame takes a new one.
// Answers to sends made on it before (an outer send of this thread waits for
// one) are still read from it.
void Break(ClientConn& c) {
    c.retired = true;
    ::shutdown(c.fd, SHUT_WR);
}

// Dispatches the messages that other threads and processes sent to this
// thread; returns how many.
size_t DispatchSent(ThreadQueue& q) {
    size_t n = 0;
    for (;;) {
        SentItem it;
        {
            std::lock_guard<std::mutex> g(q.mu);
            if (q.sent.empty()) return n;
            it = std::move(q.sent.front());
            q.sent.pop_front();
        }
        ++n;
        uint32_t tid = 0;
        bool ours = bx::msg::OwnerThread(it.hwnd, &tid) && tid == q.tid;
        LRESULT r = 0;
        std::vector<uint8_t> out;
        if (ours) {
            switch (it.payload) {
            case Payload::CopyData: {
                COPYDATASTRUCT cds;
                cds.dwData = it.extra;
                cds.cbData = static_cast<DWORD>(it.data.size());
                cds.lpData = it.data.empty() ? nullptr : it.data.data();
                bx::PtrParam p(&cds);
                r = bx::msg::InvokeAs(it.senderPid, it.hwnd, it.msg, it.wParam, p);
                break;
            }
            case Payload::Text: {
                std::string text(it.data.begin(), it.data.end());
                bx::PtrParam p(text.c_str());
                r = bx::msg::InvokeAs(it.senderPid, it.hwnd, it.msg, it.wParam, p);
                break;
            }
            case Payload::GetText: {
                WPARAM cap = std::min<WPARAM>(it.wParam, kMaxGetText);
                std::vector<char> buf(cap + 1, 0);
                bx::PtrParam p(buf.data());
                r = bx::msg::InvokeAs(it.senderPid, it.hwnd, it.msg, cap, p);
                size_t len = strnlen(buf.data(), cap);
                out.assign(buf.data(), buf.data() + len);
                break;
            }
            case Payload::None:
                if (it.senderPid == desk::ProcessId())
                    r = bx::msg::InvokeAs(it.senderPid, it.hwnd, it.msg, it.wParam, it.lParam);
                else
                    r = InvokeForeign(it.senderPid, it.hwnd, it.msg, it.wParam, it.lParam);
                break;
            }
        }
        if (it.conn) SendReply(*it.conn, it.seq, r, ours ? kOk : kNoWindow, out);
    }
}

// What a message's lParam carries to another process.
bool Marshal(UINT msg, WPARAM* wParam, LPARAM lParam, Frame* f, const void** data, size_t* len) {
    *data = nullptr;
    *len = 0;
    if (msg == WM_COPYDATA) {
        auto* cds = bx::LParamAs<const COPYDATASTRUCT>(lParam);
        if (!cds || cds->cbData > kMaxPayload || (cds->cbData && !cds->lpData)) return false;
        f->payload = static_cast<uint32_t>(Payload::CopyData);
        f->extra = cds->dwData;
        *data = cds->lpData;
        *len = cds->cbData;
    } else if (msg == WM_SETTEXT) {
        const char* s = bx::LParamAs<const char>(lParam);
        f->payload = static_cast<uint32_t>(Payload::Text);
        *data = s;
        *len = s ? strnlen(s, kMaxPayload) : 0;
    } else if (msg == WM_GETTEXT) {
        f->payload = static_cast<uint32_t>(Payload::GetText);
        if (!bx::LParamAs<char>(lParam)) *wParam = 0;
        *wParam = std::min<WPARAM>(*wParam, kMaxGetText);
    }
    return true;
}

enum class SendOutcome { Done, Failed, TimedOut };

enum class Offered { Written, Gone, OutOfTime };

// Puts a frame whole on a connection to its receiver. A frame that did not go
// out whole was never taken; it goes again on a new connection until
// `offerUntil`, each step waiting no longer than `until`.
Offered Offer(const desk::WindowRecord& rec, Frame& f, const void* data, size_t len, const Deadline& until,
              const Deadline& offerUntil, bool again, std::shared_ptr<ClientConn>* out) {
    for (;;) {
        std::shared_ptr<ClientConn> conn = Connect(rec.pid, rec.nonce, until);
        if (conn) {
            f.seq = ++conn->nextSeq;
            if (again) g_offeredAgain.fetch_add(1);
            if (WriteFrame(conn->fd, f, data, len, until)) {
                *out = std::move(conn);
                return Offered::Written;
            }
            Break(*conn);
            again = true;
        } else if (errno != EAGAIN && errno != EINTR) {
            return Offered::Gone;
        }
        if (!desk::ProcessAlive(rec.pid, rec.nonce)) return Offered::Gone;
        if (until.passed() || offerUntil.passed()) return Offered::OutOfTime;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, offerUntil.Left())));
    }
}

enum class Awaited { Answered, Broken, TimedOut };

// Reads what has arrived of the next answer on `conn` without waiting; one
// read whole waits in the stash while its send waits for it, and is dropped
// otherwise (its send gave up, or was never made: a receiver's answers hold
// no more of this thread's memory than its sends waiting). False when no
// answer can be read from it any more.
bool ReadAnswer(ClientConn& conn) {
    for (;;) {
        size_t want = wire::kHeaderSize;
        if (conn.in.size() >= wire::kHeaderSize) {
            // Only a window's text comes back, so a larger answer is no answer.
            Frame rf;
            if (!wire::DecodeHeader(conn.in.data(), &rf) || rf.kind != kReply || rf.length > kMaxGetText) return false;
            want += rf.length;
            if (conn.in.size() == want) {
                Reply got;
                got.result = rf.result;
                got.status = rf.status;
                got.data.assign(conn.in.begin() + wire::kHeaderSize, conn.in.end());
                conn.in.clear();
                if (conn.waiting.contains(rf.seq)) conn.stash[rf.seq] = std::move(got);
                return true;
            }
        }
        const size_t had = conn.in.size();
        conn.in.resize(want);
        const ssize_t r = ::recv(conn.fd, conn.in.data() + had, want - had, MSG_DONTWAIT);
        conn.in.resize(had + static_cast<size_t>(std::max<ssize_t>(r, 0)));
        if (r > 0 || (r < 0 && errno == EINTR)) continue;
        return r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Waits for the answer to request `seq`, dispatching what is sent to this
// thread meanwhile unless `flags` say SMTO_BLOCK. An answer that arrives in
// parts is read as they come, so the wait keeps its time however it is written.
Awaited AwaitAnswer(ClientConn& conn, uint32_t seq, UINT flags, const Deadline& until, Reply* reply) {
    auto q = bx::msg::CurrentQueue();
    for (bool last = false;;) {
        auto st = conn.stash.find(seq);
        if (st != conn.stash.end()) {
            *reply = std::move(st->second);
            conn.stash.erase(st);
            return Awaited::Answered;
        }
        if (conn.broken) return Awaited::Broken;
        if (last) return Awaited::TimedOut;
        // At its time-out (or the program's stop) what came by then is still taken.
        if (until.passed()) {
            last = true;
            if (!ReadAnswer(conn)) conn.broken = true;
            continue;
        }
        bool block = flags & SMTO_BLOCK;
        pollfd fds[2] = {{conn.fd, POLLIN, 0}, {q->efd, POLLIN, 0}};
        int r = ::poll(fds, block ? 1 : 2, until.Step());
        if (r < 0 && errno != EINTR) {
            conn.broken = true;
            continue;
        }
        if (!block && (fds[1].revents & POLLIN)) {
            q->Drain();
            // A send made from inside may have read our answer off the
            // connection already (it waits in the stash): look again rather
            // than read a socket that may now be empty.
            if (DispatchSent(*q) > 0) continue;
        }
        if (fds[0].revents && !ReadAnswer(conn)) conn.broken = true;
    }
}

// The same; only while it waits is its answer kept.
Awaited AwaitReply(ClientConn& conn, uint32_t seq, UINT flags, const Deadline& until, Reply* reply) {
    conn.waiting.insert(seq);
    const Awaited awaited = AwaitAnswer(conn, seq, flags, until, reply);
    conn.waiting.erase(seq);
    return awaited;
}

// Sends through the owner process's socket (this process's own for a window of
// another thread). Waits for the answer when `kind` is kSend.
SendOutcome SendRemote(const desk::WindowRecord& rec, UINT msg, WPARAM wParam, LPARAM lParam,
                       uint32_t kind, UINT flags, int64_t timeoutMs, LRESULT* result) {
    *result = 0;
    auto fail = [](DWORD error, SendOutcome how = SendOutcome::Failed) {
        SetLastError(error);
        return how;
    };
    Frame f;
    f.kind = kind;
    f.hwnd = rec.hwnd;
    f.msg = msg;
    f.lParam = lParam;
    const void* data = nullptr;
    size_t len = 0;
    WPARAM w = wParam;
    if (kind != kPost && !Marshal(msg, &w, lParam, &f, &data, &len)) return fail(ERROR_INVALID_PARAMETER);
    f.wParam = w;
    f.length = static_cast<uint32_t>(len);
    // A send holds its caller for its time-out (without one, until answered);
    // a post or a notification no longer than its frame takes at the wire's
    // honest pace.
    const Deadline until(kind == kSend ? timeoutMs : wire::PostLimitMs(len));
    // A frame is offered again when it did not go out whole or its receiver
    // answers that it was not taken (a receiver gives up a frame that took too
    // long while others held its room): within the caller's time, or for a
    // send without a time-out as long as the receiver may take to clear its room.
    const Deadline offerUntil = until.none() ? Deadline(kResendMs) : until;
    auto outOfTime = [&] {
        if (until.none()) return fail(until.passed() ? ERROR_CANCELLED : ERROR_INVALID_WINDOW_HANDLE);
        if (kind == kSend) return fail(ERROR_TIMEOUT, SendOutcome::TimedOut);
        return fail(ERROR_NOT_ENOUGH_QUOTA);  // no room for it, as in a full queue
    };
    for (bool again = false;; again = true) {
        std::shared_ptr<ClientConn> conn;
        const Offered offered = Offer(rec, f, data, len, until, offerUntil, again, &conn);
        if (offered == Offered::Gone) return fail(ERROR_INVALID_WINDOW_HANDLE);
        if (offered == Offered::OutOfTime) return outOfTime();
        if (kind != kSend) return SendOutcome::Done;
        Reply reply;
        const Awaited awaited = AwaitReply(*conn, f.seq, flags, until, &reply);
        if (awaited == Awaited::Broken) return fail(ERROR_INVALID_WINDOW_HANDLE);
        // The receiver may have taken this one: a stop gives up only the wait
        // for its answer, told apart from a send that nothing of was taken.
        if (awaited == Awaited::TimedOut) return until.none() ? fail(ERROR_TIMEOUT) : outOfTime();
        if (reply.status == kNotTaken) {
            // The receiver ends the connection; an outer send waiting on it is still answered there.
            conn->retired = true;
            if (until.passed() || offerUntil.passed()) return outOfTime();
            continue;
        }
        if (reply.status != kOk)
            return fail(reply.status == kRefused ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        *result = reply.result;
        SetLastError(ERROR_SUCCESS);  // none left by the sends dispatched while it waited
        if (msg == WM_GETTEXT) {
            char* buf = bx::LParamAs<char>(lParam);
            if (buf && wParam > 0) {
                size_t n = std::min<size_t>(reply.data.size(), static_cast<size_t>(wParam) - 1);
                std::memcpy(buf, reply.data.data(), n);
                buf[n] = 0;
                *result = static_cast<LRESULT>(n);
            } else {
                *result = 0;
            }
        }
        return SendOutcome::Done;
    }
}

bool OnThisThread(HWND hwnd) {
    uint32_t tid = 0;
    return bx::msg::OwnerThread(hwnd, &tid) && tid == desk::ThreadId();
}

LRESULT SendLocal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA) {
        // The receiver gets its own copy, as it would from another process.
        auto* cds = bx::LParamAs<const COPYDATASTRUCT>(lParam);
        if (!cds || (cds->cbData && !cds->lpData)) return 0;
        std::vector<uint8_t> copy(static_cast<const uint8_t*>(cds->lpData),
                                  static_cast<const uint8_t*>(cds->lpData) + cds->cbData);
        COPYDATASTRUCT mine;
        mine.dwData = cds->dwData;
        mine.cbData = cds->cbData;
        mine.lpData = copy.empty() ? nullptr : copy.data();
        bx::PtrParam p(&mine);
        return bx::msg::InvokeAs(desk::ProcessId(), hwnd, msg, wParam, p);
    }
    return bx::msg::InvokeAs(desk::ProcessId(), hwnd, msg, wParam, lParam);
}

std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> all;
    bx::EnumWindows([&](HWND h) {
        all.push_back(h);
        return true;
    });
    return all;
}

SendOutcome SendOne(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, int64_t timeoutMs,
                    LRESULT* result) {
    *result = 0;
    if (OnThisThread(hwnd)) {
        *result = SendLocal(hwnd, msg, wParam, lParam);
        return SendOutcome::Done;
    }
    desk::WindowRecord rec;
    if (!desk::ReadWindow(hwnd, &rec)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return SendOutcome::Failed;
    }
    return SendRemote(rec, msg, wParam, lParam, kSend, flags, timeoutMs, result);
}

bool PostOne(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    uint32_t tid = 0;
    if (bx::msg::OwnerThread(hwnd, &tid)) {
        auto q = bx::msg::FindQueue(tid);
        if (!q) return false;
        MSG m;
        m.hwnd = hwnd;
        m.message = msg;
        m.wParam = wParam;
        m.lParam = lParam;
        m.time = GetTickCount();
        {
            std::lock_guard<std::mutex> g(q->mu);
            q->posted.push_back({m, false});
        }
        q->Wake();
        return true;
    }
    desk::WindowRecord rec;
    if (!desk::ReadWindow(hwnd, &rec)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (bx::msg::wire::PayloadOf(msg) != Payload::None) {
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);  // a pointer cannot wait in another process's queue
        return false;
    }
    LRESULT ignored;
    return SendRemote(rec, msg, wParam, lParam, kPost, 0, -1, &ignored) == SendOutcome::Done;
}

bool NotifyOne(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (OnThisThread(hwnd)) {
        SendLocal(hwnd, msg, wParam, lParam);
        return true;
    }
    desk::WindowRecord rec;
    if (!desk::ReadWindow(hwnd, &rec)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    LRESULT ignored;
    return SendRemote(rec, msg, wParam, lParam, kNotify, 0, -1, &ignored) == SendOutcome::Done;
}

// ---- the loop --------------------------------------------------------------

bool InRange(UINT m, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (m >= lo && m <= hi); }

bool NextMessage(ThreadQueue& q, MSG* out, HWND filter, UINT lo, UINT hi, bool remove, bool keepQuit) {
    DispatchSent(q);
    {
        std::lock_guard<std::mutex> g(q.mu);
        for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
            if ((filter == 0 || it->m.hwnd == filter) && InRange(it->m.message, lo, hi)) {
                *out = it->m;
                t_takenForeign = it->foreign;
                if (t_takenForeign) t_takenMsg = it->m;
                if (remove) q.posted.erase(it);
                return true;
            }
        }
        if (q.quit && !keepQuit) {
            *out = MSG();
            out->message = WM_QUIT;
            out->wParam = static_cast<WPARAM>(q.quitCode);
            out->time = GetTickCount();
            if (remove) q.quit = false;
            return true;
        }
    }
    return InRange(WM_TIMER, lo, hi) && bx::msg::TakeDueTimer(q, filter, out, remove);
}

thread_local bx::ThreadWait t_wait;
thread_local std::chrono::steady_clock::time_point t_lastWait;

// A loop that always finds a message never sleeps; the other event loop
// still gets its turn (without waiting) every so often.
void LetTheOtherLoopRun(ThreadQueue& q) {
    if (!t_wait) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - t_lastWait < std::chrono::milliseconds(50)) return;
    t_lastWait = now;
    t_wait(q.efd, 0);
}

// Sleeps until something arrives, a timer is due or `maxMs` real ms passed.
void WaitForWork(ThreadQueue& q, int64_t maxMs) {
    int64_t wait = maxMs < 0 ? INT64_MAX : maxMs;
    int64_t due = bx::msg::NextTimerDue(q);
    if (due != INT64_MAX) {
        if (bx::RealClockActive()) {
            int64_t left = due - bx::MonotonicMs();
            wait = std::min<int64_t>(wait, left <= 0 ? 0 : static_cast<int64_t>(std::ceil(left / bx::ClockScale())));
        } else {
            wait = std::min<int64_t>(wait, 20);  // a clock without a change hook: look again soon
        }
    }
    const int timeout = wait == INT64_MAX ? -1 : static_cast<int>(std::min<int64_t>(wait, 1 << 30));
    if (t_wait) {
        t_lastWait = std::chrono::steady_clock::now();
        t_wait(q.efd, timeout);
        return;
    }
    pollfd p{q.efd, POLLIN, 0};
    ::poll(&p, 1, timeout);
}

}  // namespace

void bx::msg::EnsureListener() {
    static std::once_flag once;
    std::call_once(once, [] {
        desk::JoinDesktop();
        std::string path = desk::SocketPath(desk::ProcessId(), desk::ProcessNonce());
        const desk::SocketAddress addr(path);
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return;
        ::unlink(path.c_str());
        // Only this user may connect; peers of another user are refused as well.
        if (!addr.ok() || ::bind(fd, addr.get(), addr.size()) != 0 ||
            ::fchmodat(AT_FDCWD, path.c_str(), 0600, AT_SYMLINK_NOFOLLOW) != 0 ||
            ::listen(fd, 128) != 0) {
            ::close(fd);
            return;
        }
        g_socketPath = path;
        std::atexit(UnlinkSocket);
        std::thread(IoLoop, fd).detach();
    });
}

// ---- public API ------------------------------------------------------------

namespace bx {

PtrParam::PtrParam(const void* p) : token_(0) {
    if (!p) return;
    TokenTable& t = Tokens();
    std::lock_guard<std::mutex> g(t.mu);
    // Tokens live in 0x40000000..0x7FFFFFFF, far from the small numbers
    // that messages usually carry.
    do {
        t.next = (t.next + 1) & 0x3FFFFFFF;
        token_ = static_cast<LPARAM>(0x40000000u | t.next);
    } while (t.map.count(token_) || (t_foreignActive && token_ == t_foreignLParam));
    t.map[token_] = p;
}

PtrParam::~PtrParam() {
    if (!token_) return;
    TokenTable& t = Tokens();
    std::lock_guard<std::mutex> g(t.mu);
    t.map.erase(token_);
}

void* PointerFromLParam(LPARAM lParam) {
    if (lParam == 0 || (t_foreignActive && lParam == t_foreignLParam)) return nullptr;
    TokenTable& t = Tokens();
    std::lock_guard<std::mutex> g(t.mu);
    auto it = t.map.find(lParam);
    return it == t.map.end() ? nullptr : const_cast<void*>(it->second);
}

DWORD MessageSenderProcessId() { return t_senderPid; }

size_t WireBytesHeld() { return AllConnections().used(); }

size_t WireFramesGivenUp() { return g_givenUp.load(); }

size_t WireFramesOfferedAgain() { return g_offeredAgain.load(); }

void StopSendsWithoutTimeOut() { g_sendsStopped.store(true); }

int DoEvents() {
    auto q = msg::CurrentQueue();
    for (int i = 0; i < 100000; ++i) {
        q->Drain();
        MSG m;
        if (!NextMessage(*q, &m, 0, 0, 0, true, true)) break;
        DispatchMessageA(&m);
    }
    return 0;
}

bool PumpUntil(const std::function<bool()>& done, int64_t timeoutMs) {
    auto q = msg::CurrentQueue();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        DoEvents();
        if (done()) return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return false;
        WaitForWork(*q, std::min<int64_t>(left, 50));
    }
}

bool PumpUntilClock(const std::function<bool()>& done, int64_t clockMs) {
    auto q = msg::CurrentQueue();
    const int64_t deadline = MonotonicMs() + std::max<int64_t>(clockMs, 0);
    for (;;) {
        DoEvents();
        if (done()) return true;
        int64_t left = deadline - MonotonicMs();
        if (left <= 0) return false;
        // A manual clock wakes the queue when it moves; the real one is
        // scaled into real milliseconds.
        int64_t real = RealClockActive() ? static_cast<int64_t>(std::ceil(left / ClockScale())) : 50;
        WaitForWork(*q, std::clamp<int64_t>(real, 1, 50));
    }
}

void PumpFor(int64_t clockMs) {
    PumpUntilClock([] { return false; }, clockMs);
}

void SetThreadWait(ThreadWait wait) { t_wait = std::move(wait); }

}  // namespace bx

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == HWND_BROADCAST) {
        for (HWND h : TopLevelWindows()) {
            LRESULT ignored;
            SendOne(h, msg, wParam, lParam, 0, -1, &ignored);
        }
        return 1;
    }
    LRESULT r;
    SendOne(hwnd, msg, wParam, lParam, 0, -1, &r);
    return r;
}

LRESULT SendMessageTimeoutA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags,
                            UINT timeoutMs, DWORD_PTR* result) {
    if (result) *result = 0;
    if (hwnd == HWND_BROADCAST) {
        for (HWND h : TopLevelWindows()) {
            LRESULT ignored;
            SendOne(h, msg, wParam, lParam, flags, timeoutMs, &ignored);
        }
        return 1;
    }
    LRESULT r;
    if (SendOne(hwnd, msg, wParam, lParam, flags, timeoutMs, &r) != SendOutcome::Done) return 0;
    if (result) *result = static_cast<DWORD_PTR>(r);
    return 1;
}

BOOL SendNotifyMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == HWND_BROADCAST) {
        for (HWND h : TopLevelWindows()) NotifyOne(h, msg, wParam, lParam);
        return TRUE;
    }
    return NotifyOne(hwnd, msg, wParam, lParam) ? TRUE : FALSE;
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == HWND_BROADCAST) {
        for (HWND h : TopLevelWindows()) PostOne(h, msg, wParam, lParam);
        return TRUE;
    }
    if (hwnd == 0) {  // a message for the calling thread itself
        auto q = bx::msg::CurrentQueue();
        MSG m;
        m.message = msg;
        m.wParam = wParam;
        m.lParam = lParam;
        m.time = GetTickCount();
        {
            std::lock_guard<std::mutex> g(q->mu);
            q->posted.push_back({m, false});
        }
        q->Wake();
        return TRUE;
    }
    return PostOne(hwnd, msg, wParam, lParam) ? TRUE : FALSE;
}

void PostQuitMessage(int exitCode) {
    auto q = bx::msg::CurrentQueue();
    {
        std::lock_guard<std::mutex> g(q->mu);
        q->quit = true;
        q->quitCode = exitCode;
    }
    q->Wake();
}

BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!msg) return -1;
    auto q = bx::msg::CurrentQueue();
    for (;;) {
        q->Drain();
        LetTheOtherLoopRun(*q);
        if (NextMessage(*q, msg, hwnd, filterMin, filterMax, true, false))
            return msg->message == WM_QUIT ? FALSE : TRUE;
        WaitForWork(*q, -1);
    }
}

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!msg) return FALSE;
    auto q = bx::msg::CurrentQueue();
    q->Drain();
    return NextMessage(*q, msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0, false)
               ? TRUE
               : FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

BOOL WaitMessage() {
    auto q = bx::msg::CurrentQueue();
    for (;;) {
        q->Drain();
        MSG m;
        if (NextMessage(*q, &m, 0, 0, 0, false, false)) return TRUE;
        WaitForWork(*q, -1);
    }
}

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        TIMERPROC proc = nullptr;
        if (bx::msg::FindTimerProc(msg->hwnd, msg->wParam, &proc) && proc)
            proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (msg->hwnd == 0 || !OnThisThread(msg->hwnd)) return 0;
    if (t_takenForeign && msg->hwnd == t_takenMsg.hwnd && msg->message == t_takenMsg.message &&
        msg->wParam == t_takenMsg.wParam && msg->lParam == t_takenMsg.lParam && msg->time == t_takenMsg.time)
        return InvokeForeign(0, msg->hwnd, msg->message, msg->wParam, msg->lParam);
    return bx::msg::InvokeAs(0, msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// ---- registered messages ---------------------------------------------------

namespace {

std::string UpperName(const char* s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

std::string ToHex(const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string r;
    for (unsigned char c : s) {
        r += d[c >> 4];
        r += d[c & 15];
    }
    return r;
}

bool FromHex(const std::string& h, std::string* out) {
    if (h.size() % 2) return false;
    out->clear();
    for (size_t i = 0; i < h.size(); i += 2) {
        auto v = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        };
        int a = v(h[i]), b = v(h[i + 1]);
        if (a < 0 || b < 0) return false;
        *out += static_cast<char>(a * 16 + b);
    }
    return true;
}


// The table of the desktop: one line per name, "id hex-of-upper-cased-name",
// so that names whose hashes collide still get distinct numbers everywhere.
// Lines are only ever appended; each process parses what is new to it.
struct AtomTable {
    std::mutex mu;
    size_t parsed = 0;
    std::unordered_map<std::string, UINT> byName;
    std::unordered_set<UINT> used;
};

void ParseNew(AtomTable& t, int fd) {
    std::string text;
    char buf[8192];
    ssize_t n;
    off_t at = static_cast<off_t>(t.parsed);
    while ((n = ::pread(fd, buf, sizeof buf, at)) > 0) {
        text.append(buf, static_cast<size_t>(n));
        at += n;
    }
    size_t pos = 0;
    for (;;) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) break;  // a torn last line waits for its end
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        size_t sp = line.find(' ');
        if (sp == std::string::npos) continue;
        char* end = nullptr;
        unsigned long id = std::strtoul(line.substr(0, sp).c_str(), &end, 16);
        std::string nm;
        if (id < 0xC000 || id > 0xFFFF || !FromHex(line.substr(sp + 1), &nm)) continue;
        t.used.insert(static_cast<UINT>(id));
        t.byName.emplace(nm, static_cast<UINT>(id));
    }
    t.parsed += pos;
}

}  // namespace

UINT RegisterWindowMessageA(LPCSTR name) {
    if (!name || !*name || std::strlen(name) > 255) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string key = UpperName(name);
    static auto* table = new AtomTable;
    std::lock_guard<std::mutex> g(table->mu);
    auto c = table->byName.find(key);
    if (c != table->byName.end()) return c->second;

    std::string path = desk::FilePath("messages.tab");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    ::flock(fd, LOCK_EX);
    ParseNew(*table, fd);
    UINT found = 0;
    c = table->byName.find(key);
    if (c != table->byName.end()) {
        found = c->second;
    } else {
        uint32_t h = 2166136261u;
        for (unsigned char ch : key) h = (h ^ ch) * 16777619u;
        UINT start = h % 0x4000;
        for (UINT i = 0; i < 0x4000 && !found; ++i) {
            UINT id = 0xC000 + ((start + i) % 0x4000);
            if (!table->used.count(id)) found = id;
        }
        if (found) {
            char idText[16];
            std::snprintf(idText, sizeof idText, "%04X", found);
            std::string line = std::string(idText) + " " + ToHex(key) + "\n";
            if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                found = 0;
            else
                ParseNew(*table, fd);  // takes in our line, and any before it
        }
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return found;
}
