// The few system facts the framework layer needs, in one place, so that they move to the
// library's own calls as those become available.
#pragma once

#include <cstddef>
#include <cstdint>

namespace uisys
{
uint64_t CurrentThreadId();
// Value of an environment variable ("" when unset or empty); false when too long.
bool GetEnv(const char* a_szName, char* a_szValue, size_t a_sizetValue);
// True when standard output / input is a terminal.
bool StdoutIsTerminal();
bool StdinIsTerminal();
// True when the path names an existing regular file that can be opened for reading.
bool FileExists(const char* a_szPath);
// Absolute form of a path (relative ones against the current directory).
bool FullPath(const char* a_szPath, char* a_szFull, size_t a_sizetFull);
// Full path of the running program.
bool ProgramPath(char* a_szPath, size_t a_sizetPath);
// A monotonic clock in milliseconds.
uint64_t NowMs();
} // namespace uisys
