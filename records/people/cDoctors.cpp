/*
 * Reads the whole doctor table into a keyed collection, sorted by last name and then first name.
 * GetAllDoctors builds each item through Add and then sets the e-mail, GUID and login, for which
 * Add has no parameters. Nothing here writes to the database; changes to an item are stored only
 * through its own SaveDoctor.
 */
#include "records/people/cDoctors.h"

#include "platform/com/classes.h"
#include "platform/com/runtime.h"
#include "records/modGeneral.h"
#include "reg/settings/identifiers.h"

namespace BXClass {
namespace {
const com::ClassRegistrar g_registrar("BXClass.cDoctors", com::FactoryOf<cDoctors>());
}

int32_t cDoctors::GetAllDoctors(const std::shared_ptr<ado::Connection>& Con) {
    try {
        // Old items go before the query runs, so after a failed load the collection holds at most
        // the doctors read up to the error.
        col_ = com::TypedCollection<cDoctor>();
        auto rs = modGeneral::OpenQuery("SELECT * FROM Doctor_T order by DrLastName_nvc, DrFirstname_nvc;", {}, Con);
        for (; !rs->Eof(); rs->MoveNext()) {
            const auto text = [&](const char* column) { return modGeneral::TextOf(rs->Fields(column).Value()); };
            const int32_t id = rs->Fields("drID").Value().ToLong();
            // The text key keeps IDs apart from positions: "K12" asks for the doctor with ID 12,
            // the number 12 for the twelfth item.
            auto doctor = Add(id, text("DrName_NVC"), text("DrFirstName_NVC"), text("DrLastName_NVC"),
                              text("DrPrefix_NVC"), text("DrContactInfo_NVC"),
                              static_cast<DoctorType>(modGeneral::NullToZero(rs->Fields("DrType_INT").Value()).ToLong()),
                              "K" + std::to_string(id));
            doctor->DrEMail = text("DrEMail");
            doctor->drGUID = vb::UCase(text("drGUID"));
            doctor->DrLogin = text("DrLogin");
            // The row keeps its blank GUID, so each further load makes a different one for the
            // same doctor until a GUID is saved.
            if (vb::Trim(doctor->drGUID).empty()) doctor->drGUID = vb::UCase(GetGUID());
        }
        rs->Close();
        return col_.Count();
    } catch (const com::Error& e) {
        modGeneral::RaiseFrom("cDoctors.GetAllDoctors", e);
    }
}

std::shared_ptr<cDoctor> cDoctors::Add(int32_t drID, const std::string& DrName, const std::string& DrFirstName,
                                       const std::string& DrLastName, const std::string& DrPrefix,
                                       const std::string& DrContactInfo, DoctorType DrType, const std::string& sKey) {
    auto doctor = std::make_shared<cDoctor>();
    doctor->drID = drID;
    doctor->DrName = DrName;
    doctor->DrFirstName = DrFirstName;
    doctor->DrLastName = DrLastName;
    doctor->DrPrefix = DrPrefix;
    doctor->DrContactInfo = DrContactInfo;
    doctor->DrType = DrType;
    // An empty sKey becomes an empty Variant, which adds the doctor without a key, reachable by
    // position only.
    col_.Add(doctor, sKey.empty() ? com::Variant() : com::Variant(sKey));
    return doctor;
}

std::string cDoctors::GetGUID() const { return BXreg::MakeGUID(); }

}  // namespace BXClass
