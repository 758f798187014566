/*
 * A bare client for the desktop's local stream sockets, giving tests control over the bytes sent.
 * RawFrame lays out a header of 32-bit words followed by the body, and the peer sends it whole or
 * in pieces. Replies are read back under a deadline, using the same word layout.
 */
#include "platform/win32/tests/support/raw_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>

#include "platform/win32/desktop.h"

namespace bx::testing {

namespace {

// Lowest byte first, whatever the host's order: 1024 goes out as 00 04 00 00.
void Put32(std::string& out, uint32_t v) {
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
}

uint32_t Get32(const uint8_t* p) {
    // Each byte is widened before shifting; otherwise it would promote to int, and a high byte
    // shifted by 24 could reach the sign bit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

std::string RawFrame(const RawHeader& h, const std::string& body) {
    std::string out;
    // This order is the wire layout. The length word comes from the header, not from body.size(),
    // so the caller must set it and can make the two disagree.
    for (uint32_t v : {h.magic, h.kind, h.seq, h.hwnd, h.msg, h.wParam, h.lParam, h.claimedPid, h.payload, h.extra,
                       h.result, h.status, h.length})
        Put32(out, v);
    return out + body;
}

RawPeer::RawPeer(HWND hwnd) {
    bx::desktop::WindowRecord rec;
    if (bx::desktop::ReadWindow(hwnd, &rec)) Open(bx::desktop::SocketPath(rec.pid, rec.nonce));
}

RawPeer::RawPeer(const std::string& socketPath) { Open(socketPath); }

void RawPeer::Open(const std::string& socketPath) {
    const bx::desktop::SocketAddress addr(socketPath);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (!addr.ok() || ::connect(fd, addr.get(), addr.size()) != 0) {
        ::close(fd);
        return;
    }
    // Stored only once connected; each failure path leaves fd_ as it was.
    fd_ = fd;
}

RawPeer::~RawPeer() {
    if (fd_ >= 0) ::close(fd_);
}

bool RawPeer::Write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process.
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Sends what the socket takes without blocking and returns the bytes added by this call, so the
// caller advances its own offset. A full buffer and an error both just end the loop.
size_t RawPeer::WriteSome(const std::string& bytes, size_t from) {
    size_t done = from;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done - from;
}

bool RawPeer::ReadExactly(void* buf, size_t n, int timeoutMs) {
    // One deadline covers all the pieces, so a slow trickle can't extend the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t done = 0;
    while (done < n) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                        .count();
        pollfd p{fd_, POLLIN, 0};
        // The check on left also keeps a negative timeout from poll, which would wait forever.
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        ssize_t r = ::recv(fd_, static_cast<char*>(buf) + done, n - done, 0);
        if (r <= 0) return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

std::optional<RawReply> RawPeer::ReadReply(int timeoutMs) {
    // 13 words of 4 bytes. Word 2 is at offset 8, and words 10 to 12 are at 40, 44 and 48.
    uint8_t head[52];
    if (!ReadExactly(head, sizeof head, timeoutMs)) return std::nullopt;
    if (Get32(head) != 0x534D5842 || Get32(head + 4) != 4) return std::nullopt;
    RawReply r;
    r.seq = Get32(head + 8);
    r.result = static_cast<int32_t>(Get32(head + 40));
    r.status = Get32(head + 44);
    uint32_t len = Get32(head + 48);
    // Bounds the length at 1 MiB before memory is reserved for it.
    if (len > (1u << 20)) return std::nullopt;
    r.data.resize(len);
    // The body gets a fresh timeout, so a reply can take up to twice timeoutMs.
    if (len && !ReadExactly(r.data.data(), len, timeoutMs)) return std::nullopt;
    return r;
}

// Discards incoming data while it waits, so replies must be read before this call. A receive error
// counts as closed; running out of time does not.
bool RawPeer::ClosedByPeer(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char buf[4096];
        ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
        if (r <= 0) return true;  // replies that were on their way are read past
    }
}

}  // namespace bx::testing
