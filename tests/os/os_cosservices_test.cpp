// Services start and stop, and the arguments passed between processes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "os_coscfg.h"
#include "os_cosfile.h"
#include "os_coslocale.h"
#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cosservices.h"
#include "platform/platform.h"
#include "support/vymtest.h"

// Declared here so ArgumentsVariables can scan the whole process environment.
extern char** environ;

namespace fs = std::filesystem;

namespace
{
// Installer-style start document; its inherit false is what keeps arguments from being published
// or inherited.
const char kInstallerArguments[] = "<arguments>\n"
                                   "\t<uniquename>scanflash</uniquename>\n"
                                   "\t<entity>application</entity>\n"
                                   "\t<loglevel>0</loglevel>\n"
                                   "\t<inherit>false</inherit>\n"
                                   "\t<version>\n"
                                   "\t\t<major>2</major>\n"
                                   "\t\t<minor>0</minor>\n"
                                   "\t\t<patch>0</patch>\n"
                                   "\t\t<build>0</build>\n"
                                   "\t\t<year>2013</year>\n"
                                   "\t\t<month>11</month>\n"
                                   "\t\t<day>26</day>\n"
                                   "\t</version>\n"
                                   "</arguments>\n";

// Counts environment entries whose name starts with the 23-character prefix, ignoring case. The
// plain, Unicode, disabled and per-thread variables all share that prefix, so all of them count.
int ArgumentsVariables()
{
    int l_n = 0;
    for (char** l_pp = environ; *l_pp != nullptr; ++l_pp)
    {
        l_n += strncasecmp(*l_pp, "VYM_OSSERVICESARGUMENTS", 23) == 0 ? 1 : 0;
    }
    return l_n;
}

// Per-thread variable name: the prefix, then the process id and the thread id in hex; pid 0x1f4
// and tid 0x2a give the suffix "_1f4_2a".
std::string ThreadVariable()
{
    char l_sz[96];
    snprintf(l_sz, sizeof(l_sz), "VYM_OSSERVICESARGUMENTS_%llx_%llx",
             static_cast<unsigned long long>(plat::CurrentProcessId()),
             static_cast<unsigned long long>(plat::CurrentThreadId()));
    return l_sz;
}

// The guards point the appdata and system directories into the temp directory and pass nullptr for
// the debug, folder, configuration and argument variables.
class ServicesTest : public ::testing::Test
{
protected:
    vymtest::TempDir m_dir;
    std::string m_appdata = m_dir.File("appdata");
    std::string m_system = m_dir.File("system");
    vymtest::EnvGuard m_envAppData{"VYM_APPDATADIR", m_appdata.c_str()};
    vymtest::EnvGuard m_envSystem{"VYM_SYSTEMDIR", m_system.c_str()};
    vymtest::EnvGuard m_envDebug{"VYM_DEBUG", nullptr};
    vymtest::EnvGuard m_envShell{"VYM_SHGETFOLDERPATH", nullptr};
    vymtest::EnvGuard m_envCfgDir{"VYM_OSCFGDIR", nullptr};
    vymtest::EnvGuard m_envArgs{"VYM_OSSERVICESARGUMENTS", nullptr};
    vymtest::EnvGuard m_envArgsU{"VYM_OSSERVICESARGUMENTSUNICODE", nullptr};
    vymtest::EnvGuard m_envArgsD{"VYM_OSSERVICESARGUMENTSDISABLED", nullptr};

    // Stops services after every test, so a failed ASSERT does not leave the global objects
    // running.
    void TearDown() override { OsServicesStop(); }
};
} // namespace

TEST_F(ServicesTest, InstallerStartsWithItsLogInTheRunDirectory)
{
    // A debug value of 1 is set for this test only.
    vymtest::EnvGuard l_debug("VYM_DEBUG", "1");
    OsServicesStart(nullptr, kInstallerArguments);
    ASSERT_NE(nullptr, g_poslog);
    ASSERT_NE(nullptr, g_posmem);
    ASSERT_NE(nullptr, g_poscfg);
    ASSERT_NE(nullptr, g_poslocale);
    EXPECT_TRUE(OsServicesIsTopLevel());
    EXPECT_STREQ("scanflash", OsServicesUniqueName());
    EXPECT_EQ(1, OsServicesStartDebug());

    const std::string l_user = m_appdata + "/vym_qelto/scanflash/scanflash";
    const std::string l_logDir = g_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGDIRECTORY);
    // The log directory sits under the user directory as "log." followed by a 17-character suffix,
    // which the size check at 812 fixes.
    ASSERT_EQ(0u, l_logDir.rfind(l_user + "/log.", 0)) << l_logDir;
    EXPECT_EQ(l_user.size() + 5 + 17, l_logDir.size());
    EXPECT_EQ(m_system + "/qelto", g_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_SYSTEMDIRECTORY));
    // VYM_DEBUG alone switches Debug on.
    EXPECT_STREQ("1", g_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_DEBUG));
    EXPECT_STREQ("2.0", g_poscfg->GetVersion(true));
    // The log reads its display length from the configuration (default "512").
    EXPECT_EQ(512, g_poslog->GetDisplayLength());
    // ForceMeasurement 1 or 2 overrides the locale's measurement system.
    for (const char* l_szForce : {"2", "1"})
    {
        // Forced values 2 and then 1 must each override the locale, as MeasurementSystemGet shows
        // right after each SetValue.
        ASSERT_EQ(OS_STS_SUCCESS,
                  g_poscfg->SetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_FORCEMEASUREMENT, l_szForce));
        EXPECT_EQ(atoi(l_szForce), MeasurementSystemGet());
    }

    OSLOG(4, "end-to-end marker line...");
    char l_szFile[OS_PATH_SIZE] = "";
    ASSERT_EQ(OS_STS_SUCCESS, g_poslog->GetFilename(l_szFile, sizeof(l_szFile)));
    EXPECT_EQ(l_logDir + "/scanflash.log", l_szFile);
    // The lock file exists and is held without sharing, so a second open gets OS_STS_SHARING.
    EXPECT_TRUE(fs::exists(l_logDir + "/log.lock"));
    {
        COsFile l_osfileLock;
        EXPECT_EQ(OS_STS_SHARING, l_osfileLock.Open((l_logDir + "/log.lock").c_str(), EOSFILEOPEN_EXISTING,
                                                    EOSFILEACCESS_READWRITE, EOSFILESHARE_NONE));
    }
    EXPECT_TRUE(fs::exists(l_logDir + "/vymoscfg.txt"));

    // Nothing is published or inherited with <inherit>false</inherit>.
    EXPECT_STREQ("", ArgumentsGet());
    EXPECT_EQ(0, ArgumentsVariables());

    // Stop resets all four globals to null, flushes the marker and a stop line to the log, and
    // removes the lock file.
    OsServicesStop();
    EXPECT_EQ(nullptr, g_poslog);
    EXPECT_EQ(nullptr, g_posmem);
    EXPECT_EQ(nullptr, g_poscfg);
    EXPECT_EQ(nullptr, g_poslocale);
    const std::string l_text = vymtest::ReadFile(l_logDir + "/scanflash.log");
    EXPECT_NE(std::string::npos, l_text.find("end-to-end marker line...")) << l_text;
    EXPECT_NE(std::string::npos, l_text.find("### OsServicesStop..."));
    EXPECT_FALSE(fs::exists(l_logDir + "/log.lock"));
    EXPECT_FALSE(OsServicesIsTopLevel());
}

TEST_F(ServicesTest, QuietInstallerLeavesNoEmptyLogDirectory)
{
    OsServicesStart(nullptr, kInstallerArguments);
    ASSERT_NE(nullptr, g_poscfg);
    // Without the debug variable the log starts at debug 0, and its empty directory is removed by
    // Stop.
    EXPECT_EQ(0u, g_poslog->GetDebug());
    const std::string l_logDir = g_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGDIRECTORY);
    EXPECT_TRUE(fs::is_directory(l_logDir));
    OsServicesStop();
    EXPECT_FALSE(fs::exists(l_logDir));
}

TEST_F(ServicesTest, StartDocumentElements)
{
    struct Case
    {
        const char* name;
        const char* debugEnv;
        const char* document;
        int debug;
        const char* major;
        const char* year;
    };
    // The debug variable 3 ORed with loglevel 4 gives 7 (011 | 100 = 111). Version fields are
    // zero-padded: major to two digits and year to four, so CDATA 7 gives "07" and 99 gives
    // "0099".
    const Case l_acase[] = {
        {"VYM_DEBUG ORed with loglevel", "3",
         "<arguments><uniquename>u1</uniquename><entity>application</entity><loglevel>4</loglevel></"
         "arguments>",
         7, "00", "0000"},
        {"no version element", nullptr,
         "<arguments><uniquename>u2</uniquename><entity>application</entity></arguments>", 0, "00", "0000"},
        {"version in CDATA", nullptr,
         "<arguments><uniquename>u3</uniquename><entity>dll</entity><version><major><![CDATA[7]]></"
         "major><year>99</"
         "year></version></arguments>",
         0, "07", "0099"},
    };
    for (const Case& l_case : l_acase)
    {
        vymtest::EnvGuard l_env("VYM_DEBUG", l_case.debugEnv);
        OsServicesStart(nullptr, l_case.document);
        EXPECT_EQ(l_case.debug, OsServicesStartDebug()) << l_case.name;
        EXPECT_STREQ(l_case.major, OsServicesVersion()->szMajor) << l_case.name;
        EXPECT_STREQ(l_case.year, OsServicesVersion()->szYear) << l_case.name;
        // Without a version element, day and month also fall back to "00".
        if (strstr(l_case.document, "<version>") == nullptr)
        {
            EXPECT_STREQ("00", OsServicesVersion()->szDay);
            EXPECT_STREQ("00", OsServicesVersion()->szMonth);
        }
        OsServicesStop();
    }
}

TEST(ServicesText, EntityKindsAndExtraction)
{
    struct EntityCase
    {
        const char* text;
        EOSCFGENTITY kind;
    };
    // Entity text matches case-sensitively: "DLL" and the empty string both give unknown.
    const EntityCase l_aentity[] = {{"application", OS_CFGENTITY_APPLICATION},
                                    {"driver", OS_CFGENTITY_DRIVER},
                                    {"utility", OS_CFGENTITY_UTILITY},
                                    {"apputility", OS_CFGENTITY_APPUTILITY},
                                    {"dll", OS_CFGENTITY_DLL},
                                    {"DLL", OS_CFGENTITY_UNKNOWN},
                                    {"", OS_CFGENTITY_UNKNOWN}};
    for (const EntityCase& l_case : l_aentity)
    {
        EXPECT_EQ(l_case.kind, OsServicesEntityFromText(l_case.text)) << l_case.text;
    }

    char l_sz[16];
    EXPECT_TRUE(OsServicesExtract("<a><b>xy</b></a>", "<b>", l_sz, sizeof(l_sz)));
    EXPECT_STREQ("xy", l_sz);
    // When the closing tag is missing the result is false and the output is the empty string.
    EXPECT_FALSE(OsServicesExtract("<a><b>xy</a>", "<b>", l_sz, sizeof(l_sz)));
    EXPECT_STREQ("", l_sz);
    EXPECT_FALSE(OsServicesExtract("<a></a>", "<b>", l_sz, sizeof(l_sz)));
    // CDATA is unwrapped, so markup inside it comes back as plain text.
    EXPECT_TRUE(OsServicesExtract("<b><![CDATA[<x>]]></b>", "<b>", l_sz, sizeof(l_sz)));
    EXPECT_STREQ("<x>", l_sz);
    {
        // Longer than the buffer: cut at its size, and the cut is logged.
        vymtest::LogCapture l_log(0);
        // A 16-byte buffer takes 15 characters and the terminator; the rest is dropped and the cut
        // is logged.
        EXPECT_TRUE(OsServicesExtract("<b>0123456789abcdefXYZ</b>", "<b>", l_sz, sizeof(l_sz)));
        EXPECT_STREQ("0123456789abcde", l_sz);
        EXPECT_TRUE(l_log.Contains("text cut to 15 characters...<<b>>"));
    }
}

TEST_F(ServicesTest, LogFileSpecificationForms)
{
    // Without a known entity there are no directories, so the log keeps the start-up file:
    // a wrapped literal gives the bare path, "null" in any letter case gives none.
    const std::string l_file = m_dir.File("wrapped.log");
    // The path is wrapped as _T("…"), and the wrapper must be stripped to leave the bare path.
    const std::string l_doc = "<arguments><uniquename>w</uniquename><entity>other</entity><logfile>_T(\"" +
                              l_file + "\")</logfile><loglevel>1</loglevel></arguments>";
    OsServicesStart(nullptr, l_doc.c_str());
    ASSERT_NE(nullptr, g_poslog);
    char l_szFile[OS_PATH_SIZE] = "";
    g_poslog->GetFilename(l_szFile, sizeof(l_szFile));
    EXPECT_EQ(l_file, l_szFile);
    OsServicesStop();

    OsServicesStart(nullptr,
                    "<arguments><uniquename>n</uniquename><entity>other</entity><logfile>nUlL</logfile>"
                    "</arguments>");
    ASSERT_NE(nullptr, g_poslog);
    l_szFile[0] = 0;
    g_poslog->GetFilename(l_szFile, sizeof(l_szFile));
    EXPECT_STREQ("", l_szFile);
    OsServicesStop();
}

// A debug value of 5 is set, yet the published document carries loglevel 1.
TEST_F(ServicesTest, PublishedArgumentsRoundTrip)
{
    vymtest::EnvGuard l_debug("VYM_DEBUG", "5");
    OsServicesStart(nullptr,
                    "<arguments><uniquename>pub</uniquename><entity>application</entity></arguments>");
    ASSERT_NE(nullptr, g_poscfg);
    const std::string l_root = g_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_ROOTPATH);
    const std::string l_log = g_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGDIRECTORY);
    const std::string l_expected =
        "<arguments>\n\t<rootpath>" + l_root + "</rootpath>\n\t<logpath>" + l_log +
        "</logpath>\n\t<loglevel>1</loglevel>\n\t<callersuniquename>pub</"
        "callersuniquename>\n\t<frominterfaceopen>false</frominterfaceopen>\n</arguments>";
    EXPECT_EQ(l_expected, ArgumentsGet());

    // Setting the environment writes three copies of the document: plain, Unicode and per-thread.
    ArgumentsSetEnvironment();
    EXPECT_EQ(l_expected, getenv("VYM_OSSERVICESARGUMENTS"));
    EXPECT_EQ(l_expected, getenv("VYM_OSSERVICESARGUMENTSUNICODE"));
    EXPECT_EQ(l_expected, getenv(ThreadVariable().c_str()));

    char l_sz[2048];
    ArgumentsGetEnvironment(l_sz, sizeof(l_sz));
    EXPECT_EQ(l_expected, l_sz);

    // Another thread has no variable of its own and reads the process-wide one.
    std::string l_other;
    // This thread overwrites the plain variable with text that is not a document; the change
    // affects the process for the rest of the test.
    std::thread(
        [&]()
        {
            char l_szThread[2048];
            setenv("VYM_OSSERVICESARGUMENTS", "not a document", 1);
            ArgumentsGetEnvironment(l_szThread, sizeof(l_szThread));
            l_other = l_szThread;
        })
        .join();
    EXPECT_EQ(l_expected, l_other) << "the UTF-16 twin is read after the plain variable";

    // With a model, the other form.
    ArgumentsBuild(l_log.c_str(), "m200", "2", nullptr, nullptr, true);
    EXPECT_NE(nullptr, strstr(ArgumentsGet(), "\n\t<logmodel>m200</logmodel>\n\t<loglevel>2</loglevel>\n"));
    EXPECT_NE(nullptr, strstr(ArgumentsGet(), "<frominterfaceopen>true</frominterfaceopen>"));
    // Building with a model also sets the model directory in the configuration.
    EXPECT_STREQ("m200", g_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_MODELDIRECTORY));

    // Disabled: the reader removes every variable and finds nothing.
    setenv("VYM_OSSERVICESARGUMENTSDISABLED", "1", 1);
    // With the disabled variable set, reading returns the empty string and removes every prefixed
    // variable.
    ArgumentsGetEnvironment(l_sz, sizeof(l_sz));
    EXPECT_STREQ("", l_sz);
    EXPECT_EQ(0, ArgumentsVariables());

    ArgumentsSetEnvironment();
    // A per-thread variable of some other process id is planted to show that Stop removes every
    // prefixed variable, not just its own.
    setenv("VYM_OSSERVICESARGUMENTS_ffff_1", "x", 1);
    OsServicesStop();
    EXPECT_EQ(0, ArgumentsVariables());
}

TEST_F(ServicesTest, InheritFalseChangesNothing)
{
    OsServicesStart(nullptr, kInstallerArguments);
    ASSERT_NE(nullptr, g_poscfg);
    const std::string l_before = g_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGDIRECTORY);
    // With inherit false, neither form of ArgumentsBuild changes the log directory, the model
    // directory, the published text or the debug level.
    ArgumentsBuild("/elsewhere", "model", "9", nullptr, "/root", false);
    ArgumentsBuild("/elsewhere", "model", "9", "<arguments><logfile>/x</logfile></arguments>", nullptr,
                   false);
    EXPECT_EQ(l_before, g_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGDIRECTORY));
    EXPECT_STREQ("scanflash", g_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_MODELDIRECTORY));
    EXPECT_STREQ("", ArgumentsGet());
    EXPECT_EQ(0u, g_poslog->GetDebug());
}

TEST_F(ServicesTest, UtilityInheritsItsParentsLogPlace)
{
    const std::string l_logPath = m_dir.File("parentlogs");
    const std::string l_parent = "<arguments>\n\t<rootpath>" + m_dir.File("inherited") +
                                 "</rootpath>\n\t<logpath>" + l_logPath +
                                 "</logpath>\n\t<loglevel>6</loglevel>\n\t<callersuniquename>parent</"
                                 "callersuniquename>\n</arguments>";
    // The parent's document in the plain variable is what this utility inherits from.
    vymtest::EnvGuard l_env("VYM_OSSERVICESARGUMENTS", l_parent.c_str());
    OsServicesStart(nullptr,
                    "<arguments><uniquename>tool_x</uniquename><entity>apputility</entity></arguments>");
    // An apputility started with a parent document is not top level, and takes the caller's name,
    // root and loglevel from it.
    EXPECT_FALSE(OsServicesIsTopLevel());
    EXPECT_STREQ("parent", OsServicesCallersUniqueName());
    EXPECT_EQ(m_dir.File("inherited"), OsServicesInheritedRootPath());
    EXPECT_EQ(6, OsServicesStartDebug());
    ASSERT_NE(nullptr, g_poslog);
    char l_szFile[OS_PATH_SIZE] = "";
    g_poslog->GetFilename(l_szFile, sizeof(l_szFile));
    char l_szProgram[OS_PATH_SIZE];
    ASSERT_TRUE(plat::ProgramPath(l_szProgram, sizeof(l_szProgram)));
    // The "program name" of a utility is the directory its module lives in.
    const std::string l_program = fs::path(l_szProgram).parent_path().filename().string();
    // Log file: parent log path / unique name / unique name + "_" + module directory name +
    // ".log".
    EXPECT_EQ(l_logPath + "/tool_x/tool_x_" + l_program + ".log", l_szFile);
    EXPECT_TRUE(fs::is_directory(l_logPath + "/tool_x"));
    ASSERT_NE(nullptr, g_poscfg);
    // The utility's directories follow its log file.
    EXPECT_EQ(l_logPath + "/tool_x", g_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGDIRECTORY));
    // The per-user directories live under the inherited root.
    EXPECT_EQ(m_dir.File("inherited"), g_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_ROOTPATH));
    // The shared root stays under the appdata directory instead of following the inherited root.
    EXPECT_EQ(m_appdata + "/vym_qelto", g_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_ROOTPATHSHARED));
}

TEST_F(ServicesTest, InterfaceOpenPublishesForTheDriversProcesses)
{
    OsServicesStart(nullptr, "<arguments><uniquename>drv</uniquename><entity>driver</entity></arguments>");
    // A driver's interface open with logging on publishes level 3, frominterfaceopen true and a
    // log directory named after the caller, and sets the plain variable.
    ArgumentsInterfaceOpen("<task><interfaceopen><callername>capture</callername><logging>on</logging>"
                           "<logginglevel>3</logginglevel></interfaceopen></task>");
    const std::string l_args = ArgumentsGet();
    EXPECT_NE(std::string::npos, l_args.find("<loglevel>3</loglevel>")) << l_args;
    EXPECT_NE(std::string::npos, l_args.find("<frominterfaceopen>true</frominterfaceopen>"));
    EXPECT_NE(std::string::npos, l_args.find("/capture/log.")) << l_args;
    EXPECT_EQ(l_args, getenv("VYM_OSSERVICESARGUMENTS"));
    // Inherited arguments stay unless the task refuses them.
    ArgumentsInterfaceOpen("<interfaceopen><callername>other</callername></interfaceopen>");
    EXPECT_EQ(l_args, ArgumentsGet());
    // inherit is read regardless of case; FALSE replaces the inherited arguments with the new
    // caller's.
    ArgumentsInterfaceOpen(
        "<interfaceopen><inherit>FALSE</inherit><callername>other</callername></interfaceopen>");
    EXPECT_NE(std::string::npos, std::string(ArgumentsGet()).find("/other/log."));
    // A null task and a task without an interfaceopen element both leave the published arguments
    // unchanged.
    ArgumentsInterfaceOpen(nullptr);
    ArgumentsInterfaceOpen("<task>no interface open</task>");
    EXPECT_NE(std::string::npos, std::string(ArgumentsGet()).find("/other/log."));
    // The caller's name stays one level below the program's directory.
    const struct
    {
        const char* szCaller;
        const char* szLevel;
    } l_acaller[] = {{"../../escape", "/.._.._escape/log."}, {"a\\b", "/a_b/log."}, {"..", "/isis/log."}};
    for (const auto& l_caller : l_acaller)
    {
        ArgumentsInterfaceOpen((std::string("<interfaceopen><inherit>false</inherit><callername>") +
                                l_caller.szCaller + "</callername></interfaceopen>")
                                   .c_str());
        const std::string l_published = ArgumentsGet();
        EXPECT_NE(std::string::npos, l_published.find(l_caller.szLevel)) << l_published;
        EXPECT_EQ(std::string::npos, l_published.find("/../")) << l_published;
    }
}

TEST_F(ServicesTest, LibraryLoadsHandTheArgumentsOn)
{
    const std::string l_missing = m_dir.File("nolib");
    {
        // A program that shares its arguments publishes them before every new load.
        OsServicesStart(nullptr,
                        "<arguments><uniquename>host</uniquename><entity>application</entity></arguments>");
        ASSERT_EQ(0, ArgumentsVariables());
        COsFile l_file;
        // The load is expected to fail for the missing file, yet the arguments are published
        // before it is attempted.
        EXPECT_NE(OS_STS_SUCCESS, l_file.SharedLibraryLoad(l_missing.c_str(), EOSFILEOPEN_NEW, nullptr, 0));
        const char* l_sz = getenv("VYM_OSSERVICESARGUMENTS");
        ASSERT_NE(nullptr, l_sz);
        EXPECT_STREQ(ArgumentsGet(), l_sz);
        EXPECT_NE(nullptr, strstr(l_sz, "<callersuniquename>host</callersuniquename>"));
        OsServicesStop();
        // Stop removes the variables that the load published.
        EXPECT_EQ(0, ArgumentsVariables());
    }
    {
        // The installer exchanges nothing.
        OsServicesStart(nullptr, kInstallerArguments);
        COsFile l_file;
        EXPECT_NE(OS_STS_SUCCESS, l_file.SharedLibraryLoad(l_missing.c_str(), EOSFILEOPEN_NEW, nullptr, 0));
        // With inherit false, even a library load publishes no variables.
        EXPECT_EQ(0, ArgumentsVariables());
        OsServicesStop();
    }
}
