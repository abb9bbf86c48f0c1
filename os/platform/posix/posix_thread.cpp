// POSIX back end: thread and process identities. Calls gettid, getpid, tgkill, sched_yield;
// reads glibc's __libc_single_threaded.
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sched.h>
#include <sys/single_threaded.h>
#include <sys/syscall.h>
#include <unistd.h>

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
} // namespace plat
