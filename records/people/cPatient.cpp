#include "records/people/cPatient.h"

#include <vector>

#include "platform/com/classes.h"
#include "platform/com/runtime.h"
#include "platform/forms/dialogs.h"
#include "records/modGeneral.h"

namespace BXClass {
namespace {
const com::ClassRegistrar g_registrar("BXClass.cPatient", com::FactoryOf<cPatient>());

constexpr int32_t kOtherIDsLength = 255;

// "YYYY-MM-DD", or the empty text for no date.
std::string DateColumnText(double days) { return days == 0 ? std::string() : modGeneral::SqlDateOnly(days); }

}  // namespace

int32_t cPatient::LoadOnPatientID(const std::string&) { return 0; }

int32_t cPatient::LoadOnPatientIDorPDBID(const std::shared_ptr<ado::Connection>& Con, const std::string& PatientID_,
                                         int32_t PDBID) {
    try {
        auto rs = PatientID_.empty()
                      ? modGeneral::OpenQuery("SELECT * FROM Patient_T WHERE PatientID = ?", {com::Variant(PDBID)}, Con)
                      : modGeneral::OpenQuery("SELECT * FROM Patient_T WHERE PersonNr_CH = ?",
                                              {com::Variant(vb::UCase(PatientID_))}, Con);
        if (rs->Eof()) return 0;
        const auto text = [&](const char* column) { return modGeneral::TextOf(rs->Fields(column).Value()); };
        ID = rs->Fields("PatientId").Value().ToLong();
        FirstName = text("FirstName_NVC");
        LastName = text("LastName_NVC");
        PatientID = vb::UCase(vb::Trim(text("PersonNr_CH")));
        const com::Variant birth(vb::Trim(text("Birthdate_CH")));
        BirthDate = vb::IsDate(birth) ? birth.ToDate() : 0;
        Sex = text("Sex_CH");
        Address = text("Address_NVC");
        TelOne = text("TelOne_NVC");
        TelTwo = text("TelTwo_NVC");
        TelMobile = text("TelMobile_NVC");
        EMail = text("Email_adress");
        Comments = text("Comments_NVC");
        IDImg = text("IDImg");
        modGeneral::Require(otherIDs_).FillFromString(text("OtherIDs"));
        RespDoctor = modGeneral::NullToZero(rs->Fields("RespDoctor").Value()).ToLong();
        const com::Variant previous = rs->Fields("PrevXrayDate_CH").Value();
        PrevXrayDate = vb::Trim(modGeneral::TextOf(previous)).empty() ? 0 : previous.ToDate();
        rs->Close();
        return 1;
    } catch (const com::Error& e) {
        vb::MsgBox("BXClass.LoadOnPatientIDorpdbid error: " + std::to_string(e.Number) + " " + e.Description,
                   vb::vbOKOnly, modGeneral::kMessageTitle);
        return 0;
    }
}

int32_t cPatient::Save(const std::shared_ptr<ado::Connection>& Con) {
    const std::string birth = DateColumnText(BirthDate);
    const std::string previous = DateColumnText(PrevXrayDate);
    const std::string number = vb::UCase(PatientID);
    const std::string others = modGeneral::LeftText(modGeneral::Require(otherIDs_).GetAllAsString(), kOtherIDsLength);

    // The row an older program wrote with this number is found too, and updated.
    const ado::Connection::KeyCondition key = modGeneral::TextKeyCondition(Con, "PersonNr_CH", number);
    auto rs = modGeneral::OpenQuery("Select * from Patient_T where " + key.sql + key.order, key.parameters, Con, false);
    if (rs->Eof()) {
        rs->Close();
        // This connection's own new row, even while other workstations insert.
        ID = modGeneral::InsertReturningKey(
            *Con,
            "INSERT INTO Patient_T (PersonNr_CH, Birthdate_CH, Firstname_NVC, LastName_NVC, Sex_CH, OtherIDs, "
            "RespDoctor, Address_NVC,TelOne_NVC, TelTwo_NVC, TelMobile_NVC, email_adress, Comments_NVC, "
            "PrevXrayDate_CH, IDImg) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
            {com::Variant(number), com::Variant(birth), com::Variant(FirstName), com::Variant(LastName),
             com::Variant(Sex), com::Variant(others), com::Variant(RespDoctor), com::Variant(Address),
             com::Variant(TelOne), com::Variant(TelTwo), com::Variant(TelMobile), com::Variant(EMail),
             com::Variant(Comments), com::Variant(previous), com::Variant(IDImg)},
            "PatientID");
        return 0;
    }
    ID = rs->Fields("PatientID").Value().ToLong();
    rs->Close();
    std::vector<com::Variant> values = {
        com::Variant(FirstName), com::Variant(LastName),  com::Variant(birth),     com::Variant(previous),
        com::Variant(Address),   com::Variant(TelOne),    com::Variant(TelTwo),    com::Variant(TelMobile),
        com::Variant(EMail),     com::Variant(Comments),  com::Variant(IDImg),     com::Variant(others),
        com::Variant(Sex),       com::Variant(RespDoctor), com::Variant(ID)};
    // Only the row found: the other form's row, if both are there, is another patient's.
    Con->Execute(
        "Update Patient_T Set Firstname_NVC=?,LastName_NVC=?,Birthdate_CH=?,PrevXrayDate_CH=?,Address_NVC=?,"
        "TelOne_NVC=?,TelTwo_NVC=?,TelMobile_NVC =?,email_adress=?,Comments_NVC=?,IDImg=?,OtherIDs=?,Sex_CH=?, "
        "RespDoctor=? Where PatientID = ?",
        values);
    return 0;
}

}  // namespace BXClass
