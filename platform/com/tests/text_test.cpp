/*
 * Checks the run-time's text functions and its random generator against literal results. Calls
 * that must fail run in a lambda under ErrorOf, where 5 is the automation error for an invalid
 * procedure call. The text cases share no state. The random case depends on the order of its
 * Randomize and Rnd calls, since a draw continues from the seed set before it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/com/runtime.h"
#include "platform/testing/expect_error.h"

using bx::testing::ErrorOf;

namespace {

// A blank here is the space character alone: spaces around a line break go while the break itself
// stays.
TEST(Text, TrimRemovesBlanksOnly) {
    EXPECT_EQ(vb::Trim("  a b  "), "a b");
    EXPECT_EQ(vb::LTrim("  a "), "a ");
    EXPECT_EQ(vb::RTrim("  a "), "  a");
    EXPECT_EQ(vb::Trim("\ta\t"), "\ta\t");
    EXPECT_EQ(vb::Trim(" \r\n "), "\r\n");
    EXPECT_EQ(vb::Trim("    "), "");
}

TEST(Text, CaseIsAsciiOnly) {
    EXPECT_EQ(vb::UCase("abc-XyZ 1"), "ABC-XYZ 1");
    EXPECT_EQ(vb::LCase("ABC-xYz"), "abc-xyz");
    // Bytes above 127 (ANSI letters or UTF-8 sequences) pass unchanged.
    EXPECT_EQ(vb::UCase("\xC3\xA9"), "\xC3\xA9");
}

// Lengths beyond the text are cut to what is left, but a negative length or a start below 1 raises
// 5.
TEST(Text, LeftRightMidAreOneBasedAndClamped) {
    EXPECT_EQ(vb::Left("abcdef", 2), "ab");
    EXPECT_EQ(vb::Left("abc", 10), "abc");
    EXPECT_EQ(vb::Left("abc", 0), "");
    EXPECT_EQ(vb::Right("abcdef", 2), "ef");
    EXPECT_EQ(vb::Right("abc", 10), "abc");
    EXPECT_EQ(vb::Mid("abcdef", 2, 3), "bcd");
    EXPECT_EQ(vb::Mid("abcdef", 4), "def");
    EXPECT_EQ(vb::Mid("abcdef", 5, 10), "ef");
    EXPECT_EQ(vb::Mid("abc", 4), "");
    EXPECT_EQ(vb::Mid("abc", 100, 2), "");
    EXPECT_EQ(ErrorOf([] { vb::Left("abc", -1); }), 5);
    EXPECT_EQ(ErrorOf([] { vb::Right("abc", -1); }), 5);
    EXPECT_EQ(ErrorOf([] { vb::Mid("abc", 0); }), 5);
    EXPECT_EQ(ErrorOf([] { vb::Mid("abc", 1, -2); }), 5);
}

TEST(Text, InStrFindsOneBasedPositions) {
    EXPECT_EQ(vb::InStr("hello world", "o"), 5);
    // The search begins at 6, yet the answer is still counted from the start of the text: 8, not
    // 3.
    EXPECT_EQ(vb::InStr(6, "hello world", "o"), 8);
    EXPECT_EQ(vb::InStr("hello", "z"), 0);
    EXPECT_EQ(vb::InStr("hello", ""), 1);
    EXPECT_EQ(vb::InStr(3, "hello", ""), 3);
    EXPECT_EQ(vb::InStr("", "a"), 0);
    EXPECT_EQ(vb::InStr(10, "hello", "o"), 0);
    EXPECT_EQ(vb::InStr("Hello", "hEL"), 0);
    EXPECT_EQ(vb::InStr(1, "Hello", "hEL", vb::vbTextCompare), 1);
    EXPECT_EQ(ErrorOf([] { vb::InStr(0, "a", "a"); }), 5);
    EXPECT_EQ(vb::InStrRev("a - b - c", " - "), 6);
    // The whole match must lie within the first 5 characters, so the one at 6 is passed over for
    // the one at 2 to 4.
    EXPECT_EQ(vb::InStrRev("a - b - c", " - ", 5), 2);
    EXPECT_EQ(vb::InStrRev("abc", "x"), 0);
}

TEST(Text, ReplaceAndSplit) {
    EXPECT_EQ(vb::Replace("it's o'k", "'", "''"), "it''s o''k");
    EXPECT_EQ(vb::Replace("aaa", "a", "b", 1, 2), "bba");
    EXPECT_EQ(vb::Replace("abcabc", "b", "X", 3), "caXc");  // the result starts at `start`
    EXPECT_EQ(vb::Replace("Vantro Data AB x", "vantro data ab", "Brixola AB", 1, -1, vb::vbTextCompare),
              "Brixola AB x");
    EXPECT_EQ(vb::Replace("abc", "", "X"), "abc");
    EXPECT_EQ(vb::Replace("0,65", ",", "."), "0.65");
    EXPECT_EQ(ErrorOf([] { vb::Replace("abc", "a", "b", 0); }), 5);

    EXPECT_EQ(vb::Split("1.2.3", "."), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(vb::Split("a\\\\b\\", "\\"), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(vb::Split("aXbxc", "x", -1, vb::vbTextCompare), (std::vector<std::string>{"a", "b", "c"}));
    // The limit counts pieces, and the last piece keeps the separators that remain.
    EXPECT_EQ(vb::Split("a,b,c", ",", 2), (std::vector<std::string>{"a", "b,c"}));
    EXPECT_TRUE(vb::Split("", ",").empty());
}

TEST(Text, BuildersAndCodes) {
    EXPECT_EQ(vb::Len("abc"), 3);
    EXPECT_EQ(vb::Space(3), "   ");
    EXPECT_EQ(vb::String(4, '0'), "0000");
    EXPECT_EQ(vb::String(2, "xyz"), "xx");
    EXPECT_EQ(vb::Chr(65), "A");
    // The expected text is built by length, because a plain literal would end at the zero byte.
    EXPECT_EQ(vb::Chr(0), std::string(1, '\0'));
    EXPECT_EQ(vb::Asc("A"), 65);
    EXPECT_EQ(vb::Asc("\xE9"), 233);  // ANSI byte, never negative
    EXPECT_EQ(ErrorOf([] { vb::Chr(256); }), 5);
    EXPECT_EQ(ErrorOf([] { vb::Chr(-1); }), 5);
    EXPECT_EQ(ErrorOf([] { vb::Asc(""); }), 5);
    EXPECT_EQ(ErrorOf([] { vb::Space(-1); }), 5);
    EXPECT_EQ(ErrorOf([] { vb::String(1, ""); }), 5);
}

}  // namespace

namespace {

TEST(Random, SequenceIsInRangeAndFollowsTheSeed) {
    vb::Randomize(12345.0);
    std::vector<float> first;
    for (int i = 0; i < 1000; ++i) {
        float r = vb::Rnd();
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
        first.push_back(r);
    }
    // Not stuck on one value.
    EXPECT_NE(first[0], first[1]);
    // std::unique drops only neighbouring equals, so the draws are sorted first. More than 990 of
    // the 1000 must differ.
    std::sort(first.begin(), first.end());
    EXPECT_GT(std::unique(first.begin(), first.end()) - first.begin(), 990);
    // A different seed gives a different sequence.
    vb::Randomize(54321.0);
    float other = vb::Rnd();
    vb::Randomize(99.5);
    EXPECT_NE(vb::Rnd(), other);
}

}  // namespace
