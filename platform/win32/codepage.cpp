/*
 * Converts text between Windows-1252, UTF-8 and UTF-16 without ever reporting failure: what cannot
 * be read or written gets a substitute. UTF-8 is decoded by DecodeUtf8, which is strict;
 * ForEachCodePoint wraps it and reads a rejected byte through the ANSI table. IsUtf8 uses the
 * strict decoder directly, and so can tell the two kinds of text apart. The table kHigh serves
 * both directions of the ANSI conversion.
 */
#include "platform/win32/codepage.h"

#include <cstdint>

namespace bx {
namespace {

// Windows-1252's characters 0x80..0x9F; 0 marks the five it leaves undefined.
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u < 0xDC00; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u < 0xE000; }

// The length of the well-formed UTF-8 sequence at text[i] and its code
// point; 0 when the bytes there are no such sequence (overlong forms,
// surrogates and code points beyond U+10FFFF included).
size_t DecodeUtf8(std::string_view text, size_t i, char32_t* cp) {
    // The caller must pass i below text.size(). The unsigned copy matters where char is signed, as
    // bytes from 0x80 up would be negative.
    const auto b0 = static_cast<uint8_t>(text[i]);
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    size_t n = 0;
    char32_t v = 0, min = 0;
    // Lead bytes 0xC0 and 0xC1 could only begin overlong forms, and those above 0xF4 only code
    // points beyond U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2, v = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3, v = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4, v = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is rejected before its missing bytes are read.
    if (text.size() - i < n) return 0;
    for (size_t k = 1; k < n; ++k) {
        const auto b = static_cast<uint8_t>(text[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        // Each further byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC, the euro sign.
        v = (v << 6) | (b & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v < 0xE000)) return 0;
    *cp = v;
    return n;
}

// Does no checking, so callers must replace surrogates first. U+00E9 becomes C3 A9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Walks the text a character at a time, a stray byte as its ANSI character.
template <typename F>
void ForEachCodePoint(std::string_view text, F&& f) {
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        size_t n = DecodeUtf8(text, i, &cp);
        if (n == 0) {
            // Only one byte is consumed, so decoding resumes at the next: C3 41 gives U+00C3 and
            // then "A".
            cp = AnsiToUnit(text[i]);
            n = 1;
        }
        f(cp, i, n);
        i += n;
    }
}

}  // namespace

char16_t AnsiToUnit(char c) {
    const auto b = static_cast<uint8_t>(c);
    // 0x80 gives U+20AC, while the undefined 0x81 gives U+0081.
    if (b >= 0x80 && b < 0xA0) return kHigh[b - 0x80] ? kHigh[b - 0x80] : char16_t(b);
    return char16_t(b);
}

char UnitToAnsi(char16_t u) {
    // Units 0x80 to 0x9F are left out, since the code page uses those bytes for other characters.
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<char>(u);
    // The zeros in the table cannot match, because u is at least 0x80 here.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == u) return static_cast<char>(0x80 + i);
    // Only the undefined five map to themselves; U+0080 and the like have no byte.
    if (u >= 0x80 && u < 0xA0 && kHigh[u - 0x80] == 0) return static_cast<char>(u);
    return '?';
}

std::u16string AnsiToUtf16(std::string_view ansi) {
    std::u16string out;
    out.reserve(ansi.size());
    for (char c : ansi) out.push_back(AnsiToUnit(c));
    return out;
}

std::string Utf16ToAnsi(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            out.push_back('?');
            ++i;
            continue;
        }
        out.push_back(UnitToAnsi(text[i]));
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    ForEachCodePoint(text, [&](char32_t cp, size_t, size_t) {
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: its upper ten bits give D83D, its lower ten DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    });
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // Undoes the split in Utf8ToUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            cp = 0x10000 + ((char32_t(text[i]) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

bool IsUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const size_t n = DecodeUtf8(text, i, &cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string ValidUtf8(std::string_view text) {
    if (IsUtf8(text)) return std::string(text);
    std::string out;
    // Stray bytes from 0x80 up grow to two or three bytes each; the extra half is only a starting
    // capacity.
    out.reserve(text.size() + text.size() / 2);
    ForEachCodePoint(text, [&](char32_t cp, size_t, size_t) { AppendUtf8(out, cp); });
    return out;
}

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (char c : ansi) AppendUtf8(out, AnsiToUnit(c));
    return out;
}

std::string Utf8ToAnsi(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    ForEachCodePoint(text, [&](char32_t cp, size_t, size_t) {
        // Code points above 16 bits are tested before the cast, which would cut them down to an
        // unrelated character.
        out.push_back(cp >= 0x10000 ? '?' : UnitToAnsi(static_cast<char16_t>(cp)));
    });
    return out;
}

size_t Utf16Length(std::string_view utf8) {
    size_t units = 0;
    ForEachCodePoint(utf8, [&](char32_t cp, size_t, size_t) { units += cp >= 0x10000 ? 2 : 1; });
    return units;
}

std::string Utf8Left(std::string_view utf8, size_t units) {
    size_t used = 0, end = 0;
    bool full = false;
    ForEachCodePoint(utf8, [&](char32_t cp, size_t at, size_t n) {
        const size_t w = cp >= 0x10000 ? 2 : 1;
        // Once a character does not fit, everything after it is skipped. With 2 units and "a",
        // U+1F600, "b", the pair does not fit but "b" would, and taking it would move the end past
        // the pair.
        if (full || used + w > units) {
            full = true;
            return;
        }
        used += w;
        end = at + n;
    });
    return std::string(utf8.substr(0, end));
}

}  // namespace bx
