/*
 * Checks dates kept as a count of days from 1899-12-30 with the time of day as a fraction, and the
 * functions that build, split, shift, compare, parse and print them. Before day 0 the whole part
 * is negative but the fraction still counts forward from midnight, so the serial is not a
 * continuous time line and plain addition fails there. Several tests cross that point on purpose.
 * The functions that read the current time run on a manual clock, which the fixture installs and
 * removes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/com/runtime.h"
#include "platform/testing/expect_error.h"
#include "platform/win32/clock.h"

using com::Variant;
using bx::testing::ErrorOf;

namespace {

double Days(const com::DateValue& d) { return d.days; }

TEST(Dates, SerialNumbersOfKnownDays) {
    EXPECT_EQ(Days(vb::DateSerial(1899, 12, 30)), 0);
    EXPECT_EQ(Days(vb::DateSerial(1899, 12, 31)), 1);
    EXPECT_EQ(Days(vb::DateSerial(1900, 1, 1)), 2);
    EXPECT_EQ(Days(vb::DateSerial(1900, 3, 1)), 61);  // 1900 was no leap year
    EXPECT_EQ(Days(vb::DateSerial(2000, 1, 1)), 36526);
    // The count goes below zero for earlier days. The two serials that follow, -657434 and
    // 2958465, are the first day of year 100 and the last day of 9999.
    EXPECT_EQ(Days(vb::DateSerial(1899, 12, 29)), -1);
    EXPECT_EQ(Days(vb::DateSerial(100, 1, 1)), -657434);
    EXPECT_EQ(Days(vb::DateSerial(9999, 12, 31)), 2958465);
}

TEST(Dates, DateSerialCarriesOverAndMapsShortYears) {
    EXPECT_EQ(Days(vb::DateSerial(2024, 13, 1)), Days(vb::DateSerial(2025, 1, 1)));
    EXPECT_EQ(Days(vb::DateSerial(2024, 1, 0)), Days(vb::DateSerial(2023, 12, 31)));
    EXPECT_EQ(Days(vb::DateSerial(2024, 0, 1)), Days(vb::DateSerial(2023, 12, 1)));
    // Month 0 is December of the year before, so -12 is December 2022 and -13 is November 2022.
    // Day 0 likewise is the last day of the month before.
    EXPECT_EQ(Days(vb::DateSerial(2024, -13, 1)), Days(vb::DateSerial(2022, 11, 1)));
    EXPECT_EQ(Days(vb::DateSerial(2024, 2, 30)), Days(vb::DateSerial(2024, 3, 1)));
    // Years of one or two digits are mapped to a century: 24 becomes 2024 and 99 becomes 1999.
    EXPECT_EQ(Days(vb::DateSerial(24, 3, 5)), Days(vb::DateSerial(2024, 3, 5)));
    EXPECT_EQ(Days(vb::DateSerial(99, 1, 1)), Days(vb::DateSerial(1999, 1, 1)));
    EXPECT_EQ(ErrorOf([] { vb::DateSerial(10000, 1, 1); }), 5);
}

TEST(Dates, TimesAreFractions) {
    EXPECT_DOUBLE_EQ(Days(vb::TimeSerial(12, 0, 0)), 0.5);
    EXPECT_DOUBLE_EQ(Days(vb::TimeSerial(6, 0, 0)), 0.25);
    EXPECT_DOUBLE_EQ(Days(vb::TimeSerial(0, 90, 0)), 1.5 / 24);
    // Hours past 24 carry into the whole days, so 25:00 is day 1 plus one hour.
    EXPECT_DOUBLE_EQ(Days(vb::TimeSerial(25, 0, 0)), 1 + 1.0 / 24);
    // Before day 0 the fraction still runs forward: 23:00 of 1899-12-29.
    EXPECT_DOUBLE_EQ(Days(vb::TimeSerial(-1, 0, 0)), -1 - 23.0 / 24);
}

TEST(Dates, PartsRoundTrip) {
    struct Case {
        int y, m, d, h, n, s;
    } cases[] = {
        {1899, 12, 30, 0, 0, 0},   {1899, 12, 29, 6, 0, 0},    {1800, 2, 28, 23, 59, 59},
        {1900, 1, 1, 12, 30, 15},  {2024, 2, 29, 14, 7, 9},    {2038, 1, 19, 3, 14, 8},
        {100, 1, 1, 0, 0, 1},      {9999, 12, 31, 23, 59, 59},
    };
    for (const auto& c : cases) {
        double day = Days(vb::DateSerial(c.y, c.m, c.d));
        double time = Days(vb::TimeSerial(c.h, c.n, c.s));
        // The time moves the serial away from zero, so it is subtracted on days before day 0.
        // 1899-12-29 06:00 is -1 - 0.25 = -1.25; adding would give -0.75, which reads as 18:00 on
        // 1899-12-30.
        double date = day >= 0 ? day + time : day - time;
        Variant v = Variant::Date(date);
        EXPECT_EQ(vb::Year(v), c.y);
        EXPECT_EQ(vb::Month(v), c.m);
        EXPECT_EQ(vb::Day(v), c.d);
        EXPECT_EQ(vb::Hour(v), c.h);
        EXPECT_EQ(vb::Minute(v), c.n);
        EXPECT_EQ(vb::Second(v), c.s);
        // Text and back gives the same date.
        EXPECT_DOUBLE_EQ(vb::CDate(vb::CStr(v)).days, date) << vb::CStr(v);
    }
    // -1.25 is 1899-12-29 06:00, not 18:00.
    Variant v = Variant::Date(-1.25);
    EXPECT_EQ(vb::Day(v), 29);
    EXPECT_EQ(vb::Hour(v), 6);
}

TEST(Dates, SecondsRoundToTheNearest) {
    // 23:59:59.6 is the next midnight.
    Variant v = Variant::Date(Days(vb::DateSerial(2024, 1, 31)) + (86399.6 / 86400));
    // The rounding carries through the day into the month, from 31 January to 1 February. Rounding
    // the seconds alone would give 60.
    EXPECT_EQ(vb::Day(v), 1);
    EXPECT_EQ(vb::Month(v), 2);
    EXPECT_EQ(vb::Hour(v), 0);
}

TEST(Dates, Weekday) {
    Variant sat = Variant::Date(0);  // 1899-12-30 was a Saturday
    EXPECT_EQ(vb::Weekday(sat), 7);
    EXPECT_EQ(vb::Weekday(sat, vb::vbMonday), 6);
    EXPECT_EQ(vb::Weekday(Variant::Date(1)), 1);
    // Day -1 is a Friday. The % operator of C++ keeps the sign of a negative left side, so days
    // before day 0 need a correction to land in 1 to 7.
    EXPECT_EQ(vb::Weekday(Variant::Date(-1)), 6);
    EXPECT_EQ(vb::Weekday(vb::DateSerial(2024, 3, 5)), 3);  // a Tuesday
    EXPECT_EQ(vb::Weekday(vb::DateSerial(2024, 3, 5), vb::vbTuesday), 1);
}

TEST(Dates, DateAdd) {
    // Month and year steps keep the day of the month but cut it to the length of the target month:
    // 31 January plus one month is 29 February, where DateSerial would carry into March. Steps of
    // hours must work on real elapsed time: 1899-12-30 06:00 is 0.25, and twelve hours earlier is
    // -1.75, not the -0.25 that plain subtraction gives.
    Variant base = vb::CDate("2024-01-31 10:00:00");
    EXPECT_EQ(vb::CStr(vb::DateAdd("d", 1, base)), "2024-02-01 10:00:00");
    EXPECT_EQ(vb::CStr(vb::DateAdd("h", 15, base)), "2024-02-01 01:00:00");
    EXPECT_EQ(vb::CStr(vb::DateAdd("n", -10, base)), "2024-01-31 09:50:00");
    EXPECT_EQ(vb::CStr(vb::DateAdd("s", 3600 * 24 * 7, base)), "2024-02-07 10:00:00");
    EXPECT_EQ(vb::CStr(vb::DateAdd("m", 1, base)), "2024-02-29 10:00:00");
    EXPECT_EQ(vb::CStr(vb::DateAdd("yyyy", 1, vb::CDate("2024-02-29"))), "2025-02-28");
    EXPECT_EQ(vb::CStr(vb::DateAdd("ww", 1, base)), "2024-02-07 10:00:00");
    // Across day 0, where the fraction changes its direction.
    EXPECT_EQ(vb::CStr(vb::DateAdd("h", -12, vb::CDate("1899-12-30 06:00:00"))), "1899-12-29 18:00:00");
    EXPECT_EQ(ErrorOf([&] { vb::DateAdd("x", 1, base); }), 5);
    EXPECT_EQ(ErrorOf([] { vb::DateAdd("yyyy", 1, vb::DateSerial(9999, 6, 1)); }), 5);
    // Counts this large must be refused while they are still doubles, because converting a double
    // to an integer type that cannot hold it is undefined in C++. 2e9 months would fit an int32
    // but ends far beyond year 9999.
    EXPECT_EQ(ErrorOf([&] { vb::DateAdd("d", 1e300, base); }), 5);
    EXPECT_EQ(ErrorOf([&] { vb::DateAdd("s", -1e18, base); }), 5);
    EXPECT_EQ(ErrorOf([&] { vb::DateAdd("m", 2e9, base); }), 5);
}

TEST(Dates, DateDiffCountsBoundaries) {
    // What counts is the boundaries crossed, not the time elapsed: these two minutes contain one
    // midnight and so make one day.
    EXPECT_EQ(vb::DateDiff("d", "2024-01-31 23:59:00", "2024-02-01 00:01:00"), 1);
    EXPECT_EQ(vb::DateDiff("d", "2024-02-01", "2024-01-01"), -31);
    EXPECT_EQ(vb::DateDiff("h", "2024-01-01 10:59:00", "2024-01-01 11:00:00"), 1);
    EXPECT_EQ(vb::DateDiff("n", "2024-01-01 10:00:59", "2024-01-01 10:01:00"), 1);
    EXPECT_EQ(vb::DateDiff("s", "2024-01-01 10:00:00", "2024-01-02 10:00:01"), 86401);
    EXPECT_EQ(vb::DateDiff("m", "2024-01-31", "2024-02-01"), 1);
    EXPECT_EQ(vb::DateDiff("yyyy", "2023-12-31", "2024-01-01"), 1);
    // -1.75 is 1899-12-29 18:00 and 0.25 is 1899-12-30 06:00, which is one midnight and 12 hours
    // apart. Subtracting the serials would claim two days.
    EXPECT_EQ(vb::DateDiff("d", Variant::Date(-1.75), Variant::Date(0.25)), 1);
    EXPECT_EQ(vb::DateDiff("h", Variant::Date(-1.75), Variant::Date(0.25)), 12);
    // The span is 3615899 days, about 312 billion seconds, which does not fit a Long.
    EXPECT_EQ(ErrorOf([] { vb::DateDiff("s", "0100-01-01", "9999-12-31"); }), 6);
}

TEST(Dates, IsDateTable) {
    // A time needs at least hours and minutes, and 24:00:00 is refused rather than carried over.
    // Years need four digits and start at 100, so "5.3.24" fails here although DateSerial maps the
    // year 24.
    struct Case {
        const char* text;
        bool isDate;
    } cases[] = {
        {"2024-03-05", true},           {"2024-03-05 14:07:09", true}, {" 2024-3-5 ", true},
        {"05.03.2024", true},           {"03/05/2024", true},          {"2024-03-05 14:07", true},
        {"14:07:09", true},             {"2024-02-29", true},          {"2023-02-29", false},
        {"2024-13-01", false},          {"2024-00-10", false},         {"2024-03-05 24:00:00", false},
        {"2024-03-05 10:60", false},    {"2024-03-05x", false},        {"", false},
        {"abc", false},                 {"20240305", false},           {"1,5", false},
        {"0099-01-01", false},          {"2024-03-05 14", false},      {"5.3.24", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vb::IsDate(c.text), c.isDate) << '"' << c.text << '"';
        // CDate converts exactly what IsDate accepts.
        EXPECT_EQ(ErrorOf([&] { vb::CDate(c.text); }), c.isDate ? 0 : 13) << '"' << c.text << '"';
    }
    EXPECT_TRUE(vb::IsDate(Variant::Date(5)));
    // A plain number is not a date for IsDate, yet CDate does convert numbers; the two agree on
    // texts.
    EXPECT_FALSE(vb::IsDate(5));
    EXPECT_FALSE(vb::IsDate(Variant::Null()));
}

TEST(Dates, CDateOfTheAcceptedForms) {
    const double expected = Days(vb::DateSerial(2024, 3, 5)) + Days(vb::TimeSerial(14, 7, 9));
    EXPECT_DOUBLE_EQ(vb::CDate("2024-03-05 14:07:09").days, expected);
    // The separator decides the order of the parts: points mean day first, slashes mean month
    // first. Both texts are 5 March.
    EXPECT_DOUBLE_EQ(vb::CDate("05.03.2024 14:07:09").days, expected);
    EXPECT_DOUBLE_EQ(vb::CDate("03/05/2024 14:07:09").days, expected);
    EXPECT_DOUBLE_EQ(vb::CDate("2024-03-05").days, Days(vb::DateSerial(2024, 3, 5)));
    EXPECT_DOUBLE_EQ(vb::CDate(45356.5).days, 45356.5);
    EXPECT_EQ(ErrorOf([] { vb::CDate("2024-02-30"); }), 13);
    // A number beyond the last day, 2958465, is an overflow (6), while a text that names no real
    // day is a type mismatch (13).
    EXPECT_EQ(ErrorOf([] { vb::CDate(1e9); }), 6);
}

TEST(Dates, CStrOfDates) {
    EXPECT_EQ(vb::CStr(Variant::Date(0)), "1899-12-30");
    // Day 0 with a fraction prints as a time alone, and a whole day prints without a time. Zero
    // itself is both and prints as the date.
    EXPECT_EQ(vb::CStr(Variant::Date(0.5)), "12:00:00");
    EXPECT_EQ(vb::CStr(vb::DateSerial(2024, 3, 5)), "2024-03-05");
    EXPECT_EQ(vb::CStr(Variant::Date(-1.25)), "1899-12-29 06:00:00");
}

// Sets a manual platform clock for one test and restores the real one.
class ManualClockTest : public ::testing::Test {
protected:
    void SetUp() override { bx::SetClock(&clock_); }
    // The platform holds a pointer to a member of the fixture, so it must be reset before the
    // fixture is destroyed. GoogleTest runs TearDown even after a fatal failure in the test body.
    void TearDown() override { bx::SetClock(nullptr); }
    // 2024-03-05 14:07:09.250 UTC
    bx::ManualClock clock_{1709647629250};
};

TEST_F(ManualClockTest, NowIsLocalTimeFromThePlatformClock) {
    const int64_t utc = bx::UnixMs();
    // The offset is asked for at the clock's own instant, so the expected values hold in whatever
    // time zone the machine uses.
    const int offset = bx::LocalOffsetMinutes(utc);
    const com::DateValue now = vb::Now();
    const double utcDays = Days(vb::DateSerial(2024, 3, 5)) + Days(vb::TimeSerial(14, 7, 9));
    EXPECT_NEAR(now.days, utcDays + offset / 1440.0, 1e-9);
    // Whole seconds only.
    EXPECT_EQ(vb::Second(now), 9);
    EXPECT_EQ(vb::Date().days, std::trunc(now.days));
    EXPECT_NEAR(vb::Time().days, now.days - std::trunc(now.days), 1e-9);
    const int64_t localMs = utc + offset * 60000LL;
    // The remainder can be negative in C++; adding a day and taking it again brings the result
    // into 0 to 86399999.
    const int64_t msOfDay = ((localMs % 86400000) + 86400000) % 86400000;
    // Timer keeps the 250 milliseconds that Now drops.
    EXPECT_DOUBLE_EQ(vb::Timer(), msOfDay / 1000.0);
    clock_.Advance(60 * 60 * 1000);
    EXPECT_EQ(vb::DateDiff("n", now, vb::Now()), 60);
}

}  // namespace
