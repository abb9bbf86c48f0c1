#include "ui_sys.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/platform.h"

namespace uisys
{
uint64_t CurrentThreadId()
{
    return plat::CurrentThreadId();
}

bool GetEnv(const char* a_szName, char* a_szValue, size_t a_sizetValue)
{
    return plat::GetEnv(a_szName, a_szValue, a_sizetValue);
}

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
    if (a_szPath == nullptr || a_szPath[0] == '\0' || plat::DirectoryExists(a_szPath))
    {
        return false;
    }
    plat::FileHandle l_h = plat::FileOpen(a_szPath, plat::kOpenRead);
    if (l_h == plat::kInvalidFile)
    {
        plat::SetLastError(0);
        return false;
    }
    plat::FileClose(l_h);
    return true;
}

bool FullPath(const char* a_szPath, char* a_szFull, size_t a_sizetFull)
{
    if (a_szPath == nullptr || a_szFull == nullptr || a_sizetFull == 0)
    {
        return false;
    }
    if (a_szPath[0] == plat::kSeparator)
    {
        if (std::strlen(a_szPath) >= a_sizetFull)
        {
            return false;
        }
        std::memcpy(a_szFull, a_szPath, std::strlen(a_szPath) + 1);
        return true;
    }
    std::error_code l_ec;
    std::string l_dir = std::filesystem::current_path(l_ec).string();
    if (l_ec)
    {
        return false;
    }
    int l_n = std::snprintf(a_szFull, a_sizetFull, "%s%c%s", l_dir.c_str(), plat::kSeparator, a_szPath);
    if (l_n < 0 || static_cast<size_t>(l_n) >= a_sizetFull)
    {
        a_szFull[0] = '\0';
        return false;
    }
    return true;
}

bool ProgramPath(char* a_szPath, size_t a_sizetPath)
{
    return plat::ProgramPath(a_szPath, a_sizetPath);
}

uint64_t NowMs()
{
    return plat::MonotonicNs() / 1000000u;
}
} // namespace uisys
