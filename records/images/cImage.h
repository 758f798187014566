// cImage (ProgID "BXClass.cImage"): one X-ray image as the host's database
// knows it: a row of ImageBild_T, the folder of its image root from Root_T
// and its comments from Comments_T. Every operation that touches the
// database takes the host's open connection; the object keeps none.
//
// The properties are plain stored values; setting one checks nothing. A new
// image has 0, empty texts, False and the date 0 everywhere.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ado/ado.h"
#include "records/images/ImageTypes.h"
#include "records/people/cComments.h"

namespace BXClass {

class cImage : public com::Object {
public:
    cImage();

    // DICOM anatomy: modifier and region codes, laterality "R", "L" or "B".
    std::string AnaRegionMod, AnaRegion, Laterality;
    std::string instanceUID;  // SOP instance UID
    int32_t seriesID = 0, studyID = 0, ImageNumberInSeries = 0;
    int32_t Pregnant = 0;  // 10 is stored as NULL; written on insert only
    int32_t RootId = 0;
    int32_t DPIX = 0, DPIY = 0;
    int32_t MirrRotStatus = 0;
    double dateTime = 0;  // capture time, automation date
    int32_t PatID = 0;
    bool Approved = false;
    std::string sTeeth;  // tooth list, each number followed by ","
    xigImageTypes ImageType = imggTypeSC;
    int32_t ID = 0;  // ImageBildID; 0 while not stored
    std::string URL, HWSourceTxt;
    int32_t FrameNumber = 0;
    std::string Root_RootDirectory;  // from the joined root row; never written
    int16_t DicomStatus = 0;
    bool ApprInvert = false;
    int32_t ApprContrast = 0, ApprBrightness = 0, ApprGamma = 0;
    std::string RespPerson, CapturePerson;
    std::string CRC;  // stored check value, held as text
    std::string Key;  // key in a collection; never stored
    int32_t ExposureTime_ms = 0, Current_mA = 0, Voltage_kV = 0;
    // What the host knows of the loaded picture; never stored.
    bool FailedToLoadImage = false, ThumbnailOnly = false;
    int32_t OrgHeight = 0, OrgWidth = 0;
    std::string ApprCrop;  // approved crop, held as text
    int32_t SubType = 0;
    int16_t DCMDerived = 0;

    // Newest first. Set to nothing, the getter makes a new empty collection.
    std::shared_ptr<cComments> Comments();
    void SetComments(std::shared_ptr<cComments> value) { comments_ = std::move(value); }

    // Loads the row of that identity with its root folder: False when there
    // is none, or when the table lacks a selected column (0x80040E10).
    bool GetImage(const std::shared_ptr<ado::Connection>& Con, int32_t ImageBildID);
    // Fills the properties from the current row (image columns and the
    // joined RootDirectory). Each field is read on its own: a Null gives
    // the property's empty value, a missing or unconvertible field leaves
    // that property as it was; nothing is raised.
    void GetFromRecord(ado::Recordset& rs);
    // Puts a comment before the others; Action and objpointer are ignored.
    void addComment(const std::string& sComment, const std::string& sSignature, double commentDate, bool saved,
                    const std::string& Action = {}, int32_t objpointer = 0);
    // Loads the stored comments, newest first, into an empty collection only.
    void GetComments(const std::shared_ptr<ado::Connection>& Con);

    // Updates the row (ID set) or inserts it and takes the new key, then
    // writes the comments not yet stored. Always 0; failures raise.
    int32_t Save(const std::shared_ptr<ado::Connection>& Con);
    // The same after looking the row up by ID (CheckExistOnID) or by SOP
    // instance UID, so that an image already stored is updated, not added.
    int32_t SaveEx(bool CheckExistOnID, const std::shared_ptr<ado::Connection>& Con);

    // For the library's own classes: laterality, region and region
    // modifier derived from sTeeth; an empty list or no match leaves the
    // value as it is.
    void LateralityFromTeeth();
    void AnaRegionFromTeeth();
    void AnaRegionModFromTeeth();

private:
    void Store(const std::shared_ptr<ado::Connection>& Con, bool cutTeeth);
    void StoreComments(ado::Connection& Con);
    void ReconcileStoredComments(const std::shared_ptr<ado::Connection>& Con);

    std::shared_ptr<cComments> comments_;
};

}  // namespace BXClass
