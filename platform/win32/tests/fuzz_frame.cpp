// Arbitrary bytes as the stream of one connection, cut where the input says:
// the reader never reads past its room, every frame it hands out is as long
// as it said, and every byte it held is given back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "platform/win32/message_wire.h"

namespace wire = bx::msg::wire;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first bytes choose the budgets and how the stream is cut.
    const size_t allLimit = (static_cast<size_t>(data[0]) + 1) * 4096;
    const size_t piece = static_cast<size_t>(data[1]) + 1;
    data += 2;
    size -= 2;
    wire::Budget all(allLimit);
    std::vector<std::shared_ptr<void>> queued;
    {
        wire::FrameReader r(all, allLimit / 2 + wire::kFrameOverhead);
        size_t at = 0;
        while (at < size) {
            std::span<uint8_t> room = r.Space();
            if (room.empty()) {
                // Room comes back as queued frames are handled.
                if (queued.empty()) break;
                queued.clear();
                continue;
            }
            const size_t n = std::min({room.size(), piece, size - at});
            std::memcpy(room.data(), data + at, n);
            at += n;
            const auto step = r.Commit(n);
            if (step == wire::FrameReader::Step::Broken) break;
            if (step == wire::FrameReader::Step::Frame) {
                const wire::Frame& f = r.frame();
                if (!wire::Fits(f) || f.kind == wire::kReply) std::abort();
                if (r.TakePayload().size() != f.length) std::abort();
                queued.push_back(r.TakeCharge());
            }
            if (all.used() > allLimit) std::abort();
        }
        queued.clear();
    }
    if (all.used() != 0) std::abort();
    return 0;
}
