// The system's ANSI code page, Windows-1252, to and from UTF-16, as
// MultiByteToWideChar and WideCharToMultiByte convert it: the five bytes the
// code page leaves undefined stand for the control characters of the same
// number, and a character without an ANSI form becomes "?".
#pragma once

#include <string>
#include <string_view>

namespace bx {

char16_t AnsiToUnit(char c);
char UnitToAnsi(char16_t u);
std::u16string AnsiToUtf16(std::string_view ansi);
// A surrogate pair (a character beyond the 16-bit range) gives one "?".
std::string Utf16ToAnsi(std::u16string_view text);

}  // namespace bx
