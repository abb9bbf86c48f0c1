// The shared-library loader on real libraries built by the test suite, and on callbacks
// defined in this program (linked with its symbols exported).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "os_cosfile.h"
#include "os_cosservices.h"
#include "support/vymtest.h"

// Defined here so the names OsXmlCallback and SimCallback appear in the callbacks' decorated
// symbols, as in the log message with "P13OsXmlCallback" further down.
struct OsXmlCallback
{
    int iValue;
};
struct SimCallback
{
    int iValue;
};

// Callbacks of the program itself.
class CProg
{
public:
    // A static member found by SharedLibraryGetProc under its class name, CProg, taken from the
    // text before the underscore.
    static EOSSTS CProg_Run(OsXmlCallback* a_p)
    {
        a_p->iValue = 100;
        return OS_STS_SUCCESS;
    }
    static EOSSTS CProg_Sim(SimCallback* a_p)
    {
        a_p->iValue = 101;
        return OS_STS_SUCCESS;
    }
};
// A global function, found by the sim-callback form's last, global try.
EOSSTS Prog_Global(SimCallback* a_p)
{
    a_p->iValue = 102;
    return OS_STS_SUCCESS;
}
// Keeps the members in the program.
volatile void* g_apvKeep[] = {reinterpret_cast<void*>(&CProg::CProg_Run),
                              reinterpret_cast<void*>(&CProg::CProg_Sim),
                              reinterpret_cast<void*>(&Prog_Global)};

namespace
{
typedef int (*PlainFn)();
typedef EOSSTS (*XmlFn)(OsXmlCallback*);
typedef EOSSTS (*SimFn)(SimCallback*);

// The fixture's path without its extension.
std::string WithoutExtension(const std::string& a_path)
{
    // Drops the last three characters, which for the fixture paths is the ".so" extension.
    return a_path.substr(0, a_path.size() - 3);
}
} // namespace

TEST(SharedLibraryLoad, PathWithoutExtensionGetsSoAndPlainExportIsFound)
{
    vymtest::LogCapture log;
    COsFile file;
    EXPECT_FALSE(file.SharedLibraryIsLoaded());
    // The path has no extension; finding FixturePlain shows the loader added ".so".
    ASSERT_EQ(OS_STS_SUCCESS, file.SharedLibraryLoad(WithoutExtension(VYMFIX_CALLBACKS).c_str(),
                                                     EOSFILEOPEN_NEW, nullptr, 0));
    EXPECT_TRUE(file.SharedLibraryIsLoaded());
    PlainFn pfn = reinterpret_cast<PlainFn>(
        file.SharedLibraryGetProc("FixturePlain", OS_FILE_MODULE_SELF, EOSFILEPROC_PLAIN));
    ASSERT_NE(nullptr, pfn);
    EXPECT_EQ(42, pfn());
    EXPECT_EQ(nullptr, file.SharedLibraryGetProc("NoSuchExport", OS_FILE_MODULE_SELF, EOSFILEPROC_PLAIN));
    EXPECT_TRUE(log.Contains("LoadLibrary(" + WithoutExtension(VYMFIX_CALLBACKS) + ") - new"));
    EXPECT_TRUE(log.Contains("LoadLibrary succeeded...<"));
    EXPECT_TRUE(log.Contains("SharedLibrary: load "));
    file.SharedLibraryFree();
    EXPECT_FALSE(file.SharedLibraryIsLoaded());
    EXPECT_TRUE(log.Contains("SharedLibrary: free "));
}

TEST(SharedLibraryLoad, ArgumentErrorsAndTheirOrder)
{
    vymtest::LogCapture log;
    COsFile file;
    // The alternate's check comes before the path's.
    EXPECT_EQ(OS_STS_FAIL, file.SharedLibraryLoad(nullptr, EOSFILEOPEN_NEW, "_x", 0));
    EXPECT_EQ(1, log.Count("Alternate library must started with + sign"));
    EXPECT_EQ(OS_STS_BADARG, file.SharedLibraryLoad(nullptr, EOSFILEOPEN_NEW, nullptr, 0));
    EXPECT_EQ(1, log.Count("a_szLibrary is NULL..."));
    EXPECT_EQ(OS_STS_BADARG,
              file.SharedLibraryLoad(VYMFIX_CALLBACKS, static_cast<EOSFILEOPEN>(3), nullptr, 0));
    EXPECT_EQ(1, log.Count("Unrecognized a_eosfileopen...3"));
    EXPECT_FALSE(file.SharedLibraryIsLoaded());
}

TEST(SharedLibraryLoad, MissingLibraryFailsAndAlternateIsTriedOnce)
{
    vymtest::TempDir dir;
    vymtest::LogCapture log;
    COsFile file;
    std::string missing = dir.File("nothing_here");
    EXPECT_EQ(OS_STS_FAIL, file.SharedLibraryLoad(missing.c_str(), EOSFILEOPEN_NEW, nullptr, 0));
    EXPECT_TRUE(log.Contains("LoadLibrary failed...<" + missing + ">"));
    EXPECT_FALSE(file.SharedLibraryIsLoaded());

    // vymfix_missing does not exist; vymfix_missing_b does.
    std::string base = WithoutExtension(VYMFIX_MISSING_B);
    // Also drops "_b", so base names the missing library; "+_b" tells the loader to retry with
    // "_b" appended.
    base = base.substr(0, base.size() - 2);
    log.Clear();
    ASSERT_EQ(OS_STS_SUCCESS, file.SharedLibraryLoad(base.c_str(), EOSFILEOPEN_NEW, "+_b", 1));
    EXPECT_TRUE(log.Contains("SharedLibraryLoad(" + base + "_b,1,,0x0)"));
    PlainFn pfn = reinterpret_cast<PlainFn>(
        file.SharedLibraryGetProc("FixtureAlternate", OS_FILE_MODULE_SELF, EOSFILEPROC_PLAIN));
    ASSERT_NE(nullptr, pfn);
    EXPECT_EQ(7, pfn());
    file.SharedLibraryFree();

    // The alternate has no alternate of its own.
    log.Clear();
    // One failed attempt and one retry with "_zz" appended, then no more: the log holds two calls.
    EXPECT_EQ(OS_STS_FAIL, file.SharedLibraryLoad(missing.c_str(), EOSFILEOPEN_NEW, "+_zz", 0));
    EXPECT_EQ(2, log.Count("SharedLibraryLoad("));
    EXPECT_TRUE(log.Contains("LoadLibrary failed...<" + missing + "_zz>"));
}

TEST(SharedLibraryLoad, ExistingModeFindsOnlyLoadedLibrariesAndNeverUnloadsThem)
{
    vymtest::LogCapture log;
    COsFile other;
    // In existing mode a library not yet loaded by anyone is not found.
    EXPECT_EQ(OS_STS_FAIL, other.SharedLibraryLoad(VYMFIX_MISSING_B, EOSFILEOPEN_EXISTING, nullptr, 0));
    EXPECT_FALSE(log.Contains("m_posfileimpl"));
    EXPECT_FALSE(other.SharedLibraryIsLoaded());

    COsFile owner;
    ASSERT_EQ(OS_STS_SUCCESS, owner.SharedLibraryLoad(VYMFIX_MISSING_B, EOSFILEOPEN_NEW, nullptr, 0));
    {
        // The inner scope destroys finder while owner still holds the library.
        COsFile finder;
        ASSERT_EQ(OS_STS_SUCCESS,
                  finder.SharedLibraryLoad(VYMFIX_MISSING_B, EOSFILEOPEN_EXISTING, nullptr, 0));
        EXPECT_TRUE(log.Contains("LoadLibrary(" + std::string(VYMFIX_MISSING_B) + ") - existing"));
        // The finder goes; the library stays loaded for its owner.
    }
    PlainFn pfn = reinterpret_cast<PlainFn>(
        owner.SharedLibraryGetProc("FixtureAlternate", OS_FILE_MODULE_SELF, EOSFILEPROC_PLAIN));
    ASSERT_NE(nullptr, pfn);
    EXPECT_EQ(7, pfn());
    // The library is still loaded for owner, so a new existing-mode lookup finds it again.
    COsFile again;
    EXPECT_EQ(OS_STS_SUCCESS, again.SharedLibraryLoad(VYMFIX_MISSING_B, EOSFILEOPEN_EXISTING, nullptr, 0));
}

TEST(SharedLibraryLoad, OwnFolderFlagResolvesDependenciesBesideTheLibrary)
{
    // If LD_LIBRARY_PATH already leads to the folder, the first load below would succeed and the
    // test would prove nothing.
    if (getenv("LD_LIBRARY_PATH") != nullptr &&
        std::string(getenv("LD_LIBRARY_PATH")).find("ownfolder") != std::string::npos)
    {
        GTEST_SKIP() << "LD_LIBRARY_PATH already leads to the dependency";
    }
    COsFile file;
    // Without the flag the loader's search order does not know the folder.
    EXPECT_EQ(OS_STS_FAIL, file.SharedLibraryLoad(VYMFIX_USER, EOSFILEOPEN_NEW, nullptr, 0));
    // With the flag, the library's own folder is searched for its dependencies.
    ASSERT_EQ(OS_STS_SUCCESS, file.SharedLibraryLoad(VYMFIX_USER, EOSFILEOPEN_NEW, nullptr,
                                                     OS_FILE_LOAD_ALTERED_SEARCH_PATH));
    PlainFn pfn = reinterpret_cast<PlainFn>(
        file.SharedLibraryGetProc("FixtureUser", OS_FILE_MODULE_SELF, EOSFILEPROC_PLAIN));
    ASSERT_NE(nullptr, pfn);
    EXPECT_EQ(12, pfn());
}

TEST(SharedLibraryLoad, ArgumentsArePublishedBeforeEveryNewLoadOnly)
{
    // The variable is removed for the test.
    vymtest::EnvGuard published("VYM_OSSERVICESARGUMENTS", nullptr);
    // Nothing to hand on yet: a new load publishes nothing.
    COsFile empty;
    EXPECT_EQ(OS_STS_SUCCESS, empty.SharedLibraryLoad(VYMFIX_CALLBACKS, EOSFILEOPEN_NEW, nullptr, 0));
    EXPECT_EQ(nullptr, getenv("VYM_OSSERVICESARGUMENTS"));
    empty.SharedLibraryFree();

    // Once arguments exist, a failed existing-mode load publishes nothing, but a new load sets
    // VYM_OSSERVICESARGUMENTS.
    ArgumentsBuild("/tmp/vymfix.log", "m200", "1", nullptr, nullptr, true);
    COsFile finder;
    EXPECT_EQ(OS_STS_FAIL, finder.SharedLibraryLoad(VYMFIX_CALLBACKS, EOSFILEOPEN_EXISTING, nullptr, 0));
    EXPECT_EQ(nullptr, getenv("VYM_OSSERVICESARGUMENTS"));
    COsFile file;
    EXPECT_EQ(OS_STS_SUCCESS, file.SharedLibraryLoad(VYMFIX_CALLBACKS, EOSFILEOPEN_NEW, nullptr, 0));
    EXPECT_NE(nullptr, getenv("VYM_OSSERVICESARGUMENTS"));
    // Removes the published variable again.
    ArgumentsClearEnvironment();
}

TEST(SharedLibraryGetProc, DecoratedFormsFindStaticMembersOfEveryAccessAndScope)
{
    COsFile file;
    ASSERT_EQ(OS_STS_SUCCESS, file.SharedLibraryLoad(VYMFIX_CALLBACKS, EOSFILEOPEN_NEW, nullptr, 0));
    struct Case
    {
        const char* szProcedure;
        EOSFILEPROC eosfileproc;
        int iExpected; // what the callback stores; 0: not found
    };
    const Case cases[] = {
        {"CScan_Open", EOSFILEPROC_OSXMLCALLBACK, 1},   // public
        {"CScan_Hidden", EOSFILEPROC_OSXMLCALLBACK, 3}, // private
        {"CScan_Close", EOSFILEPROC_SIMCALLBACK, 2},    // protected
        {"ns::CDev_Start", EOSFILEPROC_OSXMLCALLBACK, 4},
        {"Sim_Global", EOSFILEPROC_SIMCALLBACK, 5},     // the global function, last try
        {"ns::Sim_Scoped", EOSFILEPROC_SIMCALLBACK, 6}, // a function of the namespace
        {"CScan_Open", EOSFILEPROC_SIMCALLBACK, 0},     // wrong record type
        {"CScan_Close", EOSFILEPROC_OSXMLCALLBACK, 0},
        {"Sim_Global", EOSFILEPROC_OSXMLCALLBACK, 0}, // form 2 has no global try
        {"CDev_Start", EOSFILEPROC_OSXMLCALLBACK, 0}, // the namespace is part of the name
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szProcedure);
        // SCOPED_TRACE adds the procedure name to every failure inside the loop.
        void* pv = file.SharedLibraryGetProc(c.szProcedure, OS_FILE_MODULE_SELF, c.eosfileproc);
        if (c.iExpected == 0)
        {
            EXPECT_EQ(nullptr, pv);
            continue;
        }
        ASSERT_NE(nullptr, pv);
        if (c.eosfileproc == EOSFILEPROC_OSXMLCALLBACK)
        {
            OsXmlCallback cb{0};
            EXPECT_EQ(OS_STS_SUCCESS, reinterpret_cast<XmlFn>(pv)(&cb));
            EXPECT_EQ(c.iExpected, cb.iValue);
        }
        else
        {
            SimCallback cb{0};
            EXPECT_EQ(OS_STS_SUCCESS, reinterpret_cast<SimFn>(pv)(&cb));
            EXPECT_EQ(c.iExpected, cb.iValue);
        }
    }
}

TEST(SharedLibraryGetProc, FailuresAndTheirMessages)
{
    vymtest::LogCapture log;
    COsFile file;
    // Before any library is loaded there is no module to search.
    EXPECT_EQ(nullptr,
              file.SharedLibraryGetProc("CScan_Open", OS_FILE_MODULE_SELF, EOSFILEPROC_OSXMLCALLBACK));
    EXPECT_EQ(1, log.Count("Must open a library first..."));
    ASSERT_EQ(OS_STS_SUCCESS, file.SharedLibraryLoad(VYMFIX_CALLBACKS, EOSFILEOPEN_NEW, nullptr, 0));
    EXPECT_EQ(nullptr, file.SharedLibraryGetProc(nullptr, OS_FILE_MODULE_SELF, EOSFILEPROC_PLAIN));
    EXPECT_EQ(1, log.Count("a_szProcedure is NULL..."));
    // A name without an underscore is rejected before any lookup, whether or not a namespace
    // precedes it.
    EXPECT_EQ(nullptr, file.SharedLibraryGetProc("Open", OS_FILE_MODULE_SELF, EOSFILEPROC_OSXMLCALLBACK));
    EXPECT_EQ(1, log.Count("Badly constructed szProcedure...<Open>"));
    EXPECT_EQ(nullptr, file.SharedLibraryGetProc("ns::Open", OS_FILE_MODULE_SELF, EOSFILEPROC_SIMCALLBACK));
    EXPECT_EQ(1, log.Count("Badly constructed szProcedure...<ns::Open>"));
    EXPECT_EQ(nullptr,
              file.SharedLibraryGetProc("Scan_Missing", OS_FILE_MODULE_SELF, EOSFILEPROC_OSXMLCALLBACK));
    // The class in the decorated name is the text before the underscore, "Scan", and the record
    // type is encoded as its argument.
    EXPECT_EQ(1, log.Count("::GetProcAddress failed...<_ZN4Scan12Scan_MissingEP13OsXmlCallback>"));
    // Form 3 names the global function it tried last.
    EXPECT_EQ(nullptr,
              file.SharedLibraryGetProc("Scan_Missing", OS_FILE_MODULE_SELF, EOSFILEPROC_SIMCALLBACK));
    EXPECT_EQ(1, log.Count("::GetProcAddress failed...<_Z12Scan_MissingP11SimCallback>"));
    EXPECT_EQ(nullptr,
              file.SharedLibraryGetProc("CScan_Open", OS_FILE_MODULE_SELF, static_cast<EOSFILEPROC>(4)));
    EXPECT_EQ(1, log.Count("Unrecognized 4..."));
}

TEST(SharedLibraryGetProc, CallbacksOfTheProgramItself)
{
    COsFile file;
    // The program's own module; its symbols are exported, so its callbacks can be found.
    void* pvProgram = OsFileProgramModule();
    ASSERT_NE(nullptr, pvProgram);
    // Any module handle is searched as given, whether or not the object holds a library.
    void* pv = file.SharedLibraryGetProc("CProg_Run", pvProgram, EOSFILEPROC_OSXMLCALLBACK);
    ASSERT_NE(nullptr, pv);
    OsXmlCallback xml{0};
    EXPECT_EQ(OS_STS_SUCCESS, reinterpret_cast<XmlFn>(pv)(&xml));
    EXPECT_EQ(100, xml.iValue);
    SimCallback sim{0};
    pv = file.SharedLibraryGetProc("CProg_Sim", pvProgram, EOSFILEPROC_SIMCALLBACK);
    ASSERT_NE(nullptr, pv);
    reinterpret_cast<SimFn>(pv)(&sim);
    EXPECT_EQ(101, sim.iValue);
    pv = file.SharedLibraryGetProc("Prog_Global", pvProgram, EOSFILEPROC_SIMCALLBACK);
    ASSERT_NE(nullptr, pv);
    reinterpret_cast<SimFn>(pv)(&sim);
    EXPECT_EQ(102, sim.iValue);
    // Searching a module that was passed in loads nothing into the object.
    EXPECT_FALSE(file.SharedLibraryIsLoaded());
}

TEST(SharedLibraryExists, NameWithoutExtension)
{
    vymtest::LogCapture log;
    std::string base = WithoutExtension(VYMFIX_CALLBACKS);
    // The name without its extension is found.
    EXPECT_TRUE(SharedLibraryExists(base.c_str()));
    EXPECT_FALSE(log.Contains("badly formed name"));
    // Given with its extension, the name is searched with a second one.
    EXPECT_FALSE(SharedLibraryExists(VYMFIX_CALLBACKS));
    EXPECT_EQ(1, log.Count("badly formed name (don't include the extension!)..."));
    // A library that does not exist is not found.
    EXPECT_FALSE(SharedLibraryExists((base + "_none").c_str()));
    EXPECT_FALSE(SharedLibraryExists(nullptr));
    EXPECT_EQ(1, log.Count("a_szFilename is null..."));
    // An empty name is rejected and logged as empty.
    EXPECT_FALSE(SharedLibraryExists(""));
    EXPECT_EQ(1, log.Count("a_szFilename is empty..."));
}
