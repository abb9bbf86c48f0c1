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
