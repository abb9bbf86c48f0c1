// Files and directories at the level of system handles.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat
{
using FileHandle = intptr_t;
constexpr FileHandle kInvalidFile = -1;

// Open flags (combine with |).
enum : uint32_t
{
    kOpenRead = 0x1,
    kOpenWrite = 0x2,
    kOpenCreate = 0x4,     // create when missing
    kOpenExclusive = 0x8,  // with kOpenCreate: fail when it exists
    kOpenTruncate = 0x10,  // cut to zero length
    kOpenNoFollow = 0x20,  // refuse a symbolic link as the last component
    kOpenAppend = 0x40,    // every write goes to the current end
    kOpenDirectory = 0x80, // open a directory (for its times)
};

// Opens a file; kInvalidFile and the last-error value on failure. Files are created with
// read and write permission for the owner (and what the umask allows for others).
FileHandle FileOpen(const char* a_szPath, uint32_t a_u32Flags);
bool FileClose(FileHandle a_h);

// Reads / writes up to a_sizetBytes; returns the count, or -1 on failure.
int64_t FileRead(FileHandle a_h, void* a_pv, size_t a_sizetBytes);
int64_t FileWrite(FileHandle a_h, const void* a_pv, size_t a_sizetBytes);

// Moves the file pointer: a_iWhence 0 from the start, 1 from the current position,
// 2 from the end. Returns the new position or -1.
int64_t FileSeek(FileHandle a_h, int64_t a_s64Offset, int a_iWhence);

// Writes the file's buffers to the device.
bool FileFlush(FileHandle a_h);

// Sets the file's length.
bool FileTruncate(FileHandle a_h, uint64_t a_u64Size);

// True when the path names an existing directory.
bool DirectoryExists(const char* a_szPath);

// Creates one directory level (owner and group may write). True when it was created or
// already exists as a directory.
bool DirectoryCreate(const char* a_szPath);

// The platform's directory separator.
constexpr char kSeparator = '/';
// ---- share modes, byte-range locks, entries, times, whole-file operations ----

// Bits of the access a handle has and of the access it lets other handles have.
enum : uint32_t
{
    kShareRead = 0x1,
    kShareWrite = 0x2,
};

// Records on the file what this handle does (a_u32Access) and what it lets others do
// (a_u32Share), and checks both against every other handle of the file that did the same,
// in any process. On a conflict nothing stays recorded and the last-error value is
// EWOULDBLOCK. A handle that cannot carry locks (opened for neither reading nor writing
// without read permission) records nothing and succeeds.
bool FileShareAcquire(FileHandle a_h, uint32_t a_u32Access, uint32_t a_u32Share);

// True when another handle of the file holds it through FileShareAcquire.
bool FileShareOthers(FileHandle a_h);

// Exclusive lock of a byte range without waiting; false (last error EWOULDBLOCK) when
// another handle holds part of it. A handle not open for writing takes a shared lock.
bool FileLockRange(FileHandle a_h, uint64_t a_u64Offset, uint64_t a_u64Length);
bool FileUnlockRange(FileHandle a_h, uint64_t a_u64Offset, uint64_t a_u64Length);

// What the library needs to know of an entry. Times are nanoseconds since 1970 (UTC).
struct EntryInfo
{
    uint64_t u64Size;
    int64_t s64AccessNs;
    int64_t s64WriteNs;
    uint32_t u32Type;   // 1 directory, 2 regular file, 3 anything else
    bool bReadOnly;     // no write permission for anyone
    bool bSymbolicLink; // the name itself is a symbolic link (only without following)
    uint64_t u64Device;
    uint64_t u64Inode;
};
bool FileInfo(FileHandle a_h, EntryInfo* a_pinfo);
// a_bFollow false: a symbolic link is described itself.
bool PathInfo(const char* a_szPath, EntryInfo* a_pinfo, bool a_bFollow);

// Sets last access and last write (nanoseconds since 1970, UTC).
bool FileSetTimes(FileHandle a_h, int64_t a_s64AccessNs, int64_t a_s64WriteNs);

// Directory walk: the entries' names in the system's order, "." and ".." included.
using DirectoryHandle = void*;
DirectoryHandle DirectoryOpen(const char* a_szPath);
// Null at the end (the last-error value is then 0) or on failure.
const char* DirectoryNext(DirectoryHandle a_h);
void DirectoryClose(DirectoryHandle a_h);

// Removes a file or a symbolic link (never what it points to) / an empty directory.
bool PathRemoveFile(const char* a_szPath);
bool PathRemoveDirectory(const char* a_szPath);

// Renames; never replaces an existing target. A file moves across file systems by copy.
bool PathMove(const char* a_szFrom, const char* a_szTo);

// Copies a file's content, permissions and times to a new file; fails (EEXIST) when the
// target exists and leaves no partial target behind.
bool FileCopyNew(const char* a_szFrom, const char* a_szTo);

// Removes every write permission (a_bWritable false) or gives the owner write permission.
bool PathSetWritable(const char* a_szPath, bool a_bWritable);

// Creates an empty file named a_szDirectory/a_szPrefix plus six unique characters; its
// name goes into a_szPath.
bool TempFileCreate(const char* a_szDirectory, const char* a_szPrefix, char* a_szPath, size_t a_sizetPath);

// The system's directory for temporary files ($TMPDIR, else /tmp).
bool TempDirectory(char* a_szPath, size_t a_sizetPath);

bool CurrentDirectoryGet(char* a_szPath, size_t a_sizetPath);
bool CurrentDirectorySet(const char* a_szPath);
} // namespace plat
