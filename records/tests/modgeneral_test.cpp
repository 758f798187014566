// The shared helpers of the record classes: quoting, nullable columns, the
// SQL text of numbers, dates and flags, and the retry of a missing table.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/ado/ado.h"
#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "platform/win32/clock.h"
#include "records/modGeneral.h"

namespace {

using com::Variant;
using namespace BXClass::modGeneral;

// Backslashes, double quotes and control characters must pass through as they are; two apostrophes
// become four, as each is doubled on its own.
TEST(QuoteSQL, DoublesApostrophesAndNothingElse) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"O'Brien", "O''Brien"},
        {"''", "''''"},
        {"C:\\path\\x", "C:\\path\\x"},
        {"", ""},
        {"say \"hi\"\t\r\n", "say \"hi\"\t\r\n"},
        {"'", "''"},
        {"Müller's", "Müller''s"},
    };
    for (const auto& [in, out] : cases) {
        std::string arg = in;
        EXPECT_EQ(QuoteSQL(arg), out) << in;
        // The argument itself must stay unquoted, or a caller that quotes the same string again
        // would double its apostrophes twice.
        EXPECT_EQ(arg, in);
    }
}

class Unprintable : public com::Object {};

// The type is checked besides the value, since a zero of another type would also pass ToLong() ==
// 0.
TEST(NullToZero, BlankOrMissingValuesBecomeIntegerZero) {
    const std::vector<Variant> zeros = {Variant(), Variant::Null(), Variant(""), Variant("   "),
                                        Variant(std::make_shared<Unprintable>()), Variant::Nothing()};
    for (const auto& v : zeros) {
        const Variant r = NullToZero(v);
        EXPECT_EQ(r.VarType(), com::vbInteger) << v.TypeName();
        EXPECT_EQ(r.ToLong(), 0) << v.TypeName();
    }
}

// Zeros that already have a type, such as False or date 0, are values and not blanks, so they keep
// their type. " 7 " keeps its spaces too: only a text of nothing but blanks counts as empty.
TEST(NullToZero, OtherValuesComeBackUnchangedInType) {
    const std::vector<Variant> kept = {Variant(int16_t{0}), Variant(int32_t{42}), Variant("x"), Variant(2.5),
                                       Variant(false), Variant::Date(0), Variant(" 7 ")};
    for (const auto& v : kept) {
        const Variant r = NullToZero(v);
        EXPECT_EQ(r.VarType(), v.VarType()) << v.TypeName();
        EXPECT_TRUE(r == v) << v.TypeName();
    }
}

TEST(SqlText, NumbersUseAPointWhateverTheLocale) {
    // The locale set here outlasts this test unless it is put back. The checks in between are
    // EXPECTs, which carry on after a failure, so the restoring call is still reached.
    const vb::NumberLocale saved = vb::GetNumberLocale();
    vb::SetNumberLocale({',', '.'});  // a German user's settings
    // 0.1 + 0.2 is 0.30000000000000004 as a double, so "0.3" shows the text is rounded, while
    // 123456789.125 must still keep its twelve digits. NaN, which has no SQL number, becomes 0.
    const std::vector<std::pair<double, std::string>> cases = {
        {0.19, "0.19"},   {-2.5, "-2.5"},   {1000, "1000"}, {0.1 + 0.2, "0.3"},
        {1e20, "1e+20"},  {123456789.125, "123456789.125"}, {-0.0, "-0"},
        {std::numeric_limits<double>::quiet_NaN(), "0"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(SqlNumber(v), text) << v;
    EXPECT_EQ(SqlNumber(int32_t{-2147483647 - 1}), "-2147483648");
    // The run-time's own conversion follows the locale; the SQL text does not.
    EXPECT_EQ(vb::CStr(Variant(0.19)), "0,19");
    vb::SetNumberLocale(saved);
}

TEST(SqlText, FlagsAndDates) {
    // A flag stores True as -1 and a bit stores it as 1, so the two helpers cannot be exchanged.
    EXPECT_EQ(SqlFlag(true), "-1");
    EXPECT_EQ(SqlFlag(false), "0");
    EXPECT_EQ(SqlBit(true), "1");
    EXPECT_EQ(SqlBit(false), "0");
    EXPECT_EQ(FlagParam(true).ToLong(), -1);
    EXPECT_EQ(FlagParam(false).ToLong(), 0);
    EXPECT_EQ(BitParam(true).ToLong(), 1);
    EXPECT_EQ(FlagParam(true).VarType(), com::vbInteger);

    struct Case {
        double days;
        const char* full;
        const char* day;
    };
    // Day 0 is 1899-12-30. A time of 86399.6 seconds rounds up to a full day and carries into the
    // next year, for the date-only text as well. In -1.25 the fraction still counts forward from
    // midnight: day -1 is 1899-12-29, and .25 makes it 06:00.
    const std::vector<Case> cases = {
        {0, "1899-12-30 00:00:00", "1899-12-30"},
        {vb::DateSerial(2006, 3, 7).days + vb::TimeSerial(14, 5, 9).days, "2006-03-07 14:05:09", "2006-03-07"},
        {vb::DateSerial(2023, 12, 31).days + (86399.6 / 86400), "2024-01-01 00:00:00", "2024-01-01"},
        {-1.25, "1899-12-29 06:00:00", "1899-12-29"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SqlDateTime(c.days), c.full);
        EXPECT_EQ(SqlDateOnly(c.days), c.day);
    }
    EXPECT_EQ(DateParam(38783.5).VarType(), com::vbDate);
}

TEST(RetryWhileTableMissing, RetriesOnlyTheMissingTableAndStopsAtTheLimit) {
    // The waits are on the platform clock: a manual clock that a helper
    // moves on quickly lets them pass, and shows how long they were.
    bx::ManualClock clock;
    bx::SetClock(&clock);
    std::atomic<bool> stop{false};
    // Without this thread a wait on the manual clock would not end, as nothing else moves it. Each
    // pass adds 50 ms, so a wait of one second takes about twenty passes.
    std::thread advancer([&] {
        while (!stop) {
            clock.Advance(50);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    struct Case {
        int failures;       // times the step fails before it works
        int32_t number;     // the error it fails with
        int expectedRuns;
        int32_t expectedError;
        int retriesLeft;
    };
    // Ten retries allow eleven runs: ten failures still end in success, while the eleventh failure
    // reaches the caller. Another error passes through at once and uses up no retry.
    const std::vector<Case> cases = {
        {0, ado::errObjectNotFound, 1, 0, 10},
        {2, ado::errObjectNotFound, 3, 0, 8},
        {10, ado::errObjectNotFound, 11, 0, 0},
        {11, ado::errObjectNotFound, 11, ado::errObjectNotFound, 0},
        {1, ado::errSyntax, 1, ado::errSyntax, 10},
    };
    for (const auto& c : cases) {
        int runs = 0;
        int left = kMissingTableRetries;
        int32_t error = 0;
        const int64_t start = bx::MonotonicMs();
        try {
            RetryWhileTableMissing(left, [&] {
                // The count goes up before the throw, so runs includes the failed attempts: with
                // two failures, runs 1 and 2 throw and run 3 returns.
                if (runs++ < c.failures) throw com::Error(c.number, "src", "desc");
            });
        } catch (const com::Error& e) {
            error = e.Number;
        }
        EXPECT_EQ(runs, c.expectedRuns) << c.failures;
        EXPECT_EQ(error, c.expectedError) << c.failures;
        EXPECT_EQ(left, c.retriesLeft) << c.failures;
        const int64_t waited = bx::MonotonicMs() - start;
        const int waits = kMissingTableRetries - left;
        // Only a lower bound, because the helper thread keeps moving the clock on its own. Two
        // retries used must show at least 2000 ms.
        EXPECT_GE(waited, waits * 1000) << c.failures;
    }
    // The order matters: the helper must have ended before the local clock goes away, and the
    // platform must let go of that clock before the test returns. An ASSERT above would return
    // early and destroy a thread that is still joinable, which ends the program.
    stop = true;
    advancer.join();
    bx::SetClock(nullptr);
}

}  // namespace
