#include "os_cossync.h"

#include <atomic>

#include "platform/platform.h"

void OsSpinLockAcquire(OsSpinLock* a_poslock)
{
    std::atomic_ref<uint32_t> l_word(*a_poslock);
    for (;;)
    {
        uint32_t l_u32Expected = 0;
        if (l_word.compare_exchange_strong(l_u32Expected, 1, std::memory_order_acquire) &&
            l_word.load(std::memory_order_relaxed) == 1)
        {
            return;
        }
        plat::YieldProcessor();
    }
}

EOSSTS OsSpinLockTry(OsSpinLock* a_poslock)
{
    std::atomic_ref<uint32_t> l_word(*a_poslock);
    uint32_t l_u32Expected = 0;
    if (l_word.compare_exchange_strong(l_u32Expected, 1, std::memory_order_acquire) &&
        l_word.load(std::memory_order_relaxed) == 1)
    {
        return OS_STS_SUCCESS;
    }
    return OS_STS_BUSY;
}

void OsSpinLockRelease(OsSpinLock* a_poslock)
{
    std::atomic_ref<uint32_t>(*a_poslock).store(0, std::memory_order_release);
}
