// System information (operating system, processors, memory) and the configuration report.
#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os_coscfg.h"
#include "os_coscfg_impl.h"
#include "os_coslog.h"
#include "os_costime.h"
#include "platform/platform.h"

namespace
{
struct CpuRecord
{
    // Only processors after the first get this set explicitly; the first keeps the zero it
    // receives from calloc.
    int32_t lIndex;
    // Twelve vendor characters from CPUID leaf 0 plus a terminating NUL.
    char szVendor[13];
    // Family, model and stepping come from the low twelve bits of the leaf 1 signature only, so
    // the extended family and model fields are not folded in.
    int32_t lFamily;
    int32_t lModel;
    int32_t lStepping;
    int32_t lProcessBits;
    int32_t lMachineBits;
    // Filled separately for each processor index; every other field of a record is copied from
    // processor 0.
    int32_t lMhz;
    // The size reported in the top 16 bits of ECX of extended leaf 0x80000006, in kilobytes.
    int32_t lCacheKb;
    // The three 16-byte brand-string leaves make 48 characters, plus a NUL.
    char szModelString[49];
    // Each flag holds 0 or 1, taken from a single CPUID feature bit.
    uint8_t bFpu, bMmx, bSse, bSse2, bSse3, bSsse3, bSse41, bSse42, bSse4a, bPopcnt, b3dnow, bHyperThreading;
    uint32_t u32EdxFeatures; // every standard feature bit of leaf 1
};

struct SystemInfo
{
    // Set at the end of SystemInfoGather; while it is true, later queries reuse the cached values
    // without asking the platform again.
    bool bGathered;
    char szOsName[OS_PATH_SIZE];
    char szOsVersion[64];
    char szOsKernelVersion[64];
    char szOsBuild[128];
    // Never nonzero here: gathering sets it to 0 and the OS id to OS_CFGOSID_OTHER.
    int32_t lIsNt;
    int32_t lOsId;
    int32_t lProcessors;
    // Heap array of lProcessors records (plus one extra zeroed record), owned by this structure
    // and released by SystemInfoGather or SystemInfoReset.
    CpuRecord* pcpu;
    struct
    {
        uint64_t u64TotalPhysical;
        uint64_t u64AvailablePhysical;
        uint64_t u64TotalVirtual;
        uint64_t u64AvailableVirtual;
        uint64_t u64TotalPageFile;
        uint64_t u64AvailablePageFile;
        // Memory load as reported by plat::GetMemoryFacts.
        uint32_t u32Load;
    } memory;
};

// Single process-wide cache shared by every query in this file; nothing here locks it.
SystemInfo s_ossysinfo;

// Fills one CPU record from CPUID; fields for leaves the processor does not offer are left
// untouched, so they keep the zeroes from calloc.
void GatherCpu(CpuRecord* a_pcpu, bool a_bMachine64)
{
    uint32_t l_au32[4];
    a_pcpu->lProcessBits = plat::ProcessBits();
    a_pcpu->lMachineBits = a_bMachine64 ? 64 : 32;
    // If leaf 0 cannot be read, only the two bit-width fields are set and the record returns
    // early.
    if (!plat::Cpuid(0, l_au32))
    {
        return;
    }
    uint32_t l_u32MaxLeaf = l_au32[0];
    // The vendor text is stored across EBX, EDX and ECX, in that order, which is why words 1, 3
    // and 2 are copied.
    memcpy(a_pcpu->szVendor, &l_au32[1], 4);
    memcpy(a_pcpu->szVendor + 4, &l_au32[3], 4);
    memcpy(a_pcpu->szVendor + 8, &l_au32[2], 4);
    a_pcpu->szVendor[12] = 0;
    // Leaf 1 is only valid when leaf 0 reports a maximum standard leaf of at least 1.
    if (l_u32MaxLeaf >= 1)
    {
        plat::Cpuid(1, l_au32);
        uint32_t l_u32Signature = l_au32[0];
        uint32_t l_u32Ecx = l_au32[2];
        uint32_t l_u32Edx = l_au32[3];
        // Example: signature 0x000306C3 gives stepping 3, model 0xC (12) and family 6.
        a_pcpu->lStepping = static_cast<int32_t>(l_u32Signature & 0xF);
        a_pcpu->lModel = static_cast<int32_t>((l_u32Signature >> 4) & 0xF);
        a_pcpu->lFamily = static_cast<int32_t>((l_u32Signature >> 8) & 0xF);
        a_pcpu->u32EdxFeatures = l_u32Edx;
        a_pcpu->bFpu = (l_u32Edx >> 0) & 1;
        a_pcpu->bMmx = (l_u32Edx >> 23) & 1;
        a_pcpu->bSse = (l_u32Edx >> 25) & 1;
        a_pcpu->bSse2 = (l_u32Edx >> 26) & 1;
        a_pcpu->bHyperThreading = (l_u32Edx >> 28) & 1;
        a_pcpu->bSse3 = (l_u32Ecx >> 0) & 1;
        a_pcpu->bSsse3 = (l_u32Ecx >> 9) & 1;
        a_pcpu->bSse41 = (l_u32Ecx >> 19) & 1;
        a_pcpu->bSse42 = (l_u32Ecx >> 20) & 1;
        a_pcpu->bPopcnt = (l_u32Ecx >> 23) & 1;
    }
    // The extended range is queried unconditionally, and its reported maximum gates each extended
    // leaf below.
    plat::Cpuid(0x80000000u, l_au32);
    uint32_t l_u32MaxExtended = l_au32[0];
    if (l_u32MaxExtended >= 0x80000001u)
    {
        plat::Cpuid(0x80000001u, l_au32);
        a_pcpu->b3dnow = (l_au32[3] >> 31) & 1;
        a_pcpu->bSse4a = (l_au32[2] >> 6) & 1;
    }
    // The brand string needs all three leaves 0x80000002 to 0x80000004, each giving 16 bytes in
    // EAX, EBX, ECX and EDX order.
    if (l_u32MaxExtended >= 0x80000004u)
    {
        char l_szModel[49];
        for (uint32_t l_u32 = 0; l_u32 < 3; ++l_u32)
        {
            plat::Cpuid(0x80000002u + l_u32, l_au32);
            memcpy(l_szModel + l_u32 * 16, l_au32, 16);
        }
        // The brand string may fill all 48 bytes without a NUL, so one is forced here.
        l_szModel[48] = 0;
        const char* l_p = l_szModel;
        // Leading spaces are skipped; trailing spaces stay in the stored text.
        while (*l_p == ' ')
        {
            ++l_p;
        }
        snprintf(a_pcpu->szModelString, sizeof(a_pcpu->szModelString), "%s", l_p);
    }
    if (l_u32MaxExtended >= 0x80000006u)
    {
        plat::Cpuid(0x80000006u, l_au32);
        a_pcpu->lCacheKb = static_cast<int32_t>(l_au32[2] >> 16);
    }
}

// Rejects negative indexes, indexes at or past the processor count, and the case where no record
// array exists, logging the index and count.
bool ProcessorOk(int32_t a_lProcessor)
{
    if (a_lProcessor < 0 || a_lProcessor >= s_ossysinfo.lProcessors || s_ossysinfo.pcpu == nullptr)
    {
        OSLOG(64, "Unsupported...%ld >= %ld", static_cast<long>(a_lProcessor),
              static_cast<long>(s_ossysinfo.lProcessors));
        return false;
    }
    return true;
}

// The local facts are zeroed first so that any field the platform call leaves unset reads as 0
// rather than garbage.
void RefreshMemory()
{
    plat::MemoryFacts l_mem;
    memset(&l_mem, 0, sizeof(l_mem));
    plat::GetMemoryFacts(&l_mem);
    s_ossysinfo.memory.u64TotalPhysical = l_mem.u64TotalPhysical;
    s_ossysinfo.memory.u64AvailablePhysical = l_mem.u64AvailablePhysical;
    s_ossysinfo.memory.u64TotalVirtual = l_mem.u64TotalVirtual;
    s_ossysinfo.memory.u64AvailableVirtual = l_mem.u64AvailableVirtual;
    s_ossysinfo.memory.u32Load = l_mem.u32MemoryLoad;
    // Page-file totals come from a separate platform call and are written straight into the cache.
    plat::PageFileInfo(&s_ossysinfo.memory.u64TotalPageFile, &s_ossysinfo.memory.u64AvailablePageFile);
}

// Writes a whole text to a file handle.
bool Put(plat::FileHandle a_h, const char* a_sz)
{
    // Succeeds only when the whole text is written in one FileWrite call; a short write counts as
    // failure.
    size_t l_sizet = strlen(a_sz);
    return plat::FileWrite(a_h, a_sz, l_sizet) == static_cast<int64_t>(l_sizet);
}

void Putf(plat::FileHandle a_h, const char* a_szFormat, ...) __attribute__((format(printf, 2, 3)));
void Putf(plat::FileHandle a_h, const char* a_szFormat, ...)
{
    // The buffer is sized to hold a file-data value plus 128 characters of surrounding format
    // text.
    char l_sz[OS_CFG_FILEDATA_SIZE + 128];
    va_list l_va;
    va_start(l_va, a_szFormat);
    int l_n = vsnprintf(l_sz, sizeof(l_sz), a_szFormat, l_va);
    va_end(l_va);
    // Formatting errors (negative) and empty results write nothing.
    if (l_n > 0)
    {
        // vsnprintf returns the untruncated length, so output longer than the buffer is clamped to
        // what was stored; for example a 5000-character result in a 4224-byte buffer writes 4223
        // bytes.
        plat::FileWrite(
            a_h, l_sz, static_cast<size_t>(l_n) < sizeof(l_sz) ? static_cast<size_t>(l_n) : sizeof(l_sz) - 1);
    }
}

// "Name...............value": the member name padded to 36 characters, "= <", value, ">".
void PutMember(plat::FileHandle a_h, const char* a_szName, const char* a_szValue)
{
    // The name is left-aligned and padded with spaces to 36 columns; a null value prints as "<>".
    Putf(a_h, "%-36s= <%s>\r\n", a_szName, a_szValue != nullptr ? a_szValue : "");
}
} // namespace

// Forces a gather on first use so the returned name is never the empty, unfilled buffer.
const char* CfgOsName()
{
    COsCfg::SystemInfoGather();
    return s_ossysinfo.szOsName;
}

// Runs once until SystemInfoReset clears the cache; the first query of any kind pays for reading
// kernel, processor and memory facts.
void COsCfg::SystemInfoGather()
{
    if (s_ossysinfo.bGathered)
    {
        return;
    }
    // Not the NT family: the name is the kernel's ("Linux"), the version texts its major
    // and minor numbers, the build text its patch number.
    plat::KernelVersion l_kernel;
    memset(&l_kernel, 0, sizeof(l_kernel));
    // A failed query or an empty kernel name falls back to "linux", which the next steps turn into
    // "Linux".
    if (!plat::GetKernelVersion(&l_kernel) || l_kernel.szName[0] == 0)
    {
        snprintf(l_kernel.szName, sizeof(l_kernel.szName), "%s", "linux");
    }
    snprintf(s_ossysinfo.szOsName, sizeof(s_ossysinfo.szOsName), "%s", l_kernel.szName);
    s_ossysinfo.szOsName[0] = static_cast<char>(toupper(static_cast<unsigned char>(s_ossysinfo.szOsName[0])));
    // Each number is reduced modulo 100 and printed in two digits; kernel 5.15 gives "0515", and
    // 105.3 gives "0503".
    snprintf(s_ossysinfo.szOsVersion, sizeof(s_ossysinfo.szOsVersion), "%02u%02u", l_kernel.u32Major % 100,
             l_kernel.u32Minor % 100);
    // The kernel version text is a copy of the version text, so both report the same digits.
    snprintf(s_ossysinfo.szOsKernelVersion, sizeof(s_ossysinfo.szOsKernelVersion), "%s", s_ossysinfo.szOsVersion);
    snprintf(s_ossysinfo.szOsBuild, sizeof(s_ossysinfo.szOsBuild), "%u", l_kernel.u32Build);
    plat::ProcessorFacts l_processor;
    memset(&l_processor, 0, sizeof(l_processor));
    plat::GetProcessorFacts(&l_processor);
    const bool l_bMachine64 = l_processor.u32MachineBits == 64;
    s_ossysinfo.lIsNt = 0;
    s_ossysinfo.lOsId = OS_CFGOSID_OTHER;

    s_ossysinfo.lProcessors = plat::ConfiguredProcessorCount();
    // Releases any array left from an earlier gather; after a reset the pointer is null and free
    // does nothing.
    free(s_ossysinfo.pcpu);
    s_ossysinfo.pcpu = nullptr;
    if (s_ossysinfo.lProcessors > 0)
    {
        s_ossysinfo.pcpu = static_cast<CpuRecord*>(
            calloc(static_cast<size_t>(s_ossysinfo.lProcessors) + 1, sizeof(CpuRecord)));
        if (s_ossysinfo.pcpu == nullptr)
        {
            OSLOG(64, "OsMemAlloc failed...");
            // With no array, the count drops to 0 so ProcessorOk rejects every index and
            // SystemInfoProcessorCount returns 0.
            s_ossysinfo.lProcessors = 0;
        }
    }
    if (s_ossysinfo.pcpu != nullptr)
    {
        // CPUID is run once, on whichever processor executes this thread, and its result stands
        // for all processors.
        GatherCpu(&s_ossysinfo.pcpu[0], l_bMachine64);
        for (int32_t l_l = 1; l_l < s_ossysinfo.lProcessors; ++l_l)
        {
            // The struct copy also copies lIndex, so the index is rewritten right after.
            s_ossysinfo.pcpu[l_l] = s_ossysinfo.pcpu[0];
            s_ossysinfo.pcpu[l_l].lIndex = l_l;
        }
        for (int32_t l_l = 0; l_l < s_ossysinfo.lProcessors; ++l_l)
        {
            // Clock speed is the only value asked for each processor separately.
            s_ossysinfo.pcpu[l_l].lMhz = plat::ProcessorMhz(l_l);
        }
    }
    // Memory is read last, and the gathered flag is only set after every step has run.
    RefreshMemory();
    s_ossysinfo.bGathered = true;
}

void COsCfg::SystemInfoReset()
{
    // Freeing must precede the memset, which would otherwise lose the pointer; the zeroed state
    // makes the next query gather again.
    free(s_ossysinfo.pcpu);
    memset(&s_ossysinfo, 0, sizeof(s_ossysinfo));
}

// Gathers first, then checks the processor index; an invalid index or an unknown id both return 0.
uint8_t COsCfg::SystemInfoGetFlag(uint32_t a_eoscfginfo, int32_t a_lProcessor)
{
    SystemInfoGather();
    if (!ProcessorOk(a_lProcessor))
    {
        return 0;
    }
    const CpuRecord& l_cpu = s_ossysinfo.pcpu[a_lProcessor];
    switch (a_eoscfginfo)
    {
    case OS_CFGINFO_CPU_IS_FPU:
        return l_cpu.bFpu;
    case OS_CFGINFO_CPU_IS_MMX:
        return l_cpu.bMmx;
    case OS_CFGINFO_CPU_IS_SSE:
        return l_cpu.bSse;
    case OS_CFGINFO_CPU_IS_SSE2:
        return l_cpu.bSse2;
    case OS_CFGINFO_CPU_IS_SSE3:
        return l_cpu.bSse3;
    case OS_CFGINFO_CPU_IS_SSSE3:
        return l_cpu.bSsse3;
    case OS_CFGINFO_CPU_IS_SSE41:
        return l_cpu.bSse41;
    case OS_CFGINFO_CPU_IS_SSE42:
        return l_cpu.bSse42;
    case OS_CFGINFO_CPU_IS_SSE4A:
        return l_cpu.bSse4a;
    case OS_CFGINFO_CPU_IS_POPCNT:
        return l_cpu.bPopcnt;
    case OS_CFGINFO_CPU_IS_3DNOW:
        return l_cpu.b3dnow;
    case OS_CFGINFO_CPU_IS_HYPERTHREADING:
        return l_cpu.bHyperThreading;
    default:
        OSLOG(64, "Unsupported...%d", static_cast<int>(a_eoscfginfo));
        return 0;
    }
}

int64_t COsCfg::SystemInfoGetInt64(uint32_t a_eoscfginfo, int32_t a_lProcessor)
{
    SystemInfoGather();
    switch (a_eoscfginfo)
    {
    case OS_CFGINFO_OS_KERNELVERSIONSTRING:
        // The version text is all digits, so "0515" parses as 515.
        return strtol(s_ossysinfo.szOsKernelVersion, nullptr, 10);
    // These two reserved ids are accepted but carry no value.
    case OS_CFGINFO_OS_RESERVED5:
    case OS_CFGINFO_OS_RESERVED6:
        return 0;
    case OS_CFGINFO_OS_ISNT:
        return s_ossysinfo.lIsNt;
    case OS_CFGINFO_OS_ID:
        return s_ossysinfo.lOsId;
    // Totals are the values cached at gather time, while every "available" item and the load
    // re-read memory before returning.
    case OS_CFGINFO_MEM_TOTALPHYSICAL:
        return static_cast<int64_t>(s_ossysinfo.memory.u64TotalPhysical);
    case OS_CFGINFO_MEM_AVAILABLEPHYSICAL:
        RefreshMemory();
        return static_cast<int64_t>(s_ossysinfo.memory.u64AvailablePhysical);
    case OS_CFGINFO_MEM_TOTALVIRTUAL:
        return static_cast<int64_t>(s_ossysinfo.memory.u64TotalVirtual);
    case OS_CFGINFO_MEM_AVAILABLEVIRTUAL:
        RefreshMemory();
        return static_cast<int64_t>(s_ossysinfo.memory.u64AvailableVirtual);
    case OS_CFGINFO_MEM_TOTALPAGEFILE:
        return static_cast<int64_t>(s_ossysinfo.memory.u64TotalPageFile);
    case OS_CFGINFO_MEM_AVAILABLEPAGEFILE:
        RefreshMemory();
        return static_cast<int64_t>(s_ossysinfo.memory.u64AvailablePageFile);
    case OS_CFGINFO_MEM_LOAD:
        RefreshMemory();
        return s_ossysinfo.memory.u32Load;
    case OS_CFGINFO_CPU_TOTAL:
        return s_ossysinfo.lProcessors;
    // No processor level is recorded, so this is always 0.
    case OS_CFGINFO_CPU_LEVEL:
        return 0;
    default:
        break;
    }
    // This second switch sorts the remaining ids: per-processor numbers fall through to the index
    // check, flag ids go to SystemInfoGetFlag, and anything else is logged and returns 0.
    switch (a_eoscfginfo)
    {
    case OS_CFGINFO_CPU_CACHESIZE:
    case OS_CFGINFO_CPU_FAMILY:
    case OS_CFGINFO_CPU_MODEL:
    case OS_CFGINFO_CPU_MHZ:
    case OS_CFGINFO_CPU_STEPPING:
    case OS_CFGINFO_CPU_PROCESSBITS:
    case OS_CFGINFO_CPU_MACHINEBITS:
        break;
    case OS_CFGINFO_CPU_IS_FPU:
    case OS_CFGINFO_CPU_IS_MMX:
    case OS_CFGINFO_CPU_IS_SSE:
    case OS_CFGINFO_CPU_IS_SSE2:
    case OS_CFGINFO_CPU_IS_SSE3:
    case OS_CFGINFO_CPU_IS_SSSE3:
    case OS_CFGINFO_CPU_IS_SSE41:
    case OS_CFGINFO_CPU_IS_SSE42:
    case OS_CFGINFO_CPU_IS_SSE4A:
    case OS_CFGINFO_CPU_IS_POPCNT:
    case OS_CFGINFO_CPU_IS_3DNOW:
    case OS_CFGINFO_CPU_IS_HYPERTHREADING:
        return SystemInfoGetFlag(a_eoscfginfo, a_lProcessor);
    default:
        OSLOG(64, "Unsupported...%d", static_cast<int>(a_eoscfginfo));
        return 0;
    }
    // Only the per-processor numeric ids reach this point, so the index is validated just for
    // them.
    if (!ProcessorOk(a_lProcessor))
    {
        return 0;
    }
    const CpuRecord& l_cpu = s_ossysinfo.pcpu[a_lProcessor];
    switch (a_eoscfginfo)
    {
    case OS_CFGINFO_CPU_CACHESIZE:
        return l_cpu.lCacheKb;
    case OS_CFGINFO_CPU_FAMILY:
        return l_cpu.lFamily;
    case OS_CFGINFO_CPU_MODEL:
        return l_cpu.lModel;
    case OS_CFGINFO_CPU_MHZ:
        return l_cpu.lMhz;
    case OS_CFGINFO_CPU_STEPPING:
        return l_cpu.lStepping;
    case OS_CFGINFO_CPU_PROCESSBITS:
        return l_cpu.lProcessBits;
    default:
        // Only the machine-bits id can reach the default, because the filter above passed exactly
        // these seven ids.
        return l_cpu.lMachineBits;
    }
}

// The ids listed first (the memory sizes, SSSE3 and the text items) are refused here, logged and
// returned as 0, and all others are narrowed from SystemInfoGetInt64.
int32_t COsCfg::SystemInfoGetInt(uint32_t a_eoscfginfo, int32_t a_lProcessor)
{
    switch (a_eoscfginfo)
    {
    case OS_CFGINFO_MEM_TOTALPHYSICAL:
    case OS_CFGINFO_MEM_AVAILABLEPHYSICAL:
    case OS_CFGINFO_MEM_TOTALVIRTUAL:
    case OS_CFGINFO_MEM_AVAILABLEVIRTUAL:
    case OS_CFGINFO_MEM_TOTALPAGEFILE:
    case OS_CFGINFO_MEM_AVAILABLEPAGEFILE:
    case OS_CFGINFO_CPU_IS_SSSE3:
    case OS_CFGINFO_OS_BUILDSTRING:
    case OS_CFGINFO_OS_NAMESTRING:
    case OS_CFGINFO_OS_VERSIONSTRING:
    case OS_CFGINFO_CPU_MODELSTRING:
    case OS_CFGINFO_CPU_VENDORSTRING:
        SystemInfoGather();
        OSLOG(64, "Unsupported...%d", static_cast<int>(a_eoscfginfo));
        return 0;
    default:
        return static_cast<int32_t>(SystemInfoGetInt64(a_eoscfginfo, a_lProcessor));
    }
}

// Returned pointers refer to the shared cache, so they stay valid only until SystemInfoReset frees
// or clears it.
const char* COsCfg::SystemInfoGetText(uint32_t a_eoscfginfo, int32_t a_lProcessor)
{
    SystemInfoGather();
    switch (a_eoscfginfo)
    {
    case OS_CFGINFO_OS_BUILDSTRING:
        return s_ossysinfo.szOsBuild;
    case OS_CFGINFO_OS_NAMESTRING:
        return s_ossysinfo.szOsName;
    case OS_CFGINFO_OS_VERSIONSTRING:
        return s_ossysinfo.szOsVersion;
    case OS_CFGINFO_OS_KERNELVERSIONSTRING:
        return s_ossysinfo.szOsKernelVersion;
    case OS_CFGINFO_CPU_MODELSTRING:
    case OS_CFGINFO_CPU_VENDORSTRING:
        // Only the two CPU texts depend on a processor index; the OS texts ignore it.
        if (!ProcessorOk(a_lProcessor))
        {
            return nullptr;
        }
        return a_eoscfginfo == OS_CFGINFO_CPU_MODELSTRING ? s_ossysinfo.pcpu[a_lProcessor].szModelString
                                                          : s_ossysinfo.pcpu[a_lProcessor].szVendor;
    default:
        OSLOG(64, "Unsupported...%d", static_cast<int>(a_eoscfginfo));
        return nullptr;
    }
}

int32_t COsCfg::SystemInfoProcessorCount()
{
    SystemInfoGather();
    // A count of zero or less, from a failed allocation or a platform count of zero, is logged and
    // reported as 0.
    if (s_ossysinfo.lProcessors <= 0)
    {
        OSLOG(64, "Unsupported...%ld >= %ld", 0L, static_cast<long>(s_ossysinfo.lProcessors));
        return 0;
    }
    return s_ossysinfo.lProcessors;
}

// Writes a plain-text report of the environment, the gathered system facts, the configuration
// values, local items and the path members of the implementation object, then closes the file.
EOSSTS CfgWriteReport(COsCfgImpl* a_pimpl, const char* a_szDirectory)
{
    char l_szDirectory[OS_PATH_SIZE];
    // The report directory comes from the argument first, then the main section's log-directory
    // value, then m_szLogDirectory.
    CfgPathCopy(l_szDirectory, sizeof(l_szDirectory),
                a_szDirectory != nullptr
                    ? a_szDirectory
                    : (a_pimpl->m_apszValue[OS_CFGSECTION_MAIN][OS_CFGTAG_LOGDIRECTORY] != nullptr
                           ? a_pimpl->m_apszValue[OS_CFGSECTION_MAIN][OS_CFGTAG_LOGDIRECTORY]
                           : a_pimpl->m_szLogDirectory));
    if (!CfgCreateDirectories(l_szDirectory))
    {
        OSLOG(1, "Error creating...<%s>", l_szDirectory);
        return OS_STS_CANNOTMAKE;
    }
    char l_szFile[1100];
    char l_szOscfgDir[1025];
    // When this variable holds a directory, the report goes there under a timestamped name instead
    // of into the report directory.
    COsCfg::GetEnv("VYM_OSCFGDIR", nullptr, sizeof(l_szOscfgDir), l_szOscfgDir, false);
    if (l_szOscfgDir[0] != 0)
    {
        OsTimeRecord l_ostime;
        char l_szStamp[32];
        OsTimeGetLocal(&l_ostime, 0);
        OsTimeToString(&l_ostime, l_szStamp, sizeof(l_szStamp));
        snprintf(l_szFile, sizeof(l_szFile), "%s/vymoscfg_%s.txt", l_szOscfgDir, l_szStamp);
    }
    else
    {
        char l_szLeaf[OS_PATH_SIZE + 16];
        // Utility entities get a file name that includes the real model directory, so different
        // models keep separate reports; other entities share one fixed name.
        if (a_pimpl->m_eoscfgentity == OS_CFGENTITY_UTILITY ||
            a_pimpl->m_eoscfgentity == OS_CFGENTITY_APPUTILITY)
        {
            snprintf(l_szLeaf, sizeof(l_szLeaf), "vymoscfg_%s.txt", a_pimpl->m_szModelDirectoryReal);
        }
        else
        {
            snprintf(l_szLeaf, sizeof(l_szLeaf), "vymoscfg.txt");
        }
        // The path is built with OS_PATH_SIZE as its limit, not the full size of l_szFile.
        CfgPathCopy(l_szFile, OS_PATH_SIZE, l_szDirectory);
        CfgPathAppend(l_szFile, OS_PATH_SIZE, l_szLeaf);
    }
    plat::FileHandle l_h =
        plat::FileOpen(l_szFile, plat::kOpenWrite | plat::kOpenCreate | plat::kOpenTruncate);
    if (l_h == plat::kInvalidFile)
    {
        OSLOG(1, "Error creating...<%s>", l_szFile);
        return OS_STS_FAIL;
    }

    // Environment.
    Put(l_h, "\r\n*** Environmentals ***************************************\r\n\r\n");
    // The callback captures nothing, so the file handle reaches it through the context pointer,
    // one variable per line.
    plat::EnvironmentForEach(
        [](const char* a_sz, void* a_pv)
        {
            plat::FileHandle l_hFile = *static_cast<plat::FileHandle*>(a_pv);
            Put(l_hFile, a_sz);
            Put(l_hFile, "\r\n");
        },
        &l_h);

    // Facts.
    Put(l_h, "\r\n*** CFG Info *********************************************\r\n\r\n");
    // Captures the handle by reference; it is called again after the CPU lines, so the OS texts
    // appear twice in the report.
    auto l_osLines = [&]()
    {
        Putf(l_h, "OS_CFGINFO_OS_BUILDSTRING.............%s\r\n",
             COsCfg::SystemInfoGetText(OS_CFGINFO_OS_BUILDSTRING, 0));
        Putf(l_h, "OS_CFGINFO_OS_NAMESTRING..............%s\r\n",
             COsCfg::SystemInfoGetText(OS_CFGINFO_OS_NAMESTRING, 0));
        Putf(l_h, "OS_CFGINFO_OS_VERSIONSTRING...........%s\r\n",
             COsCfg::SystemInfoGetText(OS_CFGINFO_OS_VERSIONSTRING, 0));
        Putf(l_h, "OS_CFGINFO_OS_KERNELVERSIONSTRING.....%s\r\n",
             COsCfg::SystemInfoGetText(OS_CFGINFO_OS_KERNELVERSIONSTRING, 0));
    };
    l_osLines();
    // Each item is queried for processor 0; the memory "available" items and the load re-read
    // memory as they are printed.
    auto l_u64 = [](uint32_t a_u32)
    { return static_cast<unsigned long long>(COsCfg::SystemInfoGetInt64(a_u32, 0)); };
    Putf(l_h, "OS_CFGINFO_MEM_TOTALPHYSICAL..........%llu\r\n", l_u64(OS_CFGINFO_MEM_TOTALPHYSICAL));
    Putf(l_h, "OS_CFGINFO_MEM_AVAILABLEPHYSICAL......%llu\r\n", l_u64(OS_CFGINFO_MEM_AVAILABLEPHYSICAL));
    Putf(l_h, "OS_CFGINFO_MEM_TOTALVIRTUAL...........%llu\r\n", l_u64(OS_CFGINFO_MEM_TOTALVIRTUAL));
    Putf(l_h, "OS_CFGINFO_MEM_AVAILABLEVIRTUAL.......%llu\r\n", l_u64(OS_CFGINFO_MEM_AVAILABLEVIRTUAL));
    Putf(l_h, "OS_CFGINFO_MEM_TOTALPAGEFILE..........%llu\r\n", l_u64(OS_CFGINFO_MEM_TOTALPAGEFILE));
    Putf(l_h, "OS_CFGINFO_MEM_AVAILABLEPAGEFILE......%llu\r\n", l_u64(OS_CFGINFO_MEM_AVAILABLEPAGEFILE));
    Putf(l_h, "OS_CFGINFO_MEM_LOAD...................%lu\r\n",
         static_cast<unsigned long>(COsCfg::SystemInfoGetInt64(OS_CFGINFO_MEM_LOAD, 0)));
    // Goes through SystemInfoGetInt, so the items that function refuses are printed here as 0.
    auto l_i = [](uint32_t a_u32) { return static_cast<int>(COsCfg::SystemInfoGetInt(a_u32, 0)); };
    // Null texts, such as a CPU text with no processor records, print as empty.
    auto l_t = [](uint32_t a_u32)
    {
        const char* l_sz = COsCfg::SystemInfoGetText(a_u32, 0);
        return l_sz != nullptr ? l_sz : "";
    };
    Putf(l_h, "OS_CFGINFO_CPU_CACHESIZE..............%d\r\n", l_i(OS_CFGINFO_CPU_CACHESIZE));
    Putf(l_h, "OS_CFGINFO_CPU_FAMILY.................%d\r\n", l_i(OS_CFGINFO_CPU_FAMILY));
    Putf(l_h, "OS_CFGINFO_CPU_IS_3DNOW...............%d\r\n", l_i(OS_CFGINFO_CPU_IS_3DNOW));
    Putf(l_h, "OS_CFGINFO_CPU_IS_FPU.................%d\r\n", l_i(OS_CFGINFO_CPU_IS_FPU));
    Putf(l_h, "OS_CFGINFO_CPU_IS_HYPERTHREADING......%d\r\n", l_i(OS_CFGINFO_CPU_IS_HYPERTHREADING));
    Putf(l_h, "OS_CFGINFO_CPU_IS_MMX.................%d\r\n", l_i(OS_CFGINFO_CPU_IS_MMX));
    Putf(l_h, "OS_CFGINFO_CPU_IS_POPCNT..............%d\r\n", l_i(OS_CFGINFO_CPU_IS_POPCNT));
    Putf(l_h, "OS_CFGINFO_CPU_IS_SSE.................%d\r\n", l_i(OS_CFGINFO_CPU_IS_SSE));
    Putf(l_h, "OS_CFGINFO_CPU_IS_SSE2................%d\r\n", l_i(OS_CFGINFO_CPU_IS_SSE2));
    Putf(l_h, "OS_CFGINFO_CPU_IS_SSE3................%d\r\n", l_i(OS_CFGINFO_CPU_IS_SSE3));
    Putf(l_h, "OS_CFGINFO_CPU_IS_SSE41...............%d\r\n", l_i(OS_CFGINFO_CPU_IS_SSE41));
    Putf(l_h, "OS_CFGINFO_CPU_IS_SSE42...............%d\r\n", l_i(OS_CFGINFO_CPU_IS_SSE42));
    Putf(l_h, "OS_CFGINFO_CPU_IS_SSE4A...............%d\r\n", l_i(OS_CFGINFO_CPU_IS_SSE4A));
    Putf(l_h, "OS_CFGINFO_CPU_LEVEL..................%d\r\n", l_i(OS_CFGINFO_CPU_LEVEL));
    Putf(l_h, "OS_CFGINFO_CPU_MACHINEBITS............%d\r\n", l_i(OS_CFGINFO_CPU_MACHINEBITS));
    Putf(l_h, "OS_CFGINFO_CPU_MHZ....................%d\r\n", l_i(OS_CFGINFO_CPU_MHZ));
    Putf(l_h, "OS_CFGINFO_CPU_MODEL..................%d\r\n", l_i(OS_CFGINFO_CPU_MODEL));
    Putf(l_h, "OS_CFGINFO_CPU_MODELSTRING............%s\r\n", l_t(OS_CFGINFO_CPU_MODELSTRING));
    Putf(l_h, "OS_CFGINFO_CPU_PROCESSBITS............%d\r\n", l_i(OS_CFGINFO_CPU_PROCESSBITS));
    Putf(l_h, "OS_CFGINFO_CPU_STEPPING...............%d\r\n", l_i(OS_CFGINFO_CPU_STEPPING));
    Putf(l_h, "OS_CFGINFO_CPU_TOTAL..................%d\r\n", l_i(OS_CFGINFO_CPU_TOTAL));
    Putf(l_h, "OS_CFGINFO_CPU_VENDORSTRING...........%s\r\n", l_t(OS_CFGINFO_CPU_VENDORSTRING));
    l_osLines();

    // Values.
    auto l_value = [&](uint32_t a_u32Section, uint32_t a_u32Tag)
    {
        const char* l_sz = a_pimpl->m_apszValue[a_u32Section][a_u32Tag];
        return l_sz != nullptr ? l_sz : "";
    };
    Put(l_h, "\r\n*** OS Library Items *************************************\r\n");
    Put(l_h, "\r\nOS_CFGSECTION_MAIN\r\n");
    // Main-section tags are numbered from 1 through OS_CFGTAG_MACMFGIDENTITY; a tag without a name
    // prints as six hex digits, so tag 7 gives "0x000007".
    for (uint32_t l_u32 = 1; l_u32 <= OS_CFGTAG_MACMFGIDENTITY; ++l_u32)
    {
        const char* l_szName = CfgTagName(l_u32);
        char l_szId[16];
        if (l_szName == nullptr)
        {
            snprintf(l_szId, sizeof(l_szId), "0x%06x", l_u32);
            l_szName = l_szId;
        }
        Putf(l_h, "%-48s <%s>\r\n", l_szName, l_value(OS_CFGSECTION_MAIN, l_u32));
    }
    Put(l_h, "\r\n");
    Put(l_h, "OS_CFGSECTION_SUPPORTEDSIZES");
    Put(l_h, "\r\n");
    for (uint32_t l_u32 = OS_CFGTAG_N0; l_u32 <= OS_CFGTAG_N50; ++l_u32)
    {
        char l_szName[16];
        // The label is the offset from OS_CFGTAG_N0, so N0 prints "N00" and N50 prints "N50".
        snprintf(l_szName, sizeof(l_szName), "N%02u", l_u32 - OS_CFGTAG_N0);
        Putf(l_h, "%-48s <%s>\r\n", l_szName, l_value(OS_CFGSECTION_SUPPORTEDSIZES, l_u32));
    }
    Put(l_h, "\r\n");
    Put(l_h, "OS_CFGSECTION_VYM_ALL");
    Put(l_h, "\r\n");
    for (uint32_t l_u32 = OS_CFGTAG_JPEGQUANTIZATION_FIRST; l_u32 <= OS_CFGTAG_JPEGQUANTIZATION_LAST; ++l_u32)
    {
        // Tags alternate between Y and CbCr, with the quality rising by 5 every two tags; offset 0
        // gives Y_00, offset 1 CBCR_00, and offset 2 Y_05.
        uint32_t l_u32Quality = (l_u32 - OS_CFGTAG_JPEGQUANTIZATION_FIRST) / 2 * 5;
        bool l_bY = (l_u32 - OS_CFGTAG_JPEGQUANTIZATION_FIRST) % 2 == 0;
        char l_szName[48];
        snprintf(l_szName, sizeof(l_szName), "OS_CFGTAG_JPEGQUANTIZATION_%s_%02u", l_bY ? "Y" : "CBCR",
                 l_u32Quality);
        Putf(l_h, "%-48s <%s>\r\n", l_szName, l_value(OS_CFGSECTION_VYM_ALL, l_u32));
    }

    // Local items.
    if (a_pimpl->m_ppszLocalData != nullptr)
    {
        Put(l_h, "\r\n*** Local Items *************************************\r\n");
        // Local sections are identified by 1000 plus their position; each name is found by
        // scanning every entry, and a later match overrides an earlier one.
        for (uint32_t l_u32Section = 0; l_u32Section < a_pimpl->m_u32LocalSections; ++l_u32Section)
        {
            const char* l_szSection = nullptr;
            for (uint32_t l_u32 = 0; l_u32 < a_pimpl->m_u32LocalSections; ++l_u32)
            {
                if (a_pimpl->m_poslocalSections[l_u32].u32Id == 1000 + l_u32Section)
                {
                    l_szSection = a_pimpl->m_poslocalSections[l_u32].szName;
                }
            }
            if (l_szSection != nullptr)
            {
                Putf(l_h, "\r\n[%s]\r\n", l_szSection);
            }
            else
            {
                // Sections without a registered name print their id in hex, so section 0 prints
                // "[0x0003e8]".
                Putf(l_h, "\r\n[0x%06x]\r\n", 1000 + l_u32Section);
            }
            for (uint32_t l_u32Tag = 0; l_u32Tag < a_pimpl->m_u32LocalTags; ++l_u32Tag)
            {
                const char* l_szTag = nullptr;
                for (uint32_t l_u32 = 0; l_u32 < a_pimpl->m_u32LocalTags; ++l_u32)
                {
                    if (a_pimpl->m_poslocalTags[l_u32].u32Id == 1000 + l_u32Tag)
                    {
                        l_szTag = a_pimpl->m_poslocalTags[l_u32].szName;
                    }
                }
                char l_szId[16];
                if (l_szTag == nullptr)
                {
                    snprintf(l_szId, sizeof(l_szId), "0x%06x", 1000 + l_u32Tag);
                    l_szTag = l_szId;
                }
                // Local values form a section-major table; with 3 tags, section 1 tag 2 sits at
                // index 5.
                const char* l_szValue =
                    a_pimpl->m_ppszLocalData[l_u32Section * a_pimpl->m_u32LocalTags + l_u32Tag];
                Putf(l_h, "%-48s <%s>\r\n", l_szTag, l_szValue != nullptr ? l_szValue : "");
            }
        }
    }
    else
    {
        Put(l_h, "\r\n*** There are no local items ************************\r\n");
    }

    // Directories.
    Put(l_h, "\r\n*** Directories *************************************\r\n");
    Put(l_h, "\r\n");
    const char* l_szSep = "---\r\n";
    Put(l_h, l_szSep);
// The macro turns each member's name into its label, so the report shows the exact member names.
#define OS_CFG_MEMBER(a_member) PutMember(l_h, #a_member, a_pimpl->a_member)
    OS_CFG_MEMBER(m_szSystemDirectory);
    OS_CFG_MEMBER(m_szHomeDirectory);
    OS_CFG_MEMBER(m_szLibraryPath);
    Put(l_h, l_szSep);
    OS_CFG_MEMBER(m_szSharedRootWriteableDirectory);
    OS_CFG_MEMBER(m_szSharedRootCommonDirectory);
    OS_CFG_MEMBER(m_szSharedUserRootDirectory);
    OS_CFG_MEMBER(m_szSharedCommonDirectory);
    OS_CFG_MEMBER(m_szSharedDeviceDirectory);
    OS_CFG_MEMBER(m_szSharedUserDirectory);
    Put(l_h, l_szSep);
    OS_CFG_MEMBER(m_szRootWriteableDirectory);
    OS_CFG_MEMBER(m_szRootCommonDirectory);
    OS_CFG_MEMBER(m_szUserRootDirectory);
    OS_CFG_MEMBER(m_szCommonDirectory);
    OS_CFG_MEMBER(m_szUserDirectory);
    OS_CFG_MEMBER(m_szDriverDirectory);
    OS_CFG_MEMBER(m_szLogDirectory);
    OS_CFG_MEMBER(m_szFwDirectory);
    OS_CFG_MEMBER(m_szTavikDirectory);
    OS_CFG_MEMBER(m_szUiDirectory);
    OS_CFG_MEMBER(m_szTmpDirectory);
    Put(l_h, l_szSep);
    OS_CFG_MEMBER(m_szSimulatorFilename);
    Put(l_h, l_szSep);
    OS_CFG_MEMBER(m_szConfigFilenameConstIni);
    OS_CFG_MEMBER(m_szConfigFilename);
    OS_CFG_MEMBER(m_szSharedConfigFilenameConstIni);
    OS_CFG_MEMBER(m_szSharedConfigFilename);
    OS_CFG_MEMBER(m_szLogFilename);
    OS_CFG_MEMBER(m_szGuiFilename);
    Put(l_h, l_szSep);
    OS_CFG_MEMBER(m_szDesktopDirectory);
    OS_CFG_MEMBER(m_szSharedDesktopDirectory);
    OS_CFG_MEMBER(m_szMultimediaDirectory);
    OS_CFG_MEMBER(m_szVirtualizedDirectory);
    Put(l_h, l_szSep);
    OS_CFG_MEMBER(m_szApplication);
    Put(l_h, l_szSep);
    OS_CFG_MEMBER(m_szFudge);
    OS_CFG_MEMBER(m_szRootDirectory);
    OS_CFG_MEMBER(m_szModelDirectory);
    OS_CFG_MEMBER(m_szModelDirectoryReal);
    OS_CFG_MEMBER(m_szProgramFileName);
    OS_CFG_MEMBER(m_szLibraryName);
    OS_CFG_MEMBER(m_szLogTimeStamp);
    Put(l_h, l_szSep);
    OS_CFG_MEMBER(m_szTmp);
    OS_CFG_MEMBER(m_szFileData);
    OS_CFG_MEMBER(m_szUnitsBehavior);
    Put(l_h, l_szSep);
    OS_CFG_MEMBER(m_szLogDebug);
    OS_CFG_MEMBER(m_szLogFilter);
    OS_CFG_MEMBER(m_szDebugDisplayLength);
    OS_CFG_MEMBER(m_szForceSocketMonitorTimeout);
    OS_CFG_MEMBER(m_szForceUsbMonitorTimeout);
    OS_CFG_MEMBER(m_szUiTimeout);
    Put(l_h, l_szSep);
    OS_CFG_MEMBER(m_szCompanyName);
    OS_CFG_MEMBER(m_szCompanyNameShort);
    OS_CFG_MEMBER(m_szCopyright);
    OS_CFG_MEMBER(m_szProductFamily);
    OS_CFG_MEMBER(m_szProductName);
    Put(l_h, l_szSep);
#undef OS_CFG_MEMBER
    // The handle is closed whatever the individual writes returned, and success is reported once
    // the file has been opened.
    plat::FileClose(l_h);
    return OS_STS_SUCCESS;
}
