/*
 * Tests the dispatcher built on COsXml. Objects are registered by name and class with
 * DispatchAddObject. DispatchLoad then reads a template whose enter, exit, unknown and unordered
 * properties name procedures as object.function, where either part may also be a hex address. A
 * function name resolves through the symbol class_function, as the refusal messages show.
 * DispatchDocument loads a document and walks it against the template, calling each matched
 * procedure with the object, the template's user value, the caller's argument and the reader.
 * CApp's static procedures record every call, so each test compares the order of calls through
 * Trace. A non-zero status, or an unload during a call, ends the walk.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "os_cosxml.h"
#include "support/vymtest.h"

// Callback procedures are static members named after their class; they stay outside an
// anonymous namespace so that the program exports them for the look-up by name.
class CApp
{
public:
    // One recorded call: the procedure that ran and the callback record's fields, with name and
    // data copied into strings.
    struct Call
    {
        std::string m_proc;
        int32_t m_depth;
        std::string m_name;
        std::string m_data;
        void* m_object;
        void* m_user;
        void* m_argument;
        COsXml* m_owner;
    };
    // Static, so the static procedures can reach them; SetUp empties s_calls and s_stopAt before
    // each test.
    static std::vector<Call> s_calls;
    // The procedure with this name returns s_stopStatus instead of success; an empty name matches
    // none.
    static std::string s_stopAt;
    static EOSSTS s_stopStatus;

    static EOSSTS CApp_Open(OsXmlCallback* a_p) { return Record("Open", a_p); }
    static EOSSTS CApp_Close(OsXmlCallback* a_p) { return Record("Close", a_p); }
    static EOSSTS CApp_A(OsXmlCallback* a_p) { return Record("A", a_p); }
    static EOSSTS CApp_B(OsXmlCallback* a_p) { return Record("B", a_p); }
    static EOSSTS CApp_Unknown(OsXmlCallback* a_p) { return Record("Unknown", a_p); }
    static EOSSTS CApp_Unordered(OsXmlCallback* a_p) { return Record("Unordered", a_p); }
    // Reloads the dispatching document under the walk.
    static EOSSTS CApp_Reload(OsXmlCallback* a_p)
    {
        Record("Reload", a_p);
        // Unloading here frees the text the walk is reading; the dispatcher notices the change and
        // fails the walk.
        a_p->posxml->DocumentUnload();
        return OS_STS_SUCCESS;
    }

    // Renders each call as Proc(name,depth), separated by spaces, so a whole walk compares as one
    // string.
    static std::string Trace()
    {
        std::string l_trace;
        for (const Call& l_call : s_calls)
        {
            l_trace += (l_trace.empty() ? "" : " ") + l_call.m_proc + "(" + l_call.m_name + "," +
                       std::to_string(l_call.m_depth) + ")";
        }
        return l_trace;
    }

private:
    static EOSSTS Record(const char* a_szProc, OsXmlCallback* a_p)
    {
        // Name and data are copied at once because they point into the document, which the
        // dispatcher restores after each call.
        s_calls.push_back({a_szProc, a_p->lDepth, a_p->szName, a_p->szData, a_p->pvObject, a_p->pvNameArg,
                           a_p->pvArgument, a_p->posxml});
        return s_stopAt == a_szProc ? s_stopStatus : OS_STS_SUCCESS;
    }
};
std::vector<CApp::Call> CApp::s_calls;
std::string CApp::s_stopAt;
EOSSTS CApp::s_stopStatus = OS_STS_SUCCESS;

namespace
{
// "app.0x..." naming a procedure by its address.
std::string At(OsXmlCallbackFunction a_pfn, const char* a_szObject = "app")
{
    // The function part is the procedure's address in hex, which the dispatcher accepts in place
    // of a name.
    char l_sz[64];
    std::snprintf(l_sz, sizeof(l_sz), "%s.0x%llx", a_szObject,
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(a_pfn)));
    return l_sz;
}

class DispatchTest : public ::testing::Test
{
protected:
    vymtest::MemScope m_mem;
    vymtest::LogCapture m_log{1};
    COsXml m_xml;
    // m_app is registered as "app", so its address reaches every procedure as pvObject.
    CApp m_app;

    void SetUp() override
    {
        CApp::s_calls.clear();
        CApp::s_stopAt.clear();
        // Every test starts with "app" registered, because DispatchLoad needs the object list
        // before reading a template.
        ASSERT_EQ(m_xml.DispatchAddObject("app", "CApp", &m_app), OS_STS_SUCCESS);
    }

    // cmd (enter Open, exit Close, unknown, unordered) holding a (enter A) and b (enter B).
    std::string Template()
    {
        return "<cmd enter='" + At(CApp::CApp_Open) + "' exit='" + At(CApp::CApp_Close) + "' unknown='" +
               At(CApp::CApp_Unknown) + "' unordered='" + At(CApp::CApp_Unordered) + "'>\n\t<a enter='" +
               At(CApp::CApp_A) + "'/>\n\t<b enter='" + At(CApp::CApp_B) + "'/>\n</cmd>\n";
    }
};
} // namespace

TEST_F(DispatchTest, InOrderDocumentCallsEnterAndExit)
{
    ASSERT_EQ(m_xml.DispatchLoad(Template().c_str(), nullptr), OS_STS_SUCCESS) << m_log.Text();
    const std::string l_doc = "<cmd>\n\t<a/>\n\t<b>text</b>\n</cmd>\n";
    int l_argument = 0;
    // The argument pointer given here reaches every procedure unchanged.
    ASSERT_EQ(m_xml.DispatchDocument(l_doc.c_str(), &l_argument), OS_STS_SUCCESS);
    // Enter procedures run in document order before an element's children; cmd's exit runs after
    // them. Depth counts from 0 at the root.
    EXPECT_EQ(CApp::Trace(), "Open(cmd,0) A(a,1) B(b,1) Close(cmd,0)");
    for (const CApp::Call& l_call : CApp::s_calls)
    {
        EXPECT_EQ(l_call.m_object, &m_app);
        EXPECT_EQ(l_call.m_argument, &l_argument);
        EXPECT_EQ(l_call.m_owner, &m_xml);
    }
    EXPECT_EQ(CApp::s_calls[2].m_data, "text");
    // An element's data is its raw inner text, with its children's markup included.
    EXPECT_EQ(CApp::s_calls[0].m_data, "\n\t<a/>\n\t<b>text</b>\n");
    // The bytes terminated for the calls are back in place.
    EXPECT_STREQ(m_xml.NodeDocumentGet(), "<cmd>\n\t<a/>\n\t<b>text</b>\n</cmd>\n");
    // The cursor is where the walk began, and the same document can go again.
    CApp::s_calls.clear();
    // Dispatch walks the document already loaded, starting from the cursor, which the first walk
    // left on cmd.
    ASSERT_EQ(m_xml.Dispatch(nullptr), OS_STS_SUCCESS);
    EXPECT_EQ(CApp::Trace(), "Open(cmd,0) A(a,1) B(b,1) Close(cmd,0)");
}

TEST_F(DispatchTest, OutOfOrderElementGoesToUnorderedFirst)
{
    ASSERT_EQ(m_xml.DispatchLoad(Template().c_str(), nullptr), OS_STS_SUCCESS);
    // b comes before a, against template order, so unordered runs for b before b's own enter; a
    // then follows normally.
    ASSERT_EQ(m_xml.DispatchDocument("<cmd><b/><a/></cmd>", nullptr), OS_STS_SUCCESS);
    EXPECT_EQ(CApp::Trace(), "Open(cmd,0) Unordered(b,1) B(b,1) A(a,1) Close(cmd,0)");
}

TEST_F(DispatchTest, UnknownElementIsNotDescended)
{
    ASSERT_EQ(m_xml.DispatchLoad(Template().c_str(), nullptr), OS_STS_SUCCESS);
    // c is not in the template: unknown gets it once with its raw inner text, and its a and b
    // children get no calls.
    ASSERT_EQ(m_xml.DispatchDocument("<cmd><a/><c><a/><b/></c></cmd>", nullptr), OS_STS_SUCCESS);
    EXPECT_EQ(CApp::Trace(), "Open(cmd,0) A(a,1) Unknown(c,1) Close(cmd,0)");
    EXPECT_EQ(CApp::s_calls[2].m_data, "<a/><b/>");
}

TEST_F(DispatchTest, UnknownRootGoesToTheTopRecord)
{
    ASSERT_EQ(m_xml.DispatchLoad(Template().c_str(), nullptr), OS_STS_SUCCESS);
    // A root that does not match cmd goes to cmd's unknown procedure, and nothing below it is
    // called.
    ASSERT_EQ(m_xml.DispatchDocument("<other><a/></other>", nullptr), OS_STS_SUCCESS);
    EXPECT_EQ(CApp::Trace(), "Unknown(other,0)");
}

TEST_F(DispatchTest, ChildrenOfALeafTemplateElementGoToItsUnknown)
{
    // a inherits cmd's unknown procedure.
    const std::string l_template =
        "<cmd unknown='" + At(CApp::CApp_Unknown) + "'><a enter='" + At(CApp::CApp_A) + "'/></cmd>";
    // In the template a has no children, so p and q go to the unknown that a inherits from cmd,
    // each at depth 2 with its own text; cmd has no enter here, so the trace begins with A.
    ASSERT_EQ(m_xml.DispatchLoad(l_template.c_str(), nullptr), OS_STS_SUCCESS);
    ASSERT_EQ(m_xml.DispatchDocument("<cmd><a><p>1</p><q>2</q></a></cmd>", nullptr), OS_STS_SUCCESS);
    EXPECT_EQ(CApp::Trace(), "A(a,1) Unknown(p,2) Unknown(q,2)");
    EXPECT_EQ(CApp::s_calls[1].m_data, "1");
    EXPECT_EQ(CApp::s_calls[2].m_data, "2");
}

TEST_F(DispatchTest, NonZeroStatusStopsTheWalk)
{
    ASSERT_EQ(m_xml.DispatchLoad(Template().c_str(), nullptr), OS_STS_SUCCESS);
    CApp::s_stopAt = "A";
    CApp::s_stopStatus = OS_STS_TIMEOUT;
    // A's timeout status becomes DispatchDocument's result, and neither B nor Close runs.
    ASSERT_EQ(m_xml.DispatchDocument("<cmd><a/><b/></cmd>", nullptr), OS_STS_TIMEOUT);
    EXPECT_EQ(CApp::Trace(), "Open(cmd,0) A(a,1)");
    // The cursor is back on the element where the walk began.
    char l_sz[8];
    ASSERT_EQ(m_xml.NodeName(l_sz, sizeof(l_sz)), OS_STS_SUCCESS);
    EXPECT_STREQ(l_sz, "cmd");
    // A null parent shows the walk's pushes were undone even though it stopped early.
    EXPECT_EQ(m_xml.NodeParentGet(), nullptr);
}

TEST_F(DispatchTest, UserValueAndArgumentReachTheProcedure)
{
    // user='0x1234' is read as a pointer value and delivered as pvNameArg.
    const std::string l_template = "<cmd enter='" + At(CApp::CApp_Open) + "' user='0x1234'/>";
    ASSERT_EQ(m_xml.DispatchLoad(l_template.c_str(), nullptr), OS_STS_SUCCESS);
    // 77 is a plain integer cast to a pointer; only its value is compared, never dereferenced.
    ASSERT_EQ(m_xml.DispatchDocument("<cmd/>  ", reinterpret_cast<void*>(77)), OS_STS_SUCCESS);
    ASSERT_EQ(CApp::s_calls.size(), 1u);
    EXPECT_EQ(CApp::s_calls[0].m_user, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(CApp::s_calls[0].m_argument, reinterpret_cast<void*>(77));
}

TEST_F(DispatchTest, ObjectGivenAsNumber)
{
    // The object part may be the object's address in hex instead of a registered name; it must
    // still resolve to m_app.
    char l_szObject[32];
    std::snprintf(l_szObject, sizeof(l_szObject), "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&m_app)));
    const std::string l_template = "<cmd enter='" + At(CApp::CApp_Open, l_szObject) + "'/>";
    ASSERT_EQ(m_xml.DispatchLoad(l_template.c_str(), nullptr), OS_STS_SUCCESS);
    ASSERT_EQ(m_xml.DispatchDocument("<cmd/>  ", nullptr), OS_STS_SUCCESS);
    ASSERT_EQ(CApp::s_calls.size(), 1u);
    EXPECT_EQ(CApp::s_calls[0].m_object, &m_app);
}

TEST_F(DispatchTest, TemplateRefusals)
{
    // Each bad template fails with its own message: no dot, an unregistered object, a zero object
    // or function address, a name with no class_function symbol, and text that does not parse.
    struct
    {
        std::string m_template;
        const char* m_message;
    } const l_cases[] = {
        {"<cmd enter='Open'/>", "callback property must be 'object.function'..."},
        {"<cmd enter='zz.Open'/>", "could not find <zz> in object list. Declare objects in "
                                   "DispatchAddObject() before calling DispatchLoad()"},
        {"<cmd exit='0x0.Open'/>", "object <0x0> evaluates to NULL "},
        {"<cmd unknown='app.0x0'/>", "callback function <0x0> evaluates to NULL"},
        {"<cmd enter='app.Missing'/>", "callback function <CApp_Missing> evaluates to NULL"},
        {"<cmd", "DocumentLoad failed..."},
    };
    for (const auto& l_case : l_cases)
    {
        SCOPED_TRACE(l_case.m_template);
        m_log.Clear();
        EXPECT_EQ(m_xml.DispatchLoad(l_case.m_template.c_str(), nullptr), OS_STS_FAIL);
        EXPECT_EQ(m_log.Count(l_case.m_message), 1) << m_log.Text();
    }
    // The length-taking and terminated overloads log the null template with messages that differ
    // only in case.
    EXPECT_EQ(m_xml.DispatchLoad(nullptr, 5, nullptr), OS_STS_FAIL);
    EXPECT_EQ(m_xml.DispatchLoad(static_cast<const char*>(nullptr), nullptr), OS_STS_FAIL);
    EXPECT_EQ(m_log.Count("a_szTemplate is NULL..."), 1);
    EXPECT_EQ(m_log.Count("a_szTemplate is null..."), 1);

    // A reader with no registered objects refuses any template naming one.
    COsXml l_fresh;
    EXPECT_EQ(l_fresh.DispatchLoad("<cmd enter='app.Open'/>", nullptr), OS_STS_FAIL);
    EXPECT_EQ(m_log.Count("Must call DispatchAddObject first (null list)..."), 1);
}

TEST_F(DispatchTest, ObjectMapChecksAndGrowth)
{
    // An empty or null name and a null object are refused, each with its own message.
    EXPECT_EQ(m_xml.DispatchAddObject("", "C", &m_app), OS_STS_FAIL);
    EXPECT_EQ(m_xml.DispatchAddObject("o", nullptr, &m_app), OS_STS_FAIL);
    EXPECT_EQ(m_xml.DispatchAddObject("o", "C", nullptr), OS_STS_FAIL);
    EXPECT_EQ(m_log.Count("a_szObjectName is null or empty..."), 1);
    EXPECT_EQ(m_log.Count("a_szClassName is null or empty..."), 1);
    EXPECT_EQ(m_log.Count("a_pvDispatchObj is null..."), 1);

    // "app" is the first; 254 more fill the first block, the next one grows it.
    static std::vector<std::string> s_names;
    s_names.clear();
    for (int l_i = 0; l_i < 300; ++l_i)
    {
        s_names.push_back("obj" + std::to_string(l_i));
    }
    // After app and these 254, 255 entries are registered and no growth is logged.
    for (int l_i = 0; l_i < 254; ++l_i)
    {
        ASSERT_EQ(m_xml.DispatchAddObject(s_names[l_i].c_str(), "CApp", &m_app), OS_STS_SUCCESS);
    }
    EXPECT_EQ(m_log.Count("xml>>> growing the dispatch object map"), 0);
    // The next entry logs growth of the map from 256 to 512.
    ASSERT_EQ(m_xml.DispatchAddObject(s_names[254].c_str(), "CApp", &m_app), OS_STS_SUCCESS);
    EXPECT_EQ(m_log.Count("xml>>> growing the dispatch object map...256 -> 512"), 1);
    for (int l_i = 255; l_i < 300; ++l_i)
    {
        ASSERT_EQ(m_xml.DispatchAddObject(s_names[l_i].c_str(), "CApp", &m_app), OS_STS_SUCCESS);
    }
    // An entry added after growth still resolves by name.
    const std::string l_template = "<cmd enter='" + At(CApp::CApp_Open, "obj299") + "'/>";
    ASSERT_EQ(m_xml.DispatchLoad(l_template.c_str(), nullptr), OS_STS_SUCCESS) << m_log.Text();
    ASSERT_EQ(m_xml.DispatchDocument("<cmd/>  ", nullptr), OS_STS_SUCCESS);
    EXPECT_EQ(CApp::Trace(), "Open(cmd,0)");
    // As with AtomGrowthSet, each call returns the step in force before it: 100 is not taken, and
    // 1024 is.
    EXPECT_EQ(m_xml.DispatchGrowthSet(100), 256);
    EXPECT_EQ(m_xml.DispatchGrowthSet(1024), 256);
    EXPECT_EQ(m_xml.DispatchGrowthSet(256), 1024);
}

TEST_F(DispatchTest, SkipAndUnloadRefuseTheWalk)
{
    ASSERT_EQ(m_xml.DispatchLoad(Template().c_str(), nullptr), OS_STS_SUCCESS);
    // A plain DocumentLoad already sets state 2; DispatchSkip moves it to 3 and logs, since the
    // state was not free.
    ASSERT_EQ(m_xml.DocumentLoad("<cmd><a/></cmd>"), OS_STS_SUCCESS);
    EXPECT_EQ(m_xml.DispatchState(), 2);
    m_xml.DispatchSkip();
    EXPECT_EQ(m_log.Count("Setting to skip something that wasn't free..."), 1);
    EXPECT_EQ(m_xml.DispatchState(), 3);
    // In state 3 Dispatch refuses, and no procedure runs.
    EXPECT_EQ(m_xml.Dispatch(nullptr), OS_STS_FAIL);
    EXPECT_EQ(m_log.Count("Must call DispatchLoad first..."), 1);
    EXPECT_TRUE(CApp::s_calls.empty());
    // A new load makes the document dispatchable again.
    ASSERT_EQ(m_xml.DispatchDocument("<cmd><a/></cmd>", nullptr), OS_STS_SUCCESS);
    EXPECT_EQ(CApp::Trace(), "Open(cmd,0) A(a,1) Close(cmd,0)");

    m_xml.DocumentUnload();
    EXPECT_EQ(m_xml.Dispatch(nullptr), OS_STS_FAIL);
    EXPECT_EQ(m_log.Count("Must call DispatchLoad first..."), 2);

    // DispatchUnload drops the template and the object map together, so a later DispatchLoad finds
    // no objects.
    EXPECT_EQ(m_xml.DispatchUnload(), OS_STS_SUCCESS);
    ASSERT_EQ(m_xml.DocumentLoad("<cmd><a/></cmd>"), OS_STS_SUCCESS);
    EXPECT_EQ(m_xml.Dispatch(nullptr), OS_STS_FAIL);
    EXPECT_EQ(m_log.Count("Must call DispatchLoad first..."), 3);
    // The object map went with the template.
    EXPECT_EQ(m_xml.DispatchLoad(Template().c_str(), nullptr), OS_STS_FAIL);
    EXPECT_EQ(m_log.Count("Must call DispatchAddObject first (null list)..."), 1);
}

TEST_F(DispatchTest, NoDocumentLoaded)
{
    ASSERT_EQ(m_xml.DispatchLoad(Template().c_str(), nullptr), OS_STS_SUCCESS);
    // A second reader with no template refuses to dispatch; the log capture is shared, so counts
    // take in both readers.
    COsXml l_other;
    EXPECT_EQ(l_other.Dispatch(nullptr), OS_STS_FAIL);
    EXPECT_EQ(m_log.Count("Must call DispatchLoad first..."), 1);
    EXPECT_EQ(l_other.DispatchDocument(nullptr, nullptr), OS_STS_FAIL);
    EXPECT_EQ(m_log.Count("a_szDocument is null..."), 1);
}

TEST_F(DispatchTest, SeveralTopLevelTemplateElementsDoNotHang)
{
    // zzz matches none of the three top-level template elements and reaches cmd's unknown, and the
    // walk then ends.
    const std::string l_template = "<cmd unknown='" + At(CApp::CApp_Unknown) + "'/><cmd2/><cmd3/>";
    ASSERT_EQ(m_xml.DispatchLoad(l_template.c_str(), nullptr), OS_STS_SUCCESS);
    ASSERT_EQ(m_xml.DispatchDocument("<zzz/>  ", nullptr), OS_STS_SUCCESS);
    EXPECT_EQ(CApp::Trace(), "Unknown(zzz,0)");
}

TEST_F(DispatchTest, ProcedureThatUnloadsTheDocumentEndsTheWalk)
{
    const std::string l_template =
        "<cmd enter='" + At(CApp::CApp_Reload) + "'><a enter='" + At(CApp::CApp_A) + "'/></cmd>";
    ASSERT_EQ(m_xml.DispatchLoad(l_template.c_str(), nullptr), OS_STS_SUCCESS);
    // Unloading inside Reload makes the walk fail at once, so a's enter never runs.
    EXPECT_EQ(m_xml.DispatchDocument("<cmd><a/></cmd>", nullptr), OS_STS_FAIL);
    EXPECT_EQ(CApp::Trace(), "Reload(cmd,0)");
    EXPECT_EQ(m_log.Count("xml>>> the document changed during a callback..."), 1);
}

TEST_F(DispatchTest, TemplateAtomsCarryTheirRecords)
{
    // The template is loaded into its own reader, separate from the document that DispatchDocument
    // loads next.
    ASSERT_EQ(m_xml.DispatchLoad(Template().c_str(), nullptr), OS_STS_SUCCESS);
    // The template itself is a reader: dispatch it as a document against itself.
    ASSERT_EQ(m_xml.DispatchDocument(Template().c_str(), nullptr), OS_STS_SUCCESS);
    // Template text dispatched as a document is walked like any other document.
    EXPECT_EQ(CApp::Trace(), "Open(cmd,0) A(a,1) B(b,1) Close(cmd,0)");
    // A loaded document's atoms carry no records.
    ASSERT_EQ(m_xml.NodeCurrentGet()->pCallbacks, nullptr);
}
