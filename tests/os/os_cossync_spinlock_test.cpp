/*
 * Checks OsSpinLock: OsSpinLockTry reports busy while the word is held, OsSpinLockRelease sets it
 * back to zero, and COsSpinLockGuard keeps four threads' separate read-then-write increments from
 * overlapping.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "os_cossync.h"

TEST(OsSpinLock, TryReportsBusyWhileHeld)
{
    OsSpinLock lock = 0;
    EXPECT_EQ(OS_STS_SUCCESS, OsSpinLockTry(&lock));
    EXPECT_EQ(1u, lock);
    EXPECT_EQ(OS_STS_BUSY, OsSpinLockTry(&lock));
    OsSpinLockRelease(&lock);
    EXPECT_EQ(0u, lock);
    OsSpinLockAcquire(&lock);
    EXPECT_EQ(OS_STS_BUSY, OsSpinLockTry(&lock));
    OsSpinLockRelease(&lock);
}

TEST(OsSpinLock, SerialisesThreads)
{
    OsSpinLock lock = 0;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    COsSpinLockGuard guard(&lock);
                    long v = counter;
                    counter = v + 1;
                }
            });
    }
    for (auto& th : threads)
    {
        th.join();
    }
    // Four threads times 20000 guarded increments make 80000. An increment done outside the lock
    // could be overwritten, which would leave a smaller count.
    EXPECT_EQ(80000, counter);
}
