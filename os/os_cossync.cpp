#include "os_cossync.h"

#include <atomic>

#include "platform/platform.h"

namespace
{
// About 256 pause hints: a few microseconds on current processors.
constexpr uint32_t kSpinsBeforeYield = 256;
} // namespace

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
        // The sections behind these locks are short (a table update, one write): a holder
        // running on another processor usually lets go within microseconds, well before a
        // yield would bring this thread back. Only a holder that stays longer (or is not
        // running) is waited for by yielding.
        for (uint32_t l_u32Spin = 0; l_u32Spin < kSpinsBeforeYield; ++l_u32Spin)
        {
            if (l_word.load(std::memory_order_relaxed) == 0)
            {
                break;
            }
            plat::CpuRelax();
        }
        if (l_word.load(std::memory_order_relaxed) != 0)
        {
            plat::YieldProcessor();
        }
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
