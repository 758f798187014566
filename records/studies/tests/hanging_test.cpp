// Hanging a series: the template each kind of series gets, the slot each
// image takes (by anatomy, by teeth, by capture time, on both-jaws
// templates), anatomy filled from the teeth, the stored template as the
// fallback, one image per slot, and the 16-bit limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/runtime.h"
#include "platform/testing/expect_error.h"
#include "records/images/cImages.h"
#include "records/studies/HangingProtocol.h"
#include "records/studies/cSerie.h"
#include "records/testing/host_database.h"

namespace {

using namespace BXClass;
using bx::testing::ErrorOf;

// An empty string means that the image lacks this detail. Collection copies the strings unchanged,
// so a case can leave out exactly what the protocol has to work out or do without.
struct Img {
    std::string lat, region, mod, teeth;
    int minutes = 0;  // capture time after a fixed start
};

// Images in collection order; anatomy-less images may follow.
std::shared_ptr<cImages> Collection(const std::vector<Img>& listed, int plain = 0, int plainMinutes = 1000) {
    auto images = std::make_shared<cImages>();
    const double start = vb::DateSerial(2020, 5, 4).days;
    auto add = [&](const Img& d) {
        auto image = std::make_shared<cImage>();
        image->Laterality = d.lat;
        image->AnaRegion = d.region;
        image->AnaRegionMod = d.mod;
        image->sTeeth = d.teeth;
        // Dates count in days, so minutes are divided by the 1440 minutes of a day.
        image->dateTime = start + d.minutes / 1440.0;
        image->FrameNumber = 77;  // the protocol starts every image afresh
        images->AddObject(image);
    };
    for (const auto& d : listed) add(d);
    // Three plain images get the minutes 1000, 999 and 998. Their capture order is then the
    // reverse of the collection order, and slots given by time read 3, 2, 1.
    for (int i = 0; i < plain; ++i) add({"", "", "", "", plainMinutes - i});  // the last captured first
    return images;
}

// HangSeries leaves the slot in FrameNumber, with 0 for an image without one. The result follows
// the collection order, not the slot order.
std::vector<int32_t> Frames(const cImages& images) {
    std::vector<int32_t> out;
    for (const auto& image : images) out.push_back(image->FrameNumber);
    return out;
}

// Both ends are included, so Range(1, 4) gives 1, 2, 3, 4, and an end below the start gives an
// empty list.
std::vector<int32_t> Range(int32_t from, int32_t to) {
    std::vector<int32_t> out;
    for (int32_t i = from; i <= to; ++i) out.push_back(i);
    return out;
}

std::vector<int32_t> Reversed(std::vector<int32_t> v) { return {v.rbegin(), v.rend()}; }

std::vector<int32_t> Concat(std::vector<int32_t> a, const std::vector<int32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Hanging : public hostdb::HostDatabaseTest {
protected:
    // The result is the number of the chosen template. The slots are written into the images
    // themselves, so a collection that has been hung once is no longer fresh input.
    int32_t Hang(cSerie& series, const std::shared_ptr<cImages>& images) { return series.HangSeries(images, conn_); }
};

TEST_P(Hanging, EachKindOfSeriesGetsItsTemplateAndEachImageItsSlot) {
    const std::string jaws = "T-D1213", upper = "T-11170", lower = "T-11180", skull = "T-11100";
    struct Case {
        const char* what;
        std::string modality, description;
        // Set apart from the number of images because the two can differ: with a count of 1 and
        // three plain images the series still gets template 9, and all three images get a slot.
        int32_t imgCount;
        std::vector<Img> images;
        int plain;  // anatomy-less images after the listed ones, captured last-first
        int32_t templateId;
        // A third bitewing finds both slots of template 8 taken and stays at 0. In the full mouth
        // cases with listed anatomy the plain images stay at 0 too, while a series of ten images
        // without anatomy is numbered by capture time.
        std::vector<int32_t> frames;  // of every image in collection order
    };
    // For plain IO images the count decides: 3 gives template 10, 4 and 5 give 11, 6 and 9 give
    // 12, 10 and 18 give 6, 19 and 20 give 5, and 21 gives 0, still with slots by time. Equal
    // times keep the collection order, so minutes 5, 2, 5 become 2, 1, 3. With three bitewings,
    // the second image has T-5100C and takes slot 4, although the first, with T-5100A, precedes it
    // and is left with slot 3.
    const std::vector<Case> cases = {
        {"one bitewing", "IO", "", 1, {{"R", jaws, "", "", 0}}, 0, 8, {1}},
        {"two bitewings", "IO", "", 2, {{"L", jaws, "", "", 0}, {"R", jaws, "", "", 1}}, 0, 8, {2, 1}},
        {"the retired both-jaws code", "IO", "", 2, {{"R", "T-D1217", "", "", 0}, {"L", jaws, "", "", 1}}, 0, 8,
         {1, 2}},
        {"more bitewings than slots", "IO", "", 2,
         {{"R", jaws, "", "", 0}, {"L", jaws, "", "", 1}, {"R", jaws, "", "", 2}}, 0, 8, {1, 2, 0}},
        {"an empty collection", "IO", "", 2, {}, 0, 8, {}},
        {"a negative count and no images", "IO", "", -3, {}, 0, 8, {}},
        {"a negative count", "IO", "", -3, {{"R", upper, "", "", 0}}, 0, 10, {1}},
        {"a both-sides image is no bitewing", "IO", "", 2, {{"B", jaws, "", "", 0}, {"R", jaws, "", "", 1}}, 0, 10,
         {1, 2}},
        {"four bitewings", "IO", "", 4,
         {{"R", jaws, "T-5100C", "", 0}, {"R", jaws, "T-51008", "", 1}, {"L", jaws, "T-51009", "", 2},
          {"L", jaws, "T-5100B", "", 3}},
         0, 7, {1, 2, 3, 4}},
        {"four bitewings, one only for the second pass", "IO", "", 4,
         {{"R", jaws, "T-5100A", "", 0}, {"R", jaws, "T-51008", "", 1}, {"L", jaws, "T-51009", "", 2},
          {"L", jaws, "T-5100B", "", 3}},
         0, 7, {1, 2, 3, 4}},
        {"three bitewings, the exact codes first", "IO", "", 3,
         {{"L", jaws, "T-5100A", "", 0}, {"L", jaws, "T-5100C", "", 1}, {"R", jaws, "T-51009", "", 2}}, 0, 7,
         {3, 4, 2}},
        {"a panoramic image", "PX", "", 1, {{"B", "", "", "", 0}}, 0, 1, {1}},
        {"two panoramic images", "PX", "", 2, {{"", "", "", "", 5}, {"", "", "", "", 3}}, 0, 10, {2, 1}},
        {"a panoramic series ends the scan", "PX", "", 2, {{"R", jaws, "", "", 0}, {"L", jaws, "", "", 1}}, 0, 10,
         {1, 2}},
        {"a frontal skull", "DX", "", 1, {{"B", skull, "", "", 0}}, 0, 14, {1}},
        {"a lateral skull from the right", "DX", "", 1, {{"R", skull, "", "", 0}}, 0, 2, {1}},
        {"a lateral skull from the left", "DX", "", 1, {{"L", skull, "", "", 0}}, 0, 2, {1}},
        {"a skull outside a DX series", "CR", "", 1, {{"B", skull, "", "", 0}}, 0, 9, {1}},
        {"a ceph from the side", "DX", "lat Ceph", 1, {{"R", upper, "", "", 0}}, 0, 2, {1}},
        {"a ceph from the front", "DX", "CEPHALOSTAT", 1, {{"B", upper, "", "", 0}}, 0, 14, {1}},
        {"a ceph of a bitewing", "DX", "ceph", 1, {{"R", jaws, "", "", 0}}, 0, 2, {1}},
        {"one image of any other kind", "IO", "", 1, {{"R", upper, "T-51009", "", 0}}, 0, 9, {1}},
        {"three images", "IO", "", 3, {}, 3, 10, {3, 2, 1}},
        {"four images", "IO", "", 4, {}, 4, 11, Reversed(Range(1, 4))},
        {"five images", "IO", "", 5, {}, 5, 11, Reversed(Range(1, 5))},
        {"six images", "IO", "", 6, {}, 6, 12, Reversed(Range(1, 6))},
        {"nine images", "IO", "", 9, {}, 9, 12, Reversed(Range(1, 9))},
        {"ten images without anatomy", "IO", "", 10, {}, 10, 6, Reversed(Range(1, 10))},
        {"eighteen images without anatomy", "IO", "", 18, {}, 18, 6, Reversed(Range(1, 18))},
        {"nineteen images without anatomy", "IO", "", 19, {}, 19, 5, Reversed(Range(1, 19))},
        {"twenty images without anatomy", "IO", "", 20, {}, 20, 5, Reversed(Range(1, 20))},
        {"twenty-one images", "IO", "", 21, {}, 21, 0, Reversed(Range(1, 21))},
        {"more images than the count says", "IO", "", 1, {}, 3, 9, {3, 2, 1}},
        {"equal capture times", "IO", "", 3, {{"", "", "", "", 5}, {"", "", "", "", 2}, {"", "", "", "", 5}}, 0, 10,
         {2, 1, 3}},
        {"a full mouth of 18 by anatomy", "IO", "", 10,
         {{"L", lower, "T-5100A", "", 0},
          {"R", upper, "T-51005", "", 0},
          {"B", upper, "T-51007", "", 0},
          {"B", upper, "T-51005", "", 0},
          {"R", jaws, "T-51008", "", 0},
          {"R", upper, "T-51008", "16,17,", 0}},
         4, 6, Concat({18, 3, 0, 4, 9, 1}, {0, 0, 0, 0})},
        {"a full mouth of 20: the canine step keeps the modifier apart", "IO", "", 19,
         {{"R", upper, "T-51006", "", 0}, {"R", upper, "T-51005", "", 0}, {"R", upper, "T-51006", "", 0},
          {"L", upper, "T-51007", "", 0}, {"L", upper, "T-51006", "", 0}, {"R", jaws, "T-5100C", "", 0},
          {"R", jaws, "T-51009", "", 0}},
         12, 5, Concat({3, 4, 0, 7, 6, 10, 11}, std::vector<int32_t>(12, 0))},
        {"a full mouth of 20: after a canine the nearer tooth", "IO", "", 19,
         {{"R", upper, "T-51007", "", 0}, {"R", upper, "T-51005", "", 0}, {"R", upper, "T-51006", "", 0}}, 16, 5,
         Concat({3, 0, 4}, std::vector<int32_t>(16, 0))},
    };
    for (const auto& c : cases) {
        cSerie series;
        series.ImgCount = c.imgCount;
        series.Modality = c.modality;
        series.SeriesDescription = c.description;
        auto images = Collection(c.images, c.plain);
        EXPECT_EQ(Hang(series, images), c.templateId) << c.what;
        EXPECT_EQ(series.TemplateID, c.templateId) << c.what;
        EXPECT_EQ(Frames(*images), c.frames) << c.what;
        // The retired code must be replaced on the image itself. Accepting it when choosing the
        // template would not be enough.
        for (const auto& image : *images) EXPECT_NE(image->AnaRegion, "T-D1217") << c.what;
    }
}

TEST_P(Hanging, AnatomyMissingOnAnImageComesFromItsTeethAndWhatIsSetStays) {
    cSerie series;
    series.ImgCount = 2;
    // The first image has only teeth, and all of its anatomy is derived from them. The second
    // lacks just its side, and its T-5100C must survive although its teeth could supply a modifier
    // as well.
    auto images = Collection({{"", "", "", "16,17,46,47,", 1}, {"", "T-D1213", "T-5100C", "26,27,36,37,", 0}});
    EXPECT_EQ(Hang(series, images), 8);
    auto right = images->Item(com::Variant(1)), left = images->Item(com::Variant(2));
    EXPECT_EQ(right->Laterality, "R");
    EXPECT_EQ(right->AnaRegion, "T-D1213");
    EXPECT_EQ(right->AnaRegionMod, "T-5100B");
    EXPECT_EQ(left->Laterality, "L");
    EXPECT_EQ(left->AnaRegionMod, "T-5100C");
    // The right image gets slot 1 although it was captured a minute after the left one, so the
    // side decides here and not the time.
    EXPECT_EQ(Frames(*images), (std::vector<int32_t>{1, 2}));

    // Without teeth nothing is derived, and such an image fits no bitewing.
    cSerie other;
    other.ImgCount = 2;
    auto bare = Collection({{"", "", "", "", 0}, {"R", "T-D1213", "", "", 1}});
    // Only one of the two images counts as a bitewing, so the series gets the general template 10
    // for two images instead of 8.
    EXPECT_EQ(Hang(other, bare), 10);
    EXPECT_EQ(bare->Item(com::Variant(1))->Laterality, "");
    EXPECT_EQ(bare->Item(com::Variant(1))->AnaRegion, "");
}

TEST_P(Hanging, ACountOfZeroChangesNothing) {
    cSerie series;
    series.TemplateID = 12;
    auto images = Collection({{"", "", "", "16,17,", 0}, {"R", "T-D1217", "", "", 1}});
    // The returned 0 is not written to the series, which keeps its earlier template 12.
    EXPECT_EQ(Hang(series, images), 0);
    EXPECT_EQ(series.TemplateID, 12);
    // 77 is the number Collection starts with. Finding it here shows that the slots were not even
    // reset, and the checks below show the same for the anatomy.
    EXPECT_EQ(Frames(*images), (std::vector<int32_t>{77, 77}));
    EXPECT_EQ(images->Item(com::Variant(1))->Laterality, "");
    EXPECT_EQ(images->Item(com::Variant(2))->AnaRegion, "T-D1217");
}

TEST_P(Hanging, TheStoredTemplatePlacesWhatNoRuleCouldAndOneImageKeepsEachSlot) {
    // Three bitewings whose modifiers no pass accepts: the stored template 7
    // gives its slots by sequence, in capture order.
    auto bitewings = [] {
        // Built anew for each call, because hanging writes slots into the images. The times 30, 10
        // and 20 make the capture order differ from the collection order and lead to slots 3, 1,
        // 2.
        return Collection({{"R", "T-D1213", "T-51007", "", 30}, {"R", "T-D1213", "T-51007", "", 10},
                           {"R", "T-D1213", "T-51007", "", 20}});
    };
    cSerie series;
    series.ImgCount = 3;
    auto images = bitewings();
    EXPECT_EQ(Hang(series, images), 7);
    EXPECT_EQ(Frames(*images), (std::vector<int32_t>{3, 1, 2}));

    // Two slots of one number: the first image in the collection keeps it.
    conn_->Execute(
        "UPDATE TemplateAttribute_T SET TANumberInTemplate = 1 WHERE TASequence = 2 AND TemplateID = "
        "(SELECT TemplateID FROM TemplateCard_T WHERE TCDicomId = 7)");
    images = bitewings();
    EXPECT_EQ(Hang(series, images), 7);
    // The images captured second and third would now be told apart only by their place in the
    // collection: those of minutes 10 and 20 both get number 1, the former stands first and keeps
    // it, and the latter falls to 0.
    EXPECT_EQ(Frames(*images), (std::vector<int32_t>{3, 1, 0}));

    // An image captured at the end of time is never placed, not even by the template.
    cSerie single;
    single.ImgCount = 1;
    auto late = std::make_shared<cImages>();
    auto image = std::make_shared<cImage>();
    image->dateTime = vb::DateSerial(9999, 12, 31).days + vb::TimeSerial(23, 59, 30).days;
    late->AddObject(image);
    // The template is still chosen by the count, so 9 comes back even though its image gets no
    // slot.
    EXPECT_EQ(Hang(single, late), 9);
    EXPECT_EQ(Frames(*late), (std::vector<int32_t>{0}));

    // No stored template: no slots.
    conn_->Execute("DELETE FROM TemplateCard_T WHERE TCDicomId = 7");
    images = bitewings();
    // The number 7 comes from the rules and needs no stored row. Only the slots depend on the
    // stored template.
    EXPECT_EQ(Hang(series, images), 7);
    EXPECT_EQ(Frames(*images), (std::vector<int32_t>{0, 0, 0}));
}

TEST_P(Hanging, CountsBeyondSixteenBitsOverflowAndTheCollectionMustBeThere) {
    cSerie series;
    // 40000 is above 32767, the largest signed 16-bit value. The checks below show that the error
    // comes before the template is set or a side is derived from the teeth.
    series.ImgCount = 40000;
    auto images = Collection({{"", "", "", "16,17,", 0}});
    EXPECT_EQ(ErrorOf([&] { Hang(series, images); }), com::errOverflow);
    EXPECT_EQ(series.TemplateID, 0);
    EXPECT_EQ(images->Item(com::Variant(1))->Laterality, "");

    series.ImgCount = 5;
    // One image more than 32767, with a count of only 5, so the size of the collection is held to
    // the limit as well as the count.
    auto many = Collection({}, 32768);
    EXPECT_EQ(ErrorOf([&] { Hang(series, many); }), com::errOverflow);

    // A null collection raises an error and is not treated as an empty one, which would be hung
    // without complaint.
    EXPECT_EQ(ErrorOf([&] { Hang(series, nullptr); }), com::errObjectNotSet);
}

TEST(TeethFitRegionMod, EachModifierByItsTeeth) {
    // The pairs show how one tooth can decide: 14 alone fits T-51009, but 14 with 12 does not. No
    // teeth and an empty modifier do not fit either.
    const struct {
        const char* mod;
        const char* teeth;
        bool fits;
    } cases[] = {
        {"T-5100C", "16,17,", true},      {"T-5100C", "27,28,", true},     {"T-5100C", "36,38,", true},
        {"T-5100C", "46,47,", true},      {"T-5100C", "16,26,36,46,", false},
        {"T-5100C", "46,47,43,", false},  {"T-5100C", "16,17,13,", true},  {"T-5100C", "", false},
        {"T-51009", "14,", true},         {"T-51009", "45,46,", true},     {"T-51009", "14,12,", false},
        {"T-51009", "35,38,", false},     {"T-51009", "17,", false},       {"T-51007", "13,", true},
        {"T-51007", "33,43,", true},      {"T-51007", "13,11,", false},    {"T-51007", "23,25,", false},
        {"T-51006", "12,", true},         {"T-51006", "42,41,", true},     {"T-51006", "22,25,", false},
        {"T-51005", "11,21,", true},      {"T-51005", "31,34,", false},    {"T-51005", "12,", false},
        {"T-51008", "14,15,", false},     {"T-5100A", "16,17,18,", false}, {"T-5100B", "46,47,", false},
        {"", "11,", false},
    };
    for (const auto& c : cases) {
        // A new chart for each row, so that no teeth carry over from the row before.
        cAnatomicDescription chart;
        chart.SetTeethFromString(c.teeth);
        EXPECT_EQ(TeethFitRegionMod(chart, c.mod), c.fits) << c.mod << " " << c.teeth;
    }
}

// Without this the TEST_P cases would not run. The TeethFitRegionMod test needs no database and is
// not repeated per engine.
INSTANTIATE_TEST_SUITE_P(All, Hanging, ::testing::Values("sqlite", "postgres"), adotest::EngineName);

}  // namespace
