// The system's ANSI code page, Windows-1252, to and from UTF-16, as
// MultiByteToWideChar and WideCharToMultiByte convert it: the five bytes the
// code page leaves undefined stand for the control characters of the same
// number, and a character without an ANSI form becomes "?".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bx {

char16_t AnsiToUnit(char c);
char UnitToAnsi(char16_t u);
std::u16string AnsiToUtf16(std::string_view ansi);
// A surrogate pair (a character beyond the 16-bit range) gives one "?".
std::string Utf16ToAnsi(std::u16string_view text);

// UTF-8, the form in which the database engines carry text. A byte that does
// not start a well-formed UTF-8 sequence is read as the ANSI character of
// that byte, so text written in the code page by an older program still
// reads as it was meant; a lone surrogate is written as U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// Whether the text is well-formed UTF-8 throughout.
bool IsUtf8(std::string_view text);
// The text unchanged when it is well-formed UTF-8, else read as above.
std::string ValidUtf8(std::string_view text);
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view text);
// The number of UTF-16 units the text takes (the automation string's length).
size_t Utf16Length(std::string_view utf8);
// The longest start of the text that takes at most `units` UTF-16 units and
// ends on a character's boundary.
std::string Utf8Left(std::string_view utf8, size_t units);

}  // namespace bx
