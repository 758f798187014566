// The language table: file format, English fallback and load errors.
#include <gtest/gtest.h>

#include <string>

#include "enhance/modLAnguageSelector.h"
#include "platform/win32/registry.h"
#include "support/enhance_fixture.h"

using namespace BXEnhanc;
using namespace enhtest;

namespace {

// The loaded table outlives each Initlanguage call and is read through GetText, while message
// boxes collect in user.boxes. Tests write their files first, then load, then look at both.
class LanguageTest : public EnhanceTest {
protected:
    const std::string folder = "C:\\Lang";
    void WriteLan(const std::string& language, const std::string& text) {
        WriteFile(folder + "\\BXEnhance_" + language + ".lan", text);
    }
    // Initlanguage changes its language argument to the one it really used, so the local copy is
    // returned to make a fallback visible.
    std::string Load(std::string language, const std::string& from) {
        Initlanguage(language, from);
        return language;
    }
};

// Only the first blank separates, so two blanks leave " word" and a trailing one leaves an empty
// text. For a repeated number the first line wins. Numbers may be signed or fractional and are
// rounded, 12.4 to 12 and 13.5 to 14.
TEST_F(LanguageTest, TextLinesSplitAtTheFirstBlankAndTheRestIsIgnored) {
    WriteLan("English",
             "; a comment\r\n"
             "# another 1 comment\r\n"
             "\r\n"
             "3000\r\n"
             "3524 Raw image:\r\n"
             "3526  word\r\n"
             "3500 \r\n"
             "3130 First\r\n"
             "3130 Second\r\n"
             "+12.4 Rounded down\r\n"
             "13.5 Half to even\r\n");
    EXPECT_EQ("English", Load("English", folder));
    EXPECT_TRUE(user.boxes.empty());
    EXPECT_EQ("Raw image:", GetText(3524));
    EXPECT_EQ(" word", GetText(3526));
    EXPECT_EQ("", GetText(3500));
    EXPECT_EQ("First", GetText(3130));
    EXPECT_EQ("Rounded down", GetText(12));
    EXPECT_EQ("Half to even", GetText(14));
    // A line without a blank makes no entry, and GetText answers a missing number with an empty
    // string.
    EXPECT_EQ("", GetText(3000));
    EXPECT_EQ("", GetText(1));
}

TEST_F(LanguageTest, AMissingLanguageFallsBackToEnglishWithoutAMessage) {
    WriteLan("English", "1 Hello\r\n");
    EXPECT_EQ("English", Load("Deutsch", folder + "\\"));  // a trailing separator is not doubled
    EXPECT_TRUE(user.boxes.empty());
    EXPECT_EQ("Hello", GetText(1));

    WriteLan("Deutsch", "1 Hallo\r\n");
    // "Hallo" replaces "Hello" although the first line wins within one file, so each load must
    // begin with an empty table.
    EXPECT_EQ("Deutsch", Load("Deutsch", folder));
    EXPECT_EQ("Hallo", GetText(1));
}

// The message names the English file, the last one tried, and the failed load still empties the
// table.
TEST_F(LanguageTest, NeitherFileGivesOneMessageAndForgetsTheOldNumbers) {
    WriteLan("English", "1 Hello\r\n");
    Load("English", folder);
    ASSERT_EQ("Hello", GetText(1));
    Load("Svenska", "C:\\Nowhere");
    ASSERT_EQ(1u, user.boxes.size());
    EXPECT_EQ("Initlanguage: 53 File not found\r\nC:\\Nowhere\\BXEnhance_English.lan", user.boxes[0].box.text);
    EXPECT_EQ("", GetText(1));
}

// Entries read before the bad line stay usable; number 11 behind it is never reached.
TEST_F(LanguageTest, ABadLineStopsTheLoadThereWithOneMessage) {
    std::string text;
    for (int i = 1; i <= 10; ++i) text += std::to_string(i) + " text " + std::to_string(i) + "\r\n";
    text += "abc not a number\r\n11 eleven\r\n";
    WriteLan("English", text);
    Load("English", folder);
    ASSERT_EQ(1u, user.boxes.size());
    EXPECT_EQ("Initlanguage: 13 Type mismatch\r\nCaused when reading the following line: \r\nabc not a number",
              user.boxes[0].box.text);
    EXPECT_EQ("text 1", GetText(1));
    EXPECT_EQ("text 10", GetText(10));
    EXPECT_EQ("", GetText(11));

    // The next load starts afresh.
    WriteLan("English", "11 eleven\r\n");
    Load("English", folder);
    EXPECT_EQ("eleven", GetText(11));
    // Boxes accumulate over loads, so a count still at one means the second load was silent.
    EXPECT_EQ(1u, user.boxes.size());
}

TEST_F(LanguageTest, ConstructionLoadsTheHostLanguageFromTheHostProgramFolder) {
    // The setting and both files must exist before NewEnhance, since construction reads them. The
    // two texts for 3524 differ to show which language was chosen.
    SetSz(HKEY_CURRENT_USER, std::string("Software\\") + kCompany + "\\Brixola 3\\Preferrences", "Language",
          "Deutsch");
    WriteFile("C:\\Host\\language\\BXEnhance_Deutsch.lan", "3524 Rohbild:\r\n");
    WriteFile("C:\\Host\\language\\BXEnhance_English.lan", "3524 Raw image:\r\n");
    auto e = NewEnhance();
    EXPECT_EQ("Rohbild:", GetText(3524));
    EXPECT_TRUE(user.boxes.empty());
}

}  // namespace
