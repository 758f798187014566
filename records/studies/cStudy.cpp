/*
 * Loads, saves and deletes one row of Study_T. The row is found by its key or by the study's UID;
 * a save that finds none adds one, and ID then holds the key of the row written. Texts with a
 * length limit are cut on the way into the row, while the object keeps them whole. Loading and
 * saving pass database errors on through RaiseFrom under the method's name.
 */
#include "records/studies/cStudy.h"

#include "platform/com/classes.h"
#include "platform/com/runtime.h"
#include "platform/forms/dialogs.h"
#include "records/images/BoundStatement.h"
#include "records/modGeneral.h"

namespace BXClass {
namespace {

const com::ClassRegistrar g_registrar("BXClass.cStudy", com::FactoryOf<cStudy>());

using com::Variant;
using modGeneral::NullToZero;
using modGeneral::TextOf;

// Longest texts in characters that savestudy writes; longer ones are shortened without a message.
constexpr int32_t kStudyIdLength = 16;
constexpr int32_t kDescriptionLength = 64;
constexpr int32_t kPhysicianLength = 255;

}  // namespace

bool cStudy::loadStudy(const std::string& Study, const std::shared_ptr<ado::Connection>& Con) {
    try {
        const bool byUid = Study.find('.') != std::string::npos;
        // By UID also the row an older program wrote with it, as a save finds it.
        const ado::Connection::KeyCondition key =
            byUid ? modGeneral::TextKeyCondition(Con, "StudyInstanceUID", Study, "Study_ID")
                  : ado::Connection::KeyCondition{"study_id = ?", {Variant(WholeNumberOf(Study))}, ""};
        auto rs = modGeneral::OpenQuery("SELECT * FROM Study_T WHERE " + key.sql + key.order + ";", key.parameters,
                                        Con, false);
        // Nothing has been assigned at this point, so a failed search leaves the object as it was.
        if (rs->Eof()) {
            rs->Close();
            return false;
        }
        accessionNumber = TextOf(rs->Fields("accessionNumber").Value());
        dateTime = modGeneral::ToTheSecond(NullToZero(rs->Fields("StudyDateTime").Value()).ToDate());
        description = TextOf(rs->Fields("Studydesc").Value());
        ID = NullToZero(rs->Fields("Study_ID").Value()).ToLong();
        instanceUID = TextOf(rs->Fields("StudyInstanceUID").Value());
        PatientID = NullToZero(rs->Fields("PatientID").Value()).ToLong();
        referDrName = TextOf(rs->Fields("referDrName").Value());
        const std::string storedStudyId = TextOf(rs->Fields("studyID").Value());
        // An empty stored value does not overwrite studyID. An object used for a second study can
        // therefore still hold the first one's studyID; start from a new object to avoid that.
        if (!storedStudyId.empty()) studyID = storedStudyId;
        PhysOfRecord = TextOf(rs->Fields("PhysOfRecord").Value());
        rs->Close();
        return true;
    } catch (const com::Error& e) {
        modGeneral::RaiseFrom("cStudy.loadStudy", e);
    }
}

// Has no precondition on the fields, unlike cSerie::SaveSeries: a study without a patient or a UID
// is written too.
bool cStudy::savestudy(bool CheckExistOnID, const std::shared_ptr<ado::Connection>& Con) {
    try {
        // By UID also the row an older program wrote with it.
        const ado::Connection::KeyCondition key =
            CheckExistOnID ? ado::Connection::KeyCondition{"study_id = ?", {Variant(ID)}, ""}
                           : modGeneral::TextKeyCondition(Con, "StudyInstanceUID", instanceUID, "Study_ID");
        auto rs = ado::Recordset::Create();
        rs->SetCursorLocation(ado::adUseClient);
        // With optimistic locking the row is locked at Update and not while the fields are being
        // set.
        rs->Open("SELECT * FROM study_T WHERE " + key.sql + key.order + ";", key.parameters, Con, ado::adOpenKeyset,
                 ado::adLockOptimistic, ado::adCmdText);
        // A search by ID that finds nothing ends here as well, so the study is stored as a new row
        // with a new key.
        if (rs->Eof()) rs->AddNew();
        SetFieldIfPresent(*rs, "accessionNumber", Variant(accessionNumber));
        SetFieldIfPresent(*rs, "StudyDateTime", modGeneral::DateParam(modGeneral::ToTheSecond(dateTime)));
        SetFieldIfPresent(*rs, "Studydesc", Variant(modGeneral::LeftText(description, kDescriptionLength)));
        // The replacement goes into the row alone: instanceUID stays empty in this object until
        // the study is loaded again.
        SetFieldIfPresent(*rs, "StudyInstanceUID", Variant(instanceUID.empty() ? std::string("TOM") : instanceUID));
        // Trimmed before it is cut, so blanks in front do not use up any of the 255 characters.
        SetFieldIfPresent(*rs, "PhysOfRecord", Variant(modGeneral::LeftText(vb::Trim(PhysOfRecord), kPhysicianLength)));
        SetFieldIfPresent(*rs, "referDrName", Variant(referDrName));
        SetFieldIfPresent(*rs, "studyID", Variant(modGeneral::LeftText(studyID, kStudyIdLength)));
        // Zero means the patient is not known here. If the stored row belongs to patient 7 and
        // this object has 0, the other columns are updated and the row stays with patient 7.
        if (PatientID != 0) SetFieldIfPresent(*rs, "PatientID", Variant(PatientID));
        rs->Update();
        // The database assigns a new row's key at Update, so reading it earlier would not give the
        // final value.
        ID = NullToZero(rs->Fields("Study_ID").Value()).ToLong();
        if (ID == 0) vb::MsgBox("fel", vb::vbOKOnly, modGeneral::kMessageTitle);
        rs->Close();
        return true;
    } catch (const com::Error& e) {
        modGeneral::RaiseFrom("cStudy.SaveStudy", e);
    }
}

// The object keeps its ID, so a later savestudy by that ID finds no row and stores the study again
// under a new key.
void cStudy::Delete(const std::shared_ptr<ado::Connection>& Con) {
    Require(Con).Execute("DELETE FROM Study_T WHERE Study_ID = ?;", {Variant(ID)});
}

}  // namespace BXClass
