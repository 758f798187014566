/*
 * Moves one doctor between its fields and its row of Doctor_T, and derives the DICOM name from the
 * fields. LoadDoctor and LoadDoctorOnGUID differ only in their condition and share Load, which may
 * in turn call SaveDoctor to store a newly made GUID. drID selects the row for saving, deleting
 * and counting patients. Load lets its errors pass to those two callers, which add their own names
 * through RaiseFrom.
 */
#include "records/people/cDoctor.h"

#include "platform/com/classes.h"
#include "platform/com/runtime.h"
#include "platform/forms/dialogs.h"
#include "records/modGeneral.h"
#include "reg/settings/Registry.h"

namespace BXClass {
namespace {
const com::ClassRegistrar g_registrar("BXClass.cDoctor", com::FactoryOf<cDoctor>());

// Blanks removed on both sides, then at most `length` characters.
std::string Column(const std::string& value, int32_t length) { return modGeneral::LeftText(vb::Trim(value), length); }

}  // namespace

std::string cDoctor::GetDCMName() const {
    // The double caret leaves the middle name empty, so the prefix lands in the fourth component.
    // A last name alone gives "Last^^^", which the loop cuts to "Last"; with all three parts empty
    // only carets remain, the loop removes them and DrName is used.
    std::string name = vb::Trim(DrLastName + "^" + DrFirstName + "^^" + DrPrefix);
    while (!name.empty() && name.back() == '^') name.pop_back();
    return name.empty() ? DrName : name;
}

int32_t cDoctor::PatientCount(const std::shared_ptr<ado::Connection>& Con) const {
    try {
        auto rs = modGeneral::OpenQuery("SELECT COUNT(*) FROM Patient_T WHERE RespDoctor = ?;", {com::Variant(drID)},
                                        Con);
        // A COUNT query gives one row even when no patient matches, so no Eof test is needed.
        const int32_t count = rs->Fields(0).Value().ToLong();
        rs->Close();
        return count;
    } catch (const com::Error& e) {
        modGeneral::RaiseFrom("cDoctor.PatientCount", e);
    }
}

bool cDoctor::DeleteDoctor(const std::shared_ptr<ado::Connection>& Con) {
    try {
        modGeneral::Require(Con).Execute("DELETE FROM Doctor_T WHERE DrID = ?;", {com::Variant(drID)});
        return true;
    } catch (const com::Error& e) {
        modGeneral::RaiseFrom("cDoctor.DeleteDoctor", e);
    }
}

bool cDoctor::SaveDoctor(const std::shared_ptr<ado::Connection>& Con) {
    try {
        auto rs = ado::Recordset::Create();
        rs->SetCursorLocation(ado::adUseClient);
        rs->Open("SELECT * FROM Doctor_T WHERE DrID = ?", {com::Variant(drID)}, Con, ado::adOpenKeyset,
                 ado::adLockOptimistic);
        // A drID that matches no row, such as 0 in a fresh object or that of a row deleted
        // meanwhile, leads to a new row and a new drID.
        if (rs->Eof()) rs->AddNew();
        rs->Fields("DrContactInfo_NVC") = Column(DrContactInfo, 255);
        rs->Fields("DrFirstName_NVC") = Column(DrFirstName, 60);
        rs->Fields("DrLastName_NVC") = Column(DrLastName, 60);
        rs->Fields("DrName_NVC") = Column(DrName, 30);
        rs->Fields("DrPrefix_NVC") = Column(DrPrefix, 20);
        rs->Fields("DrType_INT") = static_cast<int32_t>(DrType);
        // This and the next two texts are written as they are, without the trimming and cutting
        // that Column does.
        rs->Fields("DrEMail") = DrEMail;
        rs->Fields("drGUID") = drGUID;
        rs->Fields("DrLogin") = DrLogin;
        rs->Update();
        // The row as stored, so a new row's key is its own identity.
        drID = modGeneral::NullToZero(rs->Fields("drID").Value()).ToLong();
        if (drID == 0) vb::MsgBox("BXClass.SaveDoctor.Error. Me.drID=0", vb::vbOKOnly, modGeneral::kMessageTitle);
        rs->Close();
        return true;
    } catch (const com::Error& e) {
        modGeneral::RaiseFrom("cDoctor.SaveDoctor", e);
    }
}

bool cDoctor::Load(const std::string& sql, const std::vector<com::Variant>& values,
                   const std::shared_ptr<ado::Connection>& Con) {
    auto rs = modGeneral::OpenQuery(sql, values, Con, false);
    if (rs->Eof()) {
        rs->Close();
        return false;
    }
    const auto text = [&](const char* column) { return modGeneral::TextOf(rs->Fields(column).Value()); };
    DrContactInfo = text("DrContactInfo_NVC");
    DrFirstName = text("DrFirstName_NVC");
    // Has to be set before the SaveDoctor call below, which finds the row by drID; with a stale
    // value it would write to another row or add one.
    drID = modGeneral::NullToZero(rs->Fields("drID").Value()).ToLong();
    DrLastName = text("DrLastName_NVC");
    DrName = text("DrName_NVC");
    DrPrefix = text("DrPrefix_NVC");
    DrType = static_cast<DoctorType>(modGeneral::NullToZero(rs->Fields("DrType_INT").Value()).ToLong());
    DrEMail = text("DrEMail");
    // Upper case matches the form in which LoadDoctorOnGUID searches.
    drGUID = vb::UCase(text("drGUID"));
    DrLogin = text("DrLogin");
    // A GUID made only of blanks counts as missing too.
    if (vb::Trim(drGUID).empty()) {
        {
            auto registry = com::CreateObjectAs<BXreg::Registry>("BXreg.Registry");
            drGUID = vb::UCase(registry->GetGUID());
        }
        // SaveDoctor writes every column, not just the GUID, so it must come after all fields are
        // read; otherwise old or empty field values would overwrite the row. It also stores the
        // names and contact text trimmed and cut to their limits.
        SaveDoctor(Con);
    }
    rs->Close();
    return true;
}

bool cDoctor::LoadDoctor(int32_t id, const std::shared_ptr<ado::Connection>& Con) {
    try {
        return Load("SELECT * FROM Doctor_T WHERE DrID = ?;", {com::Variant(id)}, Con);
    } catch (const com::Error& e) {
        modGeneral::RaiseFrom("cDoctor.loadDoctor", e);
    }
}

bool cDoctor::LoadDoctorOnGUID(std::string guid, const std::shared_ptr<ado::Connection>& Con) {
    try {
        // Also the row an older program wrote with the GUID.
        const ado::Connection::KeyCondition key =
            modGeneral::TextKeyCondition(Con, "DrGUID", vb::UCase(guid), "drID");
        // The SQL, order and parameters come from the same condition and belong together. Load
        // takes only the first row, so the order decides which doctor is loaded when several
        // match.
        return Load("SELECT * FROM Doctor_T WHERE " + key.sql + key.order + ";", key.parameters, Con);
    } catch (const com::Error& e) {
        modGeneral::RaiseFrom("cDoctor.loadDoctorOnGUID", e);
    }
}

}  // namespace BXClass
