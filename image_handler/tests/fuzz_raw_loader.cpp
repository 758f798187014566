// libFuzzer target: the raw loader with arbitrary shapes, depths, modes and
// sizes, followed by one pixel operation on whatever was loaded.
#include <cstdlib>
#include <cstring>

#include "image_handler/BXImageHandler.h"
#include "platform/win32/globalmem.h"

namespace {

// With fewer than four bytes left it returns 0 and consumes nothing, so inputs of any length work.
int32_t Take(const uint8_t*& p, size_t& n) {
    int32_t v = 0;
    if (n >= 4) {
        std::memcpy(&v, p, 4);
        p += 4;
        n -= 4;
    }
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* p = data;
    size_t n = size;
    const int32_t width = Take(p, n);
    const int32_t height = Take(p, n);
    const int32_t declared = Take(p, n);
    const int32_t control = Take(p, n);
    const int32_t bitsChoice[] = {8, 10, 12, 16, 11, 0};
    // The unsigned cast keeps the index within 0 to 5 when control is negative.
    const int32_t bits = bitsChoice[static_cast<uint32_t>(control) % 6];
    // The byte is signed, so modes from -3 to 3 are tried.
    const int32_t mode = static_cast<int8_t>(control >> 8) % 4;
    const uint32_t op = static_cast<uint32_t>(control >> 16) % 10;
    const int32_t arg = static_cast<int8_t>(control >> 24);
    // Counted before the first allocation, as the baseline for the leak check at the end.
    const size_t blocks = bx::GlobalLiveBlocks();

    HGLOBAL h = GlobalAlloc(GMEM_FIXED, n);
    if (!h) return 0;
    std::memcpy(GlobalLock(h), p, n);
    GlobalUnlock(h);
    const int32_t rc = BX_LoadMemImageRaw(h, declared, width, height, bits, mode);
    // The block is freed whatever the load returned, and the operation below runs after that.
    GlobalFree(h);
    if (rc != 10 && rc != 20) std::abort();

    // Return codes are ignored, since arguments may be out of range and no image may be loaded.
    switch (op) {
        case 0: BX_Invert(); break;
        case 1: BX_Equalize(); break;
        case 2: BX_StretchHistogramPercent(arg * 4, 1000 - arg * 4); break;
        case 3: BX_Gamma(arg); break;
        case 4: BX_Median(arg % 8, 1000 - arg); break;
        case 5: BX_Median2(arg % 4, arg); break;
        case 6: BX_UnsharpMask(arg * 100, arg % 5, arg); break;
        case 7: BX_CorrectBitDepth(); break;
        case 8: BX_ChangeBpp(arg % 3 == 0 ? 8 : arg % 3 == 1 ? 12 : 16); break;
        default: {
            HGLOBAL t = 0;
            int32_t s = 0;
            if (BX_GetMemImageTiff(&t, &s) == 0) {
                // A TIFF the library has just written must load again.
                if (BX_LoadMemImageTiff(t, s) != 0) std::abort();
                GlobalFree(t);
            }
        }
    }
    // Empties both slots of the store, so a block still counted afterwards is a leak.
    CloseDll();
    if (bx::GlobalLiveBlocks() != blocks) std::abort();
    return 0;
}
