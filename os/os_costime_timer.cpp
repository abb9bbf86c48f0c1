// COsTime: a periodic timer on a thread of its own.
#include <atomic>
#include <new>

#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_costhread.h"
#include "os_costime.h"
#include "platform/platform.h"

// Holds the state behind one COsTime: the worker thread object, plus the interval, callback and
// user data. TimerStart stores these before it starts the thread, and the timer thread reads them.
class COsTimeImpl
{
public:
    // The thread's state decides whether TimerStart may start a timer, and its command is what
    // TimerStop changes and TimerLoop polls.
    COsThread osthread;
    // Read by the timer thread at every step without a lock.
    std::atomic<int32_t> lInterval{0};
    // OsTimerProcStart clears this field and the other two when the loop ends normally, so the
    // getters then return null.
    std::atomic<OsTimerCallback> oscallbackTimer{nullptr};
    std::atomic<void*> pvUserData{nullptr};
};

namespace
{
// CallGuarded passes a single pointer, so the thread and its state travel together in this struct
// on the stack.
struct TimerLoopArg
{
    COsThread* posthread;
    COsTimeImpl* pimpl;
};

// The loop of the timer thread.
uint32_t TimerLoop(void* a_pvArg)
{
    COsThread* l_posthread = static_cast<TimerLoopArg*>(a_pvArg)->posthread;
    COsTimeImpl* l_pimpl = static_cast<TimerLoopArg*>(a_pvArg)->pimpl;
    for (;;)
    {
        // The command is checked before waiting, so a stop requested between rounds ends the loop
        // without another full wait.
        if (l_posthread->GetCommand() != OS_THREAD_CMD_RUN)
        {
            OSLOG(4, "OsTimerProcStart exiting...");
            break;
        }
        // The interval is read anew for each wait. A timeout is the normal tick; success means the
        // thread's event was signalled, and that ends the loop.
        EOSSTS l_eossts = l_posthread->WaitEvent(l_pimpl->lInterval.load());
        // The command is checked again after the wait because it can change during the wait, so
        // the callback does not run after a stop.
        if (l_posthread->GetCommand() != OS_THREAD_CMD_RUN)
        {
            OSLOG(4, "OsTimerProcStart exiting...");
            break;
        }
        if (l_eossts == OS_STS_SUCCESS)
        {
            OSLOG(4, "OsTimerProcStart exiting...");
            break;
        }
        if (l_eossts == OS_STS_FAIL)
        {
            OSLOG(1, "OsTimerProcStart failed...");
            break;
        }
        if (l_eossts != OS_STS_TIMEOUT)
        {
            OSLOG(1, "OsTimerProcStart unknown error...%d", static_cast<int>(l_eossts));
            break;
        }
        OSLOG(4, "OsTimerProcStart running callback...");
        OsTimerCallback l_pfn = l_pimpl->oscallbackTimer.load();
        // A null callback skips the call and the loop keeps going; a non-zero result from the
        // callback ends the loop.
        if (l_pfn != nullptr && l_pfn(l_pimpl->pvUserData.load()) != 0)
        {
            OSLOG(4, "OsTimerProcStart ended by callback...");
            break;
        }
    }
    return 0;
}
} // namespace

// The thread's argument is the COsTime that TimerStart passed as this. Its private state is
// reached through the friend declaration.
int32_t OsTimerProcStart(COsThread* a_posthread)
{
    OSLOG(4, "OsTimerProcStart started...");
    if (a_posthread == nullptr || a_posthread->GetArg() == nullptr)
    {
        OSLOG(1, "a_pvArg is NULL...");
        return 0;
    }
    COsTime* l_postime = static_cast<COsTime*>(a_posthread->GetArg());
    COsTimeImpl* l_pimpl = l_postime->m_postimeimpl;
    OSLOG(4, "OsTimerProcStart started...");
    TimerLoopArg l_arg = {a_posthread, l_pimpl};
    uint32_t l_u32End = 0;
    // If the guarded call reports failure, the function returns without clearing the fields and
    // without calling Exit.
    if (!plat::CallGuarded(TimerLoop, &l_arg, &l_u32End))
    {
        OSLOG(1, "Exception in OsTimerProcStart...");
        return 0;
    }
    // The fields are reset after a normal end so that GetTimerCallback and GetTimerUserData report
    // nothing.
    l_pimpl->lInterval.store(0);
    l_pimpl->pvUserData.store(nullptr);
    l_pimpl->oscallbackTimer.store(nullptr);
    a_posthread->Exit();
    return 0;
}

// The allocation uses nothrow new; on failure m_postimeimpl stays null and every method falls back
// to its null answer.
COsTime::COsTime() : m_postimeimpl(new (std::nothrow) COsTimeImpl())
{
    if (m_postimeimpl == nullptr)
    {
        OSLOG(1, "OsMemNew failed...");
        return;
    }
    OS_MEM_LOG_NEW(m_postimeimpl, "COsTimeImpl");
}

COsTime::~COsTime()
{
    if (m_postimeimpl == nullptr)
    {
        return;
    }
    OS_MEM_LOG_DELETE(m_postimeimpl);
    delete m_postimeimpl; // the thread object stops a running timer
    m_postimeimpl = nullptr;
}

EOSSTS COsTime::TimerStart(int32_t a_lIntervalMs, OsTimerCallback a_oscallbackTimer, void* a_pvUserData)
{
    if (m_postimeimpl == nullptr)
    {
        OSLOG(64, "m_postimeimpl is null...");
        return OS_STS_FAIL;
    }
    if (a_lIntervalMs <= 0)
    {
        OSLOG(64, "we don't timetravel, and we don't do a timer of 0...");
        return OS_STS_FAIL;
    }
    if (a_oscallbackTimer == nullptr)
    {
        OSLOG(64, "a_oscallbackTimer is null");
        return OS_STS_FAIL;
    }
    if (m_postimeimpl->osthread.GetState() != OS_THREAD_STATE_IDLE)
    {
        OSLOG(1, "There's already a timer started on this object...");
        return OS_STS_FAIL;
    }
    // The fields are stored before Start so the new thread sees them on its first step.
    m_postimeimpl->lInterval.store(a_lIntervalMs);
    m_postimeimpl->oscallbackTimer.store(a_oscallbackTimer);
    m_postimeimpl->pvUserData.store(a_pvUserData);
    return m_postimeimpl->osthread.Start("Timer", OsTimerProcStart, this);
}

EOSSTS COsTime::TimerStop()
{
    if (m_postimeimpl == nullptr)
    {
        OSLOG(64, "m_postimeimpl is null...");
        return OS_STS_SUCCESS;
    }
    // Only sets the stop command. It returns success whether or not a timer runs, and it does not
    // wait for the thread.
    m_postimeimpl->osthread.SetCommand(OS_THREAD_CMD_STOP, true);
    return OS_STS_SUCCESS;
}

int32_t COsTime::IsTimerRunning() const
{
    // Returns 2 only while the thread reports itself alive; a missing state counts as not running.
    return (m_postimeimpl != nullptr && m_postimeimpl->osthread.IsAlive() == OS_THREAD_ALIVE_YES) ? 2 : 1;
}

OsTimerCallback COsTime::GetTimerCallback() const
{
    return m_postimeimpl == nullptr ? nullptr : m_postimeimpl->oscallbackTimer.load();
}

void* COsTime::GetTimerUserData() const
{
    return m_postimeimpl == nullptr ? nullptr : m_postimeimpl->pvUserData.load();
}
