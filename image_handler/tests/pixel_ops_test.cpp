// Pixel operations: worked values per operation, and the neighbourhood
// filters against straightforward reference versions written from their rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "image_handler/tests/support/image_support.h"

namespace {

using imgtest::Current;
using imgtest::Image;
using imgtest::Put;
using Samples = std::vector<uint16_t>;

// The fixture adds nothing to ImageTest, whose SetUp closes the DLL so that each test starts
// without a current image, and whose TearDown checks that no global memory block stays behind.
// Tests load samples with Put, let a BX_ call change the current image in place, and read it back
// with Current. That image is shared state: calls without a new Put between them build on each
// other's result.
class PixelOpsTest : public imgtest::ImageTest {};

// One row of the given samples.
Image Row(int32_t bits, Samples s) { return Image{static_cast<int32_t>(s.size()), 1, bits, std::move(s)}; }

// Takes a plain function pointer, so operations with arguments come in as lambdas without
// captures. EXPECT_EQ is used because the ASSERT macros need a function that returns void.
Samples After(const Image& in, int32_t (*op)()) {
    Put(in);
    EXPECT_EQ(op(), BX_OK);
    return Current().samples;
}

TEST_F(PixelOpsTest, EveryOperationNeedsAnImage) {
    // The start value 5 shows that the call writes zeros to its outputs even when it fails.
    int32_t a = 5, b = 5;
    EXPECT_EQ(BX_GetMaxMinValues(&a, &b), BX_ERR_NO_IMAGE);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    // No image is reported before any argument check.
    EXPECT_EQ(BX_Invert(), BX_ERR_NO_IMAGE);
    EXPECT_EQ(BX_ChangeBpp(7), BX_ERR_NO_IMAGE);
    EXPECT_EQ(BX_CorrectBitDepth(), BX_ERR_NO_IMAGE);
    // Gamma(0), the cuts 600 + 500 and the amount -1 below give BX_ERR_ARGUMENT in later tests,
    // where an image is loaded. Here the missing image must win.
    EXPECT_EQ(BX_Gamma(0), BX_ERR_NO_IMAGE);
    EXPECT_EQ(BX_Equalize(), BX_ERR_NO_IMAGE);
    EXPECT_EQ(BX_StretchHistogramPercent(600, 500), BX_ERR_NO_IMAGE);
    EXPECT_EQ(BX_StretchHistogram(5, 1), BX_ERR_NO_IMAGE);
    EXPECT_EQ(BX_Contrast(10), BX_ERR_NO_IMAGE);
    EXPECT_EQ(BX_Intensity(10), BX_ERR_NO_IMAGE);
    EXPECT_EQ(BX_Median(3, 0), BX_ERR_NO_IMAGE);
    EXPECT_EQ(BX_Median2(1, 0), BX_ERR_NO_IMAGE);
    EXPECT_EQ(BX_UnsharpMask(-1, 1, 0), BX_ERR_NO_IMAGE);
}

TEST_F(PixelOpsTest, InvertAtEveryDepth) {
    // Each result is the depth's maximum minus the sample: 255 - 200 = 55, 4095 - 4000 = 95, 65535
    // - 40000 = 25535. The wrapping case further down is 4095 - 65535 + 65536 = 4096.
    EXPECT_EQ(After(Row(8, {0, 1, 200, 255}), BX_Invert), (Samples{255, 254, 55, 0}));
    EXPECT_EQ(After(Row(12, {0, 1, 4000, 4095}), BX_Invert), (Samples{4095, 4094, 95, 0}));
    EXPECT_EQ(After(Row(16, {0, 1, 40000, 65535}), BX_Invert), (Samples{65535, 65534, 25535, 0}));
    // A 12-bit word above 4095 wraps modulo 65536.
    EXPECT_EQ(After(Row(12, {0xFFFF}), BX_Invert), (Samples{4096}));
    for (int32_t bits : {8, 12, 16}) {
        ASSERT_EQ(BX_CreateTestImage(50, 2, bits), BX_OK);
        const Samples before = Current().samples;
        ASSERT_EQ(BX_Invert(), BX_OK);
        // Without this check an operation that did nothing would pass the round trip of two
        // inversions.
        EXPECT_NE(Current().samples, before);
        ASSERT_EQ(BX_Invert(), BX_OK);
        EXPECT_EQ(Current().samples, before) << bits;
    }
}

TEST_F(PixelOpsTest, ChangeBpp) {
    // The depth changes by shifting: 8 to 12 gives 200 * 16 = 3200, and 16 to 8 drops the low
    // byte. Bits that leave the target word are lost: 0x1FF0 >> 4 is 0x1FF, of which 8 bits keep
    // 0xFF, and 0x1234 << 4 keeps 0x2340.
    const struct {
        int32_t from, to;
        uint16_t in, out;
    } cases[] = {{8, 12, 200, 3200}, {8, 16, 200, 51200}, {16, 8, 0x1234, 0x12}, {12, 8, 4095, 255},
                 {12, 8, 0x1FF0, 0xFF}, {16, 12, 0x1234, 0x123}, {12, 16, 0x123, 0x1230},
                 {12, 16, 0x1234, 0x2340}, {8, 8, 77, 77}, {16, 16, 0xFFFF, 0xFFFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        Put(Row(c.from, {c.in, 0}));
        ASSERT_EQ(BX_ChangeBpp(c.to), BX_OK);
        const Image img = Current();
        EXPECT_EQ(img.bits, c.to);
        EXPECT_EQ(img.samples, (Samples{c.out, 0}));
    }
    // A refused depth leaves the image as the last case left it, at 16 bits.
    EXPECT_EQ(BX_ChangeBpp(10), BX_ERR_ARGUMENT);
    EXPECT_EQ(Current().bits, 16);
}

TEST_F(PixelOpsTest, CorrectBitDepth) {
    // When all 16-bit samples are multiples of 16 and reach into the high bits, they move down by
    // 4 bits (65520 / 16 = 4095) and the depth becomes 12; the single value 65521 prevents that.
    // Samples with a maximum of 3000 or 2047 keep their values and only take depth 12, while a
    // maximum of 2046 stays at 16. A 12-bit image with the word 4096 is shifted too, to 256.
    const struct {
        int32_t bits;
        Samples in, out;
        int32_t outBits;
    } cases[] = {
        {16, {0, 16, 65520}, {0, 1, 4095}, 12},  // 12-bit data in the high bits
        {16, {0, 16, 65520, 65521}, {0, 16, 65520, 65521}, 16},
        {16, {0, 3000}, {0, 3000}, 12},
        {16, {0, 2047}, {0, 2047}, 12},
        {16, {0, 2046}, {0, 2046}, 16},
        {12, {0, 4096}, {0, 256}, 12},
        {8, {0, 255}, {0, 255}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.back());
        Put(Row(c.bits, c.in));
        ASSERT_EQ(BX_CorrectBitDepth(), BX_OK);
        EXPECT_EQ(Current().samples, c.out);
        EXPECT_EQ(Current().bits, c.outBits);
    }
}

TEST_F(PixelOpsTest, MaxMinValues) {
    const struct {
        int32_t bits;
        Samples in;
        int32_t lo, hi;
    } cases[] = {{8, {7, 200, 9}, 7, 200}, {12, {4095, 4095}, 4095, 4095}, {16, {65535, 3}, 3, 65535}};
    for (const auto& c : cases) {
        Put(Row(c.bits, c.in));
        // No sample can be -1, so an output left unwritten would show. The minimum comes first in
        // the argument list, although the function's name puts the maximum first.
        int32_t lo = -1, hi = -1;
        ASSERT_EQ(BX_GetMaxMinValues(&lo, &hi), BX_OK);
        EXPECT_EQ(lo, c.lo);
        EXPECT_EQ(hi, c.hi);
    }
}

TEST_F(PixelOpsTest, Gamma) {
    // An image must be loaded first, or the missing image would be reported instead of the bad
    // argument.
    Put(Row(8, {0}));
    EXPECT_EQ(BX_Gamma(0), BX_ERR_ARGUMENT);
    EXPECT_EQ(BX_Gamma(-5), BX_ERR_ARGUMENT);

    // 100 is not the identity: truncation drops 24 levels by one, from 33 on.
    Samples all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint16_t>(i);
    Put(Row(8, all));
    ASSERT_EQ(BX_Gamma(100), BX_OK);
    const Samples g = Current().samples;
    int dropped = 0;
    for (int i = 0; i < 256; ++i) {
        EXPECT_TRUE(g[static_cast<size_t>(i)] == i || g[static_cast<size_t>(i)] == i - 1) << i;
        // The comparison counts as 0 or 1, so this adds up the levels that changed.
        dropped += g[static_cast<size_t>(i)] != i;
    }
    EXPECT_EQ(dropped, 24);
    EXPECT_EQ(g[32], 32);
    EXPECT_EQ(g[33], 32);
    EXPECT_EQ(g[255], 255);

    // The expected values fit M * (v / M)^(100 / hundredths), truncated, with M the depth's
    // maximum. At 200 the exponent is 0.5, so 16 gives 255 * sqrt(16 / 255) = 63.9 and ends at 63.
    // At 50 it is 2, and 64 gives 64 * 64 / 255 = 16.06, so 16.
    const struct {
        int32_t bits, hundredths;
        Samples in, out;
    } cases[] = {
        {8, 200, {0, 1, 16, 64, 128, 255}, {0, 15, 63, 127, 180, 255}},
        {8, 50, {0, 1, 16, 64, 128, 255}, {0, 0, 1, 16, 64, 255}},
        {8, 1, {0, 254, 255}, {0, 172, 255}},
        {12, 150, {0, 1, 100, 2048, 4095}, {0, 15, 344, 2580, 4095}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hundredths);
        Put(Row(c.bits, c.in));
        ASSERT_EQ(BX_Gamma(c.hundredths), BX_OK);
        EXPECT_EQ(Current().samples, c.out);
    }
}

TEST_F(PixelOpsTest, TwelveBitWordsAboveRangeUseTheTopLevel) {
    // Raw 12-bit words may exceed 4095; through a table they count as 4095.
    Put(Row(12, {0xFFFF, 5000, 4095, 0}));
    // Intensity 0 adds nothing, so the only change is the cap that the table puts on words above
    // 4095.
    ASSERT_EQ(BX_Intensity(0), BX_OK);
    EXPECT_EQ(Current().samples, (Samples{4095, 4095, 4095, 0}));
    Put(Row(12, {0xFFFF, 100}));
    // One of the two samples lies at or below 100, so it maps to 4095 / 2 = 2047.5, rounded to
    // 2048.
    ASSERT_EQ(BX_Equalize(), BX_OK);
    EXPECT_EQ(Current().samples, (Samples{4095, 2048}));
    Put(Row(12, {0xFFFF, 100}));
    ASSERT_EQ(BX_Gamma(200), BX_OK);
    EXPECT_EQ(Current().samples[0], 4095);
    Put(Row(12, {0xFFFF, 100}));
    ASSERT_EQ(BX_StretchHistogramPercent(0, 0), BX_OK);
    EXPECT_EQ(Current().samples, (Samples{4095, 100}));
}

TEST_F(PixelOpsTest, TablesOnWholeImagesMatchSampleBySample) {
    // Whole rows go through the table many samples at a time; each sample
    // must come out as it does when it is the image's only sample.
    const struct {
        const char* name;
        int32_t (*op)();
    } ops[] = {
        {"gamma", [] { return BX_Gamma(170); }},
        {"contrast", [] { return BX_Contrast(-300); }},
        {"stretch", [] { return BX_StretchHistogram(40, 3000); }},
    };
    for (const auto& o : ops)
        for (int32_t bits : {12, 16})
            for (auto [w, h] : {std::pair{37, 3}, {1000, 1}, {16, 2}}) {
                SCOPED_TRACE(testing::Message() << o.name << ", " << bits << " bits, " << w << " x " << h);
                Image in{w, h, bits, {}};
                std::mt19937 rng(static_cast<uint32_t>(w + bits));
                // Keeping 16 random bits gives the 12-bit images words above 4095 as well, so the
                // cap is tested along with the table.
                for (int32_t i = 0; i < w * h; ++i) in.samples.push_back(static_cast<uint16_t>(rng()));
                Samples expected;
                // This works only for operations whose table depends on the depth and the
                // arguments. Equalize or StretchHistogramPercent take theirs from the image's
                // histogram and would give a single sample another result.
                for (uint16_t v : in.samples) expected.push_back(After(Row(bits, {v}), o.op)[0]);
                EXPECT_EQ(After(in, o.op), expected);
            }
}

TEST_F(PixelOpsTest, Equalize) {
    // The results fit (c(v) - c(0)) / (N - c(0)) * M, rounded, where c(v) counts the samples up to
    // level v. For {0, 0, 1, 2}, level 1 gives (3 - 2) / (4 - 2) * 255 = 127.5, so 128. Only
    // samples at level 0 are subtracted, not those at the lowest level in use: 5 in {5, 5, 9, 9}
    // becomes 2 / 4 * 255, so 128 again. An image of zeros would make the divisor 0.
    const struct {
        Samples in, out;
    } cases[] = {
        {{0, 0, 255, 255}, {0, 0, 255, 255}},
        {{100, 100, 100}, {255, 255, 255}},
        {{0, 0, 1, 2}, {0, 0, 128, 255}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},  // nothing to spread: unchanged
        {{5, 5, 9, 9}, {128, 128, 255, 255}},
    };
    for (const auto& c : cases) EXPECT_EQ(After(Row(8, c.in), BX_Equalize), c.out);
    EXPECT_EQ(After(Row(16, {0, 0, 0}), BX_Equalize), (Samples{0, 0, 0}));
    // Here c(0) is 1 and N is 4, so 1000 maps to 1 / 3 of 65535 = 21845.
    EXPECT_EQ(After(Row(16, {0, 1000, 2000, 2000}), BX_Equalize), (Samples{0, 21845, 65535, 65535}));
}

TEST_F(PixelOpsTest, StretchHistogramPercent) {
    Put(Row(8, {1, 2}));
    // Cuts are in thousandths of the samples, not percent. Each must lie in 0 .. 1000, and the sum
    // may not pass 1000: 600 + 500 is refused, while 500 + 500 is accepted below.
    for (auto [lo, hi] : {std::pair{600, 500}, {-1, 0}, {0, -1}, {1001, 0}, {0, 1001}}) {
        EXPECT_EQ(BX_StretchHistogramPercent(lo, hi), BX_ERR_ARGUMENT) << lo << "," << hi;
    }
    Samples ramp;
    for (uint16_t v = 10; v <= 100; v += 10) ramp.push_back(v);
    Put(Row(8, ramp));
    ASSERT_EQ(BX_StretchHistogramPercent(0, 0), BX_OK);
    // Cuts of 0 keep the full range of the depth: the ramp is not spread from its own lowest and
    // highest level. The next call therefore still starts from 10 .. 100.
    EXPECT_EQ(Current().samples, ramp);
    // One sample cut at each end: levels 10 .. 100 spread over 0 .. 255.
    ASSERT_EQ(BX_StretchHistogramPercent(100, 100), BX_OK);
    // Level 20 becomes (20 - 10) * 255 / 90 = 28.3, so 28, and level 30 becomes 56.7, truncated to
    // 56.
    EXPECT_EQ(Current().samples, (Samples{0, 28, 56, 85, 113, 141, 170, 198, 226, 255}));
    // Cuts that meet make a step at the high level.
    Put(Row(8, {50, 50, 40, 60}));
    ASSERT_EQ(BX_StretchHistogramPercent(500, 500), BX_OK);
    // Half of four samples is two, and counting two from either end of 40, 50, 50, 60 stops at 50.
    // Level 40 falls below the step and becomes 0; 50 and 60 become 255.
    EXPECT_EQ(Current().samples, (Samples{255, 255, 0, 255}));
}

TEST_F(PixelOpsTest, StretchHistogramPercentCountsLargeImagesIn64Bits) {
    // 4.4 million samples: N x 1000 does not fit 32 bits.
    const int32_t w = 2200, h = 2000;
    Image img{w, h, 16, Samples(static_cast<size_t>(w) * h, 2000)};
    std::fill(img.samples.begin(), img.samples.begin() + img.samples.size() / 2, 1000);
    Put(img);
    // The upper cut covers every sample, so both levels must reach full scale. The product
    // 4,400,000 * 1000 would wrap in 32 bits to 105,032,704, which stands for about 105,000
    // samples, far fewer than the 2.2 million at level 2000.
    ASSERT_EQ(BX_StretchHistogramPercent(0, 1000), BX_OK);
    int32_t lo = 0, hi = 0;
    ASSERT_EQ(BX_GetMaxMinValues(&lo, &hi), BX_OK);
    EXPECT_EQ(lo, 65535);
    EXPECT_EQ(hi, 65535);
}

TEST_F(PixelOpsTest, StretchHistogram) {
    Put(Row(8, {9, 10, 15, 20, 255}));
    EXPECT_EQ(BX_StretchHistogram(20, 10), BX_ERR_ARGUMENT);
    EXPECT_EQ(BX_StretchHistogram(-1, 10), BX_ERR_ARGUMENT);
    EXPECT_EQ(BX_StretchHistogram(0, 256), BX_ERR_ARGUMENT);
    ASSERT_EQ(BX_StretchHistogram(10, 20), BX_OK);
    // Samples outside 10 .. 20 go to the ends of the scale, and 15 becomes 5 * 255 / 10 = 127.5,
    // truncated to 127.
    EXPECT_EQ(Current().samples, (Samples{0, 0, 127, 255, 255}));
    Put(Row(16, {0, 1, 32768, 65534, 65535}));
    ASSERT_EQ(BX_StretchHistogram(0, 65535), BX_OK);
    EXPECT_EQ(Current().samples, (Samples{0, 1, 32768, 65534, 65535}));
    // 65533 x 65535 does not fit a signed 32-bit product.
    Put(Row(16, {0, 40000, 65533, 65534}));
    ASSERT_EQ(BX_StretchHistogram(0, 65534), BX_OK);
    EXPECT_EQ(Current().samples, (Samples{0, 40000, 65533, 65535}));
    Put(Row(16, {0, 32767, 32768, 65535}));
    ASSERT_EQ(BX_StretchHistogram(1, 65534), BX_OK);
    // Truncation must be exact here. 32767 gives 32766 * 65535 / 65533, just under 32767, so
    // 32766; 32768 gives 32767 * 65535 / 65533, just over 32768.
    EXPECT_EQ(Current().samples, (Samples{0, 32766, 32768, 65535}));
    Put(Row(12, {99, 100, 101, 4095}));
    // Equal bounds are accepted although the range to divide by is 0: levels below 100 become 0
    // and the rest become 4095.
    ASSERT_EQ(BX_StretchHistogram(100, 100), BX_OK);
    EXPECT_EQ(Current().samples, (Samples{0, 4095, 4095, 4095}));
}

TEST_F(PixelOpsTest, Contrast) {
    // Contrast moves samples away from or towards a level that stays in place: 67, 1065 or 17050
    // for 8, 12 and 16 bits. At 1000 the distance doubles, so 100 becomes 67 + 2 * 33 = 133 and
    // the 12-bit 1000 becomes 1065 - 2 * 65 = 935. Negative values pull samples in, and INT32_MIN
    // turns the order round, so that the darker neighbour ends at full scale.
    const struct {
        int32_t bits, contrast;
        Samples in, out;
    } cases[] = {
        {8, 0, {0, 67, 255}, {0, 67, 255}},
        {8, 1000, {0, 67, 100, 200}, {0, 67, 133, 255}},
        {8, -500, {0, 67, 255}, {17, 67, 209}},
        {12, 1000, {1000, 1065, 1100}, {935, 1065, 1135}},
        // Factors far outside 32-bit products: clamped, never wrapped.
        {16, 2000000000, {17049, 17050, 17051}, {0, 17050, 65535}},
        {16, INT32_MIN, {17049, 17050, 17051}, {65535, 17050, 0}},
        {16, INT32_MAX, {0, 65535}, {0, 65535}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contrast);
        Put(Row(c.bits, c.in));
        ASSERT_EQ(BX_Contrast(c.contrast), BX_OK);
        EXPECT_EQ(Current().samples, c.out);
    }
}

TEST_F(PixelOpsTest, Intensity) {
    // The results fit one offset for the whole image, intensity * M / 1000 + 0.5 cut towards zero,
    // with the sum then clamped. For 100 at 8 bits that is 26. For -1000 it is -254.5, cut to
    // -254, which is why 255 ends at 1 and not at 0.
    const struct {
        int32_t bits, intensity;
        Samples in, out;
    } cases[] = {
        {8, 100, {0, 100, 240}, {26, 126, 255}},
        {8, -1000, {255, 100}, {1, 0}},
        {12, 1, {0, 4095}, {4, 4095}},
        {16, 2000000000, {0, 1}, {65535, 65535}},
        {16, -2000000000, {65535, 1}, {0, 0}},
        {16, INT32_MIN, {65535}, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.intensity);
        Put(Row(c.bits, c.in));
        ASSERT_EQ(BX_Intensity(c.intensity), BX_OK);
        EXPECT_EQ(Current().samples, c.out);
    }
}

// ---------------------------------------------------------------- filters

Image Random(int32_t w, int32_t h, int32_t bits, uint32_t seed, uint16_t lo = 0, uint16_t hi = 0) {
    std::mt19937 rng(seed);
    const uint32_t m = bits == 8 ? 255 : bits == 12 ? 4095 : 65535;
    // A hi of 0 stands for the depth's full range, so a caller cannot ask for an upper bound of 0.
    std::uniform_int_distribution<uint32_t> d(lo, hi ? hi : m);
    Image img{w, h, bits, {}};
    for (int32_t i = 0; i < w * h; ++i) img.samples.push_back(static_cast<uint16_t>(d(rng)));
    return img;
}

// In-place median by repeated extraction of the largest value.
Samples ReferenceMedian(const Image& in, int32_t size, int32_t threshold) {
    const int64_t m = in.bits == 8 ? 255 : in.bits == 12 ? 4095 : 65535;
    // The threshold works backwards: 1000 gives limit 0, so any sample that differs from its
    // median is replaced, and 0 gives the full scale m, which no difference can exceed.
    const int64_t limit = (1000 - threshold) * m / 1000;
    // An even window reaches one sample further up and left than down and right: size 4 gives a =
    // 2 and b = 1. Samples whose window would leave the image are never visited, so they keep
    // their value, and an image smaller than the window comes back unchanged.
    const int32_t a = size / 2, b = size - a - 1, n = size * size;
    Samples s = in.samples;
    for (int32_t y = a; y < in.height - b; ++y)
        for (int32_t x = a; x < in.width - b; ++x) {
            // Signed values are needed, because each extracted maximum is overwritten with -1,
            // below any sample, so that it is not found again.
            std::vector<int64_t> win;
            for (int32_t j = y - a; j <= y + b; ++j)
                for (int32_t i = x - a; i <= x + b; ++i) win.push_back(s[static_cast<size_t>(j * in.width + i)]);
            int64_t med = 0;
            // The median is the (n / 2 + 1)-th largest value: the 5th of 9, or the 9th of 16,
            // which is the lower of the two middle values.
            for (int32_t k = 0; k < n / 2 + 1; ++k) {
                auto it = std::max_element(win.begin(), win.end());
                med = *it;
                *it = -1;
            }
            // The result goes back into s, from which later windows are read. The scan order, row
            // by row and left to right, is therefore part of the result.
            uint16_t& v = s[static_cast<size_t>(y * in.width + x)];
            if (std::abs(v - med) > limit) v = static_cast<uint16_t>(med);
        }
    return s;
}

TEST_F(PixelOpsTest, MedianArgumentsOutOfRangeGiveTwenty) {
    // With an image loaded, both medians still answer a bad argument with BX_ERR_NO_IMAGE, where
    // the other operations give BX_ERR_ARGUMENT. The threshold ends at 1000 for BX_Median but at
    // 100 for BX_Median2.
    Put(Row(8, {1, 2, 3}));
    for (auto [size, thr] : {std::pair{2, 0}, {31, 0}, {3, -1}, {3, 1001}})
        EXPECT_EQ(BX_Median(size, thr), BX_ERR_NO_IMAGE) << size << "," << thr;
    for (auto [r, thr] : {std::pair{0, 50}, {31, 0}, {1, -1}, {1, 101}})
        EXPECT_EQ(BX_Median2(r, thr), BX_ERR_NO_IMAGE) << r << "," << thr;
    EXPECT_EQ(Current().samples, (Samples{1, 2, 3}));
}

// Median of every window of the original image, replaced where it differs
// from the sample by more than the limit of thresholdPercent.
Samples ReferenceMedian2(const Image& in, int32_t r, int32_t thresholdPercent) {
    const double m = in.bits == 8 ? 255 : in.bits == 12 ? 4095 : 65535;
    // At 50 percent and 8 bits this is 0.5^1.9 * 255 + 0.5 = 68.8, so 68. A threshold of 0 gives
    // limit 0 and replaces every sample that differs; 100 gives m and replaces none, the reverse
    // of ReferenceMedian.
    const int64_t limit = static_cast<int64_t>(std::trunc(std::pow(thresholdPercent * 0.01, 1.9) * m + 0.5));
    Samples s = in.samples;
    std::vector<uint16_t> win;
    for (int32_t y = r; y < in.height - r; ++y)
        for (int32_t x = r; x < in.width - r; ++x) {
            win.clear();
            for (int32_t j = y - r; j <= y + r; ++j)
                for (int32_t i = x - r; i <= x + r; ++i) win.push_back(in.samples[static_cast<size_t>(j * in.width + i)]);
            // The window always holds an odd number of samples, so this is the true middle: index
            // 4 of 9. nth_element puts the right value there without sorting the rest.
            const auto mid = win.begin() + static_cast<std::ptrdiff_t>((win.size() - 1) / 2);
            std::nth_element(win.begin(), mid, win.end());
            const int64_t v = in.samples[static_cast<size_t>(y * in.width + x)];
            // Windows read from in and results go to s, so no replacement reaches another window
            // and the scan order does not matter.
            if (std::abs(v - *mid) > limit) s[static_cast<size_t>(y * in.width + x)] = *mid;
        }
    return s;
}

// Test images: uniform noise over the whole range, a gradient with a little
// noise (neighbouring medians close together), and a few levels only.
enum class Content { Noise, Gradient, FewLevels };

Image Make(Content c, int32_t w, int32_t h, int32_t bits, uint32_t seed) {
    if (c == Content::Noise) return Random(w, h, bits, seed);
    std::mt19937 rng(seed);
    const int32_t m = bits == 8 ? 255 : bits == 12 ? 4095 : 65535;
    Image img{w, h, bits, {}};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int32_t v;
            if (c == Content::Gradient) {
                // The largest x + 2 * y is w + 2 * h - 3, so the base stays below m.
                const int32_t base = static_cast<int32_t>(int64_t{m} * (x + 2 * y) / (w + 2 * h));
                // The cast comes before the subtraction, since rng() is unsigned and a result
                // below 0 would wrap. The noise runs from -8 to 8 and can leave the range near the
                // dark corner, hence the clamp below.
                v = base + static_cast<int32_t>(rng() % 17) - 8;
            } else {
                // The levels are 0, m / 2 and 2 * (m / 2); as m is odd, the top one is m - 1, for
                // example 254 at 8 bits.
                v = static_cast<int32_t>(rng() % 3) * (m / 2);
            }
            img.samples.push_back(static_cast<uint16_t>(std::clamp(v, 0, m)));
        }
    return img;
}

// Shapes for a window side: narrower than the window, lower than it, one
// row, just the window, odd sizes a little larger, and rows of one vector
// of 16 or 32 windows and of some vectors and a part.
std::vector<std::pair<int32_t, int32_t>> Shapes(int32_t side) {
    // The fixed widths suit side 3, where a row of 18 holds 18 - 3 + 1 = 16 windows and a row of
    // 34 holds 32. For a large side such as 61 they become further shapes narrower than the
    // window, which must come back unchanged.
    return {{side - 1, side + 3}, {side + 3, side - 1}, {side + 5, 1}, {side, side}, {side + 6, side + 4}, {2 * side + 7, side + 9},
            {18, side + 1}, {34, side}, {side + 40, side + 2}};
}

// One median case: depth, radius or size, shape, content, threshold, and
// the test image for it.
struct MedianCase {
    int32_t bits, window, width, height;
    Content content;
    int32_t threshold;
    Image In() const {
        // The seed leaves out content and threshold, so every threshold of a combination runs on
        // the same image. 8 bits, window 3 and 9 x 7 give 8000 + 30 + 16 = 8046. The image is
        // built on each call, which keeps the long case list small.
        return Make(content, width, height, bits, static_cast<uint32_t>(bits * 1000 + window * 10 + width + height));
    }
};

// Every combination, with the shapes taken for the window side of each.
std::vector<MedianCase> MedianCases(std::initializer_list<int32_t> windows, int32_t (*side)(int32_t),
                                    std::initializer_list<int32_t> thresholds) {
    std::vector<MedianCase> cases;
    for (int32_t bits : {8, 12, 16})
        for (int32_t win : windows)
            for (auto [w, h] : Shapes(side(win)))
                for (Content c : {Content::Noise, Content::Gradient, Content::FewLevels})
                    for (int32_t thr : thresholds) cases.push_back({bits, win, w, h, c, thr});
    return cases;
}

std::ostream& operator<<(std::ostream& os, const MedianCase& c) {
    return os << c.bits << " bits, window " << c.window << ", " << c.width << " x " << c.height << ", content "
              << static_cast<int>(c.content) << ", threshold " << c.threshold;
}

// Runs the filter on each case's image and compares with the reference.
void ExpectReferenceResults(const std::vector<MedianCase>& cases, int32_t (*filter)(int32_t, int32_t),
                            Samples (*reference)(const Image&, int32_t, int32_t)) {
    for (const MedianCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c);
        // The filter overwrites the current image, so the reference needs this separate copy of
        // the input.
        const Image in = c.In();
        Put(in);
        ASSERT_EQ(filter(c.window, c.threshold), BX_OK);
        ASSERT_EQ(Current().samples, reference(in, c.window, c.threshold));
    }
}

TEST_F(PixelOpsTest, Median2MatchesTheReference) {
    // The window here is a radius, so the side is 2 * r + 1, up to 61. Three depths, five radii,
    // nine shapes, three contents and four thresholds make 1620 cases.
    ExpectReferenceResults(MedianCases({1, 2, 3, 7, 30}, [](int32_t r) { return 2 * r + 1; }, {0, 1, 50, 100}),
                           BX_Median2, ReferenceMedian2);
}

TEST_F(PixelOpsTest, Median2OnWideImagesWithManyLevels) {
    // Enough distinct 16-bit levels that the columns are taken in several
    // stripes.
    for (int32_t r : {3, 7}) {
        SCOPED_TRACE(r);
        const Image in = Random(700, 40, 16, static_cast<uint32_t>(r));
        Put(in);
        // Threshold 0 turns each inner sample into its median, so a wrong median cannot hide
        // behind the limit.
        ASSERT_EQ(BX_Median2(r, 0), BX_OK);
        EXPECT_EQ(Current().samples, ReferenceMedian2(in, r, 0));
    }
}

TEST_F(PixelOpsTest, MedianInPlaceMatchesTheReference) {
    std::vector<MedianCase> cases = MedianCases({3, 4, 5, 6, 30}, [](int32_t size) { return size; }, {0, 1, 50, 100, 1000});
    // The reference is quadratic per window: the widest window on the smaller shapes.
    std::erase_if(cases, [](const MedianCase& c) {
        // At size 30 one window takes 451 scans of 900 values. Shapes wider than 40 are dropped,
        // and noise and few-level images keep only the thresholds 0 and 1000, the two ends of the
        // range.
        return c.window == 30 && (c.width > 40 || (c.content != Content::Gradient && c.threshold % 1000 != 0));
    });
    ExpectReferenceResults(cases, BX_Median, ReferenceMedian);
}

TEST_F(PixelOpsTest, MedianInPlaceFeedsReplacementsToLaterWindows) {
    // Vertical stripes of two levels: every replaced sample changes the
    // windows after it, so a median of the untouched image gives another
    // result.
    for (int32_t size : {3, 4, 5, 6, 9}) {
        SCOPED_TRACE(size);
        Image in{24, 18, 12, {}};
        // x / 2 makes the stripes two samples wide and y shifts them from row to row. The
        // background 100 + x + y rises steadily, so neighbouring windows have different medians.
        for (int32_t y = 0; y < in.height; ++y)
            for (int32_t x = 0; x < in.width; ++x)
                in.samples.push_back(static_cast<uint16_t>(((x / 2 + y) % 3 == 0) ? 4000 : 100 + x + y));
        Put(in);
        // Threshold 1000 gives limit 0, so every inner sample that differs from its median is
        // replaced.
        ASSERT_EQ(BX_Median(size, 1000), BX_OK);
        const Samples got = Current().samples;
        EXPECT_EQ(got, ReferenceMedian(in, size, 1000));
        // The same windows taken from the untouched image.
        Samples untouched = in.samples;
        const int32_t a = size / 2, b = size - a - 1;
        for (int32_t y = a; y < in.height - b; ++y)
            for (int32_t x = a; x < in.width - b; ++x) {
                std::vector<uint16_t> win;
                for (int32_t j = y - a; j <= y + b; ++j)
                    for (int32_t i = x - a; i <= x + b; ++i) win.push_back(in.samples[static_cast<size_t>(j * in.width + i)]);
                std::sort(win.begin(), win.end());
                // The same rank as in ReferenceMedian, counted from the small end: index 4 of 9
                // and index 7 of 16. With another rank the comparison below would differ for the
                // wrong reason.
                untouched[static_cast<size_t>(y * in.width + x)] = win[win.size() - 1 - win.size() / 2];
            }
        EXPECT_NE(got, untouched) << "the image does not exercise replacements feeding later windows";
    }
}

TEST_F(PixelOpsTest, MedianInPlaceOnSparseNoise) {
    // Mostly flat with scattered outliers: the row-at-once path with
    // recomputation next to replaced samples.
    for (int32_t size : {3, 5}) {
        Image in = Random(64, 40, 16, 7, 1000, 1010);
        std::mt19937 rng(3);
        for (int k = 0; k < 200; ++k) in.samples[rng() % in.samples.size()] = static_cast<uint16_t>(rng());
        Put(in);
        // 990 gives a limit of 10 * 65535 / 1000 = 655. The base noise spans only 10 levels and
        // stays, while outliers further than that from their median are replaced.
        ASSERT_EQ(BX_Median(size, 990), BX_OK);
        EXPECT_EQ(Current().samples, ReferenceMedian(in, size, 990)) << size;
    }
}

TEST_F(PixelOpsTest, Median2Threshold) {
    // The two raised samples stand six columns apart, so no 3 x 3 window holds both and each is
    // compared with a median of 100.
    Image flat{11, 5, 8, Samples(55, 100)};
    flat.samples[2 * 11 + 2] = 168;  // 68 above: not more than the limit of 50%
    flat.samples[2 * 11 + 8] = 169;  // 69 above: replaced
    Put(flat);
    ASSERT_EQ(BX_Median2(1, 50), BX_OK);
    Samples expected = flat.samples;
    expected[2 * 11 + 8] = 100;
    EXPECT_EQ(Current().samples, expected);

    Image spot{5, 5, 16, Samples(25, 500)};
    spot.samples[12] = 60000;
    Put(spot);
    // At 100 the limit is 65535, so even a difference of 59500 stays. The same image then goes
    // through threshold 0, which removes the spot.
    ASSERT_EQ(BX_Median2(1, 100), BX_OK);
    EXPECT_EQ(Current().samples[12], 60000);
    ASSERT_EQ(BX_Median2(1, 0), BX_OK);
    EXPECT_EQ(Current().samples[12], 500);
}

// Unsharp mask written from its rules with plain arithmetic.
Samples ReferenceUnsharp(const Image& in, int32_t amount, int32_t r, int32_t threshold) {
    const int64_t m = in.bits == 8 ? 255 : in.bits == 12 ? 4095 : 65535;
    const int64_t limit = int64_t{threshold} * m / 1000;
    const int32_t w = in.width, h = in.height, d = 2 * r + 1;
    // The blur starts as a copy of the image. Samples closer than r to an edge are skipped by the
    // pass in that direction and keep their earlier value.
    std::vector<int64_t> b(in.samples.begin(), in.samples.end());
    auto at = [&](int32_t x, int32_t y) -> int64_t& { return b[static_cast<size_t>(y * w + x)]; };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = r; x < w - r; ++x) {
            int64_t s = 0;
            // The horizontal pass sums the untouched input, so its results do not feed each other.
            for (int32_t k = -r; k <= r; ++k) s += in.samples[static_cast<size_t>(y * w + x + k)];
            at(x, y) = s / d;
        }
    for (int32_t x = 0; x < w; ++x)
        for (int32_t y = r; y < h - r; ++y) {
            int64_t s = 0;
            // The vertical pass reads b while writing it: the r rows above already hold their
            // final blur, the rows below only the horizontal one. Reading from a separate copy
            // would give other values.
            for (int32_t k = -r; k <= r; ++k) s += at(x, y + k);
            at(x, y) = s / d;
        }
    Samples out = in.samples;
    for (size_t i = 0; i < out.size(); ++i) {
        const int64_t v = out[i], diff = v - b[i];
        // The difference must exceed the limit, not just reach it. An amount of 100 adds the
        // difference once, and 50 adds half: 90 + 80 * 50 / 100 = 130. The product needs 64 bits
        // for amounts up to INT32_MAX.
        if (diff > limit || diff < -limit) out[i] = static_cast<uint16_t>(std::clamp<int64_t>(v + diff * amount / 100, 0, m));
    }
    return out;
}

TEST_F(PixelOpsTest, UnsharpMaskWorkedValues) {
    // A single bright sample: its blur is 90 / 3 / 3 = 10.
    Image spot{3, 3, 8, Samples(9, 0)};
    spot.samples[4] = 90;
    Put(spot);
    ASSERT_EQ(BX_UnsharpMask(100, 1, 0), BX_OK);
    // The centre becomes 90 + (90 - 10) = 170. The other samples are 0 and lie on the border, so
    // their blur equals them and they stay.
    EXPECT_EQ(Current().samples, (Samples{0, 0, 0, 0, 170, 0, 0, 0, 0}));
    Put(spot);
    ASSERT_EQ(BX_UnsharpMask(50, 1, 0), BX_OK);
    EXPECT_EQ(Current().samples[4], 130);

    // One column: the vertical pass reads the rows above after their own
    // blur: 20, then (20 + 30 + 30) / 3 = 26, then (26 + 30 + 0) / 3 = 18.
    Put(Image{1, 5, 8, {0, 30, 30, 30, 0}});
    ASSERT_EQ(BX_UnsharpMask(100, 1, 0), BX_OK);
    // Each sample moves by its distance from the blur: 30 + 10 = 40, 30 + 4 = 34, 30 + 12 = 42.
    // The horizontal pass does nothing in an image one sample wide.
    EXPECT_EQ(Current().samples, (Samples{0, 40, 34, 42, 0}));

    // A threshold at full scale lets nothing through, however large.
    Put(spot);
    ASSERT_EQ(BX_UnsharpMask(100, 1, 1000), BX_OK);
    EXPECT_EQ(Current().samples, spot.samples);
    ASSERT_EQ(BX_UnsharpMask(100, 1, INT32_MAX), BX_OK);
    EXPECT_EQ(Current().samples, spot.samples);

    for (auto [amount, radius, thr] : {std::tuple{-1, 1, 0}, {100, 0, 0}, {100, 31, 0}, {100, 1, -1}})
        EXPECT_EQ(BX_UnsharpMask(amount, radius, thr), BX_ERR_ARGUMENT);
}

TEST_F(PixelOpsTest, UnsharpMaskMatchesTheReference) {
    for (int32_t bits : {8, 12, 16})
        for (int32_t r : {1, 2, 5})
            for (auto [amount, thr] : {std::pair{0, 0}, {150, 0}, {60, 20}, {100000, 5}, {INT32_MAX, 0}})
            for (auto [w, h] : {std::pair{31, 23}, {45, 1}}) {
                SCOPED_TRACE(testing::Message() << bits << " bits, radius " << r << ", amount " << amount
                                                << ", threshold " << thr << ", " << w << " x " << h);
                const Image in = Random(w, h, bits, static_cast<uint32_t>(bits * 7 + r));
                Put(in);
                ASSERT_EQ(BX_UnsharpMask(amount, r, thr), BX_OK);
                EXPECT_EQ(Current().samples, ReferenceUnsharp(in, amount, r, thr));
            }
    // Full-scale sums at the widest window stay exact.
    const Image white{70, 70, 16, Samples(4900, 65535)};
    Put(white);
    ASSERT_EQ(BX_UnsharpMask(100, 30, 0), BX_OK);
    EXPECT_EQ(Current().samples, white.samples);
}

}  // namespace
