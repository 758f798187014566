// A series' images laid out as an image card by the series' template.
#include <cmath>

#include "records/images/cImages.h"
#include "records/modGeneral.h"
#include "records/studies/cImagecard.h"
#include "records/studies/cSerie.h"
#include "records/studies/cTemplate.h"

namespace BXClass::modGeneral {
namespace {

// Five columns at a step of 0.2 span 1.0, and a size of 0.19 leaves 0.01 between neighbours.
constexpr int32_t kGridColumns = 5;
constexpr double kGridStep = 0.2;
constexpr double kGridImageSize = 0.19;

}  // namespace

// Matches each image's FrameNumber to a template slot and copies that slot's place and size. Here
// n numbers all images, while k counts only those without a slot, so the grid fills without gaps.
void LayOutImagesOnCard(cImagecard& card, const cImages& images, const cTemplate& layout, int16_t mirrRotStatus) {
    int32_t n = 0, k = 0;
    for (const auto& image : images) {
        ++n;
        std::shared_ptr<cTemplateAttribute> slot;
        for (const auto& s : *layout.TemplateAttributes()) {
            if (s->TANumberInTemplate == image->FrameNumber) {
                slot = s;
                break;
            }
        }
        auto placed = std::make_shared<cImagecardAttribute>();
        placed->ImageID = image->ID;
        placed->IASequence = n;
        placed->ICID = card.ICID;
        placed->IAMirrRotStatus = mirrRotStatus;
        if (slot) {
            placed->IAHeight = slot->TAHeight;
            placed->IAWidth = slot->TAWidth;
            placed->IAPosX = slot->TAPosX;
            placed->IAPosY = slot->TAPosY;
        } else {
            ++k;
            placed->IAHeight = placed->IAWidth = kGridImageSize;
            // Integer arithmetic, row by row: the seventh image without a slot has k = 7, so
            // column 6 % 5 = 1 and row 6 / 5 = 1, which puts it at 0.2, 0.2.
            placed->IAPosX = ((k - 1) % kGridColumns) * kGridStep;
            placed->IAPosY = ((k - 1) / kGridColumns) * kGridStep;
        }
        // A provisional negative number gives each image its own key, K-1, K-2 and so on, before
        // any row exists.
        placed->ID = -n;
        card.ImagecardAttributes()->Add(placed, com::Variant("K" + std::to_string(placed->ID)));
    }
}

void SaveSeriesAsImagecard(const std::shared_ptr<ado::Connection>& conn, const std::shared_ptr<cImages>& images,
                           const cSerie& series) {
    if (!images || images->Count() == 0) return;
    cTemplate layout;
    layout.GetTemplate(conn, 0, series.TemplateID);
    cImagecard card;
    card.ICCreateDate = series.SeriesDateTime;
    card.ICLastUpdate = series.SeriesDateTime;
    card.ICName = series.SeriesName;
    card.ICHeight = com::Variant(std::nearbyint(layout.TCHeight)).ToLong();
    card.ICWidth = com::Variant(std::nearbyint(layout.TCWidth)).ToLong();
    // Items count from 1. The first image's patient stands for the whole card.
    card.ICPID = images->Item(com::Variant(int32_t{1}))->PatID;
    // Has to precede Save, which writes the placed images along with the card and gives them its
    // new key.
    LayOutImagesOnCard(card, *images, layout, 0);
    card.Save(conn);
}

}  // namespace BXClass::modGeneral
