// Profile files: reading, changing and writing through the eight-entry cache.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "os_coscfg.h"
#include "os_coscfg_impl.h"
#include "os_coslog.h"
#include "support/vymtest.h"

namespace fs = std::filesystem;

namespace
{
// Exercises the profile functions, which hold INI-style files as in-memory images in a
// process-wide table of eight entries. ProfileGet reads a value by section and key, or by position
// with "@N". ProfileSet and ProfileDelete change only the image. ProfileWrite puts a changed image
// back on disk with CRLF line ends. The tests expect an image to be reloaded when the file on disk
// changes, and a ninth file to flush the table, writing changed images first. Each test begins and
// ends with ProfileTableFree so no cached image carries over, and its files live in a per-test
// temporary directory.
void WriteText(const std::string& a_path, const std::string& a_text)
{
    std::ofstream l_out(a_path, std::ios::binary | std::ios::trunc);
    l_out << a_text;
}

// "prefix" followed by the number (kept out of operator+ for one compiler's sake).
std::string Numbered(const char* a_szPrefix, int a_i, const char* a_szSuffix = "")
{
    std::string l_s(a_szPrefix);
    l_s.append(std::to_string(a_i)).append(a_szSuffix);
    return l_s;
}

std::string Get(const std::string& a_file, const char* a_section, const char* a_key, EOSSTS* a_psts = nullptr)
{
    char l_sz[256];
    // The buffer is pre-filled with 'x' so that an expected "" proves ProfileGet wrote an empty
    // string itself on failure rather than leaving the buffer untouched; the status goes to the
    // caller only when a_psts is given.
    memset(l_sz, 'x', sizeof(l_sz));
    EOSSTS l_sts = ProfileGet(a_file.c_str(), a_section, a_key, l_sz, sizeof(l_sz));
    if (a_psts != nullptr)
    {
        *a_psts = l_sts;
    }
    return l_sz;
}

// Each test gets its own temporary directory from vymtest::TempDir.
class ProfileTest : public ::testing::Test
{
protected:
    vymtest::TempDir m_dir;
    // The profile table is process-wide state reached through free functions, so it is emptied
    // both before and after each test; otherwise images cached by one test would answer another
    // test's reads of a same-named path.
    void SetUp() override { ProfileTableFree(); }
    void TearDown() override { ProfileTableFree(); }
};
} // namespace

TEST_F(ProfileTest, LineEndsMarksAndBlankLinesReadTheSame)
{
    const std::string l_crlf = m_dir.File("crlf.ini");
    const std::string l_lf = m_dir.File("lf.ini");
    const std::string l_cr = m_dir.File("cr.ini");
    // Same content as the LF file, but with a leading byte-order mark, CRLF ends, blank lines and
    // no final line end; both files must give identical answers.
    WriteText(l_crlf, "\xEF\xBB\xBF\r\n[Main]\r\n\r\nroot=/a\r\nKey=v 1\r\n\r\n[Other]\r\nx=y");
    WriteText(l_lf, "[Main]\nroot=/a\nKey=v 1\n[Other]\nx=y\n");
    // With CR as the only separator, the test expects the whole text to read as one section line,
    // so "root" is never found.
    WriteText(l_cr, "[Main]\rroot=/a\r");
    for (const std::string& l_file : {l_crlf, l_lf})
    {
        EOSSTS l_sts = OS_STS_FAIL;
        // Section and key names are matched without regard to letter case: "main"/"ROOT" finds
        // "[Main]"/"root".
        EXPECT_EQ("/a", Get(l_file, "main", "ROOT", &l_sts)) << l_file;
        EXPECT_EQ(OS_STS_SUCCESS, l_sts);
        EXPECT_EQ("v 1", Get(l_file, "MAIN", "key"));
        EXPECT_EQ("y", Get(l_file, "Other", "x"));
        // "@N" returns the value of the Nth entry in the section; the blank line after "[Main]" is
        // not counted, so "@0" is root and "@1" is Key.
        EXPECT_EQ("/a", Get(l_file, "Main", "@0"));
        EXPECT_EQ("v 1", Get(l_file, "Main", "@1"));
        EXPECT_EQ("", Get(l_file, "Main", "@2", &l_sts)); // the next section line ends it
        EXPECT_EQ(OS_STS_FAIL, l_sts);
    }
    // CR alone is dropped, not a line end: the section line swallows the rest.
    EXPECT_EQ("", Get(l_cr, "Main", "root"));
}

TEST_F(ProfileTest, LookupRules)
{
    const std::string l_file = m_dir.File("rules.ini");
    // The file holds a comment line, a key with a blank before "=", a duplicated key, a line
    // without "=", and a second section that reuses the key name.
    WriteText(l_file, "[s]\n;c=1\nk =blank\nk=first\nk=second\nnoequals\n[t]\nk=other\n");
    struct Case
    {
        const char* section;
        const char* key;
        const char* value;
        EOSSTS sts;
    };
    // Traced against the file: "k" gives "first" because the first exact match wins and "k " is a
    // different key. "@0" gives "1", so the ";c=1" comment line counts as entry 0. "@4" fails
    // because the "noequals" line yields no entry. "S"/"k " reaches the blank-keyed line.
    const Case l_acase[] = {
        {"s", "k", "first", OS_STS_SUCCESS},  {"s", "@0", "1", OS_STS_SUCCESS},
        {"s", "@1", "blank", OS_STS_SUCCESS}, {"s", "@4", "", OS_STS_FAIL},
        {"s", "@9", "", OS_STS_FAIL},         {"s", "missing", "", OS_STS_FAIL},
        {"nosuch", "k", "", OS_STS_FAIL},     {"t", "K", "other", OS_STS_SUCCESS},
        {"S", "k ", "blank", OS_STS_SUCCESS},
    };
    for (const Case& l_case : l_acase)
    {
        EOSSTS l_sts = OS_STS_SUCCESS;
        EXPECT_EQ(l_case.value, Get(l_file, l_case.section, l_case.key, &l_sts))
            << l_case.section << "/" << l_case.key;
        EXPECT_EQ(l_case.sts, l_sts) << l_case.section << "/" << l_case.key;
    }
    // The caller's buffer bounds the copy.
    char l_sz[4];
    // A 4-byte buffer holds three characters plus the terminator: "first" comes back as "fir" and
    // the call still reports success.
    EXPECT_EQ(OS_STS_SUCCESS, ProfileGet(l_file.c_str(), "s", "k", l_sz, sizeof(l_sz)));
    EXPECT_STREQ("fir", l_sz);
    EOSSTS l_sts = OS_STS_SUCCESS;
    // A file that does not exist reads as an empty value with a failure status.
    EXPECT_EQ("", Get(m_dir.File("missing.ini"), "s", "k", &l_sts));
    EXPECT_EQ(OS_STS_FAIL, l_sts);
}

TEST_F(ProfileTest, SetPlacesKeysAndWriteLaysOutTheFile)
{
    const std::string l_file = m_dir.File("set.ini");
    // The file has a comment before the first section and a comment between sections, so the test
    // can see how both are laid out on writing.
    WriteText(l_file, "; head\n[one]\na=1\n; trailing comment\n[two]\nb=2\n");
    // "new" goes into the existing section "one"; the next call changes "a" through "ONE"/"A", and
    // the written file shows the caller's spelling "A".
    EXPECT_EQ(OS_STS_SUCCESS, ProfileSet(l_file.c_str(), "one", "new", "n"));
    EXPECT_EQ(OS_STS_SUCCESS, ProfileSet(l_file.c_str(), "ONE", "A", "changed value"));
    // An unknown section is created and appended at the end of the image.
    EXPECT_EQ(OS_STS_SUCCESS, ProfileSet(l_file.c_str(), "three", "c", "3"));
    EXPECT_EQ(OS_STS_SUCCESS, ProfileSet(l_file.c_str(), "two", "b", ""));
    // Setting "b" to an empty value and then deleting it leaves "[two]" with no keys; deleting an
    // absent key or from an absent section still reports success.
    EXPECT_EQ(OS_STS_SUCCESS, ProfileDelete(l_file.c_str(), "two", "b"));
    EXPECT_EQ(OS_STS_SUCCESS, ProfileDelete(l_file.c_str(), "two", "absent"));
    EXPECT_EQ(OS_STS_SUCCESS, ProfileDelete(l_file.c_str(), "absent", "b"));
    EXPECT_EQ("changed value", Get(l_file, "one", "a"));
    EXPECT_EQ("n", Get(l_file, "one", "@1"));
    // Nothing reaches the disk before the write.
    EXPECT_EQ("; head\n[one]\na=1\n; trailing comment\n[two]\nb=2\n", vymtest::ReadFile(l_file));
    // The expected text shows the writer's layout: CRLF line ends, a blank line before each
    // section line after the first, and the comments kept.
    EXPECT_EQ(OS_STS_SUCCESS, ProfileWrite(l_file.c_str()));
    EXPECT_EQ("; head\r\n[one]\r\nA=changed value\r\nnew=n\r\n\r\n; trailing "
              "comment\r\n\r\n[two]\r\n\r\n[three]\r\nc=3\r\n",
              vymtest::ReadFile(l_file));
    // Keys above the first section are set off from it like any other section.
    const std::string l_top = m_dir.File("top.ini");
    // Keys before any section line are kept at the top of the file.
    WriteText(l_top, "top=1\n[s]\nk=v\n");
    EXPECT_EQ(OS_STS_SUCCESS, ProfileSet(l_top.c_str(), "s", "k", "w"));
    EXPECT_EQ(OS_STS_SUCCESS, ProfileWrite(l_top.c_str()));
    EXPECT_EQ("top=1\r\n\r\n[s]\r\nk=w\r\n", vymtest::ReadFile(l_top));
    // Written: the next read needs no reload and finds the same.
    EXPECT_EQ("3", Get(l_file, "three", "c"));
    // Nothing dirty: writing again leaves the file alone.
    fs::remove(l_file);
    EXPECT_EQ(OS_STS_SUCCESS, ProfileWrite(l_file.c_str()));
    EXPECT_FALSE(fs::exists(l_file));
}

TEST_F(ProfileTest, NewFileAndBadArguments)
{
    vymtest::LogCapture l_log(1);
    const std::string l_file = m_dir.File("new.ini");
    // Setting a value in a file that does not exist succeeds and builds an image in memory only.
    EXPECT_EQ(OS_STS_SUCCESS, ProfileSet(l_file.c_str(), "main", "root", "/r"));
    // An empty key is refused, and the refusal is logged with the file's path.
    EXPECT_EQ(OS_STS_FAIL, ProfileSet(l_file.c_str(), "main", "", "x"));
    EXPECT_TRUE(l_log.Contains("bad key...<" + l_file + ">"));
    EXPECT_EQ(OS_STS_SUCCESS, ProfileWrite(l_file.c_str()));
    EXPECT_EQ("[main]\r\nroot=/r\r\n", vymtest::ReadFile(l_file));
    // Writing a path that was never read or set fails, with the log message checked next.
    EXPECT_EQ(OS_STS_FAIL, ProfileWrite(m_dir.File("never.ini").c_str()));
    EXPECT_TRUE(l_log.Contains("s_aoscfgprofile is full...sorry...<" + m_dir.File("never.ini") + ">"));
    // A null file name fails before any buffer is touched, so a null buffer with size 0 is
    // acceptable here.
    EXPECT_EQ(OS_STS_FAIL, ProfileGet(nullptr, "a", "b", nullptr, 0));
}

TEST_F(ProfileTest, ReadOnlyFileReadsButDoesNotWrite)
{
    // Root ignores file permissions, so the read-only conditions cannot be produced.
    if (geteuid() == 0)
    {
        GTEST_SKIP() << "root writes read-only files";
    }
    vymtest::LogCapture l_log(1);
    const std::string l_file = m_dir.File("ro.ini");
    WriteText(l_file, "[s]\nk=v\n");
    // Mode 0444 lets the file be opened only for reading, which the next read logs.
    chmod(l_file.c_str(), 0444);
    EXPECT_EQ("v", Get(l_file, "s", "k"));
    EXPECT_TRUE(l_log.Contains("profile opened readonly...<" + l_file + ">"));
    // The change is accepted into the image, but ProfileWrite then fails to truncate the file, and
    // the file keeps its original LF text.
    EXPECT_EQ(OS_STS_SUCCESS, ProfileSet(l_file.c_str(), "s", "k", "w"));
    EXPECT_EQ(OS_STS_FAIL, ProfileWrite(l_file.c_str()));
    EXPECT_TRUE(l_log.Contains("Could not truncate the file, it might be readonly...<" + l_file + ">"));
    EXPECT_EQ("[s]\nk=v\n", vymtest::ReadFile(l_file));
}

TEST_F(ProfileTest, ChangesOnDiskAreSeenAtOnce)
{
    vymtest::LogCapture l_log(1);
    const std::string l_file = m_dir.File("fresh.ini");
    // Each rewrite below changes the file behind the cached image; every Get must return the new
    // value without an explicit reload.
    WriteText(l_file, "[s]\nk=old\n");
    EXPECT_EQ("old", Get(l_file, "s", "k"));
    // Rewritten at once with another length.
    WriteText(l_file, "[s]\nk=newer\n");
    EXPECT_EQ("newer", Get(l_file, "s", "k"));
    // Same length, same second: only the sub-second part of the modification time differs
    // (past one tick of the kernel's coarse file clock).
    usleep(20000);
    WriteText(l_file, "[s]\nk=fresh\n");
    EXPECT_EQ("fresh", Get(l_file, "s", "k"));
    // A pending change is lost to a newer file, and said so.
    EXPECT_EQ(OS_STS_SUCCESS, ProfileSet(l_file.c_str(), "s", "k", "mine"));
    WriteText(l_file, "[s]\nk=theirs\n");
    EXPECT_EQ("theirs", Get(l_file, "s", "k"));
    EXPECT_TRUE(l_log.Contains("we're reloading over a dirty profile..."));
}

TEST_F(ProfileTest, NinthFileFlushesTheTable)
{
    std::vector<std::string> l_files;
    // Nine files f0.ini..f8.ini, each with [s] k set to its own index.
    for (int l_i = 0; l_i < 9; ++l_i)
    {
        l_files.push_back(m_dir.File(Numbered("f", l_i, ".ini")));
        WriteText(l_files.back(), Numbered("[s]\nk=", l_i, "\n"));
    }
    // Reading the first eight fills all eight entries of the table.
    for (int l_i = 0; l_i < 8; ++l_i)
    {
        EXPECT_EQ(std::to_string(l_i), Get(l_files[l_i], "s", "k"));
    }
    // File 3's image becomes dirty just before the ninth file needs a slot.
    EXPECT_EQ(OS_STS_SUCCESS, ProfileSet(l_files[3].c_str(), "s", "k", "dirty"));
    EXPECT_EQ("8", Get(l_files[8], "s", "k"));
    // The dirty one was written on the way out; the others are no longer held.
    EXPECT_EQ("[s]\r\nk=dirty\r\n", vymtest::ReadFile(l_files[3]));
    // After the flush f0.ini is no longer held, so writing it fails as for a path never loaded.
    EXPECT_EQ(OS_STS_FAIL, ProfileWrite(l_files[0].c_str()));
}

TEST_F(ProfileTest, ImageIsNeverOverrun)
{
    vymtest::LogCapture l_log(1);
    const std::string l_file = m_dir.File("big.ini");
    // A file longer than the image is read only that far.
    std::string l_text = "[s]\nk=v\n";
    // Each filler line is 7 + 100 + 1 = 108 bytes; lines are appended until the text reaches 140
    // 000 bytes, past the 131 072-byte image.
    while (l_text.size() < 140000)
    {
        l_text.append("filler=").append(100, 'f').append("\n");
    }
    WriteText(l_file, l_text);
    // The key sits in the first bytes, so it is still found in the part that was read.
    EXPECT_EQ("v", Get(l_file, "s", "k"));
    // A change that does not fit is refused; a small one that fits still works.
    EXPECT_EQ(OS_STS_FAIL, ProfileSet(l_file.c_str(), "s", "huge", std::string(20000, 'h').c_str()));
    EXPECT_TRUE(l_log.Contains("profile image full, change refused...<" + l_file + ">"));
    EXPECT_EQ("v", Get(l_file, "s", "k"));
    // Deleting a key and setting a short value still work on the full image.
    EXPECT_EQ(OS_STS_SUCCESS, ProfileDelete(l_file.c_str(), "s", "k"));
    EXPECT_EQ(OS_STS_SUCCESS, ProfileSet(l_file.c_str(), "s", "k", "w"));
    EXPECT_EQ("w", Get(l_file, "s", "k"));
    // A file of exactly the image's size without a final line end.
    const std::string l_exact = m_dir.File("exact.ini");
    // "[s]\nk=" is 6 bytes, so 131 072 - 6 'e' characters make the file exactly 131 072 bytes.
    std::string l_full("[s]\nk=");
    l_full.append(131072 - 6, 'e');
    WriteText(l_exact, l_full);
    // The value is longer than the 256-byte buffer, so Get returns its first 255 characters.
    EXPECT_EQ(std::string(255, 'e'), Get(l_exact, "s", "k"));
    // An image that is already exactly full has no room for even "z=1".
    EXPECT_EQ(OS_STS_FAIL, ProfileSet(l_exact.c_str(), "s", "z", "1"));
}

TEST_F(ProfileTest, ConcurrentCallersFromSeveralThreads)
{
    // Four threads take ten files between them, more than the table's eight entries, so entries
    // are flushed and reloaded while other threads read.
    const int kThreads = 4;
    std::vector<std::string> l_files;
    for (int l_i = 0; l_i < 10; ++l_i)
    {
        l_files.push_back(m_dir.File(Numbered("t", l_i, ".ini")));
        WriteText(l_files.back(), Numbered("[s]\nk=", l_i, "\n"));
    }
    std::atomic<int> l_bad{0};
    std::vector<std::thread> l_threads;
    for (int l_t = 0; l_t < kThreads; ++l_t)
    {
        l_threads.emplace_back(
            [&, l_t]()
            {
                for (int l_n = 0; l_n < 300; ++l_n)
                {
                    // Thread t starts at file t and steps through all ten files in turn.
                    int l_i = (l_n + l_t) % 10;
                    std::string l_value = Get(l_files[l_i], "s", "k");
                    if (l_value != std::to_string(l_i))
                    {
                        ++l_bad;
                    }
                    // Each thread sets and deletes only its own key "t<n>", so "k" in every file
                    // keeps its index as value; the statuses of Set and Delete are not checked.
                    std::string l_key = Numbered("t", l_t);
                    ProfileSet(l_files[l_i].c_str(), "s", l_key.c_str(), "x");
                    ProfileDelete(l_files[l_i].c_str(), "s", l_key.c_str());
                }
            });
    }
    for (std::thread& l_thread : l_threads)
    {
        l_thread.join();
    }
    // Any read that saw a value other than the file's index, including an empty one, is counted as
    // bad.
    EXPECT_EQ(0, l_bad.load());
}

TEST_F(ProfileTest, ConfigurationFilesOfTheRun)
{
    vymtest::EnvGuard l_app("VYM_APPDATADIR", m_dir.File("appdata").c_str());
    vymtest::EnvGuard l_shell("VYM_SHGETFOLDERPATH", nullptr);
    // With no shell-folder variable, the configuration's own file and shared file come out as the
    // same path.
    COsCfg l_cfg("scanflash", OS_CFGENTITY_APPLICATION, nullptr, nullptr);
    const std::string l_own = l_cfg.GetValue(1, OS_CFGTAG_CONSTINI);
    const std::string l_shared = l_cfg.GetValue(1, OS_CFGTAG_CONSTINISHARED);
    ASSERT_EQ(l_own, l_shared); // one writable root on this platform
    char l_sz[64];
    // The configuration file does not exist yet, so reading fails until ConfigSet creates the
    // value.
    EXPECT_EQ(OS_STS_FAIL, l_cfg.ConfigGet("s", "k", l_sz, sizeof(l_sz)));
    EXPECT_EQ(OS_STS_SUCCESS, l_cfg.ConfigSet("s", "k", "v"));
    EXPECT_EQ(OS_STS_SUCCESS, l_cfg.ConfigGet("s", "k", l_sz, sizeof(l_sz)));
    EXPECT_STREQ("v", l_sz);
    // ConfigWrite writes through to the configuration's own file.
    EXPECT_EQ(OS_STS_SUCCESS, l_cfg.ConfigWrite());
    EXPECT_EQ("[s]\r\nk=v\r\n", vymtest::ReadFile(l_own));
}

TEST_F(ProfileTest, PerProgramFileStartsAsACopyOfTheShared)
{
    vymtest::EnvGuard l_app("VYM_APPDATADIR", m_dir.File("appdata").c_str());
    const std::string l_private = m_dir.File("private");
    // The configuration is built first, then its two file names are replaced in the implementation
    // record so that they differ.
    COsCfg l_cfg("scanflash", OS_CFGENTITY_APPLICATION, nullptr, nullptr);
    // Give the run two different files, as on a machine with a shared data folder.
    COsCfgImpl* l_p = l_cfg.Impl();
    snprintf(l_p->m_szConfigFilename, OS_PATH_SIZE, "%s", (l_private + "/own.ini").c_str());
    snprintf(l_p->m_szSharedConfigFilename, OS_PATH_SIZE, "%s", m_dir.File("shared.ini").c_str());
    fs::create_directories(l_private);
    WriteText(m_dir.File("shared.ini"), "[s]\nfrom=shared\n");
    char l_sz[64];
    // With no per-program file, the read is answered from the shared file.
    EXPECT_EQ(OS_STS_SUCCESS, l_cfg.ConfigGet("s", "from", l_sz, sizeof(l_sz)));
    EXPECT_STREQ("shared", l_sz);
    EXPECT_EQ(OS_STS_SUCCESS, l_cfg.ConfigSet("s", "mine", "1"));
    // The first change copies the shared file's text byte for byte into the per-program file
    // before anything is written.
    EXPECT_EQ("[s]\nfrom=shared\n", vymtest::ReadFile(l_private + "/own.ini"));
    // Writing lays out the per-program file with CRLF ends and the new key; the shared file keeps
    // its LF text.
    EXPECT_EQ(OS_STS_SUCCESS, l_cfg.ConfigWrite());
    EXPECT_EQ("[s]\r\nfrom=shared\r\nmine=1\r\n", vymtest::ReadFile(l_private + "/own.ini"));
    EXPECT_EQ("[s]\nfrom=shared\n", vymtest::ReadFile(m_dir.File("shared.ini")));

    // Neither file: a change still reaches the per-program file.
    fs::remove(l_private + "/own.ini");
    fs::remove(m_dir.File("shared.ini"));
    // Both files are gone and the table is emptied, so no cached image can answer; ConfigSet must
    // start from nothing.
    ProfileTableFree();
    EXPECT_EQ(OS_STS_SUCCESS, l_cfg.ConfigSet("s", "k", "v"));
    EXPECT_EQ(OS_STS_SUCCESS, l_cfg.ConfigWrite());
    EXPECT_EQ("[s]\r\nk=v\r\n", vymtest::ReadFile(l_private + "/own.ini"));
}
