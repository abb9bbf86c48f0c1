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
} // namespace plat
