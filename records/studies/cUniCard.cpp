/*
 * Puts one patient's saved image cards and series into a single list sorted by date, and later
 * loads one entry in full. The list method reads cards and then series into a working collection,
 * deleting stale empty series on the way, and merges that into the list at the end. Entries in the
 * list carry descriptive values; placed images, templates and image collections come with the full
 * load. For a series that load also lays out a card, which needs the images and the template to be
 * there first. Listing reports COM errors in a message box, while the full load passes them to its
 * caller.
 */
#include "records/studies/cUniCard.h"

#include <cmath>
#include <string>

#include "platform/com/classes.h"
#include "platform/com/runtime.h"
#include "platform/forms/dialogs.h"
#include "records/images/BoundStatement.h"
#include "records/modGeneral.h"

namespace BXClass {
namespace {

// These two objects exist for what their constructors do at program start: tie each ProgID to a
// factory for its class. No code refers to them by name.
const com::ClassRegistrar g_card("BXClass.cUniCard", com::FactoryOf<cUniCard>());
const com::ClassRegistrar g_cards("BXClass.cUniCards", com::FactoryOf<cUniCards>());

using com::Variant;
using modGeneral::NullToZero;
using modGeneral::TextOf;

// Card size for a series whose template has 0 for a side. A template that was not found still has
// both sides at 0, so its card becomes 1000 wide and 700 high.
constexpr double kDefaultCardHeight = 700;
constexpr double kDefaultCardWidth = 1000;
constexpr int16_t kSeriesCardMirrRotStatus = 1;
// An empty series younger than this may still be receiving its images.
constexpr double kEmptySeriesGraceMinutes = 10;

// The person number's condition goes between the two.
constexpr const char* kCardsOfPatient =
    "SELECT Patient_T.PatientID as PatientID,  Patient_T.*, ImageCard_T.* FROM Patient_T INNER JOIN ImageCard_T "
    "ON Patient_T.PatientId=ImageCard_T.PatientId WHERE ";
// Takes the place of the key condition's own order in the card query. The merge sorts by date
// anyway, so this order matters for entries with equal sort dates, which stay in the order they
// were read.
constexpr const char* kCardsOrder = " ORDER BY ICDateCreated desc ";

// Gives one row per series with sums over its images. The file name condition belongs to the join
// and not to the WHERE, so a series without usable images still yields a row, with Null in
// ZeroImages. ImageCount counts joined rows and is therefore 1, not 0, for such a series;
// emptiness has to be read from ZeroImages.
constexpr const char* kSeriesOfPatient =
    "SELECT Series_T.Template_ID, Series_T.SeriesDescription, Series_T.SeriesDateTime, Series_T.Derived_BT, "
    "Series_T.NumberOfImages, Series_T.Series_ID, Series_T.SeriesNumber,Series_T.SeriesInstanceUID,"
    "Series_T.OrgServerID , Study_T.StudyInstanceUID,Study_T.ReferDrName, Study_T.PhysOfRecord, Study_T.StudyDesc , "
    "Study_T.StudyDateTime, Study_T.StudyID, Study_T.Study_ID, Study_T.PatientID, Study_T.Accessionnumber, "
    "Count(Series_T.Series_ID) AS ImageCount, Max(ImageBild_T.ImageBildID) AS ZeroImages, "
    "Sum(ImageBild_T.Approved) AS ApprovedSum, Sum(ImageBild_T.DicomStatus_INT) AS DicomStatusSum, "
    "series_T.ICShortcut FROM (Study_T INNER JOIN Series_T ON Study_T.Study_ID = Series_T.study_id) "
    "LEFT JOIN ImageBild_T ON (Series_T.Series_ID = ImageBild_T.Series_ID and ImageBild_T.GraphicURL_NVC <> '') "
    "Where Study_T.patientid =? GROUP BY Series_T.Series_ID, Study_T.StudyInstanceUID, Study_T.StudyDateTime, "
    "Study_T.StudyID,Study_T.StudyDesc, Study_T.ReferDrName, Series_T.SeriesInstanceUID, Series_T.SeriesNumber, "
    "Study_T.Study_ID, Study_T.PatientID,  Study_T.PhysOfRecord,Study_T.Accessionnumber, Series_T.SeriesNumber,"
    "series_T.ICShortcut, Series_T.NumberOfImages, Series_T.OrgServerID, Series_T.SeriesDescription, "
    "Series_T.SeriesDateTime, Series_T.Derived_BT,Series_T.Template_ID "
    "ORDER BY Study_T.StudyDateTime DESC, Series_T.Series_ID DESC";

// The full-view size, or the preview's when that is 0 or Null, rounded
// halves to even.
int32_t SizeOf(ado::Recordset& rs, const char* full, const char* preview) {
    // A Null counts as 0 here, so it leads to the preview column too. With a full height of 0 and
    // a preview height of 350.5 the result is 350, while 351.5 would give 352.
    double value = NullToZero(rs.Fields(full).Value()).ToDouble();
    if (value == 0) value = NullToZero(rs.Fields(preview).Value()).ToDouble();
    return Variant(std::nearbyint(value)).ToLong();
}

int32_t RoundedSize(double value) { return Variant(std::nearbyint(value)).ToLong(); }

}  // namespace

// The series has to be tested first: a series entry also holds an Imagecard once
// BuildCardFromSeries has run, and the other order would turn it into a saved card.
CardTypes cUniCard::CardType() const {
    if (Series) return ctseries;
    if (Imagecard) return ctImagecard;
    return ctUnknown;
}

// Goes by CardType, so the card laid out for a series never supplies the date. An entry without
// any date gets 0 and sorts behind those with later dates.
double cUniCard::SortDate() const {
    switch (CardType()) {
    case ctImagecard: return Imagecard->ICCreateDate != 0 ? Imagecard->ICCreateDate : Imagecard->ICLastUpdate;
    case ctseries:
        if (Series->SeriesDateTime != 0) return Series->SeriesDateTime;
        return Study ? Study->dateTime : 0;
    case ctUnknown: break;
    }
    return 0;
}

// The CardType argument picks the branch, not what the entry holds. The objects already present
// are kept and completed, and missing ones are read from the database, a series by UID when one is
// given and otherwise by ID.
int32_t cUniCard::LoadCardFull(const std::shared_ptr<ado::Connection>& conn, const std::string& UID, int32_t& ID,
                               CardTypes CardType) {
    // Set before the branches so that an unknown type, or a card without placed images, ends with
    // an empty collection instead of a null pointer or the images of an earlier load.
    colImages = std::make_shared<cImages>();
    if (CardType == ctImagecard) {
        // An entry from the list already has its card's own values and lacks just the placed
        // images; an entry without a card reads it by ID.
        if (!Imagecard) {
            Imagecard = std::make_shared<cImagecard>();
            Imagecard->GetImageCard(conn, ID);
        } else {
            Imagecard->LoadImageAttributes(conn);
        }
        // The clause names image keys only, never text from outside.
        std::string clause;
        // Numbers the placed images from 1 in collection order, in memory. Stored sequences 5 and
        // 9 become 1 and 2.
        int32_t sequence = 0;
        for (const auto& placed : *Imagecard->ImagecardAttributes()) {
            placed->IASequence = ++sequence;
            clause += " ImageBildID=" + std::to_string(placed->ImageID) + " OR";
        }
        // Each term ends in "OR", so cutting two characters removes the last one: images 12 and 15
        // leave " ImageBildID=12 OR ImageBildID=15 ". Without terms the load is skipped, as a bare
        // WHERE would not be valid SQL.
        if (!clause.empty()) {
            clause.resize(clause.size() - 2);
            colImages->LoadAll4Object(conn, iootImageCard, 0, "WHERE" + clause);
        }
    } else if (CardType == ctseries) {
        if (!Series) {
            Series = std::make_shared<cSerie>();
            Series->loadSeries(!UID.empty() ? UID : std::to_string(ID), conn);
        }
        // The images are looked up by key, so a caller who gave just a UID needs the key filled in
        // first. A non-zero ID is used as it stands and must belong to the same series.
        if (ID == 0) ID = Series->ID;
        colImages->LoadAll4Object(conn, iootSeries, ID);
        // Series refer to templates by DICOM ID, hence the 0 for the template's own key. The
        // layout comes last because it reads both the images and the template.
        Template = std::make_shared<cTemplate>();
        Template->GetTemplate(conn, 0, Series->TemplateID);
        BuildCardFromSeries();
    }
    return 0;
}

// Needs Template and colImages to be set, and replaces any card the entry had. The default sizes
// are written into Template itself, so the layout and later readers see the same size as the card.
void cUniCard::BuildCardFromSeries() {
    Imagecard = std::make_shared<cImagecard>();
    if (Template->TCHeight == 0) Template->TCHeight = kDefaultCardHeight;
    if (Template->TCWidth == 0) Template->TCWidth = kDefaultCardWidth;
    Imagecard->ICHeight = RoundedSize(Template->TCHeight);
    Imagecard->ICWidth = RoundedSize(Template->TCWidth);
    modGeneral::LayOutImagesOnCard(*Imagecard, *colImages, *Template, kSeriesCardMirrRotStatus);
}

// An empty sKey adds the entry without a key, but an empty sBefore is still passed on as a key and
// matches no entry. The entry's own Key field is left alone.
bool cUniCards::AddObj(const std::shared_ptr<cUniCard>& oUC, const std::string& sKey, const std::string& sBefore) {
    col_.Add(oUC, sKey.empty() ? Variant() : Variant(sKey), Variant(sBefore));
    return true;
}

// Reads into a working collection and touches the list in the final merge, so an error while
// reading leaves the list as it was. Series deleted before the error are not brought back here.
int32_t cUniCards::GetICAndSEList4Patient(const std::shared_ptr<ado::Connection>& conn, const std::string& sPID,
                                          int32_t /*lPID*/, const com::Variant& /*FromDate*/,
                                          const com::Variant& /*ToDate*/) {
    // Marks the progress and is shown in the error message, which makes it part of the visible
    // text; the tests expect certain numbers.
    int32_t step = 0;
    int32_t patient = 0;
    try {
        Require(conn).SetCursorLocation(ado::adUseClient);
        com::TypedCollection<cUniCard> working;

        int32_t found = 0;
        // Also the patient an older program wrote with the number, but only
        // where no row holds it exactly: beside such a row, the older one is
        // another patient's (as a save takes it), whose cards are not listed.
        ado::Connection::KeyCondition number =
            modGeneral::TextKeyCondition(conn, "PersonNr_CH", sPID, "Patient_T.PatientID");
        const std::string exactly = "PersonNr_CH = ?";
        if (number.sql != exactly) {
            auto exact =
                modGeneral::OpenQuery("SELECT PatientID FROM Patient_T WHERE " + exactly, {Variant(sPID)}, conn);
            // Condition, parameters and order are replaced together because the card query and the
            // patient lookup are both built from them.
            if (!exact->Eof()) number = {exactly, {Variant(sPID)}, " ORDER BY Patient_T.PatientID"};
            exact->Close();
        }
        auto rs = modGeneral::OpenQuery(kCardsOfPatient + number.sql + kCardsOrder, number.parameters, conn);
        step = 1;
        for (; !rs->Eof(); rs->MoveNext()) {
            step = 2;
            auto entry = std::make_shared<cUniCard>();
            entry->Imagecard = std::make_shared<cImagecard>();
            cImagecard& card = *entry->Imagecard;
            card.ICCreateDate = rs->Fields("ICDateCreated").Value().ToDate();
            // Null in this column raises an error that ends the whole call, unlike TextOf, which
            // turns a Null into empty text for the study columns below.
            card.ICDescription = rs->Fields("ICDescription").Value().ToString();
            card.ICHeight = SizeOf(*rs, "ICFullViewHeight", "ICPreviewHeight");
            card.ICWidth = SizeOf(*rs, "ICFullViewWidth", "ICPreviewWidth");
            card.ICLastUpdate = rs->Fields("ICLastUpdate").Value().ToDate();
            card.ICName = rs->Fields("ICName").Value().ToString();
            card.ICID = rs->Fields("ImageCardID").Value().ToLong();
            card.ICPID = rs->Fields("PatientID").Value().ToLong();
            step = 3;
            found = card.ICPID;
            // The prefix keeps a card and a series with the same number apart: 12 gives "IC12" and
            // "SE12".
            entry->Key = "IC" + std::to_string(card.ICID);
            working.Add(entry, Variant(entry->Key));
            step = 4;
        }
        rs->Close();
        step = 5;

        // The card query joins patients to cards, so a patient without cards gives no row there
        // and is looked up directly.
        if (found == 0) {
            rs = modGeneral::OpenQuery("SELECT Patient_T.* FROM Patient_T WHERE " + number.sql + number.order,
                                       number.parameters, conn);
            if (!rs->Eof()) found = rs->Fields("PatientID").Value().ToLong();
            rs->Close();
        }
        // Assigned once both lookups are done. An error before this point returns 0, a later one
        // returns the patient's key.
        patient = found;
        step = 6;

        // Taken once, so that every row is judged against the same moment. At 12:00 the limit is
        // 11:50: an empty series of 11:55 stays, one of exactly 11:50 goes.
        const double keepAfter =
            vb::DateAdd("n", -kEmptySeriesGraceMinutes, Variant::Date(vb::Now().days)).days;
        rs = modGeneral::OpenQuery(kSeriesOfPatient, {Variant(patient)}, conn);
        step = 7;
        int32_t lastStudy = 0;
        std::shared_ptr<cStudy> study;
        for (; !rs->Eof(); rs->MoveNext()) {
            step = 8;
            auto value = [&](const char* column) { return rs->Fields(column).Value(); };
            const int32_t studyKey = value("Study_ID").ToLong();
            // Consecutive rows of the same study share one cStudy object; a change of key starts a
            // new one.
            if (studyKey != lastStudy) {
                study = std::make_shared<cStudy>();
                const Variant studyId = value("StudyID");
                study->studyID = studyId.ToString().empty() ? "&NEWSTUDY" : studyId.ToString();
                study->dateTime = value("StudyDateTime").ToDate();
                study->description = value("StudyDesc").ToString();
                study->ID = studyKey;
                study->instanceUID = value("StudyInstanceUID").ToString();
                study->referDrName = TextOf(value("ReferDrName"));
                study->PhysOfRecord = TextOf(value("PhysOfRecord"));
                study->accessionNumber = TextOf(value("AccessionNumber"));
                lastStudy = studyKey;
            }
            step = 9;
            auto entry = std::make_shared<cUniCard>();
            auto series = std::make_shared<cSerie>();
            entry->Series = series;
            step = 10;
            series->ID = value("Series_ID").ToLong();
            series->OrgServer = NullToZero(value("orgServerID")).ToLong();
            series->SeriesDescription = TextOf(value("SeriesDescription"));
            const double stored = NullToZero(value("SeriesDateTime")).ToDate();
            // As the series' own save writes it: to the second.
            series->SeriesDateTime = modGeneral::ToTheSecond(stored);
            step = 11;

            const int32_t imageCount = value("ImageCount").ToLong();
            if (value("ZeroImages").IsNull()) {
                // An undated series has 0 here, which is never later than the limit, so it is
                // deleted like an old one. The age test uses the stored date, not the one rounded
                // to the second.
                if (series->OrgServer != 0 || !(stored > keepAfter)) {
                    series->Delete(conn);
                    continue;
                }
                series->location = gdcmObjectLocUnknown;
                series->Approved = false;
            } else {
                series->ImgCount = imageCount;
                const Variant statusSum = value("DicomStatusSum");
                // Holds when the images add up to 2 each: four images with 2, 2, 2, 2 give 8 and
                // match, while 2, 2, 1, 2 give 7 and leave the series local.
                const bool bothPlaces = !statusSum.IsNull() && statusSum.ToDouble() == 2.0 * imageCount;
                series->location = bothPlaces ? gdcmObjectLocBoth : gdcmObjectLocLocal;
            }
            step = 12;

            const Variant approvedSum = value("ApprovedSum");
            // Approved images may be stored as -1, so the sign is dropped: four approved images
            // sum to -4 and match a count of 4, three of four do not.
            series->Approved = !approvedSum.IsNull() && std::fabs(approvedSum.ToDouble()) == imageCount;
            // A kept empty series has nothing waiting for approval.
            if (series->location == gdcmObjectLocUnknown) series->Approved = true;
            const Variant number = value("SeriesNumber");
            if (!number.IsNull() && !number.ToString().empty()) series->seriesNumber = number.ToString();
            series->instanceUID = value("SeriesInstanceUID").ToString();
            series->studyID = value("study_id").ToLong();
            step = 13;
            series->SeriesDerived = NullToZero(value("Derived_BT")).ToDouble() != 0;
            series->TemplateID = NullToZero(value("template_ID")).ToLong();
            entry->Fullyloaded = false;
            entry->Study = study;
            entry->Key = "SE" + std::to_string(series->ID);
            working.Add(entry, Variant(entry->Key));
            step = 14;
        }
        step = 15;

        // Newest first; among equal dates the one added first stays first.
        for (const auto& entry : working) {
            // Inserts before the first entry with an earlier date, which relies on the list being
            // in descending order already. Cards come before series in the working collection, so
            // a card precedes a series of the same date. A key that is already in the list raises
            // an error and stops the merge there.
            const double date = entry->SortDate();
            bool placed = false;
            for (int32_t i = 1; i <= col_.Count(); ++i) {
                step = 16;
                if (col_.Item(Variant(i))->SortDate() < date) {
                    col_.Add(entry, Variant(entry->Key), Variant(i));
                    placed = true;
                    break;
                }
                step = 17;
            }
            if (!placed) col_.Add(entry, Variant(entry->Key));
        }
        rs->Close();
        step = 18;
    } catch (const com::Error& e) {
        // COM errors end here; other exceptions go on to the caller. Entries merged before the
        // error stay in the list.
        vb::MsgBox("cUniCards.GetICAndSEList4Patient error: " + std::to_string(e.Number) + ", " +
                       std::to_string(step) + "\r\n" + e.Description,
                   vb::vbOKOnly);
    }
    return patient;
}

}  // namespace BXClass
