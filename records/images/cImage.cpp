/*
 * Reads an image's database row into the object's properties and its stored comments into the
 * comment collection. GetImage queries one row and hands it to GetFromRecord, which works on the
 * current row of whatever recordset it is given. GetComments looks comments up by ID, so the image
 * must be loaded or its ID set first; it passes each row to addComment, which puts it in front of
 * the others.
 */
#include "records/images/cImage.h"

#include <functional>

#include "platform/com/classes.h"
#include "platform/com/runtime.h"
#include "records/modGeneral.h"

namespace BXClass {
namespace {

const com::ClassRegistrar g_registrar("BXClass.cImage", com::FactoryOf<cImage>());

using com::Variant;
using modGeneral::NullToZero;

// One step of reading a row. An error of the lookup or the conversion
// leaves that property alone, so one bad column never keeps the columns
// after it from being read.
void Quietly(const std::function<void()>& step) {
    // Only com::Error is swallowed here; any other exception still reaches the caller.
    try {
        step();
    } catch (const com::Error&) {
    }
}

// The column lookup runs inside the guarded step, so a column the query did not select is skipped
// just like a value that will not convert. The assignment comes after the conversion, so a failed
// conversion leaves the old value whole.
void ReadField(ado::Recordset& rs, const char* name, const std::function<void(const Variant&)>& assign) {
    Quietly([&] { assign(rs.Fields(name).Value()); });
}

// A text column as the host reads it: Null is the empty text.
std::string TextOf(const Variant& v) { return v.IsNull() || v.IsEmpty() ? std::string() : v.ToString(); }

}  // namespace

cImage::cImage() : comments_(std::make_shared<cComments>()) {}

std::shared_ptr<cComments> cImage::Comments() {
    // SetComments may have stored a null pointer. addComment and GetComments go through this
    // getter, so they can use the result unchecked.
    if (!comments_) comments_ = std::make_shared<cComments>();
    return comments_;
}

bool cImage::GetImage(const std::shared_ptr<ado::Connection>& Con, int32_t ImageBildID) {
    // RootId exists in both joined tables and so needs its table name. The LEFT JOIN keeps an
    // image whose root row is missing; the Root_T columns are then Null.
    const std::string sql =
        "SELECT "
        "ImageBildID, ToothCollectionID, PatientID, "
        "DateCaptured_SD, Comments_NVC, StandCollName_NVC, "
        "ComputedDPI_INT, HardwareSourceId_INT, HardwareSourcetxt_NVC, "
        "ImageBild_T.RootId, GraphicURL_NVC, Invert_BT, StretchIntens_BT, "
        "Rotation_INT, Contrast_INT, Brightness_INT, Histogram_BT, "
        "ExposureTime_F, HorizMirror_BT, VerticalMirror_BT, CRC, "
        "Responsible_Person_NVC, Approved, ImageType, MirrRotStatus, "
        "DPIY_INT, DPIX_INT, Voltage_INT, Current_INT, "
        "Capture_Person_NVC, Pregnant_BT, XRaySource_NVC, PrevXrayDate_DT, Dosage_INT, "
        "Root_T.Status, Root_T.RootDirectory, Study_ID, Series_ID, SOPInstanceUID_NVC, ImageNumberInSeries, "
        "DicomStatus_INT ,FrameNumber_INT,AnatomicRegion, "
        "DCMDerived_BT, Laterality, AnaRegion, AnaRegionMod, PriStructure, SubType_INT, Gamma_INT "
        "FROM ImageBild_T "
        "LEFT JOIN Root_T ON ImageBild_T.RootId=Root_T.RootId "
        "Where ImageBildID = ?;";
    try {
        auto rs = ado::Recordset::Create();
        rs->SetCursorLocation(ado::adUseClient);
        rs->Open(sql, {Variant(ImageBildID)}, Con, ado::adOpenForwardOnly, ado::adLockReadOnly, ado::adCmdText);
        // Detaches the rows from the connection before they are read. This relies on the
        // client-side cursor, which has to be chosen before Open.
        rs->SetActiveConnection(nullptr);
        const bool found = !rs->Eof();
        // With no row found, the properties keep what they held before, so a reused object still
        // shows the earlier image after a False.
        if (found) GetFromRecord(*rs);
        rs->Close();
        return found;
    } catch (const com::Error& e) {
        // A database whose table lacks a selected column has no such image.
        if (e.Number == ado::errParamNotOptional) return false;
        throw;
    }
}

// Neither moves nor closes the recordset; that is left to the caller. Properties whose columns are
// absent keep their values, so filling a used object from a narrower query mixes two images.
void cImage::GetFromRecord(ado::Recordset& rs) {
    // Any nonzero number counts as approved, so both 1 and -1 give True.
    ReadField(rs, "Approved", [&](const Variant& v) { Approved = NullToZero(v).ToDouble() != 0; });
    ReadField(rs, "Brightness_INT", [&](const Variant& v) { ApprBrightness = NullToZero(v).ToLong(); });
    ReadField(rs, "Contrast_INT", [&](const Variant& v) { ApprContrast = NullToZero(v).ToLong(); });
    ReadField(rs, "DateCaptured_SD", [&](const Variant& v) { dateTime = NullToZero(v).ToDate(); });
    ReadField(rs, "ExposureTime_F", [&](const Variant& v) { ExposureTime_ms = NullToZero(v).ToLong(); });
    ReadField(rs, "GraphicURL_NVC", [&](const Variant& v) { URL = TextOf(v); });
    ReadField(rs, "HardwareSourcetxt_NVC", [&](const Variant& v) { HWSourceTxt = TextOf(v); });
    ReadField(rs, "ImageBildID", [&](const Variant& v) { ID = NullToZero(v).ToLong(); });
    ReadField(rs, "ImageType",
              [&](const Variant& v) { ImageType = static_cast<xigImageTypes>(NullToZero(v).ToLong()); });
    ReadField(rs, "Invert_BT", [&](const Variant& v) { ApprInvert = NullToZero(v).ToInteger() != 0; });
    ReadField(rs, "PatientID", [&](const Variant& v) { PatID = NullToZero(v).ToLong(); });
    ReadField(rs, "Responsible_Person_NVC", [&](const Variant& v) { RespPerson = TextOf(v); });
    // A query that names the column without its table gives it as "RootId".
    Quietly([&] {
        Variant root;
        // Only a missing name leads to the second lookup. Other errors, and a failure of the
        // second lookup too, end in Quietly and leave RootId unchanged.
        try {
            root = rs.Fields("ImageBild_T.RootId").Value();
        } catch (const com::Error& e) {
            if (e.Number != ado::adErrItemNotFound) throw;
            root = rs.Fields("RootId").Value();
        }
        RootId = NullToZero(root).ToLong();
    });
    ReadField(rs, "RootDirectory", [&](const Variant& v) {
        if (!v.IsNull()) Root_RootDirectory = TextOf(v);  // no root row: the folder stays as it was
    });
    ReadField(rs, "AnaRegion", [&](const Variant& v) { AnaRegion = TextOf(v); });
    ReadField(rs, "AnaRegionMod", [&](const Variant& v) { AnaRegionMod = TextOf(v); });
    ReadField(rs, "Laterality", [&](const Variant& v) { Laterality = TextOf(v); });
    ReadField(rs, "PriStructure", [&](const Variant& v) { sTeeth = TextOf(v); });
    // Null reads as 1 here, unlike the other numeric columns, and unlike the 0 a new object starts
    // with.
    ReadField(rs, "MirrRotStatus", [&](const Variant& v) { MirrRotStatus = v.IsNull() ? 1 : v.ToLong(); });
    ReadField(rs, "CRC", [&](const Variant& v) { CRC = vb::Trim(TextOf(v)); });
    ReadField(rs, "DPIY_INT", [&](const Variant& v) { DPIY = NullToZero(v).ToLong(); });
    ReadField(rs, "DPIX_INT", [&](const Variant& v) { DPIX = NullToZero(v).ToLong(); });
    ReadField(rs, "Voltage_INT", [&](const Variant& v) { Voltage_kV = NullToZero(v).ToLong(); });
    ReadField(rs, "Current_INT", [&](const Variant& v) { Current_mA = NullToZero(v).ToLong(); });
    ReadField(rs, "Capture_Person_NVC", [&](const Variant& v) { CapturePerson = TextOf(v); });
    ReadField(rs, "Study_ID", [&](const Variant& v) { studyID = NullToZero(v).ToLong(); });
    ReadField(rs, "Series_ID", [&](const Variant& v) { seriesID = NullToZero(v).ToLong(); });
    ReadField(rs, "SOPInstanceUID_NVC", [&](const Variant& v) { instanceUID = vb::Trim(TextOf(v)); });
    ReadField(rs, "ImageNumberInSeries", [&](const Variant& v) {
        // Val takes the leading number of the text: "12a" gives 12, and an empty or Null value
        // gives 0. A direct conversion of such text could fail and leave the previous image's
        // number standing.
        ImageNumberInSeries = Variant(vb::Val(vb::Trim(TextOf(v)))).ToLong();
    });
    ReadField(rs, "DicomStatus_INT", [&](const Variant& v) { DicomStatus = NullToZero(v).ToInteger(); });
    ReadField(rs, "FrameNumber_INT", [&](const Variant& v) { FrameNumber = NullToZero(v).ToLong(); });
    ReadField(rs, "SubType_INT", [&](const Variant& v) { SubType = NullToZero(v).ToLong(); });
    ReadField(rs, "Gamma_INT", [&](const Variant& v) { ApprGamma = NullToZero(v).ToLong(); });
    // The crop is kept in the AnatomicRegion column, whatever that name suggests; the anatomic
    // region code comes from AnaRegion above.
    ReadField(rs, "AnatomicRegion", [&](const Variant& v) { ApprCrop = vb::Trim(TextOf(v)); });
    ReadField(rs, "DCMDerived_BT", [&](const Variant& v) { DCMDerived = NullToZero(v).ToInteger(); });
}

void cImage::addComment(const std::string& sComment, const std::string& sSignature, double commentDate, bool saved,
                        const std::string& /*Action*/, int32_t /*objpointer*/) {
    auto item = std::make_shared<cStringItem>();
    item->str = sComment;
    item->Signature = sSignature;
    // Takes the image's ID as it is at this moment, so a comment added before the image has a key
    // carries 0.
    item->ID = ID;
    item->DateStamp = commentDate;
    item->bSaved = saved;
    Comments()->AddObj(item, 1);  // the newest comment is always item 1
}

void cImage::GetComments(const std::shared_ptr<ado::Connection>& Con) {
    // One comment already present, even an unsaved one, is enough to skip loading. Repeated calls
    // therefore add no duplicates, but stored comments have to be loaded before a new one is
    // added.
    if (Comments()->Count() > 0) return;
    auto rs = ado::Recordset::Create();
    // Oldest first on purpose: addComment inserts each row at position 1, which reverses the
    // order. Rows dated 1, 2, 3 end up as 3, 2, 1; sorting descending here would put the oldest on
    // top.
    rs->Open(
        "SELECT Comments_T.* From Comments_T "
        "Where (((Comments_T.tabelID)=1) AND ((Comments_T.objectID)=?))"
        "ORDER BY Comments_T.dates ASC;",
        {Variant(ID)}, Con, ado::adOpenForwardOnly, ado::adLockReadOnly, ado::adCmdText);
    for (; !rs->Eof(); rs->MoveNext()) {
        // Passing true marks the comment as already stored, which sets it apart from one added
        // with false and still to be written.
        addComment(rs->Fields("commentString").Value().ToString(), rs->Fields("signature").Value().ToString(),
                   rs->Fields("dates").Value().ToDate(), true, {}, 0);
    }
    rs->Close();
}

}  // namespace BXClass
