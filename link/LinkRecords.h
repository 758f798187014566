// The records that cross between the link and the host, as byte layouts:
// every integer little-endian, texts ANSI in NUL-padded fixed fields. A text
// is written by zeroing its field and copying its bytes to the start, cut to
// the field; it is read up to the first NUL, or whole when the field holds
// none. A record received is copied at most to its own size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace BXLink {

// The codes of dwData.
enum LinkCommand : int32_t {
    lcHostAnswer = 1002,
    lcFindPatient = 1003,
    lcShowPatient = 1004,
    lcAddPatient = 1005,
    lcChangePatient = 1006,
    lcAddPatientEx = 1007,
    lcChangePatientEx = 1008,
    lcGetImage = 1010,
    lcSearchImage = 1012,
    lcIgnored = 1013,
    lcFindImages = 1015,
    lcGetCurrentPatient = 1016,
    lcGetSelectedImageInfo = 1017,
    lcGetSelectedImageCard = 1018,
    lcUserLogin = 1019,
    lcUserLogout = 1020,
    lcUserGroupLogin = 1021,
    lcGeneral = 1500,
};

inline constexpr size_t kHostAnswerSize = 84;
inline constexpr size_t kHostNameOffset = 20;
inline constexpr size_t kHostNameWidth = 64;
inline constexpr size_t kPatientFindSize = 584;
inline constexpr size_t kPatientShortSize = 2244;
inline constexpr size_t kPatientExSize = 3524;
inline constexpr size_t kImageRequestSize = 388;
inline constexpr size_t kImageInfoSize = 1540;
inline constexpr size_t kImageCardSize = 20336;
inline constexpr size_t kUserLoginSize = 2144;
inline constexpr size_t kGeneralSize = 26236;

// The size of the record a reply of that code is copied into; 0 for a code
// whose reply carries nothing the link keeps (or an unknown code).
size_t ReplyRecordSize(int32_t code);
// Whether a reply of that code is taken only at exactly its record's size.
bool ReplyNeedsExactSize(int32_t code);

// The host's 1002 answer.
struct HostAnswer {
    int32_t hostWnd = 0;
    int32_t major = 0;
    int32_t minor = 0;
    int32_t revision = 0;
    std::string name;
};
// Missing bytes of a short answer read as 0 (an empty name); bytes beyond 84
// are not looked at.
HostAnswer DecodeHostAnswer(const uint8_t* data, size_t size);

int32_t ReadLe32(const uint8_t* p);
void WriteLe32(uint8_t* p, int32_t value);

// Text fields.
void WriteTextField(uint8_t* field, size_t width, const std::string& text);
std::string ReadTextField(const uint8_t* field, size_t width);

}  // namespace BXLink
