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
