// The vymtool program, run as a real process: round trips of every input class through
// each format, the dump, and failures with one line on standard error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "support/vymtest.h"

namespace fs = std::filesystem;

namespace
{
// Holds what one vymtool run left behind: its exit code and the full text it wrote to standard
// output and to standard error.
struct Result
{
    // -1 when the shell did not end normally, for example when it was killed by a signal, so
    // WIFEXITED was false.
    int exitCode;
    std::string out;
    std::string err;
};

// Members are built in declaration order, so m_dir exists before the guards ask it for paths. The
// child processes started by Run inherit these variables. VYM_DEBUG is removed. Destruction runs
// in reverse, so the environment is restored before the directory goes.
class VymtoolTest : public ::testing::Test
{
protected:
    vymtest::TempDir m_dir;
    vymtest::EnvGuard m_appData{"VYM_APPDATADIR", m_dir.File("appdata").c_str()};
    vymtest::EnvGuard m_system{"VYM_SYSTEMDIR", m_dir.File("system").c_str()};
    vymtest::EnvGuard m_debug{"VYM_DEBUG", nullptr};

    // The tool path comes from the VYMTOOL_PATH macro, which must be defined at compile time.
    // a_args is spliced into the shell line unquoted, so callers wrap paths with Q. Standard error
    // goes to a file, not a terminal, so the tool keeps its progress bar off. Each run overwrites
    // the two capture files of the run before.
    Result Run(const std::string& a_args)
    {
        const std::string l_out = m_dir.File("stdout.txt");
        const std::string l_err = m_dir.File("stderr.txt");
        std::string l_cmd(1, '\'');
        l_cmd.append(VYMTOOL_PATH).append("' ").append(a_args).append(" >'").append(l_out).append("' 2>'");
        l_cmd.append(l_err).push_back('\'');
        // std::system returns a wait status, not the exit code, hence the WIFEXITED/WEXITSTATUS
        // decoding below.
        int l_status = std::system(l_cmd.c_str());
        Result l_r{WIFEXITED(l_status) ? WEXITSTATUS(l_status) : -1, vymtest::ReadFile(l_out),
                   vymtest::ReadFile(l_err)};
        return l_r;
    }

    // Single-quotes a path inside the temporary directory for the shell line. The name must hold
    // no single quote of its own, which would end the quoting.
    std::string Q(const std::string& a_name)
    {
        std::string l_s(1, '\'');
        l_s.append(m_dir.File(a_name));
        l_s.push_back('\'');
        return l_s;
    }

    void Write(const std::string& a_name, const std::string& a_content)
    {
        // Creates any missing parents so nested names such as "tree/sub/x.bin" can be written.
        fs::create_directories(fs::path(m_dir.File(a_name)).parent_path());
        // The temporary stream is closed, and so flushed, at the end of this statement, so the
        // file is complete before the next Run. Binary mode leaves the bytes unchanged.
        std::ofstream(m_dir.File(a_name), std::ios::binary) << a_content;
    }
};

std::string Random(size_t a_n)
{
    // A fixed seed makes the "random" input the same on every run, so a failure can be reproduced.
    // Each byte keeps the low 8 bits of a 32-bit draw.
    std::mt19937 l_rng(3);
    std::string l_s(a_n, 0);
    for (char& l_c : l_s)
    {
        l_c = static_cast<char>(l_rng());
    }
    return l_s;
}

// Appends whole units until there are at least a_n bytes, then truncates to exactly a_n. For
// example, Repeat("ab", 150001) builds 75001 units (150002 bytes) and cuts the final "b". The unit
// must not be empty, or the loop never ends.
std::string Repeat(const std::string& a_unit, size_t a_n)
{
    std::string l_s;
    while (l_s.size() < a_n)
    {
        l_s += a_unit;
    }
    l_s.resize(a_n);
    return l_s;
}

struct Input
{
    const char* name;
    std::string content;
};

// Six classes of content: empty, one byte, highly repetitive text, incompressible bytes, a single
// repeated byte, and a period-two pattern of odd length.
std::vector<Input> Inputs()
{
    return {
        {"empty.bin", ""},
        {"one.bin", "Z"},
        {"text.txt", Repeat("<task id='3'>download the firmware package</task>\n", 300000)},
        {"random.bin", Random(200000)},
        {"same.bin", std::string(300000, 'a')},
        {"period.bin", Repeat("ab", 150001)},
    };
}
} // namespace

// Each input goes through the default method and methods 2 and 3. The container is checked by its
// first eight bytes and must restore byte for byte.
TEST_F(VymtoolTest, CompressedContainersRoundTrip)
{
    for (const Input& l_in : Inputs())
    {
        Write(l_in.name, l_in.content);
        for (const char* l_method : {"", "--method 2 ", "--method 3 "})
        {
            // Labels any failure inside this iteration with the input name and the method option.
            SCOPED_TRACE(std::string(l_in.name) + " " + l_method);
            Result l_r = Run(std::string("--quiet compress ") + l_method + Q(l_in.name) + " " + Q("c.cmp"));
            // ASSERT ends the test at the first failing run and shows the tool's standard error,
            // so later steps don't run on a missing file.
            ASSERT_EQ(0, l_r.exitCode) << l_r.err;
            EXPECT_EQ("VYMCMP01", vymtest::ReadFile(m_dir.File("c.cmp")).substr(0, 8));
            l_r = Run("decompress " + Q("c.cmp") + " " + Q("c.out"));
            ASSERT_EQ(0, l_r.exitCode) << l_r.err;
            // Comparing with == inside EXPECT_TRUE keeps a mismatch from printing hundreds of
            // kilobytes of both contents.
            EXPECT_TRUE(l_in.content == vymtest::ReadFile(m_dir.File("c.out")));
        }
    }
}

// Split adds method 1, the default when no option is given. --quiet is left out on purpose:
// standard error still has to stay empty.
TEST_F(VymtoolTest, SplitStreamsRoundTrip)
{
    for (const Input& l_in : Inputs())
    {
        Write(l_in.name, l_in.content);
        for (const char* l_method : {"", "--method 1 ", "--method 2 ", "--method 3 "})
        {
            SCOPED_TRACE(std::string(l_in.name) + " " + l_method);
            Result l_r = Run(std::string("split ") + l_method + Q(l_in.name) + " " + Q("s.spl"));
            ASSERT_EQ(0, l_r.exitCode) << l_r.err;
            // The capture file is not a terminal, so main leaves s_bProgress false and Progress
            // prints nothing.
            EXPECT_TRUE(l_r.err.empty()) << "no progress bar without a terminal";
            EXPECT_EQ("VYMSPL01", vymtest::ReadFile(m_dir.File("s.spl")).substr(0, 8));
            l_r = Run("join " + Q("s.spl") + " " + Q("s.out"));
            ASSERT_EQ(0, l_r.exitCode) << l_r.err;
            EXPECT_TRUE(l_in.content == vymtest::ReadFile(m_dir.File("s.out")));
        }
    }
}

TEST_F(VymtoolTest, PackagesRoundTripAndDump)
{
    for (const Input& l_in : Inputs())
    {
        Write(std::string("tree/sub/") + l_in.name, l_in.content);
    }
    Write("tree/top.ini", "[x]\n");
    // The tree is packed recursively. After unpacking, every file is expected under dest/tree/...,
    // so the package keeps the source directory's name as its root.
    Result l_r = Run("pack " + Q("tree") + " " + Q("t.vpk"));
    ASSERT_EQ(0, l_r.exitCode) << l_r.err;
    l_r = Run("unpack " + Q("t.vpk") + " " + Q("dest"));
    ASSERT_EQ(0, l_r.exitCode) << l_r.err;
    for (const Input& l_in : Inputs())
    {
        EXPECT_TRUE(l_in.content == vymtest::ReadFile(m_dir.File(std::string("dest/tree/sub/") + l_in.name)))
            << l_in.name;
    }
    EXPECT_EQ("[x]\n", vymtest::ReadFile(m_dir.File("dest/tree/top.ini")));

    // --no-recurse packs only tree/top.ini. The dump must start with the package path and the
    // common header using CR LF line ends, and name the entry with a backslash separator. The
    // absence of "sub" anywhere shows the subdirectory was left out.
    l_r = Run("pack --no-recurse --mode 1 " + Q("tree") + " " + Q("flat.vpk"));
    ASSERT_EQ(0, l_r.exitCode) << l_r.err;
    l_r = Run("dump " + Q("flat.vpk"));
    ASSERT_EQ(0, l_r.exitCode) << l_r.err;
    EXPECT_EQ(0u, l_r.out.find("Package: " + m_dir.File("flat.vpk") + "\r\n\r\nPackage Common Header\r\n"));
    EXPECT_NE(std::string::npos, l_r.out.find(" szFilename...............tree\\top.ini\r\n"));
    EXPECT_EQ(std::string::npos, l_r.out.find("sub"));

    // Merging keeps what the destination held.
    Write("dest/tree/mine.txt", "mine");
    // With --merge, a file that only the destination held must survive the extraction.
    l_r = Run("unpack --merge " + Q("flat.vpk") + " " + Q("dest"));
    ASSERT_EQ(0, l_r.exitCode) << l_r.err;
    EXPECT_EQ("mine", vymtest::ReadFile(m_dir.File("dest/tree/mine.txt")));
}

// Each case must exit 1 and put "vymtool: " at the very start of standard error, with the named
// path or message on that first line. No file "o" may appear: split opens its output first and has
// to delete it again when missing.bin cannot be read.
TEST_F(VymtoolTest, FailuresExitOneWithOneLineNamingTheFile)
{
    Write("junk.bin", "this is not any of the formats");
    struct Case
    {
        std::string args;
        std::string named;
    } l_cases[] = {
        {"join " + Q("junk.bin") + " " + Q("o"), m_dir.File("junk.bin")},
        {"decompress " + Q("junk.bin") + " " + Q("o"), m_dir.File("junk.bin")},
        {"unpack " + Q("junk.bin") + " " + Q("d"), m_dir.File("junk.bin")},
        {"dump " + Q("junk.bin"), m_dir.File("junk.bin")},
        {"pack --mode 2 " + Q("appdata") + " " + Q("junk.bin"), m_dir.File("junk.bin")},
        {"split " + Q("missing.bin") + " " + Q("o"), m_dir.File("missing.bin")},
        {"compress --method 7 " + Q("junk.bin") + " " + Q("o"), "bad method 7"},
        {"frobnicate", "unknown command frobnicate"},
    };
    // The last two cases fail before any file is touched. Argument parsing gives "vymtool:
    // compress: bad method 7", and the command lookup gives "unknown command frobnicate".
    for (const Case& l_case : l_cases)
    {
        SCOPED_TRACE(l_case.args);
        Result l_r = Run(l_case.args);
        EXPECT_EQ(1, l_r.exitCode);
        ASSERT_FALSE(l_r.err.empty());
        EXPECT_EQ(0u, l_r.err.find("vymtool: ")) << l_r.err;
        EXPECT_NE(std::string::npos, l_r.err.substr(0, l_r.err.find('\n')).find(l_case.named)) << l_r.err;
        EXPECT_FALSE(fs::exists(m_dir.File("o")));
    }
    // The failed "pack --mode 2" tried to append to junk.bin, which is not a package. The file
    // must still hold its original text.
    EXPECT_EQ("this is not any of the formats", vymtest::ReadFile(m_dir.File("junk.bin")));
    // Each command's own help goes to standard output with exit 0, and begins with that command's
    // usage line.
    for (const char* l_cmd : {"compress", "decompress", "split", "join", "pack", "unpack", "dump"})
    {
        Result l_r = Run(std::string(l_cmd) + " --help");
        EXPECT_EQ(0, l_r.exitCode);
        EXPECT_EQ(0u, l_r.out.find(std::string("usage: vymtool ") + l_cmd)) << l_r.out;
    }
}
