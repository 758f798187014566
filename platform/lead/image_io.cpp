// Image formats of the imaging control: TIFF through libtiff over memory
// buffers (never temporary files), BMP and headerless raw samples.
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "platform/lead/bitmap.h"

namespace bx::lead {
namespace {

// ---- libtiff over memory -------------------------------------------------

// One stream type for reading (over the caller's bytes) and writing (into a
// growing vector). Every access is checked against the stream's real size.
struct MemStream {
    // Input bytes are borrowed, so the caller's buffer must outlive the stream. When `out` is set,
    // the stream works on the growing vector and ignores `in`.
    const uint8_t* in = nullptr;
    size_t inSize = 0;
    std::vector<uint8_t>* out = nullptr;
    // May lie beyond the end after a seek: a read there yields nothing, and a write there first
    // fills the gap with zeros.
    uint64_t pos = 0;

    size_t Size() const { return out ? out->size() : inSize; }
    const uint8_t* Data() const { return out ? out->data() : in; }
};

// Gives a short count at the end of the data instead of failing. With 10 bytes in the stream and
// `pos` at 8, a request for 4 copies 2 and returns 2.
tmsize_t StreamRead(thandle_t h, void* buf, tmsize_t n) {
    auto* s = static_cast<MemStream*>(h);
    if (n <= 0 || s->pos >= s->Size()) return 0;
    size_t take = std::min<uint64_t>(uint64_t(n), s->Size() - s->pos);
    std::memcpy(buf, s->Data() + s->pos, take);
    s->pos += take;
    return tmsize_t(take);
}

// Grows the vector only when the write passes its end, so that libtiff can seek back and patch
// offsets already written without cutting the data. A reading stream refuses every write.
tmsize_t StreamWrite(thandle_t h, void* buf, tmsize_t n) {
    auto* s = static_cast<MemStream*>(h);
    if (!s->out || n < 0) return -1;
    // Cannot wrap: StreamSeek keeps `pos` within the signed 64-bit range, and `n` is not negative
    // here.
    uint64_t end = s->pos + uint64_t(n);
    if (end > uint64_t(std::numeric_limits<int32_t>::max())) return -1;  // must fit a memory block
    try {
        if (end > s->out->size()) s->out->resize(size_t(end));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (n) std::memcpy(s->out->data() + s->pos, buf, size_t(n));
    s->pos = end;
    return n;
}

toff_t StreamSeek(thandle_t h, toff_t off, int whence) {
    auto* s = static_cast<MemStream*>(h);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(s->pos) : int64_t(s->Size());
    // `toff_t` is unsigned, so a backward offset arrives as a huge number; the cast to signed
    // turns it back into a negative step. A target before the start is refused and leaves `pos` as
    // it was.
    int64_t target = base + int64_t(off);
    if (target < 0) return toff_t(-1);
    s->pos = uint64_t(target);
    return s->pos;
}

// Nothing to close: the buffers belong to whoever set up the MemStream.
int StreamClose(thandle_t) { return 0; }
toff_t StreamSize(thandle_t h) { return static_cast<MemStream*>(h)->Size(); }
// Returning 0 declines memory mapping, so all input goes through StreamRead and its bounds check.
int StreamMap(thandle_t, void**, toff_t*) { return 0; }
void StreamUnmap(thandle_t, void*, toff_t) {}

// libtiff's messages would go to stderr; the control reports by its result.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The handle keeps the address of `s`, so the MemStream must outlive the returned TIFF. The
// handlers are set for this handle only, leaving the process-wide ones alone. Null means that the
// options could not be allocated or that libtiff refused the stream.
TIFF* OpenStream(MemStream& s, const char* mode) {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(opts, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, Quiet, nullptr);
    // Caps one allocation inside libtiff at 2^26 * 8 bytes, 512 MB, so that a damaged header
    // cannot ask for more.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(kMaxPixels * 8));
    TIFF* tif = TIFFClientOpenExt("memory", mode, &s, StreamRead, StreamWrite, StreamSeek,
                                  StreamClose, StreamSize, StreamMap, StreamUnmap, opts);
    TIFFOpenOptionsFree(opts);
    return tif;
}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

// Both sides are held to the int32 range before they are multiplied, so the 64-bit product cannot
// wrap. Only the area counts beyond that: 65536 x 1024 is exactly the limit and passes.
bool DimensionsOk(uint64_t w, uint64_t h) {
    return w >= 1 && h >= 1 && w <= uint64_t(std::numeric_limits<int32_t>::max()) &&
           h <= uint64_t(std::numeric_limits<int32_t>::max()) && w * h <= kMaxPixels;
}

// Sets the shape first because the sample count is computed from it. After a false result the
// shape is set without matching samples, so callers must drop the bitmap. Dimensions must have
// passed DimensionsOk.
bool Allocate(Bitmap& b, int32_t w, int32_t h, int32_t bits) {
    b.width = w;
    b.height = h;
    b.bits = bits;
    try {
        b.samples.assign(b.PixelCount() * size_t(b.Channels()), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// ---- BMP ------------------------------------------------------------------

uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Accepts both byte orders, but only the classic version number 42, so BigTIFF (43) is not
// recognised.
bool LooksLikeTiff(std::span<const uint8_t> d) {
    return d.size() >= 4 && ((d[0] == 'I' && d[1] == 'I' && d[2] == 42 && d[3] == 0) ||
                             (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 42));
}

bool LooksLikeBmp(std::span<const uint8_t> d) { return d.size() >= 2 && d[0] == 'B' && d[1] == 'M'; }

}  // namespace

// Checks the layout completely before allocating pixels, then reads row by row into a local
// bitmap, widening each sample to 16 bits. Only the first image of the file is read.
int32_t DecodeTiff(std::span<const uint8_t> data, Bitmap& out) {
    if (!LooksLikeTiff(data)) return kErrorFileFormat;
    MemStream s;
    s.in = data.data();
    s.inSize = data.size();
    // "r" reads and "m" turns memory mapping off. `tif` is declared after `s`, so it is closed
    // while the stream still exists.
    std::unique_ptr<TIFF, TiffCloser> tif(OpenStream(s, "rm"));
    if (!tif) return kErrorFileFormat;
    TIFF* t = tif.get();

    uint32_t w = 0, h = 0;
    uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT, maxSample = 0;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h))
        return kErrorFileFormat;
    // The Defaulted calls supply the standard's value when a tag is absent. A file without
    // BitsPerSample therefore counts as 1 bit and is refused below.
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = spp == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    bool hasMax = TIFFGetField(t, TIFFTAG_MAXSAMPLEVALUE, &maxSample) != 0;

    // Tiled files are refused because the loop below reads by scanline, which libtiff supports for
    // strips only.
    if (!DimensionsOk(w, h) || TIFFIsTiled(t) || sampleFormat != SAMPLEFORMAT_UINT) return kErrorFileFormat;
    // The planar setting is not checked for gray, since with one sample per pixel both
    // arrangements are the same. RGB must be interleaved, as the rows are copied straight into R,
    // G, B order.
    bool gray = spp == 1 && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
                (bps == 8 || bps == 12 || bps == 16);
    bool rgb = spp == 3 && photometric == PHOTOMETRIC_RGB && bps == 8 && planar == PLANARCONFIG_CONTIG;
    if (!gray && !rgb) return kErrorFileFormat;

    // Rounded up to whole bytes: three 12-bit samples are 36 bits, so the row takes (36 + 7) / 8 =
    // 5 bytes.
    const uint64_t rowBytes = (uint64_t(w) * spp * bps + 7) / 8;
    // `row` is sized from our own figure while libtiff writes its own scanline size into it. The
    // two must agree, or TIFFReadScanline could run past the buffer.
    if (uint64_t(TIFFScanlineSize64(t)) != rowBytes) return kErrorFileFormat;

    Bitmap b;
    int32_t bits = rgb ? 24 : bps;
    if (!Allocate(b, int32_t(w), int32_t(h), bits)) return kErrorNoMemory;
    std::vector<uint8_t> row;
    try {
        row.resize(size_t(rowBytes));
    } catch (const std::bad_alloc&) {
        return kErrorNoMemory;
    }
    const size_t n = size_t(w) * spp;
    for (uint32_t y = 0; y < h; ++y) {
        // Rows are read in rising order, which compressed strips need. One bad row refuses the
        // whole image, and `out` keeps its former content.
        if (TIFFReadScanline(t, row.data(), y, 0) < 0) return kErrorFileFormat;
        uint16_t* dst = b.samples.data() + size_t(y) * n;
        if (bps == 8) {
            for (size_t i = 0; i < n; ++i) dst[i] = row[i];
        } else if (bps == 16) {
            // libtiff hands 16-bit samples over in the host's byte order.
            std::memcpy(dst, row.data(), n * 2);
        } else {
            // 12 bits: pairs of samples in three bytes, most significant bits first.
            for (size_t i = 0; i < n; ++i) {
                // Bytes AB CD EF give 0xABC for i = 0 (bit 0, k = 0) and 0xDEF for i = 1 (bit 12,
                // k = 1). A last unpaired sample starts on a byte boundary and needs only two
                // bytes, which the rounded-up row length provides.
                size_t bit = i * 12, k = bit / 8;
                dst[i] = (bit % 8 == 0) ? uint16_t((row[k] << 4) | (row[k + 1] >> 4))
                                        : uint16_t(((row[k] & 0x0F) << 8) | row[k + 1]);
            }
        }
    }
    // Here 0 means white, so levels are mirrored to make 0 black as everywhere else in the
    // control: at 8 bits, 0 becomes 255 and 200 becomes 55.
    if (gray && photometric == PHOTOMETRIC_MINISWHITE) {
        const uint16_t max = uint16_t(b.MaxSample());
        for (auto& v : b.samples) v = uint16_t(max - v);
    }
    // Twelve significant bits carried in 16-bit samples.
    if (gray && bps == 16 && hasMax && maxSample == 4095 &&
        std::all_of(b.samples.begin(), b.samples.end(), [](uint16_t v) { return v <= 4095; }))
        b.bits = 12;
    // The only write to `out`, reached after every check has passed.
    out = std::move(b);
    return kSuccess;
}

// Copies the samples into one strip of the file's sample width and lets libtiff write it into a
// local buffer. `out` is replaced only on success.
int32_t EncodeTiff(const Bitmap& bmp, std::vector<uint8_t>& out) {
    // Also guards the copies below, which trust that the sample count matches the shape.
    if (bmp.width < 1 || bmp.height < 1 || bmp.samples.size() != bmp.PixelCount() * size_t(bmp.Channels()))
        return kErrorNoBitmap;
    const bool colour = bmp.IsColour();
    const uint16_t bps = (colour || bmp.bits == 8) ? 8 : 16;
    const uint16_t spp = colour ? 3 : 1;
    const size_t n = bmp.samples.size();
    const uint64_t bytes = uint64_t(n) * (bps / 8);
    // StreamWrite refuses anything past the int32 range; the 4096 bytes held back leave room for
    // the header and the directory.
    if (bytes > uint64_t(std::numeric_limits<int32_t>::max()) - 4096) return kErrorNoMemory;

    std::vector<uint8_t> strip;
    try {
        strip.resize(size_t(bytes));
    } catch (const std::bad_alloc&) {
        return kErrorNoMemory;
    }
    if (bps == 8) {
        for (size_t i = 0; i < n; ++i) strip[i] = uint8_t(bmp.samples[i]);
    } else {
        // Samples are handed over in the host's byte order; libtiff does the swapping that the
        // file's order requires.
        std::memcpy(strip.data(), bmp.samples.data(), n * 2);
    }

    std::vector<uint8_t> buf;
    MemStream s;
    s.out = &buf;
    {
        // "l" forces little-endian output. The inner scope closes the TIFF before `buf` is moved
        // away, because closing may still write through the stream.
        std::unique_ptr<TIFF, TiffCloser> tif(OpenStream(s, "wl"));
        if (!tif) return kErrorNoMemory;
        TIFF* t = tif.get();
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(bmp.width));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(bmp.height));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // As many rows per strip as the image has, so strip 0 holds all of it.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(bmp.height));
        if (bmp.bits == 12) TIFFSetField(t, TIFFTAG_MAXSAMPLEVALUE, uint16_t(4095));
        // The stream fails a write only when memory or the int32 size limit runs out, hence the
        // result code.
        if (TIFFWriteEncodedStrip(t, 0, strip.data(), tmsize_t(bytes)) < 0) return kErrorNoMemory;
        if (!TIFFWriteDirectory(t)) return kErrorNoMemory;
    }
    out = std::move(buf);
    return kSuccess;
}

// Expands every accepted depth to R, G, B bytes first, then stores 8-bit gray if all pixels turned
// out neutral, otherwise 24-bit colour.
int32_t DecodeBmp(std::span<const uint8_t> d, Bitmap& out) {
    // The 14-byte file header and the 40-byte info header make 54 bytes, which covers all the
    // fixed offsets read below.
    if (!LooksLikeBmp(d) || d.size() < 14 + 40) return kErrorFileFormat;
    const uint32_t dataOffset = U32(&d[10]);
    const uint32_t infoSize = U32(&d[14]);
    // Longer info headers are accepted; only their first 40 bytes are interpreted, and the palette
    // is looked for after the full length.
    if (infoSize < 40 || uint64_t(14) + infoSize > d.size()) return kErrorFileFormat;
    const int32_t w = int32_t(U32(&d[18]));
    const int32_t hRaw = int32_t(U32(&d[22]));
    const uint16_t planes = U16(&d[26]);
    const uint16_t bpp = U16(&d[28]);
    const uint32_t compression = U32(&d[30]);
    uint32_t clrUsed = U32(&d[46]);
    if (planes != 1 || compression != 0) return kErrorFileFormat;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return kErrorFileFormat;
    // The smallest int32 has no positive counterpart, so it must be refused before the negation
    // below.
    if (hRaw == std::numeric_limits<int32_t>::min()) return kErrorFileFormat;
    // A negative height marks rows stored from top to bottom; normally the bottom row comes first.
    const bool topDown = hRaw < 0;
    const int32_t h = topDown ? -hRaw : hRaw;
    if (w < 1 || !DimensionsOk(uint64_t(w), uint64_t(h))) return kErrorFileFormat;

    // Palette: BGRx entries right after the info header.
    std::vector<uint8_t> pal;  // R, G, B triples
    if (bpp <= 8) {
        uint32_t maxEntries = 1u << bpp;
        if (clrUsed == 0 || clrUsed > maxEntries) clrUsed = maxEntries;
        uint64_t palStart = 14 + uint64_t(infoSize);
        if (palStart + uint64_t(clrUsed) * 4 > d.size()) return kErrorFileFormat;
        // Sized for every index the depth can express, not just for the entries present. With 4
        // bits and 5 entries, indexes 5 to 15 stay inside the table and read as black.
        pal.resize(size_t(maxEntries) * 3, 0);
        for (uint32_t i = 0; i < clrUsed; ++i) {
            const uint8_t* e = &d[size_t(palStart + i * 4)];
            pal[i * 3] = e[2];
            pal[i * 3 + 1] = e[1];
            pal[i * 3 + 2] = e[0];
        }
    }
    // Rows are padded to four bytes: 5 pixels at 24 bits are 120 bits, giving (120 + 31) / 32 = 4
    // words, or 16 bytes.
    const uint64_t stride = ((uint64_t(w) * bpp + 31) / 32) * 4;
    // The offset is compared first, so that the subtraction cannot go below zero.
    if (dataOffset > d.size() || stride * uint64_t(h) > d.size() - dataOffset) return kErrorFileFormat;

    std::vector<uint8_t> rgb;
    try {
        rgb.resize(size_t(w) * size_t(h) * 3);
    } catch (const std::bad_alloc&) {
        return kErrorNoMemory;
    }
    bool allGray = true;
    for (int32_t y = 0; y < h; ++y) {
        const int32_t srcRow = topDown ? y : h - 1 - y;
        const uint8_t* r = &d[size_t(dataOffset + uint64_t(srcRow) * stride)];
        for (int32_t x = 0; x < w; ++x) {
            uint8_t R, G, B;
            if (bpp <= 8) {
                size_t bit = size_t(x) * bpp;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and
                // takes the high half of the byte, x = 1 shifts by 0 and takes the low half.
                uint32_t idx = (r[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                R = pal[idx * 3];
                G = pal[idx * 3 + 1];
                B = pal[idx * 3 + 2];
            } else {
                // Steps by 3 or 4 bytes; the fourth byte of a 32-bit pixel is ignored.
                const uint8_t* p = r + size_t(x) * (bpp / 8);
                B = p[0];
                G = p[1];
                R = p[2];
            }
            uint8_t* o = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
            o[0] = R;
            o[1] = G;
            o[2] = B;
            allGray = allGray && R == G && G == B;
        }
    }
    Bitmap b;
    // The depth follows the content and not the file's: a 24-bit file with only neutral pixels
    // becomes an 8-bit gray image.
    if (!Allocate(b, w, h, allGray ? 8 : 24)) return kErrorNoMemory;
    if (allGray) {
        for (size_t i = 0; i < b.PixelCount(); ++i) b.samples[i] = rgb[i * 3];
    } else {
        std::copy(rgb.begin(), rgb.end(), b.samples.begin());
    }
    out = std::move(b);
    return kSuccess;
}

int32_t DecodeRaw(std::span<const uint8_t> data, const RawParams& raw, Bitmap& out) {
    if (raw.format != kRawFormat || (raw.bits != 8 && raw.bits != 16)) return kErrorInvalidParameter;
    // Written as a negated conjunction so that NaN, for which every comparison is false, is
    // refused too. The 1e9 limit keeps the conversion to integers defined.
    if (!(raw.width >= 1 && raw.height >= 1 && raw.width <= 1e9 && raw.height <= 1e9) ||
        raw.width != std::floor(raw.width) || raw.height != std::floor(raw.height))
        return kErrorInvalidParameter;
    const uint64_t w = uint64_t(raw.width), h = uint64_t(raw.height);
    if (!DimensionsOk(w, h)) return kErrorInvalidParameter;
    // For example, 640 x 480 at 16 bits needs 614400 bytes.
    const uint64_t need = w * h * (raw.bits / 8);
    // A file shorter than its samples is refused; bytes after them are ignored.
    if (data.size() < need) return kErrorFileFormat;
    Bitmap b;
    if (!Allocate(b, int32_t(w), int32_t(h), raw.bits)) return kErrorNoMemory;
    for (size_t i = 0; i < b.samples.size(); ++i)
        b.samples[i] = raw.bits == 8 ? data[i] : U16(&data[i * 2]);
    out = std::move(b);
    return kSuccess;
}

// Signatures are tried before the raw settings, and a match is final: data starting with "BM" goes
// to DecodeBmp even with raw loading enabled, and its failure is not retried as raw.
int32_t DecodeImage(std::span<const uint8_t> data, const RawParams& raw, Bitmap& out) {
    if (LooksLikeTiff(data)) return DecodeTiff(data, out);
    if (LooksLikeBmp(data)) return DecodeBmp(data, out);
    if (raw.format == kRawFormat) return DecodeRaw(data, raw, out);
    return kErrorFileFormat;
}

// Integer luminance with weights adding up to 1000; the 500 rounds to nearest. Pure red gives
// (76245 + 500) / 1000 = 76, and white gives exactly 255. The top byte is ignored.
uint32_t GrayLevel(uint32_t c) {
    uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    return (r * 299 + g * 587 + b * 114 + 500) / 1000;
}

// Expects a target of 8, 12, 16 or 24; callers check this, as nothing here does.
Bitmap ConvertBits(const Bitmap& bmp, int32_t bits) {
    if (bits == bmp.bits) return bmp;
    Bitmap b;
    b.width = bmp.width;
    b.height = bmp.height;
    b.bits = bits;
    const size_t n = bmp.PixelCount();
    b.samples.resize(n * (bits == 24 ? 3 : 1));
    // Widening fills with zero bits, so 8-bit 255 becomes 65280 at 16 bits; narrowing drops the
    // low bits, so 12-bit 4095 becomes 255 at 8.
    auto shift = [](uint32_t v, int32_t from, int32_t to) -> uint16_t {
        return uint16_t(to >= from ? v << (to - from) : v >> (from - to));
    };
    for (size_t i = 0; i < n; ++i) {
        if (bmp.IsColour()) {
            // Packs R, G and B from the lowest byte up, the COLORREF layout GrayLevel takes apart.
            uint32_t level = GrayLevel(bmp.samples[i * 3] | (bmp.samples[i * 3 + 1] << 8) |
                                       (uint32_t(bmp.samples[i * 3 + 2]) << 16));
            if (bits == 24) continue;  // not reached: same depth returns early
            b.samples[i] = shift(level, 8, bits);
        } else if (bits == 24) {
            // Clamped first, so that a sample above its depth's maximum cannot spill past the
            // target range: a 12-bit image's 5000 counts as 4095.
            uint16_t v = shift(std::min<uint32_t>(bmp.samples[i], bmp.MaxSample()), bmp.bits, 8);
            b.samples[i * 3] = b.samples[i * 3 + 1] = b.samples[i * 3 + 2] = v;
        } else {
            b.samples[i] = shift(std::min<uint32_t>(bmp.samples[i], bmp.MaxSample()), bmp.bits, bits);
        }
    }
    return b;
}

}  // namespace bx::lead
