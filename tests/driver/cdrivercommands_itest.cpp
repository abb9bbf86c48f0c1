// The driver command session against a driver library that records what it receives:
// the seven documents byte for byte, their ids, the judgement of replies, the library path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cdrivercommands.h"
#include "os_cosfile.h"
#include "os_coslasterror.h"
#include "os_cosservices.h"
#include "support/vymtest.h"

namespace fs = std::filesystem;

namespace
{
using ResetProc = void (*)();
using SetReplyProc = void (*)(int, const char*);
using CountProc = int (*)();
using TaskProc = const char* (*)(int);

// Every field of this header is 20 digits wide, so a header is always 91 characters long: 10 for
// "<task id='", 20 digits, 9 for "' reply='", 20 digits, 9 for "' bytes='", 20 digits and 3 for
// "'>\n". The reply field stays all zeros in every task the session sends.
const char* const k_szHeader = "<task id='%020d' reply='00000000000000000000' bytes='%020d'>\n";

// Builds the header the session is expected to send for task a_iId, where a_iBytes is the length
// of the whole document, this header included.
std::string Header(int a_iId, int a_iBytes)
{
    char l_sz[128];
    std::snprintf(l_sz, sizeof(l_sz), k_szHeader, a_iId, a_iBytes);
    return l_sz;
}

// Wraps a_body in a header whose three fields are all zero. These are the reply documents the
// recorder is told to return in the judgement test.
std::string Reply(const std::string& a_body)
{
    return "<task id='00000000000000000000' reply='00000000000000000000' bytes='00000000000000000000'>\n" +
           a_body + "</task>\n";
}

class DriverSession : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The temporary directory is deleted in TearDownTestSuite, after the services are stopped
        // and the library is unloaded.
        s_pdir = new vymtest::TempDir();
        // Both variables are set before OsServicesStart, so the system and application data
        // directories resolve inside the temporary directory.
        setenv("VYM_SYSTEMDIR", s_pdir->File("sys").c_str(), 1);
        setenv("VYM_APPDATADIR", s_pdir->File("data").c_str(), 1);
        // The layout sys/qelto/vym_<model>/lib matches the paths that InitFailures expects Init to
        // try, so Init("rec") finds this copy of the recorder.
        std::string l_lib = s_pdir->File("sys/qelto/vym_rec/lib");
        fs::create_directories(l_lib);
        fs::copy_file(VYM_RECORDER, l_lib + "/driver.so");
        OsServicesStart(nullptr,
                        "<arguments>\n\t<uniquename>drivertest</uniquename>\n\t<entity>application</entity>\n"
                        "\t<inherit>false</inherit>\n</arguments>");
        // Held for the whole suite, so that every session finds the same recorder.
        s_plib = new COsFile();
        // The path is given without the .so suffix, in the same form that Init logs when it fails
        // to load a driver.
        ASSERT_EQ(s_plib->SharedLibraryLoad((l_lib + "/driver").c_str(), EOSFILEOPEN_NEW, nullptr, 0), 0u);
        s_pfnReset = reinterpret_cast<ResetProc>(
            s_plib->SharedLibraryGetProc("RecorderReset", OS_FILE_MODULE_SELF, EOSFILEPROC_PLAIN));
        s_pfnSetReply = reinterpret_cast<SetReplyProc>(
            s_plib->SharedLibraryGetProc("RecorderSetReply", OS_FILE_MODULE_SELF, EOSFILEPROC_PLAIN));
        s_pfnCount = reinterpret_cast<CountProc>(
            s_plib->SharedLibraryGetProc("RecorderCount", OS_FILE_MODULE_SELF, EOSFILEPROC_PLAIN));
        s_pfnTask = reinterpret_cast<TaskProc>(
            s_plib->SharedLibraryGetProc("RecorderTask", OS_FILE_MODULE_SELF, EOSFILEPROC_PLAIN));
        // Every later test calls these four pointers without checking them.
        ASSERT_TRUE(s_pfnReset && s_pfnSetReply && s_pfnCount && s_pfnTask);
    }

    static void TearDownTestSuite()
    {
        delete s_plib;
        OsServicesStop();
        delete s_pdir;
    }

    // Clears the recorded tasks and any reply overrides, so in each test Task(0) is the first
    // document that test sent.
    void SetUp() override { s_pfnReset(); }

    // Returns "" for an index past the recorded tasks, because building a std::string from a null
    // pointer is undefined. A missing task then fails its comparison instead.
    static std::string Task(int a_iCall)
    {
        const char* l_sz = s_pfnTask(a_iCall);
        return l_sz != nullptr ? l_sz : "";
    }

    static vymtest::TempDir* s_pdir;
    static COsFile* s_plib;
    static ResetProc s_pfnReset;
    static SetReplyProc s_pfnSetReply;
    static CountProc s_pfnCount;
    static TaskProc s_pfnTask;
};

vymtest::TempDir* DriverSession::s_pdir = nullptr;
COsFile* DriverSession::s_plib = nullptr;
ResetProc DriverSession::s_pfnReset = nullptr;
SetReplyProc DriverSession::s_pfnSetReply = nullptr;
CountProc DriverSession::s_pfnCount = nullptr;
TaskProc DriverSession::s_pfnTask = nullptr;

TEST_F(DriverSession, FullPassSendsTheSevenDocumentsByteForByte)
{
    // The &, < and > in the name let the downloadbegin check below show that the path is placed
    // into the document as is.
    std::string l_package = s_pdir->File("pkg&<x>_fw.fwpkg");
    // The 1234-byte file is the source of the <datasize>1234</datasize> expected in the
    // downloadbegin task.
    std::ofstream(l_package, std::ios::binary) << std::string(1234, 'p');
    vymtest::LogCapture l_log(1);
    CDriverCommands l_session;
    ASSERT_EQ(l_session.Init("rec"), 0);
    EXPECT_EQ(l_session.InterfaceOpen(), 0);
    EXPECT_EQ(l_session.SessionBegin(), 0);
    EXPECT_EQ(l_session.DownloadBegin(l_package.c_str()), 0);
    EXPECT_EQ(l_session.DownloadRun(), 0);
    EXPECT_EQ(l_session.DownloadEnd(), 0);
    EXPECT_EQ(l_session.SessionEnd(), 0);
    EXPECT_EQ(l_session.InterfaceClose(), 0);
    // Each of the seven calls sends exactly one task.
    ASSERT_EQ(s_pfnCount(), 7);

    for (int l_i = 0; l_i < 7; ++l_i)
    {
        // The prefix is 10 + 20 + 1 = 31 characters. Header(l_i + 1, 0).substr(10, 20) is just the
        // zero-padded id, so call 0 must carry id 1 and call 6 must carry id 7.
        EXPECT_EQ(Task(l_i).substr(0, 31), "<task id='" + Header(l_i + 1, 0).substr(10, 20) + "'");
        // Character 31 is the space. The reply field that follows is 7 + 20 + 1 = 28 characters.
        EXPECT_EQ(Task(l_i).substr(32, 28), "reply='00000000000000000000'");
    }
    const std::string l_session2 =
        "\t<sessionbegin>\n\t\t<monitorbuttonevents>false</monitorbuttonevents>\n"
        "\t\t<language>auto</language>\n\t\t<ui>none</ui>\n\t\t<profileitem>\n"
        "\t\t\t<value><![CDATA[Default]]></value>\n\t\t</profileitem>\n"
        "\t\t<compressionallowed>true</compressionallowed>\n\t</sessionbegin>\n</task>\n";
    // The bytes field counts the whole document: the 91-character header plus the 255-character
    // body gives 346.
    EXPECT_EQ(Task(1), Header(2, 346) + l_session2);
    EXPECT_EQ(Task(1).size(), 346u);
    // The length of this task depends on the temporary path, so its bytes field is taken from the
    // task itself. Only the layout and the unescaped path are checked.
    EXPECT_EQ(Task(2), Header(3, static_cast<int>(Task(2).size())) +
                           "\t<downloadbegin>\n\t\t<datafile>\n\t\t\t<filename>" + l_package +
                           "</filename>\n\t\t\t<datasize>1234</datasize>\n\t\t\t<dataoffset>0</dataoffset>\n"
                           "\t\t</datafile>\n\t</downloadbegin>\n</task>\n");
    struct Fixed
    {
        int call;
        const char* name;
        size_t bytes;
    };
    // Each length is 91 plus the body. For downloadrun: "\t<downloadrun>\n" is 15,
    // "\t</downloadrun>\n" is 16 and "</task>\n" is 8, so 91 + 39 = 130.
    for (const Fixed& l_fixed : {Fixed{3, "downloadrun", 130}, Fixed{4, "downloadend", 130},
                                 Fixed{5, "sessionend", 128}, Fixed{6, "interfaceclose", 136}})
    {
        std::string l_name = l_fixed.name;
        EXPECT_EQ(Task(l_fixed.call), Header(l_fixed.call + 1, static_cast<int>(l_fixed.bytes)) + "\t<" +
                                          l_name + ">\n\t</" + l_name + ">\n</task>\n");
        EXPECT_EQ(Task(l_fixed.call).size(), l_fixed.bytes);
    }
    // Only fragments are matched, because the caller version and the logging level between them
    // are not fixed by this test.
    const std::string& l_open = Task(0);
    EXPECT_NE(
        l_open.find("\t<interfaceopen>\n\t\t<callername>scanflash</callername>\n\t\t<versioncallername>"),
        std::string::npos)
        << l_open;
    EXPECT_NE(l_open.find("\t\t<debug>\n\t\t\t<logging>"), std::string::npos);
    EXPECT_NE(
        l_open.find("</logginglevel>\n\t\t\t<imagesfromscanner>off</imagesfromscanner>\n"
                    "\t\t\t<imagestoapp>off</imagestoapp>\n\t\t</debug>\n\t\t<simulate>\n"
                    "\t\t\t<simulation>false</simulation>\n\t\t</simulate>\n\t</interfaceopen>\n</task>\n"),
        std::string::npos);
    // Each task sent and each reply received is logged exactly once.
    EXPECT_EQ(l_log.Count("<EXE2DRV>"), 7);
    EXPECT_EQ(l_log.Count("<DRV2EXE>"), 7);
}

TEST_F(DriverSession, RepliesAreJudgedByTheirReportStatus)
{
    struct Case
    {
        const char* name;
        std::string reply;
        int32_t result;
        const char* logged;
    };
    // Only the exact text "success" passes, either as a <status> child or as the bare text of
    // <reportstatus>. Other case, trailing space, a missing wrapper, an empty task, a null reply
    // and an unloadable reply all yield 1.
    const Case l_acases[] = {
        {"standard", Reply("\t<reportstatus>\n\t\t<status>success</status>\n\t</reportstatus>\n"), 0,
         nullptr},
        {"bare text", Reply("\t<reportstatus>success</reportstatus>\n"), 0, nullptr},
        {"letter case", Reply("\t<reportstatus>\n\t\t<status>Success</status>\n\t</reportstatus>\n"), 1,
         nullptr},
        {"trailing space", Reply("\t<reportstatus>\n\t\t<status>success </status>\n\t</reportstatus>\n"), 1,
         nullptr},
        {"failure", Reply("\t<reportstatus>\n\t\t<status>fail</status>\n\t</reportstatus>\n"), 1, nullptr},
        {"not wrapped", Reply("\t<status>success</status>\n"), 1, "Fail to get the <reportstatus>..."},
        {"no child", Reply(""), 1, "Fail to get the NodeChild..."},
        {"null", "(null)", 1, "Fail to DocumentLoad...1"},
        {"short", "<a/>", 1, "Fail to DocumentLoad..."},
    };
    for (const Case& l_case : l_acases)
    {
        SCOPED_TRACE(l_case.name);
        s_pfnReset();
        // Call 0 is InterfaceOpen, the only command whose reply is overridden. SessionBegin gets
        // the default success reply.
        s_pfnSetReply(0, l_case.reply.c_str());
        vymtest::LogCapture l_log(1);
        CDriverCommands l_session;
        ASSERT_EQ(l_session.Init("rec"), 0);
        // The nonzero preset shows that InterfaceOpen leaves the last error at 0 even when it
        // judges the reply a failure.
        OsLastErrorSet(77);
        EXPECT_EQ(l_session.InterfaceOpen(), l_case.result);
        EXPECT_EQ(OsLastErrorGet(), 0u);
        if (l_case.logged != nullptr)
        {
            EXPECT_EQ(l_log.Count(l_case.logged), 1) << l_log.Text();
        }
        // The next command still carries the next id.
        EXPECT_EQ(l_session.SessionBegin(), 0);
        // Task(1) is SessionBegin. Id 2 shows that InterfaceOpen used id 1 whatever its reply was.
        EXPECT_EQ(Task(1).substr(10, 20), "00000000000000000002");
    }
}

TEST_F(DriverSession, PackageThatCannotBeOpenedSendsNothing)
{
    vymtest::LogCapture l_log(1);
    CDriverCommands l_session;
    ASSERT_EQ(l_session.Init("rec"), 0);
    ASSERT_EQ(l_session.InterfaceOpen(), 0);
    std::string l_missing = s_pdir->File("missing.fwpkg");
    // The package is opened before anything is sent, so a missing file ends DownloadBegin with 1
    // and no task.
    EXPECT_EQ(l_session.DownloadBegin(l_missing.c_str()), 1);
    EXPECT_EQ(l_log.Count("Failed to open file " + l_missing + "..."), 1);
    // The one recorded task is the InterfaceOpen from above.
    EXPECT_EQ(s_pfnCount(), 1);
    EXPECT_EQ(l_log.Count("<EXE2DRV>"), 1);
    EXPECT_EQ(l_session.SessionEnd(), 0);
    // SessionEnd is the second task sent and carries id 2, so the failed DownloadBegin used up no
    // id.
    EXPECT_EQ(Task(1).substr(10, 20), "00000000000000000002");
}

TEST_F(DriverSession, InitFailures)
{
    struct Case
    {
        const char* model;
        std::string logged;
    };
    const std::string l_sys = s_pdir->File("sys/qelto/");
    // The model name is put after "vym_" in the driver path as given, with a suffix like .fwpkg
    // left on it. The 28-character name is rejected with its own message instead of a load
    // attempt.
    const Case l_acases[] = {
        {"nosuchmodel",
         "LoadLibrary <" + l_sys + "vym_nosuchmodel/lib/driver> could not find or load DLL file..."},
        {"m200.fwpkg",
         "LoadLibrary <" + l_sys + "vym_m200.fwpkg/lib/driver> could not find or load DLL file..."},
        {"abcdefghijklmnopqrstuvwxyz01", "Model name too long...<abcdefghijklmnopqrstuvwxyz01>"},
    };
    for (const Case& l_case : l_acases)
    {
        vymtest::LogCapture l_log(1);
        CDriverCommands l_session;
        EXPECT_EQ(l_session.Init(l_case.model), 1);
        EXPECT_EQ(l_log.Count(l_case.logged), 1) << l_log.Text();
    }
}
} // namespace
