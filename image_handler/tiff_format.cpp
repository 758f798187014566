// TIFF images (uncompressed, little-endian, one grey channel) to and from files
// and global memory blocks, and raw sample blocks from global memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "image_handler/image_store.h"
#include "image_handler/sample_loop.h"

// Moves the one current image of TheStore() in and out of TIFF form. Saving writes a fixed
// 200-byte header and then a single strip, with 12-bit samples packed two to three bytes. Loading
// goes through a Source, so files and memory blocks share one parser, ReadTiff, and LoadTiff reads
// the new image whole before it touches the current one. Source::cut ties these together: it marks
// data that ended early and decides whether the current image outlives a failed load. Raw blocks
// bypass the parser, and their 10-bit samples are widened to 12 bits.
static_assert(std::endian::native == std::endian::little,
              "image blocks hold little-endian words in host order");

namespace bximg {
namespace {

// The directory ends at byte 8 + 2 + 9 * 12 + 4 = 122 and the extra words end at 176, so both fit.
// FillHeader stores this number as the strip offset, and both writers put the samples after
// exactly this many bytes.
constexpr size_t kHeaderBytes = 200;

constexpr uint16_t kTagNewSubfileType = 254;
constexpr uint16_t kTagImageWidth = 256;
constexpr uint16_t kTagImageLength = 257;
constexpr uint16_t kTagBitsPerSample = 258;
constexpr uint16_t kTagCompression = 259;
constexpr uint16_t kTagPhotometric = 262;
constexpr uint16_t kTagStripOffsets = 273;
constexpr uint16_t kTagSamplesPerPixel = 277;
constexpr uint16_t kTagRowsPerStrip = 278;
constexpr uint16_t kTagStripByteCounts = 279;

constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(unsigned char* p, uint32_t v) {
    // Takes the low 16 bits of v only, which lets Put32 pass its full value for the first half.
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// Bytes of one row as a file holds it. A 12-bit pair takes three bytes and an odd last sample two,
// so each row starts on a whole byte: width 4 gives 6, width 5 gives (15 + 1) / 2 = 8. In memory a
// 12-bit sample fills 16 bits, so this size must not be used to step through the image.
uint64_t RowBytes(uint64_t width, int32_t bits) {
    if (bits == 8) return width;
    if (bits == 16) return 2 * width;
    return (3 * width + 1) / 2;
}

// ---------------------------------------------------------------- writing

void FillHeader(unsigned char* h, uint32_t width, uint32_t height, int32_t bits,
                uint32_t stripBytes) {
    // The gaps between the fields set below rely on being zero.
    std::memset(h, 0, kHeaderBytes);
    h[0] = 73;
    h[1] = 73;
    Put16(h + 2, 42);
    Put32(h + 4, 8);
    Put16(h + 8, 9);
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    // The array size, the count stored at byte 8 and the space reserved in the header must agree.
    // TIFF wants the entries in ascending tag order, so a new one goes in by its number.
    const Entry entries[9] = {
        {kTagNewSubfileType, kTypeLong, 0},
        {kTagImageWidth, kTypeLong, width},
        {kTagImageLength, kTypeLong, height},
        {kTagBitsPerSample, kTypeShort, static_cast<uint32_t>(bits)},
        {kTagPhotometric, kTypeShort, 1},
        {kTagStripOffsets, kTypeLong, static_cast<uint32_t>(kHeaderBytes)},
        {kTagSamplesPerPixel, kTypeShort, 1},
        {kTagRowsPerStrip, kTypeLong, height},
        {kTagStripByteCounts, kTypeLong, stripBytes},
    };
    unsigned char* e = h + 10;
    for (const Entry& en : entries) {
        Put16(e, en.tag);
        Put16(e + 2, en.type);
        Put32(e + 4, 1);
        // A SHORT is written as 32 bits too: in little-endian order its two bytes come first in
        // the field, where a reader looks for them.
        Put32(e + 8, en.value);
        e += 12;
    }
    // offset 118: no next directory (already zero); 160: four words no entry uses
    Put32(h + 160, 1);
    Put32(h + 164, 72);
    Put32(h + 168, 1);
    Put32(h + 172, 200);
}

#if BX_HAVE_AVX2
// Sixteen samples (eight pairs) a step, each half of a vector holding four
// pairs; a step reads or writes up to 28 bytes from the first pair on, so
// steps stop 10 pairs before the end and the rest go one pair at a time.
constexpr int64_t kWideTail = 10;

// Packs as many pairs as whole steps allow and returns how many were done; the caller finishes the
// rest. With 18 pairs it runs steps at 0 and 8 and returns 16, with 9 pairs it does nothing and
// returns 0.
BX_AVX2 int64_t PackPairsAvx2(const uint16_t* s, int64_t pairs, unsigned char* out) {
    const __m256i top = _mm256_set1_epi16(4095);
    const __m256i weights = _mm256_set1_epi32((1 << 16) | 4096);  // first << 12 | second
    // Bytes 2, 1, 0 of each 32-bit pair, most significant first.
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                           2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    int64_t p = 0;
    for (; p + kWideTail <= pairs; p += 8) {
        // The clamp has to come before the multiply, which treats words as signed: 65535 would
        // count as -1.
        const __m256i v = _mm256_min_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 2 * p)), top);
        // Samples 0xABC and 0x123 become 0xABC * 4096 + 0x123 = 0xABC123, and the shuffle lays
        // them out as AB C1 23.
        const __m256i b = _mm256_shuffle_epi8(_mm256_madd_epi16(v, weights), order);
        // The order of the two stores matters. This one writes 12 packed bytes and 4 zeros, and
        // the next store starts at byte 12 and covers the zeros. Its own 4 zeros are covered by
        // the next step or by the pair loop in PackRow12.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * p), _mm256_castsi256_si128(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * p + 12), _mm256_extracti128_si256(b, 1));
    }
    return p;
}

// The reverse of PackPairsAvx2, with the same stepping and the same return value.
BX_AVX2 int64_t UnpackPairsAvx2(const unsigned char* in, int64_t pairs, uint16_t* d) {
    // Per pair a, b, c: the words (a b) and (b c), big-endian.
    const __m256i order = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                           1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    const __m256i low12 = _mm256_set1_epi16(0x0FFF);
    int64_t p = 0;
    for (; p + kWideTail <= pairs; p += 8) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * p));
        // The shuffle cannot cross the halves of a vector, so each half is loaded from where its
        // own four pairs begin, the second one 12 bytes on.
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * p + 12));
        const __m256i w = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), order);
        // Bytes AB C1 23 arrive as the words 0xABC1 and 0xC123. The even word shifted right by 4
        // gives 0xABC, the odd word masked gives 0x123, and 0xAA picks the odd words from the
        // masked vector.
        const __m256i v = _mm256_blend_epi16(_mm256_srli_epi16(w, 4), _mm256_and_si256(w, low12), 0xAA);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 2 * p), v);
    }
    return p;
}
#endif

// Packs one row of 12-bit samples, most significant bits first. A sample
// above 4095 is written as 4095 so that it cannot spill into its neighbour.
BX_VECTOR_CLONES void PackRow12(const uint16_t* s, uint64_t width, unsigned char* out) {
    const int64_t pairs = static_cast<int64_t>(width / 2);
    int64_t done = 0;
#if BX_HAVE_AVX2
    // The wide routine reports how many pairs it did, and the loop below starts right after them.
    // Without it done stays 0 and the loop does the whole row.
    if (HasAvx2()) done = PackPairsAvx2(s, pairs, out);
#endif
    const uint16_t* __restrict in = s + 2 * done;
    unsigned char* __restrict o = out + 3 * done;
    ForEachSample(pairs - done, [=](int64_t i) {
        const uint32_t a = std::min<uint32_t>(in[2 * i], 4095);
        const uint32_t b = std::min<uint32_t>(in[2 * i + 1], 4095);
        o[3 * i] = static_cast<unsigned char>(a >> 4);
        // The middle byte is shared: it takes the low four bits of the first sample and the high
        // four of the second. For 0xABC and 0x123 that is 0xC0 | 0x01 = 0xC1.
        o[3 * i + 1] = static_cast<unsigned char>((a << 4) | (b >> 8));
        o[3 * i + 2] = static_cast<unsigned char>(b);
    });
    // An odd last sample has no partner and takes two bytes, the low four bits of the second being
    // zero: 0xABC becomes AB C0. This matches the rounding up in RowBytes.
    if (width % 2) {
        const uint32_t a = std::min<uint32_t>(s[width - 1], 4095);
        out[3 * pairs] = static_cast<unsigned char>(a >> 4);
        out[3 * pairs + 1] = static_cast<unsigned char>((a << 4) & 0xF0);
    }
}

// Unpacks one row written as PackRow12 does. It reads RowBytes(width, 12) bytes and writes width
// samples, each at most 4095 because only 12 bits are taken.
BX_VECTOR_CLONES void UnpackRow12(const unsigned char* in, uint64_t width, uint16_t* d) {
    const int64_t pairs = static_cast<int64_t>(width / 2);
    int64_t done = 0;
#if BX_HAVE_AVX2
    if (HasAvx2()) done = UnpackPairsAvx2(in, pairs, d);
#endif
    const unsigned char* __restrict i3 = in + 3 * done;
    uint16_t* __restrict o = d + 2 * done;
    ForEachSample(pairs - done, [=](int64_t i) {
        const uint32_t a = i3[3 * i], b = i3[3 * i + 1], c = i3[3 * i + 2];
        o[2 * i] = static_cast<uint16_t>((a << 4) | (b >> 4));
        o[2 * i + 1] = static_cast<uint16_t>(((b & 15) << 8) | c);
    });
    // The last sample of an odd row lies in the two bytes after the pairs; the low four bits of
    // the second byte are padding and are dropped.
    if (width % 2) d[width - 1] = static_cast<uint16_t>((in[3 * pairs] << 4) | (in[3 * pairs + 1] >> 4));
}

// ---------------------------------------------------------------- reading

// Bounded random access to the bytes of a file or a block: nothing is read
// past length.
class Source {
public:
    virtual ~Source() = default;
    uint64_t length = 0;
    // Set once anything the data refers to lies past its end.
    bool cut = false;
    // Returns the number of bytes copied, which may be less than asked for. Callers either compare
    // it with want or look at cut, which stays set once any read came up short.
    size_t ReadAt(uint64_t offset, void* dst, uint64_t want) {
        // The offset is tested first, so length - offset cannot wrap below zero. With length 100,
        // offset 90 and want 20, ten bytes are read and cut is set.
        const size_t got = offset >= length ? 0 : Read(offset, dst, static_cast<size_t>(std::min(want, length - offset)));
        if (got < want) cut = true;
        return got;
    }

protected:
    virtual size_t Read(uint64_t offset, void* dst, size_t n) = 0;
};

// Borrows the bytes: the caller keeps the block locked for as long as the source is in use.
class MemorySource : public Source {
public:
    MemorySource(const unsigned char* base, uint64_t len) : base_(base) { length = len; }

protected:
    size_t Read(uint64_t offset, void* dst, size_t n) override {
        std::memcpy(dst, base_ + offset, n);
        return n;
    }

private:
    const unsigned char* base_;
};

// Borrows the descriptor, which the caller opens and closes. pread takes its own offset, so the
// seek to the end in the constructor does not disturb later reads.
class FileSource : public Source {
public:
    explicit FileSource(int fd) : fd_(fd) {
        const off_t end = ::lseek(fd, 0, SEEK_END);
        // A failed seek gives -1 and so a length of 0, and the first header read is then refused.
        length = end > 0 ? static_cast<uint64_t>(end) : 0;
    }

protected:
    size_t Read(uint64_t offset, void* dst, size_t n) override {
        size_t done = 0;
        auto* p = static_cast<unsigned char*>(dst);
        while (done < n) {
            const ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
            // An error or an unexpected end stops the loop with a short count, which ReadAt turns
            // into cut.
            if (r <= 0) break;
            done += static_cast<size_t>(r);
        }
        return done;
    }

private:
    int fd_;
};

size_t TypeSize(uint16_t type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
        case 3: case 8: return 2;                  // SHORT, SSHORT
        case 4: case 9: return 4;                  // LONG, SLONG
        default: return 0;
    }
}

uint32_t ValueAt(const unsigned char* p, size_t size) {
    return size == 1 ? p[0] : size == 2 ? Le16(p) : Le32(p);
}

// The first value of a directory entry, read by its type: inline when the
// values fit the 4-byte field, else at the offset the field holds.
bool FirstValue(Source& src, uint16_t type, uint32_t count, const unsigned char* field,
                uint32_t& out) {
    // Type codes outside the table in TypeSize give 0.
    const size_t size = TypeSize(type);
    if (size == 0) {
        out = Le32(field);  // a type no baseline tag uses here: the raw field
        return true;
    }
    if (count == 0) {
        out = 0;
        return true;
    }
    // Multiplied in 64 bits so that a huge count cannot wrap to a small size and pass as inline.
    // One SHORT takes 2 bytes and sits in the field; three take 6, so the field holds an offset.
    if (static_cast<uint64_t>(count) * size <= 4) {
        out = ValueAt(field, size);
        return true;
    }
    unsigned char buf[4] = {};
    if (src.ReadAt(Le32(field), buf, size) != size) return false;
    out = ValueAt(buf, size);
    return true;
}

// Reads a TIFF image from src into `out`, a new block the caller then owns.
int32_t ReadTiff(Source& src, ImageRecord& out) {
    unsigned char hdr[8];
    if (src.ReadAt(0, hdr, 8) != 8) return BX_ERR_NOT_TIFF;
    // Only the bytes 73 73 42 are accepted, so big-endian files are turned away here.
    if (hdr[0] != 73 || hdr[1] != hdr[0] || hdr[2] != 42) return BX_ERR_NOT_TIFF;
    const uint64_t ifd = Le32(hdr + 4);

    unsigned char cnt[2];
    if (src.ReadAt(ifd, cnt, 2) != 2) return BX_ERR_NOT_TIFF;
    const uint32_t entries = Le16(cnt);
    if (entries == 0) return BX_ERR_NOT_TIFF;

    // A tag that does not appear keeps its value from here: samples counts as one channel, while
    // zero bits, width or height is refused after the loop.
    uint32_t width = 0, height = 0, bits = 0, rowsPerStrip = 0, samples = 1;
    std::unique_ptr<uint32_t[]> offsets;
    uint64_t strips = 0;

    for (uint32_t i = 0; i < entries; ++i) {
        unsigned char e[12];
        // Entries are 12 bytes each after the 2-byte count: with the directory at 8, entry 1
        // starts at 8 + 2 + 12 = 22. The sum is taken in 64 bits so that it cannot wrap.
        if (src.ReadAt(ifd + 2 + 12ull * i, e, 12) != 12) return BX_ERR_NOT_TIFF;
        const uint16_t tag = Le16(e);
        const uint16_t type = Le16(e + 2);
        const uint32_t count = Le32(e + 4);
        const unsigned char* field = e + 8;
        uint32_t v = 0;
        switch (tag) {
            case kTagImageWidth:
            case kTagImageLength:
            case kTagBitsPerSample:
            case kTagRowsPerStrip:
            case kTagSamplesPerPixel:
            case kTagCompression:
                if (!FirstValue(src, type, count, field, v)) return BX_ERR_NOT_TIFF;
                if (tag == kTagImageWidth) width = v;
                if (tag == kTagImageLength) height = v;
                if (tag == kTagBitsPerSample) bits = v;
                if (tag == kTagRowsPerStrip) rowsPerStrip = v;
                if (tag == kTagSamplesPerPixel) samples = v;
                // A missing compression tag passes as uncompressed; only a value other than 1 is
                // refused.
                if (tag == kTagCompression && v != 1) return BX_ERR_COMPRESSED;
                break;
            case kTagStripOffsets: {
                const size_t size = type == kTypeShort ? 2 : 4;
                // The table must lie wholly inside the file or block before
                // anything is allocated for it.
                const uint64_t tableBytes = static_cast<uint64_t>(count) * size;
                const uint64_t pos = Le32(field);
                // pos is tested against length before the subtraction, which would otherwise wrap.
                // cut is set by hand because no read takes place, and LoadTiff needs it to keep
                // the current image.
                if (tableBytes > 4 && (pos > src.length || tableBytes > src.length - pos)) {
                    src.cut = true;
                    return BX_ERR_NOT_TIFF;
                }
                strips = count;
                offsets = TryAllocate<uint32_t>(count);
                if (!offsets) return BX_ERR_MEMORY;
                // Offsets that fit in four bytes, such as one LONG or two SHORTs, sit in the field
                // itself; longer tables are read from pos.
                const unsigned char* table = field;
                std::unique_ptr<unsigned char[]> raw;
                if (tableBytes > 4) {
                    raw = TryAllocate<unsigned char>(tableBytes);
                    if (!raw) return BX_ERR_MEMORY;
                    if (src.ReadAt(pos, raw.get(), tableBytes) != tableBytes) return BX_ERR_NOT_TIFF;
                    table = raw.get();
                }
                for (uint32_t k = 0; k < count; ++k) offsets[k] = ValueAt(table + k * size, size);
                break;
            }
            default:
                break;
        }
    }

    // Tested only after the loop, so the checks do not depend on the order of the entries.
    if (bits == 0 || width == 0 || height == 0 || samples > 1) return BX_ERR_NOT_TIFF;
    if (bits != 8 && bits != 12 && bits != 16) return BX_ERR_BITS;
    const int32_t b = static_cast<int32_t>(bits);
    // ImageRecord holds both sizes as signed 32-bit numbers.
    if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return BX_ERR_NOT_TIFF;
    const uint64_t imageBytes = ImageBytes(width, height, b);
    if (imageBytes == 0) return BX_ERR_NOT_TIFF;  // would not fit in one block

    // With a single strip the rows per strip may be left out: the strip is then the whole image.
    // With several strips a zero fails the next test.
    if (strips == 1 && rowsPerStrip == 0) rowsPerStrip = height;
    // Strips that cannot hold every row leave part of the image without data.
    if (static_cast<uint64_t>(rowsPerStrip) * strips < height) {
        src.cut = true;
        return BX_ERR_NOT_TIFF;
    }
    // This function owns h until it is handed to out, so each refusal from here on has to free it.
    HGLOBAL h = GlobalAlloc(GMEM_FIXED, imageBytes);
    if (!h) return BX_ERR_MEMORY;
    const uint64_t rowBytes = RowBytes(width, b);
    // Packed rows are read a batch at a time and unpacked into the image.
    constexpr uint64_t kBatchRows = 64;
    std::unique_ptr<unsigned char[]> batch;
    // Only 12-bit images need this buffer. It is sized for the smaller of 64 rows and the image
    // height.
    if (b == 12) batch = TryAllocate<unsigned char>(rowBytes * std::min<uint64_t>(kBatchRows, height));
    LockedBlock blk(h);
    if (!blk || (b == 12 && !batch)) {
        GlobalFree(h);
        return BX_ERR_MEMORY;
    }

    const uint64_t imageRowBytes = static_cast<uint64_t>(width) * BytesPerSample(b);
    for (uint64_t k = 0; k < strips && !src.cut; ++k) {
        const uint64_t first = k * rowsPerStrip;
        // The last strip may hold fewer rows: with height 100 and 32 rows a strip, strip 3 covers
        // rows 96 to 99. A surplus strip 4 would start at 128 and is skipped below.
        const uint64_t last = std::min<uint64_t>((k + 1) * rowsPerStrip, height);
        if (first >= last) continue;
        const uint64_t offset = offsets[k];
        unsigned char* dst = blk.bytes() + first * imageRowBytes;
        if (b != 12) {
            // Rows of 8 and 16 bits look the same in the file and in the image, so a whole strip
            // is read straight into place. A short read shows up as cut.
            src.ReadAt(offset, dst, (last - first) * rowBytes);
            continue;
        }
        for (uint64_t r = first; r < last && !src.cut; r += kBatchRows) {
            const uint64_t n = std::min(kBatchRows, last - r);
            // A strip of 100 rows is read as 64 and then 36. If the read falls short, cut keeps
            // the half-filled batch from being unpacked.
            src.ReadAt(offset + (r - first) * rowBytes, batch.get(), n * rowBytes);
            for (uint64_t j = 0; j < n && !src.cut; ++j)
                UnpackRow12(batch.get() + j * rowBytes, width,
                            reinterpret_cast<uint16_t*>(blk.bytes() + (r + j) * imageRowBytes));
        }
    }
    // A file or block that ends before the image does is refused whole.
    if (src.cut) {
        GlobalFree(h);
        return BX_ERR_NOT_TIFF;
    }
    // From here the block belongs to the record, and LoadTiff puts it into the store.
    out = ImageRecord{h, static_cast<int32_t>(width), static_cast<int32_t>(height), b};
    return BX_OK;
}

// Replaces the current image by what src holds. Data that ends early keeps
// the current image; any other refusal leaves none.
int32_t LoadTiff(Source& src) {
    ImageRecord loaded;
    const int32_t rc = ReadTiff(src, loaded);
    if (rc != BX_OK && src.cut) return rc;
    // The old block is released only once reading has finished, so both images may be in memory
    // for a moment.
    FreeRecord(TheStore().current);
    if (rc == BX_OK) TheStore().current = loaded;
    return rc;
}

}  // namespace
}  // namespace bximg

using namespace bximg;

// Writes the current image as header plus one strip and leaves the image itself unchanged.
int32_t BX_SaveImageTiff(const char* path) {
    const ImageRecord& cur = TheStore().current;
    // A record with zero bits stands for "no image".
    if (cur.bits == 0) return BX_ERR_NO_IMAGE;
    if (!path || !*path) return BX_ERR_ARGUMENT;
    const std::string host = HostPathOf(path);
    if (host.empty()) return BX_ERR_ARGUMENT;

    const uint64_t width = static_cast<uint64_t>(cur.width);
    const uint64_t rowBytes = RowBytes(width, cur.bits);
    const uint64_t stripBytes = rowBytes * static_cast<uint64_t>(cur.height);
    LockedBlock blk(cur.block);
    // Locked before the file is opened, since opening with "wb" empties an existing file.
    if (!blk) return BX_ERR_MEMORY;

    FILE* f = std::fopen(host.c_str(), "wb");
    if (!f) return BX_ERR_ARGUMENT;
    unsigned char header[kHeaderBytes];
    FillHeader(header, cur.width, cur.height, cur.bits, static_cast<uint32_t>(stripBytes));
    bool ok = std::fwrite(header, 1, kHeaderBytes, f) == kHeaderBytes;
    if (cur.bits != 12) {
        ok = ok && std::fwrite(blk.bytes(), 1, stripBytes, f) == stripBytes;
    } else {
        auto row = TryAllocate<unsigned char>(rowBytes);
        if (!row) {
            std::fclose(f);
            return BX_ERR_MEMORY;
        }
        const auto* s = reinterpret_cast<const uint16_t*>(blk.bytes());
        for (int32_t y = 0; ok && y < cur.height; ++y) {
            // Rows are packed one at a time into a single buffer, so no packed copy of the whole
            // image is needed.
            PackRow12(s + static_cast<uint64_t>(y) * width, width, row.get());
            ok = std::fwrite(row.get(), 1, rowBytes, f) == rowBytes;
        }
    }
    // A file that could not be written whole is reported, not passed as done.
    if (std::fclose(f) != 0) ok = false;
    // Buffered bytes may reach the file only at fclose, so its result counts as well as the
    // writes.
    return ok ? BX_OK : BX_ERR_ARGUMENT;
}

// Builds the same bytes as BX_SaveImageTiff in a new global block, which the caller then owns. The
// handle is zeroed first, so after a later failure it does not name an old block.
int32_t BX_GetMemImageTiff(HGLOBAL* memHandle, int32_t* size) {
    if (!memHandle || !size) return BX_ERR_ARGUMENT;
    *memHandle = 0;
    const ImageRecord& cur = TheStore().current;
    if (cur.bits == 0) return BX_ERR_NO_IMAGE;

    const uint64_t width = static_cast<uint64_t>(cur.width);
    const uint64_t rowBytes = RowBytes(width, cur.bits);
    const uint64_t stripBytes = rowBytes * static_cast<uint64_t>(cur.height);
    // A 12-bit image of 100 by 50 has rows of 150 bytes, a strip of 7500 and a total of 7700.
    const uint64_t total = kHeaderBytes + stripBytes;
    LockedBlock from(cur.block);
    if (!from) return BX_ERR_MEMORY;
    HGLOBAL h = GlobalAlloc(GMEM_FIXED, total);
    if (!h) return BX_ERR_MEMORY;
    {
        LockedBlock to(h);
        if (!to) {
            GlobalFree(h);
            return BX_ERR_MEMORY;
        }
        FillHeader(to.bytes(), cur.width, cur.height, cur.bits, static_cast<uint32_t>(stripBytes));
        if (cur.bits != 12) {
            std::memcpy(to.bytes() + kHeaderBytes, from.bytes(), stripBytes);
        } else {
            const auto* s = reinterpret_cast<const uint16_t*>(from.bytes());
            for (int32_t y = 0; y < cur.height; ++y)
                PackRow12(s + static_cast<uint64_t>(y) * width, width,
                          to.bytes() + kHeaderBytes + static_cast<uint64_t>(y) * rowBytes);
        }
    }
    *memHandle = h;
    *size = static_cast<int32_t>(total);
    return BX_OK;
}

// Errors met before LoadTiff is called, such as a bad path or a folder, leave the current image as
// it was.
int32_t BX_LoadImageTiff(const char* path) {
    if (!path || !*path) return BX_ERR_ARGUMENT;
    const std::string host = HostPathOf(path);
    if (host.empty()) return BX_ERR_ARGUMENT;
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return BX_ERR_ARGUMENT;
    // A folder opens, but cannot be read as a file.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return BX_ERR_ARGUMENT;
    }
    int32_t rc;
    {
        FileSource src(fd);
        rc = LoadTiff(src);
    }
    ::close(fd);
    return rc;
}

// Reads the TIFF from the caller's block, which stays the caller's; the image is a copy.
int32_t BX_LoadMemImageTiff(HGLOBAL memHandle, int32_t size) {
    if (memHandle == 0) return BX_ERR_ARGUMENT;
    const uint64_t blockSize = GlobalSize(memHandle);
    if (blockSize == 0) return BX_ERR_ARGUMENT;
    // The size given bounds the read, never beyond the block itself.
    const uint64_t given = static_cast<uint32_t>(size);
    const uint64_t bound = given == 0 ? blockSize : std::min(given, blockSize);
    LockedBlock blk(memHandle);
    if (!blk) return BX_ERR_ARGUMENT;
    MemorySource src(blk.bytes(), bound);
    return LoadTiff(src);
}

int32_t BX_LoadMemImageRaw(HGLOBAL memHandle, int32_t size, int32_t width, int32_t height,
                           int32_t bits, int32_t mode) {
    if (width < 1 || height < 1) return BX_ERR_ARGUMENT;
    if (bits != 8 && bits != 10 && bits != 12 && bits != 16) return BX_ERR_ARGUMENT;
    if (mode < 0 || mode > 2) return BX_ERR_ARGUMENT;
    if (memHandle == 0) return BX_ERR_ARGUMENT;
    const uint64_t blockSize = GlobalSize(memHandle);
    const uint64_t given = static_cast<uint32_t>(size);
    const uint64_t avail = given == 0 ? blockSize : std::min(given, blockSize);
    if (avail == 0) return BX_ERR_ARGUMENT;
    // Samples of 10 bits are kept as 12-bit ones, so the rest of the code deals with 8, 12 and 16
    // only.
    const int32_t stored = bits == 8 ? 8 : bits == 16 ? 16 : 12;
    const uint64_t needed = ImageBytes(width, height, stored);
    // Bytes beyond the image are ignored, while too few are refused before the current image is
    // touched.
    if (needed == 0 || avail < needed) return BX_ERR_ARGUMENT;

    Store& s = TheStore();
    // The arguments have all been checked by now. A failure after this point leaves no current
    // image.
    FreeRecord(s.current);
    LockedBlock from(memHandle);
    if (!from) return BX_ERR_MEMORY;
    HGLOBAL h = GlobalAlloc(GMEM_FIXED, needed);
    if (!h) return BX_ERR_MEMORY;
    {
        LockedBlock to(h);
        if (!to) {
            GlobalFree(h);
            return BX_ERR_MEMORY;
        }
        std::memcpy(to.bytes(), from.bytes(), needed);
        auto* w = reinterpret_cast<uint16_t*>(to.bytes());
        const uint64_t n = needed / 2;
        // In mode 2 the sample sits in the top bits of its word: 0xABC0 becomes 0xABC. Modes 0 and
        // 1 are treated alike, and 12-bit samples are then kept as they come.
        if (bits == 12 && mode == 2) {
            for (uint64_t i = 0; i < n; ++i) w[i] = static_cast<uint16_t>(w[i] >> 4);
        } else if (bits == 10 && mode == 2) {
            // Brings the top ten bits down and scales them to 12 bits: 0xFFC0 >> 6 is 1023, and
            // 1023 << 2 is 4092.
            for (uint64_t i = 0; i < n; ++i) w[i] = static_cast<uint16_t>((w[i] >> 6) << 2);
        } else if (bits == 10) {
            // The sample already sits in the low bits and only needs the scaling by four, so 512
            // becomes 2048.
            for (uint64_t i = 0; i < n; ++i) w[i] = static_cast<uint16_t>(w[i] << 2);
        }
    }
    s.current = ImageRecord{h, width, height, stored};
    return BX_ERR_NO_IMAGE;  // this export reports a successful load as 20
}
