/*
 * Tests the file- and section-backed shared blocks of the global memory manager g_posmem. They
 * cover block kinds, first-byte locks, views and remaps, flushes, and the link files that point
 * another process at a page-file section, plus the refusals and log lines that bad requests
 * produce. Each fixture sets up a malloc-method manager, a log capture and a temporary directory,
 * and reads the manager's slot table through Impl() and OsMemSlotFind. Tests that need a second
 * process run this same executable again with VYM_SHMTEST_ROLE set. The static initialiser s_child
 * then runs that role and exits before the test runner starts. Parent and child talk through the
 * shared block itself or through a report file that the child's standard output is redirected to.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cosmem_impl.h"
#include "os_cossync.h"
#include "os_cossync_impl.h"
#include "platform/platform.h"
#include "support/vymtest.h"

// The process environment, copied by SpawnSelf so that the child gets the parent's variables plus
// its role.
extern char** environ;

namespace
{
// The text the tests expect in a link file: the owner's pid in hex, the section's descriptor
// printed as a pointer, and the section length in decimal. Tests add one terminating zero byte
// when they write or compare it.
const char* const kLinkFormat =
    "<osmem>\n\t<pid>%llx</pid>\t<maphandle>%p</maphandle>\n<maxsize>%d</maxsize></osmem>\n";

using vymtest::Format;

// Gives an empty string for an unset variable, so callers can build a std::string from the result
// without a null check.
const char* Env(const char* a_name)
{
    const char* l_sz = getenv(a_name);
    return l_sz != nullptr ? l_sz : "";
}

// Polls until the predicate holds or ten seconds pass.
template <typename F> bool WaitFor(F a_pred)
{
    // The deadline is taken once from the steady clock, so changes to the wall clock do not
    // stretch or cut the wait. The predicate runs before the first sleep, so a condition that
    // already holds returns true at once.
    auto l_end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!a_pred())
    {
        if (std::chrono::steady_clock::now() > l_end)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Child roles: the test program started again with VYM_SHMTEST_ROLE set runs one role and
// ends before the tests. It reports on its standard output, which the parent points at a
// file; roles that hold something sleep until the parent ends them.
int RunChildRole()
{
    // An empty role means this is the normal test run: s_child becomes 0 and static initialisation
    // goes on.
    std::string l_role = Env("VYM_SHMTEST_ROLE");
    if (l_role.empty())
    {
        return 0;
    }
    std::string l_path = Env("VYM_SHMTEST_PATH");
    // A role name that matches none of the branches below exits with this value.
    int l_exit = 99;
    if (l_role == "open")
    {
        // Opens the parent's link, answers through the shared memory and waits for the reply.
        COsMem l_mem(OS_MEM_METHOD_MALLOC);
        // Size 0, offset 0 and view -1 open the whole of whatever the path names. The parent
        // passes the path of its temporary block's link, so success means the link was followed to
        // the parent's section.
        char* l_pc = static_cast<char*>(g_posmem->OsMemSharedAlloc(OS_SHAREDALLOC_OPEN, l_path.c_str(), 0, 0,
                                                                   -1, OS_SHAREDLOCK_NONE, 0, OS_HERE));
        if (l_pc == nullptr)
        {
            _exit(2);
        }
        // Exit codes 2, 3 and 4 tell apart a failed open, wrong content and a missing reply. The
        // parent's WaitChild expects 0.
        if (std::strcmp(l_pc, "parent wrote") != 0)
        {
            _exit(3);
        }
        // The block is split into three messages: the parent writes at offset 0, the child at 100,
        // and the parent acknowledges at 200. The child frees its view only after it sees the
        // acknowledgement, so exit code 0 proves that data crossed both ways.
        std::strcpy(l_pc + 100, "child wrote");
        bool l_seen = WaitFor([&] { return std::strcmp(l_pc + 200, "parent saw") == 0; });
        g_posmem->OsMemFree(l_pc, OS_HERE, OS_LOGFLAG_VIRTUAL, true);
        l_exit = l_seen ? 0 : 4;
    }
    else if (l_role == "lock")
    {
        COsMem l_mem(OS_MEM_METHOD_MALLOC);
        void* l_pv = g_posmem->OsMemSharedAlloc(OS_SHAREDALLOC_OPEN, l_path.c_str(), 0, 0, -1,
                                                OS_SHAREDLOCK_FIRSTBYTE, OS_SHAREDFLAG_NOLINK, OS_HERE);
        // "locked" is reported only when this process really holds the first byte. Otherwise it
        // exits with 1 at once, and the parent's wait for the report times out. The 30-second
        // sleep keeps the lock until EndChild kills the process.
        if (l_pv != nullptr && g_posmem->SharedIsLocked(l_pv, OS_HERE) == OS_STS_MAPLOCKED)
        {
            printf("locked\n");
            fflush(stdout);
            sleep(30);
        }
        l_exit = 1;
    }
    else if (l_role == "holdfd")
    {
        // A descriptor of a plain file.
        int l_fd = open(l_path.c_str(), O_RDWR | O_CLOEXEC);
        // The pid and descriptor number let the parent write a link naming a descriptor that is
        // not a section. If open fails, -1 is still printed, so the parent still reads two
        // numbers.
        printf("%d %d\n", static_cast<int>(getpid()), l_fd);
        fflush(stdout);
        sleep(30);
        l_exit = 1;
    }
    else if (l_role == "nobody")
    {
        // A section of another user.
        if (setgid(65534) != 0 || setuid(65534) != 0)
        {
            _exit(5);
        }
        // The section is created only after the identity change, so it belongs to the other user.
        // Its handle number is printed for the parent's link.
        plat::FileHandle l_h = plat::SectionCreateAnonymous(4096);
        printf("%d %d\n", static_cast<int>(getpid()), static_cast<int>(l_h));
        fflush(stdout);
        sleep(30);
        l_exit = 1;
    }
    // _exit ends the process without running atexit handlers or static destructors of a program
    // whose static initialisation is still under way.
    _exit(l_exit);
}

// This dynamic initialisation is what runs a child role before main. In the parent it only stores
// 0.
const int s_child = RunChildRole();

// Starts the role with its standard output in a_report.
pid_t SpawnSelf(const std::string& a_role, const std::string& a_path, const std::string& a_report)
{
    (void)s_child;
    // Every inherited VYM_SHMTEST_ variable is dropped, so the child sees exactly the one role and
    // path added below. The 12 is the length of that prefix.
    std::vector<std::string> l_env;
    for (char** l_pp = environ; *l_pp != nullptr; ++l_pp)
    {
        if (strncmp(*l_pp, "VYM_SHMTEST_", 12) != 0)
        {
            l_env.push_back(*l_pp);
        }
    }
    l_env.push_back("VYM_SHMTEST_ROLE=" + a_role);
    l_env.push_back("VYM_SHMTEST_PATH=" + a_path);
    std::vector<char*> l_envp;
    for (auto& l_s : l_env)
    {
        // The pointers point into l_env's strings, which are not touched again and outlive
        // posix_spawn, so they stay valid for the call.
        l_envp.push_back(l_s.data());
    }
    l_envp.push_back(nullptr);
    // readlink does not write a terminating zero. The zeroed buffer and the size minus one keep
    // the path terminated.
    char l_self[PATH_MAX] = {};
    if (readlink("/proc/self/exe", l_self, sizeof(l_self) - 1) <= 0)
    {
        return -1;
    }
    posix_spawn_file_actions_t l_actions;
    posix_spawn_file_actions_init(&l_actions);
    // Descriptor 1 of the child is opened on the report file and truncated, so each spawn starts
    // with an empty report that the parent can poll.
    posix_spawn_file_actions_addopen(&l_actions, 1, a_report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Only the program path is passed. No test filter is needed, because the child ends during
    // static initialisation.
    char* l_argv[] = {l_self, nullptr};
    pid_t l_pid = -1;
    // posix_spawn returns an error number rather than setting errno. Any failure becomes pid -1,
    // which callers reject with ASSERT_GT(child, 0).
    if (posix_spawn(&l_pid, l_self, &l_actions, nullptr, l_argv, l_envp.data()) != 0)
    {
        l_pid = -1;
    }
    posix_spawn_file_actions_destroy(&l_actions);
    return l_pid;
}

int WaitChild(pid_t a_pid)
{
    int l_status = 0;
    if (waitpid(a_pid, &l_status, 0) != a_pid)
    {
        return -1;
    }
    // A normal exit yields its status. A signal yields 128 plus the signal number, so a child
    // ended by SIGKILL (9) gives 137.
    return WIFEXITED(l_status) ? WEXITSTATUS(l_status) : 128 + WTERMSIG(l_status);
}

void EndChild(pid_t a_pid)
{
    // Killing and then reaping leaves no zombie, and the end of the process gives up what it held,
    // such as its byte lock. SharedLockOfAFileAnotherProcessLocked depends on that release.
    kill(a_pid, SIGKILL);
    WaitChild(a_pid);
}

// The report of a holding child: "<pid> <fd>".
bool ReadPidAndFd(const std::string& a_report, int* a_pid, int* a_fd)
{
    // The report is read again on each poll until both numbers parse. A partly flushed "1234"
    // gives one field and keeps the wait going.
    return WaitFor([&] { return sscanf(vymtest::ReadFile(a_report).c_str(), "%d %d", a_pid, a_fd) == 2; });
}

void WriteFile(const std::string& a_path, const std::string& a_content, mode_t a_mode = 0600)
{
    // ASSERT_* in a void helper only returns from the helper; the calling test goes on.
    int l_fd = open(a_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, a_mode);
    ASSERT_GE(l_fd, 0) << a_path;
    ASSERT_EQ(static_cast<ssize_t>(a_content.size()), write(l_fd, a_content.data(), a_content.size()));
    // The mode given to open applies only when the file is created and is masked by the umask.
    // fchmod sets the exact mode even on an existing file, which the 0666 link case needs.
    fchmod(l_fd, a_mode);
    close(l_fd);
}

uint64_t FileSize(const std::string& a_path)
{
    struct stat l_st;
    // A missing file gives UINT64_MAX, so any comparison with a real size fails.
    return stat(a_path.c_str(), &l_st) == 0 ? static_cast<uint64_t>(l_st.st_size) : UINT64_MAX;
}

// A length raised to whole pages.
uint64_t RoundUp(uint64_t a_size)
{
    uint64_t l_page = plat::PageSize();
    // With 4096-byte pages, 5000 becomes (5000 + 4095) / 4096 * 4096 = 8192, and 4096 stays 4096.
    return (a_size + l_page - 1) / l_page * l_page;
}

const COsMemSlot& SlotOf(const void* a_pv)
{
    // A zeroed slot is returned for pointers that are not in the table, so field checks on it fail
    // instead of indexing the table with -1.
    static COsMemSlot s_none{};
    int32_t l_slot = OsMemSlotFind(g_posmem->Impl(), a_pv);
    return l_slot >= 0 ? g_posmem->Impl()->m_aslot[l_slot] : s_none;
}

std::string Pattern(size_t a_size)
{
    std::string l_s(a_size, '\0');
    for (size_t l_i = 0; l_i < a_size; ++l_i)
    {
        // The letters follow i*7 mod 26, and the i/251 term shifts them by one every 251 bytes.
        // Substrings at different offsets therefore differ. For example, byte 0 is 'a', byte 1 is
        // 'h', and byte 251 is 'q' rather than 'p'.
        l_s[l_i] = static_cast<char>('a' + (l_i * 7 + l_i / 251) % 26);
    }
    return l_s;
}

void Free(void* a_pv)
{
    // Releases a block in the way every shared block in these tests is released, under the
    // OS_LOGFLAG_VIRTUAL log flag.
    g_posmem->OsMemFree(a_pv, OS_HERE, OS_LOGFLAG_VIRTUAL, true);
}

class SharedTest : public ::testing::Test
{
protected:
    vymtest::LogCapture cap;
    vymtest::MemScope mem{OS_MEM_METHOD_MALLOC};
    vymtest::TempDir dir;
    // Platform page size, used to place offsets on or next to page boundaries and to predict
    // rounded file lengths.
    const uint32_t page = plat::PageSize();
};

// ---------------------------------------------------------------------------------------
// Kinds, locks and what the block shows.

TEST_F(SharedTest, KindsCreateOpenAndRemoveTheirFiles)
{
    // existsBefore seeds the file with "old content". keptAfter says whether the file should still
    // exist after Free: CREATE and OPENORCREATE keep it, CREATETEMPORARY removes it.
    struct Case
    {
        uint32_t kind;
        uint32_t flags;
        bool existsBefore;
        bool keptAfter;
    } cases[] = {
        {OS_SHAREDALLOC_CREATE, 0, false, true},
        {OS_SHAREDALLOC_CREATE, 0, true, true}, // emptied
        {OS_SHAREDALLOC_CREATETEMPORARY, OS_SHAREDFLAG_NOPAGEFILE, false, false},
        {OS_SHAREDALLOC_OPENORCREATE, 0, false, true},
        {OS_SHAREDALLOC_OPENORCREATE, 0, true, true}, // content kept
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(n);
        std::string path = dir.File("kind" + std::to_string(n++));
        if (c.existsBefore)
        {
            WriteFile(path, "old content");
        }
        char* p = static_cast<char*>(g_posmem->OsMemSharedAlloc(c.kind, path.c_str(), 5000, 0, 5000,
                                                                OS_SHAREDLOCK_NONE, c.flags, OS_HERE));
        ASSERT_NE(nullptr, p);
        // Only OPENORCREATE on an existing file keeps the old bytes. CREATE on an existing file
        // and any new file start zeroed.
        bool kept = c.kind == OS_SHAREDALLOC_OPENORCREATE && c.existsBefore;
        EXPECT_EQ(kept ? std::string("old content") : std::string(11, '\0'), std::string(p, 11));
        EXPECT_EQ(RoundUp(5000), FileSize(path)); // the section makes the file as long
        const COsMemSlot& s = SlotOf(p);
        EXPECT_EQ(OS_MEMTYPE_MEMORYMAP, s.m_u32Type);
        EXPECT_EQ(5000u, s.m_u32Size);
        EXPECT_EQ(5000u, s.m_u32ViewSize);
        EXPECT_EQ(path, s.m_szName);
        EXPECT_EQ(c.kind == OS_SHAREDALLOC_CREATETEMPORARY ? uint32_t(OS_MEMSLOT_TEMPORARY) : 0u,
                  s.m_u32Flags);
        // Writing near the end of the 5000 bytes and reading the file after Free shows that writes
        // through the mapping reach the file.
        std::memcpy(p + 4990, "end", 3);
        Free(p);
        EXPECT_EQ(c.keptAfter, std::filesystem::exists(path));
        if (c.keptAfter)
        {
            EXPECT_EQ("end", vymtest::ReadFile(path).substr(4990, 3));
        }
    }
    // After every case the table validates and the current count is back to 0, so each Free
    // removed its slot.
    EXPECT_TRUE(OsMemTableValidate(g_posmem->Impl()));
    EXPECT_EQ(0u, g_posmem->Impl()->m_u32CC);
}

TEST_F(SharedTest, LockKindsLockTheFirstByte)
{
    // FIRSTBYTEIFCREATED takes the lock only when this call created the file. So it locks in case
    // 2, where the file is new, and not in case 3, where it already exists.
    struct Case
    {
        uint32_t kind;
        uint32_t lock;
        bool exists;
        EOSSTS expected;
    } cases[] = {
        {OS_SHAREDALLOC_OPENORCREATE, OS_SHAREDLOCK_NONE, false, OS_STS_MAPNOTLOCKED},
        {OS_SHAREDALLOC_OPENORCREATE, OS_SHAREDLOCK_FIRSTBYTE, true, OS_STS_MAPLOCKED},
        {OS_SHAREDALLOC_OPENORCREATE, OS_SHAREDLOCK_FIRSTBYTEIFCREATED, false, OS_STS_MAPLOCKED},
        {OS_SHAREDALLOC_OPENORCREATE, OS_SHAREDLOCK_FIRSTBYTEIFCREATED, true, OS_STS_MAPNOTLOCKED},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(n);
        std::string path = dir.File("lock" + std::to_string(n++));
        if (c.exists)
        {
            WriteFile(path, std::string(300, 'x'));
        }
        // OS_SHAREDFLAG_NOLINK makes the existing 300-byte file map as plain writable data rather
        // than as a candidate link.
        void* p = g_posmem->OsMemSharedAlloc(c.kind, path.c_str(), 300, 0, 300, c.lock, OS_SHAREDFLAG_NOLINK,
                                             OS_HERE);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(c.expected, g_posmem->SharedIsLocked(p, OS_HERE));
        EXPECT_EQ(c.expected == OS_STS_MAPLOCKED, (SlotOf(p).m_u32Flags & OS_MEMSLOT_LOCKED) != 0);
        // A second opener of the file cannot take the byte while the block holds it.
        void* q = g_posmem->OsMemSharedAlloc(OS_SHAREDALLOC_OPEN, path.c_str(), 0, 0, -1,
                                             OS_SHAREDLOCK_FIRSTBYTE, OS_SHAREDFLAG_NOLINK, OS_HERE);
        ASSERT_NE(nullptr, q);
        // If the first block holds the byte, the second opener reports MAPNOTLOCKED; if the byte
        // is free, the second opener takes it. Freeing q releases any lock it got, so p can lock
        // afterwards.
        EXPECT_EQ(c.expected == OS_STS_MAPLOCKED ? OS_STS_MAPNOTLOCKED : OS_STS_MAPLOCKED,
                  g_posmem->SharedIsLocked(q, OS_HERE));
        Free(q);
        // Unlock reports MAPNOTLOCKED, and a second SharedLock on a held byte still reports
        // MAPLOCKED rather than failing.
        EXPECT_EQ(OS_STS_MAPNOTLOCKED, g_posmem->SharedUnlock(p, OS_HERE));
        EXPECT_EQ(OS_STS_MAPLOCKED, g_posmem->SharedLock(p, OS_HERE));
        EXPECT_EQ(OS_STS_MAPLOCKED, g_posmem->SharedLock(p, OS_HERE)); // already held
        Free(p);
    }
    // A null pointer fails outright. A plain malloc block is not an error status but reports
    // MAPNOTLOCKED. The "lock.cpp", 7 location is checked in the logged error line below.
    EXPECT_EQ(OS_STS_FAIL, g_posmem->SharedLock(nullptr, OS_HERE));
    void* plain = g_posmem->OsMemAlloc(10, OS_HERE, OS_LOGFLAG_NORMAL, true, nullptr);
    EXPECT_EQ(OS_STS_MAPNOTLOCKED, g_posmem->SharedLock(plain, "lock.cpp", 7));
    g_posmem->OsMemFree(plain, OS_HERE, OS_LOGFLAG_NORMAL, true);
    // The log checks come last because this macro ends the test when the capture holds no log to
    // read.
    VYMTEST_SKIP_WITHOUT_LOG(cap);
    EXPECT_EQ(1, cap.Count(" VA mem>>> a_pvMem is NULL..."));
    EXPECT_EQ(1, cap.Count(" VA mem>>> This isn't a memory mapped pointer..."));
    EXPECT_NE(std::string::npos,
              cap.LineWith("mem>>> Error occurred here...").find(vymtest::SourceColumns("lock", 7)));
}

TEST_F(SharedTest, LogLinesAndCounters)
{
    std::string path = dir.File("counted");
    const COsMemImpl* impl = g_posmem->Impl();
    // AC is taken as a baseline because the fixture may already have counted allocations. CC and
    // CB start at zero, so they are compared as absolute values.
    uint32_t ac = impl->m_u32AC;
    void* p = g_posmem->OsMemSharedAlloc(OS_SHAREDALLOC_CREATE, path.c_str(), 1000, 0, 1000,
                                         OS_SHAREDLOCK_NONE, 0, "counted.cpp", 41);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(ac + 1, impl->m_u32AC);
    EXPECT_EQ(1u, impl->m_u32CC);
    EXPECT_EQ(1000u, impl->m_u32CB);
    EXPECT_EQ(0u, impl->m_u32PB); // a shared block is not a peak
    // The expected add line is built while p is still valid. Its values trace as AC = ac+1, FC =
    // 0, CC = 1, CB = 1000 and PB = 0, ending with the backing file's path.
    std::string added = Format("mem>>> f+   AD:%p   SZ:%-9d  AC:%-6d  FC:%-6d  CC:%-6d  CB:%-9d  PB:%-9d %s",
                               p, 1000, static_cast<int>(ac + 1), 0, 1, 1000, 0, path.c_str());
    Free(p);
    EXPECT_EQ(0u, impl->m_u32CB);
    EXPECT_TRUE(OsMemTableValidate(impl));
    VYMTEST_SKIP_WITHOUT_LOG(cap);
    std::string line = cap.LineWith(added);
    ASSERT_NE("", line);
    EXPECT_NE(std::string::npos, line.find(vymtest::SourceColumns("counted", 41)));
    // The free line must appear once, with the same address and size as the add line.
    EXPECT_EQ(1, cap.Count(Format("mem>>> f-   AD:%p   SZ:%-9d", p, 1000)));
    EXPECT_EQ(1, cap.Count("mem>>> ForceMemoryMap=0 Platform=0 Windows=1"));
    EXPECT_EQ(1, cap.Count("mem>>> shared mode is OS_SHAREDMODE_MAPPAGEFILEASNEEDED"));
}

// ---------------------------------------------------------------------------------------
// Views.

TEST_F(SharedTest, OpenMapsFromTheOffsetToTheEnd)
{
    std::string path = dir.File("data");
    // The file is three pages plus 100 bytes, and the offset is not page-aligned. With 4096-byte
    // pages, a view of -1 from offset 4106 of a 12388-byte file spans 8282 bytes.
    const std::string content = Pattern(3 * page + 100);
    WriteFile(path, content);
    const uint64_t offset = page + 10;
    char* p = static_cast<char*>(g_posmem->OsMemSharedAlloc(OS_SHAREDALLOC_OPEN, path.c_str(), 0, offset, -1,
                                                            OS_SHAREDLOCK_NONE, 0, OS_HERE));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(content.substr(offset), std::string(p, content.size() - offset));
    OsMemSettings s;
    // The cast to const void* makes the query take p as a block address.
    // GroupTableLivesInASharedBlock passes a char path instead.
    ASSERT_EQ(OS_STS_SUCCESS, g_posmem->ManageQuery(static_cast<const void*>(p), &s, false));
    EXPECT_EQ(content.size(), s.u32Size);
    EXPECT_EQ(offset, s.u32Offset);
    EXPECT_EQ(content.size() - offset, s.u32ViewSize);
    Free(p);

    // A view and the whole file, of the same offset.
    for (uint32_t flags : {0u, uint32_t(OS_SHAREDFLAG_WHOLEFILE)})
    {
        char* v = static_cast<char*>(g_posmem->OsMemSharedAlloc(OS_SHAREDALLOC_OPEN, path.c_str(), 0, offset,
                                                                50, OS_SHAREDLOCK_NONE, flags, OS_HERE));
        ASSERT_NE(nullptr, v);
        EXPECT_EQ(content.substr(offset, 50), std::string(v, 50));
        EXPECT_EQ(50u, SlotOf(v).m_u32ViewSize);
        EXPECT_EQ(flags != 0, (SlotOf(v).m_u32Flags & OS_MEMSLOT_WHOLEFILE) != 0);
        if (flags != 0)
        {
            // The whole file lies around the pointer.
            EXPECT_EQ(content.substr(0, 20), std::string(v - offset, 20));
        }
        Free(v);
    }
    // Writable sections made the file whole pages long; what it held is unchanged.
    std::string after = vymtest::ReadFile(path);
    // With 4096-byte pages the 12388-byte file is now 16384 bytes long, and its first 12388 bytes
    // are still the pattern.
    EXPECT_EQ(RoundUp(content.size()), after.size());
    EXPECT_TRUE(after.compare(0, content.size(), content) == 0);
}

TEST_F(SharedTest, AShortFileThatIsNoLinkIsMappedReadOnly)
{
    std::string path = dir.File("short");
    const std::string content = Pattern(100);
    WriteFile(path, content);
    // A 100-byte file opened with flags 0 is not refused. It is mapped read-only, and the slot's
    // flags are exactly OS_MEMSLOT_READONLY.
    void* p = g_posmem->OsMemSharedAlloc(OS_SHAREDALLOC_OPEN, path.c_str(), 0, 0, -1, OS_SHAREDLOCK_NONE, 0,
                                         OS_HERE);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(content, std::string(static_cast<char*>(p), 100));
    EXPECT_EQ(100u, SlotOf(p).m_u32Size);
    EXPECT_EQ(uint32_t(OS_MEMSLOT_READONLY), SlotOf(p).m_u32Flags);
    Free(p);
    // The read-only mapping left the file at its own length.
    EXPECT_EQ(100u, FileSize(path));
    // Told that it is no link, it is mapped for writing.
    char* w = static_cast<char*>(g_posmem->OsMemSharedAlloc(
        OS_SHAREDALLOC_OPEN, path.c_str(), 0, 0, -1, OS_SHAREDLOCK_NONE, OS_SHAREDFLAG_NOLINK, OS_HERE));
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(0u, SlotOf(w).m_u32Flags);
    w[0] = 'Z';
    Free(w);
    EXPECT_EQ('Z', vymtest::ReadFile(path)[0]);
    // Only a writable section makes the file whole pages long.
    EXPECT_EQ(RoundUp(100), FileSize(path));
}

TEST_F(SharedTest, RequestFlagsBecomeSlotFlags)
{
    struct Case
    {
        // Each request flag maps to one slot flag. OS_SHAREDFLAG_SEQUENTIAL adds none, so the last
        // case expects WHOLEFILE alone. The OPEN cases add NOLINK so that they are not read-only
        // for being short.
        uint32_t kind;
        uint32_t request;
        uint32_t slot;
    } cases[] = {
        {OS_SHAREDALLOC_OPEN, OS_SHAREDFLAG_READONLY | OS_SHAREDFLAG_NOLINK, OS_MEMSLOT_READONLY},
        {OS_SHAREDALLOC_OPEN, OS_SHAREDFLAG_COPYONWRITE | OS_SHAREDFLAG_NOLINK, OS_MEMSLOT_COPYONWRITE},
        {OS_SHAREDALLOC_OPENORCREATE, OS_SHAREDFLAG_FLUSHFILE, OS_MEMSLOT_FLUSHFILE},
        {OS_SHAREDALLOC_OPENORCREATE, OS_SHAREDFLAG_RECORD200, OS_MEMSLOT_REQUEST200},
        {OS_SHAREDALLOC_OPENORCREATE, OS_SHAREDFLAG_TRUNCATE, OS_MEMSLOT_TRUNCATE},
        {OS_SHAREDALLOC_OPENORCREATE, OS_SHAREDFLAG_WHOLEFILE | OS_SHAREDFLAG_SEQUENTIAL,
         OS_MEMSLOT_WHOLEFILE},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(n);
        std::string path = dir.File("flags" + std::to_string(n++));
        WriteFile(path, Pattern(700));
        char* p = static_cast<char*>(g_posmem->OsMemSharedAlloc(c.kind, path.c_str(), 700, 0, 700,
                                                                OS_SHAREDLOCK_NONE, c.request, OS_HERE));
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(c.slot, SlotOf(p).m_u32Flags);
        // The write is attempted only where the mapping is writable. Copy-on-write is written to
        // as well, which tests that its change stays private.
        if ((c.slot & OS_MEMSLOT_READONLY) == 0)
        {
            p[1] = '#';
        }
        Free(p);
        std::string after = vymtest::ReadFile(path);
        // Copy-on-write pages stay private; writes through other views reach the file.
        bool written = (c.slot & (OS_MEMSLOT_READONLY | OS_MEMSLOT_COPYONWRITE)) == 0;
        EXPECT_EQ(written ? '#' : Pattern(700)[1], after[1]);
        // Cut to the block's size at release; otherwise as long as the section made it.
        EXPECT_EQ(c.slot == OS_MEMSLOT_TRUNCATE   ? 700u
                  : c.kind == OS_SHAREDALLOC_OPEN ? 700u
                                                  : RoundUp(700),
                  after.size());
    }
}

TEST_F(SharedTest, RemapMovesTheView)
{
    std::string path = dir.File("remap");
    // The file is exactly four pages. Remapping to offset 2*page + 5 with a 3-page request is cut
    // at the end of the file: with 4096-byte pages, offset 8197 leaves a view of 8187 bytes.
    const std::string content = Pattern(4 * page);
    WriteFile(path, content);
    for (uint32_t flags :
         {uint32_t(OS_SHAREDFLAG_NOLINK), uint32_t(OS_SHAREDFLAG_NOLINK | OS_SHAREDFLAG_WHOLEFILE)})
    {
        SCOPED_TRACE(flags);
        char* p = static_cast<char*>(g_posmem->OsMemSharedAlloc(OS_SHAREDALLOC_OPEN, path.c_str(), 0, 10, 100,
                                                                OS_SHAREDLOCK_NONE, flags, OS_HERE));
        ASSERT_NE(nullptr, p);
        char* q = static_cast<char*>(g_posmem->Remap(p, 2 * page + 5, 3 * page, OS_HERE, true));
        ASSERT_NE(nullptr, q);
        EXPECT_EQ(content.substr(2 * page + 5), std::string(q, 2 * page - 5)); // cut at the end
        q[0] = '!';
        const COsMemSlot& s = SlotOf(q);
        EXPECT_EQ(2 * page + 5, s.m_u32Offset);
        EXPECT_EQ(2 * page - 5, s.m_u32ViewSize);
        // The old address is gone from the table, so only the returned pointer may be used after
        // Remap.
        EXPECT_EQ(-1, OsMemSlotFind(g_posmem->Impl(), p));
        // Past the end: refused, the block stays where it was.
        EXPECT_EQ(nullptr, g_posmem->Remap(q, 4 * page, 10, "remap.cpp", 12, true));
        EXPECT_EQ('!', q[0]);
        // A view size of 0: one granularity unit.
        char* r = static_cast<char*>(g_posmem->Remap(q, page + 1, 0, OS_HERE, true));
        ASSERT_NE(nullptr, r);
        // Offset page + 1 with view 0 yields page - 1 bytes, the rest of one unit up to the 2*page
        // boundary.
        EXPECT_EQ(content.substr(page + 1, page - 1), std::string(r, page - 1));
        EXPECT_EQ(page - 1, SlotOf(r).m_u32ViewSize);
        Free(r);
        // The '!' written through the remapped view is in the file after Free. The file is then
        // rewritten so that the next pass starts from the pattern.
        EXPECT_EQ('!', vymtest::ReadFile(path)[2 * page + 5]);
        WriteFile(path, content);
    }
    // A pointer that is no block at all is refused, which logs "Manage didn't find mapping" once.
    EXPECT_EQ(nullptr, g_posmem->Remap(&path, 0, 1, OS_HERE, true));
    EXPECT_TRUE(OsMemTableValidate(g_posmem->Impl()));
    VYMTEST_SKIP_WITHOUT_LOG(cap);
    // Each of the two passes logs one refusal, and each pass's two successful remaps give four
    // remap lines. Only the first remap of each pass matches the offset, view and path line.
    EXPECT_EQ(2, cap.Count(" VA mem>>> The offset is larger than the file..."));
    EXPECT_NE(std::string::npos,
              cap.LineWith("mem>>> Error occurred here...").find(vymtest::SourceColumns("remap", 12)));
    EXPECT_EQ(1, cap.Count(" VA mem>>> Manage didn't find mapping..."));
    EXPECT_EQ(4, cap.Count("mem>>> remap: "));
    EXPECT_EQ(2, cap.Count(Format(" %9d %9d %s", static_cast<int>(2 * page + 5),
                                  static_cast<int>(2 * page - 5), path.c_str())));
}

TEST_F(SharedTest, SharedFlushWritesTheViewToTheFile)
{
    std::string path = dir.File("flush");
    char* p = static_cast<char*>(g_posmem->OsMemSharedAlloc(OS_SHAREDALLOC_CREATE, path.c_str(), 64, 0, 64,
                                                            OS_SHAREDLOCK_NONE, 0, OS_HERE));
    ASSERT_NE(nullptr, p);
    std::strcpy(p, "flushed");
    // Flushing makes the bytes visible to an ordinary read before the block is freed. The flush
    // must name the block's start: p + 1 fails.
    EXPECT_EQ(OS_STS_SUCCESS, g_posmem->SharedFlush(p));
    EXPECT_EQ("flushed", std::string(vymtest::ReadFile(path).c_str()));
    EXPECT_EQ(OS_STS_FAIL, g_posmem->SharedFlush(p + 1));
    Free(p);
}

// ---------------------------------------------------------------------------------------
// Page-file sections and their links.

TEST_F(SharedTest, TemporaryBlockInThePageFileWritesItsLink)
{
    std::string path = dir.File("link");
    // Without OS_SHAREDFLAG_NOPAGEFILE, a temporary block lives in a memfd section. The path only
    // receives link text, and the slot carries TEMPORARY and LINKCREATOR.
    char* p = static_cast<char*>(g_posmem->OsMemSharedAlloc(OS_SHAREDALLOC_CREATETEMPORARY, path.c_str(),
                                                            5000, 0, 5000, OS_SHAREDLOCK_NONE, 0, OS_HERE));
    ASSERT_NE(nullptr, p);
    const COsMemSlot& s = SlotOf(p);
    EXPECT_EQ(uint32_t(OS_MEMSLOT_TEMPORARY | OS_MEMSLOT_LINKCREATOR), s.m_u32Flags);
    char target[PATH_MAX] = {};
    ASSERT_GT(readlink(("/proc/self/fd/" + std::to_string(s.m_hMapping)).c_str(), target, sizeof(target) - 1),
              0);
    // 15 is the length of "/memfd:vymosmem", the start of the name the section's descriptor shows
    // in /proc.
    EXPECT_EQ(0, std::strncmp(target, "/memfd:vymosmem", 15)) << target;
    // The link names this pid, the section's descriptor and the rounded length, 8192 with
    // 4096-byte pages, followed by one zero byte.
    std::string expected = Format(kLinkFormat, static_cast<unsigned long long>(getpid()),
                                  reinterpret_cast<void*>(s.m_hMapping), static_cast<int>(RoundUp(5000)));
    expected.push_back('\0');
    EXPECT_EQ(expected, vymtest::ReadFile(path));
    // The memory is not the file.
    std::strcpy(p, "in the section");
    EXPECT_EQ(expected, vymtest::ReadFile(path));
    Free(p);
    // Freeing the creator's block also removes its link file.
    EXPECT_FALSE(std::filesystem::exists(path));

    // Flag 0x004 keeps the block in the file itself.
    char* f = static_cast<char*>(g_posmem->OsMemSharedAlloc(OS_SHAREDALLOC_CREATETEMPORARY, path.c_str(),
                                                            5000, 0, 5000, OS_SHAREDLOCK_NONE,
                                                            OS_SHAREDFLAG_NOPAGEFILE, OS_HERE));
    // The file itself holds the block here, so the text written appears in it, and the temporary
    // file is still removed at Free.
    ASSERT_NE(nullptr, f);
    std::strcpy(f, "in the file");
    EXPECT_EQ(0u, SlotOf(f).m_u32Flags & OS_MEMSLOT_LINKCREATOR);
    EXPECT_EQ("in the file", std::string(vymtest::ReadFile(path).c_str()));
    Free(f);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SharedTest, ASecondProcessReachesThePageFileSection)
{
    std::string path = dir.File("shared.lnk");
    char* p = static_cast<char*>(g_posmem->OsMemSharedAlloc(OS_SHAREDALLOC_CREATETEMPORARY, path.c_str(),
                                                            3000, 0, 3000, OS_SHAREDLOCK_NONE, 0, OS_HERE));
    ASSERT_NE(nullptr, p);
    // The parent writes before spawning, so the child's first comparison already sees the text.
    // The section stays mapped until after the child has exited.
    std::strcpy(p, "parent wrote");
    pid_t child = SpawnSelf("open", path, dir.File("open.out"));
    ASSERT_GT(child, 0);
    bool answered = WaitFor([&] { return std::strcmp(p + 100, "child wrote") == 0; });
    // The acknowledgement is written even when no answer came, and the exit code then tells which
    // step failed.
    std::strcpy(p + 200, "parent saw");
    EXPECT_TRUE(answered);
    EXPECT_EQ(0, WaitChild(child));
    Free(p);
}

TEST_F(SharedTest, SharedLockOfAFileAnotherProcessLocked)
{
    std::string path = dir.File("locked");
    WriteFile(path, Pattern(500));
    std::string report = dir.File("lock.out");
    pid_t child = SpawnSelf("lock", path, report);
    ASSERT_GT(child, 0);
    // The parent opens the file only once the child reports that it holds the byte, so the results
    // below do not depend on who wins a race.
    ASSERT_TRUE(WaitFor([&] { return vymtest::ReadFile(report) == "locked\n"; }));
    void* p = g_posmem->OsMemSharedAlloc(OS_SHAREDALLOC_OPEN, path.c_str(), 0, 0, -1, OS_SHAREDLOCK_FIRSTBYTE,
                                         OS_SHAREDFLAG_NOLINK, OS_HERE);
    ASSERT_NE(nullptr, p);
    // While the other process holds the byte, both the lock taken at open and a later SharedLock
    // report MAPNOTLOCKED. Once EndChild has ended the holder, the same call takes it.
    EXPECT_EQ(OS_STS_MAPNOTLOCKED, g_posmem->SharedIsLocked(p, OS_HERE));
    EXPECT_EQ(OS_STS_MAPNOTLOCKED, g_posmem->SharedLock(p, OS_HERE));
    EndChild(child);
    EXPECT_EQ(OS_STS_MAPLOCKED, g_posmem->SharedLock(p, OS_HERE));
    Free(p);
}

// Links that someone else wrote are refused and never followed.
TEST_F(SharedTest, ForgedLinksAreRefused)
{
    std::string plainPath = dir.File("plain");
    WriteFile(plainPath, "plain");
    // A descriptor of an ordinary file in this process, named by a link that must not be followed.
    int plainFd = open(plainPath.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(plainFd, 0);
    const unsigned long long self = static_cast<unsigned long long>(getpid());
    // A live section of this process, to forge links around.
    std::string real = dir.File("real");
    char* p = static_cast<char*>(g_posmem->OsMemSharedAlloc(OS_SHAREDALLOC_CREATETEMPORARY, real.c_str(), 100,
                                                            0, 100, OS_SHAREDLOCK_NONE, 0, OS_HERE));
    ASSERT_NE(nullptr, p);
    const int section = static_cast<int>(SlotOf(p).m_hMapping);
    struct Case
    {
        std::string text;
        const char* message;
        mode_t mode;
    } cases[] = {
        {"<osmem>\n\t<maphandle>0x3</maphandle>\n<maxsize>10</maxsize></osmem>\n", "failed to find the pid",
         0600},
        {"<osmem>\n\t<pid>zz</pid>\t<maphandle>0x3</maphandle>\n<maxsize>10</maxsize></osmem>\n",
         "failed to convert pid", 0600},
        {"<osmem>\n\t<pid>1ffffffffffffffff</pid>\t<maphandle>0x3</maphandle>\n<maxsize>10</maxsize></"
         "osmem>\n",
         "failed to convert pid", 0600},
        {Format("<osmem>\n\t<pid>%llx</pid>\t<maxsize>10</maxsize></osmem>\n", self),
         "failed to find the maphandle", 0600},
        {Format("<osmem>\n\t<pid>%llx</pid>\t<maphandle>(nil)</maphandle>\n<maxsize>10</maxsize></osmem>\n",
                self),
         "failed to convert maphandle", 0600},
        {Format("<osmem>\n\t<pid>%llx</pid>\t<maphandle>0x3</maphandle>\n</osmem>\n", self),
         "failed to find the maxsize", 0600},
        {Format("<osmem>\n\t<pid>%llx</pid>\t<maphandle>0x3</maphandle>\n<maxsize>-5</maxsize></osmem>\n",
                self),
         "failed to convert maxsize", 0600},
        {Format("<osmem>\n\t<pid>%llx</pid>\t<maphandle>0x3</maphandle>\n<maxsize>12x</maxsize></osmem>\n",
                self),
         "failed to convert maxsize", 0600},
        // No such process.
        {Format(kLinkFormat, 0x7ffffffeull, reinterpret_cast<void*>(intptr_t(section)), 100),
         "OpenProcess failed", 0600},
        // A plain file's descriptor.
        {Format(kLinkFormat, self, reinterpret_cast<void*>(intptr_t(plainFd)), 5), "DuplicateHandle failed",
         0600},
        // A real section, asked for more than it holds.
        {Format(kLinkFormat, self, reinterpret_cast<void*>(intptr_t(section)), 1 << 30),
         "DuplicateHandle failed", 0600},
        // A link others may write.
        {Format(kLinkFormat, self, reinterpret_cast<void*>(intptr_t(section)), 100), "OpenProcess failed",
         0666},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::string path = dir.File("forged" + std::to_string(n++));
        // Each link is written with its zero byte and the case's mode. WriteFile's fchmod makes
        // 0666 take effect despite the umask.
        WriteFile(path, c.text + std::string(1, '\0'), c.mode);
        // The capture is cleared per case, so each expected message counts exactly once.
        cap.Clear();
        EXPECT_EQ(nullptr, g_posmem->OsMemSharedAlloc(OS_SHAREDALLOC_OPEN, path.c_str(), 0, 0, -1,
                                                      OS_SHAREDLOCK_NONE, 0, OS_HERE));
        if (vymtest::LogWrites(cap))
        {
            std::string buffer = c.text + std::string(1, '\0');
            // The message is followed by the link's path and the start of its text.
            EXPECT_EQ(1, cap.Count(std::string(" VA mem>>> ") + c.message + "...<" + path + "> <<osmem>"));
            EXPECT_EQ(1, cap.Count(" VE mem>>> Error occurred here..."));
        }
    }
    // The same link as it should be is followed.
    std::string good = dir.File("good");
    // The same fields as the 0666 case, written with mode 0600, are followed.
    WriteFile(good, Format(kLinkFormat, self, reinterpret_cast<void*>(intptr_t(section)), 100) +
                        std::string(1, '\0'));
    char* q = static_cast<char*>(g_posmem->OsMemSharedAlloc(OS_SHAREDALLOC_OPEN, good.c_str(), 0, 0, -1,
                                                            OS_SHAREDLOCK_NONE, 0, OS_HERE));
    ASSERT_NE(nullptr, q);
    // Text written through the creator's pointer is read through q, so both map one section, and
    // the slot takes the link's 100 as its size.
    std::strcpy(p, "same memory");
    EXPECT_STREQ("same memory", q);
    EXPECT_EQ(100u, SlotOf(q).m_u32Size);
    Free(q);
    Free(p);
    close(plainFd);
    EXPECT_TRUE(OsMemTableValidate(g_posmem->Impl()));
}

TEST_F(SharedTest, LinksIntoOtherProcessesChecked)
{
    // A plain file's descriptor in another process of this user.
    std::string plainPath = dir.File("plain");
    WriteFile(plainPath, "plain");
    std::string report = dir.File("holdfd.out");
    pid_t child = SpawnSelf("holdfd", plainPath, report);
    ASSERT_GT(child, 0);
    int pid = 0;
    int fd = -1;
    // The child's pid and descriptor are read from its report, so the link names a real descriptor
    // in a live process of this user.
    ASSERT_TRUE(ReadPidAndFd(report, &pid, &fd));
    std::string link = dir.File("child.lnk");
    WriteFile(link, Format(kLinkFormat, static_cast<unsigned long long>(pid),
                           reinterpret_cast<void*>(intptr_t(fd)), 5) +
                        std::string(1, '\0'));
    EXPECT_EQ(nullptr, g_posmem->OsMemSharedAlloc(OS_SHAREDALLOC_OPEN, link.c_str(), 0, 0, -1,
                                                  OS_SHAREDLOCK_NONE, 0, OS_HERE));
    // The child is ended only after the call, so the process and descriptor existed while the link
    // was checked.
    EndChild(child);
    if (vymtest::LogWrites(cap))
    {
        EXPECT_EQ(1, cap.Count(" VA mem>>> DuplicateHandle failed...<" + link + ">"));
    }

    // A section of another user's process: as root one is made by a child that gives up
    // root; otherwise the first process of the system serves when it is another user's.
    pid_t other = -1;
    // These defaults serve the non-root path, where process 1 of another user is named.
    int otherFd = 3;
    int otherPid = 1;
    struct stat st;
    if (geteuid() == 0)
    {
        other = SpawnSelf("nobody", "", dir.File("nobody.out"));
        ASSERT_GT(other, 0);
        ASSERT_TRUE(ReadPidAndFd(dir.File("nobody.out"), &otherPid, &otherFd));
        ASSERT_GE(otherFd, 0);
    }
    else if (stat("/proc/1", &st) != 0 || st.st_uid == geteuid())
    {
        GTEST_SKIP() << "no process of another user can be arranged here";
    }
    std::string foreign = dir.File("foreign.lnk");
    // The link names the other user's pid and handle with a length of 4096, the size the "nobody"
    // role created.
    WriteFile(foreign, Format(kLinkFormat, static_cast<unsigned long long>(otherPid),
                              reinterpret_cast<void*>(intptr_t(otherFd)), 4096) +
                           std::string(1, '\0'));
    cap.Clear();
    EXPECT_EQ(nullptr, g_posmem->OsMemSharedAlloc(OS_SHAREDALLOC_OPEN, foreign.c_str(), 0, 0, -1,
                                                  OS_SHAREDLOCK_NONE, 0, OS_HERE));
    if (other > 0)
    {
        EndChild(other);
    }
    if (vymtest::LogWrites(cap))
    {
        EXPECT_EQ(1, cap.Count(" VA mem>>> OpenProcess failed...<" + foreign + ">"));
    }
}

TEST_F(SharedTest, AnOverlongLinkIsRefused)
{
    std::string path = dir.File("long");
    // "<osmem>" plus 293 spaces is 300 bytes. With OS_SHAREDFLAG_PAGEFILE the file is read as a
    // link and refused because it is longer than 256 bytes.
    WriteFile(path, "<osmem>" + std::string(293, ' '));
    EXPECT_EQ(nullptr, g_posmem->OsMemSharedAlloc(OS_SHAREDALLOC_OPEN, path.c_str(), 0, 0, -1,
                                                  OS_SHAREDLOCK_NONE, OS_SHAREDFLAG_PAGEFILE, OS_HERE));
    // Without the flag a file that long is plain data.
    void* p = g_posmem->OsMemSharedAlloc(OS_SHAREDALLOC_OPEN, path.c_str(), 0, 0, -1, OS_SHAREDLOCK_NONE, 0,
                                         OS_HERE);
    EXPECT_NE(nullptr, p);
    Free(p);
    VYMTEST_SKIP_WITHOUT_LOG(cap);
    EXPECT_EQ(1, cap.Count(" VA XML link overflow...(got 300, but only have 256)"));
}

// ---------------------------------------------------------------------------------------
// Refusals and failures.

TEST_F(SharedTest, BadRequestsAreRefusedBeforeAnythingIsMapped)
{
    std::string path = dir.File("small");
    WriteFile(path, Pattern(1000));
    // The fields are kind, size, offset, view, lock, flags, the expected message, and whether a
    // table dump follows. The first two cases break the rule that only OPEN may ask for a view of
    // -1, and they log no dump.
    struct Case
    {
        uint32_t kind;
        int64_t size;
        uint64_t offset;
        int64_t view;
        uint32_t lock;
        uint32_t flags;
        const char* message;
        bool report;
    } cases[] = {
        {OS_SHAREDALLOC_CREATE, 100, 0, 0, 1, 0,
         "mem>>> a_sizetView can only be -1 for OS_SHAREDALLOC_OPEN...", false},
        {OS_SHAREDALLOC_OPENORCREATE, 100, 0, -1, 1, 0,
         "mem>>> a_sizetView can only be -1 for OS_SHAREDALLOC_OPEN...", false},
        {9, 100, 0, 100, 1, 0, "mem>>> Unrecognized a_eossharedalloc...<9>", true},
        {OS_SHAREDALLOC_OPEN, 0, 0, -1, 7, 0, "mem>>> Unrecognized a_eossharedlock...<7>", true},
        {OS_SHAREDALLOC_OPEN, 0, 1000, -1, 1, 0, "mem>>> MapViewOfFile failed...", true},
        {OS_SHAREDALLOC_OPEN, 0, 900, 200, 1, 0, "mem>>> MapViewOfFile failed...", true},
        {OS_SHAREDALLOC_OPEN, 0x100000000ll, 0, 10, 1, 0, "mem>>> file is too large for 32-bit lengths...",
         true},
        // A read-only section cannot reach past the file.
        {OS_SHAREDALLOC_OPEN, 5000, 0, 10, 1, OS_SHAREDFLAG_READONLY, "mem>>> CreateFileMapping failed...",
         true},
    };
    const COsMemImpl* impl = g_posmem->Impl();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        cap.Clear();
        // The current count is taken before each call and must be unchanged after it, so a refused
        // request leaves no slot behind.
        uint32_t cc = impl->m_u32CC;
        EXPECT_EQ(nullptr, g_posmem->OsMemSharedAlloc(c.kind, path.c_str(), c.size, c.offset, c.view, c.lock,
                                                      c.flags, "bad.cpp", 3));
        EXPECT_EQ(cc, impl->m_u32CC);
        if (vymtest::LogWrites(cap))
        {
            EXPECT_EQ(1, cap.Count(std::string(" VA ") + c.message));
            EXPECT_NE(
                std::string::npos,
                cap.LineWith(" VE mem>>> Error occurred here...").find(vymtest::SourceColumns("bad", 3)));
            EXPECT_EQ(c.report ? 1 : 0, cap.Count("OsMemDump begin..."));
        }
    }
    // No refused request changed the file's bytes or its length.
    EXPECT_EQ(Pattern(1000), vymtest::ReadFile(path));
    EXPECT_TRUE(OsMemTableValidate(impl));
}

TEST_F(SharedTest, FilesOfFourGibibytesAreRefused)
{
    std::string path = dir.File("huge");
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate to 2^32 + 1 makes the file sparse. If the file system refuses, the test is
    // skipped.
    bool sparse = ftruncate(fd, 0x100000000ll + 1) == 0;
    close(fd);
    if (!sparse)
    {
        GTEST_SKIP() << "the file system here cannot hold a sparse 4 GiB file";
    }
    EXPECT_EQ(nullptr, g_posmem->OsMemSharedAlloc(OS_SHAREDALLOC_OPEN, path.c_str(), 0, 0, -1,
                                                  OS_SHAREDLOCK_NONE, 0, OS_HERE));
    if (vymtest::LogWrites(cap))
    {
        // The refusal logs the path and the exact length, 4294967297.
        EXPECT_EQ(1, cap.Count(Format(" VA mem>>> file is too large for 32-bit lengths...<%s> %llu",
                                      path.c_str(), 0x100000001ull)));
    }
}

TEST_F(SharedTest, AFailedAllocationDumpsTheTableAndWritesTheReport)
{
    // A live plain block gives the table dump an entry to print.
    void* kept = g_posmem->OsMemAlloc(10, OS_HERE, OS_LOGFLAG_NORMAL, true, nullptr);
    // The directory does not exist, so creating the file fails.
    std::string path = dir.File("missing/dir/file");
    const COsMemImpl* impl = g_posmem->Impl();
    uint32_t ac = impl->m_u32AC;
    EXPECT_EQ(nullptr, g_posmem->OsMemSharedAlloc(OS_SHAREDALLOC_CREATE, path.c_str(), 100, 0, 100,
                                                  OS_SHAREDLOCK_NONE, 0, "fail.cpp", 9));
    // The failed call still counts one allocation, while the current count stays at the one plain
    // block.
    EXPECT_EQ(ac + 1, impl->m_u32AC);
    EXPECT_EQ(1u, impl->m_u32CC);
    g_posmem->OsMemFree(kept, OS_HERE, OS_LOGFLAG_NORMAL, true);
    VYMTEST_SKIP_WITHOUT_LOG(cap);
    EXPECT_EQ(1, cap.Count(" VA mem>>> CreateFile failed...<" + path + "> 2"));
    EXPECT_NE(std::string::npos,
              cap.LineWith(" VE mem>>> Error occurred here...").find(vymtest::SourceColumns("fail", 9)));
    EXPECT_EQ(1, cap.Count("OsMemDump begin..."));
    EXPECT_EQ(1, cap.Count(Format(" VE 0000       malloc %p(%p) s:74", kept, kept)));
    int reports = 0;
    // Exactly one file starting with "VymMemCrash_" must sit in the log's directory after the
    // failure.
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(cap.Path()).parent_path()))
    {
        reports += entry.path().filename().string().rfind("VymMemCrash_", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(1, reports);
}

TEST_F(SharedTest, SharedModeDecidesPlacement)
{
    // The first request decides the mode; both forms of SetSharedMode change it.
    std::string path = dir.File("mode");
    void* p = g_posmem->OsMemSharedAlloc(OS_SHAREDALLOC_CREATE, path.c_str(), 10, 0, 10, 1, 0, OS_HERE);
    ASSERT_NE(nullptr, p);
    Free(p);
    // The one-argument SetSharedMode returns the previous mode, here the default that the first
    // request fixed.
    EXPECT_EQ(uint32_t(OS_SHAREDMODE_MAPPAGEFILEASNEEDED), g_posmem->SetSharedMode(OS_SHAREDMODE_MAPFILEALL));
    p = g_posmem->OsMemSharedAlloc(OS_SHAREDALLOC_CREATETEMPORARY, path.c_str(), 10, 0, 10, 1, 0, OS_HERE);
    ASSERT_NE(nullptr, p);
    // Under OS_SHAREDMODE_MAPFILEALL a temporary block is the file itself: WHOLEFILE is set and no
    // link is written.
    EXPECT_EQ(uint32_t(OS_MEMSLOT_WHOLEFILE | OS_MEMSLOT_TEMPORARY), SlotOf(p).m_u32Flags); // the file itself
    Free(p);
    // The two-argument form returns a status instead. Under OS_SHAREDMODE_MAPPAGEFILEALL the block
    // gains LINKCREATOR.
    EXPECT_EQ(OS_STS_SUCCESS, g_posmem->SetSharedMode(OS_SHAREDMODE_MAPPAGEFILEALL, OS_HERE));
    p = g_posmem->OsMemSharedAlloc(OS_SHAREDALLOC_CREATETEMPORARY, path.c_str(), 10, 0, 10, 1, 0, OS_HERE);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(uint32_t(OS_MEMSLOT_WHOLEFILE | OS_MEMSLOT_TEMPORARY | OS_MEMSLOT_LINKCREATOR),
              SlotOf(p).m_u32Flags);
    Free(p);
    // An unknown mode 9 still returns the previous mode and is logged as unknown.
    EXPECT_EQ(uint32_t(OS_SHAREDMODE_MAPPAGEFILEALL), g_posmem->SetSharedMode(9));
    VYMTEST_SKIP_WITHOUT_LOG(cap);
    EXPECT_EQ(1, cap.Count("mem>>> new shared mode is OS_SHAREDMODE_MAPFILEALL"));
    // The two-argument change logged no "new shared mode" line, while the one-argument change and
    // the unknown mode each logged one.
    EXPECT_EQ(0, cap.Count("mem>>> new shared mode is OS_SHAREDMODE_MAPPAGEFILEALL"));
    EXPECT_EQ(1, cap.Count("mem>>> new shared mode is unknown...9"));
}

TEST_F(SharedTest, GroupTableLivesInASharedBlock)
{
    // The pid in the group name keeps concurrent runs from sharing one table file.
    std::string group = "vymshmtest-" + std::to_string(getpid());
    COsSync member;
    ASSERT_EQ(OS_STS_SUCCESS, member.EventCreate((group + "-a").c_str(), group.c_str()));
    char path[OS_PATH_SIZE];
    char system[OS_PATH_SIZE];
    OsSyncSystemName(group.c_str(), system, sizeof(system));
    // The table's file path comes from the group's system name, so it can be queried by name and
    // stat'ed.
    ASSERT_TRUE(plat::SharedTablePath(nullptr, system, path, sizeof(path)));
    OsMemSettings s;
    ASSERT_EQ(OS_STS_SUCCESS, g_posmem->ManageQuery(path, &s, false));
    EXPECT_EQ(uint32_t(OS_MEMTYPE_MEMORYMAP), s.u32Type);
    EXPECT_EQ(2128u, s.u32Size);
    struct stat st;
    ASSERT_EQ(0, stat(path, &st));
    // The table file is readable and writable by its owner only.
    EXPECT_EQ(0600u, st.st_mode & 0777);
    member.Close();
    // Closing the last member releases the table block, so a query by the same path fails. The
    // file is unlinked here afterwards.
    EXPECT_EQ(OS_STS_FAIL, g_posmem->ManageQuery(path, &s, true));
    unlink(path);
}
} // namespace
