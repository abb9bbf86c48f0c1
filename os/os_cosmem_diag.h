// Memory diagnostics shared by the report and the free-chunk query (os_cosmem_report.cpp,
// os_cosmem_diag.cpp). Not for use outside the memory facility; the pure parts are
// declared here so that they can be checked on their own.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t OS_MEM_CHUNKS = 16;
// The report counts in pages of this size, whatever the system's page size.
constexpr uint64_t OS_MEM_REPORT_PAGE = 4096;
// The page map starts here and prints one line per 64 pages.
constexpr uint64_t OS_MEM_MAP_FIRST = 0x40000;
constexpr uint64_t OS_MEM_MAP_STRETCH = 64 * OS_MEM_REPORT_PAGE;

// A stretch of address space; u64End is the start of its last page.
struct OsMemChunk
{
    uint64_t u64Start;
    uint64_t u64End;
    uint64_t u64Size; // u64End - u64Start + 4096
};

// The 16 largest chunks offered so far, in ascending order of size; entries not filled yet
// are zero and stay in front.
struct OsMemChunkTable
{
    OsMemChunk achunk[OS_MEM_CHUNKS];
};

// A chunk larger than the table's smallest entry pushes that entry out.
void OsMemChunkOffer(OsMemChunkTable* a_ptable, const OsMemChunk& a_chunk);

struct OsMemChunks
{
    OsMemChunkTable tableFree;
    OsMemChunkTable tableUsed;
    uint32_t u32FreeCount;
    uint32_t u32UsedCount;
};

// Chunks over working-set entries sorted by address, counting the pages below a_u64Top
// only: a used chunk is a run of pages at consecutive addresses, a free chunk the stretch
// between two runs (below the first run, from address 0).
void OsMemChunksFind(const uint64_t* a_pu64Entries, size_t a_sizetEntries, uint64_t a_u64Top,
                     OsMemChunks* a_pchunks);

// The page map's letter of a working-set entry (upper case for a shared page).
char OsMemPageLetter(uint64_t a_u64Entry);

// An address as the report prints it: upper-case hexadecimal, zero-filled to the width of a
// pointer of this process, so that text order is address order.
void OsMemPointerText(uint64_t a_u64Address, char* a_szText, size_t a_sizetText);

// The working set of the process in pages from the platform (never the tracked allocator),
// sorted by address.
struct OsMemWorkingSet
{
    uint64_t* pu64Entries;
    size_t sizetEntries;
    size_t sizetRegion; // bytes of the pages holding the entries
};

// Logs "sorry, can't ..." at level 1 and answers false when the process's page tables
// cannot be read at all.
bool OsMemWorkingSetFacilities();
// Reads and sorts the working set; each failure logs its message at level 1.
bool OsMemWorkingSetTake(OsMemWorkingSet* a_pworkingset);
void OsMemWorkingSetRelease(OsMemWorkingSet* a_pworkingset);
