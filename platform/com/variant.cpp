#include "platform/com/variant.h"

#include <cmath>
#include <vector>

#include "platform/com/error.h"
#include "platform/com/runtime.h"

namespace com {

// The default bounds 0 to -1 describe one dimension without elements, which matches the empty
// vector. With one dimension the second pair of bounds is unused.
struct ArrayData {
    int32_t dims = 1;
    int32_t lb[2] = {0, 0};
    int32_t ub[2] = {-1, -1};
    std::vector<Variant> elements;  // the first index runs fastest
};

ArrayBox::ArrayBox(std::unique_ptr<ArrayData> data) : data_(std::move(data)) {}
ArrayBox::ArrayBox(const ArrayBox& other) : data_(std::make_unique<ArrayData>(*other.data_)) {}
// The source is left with a fresh empty array instead of a null pointer, because copying,
// comparing and data() dereference data_ without a check.
ArrayBox::ArrayBox(ArrayBox&& other) noexcept : data_(std::make_unique<ArrayData>()) { data_.swap(other.data_); }
ArrayBox& ArrayBox::operator=(const ArrayBox& other) {
    if (this != &other) data_ = std::make_unique<ArrayData>(*other.data_);
    return *this;
}
// The two boxes trade contents, so the source ends up holding the old elements of this one and
// neither pointer becomes null.
ArrayBox& ArrayBox::operator=(ArrayBox&& other) noexcept {
    data_.swap(other.data_);
    return *this;
}
ArrayBox::~ArrayBox() = default;
// Bounds count as well as contents: 0 to 2 and 1 to 3 differ even with equal elements.
bool ArrayBox::operator==(const ArrayBox& other) const {
    const ArrayData &a = *data_, &b = *other.data_;
    if (a.dims != b.dims) return false;
    for (int d = 0; d < a.dims; ++d)
        if (a.lb[d] != b.lb[d] || a.ub[d] != b.ub[d]) return false;
    return a.elements == b.elements;
}

namespace {

// The arrays the system builds are small; this bound keeps the element count
// and its memory far from any overflow.
constexpr int64_t kMaxElements = int64_t{1} << 26;

// Widening to 64 bits keeps the subtraction from overflowing at extreme bounds. Bounds 1 to 0 give
// 0 elements, while 1 to -1 gives -1 and raises.
int64_t Extent(int32_t lb, int32_t ub) {
    int64_t n = int64_t{ub} - lb + 1;
    if (n < 0) Raise(errSubscriptOutOfRange);
    return n;
}

// Each extent is checked before it is multiplied in, so with at most two dimensions the product
// stays within 2^52 and cannot overflow. Error 7 is the run-time's out of memory. The new elements
// are Empty.
std::unique_ptr<ArrayData> MakeArray(int32_t dims, const int32_t* lb, const int32_t* ub) {
    auto d = std::make_unique<ArrayData>();
    d->dims = dims;
    int64_t count = 1;
    for (int32_t i = 0; i < dims; ++i) {
        d->lb[i] = lb[i];
        d->ub[i] = ub[i];
        int64_t n = Extent(lb[i], ub[i]);
        if (n > kMaxElements) Raise(7);
        count *= n;
        if (count > kMaxElements) Raise(7);
    }
    d->elements.resize(static_cast<size_t>(count));
    return d;
}

}  // namespace

Variant Variant::Array(int32_t lb, int32_t ub) {
    const int32_t l[1] = {lb}, u[1] = {ub};
    Variant v;
    v.v_ = ArrayBox(MakeArray(1, l, u));
    return v;
}

Variant Variant::Array(int32_t lb1, int32_t ub1, int32_t lb2, int32_t ub2) {
    const int32_t l[2] = {lb1, lb2}, u[2] = {ub1, ub2};
    Variant v;
    v.v_ = ArrayBox(MakeArray(2, l, u));
    return v;
}

// Raises 13 for a Variant of another kind, so callers may use the reference without a check of
// their own.
const ArrayData& Variant::Data() const {
    auto p = std::get_if<ArrayBox>(&v_);
    if (!p) Raise(errTypeMismatch);
    return p->data();
}

ArrayData& Variant::Data() {
    auto p = std::get_if<ArrayBox>(&v_);
    if (!p) Raise(errTypeMismatch);
    return p->data();
}

int32_t Variant::Dimensions() const { return IsArray() ? Data().dims : 0; }

int32_t Variant::LBound(int32_t dimension) const {
    const ArrayData& d = Data();
    if (dimension < 1 || dimension > d.dims) Raise(errSubscriptOutOfRange);
    return d.lb[dimension - 1];
}

int32_t Variant::UBound(int32_t dimension) const {
    const ArrayData& d = Data();
    if (dimension < 1 || dimension > d.dims) Raise(errSubscriptOutOfRange);
    return d.ub[dimension - 1];
}

namespace {

// Turns indices into a position in the flat vector, the first index moving by 1 and the second by
// the extent of the first. With bounds 1 to 3 and 1 to 2, index (2, 2) gives 1 * 1 + 1 * 3 = 4.
// The index count is checked first, so the loop never passes the stored bounds.
size_t Offset(const ArrayData& d, int32_t n, const int32_t* idx) {
    if (n != d.dims) Raise(errSubscriptOutOfRange);
    size_t off = 0, stride = 1;
    for (int32_t k = 0; k < n; ++k) {
        if (idx[k] < d.lb[k] || idx[k] > d.ub[k]) Raise(errSubscriptOutOfRange);
        off += static_cast<size_t>(int64_t{idx[k]} - d.lb[k]) * stride;
        stride *= static_cast<size_t>(Extent(d.lb[k], d.ub[k]));
    }
    return off;
}

}  // namespace

const Variant& Variant::At(int32_t i) const {
    const ArrayData& d = Data();
    return d.elements[Offset(d, 1, &i)];
}

Variant& Variant::At(int32_t i) {
    ArrayData& d = Data();
    return d.elements[Offset(d, 1, &i)];
}

const Variant& Variant::At(int32_t i, int32_t j) const {
    const ArrayData& d = Data();
    const int32_t idx[2] = {i, j};
    return d.elements[Offset(d, 2, idx)];
}

Variant& Variant::At(int32_t i, int32_t j) {
    ArrayData& d = Data();
    const int32_t idx[2] = {i, j};
    return d.elements[Offset(d, 2, idx)];
}

namespace {

// Rounds halves to the even neighbour and checks the range, as CLng and CInt do.
int64_t RoundChecked(double d, int64_t lo, int64_t hi) {
    // NaN must be caught here, because both range comparisons below are false for it.
    if (std::isnan(d)) Raise(errOverflow);
    double r = std::nearbyint(d);  // the default rounding mode: halves to even
    // The range is tested after rounding: for an Integer 32767.4 passes as 32767, while 32767.5
    // becomes 32768 and overflows.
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
    case 9: return static_cast<VbVarType>(vbArray | vbVariant);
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
    default:
        if (IsArray()) return "Variant()";
        return AsObject() ? "Object" : "Nothing";
    }
}

double Variant::ToDouble() const {
    switch (v_.index()) {
    case 0: return 0;
    case 1: Raise(errInvalidUseOfNull);
    case 2: return std::get<int16_t>(v_);
    case 3: return std::get<int32_t>(v_);
    case 4: return std::get<double>(v_);
    // True is -1 as a number, so it compares equal to -1 and not to 1.
    case 5: return std::get<bool>(v_) ? -1 : 0;
    case 6: return std::get<DateValue>(v_).days;
    case 7: {
        double d = 0;
        if (!vb::ParseNumber(std::get<std::string>(v_), &d)) Raise(errTypeMismatch);
        return d;
    }
    case 9: Raise(errTypeMismatch);
    default: RaiseForObject(std::get<std::shared_ptr<Object>>(v_));
    }
}

// Integer and Long need no rounding. The rest goes through Double, which holds the whole Long
// range exactly, so 2.5 gives 2 and 3.5 gives 4.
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

// A text may be the word True or False in either case with spaces around it, or else a number: "
// true " is True, "0" is False and "abc" raises 13.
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
    // Other kinds are read as a count of days, and one outside the valid date range raises
    // overflow. A held date was returned above without this check.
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
    case 9: Raise(errTypeMismatch);
    default: RaiseForObject(std::get<std::shared_ptr<Object>>(v_));
    }
}

std::shared_ptr<Object> Variant::ToObject() const {
    if (auto p = std::get_if<std::shared_ptr<Object>>(&v_)) return *p;
    Raise(errTypeMismatch);
}

bool Variant::operator==(const Variant& other) const {
    if (IsNull() || other.IsNull()) return IsNull() && other.IsNull();
    if (IsArray() || other.IsArray()) {
        return IsArray() && other.IsArray() && std::get<ArrayBox>(v_) == std::get<ArrayBox>(other.v_);
    }
    // Two references are equal when they point to the same object, so Nothing equals Nothing.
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
