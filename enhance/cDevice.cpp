/*
 * Holds the device records in insertion order, with a parallel list of their keys that always
 * matches them position by position. Lookups by key text or 1-based position go through IndexOf,
 * whose -1 becomes a null record in Item and an error in Remove.
 */
#include "enhance/cDevice.h"

#include "platform/com/error.h"
#include "platform/com/runtime.h"

namespace BXEnhanc {

std::shared_ptr<cDevice> cDevices::GetObject(int32_t DevID, const std::string& DevName) {
    for (const auto& d : records_) {
        if (d->DevID == DevID) {
            d->DevName = DevName;
            return d;
        }
    }
    auto d = std::make_shared<cDevice>();
    d->DevID = DevID;
    const std::string trimmed = vb::Trim(DevName);
    if (!trimmed.empty()) d->DevName = trimmed;
    records_.push_back(d);
    keys_.push_back(KeyOf(DevID));
    return d;
}

int32_t cDevices::IndexOf(const com::Variant& vntIndexKey) const {
    if (vntIndexKey.VarType() == com::vbString) {
        const std::string key = vb::LCase(vntIndexKey.ToString());
        for (size_t i = 0; i < keys_.size(); ++i)
            if (vb::LCase(keys_[i]) == key) return int32_t(i);
        return -1;
    }
    // An empty, Null or object index matches nothing instead of reaching the numeric conversion.
    if (vntIndexKey.IsEmpty() || vntIndexKey.IsNull() || vntIndexKey.IsObject()) return -1;
    const double pos = vntIndexKey.ToDouble();
    if (pos < 1 || pos > double(records_.size())) return -1;
    // The range check above keeps this cast in bounds. Fractions are cut off, so position 2.7
    // gives index 1.
    return int32_t(pos) - 1;
}

std::shared_ptr<cDevice> cDevices::Item(const com::Variant& vntIndexKey) const {
    const int32_t i = IndexOf(vntIndexKey);
    return i < 0 ? nullptr : records_[size_t(i)];
}

void cDevices::Remove(const com::Variant& vntIndexKey) {
    const int32_t i = IndexOf(vntIndexKey);
    if (i < 0) com::Raise(com::errInvalidProcedureCall);
    // Both lists must shrink together, or later keys would point at the wrong records.
    records_.erase(records_.begin() + i);
    keys_.erase(keys_.begin() + i);
}

}  // namespace BXEnhanc
