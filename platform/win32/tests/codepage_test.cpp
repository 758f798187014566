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
    ASSERT_EQ(wide.size(), 256u);
    EXPECT_EQ(bx::Utf16ToAnsi(wide), all);
}

TEST(CodePage, CharactersOfTheHighHalf) {
    struct Case {
        char byte;
        char16_t unit;
    };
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
    EXPECT_EQ(bx::Utf16ToAnsi(u"\u0080x\u4E2D"), "?x?");
    EXPECT_EQ(bx::Utf16ToAnsi(u"a\U0001F600b"), "a?b");  // one mark for a surrogate pair
    EXPECT_EQ(bx::Utf16ToAnsi(std::u16string(1, char16_t(0xD800))), "?");  // a lone surrogate
}

}  // namespace
