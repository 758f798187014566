// The frames that carry messages between the processes of a desktop, and the
// reader that takes them off a connection. A frame is a 52-byte header (13
// little-endian 32-bit fields, in the order of Frame) followed by `length`
// payload bytes. What a message's parameters are follows from its number
// alone, as Windows marshals them: WM_COPYDATA carries bytes, WM_SETTEXT a
// text, WM_GETTEXT asks for one; every other message carries plain numbers
// and no payload. A frame that says otherwise is refused, whatever it
// declares. The sender of a frame is the peer of its socket, never a field.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/win32/types.h"

namespace bx::msg {

// How a message's lParam travels between processes.
enum class Payload : uint32_t { None = 0, CopyData = 1, Text = 2, GetText = 3 };

namespace wire {

inline constexpr uint32_t kMagic = 0x534D5842;  // "BXMS"
inline constexpr size_t kHeaderSize = 52;
inline constexpr uint32_t kMaxPayload = 64u << 20;  // a whole X-ray image fits
inline constexpr uint32_t kMaxGetText = 32u << 10;  // an answer never fills a socket buffer
// What a frame waiting in a queue costs besides its payload.
inline constexpr size_t kFrameOverhead = 256;
// A connection holds at most one whole frame being read plus what waits to be
// handled; all connections of a process together hold at most kAllLimit.
inline constexpr size_t kConnectionLimit = kMaxPayload + (1u << 20);
inline constexpr size_t kAllLimit = 256u << 20;
// A frame whose sender sends nothing for this long (platform clock) in the
// middle of it is given up: its connection takes no more, what came is read
// past, and a request written whole is answered "not taken".
inline constexpr int64_t kStallMs = 10000;
// A frame holds budget no longer than its length takes at a slow honest pace,
// plus a grace, from its first byte (platform clock); a frame still not whole
// then is given up the same way, so no trickle holds the budget from others.
inline constexpr int64_t kFrameGraceMs = 2000;
inline constexpr uint64_t kHonestBytesPerSecond = 2u << 20;
inline constexpr int64_t HonestMs(uint64_t length) {
    return static_cast<int64_t>(length * 1000 / kHonestBytesPerSecond);
}
inline constexpr int64_t FrameDeadlineMs(uint32_t length) { return kFrameGraceMs + HonestMs(length); }
// A post or a notification holds its sender no longer than its frame takes
// at the honest pace, plus this (real time); a receiver that cannot take it
// by then has no room for it, as a full queue.
inline constexpr int64_t kPostGraceMs = 250;
inline constexpr int64_t PostLimitMs(size_t length) { return kPostGraceMs + HonestMs(kHeaderSize + length); }
// Frames up to this size may use the last sixteenth of the shared budget,
// which larger ones leave free: a command always finds room.
inline constexpr size_t kSmallFrame = 64u << 10;

enum Kind : uint32_t { kSend = 1, kPost = 2, kNotify = 3, kReply = 4 };
// kNotTaken: the receiver gave up a request written whole before reading it
// all (it had no room for it in time); the sender offers it again.
enum Status : uint32_t { kOk = 0, kNoWindow = 1, kRefused = 2, kNotTaken = 3 };

struct Frame {
    uint32_t magic = kMagic;
    uint32_t kind = 0;
    uint32_t seq = 0;
    uint32_t hwnd = 0;
    uint32_t msg = 0;
    uint32_t wParam = 0;
    int32_t lParam = 0;
    uint32_t reserved = 0;  // zero; the receiver learns the sender from the socket
    uint32_t payload = 0;
    uint32_t extra = 0;  // dwData of WM_COPYDATA
    int32_t result = 0;
    uint32_t status = 0;
    uint32_t length = 0;
};

void EncodeHeader(const Frame& f, uint8_t out[kHeaderSize]);
// False for a header no stream of ours can hold: wrong magic, unknown kind,
// unknown payload kind, a payload past kMaxPayload.
bool DecodeHeader(const uint8_t in[kHeaderSize], Frame* f);

// The payload a message carries, from its number.
Payload PayloadOf(UINT msg);
// Whether a request frame's payload is the one its message carries. Posted
// messages carry none, and messages that carry a pointer cannot be posted.
bool Fits(const Frame& f);

// Bytes held in memory, shared by every connection of a process.
class Budget {
public:
    explicit Budget(size_t limit) : limit_(limit) {}
    // Takes `n` bytes; for a frame that is not small, only while the
    // reserve of small frames stays free.
    bool Take(size_t n, bool small = true);
    void Give(size_t n);
    size_t used() const { return used_.load(); }

private:
    size_t limit_;
    std::atomic<size_t> used_{0};
};

// Memory for the bodies of frames past kSmallFrame, kept for the next such
// frame rather than taken fresh from the system and zero-filled each time: at
// most kKeptLimit in all, lent or waiting, and given back to the system when
// no large frame has come for kKeptIdleMs (real time).
inline constexpr size_t kKeptLimit = kConnectionLimit;
inline constexpr int64_t kKeptIdleMs = 10000;

// A frame's payload. Its memory goes back where it came from when it ends.
class Body {
public:
    Body() = default;
    ~Body();
    Body(Body&& o) noexcept;
    Body& operator=(Body&& o) noexcept;
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;

    uint8_t* data() { return bytes_; }
    const uint8_t* data() const { return bytes_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const uint8_t* begin() const { return bytes_; }
    const uint8_t* end() const { return bytes_ + size_; }
    uint8_t front() const { return bytes_[0]; }
    uint8_t back() const { return bytes_[size_ - 1]; }

private:
    friend class FrameReader;
    void Free();
    uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool kept_ = false;  // the memory is kept for later frames
};

// Gives the memory kept for large frames back to the system when it has not
// been used for kKeptIdleMs; the real milliseconds until it is due to go, -1
// while none is kept.
int TrimKeptMemory();
// Bytes of memory kept for large frames now, lent out or waiting.
size_t KeptMemory();

// Takes frames off one connection's byte stream. Memory grows with the bytes
// that arrive, within the connection's limit and the shared budget; a frame
// stays charged to both until its charge is released.
class FrameReader {
public:
    enum class Step { More, Frame, Refused, NotTaken, Broken };

    FrameReader(Budget& all, size_t ownLimit);
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // Where the next received bytes go (never past the frame being read);
    // empty while the budgets leave no room.
    std::span<uint8_t> Space();
    // `n` bytes were written at the start of Space(). Frame: a request is
    // complete (frame(), TakePayload(), TakeCharge()); Refused: a frame whose
    // payload does not fit its message was read and thrown away (frame());
    // NotTaken: the rest of an abandoned frame was read past (frame());
    // Broken: the stream cannot be followed any more.
    Step Commit(size_t n);
    // Gives up the frame being read: its memory is released and the rest of
    // it is read past without room. False when the stream cannot be followed
    // past it (its header is not whole).
    bool Abandon();

    const Frame& frame() const { return frame_; }
    Body TakePayload();
    // Keeps the frame's memory counted until the last copy is released.
    std::shared_ptr<void> TakeCharge();
    // Part of a frame has arrived, not all of it.
    bool MidFrame() const;
    // The length the frame being read declares (0 while its header is incomplete).
    uint32_t DeclaredLength() const { return phase_ == Phase::Header ? 0 : frame_.length; }
    // A frame's body is being read into memory (not read past).
    bool InBody() const { return phase_ == Phase::Body; }
    // Bytes of this connection held now (frame being read plus frames waiting).
    size_t held() const { return held_->load(); }
    // Bytes held for frames handed out and not released yet.
    size_t waiting() const { return held_->load() - charged_; }

private:
    enum class Phase { Header, Body, Discard };
    bool Reserve(size_t n, bool small);
    void Release(size_t n);
    void Reset();
    void Grow(size_t want);

    Budget& all_;
    size_t ownLimit_;
    std::shared_ptr<std::atomic<size_t>> held_;
    Phase phase_ = Phase::Header;
    uint8_t head_[kHeaderSize] = {};
    size_t headHave_ = 0;
    bool overheadTaken_ = false;
    Frame frame_;
    Body body_;
    size_t bodyRoom_ = 0;  // of body_, paid for
    size_t bodyHave_ = 0;
    size_t discardLeft_ = 0;
    bool abandoned_ = false;  // what is read past was a frame given up
    size_t charged_ = 0;  // of this frame: overhead and body room
    std::shared_ptr<void> charge_;
};

}  // namespace wire
}  // namespace bx::msg
