// The imaging control by dispatch identifier: raw and BMP files, bitmap
// handles, polygon regions and fills, orientation, argument checking.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/error.h"
#include "platform/lead/lead.h"
#include "platform/lead/tests/support/lead_helpers.h"
#include "platform/win32/environment.h"
#include "platform/win32/globalmem.h"

using namespace bx::lead;
using leadtest::Picture;

namespace {

// A raw capture file on drive C:, as the capture application leaves it.
std::string RawOnDriveC(const std::string& name, const std::vector<uint16_t>& samples, size_t dropBytes = 0) {
    std::filesystem::create_directories(bx::DriveCFolder() + "/Data");
    std::vector<uint8_t> bytes;
    for (uint16_t s : samples) {
        // The low byte goes first, so 2738 (0x0AB2) is written as B2 0A.
        bytes.push_back(uint8_t(s & 0xFF));
        bytes.push_back(uint8_t(s >> 8));
    }
    // Cuts the tail to make a truncated file. dropBytes must not exceed two bytes per sample, or
    // the new size would wrap around.
    bytes.resize(bytes.size() - dropBytes);
    leadtest::WriteFile(bx::DriveCFolder() + "/Data/" + name, bytes);
    // The file is written through the host folder that stands for drive C:, while the control is
    // given the Windows path.
    return "C:\\Data\\" + name;
}

// Sets the raw-file parameters that a later Load uses. The sizes are doubles so that a test can
// also pass a fractional width.
void SetRawParameters(LeadControl& ctl, double w, double h) {
    ctl.SetProperty(126, int16_t(16));
    ctl.SetProperty(130, int32_t(16385));
    ctl.SetProperty(124, w);
    ctl.SetProperty(125, h);
    ctl.SetProperty(123, int32_t(153));
}

// Makes a single-colour image with one sample per pixel. For a 24-bit image the caller must supply
// three samples per pixel itself.
Bitmap Flat(int32_t w, int32_t h, int32_t bits, uint16_t v) {
    Bitmap b;
    b.width = w;
    b.height = h;
    b.bits = bits;
    b.samples.assign(size_t(w) * size_t(h), v);
    return b;
}

// Sets the control's polygon points. The count has to come first, because a point index outside it
// raises error 9. The region does not change until method 403 is called with these points.
void Polygon(LeadControl& ctl, std::vector<std::pair<double, double>> pts) {
    ctl.SetProperty(118, int32_t(pts.size()));
    for (size_t i = 0; i < pts.size(); ++i) {
        ctl.SetProperty(517, int32_t(i), pts[i].first);
        ctl.SetProperty(518, int32_t(i), pts[i].second);
    }
}

constexpr uint32_t kGray127 = 0x007F7F7F;

}  // namespace

TEST(RawFile, LoadsWithTheRawParameters) {
    std::vector<uint16_t> samples;
    // The largest value is 23 * 2731 + 7 = 62820, so nothing wraps in 16 bits. Distinct values
    // with two different bytes expose swapped bytes as well as misplaced rows or columns.
    for (int i = 0; i < 6 * 4; ++i) samples.push_back(uint16_t(i * 2731 + 7));  // both bytes vary
    const std::string path = RawOnDriveC("$CAP6x4.RAW", samples);

    LeadControl ctl;
    SetRawParameters(ctl, 6, 4);
    ASSERT_EQ(ctl.Call(338, path, 0, 0, 1).ToLong(), 0);
    EXPECT_EQ(ctl.GetProperty(10).ToDouble(), 6);
    EXPECT_EQ(ctl.GetProperty(11).ToDouble(), 4);
    EXPECT_EQ(ctl.GetProperty(12).ToLong(), 16);
    EXPECT_NE(ctl.GetProperty(1).ToLong(), 0);
    // The samples must come back unscaled and in file order, first row on top.
    EXPECT_EQ(ctl.Image()->samples, samples);
}

TEST(RawFile, TruncatedOrUnreadableRefusedCleanly) {
    std::vector<uint16_t> samples(6 * 4, 500);
    // The 24 samples take 48 bytes; dropping one leaves 47, so only the last sample is incomplete.
    const std::string shortPath = RawOnDriveC("$CAPshort.RAW", samples, 1);

    LeadControl ctl;
    SetRawParameters(ctl, 6, 4);
    EXPECT_NE(ctl.Call(338, shortPath, 0, 0, 1).ToLong(), 0);
    EXPECT_EQ(ctl.GetProperty(1).ToLong(), 0) << "nothing loaded";

    // Dimensions the file cannot hold, a missing file, no raw parameters.
    const std::string okPath = RawOnDriveC("$CAPok.RAW", samples);
    SetRawParameters(ctl, 6.5, 4);
    EXPECT_NE(ctl.Call(338, okPath, 0, 0, 1).ToLong(), 0);
    SetRawParameters(ctl, 0, 4);
    EXPECT_NE(ctl.Call(338, okPath, 0, 0, 1).ToLong(), 0);
    // Valid dimensions are put back so that the missing file is the only reason left for the next
    // failure.
    SetRawParameters(ctl, 6, 4);
    EXPECT_NE(ctl.Call(338, std::string("C:\\Data\\missing.raw"), 0, 0, 1).ToLong(), 0);
    // A fresh control has no raw parameters, so the same bytes that would load with them must be
    // refused.
    LeadControl plain;
    EXPECT_NE(plain.Call(338, okPath, 0, 0, 1).ToLong(), 0) << "headerless data is no image by itself";
    EXPECT_EQ(plain.Bitmap(), 0u);
}

// BMP files: a gray palette gives an 8-bit image, true colour a 24-bit one;
// rows are stored bottom-up.
TEST(BmpFile, GrayAndColour) {
    // Builds a whole BMP file in memory: a 14-byte file header, a 40-byte info header, the palette
    // if there is one, then the pixel rows. `pixels` is given top to bottom without padding,
    // colour pixels as blue, green, red.
    auto bmp = [](int bpp, int w, int h, const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& palette) {
        // Rows are padded to a multiple of 4 bytes: 3 pixels at 8 bits take 4 bytes, and 2 pixels
        // at 24 bits take 8 rather than 6.
        const uint32_t stride = ((uint32_t(w) * bpp + 31) / 32) * 4;
        const uint32_t offset = 14 + 40 + uint32_t(palette.size());
        std::vector<uint8_t> f(offset + stride * uint32_t(h), 0);
        // Writes the low n bytes of v at the given offset, lowest byte first, as BMP header fields
        // are stored.
        auto put = [&](size_t at, uint32_t v, int n) {
            for (int i = 0; i < n; ++i) f[at + i] = uint8_t(v >> (8 * i));
        };
        f[0] = 'B';
        f[1] = 'M';
        put(2, uint32_t(f.size()), 4);
        put(10, offset, 4);
        put(14, 40, 4);
        put(18, uint32_t(w), 4);
        put(22, uint32_t(h), 4);
        put(26, 1, 2);
        put(28, uint32_t(bpp), 2);
        std::copy(palette.begin(), palette.end(), f.begin() + 54);
        const int pb = bpp / 8;
        // Image row y goes to stored row h - 1 - y. The padding bytes keep the zeros the buffer
        // was created with.
        for (int y = 0; y < h; ++y)  // bottom-up
            std::copy(pixels.begin() + y * w * pb, pixels.begin() + (y + 1) * w * pb,
                      f.begin() + offset + stride * uint32_t(h - 1 - y));
        return f;
    };
    // Each entry is blue, green, red and a reserved byte. Entry i is gray level i, so palette
    // indexes and gray levels agree and the samples can be compared directly.
    std::vector<uint8_t> grayPal;
    for (int i = 0; i < 256; ++i) grayPal.insert(grayPal.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
    const std::string dir = bx::DriveCFolder();
    leadtest::WriteFile(dir + "/gray.bmp", bmp(8, 3, 2, {1, 2, 3, 200, 201, 202}, grayPal));
    // BGR triples: row 0 red then gray, row 1 blue then white.
    leadtest::WriteFile(dir + "/colour.bmp", bmp(24, 2, 2, {0, 0, 255, 9, 9, 9, 255, 0, 0, 255, 255, 255}, {}));

    LeadControl ctl;
    ASSERT_EQ(ctl.Call(338, std::string("C:\\gray.bmp"), 0, 0, 1).ToLong(), 0);
    EXPECT_EQ(ctl.BitsPerPixel(), 8);
    EXPECT_EQ(ctl.Image()->samples, (std::vector<uint16_t>{1, 2, 3, 200, 201, 202}));
    ASSERT_EQ(ctl.Call(338, std::string("C:\\COLOUR.BMP"), 0, 0, 1).ToLong(), 0) << "names are case-insensitive";
    EXPECT_EQ(ctl.BitsPerPixel(), 24);
    // The file's blue, green, red triples come back as red, green, blue: 0, 0, 255 becomes 255, 0,
    // 0.
    EXPECT_EQ(ctl.Image()->samples, (std::vector<uint16_t>{255, 0, 0, 9, 9, 9, 0, 0, 255, 255, 255, 255}));

    // A BMP whose pixel rows run past the end of the file is refused.
    auto cut = bmp(8, 3, 2, {1, 2, 3, 4, 5, 6}, grayPal);
    // The last stored row is the image's top row, 1 2 3 and one padding byte. Losing two bytes
    // takes the padding and pixel 3, while the headers still promise the full size.
    cut.resize(cut.size() - 2);
    leadtest::WriteFile(dir + "/cut.bmp", cut);
    EXPECT_NE(ctl.Call(338, std::string("C:\\cut.bmp"), 0, 0, 1).ToLong(), 0);
    EXPECT_EQ(ctl.BitsPerPixel(), 24) << "the previous image stays";
}

TEST(BitmapHandle, CopiesBetweenControlsAndEmptiesWithZero) {
    LeadControl a, b;
    EXPECT_EQ(a.GetProperty(1).ToLong(), 0);
    a.SetImage(leadtest::Pattern(8, 5, 16));
    // The property returns a signed Long; the cast restores the unsigned handle that
    // BitmapFromHandle expects.
    const auto ha = uint32_t(a.GetProperty(1).ToLong());
    ASSERT_NE(ha, 0u);
    EXPECT_EQ(uint32_t(a.GetProperty(1).ToLong()), ha) << "stable while the image is unchanged";

    b.SetProperty(1, int32_t(ha));
    const auto hb = uint32_t(b.GetProperty(1).ToLong());
    EXPECT_NE(hb, ha);
    EXPECT_EQ(b.Image()->samples, a.Image()->samples);
    EXPECT_EQ(b.GetProperty(10).ToDouble(), 8);

    // The copy is independent: painting one leaves the other.
    const auto before = a.Image()->samples;
    // The rectangle covers all 8 x 5 pixels, so the fill below must turn all 40 samples to 0.
    Polygon(b, {{0, 0}, {8, 0}, {8, 5}, {0, 5}});
    ASSERT_EQ(b.Call(403, 0, 1).ToLong(), 0);
    com::Variant colour = int32_t(0);
    // Invoke writes by-reference arguments back into the caller's array, so the colour is passed
    // in a vector that outlives the call.
    std::vector<com::Variant> fill{colour};
    ASSERT_EQ(b.Invoke(325, fill).ToLong(), 0);
    EXPECT_EQ(a.Image()->samples, before);
    EXPECT_EQ(b.Image()->samples, std::vector<uint16_t>(40, 0));
    // The handle sees its control's current image.
    ASSERT_TRUE(BitmapFromHandle(hb));
    // Handle hb stays valid across the fill, but each lookup returns a snapshot, so the bitmap is
    // fetched anew to see the painted pixels.
    EXPECT_EQ(BitmapFromHandle(hb)->samples, std::vector<uint16_t>(40, 0));
    EXPECT_EQ(BitmapFromHandle(ha)->samples, before);
    EXPECT_EQ(BitmapFromHandle(ha)->bits, 16);

    // Setting 0 empties the control and its handle dies.
    a.SetProperty(1, int32_t(0));
    EXPECT_EQ(a.GetProperty(1).ToLong(), 0);
    EXPECT_EQ(a.GetProperty(10).ToDouble(), 0);
    EXPECT_EQ(BitmapFromHandle(ha), nullptr);
    try {
        b.SetProperty(1, int32_t(ha));
        FAIL() << "a dead handle must be refused";
    } catch (const com::Error& e) {
        EXPECT_EQ(e.Number, 380);
    }
    EXPECT_EQ(b.Image()->samples, std::vector<uint16_t>(40, 0)) << "refused handle changes nothing";

    // A control that goes takes its handle with it.
    uint32_t hc;
    {
        // The inner scope destroys c before the last check. Its handle dies with it, although the
        // image was copied from b, which still lives.
        LeadControl c;
        c.SetProperty(1, int32_t(hb));
        hc = c.Bitmap();
        EXPECT_TRUE(BitmapFromHandle(hc));
    }
    EXPECT_EQ(BitmapFromHandle(hc), nullptr);
}

// Pixels whose centres lie inside a polygon or on its edge are filled, no others.
TEST(Region, FillTouchesExactlyThePolygon) {
    // `expected` draws the 8 x 6 image row by row, with # for a painted pixel.
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> pts;
        std::vector<std::string> expected;
    };
    // In the fractional rectangle, centre 1.5 lies on the left edge and counts, while 4.5 is past
    // 4.4, which leaves columns 1 to 3. In row 3 of the notch the centre height is 3.5, where the
    // gap runs from 1.875 to 4.125, so columns 2 and 3 stay clear. Repeating the first point as
    // the last adds an edge without length and changes nothing.
    const std::vector<Case> cases = {
        {"triangle legs 4", {{0, 0}, {4, 0}, {0, 4}, {0, 0}},
         {"####....", "###.....", "##......", "#.......", "........", "........"}},
        {"top-right triangle", {{8, 0}, {4, 0}, {8, 4}, {8, 0}},
         {"....####", ".....###", "......##", ".......#", "........", "........"}},
        {"fractional rectangle", {{1.5, 0.5}, {4.4, 0.5}, {4.4, 2.6}, {1.5, 2.6}},
         {".###....", ".###....", ".###....", "........", "........", "........"}},
        {"concave notch", {{0, 0}, {6, 0}, {6, 6}, {3, 2}, {0, 6}},
         {"######..", "######..", "######..", "##..##..", "#....#..", "........"}},
        {"degenerate corner", {{0, 6}, {0, 6}, {0, 6}, {0, 6}},
         {"........", "........", "........", "........", "........", "........"}},
        {"outside the image", {{-2, -2}, {-8, -2}, {-2, -8}, {-2, -2}},
         {"........", "........", "........", "........", "........", "........"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LeadControl ctl;
        ctl.SetImage(Flat(8, 6, 16, 1000));
        Polygon(ctl, c.pts);
        ASSERT_EQ(ctl.Call(403, 0, 1).ToLong(), 0);
        ASSERT_EQ(ctl.Call(325, int32_t(kGray127)).ToLong(), 0);
        // At 16 bits, gray 127 becomes 127 * 65535 / 255 = 127 * 257 = 32639, which differs from
        // the starting value 1000.
        EXPECT_EQ(Picture(*ctl.Image(), 127 * 257), c.expected);
    }
}

TEST(Region, UnionAndReplace) {
    LeadControl ctl;
    ctl.SetImage(Flat(8, 6, 8, 50));
    ctl.Call(326);
    Polygon(ctl, {{0, 0}, {3, 0}, {0, 3}, {0, 0}});
    ASSERT_EQ(ctl.Call(403, 0, 1).ToLong(), 0);
    Polygon(ctl, {{8, 6}, {5, 6}, {8, 3}, {8, 6}});
    // Mode 4 adds the bottom-right triangle and keeps the top-left one, so a single fill paints
    // both.
    ASSERT_EQ(ctl.Call(403, 0, 4).ToLong(), 0);
    ASSERT_EQ(ctl.Call(325, int32_t(0x00FFFFFF)).ToLong(), 0);
    EXPECT_EQ(Picture(*ctl.Image(), 255),
              (std::vector<std::string>{"###.....", "##......", "#.......", ".......#", "......##", ".....###"}));

    // Mode 1 drops what the region held.
    ctl.SetImage(Flat(8, 6, 8, 50));
    // The polygon is one pixel high: centres at 0.5 are inside and those at 1.5 are not, so only
    // the top row is painted.
    Polygon(ctl, {{0, 0}, {8, 0}, {8, 1}, {0, 1}});
    ASSERT_EQ(ctl.Call(403, 0, 1).ToLong(), 0);
    ASSERT_EQ(ctl.Call(325, int32_t(0)).ToLong(), 0);
    EXPECT_EQ(Picture(*ctl.Image(), 0),
              (std::vector<std::string>{"########", "........", "........", "........", "........", "........"}));

    // An emptied region paints nothing; an unknown mode is refused.
    ctl.Call(326);
    ctl.SetImage(Flat(8, 6, 8, 50));
    // With an image but no region the fill still reports success; only the unchanged samples show
    // that nothing was painted.
    EXPECT_EQ(ctl.Call(325, int32_t(0)).ToLong(), 0);
    EXPECT_EQ(ctl.Image()->samples, std::vector<uint16_t>(48, 50));
    EXPECT_NE(ctl.Call(403, 0, 7).ToLong(), 0);
}

// The fill's gray level follows the image's depth; a colour image takes the colour.
TEST(Region, FillLevelPerDepth) {
    struct Case {
        int32_t bits;
        uint32_t colour;
        std::vector<uint16_t> expected;
    };
    // At 12 bits gray 127 gives 127 * 4095 / 255 = 2039.47, stored as 2039. The colour value holds
    // red in its lowest byte, so 0x00332211 becomes the samples 0x11, 0x22, 0x33.
    const std::vector<Case> cases = {
        {8, kGray127, {127}},    {12, kGray127, {2039}},      {16, kGray127, {32639}},
        {16, 0, {0}},            {12, 0x00FFFFFF, {4095}},     {24, 0x00332211, {0x11, 0x22, 0x33}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        LeadControl ctl;
        Bitmap b = Flat(1, 1, c.bits, 7);
        // Flat supplies one sample per pixel; a 24-bit pixel needs three.
        if (c.bits == 24) b.samples.assign(3, 7);
        ctl.SetImage(b);
        Polygon(ctl, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        ctl.Call(403, 0, 1);
        com::Variant colour = int32_t(c.colour);
        std::vector<com::Variant> args{colour};
        ASSERT_EQ(ctl.Invoke(325, args).ToLong(), 0);
        EXPECT_EQ(ctl.Image()->samples, c.expected);
    }
}

// The corner mask as the capture program paints it: a scratch copy builds
// the region, the image takes it by handle and is filled.
TEST(Region, CornerMaskThroughAScratchControl) {
    LeadControl leadIMG, LEAD1;
    leadIMG.SetImage(Flat(30, 20, 16, 40000));
    // The count of live global blocks is compared at the end: passing bitmap and region handles
    // around must leave no global memory allocated.
    const size_t live = bx::GlobalLiveBlocks();

    leadIMG.SetProperty(56, int16_t(3));
    EXPECT_EQ(leadIMG.Call(389).ToLong(), 0);
    LEAD1.SetProperty(1, leadIMG.GetProperty(1));
    // Reducing the scratch control to 8 bits does not affect the region, which is kept in pixel
    // coordinates and fits the 16-bit image of the same size.
    EXPECT_EQ(LEAD1.Call(303, 8).ToLong(), 0);
    EXPECT_EQ(LEAD1.GetProperty(12).ToLong(), 8);
    EXPECT_EQ(leadIMG.GetProperty(12).ToLong(), 16) << "the scratch copy's depth is its own";

    const double r = 5, W = LEAD1.GetProperty(10).ToDouble(), H = LEAD1.GetProperty(11).ToDouble();
    LEAD1.Call(326);
    // A corner triangle with legs of 5 covers 5 + 4 + 3 + 2 + 1 = 15 pixels, because the centres
    // on its slanted edge count as inside.
    Polygon(LEAD1, {{0, 0}, {r, 0}, {0, r}, {0, 0}});
    LEAD1.Call(403, 0, 1);
    Polygon(LEAD1, {{W, 0}, {W - r, 0}, {W, r}, {W, 0}});
    LEAD1.Call(403, 0, 4);
    // All four points coincide at the bottom-left corner, as for a corner that is not cut. This
    // part joins the region but covers no pixel centre, so the bottom rows stay unpainted.
    Polygon(LEAD1, {{0, H}, {0, H}, {0, H}, {0, H}});
    LEAD1.Call(403, 0, 4);

    const int32_t rgn = LEAD1.GetProperty(391).ToLong();
    ASSERT_EQ(leadIMG.Call(395, rgn, 0, 0, 1).ToLong(), 0);
    // The image control took its own copy of the region, so the handle can be released before the
    // fill.
    ASSERT_EQ(LEAD1.Call(388, rgn).ToLong(), 0);
    // The refused call must also leave the region already taken intact: the fill below still
    // paints both triangles.
    EXPECT_NE(leadIMG.Call(395, rgn, 0, 0, 1).ToLong(), 0) << "a released handle is gone";
    com::Variant colour = int32_t(0);
    std::vector<com::Variant> fill{colour};
    ASSERT_EQ(leadIMG.Invoke(325, fill).ToLong(), 0);
    leadIMG.SetProperty(105, int16_t(2));

    auto pic = Picture(*leadIMG.Image(), 0);
    EXPECT_EQ(pic[0], "#####....................#####");
    // Row 4 is the last one the triangles reach, with one pixel at each side; row 5 has none.
    EXPECT_EQ(pic[4], "#............................#");
    EXPECT_EQ(pic[5], "..............................");
    EXPECT_EQ(pic[19], "..............................");
    size_t painted = 0;
    for (const auto& row : pic) painted += size_t(std::count(row.begin(), row.end(), '#'));
    EXPECT_EQ(painted, 30u) << "two triangles of 15 pixels";
    EXPECT_EQ(bx::GlobalLiveBlocks(), live);
}

TEST(Region, HandleTakenAtAnOffset) {
    LeadControl a, b;
    // Control a has no image: a region can be built and handed out from its polygon alone.
    Polygon(a, {{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    a.Call(403, 0, 1);
    const int32_t rgn = a.GetProperty(391).ToLong();
    b.SetImage(Flat(5, 4, 8, 9));
    // The offset moves the 2 x 2 square two pixels right and one down, so it covers columns 2 and
    // 3 of rows 1 and 2.
    ASSERT_EQ(b.Call(395, rgn, 2, 1, 1).ToLong(), 0);
    // Released before the fill, which shows that b does not depend on the handle once it has taken
    // the region.
    a.Call(388, rgn);
    b.Call(325, int32_t(0));
    EXPECT_EQ(Picture(*b.Image(), 0), (std::vector<std::string>{".....", "..##.", "..##.", "....."}));
    EXPECT_NE(a.Call(388, rgn).ToLong(), 0) << "released twice";
}

TEST(Orientation, MirrorsAndRightAngleTurns) {
    Bitmap src;
    src.width = 3;
    src.height = 2;
    src.bits = 8;
    src.samples = {1, 2, 3, 4, 5, 6};  // rows 1 2 3 / 4 5 6
    struct Case {
        const char* name;
        int32_t id;
        int32_t angle;
        int32_t w, h;
        std::vector<uint16_t> expected;
    };
    // Turning clockwise by 90 degrees makes the left column, read upwards, the first row: 4 1,
    // then 5 2, then 6 3. Turning by 270 degrees starts from the right column read downwards, 3 6.
    // Both swap width and height.
    const std::vector<Case> cases = {
        {"flip", 302, 0, 3, 2, {4, 5, 6, 1, 2, 3}},
        {"reverse", 312, 0, 3, 2, {3, 2, 1, 6, 5, 4}},
        {"clockwise 90", 321, 9000, 2, 3, {4, 1, 5, 2, 6, 3}},
        {"180", 321, 18000, 3, 2, {6, 5, 4, 3, 2, 1}},
        {"270", 321, 27000, 2, 3, {3, 6, 2, 5, 1, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LeadControl ctl;
        ctl.SetImage(src);
        // Only the turn takes arguments. Angles are in hundredths of a degree, so 9000 is 90
        // degrees, and flag 1 lets the bitmap grow to hold the turned image.
        if (c.id == 321)
            ASSERT_EQ(ctl.Call(321, c.angle, 1, 0).ToLong(), 0);
        else
            ASSERT_EQ(ctl.Call(c.id).ToLong(), 0);
        EXPECT_EQ(ctl.GetProperty(10).ToDouble(), c.w);
        EXPECT_EQ(ctl.GetProperty(11).ToDouble(), c.h);
        EXPECT_EQ(ctl.Image()->samples, c.expected);
    }
}

TEST(Dispatch, ArgumentsAndUnknownIdsRaise) {
    LeadControl ctl;
    // Runs fn and returns the number of the com::Error it raises, or 0 when it raises none, so a
    // call that wrongly succeeds shows up as a mismatch.
    auto number = [&](auto fn) {
        try {
            fn();
        } catch (const com::Error& e) {
            return e.Number;
        }
        return 0;
    };
    EXPECT_EQ(number([&] { ctl.GetProperty(9999); }), 438);
    EXPECT_EQ(number([&] { ctl.Call(9999); }), 438);
    EXPECT_EQ(number([&] { ctl.Call(403, 0); }), 450);
    EXPECT_EQ(number([&] { ctl.Call(325, std::string("red")); }), 13);
    // With four points the valid indexes are 0 to 3, so 4 tests the first one past the end and -1
    // the one before the start.
    ctl.SetProperty(118, int32_t(4));
    EXPECT_EQ(number([&] { ctl.SetProperty(517, 4, 1.0); }), 9);
    EXPECT_EQ(number([&] { ctl.GetProperty(518, -1); }), 9);
    // Operations on an empty control fail by their result, not by a crash.
    EXPECT_NE(ctl.Call(325, int32_t(0)).ToLong(), 0);
    EXPECT_NE(ctl.Call(303, 8).ToLong(), 0);
    EXPECT_NE(ctl.Call(302).ToLong(), 0);
    // An empty control reports 0 colours, not the 1 that 2 to the power 0 would give.
    EXPECT_EQ(ctl.GetProperty(419).ToLong(), 0);
}

TEST(Display, SettingsKeptAndEventsReachTheContainer) {
    LeadControl ctl;
    ctl.SetImage(Flat(16, 8, 12, 0));
    // 12 bits allow 2 to the power 12 = 4096 values.
    EXPECT_EQ(ctl.GetProperty(419).ToLong(), 4096);
    EXPECT_EQ(ctl.GetProperty(23).ToDouble(), 16) << "painted whole until told otherwise";
    // The order is left, top, width, height, so identifier 21 reads back the first value and 24
    // the last.
    ctl.Call(351, 1.0, 2.0, 3.0, 4.0);
    EXPECT_EQ(ctl.GetProperty(21).ToDouble(), 1);
    EXPECT_EQ(ctl.GetProperty(24).ToDouble(), 4);
    ctl.SetProperty(154, int16_t(4));
    ctl.SetProperty(155, 200.0);
    ctl.SetProperty(2, true);
    EXPECT_EQ(ctl.GetProperty(154).ToLong(), 4);
    EXPECT_EQ(ctl.GetProperty(155).ToDouble(), 200);
    EXPECT_EQ(ctl.Call(313).ToLong(), 0);
    EXPECT_EQ(ctl.Call(870, 0, 11).ToLong(), 0);
    EXPECT_EQ(ctl.GetProperty(12).ToLong(), 12) << "870 leaves the image as it is";

    std::vector<int32_t> seen;
    ctl.OnEvent = [&](int32_t id) { seen.push_back(id); };
    // The handler runs within RaiseEvent, so the recorded list can be checked straight after the
    // call.
    ctl.RaiseEvent(kEventSizeModeToggle);
    EXPECT_EQ(seen, std::vector<int32_t>{9});
}
