// POSIX back end: clocks and sleeping. Calls clock_gettime, localtime_r, gmtime_r, nanosleep.
#include <ctime>
#include <cerrno>
#include <sched.h>

#include "../platform_time.h"

namespace plat
{
namespace
{
// Turns the tm offsets into calendar values: tm_year counts from 1900 and tm_mon from 0, so tm_mon
// 0 becomes month 1. dayOfWeek keeps tm_wday's numbering, with 0 for Sunday.
void FromTm(const struct tm& a_tm, uint16_t a_u16Ms, CalendarTime* a_ptime)
{
    a_ptime->year = static_cast<uint16_t>(a_tm.tm_year + 1900);
    a_ptime->month = static_cast<uint16_t>(a_tm.tm_mon + 1);
    a_ptime->dayOfWeek = static_cast<uint16_t>(a_tm.tm_wday);
    a_ptime->day = static_cast<uint16_t>(a_tm.tm_mday);
    a_ptime->hour = static_cast<uint16_t>(a_tm.tm_hour);
    a_ptime->minute = static_cast<uint16_t>(a_tm.tm_min);
    // A leap second (tm_sec 60) is held at 59, so second stays within 0..59.
    a_ptime->second = static_cast<uint16_t>(a_tm.tm_sec > 59 ? 59 : a_tm.tm_sec);
    a_ptime->millisecond = a_u16Ms;
}

// Reads the wall clock once and splits it. The whole seconds go through localtime_r or gmtime_r,
// and the nanoseconds become milliseconds: 123456789 ns gives 123.
void Now(bool a_bLocal, CalendarTime* a_ptime)
{
    struct timespec l_ts;
    clock_gettime(CLOCK_REALTIME, &l_ts);
    struct tm l_tm;
    time_t l_t = l_ts.tv_sec;
    if (a_bLocal)
    {
        localtime_r(&l_t, &l_tm);
    }
    else
    {
        gmtime_r(&l_t, &l_tm);
    }
    FromTm(l_tm, static_cast<uint16_t>(l_ts.tv_nsec / 1000000), a_ptime);
}
} // namespace

void LocalNow(CalendarTime* a_ptime)
{
    Now(true, a_ptime);
}

void UtcNow(CalendarTime* a_ptime)
{
    Now(false, a_ptime);
}

// Returns false and leaves a_ptime untouched when localtime_r fails or the year does not fit a
// uint16_t. On success, millisecond is always 0.
bool LocalFromSeconds(int64_t a_s64Seconds, CalendarTime* a_ptime)
{
    time_t l_t = static_cast<time_t>(a_s64Seconds);
    struct tm l_tm;
    if (localtime_r(&l_t, &l_tm) == nullptr)
    {
        return false;
    }
    if (l_tm.tm_year + 1900 < 0 || l_tm.tm_year + 1900 > 65535)
    {
        return false;
    }
    FromTm(l_tm, 0, a_ptime);
    return true;
}

int64_t NowSeconds()
{
    return static_cast<int64_t>(time(nullptr));
}

uint64_t MonotonicNs()
{
    struct timespec l_ts;
    clock_gettime(CLOCK_MONOTONIC, &l_ts);
    return static_cast<uint64_t>(l_ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(l_ts.tv_nsec);
}

// Zero only yields the processor. Any other value is split, so 2500 ms becomes 2 s plus 500000000
// ns.
void SleepMs(uint32_t a_u32Milliseconds)
{
    if (a_u32Milliseconds == 0)
    {
        sched_yield();
        return;
    }
    struct timespec l_ts;
    l_ts.tv_sec = a_u32Milliseconds / 1000;
    l_ts.tv_nsec = static_cast<long>(a_u32Milliseconds % 1000) * 1000000L;
    // nanosleep writes the unslept remainder back into l_ts, so a sleep cut short by a signal
    // resumes for only the time left. Any other error ends the wait.
    while (nanosleep(&l_ts, &l_ts) != 0 && errno == EINTR)
    {
    }
}
} // namespace plat
