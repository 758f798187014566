/*
 * Fills a keyed collection of image records and lets callers add to it. A load drops the old
 * content, runs one query that joins the images with their roots, and turns each row into an image
 * keyed by its ID. Images added singly, built from values or handed over as objects, go through
 * Put, which leaves out the key when its text is empty. Loading reads the database; adding and
 * looking up work in memory alone.
 */
#include "records/images/cImages.h"

#include <utility>

#include "platform/com/classes.h"
#include "records/images/ItemOrNothing.h"

namespace BXClass {
namespace {

const com::ClassRegistrar g_registrar("BXClass.cImages", com::FactoryOf<cImages>());

using com::Variant;

// The left join keeps images whose RootId has no row in Root_T; an inner join would drop them from
// the list. The blank at the end is needed because the WHERE is appended directly.
constexpr const char* kImagesWithRoot =
    "SELECT * FROM ImageBild_T LEFT JOIN Root_T ON ImageBild_T.RootId=Root_T.RootId ";

}  // namespace

int32_t cImages::LoadAll4Object(const std::shared_ptr<ado::Connection>& conn, ImageOwnerOjectTypes ObjectType,
                                int32_t ID, const std::string& SQLWhereClause) {
    // Emptied before the query runs, so a failed load leaves no images of the previous owner
    // behind. An error while reading rows leaves those added so far.
    col_ = com::TypedCollection<cImage>();
    std::string sql;
    std::vector<Variant> parameters;
    if (!SQLWhereClause.empty()) {
        sql = kImagesWithRoot + SQLWhereClause;
    } else if (ObjectType == iootPatient) {
        sql = std::string(kImagesWithRoot) + "where PatientID=?";
        parameters = {Variant(ID)};
    } else if (ObjectType == iootSeries) {
        sql = std::string(kImagesWithRoot) + "where Series_ID=?";
        parameters = {Variant(ID)};
    }
    // Without an owner the statement is the order alone, which the database refuses.
    sql += " ORDER BY DateCaptured_SD, ImageBildID";

    auto rs = ado::Recordset::Create();
    rs->SetCursorLocation(ado::adUseClient);
    rs->Open(sql, parameters, conn, ado::adOpenForwardOnly, ado::adLockReadOnly, ado::adCmdText);
    for (; !rs->Eof(); rs->MoveNext()) {
        auto image = std::make_shared<cImage>();
        image->GetFromRecord(*rs);
        // The letter keeps the key apart from a position: the image with ID 42 is found under
        // "K42", while the number 42 asks for the forty-second image. A row that came twice would
        // raise the duplicate key error.
        col_.Add(image, Variant("K" + std::to_string(image->ID)));
    }
    const int32_t count = col_.Count();
    rs->Close();
    return count;
}

// Builds the image in memory and stores nothing. Unlike a load it makes no key from ID: without
// sKey the image can be reached by position only.
std::shared_ptr<cImage> cImages::Add(const std::string& URL, int32_t ID, xigImageTypes ImageType,
                                     const std::string& sTeeth, bool Approved, int32_t PatID, double dateTime,
                                     int32_t MirrRotStatus, int32_t DPIY, int32_t DPIX, int32_t RootId,
                                     int32_t Pregnant, int32_t ImageNumberInSeries, int16_t DicomStatus,
                                     int32_t studyID, int32_t FrameNumber, int32_t seriesID,
                                     const std::string& instanceUID, const std::string& Laterality,
                                     const std::string& AnaRegion, const std::string& AnaRegionMod,
                                     std::shared_ptr<cComments> Comments, const std::string& Root_RootDirectory,
                                     const std::string& HWSourceTxt, int32_t ApprGamma, int32_t ApprBrightness,
                                     int32_t ApprContrast, bool ApprInvert, const std::string& CapturePerson,
                                     const std::string& RespPerson, const std::string& sKey) {
    auto image = std::make_shared<cImage>();
    image->URL = URL;
    image->ID = ID;
    image->ImageType = ImageType;
    image->sTeeth = sTeeth;
    image->Approved = Approved;
    image->PatID = PatID;
    image->dateTime = dateTime;
    image->MirrRotStatus = MirrRotStatus;
    image->DPIY = DPIY;
    image->DPIX = DPIX;
    image->RootId = RootId;
    image->Pregnant = Pregnant;
    image->ImageNumberInSeries = ImageNumberInSeries;
    image->DicomStatus = DicomStatus;
    image->studyID = studyID;
    image->FrameNumber = FrameNumber;
    image->seriesID = seriesID;
    image->instanceUID = instanceUID;
    image->Laterality = Laterality;
    image->AnaRegion = AnaRegion;
    image->AnaRegionMod = AnaRegionMod;
    image->SetComments(std::move(Comments));
    image->Root_RootDirectory = Root_RootDirectory;
    image->HWSourceTxt = HWSourceTxt;
    image->ApprGamma = ApprGamma;
    image->ApprBrightness = ApprBrightness;
    image->ApprContrast = ApprContrast;
    image->ApprInvert = ApprInvert;
    image->CapturePerson = CapturePerson;
    image->RespPerson = RespPerson;
    // Comes after the properties are set, so the collection never holds a half-filled image.
    Put(image, sKey);
    return image;
}

std::shared_ptr<cImage> cImages::Item(const Variant& vntIndexKey) const { return ItemOrNothing(col_, vntIndexKey); }

std::shared_ptr<cImage> cImages::AddObject(std::shared_ptr<cImage>& oImage, const std::string& sKey) {
    if (!oImage) com::Raise(com::errObjectNotSet, "BXClass");
    if (!sKey.empty()) oImage->Key = sKey;
    Put(oImage, sKey);
    // The caller's variable is emptied after Put has succeeded: when Put raises because the key is
    // taken, the caller still holds the image.
    return std::exchange(oImage, nullptr);
}

void cImages::Put(const std::shared_ptr<cImage>& image, const std::string& sKey) {
    col_.Add(image, sKey.empty() ? Variant() : Variant(sKey));  // Empty: no key
}

}  // namespace BXClass
