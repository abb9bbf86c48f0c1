// Environment variables, the program's own file, the user's home.
#pragma once

#include <cstddef>

namespace plat
{
// Copies the value of an environment variable into the buffer. Returns false when the
// variable is not set; a value that does not fit leaves the buffer empty and returns false.
bool GetEnv(const char* a_szName, char* a_szValue, size_t a_sizetValue);

// True when the variable is set (possibly empty).
bool HasEnv(const char* a_szName);

// Sets (a_szValue non-null) or removes (null) a variable of this process. False on failure.
bool SetEnv(const char* a_szName, const char* a_szValue);

// Full path of the running program's file. False when it cannot be read.
bool ProgramPath(char* a_szPath, size_t a_sizetPath);

// Full path of the module (program or shared library) that contains the address.
bool ModulePathOf(const void* a_pvAddress, char* a_szPath, size_t a_sizetPath);

// The user's home directory. False when it is unknown.
bool HomeDirectory(char* a_szPath, size_t a_sizetPath);
} // namespace plat
