// The automation Variant: a small value type holding Empty, Null, a number,
// a text, a Boolean, a date, an object reference or an array of Variants of
// one or two dimensions, with the run-time's conversion rules (the same
// rules CLng, CStr and friends apply). An array is a value: assigning or
// copying a Variant copies its elements.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace com {

// Base of every object an automation reference can hold.
class Object {
public:
    virtual ~Object() = default;
};

// The run-time's VarType codes.
enum VbVarType : int16_t {
    vbEmpty = 0,
    vbNull = 1,
    vbInteger = 2,
    vbLong = 3,
    vbDouble = 5,
    vbDate = 7,
    vbString = 8,
    vbObject = 9,
    vbBoolean = 11,
    vbVariant = 12,
    vbArray = 8192,
};

class Variant;
struct ArrayData;

// The storage of an array Variant; copying copies every element.
class ArrayBox {
public:
    explicit ArrayBox(std::unique_ptr<ArrayData> data);
    ArrayBox(const ArrayBox& other);
    ArrayBox(ArrayBox&& other) noexcept;
    ArrayBox& operator=(const ArrayBox& other);
    ArrayBox& operator=(ArrayBox&& other) noexcept;
    ~ArrayBox();
    ArrayData& data() const { return *data_; }
    bool operator==(const ArrayBox& other) const;

private:
    std::unique_ptr<ArrayData> data_;
};

// An automation date: days since 1899-12-30, the fraction being the time.
struct DateValue {
    double days = 0;
    bool operator==(const DateValue&) const = default;
};

class Variant {
public:
    Variant() = default;                       // Empty
    Variant(int16_t v) : v_(v) {}              // Integer
    Variant(int32_t v) : v_(v) {}              // Long
    Variant(double v) : v_(v) {}               // Double
    Variant(bool v) : v_(v) {}                 // Boolean
    Variant(DateValue v) : v_(v) {}            // Date
    Variant(std::string v) : v_(std::move(v)) {}  // String
    Variant(const char* v) : v_(std::string(v ? v : "")) {}
    Variant(std::string_view v) : v_(std::string(v)) {}
    Variant(std::shared_ptr<Object> v) : v_(std::move(v)) {}  // Object (nullptr: Nothing)
    template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T>>>
    Variant(std::shared_ptr<T> v) : v_(std::shared_ptr<Object>(std::move(v))) {}
    Variant(std::nullptr_t) : v_(std::shared_ptr<Object>()) {}  // Nothing

    static Variant Null() { Variant r; r.v_ = NullTag{}; return r; }
    static Variant Nothing() { return Variant(std::shared_ptr<Object>()); }
    static Variant Date(double days) { return Variant(DateValue{days}); }
    // An array of Empty elements, lower to upper bound in each dimension; an
    // upper bound one below the lower bound gives no elements, a lower one
    // raises 9, one too large to hold raises 7.
    static Variant Array(int32_t lb, int32_t ub);
    static Variant Array(int32_t lb1, int32_t ub1, int32_t lb2, int32_t ub2);

    VbVarType VarType() const;
    bool IsEmpty() const { return v_.index() == 0; }
    bool IsNull() const { return v_.index() == 1; }
    bool IsObject() const { return VarType() == vbObject; }
    bool IsNothing() const { return IsObject() && !AsObject(); }
    bool IsString() const { return VarType() == vbString; }
    bool IsArray() const { return v_.index() == 9; }
    // Array access: a non-array raises 13; a dimension the array lacks, a
    // wrong number of indices or an index outside the bounds raises 9.
    int32_t Dimensions() const;  // 0 for a non-array
    int32_t LBound(int32_t dimension = 1) const;
    int32_t UBound(int32_t dimension = 1) const;
    const Variant& At(int32_t i) const;
    Variant& At(int32_t i);
    const Variant& At(int32_t i, int32_t j) const;
    Variant& At(int32_t i, int32_t j);
    // Integer, Long, Double, Boolean or Date (the kinds that convert to a number).
    bool IsNumber() const;
    // The run-time's TypeName: "Empty", "Null", "Integer", "Long", "Double",
    // "Boolean", "Date", "String", "Object", "Nothing", "Variant()".
    std::string TypeName() const;

    // Conversions with the run-time's rules: Null raises 94, a text that is
    // not a number and an array raise 13, out of range raises 6, Empty reads
    // as 0 / "".
    int32_t ToLong() const;      // CLng: halves round to even
    int16_t ToInteger() const;   // CInt: halves round to even
    double ToDouble() const;     // CDbl
    bool ToBool() const;         // CBool
    double ToDate() const;       // CDate, as automation date days
    std::string ToString() const;  // CStr
    // The object held; Nothing gives nullptr; a non-object raises 13.
    std::shared_ptr<Object> ToObject() const;

    // Typed access without conversion (nullptr when the kind differs).
    const std::string* AsString() const { return std::get_if<std::string>(&v_); }
    std::shared_ptr<Object> AsObject() const {
        auto p = std::get_if<std::shared_ptr<Object>>(&v_);
        return p ? *p : nullptr;
    }

    // Equality as the run-time's "=" between two Variants, except that Null
    // equals only Null: numbers (and Booleans, dates, Empty) compare by value,
    // texts exactly (Empty equals ""), a number never equals a text, objects
    // by identity, arrays by their bounds and elements.
    bool operator==(const Variant& other) const;

private:
    struct NullTag {
        bool operator==(const NullTag&) const = default;
    };
    std::variant<std::monostate, NullTag, int16_t, int32_t, double, bool, DateValue, std::string,
                 std::shared_ptr<Object>, ArrayBox>
        v_;
    const ArrayData& Data() const;
    ArrayData& Data();
};

}  // namespace com
