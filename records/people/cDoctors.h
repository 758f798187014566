// cDoctors (ProgID "BXClass.cDoctors"): every doctor of Doctor_T, ordered by
// name and keyed "K" and their drID, and the maker of new doctor GUIDs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/collection.h"
#include "records/people/cDoctor.h"

namespace BXClass {

class cDoctors : public com::Object {
public:
    // Replaces the items by every doctor and gives their number. A doctor
    // without a GUID gets a new one in memory only.
    int32_t GetAllDoctors(const std::shared_ptr<ado::Connection>& Con);
    std::shared_ptr<cDoctor> Add(int32_t drID, const std::string& DrName, const std::string& DrFirstName,
                                 const std::string& DrLastName, const std::string& DrPrefix,
                                 const std::string& DrContactInfo, DoctorType DrType, const std::string& sKey = {});
    // By position (from 1) or key; the collection's errors reach the caller.
    std::shared_ptr<cDoctor> Item(const com::Variant& vntIndexKey) const { return col_.Item(vntIndexKey); }
    std::shared_ptr<cDoctor> operator()(const com::Variant& vntIndexKey) const { return Item(vntIndexKey); }
    int32_t Count() const { return col_.Count(); }
    void Remove(const com::Variant& vntIndexKey) { col_.Remove(vntIndexKey); }
    using const_iterator = com::TypedCollection<cDoctor>::const_iterator;
    const_iterator begin() const { return col_.begin(); }
    const_iterator end() const { return col_.end(); }
    // A new GUID as 32 upper-case hexadecimal digits; "" when none can be made.
    std::string GetGUID() const;

private:
    com::TypedCollection<cDoctor> col_;
};

}  // namespace BXClass
