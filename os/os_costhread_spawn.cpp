// Starting another program from a thread object, and watching, waiting for or ending it.
#include <cstring>

#include "os_coscfg.h"
#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cosservices.h"
#include "os_cosstring.h"
#include "os_costhread.h"
#include "os_costhread_impl.h"
#include "platform/platform.h"

namespace
{
// The system creation flags that the spawn flags stand for, as the log shows them.
constexpr uint32_t CREATE_NO_WINDOW = 0x08000000;
constexpr uint32_t CREATE_NEW_CONSOLE = 0x00000010;

// Publishes the services' start-up arguments into our environment, so that the child
// inherits them. Nothing is published before the services built their arguments.
void PublishStartupArguments()
{
    const char* l_szArguments = ArgumentsGet();
    if (l_szArguments != nullptr && *l_szArguments != '\0')
    {
        // Called from Spawn just before the child is created, so the environment the child copies
        // holds the current arguments.
        OsServicesPublishArguments();
    }
}

// The desktop a child is started on: the configured one, else the name the system gives when
// the window station cannot be read (this platform has none).
const char* SpawnDesktop()
{
    // Without a configuration object, or with the forced-desktop value missing or empty, the fixed
    // name below is returned.
    if (g_poscfg != nullptr)
    {
        const char* l_szForced = g_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_FORCEDESKTOP);
        if (l_szForced != nullptr && *l_szForced != '\0')
        {
            return l_szForced;
        }
    }
    return "WinSta0\\Default";
}

// Appends the text, quoted or not, followed by one space, to the string already in a_szLine, or
// appends nothing and returns false when it would not fit. For example, with 8192 bytes, 8180 used
// and a 10-character quoted text, the need is 13 and 8193 >= 8192, so it fails.
bool AppendQuoted(char* a_szLine, size_t a_sizetLine, const char* a_szText, bool a_bQuote)
{
    size_t l_sizetUsed = strlen(a_szLine);
    // The extra 1 is the separating space; the >= test below leaves one more byte free for the
    // terminator.
    size_t l_sizetNeed = strlen(a_szText) + (a_bQuote ? 2 : 0) + 1;
    if (l_sizetUsed + l_sizetNeed >= a_sizetLine)
    {
        return false;
    }
    if (a_bQuote)
    {
        SStrCat(a_szLine, a_sizetLine, "\"");
    }
    SStrCat(a_szLine, a_sizetLine, a_szText);
    SStrCat(a_szLine, a_sizetLine, a_bQuote ? "\" " : " ");
    return true;
}

void ClearSpawned(COsThreadImpl* a_pimpl)
{
    // The handle stays open (the object's destructor closes it) so the exit code can still
    // be read; reading it here also collects the child.
    if (a_pimpl->hSpawned != 0)
    {
        uint32_t l_u32Code = 0;
        plat::HandleExitCode(a_pimpl->hSpawned, &l_u32Code);
    }
    // Only this alias is zeroed, which marks the object as having no live child; hSpawnedKept
    // still holds the same handle.
    a_pimpl->hSpawned = 0;
}
} // namespace

// Closes the handle through hSpawnedKept only, since hSpawned is the same handle and closing both
// would close it twice; hSpawned is just zeroed.
void OsThreadSpawnRelease(COsThreadImpl* a_pimpl)
{
    if (a_pimpl->hSpawnedKept != 0)
    {
        plat::HandleClose(a_pimpl->hSpawnedKept);
        a_pimpl->hSpawnedKept = 0;
    }
    a_pimpl->hSpawned = 0;
    if (a_pimpl->szCommandLine != nullptr)
    {
        OS_MEM_FREE(a_pimpl->szCommandLine);
        a_pimpl->szCommandLine = nullptr;
    }
}

// Validates its input, builds an argument vector plus a quoted line for the log, and derives the
// working directory from the program path. It then publishes the start-up arguments, spawns the
// child, and records the handle in two fields along with the process id.
EOSSTS COsThread::Spawn(int32_t a_lSpawnFlags, const char* a_szProgram, const char* a_szArg0,
                        const char* a_szArg1, const char* a_szArg2, const char* a_szArg3,
                        const char* a_szArg4, const char* a_szArg5, const char* a_szArg6,
                        const char* a_szArg7, const char* a_szArg8)
{
    COsThreadImpl* l_pimpl = m_posthreadimpl;
    if (l_pimpl == nullptr)
    {
        OSLOG(64, "Spawn: m_posthreadimpl is NULL...");
        return OS_STS_FAIL;
    }
    if (a_szProgram == nullptr)
    {
        OSLOG(1, "Spawn: a_szProgram is NULL...");
        return OS_STS_FAIL;
    }
    if (a_szArg0 == nullptr)
    {
        OSLOG(1, "Spawn: a_szArg0 is NULL...");
        return OS_STS_FAIL;
    }
    // GetSpawnedProcess also clears a child that has ended, so only a child still running blocks a
    // new spawn.
    if (GetSpawnedProcess() != 0)
    {
        OSLOG(1, "Spawn: This object already has something spawned...");
        return OS_STS_FAIL;
    }
    // The buffer is allocated on the first spawn and reused by later ones until
    // OsThreadSpawnRelease frees it.
    if (l_pimpl->szCommandLine == nullptr)
    {
        l_pimpl->szCommandLine =
            static_cast<char*>(OS_MEM_ALLOC(OS_SPAWN_COMMANDLINE_SIZE, "spawn command line"));
        if (l_pimpl->szCommandLine == nullptr)
        {
            OSLOG(1, "Spawn: OsMemAlloc failed...<%s>", a_szProgram);
            return OS_STS_FAIL;
        }
    }
    char* l_szLine = l_pimpl->szCommandLine;
    // Cleared on every call because AppendQuoted appends after whatever string the buffer already
    // holds.
    memset(l_szLine, 0, OS_SPAWN_COMMANDLINE_SIZE);

    // The child gets the arguments as a vector; the quoted line is what the log shows.
    const char* l_aszArgs[8] = {a_szArg1, a_szArg2, a_szArg3, a_szArg4,
                                a_szArg5, a_szArg6, a_szArg7, a_szArg8};
    // Ten entries: the program, at most eight arguments and the terminating null.
    const char* l_aszArgv[10] = {};
    size_t l_sizetArgc = 0;
    l_aszArgv[l_sizetArgc++] = a_szProgram;
    bool l_bFits = AppendQuoted(l_szLine, OS_SPAWN_COMMANDLINE_SIZE, a_szProgram, true);
    // The list stops at the first null or empty argument, so any set after it are ignored.
    for (const char* l_szArg : l_aszArgs)
    {
        if (l_szArg == nullptr || *l_szArg == '\0')
        {
            break;
        }
        l_aszArgv[l_sizetArgc++] = l_szArg;
        // After one append fails, the rest are skipped and the spawn fails below, although the
        // vector itself would have held them.
        l_bFits = l_bFits && AppendQuoted(l_szLine, OS_SPAWN_COMMANDLINE_SIZE, l_szArg,
                                          (a_lSpawnFlags & OS_SPAWN_NOQUOTES) == 0);
    }
    l_aszArgv[l_sizetArgc] = nullptr;
    if (!l_bFits)
    {
        OSLOG(1, "Spawn: command line too long...<%s>", a_szProgram);
        return OS_STS_FAIL;
    }

    char l_szDirectory[OS_PATH_SIZE] = {};
    // For example, "/usr/bin/tool" gives "/usr/bin", "/tool" gives "/", and "tool" has no slash
    // and leaves the directory empty. A directory that does not fit OS_PATH_SIZE also stays empty.
    const char* l_szSlash = strrchr(a_szProgram, '/');
    if (l_szSlash != nullptr)
    {
        size_t l_sizetDir = static_cast<size_t>(l_szSlash - a_szProgram);
        if (l_sizetDir == 0)
        {
            SStrCpy(l_szDirectory, sizeof(l_szDirectory), "/");
        }
        else if (l_sizetDir < sizeof(l_szDirectory))
        {
            memcpy(l_szDirectory, a_szProgram, l_sizetDir);
            l_szDirectory[l_sizetDir] = '\0';
        }
    }
    const char* l_szDesktop = (a_lSpawnFlags & OS_SPAWN_NODESKTOP) != 0 ? nullptr : SpawnDesktop();
    // The desktop and this creation value are only written to the log; ProcessSpawn receives the
    // new-console choice as its own flag.
    uint32_t l_u32Creation = 0;
    if ((a_lSpawnFlags & OS_SPAWN_NOWINDOW) != 0)
    {
        l_u32Creation |= CREATE_NO_WINDOW;
    }
    if ((a_lSpawnFlags & OS_SPAWN_NEWCONSOLE) != 0)
    {
        l_u32Creation |= CREATE_NEW_CONSOLE;
    }
    if (OsLogIsOn())
    {
        OSLOG(4, "Spawn: a_lSpawnFlags...0x%08x", static_cast<unsigned>(a_lSpawnFlags));
        OSLOG(4, "Spawn: command.........%s", l_szLine);
        OSLOG(4, "Spawn: directory.......%s", l_szDirectory[0] != '\0' ? l_szDirectory : "(none)");
        OSLOG(4, "Spawn: desktop.........%s", l_szDesktop != nullptr ? l_szDesktop : "(null)");
        OSLOG(4, "Spawn: attributes......0x%08x", l_u32Creation);
    }

    PublishStartupArguments();

    // A previous child's handle, kept for its exit code, goes now.
    if (l_pimpl->hSpawnedKept != 0)
    {
        plat::HandleClose(l_pimpl->hSpawnedKept);
        l_pimpl->hSpawnedKept = 0;
    }
    uint64_t l_u64ProcessId = 0;
    plat::Handle l_hProcess = plat::ProcessSpawn(a_szProgram, l_aszArgv, l_szDirectory,
                                                 (a_lSpawnFlags & OS_SPAWN_NEWCONSOLE) != 0, &l_u64ProcessId);
    // On failure the id is zeroed too, so GetSpawnedProcessId reads 0 and no handle is left open.
    if (l_hProcess == 0)
    {
        OSLOG(1, "Spawn: Failed to spawn...<%s>", a_szProgram);
        l_pimpl->hSpawned = 0;
        l_pimpl->u64SpawnedProcessId = 0;
        return OS_STS_FAIL;
    }
    // Both fields hold the same handle: hSpawned is dropped once the child is seen to have ended,
    // and hSpawnedKept stays until the next spawn or OsThreadSpawnRelease.
    l_pimpl->hSpawned = l_hProcess;
    l_pimpl->hSpawnedKept = l_hProcess;
    l_pimpl->u64SpawnedProcessId = l_u64ProcessId;
    if (OsLogIsOn())
    {
        // The child's main thread has the process's id.
        OSLOG(4, "Spawn: dwProcessId.....%u", static_cast<unsigned>(l_u64ProcessId));
        OSLOG(4, "Spawn: dwThreadId......%u", static_cast<unsigned>(l_u64ProcessId));
        OSLOG(4, "Spawn: hProcess........%p", reinterpret_cast<void*>(static_cast<uintptr_t>(l_hProcess)));
        OSLOG(4, "Spawn: hThread.........%p", reinterpret_cast<void*>(static_cast<uintptr_t>(l_hProcess)));
    }
    if ((a_lSpawnFlags & OS_SPAWN_CHECKRUN) != 0)
    {
        // Each round waits 10 ms on the process. A time-out means the child is still running and
        // the spawn succeeds at once. A signalled process is logged and the next round follows
        // after another 10 ms. An abandoned or failed wait fails the spawn.
        for (unsigned l_u = 0; l_u < 10; ++l_u)
        {
            size_t l_sizetIndex = 0;
            plat::WaitResult l_result = plat::WaitAny(&l_hProcess, 1, 10, &l_sizetIndex);
            if (l_result == plat::WAIT_TIMEOUT)
            {
                return OS_STS_SUCCESS;
            }
            if (l_result == plat::WAIT_SIGNALLED)
            {
                OSLOG(1, "WAIT_OBJECT_0...%u <%s>", l_u, a_szProgram);
                plat::SleepMs(10);
                continue;
            }
            if (l_result == plat::WAIT_ABANDONED)
            {
                OSLOG(1, "WAIT_ABANDONED_0...<%s>", a_szProgram);
            }
            else
            {
                OSLOG(1, "WAIT_FAILED...<%s>", a_szProgram);
            }
            return OS_STS_FAIL;
        }
    }
    return OS_STS_SUCCESS;
}

// Asks for the exit code rather than waiting. A still-active code returns the handle; any other
// code, or a failed query, clears hSpawned and returns 0.
uint64_t COsThread::GetSpawnedProcess()
{
    COsThreadImpl* l_pimpl = m_posthreadimpl;
    if (l_pimpl == nullptr || l_pimpl->hSpawned == 0)
    {
        return 0;
    }
    uint32_t l_u32Code = 0;
    if (plat::HandleExitCode(l_pimpl->hSpawned, &l_u32Code) && l_u32Code == plat::STILL_ACTIVE)
    {
        return l_pimpl->hSpawned;
    }
    ClearSpawned(l_pimpl);
    return 0;
}

// Any wait result other than a time-out, a failed wait included, counts as ended and clears the
// child.
EOSSTS COsThread::SpawnWait(int32_t a_lTimeoutMs)
{
    COsThreadImpl* l_pimpl = m_posthreadimpl;
    if (l_pimpl == nullptr || l_pimpl->hSpawned == 0)
    {
        return OS_STS_SUCCESS;
    }
    size_t l_sizetIndex = 0;
    if (plat::WaitAny(&l_pimpl->hSpawned, 1, a_lTimeoutMs, &l_sizetIndex) == plat::WAIT_TIMEOUT)
    {
        return OS_STS_TIMEOUT;
    }
    ClearSpawned(l_pimpl);
    return OS_STS_SUCCESS;
}

// Uses a zero-length wait, where a time-out means running. Otherwise the child is cleared, so
// later calls return false without waiting.
bool COsThread::SpawnIsRunning()
{
    COsThreadImpl* l_pimpl = m_posthreadimpl;
    if (l_pimpl == nullptr || l_pimpl->hSpawned == 0)
    {
        return false;
    }
    size_t l_sizetIndex = 0;
    if (plat::WaitAny(&l_pimpl->hSpawned, 1, 0, &l_sizetIndex) == plat::WAIT_TIMEOUT)
    {
        return true;
    }
    ClearSpawned(l_pimpl);
    return false;
}

// The wait result is not checked: after at most 5000 ms the child is cleared whether or not it has
// ended.
void COsThread::SpawnKill()
{
    COsThreadImpl* l_pimpl = m_posthreadimpl;
    if (l_pimpl == nullptr || l_pimpl->hSpawned == 0)
    {
        return;
    }
    plat::ProcessTerminate(l_pimpl->hSpawned);
    size_t l_sizetIndex = 0;
    plat::WaitAny(&l_pimpl->hSpawned, 1, 5000, &l_sizetIndex);
    ClearSpawned(l_pimpl);
}

// The id is not reset when the child ends; only the next spawn changes it, and a failed spawn sets
// it to 0.
uint64_t COsThread::GetSpawnedProcessId() const
{
    return m_posthreadimpl == nullptr ? 0 : m_posthreadimpl->u64SpawnedProcessId;
}
