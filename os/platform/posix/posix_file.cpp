// POSIX back end: files and directories at handle level. Calls open, close, read, write,
// lseek, fsync, ftruncate, stat, mkdir. Every failure sets the last-error value from errno.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../platform_error.h"
#include "../platform_file.h"

namespace plat
{
FileHandle FileOpen(const char* a_szPath, uint32_t a_u32Flags)
{
    if (a_szPath == nullptr)
    {
        SetLastError(EINVAL);
        return kInvalidFile;
    }
    int l_iFlags = O_CLOEXEC;
    if ((a_u32Flags & kOpenRead) && (a_u32Flags & kOpenWrite))
    {
        l_iFlags |= O_RDWR;
    }
    else if (a_u32Flags & kOpenWrite)
    {
        l_iFlags |= O_WRONLY;
    }
    else
    {
        l_iFlags |= O_RDONLY;
    }
    if (a_u32Flags & kOpenCreate)
    {
        l_iFlags |= O_CREAT;
    }
    if (a_u32Flags & kOpenExclusive)
    {
        l_iFlags |= O_EXCL;
    }
    if (a_u32Flags & kOpenTruncate)
    {
        l_iFlags |= O_TRUNC;
    }
    if (a_u32Flags & kOpenNoFollow)
    {
        l_iFlags |= O_NOFOLLOW;
    }
    if (a_u32Flags & kOpenAppend)
    {
        l_iFlags |= O_APPEND;
    }
    if (a_u32Flags & kOpenDirectory)
    {
        l_iFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (l_iFlags & O_NOFOLLOW);
    }
    int l_fd;
    do
    {
        l_fd = open(a_szPath, l_iFlags, 0666);
    } while (l_fd < 0 && errno == EINTR);
    if (l_fd < 0)
    {
        SetLastErrorFromSystem();
        return kInvalidFile;
    }
    return l_fd;
}

bool FileClose(FileHandle a_h)
{
    if (close(static_cast<int>(a_h)) != 0 && errno != EINTR)
    {
        SetLastErrorFromSystem();
        return false;
    }
    return true;
}

int64_t FileRead(FileHandle a_h, void* a_pv, size_t a_sizetBytes)
{
    ssize_t l_n;
    do
    {
        l_n = read(static_cast<int>(a_h), a_pv, a_sizetBytes);
    } while (l_n < 0 && errno == EINTR);
    if (l_n < 0)
    {
        SetLastErrorFromSystem();
    }
    return l_n;
}

int64_t FileWrite(FileHandle a_h, const void* a_pv, size_t a_sizetBytes)
{
    const char* l_pc = static_cast<const char*>(a_pv);
    size_t l_sizetDone = 0;
    while (l_sizetDone < a_sizetBytes)
    {
        ssize_t l_n = write(static_cast<int>(a_h), l_pc + l_sizetDone, a_sizetBytes - l_sizetDone);
        if (l_n < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            SetLastErrorFromSystem();
            return l_sizetDone > 0 ? static_cast<int64_t>(l_sizetDone) : -1;
        }
        l_sizetDone += static_cast<size_t>(l_n);
    }
    return static_cast<int64_t>(l_sizetDone);
}

int64_t FileSeek(FileHandle a_h, int64_t a_s64Offset, int a_iWhence)
{
    int l_iWhence = a_iWhence == 0 ? SEEK_SET : a_iWhence == 1 ? SEEK_CUR : SEEK_END;
    off_t l_off = lseek(static_cast<int>(a_h), static_cast<off_t>(a_s64Offset), l_iWhence);
    if (l_off < 0)
    {
        SetLastErrorFromSystem();
        return -1;
    }
    return l_off;
}

bool FileFlush(FileHandle a_h)
{
    if (fdatasync(static_cast<int>(a_h)) != 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    return true;
}

bool FileTruncate(FileHandle a_h, uint64_t a_u64Size)
{
    if (ftruncate(static_cast<int>(a_h), static_cast<off_t>(a_u64Size)) != 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    return true;
}

bool DirectoryExists(const char* a_szPath)
{
    struct stat l_st;
    if (a_szPath == nullptr || stat(a_szPath, &l_st) != 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    return S_ISDIR(l_st.st_mode);
}

bool DirectoryCreate(const char* a_szPath)
{
    if (a_szPath == nullptr)
    {
        SetLastError(EINVAL);
        return false;
    }
    if (mkdir(a_szPath, 0775) == 0)
    {
        return true;
    }
    int l_iErrno = errno;
    if (l_iErrno == EEXIST && DirectoryExists(a_szPath))
    {
        return true;
    }
    SetLastError(static_cast<uint32_t>(l_iErrno));
    return false;
}
} // namespace plat
