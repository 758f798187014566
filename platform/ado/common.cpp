/*
 * Turns calendar dates into a day count held in a double and back, reads and writes them as text,
 * and throws the database layer's errors. Text is read by DateFromText, which takes digits through
 * Digits, checks that the date exists and then builds the value with DateFromParts. The way out
 * runs from DateToText through PartsFromDate. No state is kept between calls.
 */
#include <cctype>
#include <cmath>
#include <cstdio>

#include "platform/ado/engine.h"
#include "platform/com/calendar.h"
#include "platform/com/error.h"

namespace ado::detail {
namespace {

// Reads exactly `count` digits at text[*pos].
bool Digits(const std::string& text, size_t* pos, size_t count, int* value) {
    // On failure *value is untouched, but *pos may already have moved past some digits, so the
    // caller must give up on the text.
    int v = 0;
    for (size_t k = 0; k < count; ++k) {
        if (*pos >= text.size() || !std::isdigit(static_cast<unsigned char>(text[*pos]))) return false;
        v = v * 10 + (text[*pos] - '0');
        ++*pos;
    }
    *value = v;
    return true;
}

}  // namespace

double DateFromParts(int year, int month, int day, int hour, int minute, double second) {
    const int64_t whole = bx::DaysFromCivil(year, month, day) + bx::kUnixEpochDay;
    // The time of day is passed as a fraction of a day: 06:00:00 gives 21600 / 86400 = 0.25.
    return bx::ComposeDate(whole, (hour * 3600.0 + minute * 60.0 + second) / 86400.0);
}

DateParts PartsFromDate(double days) {
    const bx::DateSplit split = bx::SplitDate(days);
    DateParts p{};
    p.year = split.year;
    p.month = split.month;
    p.day = split.dayOfMonth;
    p.hour = static_cast<int>(split.seconds / 3600);
    // 3661 seconds make 61 whole minutes, and 61 % 60 leaves minute 1 beside hour 1 and second 1.
    p.minute = static_cast<int>(split.seconds / 60 % 60);
    p.second = static_cast<int>(split.seconds % 60);
    return p;
}

std::string DateToText(double days) {
    const DateParts p = PartsFromDate(days);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                  p.second);
    return buf;
}

bool DateFromText(const std::string& text, double* days) {
    size_t pos = 0;
    int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0;
    // The order of these tests matters: each bound check must come before text[pos++] reads and
    // steps over the separator.
    if (!Digits(text, &pos, 4, &y) || pos >= text.size() || text[pos++] != '-' || !Digits(text, &pos, 2, &m) ||
        pos >= text.size() || text[pos++] != '-' || !Digits(text, &pos, 2, &d))
        return false;
    double fraction = 0;
    if (pos < text.size()) {
        if (text[pos] != ' ' && text[pos] != 'T') return false;
        ++pos;
        if (!Digits(text, &pos, 2, &h) || pos >= text.size() || text[pos++] != ':' || !Digits(text, &pos, 2, &n))
            return false;
        if (pos < text.size() && text[pos] == ':') {
            ++pos;
            if (!Digits(text, &pos, 2, &s)) return false;
            if (pos < text.size() && text[pos] == '.') {
                ++pos;
                // Each digit weighs a tenth of the one before, so ".25" adds 2 * 0.1 and 5 * 0.01.
                double scale = 0.1;
                while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
                    fraction += (text[pos] - '0') * scale;
                    scale /= 10;
                    ++pos;
                }
            }
        }
        if (pos != text.size()) return false;
    }
    // The day has no upper limit here; the round trip below finds one too large, since 30 February
    // 2023 comes back as 2 March.
    if (m < 1 || m > 12 || d < 1 || h > 23 || n > 59 || s > 59) return false;
    int32_t cy = 0, cm = 0, cd = 0;
    bx::CivilFromDays(bx::DaysFromCivil(y, m, d), &cy, &cm, &cd);
    if (cd != d || cm != m) return false;  // 2023-02-30 and the like
    *days = DateFromParts(y, m, d, h, n, s + fraction);
    return true;
}

void Fail(int32_t number, const std::string& source, const std::string& description) {
    throw com::Error(number, source, description);
}

}  // namespace ado::detail
