// The enumerations and declared records of images and anatomy, as the
// record library's type library publishes them to the host.
#pragma once

#include <cstdint>
#include <string>

namespace BXClass {

// Kinds of image, after DICOM's (SC secondary capture, DX digital X-ray,
// VL visible light); also a layout template's forced image type.
enum xigImageTypes : int32_t {
    imggTypeSC = 0,
    imggTypeDXIntraOral = 1,
    imggTypeVLEndoscopic = 2,
    imggTypeVLMicroscopic = 3,
    imggTypeDXPanoramic = 4,
    imggTypeDXCephalometric = 5,
    imggTypeDXGeneral = 6,
    imggTypeDXSkull = 7,
    imggTypeVLPhotographic = 8,
    imggTypeNone = 32000,
    imggTypeGeneralObject = 32767,
};

// Region and modifier codes for intraoral and for other X-ray images.
enum CIDTypes : int32_t {
    cidtRegionIO = 0,
    cidtRegionDX = 1,
    cidtModifierIO = 2,
    cidtModifierDX = 3,
    cidtOther = 999,
};

// A DICOM coded entry. The host declares these through the type library;
// no operation of the library takes or returns them.
struct CID {
    std::string CIDSchemeDesignator;
    std::string CIDValue;
    std::string CIDMeaning;
};

struct CIDExt {
    std::string CIDSchemeDesignator;
    std::string CIDValue;
    std::string CIDMeaning;
    CIDTypes CIDType = cidtRegionIO;
    bool CIDDefault = false;
};

// The owner whose images cImages.LoadAll4Object loads ("Oject" is the
// published spelling).
enum ImageOwnerOjectTypes : int32_t {
    iootUnknown = 0,
    iootPatient = 1,
    iootImageCard = 2,
    iootSeries = 3,
};

// The kind of a placed image's manipulation, as stored in
// ImageManipulation_T.Type.
enum ManipulationType : int16_t {
    ManCosmetic = 1,
    Manbrightness = 2,
    ManContrast = 3,
    ManInvert = 4,
    ManColorize = 5,
    ManRotate = 6,
    ManMirror = 7,
    ManSharpen = 8,
    ManBitmap = 9,
    ManPosResize = 10,
    UndoStop = 11,
    ManLeftFocus = 12,
    ManGotfocus = 13,
    ManICResize = 14,
    Delete = 15,
    ManAttCorr = 16,
    ManMedian = 17,
    ManEmboss = 18,
    ManEdgeEnhance = 19,
    ManAnnBurn = 20,
    ManEnhanceFilter = 21,
    ManCrop = 22,
};

// The kind of an anatomic description.
enum AnaDescType : int32_t {
    adtIntraOral = 0,
    adtGeneralDX = 1,
    adtAll = 999,
};

}  // namespace BXClass
