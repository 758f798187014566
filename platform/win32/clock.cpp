#include "platform/win32/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>

namespace bx {

namespace {

class RealClock : public Clock {
public:
    int64_t MonotonicMs() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    int64_t UnixMs() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
};

RealClock g_real;
std::atomic<Clock*> g_clock{&g_real};

}  // namespace

// Broken-down UTC (or offset) time of a millisecond count since 1970.
void FillTime(SYSTEMTIME* st, int64_t ms) {
    time_t secs = static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    struct tm tm {};
    gmtime_r(&secs, &tm);
    st->wYear = static_cast<WORD>(tm.tm_year + 1900);
    st->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    st->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    st->wDay = static_cast<WORD>(tm.tm_mday);
    st->wHour = static_cast<WORD>(tm.tm_hour);
    st->wMinute = static_cast<WORD>(tm.tm_min);
    st->wSecond = static_cast<WORD>(tm.tm_sec);
    st->wMilliseconds = static_cast<WORD>(((ms % 1000) + 1000) % 1000);
}

void SetClock(Clock* clock) { g_clock.store(clock ? clock : &g_real); }
Clock& CurrentClock() { return *g_clock.load(); }
int64_t MonotonicMs() { return CurrentClock().MonotonicMs(); }
int64_t UnixMs() { return CurrentClock().UnixMs(); }

int LocalOffsetMinutes(int64_t unixMs) {
    time_t secs = static_cast<time_t>(unixMs / 1000);
    struct tm tm {};
    localtime_r(&secs, &tm);
    return static_cast<int>(tm.tm_gmtoff / 60);
}

}  // namespace bx

DWORD GetTickCount() { return static_cast<DWORD>(static_cast<uint64_t>(bx::MonotonicMs())); }

void GetSystemTime(SYSTEMTIME* st) { bx::FillTime(st, bx::UnixMs()); }

void GetLocalTime(SYSTEMTIME* st) {
    int64_t now = bx::UnixMs();
    bx::FillTime(st, now + int64_t{bx::LocalOffsetMinutes(now)} * 60000);
}
