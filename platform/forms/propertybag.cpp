/*
 * Stores named values under lower-cased names, so that reading, writing and testing for a property
 * ignore letter case.
 */
#include "platform/forms/propertybag.h"

#include "platform/com/runtime.h"

namespace vb {

com::Variant PropertyBag::ReadProperty(std::string_view name, const com::Variant& defaultValue) const {
    auto it = values_.find(LCase(name));
    return it == values_.end() ? defaultValue : it->second;
}

void PropertyBag::WriteProperty(std::string_view name, const com::Variant& value, const com::Variant& defaultValue) {
    std::string key = LCase(name);
    // A value equal to its default is not kept, and an older entry is erased, so a later read
    // returns whatever default that reader passes.
    if (value == defaultValue)
        values_.erase(key);
    else
        values_[key] = value;
}

bool PropertyBag::Contains(std::string_view name) const { return values_.count(LCase(name)) != 0; }

}  // namespace vb
