// Directory search and path functions on real directories.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "os_cosfile.h"
#include "support/vymtest.h"

namespace
{
// Writes a_text in binary mode; the ASSERT returns from this void function early if the file
// cannot be created.
void Touch(const std::string& a_path, const std::string& a_text = "")
{
    FILE* f = fopen(a_path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    fwrite(a_text.data(), 1, a_text.size(), f);
    fclose(f);
}

// Every name a search reports, in order.
std::vector<std::string> Names(const std::string& a_pattern, std::vector<std::string>* a_ppaths = nullptr)
{
    // Follows OsFileFindFirst and OsFileFindNext until any status other than success; by then the
    // search handle must already be null, and OsFileFindClose is still called.
    std::vector<std::string> names;
    OsFileInfo info;
    for (EOSSTS sts = OsFileFindFirst(a_pattern.c_str(), &info); sts == OS_STS_SUCCESS;
         sts = OsFileFindNext(&info))
    {
        names.push_back(info.szFilename);
        if (a_ppaths != nullptr)
        {
            a_ppaths->push_back(info.szPath);
        }
    }
    EXPECT_EQ(nullptr, info.pvSearch);
    OsFileFindClose(&info);
    return names;
}

// The physical path of a directory (the temporary root may lie behind a link).
std::string Real(const std::string& a_path)
{
    // When realpath fails the input path is returned unchanged.
    char buf[4096];
    return realpath(a_path.c_str(), buf) != nullptr ? std::string(buf) : a_path;
}
} // namespace

TEST(OsFileFind, DotsFirstThenTheEntriesWithTheirPaths)
{
    vymtest::TempDir tmp;
    // The physical path is used so the paths the search reports compare equal to dir.
    std::string dir = Real(tmp.Path());
    Touch(dir + "/m200_fw.fwpkg", "12345");
    Touch(dir + "/M300_FW.FWPKG");
    Touch(dir + "/readme.txt");
    ASSERT_EQ(0, mkdir((dir + "/sub").c_str(), 0755));

    std::vector<std::string> paths;
    std::vector<std::string> names = Names(dir + "/*", &paths);
    // Six entries: ".", "..", the three files and sub.
    ASSERT_EQ(6u, names.size());
    EXPECT_EQ(".", names[0]);
    EXPECT_EQ("..", names[1]);
    EXPECT_EQ(dir + "/.", paths[0]);
    EXPECT_EQ(dir + "/..", paths[1]); // not the parent
    // Only the dots have a fixed position, so the rest is sorted before comparing.
    std::vector<std::string> rest(names.begin() + 2, names.end());
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ((std::vector<std::string>{"M300_FW.FWPKG", "m200_fw.fwpkg", "readme.txt", "sub"}), rest);
    for (size_t i = 2; i < names.size(); i++)
    {
        EXPECT_EQ(dir + "/" + names[i], paths[i]);
    }

    // Patterns match letters in either case, as the installer's package search needs.
    names = Names(dir + "\\*.fwpkg");
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"M300_FW.FWPKG", "m200_fw.fwpkg"}), names);
    EXPECT_EQ((std::vector<std::string>{"readme.txt"}), Names(dir + "/r?adme.*"));
    // "*.*" matches every entry, including sub and the others without a dot.
    EXPECT_EQ(6u, Names(dir + "/*.*").size());
    EXPECT_TRUE(Names(dir + "/*.none").empty());
}

TEST(OsFileFind, RecordFieldsOfFilesAndDirectories)
{
    vymtest::TempDir tmp;
    std::string dir = Real(tmp.Path());
    Touch(dir + "/Data.BIN", std::string(1234, 'x'));
    // Mode 0444 makes the file read-only, which the record reports as EOSFILEACCESS_READ.
    chmod((dir + "/Data.BIN").c_str(), 0444);
    OsFileInfo info;
    ASSERT_EQ(OS_STS_SUCCESS, OsFileFindFirst((dir + "/Data.BIN").c_str(), &info));
    EXPECT_STREQ("Data.BIN", info.szFilename);
    EXPECT_STREQ("data.bin", info.szFilenameLower);
    EXPECT_EQ(dir + "/Data.BIN", info.szPath);
    EXPECT_EQ(1234u, info.u32Size);
    EXPECT_EQ(static_cast<uint32_t>(EOSFILETYPE_FILE), info.u32OsFileType);
    EXPECT_EQ(static_cast<uint32_t>(EOSFILEACCESS_READ), info.u32OsFileAccess);
    // Only a sanity check that the modification time was filled in.
    EXPECT_GE(info.ostimerecordModified.u16Year, 2020);
    EXPECT_EQ(OS_STS_NOTFOUND, OsFileFindNext(&info)); // a plain name has one entry
    EXPECT_EQ(OS_STS_NOTFOUND, OsFileFindNext(&info));
    EXPECT_EQ(OS_STS_SUCCESS, OsFileFindClose(&info));

    // A trailing separator reports the directory itself, not its content.
    ASSERT_EQ(OS_STS_SUCCESS, OsFileFindFirst((dir + "/").c_str(), &info));
    // The test's own directory is writable, so it reports read and write access.
    EXPECT_EQ(static_cast<uint32_t>(EOSFILETYPE_DIRECTORY), info.u32OsFileType);
    EXPECT_EQ(static_cast<uint32_t>(EOSFILEACCESS_READWRITE), info.u32OsFileAccess);
    // szPath is the directory without its trailing separator.
    EXPECT_EQ(dir, info.szPath);
    OsFileFindClose(&info);
    // Neither a fifo nor a device is a plain file.
    ASSERT_EQ(0, mkfifo((dir + "/pipe").c_str(), 0600));
    ASSERT_EQ(OS_STS_SUCCESS, OsFileFindFirst((dir + "/pipe").c_str(), &info));
    EXPECT_EQ(static_cast<uint32_t>(EOSFILETYPE_SYSTEM), info.u32OsFileType);
    OsFileFindClose(&info);
}

TEST(OsFileFind, BadArgumentsAndMisses)
{
    vymtest::TempDir tmp;
    vymtest::LogCapture log;
    OsFileInfo info;
    // The three functions log the same message for a null record, hence the count of 3.
    EXPECT_EQ(OS_STS_BADARG, OsFileFindFirst(nullptr, &info));
    EXPECT_EQ(1, log.Count("a_szFilename is null..."));
    EXPECT_EQ(OS_STS_BADARG, OsFileFindFirst(tmp.Path().c_str(), nullptr));
    EXPECT_EQ(OS_STS_BADARG, OsFileFindNext(nullptr));
    EXPECT_EQ(OS_STS_BADARG, OsFileFindClose(nullptr));
    EXPECT_EQ(3, log.Count("a_posfileinfo is NULL..."));
    // A miss leaves pvSearch null, so no search needs closing.
    EXPECT_EQ(OS_STS_NOTFOUND, OsFileFindFirst(tmp.File("none").c_str(), &info));
    EXPECT_EQ(nullptr, info.pvSearch);
    EXPECT_EQ(OS_STS_NOTFOUND, OsFileFindFirst(tmp.File("nodir/*").c_str(), &info));
    // A 400-character name is reported as not found, not as an error.
    EXPECT_EQ(OS_STS_NOTFOUND, OsFileFindFirst((tmp.Path() + "/" + std::string(400, 'a')).c_str(), &info));
    // OsFileFindNext after a failed OsFileFindFirst reports not found.
    EXPECT_EQ(OS_STS_NOTFOUND, OsFileFindNext(&info));
    EXPECT_FALSE(OsFileExists(tmp.File("none").c_str()));
    EXPECT_TRUE(OsFileExists(tmp.Path().c_str()));
    EXPECT_TRUE(OsFileExists(tmp.File("*").c_str())); // "." matches
    EXPECT_FALSE(OsFileExists(nullptr));
    EXPECT_EQ(1, log.Count("a_szFilename is NULL"));
}

TEST(OsFilePath, NormalizeCopyAppendSplitTrim)
{
    struct Case
    {
        const char* szIn;
        const char* szOut;
    };
    // Copying turns backslashes into slashes and collapses each run of separators into one; a
    // trailing separator is kept and the empty string stays empty.
    const Case cases[] = {
        {"a//b", "a/b"},    {"\\\\server//share\\/x", "/server/share/x"}, {"a\\b\\\\c/", "a/b/c/"}, {"", ""},
        {"plain", "plain"},
    };
    for (const Case& c : cases)
    {
        char buf[OS_PATH_SIZE];
        EXPECT_EQ(OS_STS_SUCCESS, OsFilePathCopy(buf, sizeof(buf), c.szIn));
        EXPECT_STREQ(c.szOut, buf) << c.szIn;
    }
    // 16 bytes: "lib/driver" uses 11 with its null, and adding "/toolongname" would need 23, so
    // the append fails and empties the buffer.
    char path[16] = "lib";
    EXPECT_EQ(OS_STS_SUCCESS, OsFilePathAppend(path, sizeof(path), "\\driver"));
    EXPECT_STREQ("lib/driver", path);
    EXPECT_EQ(OS_STS_NOMEMORY, OsFilePathAppend(path, sizeof(path), "toolongname"));
    EXPECT_STREQ("", path);

    vymtest::LogCapture log;
    char small[4] = "zz";
    // "abcd" needs 5 bytes with its null but small has 4, so the copy fails, empties the buffer
    // and logs the size.
    EXPECT_EQ(OS_STS_NOMEMORY, OsFilePathCopy(small, sizeof(small), "abcd"));
    EXPECT_STREQ("", small);
    EXPECT_EQ(1, log.Count("buffer overflow...4 <abcd>"));
    EXPECT_EQ(OS_STS_BADARG, OsFilePathCopy(small, sizeof(small), nullptr));
    EXPECT_EQ(1, log.Count("null argument..."));

    char split[] = "a\\b//c.txt";
    size_t dirLength = 99;
    char* name = nullptr;
    // Split normalises the buffer in place; dirLength 3 covers "a/b", and name points into the
    // same buffer at "c.txt".
    EXPECT_EQ(OS_STS_SUCCESS, OsFilePathSplit(split, &dirLength, &name));
    EXPECT_STREQ("a/b/c.txt", split);
    EXPECT_EQ(3u, dirLength);
    EXPECT_STREQ("c.txt", name);
    char bare[] = "file";
    EXPECT_EQ(OS_STS_SUCCESS, OsFilePathSplit(bare, &dirLength, &name));
    // With no separator, dirLength is 0 and name is the start of the buffer.
    EXPECT_EQ(0u, dirLength);
    EXPECT_EQ(bare, name);

    char trim[] = "a//b//";
    EXPECT_EQ(4u, OsFilePathTrim(trim));
    EXPECT_STREQ("a/b", trim);
    char root[] = "/";
    // A lone root separator is kept.
    EXPECT_EQ(1u, OsFilePathTrim(root));
    EXPECT_STREQ("/", root);
}

TEST(OsFilePath, AbsoluteAndExtensions)
{
    vymtest::TempDir tmp;
    std::string dir = Real(tmp.Path());
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    // Relative inputs below resolve against dir; the original directory is restored with
    // chdir(cwd) afterwards.
    ASSERT_EQ(OS_STS_SUCCESS, OsFileSetCurrentDirectory(dir.c_str()));
    char abs[OS_PATH_SIZE];
    struct Case
    {
        const char* szIn;
        std::string expected;
    };
    // "." and ".." are resolved in the text alone, so "/a/./b/../c" works without the directories
    // existing; "/.." stops at the root and a trailing separator is kept.
    const Case cases[] = {
        {"x/y", dir + "/x/y"}, {"./x/../z", dir + "/z"}, {"/a/./b/../c", "/a/c"},
        {"/..", "/"},          {"sub\\", dir + "/sub/"}, {".", dir},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(OS_STS_SUCCESS, OsFilePathAbsolute(abs, sizeof(abs), c.szIn));
        EXPECT_EQ(c.expected, abs) << c.szIn;
    }
    char current[OS_PATH_SIZE];
    EXPECT_EQ(OS_STS_SUCCESS, OsFileGetCurrentDirectory(current, sizeof(current)));
    EXPECT_EQ(dir, current);
    // Two bytes cannot hold the directory, so the call fails.
    EXPECT_EQ(OS_STS_NOMEMORY, OsFileGetCurrentDirectory(current, 2));
    EXPECT_EQ(OS_STS_FAIL, OsFileSetCurrentDirectory((dir + "/none").c_str()));
    EXPECT_EQ(OS_STS_BADARG, OsFileSetCurrentDirectory(nullptr));
    ASSERT_EQ(0, chdir(cwd));

    vymtest::LogCapture log;
    // A null output buffer gives a plain failure, not a bad-argument status.
    EXPECT_EQ(OS_STS_FAIL, OsFilePathAbsolute(nullptr, 10, "x"));
    EXPECT_EQ(1, log.Count("a_szAbsolute is null..."));
    EXPECT_EQ(OS_STS_FAIL, OsFilePathAbsolute(abs, sizeof(abs), nullptr));
    EXPECT_EQ(1, log.Count("a_szName is null..."));

    // An extension already present is kept, even in capitals; a name without one gets ".so".
    char lib[OS_PATH_SIZE] = "lib\\DRIVER.SO";
    EXPECT_EQ(OS_STS_SUCCESS, OsFilePathAddDll(lib, sizeof(lib)));
    EXPECT_STREQ("lib/DRIVER.SO", lib);
    char lib2[OS_PATH_SIZE] = "lib\\driver";
    EXPECT_EQ(OS_STS_SUCCESS, OsFilePathAddDll(lib2, sizeof(lib2)));
    EXPECT_STREQ("lib/driver.so", lib2);
    char exe[OS_PATH_SIZE] = "bin//scanflash";
    EXPECT_EQ(OS_STS_SUCCESS, OsFilePathAddExe(exe, sizeof(exe)));
    EXPECT_STREQ("bin/scanflash", exe); // programs have no extension here
    char tiny[8] = "abcdef";
    // "abcdef" plus ".so" needs 10 bytes with its null but tiny has 8.
    EXPECT_EQ(OS_STS_NOMEMORY, OsFilePathAddDll(tiny, sizeof(tiny)));
    EXPECT_EQ(OS_STS_BADARG, OsFilePathAddDll(nullptr, 10));
    EXPECT_EQ(1, log.Count("a_szPath is null..."));
}
