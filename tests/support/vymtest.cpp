/*
 * Process-level helpers for tests. They cover a temporary directory removed with its contents, a
 * guard that sets or unsets an environment variable, whole-file reading and bounded formatting. A
 * fork-based check tests whether a memory write faults, and another helper spawns a program with
 * an edited environment. The guards undo their change in their destructors.
 */
#include "vymtest.h"

#include "os_coslog.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vymtest
{
TempDir::TempDir()
{
    // mkdtemp replaces the XXXXXX in the buffer in place, so the edited string is the created
    // path.
    std::string l_template = (std::filesystem::temp_directory_path() / "vymtest.XXXXXX").string();
    if (mkdtemp(l_template.data()) == nullptr)
    {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = l_template;
}

TempDir::~TempDir()
{
    std::error_code l_ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(m_path, l_ec);
}

EnvGuard::EnvGuard(const char* a_name, const char* a_value) : m_name(a_name), m_hadOld(false)
{
    // The old value is copied before setenv or unsetenv changes the environment.
    if (const char* l_old = getenv(a_name))
    {
        m_old = l_old;
        m_hadOld = true;
    }
    // A null a_value means the variable is unset.
    if (a_value != nullptr)
    {
        setenv(a_name, a_value, 1);
    }
    else
    {
        unsetenv(a_name);
    }
}

EnvGuard::~EnvGuard()
{
    // Without a prior value the variable is removed rather than set empty.
    if (m_hadOld)
    {
        setenv(m_name.c_str(), m_old.c_str(), 1);
    }
    else
    {
        unsetenv(m_name.c_str());
    }
}

std::string ReadFile(const std::string& a_path)
{
    std::ifstream l_in(a_path, std::ios::binary);
    std::ostringstream l_ss;
    l_ss << l_in.rdbuf();
    return l_ss.str();
}
std::string Format(const char* a_format, ...)
{
    char l_buf[1024];
    va_list l_va;
    va_start(l_va, a_format);
    // Output past 1023 characters is cut off.
    std::vsnprintf(l_buf, sizeof(l_buf), a_format, l_va);
    va_end(l_va);
    return l_buf;
}

std::string SourceColumns(const char* a_source, int a_line)
{
    // Source name padded or cut to 32 columns, then the line number right-aligned in 5.
    return Format("%-32.32s %5d", a_source, a_line);
}

bool WriteFaultsInChild(void* a_p)
{
    pid_t l_child = fork();
    if (l_child < 0)
    {
        // A failed fork or wait returns false, the same result as no fault.
        return false;
    }
    if (l_child == 0)
    {
        *static_cast<volatile char*>(a_p) = 1;
        _exit(0);
    }
    int l_status = 0;
    if (waitpid(l_child, &l_status, 0) != l_child)
    {
        return false;
    }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    constexpr bool kSanitized = true;
#else
    constexpr bool kSanitized = false;
#endif
#else
    constexpr bool kSanitized = false;
#endif
    // A SIGSEGV shows the fault; under address or thread sanitizers a nonzero exit status is
    // accepted as well.
    if (WIFSIGNALED(l_status) && WTERMSIG(l_status) == SIGSEGV)
    {
        return true;
    }
    return kSanitized && WIFEXITED(l_status) && WEXITSTATUS(l_status) != 0;
}
bool LogWrites(const LogCapture& a_capture)
{
    // True only when a log object is attached and its debug word is nonzero.
    return a_capture.Log() != nullptr && a_capture.Log()->GetDebug() != 0;
}

int SpawnWithEnvironment(const std::string& a_program, const std::vector<std::string>& a_set,
                         const std::string& a_dropPrefix)
{
    std::vector<std::string> l_env = a_set;
    for (char** l_pp = environ; *l_pp != nullptr; ++l_pp)
    {
        // The a_set entries come first; inherited entries starting with a_dropPrefix are left out,
        // and an empty prefix keeps them all.
        if (a_dropPrefix.empty() || std::strncmp(*l_pp, a_dropPrefix.c_str(), a_dropPrefix.size()) != 0)
        {
            l_env.push_back(*l_pp);
        }
    }
    std::vector<char*> l_envp;
    for (std::string& l_s : l_env)
    {
        // These pointers point into l_env, which must stay alive until posix_spawn returns.
        l_envp.push_back(l_s.data());
    }
    l_envp.push_back(nullptr);
    std::string l_arg0 = a_program;
    char* l_argv[] = {l_arg0.data(), nullptr};
    pid_t l_pid = -1;
    // Returns the child's pid without waiting for it, or -1 when spawning fails.
    if (posix_spawn(&l_pid, a_program.c_str(), nullptr, nullptr, l_argv, l_envp.data()) != 0)
    {
        return -1;
    }
    return l_pid;
}
} // namespace vymtest
