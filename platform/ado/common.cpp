#include <cctype>
#include <cmath>
#include <cstdio>

#include "platform/ado/engine.h"
#include "platform/com/error.h"

namespace ado::detail {
namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int* year, int* month, int* day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp + (mp < 10 ? 3 : -9);
    *year = static_cast<int>(y + (m <= 2));
    *month = static_cast<int>(m);
    *day = static_cast<int>(d);
}

const int64_t kEpoch = DaysFromCivil(1899, 12, 30);

// Reads exactly `count` digits at text[*pos].
bool Digits(const std::string& text, size_t* pos, size_t count, int* value) {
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
    const double whole = static_cast<double>(DaysFromCivil(year, month, day) - kEpoch);
    const double time = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    // Before the epoch the time of day still counts forward from midnight.
    return whole >= 0 ? whole + time : whole - time;
}

DateParts PartsFromDate(double days) {
    double whole = std::trunc(days);
    long seconds = std::lround(std::fabs(days - whole) * 86400.0);
    if (seconds >= 86400) {
        seconds -= 86400;
        whole += 1;
    }
    DateParts p{};
    CivilFromDays(static_cast<int64_t>(whole) + kEpoch, &p.year, &p.month, &p.day);
    p.hour = static_cast<int>(seconds / 3600);
    p.minute = static_cast<int>(seconds / 60 % 60);
    p.second = static_cast<int>(seconds % 60);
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
    if (m < 1 || m > 12 || d < 1 || h > 23 || n > 59 || s > 59) return false;
    int cy = 0, cm = 0, cd = 0;
    CivilFromDays(DaysFromCivil(y, m, d), &cy, &cm, &cd);
    if (cd != d || cm != m) return false;  // 2023-02-30 and the like
    *days = DateFromParts(y, m, d, h, n, s + fraction);
    return true;
}

void Fail(int32_t number, const std::string& source, const std::string& description) {
    throw com::Error(number, source, description);
}

bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace ado::detail
