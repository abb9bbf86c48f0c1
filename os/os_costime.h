// Time records: the library's one representation of a point in time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os_types.h"

// Eight unsigned 16-bit fields in the layout of the platform's system-time record.
struct OsTimeRecord
{
    uint16_t u16Year;
    uint16_t u16Month;     // 1-12
    uint16_t u16DayOfWeek; // 0 = Sunday
    uint16_t u16Day;       // 1-31
    uint16_t u16Hour;
    uint16_t u16Minute;
    uint16_t u16Second;
    uint16_t u16Milliseconds;
};
static_assert(sizeof(OsTimeRecord) == 16, "OsTimeRecord is eight 16-bit fields");

// Local time of a_s64Seconds since 1970 (0 = now, milliseconds included; otherwise the
// millisecond is 0). 3 without a record, 1 when the conversion fails.
EOSSTS OsTimeGetLocal(OsTimeRecord* a_ptimerecord, int64_t a_s64Seconds);

// Current universal time. 3 without a record.
EOSSTS OsTimeGetUtc(OsTimeRecord* a_ptimerecord);

// Seconds since 1970.
int64_t OsTimeNow();

// The 17-digit text form "YYYYMMDDhhmmssmmm"; the buffer needs at least 19 bytes.
EOSSTS OsTimeToString(const OsTimeRecord* a_ptimerecord, char* a_szTime, int32_t a_lTimeSize);

// a - b in milliseconds; -1 when either is absent.
int64_t OsTimeCompare(const OsTimeRecord* a_ptimerecordA, const OsTimeRecord* a_ptimerecordB);

// Sleeps a_lMilliseconds; a negative value returns at once.
void OsTimeSleep(int32_t a_lMilliseconds);

class COsThread;
class COsTimeImpl;

// The timer callback: runs on the timer's thread with the user data; a non-zero result ends
// the timer.
typedef int32_t (*OsTimerCallback)(void* a_pvUserData);

// A periodic timer: a thread "Timer" that waits the interval, runs the callback, and waits
// again (the period is the interval plus the callback's own time).
class COsTime
{
public:
    COsTime();
    ~COsTime();
    COsTime(const COsTime&) = delete;
    COsTime& operator=(const COsTime&) = delete;

    // Starts the timer thread. 1 for an interval of 0 or less, without a callback, or when a
    // timer already runs on this object.
    EOSSTS TimerStart(int32_t a_lIntervalMs, OsTimerCallback a_oscallbackTimer, void* a_pvUserData);
    // Asks the timer to end (at once, also in the middle of a wait). Always 0.
    EOSSTS TimerStop();
    // 2 while the timer's thread runs, else 1.
    int32_t IsTimerRunning() const;
    OsTimerCallback GetTimerCallback() const;
    void* GetTimerUserData() const;

private:
    friend int32_t OsTimerProcStart(COsThread* a_posthread);
    COsTimeImpl* m_postimeimpl;
};

// The timer thread's procedure.
int32_t OsTimerProcStart(COsThread* a_posthread);
