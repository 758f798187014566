/*
 * Holds the devices in one collection that can be searched by position or by text key. Add builds
 * a device from its arguments, stores it and hands it back, while lookup and removal pass straight
 * to the collection.
 */
#include "plugins/capture/cDevice.h"

std::shared_ptr<cDevice> cDevices::Add(const int32_t& DeviceID, const std::string& DeviceName,
                                       const bool& ShowAsTool, const int32_t& LastImgType,
                                       const std::string& SerialNo, const std::string& Model, const int32_t& DetType,
                                       const bool& HidePreview, const bool& Autoclose, const std::string& sKey) {
    auto p = std::make_shared<cDevice>();
    p->DeviceID = DeviceID;
    p->DeviceName = DeviceName;
    p->ShowAsTool = ShowAsTool;
    p->LastImgType = LastImgType;
    p->SerialNo = SerialNo;
    p->Model = Model;
    p->DetType = DetType;
    p->HidePreview = HidePreview;
    p->Autoclose = Autoclose;
    // A device added without a key cannot be found by the "K" plus ID text that GrabFrameLead and
    // doSetup use.
    if (sKey.empty()) {
        col_.Add(p);
    } else {
        col_.Add(p, com::Variant(sKey));
    }
    // ProcCL and ProcessingType are not among the parameters; the caller can set them through this
    // pointer.
    return p;
}

std::shared_ptr<cDevice> cDevices::Item(const com::Variant& vntIndexKey) const { return col_.Item(vntIndexKey); }

void cDevices::Remove(const com::Variant& vntIndexKey) { col_.Remove(vntIndexKey); }
