// Neighbourhood filters on plain sample buffers (rows top to bottom, no
// padding). Each returns false when its work memory cannot be had, with the
// image unchanged.
#pragma once

#include <cstdint>

namespace bximg {

// In-place median over a size x size window scanned top-left to bottom-right;
// a sample is replaced when it differs from the window's median by more than
// limit. Windows include samples already replaced earlier in the scan.
template <class T>
bool MedianInPlace(T* img, int64_t width, int64_t height, int32_t size, uint32_t limit);

// Median over (2 radius + 1)^2 windows of the image as it was before the
// call; a sample is replaced when it differs from its window's median by more
// than limit.
template <class T>
bool MedianOnCopy(T* img, int64_t width, int64_t height, int32_t radius, T limit);

// Separable box blur (horizontal pass, then an in-place vertical pass) and
// the unsharp step: samples further than limit from their blur are pushed
// away from it by amountPercent of the difference.
template <class T>
bool UnsharpMask(T* img, int64_t width, int64_t height, int32_t maxLevel, int32_t amountPercent,
                 int32_t radius, uint32_t limit);

}  // namespace bximg
