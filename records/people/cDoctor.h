// cDoctor (ProgID "BXClass.cDoctor"): one doctor of Doctor_T, the
// responsible doctor of patients. Every doctor carries a GUID (32 upper-case
// hexadecimal digits); a single load of a doctor without one gives it one and
// stores it at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ado/ado.h"
#include "records/BXClassTypes.h"

namespace BXClass {

class cDoctor : public com::Object {
public:
    int32_t drID = 0;  // 0 until the first save
    std::string DrName;
    std::string DrFirstName, DrLastName, DrPrefix;
    std::string DrContactInfo;
    DoctorType DrType = drt_Unknown;
    std::string DrEMail;
    std::string drGUID;
    std::string DrLogin;

    // The DICOM person name Last^First^^Prefix without trailing carets; the
    // short name when that is empty.
    std::string GetDCMName() const;
    // The number of patients whose responsible doctor this is.
    int32_t PatientCount(const std::shared_ptr<ado::Connection>& Con) const;
    // Deletes the row; the patients and the fields stay. True.
    bool DeleteDoctor(const std::shared_ptr<ado::Connection>& Con);
    // Writes the row of drID, or a new one whose key becomes drID (a message
    // box when none comes back). True.
    bool SaveDoctor(const std::shared_ptr<ado::Connection>& Con);
    // Loads the row of the key or of the GUID (any letter case): false,
    // fields unchanged, when there is none.
    bool LoadDoctor(int32_t drID, const std::shared_ptr<ado::Connection>& Con);
    bool LoadDoctorOnGUID(std::string drGUID, const std::shared_ptr<ado::Connection>& Con);

private:
    bool Load(const std::string& sql, const std::vector<com::Variant>& values,
              const std::shared_ptr<ado::Connection>& Con);
};

}  // namespace BXClass
