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
} // namespace plat
