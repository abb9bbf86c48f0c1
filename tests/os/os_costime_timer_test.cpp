/*
 * Exercises COsTime's interval timer: TimerStart launches a thread that calls the callback with
 * the user pointer once per interval until TimerStop, a non-zero callback result, an exception, or
 * the object's destruction ends it. The test and timer threads share only the atomic fields of
 * Ticks, and the tests poll them through WaitUntil with a limit rather than sleeping a fixed time.
 * The captured log tells which path ended the thread. IsTimerRunning reads 2 while the thread runs
 * and 1 when the timer is idle.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>

#include "os_coslog.h"
#include "os_costhread.h"
#include "os_costime.h"
#include "support/vymtest.h"

namespace
{
using Clock = std::chrono::steady_clock;
// Uses the steady clock, so changes to the wall clock cannot shorten or stretch a measured wait.
int64_t MsSince(Clock::time_point a_t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - a_t).count();
}

// Written by the timer thread and read by the test thread, hence atomic fields.
struct Ticks
{
    std::atomic<int> calls{0};
    std::atomic<int> endAfter{0}; // the call that returns 1 (0: never)
    // Each call stores the id of the thread running it, so the test can show the callback ran off
    // the test thread.
    std::atomic<uint64_t> threadId{0};
};

// Counts the call, then returns 1 to ask the timer to end once the call number reaches endAfter;
// with endAfter at 1 the first call ends it, with 0 it never does.
int32_t Tick(void* a_pv)
{
    Ticks* l_p = static_cast<Ticks*>(a_pv);
    l_p->threadId.store(OsThreadCurrentThreadId());
    int l_iCall = l_p->calls.fetch_add(1) + 1;
    return (l_p->endAfter.load() != 0 && l_iCall >= l_p->endAfter.load()) ? 1 : 0;
}

// Throws on every call, driving the timer's exception path; it never returns a value.
int32_t Throw(void*)
{
    throw std::runtime_error("callback failed");
}

// Polls every 2 ms until a_fn holds and returns false once more than a_iMs has passed, so a slow
// machine gets time without a passing test waiting the full limit.
bool WaitUntil(const std::function<bool()>& a_fn, int a_iMs)
{
    auto l_t = Clock::now();
    while (!a_fn())
    {
        if (MsSince(l_t) > a_iMs)
        {
            return false;
        }
        OsTimeSleep(2);
    }
    return true;
}

class TimerTest : public ::testing::Test
{
protected:
    // Captures log output so tests can assert which messages the timer wrote.
    vymtest::LogCapture m_cap{1};
};

TEST_F(TimerTest, Refusals)
{
    COsTime l_timer;
    Ticks l_ticks;
    struct Case
    {
        int32_t interval;
        OsTimerCallback callback;
        const char* message;
    };
    // Zero and negative intervals share one message, and a null callback has its own; every
    // refusal leaves the timer idle, reading 1.
    for (const Case& l_case : {Case{0, Tick, "we don't timetravel, and we don't do a timer of 0..."},
                               Case{-5, Tick, "we don't timetravel, and we don't do a timer of 0..."},
                               Case{10, nullptr, "a_oscallbackTimer is null"}})
    {
        m_cap.Clear();
        EXPECT_EQ(l_timer.TimerStart(l_case.interval, l_case.callback, &l_ticks), OS_STS_FAIL);
        EXPECT_TRUE(m_cap.Contains(l_case.message)) << l_case.message;
        EXPECT_EQ(l_timer.IsTimerRunning(), 1);
    }
    EXPECT_EQ(l_timer.TimerStop(), OS_STS_SUCCESS) << "stopping an idle timer is fine";
}

TEST_F(TimerTest, RunsTheCallbackOnItsOwnThreadEveryInterval)
{
    COsTime l_timer;
    Ticks l_ticks;
    auto l_t = Clock::now();
    ASSERT_EQ(l_timer.TimerStart(20, Tick, &l_ticks), OS_STS_SUCCESS);
    // A started timer reports 2 and exposes the callback and user pointer it was given.
    EXPECT_EQ(l_timer.IsTimerRunning(), 2);
    EXPECT_EQ(l_timer.GetTimerCallback(), &Tick);
    EXPECT_EQ(l_timer.GetTimerUserData(), &l_ticks);
    EXPECT_TRUE(m_cap.Contains("thr>>> starting <Timer>"));
    // Three calls 20 ms apart need about 60 ms; the check below allows 55 to absorb clock
    // granularity.
    ASSERT_TRUE(WaitUntil([&] { return l_ticks.calls.load() >= 3; }, 5000));
    EXPECT_GE(MsSince(l_t), 55) << "three intervals of 20 ms";
    EXPECT_NE(l_ticks.threadId.load(), 0u);
    // A non-zero id that differs from the test thread's shows the callback ran on the timer's own
    // thread.
    EXPECT_NE(l_ticks.threadId.load(), OsThreadCurrentThreadId());

    // A second start while running is refused and leaves the running timer as it was.
    ASSERT_EQ(l_timer.TimerStart(20, Tick, &l_ticks), OS_STS_FAIL);
    EXPECT_TRUE(m_cap.Contains("There's already a timer started on this object..."));

    l_t = Clock::now();
    EXPECT_EQ(l_timer.TimerStop(), OS_STS_SUCCESS);
    // The thread may still be finishing when TimerStop returns, so the idle state is polled for,
    // within a one-second budget.
    ASSERT_TRUE(WaitUntil([&] { return l_timer.IsTimerRunning() == 1; }, 5000));
    EXPECT_LT(MsSince(l_t), 1000);
    EXPECT_TRUE(m_cap.Contains("OsTimerProcStart exiting..."));
    // A stopped timer clears its callback and user pointer, unlike the exception path below.
    EXPECT_EQ(l_timer.GetTimerCallback(), nullptr) << "the ended timer clears its record";
    EXPECT_EQ(l_timer.GetTimerUserData(), nullptr);
    const int l_iCalls = l_ticks.calls.load();
    // Sixty milliseconds, three intervals, with an unchanged count shows that no callback ran
    // after the thread ended.
    OsTimeSleep(60);
    EXPECT_EQ(l_ticks.calls.load(), l_iCalls) << "no callback after the stop";
}

TEST_F(TimerTest, AStopWakesALongWaitAtOnce)
{
    COsTime l_timer;
    Ticks l_ticks;
    // A 60-second interval would hold the thread in its wait for a minute; the stop must end it
    // within 500 ms, before any callback fires.
    ASSERT_EQ(l_timer.TimerStart(60000, Tick, &l_ticks), OS_STS_SUCCESS);
    OsTimeSleep(20);
    auto l_t = Clock::now();
    l_timer.TimerStop();
    ASSERT_TRUE(WaitUntil([&] { return l_timer.IsTimerRunning() == 1; }, 5000));
    EXPECT_LT(MsSince(l_t), 500);
    EXPECT_EQ(l_ticks.calls.load(), 0);
    // Ended timers start again.
    ASSERT_EQ(l_timer.TimerStart(10, Tick, &l_ticks), OS_STS_SUCCESS);
    ASSERT_TRUE(WaitUntil([&] { return l_ticks.calls.load() >= 1; }, 5000));
}

TEST_F(TimerTest, ACallbackThatReturnsNonZeroEndsTheTimer)
{
    COsTime l_timer;
    Ticks l_ticks;
    // The first call returns 1, so exactly one call happens and the thread logs both the callback
    // ending and its own exit.
    l_ticks.endAfter.store(1);
    ASSERT_EQ(l_timer.TimerStart(20, Tick, &l_ticks), OS_STS_SUCCESS);
    ASSERT_TRUE(WaitUntil([&] { return l_timer.IsTimerRunning() == 1; }, 5000));
    EXPECT_EQ(l_ticks.calls.load(), 1);
    EXPECT_TRUE(m_cap.Contains("OsTimerProcStart ended by callback..."));
    EXPECT_TRUE(m_cap.Contains("thr>>> Exiting...<Timer>"));
}

TEST_F(TimerTest, AnExceptionInTheCallbackEndsTheThread)
{
    COsTime l_timer;
    // A null user pointer is accepted; Throw ignores its argument.
    ASSERT_EQ(l_timer.TimerStart(10, Throw, nullptr), OS_STS_SUCCESS);
    ASSERT_TRUE(WaitUntil([&] { return l_timer.IsTimerRunning() == 1; }, 5000));
    EXPECT_TRUE(m_cap.Contains("Exception in OsTimerProcStart..."));
    // The exception path leaves the record's callback and user pointer in place, whereas TimerStop
    // clears them.
    EXPECT_EQ(l_timer.GetTimerCallback(), &Throw) << "the record keeps its values";
}

TEST_F(TimerTest, DestroyingARunningTimerStopsIt)
{
    Ticks l_ticks;
    {
        // Leaving this scope destroys the timer while its thread is active, five milliseconds into
        // each interval.
        COsTime l_timer;
        ASSERT_EQ(l_timer.TimerStart(5, Tick, &l_ticks), OS_STS_SUCCESS);
        ASSERT_TRUE(WaitUntil([&] { return l_ticks.calls.load() >= 2; }, 5000));
    }
    // A count that stays fixed for 40 ms after the scope ends shows that the destructor ended the
    // thread.
    const int l_iCalls = l_ticks.calls.load();
    OsTimeSleep(40);
    EXPECT_EQ(l_ticks.calls.load(), l_iCalls);
    EXPECT_TRUE(m_cap.Contains("delete-object"));
}
} // namespace
