// Hanging a series: the layout template chosen from the image count, the
// modality, the description and the images' anatomy, and each image's slot
// in it. Everything happens in memory; only the fallback reads a template.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "records/images/cImages.h"
#include "records/studies/HangingProtocol.h"
#include "records/studies/cSerie.h"
#include "records/studies/cTemplate.h"

namespace BXClass {
namespace {

using Images = std::vector<std::shared_ptr<cImage>>;

constexpr const char* kUpperJaw = "T-11170";
constexpr const char* kLowerJaw = "T-11180";
constexpr const char* kBothJaws = "T-D1213";
// PlaceImagesInTemplate rewrites this code to kBothJaws on the image itself, so the slot searches
// test kBothJaws alone. HangSeries picks its template before that rewrite and has to accept both.
constexpr const char* kBothJawsRetired = "T-D1217";
constexpr const char* kSkull = "T-11100";

// The template DICOM IDs the protocol chooses.
enum : int32_t {
    // Chosen for an empty series and for more than 20 images. The stored-template fallback asks
    // for an ID above 0, so it stays out of this case.
    kNoTemplate = 0,
    kPanoramic = 1,
    kLateralSkull = 2,
    kFullMouth20 = 5,
    kFullMouth18 = 6,
    kBitewings4 = 7,
    kBitewings2 = 8,
    kSingleImage = 9,
    kTwoOrThree = 10,
    kFourOrFive = 11,
    kSixToNine = 12,
    kFrontalSkull = 14,
};

// Counts are 16-bit here, as the host's layouts are.
int16_t Count16(int64_t value) {
    // Raises the overflow error instead of letting the cast wrap: 32767 passes, 32768 does not.
    if (value > INT16_MAX || value < INT16_MIN) com::Raise(com::errOverflow, "BXClass");
    return static_cast<int16_t>(value);
}

// Copies the pointers, not the images, so a FrameNumber or anatomy code written through the
// snapshot lands on the collection's own images. A null collection raises the object-not-set
// error.
Images Snapshot(const std::shared_ptr<cImages>& images) {
    if (!images) com::Raise(com::errObjectNotSet, "BXClass");
    Images out;
    for (const auto& image : *images) out.push_back(image);
    return out;
}

// The unplaced image captured first; among equal times the first in the
// collection. Times at or after the bound are never taken.
std::shared_ptr<cImage> EarliestUnplaced(const Images& images) {
    static const double bound = vb::DateSerial(9999, 12, 31).days + vb::TimeSerial(23, 59, 0).days;
    double best = bound;
    std::shared_ptr<cImage> found;
    for (const auto& image : images) {
        // FrameNumber 0 is the mark for "unplaced" throughout. A caller has to number the image it
        // got before asking again, or it gets the same one. The strict comparison keeps the first
        // of equal times.
        if (image->FrameNumber == 0 && image->dateTime < best) {
            best = image->dateTime;
            found = image;
        }
    }
    return found;
}

// Each round numbers the earliest image left, which takes it out of the next round. Images taken
// at 10:05, 10:01 and 10:03 get slots 3, 1 and 2.
void PlaceByTime(const Images& images, int16_t count) {
    for (int32_t slot = 1; slot <= count; ++slot) {
        if (auto image = EarliestUnplaced(images)) image->FrameNumber = slot;
    }
}

// Laterality and region have to match exactly; the modifier may match by code or by the image's
// teeth. Both are tried image by image, so an early image whose teeth fit wins over a later one
// with the exact code.
std::shared_ptr<cImage> FindImageByRegion(const Images& images, const std::string& laterality,
                                          const std::string& region, const std::string& regionMod) {
    for (const auto& image : images) {
        if (image->FrameNumber != 0 || image->Laterality != laterality || image->AnaRegion != region) continue;
        if (image->AnaRegionMod == regionMod) return image;
        cAnatomicDescription chart;
        chart.SetTeethFromString(image->sTeeth);
        if (TeethFitRegionMod(chart, regionMod)) return image;
    }
    return nullptr;
}

// The modifiers in order of preference: a fit on an earlier one anywhere in
// the collection wins over an earlier image fitting only a later one.
std::shared_ptr<cImage> FindImageForSlot(const Images& images, const std::string& laterality, const std::string& region,
                                         const std::array<const char*, 3>& modifiers) {
    for (const char* regionMod : modifiers) {
        // The lists are padded with nullptr at the end. Stopping here also keeps a null pointer
        // from being turned into a std::string in the call below.
        if (regionMod == nullptr) break;
        if (auto image = FindImageByRegion(images, laterality, region, regionMod)) return image;
    }
    return nullptr;
}

// One search step of a full-mouth layout: the number to write to FrameNumber and the anatomy an
// image needs to get it.
struct AnatomicSlot {
    int32_t slot;
    const char* laterality;
    const char* region;
    // In order of preference. Steps with afterCanine leave all three null, and PlaceBySlotTable
    // supplies them during the search.
    std::array<const char*, 3> modifiers;
    // Only after the step before placed an image; its modifier decides.
    bool afterCanine = false;
};

constexpr std::array<const char*, 3> kMolars = {"T-5100C", "T-5100B", "T-5100A"};
constexpr std::array<const char*, 3> kPremolars = {"T-51009", "T-51008", nullptr};
// The same three codes as kFrontIn in reverse. An image whose teeth fit several of them is found
// by whichever code is tried first, so the two orders favour different images.
constexpr std::array<const char*, 3> kCanineOut = {"T-51007", "T-51006", "T-51005"};
constexpr std::array<const char*, 3> kFrontIn = {"T-51005", "T-51006", "T-51007"};

// The entries are worked through from top to bottom, and an image placed by one entry is passed
// over by those after it.
const std::vector<AnatomicSlot>& FullMouth18() {
    static const std::vector<AnatomicSlot> slots = {
        {1, "R", kUpperJaw, kMolars},      {2, "R", kUpperJaw, kPremolars},  {3, "R", kUpperJaw, kCanineOut},
        {4, "B", kUpperJaw, kFrontIn},     {5, "L", kUpperJaw, kCanineOut},  {6, "L", kUpperJaw, kPremolars},
        {7, "L", kUpperJaw, kMolars},      {8, "R", kBothJaws, kMolars},     {9, "R", kBothJaws, kPremolars},
        {10, "L", kBothJaws, kPremolars},  {11, "L", kBothJaws, kMolars},    {12, "R", kLowerJaw, kMolars},
        {13, "R", kLowerJaw, kPremolars},  {14, "R", kLowerJaw, kCanineOut}, {15, "B", kLowerJaw, kFrontIn},
        {16, "L", kLowerJaw, kCanineOut},  {17, "L", kLowerJaw, kPremolars}, {18, "L", kLowerJaw, kMolars},
    };
    return slots;
}

// In search order: slot 7 before 6 and 11 before 10.
const std::vector<AnatomicSlot>& FullMouth20() {
    // An afterCanine entry reads the image placed by the entry directly above it, so 4 has to
    // follow 3 and 6 has to follow 7. Sorting the table by number would tie 6 to slot 5. With 11
    // ahead of 10, an image that suits both goes to 11.
    static const std::vector<AnatomicSlot> slots = {
        {1, "R", kUpperJaw, kMolars},
        {2, "R", kUpperJaw, kPremolars},
        {3, "R", kUpperJaw, kCanineOut},
        {4, "R", kUpperJaw, {}, true},
        {5, "B", kUpperJaw, kCanineOut},
        {7, "L", kUpperJaw, kCanineOut},
        {6, "L", kUpperJaw, {}, true},
        {8, "L", kUpperJaw, kPremolars},
        {9, "L", kUpperJaw, kMolars},
        {11, "R", kBothJaws, kPremolars},
        {10, "R", kBothJaws, kMolars},
        {12, "L", kBothJaws, kPremolars},
        {13, "L", kBothJaws, kMolars},
        {14, "R", kLowerJaw, kMolars},
        {15, "R", kLowerJaw, kPremolars},
        {16, "R", kLowerJaw, kCanineOut},
        {17, "B", kLowerJaw, kFrontIn},
        {18, "L", kLowerJaw, kCanineOut},
        {19, "L", kLowerJaw, kPremolars},
        {20, "L", kLowerJaw, kMolars},
    };
    return slots;
}

void PlaceBySlotTable(const Images& images, const std::vector<AnatomicSlot>& table) {
    std::shared_ptr<cImage> previous;
    for (const auto& s : table) {
        std::array<const char*, 3> modifiers = s.modifiers;
        if (s.afterCanine) {
            if (!previous) continue;
            // The code on the neighbour's image tells what is left to look for. If it is T-51006,
            // only T-51005 is sought; with any other code T-51006 is tried first, then T-51005.
            modifiers = previous->AnaRegionMod == "T-51006" ? std::array<const char*, 3>{"T-51005", nullptr, nullptr}
                                                            : std::array<const char*, 3>{"T-51006", "T-51005", nullptr};
        }
        // Overwritten even when nothing was found, so an afterCanine step behind an empty slot is
        // skipped and never looks at an older image.
        previous = FindImageForSlot(images, s.laterality, s.region, modifiers);
        if (previous) previous->FrameNumber = s.slot;
    }
}

bool IsOneOf(const std::string& code, std::initializer_list<const char*> codes) {
    for (const char* c : codes) {
        if (code == c) return true;
    }
    return false;
}

// An empty modifier list accepts any modifier. With unplacedOnly false an image that already has a
// slot can be returned again, so such callers need criteria that cannot overlap.
std::shared_ptr<cImage> FirstBothJaws(const Images& images, const char* laterality,
                                      std::initializer_list<const char*> modifiers, bool unplacedOnly) {
    for (const auto& image : images) {
        if (unplacedOnly && image->FrameNumber != 0) continue;
        if (image->AnaRegion == kBothJaws && image->Laterality == laterality &&
            (modifiers.size() == 0 || IsOneOf(image->AnaRegionMod, modifiers)))
            return image;
    }
    return nullptr;
}

void PlaceBitewings2(const Images& images) {
    // One search asks for "R" and the other for "L", so they cannot pick the same image. Further
    // images on a side keep FrameNumber 0.
    if (auto right = FirstBothJaws(images, "R", {}, false)) right->FrameNumber = 1;
    if (auto left = FirstBothJaws(images, "L", {}, false)) left->FrameNumber = 2;
}

// Exact modifiers only; a second pass fills the slots the first left empty
// from the images still without one.
void PlaceBitewings4(const Images& images) {
    struct Slot {
        const char* laterality;
        std::initializer_list<const char*> first, second;
    };
    const Slot slots[] = {
        {"R", {"T-5100B", "T-5100C"}, {"T-5100A", "T-5100B", "T-5100C", "T-51009"}},
        {"R", {"T-51008", "T-51009"}, {"T-51008", "T-51009", "T-5100A"}},
        {"L", {"T-51008", "T-51009"}, {"T-51008", "T-51009", "T-5100A"}},
        {"L", {"T-5100B", "T-5100C"}, {"T-5100A", "T-5100B", "T-5100C", "T-51009"}},
    };
    // Keeps the second pass away from slots that have their image; without it such a slot could be
    // given to another image as well.
    bool filled[4] = {};
    for (int32_t i = 0; i < 4; ++i) {
        // Placed images are not skipped here, and need not be: the two slots of a side share no
        // code in their first lists, so no image matches twice.
        if (auto image = FirstBothJaws(images, slots[i].laterality, slots[i].first, false)) {
            image->FrameNumber = i + 1;
            filled[i] = true;
        }
    }
    // Runs only after all four slots had their first choice, because the wider lists overlap. Two
    // "R" images both coded T-51009 show it: the first takes slot 2 in the first pass, the other
    // then falls to slot 1.
    for (int32_t i = 0; i < 4; ++i) {
        if (filled[i]) continue;
        if (auto image = FirstBothJaws(images, slots[i].laterality, slots[i].second, true)) image->FrameNumber = i + 1;
    }
}

// The template's own slots in sequence order, to the images in capture order.
void PlaceByStoredTemplate(const Images& images, int16_t count, int32_t dicomId,
                           const std::shared_ptr<ado::Connection>& conn) {
    cTemplate layout;
    layout.GetTemplate(conn, 0, dicomId);
    auto slots = layout.TemplateAttributes();
    // Sequence numbers run from 1 to the image count. If the template has no slot for a number,
    // the image stays unplaced and is offered again for the next: with sequence 2 absent, the
    // second image gets the slot of sequence 3.
    for (int32_t sequence = 1; sequence <= count; ++sequence) {
        auto image = EarliestUnplaced(images);
        std::shared_ptr<cTemplateAttribute> slot;
        for (const auto& s : *slots) {
            if (s->TASequence == sequence) {
                slot = s;
                break;
            }
        }
        if (image && slot) image->FrameNumber = slot->TANumberInTemplate;
    }
}

// Reads series.TemplateID, so the caller has to set it first. The anatomy or time placement runs
// before the stored template, and duplicates are cleared last.
void PlaceImagesInTemplate(const cSerie& series, const Images& images, const std::shared_ptr<ado::Connection>& conn) {
    for (const auto& image : images) {
        if (image->AnaRegion == kBothJawsRetired) image->AnaRegion = kBothJaws;
        // Drops the slots of an earlier hanging. The searches take a nonzero number as placed and
        // would pass over such images.
        image->FrameNumber = 0;
    }
    const int16_t count = Count16(static_cast<int64_t>(images.size()));
    switch (series.TemplateID) {
    case kFullMouth20: PlaceBySlotTable(images, FullMouth20()); break;
    case kFullMouth18: PlaceBySlotTable(images, FullMouth18()); break;
    case kBitewings4: PlaceBitewings4(images); break;
    case kBitewings2: PlaceBitewings2(images); break;
    // Layouts without an anatomy rule go by capture time, and so does a series without a template.
    default: PlaceByTime(images, count); break;
    }
    if (series.TemplateID > 0) {
        bool anyPlaced = false;
        for (const auto& image : images) anyPlaced = anyPlaced || image->FrameNumber != 0;
        // One placed image is enough to rule the fallback out; the others then stay at 0.
        if (!anyPlaced) PlaceByStoredTemplate(images, count, series.TemplateID, conn);
    }
    // One image per slot: the first in the collection keeps it.
    for (int32_t slot = 1; slot <= count; ++slot) {
        bool taken = false;
        for (const auto& image : images) {
            if (image->FrameNumber != slot) continue;
            // The tables and the time order hand out each number once, so a repeat comes from a
            // stored template in which several slots share one TANumberInTemplate.
            if (taken) image->FrameNumber = 0;
            taken = true;
        }
    }
}

}  // namespace

// Several codes can suit the same teeth, and the caller's order of codes then decides. With 16 and
// 17 selected both T-5100C and T-51009 fit; adding 18 rules T-51009 out. With 12 and 13 both
// T-51007 and T-51006 fit.
bool TeethFitRegionMod(cAnatomicDescription& chart, const std::string& regionMod) {
    auto teeth = chart.cTeeth();
    auto selected = [&](int number) {
        auto tooth = teeth->Item(com::Variant("Tooth" + std::to_string(number)));
        // A tooth the chart returns as null counts as not selected.
        return tooth && tooth->Selected;
    };
    auto any = [&](std::initializer_list<int> numbers) {
        for (int n : numbers) {
            if (selected(n)) return true;
        }
        return false;
    };
    // The three bools add up as integers: twoOf(16) looks at 16, 17 and 18 and needs at least two
    // of them.
    auto twoOf = [&](int first) { return selected(first) + selected(first + 1) + selected(first + 2) >= 2; };
    if (regionMod == "T-5100C")
        return twoOf(16) || twoOf(26) || twoOf(36) || (twoOf(46) && !any({13, 23, 33, 43}));
    if (regionMod == "T-51009")
        return any({14, 15, 16, 24, 25, 26, 34, 35, 36, 44, 45, 46}) && !any({12, 22, 32, 42, 18, 28, 38, 48});
    if (regionMod == "T-51007") return any({13, 23, 33, 43}) && !any({11, 21, 31, 41, 15, 25, 35, 45});
    if (regionMod == "T-51006") return any({12, 22, 32, 42}) && !any({15, 25, 35, 45});
    if (regionMod == "T-51005") return any({11, 21, 31, 41}) && !any({14, 24, 34, 44});
    return false;
}

// Completes the images' anatomy, picks the template from it, stores the ID in the series and then
// places the images. The choice goes by ImgCount, the placement by the size of the collection.
int32_t cSerie::HangSeries(const std::shared_ptr<cImages>& colImgs, const std::shared_ptr<ado::Connection>& conn) {
    const int16_t n = Count16(ImgCount);
    // Leaves before the collection is touched, so a null one raises nothing here, and TemplateID
    // keeps its old value.
    if (n == 0) return kNoTemplate;
    const Images images = Snapshot(colImgs);
    for (const auto& image : images) {
        if (image->sTeeth.empty()) continue;
        // Each value is derived only where it is blank. This has to come first, since both the
        // template choice and the slot searches read these fields.
        if (image->Laterality.empty()) image->LateralityFromTeeth();
        if (image->AnaRegion.empty()) image->AnaRegionFromTeeth();
        if (image->AnaRegionMod.empty()) image->AnaRegionModFromTeeth();
    }

    bool bothJawsOneSide = false, panoramic = false, lateral = false, frontal = false;
    // Larger series skip the loop: the both-jaws layouts end at four images, and the other three
    // flags count only for a single one.
    if (n <= 4) {
        bothJawsOneSide = true;
        const bool ceph = vb::InStr(vb::UCase(SeriesDescription), "CEPH") > 0;
        for (const auto& image : images) {
            if (image->AnaRegion != kBothJaws && image->AnaRegion != kBothJawsRetired) bothJawsOneSide = false;
            if (image->Laterality == "B") bothJawsOneSide = false;
            // The modality belongs to the whole series, so the first image settles it and the loop
            // can end.
            if (Modality == "PX") {
                bothJawsOneSide = false;
                panoramic = true;
                break;
            }
            if (Modality == "DX") {
                const bool skull = image->AnaRegion == kSkull;
                if (skull && image->Laterality == "B") {
                    frontal = true;
                    bothJawsOneSide = false;
                }
                if (skull && (image->Laterality == "R" || image->Laterality == "L")) {
                    lateral = true;
                    bothJawsOneSide = false;
                }
                // The description can stand in for a skull region code. Any laterality other than
                // "B", a blank one included, then counts as lateral.
                if (ceph) {
                    bothJawsOneSide = false;
                    (image->Laterality == "B" ? frontal : lateral) = true;
                }
            }
        }
    }

    int32_t id;
    // Asked before the single-image case, so one both-jaws image from one side gets kBitewings2
    // and not kSingleImage.
    if (bothJawsOneSide && n < 3) {
        id = kBitewings2;
    } else if (bothJawsOneSide && n < 5) {
        id = kBitewings4;
    } else if (n == 1) {
        id = frontal ? kFrontalSkull : lateral ? kLateralSkull : panoramic ? kPanoramic : kSingleImage;
    } else if (n < 4) {
        id = kTwoOrThree;
    } else if (n < 6) {
        id = kFourOrFive;
    } else if (n < 10) {
        id = kSixToNine;
    } else if (n < 19) {
        // Reached with 10 to 18 images; 19 and 20 go to the next layout, and 21 or more have none.
        id = kFullMouth18;
    } else if (n < 21) {
        id = kFullMouth20;
    } else {
        id = kNoTemplate;
    }
    // Has to be stored before the call below, which selects its placement by it.
    TemplateID = id;
    PlaceImagesInTemplate(*this, images, conn);
    return id;
}

}  // namespace BXClass
