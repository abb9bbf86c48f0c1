// The tracked allocator: one process-wide table of live blocks, its counters and its log
// lines. The table's search aids (free-slot bitmap, address hash) live in the same record so
// that bookkeeping never allocates.
#include "os_cosmem.h"

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "os_coslog.h"
#include "os_cosmem_impl.h"
#include "platform/platform.h"

// The manager that the constructor registers. The destructor resets it to null only while it still
// points at the object being destroyed, so an older manager going away leaves a newer one
// registered.
COsMem* g_posmem = nullptr;

namespace
{
// Names indexed by slot type, used by the dump. A type of 8 or more has no entry here and is
// printed as "?n" instead.
const char* const kaszTypeName[] = {"undefined", "malloc",   "globalalloc", "virtual",
                                    "memorymap", "external", "dsm",         "last"};
// One letter per slot type (8 positions) for allocation lines; AllocLetter turns any type of 8 or
// more into '.'.
const char kszAllocLetters[] = ".mgvfe..";
// The release letters differ from the allocation ones at index 6, where kaszTypeName has "dsm": a
// hand-over to the data source manager is logged as a 'd' release.
const char kszFreeLetters[] = ".mgvfed..";

// Counted sizes are 32-bit: a request whose count would not fit is refused.
constexpr size_t kMaxRequest = 0xFFFF0000u - 64u;
// Probe positions wrap with this mask, so the table size must be a power of two. With 8 positions
// the mask is 7, and the position after 7 is (7 + 1) & 7 = 0.
constexpr uint32_t kHashMask = OS_MEM_HASH_SIZE - 1;
// One bit per bitmap word; m_u32FullWords equal to this value means every slot is taken. The
// branch avoids shifting 1u by 32 or more. With 4 words the value is 0xF.
constexpr uint32_t kAllWordsFull =
    (OS_MEM_BITMAP_WORDS >= 32) ? 0xFFFFFFFFu : ((1u << OS_MEM_BITMAP_WORDS) - 1);

// Slot type to allocation letter; types of 8 or more print as '.'.
char AllocLetter(uint32_t a_u32Type)
{
    return a_u32Type < 8 ? kszAllocLetters[a_u32Type] : '.';
}

// Slot type to release letter; types of 8 or more print as '.'.
char FreeLetter(uint32_t a_u32Type)
{
    return a_u32Type < 8 ? kszFreeLetters[a_u32Type] : '.';
}

// Returns the top OS_MEM_HASH_BITS bits of the product, a home position in [0, OS_MEM_HASH_SIZE).
// The shift by 4 drops address bits that 16-byte alignment keeps at zero.
inline uint32_t HashOf(const void* a_pv)
{
    // Multiplicative hashing keeps the product's top bits: block addresses come in strides
    // of the allocator's chunk sizes (16-byte aligned, page aligned for large blocks), and a
    // stride times the golden-ratio constant spreads evenly over the table, where the low
    // bits of the address alone would pile page-aligned blocks onto a few positions.
    uint64_t l_u64 = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(a_pv)) >> 4;
    return static_cast<uint32_t>((l_u64 * 0x9E3779B97F4A7C15ull) >> (64 - OS_MEM_HASH_BITS));
}

// Linear probing: an entry is always reachable from its home position without crossing an
// empty position, so an equal address lies between the home and the first empty one.
void HashInsert(COsMemImpl* a_p, uint32_t a_u32Slot)
{
    const void* l_pvKey = a_p->m_apvIndex[a_u32Slot];
    uint32_t l_u32 = HashOf(l_pvKey);
    // The home is kept per slot, so removal and the cyclic-range test read it instead of hashing
    // the address again.
    a_p->m_au16Home[a_u32Slot] = static_cast<uint16_t>(l_u32);
    bool l_bTwin = false;
    // Walks the chain from the home to the first empty position, which is where the new entry
    // goes.
    while (a_p->m_au16Hash[l_u32] != 0)
    {
        // A chain entry that already holds the same address makes this one a twin. m_u32HashTwins
        // counts entries beyond the first for an address, which tells FindSlotAt when it must scan
        // whole chains.
        l_bTwin = l_bTwin || a_p->m_apvIndex[a_p->m_au16Hash[l_u32] - 1u] == l_pvKey;
        l_u32 = (l_u32 + 1) & kHashMask;
    }
    // Entries store slot + 1, so 0 can mark an empty position and slot 0 still has a valid entry
    // of 1.
    a_p->m_au16Hash[l_u32] = static_cast<uint16_t>(a_u32Slot + 1);
    if (l_bTwin)
    {
        a_p->m_u32HashTwins += 1;
    }
}

// Backward-shift deletion of the slot's entry, which sits at a_u32Hole: no tombstones, so
// chains stay as short as the load allows.
[[gnu::always_inline]] inline void HashRemoveAt(COsMemImpl* a_p, uint32_t a_u32Slot, uint32_t a_u32Hole)
{
    const void* l_pvKey = a_p->m_apvIndex[a_u32Slot];
    uint32_t l_u32Home = a_p->m_au16Home[a_u32Slot];
    uint32_t l_u32Hole = a_u32Hole;
    // The twin count can only go down when some address is held twice. A single matching entry in
    // the chain is enough to remove one twin.
    if (a_p->m_u32HashTwins != 0)
    {
        // One twin fewer when another entry holds the same address.
        for (uint32_t l_u32 = l_u32Home; a_p->m_au16Hash[l_u32] != 0; l_u32 = (l_u32 + 1) & kHashMask)
        {
            uint16_t l_u16Entry = a_p->m_au16Hash[l_u32];
            if (l_u16Entry != a_u32Slot + 1 && a_p->m_apvIndex[l_u16Entry - 1u] == l_pvKey)
            {
                a_p->m_u32HashTwins -= 1;
                break;
            }
        }
    }
    // The position is emptied first. The loop that follows pulls later chain members back into the
    // hole, so no entry is ever cut off from its home by an empty position.
    a_p->m_au16Hash[l_u32Hole] = 0;
    uint32_t l_u32Next = l_u32Hole;
    for (;;)
    {
        l_u32Next = (l_u32Next + 1) & kHashMask;
        uint16_t l_u16Entry = a_p->m_au16Hash[l_u32Next];
        if (l_u16Entry == 0)
        {
            return;
        }
        uint32_t l_u32EntryHome = a_p->m_au16Home[l_u16Entry - 1u];
        // The entry may move into the hole unless its home lies cyclically in (hole, next].
        bool l_bStays = (l_u32Hole <= l_u32Next)
                            ? (l_u32EntryHome > l_u32Hole && l_u32EntryHome <= l_u32Next)
                            : (l_u32EntryHome > l_u32Hole || l_u32EntryHome <= l_u32Next);
        if (!l_bStays)
        {
            a_p->m_au16Hash[l_u32Hole] = l_u16Entry;
            a_p->m_au16Hash[l_u32Next] = 0;
            // The moved entry's old position becomes the new hole, and the scan goes on from there
            // until it meets an empty position.
            l_u32Hole = l_u32Next;
        }
    }
}

// Finds where the slot's entry sits, starting from its stored home, then shift-deletes it. If an
// empty position or a full lap comes first, nothing is removed.
void HashRemove(COsMemImpl* a_p, uint32_t a_u32Slot)
{
    uint32_t l_u32Hole = a_p->m_au16Home[a_u32Slot];
    for (uint32_t l_u32Probe = 0; a_p->m_au16Hash[l_u32Hole] != a_u32Slot + 1; ++l_u32Probe)
    {
        if (a_p->m_au16Hash[l_u32Hole] == 0 || l_u32Probe >= OS_MEM_HASH_SIZE)
        {
            return;
        }
        l_u32Hole = (l_u32Hole + 1) & kHashMask;
    }
    HashRemoveAt(a_p, a_u32Slot, l_u32Hole);
}

// Used only by validation. It starts from the hash recomputed from the slot's address and reports
// whether the slot's own entry is reachable before an empty position.
bool HashHolds(const COsMemImpl* a_p, uint32_t a_u32Slot)
{
    uint32_t l_u32 = HashOf(a_p->m_apvIndex[a_u32Slot]);
    for (uint32_t l_u32Probe = 0; l_u32Probe < OS_MEM_HASH_SIZE; ++l_u32Probe)
    {
        uint16_t l_u16Entry = a_p->m_au16Hash[l_u32];
        if (l_u16Entry == 0)
        {
            return false;
        }
        if (l_u16Entry == a_u32Slot + 1)
        {
            return true;
        }
        l_u32 = (l_u32 + 1) & kHashMask;
    }
    return false;
}

// The log's debug word, 0 without a log: asked once per request.
uint32_t DebugWord()
{
    // g_poslog is read once, so the null test and the GetDebug call see the same object.
    COsLog* l_poslog = g_poslog;
    return l_poslog != nullptr ? l_poslog->GetDebug() : 0;
}

// True only when a log exists and its debug word has the heap-check bit set.
bool HeapCheckOn()
{
    return (DebugWord() & OS_DEBUG_HEAPCHECK) != 0;
}

// The run-time heap and the manager's own table; each failure logs the caller's message
// and the caller's location.
void ValidateHeaps(const COsMemImpl* a_p, const char* a_szMessage, const char* a_szFile, int32_t a_lLine)
{
    // Both checks always run, so a corrupted run-time heap and a corrupted table are reported
    // separately. Each report is an assert-level line (64) plus an error-level line (1) at the
    // caller's location, and both go out whenever a log exists, even with debug off.
    if (!plat::HeapValidate())
    {
        OSLOG(64, "%s", a_szMessage);
        OSLOG_AT(a_szFile, a_lLine, 1, "mem>>> The error occurred here...");
    }
    if (!OsMemTableValidate(a_p))
    {
        OSLOG(64, "%s", a_szMessage);
        OSLOG_AT(a_szFile, a_lLine, 1, "mem>>> The error occurred here...");
    }
}

// Emits one allocation or release line. With a null a_szMark the format takes letter, address,
// size and the five counters; otherwise a %s mark follows the letter. The counters are cast to int
// to match the %d fields.
void LogCounters(const char* a_szFile, int32_t a_lLine, uint32_t a_u32Level, const char* a_szFormat,
                 char a_cLetter, const char* a_szMark, const void* a_pv, uint32_t a_u32Size,
                 const COsMemImpl* a_p, const char* a_szName)
{
    if (a_szMark == nullptr)
    {
        OSLOG_AT(a_szFile, a_lLine, a_u32Level, a_szFormat, a_cLetter, a_pv, static_cast<int>(a_u32Size),
                 static_cast<int>(a_p->m_u32AC), static_cast<int>(a_p->m_u32FC),
                 static_cast<int>(a_p->m_u32CC), static_cast<int>(a_p->m_u32CB),
                 static_cast<int>(a_p->m_u32PB), a_szName);
    }
    else
    {
        OSLOG_AT(a_szFile, a_lLine, a_u32Level, a_szFormat, a_cLetter, a_szMark, a_pv,
                 static_cast<int>(a_u32Size), static_cast<int>(a_p->m_u32AC), static_cast<int>(a_p->m_u32FC),
                 static_cast<int>(a_p->m_u32CC), static_cast<int>(a_p->m_u32CB),
                 static_cast<int>(a_p->m_u32PB), a_szName);
    }
}

// Reached through a volatile pointer so that the compiler cannot fuse malloc and memset
// back into calloc.
void* (*volatile s_pfnClear)(void*, int, size_t) = std::memset;

// Blocks up to this size are taken with malloc and cleared here.
constexpr size_t kClearedHere = 4096;

// A zero-filled block of the run-time allocator. Small blocks are cleared here: the
// allocator's zeroing entry skips its per-thread cache and costs several times more, while
// for large blocks it knows when fresh pages are already zero.
void* ZeroedBlock(size_t a_sizetBytes)
{
    // Above kClearedHere, calloc does the zeroing; at or below it, malloc plus the explicit clear
    // through s_pfnClear.
    if (a_sizetBytes > kClearedHere)
    {
        return std::calloc(1, a_sizetBytes);
    }
    void* l_pv = std::malloc(a_sizetBytes);
    if (l_pv != nullptr)
    {
        s_pfnClear(l_pv, 0, a_sizetBytes);
    }
    return l_pv;
}

// An acquire load, paired with the release store in OsMemDsmEntryPointsSet. FreeGeneral reads
// m_pfnfree this way before it takes the manager's lock.
template <typename T> T LoadCallback(T* a_ppfn)
{
    return std::atomic_ref<T>(*a_ppfn).load(std::memory_order_acquire);
}
} // namespace

// Table operations.

namespace
{
// The first free slot, for a non-null address, while one is free.
inline uint32_t TakeFreeSlot(COsMemImpl* a_p, void* a_pvAddress)
{
    // Bits of the words that still have a free slot. The lowest such word is picked, and
    // countr_one gives the lowest clear bit inside it. Example: word 0 full and word 1 equal to
    // 0b0111 give word 1, bit 3, which is slot 67. The caller must make sure some word is open, or
    // the word index comes out past the bitmap.
    uint32_t l_u32Open = ~a_p->m_u32FullWords & kAllWordsFull;
    uint32_t l_u32Word = static_cast<uint32_t>(std::countr_zero(l_u32Open));
    uint32_t l_u32Bit = static_cast<uint32_t>(std::countr_one(a_p->m_au64Used[l_u32Word]));
    uint32_t l_u32Slot = l_u32Word * 64 + l_u32Bit;
    a_p->m_au64Used[l_u32Word] |= (1ull << l_u32Bit);
    // When the word becomes full, its summary bit is set so later searches skip it.
    if (a_p->m_au64Used[l_u32Word] == ~0ull)
    {
        a_p->m_u32FullWords |= (1u << l_u32Word);
    }
    // A free slot is all zero (the record starts so and ClearSlot keeps it so).
    a_p->m_aslot[l_u32Slot].m_pvAddress = a_pvAddress;
    // m_apvIndex mirrors the slot's address in a dense array. The hash and the lookups read the
    // address from there.
    a_p->m_apvIndex[l_u32Slot] = a_pvAddress;
    HashInsert(a_p, l_u32Slot);
    return l_u32Slot;
}

// Returns -1 for a missing table, a null address, or a table with no free slot; otherwise the
// index of the slot just taken.
inline int32_t TakeSlot(COsMemImpl* a_p, void* a_pvAddress)
{
    if (a_p == nullptr || a_pvAddress == nullptr || (~a_p->m_u32FullWords & kAllWordsFull) == 0)
    {
        return -1;
    }
    return static_cast<int32_t>(TakeFreeSlot(a_p, a_pvAddress));
}

// Also gives the hash position of the slot's entry (for the release that follows).
inline int32_t FindSlotAt(const COsMemImpl* a_p, const void* a_pvAddress, uint32_t* a_pu32Position)
{
    // The same address may sit in two slots (an external block registered twice): then the
    // lowest slot wins, as a scan from entry 0 would find it.
    int32_t l_lFound = -1;
    // The probe starts at the address's home. An absent address ends at the first empty position,
    // or after a full lap.
    uint32_t l_u32 = HashOf(a_pvAddress);
    if (a_p->m_u32HashTwins == 0) [[likely]]
    {
        // Every address is held once: the first match is the slot.
        for (uint32_t l_u32Probe = 0; l_u32Probe < OS_MEM_HASH_SIZE; ++l_u32Probe)
        {
            uint16_t l_u16Entry = a_p->m_au16Hash[l_u32];
            if (l_u16Entry == 0)
            {
                break;
            }
            if (a_p->m_apvIndex[l_u16Entry - 1u] == a_pvAddress)
            {
                *a_pu32Position = l_u32;
                return l_u16Entry - 1;
            }
            l_u32 = (l_u32 + 1) & kHashMask;
        }
        return -1;
    }
    // With twins present, the whole chain up to the first empty position is scanned, keeping the
    // lowest matching slot and that slot's position.
    for (uint32_t l_u32Probe = 0; l_u32Probe < OS_MEM_HASH_SIZE; ++l_u32Probe)
    {
        uint16_t l_u16Entry = a_p->m_au16Hash[l_u32];
        if (l_u16Entry == 0)
        {
            break;
        }
        int32_t l_lSlot = l_u16Entry - 1;
        if (a_p->m_apvIndex[l_lSlot] == a_pvAddress && (l_lFound < 0 || l_lSlot < l_lFound))
        {
            l_lFound = l_lSlot;
            *a_pu32Position = l_u32;
        }
        l_u32 = (l_u32 + 1) & kHashMask;
    }
    return l_lFound;
}

// Null table or null address gives -1. The position that FindSlotAt reports is thrown away.
inline int32_t FindSlot(const COsMemImpl* a_p, const void* a_pvAddress)
{
    if (a_p == nullptr || a_pvAddress == nullptr)
    {
        return -1;
    }
    uint32_t l_u32Position = 0;
    return FindSlotAt(a_p, a_pvAddress, &l_u32Position);
}

// Everything but the hash entry.
inline void ClearSlotFields(COsMemImpl* a_p, uint32_t a_u32Slot)
{
    // The caller must remove the hash entry before calling this, because HashRemove and
    // HashRemoveAt read m_apvIndex for the slot, and this function clears it. Leaving the entry
    // behind would make the count and reachability checks in OsMemTableValidate fail.
    COsMemSlot* l_pslot = &a_p->m_aslot[a_u32Slot];
    l_pslot->m_u32Type = OS_MEMTYPE_UNDEFINED;
    l_pslot->m_pvAddress = nullptr;
    l_pslot->m_u32Size = 0;
    l_pslot->m_u32Offset = 0;
    l_pslot->m_u32ViewSize = 0;
    l_pslot->m_szName[0] = '\0';
    // Flags go too, so that a freed slot looks empty in the dump.
    l_pslot->m_u32Flags = 0;
    l_pslot->m_hFile = 0;
    l_pslot->m_hMapping = 0;
    a_p->m_apvIndex[a_u32Slot] = nullptr;
    // Freeing a slot also clears its word's full bit, since that word now has an open slot again.
    a_p->m_au64Used[a_u32Slot / 64] &= ~(1ull << (a_u32Slot % 64));
    a_p->m_u32FullWords &= ~(1u << (a_u32Slot / 64));
}

// Out-of-range slots are ignored. A slot whose index is already null has no hash entry, so only
// the fields are cleared.
inline void ClearSlot(COsMemImpl* a_p, uint32_t a_u32Slot)
{
    if (a_p == nullptr || a_u32Slot >= OS_MEM_SLOTS)
    {
        return;
    }
    if (a_p->m_apvIndex[a_u32Slot] != nullptr)
    {
        HashRemove(a_p, a_u32Slot);
    }
    ClearSlotFields(a_p, a_u32Slot);
}

} // namespace

// Exported form of TakeSlot for the rest of the library. It takes no lock itself.
int32_t OsMemSlotTake(COsMemImpl* a_p, void* a_pvAddress)
{
    return TakeSlot(a_p, a_pvAddress);
}

// Exported form of FindSlot. With twins it returns the lowest slot holding the address.
int32_t OsMemSlotFind(const COsMemImpl* a_p, const void* a_pvAddress)
{
    return FindSlot(a_p, a_pvAddress);
}

// Exported form of ClearSlot: drops the hash entry if there is one, then zeroes the slot.
void OsMemSlotClear(COsMemImpl* a_p, uint32_t a_u32Slot)
{
    ClearSlot(a_p, a_u32Slot);
}

// Re-keys a slot in use. The entry under the old address is removed, and a new one is inserted
// with a fresh home for the new address. A null new address empties the slot instead. Empty or
// out-of-range slots are left alone.
void OsMemSlotSetAddress(COsMemImpl* a_p, uint32_t a_u32Slot, void* a_pvAddress)
{
    if (a_p == nullptr || a_u32Slot >= OS_MEM_SLOTS || a_p->m_apvIndex[a_u32Slot] == nullptr)
    {
        return;
    }
    if (a_pvAddress == nullptr)
    {
        ClearSlot(a_p, a_u32Slot);
        return;
    }
    HashRemove(a_p, a_u32Slot);
    a_p->m_apvIndex[a_u32Slot] = a_pvAddress;
    a_p->m_aslot[a_u32Slot].m_pvAddress = a_pvAddress;
    HashInsert(a_p, a_u32Slot);
}

// Rebuilds every invariant from the raw arrays. A slot in use must have a matching index, its used
// bit, a correct home, a type between undefined and last, and a reachable entry. An empty slot
// must be all zero. The hash must hold exactly one entry per used slot, and the summary bits must
// match the full words.
bool OsMemTableValidate(const COsMemImpl* a_p)
{
    if (a_p == nullptr)
    {
        return false;
    }
    uint32_t l_u32Used = 0;
    uint32_t l_u32Bytes = 0;
    for (uint32_t l_u32Slot = 0; l_u32Slot < OS_MEM_SLOTS; ++l_u32Slot)
    {
        const void* l_pvIndex = a_p->m_apvIndex[l_u32Slot];
        const COsMemSlot* l_pslot = &a_p->m_aslot[l_u32Slot];
        bool l_bMarked = (a_p->m_au64Used[l_u32Slot / 64] & (1ull << (l_u32Slot % 64))) != 0;
        if (l_pslot->m_pvAddress != l_pvIndex || l_bMarked != (l_pvIndex != nullptr))
        {
            return false;
        }
        if (l_pvIndex == nullptr)
        {
            if (l_pslot->m_u32Type != OS_MEMTYPE_UNDEFINED || l_pslot->m_u32Size != 0 ||
                l_pslot->m_u32Offset != 0 || l_pslot->m_u32ViewSize != 0 || l_pslot->m_szName[0] != '\0' ||
                l_pslot->m_u32Flags != 0 || l_pslot->m_hFile != 0 || l_pslot->m_hMapping != 0)
            {
                return false;
            }
            continue;
        }
        // A stale home would break shift deletion, which trusts the stored home instead of
        // rehashing.
        if (a_p->m_au16Home[l_u32Slot] != HashOf(l_pvIndex))
        {
            return false;
        }
        if (l_pslot->m_u32Type == OS_MEMTYPE_UNDEFINED || l_pslot->m_u32Type >= OS_MEMTYPE_LAST ||
            !HashHolds(a_p, l_u32Slot))
        {
            return false;
        }
        ++l_u32Used;
        l_u32Bytes += l_pslot->m_u32Size;
    }
    uint32_t l_u32HashEntries = 0;
    for (uint32_t l_u32 = 0; l_u32 < OS_MEM_HASH_SIZE; ++l_u32)
    {
        l_u32HashEntries += a_p->m_au16Hash[l_u32] != 0 ? 1 : 0;
    }
    for (uint32_t l_u32Word = 0; l_u32Word < OS_MEM_BITMAP_WORDS; ++l_u32Word)
    {
        bool l_bFull = a_p->m_au64Used[l_u32Word] == ~0ull;
        if (l_bFull != ((a_p->m_u32FullWords & (1u << l_u32Word)) != 0))
        {
            return false;
        }
    }
    // Twins: entries whose address a lower-numbered slot holds too.
    uint32_t l_u32Twins = 0;
    // A slot counts as a twin when the lookup for its address returns a different, lower slot.
    // This must equal the running m_u32HashTwins.
    for (uint32_t l_u32Slot = 0; l_u32Slot < OS_MEM_SLOTS; ++l_u32Slot)
    {
        if (a_p->m_apvIndex[l_u32Slot] != nullptr &&
            FindSlot(a_p, a_p->m_apvIndex[l_u32Slot]) != int32_t(l_u32Slot))
        {
            ++l_u32Twins;
        }
    }
    // The counters include untracked blocks. Example: three tracked blocks of 100 bytes plus one
    // untracked block of 64 require CC equal to 4 and CB equal to 364.
    return l_u32HashEntries == l_u32Used && l_u32Twins == a_p->m_u32HashTwins &&
           a_p->m_u32CC == l_u32Used + a_p->m_u32UntrackedCount &&
           a_p->m_u32CB == l_u32Bytes + a_p->m_u32UntrackedBytes;
}

// A null a_pvMem dumps every slot; otherwise only slots whose index equals it. The slot lines are
// level 1, so they go out whenever a log exists, while the begin and end lines need debug on.
void OsMemDumpTable(const COsMemImpl* a_p, const void* a_pvMem)
{
    if (a_p == nullptr)
    {
        return;
    }
    if (OsLogIsOn())
    {
        OSLOG(4, "OsMemDump begin...");
    }
    for (uint32_t l_u32Slot = 0; l_u32Slot < OS_MEM_SLOTS; ++l_u32Slot)
    {
        const void* l_pvIndex = a_p->m_apvIndex[l_u32Slot];
        if (a_pvMem != nullptr && l_pvIndex != a_pvMem)
        {
            continue;
        }
        const COsMemSlot* l_pslot = &a_p->m_aslot[l_u32Slot];
        // Skips only slots that are entirely zero. A slot with a null index but leftover fields is
        // still printed, so inconsistencies show up in the dump.
        if (l_pvIndex == nullptr && l_pslot->m_u32Type == 0 && l_pslot->m_pvAddress == nullptr &&
            l_pslot->m_u32Size == 0 && l_pslot->m_u32Offset == 0 && l_pslot->m_u32ViewSize == 0 &&
            l_pslot->m_szName[0] == '\0' && l_pslot->m_u32Flags == 0 && l_pslot->m_hFile == 0 &&
            l_pslot->m_hMapping == 0)
        {
            continue;
        }
        char l_szType[16];
        const char* l_szTypeName = l_szType;
        if (l_pslot->m_u32Type < 8)
        {
            l_szTypeName = kaszTypeName[l_pslot->m_u32Type];
        }
        else
        {
            // A type of 9, for example, prints as "?9".
            std::snprintf(l_szType, sizeof(l_szType), "?%d", static_cast<int>(l_pslot->m_u32Type));
        }
        char l_szName[OS_PATH_SIZE];
        // The name is copied and terminated, so a stored name without a terminator cannot run past
        // its field.
        std::memcpy(l_szName, l_pslot->m_szName, sizeof(l_szName));
        l_szName[sizeof(l_szName) - 1] = '\0';
        OSLOG(1, "%04d %12s %p(%p) s:%u o:%u v:%u f:%p m:%p <%s>", static_cast<int>(l_u32Slot), l_szTypeName,
              l_pslot->m_pvAddress, l_pvIndex, l_pslot->m_u32Size, l_pslot->m_u32Offset,
              l_pslot->m_u32ViewSize, reinterpret_cast<void*>(l_pslot->m_hFile),
              reinterpret_cast<void*>(l_pslot->m_hMapping), l_szName);
    }
    if (OsLogIsOn())
    {
        OSLOG(4, "OsMemDump end...");
    }
}

// The manager.

COsMem::COsMem(uint32_t a_eosmemmethod, bool a_bOwnsRecord) : m_posmemimpl(new (std::nothrow) COsMemImpl())
{
    // The nothrow allocation leaves a null record on failure. The object is still registered
    // below, and every method checks the record before use.
    if (m_posmemimpl == nullptr)
    {
        OSLOG(64, "mem>>> m_posmemimpl is null...");
    }
    else
    {
        m_posmemimpl->m_u32Method = a_eosmemmethod;
        m_posmemimpl->m_u32OwnsRecord = a_bOwnsRecord ? 1 : 0;
        m_posmemimpl->m_u32AllocationGranularity = plat::AllocationGranularity();
        // Granularity and the single-thread flag are read once here; GetAllocationGranularity
        // returns the stored value.
        m_posmemimpl->m_pcSingleThreaded = plat::ProcessSingleThreadedFlag();
    }
    g_posmem = this;
}

COsMem::~COsMem()
{
    // The record is deleted only when the object owns it; otherwise it is left to its owner and
    // only the pointer is dropped.
    if (m_posmemimpl != nullptr && m_posmemimpl->m_u32OwnsRecord != 0)
    {
        OSLOG(4, "mem>>> addr:%p delete-object", static_cast<void*>(m_posmemimpl));
        delete m_posmemimpl;
    }
    m_posmemimpl = nullptr;
    if (g_posmem == this)
    {
        g_posmem = nullptr;
    }
}

namespace
{
// A block handed out without a slot: reported, and counted apart so that the counters
// still add up.
[[gnu::noinline]] void NoSlotFor(COsMemImpl* a_p, uint32_t a_u32Counted)
{
    // Level 64 lines go out whenever a log exists. The untracked counters keep the CC and CB
    // checks in OsMemTableValidate balanced for blocks that have no slot.
    OSLOG(64, "mem>>> No free slots...");
    OSLOG(64, "mem>>> memory manager failed to allocate...");
    a_p->m_u32UntrackedCount += 1;
    a_p->m_u32UntrackedBytes += a_u32Counted;
}

// Every request that the short path of OsMemAlloc does not take.
[[gnu::noinline]] void* AllocGeneral(COsMemImpl* a_p, size_t a_sizetBytes, const char* a_szFile,
                                     int32_t a_lLine, uint32_t a_eoslogflag, bool a_bLock,
                                     const char* a_szName)
{
    // A null record returns null before any counter or lock is touched.
    if (a_p == nullptr)
    {
        OSLOG(1, "mem>>> m_posmemimpl is null...");
        OSLOG_AT(a_szFile, a_lLine, 64, "mem>>> Error occurred here...");
        return nullptr;
    }
    // A request of zero bytes is logged but still served; under the malloc method it yields a
    // 64-byte block.
    if (a_sizetBytes == 0)
    {
        OSLOG(1, "mem>>> a_sizetBytes is 0...");
        OSLOG_AT(a_szFile, a_lLine, 64, "mem>>> Error occurred here (we're going to keep going)...");
    }

    // The lock, if requested, covers the heap checks, the allocation, the table update and the log
    // lines, until return.
    COsMemLockIf l_lock(a_p, a_bLock);
    uint32_t l_u32Debug = DebugWord();
    bool l_bHeapCheck = (l_u32Debug & OS_DEBUG_HEAPCHECK) != 0;
    if (l_bHeapCheck)
    {
        ValidateHeaps(a_p, "mem>>> HeapValidate before allocation failed...", a_szFile, a_lLine);
    }
    // AC and CC rise before the outcome is known. A failed request takes CC back down later, so AC
    // counts attempts while CC counts only live blocks.
    a_p->m_u32AC += 1;
    a_p->m_u32CC += 1;

    void* l_pv = nullptr;
    uint32_t l_u32Counted = 0;
    uint32_t l_u32Type = OS_MEMTYPE_UNDEFINED;
    bool l_bDsm = false;
    // The callback is copied once, so the test and the call below use the same function.
    OsMemDsmAlloc l_pfnalloc = a_p->m_pfnalloc;
    // The limit keeps the request plus its 64 extra bytes within 32 bits: 0xFFFF0000 - 64 + 64 =
    // 0xFFFF0000. A request that is too large leaves l_pv null and takes the failure path.
    if (a_sizetBytes > kMaxRequest)
    {
        OSLOG(64, "mem>>> a_sizetBytes is too large...%zu", a_sizetBytes);
    }
    else if ((a_eoslogflag & OS_LOGFLAG_DSM) != 0 && l_pfnalloc != nullptr)
    {
        l_bDsm = true;
        l_u32Type = OS_MEMTYPE_DSM;
        l_u32Counted = static_cast<uint32_t>(a_sizetBytes);
        try
        {
            l_pv = l_pfnalloc(l_u32Counted);
        }
        catch (...)
        {
            OSLOG(64, "mem>>> Exception thrown during allocation...");
            l_pv = nullptr;
        }
    }
    else if ((a_eoslogflag & ~static_cast<uint32_t>(OS_LOGFLAG_DSM)) == OS_LOGFLAG_VIRTUAL)
    {
        size_t l_sizetRegion = 0;
        l_pv = plat::RegionAllocate(a_sizetBytes + 64, &l_sizetRegion);
        l_u32Counted = static_cast<uint32_t>(l_sizetRegion);
        l_u32Type = OS_MEMTYPE_VIRTUAL;
    }
    else if (a_p->m_u32Method == OS_MEM_METHOD_MALLOC)
    {
        // 64 extra bytes are both allocated and counted; for example, a request of 100 is counted
        // as 164.
        l_pv = ZeroedBlock(a_sizetBytes + 64);
        l_u32Counted = static_cast<uint32_t>(a_sizetBytes + 64);
        l_u32Type = OS_MEMTYPE_MALLOC;
    }
    else if (a_p->m_u32Method == OS_MEM_METHOD_GLOBALALLOC)
    {
        // No system global heap here: the run-time allocator stands in, counted at the size
        // it reports for the block. A movable block is a plain block whose handle is its
        // address.
        l_pv = ZeroedBlock(a_sizetBytes + 64);
        l_u32Counted = static_cast<uint32_t>(plat::HeapBlockSize(l_pv));
        l_u32Type = OS_MEMTYPE_GLOBALALLOC;
    }
    else
    {
        OSLOG(64, "mem>>> unrecognized method...%d", static_cast<int>(a_p->m_u32Method));
    }

    if (l_pv != nullptr)
    {
        int32_t l_lSlot = TakeSlot(a_p, l_pv);
        if (l_lSlot < 0)
        {
            // A DSM block without a slot is not counted as untracked. Its CC and CB increases are
            // undone just below, so the counters stay balanced without it.
            if (l_bDsm)
            {
                OSLOG(64, "mem>>> No free slots...");
                OSLOG(64, ">>> memory manager failed to allocate...");
            }
            else
            {
                NoSlotFor(a_p, l_u32Counted);
            }
        }
        else
        {
            COsMemSlot* l_pslot = &a_p->m_aslot[l_lSlot];
            l_pslot->m_u32Type = l_u32Type;
            l_pslot->m_u32Size = l_u32Counted;
            l_pslot->m_u32ViewSize = l_u32Counted;
        }
        // CB counts blocks with or without a slot, and PB keeps the highest CB ever reached.
        a_p->m_u32CB += l_u32Counted;
        if (a_p->m_u32CB > a_p->m_u32PB)
        {
            a_p->m_u32PB = a_p->m_u32CB;
        }
        bool l_bLogOn = l_u32Debug != 0;
        const char* l_szName = a_szName != nullptr ? a_szName : "";
        if (l_bLogOn)
        {
            LogCounters(a_szFile, a_lLine, a_eoslogflag & 0xFFFF,
                        "mem>>> %c+   AD:%p   SZ:%-9d  AC:%-6d  FC:%-6d  CC:%-6d  CB:%-9d  PB:%-9d  FN:%s",
                        l_lSlot >= 0 ? AllocLetter(l_u32Type) : '.', nullptr, l_pv, l_u32Counted, a_p,
                        l_szName);
        }
        // A DSM block is counted as released straight away and its slot is dropped; the caller
        // still receives the block. PB keeps the short peak it caused.
        if (l_bDsm)
        {
            // The data source manager owns the block from here on.
            a_p->m_u32FC += 1;
            a_p->m_u32CC -= 1;
            a_p->m_u32CB -= l_u32Counted;
            if (l_bLogOn)
            {
                LogCounters(
                    a_szFile, a_lLine, a_eoslogflag & 0xFFFF,
                    "mem>>> %c-*  AD:%p   SZ:%-9d  AC:%-6d  FC:%-6d  CC:%-6d  CB:%-9d  PB:%-9d  FN:%s",
                    FreeLetter(OS_MEMTYPE_DSM), nullptr, l_pv, l_u32Counted, a_p, l_szName);
            }
            if (l_lSlot >= 0)
            {
                ClearSlot(a_p, static_cast<uint32_t>(l_lSlot));
            }
            else
            {
                OSLOG(64, "mem>>> Failed to find address...");
            }
        }
    }
    else
    {
        // Nothing is held: the request counts as made, not as a block.
        a_p->m_u32CC -= 1;
        OSLOG_AT(a_szFile, a_lLine, 64, "mem>>> Error occurred here...");
        OsMemDumpTable(a_p, nullptr);
        OsMemCrashReportWrite("VymMemCrash.txt");
    }

    // A second check, run after the table has changed, catches damage done by the allocation
    // itself.
    if (l_bHeapCheck)
    {
        ValidateHeaps(a_p, "mem>>> HeapValidate after allocation failed...", a_szFile, a_lLine);
    }
    return l_pv;
}

// Every release that the short path of OsMemFree does not take.
[[gnu::noinline]] void FreeGeneral(COsMemImpl* a_p, void* a_pvMem, const char* a_szFile, int32_t a_lLine,
                                   uint32_t a_eoslogflag, bool a_bLock)
{
    // A null record or a null block returns with an error line, before any lock.
    if (a_p == nullptr)
    {
        OSLOG(64, "mem>>> m_posmemimpl is null...");
        return;
    }
    if (a_pvMem == nullptr)
    {
        OSLOG(64, "mem>>> Attempt to free a NULL value...");
        OSLOG_AT(a_szFile, a_lLine, 1, "mem>>> The error occurred here...");
        return;
    }
    bool l_bDsm = (a_eoslogflag & OS_LOGFLAG_DSM) != 0;
    // The callback is read before the lock, which is why LoadCallback's acquire load is used.
    // Until a free callback is set, a DSM-flagged block goes straight to free() without any table
    // lookup.
    if (l_bDsm && LoadCallback(&a_p->m_pfnfree) == nullptr)
    {
        OSLOG(4, "mem>>> freeing value given to us by another DLL...%p", a_pvMem);
        std::free(a_pvMem);
        return;
    }

    COsMemLockIf l_lock(a_p, a_bLock);
    uint32_t l_u32Position = 0;
    // The hash position found here is reused by HashRemoveAt at the end, so the entry is not
    // probed for twice.
    int32_t l_lSlot = FindSlotAt(a_p, a_pvMem, &l_u32Position);
    if (l_lSlot < 0)
    {
        OSLOG(64, "mem>>> Can't find managed item...%p", a_pvMem);
        OSLOG_AT(a_szFile, a_lLine, 1, "mem>>> The error occurred here...");
        return;
    }
    // The debug word is read once and governs both the heap checks and the log line.
    uint32_t l_u32Debug = DebugWord();
    bool l_bHeapCheck = (l_u32Debug & OS_DEBUG_HEAPCHECK) != 0;
    if (l_bHeapCheck)
    {
        ValidateHeaps(a_p, "mem>>> HeapValidate before free failed...", a_szFile, a_lLine);
    }
    uint32_t l_u32Slot = static_cast<uint32_t>(l_lSlot);
    COsMemSlot* l_pslot = &a_p->m_aslot[l_u32Slot];
    // A DSM-typed block released without the DSM flag stays in the table untouched, counters
    // included.
    if (!l_bDsm && l_pslot->m_u32Type == OS_MEMTYPE_DSM && a_p->m_pfnfree == nullptr)
    {
        // Kept whole, counters included, until a free callback exists.
        OSLOG(64, "mem>>> m_pfnfree is null...");
        return;
    }

    // The counters change before the block is released, so they move even when the release below
    // fails or throws.
    a_p->m_u32FC += 1;
    a_p->m_u32CC -= 1;
    a_p->m_u32CB -= l_pslot->m_u32Size;
    if (l_u32Debug != 0)
    {
        LogCounters(a_szFile, a_lLine, a_eoslogflag & 0xFFF,
                    "mem>>> %c-%s AD:%p   SZ:%-9d  AC:%-6d  FC:%-6d  CC:%-6d  CB:%-9d  PB:%-9d  FN:%s",
                    FreeLetter(l_pslot->m_u32Type), l_bDsm ? "**" : "  ", a_pvMem, l_pslot->m_u32Size, a_p,
                    l_pslot->m_szName);
    }
    // With the DSM flag set, the block is only dropped from the table here; nothing in this
    // function releases its memory.
    if (!l_bDsm)
    {
        try
        {
            switch (l_pslot->m_u32Type)
            {
            case OS_MEMTYPE_MALLOC:
            case OS_MEMTYPE_GLOBALALLOC:
                std::free(l_pslot->m_pvAddress);
                break;
            case OS_MEMTYPE_VIRTUAL:
                // The region is released with the size counted at allocation, which is the size
                // the platform reported.
                if (!plat::RegionFree(l_pslot->m_pvAddress, l_pslot->m_u32Size))
                {
                    OSLOG(64, "mem>>> VirtualFree failed...%p", l_pslot->m_pvAddress);
                }
                break;
            case OS_MEMTYPE_MEMORYMAP:
                OsMemSharedRelease(a_p, l_pslot);
                break;
            case OS_MEMTYPE_EXTERNAL:
                // An external block registered through Manage is only forgotten; its memory is
                // never released here.
                break;
            case OS_MEMTYPE_DSM:
                a_p->m_pfnfree(l_pslot->m_pvAddress);
                break;
            default:
                OSLOG(64, "mem>>> Unrecognized eosmemtype...%d", static_cast<int>(l_pslot->m_u32Type));
                OSLOG_AT(a_szFile, a_lLine, 1, "mem>>> The error occurred here...");
                break;
            }
        }
        catch (...)
        {
            OSLOG(64, "mem>>> Exception thrown during free...");
            OSLOG_AT(a_szFile, a_lLine, 1, "mem>>> The error occurred here...");
        }
    }
    // The slot is emptied whatever the release did, so a failed release is not retried on a later
    // call.
    HashRemoveAt(a_p, l_u32Slot, l_u32Position);
    ClearSlotFields(a_p, l_u32Slot);
    if (l_bHeapCheck)
    {
        ValidateHeaps(a_p, "mem>>> HeapValidate after free failed...", a_szFile, a_lLine);
    }
}

// Empties the slot of a run-time block (type 1) and counts its release; false, with the
// table untouched, when the address is not such a block.
inline bool ForgetRunTimeBlock(COsMemImpl* a_p, const void* a_pvMem, bool a_bLock)
{
    // The whole lookup-and-clear runs under the lock. Only MALLOC-typed blocks qualify; a
    // GLOBALALLOC block, though also from malloc, returns false and goes down the general path.
    COsMemLockIf l_lock(a_p, a_bLock);
    uint32_t l_u32Position = 0;
    int32_t l_lSlot = FindSlotAt(a_p, a_pvMem, &l_u32Position);
    // On false the table is untouched, so FreeGeneral can repeat the lookup and report the
    // problem.
    if (l_lSlot < 0 || a_p->m_aslot[l_lSlot].m_u32Type != OS_MEMTYPE_MALLOC) [[unlikely]]
    {
        return false;
    }
    uint32_t l_u32Slot = static_cast<uint32_t>(l_lSlot);
    a_p->m_u32FC += 1;
    a_p->m_u32CC -= 1;
    a_p->m_u32CB -= a_p->m_aslot[l_u32Slot].m_u32Size;
    HashRemoveAt(a_p, l_u32Slot, l_u32Position);
    ClearSlotFields(a_p, l_u32Slot);
    return true;
}
} // namespace

void* COsMem::OsMemAlloc(size_t a_sizetBytes, const char* a_szFile, int32_t a_lLine, uint32_t a_eoslogflag,
                         bool a_bLock, const char* a_szName)
{
    // The common request on a short path: a small run-time block with logging and heap
    // checks off. The block is taken and cleared before the lock, which is then held only
    // for the table; the outcome is the general path's.
    COsMemImpl* l_p = m_posmemimpl;
    // The unsigned subtraction turns a size of 0 into the largest size_t, so zero goes to the
    // general path. Sizes from 1 to 4032 qualify: 4032 plus 64 gives 4096, which equals
    // kClearedHere. A debug word of 0 means no allocation line or heap check is skipped by this
    // path.
    if (l_p != nullptr && a_sizetBytes - 1 < kClearedHere - 64 && l_p->m_u32Method == OS_MEM_METHOD_MALLOC &&
        (a_eoslogflag & OS_LOGFLAG_DSM) == 0 && a_eoslogflag != OS_LOGFLAG_VIRTUAL && DebugWord() == 0)
        [[likely]]
    {
        uint32_t l_u32Counted = static_cast<uint32_t>(a_sizetBytes + 64);
        // Allocation and clearing happen before the lock, so they do not hold up other threads.
        void* l_pv = std::malloc(l_u32Counted);
        if (l_pv != nullptr) [[likely]]
        {
            s_pfnClear(l_pv, 0, l_u32Counted);
            COsMemLockIf l_lock(l_p, a_bLock);
            l_p->m_u32AC += 1;
            l_p->m_u32CC += 1;
            // TakeFreeSlot needs an open word, so that is checked here; with none open, the block
            // is counted as untracked.
            if ((~l_p->m_u32FullWords & kAllWordsFull) != 0) [[likely]]
            {
                COsMemSlot* l_pslot = &l_p->m_aslot[TakeFreeSlot(l_p, l_pv)];
                l_pslot->m_u32Type = OS_MEMTYPE_MALLOC;
                l_pslot->m_u32Size = l_u32Counted;
                l_pslot->m_u32ViewSize = l_u32Counted;
            }
            else
            {
                NoSlotFor(l_p, l_u32Counted);
            }
            l_p->m_u32CB += l_u32Counted;
            if (l_p->m_u32CB > l_p->m_u32PB)
            {
                l_p->m_u32PB = l_p->m_u32CB;
            }
            return l_pv;
        }
        // The general path reports the failure.
    }
    // Also reached when the short path's malloc fails; the general path then tries again with its
    // own allocation.
    return AllocGeneral(l_p, a_sizetBytes, a_szFile, a_lLine, a_eoslogflag, a_bLock, a_szName);
}

void COsMem::OsMemFree(void* a_pvMem, const char* a_szFile, int32_t a_lLine, uint32_t a_eoslogflag,
                       bool a_bLock)
{
    // The common release on a short path: a run-time block, logging and heap checks off.
    // The block goes back to the run-time allocator once its slot is empty and the lock
    // released.
    COsMemImpl* l_p = m_posmemimpl;
    // ForgetRunTimeBlock is the last test, so it runs only when the other conditions hold. It
    // empties the slot under the lock, and the block itself is freed after the lock is released.
    if (l_p != nullptr && a_pvMem != nullptr && (a_eoslogflag & OS_LOGFLAG_DSM) == 0 && DebugWord() == 0 &&
        ForgetRunTimeBlock(l_p, a_pvMem, a_bLock)) [[likely]]
    {
        std::free(a_pvMem);
        return;
    }
    FreeGeneral(l_p, a_pvMem, a_szFile, a_lLine, a_eoslogflag, a_bLock);
}

void COsMem::OsMemFreeForeign(void* a_pvMem, const char* a_szFile, int32_t a_lLine, uint32_t a_eoslogflag,
                              bool a_bLock)
{
    // Releases a block the table never held, so no lookup is made and no counter changes.
    COsMemImpl* l_p = m_posmemimpl;
    if (l_p == nullptr)
    {
        OSLOG(64, "mem>>> m_posmemimpl is null...");
        return;
    }
    if (a_pvMem == nullptr)
    {
        OSLOG(64, "mem>>> Attempt to free a NULL value...");
        OSLOG_AT(a_szFile, a_lLine, 1, "mem>>> The error occurred here...");
        return;
    }
    COsMemLockIf l_lock(l_p, a_bLock);
    OSLOG_AT(a_szFile, a_lLine, a_eoslogflag & 0xFFF, "mem>>> x   AD:%p ", a_pvMem);
    try
    {
        // The DSM free callback, when set, takes any foreign block; otherwise the block goes to
        // free().
        if (l_p->m_pfnfree != nullptr)
        {
            l_p->m_pfnfree(a_pvMem);
        }
        else
        {
            std::free(a_pvMem);
        }
    }
    catch (...)
    {
        OSLOG(64, "mem>>> Exception thrown during free...");
        OSLOG_AT(a_szFile, a_lLine, 1, "mem>>> The error occurred here...");
    }
}

// Registers an outside block as EXTERNAL without taking ownership. A later release only forgets
// it.
EOSSTS COsMem::Manage(void* a_pvMem, uint32_t a_u32Size)
{
    COsMemImpl* l_p = m_posmemimpl;
    if (l_p == nullptr)
    {
        OSLOG(64, "mem>>> m_posmemimpl is null...");
        return OS_STS_FAIL;
    }
    COsMemLockIf l_guard(l_p, true);
    // AC rises even when no slot can be taken, while CC and CB rise only on success. A null
    // address fails in TakeSlot.
    l_p->m_u32AC += 1;
    // The same address may be registered twice; both slots are kept, and the twin count records
    // the second.
    int32_t l_lSlot = TakeSlot(l_p, a_pvMem);
    if (l_lSlot < 0)
    {
        OSLOG(64, "mem>>> Manage failed...<%p>", a_pvMem);
        return OS_STS_FAIL;
    }
    l_p->m_u32CC += 1;
    COsMemSlot* l_pslot = &l_p->m_aslot[l_lSlot];
    l_pslot->m_u32Type = OS_MEMTYPE_EXTERNAL;
    l_pslot->m_u32Size = a_u32Size;
    l_p->m_u32CB += a_u32Size;
    if (OsLogIsOn())
    {
        OSLOG(4352, "mem>>> e+   AD:%p   SZ:%-9d  AC:%-6d  FC:%-6d  CC:%-6d  CB:%-9d  PB:%-9d", a_pvMem,
              static_cast<int>(a_u32Size), static_cast<int>(l_p->m_u32AC), static_cast<int>(l_p->m_u32FC),
              static_cast<int>(l_p->m_u32CC), static_cast<int>(l_p->m_u32CB), static_cast<int>(l_p->m_u32PB));
    }
    return OS_STS_SUCCESS;
}

namespace
{
// Copies one slot into the caller's record. The name is cut to the record's field and always
// terminated.
void FillSettings(const COsMemImpl* a_p, uint32_t a_u32Slot, OsMemSettings* a_posmemsettings)
{
    const COsMemSlot* l_pslot = &a_p->m_aslot[a_u32Slot];
    a_posmemsettings->u32Slot = a_u32Slot;
    a_posmemsettings->pvAddress = l_pslot->m_pvAddress;
    a_posmemsettings->u32Type = l_pslot->m_u32Type;
    a_posmemsettings->u32Size = l_pslot->m_u32Size;
    a_posmemsettings->u32Offset = l_pslot->m_u32Offset;
    a_posmemsettings->u32ViewSize = l_pslot->m_u32ViewSize;
    std::memcpy(a_posmemsettings->szName, l_pslot->m_szName, sizeof(a_posmemsettings->szName));
    a_posmemsettings->szName[sizeof(a_posmemsettings->szName) - 1] = '\0';
}
} // namespace

EOSSTS COsMem::ManageQuery(const void* a_pvMem, OsMemSettings* a_posmemsettings, bool a_bQuiet)
{
    COsMemImpl* l_p = m_posmemimpl;
    if (l_p == nullptr)
    {
        OSLOG(64, "mem>>> m_posmemimpl is null...");
        return OS_STS_FAIL;
    }
    if (a_posmemsettings == nullptr)
    {
        OSLOG(64, "mem>>> a_posmemsettings is NULL...");
        return OS_STS_FAIL;
    }
    // The record is zeroed before the remaining checks, so after a null address or a failed lookup
    // the caller sees all zeros.
    std::memset(a_posmemsettings, 0, sizeof(*a_posmemsettings));
    if (a_pvMem == nullptr)
    {
        OSLOG(64, "mem>>> a_pvMem is NULL...");
        return OS_STS_FAIL;
    }
    COsMemLockIf l_guard(l_p, true);
    int32_t l_lSlot = FindSlot(l_p, a_pvMem);
    // With a_bQuiet set, the miss is logged at level 4, which needs debug on, instead of as an
    // assert line that always goes out.
    if (l_lSlot < 0)
    {
        if (a_bQuiet)
        {
            OSLOG(4, "mem>>> Manage didn't find mapping (this is okay)...%p", a_pvMem);
        }
        else
        {
            OSLOG(64, "mem>>> Manage didn't find mapping...%p", a_pvMem);
        }
        return OS_STS_FAIL;
    }
    FillSettings(l_p, static_cast<uint32_t>(l_lSlot), a_posmemsettings);
    return OS_STS_SUCCESS;
}

EOSSTS COsMem::ManageQuery(const char* a_szFile, OsMemSettings* a_posmemsettings, bool a_bQuiet)
{
    COsMemImpl* l_p = m_posmemimpl;
    if (l_p == nullptr)
    {
        OSLOG(64, "mem>>> m_posmemimpl is null...");
        return OS_STS_FAIL;
    }
    if (a_posmemsettings == nullptr)
    {
        OSLOG(64, "mem>>> a_posmemsettings is NULL...");
        return OS_STS_FAIL;
    }
    std::memset(a_posmemsettings, 0, sizeof(*a_posmemsettings));
    if (a_szFile == nullptr)
    {
        OSLOG(64, "mem>>> a_szFile is NULL...");
        return OS_STS_FAIL;
    }
    COsMemLockIf l_guard(l_p, true);
    // Only named blocks in use can match; an empty name matches none.
    if (a_szFile[0] != '\0')
    {
        // Returns the lowest slot in use whose name matches, comparing at most the size of the
        // stored name.
        for (uint32_t l_u32Slot = 0; l_u32Slot < OS_MEM_SLOTS; ++l_u32Slot)
        {
            const COsMemSlot* l_pslot = &l_p->m_aslot[l_u32Slot];
            if (l_p->m_apvIndex[l_u32Slot] != nullptr &&
                std::strncmp(l_pslot->m_szName, a_szFile, sizeof(l_pslot->m_szName)) == 0)
            {
                FillSettings(l_p, l_u32Slot, a_posmemsettings);
                return OS_STS_SUCCESS;
            }
        }
    }
    if (a_bQuiet)
    {
        OSLOG(4, "mem>>> Manage didn't find mapping (this is okay)...<%s>", a_szFile);
    }
    else
    {
        OSLOG(64, "mem>>> Manage didn't find mapping...<%s>", a_szFile);
    }
    return OS_STS_FAIL;
}

// Turns a handle into an address. Handles not in the table go to the DSM lock callback when one is
// set, and are otherwise returned unchanged.
void* COsMem::Lock(void* a_handle)
{
    COsMemImpl* l_p = m_posmemimpl;
    if (l_p == nullptr)
    {
        OSLOG(64, "mem>>> m_posmemimpl is null...");
        return nullptr;
    }
    if (a_handle == nullptr)
    {
        OSLOG(64, "mem>>> a_handle is null...");
        return nullptr;
    }
    COsMemLockIf l_guard(l_p, true);
    int32_t l_lSlot = FindSlot(l_p, a_handle);
    if (l_lSlot < 0)
    {
        // A block of the data source manager when one is there; otherwise a global block,
        // which here is its own address.
        return l_p->m_pfnlock != nullptr ? l_p->m_pfnlock(a_handle) : a_handle;
    }
    uint32_t l_u32Type = l_p->m_aslot[l_lSlot].m_u32Type;
    switch (l_u32Type)
    {
    // A global block's handle is its own address, so locking it returns the handle.
    case OS_MEMTYPE_GLOBALALLOC:
        return a_handle;
    case OS_MEMTYPE_DSM:
        if (l_p->m_pfnlock == nullptr)
        {
            OSLOG(64, "mem>>> m_pfnlock is null...");
            return nullptr;
        }
        return l_p->m_pfnlock(a_handle);
    // Other tracked types, such as malloc, virtual or external blocks, cannot be locked; the
    // result is null.
    default:
        OSLOG(64, "mem>>> Unrecognized memtype...%d", static_cast<int>(l_u32Type));
        return nullptr;
    }
}

// The counterpart of Lock. Handles not in the table go to the DSM unlock callback when one is set,
// global blocks need nothing, and other types are refused with a log line.
void COsMem::Unlock(void* a_handle)
{
    COsMemImpl* l_p = m_posmemimpl;
    if (l_p == nullptr)
    {
        OSLOG(64, "mem>>> m_posmemimpl is null...");
        return;
    }
    if (a_handle == nullptr)
    {
        OSLOG(64, "mem>>> a_handle is null...");
        return;
    }
    COsMemLockIf l_guard(l_p, true);
    int32_t l_lSlot = FindSlot(l_p, a_handle);
    if (l_lSlot < 0)
    {
        if (l_p->m_pfnunlock != nullptr)
        {
            l_p->m_pfnunlock(a_handle);
        }
        return;
    }
    uint32_t l_u32Type = l_p->m_aslot[l_lSlot].m_u32Type;
    switch (l_u32Type)
    {
    case OS_MEMTYPE_GLOBALALLOC:
        return;
    case OS_MEMTYPE_DSM:
        if (l_p->m_pfnunlock == nullptr)
        {
            OSLOG(64, "mem>>> m_pfnunlock is null...");
            return;
        }
        l_p->m_pfnunlock(a_handle);
        return;
    default:
        OSLOG(64, "mem>>> Unrecognized memtype...%d", static_cast<int>(l_u32Type));
        return;
    }
}

// Changes protection only on VIRTUAL regions, and only to read-only or read-write. A null or
// unknown address fails in the lookup.
EOSSTS COsMem::SetAccess(void* a_pvMem, uint32_t a_eosmemaccess)
{
    COsMemImpl* l_p = m_posmemimpl;
    if (l_p == nullptr)
    {
        OSLOG(64, "mem>>> m_posmemimpl is null...");
        return OS_STS_FAIL;
    }
    COsMemLockIf l_guard(l_p, true);
    int32_t l_lSlot = FindSlot(l_p, a_pvMem);
    if (l_lSlot < 0)
    {
        OSLOG(64, "mem>>> SetAccess on unmanaged handle...");
        return OS_STS_FAIL;
    }
    const COsMemSlot* l_pslot = &l_p->m_aslot[l_lSlot];
    if (l_pslot->m_u32Type != OS_MEMTYPE_VIRTUAL)
    {
        OSLOG(64, "mem>>> Unrecognized memtype...%d", static_cast<int>(l_pslot->m_u32Type));
        return OS_STS_FAIL;
    }
    // The region is the slot's: its size was counted in whole pages when it was made.
    if (a_eosmemaccess != OS_MEMACCESS_READONLY && a_eosmemaccess != OS_MEMACCESS_READWRITE)
    {
        OSLOG(64, "mem>>> Unrecognized a_eosmemaccess...%d", static_cast<int>(a_eosmemaccess));
        return OS_STS_FAIL;
    }
    // The whole region, at its counted size, gets the new protection; read-write is chosen only
    // for OS_MEMACCESS_READWRITE.
    if (!plat::RegionProtect(l_pslot->m_pvAddress, l_pslot->m_u32Size,
                             a_eosmemaccess == OS_MEMACCESS_READWRITE))
    {
        OSLOG(64, "mem>>> VirtualProtect failed...");
        return OS_STS_FAIL;
    }
    return OS_STS_SUCCESS;
}

EOSSTS COsMem::OsMemDsmEntryPointsSet(OsMemDsmAlloc a_pfnalloc, OsMemDsmFree a_pfnfree,
                                      OsMemDsmLock a_pfnlock, OsMemDsmUnlock a_pfnunlock)
{
    COsMemImpl* l_p = m_posmemimpl;
    if (l_p == nullptr)
    {
        OSLOG(64, "mem>>> m_posmemimpl is null...");
        return OS_STS_FAIL;
    }
    // All four callbacks are required together; with any of them null, none is stored.
    if (a_pfnalloc == nullptr || a_pfnfree == nullptr || a_pfnlock == nullptr || a_pfnunlock == nullptr)
    {
        OSLOG(64, "mem>>> null argument...");
        return OS_STS_FAIL;
    }
    COsMemLockIf l_guard(l_p, true);
    l_p->m_pfnalloc = a_pfnalloc;
    // A release store, because FreeGeneral reads m_pfnfree through LoadCallback before taking the
    // lock. The other three callbacks are only read under the lock.
    std::atomic_ref<OsMemDsmFree>(l_p->m_pfnfree).store(a_pfnfree, std::memory_order_release);
    l_p->m_pfnlock = a_pfnlock;
    l_p->m_pfnunlock = a_pfnunlock;
    return OS_STS_SUCCESS;
}

// Always returns 1. It does work only when the heap-check bit is set: the run-time heap is checked
// without the lock, and the table only under it, and only if the heap passed.
int32_t COsMem::OsMemHeapCheck(const char* a_szFile, int32_t a_lLine)
{
    COsMemImpl* l_p = m_posmemimpl;
    if (l_p == nullptr)
    {
        OSLOG(64, "mem>>> m_posmemimpl is null...");
        return 1;
    }
    if (!HeapCheckOn())
    {
        return 1;
    }
    bool l_bGood = plat::HeapValidate();
    if (l_bGood)
    {
        COsMemLockIf l_guard(l_p, true);
        l_bGood = OsMemTableValidate(l_p);
    }
    if (!l_bGood)
    {
        OSLOG(64, "mem>>> HeapValidate failed...");
        OSLOG_AT(a_szFile, a_lLine, 1, "mem>>> The error occurred here...");
    }
    return 1;
}

// Returns 1 without a record; otherwise the value stored by the constructor.
uint32_t COsMem::GetAllocationGranularity() const
{
    if (m_posmemimpl == nullptr)
    {
        OSLOG(64, "mem>>> m_posmemimpl is null...");
        return 1;
    }
    return m_posmemimpl->m_u32AllocationGranularity;
}

void COsMem::OsMemDump(const void* a_pvMem)
{
    COsMemImpl* l_p = m_posmemimpl;
    if (l_p == nullptr)
    {
        OSLOG(64, "mem>>> m_posmemimpl is null...");
        return;
    }
    // The lock keeps the table from changing while the dump reads it.
    COsMemLockIf l_guard(l_p, true);
    OsMemDumpTable(l_p, a_pvMem);
}
