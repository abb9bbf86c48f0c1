// Thread and process identities.
#pragma once

#include <cstdint>

namespace plat
{
// The kernel's id of the calling thread (gettid on Linux).
uint64_t CurrentThreadId();

// The id of the calling process.
uint64_t CurrentProcessId();

// True while a thread with this id exists in this process.
bool ThreadExists(uint64_t a_u64ThreadId);

// Gives the processor to another runnable thread (a zero-length sleep).
void YieldProcessor();

// Tells the processor that the caller is busy-waiting (a pause hint; nothing where the
// processor has none). Costs tens of nanoseconds and never leaves user space.
void CpuRelax();

// True while the process has never had a second thread. Once false it stays false. Lets
// process-private locks skip interlocked instructions when nobody can contend.
bool ProcessIsSingleThreaded();

// The same fact as a byte to read on hot paths (non-zero: single-threaded); the address
// stays valid for the life of the process.
const volatile char* ProcessSingleThreadedFlag();

// Processors of the machine (at least 1).
uint32_t ProcessorCount();

// The process's processor mask and the system's (all processors), low 64 processors.
bool ProcessAffinityMask(uint64_t* a_pu64Process, uint64_t* a_pu64System);

// Binds a thread of this process (its kernel id; 0 = the calling thread) to a processor mask.
bool ThreadAffinitySet(uint64_t a_u64ThreadId, uint64_t a_u64Mask);
} // namespace plat
