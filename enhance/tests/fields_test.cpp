// The dialog's numeric fields: key filter, check on leaving, spin steps and
// the values read back into a device record, in point and comma locales.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "enhance/EnhanceFields.h"
#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "platform/testing/expect_error.h"

using namespace BXEnhanc;
using bx::testing::ErrorOf;

namespace {

// The number locale is shared state that the functions under test read without receiving it as an
// argument. The fixture therefore saves it before each test and puts it back afterwards, so a test
// may switch it freely without changing the results of the next one.
class FieldsTest : public ::testing::Test {
protected:
    void SetUp() override { saved = vb::GetNumberLocale(); }
    void TearDown() override { vb::SetNumberLocale(saved); }
    // The first character is the decimal separator and the second the grouping one; CommaLocale
    // swaps them.
    static void PointLocale() { vb::SetNumberLocale({'.', ','}); }
    static void CommaLocale() { vb::SetNumberLocale({',', '.'}); }
    vb::NumberLocale saved;
};

// Gamma admits both separators whatever the locale, because the check on leaving accepts either.
// Whole admits a minus sign but no separator, and Gamma refuses the minus. Code 8 passes, while 3,
// 13 and 22 are refused.
TEST_F(FieldsTest, KeyFilterLetsOnlyTheFieldsCharactersThrough) {
    const struct {
        FieldKind kind;
        int16_t key;
        bool allowed;
    } cases[] = {
        {FieldKind::Whole, '-', true},  {FieldKind::Whole, '7', true},  {FieldKind::Whole, 8, true},
        {FieldKind::Whole, '.', false}, {FieldKind::Whole, ',', false}, {FieldKind::Whole, 'a', false},
        {FieldKind::Gamma, ',', true},  {FieldKind::Gamma, '.', true},  {FieldKind::Gamma, '-', false},
        {FieldKind::Cut, '+', false},   {FieldKind::Cut, 22, false},    {FieldKind::Cut, 3, false},
        {FieldKind::Cut, '0', true},    {FieldKind::Gamma, 13, false},
    };
    for (const auto& c : cases) EXPECT_EQ(FieldKeyAllowed(c.kind, c.key), c.allowed) << int(c.kind) << " " << c.key;
}

// Text in range comes back untouched, even with the other locale's separator: "0.05" stays "0.05"
// in a comma locale. Only a replacement is written in the current locale, so "0,005" becomes
// "0.01" or "0,01". Out-of-range numbers go to the nearer limit, such as 25 to 20 for Cut, while
// non-numbers become 1 for Gamma and 0 for the other kinds.
TEST_F(FieldsTest, CheckReplacesOutOfRangeAndNonNumbersInEitherLocale) {
    const struct {
        FieldKind kind;
        std::string text;
        std::string point;  // shown after the check in a point locale
        std::string comma;  // and in a comma locale
    } cases[] = {
        {FieldKind::Whole, "", "0", "0"},
        {FieldKind::Whole, "-", "0", "0"},
        {FieldKind::Whole, "150", "100", "100"},
        {FieldKind::Whole, "-150", "-100", "-100"},
        {FieldKind::Whole, "42", "42", "42"},
        {FieldKind::Gamma, "0.005", "0.01", "0,01"},
        {FieldKind::Gamma, "0,005", "0.01", "0,01"},
        {FieldKind::Gamma, "7", "5", "5"},
        {FieldKind::Gamma, "abc", "1", "1"},
        {FieldKind::Gamma, "0.05", "0.05", "0.05"},
        {FieldKind::Gamma, "1,5", "1,5", "1,5"},  // 1.5, not 15
        {FieldKind::Gamma, "1.5", "1.5", "1.5"},
        {FieldKind::Gamma, "1,5,0", "1", "1"},
        {FieldKind::Cut, "25", "20", "20"},
        {FieldKind::Cut, "-3", "0", "0"},
        {FieldKind::Cut, "0.25", "0.25", "0.25"},
        {FieldKind::Cut, "19,5", "19,5", "19,5"},
        {FieldKind::Cut, "x", "0", "0"},
    };
    for (const auto& c : cases) {
        PointLocale();
        EXPECT_EQ(CheckField(c.kind, c.text), c.point) << c.text;
        CommaLocale();
        EXPECT_EQ(CheckField(c.kind, c.text), c.comma) << c.text;
    }
}

// The step is added or subtracted first and the result then limited: 4.95 + 0.1 = 5.05 gives 5,
// and 0.05 - 0.1 = -0.05 gives 0.1. A false normal reverses the arrow, so up from 0.65 gives 0.55.
TEST_F(FieldsTest, SpinStepsSnapToTheEndsAndFollowTheArrowDirection) {
    PointLocale();
    const struct {
        std::string text;
        // The upper limit comes before the lower one, as in StepField's arguments; all three are
        // doubles, so a swap would still compile.
        double step, max, min;
        bool up, normal;
        std::string result;
    } cases[] = {
        {"4.95", 0.1, 5, 0.1, true, true, "5"},
        {"0.05", 0.1, 5, 0.1, false, true, "0.1"},
        {"0", 0.1, 20, 0, false, true, "0"},
        {"19.95", 0.1, 20, 0, true, true, "20"},
        {"25", 0.1, 20, 0, true, true, "20"},
        {"0.65", 0.1, 5, 0.1, true, true, "0.75"},
        {"0,65", 0.1, 5, 0.1, true, true, "0.75"},
        {"1,5", 0.1, 5, 0.1, false, true, "1.4"},
        {"0.65", 0.1, 5, 0.1, true, false, "0.55"},
        {"-5", 1, 100, -100, false, true, "-6"},
        {"100", 1, 100, -100, true, true, "100"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StepField(c.text, c.step, c.max, c.min, c.up, c.normal), c.result) << c.text;
    // The result takes its separator from the locale, not from the text typed.
    CommaLocale();
    EXPECT_EQ(StepField("0,65", 0.1, 5, 0.1, true, true), "0,75");
    EXPECT_EQ(StepField("0.65", 0.1, 5, 0.1, true, true), "0,75");
}

TEST_F(FieldsTest, ReadBackTakesExactlyTheShownValues) {
    PointLocale();
    DialogValues v;
    // Gamma is stored in hundredths, so 1.5 becomes 150.
    v.txtG = "1,5";
    v.txtLow = "0.25";  // 2.5 tenths: half to even
    // 3.5 tenths goes up to the even 4, where 2.5 above goes down to 2.
    v.txtHigh = "0,35";
    v.chkEQ = true;
    v.chkNR = true;
    v.cboNRSize = "11 x 11";
    v.sldNRThreshold = 37;
    v.chkStretch = false;
    v.chkEE = true;
    // The amount is stored times ten, 42 as 420, while both thresholds are copied unscaled.
    v.sldEEAmount = 42;
    v.sldEEThreshold = 9;
    v.cboEESize = "9 x 9";
    cDevice dev;
    // These three have no counterpart in the dialog values and must survive the read-back.
    dev.BitDepth = 12;
    dev.PostRotateDeg = 90;
    dev.DevName = "Sensor";
    ReadBackValues(v, dev);
    EXPECT_EQ(dev.Brightness, -5);
    EXPECT_EQ(dev.Contrast, 5);
    EXPECT_EQ(dev.Gamma, 150);
    EXPECT_EQ(dev.LowCut, 2);
    EXPECT_EQ(dev.HighCut, 4);
    EXPECT_TRUE(dev.EQ);
    EXPECT_TRUE(dev.NR);
    EXPECT_EQ(dev.NRSize, 11);
    EXPECT_EQ(dev.NRThreshold, 37);
    EXPECT_FALSE(dev.Stretch);
    EXPECT_EQ(dev.EdgeEnhLevel, 1);
    EXPECT_EQ(dev.EEAmount, 420);
    EXPECT_EQ(dev.EEThreshold, 9);
    EXPECT_EQ(dev.EESize, 9);
    EXPECT_EQ(dev.BitDepth, 12);
    EXPECT_EQ(dev.PostRotateDeg, 90);
    EXPECT_EQ(dev.DevName, "Sensor");

    // Brightness reads without the comma: "1,5" is 1 there.
    v.txtB = "1,5";
    // The same text gave Gamma 150 above, so the two fields can't share one way of parsing.
    ReadBackValues(v, dev);
    EXPECT_EQ(dev.Brightness, 1);
}

// Gamma text "1" would store 100, so a remaining 77 shows that a failing conversion raises its
// error before Gamma is written.
TEST_F(FieldsTest, ReadBackOverflowChangesNothing) {
    DialogValues v;
    v.txtG = "1";
    v.cboNRSize = "3 x 3";
    v.cboEESize = "3 x 3";
    v.sldNRThreshold = 40000;  // beyond the record's 16-bit field
    cDevice dev;
    dev.Gamma = 77;
    EXPECT_EQ(ErrorOf([&] { ReadBackValues(v, dev); }), com::errOverflow);
    EXPECT_EQ(dev.Gamma, 77);
    // Back in range, so the next error can only come from the amount.
    v.sldNRThreshold = 0;
    // This fits 32 bits by itself but not after the multiplication by ten.
    v.sldEEAmount = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(ErrorOf([&] { ReadBackValues(v, dev); }), com::errOverflow);
    EXPECT_EQ(dev.Gamma, 77);
}

}  // namespace
