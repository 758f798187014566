/*
 * Turns proleptic Gregorian dates into day numbers and back, and joins or splits automation dates
 * on top of them; SplitDate moves its day number to the 1970 epoch before CivilFromDays reads it.
 */
#include "platform/com/calendar.h"

#include <cmath>

namespace bx {

int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // January and February count to the year before, so that a leap day falls at the end of the
    // year: 1970-01-01 becomes month index 10 (March is 0) of 1969 and gives 719468 - 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int32_t* y, int32_t* m, int32_t* d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *d = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
    *y = static_cast<int32_t>(yoe + era * 400 + (*m <= 2));
}

double ComposeDate(int64_t day, double fraction) {
    return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

DateSplit SplitDate(double date) {
    DateSplit p;
    const double whole = std::trunc(date);
    p.day = static_cast<int64_t>(whole);
    p.seconds = static_cast<int64_t>(std::llround(std::fabs(date - whole) * 86400.0));
    if (p.seconds >= 86400) {
        p.seconds -= 86400;
        p.day += 1;
    }
    CivilFromDays(p.day - kUnixEpochDay, &p.year, &p.month, &p.dayOfMonth);
    return p;
}

}  // namespace bx
