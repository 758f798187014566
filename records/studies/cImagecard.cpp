/*
 * Loads an image card with its placed images and writes both back. Loading reads the card's row
 * first, since its key selects the image rows, and each image then fetches its own manipulations.
 * Saving goes the same way: the card is updated or inserted first, so that its key is known when
 * the images are saved. ICID ties the two together, and 0 marks a card that has no row yet.
 */
#include "records/studies/cImagecard.h"

#include <cmath>

#include "platform/com/classes.h"
#include "platform/com/runtime.h"
#include "platform/forms/dialogs.h"
#include "records/images/BoundStatement.h"
#include "records/modGeneral.h"

namespace BXClass {
namespace {

const com::ClassRegistrar g_registrar("BXClass.cImagecard", com::FactoryOf<cImagecard>());

using com::Variant;
using modGeneral::NullToZero;
using modGeneral::TextOf;

// The absolute full-view size, or the preview's when that is 0 or Null,
// rounded halves to even.
int32_t CardSize(ado::Recordset& rs, const char* full, const char* preview) {
    // The sign is dropped and halves go to the even neighbour: -400 gives 400, 2.5 gives 2 and 3.5
    // gives 4.
    double value = std::fabs(NullToZero(rs.Fields(full).Value()).ToDouble());
    if (value == 0) value = std::fabs(NullToZero(rs.Fields(preview).Value()).ToDouble());
    return Variant(std::nearbyint(value)).ToLong();
}

}  // namespace

// The result is empty whether or not the card was found. Without a row the object keeps its
// previous values, so a caller can tell only from the fields.
Variant cImagecard::GetImageCard(const std::shared_ptr<ado::Connection>& conn, int32_t lICID) {
    auto rs = modGeneral::OpenQuery("SELECT * FROM ImageCard_T WHERE ImageCardID = ?;", {Variant(lICID)}, conn);
    if (rs->Eof()) {
        rs->Close();
        return {};
    }
    ICCreateDate = NullToZero(rs->Fields("ICDateCreated").Value()).ToDate();
    ICDescription = TextOf(rs->Fields("ICDescription").Value());
    ICHeight = CardSize(*rs, "ICFullViewHeight", "ICPreviewHeight");
    ICWidth = CardSize(*rs, "ICFullViewWidth", "ICPreviewWidth");
    ICLastUpdate = NullToZero(rs->Fields("ICLastUpdate").Value()).ToDate();
    ICName = TextOf(rs->Fields("ICName").Value());
    ICID = NullToZero(rs->Fields("ImageCardID").Value()).ToLong();
    ICPID = NullToZero(rs->Fields("PatientID").Value()).ToLong();
    rs->Close();
    // Queries by the ICID member, so it has to come after the fields are set.
    LoadImageAttributes(conn);
    return {};
}

// A com::Error ends in a message box and a result of 0, the same as for a card without images, so
// GetImageCard carries on after a failure.
int32_t cImagecard::LoadImageAttributes(const std::shared_ptr<ado::Connection>& conn) {
    try {
        // In their order on the card, whatever order the engine keeps rows in.
        auto rs = modGeneral::OpenQuery(
            "SELECT * FROM ImageAttribute_T WHERE ImageCardID = ? ORDER BY IASequence, ImageAttributeID;",
            {Variant(ICID)}, conn);
        // Detaches the rows from the connection, which the loop uses again for each image's
        // manipulations.
        rs->SetActiveConnection(nullptr);
        // Replaced only once the query has succeeded; if that fails, the earlier placed images
        // remain.
        attributes_ = std::make_shared<cImagecardAttributes>();
        for (; !rs->Eof(); rs->MoveNext()) {
            auto placed = std::make_shared<cImagecardAttribute>();
            placed->IAComments = TextOf(rs->Fields("IAComments").Value());
            placed->IAHeight = NullToZero(rs->Fields("IAFullViewHeight").Value()).ToDouble();
            placed->IAWidth = NullToZero(rs->Fields("IAFullviewWidth").Value()).ToDouble();
            placed->IAPosX = NullToZero(rs->Fields("IAFullViewPosX").Value()).ToDouble();
            placed->IAPosY = NullToZero(rs->Fields("IAFullViewPosY").Value()).ToDouble();
            placed->IASequence = NullToZero(rs->Fields("IASequence").Value()).ToLong();
            placed->ID = NullToZero(rs->Fields("ImageAttributeID").Value()).ToLong();
            placed->ImageID = NullToZero(rs->Fields("ImageBildId").Value()).ToLong();
            placed->ICID = NullToZero(rs->Fields("ImageCardID").Value()).ToLong();
            placed->IAMirrRotStatus = NullToZero(rs->Fields("IAMirrRotStatus").Value()).ToInteger();
            placed->LoadImageManipulations(conn);
            attributes_->Add(placed, Variant("K" + std::to_string(placed->ID)));
        }
        rs->Close();
        return attributes_->Count();
    } catch (const com::Error& e) {
        vb::MsgBox("cImageCard.LoadImageAttribues: (" + vb::CStr(Variant(vb::Now())) + ") " + std::to_string(e.Number) +
                       " " + e.Description,
                   vb::vbOKOnly, modGeneral::kMessageTitle);
        return 0;
    }
}

bool cImagecard::Save(const std::shared_ptr<ado::Connection>& conn) {
    ado::Connection& c = Require(conn);
    std::vector<ColumnValue> values = {
        {"PatientID", Variant(ICPID)},
        {"ICName", Variant(ICName)},
        {"ICLastUpdate", modGeneral::DateParam(ICLastUpdate)},
        {"ICDescription", Variant(ICDescription)},
        {"ICFullViewWidth", Variant(ICWidth)},
        {"ICFullViewHeight", Variant(ICHeight)},
        {"ICMaximized", Variant(int32_t{0})},
    };
    if (ICID != 0) {
        const BoundStatement update = UpdateStatement("ImageCard_T", values, "ImageCardId", Variant(ICID));
        c.Execute(update.sql, update.parameters);
        // Placed images added since the load belong to this card too.
        for (const auto& placed : *attributes_) {
            // Only images without a card are claimed here; a new card, below, stamps its key on
            // all of them.
            if (placed->ICID == 0) placed->ICID = ICID;
        }
    } else {
        // The creation date is written with a new row only, so later updates leave it as it was.
        values.insert(values.begin() + 2, {"ICDateCreated", modGeneral::DateParam(ICCreateDate)});
        const BoundStatement insert = InsertStatement("ImageCard_T", values);
        // The images refer to the card by this key, so the insert has to come before their own
        // saves.
        ICID = InsertReturningKey(c, insert.sql, insert.parameters, "ImageCardID");
        for (const auto& placed : *attributes_) placed->ICID = ICID;
    }
    int32_t sequence = 1;
    for (const auto& placed : *attributes_) {
        // Entries without an image are not saved and use up no number: ImageIDs 7, 0 and 9 give
        // sequence 1 to the first and 2 to the last.
        if (placed->ImageID == 0) continue;
        // The sequence has to stay within 16 bits, so the 32768th image raises the overflow error.
        if (sequence > INT16_MAX) com::Raise(com::errOverflow, "BXClass");
        placed->IASequence = sequence++;
        placed->Save(conn);
    }
    return true;
}

}  // namespace BXClass
