// Calendar arithmetic under automation dates and file times: proleptic
// Gregorian dates as day numbers counted from 1970-01-01.
#pragma once

#include <cstdint>

namespace bx {

int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day);
void CivilFromDays(int64_t days, int32_t* year, int32_t* month, int32_t* day);

// An automation date counts whole days from 1899-12-30 with the time as a
// fraction that always runs forward: -1.25 is 1899-12-29 06:00.
constexpr int64_t kUnixEpochDay = 25569;  // 1970-01-01 as an automation date

// The automation date of a day number and a time of day (0 <= fraction < 1).
double ComposeDate(int64_t day, double fraction);

// A date split into its calendar day and its second of the day, rounded to
// the nearest second (23:59:59.6 carries into the next day).
struct DateSplit {
    int64_t day = 0;      // automation day number
    int64_t seconds = 0;  // 0..86399
    int32_t year = 0, month = 0, dayOfMonth = 0;
};
// The caller keeps `date` within a range whose day number fits in 64 bits.
DateSplit SplitDate(double date);

}  // namespace bx
