// cClinic (ProgID "BXClass.cClinic"): one clinic of Clinic_T.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ado/ado.h"

namespace BXClass {

class cClinic : public com::Object {
public:
    int32_t ID = 0;  // Clinic_T.ClinicID; 0 until the first save
    std::string ClinicName, OrgNumber, ZipCode, StreetAddress, City, Telephone, Remarks16;

    // Deletes the row; the fields stay. True.
    bool DeleteClinic(const std::shared_ptr<ado::Connection>& Con);
    // Writes the row of ID, or a new one whose key becomes ID (a message box
    // when none comes back); every text trimmed and cut to 50. True.
    bool SaveClinic(const std::shared_ptr<ado::Connection>& Con);
    // Loads the row of the key: false, fields unchanged, when there is none.
    bool LoadClinic(int32_t ClinicID, const std::shared_ptr<ado::Connection>& Con);
};

}  // namespace BXClass
