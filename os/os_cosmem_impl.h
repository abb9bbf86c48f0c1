// The memory manager's record, shared by the modules of the memory facility
// (os_cosmem*.cpp). Not for use outside it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "os_cosmem.h"
#include "os_cossync.h"
#include "os_types.h"

constexpr uint32_t OS_MEM_SLOTS = 1024;

// Slot flags of a mapped view (type 4).
enum : uint32_t
{
    OS_MEMSLOT_LOCKED = 0x01,
    OS_MEMSLOT_WHOLEFILE = 0x02,
    OS_MEMSLOT_READONLY = 0x04,
    OS_MEMSLOT_COPYONWRITE = 0x08,
    OS_MEMSLOT_TEMPORARY = 0x10,
    OS_MEMSLOT_FLUSHFILE = 0x20,
    OS_MEMSLOT_REQUEST200 = 0x40,
    OS_MEMSLOT_TRUNCATE = 0x80,
    // Kept to this process: the slot's file is the link to a page-file section it made.
    OS_MEMSLOT_LINKCREATOR = 0x100,
    OS_MEMSLOT_NOFLUSH = OS_MEMSLOT_READONLY | OS_MEMSLOT_COPYONWRITE | OS_MEMSLOT_TEMPORARY,
};

// One live block. The handles hold platform file handles of a mapped view; 0 means none.
struct COsMemSlot
{
    uint32_t m_u32Type;
    void* m_pvAddress;
    uint32_t m_u32Size;
    uint32_t m_u32Offset;
    uint32_t m_u32ViewSize;
    char m_szName[OS_PATH_SIZE];
    uint32_t m_u32Flags;
    intptr_t m_hFile;
    intptr_t m_hMapping;
};

// Hash entries: four times the slots keeps linear probing short.
constexpr uint32_t OS_MEM_HASH_BITS = 12;
constexpr uint32_t OS_MEM_HASH_SIZE = 1u << OS_MEM_HASH_BITS;
constexpr uint32_t OS_MEM_BITMAP_WORDS = OS_MEM_SLOTS / 64;

// Created value-initialised (all zero). Everything below m_pfnunlock is kept only to find a
// slot quickly; the address index stays the authority on which slot is free and which holds
// an address.
class COsMemImpl
{
public:
    uint32_t m_u32Method;
    uint32_t m_u32AC; // allocation requests made
    uint32_t m_u32CC; // blocks held
    uint32_t m_u32CB; // bytes held
    uint32_t m_u32PB; // peak of CB
    uint32_t m_u32FC; // releases made
    uint32_t m_u32OwnsRecord;
    void* m_apvIndex[OS_MEM_SLOTS];
    COsMemSlot m_aslot[OS_MEM_SLOTS];
    uint32_t m_u32AllocationGranularity;
    OsSpinLock m_oslock;
    uint32_t m_u32SharedMode;
    OsMemDsmAlloc m_pfnalloc;
    OsMemDsmFree m_pfnfree;
    OsMemDsmLock m_pfnlock;
    OsMemDsmUnlock m_pfnunlock;

    // Bit s of word s/64 set: slot s is in use. Bit w of m_u32FullWords: word w is full.
    uint64_t m_au64Used[OS_MEM_BITMAP_WORDS];
    uint32_t m_u32FullWords;
    // Open addressing from address to slot: entry = slot + 1, 0 empty. Twins counts entries
    // whose address another entry holds as well (lookups then look for the lowest slot).
    uint16_t m_au16Hash[OS_MEM_HASH_SIZE];
    uint16_t m_au16Home[OS_MEM_SLOTS]; // hash position of each used slot's address
    uint32_t m_u32HashTwins;
    // Blocks handed out without a slot (the table was full): counted in CC and CB, never
    // released through the table.
    uint32_t m_u32UntrackedCount;
    uint32_t m_u32UntrackedBytes;
    // Non-zero while the process has one thread (see OsMemLockAcquire).
    const volatile char* m_pcSingleThreaded;
};

// The manager's lock (m_oslock): every change to counters, index and slots happens under
// it. Not re-entrant. Inline: the allocator's common paths take it twice per pair.
//
// The record is private to the process, so while the process has a single
// thread nobody can contend and the word is taken without an interlocked instruction; a
// thread started later synchronises with everything before its start and then meets the
// interlocked path: one compare-exchange when the lock is free, the spinning acquire when
// it is not.
inline void OsMemLockAcquire(COsMemImpl* a_p)
{
    std::atomic_ref<uint32_t> l_word(a_p->m_oslock);
    if (*a_p->m_pcSingleThreaded != 0 && l_word.load(std::memory_order_relaxed) == 0)
    {
        l_word.store(1, std::memory_order_relaxed);
        return;
    }
    uint32_t l_u32Expected = 0;
    if (l_word.compare_exchange_strong(l_u32Expected, 1, std::memory_order_acquire))
    {
        return;
    }
    OsSpinLockAcquire(&a_p->m_oslock);
}

// As OsSpinLockRelease.
inline void OsMemLockRelease(COsMemImpl* a_p)
{
    std::atomic_ref<uint32_t>(a_p->m_oslock).store(0, std::memory_order_release);
}

// Holds the manager's lock for a scope, when asked to (callers that already hold it pass
// false).
class COsMemLockIf
{
public:
    COsMemLockIf(COsMemImpl* a_posmemimpl, bool a_bLock) : m_posmemimpl(a_bLock ? a_posmemimpl : nullptr)
    {
        if (m_posmemimpl != nullptr)
        {
            OsMemLockAcquire(m_posmemimpl);
        }
    }
    ~COsMemLockIf()
    {
        if (m_posmemimpl != nullptr)
        {
            OsMemLockRelease(m_posmemimpl);
        }
    }
    COsMemLockIf(const COsMemLockIf&) = delete;
    COsMemLockIf& operator=(const COsMemLockIf&) = delete;

private:
    COsMemImpl* m_posmemimpl;
};

// Table operations; the caller holds the manager's lock.

// Takes the first free slot (lowest number) for a non-null address: stores the address in
// the index and the slot, every other field zero (a free slot is all zero). -1 when all
// slots are in use.
int32_t OsMemSlotTake(COsMemImpl* a_posmemimpl, void* a_pvAddress);

// The lowest-numbered slot whose index entry is the address; -1 when none.
int32_t OsMemSlotFind(const COsMemImpl* a_posmemimpl, const void* a_pvAddress);

// Zeroes type, address, size, offset, view size, the name's first character, both handles
// and the index entry.
void OsMemSlotClear(COsMemImpl* a_posmemimpl, uint32_t a_u32Slot);

// Moves a slot to a new address (a remapped view).
void OsMemSlotSetAddress(COsMemImpl* a_posmemimpl, uint32_t a_u32Slot, void* a_pvAddress);

// Checks the table against itself: every index entry equals its slot's address, the
// free-slot bitmap and the address hash agree with the index, and the counters agree with
// the slots (CC = slots in use + untracked blocks, CB = their sizes). False on the first
// disagreement.
bool OsMemTableValidate(const COsMemImpl* a_posmemimpl);

// Undoes a shared block (type 4) as its slot flags say: flush and unmap the view, close the
// section, cut or flush the file, delete a temporary file, close the file. Logs failures and
// goes on. The caller holds the manager's lock and clears the slot.
void OsMemSharedRelease(const COsMemImpl* a_posmemimpl, const COsMemSlot* a_pslot);

// Writes the table (or the slot holding a_pvMem) to the log.
void OsMemDumpTable(const COsMemImpl* a_posmemimpl, const void* a_pvMem);
