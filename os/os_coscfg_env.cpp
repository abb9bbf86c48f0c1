// Environment variables, the environment snapshot, the registry store, brand texts,
// security descriptors and the debugger test.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os_coscfg.h"
#include "os_coscfg_impl.h"
#include "os_coslog.h"
#include "os_cosservices.h"
#include "platform/platform.h"

namespace
{
OsCfgSecurityAttributes s_ossecurityDirectory;
OsCfgSecurityAttributes s_ossecurityEvent;
OsCfgSecurityAttributes s_ossecurityMutex;

// Reads a variable into the buffer: 0 set, 0x101 not set, 2 too small (*a_psizetNeeded).
EOSSTS ReadVariable(const char* a_szName, char* a_szValue, size_t a_sizetValue, size_t* a_psizetNeeded)
{
    *a_psizetNeeded = 0;
    // Testing presence first separates an unset variable (OS_STS_NOTFOUND, empty buffer) from a
    // set one that does not fit, and GetEnv handles those two cases differently.
    if (!plat::HasEnv(a_szName))
    {
        a_szValue[0] = 0;
        return OS_STS_NOTFOUND;
    }
    if (plat::GetEnv(a_szName, a_szValue, a_sizetValue))
    {
        return OS_STS_SUCCESS;
    }
    // Set but too long: measure it.
    size_t l_sizet = a_sizetValue;
    // The caller's size is doubled at most 24 times until a scratch buffer holds the value, only
    // to learn its length. For example, a 100-byte value with a 16-byte buffer fails at 32 and 64
    // and fits at 128, giving *a_psizetNeeded 101. The caller's buffer is never filled on this
    // path.
    for (int l_i = 0; l_i < 24; ++l_i)
    {
        l_sizet *= 2;
        char* l_sz = static_cast<char*>(malloc(l_sizet));
        if (l_sz == nullptr)
        {
            break;
        }
        bool l_bFits = plat::GetEnv(a_szName, l_sz, l_sizet);
        size_t l_sizetLen = l_bFits ? strlen(l_sz) : 0;
        free(l_sz);
        if (l_bFits)
        {
            *a_psizetNeeded = l_sizetLen + 1;
            break;
        }
    }
    // Whether or not the length was found, the caller gets an empty text and OS_STS_NOMEMORY. A
    // needed size of 0 means the measurement gave up, after an allocation failure or 24 doublings.
    a_szValue[0] = 0;
    return OS_STS_NOMEMORY;
}

// The file of a registry hive: VYM_REGISTRYDIR/{machine,user}.ini, else the machine's or
// the user's configuration directory + "/vym_qelto/registry.ini".
bool RegistryFile(EOSCFGREGISTRY a_eoscfgregistry, char* a_szFile, size_t a_sizetFile)
{
    char l_szDir[OS_PATH_SIZE];
    // The override is read with no default, so an unset or empty variable falls through to the
    // platform's machine or user configuration directory.
    if (COsCfg::GetEnv("VYM_REGISTRYDIR", nullptr, sizeof(l_szDir), l_szDir, false) == OS_STS_SUCCESS &&
        l_szDir[0] != 0)
    {
        CfgPathCopy(a_szFile, a_sizetFile, l_szDir);
        return CfgPathAppend(a_szFile, a_sizetFile,
                             a_eoscfgregistry == OS_CFGREGISTRY_LOCALMACHINE ? "machine.ini" : "user.ini");
    }
    char l_szBase[OS_PATH_SIZE * 4];
    bool l_bOk = a_eoscfgregistry == OS_CFGREGISTRY_LOCALMACHINE
                     ? plat::MachineConfigDirectory(l_szBase, sizeof(l_szBase))
                     : plat::ConfigDirectory(l_szBase, sizeof(l_szBase));
    if (!l_bOk)
    {
        return false;
    }
    CfgPathCopy(a_szFile, a_sizetFile, l_szBase);
    CfgPathAppend(a_szFile, a_sizetFile, "vym_qelto");
    return CfgPathAppend(a_szFile, a_sizetFile, "registry.ini");
}

// Tally of the first environment pass: how many strings there are and the bytes they need. Each
// string needs two bytes beyond its text: its terminator and a spare empty text that serves as the
// value of a string with no '='.
struct EnvCount
{
    size_t sizetStrings;
    size_t sizetBytes;
};

// State of the second pass: the block and pair array being filled, how many pairs are set, the
// limits measured by the first pass, and the bytes of the block used so far.
struct EnvCopy
{
    char* pc;
    OsCfgEnvPair* ppair;
    size_t sizetPair;
    size_t sizetMaxPair;
    size_t sizetMaxBytes;
    size_t sizetUsed;
};

// Leaves the value empty when the tag is absent, so callers test the first byte instead of a
// status.
void ExtractInto(const char* a_szDocument, const char* a_szTag, char* a_szValue, size_t a_sizetValue)
{
    if (!OsServicesExtract(a_szDocument, a_szTag, a_szValue, a_sizetValue))
    {
        a_szValue[0] = 0;
    }
}
} // namespace

EOSSTS COsCfg::GetEnv(const char* a_szEnvName, const char* a_szDefault, size_t a_sizetBytes, char* a_szValue,
                      bool a_bWide)
{
    if (a_szEnvName == nullptr)
    {
        OSLOG(1, "a_szEnvName is null");
        return OS_STS_BADARG;
    }
    if (a_szEnvName[0] == 0)
    {
        OSLOG(1, "a_szEnvName is empty");
        return OS_STS_BADARG;
    }
    if (a_szValue == nullptr)
    {
        OSLOG(1, "a_szValue is null...<%s>", a_szEnvName);
        return OS_STS_BADARG;
    }
    // A one-byte buffer could hold only the terminator, so sizes 0 and 1 are refused before
    // anything is read.
    if (a_sizetBytes <= 1)
    {
        OSLOG(1, "a_sizetBytes <= 1...<%s> %d", a_szEnvName, static_cast<int>(a_sizetBytes));
        return OS_STS_BADARG;
    }
    // One environment on this platform: the wide twin holds the same UTF-8 text.
    (void)a_bWide;
    size_t l_sizetNeeded = 0;
    EOSSTS l_eossts = ReadVariable(a_szEnvName, a_szValue, a_sizetBytes, &l_sizetNeeded);
    plat::SetLastError(0);
    if (l_eossts == OS_STS_NOMEMORY)
    {
        OSLOG(1, "GetEnv error, buffer too small...<%s> (%d > %d)", a_szEnvName,
              static_cast<int>(l_sizetNeeded), static_cast<int>(a_sizetBytes));
        return OS_STS_NOMEMORY;
    }
    // A variable set to the empty text is treated like an unset one and gets the default. With a
    // null default the result is an empty text and success, so the status cannot tell unset from
    // empty.
    if (l_eossts == OS_STS_NOTFOUND || a_szValue[0] == 0)
    {
        if (a_szDefault == nullptr)
        {
            a_szValue[0] = 0;
            return OS_STS_SUCCESS;
        }
        // The default must fit with its terminator: a 5-character default fails with a 5-byte
        // buffer and fits with a 6-byte one.
        if (strlen(a_szDefault) >= a_sizetBytes)
        {
            OSLOG(1, "GetEnv error...<%s> <%s> %d", a_szEnvName, a_szDefault, static_cast<int>(a_sizetBytes));
            a_szValue[0] = 0;
            return OS_STS_NOMEMORY;
        }
        memcpy(a_szValue, a_szDefault, strlen(a_szDefault) + 1);
    }
    return OS_STS_SUCCESS;
}

uint8_t COsCfg::GetEnvBool(const char* a_szEnvName, bool a_bDefault)
{
    // A null name returns 0 whatever a_bDefault is, whereas an unrecognized value returns the
    // default.
    if (a_szEnvName == nullptr)
    {
        OSLOG(64, "a_szEnvName is null...");
        return 0;
    }
    char l_szValue[16];
    // The default goes in as the text "true" or "false", so an unset variable passes through the
    // same parsing below. A value of 16 bytes or more fails GetEnv and yields the default.
    if (GetEnv(a_szEnvName, a_bDefault ? "true" : "false", sizeof(l_szValue), l_szValue, false) !=
        OS_STS_SUCCESS)
    {
        return a_bDefault ? 1 : 0;
    }
    // Words compare without case and digits exactly. "FALSE" and "0" give 0 and "TRUE" and "1"
    // give 1, while "yes" or "00" fall through to the default.
    if (CfgStrICmp(l_szValue, "false") == 0 || strcmp(l_szValue, "0") == 0)
    {
        return 0;
    }
    if (CfgStrICmp(l_szValue, "true") == 0 || strcmp(l_szValue, "1") == 0)
    {
        return 1;
    }
    OSLOG(64, "unrecognized value...<%s>, returning default...%d", l_szValue, a_bDefault ? 1 : 0);
    return a_bDefault ? 1 : 0;
}

int32_t COsCfg::GetEnvInt(const char* a_szEnvName, int32_t a_lDefault)
{
    if (a_szEnvName == nullptr)
    {
        OSLOG(64, "a_szEnvName is null...");
        return 0;
    }
    char l_szDefault[32];
    char l_szValue[32];
    // The default goes in as decimal text, so an unset variable parses back to a_lDefault. Set
    // values are read by strtol in base 10: "12abc" gives 12, and "abc" or "0x10" give 0, unlike
    // CfgAtoi. A value of 32 bytes or more returns the default.
    snprintf(l_szDefault, sizeof(l_szDefault), "%d", a_lDefault);
    if (GetEnv(a_szEnvName, l_szDefault, sizeof(l_szValue), l_szValue, false) != OS_STS_SUCCESS)
    {
        return a_lDefault;
    }
    return static_cast<int32_t>(strtol(l_szValue, nullptr, 10));
}

uint8_t COsCfg::IsEnvMissing(const char* a_szEnvName)
{
    if (a_szEnvName == nullptr)
    {
        OSLOG(64, "a_szEnvName is null...");
        return 1;
    }
    // This checks presence only: a variable set to the empty text counts as present here, although
    // GetEnv replaces it with its default.
    return plat::HasEnv(a_szEnvName) ? 0 : 1;
}

EOSSTS COsCfg::SetEnv(const char* a_szEnvName, const char* a_szValue)
{
    if (a_szEnvName == nullptr)
    {
        OSLOG(1, "SetEnv bad arg...");
        return OS_STS_BADARG;
    }
    // A null value removes the variable. The platform's result is not checked, so removal reports
    // success in every case.
    if (a_szValue == nullptr)
    {
        plat::SetEnv(a_szEnvName, nullptr);
        return OS_STS_SUCCESS;
    }
    // Every failure to set is reported as OS_STS_NOMEMORY.
    if (!plat::SetEnv(a_szEnvName, a_szValue))
    {
        OSLOG(1, "SetEnv error...<%s> <%s>", a_szEnvName, a_szValue);
        return OS_STS_NOMEMORY;
    }
    return OS_STS_SUCCESS;
}

EOSSTS COsCfg::SetEnvWide(const char* a_szEnvName, const char* a_szValue)
{
    // One environment of UTF-8 texts on this platform.
    return SetEnv(a_szEnvName, a_szValue);
}

const OsCfgEnvPair* COsCfg::EnvironmentSnapshot()
{
    if (m_poscfgimpl == nullptr)
    {
        OSLOG(64, "m_poscfgimpl is null...");
        return nullptr;
    }
    // Each call frees the previous snapshot, so an array returned by an earlier call becomes
    // invalid. The record owns the block and the array.
    free(m_poscfgimpl->m_pcEnvBlock);
    free(m_poscfgimpl->m_posenvpair);
    m_poscfgimpl->m_pcEnvBlock = nullptr;
    m_poscfgimpl->m_posenvpair = nullptr;

    EnvCount l_count = {0, 0};
    // The first pass only measures, so the block and the pair array are each allocated once at the
    // measured size.
    plat::EnvironmentForEach(
        [](const char* a_sz, void* a_pv)
        {
            EnvCount* l_p = static_cast<EnvCount*>(a_pv);
            ++l_p->sizetStrings;
            l_p->sizetBytes += strlen(a_sz) + 2;
        },
        &l_count);
    // Room for variables set meanwhile by another thread is not needed: the copy below
    // stops at the sizes measured here.
    char* l_pc = static_cast<char*>(calloc(1, l_count.sizetBytes + 1));
    // One extra zeroed pair marks the end of the array with a null name and value. calloc also
    // leaves the spare byte after each copied string zero. For example, "A=1" takes 5 bytes, and
    // "B" takes 3 bytes, its spare zero becoming its value.
    OsCfgEnvPair* l_ppair =
        static_cast<OsCfgEnvPair*>(calloc(l_count.sizetStrings + 1, sizeof(OsCfgEnvPair)));
    if (l_pc == nullptr || l_ppair == nullptr)
    {
        free(l_pc);
        free(l_ppair);
        OSLOG(64, "OsMemAlloc failed...");
        return nullptr;
    }
    EnvCopy l_copy = {l_pc, l_ppair, 0, l_count.sizetStrings, l_count.sizetBytes, 0};
    plat::EnvironmentForEach(
        [](const char* a_sz, void* a_pv)
        {
            EnvCopy* l_p = static_cast<EnvCopy*>(a_pv);
            size_t l_sizet = strlen(a_sz);
            // A string is skipped if it would exceed the first pass's count or bytes, so strings
            // added between the passes cannot overrun the block.
            if (l_p->sizetPair >= l_p->sizetMaxPair || l_p->sizetUsed + l_sizet + 2 > l_p->sizetMaxBytes)
            {
                return;
            }
            char* l_szName = l_p->pc + l_p->sizetUsed;
            memcpy(l_szName, a_sz, l_sizet + 1);
            // The offset advances even for strings that get no pair below, so their bytes stay in
            // the block but no pair points to them.
            l_p->sizetUsed += l_sizet + 2;
            // A string without a name ("=C:=C:\") gets no pair.
            if (l_szName[0] == '=')
            {
                return;
            }
            // Only the first '=' splits, so "A=b=c" gives name "A" and value "b=c".
            char* l_pEqual = strchr(l_szName, '=');
            const char* l_szValue = l_szName + l_sizet + 1; // the spare empty text
            if (l_pEqual != nullptr)
            {
                *l_pEqual = 0;
                l_szValue = l_pEqual + 1;
            }
            l_p->ppair[l_p->sizetPair].szName = l_szName;
            l_p->ppair[l_p->sizetPair].szValue = l_szValue;
            ++l_p->sizetPair;
        },
        &l_copy);
    m_poscfgimpl->m_pcEnvBlock = l_pc;
    m_poscfgimpl->m_posenvpair = l_ppair;
    return l_ppair;
}

EOSSTS COsCfg::RegistryGet(EOSCFGREGISTRY a_eoscfgregistry, const char* a_szKey, char* a_szBuffer,
                           size_t a_sizetBuffer, bool a_bRaw)
{
    if (a_szKey == nullptr)
    {
        OSLOG(1, "bad a_szKey...");
        return OS_STS_BADARG;
    }
    if (a_szBuffer == nullptr || a_sizetBuffer == 0)
    {
        OSLOG(1, "bad a_szBuffer...");
        return OS_STS_BADARG;
    }
    if (a_eoscfgregistry != OS_CFGREGISTRY_LOCALMACHINE && a_eoscfgregistry != OS_CFGREGISTRY_CURRENTUSER)
    {
        OSLOG(1, "bad a_eoscfgregistry...%d", static_cast<int>(a_eoscfgregistry));
        return OS_STS_BADARG;
    }
    // The buffer is emptied first, so every failure after this point returns an empty text.
    a_szBuffer[0] = 0;
    char l_szKey[257];
    // CfgCopy cuts the key to 256 characters before it is split.
    CfgCopy(l_szKey, sizeof(l_szKey), a_szKey, "a_szKey");
    // Unless a_bRaw is set, "/" counts as a separator like "\": "Soft/App/Level" reads value
    // "Level" from section "Soft\App". In raw mode "/" stays part of the names.
    if (!a_bRaw)
    {
        for (char* l_p = l_szKey; *l_p != 0; ++l_p)
        {
            if (*l_p == '/')
            {
                *l_p = '\\';
            }
        }
    }
    char* l_pLast = strrchr(l_szKey, '\\');
    const char* l_szValueName = l_szKey;
    const char* l_szPath = "";
    // With no separator, the whole key is the value name and the section is the empty text.
    if (l_pLast != nullptr)
    {
        *l_pLast = 0;
        l_szValueName = l_pLast + 1;
        l_szPath = l_szKey;
    }
    char l_szFile[OS_PATH_SIZE];
    char l_szProbe[2];
    const uint32_t l_u32NotFound = 2;
    // When the value read fails, a probe of the "@0" name picks which failure is logged: a missing
    // section gets the first message, and a present section falls through to the second read. Both
    // return OS_STS_BADARG. On success the value is read again below.
    if (!RegistryFile(a_eoscfgregistry, l_szFile, sizeof(l_szFile)) ||
        (::ProfileGet(l_szFile, l_szPath, l_szValueName, a_szBuffer, a_sizetBuffer) != OS_STS_SUCCESS &&
         ::ProfileGet(l_szFile, l_szPath, "@0", l_szProbe, sizeof(l_szProbe)) != OS_STS_SUCCESS))
    {
        OSLOG(4, "RegOpenKeyEx failed...%d <%s>", static_cast<int>(l_u32NotFound), l_szPath);
        return OS_STS_BADARG;
    }
    if (::ProfileGet(l_szFile, l_szPath, l_szValueName, a_szBuffer, a_sizetBuffer) != OS_STS_SUCCESS)
    {
        OSLOG(4, "RegQueryValueEx failed...%d <%s> <%s>", static_cast<int>(l_u32NotFound), l_szPath,
              l_szValueName);
        return OS_STS_BADARG;
    }
    return OS_STS_SUCCESS;
}

void CfgBrandLoad(COsCfgImpl* a_pimpl)
{
    char l_szShort[OS_PATH_SIZE];
    // With these arguments every path of GetEnv leaves the buffer terminated, so an unset or
    // too-long variable reads as empty without checking the status.
    COsCfg::GetEnv("VYM_COMPANYNAMESHORT", nullptr, sizeof(l_szShort), l_szShort, false);
    // When set, this variable alone supplies the root directory and both company names, and the
    // BRAND resource is not read.
    if (l_szShort[0] != 0)
    {
        CfgCopy(a_pimpl->m_szRootDirectory, OS_PATH_SIZE, l_szShort, "brand root");
        CfgCopy(a_pimpl->m_szCompanyName, OS_PATH_SIZE, l_szShort, "company name");
        CfgCopy(a_pimpl->m_szCompanyNameShort, OS_PATH_SIZE, l_szShort, "short company name");
        return;
    }
    // The root is set before the resource is read, so it stays "vym_qelto" when there is no
    // resource or no short-name tag.
    CfgCopy(a_pimpl->m_szRootDirectory, OS_PATH_SIZE, "vym_qelto", nullptr);
    char l_szBrand[1024];
    size_t l_sizetBrand = 0;
    if (!CfgResourceRead("BRAND", l_szBrand, sizeof(l_szBrand), &l_sizetBrand))
    {
        return;
    }
    if (l_sizetBrand >= sizeof(l_szBrand))
    {
        OSLOG(64, "szBrand too small...");
    }
    // Terminating the last byte keeps the tag search within the buffer, whatever size the resource
    // reported.
    l_szBrand[sizeof(l_szBrand) - 1] = 0;
    char l_szValue[OS_PATH_SIZE];
    struct BrandItem
    {
        const char* szTag;
        char* szBuffer;
    };
    const BrandItem l_aitem[] = {
        {"<companyname>", a_pimpl->m_szCompanyName},
        {"<companynameshort>", a_pimpl->m_szCompanyNameShort},
        {"<copyright>", a_pimpl->m_szCopyright},
        {"<productname>", a_pimpl->m_szProductName},
        {"<urlcompany>", a_pimpl->m_szUrlCompany},
        {"<urlsupport>", a_pimpl->m_szUrlSupport},
        {"<macmfgidentity>", a_pimpl->m_szMacMfgIdentity},
    };
    // Absent or empty tags leave their field unchanged. The buffer address picks the special
    // cases: a company name also sets the product family to "Sheetcraft", and a short name sets
    // the root directory, with "Qelto" in any case mapped to "vym_qelto".
    for (const BrandItem& l_item : l_aitem)
    {
        ExtractInto(l_szBrand, l_item.szTag, l_szValue, sizeof(l_szValue));
        if (l_szValue[0] == 0)
        {
            continue;
        }
        CfgCopy(l_item.szBuffer, OS_PATH_SIZE, l_szValue, l_item.szTag);
        if (l_item.szBuffer == a_pimpl->m_szCompanyName)
        {
            CfgCopy(a_pimpl->m_szProductFamily, OS_PATH_SIZE, "Sheetcraft", nullptr);
        }
        if (l_item.szBuffer == a_pimpl->m_szCompanyNameShort)
        {
            CfgCopy(a_pimpl->m_szRootDirectory, OS_PATH_SIZE,
                    CfgStrICmp(l_szValue, "Qelto") == 0 ? "vym_qelto" : l_szValue, "brand root");
        }
    }
}

// Shared objects are per user on this platform: owner-only permissions stand in for the
// descriptors that open them to every user.
void COsCfg::SecurityDescriptorsBuild(const char* a_szUniqueName)
{
    (void)a_szUniqueName;
    // The directory gets owner read, write and search (0700), and events and mutexes get owner
    // read and write (0600). The name is ignored, so every build yields the same records.
    s_ossecurityDirectory = {12, 0700, 0};
    s_ossecurityEvent = {12, 0600, 0};
    s_ossecurityMutex = {12, 0600, 0};
}

void COsCfg::SecurityDescriptorsFree()
{
    // This only zeroes the records. Pointers from the Get*Security methods stay valid and then
    // read zeros.
    s_ossecurityDirectory = {0, 0, 0};
    s_ossecurityEvent = {0, 0, 0};
    s_ossecurityMutex = {0, 0, 0};
}

// Each getter returns the address of one static record, so every caller sees later builds and
// frees. Before the first build the records hold zeros, as static objects do.
OsCfgSecurityAttributes* COsCfg::GetDirectorySecurity()
{
    return &s_ossecurityDirectory;
}

OsCfgSecurityAttributes* COsCfg::GetEventSecurity()
{
    return &s_ossecurityEvent;
}

OsCfgSecurityAttributes* COsCfg::GetMutexSecurity()
{
    return &s_ossecurityMutex;
}

// Reads no configuration state and needs no COsCfg object.
bool OsIsDebuggerPresent()
{
    return plat::TracerAttached();
}
