// Program files as containers of named data: the version record the build writes into each
// program and library, and the safe replacement of a file by a rewritten copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform_file.h"

namespace plat
{
// The version record of a program or library file (see docs/platform.md, "Version record").
struct VersionRecord
{
    uint16_t au16FileVersion[4];    // major, minor, patch, build
    uint16_t au16ProductVersion[4]; // the same for the product
    uint16_t au16Date[3];           // year, month, day (0 when not given)
    char szName[32];                // the build target's name
};

// Reads the version record of the file. False when the file cannot be read, is not a
// program or library of this platform, or carries no (well-formed) record.
bool ReadVersionRecord(const char* a_szPath, VersionRecord* a_pversionrecord);

// The path with every symbolic link and relative part resolved. False when it does not exist.
bool ResolveRealPath(const char* a_szPath, char* a_szResolved, size_t a_sizetResolved);

// Creates a new, empty file with a unique name in the directory of a_szBeside, open for
// writing, with the permission bits (and, where allowed, owner and group) of a_hModel.
// Its name goes to a_szTemp. kInvalidFile on failure (last-error value set).
FileHandle CreateFileBeside(const char* a_szBeside, FileHandle a_hModel, char* a_szTemp, size_t a_sizetTemp);

// Renames a_szFrom over a_szTo in one step: a reader sees the old or the new file, never a mix.
bool RenameOver(const char* a_szFrom, const char* a_szTo);

// Removes a file name.
bool UnlinkFile(const char* a_szPath);

// The file's size in bytes, or -1.
int64_t HandleFileSize(FileHandle a_h);
} // namespace plat
