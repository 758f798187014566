// cClinics (ProgID "BXClass.cClinics"): every clinic of Clinic_T, ordered by
// name and keyed "K" and their ClinicID, with the headquarters clinic named
// "__HQ", which the first load of an empty table adds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/collection.h"
#include "records/people/cClinic.h"

namespace BXClass {

class cClinics : public com::Object {
public:
    // The first clinic named __HQ (any letter case), loading the clinics
    // first when none are held; nullptr when there is none.
    std::shared_ptr<cClinic> GetHQClinic(const std::shared_ptr<ado::Connection>& Con);
    // Replaces the items by every clinic and gives their number; an empty
    // table first gains the __HQ clinic.
    int32_t GetAllClinics(const std::shared_ptr<ado::Connection>& Con);
    std::shared_ptr<cClinic> Add(int32_t ID, const std::string& ClinicName, const std::string& OrgNumber,
                                 const std::string& ZipCode, const std::string& StreetAddress, const std::string& City,
                                 const std::string& Telephone, const std::string& Remarks16,
                                 const std::string& sKey = {});
    // By position (from 1) or key; nullptr instead of any error.
    std::shared_ptr<cClinic> Item(const com::Variant& vntIndexKey) const;
    std::shared_ptr<cClinic> operator()(const com::Variant& vntIndexKey) const { return Item(vntIndexKey); }
    // The first clinic of that name (any letter case, not trimmed), loading
    // the clinics first when none are held; nullptr when there is none or
    // anything fails.
    std::shared_ptr<cClinic> ItemOnClinicName(const std::string& sName, const std::shared_ptr<ado::Connection>& Con);
    int32_t Count() const { return col_.Count(); }
    void Remove(const com::Variant& vntIndexKey) { col_.Remove(vntIndexKey); }
    using const_iterator = com::TypedCollection<cClinic>::const_iterator;
    const_iterator begin() const { return col_.begin(); }
    const_iterator end() const { return col_.end(); }

private:
    com::TypedCollection<cClinic> col_;
};

}  // namespace BXClass
