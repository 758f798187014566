// libFuzzer target: the TIFF reader from a memory block and from a file. A
// loaded image must survive a write and a second read unchanged, and no
// global memory block may be left behind.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image_handler/BXImageHandler.h"
#include "platform/win32/globalmem.h"

namespace {

uint32_t Le(const uint8_t* p, size_t n) {
    uint32_t v = 0;
    for (size_t i = n; i-- > 0;) v = (v << 8) | p[i];
    return v;
}

// An upper bound of the image the directory asks for, so that inputs naming
// huge (but valid) images are skipped rather than run out of memory.
uint64_t ClaimedSamples(const uint8_t* d, size_t n) {
    if (n < 8) return 0;
    const uint64_t ifd = Le(d + 4, 4);
    if (ifd + 2 > n) return 0;
    const uint32_t count = Le(d + ifd, 2);
    uint64_t w = 1, h = 1;
    for (uint32_t i = 0; i < count && ifd + 2 + 12ull * (i + 1) <= n; ++i) {
        const uint8_t* e = d + ifd + 2 + 12ull * i;
        const uint32_t tag = Le(e, 2);
        if (tag != 256 && tag != 257) continue;
        uint64_t v = Le(e + 8, 4);
        if (v + 4 <= n) v = std::max<uint64_t>(v, Le(d + v, 4));
        if (tag == 256) w = std::max(w, v);
        else h = std::max(h, v);
    }
    return w * h;
}

std::vector<uint16_t> Samples() {
    HGLOBAL h = 0;
    int32_t size = 0;
    if (BX_GetMemHandle(&h, &size) != 0) return {};
    std::vector<uint16_t> out(static_cast<size_t>(size) / 2 + 1);
    std::memcpy(out.data(), GlobalLock(h), static_cast<size_t>(size));
    GlobalUnlock(h);
    return out;
}

void CheckRoundTrip() {
    int32_t w = 0, h = 0, b = 0;
    if (BX_GetDimensions(&w, &h, &b) != 0) return;
    const std::vector<uint16_t> before = Samples();
    HGLOBAL mem = 0;
    int32_t size = 0;
    if (BX_GetMemImageTiff(&mem, &size) != 0) std::abort();
    if (BX_LoadMemImageTiff(mem, size) != 0) std::abort();
    GlobalFree(mem);
    int32_t w2 = 0, h2 = 0, b2 = 0;
    BX_GetDimensions(&w2, &h2, &b2);
    if (w2 != w || h2 != h || b2 != b || Samples() != before) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (ClaimedSamples(data, size) > (uint64_t{1} << 24)) return 0;
    const size_t blocks = bx::GlobalLiveBlocks();

    HGLOBAL h = GlobalAlloc(GMEM_FIXED, size);
    if (!h) return 0;
    std::memcpy(GlobalLock(h), data, size);
    GlobalUnlock(h);
    BX_LoadMemImageTiff(h, 0);
    CheckRoundTrip();
    // A size smaller than the block bounds the read.
    BX_LoadMemImageTiff(h, static_cast<int32_t>(size / 2));
    GlobalFree(h);

    static const std::string path = "/tmp/bx_fuzz_tiff_" + std::to_string(::getpid()) + ".tif";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        BX_LoadImageTiff(path.c_str());
        CheckRoundTrip();
        std::remove(path.c_str());
    }
    CloseDll();
    if (bx::GlobalLiveBlocks() != blocks) std::abort();
    return 0;
}
