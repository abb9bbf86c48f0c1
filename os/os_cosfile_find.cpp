// Directory search and the path functions.
#include <cctype>
#include <cstring>
#include <new>

#include "os_cosfile.h"
#include "os_cosfile_impl.h"
#include "os_coslog.h"
#include "os_cosstring.h"
#include "platform/platform.h"

namespace
{
bool IsSeparator(char a_c)
{
    // Both separator characters are accepted on input whatever plat::kSeparator is; paths built
    // here use plat::kSeparator.
    return a_c == '/' || a_c == '\\';
}

// One open search: the directory being read, the pattern of the last component, and the
// "." and ".." entries still to report first.
struct OsFileSearch
{
    // Handle from plat::DirectoryOpen; OsFileFindNext closes it when the listing ends, or
    // OsFileFindClose does.
    plat::DirectoryHandle hDirectory = nullptr;
    char szDirectory[OS_PATH_SIZE] = {}; // the searched directory with its separator
    char szPattern[OS_PATH_SIZE] = {};
    int iDotsReported = 0; // 0: none yet, 1: ".", 2: both
};

// Directory searches match like the desktop's file dialogs: "*" any run, "?" one
// character, letters in either case; "*.*" matches every name.
bool PatternMatch(const char* a_szPattern, const char* a_szText)
{
    // Without this case the dot in the pattern would be required, and a name such as "README"
    // would not match.
    if (strcmp(a_szPattern, "*.*") == 0)
    {
        return true;
    }
    // l_szStar points just after the last "*", and l_szRetry to where that star's share of the
    // text ends. On a mismatch the star takes one more character. Trace "*b" on "abb": the star
    // takes "a", "b" matches, the final "b" meets the pattern's end, the star takes "ab" and the
    // last "b" matches.
    const char* l_szStar = nullptr;
    const char* l_szRetry = nullptr;
    while (*a_szText != 0)
    {
        if (*a_szPattern == '*')
        {
            l_szStar = ++a_szPattern;
            l_szRetry = a_szText;
        }
        else if (*a_szPattern == '?' || tolower(static_cast<unsigned char>(*a_szPattern)) ==
                                            tolower(static_cast<unsigned char>(*a_szText)))
        {
            a_szPattern++;
            a_szText++;
        }
        else if (l_szStar != nullptr)
        {
            a_szPattern = l_szStar;
            a_szText = ++l_szRetry;
        }
        else
        {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "abc*" matches "abc".
    while (*a_szPattern == '*')
    {
        a_szPattern++;
    }
    return *a_szPattern == 0;
}

// Fills the record for the entry a_szName found at a_szFull. False when it vanished.
bool FillEntry(OsFileInfo* a_posfileinfo, const char* a_szName, const char* a_szFull)
{
    plat::EntryInfo l_info;
    // A link is described by its target; a link leading nowhere by itself.
    if (!plat::PathInfo(a_szFull, &l_info, true) && !plat::PathInfo(a_szFull, &l_info, false))
    {
        // If both lookups fail, the record is left untouched and the caller skips the entry.
        plat::SetLastError(0);
        return false;
    }
    SStrCpy(a_posfileinfo->szFilename, sizeof(a_posfileinfo->szFilename), a_szName);
    size_t l_sizet = 0;
    // The lowercase copy is built from the stored name, which SStrCpy may have cut to fit, and has
    // the same length.
    for (; a_posfileinfo->szFilename[l_sizet] != 0; l_sizet++)
    {
        a_posfileinfo->szFilenameLower[l_sizet] =
            static_cast<char>(tolower(static_cast<unsigned char>(a_posfileinfo->szFilename[l_sizet])));
    }
    a_posfileinfo->szFilenameLower[l_sizet] = 0;
    // Only the low 32 bits of the 64-bit size are kept.
    a_posfileinfo->u32Size = static_cast<uint32_t>(l_info.u64Size);
    a_posfileinfo->u32OsFileType = l_info.u32Type;
    // Only the read-only flag is mapped: read-only gives EOSFILEACCESS_READ, anything else
    // EOSFILEACCESS_READWRITE.
    a_posfileinfo->u32OsFileAccess = l_info.bReadOnly ? EOSFILEACCESS_READ : EOSFILEACCESS_READWRITE;
    OsFileTimeFromNs(l_info.s64AccessNs, &a_posfileinfo->ostimerecordAccessed);
    OsFileTimeFromNs(l_info.s64WriteNs, &a_posfileinfo->ostimerecordModified);
    return true;
}

bool HasWildcard(const char* a_sz)
{
    return strpbrk(a_sz, "*?") != nullptr;
}

// The next entry of the search that matches, into the record; false at the end.
bool SearchNext(OsFileSearch* a_psearch, OsFileInfo* a_posfileinfo, bool a_bFirst)
{
    for (;;)
    {
        const char* l_szName = nullptr;
        // A synthetic "." and ".." come first in every search, before any directory entry; the
        // real ones are skipped below, so each is reported once.
        if (a_psearch->iDotsReported < 2)
        {
            l_szName = a_psearch->iDotsReported == 0 ? "." : "..";
            a_psearch->iDotsReported++;
        }
        else
        {
            l_szName = plat::DirectoryNext(a_psearch->hDirectory);
            if (l_szName == nullptr)
            {
                plat::SetLastError(0);
                return false;
            }
            if (strcmp(l_szName, ".") == 0 || strcmp(l_szName, "..") == 0)
            {
                continue;
            }
        }
        // Entries that do not match the pattern are skipped, the synthetic dots included, so
        // "*.txt" reports neither.
        if (!PatternMatch(a_psearch->szPattern, l_szName))
        {
            continue;
        }
        char l_szFull[OS_PATH_SIZE];
        SStrCpy(l_szFull, sizeof(l_szFull), a_psearch->szDirectory);
        SStrCat(l_szFull, sizeof(l_szFull), l_szName);
        // An entry that vanished between listing and lookup is skipped and does not end the
        // search.
        if (l_szFull[0] == 0 || !FillEntry(a_posfileinfo, l_szName, l_szFull))
        {
            continue;
        }
        const bool l_bDots = strcmp(l_szName, ".") == 0 || strcmp(l_szName, "..") == 0;
        // The first match and each dot entry get a full OsFilePathAbsolute; later entries reuse
        // the directory of the previous result, which all entries of one search share.
        if (a_bFirst || l_bDots)
        {
            // Making "x/." or "x/.." absolute would swallow the entry's own name.
            if (OsFilePathAbsolute(a_posfileinfo->szPath, sizeof(a_posfileinfo->szPath),
                                   l_bDots ? a_psearch->szDirectory : l_szFull) != OS_STS_SUCCESS)
            {
                continue;
            }
            if (l_bDots)
            {
                // For a directory "x/" the absolute form keeps its trailing separator; trimming it
                // and appending the dot name gives ".../x/." or ".../x/..".
                OsFilePathTrim(a_posfileinfo->szPath);
                OsFilePathAppend(a_posfileinfo->szPath, sizeof(a_posfileinfo->szPath), l_szName);
            }
        }
        else
        {
            // The previous path is cut after its last separator and the new name appended:
            // "/home/u/a.txt" becomes "/home/u/b.txt".
            char* l_szSlash = strrchr(a_posfileinfo->szPath, plat::kSeparator);
            if (l_szSlash != nullptr)
            {
                l_szSlash[1] = 0;
            }
            SStrCat(a_posfileinfo->szPath, sizeof(a_posfileinfo->szPath), l_szName);
        }
        return true;
    }
}
} // namespace

EOSSTS OsFileFindFirst(const char* a_szFilename, OsFileInfo* a_posfileinfo)
{
    if (a_szFilename == nullptr)
    {
        OSLOG(1, "a_szFilename is null...");
        return OS_STS_BADARG;
    }
    if (a_posfileinfo == nullptr)
    {
        OSLOG(1, "a_posfileinfo is NULL...");
        return OS_STS_BADARG;
    }
    // The record is zeroed first, so pvSearch is null on every failure and OsFileFindClose can
    // always follow.
    memset(a_posfileinfo, 0, sizeof(*a_posfileinfo));
    char l_szName[OS_PATH_SIZE];
    if (OsFilePathCopy(l_szName, sizeof(l_szName), a_szFilename) != OS_STS_SUCCESS || l_szName[0] == 0)
    {
        return OS_STS_NOTFOUND;
    }
    // A trailing separator is dropped, so "dir/" names the directory itself and not an empty last
    // component.
    OsFilePathTrim(l_szName);

    char* l_szSlash = strrchr(l_szName, plat::kSeparator);
    const char* l_szLast = l_szSlash != nullptr ? l_szSlash + 1 : l_szName;
    // Wildcards count only in the last component; a "*" or "?" earlier in the path is taken
    // literally.
    if (!HasWildcard(l_szLast))
    {
        // A plain name reports the entry itself.
        const char* l_szEntry = *l_szLast != 0 ? l_szLast : l_szName;
        if (!FillEntry(a_posfileinfo, l_szEntry, l_szName) ||
            OsFilePathAbsolute(a_posfileinfo->szPath, sizeof(a_posfileinfo->szPath), l_szName) !=
                OS_STS_SUCCESS)
        {
            memset(a_posfileinfo, 0, sizeof(*a_posfileinfo));
            return OS_STS_NOTFOUND;
        }
        // The dot name is appended to the resolved path as in SearchNext: "x/." with current
        // directory "/home/u" gives "/home/u/x/.".
        if (strcmp(l_szEntry, ".") == 0 || strcmp(l_szEntry, "..") == 0)
        {
            OsFilePathTrim(a_posfileinfo->szPath);
            OsFilePathAppend(a_posfileinfo->szPath, sizeof(a_posfileinfo->szPath), l_szEntry);
        }
        return OS_STS_SUCCESS;
    }

    // A wildcard search keeps its state on the heap; the pointer lives in pvSearch until the
    // search ends or is closed.
    OsFileSearch* l_psearch = new (std::nothrow) OsFileSearch;
    if (l_psearch == nullptr)
    {
        OSLOG(64, "OsMemNew failed...");
        return OS_STS_NOMEMORY;
    }
    SStrCpy(l_psearch->szPattern, sizeof(l_psearch->szPattern), l_szLast);
    if (l_szSlash != nullptr)
    {
        l_szSlash[1] = 0;
        SStrCpy(l_psearch->szDirectory, sizeof(l_psearch->szDirectory), l_szName);
    }
    else
    {
        // A bare pattern searches the current directory.
        SStrCpy(l_psearch->szDirectory, sizeof(l_psearch->szDirectory), "./");
    }
    l_psearch->hDirectory = plat::DirectoryOpen(l_psearch->szDirectory);
    // A search with no match at all is freed at once and reported as not found, so nothing is left
    // to close.
    if (l_psearch->hDirectory == nullptr || !SearchNext(l_psearch, a_posfileinfo, true))
    {
        plat::DirectoryClose(l_psearch->hDirectory);
        delete l_psearch;
        memset(a_posfileinfo, 0, sizeof(*a_posfileinfo));
        plat::SetLastError(0);
        return OS_STS_NOTFOUND;
    }
    // Set only after success; until then the memset keeps it null.
    a_posfileinfo->pvSearch = l_psearch;
    return OS_STS_SUCCESS;
}

EOSSTS OsFileFindNext(OsFileInfo* a_posfileinfo)
{
    if (a_posfileinfo == nullptr)
    {
        OSLOG(1, "a_posfileinfo is NULL...");
        return OS_STS_BADARG;
    }
    OsFileSearch* l_psearch = static_cast<OsFileSearch*>(a_posfileinfo->pvSearch);
    if (l_psearch == nullptr)
    {
        // Null after a search has ended, or after a plain-name lookup, so further calls keep
        // returning not found.
        return OS_STS_NOTFOUND;
    }
    if (!SearchNext(l_psearch, a_posfileinfo, false))
    {
        // The end of the listing frees the search and nulls pvSearch; the record keeps the last
        // entry's other fields.
        plat::DirectoryClose(l_psearch->hDirectory);
        delete l_psearch;
        a_posfileinfo->pvSearch = nullptr;
        plat::SetLastError(0);
        return OS_STS_NOTFOUND;
    }
    return OS_STS_SUCCESS;
}

EOSSTS OsFileFindClose(OsFileInfo* a_posfileinfo)
{
    if (a_posfileinfo == nullptr)
    {
        OSLOG(1, "a_posfileinfo is NULL...");
        return OS_STS_BADARG;
    }
    OsFileSearch* l_psearch = static_cast<OsFileSearch*>(a_posfileinfo->pvSearch);
    if (l_psearch != nullptr)
    {
        plat::DirectoryClose(l_psearch->hDirectory);
        delete l_psearch;
    }
    // Zeroed whether or not a search was open, so the record can be passed to OsFileFindFirst
    // again.
    memset(a_posfileinfo, 0, sizeof(*a_posfileinfo));
    return OS_STS_SUCCESS;
}

bool OsFileExists(const char* a_szFilename)
{
    if (a_szFilename == nullptr)
    {
        OSLOG(1, "a_szFilename is NULL");
        return false;
    }
    OsFileInfo l_osfileinfo;
    bool l_bFound = OsFileFindFirst(a_szFilename, &l_osfileinfo) == OS_STS_SUCCESS;
    // The close frees the search that a successful wildcard match leaves open.
    OsFileFindClose(&l_osfileinfo);
    return l_bFound;
}

void OsFilePathNormalize(char* a_szPath, char a_cSeparator)
{
    if (a_szPath == nullptr)
    {
        return;
    }
    // Rewrites in place with a write pointer that never passes the read pointer; each run of "/"
    // or "\\" becomes one a_cSeparator, so "a\\//b" becomes "a/b" with '/'.
    char* l_pcOut = a_szPath;
    for (const char* l_pc = a_szPath; *l_pc != 0;)
    {
        if (IsSeparator(*l_pc))
        {
            *l_pcOut++ = a_cSeparator;
            while (IsSeparator(*l_pc))
            {
                l_pc++;
            }
        }
        else
        {
            *l_pcOut++ = *l_pc++;
        }
    }
    *l_pcOut = 0;
}

EOSSTS OsFilePathCopy(char* a_szDestination, size_t a_sizetDestination, const char* a_szSource)
{
    if (a_szDestination == nullptr || a_szSource == nullptr || a_sizetDestination == 0)
    {
        OSLOG(64, "null argument...%p %d", static_cast<const void*>(a_szSource),
              static_cast<int>(a_sizetDestination));
        if (a_szDestination != nullptr && a_sizetDestination > 0)
        {
            a_szDestination[0] = 0;
        }
        return OS_STS_BADARG;
    }
    size_t l_sizet = strlen(a_szSource);
    // The source and its terminator must fit; on overflow the destination is left empty.
    if (l_sizet >= a_sizetDestination)
    {
        OSLOG(64, "buffer overflow...%u <%s>", static_cast<unsigned>(a_sizetDestination), a_szSource);
        a_szDestination[0] = 0;
        return OS_STS_NOMEMORY;
    }
    // memmove keeps a copy of a path into itself, or into an overlapping part, correct.
    memmove(a_szDestination, a_szSource, l_sizet + 1);
    OsFilePathNormalize(a_szDestination, plat::kSeparator);
    return OS_STS_SUCCESS;
}

EOSSTS OsFilePathAppend(char* a_szPath, size_t a_sizetPath, const char* a_szName)
{
    if (a_szPath == nullptr || a_szName == nullptr || a_sizetPath == 0)
    {
        OSLOG(64, "null argument...%p %d", static_cast<const void*>(a_szName), static_cast<int>(a_sizetPath));
        return OS_STS_BADARG;
    }
    size_t l_sizetPath = strnlen(a_szPath, a_sizetPath);
    size_t l_sizetName = strlen(a_szName);
    // Room is counted for a separator even when the name already starts with one; normalising then
    // merges doubles, so "dir/" plus "x" gives "dir/x".
    if (l_sizetPath + 1 + l_sizetName >= a_sizetPath)
    {
        OSLOG(64, "buffer overflow...%u <%s>", static_cast<unsigned>(a_sizetPath), a_szName);
        // On overflow the path is emptied rather than left as it was.
        a_szPath[0] = 0;
        return OS_STS_NOMEMORY;
    }
    a_szPath[l_sizetPath] = plat::kSeparator;
    memcpy(a_szPath + l_sizetPath + 1, a_szName, l_sizetName + 1);
    OsFilePathNormalize(a_szPath, plat::kSeparator);
    return OS_STS_SUCCESS;
}

EOSSTS OsFilePathSplit(char* a_szPath, size_t* a_psizetDirectory, char** a_pszName)
{
    if (a_szPath == nullptr || a_psizetDirectory == nullptr || a_pszName == nullptr)
    {
        OSLOG(64, "null argument...%p %d", static_cast<const void*>(a_szPath), 0);
        return OS_STS_BADARG;
    }
    OsFilePathNormalize(a_szPath, plat::kSeparator);
    char* l_szSlash = strrchr(a_szPath, plat::kSeparator);
    *a_psizetDirectory = l_szSlash != nullptr ? static_cast<size_t>(l_szSlash - a_szPath) : 0;
    *a_pszName = l_szSlash != nullptr ? l_szSlash + 1 : a_szPath;
    return OS_STS_SUCCESS;
}

size_t OsFilePathTrim(char* a_szPath)
{
    if (a_szPath == nullptr)
    {
        return 0;
    }
    OsFilePathNormalize(a_szPath, plat::kSeparator);
    size_t l_sizet = strlen(a_szPath);
    // A lone separator is kept as the root.
    if (l_sizet > 1 && a_szPath[l_sizet - 1] == plat::kSeparator)
    {
        a_szPath[l_sizet - 1] = 0;
    }
    // Returns the length before trimming: "dir/" becomes "dir" and 4 is returned.
    return l_sizet;
}

EOSSTS OsFilePathAbsolute(char* a_szAbsolute, size_t a_sizetAbsolute, const char* a_szName)
{
    if (a_szAbsolute == nullptr || a_sizetAbsolute == 0)
    {
        OSLOG(64, "a_szAbsolute is null...");
        return OS_STS_FAIL;
    }
    if (a_szName == nullptr)
    {
        OSLOG(64, "a_szName is null...");
        return OS_STS_FAIL;
    }
    // Resolved by the text alone, as the desktop does: links are not followed.
    char l_szWork[OS_PATH_SIZE * 2];
    l_szWork[0] = 0;
    // A name that does not start with a separator is taken relative to the current directory: with
    // "/home/u" and "../a/./b/" the work text is "/home/u/../a/./b/".
    if (!IsSeparator(a_szName[0]))
    {
        if (!plat::CurrentDirectoryGet(l_szWork, sizeof(l_szWork)))
        {
            plat::SetLastError(0);
            OSLOG(64, "GetFullPathName failed...<%s>", a_szName);
            return OS_STS_FAIL;
        }
        SStrCat(l_szWork, sizeof(l_szWork), "/");
    }
    SStrCat(l_szWork, sizeof(l_szWork), a_szName);
    if (l_szWork[0] == 0)
    {
        OSLOG(64, "GetFullPathName failed...<%s>", a_szName);
        return OS_STS_FAIL;
    }
    size_t l_sizetName = strlen(a_szName);
    const bool l_bTrailing = l_sizetName > 0 && IsSeparator(a_szName[l_sizetName - 1]);

    char l_szOut[OS_PATH_SIZE * 2];
    size_t l_sizetOut = 0;
    l_szOut[0] = 0;
    // Components are copied one by one, each with plat::kSeparator before it. Empty and "." parts
    // are dropped, and ".." removes the last copied component but never goes above the root, so
    // the example gives "/home/a/b".
    for (char* l_pc = l_szWork; *l_pc != 0;)
    {
        while (IsSeparator(*l_pc))
        {
            l_pc++;
        }
        char* l_pcEnd = l_pc;
        while (*l_pcEnd != 0 && !IsSeparator(*l_pcEnd))
        {
            l_pcEnd++;
        }
        size_t l_sizetPart = static_cast<size_t>(l_pcEnd - l_pc);
        if (l_sizetPart == 0 || (l_sizetPart == 1 && l_pc[0] == '.'))
        {
        }
        else if (l_sizetPart == 2 && l_pc[0] == '.' && l_pc[1] == '.')
        {
            while (l_sizetOut > 0 && l_szOut[l_sizetOut - 1] != plat::kSeparator)
            {
                l_sizetOut--;
            }
            if (l_sizetOut > 0)
            {
                l_sizetOut--;
            }
            l_szOut[l_sizetOut] = 0;
        }
        else
        {
            // A component is appended only if it fits in l_szOut with its separator and the
            // terminator.
            if (l_sizetOut + 1 + l_sizetPart >= sizeof(l_szOut))
            {
                OSLOG(64, "GetFullPathName failed...<%s>", a_szName);
                return OS_STS_FAIL;
            }
            l_szOut[l_sizetOut++] = plat::kSeparator;
            memcpy(l_szOut + l_sizetOut, l_pc, l_sizetPart);
            l_sizetOut += l_sizetPart;
            l_szOut[l_sizetOut] = 0;
        }
        l_pc = l_pcEnd;
    }
    // An empty result is the root, and a name given with a trailing separator keeps one, so the
    // example ends as "/home/a/b/".
    if (l_sizetOut == 0 || l_bTrailing)
    {
        l_szOut[l_sizetOut++] = plat::kSeparator;
        l_szOut[l_sizetOut] = 0;
    }
    // The result is copied to the caller only if it fits whole; otherwise the caller's buffer is
    // emptied.
    if (l_sizetOut >= a_sizetAbsolute)
    {
        OSLOG(64, "GetFullPathName failed...<%s>", a_szName);
        a_szAbsolute[0] = 0;
        return OS_STS_FAIL;
    }
    memcpy(a_szAbsolute, l_szOut, l_sizetOut + 1);
    return OS_STS_SUCCESS;
}

namespace
{
bool EqualNoCase(const char* a_sz1, const char* a_sz2)
{
    for (; *a_sz1 != 0 && *a_sz2 != 0; a_sz1++, a_sz2++)
    {
        if (tolower(static_cast<unsigned char>(*a_sz1)) != tolower(static_cast<unsigned char>(*a_sz2)))
        {
            return false;
        }
    }
    // Both strings must end together, so a prefix alone is not equal.
    return *a_sz1 == *a_sz2;
}

EOSSTS AddExtension(char* a_szPath, size_t a_sizetPath, const char* a_szExtension)
{
    if (a_szPath == nullptr)
    {
        OSLOG(64, "a_szPath is null...");
        return OS_STS_BADARG;
    }
    size_t l_sizet = strnlen(a_szPath, a_sizetPath);
    size_t l_sizetExt = strlen(a_szExtension);
    // The extension is added unless it is empty or the path already ends with it in any case: with
    // ".ext", "Tool.EXT" stays as it is and "tool" becomes "tool.ext".
    if (l_sizetExt > 0 &&
        !(l_sizet >= l_sizetExt && EqualNoCase(a_szPath + l_sizet - l_sizetExt, a_szExtension)))
    {
        // There must be room for the extension and the terminator; on overflow the path is
        // emptied.
        if (l_sizet + l_sizetExt >= a_sizetPath)
        {
            OSLOG(64, "buffer overflow...%u <%s>", static_cast<unsigned>(a_sizetPath), a_szPath);
            a_szPath[0] = 0;
            return OS_STS_NOMEMORY;
        }
        memcpy(a_szPath + l_sizet, a_szExtension, l_sizetExt + 1);
    }
    // Normalising runs on both branches, so even an unchanged path gets its separators merged.
    OsFilePathNormalize(a_szPath, plat::kSeparator);
    return OS_STS_SUCCESS;
}
} // namespace

EOSSTS OsFilePathAddExe(char* a_szPath, size_t a_sizetPath)
{
    // The extension comes from the platform layer; AddExtension decides whether it is added.
    return AddExtension(a_szPath, a_sizetPath, plat::kProgramExtension);
}

EOSSTS OsFilePathAddDll(char* a_szPath, size_t a_sizetPath)
{
    return AddExtension(a_szPath, a_sizetPath, plat::kLibraryExtension);
}
