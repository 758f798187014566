// The ANSI code page (Windows-1252) against UTF-16.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/codepage.h"

namespace {

TEST(CodePage, EveryByteRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::u16string wide = bx::AnsiToUtf16(all);
    // One unit for each byte; together with the way back this shows that no two bytes share a
    // character.
    ASSERT_EQ(wide.size(), 256u);
    EXPECT_EQ(bx::Utf16ToAnsi(wide), all);
}

TEST(CodePage, CharactersOfTheHighHalf) {
    struct Case {
        char byte;
        char16_t unit;
    };
    // 0x80, 0x8A and 0x9F have characters of their own in Windows-1252. 0x81 and 0x9D have none
    // and keep their value as control characters, and from 0xA0 up byte and unit are equal.
    const std::vector<Case> cases = {
        {'\x80', u'\u20AC'}, {'\x8A', u'\u0160'}, {'\x9F', u'\u0178'}, {'\x81', u'\u0081'},
        {'\x9D', u'\u009D'}, {'\xA0', u'\u00A0'}, {'\xFC', u'\u00FC'}, {'A', u'A'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bx::AnsiToUnit(c.byte), c.unit) << int(static_cast<unsigned char>(c.byte));
        EXPECT_EQ(bx::UnitToAnsi(c.unit), c.byte) << int(c.unit);
    }
}

TEST(CodePage, CharactersWithoutAnAnsiFormBecomeAQuestionMark) {
    // U+0080 has no byte although it is below 256: 0x80 already stands for the euro sign.
    EXPECT_EQ(bx::Utf16ToAnsi(u"\u0080x\u4E2D"), "?x?");
    EXPECT_EQ(bx::Utf16ToAnsi(u"a\U0001F600b"), "a?b");  // one mark for a surrogate pair
    EXPECT_EQ(bx::Utf16ToAnsi(std::u16string(1, char16_t(0xD800))), "?");  // a lone surrogate
}

TEST(CodePage, Utf8RoundTripsThroughUtf16) {
    // The last text is U+FFFF and U+10FFFF, the highest characters of the three-byte and four-byte
    // forms.
    for (const std::string text : {"", "plain", "Müller Łukasz 😀", "€‚ƒ„", "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"}) {
        EXPECT_EQ(bx::Utf16ToUtf8(bx::Utf8ToUtf16(text)), text);
        EXPECT_EQ(bx::ValidUtf8(text), text);
        EXPECT_TRUE(bx::IsUtf8(text)) << text;
    }
    EXPECT_EQ(bx::Utf8ToUtf16("a😀"), std::u16string(u"a\U0001F600"));
    // The three bytes are U+FFFD, the replacement character.
    EXPECT_EQ(bx::Utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");  // a lone surrogate
}

TEST(CodePage, BytesThatAreNoUtf8AreTheirAnsiCharacters) {
    struct Case {
        std::string in, out;
    };
    // Each byte that fits no valid sequence is converted alone: ED A0 80 becomes í, a no-break
    // space and €. The last case shows that valid UTF-8 beside such a byte is kept.
    const std::vector<Case> cases = {
        {"M\xFCller", "Müller"},
        {"\x80", "€"},
        {"\xC3", "Ã"},                      // a sequence cut short
        {"\xC0\xAF", "À¯"},                 // an overlong form
        {"\xED\xA0\x80", "í\xC2\xA0€"},  // an encoded surrogate
        {"\xF4\x90\x80\x80", "ô\xC2\x90€€"},  // beyond U+10FFFF
        {"ok \xE4 ä", "ok ä ä"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(bx::IsUtf8(c.in)) << c.in;
        EXPECT_EQ(bx::ValidUtf8(c.in), c.out) << c.in;
        EXPECT_EQ(bx::Utf16ToUtf8(bx::Utf8ToUtf16(c.in)), c.out) << c.in;
    }
}

TEST(CodePage, Utf8ToAndFromTheCodePage) {
    EXPECT_EQ(bx::AnsiToUtf8("M\xFCller \x80"), "Müller €");
    EXPECT_EQ(bx::Utf8ToAnsi("Müller €"), "M\xFCller \x80");
    // The emoji is two UTF-16 units but gives one question mark.
    EXPECT_EQ(bx::Utf8ToAnsi("Łukasz 😀"), "?ukasz ?");
}

TEST(CodePage, LengthAndLeftCountUtf16Units) {
    // One unit each for a, ü and €, two for the emoji.
    EXPECT_EQ(bx::Utf16Length("aü€😀"), 5u);
    struct Case {
        size_t units;
        std::string left;
    };
    // Four units would split the emoji's surrogate pair, so the cut falls back to three; nine is
    // past the end and gives the whole text.
    const std::vector<Case> cases = {{0, ""}, {1, "a"}, {2, "aü"}, {3, "aü€"}, {4, "aü€"}, {5, "aü€😀"}, {9, "aü€😀"}};
    for (const auto& c : cases) EXPECT_EQ(bx::Utf8Left("aü€😀", c.units), c.left) << c.units;
}

}  // namespace
