// The dialog's layout: frames, buttons and the two preview arrangements.
#include <gtest/gtest.h>

#include "enhance/EnhanceLayout.h"

using namespace BXEnhanc;

namespace {

// A helper for whole rectangles. It uses the non-fatal EXPECT form, so one run reports all four
// numbers of a misplaced control, each labelled with the name passed in `what`.
void ExpectPlace(const Place& p, double left, double top, double width, double height, const char* what) {
    EXPECT_DOUBLE_EQ(p.left, left) << what;
    EXPECT_DOUBLE_EQ(p.top, top) << what;
    EXPECT_DOUBLE_EQ(p.width, width) << what;
    EXPECT_DOUBLE_EQ(p.height, height) << what;
}

TEST(LayoutTest, DesignSizeStacked) {
    // The two zeros are the image size. With no image the last member decides the arrangement, so
    // true asks for the stacked one.
    LayoutResult r = LayoutFor({8445, 7020, 0, 0, true});
    EXPECT_TRUE(r.vertical);
    ExpectPlace(r.frame1, 3900, 90, 4485, 6405, "Frame1");
    EXPECT_DOUBLE_EQ(r.frame2.width, 3780);
    EXPECT_DOUBLE_EQ(r.frame2.height, 6405);
    ExpectPlace(r.ok, 5895, 6555, 1215, 375, "OK");
    ExpectPlace(r.cancel, 7170, 6555, 1215, 375, "Cancel");
    // Cancel ends at 7170 + 1215 = 8385, the same right edge as Frame1 (3900 + 4485).
    EXPECT_DOUBLE_EQ(r.cancel.left + r.cancel.width, 8385);
    EXPECT_DOUBLE_EQ(r.text1.width, 5715);
    ExpectPlace(r.raw, 120, 420, 3540, 2767, "raw");
    EXPECT_DOUBLE_EQ(r.lblPreview.top, 3262);
    ExpectPlace(r.preview, 120, 3502, 3540, 2767, "preview");
    EXPECT_DOUBLE_EQ(r.lblRaw.width, r.raw.width);
}

TEST(LayoutTest, DesignSizeSideBySide) {
    LayoutResult r = LayoutFor({8445, 7020, 0, 0, false});
    EXPECT_FALSE(r.vertical);
    ExpectPlace(r.raw, 120, 420, 1710, 5910, "raw");
    // The two columns share the stacked width: 120 + 1710 = 1830, a gap of 120, then 1950 + 1710 =
    // 3660, which is also 120 + 3540.
    ExpectPlace(r.preview, 1950, 420, 1710, 5910, "preview");
    EXPECT_DOUBLE_EQ(r.lblPreview.left, 1950);
    EXPECT_DOUBLE_EQ(r.lblPreview.top, 180);
}

// With an image present the result must differ from `before`, which proves that the choice is
// computed and not carried over.
TEST(LayoutTest, ArrangementFollowsTheImageAndTheSize) {
    const struct {
        double width;
        int32_t imgW, imgH;
        bool before, after;
    } cases[] = {
        {8445, 1000, 800, false, true},  // landscape: stacked
        {8445, 800, 1000, false, true},  // portrait: stacked as well
        {14000, 1000, 800, true, false}, // a wide dialog: side by side
        {14000, 800, 1000, true, false},
        {8445, 0, 0, true, true},        // no image: the last choice stays
        {8445, 0, 0, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LayoutFor({c.width, 7020, c.imgW, c.imgH, c.before}).vertical, c.after) << c.width << " " << c.imgW;
}

// Both dimensions grow by 1000. Frame1 keeps its width and moves, while Frame2 takes up the extra
// width.
TEST(LayoutTest, WideningMovesTheRightColumnAndWidensThePreviews) {
    const LayoutResult a = LayoutFor({8445, 7020, 0, 0, true});
    const LayoutResult b = LayoutFor({9445, 8020, 0, 0, true});
    EXPECT_DOUBLE_EQ(b.frame1.left - a.frame1.left, 1000);
    EXPECT_DOUBLE_EQ(b.ok.left - a.ok.left, 1000);
    EXPECT_DOUBLE_EQ(b.cancel.left - a.cancel.left, 1000);
    EXPECT_DOUBLE_EQ(b.frame2.width - a.frame2.width, 1000);
    EXPECT_DOUBLE_EQ(b.frame1.width, a.frame1.width);
    EXPECT_DOUBLE_EQ(b.frame1.height - a.frame1.height, 1000);
    EXPECT_DOUBLE_EQ(b.ok.top, b.frame1.top + b.frame1.height + 60);
}

TEST(LayoutTest, MinimumTrackSizeCoversBothColumnsAndTheButtonRow) {
    // The sums are 8520 and 7635, so the expected track size is 568 by 509. Both divide by 15
    // without a remainder, so rounding is not covered here.
    const MinTrackSize m = MinimumTrackSize(4485, 90 + 120 + 6000 + 375, 375, 120, 435);
    EXPECT_EQ(m.width, (4485 + 3735 + 180 + 120) / 15);
    EXPECT_EQ(m.height, (90 + 120 + 6000 + 375 + 375 + 240 + 435) / 15);
}

}  // namespace
