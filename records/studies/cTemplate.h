// cTemplate (ProgID "BXClass.cTemplate"): a layout template of TemplateCard_T
// with its slots; cTemplateAttribute (ProgID "BXClass.cTemplateAttribute"):
// one slot of TemplateAttribute_T. Series name their template by its DICOM
// ID; the database identity is the template's own key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ado/ado.h"
#include "platform/com/collection.h"
#include "records/images/ImageTypes.h"

namespace BXClass {

class cTemplateAttribute : public com::Object {
public:
    int32_t TANumberInTemplate = 0;  // matched against an image's FrameNumber
    double TAHeight = 0, TAWidth = 0, TAPosY = 0, TAPosX = 0;
    int32_t TARotation = 0;
    int32_t TASequence = 0;
    int32_t AIID = 0;  // anatomic description group
    int32_t TCID = 0;
    int32_t ID = 0;  // 0 until stored
    std::string TAADName;
    std::string TAAnatomicRegion;  // kept in memory only
    std::string TAImagepath;       // written, never read back
    std::string TAComments;
    float TAProportions = 0;

    // Updates the row of a non-zero ID, or inserts one and takes its key.
    bool Save(const std::shared_ptr<ado::Connection>& Con);
};

using cTemplateAttributes = com::TypedCollection<cTemplateAttribute>;

class cTemplate : public com::Object {
public:
    cTemplate() : attributes_(std::make_shared<cTemplateAttributes>()) {}

    // The slots keyed "K" and their ID; a collection set is the template's own.
    std::shared_ptr<cTemplateAttributes> TemplateAttributes() const { return attributes_; }
    void SetTemplateAttributes(std::shared_ptr<cTemplateAttributes> value) { attributes_ = std::move(value); }

    xigImageTypes TCForcedImageType = static_cast<xigImageTypes>(0);
    int32_t TCDicomID = 0;
    std::string TCComments;
    double TCHeight = 0, TCWidth = 0;
    double TCDate = 0;
    std::string TCName;
    int32_t TCID = 0;  // 0 until stored, and after a load that found nothing
    bool TCHidden = false;
    int32_t TCChecksum = 0;

    // Loads the template of a non-zero DicomID, else of the key TID, with
    // its slots; TCID 0 and nothing else changed when there is none.
    void GetTemplate(const std::shared_ptr<ado::Connection>& Con, int32_t TID = 0, int32_t DicomID = 0);
    // Replaces the slots by the stored ones in slot-number order; their count.
    int32_t LoadTemplateAttributes(const std::shared_ptr<ado::Connection>& Con);
    // Updates a stored template or inserts a new one (with a random DICOM ID
    // of 1000 or more when it has none), then saves every slot.
    bool Save(const std::shared_ptr<ado::Connection>& Con);

private:
    std::shared_ptr<cTemplateAttributes> attributes_;
};

}  // namespace BXClass
