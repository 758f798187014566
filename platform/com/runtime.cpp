/*
 * Implements the Basic run-time's functions for numbers, texts, dates, random numbers and Format
 * over Variant values. Dates pass through Split, which checks the range and breaks them into day
 * and second, and come back through ComposeDate, mostly behind CheckedDate. Parsing goes through a
 * Cursor or a normalised copy of the text handed to strtod. Two things are shared state: the
 * number separators, which are process-wide, and the random seed, which each thread has for
 * itself. Bad arguments raise 5 and values out of range mostly raise 6.
 */
#include "platform/com/runtime.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/com/calendar.h"
#include "platform/com/error.h"
#include "platform/win32/clock.h"

namespace vb {

namespace {

// The separators that ParseNumber, NumberText and FormatNumber use. Val does not read them and
// takes '.' as its decimal point whatever they are.
std::atomic<char> gDecimal{'.'};
std::atomic<char> gGroup{','};

constexpr double kMinDate = -657434.0;   // 100-01-01
constexpr double kMaxDate = 2958465.0;   // 9999-12-31
constexpr int64_t kMsPerDay = 86400000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

[[noreturn]] void InvalidCall() { com::Raise(com::errInvalidProcedureCall); }

// ---- calendar ---------------------------------------------------------------

using bx::ComposeDate;
using bx::DaysFromCivil;
using bx::kUnixEpochDay;
using Parts = bx::DateSplit;

// The month must be 1..12, as it indexes the table; callers check or compute it first. Century
// years are leap only when divisible by 400: 1900 has 28 days in February, 2000 has 29.
int32_t DaysInMonth(int32_t y, int32_t m) {
    static const int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return kDays[m - 1];
}

// Date parts are rounded to the second, as the run-time's are.
Parts Split(double date) {
    // SplitDate casts the whole days to 64 bits and needs a bounded value, so NaN, infinity and
    // far dates stop here with error 6.
    if (!IsValidDate(date)) com::Raise(com::errOverflow);
    return bx::SplitDate(date);
}

Parts SplitVariant(const Variant& v) { return Split(v.ToDate()); }

double CheckedDate(double d) {
    // A computed date out of range is blamed on the arguments and raises 5, where Split raises 6
    // for a date that was passed in.
    if (!IsValidDate(d)) InvalidCall();
    return d;
}

// Seconds since day 0 on a straight line (no forward-running fraction).
double LinearSeconds(double date) {
    double whole = std::trunc(date);
    // The fraction runs forward even below zero: -1.25 gives -86400 + 21600 = -64800 seconds. Sums
    // of seconds are right on this line, while sums on the raw date would go wrong before day 0.
    return whole * 86400.0 + std::fabs(date - whole) * 86400.0;
}

double FromLinearSeconds(double secs) {
    // Floor, not truncation, keeps the rest within one day and not negative: -64800 gives day -1
    // and rest 21600, which composes back to -1.25.
    double day = std::floor(secs / 86400.0);
    if (!IsValidDate(day)) InvalidCall();  // also keeps the cast below in range
    double rest = secs - day * 86400.0;
    return ComposeDate(static_cast<int64_t>(day), rest / 86400.0);
}

// ---- parsing helpers --------------------------------------------------------

struct Cursor {
    std::string_view s;
    size_t i = 0;
    bool End() const { return i >= s.size(); }
    // Gives a zero character at the end, so callers can compare the next character without testing
    // for the end first.
    char Peek() const { return End() ? '\0' : s[i]; }
};

// Reads 1..maxDigits decimal digits.
bool ReadInt(Cursor& c, int maxDigits, int minDigits, int32_t* out) {
    int n = 0;
    int32_t v = 0;
    // Stops after maxDigits even when more digits follow; the caller notices them when its
    // separator or end check fails. On failure the cursor has already moved and *out is untouched.
    while (!c.End() && IsDigit(c.Peek()) && n < maxDigits) {
        v = v * 10 + (c.Peek() - '0');
        ++c.i;
        ++n;
    }
    if (n < minDigits) return false;
    *out = v;
    return true;
}

// Reads h:nn or h:nn:ss and gives a fraction of a day. The hour may have one digit but minutes and
// seconds need two, so "9:05" passes and "9:5" does not.
bool ReadTime(Cursor& c, double* out) {
    int32_t h = 0, n = 0, s = 0;
    if (!ReadInt(c, 2, 1, &h) || c.Peek() != ':') return false;
    ++c.i;
    if (!ReadInt(c, 2, 2, &n)) return false;
    if (c.Peek() == ':') {
        ++c.i;
        if (!ReadInt(c, 2, 2, &s)) return false;
    }
    // Fields do not carry over: "24:00" is refused, not taken as the next midnight.
    if (h > 23 || n > 59 || s > 59) return false;
    *out = (h * 3600 + n * 60 + s) / 86400.0;
    return true;
}

// Takes three shapes, told apart by the separator: 2024-3-5, 5.3.2024 and 3/5/2024 are all 5 March
// 2024. Both separators must be the same character.
bool ReadDate(Cursor& c, double* out) {
    const size_t start = c.i;
    int32_t a = 0, b = 0, y = 0, m = 0, d = 0;
    if (!ReadInt(c, 4, 1, &a)) return false;
    // The length of the first number decides whether it can be a year, which the value alone
    // cannot tell: "0024" has four digits but the value 24.
    const size_t aLen = c.i - start;
    char sep = c.Peek();
    if (sep != '-' && sep != '.' && sep != '/') return false;
    ++c.i;
    if (!ReadInt(c, 2, 1, &b) || c.Peek() != sep) return false;
    ++c.i;
    if (sep == '-') {
        if (aLen != 4) return false;
        y = a;
        m = b;
        if (!ReadInt(c, 2, 1, &d)) return false;
    } else {
        if (aLen > 2 || !ReadInt(c, 4, 4, &y)) return false;
        if (sep == '.') {
            d = a;
            m = b;
        } else {
            m = a;
            d = b;
        }
    }
    // The month is tested before DaysInMonth runs, because that function indexes its table with
    // it. The day test refuses 2023-02-29.
    if (y < 100 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
    *out = static_cast<double>(DaysFromCivil(y, m, d) + kUnixEpochDay);
    return true;
}

std::string TwoDigits(int64_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", static_cast<int>(v));
    return buf;
}

bool EqualsAt(std::string_view s, size_t pos, std::string_view find, VbCompareMethod compare) {
    // A text that would run past the end does not match, which lets callers try any position; an
    // empty text matches wherever it fits.
    if (pos + find.size() > s.size()) return false;
    for (size_t k = 0; k < find.size(); ++k) {
        char a = s[pos + k], b = find[k];
        if (compare == vbTextCompare ? Upper(a) != Upper(b) : a != b) return false;
    }
    return true;
}

}  // namespace

bool SameText(std::string_view a, std::string_view b) {
    // The size test makes the comparison at position 0 cover both texts in full. Only ASCII
    // letters are folded.
    return a.size() == b.size() && EqualsAt(a, 0, b, vbTextCompare);
}

NumberLocale GetNumberLocale() { return NumberLocale{gDecimal.load(), gGroup.load()}; }

void SetNumberLocale(NumberLocale locale) {
    gDecimal = locale.Decimal;
    gGroup = locale.Group;
}

bool IsValidDate(double days) {
    // A whole day of slack on each side leaves room for the time of day: -657434.75 is still
    // 100-01-01, at 18:00, and 2958465.75 is still 9999-12-31.
    return std::isfinite(days) && days > kMinDate - 1.0 && days < kMaxDate + 1.0;
}

// The whole text must be a number apart from blanks and tabs around it; otherwise the result is
// false and *out stays as it was. The text is rewritten into a plain form with '.' and 'e' before
// strtod reads it.
bool ParseNumber(std::string_view text, double* out) {
    const NumberLocale loc = GetNumberLocale();
    size_t i = 0, n = text.size();
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (i < n && isBlank(text[i])) ++i;
    while (n > i && isBlank(text[n - 1])) --n;
    if (i >= n) return false;
    std::string_view s = text.substr(i, n - i);

    if (s.size() >= 2 && s[0] == '&' && (Upper(s[1]) == 'H' || Upper(s[1]) == 'O')) {
        const bool hex = Upper(s[1]) == 'H';
        uint64_t v = 0;
        if (s.size() == 2) return false;
        for (size_t k = 2; k < s.size(); ++k) {
            char c = Upper(s[k]);
            int digit;
            if (IsDigit(c)) digit = c - '0';
            else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else return false;
            if (!hex && digit > 7) return false;
            v = v * (hex ? 16 : 8) + static_cast<uint64_t>(digit);
            // Tested after each digit, so v cannot overflow its 64 bits however long the text is.
            // The 32 bits are then read as signed: "&HFFFFFFFF" gives -1 and "&HFFFF" gives 65535.
            if (v > 0xFFFFFFFFull) return false;
        }
        *out = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(v)));
        return true;
    }

    std::string norm;
    size_t k = 0;
    if (s[k] == '+' || s[k] == '-') norm += s[k++];
    int digits = 0;
    // Group separators are dropped wherever they stand among the whole digits, so "1,2,3" reads as
    // 123. When both separators are the same character it counts as the decimal one.
    while (k < s.size() && (IsDigit(s[k]) || (s[k] == loc.Group && loc.Group != loc.Decimal))) {
        if (IsDigit(s[k])) {
            norm += s[k];
            ++digits;
        }
        ++k;
    }
    if (k < s.size() && s[k] == loc.Decimal) {
        norm += '.';
        ++k;
        while (k < s.size() && IsDigit(s[k])) {
            norm += s[k++];
            ++digits;
        }
    }
    // A sign or a decimal separator alone is not a number, but ".5" and "5." both are.
    if (digits == 0) return false;
    // Basic's D exponent is rewritten as 'e' for strtod: "1D3" gives 1000. An exponent letter with
    // no digits after it fails the whole text.
    if (k < s.size() && (Upper(s[k]) == 'E' || Upper(s[k]) == 'D')) {
        norm += 'e';
        ++k;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) norm += s[k++];
        int expDigits = 0;
        while (k < s.size() && IsDigit(s[k])) {
            norm += s[k++];
            ++expDigits;
        }
        if (expDigits == 0) return false;
    }
    // Anything left over, as in "12abc", refuses the text; Val would take the 12.
    if (k != s.size()) return false;
    double d = std::strtod(norm.c_str(), nullptr);
    if (!std::isfinite(d)) return false;
    *out = d;
    return true;
}

std::string NumberText(double value) {
    if (value == 0) return "0";  // no "-0"
    char buf[40];
    // Fifteen significant digits hide the noise of binary fractions: 0.1 + 0.2 prints as 0.3.
    std::snprintf(buf, sizeof buf, "%.15G", value);
    std::string s = buf;
    const char dec = GetNumberLocale().Decimal;
    // The separator is put in after formatting, so only the decimal point can be replaced; no
    // group separators are written.
    if (dec != '.') {
        for (char& c : s)
            if (c == '.') c = dec;
    }
    return s;
}

bool ParseDate(std::string_view text, double* out) {
    std::string t = Trim(text);
    Cursor c{t};
    double date = 0, time = 0;
    // ReadDate works on a copy because it moves the cursor even when it fails. For "12:30" it
    // takes the 12 and then refuses the colon, and ReadTime must still start at the 1.
    Cursor probe = c;
    bool haveDate = ReadDate(probe, &date);
    if (haveDate) {
        c = probe;
        if (c.End()) {
            *out = date;
            return true;
        }
        if (c.Peek() != ' ') return false;
        while (c.Peek() == ' ') ++c.i;
    }
    // With no date part, date stays 0 and the time falls on day 0. Otherwise the two are composed:
    // "1899-12-29 06:00" gives -1.25.
    if (!ReadTime(c, &time) || !c.End()) return false;
    *out = ComposeDate(static_cast<int64_t>(date), time);
    return true;
}

std::string DateText(double days) {
    Parts p = Split(days);
    std::string date = std::to_string(p.year);
    while (date.size() < 4) date.insert(date.begin(), '0');
    date += "-" + TwoDigits(p.month) + "-" + TwoDigits(p.dayOfMonth);
    std::string time = TwoDigits(p.seconds / 3600) + ":" + TwoDigits(p.seconds / 60 % 60) + ":" +
                       TwoDigits(p.seconds % 60);
    // This test comes before the one for day 0, so the value 0 gives "1899-12-30" and not
    // "00:00:00". Midnight on other days also prints as the date alone, while 0.5 prints
    // "12:00:00".
    if (p.seconds == 0) return date;
    if (p.day == 0) return time;
    return date + " " + time;
}

// ---- conversions -----------------------------------------------------------

int32_t CLng(const Variant& v) { return v.ToLong(); }
int16_t CInt(const Variant& v) { return v.ToInteger(); }
double CDbl(const Variant& v) { return v.ToDouble(); }
std::string CStr(const Variant& v) { return v.ToString(); }
bool CBool(const Variant& v) { return v.ToBool(); }
DateValue CDate(const Variant& v) { return DateValue{v.ToDate()}; }

// Reads the longest number at the front and ignores what follows, so text that is no number gives
// 0 and not an error. "12 34abc" gives 1234, because blanks are taken out first, and "1,5" gives
// 1.
double Val(std::string_view text) {
    // Val reads past blanks, tabs and line feeds wherever they stand.
    std::string s;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') s += c;

    if (s.size() >= 2 && s[0] == '&' && (Upper(s[1]) == 'H' || Upper(s[1]) == 'O')) {
        const bool hex = Upper(s[1]) == 'H';
        uint64_t v = 0;
        int nd = 0;
        for (size_t k = 2; k < s.size(); ++k) {
            char c = Upper(s[k]);
            int digit;
            // An octal number ends at the first 8 or 9, where ParseNumber would refuse the text:
            // "&O78" gives 7.
            if (IsDigit(c) && (hex || c <= '7')) digit = c - '0';
            else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else break;
            v = v * (hex ? 16 : 8) + static_cast<uint64_t>(digit);
            if (v > 0xFFFFFFFFull) com::Raise(com::errOverflow);
            ++nd;
        }
        // Up to 16 bits the value is an Integer, as in the language's literals.
        if (v <= 0xFFFF) return static_cast<int16_t>(static_cast<uint16_t>(v));
        // Larger values are read as a signed 32-bit number: "&H10000" gives 65536 and "&HFFFFFFFF"
        // gives -1, while "&HFFFF" has already left above as -1.
        return static_cast<int32_t>(static_cast<uint32_t>(v));
    }

    std::string norm;
    size_t k = 0;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) norm += s[k++];
    int digits = 0;
    while (k < s.size() && IsDigit(s[k])) {
        norm += s[k++];
        ++digits;
    }
    if (k < s.size() && s[k] == '.') {
        norm += s[k++];
        while (k < s.size() && IsDigit(s[k])) {
            norm += s[k++];
            ++digits;
        }
    }
    if (digits == 0) return 0;
    if (k < s.size() && (Upper(s[k]) == 'E' || Upper(s[k]) == 'D')) {
        // The exponent is gathered apart and joined only when it has digits, so "5e" still gives 5
        // and "2d3x" gives 2000.
        size_t e = k + 1;
        std::string ex = "e";
        if (e < s.size() && (s[e] == '+' || s[e] == '-')) ex += s[e++];
        bool any = false;
        while (e < s.size() && IsDigit(s[e])) {
            ex += s[e++];
            any = true;
        }
        if (any) norm += ex;
    }
    double d = std::strtod(norm.c_str(), nullptr);
    // An exponent too large for a Double, as in "1e999", raises 6 here, where ParseNumber just
    // reports false.
    if (!std::isfinite(d)) com::Raise(com::errOverflow);
    return d;
}

bool IsNumeric(const Variant& v) {
    // Empty counts as a number. Dates fall to the default and do not, although Format accepts
    // both. A text counts when ParseNumber takes all of it.
    switch (v.VarType()) {
    case com::vbEmpty:
    case com::vbInteger:
    case com::vbLong:
    case com::vbDouble:
    case com::vbBoolean: return true;
    case com::vbString: {
        double d;
        return ParseNumber(*v.AsString(), &d);
    }
    default: return false;
    }
}

bool IsDate(const Variant& v) {
    if (v.VarType() == com::vbDate) return true;
    // Only dates and texts qualify; a plain number gives false even when it lies in the date
    // range.
    if (auto s = v.AsString()) {
        double d;
        return ParseDate(*s, &d);
    }
    return false;
}

std::string Hex(const Variant& v) {
    char buf[16];
    // The width follows the type: -1 as an Integer gives "FFFF", but as a Long it gives
    // "FFFFFFFF". Other types are converted to a Long first.
    if (v.VarType() == com::vbInteger) {
        std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(static_cast<uint16_t>(v.ToInteger())));
    } else {
        std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(static_cast<uint32_t>(v.ToLong())));
    }
    return buf;
}

// ---- texts -------------------------------------------------------------------

std::string LTrim(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return std::string(s.substr(i));
}

std::string RTrim(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return std::string(s.substr(0, n));
}

std::string Trim(std::string_view s) { return LTrim(RTrim(s)); }

std::string UCase(std::string_view s) {
    std::string r(s);
    // Changes ASCII letters only and leaves bytes above 127 alone. Class names and collection keys
    // are compared through this function, so a change here changes which keys count as equal.
    for (char& c : r) c = Upper(c);
    return r;
}

std::string LCase(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = Lower(c);
    return r;
}

std::string Left(std::string_view s, int32_t length) {
    // Without this test a negative length would turn into a huge size and give the whole text. A
    // length past the end is cut by substr.
    if (length < 0) InvalidCall();
    return std::string(s.substr(0, static_cast<size_t>(length)));
}

std::string Right(std::string_view s, int32_t length) {
    if (length < 0) InvalidCall();
    // The length is limited first, because the subtraction below is unsigned and would wrap for a
    // length larger than the text.
    size_t n = std::min(s.size(), static_cast<size_t>(length));
    return std::string(s.substr(s.size() - n));
}

std::string Mid(std::string_view s, int32_t start, int32_t length) {
    // A length of -1 stands for "up to the end", so only smaller values are refused. Positions
    // start at 1.
    if (start < 1 || length < -1) InvalidCall();
    size_t from = static_cast<size_t>(start) - 1;
    // substr throws when it starts beyond the end, so such a start is answered with an empty text
    // here.
    if (from >= s.size()) return {};
    if (length == -1) return std::string(s.substr(from));
    return std::string(s.substr(from, static_cast<size_t>(length)));
}

int32_t Len(std::string_view s) { return static_cast<int32_t>(s.size()); }

int32_t InStr(std::string_view s1, std::string_view s2) { return InStr(1, s1, s2); }

int32_t InStr(int32_t start, std::string_view s1, std::string_view s2, VbCompareMethod compare) {
    if (start < 1) InvalidCall();
    size_t from = static_cast<size_t>(start) - 1;
    // A start just past the last character is still allowed, so an empty search text at start 4 in
    // "abc" gives 4. An empty s1 gives 0 whatever is searched for.
    if (s1.empty() || from > s1.size()) return 0;
    if (s2.empty()) return start;
    // The result counts from the front of s1, not from start: searching "abcabc" for "a" from 2
    // gives 4.
    for (size_t p = from; p + s2.size() <= s1.size(); ++p)
        if (EqualsAt(s1, p, s2, compare)) return static_cast<int32_t>(p + 1);
    return 0;
}

int32_t InStrRev(std::string_view s1, std::string_view s2, int32_t start, VbCompareMethod compare) {
    if (start == 0 || start < -1) InvalidCall();
    if (s1.empty()) return 0;
    // start is the last character that a match may cover, not where it may begin: "bc" in "abcabc"
    // with start 5 gives 2, as the later match would end at 6.
    size_t last = start == -1 ? s1.size() : static_cast<size_t>(start);
    if (last > s1.size()) return 0;
    if (s2.empty()) return static_cast<int32_t>(last);
    if (s2.size() > last) return 0;
    // Testing before the decrement lets the loop reach p = 0 and then stop; a plain p >= 0 test
    // would never fail on an unsigned number.
    for (size_t p = last - s2.size() + 1; p-- > 0;)
        if (EqualsAt(s1, p, s2, compare)) return static_cast<int32_t>(p + 1);
    return 0;
}

std::string Replace(std::string_view expression, std::string_view find, std::string_view replacement,
                    int32_t start, int32_t count, VbCompareMethod compare) {
    if (start < 1 || count < -1) InvalidCall();
    size_t from = static_cast<size_t>(start) - 1;
    if (from >= expression.size()) return {};
    // The result begins at start and the text before it is dropped: replacing "a" by "x" in
    // "abcab" from 2 gives "bcxb".
    std::string_view s = expression.substr(from);
    if (find.empty() || count == 0) return std::string(s);
    std::string r;
    int32_t done = 0;
    size_t p = 0;
    while (p < s.size()) {
        // An empty find was returned above, so each match moves p forward. Replacement text goes
        // straight to the result and is not searched again.
        if ((count == -1 || done < count) && EqualsAt(s, p, find, compare)) {
            r += replacement;
            p += find.size();
            ++done;
        } else {
            r += s[p++];
        }
    }
    return r;
}

std::vector<std::string> Split(std::string_view expression, std::string_view delimiter, int32_t limit,
                               VbCompareMethod compare) {
    if (limit < -1) InvalidCall();
    std::vector<std::string> parts;
    // An empty expression gives no parts at all, not one empty part.
    if (expression.empty() || limit == 0) return parts;
    if (delimiter.empty() || limit == 1) {
        parts.emplace_back(expression);
        return parts;
    }
    size_t begin = 0, p = 0;
    while (p + delimiter.size() <= expression.size()) {
        // Leaves the last allowed part for the rest, delimiters included: "a,b,c" with limit 2
        // gives "a" and "b,c".
        if (limit != -1 && static_cast<int32_t>(parts.size()) == limit - 1) break;
        if (EqualsAt(expression, p, delimiter, compare)) {
            parts.emplace_back(expression.substr(begin, p - begin));
            p += delimiter.size();
            begin = p;
        } else {
            ++p;
        }
    }
    // The tail is added even when empty, so "a," gives "a" and "".
    parts.emplace_back(expression.substr(begin));
    return parts;
}

std::string Space(int32_t n) {
    if (n < 0) InvalidCall();
    return std::string(static_cast<size_t>(n), ' ');
}

std::string String(int32_t n, char ch) {
    if (n < 0) InvalidCall();
    return std::string(static_cast<size_t>(n), ch);
}

std::string String(int32_t n, std::string_view ch) {
    // Only the first character is repeated, so there must be one; this check comes before the one
    // on the count.
    if (ch.empty()) InvalidCall();
    return String(n, ch[0]);
}

std::string Chr(int32_t code) {
    if (code < 0 || code > 255) InvalidCall();
    return std::string(1, static_cast<char>(static_cast<unsigned char>(code)));
}

int32_t Asc(std::string_view s) {
    if (s.empty()) InvalidCall();
    // Goes through unsigned char so that a byte above 127 gives 128..255 and not a negative
    // number, which makes this the reverse of Chr.
    return static_cast<unsigned char>(s[0]);
}

// ---- dates -------------------------------------------------------------------

DateValue DateSerial(int32_t year, int32_t month, int32_t day) {
    int64_t y = year;
    // Two-digit years fall in 1930..2029: 29 becomes 2029 and 30 becomes 1930.
    if (y >= 0 && y <= 29) y += 2000;
    else if (y >= 30 && y <= 99) y += 1900;
    int64_t m0 = static_cast<int64_t>(month) - 1;
    // The division rounds down so that months below 1 step back a year: month 0 of 2024 has m0 =
    // -1, takes one year off and leaves m0 = 11, December 2023.
    y += m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
    m0 -= (m0 >= 0 ? m0 / 12 : -((11 - m0) / 12)) * 12;
    if (y < 100 || y > 9999) InvalidCall();
    // The day is added to the first of the month and may lie outside it: day 0 of March 2024 gives
    // 2024-02-29.
    int64_t days = DaysFromCivil(y, m0 + 1, 1) + kUnixEpochDay + static_cast<int64_t>(day) - 1;
    return DateValue{CheckedDate(static_cast<double>(days))};
}

DateValue TimeSerial(int32_t hour, int32_t minute, int32_t second) {
    int64_t secs = static_cast<int64_t>(hour) * 3600 + static_cast<int64_t>(minute) * 60 + second;
    // Also rounds down, so the rest is 0..86399. Hour 25 gives day 1 and 3600 seconds; hour -6
    // gives day -1 and 64800 seconds, composed as -1.75.
    int64_t day = secs >= 0 ? secs / 86400 : -((86399 - secs) / 86400);
    int64_t rest = secs - day * 86400;
    return DateValue{CheckedDate(ComposeDate(day, rest / 86400.0))};
}

int32_t Year(const Variant& date) { return SplitVariant(date).year; }
int32_t Month(const Variant& date) { return SplitVariant(date).month; }
int32_t Day(const Variant& date) { return SplitVariant(date).dayOfMonth; }
int32_t Hour(const Variant& date) { return static_cast<int32_t>(SplitVariant(date).seconds / 3600); }
int32_t Minute(const Variant& date) { return static_cast<int32_t>(SplitVariant(date).seconds / 60 % 60); }
int32_t Second(const Variant& date) { return static_cast<int32_t>(SplitVariant(date).seconds % 60); }

namespace {

int32_t WeekdayOf(int64_t day, VbDayOfWeek first) {
    if (first < vbUseSystemDayOfWeek || first > vbSaturday) InvalidCall();
    if (first == vbUseSystemDayOfWeek) first = vbSunday;
    // Day 0, 1899-12-30, was a Saturday.
    int64_t sunday0 = ((day + 6) % 7 + 7) % 7;  // 0 = Sunday
    // Shifts the week to the chosen first day and counts from 1. Day 2, a Monday, has sunday0 = 1;
    // with Monday first (2) it gives 1, with Sunday first (1) it gives 2.
    return static_cast<int32_t>(((sunday0 - (first - 1)) % 7 + 7) % 7 + 1);
}

std::string LowerInterval(std::string_view interval) { return LCase(Trim(interval)); }

}  // namespace

int32_t Weekday(const Variant& date, VbDayOfWeek firstDayOfWeek) {
    return WeekdayOf(SplitVariant(date).day, firstDayOfWeek);
}

DateValue DateAdd(std::string_view interval, double number, const Variant& date) {
    const std::string iv = LowerInterval(interval);
    const double d = date.ToDate();
    if (!std::isfinite(number)) InvalidCall();
    // Fractions of an interval are cut toward zero: 1.9 days adds one day and -1.9 takes one off.
    const double n = std::trunc(number);
    if (iv == "yyyy" || iv == "q" || iv == "m") {
        // Bounds the count before the cast and the product below; counts this large leave the
        // valid years in any case.
        if (std::fabs(n) > 120000) InvalidCall();
        const int64_t months = static_cast<int64_t>(n) * (iv == "yyyy" ? 12 : iv == "q" ? 3 : 1);
        Parts p = Split(d);
        // Months are counted from year 0 so that one division gives year and month. 2024-01 plus
        // one month is 24289, which splits into year 2024 and remainder 1, February.
        int64_t total = static_cast<int64_t>(p.year) * 12 + (p.month - 1) + months;
        int64_t y = total >= 0 ? total / 12 : -((11 - total) / 12);
        int32_t m = static_cast<int32_t>(total - y * 12) + 1;
        if (y < 100 || y > 9999) InvalidCall();
        // The day is held to the length of the new month: 2024-01-31 plus one month gives
        // 2024-02-29, not a day in March.
        int32_t dd = std::min(p.dayOfMonth, DaysInMonth(static_cast<int32_t>(y), m));
        double whole = std::trunc(d);
        // The time is taken from the original value, not from the rounded seconds in p, so parts
        // of a second survive.
        double frac = std::fabs(d - whole);
        int64_t day = DaysFromCivil(y, m, dd) + kUnixEpochDay;
        return DateValue{CheckedDate(ComposeDate(day, frac))};
    }
    double unit;
    // "d", "y" and "w" all add single days; a whole week is "ww".
    if (iv == "d" || iv == "y" || iv == "w") unit = 86400;
    else if (iv == "ww") unit = 7 * 86400;
    else if (iv == "h") unit = 3600;
    else if (iv == "n") unit = 60;
    else if (iv == "s") unit = 1;
    else InvalidCall();
    // Works in linear seconds so that day 0 can be crossed: -1.25 plus 12 hours is -64800 + 43200
    // = -21600, which gives -1.75, 18:00 on the same day. Adding 0.5 to the date would give -0.75,
    // a day later.
    return DateValue{CheckedDate(FromLinearSeconds(LinearSeconds(d) + n * unit))};
}

int32_t DateDiff(std::string_view interval, const Variant& date1, const Variant& date2,
                 VbDayOfWeek firstDayOfWeek) {
    const std::string iv = LowerInterval(interval);
    // Both dates are rounded to the second before anything is counted.
    const Parts a = SplitVariant(date1), b = SplitVariant(date2);
    int64_t r;
    // Each counts the boundaries of its interval passed between the two dates.
    const int64_t sa = a.day * 86400 + a.seconds, sb = b.day * 86400 + b.seconds;
    // Rounds down, so that equal steps stay equal on both sides of zero; plain division would
    // merge the intervals just before and just after it.
    auto floorDiv = [](int64_t x, int64_t y) { return x >= 0 ? x / y : -((y - 1 - x) / y); };
    // Only the year numbers count: 31 December to 1 January is one year, though a day apart.
    if (iv == "yyyy") r = b.year - a.year;
    else if (iv == "q") r = (b.year * 4 + (b.month - 1) / 3) - (a.year * 4 + (a.month - 1) / 3);
    else if (iv == "m") r = (b.year * 12 + b.month) - (a.year * 12 + a.month);
    else if (iv == "d" || iv == "y") r = b.day - a.day;
    else if (iv == "w") r = (b.day - a.day) / 7;
    else if (iv == "ww") {
        if (firstDayOfWeek < vbUseSystemDayOfWeek || firstDayOfWeek > vbSaturday) InvalidCall();
        // Number of days the week start lies after Sunday. With 0, going from day 0, a Saturday,
        // to day 1 gives 0 - (-1) = 1 week.
        const int64_t f = firstDayOfWeek == vbUseSystemDayOfWeek ? 0 : firstDayOfWeek - 1;
        // Day 1 was a Sunday; weeks start on day 1 + f + 7k.
        r = floorDiv(b.day - 1 - f, 7) - floorDiv(a.day - 1 - f, 7);
    } else if (iv == "h") r = floorDiv(sb, 3600) - floorDiv(sa, 3600);
    else if (iv == "n") r = floorDiv(sb, 60) - floorDiv(sa, 60);
    else if (iv == "s") r = sb - sa;
    else InvalidCall();
    // Seconds outgrow a Long after about 68 years, and such a difference raises 6 instead of
    // wrapping.
    if (r < INT32_MIN || r > INT32_MAX) com::Raise(com::errOverflow);
    return static_cast<int32_t>(r);
}

namespace {

// Local milliseconds since 1970 from the platform clock.
int64_t LocalMs() {
    const int64_t utc = bx::UnixMs();
    return utc + static_cast<int64_t>(bx::LocalOffsetMinutes(utc)) * 60000;
}

// Rounds down so that the remainder is a time of day even before 1970: -1 ms gives day -1 and
// 86399999 ms.
int64_t FloorDiv(int64_t x, int64_t y) { return x >= 0 ? x / y : -((y - 1 - x) / y); }

}  // namespace

DateValue Now() {
    // The clock is read once for both parts. Adding Date() and Time() would read it twice and
    // could pair one day with the time of the next around midnight.
    const int64_t ms = LocalMs();
    const int64_t day = FloorDiv(ms, kMsPerDay);
    const int64_t secs = (ms - day * kMsPerDay) / 1000;
    return DateValue{ComposeDate(day + kUnixEpochDay, secs / 86400.0)};
}

DateValue Date() {
    return DateValue{static_cast<double>(FloorDiv(LocalMs(), kMsPerDay) + kUnixEpochDay)};
}

DateValue Time() {
    const int64_t ms = LocalMs();
    // Parts of a second are cut off, not rounded, so the time cannot reach the next midnight.
    const int64_t secs = (ms - FloorDiv(ms, kMsPerDay) * kMsPerDay) / 1000;
    return DateValue{secs / 86400.0};
}

double Timer() {
    const int64_t ms = LocalMs();
    // Seconds since local midnight, milliseconds kept: 06:00:00.250 gives 21600.25. It starts
    // again from 0 each day.
    return static_cast<double>(ms - FloorDiv(ms, kMsPerDay) * kMsPerDay) / 1000.0;
}

// ---- random numbers ------------------------------------------------------------

namespace {
thread_local uint32_t tRndSeed = 0x50000;  // the generator's 24-bit state at start
}

float Rnd() {
    // The product may wrap at 32 bits without harm, because the mask keeps only the low 24 bits
    // and those come out the same.
    tRndSeed = (tRndSeed * 0x43FD43FDu + 0xC39EC3u) & 0xFFFFFFu;
    // A float holds 24 bits exactly, so nothing is rounded up to 1 and the result stays in 0 <= r
    // < 1.
    return static_cast<float>(tRndSeed) / 16777216.0f;
}

void Randomize(double seed) {
    // The middle 16 bits of the state come from the upper half of the number's bits.
    uint64_t bits;
    std::memcpy(&bits, &seed, sizeof bits);
    const uint32_t hi = static_cast<uint32_t>(bits >> 32);
    // Folds the upper 32 bits of the Double into 16, then moves them over bits 8 to 23 of the
    // state.
    const uint32_t mixed = ((hi & 0xFFFFu) ^ (hi >> 16)) << 8;
    // The low byte of the old state stays, so the same seed gives the same numbers again only when
    // that byte is also the same.
    tRndSeed = (tRndSeed & 0xFF0000FFu) | (mixed & 0xFFFF00u);
}

void Randomize() { Randomize(Timer()); }

// ---- Format ------------------------------------------------------------------

namespace {

const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

bool IsDateLetter(char c) {
    c = Lower(c);
    return c == 'y' || c == 'm' || c == 'd' || c == 'h' || c == 'n' || c == 's';
}

bool IsDatePattern(std::string_view pattern) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        // An escaped character is skipped, so a pattern such as 0\d stays a number pattern.
        if (pattern[i] == '\\') {
            ++i;
            continue;
        }
        if (IsDateLetter(pattern[i])) return true;
    }
    return false;
}

std::string FormatDate(double date, std::string_view pattern) {
    const Parts p = Split(date);
    std::string out;
    bool afterHour = false;  // m right after an hour means minutes
    for (size_t i = 0; i < pattern.size();) {
        char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size()) {
            out += pattern[i + 1];
            i += 2;
            continue;
        }
        if (c == '"') {
            size_t end = pattern.find('"', i + 1);
            // A quote that is never closed takes the rest of the pattern as plain text.
            if (end == std::string_view::npos) end = pattern.size();
            out += pattern.substr(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        const char lc = Lower(c);
        // Separators are copied and leave afterHour alone; that is how the mm in "hh:mm" still
        // follows its hour across the colon.
        if (!IsDateLetter(lc)) {
            out += c;
            ++i;
            continue;
        }
        // The length of a run of one letter, in either case, chooses the form: d, dd, ddd and dddd
        // give 5, 05, Tue and Tuesday for 2024-03-05.
        size_t run = 1;
        while (i + run < pattern.size() && Lower(pattern[i + run]) == lc) ++run;
        i += run;
        const int64_t h = p.seconds / 3600, mi = p.seconds / 60 % 60, s = p.seconds % 60;
        switch (lc) {
        case 'y':
            if (run >= 3) {
                std::string y = std::to_string(p.year);
                while (y.size() < 4) y.insert(y.begin(), '0');
                out += y;
            } else if (run == 2) {
                out += TwoDigits(p.year % 100);
            } else {
                // y alone is the day of the year.
                int64_t jan1 = DaysFromCivil(p.year, 1, 1) + kUnixEpochDay;
                // Counts from 1 on 1 January: 2024-03-01 gives 31 + 29 + 1 = 61.
                out += std::to_string(p.day - jan1 + 1);
            }
            afterHour = false;
            break;
        case 'm':
            // In "yyyy-mm-dd hh:mm" the first mm is the month and the second the minutes. Three or
            // more letters give a month name even after an hour.
            if (afterHour && run <= 2) {
                out += run == 2 ? TwoDigits(mi) : std::to_string(mi);
            } else if (run >= 4) {
                out += kMonthNames[p.month - 1];
            } else if (run == 3) {
                out += std::string(kMonthNames[p.month - 1]).substr(0, 3);
            } else {
                out += run == 2 ? TwoDigits(p.month) : std::to_string(p.month);
            }
            afterHour = false;
            break;
        case 'd':
            if (run >= 4) out += kDayNames[WeekdayOf(p.day, vbSunday) - 1];
            else if (run == 3) out += std::string(kDayNames[WeekdayOf(p.day, vbSunday) - 1]).substr(0, 3);
            else out += run == 2 ? TwoDigits(p.dayOfMonth) : std::to_string(p.dayOfMonth);
            afterHour = false;
            break;
        case 'h':
            out += run >= 2 ? TwoDigits(h) : std::to_string(h);
            // Holds until the next date letter that is not an hour, which clears it.
            afterHour = true;
            break;
        case 'n':
            out += run >= 2 ? TwoDigits(mi) : std::to_string(mi);
            afterHour = false;
            break;
        case 's':
            out += run >= 2 ? TwoDigits(s) : std::to_string(s);
            afterHour = false;
            break;
        }
    }
    return out;
}

// Works on decimal digits as text: the pattern gives the fewest and most digits, the value is
// printed to 15 digits, rounded as a string, and then trimmed or padded to fit.
std::string FormatNumber(double value, std::string_view pattern) {
    // Split the pattern into the text before the digit places, the places and the text after.
    size_t first = std::string_view::npos, last = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '\\') {
            ++i;
            continue;
        }
        if (c == '0' || c == '#' || c == '.') {
            if (first == std::string_view::npos) first = i;
            last = i;
        }
    }
    auto literal = [](std::string_view t) {
        std::string r;
        for (size_t i = 0; i < t.size(); ++i) {
            if (t[i] == '\\' && i + 1 < t.size()) r += t[++i];
            else if (t[i] != '"') r += t[i];
        }
        return r;
    };
    // A pattern without digit places gives its own text and the value does not appear.
    if (first == std::string_view::npos) return literal(pattern);
    std::string_view places = pattern.substr(first, last - first + 1);
    size_t dot = places.find('.');
    std::string_view intPart = places.substr(0, dot);
    std::string_view fracPart = dot == std::string_view::npos ? std::string_view{} : places.substr(dot + 1);
    // Each 0 is a digit that must be shown and each # one that may be, so "0.0#" shows one or two
    // decimals.
    const int minInt = static_cast<int>(std::count(intPart.begin(), intPart.end(), '0'));
    const int minFrac = static_cast<int>(std::count(fracPart.begin(), fracPart.end(), '0'));
    const int maxFrac = minFrac + static_cast<int>(std::count(fracPart.begin(), fracPart.end(), '#'));

    // The value's 15 significant digits, rounded (halves away from zero) to the places.
    if (!std::isfinite(value)) com::Raise(com::errOverflow);
    const bool negative = value < 0;
    char buf[48];
    // Rounding from 15 decimal digits avoids binary surprises: 1.005 prints as
    // 1.00500000000000e+00, so "0.00" gives 1.01, although the stored value lies slightly below
    // 1.005.
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    std::string digits;
    digits += buf[0];
    digits += std::string(buf + 2, 14);
    int exp = std::atoi(std::strchr(buf, 'e') + 1);
    // digits[k] has weight 10^(exp - k); make the string cover the places.
    int pointPos = exp + 1;  // digits before the decimal point
    // A value below 1 gets leading zeros up to the units place: 0.05 has exponent -2, so two zeros
    // go in front and the 5 lands on the hundredths.
    if (pointPos < 1) {
        digits.insert(0, static_cast<size_t>(1 - pointPos), '0');
        pointPos = 1;
    }
    size_t keep = static_cast<size_t>(pointPos + maxFrac);
    // One digit beyond those kept must exist, as the rounding reads it; large values such as 1e20
    // are filled with zeros.
    if (digits.size() < keep + 1) digits.append(keep + 1 - digits.size(), '0');
    bool roundUp = digits[keep] >= '5';
    digits.resize(keep);
    if (roundUp) {
        int k = static_cast<int>(keep) - 1;
        while (k >= 0 && digits[static_cast<size_t>(k)] == '9') digits[static_cast<size_t>(k--)] = '0';
        if (k >= 0) digits[static_cast<size_t>(k)]++;
        else {
            // All digits were 9, so the number grows by one place: 9.99 with "0.0" keeps "99",
            // turns to "00", then "100" with the point after two digits, and gives 10.0.
            digits.insert(digits.begin(), '1');
            ++pointPos;
        }
    }
    std::string ip = digits.substr(0, static_cast<size_t>(pointPos));
    std::string fp = digits.substr(static_cast<size_t>(pointPos));
    size_t nz = ip.find_first_not_of('0');
    // Leading zeros go first and the pattern's zeros put back as many as it asks for: 0.5 gives
    // ".50" with "#.00" and "0.50" with "0.00".
    ip = nz == std::string::npos ? std::string() : ip.substr(nz);
    while (static_cast<int>(ip.size()) < minInt) ip.insert(ip.begin(), '0');
    while (static_cast<int>(fp.size()) > minFrac && !fp.empty() && fp.back() == '0') fp.pop_back();

    std::string out = literal(pattern.substr(0, first));
    // The sign goes before the leading text, not next to the digits: -5 with "(0)" gives "-(5)".
    if (negative) out.insert(out.begin(), '-');
    out += ip;
    // The separator appears whenever the pattern has a point, even with no decimals left: 3 with
    // "0.#" gives "3.".
    if (dot != std::string_view::npos) out += GetNumberLocale().Decimal + fp;
    out += literal(pattern.substr(last + 1));
    return out;
}

}  // namespace

std::string Format(const Variant& value, std::string_view pattern) {
    if (value.IsNull()) return {};
    if (pattern.empty()) return value.ToString();
    // The pattern decides, not the value: one date letter outside an escape makes it a date
    // pattern, so the number 0 with "yyyy-mm-dd" gives 1899-12-30.
    if (IsDatePattern(pattern)) {
        if (value.VarType() == com::vbDate || value.IsNumber() || value.IsEmpty() || IsDate(value))
            return FormatDate(value.ToDate(), pattern);
        // A value that does not fit the kind of pattern is given back as its plain text and raises
        // no error here.
        return value.ToString();
    }
    if (value.IsNumber() || value.IsEmpty() || IsNumeric(value)) return FormatNumber(value.ToDouble(), pattern);
    return value.ToString();
}

}  // namespace vb
