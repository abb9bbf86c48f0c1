/*
 * Converts the platform's calendar time into the library's OsTimeRecord, formats a record as a
 * fixed-width digit string, measures the millisecond difference between two records, and wraps the
 * platform clock and sleep. Both getters fill a record owned by the caller through FromCalendar.
 * When two records fall on different days, OsTimeCompare counts days since 1601 and scales the
 * total to 100-nanosecond units.
 */
#include "os_costime.h"

#include <cstdio>
#include <cstring>

#include "os_coslog.h"
#include "platform/platform.h"

namespace
{
void FromCalendar(const plat::CalendarTime& a_time, OsTimeRecord* a_ptimerecord)
{
    a_ptimerecord->u16Year = a_time.year;
    a_ptimerecord->u16Month = a_time.month;
    a_ptimerecord->u16DayOfWeek = a_time.dayOfWeek;
    a_ptimerecord->u16Day = a_time.day;
    a_ptimerecord->u16Hour = a_time.hour;
    a_ptimerecord->u16Minute = a_time.minute;
    a_ptimerecord->u16Second = a_time.second;
    a_ptimerecord->u16Milliseconds = a_time.millisecond;
}

// Days since 1601-01-01 (the epoch of the platform's 100-nanosecond file time) of a civil
// date in the proleptic Gregorian calendar.
int64_t DaysSince1601(int64_t a_s64Year, int64_t a_s64Month, int64_t a_s64Day)
{
    // Counting years from March puts the leap day at the end of a year. Month 3 gives doy
    // (153*0+2)/5 = 0 and month 1 gives (153*10+2)/5 = 306, so January and February belong to the
    // year before, which is why the year is decremented.
    a_s64Year -= a_s64Month <= 2;
    // Rounds the era down for negative years, so year -1 falls in era -1 and not in era 0.
    const int64_t l_s64Era = (a_s64Year >= 0 ? a_s64Year : a_s64Year - 399) / 400;
    const int64_t l_s64Yoe = a_s64Year - l_s64Era * 400;
    const int64_t l_s64Doy = (153 * (a_s64Month + (a_s64Month > 2 ? -3 : 9)) + 2) / 5 + a_s64Day - 1;
    const int64_t l_s64Doe = l_s64Yoe * 365 + l_s64Yoe / 4 - l_s64Yoe / 100 + l_s64Doy;
    const int64_t l_s64DaysSince1970 = l_s64Era * 146097 + l_s64Doe - 719468;
    return l_s64DaysSince1970 + 134774; // 1601-01-01 .. 1970-01-01
}

// Returns milliseconds since 1601 times 10000, which is 100-nanosecond units. The day of week does
// not take part.
int64_t FileTime(const OsTimeRecord* a_ptimerecord)
{
    int64_t l_s64Days = DaysSince1601(a_ptimerecord->u16Year, a_ptimerecord->u16Month, a_ptimerecord->u16Day);
    int64_t l_s64Ms = ((l_s64Days * 24 + a_ptimerecord->u16Hour) * 60 + a_ptimerecord->u16Minute) * 60000 +
                      a_ptimerecord->u16Second * 1000 + a_ptimerecord->u16Milliseconds;
    return l_s64Ms * 10000;
}
} // namespace

EOSSTS OsTimeGetLocal(OsTimeRecord* a_ptimerecord, int64_t a_s64Seconds)
{
    if (a_ptimerecord == nullptr)
    {
        OSLOG(1, "a_ptimerecord is NULL...");
        return OS_STS_BADARG;
    }
    plat::CalendarTime l_time;
    // Zero selects the current local time, which carries milliseconds. Any other value goes
    // through a conversion that can fail.
    if (a_s64Seconds == 0)
    {
        plat::LocalNow(&l_time);
    }
    else if (!plat::LocalFromSeconds(a_s64Seconds, &l_time))
    {
        OSLOG(1, "localtime failed...");
        return OS_STS_FAIL;
    }
    FromCalendar(l_time, a_ptimerecord);
    return OS_STS_SUCCESS;
}

EOSSTS OsTimeGetUtc(OsTimeRecord* a_ptimerecord)
{
    if (a_ptimerecord == nullptr)
    {
        OSLOG(1, "a_ptimerecord is NULL...");
        return OS_STS_BADARG;
    }
    plat::CalendarTime l_time;
    plat::UtcNow(&l_time);
    FromCalendar(l_time, a_ptimerecord);
    return OS_STS_SUCCESS;
}

int64_t OsTimeNow()
{
    return plat::NowSeconds();
}

EOSSTS OsTimeToString(const OsTimeRecord* a_ptimerecord, char* a_szTime, int32_t a_lTimeSize)
{
    if (a_szTime == nullptr)
    {
        OSLOG(64, "a_szTime is null...");
        return OS_STS_FAIL;
    }
    if (a_lTimeSize <= 18)
    {
        OSLOG(64, "a_lTimeSize must be at least 18...%d", a_lTimeSize);
        return OS_STS_FAIL;
    }
    if (a_ptimerecord == nullptr)
    {
        OSLOG(1, "a_ptimerecord is NULL...");
        a_szTime[0] = 0;
        return OS_STS_FAIL;
    }
    // The buffer is cleared before formatting, and snprintf also limits the write to the given
    // size.
    memset(a_szTime, 0, static_cast<size_t>(a_lTimeSize));
    // Each field is taken modulo its width so it prints exactly that many digits. For example,
    // hour 7 and minute 5 print as "0705".
    snprintf(a_szTime, static_cast<size_t>(a_lTimeSize), "%04d%02d%02d%02d%02d%02d%03d",
             a_ptimerecord->u16Year % 10000, a_ptimerecord->u16Month % 100, a_ptimerecord->u16Day % 100,
             a_ptimerecord->u16Hour % 100, a_ptimerecord->u16Minute % 100, a_ptimerecord->u16Second % 100,
             a_ptimerecord->u16Milliseconds % 1000);
    return OS_STS_SUCCESS;
}

int64_t OsTimeCompare(const OsTimeRecord* a_ptimerecordA, const OsTimeRecord* a_ptimerecordB)
{
    if (a_ptimerecordA == nullptr || a_ptimerecordB == nullptr)
    {
        OSLOG(64, "argument is null...");
        return -1;
    }
    // On the same calendar day the field differences give the result directly. For A 10:00:00.500
    // and B 09:59:59.000 the result is ((1*60-59)*60-59)*1000+500 = 1500.
    if (a_ptimerecordA->u16Year == a_ptimerecordB->u16Year &&
        a_ptimerecordA->u16Month == a_ptimerecordB->u16Month &&
        a_ptimerecordA->u16Day == a_ptimerecordB->u16Day)
    {
        int32_t l_lDiff = ((a_ptimerecordA->u16Hour - a_ptimerecordB->u16Hour) * 60 +
                           (a_ptimerecordA->u16Minute - a_ptimerecordB->u16Minute)) *
                              60 +
                          (a_ptimerecordA->u16Second - a_ptimerecordB->u16Second);
        l_lDiff = l_lDiff * 1000 + (a_ptimerecordA->u16Milliseconds - a_ptimerecordB->u16Milliseconds);
        return static_cast<int64_t>(l_lDiff);
    }
    // For different days both records go through FileTime, and dividing the 100-ns difference by
    // 10000 gives milliseconds.
    return (FileTime(a_ptimerecordA) - FileTime(a_ptimerecordB)) / 10000;
}

void OsTimeSleep(int32_t a_lMilliseconds)
{
    // Negative counts return without sleeping; all other values are cast to unsigned for the
    // platform call.
    if (a_lMilliseconds < 0)
    {
        return;
    }
    plat::SleepMs(static_cast<uint32_t>(a_lMilliseconds));
}
