/*
 * Exercises a thread wrapper through its whole life. Start runs a procedure that gets the wrapper
 * and reads its argument through GetArg. GetCommand and WaitEvent let the procedure sleep until it
 * is signalled or told to stop, and Stop, ThreadWait or the destructor bring the object back to
 * idle so it can be started again. A fixture captures the log and checks expected lines only when
 * a probe shows the log is writing. Because threads end and the kernel forgets them
 * asynchronously, timing checks use a steady clock and bounded polling loops with short sleeps.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sched.h>
#include <stdexcept>
#include <thread>

#include "os_coslog.h"
#include "os_costhread.h"
#include "os_costime.h"
#include "support/vymtest.h"

namespace
{
// The log may still be a silent stand-in: message checks apply once it writes.
bool LogLive(vymtest::LogCapture& a_cap)
{
    // Writes a known line and reports whether the capture saw it.
    OSLOG(1, "probe line of the thread tests...");
    bool l_b = a_cap.Contains("probe line of the thread tests...");
    // Clearing means the probe line can never satisfy a later Contains check in the same test.
    a_cap.Clear();
    return l_b;
}

// The do/while(0) makes the macro act as one statement inside if/else. When the log is not live,
// the check is skipped instead of failing.
#define EXPECT_LOGGED(a_cap, a_live, a_fragment)                                                             \
    do                                                                                                       \
    {                                                                                                        \
        if (a_live)                                                                                          \
        {                                                                                                    \
            EXPECT_TRUE((a_cap).Contains(a_fragment)) << "missing log line: " << (a_fragment);               \
        }                                                                                                    \
    } while (0)

using Clock = std::chrono::steady_clock;

// Truncates to whole milliseconds, so a 49.9 ms wait reads as 49. Lower bounds such as 45 for a 50
// ms wait and 290 for a 300 ms wait leave room for this and for timer jitter.
int64_t MsSince(Clock::time_point a_t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - a_t).count();
}

// The usual worker: sleeps in WaitEvent until told to stop, counts its wake-ups, exits.
struct Worker
{
    // Atomic because the worker thread writes it while the test thread reads it. It counts only
    // waits that ended with a signal, not timeouts.
    std::atomic<int> wakeups{0};
    // Set just before Exit, so a value of 1 shows the loop left through the command check rather
    // than the thread being killed.
    std::atomic<int> ended{0};
};

int32_t WorkerProc(COsThread* a_posthread)
{
    Worker* l_pworker = static_cast<Worker*>(a_posthread->GetArg());
    // The command is read again after every wait, so one wake-up after STOP is set is enough to
    // end the loop. The 10 s timeout only limits how long the worker sleeps without any signal.
    while (a_posthread->GetCommand() == OS_THREAD_CMD_RUN)
    {
        if (a_posthread->WaitEvent(10000) == OS_STS_SUCCESS)
        {
            l_pworker->wakeups.fetch_add(1);
        }
    }
    // Stored before Exit because nothing after Exit runs.
    l_pworker->ended.store(1);
    a_posthread->Exit();
    return 7; // not reached
}

int32_t ReturnProc(COsThread* a_posthread)
{
    // Returns without calling Exit, so the thread dies while the object still reports RUNNING.
    static_cast<std::atomic<int>*>(a_posthread->GetArg())->store(1);
    return 0;
}

// Ignores the stop command, sleeping in short steps.
int32_t StubbornProc(COsThread* a_posthread)
{
    std::atomic<int>* l_pflag = static_cast<std::atomic<int>*>(a_posthread->GetArg());
    // Never reads GetCommand, so only Stop's timeout path can end it. The flag is rewritten every
    // 5 ms, which lets the test see whether the thread still runs after being ended.
    for (;;)
    {
        l_pflag->store(1);
        OsTimeSleep(5);
    }
    return 0;
}

class ThreadTest : public ::testing::Test
{
protected:
    // Probing in each SetUp means every test decides on its own whether log checks apply.
    void SetUp() override { m_bLive = LogLive(m_cap); }
    vymtest::LogCapture m_cap{1};
    // Stays false unless the probe line was seen, which keeps message checks off.
    bool m_bLive = false;
};

TEST_F(ThreadTest, StartRunsTheProcedureAndStopEndsIt)
{
    Worker l_worker;
    COsThread l_thread;
    // A new object is idle yet already holds RUN, which WorkerProc's loop needs in order to be
    // entered.
    EXPECT_EQ(l_thread.GetState(), OS_THREAD_STATE_IDLE);
    EXPECT_EQ(l_thread.GetCommand(), OS_THREAD_CMD_RUN);
    ASSERT_EQ(l_thread.Start("Download", WorkerProc, &l_worker), OS_STS_SUCCESS);
    EXPECT_EQ(l_thread.GetState(), OS_THREAD_STATE_RUNNING);
    EXPECT_EQ(l_thread.IsAlive(), OS_THREAD_ALIVE_YES);
    EXPECT_EQ(l_thread.GetArg(), &l_worker);
    // The id is the kernel thread id. It differs from the caller's and exists while the thread
    // runs.
    const uint64_t l_u64Id = l_thread.GetThreadId();
    EXPECT_NE(l_u64Id, 0u);
    EXPECT_NE(l_u64Id, OsThreadCurrentThreadId());
    EXPECT_TRUE(OsThreadExists(l_u64Id));
    EXPECT_LOGGED(m_cap, m_bLive, "thr>>> starting <Download>");
    EXPECT_LOGGED(m_cap, m_bLive, "thr>>> id:" + std::to_string(l_u64Id) + " handle:");

    // ended is already 1 when Stop returns, which shows Stop waits for the procedure to finish.
    EXPECT_EQ(l_thread.Stop(false), OS_STS_SUCCESS);
    EXPECT_EQ(l_worker.ended.load(), 1);
    EXPECT_EQ(l_thread.GetState(), OS_THREAD_STATE_IDLE);
    // Stop resets the command to RUN, the id to 0 and the argument to null, so the next Start
    // begins from the same state as a new object.
    EXPECT_EQ(l_thread.GetCommand(), OS_THREAD_CMD_RUN);
    EXPECT_EQ(l_thread.IsAlive(), OS_THREAD_ALIVE_NO);
    EXPECT_EQ(l_thread.GetThreadId(), 0u);
    EXPECT_EQ(l_thread.GetArg(), nullptr);
    EXPECT_LOGGED(m_cap, m_bLive, "thr>>> Exiting...<Download>");
    // The kernel forgets the thread shortly after it ends.
    for (int l_i = 0; l_i < 200 && OsThreadExists(l_u64Id); ++l_i)
    {
        OsTimeSleep(5);
    }
    // The loop above allows about 200 × 5 ms, roughly 1 s, for the kernel to drop the id.
    EXPECT_FALSE(OsThreadExists(l_u64Id));
}

TEST_F(ThreadTest, StartRefusals)
{
    COsThread l_thread;
    // A null procedure is refused with BADARG before anything starts, and a null name is logged as
    // noname.
    EXPECT_EQ(l_thread.Start("x", nullptr, nullptr), OS_STS_BADARG);
    EXPECT_LOGGED(m_cap, m_bLive, "thr>>> a_osthreadproc is NULL...<x>");
    EXPECT_EQ(l_thread.Start(nullptr, nullptr, nullptr), OS_STS_BADARG);
    EXPECT_LOGGED(m_cap, m_bLive, "thr>>> a_osthreadproc is NULL...<noname>");
    EXPECT_EQ(l_thread.GetState(), OS_THREAD_STATE_IDLE);

    Worker l_worker;
    ASSERT_EQ(l_thread.Start(nullptr, WorkerProc, &l_worker), OS_STS_SUCCESS);
    EXPECT_LOGGED(m_cap, m_bLive, "thr>>> starting <noname>");
    const uint64_t l_u64Id = l_thread.GetThreadId();
    Worker l_other;
    // A second Start on a running object fails and leaves the first thread's id and argument
    // untouched.
    EXPECT_EQ(l_thread.Start("again", WorkerProc, &l_other), OS_STS_FAIL);
    EXPECT_LOGGED(m_cap, m_bLive, "thr>>> you're already running this thread...<again>");
    EXPECT_EQ(l_thread.GetThreadId(), l_u64Id);
    EXPECT_EQ(l_thread.GetArg(), &l_worker);
    EXPECT_EQ(l_thread.IsAlive(), OS_THREAD_ALIVE_YES);

    // Once stopped the object starts again.
    l_thread.Stop(false);
    // The same object restarts with a different argument after Stop.
    ASSERT_EQ(l_thread.Start("again", WorkerProc, &l_other), OS_STS_SUCCESS);
    EXPECT_NE(l_thread.GetThreadId(), 0u);
    l_thread.Stop(false);
    EXPECT_EQ(l_other.ended.load(), 1);
}

TEST_F(ThreadTest, AProcedureThatReturnsLeavesTheObjectRunningUntilStop)
{
    std::atomic<int> l_ran{0};
    COsThread l_thread;
    ASSERT_EQ(l_thread.Start("ret", ReturnProc, &l_ran), OS_STS_SUCCESS);
    // Polls for up to about 2 s (400 × 5 ms) for the thread to die.
    for (int l_i = 0; l_i < 400 && l_thread.IsAlive() == OS_THREAD_ALIVE_YES; ++l_i)
    {
        OsTimeSleep(5);
    }
    EXPECT_EQ(l_ran.load(), 1);
    EXPECT_EQ(l_thread.IsAlive(), OS_THREAD_ALIVE_NO);
    // IsAlive follows the operating-system thread, while GetState follows the object. A procedure
    // that merely returns leaves the object RUNNING.
    EXPECT_EQ(l_thread.GetState(), OS_THREAD_STATE_RUNNING);
    auto l_t = Clock::now();
    EXPECT_EQ(l_thread.Stop(false), OS_STS_SUCCESS);
    // Stopping an already-dead thread must not sit through the stop timeout, so it takes under 1
    // s.
    EXPECT_LT(MsSince(l_t), 1000);
    EXPECT_EQ(l_thread.GetState(), OS_THREAD_STATE_IDLE);
}

TEST_F(ThreadTest, AThreadThatIgnoresStopIsEndedAfterTheTimeOut)
{
    // Shortens Stop's wait for a thread that ignores STOP to 300 ms.
    OsThreadSetStopTimeoutForTest(300);
    std::atomic<int> l_flag{0};
    {
        COsThread l_thread;
        ASSERT_EQ(l_thread.Start("stubborn", StubbornProc, &l_flag), OS_STS_SUCCESS);
        const uint64_t l_u64Id = l_thread.GetThreadId();
        auto l_t = Clock::now();
        EXPECT_EQ(l_thread.Stop(false), OS_STS_SUCCESS);
        // A lower bound shows that Stop really waited for the timeout before ending the thread.
        EXPECT_GE(MsSince(l_t), 290);
        EXPECT_EQ(l_thread.GetState(), OS_THREAD_STATE_IDLE);
        EXPECT_LOGGED(m_cap, m_bLive,
                      "thr>>> something is wrong, a thread we asked to stop isn't terminating, so we're "
                      "terminating it...<stubborn>");
        for (int l_i = 0; l_i < 400 && OsThreadExists(l_u64Id); ++l_i)
        {
            OsTimeSleep(5);
        }
        EXPECT_FALSE(OsThreadExists(l_u64Id));
        // After a reset, 30 ms covers six of the procedure's 5 ms steps. A flag still at 0 proves
        // the thread no longer runs.
        l_flag.store(0);
        OsTimeSleep(30);
        EXPECT_EQ(l_flag.load(), 0) << "the terminated thread still runs";
    }
    // Called only after the object's scope ends, so the 300 ms setting applies to this test alone.
    OsThreadSetStopTimeoutForTest(0);
}

struct SelfStop
{
    // Passed to Stop from inside the thread. True makes the self-stop a logged no-op, and false
    // ends the thread on the spot.
    bool ignoreSelf;
    // after marks getting past the self-stop, and before marks entering the procedure.
    std::atomic<int> after{0};
    std::atomic<int> before{0};
};

int32_t SelfStopProc(COsThread* a_posthread)
{
    SelfStop* l_p = static_cast<SelfStop*>(a_posthread->GetArg());
    l_p->before.store(1);
    OsTimeSleep(50); // let Start see the thread report in
    a_posthread->Stop(l_p->ignoreSelf);
    l_p->after.store(1);
    // Wait for the owner's stop.
    while (a_posthread->GetCommand() == OS_THREAD_CMD_RUN)
    {
        a_posthread->WaitEvent(1000);
    }
    a_posthread->Exit();
    return 0;
}

TEST_F(ThreadTest, StopFromTheThreadItself)
{
    {
        SelfStop l_self;
        l_self.ignoreSelf = true;
        COsThread l_thread;
        ASSERT_EQ(l_thread.Start("selfish", SelfStopProc, &l_self), OS_STS_SUCCESS);
        // Waits up to about 2 s for the procedure to get past its ignored self-stop.
        for (int l_i = 0; l_i < 400 && l_self.after.load() == 0; ++l_i)
        {
            OsTimeSleep(5);
        }
        EXPECT_EQ(l_self.after.load(), 1);
        // The ignored self-stop left the object running.
        EXPECT_EQ(l_thread.GetState(), OS_THREAD_STATE_RUNNING);
        EXPECT_LOGGED(m_cap, m_bLive, "thr>>> ignoring request to stop ourselves (this is okay)...<selfish>");
        // The owner's stop ends the thread through the procedure's command loop.
        l_thread.Stop(false);
        EXPECT_EQ(l_thread.GetState(), OS_THREAD_STATE_IDLE);
    }
    {
        SelfStop l_self;
        l_self.ignoreSelf = false;
        COsThread l_thread;
        ASSERT_EQ(l_thread.Start("careless", SelfStopProc, &l_self), OS_STS_SUCCESS);
        // With ignoreSelf false, the thread ends itself and the object goes idle without any owner
        // call.
        for (int l_i = 0; l_i < 400 && l_thread.GetState() != OS_THREAD_STATE_IDLE; ++l_i)
        {
            OsTimeSleep(5);
        }
        EXPECT_EQ(l_self.before.load(), 1);
        EXPECT_EQ(l_thread.GetState(), OS_THREAD_STATE_IDLE);
        EXPECT_EQ(l_thread.GetThreadId(), 0u);
        // The extra 20 ms would give a thread that kept running time to set after.
        OsTimeSleep(20);
        EXPECT_EQ(l_self.after.load(), 0) << "the thread went on after stopping itself";
        EXPECT_LOGGED(m_cap, m_bLive,
                      "thr>>> stop called from thread it's stopping (bad programmer)...<careless>");
        // The object is reusable.
        Worker l_worker;
        ASSERT_EQ(l_thread.Start("careless", WorkerProc, &l_worker), OS_STS_SUCCESS);
        l_thread.Stop(false);
        EXPECT_EQ(l_worker.ended.load(), 1);
    }
}

TEST_F(ThreadTest, ThreadWait)
{
    COsThread l_thread;
    // With nothing running, ThreadWait succeeds at once.
    EXPECT_EQ(l_thread.ThreadWait(100), OS_STS_SUCCESS) << "nothing running";
    Worker l_worker;
    ASSERT_EQ(l_thread.Start("waited", WorkerProc, &l_worker), OS_STS_SUCCESS);
    // A timeout of 0 checks once and reports TIMEOUT while the thread runs.
    EXPECT_EQ(l_thread.ThreadWait(0), OS_STS_TIMEOUT);
    auto l_t = Clock::now();
    EXPECT_EQ(l_thread.ThreadWait(50), OS_STS_TIMEOUT);
    EXPECT_GE(MsSince(l_t), 45);
    EXPECT_EQ(l_thread.IsAlive(), OS_THREAD_ALIVE_YES);
    // After 50 ms, a helper thread sends STOP while the main thread blocks in ThreadWait with -1,
    // which has no time limit.
    std::thread l_stopper(
        [&l_thread]
        {
            OsTimeSleep(50);
            l_thread.SetCommand(OS_THREAD_CMD_STOP, true);
        });
    EXPECT_EQ(l_thread.ThreadWait(-1), OS_STS_SUCCESS);
    l_stopper.join();
    EXPECT_EQ(l_worker.ended.load(), 1);
    // A successful ThreadWait leaves the object idle with id 0, the same as Stop.
    EXPECT_EQ(l_thread.GetState(), OS_THREAD_STATE_IDLE);
    EXPECT_EQ(l_thread.GetThreadId(), 0u);
}

TEST_F(ThreadTest, EventsAndCommands)
{
    COsThread l_thread;
    // No event exists before Start, so WaitEvent fails. SetCommand on an idle object fails too.
    EXPECT_EQ(l_thread.WaitEvent(10), OS_STS_FAIL) << "no event before Start";
    EXPECT_LOGGED(m_cap, m_bLive, "thr>>> m_posthreadimpl->pod.m_hEvent is NULL...");
    EXPECT_EQ(l_thread.SetCommand(OS_THREAD_CMD_STOP, true), OS_STS_FAIL) << "idle";

    // A procedure that only waits for its end lets the owner use the event itself.
    std::atomic<int> l_go{0};
    // The procedure spins on l_go instead of calling WaitEvent, so the event stays free for the
    // test's own waits.
    ASSERT_EQ(l_thread.Start(
                  "events",
                  [](COsThread* a_posthread) -> int32_t
                  {
                      auto* l_pgo = static_cast<std::atomic<int>*>(a_posthread->GetArg());
                      while (l_pgo->load() == 0)
                      {
                          OsTimeSleep(2);
                      }
                      a_posthread->Exit();
                      return 0;
                  },
                  &l_go),
              OS_STS_SUCCESS);
    l_thread.SetEvent(true);
    EXPECT_LOGGED(m_cap, m_bLive, "thr>>> setevent 1 <events>");
    // One SetEvent lets exactly one wait succeed. The next wait times out.
    EXPECT_EQ(l_thread.WaitEvent(100), OS_STS_SUCCESS);
    auto l_t = Clock::now();
    EXPECT_EQ(l_thread.WaitEvent(50), OS_STS_TIMEOUT) << "a signal is consumed by one wait";
    EXPECT_GE(MsSince(l_t), 45);
    l_thread.SetEvent(true);
    // SetEvent(false) clears the pending signal, so even a zero-timeout wait reports TIMEOUT.
    l_thread.SetEvent(false);
    EXPECT_EQ(l_thread.WaitEvent(0), OS_STS_TIMEOUT);

    l_thread.SetResult(42);
    EXPECT_EQ(l_thread.GetResult(), 42);
    EXPECT_EQ(l_thread.SetCommand(OS_THREAD_CMD_STOP, true), OS_STS_SUCCESS);
    EXPECT_EQ(l_thread.GetCommand(), OS_THREAD_CMD_STOP);
    // Asking for STOP while STOP is already set gives BUSY. Switching back to RUN succeeds.
    EXPECT_EQ(l_thread.SetCommand(OS_THREAD_CMD_STOP, true), OS_STS_BUSY) << "stop already in force";
    EXPECT_EQ(l_thread.SetCommand(OS_THREAD_CMD_RUN, false), OS_STS_SUCCESS);
    // Releases the spin so the procedure calls Exit, and ThreadWait then collects the thread.
    l_go.store(1);
    EXPECT_EQ(l_thread.ThreadWait(5000), OS_STS_SUCCESS);
}

TEST_F(ThreadTest, ASignalWakesTheWaitingThreadPromptly)
{
    Worker l_worker;
    COsThread l_thread;
    ASSERT_EQ(l_thread.Start("prompt", WorkerProc, &l_worker), OS_STS_SUCCESS);
    // Each round waits for wakeups to reach the round number. The 5 s cap stops a lost signal from
    // hanging the test, and 500 ms is far below the worker's 10 s WaitEvent timeout, so passing
    // shows the signal did the waking.
    for (int l_i = 1; l_i <= 5; ++l_i)
    {
        auto l_t = Clock::now();
        l_thread.SetEvent(true);
        while (l_worker.wakeups.load() < l_i && MsSince(l_t) < 5000)
        {
            std::this_thread::yield();
        }
        EXPECT_EQ(l_worker.wakeups.load(), l_i);
        EXPECT_LT(MsSince(l_t), 500);
    }
    auto l_t = Clock::now();
    l_thread.Stop(false);
    EXPECT_LT(MsSince(l_t), 1000) << "the stop command must wake the thread";
}

TEST_F(ThreadTest, ExitFromAnotherThreadIsRefused)
{
    Worker l_worker;
    COsThread l_thread;
    ASSERT_EQ(l_thread.Start("exit", WorkerProc, &l_worker), OS_STS_SUCCESS);
    l_thread.Exit(); // returns: we are not its thread
    // The refused Exit left the thread running.
    EXPECT_EQ(l_thread.IsAlive(), OS_THREAD_ALIVE_YES);
    EXPECT_LOGGED(m_cap, m_bLive, "thr>>> bad exit attempt...<exit> ");
    l_thread.Stop(false);
}

TEST_F(ThreadTest, AnExceptionEscapingTheProcedureEndsOnlyTheThread)
{
    COsThread l_thread;
    // The procedure throws after 20 ms. The object becomes idle on its own, and the test process
    // keeps running.
    ASSERT_EQ(l_thread.Start(
                  "thrower",
                  [](COsThread*) -> int32_t
                  {
                      OsTimeSleep(20);
                      throw std::runtime_error("boom");
                  },
                  nullptr),
              OS_STS_SUCCESS);
    for (int l_i = 0; l_i < 400 && l_thread.GetState() != OS_THREAD_STATE_IDLE; ++l_i)
    {
        OsTimeSleep(5);
    }
    EXPECT_EQ(l_thread.GetState(), OS_THREAD_STATE_IDLE);
    EXPECT_LOGGED(m_cap, m_bLive, "thr>>> thread crash detected...");
    // Stop on the already idle object, followed by a successful Start, shows that a crash leaves
    // the object reusable.
    l_thread.Stop(false);
    Worker l_worker;
    EXPECT_EQ(l_thread.Start("thrower", WorkerProc, &l_worker), OS_STS_SUCCESS);
}

TEST_F(ThreadTest, DestroyingARunningObjectStopsItsThread)
{
    Worker l_worker;
    uint64_t l_u64Id = 0;
    {
        COsThread l_thread;
        ASSERT_EQ(l_thread.Start("scoped", WorkerProc, &l_worker), OS_STS_SUCCESS);
        l_u64Id = l_thread.GetThreadId();
    }
    EXPECT_EQ(l_worker.ended.load(), 1);
    for (int l_i = 0; l_i < 200 && OsThreadExists(l_u64Id); ++l_i)
    {
        OsTimeSleep(5);
    }
    EXPECT_FALSE(OsThreadExists(l_u64Id));
}

TEST_F(ThreadTest, ConcurrentStopsCloseOnce)
{
    // Twenty rounds make it more likely that the two Stop calls really overlap.
    for (int l_iRound = 0; l_iRound < 20; ++l_iRound)
    {
        Worker l_worker;
        COsThread l_thread;
        ASSERT_EQ(l_thread.Start("racer", WorkerProc, &l_worker), OS_STS_SUCCESS);
        std::thread l_a([&l_thread] { l_thread.Stop(false); });
        std::thread l_b([&l_thread] { l_thread.Stop(false); });
        l_a.join();
        l_b.join();
        EXPECT_EQ(l_thread.GetState(), OS_THREAD_STATE_IDLE);
        EXPECT_EQ(l_worker.ended.load(), 1);
    }
}

// sched_getaffinity takes a kernel thread id, with 0 meaning the calling thread, and the first 64
// CPUs are folded into bits. Failure, for example for a thread that no longer exists, returns 0.
uint64_t MaskOfThread(uint64_t a_u64ThreadId)
{
    cpu_set_t l_set;
    CPU_ZERO(&l_set);
    if (sched_getaffinity(static_cast<pid_t>(a_u64ThreadId), sizeof(l_set), &l_set) != 0)
    {
        return 0;
    }
    uint64_t l_u64 = 0;
    for (int l_i = 0; l_i < 64; ++l_i)
    {
        if (CPU_ISSET(l_i, &l_set))
        {
            l_u64 |= uint64_t(1) << l_i;
        }
    }
    return l_u64;
}

TEST_F(ThreadTest, Affinity)
{
    // The calling thread's mask serves as the process mask that new threads inherit.
    const uint64_t l_u64Process = MaskOfThread(0);
    Worker l_worker;
    COsThread l_thread;
    // Before Start there is no thread to bind, so this fails on a multi-processor host and
    // succeeds on a single one.
    EXPECT_EQ(l_thread.SetAffinity(1),
              std::thread::hardware_concurrency() <= 1 ? OS_STS_SUCCESS : OS_STS_FAIL)
        << "no thread to bind";
    ASSERT_EQ(l_thread.Start("affine", WorkerProc, &l_worker), OS_STS_SUCCESS);
    // With one processor, or fewer than two CPUs allowed, GetAffinity reports 1 and SetAffinity
    // succeeds without effect, so the rest is skipped.
    if (std::thread::hardware_concurrency() <= 1 || __builtin_popcountll(l_u64Process) < 2)
    {
        EXPECT_EQ(l_thread.GetAffinity(), 1u);
        EXPECT_EQ(l_thread.SetAffinity(2), OS_STS_SUCCESS);
        l_thread.Stop(false);
        GTEST_SKIP() << "one processor: the affinity operations change nothing";
    }
    // A newly started thread carries the process mask.
    EXPECT_EQ(l_thread.GetAffinity(), l_u64Process);
    // x & (~x + 1) keeps only the lowest set bit. For 0b1100, ~x + 1 ends in 0100, and the AND
    // gives 0b0100, which is the first allowed CPU only.
    const uint64_t l_u64Low = l_u64Process & (~l_u64Process + 1);
    EXPECT_EQ(l_thread.SetAffinity(l_u64Low), OS_STS_SUCCESS);
    EXPECT_EQ(l_thread.GetAffinity(), l_u64Low);
    // Read back from the kernel, not just from the stored value.
    EXPECT_EQ(MaskOfThread(l_thread.GetThreadId()), l_u64Low);
    EXPECT_EQ(l_thread.SetAffinity(0), OS_STS_SUCCESS) << "0 applies the stored mask";
    // The kernel mask is still the single CPU after applying the stored mask.
    EXPECT_EQ(MaskOfThread(l_thread.GetThreadId()), l_u64Low);
    l_thread.Stop(false);

    // The process-wide mask binds the caller at once and every thread started later.
    std::thread l_caller(
        [l_u64Low, l_u64Process]
        {
            EXPECT_EQ(OsThreadProcessAffinitySet(l_u64Low), OS_STS_SUCCESS);
            EXPECT_EQ(MaskOfThread(0), l_u64Low);
            Worker l_worker2;
            COsThread l_later;
            ASSERT_EQ(l_later.Start("later", WorkerProc, &l_worker2), OS_STS_SUCCESS);
            EXPECT_EQ(MaskOfThread(l_later.GetThreadId()), l_u64Low);
            l_later.Stop(false);
            EXPECT_EQ(OsThreadProcessAffinitySet(0), OS_STS_SUCCESS);
            // Passing 0 brings the caller back to the full process mask.
            EXPECT_EQ(MaskOfThread(0), l_u64Process);
        });
    l_caller.join();
}

TEST(ThreadIds, CurrentIdsAreTheKernels)
{
    // Process and thread ids match getpid and gettid. Id 0 never exists, handle 0 is never busy,
    // and another std::thread gets a different id.
    EXPECT_EQ(OsThreadCurrentProcessId(), static_cast<uint64_t>(getpid()));
    EXPECT_EQ(OsThreadCurrentThreadId(), static_cast<uint64_t>(gettid()));
    EXPECT_TRUE(OsThreadExists(OsThreadCurrentThreadId()));
    EXPECT_FALSE(OsThreadExists(0));
    EXPECT_FALSE(OsThreadHandleBusy(0));
    uint64_t l_u64Other = 0;
    std::thread l_t([&l_u64Other] { l_u64Other = OsThreadCurrentThreadId(); });
    l_t.join();
    EXPECT_NE(l_u64Other, OsThreadCurrentThreadId());
}
} // namespace
