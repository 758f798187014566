#include "platform/forms/propertybag.h"

#include <cctype>

namespace vb {

namespace {
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
}  // namespace

com::Variant PropertyBag::ReadProperty(std::string_view name, const com::Variant& defaultValue) const {
    auto it = values_.find(Lower(name));
    return it == values_.end() ? defaultValue : it->second;
}

void PropertyBag::WriteProperty(std::string_view name, const com::Variant& value, const com::Variant& defaultValue) {
    std::string key = Lower(name);
    if (value == defaultValue)
        values_.erase(key);
    else
        values_[key] = value;
}

bool PropertyBag::Contains(std::string_view name) const { return values_.count(Lower(name)) != 0; }

}  // namespace vb
