// Named raw-data resources of a program file and its file version.
//
// On Linux the "platform resources" of a module are the named data blocks of the table
// appended to its file (a 3584-byte trailer of 64 slots marked "@!@vym@!@"), and the file
// version is the version record the build writes into each program and library
// (docs/platform.md, "Resources" and "Version record").
#pragma once

#include <cstddef>
#include <cstdint>

#include "os_types.h"

// The only resource type: raw data.
constexpr uint32_t OS_RESOURCE_TYPE_RAWDATA = 1;

// The module name that stands for the module holding the services library.
#define OS_RESOURCE_LOCAL "OsResourceGetLocal"

// The appended table.
constexpr size_t OS_RESOURCE_SLOT_SIZE = 56;
constexpr size_t OS_RESOURCE_SLOTS = 64;
constexpr size_t OS_RESOURCE_TRAILER_SIZE = OS_RESOURCE_SLOT_SIZE * OS_RESOURCE_SLOTS; // 3584
constexpr size_t OS_RESOURCE_NAME_SIZE = 32;
#define OS_RESOURCE_MARKER "@!@vym@!@"
// Entries live in slots 62 down to 1.
constexpr size_t OS_RESOURCE_ENTRIES_MAX = 62;

// One entry of an appended table: a block of u64Size bytes at file offset u64Offset.
struct OsResourceEntry
{
    char szName[OS_RESOURCE_NAME_SIZE]; // zero-terminated, never empty
    uint64_t u64Offset;
    uint64_t u64Size;
};

// Reads the appended table of a whole file image held in memory (no file, no logging).
// OS_STS_SUCCESS: a valid table, its entries slot 62 first in a_posresourceentry (room for
// OS_RESOURCE_ENTRIES_MAX), their count, and the base (where the blocks begin). Every block
// then lies inside the image, directly behind the one before, the last ending where the
// trailer begins. OS_STS_NOTFOUND: no trailer; the base is the image size. OS_STS_FAIL: a
// marker with entries that do not describe the image; nothing is delivered.
EOSSTS OsResourceTableParse(const void* a_pvImage, uint64_t a_u64Size, OsResourceEntry* a_posresourceentry,
                            size_t* a_psizetCount, uint64_t* a_pu64Base);

// Copies the named block of a module's appended table (a_szModule as for COsResource) into a
// caller's buffer, at most a_sizetBuffer bytes, and gives the block's full size. Takes no
// tracked memory, no lock and logs nothing, so the log itself may call it. OS_STS_SUCCESS;
// OS_STS_NOTFOUND when the module has no such block; OS_STS_FAIL when the module cannot be
// read or its table is damaged; OS_STS_BADARG without a name.
EOSSTS OsResourceCopy(const char* a_szModule, const char* a_szResourceName, void* a_pvBuffer,
                      size_t a_sizetBuffer, uint64_t* a_pu64Size);

class COsResourceImpl;

class COsResource
{
public:
    COsResource();
    ~COsResource();
    COsResource(const COsResource&) = delete;
    COsResource& operator=(const COsResource&) = delete;

    // Lists the names of a module's resources. a_szModule: a file name, OS_RESOURCE_LOCAL or
    // null for the running program. OS_STS_SUCCESS with the first name, OS_STS_NONODE when
    // there is none, OS_STS_FAIL on failure.
    EOSSTS FindFirst(const char* a_szModule, char* a_szName, size_t a_sizetName);
    // The next name: OS_STS_SUCCESS, OS_STS_NONODE at the end, OS_STS_FAIL before FindFirst.
    EOSSTS FindNext(char* a_szName, size_t a_sizetName);

    // Loads one resource. "VERSION" of a named file gives its file version as text ("2.0.0.0",
    // empty when the file has none) with size 0. OS_STS_BADARG without a name, OS_STS_FAIL
    // when it is not there or one is already loaded.
    EOSSTS Load(const char* a_szModule, const char* a_szResourceName, uint32_t a_u32Type);
    const void* GetData() const;
    uint32_t GetSize() const;
    void Unload();

    // Writes (size and data given) or removes (size 0 or no data) a named block of a file.
    // Both forms write the appended table. The file is replaced in one step by a rewritten
    // copy, so a failure leaves the old file whole.
    EOSSTS Update(const char* a_szFile, const char* a_szResourceName, uint32_t a_u32Type, uint32_t a_u32Size,
                  const void* a_pvData, bool a_bTable);

private:
    COsResourceImpl* m_posresourceimpl;
};
