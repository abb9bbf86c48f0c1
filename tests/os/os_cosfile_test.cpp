// The file object on real files: opening, sharing between objects and processes, reads
// and writes, formatted writes, byte-range locks and times.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os_cosfile.h"
#include "support/vymtest.h"

namespace
{
// Writes a_text raw through stdio. ASSERT_NE needs a void function, and a failed fopen returns
// from this helper only, so the calling test goes on.
void WriteText(const std::string& a_path, const std::string& a_text)
{
    FILE* f = fopen(a_path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    fwrite(a_text.data(), 1, a_text.size(), f);
    fclose(f);
}

// lstat looks at the name itself, so a symbolic link counts as existing even when its target is
// gone.
bool Exists(const std::string& a_path)
{
    struct stat st;
    return lstat(a_path.c_str(), &st) == 0;
}

// A child process that runs a_body and then waits for the parent's word before it ends.
// The parent learns through Ready() that the body has run.
class Child
{
public:
    // Both pipes are made before fork so parent and child share them: m_toParent carries the
    // body's answer up and m_toChild carries the release byte down.
    template <typename F> explicit Child(F a_body)
    {
        EXPECT_EQ(0, pipe(m_toParent));
        EXPECT_EQ(0, pipe(m_toChild));
        m_pid = fork();
        if (m_pid == 0)
        {
            // Only the child sees m_pid as 0; it runs the body once and reports the result as one
            // byte.
            char c = a_body() ? 'y' : 'n';
            (void)!write(m_toParent[1], &c, 1);
            (void)!read(m_toChild[0], &c, 1);
            // _exit skips destructors and atexit handlers, so whatever the body opened stays open
            // until the child process ends.
            _exit(0);
        }
    }
    // What the body answered.
    bool Ready()
    {
        // Blocks until the child has written its byte; a short read or an answer of 'n' gives
        // false.
        char c = 0;
        return read(m_toParent[0], &c, 1) == 1 && c == 'y';
    }
    // Sends the release byte and reaps the child; resetting m_pid makes later calls, including the
    // destructor's, do nothing.
    void Finish()
    {
        if (m_pid > 0)
        {
            char c = 'x';
            (void)!write(m_toChild[1], &c, 1);
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }
    ~Child()
    {
        Finish();
        // The parent holds all four pipe ends, including those only the child used, so all of them
        // are closed here once the child is gone.
        for (int fd : {m_toParent[0], m_toParent[1], m_toChild[0], m_toChild[1]})
        {
            close(fd);
        }
    }

private:
    pid_t m_pid = -1;
    int m_toParent[2] = {-1, -1};
    int m_toChild[2] = {-1, -1};
};

using vymtest::Unprivileged;

// Every other field, the day of week among them, stays zero.
OsTimeRecord Record(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s, uint16_t ms)
{
    OsTimeRecord r{};
    r.u16Year = y;
    r.u16Month = mo;
    r.u16Day = d;
    r.u16Hour = h;
    r.u16Minute = mi;
    r.u16Second = s;
    r.u16Milliseconds = ms;
    return r;
}
} // namespace

TEST(COsFileLife, RecordIsLoggedAtCreationAndDeletion)
{
    vymtest::LogCapture log;
    {
        COsFile file;
        // One log entry is made per object at creation, and one at destruction after the block.
        EXPECT_EQ(1, log.Count("new COsFileImpl"));
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(OS_STS_SUCCESS, file.Close()); // closing nothing is fine
    }
    EXPECT_EQ(1, log.Count("delete-object"));
}

TEST(COsFileOpen, BadArgumentsAreRefusedWithTheirNames)
{
    vymtest::TempDir dir;
    vymtest::LogCapture log;
    std::string path = dir.File("a.txt");
    COsFile file;
    struct Case
    {
        const char* szName;
        uint32_t u32Open, u32Access, u32Share;
        const char* szMessage;
    };
    // Raw values 1, 3 and 1 are accepted, so each row spoils one argument: 0 and 6 for the open
    // mode, 0 and 5 for access and for share.
    const Case cases[] = {
        {nullptr, 1, 3, 1, "a_szFilename is null..."},
        {path.c_str(), 0, 3, 1, "a_eosfileopen is bad..."},
        {path.c_str(), 6, 3, 1, "a_eosfileopen is bad..."},
        {path.c_str(), 1, 0, 1, "a_eosfileaccess is bad..."},
        {path.c_str(), 1, 5, 1, "a_eosfileaccess is bad..."},
        {path.c_str(), 1, 3, 0, "a_eosfileshare is bad..."},
        {path.c_str(), 1, 3, 5, "a_eosfileshare is bad..."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szMessage);
        log.Clear();
        EXPECT_EQ(OS_STS_BADARG,
                  file.Open(c.szName, static_cast<EOSFILEOPEN>(c.u32Open),
                            static_cast<EOSFILEACCESS>(c.u32Access), static_cast<EOSFILESHARE>(c.u32Share)));
        EXPECT_EQ(1, log.Count(c.szMessage));
        EXPECT_FALSE(file.IsOpen());
    }
    // None of the refused opens created the file.
    EXPECT_FALSE(Exists(path));
    // A name longer than the bounded buffers is refused, never cut.
    std::string longName = dir.File(std::string(300, 'x'));
    // The 300-character name component is refused as a bad argument, not with a file system error.
    EXPECT_EQ(OS_STS_BADARG,
              file.Open(longName.c_str(), EOSFILEOPEN_NEW, EOSFILEACCESS_READWRITE, EOSFILESHARE_NONE));
}

TEST(COsFileOpen, MissingFileIsNotFoundAndTheNameIsKeptButNotGiven)
{
    vymtest::TempDir dir;
    vymtest::LogCapture log;
    COsFile file;
    std::string path = dir.File("missing.txt");
    EXPECT_EQ(OS_STS_NOTFOUND,
              file.Open(path.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_READ, EOSFILESHARE_READ));
    // The failure is logged once with its status text, and the path follows in angle brackets.
    EXPECT_EQ(1, log.Count("CreateFileW failed...257 "));
    EXPECT_TRUE(log.Contains("<" + path + ">"));
    char name[OS_PATH_SIZE] = "unchanged";
    // GetName on a closed object fails and leaves the caller's buffer as it was.
    EXPECT_EQ(OS_STS_FAIL, file.GetName(name, sizeof(name)));
    EXPECT_EQ(1, log.Count("file must be open to get the name..."));
    EXPECT_STREQ("unchanged", name);
    // A missing folder is not found either.
    EXPECT_EQ(OS_STS_NOTFOUND, file.Open(dir.File("no/such/x").c_str(), EOSFILEOPEN_ALWAYS,
                                         EOSFILEACCESS_WRITE, EOSFILESHARE_READ));
}

TEST(COsFileOpen, CreationModes)
{
    vymtest::TempDir dir;
    std::string path = dir.File("m.txt");
    WriteText(path, "old content");
    COsFile file;
    uint64_t size = 99;
    // ALWAYS and EXISTING keep the content; NEW replaces it.
    ASSERT_EQ(OS_STS_SUCCESS,
              file.Open(path.c_str(), EOSFILEOPEN_ALWAYS, EOSFILEACCESS_READ, EOSFILESHARE_READ));
    EXPECT_EQ(OS_STS_SUCCESS, file.Size64(&size));
    // 11 is the length of "old content".
    EXPECT_EQ(11u, size);
    // Opening an object that is already open succeeds and takes the new mode, as the next opens on
    // the same object show.
    ASSERT_EQ(OS_STS_SUCCESS,
              file.Open(path.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_READ, EOSFILESHARE_READ));
    EXPECT_EQ(OS_STS_SUCCESS, file.Size64(&size));
    EXPECT_EQ(11u, size);
    ASSERT_EQ(OS_STS_SUCCESS,
              file.Open(path.c_str(), EOSFILEOPEN_NEW, EOSFILEACCESS_WRITE, EOSFILESHARE_NONE));
    EXPECT_EQ(OS_STS_SUCCESS, file.Size64(&size));
    EXPECT_EQ(0u, size);
    char name[OS_PATH_SIZE];
    // GetName gives back the path exactly as it was passed.
    EXPECT_EQ(OS_STS_SUCCESS, file.GetName(name, sizeof(name)));
    EXPECT_EQ(path, name);
    file.Close();
    // A file without write permission cannot be opened for writing, nor replaced whatever
    // the access asked for.
    WriteText(path, "read only");
    chmod(path.c_str(), 0444);
    // The folder stays writable to its owner, so the refusal of NEW below comes from the file's
    // own mode, not from the folder.
    chmod(dir.Path().c_str(), 0755);
    EXPECT_TRUE(Unprivileged(
        [&]
        {
            COsFile other;
            // The lambda yields all four checks together. Write access, and replacement by NEW or
            // TEMPORARY even with EOSFILEACCESS_NONE, are refused, while a plain read open
            // succeeds.
            return other.Open(path.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_READWRITE,
                              EOSFILESHARE_READ) == OS_STS_ACCESSDENIED &&
                   other.Open(path.c_str(), EOSFILEOPEN_NEW, EOSFILEACCESS_READ, EOSFILESHARE_READ) ==
                       OS_STS_ACCESSDENIED &&
                   other.Open(path.c_str(), EOSFILEOPEN_TEMPORARY, EOSFILEACCESS_NONE, EOSFILESHARE_READ) ==
                       OS_STS_ACCESSDENIED &&
                   other.Open(path.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_READ, EOSFILESHARE_READ) ==
                       OS_STS_SUCCESS;
        }));
    // The refused opens left the content as it was.
    EXPECT_EQ("read only", vymtest::ReadFile(path));
    EXPECT_EQ(OS_STS_SUCCESS,
              file.Open(path.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_READ, EOSFILESHARE_READ));
}

TEST(COsFileOpen, TemporaryFileGoesWithItsLastHandle)
{
    vymtest::TempDir dir;
    std::string path = dir.File("log.lock");
    {
        COsFile file;
        ASSERT_EQ(OS_STS_SUCCESS,
                  file.Open(path.c_str(), EOSFILEOPEN_TEMPORARY, EOSFILEACCESS_READWRITE, EOSFILESHARE_NONE));
        // TEMPORARY creates the file on disk at once.
        EXPECT_TRUE(Exists(path));
        // While it lives nobody else gets it.
        COsFile other;
        EXPECT_EQ(OS_STS_SHARING,
                  other.Open(path.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_READWRITE, EOSFILESHARE_NONE));
        EXPECT_EQ(OS_STS_SUCCESS, file.Close());
        // Closing the only handle removes the file.
        EXPECT_FALSE(Exists(path));
    }
    // Shared with another handle, it stays until that one has gone too.
    COsFile temp;
    ASSERT_EQ(OS_STS_SUCCESS,
              temp.Open(path.c_str(), EOSFILEOPEN_TEMPORARY, EOSFILEACCESS_READWRITE, EOSFILESHARE_READ));
    COsFile reader;
    ASSERT_EQ(OS_STS_SUCCESS,
              reader.Open(path.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_READ, EOSFILESHARE_READWRITE));
    temp.Close();
    // Removal waits for the last handle, so after this close the name still exists.
    EXPECT_TRUE(Exists(path));
    reader.Close();
}

TEST(COsFileOpen, DirectoryModeOpensDirectoriesForTheirTimes)
{
    vymtest::TempDir dir;
    std::string sub = dir.File("sub");
    ASSERT_EQ(0, mkdir(sub.c_str(), 0755));
    COsFile file;
    // A directory opened in this mode accepts SetFileTimes, and the stat below reads its modified
    // time back.
    ASSERT_EQ(OS_STS_SUCCESS,
              file.Open(sub.c_str(), EOSFILEOPEN_DIRECTORY, EOSFILEACCESS_READWRITE, EOSFILESHARE_READWRITE));
    OsTimeRecord when = Record(2001, 2, 3, 4, 5, 6, 0);
    EXPECT_EQ(OS_STS_SUCCESS, file.SetFileTimes(&when, &when));
    file.Close();
    struct stat st;
    ASSERT_EQ(0, stat(sub.c_str(), &st));
    EXPECT_EQ(981173106, st.st_mtime); // 2001-02-03 04:05:06 UTC
    EXPECT_EQ(OS_STS_NOTFOUND, file.Open(dir.File("none").c_str(), EOSFILEOPEN_DIRECTORY, EOSFILEACCESS_NONE,
                                         EOSFILESHARE_READWRITE));
}

TEST(COsFileShare, SecondOpenAgainstFirstInOneProcess)
{
    vymtest::TempDir dir;
    std::string path = dir.File("s.bin");
    WriteText(path, "0123456789");
    struct Case
    {
        EOSFILEACCESS firstAccess;
        EOSFILESHARE firstShare;
        EOSFILEACCESS secondAccess;
        EOSFILESHARE secondShare;
        EOSSTS expected;
    };
    // Across the rows, the second open succeeds only when the first's share mode covers the
    // second's access and the second's share mode covers the first's access. An access of NONE
    // needs no sharing, yet a share of NONE still shuts out a reader.
    const Case cases[] = {
        {EOSFILEACCESS_READWRITE, EOSFILESHARE_NONE, EOSFILEACCESS_READ, EOSFILESHARE_READWRITE,
         OS_STS_SHARING},
        {EOSFILEACCESS_READ, EOSFILESHARE_READ, EOSFILEACCESS_READ, EOSFILESHARE_READ, OS_STS_SUCCESS},
        {EOSFILEACCESS_READ, EOSFILESHARE_READ, EOSFILEACCESS_READWRITE, EOSFILESHARE_READWRITE,
         OS_STS_SHARING},
        {EOSFILEACCESS_WRITE, EOSFILESHARE_READWRITE, EOSFILEACCESS_READ, EOSFILESHARE_READ, OS_STS_SHARING},
        {EOSFILEACCESS_WRITE, EOSFILESHARE_READWRITE, EOSFILEACCESS_READ, EOSFILESHARE_READWRITE,
         OS_STS_SUCCESS},
        {EOSFILEACCESS_READ, EOSFILESHARE_READWRITE, EOSFILEACCESS_WRITE, EOSFILESHARE_READ, OS_STS_SUCCESS},
        {EOSFILEACCESS_READ, EOSFILESHARE_WRITE, EOSFILEACCESS_WRITE, EOSFILESHARE_READWRITE, OS_STS_SUCCESS},
        {EOSFILEACCESS_READ, EOSFILESHARE_WRITE, EOSFILEACCESS_READ, EOSFILESHARE_READWRITE, OS_STS_SHARING},
        {EOSFILEACCESS_NONE, EOSFILESHARE_NONE, EOSFILEACCESS_READ, EOSFILESHARE_READWRITE, OS_STS_SHARING},
        {EOSFILEACCESS_READ, EOSFILESHARE_NONE, EOSFILEACCESS_NONE, EOSFILESHARE_READWRITE, OS_STS_SUCCESS},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        COsFile first;
        COsFile second;
        ASSERT_EQ(OS_STS_SUCCESS,
                  first.Open(path.c_str(), EOSFILEOPEN_EXISTING, c.firstAccess, c.firstShare));
        EXPECT_EQ(c.expected, second.Open(path.c_str(), EOSFILEOPEN_EXISTING, c.secondAccess, c.secondShare));
        // A refused open leaves the second object closed.
        EXPECT_EQ(c.expected == OS_STS_SUCCESS, second.IsOpen());
        first.Close();
        second.Close();
        // With both closed the same open succeeds, so each refusal came only from the first
        // handle.
        EXPECT_EQ(OS_STS_SUCCESS,
                  second.Open(path.c_str(), EOSFILEOPEN_EXISTING, c.secondAccess, c.secondShare));
    }
}

TEST(COsFileShare, ReplacingAHeldFileFailsWithoutTouchingIt)
{
    vymtest::TempDir dir;
    std::string path = dir.File("held.txt");
    WriteText(path, "keep me");
    COsFile holder;
    ASSERT_EQ(OS_STS_SUCCESS,
              holder.Open(path.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_READ, EOSFILESHARE_NONE));
    COsFile other;
    // Replacing modes are refused while another handle holds the file without sharing, and the
    // content check below proves nothing was truncated first.
    EXPECT_EQ(OS_STS_SHARING,
              other.Open(path.c_str(), EOSFILEOPEN_NEW, EOSFILEACCESS_WRITE, EOSFILESHARE_NONE));
    EXPECT_EQ(OS_STS_SHARING,
              other.Open(path.c_str(), EOSFILEOPEN_TEMPORARY, EOSFILEACCESS_WRITE, EOSFILESHARE_NONE));
    EXPECT_EQ("keep me", vymtest::ReadFile(path));
}

TEST(COsFileShare, AnotherProcessHoldingTheFileShutsUsOut)
{
    vymtest::TempDir dir;
    std::string path = dir.File("log.lock");
    Child child(
        [&]
        {
            // Allocated and never freed, so the open handle is not destroyed when the lambda
            // returns and lasts until the child ends.
            COsFile* pfile = new COsFile;
            return pfile->Open(path.c_str(), EOSFILEOPEN_TEMPORARY, EOSFILEACCESS_READWRITE,
                               EOSFILESHARE_NONE) == OS_STS_SUCCESS;
        });
    ASSERT_TRUE(child.Ready());
    COsFile file;
    EXPECT_EQ(OS_STS_SHARING,
              file.Open(path.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_READWRITE, EOSFILESHARE_NONE));
    // Even an open asking for no access is shut out by the other process's NONE share.
    EXPECT_EQ(OS_STS_SHARING,
              file.Open(path.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_NONE, EOSFILESHARE_NONE));
    // The process ends without closing: its handles go, the file stays and is free.
    child.Finish();
    EXPECT_EQ(OS_STS_SUCCESS,
              file.Open(path.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_READWRITE, EOSFILESHARE_NONE));
}

TEST(COsFileIo, ReadWritePositionAndEnd)
{
    vymtest::TempDir dir;
    vymtest::LogCapture log;
    std::string path = dir.File("io.bin");
    COsFile file;
    char buf[32] = {};
    uint32_t n = 77;
    // Without an open file, Read is a bad argument and logs once.
    EXPECT_EQ(OS_STS_BADARG, file.Read(buf, 4, &n));
    EXPECT_EQ(1, log.Count("Need to open a file first..."));
    ASSERT_EQ(OS_STS_SUCCESS,
              file.Open(path.c_str(), EOSFILEOPEN_NEW, EOSFILEACCESS_READWRITE, EOSFILESHARE_NONE));
    EXPECT_EQ(OS_STS_BADARG, file.Write(nullptr, 4, &n));
    EXPECT_EQ(1, log.Count("a_pBuffer is NULL..."));
    EXPECT_EQ(OS_STS_SUCCESS, file.Write("abcdefghij", 10, &n));
    EXPECT_EQ(10u, n);
    uint32_t pos = 0;
    EXPECT_EQ(OS_STS_SUCCESS, file.Tell(&pos));
    EXPECT_EQ(10u, pos);
    // At the end a read succeeds with nothing.
    EXPECT_EQ(OS_STS_SUCCESS, file.Read(buf, sizeof(buf), &n));
    EXPECT_EQ(0u, n);
    struct Move
    {
        uint32_t origin;
        int32_t distance;
        EOSSTS expected;
        uint32_t position;
    };
    // Traced on the 10-byte file: begin +2 gives 2, current +3 gives 5, end -1 gives 9; origins 0
    // and 4 are refused and leave 9; current -4 returns to 5.
    const Move moves[] = {
        {EOSFILEPOINTER_BEGIN, 2, OS_STS_SUCCESS, 2},
        {EOSFILEPOINTER_CURRENT, 3, OS_STS_SUCCESS, 5},
        {EOSFILEPOINTER_END, -1, OS_STS_SUCCESS, 9},
        {0, 0, OS_STS_BADARG, 9},
        {4, 0, OS_STS_BADARG, 9},
        {EOSFILEPOINTER_CURRENT, -4, OS_STS_SUCCESS, 5},
    };
    for (const Move& m : moves)
    {
        SCOPED_TRACE(m.origin);
        EXPECT_EQ(m.expected, file.SetFilePointer(static_cast<EOSFILEPOINTER>(m.origin), m.distance));
        EXPECT_EQ(OS_STS_SUCCESS, file.Tell(&pos));
        EXPECT_EQ(m.position, pos);
    }
    EXPECT_EQ(2, log.Count("a_eosfilepointer is bad..."));
    // From position 5, the three bytes are f, g and h of "abcdefghij".
    EXPECT_EQ(OS_STS_SUCCESS, file.Read(buf, 3, &n));
    EXPECT_EQ(3u, n);
    EXPECT_EQ("fgh", std::string(buf, 3));
    EXPECT_EQ(OS_STS_SUCCESS, file.SetFilePointer64(EOSFILEPOINTER_BEGIN, 4));
    // Truncates at the pointer, so the file keeps its first four bytes.
    EXPECT_EQ(OS_STS_SUCCESS, file.SetEndOfFile());
    uint32_t size = 0;
    EXPECT_EQ(OS_STS_SUCCESS, file.Size(&size));
    EXPECT_EQ(4u, size);
    EXPECT_EQ(OS_STS_SUCCESS, file.Flush());
    // Null outputs fail with OS_STS_FAIL, not the OS_STS_BADARG that Read and Write give, and each
    // logs its own text.
    EXPECT_EQ(OS_STS_FAIL, file.Size(nullptr));
    EXPECT_EQ(1, log.Count("a_psizetBytes is null..."));
    EXPECT_EQ(OS_STS_FAIL, file.Tell64(nullptr));
    EXPECT_EQ(1, log.Count("a_pu64Bytes is NULL..."));
    file.Close();
    EXPECT_EQ("abcd", vymtest::ReadFile(path));
    // Positions past 4 GiB need the 64-bit forms.
    ASSERT_EQ(OS_STS_SUCCESS,
              file.Open(path.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_READWRITE, EOSFILESHARE_NONE));
    // Seeking past the end of a 4-byte file is allowed and moves only the pointer.
    EXPECT_EQ(OS_STS_SUCCESS, file.SetFilePointer64(EOSFILEPOINTER_BEGIN, 0x100000005LL));
    uint64_t pos64 = 0;
    EXPECT_EQ(OS_STS_SUCCESS, file.Tell64(&pos64));
    EXPECT_EQ(0x100000005ULL, pos64);
    // The 32-bit Tell gives the low 32 bits, so 0x100000005 reads as 5.
    EXPECT_EQ(OS_STS_SUCCESS, file.Tell(&pos));
    EXPECT_EQ(5u, pos);
}

TEST(COsFileIo, TheObjectKeepsToItsAccess)
{
    vymtest::TempDir dir;
    std::string path = dir.File("acc.txt");
    WriteText(path, "data");
    COsFile file;
    char buf[8];
    uint32_t n = 0;
    ASSERT_EQ(OS_STS_SUCCESS,
              file.Open(path.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_READ, EOSFILESHARE_READ));
    // A read-only object refuses to write.
    EXPECT_EQ(OS_STS_FAIL, file.Write("x", 1, &n));
    EXPECT_EQ(OS_STS_SUCCESS, file.Read(buf, 4, &n));
    ASSERT_EQ(OS_STS_SUCCESS,
              file.Open(path.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_WRITE, EOSFILESHARE_READ));
    EXPECT_EQ(OS_STS_FAIL, file.Read(buf, 4, &n));
    // An EXISTING open does not truncate, so writing 'D' at offset 0 turns "data" into "Data".
    EXPECT_EQ(OS_STS_SUCCESS, file.Write("D", 1, &n));
    file.Close();
    EXPECT_EQ("Data", vymtest::ReadFile(path));
}

TEST(COsFilePrintf, FormatsThroughTheBuffer)
{
    vymtest::TempDir dir;
    vymtest::LogCapture log;
    std::string path = dir.File("p.txt");
    COsFile file;
    // Printf gives -1 with no file open, and also for a null format; only the null format is
    // logged.
    EXPECT_EQ(-1, file.Printf("%s", "no file"));
    EXPECT_EQ(-1, file.Printf(nullptr));
    EXPECT_EQ(1, log.Count("a_szFormat is null..."));
    ASSERT_EQ(OS_STS_SUCCESS,
              file.Open(path.c_str(), EOSFILEOPEN_NEW, EOSFILEACCESS_WRITE, EOSFILESHARE_NONE));
    // Returns the count of characters written, five digits and five letters.
    EXPECT_EQ(10, file.Printf("%05d%s", 42, "abcde"));
    // SetPrintBufferSize returns the previous size, 65536 at first and then 16.
    EXPECT_EQ(65536, file.SetPrintBufferSize(16));
    // A 16-byte buffer holds at most 15 characters. The 16-character text is refused and, as the
    // final content shows, none of it is written.
    EXPECT_EQ(15, file.Printf("%s", "123456789012345"));
    EXPECT_EQ(-1, file.Printf("%s", "1234567890123456"));
    EXPECT_EQ(16, file.SetPrintBufferSize(64));
    EXPECT_EQ(2, file.Printf("%c\n", 'z'));
    file.Close();
    EXPECT_EQ("00042abcde123456789012345z\n", vymtest::ReadFile(path));
}

TEST(COsFilePrintf, TheBufferComesFromTheTrackedAllocatorOnce)
{
    vymtest::TempDir dir;
    vymtest::MemScope mem;
    vymtest::LogCapture log;
    std::string path = dir.File("tracked.txt");
    {
        COsFile file;
        ASSERT_EQ(OS_STS_SUCCESS,
                  file.Open(path.c_str(), EOSFILEOPEN_NEW, EOSFILEACCESS_WRITE, EOSFILESHARE_NONE));
        EXPECT_EQ(3, file.Printf("%d", 123));
        EXPECT_EQ(3, file.Printf("%s", "abc"));
        // Two formatted writes log one "printbuffer" entry, so the buffer is allocated once and
        // reused.
        EXPECT_EQ(1, log.Count("printbuffer"));
        EXPECT_EQ(OS_STS_SUCCESS, file.Close());
    }
    EXPECT_EQ("123abc", vymtest::ReadFile(path));
}

TEST(COsFileLock, TableOfRanges)
{
    vymtest::TempDir dir;
    vymtest::LogCapture log;
    std::string path = dir.File("lock.bin");
    COsFile file;
    // Locking needs an open file.
    EXPECT_EQ(OS_STS_FAIL, file.Lock(0, 1, 0, nullptr));
    EXPECT_EQ(1, log.Count("Need to open a file first..."));
    ASSERT_EQ(OS_STS_SUCCESS,
              file.Open(path.c_str(), EOSFILEOPEN_NEW, EOSFILEACCESS_READWRITE, EOSFILESHARE_READWRITE));
    EXPECT_EQ(OS_STS_FAIL, file.Lock(0, 0, 0, nullptr));
    EXPECT_EQ(OS_STS_FAIL, file.Unlock(0, 0));
    EXPECT_EQ(2, log.Count("a_sizetRegion must be greater than zero..."));
    // 64 ranges of 5 bytes at offsets 0, 10 and so on up to 630 fill every slot of the table.
    for (uint32_t i = 0; i < 64; i++)
    {
        ASSERT_EQ(OS_STS_SUCCESS, file.Lock(i * 10, 5, 0, nullptr)) << i;
    }
    // The same range again is already held; a 65th finds no slot.
    EXPECT_EQ(OS_STS_SUCCESS, file.Lock(30, 5, 0, nullptr));
    EXPECT_EQ(OS_STS_FAIL, file.Lock(1000, 5, 0, nullptr));
    EXPECT_EQ(1, log.Count("lock slots are all full..."));
    // A range that is not in the table changes nothing.
    EXPECT_EQ(OS_STS_SUCCESS, file.Unlock(31, 5));
    // The unmatched unlock freed no slot, so the table is still full.
    EXPECT_EQ(OS_STS_FAIL, file.Lock(1000, 5, 0, nullptr));
    EXPECT_EQ(OS_STS_SUCCESS, file.Unlock(30, 5));
    // Releasing the range at 30 freed its slot for the range at 1000.
    EXPECT_EQ(OS_STS_SUCCESS, file.Lock(1000, 5, 0, nullptr));
    // Another handle of this process sees the locks.
    COsFile other;
    ASSERT_EQ(OS_STS_SUCCESS, other.Open(path.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_READWRITE,
                                         EOSFILESHARE_READWRITE));
    // A second handle of the same process gets OS_STS_BUSY from LockTest for the range the first
    // handle still holds, and success for the one it released.
    EXPECT_EQ(OS_STS_BUSY, other.LockTest(1000, 5));
    EXPECT_EQ(OS_STS_SUCCESS, other.LockTest(30, 5));
    EXPECT_EQ(OS_STS_SUCCESS, other.Lock(30, 5, 0, nullptr)); // released by the test before
}

TEST(COsFileLock, AnotherProcessHoldsTheRangeUntilTheTimeOut)
{
    vymtest::TempDir dir;
    vymtest::LogCapture log;
    std::string path = dir.File("range.bin");
    WriteText(path, std::string(100, 'x'));
    Child child(
        [&]
        {
            COsFile* pfile = new COsFile;
            // The child locks bytes 10 through 29, and its object, never freed, keeps them until
            // it exits.
            return pfile->Open(path.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_READWRITE,
                               EOSFILESHARE_READWRITE) == OS_STS_SUCCESS &&
                   pfile->Lock(10, 20, 0, "child") == OS_STS_SUCCESS;
        });
    ASSERT_TRUE(child.Ready());
    COsFile file;
    // A read-only handle still takes byte-range locks, as the lock at 30 below shows.
    ASSERT_EQ(OS_STS_SUCCESS,
              file.Open(path.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_READ, EOSFILESHARE_READWRITE));
    auto start = std::chrono::steady_clock::now();
    // Bytes 0 through 10 overlap the child's byte 10.
    EXPECT_EQ(OS_STS_BUSY, file.Lock(0, 11, 250, nullptr));
    auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Three attempts with two pauses of 100 ms between them.
    EXPECT_GE(waited.count(), 200);
    EXPECT_EQ(1, log.Count("File is already locked...<(not specified)>"));
    // Byte 29 is the last byte of the child's range; the name passed in replaces "(not specified)"
    // in the log.
    EXPECT_EQ(OS_STS_BUSY, file.Lock(29, 1, 0, "range.bin"));
    EXPECT_EQ(1, log.Count("File is already locked...<range.bin>"));
    // Byte 30 lies just past the child's range, so the adjacent lock succeeds.
    EXPECT_EQ(OS_STS_SUCCESS, file.Lock(30, 10, 0, nullptr));
    child.Finish();
    // Once the child has exited its range is free.
    EXPECT_EQ(OS_STS_SUCCESS, file.Lock(0, 11, 0, nullptr));
}

TEST(COsFileLock, WaitsWhileTheHolderReleasesWithinTheTimeOut)
{
    vymtest::TempDir dir;
    std::string path = dir.File("wait.bin");
    WriteText(path, "x");
    Child child(
        [&]
        {
            COsFile* pfile = new COsFile;
            bool ok = pfile->Open(path.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_READWRITE,
                                  EOSFILESHARE_READWRITE) == OS_STS_SUCCESS &&
                      pfile->Lock(0, 1, 0, nullptr) == OS_STS_SUCCESS;
            if (ok)
            {
                // Releases a little after the parent started waiting.
                if (fork() == 0)
                {
                    _exit(0);
                }
            }
            return ok;
        });
    ASSERT_TRUE(child.Ready());
    COsFile file;
    ASSERT_EQ(OS_STS_SUCCESS,
              file.Open(path.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_READWRITE, EOSFILESHARE_READWRITE));
    // With a timeout of 0, a held range fails at once.
    EXPECT_EQ(OS_STS_BUSY, file.Lock(0, 1, 0, nullptr));
    // Releases the child 150 ms into the wait, well inside the 2000 ms timeout, so the waiting
    // Lock must retry and then succeed.
    std::thread releaser(
        [&]
        {
            usleep(150000);
            child.Finish();
        });
    EXPECT_EQ(OS_STS_SUCCESS, file.Lock(0, 1, 2000, nullptr));
    releaser.join();
}

TEST(COsFileTimes, SetOnlyTheGivenTimes)
{
    vymtest::TempDir dir;
    std::string path = dir.File("t.txt");
    WriteText(path, "t");
    COsFile file;
    OsTimeRecord accessed{};
    OsTimeRecord modified{};
    // Times need an open file.
    EXPECT_EQ(OS_STS_FAIL, file.GetFileTimes(&accessed, &modified));
    ASSERT_EQ(OS_STS_SUCCESS,
              file.Open(path.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_READWRITE, EOSFILESHARE_NONE));
    OsTimeRecord a = Record(2010, 6, 15, 12, 0, 0, 250);
    OsTimeRecord w = Record(2013, 11, 26, 9, 30, 15, 42);
    EXPECT_EQ(OS_STS_SUCCESS, file.SetFileTimes(&a, &w));
    OsTimeRecord w2 = Record(1999, 12, 31, 23, 59, 59, 999);
    // A null access time keeps the access time from the call before, while the modified time is
    // replaced.
    EXPECT_EQ(OS_STS_SUCCESS, file.SetFileTimes(nullptr, &w2));
    EXPECT_EQ(OS_STS_SUCCESS, file.GetFileTimes(&accessed, &modified));
    EXPECT_EQ(0, OsTimeCompare(&a, &accessed));
    EXPECT_EQ(0, OsTimeCompare(&w2, &modified));
    EXPECT_EQ(5, modified.u16DayOfWeek); // a Friday
    EXPECT_EQ(2, accessed.u16DayOfWeek); // a Tuesday
    // Either pointer may be null when reading.
    EXPECT_EQ(OS_STS_SUCCESS, file.GetFileTimes(nullptr, &modified));
    file.Close();
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    // The records are read as UTC: 1999-12-31 23:59:59 is 946684799, 2010-06-15 12:00:00 is
    // 1276603200, and 999 ms becomes 999000000 ns.
    EXPECT_EQ(946684799, st.st_mtime);
    EXPECT_EQ(999000000, st.st_mtim.tv_nsec);
    EXPECT_EQ(1276603200, st.st_atime);
}
