// The calling thread's last-error value, for code above the library that must clear it
// around calls into foreign libraries.
#pragma once

#include <cstdint>

uint32_t OsLastErrorGet();
void OsLastErrorSet(uint32_t a_u32Error);
