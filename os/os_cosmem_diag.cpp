// Memory diagnostics: the working set and its chunks, the free-chunk query, CleanRam and
// reservations of address space. Runs when allocations fail, so nothing here allocates
// through the memory manager or the run-time heap.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cosmem_diag.h"
#include "platform/platform.h"

// The table stays in ascending size order with entry 0 the smallest. A chunk no larger than entry
// 0 is dropped; otherwise entry 0 goes and entries shift down until a larger one is met. Example:
// sizes [1,3,5] offered 4 become [3,4,5]. A chunk equal in size to others lands behind them.
void OsMemChunkOffer(OsMemChunkTable* a_ptable, const OsMemChunk& a_chunk)
{
    OsMemChunk* l_pchunk = a_ptable->achunk;
    if (a_chunk.u64Size <= l_pchunk[0].u64Size)
    {
        return;
    }
    // Entry 0 goes; the new chunk lands behind every entry not larger than it.
    uint32_t l_u32 = 0;
    while (l_u32 + 1 < OS_MEM_CHUNKS && l_pchunk[l_u32 + 1].u64Size <= a_chunk.u64Size)
    {
        l_pchunk[l_u32] = l_pchunk[l_u32 + 1];
        ++l_u32;
    }
    l_pchunk[l_u32] = a_chunk;
}

// The entries must be sorted by page address, as OsMemWorkingSetTake leaves them. Consecutive
// resident pages form a used run, the gap in front of each run is a free chunk, and both kinds are
// counted and offered to their tables. The walk stops at the first page at or above a_u64Top.
void OsMemChunksFind(const uint64_t* a_pu64Entries, size_t a_sizetEntries, uint64_t a_u64Top,
                     OsMemChunks* a_pchunks)
{
    std::memset(a_pchunks, 0, sizeof(*a_pchunks));
    bool l_bInRun = false;
    uint64_t l_u64RunStart = 0;
    uint64_t l_u64RunLast = 0;
    auto l_endRun = [&]()
    {
        // The end of a run is its last page, so the size counts that page as well. With pages of P
        // bytes, a run of the pages at 0 and P has size 2P.
        OsMemChunk l_chunk{l_u64RunStart, l_u64RunLast, l_u64RunLast - l_u64RunStart + OS_MEM_REPORT_PAGE};
        OsMemChunkOffer(&a_pchunks->tableUsed, l_chunk);
        a_pchunks->u32UsedCount += 1;
    };
    for (size_t l_i = 0; l_i < a_sizetEntries; ++l_i)
    {
        uint64_t l_u64Page = a_pu64Entries[l_i] & plat::kWorkingSetPageMask;
        if (l_u64Page >= a_u64Top)
        {
            break;
        }
        // A repeated page address stays in the current run instead of starting a new one.
        if (l_bInRun && (l_u64Page == l_u64RunLast || l_u64Page == l_u64RunLast + OS_MEM_REPORT_PAGE))
        {
            l_u64RunLast = l_u64Page;
            continue;
        }
        // A new run: the stretch before it is free.
        uint64_t l_u64FreeStart = l_bInRun ? l_u64RunLast + OS_MEM_REPORT_PAGE : 0;
        if (l_bInRun)
        {
            l_endRun();
        }
        if (l_u64Page > l_u64FreeStart)
        {
            // Example with pages of P bytes: a run ending at page 2P followed by a page at 5P
            // gives a free chunk from 3P to 4P with size 2P.
            OsMemChunk l_chunk{l_u64FreeStart, l_u64Page - OS_MEM_REPORT_PAGE, l_u64Page - l_u64FreeStart};
            OsMemChunkOffer(&a_pchunks->tableFree, l_chunk);
            a_pchunks->u32FreeCount += 1;
        }
        l_bInRun = true;
        l_u64RunStart = l_u64Page;
        l_u64RunLast = l_u64Page;
    }
    if (l_bInRun)
    {
        l_endRun();
    }
}

char OsMemPageLetter(uint64_t a_u64Entry)
{
    char l_c;
    // The protection bits of the entry choose the letter case by case. A shared entry turns the
    // letter to upper case, except value 13, which returns 'c' before that step and so stays lower
    // case.
    switch (a_u64Entry & plat::kWorkingSetProtectionMask)
    {
    case 1:
    case 9:
        l_c = 'r';
        break;
    case 2:
    case 3:
    case 6:
    case 7:
    case 10:
    case 11:
    case 14:
    case 15:
        l_c = 'x';
        break;
    case 4:
    case 12:
        l_c = 'w';
        break;
    case 5:
        l_c = 'c';
        break;
    case 13:
        return 'c';
    case 0:
    case 8:
    case 16:
    case 24:
        l_c = '?';
        break;
    default:
        l_c = 'g';
        break;
    }
    if ((a_u64Entry & plat::kWorkingSetShared) != 0 && l_c >= 'a' && l_c <= 'z')
    {
        l_c = static_cast<char>(l_c - 'a' + 'A');
    }
    return l_c;
}

void OsMemPointerText(uint64_t a_u64Address, char* a_szText, size_t a_sizetText)
{
    // The address is printed as zero-padded upper-case hex with two digits per pointer byte.
    // Example: on a 64-bit build, 0x1A0 becomes "00000000000001A0". snprintf cuts the text to fit
    // a_sizetText.
    std::snprintf(a_szText, a_sizetText, "%0*" PRIX64, static_cast<int>(2 * sizeof(void*)), a_u64Address);
}

// Returns false with a log line when either the memory maps or the page reads are missing; the
// maps are checked first.
bool OsMemWorkingSetFacilities()
{
    // The process's memory map and page table stand where the process-status library was.
    if (!plat::WorkingSetMapsAvailable())
    {
        OSLOG(1, "mem>>> sorry, can't find psapi.dll...");
        return false;
    }
    if (!plat::WorkingSetPagesAvailable())
    {
        OSLOG(1, "mem>>> sorry, can't load QueryWorkingSet...");
        return false;
    }
    return true;
}

bool OsMemWorkingSetTake(OsMemWorkingSet* a_pworkingset)
{
    std::memset(a_pworkingset, 0, sizeof(*a_pworkingset));
    // First only the count; the pages of the buffer become resident as it fills, hence the
    // margin.
    uint64_t l_u64Probe = 0;
    size_t l_sizetPages = 0;
    // A one-entry read is used only to get the total page count into l_sizetPages.
    if (!plat::WorkingSetRead(&l_u64Probe, 1, &l_sizetPages))
    {
        OSLOG(1, "mem>>> QueryWorkingSet failed...");
        return false;
    }
    // Example: 1000 pages gives room for 8096 entries. The region comes from the platform, not
    // from the manager or the heap.
    size_t l_sizetOffered = 4 * l_sizetPages + 4096;
    size_t l_sizetRegion = 0;
    uint64_t* l_pu64 =
        static_cast<uint64_t*>(plat::RegionAllocate(l_sizetOffered * sizeof(uint64_t), &l_sizetRegion));
    if (l_pu64 == nullptr)
    {
        OSLOG(1, "mem>>> GlobalAlloc failed...");
        return false;
    }
    if (!plat::WorkingSetRead(l_pu64, l_sizetOffered, &l_sizetPages))
    {
        OSLOG(1, "mem>>> QueryWorkingSet failed...");
        plat::RegionFree(l_pu64, l_sizetRegion);
        return false;
    }
    // If the count outgrew even the margin, only the entries that fit in the buffer are used.
    if (l_sizetPages > l_sizetOffered)
    {
        OSLOG(1, "mem>>> Buffer overflow (we'll keep going)...%ld %ld", static_cast<long>(l_sizetPages),
              static_cast<long>(l_sizetOffered));
        l_sizetPages = l_sizetOffered;
    }
    // Entries are sorted by page address alone, ignoring the flag bits, because OsMemChunksFind
    // relies on that order.
    std::sort(l_pu64, l_pu64 + l_sizetPages,
              [](uint64_t a_u64A, uint64_t a_u64B)
              { return (a_u64A & plat::kWorkingSetPageMask) < (a_u64B & plat::kWorkingSetPageMask); });
    // The caller owns the region from here and must give it back through OsMemWorkingSetRelease,
    // which needs sizetRegion.
    a_pworkingset->pu64Entries = l_pu64;
    a_pworkingset->sizetEntries = l_sizetPages;
    a_pworkingset->sizetRegion = l_sizetRegion;
    return true;
}

// The record is zeroed afterwards, so a second call finds a null pointer and does nothing.
void OsMemWorkingSetRelease(OsMemWorkingSet* a_pworkingset)
{
    if (a_pworkingset->pu64Entries != nullptr)
    {
        plat::RegionFree(a_pworkingset->pu64Entries, a_pworkingset->sizetRegion);
    }
    std::memset(a_pworkingset, 0, sizeof(*a_pworkingset));
}

EOSSTS OsMemFreeChunks(OsMemList* a_posmemlist)
{
    if (a_posmemlist == nullptr)
    {
        OSLOG(64, "mem>>> a_posmemlist is null...");
        return OS_STS_FAIL;
    }
    // The list is zeroed first, so every failure leaves it all zero.
    std::memset(a_posmemlist, 0, sizeof(*a_posmemlist));
    if (!OsMemWorkingSetFacilities())
    {
        return OS_STS_FAIL;
    }
    OsMemWorkingSet l_workingset;
    if (!OsMemWorkingSetTake(&l_workingset))
    {
        return OS_STS_FAIL;
    }
    OsMemChunks l_chunks;
    OsMemChunksFind(l_workingset.pu64Entries, l_workingset.sizetEntries, plat::UserAddressTop(), &l_chunks);
    OsMemWorkingSetRelease(&l_workingset);
    a_posmemlist->u32Count = OS_MEM_LIST_ENTRIES;
    // The free table is ascending, so reading it from its end gives the largest chunk first. The
    // count is always 16; slots that never received a chunk stay zero. Example: 5 GiB, which is
    // 0x140000000, splits into low 0x40000000 and high 1.
    for (uint32_t l_u32 = 0; l_u32 < OS_MEM_LIST_ENTRIES; ++l_u32)
    {
        uint64_t l_u64Size = l_chunks.tableFree.achunk[OS_MEM_CHUNKS - 1 - l_u32].u64Size;
        a_posmemlist->aentry[l_u32].u32Size = static_cast<uint32_t>(l_u64Size);
        a_posmemlist->aentry[l_u32].u32SizeHigh = static_cast<uint32_t>(l_u64Size >> 32);
    }
    return OS_STS_SUCCESS;
}

namespace
{
void LogFreeMemory(const char* a_szFormat)
{
    plat::MemoryFacts l_facts;
    // When the facts cannot be read, the line is still logged, with both figures 0.
    if (!plat::GetMemoryFacts(&l_facts))
    {
        std::memset(&l_facts, 0, sizeof(l_facts));
    }
    OSLOG(1, a_szFormat, static_cast<long long>(l_facts.u64AvailablePhysical),
          static_cast<long long>(l_facts.u64AvailableVirtual));
}
} // namespace

void CleanRam()
{
    LogFreeMemory("mem>>> CleanRam Before: FreePhysical:%lld FreeVirtual:%lld");
    // One flush of every file system stands for flushing each drive letter's volume.
    plat::FileSystemsFlush();
    // Trimming follows the flush, and the before and after lines bracket both steps.
    plat::WorkingSetTrim();
    LogFreeMemory("mem>>> CleanRam After:  FreePhysical:%lld FreeVirtual:%lld");
}

void* OsMemReserve(uint64_t a_u64Size)
{
    // Size 0 is refused with a log line instead of being passed to the platform.
    if (a_u64Size == 0)
    {
        OSLOG(64, "a_u64Size is 0...");
        return nullptr;
    }
    // No access until something commits it: reserved pages are never writable and
    // executable at once.
    void* l_pv = plat::AddressReserve(a_u64Size);
    if (l_pv == nullptr)
    {
        OSLOG(64, "mem>>> OsMemReserve failed...%llu", static_cast<unsigned long long>(a_u64Size));
    }
    return l_pv;
}

void OsMemReserveRelease(void* a_pvAddress)
{
    // Null is ignored. A failed release is only logged, so the caller gets no status back.
    if (a_pvAddress == nullptr)
    {
        return;
    }
    if (!plat::AddressReserveRelease(a_pvAddress))
    {
        OSLOG(64, "mem>>> OsMemReserveRelease failed...%p", a_pvAddress);
    }
}
