/*
 * Loads a layout template with its slots and writes both back. GetTemplate finds the card, sets
 * TCID and then has LoadTemplateAttributes rebuild the slot collection from that key.
 * cTemplate::Save works in the same order, card first, because the slot rows carry the card's key,
 * and then calls cTemplateAttribute::Save for each slot. Small helpers fill gaps in the rows,
 * taking preview values for missing full-view ones and reading numbers out of text.
 */
#include "records/studies/cTemplate.h"

#include <cmath>

#include "platform/com/classes.h"
#include "platform/com/runtime.h"
#include "records/images/BoundStatement.h"
#include "records/modGeneral.h"

namespace BXClass {
namespace {

const com::ClassRegistrar g_template("BXClass.cTemplate", com::FactoryOf<cTemplate>());
const com::ClassRegistrar g_attribute("BXClass.cTemplateAttribute", com::FactoryOf<cTemplateAttribute>());

using com::Variant;
using modGeneral::NullToZero;
using modGeneral::TextOf;

constexpr float kDefaultProportions = 0.7F;
constexpr int32_t kFirstRandomDicomId = 1000;
constexpr double kRandomDicomIdRange = 100000000.0;

// A full-view value, or the preview's when that is 0 or Null.
double WithFallback(ado::Recordset& rs, const char* full, const char* preview) {
    // Zero counts as not set, for positions as well as sizes: 0 with a preview of 12 gives 12, and
    // 0 with a Null preview gives 0.
    const double value = NullToZero(rs.Fields(full).Value()).ToDouble();
    return value != 0 ? value : NullToZero(rs.Fields(preview).Value()).ToDouble();
}

// The number at the start of a column's text, a decimal comma read as a
// point; Null, empty and negative values read as 0.
double LeadingNumber(const Variant& v) {
    std::string text = TextOf(v);
    // Val knows the point alone as decimal sign and stops at the first character that is not part
    // of a number. "0,75 cm" becomes "0.75 cm" and gives 0.75; without the swap it would give 0. A
    // comma between thousands is read the same way, so "1,234" gives 1.234.
    for (char& c : text) {
        if (c == ',') c = '.';
    }
    const double value = vb::Val(text);
    return value < 0 ? 0 : value;
}

// In the default rounding mode nearbyint takes halves to the even neighbour, as Visual Basic does:
// "2,5" gives 2 and "3,5" gives 4.
int32_t LeadingWhole(const Variant& v) { return static_cast<int32_t>(std::nearbyint(LeadingNumber(v))); }

}  // namespace

bool cTemplateAttribute::Save(const std::shared_ptr<ado::Connection>& Con) {
    ado::Connection& conn = Require(Con);
    // One list serves both the update and the insert, so a column added here reaches both. TCID
    // must already be the card's key; cTemplate::Save sets it for the slots of a new card.
    const std::vector<ColumnValue> values = {
        {"TemplateID", Variant(TCID)},
        {"TAFullViewWidth", Variant(TAWidth)},
        {"TAFullViewHeight", Variant(TAHeight)},
        {"TAFullViewPosX", Variant(TAPosX)},
        {"TAFullViewPosY", Variant(TAPosY)},
        {"TARotation", Variant(TARotation)},
        {"TASequence", Variant(TASequence)},
        {"TAGroupName", Variant(TAADName)},
        {"TAComments", Variant(TAComments)},
        {"TAProportions", Variant(modGeneral::SingleValue(TAProportions))},
        {"TANumberInTemplate", Variant(TANumberInTemplate)},
        {"TATGId", Variant(AIID)},
        {"TAImagePath", Variant(TAImagepath)},
    };
    if (ID != 0) {
        const BoundStatement update = UpdateStatement("TemplateAttribute_T", values, "TemplateImageId", Variant(ID));
        conn.Execute(update.sql, update.parameters);
    } else {
        const BoundStatement insert = InsertStatement("TemplateAttribute_T", values);
        // Keeping the new key makes the next Save of this slot an update instead of a second row.
        ID = InsertReturningKey(conn, insert.sql, insert.parameters, "TemplateImageId");
    }
    return true;
}

void cTemplate::GetTemplate(const std::shared_ptr<ado::Connection>& Con, int32_t TID, int32_t DicomID) {
    // A DICOM number other than 0 wins, and TID is then ignored; pass 0 to search by key.
    const bool byDicom = DicomID != 0;
    auto rs = modGeneral::OpenQuery(byDicom ? "SELECT * FROM TemplateCard_T WHERE TCDicomId = ?;"
                                            : "SELECT * FROM TemplateCard_T WHERE TemplateID = ?;",
                                    {Variant(byDicom ? DicomID : TID)}, Con);
    if (rs->Eof()) {
        // TCID 0 is how the caller learns that no card was found. The other fields and the slots
        // keep what they held before.
        TCID = 0;
        rs->Close();
        return;
    }
    const Variant date = rs->Fields("TCDate").Value();
    // A Null date leaves TCDate at the value it had.
    if (!date.IsNull()) TCDate = date.ToDate();
    TCComments = TextOf(rs->Fields("TCComments").Value());
    TCHeight = WithFallback(*rs, "TCFullViewHeight", "TCPreviewHeight");
    TCWidth = WithFallback(*rs, "TCFullViewWidth", "TCPreviewWidth");
    TCHidden = NullToZero(rs->Fields("TCMaximized").Value()).ToDouble() != 0;
    TCName = TextOf(rs->Fields("TCName").Value());
    TCID = NullToZero(rs->Fields("TemplateID").Value()).ToLong();
    TCChecksum = NullToZero(rs->Fields("TCChecksum").Value()).ToLong();
    TCDicomID = NullToZero(rs->Fields("TCDicomId").Value()).ToLong();
    const Variant forced = rs->Fields("TCForcedImageType").Value();
    // Null becomes -1 so that it stays apart from a stored 0; NullToZero alone would make the two
    // the same.
    TCForcedImageType = static_cast<xigImageTypes>(forced.IsNull() ? -1 : NullToZero(forced).ToLong());
    rs->Close();
    // Must follow the assignment of TCID, which is the key its query uses.
    LoadTemplateAttributes(Con);
}

int32_t cTemplate::LoadTemplateAttributes(const std::shared_ptr<ado::Connection>& Con) {
    auto rs = modGeneral::OpenQuery(
        "SELECT TemplateImageId, TemplateID, TAGroupName, TASequence, TARotation, "
        "TAFullViewWidth, TAFullViewHeight, TAFullViewPosX, TAFullViewPosY, "
        "TAPreviewWidth, TAPreviewHeight, TAPreviewPosX, TAPreviewPosY, TANumberInTemplate, TAProportions, "
        "TAComments, TATGId FROM TemplateAttribute_T WHERE TemplateID = ? ORDER BY TANumberInTemplate, TemplateImageId;",
        {Variant(TCID)}, Con);
    // A new collection is made instead of emptying the old one, and not until the query has
    // opened: if opening raises, the slots from before are still there.
    attributes_ = std::make_shared<cTemplateAttributes>();
    for (; !rs->Eof(); rs->MoveNext()) {
        auto slot = std::make_shared<cTemplateAttribute>();
        slot->TAComments = TextOf(rs->Fields("TAComments").Value());
        slot->TAHeight = WithFallback(*rs, "TAFullViewHeight", "TAPreviewHeight");
        slot->TAPosX = WithFallback(*rs, "TAFullViewPosX", "TAPreviewPosX");
        slot->TAPosY = WithFallback(*rs, "TAFullViewPosY", "TAPreviewPosY");
        slot->TAWidth = WithFallback(*rs, "TAFullViewWidth", "TAPreviewWidth");
        slot->TARotation = NullToZero(rs->Fields("TARotation").Value()).ToLong();
        slot->TASequence = NullToZero(rs->Fields("TASequence").Value()).ToLong();
        slot->ID = NullToZero(rs->Fields("TemplateImageId").Value()).ToLong();
        slot->TCID = NullToZero(rs->Fields("TemplateID").Value()).ToLong();
        slot->TANumberInTemplate = LeadingWhole(rs->Fields("TANumberInTemplate").Value());
        // A slot without a usable number takes its sequence instead. The query has already ordered
        // the rows by the stored column, so this does not move the slot within the collection.
        if (slot->TANumberInTemplate == 0) slot->TANumberInTemplate = slot->TASequence;
        slot->TAProportions = static_cast<float>(LeadingNumber(rs->Fields("TAProportions").Value()));
        // A Null, empty, negative or unreadable proportion arrives here as 0 and becomes 0.7.
        if (slot->TAProportions == 0) slot->TAProportions = kDefaultProportions;
        slot->AIID = LeadingWhole(rs->Fields("TATGId").Value());
        slot->TAADName = TextOf(rs->Fields("TAGroupName").Value());
        // Slot 57 gets the key "K57". The letter keeps the key from being taken for a position in
        // the collection.
        attributes_->Add(slot, Variant("K" + std::to_string(slot->ID)));
    }
    rs->Close();
    return attributes_->Count();
}

bool cTemplate::Save(const std::shared_ptr<ado::Connection>& Con) {
    ado::Connection& conn = Require(Con);
    // The order matters to the insert below, which reaches TCDicomId as values[6] and puts TCDate
    // in at position 1.
    std::vector<ColumnValue> values = {
        {"TCName", Variant(TCName)},
        {"TCComments", Variant(TCComments)},
        {"TCFullViewWidth", Variant(TCWidth)},
        {"TCFullViewHeight", Variant(TCHeight)},
        {"TCMaximized", modGeneral::BitParam(TCHidden)},
        {"TCChecksum", Variant(TCChecksum)},
        {"TCDicomId", Variant(TCDicomID)},
        {"TCForcedImageType", Variant(static_cast<int32_t>(TCForcedImageType))},
    };
    if (TCID > 0) {
        const BoundStatement update = UpdateStatement("TemplateCard_T", values, "TemplateId", Variant(TCID));
        conn.Execute(update.sql, update.parameters);
    } else {
        if (TCDicomID < 1) {
            vb::Randomize();
            // Rnd is at least 0 and below 1, so the number lies between 1000 and 100000999, which
            // fits int32_t; 0.5 gives 50001000.
            TCDicomID = static_cast<int32_t>(std::floor(vb::Rnd() * kRandomDicomIdRange)) + kFirstRandomDicomId;
            // The list was filled before the number was drawn, so its copy has to be replaced.
            // This must come before the next insertion, which moves TCDicomId from 6 to 7.
            values[6].value = Variant(TCDicomID);
        }
        // The date is written with a new card alone; an update leaves the stored one as it is.
        values.insert(values.begin() + 1, {"TCDate", modGeneral::DateParam(TCDate)});
        const BoundStatement insert = InsertStatement("TemplateCard_T", values);
        TCID = InsertReturningKey(conn, insert.sql, insert.parameters, "TemplateID");
        for (const auto& slot : *attributes_) {
            // With ID 0 each slot is inserted, even one loaded from another card. Setting TCID to
            // 0 on a loaded template and saving it therefore makes a copy with its own slot rows
            // and leaves the first card's slots in place.
            slot->ID = 0;
            slot->TCID = TCID;
        }
    }
    // For an existing card the slots are saved with the TCID they carry, so a slot added to it
    // needs the card's key set beforehand.
    for (const auto& slot : *attributes_) slot->Save(Con);
    return true;
}

}  // namespace BXClass
