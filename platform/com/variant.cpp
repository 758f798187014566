#include "platform/com/variant.h"

#include <cmath>

#include "platform/com/error.h"
#include "platform/com/runtime.h"

namespace com {

namespace {

// Rounds halves to the even neighbour and checks the range, as CLng and CInt do.
int64_t RoundChecked(double d, int64_t lo, int64_t hi) {
    if (std::isnan(d)) Raise(errOverflow);
    double r = std::nearbyint(d);  // the default rounding mode: halves to even
    if (r < static_cast<double>(lo) || r > static_cast<double>(hi)) Raise(errOverflow);
    return static_cast<int64_t>(r);
}

[[noreturn]] void RaiseForObject(const std::shared_ptr<Object>& o) {
    // Nothing has no value at all; a live object offers no default member here.
    Raise(o ? errNotSupported : errObjectNotSet);
}

}  // namespace

VbVarType Variant::VarType() const {
    switch (v_.index()) {
    case 0: return vbEmpty;
    case 1: return vbNull;
    case 2: return vbInteger;
    case 3: return vbLong;
    case 4: return vbDouble;
    case 5: return vbBoolean;
    case 6: return vbDate;
    case 7: return vbString;
    default: return vbObject;
    }
}

bool Variant::IsNumber() const {
    switch (VarType()) {
    case vbInteger:
    case vbLong:
    case vbDouble:
    case vbBoolean:
    case vbDate: return true;
    default: return false;
    }
}

std::string Variant::TypeName() const {
    switch (VarType()) {
    case vbEmpty: return "Empty";
    case vbNull: return "Null";
    case vbInteger: return "Integer";
    case vbLong: return "Long";
    case vbDouble: return "Double";
    case vbBoolean: return "Boolean";
    case vbDate: return "Date";
    case vbString: return "String";
    default: return AsObject() ? "Object" : "Nothing";
    }
}

double Variant::ToDouble() const {
    switch (v_.index()) {
    case 0: return 0;
    case 1: Raise(errInvalidUseOfNull);
    case 2: return std::get<int16_t>(v_);
    case 3: return std::get<int32_t>(v_);
    case 4: return std::get<double>(v_);
    case 5: return std::get<bool>(v_) ? -1 : 0;
    case 6: return std::get<DateValue>(v_).days;
    case 7: {
        double d = 0;
        if (!vb::ParseNumber(std::get<std::string>(v_), &d)) Raise(errTypeMismatch);
        return d;
    }
    default: RaiseForObject(std::get<std::shared_ptr<Object>>(v_));
    }
}

int32_t Variant::ToLong() const {
    if (auto p = std::get_if<int32_t>(&v_)) return *p;
    if (auto p = std::get_if<int16_t>(&v_)) return *p;
    return static_cast<int32_t>(RoundChecked(ToDouble(), INT32_MIN, INT32_MAX));
}

int16_t Variant::ToInteger() const {
    if (auto p = std::get_if<int16_t>(&v_)) return *p;
    if (auto p = std::get_if<int32_t>(&v_)) {
        if (*p < INT16_MIN || *p > INT16_MAX) Raise(errOverflow);
        return static_cast<int16_t>(*p);
    }
    return static_cast<int16_t>(RoundChecked(ToDouble(), INT16_MIN, INT16_MAX));
}

bool Variant::ToBool() const {
    if (auto p = std::get_if<bool>(&v_)) return *p;
    if (auto s = std::get_if<std::string>(&v_)) {
        std::string t = vb::Trim(*s);
        if (vb::UCase(t) == "TRUE") return true;
        if (vb::UCase(t) == "FALSE") return false;
        double d = 0;
        if (!vb::ParseNumber(t, &d)) Raise(errTypeMismatch);
        return d != 0;
    }
    return ToDouble() != 0;
}

double Variant::ToDate() const {
    if (auto p = std::get_if<DateValue>(&v_)) return p->days;
    if (auto s = std::get_if<std::string>(&v_)) {
        double d = 0;
        // The same forms IsDate accepts, so that a text IsDate passes always converts.
        if (vb::ParseDate(*s, &d)) return d;
        Raise(errTypeMismatch);
    }
    double d = ToDouble();
    if (!vb::IsValidDate(d)) Raise(errOverflow);
    return d;
}

std::string Variant::ToString() const {
    switch (v_.index()) {
    case 0: return {};
    case 1: Raise(errInvalidUseOfNull);
    case 2: return std::to_string(std::get<int16_t>(v_));
    case 3: return std::to_string(std::get<int32_t>(v_));
    case 4: return vb::NumberText(std::get<double>(v_));
    case 5: return std::get<bool>(v_) ? "True" : "False";
    case 6: return vb::DateText(std::get<DateValue>(v_).days);
    case 7: return std::get<std::string>(v_);
    default: RaiseForObject(std::get<std::shared_ptr<Object>>(v_));
    }
}

std::shared_ptr<Object> Variant::ToObject() const {
    if (auto p = std::get_if<std::shared_ptr<Object>>(&v_)) return *p;
    Raise(errTypeMismatch);
}

bool Variant::operator==(const Variant& other) const {
    if (IsNull() || other.IsNull()) return IsNull() && other.IsNull();
    if (IsObject() || other.IsObject()) {
        return IsObject() && other.IsObject() && AsObject() == other.AsObject();
    }
    const bool s1 = IsString(), s2 = other.IsString();
    if (s1 || s2) {
        if (s1 && s2) return *AsString() == *other.AsString();
        // Empty reads as "" beside a text; a number never equals a text.
        if (IsEmpty()) return other.AsString()->empty();
        if (other.IsEmpty()) return AsString()->empty();
        return false;
    }
    return ToDouble() == other.ToDouble();
}

}  // namespace com
