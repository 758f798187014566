// The test image of the hand-over tests, made the same way in the test
// program and in the endpoint helper: a 12-bit gray gradient whose every
// pixel depends on its place and on a seed, so that two images differ.
#pragma once

#include <cstdint>

#include "platform/lead/bitmap.h"

namespace handover_test {

inline bx::lead::Bitmap TestImage(int32_t width, int32_t height, int32_t seed) {
    bx::lead::Bitmap b;
    b.width = width;
    b.height = height;
    b.bits = 12;
    b.samples.resize(b.PixelCount());
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            b.samples[size_t(y) * size_t(width) + size_t(x)] =
                static_cast<uint16_t>((x * 31 + y * 17 + seed * 101) % 4096);
    return b;
}

}  // namespace handover_test
