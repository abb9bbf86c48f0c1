// Shared test fixtures.
#pragma once

#include <string>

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

// Whole content of a file ("" when it cannot be read).
std::string ReadFile(const std::string& a_path);
} // namespace vymtest
