// The one clock of the platform: tick counts, system time, Now and every timer
// read it, so a test can replace it with a manual clock and advance time.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

struct SYSTEMTIME {
    WORD wYear = 0;
    WORD wMonth = 0;
    WORD wDayOfWeek = 0;
    WORD wDay = 0;
    WORD wHour = 0;
    WORD wMinute = 0;
    WORD wSecond = 0;
    WORD wMilliseconds = 0;
};

namespace bx {

// Called after the time of a manual clock moved or the clock was replaced, so
// that message loops waiting for a timer look again. One hook per process
// (the message loop installs it); nullptr removes it.
void SetClockChangeHook(void (*hook)());
void NotifyClockChanged();

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds on a monotonic scale (the tick count's source).
    virtual int64_t MonotonicMs() = 0;
    // Wall-clock time: milliseconds since 1970-01-01 00:00:00 UTC.
    virtual int64_t UnixMs() = 0;
};

// A clock that moves only when told to.
class ManualClock : public Clock {
public:
    explicit ManualClock(int64_t unixMs = 1767225600000 /* 2026-01-01 */, int64_t monotonicMs = 0)
        : unix_(unixMs), mono_(monotonicMs) {}
    int64_t MonotonicMs() override { return mono_; }
    int64_t UnixMs() override { return unix_; }
    void Advance(int64_t ms) {
        mono_ += ms;
        unix_ += ms;
        NotifyClockChanged();
    }

private:
    int64_t unix_;
    int64_t mono_;
};

// Installs a clock for the whole process; nullptr restores the real one.
// The caller keeps ownership. The real clock runs BX_CLOCK_SCALE times faster
// than real time (a positive number; default 1), so end-to-end tests of long
// waits finish quickly.
void SetClock(Clock* clock);
Clock& CurrentClock();

int64_t MonotonicMs();
int64_t UnixMs();

// Whether the real clock is the current one, and its speed-up (BX_CLOCK_SCALE).
bool RealClockActive();
double ClockScale();

// The host's local time zone offset in minutes east of UTC at the given time.
int LocalOffsetMinutes(int64_t unixMs);

// Broken-down time of a millisecond count since 1970, taken as UTC.
void FillTime(SYSTEMTIME* st, int64_t unixMs);

}  // namespace bx


// Milliseconds since the clock's start as a 32-bit count that wraps.
DWORD GetTickCount();
void GetSystemTime(SYSTEMTIME* st);
void GetLocalTime(SYSTEMTIME* st);
