// cStudy (ProgID "BXClass.cStudy"): one DICOM study of a patient, its row of
// Study_T. Key and location belong to the client and are never stored.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ado/ado.h"
#include "records/studies/StudyTypes.h"

namespace BXClass {

class cStudy : public com::Object {
public:
    std::string Key;
    gdcmObjectLocation location = gdcmObjectLocUnknown;
    int32_t PatientID = 0;
    std::string referDrName;
    std::string PhysOfRecord;
    std::string accessionNumber;
    std::string instanceUID;
    std::string description;
    double dateTime = 0;
    std::string studyID;
    int32_t ID = 0;  // 0 until loaded or saved

    // Study is a UID when it holds a dot, else the row's key as a whole
    // number. False, nothing changed, when there is no such row.
    bool loadStudy(const std::string& Study, const std::shared_ptr<ado::Connection>& Con);
    // Writes the row found by ID or by UID, or a new one; ID becomes its key.
    bool savestudy(bool CheckExistOnID, const std::shared_ptr<ado::Connection>& Con);
    // Deletes the study's row only; its series and images stay.
    void Delete(const std::shared_ptr<ado::Connection>& Con);
};

}  // namespace BXClass
