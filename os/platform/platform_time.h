// Clocks and sleeping.
#pragma once

#include <cstdint>

namespace plat
{
// A broken-down time: the same eight fields as the library's time record.
struct CalendarTime
{
    uint16_t year;
    uint16_t month;     // 1-12
    uint16_t dayOfWeek; // 0 = Sunday
    uint16_t day;       // 1-31
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t millisecond;
};

// Current local / universal time, milliseconds included. Never fails on POSIX.
void LocalNow(CalendarTime* a_ptime);
void UtcNow(CalendarTime* a_ptime);

// Local time of a calendar time in seconds since 1970, millisecond 0. False when the
// conversion fails (out of the system's range).
bool LocalFromSeconds(int64_t a_s64Seconds, CalendarTime* a_ptime);

// Seconds since 1970 (UTC).
int64_t NowSeconds();

// A monotonic clock in nanoseconds, for measuring intervals.
uint64_t MonotonicNs();

// Sleeps for the given milliseconds; 0 yields the processor.
void SleepMs(uint32_t a_u32Milliseconds);
} // namespace plat
