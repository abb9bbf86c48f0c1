// Threads: one procedure on one operating-system thread with a small stop protocol, the
// process spawned from a thread object, and the process- and machine-wide services
// (protection level, process search, system sleep, hardware breakpoints).
#pragma once

#include <cstddef>
#include <cstdint>

#include "os_types.h"

class COsThread;
class COsThreadImpl;

// The thread procedure: its result is the thread's exit code. It reaches its argument with
// GetArg and, by convention, ends with Exit.
typedef int32_t (*OsThreadProc)(COsThread* a_posthread);

// GetState values.
enum : int32_t
{
    OS_THREAD_STATE_RUNNING = 1, // started and not yet ended
    OS_THREAD_STATE_IDLE = 3,    // not running (initial, after an end, a stop or a failed start)
};

// Commands the owner gives its thread.
enum : int32_t
{
    OS_THREAD_CMD_RUN = 1,
    OS_THREAD_CMD_STOP = 2,
};

// IsAlive values.
enum : int32_t
{
    OS_THREAD_ALIVE_NO = 1,
    OS_THREAD_ALIVE_YES = 2,
};

// Spawn flags.
enum : int32_t
{
    OS_SPAWN_NOWINDOW = 0x01,   // the child gets no window
    OS_SPAWN_NEWCONSOLE = 0x04, // the child gets a console of its own (a new session here)
    OS_SPAWN_NODESKTOP = 0x10,  // no desktop is named for the child
    OS_SPAWN_NOQUOTES = 0x40,   // arguments are shown on the command line without quotes
    OS_SPAWN_CHECKRUN = 0x80,   // after the start, check ten times 10 ms that the child runs
};

// The stop time-out: a thread asked to stop that has not ended by then is ended by force.
constexpr uint32_t OS_THREAD_STOP_TIMEOUT_MS = 70000;

class COsThread
{
public:
    COsThread();
    ~COsThread();
    COsThread(const COsThread&) = delete;
    COsThread& operator=(const COsThread&) = delete;

    // Starts a_osthreadproc on a new thread named a_szName (null: "noname") and returns once
    // the thread has reported in. 0 started; 1 failure or already running; 3 no procedure.
    EOSSTS Start(const char* a_szName, OsThreadProc a_osthreadproc, void* a_pvArg);

    // Asks the thread to stop (command 2 and the event), waits for its end (ended by force
    // after the stop time-out), releases the handles and makes the object idle. With
    // a_bIgnoreSelf a call from the thread itself does nothing; without it, that call cleans
    // the object up and ends the calling thread. Always 0.
    EOSSTS Stop(bool a_bIgnoreSelf = false);

    // Waits for the thread's end (negative: practically unlimited) and then resets the
    // object as Stop does. 0 ended (or nothing running), 5 time-out (the thread runs on).
    EOSSTS ThreadWait(int32_t a_lTimeoutMs);

    // Ends the calling thread with exit code 0 when it is this object's thread; from any other
    // thread it logs and returns.
    void Exit();

    void* GetArg() const;
    int32_t GetState() const;
    int32_t GetCommand() const;

    // Stores a command. With a_bSignal: 1 when the thread is idle, 4 when the command in force
    // is not "run"; then signals the thread's event. 4 as well when another thread changed the
    // word meanwhile.
    EOSSTS SetCommand(int32_t a_lCommand, bool a_bSignal);

    // 2 while the thread runs, else 1.
    int32_t IsAlive() const;

    // Signals (true) or resets (false) the thread's manual-reset event.
    void SetEvent(bool a_bSet);

    // Waits for the thread's event; a signal is consumed by one wait.
    // 0 signalled, 5 time-out, 1 failure (no event).
    EOSSTS WaitEvent(int32_t a_lTimeoutMs);

    // The kernel's id of the running thread; 0 when none.
    uint64_t GetThreadId() const;

    int32_t GetResult() const;
    void SetResult(int32_t a_lResult);

    // The processor mask of the thread (1 on a machine with one processor).
    uint64_t GetAffinity();
    // Binds the thread to a processor mask (0: the process's mask). 0 or 1. On a machine
    // with one processor nothing changes and the result is 0.
    EOSSTS SetAffinity(uint64_t a_u64Mask);

    // Starts a_szProgram with up to eight further arguments (the list ends at the first null
    // or empty one); a_szArg0 is required and not passed. The child runs in the program's
    // directory and inherits the environment, with the services' start-up arguments
    // published in it. 0 or 1.
    EOSSTS Spawn(int32_t a_lSpawnFlags, const char* a_szProgram, const char* a_szArg0,
                 const char* a_szArg1 = nullptr, const char* a_szArg2 = nullptr,
                 const char* a_szArg3 = nullptr, const char* a_szArg4 = nullptr,
                 const char* a_szArg5 = nullptr, const char* a_szArg6 = nullptr,
                 const char* a_szArg7 = nullptr, const char* a_szArg8 = nullptr);

    // The spawned process's handle while it runs, else 0.
    uint64_t GetSpawnedProcess();
    // 0 the child ended (or nothing spawned), 5 time-out.
    EOSSTS SpawnWait(int32_t a_lTimeoutMs);
    bool SpawnIsRunning();
    // Ends the child by force and waits up to 5000 ms for it.
    void SpawnKill();

    // The spawned process's id (0 when nothing was spawned).
    uint64_t GetSpawnedProcessId() const;

private:
    friend uint32_t OsThreadTrampoline(void* a_pvArg);
    COsThreadImpl* m_posthreadimpl;
};

// The calling process's id.
uint64_t OsThreadCurrentProcessId();
// The kernel's id of the calling thread.
uint64_t OsThreadCurrentThreadId();
// True when a thread of this process with that id exists.
bool OsThreadExists(uint64_t a_u64ThreadId);
// True when a zero-length wait on the handle times out (a thread or process still running,
// an event not signalled).
bool OsThreadHandleBusy(uint64_t a_u64Handle);
// The processor mask for threads started from now on (0: none), applied to the calling
// thread at once (0: the process's mask). 0 or 1.
EOSSTS OsThreadProcessAffinitySet(uint64_t a_u64Mask);

// For tests only: shortens the stop time-out (0 restores OS_THREAD_STOP_TIMEOUT_MS).
void OsThreadSetStopTimeoutForTest(uint32_t a_u32Milliseconds);

// Protection level of the process.
enum EOSTHREADPROTECTION : int32_t
{
    OS_THREAD_PROTECTION_UNDEFINED = 0,
    OS_THREAD_PROTECTION_PROTECTEDLOW = 1,
    OS_THREAD_PROTECTION_LOW = 2,
    OS_THREAD_PROTECTION_PROTECTEDMEDIUM = 3,
    OS_THREAD_PROTECTION_MEDIUM = 4,
    OS_THREAD_PROTECTION_PROTECTEDHIGH = 5,
    OS_THREAD_PROTECTION_HIGH = 6,
    OS_THREAD_PROTECTION_LAST = 7,
};

// Computed once per process: "high" for the administrator, "medium" for everyone else.
EOSTHREADPROTECTION OsThreadProtectionLevel();
// "undefined", "protected-low", "low", ... "last"; "undefined" for values out of range.
const char* OsThreadProtectionLevelName(int32_t a_eosthreadprotection);

// Finds a running process whose image name contains a_szName (without regard to case) or,
// with a_bService, the scanner service's process. 0 found (*a_pu64ProcessId set), 1 not.
EOSSTS OsThreadProcessFind(const char* a_szName, bool a_bService, uint64_t* a_pu64ProcessId);

// Puts the machine to sleep (a_bHibernate: to disk) with a wake-up alarm a_lSeconds ahead.
// 0 or 1 (no right to do so, or the system refused).
EOSSTS OsThreadSystemSleep(bool a_bHibernate, int32_t a_lSeconds);
// The wake-up time OsThreadSystemSleep sets for a_lSeconds from a_s64Now, both in
// 100-nanosecond units of the universal time since 1970.
int64_t OsThreadSystemSleepDueTime(int64_t a_s64Now, int32_t a_lSeconds);
// For tests only: the file through which the system is asked to sleep (null: the system's).
void OsThreadSystemSleepSetStateFileForTest(const char* a_szPath);

// Hardware breakpoint kinds.
enum : int32_t
{
    OS_HWBP_EXECUTE = 0,
    OS_HWBP_READWRITE = 1,
    OS_HWBP_WRITE = 2,
};
enum : int32_t
{
    OS_HWBP_LEN1 = 0,
    OS_HWBP_LEN2 = 1,
    OS_HWBP_LEN4 = 2,
    OS_HWBP_LEN8 = 3,
};

// One hardware breakpoint on one thread.
struct OsHwBp
{
    uint64_t u64Address;
    uint64_t u64Thread; // the kernel's id of the thread
    int32_t lAccess;    // OS_HWBP_EXECUTE, _READWRITE, _WRITE
    int32_t lLength;    // OS_HWBP_LEN1 ... _LEN8
    int32_t lSlot;      // 0-3, chosen when set
    uint8_t u8Set;      // 1 set, 0 clear
    uint8_t u8Success;  // 1 when the last change succeeded
    int32_t iHandle;    // the system's handle of the breakpoint
};

// Sets a breakpoint on the thread with that id (0: the calling thread). Null when the four
// slots of the thread are in use or the system refuses.
OsHwBp* OsHwBpSet(uint64_t a_u64Thread, int32_t a_lAccess, int32_t a_lLength, const void* a_pvAddress);
// Clears the breakpoint, frees it and sets the reference to null.
void OsHwBpClear(OsHwBp*& a_poshwbp);
// How often the breakpoint has fired; -1 when it cannot be read.
int64_t OsHwBpHits(const OsHwBp* a_poshwbp);
