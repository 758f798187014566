/*
 * Turns a text key into a 32-bit number, raising an error for anything else, and writes recordset
 * fields while passing over only the item-not-found error.
 */
#include "records/studies/StudyTypes.h"

#include <cctype>
#include <cstdint>

#include "platform/com/error.h"
#include "platform/com/runtime.h"

namespace BXClass {

int32_t WholeNumberOf(const std::string& text) {
    const std::string t = vb::Trim(text);
    std::size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    if (i == t.size()) com::Raise(com::errTypeMismatch, "BXClass");
    int64_t value = 0;
    for (; i < t.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) com::Raise(com::errTypeMismatch, "BXClass");
        value = value * 10 + (t[i] - '0');
        // Checked at each digit, so the 64-bit sum cannot overflow. One above INT32_MAX is let
        // through because -2147483648 is valid; the check after the sign rejects +2147483648.
        if (value > int64_t{INT32_MAX} + 1) com::Raise(com::errOverflow, "BXClass");
    }
    if (t[0] == '-') value = -value;
    if (value > INT32_MAX || value < INT32_MIN) com::Raise(com::errOverflow, "BXClass");
    return static_cast<int32_t>(value);
}

void SetFieldIfPresent(ado::Recordset& rs, const char* name, const com::Variant& value) {
    try {
        rs.Fields(name) = value;
    } catch (const com::Error& e) {
        if (e.Number != ado::adErrItemNotFound) throw;
    }
}

}  // namespace BXClass
