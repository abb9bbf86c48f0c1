/*
 * Checks the time-record helpers: formatting a record as a digit string, the signed millisecond
 * difference between two records, filling a record from local or UTC clock time, and sleeping.
 * Each record is built field by field through Record, and results are compared with what
 * localtime_r and gmtime_r give for the same seconds value, so the tests hold in any time zone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "os_costime.h"

namespace
{
// Sets each named field and leaves every other field zero through value-initialization, so a field
// such as the day of week stays 0 unless the code under test fills it.
OsTimeRecord Record(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s, uint16_t ms)
{
    OsTimeRecord r{};
    r.u16Year = y;
    r.u16Month = mo;
    r.u16Day = d;
    r.u16Hour = h;
    r.u16Minute = mi;
    r.u16Second = s;
    r.u16Milliseconds = ms;
    return r;
}
} // namespace

TEST(OsTimeToString, NeedsNineteenBytesAndWritesSeventeenDigits)
{
    OsTimeRecord r = Record(2013, 11, 26, 9, 30, 15, 42);
    char buf[19];
    // Filling with 'x' means the STREQ below passes only if the function writes its own
    // terminator.
    memset(buf, 'x', sizeof(buf));
    // Eighteen bytes are refused even though seventeen digits and a terminator take exactly 18, so
    // callers must pass at least 19.
    EXPECT_EQ(OS_STS_FAIL, OsTimeToString(&r, buf, 18));
    EXPECT_EQ(OS_STS_SUCCESS, OsTimeToString(&r, buf, 19));
    EXPECT_STREQ("20131126093015042", buf);
    EXPECT_EQ(OS_STS_FAIL, OsTimeToString(&r, nullptr, 19));
}

TEST(OsTimeCompare, AcrossMidnightAndWithinADay)
{
    struct Case
    {
        OsTimeRecord a, b;
        // Milliseconds of a minus b, negative when a is earlier.
        int64_t expected;
    } cases[] = {
        {Record(2013, 12, 31, 23, 59, 59, 999), Record(2014, 1, 1, 0, 0, 0, 0), -1},
        {Record(2014, 1, 1, 0, 0, 0, 0), Record(2013, 12, 31, 23, 59, 59, 999), 1},
        {Record(2020, 2, 28, 12, 0, 0, 0), Record(2020, 3, 1, 12, 0, 0, 0), -2 * 86400000LL},
        {Record(2020, 5, 5, 10, 0, 1, 500), Record(2020, 5, 5, 9, 59, 59, 0), 2500},
        {Record(2000, 1, 1, 0, 0, 0, 0), Record(1999, 1, 1, 0, 0, 0, 0), 365LL * 86400000LL},
    };
    // Worked cases: 2020 is a leap year, so Feb 28 to Mar 1 spans two days, giving -172800000;
    // 10:00:01.500 minus 09:59:59.000 is 2500; 1999 has 365 days.
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, OsTimeCompare(&c.a, &c.b));
    }
    OsTimeRecord r = Record(2020, 1, 1, 0, 0, 0, 0);
    // A null on either side returns -1, the same value as a one-millisecond difference, so callers
    // cannot tell the two apart by the result.
    EXPECT_EQ(-1, OsTimeCompare(nullptr, &r));
    EXPECT_EQ(-1, OsTimeCompare(&r, nullptr));
}

TEST(OsTimeGetLocal, NowCarriesMillisecondsAGivenTimeDoesNot)
{
    // A null record is refused before any clock is read.
    EXPECT_EQ(OS_STS_BADARG, OsTimeGetLocal(nullptr, 0));
    OsTimeRecord r{};
    ASSERT_EQ(OS_STS_SUCCESS, OsTimeGetLocal(&r, 1385458215)); // 2013-11-26 09:30:15 UTC
    time_t t = 1385458215;
    struct tm tmv;
    localtime_r(&t, &tmv);
    EXPECT_EQ(tmv.tm_year + 1900, r.u16Year);
    EXPECT_EQ(tmv.tm_mon + 1, r.u16Month);
    EXPECT_EQ(tmv.tm_mday, r.u16Day);
    EXPECT_EQ(tmv.tm_wday, r.u16DayOfWeek);
    EXPECT_EQ(tmv.tm_hour, r.u16Hour);
    // A given seconds value carries no sub-second part, so the milliseconds field stays 0.
    EXPECT_EQ(0, r.u16Milliseconds);

    // The current millisecond changes between two reads a few milliseconds apart.
    OsTimeRecord a{}, b{};
    ASSERT_EQ(OS_STS_SUCCESS, OsTimeGetLocal(&a, 0));
    OsTimeSleep(7);
    ASSERT_EQ(OS_STS_SUCCESS, OsTimeGetLocal(&b, 0));
    // At least 7 ms must lie between the two reads; the milliseconds fields then differ unless the
    // gap is a whole number of seconds.
    EXPECT_GE(OsTimeCompare(&b, &a), 7);
    EXPECT_NE(a.u16Milliseconds, b.u16Milliseconds);
}

TEST(OsTimeGetUtc, MatchesTheSystemClock)
{
    EXPECT_EQ(OS_STS_BADARG, OsTimeGetUtc(nullptr));
    OsTimeRecord r{};
    // The seconds value is taken before the record is filled, so the dates can differ if the two
    // reads straddle UTC midnight.
    int64_t before = OsTimeNow();
    ASSERT_EQ(OS_STS_SUCCESS, OsTimeGetUtc(&r));
    time_t t = static_cast<time_t>(before);
    struct tm tmv;
    gmtime_r(&t, &tmv);
    EXPECT_EQ(tmv.tm_year + 1900, r.u16Year);
    EXPECT_EQ(tmv.tm_mon + 1, r.u16Month);
    EXPECT_EQ(tmv.tm_mday, r.u16Day);
}

TEST(OsTimeSleep, NegativeReturnsAtOnce)
{
    OsTimeRecord a{}, b{};
    OsTimeGetLocal(&a, 0);
    OsTimeSleep(-1);
    OsTimeGetLocal(&b, 0);
    // A negative duration must not sleep, so the two reads lie well under 50 ms apart.
    EXPECT_LT(OsTimeCompare(&b, &a), 50);
}
