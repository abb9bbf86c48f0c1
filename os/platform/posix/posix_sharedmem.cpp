// POSIX back end: files opened for mapping, sections and views (open, posix_fadvise, dup,
// memfd_create, fcntl seals, mmap, madvise), and the anonymous sections of other processes
// (pidfd_open, /proc/<pid>/status and /proc/<pid>/fd). Nothing here logs; every failure sets
// the last-error value.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "../platform_error.h"
#include "../platform_sharedmem.h"

namespace plat
{
namespace
{
// The name every anonymous section carries; /proc shows it as "/memfd:<name> (deleted)".
constexpr char kSectionName[] = "vymosmem";

int Fd(FileHandle a_h)
{
    return static_cast<int>(a_h);
}

// True when the descriptor link names one of our anonymous sections.
bool NamesSection(const char* a_szLinkPath)
{
    char l_szTarget[PATH_MAX];
    ssize_t l_sLength = readlink(a_szLinkPath, l_szTarget, sizeof(l_szTarget) - 1);
    if (l_sLength <= 0)
    {
        return false;
    }
    l_szTarget[l_sLength] = '\0';
    char l_szExpected[64];
    int l_iExpected = snprintf(l_szExpected, sizeof(l_szExpected), "/memfd:%s", kSectionName);
    if (strncmp(l_szTarget, l_szExpected, static_cast<size_t>(l_iExpected)) != 0)
    {
        return false;
    }
    const char* l_szRest = l_szTarget + l_iExpected;
    return *l_szRest == '\0' || strcmp(l_szRest, " (deleted)") == 0;
}

// The effective user of a process, from the second field of its "Uid:" line.
bool ProcessEffectiveUser(uint64_t a_u64ProcessId, uid_t* a_puid)
{
    char l_szPath[64];
    snprintf(l_szPath, sizeof(l_szPath), "/proc/%llu/status",
             static_cast<unsigned long long>(a_u64ProcessId));
    FILE* l_pfile = fopen(l_szPath, "re");
    if (l_pfile == nullptr)
    {
        return false;
    }
    bool l_bFound = false;
    char l_szLine[256];
    while (!l_bFound && fgets(l_szLine, sizeof(l_szLine), l_pfile) != nullptr)
    {
        unsigned long l_ulReal = 0;
        unsigned long l_ulEffective = 0;
        if (strncmp(l_szLine, "Uid:", 4) == 0 &&
            sscanf(l_szLine + 4, "%lu %lu", &l_ulReal, &l_ulEffective) == 2)
        {
            *a_puid = static_cast<uid_t>(l_ulEffective);
            l_bFound = true;
        }
    }
    fclose(l_pfile);
    return l_bFound;
}

int PidfdOpen(uint64_t a_u64ProcessId)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(a_u64ProcessId), 0));
#else
    (void)a_u64ProcessId;
    errno = ENOSYS;
    return -1;
#endif
}

bool PidfdAlive(int a_iPidfd)
{
#ifdef SYS_pidfd_send_signal
    return syscall(SYS_pidfd_send_signal, a_iPidfd, 0, nullptr, 0) == 0;
#else
    (void)a_iPidfd;
    return true;
#endif
}

// Closes a descriptor without disturbing errno.
void CloseQuietly(int a_fd)
{
    int l_iErrno = errno;
    close(a_fd);
    errno = l_iErrno;
}
} // namespace

FileHandle MapFileOpen(const char* a_szPath, uint32_t a_u32Disposition, bool a_bWritable, bool a_bSequential,
                       bool* a_pbCreated)
{
    if (a_pbCreated != nullptr)
    {
        *a_pbCreated = false;
    }
    if (a_szPath == nullptr || *a_szPath == '\0' ||
        (a_u32Disposition != kMapCreateAlways && a_u32Disposition != kMapOpenExisting &&
         a_u32Disposition != kMapOpenAlways))
    {
        SetLastError(EINVAL);
        return kInvalidFile;
    }
    int l_iFlags = O_CLOEXEC | (a_bWritable ? O_RDWR : O_RDONLY);
    int l_fd = -1;
    bool l_bCreated = false;
    // Creating exclusively first tells a new file from an existing one without a race; a
    // file removed between the two opens is created on the next round.
    for (int l_iTry = 0; l_iTry < 100 && l_fd < 0; ++l_iTry)
    {
        if (a_u32Disposition != kMapOpenExisting)
        {
            l_fd = open(a_szPath, l_iFlags | O_CREAT | O_EXCL, 0600);
            if (l_fd >= 0)
            {
                l_bCreated = true;
                break;
            }
            if (errno != EEXIST)
            {
                break;
            }
        }
        l_fd = open(a_szPath, l_iFlags);
        if (l_fd < 0 && (errno != ENOENT || a_u32Disposition == kMapOpenExisting))
        {
            break;
        }
    }
    if (l_fd < 0)
    {
        SetLastErrorFromSystem();
        return kInvalidFile;
    }
    struct stat l_st;
    if (fstat(l_fd, &l_st) != 0)
    {
        SetLastErrorFromSystem();
        close(l_fd);
        return kInvalidFile;
    }
    if (!S_ISREG(l_st.st_mode))
    {
        SetLastError(S_ISDIR(l_st.st_mode) ? EISDIR : EINVAL);
        close(l_fd);
        return kInvalidFile;
    }
    if (a_bSequential)
    {
        posix_fadvise(l_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    if (a_pbCreated != nullptr)
    {
        *a_pbCreated = l_bCreated;
    }
    return l_fd;
}

bool FileOwnedPrivately(FileHandle a_h)
{
    struct stat l_st;
    if (fstat(Fd(a_h), &l_st) != 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    if (!S_ISREG(l_st.st_mode) || l_st.st_uid != geteuid() || (l_st.st_mode & 022) != 0)
    {
        SetLastError(EACCES);
        return false;
    }
    return true;
}

FileHandle SectionOfFile(FileHandle a_hFile)
{
    int l_fd = fcntl(Fd(a_hFile), F_DUPFD_CLOEXEC, 3);
    if (l_fd < 0)
    {
        SetLastErrorFromSystem();
        return kInvalidFile;
    }
    return l_fd;
}

FileHandle SectionCreateAnonymous(uint64_t a_u64Bytes)
{
    if (a_u64Bytes == 0 || a_u64Bytes > static_cast<uint64_t>(INT64_MAX))
    {
        SetLastError(EINVAL);
        return kInvalidFile;
    }
    int l_fd = memfd_create(kSectionName, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (l_fd < 0)
    {
        SetLastErrorFromSystem();
        return kInvalidFile;
    }
    // Fixed size: a holder that shrank it would fault every other holder's view.
    if (fchmod(l_fd, 0600) != 0 || ftruncate(l_fd, static_cast<off_t>(a_u64Bytes)) != 0 ||
        fcntl(l_fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
    {
        SetLastErrorFromSystem();
        close(l_fd);
        return kInvalidFile;
    }
    return l_fd;
}

void* SectionMap(FileHandle a_hSection, uint64_t a_u64Offset, size_t a_sizetBytes, bool a_bWritable,
                 bool a_bCopyOnWrite)
{
    if (a_sizetBytes == 0)
    {
        SetLastError(EINVAL);
        return nullptr;
    }
    int l_iProtection = a_bWritable ? (PROT_READ | PROT_WRITE) : PROT_READ;
    int l_iFlags = a_bCopyOnWrite ? MAP_PRIVATE : MAP_SHARED;
    void* l_pv =
        mmap(nullptr, a_sizetBytes, l_iProtection, l_iFlags, Fd(a_hSection), static_cast<off_t>(a_u64Offset));
    if (l_pv == MAP_FAILED)
    {
        SetLastErrorFromSystem();
        return nullptr;
    }
    return l_pv;
}

void ViewAdviseSequential(void* a_pv, size_t a_sizetBytes)
{
    madvise(a_pv, a_sizetBytes, MADV_SEQUENTIAL);
}

SectionOpenResult SectionOpenForeign(uint64_t a_u64ProcessId, uint64_t a_u64Handle, bool a_bWritable,
                                     uint64_t a_u64MinBytes, FileHandle* a_phSection)
{
    *a_phSection = kInvalidFile;
    if (a_u64ProcessId == 0 || a_u64ProcessId > static_cast<uint64_t>(INT_MAX) ||
        a_u64Handle > static_cast<uint64_t>(INT_MAX))
    {
        SetLastError(EINVAL);
        return kSectionNoProcess;
    }
    // The descriptor keeps the process we check from being exchanged for a later one that
    // reuses its id.
    int l_iPidfd = PidfdOpen(a_u64ProcessId);
    if (l_iPidfd < 0 && errno != ENOSYS)
    {
        SetLastErrorFromSystem();
        return kSectionNoProcess;
    }
    // Compared explicitly: a privileged caller would be let in by the permission checks.
    uid_t l_uid = 0;
    if (!ProcessEffectiveUser(a_u64ProcessId, &l_uid) || l_uid != geteuid())
    {
        SetLastError(l_iPidfd >= 0 ? EACCES : ESRCH);
        if (l_iPidfd >= 0)
        {
            close(l_iPidfd);
        }
        return kSectionNoProcess;
    }
    char l_szLink[64];
    snprintf(l_szLink, sizeof(l_szLink), "/proc/%llu/fd/%llu",
             static_cast<unsigned long long>(a_u64ProcessId), static_cast<unsigned long long>(a_u64Handle));
    SectionOpenResult l_result = kSectionRefused;
    int l_fd = -1;
    if (!NamesSection(l_szLink))
    {
        SetLastError(EACCES);
    }
    else if ((l_fd = open(l_szLink, (a_bWritable ? O_RDWR : O_RDONLY) | O_CLOEXEC)) < 0)
    {
        SetLastErrorFromSystem();
    }
    else
    {
        // What was opened, not what the name showed a moment before.
        char l_szOwn[64];
        snprintf(l_szOwn, sizeof(l_szOwn), "/proc/self/fd/%d", l_fd);
        struct stat l_st;
        int l_iSeals = fcntl(l_fd, F_GET_SEALS);
        if (NamesSection(l_szOwn) && fstat(l_fd, &l_st) == 0 && S_ISREG(l_st.st_mode) &&
            l_st.st_uid == geteuid() && static_cast<uint64_t>(l_st.st_size) >= a_u64MinBytes &&
            l_iSeals >= 0 && (l_iSeals & F_SEAL_SHRINK) != 0 && (l_iPidfd < 0 || PidfdAlive(l_iPidfd)))
        {
            l_result = kSectionOpened;
        }
        else
        {
            SetLastError(EACCES);
            close(l_fd);
            l_fd = -1;
        }
    }
    if (l_iPidfd >= 0)
    {
        CloseQuietly(l_iPidfd);
    }
    if (l_result == kSectionOpened)
    {
        *a_phSection = l_fd;
    }
    return l_result;
}
} // namespace plat
