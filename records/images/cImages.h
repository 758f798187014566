// cImages (ProgID "BXClass.cImages"): a keyed collection of image records:
// all images of a patient or a series, or those a host's clause selects, in
// capture order, and the images a caller adds. It holds references: an image
// added with AddObject is the caller's own object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ado/ado.h"
#include "platform/com/collection.h"
#include "records/images/cImage.h"

namespace BXClass {

class cImages : public com::Object {
public:
    // Replaces the collection by the images of the owner, keyed "K" and the
    // image's ID, and gives their number. A non-empty SQLWhereClause selects
    // instead of the owner: it is the host's own trusted SQL text, appended as
    // it is and beginning with its own WHERE; the library's callers build it
    // from image IDs only. Errors reach the caller.
    int32_t LoadAll4Object(const std::shared_ptr<ado::Connection>& conn, ImageOwnerOjectTypes ObjectType, int32_t ID,
                           const std::string& SQLWhereClause = {});

    // A new image from single values, under sKey when it is not empty.
    // Comments is the caller's collection itself (none: made on first read).
    std::shared_ptr<cImage> Add(const std::string& URL, int32_t ID, xigImageTypes ImageType, const std::string& sTeeth,
                                bool Approved, int32_t PatID, double dateTime, int32_t MirrRotStatus, int32_t DPIY,
                                int32_t DPIX, int32_t RootId, int32_t Pregnant, int32_t ImageNumberInSeries,
                                int16_t DicomStatus, int32_t studyID, int32_t FrameNumber, int32_t seriesID,
                                const std::string& instanceUID, const std::string& Laterality,
                                const std::string& AnaRegion, const std::string& AnaRegionMod,
                                std::shared_ptr<cComments> Comments, const std::string& Root_RootDirectory,
                                const std::string& HWSourceTxt, int32_t ApprGamma, int32_t ApprBrightness,
                                int32_t ApprContrast, bool ApprInvert, const std::string& CapturePerson,
                                const std::string& RespPerson, const std::string& sKey = {});
    // By key or position (from 1); nullptr when there is none.
    std::shared_ptr<cImage> Item(const com::Variant& vntIndexKey) const;
    std::shared_ptr<cImage> operator()(const com::Variant& vntIndexKey) const { return Item(vntIndexKey); }
    int32_t Count() const { return col_.Count(); }
    void Remove(const com::Variant& vntIndexKey) { col_.Remove(vntIndexKey); }
    // Adds the caller's image (its Key set to sKey when given) and takes it
    // out of the caller's variable: the result is the way to keep it.
    std::shared_ptr<cImage> AddObject(std::shared_ptr<cImage>& oImage, const std::string& sKey = {});

    using const_iterator = com::TypedCollection<cImage>::const_iterator;
    const_iterator begin() const { return col_.begin(); }
    const_iterator end() const { return col_.end(); }

private:
    void Put(const std::shared_ptr<cImage>& image, const std::string& sKey);
    com::TypedCollection<cImage> col_;
};

}  // namespace BXClass
