// Identifiers: GUID texts for new records and DICOM unique identifiers below
// the organisation root that the host database keeps.
#pragma once

#include <cstdint>
#include <string>

namespace BXreg {

// A GUID in its four fields.
struct GuidValue {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
};

// 32 upper-case hexadecimal digits in the order of the usual textual form,
// without braces or dashes, every field zero-padded.
std::string GuidText(const GuidValue& g);
// The text of a new GUID; "" when the system cannot make one.
std::string MakeGUID();

// The decimal text of the low (high) 16 bits of value, "0" put in front
// until it has at least width characters.
std::string LowWordDigits(const int32_t& value, const int16_t& width);
std::string HighWordDigits(const int32_t& value, const int16_t& width);

// What one DICOM UID is made of: the time as a FILETIME (100 ns since
// 1601-01-01, UTC), three random numbers in [0, 1) and two tick counts.
struct DCMUIDSources {
    uint32_t FileTimeLow = 0;
    uint32_t FileTimeHigh = 0;
    double R1 = 0;
    double R2 = 0;
    double R3 = 0;
    uint32_t T1 = 0;
    uint32_t T2 = 0;
};

// The UID of root (blanks around it ignored) and the sources: root, ".", a
// digit 1 to 9 and eight groups of five digits, cut to 64 characters by
// dropping the front of the groups; the digit always leads the new
// component, so no component starts with "0". Without a root the UID is the
// new component alone. A root may end in its dot ("1.2." is "1.2"); a root
// of 63 characters gives the root and its dot alone. A root that is no valid
// UID prefix or longer than 63 characters, or a random number outside
// [0, 1), raises error 5.
std::string DCMUIDText(const std::string& root, const DCMUIDSources& sources);

// A new UID below root from the clock, the tick count and a generator seeded
// once per thread. Two UIDs made in one process never coincide while the
// tick count stands still; error 5 when the root leaves too little room for
// another UID in that tick.
std::string MakeDCMUIDUnder(const std::string& root);

// A new UID below the root that the database keeps (a Conn's
// GetDBSetting(gbsDICOMRootUID)). Errors of creating Conn or of reading the
// setting pass to the caller.
std::string MakeDCMUID();

}  // namespace BXreg
