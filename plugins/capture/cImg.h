// cImg: one image of the plugin's send queue. Only ImageID, SensorNo, State,
// DeviceID and sPath are used; the other fields are kept for the record
// layout the queue has always had and are never set.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/variant.h"

class cImg : public com::Object {
public:
    // State values.
    static constexpr int32_t kNew = 0;
    static constexpr int32_t kSent = 1;     // handed over, successfully or not
    static constexpr int32_t kStored = 2;   // confirmed by the host's ImageStored

    int32_t ImageID = 0;     // queue number; also the identifier the host gets
    int32_t SensorNo = 0;
    std::string Key;
    int32_t State = kNew;
    std::string Projection;
    bool QRM = false;
    std::string SerialNo;
    int16_t Dose = 0;
    std::string Modality;
    int32_t ms = 0;
    int32_t mA = 0;
    int16_t kV = 0;
    std::string Description;
    int16_t Position = 0;
    int32_t DeviceID = 0;    // device profile whose enhancement settings apply
    std::string sPath;       // full path of the image file
};
