// The memory report: memory status, the largest free and used stretches of the address
// space, the modules and a page map, written beside the log. It runs when an allocation has
// failed, with the manager's lock held: every buffer is on the stack or in pages from the
// platform, and nothing takes the manager's lock.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "os_coscfg.h"
#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cosmem_diag.h"
#include "platform/platform.h"

// Builds the report's path as the directory, a "/" unless the directory already ends in the
// platform separator, the name's stem, "_HHMMSSmmm" from the time record, and then the name's
// extension. For example, directory "/var/log", name "VymMemCrash.txt" and time 14:05:09.042 give
// "/var/log/VymMemCrash_140509042.txt".
EOSSTS OsMemReportPath(const char* a_szDirectory, const char* a_szName, const OsTimeRecord* a_ptimerecord,
                       char* a_szPath, size_t a_sizetPath)
{
    // Without a usable buffer, nothing can be written, not even the empty string that the other
    // failures leave.
    if (a_szPath == nullptr || a_sizetPath == 0)
    {
        return OS_STS_BADARG;
    }
    // Cleared first, so every later failure returns an empty path rather than stale text.
    a_szPath[0] = '\0';
    if (a_szDirectory == nullptr || a_szDirectory[0] == '\0' || a_ptimerecord == nullptr)
    {
        return OS_STS_BADARG;
    }
    char l_szSuffix[32];
    std::snprintf(l_szSuffix, sizeof(l_szSuffix), "_%02d%02d%02d%03d", a_ptimerecord->u16Hour,
                  a_ptimerecord->u16Minute, a_ptimerecord->u16Second, a_ptimerecord->u16Milliseconds);
    const char* l_szName = (a_szName != nullptr && a_szName[0] != '\0') ? a_szName : "VymMem.txt";
    // The extension is the last dot of the last component.
    const char* l_szBase = l_szName;
    for (const char* l_sz = l_szName; *l_sz != '\0'; ++l_sz)
    {
        if (*l_sz == '/' || *l_sz == '\\')
        {
            l_szBase = l_sz + 1;
        }
    }
    // The dot is searched for only in the last component, so "logs.d/mem" has no extension. The
    // stem is counted from the start of the whole name, which keeps any directory part that the
    // name carries.
    const char* l_szDot = std::strrchr(l_szBase, '.');
    // For example, "VymMemCrash.txt" gives a stem of 11 characters and the extension ".txt". A
    // name with no dot is all stem and gets an empty extension.
    int l_iStem = static_cast<int>(l_szDot != nullptr ? l_szDot - l_szName : std::strlen(l_szName));
    const char* l_szExtension = l_szDot != nullptr ? l_szDot : "";
    size_t l_sizetDirectory = std::strlen(a_szDirectory);
    bool l_bSeparator = a_szDirectory[l_sizetDirectory - 1] != plat::kSeparator;
    int l_iWritten = std::snprintf(a_szPath, a_sizetPath, "%s%s%.*s%s%s", a_szDirectory,
                                   l_bSeparator ? "/" : "", l_iStem, l_szName, l_szSuffix, l_szExtension);
    // A cut path would name the wrong file, so truncation empties the buffer and reports
    // OS_STS_NOMEMORY instead.
    if (l_iWritten < 0 || static_cast<size_t>(l_iWritten) >= a_sizetPath)
    {
        a_szPath[0] = '\0';
        return OS_STS_NOMEMORY;
    }
    return OS_STS_SUCCESS;
}

namespace
{
// Bounds both the platform region and the stack array of sort indices. The bound is far below
// 65536, so each index fits in a uint16_t.
constexpr uint32_t kModulesListed = 256;
constexpr char kszRule[] = "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~";
static_assert(sizeof(kszRule) - 1 == 73, "the report's rules are 73 characters");

// Buffered writes to the report file, formatted on the stack.
class CReportWriter
{
public:
    explicit CReportWriter(plat::FileHandle a_hFile) : m_hFile(a_hFile) {}
    // Flushing here writes out whatever is still buffered when the writer leaves scope. Callers
    // that need the write status must call Flush themselves before that point.
    ~CReportWriter() { Flush(); }
    CReportWriter(const CReportWriter&) = delete;
    CReportWriter& operator=(const CReportWriter&) = delete;

    // Formats into the free part of the buffer. When the text does not fit, the buffer is flushed
    // and the same text is tried again into an empty buffer. A second miss means the line is
    // longer than the whole buffer: vsnprintf has then stored its first 8191 characters, and those
    // are kept.
    void Printf(const char* a_szFormat, ...) __attribute__((format(printf, 2, 3)))
    {
        for (int l_iTry = 0; l_iTry < 2; ++l_iTry)
        {
            size_t l_sizetRoom = sizeof(m_achBuffer) - m_sizetUsed;
            va_list l_args;
            va_start(l_args, a_szFormat);
            int l_i = std::vsnprintf(m_achBuffer + m_sizetUsed, l_sizetRoom, a_szFormat, l_args);
            va_end(l_args);
            // A formatting error adds nothing to the buffer and is remembered for Failed.
            if (l_i < 0)
            {
                m_bFailed = true;
                return;
            }
            if (static_cast<size_t>(l_i) < l_sizetRoom)
            {
                m_sizetUsed += static_cast<size_t>(l_i);
                return;
            }
            Flush();
        }
        // Longer than the whole buffer: cut (a path can be longer than any line should be).
        m_sizetUsed = sizeof(m_achBuffer) - 1;
    }

    // A short or failed write marks the writer as failed. The buffer is emptied either way, so
    // later lines are still written after an error.
    void Flush()
    {
        if (m_sizetUsed != 0 &&
            plat::FileWrite(m_hFile, m_achBuffer, m_sizetUsed) != static_cast<int64_t>(m_sizetUsed))
        {
            m_bFailed = true;
        }
        m_sizetUsed = 0;
    }

    bool Failed() const { return m_bFailed; }

private:
    plat::FileHandle m_hFile;
    char m_achBuffer[8192];
    size_t m_sizetUsed = 0;
    bool m_bFailed = false;
};

// The directory of the report: the configuration's LogDirectory, else the log file's.
bool ReportDirectory(char* a_szDirectory, size_t a_sizetDirectory)
{
    // The configured LogDirectory is used only when it fits together with its terminator.
    // Otherwise the directory is taken from the log file's name by cutting its last component. A
    // file directly under the root keeps the separator, so "/x.log" gives "/".
    COsCfg* l_poscfg = g_poscfg;
    if (l_poscfg != nullptr)
    {
        const char* l_szLogDirectory = l_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGDIRECTORY);
        if (l_szLogDirectory != nullptr && l_szLogDirectory[0] != '\0' &&
            std::strlen(l_szLogDirectory) < a_sizetDirectory)
        {
            std::strcpy(a_szDirectory, l_szLogDirectory);
            return true;
        }
    }
    COsLog* l_poslog = g_poslog;
    if (l_poslog == nullptr || l_poslog->GetFilename(a_szDirectory, a_sizetDirectory) != OS_STS_SUCCESS)
    {
        return false;
    }
    // A log name with no separator has no directory part, so the report has nowhere to go.
    char* l_szSlash = std::strrchr(a_szDirectory, plat::kSeparator);
    if (l_szSlash == nullptr)
    {
        return false;
    }
    *(l_szSlash == a_szDirectory ? l_szSlash + 1 : l_szSlash) = '\0';
    return true;
}

// The table is kept in ascending order of size, so it is walked from the last entry down to print
// the largest chunk first. Entries not filled yet are zero and print last as zero-length lines.
// Sizes are shown in decimal megabytes.
void WriteChunkTable(CReportWriter* a_pwriter, const char* a_szTitle, const OsMemChunkTable& a_table)
{
    a_pwriter->Printf("%s\r\n", a_szTitle);
    for (uint32_t l_u32 = OS_MEM_CHUNKS; l_u32-- > 0;)
    {
        const OsMemChunk& l_chunk = a_table.achunk[l_u32];
        char l_szStart[24];
        char l_szEnd[24];
        OsMemPointerText(l_chunk.u64Start, l_szStart, sizeof(l_szStart));
        OsMemPointerText(l_chunk.u64End, l_szEnd, sizeof(l_szEnd));
        a_pwriter->Printf("  %s:%s %12.3f MB\r\n", l_szStart, l_szEnd,
                          static_cast<double>(l_chunk.u64Size) / 1e6);
    }
    a_pwriter->Printf("\r\n");
}

// The module list; false when the modules could not be listed (the report ends there).
bool WriteModules(CReportWriter* a_pwriter)
{
    a_pwriter->Printf("DLLs\r\nAddress    Size     Filename\r\n%s\r\n", kszRule);
    size_t l_sizetRegion = 0;
    // The buffer comes from the platform and not from the manager's allocator. The report runs
    // after an allocation has failed, with the manager's lock held.
    plat::ModuleInfo* l_pmodules = static_cast<plat::ModuleInfo*>(
        plat::RegionAllocate(kModulesListed * sizeof(plat::ModuleInfo), &l_sizetRegion));
    if (l_pmodules == nullptr)
    {
        OSLOG(1, "mem>>> GlobalAlloc failed...");
        return false;
    }
    // A count of zero is taken to mean that listing failed. The report then ends here without the
    // key or the page map.
    size_t l_sizetModules = plat::ModulesList(l_pmodules, kModulesListed);
    if (l_sizetModules == 0)
    {
        plat::RegionFree(l_pmodules, l_sizetRegion);
        return false;
    }
    // The platform may report more modules than it was given room for. Only the first
    // kModulesListed entries are filled, so only they are sorted and printed.
    if (l_sizetModules > kModulesListed)
    {
        OSLOG(1, "mem>>> Only got %d of %d modules...", static_cast<int>(kModulesListed),
              static_cast<int>(l_sizetModules));
        l_sizetModules = kModulesListed;
    }
    // Indices are sorted rather than the entries themselves, so each module record stays where the
    // platform put it.
    uint16_t l_au16Order[kModulesListed];
    for (size_t l_i = 0; l_i < l_sizetModules; ++l_i)
    {
        l_au16Order[l_i] = static_cast<uint16_t>(l_i);
    }
    // Fixed-width addresses: their text order is their numeric order.
    std::sort(l_au16Order, l_au16Order + l_sizetModules,
              [l_pmodules](uint16_t a_u16A, uint16_t a_u16B)
              { return l_pmodules[a_u16A].u64Base < l_pmodules[a_u16B].u64Base; });
    for (size_t l_i = 0; l_i < l_sizetModules; ++l_i)
    {
        const plat::ModuleInfo& l_module = l_pmodules[l_au16Order[l_i]];
        char l_szBase[24];
        OsMemPointerText(l_module.u64Base, l_szBase, sizeof(l_szBase));
        a_pwriter->Printf("%s %10llu %s\r\n", l_szBase, static_cast<unsigned long long>(l_module.u64Size),
                          l_module.szPath);
    }
    plat::RegionFree(l_pmodules, l_sizetRegion);
    return true;
}

// Prints the working set as one line per 64-page stretch. Each line shows one letter per page in
// the working set and "." for the others. Stretches with no pages are left out, and a blank line
// marks each gap between printed stretches.
void WritePageMap(CReportWriter* a_pwriter, const OsMemWorkingSet& a_workingset, uint64_t a_u64Top)
{
    a_pwriter->Printf("Memory Dump\r\n%s\r\n\r\n", kszRule);
    bool l_bAny = false;
    uint64_t l_u64Previous = 0;
    size_t l_i = 0;
    while (l_i < a_workingset.sizetEntries)
    {
        // Entries carry the page address together with attribute bits, so only the masked part is
        // compared against addresses.
        uint64_t l_u64Page = a_workingset.pu64Entries[l_i] & plat::kWorkingSetPageMask;
        if (l_u64Page < OS_MEM_MAP_FIRST)
        {
            ++l_i;
            continue;
        }
        // The entries are sorted by address, so once one reaches the top, every later entry does
        // as well.
        if (l_u64Page >= a_u64Top)
        {
            break;
        }
        // Rounds down to a 256 KiB boundary. For example, page 0x41000 lies in stretch 0x40000,
        // where it is character (0x41000 - 0x40000) / 4096 = 1.
        uint64_t l_u64Stretch = l_u64Page - (l_u64Page % OS_MEM_MAP_STRETCH);
        char l_szPages[65];
        std::memset(l_szPages, '.', 64);
        l_szPages[64] = '\0';
        // Fills this stretch's line from consecutive entries until one belongs to a later stretch.
        // That entry then starts the next outer pass.
        while (l_i < a_workingset.sizetEntries)
        {
            uint64_t l_u64Entry = a_workingset.pu64Entries[l_i];
            uint64_t l_u64At = l_u64Entry & plat::kWorkingSetPageMask;
            if (l_u64At >= l_u64Stretch + OS_MEM_MAP_STRETCH)
            {
                break;
            }
            l_szPages[(l_u64At - l_u64Stretch) / OS_MEM_REPORT_PAGE] = OsMemPageLetter(l_u64Entry);
            ++l_i;
        }
        // No blank line precedes the first printed stretch. After that, a stretch that does not
        // directly follow the previous one is set apart by a blank line.
        if (l_bAny && l_u64Stretch != l_u64Previous + OS_MEM_MAP_STRETCH)
        {
            a_pwriter->Printf("\r\n");
        }
        char l_szStretch[24];
        OsMemPointerText(l_u64Stretch, l_szStretch, sizeof(l_szStretch));
        a_pwriter->Printf("%s %s\r\n", l_szStretch, l_szPages);
        l_bAny = true;
        l_u64Previous = l_u64Stretch;
    }
}

// Everything after the file is open; false when the report stays incomplete.
bool WriteReport(CReportWriter* a_pwriter, const OsTimeRecord& a_timerecord)
{
    // Checked before anything is written, so a process whose page tables cannot be read gets a
    // report with no content at all.
    if (!OsMemWorkingSetFacilities())
    {
        return false;
    }
    plat::MemoryFacts l_facts;
    if (!plat::GetMemoryFacts(&l_facts))
    {
        // A failed query leaves every memory fact at zero rather than at undefined values.
        std::memset(&l_facts, 0, sizeof(l_facts));
    }
    uint64_t l_u64PageFileTotal = 0;
    uint64_t l_u64PageFileAvailable = 0;
    plat::PageFileInfo(&l_u64PageFileTotal, &l_u64PageFileAvailable);

    OsMemWorkingSet l_workingset;
    // Nothing has been taken when this fails, so there is nothing to release.
    if (!OsMemWorkingSetTake(&l_workingset))
    {
        return false;
    }
    uint64_t l_u64Top = plat::UserAddressTop();
    OsMemChunks l_chunks;
    // The page map below uses the same top address, so the chunk tables and the map cover the same
    // range.
    OsMemChunksFind(l_workingset.pu64Entries, l_workingset.sizetEntries, l_u64Top, &l_chunks);

    char l_szProgram[OS_PATH_SIZE];
    if (!plat::ProgramPath(l_szProgram, sizeof(l_szProgram)))
    {
        l_szProgram[0] = '\0';
    }
    const double l_dMB = 1e6;
    a_pwriter->Printf("VYM Memory Dump (%04d/%02d/%02d %02d:%02d:%02d.%03d)\r\n\r\n", a_timerecord.u16Year,
                      a_timerecord.u16Month, a_timerecord.u16Day, a_timerecord.u16Hour,
                      a_timerecord.u16Minute, a_timerecord.u16Second, a_timerecord.u16Milliseconds);
    // The services are started for the program itself: it is also the module.
    a_pwriter->Printf("Application:          %s\r\nModule:               %s\r\n\r\n", l_szProgram,
                      l_szProgram);
    a_pwriter->Printf("Memory Load:          %d%% in use\r\n", static_cast<int>(l_facts.u32MemoryLoad));
    a_pwriter->Printf("Total Physical:   %12.3f MB\r\n",
                      static_cast<double>(l_facts.u64TotalPhysical) / l_dMB);
    a_pwriter->Printf("Total Virtual:    %12.3f MB\r\n",
                      static_cast<double>(l_facts.u64TotalVirtual) / l_dMB);
    a_pwriter->Printf("Total Pagefile:   %12.3f MB\r\n", static_cast<double>(l_u64PageFileTotal) / l_dMB);
    a_pwriter->Printf("Avail Physical:   %12.3f MB\r\n",
                      static_cast<double>(l_facts.u64AvailablePhysical) / l_dMB);
    a_pwriter->Printf("Avail Virtual:    %12.3f MB\r\n",
                      static_cast<double>(l_facts.u64AvailableVirtual) / l_dMB);
    a_pwriter->Printf("Avail Pagefile:   %12.3f MB\r\n", static_cast<double>(l_u64PageFileAvailable) / l_dMB);
    a_pwriter->Printf("Avail Extended:   %12.3f MB\r\n\r\n", 0.0);
    // Counted in 4096-byte report pages, whatever the system's own page size is.
    a_pwriter->Printf("Bytes:            %12.3f MB\r\n",
                      static_cast<double>(l_workingset.sizetEntries * OS_MEM_REPORT_PAGE) / l_dMB);
    a_pwriter->Printf("Pages:            %12d\r\n", static_cast<int>(l_workingset.sizetEntries));
    a_pwriter->Printf("Free Chunks:      %12d\r\n", static_cast<int>(l_chunks.u32FreeCount));
    a_pwriter->Printf("Used Chunks:      %12d\r\n\r\n", static_cast<int>(l_chunks.u32UsedCount));
    WriteChunkTable(a_pwriter, "Top 16 Largest Contiguous Free Chunks in User-Space:", l_chunks.tableFree);
    WriteChunkTable(a_pwriter, "Top 16 Largest Contiguous Used Chunks in User-Space:", l_chunks.tableUsed);
    // The key and the page map follow only a complete module list.
    bool l_bComplete = WriteModules(a_pwriter);
    if (l_bComplete)
    {
        a_pwriter->Printf("\r\nKey\r\n%s\r\n\r\n"
                          "r - readonly          w - read/write       x - executable\r\n"
                          "c - copy-on-write     g - guard page       ? - not accessed\r\n"
                          ". - free              (uppercase means it's shared)\r\n\r\n",
                          kszRule);
        WritePageMap(a_pwriter, l_workingset, l_u64Top);
    }
    // Released on both the complete and the incomplete path. Each path reaches this point after
    // the working set was taken.
    OsMemWorkingSetRelease(&l_workingset);
    return l_bComplete;
}
} // namespace

// Writes the report to a time-stamped file beside the log. Success requires both a complete report
// and a file write with no failure.
EOSSTS OsMemCrashReportWrite(const char* a_szName)
{
    if (OsLogIsOn())
    {
        OSLOG(4, "mem>>> DumpSystem running...");
    }
    char l_szDirectory[OS_PATH_SIZE];
    if (!ReportDirectory(l_szDirectory, sizeof(l_szDirectory)))
    {
        return OS_STS_NOLOGDIR;
    }
    OsTimeRecord l_timerecord;
    // Read once, so the file name and the report's heading carry the same time.
    OsTimeGetLocal(&l_timerecord, 0);
    char l_szPath[OS_PATH_SIZE];
    if (OsMemReportPath(l_szDirectory, a_szName, &l_timerecord, l_szPath, sizeof(l_szPath)) != OS_STS_SUCCESS)
    {
        OSLOG(1, "mem>>> error creating...<%s>", l_szDirectory);
        return OS_STS_FAIL;
    }
    // Opened for writing, created if missing, emptied if present, and not followed through a
    // symbolic link.
    plat::FileHandle l_hFile = plat::FileOpen(l_szPath, plat::kOpenWrite | plat::kOpenCreate |
                                                            plat::kOpenTruncate | plat::kOpenNoFollow);
    if (l_hFile == plat::kInvalidFile)
    {
        OSLOG(1, "mem>>> error creating...<%s>", l_szPath);
        return OS_STS_FAIL;
    }
    bool l_bComplete;
    bool l_bWritten;
    {
        CReportWriter l_writer(l_hFile);
        l_bComplete = WriteReport(&l_writer, l_timerecord);
        // Flushed here so that Failed covers the last buffered lines before it is read. The
        // destructor's own flush then finds an empty buffer.
        l_writer.Flush();
        l_bWritten = !l_writer.Failed();
    }
    // Closed only after the writer's scope has ended, so no write can follow the close.
    plat::FileClose(l_hFile);
    if (!l_bWritten)
    {
        OSLOG(1, "mem>>> error writing...<%s>", l_szPath);
    }
    return l_bComplete && l_bWritten ? OS_STS_SUCCESS : OS_STS_FAIL;
}

// The status of the report is discarded.
void DumpSystem(const char* a_szName)
{
    OsMemCrashReportWrite(a_szName);
}
