// Property bags: what a container stores of a control between sessions.
// Keys compare without regard to letter case and are kept in lower case;
// a value equal to its default is not written, and a missing key reads as
// the default.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/com/variant.h"

namespace vb {

class PropertyBag : public com::Object {
public:
    com::Variant ReadProperty(std::string_view name, const com::Variant& defaultValue = {}) const;
    // Writes the value, or removes the key when the value equals the default.
    void WriteProperty(std::string_view name, const com::Variant& value, const com::Variant& defaultValue = {});
    bool Contains(std::string_view name) const;
    // The stored keys (lower case) and values.
    const std::map<std::string, com::Variant>& Contents() const { return values_; }

private:
    std::map<std::string, com::Variant> values_;
};

}  // namespace vb
