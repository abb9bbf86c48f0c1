// The installer end to end: the real scanflash program with the simulated scanner driver,
// in temporary directories, through the terminal back end. Every outcome of the download
// sequence and the package choices are run; the log's EXE2DRV / DRV2EXE lines are checked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/vymtest.h"

#ifndef VYM_SCANFLASH
#error "VYM_SCANFLASH (the program's path) must be defined"
#endif

namespace fs = std::filesystem;

namespace
{
// Output is compared against these English texts verbatim.
const char* const k_szTitle = "Qelto Tembrel Scanner Firmware";
// k_sz135Start holds only the start of its message, so it is matched as a prefix, without the
// closing newline that Box adds.
const char* const k_sz137 =
    "Download was successful\n\nPlease exit this application and then power cycle the scanner";
const char* const k_sz138 = "Download failed\n\nRefer to the User's Guide for more information";
const char* const k_sz135Start = "Unable to Open Device\n\nPlease check";

// status is the exit code, or 128 plus the signal number when the program was killed.
struct RunResult
{
    int status = -1;
    std::string out;
    std::string log;    // the run's log file ("" when none was written)
    std::string simlog; // one line per command the driver received
};

class ScanFlashRun : public ::testing::Test
{
protected:
    // Each test gets a temporary directory with two folders. The package folder becomes the
    // program's working directory in Run, and the application-data folder receives the log.
    void SetUp() override
    {
        m_pkg = m_dir.File("pkg");
        fs::create_directories(m_pkg);
        fs::create_directories(m_dir.File("data"));
    }

    // Installs the simulated driver for a model under the test's system directory.
    void InstallDriver(const std::string& a_model, const char* a_szLibrary = VYM_SIMDRIVER)
    {
        // The library is placed at sys/qelto/vym_<model>/lib/driver.so. The LoadLibrary lines the
        // tests expect name this path without ".so". overwrite_existing lets a model be installed
        // again within one test.
        std::string l_lib = m_dir.File("sys/qelto/vym_" + a_model + "/lib");
        fs::create_directories(l_lib);
        fs::copy_file(a_szLibrary, l_lib + "/driver.so", fs::copy_options::overwrite_existing);
    }

    // Writes the deterministic pattern (i*131+7) mod 256, so a copied package can be compared byte
    // for byte. Returns the full path, which the log's filename element must match.
    std::string Package(const std::string& a_name, size_t a_sizetBytes = 100000)
    {
        std::string l_path = m_pkg + "/" + a_name;
        std::ofstream l_out(l_path, std::ios::binary);
        for (size_t l_i = 0; l_i < a_sizetBytes; ++l_i)
        {
            l_out.put(static_cast<char>((l_i * 131u + 7u) & 0xFF));
        }
        return l_path;
    }

    // Runs the real program in a child process with a fully replaced environment. The defaults
    // select the terminal back end, point the system and application-data folders into the
    // temporary directory and turn on debug logging. Entries in a_env override or add to them.
    // Input comes from a file and standard output goes to one.
    RunResult Run(const std::string& a_input, const std::map<std::string, std::string>& a_env = {})
    {
        std::map<std::string, std::string> l_env = {
            {"VYM_UI", "tty"},
            {"VYM_SYSTEMDIR", m_dir.File("sys")},
            {"VYM_APPDATADIR", m_dir.File("data")},
            {"VYM_DEBUG", "1"},
            {"VYM_SIMDRIVER_LOG", m_dir.File("sim.log")},
            {"LANG", "C.UTF-8"},
            {"HOME", m_dir.Path()},
        };
        for (const auto& l_pair : a_env)
        {
            l_env[l_pair.first] = l_pair.second;
        }
        // l_envText owns the strings and l_envp only points into them, so l_envText must stay
        // alive until execve runs in the child.
        std::vector<std::string> l_envText;
        for (const auto& l_pair : l_env)
        {
            l_envText.push_back(l_pair.first + "=" + l_pair.second);
        }
        std::vector<char*> l_envp;
        for (std::string& l_text : l_envText)
        {
            l_envp.push_back(l_text.data());
        }
        l_envp.push_back(nullptr);

        // Each run gets a fresh log and driver record.
        fs::remove_all(m_dir.File("data"));
        fs::create_directories(m_dir.File("data"));
        fs::remove(m_dir.File("sim.log"));

        std::string l_in = m_dir.File("stdin");
        std::string l_out = m_dir.File("stdout");
        // The whole input is written before the run, so a prompt that reads past it sees end of
        // file.
        std::ofstream(l_in, std::ios::binary) << a_input;
        RunResult l_result;
        // Only the child takes this branch. It swaps stdin and stdout for the two files, moves
        // into the package folder so relative package names resolve there, and execs the program.
        // _exit(127) reports a failed chdir or execve without running the test process's
        // destructors or exit handlers.
        pid_t l_pid = fork();
        if (l_pid == 0)
        {
            int l_fdIn = open(l_in.c_str(), O_RDONLY);
            int l_fdOut = open(l_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(l_fdIn, 0);
            dup2(l_fdOut, 1);
            if (chdir(m_pkg.c_str()) != 0)
            {
                _exit(127);
            }
            // execve takes a non-const char*, hence the writable array copy of the path.
            char l_szProgram[] = VYM_SCANFLASH;
            char* l_argv[] = {l_szProgram, nullptr};
            execve(l_szProgram, l_argv, l_envp.data());
            _exit(127);
        }
        int l_status = 0;
        waitpid(l_pid, &l_status, 0);
        // A death by signal becomes 128 plus the signal number, so SIGSEGV (11) gives 139. Such a
        // status can never equal the 0, 1 or 2 the tests expect.
        l_result.status = WIFEXITED(l_status) ? WEXITSTATUS(l_status) : 128 + WTERMSIG(l_status);
        l_result.out = vymtest::ReadFile(l_out);
        // The log may sit in any subfolder of data, so the whole tree is searched for
        // scanflash.log. If several match, the last one visited wins.
        for (const auto& l_entry : fs::recursive_directory_iterator(m_dir.File("data")))
        {
            if (l_entry.path().filename() == "scanflash.log")
            {
                l_result.log = vymtest::ReadFile(l_entry.path().string());
            }
        }
        l_result.simlog = vymtest::ReadFile(m_dir.File("sim.log"));
        return l_result;
    }

    // Overlapping occurrences count, because each search restarts one character after the previous
    // hit: "aa" occurs 2 times in "aaa".
    static int Count(const std::string& a_text, const std::string& a_what)
    {
        int l_n = 0;
        for (size_t l_pos = a_text.find(a_what); l_pos != std::string::npos;
             l_pos = a_text.find(a_what, l_pos + 1))
        {
            ++l_n;
        }
        return l_n;
    }

    // The ids of the documents sent, in order, from the log's EXE2DRV lines.
    static std::string SentIds(const std::string& a_log)
    {
        std::string l_ids;
        const std::string l_key = "<EXE2DRV><task id='";
        for (size_t l_pos = a_log.find(l_key); l_pos != std::string::npos;
             l_pos = a_log.find(l_key, l_pos + 1))
        {
            // stoll reads the digits up to the closing quote, and the number is printed back
            // followed by a space, so id 3 yields "3 ". Twenty characters hold any 64-bit value. A
            // log without such lines yields "".
            l_ids += std::to_string(std::stoll(a_log.substr(l_pos + l_key.size(), 20))) + " ";
        }
        return l_ids;
    }

    // The commands the driver saw, in order.
    static std::string Commands(const std::string& a_simlog)
    {
        // Keeps the first word of every line, each followed by a space, so a line "downloadbegin
        // x" adds "downloadbegin ". A last line without a newline still counts, because npos moves
        // l_start to the end.
        std::string l_commands;
        size_t l_start = 0;
        while (l_start < a_simlog.size())
        {
            size_t l_end = a_simlog.find('\n', l_start);
            std::string l_line = a_simlog.substr(l_start, l_end - l_start);
            l_commands += l_line.substr(0, l_line.find(' ')) + " ";
            l_start = l_end == std::string::npos ? a_simlog.size() : l_end + 1;
        }
        return l_commands;
    }

    // Rebuilds a message box as the terminal back end prints it: a newline, a mark such as "(!) "
    // or none, the bracketed title, the text, then a newline. The surrounding newlines keep a
    // match from landing inside a longer line.
    static std::string Box(const char* a_szMark, const std::string& a_text)
    {
        return "\n" + std::string(a_szMark) + "[" + k_szTitle + "]\n" + a_text + "\n";
    }

    // m_pkg starts as the pkg folder, but a test may repoint it before creating packages, as
    // PathsAreSentUnescaped does.
    vymtest::TempDir m_dir;
    std::string m_pkg;
};

TEST_F(ScanFlashRun, EveryOutcomeOfTheDownloadSequence)
{
    // driver says whether a library is installed. ids is the expected SentIds output, "" when
    // nothing is sent. status is 0 for success and 1 for failure.
    struct Case
    {
        const char* name;
        std::map<std::string, std::string> env;
        bool driver;
        const char* logLine; // the level-1 line naming the failed step
        std::string box;     // the whole message box as printed
        int status;
        const char* ids; // documents sent
    };
    // The complete command sequence of a successful download; only the success case checks it.
    const std::string l_all =
        "interfaceopen sessionbegin downloadbegin downloadrun downloadend sessionend interfaceclose ";
    // Each refusal case stops the sequence at a different step, and ids records how far it got: a
    // refused downloadbegin still sends ids 1 through 5. Both sessionbegin cases expect a message
    // matched only by its start.
    const Case l_acases[] = {
        {"success", {}, true, nullptr, Box("", k_sz137), 0, "1 2 3 4 5 6 7 "},
        {"no driver", {}, false, "Init failed...", Box("(!) ", k_sz138), 1, ""},
        {"interfaceopen refused",
         {{"VYM_SIMDRIVER_REFUSE", "interfaceopen"}},
         true,
         "InterfaceOpen failed...",
         Box("(!) ", k_sz138),
         1,
         "1 "},
        {"sessionbegin refused",
         {{"VYM_SIMDRIVER_REFUSE", "sessionbegin"}},
         true,
         "SessionBegin failed...",
         "\n(!) [" + std::string(k_szTitle) + "]\n" + k_sz135Start,
         1,
         "1 2 "},
        {"downloadbegin refused",
         {{"VYM_SIMDRIVER_REFUSE", "downloadbegin"}},
         true,
         "DownloadBegin failed...",
         Box("", k_sz138),
         1,
         "1 2 3 4 5 "},
        {"downloadrun refused",
         {{"VYM_SIMDRIVER_REFUSE", "downloadrun"}},
         true,
         "DownloadRun failed...",
         Box("", k_sz138),
         1,
         "1 2 3 4 5 6 7 "},
        {"downloadend refused",
         {{"VYM_SIMDRIVER_REFUSE", "downloadend"}},
         true,
         "DownloadEnd failed...",
         Box("", k_sz138),
         1,
         "1 2 3 4 5 6 7 "},
        {"malformed sessionbegin reply",
         {{"VYM_SIMDRIVER_MALFORMED", "sessionbegin"}},
         true,
         "SessionBegin failed...",
         "\n(!) [" + std::string(k_szTitle) + "]\n" + k_sz135Start,
         1,
         "1 2 "},
        {"null interfaceopen reply",
         {{"VYM_SIMDRIVER_NULL", "interfaceopen"}},
         true,
         "InterfaceOpen failed...",
         Box("(!) ", k_sz138),
         1,
         "1 "},
    };
    // Each case starts from an empty system folder and a single fresh package, so a driver or file
    // from the previous case cannot leak in.
    for (const Case& l_case : l_acases)
    {
        SCOPED_TRACE(l_case.name);
        std::filesystem::remove_all(m_dir.File("sys"));
        std::filesystem::remove_all(m_pkg);
        std::filesystem::create_directories(m_pkg);
        std::string l_package = Package("m200_fw_1.2.fwpkg", 300000);
        if (l_case.driver)
        {
            InstallDriver("m200");
        }
        // "y\n" answers the confirmation. Every case, failures included, must show that question
        // and the please-wait text first.
        RunResult l_run = Run("y\n", l_case.env);
        EXPECT_EQ(l_run.status, l_case.status) << l_run.out;
        EXPECT_NE(l_run.out.find("(?) [" + std::string(k_szTitle) +
                                 "]\nDownload Firmware: m200_fw_1.2.fwpkg \n\n"
                                 "Are you sure you want to continue?\n[y/N] y\n"),
                  std::string::npos)
            << l_run.out;
        EXPECT_NE(l_run.out.find("Connecting to the scanner.\nThis may take a few minutes. Please wait...\n"),
                  std::string::npos);
        EXPECT_NE(l_run.out.find(l_case.box), std::string::npos) << l_run.out;
        // The box comes after the please-wait window was hidden, as the program's last word.
        EXPECT_GT(l_run.out.rfind(l_case.box), l_run.out.find("Connecting to the scanner."));
        // No further titled box may follow: searching for the bracketed title past the expected
        // box's end must find nothing.
        EXPECT_EQ(l_run.out.find("[" + std::string(k_szTitle) + "]",
                                 l_run.out.rfind(l_case.box) + l_case.box.size()),
                  std::string::npos);
        EXPECT_EQ(SentIds(l_run.log), l_case.ids) << l_run.log;
        // Every request in the log must have a matching reply, whatever the outcome.
        EXPECT_EQ(Count(l_run.log, "<EXE2DRV>"), Count(l_run.log, "<DRV2EXE>"));
        // The failure line named by the case must appear exactly once and every other failure line
        // not at all. A success case allows none.
        for (const char* l_szLine :
             {"Init failed...", "InterfaceOpen failed...", "SessionBegin failed...",
              "DownloadBegin failed...", "DownloadRun failed...", "DownloadEnd failed..."})
        {
            EXPECT_EQ(Count(l_run.log, l_szLine),
                      l_case.logLine != nullptr && std::strcmp(l_szLine, l_case.logLine) == 0 ? 1 : 0)
                << l_szLine << "\n"
                << l_run.log;
        }
        // On success the package must arrive unchanged in the model's device folder, and the log
        // must carry its full path and exact size.
        if (l_case.status == 0)
        {
            EXPECT_EQ(Commands(l_run.simlog), l_all);
            EXPECT_EQ(vymtest::ReadFile(m_dir.File("sys/qelto/vym_m200/device/m200_fw_1.2.fwpkg")),
                      vymtest::ReadFile(l_package));
            EXPECT_NE(l_run.out.find("Downloading, please wait as this may take a little while...\n"),
                      std::string::npos);
            EXPECT_NE(l_run.log.find("<filename>" + l_package + "</filename>"), std::string::npos);
            EXPECT_NE(l_run.log.find("<datasize>300000</datasize>"), std::string::npos);
        }
        // With no library installed, the log names the expected library path without its
        // extension.
        if (!l_case.driver)
        {
            EXPECT_NE(l_run.log.find("LoadLibrary <" + m_dir.File("sys/qelto/vym_m200/lib/driver") +
                                     "> could not find or load DLL file..."),
                      std::string::npos)
                << l_run.log;
        }
    }
}

// The package named in VYM_SIMDRIVER_UNLINK disappears after it was chosen. The run must fail at
// DownloadBegin after four documents, and the driver sees only the session opened and closed.
TEST_F(ScanFlashRun, PackageThatDisappearsAfterItWasChosen)
{
    std::string l_package = Package("m200_fw.fwpkg");
    InstallDriver("m200");
    RunResult l_run = Run("y\n", {{"VYM_SIMDRIVER_UNLINK", l_package}});
    EXPECT_EQ(l_run.status, 1);
    EXPECT_NE(l_run.log.find("Failed to open file " + l_package + "..."), std::string::npos) << l_run.log;
    EXPECT_EQ(Count(l_run.log, "DownloadBegin failed..."), 1);
    EXPECT_EQ(SentIds(l_run.log), "1 2 3 4 ");
    EXPECT_EQ(Commands(l_run.simlog), "interfaceopen sessionbegin sessionend interfaceclose ");
    EXPECT_NE(l_run.out.find(Box("", k_sz138)), std::string::npos) << l_run.out;
}

// The library loads but has no DriverEntry, so the failure is counted as Init and no document is
// sent.
TEST_F(ScanFlashRun, DriverWithoutEntryPoint)
{
    Package("m200_fw.fwpkg");
    InstallDriver("m200", VYM_NOENTRYDRIVER);
    RunResult l_run = Run("y\n");
    EXPECT_EQ(l_run.status, 1);
    EXPECT_NE(l_run.log.find("Unabled to load the 'DriverEntry' function for the <" +
                             m_dir.File("sys/qelto/vym_m200/lib/driver") + "> library"),
              std::string::npos)
        << l_run.log;
    EXPECT_EQ(Count(l_run.log, "Init failed..."), 1);
    EXPECT_EQ(Count(l_run.log, "<EXE2DRV>"), 0);
    EXPECT_NE(l_run.out.find(Box("(!) ", k_sz138)), std::string::npos);
}

// Status 2 marks a cancelled run. "n", an empty answer, end of input and an unrecognized word all
// count as no, and the driver is never contacted.
TEST_F(ScanFlashRun, AnsweringNoOrCancellingEndsWithoutDriver)
{
    InstallDriver("m200");
    Package("m200_fw.fwpkg");
    for (const char* l_szInput : {"n\n", "\n", "", "maybe\n"})
    {
        SCOPED_TRACE(l_szInput);
        RunResult l_run = Run(l_szInput);
        EXPECT_EQ(l_run.status, 2);
        EXPECT_NE(l_run.out.find("Are you sure you want to continue?"), std::string::npos);
        EXPECT_EQ(l_run.out.find("Connecting"), std::string::npos);
        EXPECT_EQ(Count(l_run.log, "CDriverCommands"), 0);
        EXPECT_EQ(l_run.simlog, "");
    }
}

// With no package in the working folder, the program opens a file prompt showing the pattern, and
// empty input cancels it with status 2.
TEST_F(ScanFlashRun, NoPackageOpensThePromptWithThePattern)
{
    InstallDriver("m200");
    RunResult l_run = Run("");
    EXPECT_EQ(l_run.status, 2);
    EXPECT_NE(l_run.out.find("Open (*.fwpkg) [" + m_pkg + "/*.fwpkg]"), std::string::npos) << l_run.out;
    EXPECT_EQ(l_run.out.find("Are you sure"), std::string::npos);

    // A package elsewhere can be named at the prompt.
    std::string l_other = m_dir.File("other");
    fs::create_directories(l_other);
    std::ofstream(l_other + "/m200_x.fwpkg") << "firmware";
    // A full path typed at the prompt, followed by the confirmation, downloads a package from
    // outside the working folder.
    l_run = Run(l_other + "/m200_x.fwpkg\ny\n");
    EXPECT_EQ(l_run.status, 0) << l_run.out;
    EXPECT_NE(l_run.out.find("Download Firmware: m200_x.fwpkg \n"), std::string::npos);
    EXPECT_NE(l_run.log.find("<filename>" + l_other + "/m200_x.fwpkg</filename>"), std::string::npos);
}

// With two packages, the prompt preselects one of them, and this test accepts either. Only m300's
// driver is installed, so success shows that the model is taken from the chosen file's name
// prefix.
TEST_F(ScanFlashRun, TwoPackagesOpenThePromptWithOnePreselected)
{
    InstallDriver("m300");
    std::string l_a = Package("m200_a.fwpkg");
    std::string l_b = Package("m300_b.fwpkg");
    RunResult l_run = Run("m300_b.fwpkg\ny\n");
    EXPECT_EQ(l_run.status, 0) << l_run.out;
    bool l_bPreselected = l_run.out.find("Open (*.fwpkg) [" + l_a + "]") != std::string::npos ||
                          l_run.out.find("Open (*.fwpkg) [" + l_b + "]") != std::string::npos;
    EXPECT_TRUE(l_bPreselected) << l_run.out;
    EXPECT_NE(l_run.out.find("Download Firmware: m300_b.fwpkg \n"), std::string::npos);
    EXPECT_EQ(Commands(l_run.simlog),
              "interfaceopen sessionbegin downloadbegin downloadrun downloadend sessionend interfaceclose ");
}

// The model is the file name up to the first "_", or the whole name with its extension when there
// is none, and the library folder is "vym_" plus the model. A model that is too long is refused
// without any library attempt.
TEST_F(ScanFlashRun, ModelNameRules)
{
    struct Case
    {
        const char* file;
        const char* libraryFolder; // "" when no library may be tried
    };
    const Case l_acases[] = {
        {"m200.fwpkg", "vym_m200.fwpkg"},                 // no "_": the whole name
        {"abcdefghijklmnopqrstuvwxyz01234_f.fwpkg", ""},  // 31 characters: no folder fits "vym_%s"
        {"abcdefghijklmnopqrstuvwxyz012345_f.fwpkg", ""}, // 32: too long, never cut
    };
    for (const Case& l_case : l_acases)
    {
        SCOPED_TRACE(l_case.file);
        fs::remove_all(m_pkg);
        fs::create_directories(m_pkg);
        Package(l_case.file);
        RunResult l_run = Run("y\n");
        EXPECT_EQ(l_run.status, 1);
        EXPECT_NE(l_run.out.find(Box("(!) ", k_sz138)), std::string::npos) << l_run.out;
        EXPECT_EQ(Count(l_run.log, "Init failed..."), 1);
        EXPECT_EQ(Count(l_run.log, "<EXE2DRV>"), 0);
        if (l_case.libraryFolder[0] != '\0')
        {
            EXPECT_NE(l_run.log.find("LoadLibrary <" + m_dir.File("sys/qelto/") + l_case.libraryFolder +
                                     "/lib/driver> could not find or load DLL file..."),
                      std::string::npos)
                << l_run.log;
        }
        else
        {
            EXPECT_EQ(Count(l_run.log, "LoadLibrary <"), 0);
            EXPECT_EQ(Count(l_run.log, "Model name too long..."), 1) << l_run.log;
        }
    }
}

// A folder name containing &, < and > checks that the path reaches the log's filename element as
// plain characters.
TEST_F(ScanFlashRun, PathsAreSentUnescaped)
{
    m_pkg = m_dir.File("a&b<c>");
    fs::create_directories(m_pkg);
    std::string l_package = Package("m200_fw.fwpkg");
    InstallDriver("m200");
    RunResult l_run = Run("y\n");
    EXPECT_EQ(l_run.status, 0) << l_run.out << l_run.simlog;
    EXPECT_NE(l_run.log.find("<filename>" + l_package + "</filename>"), std::string::npos);
}

// The language comes from the environment through LANG, LANGUAGE or LC_ALL, and LANGUAGE=ja wins
// over LANG=fr. A language without strings, Polish here, falls back to English.
TEST_F(ScanFlashRun, TextsFollowTheInterfaceLanguage)
{
    struct Case
    {
        std::map<std::string, std::string> env;
        const char* question;
        const char* result;
    };
    const Case l_acases[] = {
        {{{"LANG", "de_DE.UTF-8"}},
         "(?) [Qelto Tembrel Scanner-Firmware]\nFirmware wird heruntergeladen: m200_fw.fwpkg \n\nMöchten Sie "
         "wirklich fortfahren?",
         "[Qelto Tembrel Scanner-Firmware]\nLadevorgang erfolgreich.\n\nBitte beenden Sie diese Anwendung "
         "und "
         "schalten Sie den Scanner aus und wieder ein.\n"},
        {{{"LANGUAGE", "ja"}, {"LANG", "fr_FR.UTF-8"}},
         "ファームウェアをダウンロードします: m200_fw.fwpkg \n\n続行しますか？",
         "ダウンロードが正常に終了しました。\n\nこのアプリケーションを終了して、スキャナの電源を入れ直してく"
         "ださい\n"},
        {{{"LC_ALL", "zh_TW.UTF-8"}},
         "下載韌體： m200_fw.fwpkg \n\n確定要繼續嗎？",
         "下載成功\n\n請結束此應用程式然後重新啟動掃瞄器\n"},
        {{{"LANG", "pl_PL.UTF-8"}}, "Download Firmware: m200_fw.fwpkg \n\nAre you sure", k_sz137},
    };
    InstallDriver("m200");
    Package("m200_fw.fwpkg");
    for (const Case& l_case : l_acases)
    {
        // Run's default LANG is C.UTF-8, and each case's entries replace it or add to it.
        RunResult l_run = Run("y\n", l_case.env);
        EXPECT_EQ(l_run.status, 0);
        EXPECT_NE(l_run.out.find(l_case.question), std::string::npos) << l_run.out;
        EXPECT_NE(l_run.out.find(l_case.result), std::string::npos) << l_run.out;
    }
}
} // namespace
