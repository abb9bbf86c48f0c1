// Processes and the machine: starting programs, the process list, the user's rights, system
// sleep with a wake-up alarm, hardware breakpoints.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform_sync.h"

namespace plat
{
// Starts a program with an argument vector (a_pszArgv[0] is the program's own name, the
// vector ends with null) in a working directory (null or empty: the current one) with the
// current environment and no inherited descriptors. A program without a directory part is
// looked up along the search path; a relative one is taken from the current directory.
// a_bNewSession puts the child in a session of its own, away from our terminal.
// Returns a process handle (see platform_sync.h), 0 on failure.
Handle ProcessSpawn(const char* a_szProgram, const char* const* a_pszArgv, const char* a_szDirectory,
                    bool a_bNewSession, uint64_t* a_pu64ProcessId);

// Calls a_pfn for every process visible in the system with its id and image name (the
// program file's name); stops when it returns false. False when the list cannot be read.
typedef bool (*ProcessVisit)(uint64_t a_u64ProcessId, const char* a_szImage, void* a_pvContext);
bool ProcessList(ProcessVisit a_pfn, void* a_pvContext);

// True when the process runs with the administrator's rights.
bool IsAdministrator();

// System sleep: checks the right to change the machine's power state, arms a wake-up
// alarm at an absolute universal time (100-nanosecond units since 1970) and asks the system
// to suspend or hibernate. Each step returns false with the last-error value set.
bool PowerCheckRight(const char* a_szStateFile);
int PowerAlarmCreate();
bool PowerAlarmSet(int a_iAlarm, int64_t a_s64DueTime100ns);
void PowerAlarmClose(int a_iAlarm);
bool PowerRequestSleep(const char* a_szStateFile, bool a_bHibernate);
// The file through which the system is asked to sleep.
const char* PowerStateFile();
// Universal time now, in 100-nanosecond units since 1970.
int64_t UtcNow100ns();

// Hardware breakpoints on a thread of this process (kernel id). a_iType: 0 execute,
// 1 read or write, 2 write; a_iLengthBytes 1, 2, 4 or 8. Returns a descriptor, -1 when the
// system refuses.
int BreakpointSet(uint64_t a_u64ThreadId, int a_iType, int a_iLengthBytes, uint64_t a_u64Address);
bool BreakpointClear(int a_iBreakpoint);
// The number of times it fired, -1 on failure.
int64_t BreakpointHits(int a_iBreakpoint);
} // namespace plat
