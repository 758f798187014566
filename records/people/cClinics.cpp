/*
 * Holds the whole clinic table in memory and finds clinics by position, key or name. The two name
 * lookups load the table only while the collection is empty; after that they answer from memory
 * until GetAllClinics runs again. Item never loads, so it finds only what is already held.
 */
#include "records/people/cClinics.h"

#include "platform/com/classes.h"
#include "platform/com/runtime.h"
#include "records/modGeneral.h"

namespace BXClass {
namespace {
const com::ClassRegistrar g_registrar("BXClass.cClinics", com::FactoryOf<cClinics>());
// Must stay in upper case, because GetHQClinic compares it with the upper-cased clinic name.
constexpr const char* kHeadquarters = "__HQ";
}  // namespace

std::shared_ptr<cClinic> cClinics::GetHQClinic(const std::shared_ptr<ado::Connection>& Con) {
    if (col_.Count() == 0) GetAllClinics(Con);
    for (const auto& clinic : col_) {
        if (vb::UCase(clinic->ClinicName) == kHeadquarters) return clinic;
    }
    return nullptr;
}

int32_t cClinics::GetAllClinics(const std::shared_ptr<ado::Connection>& Con) {
    try {
        // Emptied before the query, so if opening fails no old items remain and the next name
        // lookup tries to load again.
        col_ = com::TypedCollection<cClinic>();
        auto rs = ado::Recordset::Create();
        rs->SetCursorLocation(ado::adUseClient);
        // The recordset has to be updatable, since an empty table gains its first row through it.
        rs->Open("SELECT * FROM Clinic_T order by ClinicName;", Con, ado::adOpenDynamic, ado::adLockPessimistic);
        if (rs->Eof()) {
            // ADO keeps the added record current after Update, so the loop below reads it like any
            // other row and the count becomes 1.
            rs->AddNew();
            rs->Fields("ClinicName") = kHeadquarters;
            rs->Update();
        }
        for (; !rs->Eof(); rs->MoveNext()) {
            const auto text = [&](const char* column) { return modGeneral::TextOf(rs->Fields(column).Value()); };
            const int32_t id = rs->Fields("ClinicID").Value().ToLong();
            // The "K" makes the key a text, which keeps IDs apart from positions: "K7" asks for
            // the clinic with ID 7, the number 7 for the seventh item.
            Add(id, text("ClinicName"), text("OrgNumber"), text("ZipCode"), text("StreetAdress"), text("City"),
                text("Telephone"), text("Remarks"), "K" + std::to_string(id));
        }
        rs->Close();
        return col_.Count();
    } catch (const com::Error& e) {
        modGeneral::RaiseFrom("cClinics.GetAllClinics", e);
    }
}

std::shared_ptr<cClinic> cClinics::Add(int32_t ID, const std::string& ClinicName, const std::string& OrgNumber,
                                       const std::string& ZipCode, const std::string& StreetAddress,
                                       const std::string& City, const std::string& Telephone,
                                       const std::string& Remarks16, const std::string& sKey) {
    auto clinic = std::make_shared<cClinic>();
    clinic->ID = ID;
    clinic->ClinicName = ClinicName;
    clinic->OrgNumber = OrgNumber;
    clinic->ZipCode = ZipCode;
    clinic->StreetAddress = StreetAddress;
    clinic->City = City;
    clinic->Telephone = Telephone;
    clinic->Remarks16 = Remarks16;
    // An empty Variant means no key at all, so several items can be added without one.
    col_.Add(clinic, sKey.empty() ? com::Variant() : com::Variant(sKey));
    return clinic;
}

std::shared_ptr<cClinic> cClinics::Item(const com::Variant& vntIndexKey) const {
    try {
        return col_.Item(vntIndexKey);
    } catch (const com::Error&) {
        return nullptr;
    }
}

std::shared_ptr<cClinic> cClinics::ItemOnClinicName(const std::string& sName,
                                                     const std::shared_ptr<ado::Connection>& Con) {
    // The load is inside the try, so a failed load also ends in nullptr here, whereas GetHQClinic
    // lets that error reach its caller.
    try {
        if (col_.Count() == 0) GetAllClinics(Con);
        for (const auto& clinic : col_) {
            if (vb::SameText(clinic->ClinicName, sName)) return clinic;
        }
    } catch (const com::Error&) {
    }
    return nullptr;
}

}  // namespace BXClass
