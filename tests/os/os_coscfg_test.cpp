// The configuration object: tags, defaults, the configuration file, the directory layout,
// log-directory pruning and the version text.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "os_coscfg.h"
#include "os_coscfg_impl.h"
#include "os_cosfile.h"
#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cosresource.h"
#include "platform/platform.h"
#include "support/vymtest.h"

namespace fs = std::filesystem;

// Exercises COsCfg, which builds a run's configuration as values in numbered sections and tags.
// The values come from built-in defaults, the program's BRAND and VERSION blocks, environment
// variables, an override file beside the program and the run's configuration file, and the class
// also lays out and creates the run's directories. The CfgTest fixture points the data and system
// directories into a temporary directory and clears the other variables the configuration reads,
// so each COsCfg starts from a known environment. Results are read through GetValue,
// GetValueByName and the record returned by Impl(). Blocks are tested in a child copy of the
// program, and log pruning with forked processes holding lock files.
extern char** environ;

namespace
{
// The version fields handed to each COsCfg; the tests expect "02000000" and "2.0" from them when
// nothing else changes the version.
OsCfgVersion InstallerVersion()
{
    OsCfgVersion l_v{};
    strcpy(l_v.szMajor, "02");
    strcpy(l_v.szMinor, "00");
    strcpy(l_v.szPatch, "00");
    strcpy(l_v.szBuild, "00");
    strcpy(l_v.szDay, "26");
    strcpy(l_v.szMonth, "11");
    strcpy(l_v.szYear, "2013");
    return l_v;
}

// Whether a run still holds a lock file: an unshared open of it is refused.
bool LockHeld(const std::string& a_path)
{
    // Opening with EOSFILESHARE_NONE is expected to return OS_STS_SHARING while another holder has
    // the file open, and any other result counts as free.
    COsFile l_osfile;
    return l_osfile.Open(a_path.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_READWRITE, EOSFILESHARE_NONE) ==
           OS_STS_SHARING;
}

void WriteText(const std::string& a_path, const std::string& a_text)
{
    // Creates missing parent directories first, because some tests write into directories the
    // configuration has not made yet.
    fs::create_directories(fs::path(a_path).parent_path());
    std::ofstream l_out(a_path, std::ios::binary | std::ios::trunc);
    l_out << a_text;
}

std::string ProgramPath()
{
    char l_sz[4096];
    // Returns an empty string if the platform cannot give the path.
    return plat::ProgramPath(l_sz, sizeof(l_sz)) ? std::string(l_sz) : std::string();
}

// A clean environment with the data and system directories inside a temporary directory.
class CfgTest : public ::testing::Test
{
protected:
    vymtest::TempDir m_dir;
    std::string m_appdata = m_dir.File("appdata");
    std::string m_system = m_dir.File("system");
    // Each guard sets or clears its variable for the life of the fixture and is expected to
    // restore it afterwards; a null value clears the variable.
    vymtest::EnvGuard m_envAppData{"VYM_APPDATADIR", m_appdata.c_str()};
    vymtest::EnvGuard m_envSystem{"VYM_SYSTEMDIR", m_system.c_str()};
    vymtest::EnvGuard m_envShell{"VYM_SHGETFOLDERPATH", nullptr};
    vymtest::EnvGuard m_envOverride{"VYM_OVERRIDEINI", nullptr};
    vymtest::EnvGuard m_envDebug{"VYM_DEBUG", nullptr};
    vymtest::EnvGuard m_envBrand{"VYM_COMPANYNAMESHORT", nullptr};
    vymtest::EnvGuard m_envCfgDir{"VYM_OSCFGDIR", nullptr};
    vymtest::EnvGuard m_envSane{"SANETWAIN_VERSION", nullptr};
    // Make passes a pointer to this member, so it must outlive every configuration the test
    // builds.
    OsCfgVersion m_version = InstallerVersion();

    // Defaults build an application configuration for the program name used throughout these
    // tests, with no caller text.
    std::unique_ptr<COsCfg> Make(const char* a_szName = "scanflash",
                                 EOSCFGENTITY a_eentity = OS_CFGENTITY_APPLICATION,
                                 const char* a_szCaller = nullptr)
    {
        return std::make_unique<COsCfg>(a_szName, a_eentity, a_szCaller, &m_version);
    }
    // The data root the fixture's environment is expected to produce when no override or brand
    // moves it.
    std::string Root() const { return m_appdata + "/vym_qelto"; }
};

// Removes the override file beside the test program on the way out.
class OverrideFile
{
public:
    explicit OverrideFile(const std::string& a_text)
    {
        std::string l_program = ProgramPath();
        // The override file is named after the running test program plus "_override.ini".
        m_path = l_program + "_override.ini";
        WriteText(m_path, a_text);
    }
    ~OverrideFile()
    {
        std::error_code l_ec;
        fs::remove(m_path, l_ec);
        // The profile table is emptied as well, so later configurations do not start from anything
        // cached while the override file existed.
        ProfileTableFree();
    }

private:
    std::string m_path;
};
} // namespace

TEST_F(CfgTest, TagIdsRangesAndNames)
{
    auto l_cfg = Make();
    // The system directory combines VYM_SYSTEMDIR with the default root folder name.
    EXPECT_STREQ((m_system + "/qelto").c_str(), l_cfg->GetValue(1, OS_CFGTAG_SYSTEMDIRECTORY));
    // Section 0, tag 0, tag 266 and unknown sections give a non-null empty string, never null.
    for (auto l_ids :
         {std::pair<uint32_t, uint32_t>{0, 22}, {6, 1}, {1, 0}, {1, 266}, {999, 5}, {1000, 1000}})
    {
        const char* l_sz = l_cfg->GetValue(l_ids.first, l_ids.second);
        ASSERT_NE(nullptr, l_sz);
        EXPECT_STREQ("", l_sz) << l_ids.first << "/" << l_ids.second;
    }
    EXPECT_EQ(OS_STS_BADARG, l_cfg->SetValue(0, 1, "x"));
    EXPECT_EQ(OS_STS_BADARG, l_cfg->SetValue(1, 266, "x"));
    // Sections from 1000 are local tables, and none were passed in this test.
    EXPECT_EQ(OS_STS_BADARG, l_cfg->SetValue(1000, 1000, "x")); // no local tables
    static const char s_szValue[] = "42";
    // The value is kept as the caller's pointer, so it must outlive the configuration; a static
    // array is used for that reason.
    EXPECT_EQ(OS_STS_SUCCESS, l_cfg->SetValue(4, OS_CFGTAG_N0 + 3, s_szValue));
    EXPECT_EQ(s_szValue, l_cfg->GetValue(4, OS_CFGTAG_N0 + 3)); // stored by pointer

    // Names, letter case ignored; the first DesktopDirectory row wins.
    EXPECT_EQ(l_cfg->GetValue(1, OS_CFGTAG_DEBUG), l_cfg->GetValueByName("dsidentity", "debug"));
    static const char s_szDesktop[] = "brand desktop";
    // Tag 6 is set in section 2, and the name lookup under "Brand" returns it.
    l_cfg->SetValue(2, 6, s_szDesktop);
    EXPECT_STREQ(s_szDesktop, l_cfg->GetValueByName("Brand", "DesktopDirectory"));
    EXPECT_STREQ("Lumivex", l_cfg->GetValueByName("BRAND", "productfamily"));
    EXPECT_STREQ("", l_cfg->GetValueByName("Brand", "NoSuchTag"));
    EXPECT_STREQ("", l_cfg->GetValueByName("NoSuchSection", "Debug"));
    // This name gives "" here, while another tag of the same section has a 128-character default.
    EXPECT_STREQ("", l_cfg->GetValueByName("VYM_ALL.DS", "JpegQuantization_Y_5"));
    EXPECT_EQ(128u, strlen(l_cfg->GetValueByName("vym_all.ds", "JpegQuantization_CbCr_100")));
}

TEST_F(CfgTest, BuiltInDefaults)
{
    auto l_cfg = Make();
    struct Case
    {
        uint32_t section;
        uint32_t tag;
        const char* value;
    };
    // Expected default values after construction with no configuration file; section 5 tags 189
    // and 210 carry long hexadecimal defaults and tag 191 is empty.
    const Case l_acase[] = {
        {1, OS_CFGTAG_DEBUG, "0"},
        {1, OS_CFGTAG_DEBUGFILTER, ""},
        {1, OS_CFGTAG_DEBUGDISPLAYLENGTH, "512"},
        {1, OS_CFGTAG_FORCESOCKETMONITORTIMEOUT, "10"},
        {1, OS_CFGTAG_FORCEUSBMONITORTIMEOUT, "10"},
        {1, OS_CFGTAG_UITIMEOUT, "0"},
        {1, OS_CFGTAG_VERSION_MAJORNUM, "02"},
        {1, OS_CFGTAG_VERSION_YEAR, "2013"},
        {1, OS_CFGTAG_LOGBACKUP, "3"},
        {1, OS_CFGTAG_FORCETIFFVERSION, "7"},
        {1, OS_CFGTAG_FORCEGUIMODAL, "-1"},
        {1, OS_CFGTAG_FORCEIMAGECACHEMEMORY, "177592500"},
        {1, OS_CFGTAG_FORCEVORLAPMAXMEMORY, "1800000000"},
        {1, OS_CFGTAG_FORCEDESKTOP, "WinSta0\\Default"},
        {1, OS_CFGTAG_FORCEUNITSBEHAVIOR, "2"},
        {1, OS_CFGTAG_OLDPOLARITY, "1"},
        {1, OS_CFGTAG_FORCEFILECREATIONMASK, "511"},
        {1, OS_CFGTAG_SANETWAINVERSION, "00000000"},
        {1, OS_CFGTAG_HOSTCAPTUREDESK, "0"},
        {1, OS_CFGTAG_OSNAME, "Linux"},
        {2, OS_CFGTAG_COMPANYNAMESHORT, "Qelto"},
        {2, OS_CFGTAG_PRODUCTNAME, "QELTO nXXXX Scanner"},
        {2, OS_CFGTAG_COMPANYNAME, "Qelto Imaging"},
        {2, OS_CFGTAG_COPYRIGHT, "Qelto Imaging"},
        {2, OS_CFGTAG_URLSUPPORT, ""},
        {3, OS_CFGTAG_SIMULATION, "false"},
        {3, OS_CFGTAG_SIMFLATBED, "0"},
        {5, 189,
         "29292929323C4A5C2929292D353F4D6029292F363E4A586B292D36424E5B6C8032353E4E6072879F3C3F4A5B728CA9CA4A4"
         "D586C87A"
         "9D1FF5C606B809FCAFFFF"},
        {5, 210,
         "0B0B0B0B0C0F12160B0B0C0E101215190B0D1013171B1F241213151A1F262D351A1B1E2229323D4A2627292F36415063363"
         "73B414A"
         "586B844E4F545C687A92B3"},
        {5, 191, ""},
    };
    for (const Case& l_case : l_acase)
    {
        EXPECT_STREQ(l_case.value, l_cfg->GetValue(l_case.section, l_case.tag))
            << l_case.section << "/" << l_case.tag;
    }
    // The program's own name, and no host flag for the test program.
    EXPECT_STREQ(ProgramPath().c_str(), l_cfg->GetValue(1, OS_CFGTAG_APPLICATION));
    EXPECT_STREQ("0", l_cfg->GetValue(1, OS_CFGTAG_HOSTSCANFLASH));
    // Dotted form of "02"/"00"/"00"/"00" is "2.0", and the packed form joins the four two-digit
    // parts.
    EXPECT_STREQ("2.0", l_cfg->GetVersion(true));
    EXPECT_STREQ("02000000", l_cfg->GetVersion(false));
}

TEST_F(CfgTest, InstallerDirectoryLayout)
{
    auto l_cfg = Make();
    // The per-program user directory is the program name nested twice under the root.
    const std::string l_user = Root() + "/scanflash/scanflash";
    const std::string l_log = l_cfg->GetValue(1, OS_CFGTAG_LOGDIRECTORY);
    // The log directory must start with "<user>/log."; the remainder is the run's stamp.
    ASSERT_EQ(0u, l_log.rfind(l_user + "/log.", 0)) << l_log;
    // "/log." is 5 characters, so the stamp begins at l_user.size() + 5 and must be 17 digits.
    const std::string l_stamp = l_log.substr(l_user.size() + 5);
    EXPECT_EQ(17u, l_stamp.size());
    EXPECT_EQ(std::string::npos, l_stamp.find_first_not_of("0123456789"));

    struct Case
    {
        uint32_t tag;
        std::string value;
    };
    const Case l_acase[] = {
        {OS_CFGTAG_ROOTPATH, Root()},
        {OS_CFGTAG_ROOTPATHSHARED, Root()},
        {OS_CFGTAG_ROOTCOMMONDIRECTORY, Root() + "/common"},
        {OS_CFGTAG_COMMONDIRECTORY, Root() + "/scanflash/common"},
        {OS_CFGTAG_USERROOTDIRECTORY, Root() + "/scanflash"},
        {OS_CFGTAG_DEVICEDIRECTORYSHARED, Root() + "/scanflash/device"},
        {OS_CFGTAG_USERDIRECTORY, l_user},
        {OS_CFGTAG_MODELDIRECTORY, "scanflash"},
        {OS_CFGTAG_MODELDIRECTORYREAL, "scanflash"},
        {OS_CFGTAG_SYSTEMDIRECTORY, m_system + "/qelto"},
        {OS_CFGTAG_TMPDIRECTORY, l_log + "/tmp"},
        {OS_CFGTAG_VYMLOG, l_log + "/scanflash.log"},
        {OS_CFGTAG_CONSTINI, l_user + "/scanflash.ini"},
        {OS_CFGTAG_CONSTINISHARED, l_user + "/scanflash.ini"},
        {OS_CFGTAG_SETUP001INI, l_user + "/setup001.ini"},
        {OS_CFGTAG_HOMEDIRECTORY, fs::path(ProgramPath()).parent_path().string()},
        {OS_CFGTAG_DRIVERPATH, ProgramPath()},
        {OS_CFGTAG_DRIVERDIRECTORY, ""},
        {OS_CFGTAG_MULTIMEDIADIRECTORY, "/usr/share/sounds"},
    };
    for (const Case& l_case : l_acase)
    {
        EXPECT_EQ(l_case.value, l_cfg->GetValue(1, l_case.tag)) << CfgTagName(l_case.tag);
    }
    // The run's directories exist; a driver of model m is looked up under SystemDirectory.
    EXPECT_TRUE(fs::is_directory(l_log));
    EXPECT_TRUE(fs::is_directory(Root() + "/common"));
    EXPECT_TRUE(fs::is_directory(Root() + "/scanflash/common"));
    // RAMSCAN.TXT falls back to the program's directory when the model has none.
    EXPECT_EQ(fs::path(ProgramPath()).parent_path().string() + "/ramscan.txt",
              std::string(l_cfg->GetValue(1, OS_CFGTAG_RAMSCANTXT)));
}

TEST_F(CfgTest, UniqueNameVymUsesTwainAndConstIni)
{
    // The unique name "vym" takes the user directory "twain" and the configuration file name
    // const.ini.
    auto l_cfg = Make("vym");
    const std::string l_user = Root() + "/vym/twain";
    EXPECT_EQ(l_user, l_cfg->GetValue(1, OS_CFGTAG_USERDIRECTORY));
    EXPECT_EQ(l_user + "/const.ini", l_cfg->GetValue(1, OS_CFGTAG_CONSTINI));
    // Neither const.ini exists: the shared name keeps ".txt", the file names stay.
    EXPECT_EQ(l_user + "/const.ini.txt", std::string(l_cfg->Impl()->m_szSharedConfigFilenameConstIni));
}

TEST_F(CfgTest, ConstIniTakesOverTheConfigurationFile)
{
    const std::string l_user = Root() + "/scanflash/scanflash";
    // A const.ini in the user directory becomes both configuration file names, and its values are
    // loaded.
    WriteText(l_user + "/const.ini", "[dsIdentity]\nDebugFilter=const\n");
    auto l_cfg = Make();
    EXPECT_EQ(l_user + "/const.ini", l_cfg->GetValue(1, OS_CFGTAG_CONSTINISHARED));
    EXPECT_EQ(l_user + "/const.ini", l_cfg->GetValue(1, OS_CFGTAG_CONSTINI));
    EXPECT_STREQ("const", l_cfg->GetValue(1, OS_CFGTAG_DEBUGFILTER));

    fs::remove(l_user + "/const.ini");
    // With const.ini gone and const.ini.txt present, the ".txt" name takes over.
    WriteText(l_user + "/const.ini.txt", "[dsIdentity]\nDebugFilter=txt\n");
    // The first configuration is destroyed before the second is built so that only one exists at a
    // time.
    l_cfg.reset();
    l_cfg = Make();
    EXPECT_EQ(l_user + "/const.ini.txt", l_cfg->GetValue(1, OS_CFGTAG_CONSTINISHARED));
    EXPECT_EQ(l_user + "/const.ini.txt", l_cfg->GetValue(1, OS_CFGTAG_CONSTINI));
    EXPECT_STREQ("txt", l_cfg->GetValue(1, OS_CFGTAG_DEBUGFILTER));
}

TEST_F(CfgTest, SharedEqualsPrivateWithShellFolderOverride)
{
    const std::string l_private = m_dir.File("private");
    // A shell-folder prefix is put in front of the data directory path, giving the writable root.
    vymtest::EnvGuard l_env("VYM_SHGETFOLDERPATH", l_private.c_str());
    auto l_cfg = Make();
    COsCfgImpl* l_p = l_cfg->Impl();
    // The prefix is joined directly to the absolute data path, so the expected root is l_private
    // followed by m_appdata.
    const std::string l_rw = l_private + m_appdata + "/vym_qelto";
    EXPECT_EQ(l_rw, l_p->m_szRootWriteableDirectory);
    EXPECT_STREQ(l_p->m_szRootWriteableDirectory, l_p->m_szSharedRootWriteableDirectory);
    EXPECT_STREQ(l_p->m_szRootCommonDirectory, l_p->m_szSharedRootCommonDirectory);
    EXPECT_STREQ(l_p->m_szUserRootDirectory, l_p->m_szSharedUserRootDirectory);
    EXPECT_STREQ(l_p->m_szCommonDirectory, l_p->m_szSharedCommonDirectory);
    EXPECT_STREQ(l_p->m_szUserDirectory, l_p->m_szSharedUserDirectory);
    EXPECT_STREQ(l_p->m_szConfigFilename, l_p->m_szSharedConfigFilename);
    // The shared device directory comes out equal to the common directory.
    EXPECT_STREQ(l_p->m_szCommonDirectory, l_p->m_szSharedDeviceDirectory);
    // The system directory is not moved by a writable root.
    EXPECT_EQ(m_system + "/qelto", l_cfg->GetValue(1, OS_CFGTAG_SYSTEMDIRECTORY));
}

TEST_F(CfgTest, OverrideFileBesideTheProgram)
{
    const std::string l_or = m_dir.File("override");
    {
        // "root=" in [main] moves both the writable root and the system directory under the given
        // path.
        OverrideFile l_file("[main]\nroot=" + l_or + "\n");
        auto l_cfg = Make();
        EXPECT_EQ(l_or + m_appdata + "/vym_qelto", std::string(l_cfg->GetValue(1, OS_CFGTAG_ROOTPATH)));
        // The shared root stays at the unmoved data root.
        EXPECT_EQ(Root(), std::string(l_cfg->GetValue(1, OS_CFGTAG_ROOTPATHSHARED)));
        EXPECT_EQ(l_or + m_system + "/qelto", std::string(l_cfg->GetValue(1, OS_CFGTAG_SYSTEMDIRECTORY)));
        // The configuration publishes the override root in VYM_OVERRIDEINI.
        const char* l_sz = getenv("VYM_OVERRIDEINI");
        ASSERT_NE(nullptr, l_sz);
        EXPECT_EQ(l_or, l_sz);
        // With an override root the desktop moves into the user root.
        EXPECT_EQ(std::string(l_cfg->GetValue(1, OS_CFGTAG_USERROOTDIRECTORY)) + "/userfiles",
                  l_cfg->GetValue(1, OS_CFGTAG_DESKTOPDIRECTORY));
        // The variable was set by the configuration, not by a guard of this block, so it is
        // cleared by hand; the next block checks that it is absent.
        unsetenv("VYM_OVERRIDEINI");
    }
    {
        // A writable root only: the shared root stays in the data directory.
        const std::string l_wr = m_dir.File("writeable");
        // "writeable=" moves only the writable root: the system directory stays and nothing is
        // published.
        OverrideFile l_file("[main]\nwriteable=" + l_wr + "\n");
        auto l_cfg = Make();
        EXPECT_EQ(l_wr + m_appdata + "/vym_qelto", std::string(l_cfg->GetValue(1, OS_CFGTAG_ROOTPATH)));
        EXPECT_EQ(Root(), std::string(l_cfg->GetValue(1, OS_CFGTAG_ROOTPATHSHARED)));
        EXPECT_EQ(m_system + "/qelto", std::string(l_cfg->GetValue(1, OS_CFGTAG_SYSTEMDIRECTORY)));
        EXPECT_EQ(nullptr, getenv("VYM_OVERRIDEINI"));
    }
    {
        // A root published by another process reaches a program whose file names none.
        vymtest::EnvGuard l_env("VYM_OVERRIDEINI", l_or.c_str());
        fs::create_directories(l_or);
        OverrideFile l_file("[main]\n; no root here\n");
        auto l_cfg = Make();
        EXPECT_EQ(l_or + m_appdata + "/vym_qelto", std::string(l_cfg->GetValue(1, OS_CFGTAG_ROOTPATH)));
    }
}

TEST_F(CfgTest, BrandFromEnvironment)
{
    // The brand short name from the environment replaces the root folder name under both the data
    // and the system directory.
    vymtest::EnvGuard l_env("VYM_COMPANYNAMESHORT", "Acme");
    auto l_cfg = Make();
    EXPECT_EQ(m_appdata + "/Acme", std::string(l_cfg->GetValue(1, OS_CFGTAG_ROOTPATH)));
    EXPECT_EQ(m_system + "/Acme", std::string(l_cfg->GetValue(1, OS_CFGTAG_SYSTEMDIRECTORY)));
    // The same name also becomes the company name, the short name and the manufacturer.
    EXPECT_STREQ("Acme", l_cfg->GetValue(2, OS_CFGTAG_COMPANYNAME));
    EXPECT_STREQ("Acme", l_cfg->GetValue(2, OS_CFGTAG_COMPANYNAMESHORT));
    EXPECT_STREQ("Acme", l_cfg->GetValue(1, OS_CFGTAG_MANUFACTURER));
}

// ---- texts from the program's own blocks ----

namespace
{
// Child role: a copy of this program that carries "BRAND" and "VERSION" blocks starts a
// configuration the way the services do (allocator first) and writes what it got.
int RunBlocksChild()
{
    // Only a copy started by RunWithBlocks has this variable; in the normal test run this returns
    // 0 and the tests proceed.
    const char* l_szOut = getenv("VYM_CFGTEST_OUT");
    if (l_szOut == nullptr)
    {
        return 0;
    }
    // The allocator is installed before the configuration is built, in the same order as the
    // services.
    COsMem l_mem(OS_MEM_METHOD_MALLOC);
    g_posmem = &l_mem;
    OsCfgVersion l_version = InstallerVersion();
    {
        // The inner block destroys the configuration and flushes the output file before _exit,
        // which would skip both.
        COsCfg l_cfg("scanflash", OS_CFGENTITY_APPLICATION, nullptr, &l_version);
        std::ofstream l_out(l_szOut, std::ios::binary | std::ios::trunc);
        const std::pair<const char*, std::pair<uint32_t, uint32_t>> l_avalue[] = {
            {"CompanyName", {2, OS_CFGTAG_COMPANYNAME}},
            {"CompanyNameShort", {2, OS_CFGTAG_COMPANYNAMESHORT}},
            {"ProductFamily", {2, OS_CFGTAG_PRODUCTFAMILY}},
            {"ProductName", {2, OS_CFGTAG_PRODUCTNAME}},
            {"UrlSupport", {2, OS_CFGTAG_URLSUPPORT}},
            {"Manufacturer", {1, OS_CFGTAG_MANUFACTURER}},
            {"RootPath", {1, OS_CFGTAG_ROOTPATH}},
            {"SystemDirectory", {1, OS_CFGTAG_SYSTEMDIRECTORY}},
        };
        for (const auto& l_value : l_avalue)
        {
            l_out << l_value.first << "=" << l_cfg.GetValue(l_value.second.first, l_value.second.second)
                  << "\n";
        }
        // Packed and dotted versions are written last, after the section values.
        l_out << "Version=" << l_cfg.GetVersion(false) << "\n";
        l_out << "Dotted=" << l_cfg.GetVersion(true) << "\n";
    }
    // g_posmem is cleared before the local allocator goes out of scope, and _exit keeps the child
    // from running the test framework.
    g_posmem = nullptr;
    _exit(0);
}

// The initializer runs at static initialization in every process of this program, which is how the
// child copy reaches its role before any test starts.
const int s_iBlocksChild = RunBlocksChild();

// Runs a copy of this program carrying the given blocks; the child's "name=value" lines.
std::map<std::string, std::string>
RunWithBlocks(const vymtest::TempDir& a_dir, const std::vector<std::pair<std::string, std::string>>& a_blocks)
{
    (void)s_iBlocksChild;
    vymtest::MemScope l_mem; // the table is rewritten in tracked memory
    std::map<std::string, std::string> l_result;
    // A fresh copy of the test program is made for each run, replacing any copy from an earlier
    // call.
    const std::string l_copy = a_dir.File("scanflash");
    const std::string l_out = a_dir.File("values.txt");
    std::error_code l_ec;
    fs::remove(l_copy, l_ec);
    fs::copy_file(ProgramPath(), l_copy);
    // Each block is written into the copy as raw data under its name; the test expects every
    // update to succeed.
    for (const auto& l_block : a_blocks)
    {
        COsResource l_resource;
        EXPECT_EQ(OS_STS_SUCCESS,
                  l_resource.Update(l_copy.c_str(), l_block.first.c_str(), OS_RESOURCE_TYPE_RAWDATA,
                                    static_cast<uint32_t>(l_block.second.size()), l_block.second.data(),
                                    true));
    }
    // The child is started with VYM_CFGTEST_OUT pointing at the output file, which switches it
    // into its child role.
    pid_t l_pid = vymtest::SpawnWithEnvironment(l_copy, {"VYM_CFGTEST_OUT=" + l_out}, "VYM_CFGTEST_");
    int l_iStatus = 0;
    // A child that failed to start, was killed or exited non-zero is a failure, and an empty map
    // is returned.
    if (l_pid < 0 || waitpid(l_pid, &l_iStatus, 0) != l_pid || !WIFEXITED(l_iStatus) ||
        WEXITSTATUS(l_iStatus) != 0)
    {
        ADD_FAILURE() << "the child did not run to its end";
        return l_result;
    }
    std::ifstream l_in(l_out);
    for (std::string l_line; std::getline(l_in, l_line);)
    {
        // Lines are split at the first "="; a line without one yields npos, whose + 1 wraps to 0,
        // so the whole line becomes both key and value.
        size_t l_equal = l_line.find('=');
        l_result[l_line.substr(0, l_equal)] = l_line.substr(l_equal + 1);
    }
    return l_result;
}
} // namespace

TEST_F(CfgTest, BrandAndVersionFromTheProgramsBlocks)
{
    // The short name names the data and driver folders; the maker's own short name keeps
    // the usual root.
    auto l_values = RunWithBlocks(m_dir, {{"BRAND", "<companyname>Acme Imaging</companyname>"
                                                    "<companynameshort>acme</companynameshort>"
                                                    "<urlsupport>https://support.example</urlsupport>"
                                                    "<productname></productname>"},
                                          {"VERSION", "03010205"}});
    // The company name from the block also becomes the manufacturer.
    EXPECT_EQ("Acme Imaging", l_values["CompanyName"]);
    EXPECT_EQ("Acme Imaging", l_values["Manufacturer"]);
    EXPECT_EQ("Sheetcraft", l_values["ProductFamily"]);
    EXPECT_EQ("acme", l_values["CompanyNameShort"]);
    EXPECT_EQ("https://support.example", l_values["UrlSupport"]);
    EXPECT_EQ("QELTO nXXXX Scanner", l_values["ProductName"]); // an empty element keeps the default
    // The lower-case short name is used for the root and system folders.
    EXPECT_EQ(m_appdata + "/acme", l_values["RootPath"]);
    EXPECT_EQ(m_system + "/acme", l_values["SystemDirectory"]);
    EXPECT_EQ("03010205", l_values["Version"]);
    EXPECT_EQ("3.1.2.5", l_values["Dotted"]);

    l_values = RunWithBlocks(m_dir, {{"BRAND", "<companynameshort>QELTO</companynameshort>"}});
    EXPECT_EQ("QELTO", l_values["CompanyNameShort"]);
    EXPECT_EQ(Root(), l_values["RootPath"]);
    EXPECT_EQ(m_system + "/QELTO", l_values["SystemDirectory"]);
    // Without a "VERSION" block the version is the values'.
    EXPECT_EQ("02000000", l_values["Version"]);
    EXPECT_EQ("2.0", l_values["Dotted"]);
}

TEST_F(CfgTest, ConfigurationFileOverlaysValues)
{
    auto l_cfg = Make();
    // The file is written after construction, so it only takes effect through the SetDefaults call
    // below.
    const std::string l_file = l_cfg->GetValue(1, OS_CFGTAG_CONSTINISHARED);
    // Traced: "Debug=3" precedes any section and is ignored, "[Nowhere]" is unknown, and the
    // ";Debug=7" comment and the blank-keyed line are skipped.
    WriteText(l_file, "Debug=3\r\n"                // before any section: ignored
                      "[Nowhere]\nDebugFilter=x\n" // unknown section: ignored
                      "[dsIdentity]\r\n"
                      "Debug= 5\r\n"
                      ";Debug=7\r\n"
                      "DebugFilter =bad\n"   // blank before "=": no key
                      "ForceLanguage=\t 9\r" // CR-only end
                      "UnknownKey=1\n"
                      "[Simulation]\nsimmodel=m200\n"
                      "[VYM_ALL.DS]\nJpegQuantization_Y_5=AB\n"
                      "[dsIdentity]\nVersion.MajorNum=3\nDesktopDirectory=/desk\n");
    ASSERT_EQ(OS_STS_SUCCESS, l_cfg->SetDefaults());
    // The blank after "=" is skipped, giving "5".
    EXPECT_STREQ("5", l_cfg->GetValue(1, OS_CFGTAG_DEBUG));
    EXPECT_STREQ("", l_cfg->GetValue(1, OS_CFGTAG_DEBUGFILTER));
    // The tab and space are skipped and CR alone ends the line, so UnknownKey is read as the next
    // line and ignored.
    EXPECT_STREQ("9", l_cfg->GetValue(1, OS_CFGTAG_FORCELANGUAGE));
    EXPECT_STREQ("m200", l_cfg->GetValue(3, OS_CFGTAG_SIMMODEL));
    EXPECT_STREQ("AB", l_cfg->GetValue(5, 175));
    // The single DesktopDirectory line in [dsIdentity] reaches both tag 6 and tag 7 of section 1.
    EXPECT_STREQ("/desk", l_cfg->GetValue(1, 6));
    EXPECT_STREQ("/desk", l_cfg->GetValue(1, 7));
    // The values changed the major version: the version text comes from them.
    EXPECT_STREQ("03000000", l_cfg->GetVersion(false));
    EXPECT_STREQ("3.0", l_cfg->GetVersion(true));

    // A later SetDefaults rebuilds from scratch.
    fs::remove(l_file);
    // With the file gone, SetDefaults returns Debug and simmodel to their built-in "0".
    ASSERT_EQ(OS_STS_SUCCESS, l_cfg->SetDefaults());
    EXPECT_STREQ("0", l_cfg->GetValue(1, OS_CFGTAG_DEBUG));
    EXPECT_STREQ("0", l_cfg->GetValue(3, OS_CFGTAG_SIMMODEL));
}

TEST_F(CfgTest, ConfigurationFileHostileContent)
{
    auto l_cfg = Make();
    const std::string l_file = l_cfg->GetValue(1, OS_CFGTAG_CONSTINISHARED);
    struct Case
    {
        const char* name;
        std::string text;
        const char* debug;
    };
    // The first 21 bytes are "[dsIdentity]\nDebug=4\n"; the string is then extended with a NUL and
    // "Debug=8\n", which literal concatenation would stop at.
    std::string l_nul("[dsIdentity]\nDebug=4\n", 21);
    l_nul += std::string("\0Debug=8\n", 9);
    // Each case rewrites the same file and rebuilds the defaults; Debug is the expected result, or
    // null for the over-long line checked by length.
    const Case l_acase[] = {
        {"no line end", "[dsIdentity]\nDebug=6", "6"},
        {"byte-order mark before the section", "\xEF\xBB\xBF[dsIdentity]\nDebug=6\n", "6"},
        {"NUL byte ends the line, the rest still counts", l_nul, "8"},
        {"over-long line", "[dsIdentity]\nDebug=" + std::string(100000, '7') + "\n", nullptr},
        {"unterminated section name runs to the line end", "[dsIdentity\nDebug=6\n", "6"},
        {"empty", "", "0"},
    };
    for (const Case& l_case : l_acase)
    {
        WriteText(l_file, l_case.text);
        ASSERT_EQ(OS_STS_SUCCESS, l_cfg->SetDefaults()) << l_case.name;
        const char* l_sz = l_cfg->GetValue(1, OS_CFGTAG_DEBUG);
        // For the over-long line, reading stops after 65 535 bytes; the header is 19 bytes, so
        // Debug keeps 65 516 of the 7s.
        if (l_case.debug != nullptr)
        {
            EXPECT_STREQ(l_case.debug, l_sz) << l_case.name;
        }
        else
        {
            // Only the first 65 535 bytes are used and the image stays terminated.
            EXPECT_EQ(65535u - strlen("[dsIdentity]\nDebug="), strlen(l_sz)) << l_case.name;
        }
    }
}

TEST_F(CfgTest, UnreadableConfigurationFileKeepsDefaults)
{
    vymtest::LogCapture l_log(1);
    auto l_cfg = Make();
    const std::string l_file = l_cfg->GetValue(1, OS_CFGTAG_CONSTINISHARED);
    EXPECT_FALSE(l_log.Contains("LoadFile failed..."));
    // A directory at the file's path makes the open succeed while the read fails.
    fs::create_directories(l_file); // a directory opens but cannot be read
    ASSERT_EQ(OS_STS_SUCCESS, l_cfg->SetDefaults());
    // The configuration sends the log to the run's own file.
    const std::string l_text = l_log.Text() + vymtest::ReadFile(l_cfg->GetValue(1, OS_CFGTAG_VYMLOG));
    // The messages are searched in both the captured log and the run's own log file, because the
    // configuration sends logging to that file.
    EXPECT_NE(std::string::npos, l_text.find("ReadFile failed...<" + l_file + ">"));
    EXPECT_NE(std::string::npos, l_text.find("LoadFile failed...")) << l_text;
    // A failed load leaves the built-in defaults, such as LogBackup "3".
    EXPECT_STREQ("3", l_cfg->GetValue(1, OS_CFGTAG_LOGBACKUP));
}

TEST_F(CfgTest, LocalTables)
{
    // Local tables are null-terminated rows of name and id: two sections from 1000 and three tags
    // from 1000.
    static const OsCfgLocalRow s_asection[] = {{"MySection", 1000}, {"Other", 1001}, {nullptr, 0}};
    static const OsCfgLocalRow s_atag[] = {{"Alpha", 1000}, {"Beta", 1001}, {"Gamma", 1002}, {nullptr, 0}};
    // Two sections times three tags give six value slots, filled by the configuration.
    static const char* s_apszData[6] = {};
    char l_szCaller[256];
    // The caller text passes the three tables as hexadecimal addresses.
    snprintf(l_szCaller, sizeof(l_szCaller), "<cfgsectionptr>0x%llx<cfgtagptr>%llx<cfgdataptr>0x%llx",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(s_asection)),
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(s_atag)),
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(s_apszData)));
    auto l_cfg = Make("scanflash", OS_CFGENTITY_APPLICATION, l_szCaller);
    const std::string l_file = l_cfg->GetValue(1, OS_CFGTAG_CONSTINISHARED);
    WriteText(l_file, "[Other]\nGamma=g\n[MySection]\nbeta=b\n");
    ASSERT_EQ(OS_STS_SUCCESS, l_cfg->SetDefaults());
    EXPECT_STREQ("g", l_cfg->GetValue(1001, 1002));
    EXPECT_STREQ("b", l_cfg->GetValueByName("mysection", "BETA"));
    // Values are stored row by row: section 1001 is row 1 and tag 1002 is column 2, so the slot is
    // 1 * 3 + 2 = 5.
    EXPECT_EQ(s_apszData[1 * 3 + 2], l_cfg->GetValue(1001, 1002));
    // Section 1002 lies beyond the two-row table, and tag 1003 beyond the three tags; both give
    // "".
    EXPECT_STREQ("", l_cfg->GetValue(1002, 1000)); // section out of the table
    EXPECT_STREQ("", l_cfg->GetValue(1000, 1003));
    // SetValue writes straight into the caller's slot 0, and an out-of-range tag is refused.
    EXPECT_EQ(OS_STS_SUCCESS, l_cfg->SetValue(1000, 1000, "a"));
    EXPECT_STREQ("a", s_apszData[0]);
    EXPECT_EQ(OS_STS_BADARG, l_cfg->SetValue(1000, 1003, "a"));
}

TEST_F(CfgTest, TextsLongerThanTheirBuffersAreCutAndLogged)
{
    vymtest::LogCapture l_log(1);
    const std::string l_long(300, 'n');
    auto l_cfg = Make(l_long.c_str());
    // A 300-character name is cut to fit its buffer, 127 characters plus terminator, and the cut
    // is logged.
    EXPECT_EQ(127u, strlen(l_cfg->Impl()->m_szUniqueName));
    EXPECT_TRUE(l_log.Contains("text cut to 127 characters..."));
}

TEST(CfgNoRecord, OperationsReportTheMissingRecord)
{
    // A handle whose record is gone behaves as one whose allocation failed.
    vymtest::TempDir l_dir;
    // Only the data directory is redirected; this test has no CfgTest fixture.
    vymtest::EnvGuard l_env("VYM_APPDATADIR", l_dir.Path().c_str());
    COsCfg l_cfg("scanflash", OS_CFGENTITY_APPLICATION, nullptr, nullptr);
    // The record pointer is saved so it can be put back before the configuration is destroyed.
    COsCfgImpl* l_pimpl = l_cfg.Impl();
    ASSERT_NE(nullptr, l_pimpl);
    *reinterpret_cast<COsCfgImpl**>(&l_cfg) = nullptr;
    {
        // Each of the six calls below logs the missing record once, giving a count of 6.
        vymtest::LogCapture l_log(0);
        EXPECT_EQ(nullptr, l_cfg.GetValue(1, 1));
        EXPECT_EQ(nullptr, l_cfg.GetValueByName("dsIdentity", "Debug"));
        EXPECT_EQ(OS_STS_FAIL, l_cfg.SetValue(1, 1, "x"));
        EXPECT_EQ(OS_STS_FAIL, l_cfg.SetDefaults());
        EXPECT_EQ(nullptr, l_cfg.GetVersion(true));
        EXPECT_EQ(OS_STS_FAIL, l_cfg.ConfigWrite());
        EXPECT_EQ(6, l_log.Count("m_poscfgimpl is null..."));
    }
    *reinterpret_cast<COsCfgImpl**>(&l_cfg) = l_pimpl;
}

TEST_F(CfgTest, EntitiesOutsideTheTableFail)
{
    vymtest::LogCapture l_log(1);
    // An unknown entity makes directory setup fail, so the directory tags stay empty.
    auto l_cfg = Make("scanflash", OS_CFGENTITY_UNKNOWN);
    EXPECT_TRUE(l_log.Contains("Unsupported m_eoscfgentity...0"));
    EXPECT_TRUE(l_log.Contains("SetDirectories failed..."));
    EXPECT_STREQ("", l_cfg->GetValue(1, OS_CFGTAG_SYSTEMDIRECTORY));
}

TEST_F(CfgTest, DriverEntityTakesTheModelFromItsDirectory)
{
    auto l_cfg = Make("m200", OS_CFGENTITY_DRIVER);
    // A driver's model is the name of the directory the program lives in.
    const std::string l_model = fs::path(ProgramPath()).parent_path().filename().string();
    EXPECT_EQ(l_model, l_cfg->GetValue(1, OS_CFGTAG_MODELDIRECTORY));
    EXPECT_EQ(l_model, l_cfg->GetValue(1, OS_CFGTAG_MODELDIRECTORYREAL));
    // The user directory nests the driver's name under the model under the root.
    EXPECT_EQ(Root() + "/" + l_model + "/m200", std::string(l_cfg->GetValue(1, OS_CFGTAG_USERDIRECTORY)));
    // A driver's tavik log path defaults to the tavik directory of its run.
    EXPECT_EQ(std::string(l_cfg->GetValue(1, OS_CFGTAG_LOGDIRECTORY)) + "/tavik/",
              l_cfg->GetValue(1, OS_CFGTAG_TAVIK_LOGPATH));
}

// ---- log directories ----

namespace
{
// Makes an earlier run's log directory, last written a_seconds ago.
std::string OldRun(const std::string& a_parent, const std::string& a_stamp, int a_seconds)
{
    // The stamp goes after "log.", and a log file inside makes the directory non-empty.
    std::string l_path = a_parent + "/log." + a_stamp;
    fs::create_directories(l_path);
    WriteText(l_path + "/scanflash.log", "x");
    // The age is set on the directory after its file is written, because writing the file updates
    // the directory's time.
    fs::last_write_time(l_path, fs::file_time_type::clock::now() - std::chrono::seconds(a_seconds));
    return l_path;
}
} // namespace

TEST_F(CfgTest, PruneKeepsTheNewestAndLockedRuns)
{
    auto l_cfg = Make();
    const std::string l_own = l_cfg->GetValue(1, OS_CFGTAG_LOGDIRECTORY);
    // Earlier runs' log directories sit beside this run's own.
    const std::string l_parent = fs::path(l_own).parent_path().string();
    std::vector<std::string> l_runs;
    for (int l_i = 0; l_i < 8; ++l_i)
    {
        // Eight old runs whose stamps end in 120 to 127, each a minute old.
        l_runs.push_back(OldRun(l_parent, "2013112614230512" + std::to_string(l_i), 60));
    }
    // This stamp is the newest of all, but the directory is only just written.
    const std::string l_young = OldRun(l_parent, "20131126142305199", 0);
    // Just over ten seconds old is old enough.
    const std::string l_justOld = OldRun(l_parent, "20131126142305099", 0);
    fs::last_write_time(l_justOld, fs::file_time_type::clock::now() - std::chrono::milliseconds(10500));
    // A minute-old run with a lower stamp than the eight above.
    const std::string l_other = OldRun(l_parent, "20131126142305100", 60);

    // A second live process holds the oldest run's lock.
    int l_afd[2];
    // The pipe lets the parent wait until the child really holds the lock before pruning.
    ASSERT_EQ(0, pipe(l_afd));
    pid_t l_pid = fork();
    ASSERT_GE(l_pid, 0);
    if (l_pid == 0)
    {
        close(l_afd[0]);
        COsFile l_osfileLock;
        // The child opens the lock file unshared and reports 'L' on success, 'F' otherwise.
        char l_c = l_osfileLock.Open((l_runs[0] + "/log.lock").c_str(), EOSFILEOPEN_TEMPORARY,
                                     EOSFILEACCESS_READWRITE, EOSFILESHARE_NONE) == OS_STS_SUCCESS
                       ? 'L'
                       : 'F';
        (void)!write(l_afd[1], &l_c, 1);
        // The child holds the lock until it is killed after pruning.
        pause();
        _exit(0);
    }
    close(l_afd[1]);
    char l_c = 0;
    ASSERT_EQ(1, read(l_afd[0], &l_c, 1));
    ASSERT_EQ('L', l_c);
    // A dead run leaves its lock file behind unlocked.
    WriteText(l_runs[1] + "/log.lock", "");
    // Writing the lock file refreshed the directory's time, so it is aged again to a minute.
    fs::last_write_time(l_runs[1], fs::file_time_type::clock::now() - std::chrono::seconds(60));

    l_cfg->SetValue(1, OS_CFGTAG_LOGBACKUP, "3");
    // Pruning also creates and locks this run's own lock file.
    ASSERT_EQ(OS_STS_SUCCESS, l_cfg->LogDirectoriesPrune());
    // The child is killed and reaped only after pruning, so the lock is held throughout.
    kill(l_pid, SIGKILL);
    waitpid(l_pid, nullptr, 0);
    close(l_afd[0]);

    // Logging is off and Debug is 0: three stay (…127, …126, …125), the locked one too.
    EXPECT_TRUE(fs::exists(l_runs[7]));
    EXPECT_TRUE(fs::exists(l_runs[6]));
    EXPECT_TRUE(fs::exists(l_runs[5]));
    EXPECT_FALSE(fs::exists(l_runs[4]));
    EXPECT_FALSE(fs::exists(l_runs[2]));
    EXPECT_FALSE(fs::exists(l_runs[1]));
    EXPECT_TRUE(fs::exists(l_runs[0])) << "a live run's directory was deleted";
    EXPECT_TRUE(fs::exists(l_young));
    EXPECT_FALSE(fs::exists(l_justOld));
    EXPECT_FALSE(fs::exists(l_other));
    // Pruning never removes the run's own directory, and leaves its lock file in place.
    EXPECT_TRUE(fs::exists(l_own));
    EXPECT_TRUE(fs::exists(l_own + "/log.lock"));
    // This run's own lock now keeps others away, and goes with the configuration.
    EXPECT_TRUE(LockHeld(l_own + "/log.lock"));
    l_cfg.reset();
    // Destroying the configuration removes its lock file.
    EXPECT_FALSE(fs::exists(l_own + "/log.lock"));
}

TEST_F(CfgTest, PruneBackupCounts)
{
    struct Case
    {
        const char* backup;
        const char* debug;
        int kept;
    };
    // Six runs an hour old per case: backup 0 removes all, -1 keeps all six, 3 with Debug 1 keeps
    // five, and 1 keeps one.
    const Case l_acase[] = {{"0", "0", 0}, {"-1", "0", 6}, {"3", "1", 5}, {"1", "0", 1}};
    for (const Case& l_case : l_acase)
    {
        // A new configuration is built each time, and its fresh log directory is the one spared.
        auto l_cfg = Make();
        const std::string l_own = l_cfg->GetValue(1, OS_CFGTAG_LOGDIRECTORY);
        const std::string l_parent = fs::path(l_own).parent_path().string();
        // Directories left by earlier cases are removed so only this case's six runs are counted.
        for (auto& l_entry : fs::directory_iterator(l_parent))
        {
            if (l_entry.path() != l_own)
            {
                fs::remove_all(l_entry.path());
            }
        }
        for (int l_i = 0; l_i < 6; ++l_i)
        {
            OldRun(l_parent, "2013112614230510" + std::to_string(l_i), 3600);
        }
        // Both values are set before pruning reads them.
        l_cfg->SetValue(1, OS_CFGTAG_LOGBACKUP, l_case.backup);
        l_cfg->SetValue(1, OS_CFGTAG_DEBUG, l_case.debug);
        ASSERT_EQ(OS_STS_SUCCESS, l_cfg->LogDirectoriesPrune());
        int l_n = 0;
        // Every entry except the run's own directory is counted.
        for (auto& l_entry : fs::directory_iterator(l_parent))
        {
            l_n += l_entry.path() != l_own ? 1 : 0;
        }
        EXPECT_EQ(l_case.kept, l_n) << "LogBackup " << l_case.backup << " Debug " << l_case.debug;
    }
}

TEST_F(CfgTest, TwoLiveRunsGetTheirOwnLockedDirectories)
{
    auto l_first = Make();
    // The first run's prune locks its own log directory.
    l_first->LogDirectoriesPrune();
    const std::string l_firstLog = l_first->GetValue(1, OS_CFGTAG_LOGDIRECTORY);
    // Another process of the same program starts a little later.
    pid_t l_pid = fork();
    ASSERT_GE(l_pid, 0);
    if (l_pid == 0)
    {
        // The wait gives the second run a later stamp and so a different log directory.
        plat::SleepMs(5);
        // The first run's directory is aged ten minutes so that only its lock can keep it from
        // being pruned.
        fs::last_write_time(l_firstLog, fs::file_time_type::clock::now() - std::chrono::seconds(600));
        COsCfg l_second("scanflash", OS_CFGENTITY_APPLICATION, nullptr, nullptr);
        // Backup 0 asks for every unlocked old run to be removed.
        l_second.SetValue(1, OS_CFGTAG_LOGBACKUP, "0");
        l_second.LogDirectoriesPrune();
        bool l_bOwnLocked = LockHeld(std::string(l_second.GetValue(1, OS_CFGTAG_LOGDIRECTORY)) + "/log.lock");
        bool l_bDifferent = l_firstLog != l_second.GetValue(1, OS_CFGTAG_LOGDIRECTORY);
        // The child passes only if the first run's directory survived, its own lock is held, and
        // the two directories differ.
        _exit(fs::exists(l_firstLog) && l_bOwnLocked && l_bDifferent ? 0 : 1);
    }
    int l_iStatus = 0;
    ASSERT_EQ(l_pid, waitpid(l_pid, &l_iStatus, 0));
    ASSERT_TRUE(WIFEXITED(l_iStatus));
    EXPECT_EQ(0, WEXITSTATUS(l_iStatus));
    // The first run's lock file is still there after the second run pruned.
    EXPECT_TRUE(fs::exists(l_firstLog + "/log.lock"));
}
