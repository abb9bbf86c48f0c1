// System facts: processor, memory, affinity, kernel version, integrity level.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat
{
// Processor architecture codes, in the numbering of the Windows processor record so that
// reports read the same on every platform.
enum : uint32_t
{
    kArchX86 = 0,
    kArchArm = 5,
    kArchIa64 = 6,
    kArchX64 = 9,
    kArchArm64 = 12,
    kArchUnknown = 0xFFFF,
};

struct ProcessorFacts
{
    uint32_t u32Architecture;        // kArch... as seen by this process
    uint32_t u32PageSize;            // bytes
    uint64_t u64ActiveProcessorMask; // one bit per online processor (the first 64)
    uint32_t u32ProcessorCount;      // online logical processors
    uint32_t u32ProcessorType;       // 586 for x86, 8664 for x86-64, 2200 for IA64, else 0
    uint32_t u32ProcessorLevel;      // x86: the family; arm: the architecture number
    uint32_t u32ProcessorRevision;   // x86: model << 8 | stepping; arm: variant << 8 | revision
    uint32_t u32ProcessBits;         // 32 or 64: this process
    uint32_t u32MachineBits;         // 32 or 64: the machine (kernel)
    uint32_t u32ProcessorMhz;        // nominal speed of the first processor, 0 when unknown
};

// Fills every field it can find; the rest stay 0. False when the processor table could not
// be read at all (the fields from the kernel's own calls are still filled).
bool GetProcessorFacts(ProcessorFacts* a_pfacts);

struct MemoryFacts
{
    uint64_t u64TotalPhysical;     // bytes
    uint64_t u64AvailablePhysical; // bytes the system can give without swapping
    uint64_t u64TotalVirtual;      // the process's address-space limit
    uint64_t u64AvailableVirtual;  // that limit less the address space in use
    uint32_t u32MemoryLoad;        // percent of physical memory in use
};

// False when the memory table could not be read (fields stay 0).
bool GetMemoryFacts(MemoryFacts* a_pfacts);

// The processors this process may run on, and the processors of the system (the first 64).
bool GetAffinityMasks(uint64_t* a_pu64Process, uint64_t* a_pu64System);

struct KernelVersion
{
    uint32_t u32Major;
    uint32_t u32Minor;
    uint32_t u32Build;      // the third number of the release ("6.1.76" gives 76)
    uint32_t u32PlatformId; // Windows: the platform id; Linux: 0
    char szName[32];        // lower-case system name: "linux", "windows"
    char szRelease[80];     // the whole release text
    char szInfo[128];       // the build text of the kernel (service-pack text on Windows)
};

bool GetKernelVersion(KernelVersion* a_pversion);

// Integrity level of this process as an index into "undefined", "protected-low", "low",
// "protected-medium", "medium", "protected-high", "high", "last".
uint32_t ProcessIntegrityLevel();
} // namespace plat
