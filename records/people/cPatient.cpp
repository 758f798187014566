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
        std::shared_ptr<ado::Recordset> rs;
        if (PatientID_.empty()) {
            rs = modGeneral::OpenQuery("SELECT * FROM Patient_T WHERE PatientID = ?", {com::Variant(PDBID)}, Con);
        } else {
            // Also the row an older program wrote with the number; the first
            // in the order in which a save takes them.
            const ado::Connection::KeyCondition key =
                modGeneral::TextKeyCondition(Con, "PersonNr_CH", vb::UCase(PatientID_), "PatientID");
            rs = modGeneral::OpenQuery("SELECT * FROM Patient_T WHERE " + key.sql + key.order, key.parameters, Con);
        }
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

    // The rows `where` finds, in the order of the loads: how many, and the first one's key.
    struct Found {
        int32_t count = 0;
        int32_t first = 0;
    };
    const auto find = [&](const std::string& where, const std::vector<com::Variant>& key, const std::string& order) {
        auto rs = modGeneral::OpenQuery("Select PatientID from Patient_T where " + where + order, key, Con, false);
        Found found;
        for (; !rs->Eof(); rs->MoveNext()) {
            if (found.count++ == 0) found.first = rs->Fields(0).Value().ToLong();
        }
        rs->Close();
        return found;
    };
    // The number of rows the update changed: none when they went meanwhile.
    const auto update = [&](const std::string& where, const std::vector<com::Variant>& key) {
        std::vector<com::Variant> values = {
            com::Variant(FirstName), com::Variant(LastName), com::Variant(birth),  com::Variant(previous),
            com::Variant(Address),   com::Variant(TelOne),   com::Variant(TelTwo), com::Variant(TelMobile),
            com::Variant(EMail),     com::Variant(Comments), com::Variant(IDImg),  com::Variant(others),
            com::Variant(Sex),       com::Variant(RespDoctor)};
        values.insert(values.end(), key.begin(), key.end());
        int32_t changed = 0;
        Con->Execute(
            "Update Patient_T Set Firstname_NVC=?,LastName_NVC=?,Birthdate_CH=?,PrevXrayDate_CH=?,Address_NVC=?,"
            "TelOne_NVC=?,TelTwo_NVC=?,TelMobile_NVC =?,email_adress=?,Comments_NVC=?,IDImg=?,OtherIDs=?,Sex_CH=?, "
            "RespDoctor=? Where " + where,
            values, &changed);
        return changed;
    };

    // Every row of the number is the patient's and is updated.
    const std::string byNumber = "PersonNr_CH = ?";
    const std::vector<com::Variant> exact = {com::Variant(number)};
    Found found = find(byNumber, exact, " ORDER BY PatientID");
    if (found.count > 0) {
        const int32_t changed = update(byNumber, exact);
        // Where some of the rows went meanwhile, the first of those still
        // there. Where none changed, those there are kept as they are by the
        // host's trigger or policy, and are still the patient's.
        if (changed != found.count) found = find(byNumber, exact, " ORDER BY PatientID");
        if (found.count > 0) {
            ID = found.first;
            return 0;
        }
    }
    // None has it: the row an older program wrote with it in Windows-1252,
    // alone and by its key, so that such a row is never overwritten beside
    // one that holds the number exactly. (Only the file database has that
    // second form, and only for a number beyond ASCII.)
    const ado::Connection::KeyCondition key = modGeneral::TextKeyCondition(Con, "PersonNr_CH", number, "PatientID");
    if (key.sql != byNumber) {
        const Found older = find(key.sql, key.parameters, key.order);
        if (older.count > 0) {
            std::vector<com::Variant> row = {com::Variant(older.first)};
            row.insert(row.end(), key.parameters.begin(), key.parameters.end());
            const std::string thatRow = "PatientID = ? AND " + key.sql;
            if (update(thatRow, row) > 0 || find(thatRow, row, "").count > 0) {
                ID = older.first;
                return 0;
            }
        }
    }
    // No row, or the row found went before its update: a new row, as the
    // key the save gives must be a stored patient's. Its key is this
    // connection's own, even while other workstations insert.
    ID = modGeneral::InsertReturningKey(
        modGeneral::Require(Con),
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

}  // namespace BXClass
