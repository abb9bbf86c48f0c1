// Whole-file operations on real trees: copy, move, delete, directory creation, access,
// temporary names.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os_cosfile.h"
#include "support/vymtest.h"

namespace
{
// Creates or truncates a_path and writes a_text as raw bytes. A failed ASSERT here returns only
// from this helper, so the calling test goes on but is marked failed.
void Touch(const std::string& a_path, const std::string& a_text = "")
{
    FILE* f = fopen(a_path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    fwrite(a_text.data(), 1, a_text.size(), f);
    fclose(f);
}

// Uses lstat, so a symbolic link is seen by itself and never through its target. A dangling link
// counts as existing, and checking a removed link never looks at what it led to.
bool Exists(const std::string& a_path)
{
    struct stat st;
    return lstat(a_path.c_str(), &st) == 0;
}

using vymtest::Unprivileged;
} // namespace

// Copy and move both refuse to overwrite an existing destination. Copy carries the source's
// permission bits, and a failed copy or move leaves the target's content untouched and creates no
// new name.
TEST(OsFileCopyMove, NeverReplaceATarget)
{
    vymtest::TempDir dir;
    vymtest::LogCapture log;
    std::string src = dir.File("src.txt");
    std::string dst = dir.File("dst.txt");
    Touch(src, "source");
    // The mode is set after Touch, so the 0640 check on the copy depends on the copy and not on
    // the umask.
    chmod(src.c_str(), 0640);
    EXPECT_EQ(OS_STS_SUCCESS, OsFileCopy(src.c_str(), dst.c_str()));
    EXPECT_EQ("source", vymtest::ReadFile(dst));
    struct stat st;
    ASSERT_EQ(0, stat(dst.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777);

    // Recreating dst makes the second copy hit an existing target. The failure is logged once, as
    // the message and then each path on a line of its own.
    Touch(dst, "target");
    EXPECT_EQ(OS_STS_FAIL, OsFileCopy(src.c_str(), dst.c_str()));
    EXPECT_EQ("target", vymtest::ReadFile(dst));
    EXPECT_EQ(1, log.Count("CopyFile failed..."));
    EXPECT_EQ(1, log.Count("src: " + src));
    EXPECT_EQ(1, log.Count("dst: " + dst));
    // A missing source must fail before anything is created under the new name, and so must a
    // directory given as the source.
    EXPECT_EQ(OS_STS_FAIL, OsFileCopy(dir.File("none").c_str(), dir.File("new").c_str()));
    EXPECT_FALSE(Exists(dir.File("new")));
    EXPECT_EQ(OS_STS_FAIL, OsFileCopy(dir.Path().c_str(), dir.File("new").c_str())); // a directory is no file
    EXPECT_FALSE(Exists(dir.File("new")));

    // Move also refuses an existing target, and src stays in place, which the next move relies on.
    EXPECT_EQ(OS_STS_FAIL, OsFileMove(src.c_str(), dst.c_str()));
    EXPECT_EQ(1, log.Count("MoveFileW failed..."));
    EXPECT_EQ("target", vymtest::ReadFile(dst));
    EXPECT_EQ(OS_STS_SUCCESS, OsFileMove(src.c_str(), dir.File("moved.txt").c_str()));
    EXPECT_FALSE(Exists(src));
    EXPECT_EQ("source", vymtest::ReadFile(dir.File("moved.txt")));

    // Null source and null destination are bad arguments for both calls. Each message is counted
    // twice because copy and move log the same text.
    EXPECT_EQ(OS_STS_BADARG, OsFileCopy(nullptr, dst.c_str()));
    EXPECT_EQ(OS_STS_BADARG, OsFileMove(nullptr, dst.c_str()));
    EXPECT_EQ(2, log.Count("a_szFilename is null..."));
    EXPECT_EQ(OS_STS_BADARG, OsFileCopy(src.c_str(), nullptr));
    EXPECT_EQ(OS_STS_BADARG, OsFileMove(src.c_str(), nullptr));
    EXPECT_EQ(2, log.Count("a_szNewFilename is NULL..."));
}

// OsFileDelete honors the declared type: removing the file as a directory fails, while removing
// the read-only (0444) file as a file succeeds.
TEST(OsFileDelete, TypesWildcardsAndReadOnlyFiles)
{
    vymtest::TempDir dir;
    vymtest::LogCapture log;
    std::string file = dir.File("ro.txt");
    Touch(file, "x");
    chmod(file.c_str(), 0444);
    EXPECT_EQ(OS_STS_FAIL, OsFileDelete(file.c_str(), EOSFILETYPE_DIRECTORY, false));
    EXPECT_TRUE(Exists(file));
    // A wildcard in the name is refused up front as a bad argument rather than matched, so the
    // read-only file is still there for the next step.
    EXPECT_EQ(OS_STS_BADARG, OsFileDelete(dir.File("*.txt").c_str(), EOSFILETYPE_FILE, false));
    EXPECT_EQ(1, log.Count("we don't support deleting with wildcards..."));
    EXPECT_EQ(OS_STS_SUCCESS, OsFileDelete(file.c_str(), EOSFILETYPE_FILE, false));
    EXPECT_FALSE(Exists(file));
    // The success is logged once, with the path in angle brackets followed by two numbers.
    EXPECT_EQ(1, log.Count("Delete: <" + file + "> 2 0"));
    // Deleting the now missing file fails, whether the declared type is FILE or 0. Only a null
    // name gives BADARG.
    EXPECT_EQ(OS_STS_FAIL, OsFileDelete(file.c_str(), EOSFILETYPE_FILE, false));
    EXPECT_EQ(OS_STS_FAIL, OsFileDelete(file.c_str(), 0, false));
    EXPECT_EQ(OS_STS_BADARG, OsFileDelete(nullptr, 0, false));
    // A directory with content is not removed without recursion.
    std::string sub = dir.File("sub");
    ASSERT_EQ(0, mkdir(sub.c_str(), 0755));
    Touch(sub + "/f");
    // Without recursion a non-empty directory fails, and its content is left in place.
    EXPECT_EQ(OS_STS_FAIL, OsFileDelete(sub.c_str(), EOSFILETYPE_DIRECTORY, false));
    EXPECT_EQ(1, log.Count("RemoveDirectory failed..."));
    EXPECT_TRUE(Exists(sub + "/f"));
    // A fifo is a system entry: neither type removes it.
    ASSERT_EQ(0, mkfifo(dir.File("pipe").c_str(), 0600));
    EXPECT_EQ(OS_STS_FAIL, OsFileDelete(dir.File("pipe").c_str(), 0, false));
    EXPECT_TRUE(Exists(dir.File("pipe")));
}

// Recursive delete removes a read-only (0555) subdirectory and takes links to directories, links
// to files and dangling links as entries of their own. The untouched outside/precious.txt shows
// that no link was followed.
TEST(OsFileDelete, RecursiveDeleteRemovesLinksButNeverWhatTheyLeadTo)
{
    vymtest::TempDir dir;
    std::string outside = dir.File("outside");
    ASSERT_EQ(0, mkdir(outside.c_str(), 0755));
    Touch(outside + "/precious.txt", "keep");
    std::string tree = dir.File("tree");
    ASSERT_EQ(0, mkdir(tree.c_str(), 0755));
    ASSERT_EQ(0, mkdir((tree + "/a").c_str(), 0755));
    ASSERT_EQ(0, mkdir((tree + "/a/b").c_str(), 0555)); // read-only directories go too
    Touch(tree + "/a/one.txt", "1");
    Touch(tree + "/top.txt", "t");
    ASSERT_EQ(0, symlink(outside.c_str(), (tree + "/a/link_to_dir").c_str()));
    ASSERT_EQ(0, symlink((outside + "/precious.txt").c_str(), (tree + "/link_to_file").c_str()));
    ASSERT_EQ(0, symlink((dir.File("nowhere")).c_str(), (tree + "/dangling").c_str()));

    EXPECT_EQ(OS_STS_SUCCESS, OsFileDelete(tree.c_str(), EOSFILETYPE_DIRECTORY, true));
    EXPECT_FALSE(Exists(tree));
    EXPECT_EQ("keep", vymtest::ReadFile(outside + "/precious.txt"));
    // A link given as the name itself goes alone as well.
    ASSERT_EQ(0, symlink(outside.c_str(), dir.File("toplink").c_str()));
    // Given a link to a directory as the root, only the link goes, even with recursion.
    EXPECT_EQ(OS_STS_SUCCESS, OsFileDelete(dir.File("toplink").c_str(), EOSFILETYPE_DIRECTORY, true));
    EXPECT_FALSE(Exists(dir.File("toplink")));
    EXPECT_TRUE(Exists(outside + "/precious.txt"));
}

// A fifo inside the tree makes the whole recursive delete fail, and the fifo is still there
// afterwards.
TEST(OsFileDelete, RecursionStopsAtASystemEntry)
{
    vymtest::TempDir dir;
    std::string tree = dir.File("tree");
    ASSERT_EQ(0, mkdir(tree.c_str(), 0755));
    ASSERT_EQ(0, mkfifo((tree + "/pipe").c_str(), 0600));
    EXPECT_EQ(OS_STS_FAIL, OsFileDelete(tree.c_str(), EOSFILETYPE_DIRECTORY, true));
    EXPECT_TRUE(Exists(tree + "/pipe"));
}

TEST(OsFileCreateDirectory, EveryMissingLevelAndItsStatuses)
{
    vymtest::TempDir dir;
    vymtest::LogCapture log;
    // "a\\b//c" shows that backslashes and doubled slashes both act as separators. One call
    // creates a, b and c, and the log records the path as it was given.
    std::string deep = dir.File("a\\b//c");
    EXPECT_EQ(OS_STS_SUCCESS, OsFileCreateDirectory(deep.c_str(), nullptr));
    EXPECT_TRUE(Exists(dir.File("a/b/c")));
    EXPECT_EQ(1, log.Count("Creating directory...<" + deep + ">"));
    // An existing directory gives EXISTS, not SUCCESS. A new leaf with a trailing slash under
    // existing levels succeeds.
    EXPECT_EQ(OS_STS_EXISTS, OsFileCreateDirectory(dir.File("a/b/c").c_str(), nullptr));
    EXPECT_EQ(OS_STS_SUCCESS, OsFileCreateDirectory(dir.File("a/b/d/").c_str(), nullptr));
    // A null directory yields FAIL here, unlike the BADARG of the other calls in this file.
    EXPECT_EQ(OS_STS_FAIL, OsFileCreateDirectory(nullptr, nullptr));
    EXPECT_EQ(1, log.Count("a_szDirectory is NULL..."));
    // A file in the way is no folder.
    Touch(dir.File("file"));
    EXPECT_EQ(OS_STS_FAIL, OsFileCreateDirectory(dir.File("file/x").c_str(), nullptr));
    // The 0555 mode keeps x from being made under locked. The expected status is ACCESSDENIED
    // rather than FAIL, and no partial level may be left behind.
    ASSERT_EQ(0, mkdir(dir.File("locked").c_str(), 0555));
    // The temp root is set to 0755, so the denial can only come from locked.
    chmod(dir.Path().c_str(), 0755);
    EXPECT_TRUE(Unprivileged(
        [&]
        { return OsFileCreateDirectory(dir.File("locked/x/y").c_str(), nullptr) == OS_STS_ACCESSDENIED; }));
    EXPECT_FALSE(Exists(dir.File("locked/x")));
    // A relative path is made in the current directory.
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    // The old working directory is restored right after the call and before the check. A failed
    // expectation therefore cannot leave later tests running inside the temporary directory.
    ASSERT_EQ(0, chdir(dir.Path().c_str()));
    EXPECT_EQ(OS_STS_SUCCESS, OsFileCreateDirectory("rel/one", nullptr));
    ASSERT_EQ(0, chdir(cwd));
    EXPECT_TRUE(Exists(dir.File("rel/one")));
}

// Copies src without recursion into a new directory, then recursively into an existing one. Files
// already present keep their content, and the sub/loop link back to src is not descended into.
TEST(OsFileCopyDirectory, FilesAndSubfoldersExistingTargetsStay)
{
    vymtest::TempDir dir;
    std::string src = dir.File("src");
    ASSERT_EQ(0, mkdir(src.c_str(), 0755));
    ASSERT_EQ(0, mkdir((src + "/sub").c_str(), 0755));
    Touch(src + "/a.txt", "a");
    Touch(src + "/sub/b.txt", "b");
    ASSERT_EQ(0, symlink(src.c_str(), (src + "/sub/loop").c_str()));
    std::string flat = dir.File("flat");
    // flat does not exist yet, so the call must create it. Only top-level files come along.
    OsFileCopyDirectory(src.c_str(), flat.c_str(), false);
    EXPECT_EQ("a", vymtest::ReadFile(flat + "/a.txt"));
    EXPECT_FALSE(Exists(flat + "/sub"));

    std::string deep = dir.File("deep/er");
    ASSERT_EQ(OS_STS_SUCCESS, OsFileCreateDirectory(deep.c_str(), nullptr));
    Touch(deep + "/a.txt", "mine");
    // deep/er already holds an a.txt with "mine", and the recursive copy must not replace it.
    OsFileCopyDirectory(src.c_str(), deep.c_str(), true);
    EXPECT_EQ("mine", vymtest::ReadFile(deep + "/a.txt"));
    EXPECT_EQ("b", vymtest::ReadFile(deep + "/sub/b.txt"));
    // Had the link been followed, the copy would contain a sub/loop/sub path.
    EXPECT_FALSE(Exists(deep + "/sub/loop/sub"));
}

// Read-only applied recursively clears every write bit (mask 0222) on the child file, and
// FindFirst then reports READ. Read-write restores at least the owner's write bit.
TEST(OsFileSetAccess, ReadOnlyAndBackRecursively)
{
    vymtest::TempDir dir;
    vymtest::LogCapture log;
    std::string tree = dir.File("t");
    ASSERT_EQ(0, mkdir(tree.c_str(), 0755));
    Touch(tree + "/f.txt", "f");
    // The trailing slash on the tree path is accepted.
    EXPECT_EQ(OS_STS_SUCCESS, OsFileSetAccess((tree + "/").c_str(), EOSFILEACCESS_READ, true));
    struct stat st;
    ASSERT_EQ(0, stat((tree + "/f.txt").c_str(), &st));
    EXPECT_EQ(0u, st.st_mode & 0222);
    OsFileInfo info;
    ASSERT_EQ(OS_STS_SUCCESS, OsFileFindFirst((tree + "/f.txt").c_str(), &info));
    EXPECT_EQ(static_cast<uint32_t>(EOSFILEACCESS_READ), info.u32OsFileAccess);
    OsFileFindClose(&info);
    EXPECT_EQ(OS_STS_SUCCESS, OsFileSetAccess(tree.c_str(), EOSFILEACCESS_READWRITE, true));
    ASSERT_EQ(0, stat((tree + "/f.txt").c_str(), &st));
    EXPECT_NE(0u, st.st_mode & S_IWUSR);

    // Write-only access is rejected as a bad argument, and the log carries the rejected value.
    EXPECT_EQ(OS_STS_BADARG, OsFileSetAccess(tree.c_str(), EOSFILEACCESS_WRITE, false));
    EXPECT_EQ(1, log.Count("Invalid file access for SetFileAccess: 2"));
    // A missing path gives NOTFOUND with the path in the log. OsFileSetSharedSecurity on a missing
    // path gives FAIL instead.
    EXPECT_EQ(OS_STS_NOTFOUND, OsFileSetAccess(dir.File("none").c_str(), EOSFILEACCESS_READ, false));
    EXPECT_EQ(1, log.Count("Can't find file to set its access: " + dir.File("none")));
    EXPECT_EQ(OS_STS_BADARG, OsFileSetAccess(nullptr, EOSFILEACCESS_READ, false));
    EXPECT_EQ(OS_STS_SUCCESS, OsFileSetSharedSecurity(tree.c_str(), EOSFILEACCESS_READWRITE));
    EXPECT_EQ(OS_STS_SUCCESS, OsFileSetSharedSecurity(tree.c_str(), EOSFILEACCESS_READ));
    EXPECT_EQ(OS_STS_FAIL, OsFileSetSharedSecurity(dir.File("none").c_str(), EOSFILEACCESS_READWRITE));
}

// Each temp name is a new empty file directly under the directory. It starts with the directory
// plus "/vym" whether or not a trailing slash was given.
TEST(OsFileTempName, UniqueEmptyFilesInTheDirectory)
{
    vymtest::TempDir dir;
    vymtest::LogCapture log;
    char name1[OS_PATH_SIZE];
    char name2[OS_PATH_SIZE];
    ASSERT_EQ(OS_STS_SUCCESS, OsFileTempName(dir.Path().c_str(), name1, "vym", sizeof(name1)));
    ASSERT_EQ(OS_STS_SUCCESS, OsFileTempName((dir.Path() + "/").c_str(), name2, "vym", sizeof(name2)));
    EXPECT_STRNE(name1, name2);
    EXPECT_EQ(0u, std::string(name1).find(dir.Path() + "/vym"));
    EXPECT_TRUE(Exists(name1));
    EXPECT_EQ("", vymtest::ReadFile(name1));
    // Null arguments give BADARG. The null-directory message ends with the size argument, 77 here.
    EXPECT_EQ(OS_STS_BADARG, OsFileTempName(nullptr, name1, "vym", 77));
    EXPECT_EQ(1, log.Count("a_szTempDir is NULL...77"));
    EXPECT_EQ(OS_STS_BADARG, OsFileTempName(dir.Path().c_str(), nullptr, "vym", 10));
    EXPECT_EQ(1, log.Count("a_szTempName is NULL..."));
    EXPECT_EQ(OS_STS_BADARG, OsFileTempName(dir.Path().c_str(), name1, nullptr, 10));
    EXPECT_EQ(1, log.Count("a_szTempPrefix is NULL..."));
    // The prefix cannot lead out of the directory.
    EXPECT_EQ(OS_STS_BADARG, OsFileTempName(dir.Path().c_str(), name1, "../x", sizeof(name1)));
    EXPECT_EQ(OS_STS_FAIL, OsFileTempName(dir.File("none").c_str(), name1, "vym", sizeof(name1)));

    vymtest::TempDir tmpRoot;
    // With TMPDIR pointed at tmpRoot, OsFileGetTempDirectory returns exactly that path, with no
    // separator appended.
    vymtest::EnvGuard env("TMPDIR", tmpRoot.Path().c_str());
    char tempDir[OS_PATH_SIZE];
    EXPECT_EQ(OS_STS_SUCCESS, OsFileGetTempDirectory(tempDir, sizeof(tempDir)));
    EXPECT_EQ(tmpRoot.Path(), tempDir);
    EXPECT_EQ(OS_STS_BADARG, OsFileGetTempDirectory(nullptr, 10));
    EXPECT_EQ(1, log.Count("a_szTempDir is null..."));
}
