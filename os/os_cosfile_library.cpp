// The shared-library half of COsFile: load, look up procedures, free.
#include <cstdio>
#include <cstring>

#include "os_coslog.h"
#include "os_cosfile.h"
#include "os_cosfile_impl.h"
#include "os_cosservices.h"
#include "os_cosstring.h"
#include "platform/platform.h"

namespace
{
// A library path gets the platform's extension when its last component has none.
bool LibraryPathWithExtension(const char* a_szLibrary, char* a_szPath, size_t a_sizetPath)
{
    // Fails when the name and its terminator do not fit. Only the part after the last '/' is
    // checked for a dot, so "dir.d/libx" still gets the platform extension, while "libx.1" is kept
    // as given.
    size_t l_sizet = strlen(a_szLibrary);
    if (l_sizet >= a_sizetPath)
    {
        return false;
    }
    memcpy(a_szPath, a_szLibrary, l_sizet + 1);
    const char* l_szSlash = strrchr(a_szPath, '/');
    const char* l_szName = l_szSlash != nullptr ? l_szSlash + 1 : a_szPath;
    if (strchr(l_szName, '.') == nullptr)
    {
        size_t l_sizetExt = strlen(plat::kLibraryExtension);
        // The extension and the terminator must fit together. With a 16-byte buffer, a
        // 12-character name plus a 4-character extension makes 16 characters, which is refused.
        if (l_sizet + l_sizetExt >= a_sizetPath)
        {
            return false;
        }
        memcpy(a_szPath + l_sizet, plat::kLibraryExtension, l_sizetExt + 1);
    }
    return true;
}

// Appends the Itanium C++ ABI <source-name> (length and identifier) of a_sizet bytes.
bool AppendSourceName(char* a_szName, size_t a_sizetName, const char* a_szId, size_t a_sizet)
{
    // Appends after whatever the buffer already holds: for a_szId "Sim" and a_sizet 3 it adds
    // "3Sim". The %.*s precision takes exactly a_sizet bytes, so a_szId may point into a longer
    // string. Truncation or an snprintf error returns false.
    size_t l_sizetUsed = strlen(a_szName);
    int l_i = snprintf(a_szName + l_sizetUsed, a_sizetName - l_sizetUsed, "%zu%.*s", a_sizet,
                       static_cast<int>(a_sizet), a_szId);
    return l_i > 0 && static_cast<size_t>(l_i) < a_sizetName - l_sizetUsed;
}
} // namespace

void* OsFileProgramModule()
{
    // Returns the platform handle of the running program, typed void* like the a_pvModule argument
    // of SharedLibraryGetProc.
    return plat::LibraryProgram();
}

EOSSTS COsFile::SharedLibraryLoad(const char* a_szLibrary, EOSFILEOPEN a_eosfileopen,
                                  const char* a_szAlternate, uint32_t a_u32Flags)
{
    OSLOG(4, "SharedLibraryLoad(%s,%d,%s,0x%x)", a_szLibrary != nullptr ? a_szLibrary : "",
          static_cast<int>(a_eosfileopen), a_szAlternate != nullptr ? a_szAlternate : "", a_u32Flags);
    // The checks run in this order. A missing impl, or an alternate without a leading '+', fails
    // with OS_STS_FAIL before a null library name can be reported as OS_STS_BADARG.
    if (m_posfileimpl == nullptr)
    {
        OSLOG(64, "m_posfileimpl is null...");
        return OS_STS_FAIL;
    }
    if (a_szAlternate != nullptr && a_szAlternate[0] != '+')
    {
        OSLOG(64, "Alternate library must started with + sign");
        return OS_STS_FAIL;
    }
    if (a_szLibrary == nullptr)
    {
        OSLOG(1, "a_szLibrary is NULL...");
        return OS_STS_BADARG;
    }
    if (a_eosfileopen != EOSFILEOPEN_NEW && a_eosfileopen != EOSFILEOPEN_EXISTING)
    {
        OSLOG(1, "Unrecognized a_eosfileopen...%d", static_cast<int>(a_eosfileopen));
        return OS_STS_BADARG;
    }

    // One library per object: a library still held would otherwise be lost.
    SharedLibraryFree();

    // The alternate name is the library name with the text after '+' appended: "core" with "+_dbg"
    // gives "core_dbg". It is built before any extension is added, so the retry passes through
    // LibraryPathWithExtension on its own.
    char l_szAlternatePath[OS_PATH_SIZE] = "";
    if (a_szAlternate != nullptr)
    {
        SStrCpy(l_szAlternatePath, sizeof(l_szAlternatePath), a_szLibrary);
        SStrCat(l_szAlternatePath, sizeof(l_szAlternatePath), a_szAlternate + 1);
    }
    char l_szPath[OS_PATH_SIZE];
    // When the name does not fit, no load is tried and control goes straight to the alternate or
    // to failure.
    const bool l_bPathFits = LibraryPathWithExtension(a_szLibrary, l_szPath, sizeof(l_szPath));

    if (a_eosfileopen == EOSFILEOPEN_NEW)
    {
        plat::LibraryHandle l_h = nullptr;
        try
        {
            // A library built on these services starts with the program's settings.
            OsServicesPublishArguments();
            OSLOG(4, "LoadLibrary(%s) - new", a_szLibrary);
            if (l_bPathFits)
            {
                l_h = plat::LibraryLoad(l_szPath, (a_u32Flags & OS_FILE_LOAD_ALTERED_SEARCH_PATH) != 0);
            }
        }
        catch (...)
        {
            OSLOG(1, "LoadLibrary threw an exception...%s", a_szLibrary);
            l_h = nullptr;
        }
        if (l_h != nullptr)
        {
            OSLOG(4, "LoadLibrary succeeded...<%s>", a_szLibrary);
            OSLOG(4, "SharedLibrary: load %p <%s>", l_h, l_szPath);
            // Setting m_u32Owned to 1 marks a handle this object loaded itself. That is the only
            // kind SharedLibraryFree passes to plat::LibraryFree.
            m_posfileimpl->m_hModule = l_h;
            m_posfileimpl->m_u32Owned = 1;
            return OS_STS_SUCCESS;
        }
        if (a_szAlternate != nullptr)
        {
            plat::SetLastError(0);
            // The retry passes no alternate, so at most one further attempt is made, and its
            // status is returned unchanged.
            return SharedLibraryLoad(l_szAlternatePath, EOSFILEOPEN_NEW, nullptr, 0);
        }
        OSLOG(4, "LoadLibrary failed...<%s>", a_szLibrary);
        OSLOG(4, "LoadLibrary: %s", plat::LibraryErrorText());
        m_posfileimpl->m_u32Owned = 0;
        plat::SetLastError(0);
        return OS_STS_FAIL;
    }

    OSLOG(4, "LoadLibrary(%s) - existing", a_szLibrary);
    // An EXISTING request only finds a library already present in the process and never marks it
    // owned. SharedLibraryFree therefore just forgets the handle.
    m_posfileimpl->m_u32Owned = 0;
    plat::LibraryHandle l_h = l_bPathFits ? plat::LibraryFind(l_szPath) : nullptr;
    if (l_h != nullptr)
    {
        OSLOG(4, "SharedLibrary: load %p <%s>", l_h, l_szPath);
        m_posfileimpl->m_hModule = l_h;
        return OS_STS_SUCCESS;
    }
    plat::SetLastError(0);
    if (a_szAlternate != nullptr)
    {
        return SharedLibraryLoad(l_szAlternatePath, EOSFILEOPEN_EXISTING, nullptr, 0);
    }
    return OS_STS_FAIL;
}

void* COsFile::SharedLibraryGetProc(const char* a_szProcedure, void* a_pvModule, EOSFILEPROC a_eosfileproc)
{
    if (m_posfileimpl == nullptr)
    {
        OSLOG(64, "m_posfileimpl is null...");
        return nullptr;
    }
    if (a_szProcedure == nullptr)
    {
        OSLOG(1, "a_szProcedure is NULL...");
        return nullptr;
    }
    // OS_FILE_MODULE_SELF selects the library loaded through this object. Any other value, null
    // included, goes to the platform lookup as a handle.
    plat::LibraryHandle l_h = a_pvModule;
    if (a_pvModule == OS_FILE_MODULE_SELF)
    {
        if (m_posfileimpl->m_hModule == nullptr)
        {
            OSLOG(1, "Must open a library first...");
            return nullptr;
        }
        l_h = m_posfileimpl->m_hModule;
    }

    if (a_eosfileproc == EOSFILEPROC_PLAIN)
    {
        // A plain lookup uses the name unchanged and returns null when the symbol is absent.
        void* l_pv = plat::LibrarySymbol(l_h, a_szProcedure);
        plat::SetLastError(0);
        return l_pv;
    }
    if (a_eosfileproc != EOSFILEPROC_OSXMLCALLBACK && a_eosfileproc != EOSFILEPROC_SIMCALLBACK)
    {
        OSLOG(64, "Unrecognized %d...", static_cast<int>(a_eosfileproc));
        return nullptr;
    }

    // The text is [scope::]...Class_name: the scopes are namespaces (or enclosing classes),
    // the class is the name up to its first "_".
    const char* l_szProc = a_szProcedure;
    // Moves l_szProc past the last "::". In "app::net::Peer_Open" it ends on "Peer_Open", and the
    // scopes are "app" and "net".
    for (const char* l_sz = strstr(a_szProcedure, "::"); l_sz != nullptr; l_sz = strstr(l_sz + 2, "::"))
    {
        l_szProc = l_sz + 2;
    }
    const char* l_szUnderscore = strchr(l_szProc, '_');
    if (l_szUnderscore == nullptr || l_szUnderscore == l_szProc || *l_szProc == 0)
    {
        OSLOG(64, "Badly constructed szProcedure...<%s>", a_szProcedure);
        return nullptr;
    }
    const char* l_szRecord =
        a_eosfileproc == EOSFILEPROC_OSXMLCALLBACK ? "P13OsXmlCallback" : "P11SimCallback";

    // Itanium C++ ABI: _ZN <scopes> <class> <name> E <parameter>; a static member is named
    // the same whatever its access, so the private, protected and public tries are one.
    char l_aszNames[2][OS_PATH_SIZE * 2];
    int l_iNames = 0;
    // Try 0 names a static member of the class before the first '_'. Try 1, only for SimCallback,
    // names a free function in the same scopes. For "ns::Foo_Bar" the two names are
    // "_ZN2ns3Foo7Foo_BarEP11SimCallback" and "_ZN2ns7Foo_BarEP11SimCallback". With no scopes the
    // second becomes "_Z7Foo_BarP11SimCallback".
    for (int l_iTry = 0; l_iTry < 2; l_iTry++)
    {
        const bool l_bMember = l_iTry == 0;
        if (!l_bMember && a_eosfileproc != EOSFILEPROC_SIMCALLBACK)
        {
            break;
        }
        char* l_szName = l_aszNames[l_iNames];
        // A name is nested only when it has scopes or a class, and only nested names take the
        // closing 'E'.
        const bool l_bNested = l_bMember || l_szProc != a_szProcedure;
        strcpy(l_szName, l_bNested ? "_ZN" : "_Z");
        bool l_bFits = true;
        const char* l_szScope = a_szProcedure;
        while (l_bFits && l_szScope < l_szProc)
        {
            // Each scope runs up to the next "::". One always exists here, because l_szScope stays
            // before l_szProc.
            const char* l_szEnd = strstr(l_szScope, "::");
            l_bFits = AppendSourceName(l_szName, sizeof(l_aszNames[0]), l_szScope,
                                       static_cast<size_t>(l_szEnd - l_szScope));
            l_szScope = l_szEnd + 2;
        }
        if (l_bMember)
        {
            l_bFits = l_bFits && AppendSourceName(l_szName, sizeof(l_aszNames[0]), l_szProc,
                                                  static_cast<size_t>(l_szUnderscore - l_szProc));
        }
        l_bFits = l_bFits && AppendSourceName(l_szName, sizeof(l_aszNames[0]), l_szProc, strlen(l_szProc));
        if (l_bFits)
        {
            SStrCatf(l_szName, sizeof(l_aszNames[0]), "%s%s", l_bNested ? "E" : "", l_szRecord);
        }
        if (!l_bFits || l_szName[0] == 0)
        {
            OSLOG(64, "Badly constructed szProcedure...<%s>", a_szProcedure);
            return nullptr;
        }
        l_iNames++;
    }
    // Candidates are tried in build order, so a static member wins over a free function with the
    // same name.
    for (int l_i = 0; l_i < l_iNames; l_i++)
    {
        void* l_pv = plat::LibrarySymbol(l_h, l_aszNames[l_i]);
        if (l_pv != nullptr)
        {
            plat::SetLastError(0);
            return l_pv;
        }
    }
    plat::SetLastError(0);
    // Only the last name tried is logged.
    OSLOG(64, "::GetProcAddress failed...<%s>", l_aszNames[l_iNames - 1]);
    return nullptr;
}

void COsFile::SharedLibraryFree()
{
    if (m_posfileimpl == nullptr || m_posfileimpl->m_hModule == nullptr)
    {
        return;
    }
    OSLOG(4, "SharedLibrary: free %p", m_posfileimpl->m_hModule);
    // A handle found with EOSFILEOPEN_EXISTING is dropped, not freed, because this object did not
    // load it.
    if (m_posfileimpl->m_u32Owned == 1)
    {
        plat::LibraryFree(m_posfileimpl->m_hModule);
    }
    m_posfileimpl->m_hModule = nullptr;
    m_posfileimpl->m_u32Owned = 0;
}

bool COsFile::SharedLibraryIsLoaded()
{
    if (m_posfileimpl == nullptr)
    {
        OSLOG(64, "m_posfileimpl is null...");
        return false;
    }
    return m_posfileimpl->m_hModule != nullptr;
}

bool SharedLibraryExists(const char* a_szFilename)
{
    if (a_szFilename == nullptr)
    {
        OSLOG(64, "a_szFilename is null...");
        return false;
    }
    if (a_szFilename[0] == 0)
    {
        OSLOG(64, "a_szFilename is empty...");
        return false;
    }
    // An extension in the name is only logged, not rejected. The platform extension is still
    // appended after it.
    if (strstr(a_szFilename, ".so") != nullptr || strstr(a_szFilename, ".SO") != nullptr)
    {
        OSLOG(64, "badly formed name (don't include the extension!)...");
    }
    char l_szName[OS_PATH_SIZE];
    if (OsFilePathCopy(l_szName, sizeof(l_szName), a_szFilename) != OS_STS_SUCCESS)
    {
        return false;
    }
    SStrCat(l_szName, sizeof(l_szName), plat::kLibraryExtension);
    // Unlike LibraryPathWithExtension, this always adds the extension, even when the name already
    // holds a dot.
    return l_szName[0] != 0 && OsFileExists(l_szName);
}
