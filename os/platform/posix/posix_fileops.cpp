// POSIX back end: share modes and byte-range locks (fcntl open-file-description locks),
// entry information and times (fstat, stat, lstat, futimens), directory walks (opendir,
// readdir), whole-file operations (unlink, rmdir, renameat2, open, read, write, chmod,
// mkstemp) and the current directory (getcwd, chdir). Every failure sets the last-error
// value from errno.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "../platform_error.h"
#include "../platform_file.h"
#include "../platform_time.h"

namespace plat
{
namespace
{
// Share-mode markers: one byte each, far beyond any range the library locks for its
// callers (their offsets and lengths are 32-bit). Every handle holds a shared lock on the
// bytes that describe it; a conflicting opener sees them through F_OFD_GETLK.
constexpr off_t kMarkerBase = static_cast<off_t>(INT64_MAX - 255);
// Each marker is one byte at kMarkerBase plus its value, so the five markers fill bytes
// kMarkerBase to kMarkerBase + 4, and one unlock of length kMarkerCount clears them all.
enum Marker
{
    kMarkerPresent = 0,
    kMarkerRead = 1,
    kMarkerWrite = 2,
    kMarkerDenyRead = 3,
    kMarkerDenyWrite = 4,
    kMarkerCount = 5,
};

// The handle value is the file descriptor itself.
int Fd(FileHandle a_h)
{
    return static_cast<int>(a_h);
}

// Yields O_PATH for a path-only descriptor, else O_RDONLY, O_WRONLY or O_RDWR; -1 when fcntl
// fails, with errno left set for the caller.
int AccessMode(int a_fd)
{
    int l_iFlags = fcntl(a_fd, F_GETFL);
    if (l_iFlags < 0)
    {
        return -1;
    }
    if (l_iFlags & O_PATH)
    {
        return O_PATH;
    }
    return l_iFlags & O_ACCMODE;
}

// Open-file-description locks belong to the open file rather than the process, so two handles in
// one process conflict like two processes do. F_OFD_SETLK never waits: contention fails at once
// with errno set. A length of 0 runs to the end of the file, however far it grows.
bool SetLock(int a_fd, short a_sType, off_t a_offStart, off_t a_offLength)
{
    struct flock l_fl;
    memset(&l_fl, 0, sizeof(l_fl));
    l_fl.l_type = a_sType;
    l_fl.l_whence = SEEK_SET;
    l_fl.l_start = a_offStart;
    l_fl.l_len = a_offLength;
    return fcntl(a_fd, F_OFD_SETLK, &l_fl) == 0;
}

// True when a handle other than this one holds a lock on the byte.
bool OthersHold(int a_fd, off_t a_offByte)
{
    struct flock l_fl;
    memset(&l_fl, 0, sizeof(l_fl));
    // Asking about a write lock makes the kernel report any lock held elsewhere, shared or
    // exclusive, since both would block it; this handle's own locks are never reported.
    l_fl.l_type = F_WRLCK;
    l_fl.l_whence = SEEK_SET;
    l_fl.l_start = a_offByte;
    l_fl.l_len = 1;
    if (fcntl(a_fd, F_OFD_GETLK, &l_fl) != 0)
    {
        // A failed query counts as no holder.
        return false;
    }
    return l_fl.l_type != F_UNLCK;
}

// Times become nanoseconds since the epoch, for example 2 s and 5 ns give 2000000005. Type is 1
// for a directory, 2 for a regular file and 3 for anything else; read-only means no write bit for
// owner, group or others.
void FromStat(const struct stat& a_st, EntryInfo* a_pinfo)
{
    a_pinfo->u64Size = static_cast<uint64_t>(a_st.st_size);
    a_pinfo->s64AccessNs = static_cast<int64_t>(a_st.st_atim.tv_sec) * 1000000000 + a_st.st_atim.tv_nsec;
    a_pinfo->s64WriteNs = static_cast<int64_t>(a_st.st_mtim.tv_sec) * 1000000000 + a_st.st_mtim.tv_nsec;
    a_pinfo->u32Type = S_ISDIR(a_st.st_mode) ? 1 : S_ISREG(a_st.st_mode) ? 2 : 3;
    a_pinfo->bReadOnly = (a_st.st_mode & 0222) == 0;
    a_pinfo->bSymbolicLink = S_ISLNK(a_st.st_mode);
    a_pinfo->u64Device = a_st.st_dev;
    a_pinfo->u64Inode = a_st.st_ino;
}

// Floor division keeps tv_nsec in 0 to 999999999 for times before the epoch: -1 ns gives remainder
// -1, which becomes 999999999 with the seconds lowered from 0 to -1.
timespec ToTimespec(int64_t a_s64Ns)
{
    timespec l_ts;
    int64_t l_s64Sec = a_s64Ns / 1000000000;
    int64_t l_s64Ns = a_s64Ns % 1000000000;
    if (l_s64Ns < 0)
    {
        l_s64Ns += 1000000000;
        l_s64Sec -= 1;
    }
    l_ts.tv_sec = static_cast<time_t>(l_s64Sec);
    l_ts.tv_nsec = static_cast<long>(l_s64Ns);
    return l_ts;
}
} // namespace

// Records this handle's access and the sharing it refuses as shared locks on marker bytes, then
// fails if another handle's markers clash. For example, read access sharing only reads sets
// Present, Read and DenyWrite, and then conflicts with another handle's Write or DenyRead marker.
bool FileShareAcquire(FileHandle a_h, uint32_t a_u32Access, uint32_t a_u32Share)
{
    int l_fd = Fd(a_h);
    // Shared locks need a handle open for reading; one that is not carries no markers.
    int l_iMode = AccessMode(l_fd);
    if (l_iMode < 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    // Non-readable handles hold no markers, so they neither block nor are blocked by others' share
    // modes.
    if (l_iMode != O_RDONLY && l_iMode != O_RDWR)
    {
        return true;
    }
    // Access and share flags are both tested against kShareRead and kShareWrite; a deny marker is
    // set for each sharing the caller leaves out.
    bool l_abMine[kMarkerCount] = {true, (a_u32Access & kShareRead) != 0, (a_u32Access & kShareWrite) != 0,
                                   (a_u32Share & kShareRead) == 0, (a_u32Share & kShareWrite) == 0};
    // What another handle's marker must not be there for this open to go through.
    bool l_abConflict[kMarkerCount] = {false, l_abMine[kMarkerDenyRead], l_abMine[kMarkerDenyWrite],
                                       l_abMine[kMarkerRead], l_abMine[kMarkerWrite]};
    // Markers are set before the check, so of two openers racing for the same file at least
    // one sees the other; both then step back and try again after a short pause.
    for (int l_iAttempt = 0; l_iAttempt < 4; l_iAttempt++)
    {
        bool l_bSet = true;
        for (int l_i = 0; l_i < kMarkerCount && l_bSet; l_i++)
        {
            if (l_abMine[l_i])
            {
                l_bSet = SetLock(l_fd, F_RDLCK, kMarkerBase + l_i, 1);
            }
        }
        // A failed lock may leave earlier markers set, so all five bytes are released before
        // failing.
        if (!l_bSet)
        {
            SetLastErrorFromSystem();
            SetLock(l_fd, F_UNLCK, kMarkerBase, kMarkerCount);
            return false;
        }
        bool l_bConflict = false;
        for (int l_i = 0; l_i < kMarkerCount && !l_bConflict; l_i++)
        {
            l_bConflict = l_abConflict[l_i] && OthersHold(l_fd, kMarkerBase + l_i);
        }
        if (!l_bConflict)
        {
            return true;
        }
        // Dropping our markers and looking again separates a lasting holder from an opener that is
        // stepping back at the same moment.
        SetLock(l_fd, F_UNLCK, kMarkerBase, kMarkerCount);
        bool l_bStillThere = false;
        for (int l_i = 0; l_i < kMarkerCount && !l_bStillThere; l_i++)
        {
            l_bStillThere = l_abConflict[l_i] && OthersHold(l_fd, kMarkerBase + l_i);
        }
        // On the first attempt a conflict that stays still gets one pause and retry; from the
        // second on it ends the wait at once.
        if (l_bStillThere && l_iAttempt > 0)
        {
            break;
        }
        // The pause is 1 to 4 ms and varies with process id and attempt, so two racing processes
        // tend to wake at different times.
        SleepMs(static_cast<uint32_t>(1 + (getpid() + l_iAttempt) % 4));
    }
    // Reached after four attempts that all conflicted or after a conflict that stayed; the markers
    // are already released here.
    SetLastError(EWOULDBLOCK);
    return false;
}

// True when another handle on the file holds the Present marker, that is, has acquired share mode
// through a readable handle.
bool FileShareOthers(FileHandle a_h)
{
    return OthersHold(Fd(a_h), kMarkerBase + kMarkerPresent);
}

bool FileLockRange(FileHandle a_h, uint64_t a_u64Offset, uint64_t a_u64Length)
{
    int l_fd = Fd(a_h);
    int l_iMode = AccessMode(l_fd);
    // Writable handles lock exclusively, others shared; a path-only or unreadable handle falls to
    // a shared lock.
    short l_sType = (l_iMode == O_WRONLY || l_iMode == O_RDWR) ? F_WRLCK : F_RDLCK;
    if (!SetLock(l_fd, l_sType, static_cast<off_t>(a_u64Offset), static_cast<off_t>(a_u64Length)))
    {
        // Contention, which fcntl reports as EAGAIN or EACCES, is reported as EWOULDBLOCK; any
        // other errno passes through.
        if (errno == EAGAIN || errno == EACCES)
        {
            SetLastError(EWOULDBLOCK);
        }
        else
        {
            SetLastErrorFromSystem();
        }
        return false;
    }
    return true;
}

// Unlocking a range this handle never locked still succeeds.
bool FileUnlockRange(FileHandle a_h, uint64_t a_u64Offset, uint64_t a_u64Length)
{
    if (!SetLock(Fd(a_h), F_UNLCK, static_cast<off_t>(a_u64Offset), static_cast<off_t>(a_u64Length)))
    {
        SetLastErrorFromSystem();
        return false;
    }
    return true;
}

// Fills the entry from the open file through fstat, whatever path it was opened by.
bool FileInfo(FileHandle a_h, EntryInfo* a_pinfo)
{
    struct stat l_st;
    if (a_pinfo == nullptr || fstat(Fd(a_h), &l_st) != 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    FromStat(l_st, a_pinfo);
    return true;
}

bool PathInfo(const char* a_szPath, EntryInfo* a_pinfo, bool a_bFollow)
{
    struct stat l_st;
    if (a_szPath == nullptr || a_pinfo == nullptr)
    {
        SetLastError(EINVAL);
        return false;
    }
    // Following gives the target's data; not following describes the link itself, and only then
    // can bSymbolicLink come out true.
    if ((a_bFollow ? stat(a_szPath, &l_st) : lstat(a_szPath, &l_st)) != 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    FromStat(l_st, a_pinfo);
    return true;
}

bool FileSetTimes(FileHandle a_h, int64_t a_s64AccessNs, int64_t a_s64WriteNs)
{
    // futimens takes the access time first and the modification time second.
    timespec l_ats[2] = {ToTimespec(a_s64AccessNs), ToTimespec(a_s64WriteNs)};
    if (futimens(Fd(a_h), l_ats) != 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    return true;
}

// A null path fails without a call to opendir; the handle is the DIR pointer.
DirectoryHandle DirectoryOpen(const char* a_szPath)
{
    DIR* l_pdir = a_szPath != nullptr ? opendir(a_szPath) : nullptr;
    if (l_pdir == nullptr)
    {
        SetLastErrorFromSystem();
    }
    return l_pdir;
}

const char* DirectoryNext(DirectoryHandle a_h)
{
    // readdir returns null both at the end and on error and sets errno only on error, so clearing
    // it lets the caller tell the two apart through the last error.
    errno = 0;
    struct dirent* l_pdirent = readdir(static_cast<DIR*>(a_h));
    if (l_pdirent == nullptr)
    {
        SetLastErrorFromSystem();
        return nullptr;
    }
    // The name lives in the directory stream's storage and stays valid only until the next call or
    // DirectoryClose; "." and ".." come back like any entry.
    return l_pdirent->d_name;
}

void DirectoryClose(DirectoryHandle a_h)
{
    if (a_h != nullptr)
    {
        closedir(static_cast<DIR*>(a_h));
    }
}

bool PathRemoveFile(const char* a_szPath)
{
    if (unlink(a_szPath) != 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    return true;
}

bool PathRemoveDirectory(const char* a_szPath)
{
    if (rmdir(a_szPath) != 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    return true;
}

// Copies a regular file to a path that must not exist yet; on any failure the partly written
// destination is removed.
bool FileCopyNew(const char* a_szFrom, const char* a_szTo)
{
    int l_fdIn = open(a_szFrom, O_RDONLY | O_CLOEXEC);
    if (l_fdIn < 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    struct stat l_st;
    const bool l_bStat = fstat(l_fdIn, &l_st) == 0;
    if (!l_bStat || !S_ISREG(l_st.st_mode))
    {
        // errno is saved before close can overwrite it; a source that is not a regular file
        // reports EISDIR.
        int l_iErrno = l_bStat ? EISDIR : errno;
        close(l_fdIn);
        SetLastError(static_cast<uint32_t>(l_iErrno));
        return false;
    }
    // O_EXCL fails if the destination exists, and mode 0600 keeps the new file private until the
    // source's mode is applied after the data is written.
    int l_fdOut = open(a_szTo, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (l_fdOut < 0)
    {
        SetLastErrorFromSystem();
        close(l_fdIn);
        return false;
    }
    static constexpr size_t kChunk = 65536;
    char* l_pc = static_cast<char*>(malloc(kChunk));
    bool l_bOk = l_pc != nullptr;
    int l_iErrno = l_bOk ? 0 : ENOMEM;
    while (l_bOk)
    {
        ssize_t l_n = read(l_fdIn, l_pc, kChunk);
        if (l_n < 0 && errno == EINTR)
        {
            continue;
        }
        // A read of 0 is the end of the file and ends the copy successfully.
        if (l_n <= 0)
        {
            l_bOk = l_n == 0;
            l_iErrno = errno;
            break;
        }
        ssize_t l_nDone = 0;
        while (l_nDone < l_n)
        {
            ssize_t l_nw = write(l_fdOut, l_pc + l_nDone, static_cast<size_t>(l_n - l_nDone));
            if (l_nw < 0 && errno == EINTR)
            {
                continue;
            }
            if (l_nw <= 0)
            {
                l_bOk = false;
                // A write that stores nothing is taken as a full disk.
                l_iErrno = l_nw < 0 ? errno : ENOSPC;
                break;
            }
            l_nDone += l_nw;
        }
    }
    free(l_pc);
    // Mode, including the setuid, setgid and sticky bits, and times are applied after the last
    // write, since a later write would change the modification time.
    if (l_bOk)
    {
        timespec l_ats[2] = {l_st.st_atim, l_st.st_mtim};
        fchmod(l_fdOut, l_st.st_mode & 07777);
        futimens(l_fdOut, l_ats);
    }
    close(l_fdIn);
    // A close error on the destination can carry a deferred write failure, so it fails the copy.
    if (close(l_fdOut) != 0 && l_bOk)
    {
        l_bOk = false;
        l_iErrno = errno;
    }
    if (!l_bOk)
    {
        unlink(a_szTo);
        SetLastError(static_cast<uint32_t>(l_iErrno));
    }
    return l_bOk;
}

bool PathMove(const char* a_szFrom, const char* a_szTo)
{
    // RENAME_NOREPLACE makes the rename fail with EEXIST instead of replacing an existing
    // destination.
    if (renameat2(AT_FDCWD, a_szFrom, AT_FDCWD, a_szTo, RENAME_NOREPLACE) == 0)
    {
        return true;
    }
    int l_iErrno = errno;
    // The file system or kernel lacks RENAME_NOREPLACE; lstat counts even a dangling link at the
    // destination as existing.
    if (l_iErrno == EINVAL || l_iErrno == ENOSYS)
    {
        // A file system without the no-replace rename.
        struct stat l_st;
        if (lstat(a_szTo, &l_st) == 0)
        {
            SetLastError(EEXIST);
            return false;
        }
        if (rename(a_szFrom, a_szTo) == 0)
        {
            return true;
        }
        l_iErrno = errno;
    }
    // Across file systems a regular file is copied then the source removed; if the source cannot
    // be removed the copy goes too, leaving the file in one place.
    if (l_iErrno == EXDEV)
    {
        struct stat l_st;
        if (lstat(a_szFrom, &l_st) == 0 && S_ISREG(l_st.st_mode) && FileCopyNew(a_szFrom, a_szTo))
        {
            if (unlink(a_szFrom) == 0)
            {
                return true;
            }
            l_iErrno = errno;
            unlink(a_szTo);
        }
        else if (LastError() != 0)
        {
            // A failed copy's own error takes the place of EXDEV.
            l_iErrno = static_cast<int>(LastError());
        }
    }
    SetLastError(static_cast<uint32_t>(l_iErrno));
    return false;
}

bool PathSetWritable(const char* a_szPath, bool a_bWritable)
{
    struct stat l_st;
    if (stat(a_szPath, &l_st) != 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    mode_t l_mode = l_st.st_mode & 07777;
    // Making writable adds only the owner's write bit; making read-only clears all three, so 0644
    // becomes 0444 and 0444 becomes 0644. Both stat and chmod follow symbolic links.
    l_mode = a_bWritable ? (l_mode | S_IWUSR) : (l_mode & ~static_cast<mode_t>(0222));
    if (chmod(a_szPath, l_mode) != 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    return true;
}

bool TempFileCreate(const char* a_szDirectory, const char* a_szPrefix, char* a_szPath, size_t a_sizetPath)
{
    // Builds "directory/prefixXXXXXX": directory "/tmp" and prefix "ab" give "/tmp/abXXXXXX", 13
    // characters, so the buffer needs at least 14 bytes.
    int l_i = snprintf(a_szPath, a_sizetPath, "%s/%sXXXXXX", a_szDirectory, a_szPrefix);
    if (l_i < 0 || static_cast<size_t>(l_i) >= a_sizetPath)
    {
        a_szPath[0] = 0;
        SetLastError(ENAMETOOLONG);
        return false;
    }
    // mkostemp replaces the six X characters and creates the file exclusively with mode 0600; it
    // is closed at once, leaving an empty file at the returned path.
    int l_fd = mkostemp(a_szPath, O_CLOEXEC);
    if (l_fd < 0)
    {
        SetLastErrorFromSystem();
        a_szPath[0] = 0;
        return false;
    }
    close(l_fd);
    return true;
}

bool TempDirectory(char* a_szPath, size_t a_sizetPath)
{
    // TMPDIR is used as given; unset or empty falls back to /tmp.
    const char* l_sz = getenv("TMPDIR");
    if (l_sz == nullptr || l_sz[0] == 0)
    {
        l_sz = "/tmp";
    }
    int l_i = snprintf(a_szPath, a_sizetPath, "%s", l_sz);
    if (l_i < 0 || static_cast<size_t>(l_i) >= a_sizetPath)
    {
        a_szPath[0] = 0;
        SetLastError(ENAMETOOLONG);
        return false;
    }
    return true;
}

bool CurrentDirectoryGet(char* a_szPath, size_t a_sizetPath)
{
    // getcwd fails with ERANGE when the buffer is too short.
    if (getcwd(a_szPath, a_sizetPath) == nullptr)
    {
        SetLastErrorFromSystem();
        return false;
    }
    return true;
}

bool CurrentDirectorySet(const char* a_szPath)
{
    if (chdir(a_szPath) != 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    return true;
}
} // namespace plat
