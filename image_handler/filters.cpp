#include "image_handler/filters.h"
#include "image_handler/sample_loop.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace bximg {
namespace {

using Network = std::vector<std::pair<int, int>>;

// A comparator network as a list fixed at compile time, so that code built
// from it can keep every wire in a register.
struct Comparators {
    std::array<std::pair<int, int>, 64> at{};
    size_t size = 0;
    constexpr void Add(int a, int b) { at[size++] = {a, b}; }
};

// Batcher's odd-even merge sort for n (a power of two) wires, without the
// comparators that touch wires from `first` on. Those wires would hold the
// largest value (padding), and in Batcher's networks the larger output
// always goes to the higher wire, so such comparators never move anything.
constexpr Comparators Batcher(int n, int first) {
    Comparators net;
    for (int p = 1; p < n; p <<= 1)
        for (int k = p; k >= 1; k >>= 1)
            for (int j = k % p; j + k < n; j += 2 * k)
                for (int i = 0; i < std::min(k, n - j - k); ++i)
                    if ((i + j) / (2 * p) == (i + j + k) / (2 * p) && i + j + k < first) net.Add(i + j, i + j + k);
    return net;
}

constexpr Comparators kSort5 = [] {
    Comparators net;
    for (auto [a, b] : {std::pair{0, 1}, {3, 4}, {2, 4}, {2, 3}, {1, 4}, {0, 3}, {0, 2}, {1, 3}, {1, 2}}) net.Add(a, b);
    return net;
}();
constexpr Comparators kSort13 = Batcher(16, 13);

// Keeps only the comparators that can affect the wanted outputs.
Network Prune(const Comparators& net, std::initializer_list<int> outputs, int wires) {
    std::vector<bool> needed(static_cast<size_t>(wires), false);
    for (int o : outputs) needed[static_cast<size_t>(o)] = true;
    Network kept;
    for (size_t i = net.size; i-- > 0;) {
        auto [a, b] = net.at[i];
        if (needed[static_cast<size_t>(a)] || needed[static_cast<size_t>(b)]) {
            kept.push_back(net.at[i]);
            needed[static_cast<size_t>(a)] = needed[static_cast<size_t>(b)] = true;
        }
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

// Compare-exchange of two rows of lanes: afterwards a[i] <= b[i].
template <class T>
BX_INLINE void Exchange(T* __restrict a, T* __restrict b, int64_t n) {
    ForEachSample(n, [=](int64_t i) {
        const T x = a[i], y = b[i];
        a[i] = x < y ? x : y;
        b[i] = x < y ? y : x;
    });
}

template <class T>
BX_INLINE void Apply(const Network& net, T* const* lanes, int64_t n) {
    for (auto [a, b] : net) Exchange(lanes[a], lanes[b], n);
}

// Work rows for the fixed-size medians: `count` rows of `width` lanes.
template <class T>
struct Lanes {
    std::unique_ptr<T[]> store;
    std::vector<T*> row;
    bool Init(int count, int64_t width) {
        store.reset(new (std::nothrow) T[static_cast<size_t>(count) * static_cast<size_t>(width)]);
        if (!store) return false;
        row.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) row[static_cast<size_t>(i)] = store.get() + i * width;
        return true;
    }
};

// Medians of all 3x3 windows whose rows are src[0..2], for x = 1 .. width - 2.
// Sorted columns, then the median of (largest low, middle mid, smallest high).
template <class T>
BX_INLINE void MedianRows3(const T* const* src, int64_t width, Lanes<T>& w, T* med) {
    T* c[3] = {w.row[0], w.row[1], w.row[2]};
    {
        const T* __restrict s0 = src[0];
        const T* __restrict s1 = src[1];
        const T* __restrict s2 = src[2];
        T* __restrict c0 = c[0];
        T* __restrict c1 = c[1];
        T* __restrict c2 = c[2];
        ForEachSample(width, [=](int64_t x) {
            const T a = std::min(s0[x], s1[x]), b = std::max(s0[x], s1[x]);
            const T d = std::max(b, s2[x]), e = std::min(b, s2[x]);
            c0[x] = std::min(a, e);
            c1[x] = std::max(a, e);
            c2[x] = d;
        });
    }
    const T* __restrict lo = c[0] + 1;
    const T* __restrict mid = c[1] + 1;
    const T* __restrict hi = c[2] + 1;
    T* __restrict out = med + 1;
    ForEachSample(width - 2, [=](int64_t x) {
        const T a = std::max(std::max(lo[x - 1], lo[x]), lo[x + 1]);
        const T m0 = std::min(mid[x - 1], mid[x]), m1 = std::max(mid[x - 1], mid[x]);
        const T b = std::max(m0, std::min(m1, mid[x + 1]));
        const T c2 = std::min(std::min(hi[x - 1], hi[x]), hi[x + 1]);
        const T ab0 = std::min(a, b), ab1 = std::max(a, b);
        out[x] = std::max(ab0, std::min(ab1, c2));
    });
}

// Medians of all 5x5 windows whose rows are src[0..4], for x = 2 .. width - 3.
// Columns are sorted, then each rank row across the five columns; in such a
// matrix only 13 entries can be the median (6 are surely below it, 6 above),
// and the median is the 7th smallest of them.
template <class T>
BX_INLINE void MedianRows5(const T* const* src, int64_t width, Lanes<T>& w, T* med) {
    static const Network rowNet[5] = {
        Prune(kSort5, {3, 4}, 5), Prune(kSort5, {2, 3, 4}, 5), Prune(kSort5, {1, 2, 3}, 5),
        Prune(kSort5, {0, 1, 2}, 5), Prune(kSort5, {0, 1}, 5)};
    static const int pick[5][3] = {{3, 4, -1}, {2, 3, 4}, {1, 2, 3}, {0, 1, 2}, {0, 1, -1}};
    static const Network select = Prune(kSort13, {6}, 13);

    T** col = w.row.data();        // 5 sorted columns
    T** tmp = w.row.data() + 5;    // 5 lanes of one rank row
    T** cand = w.row.data() + 10;  // 13 candidate lanes
    for (int i = 0; i < 5; ++i) std::memcpy(col[i], src[i], static_cast<size_t>(width) * sizeof(T));
    static const Network sort5 = Prune(kSort5, {0, 1, 2, 3, 4}, 5);
    Apply(sort5, col, width);

    const int64_t n = width - 4;  // windows centred on x = 2 .. width - 3
    int k = 0;
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) std::memcpy(tmp[j], col[i] + j, static_cast<size_t>(n) * sizeof(T));
        Apply(rowNet[i], tmp, n);
        for (int p : pick[i])
            if (p >= 0) std::memcpy(cand[k++], tmp[p], static_cast<size_t>(n) * sizeof(T));
    }
    Apply(select, cand, n);
    std::memcpy(med + 2, cand[6], static_cast<size_t>(n) * sizeof(T));
}

#if BX_HAVE_AVX2
// Lane-wise minimum and maximum of 32 bytes or 16 words.
template <class T>
struct Wide;
template <>
struct Wide<uint8_t> {
    static constexpr int64_t kLanes = 32;
    static BX_AVX2 BX_INLINE __m256i Min(__m256i a, __m256i b) { return _mm256_min_epu8(a, b); }
    static BX_AVX2 BX_INLINE __m256i Max(__m256i a, __m256i b) { return _mm256_max_epu8(a, b); }
};
template <>
struct Wide<uint16_t> {
    static constexpr int64_t kLanes = 16;
    static BX_AVX2 BX_INLINE __m256i Min(__m256i a, __m256i b) { return _mm256_min_epu16(a, b); }
    static BX_AVX2 BX_INLINE __m256i Max(__m256i a, __m256i b) { return _mm256_max_epu16(a, b); }
};

template <class T>
BX_AVX2 BX_INLINE __m256i LoadWide(const T* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The middle of three, lane by lane.
template <class T>
BX_AVX2 BX_INLINE __m256i Middle3(__m256i a, __m256i b, __m256i c) {
    using W = Wide<T>;
    return W::Max(W::Min(a, b), W::Min(W::Max(a, b), c));
}

// The three rows' samples at x .. x + lanes - 1, sorted column by column.
template <class T>
BX_AVX2 BX_INLINE void SortColumns3(const T* r0, const T* r1, const T* r2, int64_t x, __m256i& lo, __m256i& mid,
                                    __m256i& hi) {
    using W = Wide<T>;
    const __m256i s0 = LoadWide(r0 + x), s1 = LoadWide(r1 + x), s2 = LoadWide(r2 + x);
    const __m256i a = W::Min(s0, s1), b = W::Max(s0, s1);
    const __m256i e = W::Min(b, s2);
    hi = W::Max(b, s2);
    lo = W::Min(a, e);
    mid = W::Max(a, e);
}

// MedianRows3 over a whole row, a vector of windows at a time, all in
// registers; the last vector overlaps the one before it. Needs
// width >= lanes + 2.
template <class T>
BX_AVX2 void MedianRow3Avx2(const T* const* src, int64_t width, T* med) {
    using W = Wide<T>;
    const T* r0 = src[0];
    const T* r1 = src[1];
    const T* r2 = src[2];
    const int64_t last = width - 1 - W::kLanes;
    for (int64_t x = 1;; x += W::kLanes) {
        if (x > last) x = last;
        __m256i lo0, mid0, hi0, lo1, mid1, hi1, lo2, mid2, hi2;
        SortColumns3(r0, r1, r2, x - 1, lo0, mid0, hi0);
        SortColumns3(r0, r1, r2, x, lo1, mid1, hi1);
        SortColumns3(r0, r1, r2, x + 1, lo2, mid2, hi2);
        const __m256i a = W::Max(W::Max(lo0, lo1), lo2);
        const __m256i b = Middle3<T>(mid0, mid1, mid2);
        const __m256i c = W::Min(W::Min(hi0, hi1), hi2);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(med + x), Middle3<T>(a, b, c));
        if (x == last) break;
    }
}

// Compare-exchange of two vectors of lanes.
template <class T>
BX_AVX2 BX_INLINE void Exchange(__m256i& a, __m256i& b) {
    const __m256i lo = Wide<T>::Min(a, b);
    b = Wide<T>::Max(a, b);
    a = lo;
}

// The network applied to v[first ..], unrolled so that the wires stay in
// registers; comparators whose results are never used vanish with them.
template <class T, const Comparators& kNet, size_t... I>
BX_AVX2 BX_INLINE void ApplyUnrolled(__m256i* v, std::index_sequence<I...>) {
    (Exchange<T>(v[kNet.at[I].first], v[kNet.at[I].second]), ...);
}
template <class T, const Comparators& kNet>
BX_AVX2 BX_INLINE void ApplyUnrolled(__m256i* v) {
    ApplyUnrolled<T, kNet>(v, std::make_index_sequence<kNet.size>());
}

// MedianRows5 a vector of windows at a time with every step in registers;
// the last vector of each pass overlaps the one before it. Needs
// width >= lanes + 4.
template <class T>
BX_AVX2 void MedianRows5Avx2(const T* const* src, int64_t width, Lanes<T>& w, T* med) {
    constexpr int64_t kLanes = Wide<T>::kLanes;
    T* const* col = w.row.data();
    for (int64_t x = 0;; x += kLanes) {
        if (x > width - kLanes) x = width - kLanes;
        __m256i c[5];
        for (int i = 0; i < 5; ++i) c[i] = LoadWide(src[i] + x);
        ApplyUnrolled<T, kSort5>(c);
        for (int i = 0; i < 5; ++i) _mm256_storeu_si256(reinterpret_cast<__m256i*>(col[i] + x), c[i]);
        if (x == width - kLanes) break;
    }
    // Rank row i across the five columns, sorted; of each only the entries
    // that can be the median go on, and the median is the 7th of those 13.
    const int64_t last = width - 2 - kLanes;
    for (int64_t x = 2;; x += kLanes) {
        if (x > last) x = last;
        __m256i r[5][5], cand[13];
        for (int i = 0; i < 5; ++i) {
            for (int j = 0; j < 5; ++j) r[i][j] = LoadWide(col[i] + x - 2 + j);
            ApplyUnrolled<T, kSort5>(r[i]);
        }
        int k = 0;
        for (int j : {3, 4}) cand[k++] = r[0][j];
        for (int j : {2, 3, 4}) cand[k++] = r[1][j];
        for (int j : {1, 2, 3}) cand[k++] = r[2][j];
        for (int j : {0, 1, 2}) cand[k++] = r[3][j];
        for (int j : {0, 1}) cand[k++] = r[4][j];
        ApplyUnrolled<T, kSort13>(cand);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(med + x), cand[6]);
        if (x == last) break;
    }
}
#endif

// Window medians of one row band, in chunks of columns small enough that the
// work lanes stay in the first-level cache. rows[0 .. side-1] are the band's
// rows; med[x] is written for x = radius .. width - radius - 1.
constexpr int64_t kChunk = 256;

template <class T>
BX_INLINE void MedianBandT(const T* const* rows, int64_t width, int32_t radius, Lanes<T>& lanes, T* med) {
#if BX_HAVE_AVX2
    if (radius == 1 && width >= Wide<T>::kLanes + 2 && HasAvx2()) {
        MedianRow3Avx2(rows, width, med);
        return;
    }
#endif
    const int32_t side = 2 * radius + 1;
    for (int64_t x0 = 0; x0 < width; x0 += kChunk) {
        const int64_t cw = std::min<int64_t>(kChunk + 2 * radius, width - x0);
        if (cw < side) break;
        const T* sub[5];
        for (int i = 0; i < side; ++i) sub[i] = rows[i] + x0;
        if (radius == 1) MedianRows3(sub, cw, lanes, med + x0);
#if BX_HAVE_AVX2
        else if (cw >= Wide<T>::kLanes + 4 && HasAvx2()) MedianRows5Avx2(sub, cw, lanes, med + x0);
#endif
        else MedianRows5(sub, cw, lanes, med + x0);
    }
}

BX_VECTOR_CLONES void MedianBand(
    const uint8_t* const* rows, int64_t width, int32_t radius, Lanes<uint8_t>& lanes, uint8_t* med) {
    MedianBandT(rows, width, radius, lanes, med);
}
BX_VECTOR_CLONES void MedianBand(
    const uint16_t* const* rows, int64_t width, int32_t radius, Lanes<uint16_t>& lanes, uint16_t* med) {
    MedianBandT(rows, width, radius, lanes, med);
}

// row[x] = med[x] where the two differ by more than limit.
template <class T>
BX_INLINE void ReplaceWhereDiffersT(T* __restrict row, const T* __restrict med, int64_t from, int64_t to, T limit) {
    row += from;
    med += from;
    ForEachSample(to - from, [=](int64_t x) {
        const T m = med[x], c = row[x];
        const T d = static_cast<T>((m > c ? m : c) - (m > c ? c : m));
        row[x] = d > limit ? m : c;
    });
}
BX_VECTOR_CLONES void ReplaceWhereDiffers(uint8_t* row, const uint8_t* med, int64_t from, int64_t to, uint8_t limit) {
    ReplaceWhereDiffersT(row, med, from, to, limit);
}
BX_VECTOR_CLONES void ReplaceWhereDiffers(uint16_t* row, const uint16_t* med, int64_t from, int64_t to,
                                          uint16_t limit) {
    ReplaceWhereDiffersT(row, med, from, to, limit);
}

template <class T>
bool InitBandLanes(Lanes<T>& lanes, int32_t radius) {
    return lanes.Init(radius == 1 ? 3 : 23, kChunk + 2 * radius);
}

// The value of ascending rank `rank` among the window's samples.
template <class T>
T WindowRank(const T* img, int64_t width, int64_t x0, int64_t y0, int32_t side, int32_t rows,
             int64_t rank, T* buf) {
    T* out = buf;
    for (int32_t j = 0; j < rows; ++j) {
        const T* r = img + (y0 + j) * width + x0;
        out = std::copy(r, r + side, out);
    }
    std::nth_element(buf, buf + rank, out);
    return buf[rank];
}

// Samples renumbered by their rank among the distinct values the image holds:
// the order is kept, so a window's median of ranks is the rank of its median,
// and the histograms below need only as many levels as the image has values.
template <class T>
struct Ranked {
    std::unique_ptr<uint16_t[]> rank;  // one per sample
    std::vector<uint16_t> value;       // rank -> sample value
    int32_t bits = 0;                  // ranks fit in this many bits (at least 2)
};

template <class T>
bool RankSamples(const T* img, size_t count, Ranked<T>& out) {
    constexpr size_t kLevels = size_t{1} << (8 * sizeof(T));
    std::vector<uint16_t> toRank;
    try {
        std::vector<uint8_t> seen(kLevels, 0);
        for (size_t i = 0; i < count; ++i) seen[img[i]] = 1;
        toRank.assign(kLevels, 0);
        out.value.clear();
        for (size_t v = 0; v < kLevels; ++v)
            if (seen[v]) {
                toRank[v] = static_cast<uint16_t>(out.value.size());
                out.value.push_back(static_cast<uint16_t>(v));
            }
    } catch (const std::bad_alloc&) {
        return false;
    }
    out.rank.reset(new (std::nothrow) uint16_t[count ? count : 1]);
    if (!out.rank) return false;
    for (size_t i = 0; i < count; ++i) out.rank[i] = toRank[img[i]];
    int32_t bits = 2;
    while ((size_t{1} << bits) < out.value.size()) ++bits;
    out.bits = bits;
    return true;
}

// Window medians from one histogram per column and a two-level histogram of
// the window (coarse buckets kept exact at every step, a bucket's fine levels
// brought up to date only when the median falls in it), so the work per
// sample does not grow with the window.
class HistogramMedian {
public:
    // Windows span rows y - above .. y + below and columns x - above .. x + below;
    // the result is the value of ascending rank `rank` (from 0).
    HistogramMedian(int32_t bits, int32_t above, int32_t below, int64_t rank)
        : fineBits_(bits / 2), levels_(int64_t{1} << bits), buckets_(levels_ >> fineBits_),
          above_(above), below_(below), side_(above + below + 1), rank_(rank) {}

    // Room for the histograms of up to `count` columns.
    bool Init(int64_t count) {
        // Zeroed by the allocator: fresh pages come zeroed at no extra pass.
        colFine_.reset(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(count * levels_), 1)));
        colCoarse_.reset(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(count * buckets_), 1)));
        zeroed_ = true;
        fine_.reset(new (std::nothrow) uint16_t[static_cast<size_t>(levels_)]);
        coarse_.reset(new (std::nothrow) uint16_t[static_cast<size_t>(buckets_)]);
        stamp_.reset(new (std::nothrow) int64_t[static_cast<size_t>(buckets_)]);
        lowMask_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(buckets_)]);
        return colFine_ && colCoarse_ && fine_ && coarse_ && stamp_ && lowMask_;
    }

    // The column histograms of rows [top, top + side) of columns [first, first + count).
    void Fill(const uint16_t* rank, int64_t width, int64_t first, int64_t count, int64_t top) {
        cols_ = count;
        if (!zeroed_) {
            std::memset(colFine_.get(), 0, static_cast<size_t>(cols_ * levels_));
            std::memset(colCoarse_.get(), 0, static_cast<size_t>(cols_ * buckets_));
        }
        zeroed_ = false;
        first_ = first;
        for (int64_t j = top; j < top + side_; ++j) {
            const uint16_t* r = rank + j * width + first;
            for (int64_t c = 0; c < cols_; ++c) Add(c, r[c]);
        }
    }

    // Moves every column down one row: row `out` leaves, row `in` enters.
    BX_INLINE void Slide(const uint16_t* out, const uint16_t* in) {
        for (int64_t c = 0; c < cols_; ++c) {
            Remove(c, out[first_ + c]);
            Add(c, in[first_ + c]);
        }
    }

    // Starts a row of windows at column x.
    BX_INLINE void StartRow(int64_t x) {
        std::fill(coarse_.get(), coarse_.get() + buckets_, uint16_t{0});
        std::fill(stamp_.get(), stamp_.get() + buckets_, kStale);
        for (int64_t c = x - above_; c <= x + below_; ++c) AddTo(coarse_.get(), Coarse(c), buckets_);
        x_ = x;
        bucket_ = 0;
        beneath_ = 0;
        std::fill(lowMask_.get(), lowMask_.get() + buckets_, uint8_t{0});
    }

    // Moves the window one column to the right.
    BX_INLINE void Step() {
        ++x_;
        const uint8_t* __restrict in = Coarse(x_ + below_);
        const uint8_t* __restrict out = Coarse(x_ - above_ - 1);
        uint16_t* __restrict h = coarse_.get();
        const uint8_t* __restrict low = lowMask_.get();
        // The change is at most a column (61 samples) either way: 16-bit
        // lanes that wrap around hold it exactly.
        uint16_t d = 0;
        ForEachSample(buckets_, [&](int64_t i) {
            h[i] = static_cast<uint16_t>(h[i] + in[i] - out[i]);
            d = static_cast<uint16_t>(d + (in[i] & low[i]) - (out[i] & low[i]));
        });
        beneath_ += static_cast<int16_t>(d);
    }

    // The rank of the current window's median. The search starts from the
    // last median's bucket, whose count of samples beneath is kept up to
    // date as columns come and go.
    BX_INLINE uint16_t Median() {
        const int64_t k = MedianBucket();
        int64_t seen = beneath_;
        const int64_t v = Find(FineOf(k), int64_t{1} << fineBits_, seen);
        return static_cast<uint16_t>((k << fineBits_) + v);
    }

#if BX_HAVE_AVX2
    // The same with the fine levels searched without branches.
    BX_AVX2 BX_INLINE uint16_t MedianAvx2() {
        const int64_t k = MedianBucket();
        const int64_t n = int64_t{1} << fineBits_;
        int64_t seen = beneath_;
        const uint16_t* f = FineOf(k);
        const int64_t v = n % 16 == 0 ? FindAvx2(f, n, rank_ - seen) : Find(f, n, seen);
        return static_cast<uint16_t>((k << fineBits_) + v);
    }
#endif

    // The sample at column x of the window's centre row changed from `from`
    // to `to`: its column and the window follow it.
    BX_INLINE void Replace(int64_t x, uint16_t from, uint16_t to) {
        const int64_t c = x - first_;
        Remove(c, from);
        Add(c, to);
        const int64_t fk = from >> fineBits_, tk = to >> fineBits_;
        const int64_t n = int64_t{1} << fineBits_, low = n - 1;
        Bump(coarse_.get(), buckets_, tk, fk);
        beneath_ += int64_t{tk < bucket_} - int64_t{fk < bucket_};
        // A bucket's fine levels are kept for the window at its stamp; they
        // hold this column when that window did.
        const bool fineFrom = stamp_[fk] >= x - below_, fineTo = stamp_[tk] >= x - below_;
        if (fk == tk) {
            if (fineFrom) Bump(fine_.get() + (fk << fineBits_), n, to & low, from & low);
        } else {
            if (fineFrom) Bump(fine_.get() + (fk << fineBits_), n, n, from & low);
            if (fineTo) Bump(fine_.get() + (tk << fineBits_), n, to & low, n);
        }
    }

private:
    static constexpr int64_t kStale = std::numeric_limits<int64_t>::min() / 2;

    // Fine levels lie bucket by bucket, and within a bucket column by column,
    // so the windows of a row read one bucket's columns in address order.
    size_t FineIndex(int64_t c, uint16_t v) const {
        const int64_t k = v >> fineBits_;
        return static_cast<size_t>(((k * cols_ + c) << fineBits_) + (v & ((1 << fineBits_) - 1)));
    }
    void Add(int64_t c, uint16_t v) {
        ++colFine_[FineIndex(c, v)];
        ++colCoarse_[static_cast<size_t>(c * buckets_ + (v >> fineBits_))];
    }
    void Remove(int64_t c, uint16_t v) {
        --colFine_[FineIndex(c, v)];
        --colCoarse_[static_cast<size_t>(c * buckets_ + (v >> fineBits_))];
    }
    const uint8_t* Coarse(int64_t x) const { return colCoarse_.get() + (x - first_) * buckets_; }
    const uint8_t* Fine(int64_t x, int64_t k) const {
        return colFine_.get() + ((k * cols_ + x - first_) << fineBits_);
    }

    // The fine levels of bucket k for the current window.
    BX_INLINE uint16_t* FineOf(int64_t k) {
        uint16_t* f = fine_.get() + (k << fineBits_);
        const int64_t n = int64_t{1} << fineBits_;
        const int64_t since = x_ - stamp_[k];
        if (since > side_ / 2) {
            std::fill(f, f + n, uint16_t{0});
            for (int64_t c = x_ - above_; c <= x_ + below_; ++c) AddTo(f, Fine(c, k), n);
        } else {
            for (int64_t s = stamp_[k] + 1; s <= x_; ++s) {
                const uint8_t* __restrict in = Fine(s + below_, k);
                const uint8_t* __restrict out = Fine(s - above_ - 1, k);
                ForEachSample(n, [=](int64_t i) { f[i] = static_cast<uint16_t>(f[i] + in[i] - out[i]); });
            }
        }
        stamp_[k] = x_;
        return f;
    }

    // The bucket of the current window's median; beneath_ becomes the count
    // below it.
    BX_INLINE int64_t MedianBucket() {
        int64_t k = bucket_;
        int64_t seen = beneath_;
        while (seen > rank_) seen -= coarse_[--k];
        while (seen + coarse_[k] <= rank_) seen += coarse_[k++];
        if (k != bucket_) {
            std::fill(lowMask_.get(), lowMask_.get() + k, uint8_t{0xFF});
            std::fill(lowMask_.get() + k, lowMask_.get() + buckets_, uint8_t{0});
        }
        bucket_ = k;
        beneath_ = seen;
        return k;
    }

#if BX_HAVE_AVX2
    // The first bin of h[0 .. n) (n a multiple of 16) at which the running
    // count exceeds `wanted`: the number of bins whose running count does
    // not. Running counts stay below 2^15 (a window holds at most 3721
    // samples), so signed comparisons hold.
    static BX_AVX2 BX_INLINE int64_t FindAvx2(const uint16_t* h, int64_t n, int64_t wanted) {
        const __m256i t = _mm256_set1_epi16(static_cast<int16_t>(wanted));
        const __m256i lastWord = _mm256_set1_epi16(0x0F0E);  // bytes 14 and 15 of each half
        __m256i carry = _mm256_setzero_si256();
        int64_t above = 0;
        for (int64_t i = 0; i < n; i += 16) {
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i));
            v = _mm256_add_epi16(v, _mm256_slli_si256(v, 2));
            v = _mm256_add_epi16(v, _mm256_slli_si256(v, 4));
            v = _mm256_add_epi16(v, _mm256_slli_si256(v, 8));
            // The upper half adds the lower half's total, then all the
            // bins before this vector.
            v = _mm256_add_epi16(v, _mm256_shuffle_epi8(_mm256_permute2x128_si256(v, v, 0x08), lastWord));
            v = _mm256_add_epi16(v, carry);
            above += __builtin_popcount(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi16(v, t))));
            carry = _mm256_shuffle_epi8(_mm256_permute2x128_si256(v, v, 0x11), lastWord);
        }
        return n - above / 2;
    }
#endif

    // The bin of h[0 .. n) in which the count, starting from `seen`, passes
    // the rank; `seen` becomes the count below that bin. Whole blocks are
    // summed at once and only the block holding the rank is walked.
    BX_INLINE int64_t Find(const uint16_t* h, int64_t n, int64_t& seen) const {
        constexpr int64_t kBlock = 16;
        int64_t i = 0;
        if (n >= kBlock) {
            for (;; i += kBlock) {
                uint32_t sum = 0;
                for (int64_t j = 0; j < kBlock; ++j) sum += h[i + j];
                if (seen + sum > rank_) break;
                seen += sum;
            }
        }
        for (;; ++i) {
            const int64_t next = seen + h[i];
            if (next > rank_) return i;
            seen = next;
        }
    }

    // h[up] + 1 and h[down] - 1 (an index of n is none), in a pass over all
    // of h[0 .. n): the vector reads that follow then take what these wrote
    // whole, where single-lane writes would stall them.
    static BX_INLINE void Bump(uint16_t* __restrict h, int64_t n, int64_t up, int64_t down) {
        const auto u = static_cast<uint16_t>(up), d = static_cast<uint16_t>(down);
        const uint16_t* __restrict k = kIndex.data();
        ForEachSample(n, [=](int64_t i) { h[i] = static_cast<uint16_t>(h[i] + (k[i] == u) - (k[i] == d)); });
    }
    // 0, 1, 2, ... for as many levels as a bucket or the buckets can have.
    static constexpr std::array<uint16_t, 256> kIndex = [] {
        std::array<uint16_t, 256> a{};
        for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint16_t>(i);
        return a;
    }();

    static BX_INLINE void AddTo(uint16_t* __restrict h, const uint8_t* __restrict c, int64_t n) {
        ForEachSample(n, [=](int64_t i) { h[i] = static_cast<uint16_t>(h[i] + c[i]); });
    }
    static BX_INLINE void SubFrom(uint16_t* __restrict h, const uint8_t* __restrict c, int64_t n) {
        ForEachSample(n, [=](int64_t i) { h[i] = static_cast<uint16_t>(h[i] - c[i]); });
    }

    int32_t fineBits_;
    int64_t levels_, buckets_;
    int32_t above_, below_, side_;
    int64_t rank_;
    int64_t cols_ = 0, first_ = 0, x_ = 0;
    int64_t bucket_ = 0, beneath_ = 0;  // the last median's bucket, samples in buckets below it
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t[], Free> colFine_, colCoarse_;
    bool zeroed_ = false;  // the column histograms are all zero
    std::unique_ptr<uint16_t[]> fine_, coarse_;
    std::unique_ptr<int64_t[]> stamp_;
    std::unique_ptr<uint8_t[]> lowMask_;  // 0xFF for the buckets below bucket_, else 0
};

// Medians (as ranks) of the windows centred on columns [x0, x1) of the
// histograms' current rows; and the same for the scan in place, where a
// rank whose value differs from its window's median by more than limit is
// replaced and the windows after it see the replacement. Built once with
// the plain search and once with the AVX2 one.
#define BX_HISTOGRAM_ROWS(suffix, attributes, median)                                                      \
    attributes void HistogramRow##suffix(HistogramMedian& hm, int64_t x0, int64_t x1, uint16_t* med) {     \
        hm.StartRow(x0);                                                                                  \
        for (int64_t x = x0; x < x1; ++x) {                                                               \
            if (x > x0) hm.Step();                                                                        \
            med[x] = hm.median();                                                                         \
        }                                                                                                 \
    }                                                                                                     \
    attributes void HistogramRowInPlace##suffix(HistogramMedian& hm, int64_t x0, int64_t x1, uint16_t* ranks, \
                                                const uint16_t* value, uint32_t limit) {                  \
        hm.StartRow(x0);                                                                                  \
        for (int64_t x = x0; x < x1; ++x) {                                                               \
            if (x > x0) hm.Step();                                                                        \
            const uint16_t m = hm.median();                                                               \
            const uint32_t v = value[ranks[x]], mv = value[m];                                            \
            if ((v > mv ? v - mv : mv - v) > limit) {                                                     \
                hm.Replace(x, ranks[x], m);                                                               \
                ranks[x] = m;                                                                             \
            }                                                                                             \
        }                                                                                                 \
    }
BX_HISTOGRAM_ROWS(Plain, BX_VECTOR_CLONES, Median)
#if BX_HAVE_AVX2
BX_HISTOGRAM_ROWS(Avx2, BX_AVX2, MedianAvx2)
#endif
#undef BX_HISTOGRAM_ROWS

void HistogramRow(HistogramMedian& hm, int64_t x0, int64_t x1, uint16_t* med) {
#if BX_HAVE_AVX2
    if (HasAvx2()) return HistogramRowAvx2(hm, x0, x1, med);
#endif
    HistogramRowPlain(hm, x0, x1, med);
}

void HistogramRowInPlace(HistogramMedian& hm, int64_t x0, int64_t x1, uint16_t* ranks, const uint16_t* value,
                         uint32_t limit) {
#if BX_HAVE_AVX2
    if (HasAvx2()) return HistogramRowInPlaceAvx2(hm, x0, x1, ranks, value, limit);
#endif
    HistogramRowInPlacePlain(hm, x0, x1, ranks, value, limit);
}

// Column histograms of about this many bytes for the median on a copy, which
// then works in vertical stripes whose histograms stay in the cache.
constexpr int64_t kColumnBudget = int64_t{1} << 20;

// Median of the 3x3 window at (x0, y0) .. (x0 + 2, y0 + 2): sorted columns,
// then the median of (largest low, middle mid, smallest high).
template <class T>
T Window3Median(const T* img, int64_t width, int64_t x0, int64_t y0) {
    T lo[3], mid[3], hi[3];
    for (int i = 0; i < 3; ++i) {
        const T* c = img + y0 * width + x0 + i;
        T a = c[0], b = c[width], d = c[2 * width];
        if (b < a) std::swap(a, b);
        if (d < b) std::swap(b, d);
        if (b < a) std::swap(a, b);
        lo[i] = a;
        mid[i] = b;
        hi[i] = d;
    }
    const T a = std::max(std::max(lo[0], lo[1]), lo[2]);
    const T b = std::max(std::min(mid[0], mid[1]), std::min(std::max(mid[0], mid[1]), mid[2]));
    const T c = std::min(std::min(hi[0], hi[1]), hi[2]);
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

template <class T>
inline bool Differs(T a, T b, uint32_t limit) {
    const uint32_t d = a > b ? a - b : b - a;
    return d > limit;
}

}  // namespace

// The in-place scan from row `first` on with column histograms over the whole
// width, following every replacement; false when their memory cannot be had.
template <class T>
bool HistogramInPlace(T* img, int64_t width, int64_t height, int32_t a, int32_t b, int64_t rank, uint32_t limit,
                      int64_t first) {
    Ranked<T> ranked;
    if (!RankSamples(img, static_cast<size_t>(width * height), ranked)) return false;
    HistogramMedian hm(ranked.bits, a, b, rank);
    if (!hm.Init(width)) return false;
    uint16_t* rk = ranked.rank.get();
    const uint16_t* value = ranked.value.data();
    hm.Fill(rk, width, 0, width, first - a);
    for (int64_t y = first; y < height - b; ++y) {
        if (y > first) hm.Slide(rk + (y - a - 1) * width, rk + (y + b) * width);
        uint16_t* rrow = rk + y * width;
        HistogramRowInPlace(hm, a, width - b, rrow, value, limit);
        T* row = img + y * width;
        for (int64_t x = a; x < width - b; ++x) row[x] = static_cast<T>(value[rrow[x]]);
    }
    return true;
}

template <class T>
bool MedianInPlace(T* img, int64_t width, int64_t height, int32_t size, uint32_t limit) {
    const int32_t a = size / 2;
    const int32_t b = size - a - 1;
    const int64_t n = int64_t{size} * size;
    const int64_t rank = n - 1 - n / 2;  // the (n/2 + 1)-th largest
    if (width < size || height < size) return true;
    auto buf = std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(n)]);
    if (!buf) return false;

    // Larger windows: column histograms. Where their memory cannot be had,
    // each window is selected on its own.
    const bool fast = size == 3 || size == 5;
    if (!fast && HistogramInPlace(img, width, height, a, b, rank, limit, a)) return true;

    // For 3x3 and 5x5, the medians of a whole row are computed at once from
    // the row's state before its scan; a window that holds a sample replaced
    // earlier in the same row is computed again from the image itself. When
    // most 5x5 windows of a row have to be computed again, the histograms
    // take over from the next row.
    Lanes<T> lanes;
    std::unique_ptr<T[]> med;
    if (fast) {
        med.reset(new (std::nothrow) T[static_cast<size_t>(width)]);
        if (!med || !InitBandLanes(lanes, a)) return false;
    }
    bool handOver = size == 5;
    for (int64_t y = a; y < height - b; ++y) {
        if (fast) {
            const T* rows[5];
            for (int i = 0; i < size; ++i) rows[i] = img + (y - a + i) * width;
            MedianBand(rows, width, a, lanes, med.get());
        }
        T* row = img + y * width;
        int64_t lastReplaced = std::numeric_limits<int64_t>::min() / 2;
        int64_t again = 0;
        for (int64_t x = a; x < width - b; ++x) {
            T m;
            if (fast && x - lastReplaced > a) {
                m = med[x];
            } else if (size == 3) {
                m = Window3Median(img, width, x - 1, y - 1);
            } else {
                m = WindowRank(img, width, x - a, y - a, size, size, rank, buf.get());
                ++again;
            }
            if (Differs(row[x], m, limit)) {
                row[x] = m;
                lastReplaced = x;
            }
        }
        if (handOver && 2 * again > width && y + 1 < height - b) {
            if (HistogramInPlace(img, width, height, a, b, rank, limit, y + 1)) return true;
            handOver = false;  // no memory for them: go on window by window
        }
    }
    return true;
}

template <class T>
bool MedianOnCopy(T* img, int64_t width, int64_t height, int32_t radius, T limit) {
    const int32_t side = 2 * radius + 1;
    const int64_t n = int64_t{side} * side;
    if (width < side || height < side) return true;
    if (radius > 2) {
        // The ranks are the work copy; the image takes the results.
        Ranked<T> ranked;
        if (!RankSamples(img, static_cast<size_t>(width * height), ranked)) return false;
        HistogramMedian hm(ranked.bits, radius, radius, (n - 1) / 2);
        const int64_t perColumn = (int64_t{1} << ranked.bits) + (int64_t{1} << (ranked.bits - ranked.bits / 2));
        const int64_t cols = std::min(width, std::max<int64_t>(4 * side, kColumnBudget / perColumn));
        std::unique_ptr<uint16_t[]> med(new (std::nothrow) uint16_t[static_cast<size_t>(width)]);
        if (!med || !hm.Init(cols)) return false;
        const uint16_t* rk = ranked.rank.get();
        for (int64_t x0 = radius; x0 < width - radius; x0 += cols - 2 * radius) {
            const int64_t x1 = std::min(width - radius, x0 + cols - 2 * radius);
            hm.Fill(rk, width, x0 - radius, x1 - x0 + 2 * radius, 0);
            for (int64_t y = radius; y < height - radius; ++y) {
                if (y > radius) hm.Slide(rk + (y - radius - 1) * width, rk + (y + radius) * width);
                HistogramRow(hm, x0, x1, med.get());
                const uint16_t* orig = rk + y * width;
                T* row = img + y * width;
                for (int64_t x = x0; x < x1; ++x) {
                    const T m = static_cast<T>(ranked.value[med[x]]);
                    if (Differs(static_cast<T>(ranked.value[orig[x]]), m, limit)) row[x] = m;
                }
            }
        }
        return true;
    }

    // A row's result is written once no later window reads the row: radius
    // rows after its own medians, which wait in a ring until then.
    const int64_t ring = radius + 1;
    std::unique_ptr<T[]> med(new (std::nothrow) T[static_cast<size_t>(ring) * static_cast<size_t>(width)]);
    if (!med) return false;
    auto medOf = [&](int64_t y) { return med.get() + (y % ring) * width; };
    auto write = [&](int64_t y) {
        T* row = img + y * width;
        ReplaceWhereDiffers(row, medOf(y), radius, width - radius, limit);
    };
    Lanes<T> lanes;
    if (!InitBandLanes(lanes, radius)) return false;
    for (int64_t y = radius; y < height - radius; ++y) {
        const T* rows[5];
        for (int i = 0; i < side; ++i) rows[i] = img + (y - radius + i) * width;
        MedianBand(rows, width, radius, lanes, medOf(y));
        if (y - radius >= radius) write(y - radius);
    }
    for (int64_t y = std::max<int64_t>(radius, height - 2 * radius); y < height - radius; ++y) write(y);
    return true;
}

// Sums stay below 61 * 65535 < 2^22, where this reciprocal divides exactly.
BX_INLINE uint32_t DivideBy(uint32_t s, uint64_t recip) { return static_cast<uint32_t>((uint64_t{s} * recip) >> 32); }

// One row of the horizontal pass: out[x] = floor(sum of in[x - r .. x + r] / d)
// for x = r .. width - r - 1, from running sums of the row (pre[x] = sum of
// in[0 .. x - 1]).
template <class T>
BX_INLINE void BoxRowT(const T* __restrict in, T* __restrict out, uint32_t* __restrict pre, int64_t width,
                       int32_t r, uint64_t recip) {
    uint32_t acc = 0;
    pre[0] = 0;
    for (int64_t x = 0; x < width; ++x) pre[x + 1] = acc += in[x];
    const uint32_t* hi = pre + 2 * r + 1;
    T* o = out + r;
    ForEachSample(width - 2 * r, [=](int64_t x) { o[x] = static_cast<T>(DivideBy(hi[x] - pre[x], recip)); });
}

// One row y of the vertical pass: acc holds the column sums of the window,
// whose rows above y already hold their result; `enter` and `leave` are the
// rows that come in and go out for the next row (null at the bottom).
template <class T>
BX_INLINE void BoxColumnsT(T* __restrict row, uint32_t* __restrict acc, const T* __restrict enter,
                           const T* __restrict leave, int64_t width, uint64_t recip) {
    ForEachSample(width, [=](int64_t x) {
        const uint32_t v = DivideBy(acc[x], recip);
        acc[x] = acc[x] + v - row[x];
        row[x] = static_cast<T>(v);
    });
    if (enter)
        ForEachSample(width, [=](int64_t x) { acc[x] = acc[x] + enter[x] - leave[x]; });
}

// Samples further than lim from their blur move away from it by
// amount / 100 of the difference (diff * amount fits in 32 bits).
template <class T>
BX_INLINE void SharpenT(T* __restrict img, const T* __restrict blur, int64_t n, int32_t lim, int32_t amount,
                        int32_t top) {
    ForEachSample(n, [=](int64_t i) {
        const int32_t v = img[i];
        const int32_t diff = v - int32_t{blur[i]};
        const int32_t r = v + diff * amount / 100;
        const int32_t c = r < 0 ? 0 : r > top ? top : r;
        img[i] = static_cast<T>(diff > lim || diff < -lim ? c : v);
    });
}

BX_VECTOR_CLONES void BoxRow(const uint8_t* in, uint8_t* out, uint32_t* pre, int64_t width, int32_t r, uint64_t recip) {
    BoxRowT(in, out, pre, width, r, recip);
}
BX_VECTOR_CLONES void BoxRow(const uint16_t* in, uint16_t* out, uint32_t* pre, int64_t width, int32_t r, uint64_t recip) {
    BoxRowT(in, out, pre, width, r, recip);
}
BX_VECTOR_CLONES void BoxColumns(uint8_t* row, uint32_t* acc, const uint8_t* enter, const uint8_t* leave,
                                 int64_t width, uint64_t recip) {
    BoxColumnsT(row, acc, enter, leave, width, recip);
}
BX_VECTOR_CLONES void BoxColumns(uint16_t* row, uint32_t* acc, const uint16_t* enter, const uint16_t* leave,
                                 int64_t width, uint64_t recip) {
    BoxColumnsT(row, acc, enter, leave, width, recip);
}
BX_VECTOR_CLONES void Sharpen(uint8_t* img, const uint8_t* blur, int64_t n, int32_t lim, int32_t amount, int32_t top) {
    SharpenT(img, blur, n, lim, amount, top);
}
BX_VECTOR_CLONES void Sharpen(uint16_t* img, const uint16_t* blur, int64_t n, int32_t lim, int32_t amount,
                              int32_t top) {
    SharpenT(img, blur, n, lim, amount, top);
}

template <class T>
bool UnsharpMask(T* img, int64_t width, int64_t height, int32_t maxLevel, int32_t amountPercent,
                 int32_t radius, uint32_t limit) {
    const int64_t d = 2 * int64_t{radius} + 1;
    // The blur is kept for the rows the current window needs and one more:
    // a row's horizontal result enters d rows after the one that leaves.
    const int64_t ring = d + 1;
    std::unique_ptr<T[]> blur(new (std::nothrow) T[static_cast<size_t>(ring * width)]);
    std::unique_ptr<uint32_t[]> pre(new (std::nothrow) uint32_t[static_cast<size_t>(width) + 1]);
    std::unique_ptr<uint32_t[]> acc(new (std::nothrow) uint32_t[static_cast<size_t>(width)]);
    if (!blur || !pre || !acc) return false;
    const uint64_t recip = (uint64_t{1} << 32) / static_cast<uint64_t>(d) + 1;
    auto slot = [&](int64_t y) { return blur.get() + (y % ring) * width; };

    // Horizontal pass of row y from the image's own samples, before the row
    // itself changes.
    auto horizontal = [&](int64_t y) {
        T* out = slot(y);
        const T* in = img + y * width;
        if (width < d) {
            std::memcpy(out, in, static_cast<size_t>(width) * sizeof(T));
            return;
        }
        // Border columns keep their samples.
        std::memcpy(out, in, static_cast<size_t>(radius) * sizeof(T));
        std::memcpy(out + width - radius, in + width - radius, static_cast<size_t>(radius) * sizeof(T));
        BoxRow(in, out, pre.get(), width, radius, recip);
    };
    // Samples further than limit from their blur move away from it.
    const int32_t lim = static_cast<int32_t>(std::min<uint32_t>(limit, static_cast<uint32_t>(maxLevel)));
    auto sharpen = [&](int64_t y) {
        T* row = img + y * width;
        const T* bl = slot(y);
        if (amountPercent <= 32767) {
            Sharpen(row, bl, width, lim, amountPercent, maxLevel);
            return;
        }
        for (int64_t x = 0; x < width; ++x) {
            const int64_t v = row[x];
            const int64_t diff = v - int64_t{bl[x]};
            if (diff > lim || diff < -lim)
                row[x] = static_cast<T>(std::clamp<int64_t>(v + diff * amountPercent / 100, 0, maxLevel));
        }
    };

    if (height < d) {
        for (int64_t y = 0; y < height; ++y) {
            horizontal(y);
            sharpen(y);
        }
        return true;
    }
    // Vertical pass in the blur itself: rows above y already hold their
    // vertical result when row y is computed; border rows keep the
    // horizontal result.
    std::fill(acc.get(), acc.get() + width, 0u);
    for (int64_t y = 0; y < d; ++y) {
        horizontal(y);
        const T* r = slot(y);
        for (int64_t x = 0; x < width; ++x) acc[x] += r[x];
    }
    for (int64_t y = 0; y < radius; ++y) sharpen(y);
    for (int64_t y = radius; y < height - radius; ++y) {
        const bool more = y + radius + 1 < height;
        if (more) horizontal(y + radius + 1);
        BoxColumns(slot(y), acc.get(), more ? slot(y + radius + 1) : nullptr, more ? slot(y - radius) : nullptr,
                   width, recip);
        sharpen(y);
    }
    for (int64_t y = height - radius; y < height; ++y) sharpen(y);
    return true;
}

template bool MedianInPlace<uint8_t>(uint8_t*, int64_t, int64_t, int32_t, uint32_t);
template bool MedianInPlace<uint16_t>(uint16_t*, int64_t, int64_t, int32_t, uint32_t);
template bool MedianOnCopy<uint8_t>(uint8_t*, int64_t, int64_t, int32_t, uint8_t);
template bool MedianOnCopy<uint16_t>(uint16_t*, int64_t, int64_t, int32_t, uint16_t);
template bool UnsharpMask<uint8_t>(uint8_t*, int64_t, int64_t, int32_t, int32_t, int32_t, uint32_t);
template bool UnsharpMask<uint16_t>(uint16_t*, int64_t, int64_t, int32_t, int32_t, int32_t, uint32_t);

}  // namespace bximg
