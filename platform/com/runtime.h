// The language's own library: conversions, texts, dates and Format, with the
// run-time's rules. Texts are ANSI byte strings; letter case is ASCII only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/variant.h"

namespace vb {

using com::DateValue;
using com::Variant;

// The user's number settings, which CStr, CDbl and IsNumeric follow.
struct NumberLocale {
    char Decimal = '.';
    char Group = ',';
};
NumberLocale GetNumberLocale();
void SetNumberLocale(NumberLocale locale);

// --- building blocks shared with Variant ----------------------------------
// A whole text as a number in the user's locale (blanks around, sign, group
// separators in the whole part, one decimal separator, exponent, &H / &O).
bool ParseNumber(std::string_view text, double* out);
// A Double as CStr writes it: up to 15 significant digits, no trailing zeros.
std::string NumberText(double value);
// A text in one of the accepted date forms (see IsDate).
bool ParseDate(std::string_view text, double* out);
// A date as CStr writes it: "yyyy-mm-dd hh:nn:ss", the date alone when the
// time is midnight, the time alone on day 0.
std::string DateText(double days);
// Within the run-time's date range, 100-01-01 to 9999-12-31.
bool IsValidDate(double days);
// Equal but for the case of ASCII letters: the run-time's text comparison.
bool SameText(std::string_view a, std::string_view b);

// --- conversions -----------------------------------------------------------
int32_t CLng(const Variant& v);
int16_t CInt(const Variant& v);
double CDbl(const Variant& v);
std::string CStr(const Variant& v);
bool CBool(const Variant& v);
DateValue CDate(const Variant& v);
// The number at the start of a text: blanks, tabs and line feeds are skipped
// anywhere, reading stops at the first other character; 0 when none.
double Val(std::string_view text);
bool IsNumeric(const Variant& v);
// True for a Date and for texts "yyyy-mm-dd", "dd.mm.yyyy", "mm/dd/yyyy",
// each optionally followed by a blank and "hh:nn" or "hh:nn:ss", or a time alone.
bool IsDate(const Variant& v);
inline bool IsEmpty(const Variant& v) { return v.IsEmpty(); }
inline bool IsNull(const Variant& v) { return v.IsNull(); }
inline bool IsObject(const Variant& v) { return v.IsObject(); }
inline bool IsArray(const Variant& v) { return v.IsArray(); }
// Bounds of an array's dimension (13 for a non-array, 9 for a missing dimension).
inline int32_t LBound(const Variant& v, int32_t dimension = 1) { return v.LBound(dimension); }
inline int32_t UBound(const Variant& v, int32_t dimension = 1) { return v.UBound(dimension); }
inline com::VbVarType VarType(const Variant& v) { return v.VarType(); }
inline std::string TypeName(const Variant& v) { return v.TypeName(); }
// Upper-case hexadecimal of a whole number (16 bits for an Integer, else 32).
std::string Hex(const Variant& v);

// --- texts -----------------------------------------------------------------
enum VbCompareMethod { vbBinaryCompare = 0, vbTextCompare = 1 };

std::string Trim(std::string_view s);   // blanks only, not tabs
std::string LTrim(std::string_view s);
std::string RTrim(std::string_view s);
std::string UCase(std::string_view s);
std::string LCase(std::string_view s);
std::string Left(std::string_view s, int32_t length);
std::string Right(std::string_view s, int32_t length);
// length -1: to the end.
std::string Mid(std::string_view s, int32_t start, int32_t length = -1);
int32_t Len(std::string_view s);
int32_t InStr(std::string_view s1, std::string_view s2);
int32_t InStr(int32_t start, std::string_view s1, std::string_view s2,
              VbCompareMethod compare = vbBinaryCompare);
// start -1: from the end.
int32_t InStrRev(std::string_view s1, std::string_view s2, int32_t start = -1,
                 VbCompareMethod compare = vbBinaryCompare);
// As the run-time does, the result begins at `start`; count -1: all.
std::string Replace(std::string_view expression, std::string_view find, std::string_view replacement,
                    int32_t start = 1, int32_t count = -1, VbCompareMethod compare = vbBinaryCompare);
std::vector<std::string> Split(std::string_view expression, std::string_view delimiter = " ",
                               int32_t limit = -1, VbCompareMethod compare = vbBinaryCompare);
std::string Space(int32_t n);
std::string String(int32_t n, char ch);
std::string String(int32_t n, std::string_view ch);  // its first character
std::string Chr(int32_t code);
int32_t Asc(std::string_view s);

// --- dates -----------------------------------------------------------------
enum VbDayOfWeek { vbUseSystemDayOfWeek = 0, vbSunday = 1, vbMonday, vbTuesday, vbWednesday,
                   vbThursday, vbFriday, vbSaturday };

// Months and days outside their range carry over; years 0-29 are 2000-2029
// and 30-99 are 1930-1999.
DateValue DateSerial(int32_t year, int32_t month, int32_t day);
DateValue TimeSerial(int32_t hour, int32_t minute, int32_t second);
int32_t Year(const Variant& date);
int32_t Month(const Variant& date);
int32_t Day(const Variant& date);
int32_t Hour(const Variant& date);
int32_t Minute(const Variant& date);
int32_t Second(const Variant& date);
int32_t Weekday(const Variant& date, VbDayOfWeek firstDayOfWeek = vbSunday);
// Intervals "yyyy", "q", "m", "y", "d", "w", "ww", "h", "n", "s".
DateValue DateAdd(std::string_view interval, double number, const Variant& date);
int32_t DateDiff(std::string_view interval, const Variant& date1, const Variant& date2,
                 VbDayOfWeek firstDayOfWeek = vbSunday);
// Local date and time from the platform clock, to the second.
DateValue Now();
DateValue Date();   // today, midnight
DateValue Time();   // the time of day on day 0
double Timer();     // seconds since local midnight

// --- random numbers ----------------------------------------------------------
// The run-time's generator, one per thread: Rnd gives the next number in
// [0, 1); Randomize reseeds it from a number, or from Timer.
float Rnd();
void Randomize();
void Randomize(double seed);

// --- Format ----------------------------------------------------------------
// Dates with the tokens yyyy, yy, m, mm, d, dd, h, hh, n, nn, s, ss (m and mm
// right after an hour are minutes); numbers with 0 and # digit places and a
// decimal point; other characters are written as they stand, "\x" writes x.
// An empty pattern gives CStr.
std::string Format(const Variant& value, std::string_view pattern = {});

}  // namespace vb
