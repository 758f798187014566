// One device's enhancement settings, and the keyed collection of them
// ("K" followed by the device number).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/variant.h"

namespace BXEnhanc {

class cDevice {
public:
    int32_t BitDepth = 0;        // output bits per sample: 8, 12 or 16
    bool NR = false;             // noise reduction
    int16_t NRSize = 0;          // noise-reduction window width (odd)
    int16_t NRThreshold = 0;     // noise-reduction threshold
    int32_t Gamma = 0;           // hundredths (100 = 1.00)
    int32_t Brightness = 0;      // kept and written, never applied
    int32_t Contrast = 0;        // kept and written, never applied
    bool Stretch = false;        // histogram stretch
    bool EQ = false;             // histogram equalisation
    int32_t LowCut = 0;          // tenths of a percent of the pixels
    int32_t HighCut = 0;         // tenths of a percent of the pixels
    int32_t EdgeEnhLevel = 0;    // edge enhancement on when above 0
    int32_t EEAmount = 0;        // percent
    int32_t EESize = 0;          // window width (odd)
    int32_t EEThreshold = 0;     // thousandths of full scale
    int32_t DevID = 0;
    std::string DevName;
    bool DefRead = false;        // the client was asked for its defaults
    bool PreInvert = false;      // never stored
    int32_t PostRotateDeg = 0;   // never stored
    bool PostHoriMirror = false; // never stored
    bool PostVertMirror = false; // never stored
};

class cDevices {
public:
    // The record of that device (its DevName set to the argument as it is),
    // or a new one added under "K" & DevID, named by the trimmed DevName.
    std::shared_ptr<cDevice> GetObject(int32_t DevID, const std::string& DevName);
    // By key ("K1") or 1-based position; nullptr when there is none.
    std::shared_ptr<cDevice> Item(const com::Variant& vntIndexKey) const;
    int32_t Count() const { return int32_t(records_.size()); }
    // A key or position that is not in the collection raises error 5.
    void Remove(const com::Variant& vntIndexKey);
    // The records in order (the collection's enumerator).
    const std::vector<std::shared_ptr<cDevice>>& NewEnum() const { return records_; }

    static std::string KeyOf(int32_t DevID) { return "K" + std::to_string(DevID); }

private:
    int32_t IndexOf(const com::Variant& vntIndexKey) const;
    std::vector<std::shared_ptr<cDevice>> records_;
    std::vector<std::string> keys_;
};

}  // namespace BXEnhanc
