// POSIX back end: processes and the machine. Calls posix_spawn, pidfd_open, /proc reads,
// geteuid, timerfd (alarm clock), the power state file, perf_event_open breakpoints.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/hw_breakpoint.h>
#include <linux/perf_event.h>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include "../platform_error.h"
#include "../platform_process.h"

// Handed to the child, so it inherits the current environment.
extern char** environ;

namespace plat
{
Handle ProcessAdopt(int a_iPidfd, uint64_t a_u64ProcessId);

// Returns 0 on failure with the last error set. A name without a slash is searched on PATH through
// posix_spawnp.
Handle ProcessSpawn(const char* a_szProgram, const char* const* a_pszArgv, const char* a_szDirectory,
                    bool a_bNewSession, uint64_t* a_pu64ProcessId)
{
    if (a_szProgram == nullptr || *a_szProgram == '\0' || a_pszArgv == nullptr)
    {
        errno = EINVAL;
        SetLastErrorFromSystem();
        return 0;
    }
    // The child changes directory before the program is looked up: a relative path is made
    // absolute first so it still names the same file.
    std::string l_program = a_szProgram;
    bool l_bSearch = strchr(a_szProgram, '/') == nullptr;
    if (!l_bSearch && a_szProgram[0] != '/')
    {
        char l_szCwd[PATH_MAX];
        if (getcwd(l_szCwd, sizeof(l_szCwd)) == nullptr)
        {
            SetLastErrorFromSystem();
            return 0;
        }
        // A relative path such as "bin/tool" with current directory "/work" becomes
        // "/work/bin/tool".
        l_program = std::string(l_szCwd) + "/" + a_szProgram;
    }
    posix_spawn_file_actions_t l_actions;
    posix_spawnattr_t l_attr;
    posix_spawn_file_actions_init(&l_actions);
    posix_spawnattr_init(&l_attr);
    if (a_szDirectory != nullptr && *a_szDirectory != '\0')
    {
        posix_spawn_file_actions_addchdir_np(&l_actions, a_szDirectory);
    }
    // Signals our caller may have blocked or ignored are not the child's business.
    sigset_t l_sigset;
    sigemptyset(&l_sigset);
    posix_spawnattr_setsigmask(&l_attr, &l_sigset);
    sigset_t l_sigdefault;
    sigemptyset(&l_sigdefault);
    // These signals start at their default action in the child, and the empty mask above unblocks
    // every signal.
    for (int l_iSig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2})
    {
        sigaddset(&l_sigdefault, l_iSig);
    }
    posix_spawnattr_setsigdefault(&l_attr, &l_sigdefault);
    short l_sFlags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (a_bNewSession)
    {
        // The child leads a new session, detached from the caller's controlling terminal.
        l_sFlags |= POSIX_SPAWN_SETSID;
    }
    posix_spawnattr_setflags(&l_attr, l_sFlags);
    pid_t l_pid = 0;
    int l_iError = l_bSearch ? posix_spawnp(&l_pid, l_program.c_str(), &l_actions, &l_attr,
                                            const_cast<char* const*>(a_pszArgv), environ)
                             : posix_spawn(&l_pid, l_program.c_str(), &l_actions, &l_attr,
                                           const_cast<char* const*>(a_pszArgv), environ);
    posix_spawn_file_actions_destroy(&l_actions);
    posix_spawnattr_destroy(&l_attr);
    // posix_spawn returns its error number instead of setting errno, so it is copied into errno
    // for SetLastErrorFromSystem.
    if (l_iError != 0)
    {
        errno = l_iError;
        SetLastErrorFromSystem();
        return 0;
    }
    // The pidfd refers to this child even after its process id is reused.
    int l_iFd = static_cast<int>(syscall(SYS_pidfd_open, l_pid, 0));
    if (l_iFd < 0)
    {
        SetLastErrorFromSystem();
        return 0;
    }
    // Keeps the pidfd from passing to programs this process runs later.
    fcntl(l_iFd, F_SETFD, FD_CLOEXEC);
    if (a_pu64ProcessId != nullptr)
    {
        *a_pu64ProcessId = static_cast<uint64_t>(l_pid);
    }
    return ProcessAdopt(l_iFd, static_cast<uint64_t>(l_pid));
}

namespace
{
// One read of at most a_sizetBuffer - 1 bytes, then a terminator; longer content is cut short.
bool ReadSmallFile(const std::string& a_path, char* a_szBuffer, size_t a_sizetBuffer, size_t* a_psizetRead)
{
    int l_iFd = open(a_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (l_iFd < 0)
    {
        return false;
    }
    ssize_t l_ss = read(l_iFd, a_szBuffer, a_sizetBuffer - 1);
    close(l_iFd);
    if (l_ss < 0)
    {
        return false;
    }
    a_szBuffer[l_ss] = '\0';
    *a_psizetRead = static_cast<size_t>(l_ss);
    return true;
}

const char* BaseName(const char* a_szPath)
{
    const char* l_sz = strrchr(a_szPath, '/');
    return l_sz == nullptr ? a_szPath : l_sz + 1;
}
} // namespace

// Calls a_pfn for each numbered /proc entry whose image name is known; a false return stops the
// walk. The name is in a local buffer, valid only during the call.
bool ProcessList(ProcessVisit a_pfn, void* a_pvContext)
{
    DIR* l_pdir = opendir("/proc");
    if (l_pdir == nullptr)
    {
        SetLastErrorFromSystem();
        return false;
    }
    for (struct dirent* l_pent = readdir(l_pdir); l_pent != nullptr; l_pent = readdir(l_pdir))
    {
        char* l_szEnd = nullptr;
        unsigned long l_ulPid = strtoul(l_pent->d_name, &l_szEnd, 10);
        // Non-numeric entries such as "self" are skipped.
        if (l_ulPid == 0 || l_szEnd == nullptr || *l_szEnd != '\0')
        {
            continue;
        }
        std::string l_dir = std::string("/proc/") + l_pent->d_name;
        // The image name: the program file the process runs when we may see it, else the
        // first word of its command line, else the kernel's short name.
        char l_sz[PATH_MAX + 1];
        const char* l_szImage = nullptr;
        // readlink does not add a terminator, and it fails for other users' processes when access
        // is refused.
        ssize_t l_ss = readlink((l_dir + "/exe").c_str(), l_sz, PATH_MAX);
        if (l_ss > 0)
        {
            l_sz[l_ss] = '\0';
            // The kernel appends " (deleted)" when the program file was removed after the process
            // started.
            char* l_szDeleted = strstr(l_sz, " (deleted)");
            if (l_szDeleted != nullptr)
            {
                *l_szDeleted = '\0';
            }
            l_szImage = BaseName(l_sz);
        }
        size_t l_sizet = 0;
        // Arguments are separated by NUL bytes, so the buffer reads as the first argument; it is
        // empty for kernel threads.
        if (l_szImage == nullptr && ReadSmallFile(l_dir + "/cmdline", l_sz, sizeof(l_sz), &l_sizet) &&
            l_sizet > 0)
        {
            l_szImage = BaseName(l_sz);
        }
        if (l_szImage == nullptr && ReadSmallFile(l_dir + "/comm", l_sz, sizeof(l_sz), &l_sizet))
        {
            // The short name ends with a newline.
            char* l_szNl = strchr(l_sz, '\n');
            if (l_szNl != nullptr)
            {
                *l_szNl = '\0';
            }
            l_szImage = l_sz;
        }
        if (l_szImage == nullptr || *l_szImage == '\0')
        {
            continue;
        }
        if (!a_pfn(static_cast<uint64_t>(l_ulPid), l_szImage, a_pvContext))
        {
            break;
        }
    }
    closedir(l_pdir);
    return true;
}

bool IsAdministrator()
{
    return geteuid() == 0;
}

const char* PowerStateFile()
{
    return "/sys/power/state";
}

bool PowerCheckRight(const char* a_szStateFile)
{
    // access checks the real, not the effective, user id.
    if (access(a_szStateFile, W_OK) != 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    return true;
}

int PowerAlarmCreate()
{
    // An alarm clock can wake the machine from suspend; creating one needs the wake-alarm
    // capability.
    int l_iFd = timerfd_create(CLOCK_REALTIME_ALARM, TFD_CLOEXEC);
    if (l_iFd < 0)
    {
        SetLastErrorFromSystem();
    }
    return l_iFd;
}

// The due time is an absolute wall-clock time in 100-ns units since the Unix epoch, as UtcNow100ns
// returns: 15000000005 gives 1500 s and 500 ns. A zero interval makes it fire once.
bool PowerAlarmSet(int a_iAlarm, int64_t a_s64DueTime100ns)
{
    struct itimerspec l_its;
    memset(&l_its, 0, sizeof(l_its));
    l_its.it_value.tv_sec = static_cast<time_t>(a_s64DueTime100ns / 10000000);
    l_its.it_value.tv_nsec = static_cast<long>((a_s64DueTime100ns % 10000000) * 100);
    if (timerfd_settime(a_iAlarm, TFD_TIMER_ABSTIME, &l_its, nullptr) != 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    return true;
}

void PowerAlarmClose(int a_iAlarm)
{
    if (a_iAlarm >= 0)
    {
        close(a_iAlarm);
    }
}

bool PowerRequestSleep(const char* a_szStateFile, bool a_bHibernate)
{
    int l_iFd = open(a_szStateFile, O_WRONLY | O_CLOEXEC);
    if (l_iFd < 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    // "mem" suspends to memory and "disk" hibernates; a short write counts as failure.
    const char* l_sz = a_bHibernate ? "disk" : "mem";
    ssize_t l_ss = write(l_iFd, l_sz, strlen(l_sz));
    if (l_ss != static_cast<ssize_t>(strlen(l_sz)))
    {
        SetLastErrorFromSystem();
        close(l_iFd);
        return false;
    }
    close(l_iFd);
    return true;
}

int64_t UtcNow100ns()
{
    struct timespec l_ts;
    clock_gettime(CLOCK_REALTIME, &l_ts);
    // 2 s and 350 ns give 20000003 units of 100 ns.
    return static_cast<int64_t>(l_ts.tv_sec) * 10000000 + l_ts.tv_nsec / 100;
}

// Type 0 is execute, 2 is write, anything else read or write; thread 0 means the calling thread.
// Returns a counter descriptor, -1 on failure, counting user-mode hits on any CPU.
int BreakpointSet(uint64_t a_u64ThreadId, int a_iType, int a_iLengthBytes, uint64_t a_u64Address)
{
    struct perf_event_attr l_attr;
    memset(&l_attr, 0, sizeof(l_attr));
    l_attr.type = PERF_TYPE_BREAKPOINT;
    l_attr.size = sizeof(l_attr);
    l_attr.bp_type = a_iType == 0 ? HW_BREAKPOINT_X : (a_iType == 2 ? HW_BREAKPOINT_W : HW_BREAKPOINT_RW);
    l_attr.bp_addr = a_u64Address;
    // Execute breakpoints take the length of a pointer.
    l_attr.bp_len = a_iType == 0 ? sizeof(long) : static_cast<uint64_t>(a_iLengthBytes);
    l_attr.exclude_kernel = 1;
    l_attr.exclude_hv = 1;
    pid_t l_tid =
        a_u64ThreadId == 0 ? static_cast<pid_t>(syscall(SYS_gettid)) : static_cast<pid_t>(a_u64ThreadId);
    int l_iFd = static_cast<int>(syscall(SYS_perf_event_open, &l_attr, l_tid, -1, -1, PERF_FLAG_FD_CLOEXEC));
    if (l_iFd < 0)
    {
        SetLastErrorFromSystem();
    }
    return l_iFd;
}

bool BreakpointClear(int a_iBreakpoint)
{
    // Closing the descriptor removes the breakpoint; any failure is reported as EBADF.
    if (a_iBreakpoint < 0 || close(a_iBreakpoint) != 0)
    {
        errno = EBADF;
        SetLastErrorFromSystem();
        return false;
    }
    return true;
}

// Reads the hit count kept by the counter; -1 when the read fails.
int64_t BreakpointHits(int a_iBreakpoint)
{
    uint64_t l_u64Count = 0;
    if (read(a_iBreakpoint, &l_u64Count, sizeof(l_u64Count)) != static_cast<ssize_t>(sizeof(l_u64Count)))
    {
        SetLastErrorFromSystem();
        return -1;
    }
    return static_cast<int64_t>(l_u64Count);
}
} // namespace plat
