// A peer that speaks the desktop's wire itself, as any program of the same
// user could: it connects to the socket of the process that owns a window and
// writes frames byte by byte, with whatever fields it likes. Frames are laid
// out here at their byte offsets, not with the platform's own structures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/win32/types.h"

namespace bx::testing {

// The 52-byte header: 13 little-endian 32-bit fields.
struct RawHeader {
    uint32_t magic = 0x534D5842;
    uint32_t kind = 1;  // 1 send, 2 post, 3 notify, 4 reply
    uint32_t seq = 1;
    uint32_t hwnd = 0;
    uint32_t msg = 0;
    uint32_t wParam = 0;
    uint32_t lParam = 0;
    uint32_t claimedPid = 0;
    uint32_t payload = 0;  // 0 none, 1 copy data, 2 text, 3 get text
    uint32_t extra = 0;
    uint32_t result = 0;
    uint32_t status = 0;
    uint32_t length = 0;
};

// The bytes of a header followed by `body`; `length` is left as given.
std::string RawFrame(const RawHeader& h, const std::string& body = {});

struct RawReply {
    uint32_t seq = 0;
    int32_t result = 0;
    uint32_t status = 0;  // 0 done, 1 no such window, 2 refused, 3 not taken
    std::string data;
};

class RawPeer {
public:
    // Connects to the socket of the process that owns `hwnd`.
    explicit RawPeer(HWND hwnd);
    // Connects to the socket file at `socketPath`.
    explicit RawPeer(const std::string& socketPath);
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Writes all bytes (blocking).
    bool Write(const std::string& bytes);
    // Writes what the socket takes now; the number of bytes taken.
    size_t WriteSome(const std::string& bytes, size_t from);
    // The next reply frame, or nothing when none came within `timeoutMs`
    // or the other side hung up.
    std::optional<RawReply> ReadReply(int timeoutMs = 10000);
    // Whether the other side closes the connection within `timeoutMs`.
    bool ClosedByPeer(int timeoutMs);

private:
    void Open(const std::string& socketPath);
    bool ReadExactly(void* buf, size_t n, int timeoutMs);
    int fd_ = -1;
};

}  // namespace bx::testing
