// cMWLItem (ProgID "BXClass.cMWLItem"): one modality worklist entry as the
// host receives it: texts stored and returned unchanged, with its intended
// recipients and the patient's other identifiers, both collections made on
// first read.
#pragma once

#include <memory>
#include <string>

#include "records/people/IntendedRecipients.h"
#include "records/people/OtherPatIDs.h"

namespace BXClass {

class cMWLItem : public com::Object {
public:
    std::string AdmissionID, PatientName, PatientID, Accession, ReqProcID, SchStatAE, SchProcStepStartDate, Modality,
        SchProcStepDesc, SchProcStepStartTime, ProtocolCodeMeaning, ReqProcDesc, ReqProcCodeMeaning, RefPhysName,
        RefPhysAddress, PatientBirthDate, PatientSex, PatientAddress, SchProcStepStatus, SchProcStepLocation,
        ReqProcPrio, IntendedRecipientsOfResults, EthnicGroup, OtherPatientID, AddPatientHistory, StudyUID,
        SchProcStepID, PatientComments, SchPerfPhysName, PatientWeight, DS_URL, Key, ReqPhys;

    // Appends under "K" and Count + 1, with that number as ID; a key still
    // held after a Remove raises the duplicate-key error.
    void AddRecipient(const std::string& NewRecipient);
    // The same on OtherPatIDs (upper-cased and trimmed in the caller's
    // variable too; an existing equal text is not added again).
    void AddOtherPID(std::string& NewPID);

    std::shared_ptr<BXClass::IntendedRecipients> IntendedRecipients();
    void SetIntendedRecipients(std::shared_ptr<BXClass::IntendedRecipients> value) {
        recipients_ = std::move(value);
    }
    std::shared_ptr<BXClass::OtherPatIDs> OtherPatIDs();
    void SetOtherPatIDs(std::shared_ptr<BXClass::OtherPatIDs> value) { otherIDs_ = std::move(value); }

private:
    std::shared_ptr<BXClass::IntendedRecipients> recipients_;
    std::shared_ptr<BXClass::OtherPatIDs> otherIDs_;
};

}  // namespace BXClass
