// Shared types of the services library: the status every operation returns,
// the process-wide object pointers and small helpers every module uses.
#pragma once

#include <cstddef>
#include <cstdint>

// Status of every library operation; 0 is success.
enum EOSSTS : uint32_t
{
    OS_STS_SUCCESS = 0,
    OS_STS_FAIL = 1,             // failure, missing record, not in a list, refused format
    OS_STS_NOMEMORY = 2,         // buffer too small or out of memory while copying
    OS_STS_BADARG = 3,           // bad argument or no open file
    OS_STS_BUSY = 4,             // try-lock or lock time-out, command not accepted
    OS_STS_TIMEOUT = 5,          // a wait timed out
    OS_STS_NONODE = 6,           // no such node (XML navigation)
    OS_STS_MAPLOCKED = 9,        // the mapped file is locked
    OS_STS_MAPNOTLOCKED = 10,    // the mapped file is not locked
    OS_STS_ABANDONED = 13,       // abandoned mutex, or the watched process ended
    OS_STS_NOTFOUND = 0x101,     // not found, end of a search, named object missing
    OS_STS_ACCESSDENIED = 0x102, // access denied
    OS_STS_CANNOTMAKE = 0x103,   // cannot make
    OS_STS_SHARING = 0x104,      // sharing violation
    OS_STS_EXISTS = 0x105,       // already exists
    OS_STS_NOLOGDIR = 0x106,     // the log directory is not created yet
};

// Name of a status for messages and test output ("OS_STS_SHARING"); "OS_STS_?" for others.
const char* OsStsName(uint32_t a_eossts);

// Size of the bounded buffers for paths and names.
constexpr size_t OS_PATH_SIZE = 260;

// Source file and line of the caller, passed down to logging and tracking calls.
#define OS_HERE __FILE__, __LINE__
