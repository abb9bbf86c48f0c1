// Memory that other processes can see: files opened for mapping, sections (the objects views
// are mapped from) and the anonymous sections that another process of the same user reaches
// through a link file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform_file.h"

namespace plat
{
// How MapFileOpen treats an existing or missing file.
enum MapFileDisposition : uint32_t
{
    kMapCreateAlways = 1, // created when missing, opened as it is when present (the caller empties it)
    kMapOpenExisting = 2, // must exist
    kMapOpenAlways = 3,   // opened, or created when missing
};

// Opens the file behind a mapping for reading, or for reading and writing. A file this call
// creates is readable and writable by its owner only; *a_pbCreated tells whether it did.
// a_bSequential tells the system that the file will be read from start to end.
// kInvalidFile and the last-error value on failure.
FileHandle MapFileOpen(const char* a_szPath, uint32_t a_u32Disposition, bool a_bWritable, bool a_bSequential,
                       bool* a_pbCreated);

// True when the open file is a regular file of this process's effective user that no one
// else may write.
bool FileOwnedPrivately(FileHandle a_h);

// A section over an open file: a handle of its own (the views share the file's pages).
FileHandle SectionOfFile(FileHandle a_hFile);

// An anonymous section of a_u64Bytes, zero-filled, that no holder can shrink or grow. It is
// marked so that SectionOpenForeign can tell it from any other object.
FileHandle SectionCreateAnonymous(uint64_t a_u64Bytes);

// Maps a_sizetBytes of a section from a_u64Offset (a multiple of AllocationGranularity).
// Writable views are shared with the section unless a_bCopyOnWrite gives them private pages;
// read-only copy-on-write views are private too. Null and the last-error value on failure.
void* SectionMap(FileHandle a_hSection, uint64_t a_u64Offset, size_t a_sizetBytes, bool a_bWritable,
                 bool a_bCopyOnWrite);

// Tells the system that a view will be read from start to end.
void ViewAdviseSequential(void* a_pv, size_t a_sizetBytes);

// Result of SectionOpenForeign.
enum SectionOpenResult : int32_t
{
    kSectionOpened = 0,
    kSectionNoProcess = 1, // no such process, or it runs as another user
    kSectionRefused = 2,   // the handle is not an anonymous section of this user, or too small
};

// Opens the anonymous section that process a_u64ProcessId holds as handle a_u64Handle, for
// reading or for reading and writing. Refused unless the process runs as this process's
// effective user, the handle is a section made by SectionCreateAnonymous, and the object
// opened is owned by this effective user and holds at least a_u64MinBytes.
SectionOpenResult SectionOpenForeign(uint64_t a_u64ProcessId, uint64_t a_u64Handle, bool a_bWritable,
                                     uint64_t a_u64MinBytes, FileHandle* a_phSection);
} // namespace plat
