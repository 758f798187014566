/*
 * Moves one clinic between its fields and its row of Clinic_T. The ID field ties the two together:
 * SaveClinic and DeleteClinic act on the row it names, while LoadClinic and SaveClinic set it from
 * the row they read or wrote. Each method catches com::Error and hands it to RaiseFrom with its
 * own name.
 */
#include "records/people/cClinic.h"

#include "platform/com/classes.h"
#include "platform/com/runtime.h"
#include "platform/forms/dialogs.h"
#include "records/modGeneral.h"

namespace BXClass {
namespace {
const com::ClassRegistrar g_registrar("BXClass.cClinic", com::FactoryOf<cClinic>());

constexpr int32_t kColumnLength = 50;

// Trimming comes first, so leading blanks do not use up any of the 50 characters.
std::string Column(const std::string& value) { return modGeneral::LeftText(vb::Trim(value), kColumnLength); }

}  // namespace

bool cClinic::DeleteClinic(const std::shared_ptr<ado::Connection>& Con) {
    try {
        // A key that matches no row deletes nothing and still ends in true.
        modGeneral::Require(Con).Execute("DELETE FROM Clinic_T WHERE ClinicID = ?;", {com::Variant(ID)});
        return true;
    } catch (const com::Error& e) {
        modGeneral::RaiseFrom("cClinic.DeleteClinic", e);
    }
}

bool cClinic::SaveClinic(const std::shared_ptr<ado::Connection>& Con) {
    try {
        auto rs = ado::Recordset::Create();
        rs->SetCursorLocation(ado::adUseClient);
        rs->Open("SELECT * FROM Clinic_T WHERE ClinicID = ?", {com::Variant(ID)}, Con, ado::adOpenKeyset,
                 ado::adLockOptimistic);
        // No match means a new row. This covers a fresh object with ID 0 and also one whose row
        // has been deleted since it was loaded, which then gets a new ID.
        if (rs->Eof()) rs->AddNew();
        rs->Fields("ClinicName") = Column(ClinicName);
        rs->Fields("OrgNumber") = Column(OrgNumber);
        rs->Fields("ZipCode") = Column(ZipCode);
        // The column name has a single "d", unlike the field. LoadClinic and cClinics read it
        // under the same spelling, so all of them must change together with the table.
        rs->Fields("StreetAdress") = Column(StreetAddress);
        rs->Fields("City") = Column(City);
        rs->Fields("Telephone") = Column(Telephone);
        rs->Fields("Remarks") = Column(Remarks16);
        rs->Update();
        // The row as stored, so a new row's key is its own identity.
        ID = modGeneral::NullToZero(rs->Fields("ClinicID").Value()).ToLong();
        // The message does not stop the method: it still closes the recordset and returns true.
        if (ID == 0) vb::MsgBox("BXClass.cClinic.SaveClinic.Error. Me.ID=0", vb::vbOKOnly, modGeneral::kMessageTitle);
        rs->Close();
        return true;
    } catch (const com::Error& e) {
        modGeneral::RaiseFrom("cClinic.SaveClinic", e);
    }
}

bool cClinic::LoadClinic(int32_t ClinicID, const std::shared_ptr<ado::Connection>& Con) {
    try {
        auto rs = modGeneral::OpenQuery("SELECT * FROM Clinic_T WHERE ClinicID = ?;", {com::Variant(ClinicID)}, Con,
                                        false);
        if (rs->Eof()) {
            rs->Close();
            return false;
        }
        const auto text = [&](const char* column) { return modGeneral::TextOf(rs->Fields(column).Value()); };
        ID = rs->Fields("ClinicID").Value().ToLong();
        City = text("City");
        ClinicName = text("ClinicName");
        OrgNumber = text("OrgNumber");
        Remarks16 = text("Remarks");
        StreetAddress = text("StreetAdress");
        Telephone = text("Telephone");
        ZipCode = text("ZipCode");
        rs->Close();
        return true;
    } catch (const com::Error& e) {
        modGeneral::RaiseFrom("cClinic.LoadClinic", e);
    }
}

}  // namespace BXClass
