// Shared test fixtures.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <cstdint>
#include <string>
#include <vector>

class COsLog;
class COsMem;

namespace vymtest
{
// A fresh directory under the system's temporary directory, removed with its content.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& a_name) const { return m_path + "/" + a_name; }

private:
    std::string m_path;
};

// Sets (or, with a null value, removes) an environment variable for its lifetime.
class EnvGuard
{
public:
    EnvGuard(const char* a_name, const char* a_value);
    ~EnvGuard();
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    std::string m_name;
    std::string m_old;
    bool m_hadOld;
};

// Creates the process-wide log writing into a file of a temporary directory for its
// lifetime (replacing and restoring any log already there). The file holds the header
// lines first; the queries look at every line.
class LogCapture
{
public:
    explicit LogCapture(uint32_t a_debugWord = 1, const char* a_filter = nullptr);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::string& Path() const { return m_path; }
    std::string Text() const;
    // Lines without their CR LF.
    std::vector<std::string> Lines() const;
    // Lines whose text contains the fragment.
    int Count(const std::string& a_fragment) const;
    // The first line holding the fragment ("" when none).
    std::string LineWith(const std::string& a_fragment) const;
    bool Contains(const std::string& a_fragment) const { return Count(a_fragment) > 0; }
    // Empties the file (the log appends behind).
    void Clear();
    COsLog* Log() const { return m_log; }

private:
    TempDir m_dir;
    std::string m_path;
    COsLog* m_log;
    COsLog* m_previous;
};

// Creates the process-wide memory manager (method 1 unless told) for its lifetime when
// there is none.
class MemScope
{
public:
    explicit MemScope(uint32_t a_method = 1);
    ~MemScope();
    MemScope(const MemScope&) = delete;
    MemScope& operator=(const MemScope&) = delete;
    COsMem* Mem() const { return m_mem; }

private:
    COsMem* m_mem;
    COsMem* m_previous;
};

// Whole content of a file ("" when it cannot be read).
std::string ReadFile(const std::string& a_path);

// True when the captured log writes lines (this build's log has a debug word).
bool LogWrites(const LogCapture& a_capture);

// Skips the test when the captured log writes nothing: its lines cannot be checked.
#define VYMTEST_SKIP_WITHOUT_LOG(cap)                                                                        \
    do                                                                                                       \
    {                                                                                                        \
        if (!vymtest::LogWrites(cap))                                                                        \
        {                                                                                                    \
            GTEST_SKIP() << "this build's log writes nothing, so its lines cannot be checked";               \
        }                                                                                                    \
    } while (0)

// Starts a_program (no arguments) with this process's environment, less the variables whose
// names begin with a_dropPrefix, plus a_set ("NAME=value"). The child's pid, or -1.
int SpawnWithEnvironment(const std::string& a_program, const std::vector<std::string>& a_set,
                         const std::string& a_dropPrefix);

// printf into a string (up to 1023 bytes).
std::string Format(const char* a_format, ...) __attribute__((format(printf, 1, 2)));

// Runs a_body in a child process without privileges (as nobody when the tests run as
// root, where permissions would not stop anything); true when the body answered true.
template <typename F> bool Unprivileged(F a_body)
{
    std::fflush(nullptr);
    pid_t l_pid = fork();
    if (l_pid == 0)
    {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
        {
            _exit(2);
        }
        _exit(a_body() ? 0 : 1);
    }
    int l_status = 0;
    waitpid(l_pid, &l_status, 0);
    return WIFEXITED(l_status) && WEXITSTATUS(l_status) == 0;
}

// The source and line columns of a log line's prefix for a caller's location.
std::string SourceColumns(const char* a_source, int a_line);

// Writes one byte at a_p in a forked child. True when the write faulted: the child died of
// SIGSEGV, or, under a sanitizer that catches the fault itself, ended with a failing status.
bool WriteFaultsInChild(void* a_p);
} // namespace vymtest
