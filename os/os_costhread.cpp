/*
 * Runs a caller's procedure on a thread of its own and manages that thread's life. Start records
 * the thread and event handles while holding the object's spin lock. The new thread enters through
 * OsThreadTrampoline, stores its id, narrows its affinity and then sets u8Started, which Start
 * polls for up to five seconds. Commands travel through lCommand together with the object's event
 * (SetCommand, SetEvent, WaitEvent). Stop asks the thread to stop, waits, forces the end if the
 * wait runs out, and resets the record; the destructor, ThreadWait and a failed Start all call it.
 * The process-wide affinity mask and the stop timeout are atomics shared by every object.
 */
#include "os_costhread.h"

#include <atomic>
#include <cstring>
#include <new>

#include "os_costhread_impl.h"
#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cosstring.h"
#include "platform/platform.h"

namespace
{
// 0 means no process mask has been set, and new threads then keep their default affinity.
std::atomic<uint64_t> s_u64ProcessAffinity{0};
// How long Stop waits for a thread to end; OsThreadSetStopTimeoutForTest changes it.
std::atomic<uint32_t> s_u32StopTimeoutMs{OS_THREAD_STOP_TIMEOUT_MS};

// Start's hand-shake: how long a new thread has to report in, and the grain of the poll.
constexpr int32_t START_LIMIT_MS = 5000;
// Start checks every 10 ms, so at most 500 checks fit within START_LIMIT_MS.
constexpr int32_t POLL_MS = 10;
// After a forced end, how long the thread gets to unwind before its handle is let go.
constexpr int32_t TERMINATE_GRACE_MS = 5000;

// Applies a processor mask to a thread (0 = the calling one), with the two messages.
EOSSTS ApplyAffinity(uint64_t a_u64ThreadId, uint64_t a_u64Mask)
{
    // Linux has no ideal processor apart from the mask itself: the scheduler keeps a thread
    // on the processor it last ran on within the mask, so only the mask is applied.
    if (!plat::ThreadAffinitySet(a_u64ThreadId, a_u64Mask))
    {
        // The log prints only the low 32 bits of the mask.
        OSLOG(64, "SetThreadAffinityMask failed...%d", static_cast<int>(static_cast<uint32_t>(a_u64Mask)));
        return OS_STS_FAIL;
    }
    return OS_STS_SUCCESS;
}

// Uses the process mask, falling back to the system mask when the process mask reads 0; if neither
// is filled in, the result is 0.
uint64_t ProcessMask()
{
    uint64_t l_u64Process = 0;
    uint64_t l_u64System = 0;
    plat::ProcessAffinityMask(&l_u64Process, &l_u64System);
    return l_u64Process != 0 ? l_u64Process : l_u64System;
}
} // namespace

// The new thread's first code.
uint32_t OsThreadTrampoline(void* a_pvArg)
{
    OSLOG(4, "thr>>> new thread starting...");
    if (a_pvArg == nullptr)
    {
        OSLOG(1, "a_pvArg is NULL...");
        return 0;
    }
    COsThread* l_posthread = static_cast<COsThread*>(a_pvArg);
    COsThreadImpl* l_pimpl = l_posthread->m_posthreadimpl;
    plat::SetLastError(0);
    // The thread stores its own id before anything else, because SetAffinity below needs
    // u64ThreadId to be non-zero, and Start's own store might not have happened yet.
    l_pimpl->u64ThreadId.store(plat::CurrentThreadId());
    uint64_t l_u64Process = s_u64ProcessAffinity.load(std::memory_order_relaxed);
    // Affinity is narrowed only when a process mask is set and there is more than one processor.
    // The thread's mask is ANDed with the process mask; for example 0b1100 & 0b0110 gives 0b0100.
    // An empty result leaves the thread unbound.
    if (l_u64Process != 0 && plat::ProcessorCount() > 1)
    {
        uint64_t l_u64Mask = l_posthread->GetAffinity() & l_u64Process;
        if (l_u64Mask != 0)
        {
            l_posthread->SetAffinity(l_u64Mask);
        }
    }
    // u8Started is set only after the affinity step, so Start returns once the thread is already
    // bound.
    l_pimpl->u8Started.store(1);
    uint32_t l_u32Result = 0;
    // The procedure runs under plat::CallGuarded. A false return is treated as a crash: the state
    // goes to IDLE and the thread returns 0. Otherwise the procedure's own return becomes the
    // thread's exit code.
    if (!plat::CallGuarded(
            [](void* a_pv) -> uint32_t
            {
                COsThread* l_posthreadInner = static_cast<COsThread*>(a_pv);
                return static_cast<uint32_t>(
                    l_posthreadInner->m_posthreadimpl->osthreadproc(l_posthreadInner));
            },
            l_posthread, &l_u32Result))
    {
        OSLOG(64, "thr>>> thread crash detected...");
        l_pimpl->lState.store(OS_THREAD_STATE_IDLE);
        return 0;
    }
    return l_u32Result;
}

// The allocation does not throw; every member checks for a null record.
COsThread::COsThread() : m_posthreadimpl(new (std::nothrow) COsThreadImpl())
{
    if (m_posthreadimpl == nullptr)
    {
        OSLOG(1, "OsMemNew failed...");
        return;
    }
    OS_MEM_LOG_NEW(m_posthreadimpl, "COsThreadImpl");
}

COsThread::~COsThread()
{
    if (m_posthreadimpl == nullptr)
    {
        return;
    }
    // Stop runs first, so the thread is ended, by a forced end if necessary, before its handles
    // and the record it reads are freed.
    Stop(false);
    COsThreadImpl* l_pimpl = m_posthreadimpl;
    if (l_pimpl->hEvent.load() != 0)
    {
        plat::HandleClose(l_pimpl->hEvent.load());
    }
    if (l_pimpl->hThread.load() != 0)
    {
        plat::HandleClose(l_pimpl->hThread.load());
    }
    OsThreadSpawnRelease(l_pimpl);
    OS_MEM_LOG_DELETE(l_pimpl);
    delete l_pimpl;
    m_posthreadimpl = nullptr;
}

// Only an idle object can start. The name, the event, the RUNNING state, the RUN command and the
// procedure are all set before the thread exists, so the thread's first reads find them. Start
// then polls u8Started every 10 ms for up to 5000 ms and stops the thread if it never reports in.
EOSSTS COsThread::Start(const char* a_szName, OsThreadProc a_osthreadproc, void* a_pvArg)
{
    COsThreadImpl* l_pimpl = m_posthreadimpl;
    if (l_pimpl == nullptr)
    {
        OSLOG(64, "m_posthreadimpl is null...");
        return OS_STS_FAIL;
    }
    const char* l_szName = (a_szName != nullptr) ? a_szName : "noname";
    if (a_osthreadproc == nullptr)
    {
        OSLOG(1, "thr>>> a_osthreadproc is NULL...<%s>", l_szName);
        return OS_STS_BADARG;
    }
    if (l_pimpl->lState.load() != OS_THREAD_STATE_IDLE)
    {
        OSLOG(64, "thr>>> you're already running this thread...<%s>", l_szName);
        return OS_STS_FAIL;
    }
    // An object that ended by Exit still holds the handles of that run.
    if (l_pimpl->hThread.load() != 0)
    {
        Stop(false);
    }
    OSLOG(128, "thr>>> starting <%s>", l_szName);
    SStrCpy(l_pimpl->szName, sizeof(l_pimpl->szName), l_szName);

    // The event is made before the thread, so the procedure can wait on it from its very first
    // line.
    plat::Handle l_hEvent = plat::EventCreate(true, false);
    if (l_hEvent == 0)
    {
        OSLOG(1, "thr>>> createEvent failed...<%s>", l_pimpl->szName);
        l_pimpl->szName[0] = '\0';
        return OS_STS_FAIL;
    }
    l_pimpl->hEvent.store(l_hEvent);
    l_pimpl->pvArg = a_pvArg;
    l_pimpl->lState.store(OS_THREAD_STATE_RUNNING);
    l_pimpl->lCommand.store(OS_THREAD_CMD_RUN);
    l_pimpl->osthreadproc = a_osthreadproc;

    // A stop from the new thread itself waits until its handle is recorded here.
    OsSpinLockAcquire(&l_pimpl->oslock);
    uint64_t l_u64Id = 0;
    // The object itself is the thread's argument, so it must outlive the thread; the destructor's
    // Stop provides this.
    plat::Handle l_hThread = plat::ThreadCreate(OsThreadTrampoline, this, &l_u64Id);
    if (l_hThread == 0)
    {
        // The lock is released first, then every field set above is put back so the object is idle
        // again.
        OsSpinLockRelease(&l_pimpl->oslock);
        OSLOG(1, "thr>>> _beginthreadex failed...<%s>", l_pimpl->szName);
        plat::HandleClose(l_hEvent);
        l_pimpl->hEvent.store(0);
        l_pimpl->u64ThreadId.store(0);
        l_pimpl->szName[0] = '\0';
        l_pimpl->lState.store(OS_THREAD_STATE_IDLE);
        return OS_STS_FAIL;
    }
    l_pimpl->hThread.store(l_hThread);
    l_pimpl->u64ThreadId.store(l_u64Id);
    OsSpinLockRelease(&l_pimpl->oslock);
    OSLOG(128, "thr>>> id:%llu handle:%d name:<%s>", static_cast<unsigned long long>(l_u64Id),
          static_cast<int>(l_hThread), l_pimpl->szName);

    for (int32_t l_lWaited = 0; l_lWaited < START_LIMIT_MS; l_lWaited += POLL_MS)
    {
        if (l_pimpl->u8Started.load() != 0)
        {
            return OS_STS_SUCCESS;
        }
        // If the state returns to IDLE before u8Started is seen, the wait ends at once with a Stop
        // and a FAIL.
        if (l_pimpl->lState.load() == OS_THREAD_STATE_IDLE)
        {
            OSLOG(1, "thr>>> pthread_create halted while starting...");
            Stop(false);
            return OS_STS_FAIL;
        }
        plat::SleepMs(POLL_MS);
    }
    // One last check after the final sleep, so a thread that reports in during the last 10 ms
    // still counts.
    if (l_pimpl->u8Started.load() != 0)
    {
        return OS_STS_SUCCESS;
    }
    OSLOG(1, "thr>>> pthread_create failed...%d", START_LIMIT_MS);
    Stop(false);
    return OS_STS_FAIL;
}

// Runs under the spin lock, so it cannot overlap Start's recording of the handles. A thread that
// never started and has no handle means there is nothing to do. From another thread, Stop sets the
// STOP command, signals the event, waits up to the stop timeout and forces the end if that runs
// out. From the thread itself it resets the record and then ends the calling thread, so in that
// case it does not return.
EOSSTS COsThread::Stop(bool a_bIgnoreSelf)
{
    COsThreadImpl* l_pimpl = m_posthreadimpl;
    if (l_pimpl == nullptr)
    {
        OSLOG(64, "m_posthreadimpl is null...");
        return OS_STS_FAIL;
    }
    OsSpinLockAcquire(&l_pimpl->oslock);
    const bool l_bSelf = l_pimpl->u64ThreadId.load() == plat::CurrentThreadId();
    if (l_pimpl->u8Started.load() == 0 && l_pimpl->hThread.load() == 0)
    {
        OsSpinLockRelease(&l_pimpl->oslock);
        return OS_STS_SUCCESS;
    }
    if (a_bIgnoreSelf && l_bSelf)
    {
        OSLOG(4, "thr>>> ignoring request to stop ourselves (this is okay)...<%s>", l_pimpl->szName);
        OsSpinLockRelease(&l_pimpl->oslock);
        return OS_STS_SUCCESS;
    }
    bool l_bExitSelf = false;
    const plat::Handle l_hThread = l_pimpl->hThread.load();
    // The exchange clears the flag and reads it in one step, so "stopping" is logged only once.
    if (l_pimpl->u8Started.exchange(0) != 0)
    {
        OSLOG(4, "thr>>> stopping...<%s>", l_pimpl->szName);
    }
    if (l_hThread != 0)
    {
        if (l_bSelf)
        {
            if (l_pimpl->lState.load() != OS_THREAD_STATE_IDLE &&
                l_pimpl->lCommand.load() != OS_THREAD_CMD_STOP)
            {
                OSLOG(64, "thr>>> stop called from thread it's stopping (bad programmer)...<%s>",
                      l_pimpl->szName);
            }
            // A thread cannot wait for itself: the handles are closed and the record reset first,
            // and the exit happens below.
            l_bExitSelf = true;
        }
        else
        {
            if (l_pimpl->lState.load() != OS_THREAD_STATE_IDLE &&
                l_pimpl->lCommand.load() != OS_THREAD_CMD_STOP)
            {
                l_pimpl->lCommand.store(OS_THREAD_CMD_STOP);
                if (l_pimpl->hEvent.load() != 0)
                {
                    plat::EventSet(l_pimpl->hEvent.load());
                }
            }
            // Also a thread already told to stop, or one that marked itself ended, is waited
            // for: the object must not be reset or freed under a thread still using it.
            size_t l_sizetIndex = 0;
            const int32_t l_lLimit = static_cast<int32_t>(s_u32StopTimeoutMs.load());
            if (plat::WaitAny(&l_hThread, 1, l_lLimit, &l_sizetIndex) == plat::WAIT_TIMEOUT)
            {
                OSLOG(1,
                      "thr>>> something is wrong, a thread we asked to stop isn't terminating, so we're "
                      "terminating it...<%s>",
                      l_pimpl->szName);
                plat::ThreadTerminate(l_hThread);
                // Waits up to five more seconds after the forced end before the handle is closed.
                plat::WaitAny(&l_hThread, 1, TERMINATE_GRACE_MS, &l_sizetIndex);
            }
        }
    }
    if (l_hThread != 0)
    {
        plat::HandleClose(l_hThread);
        l_pimpl->hThread.store(0);
    }
    if (l_pimpl->hEvent.load() != 0)
    {
        plat::HandleClose(l_pimpl->hEvent.load());
        l_pimpl->hEvent.store(0);
    }
    l_pimpl->pvArg = nullptr;
    l_pimpl->u64ThreadId.store(0);
    l_pimpl->szName[0] = '\0';
    // The command returns to RUN, so a later Start begins with a clean command.
    l_pimpl->lCommand.store(OS_THREAD_CMD_RUN);
    l_pimpl->lState.store(OS_THREAD_STATE_IDLE);
    OsSpinLockRelease(&l_pimpl->oslock);
    if (l_bExitSelf)
    {
        // The exit comes after the lock is released, so the lock is never left held by a thread
        // that no longer exists.
        plat::ThreadExitCurrent(0);
    }
    return OS_STS_SUCCESS;
}

// With no thread, returns SUCCESS. A timeout of 0 returns TIMEOUT without looking, even when the
// thread has already ended. A negative timeout waits 999999999 ms, about 11.6 days. Once the
// thread has ended, Stop closes its handles and resets the record.
EOSSTS COsThread::ThreadWait(int32_t a_lTimeoutMs)
{
    COsThreadImpl* l_pimpl = m_posthreadimpl;
    if (l_pimpl == nullptr || l_pimpl->hThread.load() == 0)
    {
        return OS_STS_SUCCESS;
    }
    if (a_lTimeoutMs == 0)
    {
        return OS_STS_TIMEOUT;
    }
    const int32_t l_lTimeout = a_lTimeoutMs < 0 ? 999999999 : a_lTimeoutMs;
    const plat::Handle l_hThread = l_pimpl->hThread.load();
    size_t l_sizetIndex = 0;
    if (plat::WaitAny(&l_hThread, 1, l_lTimeout, &l_sizetIndex) == plat::WAIT_TIMEOUT)
    {
        return OS_STS_TIMEOUT;
    }
    Stop(false);
    return OS_STS_SUCCESS;
}

// Works only from the object's own thread: it marks the object IDLE and exits, leaving the handles
// for a later Stop, Start or the destructor to close. ThreadExitCurrent does not return, so the
// log below is reached only from another thread.
void COsThread::Exit()
{
    COsThreadImpl* l_pimpl = m_posthreadimpl;
    if (l_pimpl == nullptr)
    {
        OSLOG(64, "m_posthreadimpl is null...");
        return;
    }
    const uint64_t l_u64Me = plat::CurrentThreadId();
    const uint64_t l_u64Thread = l_pimpl->u64ThreadId.load();
    if (l_u64Thread != 0 && l_u64Me == l_u64Thread)
    {
        OSLOG(128, "thr>>> Exiting...<%s>", l_pimpl->szName);
        l_pimpl->lState.store(OS_THREAD_STATE_IDLE);
        plat::ThreadExitCurrent(0);
    }
    OSLOG(1, "thr>>> bad exit attempt...<%s> %u %llu", l_pimpl->szName, static_cast<unsigned>(l_u64Me),
          static_cast<unsigned long long>(l_u64Thread));
}

void* COsThread::GetArg() const
{
    return m_posthreadimpl == nullptr ? nullptr : m_posthreadimpl->pvArg;
}

int32_t COsThread::GetState() const
{
    if (m_posthreadimpl == nullptr)
    {
        return OS_THREAD_STATE_IDLE;
    }
    int32_t l_lState = m_posthreadimpl->lState.load();
    // A state of 0 is reported as IDLE.
    return l_lState == 0 ? OS_THREAD_STATE_IDLE : l_lState;
}

int32_t COsThread::GetCommand() const
{
    return m_posthreadimpl == nullptr ? OS_THREAD_CMD_RUN : m_posthreadimpl->lCommand.load();
}

// With a_bSignal set, the call fails on an idle thread and returns BUSY while a command other than
// RUN is still pending, so signalled commands never overwrite each other. Without a signal, the
// command is stored unconditionally. Example: SetCommand(STOP, true) on a running thread stores
// STOP, sets the event and returns SUCCESS; a second identical call returns BUSY.
EOSSTS COsThread::SetCommand(int32_t a_lCommand, bool a_bSignal)
{
    COsThreadImpl* l_pimpl = m_posthreadimpl;
    if (l_pimpl == nullptr)
    {
        return OS_STS_SUCCESS;
    }
    if (a_bSignal)
    {
        if (l_pimpl->lState.load() == OS_THREAD_STATE_IDLE)
        {
            return OS_STS_FAIL;
        }
        if (l_pimpl->lCommand.load() != OS_THREAD_CMD_RUN)
        {
            return OS_STS_BUSY;
        }
    }
    l_pimpl->lCommand.store(a_lCommand);
    // Reading the command back catches a different value stored by another thread in between, and
    // that case is reported as BUSY.
    if (l_pimpl->lCommand.load() != a_lCommand)
    {
        return OS_STS_BUSY;
    }
    if (a_bSignal)
    {
        SetEvent(true);
    }
    return OS_STS_SUCCESS;
}

int32_t COsThread::IsAlive() const
{
    if (m_posthreadimpl == nullptr || m_posthreadimpl->hThread.load() == 0)
    {
        return OS_THREAD_ALIVE_NO;
    }
    uint32_t l_u32Code = 0;
    // A thread that ended through Exit but has not been reaped yet reports NO, because its exit
    // code is no longer STILL_ACTIVE.
    if (plat::HandleExitCode(m_posthreadimpl->hThread.load(), &l_u32Code) && l_u32Code == plat::STILL_ACTIVE)
    {
        return OS_THREAD_ALIVE_YES;
    }
    return OS_THREAD_ALIVE_NO;
}

void COsThread::SetEvent(bool a_bSet)
{
    COsThreadImpl* l_pimpl = m_posthreadimpl;
    if (l_pimpl == nullptr)
    {
        OSLOG(64, "m_posthreadimpl is null...");
        return;
    }
    OSLOG(4, "thr>>> setevent %d <%s>", a_bSet ? 1 : 0, l_pimpl->szName);
    const plat::Handle l_hEvent = l_pimpl->hEvent.load();
    if (l_hEvent != 0)
    {
        if (a_bSet)
        {
            plat::EventSet(l_hEvent);
        }
        else
        {
            plat::EventReset(l_hEvent);
        }
    }
}

EOSSTS COsThread::WaitEvent(int32_t a_lTimeoutMs)
{
    COsThreadImpl* l_pimpl = m_posthreadimpl;
    if (l_pimpl == nullptr)
    {
        return OS_STS_FAIL;
    }
    const plat::Handle l_hEvent = l_pimpl->hEvent.load();
    if (l_hEvent == 0)
    {
        OSLOG(1, "thr>>> m_posthreadimpl->pod.m_hEvent is NULL...");
        return OS_STS_FAIL;
    }
    size_t l_sizetIndex = 0;
    plat::WaitResult l_result = plat::WaitAny(&l_hEvent, 1, a_lTimeoutMs, &l_sizetIndex);
    switch (l_result)
    {
    case plat::WAIT_SIGNALLED:
        // The event is reset on a signal, so one SetEvent wakes a single wait and the next wait
        // blocks again.
        plat::EventReset(l_hEvent);
        return OS_STS_SUCCESS;
    case plat::WAIT_ABANDONED:
        OSLOG(1, "thr>>> unexpected thread termination, we lost the event handle...<%s>", l_pimpl->szName);
        return OS_STS_FAIL;
    case plat::WAIT_TIMEOUT:
        return OS_STS_TIMEOUT;
    default:
        OSLOG(1, "thr>>> unexpected status, assuming the thread is dead...%d <%s>",
              static_cast<int>(l_result), l_pimpl->szName);
        return OS_STS_FAIL;
    }
}

uint64_t COsThread::GetThreadId() const
{
    return m_posthreadimpl == nullptr ? 0 : m_posthreadimpl->u64ThreadId.load();
}

int32_t COsThread::GetResult() const
{
    return m_posthreadimpl == nullptr ? 0 : m_posthreadimpl->lResult.load();
}

void COsThread::SetResult(int32_t a_lResult)
{
    if (m_posthreadimpl == nullptr)
    {
        OSLOG(64, "m_posthreadimpl is null...");
        return;
    }
    m_posthreadimpl->lResult.store(a_lResult);
}

// On a single processor the mask is 1. Otherwise the process mask is read once on first use and
// cached in u64Affinity.
uint64_t COsThread::GetAffinity()
{
    COsThreadImpl* l_pimpl = m_posthreadimpl;
    if (l_pimpl == nullptr)
    {
        OSLOG(64, "m_posthreadimpl is null...");
        return 0;
    }
    if (plat::ProcessorCount() <= 1)
    {
        return 1;
    }
    if (l_pimpl->u64Affinity.load() == 0)
    {
        l_pimpl->u64Affinity.store(ProcessMask());
    }
    return l_pimpl->u64Affinity.load();
}

EOSSTS COsThread::SetAffinity(uint64_t a_u64Mask)
{
    COsThreadImpl* l_pimpl = m_posthreadimpl;
    if (l_pimpl == nullptr)
    {
        OSLOG(64, "m_posthreadimpl is null...");
        return OS_STS_FAIL;
    }
    if (plat::ProcessorCount() <= 1)
    {
        return OS_STS_SUCCESS;
    }
    // A mask of 0 means the thread's current mask from GetAffinity.
    const uint64_t l_u64Mask = a_u64Mask != 0 ? a_u64Mask : GetAffinity();
    const uint64_t l_u64Thread = l_pimpl->u64ThreadId.load();
    if (l_u64Thread == 0)
    {
        // No thread to bind: the system would refuse a missing thread handle.
        OSLOG(64, "SetThreadAffinityMask failed...%d", static_cast<int>(static_cast<uint32_t>(l_u64Mask)));
        return OS_STS_FAIL;
    }
    if (ApplyAffinity(l_u64Thread, l_u64Mask) != OS_STS_SUCCESS)
    {
        return OS_STS_FAIL;
    }
    // The mask is stored only after the platform accepts it, so GetAffinity never reports a mask
    // that failed to apply.
    l_pimpl->u64Affinity.store(l_u64Mask);
    plat::YieldProcessor();
    return OS_STS_SUCCESS;
}

uint64_t OsThreadCurrentProcessId()
{
    return plat::CurrentProcessId();
}

uint64_t OsThreadCurrentThreadId()
{
    return plat::CurrentThreadId();
}

bool OsThreadExists(uint64_t a_u64ThreadId)
{
    // Id 0 never counts as an existing thread.
    return a_u64ThreadId != 0 && plat::ThreadExists(a_u64ThreadId);
}

bool OsThreadHandleBusy(uint64_t a_u64Handle)
{
    if (a_u64Handle == 0)
    {
        return false;
    }
    // A look that does not consume: exit codes for threads and processes, the state for the rest.
    uint32_t l_u32Code = 0;
    // Threads and processes are judged by their exit code; only other handles get the zero-timeout
    // wait, where a timeout means not yet signalled.
    if (plat::HandleExitCode(a_u64Handle, &l_u32Code))
    {
        return l_u32Code == plat::STILL_ACTIVE;
    }
    size_t l_sizetIndex = 0;
    return plat::WaitAny(&a_u64Handle, 1, 0, &l_sizetIndex) == plat::WAIT_TIMEOUT;
}

EOSSTS OsThreadProcessAffinitySet(uint64_t a_u64Mask)
{
    // The mask is stored even on a single processor, and only threads that start afterwards read
    // it in OsThreadTrampoline. The calling thread, id 0, is bound right away, and a mask of 0
    // binds it to the whole process mask.
    s_u64ProcessAffinity.store(a_u64Mask);
    if (plat::ProcessorCount() <= 1)
    {
        return OS_STS_SUCCESS;
    }
    const uint64_t l_u64Mask = a_u64Mask != 0 ? a_u64Mask : ProcessMask();
    return ApplyAffinity(0, l_u64Mask);
}

void OsThreadSetStopTimeoutForTest(uint32_t a_u32Milliseconds)
{
    // 0 restores the default timeout.
    s_u32StopTimeoutMs.store(a_u32Milliseconds == 0 ? OS_THREAD_STOP_TIMEOUT_MS : a_u32Milliseconds);
}
