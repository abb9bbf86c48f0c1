// POSIX back end: thread and process identities, processors. Calls gettid, getpid, tgkill,
// sched_yield, sched_getaffinity, sched_setaffinity, sysconf; reads glibc's
// __libc_single_threaded.
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sched.h>
#include <sys/single_threaded.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "../platform_error.h"
#include "../platform_thread.h"

namespace plat
{
namespace
{
// gettid is a real system call; the log asks for it on every line, so it is cached. A forked
// child's thread has a new id: the fork handler drops the cache of the thread that forked.
thread_local uint64_t t_u64Id = 0;

void ForgetThreadIdAfterFork()
{
    t_u64Id = 0;
}

const int s_iAtFork = pthread_atfork(nullptr, nullptr, ForgetThreadIdAfterFork);
} // namespace

uint64_t CurrentThreadId()
{
    (void)s_iAtFork;
    if (t_u64Id == 0)
    {
        t_u64Id = static_cast<uint64_t>(syscall(SYS_gettid));
    }
    return t_u64Id;
}

uint64_t CurrentProcessId()
{
    return static_cast<uint64_t>(getpid());
}

bool ThreadExists(uint64_t a_u64ThreadId)
{
    // Signal 0 checks existence without delivering anything.
    int l_iErrno = errno;
    long l_l = syscall(SYS_tgkill, static_cast<pid_t>(getpid()), static_cast<pid_t>(a_u64ThreadId), 0);
    bool l_bExists = (l_l == 0) || (errno == EPERM);
    errno = l_iErrno;
    return l_bExists;
}

void YieldProcessor()
{
    sched_yield();
}

void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

bool ProcessIsSingleThreaded()
{
    // Set to false by the first pthread_create and never back; only this thread could
    // change it while it reads true.
    return __libc_single_threaded != 0;
}

const volatile char* ProcessSingleThreadedFlag()
{
    return &__libc_single_threaded;
}

uint32_t ProcessorCount()
{
    long l_l = sysconf(_SC_NPROCESSORS_ONLN);
    return l_l < 1 ? 1u : static_cast<uint32_t>(l_l);
}

bool ProcessAffinityMask(uint64_t* a_pu64Process, uint64_t* a_pu64System)
{
    cpu_set_t l_set;
    CPU_ZERO(&l_set);
    uint64_t l_u64Process = 0;
    // The process's mask is its main thread's: a thread may have been bound since.
    bool l_bOk = sched_getaffinity(getpid(), sizeof(l_set), &l_set) == 0;
    if (!l_bOk)
    {
        SetLastErrorFromSystem();
    }
    else
    {
        for (int l_i = 0; l_i < 64; ++l_i)
        {
            if (CPU_ISSET(l_i, &l_set))
            {
                l_u64Process |= uint64_t(1) << l_i;
            }
        }
    }
    uint32_t l_u32Count = ProcessorCount();
    uint64_t l_u64System = l_u32Count >= 64 ? ~uint64_t(0) : ((uint64_t(1) << l_u32Count) - 1);
    if (a_pu64Process != nullptr)
    {
        *a_pu64Process = l_u64Process;
    }
    if (a_pu64System != nullptr)
    {
        *a_pu64System = l_u64System;
    }
    return l_bOk;
}

bool ThreadAffinitySet(uint64_t a_u64ThreadId, uint64_t a_u64Mask)
{
    cpu_set_t l_set;
    CPU_ZERO(&l_set);
    for (int l_i = 0; l_i < 64; ++l_i)
    {
        if ((a_u64Mask >> l_i) & 1u)
        {
            CPU_SET(l_i, &l_set);
        }
    }
    if (sched_setaffinity(static_cast<pid_t>(a_u64ThreadId), sizeof(l_set), &l_set) != 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    return true;
}
} // namespace plat
