// Shared memory: views of files, and page-file sections that a second process reaches through
// a small link file. Such blocks are type-4 slots of the manager's table; OsMemFree releases
// them through OsMemSharedRelease.
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os_coscfg.h"
#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cosmem_impl.h"
#include "platform/platform.h"

namespace
{
// A link is shorter than this. Files of this size or more are never read as links, and the link
// text is formatted into a buffer of this size.
constexpr size_t kLinkBuffer = 256;
// The link names the creating process's id in hexadecimal, its section handle as a pointer, and
// the section's size in decimal. LinkNumber reads these three values back in that order.
constexpr const char* kLinkFormat =
    "<osmem>\n\t<pid>%llx</pid>\t<maphandle>%p</maphandle>\n<maxsize>%d</maxsize></osmem>\n";
// Lengths are 32-bit.
constexpr uint64_t kMaxLength = 0xFFFFFFFFull;
// The system's creation dispositions, as the CreateFile message shows them.
constexpr int kCreateAlways = 2;
constexpr int kOpenExisting = 3;
constexpr int kOpenAlways = 4;

// Gives the name of a shared mode, or null for a value past the table. A caller logs such a value
// as a number instead.
const char* SharedModeName(uint32_t a_u32Mode)
{
    static const char* const s_aszNames[] = {
        "OS_SHAREDMODE_UNDEFINED",           "OS_SHAREDMODE_MAPFILEASNEEDED", "OS_SHAREDMODE_MAPFILEALL",
        "OS_SHAREDMODE_MAPPAGEFILEASNEEDED", "OS_SHAREDMODE_MAPPAGEFILEALL",  "OS_SHAREDMODE_LAST"};
    return a_u32Mode < sizeof(s_aszNames) / sizeof(s_aszNames[0]) ? s_aszNames[a_u32Mode] : nullptr;
}

// A granularity of zero is treated as 1. This keeps RoundUp and RoundDown from dividing by zero
// before the manager has recorded a granularity.
uint64_t Granularity(const COsMemImpl* a_p)
{
    return a_p->m_u32AllocationGranularity != 0 ? a_p->m_u32AllocationGranularity : 1;
}

// For example, 10000 rounded to a unit of 65536 gives 65536, and 65536 stays 65536.
uint64_t RoundUp(uint64_t a_u64, uint64_t a_u64Unit)
{
    return (a_u64 + a_u64Unit - 1) / a_u64Unit * a_u64Unit;
}

uint64_t RoundDown(uint64_t a_u64, uint64_t a_u64Unit)
{
    return a_u64 - a_u64 % a_u64Unit;
}

// An absent configuration or value gives 0, meaning no forced mode. strtol with base 0 also
// accepts hexadecimal ("0x...") and octal values.
int32_t ForceMemoryMap()
{
    COsCfg* l_poscfg = g_poscfg;
    const char* l_sz =
        l_poscfg != nullptr ? l_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_FORCEMEMORYMAP) : nullptr;
    return l_sz != nullptr ? static_cast<int32_t>(std::strtol(l_sz, nullptr, 0)) : 0;
}

// Sets a file's length. A file that another handle holds is never cut shorter: its views
// would fault on the pages cut away.
bool FileSetLength(plat::FileHandle a_h, uint64_t a_u64Length)
{
    // A file whose size cannot be read is never resized.
    plat::EntryInfo l_info;
    if (!plat::FileInfo(a_h, &l_info))
    {
        return false;
    }
    if (a_u64Length < l_info.u64Size && plat::FileShareOthers(a_h))
    {
        return false;
    }
    // A file already at the requested length is left untouched, and this counts as success.
    return a_u64Length == l_info.u64Size || plat::FileTruncate(a_h, a_u64Length);
}

// Answers 0 when the file's size cannot be read. Callers cannot tell this apart from an empty
// file.
uint64_t FileLength(plat::FileHandle a_h)
{
    plat::EntryInfo l_info;
    return plat::FileInfo(a_h, &l_info) ? l_info.u64Size : 0;
}

// Removes the file of a temporary block, only when its name still leads to the open file.
void RemoveIfSameFile(const char* a_szPath, plat::FileHandle a_h)
{
    plat::EntryInfo l_infoOpen;
    plat::EntryInfo l_infoName;
    // The name's device and inode must match those of the open handle. A file created under the
    // same name by someone else after this block opened it is therefore left alone.
    if (a_szPath[0] != '\0' && plat::FileInfo(a_h, &l_infoOpen) &&
        plat::PathInfo(a_szPath, &l_infoName, false) && l_infoOpen.u64Device == l_infoName.u64Device &&
        l_infoOpen.u64Inode == l_infoName.u64Inode)
    {
        plat::PathRemoveFile(a_szPath);
    }
}

// A number after a_szTag in the link text, running up to a_szEnd. 0 found, 1 tag missing,
// 2 not a whole number in [a_u64Min, a_u64Max].
int LinkNumber(const char* a_szText, const char* a_szTag, const char* a_szEnd, int a_iBase, uint64_t a_u64Min,
               uint64_t a_u64Max, uint64_t* a_pu64Value)
{
    // Only the first occurrence of the tag is read.
    const char* l_pc = std::strstr(a_szText, a_szTag);
    if (l_pc == nullptr)
    {
        return 1;
    }
    l_pc += std::strlen(a_szTag);
    // A hexadecimal value may carry a "0x" prefix, as the %p in the link format can produce.
    if (a_iBase == 16 && l_pc[0] == '0' && (l_pc[1] == 'x' || l_pc[1] == 'X'))
    {
        l_pc += 2;
    }
    uint64_t l_u64 = 0;
    int l_iDigits = 0;
    for (;; ++l_pc, ++l_iDigits)
    {
        int l_iDigit;
        char l_c = *l_pc;
        if (l_c >= '0' && l_c <= '9')
        {
            l_iDigit = l_c - '0';
        }
        else if (a_iBase == 16 && l_c >= 'a' && l_c <= 'f')
        {
            l_iDigit = l_c - 'a' + 10;
        }
        else if (a_iBase == 16 && l_c >= 'A' && l_c <= 'F')
        {
            l_iDigit = l_c - 'A' + 10;
        }
        else
        {
            break;
        }
        // Stops before the value can pass a_u64Max. For example, with base 16 and a maximum of
        // 0x7FFFFFFF, "80000000" fails at its last digit because 0x8000000 > (0x7FFFFFFF - 0) /
        // 16.
        if (l_u64 > (a_u64Max - static_cast<uint64_t>(l_iDigit)) / static_cast<uint64_t>(a_iBase))
        {
            return 2;
        }
        l_u64 = l_u64 * static_cast<uint64_t>(a_iBase) + static_cast<uint64_t>(l_iDigit);
    }
    // The digits must be followed directly by the closing tag, and there must be at least one
    // digit. For example, "<pid>1a2b</pid>" gives 0x1a2b, while "<pid>1a2b </pid>" and
    // "<pid></pid>" give 2.
    if (l_iDigits == 0 || l_iDigits > 20 || std::strncmp(l_pc, a_szEnd, std::strlen(a_szEnd)) != 0 ||
        l_u64 < a_u64Min)
    {
        return 2;
    }
    *a_pu64Value = l_u64;
    return 0;
}

// What an allocation has opened so far, undone on failure.
struct SharedOpen
{
    plat::FileHandle hFile = plat::kInvalidFile;
    plat::FileHandle hSection = plat::kInvalidFile;
    void* pvView = nullptr;
    size_t sizetView = 0;
    bool bLocked = false;
    bool bCreated = false;
};

// Undoes an allocation in reverse order of opening: the view, then the section, then the lock on
// the first byte, then the file. The record is reset to its empty state, so calling this again
// does nothing.
void SharedOpenClose(SharedOpen* a_popen, bool a_bTemporary, const char* a_szPath)
{
    if (a_popen->pvView != nullptr)
    {
        plat::ViewUnmap(a_popen->pvView, a_popen->sizetView);
    }
    if (a_popen->hSection != plat::kInvalidFile)
    {
        plat::FileClose(a_popen->hSection);
    }
    if (a_popen->hFile != plat::kInvalidFile)
    {
        if (a_popen->bLocked)
        {
            plat::FileUnlockRange(a_popen->hFile, 0, 1);
        }
        // A temporary file goes with its last handle.
        if (a_bTemporary && !plat::FileShareOthers(a_popen->hFile))
        {
            RemoveIfSameFile(a_szPath, a_popen->hFile);
        }
        plat::FileClose(a_popen->hFile);
    }
    *a_popen = SharedOpen();
}

// The request after the manager's lock is taken; false after logging why it failed (the
// caller adds the location and undoes what was opened).
struct SharedRequest
{
    uint32_t u32Kind;
    const char* szPath;
    int64_t s64Size;
    uint64_t u64Offset;
    int64_t s64View;
    uint32_t u32LockKind;
    uint32_t u32Flags;
};

struct SharedResult
{
    void* pvPointer;
    uint64_t u64Size;
    uint64_t u64View;
    uint32_t u32SlotFlags;
};

// Opens the file with the disposition of the request kind and then takes a share on it. On failure
// it logs the file and the disposition number in the system's terms, and leaves no handle open.
bool OpenFile(const SharedRequest& a_req, bool a_bReadOnly, SharedOpen* a_popen)
{
    uint32_t l_u32Disposition = plat::kMapOpenAlways;
    int l_iShown = kOpenAlways;
    switch (a_req.u32Kind)
    {
    case OS_SHAREDALLOC_CREATE:
    case OS_SHAREDALLOC_CREATETEMPORARY:
        l_u32Disposition = plat::kMapCreateAlways;
        l_iShown = kCreateAlways;
        break;
    case OS_SHAREDALLOC_OPEN:
        l_u32Disposition = plat::kMapOpenExisting;
        l_iShown = kOpenExisting;
        break;
    case OS_SHAREDALLOC_OPENORCREATE:
        break;
    default:
        OSLOG(64, "mem>>> Unrecognized a_eossharedalloc...<%d>", static_cast<int>(a_req.u32Kind));
        return false;
    }
    const bool l_bSequential = (a_req.u32Flags & OS_SHAREDFLAG_SEQUENTIAL) != 0;
    bool l_bWritable = !a_bReadOnly;
    // At most two attempts are made. The second happens only when a read-only open met a sharing
    // conflict, and it is made as a writer.
    for (int l_iTry = 0; l_iTry < 2 && a_popen->hFile == plat::kInvalidFile; ++l_iTry)
    {
        plat::SetLastError(0);
        plat::FileHandle l_h =
            plat::MapFileOpen(a_req.szPath, l_u32Disposition, l_bWritable, l_bSequential, &a_popen->bCreated);
        if (l_h == plat::kInvalidFile)
        {
            break;
        }
        uint32_t l_u32Access = l_bWritable ? (plat::kShareRead | plat::kShareWrite) : plat::kShareRead;
        uint32_t l_u32Share = a_bReadOnly ? plat::kShareRead : (plat::kShareRead | plat::kShareWrite);
        if (plat::FileShareAcquire(l_h, l_u32Access, l_u32Share))
        {
            a_popen->hFile = l_h;
            break;
        }
        // The error is saved before the close and set again afterwards, so the close cannot change
        // the status read below it.
        uint32_t l_u32Error = plat::LastError();
        plat::FileClose(l_h);
        plat::SetLastError(l_u32Error);
        // A reader that met a writer tries once more as a writer.
        if (!a_bReadOnly || plat::StatusFromError(l_u32Error) != OS_STS_SHARING)
        {
            break;
        }
        l_bWritable = true;
    }
    // A create request that found an existing file empties that file itself. It leaves the file
    // alone, and fails, when another holder has it open.
    if (a_popen->hFile != plat::kInvalidFile && l_u32Disposition == plat::kMapCreateAlways &&
        !a_popen->bCreated)
    {
        // Emptying a file that someone else holds would fault that holder's views.
        if (plat::FileShareOthers(a_popen->hFile) || !plat::FileTruncate(a_popen->hFile, 0))
        {
            plat::FileClose(a_popen->hFile);
            a_popen->hFile = plat::kInvalidFile;
        }
    }
    if (a_popen->hFile == plat::kInvalidFile)
    {
        OSLOG(64, "mem>>> CreateFile failed...<%s> %d", a_req.szPath, l_iShown);
        return false;
    }
    return true;
}

// Reads a short file that may be a link; on a link, opens the creator's section. Clears
// *a_pbLink for a file that is no link.
bool FollowLink(const SharedRequest& a_req, bool a_bReadOnly, uint64_t a_u64FileSize, SharedOpen* a_popen,
                uint64_t* a_pu64Size, bool* a_pbLink)
{
    // Files of kLinkBuffer bytes or more cannot be read into the link buffer, so they fail rather
    // than being treated as data.
    if (a_u64FileSize >= kLinkBuffer)
    {
        OSLOG(64, "XML link overflow...(got %d, but only have %d)", static_cast<int>(a_u64FileSize),
              static_cast<int>(kLinkBuffer));
        return false;
    }
    *a_pbLink = false;
    // Fewer than 7 bytes cannot hold "<osmem>", so the file is taken as plain data and not as a
    // link.
    if (a_u64FileSize < 7)
    {
        return true;
    }
    char l_szLink[kLinkBuffer] = {};
    void* l_pv = plat::SectionMap(a_popen->hFile, 0, a_u64FileSize, false, false);
    if (l_pv == nullptr)
    {
        OSLOG(64, "mem>>> MapViewOfFile failed...<%s> %d %d", a_req.szPath, 0,
              static_cast<int>(a_u64FileSize));
        return false;
    }
    // Only the prefix is compared. A file that starts with "<osmem>" is treated as a link, and a
    // malformed one fails in LinkNumber below.
    bool l_bLink = std::memcmp(l_pv, "<osmem>", 7) == 0;
    if (l_bLink)
    {
        // The file is shorter than kLinkBuffer and the buffer starts zeroed, so the copy always
        // stays terminated for strstr.
        std::memcpy(l_szLink, l_pv, a_u64FileSize);
    }
    plat::ViewUnmap(l_pv, a_u64FileSize);
    if (!l_bLink)
    {
        return true;
    }
    *a_pbLink = true;
    // Only a link this user wrote is followed.
    if (!plat::FileOwnedPrivately(a_popen->hFile))
    {
        OSLOG(64, "mem>>> OpenProcess failed...<%s> <%s>", a_req.szPath, l_szLink);
        return false;
    }
    uint64_t l_u64Pid = 0;
    uint64_t l_u64Handle = 0;
    uint64_t l_u64MaxSize = 0;
    // The process id must be at least 1. The handle may be 0, and the size must be at least 1, all
    // of them up to 0x7FFFFFFF.
    int l_iPid = LinkNumber(l_szLink, "<pid>", "</pid>", 16, 1, 0x7FFFFFFF, &l_u64Pid);
    if (l_iPid != 0)
    {
        if (l_iPid == 1)
        {
            OSLOG(64, "mem>>> failed to find the pid...<%s> <%s>", a_req.szPath, l_szLink);
        }
        else
        {
            OSLOG(64, "mem>>> failed to convert pid...<%s> <%s>", a_req.szPath, l_szLink);
        }
        return false;
    }
    int l_iHandle = LinkNumber(l_szLink, "<maphandle>", "</maphandle>", 16, 0, 0x7FFFFFFF, &l_u64Handle);
    if (l_iHandle != 0)
    {
        if (l_iHandle == 1)
        {
            OSLOG(64, "mem>>> failed to find the maphandle...<%s> <%s>", a_req.szPath, l_szLink);
        }
        else
        {
            OSLOG(64, "mem>>> failed to convert maphandle...<%s> <%s>", a_req.szPath, l_szLink);
        }
        return false;
    }
    int l_iMaxSize = LinkNumber(l_szLink, "<maxsize>", "</maxsize>", 10, 1, 0x7FFFFFFF, &l_u64MaxSize);
    if (l_iMaxSize != 0)
    {
        if (l_iMaxSize == 1)
        {
            OSLOG(64, "mem>>> failed to find the maxsize...<%s> <%s>", a_req.szPath, l_szLink);
        }
        else
        {
            OSLOG(64, "mem>>> failed to convert maxsize...<%s> <%s>", a_req.szPath, l_szLink);
        }
        return false;
    }
    // Opens the section through the creating process. A missing process and a failed handle
    // duplication are logged with different messages.
    plat::SectionOpenResult l_result =
        plat::SectionOpenForeign(l_u64Pid, l_u64Handle, !a_bReadOnly, l_u64MaxSize, &a_popen->hSection);
    if (l_result == plat::kSectionNoProcess)
    {
        OSLOG(64, "mem>>> OpenProcess failed...<%s> <%s>", a_req.szPath, l_szLink);
        return false;
    }
    if (l_result != plat::kSectionOpened)
    {
        OSLOG(64, "mem>>> DuplicateHandle failed...<%s> <%s>", a_req.szPath, l_szLink);
        return false;
    }
    *a_pu64Size = l_u64MaxSize;
    return true;
}

// A page-file section of the size, and the link text written into the file.
bool CreateLink(const COsMemImpl* a_p, const SharedRequest& a_req, uint64_t a_u64Size, SharedOpen* a_popen)
{
    // For example, 10000 bytes with a granularity of 65536 give a 65536-byte section. Sizes past
    // 0x7FFFFFFF after rounding are not created, because the link stores the size as an int.
    uint64_t l_u64Section = RoundUp(a_u64Size, Granularity(a_p));
    if (l_u64Section <= 0x7FFFFFFF)
    {
        a_popen->hSection = plat::SectionCreateAnonymous(l_u64Section);
    }
    if (a_popen->hSection == plat::kInvalidFile)
    {
        OSLOG(64, "mem>>> CreateFileMapping (pagefile) failed (size = %d)...<%s>",
              static_cast<int>(l_u64Section), a_req.szPath);
        return false;
    }
    char l_szLink[kLinkBuffer];
    int l_iLength = std::snprintf(l_szLink, sizeof(l_szLink), kLinkFormat,
                                  static_cast<unsigned long long>(plat::CurrentProcessId()),
                                  reinterpret_cast<void*>(a_popen->hSection), static_cast<int>(l_u64Section));
    if (l_iLength < 0 || static_cast<size_t>(l_iLength) >= sizeof(l_szLink))
    {
        OSLOG(64, "mem>>> requested XML link is too large...<%s> %d %d", l_szLink, l_iLength,
              static_cast<int>(kLinkBuffer));
        return false;
    }
    // The terminator is written into the file as well, so the file is exactly the link text plus
    // one NUL byte.
    size_t l_sizetLink = static_cast<size_t>(l_iLength) + 1;
    if (!plat::FileTruncate(a_popen->hFile, l_sizetLink))
    {
        OSLOG(64, "mem>>> CreateFileMapping (link) failed...<%s>", a_req.szPath);
        return false;
    }
    void* l_pv = plat::SectionMap(a_popen->hFile, 0, l_sizetLink, true, false);
    if (l_pv == nullptr)
    {
        OSLOG(64, "mem>>> MapViewOfFile failed...<%s> %d %d", a_req.szPath, 0, static_cast<int>(l_sizetLink));
        return false;
    }
    std::memcpy(l_pv, l_szLink, l_sizetLink);
    // Flushed before the view goes, so the link is in the file for a second process to read.
    plat::ViewFlush(l_pv, l_sizetLink);
    plat::ViewUnmap(l_pv, l_sizetLink);
    return true;
}

// A section over the file itself.
bool SectionOverFile(const COsMemImpl* a_p, const SharedRequest& a_req, bool a_bReadOnly, uint64_t a_u64Size,
                     uint32_t a_u32Flags, SharedOpen* a_popen)
{
    // Creation kinds and OPEN with OS_SHAREDFLAG_SETSIZE first bring the file to the block size
    // rounded up to the granularity. A failure to do so is only logged, and the length check below
    // then decides.
    const uint64_t l_u64Unit = Granularity(a_p);
    const bool l_bSetLength =
        a_req.u32Kind == OS_SHAREDALLOC_CREATE || a_req.u32Kind == OS_SHAREDALLOC_CREATETEMPORARY ||
        (a_req.u32Kind == OS_SHAREDALLOC_OPEN && (a_u32Flags & OS_SHAREDFLAG_SETSIZE) != 0);
    if (l_bSetLength && !FileSetLength(a_popen->hFile, RoundUp(a_u64Size, l_u64Unit)))
    {
        OSLOG(64, "mem>>> SetEndOfFile failed...");
    }
    // A writable section makes the file as long as itself; a read-only or copy-on-write one
    // cannot reach past the file.
    const bool l_bExtends = !a_bReadOnly && (a_u32Flags & OS_SHAREDFLAG_COPYONWRITE) == 0;
    uint64_t l_u64Section = l_bExtends ? RoundUp(a_u64Size, l_u64Unit) : a_u64Size;
    uint64_t l_u64File = FileLength(a_popen->hFile);
    // A zero-sized block never gets a section. A section longer than the file is allowed only when
    // it can extend the file.
    bool l_bGood = a_u64Size != 0;
    if (l_bGood && l_u64Section > l_u64File)
    {
        l_bGood = l_bExtends && plat::FileTruncate(a_popen->hFile, l_u64Section);
    }
    if (l_bGood)
    {
        a_popen->hSection = plat::SectionOfFile(a_popen->hFile);
        l_bGood = a_popen->hSection != plat::kInvalidFile;
    }
    if (!l_bGood)
    {
        OSLOG(64, "mem>>> CreateFileMapping failed...<%s>", a_req.szPath);
    }
    return l_bGood;
}

// Opens the file, takes the requested byte lock, and works out the block size. It then follows or
// creates a link, or builds a section over the file, and maps the view. The handles it opens are
// left in a_popen so that the caller can either store them in the slot or close them.
bool SharedAllocLocked(COsMemImpl* a_p, const SharedRequest& a_req, uint32_t a_u32Flags, SharedOpen* a_popen,
                       SharedResult* a_presult)
{
    uint32_t l_u32Flags = a_u32Flags;
    // Only an OPEN request can be read-only. The other kinds may create or size the file and must
    // write to it.
    bool l_bReadOnly = a_req.u32Kind == OS_SHAREDALLOC_OPEN && (l_u32Flags & OS_SHAREDFLAG_READONLY) != 0;
    const bool l_bCopyOnWrite = (l_u32Flags & OS_SHAREDFLAG_COPYONWRITE) != 0;
    if (!OpenFile(a_req, l_bReadOnly, a_popen))
    {
        return false;
    }

    switch (a_req.u32LockKind)
    {
    case OS_SHAREDLOCK_NONE:
        break;
    case OS_SHAREDLOCK_FIRSTBYTE:
        a_popen->bLocked = plat::FileLockRange(a_popen->hFile, 0, 1);
        break;
    case OS_SHAREDLOCK_FIRSTBYTEIFCREATED:
        a_popen->bLocked = a_popen->bCreated && plat::FileLockRange(a_popen->hFile, 0, 1);
        break;
    default:
        OSLOG(64, "mem>>> Unrecognized a_eossharedlock...<%d>", static_cast<int>(a_req.u32LockKind));
        return false;
    }

    uint64_t l_u64FileSize = FileLength(a_popen->hFile);
    // Slots hold sizes as uint32_t, so files and requested sizes above 0xFFFFFFFF fail here.
    if (l_u64FileSize > kMaxLength ||
        (a_req.s64Size > 0 && static_cast<uint64_t>(a_req.s64Size) > kMaxLength))
    {
        OSLOG(64, "mem>>> file is too large for 32-bit lengths...<%s> %" PRIu64, a_req.szPath,
              a_req.s64Size > 0 ? static_cast<uint64_t>(a_req.s64Size) : l_u64FileSize);
        return false;
    }
    uint64_t l_u64Size = a_req.s64Size > 0 ? static_cast<uint64_t>(a_req.s64Size) : 0;
    if (a_req.u32Kind == OS_SHAREDALLOC_OPEN)
    {
        if (a_req.s64Size <= 0)
        {
            l_u64Size = l_u64FileSize;
        }
        // An OPEN of a file shorter than kLinkBuffer may be a link, so it is checked as one unless
        // the caller has ruled out the page file or links.
        if (l_u64FileSize < kLinkBuffer &&
            (l_u32Flags & (OS_SHAREDFLAG_NOPAGEFILE | OS_SHAREDFLAG_NOLINK)) == 0)
        {
            l_u32Flags |= OS_SHAREDFLAG_PAGEFILE;
        }
    }

    bool l_bLinkFollowed = false;
    if ((l_u32Flags & OS_SHAREDFLAG_PAGEFILE) != 0 && a_req.u32Kind == OS_SHAREDALLOC_OPEN)
    {
        if (!FollowLink(a_req, l_bReadOnly, l_u64FileSize, a_popen, &l_u64Size, &l_bLinkFollowed))
        {
            return false;
        }
        if (!l_bLinkFollowed)
        {
            // A short file that is no link keeps the read-only section it was read through.
            l_u32Flags &= ~static_cast<uint32_t>(OS_SHAREDFLAG_PAGEFILE);
            l_bReadOnly = true;
        }
    }
    // The view, checked against the block before the file or any memory is touched.
    const uint64_t l_u64Unit = Granularity(a_p);
    uint64_t l_u64View = 0;
    // A positive view is limited to the block size. Otherwise the view runs from the offset to the
    // end of the block. For example, with a size of 100000, an offset of 70000 and a view of -1,
    // the view is 30000.
    if (a_req.s64View > 0)
    {
        l_u64View = static_cast<uint64_t>(a_req.s64View) < l_u64Size ? static_cast<uint64_t>(a_req.s64View)
                                                                     : l_u64Size;
    }
    else if (a_req.u64Offset < l_u64Size)
    {
        l_u64View = l_u64Size - a_req.u64Offset;
    }
    // The offset must lie inside the block and the view must be non-empty and must end within it.
    // The check runs before a section is made or a link written.
    if (a_req.u64Offset >= l_u64Size || l_u64View == 0 || a_req.u64Offset + l_u64View > l_u64Size)
    {
        OSLOG(64, "mem>>> MapViewOfFile failed...<%s> %d %d", a_req.szPath, static_cast<int>(a_req.u64Offset),
              static_cast<int>(a_req.s64View));
        return false;
    }
    bool l_bLinkCreated = false;
    // Blocks outside the page file, including the CREATE and OPENORCREATE kinds, use a section
    // over the file. A followed link already has its section, and a temporary page-file block
    // creates one along with its link.
    if ((l_u32Flags & OS_SHAREDFLAG_PAGEFILE) == 0)
    {
        if (!SectionOverFile(a_p, a_req, l_bReadOnly, l_u64Size, l_u32Flags, a_popen))
        {
            return false;
        }
    }
    else if (a_req.u32Kind == OS_SHAREDALLOC_CREATETEMPORARY)
    {
        if (!CreateLink(a_p, a_req, l_u64Size, a_popen))
        {
            return false;
        }
        l_bLinkCreated = true;
    }

    const bool l_bWritableView = !l_bReadOnly;
    char* l_pcPointer = nullptr;
    if ((l_u32Flags & OS_SHAREDFLAG_WHOLEFILE) != 0)
    {
        a_popen->sizetView = l_u64Size;
        a_popen->pvView = plat::SectionMap(a_popen->hSection, 0, l_u64Size, l_bWritableView, l_bCopyOnWrite);
        l_pcPointer = static_cast<char*>(a_popen->pvView) + a_req.u64Offset;
    }
    else
    {
        // A view must start on a granularity boundary. For example, with a granularity of 65536,
        // an offset of 70000 and a view of 30000, the mapping starts at 65536 and is 4464 + 30000
        // = 34464 bytes long, and the caller gets the view's base plus 4464.
        uint64_t l_u64Start = RoundDown(a_req.u64Offset, l_u64Unit);
        a_popen->sizetView = (a_req.u64Offset - l_u64Start) + l_u64View;
        a_popen->pvView = plat::SectionMap(a_popen->hSection, l_u64Start, a_popen->sizetView, l_bWritableView,
                                           l_bCopyOnWrite);
        l_pcPointer = static_cast<char*>(a_popen->pvView) + (a_req.u64Offset - l_u64Start);
    }
    if (a_popen->pvView == nullptr)
    {
        OSLOG(64, "mem>>> MapViewOfFile failed...<%s> %d %d", a_req.szPath, static_cast<int>(a_req.u64Offset),
              static_cast<int>(l_u64View));
        return false;
    }
    if ((l_u32Flags & OS_SHAREDFLAG_SEQUENTIAL) != 0)
    {
        plat::ViewAdviseSequential(a_popen->pvView, a_popen->sizetView);
    }

    // Translates the request into slot flags. OsMemSharedRelease, Remap and the lock calls later
    // act on these flags alone.
    uint32_t l_u32Slot = 0;
    l_u32Slot |= a_popen->bLocked ? static_cast<uint32_t>(OS_MEMSLOT_LOCKED) : 0u;
    l_u32Slot |=
        (l_u32Flags & OS_SHAREDFLAG_WHOLEFILE) != 0 ? static_cast<uint32_t>(OS_MEMSLOT_WHOLEFILE) : 0u;
    l_u32Slot |= l_bReadOnly ? static_cast<uint32_t>(OS_MEMSLOT_READONLY) : 0u;
    l_u32Slot |= l_bCopyOnWrite ? static_cast<uint32_t>(OS_MEMSLOT_COPYONWRITE) : 0u;
    l_u32Slot |=
        a_req.u32Kind == OS_SHAREDALLOC_CREATETEMPORARY ? static_cast<uint32_t>(OS_MEMSLOT_TEMPORARY) : 0u;
    l_u32Slot |=
        (l_u32Flags & OS_SHAREDFLAG_FLUSHFILE) != 0 ? static_cast<uint32_t>(OS_MEMSLOT_FLUSHFILE) : 0u;
    l_u32Slot |=
        (l_u32Flags & OS_SHAREDFLAG_RECORD200) != 0 ? static_cast<uint32_t>(OS_MEMSLOT_REQUEST200) : 0u;
    l_u32Slot |= (l_u32Flags & OS_SHAREDFLAG_TRUNCATE) != 0 ? static_cast<uint32_t>(OS_MEMSLOT_TRUNCATE) : 0u;
    l_u32Slot |= l_bLinkCreated ? static_cast<uint32_t>(OS_MEMSLOT_LINKCREATOR) : 0u;
    a_presult->pvPointer = l_pcPointer;
    a_presult->u64Size = l_u64Size;
    a_presult->u64View = l_u64View;
    a_presult->u32SlotFlags = l_u32Slot;
    return true;
}

// The start and length of a slot's mapping.
void SlotMapping(const COsMemImpl* a_p, const COsMemSlot* a_pslot, void** a_ppvStart, size_t* a_psizetLength)
{
    // Finds the mapping again from the slot alone, in the same way it was made. With the whole
    // block mapped, the pointer less the offset is the base. Otherwise, rounding the pointer down
    // gives the base, as long as views start on granularity boundaries.
    uintptr_t l_uPointer = reinterpret_cast<uintptr_t>(a_pslot->m_pvAddress);
    if ((a_pslot->m_u32Flags & OS_MEMSLOT_WHOLEFILE) != 0)
    {
        // The whole block is mapped, whatever view the caller asked for.
        *a_ppvStart = reinterpret_cast<void*>(l_uPointer - a_pslot->m_u32Offset);
        *a_psizetLength = a_pslot->m_u32Size;
    }
    else
    {
        uintptr_t l_uStart = static_cast<uintptr_t>(RoundDown(l_uPointer, Granularity(a_p)));
        *a_ppvStart = reinterpret_cast<void*>(l_uStart);
        *a_psizetLength = (l_uPointer - l_uStart) + a_pslot->m_u32ViewSize;
    }
}

// Finds the type-4 slot of a pointer; -1 after the two messages and the location.
int32_t FindSharedSlot(const COsMemImpl* a_p, const void* a_pvMem, const char* a_szFile, int32_t a_lLine)
{
    // On failure it logs and returns -1 for a pointer that is unknown or that belongs to a block
    // of another type. Callers then return without touching any slot.
    int32_t l_lSlot = OsMemSlotFind(a_p, a_pvMem);
    if (l_lSlot < 0)
    {
        OSLOG(64, "mem>>> Manage didn't find mapping...");
        OSLOG_AT(a_szFile, a_lLine, 1, "mem>>> Error occurred here...");
        return -1;
    }
    if (a_p->m_aslot[l_lSlot].m_u32Type != OS_MEMTYPE_MEMORYMAP)
    {
        OSLOG(64, "mem>>> This isn't a memory mapped pointer...");
        OSLOG_AT(a_szFile, a_lLine, 1, "mem>>> Error occurred here...");
        return -1;
    }
    return l_lSlot;
}

} // namespace

// Maps a file or a page-file section and records it as a type-4 slot. On any failure it undoes
// every step, logs the caller's location, dumps the table, writes the crash report, and returns
// null.
void* COsMem::OsMemSharedAlloc(uint32_t a_eossharedalloc, const char* a_szFilename, int64_t a_s64Size,
                               uint64_t a_u64Offset, int64_t a_sizetView, uint32_t a_eossharedlock,
                               uint32_t a_u32Flags, const char* a_szFile, int32_t a_lLine)
{
    COsMemImpl* l_p = m_posmemimpl;
    if (l_p == nullptr)
    {
        OSLOG(64, "mem>>> m_posmemimpl is null...");
        OSLOG_AT(a_szFile, a_lLine, 1, "mem>>> Error occurred here...");
        return nullptr;
    }
    // A view of zero or less, meaning "to the end of the file", is allowed only when opening an
    // existing file.
    if (a_sizetView <= 0 && a_eossharedalloc != OS_SHAREDALLOC_OPEN)
    {
        OSLOG(64, "mem>>> a_sizetView can only be -1 for OS_SHAREDALLOC_OPEN...");
        OSLOG_AT(a_szFile, a_lLine, 1, "mem>>> Error occurred here...");
        return nullptr;
    }
    // Names of OS_PATH_SIZE or longer are rejected here, so the copy into the slot's name later
    // always fits.
    if (a_szFilename == nullptr || a_szFilename[0] == '\0' || std::strlen(a_szFilename) >= OS_PATH_SIZE)
    {
        OSLOG(64, "mem>>> a_szFilename is null, empty or too long...");
        OSLOG_AT(a_szFile, a_lLine, 1, "mem>>> Error occurred here...");
        return nullptr;
    }

    // Read before the lock: the configuration and the system facts may log.
    const int32_t l_lForce = ForceMemoryMap();
    // Whether the mode is still undecided is read without the lock. Under the lock it is checked
    // again, so only one thread decides it.
    const bool l_bDecide =
        std::atomic_ref<uint32_t>(l_p->m_u32SharedMode).load(std::memory_order_relaxed) == 0;
    const int32_t l_lIsNt =
        l_bDecide ? static_cast<int32_t>(COsCfg::SystemInfoGetInt64(OS_CFGINFO_OS_ISNT, 0)) : 0;
    const int32_t l_lOsId = l_bDecide ? static_cast<int32_t>(COsCfg::SystemInfoGetInt64(OS_CFGINFO_OS_ID, 0))
                                      : static_cast<int32_t>(OS_CFGOSID_OTHER);

    COsMemLockIf l_lock(l_p, true);
    if (l_p->m_u32SharedMode == OS_SHAREDMODE_UNDEFINED)
    {
        // Windows 2000 cannot place temporary blocks in the page file.
        uint32_t l_u32Default = l_lOsId == OS_CFGOSID_WIN2K
                                    ? static_cast<uint32_t>(OS_SHAREDMODE_MAPFILEASNEEDED)
                                    : static_cast<uint32_t>(OS_SHAREDMODE_MAPPAGEFILEASNEEDED);
        l_p->m_u32SharedMode = l_lForce != 0 ? static_cast<uint32_t>(l_lForce) : l_u32Default;
        if (OsLogIsOn())
        {
            OSLOG(4, "mem>>> ForceMemoryMap=%d Platform=%d Windows=%d", static_cast<int>(l_lForce),
                  static_cast<int>(l_lIsNt), static_cast<int>(l_lOsId));
            const char* l_szMode = SharedModeName(l_p->m_u32SharedMode);
            if (l_szMode != nullptr)
            {
                OSLOG(4, "mem>>> shared mode is %s", l_szMode);
            }
            else
            {
                OSLOG(4, "mem>>> shared mode is unknown...%d", static_cast<int>(l_p->m_u32SharedMode));
            }
        }
    }
    // The request is counted, and the block counted as held, before it exists. A failure takes the
    // block count back.
    l_p->m_u32AC += 1;
    l_p->m_u32CC += 1;

    const uint32_t l_u32Mode = l_p->m_u32SharedMode;
    uint32_t l_u32Flags = a_u32Flags;
    // OPENORCREATE and CREATE never use the page file, even when the caller asks for it.
    if (a_eossharedalloc != OS_SHAREDALLOC_CREATETEMPORARY && a_eossharedalloc != OS_SHAREDALLOC_OPEN)
    {
        // Only temporary blocks go to the page file, and only kind 3 reads links.
        l_u32Flags &= ~static_cast<uint32_t>(OS_SHAREDFLAG_PAGEFILE);
    }
    // Either forced or set to an ALL mode, the whole block is mapped and a later Remap moves only
    // the pointer.
    if (l_lForce == OS_SHAREDMODE_MAPFILEALL || l_lForce == OS_SHAREDMODE_MAPPAGEFILEALL ||
        l_u32Mode == OS_SHAREDMODE_MAPFILEALL || l_u32Mode == OS_SHAREDMODE_MAPPAGEFILEALL)
    {
        l_u32Flags |= OS_SHAREDFLAG_WHOLEFILE;
    }
    // Temporary blocks go to the page file under a page-file mode unless the caller refuses it.
    // The ALL page-file mode also maps them whole.
    if (a_eossharedalloc == OS_SHAREDALLOC_CREATETEMPORARY && (l_u32Flags & OS_SHAREDFLAG_NOPAGEFILE) == 0 &&
        (l_lForce == OS_SHAREDMODE_MAPPAGEFILEASNEEDED || l_lForce == OS_SHAREDMODE_MAPPAGEFILEALL ||
         l_u32Mode == OS_SHAREDMODE_MAPPAGEFILEASNEEDED || l_u32Mode == OS_SHAREDMODE_MAPPAGEFILEALL))
    {
        l_u32Flags |= OS_SHAREDFLAG_PAGEFILE;
    }

    SharedRequest l_req{a_eossharedalloc, a_szFilename,    a_s64Size, a_u64Offset,
                        a_sizetView,      a_eossharedlock, l_u32Flags};
    SharedOpen l_open;
    SharedResult l_result{};
    int32_t l_lSlot = -1;
    if (SharedAllocLocked(l_p, l_req, l_u32Flags, &l_open, &l_result))
    {
        l_lSlot = OsMemSlotTake(l_p, l_result.pvPointer);
        if (l_lSlot < 0)
        {
            OSLOG(64, "mem>>> No free slots...");
            OSLOG(64, "mem>>> Manage failed...<%s>", a_szFilename);
        }
    }
    // SharedOpenClose also removes the file of a temporary block when nothing else holds it.
    if (l_lSlot < 0)
    {
        OSLOG_AT(a_szFile, a_lLine, 1, "mem>>> Error occurred here...");
        SharedOpenClose(&l_open, a_eossharedalloc == OS_SHAREDALLOC_CREATETEMPORARY, a_szFilename);
        // Nothing is held: the request counts as made, not as a block.
        l_p->m_u32CC -= 1;
        OsMemDumpTable(l_p, nullptr);
        // Written while the manager's lock is held. The report takes no memory from the manager.
        OsMemCrashReportWrite("VymMemCrash.txt");
        return nullptr;
    }

    COsMemSlot* l_pslot = &l_p->m_aslot[l_lSlot];
    l_pslot->m_u32Type = OS_MEMTYPE_MEMORYMAP;
    l_pslot->m_u32Size = static_cast<uint32_t>(l_result.u64Size);
    // The offset is stored so that SlotMapping and Remap can find a whole-block mapping's base
    // again.
    l_pslot->m_u32Offset = static_cast<uint32_t>(a_u64Offset);
    l_pslot->m_u32ViewSize = static_cast<uint32_t>(l_result.u64View);
    l_pslot->m_u32Flags = l_result.u32SlotFlags;
    l_pslot->m_hFile = l_open.hFile;
    l_pslot->m_hMapping = l_open.hSection;
    std::memcpy(l_pslot->m_szName, a_szFilename, std::strlen(a_szFilename) + 1);
    // Read-only, copy-on-write and temporary blocks are never flushed to their file.
    if ((l_pslot->m_u32Flags & OS_MEMSLOT_NOFLUSH) == 0 && !plat::ViewFlush(l_open.pvView, l_open.sizetView))
    {
        OSLOG(64, "mem>>> FlushViewOfFile failed...");
    }
    // Only the block size is added to the bytes held, never the size of the view.
    l_p->m_u32CB += l_pslot->m_u32Size;
    if (OsLogIsOn())
    {
        OSLOG_AT(a_szFile, a_lLine, 4352,
                 "mem>>> f+   AD:%p   SZ:%-9d  AC:%-6d  FC:%-6d  CC:%-6d  CB:%-9d  PB:%-9d %s",
                 l_result.pvPointer, static_cast<int>(l_pslot->m_u32Size), static_cast<int>(l_p->m_u32AC),
                 static_cast<int>(l_p->m_u32FC), static_cast<int>(l_p->m_u32CC),
                 static_cast<int>(l_p->m_u32CB), static_cast<int>(l_p->m_u32PB), a_szFilename);
    }
    return l_result.pvPointer;
}

// Sets the mode under the lock and returns the previous one, logging the new mode by name. Setting
// OS_SHAREDMODE_UNDEFINED makes the next allocation decide the mode again.
uint32_t COsMem::SetSharedMode(uint32_t a_eossharedmode)
{
    COsMemImpl* l_p = m_posmemimpl;
    if (l_p == nullptr)
    {
        OSLOG(64, "mem>>> m_posmemimpl is null...");
        return OS_SHAREDMODE_UNDEFINED;
    }
    COsMemLockIf l_lock(l_p, true);
    uint32_t l_u32Previous = l_p->m_u32SharedMode;
    l_p->m_u32SharedMode = a_eossharedmode;
    if (OsLogIsOn())
    {
        const char* l_szMode = SharedModeName(a_eossharedmode);
        if (l_szMode != nullptr)
        {
            OSLOG(4, "mem>>> new shared mode is %s", l_szMode);
        }
        else
        {
            OSLOG(4, "mem>>> new shared mode is unknown...%d", static_cast<int>(a_eossharedmode));
        }
    }
    return l_u32Previous;
}

// Sets the mode under the lock without logging it. Fails only when the manager's record is
// missing.
EOSSTS COsMem::SetSharedMode(uint32_t a_eossharedmode, const char* a_szFile, int32_t a_lLine)
{
    COsMemImpl* l_p = m_posmemimpl;
    if (l_p == nullptr)
    {
        OSLOG(64, "mem>>> m_posmemimpl is null...");
        OSLOG_AT(a_szFile, a_lLine, 1, "mem>>> Error occurred here...");
        return OS_STS_FAIL;
    }
    COsMemLockIf l_lock(l_p, true);
    l_p->m_u32SharedMode = a_eossharedmode;
    return OS_STS_SUCCESS;
}

// Moves a block's view to a new offset. Callers that already hold the manager's lock pass false
// for a_bLock.
void* COsMem::Remap(void* a_pvMem, uint64_t a_u64Offset, int64_t a_sizetView, const char* a_szFile,
                    int32_t a_lLine, bool a_bLock)
{
    COsMemImpl* l_p = m_posmemimpl;
    if (l_p == nullptr)
    {
        OSLOG(64, "mem>>> m_posmemimpl is null...");
        OSLOG_AT(a_szFile, a_lLine, 1, "mem>>> Error occurred here...");
        return nullptr;
    }
    COsMemLockIf l_lock(l_p, a_bLock);
    int32_t l_lSlot = FindSharedSlot(l_p, a_pvMem, a_szFile, a_lLine);
    if (l_lSlot < 0)
    {
        return nullptr;
    }
    COsMemSlot* l_pslot = &l_p->m_aslot[l_lSlot];
    const uint64_t l_u64Size = l_pslot->m_u32Size;
    if (a_u64Offset >= l_u64Size)
    {
        OSLOG(64, "mem>>> The offset is larger than the file...");
        OSLOG_AT(a_szFile, a_lLine, 1, "mem>>> Error occurred here...");
        return nullptr;
    }
    // A view size of 0 or less: one granularity unit, the one holding the offset.
    const uint64_t l_u64Unit = Granularity(l_p);
    const uint64_t l_u64Start = RoundDown(a_u64Offset, l_u64Unit);
    // A positive view is limited to the rest of the block.
    const uint64_t l_u64Rest = l_u64Size - a_u64Offset;
    uint64_t l_u64View = 0;
    if (a_sizetView > 0)
    {
        l_u64View =
            static_cast<uint64_t>(a_sizetView) < l_u64Rest ? static_cast<uint64_t>(a_sizetView) : l_u64Rest;
    }
    else
    {
        // For example, with a size of 200000, an offset of 70000 and a granularity of 65536, the
        // unit runs from 65536 to 131072, so the view is 131072 - 70000 = 61072. In the last unit
        // the view ends at the block's end.
        l_u64View = (l_u64Start + l_u64Unit < l_u64Size ? l_u64Start + l_u64Unit : l_u64Size) - a_u64Offset;
    }
    char* l_pcNew = nullptr;
    if ((l_pslot->m_u32Flags & OS_MEMSLOT_WHOLEFILE) != 0)
    {
        // The whole block is already mapped, so no mapping call is made and only the pointer moves
        // within it.
        l_pcNew = static_cast<char*>(a_pvMem) - l_pslot->m_u32Offset + a_u64Offset;
    }
    else
    {
        // The new view is mapped before the old one goes, so a failure leaves the block as it was.
        const bool l_bWritable = (l_pslot->m_u32Flags & OS_MEMSLOT_READONLY) == 0;
        const bool l_bCopyOnWrite = (l_pslot->m_u32Flags & OS_MEMSLOT_COPYONWRITE) != 0;
        const uint64_t l_u64Length = (a_u64Offset - l_u64Start) + l_u64View;
        void* l_pvBase = plat::SectionMap(static_cast<plat::FileHandle>(l_pslot->m_hMapping), l_u64Start,
                                          l_u64Length, l_bWritable, l_bCopyOnWrite);
        if (l_pvBase == nullptr)
        {
            if (a_sizetView > 0)
            {
                OSLOG(
                    64,
                    "mem>>> MapViewOfFile failed...<%s> 0x%0x uoff=%llu uview=%llu coff=%llu cview=%llu "
                    "pagesize=%llu aview=%llu size=%llu",
                    l_pslot->m_szName, plat::LastError(), static_cast<unsigned long long>(a_u64Offset),
                    static_cast<unsigned long long>(a_sizetView), static_cast<unsigned long long>(l_u64Start),
                    static_cast<unsigned long long>(l_u64Length), static_cast<unsigned long long>(l_u64Unit),
                    static_cast<unsigned long long>(l_u64View), static_cast<unsigned long long>(l_u64Size));
            }
            else
            {
                OSLOG(64, "mem>>> MapViewOfFile failed...<%s> 0x%08x %llu", l_pslot->m_szName,
                      plat::LastError(), static_cast<unsigned long long>(l_u64Unit));
            }
            OSLOG_AT(a_szFile, a_lLine, 1, "mem>>> Error occurred here...");
            return nullptr;
        }
        void* l_pvOld = nullptr;
        size_t l_sizetOld = 0;
        // The old mapping is found from the slot before the slot's pointer and view size change
        // below.
        SlotMapping(l_p, l_pslot, &l_pvOld, &l_sizetOld);
        if ((l_pslot->m_u32Flags & OS_MEMSLOT_NOFLUSH) == 0 && !plat::ViewFlush(l_pvOld, l_sizetOld))
        {
            OSLOG(64, "mem>>> FlushViewOfFile failed...");
        }
        if (!plat::ViewUnmap(l_pvOld, l_sizetOld))
        {
            OSLOG(64, "mem>>> UnmapViewOfFile failed...we'll keep going...");
            OSLOG_AT(a_szFile, a_lLine, 1, "mem>>> Error occurred here...");
        }
        l_pcNew = static_cast<char*>(l_pvBase) + (a_u64Offset - l_u64Start);
    }
    // Updates the index entry and the address hash along with the slot, so later lookups find the
    // block at its new pointer.
    OsMemSlotSetAddress(l_p, static_cast<uint32_t>(l_lSlot), l_pcNew);
    l_pslot->m_u32Offset = static_cast<uint32_t>(a_u64Offset);
    l_pslot->m_u32ViewSize = static_cast<uint32_t>(l_u64View);
    if (OsLogIsOn())
    {
        OSLOG(4352, "mem>>> remap: %p --> %p %9d %9d %s", a_pvMem, static_cast<void*>(l_pcNew),
              static_cast<int>(a_u64Offset), static_cast<int>(l_u64View), l_pslot->m_szName);
    }
    return l_pcNew;
}

namespace
{
enum class LockAction
{
    Lock,
    Unlock,
    Query,
};

// Carries out a lock, an unlock or a query on the first byte of a block's file. It answers with
// the lock state afterwards. A missing record or a null pointer gives OS_STS_FAIL, and a pointer
// with no shared slot gives OS_STS_MAPNOTLOCKED.
EOSSTS SharedLockAction(COsMemImpl* a_p, void* a_pvMem, const char* a_szFile, int32_t a_lLine,
                        LockAction a_action)
{
    if (a_p == nullptr)
    {
        OSLOG(64, "mem>>> m_posmemimpl is null...");
        return OS_STS_FAIL;
    }
    if (a_pvMem == nullptr)
    {
        OSLOG(64, "mem>>> a_pvMem is NULL...");
        return OS_STS_FAIL;
    }
    COsMemLockIf l_lock(a_p, true);
    int32_t l_lSlot = FindSharedSlot(a_p, a_pvMem, a_szFile, a_lLine);
    if (l_lSlot < 0)
    {
        return OS_STS_MAPNOTLOCKED;
    }
    COsMemSlot* l_pslot = &a_p->m_aslot[l_lSlot];
    const plat::FileHandle l_hFile = static_cast<plat::FileHandle>(l_pslot->m_hFile);
    // Locking an already locked block does nothing. A failed lock leaves the flag clear, so the
    // result reports the block as not locked.
    if (a_action == LockAction::Lock && (l_pslot->m_u32Flags & OS_MEMSLOT_LOCKED) == 0 &&
        plat::FileLockRange(l_hFile, 0, 1))
    {
        l_pslot->m_u32Flags |= OS_MEMSLOT_LOCKED;
    }
    else if (a_action == LockAction::Unlock && (l_pslot->m_u32Flags & OS_MEMSLOT_LOCKED) != 0)
    {
        // The flag is cleared whether or not the unlock succeeds.
        l_pslot->m_u32Flags &= ~static_cast<uint32_t>(OS_MEMSLOT_LOCKED);
        plat::FileUnlockRange(l_hFile, 0, 1);
    }
    return (l_pslot->m_u32Flags & OS_MEMSLOT_LOCKED) != 0 ? OS_STS_MAPLOCKED : OS_STS_MAPNOTLOCKED;
}
} // namespace

EOSSTS COsMem::SharedLock(void* a_pvMem, const char* a_szFile, int32_t a_lLine)
{
    return SharedLockAction(m_posmemimpl, a_pvMem, a_szFile, a_lLine, LockAction::Lock);
}

EOSSTS COsMem::SharedUnlock(void* a_pvMem, const char* a_szFile, int32_t a_lLine)
{
    return SharedLockAction(m_posmemimpl, a_pvMem, a_szFile, a_lLine, LockAction::Unlock);
}

EOSSTS COsMem::SharedIsLocked(void* a_pvMem, const char* a_szFile, int32_t a_lLine)
{
    return SharedLockAction(m_posmemimpl, a_pvMem, a_szFile, a_lLine, LockAction::Query);
}

// Flushes the block's whole mapping to its file. A failed flush is only logged, and the call still
// returns OS_STS_SUCCESS once the block has been found.
EOSSTS COsMem::SharedFlush(void* a_pvMem)
{
    COsMemImpl* l_p = m_posmemimpl;
    if (l_p == nullptr)
    {
        OSLOG(64, "mem>>> m_posmemimpl is null...");
        return OS_STS_FAIL;
    }
    if (a_pvMem == nullptr)
    {
        OSLOG(64, "mem>>> a_pvMem is NULL...");
        return OS_STS_FAIL;
    }
    COsMemLockIf l_lock(l_p, true);
    int32_t l_lSlot = FindSharedSlot(l_p, a_pvMem, __FILE__, __LINE__);
    if (l_lSlot < 0)
    {
        return OS_STS_FAIL;
    }
    void* l_pvStart = nullptr;
    size_t l_sizetLength = 0;
    SlotMapping(l_p, &l_p->m_aslot[l_lSlot], &l_pvStart, &l_sizetLength);
    if (!plat::ViewFlush(l_pvStart, l_sizetLength))
    {
        OSLOG(64, "mem>>> FlushViewOfFile failed...");
    }
    return OS_STS_SUCCESS;
}

// Releases in a fixed order: view, section, length of the file, flush of the file, removal, and
// close. Each step needs the handle that a later step closes.
void OsMemSharedRelease(const COsMemImpl* a_p, const COsMemSlot* a_pslot)
{
    void* l_pvStart = nullptr;
    size_t l_sizetLength = 0;
    SlotMapping(a_p, a_pslot, &l_pvStart, &l_sizetLength);
    const bool l_bNoFlush = (a_pslot->m_u32Flags & OS_MEMSLOT_NOFLUSH) != 0;
    // A length of zero means nothing was mapped, so neither a flush nor an unmap is tried.
    if (l_sizetLength != 0)
    {
        if (!l_bNoFlush && !plat::ViewFlush(l_pvStart, l_sizetLength))
        {
            OSLOG(64, "mem>>> FlushViewOfFile failed...");
        }
        if (!plat::ViewUnmap(l_pvStart, l_sizetLength))
        {
            OSLOG(64, "mem>>> UnmapViewOfFile failed...");
        }
    }
    // Handles of zero or less count as none, as 0 does in a cleared slot.
    if (a_pslot->m_hMapping > 0)
    {
        plat::FileClose(static_cast<plat::FileHandle>(a_pslot->m_hMapping));
    }
    if (a_pslot->m_hFile <= 0)
    {
        return;
    }
    const plat::FileHandle l_hFile = static_cast<plat::FileHandle>(a_pslot->m_hFile);
    if ((a_pslot->m_u32Flags & OS_MEMSLOT_TRUNCATE) != 0)
    {
        // The file is cut back to the block size through FileSetLength. That call will not shorten
        // a file that another handle holds.
        if (plat::FileSeek(l_hFile, a_pslot->m_u32Size, 0) < 0)
        {
            OSLOG(64, "mem>>> SetFilePointer failed...%u", plat::LastError());
        }
        else if (!FileSetLength(l_hFile, a_pslot->m_u32Size))
        {
            OSLOG(64, "mem>>> SetEndOfFile failed...");
        }
    }
    // Flushing the file itself follows the same rule as flushing the view, so read-only,
    // copy-on-write and temporary blocks are skipped.
    if ((a_pslot->m_u32Flags & OS_MEMSLOT_FLUSHFILE) != 0 && !l_bNoFlush)
    {
        plat::FileFlush(l_hFile);
    }
    // A temporary file goes with its last handle. A link goes with its creator's block at
    // once: the section it names is gone, and its number may soon name another.
    if ((a_pslot->m_u32Flags & OS_MEMSLOT_TEMPORARY) != 0 &&
        ((a_pslot->m_u32Flags & OS_MEMSLOT_LINKCREATOR) != 0 || !plat::FileShareOthers(l_hFile)))
    {
        RemoveIfSameFile(a_pslot->m_szName, l_hFile);
    }
    plat::FileClose(l_hFile);
}
