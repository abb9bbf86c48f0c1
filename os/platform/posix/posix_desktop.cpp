// POSIX back end: desktop services. Calls isatty, read, write, access, posix_spawn,
// waitpid, getenv, and the X11 client and XTest libraries through dlopen when they are
// installed (nothing is linked against them).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <new>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "../platform_desktop.h"
#include "../platform_error.h"

extern char** environ;

namespace plat
{
namespace
{
void WriteAll(int a_fd, const char* a_pc, size_t a_sizet)
{
    while (a_sizet > 0)
    {
        ssize_t l_n = write(a_fd, a_pc, a_sizet);
        if (l_n < 0 && errno == EINTR)
        {
            continue;
        }
        if (l_n <= 0)
        {
            return;
        }
        a_pc += l_n;
        a_sizet -= static_cast<size_t>(l_n);
    }
}
} // namespace

bool StandardErrorIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

void StandardErrorWrite(const char* a_pc, size_t a_sizet)
{
    fflush(stderr);
    WriteAll(STDERR_FILENO, a_pc, a_sizet);
}

void StandardOutputWrite(const char* a_pc, size_t a_sizet)
{
    fflush(stdout);
    WriteAll(STDOUT_FILENO, a_pc, a_sizet);
}

bool StandardInputReadLine(char* a_szLine, size_t a_sizetLine)
{
    if (a_szLine == nullptr || a_sizetLine == 0)
    {
        return false;
    }
    size_t l_sizet = 0;
    while (l_sizet + 1 < a_sizetLine)
    {
        char l_c;
        ssize_t l_n = read(STDIN_FILENO, &l_c, 1);
        if (l_n < 0 && errno == EINTR)
        {
            continue;
        }
        if (l_n <= 0)
        {
            break;
        }
        a_szLine[l_sizet++] = l_c;
        if (l_c == '\n')
        {
            break;
        }
    }
    a_szLine[l_sizet] = 0;
    return l_sizet > 0;
}

bool ProgramFind(const char* a_szName, char* a_szPath, size_t a_sizetPath)
{
    if (a_szName == nullptr || a_szName[0] == 0 || strchr(a_szName, '/') != nullptr)
    {
        SetLastError(EINVAL);
        return false;
    }
    const char* l_szPath = getenv("PATH");
    std::string l_path = l_szPath != nullptr ? l_szPath : "/usr/bin:/bin";
    size_t l_start = 0;
    while (l_start <= l_path.size())
    {
        size_t l_end = l_path.find(':', l_start);
        if (l_end == std::string::npos)
        {
            l_end = l_path.size();
        }
        std::string l_dir = l_path.substr(l_start, l_end - l_start);
        // An empty entry would mean the current directory: not a place to take programs from.
        if (!l_dir.empty() && l_dir[0] == '/')
        {
            std::string l_candidate = l_dir + "/" + a_szName;
            if (access(l_candidate.c_str(), X_OK) == 0 && l_candidate.size() < a_sizetPath)
            {
                memcpy(a_szPath, l_candidate.c_str(), l_candidate.size() + 1);
                return true;
            }
        }
        l_start = l_end + 1;
    }
    SetLastError(ENOENT);
    return false;
}

bool ProgramRun(const char* a_szPath, const char* const* a_aszArgv, const void* a_pvInput,
                size_t a_sizetInput, bool a_bWait, int* a_piExit)
{
    int l_afd[2] = {-1, -1};
    if (a_bWait && pipe2(l_afd, O_CLOEXEC) != 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    posix_spawn_file_actions_t l_actions;
    posix_spawn_file_actions_init(&l_actions);
    if (a_bWait)
    {
        posix_spawn_file_actions_adddup2(&l_actions, l_afd[0], STDIN_FILENO);
    }
    else
    {
        posix_spawn_file_actions_addopen(&l_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    pid_t l_pid = -1;
    int l_iErr =
        posix_spawn(&l_pid, a_szPath, &l_actions, nullptr, const_cast<char* const*>(a_aszArgv), environ);
    posix_spawn_file_actions_destroy(&l_actions);
    if (a_bWait)
    {
        close(l_afd[0]);
    }
    if (l_iErr != 0)
    {
        if (a_bWait)
        {
            close(l_afd[1]);
        }
        SetLastError(static_cast<uint32_t>(l_iErr));
        return false;
    }
    if (!a_bWait)
    {
        std::thread(
            [l_pid]
            {
                int l_iStatus;
                while (waitpid(l_pid, &l_iStatus, 0) < 0 && errno == EINTR)
                {
                }
            })
            .detach();
        return true;
    }
    // A reader that ends early must not kill us with SIGPIPE.
    sigset_t l_sigsetPipe;
    sigset_t l_sigsetOld;
    sigemptyset(&l_sigsetPipe);
    sigaddset(&l_sigsetPipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &l_sigsetPipe, &l_sigsetOld);
    WriteAll(l_afd[1], static_cast<const char*>(a_pvInput), a_pvInput != nullptr ? a_sizetInput : 0);
    close(l_afd[1]);
    timespec l_tsZero = {0, 0};
    while (sigtimedwait(&l_sigsetPipe, nullptr, &l_tsZero) > 0)
    {
    }
    pthread_sigmask(SIG_SETMASK, &l_sigsetOld, nullptr);
    int l_iStatus = 0;
    while (waitpid(l_pid, &l_iStatus, 0) < 0)
    {
        if (errno != EINTR)
        {
            SetLastErrorFromSystem();
            return false;
        }
    }
    if (a_piExit != nullptr)
    {
        *a_piExit = WIFEXITED(l_iStatus) ? WEXITSTATUS(l_iStatus) : 128 + WTERMSIG(l_iStatus);
    }
    return true;
}

namespace
{
// The few entry points of the X client and XTest libraries that key strokes need.
struct XKeyboard
{
    void* pvX11 = nullptr;
    void* pvXtst = nullptr;
    void* pDisplay = nullptr;
    void* (*pfnOpenDisplay)(const char*) = nullptr;
    int (*pfnCloseDisplay)(void*) = nullptr;
    unsigned char (*pfnKeysymToKeycode)(void*, unsigned long) = nullptr;
    int (*pfnFlush)(void*) = nullptr;
    int (*pfnFakeKeyEvent)(void*, unsigned int, int, unsigned long) = nullptr;
};

template <typename T> bool Symbol(void* a_pvLibrary, const char* a_szName, T* a_ppfn)
{
    *a_ppfn = reinterpret_cast<T>(dlsym(a_pvLibrary, a_szName));
    return *a_ppfn != nullptr;
}

void Release(XKeyboard* a_pkeyboard)
{
    if (a_pkeyboard->pDisplay != nullptr)
    {
        a_pkeyboard->pfnCloseDisplay(a_pkeyboard->pDisplay);
    }
    if (a_pkeyboard->pvXtst != nullptr)
    {
        dlclose(a_pkeyboard->pvXtst);
    }
    if (a_pkeyboard->pvX11 != nullptr)
    {
        dlclose(a_pkeyboard->pvX11);
    }
    delete a_pkeyboard;
}
} // namespace

KeyboardHandle KeyboardOpen()
{
    const char* l_szDisplay = getenv("DISPLAY");
    if (l_szDisplay == nullptr || l_szDisplay[0] == 0)
    {
        SetLastError(ENXIO);
        return nullptr;
    }
    XKeyboard* l_pkeyboard = new (std::nothrow) XKeyboard;
    if (l_pkeyboard == nullptr)
    {
        SetLastError(ENOMEM);
        return nullptr;
    }
    l_pkeyboard->pvX11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    l_pkeyboard->pvXtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (l_pkeyboard->pvX11 == nullptr || l_pkeyboard->pvXtst == nullptr ||
        !Symbol(l_pkeyboard->pvX11, "XOpenDisplay", &l_pkeyboard->pfnOpenDisplay) ||
        !Symbol(l_pkeyboard->pvX11, "XCloseDisplay", &l_pkeyboard->pfnCloseDisplay) ||
        !Symbol(l_pkeyboard->pvX11, "XKeysymToKeycode", &l_pkeyboard->pfnKeysymToKeycode) ||
        !Symbol(l_pkeyboard->pvX11, "XFlush", &l_pkeyboard->pfnFlush) ||
        !Symbol(l_pkeyboard->pvXtst, "XTestFakeKeyEvent", &l_pkeyboard->pfnFakeKeyEvent))
    {
        Release(l_pkeyboard);
        SetLastError(ENOENT);
        return nullptr;
    }
    l_pkeyboard->pDisplay = l_pkeyboard->pfnOpenDisplay(nullptr);
    if (l_pkeyboard->pDisplay == nullptr)
    {
        Release(l_pkeyboard);
        SetLastError(ENXIO);
        return nullptr;
    }
    return l_pkeyboard;
}

bool KeyEvent(KeyboardHandle a_h, Key a_key, bool a_bDown)
{
    XKeyboard* l_pkeyboard = static_cast<XKeyboard*>(a_h);
    if (l_pkeyboard == nullptr)
    {
        SetLastError(ENXIO);
        return false;
    }
    // X key symbols: Shift_L, Control_L, Alt_L, F11.
    static const unsigned long s_aulKeysym[] = {0xffe1, 0xffe3, 0xffe9, 0xffc8};
    unsigned char l_ucCode = l_pkeyboard->pfnKeysymToKeycode(l_pkeyboard->pDisplay, s_aulKeysym[a_key]);
    if (l_ucCode == 0 ||
        l_pkeyboard->pfnFakeKeyEvent(l_pkeyboard->pDisplay, l_ucCode, a_bDown ? 1 : 0, 0) == 0)
    {
        SetLastError(EIO);
        return false;
    }
    l_pkeyboard->pfnFlush(l_pkeyboard->pDisplay);
    return true;
}

void KeyboardClose(KeyboardHandle a_h)
{
    if (a_h != nullptr)
    {
        Release(static_cast<XKeyboard*>(a_h));
    }
}
} // namespace plat
