// POSIX back end of the configuration: may call getenv, stat, opendir, unlink, rmdir,
// chmod, open/fcntl (open-file-description locks), dlopen(RTLD_NOLOAD),
// sysconf, sched_setaffinity, cpuid and read /proc and /sys. No logging here.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "../platform_config.h"
#include "../platform_env.h"
#include "../platform_error.h"
#include "../platform_file.h"

extern char** environ;

namespace plat
{
namespace
{
// Fails when the text needs more than a_sizetBuffer bytes with its terminator (a 5-character
// source needs 6); a buffer that cannot hold it is left as an empty string.
bool CopyOut(const char* a_szSource, char* a_szBuffer, size_t a_sizetBuffer)
{
    size_t l_n = strlen(a_szSource);
    if (a_szBuffer == nullptr || l_n >= a_sizetBuffer)
    {
        if (a_szBuffer != nullptr && a_sizetBuffer > 0)
        {
            a_szBuffer[0] = 0;
        }
        return false;
    }
    memcpy(a_szBuffer, a_szSource, l_n + 1);
    return true;
}

// $VAR when it is an absolute path, else home + a_szBelowHome.
bool XdgDirectory(const char* a_szVar, const char* a_szBelowHome, char* a_szPath, size_t a_sizetPath)
{
    const char* l_sz = getenv(a_szVar);
    // A relative value of the variable is ignored and the home-based default is used instead.
    if (l_sz != nullptr && l_sz[0] == '/')
    {
        return CopyOut(l_sz, a_szPath, a_sizetPath);
    }
    char l_szHome[4096];
    if (!HomeDirectory(l_szHome, sizeof(l_szHome)))
    {
        return false;
    }
    int l_n = snprintf(a_szPath, a_sizetPath, "%s/%s", l_szHome, a_szBelowHome);
    // snprintf returns the length it wanted, so a value of a_sizetPath or more means the path was
    // cut short and counts as failure.
    return l_n > 0 && static_cast<size_t>(l_n) < a_sizetPath;
}

int64_t MtimeNs(const struct stat& a_st)
{
    // Whole seconds and the nanosecond part become one count: 5 s and 250 ns give 5000000250.
    return static_cast<int64_t>(a_st.st_mtim.tv_sec) * 1000000000LL + a_st.st_mtim.tv_nsec;
}

// Reads at most a_sizetBuffer - 1 bytes and always terminates the text; a read error stops early
// but still returns true with what was read, and only a failed open returns false.
bool ReadSmallFile(const char* a_szPath, char* a_szBuffer, size_t a_sizetBuffer)
{
    int l_fd = open(a_szPath, O_RDONLY | O_CLOEXEC);
    if (l_fd < 0)
    {
        return false;
    }
    size_t l_sizetDone = 0;
    while (l_sizetDone + 1 < a_sizetBuffer)
    {
        ssize_t l_n = read(l_fd, a_szBuffer + l_sizetDone, a_sizetBuffer - 1 - l_sizetDone);
        // An interrupted read is retried rather than treated as end of file.
        if (l_n < 0 && errno == EINTR)
        {
            continue;
        }
        if (l_n <= 0)
        {
            break;
        }
        l_sizetDone += static_cast<size_t>(l_n);
    }
    close(l_fd);
    a_szBuffer[l_sizetDone] = 0;
    return true;
}

// The number after "Key:" in a /proc file of "Key: value" lines; -1 when absent.
int64_t ProcField(const char* a_szText, const char* a_szKey)
{
    size_t l_n = strlen(a_szKey);
    // Only line starts are compared, and the ':' must follow the key at once, so "Committed" would
    // not match a "Committed_AS:" line.
    for (const char* l_p = a_szText; l_p != nullptr && *l_p != 0;)
    {
        if (strncmp(l_p, a_szKey, l_n) == 0 && l_p[l_n] == ':')
        {
            // strtoll skips the spaces or tab after the colon: "TracerPid:\t123" gives 123.
            return strtoll(l_p + l_n + 1, nullptr, 10);
        }
        l_p = strchr(l_p, '\n');
        if (l_p != nullptr)
        {
            ++l_p;
        }
    }
    return -1;
}
} // namespace

bool AppDataDirectory(char* a_szPath, size_t a_sizetPath)
{
    return XdgDirectory("XDG_DATA_HOME", ".local/share", a_szPath, a_sizetPath);
}

bool DesktopDirectory(char* a_szPath, size_t a_sizetPath)
{
    const char* l_sz = getenv("XDG_DESKTOP_DIR");
    if (l_sz != nullptr && l_sz[0] == '/')
    {
        return CopyOut(l_sz, a_szPath, a_sizetPath);
    }
    char l_szHome[4096];
    if (!HomeDirectory(l_szHome, sizeof(l_szHome)))
    {
        return false;
    }
    // The user-dirs file holds XDG_DESKTOP_DIR="$HOME/Desktop".
    char l_szDirs[4096];
    char l_szFile[4200];
    if (ConfigDirectory(l_szDirs, sizeof(l_szDirs)) &&
        snprintf(l_szFile, sizeof(l_szFile), "%s/user-dirs.dirs", l_szDirs) > 0)
    {
        char* l_szText = static_cast<char*>(malloc(16384));
        if (l_szText != nullptr && ReadSmallFile(l_szFile, l_szText, 16384))
        {
            // Searching with the leading newline matches the key only at the start of a line; the
            // first line has no newline before it and is checked separately.
            const char* l_p = strstr(l_szText, "\nXDG_DESKTOP_DIR=\"");
            if (l_p == nullptr && strncmp(l_szText, "XDG_DESKTOP_DIR=\"", 17) == 0)
            {
                // Starting one byte before the text makes the shared step of 18 below land just
                // past the opening quote, the same as for the 18-character pattern with its
                // newline.
                l_p = l_szText - 1;
            }
            if (l_p != nullptr)
            {
                l_p += 18;
                const char* l_pEnd = strchr(l_p, '"');
                if (l_pEnd != nullptr)
                {
                    char l_szValue[4096];
                    size_t l_n = static_cast<size_t>(l_pEnd - l_p);
                    if (l_n < sizeof(l_szValue))
                    {
                        memcpy(l_szValue, l_p, l_n);
                        l_szValue[l_n] = 0;
                        int l_iWritten = -1;
                        // "$HOME/Desktop" becomes the home directory followed by "/Desktop"; a
                        // value that is neither $HOME-based nor absolute falls through to the
                        // default.
                        if (strncmp(l_szValue, "$HOME", 5) == 0)
                        {
                            l_iWritten = snprintf(a_szPath, a_sizetPath, "%s%s", l_szHome, l_szValue + 5);
                        }
                        else if (l_szValue[0] == '/')
                        {
                            l_iWritten = snprintf(a_szPath, a_sizetPath, "%s", l_szValue);
                        }
                        if (l_iWritten > 0 && static_cast<size_t>(l_iWritten) < a_sizetPath)
                        {
                            free(l_szText);
                            return true;
                        }
                    }
                }
            }
        }
        // Also reached when malloc failed, since free of null does nothing.
        free(l_szText);
    }
    // Fallback in every other case: home directory plus "/Desktop".
    int l_n = snprintf(a_szPath, a_sizetPath, "%s/Desktop", l_szHome);
    return l_n > 0 && static_cast<size_t>(l_n) < a_sizetPath;
}

bool SystemDirectory(char* a_szPath, size_t a_sizetPath)
{
    return CopyOut("/usr/lib", a_szPath, a_sizetPath);
}

bool MultimediaDirectory(char* a_szPath, size_t a_sizetPath)
{
    return CopyOut("/usr/share/sounds", a_szPath, a_sizetPath);
}

bool ConfigDirectory(char* a_szPath, size_t a_sizetPath)
{
    return XdgDirectory("XDG_CONFIG_HOME", ".config", a_szPath, a_sizetPath);
}

bool MachineConfigDirectory(char* a_szPath, size_t a_sizetPath)
{
    return CopyOut("/etc", a_szPath, a_sizetPath);
}

bool PathExists(const char* a_szPath)
{
    struct stat l_st;
    if (a_szPath == nullptr || stat(a_szPath, &l_st) != 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    return true;
}

bool IsDirectory(const char* a_szPath)
{
    return DirectoryExists(a_szPath);
}

bool FileModifiedNs(const char* a_szPath, int64_t* a_ps64Ns)
{
    struct stat l_st;
    if (a_szPath == nullptr || a_ps64Ns == nullptr || stat(a_szPath, &l_st) != 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    *a_ps64Ns = MtimeNs(l_st);
    return true;
}

bool FileFacts(const char* a_szPath, int64_t* a_ps64ModifiedNs, uint64_t* a_pu64Size)
{
    struct stat l_st;
    if (a_szPath == nullptr || a_ps64ModifiedNs == nullptr || a_pu64Size == nullptr ||
        stat(a_szPath, &l_st) != 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    *a_ps64ModifiedNs = MtimeNs(l_st);
    *a_pu64Size = static_cast<uint64_t>(l_st.st_size);
    return true;
}

bool RemoveTree(const char* a_szPath)
{
    struct stat l_st;
    // lstat keeps a symbolic link from being followed, so a link is unlinked and not what it
    // points to; a path that is already gone counts as removed.
    if (a_szPath == nullptr || lstat(a_szPath, &l_st) != 0)
    {
        return errno == ENOENT;
    }
    if (!S_ISDIR(l_st.st_mode))
    {
        if (unlink(a_szPath) != 0 && errno != ENOENT)
        {
            SetLastErrorFromSystem();
            return false;
        }
        return true;
    }
    DIR* l_pdir = opendir(a_szPath);
    if (l_pdir == nullptr)
    {
        SetLastErrorFromSystem();
        return false;
    }
    bool l_bOk = true;
    size_t l_sizetBase = strlen(a_szPath);
    // A failing child does not stop the walk: the rest are still removed and the result is the
    // logical and of all of them.
    for (struct dirent* l_pent = readdir(l_pdir); l_pent != nullptr; l_pent = readdir(l_pdir))
    {
        if (strcmp(l_pent->d_name, ".") == 0 || strcmp(l_pent->d_name, "..") == 0)
        {
            continue;
        }
        size_t l_sizet = l_sizetBase + 1 + strlen(l_pent->d_name) + 1;
        char* l_szChild = static_cast<char*>(malloc(l_sizet));
        if (l_szChild == nullptr)
        {
            // Running out of memory ends the walk, but rmdir below is still tried (and fails while
            // entries remain).
            l_bOk = false;
            break;
        }
        snprintf(l_szChild, l_sizet, "%s/%s", a_szPath, l_pent->d_name);
        l_bOk = RemoveTree(l_szChild) && l_bOk;
        free(l_szChild);
    }
    closedir(l_pdir);
    // ENOENT is accepted, so a directory that vanished meanwhile is not a failure.
    if (rmdir(a_szPath) != 0 && errno != ENOENT)
    {
        SetLastErrorFromSystem();
        return false;
    }
    return l_bOk;
}

bool RemoveEmptyDirectory(const char* a_szPath)
{
    if (a_szPath == nullptr || rmdir(a_szPath) != 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    return true;
}

bool SetPermissions(const char* a_szPath, uint32_t a_u32Mode)
{
    if (a_szPath == nullptr || chmod(a_szPath, static_cast<mode_t>(a_u32Mode)) != 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    return true;
}

bool DirectoryForEach(const char* a_szPath, DirectoryEntryFn a_pfn, void* a_pv)
{
    if (a_szPath == nullptr || a_pfn == nullptr)
    {
        SetLastError(EINVAL);
        return false;
    }
    int l_fdDir = open(a_szPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (l_fdDir < 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    // On success the DIR owns the descriptor, and closedir at the end closes it; only on failure
    // is it closed by hand.
    DIR* l_pdir = fdopendir(l_fdDir);
    if (l_pdir == nullptr)
    {
        SetLastErrorFromSystem();
        close(l_fdDir);
        return false;
    }
    for (struct dirent* l_pent = readdir(l_pdir); l_pent != nullptr; l_pent = readdir(l_pdir))
    {
        if (strcmp(l_pent->d_name, ".") == 0 || strcmp(l_pent->d_name, "..") == 0)
        {
            continue;
        }
        struct stat l_st;
        // Flags of 0 follow symbolic links, so a link to a directory is reported as a directory;
        // an entry that cannot be examined is skipped without failing the walk.
        if (fstatat(l_fdDir, l_pent->d_name, &l_st, 0) != 0)
        {
            continue;
        }
        // Entries arrive in the order readdir gives, with no sorting.
        a_pfn(l_pent->d_name, S_ISDIR(l_st.st_mode), MtimeNs(l_st), a_pv);
    }
    closedir(l_pdir);
    return true;
}

void EnvironmentForEach(EnvironmentStringFn a_pfn, void* a_pv)
{
    if (a_pfn == nullptr || environ == nullptr)
    {
        return;
    }
    for (char** l_pp = environ; *l_pp != nullptr; ++l_pp)
    {
        // Each string is passed as stored, in the form "NAME=value".
        a_pfn(*l_pp, a_pv);
    }
}

bool TracerAttached()
{
    char l_szStatus[8192];
    if (!ReadSmallFile("/proc/self/status", l_szStatus, sizeof(l_szStatus)))
    {
        return false;
    }
    // A non-zero TracerPid is the process id of the tracer; an unreadable status file also gives
    // false.
    return ProcField(l_szStatus, "TracerPid") > 0;
}

bool ModuleLoaded(const char* a_szName)
{
    if (a_szName == nullptr || a_szName[0] == 0)
    {
        return false;
    }
    // RTLD_NOLOAD returns a handle only for a library that is already loaded, but it still adds a
    // reference, which the dlclose below gives back.
    void* l_pv = dlopen(a_szName, RTLD_NOW | RTLD_NOLOAD);
    if (l_pv == nullptr)
    {
        return false;
    }
    dlclose(l_pv);
    return true;
}

bool PageFileInfo(uint64_t* a_pu64Total, uint64_t* a_pu64Available)
{
    if (a_pu64Total == nullptr || a_pu64Available == nullptr)
    {
        return false;
    }
    *a_pu64Total = 0;
    *a_pu64Available = 0;
    char l_szMeminfo[8192];
    if (!ReadSmallFile("/proc/meminfo", l_szMeminfo, sizeof(l_szMeminfo)))
    {
        SetLastErrorFromSystem();
        return false;
    }
    // Both figures are in kB.
    int64_t l_s64CommitLimit = ProcField(l_szMeminfo, "CommitLimit");
    int64_t l_s64Committed = ProcField(l_szMeminfo, "Committed_AS");
    if (l_s64CommitLimit <= 0)
    {
        // Fails without setting the last-error value when the limit is missing or zero.
        return false;
    }
    *a_pu64Total = static_cast<uint64_t>(l_s64CommitLimit) * 1024;
    *a_pu64Available = l_s64Committed >= 0 && l_s64Committed < l_s64CommitLimit
                           ? static_cast<uint64_t>(l_s64CommitLimit - l_s64Committed) * 1024
                           : 0;
    return true;
}

int32_t ConfiguredProcessorCount()
{
    // Counts configured processors, including offline ones; a failing sysconf gives 0.
    long l_n = sysconf(_SC_NPROCESSORS_CONF);
    return l_n > 0 ? static_cast<int32_t>(l_n) : 0;
}

bool Cpuid(uint32_t a_u32Leaf, uint32_t a_au32Regs[4])
{
    memset(a_au32Regs, 0, 4 * sizeof(uint32_t));
#if defined(__x86_64__) || defined(__i386__)
    unsigned int l_a = 0, l_b = 0, l_c = 0, l_d = 0;
    // Sub-leaf 0 is always asked for; off x86 the registers stay 0 and the result is false.
    __cpuid_count(a_u32Leaf, 0, l_a, l_b, l_c, l_d);
    a_au32Regs[0] = l_a;
    a_au32Regs[1] = l_b;
    a_au32Regs[2] = l_c;
    a_au32Regs[3] = l_d;
    return true;
#else
    (void)a_u32Leaf;
    return false;
#endif
}

int32_t ProcessorMhz(int32_t a_lProcessor)
{
    // The current clock of the processor's frequency driver, else the figure of cpuinfo.
    char l_szPath[128];
    char l_szText[64];
    // The driver's file holds kHz: 3600000 gives 3600. A missing file or a value of 0 falls back
    // to /proc/cpuinfo.
    snprintf(l_szPath, sizeof(l_szPath), "/sys/devices/system/cpu/cpu%d/cpufreq/cpuinfo_max_freq",
             a_lProcessor);
    if (ReadSmallFile(l_szPath, l_szText, sizeof(l_szText)))
    {
        long l_lKhz = strtol(l_szText, nullptr, 10);
        if (l_lKhz > 0)
        {
            return static_cast<int32_t>(l_lKhz / 1000);
        }
    }
    int l_fd = open("/proc/cpuinfo", O_RDONLY | O_CLOEXEC);
    if (l_fd < 0)
    {
        return -1;
    }
    FILE* l_pf = fdopen(l_fd, "r");
    if (l_pf == nullptr)
    {
        close(l_fd);
        return -1;
    }
    int32_t l_lResult = -1;
    int32_t l_lCurrent = -1;
    char l_szLine[512];
    while (fgets(l_szLine, sizeof(l_szLine), l_pf) != nullptr)
    {
        // A "processor : N" line starts a processor's block; the speed line of that block is taken
        // only when N is the one asked for.
        if (strncmp(l_szLine, "processor", 9) == 0)
        {
            const char* l_p = strchr(l_szLine, ':');
            l_lCurrent = l_p != nullptr ? static_cast<int32_t>(strtol(l_p + 1, nullptr, 10)) : -1;
        }
        else if (strncmp(l_szLine, "cpu MHz", 7) == 0 && l_lCurrent == a_lProcessor)
        {
            const char* l_p = strchr(l_szLine, ':');
            if (l_p != nullptr)
            {
                // The decimal figure is rounded to the nearest whole MHz: 2893.6 gives 2894. The
                // first match ends the search, and -1 means no speed line was found.
                l_lResult = static_cast<int32_t>(strtod(l_p + 1, nullptr) + 0.5);
            }
            break;
        }
    }
    fclose(l_pf);
    return l_lResult;
}

int32_t ProcessBits()
{
    return static_cast<int32_t>(sizeof(void*) * 8);
}

bool SetAffinityMask(uint64_t a_u64Mask)
{
    cpu_set_t l_set;
    CPU_ZERO(&l_set);
    // Bit i of the mask selects processor i; processors beyond the first 64 cannot be named.
    for (int l_i = 0; l_i < 64 && l_i < CPU_SETSIZE; ++l_i)
    {
        if ((a_u64Mask >> l_i) & 1u)
        {
            CPU_SET(l_i, &l_set);
        }
    }
    // Process id 0 applies the mask to the calling thread only; an empty mask is refused by the
    // kernel.
    if (sched_setaffinity(0, sizeof(l_set), &l_set) != 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    return true;
}
} // namespace plat
