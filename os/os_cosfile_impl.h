// The record behind COsFile, shared by the modules of the file facility only.
#pragma once

#include <cstdint>

#include "os_cosfile.h"
#include "platform/platform.h"

struct OsFileLockSlot
{
    uint32_t u32Offset;
    uint32_t u32Length; // 0: free
};

class COsFileImpl
{
public:
    static constexpr int kLockSlots = 64;

    char m_szFilename[OS_PATH_SIZE] = {};
    OsFileLockSlot m_aoslockslot[kLockSlots] = {};
    uint32_t m_u32PrintBufferSize = 65536;
    char* m_pcPrintBuffer = nullptr;
    bool m_bPrintBufferTracked = false; // taken from the tracked allocator (else new[])
    plat::FileHandle m_hFile = plat::kInvalidFile;
    plat::LibraryHandle m_hModule = nullptr;
    uint32_t m_u32Owned = 0;

    // What the open file allows, and whether it goes when closed.
    EOSFILEACCESS m_eosfileaccess = EOSFILEACCESS_NONE;
    bool m_bDeleteOnClose = false;
    char m_szDeletePath[OS_PATH_SIZE] = {};
};

// Time conversions between the platform's nanoseconds since 1970 and UTC time records.
void OsFileTimeFromNs(int64_t a_s64Ns, OsTimeRecord* a_ptimerecord);
int64_t OsFileTimeToNs(const OsTimeRecord* a_ptimerecord);
