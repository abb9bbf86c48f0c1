// The log sink: level gate, source filter, thread slots, line layout, header lines.
#include "os_coslog.h"

#include "os_coscfg.h"
#include "os_cosresource.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "os_cossync.h"
#include "platform/platform.h"

// Writes formatted log messages from many threads into one file. OsLogMessageV gates each message
// by level and source filter, claims a per-thread slot and builds a fixed prefix plus the message
// text, then appends one CR LF line under a spin lock. Before that line it writes the header lines
// that are still due. The COsLog constructor and Configure set the path, debug word and filter in
// COsLogImpl, and the small getters and setters read or change that state. Each message opens the
// file, writes and closes it again. A thread-local mark stops a message logged from inside a write
// from taking the lock a second time. g_poslog points at the last log constructed and is cleared
// when that log is destroyed.
COsLog* g_poslog = nullptr;

namespace
{
// The shared buffer for lines too long for a slot's own buffer. The constructor allocates it once,
// and it is only used under the lock.
constexpr size_t kLineBufferSize = 1048576;
// A thread that finds all of these slots held by live threads gets -1 from FindSlot, and its
// messages are dropped.
constexpr int kSlotCount = 64;
// So SetFragments keeps at most 31 fragments, and Filtered stops at the first null entry.
constexpr int kFragmentCount = 32; // the last entry is the end marker
// Covers the terminator too, so a filter keeps at most 127 characters; Configure cuts its expanded
// text to fit.
constexpr size_t kFilterSize = 128;
constexpr size_t kNameSize = 64;
// Size of a slot's szLine and szOut. A message that does not fit behind the prefix in szOut is
// formatted into the shared buffer instead.
constexpr size_t kSlotLineSize = 4096;
// The widest prefix OsLogMessageV builds, with a 20-digit thread id and 11-character numbers and
// the time fields in range, is 97 characters.
constexpr size_t kPrefixSize = 128;
// Printed in the appInfo and dllInfo lines when no build or package version was found.
constexpr const char* kNoneProvided = "(none provided)";

// Keyword lists of the source filter. XML: the document reader and the task writer. WIRE:
// what goes to and comes from a driver (the command session and the file object). TWAIN:
// the simulated driver and the allocator that hosts the data source manager's memory.
struct FilterKeyword
{
    // Matched against a whole filter word, ignoring case.
    const char* szKeyword;
    // Blank-separated fragments that replace the keyword in the expanded filter.
    const char* szFragments;
};
// Configure checks every entry for each filter word; since the keywords differ, at most one entry
// matches a given word.
constexpr FilterKeyword kFilterKeywords[] = {
    {"TWAIN", "simdriver os_cosmem"},
    {"WIRE", "cdrivercommands os_cosfile"},
    {"XML", "os_cosxml os_cosxmltask"},
};

// Indexed by the process integrity level masked to its low three bits, so every value picks one of
// the eight names.
constexpr const char* kIntegrityNames[8] = {"undefined", "protected-low",  "low",  "protected-medium",
                                            "medium",    "protected-high", "high", "last"};

// Called under the log lock just before each message line is written. It applies to every log in
// the process.
std::atomic<void (*)(void*)> s_pfnWriteHook{nullptr};
std::atomic<void*> s_pvWriteHookContext{nullptr};

// The version facts of the header lines come from modules that sit on top of the log. Each
// finder below answers "nothing" until its module provides it.

// The version record the build writes into a program or library file (four numbers, most
// significant first; zeros without a record).
bool LogFindFileVersion(const char* a_szModulePath, uint32_t a_au32Version[4])
{
    // Zeroed first, so the header can print four numbers even when no record is found; WriteHeader
    // ignores the return value.
    a_au32Version[0] = a_au32Version[1] = a_au32Version[2] = a_au32Version[3] = 0;
    plat::VersionRecord l_record;
    if (a_szModulePath == nullptr || a_szModulePath[0] == 0 ||
        !plat::ReadVersionRecord(a_szModulePath, &l_record))
    {
        return false;
    }
    for (int l_i = 0; l_i < 4; ++l_i)
    {
        // Each 16-bit field of the record is widened into one place of the result.
        a_au32Version[l_i] = l_record.au16FileVersion[l_i];
    }
    return true;
}

// The configuration's version values in their eight-digit form; nothing when there is no
// configuration or none of the values is set. Reads the values only: it neither logs nor
// suspends the log, as it runs inside a write.
bool LogFindConfigVersion(char* a_szVersion, size_t a_sizetVersion)
{
    // A zero-sized buffer is left untouched.
    if (a_sizetVersion > 0)
    {
        a_szVersion[0] = 0;
    }
    const COsCfg* l_poscfg = g_poscfg;
    if (l_poscfg == nullptr)
    {
        return false;
    }
    // The four parts in order: major, minor, patch, build.
    const uint32_t l_au32Tag[4] = {OS_CFGTAG_VERSION_MAJORNUM, OS_CFGTAG_VERSION_MINORNUM,
                                   OS_CFGTAG_VERSION_PATCHNUM, OS_CFGTAG_VERSION_BUILDNUM};
    long l_alValue[4];
    bool l_bAny = false;
    for (int l_i = 0; l_i < 4; ++l_i)
    {
        const char* l_szValue = l_poscfg->GetValue(OS_CFGSECTION_MAIN, l_au32Tag[l_i]);
        // The result counts as found if at least one of the four values is set and not empty.
        l_bAny = l_bAny || (l_szValue != nullptr && l_szValue[0] != 0);
        // strtol with base 0 reads "0x10" as 16 and "010" as 8, and a missing value counts as 0.
        // For example, values 1, 2, 3 and 45 give "01020345"; a value over 99 prints all its
        // digits, so the text gets longer.
        l_alValue[l_i] = l_szValue != nullptr ? strtol(l_szValue, nullptr, 0) : 0;
    }
    if (!l_bAny)
    {
        return false;
    }
    return snprintf(a_szVersion, a_sizetVersion, "%02ld%02ld%02ld%02ld", l_alValue[0], l_alValue[1],
                    l_alValue[2], l_alValue[3]) > 0;
}

// The text of the program's "VERSION" block (at most 31 characters), read without the
// tracked allocator: a log line written while the allocator holds its lock may trigger the
// header, so going through the allocator here would wait on that lock for ever.
bool LogFindPackageVersion(char* a_szVersion, size_t a_sizetVersion)
{
    // A zero-sized buffer cannot even take the terminator.
    if (a_sizetVersion == 0)
    {
        return false;
    }
    a_szVersion[0] = 0;
    // Only the existence of a configuration is checked here; its values are not read.
    if (g_poscfg == nullptr)
    {
        return false;
    }
    char l_szText[32];
    uint64_t l_u64Size = 0;
    // Asks for at most 31 bytes, so there is always room for a terminator in l_szText.
    if (OsResourceCopy(OS_RESOURCE_LOCAL, "VERSION", l_szText, sizeof(l_szText) - 1, &l_u64Size) !=
        OS_STS_SUCCESS)
    {
        return false;
    }
    // The resource text may have no terminator of its own. One is put after the reported size,
    // capped at position 31.
    l_szText[l_u64Size < sizeof(l_szText) - 1 ? l_u64Size : sizeof(l_szText) - 1] = 0;
    // Cut to the caller's buffer, leaving room for its terminator.
    size_t l_sizet = strnlen(l_szText, a_sizetVersion - 1);
    memcpy(a_szVersion, l_szText, l_sizet);
    a_szVersion[l_sizet] = 0;
    // An empty text counts as not found.
    return l_sizet > 0;
}

// The configuration's DebugDisplayLength value (numbers with base auto-detection).
int32_t LogFindDisplayLength()
{
    const COsCfg* l_poscfg = g_poscfg;
    const char* l_szValue =
        l_poscfg != nullptr ? l_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_DEBUGDISPLAYLENGTH) : nullptr;
    // With no configuration or no value the length is 0. Otherwise strtol with base 0 reads
    // decimal, "0x" hexadecimal and leading-zero octal.
    return l_szValue != nullptr ? static_cast<int32_t>(strtol(l_szValue, nullptr, 0)) : 0;
}

char ToLower(char a_c)
{
    // Converts ASCII letters only, without the locale.
    return (a_c >= 'A' && a_c <= 'Z') ? static_cast<char>(a_c - 'A' + 'a') : a_c;
}

// Lower-cases the text in place.
void LowerCase(char* a_sz)
{
    for (; *a_sz != 0; ++a_sz)
    {
        *a_sz = ToLower(*a_sz);
    }
}

// Compares exactly a_sizet characters and does not stop at a terminator, so both texts must be at
// least that long; Configure checks the lengths before calling.
bool EqualNoCase(const char* a_sz1, const char* a_sz2, size_t a_sizet)
{
    for (size_t l_i = 0; l_i < a_sizet; ++l_i)
    {
        if (ToLower(a_sz1[l_i]) != ToLower(a_sz2[l_i]))
        {
            return false;
        }
    }
    return true;
}

// Both separator forms are accepted on every platform.
bool IsSeparator(char a_c)
{
    return a_c == '/' || a_c == '\\';
}

// Rewrites both separator forms in place as plat::kSeparator.
void ToPlatformSeparators(char* a_sz)
{
    for (; *a_sz != 0; ++a_sz)
    {
        if (IsSeparator(*a_sz))
        {
            *a_sz = plat::kSeparator;
        }
    }
}

// Copies at most a_sizetDst - 1 characters and terminates; the text is cut when it is longer.
void CopyCut(char* a_szDst, size_t a_sizetDst, const char* a_szSrc)
{
    // a_sizetDst must be at least 1, since one byte is always kept for the terminator.
    size_t l_n = strnlen(a_szSrc, a_sizetDst - 1);
    memcpy(a_szDst, a_szSrc, l_n);
    a_szDst[l_n] = 0;
}

// Formats a path; false, and the path untouched, when it would not fit (a cut name would be
// another file).
__attribute__((format(printf, 3, 4))) bool PathPrintf(char* a_szPath, size_t a_sizetPath,
                                                      const char* a_szFormat, ...)
{
    // Formatting into scratch first means a result that does not fit leaves a_szPath unchanged.
    char l_szPath[OS_PATH_SIZE * 2];
    va_list l_valist;
    va_start(l_valist, a_szFormat);
    int l_i = vsnprintf(l_szPath, sizeof(l_szPath), a_szFormat, l_valist);
    va_end(l_valist);
    // l_i does not count the terminator, so the result fits only when l_i < a_sizetPath. With a
    // size of 260, a 260-character result is refused.
    if (l_i < 0 || static_cast<size_t>(l_i) >= a_sizetPath)
    {
        return false;
    }
    // The +1 copies the terminator as well.
    memcpy(a_szPath, l_szPath, static_cast<size_t>(l_i) + 1);
    return true;
}

bool IsEnvironmentForm(const char* a_szSpec)
{
    // Any spec with an '@' after its first character counts; the first character itself is not
    // checked.
    return a_szSpec[0] != 0 && strchr(a_szSpec + 1, '@') != nullptr;
}

// "@VAR@rest": the variable's value (default ".") followed directly by the rest.
void ExpandEnvironmentForm(const char* a_szSpec, char* a_szPath, size_t a_sizetPath)
{
    // The last '@' ends the name, so in "@LOGS@/app.log" the name is "LOGS" and the rest is
    // "/app.log".
    const char* l_pcLast = strrchr(a_szSpec + 1, '@');
    char l_szName[OS_PATH_SIZE];
    size_t l_sizetName = static_cast<size_t>(l_pcLast - (a_szSpec + 1));
    // A name longer than the buffer is cut.
    if (l_sizetName >= sizeof(l_szName))
    {
        l_sizetName = sizeof(l_szName) - 1;
    }
    memcpy(l_szName, a_szSpec + 1, l_sizetName);
    l_szName[l_sizetName] = 0;
    char l_szValue[OS_PATH_SIZE];
    // An empty or unset variable becomes ".". For example, "@LOGS@/app.log" with LOGS unset gives
    // "./app.log".
    if (l_szName[0] == 0 || !plat::GetEnv(l_szName, l_szValue, sizeof(l_szValue)))
    {
        strcpy(l_szValue, ".");
    }
    // snprintf returns the full length, so a result at or beyond the buffer size was cut.
    if (snprintf(a_szPath, a_sizetPath, "%s%s", l_szValue, l_pcLast + 1) >= static_cast<int>(a_sizetPath))
    {
        a_szPath[0] = 0; // a cut name would be another file
    }
}

// The 17-digit form of a time; the buffer holds at least 32 bytes.
void TimeStamp(const plat::CalendarTime& a_time, char* a_szStamp)
{
    // Year in four digits, month, day, hour, minute and second in two each, and milliseconds in
    // three: 4 + 5 * 2 + 3 = 17 digits. The modulo keeps each field within its width.
    snprintf(a_szStamp, 32, "%.4u%.2u%.2u%.2u%.2u%.2u%.3u", a_time.year % 10000u, a_time.month % 100u,
             a_time.day % 100u, a_time.hour % 100u, a_time.minute % 100u, a_time.second % 100u,
             a_time.millisecond % 1000u);
}

// VYM_LOGDIR, when set and not empty, puts the log into that directory under a time stamp.
void ApplyLogDir(char* a_szPath, size_t a_sizetPath)
{
    // The result is "<dir>/vym_<stamp>.log" with a forward slash, and it replaces the whole path
    // given. The stamp is the current time, so every call gives a new name.
    char l_szDir[OS_PATH_SIZE];
    if (!plat::GetEnv("VYM_LOGDIR", l_szDir, sizeof(l_szDir)) || l_szDir[0] == 0)
    {
        return;
    }
    plat::CalendarTime l_time;
    plat::LocalNow(&l_time);
    char l_szStamp[32];
    TimeStamp(l_time, l_szStamp);
    char l_szPath[OS_PATH_SIZE];
    // When the new path is too long for a_szPath, the path given is kept.
    if (snprintf(l_szPath, sizeof(l_szPath), "%s/vym_%s.log", l_szDir, l_szStamp) <
        static_cast<int>(a_sizetPath))
    {
        CopyCut(a_szPath, a_sizetPath, l_szPath);
    }
}

// Creates every directory of the path but the last component. The path is changed.
void CreateParents(char* a_szPath)
{
    // Fold runs of separators so that no component is empty.
    char* l_pcOut = a_szPath;
    // Also turns both separator forms into plat::kSeparator; "a//b\\c" becomes "a/b/c" where '/'
    // is the separator.
    for (const char* l_pcIn = a_szPath; *l_pcIn != 0; ++l_pcIn)
    {
        if (IsSeparator(*l_pcIn) && l_pcOut > a_szPath && l_pcOut[-1] == plat::kSeparator)
        {
            continue;
        }
        *l_pcOut++ = IsSeparator(*l_pcIn) ? plat::kSeparator : *l_pcIn;
    }
    *l_pcOut = 0;
    // Without any separator there is no directory to create.
    char* l_pcLast = strrchr(a_szPath, plat::kSeparator);
    if (l_pcLast == nullptr)
    {
        return;
    }
    // Starting one past the first character keeps a leading separator from turning the path into
    // an empty string. Each separator up to the last one is zeroed for a moment, so "a/b/c.log"
    // creates "a" and then "a/b". The results are not checked; the open that follows shows whether
    // it worked.
    for (char* l_pc = a_szPath + 1; l_pc <= l_pcLast; ++l_pc)
    {
        if (*l_pc != plat::kSeparator)
        {
            continue;
        }
        *l_pc = 0;
        // A drive ("c:") is not a directory to create.
        if (l_pc[-1] != ':')
        {
            plat::DirectoryCreate(a_szPath);
        }
        *l_pc = plat::kSeparator;
    }
}

// Creates the directory itself and all of its parents.
void CreateDirectoryWithParents(const char* a_szDir)
{
    char l_szScratch[OS_PATH_SIZE + 2];
    // The trailing separator makes the directory's own name a parent component, so CreateParents
    // creates it too. The scratch buffer has two extra bytes for the separator and the terminator.
    snprintf(l_szScratch, sizeof(l_szScratch), "%s/", a_szDir);
    CreateParents(l_szScratch);
}

// True when the directory part of the path exists ("." for a bare file name).
bool DirectoryOfPathExists(const char* a_szPath)
{
    const char* l_pcLast = nullptr;
    for (const char* l_pc = a_szPath; *l_pc != 0; ++l_pc)
    {
        if (IsSeparator(*l_pc))
        {
            l_pcLast = l_pc;
        }
    }
    if (l_pcLast == nullptr)
    {
        // A bare file name lives in the current directory.
        return plat::DirectoryExists(".");
    }
    if (l_pcLast == a_szPath)
    {
        // "/x.log" has only the root as its directory.
        return plat::DirectoryExists("/");
    }
    char l_szDir[OS_PATH_SIZE];
    size_t l_n = static_cast<size_t>(l_pcLast - a_szPath);
    // A directory part too long for the buffer counts as missing.
    if (l_n >= sizeof(l_szDir))
    {
        return false;
    }
    memcpy(l_szDir, a_szPath, l_n);
    l_szDir[l_n] = 0;
    return plat::DirectoryExists(l_szDir);
}

// Decimal text with at least a_iDigits digits (zeros in front), right-aligned in a_iWidth
// characters: what "%*.*d" prints, without the format parser on every line. Returns the new end.
char* PutNumber(char* a_pc, bool a_bNegative, uint64_t a_u64Magnitude, int a_iDigits, int a_iWidth)
{
    // Digits are built lowest first. 24 places hold the 20 digits of any uint64_t plus a sign, but
    // a_iDigits must stay below 24; the callers here ask for at most 5.
    char l_ac[24];
    int l_n = 0;
    do
    {
        l_ac[l_n++] = static_cast<char>('0' + a_u64Magnitude % 10);
        a_u64Magnitude /= 10;
    } while (a_u64Magnitude != 0);
    while (l_n < a_iDigits)
    {
        l_ac[l_n++] = '0';
    }
    if (a_bNegative)
    {
        l_ac[l_n++] = '-';
    }
    // For example, magnitude 42, negative, 3 digits and width 6: the digits "042" get a sign and
    // two blanks in front, giving "  -042".
    for (int l_i = l_n; l_i < a_iWidth; ++l_i)
    {
        *a_pc++ = ' ';
    }
    while (l_n > 0)
    {
        *a_pc++ = l_ac[--l_n];
    }
    return a_pc;
}

char* PutSigned(char* a_pc, int64_t a_s64Value, int a_iDigits, int a_iWidth)
{
    // The negation is done in unsigned arithmetic, so the most negative int64_t gives its
    // magnitude 2^63 without overflow.
    uint64_t l_u64 =
        a_s64Value < 0 ? 0 - static_cast<uint64_t>(a_s64Value) : static_cast<uint64_t>(a_s64Value);
    return PutNumber(a_pc, a_s64Value < 0, l_u64, a_iDigits, a_iWidth);
}

bool IsMemoryLevel(uint32_t a_u32Level)
{
    // The levels that pass the OS_DEBUG_MEMONLY gate in OsLogMessageV.
    return a_u32Level == 256 || a_u32Level == 4352 || a_u32Level == 33024 || a_u32Level == 33280;
}

// The working state of one thread's message. Once a thread has claimed the slot, only that thread
// writes most of these fields, so they are filled without the lock. bInUse detects a call that
// comes back in from the same thread.
struct OsLogSlot
{
    // The caller's last error at the moment the message came in, printed in the prefix.
    uint32_t u32LastError;
    char szSource[OS_PATH_SIZE];
    // The source line of the message, printed right-aligned in five places.
    int32_t lLine;
    // Local time of the message, taken before the lock.
    plat::CalendarTime time;
    char szPath[OS_PATH_SIZE];    // this line's file name
    uint32_t u32PathGeneration;   // the log's path generation szPath was copied at (0: none)
    char szScratch[OS_PATH_SIZE]; // creating missing directories
    char szPrefix[kPrefixSize];   // the prefix behind the sequence column
    // Length of szPrefix, which has no terminator.
    size_t sizetPrefix;
    char szLine[kSlotLineSize]; // header lines
    char szOut[kSlotLineSize];  // this thread's line; the sequence goes in front under the lock
    // 0 marks a free slot. It is atomic because FindSlot scans it without the lock.
    std::atomic<uint64_t> u64ThreadId;
    // Set while this thread is inside OsLogMessageV.
    bool bInUse;
    // 'E', 'A' or 'P' for error, assert and milestone, '.' for every other level.
    char cLevel;
    // Open only for the length of one message.
    plat::FileHandle hFile;
    // What the last FileWrite returned.
    int64_t s64Written;
};

// The slot this thread last used, and the log it belongs to. It is checked against both the log
// and the thread id, so a slot taken over by another thread, or another log's slot, is not reused.
thread_local struct
{
    const void* pvLog;
    int iSlot;
} t_slothint = {nullptr, -1};

// The log whose lock this thread holds while it writes. A message logged from in there (by a
// call the header makes, say) must neither wait for that lock nor write.
thread_local const void* t_pvWritingLog = nullptr;

// Sets the thread's writing mark for a scope. Declaring it after the lock guard means it is
// destroyed first, so the mark is cleared before the lock is released.
class CWritingMark
{
public:
    explicit CWritingMark(const void* a_pvLog) { t_pvWritingLog = a_pvLog; }
    ~CWritingMark() { t_pvWritingLog = nullptr; }
    CWritingMark(const CWritingMark&) = delete;
    CWritingMark& operator=(const CWritingMark&) = delete;
};
} // namespace

// All the state behind COsLog. The plain fields are mostly read and changed under oslock. The
// atomics let OsLogMessageV check its gates and the path generation without taking the lock.
class COsLogImpl
{
public:
    OsSpinLock oslock = 0;
    // The debug word with the aux and level-32 bits taken out.
    std::atomic<uint32_t> u32Debug{0};
    // Points to u8StateWord until Configure supplies another byte. That byte is not owned here and
    // must outlive its use.
    uint8_t* pu8State = nullptr;
    bool bAssertEcho = false;
    // Set by the constructor and by every Configure. The next write then looks at VYM_DEBUGDIR
    // once.
    std::atomic<bool> bFirstWritePending{false};
    const char* apszFragments[kFragmentCount] = {};
    char szFilter[kFilterSize] = {};
    char szFragments[kFilterSize] = {}; // the filter text split in place; the fragments point here
    char szPath[OS_PATH_SIZE] = {};
    // The debug value exactly as passed in, printed in the first header line.
    int32_t lHeaderDebug = 0;
    // The filter as passed in, or as Configure expanded it, printed in the first header line.
    char szHeaderFilter[kFilterSize] = {};
    uint32_t u32AuxFlag = 0;
    char szName[kNameSize] = {};
    // The system, appInfo and dllInfo lines are each written once per log object, even after a
    // path change. A new file gets only the first header line again.
    uint32_t u32SystemLinesWritten = 0;
    // Set by OS_DEBUG_APPEND in Configure. It keeps the file's contents when a new header starts.
    uint32_t u32Append = 0;
    uint32_t u32AppInfoWritten = 0;
    uint32_t u32DllInfoWritten = 0;
    // Set for each new file. WriteHeader then truncates the file, unless appending, and writes the
    // first line.
    uint32_t u32HeaderPending = 0;
    // -1 until the first header line, which sets it to 0. Every later line increments it.
    int32_t lSequence = -1;
    // Switched on by the first message that sees OS_DEBUG_FLUSH. From then on every line is
    // flushed.
    std::atomic<uint32_t> u32FlushAlways{0};
    // Nonzero stops every write. It is set when there is no path, or when all opens have failed.
    std::atomic<uint32_t> u32Suspended{0};
    // The only gate for OS_LOG_EXTRA messages.
    std::atomic<uint32_t> u32Level32On{0};
    // Once set, the check that the path's directory exists is not repeated.
    std::atomic<bool> bDirectorySeen{false};
    // Changed with every new log path, so that a thread re-reads the path under the lock only then.
    std::atomic<uint32_t> u32PathGeneration{1};
    std::atomic<bool> bErrorsOnly{false};
    OsLogSlot aslot[kSlotCount] = {};
    // The default state byte. GetStateOrZero reports its value 9 as 0.
    uint8_t u8StateWord = 9;
    char* pszLineBuffer = nullptr; // kLineBufferSize bytes
    // The file that holds the services library: a shared library, or the program itself
    // when it links the library statically. Empty when unknown.
    char szLibraryPath[OS_PATH_SIZE] = {};

    void SetFragments(const char* a_szFilter);
    int FindSlot(uint64_t a_u64ThreadId);
    bool Filtered(const char* a_szSource) const;
    void WriteHeader(OsLogSlot* a_pslot, bool a_bZero);
    void WriteLine(OsLogSlot* a_pslot, int32_t a_lSequence, const char* a_szText, size_t a_sizetText);
    void Flush(const char* a_szPath);
};

// Splits the lower-cased filter at blanks and tabs into the fragment list. Fragments past the
// list's 31 places are ignored.
void COsLogImpl::SetFragments(const char* a_szFilter)
{
    // The filter is copied first, because the fragments point into szFragments, and szFilter can
    // then change without moving them.
    CopyCut(szFragments, sizeof(szFragments), a_szFilter);
    LowerCase(szFragments);
    int l_iCount = 0;
    char* l_pc = szFragments;
    while (*l_pc != 0)
    {
        // Blanks become terminators, which ends the previous fragment. For example, "Foo  ~bar"
        // gives the fragments "foo" and "~bar".
        while (*l_pc == ' ' || *l_pc == '\t')
        {
            *l_pc++ = 0;
        }
        if (*l_pc == 0)
        {
            break;
        }
        // Words beyond the 31 places are still scanned but not kept.
        if (l_iCount < kFragmentCount - 1)
        {
            apszFragments[l_iCount++] = l_pc;
        }
        while (*l_pc != 0 && *l_pc != ' ' && *l_pc != '\t')
        {
            ++l_pc;
        }
    }
    // The null entries mark the end of the list.
    for (int l_i = l_iCount; l_i < kFragmentCount; ++l_i)
    {
        apszFragments[l_i] = nullptr;
    }
}

// True means the message is dropped. If there are any wanted fragments (not starting with '~'),
// the source must contain one of them. Then any "~x" whose x occurs in the source drops it, so
// exclusions win. With "cos ~cosmem", "os_cosfile" is kept, while "os_cosmem" and "simdriver" are
// dropped. Matches are substrings of the lower-cased source.
bool COsLogImpl::Filtered(const char* a_szSource) const
{
    bool l_bAnyWanted = false;
    bool l_bWanted = false;
    for (int l_i = 0; l_i < kFragmentCount && apszFragments[l_i] != nullptr; ++l_i)
    {
        const char* l_szFragment = apszFragments[l_i];
        if (l_szFragment[0] == '~')
        {
            continue;
        }
        l_bAnyWanted = true;
        if (strstr(a_szSource, l_szFragment) != nullptr)
        {
            l_bWanted = true;
            break;
        }
    }
    if (l_bAnyWanted && !l_bWanted)
    {
        return true;
    }
    for (int l_i = 0; l_i < kFragmentCount && apszFragments[l_i] != nullptr; ++l_i)
    {
        const char* l_szFragment = apszFragments[l_i];
        // A lone "~" names nothing; it must not silence every source.
        if (l_szFragment[0] == '~' && l_szFragment[1] != 0 && strstr(a_szSource, l_szFragment + 1) != nullptr)
        {
            return true;
        }
    }
    return false;
}

// The calling thread's slot, claimed on its first message; -1 when every slot belongs to a
// live thread.
int COsLogImpl::FindSlot(uint64_t a_u64ThreadId)
{
    // Fast path: the thread-local hint, checked against this log and the thread id.
    if (t_slothint.pvLog == this && t_slothint.iSlot >= 0 &&
        aslot[t_slothint.iSlot].u64ThreadId.load(std::memory_order_relaxed) == a_u64ThreadId)
    {
        return t_slothint.iSlot;
    }
    // Without the lock, looks for a slot that already carries this thread's id.
    for (int l_i = 0; l_i < kSlotCount; ++l_i)
    {
        if (aslot[l_i].u64ThreadId.load(std::memory_order_relaxed) == a_u64ThreadId)
        {
            t_slothint.pvLog = this;
            t_slothint.iSlot = l_i;
            return l_i;
        }
    }
    int l_iSlot = -1;
    {
        // Claims a slot under the lock so two threads cannot take the same one. It prefers a free
        // slot, and failing that a slot whose thread no longer exists.
        COsSpinLockGuard l_guard(&oslock);
        for (int l_i = 0; l_i < kSlotCount && l_iSlot < 0; ++l_i)
        {
            if (aslot[l_i].u64ThreadId.load(std::memory_order_relaxed) == 0)
            {
                l_iSlot = l_i;
            }
        }
        for (int l_i = 0; l_i < kSlotCount && l_iSlot < 0; ++l_i)
        {
            if (!plat::ThreadExists(aslot[l_i].u64ThreadId.load(std::memory_order_relaxed)))
            {
                l_iSlot = l_i;
            }
        }
        if (l_iSlot >= 0)
        {
            // Cleared so the new owner is not taken for a call that came back in from inside a
            // write.
            aslot[l_iSlot].bInUse = false;
            aslot[l_iSlot].u64ThreadId.store(a_u64ThreadId, std::memory_order_relaxed);
        }
    }
    if (l_iSlot >= 0)
    {
        t_slothint.pvLog = this;
        t_slothint.iSlot = l_iSlot;
    }
    return l_iSlot;
}

// One line into the open file: the sequence column, the slot's prefix, the text (which ends
// with CR LF). Called with the lock held.
void COsLogImpl::WriteLine(OsLogSlot* a_pslot, int32_t a_lSequence, const char* a_szText, size_t a_sizetText)
{
    // "%.5d " prints a sequence of 3 as "00003 ".
    int l_iSeq = snprintf(pszLineBuffer, kLineBufferSize, "%.5d ", a_lSequence);
    size_t l_sizet = static_cast<size_t>(l_iSeq);
    memcpy(pszLineBuffer + l_sizet, a_pslot->szPrefix, a_pslot->sizetPrefix);
    l_sizet += a_pslot->sizetPrefix;
    // A text longer than what is left of the shared buffer is cut.
    if (a_sizetText > kLineBufferSize - l_sizet)
    {
        a_sizetText = kLineBufferSize - l_sizet;
    }
    memcpy(pszLineBuffer + l_sizet, a_szText, a_sizetText);
    l_sizet += a_sizetText;
    plat::FileSeek(a_pslot->hFile, 0, 2);
    a_pslot->s64Written = plat::FileWrite(a_pslot->hFile, pszLineBuffer, l_sizet);
    // Only WriteHeader calls this; message lines are written in OsLogMessageV.
    if (u32FlushAlways.load(std::memory_order_relaxed) != 0)
    {
        plat::FileFlush(a_pslot->hFile);
    }
}

// The header lines, into the file just opened for the slot's message. Called with the lock held.
void COsLogImpl::WriteHeader(OsLogSlot* a_pslot, bool a_bZero)
{
    // The header lines carry the time of the message that triggered them.
    const plat::CalendarTime& l_t = a_pslot->time;
    // The first line is only for a new file. It restarts the sequence at 0 and empties the file
    // unless appending.
    if (u32HeaderPending != 0)
    {
        u32HeaderPending = 0;
        lSequence = 0;
        if (u32Append == 0)
        {
            plat::FileTruncate(a_pslot->hFile, 0);
        }
        int32_t l_l = LogSStrPrintf(a_pslot->szLine, sizeof(a_pslot->szLine),
                                    "### (%.4d/%.2d/%.2d %.2d:%.2d:%.2d.%.3d) Debug=%d "
                                    "DebugFilter=<%s> Version=~%s\r\n",
                                    l_t.year, l_t.month, l_t.day, l_t.hour, l_t.minute, l_t.second,
                                    l_t.millisecond, lHeaderDebug, szHeaderFilter, OS_LOG_LIBRARY_VERSION);
        if (l_l > 0)
        {
            // With zero columns every header line gets sequence 0.
            WriteLine(a_pslot, a_bZero ? 0 : lSequence, a_pslot->szLine, static_cast<size_t>(l_l));
        }
    }
    if (u32SystemLinesWritten == 0)
    {
        plat::ProcessorFacts l_cpu;
        plat::GetProcessorFacts(&l_cpu);
        plat::MemoryFacts l_mem;
        plat::GetMemoryFacts(&l_mem);
        uint64_t l_u64ProcessMask = 0;
        uint64_t l_u64SystemMask = 0;
        plat::GetAffinityMasks(&l_u64ProcessMask, &l_u64SystemMask);
        uint32_t l_u32Integrity = plat::ProcessIntegrityLevel();
        // The masks print as pointer-wide upper-case hexadecimal.
        int l_iMaskWidth = static_cast<int>(sizeof(void*) * 2);
        char* l_sz = a_pslot->szLine;
        size_t l_sizet = sizeof(a_pslot->szLine);
        int32_t l_l = LogSStrPrintf(
            l_sz, l_sizet,
            "### systemInfo <arch:%d ps:%d pmask:0x%.8llx ncpu:%d cputype:%d cpulevel:%d "
            "cpurev:%d",
            static_cast<int>(l_cpu.u32Architecture), static_cast<int>(l_cpu.u32PageSize),
            static_cast<unsigned long long>(l_cpu.u64ActiveProcessorMask),
            static_cast<int>(l_cpu.u32ProcessorCount), static_cast<int>(l_cpu.u32ProcessorType),
            static_cast<int>(l_cpu.u32ProcessorLevel), static_cast<int>(l_cpu.u32ProcessorRevision));
        // Each part is appended only if the previous one worked. Otherwise l_l stays negative and
        // the line is not written.
        if (l_l >= 0)
        {
            l_l = LogSStrCatf(
                l_sz, l_sizet,
                " bits:proc-%d/mach-%d spd:~%d pid:%llu pmem:%lld/%lld vmem:%lld/%lld memload:%d "
                "proc-affinity:0x%0*llX sys-affinity:0x%0*llX",
                static_cast<int>(l_cpu.u32ProcessBits), static_cast<int>(l_cpu.u32MachineBits),
                static_cast<int>(l_cpu.u32ProcessorMhz),
                static_cast<unsigned long long>(plat::CurrentProcessId()),
                static_cast<long long>(l_mem.u64TotalPhysical),
                static_cast<long long>(l_mem.u64AvailablePhysical),
                static_cast<long long>(l_mem.u64TotalVirtual),
                static_cast<long long>(l_mem.u64AvailableVirtual), static_cast<int>(l_mem.u32MemoryLoad),
                l_iMaskWidth, static_cast<unsigned long long>(l_u64ProcessMask), l_iMaskWidth,
                static_cast<unsigned long long>(l_u64SystemMask));
        }
        if (l_l >= 0)
        {
            // The mask keeps the index within the eight names.
            l_l = LogSStrCatf(l_sz, l_sizet, " integrity:%s>\r\n", kIntegrityNames[l_u32Integrity & 7]);
        }
        // The sequence counts the line even when it could not be formatted.
        ++lSequence;
        if (l_l > 0)
        {
            WriteLine(a_pslot, a_bZero ? 0 : lSequence, l_sz, static_cast<size_t>(l_l));
        }

        plat::KernelVersion l_kernel;
        if (!plat::GetKernelVersion(&l_kernel))
        {
            // A failed kernel query prints zeros and empty texts.
            memset(&l_kernel, 0, sizeof(l_kernel));
        }
        u32SystemLinesWritten = 1;
        ++lSequence;
        l_l = LogSStrPrintf(l_sz, l_sizet,
                            "### osInfo <Os:%s Major:%d Minor:%d Build:%d/0x%.8x Platform:%d Info:[%s]>\r\n",
                            l_kernel.szName, static_cast<int>(l_kernel.u32Major),
                            static_cast<int>(l_kernel.u32Minor), static_cast<int>(l_kernel.u32Build),
                            l_kernel.u32Build, static_cast<int>(l_kernel.u32PlatformId), l_kernel.szInfo);
        if (l_l > 0)
        {
            WriteLine(a_pslot, a_bZero ? 0 : lSequence, l_sz, static_cast<size_t>(l_l));
        }
    }

    // The build and package versions are looked up only when the library's file is known.
    // Otherwise both print as "(none provided)".
    const bool l_bLibraryKnown = szLibraryPath[0] != 0;
    char l_szBuild[64];
    char l_szPackage[64];
    uint32_t l_au32Version[4];
    if (u32AppInfoWritten == 0)
    {
        u32AppInfoWritten = 1;
        ++lSequence;
        char l_szProgram[OS_PATH_SIZE];
        if (!plat::ProgramPath(l_szProgram, sizeof(l_szProgram)))
        {
            l_szProgram[0] = 0;
        }
        // The return is ignored; a missing record prints 0.0.0.0.
        LogFindFileVersion(l_szProgram, l_au32Version);
        bool l_bBuild =
            l_bLibraryKnown && LogFindConfigVersion(l_szBuild, sizeof(l_szBuild)) && l_szBuild[0] != 0;
        bool l_bPackage =
            l_bLibraryKnown && LogFindPackageVersion(l_szPackage, sizeof(l_szPackage)) && l_szPackage[0] != 0;
        int32_t l_l =
            LogSStrPrintf(a_pslot->szLine, sizeof(a_pslot->szLine),
                          "### appInfo <%s> internal=%d.%d.%d.%d build=%s package=%s\r\n", l_szProgram,
                          static_cast<int>(l_au32Version[0]), static_cast<int>(l_au32Version[1]),
                          static_cast<int>(l_au32Version[2]), static_cast<int>(l_au32Version[3]),
                          l_bBuild ? l_szBuild : kNoneProvided, l_bPackage ? l_szPackage : kNoneProvided);
        if (l_l > 0)
        {
            WriteLine(a_pslot, a_bZero ? 0 : lSequence, a_pslot->szLine, static_cast<size_t>(l_l));
        }
    }
    // Only when the library's file is known. OsLogMessageV uses the same test, so an unknown
    // library does not keep the header pending.
    if (u32DllInfoWritten == 0 && l_bLibraryKnown)
    {
        u32DllInfoWritten = 1;
        ++lSequence;
        LogFindFileVersion(szLibraryPath, l_au32Version);
        bool l_bBuild = LogFindConfigVersion(l_szBuild, sizeof(l_szBuild)) && l_szBuild[0] != 0;
        bool l_bPackage = LogFindPackageVersion(l_szPackage, sizeof(l_szPackage)) && l_szPackage[0] != 0;
        int32_t l_l =
            LogSStrPrintf(a_pslot->szLine, sizeof(a_pslot->szLine),
                          "### dllInfo <%s> internal=%d.%d.%d.%d build=%s package=%s\r\n", szLibraryPath,
                          static_cast<int>(l_au32Version[0]), static_cast<int>(l_au32Version[1]),
                          static_cast<int>(l_au32Version[2]), static_cast<int>(l_au32Version[3]),
                          l_bBuild ? l_szBuild : kNoneProvided, l_bPackage ? l_szPackage : kNoneProvided);
        if (l_l > 0)
        {
            WriteLine(a_pslot, a_bZero ? 0 : lSequence, a_pslot->szLine, static_cast<size_t>(l_l));
        }
    }
}

// Opens (creating) the log file, flushes it and closes it again. A call from inside a write
// (the lock held by this thread) passes the path of that write.
void COsLogImpl::Flush(const char* a_szPath)
{
    char l_szPath[OS_PATH_SIZE];
    if (a_szPath != nullptr)
    {
        // Copies a whole OS_PATH_SIZE buffer, so a_szPath must be at least that long; szPath is.
        memcpy(l_szPath, a_szPath, sizeof(l_szPath));
    }
    else
    {
        // Outside a write the path is read under the lock, since Configure and the fallback can
        // change it.
        COsSpinLockGuard l_guard(&oslock);
        memcpy(l_szPath, szPath, sizeof(l_szPath));
    }
    if (l_szPath[0] == 0)
    {
        return;
    }
    // The create flag means a missing file is created empty.
    plat::FileHandle l_h =
        plat::FileOpen(l_szPath, plat::kOpenRead | plat::kOpenWrite | plat::kOpenCreate | plat::kOpenAppend);
    if (l_h != plat::kInvalidFile)
    {
        plat::FileFlush(l_h);
        plat::FileClose(l_h);
    }
}

COsLog::COsLog(const char* a_szName, const char* a_szFile, int32_t a_lDebug, const char* a_szFilter)
    : m_poslogimpl(new (std::nothrow) COsLogImpl)
{
    // Set even when allocation fails. Such a log has a null m_poslogimpl, and every member and
    // OsLogMessageV then returns early.
    g_poslog = this;
    if (m_poslogimpl == nullptr)
    {
        return;
    }
    COsLogImpl* l_p = m_poslogimpl;
    // When the shared buffer cannot be allocated, the implementation is freed too, and the log
    // stays inert.
    l_p->pszLineBuffer = new (std::nothrow) char[kLineBufferSize];
    if (l_p->pszLineBuffer == nullptr)
    {
        delete l_p;
        m_poslogimpl = nullptr;
        return;
    }
    l_p->pu8State = &l_p->u8StateWord;
    // The address of OsLogMessageV locates the module that holds this code.
    if (!plat::ModulePathOf(reinterpret_cast<const void*>(&OsLogMessageV), l_p->szLibraryPath,
                            sizeof(l_p->szLibraryPath)))
    {
        l_p->szLibraryPath[0] = 0;
    }
    CopyCut(l_p->szName, sizeof(l_p->szName), a_szName != nullptr ? a_szName : "");
    l_p->bFirstWritePending = true;
    char l_szAssert[17];
    // VYM_ASSERT defaults to "1". atoi turns text that is not a number into 0, which switches the
    // echo off.
    if (!plat::GetEnv("VYM_ASSERT", l_szAssert, sizeof(l_szAssert)))
    {
        strcpy(l_szAssert, "1");
    }
    l_p->bAssertEcho = atoi(l_szAssert) != 0;

    uint32_t l_u32Debug = static_cast<uint32_t>(a_lDebug);
    l_p->lHeaderDebug = a_lDebug;
    // The aux and level-32 bits are taken out of the stored debug word, so GetDebug does not show
    // them. The errors-only bit stays in.
    if (l_u32Debug & OS_DEBUG_AUX)
    {
        l_p->u32AuxFlag = 1;
        l_u32Debug &= ~OS_DEBUG_AUX;
    }
    if (l_u32Debug & OS_DEBUG_LEVEL32)
    {
        l_p->u32Level32On = 1;
        l_u32Debug &= ~OS_DEBUG_LEVEL32;
    }
    if (l_u32Debug & OS_DEBUG_ERRORSONLY)
    {
        l_p->bErrorsOnly = true;
    }
    l_p->u32Debug = l_u32Debug;

    // The environment form builds "<expanded path without extension>_<parent>.log".
    if (a_szFile != nullptr && IsEnvironmentForm(a_szFile))
    {
        char l_szPath[OS_PATH_SIZE];
        ExpandEnvironmentForm(a_szFile, l_szPath, sizeof(l_szPath));
        ToPlatformSeparators(l_szPath);
        // The extension of the last component goes; a dot in a directory name stays.
        char* l_pcDot = strrchr(l_szPath, '.');
        char* l_pcSep = strrchr(l_szPath, plat::kSeparator);
        if (l_pcDot != nullptr && (l_pcSep == nullptr || l_pcDot > l_pcSep))
        {
            *l_pcDot = 0;
        }
        // "_" and the name of the directory above the one that holds the library's module.
        char l_szModule[OS_PATH_SIZE];
        char l_szParent[OS_PATH_SIZE] = "";
        if (l_p->szLibraryPath[0] != 0)
        {
            memcpy(l_szModule, l_p->szLibraryPath, sizeof(l_szModule));
            ToPlatformSeparators(l_szModule);
            // The first pass strips the module's file name, the second its directory.
            // "/opt/app/lib/libx.so" leaves "/opt/app", and the parent name becomes "app". With
            // LOGS="/tmp", "@LOGS@/trace.txt" becomes "/tmp/trace_app.log".
            for (int l_i = 0; l_i < 2; ++l_i)
            {
                char* l_pc = strrchr(l_szModule, plat::kSeparator);
                if (l_pc != nullptr)
                {
                    *l_pc = 0;
                }
            }
            const char* l_pcName = strrchr(l_szModule, plat::kSeparator);
            CopyCut(l_szParent, sizeof(l_szParent), l_pcName != nullptr ? l_pcName + 1 : l_szModule);
            LowerCase(l_szParent);
        }
        // A path that does not fit is left empty, which suspends the log unless VYM_LOGDIR then
        // supplies one.
        if (!PathPrintf(l_p->szPath, sizeof(l_p->szPath), "%s_%s.log", l_szPath, l_szParent))
        {
            l_p->szPath[0] = 0;
        }
        // When VYM_LOGDIR is set, it replaces the whole path with a time-stamped name.
        ApplyLogDir(l_p->szPath, sizeof(l_p->szPath));
    }
    else if (a_szFile != nullptr)
    {
        CopyCut(l_p->szPath, sizeof(l_p->szPath), a_szFile);
        ToPlatformSeparators(l_p->szPath);
    }

    if (a_szFilter != nullptr)
    {
        // Keywords are not expanded here, unlike in Configure.
        CopyCut(l_p->szFilter, sizeof(l_p->szFilter), a_szFilter);
        CopyCut(l_p->szHeaderFilter, sizeof(l_p->szHeaderFilter), a_szFilter);
        // Source names are compared in lower case, so the fragments are too.
        l_p->SetFragments(l_p->szFilter);
    }
    l_p->u32HeaderPending = 1;
    l_p->lSequence = -1;
    // With no path the log starts suspended; Configure with a file resumes it.
    l_p->u32Suspended = l_p->szPath[0] == 0 ? 1 : 0;
}

COsLog::~COsLog()
{
    // Logs its own deletion while the implementation still exists.
    if (m_poslogimpl != nullptr && m_poslogimpl->u32Debug.load() != 0)
    {
        OsLogMessage(this, __FILE__, __LINE__, OS_LOG_INFO, "mem>>> addr:%p delete-object",
                     static_cast<const void*>(this));
    }
    // Clears the global only if it still points at this log.
    if (g_poslog == this)
    {
        g_poslog = nullptr;
    }
    if (m_poslogimpl != nullptr)
    {
        delete[] m_poslogimpl->pszLineBuffer;
        delete m_poslogimpl;
        m_poslogimpl = nullptr;
    }
}

EOSSTS COsLog::Configure(const char* a_szFile, int32_t a_lDebug, const char* a_szFilter, uint8_t* a_pu8State)
{
    COsLogImpl* l_p = m_poslogimpl;
    if (l_p == nullptr)
    {
        OSLOG(OS_LOG_ASSERT, "m_poslogimpl is null...");
        return OS_STS_FAIL;
    }
    {
        // All the changes happen under the lock. The closing milestone is logged after the lock is
        // released, since OsLogMessageV takes the lock itself.
        COsSpinLockGuard l_guard(&l_p->oslock);
        l_p->bFirstWritePending = true;
        // No file given and no path held: the log is suspended, and the debug word and filter are
        // left as they were.
        if (a_szFile == nullptr && l_p->szPath[0] == 0)
        {
            l_p->u32Suspended = 1;
            return OS_STS_SUCCESS;
        }
        l_p->u32Suspended = 0;

        // Filter: keywords expand to their fragment lists; the result is lower-cased.
        l_p->szHeaderFilter[0] = 0;
        if (a_szFilter != nullptr)
        {
            // Four times the filter size leaves room for keyword expansion.
            char l_szExpanded[kFilterSize * 4] = "";
            size_t l_sizet = 0;
            const char* l_pc = a_szFilter;
            while (*l_pc != 0)
            {
                while (*l_pc == ' ' || *l_pc == '\t')
                {
                    ++l_pc;
                }
                const char* l_pcWord = l_pc;
                while (*l_pc != 0 && *l_pc != ' ' && *l_pc != '\t')
                {
                    ++l_pc;
                }
                size_t l_sizetWord = static_cast<size_t>(l_pc - l_pcWord);
                if (l_sizetWord == 0)
                {
                    break;
                }
                const char* l_szAdd = nullptr;
                // Only a whole word matches, ignoring case: "wire" expands, "wires" does not.
                for (const FilterKeyword& l_keyword : kFilterKeywords)
                {
                    if (strlen(l_keyword.szKeyword) == l_sizetWord &&
                        EqualNoCase(l_keyword.szKeyword, l_pcWord, l_sizetWord))
                    {
                        l_szAdd = l_keyword.szFragments;
                        l_sizetWord = strlen(l_szAdd);
                    }
                }
                if (l_szAdd == nullptr)
                {
                    l_szAdd = l_pcWord;
                }
                // Expansion stops at the first word that no longer fits with its blank.
                if (l_sizet + l_sizetWord + 1 >= sizeof(l_szExpanded))
                {
                    break;
                }
                memcpy(l_szExpanded + l_sizet, l_szAdd, l_sizetWord);
                l_sizet += l_sizetWord;
                l_szExpanded[l_sizet++] = ' ';
                l_szExpanded[l_sizet] = 0;
            }
            // Cut at the last blank, and never in the middle of a fragment.
            if (l_sizet >= kFilterSize)
            {
                // If the expanded text is, say, 140 characters, it is cut at the last blank at or
                // before place 127. With no blank there, the filter becomes empty.
                l_sizet = kFilterSize - 1;
                while (l_sizet > 0 && l_szExpanded[l_sizet] != ' ')
                {
                    --l_sizet;
                }
            }
            else if (l_sizet > 0)
            {
                // Otherwise only the trailing blank goes.
                --l_sizet;
            }
            l_szExpanded[l_sizet] = 0;
            LowerCase(l_szExpanded);
            CopyCut(l_p->szHeaderFilter, sizeof(l_p->szHeaderFilter), l_szExpanded);
            CopyCut(l_p->szFilter, sizeof(l_p->szFilter), l_szExpanded);
        }
        // With no filter given, the old filter text is kept and split again, but the header shows
        // an empty filter.
        LowerCase(l_p->szFilter);
        l_p->SetFragments(l_p->szFilter);

        // Debug word: the flags of 0x2, 0x100, 0x400 and 0x800 are only ever switched on.
        uint32_t l_u32Debug = static_cast<uint32_t>(a_lDebug);
        l_p->lHeaderDebug = a_lDebug;
        if (l_u32Debug & OS_DEBUG_AUX)
        {
            l_p->u32AuxFlag = 1;
            l_u32Debug &= ~OS_DEBUG_AUX;
        }
        if (l_u32Debug & OS_DEBUG_APPEND)
        {
            l_p->u32Append = 1;
        }
        if (l_u32Debug & OS_DEBUG_LEVEL32)
        {
            l_p->u32Level32On = 1;
            l_u32Debug &= ~OS_DEBUG_LEVEL32;
        }
        if (l_u32Debug & OS_DEBUG_ERRORSONLY)
        {
            l_p->bErrorsOnly = true;
        }
        // Stored without the aux and level-32 bits, as in the constructor.
        l_p->u32Debug = l_u32Debug;

        // File: a new file gets the header again.
        if (a_szFile == nullptr)
        {
            // No file keeps the current path and drops any header still pending.
            l_p->u32HeaderPending = 0;
        }
        else
        {
            char l_szPath[OS_PATH_SIZE];
            if (IsEnvironmentForm(a_szFile))
            {
                ExpandEnvironmentForm(a_szFile, l_szPath, sizeof(l_szPath));
            }
            else
            {
                CopyCut(l_szPath, sizeof(l_szPath), a_szFile);
            }
            // With VYM_LOGDIR set, the name carries a new time stamp on each call, so it differs
            // from the old path and restarts the header.
            ApplyLogDir(l_szPath, sizeof(l_szPath));
            // The same path keeps the file as it is, and the generation stays unchanged, so
            // threads keep their copy of the path.
            if (strcmp(l_szPath, l_p->szPath) != 0)
            {
                l_p->u32HeaderPending = 1;
                memcpy(l_p->szPath, l_szPath, sizeof(l_szPath));
                // The release pairs with the acquire loads in OsLogMessageV, so a thread that sees
                // the new generation also sees the new path.
                l_p->u32PathGeneration.fetch_add(1, std::memory_order_release);
            }
        }
        if (a_pu8State != nullptr)
        {
            // A null state pointer keeps the current one.
            l_p->pu8State = a_pu8State;
        }
    }
    if (l_p->u32Debug.load() != 0)
    {
        OsLogMessage(this, "os_coslog.cpp", __LINE__, OS_LOG_MILESTONE, "### OsServicesStart...");
    }
    return OS_STS_SUCCESS;
}

uint32_t COsLog::GetDebug() const
{
    // Returns the stored word, without the aux and level-32 bits.
    return m_poslogimpl != nullptr ? m_poslogimpl->u32Debug.load(std::memory_order_relaxed) : 0;
}

void COsLog::SetDebug(uint32_t a_u32Debug)
{
    if (m_poslogimpl == nullptr)
    {
        OSLOG(OS_LOG_ASSERT, "m_poslogimpl is null...");
        return;
    }
    // Replaces the word as given. u32AuxFlag, u32Level32On and bErrorsOnly are not changed.
    m_poslogimpl->u32Debug = a_u32Debug;
}

int32_t COsLog::Suspend(int32_t a_lSuspend)
{
    if (m_poslogimpl == nullptr)
    {
        return 1;
    }
    // Returns the previous value. A nonzero value stops every write, and Suspend(0) resumes. A log
    // without an implementation reports 1.
    return static_cast<int32_t>(m_poslogimpl->u32Suspended.exchange(static_cast<uint32_t>(a_lSuspend)));
}

EOSSTS COsLog::GetFilename(char* a_szFilename, size_t a_sizetFilename) const
{
    if (m_poslogimpl == nullptr)
    {
        OSLOG(OS_LOG_ASSERT, "m_poslogimpl is null...");
        return OS_STS_FAIL;
    }
    if (a_szFilename == nullptr || a_sizetFilename == 0)
    {
        OSLOG(OS_LOG_ASSERT, "a_szFilename is null...");
        return OS_STS_BADARG;
    }
    COsSpinLockGuard l_guard(&m_poslogimpl->oslock);
    size_t l_n = strlen(m_poslogimpl->szPath);
    // A buffer too small for the path and its terminator is emptied.
    if (l_n >= a_sizetFilename)
    {
        a_szFilename[0] = 0;
        return OS_STS_NOMEMORY;
    }
    memcpy(a_szFilename, m_poslogimpl->szPath, l_n + 1);
    return OS_STS_SUCCESS;
}

int32_t COsLog::GetState() const
{
    if (m_poslogimpl == nullptr)
    {
        return 0;
    }
    // 0 without an implementation, 1 without a state pointer, otherwise the state byte.
    return m_poslogimpl->pu8State != nullptr ? *m_poslogimpl->pu8State : 1;
}

void COsLog::SetState(uint8_t a_u8State)
{
    if (m_poslogimpl == nullptr)
    {
        OSLOG(OS_LOG_ASSERT, "m_poslogimpl is null...");
        return;
    }
    if (m_poslogimpl->pu8State != nullptr)
    {
        *m_poslogimpl->pu8State = a_u8State;
    }
}

int32_t COsLog::GetStateOrZero() const
{
    if (m_poslogimpl == nullptr || m_poslogimpl->pu8State == nullptr)
    {
        return 0;
    }
    uint8_t l_u8 = *m_poslogimpl->pu8State;
    // The default value 9 reads as 0 and 0 reads as 1; other values are returned as they are.
    if (l_u8 == 9)
    {
        return 0;
    }
    return l_u8 == 0 ? 1 : l_u8;
}

uint32_t COsLog::GetAuxFlag() const
{
    return m_poslogimpl != nullptr ? m_poslogimpl->u32AuxFlag : 0;
}

uint32_t COsLog::IsFlushing() const
{
    // Nonzero once a message has seen OS_DEBUG_FLUSH.
    return m_poslogimpl != nullptr ? m_poslogimpl->u32FlushAlways.load() : 0;
}

void COsLog::SetAssertEcho(bool a_bEcho)
{
    if (m_poslogimpl == nullptr)
    {
        OSLOG(OS_LOG_ASSERT, "m_poslogimpl is null...");
        return;
    }
    m_poslogimpl->bAssertEcho = a_bEcho;
}

EOSSTS COsLog::Touch()
{
    if (m_poslogimpl == nullptr)
    {
        OSLOG(OS_LOG_ASSERT, "m_poslogimpl is null...");
        return OS_STS_FAIL;
    }
    char l_szPath[OS_PATH_SIZE];
    {
        COsSpinLockGuard l_guard(&m_poslogimpl->oslock);
        memcpy(l_szPath, m_poslogimpl->szPath, sizeof(l_szPath));
    }
    if (l_szPath[0] == 0)
    {
        return OS_STS_BADARG;
    }
    // The caller's last error is saved and put back on every path, so touching the file does not
    // change it.
    uint32_t l_u32Error = plat::LastError();
    plat::FileHandle l_h =
        plat::FileOpen(l_szPath, plat::kOpenRead | plat::kOpenWrite | plat::kOpenCreate | plat::kOpenAppend);
    if (l_h == plat::kInvalidFile)
    {
        EOSSTS l_eossts = plat::StatusFromError(plat::LastError());
        plat::SetLastError(l_u32Error);
        // An open failure whose error maps to success still reports a failure.
        return l_eossts == OS_STS_SUCCESS ? OS_STS_FAIL : l_eossts;
    }
    plat::FileFlush(l_h);
    plat::FileClose(l_h);
    plat::SetLastError(l_u32Error);
    return OS_STS_SUCCESS;
}

int32_t COsLog::GetDisplayLength() const
{
    if (m_poslogimpl == nullptr)
    {
        return 0;
    }
    // Reads the configuration on every call.
    return LogFindDisplayLength();
}

void OsLogMessage(COsLog* a_poslog, const char* a_szFile, int32_t a_lLine, uint32_t a_u32Level,
                  const char* a_szFormat, ...)
{
    va_list l_valist;
    va_start(l_valist, a_szFormat);
    OsLogMessageV(a_poslog, a_szFile, a_lLine, a_u32Level, a_szFormat, l_valist);
    va_end(l_valist);
}

void OsLogMessageV(COsLog* a_poslog, const char* a_szFile, int32_t a_lLine, uint32_t a_u32Level,
                   const char* a_szFormat, va_list a_valist)
{
    if (a_poslog == nullptr || a_poslog->m_poslogimpl == nullptr)
    {
        return;
    }
    COsLogImpl* l_p = a_poslog->m_poslogimpl;
    // Saved so the caller finds its last error and errno unchanged afterwards; both are restored
    // at the end.
    const uint32_t l_u32LastError = plat::LastError();
    const int l_iErrno = errno;
    // The flush bit is removed for the level comparisons and tested again at the write.
    const uint32_t l_u32Level = a_u32Level & ~static_cast<uint32_t>(OS_LOG_FLUSH);
    OsLogSlot* l_pslot = nullptr;
    bool l_bMarked = false;

    // Inside a write nothing is written, but the assert echo and flush below still run.
    const bool l_bInsideWrite = t_pvWritingLog == l_p;
    // The do/while(false) lets each gate leave with break, so the clean-up after the loop always
    // runs.
    do
    {
        if (l_bInsideWrite || l_p->u32Suspended.load(std::memory_order_relaxed) != 0)
        {
            break;
        }

        // Level gate.
        uint32_t l_u32Debug = l_p->u32Debug.load(std::memory_order_relaxed);
        if (l_u32Level == OS_LOG_EXTRA)
        {
            // OS_LOG_EXTRA depends only on the level-32 switch.
            if (l_p->u32Level32On.load(std::memory_order_relaxed) == 0)
            {
                break;
            }
        }
        else
        {
            // Errors-only keeps errors, asserts and milestones.
            if (l_p->bErrorsOnly.load(std::memory_order_relaxed) && l_u32Level != OS_LOG_ERROR &&
                l_u32Level != OS_LOG_ASSERT && l_u32Level != OS_LOG_MILESTONE)
            {
                break;
            }
            // Errors and asserts pass the data-only and memory-only gates.
            if (l_u32Level != OS_LOG_ERROR && l_u32Level != OS_LOG_ASSERT)
            {
                if ((l_u32Debug & OS_DEBUG_DATAONLY) && l_u32Level != OS_LOG_DATA)
                {
                    break;
                }
                if ((l_u32Debug & OS_DEBUG_MEMONLY) && !IsMemoryLevel(l_u32Level))
                {
                    break;
                }
            }
        }

        // The thread's slot; a slot already in use means this call came from inside a write.
        uint64_t l_u64ThreadId = plat::CurrentThreadId();
        int l_iSlot = l_p->FindSlot(l_u64ThreadId);
        if (l_iSlot < 0)
        {
            break;
        }
        l_pslot = &l_p->aslot[l_iSlot];
        if (l_pslot->bInUse)
        {
            break;
        }
        // Marked so the clean-up after the loop frees the slot again.
        l_pslot->bInUse = true;
        l_bMarked = true;
        l_pslot->u32LastError = l_u32LastError;
        l_pslot->cLevel = l_u32Level == OS_LOG_ERROR       ? 'E'
                          : l_u32Level == OS_LOG_ASSERT    ? 'A'
                          : l_u32Level == OS_LOG_MILESTONE ? 'P'
                                                           : '.';

        // Source column: the lower-cased base name without its extension.
        const char* l_szFile = a_szFile != nullptr ? a_szFile : "";
        const char* l_pcBase = l_szFile;
        // "src\Os_CosFile.cpp" gives "os_cosfile". Only the last dot is cut, so "a.b.cpp" gives
        // "a.b".
        for (const char* l_pc = l_szFile; *l_pc != 0; ++l_pc)
        {
            if (IsSeparator(*l_pc))
            {
                l_pcBase = l_pc + 1;
            }
        }
        CopyCut(l_pslot->szSource, sizeof(l_pslot->szSource), l_pcBase);
        char* l_pcDot = strrchr(l_pslot->szSource, '.');
        if (l_pcDot != nullptr)
        {
            *l_pcDot = 0;
        }
        LowerCase(l_pslot->szSource);
        l_pslot->lLine = a_lLine;

        // Errors bypass the source filter.
        if (l_u32Level != OS_LOG_ERROR && l_p->Filtered(l_pslot->szSource))
        {
            break;
        }

        if (l_u32Debug & OS_DEBUG_FLUSH)
        {
            // The flush bit is used once in the word, but it switches flushing on for good.
            l_p->u32Debug.fetch_and(~static_cast<uint32_t>(OS_DEBUG_FLUSH));
            l_p->u32FlushAlways = 1;
        }
        // The time is taken before the lock, while the sequence is given under it.
        plat::LocalNow(&l_pslot->time);

        // The file name of this line, after the checks of the first write.
        bool l_bDrop = false;
        // The lock is taken only on the first write, after a Configure, or after a path change.
        // Otherwise the slot's own copy of the path is used without the lock.
        if (!l_p->bDirectorySeen.load(std::memory_order_acquire) ||
            l_p->bFirstWritePending.load(std::memory_order_acquire) ||
            l_pslot->u32PathGeneration != l_p->u32PathGeneration.load(std::memory_order_acquire))
        {
            COsSpinLockGuard l_guard(&l_p->oslock);
            CWritingMark l_mark(l_p);
            if (!l_p->bDirectorySeen)
            {
                // A missing directory drops this message without suspending the log. The next
                // message checks again.
                if (l_p->u32Suspended.load() != 0 || !DirectoryOfPathExists(l_p->szPath))
                {
                    l_bDrop = true;
                }
                else
                {
                    l_p->bDirectorySeen = true;
                }
            }
            if (!l_bDrop && l_p->bFirstWritePending && l_p->u32Suspended.load() == 0)
            {
                l_p->bFirstWritePending = false;
                char l_szDir[OS_PATH_SIZE];
                // VYM_DEBUGDIR, once per Configure: the directory is created and the path becomes
                // "<dir><sep><stamp>.log".
                if (plat::GetEnv("VYM_DEBUGDIR", l_szDir, sizeof(l_szDir)) && l_szDir[0] != 0)
                {
                    CreateDirectoryWithParents(l_szDir);
                    char l_szStamp[32];
                    plat::CalendarTime l_now;
                    plat::LocalNow(&l_now);
                    TimeStamp(l_now, l_szStamp);
                    PathPrintf(l_p->szPath, sizeof(l_p->szPath), "%s%c%s.log", l_szDir, plat::kSeparator,
                               l_szStamp);
                    l_p->u32PathGeneration.fetch_add(1, std::memory_order_release);
                }
            }
            // The path is copied so the open below can run outside the lock.
            memcpy(l_pslot->szPath, l_p->szPath, sizeof(l_pslot->szPath));
            l_pslot->u32PathGeneration = l_p->u32PathGeneration.load(std::memory_order_relaxed);
        }
        if (l_bDrop)
        {
            break;
        }

        // Open: as it is; then with its directories created; then the fallback in the home
        // directory, where a planted symbolic link is refused.
        const uint32_t l_u32Open = plat::kOpenRead | plat::kOpenWrite | plat::kOpenCreate | plat::kOpenAppend;
        l_pslot->hFile = plat::FileOpen(l_pslot->szPath, l_u32Open);
        if (l_pslot->hFile == plat::kInvalidFile)
        {
            // CreateParents rewrites its input, so it works on a scratch copy.
            memcpy(l_pslot->szScratch, l_pslot->szPath, sizeof(l_pslot->szScratch));
            CreateParents(l_pslot->szScratch);
            l_pslot->hFile = plat::FileOpen(l_pslot->szPath, l_u32Open);
        }
        if (l_pslot->hFile == plat::kInvalidFile)
        {
            char l_szHome[OS_PATH_SIZE];
            char l_szName[kNameSize];
            CopyCut(l_szName, sizeof(l_szName), l_p->szName);
            // The name must stay one file name in the home directory.
            for (char* l_pc = l_szName; *l_pc != 0; ++l_pc)
            {
                if (IsSeparator(*l_pc))
                {
                    *l_pc = '_';
                }
            }
            if (plat::HomeDirectory(l_szHome, sizeof(l_szHome)))
            {
                // The lock is needed because the fallback path becomes the log's path for every
                // thread.
                COsSpinLockGuard l_guard(&l_p->oslock);
                CWritingMark l_mark(l_p);
                if (PathPrintf(l_p->szPath, sizeof(l_p->szPath), "%s%c%s.log", l_szHome, plat::kSeparator,
                               l_szName))
                {
                    l_p->u32PathGeneration.fetch_add(1, std::memory_order_release);
                    memcpy(l_pslot->szPath, l_p->szPath, sizeof(l_pslot->szPath));
                    l_pslot->u32PathGeneration = l_p->u32PathGeneration.load(std::memory_order_relaxed);
                    // Opened without following a symbolic link at the fallback name.
                    l_pslot->hFile = plat::FileOpen(l_pslot->szPath, l_u32Open | plat::kOpenNoFollow);
                }
            }
        }
        if (l_pslot->hFile == plat::kInvalidFile)
        {
            // With all three opens failed, the log stays suspended until Configure or Suspend(0).
            l_p->u32Suspended = 1;
            break;
        }

        // The prefix behind the sequence column; the sequence is given under the lock.
        const bool l_bZero = (l_u32Debug & OS_DEBUG_ZEROCOLUMNS) != 0;
        const plat::CalendarTime& l_t = l_pslot->time;
        // "%.2d%.2d%.2d%.3d %-32.32s %5d %5d T%04llu S%d V%c "
        char l_szPrefix[kPrefixSize];
        char* l_pc = l_szPrefix;
        // 9:05:07.042 gives "090507042".
        l_pc = PutSigned(l_pc, l_bZero ? 0 : l_t.hour, 2, 0);
        l_pc = PutSigned(l_pc, l_bZero ? 0 : l_t.minute, 2, 0);
        l_pc = PutSigned(l_pc, l_bZero ? 0 : l_t.second, 2, 0);
        l_pc = PutSigned(l_pc, l_bZero ? 0 : l_t.millisecond, 3, 0);
        *l_pc++ = ' ';
        // The source is cut or blank-padded to exactly 32 characters.
        size_t l_sizetSource = strnlen(l_pslot->szSource, 32);
        memcpy(l_pc, l_pslot->szSource, l_sizetSource);
        memset(l_pc + l_sizetSource, ' ', 32 - l_sizetSource);
        l_pc += 32;
        *l_pc++ = ' ';
        // Right-aligned in five places: 42 gives "   42".
        l_pc = PutSigned(l_pc, l_pslot->lLine, 1, 5);
        *l_pc++ = ' ';
        l_pc = PutSigned(l_pc, l_bZero ? 0 : static_cast<int32_t>(l_pslot->u32LastError), 1, 5);
        *l_pc++ = ' ';
        *l_pc++ = 'T';
        // At least four digits: thread 7 gives "0007".
        l_pc = PutNumber(l_pc, false, l_u64ThreadId, 4, 0);
        *l_pc++ = ' ';
        *l_pc++ = 'S';
        // The state byte is read without the lock.
        l_pc = PutSigned(l_pc, l_p->pu8State != nullptr ? *l_p->pu8State : 1, 1, 0);
        *l_pc++ = ' ';
        *l_pc++ = 'V';
        *l_pc++ = l_pslot->cLevel;
        *l_pc++ = ' ';
        l_pslot->sizetPrefix = static_cast<size_t>(l_pc - l_szPrefix);
        memcpy(l_pslot->szPrefix, l_szPrefix, l_pslot->sizetPrefix);

        // A line that fits the slot is formatted here, without the lock, behind room for the
        // sequence column; a longer one is formatted under the lock into the shared buffer.
        constexpr size_t kSequenceRoom = 16;
        const char* l_szFormat = a_szFormat != nullptr ? a_szFormat : "";
        char* l_pszOut = l_pslot->szOut;
        // 16 bytes are left in front of the prefix for the sequence, and 2 are kept at the end for
        // CR LF.
        size_t l_sizetOut = kSequenceRoom;
        memcpy(l_pszOut + l_sizetOut, l_pslot->szPrefix, l_pslot->sizetPrefix);
        l_sizetOut += l_pslot->sizetPrefix;
        const size_t l_sizetSlotRoom = kSlotLineSize - l_sizetOut - 2;
        va_list l_valistAgain;
        // The first vsnprintf uses up a_valist, so the second pass for a long line needs its own
        // copy.
        va_copy(l_valistAgain, a_valist);
        // A size of room + 1 lets a message of exactly room characters fit with its terminator.
        int l_iMessage = vsnprintf(l_pszOut + l_sizetOut, l_sizetSlotRoom + 1, l_szFormat, a_valist);
        // A format error counts as fitting, with an empty text.
        const bool l_bFits = l_iMessage < 0 || static_cast<size_t>(l_iMessage) <= l_sizetSlotRoom;
        if (l_bFits)
        {
            l_sizetOut += l_iMessage > 0 ? static_cast<size_t>(l_iMessage) : 0;
            l_pszOut[l_sizetOut++] = '\r';
            l_pszOut[l_sizetOut++] = '\n';
        }

        // The file is open for appending: every write lands at the end of the file as it is
        // then, even with other processes writing, so the seek needs no lock.
        plat::FileSeek(l_pslot->hFile, 0, 2);
        {
            COsSpinLockGuard l_guard(&l_p->oslock);
            CWritingMark l_mark(l_p);
            // The same conditions that WriteHeader's parts test, so the lock holder writes
            // whatever header is due before the first line.
            if (l_p->u32HeaderPending != 0 || l_p->u32SystemLinesWritten == 0 ||
                l_p->u32AppInfoWritten == 0 || (l_p->u32DllInfoWritten == 0 && l_p->szLibraryPath[0] != 0))
            {
                l_p->WriteHeader(l_pslot, l_bZero);
            }
            // Incremented under the lock, so the numbers follow the order of the lines this
            // process writes.
            int32_t l_lSequence = ++l_p->lSequence;
            char l_szSequence[kSequenceRoom];
            // At least five digits plus a blank: 12 gives "00012 ", 6 bytes, which always fits in
            // the 16.
            char* l_pcSequence = PutSigned(l_szSequence, l_bZero ? 0 : l_lSequence, 5, 0);
            *l_pcSequence++ = ' ';
            size_t l_sizetSequence = static_cast<size_t>(l_pcSequence - l_szSequence);
            const char* l_pszLine;
            size_t l_sizet;
            if (l_bFits)
            {
                // The sequence goes right in front of the prefix; with 6 bytes the line starts 10
                // bytes into szOut.
                memcpy(l_pszOut + kSequenceRoom - l_sizetSequence, l_szSequence, l_sizetSequence);
                l_pszLine = l_pszOut + kSequenceRoom - l_sizetSequence;
                l_sizet = l_sizetOut - (kSequenceRoom - l_sizetSequence);
            }
            else
            {
                char* l_pszBuffer = l_p->pszLineBuffer;
                memcpy(l_pszBuffer, l_szSequence, l_sizetSequence);
                l_sizet = l_sizetSequence;
                memcpy(l_pszBuffer + l_sizet, l_pslot->szPrefix, l_pslot->sizetPrefix);
                l_sizet += l_pslot->sizetPrefix;
                // A message longer than the room behind the prefix is cut; CR LF always ends the line.
                size_t l_sizetRoom = kLineBufferSize - l_sizet - 2;
                l_iMessage = vsnprintf(l_pszBuffer + l_sizet, l_sizetRoom + 1, l_szFormat, l_valistAgain);
                if (l_iMessage > 0)
                {
                    // vsnprintf returns the full length even when it cut the text, so the count is
                    // capped at the room.
                    l_sizet += static_cast<size_t>(l_iMessage) < l_sizetRoom ? static_cast<size_t>(l_iMessage)
                                                                             : l_sizetRoom;
                }
                l_pszBuffer[l_sizet++] = '\r';
                l_pszBuffer[l_sizet++] = '\n';
                l_pszLine = l_pszBuffer;
            }
            // The function and its context are loaded separately.
            void (*l_pfnHook)(void*) = s_pfnWriteHook.load();
            if (l_pfnHook != nullptr)
            {
                l_pfnHook(s_pvWriteHookContext.load());
            }
            l_pslot->s64Written = plat::FileWrite(l_pslot->hFile, l_pszLine, l_sizet);
            // Also flushes when this one message carried the flush bit.
            if (l_p->u32FlushAlways.load(std::memory_order_relaxed) != 0 || (a_u32Level & OS_LOG_FLUSH) != 0)
            {
                plat::FileFlush(l_pslot->hFile);
            }
        }
        va_end(l_valistAgain);
        // The file is closed after every message.
        plat::FileClose(l_pslot->hFile);
        l_pslot->hFile = plat::kInvalidFile;
    } while (false);

    if (l_bMarked)
    {
        l_pslot->bInUse = false;
    }
    // The echo runs even when the message was gated, filtered or suspended.
    if (l_u32Level == OS_LOG_ASSERT && l_p->bAssertEcho)
    {
        // Echoed to stderr only while the debug word is nonzero.
        if (l_p->u32Debug.load(std::memory_order_relaxed) != 0)
        {
            fprintf(stderr, "<%s> <%ld> <%s>\r\n", a_szFile != nullptr ? a_szFile : "",
                    static_cast<long>(a_lLine), a_szFormat != nullptr ? a_szFormat : "");
            fflush(stderr);
        }
        // Inside a write this thread holds the lock, so the path is safe to read as it is.
        l_p->Flush(l_bInsideWrite ? l_p->szPath : nullptr);
    }
    errno = l_iErrno;
    plat::SetLastError(l_u32LastError);
}

void OsLogSetWriteHook(void (*a_pfnHook)(void*), void* a_pvContext)
{
    // The context is stored before the function, so a thread that loads the new function also
    // finds its context.
    s_pvWriteHookContext.store(a_pvContext);
    s_pfnWriteHook.store(a_pfnHook);
}

namespace
{
// Returns the length written, or -1. A result that was cut is emptied, and the failure is reported
// on stderr.
int32_t LogVprintf(const char* a_szName, char* a_szBuffer, size_t a_sizetBuffer, const char* a_szFormat,
                   va_list a_valist)
{
    if (a_szBuffer == nullptr || a_sizetBuffer == 0 || a_szFormat == nullptr)
    {
        fprintf(stderr, "%s failed...%p %u %p\n", a_szName, static_cast<void*>(a_szBuffer),
                static_cast<unsigned>(a_sizetBuffer), static_cast<const void*>(a_szFormat));
        fflush(stderr);
        return -1;
    }
    int l_i = vsnprintf(a_szBuffer, a_sizetBuffer, a_szFormat, a_valist);
    if (l_i < 0 || static_cast<size_t>(l_i) >= a_sizetBuffer)
    {
        a_szBuffer[0] = 0;
        fprintf(stderr, "%s failed...<%s>\n", a_szName, a_szFormat);
        fflush(stderr);
        return -1;
    }
    return l_i;
}
} // namespace

int32_t LogSStrPrintf(char* a_szBuffer, size_t a_sizetBuffer, const char* a_szFormat, ...)
{
    va_list l_valist;
    va_start(l_valist, a_szFormat);
    int32_t l_l = LogVprintf("LogSStrPrintf", a_szBuffer, a_sizetBuffer, a_szFormat, l_valist);
    va_end(l_valist);
    if (l_l >= 0)
    {
        // Only a success clears the thread's last error.
        plat::SetLastError(0);
    }
    return l_l;
}

int32_t LogSStrCatf(char* a_szBuffer, size_t a_sizetBuffer, const char* a_szFormat, ...)
{
    if (a_szBuffer == nullptr || a_sizetBuffer == 0 || a_szFormat == nullptr)
    {
        fprintf(stderr, "LogSStrCatf failed...%p %u %p\n", static_cast<void*>(a_szBuffer),
                static_cast<unsigned>(a_sizetBuffer), static_cast<const void*>(a_szFormat));
        fflush(stderr);
        return -1;
    }
    // Appends after the text already in the buffer.
    size_t l_sizetUsed = strnlen(a_szBuffer, a_sizetBuffer);
    // A buffer with no terminator inside its size cannot be appended to.
    if (l_sizetUsed >= a_sizetBuffer)
    {
        fprintf(stderr, "LogSStrCatf failed...<%s>\n", a_szFormat);
        fflush(stderr);
        return -1;
    }
    va_list l_valist;
    va_start(l_valist, a_szFormat);
    int32_t l_l = LogVprintf("LogSStrCatf", a_szBuffer + l_sizetUsed, a_sizetBuffer - l_sizetUsed, a_szFormat,
                             l_valist);
    va_end(l_valist);
    if (l_l < 0)
    {
        // The text already there stays.
        a_szBuffer[l_sizetUsed] = 0;
        return -1;
    }
    // The total length: "ab" plus 3 appended characters gives 5.
    return static_cast<int32_t>(l_sizetUsed) + l_l;
}
