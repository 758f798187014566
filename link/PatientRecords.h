// The patient and user records of the link, at their byte offsets (the rules
// of the text fields are those of LinkRecords.h). The reply of each is copied
// at most to the record's size; a shorter reply leaves the rest as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace BXLink {

// A text field: where it starts and how wide it is.
struct TextField {
    size_t offset;
    size_t width;
};

// control_Patient_find (584 bytes): requests 1003 and 1004, reply 1003.
namespace PatientFind {
inline constexpr TextField ID{4, 64};
inline constexpr TextField FName{68, 256};  // request 1004: the options as decimal text
inline constexpr TextField LName{324, 256};
inline constexpr size_t Found = 580;  // 16-bit, reply only: 0 = not known
}  // namespace PatientFind

// control_Patient_infoEx2 (3524 bytes); its first 2244 bytes are the short
// form of requests 1005, 1006, 1016 and reply 1016.
namespace PatientInfo {
inline constexpr TextField ID{4, 64};
inline constexpr TextField FName{68, 256};
inline constexpr TextField LName{324, 256};
inline constexpr TextField Adress{580, 256};
inline constexpr TextField TelOne{836, 256};
inline constexpr TextField TelTwo{1092, 256};
inline constexpr TextField Sex{1348, 64};
inline constexpr TextField Email{1412, 256};
inline constexpr TextField Mobile{1668, 256};
inline constexpr TextField Birthdate{1924, 64};
inline constexpr TextField Comments{1988, 256};
inline constexpr TextField OtherIDs{2244, 256};  // full form only
inline constexpr TextField Extra{2500, 1024};    // full form only, always sent empty
}  // namespace PatientInfo

// control_User_login (2144 bytes): requests 1019 and 1021, replies 1019 to 1021.
namespace UserRecord {
inline constexpr TextField LoginName{4, 256};
inline constexpr TextField Password{260, 256};
inline constexpr TextField AdminLoginName{516, 256};
inline constexpr TextField AdminPassword{772, 256};
inline constexpr TextField UserPrefix{1028, 64};
inline constexpr TextField UserFirstname{1092, 256};
inline constexpr TextField UserLastname{1348, 256};
inline constexpr size_t ChangeRightsMethod = 1604;  // 32-bit; in a reply the host's result
// The 16-bit rights flags (1 granted, 0 not).
inline constexpr size_t AdminRights = 1608;
inline constexpr size_t ApproveRights = 1610;
inline constexpr size_t DeleteRights = 1612;
inline constexpr size_t EditRights = 1614;
inline constexpr size_t PrintPatientInfoRights = 1616;
inline constexpr size_t ExportDCMRights = 1618;
inline constexpr size_t ImportDCMRights = 1620;
inline constexpr size_t CaptureAndNonDCMImportRights = 1622;
inline constexpr TextField WorkstationName{1624, 256};
inline constexpr size_t ExtraRights = 1880;  // 16-bit
inline constexpr size_t lRights = 1884;      // 32-bit, the bit set as given
inline constexpr TextField UserGroup{1888, 256};
// The rights flag that each bit of lRights sets, bit 0 first.
inline constexpr size_t kRightsOfBits[9] = {EditRights,   ApproveRights,   DeleteRights,
                                            AdminRights,  CaptureAndNonDCMImportRights,
                                            PrintPatientInfoRights, ExportDCMRights, ImportDCMRights,
                                            ExtraRights};
}  // namespace UserRecord

void WriteLe16(uint8_t* p, int16_t value);
int16_t ReadLe16(const uint8_t* p);
void WriteText(uint8_t* record, TextField field, const std::string& text);
std::string ReadText(const uint8_t* record, TextField field);
// Overwrites the bytes so that the compiler cannot leave the write out.
void Wipe(uint8_t* p, size_t size);

}  // namespace BXLink
