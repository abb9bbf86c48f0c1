// POSIX back end: environment, program path, home directory. Calls getenv, setenv,
// unsetenv, readlink, dladdr, getpwuid_r.
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include "../platform_env.h"

namespace plat
{
namespace
{
bool CopyOut(const char* a_szSource, char* a_szBuffer, size_t a_sizetBuffer)
{
    size_t l_n = strlen(a_szSource);
    if (l_n >= a_sizetBuffer)
    {
        a_szBuffer[0] = 0;
        return false;
    }
    memcpy(a_szBuffer, a_szSource, l_n + 1);
    return true;
}
} // namespace

bool GetEnv(const char* a_szName, char* a_szValue, size_t a_sizetValue)
{
    if (a_szValue == nullptr || a_sizetValue == 0)
    {
        return false;
    }
    a_szValue[0] = 0;
    if (a_szName == nullptr)
    {
        return false;
    }
    const char* l_sz = getenv(a_szName);
    if (l_sz == nullptr)
    {
        return false;
    }
    return CopyOut(l_sz, a_szValue, a_sizetValue);
}

bool HasEnv(const char* a_szName)
{
    return a_szName != nullptr && getenv(a_szName) != nullptr;
}

bool SetEnv(const char* a_szName, const char* a_szValue)
{
    if (a_szName == nullptr || a_szName[0] == 0 || strchr(a_szName, '=') != nullptr)
    {
        return false;
    }
    return (a_szValue != nullptr ? setenv(a_szName, a_szValue, 1) : unsetenv(a_szName)) == 0;
}

bool ProgramPath(char* a_szPath, size_t a_sizetPath)
{
    if (a_szPath == nullptr || a_sizetPath == 0)
    {
        return false;
    }
    ssize_t l_n = readlink("/proc/self/exe", a_szPath, a_sizetPath - 1);
    if (l_n <= 0 || static_cast<size_t>(l_n) >= a_sizetPath - 1)
    {
        a_szPath[0] = 0;
        return false;
    }
    a_szPath[l_n] = 0;
    return true;
}

bool ModulePathOf(const void* a_pvAddress, char* a_szPath, size_t a_sizetPath)
{
    if (a_szPath == nullptr || a_sizetPath == 0)
    {
        return false;
    }
    Dl_info l_info;
    if (dladdr(a_pvAddress, &l_info) == 0 || l_info.dli_fname == nullptr || l_info.dli_fname[0] == 0)
    {
        a_szPath[0] = 0;
        return false;
    }
    // The main program is reported by the name it was started with; prefer its full path.
    void* l_pvMain = dlopen(nullptr, RTLD_NOW | RTLD_NOLOAD);
    Dl_info l_infoMain;
    bool l_bIsMain = false;
    if (l_pvMain != nullptr)
    {
        void* l_pvSym = dlsym(l_pvMain, "main");
        l_bIsMain = l_pvSym != nullptr && dladdr(l_pvSym, &l_infoMain) != 0 &&
                    l_infoMain.dli_fbase == l_info.dli_fbase;
        dlclose(l_pvMain);
    }
    if (l_bIsMain || strchr(l_info.dli_fname, '/') == nullptr)
    {
        return ProgramPath(a_szPath, a_sizetPath);
    }
    return CopyOut(l_info.dli_fname, a_szPath, a_sizetPath);
}

bool HomeDirectory(char* a_szPath, size_t a_sizetPath)
{
    if (a_szPath == nullptr || a_sizetPath == 0)
    {
        return false;
    }
    const char* l_szHome = getenv("HOME");
    if (l_szHome != nullptr && l_szHome[0] == '/')
    {
        return CopyOut(l_szHome, a_szPath, a_sizetPath);
    }
    struct passwd l_pw;
    struct passwd* l_ppw = nullptr;
    char l_acBuffer[4096];
    if (getpwuid_r(getuid(), &l_pw, l_acBuffer, sizeof(l_acBuffer), &l_ppw) != 0 || l_ppw == nullptr ||
        l_ppw->pw_dir == nullptr)
    {
        a_szPath[0] = 0;
        return false;
    }
    return CopyOut(l_ppw->pw_dir, a_szPath, a_sizetPath);
}
} // namespace plat
