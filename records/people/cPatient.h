// cPatient (ProgID "BXClass.cPatient"): one patient of Patient_T with the
// other identifiers. The person number (PatientID, stored upper-cased)
// decides which row Save writes; the database key (ID) is learned from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ado/ado.h"
#include "records/people/OtherPatIDs.h"

namespace BXClass {

class cPatient : public com::Object {
public:
    int32_t ID = 0;          // Patient_T.PatientID
    std::string PatientID;   // the person number
    std::string FirstName, LastName;
    double BirthDate = 0;    // automation date; 0 is no date
    std::string Sex;
    int32_t RespDoctor = 0;  // drID of the responsible doctor, 0 for none
    std::string Address, TelOne, TelTwo, TelMobile, EMail, Comments;
    double PrevXrayDate = 0;  // 0 is none
    std::string IDImg;

    // Shared with the caller, not copied.
    std::shared_ptr<BXClass::OtherPatIDs> OtherIDs() const { return otherIDs_; }
    void SetOtherIDs(std::shared_ptr<BXClass::OtherPatIDs> value) { otherIDs_ = std::move(value); }

    // Does nothing.
    int32_t LoadOnPatientID(const std::string& PatientID);
    // Loads the row of the person number, or of the key PDBID when the
    // number is empty: 1 found, 0 not found. A failure shows a message box
    // and gives 0, keeping what was filled before it.
    int32_t LoadOnPatientIDorPDBID(const std::shared_ptr<ado::Connection>& Con, const std::string& PatientID,
                                   int32_t PDBID);
    // Updates the row of the person number, or inserts one; ID becomes the
    // row's key (a new row's: the identity this connection just made). 0.
    int32_t Save(const std::shared_ptr<ado::Connection>& Con);

private:
    std::shared_ptr<BXClass::OtherPatIDs> otherIDs_ = std::make_shared<BXClass::OtherPatIDs>();
};

}  // namespace BXClass
