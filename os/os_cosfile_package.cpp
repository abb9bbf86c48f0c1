// Package files "VYMPKG01": a directory tree (or a set of files) with every file stored as a
// split stream, together with its type, read-only flag and times. Paths inside a package are
// relative and backslash-separated on every platform.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "os_coscfg.h"
#include "os_cosfile.h"
#include "os_cosfile_bytes.h"
#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cosstring.h"
#include "os_costime.h"
#include "platform/platform_file.h"

namespace
{
// Extraction and appending both refuse a file whose first 8 bytes differ from these.
const char s_acPackageTag[8] = {'V', 'Y', 'M', 'P', 'K', 'G', '0', '1'};
// Header layout: tag at 0, u32 header size at 8, u32 chunk size at 12, and u64 total of original
// file bytes at 16, 24 bytes in all.
constexpr uint32_t kHeaderSize = 24;
// Chunk layout: u64 size at 0, a 256-byte name at 8, u32 type at 264, u32 access at 268, and two
// 16-byte times at 272 and 288, 304 bytes in all.
constexpr uint32_t kChunkSize = 304;
constexpr uint32_t kNameSize = 256;
// Walk indexes both level arrays by depth, starting at 1 and never going past kMaxLevel, so 34
// records leave room to spare.
constexpr int kStackSize = 34;
constexpr int kMaxLevel = 31;
// A sharing failure is retried up to this many opens in all, with a sleep between tries and none
// after the last.
constexpr int kOpenTries = 5;

void PutTime(uint8_t* a_pu8, const OsTimeRecord& a_ostimerecord)
{
    // Stores the eight 16-bit fields in record order, each low byte first: 0x0102 becomes bytes 02
    // 01. GetTime reads them back in the same order.
    const uint16_t l_au16[8] = {a_ostimerecord.u16Year,      a_ostimerecord.u16Month,
                                a_ostimerecord.u16DayOfWeek, a_ostimerecord.u16Day,
                                a_ostimerecord.u16Hour,      a_ostimerecord.u16Minute,
                                a_ostimerecord.u16Second,    a_ostimerecord.u16Milliseconds};
    for (int i = 0; i < 8; ++i)
    {
        a_pu8[2 * i] = static_cast<uint8_t>(l_au16[i]);
        a_pu8[2 * i + 1] = static_cast<uint8_t>(l_au16[i] >> 8);
    }
}

OsTimeRecord GetTime(const uint8_t* a_pu8)
{
    uint16_t l_au16[8];
    for (int i = 0; i < 8; ++i)
    {
        l_au16[i] = static_cast<uint16_t>(a_pu8[2 * i] | (a_pu8[2 * i + 1] << 8));
    }
    return OsTimeRecord{l_au16[0], l_au16[1], l_au16[2], l_au16[3],
                        l_au16[4], l_au16[5], l_au16[6], l_au16[7]};
}

// One chunk header as it is stored.
struct Chunk
{
    uint64_t u64Size;
    // One byte longer than the stored field, so a name that uses all 256 bytes still ends in a
    // terminator.
    char szFilename[kNameSize + 1]; // always terminated, whatever the file holds
    uint32_t u32OsFileType;
    uint32_t u32OsFileAccess;
    OsTimeRecord ostimerecordAccessed;
    OsTimeRecord ostimerecordModified;
};

void EncodeChunk(uint8_t* a_pu8, const Chunk& a_chunk)
{
    // Zeroing first leaves the tail of the name field zero. At most 255 characters are copied, so
    // the stored field always keeps a terminator.
    memset(a_pu8, 0, kChunkSize);
    OsFilePutU64(a_pu8, a_chunk.u64Size);
    SStrNcpy(reinterpret_cast<char*>(a_pu8 + 8), kNameSize, a_chunk.szFilename, kNameSize - 1);
    OsFilePutU32(a_pu8 + 264, a_chunk.u32OsFileType);
    OsFilePutU32(a_pu8 + 268, a_chunk.u32OsFileAccess);
    PutTime(a_pu8 + 272, a_chunk.ostimerecordAccessed);
    PutTime(a_pu8 + 288, a_chunk.ostimerecordModified);
}

void DecodeChunk(const uint8_t* a_pu8, Chunk* a_pchunk)
{
    a_pchunk->u64Size = OsFileGetU64(a_pu8);
    // All 256 bytes are taken and byte 256 is set to zero, so a stored name without a terminator
    // still ends there.
    memcpy(a_pchunk->szFilename, a_pu8 + 8, kNameSize);
    a_pchunk->szFilename[kNameSize] = 0;
    a_pchunk->u32OsFileType = OsFileGetU32(a_pu8 + 264);
    a_pchunk->u32OsFileAccess = OsFileGetU32(a_pu8 + 268);
    a_pchunk->ostimerecordAccessed = GetTime(a_pu8 + 272);
    a_pchunk->ostimerecordModified = GetTime(a_pu8 + 288);
}

void Lower(char* a_szDst, size_t a_sizetDst, const char* a_szSrc)
{
    SStrCpy(a_szDst, a_sizetDst, a_szSrc);
    // Only the ASCII letters A to Z are folded.
    for (char* l_pc = a_szDst; *l_pc != 0; ++l_pc)
    {
        if (*l_pc >= 'A' && *l_pc <= 'Z')
        {
            *l_pc = static_cast<char>(*l_pc - 'A' + 'a');
        }
    }
}

// The configured log directory, "" when there is none.
const char* LogDirectory()
{
    // Whether g_poscfg is absent or the value is missing, the result reads as an empty string.
    const char* l_sz =
        g_poscfg != nullptr ? g_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGDIRECTORY) : nullptr;
    return l_sz != nullptr ? l_sz : "";
}

// A file in the log directory; empty when there is no log directory.
void LogFile(char* a_szPath, size_t a_sizetPath, const char* a_szName)
{
    // The path is emptied first so callers can test its first byte for "no log directory". The
    // results of the copy and append are not checked.
    a_szPath[0] = 0;
    if (LogDirectory()[0] != 0)
    {
        OsFilePathCopy(a_szPath, a_sizetPath, LogDirectory());
        OsFilePathAppend(a_szPath, a_sizetPath, a_szName);
    }
}

bool WriteExact(COsFile* a_posfile, const void* a_pv, uint32_t a_u32Bytes)
{
    uint32_t l_u32Written = 0;
    // A short write counts as failure even when Write reports success.
    return a_posfile->Write(a_pv, a_u32Bytes, &l_u32Written) == OS_STS_SUCCESS && l_u32Written == a_u32Bytes;
}

// ---- packaging ----

struct PackState
{
    COsFile osfilePackage;
    const char* szPackage;
    const char* szSource;
    // The absolute package path, compared with each entry's szPath by Skipped.
    char szPackageAbsolute[OS_PATH_SIZE];
    bool bIncludeImages;
    bool bRecurse;
    bool bWrite; // false in the first pass, which only adds up the total
    // Passed unchanged to OsFileSplit for every file.
    uint32_t u32Method;
    OsFileProgressCallback pfnProgress;
    OsFileProgress osfileprogress;
    // The sum of file sizes found in the first pass. It becomes the header total and the progress
    // total.
    uint64_t u64Total;
    OsFileInfo* posfileinfoLevels; // the entry being walked at each level
    OsFileInfo* posfileinfoDirs;   // the directory being walked at each level, for its closing chunk
};

EOSSTS WriteChunk(PackState* a_pstate, const Chunk& a_chunk)
{
    uint8_t l_au8[kChunkSize];
    EncodeChunk(l_au8, a_chunk);
    if (!WriteExact(&a_pstate->osfilePackage, l_au8, kChunkSize))
    {
        OSLOG(1, "Write failed...<%s>", a_pstate->szSource);
        return OS_STS_FAIL;
    }
    return OS_STS_SUCCESS;
}

// Directories and files share this form. The size is 0 here and PackFile fills it in for files.
// Any access other than READ is stored as READWRITE, and names longer than 255 characters are cut.
Chunk EntryChunk(const OsFileInfo& a_info, const char* a_szPath)
{
    Chunk l_chunk = {};
    SStrNcpy(l_chunk.szFilename, sizeof(l_chunk.szFilename), a_szPath, kNameSize - 1);
    l_chunk.u32OsFileType = a_info.u32OsFileType;
    l_chunk.u32OsFileAccess =
        a_info.u32OsFileAccess == EOSFILEACCESS_READ ? EOSFILEACCESS_READ : EOSFILEACCESS_READWRITE;
    l_chunk.ostimerecordAccessed = a_info.ostimerecordAccessed;
    l_chunk.ostimerecordModified = a_info.ostimerecordModified;
    return l_chunk;
}

bool Skipped(const PackState* a_pstate, const OsFileInfo& a_info)
{
    char l_szLower[OS_PATH_SIZE];
    Lower(l_szLower, sizeof(l_szLower), a_info.szFilename);
    // The image filter applies only in the write pass, so the first pass still counts .jpg and
    // .tif bytes in the total. Matches are substrings of the lowercase name, so "a.jpg.bak" is
    // skipped too.
    if (a_pstate->bWrite && !a_pstate->bIncludeImages &&
        (strstr(l_szLower, ".jpg") != nullptr || strstr(l_szLower, ".tif") != nullptr))
    {
        return true;
    }
    if (strcmp(l_szLower, "thumbs.db") == 0 || strstr(l_szLower, ".nolog") != nullptr)
    {
        return true;
    }
    // Tested on the full path, in both separator forms and in its original case.
    if (strstr(a_info.szPath, "tavik/tmp") != nullptr || strstr(a_info.szPath, "tavik\\tmp") != nullptr)
    {
        return true;
    }
    // The package being written never packs itself.
    return strcmp(a_info.szPath, a_pstate->szPackageAbsolute) == 0;
}

// Opens a source file, waiting for files that another process holds for a while.
EOSSTS OpenSource(COsFile* a_posfile, const char* a_szPath)
{
    // Paths holding any of these substrings are opened once; other paths wait on sharing failures.
    static const char* const s_aszNoWait[] = {".nolog", ".lock", ".socket", ".xml", "ui.log", "online"};
    bool l_bWait = true;
    for (const char* l_sz : s_aszNoWait)
    {
        l_bWait = l_bWait && strstr(a_szPath, l_sz) == nullptr;
    }
    EOSSTS l_eossts = OS_STS_FAIL;
    for (int l_iTry = 0; l_iTry < kOpenTries; ++l_iTry)
    {
        l_eossts = a_posfile->Open(a_szPath, EOSFILEOPEN_EXISTING, EOSFILEACCESS_READ, EOSFILESHARE_READ);
        // Only OS_STS_SHARING is retried. Any other result, success included, ends the loop at
        // once, and five tries mean at most four sleeps.
        if (l_eossts != OS_STS_SHARING || !l_bWait || l_iTry + 1 == kOpenTries)
        {
            break;
        }
        OsTimeSleep(1000);
    }
    return l_eossts;
}

// A stand-in for a file that cannot be opened: a copy, else a short explanation. Fills the
// substitute's name and size; an empty name means nothing could be made.
EOSSTS MakeSubstitute(const char* a_szPath, EOSSTS a_eosstsOpen, char* a_szSubstitute,
                      size_t a_sizetSubstitute, uint64_t* a_pu64Size)
{
    char l_szCopy[OS_PATH_SIZE];
    LogFile(l_szCopy, sizeof(l_szCopy), "copy.tmp");
    // When the file can be copied, the copy is packed in its place, and its size becomes the
    // substitute size.
    if (l_szCopy[0] != 0 && OsFileCopy(a_szPath, l_szCopy) == OS_STS_SUCCESS)
    {
        COsFile l_osfileCopy;
        if (l_osfileCopy.Open(l_szCopy, EOSFILEOPEN_EXISTING, EOSFILEACCESS_READ, EOSFILESHARE_READ) ==
                OS_STS_SUCCESS &&
            l_osfileCopy.Size64(a_pu64Size) == OS_STS_SUCCESS)
        {
            SStrCpy(a_szSubstitute, a_sizetSubstitute, l_szCopy);
            return OS_STS_SUCCESS;
        }
        l_osfileCopy.Close();
        OsFileDelete(l_szCopy, EOSFILETYPE_FILE, false);
    }

    char l_szProxy[OS_PATH_SIZE];
    LogFile(l_szProxy, sizeof(l_szProxy), "package.proxy");
    COsFile l_osfileProxy;
    if (l_szProxy[0] == 0 || l_osfileProxy.Open(l_szProxy, EOSFILEOPEN_NEW, EOSFILEACCESS_READWRITE,
                                                EOSFILESHARE_READWRITE) != OS_STS_SUCCESS)
    {
        OSLOG(1, "Open failed...<%s>", l_szProxy[0] != 0 ? l_szProxy : "package.proxy");
        return OS_STS_FAIL;
    }
    // The text's length becomes the substitute size. PackFile's first pass counts the same text,
    // so for this fallback the total matches.
    char l_szText[64];
    SStrPrintf(l_szText, sizeof(l_szText), "Unable to package file: eossts=0x%x\r\n",
               static_cast<unsigned>(a_eosstsOpen));
    const uint32_t l_u32Length = static_cast<uint32_t>(strlen(l_szText));
    if (!WriteExact(&l_osfileProxy, l_szText, l_u32Length))
    {
        OSLOG(1, "Write failed...<%s>", l_szProxy);
        l_osfileProxy.Close();
        OsFileDelete(l_szProxy, EOSFILETYPE_FILE, false);
        return OS_STS_FAIL;
    }
    SStrCpy(a_szSubstitute, a_sizetSubstitute, l_szProxy);
    *a_pu64Size = l_u32Length;
    return OS_STS_SUCCESS;
}

EOSSTS PackFile(PackState* a_pstate, const OsFileInfo& a_info, const char* a_szRelative)
{
    COsFile l_osfileSource;
    // Opened only to learn the size and whether the file can be read; the handle is closed before
    // any writing.
    const EOSSTS l_eosstsOpen = OpenSource(&l_osfileSource, a_info.szPath);
    uint64_t l_u64Size = 0;
    if (l_eosstsOpen == OS_STS_SUCCESS && l_osfileSource.Size64(&l_u64Size) != OS_STS_SUCCESS)
    {
        OSLOG(1, "Size64 failed...<%s>", a_info.szPath);
        return OS_STS_FAIL;
    }
    l_osfileSource.Close();

    // The first pass only adds to u64Total. An unreadable file counts the length of the
    // explanation text instead: for status 0x5 that is 36 bytes.
    if (!a_pstate->bWrite)
    {
        if (l_eosstsOpen != OS_STS_SUCCESS)
        {
            char l_szText[64];
            SStrPrintf(l_szText, sizeof(l_szText), "Unable to package file: eossts=0x%x\r\n",
                       static_cast<unsigned>(l_eosstsOpen));
            l_u64Size = strlen(l_szText);
        }
        a_pstate->u64Total += l_u64Size;
        return OS_STS_SUCCESS;
    }

    char l_szData[OS_PATH_SIZE];
    SStrCpy(l_szData, sizeof(l_szData), a_info.szPath);
    bool l_bSubstitute = false;
    if (l_eosstsOpen != OS_STS_SUCCESS)
    {
        OSLOG(4, "Unable to open, packaging a substitute...<%s> 0x%x", a_info.szPath,
              static_cast<unsigned>(l_eosstsOpen));
        EOSSTS l_eossts = MakeSubstitute(a_info.szPath, l_eosstsOpen, l_szData, sizeof(l_szData), &l_u64Size);
        if (l_eossts != OS_STS_SUCCESS)
        {
            return l_eossts;
        }
        l_bSubstitute = true;
    }

    EOSSTS l_eossts = OS_STS_SUCCESS;
    // The chunk is first written with the original size. After OsFileSplit, its first 8 bytes at
    // l_u64Position are overwritten with the byte count the stream took, which is what extraction
    // steps over. A 1000-byte file stored in 400 bytes ends up with 400 in its chunk.
    uint64_t l_u64Position = 0;
    Chunk l_chunk = EntryChunk(a_info, a_szRelative);
    l_chunk.u64Size = l_u64Size;
    if (a_pstate->osfilePackage.Tell64(&l_u64Position) != OS_STS_SUCCESS)
    {
        OSLOG(1, "Tell64 failed...<%s>", a_pstate->szPackage);
        l_eossts = OS_STS_FAIL;
    }
    else
    {
        l_eossts = WriteChunk(a_pstate, l_chunk);
    }
    // An empty file has no stream. Its chunk keeps size 0, and the progress callback is still
    // called once for it.
    if (l_eossts == OS_STS_SUCCESS && l_u64Size != 0)
    {
        uint64_t l_u64Written = 0;
        l_eossts = OsFileSplit(&a_pstate->osfilePackage, &l_u64Written, l_szData, a_pstate->u32Method,
                               a_pstate->pfnProgress, &a_pstate->osfileprogress);
        if (l_eossts != OS_STS_SUCCESS)
        {
            OSLOG(1, "Compress failed...<%s>", a_pstate->szSource);
        }
        else
        {
            uint8_t l_au8Size[8];
            OsFilePutU64(l_au8Size, l_u64Written);
            // The seek back to the end is needed so the next chunk follows this stream instead of
            // overwriting it.
            if (a_pstate->osfilePackage.SetFilePointer64(
                    EOSFILEPOINTER_BEGIN, static_cast<int64_t>(l_u64Position)) != OS_STS_SUCCESS ||
                !WriteExact(&a_pstate->osfilePackage, l_au8Size, sizeof(l_au8Size)) ||
                a_pstate->osfilePackage.SetFilePointer64(EOSFILEPOINTER_END, 0) != OS_STS_SUCCESS)
            {
                OSLOG(1, "Write failed...<%s>", a_pstate->szSource);
                l_eossts = OS_STS_FAIL;
            }
        }
    }
    else if (l_eossts == OS_STS_SUCCESS && a_pstate->pfnProgress != nullptr)
    {
        OsFileProgress* l_pprogress = &a_pstate->osfileprogress;
        SStrNcpy(l_pprogress->szCurrentFile, sizeof(l_pprogress->szCurrentFile), a_info.szPath,
                 sizeof(l_pprogress->szCurrentFile) - 1);
        l_pprogress->u64FileBytes = 0;
        l_pprogress->u64FileStepBytes = 0;
        // A non-success return from the callback counts as a cancel and ends the walk with that
        // status.
        l_eossts = static_cast<EOSSTS>(a_pstate->pfnProgress(l_pprogress));
        if (l_eossts != OS_STS_SUCCESS)
        {
            OSLOG(4, "Cancel requested...<%s>", a_info.szPath);
        }
    }
    if (l_bSubstitute)
    {
        OsFileDelete(l_szData, EOSFILETYPE_FILE, false);
    }
    return l_eossts;
}

// Walks one level: a_szPattern is searched, a_szRelative is the package path of its directory.
EOSSTS Walk(PackState* a_pstate, int a_iLevel, const char* a_szPattern, const char* a_szRelative)
{
    // Each depth has its own record, so the search at this level survives the recursive call
    // below.
    OsFileInfo* l_pinfo = &a_pstate->posfileinfoLevels[a_iLevel];
    memset(l_pinfo, 0, sizeof(*l_pinfo));
    EOSSTS l_eossts = OsFileFindFirst(a_szPattern, l_pinfo);
    if (l_eossts != OS_STS_SUCCESS)
    {
        return OS_STS_SUCCESS; // nothing there
    }
    do
    {
        char l_szRelative[OS_PATH_SIZE];
        // Package names are joined with a backslash on every platform: root "src" and file "a.c"
        // give "src\a.c".
        SStrPrintf(l_szRelative, sizeof(l_szRelative), "%s\\%s", a_szRelative, l_pinfo->szFilename);
        if (l_pinfo->u32OsFileType == EOSFILETYPE_DIRECTORY)
        {
            if (!a_pstate->bRecurse || strcmp(l_pinfo->szFilename, ".") == 0 ||
                strcmp(l_pinfo->szFilename, "..") == 0)
            {
                // A continue inside this do-while goes to the OsFileFindNext condition, so
                // skipping an entry still advances the search.
                continue;
            }
            // Walk starts at level 1, so the deepest level searched is kMaxLevel and neither array
            // is indexed past it.
            if (a_iLevel + 1 > kMaxLevel)
            {
                OSLOG(1, "Directory depth overflow...<%s> %d", a_pstate->szSource, a_iLevel + 1);
                l_eossts = OS_STS_FAIL;
                break;
            }
            // The directory is saved with pvSearch cleared, so the copy holds no search of its
            // own; it supplies the closing chunk.
            a_pstate->posfileinfoDirs[a_iLevel] = *l_pinfo;
            a_pstate->posfileinfoDirs[a_iLevel].pvSearch = nullptr;
            if (a_pstate->bWrite &&
                (l_eossts = WriteChunk(a_pstate, EntryChunk(*l_pinfo, l_szRelative))) != OS_STS_SUCCESS)
            {
                break;
            }
            char l_szPattern[OS_PATH_SIZE];
            OsFilePathCopy(l_szPattern, sizeof(l_szPattern), l_pinfo->szPath);
            if (OsFilePathAppend(l_szPattern, sizeof(l_szPattern), "*") != OS_STS_SUCCESS)
            {
                OSLOG(1, "Path too long...<%s>", l_pinfo->szPath);
                l_eossts = OS_STS_FAIL;
                break;
            }
            if ((l_eossts = Walk(a_pstate, a_iLevel + 1, l_szPattern, l_szRelative)) != OS_STS_SUCCESS)
            {
                break;
            }
            // Each directory gets one chunk before its contents and one after. Extraction sets a
            // directory's times at both, so the second setting holds after its files have been
            // written into it.
            if (a_pstate->bWrite &&
                (l_eossts = WriteChunk(a_pstate, EntryChunk(a_pstate->posfileinfoDirs[a_iLevel],
                                                            l_szRelative))) != OS_STS_SUCCESS)
            {
                break;
            }
            continue;
        }
        if (l_pinfo->u32OsFileType != EOSFILETYPE_FILE)
        {
            // Devices, sockets and pipes have no content to keep, and reading a pipe would wait forever.
            OSLOG(4, "Not a regular file, skipped...<%s>", l_pinfo->szPath);
            continue;
        }
        if (Skipped(a_pstate, *l_pinfo))
        {
            continue;
        }
        if ((l_eossts = PackFile(a_pstate, *l_pinfo, l_szRelative)) != OS_STS_SUCCESS)
        {
            break;
        }
    } while ((l_eossts = OsFileFindNext(l_pinfo)) == OS_STS_SUCCESS);
    OsFileFindClose(l_pinfo);
    // OS_STS_NOTFOUND from OsFileFindNext is the normal end of the entries. Any other failure, a
    // cancel included, is passed up.
    return l_eossts == OS_STS_NOTFOUND ? OS_STS_SUCCESS : l_eossts;
}

// ---- extraction ----

struct Dumper
{
    OsFileDumpWriter pfnWrite;
    void* pvContext;

    // Lines longer than 1023 characters are cut. With no writer the call does nothing, which is
    // how extraction runs without a dump.
    void operator()(const char* a_szFormat, ...) __attribute__((format(printf, 2, 3)))
    {
        if (pfnWrite == nullptr)
        {
            return;
        }
        char l_szLine[1024];
        va_list l_valist;
        va_start(l_valist, a_szFormat);
        vsnprintf(l_szLine, sizeof(l_szLine), a_szFormat, l_valist);
        va_end(l_valist);
        pfnWrite(pvContext, l_szLine);
    }
};

void DumpHeaderFields(Dumper& a_dump, const uint8_t* a_pu8)
{
    // The %8.8s precision prints the tag as 8 characters without needing a terminator.
    a_dump(" au8Tag...................%8.8s\r\n", reinterpret_cast<const char*>(a_pu8));
    a_dump(" u32OsFilePackageHeader...%u\r\n", OsFileGetU32(a_pu8 + 8));
    a_dump(" u32OsFilePackageChunk....%u\r\n", OsFileGetU32(a_pu8 + 12));
}

void DumpTime(Dumper& a_dump, const char* a_szLabel, const OsTimeRecord& a_ostimerecord)
{
    a_dump(" %s%04d/%02d/%02d %02d:%02d:%02d.%03d (%d)\r\n", a_szLabel, a_ostimerecord.u16Year,
           a_ostimerecord.u16Month, a_ostimerecord.u16Day, a_ostimerecord.u16Hour, a_ostimerecord.u16Minute,
           a_ostimerecord.u16Second, a_ostimerecord.u16Milliseconds, a_ostimerecord.u16DayOfWeek);
}

void DumpChunk(Dumper& a_dump, int a_iCount, uint64_t a_u64Offset, const Chunk& a_chunk)
{
    a_dump("\r\n");
    a_dump("Package Chunk (count=%d offset=%llu)\r\n", a_iCount,
           static_cast<unsigned long long>(a_u64Offset));
    a_dump(" u64Size..................%llu\r\n", static_cast<unsigned long long>(a_chunk.u64Size));
    a_dump(" szFilename...............%s\r\n", a_chunk.szFilename);
    a_dump(" u32OsFileType............%u (%s)\r\n", a_chunk.u32OsFileType,
           a_chunk.u32OsFileType == EOSFILETYPE_DIRECTORY ? "dir" : "file");
    a_dump(" u32OsFileAccess..........%u (%s)\r\n", a_chunk.u32OsFileAccess,
           a_chunk.u32OsFileAccess == EOSFILEACCESS_READ ? "readonly" : "readwrite");
    DumpTime(a_dump, "ostimerecordAccessed.....", a_chunk.ostimerecordAccessed);
    DumpTime(a_dump, "ostimerecordModified.....", a_chunk.ostimerecordModified);
}

// Package names are relative: no root, no drive, no way up.
bool SafeRelativePath(const char* a_szName)
{
    // Refuses a leading separator, any ".." component and a ':' in the first component. "a\b" and
    // "a\b:c" pass; "\a", "a\..\b" and "c:x" fail. An empty name passes and stands for the
    // destination.
    if (a_szName[0] == '\\' || a_szName[0] == '/')
    {
        return false;
    }
    const char* l_pc = a_szName;
    bool l_bFirst = true;
    while (*l_pc != 0)
    {
        size_t l_sizet = strcspn(l_pc, "\\/");
        if (l_sizet == 2 && l_pc[0] == '.' && l_pc[1] == '.')
        {
            return false;
        }
        if (l_bFirst && memchr(l_pc, ':', l_sizet) != nullptr)
        {
            return false;
        }
        l_bFirst = false;
        l_pc += l_sizet;
        while (*l_pc == '\\' || *l_pc == '/')
        {
            ++l_pc;
        }
    }
    return true;
}

// True when every component is "." (the name stands for the destination itself).
bool OnlyDots(const char* a_szName)
{
    // ".", ".\." and the empty name give true; ".." and ".\x" give false.
    for (const char* l_pc = a_szName; *l_pc != 0; ++l_pc)
    {
        if (*l_pc != '.' && *l_pc != '\\' && *l_pc != '/')
        {
            return false;
        }
        if (*l_pc == '.' && l_pc[1] == '.')
        {
            return false;
        }
    }
    return true;
}

// True when some existing entry from below the destination down to the target is a
// symbolic link, which could send a write elsewhere.
bool LinkOnPath(const char* a_szDestination, const char* a_szTarget)
{
    char l_szPath[OS_PATH_SIZE];
    SStrCpy(l_szPath, sizeof(l_szPath), a_szTarget);
    const size_t l_sizetBase = strlen(a_szDestination);
    // Starts one past the destination's length, so the destination itself is not tested. It then
    // stops at each separator and at the end: destination "/d" and target "/d/a/b" test "/d/a" and
    // then "/d/a/b". Each prefix is cut in place and restored afterwards.
    for (size_t i = l_sizetBase + 1; i <= strlen(a_szTarget); ++i)
    {
        if (a_szTarget[i] != plat::kSeparator && a_szTarget[i] != 0)
        {
            continue;
        }
        l_szPath[i] = 0;
        plat::EntryInfo l_info = {};
        if (plat::PathInfo(l_szPath, &l_info, false) && l_info.bSymbolicLink)
        {
            return true;
        }
        l_szPath[i] = a_szTarget[i];
    }
    return false;
}

// Walks a package: with a_szDestination, extracts; without, only dumps.
EOSSTS ExtractOrDump(const char* a_szDestination, const char* a_szPackage, bool a_bMerge,
                     OsFileProgressCallback a_pfnProgress, Dumper& a_dump)
{
    COsFile l_osfilePackage;
    uint64_t l_u64Size = 0;
    uint8_t l_au8Header[kHeaderSize] = {};
    uint32_t l_u32Read = 0;
    if (l_osfilePackage.Open(a_szPackage, EOSFILEOPEN_EXISTING, EOSFILEACCESS_READ, EOSFILESHARE_READ) !=
        OS_STS_SUCCESS)
    {
        OSLOG(1, "Open failed...<%s>", a_szPackage);
        return OS_STS_FAIL;
    }
    if (l_osfilePackage.Size64(&l_u64Size) != OS_STS_SUCCESS)
    {
        OSLOG(1, "Size64 failed...<%s>", a_szPackage);
        return OS_STS_FAIL;
    }
    // Only 16 bytes are read at first: enough for the tag and both size fields, so a header
    // shorter than 24 bytes can still be opened.
    if (OsFileReadFull(&l_osfilePackage, l_au8Header, 16, &l_u32Read) != OS_STS_SUCCESS || l_u32Read != 16)
    {
        OSLOG(1, "Read failed...<%s>", a_szPackage);
        return OS_STS_FAIL;
    }
    // The header is dumped before the tag test, so a file that is not a package still appears in
    // the dump.
    a_dump("Package: %s\r\n", a_szPackage);
    a_dump("\r\n");
    a_dump("Package Common Header\r\n");
    DumpHeaderFields(a_dump, l_au8Header);
    if (memcmp(l_au8Header, s_acPackageTag, sizeof(s_acPackageTag)) != 0)
    {
        OSLOG(1, "Not a package file...<%s>", a_szPackage);
        return OS_STS_FAIL;
    }
    const uint32_t l_u32HeaderField = OsFileGetU32(l_au8Header + 8);
    const uint32_t l_u32ChunkField = OsFileGetU32(l_au8Header + 12);
    // The sizes stored in the file are honoured. At most 24 header bytes and 304 chunk bytes are
    // read, any larger size is stepped over, and a smaller one leaves the rest zero. A chunk size
    // of 300 drops the last 4 bytes of the modified time.
    const uint32_t l_u32HeaderRead = l_u32HeaderField < kHeaderSize ? l_u32HeaderField : kHeaderSize;
    const uint32_t l_u32ChunkRead = l_u32ChunkField < kChunkSize ? l_u32ChunkField : kChunkSize;
    memset(l_au8Header, 0, sizeof(l_au8Header));
    // The header is read again from the start with its declared size, zero-filling anything it
    // lacks.
    if (l_osfilePackage.SetFilePointer64(EOSFILEPOINTER_BEGIN, 0) != OS_STS_SUCCESS ||
        OsFileReadFull(&l_osfilePackage, l_au8Header, l_u32HeaderRead, &l_u32Read) != OS_STS_SUCCESS ||
        l_u32Read != l_u32HeaderRead)
    {
        OSLOG(1, "Read failed...<%s>", a_szPackage);
        return OS_STS_FAIL;
    }
    a_dump("\r\n");
    a_dump("Package Header\r\n");
    DumpHeaderFields(a_dump, l_au8Header);
    a_dump(" u64TotalOriginalBytes....%llu\r\n",
           static_cast<unsigned long long>(OsFileGetU64(l_au8Header + 16)));
    // A chunk header too short to hold its own size would never move the walk forward.
    if (l_u32ChunkField < 8)
    {
        OSLOG(1, "Error reading chunk...<%s>", a_szPackage);
        return OS_STS_FAIL;
    }

    OsFileProgress l_osfileprogress = {};
    l_osfileprogress.u32RecordSize = sizeof(l_osfileprogress);
    l_osfileprogress.u64TotalBytes = OsFileGetU64(l_au8Header + 16);
    bool l_bFirstDirectory = true;
    int l_iCount = 0;
    // The first chunk starts at the header size the file declares, not at kHeaderSize.
    uint64_t l_u64Offset = l_u32HeaderField;
    EOSSTS l_eossts = OS_STS_SUCCESS;
    while (l_eossts == OS_STS_SUCCESS && l_u64Offset < l_u64Size)
    {
        uint8_t l_au8Chunk[kChunkSize] = {};
        if (l_osfilePackage.SetFilePointer64(EOSFILEPOINTER_BEGIN, static_cast<int64_t>(l_u64Offset)) !=
                OS_STS_SUCCESS ||
            OsFileReadFull(&l_osfilePackage, l_au8Chunk, l_u32ChunkRead, &l_u32Read) != OS_STS_SUCCESS)
        {
            OSLOG(1, "Read failed...<%s>", a_szPackage);
            l_eossts = OS_STS_FAIL;
            break;
        }
        if (l_u32Read != l_u32ChunkRead)
        {
            OSLOG(1, "Error reading chunk...<%s>", a_szPackage);
            l_eossts = OS_STS_FAIL;
            break;
        }
        Chunk l_chunk;
        DecodeChunk(l_au8Chunk, &l_chunk);
        // The chunk is dumped before its size is checked, so a damaged chunk still shows up in the
        // dump.
        DumpChunk(a_dump, ++l_iCount, l_u64Offset, l_chunk);
        l_u64Offset += l_u32ChunkField;
        // The stream must end within the file, and the test subtracts rather than adds so it
        // cannot overflow. With a 1000-byte file, a chunk header ending at 628 and a size of 400,
        // 628 > 600 fails.
        if (l_chunk.u64Size > l_u64Size || l_u64Offset > l_u64Size - l_chunk.u64Size)
        {
            OSLOG(1, "Error reading chunk...<%s>", a_szPackage);
            l_eossts = OS_STS_FAIL;
            break;
        }
        if (a_szDestination != nullptr)
        {
            if (!SafeRelativePath(l_chunk.szFilename))
            {
                OSLOG(1, "Unsafe path in package, refused...<%s> <%s>", a_szPackage, l_chunk.szFilename);
                l_eossts = OS_STS_FAIL;
                break;
            }
            char l_szTarget[OS_PATH_SIZE];
            OsFilePathCopy(l_szTarget, sizeof(l_szTarget), a_szDestination);
            // An empty name leaves the target as the destination itself.
            if (l_chunk.szFilename[0] != 0 &&
                OsFilePathAppend(l_szTarget, sizeof(l_szTarget), l_chunk.szFilename) != OS_STS_SUCCESS)
            {
                OSLOG(1, "Path too long...<%s>", l_chunk.szFilename);
                l_eossts = OS_STS_FAIL;
                break;
            }
            OsFilePathTrim(l_szTarget);
            // This runs before anything is written for the entry, so a link anywhere on this path
            // below the destination stops the whole extraction.
            if (LinkOnPath(a_szDestination, l_szTarget))
            {
                OSLOG(1, "Symbolic link in the way, refused...<%s>", l_szTarget);
                l_eossts = OS_STS_FAIL;
                break;
            }
            if (l_chunk.u32OsFileType == EOSFILETYPE_DIRECTORY)
            {
                // The destination itself is never emptied, only the package's own root.
                if (l_bFirstDirectory && !a_bMerge && !OnlyDots(l_chunk.szFilename))
                {
                    OsFileDelete(l_szTarget, EOSFILETYPE_DIRECTORY, true);
                }
                // The flag drops after the first directory chunk even when that one was all dots,
                // so every later directory is merged into what is there.
                l_bFirstDirectory = false;
                if (!plat::DirectoryExists(l_szTarget))
                {
                    EOSSTS l_eosstsMake = OsFileCreateDirectory(l_szTarget, nullptr);
                    if (l_eosstsMake != OS_STS_SUCCESS && l_eosstsMake != OS_STS_EXISTS)
                    {
                        OSLOG(1, "OsFileCreateDirectory failed...<%s>", l_szTarget);
                        l_eossts = OS_STS_FAIL;
                        break;
                    }
                }
                COsFile l_osfileDirectory;
                if (l_osfileDirectory.Open(l_szTarget, EOSFILEOPEN_DIRECTORY, EOSFILEACCESS_READWRITE,
                                           EOSFILESHARE_READWRITE) != OS_STS_SUCCESS)
                {
                    OSLOG(1, "Open failed...<%s>", l_szTarget);
                    l_eossts = OS_STS_FAIL;
                    break;
                }
                // A failure to set times is only logged, and extraction carries on.
                if (l_osfileDirectory.SetFileTimes(&l_chunk.ostimerecordAccessed,
                                                   &l_chunk.ostimerecordModified) != OS_STS_SUCCESS)
                {
                    OSLOG(1, "SetFileTimes failed...<%s>", l_szTarget);
                }
            }
            else
            {
                COsFile l_osfileTarget;
                // A read-only file from an earlier extraction is replaced like any other.
                plat::EntryInfo l_entryinfo = {};
                if (plat::PathInfo(l_szTarget, &l_entryinfo, false) &&
                    l_entryinfo.u32Type == EOSFILETYPE_FILE && l_entryinfo.bReadOnly)
                {
                    // Made writable before OsFileJoin writes the target; the stored access is
                    // applied again below.
                    OsFileSetAccess(l_szTarget, EOSFILEACCESS_READWRITE, false);
                }
                if (l_chunk.u64Size != 0)
                {
                    uint64_t l_u64Restored = 0;
                    // OsFileJoin writes the target from the package stream and reports progress.
                    // The file is then reopened only to set its access and times.
                    l_eossts = OsFileJoin(l_szTarget, &l_u64Restored, &l_osfilePackage, a_pfnProgress,
                                          &l_osfileprogress);
                    if (l_eossts != OS_STS_SUCCESS)
                    {
                        OSLOG(1, "Decompress failed...<%s>", l_szTarget);
                        break;
                    }
                    l_eossts = l_osfileTarget.Open(l_szTarget, EOSFILEOPEN_EXISTING, EOSFILEACCESS_WRITE,
                                                   EOSFILESHARE_WRITE);
                }
                else
                {
                    if (a_pfnProgress != nullptr)
                    {
                        SStrNcpy(l_osfileprogress.szCurrentFile, sizeof(l_osfileprogress.szCurrentFile),
                                 l_szTarget, sizeof(l_osfileprogress.szCurrentFile) - 1);
                        l_osfileprogress.u64FileBytes = 0;
                        l_osfileprogress.u64FileStepBytes = 0;
                        l_eossts = static_cast<EOSSTS>(a_pfnProgress(&l_osfileprogress));
                        if (l_eossts != OS_STS_SUCCESS)
                        {
                            OSLOG(4, "Cancel requested...<%s>", l_szTarget);
                            break;
                        }
                    }
                    // An empty file is created with EOSFILEOPEN_NEW rather than joined.
                    l_eossts = l_osfileTarget.Open(l_szTarget, EOSFILEOPEN_NEW, EOSFILEACCESS_WRITE,
                                                   EOSFILESHARE_WRITE);
                }
                if (l_eossts != OS_STS_SUCCESS)
                {
                    OSLOG(1, "Open failed...<%s>", l_szTarget);
                    break;
                }
                // The write handle is already open when the access turns read-only, and
                // SetFileTimes goes through that handle afterwards.
                const uint32_t l_u32Access = l_chunk.u32OsFileAccess == EOSFILEACCESS_READ
                                                 ? EOSFILEACCESS_READ
                                                 : EOSFILEACCESS_READWRITE;
                if (OsFileSetAccess(l_szTarget, l_u32Access, false) != OS_STS_SUCCESS)
                {
                    OSLOG(1, "SetAccess failed...<%s>", l_szTarget);
                }
                if (l_osfileTarget.SetFileTimes(&l_chunk.ostimerecordAccessed,
                                                &l_chunk.ostimerecordModified) != OS_STS_SUCCESS)
                {
                    OSLOG(1, "SetFileTimes failed...<%s>", l_szTarget);
                }
            }
        }
        // Steps over the stream by its stored size, both when extracting and when dumping,
        // whatever OsFileJoin read.
        l_u64Offset += l_chunk.u64Size;
    }
    return l_eossts;
}

void DumpToFile(void* a_pvContext, const char* a_szText)
{
    // The write result is ignored, so a failing dump file never stops extraction.
    static_cast<COsFile*>(a_pvContext)->Write(a_szText, static_cast<uint32_t>(strlen(a_szText)));
}
} // namespace

EOSSTS COsFile::OsFilePackageCreate(const char* a_szPackage, const char* a_szSource, bool a_bIncludeImages,
                                    uint32_t a_u32Mode, bool a_bRecurse, uint32_t a_u32Method,
                                    OsFileProgressCallback a_pfnProgress)
{
    if (m_posfileimpl == nullptr)
    {
        OSLOG(64, "m_posfileimpl is null...");
        return OS_STS_FAIL;
    }
    if (a_szPackage == nullptr || a_szSource == nullptr)
    {
        OSLOG(64, "%s is null...", a_szPackage == nullptr ? "a_szPackage" : "a_szSource");
        return OS_STS_BADARG;
    }
    // Modes 2 to 5 append to an existing package; any other value becomes mode 1, a new package.
    const uint32_t l_u32Mode = a_u32Mode >= 2 && a_u32Mode <= 5 ? a_u32Mode : 1;
    // PackState holds a COsFile and path buffers, so it lives on the heap and is deleted on every
    // exit path.
    PackState* l_pstate = new (std::nothrow) PackState();
    if (l_pstate == nullptr)
    {
        OSLOG(1, "OsMemAlloc failed...");
        return OS_STS_FAIL;
    }
    l_pstate->szPackage = a_szPackage;
    l_pstate->szSource = a_szSource;
    l_pstate->bIncludeImages = a_bIncludeImages;
    l_pstate->bRecurse = a_bRecurse;
    l_pstate->u32Method = a_u32Method;
    l_pstate->pfnProgress = a_pfnProgress;
    l_pstate->osfileprogress.u32RecordSize = sizeof(l_pstate->osfileprogress);
    OsFilePathAbsolute(l_pstate->szPackageAbsolute, sizeof(l_pstate->szPackageAbsolute), a_szPackage);

    // An existing file we refuse, or one whose earlier content we keep, is never deleted.
    bool l_bRefused = false;
    // The package size before this call. A nonzero value brings in validation, the carried-over
    // header total and the rollback below.
    uint64_t l_u64Existing = 0;
    uint8_t l_au8Header[kHeaderSize] = {};
    uint8_t l_au8Original[kHeaderSize] = {};
    char l_szPrefix[OS_PATH_SIZE] = "";
    COsFile* l_posfile = &l_pstate->osfilePackage;
    // Mode 1 opens with EOSFILEOPEN_NEW for writing only. The other modes use EOSFILEOPEN_ALWAYS
    // with read and write, so existing content can be checked first.
    EOSSTS l_eossts = l_u32Mode == 1 ? l_posfile->Open(a_szPackage, EOSFILEOPEN_NEW, EOSFILEACCESS_WRITE,
                                                       EOSFILESHARE_WRITE)
                                     : l_posfile->Open(a_szPackage, EOSFILEOPEN_ALWAYS,
                                                       EOSFILEACCESS_READWRITE, EOSFILESHARE_READWRITE);
    if (l_eossts != OS_STS_SUCCESS)
    {
        OSLOG(1, "Open failed...<%s>", a_szSource);
        delete l_pstate;
        return l_eossts;
    }
    if (l_posfile->Size64(&l_u64Existing) != OS_STS_SUCCESS)
    {
        OSLOG(1, "Size64 failed...<%s>", a_szSource);
        l_eossts = OS_STS_FAIL;
        l_bRefused = true;
    }
    else if (l_u64Existing != 0)
    {
        // l_bRefused stays set unless the whole existing file checks out, so a foreign or damaged
        // file is neither rolled back nor deleted.
        l_bRefused = true;
        uint32_t l_u32Read = 0;
        if (OsFileReadFull(l_posfile, l_au8Header, kHeaderSize, &l_u32Read) != OS_STS_SUCCESS ||
            l_u32Read < 16)
        {
            OSLOG(1, "Read failed...<%s>", a_szPackage);
            l_eossts = OS_STS_FAIL;
        }
        else if (memcmp(l_au8Header, s_acPackageTag, sizeof(s_acPackageTag)) != 0)
        {
            OSLOG(1, "Not a package file...<%s>", a_szPackage);
            l_eossts = OS_STS_FAIL;
        }
        else
        {
            memcpy(l_au8Original, l_au8Header, sizeof(l_au8Original));
            const uint32_t l_u32ChunkField = OsFileGetU32(l_au8Header + 12);
            const uint32_t l_u32ChunkRead = l_u32ChunkField < kChunkSize ? l_u32ChunkField : kChunkSize;
            uint64_t l_u64Offset = OsFileGetU32(l_au8Header + 8);
            // Steps from chunk to chunk as extraction does, and the offsets must land exactly on
            // the file's end. A 24-byte header plus chunks of 304+400 and 304+0 bytes must give a
            // file of 1032 bytes.
            while (l_eossts == OS_STS_SUCCESS && l_u64Offset < l_u64Existing)
            {
                uint8_t l_au8Chunk[kChunkSize] = {};
                if (l_posfile->SetFilePointer64(EOSFILEPOINTER_BEGIN, static_cast<int64_t>(l_u64Offset)) !=
                        OS_STS_SUCCESS ||
                    OsFileReadFull(l_posfile, l_au8Chunk, l_u32ChunkRead, &l_u32Read) != OS_STS_SUCCESS ||
                    l_u32Read != l_u32ChunkRead || l_u32ChunkField < 8)
                {
                    OSLOG(1, "Error reading chunk...<%s>", a_szPackage);
                    l_eossts = OS_STS_FAIL;
                    break;
                }
                Chunk l_chunk;
                DecodeChunk(l_au8Chunk, &l_chunk);
                // Modes 3, 4 and 5 take the first directory name found and add "\extra",
                // "_locallow" or "_normal". A package rooted at "app", appended in mode 4, puts a
                // directory source under "app_locallow\<name>".
                if (l_u32Mode >= 3 && l_szPrefix[0] == 0 && l_chunk.u32OsFileType == EOSFILETYPE_DIRECTORY)
                {
                    static const char* const s_aszSuffix[] = {"\\extra", "_locallow", "_normal"};
                    SStrPrintf(l_szPrefix, sizeof(l_szPrefix), "%s%s", l_chunk.szFilename,
                               s_aszSuffix[l_u32Mode - 3]);
                }
                l_u64Offset += l_u32ChunkField;
                // On overflow the offset is forced to UINT64_MAX and the walk ends; the size
                // comparison below then reports the package as corrupt.
                if (l_chunk.u64Size > UINT64_MAX - l_u64Offset)
                {
                    l_u64Offset = UINT64_MAX;
                    break;
                }
                l_u64Offset += l_chunk.u64Size;
            }
            if (l_eossts == OS_STS_SUCCESS && l_u64Offset != l_u64Existing)
            {
                OSLOG(1, "Corrupt package file...%s (%llu != %llu)", a_szPackage,
                      static_cast<unsigned long long>(l_u64Offset),
                      static_cast<unsigned long long>(l_u64Existing));
                l_eossts = OS_STS_FAIL;
            }
            if (l_eossts == OS_STS_SUCCESS)
            {
                l_bRefused = false;
            }
        }
    }

    OsFileInfo l_osfileinfoRoot = {};
    char l_szRootPath[OS_PATH_SIZE] = ".";
    char l_szPattern[OS_PATH_SIZE] = "";
    bool l_bDirectory = false;
    if (l_eossts == OS_STS_SUCCESS)
    {
        // Both arrays are indexed by Walk depth, as kStackSize allows.
        l_pstate->posfileinfoLevels =
            static_cast<OsFileInfo*>(OS_MEM_ALLOC(sizeof(OsFileInfo) * kStackSize, "package levels"));
        l_pstate->posfileinfoDirs =
            static_cast<OsFileInfo*>(OS_MEM_ALLOC(sizeof(OsFileInfo) * kStackSize, "package dirs"));
        if (l_pstate->posfileinfoLevels == nullptr || l_pstate->posfileinfoDirs == nullptr)
        {
            OSLOG(1, "OsMemAlloc failed...");
            l_eossts = OS_STS_FAIL;
        }
    }
    if (l_eossts == OS_STS_SUCCESS)
    {
        SStrCpy(l_szPattern, sizeof(l_szPattern), a_szSource);
        // A pattern holding '*' or '?' is walked as given under the root name ".", so its entries
        // are named ".\name".
        if (strpbrk(a_szSource, "*?") == nullptr)
        {
            char l_szSource[OS_PATH_SIZE];
            OsFilePathCopy(l_szSource, sizeof(l_szSource), a_szSource);
            OsFilePathTrim(l_szSource);
            OsFileInfo l_osfileinfoSearch = {};
            if (OsFileFindFirst(l_szSource, &l_osfileinfoSearch) != OS_STS_SUCCESS)
            {
                OSLOG(1, "FindFirst failed...<%s>", a_szSource);
                l_eossts = OS_STS_FAIL;
            }
            else
            {
                // Closing the search clears the record.
                l_osfileinfoRoot = l_osfileinfoSearch;
                l_osfileinfoRoot.pvSearch = nullptr;
                OsFileFindClose(&l_osfileinfoSearch);
                if (l_osfileinfoRoot.u32OsFileType == EOSFILETYPE_DIRECTORY)
                {
                    l_bDirectory = true;
                    // A source given as "." or ".." still carries a real name.
                    char l_szAbsolute[OS_PATH_SIZE];
                    char* l_szName = nullptr;
                    size_t l_sizetDirectory = 0;
                    // The root name is the last component of the absolute path, so a source of "."
                    // packs under the folder's real name. A prefix from modes 3 to 5 goes in
                    // front.
                    OsFilePathAbsolute(l_szAbsolute, sizeof(l_szAbsolute), l_szSource);
                    OsFilePathTrim(l_szAbsolute);
                    OsFilePathSplit(l_szAbsolute, &l_sizetDirectory, &l_szName);
                    SStrPrintf(l_szRootPath, sizeof(l_szRootPath), "%s%s%s", l_szPrefix,
                               l_szPrefix[0] != 0 ? "\\" : "",
                               l_szName != nullptr && l_szName[0] != 0 ? l_szName
                                                                       : l_osfileinfoRoot.szFilename);
                    OsFilePathCopy(l_szPattern, sizeof(l_szPattern), l_szSource);
                    OsFilePathAppend(l_szPattern, sizeof(l_szPattern), "*");
                }
                else
                {
                    // A single file is walked through a pattern naming just itself, under the root
                    // ".", so its chunk is named ".\file".
                    OsFilePathCopy(l_szPattern, sizeof(l_szPattern), l_szSource);
                }
            }
        }
    }

    // First pass: the total, for progress.
    if (l_eossts == OS_STS_SUCCESS)
    {
        // Nothing is written in this pass. The header can only be written after it, because the
        // header carries the total.
        l_pstate->bWrite = false;
        l_eossts = Walk(l_pstate, 1, l_szPattern, l_szRootPath);
    }
    if (l_eossts == OS_STS_SUCCESS)
    {
        l_pstate->osfileprogress.u64TotalBytes = l_pstate->u64Total;
        memcpy(l_au8Header, s_acPackageTag, sizeof(s_acPackageTag));
        OsFilePutU32(l_au8Header + 8, kHeaderSize);
        OsFilePutU32(l_au8Header + 12, kChunkSize);
        // When appending, the new total adds to the stored one: 5000 old bytes plus 1200 new give
        // 6200.
        const uint64_t l_u64Previous = l_u64Existing != 0 ? OsFileGetU64(l_au8Original + 16) : 0;
        OsFilePutU64(l_au8Header + 16, l_pstate->u64Total + l_u64Previous);
        // Writing at offset 0 fills in the header of a new file or replaces that of an existing
        // one. The pointer then returns to the end so chunks follow the last byte.
        if (l_posfile->SetFilePointer64(EOSFILEPOINTER_BEGIN, 0) != OS_STS_SUCCESS ||
            !WriteExact(l_posfile, l_au8Header, kHeaderSize) ||
            l_posfile->SetFilePointer64(EOSFILEPOINTER_END, 0) != OS_STS_SUCCESS)
        {
            OSLOG(1, "Write failed...<%s>", a_szSource);
            l_eossts = OS_STS_FAIL;
        }
    }

    // Second pass: the chunks.
    if (l_eossts == OS_STS_SUCCESS)
    {
        l_pstate->bWrite = true;
        // A directory source gets an opening and a closing root chunk around the walk, the same
        // pair Walk writes for each subdirectory.
        if (l_bDirectory)
        {
            l_eossts = WriteChunk(l_pstate, EntryChunk(l_osfileinfoRoot, l_szRootPath));
        }
        if (l_eossts == OS_STS_SUCCESS)
        {
            l_eossts = Walk(l_pstate, 1, l_szPattern, l_szRootPath);
        }
        if (l_eossts == OS_STS_SUCCESS && l_bDirectory)
        {
            l_eossts = WriteChunk(l_pstate, EntryChunk(l_osfileinfoRoot, l_szRootPath));
        }
    }

    // Rollback applies only to an existing package that passed the check. The original header goes
    // back and the file is cut to its old size; these results are not checked.
    if (l_eossts != OS_STS_SUCCESS && !l_bRefused && l_u64Existing != 0)
    {
        // A failed append gives the package back as it was.
        l_posfile->SetFilePointer64(EOSFILEPOINTER_BEGIN, 0);
        l_posfile->Write(l_au8Original, kHeaderSize);
        l_posfile->SetFilePointer64(EOSFILEPOINTER_BEGIN, static_cast<int64_t>(l_u64Existing));
        l_posfile->SetEndOfFile();
    }
    l_posfile->Close();
    // A package that was empty before this call is deleted on failure; a refused file is left
    // alone.
    if (l_eossts != OS_STS_SUCCESS && !l_bRefused && l_u64Existing == 0)
    {
        OsFileDelete(a_szPackage, EOSFILETYPE_FILE, false);
    }
    if (l_pstate->posfileinfoLevels != nullptr)
    {
        OS_MEM_FREE(l_pstate->posfileinfoLevels);
    }
    if (l_pstate->posfileinfoDirs != nullptr)
    {
        OS_MEM_FREE(l_pstate->posfileinfoDirs);
    }
    delete l_pstate;
    return l_eossts;
}

EOSSTS COsFile::OsFilePackageExtract(const char* a_szDestination, const char* a_szPackage, bool a_bMerge,
                                     OsFileProgressCallback a_pfnProgress, bool a_bDump)
{
    if (m_posfileimpl == nullptr)
    {
        OSLOG(64, "m_posfileimpl is null...");
        return OS_STS_FAIL;
    }
    if (a_szDestination == nullptr || a_szPackage == nullptr)
    {
        OSLOG(64, "%s is null...", a_szDestination == nullptr ? "a_szDestination" : "a_szPackage");
        return OS_STS_BADARG;
    }
    COsFile l_osfileDump;
    Dumper l_dump = {nullptr, nullptr};
    // The dump needs a log directory and goes to a fixed file name there. Without it, extraction
    // refuses to start.
    if (a_bDump)
    {
        char l_szDump[OS_PATH_SIZE];
        LogFile(l_szDump, sizeof(l_szDump), "ospackagedump.txt");
        if (l_szDump[0] == 0 || l_osfileDump.Open(l_szDump, EOSFILEOPEN_NEW, EOSFILEACCESS_WRITE,
                                                  EOSFILESHARE_WRITE) != OS_STS_SUCCESS)
        {
            OSLOG(1, "Open failed...<%s>", l_szDump[0] != 0 ? l_szDump : "ospackagedump.txt");
            return OS_STS_FAIL;
        }
        l_dump = {DumpToFile, &l_osfileDump};
    }

    char l_szDestination[OS_PATH_SIZE];
    OsFilePathCopy(l_szDestination, sizeof(l_szDestination), a_szDestination);
    OsFilePathTrim(l_szDestination);
    OsFileInfo l_osfileinfo = {};
    // An existing destination that is not a directory fails; a missing one is created along with
    // its parents.
    EOSSTS l_eossts = OsFileFindFirst(l_szDestination, &l_osfileinfo);
    const uint32_t l_u32Type = l_osfileinfo.u32OsFileType;
    OsFileFindClose(&l_osfileinfo);
    if (l_eossts == OS_STS_SUCCESS && l_u32Type != EOSFILETYPE_DIRECTORY)
    {
        OSLOG(1, "Destination not a directory...<%s>", a_szDestination);
        return OS_STS_FAIL;
    }
    if (l_eossts != OS_STS_SUCCESS)
    {
        OSLOG(4, "OsFileFindFirst failed...<%s>", a_szDestination);
        EOSSTS l_eosstsMake = OsFileCreateDirectory(l_szDestination, nullptr);
        if (l_eosstsMake != OS_STS_SUCCESS && l_eosstsMake != OS_STS_EXISTS)
        {
            OSLOG(1, "OsFileCreateDirectory failed...<%s>", a_szDestination);
            return OS_STS_FAIL;
        }
    }
    // Extraction joins names to this trimmed copy of the destination, and LinkOnPath measures
    // prefixes against it.
    return ExtractOrDump(l_szDestination, a_szPackage, a_bMerge, a_pfnProgress, l_dump);
}

EOSSTS OsFilePackageDump(const char* a_szPackage, OsFileDumpWriter a_pfnWriter, void* a_pvContext)
{
    if (a_szPackage == nullptr || a_pfnWriter == nullptr)
    {
        OSLOG(64, "%s is null...", a_szPackage == nullptr ? "a_szPackage" : "a_pfnWriter");
        return OS_STS_BADARG;
    }
    Dumper l_dump = {a_pfnWriter, a_pvContext};
    // With no destination, ExtractOrDump only reads and dumps, so merge and progress play no part.
    return ExtractOrDump(nullptr, a_szPackage, false, nullptr, l_dump);
}
