// POSIX back end: system facts. Calls uname, sysconf, sched_getaffinity, getrlimit, geteuid,
// and reads /proc/cpuinfo, /proc/meminfo, /proc/self/status and /sys/devices/system/cpu.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "../platform_error.h"
#include "../platform_system.h"

namespace plat
{
namespace
{
// Reads the start of a small kernel text file; no allocation (the log calls this).
bool ReadText(const char* a_szPath, char* a_szBuffer, size_t a_sizetBuffer)
{
    // The buffer is made an empty string first, so it holds a valid string even when open fails
    // and false is returned.
    a_szBuffer[0] = 0;
    int l_fd = open(a_szPath, O_RDONLY | O_CLOEXEC);
    if (l_fd < 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    size_t l_sizetDone = 0;
    // One byte is always kept back for the terminator, so a 256-byte buffer takes at most 255
    // bytes of text. The loop ends at end of file (read returns 0), at a read error other than
    // EINTR, or when the buffer is full. Interrupted reads are retried.
    while (l_sizetDone + 1 < a_sizetBuffer)
    {
        ssize_t l_n = read(l_fd, a_szBuffer + l_sizetDone, a_sizetBuffer - 1 - l_sizetDone);
        if (l_n < 0 && errno == EINTR)
        {
            continue;
        }
        if (l_n <= 0)
        {
            break;
        }
        l_sizetDone += static_cast<size_t>(l_n);
    }
    a_szBuffer[l_sizetDone] = 0;
    close(l_fd);
    // An empty file also returns false, but in that case no last error is set.
    return l_sizetDone > 0;
}

// The text after "key<blanks>:" on the line that starts with the key, or null.
const char* FindValue(const char* a_szText, const char* a_szKey)
{
    size_t l_sizetKey = strlen(a_szKey);
    const char* l_pc = a_szText;
    while (l_pc != nullptr && *l_pc != 0)
    {
        // The key must match at the start of a line, and only blanks may come before the colon. So
        // key "model" skips the line "model name\t: ..." because 'n' follows the blanks, and it
        // matches "model\t\t: 158" later on.
        if (strncmp(l_pc, a_szKey, l_sizetKey) == 0)
        {
            const char* l_pcAfter = l_pc + l_sizetKey;
            while (*l_pcAfter == ' ' || *l_pcAfter == '\t')
            {
                ++l_pcAfter;
            }
            if (*l_pcAfter == ':')
            {
                ++l_pcAfter;
                while (*l_pcAfter == ' ' || *l_pcAfter == '\t')
                {
                    ++l_pcAfter;
                }
                return l_pcAfter;
            }
        }
        // This moves to the start of the next line. On the last line strchr returns null, which
        // ends the loop.
        l_pc = strchr(l_pc, '\n');
        if (l_pc != nullptr)
        {
            ++l_pc;
        }
    }
    return nullptr;
}

// The result is 0 both when the key is absent and when its value is not numeric. Base 0 lets
// strtoull accept a "0x" prefix.
uint64_t ValueOf(const char* a_szText, const char* a_szKey, int a_iBase)
{
    const char* l_sz = FindValue(a_szText, a_szKey);
    return l_sz != nullptr ? strtoull(l_sz, nullptr, a_iBase) : 0;
}

// A kernel cpu list such as "0-3,8,10-11" as a mask of the first 64 processors.
uint64_t MaskFromList(const char* a_szList)
{
    // For example, "0-3,8" sets bits 0 to 3 and then bit 8, giving 0x10F. Processor numbers of 64
    // and above are dropped. The loop stops at the first character that is not a digit, such as
    // the trailing newline.
    uint64_t l_u64Mask = 0;
    const char* l_pc = a_szList;
    while (*l_pc >= '0' && *l_pc <= '9')
    {
        char* l_pcEnd = nullptr;
        unsigned long l_ulFirst = strtoul(l_pc, &l_pcEnd, 10);
        unsigned long l_ulLast = l_ulFirst;
        if (*l_pcEnd == '-')
        {
            l_ulLast = strtoul(l_pcEnd + 1, &l_pcEnd, 10);
        }
        for (unsigned long l_ul = l_ulFirst; l_ul <= l_ulLast && l_ul < 64; ++l_ul)
        {
            l_u64Mask |= 1ULL << l_ul;
        }
        l_pc = *l_pcEnd == ',' ? l_pcEnd + 1 : l_pcEnd;
    }
    return l_u64Mask;
}

// The sysfs list is preferred. If it can't be read, or has no processor below 64, a contiguous
// mask is built from the online count instead. A count of 4 gives 0xF, a count of 64 or more gives
// all bits, and a failed sysconf gives 1 (processor 0 only).
uint64_t OnlineMask()
{
    char l_szList[256];
    if (ReadText("/sys/devices/system/cpu/online", l_szList, sizeof(l_szList)))
    {
        uint64_t l_u64Mask = MaskFromList(l_szList);
        if (l_u64Mask != 0)
        {
            return l_u64Mask;
        }
    }
    long l_lCount = sysconf(_SC_NPROCESSORS_ONLN);
    if (l_lCount <= 0)
    {
        return 1;
    }
    return l_lCount >= 64 ? ~0ULL : (1ULL << l_lCount) - 1;
}

// Any machine string containing "64" counts as 64-bit, for example "x86_64", "aarch64" or
// "ppc64le". "s390x" has no "64" in it, so it is named explicitly.
bool Is64BitMachine(const char* a_szMachine)
{
    return strstr(a_szMachine, "64") != nullptr || strcmp(a_szMachine, "s390x") == 0;
}

uint32_t ArchitectureOf(const char* a_szMachine, uint32_t a_u32ProcessBits)
{
    // This matches "i386", "i486", "i586" and "i686": an 'i', any second character, then exactly
    // "86".
    bool l_bX86 = (a_szMachine[0] == 'i' && strcmp(a_szMachine + 2, "86") == 0);
    if (strcmp(a_szMachine, "x86_64") == 0)
    {
        // The process's own width decides the answer, so a 32-bit process on an x86_64 machine
        // reports kArchX86.
        return a_u32ProcessBits == 64 ? kArchX64 : kArchX86;
    }
    if (l_bX86)
    {
        return kArchX86;
    }
    if (strcmp(a_szMachine, "aarch64") == 0 || strcmp(a_szMachine, "arm64") == 0)
    {
        return a_u32ProcessBits == 64 ? kArchArm64 : kArchArm;
    }
    if (strncmp(a_szMachine, "arm", 3) == 0)
    {
        return kArchArm;
    }
    if (strcmp(a_szMachine, "ia64") == 0)
    {
        return kArchIa64;
    }
    return kArchUnknown;
}
} // namespace

bool GetProcessorFacts(ProcessorFacts* a_pfacts)
{
    if (a_pfacts == nullptr)
    {
        SetLastError(EINVAL);
        return false;
    }
    // Everything is zeroed first, so fields that no source provides stay 0. If uname fails, the
    // machine string is empty, which gives a 32-bit machine and kArchUnknown.
    memset(a_pfacts, 0, sizeof(*a_pfacts));
    struct utsname l_uts;
    if (uname(&l_uts) != 0)
    {
        memset(&l_uts, 0, sizeof(l_uts));
    }
    a_pfacts->u32ProcessBits = static_cast<uint32_t>(sizeof(void*) * 8);
    a_pfacts->u32MachineBits = Is64BitMachine(l_uts.machine) ? 64 : 32;
    a_pfacts->u32Architecture = ArchitectureOf(l_uts.machine, a_pfacts->u32ProcessBits);
    a_pfacts->u32PageSize = static_cast<uint32_t>(sysconf(_SC_PAGESIZE));
    a_pfacts->u64ActiveProcessorMask = OnlineMask();
    // The count comes from sysconf independently of the mask. The two can disagree when the online
    // list has gaps or includes processors at 64 and above.
    long l_lCount = sysconf(_SC_NPROCESSORS_ONLN);
    a_pfacts->u32ProcessorCount = l_lCount > 0 ? static_cast<uint32_t>(l_lCount) : 1;
    switch (a_pfacts->u32Architecture)
    {
    case kArchX86:
        a_pfacts->u32ProcessorType = 586;
        break;
    case kArchX64:
        a_pfacts->u32ProcessorType = 8664;
        break;
    case kArchIa64:
        a_pfacts->u32ProcessorType = 2200;
        break;
    default:
        a_pfacts->u32ProcessorType = 0;
        break;
    }

    // The first processor's block is enough; it sits at the top of the table.
    char l_szInfo[4096];
    bool l_bInfo = ReadText("/proc/cpuinfo", l_szInfo, sizeof(l_szInfo));
    if (l_bInfo)
    {
        if (FindValue(l_szInfo, "cpu family") != nullptr)
        {
            // The x86 layout is chosen when cpuinfo has "cpu family"; otherwise the ARM-style keys
            // are used. The revision packs the model into the high byte and the stepping into the
            // low byte, so model 158 with stepping 10 gives 0x9E0A.
            a_pfacts->u32ProcessorLevel = static_cast<uint32_t>(ValueOf(l_szInfo, "cpu family", 10));
            a_pfacts->u32ProcessorRevision = static_cast<uint32_t>(
                ((ValueOf(l_szInfo, "model", 10) & 0xFF) << 8) | (ValueOf(l_szInfo, "stepping", 10) & 0xFF));
        }
        else
        {
            a_pfacts->u32ProcessorLevel = static_cast<uint32_t>(ValueOf(l_szInfo, "CPU architecture", 10));
            a_pfacts->u32ProcessorRevision =
                static_cast<uint32_t>(((ValueOf(l_szInfo, "CPU variant", 0) & 0xFF) << 8) |
                                      (ValueOf(l_szInfo, "CPU revision", 10) & 0xFF));
        }
        const char* l_szMhz = FindValue(l_szInfo, "cpu MHz");
        if (l_szMhz != nullptr)
        {
            // The value is rounded to the nearest MHz, so 2399.6 becomes 2400.
            a_pfacts->u32ProcessorMhz = static_cast<uint32_t>(strtod(l_szMhz, nullptr) + 0.5);
        }
    }
    char l_szFreq[64];
    if (ReadText("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", l_szFreq, sizeof(l_szFreq)))
    {
        // The cpufreq maximum is in kHz. When it is present and nonzero it overrides the cpuinfo
        // figure, so 3600000 becomes 3600.
        uint64_t l_u64Khz = strtoull(l_szFreq, nullptr, 10);
        if (l_u64Khz > 0)
        {
            a_pfacts->u32ProcessorMhz = static_cast<uint32_t>(l_u64Khz / 1000);
        }
    }
    // Success reflects only the cpuinfo read; the other fields are filled either way.
    return l_bInfo;
}

bool GetMemoryFacts(MemoryFacts* a_pfacts)
{
    if (a_pfacts == nullptr)
    {
        SetLastError(EINVAL);
        return false;
    }
    memset(a_pfacts, 0, sizeof(*a_pfacts));
    char l_szText[4096];
    if (!ReadText("/proc/meminfo", l_szText, sizeof(l_szText)))
    {
        return false;
    }
    // The meminfo values are in kB, hence the multiplication by 1024. MemAvailable is preferred,
    // and MemFree is used only when that line is absent.
    a_pfacts->u64TotalPhysical = ValueOf(l_szText, "MemTotal", 10) * 1024;
    const char* l_szAvailable = FindValue(l_szText, "MemAvailable");
    a_pfacts->u64AvailablePhysical = l_szAvailable != nullptr ? strtoull(l_szAvailable, nullptr, 10) * 1024
                                                              : ValueOf(l_szText, "MemFree", 10) * 1024;
    if (a_pfacts->u64TotalPhysical > 0)
    {
        // This is the percentage of memory in use. For example, a total of 16000000 kB with
        // 4000000 kB available gives 75.
        a_pfacts->u32MemoryLoad = static_cast<uint32_t>(
            (a_pfacts->u64TotalPhysical - a_pfacts->u64AvailablePhysical) * 100 / a_pfacts->u64TotalPhysical);
    }

    // The address-space limit: the resource limit when one is set, else the user half of
    // the address space (47 bits on x86-64, 48 on arm64, 3 GB for a 32-bit process).
    struct rlimit l_rl;
    // Only the current (soft) limit is used, and only when it is finite.
    if (getrlimit(RLIMIT_AS, &l_rl) == 0 && l_rl.rlim_cur != RLIM_INFINITY)
    {
        a_pfacts->u64TotalVirtual = l_rl.rlim_cur;
    }
    else if (sizeof(void*) == 8)
    {
        struct utsname l_uts;
        // Only "aarch64" selects 48 bits; every other 64-bit machine gets 47.
        bool l_bArm64 = uname(&l_uts) == 0 && strcmp(l_uts.machine, "aarch64") == 0;
        a_pfacts->u64TotalVirtual = l_bArm64 ? (1ULL << 48) : (1ULL << 47);
    }
    else
    {
        a_pfacts->u64TotalVirtual = 3ULL << 30;
    }
    uint64_t l_u64Used = 0;
    // The meminfo buffer is reused here, since its values have already been taken. VmSize is this
    // process's virtual size in kB.
    if (ReadText("/proc/self/status", l_szText, sizeof(l_szText)))
    {
        l_u64Used = ValueOf(l_szText, "VmSize", 10) * 1024;
    }
    // The result is clamped to zero when usage meets or exceeds the limit.
    a_pfacts->u64AvailableVirtual =
        l_u64Used < a_pfacts->u64TotalVirtual ? a_pfacts->u64TotalVirtual - l_u64Used : 0;
    return true;
}

bool GetAffinityMasks(uint64_t* a_pu64Process, uint64_t* a_pu64System)
{
    // The system mask always comes from the online list. On failure the process mask equals the
    // system mask, last error is set, and false is returned. Both out pointers are optional.
    uint64_t l_u64System = OnlineMask();
    uint64_t l_u64Process = l_u64System;
    cpu_set_t l_set;
    CPU_ZERO(&l_set);
    // Pid 0 means the calling thread.
    bool l_bOk = sched_getaffinity(0, sizeof(l_set), &l_set) == 0;
    if (l_bOk)
    {
        l_u64Process = 0;
        // Only the first 64 processors of the affinity set fit in the mask; any beyond that are
        // ignored.
        for (int l_i = 0; l_i < 64; ++l_i)
        {
            if (CPU_ISSET(l_i, &l_set))
            {
                l_u64Process |= 1ULL << l_i;
            }
        }
    }
    else
    {
        SetLastErrorFromSystem();
    }
    if (a_pu64Process != nullptr)
    {
        *a_pu64Process = l_u64Process;
    }
    if (a_pu64System != nullptr)
    {
        *a_pu64System = l_u64System;
    }
    return l_bOk;
}

bool GetKernelVersion(KernelVersion* a_pversion)
{
    if (a_pversion == nullptr)
    {
        SetLastError(EINVAL);
        return false;
    }
    // The memset supplies szName's terminator, because the copy loop below never writes one.
    memset(a_pversion, 0, sizeof(*a_pversion));
    struct utsname l_uts;
    if (uname(&l_uts) != 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    size_t l_i = 0;
    // The name is lower-cased in ASCII and truncated to leave room for the terminator, so "Linux"
    // becomes "linux".
    for (; l_uts.sysname[l_i] != 0 && l_i + 1 < sizeof(a_pversion->szName); ++l_i)
    {
        char l_c = l_uts.sysname[l_i];
        a_pversion->szName[l_i] = (l_c >= 'A' && l_c <= 'Z') ? static_cast<char>(l_c - 'A' + 'a') : l_c;
    }
    snprintf(a_pversion->szRelease, sizeof(a_pversion->szRelease), "%s", l_uts.release);
    snprintf(a_pversion->szInfo, sizeof(a_pversion->szInfo), "%s", l_uts.version);
    unsigned int l_auNumbers[3] = {0, 0, 0};
    const char* l_pc = l_uts.release;
    // Up to three leading dotted numbers are read. "5.15.0-91-generic" gives 5, 15, 0, and "6.8"
    // gives 6, 8, 0. Parsing stops at the first character that is not a digit, such as '-'.
    for (int l_iNumber = 0; l_iNumber < 3 && *l_pc >= '0' && *l_pc <= '9'; ++l_iNumber)
    {
        char* l_pcEnd = nullptr;
        l_auNumbers[l_iNumber] = static_cast<unsigned int>(strtoul(l_pc, &l_pcEnd, 10));
        l_pc = *l_pcEnd == '.' ? l_pcEnd + 1 : l_pcEnd;
    }
    a_pversion->u32Major = l_auNumbers[0];
    a_pversion->u32Minor = l_auNumbers[1];
    a_pversion->u32Build = l_auNumbers[2];
    a_pversion->u32PlatformId = 0;
    return true;
}

uint32_t ProcessIntegrityLevel()
{
    // No integrity levels: the superuser counts as "high", everyone else as "medium".
    return geteuid() == 0 ? 6 : 4;
}
} // namespace plat
