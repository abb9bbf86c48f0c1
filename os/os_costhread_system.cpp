// Process- and machine-wide services: protection level, process search, system sleep and
// hardware breakpoints.
#include <atomic>
#include <cctype>
#include <cstring>
#include <new>

#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cosstring.h"
#include "os_cossync.h"
#include "os_costhread.h"
#include "platform/platform.h"

namespace
{
// The cached level; UNDEFINED means it has not been computed yet.
std::atomic<int32_t> s_lProtection{OS_THREAD_PROTECTION_UNDEFINED};

// Indexed by the EOSTHREADPROTECTION value: eight names for 0 through 7.
const char* const s_aszProtection[] = {"undefined", "protected-low",  "low",  "protected-medium",
                                       "medium",    "protected-high", "high", "last"};

// The scanner service of this platform: the network scanner daemon of the scanner access
// stack, whose process the service form of the search looks for.
constexpr const char SCANNER_SERVICE[] = "saned";

// The longest name compared, in characters; the buffers hold one byte more for the terminator.
constexpr size_t FIND_NAME_MAX = 127;

// Copies, in lower case, at most the smaller of a_sizetOut - 1 and FIND_NAME_MAX characters and
// terminates the result. A 200-character image name is thus compared by its first 127.
void Lower(const char* a_szIn, char* a_szOut, size_t a_sizetOut)
{
    size_t l_i = 0;
    for (; a_szIn[l_i] != '\0' && l_i + 1 < a_sizetOut && l_i < FIND_NAME_MAX; ++l_i)
    {
        a_szOut[l_i] = static_cast<char>(tolower(static_cast<unsigned char>(a_szIn[l_i])));
    }
    a_szOut[l_i] = '\0';
}

// Shared by OsThreadProcessFind and FindVisit: the lowered wanted name, whether the match must be
// exact, and the id found (0 for none).
struct FindContext
{
    char szWanted[FIND_NAME_MAX + 1];
    bool bExact;
    uint64_t u64ProcessId;
};

// Called with each process's id and image name. On a match it stores the id and returns false;
// otherwise it returns true.
bool FindVisit(uint64_t a_u64ProcessId, const char* a_szImage, void* a_pvContext)
{
    FindContext* l_pcontext = static_cast<FindContext*>(a_pvContext);
    char l_szImage[FIND_NAME_MAX + 1];
    Lower(a_szImage, l_szImage, sizeof(l_szImage));
    // Exact for the service search and a substring otherwise, so a wanted "scan" matches an image
    // named "myscanner".
    bool l_bMatch = l_pcontext->bExact ? strcmp(l_szImage, l_pcontext->szWanted) == 0
                                       : strstr(l_szImage, l_pcontext->szWanted) != nullptr;
    if (l_bMatch)
    {
        l_pcontext->u64ProcessId = a_u64ProcessId;
        return false;
    }
    return true;
}

// Null means OsThreadSystemSleep asks the platform for its state file.
const char* s_szSleepStateFile = nullptr;

// Slots of the hardware breakpoints, per thread: four, as the processor has.
constexpr size_t BP_THREADS = 64;
// One entry per thread holding breakpoints. An entry whose mask is 0 is free and may be taken by
// any thread, so at most 64 threads hold breakpoints at once.
struct BpThread
{
    uint64_t u64Thread;
    uint32_t u32Slots; // bit per slot in use
};
BpThread s_abpthread[BP_THREADS];
OsSpinLock s_oslockBp = 0;

// Returns the lowest free slot of the thread's entry: mask 0b0101 gives slot 1 and becomes 0b0111.
// A thread without an entry takes the first free entry and slot 0. The result is -1 when all four
// slots are used or no entry is free.
int32_t BpSlotTake(uint64_t a_u64Thread)
{
    COsSpinLockGuard l_guard(&s_oslockBp);
    BpThread* l_pfree = nullptr;
    for (BpThread& l_bp : s_abpthread)
    {
        if (l_bp.u64Thread == a_u64Thread && l_bp.u32Slots != 0)
        {
            for (int32_t l_l = 0; l_l < 4; ++l_l)
            {
                if ((l_bp.u32Slots & (1u << l_l)) == 0)
                {
                    l_bp.u32Slots |= 1u << l_l;
                    return l_l;
                }
            }
            return -1;
        }
        if (l_pfree == nullptr && l_bp.u32Slots == 0)
        {
            l_pfree = &l_bp;
        }
    }
    if (l_pfree == nullptr)
    {
        return -1;
    }
    l_pfree->u64Thread = a_u64Thread;
    l_pfree->u32Slots = 1;
    return 0;
}

void BpSlotGive(uint64_t a_u64Thread, int32_t a_lSlot)
{
    COsSpinLockGuard l_guard(&s_oslockBp);
    for (BpThread& l_bp : s_abpthread)
    {
        if (l_bp.u64Thread == a_u64Thread && l_bp.u32Slots != 0)
        {
            // Giving back the last slot makes the mask 0, which frees the entry; a thread without
            // an entry is ignored.
            l_bp.u32Slots &= ~(1u << a_lSlot);
            return;
        }
    }
}
} // namespace

EOSTHREADPROTECTION OsThreadProtectionLevel()
{
    int32_t l_l = s_lProtection.load(std::memory_order_relaxed);
    if (l_l != OS_THREAD_PROTECTION_UNDEFINED)
    {
        return static_cast<EOSTHREADPROTECTION>(l_l);
    }
    // While computed, the answer reads "low".
    s_lProtection.store(OS_THREAD_PROTECTION_LOW, std::memory_order_relaxed);
    l_l = static_cast<int32_t>(plat::ProcessIntegrityLevel());
    // Platform values outside 1 to 6 are taken as low.
    if (l_l <= OS_THREAD_PROTECTION_UNDEFINED || l_l >= OS_THREAD_PROTECTION_LAST)
    {
        l_l = OS_THREAD_PROTECTION_LOW;
    }
    s_lProtection.store(l_l, std::memory_order_relaxed);
    return static_cast<EOSTHREADPROTECTION>(l_l);
}

const char* OsThreadProtectionLevelName(int32_t a_eosthreadprotection)
{
    // Accepts 0 through 7; anything else gives "undefined".
    return (a_eosthreadprotection >= 0 && a_eosthreadprotection <= OS_THREAD_PROTECTION_LAST)
               ? s_aszProtection[a_eosthreadprotection]
               : s_aszProtection[0];
}

EOSSTS OsThreadProcessFind(const char* a_szName, bool a_bService, uint64_t* a_pu64ProcessId)
{
    // The id is cleared first, so every failure leaves 0 behind.
    if (a_pu64ProcessId != nullptr)
    {
        *a_pu64ProcessId = 0;
    }
    if (a_szName == nullptr)
    {
        OSLOG(64, "a_szName is null...");
        return OS_STS_FAIL;
    }
    FindContext l_context = {};
    l_context.bExact = a_bService;
    // The wanted name is lowered once here and FindVisit lowers each image name, so case is
    // ignored. In the service form a_szName must still be non-null but is not used.
    Lower(a_bService ? SCANNER_SERVICE : a_szName, l_context.szWanted, sizeof(l_context.szWanted));
    // A failed process walk fails the search; the logged text depends only on the form of search.
    if (!plat::ProcessList(FindVisit, &l_context))
    {
        OSLOG(64, a_bService ? "OpenSCManager failed..." : "OsMemAlloc failed...");
        return OS_STS_FAIL;
    }
    // A process id of 0 counts as not found.
    if (l_context.u64ProcessId == 0)
    {
        if (a_bService)
        {
            OSLOG(4, "OpenService failed...");
        }
        return OS_STS_FAIL;
    }
    if (a_pu64ProcessId != nullptr)
    {
        *a_pu64ProcessId = l_context.u64ProcessId;
    }
    return OS_STS_SUCCESS;
}

// There are 10,000,000 units per second, so 30 seconds adds 300,000,000; the product is computed
// in 64 bits.
int64_t OsThreadSystemSleepDueTime(int64_t a_s64Now, int32_t a_lSeconds)
{
    return a_s64Now + static_cast<int64_t>(a_lSeconds) * 10000000;
}

void OsThreadSystemSleepSetStateFileForTest(const char* a_szPath)
{
    s_szSleepStateFile = a_szPath;
}

// Steps in order: check the right, create the alarm, arm it, then request sleep. Every failure
// after the alarm exists closes it.
EOSSTS OsThreadSystemSleep(bool a_bHibernate, int32_t a_lSeconds)
{
    const char* l_szState = s_szSleepStateFile != nullptr ? s_szSleepStateFile : plat::PowerStateFile();
    // The right to change the machine's power state is the right to write its state file.
    if (!plat::PowerCheckRight(l_szState))
    {
        OSLOG(1, "AdjustTokenPrivileges failed...%d", static_cast<int>(plat::LastError()));
        return OS_STS_FAIL;
    }
    int l_iAlarm = plat::PowerAlarmCreate();
    if (l_iAlarm < 0)
    {
        OSLOG(1, "CreateWaitableTimer failed...%d", static_cast<int>(plat::LastError()));
        return OS_STS_FAIL;
    }
    if (!plat::PowerAlarmSet(l_iAlarm, OsThreadSystemSleepDueTime(plat::UtcNow100ns(), a_lSeconds)))
    {
        OSLOG(1, "SetWaitableTimer failed...%d", static_cast<int>(plat::LastError()));
        plat::PowerAlarmClose(l_iAlarm);
        return OS_STS_FAIL;
    }
    if (!plat::PowerRequestSleep(l_szState, a_bHibernate))
    {
        OSLOG(1, "SetSystemPowerState failed...%d", static_cast<int>(plat::LastError()));
        plat::PowerAlarmClose(l_iAlarm);
        return OS_STS_FAIL;
    }
    // The alarm is closed only after a 2000 ms pause that follows the sleep request.
    plat::SleepMs(2000);
    plat::PowerAlarmClose(l_iAlarm);
    return OS_STS_SUCCESS;
}

// Checks the kind and length, allocates the record, takes one of the thread's four slots and asks
// the platform for the breakpoint. Any failure frees the record and returns null.
OsHwBp* OsHwBpSet(uint64_t a_u64Thread, int32_t a_lAccess, int32_t a_lLength, const void* a_pvAddress)
{
    if (a_lAccess < OS_HWBP_EXECUTE || a_lAccess > OS_HWBP_WRITE || a_lLength < OS_HWBP_LEN1 ||
        a_lLength > OS_HWBP_LEN8)
    {
        OSLOG(64, "a_lAccess or a_lLength is out of range...%d %d", a_lAccess, a_lLength);
        return nullptr;
    }
    OsHwBp* l_poshwbp = new (std::nothrow) OsHwBp();
    if (l_poshwbp == nullptr)
    {
        OSLOG(1, "OsMemNew failed...");
        return nullptr;
    }
    OS_MEM_LOG_NEW(l_poshwbp, "OsHwBp");
    // Thread 0 is resolved to the caller here, so the slot table and the record hold the real id.
    const uint64_t l_u64Thread = a_u64Thread != 0 ? a_u64Thread : plat::CurrentThreadId();
    l_poshwbp->u64Address = reinterpret_cast<uintptr_t>(a_pvAddress);
    l_poshwbp->u64Thread = l_u64Thread;
    l_poshwbp->lAccess = a_lAccess;
    l_poshwbp->lLength = a_lLength;
    l_poshwbp->iHandle = -1;
    // The kernel reaches another thread's debug registers itself: no suspension and no
    // helper thread are needed to change them.
    l_poshwbp->lSlot = BpSlotTake(l_u64Thread);
    // Without a slot iHandle stays -1, which the check below turns into a null result.
    if (l_poshwbp->lSlot >= 0)
    {
        // 1 << a_lLength turns the length code into bytes: LEN1 0 gives 1, LEN2 1 gives 2, LEN4 2
        // gives 4, LEN8 3 gives 8.
        l_poshwbp->iHandle =
            plat::BreakpointSet(l_u64Thread, a_lAccess, 1 << a_lLength, l_poshwbp->u64Address);
        if (l_poshwbp->iHandle < 0)
        {
            OSLOG(1, "SetThreadContext failed...");
            // The slot is given back so that a refused breakpoint does not use up one of the
            // thread's four.
            BpSlotGive(l_u64Thread, l_poshwbp->lSlot);
        }
    }
    if (l_poshwbp->iHandle < 0)
    {
        OS_MEM_LOG_DELETE(l_poshwbp);
        delete l_poshwbp;
        return nullptr;
    }
    l_poshwbp->u8Set = 1;
    l_poshwbp->u8Success = 1;
    return l_poshwbp;
}

void OsHwBpClear(OsHwBp*& a_poshwbp)
{
    if (a_poshwbp == nullptr)
    {
        return;
    }
    // The slot is given back and the record freed even when the platform fails to clear the
    // breakpoint; that outcome is only logged.
    a_poshwbp->u8Set = 0;
    a_poshwbp->u8Success = plat::BreakpointClear(a_poshwbp->iHandle) ? 1 : 0;
    if (a_poshwbp->u8Success == 0)
    {
        OSLOG(1, "SetThreadContext failed...");
    }
    BpSlotGive(a_poshwbp->u64Thread, a_poshwbp->lSlot);
    OS_MEM_LOG_DELETE(a_poshwbp);
    delete a_poshwbp;
    a_poshwbp = nullptr;
}

int64_t OsHwBpHits(const OsHwBp* a_poshwbp)
{
    // Returns -1 for a null record or one without a system handle; otherwise returns the
    // platform's count.
    if (a_poshwbp == nullptr || a_poshwbp->iHandle < 0)
    {
        return -1;
    }
    return plat::BreakpointHits(a_poshwbp->iHandle);
}
