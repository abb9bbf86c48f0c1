#include "vymtest.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vymtest
{
TempDir::TempDir()
{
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
    std::filesystem::remove_all(m_path, l_ec);
}

EnvGuard::EnvGuard(const char* a_name, const char* a_value) : m_name(a_name), m_hadOld(false)
{
    if (const char* l_old = getenv(a_name))
    {
        m_old = l_old;
        m_hadOld = true;
    }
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
} // namespace vymtest
