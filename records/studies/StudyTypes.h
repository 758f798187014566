// Values shared by the study and series records.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ado/ado.h"
#include "platform/com/variant.h"

namespace BXClass {

enum gdcmObjectLocation : int32_t {
    gdcmObjectLocUnknown = 0,
    gdcmObjectLocLocal = 1,
    gdcmObjectLocServer = 2,
    gdcmObjectLocBoth = 3,
};

// A record's key given as text: an optional sign and decimal digits, blanks
// around allowed. Anything else raises the type-mismatch error, a value
// outside 32 bits the overflow error, so the text never reaches SQL.
int32_t WholeNumberOf(const std::string& text);

// Assigns a field of an updatable recordset; a table without the column
// skips that one field.
void SetFieldIfPresent(ado::Recordset& rs, const char* name, const com::Variant& value);

}  // namespace BXClass
