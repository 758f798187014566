// The imaging control's bitmap and the image formats it reads and writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace bx::lead {

// Results of the control's operations: 0 is success, every failure negative.
inline constexpr int32_t kSuccess = 0;
inline constexpr int32_t kErrorNoMemory = -1;          // allocation failed or image too large
inline constexpr int32_t kErrorFileFormat = -9;        // not an image the control reads
inline constexpr int32_t kErrorFileNotFound = -10;     // the file could not be opened or read
inline constexpr int32_t kErrorNoBitmap = -11;         // the operation needs an image
inline constexpr int32_t kErrorInvalidParameter = -12; // an argument out of its range
inline constexpr int32_t kErrorInvalidHandle = -13;    // not a live memory, bitmap or region handle

// The largest image the control accepts: 8192 x 8192 pixels. A header that
// claims more is refused before anything is allocated.
inline constexpr uint64_t kMaxPixels = uint64_t{1} << 26;

// A bitmap: grayscale at 8, 12 (held in 16-bit samples, at most 4095) or 16
// bits per pixel, or colour at 24 bits per pixel (three samples R, G, B of
// 8 bits each). Rows run top to bottom, without padding.
struct Bitmap {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 0;
    std::vector<uint16_t> samples;

    bool IsColour() const { return bits == 24; }
    int Channels() const { return IsColour() ? 3 : 1; }
    uint32_t MaxSample() const { return IsColour() ? 255u : (1u << bits) - 1u; }
    size_t PixelCount() const { return size_t(width) * size_t(height); }
};

// Raw-file load parameters: headerless samples, rows top to bottom.
inline constexpr int32_t kRawFormat = 153;
struct RawParams {
    int32_t format = 0;   // kRawFormat enables raw loading
    double width = 0;
    double height = 0;
    int32_t bits = 0;     // 8, or 16 (little-endian words)
    int32_t flags = 0;
};

// Reads a TIFF, BMP or (when the parameters enable it) raw file image.
// On failure `out` is untouched and the result tells why.
int32_t DecodeImage(std::span<const uint8_t> data, const RawParams& raw, Bitmap& out);
int32_t DecodeTiff(std::span<const uint8_t> data, Bitmap& out);
int32_t DecodeBmp(std::span<const uint8_t> data, Bitmap& out);
int32_t DecodeRaw(std::span<const uint8_t> data, const RawParams& raw, Bitmap& out);

// Writes the bitmap as an uncompressed little-endian TIFF in one strip: 8-bit
// gray at 8 bits, 16-bit gray at 12 and 16 bits (a 12-bit image carries
// MaxSampleValue 4095, by which it is read back as 12-bit), RGB at 24.
int32_t EncodeTiff(const Bitmap& bmp, std::vector<uint8_t>& out);

// The bitmap at another depth: gray depths shift their samples; colour to
// gray takes the luminance; gray to colour repeats the level.
Bitmap ConvertBits(const Bitmap& bmp, int32_t bits);

// Gray level (0..255) of a COLORREF (0x00BBGGRR).
uint32_t GrayLevel(uint32_t colorref);

}  // namespace bx::lead
