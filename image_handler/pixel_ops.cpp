// The pixel operations on the current image: inversion, bit-depth changes,
// point operations through look-up tables, and the neighbourhood filters.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "image_handler/image_store.h"
#include "image_handler/filters.h"
#include "image_handler/sample_loop.h"

namespace bximg {
namespace {

// Runs f(samples, count, record) on the locked current image, with samples
// typed by depth. The caller has checked that an image is present.
template <class F>
int32_t WithImage(F&& f) {
    ImageRecord& cur = TheStore().current;
    const uint64_t bytes = RecordBytes(cur);
    LockedBlock blk(cur.block);
    // A block smaller than the record's shape needs is refused here, so the kernels, which trust
    // n, cannot run past its end. A cleared record also ends here, since its shape gives 0 bytes.
    if (!blk || bytes == 0 || GlobalSize(cur.block) < bytes) return BX_ERR_MEMORY;
    // f receives a count of samples, not bytes: a 12-bit image of 1000 bytes gives 500. 12 and 16
    // bits share the uint16_t call, so f must compile for both pointer types and read the depth
    // from the record.
    const size_t count = static_cast<size_t>(bytes / BytesPerSample(cur.bits));
    if (cur.bits == 8) return f(reinterpret_cast<uint8_t*>(blk.bytes()), count, cur);
    return f(reinterpret_cast<uint16_t*>(blk.bytes()), count, cur);
}

// Exports test this before WithImage, which would report an absent image as BX_ERR_MEMORY instead
// of BX_ERR_NO_IMAGE.
bool HasImage() { return TheStore().current.bits != 0; }

int32_t Levels(int32_t bits) { return FullScale(bits) + 1; }

// Per-sample kernels, each built for both sample types. Samples above
// `top` (12-bit words above 4095) are taken as top where a table or a range
// of levels is involved.
template <class T>
BX_INLINE void InvertT(T* __restrict p, int64_t n, uint32_t m) {
    ForEachSample(n, [=](int64_t i) { p[i] = static_cast<T>(m - p[i]); });
}
template <class T>
BX_INLINE void ShiftT(uint16_t* __restrict p, int64_t n, int right, int left) {
    // The right shift comes first, so low bits it drops stay dropped; the cast keeps the low 16
    // bits of the result.
    ForEachSample(n, [=](int64_t i) { p[i] = static_cast<uint16_t>((p[i] >> right) << left); });
}
// lo and hi are inputs as well as results: the caller seeds them, and lo can only fall and hi only
// rise from there. bitsSet is purely a result, the OR of all samples, which shows which bit
// positions are in use.
template <class T>
BX_INLINE void RangeT(const T* __restrict p, int64_t n, uint32_t& lo, uint32_t& hi, uint32_t& bitsSet) {
    T l = static_cast<T>(lo), h = static_cast<T>(hi), o = 0;
    ForEachSample(n, [&](int64_t i) {
        l = p[i] < l ? p[i] : l;
        h = p[i] > h ? p[i] : h;
        o = static_cast<T>(o | p[i]);
    });
    lo = l;
    hi = h;
    bitsSet = o;
}
template <class T>
BX_INLINE void OffsetT(T* __restrict p, int64_t n, int32_t top, int32_t offset) {
    ForEachSample(n, [=](int64_t i) {
        // The sample is capped before the offset is added, so at 12 bits a word of 5000 with
        // offset -95 becomes 4095 - 95 = 4000. The sum is signed to let it drop below 0 before the
        // clamp.
        const int32_t v = std::min<int32_t>(p[i], top) + offset;
        p[i] = static_cast<T>(v < 0 ? 0 : v > top ? top : v);
    });
}
// t must hold top + 1 entries; the cap on the index is what keeps a larger word from reading
// beyond them.
template <class T>
BX_INLINE void LookUpT(T* __restrict p, int64_t n, const T* __restrict t, uint32_t top) {
    ForEachSample(n, [=](int64_t i) { p[i] = t[std::min<uint32_t>(p[i], top)]; });
}
// The restrict qualifiers require s and d to be separate buffers, so a change of sample size needs
// a second block.
template <class S, class D>
BX_INLINE void ConvertT(const S* __restrict s, D* __restrict d, int64_t n, int right, int left) {
    ForEachSample(n, [=](int64_t i) { d[i] = static_cast<D>((s[i] >> right) << left); });
}

// Makes two overloads of one name, so a generic lambda under WithImage picks the kernel by its
// pointer type. The clone attribute sits on these wrappers, and the always-inlined kernel body is
// compiled into each processor variant.
#define BX_BOTH_TYPES(name, args, call)                                                      \
    BX_VECTOR_CLONES void name(uint8_t* p, args) { name##T<uint8_t>(p, call); }              \
    BX_VECTOR_CLONES void name(uint16_t* p, args) { name##T<uint16_t>(p, call); }
// Lets a list containing commas pass as a single macro argument.
#define BX_ARGS(...) __VA_ARGS__
BX_BOTH_TYPES(Invert, BX_ARGS(int64_t n, uint32_t m), BX_ARGS(n, m))
BX_BOTH_TYPES(Offset, BX_ARGS(int64_t n, int32_t top, int32_t offset), BX_ARGS(n, top, offset))
BX_VECTOR_CLONES void Range(const uint8_t* p, int64_t n, uint32_t& lo, uint32_t& hi, uint32_t& bitsSet) {
    RangeT(p, n, lo, hi, bitsSet);
}
BX_VECTOR_CLONES void Range(const uint16_t* p, int64_t n, uint32_t& lo, uint32_t& hi, uint32_t& bitsSet) {
    RangeT(p, n, lo, hi, bitsSet);
}
// Only 16-bit words are shifted in place; a change to or from 8 bits alters the sample size and
// goes through Convert.
BX_VECTOR_CLONES void Shift(uint16_t* p, int64_t n, int right, int left) { ShiftT<uint16_t>(p, n, right, left); }
BX_VECTOR_CLONES void LookUp(uint8_t* p, int64_t n, const uint8_t* t, uint32_t top) { LookUpT(p, n, t, top); }
BX_VECTOR_CLONES void LookUp(uint16_t* p, int64_t n, const uint16_t* t, uint32_t top) { LookUpT(p, n, t, top); }
// Narrowing truncates instead of rounding: with a shift of 4, the 12-bit levels 4080 to 4095 all
// become 255.
BX_VECTOR_CLONES void Convert(const uint16_t* s, uint8_t* d, int64_t n, int right) { ConvertT(s, d, n, right, 0); }
// Widening leaves the new low bits 0, so 255 becomes 65280 at 16 bits and 4080 at 12 bits, just
// short of full scale.
BX_VECTOR_CLONES void Convert(const uint8_t* s, uint16_t* d, int64_t n, int left) { ConvertT(s, d, n, 0, left); }
#undef BX_ARGS
#undef BX_BOTH_TYPES

#if BX_HAVE_AVX2
// 16-bit samples through a table of 32-bit entries (each below 65536), eight
// look-ups per gather.
BX_AVX2 void LookUpAvx2(uint16_t* p, int64_t n, const uint32_t* t, uint32_t top) {
    // A top of 65535 turns into -1 here, but the bits are the same and the unsigned minimum below
    // reads them as 65535.
    const __m256i lim = _mm256_set1_epi16(static_cast<int16_t>(top));
    const int* table = reinterpret_cast<const int*>(t);
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i v = _mm256_min_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)), lim);
        // Each half of the sixteen samples is zero-extended to 32-bit indexes; the scale of 4 is
        // the size of a table entry in bytes.
        const __m256i lo = _mm256_i32gather_epi32(table, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(v)), 4);
        const __m256i hi = _mm256_i32gather_epi32(table, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1)), 4);
        // The pack works within 128-bit lanes and yields the quarters lo0-3, hi0-3, lo4-7, hi4-7.
        // The permutation 0xD8 swaps the middle two, which restores the order of the samples.
        const __m256i r = _mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), r);
    }
    // The last samples, at most 15, take the same capped look-up one at a time.
    for (; i < n; ++i) p[i] = static_cast<uint16_t>(t[std::min<uint32_t>(p[i], top)]);
}
#endif

// A level table of 32-bit entries, one per level of the image's depth.
using Table = std::vector<uint32_t>;

// Replaces every sample by its table entry (the low 8 or 16 bits). At 12 bits
// a sample above 4095 is taken as 4095, so it never indexes past the table.
int32_t ApplyTable(const Table& table) {
    // The table must have one entry for each level of the current depth, because its size minus 1
    // becomes the cap on the index. An empty table would make that cap wrap round.
    return WithImage([&](auto* p, size_t n, const ImageRecord&) -> int32_t {
        using T = std::remove_pointer_t<decltype(p)>;
#if BX_HAVE_AVX2
        // LookUpAvx2 takes 16-bit words only, so the branch has to vanish at compile time for
        // uint8_t, which uses the narrow table below.
        if constexpr (sizeof(T) == 2) {
            if (HasAvx2()) {
                Table low(table.size());
                // The vector pack saturates where a cast would cut: an entry of 65541 would come
                // out as 65535 instead of 5. Masking first makes both paths store the same low 16
                // bits.
                for (size_t i = 0; i < table.size(); ++i) low[i] = table[i] & 0xFFFF;
                LookUpAvx2(p, static_cast<int64_t>(n), low.data(), static_cast<uint32_t>(table.size() - 1));
                return BX_OK;
            }
        }
#endif
        std::vector<T> lut(table.size());
        for (size_t i = 0; i < table.size(); ++i) lut[i] = static_cast<T>(table[i]);
        LookUp(p, static_cast<int64_t>(n), lut.data(), static_cast<uint32_t>(table.size() - 1));
        return BX_OK;
    });
}

// Counts of every level; a 12-bit sample above 4095 counts as 4095.
template <class T>
void CountLevels(const T* p, size_t n, int32_t bits, std::vector<uint64_t>& hist) {
    const size_t levels = static_cast<size_t>(Levels(bits));
    // Four interleaved partial histograms keep repeated levels from stalling.
    std::vector<uint32_t> part(4 * levels, 0);
    // The four counters per level lie in one allocation, levels entries apart. 32 bits are enough
    // for each, as an image block stays below 2^31 bytes and so holds fewer samples than that.
    uint32_t* h0 = part.data();
    uint32_t* h1 = h0 + levels;
    uint32_t* h2 = h1 + levels;
    uint32_t* h3 = h2 + levels;
    const uint32_t top = static_cast<uint32_t>(levels - 1);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        ++h0[std::min<uint32_t>(p[i], top)];
        ++h1[std::min<uint32_t>(p[i + 1], top)];
        ++h2[std::min<uint32_t>(p[i + 2], top)];
        ++h3[std::min<uint32_t>(p[i + 3], top)];
    }
    // Up to three samples are left over; which partial histogram takes them does not matter, as
    // the four are summed.
    for (; i < n; ++i) ++h0[std::min<uint32_t>(p[i], top)];
    hist.assign(levels, 0);
    for (size_t l = 0; l < levels; ++l) hist[l] = uint64_t{h0[l]} + h1[l] + h2[l] + h3[l];
}

// On success hist has exactly one entry per level of the depth; when the image cannot be locked it
// is left as it was and the error is returned.
int32_t Histogram(std::vector<uint64_t>& hist) {
    return WithImage([&](auto* p, size_t n, const ImageRecord& cur) -> int32_t {
        CountLevels(p, n, cur.bits, hist);
        return BX_OK;
    });
}

// Linear ramp from `start` (0) to `end` (M), with everything below start 0 and
// everything from end on M.
void RampTable(Table& t, uint32_t start, uint32_t end, uint32_t m) {
    // t must already hold m + 1 entries. With start 50, end 200 and m 255, level 125 gives 75 *
    // 255 / 150 = 127, rounded down. When start equals end the first two cases cover every level,
    // so the division by zero is never reached.
    for (uint32_t i = 0; i <= m; ++i) {
        if (i < start) t[i] = 0;
        else if (i >= end) t[i] = m;
        else t[i] = static_cast<uint32_t>(uint64_t{i - start} * m / (end - start));
    }
}

}  // namespace
}  // namespace bximg

using namespace bximg;

int32_t BX_Invert(void) {
    if (!HasImage()) return BX_ERR_NO_IMAGE;
    return WithImage([](auto* p, size_t n, const ImageRecord& cur) -> int32_t {
        // At 12 bits a sample above 4095 wraps modulo 65536.
        Invert(p, static_cast<int64_t>(n), static_cast<uint32_t>(FullScale(cur.bits)));
        return BX_OK;
    });
}

int32_t BX_ChangeBpp(int32_t bits) {
    if (!HasImage()) return BX_ERR_NO_IMAGE;
    if (bits != 8 && bits != 12 && bits != 16) return BX_ERR_ARGUMENT;
    ImageRecord& cur = TheStore().current;
    if (bits == cur.bits) return BX_OK;

    // Counted from the shape, because the sample count stays the same while the bytes per sample
    // may change.
    const uint64_t count = static_cast<uint64_t>(cur.width) * static_cast<uint64_t>(cur.height);
    LockedBlock from(cur.block);
    if (!from || GlobalSize(cur.block) < RecordBytes(cur)) return BX_ERR_MEMORY;

    if (cur.bits != 8 && bits != 8) {
        // 12 <-> 16: in place.
        auto* w = reinterpret_cast<uint16_t*>(from.bytes());
        // The shift drops the low 4 bits going down (65535 to 4095) and fills them with 0 going up
        // (4095 to 65520), so a trip from 16 bits to 12 and back loses them.
        if (bits == 12) Shift(w, static_cast<int64_t>(count), 4, 0);
        else Shift(w, static_cast<int64_t>(count), 0, 4);
        cur.bits = bits;
        return BX_OK;
    }

    // From here exactly one of the two depths is 8, so the image either halves or doubles in bytes
    // and needs a new block.
    const uint64_t newBytes = count * (bits == 8 ? 1 : 2);
    HGLOBAL h = GlobalAlloc(GMEM_FIXED, newBytes);
    // The record has not been touched yet, so running out of memory leaves the current image and
    // its depth as they were.
    if (!h) return BX_ERR_MEMORY;
    {
        LockedBlock to(h);
        if (!to) {
            GlobalFree(h);
            return BX_ERR_MEMORY;
        }
        if (bits == 8) {
            Convert(reinterpret_cast<const uint16_t*>(from.bytes()), to.bytes(), static_cast<int64_t>(count),
                    cur.bits == 16 ? 8 : 4);
        } else {
            Convert(from.bytes(), reinterpret_cast<uint16_t*>(to.bytes()), static_cast<int64_t>(count),
                    bits == 16 ? 8 : 4);
        }
    }
    GlobalFree(cur.block);
    // The record switches to the new block and depth together, since RecordBytes derives the
    // expected size from bits; width and height carry over.
    cur.block = h;
    cur.bits = bits;
    return BX_OK;
}

// Judges from the samples whether 16-bit words really carry 12-bit data, and relabels the image if
// so. An 8-bit image is left alone.
int32_t BX_CorrectBitDepth(void) {
    if (!HasImage()) return BX_ERR_NO_IMAGE;
    ImageRecord& cur = TheStore().current;
    if (cur.bits == 8) return BX_OK;
    return WithImage([&](auto* p, size_t n, ImageRecord&) -> int32_t {
        // The seeds are the opposite ends of the 16-bit range, so the first sample replaces both.
        uint32_t smallest = 65535, largest = 0, lowBits = 0;
        Range(p, static_cast<int64_t>(n), smallest, largest, lowBits);
        if (largest >= 4096) {
            // Every sample has its low four bits clear, so the data sits in the upper 12 bits:
            // 0x1230 and 0xFFF0 become 0x0123 and 0x0FFF. One sample such as 0x1238 is enough to
            // leave the image unchanged.
            if ((lowBits & 15) == 0) {
                // The cast is there for the uint8_t build of this lambda, which has to compile
                // although 8-bit images returned earlier.
                Shift(reinterpret_cast<uint16_t*>(p), static_cast<int64_t>(n), 4, 0);
                cur.bits = 12;
            }
        } else if (largest >= 2047) {
            // The values already fit 12 bits, so only the label changes. Below 2047 the depth is
            // kept as it is.
            cur.bits = 12;
        }
        return BX_OK;
    });
}

int32_t BX_GetMaxMinValues(int32_t* minimum, int32_t* maximum) {
    if (!minimum || !maximum) return BX_ERR_ARGUMENT;
    if (!HasImage()) {
        *minimum = *maximum = 0;
        return BX_ERR_NO_IMAGE;
    }
    return WithImage([&](auto* p, size_t n, const ImageRecord& cur) -> int32_t {
        // lo starts at full scale and hi at 0, so any sample in range moves them; the set bits are
        // not used here.
        uint32_t lo = static_cast<uint32_t>(FullScale(cur.bits)), hi = 0, set = 0;
        Range(p, static_cast<int64_t>(n), lo, hi, set);
        *minimum = static_cast<int32_t>(lo);
        *maximum = static_cast<int32_t>(hi);
        return BX_OK;
    });
}

int32_t BX_Gamma(int32_t hundredths) {
    if (!HasImage()) return BX_ERR_NO_IMAGE;
    if (hundredths < 1) return BX_ERR_ARGUMENT;
    const int32_t m = FullScale(TheStore().current.bits);
    // 100 stands for a gamma of 1. A gamma of 2 gives the exponent 0.5, so at 8 bits level 64
    // becomes sqrt(64 / 255) * 255 = 127.7, stored as 127; values above 1 brighten the middle
    // levels.
    const double g = hundredths * 0.01;
    const double e = 1.0 / g;
    const double k = 1.0 / m;
    Table t(static_cast<size_t>(m) + 1);
    for (int32_t i = 0; i <= m; ++i) {
        const double x = i * k;
        double y = std::pow(x, e) * m;
        if (!(y >= 0)) y = 0;  // negative or not a number
        if (y > m) y = m;
        t[static_cast<size_t>(i)] = static_cast<uint32_t>(std::trunc(y));
    }
    return ApplyTable(t);
}

int32_t BX_Equalize(void) {
    if (!HasImage()) return BX_ERR_NO_IMAGE;
    const ImageRecord& cur = TheStore().current;
    std::vector<uint64_t> h;
    if (int32_t rc = Histogram(h); rc != BX_OK) return rc;
    const uint64_t n = static_cast<uint64_t>(cur.width) * static_cast<uint64_t>(cur.height);
    const uint64_t z = h[0];
    // All samples 0: nothing to spread, and no division by zero.
    if (n == z) return BX_OK;
    // Samples at level 0 stay 0 and are left out, so full scale is spread over the n - z others.
    const double s = FullScale(cur.bits) / static_cast<double>(static_cast<uint32_t>(n - z));
    Table t(h.size());
    uint64_t c = 0;
    for (size_t i = 0; i < h.size(); ++i) {
        // c includes h[0] from the first pass on, so c - z never goes below 0. With 20 samples at
        // 0, 40 at 10 and 40 at 200 in 8 bits, s is 255 / 80; level 10 maps to 128 and level 200
        // to 255.
        c += h[i];
        t[i] = static_cast<uint32_t>(std::trunc(s * static_cast<double>(c - z) + 0.5));
    }
    return ApplyTable(t);
}

int32_t BX_StretchHistogramPercent(int32_t lowCut, int32_t highCut) {
    if (!HasImage()) return BX_ERR_NO_IMAGE;
    if (lowCut < 0 || lowCut > 1000 || highCut < 0 || highCut > 1000 || lowCut + highCut > 1000)
        return BX_ERR_ARGUMENT;
    const ImageRecord& cur = TheStore().current;
    const uint32_t m = static_cast<uint32_t>(FullScale(cur.bits));
    const uint64_t n = static_cast<uint64_t>(cur.width) * static_cast<uint64_t>(cur.height);
    // The cuts are in thousandths of the samples: a cut of 10 on 50000 samples gives 500. The
    // product is formed in 64 bits and rounded down, so a small image can end up with a count of
    // 0, which means no cut.
    const uint64_t lowCount = n * static_cast<uint64_t>(lowCut) / 1000;
    const uint64_t highCount = n * static_cast<uint64_t>(highCut) / 1000;
    std::vector<uint64_t> h;
    if (int32_t rc = Histogram(h); rc != BX_OK) return rc;

    // e becomes the level at which the count from the bottom reaches lowCount. Without a cut it
    // stays 0, not the lowest level in use.
    uint32_t e = 0;
    if (lowCount > 0) {
        uint64_t below = 0;
        for (e = 0; e < m; ++e) {
            below += h[e];
            if (below >= lowCount) break;
        }
    }
    // The same search from the top down; without a cut the ramp ends at full scale.
    uint32_t t = m;
    if (highCount > 0) {
        uint64_t above = 0;
        for (t = m; t > 0; --t) {
            above += h[t];
            if (above >= highCount) break;
        }
    }
    Table table(static_cast<size_t>(m) + 1);
    // A ramp needs two distinct ends. If both cuts meet on one level, the image turns two-valued:
    // with e and t both 100, levels below 100 become 0 and the rest full scale.
    if (e < t) {
        RampTable(table, e, t, m);
    } else {
        for (uint32_t i = 0; i <= m; ++i) table[i] = i < t ? 0 : m;
    }
    return ApplyTable(table);
}

int32_t BX_StretchHistogram(int32_t startLevel, int32_t endLevel) {
    if (!HasImage()) return BX_ERR_NO_IMAGE;
    const int32_t m = FullScale(TheStore().current.bits);
    // Together these tests give 0 <= start <= end <= m, as RampTable expects. Equal levels are
    // allowed and make a threshold: that level and all above it become full scale.
    if (startLevel < 0 || startLevel > endLevel || endLevel > m) return BX_ERR_ARGUMENT;
    Table t(static_cast<size_t>(m) + 1);
    RampTable(t, static_cast<uint32_t>(startLevel), static_cast<uint32_t>(endLevel),
              static_cast<uint32_t>(m));
    return ApplyTable(t);
}

int32_t BX_Contrast(int32_t contrast) {
    if (!HasImage()) return BX_ERR_NO_IMAGE;
    const int32_t bits = TheStore().current.bits;
    const int32_t m = FullScale(bits);
    const int64_t c = contrast;
    // The gain is in thousandths: 500 gives 1500, a factor of 1.5, while -1000 gives 520, so
    // lowering contrast acts about half as strongly as raising it.
    const int64_t f = c > 0 ? 1000 + c : 1000 + c * 480 / 1000;
    // The pivot is the level that maps to itself. At 8 bits with a gain of 1500, level 100 becomes
    // 49 + 67 = 116, and level 20 becomes -70 + 67 = -3, which is clamped to 0.
    const int64_t pivot = bits == 8 ? 67 : bits == 12 ? 1065 : 17050;
    Table t(static_cast<size_t>(m) + 1);
    for (int64_t v = 0; v <= m; ++v)
        t[static_cast<size_t>(v)] =
            static_cast<uint32_t>(std::clamp<int64_t>(f * (v - pivot) / 1000 + pivot, 0, m));
    return ApplyTable(t);
}

int32_t BX_Intensity(int32_t intensity) {
    if (!HasImage()) return BX_ERR_NO_IMAGE;
    const int32_t m = FullScale(TheStore().current.bits);
    // An offset beyond full scale either way gives the same clamped result.
    const int64_t offset = std::clamp<int64_t>((int64_t{intensity} * m + 500) / 1000, -m - 1, m + 1);
    return WithImage([&](auto* p, size_t n, const ImageRecord&) -> int32_t {
        // The offset is in levels: an intensity of 100 at 8 bits is (25500 + 500) / 1000 = 26. Its
        // clamp keeps the sum inside OffsetT within 32 bits.
        Offset(p, static_cast<int64_t>(n), m, static_cast<int32_t>(offset));
        return BX_OK;
    });
}

int32_t BX_Median(int32_t size, int32_t threshold) {
    if (!HasImage()) return BX_ERR_NO_IMAGE;
    if (size < 3 || size > 30 || threshold < 0 || threshold > 1000) return BX_ERR_NO_IMAGE;
    return WithImage([&](auto* p, size_t, const ImageRecord& cur) -> int32_t {
        // A higher threshold means a lower limit and so a stronger filter: at 8 bits 900 gives 25,
        // so samples 26 or more away from the median are replaced, and 1000 gives 0, which
        // replaces every sample that differs.
        const uint32_t limit =
            static_cast<uint32_t>(int64_t{1000 - threshold} * FullScale(cur.bits) / 1000);
        return MedianInPlace(p, cur.width, cur.height, size, limit) ? BX_OK : BX_ERR_MEMORY;
    });
}

int32_t BX_Median2(int32_t radius, int32_t thresholdPercent) {
    if (!HasImage()) return BX_ERR_NO_IMAGE;
    if (radius < 1 || radius > 30 || thresholdPercent < 0 || thresholdPercent > 100)
        return BX_ERR_NO_IMAGE;
    return WithImage([&](auto* p, size_t, const ImageRecord& cur) -> int32_t {
        using T = std::remove_pointer_t<decltype(p)>;
        // Here a higher percentage weakens the filter, the reverse of BX_Median. At 8 bits 50
        // gives 68, 0 gives 0 and 100 gives full scale, so the result always fits T.
        const double tf = std::trunc(std::pow(thresholdPercent * 0.01, 1.9) * FullScale(cur.bits) + 0.5);
        const T limit = static_cast<T>(tf);
        return MedianOnCopy(p, cur.width, cur.height, radius, limit) ? BX_OK : BX_ERR_MEMORY;
    });
}

int32_t BX_UnsharpMask(int32_t amountPercent, int32_t radius, int32_t threshold) {
    if (!HasImage()) return BX_ERR_NO_IMAGE;
    if (amountPercent < 0 || radius < 1 || radius > 30 || threshold < 0) return BX_ERR_ARGUMENT;
    return WithImage([&](auto* p, size_t, const ImageRecord& cur) -> int32_t {
        // A limit at or above full scale lets nothing through; keep it there.
        const uint32_t limit = static_cast<uint32_t>(
            std::min<int64_t>(int64_t{threshold} * FullScale(cur.bits) / 1000, FullScale(cur.bits)));
        // Full scale is passed on as the top level because the sample type alone cannot tell 12
        // bits from 16. A threshold of 20 at 8 bits arrives as a limit of 5.
        return UnsharpMask(p, cur.width, cur.height, FullScale(cur.bits), amountPercent, radius,
                           limit)
                   ? BX_OK
                   : BX_ERR_MEMORY;
    });
}
