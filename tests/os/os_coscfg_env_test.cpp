// Environment, registry store, security attributes, debugger test, system information and
// the configuration report.
#include <gtest/gtest.h>

#include <sys/ptrace.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "os_coscfg.h"
#include "os_coscfg_impl.h"
#include "os_coslog.h"
#include "support/vymtest.h"

namespace fs = std::filesystem;

// GetEnv copies the variable, or the default when the variable is unset or empty, into a buffer of
// a_sizetBytes. The status and a logged message tell which check failed.
TEST(CfgEnv, GetEnvArgumentsAndSizes)
{
    vymtest::LogCapture l_log(1);
    vymtest::EnvGuard l_set("VYM_TEST_VALUE", "abcdef");
    vymtest::EnvGuard l_empty("VYM_TEST_EMPTY", "");
    vymtest::EnvGuard l_unset("VYM_TEST_UNSET", nullptr);
    // 260 bytes is large enough for every value and default in the table.
    char l_sz[260];
    struct Case
    {
        const char* name;
        const char* def;
        size_t size;
        EOSSTS sts;
        // Also null when the buffer is not checked for that row.
        const char* value; // null: not checked
        const char* message;
    };
    // Worked cases: "abcdef" needs 7 bytes with its terminator, so size 4 gives NOMEMORY, logs "(7
    // > 4)" and leaves "". "toolong" needs 8, so as a default into 4 bytes it fails the same way.
    // An empty variable falls back to its default just as an unset one does.
    const Case l_acase[] = {
        {nullptr, nullptr, 260, OS_STS_BADARG, nullptr, "a_szEnvName is null"},
        {"", nullptr, 260, OS_STS_BADARG, nullptr, "a_szEnvName is empty"},
        {"VYM_TEST_VALUE", nullptr, 1, OS_STS_BADARG, nullptr, "a_sizetBytes <= 1...<VYM_TEST_VALUE> 1"},
        {"VYM_TEST_VALUE", nullptr, 260, OS_STS_SUCCESS, "abcdef", nullptr},
        {"VYM_TEST_VALUE", nullptr, 4, OS_STS_NOMEMORY, "",
         "GetEnv error, buffer too small...<VYM_TEST_VALUE> (7 > 4)"},
        {"VYM_TEST_UNSET", ".", 260, OS_STS_SUCCESS, ".", nullptr},
        {"VYM_TEST_UNSET", nullptr, 260, OS_STS_SUCCESS, "", nullptr},
        {"VYM_TEST_EMPTY", "dflt", 260, OS_STS_SUCCESS, "dflt", nullptr},
        {"VYM_TEST_UNSET", "toolong", 4, OS_STS_NOMEMORY, "", "GetEnv error...<VYM_TEST_UNSET> <toolong> 4"},
    };
    for (const Case& l_case : l_acase)
    {
        l_log.Clear();
        // Seeding "junk" shows that every checked row overwrites the buffer, including the failing
        // rows, which must leave "".
        strcpy(l_sz, "junk");
        EXPECT_EQ(l_case.sts, COsCfg::GetEnv(l_case.name, l_case.def, l_case.size, l_sz, false))
            << (l_case.name ? l_case.name : "(null)");
        if (l_case.value != nullptr)
        {
            EXPECT_STREQ(l_case.value, l_sz);
        }
        if (l_case.message != nullptr)
        {
            EXPECT_TRUE(l_log.Contains(l_case.message)) << l_case.message;
        }
    }
    // A null value buffer is rejected, and the variable name is logged.
    EXPECT_EQ(OS_STS_BADARG, COsCfg::GetEnv("X", nullptr, 10, nullptr, false));
    EXPECT_TRUE(l_log.Contains("a_szValue is null...<X>"));
    // The wide form reads the same single environment.
    EXPECT_EQ(OS_STS_SUCCESS, COsCfg::GetEnv("VYM_TEST_VALUE", nullptr, sizeof(l_sz), l_sz, true));
    EXPECT_STREQ("abcdef", l_sz);
}

TEST(CfgEnv, TypedReadsAndWrites)
{
    vymtest::LogCapture l_log(1);
    vymtest::EnvGuard l_var("VYM_TEST_TYPED", nullptr);
    struct BoolCase
    {
        const char* value;
        bool def;
        uint8_t result;
    };
    // "TRUE" reads as 1 and "0" reads as 0. "yes" is not recognized, so it returns whichever
    // default is passed: 1 with true, 0 with false. An unset variable also returns the default.
    const BoolCase l_abool[] = {{"TRUE", false, 1}, {"false", true, 0}, {"0", true, 0},     {"1", false, 1},
                                {"yes", true, 1},   {"yes", false, 0},  {nullptr, true, 1}, {"01", false, 0}};
    for (const BoolCase& l_case : l_abool)
    {
        // Each guard sets the value for one row only. A null value leaves the variable unset.
        vymtest::EnvGuard l_env("VYM_TEST_TYPED", l_case.value);
        EXPECT_EQ(l_case.result, COsCfg::GetEnvBool("VYM_TEST_TYPED", l_case.def))
            << (l_case.value ? l_case.value : "unset");
    }
    EXPECT_TRUE(l_log.Contains("unrecognized value...<yes>, returning default...1"));
    // A null name gives 0 even though the default is true.
    EXPECT_EQ(0, COsCfg::GetEnvBool(nullptr, true));

    {
        vymtest::EnvGuard l_env("VYM_TEST_TYPED", "42");
        // The scope ends the guard, so the next reads see the variable unset again and return
        // their defaults.
        EXPECT_EQ(42, COsCfg::GetEnvInt("VYM_TEST_TYPED", 7));
    }
    EXPECT_EQ(7, COsCfg::GetEnvInt("VYM_TEST_TYPED", 7));
    EXPECT_EQ(-3, COsCfg::GetEnvInt("VYM_TEST_TYPED", -3));
    // As with GetEnvBool, a null name gives 0, not the default.
    EXPECT_EQ(0, COsCfg::GetEnvInt(nullptr, 5));

    // A null name counts as missing.
    EXPECT_EQ(1, COsCfg::IsEnvMissing("VYM_TEST_TYPED"));
    EXPECT_EQ(1, COsCfg::IsEnvMissing(nullptr));
    // An empty value counts as present for IsEnvMissing, even though GetEnv treats it like an
    // unset variable.
    EXPECT_EQ(OS_STS_SUCCESS, COsCfg::SetEnv("VYM_TEST_TYPED", ""));
    EXPECT_EQ(0, COsCfg::IsEnvMissing("VYM_TEST_TYPED"));
    // The non-ASCII bytes come back through getenv unchanged.
    EXPECT_EQ(OS_STS_SUCCESS, COsCfg::SetEnvWide("VYM_TEST_TYPED", "w\xC3\xA9"));
    EXPECT_STREQ("w\xC3\xA9", getenv("VYM_TEST_TYPED"));
    // A null value removes the variable.
    EXPECT_EQ(OS_STS_SUCCESS, COsCfg::SetEnv("VYM_TEST_TYPED", nullptr));
    EXPECT_EQ(1, COsCfg::IsEnvMissing("VYM_TEST_TYPED"));
    EXPECT_EQ(OS_STS_SUCCESS, COsCfg::SetEnv("VYM_TEST_TYPED", nullptr)); // not there: no error
    EXPECT_EQ(OS_STS_BADARG, COsCfg::SetEnv(nullptr, "x"));
    EXPECT_TRUE(l_log.Contains("SetEnv bad arg..."));
    // A name containing '=' is refused with NOMEMORY, not BADARG, and both the name and the value
    // are logged.
    EXPECT_EQ(OS_STS_NOMEMORY, COsCfg::SetEnv("BAD=NAME", "x"));
    EXPECT_TRUE(l_log.Contains("SetEnv error...<BAD=NAME> <x>"));
}

TEST(CfgEnv, SnapshotHoldsEveryVariable)
{
    vymtest::TempDir l_dir;
    vymtest::EnvGuard l_app("VYM_APPDATADIR", l_dir.Path().c_str());
    vymtest::EnvGuard l_a("VYM_SNAP_A", "1=2");
    vymtest::EnvGuard l_b("VYM_SNAP_B", "");
    // The COsCfg is built after both guards, so its snapshot holds the two test variables.
    COsCfg l_cfg("scanflash", OS_CFGENTITY_APPLICATION, nullptr, nullptr);
    // The result is an array of name/value pairs ended by a pair with a null name.
    const OsCfgEnvPair* l_ppair = l_cfg.EnvironmentSnapshot();
    ASSERT_NE(nullptr, l_ppair);
    int l_n = 0;
    bool l_bA = false;
    bool l_bB = false;
    for (; l_ppair[l_n].szName != nullptr; ++l_n)
    {
        EXPECT_NE('\0', l_ppair[l_n].szName[0]);
        // "1=2" survives whole, so a variable is split only at its first '='.
        l_bA = l_bA ||
               (strcmp(l_ppair[l_n].szName, "VYM_SNAP_A") == 0 && strcmp(l_ppair[l_n].szValue, "1=2") == 0);
        // An empty value is kept as an empty string, not dropped or turned into null.
        l_bB = l_bB || (strcmp(l_ppair[l_n].szName, "VYM_SNAP_B") == 0 && l_ppair[l_n].szValue[0] == 0);
    }
    EXPECT_TRUE(l_bA);
    EXPECT_TRUE(l_bB);
    int l_iEnv = 0;
    for (char** l_pp = environ; *l_pp != nullptr; ++l_pp)
    {
        ++l_iEnv;
    }
    // The snapshot holds one pair for each entry in environ.
    EXPECT_EQ(l_iEnv, l_n);
    // A second snapshot replaces the first.
    EXPECT_NE(nullptr, l_cfg.EnvironmentSnapshot());
}

TEST(CfgRegistry, FileBackedStore)
{
    vymtest::TempDir l_dir;
    vymtest::EnvGuard l_env("VYM_REGISTRYDIR", l_dir.Path().c_str());
    vymtest::LogCapture l_log(1);
    // Each registry root is an INI file in VYM_REGISTRYDIR. A section names the key with
    // backslashes, and the last part of the requested path is the value name.
    std::ofstream(l_dir.File("machine.ini")) << "[SOFTWARE\\Qelto\\Scanners]\nInstallDir=/opt/qelto\n";
    std::ofstream(l_dir.File("user.ini")) << "[Software\\Qelto]\nLanguage=de\n";
    char l_sz[64];
    // With the last argument false, forward slashes are turned into backslashes, so
    // "SOFTWARE/Qelto/Scanners/InstallDir" finds section SOFTWARE\Qelto\Scanners, value
    // InstallDir.
    EXPECT_EQ(OS_STS_SUCCESS,
              COsCfg::RegistryGet(OS_CFGREGISTRY_LOCALMACHINE, "SOFTWARE/Qelto/Scanners/InstallDir", l_sz,
                                  sizeof(l_sz), false));
    EXPECT_STREQ("/opt/qelto", l_sz);
    EXPECT_EQ(OS_STS_SUCCESS, COsCfg::RegistryGet(OS_CFGREGISTRY_CURRENTUSER, "Software\\Qelto\\Language",
                                                  l_sz, sizeof(l_sz), true));
    EXPECT_STREQ("de", l_sz);
    // Raw keys keep their forward slashes.
    EXPECT_EQ(OS_STS_BADARG, COsCfg::RegistryGet(OS_CFGREGISTRY_CURRENTUSER, "Software/Qelto/Language", l_sz,
                                                 sizeof(l_sz), true));
    // A missing key and a missing value are told apart in the log: RegOpenKeyEx names only the
    // key, while RegQueryValueEx names both the key and the value.
    EXPECT_EQ(OS_STS_BADARG, COsCfg::RegistryGet(OS_CFGREGISTRY_CURRENTUSER, "Software/Other/Language", l_sz,
                                                 sizeof(l_sz), false));
    EXPECT_TRUE(l_log.Contains("RegOpenKeyEx failed...2 <Software\\Other>"));
    EXPECT_EQ(OS_STS_BADARG, COsCfg::RegistryGet(OS_CFGREGISTRY_CURRENTUSER, "Software/Qelto/Missing", l_sz,
                                                 sizeof(l_sz), false));
    EXPECT_TRUE(l_log.Contains("RegQueryValueEx failed...2 <Software\\Qelto> <Missing>"));
    EXPECT_EQ(OS_STS_BADARG,
              COsCfg::RegistryGet(OS_CFGREGISTRY_CURRENTUSER, nullptr, l_sz, sizeof(l_sz), false));
    EXPECT_TRUE(l_log.Contains("bad a_szKey..."));
    EXPECT_EQ(OS_STS_BADARG, COsCfg::RegistryGet(OS_CFGREGISTRY_CURRENTUSER, "a/b", nullptr, 0, false));
    EXPECT_TRUE(l_log.Contains("bad a_szBuffer..."));
    // 3 is outside the known registry roots.
    EXPECT_EQ(OS_STS_BADARG,
              COsCfg::RegistryGet(static_cast<EOSCFGREGISTRY>(3), "a/b", l_sz, sizeof(l_sz), false));
    EXPECT_TRUE(l_log.Contains("bad a_eoscfgregistry...3"));
    ProfileTableFree();
}

TEST(CfgSecurity, OwnerOnlyAttributes)
{
    // SecurityDescriptorsBuild runs before the getters, which all read what it built.
    COsCfg::SecurityDescriptorsBuild("scanflash");
    for (OsCfgSecurityAttributes* l_p :
         {COsCfg::GetDirectorySecurity(), COsCfg::GetEventSecurity(), COsCfg::GetMutexSecurity()})
    {
        ASSERT_NE(nullptr, l_p);
        // A length of 12 is the built state; after SecurityDescriptorsFree it reads 0.
        EXPECT_EQ(12u, l_p->u32Length);
        EXPECT_EQ(0, l_p->bInheritHandle);
        EXPECT_EQ(0u, l_p->u32Mode & 077) << "no access for group or others";
    }
    EXPECT_EQ(0700u, COsCfg::GetDirectorySecurity()->u32Mode);
    COsCfg::SecurityDescriptorsFree();
    // The pointer stays valid after SecurityDescriptorsFree; only its contents are cleared.
    EXPECT_EQ(0u, COsCfg::GetDirectorySecurity()->u32Length);
}

TEST(CfgSecurity, ForceSetAccessMakesTheRootOwnerOnly)
{
    vymtest::TempDir l_dir;
    // Building the descriptors before constructing COsCfg lets the forced access apply when the
    // root path is set up. The test then expects only the owner bits on that directory.
    vymtest::EnvGuard l_app("VYM_APPDATADIR", l_dir.Path().c_str());
    vymtest::EnvGuard l_force("VYM_FORCESETACCESS", "1");
    COsCfg::SecurityDescriptorsBuild("scanflash");
    COsCfg l_cfg("scanflash", OS_CFGENTITY_APPLICATION, nullptr, nullptr);
    fs::perms l_perms = fs::status(l_cfg.GetValue(1, OS_CFGTAG_ROOTPATH)).permissions();
    EXPECT_EQ(fs::perms::owner_all, l_perms & fs::perms::all);
    COsCfg::SecurityDescriptorsFree();
}

TEST(CfgDebugger, TracerIsSeen)
{
    // The test process itself is not traced.
    EXPECT_FALSE(OsIsDebuggerPresent());
    // A child that asks to be traced by its parent sees a tracer.
    pid_t l_pid = fork();
    ASSERT_GE(l_pid, 0);
    // The child ends with _exit so that it skips atexit handlers and stdio flushing and cannot
    // repeat the parent's test output. Exit code 2 means ptrace was refused, 1 means no tracer was
    // seen and 0 means one was seen.
    if (l_pid == 0)
    {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
        {
            _exit(2);
        }
        _exit(OsIsDebuggerPresent() ? 0 : 1);
    }
    int l_iStatus = 0;
    ASSERT_EQ(l_pid, waitpid(l_pid, &l_iStatus, 0));
    if (WIFEXITED(l_iStatus) && WEXITSTATUS(l_iStatus) == 2)
    {
        GTEST_SKIP() << "ptrace is not permitted here";
    }
    ASSERT_TRUE(WIFEXITED(l_iStatus));
    EXPECT_EQ(0, WEXITSTATUS(l_iStatus));
}

TEST(CfgSystemInfo, LinuxFacts)
{
    struct utsname l_uts;
    ASSERT_EQ(0, uname(&l_uts));
    int l_iMajor = 0, l_iMinor = 0, l_iPatch = 0;
    sscanf(l_uts.release, "%d.%d.%d", &l_iMajor, &l_iMinor, &l_iPatch);
    char l_szVersion[16];
    // The version is the major and minor number, two digits each. For a release of "6.5.0", the
    // string is "0605", the integer 605 and the build string "0".
    snprintf(l_szVersion, sizeof(l_szVersion), "%02d%02d", l_iMajor % 100, l_iMinor % 100);

    EXPECT_STREQ("Linux", COsCfg::SystemInfoGetText(OS_CFGINFO_OS_NAMESTRING, 0));
    EXPECT_STREQ(l_szVersion, COsCfg::SystemInfoGetText(OS_CFGINFO_OS_VERSIONSTRING, 0));
    EXPECT_STREQ(l_szVersion, COsCfg::SystemInfoGetText(OS_CFGINFO_OS_KERNELVERSIONSTRING, 0));
    EXPECT_EQ(std::to_string(l_iPatch), COsCfg::SystemInfoGetText(OS_CFGINFO_OS_BUILDSTRING, 0));
    EXPECT_EQ(atoi(l_szVersion), COsCfg::SystemInfoGetInt(OS_CFGINFO_OS_KERNELVERSIONSTRING, 0));
    EXPECT_EQ(0, COsCfg::SystemInfoGetInt(OS_CFGINFO_OS_ISNT, 0));
    EXPECT_EQ(1, COsCfg::SystemInfoGetInt(OS_CFGINFO_OS_ID, 0));
    EXPECT_EQ(0, COsCfg::SystemInfoGetInt(OS_CFGINFO_CPU_LEVEL, 0));

    const int32_t l_lCount = COsCfg::SystemInfoProcessorCount();
    // The count matches configured processors, not online ones, and is the same value CPU_TOTAL
    // gives.
    EXPECT_EQ(sysconf(_SC_NPROCESSORS_CONF), l_lCount);
    EXPECT_EQ(l_lCount, COsCfg::SystemInfoGetInt(OS_CFGINFO_CPU_TOTAL, 0));
    // Process bits come from the pointer size: 8 bytes gives 64.
    EXPECT_EQ(static_cast<int>(sizeof(void*) * 8), COsCfg::SystemInfoGetInt(OS_CFGINFO_CPU_PROCESSBITS, 0));
    EXPECT_GT(COsCfg::SystemInfoGetInt64(OS_CFGINFO_MEM_TOTALPHYSICAL, 0), 0);
    EXPECT_LE(COsCfg::SystemInfoGetInt64(OS_CFGINFO_MEM_AVAILABLEPHYSICAL, 0),
              COsCfg::SystemInfoGetInt64(OS_CFGINFO_MEM_TOTALPHYSICAL, 0));
    int32_t l_lLoad = COsCfg::SystemInfoGetInt(OS_CFGINFO_MEM_LOAD, 0);
    EXPECT_GE(l_lLoad, 0);
    EXPECT_LE(l_lLoad, 100);
#if defined(__x86_64__)
    const char* l_szVendor = COsCfg::SystemInfoGetText(OS_CFGINFO_CPU_VENDORSTRING, 0);
    ASSERT_NE(nullptr, l_szVendor);
    EXPECT_EQ(12u, strlen(l_szVendor));
    EXPECT_EQ(1, COsCfg::SystemInfoGetFlag(OS_CFGINFO_CPU_IS_SSE2, 0)); // every x86-64 processor has it
    // The last valid processor index is count - 1. Index count is rejected below.
    EXPECT_EQ(1, COsCfg::SystemInfoGetFlag(OS_CFGINFO_CPU_IS_FPU, l_lCount - 1));
    EXPECT_EQ(64, COsCfg::SystemInfoGetInt(OS_CFGINFO_CPU_MACHINEBITS, 0));
    EXPECT_NE(' ', COsCfg::SystemInfoGetText(OS_CFGINFO_CPU_MODELSTRING, 0)[0]);
#endif

    vymtest::LogCapture l_log(0);
    // Asking for processor index count gives 0 and logs "count >= count". Index -1 gives null for
    // a text item.
    EXPECT_EQ(0, COsCfg::SystemInfoGetInt(OS_CFGINFO_CPU_FAMILY, l_lCount));
    EXPECT_TRUE(
        l_log.Contains("Unsupported..." + std::to_string(l_lCount) + " >= " + std::to_string(l_lCount)));
    EXPECT_EQ(nullptr, COsCfg::SystemInfoGetText(OS_CFGINFO_CPU_VENDORSTRING, -1));
    // Asking for an item through a getter of the wrong type is refused: 0 or null, with an
    // "Unsupported" message.
    EXPECT_EQ(0, COsCfg::SystemInfoGetFlag(OS_CFGINFO_MEM_LOAD, 0));
    EXPECT_TRUE(l_log.Contains("Unsupported...15"));
    EXPECT_EQ(0, COsCfg::SystemInfoGetInt(OS_CFGINFO_MEM_TOTALPHYSICAL, 0));
    EXPECT_TRUE(l_log.Contains("Unsupported...9"));
    EXPECT_EQ(nullptr, COsCfg::SystemInfoGetText(99, 0));
    EXPECT_TRUE(l_log.Contains("Unsupported...99"));
}

namespace
{
// Splits on CR LF and fails the test if text follows the last CR LF, since that text would be
// dropped. For "a\r\nb\r\n", the lines are {"a", "b"} and l_start ends at 6, which is the size.
std::vector<std::string> SplitCrLf(const std::string& a_text)
{
    std::vector<std::string> l_lines;
    size_t l_start = 0;
    for (size_t l_end; (l_end = a_text.find("\r\n", l_start)) != std::string::npos; l_start = l_end + 2)
    {
        l_lines.push_back(a_text.substr(l_start, l_end - l_start));
    }
    EXPECT_EQ(l_start, a_text.size()) << "every line ends with CR LF";
    return l_lines;
}

// Returns the index of the first line equal to a_line at or after a_from, or npos when there is
// none.
size_t Find(const std::vector<std::string>& a_lines, const std::string& a_line, size_t a_from = 0)
{
    for (size_t l_i = a_from; l_i < a_lines.size(); ++l_i)
    {
        if (a_lines[l_i] == a_line)
        {
            return l_i;
        }
    }
    return std::string::npos;
}

// Pads with spaces up to a_width and leaves a longer name as it is. "LogBackup" at width 48
// becomes 9 characters plus 39 spaces.
std::string Padded(const std::string& a_name, size_t a_width)
{
    std::string l_s = a_name;
    l_s.resize(std::max(a_width, a_name.size()), ' ');
    return l_s;
}
} // namespace

TEST(CfgReport, LayoutLineByLine)
{
    vymtest::TempDir l_dir;
    vymtest::EnvGuard l_app("VYM_APPDATADIR", l_dir.File("appdata").c_str());
    vymtest::EnvGuard l_sys("VYM_SYSTEMDIR", l_dir.File("system").c_str());
    // With VYM_OSCFGDIR unset, the report goes to the given directory as vymoscfg.txt.
    vymtest::EnvGuard l_oscfg("VYM_OSCFGDIR", nullptr);
    vymtest::EnvGuard l_debug("VYM_DEBUG", nullptr);
    // The marker checks that the Environmentals section lists the live environment.
    vymtest::EnvGuard l_marker("VYM_REPORT_MARKER", "on");
    COsCfg l_cfg("scanflash", OS_CFGENTITY_APPLICATION, nullptr, nullptr);
    const std::string l_out = l_dir.File("report");
    ASSERT_EQ(OS_STS_SUCCESS, l_cfg.WriteReport(l_out.c_str()));
    const std::vector<std::string> l_lines = SplitCrLf(vymtest::ReadFile(l_out + "/vymoscfg.txt"));
    ASSERT_GT(l_lines.size(), 300u);

    EXPECT_EQ("", l_lines[0]);
    EXPECT_EQ("*** Environmentals ***************************************", l_lines[1]);
    EXPECT_EQ("", l_lines[2]);
    EXPECT_NE(std::string::npos, Find(l_lines, "VYM_REPORT_MARKER=on"));

    size_t l_info = Find(l_lines, "*** CFG Info *********************************************");
    ASSERT_NE(std::string::npos, l_info);
    EXPECT_EQ("", l_lines[l_info - 1]);
    EXPECT_EQ("", l_lines[l_info + 1]);
    // The list holds 37 entries: 4 OS facts, 7 memory facts, 22 processor facts, and then the same
    // 4 OS facts again.
    const char* const l_aszFacts[] = {"OS_BUILDSTRING",
                                      "OS_NAMESTRING",
                                      "OS_VERSIONSTRING",
                                      "OS_KERNELVERSIONSTRING",
                                      "MEM_TOTALPHYSICAL",
                                      "MEM_AVAILABLEPHYSICAL",
                                      "MEM_TOTALVIRTUAL",
                                      "MEM_AVAILABLEVIRTUAL",
                                      "MEM_TOTALPAGEFILE",
                                      "MEM_AVAILABLEPAGEFILE",
                                      "MEM_LOAD",
                                      "CPU_CACHESIZE",
                                      "CPU_FAMILY",
                                      "CPU_IS_3DNOW",
                                      "CPU_IS_FPU",
                                      "CPU_IS_HYPERTHREADING",
                                      "CPU_IS_MMX",
                                      "CPU_IS_POPCNT",
                                      "CPU_IS_SSE",
                                      "CPU_IS_SSE2",
                                      "CPU_IS_SSE3",
                                      "CPU_IS_SSE41",
                                      "CPU_IS_SSE42",
                                      "CPU_IS_SSE4A",
                                      "CPU_LEVEL",
                                      "CPU_MACHINEBITS",
                                      "CPU_MHZ",
                                      "CPU_MODEL",
                                      "CPU_MODELSTRING",
                                      "CPU_PROCESSBITS",
                                      "CPU_STEPPING",
                                      "CPU_TOTAL",
                                      "CPU_VENDORSTRING",
                                      "OS_BUILDSTRING",
                                      "OS_NAMESTRING",
                                      "OS_VERSIONSTRING",
                                      "OS_KERNELVERSIONSTRING"};
    size_t l_line = l_info + 2;
    for (const char* l_szFact : l_aszFacts)
    {
        std::string l_name = std::string("OS_CFGINFO_") + l_szFact;
        // Each fact's full name is padded with dots to 38 characters before its value.
        // "OS_CFGINFO_OS_NAMESTRING" is 24 characters and gets 14 dots.
        l_name.resize(38, '.');
        EXPECT_EQ(0u, l_lines[l_line].rfind(l_name, 0)) << l_lines[l_line];
        ++l_line;
    }
    EXPECT_EQ("OS_CFGINFO_OS_NAMESTRING..............Linux", l_lines[l_info + 3]);

    EXPECT_EQ("", l_lines[l_line]);
    EXPECT_EQ("*** OS Library Items *************************************", l_lines[l_line + 1]);
    EXPECT_EQ("", l_lines[l_line + 2]);
    EXPECT_EQ("OS_CFGSECTION_MAIN", l_lines[l_line + 3]);
    size_t l_main = l_line + 4;
    // In OS_CFGSECTION_MAIN, each name is padded to 48 characters and followed by " <value>". The
    // offsets track tag numbers: HomeDirectory at 0 is tag 1 and DesktopDirectory at 6 is tag 7.
    EXPECT_EQ(Padded("HomeDirectory", 48) + " <" + l_cfg.GetValue(1, 1) + ">", l_lines[l_main]);
    EXPECT_EQ(Padded("DesktopDirectory", 48) + " <" + l_cfg.GetValue(1, 7) + ">", l_lines[l_main + 6]);
    EXPECT_EQ(Padded("0x00003e", 48) + " <0>", l_lines[l_main + 61]);
    EXPECT_EQ(Padded("LogBackup", 48) + " <3>", l_lines[l_main + 62]);
    EXPECT_EQ(Padded("MacMfgIdentity", 48) + " <>", l_lines[l_main + 170]);
    // MAIN has 171 lines (offsets 0 to 170). SUPPORTEDSIZES then has 51 lines, N00 through N50.
    size_t l_sizes = l_main + 171;
    EXPECT_EQ("", l_lines[l_sizes]);
    EXPECT_EQ("OS_CFGSECTION_SUPPORTEDSIZES", l_lines[l_sizes + 1]);
    EXPECT_EQ(Padded("N00", 48) + " <>", l_lines[l_sizes + 2]);
    EXPECT_EQ(Padded("N50", 48) + " <>", l_lines[l_sizes + 52]);
    size_t l_all = l_sizes + 53;
    EXPECT_EQ("", l_lines[l_all]);
    EXPECT_EQ("OS_CFGSECTION_VYM_ALL", l_lines[l_all + 1]);
    // Y and CBCR entries alternate in steps of 5, from 00 to 100. That is 21 steps times 2, or 42
    // lines at offsets 2 to 43.
    EXPECT_EQ(Padded("OS_CFGTAG_JPEGQUANTIZATION_Y_00", 48) + " <>", l_lines[l_all + 2]);
    EXPECT_EQ(Padded("OS_CFGTAG_JPEGQUANTIZATION_CBCR_05", 48) + " <>", l_lines[l_all + 5]);
    EXPECT_EQ(Padded("OS_CFGTAG_JPEGQUANTIZATION_Y_100", 48) + " <" + l_cfg.GetValue(5, 213) + ">",
              l_lines[l_all + 42]);
    EXPECT_EQ(Padded("OS_CFGTAG_JPEGQUANTIZATION_CBCR_100", 48) + " <" + l_cfg.GetValue(5, 214) + ">",
              l_lines[l_all + 43]);
    size_t l_local = l_all + 44;
    EXPECT_EQ("", l_lines[l_local]);
    EXPECT_EQ("*** There are no local items ************************", l_lines[l_local + 1]);
    EXPECT_EQ("", l_lines[l_local + 2]);
    EXPECT_EQ("*** Directories *************************************", l_lines[l_local + 3]);
    EXPECT_EQ("", l_lines[l_local + 4]);
    EXPECT_EQ("---", l_lines[l_local + 5]);
    // Directory members are padded to 36 characters before "= <". The system directory gets
    // "/qelto" appended.
    EXPECT_EQ(Padded("m_szSystemDirectory", 36) + "= <" + l_dir.File("system") + "/qelto>",
              l_lines[l_local + 6]);
    // Groups of 3, 6, 11, 1, 6, 4, 1, 7, 3, 6, 5 members, each closed by "---".
    const int l_aiGroup[] = {3, 6, 11, 1, 6, 4, 1, 7, 3, 6, 5};
    size_t l_at = l_local + 6;
    for (int l_iGroup : l_aiGroup)
    {
        for (int l_i = 0; l_i < l_iGroup; ++l_i, ++l_at)
        {
            ASSERT_LT(l_at, l_lines.size());
            EXPECT_EQ(0u, l_lines[l_at].find("m_sz")) << l_lines[l_at];
            EXPECT_EQ("= <", l_lines[l_at].substr(36, 3)) << l_lines[l_at];
        }
        EXPECT_EQ("---", l_lines[l_at]);
        ++l_at;
    }
    EXPECT_EQ(l_lines.size(), l_at);
    EXPECT_NE(std::string::npos,
              Find(l_lines, Padded("m_szLogTimeStamp", 36) + "= <" + l_cfg.Impl()->m_szLogTimeStamp + ">"));
    EXPECT_NE(std::string::npos, Find(l_lines, Padded("m_szCompanyNameShort", 36) + "= <>"));
}

TEST(CfgReport, TimeStampedNamesAndFailures)
{
    vymtest::TempDir l_dir;
    vymtest::EnvGuard l_app("VYM_APPDATADIR", l_dir.File("appdata").c_str());
    vymtest::EnvGuard l_debug("VYM_DEBUG", nullptr);
    COsCfg l_cfg("scanflash", OS_CFGENTITY_APPLICATION, nullptr, nullptr);
    const std::string l_cfgdir = l_dir.File("oscfg");
    fs::create_directories(l_cfgdir);
    {
        vymtest::EnvGuard l_oscfg("VYM_OSCFGDIR", l_cfgdir.c_str());
        // With VYM_OSCFGDIR set, the given directory is ignored. Each report goes to VYM_OSCFGDIR
        // under a name with a time stamp.
        ASSERT_EQ(OS_STS_SUCCESS, l_cfg.WriteReport(l_dir.File("ignored").c_str()));
        // The 2 ms pause makes the second time stamp differ, so the set sees two names instead of
        // one overwritten file.
        usleep(2000);
        ASSERT_EQ(OS_STS_SUCCESS, l_cfg.WriteReport(nullptr));
    }
    std::set<std::string> l_names;
    for (auto& l_entry : fs::directory_iterator(l_cfgdir))
    {
        l_names.insert(l_entry.path().filename().string());
    }
    ASSERT_EQ(2u, l_names.size());
    for (const std::string& l_name : l_names)
    {
        EXPECT_EQ(0u, l_name.rfind("vymoscfg_", 0));
        // Each name is "vymoscfg_", a 17-character stamp and a 4-character ending.
        EXPECT_EQ(strlen("vymoscfg_") + 17 + 4, l_name.size()) << l_name;
    }
    // Without the variable the one file of the log directory is overwritten.
    ASSERT_EQ(OS_STS_SUCCESS, l_cfg.WriteReport(nullptr));
    ASSERT_EQ(OS_STS_SUCCESS, l_cfg.WriteReport(nullptr));
    EXPECT_TRUE(fs::exists(std::string(l_cfg.GetValue(1, OS_CFGTAG_LOGDIRECTORY)) + "/vymoscfg.txt"));

    vymtest::LogCapture l_log(1);
    std::ofstream(l_dir.File("afile")) << "x";
    // A path under a regular file cannot be created, so WriteReport gives CANNOTMAKE and logs the
    // path.
    EXPECT_EQ(OS_STS_CANNOTMAKE, l_cfg.WriteReport((l_dir.File("afile") + "/sub").c_str()));
    EXPECT_TRUE(l_log.Contains("Error creating...<" + l_dir.File("afile") + "/sub>"));
}
