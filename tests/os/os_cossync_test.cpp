/*
 * Exercises COsSync events and mutexes, named and unnamed, within one thread, across threads and
 * across processes. The cross-process cases start this same test binary again through SpawnSelf,
 * with a role set in the environment. RunChildRole runs while s_iChild is statically initialised,
 * so a child performs its role and calls _exit before gtest starts. SyncTest gives each test a
 * memory scope and a log capture, and probes whether OSLOG output reaches that capture;
 * EXPECT_LOGGED checks messages only when it does. Names come from Unique, which embeds the
 * process id, and TearDownTestSuite removes the /dev/shm entries that carry that mark.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cossync.h"
#include "os_costime.h"
#include "support/vymtest.h"

// The process environment, which SpawnSelf copies into each child.
extern char** environ;

namespace
{
// Child roles: the test program started again with VYM_SYNCTEST_ROLE set runs one role and
// ends before the tests. Arguments come in VYM_SYNCTEST_A and VYM_SYNCTEST_B.
const char* Env(const char* a_szName)
{
    // A missing variable becomes "", so callers can build std::string and compare without a null
    // check. An unset role therefore reads as empty.
    const char* l_sz = getenv(a_szName);
    return l_sz != nullptr ? l_sz : "";
}

int RunChildRole()
{
    std::string l_role = Env("VYM_SYNCTEST_ROLE");
    // In a normal test run no role is set, so this returns 0 and the tests go ahead.
    if (l_role.empty())
    {
        return 0;
    }
    // The child runs before any test fixture exists, so it installs its own COsMem as g_posmem for
    // the COsSync calls that follow.
    COsMem l_mem(OS_MEM_METHOD_MALLOC);
    g_posmem = &l_mem;
    std::string l_a = Env("VYM_SYNCTEST_A");
    std::string l_b = Env("VYM_SYNCTEST_B");
    // 99 is the exit status for an unknown role. Each known role sets 0 on success and 1 on
    // failure.
    int l_iExit = 99;
    if (l_role == "setevent")
    {
        // setevent: opens the parent's event under the name in A and sets it. The exit status is 0
        // only if both calls succeed.
        COsSync l_event;
        l_iExit =
            l_event.EventOpen(l_a.c_str()) == OS_STS_SUCCESS && l_event.EventSet() == OS_STS_SUCCESS ? 0 : 1;
    }
    else if (l_role == "holdmutex")
    {
        // Takes the mutex, says so through the event, and ends without releasing it.
        COsSync l_mutex;
        COsSync l_ready;
        // MutexCreate is called on a name the parent has already created. The abandoned-mutex test
        // expects exit 0, so it relies on this call succeeding for an existing name.
        if (l_mutex.MutexCreate(l_a.c_str()) == OS_STS_SUCCESS && l_mutex.MutexWait(5000) == OS_STS_SUCCESS &&
            l_ready.EventOpen(l_b.c_str()) == OS_STS_SUCCESS && l_ready.EventSet() == OS_STS_SUCCESS)
        {
            // The sleep keeps the mutex held past the parent's 50 ms wait, which times out. _exit
            // then ends the process without MutexRelease or any destructors, and the parent sees
            // the mutex abandoned.
            OsTimeSleep(300);
            _exit(0);
        }
        l_iExit = 1;
    }
    else if (l_role == "sleep")
    {
        // sleep: waits A milliseconds and exits 0. atoi turns a non-numeric A into 0.
        OsTimeSleep(atoi(l_a.c_str()));
        l_iExit = 0;
    }
    else if (l_role == "groupset")
    {
        // Joins the group, lets the parent know, and signals itself when the parent says so.
        COsSync l_member;
        COsSync l_ready;
        // groupset: creates member B in group A, then opens "B-ready", which the parent created
        // beforehand, and sets it.
        if (l_member.EventCreate(l_b.c_str(), l_a.c_str()) == OS_STS_SUCCESS &&
            l_ready.EventOpen((l_b + "-ready").c_str()) == OS_STS_SUCCESS &&
            l_ready.EventSet() == OS_STS_SUCCESS)
        {
            // The pause gives the parent time to return from its ready wait and begin the group
            // wait before the member is set.
            OsTimeSleep(100);
            l_iExit = l_member.EventSet() == OS_STS_SUCCESS ? 0 : 1;
            OsTimeSleep(300); // stay a member while the parent looks
        }
        else
        {
            l_iExit = 1;
        }
    }
    // Every role ends here or at an earlier _exit, so a child never returns into the program's
    // static initialisation.
    _exit(l_iExit);
}

// Runs RunChildRole during static initialisation, before main and gtest. In a child it never
// returns.
const int s_iChild = RunChildRole();

pid_t SpawnSelf(const std::string& a_role, const std::string& a_a, const std::string& a_b = "")
{
    (void)s_iChild;
    std::vector<std::string> l_env;
    // Copies the environment but leaves out any VYM_SYNCTEST_ variable (13 is the length of that
    // prefix), so a stray inherited role cannot reach the child. The three role variables are then
    // appended.
    for (char** l_pp = environ; *l_pp != nullptr; ++l_pp)
    {
        if (strncmp(*l_pp, "VYM_SYNCTEST_", 13) != 0)
        {
            l_env.push_back(*l_pp);
        }
    }
    l_env.push_back("VYM_SYNCTEST_ROLE=" + a_role);
    l_env.push_back("VYM_SYNCTEST_A=" + a_a);
    l_env.push_back("VYM_SYNCTEST_B=" + a_b);
    std::vector<char*> l_envp;
    for (auto& l_s : l_env)
    {
        // l_envp points into the strings held by l_env, so those strings must stay alive and
        // unchanged until posix_spawn returns.
        l_envp.push_back(l_s.data());
    }
    l_envp.push_back(nullptr);
    char l_szSelf[PATH_MAX] = {};
    // readlink writes no terminator. The zeroed buffer, read with one byte less than its size,
    // always keeps a terminating zero. The function returns -1 if the path cannot be read.
    if (readlink("/proc/self/exe", l_szSelf, sizeof(l_szSelf) - 1) <= 0)
    {
        return -1;
    }
    // The child gets only its own path as argv, so gtest sees no arguments; the role comes from
    // the environment alone.
    char* l_argv[] = {l_szSelf, nullptr};
    pid_t l_pid = -1;
    if (posix_spawn(&l_pid, l_szSelf, nullptr, nullptr, l_argv, l_envp.data()) != 0)
    {
        return -1;
    }
    return l_pid;
}

int WaitChild(pid_t a_pid)
{
    int l_iStatus = 0;
    if (waitpid(a_pid, &l_iStatus, 0) != a_pid)
    {
        return -1;
    }
    // A normal exit reports its status. A child ended by a signal reports 128 plus the signal
    // number, so SIGKILL (9) gives 137. Any non-zero result fails the tests that expect 0.
    return WIFEXITED(l_iStatus) ? WEXITSTATUS(l_iStatus) : 128 + WTERMSIG(l_iStatus);
}

// Names unique to this run, so parallel runs do not meet.
std::string Unique(const std::string& a_name)
{
    // For pid 1234 and "xproc" this gives "vymsynctest-1234-xproc". TearDownTestSuite searches for
    // the same mark.
    return "vymsynctest-" + std::to_string(getpid()) + "-" + a_name;
}

bool LogLive(vymtest::LogCapture& a_cap)
{
    // Writes a probe line at level 1 and checks that the capture received it, then clears the
    // capture so the probe does not count within the test. A false result means logging does not
    // reach the capture.
    OSLOG(1, "probe line of the sync tests...");
    bool l_b = a_cap.Contains("probe line of the sync tests...");
    a_cap.Clear();
    return l_b;
}

// Uses the fixture's m_bLive and m_cap, so it only works inside SyncTest bodies. The do-while(0)
// makes it a single statement.
#define EXPECT_LOGGED(a_fragment)                                                                            \
    do                                                                                                       \
    {                                                                                                        \
        if (m_bLive)                                                                                         \
        {                                                                                                    \
            EXPECT_TRUE(m_cap.Contains(a_fragment)) << "missing log line: " << (a_fragment);                 \
        }                                                                                                    \
    } while (0)

using Clock = std::chrono::steady_clock;
int64_t MsSince(Clock::time_point a_t)
{
    // Elapsed whole milliseconds on the steady clock, truncated toward zero.
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - a_t).count();
}

class SyncTest : public ::testing::Test
{
protected:
    // Group tables stay after their last member, as they should; the tests' own go here.
    static void TearDownTestSuite()
    {
        std::string l_mark = "vymsynctest-" + std::to_string(getpid()) + "-";
        std::error_code l_ec;
        // Because an error_code is passed, the iterator and remove report errors there instead of
        // throwing. A missing /dev/shm or a vanished entry is simply skipped.
        for (const auto& l_entry : std::filesystem::directory_iterator("/dev/shm", l_ec))
        {
            if (l_entry.path().filename().string().find(l_mark) != std::string::npos)
            {
                std::filesystem::remove(l_entry.path(), l_ec);
            }
        }
    }
    // Members are constructed before SetUp runs, so the probe goes through the fixture's own
    // m_cap.
    void SetUp() override { m_bLive = LogLive(m_cap); }
    vymtest::MemScope m_mem;
    vymtest::LogCapture m_cap{1};
    bool m_bLive = false;
};

TEST_F(SyncTest, UnnamedEventIsPrivateAndAutoReset)
{
    COsSync l_event;
    EXPECT_EQ(l_event.GetSyncType(), OS_SYNCTYPE_UNDEFINED);
    ASSERT_EQ(l_event.EventCreate(), OS_STS_SUCCESS);
    EXPECT_EQ(l_event.GetSyncType(), OS_SYNCTYPE_EVENT);
    char l_szName[32] = "untouched";
    // A 0 ms wait only polls. On a time-out the name buffer is not written.
    EXPECT_EQ(l_event.EventWait(0, l_szName, sizeof(l_szName)), OS_STS_TIMEOUT);
    EXPECT_STREQ(l_szName, "untouched") << "a time-out leaves the buffer alone";
    EXPECT_EQ(l_event.EventSet(), OS_STS_SUCCESS);
    EXPECT_EQ(l_event.EventWait(100, l_szName, sizeof(l_szName)), OS_STS_SUCCESS);
    // A successful wait on an unnamed event writes an empty name.
    EXPECT_STREQ(l_szName, "");
    auto l_t = Clock::now();
    EXPECT_EQ(l_event.EventWait(50), OS_STS_TIMEOUT) << "the wait consumed the signal";
    // The floor is 45 rather than 50 to leave 5 ms of slack for clock granularity.
    EXPECT_GE(MsSince(l_t), 45);
    l_event.EventSet();
    // EventReset clears the pending set, so the zero wait that follows times out.
    l_event.EventReset();
    EXPECT_EQ(l_event.EventWait(0), OS_STS_TIMEOUT);
    l_event.EventClose();
    EXPECT_EQ(l_event.GetSyncType(), OS_SYNCTYPE_UNDEFINED);
    EXPECT_EQ(l_event.EventCreate(), OS_STS_SUCCESS) << "a closed object is free again";
}

TEST_F(SyncTest, Refusals)
{
    COsSync l_sync;
    // Each refusal leaves the object free, so the same l_sync can be used for the next case.
    EXPECT_EQ(l_sync.EventCreate(nullptr, "group"), OS_STS_FAIL);
    EXPECT_LOGGED("sync>>> cannot specify a group for an unnamed event...");
    EXPECT_EQ(l_sync.MutexCreate(nullptr), OS_STS_FAIL);
    EXPECT_LOGGED("sync>>> a mutex must have a name...");
    EXPECT_EQ(l_sync.EventOpen(nullptr), OS_STS_FAIL);
    EXPECT_EQ(l_sync.EventOpen(""), OS_STS_FAIL);
    EXPECT_LOGGED("sync>>> a_szName is null or empty...");
    EXPECT_EQ(l_sync.GetSyncType(), OS_SYNCTYPE_UNDEFINED) << "refusals leave a free object free";

    ASSERT_EQ(l_sync.EventCreate(), OS_STS_SUCCESS);
    // Once the object holds an event, a second create or open on it fails.
    EXPECT_EQ(l_sync.EventCreate(), OS_STS_FAIL);
    EXPECT_EQ(l_sync.EventOpen("x"), OS_STS_FAIL);
    EXPECT_LOGGED("sync>>> this object is already in use...");
    char l_szName[8];
    // A zero size with a non-null buffer is refused outright, even with a 0 ms wait.
    EXPECT_EQ(l_sync.EventWait(0, l_szName, 0), OS_STS_FAIL);
    EXPECT_LOGGED("sync>>> a_sizetName is 0 with a non-null a_szName...");
    EXPECT_EQ(l_sync.MutexWait(0), OS_STS_FAIL);
    EXPECT_LOGGED("sync>>> sync type isn't a mutex...1");
    // MutexClose ignores an event. Close afterwards releases the object whatever its type.
    l_sync.MutexClose();
    EXPECT_EQ(l_sync.GetSyncType(), OS_SYNCTYPE_EVENT) << "MutexClose leaves an event alone";
    l_sync.Close();

    COsSync l_free;
    EXPECT_EQ(l_free.EventSet(), OS_STS_FAIL);
    EXPECT_LOGGED("sync>>> sync type isn't an event...0");
    l_free.EventClose(); // a free object: nothing to do, nothing to say
}

TEST_F(SyncTest, OpenOfAMissingNameIsNotFoundAndLeavesNothing)
{
    COsSync l_event;
    // Opening a name that nobody created returns NOTFOUND and leaves the object undefined. The
    // checks that follow show that the attempt created nothing.
    EXPECT_EQ(l_event.EventOpen(Unique("nobody").c_str()), OS_STS_NOTFOUND);
    EXPECT_EQ(l_event.GetSyncType(), OS_SYNCTYPE_UNDEFINED);
    EXPECT_LOGGED("sync>>> CreateEvent failed...");
    // Nothing was made on the way: a second look finds nothing either.
    COsSync l_again;
    EXPECT_EQ(l_again.EventOpen(Unique("nobody").c_str()), OS_STS_NOTFOUND);
    COsSync l_mutex;
    EXPECT_EQ(l_mutex.MutexOpen(Unique("nobody").c_str()), OS_STS_NOTFOUND);
}

TEST_F(SyncTest, NamedEventMeetsUnderAnySpellingOfThePrefix)
{
    const std::string l_name = Unique("spelling");
    COsSync l_created;
    ASSERT_EQ(l_created.EventCreate(l_name.c_str()), OS_STS_SUCCESS);
    char l_szName[OS_PATH_SIZE];
    l_created.GetName(l_szName, sizeof(l_szName));
    EXPECT_EQ(std::string(l_szName), l_name);

    struct Case
    {
        std::string name;
    };
    // Each case opens the same event: by the bare name, and by the name behind a "Global\" prefix
    // written in two letter cases. The prefix is matched without regard to case and stripped.
    for (const Case& l_case : {Case{l_name}, Case{"Global\\" + l_name}, Case{"gLoBaL\\" + l_name}})
    {
        COsSync l_opened;
        ASSERT_EQ(l_opened.EventOpen(l_case.name.c_str()), OS_STS_SUCCESS) << l_case.name;
        l_opened.GetName(l_szName, sizeof(l_szName));
        EXPECT_EQ(std::string(l_szName), l_name) << "the object keeps the name without the prefix";
        EXPECT_EQ(l_opened.EventSet(), OS_STS_SUCCESS);
        // Each iteration's set is consumed by that iteration's wait, and the reported name is the
        // one without the prefix.
        EXPECT_EQ(l_created.EventWait(1000, l_szName, sizeof(l_szName)), OS_STS_SUCCESS) << l_case.name;
        EXPECT_EQ(std::string(l_szName), l_name);
    }
    // A mutex cannot be opened under an event's name.
    COsSync l_mutex;
    // Expects only a status other than success; the test does not pin down which failure.
    EXPECT_NE(l_mutex.MutexOpen(l_name.c_str()), OS_STS_SUCCESS);
    // Once every holder closed it, the name is gone.
    l_created.Close();
    COsSync l_late;
    // The l_opened objects were destroyed at the end of each loop pass, so Close on l_created
    // dropped the last holder.
    EXPECT_EQ(l_late.EventOpen(l_name.c_str()), OS_STS_NOTFOUND);
}

TEST_F(SyncTest, ASetWakesAWaitingThreadPromptly)
{
    COsSync l_event;
    ASSERT_EQ(l_event.EventCreate(Unique("prompt").c_str()), OS_STS_SUCCESS);
    COsSync l_setter;
    ASSERT_EQ(l_setter.EventOpen(Unique("prompt").c_str()), OS_STS_SUCCESS);
    // Five rounds, so a single lucky wake-up cannot pass the latency check.
    for (int l_i = 0; l_i < 5; ++l_i)
    {
        std::atomic<int64_t> l_s64Set{0};
        auto l_t0 = Clock::now();
        std::thread l_t(
            [&]
            {
                // The 30 ms sleep puts the main thread inside EventWait before the set arrives.
                // The set time is recorded before EventSet is called.
                OsTimeSleep(30);
                l_s64Set.store(MsSince(l_t0));
                l_setter.EventSet();
            });
        EXPECT_EQ(l_event.EventWait(5000), OS_STS_SUCCESS);
        const int64_t l_s64Woke = MsSince(l_t0);
        l_t.join();
        // The wake must come within 50 ms of the set. A wait that noticed the set only much later
        // fails here.
        EXPECT_LT(l_s64Woke - l_s64Set.load(), 50)
            << "woke " << l_s64Woke << " ms, set at " << l_s64Set.load();
    }
}

TEST_F(SyncTest, NamedEventAcrossProcesses)
{
    // The event is created with the prefixed name, and the child opens that same prefixed name.
    // The wait then reports the name with the prefix stripped, Unique("xproc").
    const std::string l_name = "Global\\" + Unique("xproc");
    COsSync l_event;
    ASSERT_EQ(l_event.EventCreate(l_name.c_str()), OS_STS_SUCCESS);
    pid_t l_pid = SpawnSelf("setevent", l_name);
    ASSERT_GT(l_pid, 0);
    char l_szName[OS_PATH_SIZE] = {};
    EXPECT_EQ(l_event.EventWait(10000, l_szName, sizeof(l_szName)), OS_STS_SUCCESS);
    EXPECT_EQ(std::string(l_szName), Unique("xproc"));
    EXPECT_EQ(WaitChild(l_pid), 0);
}

TEST_F(SyncTest, MutexBelongsToItsCreatorThread)
{
    const std::string l_name = Unique("creator");
    COsSync l_mutex;
    ASSERT_EQ(l_mutex.MutexCreate(l_name.c_str()), OS_STS_SUCCESS);
    EXPECT_EQ(l_mutex.GetSyncType(), OS_SYNCTYPE_MUTEX);
    EXPECT_EQ(l_mutex.MutexWait(100), OS_STS_SUCCESS);
    // The owning thread can take the mutex again, so it now holds two levels and needs two
    // releases.
    EXPECT_EQ(l_mutex.MutexWait(100), OS_STS_SUCCESS) << "the owner takes it again";
    EOSSTS l_eosstsOther = OS_STS_SUCCESS;
    // A wait from another thread through the same object fails at once, with a log line, instead
    // of timing out.
    std::thread l_t([&] { l_eosstsOther = l_mutex.MutexWait(5000); });
    l_t.join();
    EXPECT_EQ(l_eosstsOther, OS_STS_FAIL);
    EXPECT_LOGGED("sync>>> a mutex can only be used in the thread that created it...");

    // Another object (another thread) sees it held until both levels are released.
    EOSSTS l_eosstsHeld = OS_STS_SUCCESS;
    EOSSTS l_eosstsFree = OS_STS_FAIL;
    std::atomic<int> l_step{0};
    std::thread l_other(
        [&]
        {
            COsSync l_mine;
            if (l_mine.MutexOpen(l_name.c_str()) != OS_STS_SUCCESS)
            {
                l_step.store(-1);
                return;
            }
            // A separate object opened by name: its 50 ms wait times out while the main thread
            // holds the mutex, and its 5000 ms wait then lasts until the mutex is freed.
            l_eosstsHeld = l_mine.MutexWait(50);
            l_step.store(1);
            l_eosstsFree = l_mine.MutexWait(5000);
            l_mine.MutexRelease(l_name.c_str());
        });
    // The main thread releases nothing until the other thread's short wait has finished, which
    // guarantees that wait saw the mutex held.
    while (l_step.load() == 0)
    {
        OsTimeSleep(1);
    }
    // After the first release the mutex is still held at one level; only the second release lets
    // the other thread's wait succeed.
    l_mutex.MutexRelease(l_name.c_str());
    OsTimeSleep(30);
    l_mutex.MutexRelease(l_name.c_str());
    l_other.join();
    EXPECT_EQ(l_eosstsHeld, OS_STS_TIMEOUT);
    EXPECT_EQ(l_eosstsFree, OS_STS_SUCCESS);

    // A release with a null name is refused and logged.
    l_mutex.MutexRelease(nullptr);
    EXPECT_LOGGED("sync>>> a_szName is null...");
}

TEST_F(SyncTest, AMutexWhoseOwnerDiedIsAbandoned)
{
    const std::string l_name = Unique("abandoned");
    const std::string l_ready = Unique("abandoned-ready");
    COsSync l_readyEvent;
    // The ready event is created before the spawn so that the child's EventOpen can find it.
    ASSERT_EQ(l_readyEvent.EventCreate(l_ready.c_str()), OS_STS_SUCCESS);
    COsSync l_mutex;
    ASSERT_EQ(l_mutex.MutexCreate(l_name.c_str()), OS_STS_SUCCESS);
    pid_t l_pid = SpawnSelf("holdmutex", l_name, l_ready);
    ASSERT_GT(l_pid, 0);
    ASSERT_EQ(l_readyEvent.EventWait(10000), OS_STS_SUCCESS);
    EXPECT_EQ(l_mutex.MutexWait(50), OS_STS_TIMEOUT) << "the child holds it";
    char l_szName[OS_PATH_SIZE] = {};
    auto l_t = Clock::now();
    // The wait returns ABANDONED well before 10 s, once the child process has ended while holding
    // the mutex, and writes the mutex's name into the buffer.
    EXPECT_EQ(l_mutex.MutexWait(10000, l_szName, sizeof(l_szName)), OS_STS_ABANDONED);
    EXPECT_LT(MsSince(l_t), 5000);
    EXPECT_EQ(std::string(l_szName), l_name);
    EXPECT_LOGGED("sync>>> WaitForSingleObject returned WAIT_ABANDONED...");
    // The holdmutex role exits 0 only after it took the mutex and signalled ready.
    EXPECT_EQ(WaitChild(l_pid), 0);
    // The caller owns it now: it takes it again at once and can release it.
    EXPECT_EQ(l_mutex.MutexWait(0), OS_STS_SUCCESS);
    l_mutex.MutexRelease(l_name.c_str());
    // The abandoned wait gave this caller one level and MutexWait(0) added a second, hence two
    // releases.
    l_mutex.MutexRelease(l_name.c_str());
}

TEST_F(SyncTest, AWatchedProcessThatEndsEndsTheWait)
{
    COsSync l_event;
    ASSERT_EQ(l_event.EventCreate(), OS_STS_SUCCESS);
    pid_t l_pid = SpawnSelf("sleep", "200");
    ASSERT_GT(l_pid, 0);
    // While a process is watched, its end makes the event's wait return ABANDONED.
    ASSERT_EQ(l_event.EventWatchProcess(static_cast<uint64_t>(l_pid)), OS_STS_SUCCESS);
    auto l_t = Clock::now();
    EXPECT_EQ(l_event.EventWait(10000), OS_STS_ABANDONED);
    EXPECT_LT(MsSince(l_t), 5000);
    EXPECT_LOGGED("sync>>> our process died..." + std::to_string(l_pid));
    // Ended but not yet collected: the wait ends at once.
    l_t = Clock::now();
    // The child has ended but waitpid has not yet collected it, and the wait still ends at once.
    EXPECT_EQ(l_event.EventWait(10000), OS_STS_ABANDONED);
    EXPECT_LT(MsSince(l_t), 100);
    EXPECT_EQ(WaitChild(l_pid), 0);
    // Stop watching: the event alone again.
    EXPECT_EQ(l_event.EventWatchProcess(0), OS_STS_SUCCESS);
    EXPECT_EQ(l_event.EventWait(0), OS_STS_TIMEOUT);
    // A process that is gone cannot be watched.
    EXPECT_EQ(l_event.EventWatchProcess(static_cast<uint64_t>(l_pid)), OS_STS_FAIL);
    EXPECT_LOGGED("sync>>> OpenProcess failed..." + std::to_string(l_pid));
    // A watched process that runs does not disturb the event.
    pid_t l_pid2 = SpawnSelf("sleep", "2000");
    ASSERT_GT(l_pid2, 0);
    ASSERT_EQ(l_event.EventWatchProcess(static_cast<uint64_t>(l_pid2)), OS_STS_SUCCESS);
    // A set still succeeds while the watched process runs. The 20 ms wait after it times out
    // because the set was consumed.
    l_event.EventSet();
    EXPECT_EQ(l_event.EventWait(1000), OS_STS_SUCCESS);
    EXPECT_EQ(l_event.EventWait(20), OS_STS_TIMEOUT);
    // Killing the watched process makes the next wait return ABANDONED.
    kill(l_pid2, SIGKILL);
    EXPECT_EQ(l_event.EventWait(5000), OS_STS_ABANDONED);
    WaitChild(l_pid2);
}

TEST_F(SyncTest, GroupMembersAreWaitedOnTogether)
{
    const std::string l_group = Unique("group");
    std::vector<std::unique_ptr<COsSync>> l_members;
    // Eight members fill the group's table, which is why the ninth create below fails.
    for (int l_i = 0; l_i < 8; ++l_i)
    {
        l_members.push_back(std::make_unique<COsSync>());
        ASSERT_EQ(
            l_members.back()->EventCreate(Unique("member" + std::to_string(l_i)).c_str(), l_group.c_str()),
            OS_STS_SUCCESS)
            << l_i;
    }
    char l_szGroup[OS_PATH_SIZE];
    l_members[0]->GetGroup(l_szGroup, sizeof(l_szGroup));
    EXPECT_EQ(std::string(l_szGroup), l_group);

    COsSync l_ninth;
    // The refused create leaves l_ninth free, so it can join once an entry is freed.
    EXPECT_EQ(l_ninth.EventCreate(Unique("member8").c_str(), l_group.c_str()), OS_STS_FAIL);
    EXPECT_LOGGED("sync>>> m_possyncgroupShared is full...<" + Unique("member8") + "> <" + l_group + ">");
    EXPECT_EQ(l_ninth.GetSyncType(), OS_SYNCTYPE_UNDEFINED);

    // A set of any member ends a wait on any other, which names the member.
    char l_szName[OS_PATH_SIZE] = {};
    EXPECT_EQ(l_members[5]->EventSet(), OS_STS_SUCCESS);
    EXPECT_EQ(l_members[0]->EventWait(1000, l_szName, sizeof(l_szName)), OS_STS_SUCCESS);
    EXPECT_EQ(std::string(l_szName), Unique("member5"));
    // The set of member 5 was consumed by the wait on member 0, so nothing is left pending for the
    // group.
    EXPECT_EQ(l_members[0]->EventWait(0), OS_STS_TIMEOUT);
    EXPECT_EQ(l_members[3]->EventSet(), OS_STS_SUCCESS);
    EXPECT_EQ(l_members[7]->EventWait(1000, l_szName, sizeof(l_szName)), OS_STS_SUCCESS);
    EXPECT_EQ(std::string(l_szName), Unique("member3"));

    // A member that leaves frees its entry.
    l_members[2]->Close();
    // Closing member 2 freed its entry, so l_ninth now joins the group.
    EXPECT_EQ(l_ninth.EventCreate(Unique("member8").c_str(), l_group.c_str()), OS_STS_SUCCESS);
    EXPECT_EQ(l_ninth.EventSet(), OS_STS_SUCCESS);
    EXPECT_EQ(l_members[1]->EventWait(1000, l_szName, sizeof(l_szName)), OS_STS_SUCCESS);
    EXPECT_EQ(std::string(l_szName), Unique("member8"));
}

TEST_F(SyncTest, GroupAcrossProcesses)
{
    const std::string l_group = Unique("xgroup");
    const std::string l_child = Unique("xgroup-child");
    COsSync l_ready;
    // Named "<child>-ready" to match the name the groupset role opens, which is B followed by
    // "-ready".
    ASSERT_EQ(l_ready.EventCreate((l_child + "-ready").c_str()), OS_STS_SUCCESS);
    COsSync l_mine;
    // The parent joins the group before the spawn, so the table already exists when the child
    // joins.
    ASSERT_EQ(l_mine.EventCreate(Unique("xgroup-parent").c_str(), l_group.c_str()), OS_STS_SUCCESS);
    pid_t l_pid = SpawnSelf("groupset", l_group, l_child);
    ASSERT_GT(l_pid, 0);
    ASSERT_EQ(l_ready.EventWait(10000), OS_STS_SUCCESS);
    char l_szName[OS_PATH_SIZE] = {};
    // The wait list is read from the table at each wait, so the child's member is in it.
    EXPECT_EQ(l_mine.EventWait(10000, l_szName, sizeof(l_szName)), OS_STS_SUCCESS);
    EXPECT_EQ(std::string(l_szName), l_child);
    EXPECT_EQ(WaitChild(l_pid), 0);
    // The child's process ended without a close: its member is gone and left out.
    EXPECT_EQ(l_mine.EventWait(20), OS_STS_TIMEOUT);
}

TEST_F(SyncTest, MutexReleaseOfAnotherGroupMember)
{
    const std::string l_group = Unique("mgroup");
    COsSync l_a;
    COsSync l_b;
    // Two mutexes in one group. A wait through b takes the first free member of the group.
    ASSERT_EQ(l_a.MutexCreate(Unique("ma").c_str(), l_group.c_str()), OS_STS_SUCCESS);
    ASSERT_EQ(l_b.MutexCreate(Unique("mb").c_str(), l_group.c_str()), OS_STS_SUCCESS);
    char l_szName[OS_PATH_SIZE] = {};
    // The group wait takes the first free member: a.
    EXPECT_EQ(l_b.MutexWait(100, l_szName, sizeof(l_szName)), OS_STS_SUCCESS);
    EXPECT_EQ(std::string(l_szName), Unique("ma"));
    // Released through b by a's name: another thread can take a.
    l_b.MutexRelease(Unique("ma").c_str());
    EOSSTS l_eossts = OS_STS_FAIL;
    std::thread l_t(
        [&]
        {
            COsSync l_other;
            if (l_other.MutexOpen(Unique("ma").c_str()) == OS_STS_SUCCESS)
            {
                l_eossts = l_other.MutexWait(0);
                l_other.MutexRelease(Unique("ma").c_str());
            }
        });
    l_t.join();
    EXPECT_EQ(l_eossts, OS_STS_SUCCESS);
    // Releasing a name that is not a member of the group is refused and logged.
    l_b.MutexRelease(Unique("nomember").c_str());
    EXPECT_LOGGED("sync>>> mutex not found...<" + Unique("nomember") + ">");
}
} // namespace
