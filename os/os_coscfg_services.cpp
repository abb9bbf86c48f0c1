// Start and stop of the services, and the arguments passed between processes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "os_coscfg.h"
#include "os_coscfg_impl.h"
#include "os_cosfile.h"
#include "os_coslocale.h"
#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cosservices.h"
#include "os_costime.h"
#include "platform/platform.h"

namespace
{
// Capacity of s_szArguments. ArgumentsBuild publishes nothing when its text would not fit.
constexpr size_t kArgumentsSize = 2048;
constexpr size_t kUniqueNameSize = 64;

// Filled from <uniquename> of the built-in document in OsServicesStart. A longer name is cut to 63
// characters.
char s_szUniqueName[kUniqueNameSize];
// Taken from <callersuniquename> of the inherited arguments. It stays empty for a top-level
// process.
char s_szCallersUniqueName[kUniqueNameSize];
// The arguments document this process inherited or built. ArgumentsBuild writes it,
// ArgumentsSetEnvironment publishes it, and OsServicesStop empties it.
char s_szArguments[kArgumentsSize];
// Taken from <rootpath> of the arguments in the utility branch of OsServicesStart.
char s_szInheritedRootPath[OS_PATH_SIZE];
// True when this process heads a chain: an application, driver or DLL, a utility that inherited
// nothing, or after ArgumentsInterfaceOpen builds fresh arguments. Only then do OsServicesStop and
// ArgumentsClearEnvironment remove the shared variables and the empty log directory.
bool s_bTopLevel = false;
OsCfgVersion s_osversion;
// The caller's document is kept by pointer, not copied. ArgumentsBuild reads it again later, so it
// must stay valid while the services run.
const char* s_szBuiltIn = nullptr;
int32_t s_lStartDebug = 0;

const char* BuiltIn()
{
    // Gives strstr and the extraction calls an empty string when no document was passed.
    return s_szBuiltIn != nullptr ? s_szBuiltIn : "";
}

bool IsArgumentsDocument(const char* a_sz)
{
    // Only the presence of both the opening and the closing tag is checked; the content is not
    // parsed.
    return a_sz != nullptr && strstr(a_sz, "<arguments>") != nullptr &&
           strstr(a_sz, "</arguments>") != nullptr;
}

// Removes the wrapping of a source-code string literal (_T("...")) and empties "0" and
// "NULL" (any letter case).
void Unwrap(char* a_sz)
{
    // Example: `_T("abc")` is 9 characters; shifting by 4 gives `abc")`, and cutting the last 2
    // leaves "abc". The minimum of 6 characters is exactly `_T("")`, which becomes empty.
    size_t l_sizet = strlen(a_sz);
    if (l_sizet >= 6 && strncmp(a_sz, "_T(\"", 4) == 0)
    {
        memmove(a_sz, a_sz + 4, l_sizet - 4 + 1);
        l_sizet -= 4;
        a_sz[l_sizet - 2] = 0;
    }
    // A value written as "0" or as NULL in any letter case counts as absent.
    if (strcmp(a_sz, "0") == 0 || CfgStrICmp(a_sz, "NULL") == 0)
    {
        a_sz[0] = 0;
    }
}

void ExtractUnwrapped(const char* a_szDocument, const char* a_szTag, char* a_szValue, size_t a_sizetValue)
{
    OsServicesExtract(a_szDocument, a_szTag, a_szValue, a_sizetValue);
    Unwrap(a_szValue);
}

// This thread's variable: VYM_OSSERVICESARGUMENTS_<pid>_<tid> in lower-case hexadecimal.
void ThreadVariable(char* a_szName, size_t a_sizetName)
{
    // The name is at most 23 + 1 + 16 + 1 + 16 = 57 characters, so the 96-byte buffers used by
    // callers hold it.
    snprintf(a_szName, a_sizetName, "VYM_OSSERVICESARGUMENTS_%llx_%llx",
             static_cast<unsigned long long>(plat::CurrentProcessId()),
             static_cast<unsigned long long>(plat::CurrentThreadId()));
}

void LocaleCreate()
{
    // Only the allocation result is checked; the pointer is not kept in this function.
    COsLocale* l_poslocale = new (std::nothrow) COsLocale();
    if (l_poslocale == nullptr)
    {
        OSLOG(64, "OsMemNew failed...");
    }
}

void LocaleDelete()
{
    if (g_poslocale != nullptr)
    {
        // g_poslocale is cleared before the delete, so nothing reached during the destructor finds
        // the object through it.
        COsLocale* l_poslocale = g_poslocale;
        g_poslocale = nullptr;
        delete l_poslocale;
    }
}

// Up to 256 names of at most 127 characters each, about 32 KB, so OsServicesStop allocates it on
// the heap. Names are gathered during the environment walk and removed after it ends.
struct RemoveList
{
    char aszName[256][128];
    int iCount;
};
} // namespace

bool OsServicesExtract(const char* a_szDocument, const char* a_szTag, char* a_szValue, size_t a_sizetValue)
{
    // Without an output buffer, nothing is touched; every later failure leaves an empty string.
    if (a_szValue == nullptr || a_sizetValue == 0)
    {
        return false;
    }
    a_szValue[0] = 0;
    // The tag must come with its angle brackets, such as "<logfile>". Its first occurrence in the
    // document is used.
    if (a_szDocument == nullptr || a_szTag == nullptr || a_szTag[0] != '<')
    {
        return false;
    }
    const char* l_pStart = strstr(a_szDocument, a_szTag);
    if (l_pStart == nullptr)
    {
        return false;
    }
    l_pStart += strlen(a_szTag);
    char l_szEnd[128];
    // The closing tag is built from the opening one without its '<'. Example: "<logfile>" gives
    // "</logfile>".
    snprintf(l_szEnd, sizeof(l_szEnd), "</%s", a_szTag + 1);
    const char* l_pEnd = strstr(l_pStart, l_szEnd);
    if (l_pEnd == nullptr)
    {
        return false;
    }
    // A CDATA wrapper is removed when the content is at least 12 bytes long: 9 for the opening
    // "<![CDATA[" and 3 for the closing "]]>". The last three bytes before the closing tag are
    // dropped as that closing part.
    if (strncmp(l_pStart, "<![CDATA[", 9) == 0 && l_pEnd - l_pStart >= 12)
    {
        l_pStart += 9;
        l_pEnd -= 3;
    }
    size_t l_sizet = static_cast<size_t>(l_pEnd - l_pStart);
    // Text too long for the buffer is cut to fit and logged, and the call still returns true.
    if (l_sizet >= a_sizetValue)
    {
        OSLOG(64, "text cut to %d characters...<%s>", static_cast<int>(a_sizetValue - 1), a_szTag);
        l_sizet = a_sizetValue - 1;
    }
    memcpy(a_szValue, l_pStart, l_sizet);
    a_szValue[l_sizet] = 0;
    return true;
}

EOSCFGENTITY OsServicesEntityFromText(const char* a_szEntity)
{
    if (a_szEntity == nullptr)
    {
        return OS_CFGENTITY_UNKNOWN;
    }
    // Names must match exactly, letter case included. Anything else, and a null text, gives
    // OS_CFGENTITY_UNKNOWN.
    if (strcmp(a_szEntity, "application") == 0)
    {
        return OS_CFGENTITY_APPLICATION;
    }
    if (strcmp(a_szEntity, "driver") == 0)
    {
        return OS_CFGENTITY_DRIVER;
    }
    if (strcmp(a_szEntity, "utility") == 0)
    {
        return OS_CFGENTITY_UTILITY;
    }
    if (strcmp(a_szEntity, "apputility") == 0)
    {
        return OS_CFGENTITY_APPUTILITY;
    }
    if (strcmp(a_szEntity, "dll") == 0)
    {
        return OS_CFGENTITY_DLL;
    }
    return OS_CFGENTITY_UNKNOWN;
}

bool OsServicesIsTopLevel()
{
    return s_bTopLevel;
}

const char* OsServicesUniqueName()
{
    return s_szUniqueName;
}

const char* OsServicesCallersUniqueName()
{
    return s_szCallersUniqueName;
}

const char* OsServicesInheritedRootPath()
{
    return s_szInheritedRootPath;
}

const OsCfgVersion* OsServicesVersion()
{
    return &s_osversion;
}

int32_t OsServicesStartDebug()
{
    return s_lStartDebug;
}

// The same buffer that ArgumentsBuild and ArgumentsGetEnvironment write, not a copy.
const char* ArgumentsGet()
{
    return s_szArguments;
}

void OsServicesPublishArguments()
{
    // Only a complete document is published, so an empty or refused build never overwrites the
    // environment.
    if (IsArgumentsDocument(s_szArguments))
    {
        ArgumentsSetEnvironment();
    }
}

void OsServicesStart(const char* a_szCallerText, const char* a_szArguments)
{
    // Only the pointer is stored, so the document must outlive the services.
    s_szBuiltIn = a_szArguments;
    const char* l_szDoc = BuiltIn();

    // 1-2.
    s_szUniqueName[0] = 0;
    s_szCallersUniqueName[0] = 0;
    memset(&s_osversion, 0, sizeof(s_osversion));
    int32_t l_lDebug = 0;
    char l_szText[OS_PATH_SIZE];
    // VYM_DEBUG is read first; base 0 in strtol accepts both "16" and "0x10".
    if (COsCfg::GetEnv("VYM_DEBUG", nullptr, 64, l_szText, false) == OS_STS_SUCCESS && l_szText[0] != 0)
    {
        l_lDebug = static_cast<int32_t>(strtol(l_szText, nullptr, 0));
    }

    // 3. The program's own description.
    OsServicesExtract(l_szDoc, "<uniquename>", s_szUniqueName, sizeof(s_szUniqueName));
    OsServicesExtract(l_szDoc, "<entity>", l_szText, sizeof(l_szText));
    const EOSCFGENTITY l_eentity = OsServicesEntityFromText(l_szText);
    char l_szLogFile[OS_PATH_SIZE];
    char l_szLogFilter[OS_PATH_SIZE];
    ExtractUnwrapped(l_szDoc, "<logfile>", l_szLogFile, sizeof(l_szLogFile));
    // The document's level is ORed into the one from the environment. Example: VYM_DEBUG "0x1" and
    // <loglevel>4 give 5.
    OsServicesExtract(l_szDoc, "<loglevel>", l_szText, sizeof(l_szText));
    if (l_szText[0] != 0)
    {
        l_lDebug |= static_cast<int32_t>(strtol(l_szText, nullptr, 0));
    }
    ExtractUnwrapped(l_szDoc, "<logfilter>", l_szLogFilter, sizeof(l_szLogFilter));
    OsServicesExtract(l_szDoc, "<memorymethod>", l_szText, sizeof(l_szText));
    // Anything other than exactly "OS_MEM_METHOD_MALLOC", a missing tag included, selects
    // OS_MEM_METHOD_GLOBALALLOC.
    const uint32_t l_u32MemoryMethod =
        strcmp(l_szText, "OS_MEM_METHOD_MALLOC") == 0 ? OS_MEM_METHOD_MALLOC : OS_MEM_METHOD_GLOBALALLOC;

    // 4. Version record.
    if (strstr(l_szDoc, "<version>") != nullptr)
    {
        struct Part
        {
            const char* szTag;
            char* szOut;
            const char* szFormat;
        };
        // A missing tag leaves its field as the empty string from the memset. Example: <major>3
        // gives "03" and <year>24 gives "0024".
        const Part l_apart[] = {
            {"<major>", s_osversion.szMajor, "%02d"}, {"<minor>", s_osversion.szMinor, "%02d"},
            {"<patch>", s_osversion.szPatch, "%02d"}, {"<build>", s_osversion.szBuild, "%02d"},
            {"<day>", s_osversion.szDay, "%02d"},     {"<month>", s_osversion.szMonth, "%02d"},
            {"<year>", s_osversion.szYear, "%04d"}};
        for (const Part& l_part : l_apart)
        {
            char l_szNumber[64];
            OsServicesExtract(l_szDoc, l_part.szTag, l_szNumber, sizeof(l_szNumber));
            if (l_szNumber[0] != 0)
            {
                snprintf(l_part.szOut, 16, l_part.szFormat,
                         static_cast<int>(strtol(l_szNumber, nullptr, 10)));
            }
        }
    }
    else
    {
        uint16_t l_au16Version[4];
        // Without a <version> element, the numbers come from the module file and the date fields
        // are fixed zeros.
        CfgModuleFileVersion(l_au16Version);
        snprintf(s_osversion.szMajor, 16, "%02d", l_au16Version[0]);
        snprintf(s_osversion.szMinor, 16, "%02d", l_au16Version[1]);
        snprintf(s_osversion.szPatch, 16, "%02d", l_au16Version[2]);
        snprintf(s_osversion.szBuild, 16, "%02d", l_au16Version[3]);
        snprintf(s_osversion.szDay, 16, "%s", "00");
        snprintf(s_osversion.szMonth, 16, "%s", "00");
        snprintf(s_osversion.szYear, 16, "%s", "0000");
    }

    // 5. Arguments by entity.
    s_bTopLevel = false;
    switch (l_eentity)
    {
    // These entities start a chain: nothing is inherited and the process is top level.
    case OS_CFGENTITY_APPLICATION:
    case OS_CFGENTITY_DRIVER:
    case OS_CFGENTITY_DLL:
        s_szArguments[0] = 0;
        s_bTopLevel = true;
        break;
    case OS_CFGENTITY_APPUTILITY:
    case OS_CFGENTITY_UTILITY:
    {
        // Only an apputility reads inherited arguments from the environment here. A utility keeps
        // whatever s_szArguments already holds.
        if (l_eentity == OS_CFGENTITY_APPUTILITY)
        {
            ArgumentsGetEnvironment(nullptr, 0);
        }
        if (s_szArguments[0] == 0)
        {
            s_bTopLevel = true;
        }
        char l_szRoot[OS_PATH_SIZE];
        char l_szProgram[kUniqueNameSize];
        // On failure, the function returns before s_lStartDebug is set and before any service
        // object is created.
        if (CfgDirectoriesOutput(l_szRoot, sizeof(l_szRoot), l_szProgram, sizeof(l_szProgram), nullptr, 0,
                                 nullptr, 0) != OS_STS_SUCCESS)
        {
            OSLOG(1, "SetDirectories failed...");
            return;
        }
        // A utility that inherited nothing builds and publishes its own document. The log path is
        // root, program, "isis", "log", the level is "0", and there is no <logmodel>.
        if (s_szArguments[0] == 0)
        {
            char l_szLogPath[OS_PATH_SIZE];
            CfgPathCopy(l_szLogPath, sizeof(l_szLogPath), l_szRoot);
            CfgPathAppend(l_szLogPath, sizeof(l_szLogPath), l_szProgram);
            CfgPathAppend(l_szLogPath, sizeof(l_szLogPath), "isis");
            CfgPathAppend(l_szLogPath, sizeof(l_szLogPath), "log");
            ArgumentsBuild(l_szLogPath, nullptr, "0", nullptr, nullptr, false);
            ArgumentsSetEnvironment();
        }
        char l_szModel[kUniqueNameSize];
        char l_szPath[OS_PATH_SIZE];
        // The log file comes from the arguments and replaces the built-in <logfile>. It is
        // <logpath>/<uniquename>/ plus a leaf of uniquename_program.log, else
        // uniquename_model.log, else uniquename.log. Example: "/x", "svc", "p" give
        // "/x/svc/svc_p.log".
        ExtractUnwrapped(s_szArguments, "<logmodel>", l_szModel, sizeof(l_szModel));
        ExtractUnwrapped(s_szArguments, "<logpath>", l_szPath, sizeof(l_szPath));
        // Without a <logpath>, no log file is set at all.
        l_szLogFile[0] = 0;
        if (l_szPath[0] != 0)
        {
            CfgPathCopy(l_szLogFile, sizeof(l_szLogFile), l_szPath);
            CfgPathAppend(l_szLogFile, sizeof(l_szLogFile), s_szUniqueName);
            CfgCreateDirectories(l_szLogFile);
            char l_szLeaf[OS_PATH_SIZE];
            if (l_szProgram[0] != 0)
            {
                snprintf(l_szLeaf, sizeof(l_szLeaf), "%s_%s.log", s_szUniqueName, l_szProgram);
            }
            else if (l_szModel[0] != 0)
            {
                snprintf(l_szLeaf, sizeof(l_szLeaf), "%s_%s.log", s_szUniqueName, l_szModel);
            }
            else
            {
                snprintf(l_szLeaf, sizeof(l_szLeaf), "%s.log", s_szUniqueName);
            }
            CfgPathAppend(l_szLogFile, sizeof(l_szLogFile), l_szLeaf);
        }
        // The inherited level is used only when neither VYM_DEBUG nor the built-in document gave a
        // nonzero one. strtol starts right after the tag.
        const char* l_pLevel = strstr(s_szArguments, "<loglevel>");
        if (l_lDebug == 0 && l_pLevel != nullptr)
        {
            l_lDebug = static_cast<int32_t>(strtol(l_pLevel + strlen("<loglevel>"), nullptr, 0));
        }
        OsServicesExtract(s_szArguments, "<rootpath>", s_szInheritedRootPath, sizeof(s_szInheritedRootPath));
        OsServicesExtract(s_szArguments, "<callersuniquename>", s_szCallersUniqueName,
                          sizeof(s_szCallersUniqueName));
        break;
    }
    // An unknown entity leaves the arguments as they are and is not top level.
    default:
        break;
    }
    s_lStartDebug = l_lDebug;

    // 6-10. The service objects; libraries loaded from now on receive the arguments.
    COsCfg::SecurityDescriptorsBuild(s_szUniqueName);
    // The log gets a file and a filter only when these are non-empty. g_poslog is set only when
    // the allocation succeeds.
    COsLog* l_poslog = new (std::nothrow) COsLog(s_szUniqueName, l_szLogFile[0] != 0 ? l_szLogFile : nullptr,
                                                 l_lDebug, l_szLogFilter[0] != 0 ? l_szLogFilter : nullptr);
    if (l_poslog != nullptr)
    {
        g_poslog = l_poslog;
    }
    COsMem* l_posmem = new (std::nothrow) COsMem(l_u32MemoryMethod, true);
    if (l_posmem == nullptr)
    {
        OSLOG(64, "OsMemNew failed...");
    }
    // Only the null result is checked. The steps below read g_poscfg, not this pointer.
    COsCfg* l_poscfg = new (std::nothrow) COsCfg(s_szUniqueName, l_eentity, a_szCallerText, &s_osversion);
    if (l_poscfg == nullptr)
    {
        OSLOG(64, "OsMemNew failed...");
    }
    LocaleCreate();

    // 11.
    if (g_poscfg != nullptr && l_lDebug != 0 &&
        strcmp(g_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_DEBUG), "0") == 0)
    {
        // When a level is active but the configuration's Debug value is "0", the configuration is
        // raised to "1".
        g_poscfg->SetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_DEBUG, "1");
    }

    // 12-14.
    if (OsLogIsOn() && g_poscfg != nullptr)
    {
        g_poscfg->WriteReport(nullptr);
    }
    OSLOG(4, "VYM_OSSERVICESARGUMENTS before...<%s>", s_szArguments);
    if (g_poscfg != nullptr)
    {
        // Once the configuration exists, the arguments are rebuilt from its values. ArgumentsBuild
        // only fills s_szArguments; the environment is updated later by
        // OsServicesPublishArguments. Utilities keep what they inherited or built above.
        const char* l_szLogDirectory = g_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGDIRECTORY);
        const char* l_szDebug = g_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_DEBUG);
        const char* l_szRootPath = g_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_ROOTPATH);
        if (l_eentity == OS_CFGENTITY_APPLICATION || l_eentity == OS_CFGENTITY_DLL)
        {
            // The empty model clears the configuration's ModelDirectory and selects the document
            // without <logmodel>.
            ArgumentsBuild(l_szLogDirectory, "", l_szDebug, nullptr, l_szRootPath, false);
        }
        else if (l_eentity == OS_CFGENTITY_DRIVER)
        {
            ArgumentsBuild(l_szLogDirectory,
                           g_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_MODELDIRECTORYREAL), l_szDebug,
                           nullptr, l_szRootPath, false);
        }
    }
    OSLOG(4, "VYM_OSSERVICESARGUMENTS after...<%s>", s_szArguments);

    // 15.
    int32_t l_lAffinity = g_poscfg != nullptr
                              ? CfgAtoi(g_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_FORCETHREADAFFINITY))
                              : 0;
    // A nonzero value is used as the affinity mask, sign-extended to 64 bits. Example: -1 sets
    // every bit.
    if (l_lAffinity != 0)
    {
        OSLOG(4, "ForceThreadAffinity set to %d...", l_lAffinity);
        plat::SetAffinityMask(static_cast<uint64_t>(static_cast<int64_t>(l_lAffinity)));
    }
}

void OsServicesStop()
{
    // 1.
    char l_szLogDirectory[OS_PATH_SIZE] = "";
    // Kept because g_poscfg is deleted before the VYM_OVERRIDEINI step that depends on it.
    const bool l_bHadCfg = g_poscfg != nullptr;
    if (g_poscfg != nullptr)
    {
        // Copied now because the configuration object is gone by the time step 6 runs.
        CfgCopy(l_szLogDirectory, sizeof(l_szLogDirectory),
                g_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGDIRECTORY), "LogDirectory");
    }

    // 2. Every arguments variable goes.
    RemoveList* l_plist = static_cast<RemoveList*>(calloc(1, sizeof(RemoveList)));
    if (l_plist != nullptr)
    {
        // Gathers every variable whose name starts with VYM_OSSERVICESARGUMENTS in any letter
        // case. That takes in the thread variables of all threads, the UNICODE one and the
        // DISABLED one.
        plat::EnvironmentForEach(
            [](const char* a_sz, void* a_pv)
            {
                RemoveList* l_p = static_cast<RemoveList*>(a_pv);
                const char* l_pEqual = strchr(a_sz, '=');
                // The name is the text before '=', or the whole entry when it has none.
                size_t l_sizet = l_pEqual != nullptr ? static_cast<size_t>(l_pEqual - a_sz) : strlen(a_sz);
                // Names of 128 characters or more, and names beyond the 256th, are not gathered
                // and stay in the environment.
                if (l_p->iCount < 256 && l_sizet >= 23 && l_sizet < 128 &&
                    CfgStrNICmp(a_sz, "VYM_OSSERVICESARGUMENTS", 23) == 0)
                {
                    memcpy(l_p->aszName[l_p->iCount], a_sz, l_sizet);
                    l_p->aszName[l_p->iCount][l_sizet] = 0;
                    ++l_p->iCount;
                }
            },
            l_plist);
        for (int l_i = 0; l_i < l_plist->iCount; ++l_i)
        {
            plat::SetEnv(l_plist->aszName[l_i], nullptr);
        }
        free(l_plist);
    }

    // 3.
    LocaleDelete();
    if (g_poscfg != nullptr)
    {
        // Each global is cleared before its object is deleted. The log object goes after the
        // configuration and memory objects, so their destructors run while g_poslog is still set.
        COsCfg* l_poscfg = g_poscfg;
        g_poscfg = nullptr;
        delete l_poscfg;
    }
    if (g_posmem != nullptr)
    {
        COsMem* l_posmem = g_posmem;
        g_posmem = nullptr;
        delete l_posmem;
    }

    // 4.
    if (g_poslog != nullptr)
    {
        OSLOG(4, "mem>>> addr:%p delete-object", static_cast<void*>(g_poslog));
        OSLOG(128, "### OsServicesStop...");
        COsLog* l_poslog = g_poslog;
        g_poslog = nullptr;
        delete l_poslog;
    }

    // 6. An empty log directory of this run is not kept.
    if (s_bTopLevel && l_szLogDirectory[0] != 0)
    {
        // Only the process that heads a chain takes away the log directory.
        plat::RemoveEmptyDirectory(l_szLogDirectory);
    }

    // 7.
    char l_szName[96];
    // The thread's own variable always goes. The shared ones go only from a top-level process, so
    // a process that inherited them leaves them in place.
    ThreadVariable(l_szName, sizeof(l_szName));
    plat::SetEnv(l_szName, nullptr);
    if (s_bTopLevel)
    {
        plat::SetEnv("VYM_OSSERVICESARGUMENTS", nullptr);
        plat::SetEnv("VYM_OSSERVICESARGUMENTSUNICODE", nullptr);
    }
    if (l_bHadCfg)
    {
        // VYM_OVERRIDEINI is removed only when a configuration object existed at the start of the
        // stop.
        plat::SetEnv("VYM_OVERRIDEINI", nullptr);
    }

    // 8.
    COsCfg::SecurityDescriptorsFree();
    // Drops unsaved profile changes without writing them.
    ProfileTableFree();
    // Resetting these lets OsServicesStart run again; s_szBuiltIn and s_osversion keep their
    // values.
    s_bTopLevel = false;
    s_szUniqueName[0] = 0;
    s_szCallersUniqueName[0] = 0;
    s_szArguments[0] = 0;
    s_szInheritedRootPath[0] = 0;
    s_lStartDebug = 0;
    COsCfg::SystemInfoReset();
}

void ArgumentsBuild(const char* a_szLogPath, const char* a_szLogModel, const char* a_szLogLevel,
                    const char* a_szParent, const char* a_szRootPath, bool a_bFromInterfaceOpen)
{
    // A built-in document containing exactly "<inherit>false</inherit>" disables building:
    // s_szArguments is left as it was.
    if (strstr(BuiltIn(), "<inherit>false</inherit>") != nullptr)
    {
        return;
    }
    COsCfgImpl* l_pimpl = g_poscfg != nullptr ? g_poscfg->Impl() : nullptr;

    // A parent's arguments are taken over as they are.
    if (a_szParent != nullptr)
    {
        // With a parent, its document is taken over unchanged. Each non-null parameter acts only
        // as a flag that picks the matching value from the parent's document and applies it to the
        // configuration or to the log.
        CfgCopy(s_szArguments, sizeof(s_szArguments), a_szParent, "arguments");
        if (s_szArguments[0] == 0)
        {
            return;
        }
        char l_szValue[OS_PATH_SIZE];
        if (a_szLogPath != nullptr && l_pimpl != nullptr)
        {
            // The directory is taken from the parent's <logfile> element.
            ExtractUnwrapped(s_szArguments, "<logfile>", l_szValue, sizeof(l_szValue));
            CfgCopy(l_pimpl->m_szArgLogDirectory, OS_PATH_SIZE, l_szValue, "LogDirectory");
            g_poscfg->SetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGDIRECTORY, l_pimpl->m_szArgLogDirectory);
        }
        if (a_szLogModel != nullptr && l_pimpl != nullptr)
        {
            ExtractUnwrapped(s_szArguments, "<logmodel>", l_szValue, sizeof(l_szValue));
            CfgCopy(l_pimpl->m_szArgModelDirectory, OS_PATH_SIZE, l_szValue, "ModelDirectory");
            g_poscfg->SetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_MODELDIRECTORY, l_pimpl->m_szArgModelDirectory);
        }
        if (a_szLogLevel != nullptr && g_poslog != nullptr)
        {
            ExtractUnwrapped(s_szArguments, "<loglevel>", l_szValue, sizeof(l_szValue));
            g_poslog->SetDebug(static_cast<uint32_t>(strtol(l_szValue, nullptr, 0)));
        }
        // The parent path never builds a new document.
        return;
    }

    // Without a parent, the given values go into the configuration first, so they can be read back
    // from it below.
    if (l_pimpl != nullptr)
    {
        if (a_szLogPath != nullptr)
        {
            CfgCopy(l_pimpl->m_szArgLogDirectory, OS_PATH_SIZE, a_szLogPath, "LogDirectory");
            g_poscfg->SetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGDIRECTORY, l_pimpl->m_szArgLogDirectory);
        }
        if (a_szLogModel != nullptr)
        {
            CfgCopy(l_pimpl->m_szArgModelDirectory, OS_PATH_SIZE, a_szLogModel, "ModelDirectory");
            g_poscfg->SetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_MODELDIRECTORY, l_pimpl->m_szArgModelDirectory);
        }
    }
    if (a_szLogLevel != nullptr && g_poslog != nullptr)
    {
        g_poslog->SetDebug(static_cast<uint32_t>(strtol(a_szLogLevel, nullptr, 0)));
    }

    // With a log object, the level is read back after SetDebug, so the published level is the one
    // in effect; without one, the parameter is parsed.
    const int l_iLevel =
        g_poslog != nullptr
            ? static_cast<int>(g_poslog->GetDebug())
            : static_cast<int>(strtol(a_szLogLevel != nullptr ? a_szLogLevel : "0", nullptr, 0));
    // Values come from the configuration when it exists, which just received the parameters above,
    // and otherwise from the parameters themselves.
    const char* l_szRoot = g_poscfg != nullptr ? g_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_ROOTPATH)
                                               : (a_szRootPath != nullptr ? a_szRootPath : "");
    const char* l_szLog = g_poscfg != nullptr ? g_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGDIRECTORY)
                                              : (a_szLogPath != nullptr ? a_szLogPath : "");
    const char* l_szModel = g_poscfg != nullptr
                                ? g_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_MODELDIRECTORY)
                                : (a_szLogModel != nullptr ? a_szLogModel : "");
    const char* l_szFlag = a_bFromInterfaceOpen ? "true" : "false";
    int l_n;
    // <logmodel> is written only for a non-empty model.
    if (a_szLogModel != nullptr && a_szLogModel[0] != 0)
    {
        l_n = snprintf(
            s_szArguments, sizeof(s_szArguments),
            "<arguments>\n\t<rootpath>%s</rootpath>\n\t<logpath>%s</logpath>\n\t<logmodel>%s</logmodel>\n\t<"
            "loglevel>%d</loglevel>\n\t<callersuniquename>%s</callersuniquename>\n\t<frominterfaceopen>%s</"
            "frominterfaceopen>\n</arguments>",
            l_szRoot, l_szLog, l_szModel, l_iLevel, s_szUniqueName, l_szFlag);
    }
    else
    {
        l_n = snprintf(
            s_szArguments, sizeof(s_szArguments),
            "<arguments>\n\t<rootpath>%s</rootpath>\n\t<logpath>%s</logpath>\n\t<loglevel>%d</loglevel>\n\t<"
            "callersuniquename>%s</callersuniquename>\n\t<frominterfaceopen>%s</frominterfaceopen>\n</"
            "arguments>",
            l_szRoot, l_szLog, l_iLevel, s_szUniqueName, l_szFlag);
    }
    // A document cut short would no longer be one: publish nothing rather than half.
    if (l_n < 0 || static_cast<size_t>(l_n) >= sizeof(s_szArguments))
    {
        OSLOG(64, "arguments too long, not published...%d", l_n);
        s_szArguments[0] = 0;
    }
}

void ArgumentsSetEnvironment()
{
    // The same document goes into three variables: one for this thread, one for the process, and a
    // wide-character copy.
    OSLOG(4, "VYM_OSSERVICESARGUMENTS set...<%s>", s_szArguments);
    char l_szName[96];
    ThreadVariable(l_szName, sizeof(l_szName));
    COsCfg::SetEnv(l_szName, s_szArguments);
    COsCfg::SetEnv("VYM_OSSERVICESARGUMENTS", s_szArguments);
    COsCfg::SetEnvWide("VYM_OSSERVICESARGUMENTSUNICODE", s_szArguments);
}

void ArgumentsGetEnvironment(char* a_szBuffer, size_t a_sizetBuffer)
{
    // With no buffer given, the arguments are read into s_szArguments itself.
    char* l_szBuffer = a_szBuffer != nullptr ? a_szBuffer : s_szArguments;
    size_t l_sizetBuffer = a_szBuffer != nullptr ? a_sizetBuffer : sizeof(s_szArguments);
    if (l_sizetBuffer == 0)
    {
        return;
    }
    char l_szName[96];
    ThreadVariable(l_szName, sizeof(l_szName));
    // Reads quietly: a missing or oversized variable counts as absent.
    auto l_read = [&](const char* a_szVariable)
    {
        if (!plat::GetEnv(a_szVariable, l_szBuffer, l_sizetBuffer))
        {
            l_szBuffer[0] = 0;
        }
    };
    // A value starting with '1' removes the flag and all three argument variables. Nothing can be
    // inherited after that, and the flag acts only once.
    l_read("VYM_OSSERVICESARGUMENTSDISABLED");
    if (l_szBuffer[0] == '1')
    {
        plat::SetEnv("VYM_OSSERVICESARGUMENTSDISABLED", nullptr);
        plat::SetEnv(l_szName, nullptr);
        plat::SetEnv("VYM_OSSERVICESARGUMENTS", nullptr);
        plat::SetEnv("VYM_OSSERVICESARGUMENTSUNICODE", nullptr);
    }
    l_szBuffer[0] = 0;
    // The order of preference is the thread's own variable, then the process-wide one, then the
    // wide copy. The first that holds a complete document wins; when none does, the result is
    // empty.
    l_read(l_szName);
    if (!IsArgumentsDocument(l_szBuffer))
    {
        l_read("VYM_OSSERVICESARGUMENTS");
        if (!IsArgumentsDocument(l_szBuffer))
        {
            l_read("VYM_OSSERVICESARGUMENTSUNICODE");
            if (!IsArgumentsDocument(l_szBuffer))
            {
                l_szBuffer[0] = 0;
            }
        }
    }
    // Forces a terminator at the end of the buffer, whatever the read left there.
    l_szBuffer[l_sizetBuffer - 1] = 0;
}

void ArgumentsClearEnvironment()
{
    char l_szName[96];
    ThreadVariable(l_szName, sizeof(l_szName));
    plat::SetEnv(l_szName, nullptr);
    // The same rule as in OsServicesStop: only a top-level process removes the shared variables.
    if (s_bTopLevel)
    {
        plat::SetEnv("VYM_OSSERVICESARGUMENTS", nullptr);
        plat::SetEnv("VYM_OSSERVICESARGUMENTSUNICODE", nullptr);
    }
}

void ArgumentsInterfaceOpen(const char* a_szInterfaceOpen)
{
    // Only a document containing <interfaceopen> is handled; anything else leaves the arguments
    // unchanged.
    if (a_szInterfaceOpen == nullptr || strstr(a_szInterfaceOpen, "<interfaceopen>") == nullptr)
    {
        return;
    }
    // 2-3. Inherited arguments win unless the task says otherwise.
    s_szArguments[0] = 0;
    // A failed read or an incomplete document counts as nothing inherited.
    if (!plat::GetEnv("VYM_OSSERVICESARGUMENTS", s_szArguments, sizeof(s_szArguments)) ||
        !IsArgumentsDocument(s_szArguments))
    {
        s_szArguments[0] = 0;
    }
    if (s_szArguments[0] != 0)
    {
        char l_szInherit[16];
        OsServicesExtract(a_szInterfaceOpen, "<inherit>", l_szInherit, sizeof(l_szInherit));
        // Unless <inherit> says "false" in any letter case, the inherited document is kept in
        // s_szArguments. It is not republished, and s_bTopLevel is left unchanged.
        if (CfgStrICmp(l_szInherit, "false") != 0)
        {
            return;
        }
        // Inheritance was refused: the variables are cleared (the shared ones only when already
        // top level), and fresh arguments are built below.
        ArgumentsClearEnvironment();
    }

    // 4. Caller and level.
    char l_szCaller[kUniqueNameSize];
    OsServicesExtract(a_szInterfaceOpen, "<callername>", l_szCaller, sizeof(l_szCaller));
    // The name comes from the opening application and becomes one level of a path: it may
    // neither split into several levels nor climb out of its parent.
    for (char* l_pc = l_szCaller; *l_pc != 0; ++l_pc)
    {
        if (*l_pc == '/' || *l_pc == '\\')
        {
            *l_pc = '_';
        }
    }
    // Example: "a/../b" becomes the single level "a_.._b". An empty name, ".", or ".." becomes
    // "isis".
    if (l_szCaller[0] == 0 || strcmp(l_szCaller, ".") == 0 || strcmp(l_szCaller, "..") == 0)
    {
        snprintf(l_szCaller, sizeof(l_szCaller), "%s", "isis");
    }
    char l_szLogging[32];
    char l_szLevelText[32];
    OsServicesExtract(a_szInterfaceOpen, "<logging>", l_szLogging, sizeof(l_szLogging));
    OsServicesExtract(a_szInterfaceOpen, "<logginglevel>", l_szLevelText, sizeof(l_szLevelText));
    long l_lLevel = 0;
    // "off" forces level 0. "on" takes <logginglevel> or defaults to 1. Any other value, or none,
    // takes <logginglevel> or defaults to 0.
    if (strcmp(l_szLogging, "off") == 0)
    {
        l_lLevel = 0;
    }
    else if (strcmp(l_szLogging, "on") == 0)
    {
        l_lLevel = l_szLevelText[0] != 0 ? strtol(l_szLevelText, nullptr, 0) : 1;
    }
    else
    {
        l_lLevel = l_szLevelText[0] != 0 ? strtol(l_szLevelText, nullptr, 0) : 0;
    }

    // 5. Where the driver's processes keep their files.
    char l_szRoot[OS_PATH_SIZE];
    char l_szProgram[kUniqueNameSize];
    char l_szOwner[kUniqueNameSize];
    char l_szBrandRoot[OS_PATH_SIZE];
    // On failure, nothing is built and the process does not become top level.
    if (CfgDirectoriesOutput(l_szRoot, sizeof(l_szRoot), l_szProgram, sizeof(l_szProgram), l_szOwner,
                             sizeof(l_szOwner), l_szBrandRoot, sizeof(l_szBrandRoot)) != OS_STS_SUCCESS)
    {
        return;
    }
    // The owner name is compared in any letter case and replaced by the fixed name.
    if (CfgStrICmp(l_szOwner, "qelto") == 0)
    {
        snprintf(l_szOwner, sizeof(l_szOwner), "%s", "vym_qelto");
    }

    // 6.
    OsTimeRecord l_ostime;
    char l_szStamp[32];
    // Local time is used; the stamp's format is whatever OsTimeToString produces.
    OsTimeGetLocal(&l_ostime, 0);
    OsTimeToString(&l_ostime, l_szStamp, sizeof(l_szStamp));
    char l_szModelDirectory[OS_PATH_SIZE];
    // The model directory is root, owner, program, caller; the log goes in a "log.<stamp>" folder
    // inside it. A stamp that makes the leaf longer than 47 characters is cut.
    CfgPathCopy(l_szModelDirectory, sizeof(l_szModelDirectory), l_szRoot);
    CfgPathAppend(l_szModelDirectory, sizeof(l_szModelDirectory), l_szOwner);
    CfgPathAppend(l_szModelDirectory, sizeof(l_szModelDirectory), l_szProgram);
    CfgPathAppend(l_szModelDirectory, sizeof(l_szModelDirectory), l_szCaller);
    char l_szLogPath[OS_PATH_SIZE];
    char l_szLeaf[48];
    snprintf(l_szLeaf, sizeof(l_szLeaf), "log.%s", l_szStamp);
    CfgPathCopy(l_szLogPath, sizeof(l_szLogPath), l_szModelDirectory);
    CfgPathAppend(l_szLogPath, sizeof(l_szLogPath), l_szLeaf);

    // 7. A const.ini of the model may ask for a level.
    char l_szConstIni[OS_PATH_SIZE];
    CfgPathCopy(l_szConstIni, sizeof(l_szConstIni), l_szModelDirectory);
    CfgPathAppend(l_szConstIni, sizeof(l_szConstIni), "const.ini");
    plat::FileHandle l_h = plat::FileOpen(l_szConstIni, plat::kOpenRead);
    if (l_h != plat::kInvalidFile)
    {
        char l_szHead[128];
        // Only the first 127 bytes are read and lowercased, so a "debug=" further into the file is
        // not seen. Example: a head of "[Main]\nDebug=0x4" gives level 4.
        int64_t l_s64 = plat::FileRead(l_h, l_szHead, sizeof(l_szHead) - 1);
        plat::FileClose(l_h);
        // A failed read gives an empty head.
        l_szHead[l_s64 > 0 ? l_s64 : 0] = 0;
        CfgLower(l_szHead);
        const char* l_p = strstr(l_szHead, "debug=");
        if (l_p != nullptr)
        {
            long l_l = strtol(l_p + 6, nullptr, 0);
            // A zero or unparsable value keeps the level from the document.
            if (l_l != 0)
            {
                l_lLevel = l_l;
            }
        }
    }

    // 8.
    char l_szLevel[32];
    snprintf(l_szLevel, sizeof(l_szLevel), "%ld", l_lLevel);
    // The brand root becomes the root path, and the flag marks the arguments as built by an
    // interface open. They are published, and the process becomes top level, so OsServicesStop
    // will remove the shared variables.
    ArgumentsBuild(l_szLogPath, l_szModelDirectory, l_szLevel, nullptr, l_szBrandRoot, true);
    ArgumentsSetEnvironment();
    s_bTopLevel = true;
}
