// Whole-file operations: copy, move, delete, directories, access, temporary names and the
// current directory.
#include <atomic>
#include <cstring>

#include "os_cosfile.h"
#include "os_coslog.h"
#include "os_cosstring.h"
#include "platform/platform.h"

namespace
{
// Set by the first successful OsFileGetTempDirectory. The exchange lets exactly one caller in the
// process try to create the directory, even across threads.
std::atomic<bool> s_bTempDirectoryMade{false};

bool IsDotEntry(const OsFileInfo& a_osfileinfo)
{
    // Compares the lowercase name field, so only the two dot entries are matched.
    return strcmp(a_osfileinfo.szFilenameLower, ".") == 0 || strcmp(a_osfileinfo.szFilenameLower, "..") == 0;
}
} // namespace

EOSSTS OsFileCopy(const char* a_szFilename, const char* a_szNewFilename)
{
    if (a_szFilename == nullptr)
    {
        OSLOG(1, "a_szFilename is null...");
        return OS_STS_BADARG;
    }
    if (a_szNewFilename == nullptr)
    {
        OSLOG(1, "a_szNewFilename is NULL...");
        return OS_STS_BADARG;
    }
    char l_szFrom[OS_PATH_SIZE];
    char l_szTo[OS_PATH_SIZE];
    // Both names pass through OsFilePathCopy before the copy. A failed conversion and a failed
    // copy are logged and reported the same way: OS_STS_FAIL with the platform error cleared.
    if (OsFilePathCopy(l_szFrom, sizeof(l_szFrom), a_szFilename) != OS_STS_SUCCESS ||
        OsFilePathCopy(l_szTo, sizeof(l_szTo), a_szNewFilename) != OS_STS_SUCCESS ||
        !plat::FileCopyNew(l_szFrom, l_szTo))
    {
        OSLOG(4, "CopyFile failed...");
        OSLOG(4, "src: %s", a_szFilename);
        OSLOG(4, "dst: %s", a_szNewFilename);
        plat::SetLastError(0);
        return OS_STS_FAIL;
    }
    return OS_STS_SUCCESS;
}

EOSSTS OsFileMove(const char* a_szFilename, const char* a_szNewFilename)
{
    if (a_szFilename == nullptr)
    {
        OSLOG(1, "a_szFilename is null...");
        return OS_STS_BADARG;
    }
    if (a_szNewFilename == nullptr)
    {
        OSLOG(1, "a_szNewFilename is NULL...");
        return OS_STS_BADARG;
    }
    char l_szFrom[OS_PATH_SIZE];
    char l_szTo[OS_PATH_SIZE];
    // As in OsFileCopy, a failure in any of the three steps gives OS_STS_FAIL and clears the
    // platform error. Callers cannot tell a bad path from a failed move.
    if (OsFilePathCopy(l_szFrom, sizeof(l_szFrom), a_szFilename) != OS_STS_SUCCESS ||
        OsFilePathCopy(l_szTo, sizeof(l_szTo), a_szNewFilename) != OS_STS_SUCCESS ||
        !plat::PathMove(l_szFrom, l_szTo))
    {
        OSLOG(1, "MoveFileW failed...");
        plat::SetLastError(0);
        return OS_STS_FAIL;
    }
    return OS_STS_SUCCESS;
}

EOSSTS OsFileDelete(const char* a_szFilename, uint32_t a_u32OsFileType, bool a_bRecurse)
{
    if (a_szFilename == nullptr)
    {
        OSLOG(1, "a_szFilename is null...");
        return OS_STS_BADARG;
    }
    // Any '*' is refused outright; a '?' is handled below.
    if (strchr(a_szFilename, '*') != nullptr)
    {
        OSLOG(4, "we don't support deleting with wildcards...");
        return OS_STS_BADARG;
    }
    OSLOG(4, "Delete: <%s> %d %d", a_szFilename, static_cast<int>(a_u32OsFileType), a_bRecurse ? 1 : 0);

    char l_szName[OS_PATH_SIZE];
    if (OsFilePathCopy(l_szName, sizeof(l_szName), a_szFilename) != OS_STS_SUCCESS)
    {
        return OS_STS_FAIL;
    }
    OsFilePathTrim(l_szName);
    OsFileInfo l_osfileinfo;
    uint32_t l_u32Type = 0;
    // A name holding '?' is never looked up, so its type stays 0. It then fails any typed request
    // and, unless it is a symbolic link, reaches the final failure below. Only the first match's
    // type is used.
    if (strpbrk(l_szName, "?") == nullptr && OsFileFindFirst(l_szName, &l_osfileinfo) == OS_STS_SUCCESS)
    {
        l_u32Type = l_osfileinfo.u32OsFileType;
    }
    OsFileFindClose(&l_osfileinfo);
    // Type 0 accepts whatever is there. A nonzero type must equal the one found, so a missing
    // entry fails a typed delete. The recursion passes each child's own type, which therefore
    // always matches.
    if (a_u32OsFileType != 0 && a_u32OsFileType != l_u32Type)
    {
        return OS_STS_FAIL;
    }

    // A symbolic link goes itself; what it leads to stays, inside the tree or not.
    plat::EntryInfo l_info;
    // This test comes before the directory branch, so a link to a directory is removed as a link
    // and its target is never walked.
    if (plat::PathInfo(l_szName, &l_info, false) && l_info.bSymbolicLink)
    {
        if (!plat::PathRemoveFile(l_szName))
        {
            OSLOG(4, "DeleteFile failed...%s", a_szFilename);
            plat::SetLastError(0);
            return OS_STS_FAIL;
        }
        return OS_STS_SUCCESS;
    }

    if (l_u32Type == EOSFILETYPE_DIRECTORY)
    {
        // A read-only directory could not give up its entries.
        plat::PathSetWritable(l_szName, true);
        // Each child is deleted with recursion on. The first child that fails stops the walk and
        // its status is returned, leaving the directory and its remaining entries in place.
        // Without a_bRecurse only the directory removal is tried.
        if (a_bRecurse)
        {
            char l_szPattern[OS_PATH_SIZE];
            SStrCpy(l_szPattern, sizeof(l_szPattern), l_szName);
            if (OsFilePathAppend(l_szPattern, sizeof(l_szPattern), "*") != OS_STS_SUCCESS)
            {
                return OS_STS_FAIL;
            }
            EOSSTS l_eossts = OsFileFindFirst(l_szPattern, &l_osfileinfo);
            while (l_eossts == OS_STS_SUCCESS)
            {
                if (!IsDotEntry(l_osfileinfo))
                {
                    EOSSTS l_eosstsEntry =
                        OsFileDelete(l_osfileinfo.szPath, l_osfileinfo.u32OsFileType, true);
                    if (l_eosstsEntry != OS_STS_SUCCESS)
                    {
                        OsFileFindClose(&l_osfileinfo);
                        return l_eosstsEntry;
                    }
                }
                l_eossts = OsFileFindNext(&l_osfileinfo);
            }
            OsFileFindClose(&l_osfileinfo);
        }
        if (!plat::PathRemoveDirectory(l_szName))
        {
            OSLOG(4, "RemoveDirectory failed...%s", a_szFilename);
            plat::SetLastError(0);
            return OS_STS_FAIL;
        }
        return OS_STS_SUCCESS;
    }
    if (l_u32Type == EOSFILETYPE_FILE)
    {
        // Read-only files go too: on Linux that is the folder's permission, not the file's.
        if (!plat::PathRemoveFile(l_szName))
        {
            OSLOG(4, "DeleteFile failed...%s", a_szFilename);
            plat::SetLastError(0);
            return OS_STS_FAIL;
        }
        return OS_STS_SUCCESS;
    }
    // Entries that are neither directory nor file end here, as do names that could not be looked
    // up.
    plat::SetLastError(0);
    return OS_STS_FAIL;
}

EOSSTS OsFileCreateDirectory(const char* a_szDirectory, void* a_pvSecurity)
{
    (void)a_pvSecurity; // directories get the owner's default permissions
    if (a_szDirectory == nullptr)
    {
        OSLOG(1, "a_szDirectory is NULL...");
        return OS_STS_FAIL;
    }
    // A path that already exists as a whole is reported as OS_STS_EXISTS, which
    // OsFilePackageExtract accepts like success.
    if (OsFileExists(a_szDirectory))
    {
        return OS_STS_EXISTS;
    }
    OSLOG(4, "Creating directory...<%s>", a_szDirectory);
    char l_szPath[OS_PATH_SIZE];
    if (OsFilePathCopy(l_szPath, sizeof(l_szPath), a_szDirectory) != OS_STS_SUCCESS)
    {
        return OS_STS_FAIL;
    }
    // Rooted paths keep their root.
    char l_szPrefix[OS_PATH_SIZE] = "";
    size_t l_sizetPrefix = 0;
    if (l_szPath[0] == plat::kSeparator)
    {
        l_szPrefix[l_sizetPrefix++] = plat::kSeparator;
        l_szPrefix[l_sizetPrefix] = 0;
    }
    // Builds the path one component at a time and creates each missing prefix. With '/' as
    // separator, "/a/b" checks "/a" then "/a/b". "a//b/" checks "a" then "a/b", because repeated
    // separators are skipped and an empty last component ends the loop.
    for (char* l_pc = l_szPath; *l_pc != 0;)
    {
        while (*l_pc == plat::kSeparator)
        {
            l_pc++;
        }
        char* l_pcEnd = l_pc;
        while (*l_pcEnd != 0 && *l_pcEnd != plat::kSeparator)
        {
            l_pcEnd++;
        }
        size_t l_sizetPart = static_cast<size_t>(l_pcEnd - l_pc);
        if (l_sizetPart == 0)
        {
            break;
        }
        memcpy(l_szPrefix + l_sizetPrefix, l_pc, l_sizetPart);
        l_sizetPrefix += l_sizetPart;
        l_szPrefix[l_sizetPrefix] = 0;
        if (!plat::DirectoryExists(l_szPrefix) && !plat::DirectoryCreate(l_szPrefix))
        {
            // The error of the failed create is read before SetLastError clears it. Not-found and
            // access-denied pass through; anything else becomes OS_STS_FAIL. Components made
            // earlier stay in place.
            EOSSTS l_eossts = plat::StatusFromError(plat::LastError());
            plat::SetLastError(0);
            if (l_eossts == OS_STS_NOTFOUND || l_eossts == OS_STS_ACCESSDENIED)
            {
                return l_eossts;
            }
            return OS_STS_FAIL;
        }
        // The error state is cleared after every component that exists or was made, so the next
        // failure reads only its own error.
        plat::SetLastError(0);
        l_szPrefix[l_sizetPrefix++] = plat::kSeparator;
        l_szPrefix[l_sizetPrefix] = 0;
        l_pc = l_pcEnd;
    }
    return OS_STS_SUCCESS;
}

void OsFileCopyDirectory(const char* a_szSource, const char* a_szTarget, bool a_bRecurse)
{
    if (a_szSource == nullptr || a_szTarget == nullptr)
    {
        OSLOG(1, "a_szSource or a_szTarget is null...");
        return;
    }
    // This result is ignored, like every copy and creation below. The function returns nothing and
    // carries on past failures.
    OsFileCreateDirectory(a_szTarget, nullptr);
    char l_szPattern[OS_PATH_SIZE];
    if (OsFilePathCopy(l_szPattern, sizeof(l_szPattern), a_szSource) != OS_STS_SUCCESS ||
        OsFilePathAppend(l_szPattern, sizeof(l_szPattern), "*") != OS_STS_SUCCESS)
    {
        return;
    }
    OsFileInfo l_osfileinfo;
    for (EOSSTS l_eossts = OsFileFindFirst(l_szPattern, &l_osfileinfo); l_eossts == OS_STS_SUCCESS;
         l_eossts = OsFileFindNext(&l_osfileinfo))
    {
        if (IsDotEntry(l_osfileinfo))
        {
            continue;
        }
        char l_szTarget[OS_PATH_SIZE];
        SStrCpy(l_szTarget, sizeof(l_szTarget), a_szTarget);
        // An entry whose target path does not fit is skipped, and the rest are still copied.
        if (OsFilePathAppend(l_szTarget, sizeof(l_szTarget), l_osfileinfo.szFilename) != OS_STS_SUCCESS)
        {
            continue;
        }
        // Every entry whose type is not directory goes through OsFileCopy. Directories are entered
        // only with a_bRecurse.
        if (l_osfileinfo.u32OsFileType != EOSFILETYPE_DIRECTORY)
        {
            OsFileCopy(l_osfileinfo.szPath, l_szTarget);
        }
        else if (a_bRecurse)
        {
            // A link back up the tree would otherwise be copied without end.
            plat::EntryInfo l_info;
            if (plat::PathInfo(l_osfileinfo.szPath, &l_info, false) && l_info.bSymbolicLink)
            {
                continue;
            }
            OsFileCreateDirectory(l_szTarget, nullptr);
            OsFileCopyDirectory(l_osfileinfo.szPath, l_szTarget, true);
        }
    }
    OsFileFindClose(&l_osfileinfo);
}

EOSSTS OsFileSetAccess(const char* a_szFilename, uint32_t a_eosfileaccess, bool a_bRecurse)
{
    if (a_szFilename == nullptr)
    {
        OSLOG(1, "a_szFilename is null...");
        return OS_STS_BADARG;
    }
    char l_szName[OS_PATH_SIZE];
    if (OsFilePathCopy(l_szName, sizeof(l_szName), a_szFilename) != OS_STS_SUCCESS)
    {
        return OS_STS_BADARG;
    }
    size_t l_sizet = strlen(l_szName);
    // Trailing separators are cut, but one character always stays. With '/' as separator, "a/b//"
    // becomes "a/b" and "/" stays "/".
    while (l_sizet > 1 && l_szName[l_sizet - 1] == plat::kSeparator)
    {
        l_szName[--l_sizet] = 0;
    }
    OsFileInfo l_osfileinfo;
    // Existence is checked before the access value, so a missing path gives OS_STS_NOTFOUND even
    // with an invalid access.
    if (OsFileFindFirst(l_szName, &l_osfileinfo) != OS_STS_SUCCESS)
    {
        OSLOG(1, "Can't find file to set its access: %s", a_szFilename);
        return OS_STS_NOTFOUND;
    }
    const uint32_t l_u32Type = l_osfileinfo.u32OsFileType;
    OsFileFindClose(&l_osfileinfo);
    if (a_eosfileaccess != EOSFILEACCESS_READ && a_eosfileaccess != EOSFILEACCESS_READWRITE)
    {
        OSLOG(4, "Invalid file access for SetFileAccess: %d", static_cast<int>(a_eosfileaccess));
        return OS_STS_BADARG;
    }
    // Children are set first and their results are ignored; only the outcome for this path is
    // returned.
    if (a_bRecurse && l_u32Type == EOSFILETYPE_DIRECTORY)
    {
        char l_szPattern[OS_PATH_SIZE];
        SStrCpy(l_szPattern, sizeof(l_szPattern), l_szName);
        if (OsFilePathAppend(l_szPattern, sizeof(l_szPattern), "*") == OS_STS_SUCCESS)
        {
            // A directory that is made read-only last can still be walked.
            for (EOSSTS l_eossts = OsFileFindFirst(l_szPattern, &l_osfileinfo); l_eossts == OS_STS_SUCCESS;
                 l_eossts = OsFileFindNext(&l_osfileinfo))
            {
                if (!IsDotEntry(l_osfileinfo))
                {
                    OsFileSetAccess(l_osfileinfo.szPath, a_eosfileaccess, true);
                }
            }
            OsFileFindClose(&l_osfileinfo);
        }
    }
    // Only READ and READWRITE reach this point. READWRITE makes the entry writable; READ clears
    // writability.
    if (!plat::PathSetWritable(l_szName, a_eosfileaccess == EOSFILEACCESS_READWRITE))
    {
        plat::SetLastError(0);
        return OS_STS_FAIL;
    }
    return OS_STS_SUCCESS;
}

EOSSTS OsFileSetSharedSecurity(const char* a_szPath, uint32_t a_eosfileaccess)
{
    // The shared root is per user on Linux: owner permissions are all it needs.
    if (a_szPath == nullptr || a_eosfileaccess != EOSFILEACCESS_READWRITE)
    {
        // A null path, or any access other than READWRITE, succeeds without touching anything.
        return OS_STS_SUCCESS;
    }
    char l_szPath[OS_PATH_SIZE];
    if (OsFilePathCopy(l_szPath, sizeof(l_szPath), a_szPath) != OS_STS_SUCCESS)
    {
        return OS_STS_FAIL;
    }
    OsFilePathTrim(l_szPath);
    if (!plat::PathSetWritable(l_szPath, true))
    {
        plat::SetLastError(0);
        return OS_STS_FAIL;
    }
    return OS_STS_SUCCESS;
}

EOSSTS OsFileTempName(const char* a_szTempDir, char* a_szTempName, const char* a_szTempPrefix,
                      size_t a_sizetTempName)
{
    if (a_szTempDir == nullptr)
    {
        OSLOG(1, "a_szTempDir is NULL...%d", static_cast<int>(a_sizetTempName));
        return OS_STS_BADARG;
    }
    if (a_szTempName == nullptr)
    {
        OSLOG(1, "a_szTempName is NULL...");
        return OS_STS_BADARG;
    }
    if (a_szTempPrefix == nullptr)
    {
        OSLOG(1, "a_szTempPrefix is NULL...");
        return OS_STS_BADARG;
    }
    // The prefix is a name, never a way into another directory.
    if (strpbrk(a_szTempPrefix, "/\\") != nullptr)
    {
        OSLOG(1, "a_szTempPrefix is bad...<%s>", a_szTempPrefix);
        return OS_STS_BADARG;
    }
    char l_szDir[OS_PATH_SIZE];
    char l_szName[OS_PATH_SIZE];
    if (OsFilePathCopy(l_szDir, sizeof(l_szDir), a_szTempDir) != OS_STS_SUCCESS)
    {
        return OS_STS_FAIL;
    }
    OsFilePathTrim(l_szDir);
    // The platform builds the name inside l_szDir. It is then given the platform separator and
    // copied out, and an empty copy into a nonzero buffer is reported as OS_STS_NOMEMORY.
    if (!plat::TempFileCreate(l_szDir, a_szTempPrefix, l_szName, sizeof(l_szName)))
    {
        OSLOG(1, "GetTempFileName failed...<%s>", a_szTempDir);
        plat::SetLastError(0);
        return OS_STS_FAIL;
    }
    plat::SetLastError(0);
    OsFilePathNormalize(l_szName, plat::kSeparator);
    SStrCpy(a_szTempName, a_sizetTempName, l_szName);
    return a_szTempName[0] != 0 || a_sizetTempName == 0 ? OS_STS_SUCCESS : OS_STS_NOMEMORY;
}

EOSSTS OsFileGetTempDirectory(char* a_szTempDir, size_t a_sizetTempDir)
{
    if (a_szTempDir == nullptr)
    {
        OSLOG(1, "a_szTempDir is null...");
        return OS_STS_BADARG;
    }
    char l_szDir[OS_PATH_SIZE];
    if (!plat::TempDirectory(l_szDir, sizeof(l_szDir)))
    {
        plat::SetLastError(0);
        return OS_STS_FAIL;
    }
    EOSSTS l_eossts = OsFilePathCopy(a_szTempDir, a_sizetTempDir, l_szDir);
    // Only the first successful call in the process tries to create the directory, and that result
    // is ignored. Later calls return the path without checking that it exists.
    if (l_eossts == OS_STS_SUCCESS && !s_bTempDirectoryMade.exchange(true))
    {
        OsFileCreateDirectory(a_szTempDir, nullptr);
    }
    return l_eossts;
}

EOSSTS OsFileGetCurrentDirectory(char* a_szDirectory, size_t a_sizetDirectory)
{
    if (a_szDirectory == nullptr)
    {
        OSLOG(1, "a_szDirectory is NULL...");
        return OS_STS_BADARG;
    }
    // A fixed local buffer, independent of OS_PATH_SIZE. The result is copied out as the platform
    // gave it, without OsFilePathCopy.
    char l_szDir[4096];
    if (!plat::CurrentDirectoryGet(l_szDir, sizeof(l_szDir)))
    {
        plat::SetLastError(0);
        return OS_STS_FAIL;
    }
    // The length plus its terminator must fit. "/home/u" has 7 characters and needs 8 bytes, so a
    // 7-byte buffer gets an empty string and OS_STS_NOMEMORY.
    if (strlen(l_szDir) >= a_sizetDirectory)
    {
        if (a_sizetDirectory > 0)
        {
            a_szDirectory[0] = 0;
        }
        return OS_STS_NOMEMORY;
    }
    memcpy(a_szDirectory, l_szDir, strlen(l_szDir) + 1);
    return OS_STS_SUCCESS;
}

EOSSTS OsFileSetCurrentDirectory(const char* a_szDirectory)
{
    if (a_szDirectory == nullptr)
    {
        OSLOG(1, "a_szDirectory is NULL...");
        return OS_STS_BADARG;
    }
    char l_szDir[OS_PATH_SIZE];
    // The name passes through OsFilePathCopy first; a failure in either step is reported as
    // OS_STS_FAIL.
    if (OsFilePathCopy(l_szDir, sizeof(l_szDir), a_szDirectory) != OS_STS_SUCCESS ||
        !plat::CurrentDirectorySet(l_szDir))
    {
        plat::SetLastError(0);
        return OS_STS_FAIL;
    }
    return OS_STS_SUCCESS;
}
