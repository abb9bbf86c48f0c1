#include "ui_sys.h"

#include "os_coscfg.h"
#include "os_cosfile.h"
#include "os_costhread.h"
#include "platform/platform.h"

namespace uisys
{
uint64_t CurrentThreadId()
{
    return OsThreadCurrentThreadId();
}

bool GetEnv(const char* a_szName, char* a_szValue, size_t a_sizetValue)
{
    return COsCfg::GetEnv(a_szName, nullptr, a_sizetValue, a_szValue, false) == OS_STS_SUCCESS;
}

// The library has no terminal query: these two stay on the platform layer.
bool StdoutIsTerminal()
{
    return plat::IsTerminal(plat::kStdout);
}

bool StdinIsTerminal()
{
    return plat::IsTerminal(plat::kStdin);
}

bool FileExists(const char* a_szPath)
{
    if (a_szPath == nullptr || a_szPath[0] == '\0')
    {
        return false;
    }
    // A directory opens for reading too, but a read of it fails.
    COsFile l_osfile;
    if (l_osfile.Open(a_szPath, EOSFILEOPEN_EXISTING, EOSFILEACCESS_READ, EOSFILESHARE_READWRITE) !=
        OS_STS_SUCCESS)
    {
        return false;
    }
    char l_c;
    uint32_t l_u32Read = 0;
    return l_osfile.Read(&l_c, 1, &l_u32Read) == OS_STS_SUCCESS;
}

bool FullPath(const char* a_szPath, char* a_szFull, size_t a_sizetFull)
{
    if (a_szPath == nullptr || a_szFull == nullptr || a_sizetFull == 0)
    {
        return false;
    }
    return OsFilePathAbsolute(a_szFull, a_sizetFull, a_szPath) == OS_STS_SUCCESS;
}

// The library keeps no path of the running program that is not lower-cased or open to a
// configured override: this stays on the platform layer.
bool ProgramPath(char* a_szPath, size_t a_sizetPath)
{
    return plat::ProgramPath(a_szPath, a_sizetPath);
}

// The library's clocks are wall clocks; a monotonic one stays on the platform layer.
uint64_t NowMs()
{
    return plat::MonotonicNs() / 1000000u;
}
} // namespace uisys
