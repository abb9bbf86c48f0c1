// The thread's last-error value and the translation of system errors into statuses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../os_types.h"

namespace plat
{
// The calling thread's last-error value. Every platform call that fails sets it from the
// system's error number; callers clear it where the library says so.
uint32_t LastError();
void SetLastError(uint32_t a_u32Error);

// Sets the last-error value from the system's current error number (errno on POSIX).
void SetLastErrorFromSystem();

// The library status for a system error number (the one translation table of the layer).
EOSSTS StatusFromError(uint32_t a_u32Error);

// The system's text for an error number, into a caller's buffer; returns the buffer.
const char* ErrorText(uint32_t a_u32Error, char* a_szBuffer, size_t a_sizetBuffer);
} // namespace plat
