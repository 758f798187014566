// Device profiles: cDevice is one of the ten profiles (a sensor button the
// host may offer), cDevices the keyed collection that holds them under the
// keys "K1" to "K10", always added in that order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/collection.h"
#include "platform/com/variant.h"

class cDevice : public com::Object {
public:
    int32_t DeviceID = 0;       // 1 to 10; names the folder Devices\<DeviceID>
    std::string DeviceName;     // shown in the sensor names and the setup dialog
    bool ShowAsTool = false;    // offered to the host as a sensor button
    int32_t LastImgType = 0;
    std::string SerialNo;
    std::string ProcCL;         // command line of the capture application (type 2)
    std::string Model;
    int32_t DetType = 0;
    bool HidePreview = false;
    bool Autoclose = false;
    int32_t ProcessingType = 0;  // 0 none, 1 the plugin's enhancement, 2 the application's own
    int16_t BitDepth = 0;
};

class cDevices : public com::Object {
public:
    // A new profile with these values (ProcessingType, ProcCL and BitDepth
    // stay 0 or empty), added under sKey, or without a key when sKey is empty.
    std::shared_ptr<cDevice> Add(const int32_t& DeviceID, const std::string& DeviceName, const bool& ShowAsTool,
                                 const int32_t& LastImgType, const std::string& SerialNo, const std::string& Model,
                                 const int32_t& DetType, const bool& HidePreview, const bool& Autoclose,
                                 const std::string& sKey);
    // By key ("K" and the profile number) or by position (from 1); a missing
    // one raises the collection's error (5 or 9).
    std::shared_ptr<cDevice> Item(const com::Variant& vntIndexKey) const;
    std::shared_ptr<cDevice> operator()(const com::Variant& vntIndexKey) const { return Item(vntIndexKey); }
    int32_t Count() const { return col_.Count(); }
    void Remove(const com::Variant& vntIndexKey);

    // Walks the profiles in insertion order.
    using const_iterator = com::TypedCollection<cDevice>::const_iterator;
    const_iterator begin() const { return col_.begin(); }
    const_iterator end() const { return col_.end(); }

private:
    com::TypedCollection<cDevice> col_;
};
