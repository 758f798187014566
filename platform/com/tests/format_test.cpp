/*
 * Tests Format, which turns a value into text by a pattern. The pattern decides how the value is
 * read: date letters make numbers and date texts into dates, and digit places make numeric texts
 * into numbers. A text that cannot be read that way comes back unchanged, while numbers that have
 * no digits or lie outside the dates raise 6.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/com/runtime.h"
#include "platform/testing/expect_error.h"

using com::Variant;

namespace {

TEST(Format, DatePatterns) {
    const Variant d = vb::CDate("2024-03-05 14:07:09");
    // Pattern letters ignore case, and a backslash makes the next character literal, so "\\y\\y
    // yy" prints "yy 24".
    struct Case {
        const char* pattern;
        const char* out;
    } cases[] = {
        {"yyyy-mm-dd hh:nn:ss", "2024-03-05 14:07:09"},
        {"YYYY-MM-DD HH:NN:SS", "2024-03-05 14:07:09"},
        {"yyyy-mm-dd hh:mm:ss", "2024-03-05 14:07:09"},  // m after an hour is minutes
        {"yyyymmdd", "20240305"},
        {"hhnnss", "140709"},
        {"yyyy-mm-dd", "2024-03-05"},
        {"dd.mm.yyyy", "05.03.2024"},
        {"yymmddhhnnss", "240305140709"},
        {"d.m.yy", "5.3.24"},
        {"h:n:s", "14:7:9"},
        {"mmm d yyyy", "Mar 5 2024"},
        {"dddd", "Tuesday"},
        {"\\y\\y yy", "yy 24"},
    };
    for (const auto& c : cases) EXPECT_EQ(vb::Format(d, c.pattern), c.out) << c.pattern;
    EXPECT_EQ(vb::Format(Variant::Date(0), "yyyy-mm-dd hh:nn:ss"), "1899-12-30 00:00:00");
    EXPECT_EQ(vb::Format(Variant::Date(-1.25), "yyyy-mm-dd hh:nn:ss"), "1899-12-29 06:00:00");
    // A date pattern reads numbers and date texts as dates.
    EXPECT_EQ(vb::Format(2, "yyyy-mm-dd"), "1900-01-01");
    EXPECT_EQ(vb::Format("05.03.2024", "yyyymmdd"), "20240305");
    EXPECT_EQ(vb::Format("not a date", "yyyymmdd"), "not a date");
}

TEST(Format, NumberPatterns) {
    // A 0 forces a digit and a # shows one only if it is there, but the point stays: 5 with "#.##"
    // is "5.". 1.005 is stored slightly below that value, so rounding the binary number would give
    // 1.00; the expected 1.01 needs rounding on its decimal digits. Carries may widen the result,
    // as 9.99 becomes "10.0".
    struct Case {
        Variant value;
        const char* pattern;
        const char* out;
    } cases[] = {
        {7, "0000", "0007"},
        {12345, "0000", "12345"},
        {5, "00", "05"},
        {-5, "00", "-05"},
        {2.5, "0", "3"},  // halves away from zero, unlike CLng
        {3.5, "00", "04"},
        {-2.5, "0", "-3"},
        {0.125, "0.00", "0.13"},
        {1.005, "0.00", "1.01"},
        {1.5, "0.000", "1.500"},
        {1.5, "#.##", "1.5"},
        {0.5, "#.##", ".5"},
        {5, "#.##", "5."},
        {0, "#", ""},
        {"42", "000", "042"},
        {7, "K0", "K7"},
        {9.99, "0.0", "10.0"},
        {999.6, "000", "1000"},
    };
    for (const auto& c : cases) EXPECT_EQ(vb::Format(c.value, c.pattern), c.out) << c.pattern;
}

TEST(Format, EmptyPatternIsCStrAndNullIsEmpty) {
    EXPECT_EQ(vb::Format(0.1 + 0.2), "0.3");
    EXPECT_EQ(vb::Format(true), "True");
    // Null formats as empty text, whereas CStr raises 94 for it.
    EXPECT_EQ(vb::Format(Variant::Null(), "0000"), "");
    EXPECT_EQ(vb::Format("abc", "0000"), "abc");
}

TEST(Format, ValuesWithoutDigitsRaiseOverflow) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(bx::testing::ErrorOf([&] { vb::Format(inf, "0.00"); }), 6);
    EXPECT_EQ(bx::testing::ErrorOf([] { vb::Format(std::nan(""), "0"); }), 6);
    // The number is finite, but as a count of days it lies far beyond year 9999.
    EXPECT_EQ(bx::testing::ErrorOf([] { vb::Format(1e12, "yyyy"); }), 6);
}

}  // namespace
