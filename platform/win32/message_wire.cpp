#include "platform/win32/message_wire.h"

#include <algorithm>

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

}  // namespace

void EncodeHeader(const Frame& f, uint8_t out[kHeaderSize]) {
    uint32_t v[kFields];
    Fields(f, v);
    for (size_t i = 0; i < kFields; ++i)
        for (size_t b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<uint8_t>(v[i] >> (8 * b));
}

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

bool Budget::Take(size_t n, bool small) {
    const size_t limit = small ? limit_ : limit_ - limit_ / 16;
    size_t cur = used_.load();
    do {
        if (n > limit || cur > limit - n) return false;
    } while (!used_.compare_exchange_weak(cur, cur + n));
    return true;
}

void Budget::Give(size_t n) { used_.fetch_sub(n); }

FrameReader::FrameReader(Budget& all, size_t ownLimit)
    : all_(all), ownLimit_(ownLimit), held_(std::make_shared<std::atomic<size_t>>(0)) {}

FrameReader::~FrameReader() { Release(charged_); }

bool FrameReader::Reserve(size_t n, bool small) {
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

void FrameReader::Reset() {
    phase_ = Phase::Header;
    headHave_ = 0;
    overheadTaken_ = false;
    body_ = {};
    bodyHave_ = 0;
    discardLeft_ = 0;
    abandoned_ = false;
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
        if (bodyHave_ == body_.size()) {
            size_t want = std::min<size_t>(frame_.length, std::max<size_t>(body_.size() * 2, 64 * 1024));
            if (!Reserve(want - body_.size(), frame_.length <= kSmallFrame)) return {};
            body_.reserve(want);
            body_.resize(want);
        }
        return {body_.data() + bodyHave_, body_.size() - bodyHave_};
    }
    return {};
}

FrameReader::Step FrameReader::Commit(size_t n) {
    switch (phase_) {
    case Phase::Header:
        headHave_ += n;
        if (headHave_ < kHeaderSize) return Step::More;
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
    charge_ = std::shared_ptr<void>(nullptr, [all, held, bytes](void*) {
        all->Give(bytes);
        held->fetch_sub(bytes);
    });
    charged_ = 0;
    std::vector<uint8_t> body = std::move(body_);
    Reset();
    body_ = std::move(body);
    return Step::Frame;
}

bool FrameReader::Abandon() {
    switch (phase_) {
    case Phase::Header:
        return headHave_ == 0;
    case Phase::Discard:
        return true;
    case Phase::Body:
        discardLeft_ = frame_.length - bodyHave_;
        body_ = {};
        bodyHave_ = 0;
        Release(charged_);
        phase_ = Phase::Discard;
        abandoned_ = true;
        return true;
    }
    return false;
}

std::vector<uint8_t> FrameReader::TakePayload() {
    std::vector<uint8_t> out = std::move(body_);
    body_ = {};
    return out;
}

std::shared_ptr<void> FrameReader::TakeCharge() { return std::move(charge_); }

bool FrameReader::MidFrame() const { return headHave_ > 0 || phase_ != Phase::Header; }

}  // namespace bx::msg::wire
