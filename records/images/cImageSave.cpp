// Storing an image record: its row of ImageBild_T and its new comments.
#include <climits>

#include "platform/com/runtime.h"
#include "records/images/BoundStatement.h"
#include "records/images/cImage.h"
#include "records/modGeneral.h"

namespace BXClass {
namespace {

using com::Variant;
using modGeneral::BitParam;
using modGeneral::DateParam;
using modGeneral::FlagParam;

constexpr int32_t kCommentLength = 150;   // comment texts and signatures
constexpr int32_t kSaveExTeethLength = 180;
constexpr int32_t kPregnantNull = 10;     // the pregnancy value stored as NULL
constexpr int32_t kHardwareSourceThisLibrary = 100;

}  // namespace

// Writes the tooth list at full length and looks nothing up first: ID alone decides between update
// and insert, so an image with ID 0 is inserted even when its UID is already stored. The result is
// 0 whenever it returns; failures arrive as raised errors.
int32_t cImage::Save(const std::shared_ptr<ado::Connection>& Con) {
    Store(Con, false);
    return 0;
}

// Settles which row the image belongs to, then lets Store write it. The row is sought by ID when
// the caller asks for that and the image has one, otherwise by UID. With neither, lookup stays
// empty, no query runs and Store goes by ID alone.
int32_t cImage::SaveEx(bool CheckExistOnID, const std::shared_ptr<ado::Connection>& Con) {
    // The UID is compared as it is stored: without blanks around it.
    const std::string uid = vb::Trim(instanceUID);
    std::string lookup;
    std::vector<Variant> key;
    if (CheckExistOnID && ID != 0) {
        lookup = "SELECT * FROM ImageBild_T WHERE ImageBildID =?;";
        key = {Variant(ID)};
    } else if (!uid.empty()) {
        // Also the row an older program wrote with this UID.
        const ado::Connection::KeyCondition byUid =
            modGeneral::TextKeyCondition(Con, "SOPInstanceUID_NVC", uid, "ImageBildID");
        lookup = "SELECT * FROM ImageBild_T WHERE " + byUid.sql + byUid.order + ";";
        key = byUid.parameters;
    }
    if (!lookup.empty()) {
        auto rs = ado::Recordset::Create();
        rs->Open(lookup, key, Con, ado::adOpenForwardOnly, ado::adLockOptimistic);
        if (rs->Eof()) {
            ID = 0;  // gone, or never stored under this UID: stored as new
        } else if (ID == 0) {
            // Taking over the found row's ID turns the Store below into an update instead of a
            // second row with the same UID. An image that already has an ID keeps it and skips
            // this branch.
            ID = rs->Fields("ImageBildID").Value().ToLong();
            // Must follow the assignment above, because the stored comments are read and deleted
            // by this ID.
            ReconcileStoredComments(Con);
        }
        rs->Close();
    }
    Store(Con, true);
    return 0;
}

// The image adopts a stored row: its own comments that the row already has
// are dropped, and the row's deletion notes go now that the image is back.
void cImage::ReconcileStoredComments(const std::shared_ptr<ado::Connection>& Con) {
    // A scratch image that carries just the ID, so that the stored comments are read into its list
    // and not mixed into this image's own.
    cImage stored;
    stored.ID = ID;
    stored.GetComments(Con);
    auto own = Comments();
    // Runs from the end because a removal shifts the positions after it. Of three comments,
    // removing number 2 moves number 3 down to 2; going backwards that one has been compared
    // already, going forwards it would be skipped.
    for (int32_t i = own->Count(); i >= 1; --i) {
        const cStringItem& mine = Require(own->Item(Variant(i)));
        for (const auto& s : *stored.Comments()) {
            // Two comments count as the same by signature and text; their dates are not compared.
            if (s->Signature == mine.Signature && s->str == mine.str) {
                own->Remove(Variant(i));
                // The loop has to end here: mine refers to the comment just removed, which may no
                // longer exist.
                break;
            }
        }
    }
    // An image without a URL keeps its deletion notes; the duplicates above are dropped either
    // way.
    if (URL.empty()) return;
    for (const auto& s : *stored.Comments()) {
        // "Deleted " fills positions 1 to 8 and the date is expected in the 19 characters from
        // position 9, the length of yyyy-mm-dd hh:mm:ss. A remark such as "Deleted by mistake" has
        // no date there and stays.
        if (vb::Left(s->str, 8) == "Deleted " && vb::IsDate(Variant(vb::Mid(s->str, 9, 19)))) {
            // The match is by text, so identical notes of this image go with one statement. The 1
            // in tabelID is the value StoreComments writes for an image's comments.
            Require(Con).Execute(
                "DELETE * FROM Comments_T where CommentString = ? and objectID = ? and tabelID = 1",
                {Variant(s->str), Variant(ID)});
        }
    }
}

// The common part of Save and SaveEx: check the new comments' dates, update when there is an ID,
// insert when there is none, then store the comments. cutTeeth also tells which of the two called,
// and so what happens when the row has gone.
void cImage::Store(const std::shared_ptr<ado::Connection>& Con, bool cutTeeth) {
    ado::Connection& conn = Require(Con);
    // The comments' faults refuse the save before the image row is written.
    for (const auto& entry : *Comments()) {
        const cStringItem& item = Require(entry);
        // The result is dropped: the call is made for the error it raises. StoreComments converts
        // the same date again when it writes.
        if (!item.bSaved) DateParam(item.DateStamp);
    }
    // The horizontal value counts, but only when both directions are known: 300 and 300 give 300,
    // 300 and 0 give 0.
    const int32_t computedDPI = DPIX != 0 && DPIY != 0 ? DPIX : 0;
    // In the comma form a tooth such as "11," takes three characters, so 180 hold 60 teeth, more
    // than the 52 of a full chart. The image's own list is not shortened.
    const std::string teeth = cutTeeth ? modGeneral::LeftText(sTeeth, kSaveExTeethLength) : sTeeth;
    const std::string uid = vb::Trim(instanceUID);
    if (ID != 0) {
        // Capture date, root and pregnancy are missing here: they are written by the insert alone,
        // so changing them on a stored image does not reach its row. The AnatomicRegion column
        // takes ApprCrop, in the insert as well; the region code goes to AnaRegion.
        const BoundStatement update = UpdateStatement(
            "ImageBild_T",
            {{"ImageType", Variant(int32_t{ImageType})},
             {"GraphicURL_NVC", Variant(URL)},
             {"Approved", FlagParam(Approved)},
             {"MirrRotStatus", Variant(MirrRotStatus)},
             {"DPIY_INT", Variant(DPIY)},
             {"DPIX_INT", Variant(DPIX)},
             {"ComputedDPI_INT", Variant(computedDPI)},
             {"PriStructure", Variant(teeth)},
             {"Study_ID", Variant(studyID)},
             {"Series_ID", Variant(seriesID)},
             {"SOPInstanceUID_NVC", Variant(uid)},
             {"HardwareSourcetxt_NVC", Variant(HWSourceTxt)},
             {"ImageNumberInSeries", Variant(ImageNumberInSeries)},
             {"dicomStatus_INT", Variant(DicomStatus)},
             {"AnaRegion", Variant(AnaRegion)},
             {"AnaRegionMod", Variant(AnaRegionMod)},
             {"FrameNumber_INT", Variant(FrameNumber)},
             {"Gamma_INT", Variant(ApprGamma)},
             {"Invert_BT", BitParam(ApprInvert)},
             {"Contrast_INT", Variant(ApprContrast)},
             {"Brightness_INT", Variant(ApprBrightness)},
             {"CRC", Variant(CRC)},
             {"Laterality", Variant(Laterality)},
             {"PatientID", Variant(PatID)},
             {"Capture_Person_NVC", Variant(CapturePerson)},
             {"Responsible_Person_NVC", Variant(RespPerson)},
             {"Voltage_INT", Variant(Voltage_kV)},
             {"DCMDerived_BT", Variant(DCMDerived)},
             {"SubType_INT", Variant(SubType)},
             {"Current_INT", Variant(Current_mA)},
             {"AnatomicRegion", Variant(ApprCrop)},
             {"ExposureTime_F", Variant(ExposureTime_ms)}},
            "ImageBildID", Variant(ID));
        int32_t changed = 0;
        conn.Execute(update.sql, update.parameters, &changed);
        // No row changed: either the row went (another workstation deleted
        // it) or the host's trigger or policy kept a row that is there, which
        // stays as the host wants it. A gone row is never left as the
        // image's key: SaveEx (cutTeeth), which looks the image up, stores it
        // as new as when its lookup no longer finds it; Save, which only
        // updates, fails and leaves the image as it was.
        bool gone = false;
        // When the row is still there, the save goes on without an error and the comments are
        // stored all the same.
        if (changed == 0) {
            auto rs = modGeneral::OpenQuery("SELECT ImageBildID FROM ImageBild_T WHERE ImageBildID = ?", {Variant(ID)},
                                            Con);
            gone = rs->Eof();
            rs->Close();
        }
        if (gone) {
            if (!cutTeeth)
                com::Raise(ado::errRowChanged, "BXClass",
                           "The image's row is gone: another workstation deleted it after it was read.");
            ID = 0;
        }
    }
    // A second test and not an else, because the update above clears ID when SaveEx finds its row
    // gone, and that image must be inserted in the same call.
    if (ID == 0) {
        Variant pregnant = Variant::Null();
        if (Pregnant != kPregnantNull) {
            // Checked before the cast, which would otherwise change the number silently: 40000
            // would become -25536.
            if (Pregnant < INT16_MIN || Pregnant > INT16_MAX) com::Raise(com::errOverflow, "BXClass");
            pregnant = Variant(static_cast<int16_t>(Pregnant));
        }
        // Fillers for columns that get a fixed 0 or empty text in a new row; the update leaves
        // those columns alone.
        const Variant none(int32_t{0});
        // The braces matter: with round brackets this line would declare a function instead of a
        // variable.
        const Variant noText{std::string()};
        const BoundStatement insert = InsertStatement(
            "ImageBild_T",
            {{"ToothCollectionID", none},
             {"PatientID", Variant(PatID)},
             {"DateCaptured_SD", DateParam(dateTime)},
             {"Comments_NVC", noText},
             {"StandCollName_NVC", noText},
             {"ComputedDPI_INT", Variant(computedDPI)},
             {"HardwareSourceId_INT", Variant(kHardwareSourceThisLibrary)},
             {"HardwareSourcetxt_NVC", Variant(HWSourceTxt)},
             {"RootId", Variant(RootId)},
             {"GraphicURL_NVC", Variant(URL)},
             {"Invert_BT", BitParam(ApprInvert)},
             {"StretchIntens_BT", BitParam(false)},
             {"Rotation_INT", none},
             {"Contrast_INT", Variant(ApprContrast)},
             {"Brightness_INT", Variant(ApprBrightness)},
             {"Histogram_BT", BitParam(false)},
             {"ExposureTime_F", Variant(ExposureTime_ms)},
             {"HorizMirror_BT", BitParam(false)},
             {"VerticalMirror_BT", BitParam(false)},
             {"Responsible_Person_NVC", Variant(RespPerson)},
             {"Approved", FlagParam(Approved)},
             {"MirrRotStatus", Variant(MirrRotStatus)},
             {"ImageType", Variant(int32_t{ImageType})},
             {"CRC", Variant(CRC)},
             {"DPIY_INT", Variant(DPIY)},
             {"DPIX_INT", Variant(DPIX)},
             {"Voltage_INT", Variant(Voltage_kV)},
             {"Current_INT", Variant(Current_mA)},
             {"Capture_Person_NVC", Variant(CapturePerson)},
             {"Pregnant_BT", pregnant},
             {"XRaySource_NVC", noText},
             {"PrevXrayDate_DT", DateParam(0)},
             {"Dosage_INT", none},
             {"Study_ID", Variant(studyID)},
             {"Series_ID", Variant(seriesID)},
             {"SOPInstanceUID_NVC", Variant(uid)},
             {"ImageNumberInSeries", Variant(ImageNumberInSeries)},
             {"DicomStatus_INT", Variant(DicomStatus)},
             {"FrameNumber_INT", Variant(FrameNumber)},
             {"AnatomicRegion", Variant(ApprCrop)},
             {"DCMDerived_BT", Variant(DCMDerived)},
             {"Laterality", Variant(Laterality)},
             {"AnaRegion", Variant(AnaRegion)},
             {"AnaRegionMod", Variant(AnaRegionMod)},
             {"PriStructure", Variant(teeth)},
             {"SubType_INT", Variant(SubType)},
             {"Gamma_INT", Variant(ApprGamma)}});
        // When the insert raises, ID stays 0 and a later save tries the insert again.
        ID = InsertReturningKey(conn, insert.sql, insert.parameters, "ImageBildID");
    }
    // Comes last because the comments are stored under the image's ID, which a new image has only
    // after the insert.
    StoreComments(conn);
}

// Writes the comments not yet marked as saved. Signature and text are cut to 150 characters on
// their way to the database, while the item in memory keeps its full text.
void cImage::StoreComments(ado::Connection& Con) {
    for (const auto& entry : *Comments()) {
        cStringItem& item = Require(entry);
        if (item.bSaved) continue;
        Con.Execute(
            "INSERT INTO Comments_T ( dates, signature, tabelID, objectID,commentString ) VALUES (?, ?, 1, ?, ?)",
            {DateParam(item.DateStamp), Variant(modGeneral::LeftText(item.Signature, kCommentLength)), Variant(ID),
             Variant(modGeneral::LeftText(item.str, kCommentLength))});
        // Marked one by one, after each insert: if the third of three fails, the first two are not
        // written again by the next save.
        item.bSaved = true;
    }
}

}  // namespace BXClass
