/*
 * Covers run-time errors, the Variant type and the conversions between numbers, texts, Booleans
 * and objects. The strict conversions read the whole text or raise 13, whereas Val takes the
 * leading number and ignores the rest. Values outside the target type raise 6 and Null raises 94,
 * while Empty converts to zero or empty text. Reading and writing of decimals depend on a number
 * locale shared by the calls, so the test that changes it must put it back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "platform/testing/expect_error.h"

using com::Variant;
using bx::testing::ErrorOf;

namespace {

// Restores the default number settings after a test that changes them.
class LocaleGuard {
public:
    // The settings are read here, so the guard has to be declared before the first call that
    // changes them.
    LocaleGuard() : saved_(vb::GetNumberLocale()) {}
    // Being a destructor, this also runs when an exception or a fatal assertion leaves the test
    // early, so later tests still see the saved locale.
    ~LocaleGuard() { vb::SetNumberLocale(saved_); }

private:
    vb::NumberLocale saved_;
};

TEST(Error, CarriesNumberSourceAndStandardDescription) {
    struct Case {
        int32_t number;
        const char* text;
    } cases[] = {
        {5, "Invalid procedure call or argument"},
        {6, "Overflow"},
        {9, "Subscript out of range"},
        {13, "Type mismatch"},
        {53, "File not found"},
        {55, "File already open"},
        {58, "File already exists"},
        {70, "Permission denied"},
        {76, "Path not found"},
        {91, "Object variable or With block variable not set"},
        {94, "Invalid use of Null"},
        {429, "ActiveX component can't create object"},
        {438, "Object doesn't support this property or method"},
        {457, "This key is already associated with an element of this collection"},
    };
    for (const auto& c : cases) {
        try {
            com::Raise(c.number, "Lib.Class.Method");
            ADD_FAILURE() << "no exception for " << c.number;
        } catch (const std::exception& ex) {
            // The catch takes std::exception to show that generic handlers receive these errors
            // too; the cast then gives access to the fields. The ASSERT below ends the test before
            // a null pointer could be read.
            auto* e = dynamic_cast<const com::Error*>(&ex);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->Number, c.number);
            EXPECT_EQ(e->Source, "Lib.Class.Method");
            EXPECT_EQ(e->Description, c.text);
            EXPECT_STREQ(ex.what(), c.text);
        }
    }
}

TEST(Error, OwnDescriptionAndObjectErrorNumbers) {
    com::Error e(com::vbObjectError + 29000 + 5, "cBrowseForFolder", "Access is denied.");
    // vbObjectError is -2147221504, and adding 29005 gives -2147192499, so the sum stays a
    // negative 32-bit number.
    EXPECT_EQ(e.Number, -2147192499);
    EXPECT_EQ(e.Description, "Access is denied.");
    EXPECT_EQ(com::Error(65535, "x").Description, "");  // no standard text
}

// Only exact halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4. 2.5001 is past the
// half and becomes 3, and 2.4999 is below it and becomes 2.
TEST(Conversion, CLngAndCIntRoundHalvesToEven) {
    struct Case {
        double in;
        int32_t out;
    } cases[] = {{0.5, 0},  {1.5, 2},   {2.5, 2},   {3.5, 4},    {-0.5, 0}, {-1.5, -2},
                 {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {-2.5001, -3}, {7, 7},    {0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(vb::CLng(c.in), c.out) << c.in;
        EXPECT_EQ(vb::CInt(c.in), c.out) << c.in;
    }
    // Texts are read as numbers first, then rounded the same way.
    EXPECT_EQ(vb::CLng("2.5"), 2);
    EXPECT_EQ(vb::CLng(" 3.5 "), 4);
    EXPECT_EQ(vb::CInt("-2.5"), -2);
}

TEST(Conversion, RangeLimitsRaiseOverflow) {
    EXPECT_EQ(vb::CLng(2147483647.0), 2147483647);
    EXPECT_EQ(vb::CLng(-2147483648.0), INT32_MIN);
    EXPECT_EQ(vb::CLng(-2147483648.5), INT32_MIN);  // rounds to the even neighbour, in range
    // The range is checked after rounding. This value lies halfway between 2147483647 and
    // 2147483648 and goes to the even one, which is one above the largest Long.
    EXPECT_EQ(ErrorOf([] { vb::CLng(2147483647.5); }), 6);
    EXPECT_EQ(ErrorOf([] { vb::CLng(-2147483649.0); }), 6);
    EXPECT_EQ(ErrorOf([] { vb::CLng(1e300); }), 6);
    // NaN compares false with both limits, so a check that only asks "too small or too large"
    // would let it through.
    EXPECT_EQ(ErrorOf([] { vb::CLng(std::numeric_limits<double>::quiet_NaN()); }), 6);
    EXPECT_EQ(vb::CInt(32767.0), 32767);
    EXPECT_EQ(vb::CInt(-32768.5), -32768);
    // The limits are not symmetric under rounding: 32767.5 goes up to 32768 and overflows, while
    // -32768.5 goes to the even -32768 and fits.
    EXPECT_EQ(ErrorOf([] { vb::CInt(32767.5); }), 6);
    EXPECT_EQ(ErrorOf([] { vb::CInt(Variant(int32_t{40000})); }), 6);
    EXPECT_EQ(ErrorOf([] { vb::CInt("-40000"); }), 6);
}

TEST(Conversion, NullRaisesInvalidUseOfNull) {
    const Variant null = Variant::Null();
    EXPECT_EQ(ErrorOf([&] { vb::CLng(null); }), 94);
    EXPECT_EQ(ErrorOf([&] { vb::CInt(null); }), 94);
    EXPECT_EQ(ErrorOf([&] { vb::CDbl(null); }), 94);
    EXPECT_EQ(ErrorOf([&] { vb::CStr(null); }), 94);
    EXPECT_EQ(ErrorOf([&] { vb::CBool(null); }), 94);
    EXPECT_EQ(ErrorOf([&] { vb::CDate(null); }), 94);
}

TEST(Conversion, TextsThatAreNotNumbersRaiseTypeMismatch) {
    // The text must be a number from end to end. "1e" has no exponent digits, "&H" no digits at
    // all, and 8 is not an octal digit. Val accepts several such texts in part, for example
    // "12abc" as 12, so the two parsers cannot be swapped.
    for (const char* s : {"", "   ", "abc", "12abc", "1.2.3", "--1", "1e", "&H", "&HG1", "&O8"}) {
        EXPECT_EQ(ErrorOf([&] { vb::CLng(s); }), 13) << '"' << s << '"';
        EXPECT_EQ(ErrorOf([&] { vb::CDbl(s); }), 13) << '"' << s << '"';
    }
    EXPECT_EQ(ErrorOf([] { vb::CBool("maybe"); }), 13);
}

TEST(Conversion, EmptyReadsAsZeroAndEmptyText) {
    Variant empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(vb::CLng(empty), 0);
    EXPECT_EQ(vb::CInt(empty), 0);
    EXPECT_EQ(vb::CDbl(empty), 0.0);
    EXPECT_EQ(vb::CStr(empty), "");
    EXPECT_FALSE(vb::CBool(empty));
}

TEST(Conversion, BooleansAreMinusOneAndZero) {
    // True is -1, not the 1 of C++, so a plain cast from bool would give the wrong sign.
    EXPECT_EQ(vb::CLng(true), -1);
    EXPECT_EQ(vb::CInt(false), 0);
    EXPECT_EQ(vb::CDbl(true), -1.0);
    EXPECT_EQ(vb::CStr(true), "True");
    EXPECT_EQ(vb::CStr(false), "False");
    EXPECT_TRUE(vb::CBool("true"));
    EXPECT_FALSE(vb::CBool(" FALSE "));
    EXPECT_TRUE(vb::CBool("-1"));
    // Any value other than zero is True. Going through CLng first would round 0.1 to 0 and give
    // False.
    EXPECT_TRUE(vb::CBool(0.1));
    EXPECT_FALSE(vb::CBool("0"));
}

TEST(Conversion, TextsReadAsNumbers) {
    // D marks an exponent just as E does, so "2.5D-1" is 0.25. Hexadecimal is read as a signed
    // 32-bit pattern, which makes "&HFFFFFFFF" -1, and group separators are dropped.
    struct Case {
        const char* in;
        double out;
    } cases[] = {
        {"42", 42},     {" -7 ", -7},     {"+3", 3},       {"1.25", 1.25},   {".5", 0.5},
        {"1e3", 1000},  {"2.5D-1", 0.25}, {"1,000", 1000}, {"&HFF", 255},    {"&HFFFFFFFF", -1},
        {"&o17", 15},   {"\t8", 8},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(vb::CDbl(c.in), c.out) << c.in;
}

TEST(Conversion, CommaLocaleReadsAndWritesDecimalComma) {
    LocaleGuard guard;
    vb::SetNumberLocale({',', ' '});
    EXPECT_DOUBLE_EQ(vb::CDbl("1,25"), 1.25);
    EXPECT_EQ(vb::CStr(0.65), "0,65");
    EXPECT_TRUE(vb::IsNumeric("0,65"));
    // With a comma for decimals and a blank for groups, the point has no role left, so the text is
    // not a number.
    EXPECT_FALSE(vb::IsNumeric("0.65"));
    vb::SetNumberLocale({'.', ','});
    // In a point locale a comma is a group separator.
    EXPECT_DOUBLE_EQ(vb::CDbl("1,5"), 15);
}

TEST(Conversion, CStrOfDoublesHasFifteenSignificantDigits) {
    // Rounding to 15 digits hides binary noise: 0.1 + 0.2 is slightly above 0.3 and prints as
    // "0.3". 0.7f shows its error because widening a float to double keeps the float's inexact
    // value. Whole numbers stay plain up to 15 digits, so 1e15 with its 16 digits switches to an
    // exponent; on the small side 0.0001 is plain and 0.00001 is not. Negative zero loses its
    // sign.
    struct Case {
        double in;
        const char* out;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {0.5, "0.5"},
        {-1.5, "-1.5"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346E+15"},
        {1e15, "1E+15"},
        {0.0001, "0.0001"},
        {0.00001, "1E-05"},
        {1.5e-7, "1.5E-07"},
        {100, "100"},
        {0.7f, "0.699999988079071"},
    };
    for (const auto& c : cases) EXPECT_EQ(vb::CStr(c.in), c.out) << c.in;
    EXPECT_EQ(vb::CStr(int16_t{-5}), "-5");
    EXPECT_EQ(vb::CStr(int32_t{2000000000}), "2000000000");
}

TEST(Conversion, ObjectsDoNotConvert) {
    auto obj = std::make_shared<com::Object>();
    // Three different failures: an object without a value to convert gives 438, Nothing gives 91,
    // and a number asked for as an object gives 13.
    EXPECT_EQ(ErrorOf([&] { vb::CLng(Variant(obj)); }), 438);
    EXPECT_EQ(ErrorOf([] { vb::CStr(Variant::Nothing()); }), 91);
    EXPECT_EQ(ErrorOf([] { Variant(5).ToObject(); }), 13);
    EXPECT_EQ(Variant(obj).ToObject(), obj);
}

TEST(Variant, KindsAndTypeNames) {
    // The C++ type picks the kind: int16_t gives Integer and a plain int gives Long. The literal
    // "x" needs care, because C++ prefers turning a pointer into bool over building a std::string,
    // so without a constructor of its own it would become a Boolean.
    struct Case {
        Variant v;
        com::VbVarType type;
        const char* name;
    } cases[] = {
        {Variant(), com::vbEmpty, "Empty"},
        {Variant::Null(), com::vbNull, "Null"},
        {Variant(int16_t{1}), com::vbInteger, "Integer"},
        {Variant(1), com::vbLong, "Long"},
        {Variant(1.5), com::vbDouble, "Double"},
        {Variant(true), com::vbBoolean, "Boolean"},
        {Variant::Date(1), com::vbDate, "Date"},
        {Variant("x"), com::vbString, "String"},
        {Variant(std::string_view("x")), com::vbString, "String"},
        {Variant(std::string("x")), com::vbString, "String"},
        {Variant(std::make_shared<com::Object>()), com::vbObject, "Object"},
        {Variant::Nothing(), com::vbObject, "Nothing"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.v.VarType(), c.type) << c.name;
        EXPECT_EQ(c.v.TypeName(), c.name);
    }
    EXPECT_TRUE(Variant::Nothing().IsNothing());
    // A null pointer still makes an object Variant, the same kind as Nothing, and not Empty.
    EXPECT_TRUE(Variant(nullptr).IsObject());
    EXPECT_FALSE(Variant().IsObject());
}

TEST(Variant, EqualityFollowsTheRunTime) {
    auto a = std::make_shared<com::Object>();
    auto b = std::make_shared<com::Object>();
    EXPECT_EQ(Variant(int16_t{5}), Variant(5.0));
    EXPECT_EQ(Variant(true), Variant(-1));
    // Empty equals both 0 and "", although a number and a text are never equal to each other.
    // Equality is therefore not transitive, and Variants should not be grouped or hashed as if it
    // were.
    EXPECT_EQ(Variant(), Variant(0));
    EXPECT_EQ(Variant(), Variant(""));
    EXPECT_EQ(Variant("abc"), Variant("abc"));
    EXPECT_NE(Variant("abc"), Variant("ABC"));
    EXPECT_NE(Variant("5"), Variant(5));  // a number never equals a text
    EXPECT_NE(Variant(), Variant::Null());
    EXPECT_EQ(Variant::Null(), Variant::Null());
    // Objects are compared by identity: a and b are the same in content but are two instances.
    EXPECT_EQ(Variant(a), Variant(a));
    EXPECT_NE(Variant(a), Variant(b));
    EXPECT_EQ(Variant::Date(2), Variant(2));
}

TEST(Val, ReadsTheLeadingNumber) {
    // Blanks between digits are skipped, so "1 2 3" is 123. Reading stops at the first character
    // that does not fit: "3.14.15" gives 3.14, and "1,5" gives 1 because a comma is not accepted.
    // An exponent without digits is dropped, so "2e" is 2. Hexadecimal up to FFFF is read as
    // signed 16-bit, making "&HFFFF" -1, while "&H10000" is 65536.
    struct Case {
        const char* in;
        double out;
    } cases[] = {
        {"", 0},          {"abc", 0},        {"  12", 12},       {"12abc", 12},    {"1 2 3", 123},
        {"\t-4.5x", -4.5}, {"3.14.15", 3.14}, {"1,5", 1},         {"1e3", 1000},    {"2e", 2},
        {"&HFF", 255},    {"&HFFFF", -1},    {"&H10000", 65536}, {"&O17", 15},     {"&H1G", 1},
        {"+7", 7},        {"-", 0},          {".5", 0.5},        {"12 34 x 5", 1234}, {"0x10", 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(vb::Val(c.in), c.out) << '"' << c.in << '"';
    EXPECT_EQ(ErrorOf([] { vb::Val("1e999"); }), 6);
}

TEST(IsNumeric, Table) {
    EXPECT_TRUE(vb::IsNumeric(Variant()));
    EXPECT_TRUE(vb::IsNumeric(3));
    EXPECT_TRUE(vb::IsNumeric(true));
    EXPECT_TRUE(vb::IsNumeric(" 12.5 "));
    EXPECT_TRUE(vb::IsNumeric("-1e3"));
    EXPECT_FALSE(vb::IsNumeric(""));
    EXPECT_FALSE(vb::IsNumeric("12a"));
    EXPECT_FALSE(vb::IsNumeric(Variant::Null()));
    // A date is not numeric even though it is stored as a number of days.
    EXPECT_FALSE(vb::IsNumeric(Variant::Date(1)));
    EXPECT_FALSE(vb::IsNumeric(Variant::Nothing()));
}

TEST(Hex, IntegerAndLong) {
    EXPECT_EQ(vb::Hex(255), "FF");
    EXPECT_EQ(vb::Hex(-1), "FFFFFFFF");
    // The width follows the type of the argument: -1 gives four digits as an Integer and eight as
    // a Long.
    EXPECT_EQ(vb::Hex(int16_t{-1}), "FFFF");
    EXPECT_EQ(vb::Hex(10.5), "A");  // rounded to even first
}

}  // namespace
