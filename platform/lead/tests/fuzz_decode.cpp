// Any bytes given to the control's readers: an image or a failure code,
// never a read outside the input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/lead/bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bx::lead::Bitmap out;
    bx::lead::RawParams none;
    bx::lead::DecodeImage({data, size}, none, out);
    bx::lead::RawParams raw;
    raw.format = bx::lead::kRawFormat;
    raw.width = 16;
    raw.height = 8;
    raw.bits = 16;
    bx::lead::DecodeImage({data, size}, raw, out);
    if (out.width > 0) {
        std::vector<uint8_t> tiff;
        bx::lead::EncodeTiff(out, tiff);
    }
    return 0;
}
