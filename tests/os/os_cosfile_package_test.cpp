// Package files: chunk order and bytes, skip rules, append modes, substitutes for busy
// files, the dump, and extraction that stays inside its destination.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "os_coscfg.h"
#include "os_cosfile.h"
#include "os_cosservices.h"
#include "support/bytes.h"
#include "support/vymtest.h"

namespace fs = std::filesystem;

namespace
{
using vymtest::Bytes;
using vymtest::PutU32;
using vymtest::PutU64;
using vymtest::U32;
using vymtest::U64;

// Replaces a_path with a_text in binary mode, so no newline translation alters the bytes.
void WriteText(const std::string& a_path, const std::string& a_text)
{
    std::ofstream l_f(a_path, std::ios::binary | std::ios::trunc);
    l_f << a_text;
}

// Returns the whole file as bytes, for comparing packages and parsing their chunks.
Bytes ReadBytes(const std::string& a_path)
{
    std::string l_s = vymtest::ReadFile(a_path);
    return Bytes(l_s.begin(), l_s.end());
}

void WriteBytes(const std::string& a_path, const Bytes& a_b)
{
    std::ofstream l_f(a_path, std::ios::binary | std::ios::trunc);
    l_f.write(reinterpret_cast<const char*>(a_b.data()), static_cast<std::streamsize>(a_b.size()));
}

// Builds the 24-byte header. It holds the 8-byte tag, the header size 24 and the chunk header size
// 304 as 32-bit fields, then the 64-bit total that the dump names u64TotalOriginalBytes.
Bytes PackageHeader(uint64_t a_total)
{
    Bytes l_b = {'V', 'Y', 'M', 'P', 'K', 'G', '0', '1'};
    PutU32(l_b, 24);
    PutU32(l_b, 304);
    PutU64(l_b, a_total);
    return l_b;
}

// One chunk header from the package format's table.
Bytes ChunkHeader(uint64_t a_size, const std::string& a_name, uint32_t a_type, uint32_t a_access,
                  const OsTimeRecord& a_accessed, const OsTimeRecord& a_modified)
{
    // The layout adds up to 304 bytes: 8 for size, 256 for the padded name, 4 for type, 4 for
    // access and 16 for each of the two time records.
    Bytes l_b;
    PutU64(l_b, a_size);
    // Zero fill keeps a name shorter than 256 bytes terminated, which Chunks relies on when it
    // reads the name as a C string.
    Bytes l_name(256, 0);
    memcpy(l_name.data(), a_name.data(), a_name.size());
    l_b.insert(l_b.end(), l_name.begin(), l_name.end());
    PutU32(l_b, a_type);
    PutU32(l_b, a_access);
    // Each OsTimeRecord is read as eight 16-bit fields, and each field is written low byte first.
    for (const OsTimeRecord* l_p : {&a_accessed, &a_modified})
    {
        const uint16_t* l_pu16 = reinterpret_cast<const uint16_t*>(l_p);
        for (int i = 0; i < 8; ++i)
        {
            l_b.push_back(static_cast<uint8_t>(l_pu16[i]));
            l_b.push_back(static_cast<uint8_t>(l_pu16[i] >> 8));
        }
    }
    return l_b;
}

// Holds one parsed chunk header. offset is where the header starts, so the chunk's data begins at
// offset + 304.
struct ChunkView
{
    uint64_t offset;
    uint64_t size;
    std::string name;
    uint32_t type;
    uint32_t access;
};

// Walks the headers from just past the 24-byte package header, jumping 304 plus each chunk's size.
// For example, one empty directory chunk and one 13-byte file chunk end at 24 + 304 + 304 + 13 =
// 645. Type is read at 264 (8 + 256) and access at 268.
std::vector<ChunkView> Chunks(const Bytes& a_pkg)
{
    std::vector<ChunkView> l_v;
    size_t l_off = 24;
    while (l_off + 304 <= a_pkg.size())
    {
        ChunkView l_c{l_off, U64(a_pkg, l_off), reinterpret_cast<const char*>(&a_pkg[l_off + 8]),
                      U32(a_pkg, l_off + 264), U32(a_pkg, l_off + 268)};
        l_v.push_back(l_c);
        l_off += 304 + l_c.size;
    }
    // A walk that stops short of the end or runs past it shows up here, instead of yielding a
    // silently partial list.
    EXPECT_EQ(a_pkg.size(), l_off) << "chunks end at the package's end";
    return l_v;
}

std::vector<std::string> Names(const std::vector<ChunkView>& a_v)
{
    std::vector<std::string> l_names;
    for (const ChunkView& l_c : a_v)
    {
        l_names.push_back(l_c.name);
    }
    return l_names;
}

// In the dump the third field prints in parentheses after the time and the fourth is the day, so
// kAccessed shows as 2021/03/09 10:11:12.345 (2).
const OsTimeRecord kAccessed = {2021, 3, 2, 9, 10, 11, 12, 345};
const OsTimeRecord kModified = {2020, 12, 4, 31, 23, 59, 58, 7};

int g_calls = 0;
int g_cancelAt = 0;
// Returns 7 on exactly the g_cancelAt-th call and 0 otherwise. The count starts at 1, so
// g_cancelAt 0 never cancels, and Pack passes the 7 back as its status.
uint32_t CountingCallback(OsFileProgress*)
{
    return ++g_calls == g_cancelAt ? 7u : 0u;
}

// The services of a utility, with the log directory pointed at a directory of the test.
class PackageTest : public ::testing::Test
{
protected:
    // Members are built in declaration order. The directory and the environment guards therefore
    // exist before m_services starts the services, and are torn down only after the services stop.
    vymtest::TempDir m_dir;
    std::string m_logDir = m_dir.File("logdir");
    vymtest::EnvGuard m_appData{"VYM_APPDATADIR", m_dir.File("appdata").c_str()};
    vymtest::EnvGuard m_system{"VYM_SYSTEMDIR", m_dir.File("system").c_str()};
    vymtest::EnvGuard m_debug{"VYM_DEBUG", nullptr};
    struct Services
    {
        Services()
        {
            // Starts the services as a utility. SetUp checks g_poscfg only after this has run.
            OsServicesStart(nullptr,
                            "<arguments>\n\t<uniquename>pkgtest</uniquename>\n\t<entity>utility</entity>\n"
                            "\t<inherit>false</inherit>\n</arguments>\n");
        }
        ~Services() { OsServicesStop(); }
    } m_services;
    vymtest::LogCapture m_log;
    COsFile m_file;

    // Points the log directory at a directory of the test, where the dump and the substitute files
    // copy.tmp and package.proxy are made. The callback counters are globals shared by all tests,
    // so they are reset here.
    void SetUp() override
    {
        ASSERT_NE(nullptr, g_poscfg);
        fs::create_directories(m_logDir);
        g_poscfg->SetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGDIRECTORY, m_logDir.c_str());
        g_calls = 0;
        g_cancelAt = 0;
    }

    // D holding a.txt and the empty directory S.
    std::string MakeTree()
    {
        const std::string l_d = m_dir.File("src/D");
        fs::create_directories(l_d + "/S");
        WriteText(l_d + "/a.txt", "hello package");
        return l_d;
    }

    // Maps onto OsFilePackageCreate's argument order: package, source, images, mode, recurse. Mode
    // 1 writes a fresh package each time, which tests rely on when they reuse a path.
    EOSSTS Pack(const std::string& a_src, const std::string& a_pkg, uint32_t a_mode = 1,
                bool a_images = false, bool a_recurse = true, OsFileProgressCallback a_cb = nullptr)
    {
        return m_file.OsFilePackageCreate(a_pkg.c_str(), a_src.c_str(), a_images, a_mode, a_recurse, 1, a_cb);
    }

    // With merge false an existing root under a_dest is replaced. a_dump also writes the records
    // to ospackagedump.txt in the log directory.
    EOSSTS Unpack(const std::string& a_pkg, const std::string& a_dest, bool a_merge = false,
                  bool a_dump = false)
    {
        return m_file.OsFilePackageExtract(a_dest.c_str(), a_pkg.c_str(), a_merge, nullptr, a_dump);
    }
};
} // namespace

TEST_F(PackageTest, DirectoryGivesOpeningAndClosingChunks)
{
    const std::string l_pkg = m_dir.File("p.vpk");
    ASSERT_EQ(OS_STS_SUCCESS, Pack(MakeTree(), l_pkg));
    const Bytes l_bytes = ReadBytes(l_pkg);
    ASSERT_GE(l_bytes.size(), 24u);
    // The header's total is 13, the length of "hello package", which is the only file's data.
    EXPECT_TRUE(Bytes(l_bytes.begin(), l_bytes.begin() + 24) == PackageHeader(13));
    std::vector<ChunkView> l_chunks = Chunks(l_bytes);
    // Each directory gives a chunk on entry and another on leaving, both of size 0, while the file
    // gives a single chunk with data. That makes five chunks, all with access 3, directory type 1
    // and file type 2.
    ASSERT_EQ(5u, l_chunks.size());
    // Entries follow the platform's enumeration order: the file before or after S.
    const size_t l_file = l_chunks[1].name == "D\\a.txt" ? 1 : 3;
    const std::vector<std::string> l_expected =
        l_file == 1 ? std::vector<std::string>{"D", "D\\a.txt", "D\\S", "D\\S", "D"}
                    : std::vector<std::string>{"D", "D\\S", "D\\S", "D\\a.txt", "D"};
    EXPECT_EQ(l_expected, Names(l_chunks));
    for (size_t i = 0; i < l_chunks.size(); ++i)
    {
        EXPECT_EQ(i == l_file ? 2u : 1u, l_chunks[i].type) << i;
        EXPECT_EQ(3u, l_chunks[i].access) << i;
        if (i != l_file)
        {
            EXPECT_EQ(0u, l_chunks[i].size) << i;
        }
    }
    // The data follows its header directly, so it starts at offset + 304.
    EXPECT_EQ(0, memcmp(&l_bytes[l_chunks[l_file].offset + 304], "VYMSPL01", 8))
        << "file data is a split stream";

    const std::string l_dest = m_dir.File("out");
    ASSERT_EQ(OS_STS_SUCCESS, Unpack(l_pkg, l_dest));
    EXPECT_EQ("hello package", vymtest::ReadFile(l_dest + "/D/a.txt"));
    EXPECT_TRUE(fs::is_directory(l_dest + "/D/S"));
    using std::chrono::milliseconds;
    // Extraction restores the file's modification time, compared here to the millisecond.
    EXPECT_EQ(
        std::chrono::floor<milliseconds>(fs::last_write_time(m_dir.File("src/D/a.txt")).time_since_epoch()),
        std::chrono::floor<milliseconds>(fs::last_write_time(l_dest + "/D/a.txt").time_since_epoch()));
}

// A single file or a wildcard source packs as chunks named with a ".\\" prefix instead of the
// parent directory. The pattern *.txt picks a.txt but not empty.log.
TEST_F(PackageTest, SingleFilesAndPatternsStartWithDot)
{
    const std::string l_d = MakeTree();
    WriteText(l_d + "/empty.log", "");
    struct Case
    {
        std::string source;
        std::vector<std::string> names;
    } l_cases[] = {
        {l_d + "/a.txt", {".\\a.txt"}},
        {l_d + "/empty.log", {".\\empty.log"}},
        {l_d + "/*.txt", {".\\a.txt"}},
    };
    for (const Case& l_case : l_cases)
    {
        SCOPED_TRACE(l_case.source);
        // Every case reuses one package path, which mode 1 rewrites, and the destination is
        // cleared so each extraction starts empty.
        const std::string l_pkg = m_dir.File("single.vpk");
        ASSERT_EQ(OS_STS_SUCCESS, Pack(l_case.source, l_pkg));
        const std::vector<ChunkView> l_chunks = Chunks(ReadBytes(l_pkg));
        EXPECT_EQ(l_case.names, Names(l_chunks));
        const std::string l_dest = m_dir.File("single");
        fs::remove_all(l_dest);
        ASSERT_EQ(OS_STS_SUCCESS, Unpack(l_pkg, l_dest));
        // Dropping the two-character ".\\" prefix gives the file's name under the destination.
        const std::string l_name = l_case.names[0].substr(2);
        EXPECT_EQ(vymtest::ReadFile(l_d + "/" + l_name), vymtest::ReadFile(l_dest + "/" + l_name));
        EXPECT_TRUE(fs::is_regular_file(l_dest + "/" + l_name));
    }
}

TEST_F(PackageTest, EmptyAndReadOnlyFilesComeBackAsTheyWere)
{
    const std::string l_d = MakeTree();
    WriteText(l_d + "/zero.bin", "");
    WriteText(l_d + "/ro.ini", "[a]\nb=1\n");
    fs::permissions(l_d + "/ro.ini", fs::perms::owner_read | fs::perms::group_read);
    const std::string l_pkg = m_dir.File("p.vpk");
    // The callback never cancels with g_cancelAt at 0, but the run still goes through the progress
    // path.
    ASSERT_EQ(OS_STS_SUCCESS, Pack(l_d, l_pkg, 1, false, true, CountingCallback));
    for (const ChunkView& l_c : Chunks(ReadBytes(l_pkg)))
    {
        if (l_c.name == "D\\zero.bin")
        {
            EXPECT_EQ(0u, l_c.size);
        }
        if (l_c.name == "D\\ro.ini")
        {
            EXPECT_EQ(1u, l_c.access);
        }
    }
    const std::string l_dest = m_dir.File("out");
    ASSERT_EQ(OS_STS_SUCCESS, Unpack(l_pkg, l_dest));
    EXPECT_TRUE(fs::is_regular_file(l_dest + "/D/zero.bin"));
    EXPECT_EQ(0u, fs::file_size(l_dest + "/D/zero.bin"));
    EXPECT_EQ("[a]\nb=1\n", vymtest::ReadFile(l_dest + "/D/ro.ini"));
    // ro.ini packed with access 1 comes back without owner write, while a.txt stays writable.
    EXPECT_EQ(fs::perms::none, fs::status(l_dest + "/D/ro.ini").permissions() & fs::perms::owner_write);
    EXPECT_NE(fs::perms::none, fs::status(l_dest + "/D/a.txt").permissions() & fs::perms::owner_write);

    // Extracting again over the read-only file replaces it.
    WriteText(l_d + "/ro.ini", "");
    // With merge, extraction writes over the read-only ro.ini left by the first run and restores
    // the packaged content.
    ASSERT_EQ(OS_STS_SUCCESS, Unpack(l_pkg, l_dest, true));
    EXPECT_EQ("[a]\nb=1\n", vymtest::ReadFile(l_dest + "/D/ro.ini"));
}

TEST_F(PackageTest, DirectoriesDeeperThanThirtyOneLevelsAreRefused)
{
    for (int l_levels : {30, 31})
    {
        SCOPED_TRACE(l_levels);
        const std::string l_root = m_dir.File("deep" + std::to_string(l_levels));
        std::string l_path = l_root;
        for (int i = 0; i < l_levels; ++i)
        {
            l_path += "/d";
        }
        // create_directories also creates l_root and every level under it.
        fs::create_directories(l_path);
        WriteText(l_path + "/leaf.txt", "leaf");
        m_log.Clear();
        const std::string l_pkg = m_dir.File("deep.vpk");
        const EOSSTS l_sts = Pack(l_root, l_pkg);
        if (l_levels == 30)
        {
            // The root's entries are level 1: 30 nested directories put leaf.txt on level 31.
            EXPECT_EQ(OS_STS_SUCCESS, l_sts);
            ASSERT_EQ(OS_STS_SUCCESS, Unpack(l_pkg, m_dir.File("deepout")));
            // Cutting off the root prefix leaves "/d" thirty times, which extraction recreates
            // under deepout/deep30.
            EXPECT_EQ("leaf", vymtest::ReadFile(m_dir.File("deepout/deep30") + l_path.substr(l_root.size()) +
                                                "/leaf.txt"));
        }
        else
        {
            // With 31 nested directories leaf.txt sits on level 32, the depth named in the log.
            // The failed run leaves no package file.
            EXPECT_EQ(OS_STS_FAIL, l_sts);
            EXPECT_TRUE(m_log.Contains("Directory depth overflow...<" + l_root + "> 32")) << m_log.Text();
            EXPECT_FALSE(fs::exists(l_pkg));
        }
    }
}

// Without images, photo.JPG and scan.tiff are left out, so the extension match ignores case.
// Thumbs.DB, secret.nolog.txt and tavik/tmp/t.txt are left out in every case, though the tavik and
// tmp directories stay, and without recursion no subdirectory appears.
TEST_F(PackageTest, SkipRulesLeaveOutImagesThumbnailsAndUnloggedFiles)
{
    const std::string l_d = MakeTree();
    for (const char* l_name : {"photo.JPG", "scan.tiff", "Thumbs.DB", "secret.nolog.txt"})
    {
        WriteText(l_d + "/" + l_name, "x");
    }
    fs::create_directories(l_d + "/tavik/tmp");
    WriteText(l_d + "/tavik/tmp/t.txt", "x");
    struct Case
    {
        bool images;
        bool recurse;
        std::vector<std::string> expected;
    } l_cases[] = {
        {false, false, {"D\\a.txt"}},
        {true, false, {"D\\a.txt", "D\\photo.JPG", "D\\scan.tiff"}},
        {false, true, {"D\\S", "D\\a.txt", "D\\tavik", "D\\tavik\\tmp"}},
    };
    for (const Case& l_case : l_cases)
    {
        const std::string l_pkg = m_dir.File("skip.vpk");
        ASSERT_EQ(OS_STS_SUCCESS, Pack(l_d, l_pkg, 1, l_case.images, l_case.recurse));
        std::vector<std::string> l_names;
        // Directory names appear twice, so duplicates and the root D are dropped and the rest
        // sorted. That makes the check independent of enumeration order.
        for (const std::string& l_n : Names(Chunks(ReadBytes(l_pkg))))
        {
            if (l_n != "D" && std::find(l_names.begin(), l_names.end(), l_n) == l_names.end())
            {
                l_names.push_back(l_n);
            }
        }
        std::sort(l_names.begin(), l_names.end());
        EXPECT_EQ(l_case.expected, l_names) << "images " << l_case.images << " recurse " << l_case.recurse;
    }
}

TEST_F(PackageTest, AppendModesPlaceNewTreesUnderDerivedRoots)
{
    const std::string l_d = MakeTree();
    const std::string l_e = m_dir.File("src/E");
    fs::create_directories(l_e);
    WriteText(l_e + "/b.txt", "bee");
    struct Case
    {
        uint32_t mode;
        std::string root;
    } l_cases[] = {{2, "E"}, {3, "D\\extra\\E"}, {4, "D_locallow\\E"}, {5, "D_normal\\E"}, {9, "E"}};
    for (const Case& l_case : l_cases)
    {
        SCOPED_TRACE(l_case.mode);
        const std::string l_pkg = m_dir.File("append.vpk");
        // Each case starts from a fresh five-chunk package of D.
        ASSERT_EQ(OS_STS_SUCCESS, Pack(l_d, l_pkg));
        const size_t l_before = Chunks(ReadBytes(l_pkg)).size();
        ASSERT_EQ(OS_STS_SUCCESS, Pack(l_e, l_pkg, l_case.mode));
        const Bytes l_bytes = ReadBytes(l_pkg);
        const std::vector<std::string> l_names = Names(Chunks(l_bytes));
        const size_t l_first = l_case.mode == 9 ? 0 : l_before;
        // E adds three chunks: the opening root, b.txt and the closing root.
        ASSERT_EQ(l_first + 3, l_names.size());
        EXPECT_EQ(l_case.root, l_names[l_first]);
        EXPECT_EQ(l_case.root + "\\b.txt", l_names[l_first + 1]);
        // Offset 16 holds the 64-bit total, after the 8-byte tag and two 32-bit sizes. 13 bytes
        // for a.txt plus 3 for "bee" gives 16, while mode 9 holds only the 3.
        EXPECT_EQ(l_case.mode == 9 ? 3u : 16u, U64(l_bytes, 16)) << "totals add up over the runs";
    }
    const std::string l_dest = m_dir.File("out");
    ASSERT_EQ(OS_STS_SUCCESS, Pack(l_d, m_dir.File("m3.vpk")));
    ASSERT_EQ(OS_STS_SUCCESS, Pack(l_e, m_dir.File("m3.vpk"), 3));
    // The mode 3 package extracts E inside D/extra and keeps D's own file.
    ASSERT_EQ(OS_STS_SUCCESS, Unpack(m_dir.File("m3.vpk"), l_dest));
    EXPECT_EQ("bee", vymtest::ReadFile(l_dest + "/D/extra/E/b.txt"));
    EXPECT_EQ("hello package", vymtest::ReadFile(l_dest + "/D/a.txt"));
}

// Appending to a file that is not a valid package fails with a specific message in both modes 2
// and 3. The file is left byte for byte as it was.
TEST_F(PackageTest, RefusedExistingFilesStayExactlyAsTheyWere)
{
    const std::string l_d = MakeTree();
    ASSERT_EQ(OS_STS_SUCCESS, Pack(l_d + "/a.txt", m_dir.File("good.vpk")));
    Bytes l_cut = ReadBytes(m_dir.File("good.vpk"));
    // Dropping 3 bytes leaves the last chunk's data short.
    l_cut.resize(l_cut.size() - 3);
    Bytes l_shortChunk = PackageHeader(0);
    // The header is valid, but only 76 bytes follow, fewer than one 304-byte chunk header.
    l_shortChunk.resize(100, 0);
    struct Case
    {
        const char* name;
        Bytes content;
        std::string message;
    } l_cases[] = {
        {"not a package",
         Bytes{'j', 'u', 's', 't', ' ', 's', 'o', 'm', 'e', ' ', 't', 'e', 'x', 't', '.', '.', '!'},
         "Not a package file...<"},
        {"chunks end early", l_cut, "Corrupt package file..."},
        {"short chunk header", l_shortChunk, "Error reading chunk...<"},
    };
    for (const Case& l_case : l_cases)
    {
        SCOPED_TRACE(l_case.name);
        for (uint32_t l_mode : {2u, 3u})
        {
            m_log.Clear();
            const std::string l_pkg = m_dir.File("existing.bin");
            WriteBytes(l_pkg, l_case.content);
            EXPECT_EQ(OS_STS_FAIL, Pack(l_d, l_pkg, l_mode));
            EXPECT_TRUE(m_log.Contains(l_case.message)) << m_log.Text();
            EXPECT_TRUE(l_case.content == ReadBytes(l_pkg));
        }
    }
    const std::string l_size = std::to_string(l_cut.size());
    // The message names the file and compares the length its chunks require with its actual
    // length, which is 3 bytes shorter.
    const std::string l_message = "Corrupt package file..." + m_dir.File("existing.bin") + " (" +
                                  std::to_string(l_cut.size() + 3) + " != " + l_size + ")";
    WriteBytes(m_dir.File("existing.bin"), l_cut);
    m_log.Clear();
    EXPECT_EQ(OS_STS_FAIL, Pack(l_d, m_dir.File("existing.bin"), 2));
    EXPECT_TRUE(m_log.Contains(l_message)) << m_log.Text();
}

TEST_F(PackageTest, CancelDeletesANewPackageAndRestoresAnAppendedOne)
{
    const std::string l_d = MakeTree();
    const std::string l_pkg = m_dir.File("c.vpk");
    g_cancelAt = 1;
    // The first progress call returns 7, and the new package is deleted.
    EXPECT_EQ(7u, Pack(l_d, l_pkg, 1, false, true, CountingCallback));
    EXPECT_FALSE(fs::exists(l_pkg));

    g_cancelAt = 0;
    ASSERT_EQ(OS_STS_SUCCESS, Pack(l_d, l_pkg));
    const Bytes l_before = ReadBytes(l_pkg);
    // g_calls is still 1 from the cancelled run, so it is reset so that the cancel comes on the
    // next first call.
    g_calls = 0;
    g_cancelAt = 1;
    EXPECT_EQ(7u, Pack(l_d, l_pkg, 2, false, true, CountingCallback));
    // The cancelled append restores the package to its earlier bytes.
    EXPECT_TRUE(l_before == ReadBytes(l_pkg));
}

// Replacing removes the existing D, so old.txt goes, while merging keeps it. keep.txt beside D
// survives both, so only the root is replaced.
TEST_F(PackageTest, ExtractionReplacesOrMergesTheRoot)
{
    const std::string l_pkg = m_dir.File("p.vpk");
    ASSERT_EQ(OS_STS_SUCCESS, Pack(MakeTree(), l_pkg));
    for (bool l_merge : {false, true})
    {
        const std::string l_dest = m_dir.File(l_merge ? "merge" : "replace");
        fs::create_directories(l_dest + "/D");
        WriteText(l_dest + "/D/old.txt", "old");
        WriteText(l_dest + "/keep.txt", "keep");
        ASSERT_EQ(OS_STS_SUCCESS, Unpack(l_pkg, l_dest, l_merge));
        EXPECT_EQ(l_merge, fs::exists(l_dest + "/D/old.txt"));
        EXPECT_TRUE(fs::exists(l_dest + "/keep.txt"));
        EXPECT_EQ("hello package", vymtest::ReadFile(l_dest + "/D/a.txt"));
    }
}

TEST_F(PackageTest, DumpFileMatchesTheRecords)
{
    // A hand-made package: a directory, an empty read-only file, the closing directory.
    Bytes l_pkg = PackageHeader(0);
    const std::vector<Bytes> l_chunks = {ChunkHeader(0, "R", 1, 3, kAccessed, kModified),
                                         ChunkHeader(0, "R\\e.txt", 2, 1, kAccessed, kModified),
                                         ChunkHeader(0, "R", 1, 3, kAccessed, kModified)};
    for (const Bytes& l_c : l_chunks)
    {
        l_pkg.insert(l_pkg.end(), l_c.begin(), l_c.end());
    }
    WriteBytes(m_dir.File("hand.vpk"), l_pkg);
    // The read-only empty file is still extracted while the dump is written.
    ASSERT_EQ(OS_STS_SUCCESS, Unpack(m_dir.File("hand.vpk"), m_dir.File("out"), false, true));
    EXPECT_TRUE(fs::is_regular_file(m_dir.File("out/R/e.txt")));

    std::string l_expected = "Package: " + m_dir.File("hand.vpk") +
                             "\r\n\r\nPackage Common Header\r\n"
                             " au8Tag...................VYMPKG01\r\n"
                             " u32OsFilePackageHeader...24\r\n"
                             " u32OsFilePackageChunk....304\r\n"
                             "\r\nPackage Header\r\n"
                             " au8Tag...................VYMPKG01\r\n"
                             " u32OsFilePackageHeader...24\r\n"
                             " u32OsFilePackageChunk....304\r\n"
                             " u64TotalOriginalBytes....0\r\n";
    const char* l_names[] = {"R", "R\\e.txt", "R"};
    const char* l_types[] = {"1 (dir)", "2 (file)", "1 (dir)"};
    const char* l_access[] = {"3 (readwrite)", "1 (readonly)", "3 (readwrite)"};
    // All chunks have size 0, so they sit at offsets 24, 328 and 632. The header fields appear
    // twice, once as the common header and once with the total, and every line ends with CRLF.
    for (int i = 0; i < 3; ++i)
    {
        l_expected +=
            "\r\nPackage Chunk (count=" + std::to_string(i + 1) + " offset=" + std::to_string(24 + 304 * i) +
            ")\r\n u64Size..................0\r\n szFilename..............." + l_names[i] +
            "\r\n u32OsFileType............" + l_types[i] + "\r\n u32OsFileAccess.........." + l_access[i] +
            "\r\n ostimerecordAccessed.....2021/03/09 10:11:12.345 (2)\r\n"
            " ostimerecordModified.....2020/12/31 23:59:58.007 (4)\r\n";
    }
    EXPECT_EQ(l_expected, vymtest::ReadFile(m_logDir + "/ospackagedump.txt"));

    std::string l_dumped;
    // OsFilePackageDump hands the same text to a callback with a context pointer, here appended to
    // a string.
    ASSERT_EQ(OS_STS_SUCCESS,
              OsFilePackageDump(
                  m_dir.File("hand.vpk").c_str(),
                  [](void* a_pv, const char* a_sz) { *static_cast<std::string*>(a_pv) += a_sz; }, &l_dumped));
    EXPECT_EQ(l_expected, l_dumped);

    // Without a log directory there is nowhere to dump.
    g_poscfg->SetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGDIRECTORY, "");
    // Extraction with a dump fails when there is no log directory to write it to.
    EXPECT_EQ(OS_STS_FAIL, Unpack(m_dir.File("hand.vpk"), m_dir.File("out2"), false, true));
}

// Each name would put a file outside dest, through parent steps, an absolute path with either
// separator, a drive letter, the link directory symlink or the file.txt symlink. Each must be
// refused, with nothing written outside.
TEST_F(PackageTest, ExtractionRefusesNamesThatLeaveTheDestination)
{
    const std::string l_outside = m_dir.File("outside");
    fs::create_directories(l_outside);
    WriteText(l_outside + "/victim.txt", "precious");
    const std::string l_dest = m_dir.File("dest");
    fs::create_directories(l_dest);
    fs::create_symlink(l_outside, l_dest + "/link");
    fs::create_symlink(l_outside + "/victim.txt", l_dest + "/file.txt");
    for (const char* l_name : {"..\\outside\\victim.txt", "\\tmp\\abs.txt", "/tmp/abs.txt",
                               "D\\..\\..\\outside\\x.txt", "C:\\x.txt", "link\\victim.txt", "file.txt"})
    {
        SCOPED_TRACE(l_name);
        m_log.Clear();
        Bytes l_pkg = PackageHeader(0);
        const Bytes l_c = ChunkHeader(0, l_name, 2, 3, kAccessed, kModified);
        l_pkg.insert(l_pkg.end(), l_c.begin(), l_c.end());
        WriteBytes(m_dir.File("evil.vpk"), l_pkg);
        EXPECT_EQ(OS_STS_FAIL, Unpack(m_dir.File("evil.vpk"), l_dest, true));
        EXPECT_TRUE(m_log.Contains("refused...")) << m_log.Text();
        EXPECT_EQ("precious", vymtest::ReadFile(l_outside + "/victim.txt"));
        // Counting entries shows that nothing beyond victim.txt appeared in outside.
        EXPECT_EQ(
            1, static_cast<int>(std::distance(fs::directory_iterator(l_outside), fs::directory_iterator())));
    }
    // The absolute names were not remapped under dest either.
    EXPECT_FALSE(fs::exists(l_dest + "/tmp/abs.txt"));
}

TEST_F(PackageTest, ExtractionChecksTheDestinationAndThePackage)
{
    WriteText(m_dir.File("plain.txt"), "plain");
    WriteText(m_dir.File("notpkg.bin"), "this is not a package at all");
    EXPECT_EQ(OS_STS_FAIL, Unpack(m_dir.File("notpkg.bin"), m_dir.File("x")));
    EXPECT_TRUE(m_log.Contains("Not a package file...<" + m_dir.File("notpkg.bin") + ">"));
    ASSERT_EQ(OS_STS_SUCCESS, Pack(MakeTree(), m_dir.File("p.vpk")));
    // A regular file as the destination fails, and its content stays unchanged.
    EXPECT_EQ(OS_STS_FAIL, Unpack(m_dir.File("p.vpk"), m_dir.File("plain.txt")));
    EXPECT_TRUE(m_log.Contains("Destination not a directory...<" + m_dir.File("plain.txt") + ">"));
    EXPECT_EQ("plain", vymtest::ReadFile(m_dir.File("plain.txt")));
    // A cut package fails instead of leaving half a tree silently.
    Bytes l_bytes = ReadBytes(m_dir.File("p.vpk"));
    // Cutting 400 bytes, more than one 304-byte chunk header, truncates the package inside its
    // chunks.
    l_bytes.resize(l_bytes.size() - 400);
    WriteBytes(m_dir.File("cut.vpk"), l_bytes);
    EXPECT_EQ(OS_STS_FAIL, Unpack(m_dir.File("cut.vpk"), m_dir.File("cutout")));
}

TEST_F(PackageTest, BusyFilesArePackagedThroughSubstitutes)
{
    const std::string l_d = MakeTree();
    // ".lock" in the name: no waiting for a busy file.
    const std::string l_busy = l_d + "/state.lock";
    WriteText(l_busy, "busy content");
    COsFile l_holder;
    ASSERT_EQ(OS_STS_SUCCESS, l_holder.Open(l_busy.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_READWRITE,
                                            EOSFILESHARE_NONE));

    struct Case
    {
        const char* name;
        bool blockCopy;
        std::string expected;
    } l_cases[] = {
        {"copy", false, "busy content"},
        {"explanation", true, "Unable to package file: eossts=0x104\r\n"},
    };
    for (const Case& l_case : l_cases)
    {
        SCOPED_TRACE(l_case.name);
        // A copy.tmp left by an earlier case would block the copy, so it is removed first.
        fs::remove(m_logDir + "/copy.tmp");
        if (l_case.blockCopy)
        {
            WriteText(m_logDir + "/copy.tmp", "someone else's");
        }
        ASSERT_EQ(OS_STS_SUCCESS, Pack(l_d, m_dir.File("busy.vpk")));
        const std::string l_dest = m_dir.File(std::string("busyout_") + l_case.name);
        ASSERT_EQ(OS_STS_SUCCESS, Unpack(m_dir.File("busy.vpk"), l_dest));
        EXPECT_EQ(l_case.expected, vymtest::ReadFile(l_dest + "/D/state.lock"));
        EXPECT_FALSE(fs::exists(m_logDir + "/package.proxy"));
        EXPECT_EQ(l_case.blockCopy, fs::exists(m_logDir + "/copy.tmp"));
    }

    // Without a log directory no substitute can be made.
    fs::remove(m_logDir + "/copy.tmp");
    g_poscfg->SetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGDIRECTORY, "");
    m_log.Clear();
    // Without a log directory the proxy cannot be opened, so the run fails and leaves no package.
    EXPECT_NE(OS_STS_SUCCESS, Pack(l_d, m_dir.File("nolog.vpk")));
    EXPECT_TRUE(m_log.Contains("Open failed...<package.proxy>")) << m_log.Text();
    EXPECT_FALSE(fs::exists(m_dir.File("nolog.vpk")));
}

// The package being written inside D must not be packed into itself.
TEST_F(PackageTest, PackageInsideItsSourceIsNotPackedIntoItself)
{
    const std::string l_d = MakeTree();
    const std::string l_pkg = l_d + "/self.vpk";
    ASSERT_EQ(OS_STS_SUCCESS, Pack(l_d, l_pkg));
    for (const std::string& l_n : Names(Chunks(ReadBytes(l_pkg))))
    {
        EXPECT_NE("D\\self.vpk", l_n);
    }
}

// held.dat has no ".lock" in its name, so packaging waits and retries. With the copy blocked, only
// a retry after the thread closes the holder at about 1.5 s gets the real bytes.
TEST_F(PackageTest, BusyFileIsRetriedUntilReleased)
{
    const std::string l_d = MakeTree();
    const std::string l_held = l_d + "/held.dat";
    WriteText(l_held, "real content");
    // With the copy blocked, only a retry gets the real bytes.
    WriteText(m_logDir + "/copy.tmp", "someone else's");
    COsFile l_holder;
    ASSERT_EQ(OS_STS_SUCCESS, l_holder.Open(l_held.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_READWRITE,
                                            EOSFILESHARE_NONE));
    std::thread l_release(
        [&l_holder]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            l_holder.Close();
        });
    const EOSSTS l_sts = Pack(l_d, m_dir.File("held.vpk"));
    // The join comes before any ASSERT so the thread, which uses l_holder, ends before the test
    // can return. A still joinable std::thread ends the program when destroyed.
    l_release.join();
    ASSERT_EQ(OS_STS_SUCCESS, l_sts);
    ASSERT_EQ(OS_STS_SUCCESS, Unpack(m_dir.File("held.vpk"), m_dir.File("heldout")));
    EXPECT_EQ("real content", vymtest::ReadFile(m_dir.File("heldout/D/held.dat")));
}
