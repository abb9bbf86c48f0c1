/*
 * Sends the global log to a file in a temporary directory while the capture lives, and reads that
 * file back for assertions. The constructor builds a COsLog with the given debug word and filter
 * and installs it as g_poslog, and the destructor restores the previous log. Each query rereads
 * the whole file, so it sees everything written before the call.
 */
#include "vymtest.h"

#include <fstream>

#include "os_coslog.h"

namespace vymtest
{
LogCapture::LogCapture(uint32_t a_debugWord, const char* a_filter)
    : m_path(m_dir.File("capture.log")), m_log(nullptr), m_previous(g_poslog)
{
    // The previous g_poslog was saved in the initializer list so the destructor can put it back.
    m_log = new COsLog("vymtest", m_path.c_str(), static_cast<int32_t>(a_debugWord), a_filter);
    g_poslog = m_log;
}

LogCapture::~LogCapture()
{
    // The capture log is deleted first, then the previous one is restored.
    delete m_log;
    g_poslog = m_previous;
}

std::string LogCapture::Text() const
{
    return ReadFile(m_path);
}

std::vector<std::string> LogCapture::Lines() const
{
    std::vector<std::string> l_lines;
    std::string l_text = Text();
    size_t l_start = 0;
    while (l_start < l_text.size())
    {
        // A last line without '\n' still counts; a trailing '\n' adds no empty entry, while blank
        // lines in between are kept.
        size_t l_end = l_text.find('\n', l_start);
        if (l_end == std::string::npos)
        {
            l_end = l_text.size();
        }
        std::string l_line = l_text.substr(l_start, l_end - l_start);
        // Stripping a trailing '\r' makes CRLF lines compare like LF lines.
        if (!l_line.empty() && l_line.back() == '\r')
        {
            l_line.pop_back();
        }
        l_lines.push_back(l_line);
        l_start = l_end + 1;
    }
    return l_lines;
}

std::string LogCapture::LineWith(const std::string& a_fragment) const
{
    // Returns the first matching line, or an empty string when none matches.
    for (const std::string& l_line : Lines())
    {
        if (l_line.find(a_fragment) != std::string::npos)
        {
            return l_line;
        }
    }
    return "";
}

int LogCapture::Count(const std::string& a_fragment) const
{
    int l_n = 0;
    // Counts matching lines, not occurrences: a line holding the fragment twice counts once.
    for (const std::string& l_line : Lines())
    {
        if (l_line.find(a_fragment) != std::string::npos)
        {
            ++l_n;
        }
    }
    return l_n;
}

void LogCapture::Clear()
{
    // Opening with trunc empties the file; the stream closes at scope end.
    std::ofstream l_out(m_path, std::ios::binary | std::ios::trunc);
}

} // namespace vymtest
