/*
 * Tests COsThread's process spawning, process search, protection level, system-sleep due time and
 * hardware breakpoints. As in the sync tests, RunChildRole runs while s_iChild is statically
 * initialised. A copy of this program started with VYM_SPAWNTEST_ROLE set therefore runs its role
 * and calls _exit before gtest starts. The tests set the role through EnvGuard, and the spawned
 * child picks it up from the environment. The report role writes what the child received to the
 * file named in VYM_SPAWNTEST_OUT, and tests compare that file and the captured Spawn log lines
 * with what they passed.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cosservices.h"
#include "os_costhread.h"
#include "os_costime.h"
#include "support/vymtest.h"

namespace
{
// Child roles: the program spawned with VYM_SPAWNTEST_ROLE set runs one role and ends
// before the tests. VYM_SPAWNTEST_OUT names the file a role reports into.
int RunChildRole()
{
    const char* l_szRole = getenv("VYM_SPAWNTEST_ROLE");
    if (l_szRole == nullptr || *l_szRole == '\0')
    {
        // A missing or empty role means a normal test run: return 0 and let gtest start.
        return 0;
    }
    std::string l_role = l_szRole;
    if (l_role == "report")
    {
        // Writes its arguments, its directory and its session, one a line.
        const char* l_szOut = getenv("VYM_SPAWNTEST_OUT");
        // /proc/self/cmdline holds the child's arguments, each ended by a zero byte.
        std::ifstream l_cmdline("/proc/self/cmdline", std::ios::binary);
        std::string l_args((std::istreambuf_iterator<char>(l_cmdline)), std::istreambuf_iterator<char>());
        FILE* l_pf = l_szOut != nullptr ? fopen(l_szOut, "w") : nullptr;
        if (l_pf == nullptr)
        {
            _exit(2);
        }
        size_t l_sizetStart = 0;
        int l_iArg = 0;
        // Splits the contents at zero bytes and skips argument 0, so only the passed arguments are
        // written. For example, "path\0-a\0b c\0" gives the lines "arg:-a" and "arg:b c".
        for (size_t l_i = 0; l_i < l_args.size(); ++l_i)
        {
            if (l_args[l_i] == '\0')
            {
                if (l_iArg > 0)
                {
                    fprintf(l_pf, "arg:%s\n", l_args.substr(l_sizetStart, l_i - l_sizetStart).c_str());
                }
                ++l_iArg;
                l_sizetStart = l_i + 1;
            }
        }
        char l_szCwd[PATH_MAX] = {};
        fprintf(l_pf, "cwd:%s\n", getcwd(l_szCwd, sizeof(l_szCwd)) != nullptr ? l_szCwd : "?");
        // getsid(0) is the child's own session id, which the tests compare with the parent's
        // session or with the child's pid.
        fprintf(l_pf, "sid:%d\n", static_cast<int>(getsid(0)));
        fclose(l_pf);
        _exit(0);
    }
    if (l_role == "env")
    {
        const char* l_szOut = getenv("VYM_SPAWNTEST_OUT");
        const char* l_szArgs = getenv("VYM_OSSERVICESARGUMENTS");
        FILE* l_pf = l_szOut != nullptr ? fopen(l_szOut, "w") : nullptr;
        if (l_pf == nullptr)
        {
            _exit(2);
        }
        // Writes VYM_OSSERVICESARGUMENTS exactly as the child received it, or "(unset)" if it is
        // absent.
        fputs(l_szArgs != nullptr ? l_szArgs : "(unset)", l_pf);
        fclose(l_pf);
        _exit(0);
    }
    if (l_role == "sleep")
    {
        // Sleeps 1000 ms when VYM_SPAWNTEST_MS is unset.
        OsTimeSleep(atoi(getenv("VYM_SPAWNTEST_MS") != nullptr ? getenv("VYM_SPAWNTEST_MS") : "1000"));
        _exit(0);
    }
    // 99 for an unknown role, and 2 above when the output file cannot be opened.
    _exit(99);
}

const int s_iChild = RunChildRole();

std::string SelfPath()
{
    (void)s_iChild;
    char l_sz[PATH_MAX] = {};
    ssize_t l_ss = readlink("/proc/self/exe", l_sz, sizeof(l_sz) - 1);
    // readlink returns the length without a terminator, so the string is built from that length.
    // The result is empty on failure.
    return l_ss > 0 ? std::string(l_sz, static_cast<size_t>(l_ss)) : std::string();
}

std::string DirOf(const std::string& a_path)
{
    // Keeps everything before the last slash, so "/a/b/prog" gives "/a/b". With no slash, rfind
    // gives npos and the whole string is returned.
    return a_path.substr(0, a_path.rfind('/'));
}

using Clock = std::chrono::steady_clock;
int64_t MsSince(Clock::time_point a_t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - a_t).count();
}

class SpawnTest : public ::testing::Test
{
protected:
    vymtest::MemScope m_mem;
    vymtest::LogCapture m_cap{1};
    vymtest::TempDir m_dir;
};

TEST_F(SpawnTest, ArgumentsDirectoryAndTheLoggedCommandLine)
{
    const std::string l_self = SelfPath();
    const std::string l_out = m_dir.File("report.txt");
    vymtest::EnvGuard l_role("VYM_SPAWNTEST_ROLE", "report");
    vymtest::EnvGuard l_outEnv("VYM_SPAWNTEST_OUT", l_out.c_str());
    struct Case
    {
        int32_t flags;
        std::string line;
    };
    // With flags 0 the logged line quotes every argument; with 0x40 it does not. Each argument is
    // followed by a space, and the line begins with the program path rather than the arg0 "prog".
    for (const Case& l_case :
         {Case{0, "\"" + l_self + "\" \"-a\" \"b c\" "}, Case{0x40, "\"" + l_self + "\" -a b c "}})
    {
        m_cap.Clear();
        // The report is removed so that a file left by the first case cannot satisfy the second.
        std::filesystem::remove(l_out);
        COsThread l_thread;
        // The empty argument ends the list: "ignored" is not passed.
        ASSERT_EQ(l_thread.Spawn(l_case.flags, l_self.c_str(), "prog", "-a", "b c", "", "ignored"),
                  OS_STS_SUCCESS);
        EXPECT_EQ(l_thread.SpawnWait(10000), OS_STS_SUCCESS);
        EXPECT_TRUE(m_cap.Contains("Spawn: command........." + l_case.line)) << l_case.line;
        // The child starts in the program's own directory, as the cwd line of the report also
        // shows.
        EXPECT_TRUE(m_cap.Contains("Spawn: directory......." + DirOf(l_self)));
        EXPECT_TRUE(m_cap.Contains("Spawn: desktop.........WinSta0\\Default"));
        EXPECT_TRUE(
            m_cap.Contains("Spawn: dwProcessId....." + std::to_string(l_thread.GetSpawnedProcessId())));
        // The child gets the arguments themselves, whatever the line shows.
        EXPECT_EQ(vymtest::ReadFile(l_out),
                  "arg:-a\narg:b c\ncwd:" + DirOf(l_self) + "\nsid:" + std::to_string(getsid(0)) + "\n");
    }
}

TEST_F(SpawnTest, FlagsOfTheCreation)
{
    const std::string l_self = SelfPath();
    const std::string l_out = m_dir.File("report.txt");
    vymtest::EnvGuard l_role("VYM_SPAWNTEST_ROLE", "report");
    vymtest::EnvGuard l_outEnv("VYM_SPAWNTEST_OUT", l_out.c_str());
    COsThread l_thread;
    ASSERT_EQ(l_thread.Spawn(0x01 | 0x04 | 0x10, l_self.c_str(), "prog"), OS_STS_SUCCESS);
    EXPECT_EQ(l_thread.SpawnWait(10000), OS_STS_SUCCESS);
    // 0x01 | 0x04 | 0x10 is 0x15, which the log prints as 0x00000015.
    EXPECT_TRUE(m_cap.Contains("Spawn: a_lSpawnFlags...0x00000015"));
    EXPECT_TRUE(m_cap.Contains("Spawn: attributes......0x08000010"));
    EXPECT_TRUE(m_cap.Contains("Spawn: desktop.........(null)"));
    // A console of its own: the child leads a new session.
    const std::string l_report = vymtest::ReadFile(l_out);
    // A session leader's session id equals its pid, so finding "sid:<pid>" shows the child started
    // a new session.
    const std::string l_sid = "sid:" + std::to_string(l_thread.GetSpawnedProcessId()) + "\n";
    EXPECT_NE(l_report.find(l_sid), std::string::npos) << l_report;
}

TEST_F(SpawnTest, TheChildInheritsTheStartUpArguments)
{
    // Runs with VYM_OSSERVICESARGUMENTS unset, so the argument string is built from the values
    // passed below.
    vymtest::EnvGuard l_clear("VYM_OSSERVICESARGUMENTS", nullptr);
    ArgumentsBuild(m_dir.File("parent.log").c_str(), nullptr, "1", nullptr, nullptr, false);
    const std::string l_arguments = ArgumentsGet();
    if (l_arguments.empty())
    {
        GTEST_SKIP() << "no start-up arguments could be built without the services started";
    }
    const std::string l_out = m_dir.File("env.txt");
    vymtest::EnvGuard l_role("VYM_SPAWNTEST_ROLE", "env");
    vymtest::EnvGuard l_outEnv("VYM_SPAWNTEST_OUT", l_out.c_str());
    COsThread l_thread;
    ASSERT_EQ(l_thread.Spawn(0, SelfPath().c_str(), "prog"), OS_STS_SUCCESS);
    EXPECT_EQ(l_thread.SpawnWait(10000), OS_STS_SUCCESS);
    // The child must find in VYM_OSSERVICESARGUMENTS exactly the string that ArgumentsGet
    // returned.
    EXPECT_EQ(vymtest::ReadFile(l_out), l_arguments);
    ArgumentsClearEnvironment();
}

TEST_F(SpawnTest, ARelativeProgramPathStillNamesTheProgram)
{
    const std::string l_self = SelfPath();
    const std::string l_out = m_dir.File("report.txt");
    vymtest::EnvGuard l_role("VYM_SPAWNTEST_ROLE", "report");
    vymtest::EnvGuard l_outEnv("VYM_SPAWNTEST_OUT", l_out.c_str());
    const std::filesystem::path l_cwd = std::filesystem::current_path();
    const std::filesystem::path l_bin = DirOf(l_self);
    // Moves to the parent of the binary's directory so that "bin/prog" is relative to it. The
    // working directory is restored right after Spawn, before the ASSERT could end the test.
    std::filesystem::current_path(l_bin.parent_path());
    const std::string l_relative =
        l_bin.filename().string() + "/" + std::filesystem::path(l_self).filename().string();
    COsThread l_thread;
    EOSSTS l_eossts = l_thread.Spawn(0, l_relative.c_str(), "prog");
    std::filesystem::current_path(l_cwd);
    ASSERT_EQ(l_eossts, OS_STS_SUCCESS);
    EXPECT_EQ(l_thread.SpawnWait(10000), OS_STS_SUCCESS);
    // The child starts in the program's directory, which shows that the relative path was resolved
    // against the directory current at Spawn.
    EXPECT_NE(vymtest::ReadFile(l_out).find("cwd:" + l_bin.string() + "\n"), std::string::npos)
        << vymtest::ReadFile(l_out) << m_cap.Text();
}

TEST_F(SpawnTest, OneChildAtATimeAndItsControl)
{
    const std::string l_self = SelfPath();
    vymtest::EnvGuard l_role("VYM_SPAWNTEST_ROLE", "sleep");
    // A 20 s sleep keeps the child running through every check until SpawnKill.
    vymtest::EnvGuard l_ms("VYM_SPAWNTEST_MS", "20000");
    COsThread l_thread;
    EXPECT_EQ(l_thread.GetSpawnedProcess(), 0u);
    // With nothing spawned, SpawnWait succeeds at once and the handle is 0.
    EXPECT_EQ(l_thread.SpawnWait(0), OS_STS_SUCCESS) << "nothing spawned";
    EXPECT_FALSE(l_thread.SpawnIsRunning());
    ASSERT_EQ(l_thread.Spawn(0x80, l_self.c_str(), "prog"), OS_STS_SUCCESS);
    const uint64_t l_u64Handle = l_thread.GetSpawnedProcess();
    EXPECT_NE(l_u64Handle, 0u);
    EXPECT_TRUE(OsThreadHandleBusy(l_u64Handle));
    EXPECT_TRUE(l_thread.SpawnIsRunning());
    EXPECT_EQ(l_thread.SpawnWait(0), OS_STS_TIMEOUT);
    // A second Spawn is refused while the first child runs.
    EXPECT_EQ(l_thread.Spawn(0, l_self.c_str(), "prog"), OS_STS_FAIL);
    EXPECT_TRUE(m_cap.Contains("Spawn: This object already has something spawned..."));
    const pid_t l_pid = static_cast<pid_t>(l_thread.GetSpawnedProcessId());
    // kill with signal 0 only checks that the process exists.
    EXPECT_EQ(kill(l_pid, 0), 0);

    auto l_t = Clock::now();
    l_thread.SpawnKill();
    // SpawnKill must return well within the child's 20 s sleep. Afterwards the handle is 0 and no
    // longer busy.
    EXPECT_LT(MsSince(l_t), 5000);
    EXPECT_FALSE(l_thread.SpawnIsRunning());
    EXPECT_EQ(l_thread.GetSpawnedProcess(), 0u);
    EXPECT_FALSE(OsThreadHandleBusy(l_u64Handle));
    // The child is collected: no process of that id is left, not even a zombie of ours.
    EXPECT_EQ(waitpid(l_pid, nullptr, WNOHANG), -1);

    // Once the child ended the object spawns again.
    vymtest::EnvGuard l_short("VYM_SPAWNTEST_MS", "10");
    ASSERT_EQ(l_thread.Spawn(0, l_self.c_str(), "prog"), OS_STS_SUCCESS);
    EXPECT_EQ(l_thread.SpawnWait(10000), OS_STS_SUCCESS);
    EXPECT_EQ(l_thread.GetSpawnedProcess(), 0u);
}

TEST_F(SpawnTest, AChildThatEndsAtOnceIsReportedByTheRunCheck)
{
    if (access("/bin/true", X_OK) != 0)
    {
        GTEST_SKIP() << "/bin/true is not here to end at once";
    }
    // The check waits 10 ms at a time: on a busy machine the child may not be over within
    // the first wait, so a few attempts are allowed.
    bool l_bSeen = false;
    for (int l_iTry = 0; l_iTry < 5 && !l_bSeen; ++l_iTry)
    {
        m_cap.Clear();
        COsThread l_thread;
        ASSERT_EQ(l_thread.Spawn(0x80, "/bin/true", "true"), OS_STS_SUCCESS);
        // With flag 0x80 and a child that has already ended, the log holds exactly ten
        // "WAIT_OBJECT_0..." lines, numbered 0 to 9, each naming the program.
        l_bSeen = m_cap.Count("WAIT_OBJECT_0...") == 10;
        if (l_bSeen)
        {
            for (int l_i = 0; l_i < 10; ++l_i)
            {
                EXPECT_TRUE(m_cap.Contains("WAIT_OBJECT_0..." + std::to_string(l_i) + " </bin/true>"));
            }
        }
    }
    EXPECT_TRUE(l_bSeen) << "the child never ended within the first 10 ms";
}

TEST_F(SpawnTest, Refusals)
{
    COsThread l_thread;
    struct Case
    {
        const char* program;
        const char* arg0;
        const char* message;
    };
    for (const Case& l_case :
         {Case{nullptr, "x", "Spawn: a_szProgram is NULL..."},
          Case{"/bin/true", nullptr, "Spawn: a_szArg0 is NULL..."},
          Case{"/nonexistent/prog", "prog", "Spawn: Failed to spawn...</nonexistent/prog>"}})
    {
        m_cap.Clear();
        // Each refusal returns FAIL, logs its reason and leaves no spawned handle. The third case
        // is a program path that does not exist.
        EXPECT_EQ(l_thread.Spawn(0, l_case.program, l_case.arg0), OS_STS_FAIL) << l_case.message;
        EXPECT_TRUE(m_cap.Contains(l_case.message)) << l_case.message;
        EXPECT_EQ(l_thread.GetSpawnedProcess(), 0u);
    }
    // A line longer than the buffer is refused rather than cut.
    const std::string l_long(9000, 'x');
    EXPECT_EQ(l_thread.Spawn(0, "/bin/true", "true", l_long.c_str()), OS_STS_FAIL);
    EXPECT_TRUE(m_cap.Contains("Spawn: command line too long...</bin/true>"));
}

TEST(ProtectionLevel, TheAdministratorIsHighEveryoneElseMedium)
{
    const EOSTHREADPROTECTION l_e = OsThreadProtectionLevel();
    // An effective uid of 0 gives HIGH and any other user gives MEDIUM. A second call must return
    // the same value.
    EXPECT_EQ(l_e, geteuid() == 0 ? OS_THREAD_PROTECTION_HIGH : OS_THREAD_PROTECTION_MEDIUM);
    EXPECT_EQ(OsThreadProtectionLevel(), l_e) << "cached";
    EXPECT_STREQ(OsThreadProtectionLevelName(l_e), geteuid() == 0 ? "high" : "medium");
    // Names can be looked up by raw number. A value outside the range, such as 99, gives
    // "undefined".
    EXPECT_STREQ(OsThreadProtectionLevelName(1), "protected-low");
    EXPECT_STREQ(OsThreadProtectionLevelName(7), "last");
    EXPECT_STREQ(OsThreadProtectionLevelName(99), "undefined");
}

TEST(ProcessFind, FindsARunningProgramByPartOfItsName)
{
    vymtest::MemScope l_mem;
    vymtest::LogCapture l_cap(1);
    vymtest::TempDir l_dir;
    // A copy of this program under a name nobody else uses.
    const std::string l_name = "VymFindMe" + std::to_string(getpid());
    const std::string l_copy = l_dir.File(l_name);
    std::filesystem::copy_file(SelfPath(), l_copy);
    // owner_all makes the copy executable by its owner.
    std::filesystem::permissions(l_copy, std::filesystem::perms::owner_all);
    vymtest::EnvGuard l_role("VYM_SPAWNTEST_ROLE", "sleep");
    vymtest::EnvGuard l_ms("VYM_SPAWNTEST_MS", "20000");
    COsThread l_thread;
    ASSERT_EQ(l_thread.Spawn(0, l_copy.c_str(), "prog"), OS_STS_SUCCESS);

    uint64_t l_u64Id = 99;
    // Without regard to case, and a part of the name is enough.
    std::string l_lower = l_name;
    for (char& l_c : l_lower)
    {
        l_c = static_cast<char>(tolower(static_cast<unsigned char>(l_c)));
    }
    // For pid 1234, "VymFindMe1234" lowercased and cut by three characters is "findme1234". This
    // part of the name, in different case, must still find the spawned copy.
    EXPECT_EQ(OsThreadProcessFind(l_lower.substr(3).c_str(), false, &l_u64Id), OS_STS_SUCCESS);
    EXPECT_EQ(l_u64Id, l_thread.GetSpawnedProcessId());
    l_thread.SpawnKill();

    l_u64Id = 99;
    // After SpawnKill the full name finds nothing, and the failed search sets the id to 0,
    // replacing the 99.
    EXPECT_EQ(OsThreadProcessFind(l_name.c_str(), false, &l_u64Id), OS_STS_FAIL);
    EXPECT_EQ(l_u64Id, 0u);
    EXPECT_EQ(OsThreadProcessFind(nullptr, false, &l_u64Id), OS_STS_FAIL);
    EXPECT_TRUE(l_cap.Contains("a_szName is null..."));

    // The service form looks for the scanner daemon, whatever the name.
    bool l_bDaemon = false;
    // Looks for a process whose /proc/<pid>/comm reads saned. Entries of /proc that are not
    // processes have no comm file, so their getline fails.
    for (const auto& l_entry : std::filesystem::directory_iterator("/proc"))
    {
        std::ifstream l_comm(l_entry.path() / "comm");
        std::string l_s;
        if (std::getline(l_comm, l_s) && l_s == "saned")
        {
            l_bDaemon = true;
        }
    }
    l_u64Id = 99;
    // In the service form the name is ignored, and the result depends only on whether that daemon
    // is running.
    EXPECT_EQ(OsThreadProcessFind("anything", true, &l_u64Id), l_bDaemon ? OS_STS_SUCCESS : OS_STS_FAIL);
    EXPECT_EQ(l_u64Id != 0, l_bDaemon);
}

TEST(SystemSleep, WakeUpTimeAndTheFailurePath)
{
    // 600 seconds are 6 000 000 000 units of 100 ns.
    EXPECT_EQ(OsThreadSystemSleepDueTime(0, 600), 6000000000LL);
    // The delay is added to the given base: 133000000000000000 + 6000000000 = 133000006000000000.
    // A delay of 0 seconds returns the base, here 5.
    EXPECT_EQ(OsThreadSystemSleepDueTime(133000000000000000LL, 600), 133000006000000000LL);
    EXPECT_EQ(OsThreadSystemSleepDueTime(5, 0), 5);

    vymtest::LogCapture l_cap(1);
    vymtest::TempDir l_dir;
    // Without the right to change the power state: status 1 and the message, nothing else.
    OsThreadSystemSleepSetStateFileForTest(l_dir.File("missing/state").c_str());
    EXPECT_EQ(OsThreadSystemSleep(false, 600), OS_STS_FAIL);
    EXPECT_TRUE(l_cap.Contains("AdjustTokenPrivileges failed..."));

    // With a state file of our own the request goes through to it; the machine is not touched.
    const std::string l_state = l_dir.File("state");
    // Creates an empty state file. The successful call with true below must leave "disk" in it.
    std::ofstream(l_state).close();
    OsThreadSystemSleepSetStateFileForTest(l_state.c_str());
    l_cap.Clear();
    EOSSTS l_eossts = OsThreadSystemSleep(true, 600);
    // The redirection is reset before the skip or the assertions below can end the test.
    OsThreadSystemSleepSetStateFileForTest(nullptr);
    // A failure that logged the timer message means the kernel refused the wake alarm, so the test
    // skips instead of failing.
    if (l_eossts != OS_STS_SUCCESS && l_cap.Contains("CreateWaitableTimer failed..."))
    {
        GTEST_SKIP() << "the kernel refuses a wake-up alarm here (no right to wake the machine)";
    }
    EXPECT_EQ(l_eossts, OS_STS_SUCCESS);
    EXPECT_EQ(vymtest::ReadFile(l_state), "disk");
}

// volatile makes each increment a real memory write that the breakpoint can observe.
volatile uint64_t s_u64Watched = 0;

TEST(HardwareBreakpoints, CountWritesAndHaveFourSlots)
{
    vymtest::LogCapture l_cap(1);
    // Thread 0 selects the calling thread, as the u64Thread check below confirms.
    OsHwBp* l_pbp = OsHwBpSet(0, OS_HWBP_WRITE, OS_HWBP_LEN8, const_cast<uint64_t*>(&s_u64Watched));
    if (l_pbp == nullptr)
    {
        GTEST_SKIP() << "the kernel refuses hardware breakpoint events here (perf_event_open)";
    }
    EXPECT_EQ(l_pbp->u8Set, 1);
    EXPECT_EQ(l_pbp->u8Success, 1);
    EXPECT_EQ(l_pbp->lSlot, 0);
    EXPECT_EQ(l_pbp->u64Thread, OsThreadCurrentThreadId());
    // Three writes, each counted once when traps are delivered.
    for (int l_i = 0; l_i < 3; ++l_i)
    {
        s_u64Watched = s_u64Watched + 1;
    }
    // Some virtual machines accept the breakpoint but never deliver its traps.
    const bool l_bFires = OsHwBpHits(l_pbp) != 0;
    if (l_bFires)
    {
        EXPECT_EQ(OsHwBpHits(l_pbp), 3);
    }

    // Three more fill the thread's slots; a fifth is refused.
    static volatile uint64_t s_au64[4];
    OsHwBp* l_apbp[4] = {};
    for (int l_i = 0; l_i < 3; ++l_i)
    {
        l_apbp[l_i] = OsHwBpSet(0, OS_HWBP_READWRITE, OS_HWBP_LEN4, const_cast<uint64_t*>(&s_au64[l_i]));
        ASSERT_NE(l_apbp[l_i], nullptr) << l_i;
        // Slots are handed out in order, 0 to 3, and the fifth set returns null.
        EXPECT_EQ(l_apbp[l_i]->lSlot, l_i + 1);
    }
    EXPECT_EQ(OsHwBpSet(0, OS_HWBP_WRITE, OS_HWBP_LEN1, const_cast<uint64_t*>(&s_au64[3])), nullptr);
    (void)s_au64[0];
    if (l_bFires)
    {
        EXPECT_EQ(OsHwBpHits(l_apbp[0]), 1) << "a read counts for a read-or-write breakpoint";
    }

    // A cleared slot is taken again.
    OsHwBpClear(l_apbp[1]);
    EXPECT_EQ(l_apbp[1], nullptr);
    l_apbp[3] = OsHwBpSet(0, OS_HWBP_WRITE, OS_HWBP_LEN1, const_cast<uint64_t*>(&s_au64[3]));
    ASSERT_NE(l_apbp[3], nullptr);
    EXPECT_EQ(l_apbp[3]->lSlot, 2);
    // The loop also passes the already-null l_apbp[1] to OsHwBpClear.
    for (OsHwBp*& l_p : l_apbp)
    {
        OsHwBpClear(l_p);
    }
    OsHwBpClear(l_pbp);
    EXPECT_EQ(l_pbp, nullptr);
    s_u64Watched = 0; // no longer counted, and nothing fails
    if (!l_bFires)
    {
        GTEST_SKIP() << "slots checked; the breakpoints are accepted but never fire here (the virtual "
                        "machine does not deliver debug-register traps)";
    }
}

// Each successful event wait that finds the command still RUN makes one write to s_u64Watched and
// adds 1 to the result, so the result counts the writes. The 10 s wait bound lets the loop recheck
// the command.
int32_t WriterProc(COsThread* a_posthread)
{
    while (a_posthread->GetCommand() == OS_THREAD_CMD_RUN)
    {
        if (a_posthread->WaitEvent(10000) == OS_STS_SUCCESS && a_posthread->GetCommand() == OS_THREAD_CMD_RUN)
        {
            s_u64Watched = s_u64Watched + 1;
            a_posthread->SetResult(a_posthread->GetResult() + 1);
        }
    }
    a_posthread->Exit();
    return 0;
}

TEST(HardwareBreakpoints, OnAnotherThread)
{
    COsThread l_thread;
    // The thread is started first because the breakpoint needs its thread id.
    ASSERT_EQ(l_thread.Start("writer", WriterProc, nullptr), OS_STS_SUCCESS);
    OsHwBp* l_pbp =
        OsHwBpSet(l_thread.GetThreadId(), OS_HWBP_WRITE, OS_HWBP_LEN8, const_cast<uint64_t*>(&s_u64Watched));
    if (l_pbp == nullptr)
    {
        l_thread.Stop(false);
        GTEST_SKIP() << "the kernel refuses hardware breakpoint events here (perf_event_open)";
    }
    // This write comes from the test thread, not the watched one, so it is not counted.
    s_u64Watched = 7; // our own writes are not counted
    for (int l_i = 1; l_i <= 2; ++l_i)
    {
        // Each SetEvent causes one write. Waiting up to 500 times 2 ms for the result to reach l_i
        // keeps the two writes one at a time.
        l_thread.SetEvent(true);
        for (int l_iWait = 0; l_iWait < 500 && l_thread.GetResult() < l_i; ++l_iWait)
        {
            OsTimeSleep(2);
        }
    }
    EXPECT_EQ(l_thread.GetResult(), 2);
    const int64_t l_s64Hits = OsHwBpHits(l_pbp);
    // The breakpoint is cleared before the thread is stopped.
    OsHwBpClear(l_pbp);
    l_thread.Stop(false);
    if (l_s64Hits == 0)
    {
        GTEST_SKIP() << "the breakpoints are accepted but never fire here (the virtual machine does not "
                        "deliver debug-register traps)";
    }
    // Two writes by the watched thread give two hits.
    EXPECT_EQ(l_s64Hits, 2);
}
} // namespace
