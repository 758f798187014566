/*
 * Maps error numbers to English texts and throws com::Error. Both Raise forms build the exception
 * here, and the constructor fills in an empty description, so what() has a text for each number
 * the table knows.
 */
#include "platform/com/error.h"

#include <utility>

namespace com {

std::string DefaultDescription(int32_t number) {
    switch (number) {
    case errInvalidProcedureCall: return "Invalid procedure call or argument";
    case errOverflow: return "Overflow";
    case errSubscriptOutOfRange: return "Subscript out of range";
    case errTypeMismatch: return "Type mismatch";
    case errFileNotFound: return "File not found";
    case errFileAlreadyOpen: return "File already open";
    case errFileAlreadyExists: return "File already exists";
    case errDiskFull: return "Disk full";
    case errPermissionDenied: return "Permission denied";
    case errPathNotFound: return "Path not found";
    case errObjectNotSet: return "Object variable or With block variable not set";
    case errInvalidUseOfNull: return "Invalid use of Null";
    case errCantCreateObject: return "ActiveX component can't create object";
    case errNotSupported: return "Object doesn't support this property or method";
    case errDuplicateKey: return "This key is already associated with an element of this collection";
    // Other numbers, such as those built on vbObjectError, get an empty text, so their raiser must
    // pass a description to have one.
    default: return {};
    }
}

Error::Error(int32_t number, std::string source, std::string description)
    : Number(number), Source(std::move(source)), Description(std::move(description)) {
    if (Description.empty()) Description = DefaultDescription(number);
}

void Raise(int32_t number, const std::string& source) {
    // No description is passed, so number 13 is thrown carrying "Type mismatch".
    throw Error(number, source);
}

void Raise(int32_t number, const std::string& source, const std::string& description) {
    throw Error(number, source, description);
}

}  // namespace com
