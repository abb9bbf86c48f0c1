// Synchronisation: the library's spin lock, which guards every process-wide table.
#pragma once

#include <cstdint>

#include "os_types.h"

// One 32-bit word: 0 free, 1 held. No owner, no count, no queue; not re-entrant. The word
// may live in memory shared between processes.
typedef uint32_t OsSpinLock;

// Spins until the word goes from 0 to 1, yielding the processor after each failed attempt.
void OsSpinLockAcquire(OsSpinLock* a_poslock);

// One attempt: OS_STS_SUCCESS when acquired, OS_STS_BUSY when held by someone.
EOSSTS OsSpinLockTry(OsSpinLock* a_poslock);

// Stores 0.
void OsSpinLockRelease(OsSpinLock* a_poslock);

// Scoped hold of a spin lock inside a module.
class COsSpinLockGuard
{
public:
    explicit COsSpinLockGuard(OsSpinLock* a_poslock) : m_poslock(a_poslock) { OsSpinLockAcquire(m_poslock); }
    ~COsSpinLockGuard() { OsSpinLockRelease(m_poslock); }
    COsSpinLockGuard(const COsSpinLockGuard&) = delete;
    COsSpinLockGuard& operator=(const COsSpinLockGuard&) = delete;

private:
    OsSpinLock* m_poslock;
};

// Kinds of synchronisation object.
enum EOSSYNCTYPE : int32_t
{
    OS_SYNCTYPE_UNDEFINED = 0,
    OS_SYNCTYPE_EVENT = 1,
    OS_SYNCTYPE_MUTEX = 2,
    OS_SYNCTYPE_LAST = 3,
};

// How an object is reached.
enum EOSSYNCNAMING : int32_t
{
    OS_SYNCNAMING_UNDEFINED = 0,
    OS_SYNCNAMING_UNNAMED = 1,
    OS_SYNCNAMING_NAMED = 2,
    OS_SYNCNAMING_GROUP = 3,
    OS_SYNCNAMING_LAST = 4,
};

// The shared table of a group: up to eight members of any processes of the same user.
constexpr size_t OS_SYNC_GROUP_MEMBERS = 8;
struct OsSyncGroup
{
    uint64_t u64Size;                                  // 2128
    OsSpinLock oslock;                                 // guards the table
    uint32_t au32Handle[OS_SYNC_GROUP_MEMBERS];        // 0 = free entry
    char aszName[OS_SYNC_GROUP_MEMBERS][OS_PATH_SIZE]; // the member's object name
    uint32_t u32Reserved;
};
static_assert(sizeof(OsSyncGroup) == 2128, "the group table is 2128 bytes");

class COsSyncImpl;

// An event or mutex: private to the process, named for every process of the same user
// ("Global\" names), or a member of a named group whose members are waited on together. A
// wait can also end when a watched process ends.
class COsSync
{
public:
    COsSync();
    ~COsSync();
    COsSync(const COsSync&) = delete;
    COsSync& operator=(const COsSync&) = delete;

    // An auto-reset event, not signalled: unnamed (private) without a name. With a group the
    // object joins the group's table. An existing object of the name is used as it is. 0 or 1.
    EOSSTS EventCreate(const char* a_szName = nullptr, const char* a_szGroup = nullptr);
    // A named mutex, not owned. 0 or 1.
    EOSSTS MutexCreate(const char* a_szName, const char* a_szGroup = nullptr);
    // Opens an object that another object or process made: 0, 257 when there is none, 1.
    EOSSTS EventOpen(const char* a_szName);
    EOSSTS MutexOpen(const char* a_szName);

    EOSSTS EventSet();
    void EventReset();

    // Waits for the object, any member of its group, or the end of the watched process.
    // 0 signalled (a_szName, when given, receives the name of the object that was), 5
    // time-out, 13 abandoned mutex (now owned) or watched process ended, 1 failure. A mutex
    // is used only by the thread that created it.
    EOSSTS EventWait(int32_t a_lTimeoutMs, char* a_szName = nullptr, size_t a_sizetName = 0);
    EOSSTS MutexWait(int32_t a_lTimeoutMs, char* a_szName = nullptr, size_t a_sizetName = 0);

    // Releases the object's own mutex (its name) or the group member of that name.
    void MutexRelease(const char* a_szName);

    // Makes waits end with 13 when the process ends (0 stops watching). A given handle
    // stays the caller's.
    EOSSTS EventWatchProcess(uint64_t a_u64ProcessId, uint64_t a_u64ProcessHandle = 0);
    EOSSTS MutexWatchProcess(uint64_t a_u64ProcessId, uint64_t a_u64ProcessHandle = 0);

    void EventClose();
    void MutexClose();
    void Close();

    int32_t GetSyncType() const;
    EOSSTS GetName(char* a_szName, size_t a_sizetName) const;
    EOSSTS GetGroup(char* a_szGroup, size_t a_sizetGroup) const;

private:
    COsSyncImpl* m_possyncimpl;
};
