/*
 * Encodes and decodes frame headers, decides which payload a message may carry, and cuts a
 * connection's byte stream into whole requests while counting the memory they hold. A caller
 * alternates FrameReader::Space and Commit: Space pays for room before handing it out, and Commit
 * moves the reader from Header to Body or Discard and reports what was finished. On Step::Frame
 * the payload and its charge are taken separately, and the bytes stay counted until the last copy
 * of the charge goes. Bodies past kSmallFrame borrow from a process-wide pool guarded by one
 * mutex.
 */
#include "platform/win32/message_wire.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/win32/message.h"

namespace bx::msg::wire {

namespace {

constexpr size_t kFields = kHeaderSize / 4;
static_assert(kFields == 13);

void Fields(const Frame& f, uint32_t out[kFields]) {
    const uint32_t v[kFields] = {f.magic, f.kind, f.seq, f.hwnd, f.msg, f.wParam,
                                 static_cast<uint32_t>(f.lParam), f.reserved, f.payload, f.extra,
                                 static_cast<uint32_t>(f.result), f.status, f.length};
    std::copy(v, v + kFields, out);
}

// Room for the bytes of a frame that are read only to be thrown away.
thread_local uint8_t t_scratch[64 * 1024];

// The memory kept for large frames' bodies.
struct Kept {
    std::mutex mu;
    std::vector<std::pair<uint8_t*, size_t>> waiting;  // blocks and their sizes
    size_t total = 0;  // lent and waiting
    std::chrono::steady_clock::time_point lastUse;
};

Kept& KeptBlocks() {
    static auto* k = new Kept;
    return *k;
}

// A kept block of at least `n` bytes: the smallest one waiting, else a new one
// while the limit allows; {nullptr, 0} when neither.
std::pair<uint8_t*, size_t> TakeKept(size_t n) {
    Kept& k = KeptBlocks();
    std::lock_guard<std::mutex> g(k.mu);
    k.lastUse = std::chrono::steady_clock::now();
    auto best = k.waiting.end();
    for (auto it = k.waiting.begin(); it != k.waiting.end(); ++it)
        if (it->second >= n && (best == k.waiting.end() || it->second < best->second)) best = it;
    if (best != k.waiting.end()) {
        const auto block = *best;
        k.waiting.erase(best);
        return block;
    }
    // Sizes in whole 64 KiB steps, so that frames of nearly one size share blocks.
    const size_t size = (n + 0xFFFF) & ~size_t{0xFFFF};
    // The total never passes the limit, so the subtraction cannot wrap. A request for 70000 bytes
    // is rounded up to 131072 and refused if less than that remains; Grow then uses ordinary
    // memory.
    if (size > kKeptLimit - k.total) return {nullptr, 0};
    k.total += size;
    return {new uint8_t[size], size};
}

void GiveKept(uint8_t* bytes, size_t size) {
    Kept& k = KeptBlocks();
    std::lock_guard<std::mutex> g(k.mu);
    k.lastUse = std::chrono::steady_clock::now();
    k.waiting.emplace_back(bytes, size);
}

}  // namespace

int TrimKeptMemory() {
    Kept& k = KeptBlocks();
    std::lock_guard<std::mutex> g(k.mu);
    if (k.total == 0) return -1;
    const auto idle = std::chrono::steady_clock::now() - k.lastUse;
    const auto limit = std::chrono::milliseconds(kKeptIdleMs);
    // Blocks lent out come back later: look again then.
    if (k.waiting.empty()) return static_cast<int>(kKeptIdleMs);
    // Rounded up, so that a caller sleeping this long does not wake a fraction early: 4000.3 ms
    // idle leaves 5999.7, returned as 6000.
    if (idle < limit) return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(limit - idle).count());
    for (const auto& [bytes, size] : k.waiting) {
        delete[] bytes;
        k.total -= size;
    }
    k.waiting.clear();
    return k.total ? static_cast<int>(kKeptIdleMs) : -1;
}

size_t KeptMemory() {
    Kept& k = KeptBlocks();
    std::lock_guard<std::mutex> g(k.mu);
    return k.total;
}

Body::~Body() { Free(); }

Body::Body(Body&& o) noexcept
    : bytes_(std::exchange(o.bytes_, nullptr)),
      size_(std::exchange(o.size_, 0)),
      capacity_(std::exchange(o.capacity_, 0)),
      kept_(std::exchange(o.kept_, false)) {}

Body& Body::operator=(Body&& o) noexcept {
    if (this != &o) {
        Free();
        bytes_ = std::exchange(o.bytes_, nullptr);
        size_ = std::exchange(o.size_, 0);
        capacity_ = std::exchange(o.capacity_, 0);
        kept_ = std::exchange(o.kept_, false);
    }
    return *this;
}

void Body::Free() {
    if (!bytes_) return;
    // The pool needs the full capacity, not the payload size, to match later requests and to keep
    // its total right.
    if (kept_)
        GiveKept(bytes_, capacity_);
    else
        delete[] bytes_;
    bytes_ = nullptr;
    size_ = capacity_ = 0;
    kept_ = false;
}

void EncodeHeader(const Frame& f, uint8_t out[kHeaderSize]) {
    uint32_t v[kFields];
    Fields(f, v);
    for (size_t i = 0; i < kFields; ++i)
        for (size_t b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<uint8_t>(v[i] >> (8 * b));
}

// Fills *f even when it returns false, so the result must be checked before the fields are used.
// Status and reserved are not checked.
bool DecodeHeader(const uint8_t in[kHeaderSize], Frame* f) {
    uint32_t v[kFields];
    for (size_t i = 0; i < kFields; ++i)
        v[i] = static_cast<uint32_t>(in[i * 4]) | static_cast<uint32_t>(in[i * 4 + 1]) << 8 |
               static_cast<uint32_t>(in[i * 4 + 2]) << 16 | static_cast<uint32_t>(in[i * 4 + 3]) << 24;
    Frame r;
    r.magic = v[0];
    r.kind = v[1];
    r.seq = v[2];
    r.hwnd = v[3];
    r.msg = v[4];
    r.wParam = v[5];
    r.lParam = static_cast<int32_t>(v[6]);
    r.reserved = v[7];
    r.payload = v[8];
    r.extra = v[9];
    r.result = static_cast<int32_t>(v[10]);
    r.status = v[11];
    r.length = v[12];
    *f = r;
    return r.magic == kMagic && r.kind >= kSend && r.kind <= kReply && r.length <= kMaxPayload &&
           r.payload <= static_cast<uint32_t>(Payload::GetText);
}

Payload PayloadOf(UINT msg) {
    switch (msg) {
    case WM_COPYDATA:
        return Payload::CopyData;
    case WM_SETTEXT:
        return Payload::Text;
    case WM_GETTEXT:
        return Payload::GetText;
    default:
        return Payload::None;
    }
}

bool Fits(const Frame& f) {
    Payload expected = PayloadOf(f.msg);
    if (f.kind == kPost) return expected == Payload::None && f.payload == 0 && f.length == 0;
    if (f.kind != kSend && f.kind != kNotify) return false;
    if (static_cast<Payload>(f.payload) != expected) return false;
    switch (expected) {
    case Payload::None:
    case Payload::GetText:
        return f.length == 0;
    case Payload::CopyData:
    case Payload::Text:
        return true;
    }
    return false;
}

// With the 256 MiB of kAllLimit, a large frame is turned away once the total would pass 240 MiB,
// while a small one may go on to 256.
bool Budget::Take(size_t n, bool small) {
    const size_t limit = small ? limit_ : limit_ - limit_ / 16;
    size_t cur = used_.load();
    do {
        // Testing n against the limit first keeps limit - n from wrapping. A failed exchange
        // reloads cur, so the test runs again on the fresh total.
        if (n > limit || cur > limit - n) return false;
    } while (!used_.compare_exchange_weak(cur, cur + n));
    return true;
}

void Budget::Give(size_t n) { used_.fetch_sub(n); }

// The counter is shared because charges can outlive the reader and lower it from their deleters.
// The Budget is held by reference and must outlive both.
FrameReader::FrameReader(Budget& all, size_t ownLimit)
    : all_(all), ownLimit_(ownLimit), held_(std::make_shared<std::atomic<size_t>>(0)) {}

FrameReader::~FrameReader() { Release(charged_); }

bool FrameReader::Reserve(size_t n, bool small) {
    // Only this reader raises the counter, and charges released elsewhere can only lower it, so
    // checking before adding cannot pass the limit.
    if (held_->load() + n > ownLimit_ || !all_.Take(n, small)) return false;
    held_->fetch_add(n);
    charged_ += n;
    return true;
}

void FrameReader::Release(size_t n) {
    if (!n) return;
    all_.Give(n);
    held_->fetch_sub(n);
    charged_ -= n;
}

// Leaves frame_ alone, so frame() still describes the request just finished or refused. It also
// leaves charged_, so callers release it or hand it over first.
void FrameReader::Reset() {
    phase_ = Phase::Header;
    headHave_ = 0;
    overheadTaken_ = false;
    body_ = {};
    bodyRoom_ = 0;
    bodyHave_ = 0;
    discardLeft_ = 0;
    abandoned_ = false;
}

// Memory for `want` bytes of the body, the bytes read so far kept. A large
// frame takes kept memory for all of it at once (paid for still as its bytes
// arrive), so that it is neither zero-filled nor copied as it grows.
void FrameReader::Grow(size_t want) {
    // Once a kept block is in place this test fails, and growing only raises the paid room. If the
    // pool had none, ordinary memory is used and the pool is tried again at the next step.
    if (body_.capacity_ < want) {
        Body fresh;
        if (frame_.length > kSmallFrame) {
            const auto [bytes, size] = TakeKept(frame_.length);
            fresh.bytes_ = bytes;
            fresh.capacity_ = size;
            fresh.kept_ = bytes != nullptr;
        }
        if (!fresh.bytes_) {
            fresh.bytes_ = new uint8_t[want];
            fresh.capacity_ = want;
        }
        if (bodyHave_) std::memcpy(fresh.bytes_, body_.bytes_, bodyHave_);
        body_ = std::move(fresh);
    }
    bodyRoom_ = want;
}

std::span<uint8_t> FrameReader::Space() {
    switch (phase_) {
    case Phase::Header:
        // A frame's place in a queue is paid for before its first byte.
        if (!overheadTaken_) {
            if (!Reserve(kFrameOverhead, true)) return {};
            overheadTaken_ = true;
        }
        return {head_ + headHave_, kHeaderSize - headHave_};
    case Phase::Discard:
        return {t_scratch, std::min(discardLeft_, sizeof t_scratch)};
    case Phase::Body:
        if (bodyHave_ == bodyRoom_) {
            // Room doubles from 64 KiB up to the declared length: a body of 200000 bytes is paid
            // for at 65536, 131072 and 200000, so declaring a length costs nothing by itself.
            size_t want = std::min<size_t>(frame_.length, std::max<size_t>(bodyRoom_ * 2, 64 * 1024));
            if (!Reserve(want - bodyRoom_, frame_.length <= kSmallFrame)) return {};
            Grow(want);
        }
        return {body_.data() + bodyHave_, bodyRoom_ - bodyHave_};
    }
    return {};
}

FrameReader::Step FrameReader::Commit(size_t n) {
    switch (phase_) {
    case Phase::Header:
        headHave_ += n;
        if (headHave_ < kHeaderSize) return Step::More;
        // Without a valid header the length cannot be trusted, so the next frame cannot be found.
        // A kReply ends the stream too, since this reader takes requests only.
        if (!DecodeHeader(head_, &frame_) || frame_.kind == kReply) return Step::Broken;
        if (!Fits(frame_)) {
            if (frame_.length == 0) {
                Release(charged_);
                Reset();
                return Step::Refused;
            }
            phase_ = Phase::Discard;
            discardLeft_ = frame_.length;
            return Step::More;
        }
        if (frame_.length == 0) break;
        phase_ = Phase::Body;
        return Step::More;
    case Phase::Discard: {
        discardLeft_ -= std::min(n, discardLeft_);
        if (discardLeft_) return Step::More;
        // Copied before Reset clears it: it tells an abandoned frame from one that never fitted
        // its message.
        const bool abandoned = abandoned_;
        Release(charged_);
        Reset();
        return abandoned ? Step::NotTaken : Step::Refused;
    }
    case Phase::Body:
        bodyHave_ += n;
        if (bodyHave_ < frame_.length) return Step::More;
        break;
    }
    // A whole request: its memory passes from the reader to the charge.
    Budget* all = &all_;
    auto held = held_;
    size_t bytes = charged_;
    // A shared_ptr runs its deleter even for a null pointer, so the last copy gives the bytes
    // back. Zeroing charged_ afterwards keeps the reader from returning them a second time.
    charge_ = std::shared_ptr<void>(nullptr, [all, held, bytes](void*) {
        all->Give(bytes);
        held->fetch_sub(bytes);
    });
    charged_ = 0;
    // Moved aside because Reset empties body_. The caller must take the payload before reading on,
    // as the next body may overwrite it.
    Body body = std::move(body_);
    body.size_ = bodyHave_;
    Reset();
    body_ = std::move(body);
    return Step::Frame;
}

bool FrameReader::Abandon() {
    switch (phase_) {
    case Phase::Header:
        // Between frames there is nothing to give up; in a partial header the length is still
        // unknown.
        return headHave_ == 0;
    case Phase::Discard:
        return true;
    case Phase::Body:
        // Never zero here, as Commit leaves Body once everything is in: 65536 of 100000 bytes read
        // leaves 34464 to pass over.
        discardLeft_ = frame_.length - bodyHave_;
        body_ = {};
        bodyRoom_ = 0;
        bodyHave_ = 0;
        Release(charged_);
        phase_ = Phase::Discard;
        abandoned_ = true;
        return true;
    }
    return false;
}

Body FrameReader::TakePayload() { return std::move(body_); }

std::shared_ptr<void> FrameReader::TakeCharge() { return std::move(charge_); }

bool FrameReader::MidFrame() const { return headHave_ > 0 || phase_ != Phase::Header; }

}  // namespace bx::msg::wire
