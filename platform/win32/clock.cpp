/*
 * Serves tick counts and dates from one replaceable clock, held in an atomic pointer where null
 * stands for the real clock. The Windows-style functions at the end go through MonotonicMs and
 * UnixMs, so they follow whatever SetClock installed. Replacing the clock also runs the change
 * hook, which lets waiting code look at the time again.
 */
#include "platform/win32/clock.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>

namespace bx {

namespace {

double ReadScale() {
    const char* v = std::getenv("BX_CLOCK_SCALE");
    if (!v || !*v) return 1.0;
    char* end = nullptr;
    double s = std::strtod(v, &end);
    // The negated comparison also rejects NaN. Text after the number is ignored, so "8x" gives 8.
    if (end == v || !(s > 0.0) || s > 1e6) return 1.0;
    return s;
}

// Scaled time runs from the moment the library is loaded, so that tick counts
// and dates stay near the real ones.
class RealClock : public Clock {
public:
    RealClock()
        : scale_(ReadScale()),
          steady0_(std::chrono::steady_clock::now()),
          unix0_(std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count()) {}
    int64_t MonotonicMs() override {
        using namespace std::chrono;
        auto now = steady_clock::now();
        int64_t base = duration_cast<milliseconds>(steady0_.time_since_epoch()).count();
        // Only the time since loading is scaled: at scale 60, two seconds after loading the result
        // is base + 120000.
        return base + Scaled(now - steady0_);
    }
    int64_t UnixMs() override {
        using namespace std::chrono;
        // Unscaled time follows adjustments of the host's clock; scaled time is built on the
        // steady clock and does not see them.
        if (scale_ == 1.0)
            return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        return unix0_ + Scaled(steady_clock::now() - steady0_);
    }
    double scale() const { return scale_; }

private:
    int64_t Scaled(std::chrono::steady_clock::duration d) const {
        using namespace std::chrono;
        if (scale_ == 1.0) return duration_cast<milliseconds>(d).count();
        return static_cast<int64_t>(duration<double, std::milli>(d).count() * scale_);
    }
    double scale_;
    std::chrono::steady_clock::time_point steady0_;
    int64_t unix0_;
};

// Never destroyed: detached threads (the desktop's I/O loop) read the clock
// while the process's static objects are torn down at exit.
RealClock& Real() {
    static RealClock* const real = new RealClock();
    return *real;
}
// Forces construction at load time; otherwise scaled time would start at the first read.
[[maybe_unused]] const bool g_realAtLoad = (Real(), true);

std::atomic<Clock*> g_clock{nullptr};  // null: the real clock
std::atomic<void (*)()> g_hook{nullptr};

}  // namespace

// Broken-down UTC (or offset) time of a millisecond count since 1970.
void FillTime(SYSTEMTIME* st, int64_t ms) {
    // Rounds down for times before 1970 too: -1 ms gives second -1 and, below, 999 milliseconds,
    // which is 23:59:59.999 on the day before.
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

void SetClockChangeHook(void (*hook)()) { g_hook.store(hook); }

void NotifyClockChanged() {
    // The hook is loaded once, so its removal by another thread cannot turn it null between test
    // and call.
    if (auto hook = g_hook.load()) hook();
}

void SetClock(Clock* clock) {
    // The real clock passed explicitly is stored as null too, so that RealClockActive still
    // answers true.
    g_clock.store(clock == &Real() ? nullptr : clock);
    NotifyClockChanged();
}
bool RealClockActive() { return g_clock.load() == nullptr; }
double ClockScale() { return Real().scale(); }
Clock& CurrentClock() {
    Clock* c = g_clock.load();
    return c ? *c : Real();
}
int64_t MonotonicMs() { return CurrentClock().MonotonicMs(); }
int64_t UnixMs() { return CurrentClock().UnixMs(); }

int LocalOffsetMinutes(int64_t unixMs) {
    time_t secs = static_cast<time_t>(unixMs / 1000);
    struct tm tm {};
    localtime_r(&secs, &tm);
    return static_cast<int>(tm.tm_gmtoff / 60);
}

}  // namespace bx

// Keeps the low 32 bits, so the count wraps about every 49.7 days.
DWORD GetTickCount() { return static_cast<DWORD>(static_cast<uint64_t>(bx::MonotonicMs())); }

void GetSystemTime(SYSTEMTIME* st) { bx::FillTime(st, bx::UnixMs()); }

void GetLocalTime(SYSTEMTIME* st) {
    int64_t now = bx::UnixMs();
    // Shifts the time by the zone offset and breaks it down as if it were UTC: an offset of 120
    // minutes adds 7200000 ms.
    bx::FillTime(st, now + int64_t{bx::LocalOffsetMinutes(now)} * 60000);
}
