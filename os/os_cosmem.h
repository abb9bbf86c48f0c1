// The tracked allocator: every working buffer of the library is taken from the
// process-wide COsMem (g_posmem) and recorded in its table of 1024 slots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os_costime.h"
#include "os_types.h"

// Allocation methods.
enum EOSMEMMETHOD : uint32_t
{
    OS_MEM_METHOD_MALLOC = 1,
    OS_MEM_METHOD_GLOBALALLOC = 2,
};

// Memory types of a slot.
enum EOSMEMTYPE : uint32_t
{
    OS_MEMTYPE_UNDEFINED = 0,
    OS_MEMTYPE_MALLOC = 1,
    OS_MEMTYPE_GLOBALALLOC = 2,
    OS_MEMTYPE_VIRTUAL = 3,
    OS_MEMTYPE_MEMORYMAP = 4,
    OS_MEMTYPE_EXTERNAL = 5,
    OS_MEMTYPE_DSM = 6,
    OS_MEMTYPE_LAST = 7,
};

// Log flag of a request: the low 16 bits are the level of its log lines.
enum EOSLOGFLAG : uint32_t
{
    OS_LOGFLAG_NORMAL = 256,
    OS_LOGFLAG_VIRTUAL = 4352,
    OS_LOGFLAG_DSM = 0x8000,
    OS_LOGFLAG_MOVABLE = 0x10000,
};

enum EOSMEMACCESS : uint32_t
{
    OS_MEMACCESS_READONLY = 1,
    OS_MEMACCESS_READWRITE = 2,
};

// Default placement of shared memory.
enum EOSSHAREDMODE : uint32_t
{
    OS_SHAREDMODE_UNDEFINED = 0,
    OS_SHAREDMODE_MAPFILEASNEEDED = 1,
    OS_SHAREDMODE_MAPFILEALL = 2,
    OS_SHAREDMODE_MAPPAGEFILEASNEEDED = 3,
    OS_SHAREDMODE_MAPPAGEFILEALL = 4,
    OS_SHAREDMODE_LAST = 5,
};

// Allocation kinds of OsMemSharedAlloc.
enum EOSSHAREDALLOC : uint32_t
{
    OS_SHAREDALLOC_CREATE = 1,          // created anew, or emptied
    OS_SHAREDALLOC_CREATETEMPORARY = 2, // created anew, deleted when its last handle closes
    OS_SHAREDALLOC_OPEN = 3,            // must exist
    OS_SHAREDALLOC_OPENORCREATE = 4,
};

// File lock of a shared block: the file's first byte.
enum EOSSHAREDLOCK : uint32_t
{
    OS_SHAREDLOCK_NONE = 1,
    OS_SHAREDLOCK_FIRSTBYTE = 2,
    OS_SHAREDLOCK_FIRSTBYTEIFCREATED = 3,
};

// Request flags of OsMemSharedAlloc.
enum : uint32_t
{
    OS_SHAREDFLAG_WHOLEFILE = 0x001,  // map the whole file at once
    OS_SHAREDFLAG_PAGEFILE = 0x002,   // page-file section reached through a link file (set by the manager)
    OS_SHAREDFLAG_NOPAGEFILE = 0x004, // never in the page file; kind 3: never read a short file as a link
    OS_SHAREDFLAG_NOLINK = 0x008,     // kind 3: never read a short file as a link
    OS_SHAREDFLAG_READONLY = 0x010,   // kind 3 only
    OS_SHAREDFLAG_SETSIZE = 0x020,    // kind 3: also size the file
    OS_SHAREDFLAG_COPYONWRITE = 0x040,
    OS_SHAREDFLAG_TRUNCATE = 0x080, // cut the file to the block's size at release
    OS_SHAREDFLAG_SEQUENTIAL = 0x100,
    OS_SHAREDFLAG_RECORD200 = 0x200, // recorded in the slot
    OS_SHAREDFLAG_FLUSHFILE = 0x400, // flush the file's buffers at release
};

// The answer of ManageQuery.
struct OsMemSettings
{
    uint32_t u32Slot;
    void* pvAddress;
    uint32_t u32Type;
    uint32_t u32Size;
    uint32_t u32Offset;
    uint32_t u32ViewSize;
    char szName[OS_PATH_SIZE];
};

// Memory entry points of a TWAIN data source manager.
typedef void* (*OsMemDsmAlloc)(uint32_t a_u32Size);
typedef void (*OsMemDsmFree)(void* a_pv);
typedef void* (*OsMemDsmLock)(void* a_handle);
typedef void (*OsMemDsmUnlock)(void* a_handle);

class COsMemImpl;

class COsMem
{
public:
    // Creates the manager with an allocation method and records it in g_posmem.
    explicit COsMem(uint32_t a_eosmemmethod, bool a_bOwnsRecord = true);
    ~COsMem();
    COsMem(const COsMem&) = delete;
    COsMem& operator=(const COsMem&) = delete;

    // A zero-filled block of a_sizetBytes, or null. a_szName shows in the log line only.
    void* OsMemAlloc(size_t a_sizetBytes, const char* a_szFile, int32_t a_lLine, uint32_t a_eoslogflag,
                     bool a_bLock, const char* a_szName);
    void OsMemFree(void* a_pvMem, const char* a_szFile, int32_t a_lLine, uint32_t a_eoslogflag, bool a_bLock);
    void OsMemFreeForeign(void* a_pvMem, const char* a_szFile, int32_t a_lLine, uint32_t a_eoslogflag,
                          bool a_bLock);
    EOSSTS Manage(void* a_pvMem, uint32_t a_u32Size);
    // By address, or by a slot's name. A char* address picks the name form: cast it to
    // const void*.
    EOSSTS ManageQuery(const void* a_pvMem, OsMemSettings* a_posmemsettings, bool a_bQuiet);
    EOSSTS ManageQuery(const char* a_szFile, OsMemSettings* a_posmemsettings, bool a_bQuiet);
    void* Lock(void* a_handle);
    void Unlock(void* a_handle);
    EOSSTS SetAccess(void* a_pvMem, uint32_t a_eosmemaccess);
    EOSSTS OsMemDsmEntryPointsSet(OsMemDsmAlloc a_pfnalloc, OsMemDsmFree a_pfnfree, OsMemDsmLock a_pfnlock,
                                  OsMemDsmUnlock a_pfnunlock);
    int32_t OsMemHeapCheck(const char* a_szFile, int32_t a_lLine);
    uint32_t GetAllocationGranularity() const;
    void OsMemDump(const void* a_pvMem);

    // Shared memory: a view of a file, or of a page-file section that a second process
    // reaches through the file (a link). a_s64Size 0 or less (kind 3 only) takes the file's
    // size; a_sizetView 0 or less (kind 3 only) maps from the offset to the end. Sizes and
    // offsets are 32-bit: a file of 4 GiB or more is refused. Released with OsMemFree.
    void* OsMemSharedAlloc(uint32_t a_eossharedalloc, const char* a_szFilename, int64_t a_s64Size,
                           uint64_t a_u64Offset, int64_t a_sizetView, uint32_t a_eossharedlock,
                           uint32_t a_u32Flags, const char* a_szFile, int32_t a_lLine);
    // Stores the default placement; returns the previous one (logged).
    uint32_t SetSharedMode(uint32_t a_eossharedmode);
    // Stores it without logging: 0, or 1 without the record.
    EOSSTS SetSharedMode(uint32_t a_eossharedmode, const char* a_szFile, int32_t a_lLine);
    // Moves a shared block's view to a new offset: the new pointer, or null (the block is
    // then unchanged).
    void* Remap(void* a_pvMem, uint64_t a_u64Offset, int64_t a_sizetView, const char* a_szFile,
                int32_t a_lLine, bool a_bLock);
    // The first-byte file lock of a shared block: 9 locked by this block, 10 not; 1 for a
    // missing pointer.
    EOSSTS SharedLock(void* a_pvMem, const char* a_szFile, int32_t a_lLine);
    EOSSTS SharedUnlock(void* a_pvMem, const char* a_szFile, int32_t a_lLine);
    EOSSTS SharedIsLocked(void* a_pvMem, const char* a_szFile, int32_t a_lLine);
    // Writes the block's whole view to its file: 0; 1 when the pointer is no shared block.
    EOSSTS SharedFlush(void* a_pvMem);

    // Per-thread scratch blocks found by name: each thread owns at most one block per name
    // (the name may not hold a colon), which only grows and keeps its content when it does.
    // a_eoslogflag is 256 (normal) or 4352 (virtual). Null when refused or out of memory.
    void* OsMemThreadSafeAlloc(const char* a_szName, uint64_t a_u64Bytes, const char* a_szFile,
                               int32_t a_lLine, uint32_t a_eoslogflag);
    // A non-empty name releases that name's blocks of every thread; then the blocks of
    // threads that have ended go, whatever their name.
    void OsMemThreadSafeRelease(const char* a_szName, const char* a_szFile, int32_t a_lLine,
                                uint32_t a_eoslogflag);
    // As OsMemThreadSafeRelease, but of the name only the calling thread's block goes: other
    // threads may still be working in theirs.
    void OsMemThreadSafeReleaseOwn(const char* a_szName, const char* a_szFile, int32_t a_lLine,
                                   uint32_t a_eoslogflag);

    // The record, for the shared-memory and diagnostics modules of this facility.
    COsMemImpl* Impl() const { return m_posmemimpl; }

private:
    COsMemImpl* m_posmemimpl;
};

// The process-wide memory manager; null means none.
extern COsMem* g_posmem;

// Bit operations. Bits are numbered from the most significant bit of the first byte (bit 0
// is mask 0x80 of byte 0, bit 8 mask 0x80 of byte 1). A range that reaches past a buffer is
// refused (status 1, logged at level 64) before any byte is touched.
EOSSTS OsMemSetBits(void* a_pvBuffer, uint64_t a_u64Size, uint64_t a_u64FirstBit, uint64_t a_u64Bits,
                    uint32_t a_u32Value);
EOSSTS OsMemCpyBits(void* a_pvDst, uint64_t a_u64DstSize, uint64_t a_u64DstBit, const void* a_pvSrc,
                    uint64_t a_u64SrcSize, uint64_t a_u64SrcBit, uint64_t a_u64Bits);
// Logs the bits as "0" and "1" at level 1, grouped by 8, after a ruler of the bit numbers
// when asked; a_u64Bits 0 shows the whole buffer.
EOSSTS OsMemDumpBits(const void* a_pvBuffer, uint64_t a_u64Size, uint64_t a_u64FirstBit, uint64_t a_u64Bits,
                     bool a_bRuler);

// Path of a memory report: a_szDirectory joined with a_szName, with "_hhmmssmmm" of the
// time inserted before the name's extension (appended when it has none); without a name,
// "VymMem_hhmmssmmm.txt". 2 when the path does not fit, 3 without a directory or buffer.
EOSSTS OsMemReportPath(const char* a_szDirectory, const char* a_szName, const OsTimeRecord* a_ptimerecord,
                       char* a_szPath, size_t a_sizetPath);

// Writes the memory report (a_szName, e.g. "VymMemCrash.txt", with the time of day
// inserted) into the configuration's LogDirectory, or without a configuration beside the
// log file. OS_STS_NOLOGDIR when there is neither, 1 when the file cannot be written or the
// report stays incomplete. Never allocates through the manager nor takes its lock.
EOSSTS OsMemCrashReportWrite(const char* a_szName);

// Memory diagnostics.

// Writes the memory report (memory status, largest free and used stretches of the address
// space, modules, page map) as a_szName with the time of day inserted, into the
// configuration's LogDirectory (the log file's directory without a configuration).
void DumpSystem(const char* a_szName);

// The sizes of the 16 largest free stretches of the address space, largest first. A size
// is 64-bit: its low half in u32Size, its high half (0 below 4 GiB) in u32SizeHigh.
struct OsMemListEntry
{
    uint32_t u32Size;
    uint32_t u32SizeHigh;
};
constexpr uint32_t OS_MEM_LIST_ENTRIES = 16;
struct OsMemList
{
    uint32_t u32Count; // always 16
    OsMemListEntry aentry[OS_MEM_LIST_ENTRIES];
};
EOSSTS OsMemFreeChunks(OsMemList* a_posmemlist);

// Flushes the file systems and trims the process's working set, logging the free physical
// and virtual memory before and after.
void CleanRam();

// Address space reserved without access and without commitment (not in the manager's
// table); null for size 0 or on failure. Released with OsMemReserveRelease.
void* OsMemReserve(uint64_t a_u64Size);
void OsMemReserveRelease(void* a_pvAddress);

// Tracked allocation and release with the caller's file and line, through g_posmem.
// Without a manager the allocation gives null and the release does nothing.
#define OS_MEM_ALLOC(a_size, a_name)                                                                         \
    (g_posmem != nullptr                                                                                     \
         ? g_posmem->OsMemAlloc((a_size), __FILE__, __LINE__, OS_LOGFLAG_NORMAL, true, (a_name))             \
         : nullptr)
#define OS_MEM_FREE(a_pv)                                                                                    \
    do                                                                                                       \
    {                                                                                                        \
        if (g_posmem != nullptr)                                                                             \
        {                                                                                                    \
            g_posmem->OsMemFree((a_pv), __FILE__, __LINE__, OS_LOGFLAG_NORMAL, true);                        \
        }                                                                                                    \
    } while (0)

// Convention for objects made with new: log their life at level 4.
#define OS_MEM_LOG_NEW(a_pv, a_classname)                                                                    \
    OSLOG(4, "mem>>> addr:%p  size:%7d  new %s", static_cast<const void*>(a_pv),                             \
          static_cast<int>(sizeof(*(a_pv))), (a_classname))
#define OS_MEM_LOG_DELETE(a_pv) OSLOG(4, "mem>>> addr:%p delete-object", static_cast<const void*>(a_pv))
