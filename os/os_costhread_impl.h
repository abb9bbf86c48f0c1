// The thread object's record, shared by the files of the thread module.
#pragma once

#include <atomic>
#include <cstdint>

#include "os_cossync.h"
#include "os_costhread.h"
#include "os_types.h"
#include "platform/platform_sync.h"

class COsThreadImpl
{
public:
    void* pvArg = nullptr;
    OsThreadProc osthreadproc = nullptr;
    std::atomic<int32_t> lState{OS_THREAD_STATE_IDLE};
    std::atomic<int32_t> lCommand{OS_THREAD_CMD_RUN};
    std::atomic<int32_t> lResult{0};
    char szName[OS_PATH_SIZE] = {};
    std::atomic<uint64_t> u64Affinity{0};
    OsSpinLock oslock = 0;
    std::atomic<uint8_t> u8Started{0};
    std::atomic<plat::Handle> hThread{0};
    std::atomic<uint64_t> u64ThreadId{0};
    std::atomic<plat::Handle> hEvent{0};

    // The spawned process.
    plat::Handle hSpawned = 0;     // 0: nothing spawned, or found ended
    plat::Handle hSpawnedKept = 0; // the handle itself, closed with the object
    uint64_t u64SpawnedProcessId = 0;
    char* szCommandLine = nullptr; // 8192 bytes from the tracked allocator
};

constexpr size_t OS_SPAWN_COMMANDLINE_SIZE = 8192;

// Releases what a spawn left in the record (the process handle and the command-line buffer).
void OsThreadSpawnRelease(COsThreadImpl* a_pimpl);
