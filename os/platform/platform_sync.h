// Waitable objects and their handles: threads, processes, events and mutexes, private to the
// process or named for every process of the same user, and the wait on several of them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat
{
// A handle of this layer; 0 is never a valid handle. Values are small, process-local and
// fit in 32 bits.
typedef uint64_t Handle;

// The exit code a thread or process reads while it is still running.
constexpr uint32_t STILL_ACTIVE = 259;

// Results of a wait.
enum WaitResult : int32_t
{
    WAIT_SIGNALLED = 0, // *a_psizetIndex names the object (an event consumed, a mutex now owned)
    WAIT_ABANDONED = 1, // a mutex whose owner ended is now owned by the caller
    WAIT_TIMEOUT = 2,
    WAIT_FAILED = 3, // a handle is not valid; the last-error value says why
};

// Kinds of object a handle stands for.
enum HandleKind : int32_t
{
    HANDLE_NONE = 0,
    HANDLE_THREAD = 1,
    HANDLE_PROCESS = 2,
    HANDLE_EVENT = 3,
    HANDLE_MUTEX = 4,
};

HandleKind HandleKindOf(Handle a_handle);

// Releases the handle. A thread runs on; a named object disappears with its last handle in
// any process. False when the handle is not valid.
bool HandleClose(Handle a_handle);

// Waits until one of the objects is signalled (the first in the list when several are) or
// the time-out passes (negative: without limit). A signalled thread or process has ended; an
// auto-reset event is reset by the wait that sees it; a mutex is owned by the calling thread
// (recursively). Sets wake waiters at once; a watched process or the owner of a mutex is
// looked at every millisecond.
WaitResult WaitAny(const Handle* a_phandles, size_t a_sizetCount, int32_t a_lTimeoutMs,
                   size_t* a_psizetIndex);

// Events: unnamed, not shared with other processes.
Handle EventCreate(bool a_bManualReset, bool a_bSignalled);
bool EventSet(Handle a_handle);
bool EventReset(Handle a_handle);

// Named events and mutexes, reached by every process of the same user under the same name.
// With a_bCreate a missing object is made (an event not signalled, a mutex not owned);
// without it a missing object is not found (last error ENOENT). *a_pbExisted tells whether
// the object was there already. An object of the other kind under that name is refused.
Handle NamedEventOpen(const char* a_szName, bool a_bManualReset, bool a_bCreate, bool* a_pbExisted);
Handle NamedMutexOpen(const char* a_szName, bool a_bCreate, bool* a_pbExisted);

// Releases one level of ownership of the calling thread. False when the caller is not the owner.
bool MutexRelease(Handle a_handle);

// The exit code of a thread or process; STILL_ACTIVE while it runs. False for other handles.
bool HandleExitCode(Handle a_handle, uint32_t* a_pu32ExitCode);

// A process of the system, opened for waiting. 0 when it does not exist (or is not visible).
Handle ProcessOpen(uint64_t a_u64ProcessId);
uint64_t ProcessIdOf(Handle a_handle);
// Ends a process by force. False when that is refused.
bool ProcessTerminate(Handle a_handle);

// Threads. The procedure runs on a new thread with the default stack; ThreadCreate returns
// once the new thread's kernel id is known. 0 when no thread could be made.
typedef uint32_t (*ThreadProc)(void* a_pvArg);
Handle ThreadCreate(ThreadProc a_pfnProc, void* a_pvArg, uint64_t* a_pu64ThreadId);
// Ends the calling thread (made by ThreadCreate) with an exit code; its stack unwinds.
[[noreturn]] void ThreadExitCurrent(uint32_t a_u32ExitCode);
// Ends a thread by force, at its next cancellation point. False when refused.
bool ThreadTerminate(Handle a_handle);
// Calls the procedure and catches any exception escaping it, except the unwinding of a
// thread that is being ended. False when an exception was caught.
bool CallGuarded(ThreadProc a_pfnProc, void* a_pvArg, uint32_t* a_pu32Result);
// Opens an existing named event or mutex, whichever it is. 0 when none exists.
Handle NamedSyncOpenExisting(const char* a_szName);

// Where the file of a table shared under a name lives: a_szDirectory/<name>.table when a
// directory is given, else the per-user place of named objects. Characters of the name that
// are not letters, digits, '.', '_' or '-' are escaped. False when the path does not fit.
bool SharedTablePath(const char* a_szDirectory, const char* a_szName, char* a_szPath, size_t a_sizetPath);

// Makes sure such a file exists as this user's own: created empty and owner-only when
// missing; a symbolic link, another user's file or one that others may use is refused
// (last error EACCES). *a_pbCreated tells whether this call made it.
bool SharedTableFileEnsure(const char* a_szPath, bool* a_pbCreated);
} // namespace plat
