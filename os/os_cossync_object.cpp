// COsSync: events and mutexes, private, named or in a group, with a watched process.
#include <cstring>
#include <new>
#include <strings.h>

#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cosstring.h"
#include "os_cossync.h"
#include "os_cossync_impl.h"
#include "platform/platform.h"

namespace
{
// Read only through SyncTypeName, which checks the index first, so a stray type value never reads
// past the table.
const char* const s_aszSyncType[] = {"Undefined", "Event", "Mutex", "Last"};

// Gives a name for log lines only: a value from 0 up to OS_SYNCTYPE_LAST picks its entry from the
// table, and any other value, negative ones included, prints as "Undefined".
const char* SyncTypeName(int32_t a_eossynctype)
{
    return (a_eossynctype >= 0 && a_eossynctype <= OS_SYNCTYPE_LAST) ? s_aszSyncType[a_eossynctype]
                                                                     : "Undefined";
}

// Lets a log line print a null name or group as the word "null", since passing a null pointer to a
// %s format is not defined.
const char* OrNull(const char* a_sz)
{
    return a_sz != nullptr ? a_sz : "null";
}

constexpr const char SYSTEM_PREFIX[] = "Global\\";
// The prefix is six letters and one backslash, so seven; the comparison in HasPrefix and the skip
// in WithoutPrefix both use this count, so it must change along with SYSTEM_PREFIX.
constexpr size_t SYSTEM_PREFIX_LEN = 7;

bool HasPrefix(const char* a_szName)
{
    // Only the first seven characters are compared, ignoring case, so "global\Job" and
    // "GLOBAL\Job" both match; a name shorter than the prefix differs at its terminator and does
    // not match.
    return strncasecmp(a_szName, SYSTEM_PREFIX, SYSTEM_PREFIX_LEN) == 0;
}

// The caller's name without the system prefix.
const char* WithoutPrefix(const char* a_szName)
{
    // For example, "gLoBaL\Job" gives "Job", and "Job" comes back unchanged.
    return HasPrefix(a_szName) ? a_szName + SYSTEM_PREFIX_LEN : a_szName;
}

// Returns a record to its free state. It closes the object's handle, closes the watched process
// handle only when WatchProcess opened it (a handle passed in by the caller stays the caller's),
// and leaves any group. Then it zeroes every field, so lOrigin is 0 again and Create or Open will
// accept the record. Every failure after Create or Open has set lOrigin passes through here.
void CloseRecord(COsSyncImpl* a_pimpl)
{
    if (a_pimpl->hHandle != 0)
    {
        OSLOG(2, "sync>>> Close...%p (%s)", static_cast<void*>(a_pimpl), a_pimpl->szName);
        plat::HandleClose(a_pimpl->hHandle);
        a_pimpl->hHandle = 0;
        a_pimpl->szName[0] = '\0';
    }
    if (a_pimpl->hWatched != 0 && a_pimpl->u8HandleGiven == 0)
    {
        plat::HandleClose(a_pimpl->hWatched);
    }
    a_pimpl->hWatched = 0;
    // Either group pointer being set means a join left a shared view or a private copy behind, and
    // both are let go together.
    if (a_pimpl->possyncgroupShared != nullptr || a_pimpl->possyncgroupCopy != nullptr)
    {
        OsSyncGroupLeave(a_pimpl);
    }
    // The memset must come after the closes and the group leave, because those steps still read
    // hHandle, hWatched, u8HandleGiven and the group pointers.
    memset(a_pimpl, 0, sizeof(*a_pimpl));
    plat::SetLastError(0);
}

// Makes or finds the system object of the record's type and name.
plat::Handle MakeObject(COsSyncImpl* a_pimpl, const char* a_szName, bool a_bCreate, bool* a_pbExisted)
{
    // The platform always gets the prefixed spelling, so "Job" and "Global\Job" reach the same
    // system object.
    char l_szSystem[OS_PATH_SIZE];
    OsSyncSystemName(a_szName, l_szSystem, sizeof(l_szSystem));
    // Any type other than event is made as a mutex; both callers have already checked that the
    // type is one of the two.
    return a_pimpl->eossynctype == OS_SYNCTYPE_EVENT
               ? plat::NamedEventOpen(l_szSystem, false, a_bCreate, a_pbExisted)
               : plat::NamedMutexOpen(l_szSystem, a_bCreate, a_pbExisted);
}

// Fills a free record for an object made here. A group requires a name, a mutex requires a name,
// and the record must be free. lOrigin is set before any handle exists, so every later failure
// goes through CloseRecord and the record ends up free again. Example: an event with name
// "Global\Job" and group "Pool" stores "Job", gets lNaming GROUP, makes the named event, then
// joins "Pool".
EOSSTS Create(COsSyncImpl* a_pimpl, int32_t a_eossynctype, const char* a_szName, const char* a_szGroup)
{
    if (OsLogIsOn())
    {
        OSLOG(4, "sync>>> Create(%s,%s,%s)", SyncTypeName(a_eossynctype), OrNull(a_szName),
              OrNull(a_szGroup));
    }
    // An empty string counts the same as null, for the name and for the group.
    const bool l_bNamed = a_szName != nullptr && *a_szName != '\0';
    const bool l_bGroup = a_szGroup != nullptr && *a_szGroup != '\0';
    if (l_bGroup && !l_bNamed)
    {
        OSLOG(64, "sync>>> cannot specify a group for an unnamed event...");
        return OS_STS_FAIL;
    }
    if (a_eossynctype == OS_SYNCTYPE_MUTEX && !l_bNamed)
    {
        OSLOG(64, "sync>>> a mutex must have a name...");
        return OS_STS_FAIL;
    }
    // A record that still holds a created or opened object is refused; Close or the type's own
    // close must run first.
    if (a_pimpl->lOrigin != 0)
    {
        OSLOG(64, "sync>>> this object is already in use...");
        return OS_STS_FAIL;
    }
    a_pimpl->lOrigin = 1;
    a_pimpl->eossynctype = a_eossynctype;
    a_pimpl->lCreated = 0;
    a_pimpl->u64CreatorThreadId = plat::CurrentThreadId();
    // The prefix is stripped before storing, so GetName, the name Wait reports and the comparison
    // in MutexRelease all work on the bare name.
    SStrCpy(a_pimpl->szName, sizeof(a_pimpl->szName), l_bNamed ? WithoutPrefix(a_szName) : "");
    SStrCpy(a_pimpl->szGroup, sizeof(a_pimpl->szGroup), l_bGroup ? a_szGroup : "");
    // Group takes precedence over named. Only an event can end up unnamed, because a mutex without
    // a name was refused above.
    a_pimpl->lNaming =
        l_bGroup ? OS_SYNCNAMING_GROUP : (l_bNamed ? OS_SYNCNAMING_NAMED : OS_SYNCNAMING_UNNAMED);

    switch (a_eossynctype)
    {
    case OS_SYNCTYPE_EVENT:
        // An unnamed event gets a private object from EventCreate; a named one goes through the
        // system name.
        a_pimpl->hHandle =
            l_bNamed ? MakeObject(a_pimpl, a_szName, true, nullptr) : plat::EventCreate(false, false);
        if (a_pimpl->hHandle == 0)
        {
            OSLOG(1, "sync>>> CreateEvent failed...");
            CloseRecord(a_pimpl);
            return OS_STS_FAIL;
        }
        break;
    case OS_SYNCTYPE_MUTEX:
        a_pimpl->hHandle = MakeObject(a_pimpl, a_szName, true, nullptr);
        if (a_pimpl->hHandle == 0)
        {
            OSLOG(1, "sync>>> CreateMutex failed...");
            CloseRecord(a_pimpl);
            return OS_STS_FAIL;
        }
        break;
    default:
        OSLOG(64, "sync>>> unrecognized m_eossynctype...%d", a_eossynctype);
        CloseRecord(a_pimpl);
        return OS_STS_FAIL;
    }
    // The join comes after the handle exists, because the join records that handle in the group
    // table; a failed join also closes the handle through CloseRecord.
    if (l_bGroup && OsSyncGroupJoin(a_pimpl) != OS_STS_SUCCESS)
    {
        CloseRecord(a_pimpl);
        return OS_STS_FAIL;
    }
    plat::SetLastError(0);
    // lCreated becomes 1 only at the very end, so it marks a fully made object.
    a_pimpl->lCreated = 1;
    return OS_STS_SUCCESS;
}

// Attaches a free record to an object of that name that already exists; nothing is ever made here.
// Open sets no group and leaves lCreated at 0. Any failure after the name check frees the record
// again.
EOSSTS Open(COsSyncImpl* a_pimpl, int32_t a_eossynctype, const char* a_szName)
{
    OSLOG(4, "sync>>> Open(%s,%s)", SyncTypeName(a_eossynctype), OrNull(a_szName));
    if (a_szName == nullptr || *a_szName == '\0')
    {
        OSLOG(64, "sync>>> a_szName is null or empty...");
        return OS_STS_FAIL;
    }
    if (a_pimpl->lOrigin != 0)
    {
        OSLOG(64, "sync>>> this object is already in use...");
        return OS_STS_FAIL;
    }
    a_pimpl->lOrigin = 2;
    a_pimpl->eossynctype = a_eossynctype;
    a_pimpl->u64CreatorThreadId = plat::CurrentThreadId();
    SStrCpy(a_pimpl->szName, sizeof(a_pimpl->szName), WithoutPrefix(a_szName));
    a_pimpl->lNaming = OS_SYNCNAMING_NAMED;
    if (a_pimpl->hHandle != 0)
    {
        OSLOG(64, "sync>>> event already opened...");
        CloseRecord(a_pimpl);
        return OS_STS_FAIL;
    }
    // The type is checked only after the fields are filled in, so this failure, too, goes through
    // CloseRecord to free the record.
    if (a_eossynctype != OS_SYNCTYPE_EVENT && a_eossynctype != OS_SYNCTYPE_MUTEX)
    {
        OSLOG(64, "sync>>> unrecognzied a_eossynctype...%d", a_eossynctype);
        CloseRecord(a_pimpl);
        return OS_STS_FAIL;
    }
    plat::SetLastError(0);
    // Only an object that is there is opened; nothing is made on the way.
    bool l_bExisted = false;
    a_pimpl->hHandle = MakeObject(a_pimpl, a_szName, false, &l_bExisted);
    // A handle that comes back without the "existed" flag is treated the same as no handle, so
    // both cases end in NOTFOUND rather than FAIL.
    if (a_pimpl->hHandle != 0 && l_bExisted)
    {
        plat::SetLastError(0);
        return OS_STS_SUCCESS;
    }
    OSLOG(1, a_eossynctype == OS_SYNCTYPE_EVENT ? "sync>>> CreateEvent failed..."
                                                : "sync>>> CreateMutex failed...");
    CloseRecord(a_pimpl);
    return OS_STS_NOTFOUND;
}

// The mutex rule: only the creating thread uses it.
bool CreatorRule(COsSyncImpl* a_pimpl)
{
    // An event passes for any thread. A mutex passes only for the thread recorded by Create or
    // Open. Wait and WatchProcess apply this rule, and so does MutexRelease when it releases the
    // object's own name.
    const uint64_t l_u64Me = plat::CurrentThreadId();
    if (a_pimpl->eossynctype == OS_SYNCTYPE_MUTEX && a_pimpl->u64CreatorThreadId != l_u64Me)
    {
        OSLOG(1, "sync>>> a mutex can only be used in the thread that created it...%llu != %llu",
              static_cast<unsigned long long>(a_pimpl->u64CreatorThreadId),
              static_cast<unsigned long long>(l_u64Me));
        return false;
    }
    return true;
}

// Builds one list and waits on all of it. When a watch is set, the watched process takes slot 0.
// After it come either the group's members or the object's own handle alone. l_asizetEntry runs in
// parallel with the list: SIZE_MAX marks a slot that has no entry in the group copy. Example: a
// watch and no group give the list [process, own handle]; a signal at index 1 writes szName and
// returns SUCCESS.
EOSSTS Wait(COsSyncImpl* a_pimpl, int32_t a_lTimeoutMs, char* a_szName, size_t a_sizetName)
{
    // A zero-sized buffer is refused up front, because the found name could not be written into
    // it.
    if (a_szName != nullptr && a_sizetName == 0)
    {
        OSLOG(64, "sync>>> a_sizetName is 0 with a non-null a_szName...");
        return OS_STS_FAIL;
    }
    if (a_pimpl->lOrigin == 0)
    {
        OSLOG(64, "sync>>> must create/open first...");
        return OS_STS_FAIL;
    }
    if (a_pimpl->hHandle == 0)
    {
        OSLOG(1, "sync>>> must create event or mutex first...");
        return OS_STS_FAIL;
    }
    if (!CreatorRule(a_pimpl))
    {
        return OS_STS_FAIL;
    }
    // Room for OS_SYNC_GROUP_MEMBERS handles plus two more slots; the watched process takes one of
    // them.
    constexpr size_t LIST_MAX = OS_SYNC_GROUP_MEMBERS + 2;
    plat::Handle l_ahandles[LIST_MAX];
    size_t l_asizetEntry[LIST_MAX];
    plat::Handle l_ahandlesOpened[LIST_MAX];
    size_t l_sizetOpened = 0;
    size_t l_sizetCount = 0;
    const bool l_bWatching = a_pimpl->hWatched != 0;
    if (l_bWatching)
    {
        l_asizetEntry[l_sizetCount] = SIZE_MAX;
        l_ahandles[l_sizetCount++] = a_pimpl->hWatched;
    }
    // A group record whose shared view is missing falls back to waiting on its own handle alone.
    if (a_pimpl->lNaming == OS_SYNCNAMING_GROUP && a_pimpl->possyncgroupShared != nullptr)
    {
        l_sizetCount = OsSyncGroupWaitList(a_pimpl, l_ahandles, l_sizetCount, l_asizetEntry, l_ahandlesOpened,
                                           &l_sizetOpened);
    }
    else
    {
        l_asizetEntry[l_sizetCount] = SIZE_MAX;
        l_ahandles[l_sizetCount++] = a_pimpl->hHandle;
    }

    size_t l_sizetIndex = 0;
    plat::WaitResult l_result = plat::WaitAny(l_ahandles, l_sizetCount, a_lTimeoutMs, &l_sizetIndex);
    EOSSTS l_eossts = OS_STS_FAIL;
    // Index 0 stands for the process only while a watch is set; without one, index 0 is an object
    // and falls through to the next branch. No name is written for a process death.
    if ((l_result == plat::WAIT_SIGNALLED || l_result == plat::WAIT_ABANDONED) && l_bWatching &&
        l_sizetIndex == 0)
    {
        OSLOG(4, "sync>>> our process died...%ld", static_cast<long>(a_pimpl->u64WatchedProcessId));
        l_eossts = OS_STS_ABANDONED;
    }
    else if (l_result == plat::WAIT_SIGNALLED || l_result == plat::WAIT_ABANDONED)
    {
        if (l_result == plat::WAIT_ABANDONED)
        {
            OSLOG(1, "sync>>> WaitForSingleObject returned WAIT_ABANDONED...");
        }
        const char* l_szFound = nullptr;
        // The handle value is compared first, so the object's own handle always reports szName,
        // even if it also appears among the group members.
        if (l_ahandles[l_sizetIndex] == a_pimpl->hHandle)
        {
            l_szFound = a_pimpl->szName;
        }
        else if (l_asizetEntry[l_sizetIndex] < OS_SYNC_GROUP_MEMBERS && a_pimpl->possyncgroupCopy != nullptr)
        {
            l_szFound = a_pimpl->possyncgroupCopy->aszName[l_asizetEntry[l_sizetIndex]];
        }
        if (l_szFound == nullptr)
        {
            OSLOG(64, "sync>>> failed to find event or mutex (this should be impossible)...");
            l_eossts = OS_STS_FAIL;
        }
        else
        {
            if (a_szName != nullptr)
            {
                SStrCpy(a_szName, a_sizetName, l_szFound);
            }
            // An abandoned mutex still reports its name, with ABANDONED; the caller can tell this
            // apart from a process death because the name buffer is written only here.
            l_eossts = l_result == plat::WAIT_ABANDONED ? OS_STS_ABANDONED : OS_STS_SUCCESS;
        }
    }
    else if (l_result == plat::WAIT_TIMEOUT)
    {
        // On a timeout the name buffer is left untouched.
        l_eossts = OS_STS_TIMEOUT;
    }
    else
    {
        OSLOG(64, "sync>>> unrecognized return from WaitForSingleObject...%d", static_cast<int>(l_result));
        l_eossts = OS_STS_FAIL;
    }
    // Members of other objects were opened for this wait only; a mutex taken through one
    // stays owned by this thread.
    for (size_t l_i = 0; l_i < l_sizetOpened; ++l_i)
    {
        plat::HandleClose(l_ahandlesOpened[l_i]);
    }
    return l_eossts;
}

// Replaces any earlier watch before setting a new one. It closes the earlier handle if
// WatchProcess opened it, then clears the id, the handle and the flag. A process id of 0 only
// removes the watch and returns success. A handle the caller passes in is used as is and never
// closed here; without one, the process is opened by id and the record owns that handle.
EOSSTS WatchProcess(COsSyncImpl* a_pimpl, uint64_t a_u64ProcessId, uint64_t a_u64ProcessHandle)
{
    if (a_pimpl->hHandle == 0)
    {
        OSLOG(1, "sync>>> must create event or mutex first...");
        return OS_STS_FAIL;
    }
    if (!CreatorRule(a_pimpl))
    {
        return OS_STS_FAIL;
    }
    if (a_pimpl->hWatched != 0 && a_pimpl->u8HandleGiven == 0)
    {
        plat::HandleClose(a_pimpl->hWatched);
    }
    a_pimpl->hWatched = 0;
    a_pimpl->u64WatchedProcessId = 0;
    a_pimpl->u8HandleGiven = 0;
    if (a_u64ProcessId == 0)
    {
        return OS_STS_SUCCESS;
    }
    plat::Handle l_hProcess = a_u64ProcessHandle;
    bool l_bGiven = l_hProcess != 0;
    // A given handle that the platform does not report as a process handle fails the call; the id
    // is not tried instead, and the earlier watch is already gone by this point.
    if (l_bGiven && plat::HandleKindOf(l_hProcess) != plat::HANDLE_PROCESS)
    {
        l_hProcess = 0;
    }
    else if (!l_bGiven)
    {
        l_hProcess = plat::ProcessOpen(a_u64ProcessId);
    }
    if (l_hProcess == 0)
    {
        OSLOG(1, "sync>>> OpenProcess failed...%llu", static_cast<unsigned long long>(a_u64ProcessId));
        return OS_STS_FAIL;
    }
    a_pimpl->hWatched = l_hProcess;
    a_pimpl->u64WatchedProcessId = a_u64ProcessId;
    a_pimpl->u8HandleGiven = l_bGiven ? 1 : 0;
    return OS_STS_SUCCESS;
}
} // namespace

// For example, "global\Job" and "Job" both become "Global\Job": the prefix is always written in
// its one spelling and then the bare name is appended.
void OsSyncSystemName(const char* a_szName, char* a_szSystem, size_t a_sizetSystem)
{
    SStrCpy(a_szSystem, a_sizetSystem, SYSTEM_PREFIX);
    SStrCat(a_szSystem, a_sizetSystem, WithoutPrefix(a_szName));
}

// The allocation does not throw. On failure the pointer stays null, and each member then fails or
// returns early through SYNC_RECORD_OR. The memset gives lOrigin 0, zero handles and null group
// pointers, the same free state that CloseRecord leaves.
COsSync::COsSync() : m_possyncimpl(new (std::nothrow) COsSyncImpl())
{
    if (m_possyncimpl == nullptr)
    {
        OSLOG(1, "OsMemNew failed...");
        return;
    }
    memset(m_possyncimpl, 0, sizeof(*m_possyncimpl));
    OS_MEM_LOG_NEW(m_possyncimpl, "COsSyncImpl");
}

// CloseRecord releases the handles and the group membership before the record itself is freed.
COsSync::~COsSync()
{
    if (m_possyncimpl == nullptr)
    {
        return;
    }
    OS_MEM_LOG_DELETE(m_possyncimpl);
    CloseRecord(m_possyncimpl);
    delete m_possyncimpl;
    m_possyncimpl = nullptr;
}

// Ends the member early when the record could not be allocated; void members pass an empty
// argument.
#define SYNC_RECORD_OR(a_result)                                                                             \
    do                                                                                                       \
    {                                                                                                        \
        if (m_possyncimpl == nullptr)                                                                        \
        {                                                                                                    \
            OSLOG(64, "sync>>> m_possyncimpl is null...");                                                   \
            return a_result;                                                                                 \
        }                                                                                                    \
    } while (0)

// Keeps event-only members off a mutex record and mutex-only members off an event record, logging
// the stored type.
#define SYNC_TYPE_OR(a_type, a_message, a_result)                                                            \
    do                                                                                                       \
    {                                                                                                        \
        if (m_possyncimpl->eossynctype != (a_type))                                                          \
        {                                                                                                    \
            OSLOG(64, a_message, static_cast<int>(m_possyncimpl->eossynctype));                              \
            return a_result;                                                                                 \
        }                                                                                                    \
    } while (0)

EOSSTS COsSync::EventCreate(const char* a_szName, const char* a_szGroup)
{
    SYNC_RECORD_OR(OS_STS_FAIL);
    return Create(m_possyncimpl, OS_SYNCTYPE_EVENT, a_szName, a_szGroup);
}

EOSSTS COsSync::MutexCreate(const char* a_szName, const char* a_szGroup)
{
    SYNC_RECORD_OR(OS_STS_FAIL);
    return Create(m_possyncimpl, OS_SYNCTYPE_MUTEX, a_szName, a_szGroup);
}

EOSSTS COsSync::EventOpen(const char* a_szName)
{
    SYNC_RECORD_OR(OS_STS_FAIL);
    return Open(m_possyncimpl, OS_SYNCTYPE_EVENT, a_szName);
}

EOSSTS COsSync::MutexOpen(const char* a_szName)
{
    SYNC_RECORD_OR(OS_STS_FAIL);
    return Open(m_possyncimpl, OS_SYNCTYPE_MUTEX, a_szName);
}

// A record that was never created or opened, or that holds no handle, fails here before the
// platform is called.
EOSSTS COsSync::EventSet()
{
    SYNC_RECORD_OR(OS_STS_FAIL);
    SYNC_TYPE_OR(OS_SYNCTYPE_EVENT, "sync>>> sync type isn't an event...%d", OS_STS_FAIL);
    if (m_possyncimpl->lOrigin == 0)
    {
        OSLOG(64, "sync>>> must create/open first...");
        return OS_STS_FAIL;
    }
    if (m_possyncimpl->hHandle == 0)
    {
        OSLOG(1, "sync>>> must create event first...");
        return OS_STS_FAIL;
    }
    if (!plat::EventSet(m_possyncimpl->hHandle))
    {
        OSLOG(1, "sync>>> SetEvent failed...");
        return OS_STS_FAIL;
    }
    return OS_STS_SUCCESS;
}

// Failures here are only logged, because the member returns nothing.
void COsSync::EventReset()
{
    SYNC_RECORD_OR();
    SYNC_TYPE_OR(OS_SYNCTYPE_EVENT, "sync>>> sync type isn't an event...%d", );
    if (m_possyncimpl->lOrigin == 0)
    {
        OSLOG(64, "sync>>> must create/open first...");
        return;
    }
    if (m_possyncimpl->hHandle == 0)
    {
        OSLOG(64, "sync>>> must create event first...");
        return;
    }
    plat::EventReset(m_possyncimpl->hHandle);
}

EOSSTS COsSync::EventWait(int32_t a_lTimeoutMs, char* a_szName, size_t a_sizetName)
{
    SYNC_RECORD_OR(OS_STS_FAIL);
    SYNC_TYPE_OR(OS_SYNCTYPE_EVENT, "sync>>> sync type isn't an event...%d", OS_STS_FAIL);
    return Wait(m_possyncimpl, a_lTimeoutMs, a_szName, a_sizetName);
}

EOSSTS COsSync::MutexWait(int32_t a_lTimeoutMs, char* a_szName, size_t a_sizetName)
{
    SYNC_RECORD_OR(OS_STS_FAIL);
    SYNC_TYPE_OR(OS_SYNCTYPE_MUTEX, "sync>>> sync type isn't a mutex...%d", OS_STS_FAIL);
    return Wait(m_possyncimpl, a_lTimeoutMs, a_szName, a_sizetName);
}

// A name is required even when releasing the object's own mutex. When the bare name differs from
// szName, the group member of that name is opened, released and closed at once, and the
// creator-thread rule is applied only when the name is the object's own. Example: object "A" in a
// group with "B"; MutexRelease("Global\B") opens B, releases it and closes it.
void COsSync::MutexRelease(const char* a_szName)
{
    SYNC_RECORD_OR();
    SYNC_TYPE_OR(OS_SYNCTYPE_MUTEX, "sync>>> sync type isn't a mutex...%d", );
    COsSyncImpl* l_pimpl = m_possyncimpl;
    if (a_szName == nullptr || *a_szName == '\0')
    {
        OSLOG(64, "sync>>> a_szName is null...");
        return;
    }
    if (l_pimpl->lNaming != OS_SYNCNAMING_NAMED && l_pimpl->lNaming != OS_SYNCNAMING_GROUP)
    {
        OSLOG(64, "sync>>> must be a named or in a group...");
        return;
    }
    if (l_pimpl->hHandle == 0)
    {
        OSLOG(64, "sync>>> must create event or mutex first...");
        return;
    }
    if (strcmp(WithoutPrefix(a_szName), l_pimpl->szName) != 0)
    {
        plat::Handle l_hMember = OsSyncGroupOpenMember(l_pimpl, WithoutPrefix(a_szName));
        if (l_hMember == 0)
        {
            OSLOG(1, "sync>>> mutex not found...<%s>", a_szName);
            return;
        }
        plat::MutexRelease(l_hMember);
        plat::HandleClose(l_hMember);
        return;
    }
    if (!CreatorRule(l_pimpl))
    {
        return;
    }
    plat::MutexRelease(l_pimpl->hHandle);
}

EOSSTS COsSync::EventWatchProcess(uint64_t a_u64ProcessId, uint64_t a_u64ProcessHandle)
{
    SYNC_RECORD_OR(OS_STS_FAIL);
    SYNC_TYPE_OR(OS_SYNCTYPE_EVENT, "sync>>> sync type isn't an event...%d", OS_STS_FAIL);
    return WatchProcess(m_possyncimpl, a_u64ProcessId, a_u64ProcessHandle);
}

EOSSTS COsSync::MutexWatchProcess(uint64_t a_u64ProcessId, uint64_t a_u64ProcessHandle)
{
    SYNC_RECORD_OR(OS_STS_FAIL);
    SYNC_TYPE_OR(OS_SYNCTYPE_MUTEX, "sync>>> sync type isn't a mutex...%d", OS_STS_FAIL);
    return WatchProcess(m_possyncimpl, a_u64ProcessId, a_u64ProcessHandle);
}

// A record that was never created has nothing to close, so this returns quietly; a record holding
// a mutex is left alone.
void COsSync::EventClose()
{
    SYNC_RECORD_OR();
    if (m_possyncimpl->eossynctype == OS_SYNCTYPE_UNDEFINED)
    {
        return;
    }
    SYNC_TYPE_OR(OS_SYNCTYPE_EVENT, "sync>>> not an event...%d", );
    CloseRecord(m_possyncimpl);
}

void COsSync::MutexClose()
{
    SYNC_RECORD_OR();
    if (m_possyncimpl->eossynctype == OS_SYNCTYPE_UNDEFINED)
    {
        return;
    }
    SYNC_TYPE_OR(OS_SYNCTYPE_MUTEX, "sync>>> sync type isn't a mutex...%d", );
    CloseRecord(m_possyncimpl);
}

// Closes the record whatever its type.
void COsSync::Close()
{
    SYNC_RECORD_OR();
    CloseRecord(m_possyncimpl);
}

int32_t COsSync::GetSyncType() const
{
    // A record that failed to allocate reports the undefined type.
    return m_possyncimpl == nullptr ? OS_SYNCTYPE_UNDEFINED : m_possyncimpl->eossynctype;
}

// Copies the bare name, without the prefix, that Create or Open stored.
EOSSTS COsSync::GetName(char* a_szName, size_t a_sizetName) const
{
    SYNC_RECORD_OR(OS_STS_FAIL);
    SStrCpy(a_szName, a_sizetName, m_possyncimpl->szName);
    return OS_STS_SUCCESS;
}

EOSSTS COsSync::GetGroup(char* a_szGroup, size_t a_sizetGroup) const
{
    SYNC_RECORD_OR(OS_STS_FAIL);
    SStrCpy(a_szGroup, a_sizetGroup, m_possyncimpl->szGroup);
    return OS_STS_SUCCESS;
}
