// The imaging control's picture: what a screen shows of its bitmap at its
// zoom and painting rectangle.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/lead/lead.h"
#include "platform/lead/picture.h"

using namespace bx::lead;

namespace {

constexpr uint32_t kBack = 0x123456;

uint32_t Gray(uint32_t g) { return g << 16 | g << 8 | g; }

// A 4 x 2 gray bitmap: left half dark, right half bright, at `bits`.
Bitmap Halves(int32_t bits) {
    Bitmap b;
    b.width = 4;
    b.height = 2;
    b.bits = bits;
    const uint16_t hi = static_cast<uint16_t>((1u << bits) - 1u);
    b.samples = {0, 0, hi, hi, 0, 0, hi, hi};
    return b;
}

TEST(Picture, EmptyControlShowsOnlyTheBackground) {
    LeadControl c;
    Picture p = PaintPicture(c, 5, 3, kBack);
    ASSERT_EQ(p.pixels.size(), 15u);
    for (uint32_t px : p.pixels) EXPECT_EQ(px, kBack);
}

TEST(Picture, GrayDepthsScaleToFullBrightness) {
    for (int32_t bits : {8, 12, 16}) {
        SCOPED_TRACE(bits);
        LeadControl c;
        c.SetImage(Halves(bits));
        Picture p = PaintPicture(c, 6, 3, kBack);
        EXPECT_EQ(p.At(0, 0), Gray(0));
        EXPECT_EQ(p.At(3, 1), Gray(255));
        EXPECT_EQ(p.At(4, 0), kBack);  // right of the image
        EXPECT_EQ(p.At(0, 2), kBack);  // below it
    }
}

TEST(Picture, ZoomWithoutRectangleScalesFromTheTopLeft) {
    LeadControl c;
    c.SetImage(Halves(8));
    c.SetProperty(dispid::PaintZoomFactor, 200.0);
    Picture p = PaintPicture(c, 10, 5, kBack);
    EXPECT_EQ(p.At(3, 3), Gray(0));
    EXPECT_EQ(p.At(4, 0), Gray(255));
    EXPECT_EQ(p.At(7, 3), Gray(255));
    EXPECT_EQ(p.At(8, 0), kBack);
    EXPECT_EQ(p.At(0, 4), kBack);
}

TEST(Picture, RectangleIsFilledWherePlacedAndClipped) {
    struct Case {
        double l, t, w, h;
        int x, y;
        uint32_t want;
    };
    const std::vector<Case> cases = {
        {2, 1, 8, 4, 2, 1, Gray(0)},       // top left corner of the image
        {2, 1, 8, 4, 9, 4, Gray(255)},     // bottom right corner
        {2, 1, 8, 4, 1, 1, kBack},         // just left of it
        {2, 1, 8, 4, 5, 0, kBack},         // just above it
        {-4, 0, 8, 2, 0, 0, Gray(255)},    // half of it left of the area
        {6, 3, 100, 100, 9, 4, Gray(0)},   // running past the area's edges
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.l << "," << k.t << " " << k.x << "," << k.y);
        LeadControl c;
        c.SetImage(Halves(8));
        c.SetDstRect(k.l, k.t, k.w, k.h);
        Picture p = PaintPicture(c, 10, 5, kBack);
        EXPECT_EQ(p.At(k.x, k.y), k.want);
    }
}

TEST(Picture, ColourKeepsItsChannels) {
    Bitmap b;
    b.width = 1;
    b.height = 1;
    b.bits = 24;
    b.samples = {0x10, 0x80, 0xF0};
    LeadControl c;
    c.SetImage(b);
    EXPECT_EQ(PaintPicture(c, 1, 1, kBack).At(0, 0), 0x1080F0u);
}

TEST(Picture, AreaSizeIsBounded) {
    LeadControl c;
    c.SetImage(Halves(8));
    EXPECT_TRUE(PaintPicture(c, -5, 10, kBack).pixels.empty());
    Picture big = PaintPicture(c, 100000, 1, kBack);
    EXPECT_EQ(big.width, 8192);
    EXPECT_EQ(big.pixels.size(), 8192u);
}

}  // namespace
