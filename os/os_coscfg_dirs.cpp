// The directory layout of a run and the pruning of earlier runs' log directories.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "os_coscfg.h"
#include "os_coscfg_impl.h"
#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cosservices.h"
#include "os_costime.h"
#include "platform/platform.h"

namespace
{
// Full path of the module holding the services library.
bool LibraryModulePath(char* a_szPath, size_t a_sizetPath)
{
    // The address of this static lies inside the module that holds this code, so ModulePathOf can
    // name that module; when it cannot, the running program's path is used instead.
    static const int s_iAnchor = 0;
    if (plat::ModulePathOf(&s_iAnchor, a_szPath, a_sizetPath))
    {
        return true;
    }
    return plat::ProgramPath(a_szPath, a_sizetPath);
}

// Common application data: VYM_APPDATADIR, else the platform's per-user data folder.
bool CommonAppData(char* a_szPath, size_t a_sizetPath)
{
    char l_szEnv[OS_PATH_SIZE];
    // A set but empty VYM_APPDATADIR counts as unset, so the platform's per-user data folder is
    // used.
    if (COsCfg::GetEnv("VYM_APPDATADIR", nullptr, sizeof(l_szEnv), l_szEnv, false) == OS_STS_SUCCESS &&
        l_szEnv[0] != 0)
    {
        return CfgPathCopy(a_szPath, a_sizetPath, l_szEnv);
    }
    // This buffer is four times the result size; CfgPathCopy then copies the folder into the
    // caller's smaller buffer.
    char l_szFolder[OS_PATH_SIZE * 4];
    if (!plat::AppDataDirectory(l_szFolder, sizeof(l_szFolder)))
    {
        OSLOG(64, "AppDataDirectory failed...");
        return false;
    }
    return CfgPathCopy(a_szPath, a_sizetPath, l_szFolder);
}

// A POSIX path has no drive; a drive-letter path loses "X:".
const char* WithoutDrive(const char* a_szPath)
{
    // Reading index 1 is in bounds because index 0 is not the terminator. For example, "C:\data"
    // gives "\data" and "/var/x" is returned unchanged, so the result can be appended under
    // another root.
    if (a_szPath[0] != 0 && a_szPath[1] == ':')
    {
        return a_szPath + 2;
    }
    return a_szPath;
}

// The model and owner names from the library's directory (output mode).
bool ModelFromDirectory(const char* a_szDirectory, char* a_szModel, size_t a_sizetModel, char* a_szOwner,
                        size_t a_sizetOwner)
{
    char l_szDir[OS_PATH_SIZE];
    CfgPathCopy(l_szDir, sizeof(l_szDir), a_szDirectory);
    // A bare name with no separator has no parent directory, so the model and owner names cannot
    // be taken from it.
    if (strchr(l_szDir, plat::kSeparator) == nullptr)
    {
        OSLOG(64, "slash not found...<%s>", l_szDir);
        return false;
    }
    // A trailing "lib" directory is skipped, compared without regard to case. For example,
    // ".../acme/m100/lib" gives model "m100" and owner "acme".
    if (CfgStrICmp(CfgPathLeaf(l_szDir), "lib") == 0)
    {
        CfgPathRemoveLeaf(l_szDir);
    }
    if (a_szModel != nullptr)
    {
        CfgCopy(a_szModel, a_sizetModel, CfgPathLeaf(l_szDir), "model name");
    }
    if (a_szOwner != nullptr)
    {
        // The owner is the leaf one level above the model directory; this shortens l_szDir, so the
        // model must be copied first.
        CfgPathRemoveLeaf(l_szDir);
        CfgCopy(a_szOwner, a_sizetOwner, CfgPathLeaf(l_szDir), "owner name");
    }
    return true;
}

// Gathers up to 16 older log directories for LogDirectoriesPrune. aszName is a ring of full paths,
// u32Next is the slot the next path is written to, u32Count is how many slots are filled (at most
// 16), szParent is the directory being scanned, szOwn is this run's log directory and s64NowMs is
// the current time in milliseconds.
struct PruneList
{
    char aszName[16][OS_PATH_SIZE];
    uint32_t u32Count;
    uint32_t u32Next;
    const char* szParent;
    const char* szOwn;
    int64_t s64NowMs;
};

// Called once for each entry that DirectoryForEach reports. It keeps only directories whose names
// start with "log.", that are at least 10 seconds old and that are not this run's own log
// directory.
void PruneCollect(const char* a_szName, bool a_bDirectory, int64_t a_s64ModifiedNs, void* a_pv)
{
    PruneList* l_plist = static_cast<PruneList*>(a_pv);
    if (!a_bDirectory || strncmp(a_szName, "log.", 4) != 0)
    {
        return;
    }
    // The modification time is converted from nanoseconds to milliseconds before it is compared.
    // For example, with now at 50,000 ms and a modification time of 45,000,000,000 ns (45,000 ms),
    // the gap is 5,000 ms; that is under 10,000, so the directory is skipped as possibly still in
    // use.
    if (l_plist->s64NowMs - a_s64ModifiedNs / 1000000 < 10000)
    {
        return;
    }
    char l_szPath[OS_PATH_SIZE];
    CfgPathCopy(l_szPath, sizeof(l_szPath), l_plist->szParent);
    CfgPathAppend(l_szPath, sizeof(l_szPath), a_szName);
    if (strcmp(l_szPath, l_plist->szOwn) == 0)
    {
        return;
    }
    // Once 16 slots are filled, each new path overwrites the slot written earliest. The list
    // therefore holds the last 16 directories in the order the walk reports them.
    CfgCopy(l_plist->aszName[l_plist->u32Next], OS_PATH_SIZE, l_szPath, "log directory");
    l_plist->u32Next = (l_plist->u32Next + 1) % 16;
    if (l_plist->u32Count < 16)
    {
        ++l_plist->u32Count;
    }
}
} // namespace

// Reports the directories without changing any configuration state. The model and owner come from
// the library's directory. The root is the inherited root when there is one, otherwise common
// application data, and the brand root is that root with the fixed leaf "vym_qelto".
EOSSTS CfgDirectoriesOutput(char* a_szRoot, size_t a_sizetRoot, char* a_szModel, size_t a_sizetModel,
                            char* a_szOwner, size_t a_sizetOwner, char* a_szBrandRoot,
                            size_t a_sizetBrandRoot)
{
    // Only the root is required; a null model, owner or brand-root buffer simply skips that
    // output.
    if (a_szRoot == nullptr || a_sizetRoot == 0)
    {
        OSLOG(64, "a_szRoot is null...");
        return OS_STS_FAIL;
    }
    char l_szModule[OS_PATH_SIZE * 4];
    if (!LibraryModulePath(l_szModule, sizeof(l_szModule)))
    {
        OSLOG(64, "ModulePath failed...");
        return OS_STS_FAIL;
    }
    char l_szMd[OS_PATH_SIZE];
    CfgPathCopy(l_szMd, sizeof(l_szMd), l_szModule);
    // Removing the leaf from the module path leaves the directory that holds the library.
    CfgPathRemoveLeaf(l_szMd);
    if (!ModelFromDirectory(l_szMd, a_szModel, a_sizetModel, a_szOwner, a_sizetOwner))
    {
        return OS_STS_FAIL;
    }
    char l_szCa[OS_PATH_SIZE];
    if (!CommonAppData(l_szCa, sizeof(l_szCa)))
    {
        return OS_STS_FAIL;
    }
    const char* l_szIr = OsServicesInheritedRootPath();
    char l_szRw[OS_PATH_SIZE];
    // A non-empty inherited root from the services takes precedence over common application data.
    CfgPathCopy(l_szRw, sizeof(l_szRw), l_szIr != nullptr && l_szIr[0] != 0 ? l_szIr : l_szCa);
    if (a_szBrandRoot != nullptr)
    {
        CfgPathCopy(a_szBrandRoot, a_sizetBrandRoot, l_szRw);
        CfgPathAppend(a_szBrandRoot, a_sizetBrandRoot, "vym_qelto");
    }
    CfgPathCopy(a_szRoot, a_sizetRoot, l_szRw);
    return OS_STS_SUCCESS;
}

// Has two modes. With a non-null a_szRoot it only reports paths through CfgDirectoriesOutput.
// Otherwise it fills every directory and file-name field of the implementation, publishes the main
// ones as configuration values and creates the directories on disk.
EOSSTS COsCfg::SetDirectories(char* a_szRoot, size_t a_sizetRoot, char* a_szModel, size_t a_sizetModel,
                              char* a_szOwner, size_t a_sizetOwner, char* a_szBrandRoot,
                              size_t a_sizetBrandRoot)
{
    if (m_poscfgimpl == nullptr)
    {
        OSLOG(64, "m_poscfgimpl is null...");
        return OS_STS_FAIL;
    }
    COsCfgImpl* l_pimpl = m_poscfgimpl;
    const EOSCFGENTITY l_eentity = l_pimpl->m_eoscfgentity;
    const char* l_szUn = l_pimpl->m_szUniqueName;
    // A null or empty inherited root selects the application-data branch of step 7 below.
    const char* l_szIr = OsServicesInheritedRootPath();

    // 1. The module, its directory and its file name. Linux names are case-sensitive, so
    // the path keeps its case; only the file name is compared in lower case.
    char l_szLp[OS_PATH_SIZE];
    char l_szMd[OS_PATH_SIZE];
    char l_szPf[OS_PATH_SIZE];
    char l_szModule[OS_PATH_SIZE * 4];
    if (!LibraryModulePath(l_szModule, sizeof(l_szModule)))
    {
        OSLOG(64, "ModulePath failed...");
        return OS_STS_FAIL;
    }
    CfgPathCopy(l_szLp, sizeof(l_szLp), l_szModule);
    CfgPathCopy(l_szMd, sizeof(l_szMd), l_szLp);
    CfgPathRemoveLeaf(l_szMd);
    // For example, "/opt/m/lib/LibVym.so" gives the program file name "libvym.so".
    CfgCopy(l_szPf, sizeof(l_szPf), CfgPathLeaf(l_szLp), "program file name");
    CfgLower(l_szPf);

    char l_szCa[OS_PATH_SIZE];

    // Output mode: the root, the model and owner names, the brand root.
    if (a_szRoot != nullptr)
    {
        // Output mode returns before step 2, so it sets no environment variable and no
        // implementation field.
        return CfgDirectoriesOutput(a_szRoot, a_sizetRoot, a_szModel, a_sizetModel, a_szOwner, a_sizetOwner,
                                    a_szBrandRoot, a_sizetBrandRoot);
    }

    // 2. The override file beside the program.
    char l_szOr[OS_PATH_SIZE] = "";
    char l_szWr[OS_PATH_SIZE] = "";
    char l_szK[OS_PATH_SIZE];
    // The override file is the module path with its extension replaced by "_override.ini". For
    // example, "/opt/m/lib/libvym.so" becomes "/opt/m/lib/libvym_override.ini".
    CfgCopy(l_szK, sizeof(l_szK), l_szLp, "override file");
    char* l_pDot = strrchr(l_szK, '.');
    // Only a dot after the first character of the leaf counts as an extension, so dots in
    // directory names and a leading dot are left alone.
    if (l_pDot != nullptr && l_pDot > CfgPathLeaf(l_szK))
    {
        *l_pDot = 0;
    }
    // When the suffix does not fit, it is not added and the existence check below tests the bare
    // name.
    if (strlen(l_szK) + strlen("_override.ini") < sizeof(l_szK))
    {
        strcat(l_szK, "_override.ini");
    }
    if (plat::PathExists(l_szK))
    {
        char l_szValue[OS_PATH_SIZE];
        // A non-empty root in [main] is also stored in VYM_OVERRIDEINI, so later reads of that
        // variable, including the branch below in another process, find it.
        if (ProfileGet(l_szK, "main", "root", l_szValue, sizeof(l_szValue)) == OS_STS_SUCCESS &&
            l_szValue[0] != 0)
        {
            CfgPathCopy(l_szOr, sizeof(l_szOr), l_szValue);
            SetEnv("VYM_OVERRIDEINI", l_szOr);
        }
        else
        {
            // Another process's override: the root itself, or a file that names it.
            char l_szEnv[OS_PATH_SIZE];
            // The variable holds either the root directory itself or the path of an ini file whose
            // [main] root names it.
            if (GetEnv("VYM_OVERRIDEINI", nullptr, sizeof(l_szEnv), l_szEnv, false) == OS_STS_SUCCESS &&
                l_szEnv[0] != 0)
            {
                if (plat::IsDirectory(l_szEnv))
                {
                    CfgPathCopy(l_szOr, sizeof(l_szOr), l_szEnv);
                }
                else if (ProfileGet(l_szEnv, "main", "root", l_szValue, sizeof(l_szValue)) == OS_STS_SUCCESS)
                {
                    CfgPathCopy(l_szOr, sizeof(l_szOr), l_szValue);
                }
            }
        }
        // The "writeable" key is read only when no override root was found, so a root always wins
        // over it.
        if (l_szOr[0] == 0 &&
            ProfileGet(l_szK, "main", "writeable", l_szValue, sizeof(l_szValue)) == OS_STS_SUCCESS)
        {
            CfgPathCopy(l_szWr, sizeof(l_szWr), l_szValue);
        }
    }

    // 3. One folder for everything.
    l_pimpl->m_bSharedEqualsPrivate = false;
    // VYM_SHGETFOLDERPATH applies only when neither override source gave a path. Step 26 then
    // makes every shared path a copy of its private counterpart.
    if (l_szOr[0] == 0 && l_szWr[0] == 0)
    {
        char l_szEnv[OS_PATH_SIZE];
        if (GetEnv("VYM_SHGETFOLDERPATH", nullptr, sizeof(l_szEnv), l_szEnv, false) == OS_STS_SUCCESS &&
            l_szEnv[0] != 0)
        {
            CfgPathCopy(l_szWr, sizeof(l_szWr), l_szEnv);
            l_pimpl->m_bSharedEqualsPrivate = true;
        }
    }

    // 4-5. No low-integrity area and no protected mode on this platform.
    l_pimpl->m_szLocalLowDirectory[0] = 0;
    l_pimpl->m_szVirtualizedDirectory[0] = 0;

    // 6. Model name.
    char l_szH[OS_PATH_SIZE];
    // The model name l_szH becomes one path level in many directories below, so each entity kind
    // must produce a single non-empty leaf.
    switch (l_eentity)
    {
    case OS_CFGENTITY_APPLICATION:
    case OS_CFGENTITY_DLL:
        CfgCopy(l_szH, sizeof(l_szH), l_szUn, "model name");
        break;
    case OS_CFGENTITY_DRIVER:
        // A driver takes its model from the leaf of the module directory and fails when that
        // directory has no separator or ends in an empty leaf.
        if (strchr(l_szMd, plat::kSeparator) == nullptr || CfgPathLeaf(l_szMd)[0] == 0)
        {
            OSLOG(64, "OsFilePathSplit failed...<%s>", l_szMd);
            return OS_STS_FAIL;
        }
        CfgCopy(l_szH, sizeof(l_szH), CfgPathLeaf(l_szMd), "model name");
        break;
    case OS_CFGENTITY_UTILITY:
    case OS_CFGENTITY_APPUTILITY:
    {
        char l_szLog[OS_PATH_SIZE] = "";
        if (g_poslog != nullptr)
        {
            g_poslog->GetFilename(l_szLog, sizeof(l_szLog));
        }
        CfgPathCopy(l_szLog, sizeof(l_szLog), l_szLog);
        // For a utility, the model is four levels above the log file. For example,
        // ".../m100/a/b/c/x.log" loses x.log, c, b and a, leaving leaf "m100".
        for (int l_i = 0; l_i < 4; ++l_i)
        {
            if (!CfgPathRemoveLeaf(l_szLog))
            {
                OSLOG(64, "slash not found...<%s>", l_szLog);
                return OS_STS_FAIL;
            }
        }
        CfgCopy(l_szH, sizeof(l_szH), CfgPathLeaf(l_szLog), "model name");
        break;
    }
    default:
        OSLOG(64, "Unsupported m_eoscfgentity...%d", static_cast<int>(l_eentity));
        return OS_STS_FAIL;
    }

    if (!CommonAppData(l_szCa, sizeof(l_szCa)))
    {
        return OS_STS_FAIL;
    }
    // The brand leaf is the configured root directory name, or "vym_qelto" when that is empty.
    const char* l_szBr = l_pimpl->m_szRootDirectory[0] != 0 ? l_pimpl->m_szRootDirectory : "vym_qelto";
    const char* l_szSn = l_pimpl->m_szCompanyNameShort;

    // 7. Roots.
    char* l_szRw = l_pimpl->m_szRootWriteableDirectory;
    char* l_szSrw = l_pimpl->m_szSharedRootWriteableDirectory;
    // l_szRw and l_szSrw point into the implementation's fields, so these writes fill them
    // directly. The private root starts as the override root, else the writeable path, else empty.
    CfgPathCopy(l_szRw, OS_PATH_SIZE, l_szOr[0] != 0 ? l_szOr : l_szWr);
    if (l_szIr == nullptr || l_szIr[0] == 0)
    {
        // Without an inherited root, a prefix gets the app-data path appended with its drive
        // removed, and the brand goes last. For example, override "/mnt/o", app data
        // "/home/u/.local/share" and brand "vym_qelto" give
        // "/mnt/o/home/u/.local/share/vym_qelto". The shared root is always app data plus the
        // brand.
        if (l_szRw[0] != 0)
        {
            CfgPathAppend(l_szRw, OS_PATH_SIZE, WithoutDrive(l_szCa));
        }
        else
        {
            CfgPathCopy(l_szRw, OS_PATH_SIZE, l_szCa);
        }
        CfgPathAppend(l_szRw, OS_PATH_SIZE, l_szBr);
        CfgPathCopy(l_szSrw, OS_PATH_SIZE, l_szCa);
        CfgPathAppend(l_szSrw, OS_PATH_SIZE, l_szBr);
    }
    else
    {
        // With an inherited root, no brand leaf is appended. The shared root equals the private
        // root only when an override root is set.
        if (l_szRw[0] == 0)
        {
            CfgPathCopy(l_szRw, OS_PATH_SIZE, l_szIr);
        }
        else
        {
            CfgPathAppend(l_szRw, OS_PATH_SIZE, WithoutDrive(l_szIr));
        }
        if (l_szOr[0] != 0)
        {
            CfgPathCopy(l_szSrw, OS_PATH_SIZE, l_szRw);
        }
        else
        {
            CfgPathCopy(l_szSrw, OS_PATH_SIZE, l_szCa);
            CfgPathAppend(l_szSrw, OS_PATH_SIZE, l_szBr);
        }
    }

    // 8. System directory of the model drivers.
    char l_szSystem[OS_PATH_SIZE];
    // VYM_SYSTEMDIR, when set and non-empty, replaces the platform system directory. An override
    // root prefixes it with its drive removed, and the short company name, or "qelto", goes last.
    if (GetEnv("VYM_SYSTEMDIR", nullptr, sizeof(l_szSystem), l_szSystem, false) != OS_STS_SUCCESS ||
        l_szSystem[0] == 0)
    {
        plat::SystemDirectory(l_szSystem, sizeof(l_szSystem));
    }
    if (l_szOr[0] != 0)
    {
        CfgPathCopy(l_pimpl->m_szSystemDirectory, OS_PATH_SIZE, l_szOr);
        CfgPathAppend(l_pimpl->m_szSystemDirectory, OS_PATH_SIZE, WithoutDrive(l_szSystem));
    }
    else
    {
        CfgPathCopy(l_pimpl->m_szSystemDirectory, OS_PATH_SIZE, l_szSystem);
    }
    CfgPathAppend(l_pimpl->m_szSystemDirectory, OS_PATH_SIZE, l_szSn[0] != 0 ? l_szSn : "qelto");

    // 9. This run's time stamp, once: a later SetDefaults keeps the run's log directory.
    if (l_pimpl->m_szLogTimeStamp[0] == 0)
    {
        OsTimeRecord l_ostime;
        OsTimeGetLocal(&l_ostime, 0);
        OsTimeToString(&l_ostime, l_pimpl->m_szLogTimeStamp, sizeof(l_pimpl->m_szLogTimeStamp));
    }

    // 10. Desktop.
    char l_szDesktop[OS_PATH_SIZE * 4];
    // A failed lookup leaves the desktop empty, which step 29 replaces with a "userfiles"
    // directory.
    if (!plat::DesktopDirectory(l_szDesktop, sizeof(l_szDesktop)))
    {
        l_szDesktop[0] = 0;
    }
    CfgPathCopy(l_pimpl->m_szSharedDesktopDirectory, OS_PATH_SIZE, l_szDesktop);
    CfgPathCopy(l_pimpl->m_szDesktopDirectory, OS_PATH_SIZE, l_szDesktop);

    // 11-16.
    CfgPathCopy(l_pimpl->m_szHomeDirectory, OS_PATH_SIZE, l_szMd);
    CfgCopy(l_pimpl->m_szProgramFileName, OS_PATH_SIZE, l_szPf, "HomeName");
    CfgPathCopy(l_pimpl->m_szRootCommonDirectory, OS_PATH_SIZE, l_szRw);
    CfgPathAppend(l_pimpl->m_szRootCommonDirectory, OS_PATH_SIZE, "common");
    CfgPathCopy(l_pimpl->m_szSharedRootCommonDirectory, OS_PATH_SIZE, l_szSrw);
    CfgPathAppend(l_pimpl->m_szSharedRootCommonDirectory, OS_PATH_SIZE, "common");

    // Utilities take their user, log and config locations from the current log file rather than
    // from the roots.
    const bool l_bUtility = l_eentity == OS_CFGENTITY_UTILITY || l_eentity == OS_CFGENTITY_APPUTILITY;
    CfgPathCopy(l_pimpl->m_szCommonDirectory, OS_PATH_SIZE, l_szRw);
    CfgPathAppend(l_pimpl->m_szCommonDirectory, OS_PATH_SIZE, l_szH);
    CfgPathCopy(l_pimpl->m_szSharedCommonDirectory, OS_PATH_SIZE, l_szSrw);
    CfgPathAppend(l_pimpl->m_szSharedCommonDirectory, OS_PATH_SIZE, l_szH);
    // A utility's common directory ends with the unique name cut at its first underscore; for
    // example, "scan_tool" gives "scan". Other entities end in "common", giving root/model/common,
    // while the root common directory is root/common.
    if (l_bUtility)
    {
        char l_szCut[OS_PATH_SIZE];
        CfgCopy(l_szCut, sizeof(l_szCut), l_szUn, "unique name");
        char* l_pUnderscore = strchr(l_szCut, '_');
        if (l_pUnderscore != nullptr)
        {
            *l_pUnderscore = 0;
        }
        CfgPathAppend(l_pimpl->m_szCommonDirectory, OS_PATH_SIZE, l_szCut);
        CfgPathAppend(l_pimpl->m_szSharedCommonDirectory, OS_PATH_SIZE, l_szCut);
    }
    else
    {
        CfgPathAppend(l_pimpl->m_szCommonDirectory, OS_PATH_SIZE, "common");
        CfgPathAppend(l_pimpl->m_szSharedCommonDirectory, OS_PATH_SIZE, "common");
    }

    CfgPathCopy(l_pimpl->m_szSharedDeviceDirectory, OS_PATH_SIZE, l_szSrw);
    CfgPathAppend(l_pimpl->m_szSharedDeviceDirectory, OS_PATH_SIZE, l_szH);
    CfgPathAppend(l_pimpl->m_szSharedDeviceDirectory, OS_PATH_SIZE, "device");

    char l_szLogCurrent[OS_PATH_SIZE] = "";
    // For a utility, the user directory is the folder of the current log file, and the shared user
    // directory gets a marker string instead of a path.
    if (l_bUtility)
    {
        if (g_poslog != nullptr)
        {
            g_poslog->GetFilename(l_szLogCurrent, sizeof(l_szLogCurrent));
        }
        CfgPathCopy(l_szLogCurrent, sizeof(l_szLogCurrent), l_szLogCurrent);
        CfgPathCopy(l_pimpl->m_szUserDirectory, OS_PATH_SIZE, l_szLogCurrent);
        CfgPathRemoveLeaf(l_pimpl->m_szUserDirectory);
        CfgCopy(l_pimpl->m_szSharedUserDirectory, OS_PATH_SIZE, "(not valid)", nullptr);
    }
    else
    {
        // The unique name "vym" uses the subdirectory "twain"; any other name is used as it is.
        const char* l_szP = strcmp(l_szUn, "vym") == 0 ? "twain" : l_szUn;
        CfgPathCopy(l_pimpl->m_szUserDirectory, OS_PATH_SIZE, l_szRw);
        CfgPathAppend(l_pimpl->m_szUserDirectory, OS_PATH_SIZE, l_szH);
        CfgPathAppend(l_pimpl->m_szUserDirectory, OS_PATH_SIZE, l_szP);
        CfgPathCopy(l_pimpl->m_szSharedUserDirectory, OS_PATH_SIZE, l_szSrw);
        CfgPathAppend(l_pimpl->m_szSharedUserDirectory, OS_PATH_SIZE, l_szH);
        CfgPathAppend(l_pimpl->m_szSharedUserDirectory, OS_PATH_SIZE, l_szP);
    }
    CfgPathCopy(l_pimpl->m_szUserRootDirectory, OS_PATH_SIZE, l_szRw);
    CfgPathAppend(l_pimpl->m_szUserRootDirectory, OS_PATH_SIZE, l_szH);
    CfgPathCopy(l_pimpl->m_szSharedUserRootDirectory, OS_PATH_SIZE, l_szSrw);
    CfgPathAppend(l_pimpl->m_szSharedUserRootDirectory, OS_PATH_SIZE, l_szH);
    CfgCopy(l_pimpl->m_szModelDirectory, OS_PATH_SIZE, l_szH, "ModelDirectory");

    // 17. The low-integrity area stays empty where the platform has none.

    // 18.
    switch (l_eentity)
    {
    case OS_CFGENTITY_DRIVER:
        CfgCopy(l_pimpl->m_szModelDirectoryReal, OS_PATH_SIZE, CfgPathLeaf(l_szMd), "ModelDirectoryReal");
        break;
    case OS_CFGENTITY_UTILITY:
    case OS_CFGENTITY_APPUTILITY:
    {
        char l_szParent[OS_PATH_SIZE];
        CfgPathCopy(l_szParent, sizeof(l_szParent), l_szMd);
        CfgPathRemoveLeaf(l_szParent);
        CfgCopy(l_pimpl->m_szModelDirectoryReal, OS_PATH_SIZE, CfgPathLeaf(l_szParent), "ModelDirectoryReal");
        break;
    }
    default:
        CfgCopy(l_pimpl->m_szModelDirectoryReal, OS_PATH_SIZE, l_szH, "ModelDirectoryReal");
        break;
    }

    // 19.
    char l_szMedia[OS_PATH_SIZE];
    plat::MultimediaDirectory(l_szMedia, sizeof(l_szMedia));
    CfgPathCopy(l_pimpl->m_szMultimediaDirectory, OS_PATH_SIZE, l_szMedia);
    CfgCopy(l_pimpl->m_szLibraryPath, OS_PATH_SIZE, l_szLp, "DriverPath");
    // m_szLibraryName points inside m_szLibraryPath, so it is valid only while that buffer keeps
    // its contents.
    l_pimpl->m_szLibraryName = CfgPathLeaf(l_pimpl->m_szLibraryPath);

    // 20-21. This run's log directory and the directories beside it.
    char l_szB[OS_PATH_SIZE];
    // A utility logs into the folder of its current log file, and l_szB is that folder's parent.
    // Any other entity logs into user/log.<stamp>, and l_szB is that same directory.
    // LogDirectoriesPrune relies on the "log." prefix.
    if (l_bUtility)
    {
        CfgPathCopy(l_pimpl->m_szLogDirectory, OS_PATH_SIZE, l_szLogCurrent);
        CfgPathRemoveLeaf(l_pimpl->m_szLogDirectory);
        CfgPathCopy(l_szB, sizeof(l_szB), l_pimpl->m_szLogDirectory);
        CfgPathRemoveLeaf(l_szB);
    }
    else
    {
        // snprintf truncates to 47 characters plus the terminator when the time stamp is longer.
        char l_szLeaf[48];
        snprintf(l_szLeaf, sizeof(l_szLeaf), "log.%s", l_pimpl->m_szLogTimeStamp);
        CfgPathCopy(l_pimpl->m_szLogDirectory, OS_PATH_SIZE, l_pimpl->m_szUserDirectory);
        CfgPathAppend(l_pimpl->m_szLogDirectory, OS_PATH_SIZE, l_szLeaf);
        CfgPathCopy(l_szB, sizeof(l_szB), l_pimpl->m_szLogDirectory);
    }
    CfgPathCopy(l_pimpl->m_szTmpDirectory, OS_PATH_SIZE, l_pimpl->m_szLogDirectory);
    CfgPathAppend(l_pimpl->m_szTmpDirectory, OS_PATH_SIZE, "tmp");
    // The firmware, tavik and ui directories sit in l_szB, so for utilities they lie beside the
    // log folder rather than inside it.
    CfgPathCopy(l_pimpl->m_szFwDirectory, OS_PATH_SIZE, l_szB);
    CfgPathAppend(l_pimpl->m_szFwDirectory, OS_PATH_SIZE, "firmware");
    CfgPathCopy(l_pimpl->m_szTavikDirectory, OS_PATH_SIZE, l_szB);
    CfgPathAppend(l_pimpl->m_szTavikDirectory, OS_PATH_SIZE, "tavik");
    CfgPathCopy(l_pimpl->m_szUiDirectory, OS_PATH_SIZE, l_szB);
    CfgPathAppend(l_pimpl->m_szUiDirectory, OS_PATH_SIZE, "ui");
    CfgPathCopy(l_pimpl->m_szDriverDirectory, OS_PATH_SIZE, l_pimpl->m_szUserDirectory);

    // 22. Configuration file names.
    char l_szUnIni[OS_PATH_SIZE];
    snprintf(l_szUnIni, sizeof(l_szUnIni), "%s.ini", l_szUn);
    // Fills the private and shared const.ini names and the private and shared config names from a
    // directory pair and an ini leaf.
    auto l_names = [&](const char* a_szDir, const char* a_szSharedDir, const char* a_szIni)
    {
        CfgPathCopy(l_pimpl->m_szConfigFilenameConstIni, OS_PATH_SIZE, a_szDir);
        CfgPathAppend(l_pimpl->m_szConfigFilenameConstIni, OS_PATH_SIZE, "const.ini");
        CfgPathCopy(l_pimpl->m_szSharedConfigFilenameConstIni, OS_PATH_SIZE, a_szSharedDir);
        CfgPathAppend(l_pimpl->m_szSharedConfigFilenameConstIni, OS_PATH_SIZE, "const.ini");
        CfgPathCopy(l_pimpl->m_szConfigFilename, OS_PATH_SIZE, a_szDir);
        CfgPathAppend(l_pimpl->m_szConfigFilename, OS_PATH_SIZE, a_szIni);
        CfgPathCopy(l_pimpl->m_szSharedConfigFilename, OS_PATH_SIZE, a_szSharedDir);
        CfgPathAppend(l_pimpl->m_szSharedConfigFilename, OS_PATH_SIZE, a_szIni);
    };
    if (l_bUtility)
    {
        l_names(l_pimpl->m_szCommonDirectory, l_pimpl->m_szSharedCommonDirectory, l_szUnIni);
    }
    else
    {
        // For "vym", the main config file name is the same path as const.ini.
        l_names(l_pimpl->m_szUserDirectory, l_pimpl->m_szSharedUserDirectory,
                strcmp(l_szUn, "vym") == 0 ? "const.ini" : l_szUnIni);
    }

    // 23. A const.ini (or its .txt twin) takes over.
    if (plat::PathExists(l_pimpl->m_szSharedConfigFilenameConstIni))
    {
        CfgCopy(l_pimpl->m_szConfigFilename, OS_PATH_SIZE, l_pimpl->m_szConfigFilenameConstIni, nullptr);
        CfgCopy(l_pimpl->m_szSharedConfigFilename, OS_PATH_SIZE, l_pimpl->m_szSharedConfigFilenameConstIni,
                nullptr);
    }
    else
    {
        // The +4 leaves room for ".txt" and the terminator. The shared name keeps the ".txt"
        // suffix even when that file does not exist either.
        if (strlen(l_pimpl->m_szSharedConfigFilenameConstIni) + 4 < OS_PATH_SIZE)
        {
            strcat(l_pimpl->m_szSharedConfigFilenameConstIni, ".txt");
        }
        if (plat::PathExists(l_pimpl->m_szSharedConfigFilenameConstIni))
        {
            // The private const name gets ".txt" only when the shared .txt twin exists, so both
            // names then point at .txt files.
            if (strlen(l_pimpl->m_szConfigFilenameConstIni) + 4 < OS_PATH_SIZE)
            {
                strcat(l_pimpl->m_szConfigFilenameConstIni, ".txt");
            }
            CfgCopy(l_pimpl->m_szConfigFilename, OS_PATH_SIZE, l_pimpl->m_szConfigFilenameConstIni, nullptr);
            CfgCopy(l_pimpl->m_szSharedConfigFilename, OS_PATH_SIZE,
                    l_pimpl->m_szSharedConfigFilenameConstIni, nullptr);
        }
    }

    // 24-25.
    if (l_bUtility)
    {
        // A utility keeps writing to its current log file; other entities log to "<unique
        // name>.log" inside the run's log directory.
        CfgCopy(l_pimpl->m_szLogFilename, OS_PATH_SIZE, l_szLogCurrent, "log file");
    }
    else
    {
        char l_szLogLeaf[OS_PATH_SIZE];
        snprintf(l_szLogLeaf, sizeof(l_szLogLeaf), "%s.log", l_szUn);
        CfgPathCopy(l_pimpl->m_szLogFilename, OS_PATH_SIZE, l_szB);
        CfgPathAppend(l_pimpl->m_szLogFilename, OS_PATH_SIZE, l_szLogLeaf);
    }
    CfgPathCopy(l_pimpl->m_szGuiFilename, OS_PATH_SIZE, l_pimpl->m_szUserDirectory);
    CfgPathAppend(l_pimpl->m_szGuiFilename, OS_PATH_SIZE, "setup001.ini");
    CfgPathCopy(l_pimpl->m_szSimulatorFilename, OS_PATH_SIZE, l_pimpl->m_szCommonDirectory);
    CfgPathAppend(l_pimpl->m_szSimulatorFilename, OS_PATH_SIZE, "ramscan.txt");

    // 26.
    if (l_pimpl->m_bSharedEqualsPrivate)
    {
        CfgCopy(l_pimpl->m_szSharedRootWriteableDirectory, OS_PATH_SIZE, l_pimpl->m_szRootWriteableDirectory,
                nullptr);
        CfgCopy(l_pimpl->m_szSharedRootCommonDirectory, OS_PATH_SIZE, l_pimpl->m_szRootCommonDirectory,
                nullptr);
        CfgCopy(l_pimpl->m_szSharedUserRootDirectory, OS_PATH_SIZE, l_pimpl->m_szUserRootDirectory, nullptr);
        CfgCopy(l_pimpl->m_szSharedCommonDirectory, OS_PATH_SIZE, l_pimpl->m_szCommonDirectory, nullptr);
        CfgCopy(l_pimpl->m_szSharedUserDirectory, OS_PATH_SIZE, l_pimpl->m_szUserDirectory, nullptr);
        CfgCopy(l_pimpl->m_szSharedConfigFilenameConstIni, OS_PATH_SIZE, l_pimpl->m_szConfigFilenameConstIni,
                nullptr);
        CfgCopy(l_pimpl->m_szSharedConfigFilename, OS_PATH_SIZE, l_pimpl->m_szConfigFilename, nullptr);
        CfgCopy(l_pimpl->m_szSharedDesktopDirectory, OS_PATH_SIZE, l_pimpl->m_szDesktopDirectory, nullptr);
        CfgCopy(l_pimpl->m_szSharedDeviceDirectory, OS_PATH_SIZE, l_pimpl->m_szCommonDirectory, nullptr);
    }

    // 27.
    const uint32_t l_u32Main = OS_CFGSECTION_MAIN;
    // Publishes the resolved paths in the main section so that readers of the configuration see
    // the same values as the fields.
    SetValue(l_u32Main, OS_CFGTAG_HOMEDIRECTORY, l_pimpl->m_szHomeDirectory);
    SetValue(l_u32Main, OS_CFGTAG_HOMENAME, l_pimpl->m_szProgramFileName);
    SetValue(l_u32Main, OS_CFGTAG_ROOTPATHSHARED, l_pimpl->m_szSharedRootWriteableDirectory);
    SetValue(l_u32Main, OS_CFGTAG_LOGDIRECTORY, l_pimpl->m_szLogDirectory);
    SetValue(l_u32Main, OS_CFGTAG_MODELDIRECTORY, l_pimpl->m_szModelDirectory);
    SetValue(l_u32Main, OS_CFGTAG_USERROOTDIRECTORY, l_pimpl->m_szUserRootDirectory);
    SetValue(l_u32Main, OS_CFGTAG_USERROOTDIRECTORYSHARED, l_pimpl->m_szSharedUserRootDirectory);
    SetValue(l_u32Main, OS_CFGTAG_TMPDIRECTORY, l_pimpl->m_szTmpDirectory);
    SetValue(l_u32Main, OS_CFGTAG_ROOTPATH, l_pimpl->m_szRootWriteableDirectory);
    SetValue(l_u32Main, OS_CFGTAG_USERDIRECTORY, l_pimpl->m_szUserDirectory);
    SetValue(l_u32Main, OS_CFGTAG_LOCALLOWDIRECTORY, l_pimpl->m_szLocalLowDirectory);
    SetValue(l_u32Main, OS_CFGTAG_DRIVERDIRECTORY, l_pimpl->m_szDriverDirectory);

    // 28. The run's directories.
    CfgCreateDirectories(l_pimpl->m_szRootWriteableDirectory);
    const OsCfgSecurityAttributes* l_psecurity = GetDirectorySecurity();
    char l_szForce[33];
    GetEnv("VYM_FORCESETACCESS", "0", sizeof(l_szForce), l_szForce, false);
    if (l_szForce[0] == '1')
    {
        plat::SetPermissions(l_pimpl->m_szRootWriteableDirectory,
                             l_psecurity != nullptr && l_psecurity->u32Mode != 0 ? l_psecurity->u32Mode
                                                                                 : 0700);
    }
    CfgCreateDirectories(l_pimpl->m_szRootCommonDirectory);
    CfgCreateDirectories(l_pimpl->m_szCommonDirectory);
    CfgCreateDirectories(l_pimpl->m_szUserDirectory);

    // 29.
    if (l_szOr[0] != 0 || l_pimpl->m_szDesktopDirectory[0] == 0)
    {
        CfgPathCopy(l_pimpl->m_szDesktopDirectory, OS_PATH_SIZE, l_pimpl->m_szUserRootDirectory);
        CfgPathAppend(l_pimpl->m_szDesktopDirectory, OS_PATH_SIZE, "userfiles");
        CfgCreateDirectories(l_pimpl->m_szDesktopDirectory);
    }

    // 30. No protected-mode virtualization area to clean on this platform.

    // 31.
    if (l_pimpl->m_u32LogDirectoryStatus == OS_CFG_LOGDIR_NOTCREATED)
    {
        l_pimpl->m_u32LogDirectoryStatus = CfgCreateDirectories(l_pimpl->m_szLogDirectory)
                                               ? OS_STS_SUCCESS
                                               : plat::StatusFromError(plat::LastError());
    }

    // 32.
    if (!IsEnvMissing("VYM_DEBUG"))
    {
        // The report is written only when VYM_DEBUG is present in the environment.
        CfgWriteReport(l_pimpl, nullptr);
    }
    return OS_STS_SUCCESS;
}

// Takes this run's lock file, reads how many old log directories to keep, and collects up to 16
// "log." directories beside this run's one. It sorts them newest first and removes those past the
// keep count whose lock no live run holds.
EOSSTS COsCfg::LogDirectoriesPrune()
{
    if (m_poscfgimpl == nullptr)
    {
        OSLOG(64, "m_poscfgimpl is null...");
        return OS_STS_FAIL;
    }
    COsCfgImpl* l_pimpl = m_poscfgimpl;
    // calloc zeroes the count and the next slot, so the ring starts empty.
    PruneList* l_plist = static_cast<PruneList*>(calloc(1, sizeof(PruneList)));
    if (l_plist == nullptr)
    {
        OSLOG(64, "OsMemAlloc failed...");
        return OS_STS_FAIL;
    }

    // This run's lock, held until the configuration goes: while it is open unshared, no
    // other process can open it, which is what tells a pruning run that this one lives.
    if (l_pimpl->m_posfileLogLock == nullptr)
    {
        l_pimpl->m_posfileLogLock = new (std::nothrow) COsFile;
        if (l_pimpl->m_posfileLogLock == nullptr)
        {
            OSLOG(64, "OsMemNew failed...");
        }
        else
        {
            OS_MEM_LOG_NEW(l_pimpl->m_posfileLogLock, "COsFile");
            char l_szLock[OS_PATH_SIZE];
            CfgPathCopy(l_szLock, sizeof(l_szLock), l_pimpl->m_szLogDirectory);
            CfgPathAppend(l_szLock, sizeof(l_szLock), "log.lock");
            // If the open fails, the failure is only logged at level 1 and pruning continues
            // without this run holding its lock.
            if (l_pimpl->m_posfileLogLock->Open(l_szLock, EOSFILEOPEN_TEMPORARY, EOSFILEACCESS_READWRITE,
                                                EOSFILESHARE_NONE) != OS_STS_SUCCESS)
            {
                OSLOG(1, "Open failed...<%s>", l_szLock);
            }
        }
    }

    // A LOGBACKUP of -1 turns pruning off after the lock is taken. A value of 0 keeps none of the
    // collected directories, and other negative values are treated as 0 in the loop.
    int32_t l_lKeep = CfgAtoi(GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGBACKUP));
    if (l_lKeep == -1)
    {
        free(l_plist);
        return OS_STS_SUCCESS;
    }
    // When logging or debug is on, two more are kept; for example, 3 becomes 5.
    if (l_lKeep != 0 && (OsLogIsOn() || CfgAtoi(GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_DEBUG)) != 0))
    {
        l_lKeep += 2;
    }

    char l_szOwn[OS_PATH_SIZE];
    char l_szParent[OS_PATH_SIZE];
    CfgPathCopy(l_szOwn, sizeof(l_szOwn), l_pimpl->m_szLogDirectory);
    CfgPathCopy(l_szParent, sizeof(l_szParent), l_szOwn);
    CfgPathRemoveLeaf(l_szParent);
    // When the parent's leaf itself contains "log.", as when a log folder sits inside a log
    // directory, the scan moves up one more level so the sibling log directories are found.
    if (strstr(CfgPathLeaf(l_szParent), "log.") != nullptr)
    {
        CfgPathRemoveLeaf(l_szParent);
    }
    l_plist->szParent = l_szParent;
    l_plist->szOwn = l_szOwn;
    // Milliseconds: a whole-second clock would spare a run that is just over the limit.
    l_plist->s64NowMs = plat::UtcNow100ns() / 10000;
    plat::DirectoryForEach(l_szParent, PruneCollect, l_plist);

    // Newest time stamps first.
    qsort(l_plist->aszName, l_plist->u32Count, OS_PATH_SIZE,
          [](const void* a_pv1, const void* a_pv2)
          { return -strcmp(static_cast<const char*>(a_pv1), static_cast<const char*>(a_pv2)); });

    // The first l_lKeep entries in sorted order are kept; every later one is a removal candidate.
    for (uint32_t l_u32 = static_cast<uint32_t>(l_lKeep < 0 ? 0 : l_lKeep); l_u32 < l_plist->u32Count;
         ++l_u32)
    {
        char l_szLock[OS_PATH_SIZE];
        CfgPathCopy(l_szLock, sizeof(l_szLock), l_plist->aszName[l_u32]);
        CfgPathAppend(l_szLock, sizeof(l_szLock), "log.lock");
        COsFile l_osfileLock;
        // A sharing failure means another process holds that run's lock. Any other result,
        // including a missing lock file, lets the directory be removed.
        if (l_osfileLock.Open(l_szLock, EOSFILEOPEN_EXISTING, EOSFILEACCESS_READWRITE, EOSFILESHARE_NONE) ==
            OS_STS_SHARING)
        {
            continue; // the run that owns it is alive
        }
        l_osfileLock.Close();
        OSLOG(4, "Removing log directory...<%s>", l_plist->aszName[l_u32]);
        plat::RemoveTree(l_plist->aszName[l_u32]);
    }
    free(l_plist);
    return OS_STS_SUCCESS;
}
