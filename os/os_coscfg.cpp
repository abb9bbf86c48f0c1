// The configuration object: the value table, the defaults, the configuration file.
#include "os_coscfg.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "os_coscfg_impl.h"
#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cosresource.h"
#include "os_cosservices.h"
#include "platform/platform.h"

// The one live configuration object; the constructor sets it and the destructor clears it, so it
// can point at an object whose record failed to allocate.
COsCfg* g_poscfg = nullptr;

namespace
{
// Handed out instead of null for unset or out-of-range values, so callers such as SetDefaults can
// test GetValue(...)[0] without a null check.
const char s_szEmpty[] = "";
// Holds the environment value that the SANETWAINVERSION tag points at; it lives for the whole
// process, so the table can keep a pointer to it.
char s_szSaneTwainVersion[33];
// Return buffers of GetVersion, shared by all callers; each call overwrites them.
char s_szVersion[32];
char s_szVersionDotted[16];

// Both slash kinds count everywhere; CfgPathCopy later turns either one into plat::kSeparator.
inline bool IsSeparator(char a_c)
{
    return a_c == '/' || a_c == '\\';
}

// Reads "<tag>" followed by a hexadecimal address ("0x" optional) from a start-up text.
const void* AddressAfter(const char* a_szText, const char* a_szTag)
{
    // Only the first occurrence of the tag counts. For example "<cfgtagptr>0x1000" gives address
    // 0x1000. A missing tag gives null, and so does text with no hex digits, because strtoull then
    // returns 0.
    const char* l_p = strstr(a_szText, a_szTag);
    if (l_p == nullptr)
    {
        return nullptr;
    }
    l_p += strlen(a_szTag);
    if (l_p[0] == '0' && (l_p[1] == 'x' || l_p[1] == 'X'))
    {
        l_p += 2;
    }
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(strtoull(l_p, nullptr, 16)));
}

// Counts rows up to the row whose name is null; a null table counts 0.
uint32_t LocalCount(const OsCfgLocalRow* a_posrow)
{
    uint32_t l_u32 = 0;
    while (a_posrow != nullptr && a_posrow[l_u32].szName != nullptr)
    {
        ++l_u32;
    }
    return l_u32;
}

// Linear, case-insensitive search that returns the row's id; the first match wins on duplicate
// names. Returns 0 when not found or when the table or the name is null, which callers treat as
// unknown.
uint32_t LocalFind(const OsCfgLocalRow* a_posrow, const char* a_szName)
{
    for (uint32_t l_u32 = 0; a_posrow != nullptr && a_szName != nullptr && a_posrow[l_u32].szName != nullptr;
         ++l_u32)
    {
        if (CfgStrICmp(a_posrow[l_u32].szName, a_szName) == 0)
        {
            return a_posrow[l_u32].u32Id;
        }
    }
    return 0;
}

// Local values sit in one flat row-major array, with one row per local section and one column per
// local tag. With 4 local tags, section 1001 and tag 1002 give index 1*4+2 = 6. Returns null
// without data or when either id lies outside the counted rows.
const char** LocalSlot(COsCfgImpl* a_pimpl, uint32_t a_u32Section, uint32_t a_u32Tag)
{
    if (a_pimpl->m_ppszLocalData == nullptr || a_u32Section < 1000 || a_u32Tag < 1000 ||
        a_u32Section >= 1000 + a_pimpl->m_u32LocalSections || a_u32Tag >= 1000 + a_pimpl->m_u32LocalTags)
    {
        return nullptr;
    }
    return &a_pimpl->m_ppszLocalData[(a_u32Section - 1000) * a_pimpl->m_u32LocalTags + (a_u32Tag - 1000)];
}

// Lets a value point into a buffer of the record.
void Point(COsCfgImpl* a_pimpl, uint32_t a_u32Tag, const char* a_sz)
{
    // Stores the pointer, not a copy, and only in the main section, so the buffer must outlive its
    // use as a value.
    a_pimpl->m_apszValue[OS_CFGSECTION_MAIN][a_u32Tag] = a_sz;
}
} // namespace

// ---- helpers shared by the configuration modules ----

bool CfgCopy(char* a_szDst, size_t a_sizetDst, const char* a_szSrc, const char* a_szWhat)
{
    // An unusable destination fails; a null source gives "" and succeeds.
    if (a_szDst == nullptr || a_sizetDst == 0)
    {
        return false;
    }
    if (a_szSrc == nullptr)
    {
        a_szDst[0] = 0;
        return true;
    }
    size_t l_sizet = strlen(a_szSrc);
    if (l_sizet < a_sizetDst)
    {
        // memmove lets the source overlap the destination.
        memmove(a_szDst, a_szSrc, l_sizet + 1);
        return true;
    }
    // Cuts and reports false. For example, a 4-byte destination and source "abcdef" give "abc".
    memmove(a_szDst, a_szSrc, a_sizetDst - 1);
    a_szDst[a_sizetDst - 1] = 0;
    OSLOG(64, "text cut to %d characters...<%s> <%s>", static_cast<int>(a_sizetDst - 1),
          a_szWhat != nullptr ? a_szWhat : "", a_szDst);
    return false;
}

bool CfgPathCopy(char* a_szDst, size_t a_sizetDst, const char* a_szSrc)
{
    if (a_szDst == nullptr || a_sizetDst == 0)
    {
        return false;
    }
    if (a_szSrc == nullptr)
    {
        a_szDst[0] = 0;
        return true;
    }
    // Work on a copy: the source may be the destination.
    char l_szTmp[OS_PATH_SIZE * 2];
    size_t l_sizetOut = 0;
    bool l_bCut = false;
    // Turns each separator into the platform one and collapses runs, so on a '/' platform
    // "a//b\\c" becomes "a/b/c".
    for (const char* l_p = a_szSrc; *l_p != 0; ++l_p)
    {
        char l_c = *l_p;
        if (IsSeparator(l_c))
        {
            if (l_sizetOut > 0 && l_szTmp[l_sizetOut - 1] == plat::kSeparator)
            {
                continue;
            }
            l_c = plat::kSeparator;
        }
        // Stops once the next character and the terminator would not both fit in the smaller of
        // the destination and the temporary. For example, a 4-byte destination and "abcd" give
        // "abc" and return false.
        if (l_sizetOut + 1 >= a_sizetDst || l_sizetOut + 1 >= sizeof(l_szTmp))
        {
            l_bCut = true;
            break;
        }
        l_szTmp[l_sizetOut++] = l_c;
    }
    l_szTmp[l_sizetOut] = 0;
    memcpy(a_szDst, l_szTmp, l_sizetOut + 1);
    if (l_bCut)
    {
        OSLOG(64, "path cut to %d characters...<%s>", static_cast<int>(a_sizetDst - 1), a_szDst);
    }
    return !l_bCut;
}

bool CfgPathAppend(char* a_szDst, size_t a_sizetDst, const char* a_szPiece)
{
    if (a_szDst == nullptr || a_sizetDst == 0)
    {
        return false;
    }
    char l_szTmp[OS_PATH_SIZE * 2 + 2];
    // Joins with one separator, and CfgPathCopy then collapses any doubled one, so "dir/" plus "x"
    // gives "dir/x". A null piece leaves a trailing separator.
    snprintf(l_szTmp, sizeof(l_szTmp), "%s%c%s", a_szDst, plat::kSeparator,
             a_szPiece != nullptr ? a_szPiece : "");
    return CfgPathCopy(a_szDst, a_sizetDst, l_szTmp);
}

const char* CfgPathLeaf(const char* a_szPath)
{
    if (a_szPath == nullptr)
    {
        return s_szEmpty;
    }
    const char* l_pLeaf = a_szPath;
    // Returns a pointer into the same string: "a/b/c.txt" gives "c.txt", a path without a
    // separator gives the whole string, and a trailing separator gives "".
    for (const char* l_p = a_szPath; *l_p != 0; ++l_p)
    {
        if (IsSeparator(*l_p))
        {
            l_pLeaf = l_p + 1;
        }
    }
    return l_pLeaf;
}

bool CfgPathRemoveLeaf(char* a_szPath)
{
    if (a_szPath == nullptr)
    {
        return false;
    }
    // Cuts at the last separator, so "a/b/c" becomes "a/b". Without a separator the string is left
    // unchanged and false is returned.
    char* l_pLast = nullptr;
    for (char* l_p = a_szPath; *l_p != 0; ++l_p)
    {
        if (IsSeparator(*l_p))
        {
            l_pLast = l_p;
        }
    }
    if (l_pLast == nullptr)
    {
        return false;
    }
    // The root keeps its separator.
    if (l_pLast == a_szPath)
    {
        l_pLast[1] = 0;
    }
    else
    {
        *l_pLast = 0;
    }
    return true;
}

bool CfgCreateDirectories(const char* a_szPath)
{
    if (a_szPath == nullptr || a_szPath[0] == 0)
    {
        return false;
    }
    char l_szPath[OS_PATH_SIZE];
    // Normalised first, so mixed separators reach the platform as one kind.
    CfgPathCopy(l_szPath, sizeof(l_szPath), a_szPath);
    if (plat::IsDirectory(l_szPath))
    {
        return true;
    }
    // Starting one past the first character keeps a leading separator from producing an empty
    // name. Each prefix is made in turn: "/a/b/c" creates "/a" and then "/a/b", and their results
    // are ignored.
    for (char* l_p = l_szPath + 1; *l_p != 0; ++l_p)
    {
        if (*l_p == plat::kSeparator)
        {
            *l_p = 0;
            plat::DirectoryCreate(l_szPath);
            *l_p = plat::kSeparator;
        }
    }
    // The result reports only the full path.
    return plat::DirectoryCreate(l_szPath);
}

int CfgStrICmp(const char* a_sz1, const char* a_sz2)
{
    // Null counts as "". Bytes are read as unsigned so tolower stays defined above 127, and the
    // sign of the result follows strcmp on the lowercased bytes.
    const unsigned char* l_p1 = reinterpret_cast<const unsigned char*>(a_sz1 != nullptr ? a_sz1 : "");
    const unsigned char* l_p2 = reinterpret_cast<const unsigned char*>(a_sz2 != nullptr ? a_sz2 : "");
    while (*l_p1 != 0 && tolower(*l_p1) == tolower(*l_p2))
    {
        ++l_p1;
        ++l_p2;
    }
    return tolower(*l_p1) - tolower(*l_p2);
}

int CfgStrNICmp(const char* a_sz1, const char* a_sz2, size_t a_sizet)
{
    const unsigned char* l_p1 = reinterpret_cast<const unsigned char*>(a_sz1 != nullptr ? a_sz1 : "");
    const unsigned char* l_p2 = reinterpret_cast<const unsigned char*>(a_sz2 != nullptr ? a_sz2 : "");
    // Compares at most a_sizet bytes and stops at the first difference or at the end of the first
    // string. "abcX" against "ABCy" with 3 gives 0.
    for (size_t l_sizet = 0; l_sizet < a_sizet; ++l_sizet)
    {
        int l_i = tolower(l_p1[l_sizet]) - tolower(l_p2[l_sizet]);
        if (l_i != 0 || l_p1[l_sizet] == 0)
        {
            return l_i;
        }
    }
    return 0;
}

int32_t CfgAtoi(const char* a_szText)
{
    if (a_szText == nullptr)
    {
        return 0;
    }
    // Base 0 follows C prefixes: "0x10" gives 16, "010" gives 8 and "12abc" gives 12. Null gives
    // 0.
    return static_cast<int32_t>(strtol(a_szText, nullptr, 0));
}

void CfgLower(char* a_sz)
{
    for (; a_sz != nullptr && *a_sz != 0; ++a_sz)
    {
        *a_sz = static_cast<char>(tolower(static_cast<unsigned char>(*a_sz)));
    }
}

bool CfgResourceRead(const char* a_szName, char* a_szBuffer, size_t a_sizetBuffer, size_t* a_psizetSize)
{
    // Outputs are cleared first, so every failure leaves an empty buffer and size 0.
    if (a_szBuffer != nullptr && a_sizetBuffer > 0)
    {
        a_szBuffer[0] = 0;
    }
    if (a_psizetSize != nullptr)
    {
        *a_psizetSize = 0;
    }
    if (a_szBuffer == nullptr || a_sizetBuffer == 0)
    {
        return false;
    }
    COsResource l_osresource;
    if (l_osresource.Load(OS_RESOURCE_LOCAL, a_szName, OS_RESOURCE_TYPE_RAWDATA) != OS_STS_SUCCESS ||
        l_osresource.GetData() == nullptr)
    {
        return false;
    }
    // Reports the full resource size even when the copy is cut. A 40-byte resource in a 32-byte
    // buffer copies 31 bytes and reports 40, which lets a caller detect the cut.
    size_t l_sizet = l_osresource.GetSize();
    if (a_psizetSize != nullptr)
    {
        *a_psizetSize = l_sizet;
    }
    // The text may or may not carry its terminator; the copy always has one.
    size_t l_sizetCopy = l_sizet < a_sizetBuffer - 1 ? l_sizet : a_sizetBuffer - 1;
    memcpy(a_szBuffer, l_osresource.GetData(), l_sizetCopy);
    a_szBuffer[l_sizetCopy] = 0;
    l_osresource.Unload();
    return true;
}

bool CfgModuleFileVersion(uint16_t a_au16Version[4])
{
    a_au16Version[0] = a_au16Version[1] = a_au16Version[2] = a_au16Version[3] = 0;
    // The address of this static lies inside the module holding this code, so ModulePathOf names
    // that module's file rather than the program's.
    static const int s_iAnchor = 0;
    char l_szPath[OS_PATH_SIZE * 4];
    if (!plat::ModulePathOf(&s_iAnchor, l_szPath, sizeof(l_szPath)))
    {
        return false;
    }
    COsResource l_osresource;
    if (l_osresource.Load(l_szPath, "VERSION", OS_RESOURCE_TYPE_RAWDATA) != OS_STS_SUCCESS ||
        l_osresource.GetData() == nullptr)
    {
        return false;
    }
    unsigned l_au[4] = {0, 0, 0, 0};
    // Parts that parse are still stored and the rest stay 0, but only four parsed parts return
    // true. Each part is narrowed to 16 bits, so 70000 becomes 4464.
    int l_n = sscanf(static_cast<const char*>(l_osresource.GetData()), "%u.%u.%u.%u", &l_au[0], &l_au[1],
                     &l_au[2], &l_au[3]);
    l_osresource.Unload();
    for (int l_i = 0; l_i < 4; ++l_i)
    {
        a_au16Version[l_i] = static_cast<uint16_t>(l_au[l_i]);
    }
    return l_n == 4;
}

// ---- COsCfg ----

COsCfg::COsCfg(const char* a_szUniqueName, EOSCFGENTITY a_eoscfgentity, const char* a_szCallerText,
               const OsCfgVersion* a_posversion)
    : m_poscfgimpl(nullptr)
{
    g_poscfg = this;

    // On failure m_poscfgimpl stays null, and every method then logs and returns null or
    // OS_STS_FAIL.
    m_poscfgimpl = new (std::nothrow) COsCfgImpl;
    if (m_poscfgimpl == nullptr)
    {
        OSLOG(64, "OsMemNew failed...");
        return;
    }
    // Zeroing gives every buffer "", every pointer null and every flag false before any field is
    // set.
    memset(static_cast<void*>(m_poscfgimpl), 0, sizeof(COsCfgImpl));
    OSLOG(4, "mem>>> addr:%p  size:%7d  new %s", static_cast<void*>(m_poscfgimpl),
          static_cast<int>(sizeof(COsCfgImpl)), "COsCfgImpl");
    COsCfgImpl* l_pimpl = m_poscfgimpl;
    l_pimpl->m_eoscfgentity = a_eoscfgentity;
    CfgCopy(l_pimpl->m_szUniqueName, sizeof(l_pimpl->m_szUniqueName), a_szUniqueName, "uniquename");
    l_pimpl->m_u32LogDirectoryStatus = OS_CFG_LOGDIR_NOTCREATED;
    l_pimpl->m_posfileLogLock = nullptr;

    // Without a version every version text stays "", and CfgAtoi reads each as 0.
    if (a_posversion != nullptr)
    {
        l_pimpl->m_osversion = *a_posversion;
    }

    if (a_szCallerText != nullptr && a_szCallerText[0] != 0)
    {
        l_pimpl->m_poslocalSections =
            static_cast<const OsCfgLocalRow*>(AddressAfter(a_szCallerText, "<cfgsectionptr>"));
        l_pimpl->m_poslocalTags =
            static_cast<const OsCfgLocalRow*>(AddressAfter(a_szCallerText, "<cfgtagptr>"));
        l_pimpl->m_ppszLocalData =
            static_cast<const char**>(const_cast<void*>(AddressAfter(a_szCallerText, "<cfgdataptr>")));
        l_pimpl->m_u32LocalSections = LocalCount(l_pimpl->m_poslocalSections);
        l_pimpl->m_u32LocalTags = LocalCount(l_pimpl->m_poslocalTags);
        // The three tables are used only together. If any is missing or empty, all are dropped,
        // and LocalSlot then rejects every local id.
        if (l_pimpl->m_u32LocalSections == 0 || l_pimpl->m_u32LocalTags == 0 ||
            l_pimpl->m_ppszLocalData == nullptr)
        {
            l_pimpl->m_poslocalSections = nullptr;
            l_pimpl->m_poslocalTags = nullptr;
            l_pimpl->m_ppszLocalData = nullptr;
            l_pimpl->m_u32LocalSections = 0;
            l_pimpl->m_u32LocalTags = 0;
        }
    }

    // SetDefaults points the table at these buffers. A file value replaces the table pointer, not
    // the buffer, so the buffers keep these defaults.
    CfgCopy(l_pimpl->m_szLogDebug, sizeof(l_pimpl->m_szLogDebug), "0", nullptr);
    CfgCopy(l_pimpl->m_szLogFilter, sizeof(l_pimpl->m_szLogFilter), "", nullptr);
    CfgCopy(l_pimpl->m_szDebugDisplayLength, sizeof(l_pimpl->m_szDebugDisplayLength), "512", nullptr);
    // A debugger stops the process at will: the monitors must not give up meanwhile.
    bool l_bDebugger = OsIsDebuggerPresent();
    CfgCopy(l_pimpl->m_szForceSocketMonitorTimeout, OS_CFG_SMALL_SIZE, l_bDebugger ? "99999" : "10", nullptr);
    CfgCopy(l_pimpl->m_szForceUsbMonitorTimeout, OS_CFG_SMALL_SIZE, l_bDebugger ? "99999" : "10", nullptr);
    CfgCopy(l_pimpl->m_szUiTimeout, OS_CFG_SMALL_SIZE, l_bDebugger ? "99999" : "0", nullptr);

    // Its status is not checked.
    SetDefaults();
    // A caller that checks the platform's last error after construction does not see one left by
    // the default-building steps.
    plat::SetLastError(0);
}

COsCfg::~COsCfg()
{
    if (m_poscfgimpl != nullptr)
    {
        OSLOG(4, "mem>>> addr:%p delete-object", static_cast<void*>(m_poscfgimpl));
        ProfileTableFree();
        // The environment snapshot and its pair table are released with free.
        if (m_poscfgimpl->m_pcEnvBlock != nullptr)
        {
            free(m_poscfgimpl->m_pcEnvBlock);
        }
        if (m_poscfgimpl->m_posenvpair != nullptr)
        {
            free(m_poscfgimpl->m_posenvpair);
        }
        // Closing the lock file releases this run's log directory, so a later prune may remove it.
        if (m_poscfgimpl->m_posfileLogLock != nullptr)
        {
            m_poscfgimpl->m_posfileLogLock->Close();
            OS_MEM_LOG_DELETE(m_poscfgimpl->m_posfileLogLock);
            delete m_poscfgimpl->m_posfileLogLock;
        }
        delete m_poscfgimpl;
        m_poscfgimpl = nullptr;
    }
    // Destroying some other instance leaves the live pointer alone.
    if (g_poscfg == this)
    {
        g_poscfg = nullptr;
    }
}

const char* COsCfg::GetValue(uint32_t a_u32Section, uint32_t a_u32Tag) const
{
    if (m_poscfgimpl == nullptr)
    {
        OSLOG(64, "m_poscfgimpl is null...");
        return nullptr;
    }
    // Only when both ids are local. A mixed pair such as (1001, 5) fails the range check below and
    // gives "".
    if (a_u32Section >= 1000 && a_u32Tag >= 1000)
    {
        const char** l_ppsz = LocalSlot(m_poscfgimpl, a_u32Section, a_u32Tag);
        return l_ppsz != nullptr && *l_ppsz != nullptr ? *l_ppsz : s_szEmpty;
    }
    if (a_u32Section < 1 || a_u32Section > OS_CFGSECTION_LAST || a_u32Tag < 1 || a_u32Tag > OS_CFGTAG_LAST)
    {
        return s_szEmpty;
    }
    // Built-in ids start at 1, so the table is indexed by the ids directly.
    const char* l_sz = m_poscfgimpl->m_apszValue[a_u32Section][a_u32Tag];
    return l_sz != nullptr ? l_sz : s_szEmpty;
}

const char* COsCfg::GetValueByName(const char* a_szSection, const char* a_szTag) const
{
    if (m_poscfgimpl == nullptr)
    {
        OSLOG(64, "m_poscfgimpl is null...");
        return nullptr;
    }
    // Local names are tried first, so a local table reusing a built-in name hides the built-in
    // value. A pair that is not wholly local falls through to the built-in name tables, where 0
    // means unknown.
    if (m_poscfgimpl->m_ppszLocalData != nullptr)
    {
        uint32_t l_u32Section = LocalFind(m_poscfgimpl->m_poslocalSections, a_szSection);
        uint32_t l_u32Tag = LocalFind(m_poscfgimpl->m_poslocalTags, a_szTag);
        if (l_u32Section != 0 && l_u32Tag != 0)
        {
            return GetValue(l_u32Section, l_u32Tag);
        }
    }
    uint32_t l_u32Section = CfgSectionFind(a_szSection);
    uint32_t l_u32Tag = CfgTagFind(a_szTag);
    if (l_u32Section == 0 || l_u32Tag == 0)
    {
        return s_szEmpty;
    }
    return GetValue(l_u32Section, l_u32Tag);
}

EOSSTS COsCfg::SetValue(uint32_t a_u32Section, uint32_t a_u32Tag, const char* a_szValue)
{
    if (m_poscfgimpl == nullptr)
    {
        OSLOG(64, "m_poscfgimpl is null...");
        return OS_STS_FAIL;
    }
    if (a_u32Section >= 1000 && a_u32Tag >= 1000)
    {
        // Fails when there are no local tables or an id lies beyond the counted rows; a mixed pair
        // is rejected by the range check below.
        const char** l_ppsz = LocalSlot(m_poscfgimpl, a_u32Section, a_u32Tag);
        if (l_ppsz == nullptr)
        {
            return OS_STS_BADARG;
        }
        *l_ppsz = a_szValue;
        return OS_STS_SUCCESS;
    }
    if (a_u32Section < 1 || a_u32Section > OS_CFGSECTION_LAST || a_u32Tag < 1 || a_u32Tag > OS_CFGTAG_LAST)
    {
        return OS_STS_BADARG;
    }
    m_poscfgimpl->m_apszValue[a_u32Section][a_u32Tag] = a_szValue;
    return OS_STS_SUCCESS;
}

EOSSTS COsCfg::SetDefaults()
{
    if (m_poscfgimpl == nullptr)
    {
        OSLOG(64, "m_poscfgimpl is null...");
        return OS_STS_FAIL;
    }
    COsCfgImpl* l_pimpl = m_poscfgimpl;

    // 1. Facts and brand texts the directories and values are built from.
    SystemInfoGather();
    CfgBrandLoad(l_pimpl);

    // 2. Directories.
    if (SetDirectories(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0) != OS_STS_SUCCESS)
    {
        OSLOG(1, "SetDirectories failed...");
        return OS_STS_FAIL;
    }

    OSLOG(4, "Setting configuration defaults...");
    // Every value is wiped, file values included, so a second call rebuilds from scratch. The file
    // image is cleared because values from an earlier load point into it.
    memset(static_cast<void*>(l_pimpl->m_apszValue), 0, sizeof(l_pimpl->m_apszValue));
    memset(l_pimpl->m_szFileData, 0, sizeof(l_pimpl->m_szFileData));

    // 5. Small buffers and literal defaults.
    Point(l_pimpl, OS_CFGTAG_DEBUG, l_pimpl->m_szLogDebug);
    Point(l_pimpl, OS_CFGTAG_DEBUGFILTER, l_pimpl->m_szLogFilter);
    Point(l_pimpl, OS_CFGTAG_DEBUGDISPLAYLENGTH, l_pimpl->m_szDebugDisplayLength);
    Point(l_pimpl, OS_CFGTAG_VERSION_MAJORNUM, l_pimpl->m_osversion.szMajor);
    Point(l_pimpl, OS_CFGTAG_VERSION_MINORNUM, l_pimpl->m_osversion.szMinor);
    Point(l_pimpl, OS_CFGTAG_VERSION_PATCHNUM, l_pimpl->m_osversion.szPatch);
    Point(l_pimpl, OS_CFGTAG_VERSION_BUILDNUM, l_pimpl->m_osversion.szBuild);
    Point(l_pimpl, OS_CFGTAG_VERSION_DAY, l_pimpl->m_osversion.szDay);
    Point(l_pimpl, OS_CFGTAG_VERSION_MONTH, l_pimpl->m_osversion.szMonth);
    Point(l_pimpl, OS_CFGTAG_VERSION_YEAR, l_pimpl->m_osversion.szYear);
    Point(l_pimpl, OS_CFGTAG_FORCESOCKETMONITORTIMEOUT, l_pimpl->m_szForceSocketMonitorTimeout);
    Point(l_pimpl, OS_CFGTAG_FORCEUSBMONITORTIMEOUT, l_pimpl->m_szForceUsbMonitorTimeout);
    Point(l_pimpl, OS_CFGTAG_UITIMEOUT, l_pimpl->m_szUiTimeout);
    CfgApplyDefaults(l_pimpl);

    // 6-7. The configuration file over the defaults.
    l_pimpl->m_lVersionMajor = CfgAtoi(GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_VERSION_MAJORNUM));
    l_pimpl->m_lVersionMinor = CfgAtoi(GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_VERSION_MINORNUM));
    EOSSTS l_eossts = LoadFile();
    // A missing file is normal and is not logged; a read failure is logged, but the defaults still
    // stand.
    if (l_eossts != OS_STS_SUCCESS && l_eossts != OS_STS_NOTFOUND)
    {
        OSLOG(64, "LoadFile failed...");
    }
    OSLOG(4, "Done setting configuration defaults...");

    // 8. A file that changes the version makes the values the version.
    if (CfgAtoi(GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_VERSION_MAJORNUM)) != l_pimpl->m_lVersionMajor ||
        CfgAtoi(GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_VERSION_MINORNUM)) != l_pimpl->m_lVersionMinor)
    {
        l_pimpl->m_bVersionFromValues = true;
    }

    // 9. A desktop from the file serves both desktop ids.
    const char* l_szDesktop = l_pimpl->m_apszValue[OS_CFGSECTION_MAIN][OS_CFGTAG_DESKTOPDIRECTORY];
    if (l_szDesktop != nullptr && l_szDesktop[0] != 0)
    {
        char l_szTmp[OS_PATH_SIZE];
        CfgCopy(l_szTmp, sizeof(l_szTmp), l_szDesktop, "DesktopDirectory");
        CfgCopy(l_pimpl->m_szDesktopDirectory, OS_PATH_SIZE, l_szTmp, "DesktopDirectory");
        CfgCopy(l_pimpl->m_szSharedDesktopDirectory, OS_PATH_SIZE, l_szTmp, "DesktopDirectory");
    }

    // 10. Directory values.
    Point(l_pimpl, OS_CFGTAG_LOGDIRECTORY, l_pimpl->m_szLogDirectory);
    Point(l_pimpl, OS_CFGTAG_HOMEDIRECTORY, l_pimpl->m_szHomeDirectory);
    Point(l_pimpl, OS_CFGTAG_HOMENAME, l_pimpl->m_szProgramFileName);
    Point(l_pimpl, OS_CFGTAG_ROOTCOMMONDIRECTORY, l_pimpl->m_szRootCommonDirectory);
    Point(l_pimpl, OS_CFGTAG_ROOTCOMMONDIRECTORYSHARED, l_pimpl->m_szSharedRootCommonDirectory);
    Point(l_pimpl, OS_CFGTAG_COMMONDIRECTORY, l_pimpl->m_szCommonDirectory);
    Point(l_pimpl, OS_CFGTAG_USERDIRECTORY, l_pimpl->m_szUserDirectory);
    Point(l_pimpl, OS_CFGTAG_DEVICEDIRECTORYSHARED, l_pimpl->m_szSharedDeviceDirectory);
    Point(l_pimpl, OS_CFGTAG_ROOTPATH, l_pimpl->m_szRootWriteableDirectory);
    Point(l_pimpl, OS_CFGTAG_ROOTPATHSHARED, l_pimpl->m_szSharedRootWriteableDirectory);
    Point(l_pimpl, OS_CFGTAG_USERROOTDIRECTORY, l_pimpl->m_szUserRootDirectory);
    Point(l_pimpl, OS_CFGTAG_USERROOTDIRECTORYSHARED, l_pimpl->m_szSharedUserRootDirectory);
    Point(l_pimpl, OS_CFGTAG_MODELDIRECTORY, l_pimpl->m_szModelDirectory);
    Point(l_pimpl, OS_CFGTAG_MODELDIRECTORYREAL, l_pimpl->m_szModelDirectoryReal);
    Point(l_pimpl, OS_CFGTAG_MULTIMEDIADIRECTORY, l_pimpl->m_szMultimediaDirectory);
    // The library name may be null, in which case "" is used.
    Point(l_pimpl, OS_CFGTAG_DRIVERNAME,
          l_pimpl->m_szLibraryName != nullptr ? l_pimpl->m_szLibraryName : s_szEmpty);
    Point(l_pimpl, OS_CFGTAG_DRIVERPATH, l_pimpl->m_szLibraryPath);
    Point(l_pimpl, OS_CFGTAG_SYSTEMDIRECTORY, l_pimpl->m_szSystemDirectory);
    Point(l_pimpl, OS_CFGTAG_TMPDIRECTORY, l_pimpl->m_szTmpDirectory);
    Point(l_pimpl, OS_CFGTAG_DESKTOPDIRECTORY, l_pimpl->m_szDesktopDirectory);
    Point(l_pimpl, OS_CFGTAG_SHAREDDESKTOPDIRECTORY, l_pimpl->m_szSharedDesktopDirectory);
    Point(l_pimpl, OS_CFGTAG_LOCALLOWDIRECTORY, l_pimpl->m_szLocalLowDirectory);

    // 11. The log goes to this run's file.
    if (g_poslog != nullptr)
    {
        // The bits are ORed, so a bit on in either the logger or the DEBUG value stays on. Logger
        // 0x4 and value "0x40" give 0x44.
        int32_t l_lDebug = static_cast<int32_t>(g_poslog->GetDebug()) |
                           CfgAtoi(GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_DEBUG));
        g_poslog->Configure(l_pimpl->m_szLogFilename, l_lDebug,
                            GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_DEBUGFILTER), nullptr);
    }

    // 12. Brand texts over the defaults.
    struct BrandPoint
    {
        const char* sz;
        uint32_t u32Tag;
    };
    const BrandPoint l_abrand[] = {
        {l_pimpl->m_szCompanyName, OS_CFGTAG_COMPANYNAME},
        {l_pimpl->m_szCompanyNameShort, OS_CFGTAG_COMPANYNAMESHORT},
        {l_pimpl->m_szCopyright, OS_CFGTAG_COPYRIGHT},
        {l_pimpl->m_szProductFamily, OS_CFGTAG_PRODUCTFAMILY},
        {l_pimpl->m_szProductName, OS_CFGTAG_PRODUCTNAME},
        {l_pimpl->m_szUrlCompany, OS_CFGTAG_URLCOMPANY},
        {l_pimpl->m_szUrlSupport, OS_CFGTAG_URLSUPPORT},
        {l_pimpl->m_szMacMfgIdentity, OS_CFGTAG_MACMFGIDENTITY},
    };
    // Only non-empty brand texts replace Brand entries; an empty one keeps whatever default or
    // file value is there.
    for (const BrandPoint& l_brand : l_abrand)
    {
        if (l_brand.sz[0] != 0)
        {
            l_pimpl->m_apszValue[OS_CFGSECTION_BRAND][l_brand.u32Tag] = l_brand.sz;
        }
    }
    if (l_pimpl->m_szCompanyName[0] != 0)
    {
        Point(l_pimpl, OS_CFGTAG_MANUFACTURER, l_pimpl->m_szCompanyName);
    }

    // 13. Log file; the firmware, tavik and UI directories end with a separator.
    Point(l_pimpl, OS_CFGTAG_VYMLOG, l_pimpl->m_szLogFilename);
    const char l_szSeparator[2] = {plat::kSeparator, 0};
    char* l_apszEnd[] = {l_pimpl->m_szFwDirectory, l_pimpl->m_szTavikDirectory, l_pimpl->m_szUiDirectory};
    // Adds one separator when it is missing, and an empty buffer becomes just the separator.
    // "/x/fw" becomes "/x/fw/". This happens only while the separator and terminator fit within
    // OS_PATH_SIZE.
    for (char* l_sz : l_apszEnd)
    {
        size_t l_sizet = strlen(l_sz);
        if (l_sizet == 0 || l_sz[l_sizet - 1] != plat::kSeparator)
        {
            if (l_sizet + 1 < OS_PATH_SIZE)
            {
                strcat(l_sz, l_szSeparator);
            }
        }
    }

    // 14.
    if (l_pimpl->m_eoscfgentity == OS_CFGENTITY_DRIVER &&
        GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_TAVIK_LOGPATH)[0] == 0)
    {
        Point(l_pimpl, OS_CFGTAG_TAVIK_LOGPATH, l_pimpl->m_szTavikDirectory);
    }

    // 15-16. UI settings and simulator files.
    struct FileDefault
    {
        uint32_t u32Tag;
        const char* szName;
        char* szBuffer;
    };
    const FileDefault l_afile[] = {{OS_CFGTAG_SETUP001INI, "setup001.ini", l_pimpl->m_szSetup001},
                                   {OS_CFGTAG_RAMSCANTXT, "ramscan.txt", l_pimpl->m_szRamscan}};
    for (const FileDefault& l_file : l_afile)
    {
        const char* l_szGiven = GetValue(OS_CFGSECTION_MAIN, l_file.u32Tag);
        char l_szTmp[OS_PATH_SIZE];
        // A given value (from the file or a default) is taken as it is; otherwise the name is
        // joined to a directory chosen by entity.
        if (l_szGiven[0] != 0)
        {
            CfgCopy(l_szTmp, sizeof(l_szTmp), l_szGiven, l_file.szName);
        }
        else
        {
            switch (l_pimpl->m_eoscfgentity)
            {
            case OS_CFGENTITY_UTILITY:
                CfgPathCopy(l_szTmp, sizeof(l_szTmp), l_pimpl->m_szCommonDirectory);
                break;
            case OS_CFGENTITY_APPLICATION:
            case OS_CFGENTITY_DRIVER:
            case OS_CFGENTITY_APPUTILITY:
            case OS_CFGENTITY_DLL:
                CfgPathCopy(l_szTmp, sizeof(l_szTmp), l_pimpl->m_szUserDirectory);
                break;
            default:
                OSLOG(64, "Unrecognized entity...%d", static_cast<int>(l_pimpl->m_eoscfgentity));
                CfgPathCopy(l_szTmp, sizeof(l_szTmp), l_pimpl->m_szUserDirectory);
                break;
            }
            CfgPathAppend(l_szTmp, sizeof(l_szTmp), l_file.szName);
        }
        // A ramscan file missing at the chosen path falls back to the home directory, even when
        // the path was given explicitly.
        if (l_file.u32Tag == OS_CFGTAG_RAMSCANTXT && !plat::PathExists(l_szTmp))
        {
            CfgPathCopy(l_szTmp, sizeof(l_szTmp), l_pimpl->m_szHomeDirectory);
            CfgPathAppend(l_szTmp, sizeof(l_szTmp), l_file.szName);
        }
        // The value is repointed at a member buffer, leaving no pointer into the file image or the
        // temporary.
        CfgCopy(l_file.szBuffer, OS_PATH_SIZE, l_szTmp, l_file.szName);
        Point(l_pimpl, l_file.u32Tag, l_file.szBuffer);
    }

    // 17.
    Point(l_pimpl, OS_CFGTAG_OSNAME, CfgOsName());
    Point(l_pimpl, OS_CFGTAG_CONSTINI, l_pimpl->m_szConfigFilename);
    Point(l_pimpl, OS_CFGTAG_CONSTINISHARED, l_pimpl->m_szSharedConfigFilename);

    // 18.
    if (CfgAtoi(GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_SANETWAINVERSION)) == 0)
    {
        GetEnv("SANETWAIN_VERSION", "00000000", sizeof(s_szSaneTwainVersion), s_szSaneTwainVersion, false);
        Point(l_pimpl, OS_CFGTAG_SANETWAINVERSION, s_szSaneTwainVersion);
    }

    // 19. The program, or the one a setting pretends to be.
    char l_szProgram[OS_PATH_SIZE];
    // If the program path cannot be found, the name stays empty.
    if (!plat::ProgramPath(l_szProgram, sizeof(l_szProgram)))
    {
        l_szProgram[0] = 0;
    }
    const char* l_szForce = GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_FORCEPROGRAMNAME);
    if (l_szForce[0] != 0)
    {
        OSLOG(4, "Real program is...<%s>", l_szProgram);
        CfgCopy(l_szProgram, sizeof(l_szProgram), l_szForce, "ForceProgramName");
    }
    OSLOG(4, "Program is...<%s>", l_szProgram);
    CfgCopy(l_pimpl->m_szApplication, OS_PATH_SIZE, l_szProgram, "Application");
    Point(l_pimpl, OS_CFGTAG_APPLICATION, l_pimpl->m_szApplication);

    // 20.
    CfgApplyHostFlags(l_pimpl, CfgPathLeaf(l_pimpl->m_szApplication));

    // 21.
    if (OsServicesIsTopLevel())
    {
        // Any pruning status is dropped; SetDefaults returns success once directories are set.
        LogDirectoriesPrune();
    }
    return OS_STS_SUCCESS;
}

EOSSTS COsCfg::LoadFile()
{
    if (m_poscfgimpl == nullptr)
    {
        OSLOG(64, "m_poscfgimpl is null...");
        return OS_STS_FAIL;
    }
    COsCfgImpl* l_pimpl = m_poscfgimpl;
    plat::FileHandle l_h = plat::FileOpen(l_pimpl->m_szSharedConfigFilename, plat::kOpenRead);
    if (l_h == plat::kInvalidFile)
    {
        return OS_STS_NOTFOUND;
    }
    // One byte short of the image keeps it terminated.
    size_t l_sizetDone = 0;
    bool l_bFailed = false;
    // Loops because a read may return fewer bytes. It stops at end of file, on an error, or when
    // the image is full, and any longer file is cut without notice.
    while (l_sizetDone < OS_CFG_FILEDATA_SIZE - 1)
    {
        int64_t l_s64 =
            plat::FileRead(l_h, l_pimpl->m_szFileData + l_sizetDone, OS_CFG_FILEDATA_SIZE - 1 - l_sizetDone);
        if (l_s64 < 0)
        {
            l_bFailed = true;
            break;
        }
        if (l_s64 == 0)
        {
            break;
        }
        l_sizetDone += static_cast<size_t>(l_s64);
    }
    plat::FileClose(l_h);
    if (l_bFailed)
    {
        OSLOG(1, "ReadFile failed...<%s>", l_pimpl->m_szSharedConfigFilename);
        // Clears any partial text.
        memset(l_pimpl->m_szFileData, 0, sizeof(l_pimpl->m_szFileData));
        return OS_STS_FAIL;
    }
    l_pimpl->m_szFileData[l_sizetDone] = 0;
    // Each CR and LF becomes a terminator, so every line is its own C string inside the image, and
    // a CRLF pair leaves an empty line that is skipped. Stored values point into this image until
    // the next SetDefaults clears it.
    for (size_t l_sizet = 0; l_sizet < l_sizetDone; ++l_sizet)
    {
        if (l_pimpl->m_szFileData[l_sizet] == '\r' || l_pimpl->m_szFileData[l_sizet] == '\n')
        {
            l_pimpl->m_szFileData[l_sizet] = 0;
        }
    }

    uint32_t l_u32Section = 0;
    uint32_t l_u32LocalSection = 0;
    // Editors may start the file with a UTF-8 byte-order mark.
    size_t l_sizetStart = 0;
    if (l_sizetDone >= 3 && memcmp(l_pimpl->m_szFileData, "\xEF\xBB\xBF", 3) == 0)
    {
        l_sizetStart = 3;
    }
    for (size_t l_sizet = l_sizetStart; l_sizet < l_sizetDone;)
    {
        char* l_szLine = l_pimpl->m_szFileData + l_sizet;
        size_t l_sizetLine = strlen(l_szLine);
        // Advances past the line and its terminator to the next line.
        l_sizet += l_sizetLine + 1;
        // Blank lines and lines starting with ';' are skipped.
        if (l_sizetLine == 0 || l_szLine[0] == ';')
        {
            continue;
        }
        if (l_szLine[0] == '[')
        {
            char l_szName[OS_PATH_SIZE];
            const char* l_pEnd = strchr(l_szLine, ']');
            // The name runs up to ']', or to the end of the line without one, so "[Brand]" gives
            // "Brand". An unknown section leaves both ids 0, and its keys are skipped until the
            // next header.
            size_t l_sizetName =
                l_pEnd != nullptr ? static_cast<size_t>(l_pEnd - l_szLine - 1) : l_sizetLine - 1;
            if (l_sizetName >= sizeof(l_szName))
            {
                l_sizetName = sizeof(l_szName) - 1;
            }
            memcpy(l_szName, l_szLine + 1, l_sizetName);
            l_szName[l_sizetName] = 0;
            l_u32Section = CfgSectionFind(l_szName);
            l_u32LocalSection =
                l_pimpl->m_ppszLocalData != nullptr ? LocalFind(l_pimpl->m_poslocalSections, l_szName) : 0;
            continue;
        }
        char* l_pEqual = strchr(l_szLine, '=');
        // Lines without '=' are ignored, as are lines before any known section.
        if (l_pEqual == nullptr || (l_u32Section == 0 && l_u32LocalSection == 0))
        {
            continue;
        }
        *l_pEqual = 0;
        const char* l_szValue = l_pEqual + 1;
        while (*l_szValue == ' ' || *l_szValue == '\t')
        {
            ++l_szValue;
        }
        // A name known both as a built-in and as a local section is read with built-in tags only.
        // Unknown keys are ignored, and a repeated key keeps its last value because SetValue
        // overwrites.
        if (l_u32Section != 0)
        {
            uint32_t l_u32Tag = CfgTagFind(l_szLine);
            if (l_u32Tag != 0)
            {
                SetValue(l_u32Section, l_u32Tag, l_szValue);
            }
        }
        else
        {
            uint32_t l_u32Tag = LocalFind(l_pimpl->m_poslocalTags, l_szLine);
            if (l_u32Tag != 0)
            {
                SetValue(l_u32LocalSection, l_u32Tag, l_szValue);
            }
        }
    }
    return OS_STS_SUCCESS;
}

const char* COsCfg::GetVersion(bool a_bDotted)
{
    if (m_poscfgimpl == nullptr)
    {
        OSLOG(64, "m_poscfgimpl is null...");
        return nullptr;
    }
    auto l_eight = [this]()
    {
        // Two digits per part: 2,0,0,0 give "02000000". A part of 100 or more widens the text
        // beyond eight digits.
        snprintf(s_szVersion, sizeof(s_szVersion), "%02d%02d%02d%02d",
                 CfgAtoi(GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_VERSION_MAJORNUM)),
                 CfgAtoi(GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_VERSION_MINORNUM)),
                 CfgAtoi(GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_VERSION_PATCHNUM)),
                 CfgAtoi(GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_VERSION_BUILDNUM)));
    };
    // The flag is set by SetDefaults step 8.
    if (m_poscfgimpl->m_bVersionFromValues)
    {
        l_eight();
    }
    else
    {
        // Suspend returns the earlier state, which is then restored, so the resource lookup stays
        // out of the log.
        int32_t l_lSuspend = g_poslog != nullptr ? g_poslog->Suspend(1) : 0;
        bool l_bFound = CfgResourceRead("VERSION", s_szVersion, sizeof(s_szVersion), nullptr);
        if (g_poslog != nullptr)
        {
            g_poslog->Suspend(l_lSuspend);
        }
        // A missing or empty VERSION resource falls back to the values.
        if (!l_bFound || s_szVersion[0] == 0)
        {
            l_eight();
        }
    }
    if (!a_bDotted)
    {
        return s_szVersion;
    }
    // Read as a decimal number: "02010300" gives 2010300, which is major 2, minor 1, patch 3 and
    // build 0, giving "2.1.3". Zero parts drop only from the end, and the minor part always shows.
    // Text that is not a number reads as 0 and gives "0.0".
    long l_l = strtol(s_szVersion, nullptr, 10);
    long l_lMajor = l_l / 1000000;
    long l_lMinor = l_l % 1000000 / 10000;
    long l_lPatch = l_l % 10000 / 100;
    long l_lBuild = l_l % 100;
    char l_szDotted[96];
    if (l_lBuild != 0)
    {
        snprintf(l_szDotted, sizeof(l_szDotted), "%ld.%ld.%ld.%ld", l_lMajor, l_lMinor, l_lPatch, l_lBuild);
    }
    else if (l_lPatch != 0)
    {
        snprintf(l_szDotted, sizeof(l_szDotted), "%ld.%ld.%ld", l_lMajor, l_lMinor, l_lPatch);
    }
    else
    {
        snprintf(l_szDotted, sizeof(l_szDotted), "%ld.%ld", l_lMajor, l_lMinor);
    }
    // A dotted text longer than 15 characters is cut.
    CfgCopy(s_szVersionDotted, sizeof(s_szVersionDotted), l_szDotted, "version");
    return s_szVersionDotted;
}

EOSSTS COsCfg::WriteReport(const char* a_szDirectory)
{
    if (m_poscfgimpl == nullptr)
    {
        OSLOG(64, "m_poscfgimpl is null...");
        return OS_STS_FAIL;
    }
    // The record-level writer does the work; this method only guards against a missing record.
    return CfgWriteReport(m_poscfgimpl, a_szDirectory);
}
