// The password scrambler: round trips, scrambled forms worked out by hand,
// control characters, key characters outside the shifted range.
#include <gtest/gtest.h>

#include <string>

#include "conn/scrambler.h"
#include "platform/com/error.h"

using BXConn::ScramblePassword;
using BXConn::UnscramblePassword;

namespace {

// Key characters B..Z then a..h: shifts 35, 36, 37, ...
const std::string kTestKey = "BCDEFGHIJKLMNOPQRSTUVWXYZabcdefgh";

std::string AllShiftedCodes() {
    std::string s;
    for (int c = 32; c <= 122; ++c) s.push_back(static_cast<char>(c));
    return s;
}

TEST(Scrambler, DefaultKeyIs33PrintableCharacters) {
    ASSERT_EQ(33u, BXConn::ScramblerKey().size());
    for (char c : BXConn::ScramblerKey()) {
        EXPECT_GE(static_cast<unsigned char>(c), 32);
        EXPECT_LE(static_cast<unsigned char>(c), 126);
    }
}

TEST(Scrambler, RoundTripsPasswords) {
    const std::string passwords[] = {
        "", "a", "secret", "Pass Word 12", "  leading and trailing  ", "tab\there", "line\r\nbreak",
        "semi;colon'quote\"", "~{|}", AllShiftedCodes(), AllShiftedCodes() + AllShiftedCodes(),
        std::string(200, 'z'),
    };
    for (const std::string& key : {BXConn::ScramblerKey(), kTestKey}) {
        for (const std::string& p : passwords) {
            SCOPED_TRACE("password '" + p + "'");
            const std::string scrambled = ScramblePassword(p, key);
            EXPECT_EQ(p.size(), scrambled.size());
            EXPECT_EQ(p, UnscramblePassword(scrambled, key));
        }
    }
}

TEST(Scrambler, ScrambledFormsWorkedOutByHand) {
    // 'A' 65 + 35 = 100 'd'; 'z' 122 + 36 = 158 - 91 = 67 'C'.
    EXPECT_EQ("dC", ScramblePassword("Az", kTestKey));
    EXPECT_EQ("Az", UnscramblePassword("dC", kTestKey));
    // 'a' 97 + 35 = 132 - 91 = 41 ')'; tab 9 keeps the key position and is
    // stored as 3; 'b' 98 + 36 = 134 - 91 = 43 '+'.
    EXPECT_EQ(std::string(")\x03+"), ScramblePassword("a\tb", kTestKey));
    EXPECT_EQ("a\tb", UnscramblePassword(std::string(")\x03+"), kTestKey));
}

TEST(Scrambler, KeyWrapsAfterItsLastCharacter) {
    // 34 spaces: the 34th takes the first key character's shift again.
    const std::string scrambled = ScramblePassword(std::string(34, ' '), kTestKey);
    EXPECT_EQ(scrambled.front(), scrambled.back());
    EXPECT_EQ(' ' + 35, static_cast<unsigned char>(scrambled.front()));
    EXPECT_EQ(' ' + 36, static_cast<unsigned char>(scrambled[1]));
}

TEST(Scrambler, ControlCharactersAreStoredLowAndComeBack) {
    EXPECT_EQ(std::string("\x03\x04\x07", 3), ScramblePassword("\t\n\r", kTestKey));
    // A code of 2 to 7 in the clear text comes back as 8 to 13.
    EXPECT_EQ("\b\r", UnscramblePassword(ScramblePassword(std::string("\x02\x07", 2), kTestKey), kTestKey));
    // Codes outside the shifted range pass unchanged and keep the key position.
    EXPECT_EQ(std::string("\x7f~", 2), ScramblePassword(std::string("\x7f~", 2), kTestKey));
}

TEST(Scrambler, KeyCharacterOfCodeNinetyOneShiftsNothing) {
    const std::string zKey(33, 'z');
    EXPECT_EQ(AllShiftedCodes(), ScramblePassword(AllShiftedCodes(), zKey));
}

TEST(Scrambler, KeyCharactersAboveTheRangeStillRoundTrip) {
    // '{' '|' '}' '~' would push 'z' out of the shifted range, where the
    // inverse no longer sees it.
    const std::string key = std::string("{|}~") + kTestKey.substr(4);
    const std::string text = std::string("zzzz") + AllShiftedCodes();
    const std::string scrambled = ScramblePassword(text, key);
    for (char c : scrambled) {
        EXPECT_GE(static_cast<unsigned char>(c), 32);
        EXPECT_LE(static_cast<unsigned char>(c), 122);
    }
    EXPECT_EQ(text, UnscramblePassword(scrambled, key));
    // Where such a key never left the range it scrambles as before:
    // ' ' 32 + ('{' 123 - 31 = 92) - 91 = 33 '!'.
    EXPECT_EQ("!", ScramblePassword(" ", key));
}

TEST(Scrambler, TextsLongerThan32767RaiseOverflow) {
    EXPECT_NO_THROW(ScramblePassword(std::string(32767, 'a')));
    try {
        ScramblePassword(std::string(32768, 'a'));
        FAIL() << "no error";
    } catch (const com::Error& e) {
        EXPECT_EQ(com::errOverflow, e.Number);
    }
    EXPECT_THROW(UnscramblePassword(std::string(40000, 'a')), com::Error);
}

}  // namespace
