// Thread-safe named memory: per-thread scratch blocks of the memory manager, found by the
// slot name ":name:thread:" (the thread's id in hexadecimal). The manager's lock is held
// across the search and the allocation, so the allocator is called without taking it again.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cosmem_impl.h"
#include "os_cosstring.h"
#include "os_costhread.h"

namespace
{
// ":name:thread:" into a slot-sized buffer; false when it does not fit.
bool ThreadSafeName(char* a_szName, size_t a_sizetName, const char* a_szBase, uint64_t a_u64ThreadId)
{
    int l_i = std::snprintf(a_szName, a_sizetName, ":%s:%" PRIx64 ":", a_szBase, a_u64ThreadId);
    return l_i > 0 && static_cast<size_t>(l_i) < a_sizetName;
}

// Slots that hold thread-safe blocks. Mapped views carry file paths as names and are never
// taken for one.
bool IsThreadSafeSlot(const COsMemImpl* a_p, uint32_t a_u32Slot)
{
    const COsMemSlot* l_pslot = &a_p->m_aslot[a_u32Slot];
    return a_p->m_apvIndex[a_u32Slot] != nullptr && l_pslot->m_u32Type != OS_MEMTYPE_MEMORYMAP &&
           l_pslot->m_szName[0] == ':';
}

// The owning thread of a thread-safe slot name (0 when it cannot be read).
uint64_t ThreadOf(const char* a_szSlotName)
{
    const char* l_szColon = std::strchr(a_szSlotName + 1, ':');
    if (l_szColon == nullptr)
    {
        return 0;
    }
    return std::strtoull(l_szColon + 1, nullptr, 16);
}

// The location line that follows every refusal.
void* Located(const char* a_szFile, int32_t a_lLine)
{
    OSLOG_AT(a_szFile, a_lLine, 1, "mem>>> Error occurred here...");
    return nullptr;
}

// Releases, under the manager's lock, the name's blocks (of every thread, or of the calling
// thread only) and then the blocks of threads that have ended.
void Release(COsMem* a_posmem, COsMemImpl* a_p, const char* a_szName, bool a_bOwnOnly, const char* a_szFile,
             int32_t a_lLine, uint32_t a_eoslogflag)
{
    if (a_szName != nullptr && std::strchr(a_szName, ':') != nullptr)
    {
        OSLOG(64, "mem>>> thread-safe names can't have colons in them...");
        Located(a_szFile, a_lLine);
        return;
    }
    if (a_p == nullptr)
    {
        OSLOG(64, "mem>>> m_posmemimpl is null...");
        Located(a_szFile, a_lLine);
        return;
    }
    // The name's prefix ":name:" (every thread) or the whole name (this thread).
    char l_szMatch[OS_PATH_SIZE];
    bool l_bByName = a_szName != nullptr && a_szName[0] != '\0';
    if (l_bByName)
    {
        bool l_bFits = a_bOwnOnly
                           ? ThreadSafeName(l_szMatch, sizeof(l_szMatch), a_szName, OsThreadCurrentThreadId())
                           : SStrPrintf(l_szMatch, sizeof(l_szMatch), ":%s:", a_szName) > 0;
        // A name too long for a slot has no blocks.
        l_bByName = l_bFits && l_szMatch[0] != '\0';
    }
    size_t l_sizetMatch = l_bByName ? std::strlen(l_szMatch) : 0;

    OsMemLockAcquire(a_p);
    for (uint32_t l_u32Slot = 0; l_bByName && l_u32Slot < OS_MEM_SLOTS; ++l_u32Slot)
    {
        if (!IsThreadSafeSlot(a_p, l_u32Slot))
        {
            continue;
        }
        const char* l_szSlotName = a_p->m_aslot[l_u32Slot].m_szName;
        bool l_bMatch = a_bOwnOnly ? std::strcmp(l_szSlotName, l_szMatch) == 0
                                   : std::strncmp(l_szSlotName, l_szMatch, l_sizetMatch) == 0;
        if (l_bMatch)
        {
            a_posmem->OsMemFree(a_p->m_apvIndex[l_u32Slot], a_szFile, a_lLine, a_eoslogflag, false);
        }
    }
    for (uint32_t l_u32Slot = 0; l_u32Slot < OS_MEM_SLOTS; ++l_u32Slot)
    {
        if (!IsThreadSafeSlot(a_p, l_u32Slot))
        {
            continue;
        }
        uint64_t l_u64Thread = ThreadOf(a_p->m_aslot[l_u32Slot].m_szName);
        if (l_u64Thread != 0 && !OsThreadExists(l_u64Thread))
        {
            a_posmem->OsMemFree(a_p->m_apvIndex[l_u32Slot], a_szFile, a_lLine, a_eoslogflag, false);
        }
    }
    OsMemLockRelease(a_p);
}
} // namespace

void* COsMem::OsMemThreadSafeAlloc(const char* a_szName, uint64_t a_u64Bytes, const char* a_szFile,
                                   int32_t a_lLine, uint32_t a_eoslogflag)
{
    COsMemImpl* l_p = m_posmemimpl;
    if (l_p == nullptr)
    {
        OSLOG(64, "mem>>> m_posmemimpl is null...");
        return Located(a_szFile, a_lLine);
    }
    if (a_szName == nullptr || a_szName[0] == '\0')
    {
        OSLOG(64, "mem>>> a_szName is null or an empty string...");
        return Located(a_szFile, a_lLine);
    }
    if (a_u64Bytes == 0)
    {
        OSLOG(64, "mem>>> a_u64Bytes is 0...");
        return Located(a_szFile, a_lLine);
    }
    if (a_eoslogflag != OS_LOGFLAG_NORMAL && a_eoslogflag != OS_LOGFLAG_VIRTUAL)
    {
        OSLOG(64, "mem>>> a_eoslogflag must be normal or virtual...");
        return Located(a_szFile, a_lLine);
    }
    if (std::strchr(a_szName, ':') != nullptr)
    {
        OSLOG(64, "mem>>> thread-safe names can't have colons in them...");
        return Located(a_szFile, a_lLine);
    }
    char l_szThreadSafe[OS_PATH_SIZE];
    if (!ThreadSafeName(l_szThreadSafe, sizeof(l_szThreadSafe), a_szName, OsThreadCurrentThreadId()))
    {
        OSLOG(64, "mem>>> a_szName is too long...");
        return Located(a_szFile, a_lLine);
    }
    if (a_u64Bytes > SIZE_MAX - 64)
    {
        OSLOG(64, "mem>>> a_u64Bytes is too large...");
        return Located(a_szFile, a_lLine);
    }

    OsMemLockAcquire(l_p);
    int32_t l_lOld = -1;
    for (uint32_t l_u32Slot = 0; l_u32Slot < OS_MEM_SLOTS; ++l_u32Slot)
    {
        if (IsThreadSafeSlot(l_p, l_u32Slot) &&
            std::strcmp(l_p->m_aslot[l_u32Slot].m_szName, l_szThreadSafe) == 0)
        {
            l_lOld = static_cast<int32_t>(l_u32Slot);
            break;
        }
    }
    void* l_pvOld = nullptr;
    uint32_t l_u32OldSize = 0;
    if (l_lOld >= 0)
    {
        l_pvOld = l_p->m_apvIndex[l_lOld];
        l_u32OldSize = l_p->m_aslot[l_lOld].m_u32Size;
        if (l_u32OldSize >= a_u64Bytes + 64)
        {
            OsMemLockRelease(l_p);
            return l_pvOld;
        }
    }
    void* l_pvNew =
        OsMemAlloc(static_cast<size_t>(a_u64Bytes), a_szFile, a_lLine, a_eoslogflag, false, l_szThreadSafe);
    if (l_pvNew == nullptr)
    {
        // The old block, if any, stays as it was.
        OSLOG(64, "Alloc failed...");
        OsMemLockRelease(l_p);
        return nullptr;
    }
    if (l_pvOld != nullptr)
    {
        // The old block's counted size never exceeds what was allocated for it, and the new
        // block is larger than that count.
        std::memcpy(l_pvNew, l_pvOld, l_u32OldSize);
        OsMemFree(l_pvOld, a_szFile, a_lLine, a_eoslogflag, false);
    }
    int32_t l_lNew = OsMemSlotFind(l_p, l_pvNew);
    if (l_lNew < 0)
    {
        OSLOG(64, "Manage failed while trying to grow thread-safe memory...");
    }
    else
    {
        SStrCpy(l_p->m_aslot[l_lNew].m_szName, sizeof(l_p->m_aslot[l_lNew].m_szName), l_szThreadSafe);
    }
    OsMemLockRelease(l_p);
    return l_pvNew;
}

void COsMem::OsMemThreadSafeRelease(const char* a_szName, const char* a_szFile, int32_t a_lLine,
                                    uint32_t a_eoslogflag)
{
    Release(this, m_posmemimpl, a_szName, false, a_szFile, a_lLine, a_eoslogflag);
}

void COsMem::OsMemThreadSafeReleaseOwn(const char* a_szName, const char* a_szFile, int32_t a_lLine,
                                       uint32_t a_eoslogflag)
{
    Release(this, m_posmemimpl, a_szName, true, a_szFile, a_lLine, a_eoslogflag);
}
