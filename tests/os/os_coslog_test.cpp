// std::regex trips a false maybe-uninitialized warning of g++ 12 in sanitizer builds.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os_coscfg.h"
#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cosresource.h"
#include "platform/platform.h"
#include "support/vymtest.h"

extern char** environ;

namespace
{
namespace fs = std::filesystem;

// One line of the log split into its prefix columns.
struct LogLine
{
    // Stays false when the head of the line does not match the prefix pattern; every other field
    // is then left empty.
    bool bParsed = false;
    // Each field holds its column text exactly as written, padding included, so tests compare
    // against padded strings such as "  200". The message field is everything after the prefix and
    // its closing blank.
    std::string seq, time, source, line, error, thread, state, level, message;
};

// Matches the prefix against at most the first 160 characters and takes the message from the full
// line, so long messages never reach the regex. The pattern expects, each followed by one blank: a
// sequence of five or more digits, nine time digits, a 32-character source, line and error numbers
// of at least five blanks, digits or minus signs, then T with the thread, S with the state and V
// with a one-character level.
LogLine Parse(const std::string& a_line)
{
    // Only the head goes through the regex (std::regex recurses per character).
    static const std::regex s_re(
        R"(^(\d{5,}) (\d{9}) (.{32}) ([ \d-]{5,}) ([ \d-]{5,}) T(\d{4,}) S(\d+) V(.) )");
    LogLine l_line;
    // substr clips to the line's length, so a line shorter than 160 characters is taken whole.
    const std::string l_head = a_line.substr(0, 160);
    std::smatch l_m;
    if (std::regex_search(l_head, l_m, s_re))
    {
        l_line.bParsed = true;
        l_line.seq = l_m[1];
        l_line.time = l_m[2];
        l_line.source = l_m[3];
        l_line.line = l_m[4];
        l_line.error = l_m[5];
        l_line.thread = l_m[6];
        l_line.state = l_m[7];
        l_line.level = l_m[8];
        // The match is anchored at the start, so its length is the prefix width. With five-wide
        // numbers, a four-digit thread and a one-digit state this is
        // 5+1+9+1+32+1+5+1+5+1+5+1+2+1+2+1 = 73, and the message starts at index 73.
        l_line.message = a_line.substr(static_cast<size_t>(l_m.length(0)));
    }
    return l_line;
}

// Lines of a file without CR LF; also checks that every line ends with CR LF.
std::vector<std::string> FileLines(const std::string& a_path)
{
    // The text is split on CR LF; a missing file or an empty text gives an empty vector.
    std::string l_text = vymtest::ReadFile(a_path);
    std::vector<std::string> l_lines;
    size_t l_start = 0;
    while (l_start < l_text.size())
    {
        size_t l_end = l_text.find("\r\n", l_start);
        // A trailing fragment without CR LF fails the expectation and is left out of the result
        // rather than returned as a short line.
        EXPECT_NE(std::string::npos, l_end) << "line without CR LF at " << l_start;
        if (l_end == std::string::npos)
        {
            break;
        }
        l_lines.push_back(l_text.substr(l_start, l_end - l_start));
        // Skips both bytes of CR LF; two CR LF pairs in a row yield an empty string between them.
        l_start = l_end + 2;
    }
    return l_lines;
}

// Messages (the text behind the prefix) of the lines that are not header lines.
std::vector<std::string> Messages(const std::string& a_path)
{
    // Every line must parse. Lines whose message starts with "### " are left out, which drops the
    // five header lines and also the "### OsServicesStart..." milestone that Configure writes.
    std::vector<std::string> l_messages;
    for (const std::string& l_text : FileLines(a_path))
    {
        LogLine l_line = Parse(l_text);
        EXPECT_TRUE(l_line.bParsed) << l_text;
        if (l_line.bParsed && l_line.message.rfind("### ", 0) != 0)
        {
            l_messages.push_back(l_line.message);
        }
    }
    return l_messages;
}

// Goes from the program path up to its directory and then to that directory's parent, and returns
// the parent's last component lower-cased. For /home/u/Proj/bin/vymtest it returns "proj".
std::string ProgramParentName()
{
    char l_szProgram[OS_PATH_SIZE];
    EXPECT_TRUE(plat::ProgramPath(l_szProgram, sizeof(l_szProgram)));
    std::string l_name = fs::path(l_szProgram).parent_path().parent_path().filename().string();
    // The lambda takes unsigned char so that bytes above 127 are valid arguments to std::tolower.
    std::transform(l_name.begin(), l_name.end(), l_name.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return l_name;
}

// Every test starts without the environment variables the log reads, with its own log
// object in a fresh directory, and restores the process-wide pointer afterwards.
class LogTest : public ::testing::Test
{
protected:
    // The guards built with nullptr clear the three variables for the test's lifetime. g_poslog is
    // captured before the test creates any log.
    LogTest()
        : m_logdir("VYM_LOGDIR", nullptr), m_debugdir("VYM_DEBUGDIR", nullptr),
          m_assert("VYM_ASSERT", nullptr), m_previous(g_poslog)
    {
    }
    // The log is deleted before g_poslog is restored because deleting a log leaves g_poslog null,
    // as OsLogMacroFormatsNothingWhenDebugIsOff checks; restoring first would be undone by the
    // delete.
    ~LogTest() override
    {
        delete m_log;
        g_poslog = m_previous;
    }

    // Deletes the previous log before building the next one, so at most one fixture-owned log
    // exists and OSLOG in these tests reaches the newest one. A null a_szFile gives a log that
    // starts suspended.
    COsLog* Make(const char* a_szFile, int32_t a_lDebug, const char* a_szFilter = nullptr,
                 const char* a_szName = "vymtest")
    {
        delete m_log;
        m_log = new COsLog(a_szName, a_szFile, a_lDebug, a_szFilter);
        return m_log;
    }
    // Keeps the path in m_path so that FileLines and Messages read the file this log writes.
    COsLog* MakeIn(const std::string& a_name, int32_t a_lDebug, const char* a_szFilter = nullptr)
    {
        m_path = m_dir.File(a_name);
        return Make(m_path.c_str(), a_lDebug, a_szFilter);
    }
    // Always passes the text through "%s", so percent signs in test text are written literally;
    // the line column defaults to 10.
    void Log(const char* a_szSource, uint32_t a_u32Level, const char* a_szMessage, int32_t a_lLine = 10)
    {
        OsLogMessage(m_log, a_szSource, a_lLine, a_u32Level, "%s", a_szMessage);
    }
    // Reads the name back after any rewriting the log applies, such as the environment form,
    // VYM_LOGDIR or the debug directory.
    std::string Filename() const
    {
        char l_sz[OS_PATH_SIZE];
        EXPECT_EQ(OS_STS_SUCCESS, m_log->GetFilename(l_sz, sizeof(l_sz)));
        return l_sz;
    }

    vymtest::EnvGuard m_logdir;
    vymtest::EnvGuard m_debugdir;
    vymtest::EnvGuard m_assert;
    vymtest::TempDir m_dir;
    std::string m_path;
    // Owned by the fixture. A test that deletes it itself sets it to null, so the destructor does
    // not delete it twice.
    COsLog* m_log = nullptr;
    COsLog* m_previous;
};

TEST_F(LogTest, FirstMessageWritesHeaderLinesZeroToFourAndIsLineFive)
{
    MakeIn("first.log", 1, "os_cos cdriver");
    // Cleared so that the error column of all six lines reads 0.
    plat::SetLastError(0);
    OsLogMessage(m_log, "/src/driver/CDriverCommands.cpp", 200, OS_LOG_TRACE, ">>> CDriverCommands::Init()");

    std::vector<std::string> l_lines = FileLines(m_path);
    ASSERT_EQ(6u, l_lines.size());
    for (size_t l_i = 0; l_i < l_lines.size(); ++l_i)
    {
        LogLine l_line = Parse(l_lines[l_i]);
        ASSERT_TRUE(l_line.bParsed) << l_lines[l_i];
        std::string l_seq = std::to_string(l_i);
        EXPECT_EQ(std::string(5 - l_seq.size(), '0') + l_seq, l_line.seq);
        // The header lines carry the prefix fields of the triggering message.
        EXPECT_EQ("cdrivercommands                 ", l_line.source);
        EXPECT_EQ("  200", l_line.line);
        EXPECT_EQ("    0", l_line.error);
        // The thread column is zero-padded, so it is compared with the decimal thread id after its
        // leading zeros are stripped.
        EXPECT_EQ(std::to_string(plat::CurrentThreadId()),
                  l_line.thread.substr(l_line.thread.find_first_not_of('0')));
        // State 9 is what a log shows when it was given no state pointer; GetState reports the
        // same value in StateColumnAndStateQueries.
        EXPECT_EQ("9", l_line.state);
        EXPECT_EQ(".", l_line.level);
    }
    EXPECT_TRUE(std::regex_match(Parse(l_lines[0]).message,
                                 std::regex(R"(### \(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3}\) Debug=1 )"
                                            R"(DebugFilter=<os_cos cdriver> Version=~4\.40\.0\.0)")))
        << l_lines[0];
    EXPECT_TRUE(std::regex_match(
        Parse(l_lines[1]).message,
        std::regex(
            R"(### systemInfo <arch:\d+ ps:\d+ pmask:0x[0-9a-f]{8,} ncpu:\d+ cputype:\d+ cpulevel:\d+ )"
            R"(cpurev:\d+ bits:proc-(32|64)/mach-(32|64) spd:~\d+ pid:\d+ pmem:\d+/\d+ vmem:\d+/\d+ )"
            R"(memload:\d+ proc-affinity:0x[0-9A-F]{8,} sys-affinity:0x[0-9A-F]{8,} )"
            R"(integrity:(medium|high)>)")))
        << l_lines[1];
    // The pid must be this process's, with a blank on each side so that a longer number containing
    // it does not match.
    EXPECT_NE(std::string::npos, l_lines[1].find(" pid:" + std::to_string(plat::CurrentProcessId()) + " "));
    EXPECT_TRUE(
        std::regex_match(Parse(l_lines[2]).message,
                         std::regex(R"(### osInfo <Os:[a-z]+ Major:\d+ Minor:\d+ Build:(\d+)/0x[0-9a-f]{8} )"
                                    R"(Platform:\d+ Info:\[.*\]>)")))
        << l_lines[2];
    // No configuration exists here and the program has no VERSION block, so build and package both
    // read "(none provided)".
    char l_szProgram[OS_PATH_SIZE];
    ASSERT_TRUE(plat::ProgramPath(l_szProgram, sizeof(l_szProgram)));
    EXPECT_EQ(std::string("### appInfo <") + l_szProgram +
                  "> internal=0.0.0.0 build=(none provided) package=(none provided)",
              Parse(l_lines[3]).message);
    // The library is linked into the test program, so its module is the program itself.
    EXPECT_EQ(std::string("### dllInfo <") + l_szProgram +
                  "> internal=0.0.0.0 build=(none provided) package=(none provided)",
              Parse(l_lines[4]).message);
    EXPECT_EQ(">>> CDriverCommands::Init()", Parse(l_lines[5]).message);

    // Exact byte layout of the prefix: columns at fixed places.
    const std::string& l_msg = l_lines[5];
    // Index 5 separates the five-digit sequence from the time, and index 15 separates the
    // nine-digit time from the source, which starts at 16.
    EXPECT_EQ(' ', l_msg[5]);
    EXPECT_EQ(' ', l_msg[15]);
    EXPECT_EQ("cdrivercommands" + std::string(17, ' ') + "   200     0 T", l_msg.substr(16, 46));
}

TEST_F(LogTest, SourceColumnIsLowerCasedBaseNameCutTo32)
{
    // The cases show the rules: only the last extension goes (archive.tar.gz gives archive.tar), a
    // name without extension stays whole even below dotted directories, backslashes also separate
    // directories, upper case is lowered, a long name is cut to 32 characters, and an empty source
    // gives a blank column.
    struct Case
    {
        const char* szSource;
        const char* szColumn;
    } l_cases[] = {
        {"/work/main/os/os_coslog.cpp", "os_coslog"},
        {"os_coslog.cpp", "os_coslog"},
        {"C:\\Src\\Os\\OS_COSFILE.CPP", "os_cosfile"},
        {"/dir.with.dots/plainname", "plainname"},
        {"/a/archive.tar.gz", "archive.tar"},
        {"/x/a_very_long_source_file_name_of_more_than_32.cpp", "a_very_long_source_file_name_of_"},
        {"", ""},
    };
    // One log serves all cases. Each message is its own source text, so a failing line names its
    // case.
    MakeIn("source.log", 1);
    for (const Case& l_case : l_cases)
    {
        Log(l_case.szSource, OS_LOG_INFO, l_case.szSource);
    }
    std::vector<std::string> l_lines = FileLines(m_path);
    ASSERT_EQ(5u + std::size(l_cases), l_lines.size());
    for (size_t l_i = 0; l_i < std::size(l_cases); ++l_i)
    {
        LogLine l_line = Parse(l_lines[5 + l_i]);
        ASSERT_TRUE(l_line.bParsed) << l_lines[5 + l_i];
        char l_szColumn[40];
        // %-32.32s pads and cuts to 32 characters, reproducing the column; "os_coslog" becomes the
        // name plus 23 blanks.
        snprintf(l_szColumn, sizeof(l_szColumn), "%-32.32s", l_cases[l_i].szColumn);
        EXPECT_EQ(l_szColumn, l_line.source) << l_cases[l_i].szSource;
        EXPECT_EQ(l_cases[l_i].szSource, l_line.message);
    }
}

TEST_F(LogTest, NumericColumnsKeepTheirWidthsForAnyValue)
{
    struct Case
    {
        int32_t lLine;
        // The expected text prints errors as signed int, so 0xFFFFFFFF is expected as -1 and
        // 0x80000000 as -2147483648.
        uint32_t u32Error;
    } l_cases[] = {{0, 0}, {-7, 5}, {99999, 12345}, {123456, 0xFFFFFFFFu}, {-2147483647 - 1, 0x80000000u}};
    MakeIn("numbers.log", 1);
    for (const Case& l_case : l_cases)
    {
        // Set right before each message because the error column shows the caller's last error at
        // the moment of logging.
        plat::SetLastError(l_case.u32Error);
        Log("os_cosfile.cpp", OS_LOG_INFO, "n", l_case.lLine);
    }
    std::vector<std::string> l_lines = FileLines(m_path);
    ASSERT_EQ(5u + std::size(l_cases), l_lines.size());
    for (size_t l_i = 0; l_i < std::size(l_cases); ++l_i)
    {
        char l_szExpected[64];
        // For line -7 and error 5 this gives "    -7     5 T". Values wider than five characters,
        // such as 123456, simply extend the column.
        snprintf(l_szExpected, sizeof(l_szExpected), " %5d %5d T", static_cast<int>(l_cases[l_i].lLine),
                 static_cast<int>(l_cases[l_i].u32Error));
        // find returns the offset at or after 48. Subtracting 48 gives 0 only when the text starts
        // exactly at 48, and npos turns into a huge number that fails as well.
        EXPECT_EQ(0u, l_lines[5 + l_i].find(l_szExpected, 48) - 48) << l_lines[5 + l_i];
        EXPECT_EQ("n", Parse(l_lines[5 + l_i]).message);
    }
}

TEST_F(LogTest, ZeroColumnsBitWritesZerosInEveryLine)
{
    MakeIn("zero.log", 1 | OS_DEBUG_ZEROCOLUMNS);
    // The value 77 must neither appear in the error column nor be lost: every line reads "    0",
    // and LastError still returns 77 afterwards.
    plat::SetLastError(77);
    Log("os_cosfile.cpp", OS_LOG_INFO, "one");
    Log("os_cosfile.cpp", OS_LOG_ERROR, "two");
    std::vector<std::string> l_lines = FileLines(m_path);
    // Five header lines plus two messages; the header lines are zeroed too.
    ASSERT_EQ(7u, l_lines.size());
    for (const std::string& l_text : l_lines)
    {
        LogLine l_line = Parse(l_text);
        ASSERT_TRUE(l_line.bParsed) << l_text;
        EXPECT_EQ("00000", l_line.seq);
        EXPECT_EQ("000000000", l_line.time);
        EXPECT_EQ("    0", l_line.error);
    }
    EXPECT_EQ(77u, plat::LastError());
}

TEST_F(LogTest, LevelGateFollowsTheDebugWord)
{
    // The table shows the rules. Errors and asserts pass at every setting, even debug 0. Debug 1
    // passes info but not extra, which needs OS_DEBUG_LEVEL32. Each ...ONLY mode passes its own
    // class plus errors and asserts, and errors-only also keeps milestones.
    struct Case
    {
        int32_t lDebug;
        uint32_t u32Level;
        bool bWritten;
    } l_cases[] = {
        {0, OS_LOG_ERROR, true},
        {0, OS_LOG_ASSERT, true},
        {0, OS_LOG_ERROR | OS_LOG_FLUSH, true},
        {1, OS_LOG_INFO, true},
        {1, OS_LOG_EXTRA, false},
        {OS_DEBUG_LEVEL32, OS_LOG_EXTRA, true},
        {OS_DEBUG_ERRORSONLY, OS_LOG_MILESTONE, true},
        {OS_DEBUG_ERRORSONLY, OS_LOG_DATA, false},
        {OS_DEBUG_ERRORSONLY, OS_LOG_INFO, false},
        {OS_DEBUG_ERRORSONLY, OS_LOG_ERROR, true},
        {OS_DEBUG_ERRORSONLY, OS_LOG_ASSERT, true},
        {OS_DEBUG_DATAONLY, OS_LOG_DATA, true},
        {OS_DEBUG_DATAONLY, OS_LOG_INFO, false},
        {OS_DEBUG_DATAONLY, OS_LOG_MILESTONE, false},
        {OS_DEBUG_DATAONLY, OS_LOG_ERROR, true},
        {OS_DEBUG_MEMONLY, OS_LOG_MEM, true},
        {OS_DEBUG_MEMONLY, OS_LOG_MEMVIRTUAL, true},
        {OS_DEBUG_MEMONLY, OS_LOG_MEM2, true},
        {OS_DEBUG_MEMONLY, OS_LOG_MEM3, true},
        {OS_DEBUG_MEMONLY, OS_LOG_INFO, false},
        {OS_DEBUG_MEMONLY, OS_LOG_DATA, false},
        {OS_DEBUG_MEMONLY, OS_LOG_ASSERT, true},
    };
    // VYM_ASSERT=0 keeps the assert cases from echoing to standard error, as the echo test shows.
    vymtest::EnvGuard l_assert("VYM_ASSERT", "0");
    int l_i = 0;
    for (const Case& l_case : l_cases)
    {
        // Each case gets a fresh file (gate0.log, gate1.log, ...), so a probe from one case is
        // never counted in another.
        MakeIn("gate" + std::to_string(l_i++) + ".log", l_case.lDebug);
        // An error passes every gate in the table, so this line makes the file and its header
        // exist even when the probe is dropped.
        Log("os_cosfile.cpp", OS_LOG_ERROR, "header");
        Log("os_cosfile.cpp", l_case.u32Level, "probe");
        std::vector<std::string> l_messages = Messages(m_path);
        // Exactly one "probe" means the probe was written; zero means it was dropped.
        EXPECT_EQ(l_case.bWritten, std::count(l_messages.begin(), l_messages.end(), "probe") == 1)
            << "debug 0x" << std::hex << l_case.lDebug << " level " << std::dec << l_case.u32Level;
    }
}

TEST_F(LogTest, LevelLettersAndFlushBit)
{
    vymtest::EnvGuard l_assert("VYM_ASSERT", "0");
    MakeIn("letters.log", 1);
    // Only error, assert and milestone get their own letters E, A and P. Every other level shows
    // ".", and the flush bit changes no letter.
    const std::pair<uint32_t, const char*> l_cases[] = {
        {OS_LOG_ERROR, "E"},
        {OS_LOG_ASSERT, "A"},
        {OS_LOG_MILESTONE, "P"},
        {OS_LOG_TRACE, "."},
        {OS_LOG_INFO, "."},
        {OS_LOG_DATA, "."},
        {OS_LOG_MEM, "."},
        {OS_LOG_ERROR | OS_LOG_FLUSH, "E"},
        {OS_LOG_INFO | OS_LOG_FLUSH, "."},
    };
    for (const auto& l_case : l_cases)
    {
        Log("os_cosfile.cpp", l_case.first, "x");
    }
    std::vector<std::string> l_lines = FileLines(m_path);
    ASSERT_EQ(5u + std::size(l_cases), l_lines.size());
    for (size_t l_i = 0; l_i < std::size(l_cases); ++l_i)
    {
        EXPECT_EQ(l_cases[l_i].second, Parse(l_lines[5 + l_i]).level) << l_cases[l_i].first;
    }
}

TEST_F(LogTest, DebugWordBitsBecomeFlagsAndLeaveTheWord)
{
    MakeIn("bits.log", 1 | OS_DEBUG_AUX | OS_DEBUG_LEVEL32 | OS_DEBUG_ERRORSONLY | OS_DEBUG_FLUSH);
    // The constructor takes OS_DEBUG_AUX and OS_DEBUG_LEVEL32 out of the stored word and keeps
    // them as flags. Errors-only and flush stay in the word until the first written line.
    EXPECT_EQ(1u | OS_DEBUG_ERRORSONLY | OS_DEBUG_FLUSH, m_log->GetDebug());
    EXPECT_EQ(1u, m_log->GetAuxFlag());
    EXPECT_EQ(0u, m_log->IsFlushing());
    Log("os_cosfile.cpp", OS_LOG_ERROR, "first");
    // The flush bit becomes the flush-always flag at the first written line.
    EXPECT_EQ(1u | OS_DEBUG_ERRORSONLY, m_log->GetDebug());
    EXPECT_EQ(1u, m_log->IsFlushing());
    // The header shows the word as it was passed in.
    EXPECT_NE(std::string::npos, FileLines(m_path)[0].find(" Debug=3333 "));

    // A later Configure without the bits does not switch the flags off.
    EXPECT_EQ(OS_STS_SUCCESS, m_log->Configure(m_path.c_str(), 1, nullptr, nullptr));
    // Configure replaces the word with 1 but leaves the aux flag in place.
    EXPECT_EQ(1u, m_log->GetDebug());
    EXPECT_EQ(1u, m_log->GetAuxFlag());
    // Extra still passes through the kept level flag. The info line below is dropped because
    // errors-only mode also outlives Configure, even though GetDebug now reads 1.
    Log("os_cosfile.cpp", OS_LOG_EXTRA, "extra");
    Log("os_cosfile.cpp", OS_LOG_INFO, "info is dropped in errors-only mode");
    std::vector<std::string> l_messages = Messages(m_path);
    EXPECT_EQ(1, std::count(l_messages.begin(), l_messages.end(), "extra"));
    EXPECT_EQ(0, std::count(l_messages.begin(), l_messages.end(), "info is dropped in errors-only mode"));
}

TEST_F(LogTest, AppendBitIsHonouredByConfigureOnly)
{
    m_path = m_dir.File("append.log");
    // The file already has content before the constructor is given it.
    std::ofstream(m_path, std::ios::binary) << "OLD\r\n";
    // The constructor ignores OS_DEBUG_APPEND, so the first write replaces OLD.
    Make(m_path.c_str(), 1 | OS_DEBUG_APPEND);
    Log("os_cosfile.cpp", OS_LOG_INFO, "created");
    EXPECT_EQ(std::string::npos, vymtest::ReadFile(m_path).find("OLD"));

    std::string l_second = m_dir.File("second.log");
    std::ofstream(l_second, std::ios::binary) << "OLD\r\n";
    // Configure honours the bit: OLD stays at offset 0 and the new lines follow it.
    EXPECT_EQ(OS_STS_SUCCESS, m_log->Configure(l_second.c_str(), 1 | OS_DEBUG_APPEND, nullptr, nullptr));
    Log("os_cosfile.cpp", OS_LOG_INFO, "configured");
    EXPECT_EQ(0u, vymtest::ReadFile(l_second).find("OLD\r\n"));
}

TEST_F(LogTest, SourceFilterWithExclusionsKeepsErrors)
{
    MakeIn("filter.log", 1);
    // "cos" admits sources whose column contains the fragment, and "~coslog" refuses those
    // containing coslog; for os_coslog the exclusion wins.
    EXPECT_EQ(OS_STS_SUCCESS, m_log->Configure(m_path.c_str(), 1, "cos ~coslog", nullptr));
    // Keeps the assert below from echoing to standard error.
    m_log->SetAssertEcho(false);
    Log("/src/os/os_cosfile.cpp", OS_LOG_INFO, "from os_cosfile");
    Log("/src/os/os_coslog.cpp", OS_LOG_INFO, "from os_coslog");
    Log("/src/driver/cdrivercommands.cpp", OS_LOG_INFO, "from cdrivercommands");
    Log("/src/driver/cdrivercommands.cpp", OS_LOG_ERROR, "error from cdrivercommands");
    Log("/src/os/os_coslog.cpp", OS_LOG_ERROR, "error from os_coslog");
    Log("/src/os/os_coslog.cpp", OS_LOG_ASSERT, "assert from os_coslog");
    std::vector<std::string> l_messages = Messages(m_path);
    // Errors pass both a missing inclusion and an exclusion. The assert from the excluded source
    // is dropped, as is the info from cdrivercommands, which does not contain "cos".
    const std::vector<std::string> l_expected = {"from os_cosfile", "error from cdrivercommands",
                                                 "error from os_coslog"};
    EXPECT_EQ(l_expected, l_messages);
    // The header shows the filter exactly as it was passed.
    EXPECT_NE(std::string::npos, FileLines(m_path)[0].find("DebugFilter=<cos ~coslog>"));
}

TEST_F(LogTest, FilterKeywordsExpandAndFragmentsCompareInLowerCase)
{
    MakeIn("keywords.log", 1);
    // Blanks and tabs separate fragments, leading and trailing ones are ignored, and case does not
    // matter. Xml and WIRE are keywords that the header shows replaced by source names.
    EXPECT_EQ(OS_STS_SUCCESS, m_log->Configure(m_path.c_str(), 1, " Xml\tWIRE  ~CosFile ", nullptr));
    Log("/src/os/os_cosxmltask.cpp", OS_LOG_INFO, "task");
    Log("/src/os/os_cosfile.cpp", OS_LOG_INFO, "file");
    Log("/src/driver/cdrivercommands.cpp", OS_LOG_INFO, "driver");
    Log("/src/os/os_cosmem.cpp", OS_LOG_INFO, "mem");
    // task matches os_cosxmltask and driver matches cdrivercommands. file is refused by ~cosfile,
    // and mem matches nothing.
    const std::vector<std::string> l_expected = {"task", "driver"};
    EXPECT_EQ(l_expected, Messages(m_path));
    EXPECT_NE(std::string::npos,
              FileLines(m_path)[0].find(
                  "DebugFilter=<os_cosxml os_cosxmltask cdrivercommands os_cosfile ~cosfile>"))
        << FileLines(m_path)[0];

    // A filter given at creation is shown as passed and still matches lower-case sources.
    MakeIn("created.log", 1, "OS_CosMem");
    Log("/src/os/os_cosmem.cpp", OS_LOG_INFO, "mem");
    Log("/src/os/os_cosfile.cpp", OS_LOG_INFO, "file");
    EXPECT_EQ(std::vector<std::string>{"mem"}, Messages(m_path));
    EXPECT_NE(std::string::npos, FileLines(m_path)[0].find("DebugFilter=<OS_CosMem>"));
}

TEST_F(LogTest, FilterOfMoreFragmentsThanTheListHoldsUsesTheFirst31)
{
    // 36 one-character fragments: 0-9 and a-z.
    std::string l_filter;
    // Each character is followed by a blank, so every fragment is one character long.
    for (char l_c : std::string("0123456789abcdefghijklmnopqrstuvwxyz"))
    {
        l_filter += l_c;
        l_filter += ' ';
    }
    MakeIn("many.log", 1);
    // Only 31 fragments are kept: '0' to '9' give ten and 'a' to 'u' the other 21. So u is the
    // 31st, v the 32nd and z the 36th.
    EXPECT_EQ(OS_STS_SUCCESS, m_log->Configure(m_path.c_str(), 1, l_filter.c_str(), nullptr));
    Log("/src/u.cpp", OS_LOG_INFO, "31st");
    Log("/src/v.cpp", OS_LOG_INFO, "32nd");
    Log("/src/z.cpp", OS_LOG_INFO, "36th");
    EXPECT_EQ(std::vector<std::string>{"31st"}, Messages(m_path));
    // The header still shows all 36 fragments. With their blanks they take 72 characters, and the
    // first 71 leave out only the trailing blank.
    EXPECT_NE(std::string::npos, FileLines(m_path)[0].find("DebugFilter=<" + l_filter.substr(0, 71) + ">"));
}

TEST_F(LogTest, FilterLongerThanItsTextKeepsWholeLeadingFragments)
{
    std::string l_filter;
    // Forty fragments, frag10 to frag49, each six characters plus a blank: 280 characters in all.
    for (int l_i = 10; l_i < 50; ++l_i)
    {
        l_filter += "frag";
        l_filter += std::to_string(l_i);
        l_filter += ' ';
    }
    MakeIn("long-filter.log", 1);
    EXPECT_EQ(OS_STS_SUCCESS, m_log->Configure(m_path.c_str(), 1, l_filter.c_str(), nullptr));
    std::string l_first;
    Log("/src/frag10.cpp", OS_LOG_INFO, "first fragment");
    l_first = FileLines(m_path)[0];
    std::smatch l_m;
    ASSERT_TRUE(std::regex_search(l_first, l_m, std::regex("DebugFilter=<([^>]*)>")));
    // 127 characters hold 18 whole fragments of seven characters and their blanks.
    EXPECT_EQ(l_filter.substr(0, 18 * 7 - 1), l_m[1].str());
    // frag10 to frag27 are the 18 kept fragments, so frag27 passes and frag28, the 19th, does not.
    Log("/src/frag27.cpp", OS_LOG_INFO, "last fragment kept");
    Log("/src/frag28.cpp", OS_LOG_INFO, "fragment cut off");
    const std::vector<std::string> l_expected = {"first fragment", "last fragment kept"};
    EXPECT_EQ(l_expected, Messages(m_path));
}

// Runs inside the log's write of the outer message and counts its calls through a_pv. It logs
// through g_poslog, the fixture's log here, while that write is still under way.
void ReenterHook(void* a_pv)
{
    ++*static_cast<int*>(a_pv);
    // Neither inner message may reach the file, but the asserts must still echo to standard error.
    OSLOG(OS_LOG_INFO, "inner message %d", 1);
    OSLOG(OS_LOG_ASSERT, "inner assert...");
    // As a version lookup made for the header would: silence the log around a call that logs.
    int32_t l_lWas = g_poslog->Suspend(1);
    OSLOG(OS_LOG_ASSERT, "inner assert while suspended...");
    g_poslog->Suspend(l_lWas);
}

TEST_F(LogTest, MessageLoggedWhileWritingIsDroppedAndOuterLineIsWhole)
{
    MakeIn("reentry.log", 1);
    int l_iCalls = 0;
    // The hook receives &l_iCalls as its argument.
    OsLogSetWriteHook(ReenterHook, &l_iCalls);
    // Standard error is captured around the outer message only, to collect the echoes of the inner
    // asserts.
    testing::internal::CaptureStderr();
    OSLOG(OS_LOG_INFO, "outer message %s", "complete");
    std::string l_err = testing::internal::GetCapturedStderr();
    // The hook is removed before "after", so the count below covers the outer message alone. A
    // count of 1 also shows that the dropped inner messages never reached the hook.
    OsLogSetWriteHook(nullptr, nullptr);
    // The inner assert is still echoed.
    EXPECT_NE(std::string::npos, l_err.find("<inner assert...>"));
    EXPECT_NE(std::string::npos, l_err.find("<inner assert while suspended...>"));
    OSLOG(OS_LOG_INFO, "after");
    EXPECT_EQ(1, l_iCalls);
    std::vector<std::string> l_lines = FileLines(m_path);
    ASSERT_EQ(7u, l_lines.size());
    EXPECT_EQ("outer message complete", Parse(l_lines[5]).message);
    EXPECT_EQ("after", Parse(l_lines[6]).message);
    // "after" has sequence 6, one past the outer line, so the dropped inner messages used no
    // sequence number.
    EXPECT_EQ("00006", Parse(l_lines[6]).seq);
}

TEST_F(LogTest, CallersLastErrorIsPreservedAndShown)
{
    vymtest::EnvGuard l_assert("VYM_ASSERT", "0");
    MakeIn("lasterror.log", 1);
    plat::SetLastError(1234);
    // errno and the last error are separate values, and both must come back unchanged after a
    // logged message.
    errno = 42;
    Log("os_cosfile.cpp", OS_LOG_INFO, "with error");
    EXPECT_EQ(1234u, plat::LastError());
    EXPECT_EQ(42, errno);
    EXPECT_EQ(" 1234", Parse(FileLines(m_path).back()).error);

    // Also when nothing can be written.
    m_log->Suspend(1);
    // Nothing is written while suspended, and the caller's last error still survives.
    Log("os_cosfile.cpp", OS_LOG_ASSERT, "suspended");
    EXPECT_EQ(1234u, plat::LastError());
    // A log built without a file starts suspended; an error sent to it also leaves the caller's
    // error 5 in place.
    Make(nullptr, 1);
    plat::SetLastError(5);
    Log("os_cosfile.cpp", OS_LOG_ERROR, "no file");
    EXPECT_EQ(5u, plat::LastError());
}

TEST_F(LogTest, AssertEchoGoesToStandardErrorEvenWhileSuspended)
{
    // Echo happens at debug 1 unless VYM_ASSERT is "0", and never at debug 0. The "1" case shows
    // that a suspended log still echoes.
    struct Case
    {
        const char* szAssertEnv;
        int32_t lDebug;
        bool bSuspended;
        bool bEcho;
    } l_cases[] = {
        {nullptr, 1, false, true},
        {"1", 1, true, true},
        {"0", 1, false, false},
        {nullptr, 0, false, false},
    };
    int l_i = 0;
    for (const Case& l_case : l_cases)
    {
        // The guard lives for one iteration, so each case sees only its own setting, set before
        // that case's log is made.
        vymtest::EnvGuard l_env("VYM_ASSERT", l_case.szAssertEnv);
        MakeIn("echo" + std::to_string(l_i++) + ".log", l_case.lDebug);
        m_log->Suspend(l_case.bSuspended ? 1 : 0);
        testing::internal::CaptureStderr();
        OsLogMessage(m_log, "/src/os/os_cosfile.cpp", 321, OS_LOG_ASSERT, "a_szFilename is null...%d", 5);
        std::string l_err = testing::internal::GetCapturedStderr();
        // The echo carries the source, the line and the unformatted format string, each in angle
        // brackets, ending with CR LF; the file gets the formatted text with 5.
        EXPECT_EQ(l_case.bEcho ? "</src/os/os_cosfile.cpp> <321> <a_szFilename is null...%d>\r\n" : "",
                  l_err);
        // The line itself reaches the file only while the log is not suspended.
        std::vector<std::string> l_messages = Messages(m_path);
        EXPECT_EQ(l_case.bSuspended ? 0 : 1,
                  std::count(l_messages.begin(), l_messages.end(), "a_szFilename is null...5"));
    }
    // Assert echo can be switched off by the owner.
    MakeIn("echo2.log", 1);
    m_log->SetAssertEcho(false);
    testing::internal::CaptureStderr();
    // VYM_ASSERT is unset and debug is 1, which echoed in the first case, so the silence here
    // comes from SetAssertEcho alone.
    Log("os_cosfile.cpp", OS_LOG_ASSERT, "quiet...");
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

TEST_F(LogTest, TwoThreadsLoseNoLineAndInterleaveNone)
{
    // 50,000 lines per thread make overlapping writes from the two threads likely.
    constexpr int kLines = 50000;
    MakeIn("threads.log", 1);
    auto l_writer = [this](int a_iThread)
    {
        for (int l_i = 0; l_i < kLines; ++l_i)
        {
            // The line argument carries the writer number, 1 or 2.
            OsLogMessage(m_log, "os_costhread.cpp", a_iThread, OS_LOG_INFO, "thread %d line %d", a_iThread,
                         l_i);
        }
    };
    std::thread l_t1(l_writer, 1);
    std::thread l_t2(l_writer, 2);
    l_t1.join();
    l_t2.join();

    std::vector<std::string> l_lines = FileLines(m_path);
    // Five header lines plus 100,000 messages. A lost or split line changes the count or fails the
    // CR LF check in FileLines.
    ASSERT_EQ(5u + 2 * kLines, l_lines.size());
    // Indexed by writer number 1 or 2, with slot 0 unused. Each entry holds the next line number
    // expected from that writer, so a reordered or repeated line fails.
    std::vector<int> l_next(3, 0);
    std::set<std::string> l_threads;
    for (size_t l_i = 0; l_i < l_lines.size(); ++l_i)
    {
        LogLine l_line = Parse(l_lines[l_i]);
        ASSERT_TRUE(l_line.bParsed) << l_lines[l_i];
        // Sequence numbers follow the order of the file: unique and without gaps.
        ASSERT_EQ(static_cast<int>(l_i), std::stoi(l_line.seq));
        if (l_i < 5)
        {
            continue;
        }
        int l_iThread = 0;
        int l_iLine = 0;
        // A line mixing parts of two messages would fail this parse or the order check below.
        ASSERT_EQ(2, sscanf(l_line.message.c_str(), "thread %d line %d", &l_iThread, &l_iLine))
            << l_lines[l_i];
        ASSERT_TRUE(l_iThread == 1 || l_iThread == 2);
        ASSERT_EQ(l_next[l_iThread], l_iLine);
        ++l_next[l_iThread];
        // Pairs of thread column and writer number; exactly two pairs means each writer's lines
        // carry a single thread column.
        l_threads.insert(l_line.thread + "/" + std::to_string(l_iThread));
    }
    EXPECT_EQ(kLines, l_next[1]);
    EXPECT_EQ(kLines, l_next[2]);
    EXPECT_EQ(2u, l_threads.size());
}

TEST_F(LogTest, AllSlotsHeldByLiveThreadsDropsTheMessageUntilOneEnds)
{
    MakeIn("slots.log", 1);
    // The main thread takes a slot first, so together with the 63 holders below, 64 slots are
    // held.
    Log("os_cosfile.cpp", OS_LOG_INFO, "main thread"); // the main thread's slot
    std::mutex l_mutex;
    std::condition_variable l_cv;
    int l_iLogged = 0;
    bool l_bRelease = false;
    std::vector<std::thread> l_threads;
    for (int l_i = 0; l_i < 63; ++l_i)
    {
        // Each holder logs once, which gives it a slot. It then reports and waits without ending
        // until released, so its slot stays held.
        l_threads.emplace_back(
            [&, l_i]
            {
                OsLogMessage(m_log, "os_costhread.cpp", l_i, OS_LOG_INFO, "holder %d", l_i);
                std::unique_lock<std::mutex> l_lock(l_mutex);
                ++l_iLogged;
                l_cv.notify_all();
                l_cv.wait(l_lock, [&] { return l_bRelease; });
            });
    }
    {
        std::unique_lock<std::mutex> l_lock(l_mutex);
        // Waits until all 63 holders have written their lines.
        l_cv.wait(l_lock, [&] { return l_iLogged == 63; });
    }
    // A 65th thread logs while every slot is held, and even its error is dropped. The join makes
    // sure it has finished before the holders are released.
    std::thread([this] { Log("os_costhread.cpp", OS_LOG_ERROR, "sixty-fifth"); }).join();
    {
        std::lock_guard<std::mutex> l_lock(l_mutex);
        l_bRelease = true;
    }
    l_cv.notify_all();
    // Joining ends the holder threads, which frees their slots.
    for (std::thread& l_t : l_threads)
    {
        l_t.join();
    }
    // A new thread started after the holders ended gets a slot, and its error is written.
    std::thread([this] { Log("os_costhread.cpp", OS_LOG_ERROR, "after the holders ended"); }).join();
    std::vector<std::string> l_messages = Messages(m_path);
    // 65 = the main thread's line + 63 holder lines + the last line; "sixty-fifth" is absent.
    EXPECT_EQ(65u, l_messages.size());
    EXPECT_EQ(0, std::count(l_messages.begin(), l_messages.end(), "sixty-fifth"));
    EXPECT_EQ(1, std::count(l_messages.begin(), l_messages.end(), "after the holders ended"));
}

TEST_F(LogTest, OverlongMessageIsCutToTheBufferAndEndsWithCrLf)
{
    MakeIn("long.log", 1);
    // The message is three MiB of 'x'.
    std::string l_big(3 * 1024 * 1024, 'x');
    Log("os_cosfile.cpp", OS_LOG_DATA, l_big.c_str());
    Log("os_cosfile.cpp", OS_LOG_DATA, "next");
    std::vector<std::string> l_lines = FileLines(m_path);
    ASSERT_EQ(7u, l_lines.size());
    // The line is cut to 1048576 bytes including CR LF, so 1048574 characters, prefix included,
    // come before the CR LF.
    EXPECT_EQ(1048576u - 2, l_lines[5].size());
    // The cut falls inside the run of x's, and CR LF is still appended after it.
    EXPECT_EQ('x', l_lines[5].back());
    EXPECT_EQ("next", Parse(l_lines[6]).message);
}

TEST_F(LogTest, MessagesAroundTheThreadBufferSizeAreWrittenWhole)
{
    MakeIn("sizes.log", 1);
    std::vector<std::string> l_expected;
    // The sizes are empty, one character, lengths below, at and above 4096, and two far above.
    for (size_t l_sizet : {0u, 1u, 3900u, 3990u, 4000u, 4010u, 4096u, 5000u, 70000u})
    {
        // Each message uses its own letter, 'a' for the first through 'i' for the ninth, so lines
        // that are mixed up show.
        l_expected.push_back(std::string(l_sizet, static_cast<char>('a' + l_expected.size())));
        Log("os_cosfile.cpp", OS_LOG_DATA, l_expected.back().c_str());
    }
    std::vector<std::string> l_lines = FileLines(m_path);
    ASSERT_EQ(5u + l_expected.size(), l_lines.size());
    for (size_t l_i = 0; l_i < l_expected.size(); ++l_i)
    {
        LogLine l_line = Parse(l_lines[5 + l_i]);
        ASSERT_TRUE(l_line.bParsed) << l_i;
        EXPECT_EQ(l_expected[l_i], l_line.message) << l_expected[l_i].size();
        EXPECT_EQ(std::to_string(5 + l_i), l_line.seq.substr(l_line.seq.find_first_not_of('0')));
    }
}

TEST_F(LogTest, OsLogMacroFormatsNothingWhenDebugIsOff)
{
    MakeIn("macro.log", 0);
    int l_iEvaluated = 0;
    // Counts evaluations of the argument, which shows whether OSLOG got as far as formatting.
    auto l_arg = [&]
    {
        ++l_iEvaluated;
        return "arg";
    };
    // At debug 0, info is gated before its arguments are evaluated.
    OSLOG(OS_LOG_INFO, "info %s", l_arg());
    EXPECT_EQ(0, l_iEvaluated);
    // Errors pass at debug 0, so the argument is evaluated once.
    OSLOG(OS_LOG_ERROR, "error %s", l_arg());
    EXPECT_EQ(1, l_iEvaluated);
    // The new debug word applies to the very next OSLOG.
    m_log->SetDebug(1);
    OSLOG(OS_LOG_INFO, "info %s", l_arg());
    EXPECT_EQ(2, l_iEvaluated);
    const std::vector<std::string> l_expected = {"error arg", "info arg"};
    EXPECT_EQ(l_expected, Messages(m_path));
    delete m_log;
    m_log = nullptr;
    // Deleting the log clears g_poslog, and OSLOG then evaluates nothing, not even for an error.
    EXPECT_EQ(nullptr, g_poslog);
    OSLOG(OS_LOG_ERROR, "error %s", l_arg());
    EXPECT_EQ(2, l_iEvaluated);
}

TEST_F(LogTest, EnvironmentFormAtCreationNamesFileAfterTheProgramsFolder)
{
    vymtest::EnvGuard l_var("VYMTEST_LOGROOT", m_dir.Path().c_str());
    // "@NAME@" becomes the variable's value and backslashes become slashes. The last component's
    // extension .x is replaced by "_" plus the program-folder name plus ".log".
    Make("@VYMTEST_LOGROOT@\\logs.d\\app.x", 1);
    EXPECT_EQ(m_dir.Path() + "/logs.d/app_" + ProgramParentName() + ".log", Filename());

    // The default "." keeps its dot; only the last component loses its extension.
    Make("@VYMTEST_UNSET_VARIABLE@/sub/name", 1);
    EXPECT_EQ("./sub/name_" + ProgramParentName() + ".log", Filename());

    // Configure takes the form as it is.
    EXPECT_EQ(OS_STS_SUCCESS, m_log->Configure("@VYMTEST_LOGROOT@/plain.x", 1, nullptr, nullptr));
    // Configure replaces the variable but keeps the name and its extension as given.
    EXPECT_EQ(m_dir.Path() + "/plain.x", Filename());
}

TEST_F(LogTest, LogDirOverridesEnvironmentFormAndConfigureOnly)
{
    vymtest::EnvGuard l_var("VYM_LOGDIR", m_dir.Path().c_str());
    // With VYM_LOGDIR set, names become vym_ plus seventeen digits plus .log in that directory.
    const std::regex l_stamped(m_dir.Path() + R"(/vym_\d{17}\.log)");
    // An environment-form name given at creation is replaced.
    Make("@VYMTEST_UNSET_VARIABLE@/x", 1);
    EXPECT_TRUE(std::regex_match(Filename(), l_stamped)) << Filename();
    std::string l_plain = m_dir.File("plain.log");
    // A plain path given at creation is kept.
    Make(l_plain.c_str(), 1);
    EXPECT_EQ(l_plain, Filename());
    // Configure replaces even a plain path.
    EXPECT_EQ(OS_STS_SUCCESS, m_log->Configure(l_plain.c_str(), 1, nullptr, nullptr));
    EXPECT_TRUE(std::regex_match(Filename(), l_stamped)) << Filename();
}

TEST_F(LogTest, DebugDirIsCreatedAtFirstWrite)
{
    std::string l_dir = m_dir.File("debug/deeper");
    vymtest::EnvGuard l_var("VYM_DEBUGDIR", l_dir.c_str());
    MakeIn("ignored.log", 1);
    // Before any write, the log still reports the path it was given.
    EXPECT_EQ(m_path, Filename());
    // At the first write the file moves into VYM_DEBUGDIR, whose levels "debug" and "deeper" do
    // not exist yet, under a seventeen-digit name.
    Log("os_cosfile.cpp", OS_LOG_INFO, "to the debug directory");
    std::string l_file = Filename();
    EXPECT_TRUE(std::regex_match(l_file, std::regex(l_dir + R"(/\d{17}\.log)"))) << l_file;
    EXPECT_EQ(std::vector<std::string>{"to the debug directory"}, Messages(l_file));
    // The path given at creation is never created.
    EXPECT_FALSE(fs::exists(m_path));
}

TEST_F(LogTest, NullFileSuspendsAndConfigureResumes)
{
    Make(nullptr, 1);
    // Suspend returns the previous state, and 1 shows that a log without a file starts suspended.
    EXPECT_EQ(1, m_log->Suspend(1));
    // Configure with a null file keeps the log suspended.
    EXPECT_EQ(OS_STS_SUCCESS, m_log->Configure(nullptr, 1, nullptr, nullptr));
    EXPECT_EQ(1, m_log->Suspend(1));
    m_path = m_dir.File("configured.log");
    // Configure with a file resumes the log, so Suspend(0) then returns 0.
    EXPECT_EQ(OS_STS_SUCCESS, m_log->Configure(m_path.c_str(), 1, nullptr, nullptr));
    EXPECT_EQ(0, m_log->Suspend(0));
    Log("os_cosfile.cpp", OS_LOG_INFO, "first");
    std::vector<std::string> l_lines = FileLines(m_path);
    // Configure logged its milestone, which brought the header.
    ASSERT_EQ(7u, l_lines.size());
    EXPECT_EQ("### OsServicesStart...", Parse(l_lines[5]).message);
    // The milestone's source column is the log's own source, and its level letter is P.
    EXPECT_EQ("os_coslog                       ", Parse(l_lines[5]).source);
    EXPECT_EQ("P", Parse(l_lines[5]).level);
    EXPECT_EQ("first", Parse(l_lines[6]).message);
}

TEST_F(LogTest, ReconfiguringToAnotherFileWritesOnlyTheFirstHeaderLineAgain)
{
    MakeIn("one.log", 1);
    Log("os_cosfile.cpp", OS_LOG_INFO, "in one");
    std::string l_two = m_dir.File("two.log");
    EXPECT_EQ(OS_STS_SUCCESS, m_log->Configure(l_two.c_str(), 1, nullptr, nullptr));
    Log("os_cosfile.cpp", OS_LOG_INFO, "in two");
    std::vector<std::string> l_lines = FileLines(l_two);
    ASSERT_EQ(3u, l_lines.size());
    EXPECT_EQ("00000", Parse(l_lines[0]).seq);
    EXPECT_EQ(0u, Parse(l_lines[0]).message.find("### ("));
    EXPECT_EQ("### OsServicesStart...", Parse(l_lines[1]).message);
    EXPECT_EQ("in two", Parse(l_lines[2]).message);
    EXPECT_EQ("00002", Parse(l_lines[2]).seq);
    // Configuring the same file again keeps appending.
    EXPECT_EQ(OS_STS_SUCCESS, m_log->Configure(l_two.c_str(), 1, nullptr, nullptr));
    // Configuring two.log again adds one line and keeps the three lines already there instead of
    // truncating them.
    EXPECT_EQ(4u, FileLines(l_two).size());
}

TEST_F(LogTest, MissingDirectoryDropsMessagesUntilItExists)
{
    std::string l_dir = m_dir.File("later");
    m_path = l_dir + "/late.log";
    // The parent directory "later" does not exist yet.
    Make(m_path.c_str(), 1);
    Log("os_cosfile.cpp", OS_LOG_ERROR, "dropped");
    // The failed write did not create the directory.
    EXPECT_FALSE(fs::exists(l_dir));
    fs::create_directory(l_dir);
    Log("os_cosfile.cpp", OS_LOG_ERROR, "written");
    // Only the message written after the directory appeared is in the file.
    EXPECT_EQ(std::vector<std::string>{"written"}, Messages(m_path));

    // Once the directory was seen, a new file's missing directories are created.
    std::string l_deep = m_dir.File("a/b/c/deep.log");
    // a, b and c do not exist, yet the message below must still arrive.
    EXPECT_EQ(OS_STS_SUCCESS, m_log->Configure(l_deep.c_str(), 1, nullptr, nullptr));
    Log("os_cosfile.cpp", OS_LOG_ERROR, "deep");
    std::vector<std::string> l_messages = Messages(l_deep);
    EXPECT_EQ(1, std::count(l_messages.begin(), l_messages.end(), "deep"));
}

TEST_F(LogTest, UnopenableFileFallsBackToHomeWithoutFollowingALink)
{
    // HOME points to a fresh temporary directory, so the fallback file lands there.
    vymtest::TempDir l_home;
    vymtest::EnvGuard l_env("HOME", l_home.Path().c_str());
    std::string l_dirAsFile = m_dir.File("adir");
    fs::create_directory(l_dirAsFile);
    // The log is named "my/app" and given a path that is a directory, so opening it as a file
    // fails.
    Make(l_dirAsFile.c_str(), 1, nullptr, "my/app");
    Log("os_cosfile.cpp", OS_LOG_ERROR, "fallback");
    // The fallback is HOME plus "/" plus the name with "/" replaced by "_" plus ".log".
    std::string l_fallback = l_home.Path() + "/my_app.log";
    EXPECT_EQ(l_fallback, Filename());
    EXPECT_EQ(std::vector<std::string>{"fallback"}, Messages(l_fallback));

    // A link planted at the fallback name is refused and the log goes silent.
    std::string l_target = m_dir.File("target.txt");
    std::ofstream(l_target) << "untouched";
    // A symbolic link occupies the fallback name for the log named "linked".
    fs::create_symlink(l_target, l_home.Path() + "/linked.log");
    Make(l_dirAsFile.c_str(), 1, nullptr, "linked");
    Log("os_cosfile.cpp", OS_LOG_ERROR, "refused");
    // The link's target keeps its text, so nothing was written through the link.
    EXPECT_EQ("untouched", vymtest::ReadFile(l_target));
    EXPECT_EQ(1, m_log->Suspend(0)); // it had suspended itself
}

TEST_F(LogTest, StateColumnAndStateQueries)
{
    MakeIn("state.log", 1);
    // Without a state pointer, GetState reads 9 and GetStateOrZero reports 0 for it.
    EXPECT_EQ(9, m_log->GetState());
    EXPECT_EQ(0, m_log->GetStateOrZero());
    uint8_t l_u8State = 3;
    // From here on the state is read from and written to l_u8State.
    EXPECT_EQ(OS_STS_SUCCESS, m_log->Configure(m_path.c_str(), 1, nullptr, &l_u8State));
    EXPECT_EQ(3, m_log->GetState());
    Log("os_cosfile.cpp", OS_LOG_INFO, "three");
    EXPECT_EQ("3", Parse(FileLines(m_path).back()).state);
    // GetStateOrZero maps 9 to 0 and 0 to 1, and returns other values, such as 5 and 1, unchanged.
    const std::pair<uint8_t, int32_t> l_cases[] = {{9, 0}, {0, 1}, {5, 5}, {1, 1}};
    for (const auto& l_case : l_cases)
    {
        m_log->SetState(l_case.first);
        // SetState writes into the caller's variable.
        EXPECT_EQ(l_case.first, l_u8State);
        EXPECT_EQ(l_case.second, m_log->GetStateOrZero()) << int(l_case.first);
    }
    // A null state pointer keeps the current one.
    EXPECT_EQ(OS_STS_SUCCESS, m_log->Configure(m_path.c_str(), 1, nullptr, nullptr));
    // 1 is the last value SetState wrote.
    EXPECT_EQ(1, m_log->GetState());
}

TEST_F(LogTest, FilenameTouchAndDeletion)
{
    MakeIn("touch.log", 1);
    char l_szSmall[8];
    // An eight-byte buffer is too small for the path: the call returns NOMEMORY and leaves an
    // empty string.
    EXPECT_EQ(OS_STS_NOMEMORY, m_log->GetFilename(l_szSmall, sizeof(l_szSmall)));
    EXPECT_STREQ("", l_szSmall);
    // Creating a log does not create its file.
    EXPECT_FALSE(fs::exists(m_path));
    // Touch creates the file empty, without header lines.
    EXPECT_EQ(OS_STS_SUCCESS, m_log->Touch());
    EXPECT_TRUE(fs::exists(m_path));
    EXPECT_EQ(0u, fs::file_size(m_path));
    testing::internal::CaptureStderr();
    // A null buffer is refused with BADARG and logs the assert "a_szFilename is null..."; standard
    // error is captured only to hide its echo.
    EXPECT_EQ(OS_STS_BADARG, m_log->GetFilename(nullptr, 10));
    testing::internal::GetCapturedStderr();
    std::vector<std::string> l_messages = Messages(m_path);
    EXPECT_EQ(1, std::count(l_messages.begin(), l_messages.end(), "a_szFilename is null..."));
    EXPECT_EQ(0, m_log->GetDisplayLength());

    Log("os_cosfile.cpp", OS_LOG_INFO, "before delete");
    // The address is kept before the delete because the log's final line reports it.
    const void* l_pv = m_log;
    delete m_log;
    m_log = nullptr;
    EXPECT_EQ(nullptr, g_poslog);
    char l_szExpected[64];
    snprintf(l_szExpected, sizeof(l_szExpected), "mem>>> addr:%p delete-object", l_pv);
    // Deleting the log writes a final line "mem>>> addr:<address> delete-object", with the address
    // formatted by %p.
    EXPECT_EQ(l_szExpected, Messages(m_path).back());

    // With no file, Touch has nothing to create and returns BADARG.
    Make(nullptr, 0);
    EXPECT_EQ(OS_STS_BADARG, m_log->Touch());
}

TEST_F(LogTest, SuspendSilencesTheLog)
{
    MakeIn("suspend.log", 1);
    // Suspend returns the previous state, 0 here and then 1; errors are dropped too while
    // suspended.
    EXPECT_EQ(0, m_log->Suspend(1));
    Log("os_cosfile.cpp", OS_LOG_ERROR, "silent");
    EXPECT_EQ(1, m_log->Suspend(0));
    Log("os_cosfile.cpp", OS_LOG_ERROR, "heard");
    EXPECT_EQ(std::vector<std::string>{"heard"}, Messages(m_path));
}

TEST(LogSStr, FormatsAppendsAndReportsFailuresOnStandardError)
{
    char l_sz[16];
    // A non-zero last error before the call shows that a successful call clears it to 0.
    plat::SetLastError(9);
    // Returns the number of characters written without the terminator: "ab-12" gives 5.
    EXPECT_EQ(5, LogSStrPrintf(l_sz, sizeof(l_sz), "%s-%d", "ab", 12));
    EXPECT_STREQ("ab-12", l_sz);
    EXPECT_EQ(0u, plat::LastError());
    // Appends at the current end and returns the new total length, 5 + 3 = 8.
    EXPECT_EQ(8, LogSStrCatf(l_sz, sizeof(l_sz), "+%s", "xy"));
    EXPECT_STREQ("ab-12+xy", l_sz);

    // Each failure returns -1 and reports on standard error, starting with the function name and
    // "failed...". A null buffer shows (nil) and the size; a buffer that is too small shows the
    // format in angle brackets.
    struct Case
    {
        bool bCat;
        bool bNullBuffer;
        size_t sizet;
        const char* szFormat;
        const char* szExpectedStart;
    } l_cases[] = {
        {false, true, 16, "%d", "LogSStrPrintf failed...(nil) 16 0x"},
        {false, false, 0, "%d", "LogSStrPrintf failed...0x"},
        {false, false, 16, nullptr, "LogSStrPrintf failed...0x"},
        {false, false, 4, "toolong%d", "LogSStrPrintf failed...<toolong%d>"},
        {true, true, 16, "%d", "LogSStrCatf failed...(nil) 16 0x"},
        {true, false, 16, "%s and more", "LogSStrCatf failed...<%s and more>"},
    };
    for (const Case& l_case : l_cases)
    {
        // Every case starts from the same eight-character text, which a failing LogSStrCatf must
        // leave as it is.
        char l_szBuf[16] = "ab-12+xy";
        char* l_pszBuf = l_case.bNullBuffer ? nullptr : l_szBuf;
        testing::internal::CaptureStderr();
        // The overflow cases: "toolong12345" needs 12 characters where size 4 holds 3, and
        // appending "12345678 and more" to "ab-12+xy" needs 8 + 17 = 25 characters where 16 bytes
        // hold 15.
        int32_t l_l = l_case.bCat ? LogSStrCatf(l_pszBuf, l_case.sizet, l_case.szFormat, "12345678")
                                  : LogSStrPrintf(l_pszBuf, l_case.sizet, l_case.szFormat, 12345);
        std::string l_err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(-1, l_l);
        EXPECT_EQ(0u, l_err.find(l_case.szExpectedStart)) << l_err;
        if (l_case.bCat && !l_case.bNullBuffer)
        {
            EXPECT_STREQ("ab-12+xy", l_szBuf); // the former text stays
        }
    }
}

// ---- the version texts of the header ----

OsCfgVersion Version(const char* a_szMajor)
{
    // l_v{} zero-fills the struct. An empty major leaves all four texts empty; any other major
    // sets minor, patch and build to "00".
    OsCfgVersion l_v{};
    strcpy(l_v.szMajor, a_szMajor);
    strcpy(l_v.szMinor, a_szMajor[0] != 0 ? "00" : "");
    strcpy(l_v.szPatch, a_szMajor[0] != 0 ? "00" : "");
    strcpy(l_v.szBuild, a_szMajor[0] != 0 ? "00" : "");
    return l_v;
}

// The data and system directories of a configuration inside a temporary directory.
struct CfgEnvironment
{
    // dir comes first because the guards below take paths from it, and members are built in
    // declaration order.
    vymtest::TempDir dir;
    vymtest::EnvGuard appdata{"VYM_APPDATADIR", dir.File("appdata").c_str()};
    vymtest::EnvGuard system{"VYM_SYSTEMDIR", dir.File("system").c_str()};
    vymtest::EnvGuard shell{"VYM_SHGETFOLDERPATH", nullptr};
    vymtest::EnvGuard overrideini{"VYM_OVERRIDEINI", nullptr};
    vymtest::EnvGuard debug{"VYM_DEBUG", nullptr};
};

// The appInfo and dllInfo lines of a log file.
std::vector<std::string> InfoLines(const std::string& a_path)
{
    // Keeps the appInfo and dllInfo messages in file order; lines that do not parse have an empty
    // message and are skipped.
    std::vector<std::string> l_info;
    for (const std::string& l_text : FileLines(a_path))
    {
        LogLine l_line = Parse(l_text);
        if (l_line.message.rfind("### appInfo ", 0) == 0 || l_line.message.rfind("### dllInfo ", 0) == 0)
        {
            l_info.push_back(l_line.message);
        }
    }
    return l_info;
}

TEST_F(LogTest, HeaderTakesTheBuildTextFromTheConfiguration)
{
    struct Case
    {
        const char* szMajor; // "" leaves every version value unset
        // The expected build text: "02" gives 02000000, and hexadecimal "0x0b" gives 11000000, the
        // major as two decimal digits followed by the 00 of minor, patch and build.
        const char* szBuild;
    } l_cases[] = {{"02", "02000000"}, {"0x0b", "11000000"}, {"", "(none provided)"}};
    for (const Case& l_case : l_cases)
    {
        CfgEnvironment l_env;
        OsCfgVersion l_version = Version(l_case.szMajor);
        // The configuration exists before the log writes its header, which takes its build text
        // from it.
        COsCfg l_cfg("scanflash", OS_CFGENTITY_APPLICATION, nullptr, &l_version);
        MakeIn(std::string("build") + l_case.szMajor + ".log", 1);
        Log("os_coslog_test.cpp", OS_LOG_ERROR, "first");
        // This test program carries no "VERSION" block.
        const std::string l_tail = std::string(" build=") + l_case.szBuild + " package=(none provided)";
        std::vector<std::string> l_info = InfoLines(m_path);
        // appInfo and dllInfo must both end with the same tail.
        ASSERT_EQ(2u, l_info.size()) << l_case.szMajor;
        for (const std::string& l_line : l_info)
        {
            EXPECT_EQ(l_tail, l_line.substr(l_line.find(" build="))) << l_line;
        }
        // The log is deleted inside the iteration, so it is gone before l_cfg and l_env of that
        // iteration are destroyed.
        delete m_log;
        m_log = nullptr;
    }
}

// Child role: the copy of this program that carries a "VERSION" block starts a configuration
// and then a log whose first line comes from the allocator while it holds its own lock.
const char* ChildEnv(const char* a_szName)
{
    // Unset variables read as "", so strcmp and the log path always get a valid string.
    const char* l_sz = getenv(a_szName);
    return l_sz != nullptr ? l_sz : "";
}

// Called during static initialisation, before any test runs. In a normal run VYM_LOGTEST_ROLE is
// not "header" and it returns 0 at once. In the spawned copy it does the child's work and ends the
// process with _exit(0), so the child runs no tests and skips static destructors.
int RunHeaderChild()
{
    if (strcmp(ChildEnv("VYM_LOGTEST_ROLE"), "header") != 0)
    {
        return 0;
    }
    // A malloc-based allocator installed as g_posmem so that OS_MEM_ALLOC works in the child.
    COsMem l_mem(OS_MEM_METHOD_MALLOC);
    g_posmem = &l_mem;
    OsCfgVersion l_version = Version("02");
    // The configuration is built before the log, as the header needs it.
    COsCfg* l_pcfg = new COsCfg("scanflash", OS_CFGENTITY_APPLICATION, nullptr, &l_version);
    COsLog* l_plog = new COsLog("scanflash", ChildEnv("VYM_LOGTEST_FILE"), 1, nullptr);
    // This allocation makes the allocator write the log's first line; the parent checks that the
    // first message starts with "mem>>> ".
    void* l_pv = OS_MEM_ALLOC(16, "first line");
    OS_MEM_FREE(l_pv);
    // The version getter reads the same block with the log suspended, and resumes it.
    const char* l_szVersion = l_pcfg->GetVersion(false);
    OsLogMessage(l_plog, "child.cpp", 1, OS_LOG_INFO, "version <%s>",
                 l_szVersion != nullptr ? l_szVersion : "");
    delete l_pcfg;
    delete l_plog;
    // g_posmem is reset before l_mem ends, so no stale pointer remains.
    g_posmem = nullptr;
    _exit(0);
}

// The initialiser makes RunHeaderChild run during static initialisation.
const int s_iHeaderChild = RunHeaderChild();

TEST_F(LogTest, HeaderTakesThePackageTextFromTheProgramsVersionBlock)
{
    (void)s_iHeaderChild;
    CfgEnvironment l_env;
    vymtest::MemScope l_mem;
    char l_szSelf[OS_PATH_SIZE];
    ASSERT_TRUE(plat::ProgramPath(l_szSelf, sizeof(l_szSelf)));
    const std::string l_copy = m_dir.File("scanflash");
    // Only the copy gets the VERSION block; the running program is left unchanged.
    fs::copy_file(l_szSelf, l_copy);
    static const char s_szPackage[] = "2.0.0.0-pkg17";
    COsResource l_resource;
    // The package text is stored without its terminating NUL, hence sizeof minus one.
    ASSERT_EQ(OS_STS_SUCCESS, l_resource.Update(l_copy.c_str(), "VERSION", OS_RESOURCE_TYPE_RAWDATA,
                                                sizeof(s_szPackage) - 1, s_szPackage, true));

    const std::string l_log = m_dir.File("child.log");
    // The child gets its role and log path through the environment.
    pid_t l_pid = vymtest::SpawnWithEnvironment(
        l_copy, {"VYM_LOGTEST_ROLE=header", "VYM_LOGTEST_FILE=" + l_log}, "VYM_LOGTEST_");
    ASSERT_GT(l_pid, 0);
    // A header that waited on the allocator's lock would never end.
    int l_iStatus = 0;
    pid_t l_waited = 0;
    // Polls without blocking up to 600 times, 100 ms apart, about 60 seconds in all.
    for (int l_i = 0; l_i < 600 && l_waited == 0; ++l_i)
    {
        l_waited = waitpid(l_pid, &l_iStatus, WNOHANG);
        if (l_waited == 0)
        {
            plat::SleepMs(100);
        }
    }
    if (l_waited == 0)
    {
        // A hung child is killed and reaped, so no process is left behind.
        kill(l_pid, SIGKILL);
        waitpid(l_pid, nullptr, 0);
        FAIL() << "the child hung writing the header";
    }
    ASSERT_TRUE(WIFEXITED(l_iStatus));
    ASSERT_EQ(0, WEXITSTATUS(l_iStatus));

    std::vector<std::string> l_info = InfoLines(l_log);
    ASSERT_EQ(2u, l_info.size());
    // "### appInfo <" is 13 characters and ">" one more, hence the copy's length + 14.
    EXPECT_EQ("### appInfo <" + l_copy + ">", l_info[0].substr(0, l_copy.size() + 14));
    EXPECT_EQ("### dllInfo <" + l_copy + ">", l_info[1].substr(0, l_copy.size() + 14));
    for (const std::string& l_line : l_info)
    {
        // The build 02000000 comes from the child's Version("02"), and the package text comes from
        // the block.
        EXPECT_EQ(std::string(" build=02000000 package=") + s_szPackage,
                  l_line.substr(l_line.find(" build=")))
            << l_line;
    }
    std::vector<std::string> l_messages = Messages(l_log);
    ASSERT_FALSE(l_messages.empty());
    // The first message after the header must come from the allocator.
    EXPECT_EQ(0u, l_messages[0].rfind("mem>>> ", 0)) << l_messages[0];
    EXPECT_NE(l_messages.end(),
              std::find(l_messages.begin(), l_messages.end(), std::string("version <") + s_szPackage + ">"));
}
} // namespace
