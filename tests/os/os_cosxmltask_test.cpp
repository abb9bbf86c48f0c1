/*
 * Checks the exact bytes COsXmlTask writes: a 91-byte task header, body lines indented by depth,
 * and the total length that TaskEnd stamps into the header. In that header the id, reply and bytes
 * fields start at offsets 10, 39 and 68. Calls run in order: TaskBegin, then element and property
 * calls, then TaskEnd. A call that is out of order or has bad arguments logs one line, leaves the
 * text unchanged and raises a sticky error flag. Other tests cover capacity limits, header-less
 * documents from DocumentBegin, reset, and named mode, where the buffer is a per-thread block in
 * the global memory manager.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "os_cosmem.h"
#include "os_costhread.h"
#include "os_cosxmltask.h"
#include "support/vymtest.h"

namespace
{
// Header as TaskBegin(0, 0, ...) writes it: 91 bytes, with the bytes field still twenty '#' until
// TaskEnd stamps it.
const std::string kHeader0 =
    "<task id='00000000000000000000' reply='00000000000000000000' bytes='####################'>\n";

// The largest unsigned long long has 20 digits, so the 32-byte buffer never truncates and every
// field comes out exactly 20 wide.
std::string Digits20(unsigned long long a_value)
{
    char l_sz[32];
    std::snprintf(l_sz, sizeof(l_sz), "%020llu", a_value);
    return l_sz;
}

// a_bytes is a string so callers can pass either Digits20 of a length or the unstamped run of '#'.
std::string Header(unsigned long long a_id, unsigned long long a_reply, const std::string& a_bytes)
{
    return "<task id='" + Digits20(a_id) + "' reply='" + Digits20(a_reply) + "' bytes='" + a_bytes + "'>\n";
}

class XmlTaskTest : public ::testing::Test
{
protected:
    // A fresh memory manager and log (debug word 1) per test, installed as the globals the writer
    // uses, so log counts start from zero.
    vymtest::MemScope m_mem;
    vymtest::LogCapture m_log{1};

    // Reads exactly TaskGetLength bytes; a plain document's length also counts its zero byte,
    // which is why those tests build strings from the pointer instead.
    static std::string Text(COsXmlTask& a_task)
    {
        return std::string(a_task.TaskGetText(), a_task.TaskGetLength());
    }
};
} // namespace

TEST_F(XmlTaskTest, EmptyTaskIs99BytesWithLengthStamped)
{
    COsXmlTask l_task;
    l_task.TaskBegin(0, 0, nullptr);
    ASSERT_EQ(l_task.TaskGetLength(), 91u);
    EXPECT_EQ(Text(l_task), kHeader0);
    l_task.TaskEnd();
    // TaskEnd adds '</task>\n' (8 bytes), so 91 + 8 = 99, and that total is written into the bytes
    // field.
    EXPECT_EQ(l_task.TaskGetLength(), 99u);
    EXPECT_EQ(Text(l_task), Header(0, 0, Digits20(99)) + "</task>\n");
    // The text is followed by a zero byte.
    EXPECT_EQ(l_task.TaskGetText()[99], '\0');
    EXPECT_EQ(std::strlen(l_task.TaskGetText()), 99u);
    EXPECT_FALSE(l_task.TaskGetError(false));
}

TEST_F(XmlTaskTest, HeaderFieldOffsets)
{
    COsXmlTask l_task;
    l_task.TaskBegin(123, 456, nullptr);
    const std::string l_text = Text(l_task);
    ASSERT_EQ(l_text.size(), 91u);
    // '<task id=\'' is 10 characters, so the id digits span 10..29; 9 more for "' reply='" puts
    // reply at 39, 9 more puts bytes at 68, and "'>" leaves the newline at 90.
    EXPECT_EQ(l_text.substr(10, 20), Digits20(123));
    EXPECT_EQ(l_text.substr(39, 20), Digits20(456));
    EXPECT_EQ(l_text.substr(68, 20), std::string(20, '#'));
    EXPECT_EQ(l_text[90], '\n');
}

TEST_F(XmlTaskTest, StatusDocumentMatchesStandardReplyStructure)
{
    COsXmlTask l_task;
    // A non-null status makes TaskBegin emit a reportstatus block at depth 1; the stamped length
    // covers header, that block and the closing tag.
    l_task.TaskBegin(7, 3, "fail");
    l_task.TaskEnd();
    const std::string l_body = "\t<reportstatus>\n\t\t<status>fail</status>\n\t</reportstatus>\n</task>\n";
    const std::string l_expected = Header(7, 3, Digits20(91 + l_body.size())) + l_body;
    EXPECT_EQ(Text(l_task), l_expected);
    EXPECT_EQ(l_task.TaskGetLength(), l_expected.size());
}

TEST_F(XmlTaskTest, StandardRepliesByteForByte)
{
    // The canned replies end without a newline, and their stamped count is one below the string
    // size: 157 for the 158-character success reply, 154 for the 155-character fail reply.
    const std::string l_success = OsXmlTaskReplySuccess();
    const std::string l_fail = OsXmlTaskReplyFail();
    EXPECT_EQ(l_success, Header(0, 0, Digits20(157)) +
                             "\t<reportstatus>\n\t\t<status>success</status>\n\t</reportstatus>\n</task>");
    EXPECT_EQ(l_success.size(), 158u);
    EXPECT_EQ(l_fail, Header(0, 0, Digits20(154)) +
                          "\t<reportstatus>\n\t\t<status>fail</status>\n\t</reportstatus>\n</task>");
    EXPECT_EQ(l_fail.size(), 155u);
}

TEST_F(XmlTaskTest, BodyLinesAndLeafForms)
{
    COsXmlTask l_task;
    l_task.TaskBegin(1, 0, nullptr);
    // Depth n indents with n tabs and its children go one deeper; only depth 1 is accepted right
    // under the task element.
    l_task.TagBegin("downloadbegin", 1);
    l_task.PropertyText("path", "/tmp/m200_fw.fwpkg");
    l_task.PropertyNumber("size", -42);
    // Reals come out with six decimal places.
    l_task.PropertyReal("ratio", 1.5);
    l_task.PropertyCdata("raw", "a<b");
    // PropertyAuto used CDATA for a value containing '>' and plain text for a value of letters
    // only.
    l_task.PropertyAuto("autocdata", "x>y");
    l_task.PropertyAuto("autoplain", "letters");
    // The value is written as eight zero-padded lowercase hex digits: 3054 becomes 00000bee.
    l_task.PropertyPointer("ptr", 3054);
    // A true third argument drops the indentation, as the '<flat>' line shows.
    l_task.PropertyText("flat", "v", true);
    l_task.TagBegin("inner", 2);
    l_task.PropertyText("deep", "d");
    l_task.TagEnd("inner");
    l_task.TagEnd("downloadbegin");
    l_task.TaskEnd();
    const std::string l_body = "\t<downloadbegin>\n"
                               "\t\t<path>/tmp/m200_fw.fwpkg</path>\n"
                               "\t\t<size>-42</size>\n"
                               "\t\t<ratio>1.500000</ratio>\n"
                               "\t\t<raw><![CDATA[a<b]]></raw>\n"
                               "\t\t<autocdata><![CDATA[x>y]]></autocdata>\n"
                               "\t\t<autoplain>letters</autoplain>\n"
                               "\t\t<ptr>00000bee</ptr>\n"
                               "<flat>v</flat>\n"
                               "\t\t<inner>\n"
                               "\t\t\t<deep>d</deep>\n"
                               "\t\t</inner>\n"
                               "\t</downloadbegin>\n"
                               "</task>\n";
    EXPECT_EQ(Text(l_task), Header(1, 0, Digits20(91 + l_body.size())) + l_body);
    EXPECT_FALSE(l_task.TaskGetError(false));
}

TEST_F(XmlTaskTest, IdAndReplyStampsAfterEndChangeOnlyTheirDigits)
{
    COsXmlTask l_task;
    l_task.TaskBegin(0, 0, "success");
    l_task.TaskEnd();
    std::string l_before = Text(l_task);
    // Stamping after TaskEnd rewrites only the 20-digit id field at offset 10 and the reply field
    // at 39; the stamped length and everything else stay as they were.
    l_task.TaskSetId(42);
    l_task.TaskSetReply(9);
    std::string l_after = Text(l_task);
    l_before.replace(10, 20, Digits20(42));
    l_before.replace(39, 20, Digits20(9));
    EXPECT_EQ(l_after, l_before);
    EXPECT_FALSE(l_task.TaskGetError(false));
}

// One refusal scenario: a label for the trace, the call that must be refused, and a fragment that
// must appear in exactly one log line.
struct RefusalCase
{
    const char* m_name;
    void (*m_run)(COsXmlTask&);
    const char* m_message;
};

TEST_F(XmlTaskTest, RefusalsLogSetErrorAndLeaveDocument)
{
    // Captureless lambdas convert to the plain function pointer m_run. The indented property form
    // needs an open element, while the flat form is accepted directly under the task element in
    // later tests.
    const RefusalCase l_cases[] = {
        {"negative id", [](COsXmlTask& t) { t.TaskSetId(-1); }, "xmltask>>> a_nTaskId is negative..."},
        {"negative reply", [](COsXmlTask& t) { t.TaskSetReply(-5); }, "xmltask>>> a_nReplyId is negative..."},
        {"depth skip", [](COsXmlTask& t) { t.TagBegin("x", 2); }, "xmltask>>> depth error...2, must be 1"},
        {"null tag name", [](COsXmlTask& t) { t.TagBegin(nullptr, 1); }, "xmltask>>> a_pszName is null..."},
        {"null end name", [](COsXmlTask& t) { t.TagEnd(nullptr); }, "xmltask>>> a_pszName is null..."},
        {"end without open", [](COsXmlTask& t) { t.TagEnd("x"); }, "xmltask>>> out of order..."},
        {"leaf at top", [](COsXmlTask& t) { t.PropertyText("a", "b"); }, "xmltask>>> out of order..."},
        {"leaf null value", [](COsXmlTask& t) { t.PropertyText("a", nullptr); },
         "xmltask>>> a_pszName or a_pszValue is null..."},
        {"auto null name", [](COsXmlTask& t) { t.PropertyAuto(nullptr, "v"); }, "a_pszName is null..."},
        {"second begin", [](COsXmlTask& t) { t.TaskBegin(1, 1, nullptr); }, "xmltask>>> out of order..."},
        {"insert null", [](COsXmlTask& t) { t.TextInsert(nullptr); }, "xmltask>>> a_pszName is null..."},
        {"document begin", [](COsXmlTask& t) { t.DocumentBegin("d", 0); }, "xmltask>>> out of order..."},
    };
    for (const RefusalCase& l_case : l_cases)
    {
        SCOPED_TRACE(l_case.m_name);
        COsXmlTask l_task;
        // Each case starts from a begun task with no open element.
        l_task.TaskBegin(5, 6, nullptr);
        const std::string l_before = Text(l_task);
        // Emptying the log file first makes the count cover only this call.
        m_log.Clear();
        l_case.m_run(l_task);
        EXPECT_EQ(m_log.Count(l_case.m_message), 1) << m_log.Text();
        EXPECT_EQ(Text(l_task), l_before);
        // TaskGetError(true) returns the flag and clears it, so the following read with false sees
        // it off.
        EXPECT_TRUE(l_task.TaskGetError(true));
        EXPECT_FALSE(l_task.TaskGetError(false));
    }
}

TEST_F(XmlTaskTest, OutOfOrderBeforeBeginAndEndWithOpenElement)
{
    COsXmlTask l_task;
    // Before TaskBegin, the element, end and insert calls are all refused, giving three
    // out-of-order lines.
    l_task.TagBegin("a", 1);
    l_task.TaskEnd();
    l_task.TextInsert("x");
    EXPECT_EQ(m_log.Count("xmltask>>> out of order..."), 3);
    EXPECT_TRUE(l_task.TaskGetError(true));

    l_task.TaskBegin(0, 0, nullptr);
    l_task.TagBegin("a", 1);
    // TaskEnd is refused while '<a>' is open, so the length stays at the header plus '\t<a>\n' (5
    // bytes).
    l_task.TaskEnd();
    EXPECT_EQ(m_log.Count("xmltask>>> out of order..."), 4);
    EXPECT_EQ(l_task.TaskGetLength(), 91u + 5u);
    // The flag is sticky but does not stop later operations.
    l_task.TagEnd("a");
    l_task.TaskEnd();
    EXPECT_TRUE(l_task.TaskGetError(false));
    // 91 header + 5 for '\t<a>\n' + 6 for '\t</a>\n' + 8 for '</task>\n' = 110.
    EXPECT_EQ(Text(l_task), Header(0, 0, Digits20(91 + 5 + 6 + 8)) + "\t<a>\n\t</a>\n</task>\n");
}

TEST_F(XmlTaskTest, StampBeforeAnyTaskIsRefusedWithoutTouchingText)
{
    COsXmlTask l_task;
    // Neither a fresh writer nor a plain document has id or reply fields, so stamping is refused
    // and the text keeps its content.
    l_task.TaskSetId(42);
    EXPECT_TRUE(l_task.TaskGetError(true));
    EXPECT_EQ(l_task.TaskGetText()[0], '\0');

    l_task.DocumentBegin("doc", 0);
    l_task.TaskSetReply(3);
    l_task.DocumentEnd("doc");
    EXPECT_TRUE(l_task.TaskGetError(true));
    EXPECT_EQ(std::string(l_task.TaskGetText()), "<doc>\n</doc>\n");
}

TEST_F(XmlTaskTest, CapacityMinimumAndRequested)
{
    // Requests below 65536 are raised to 65536; larger requests are used as given.
    struct
    {
        uint32_t m_requested;
        uint32_t m_capacity;
    } const l_cases[] = {{0, 65536}, {100, 65536}, {65536, 65536}, {100000, 100000}};
    for (const auto& l_case : l_cases)
    {
        SCOPED_TRACE(l_case.m_requested);
        COsXmlTask l_task(nullptr, l_case.m_requested);
        l_task.TaskBegin(0, 0, nullptr);
        l_task.TagBegin("a", 1);
        // Fill until the writer refuses: the position never reaches the capacity.
        const std::string l_value(1000, 'v');
        uint32_t l_last = 0;
        while (!l_task.TaskGetError(false))
        {
            l_last = l_task.TaskGetLength();
            // Each line here is 1010 bytes: '\t\t<p>' (5), the 1000-byte value, then '</p>\n' (5).
            l_task.PropertyText("p", l_value.c_str());
        }
        // A refused write leaves the position where it was, with the zero byte still after the
        // last accepted line.
        EXPECT_EQ(l_task.TaskGetLength(), l_last);
        EXPECT_LT(l_last, l_case.m_capacity);
        // The refusal must come within one such line of the capacity, allowing five bytes of
        // slack.
        EXPECT_GE(l_last + 1015u, l_case.m_capacity);
        EXPECT_EQ(l_task.TaskGetText()[l_last], '\0');
    }
    // At least one overflow line for each of the four capacity cases.
    EXPECT_GE(m_log.Count("xmltask>>> overflow..."), 4);
}

TEST_F(XmlTaskTest, ClosingLineThatDoesNotFitKeepsHashes)
{
    COsXmlTask l_task(nullptr, 0);
    l_task.TaskBegin(0, 0, nullptr);
    l_task.TagBegin("a", 1);
    // Fill to within 8 bytes of the end with one pasted text.
    const uint32_t l_room = 65536 - l_task.TaskGetLength() - 6 - 4;
    l_task.TextInsert(std::string(l_room, 'x').c_str());
    ASSERT_FALSE(l_task.TaskGetError(false));
    l_task.TagEnd("a");
    ASSERT_FALSE(l_task.TaskGetError(false));
    l_task.TaskEnd();
    EXPECT_TRUE(l_task.TaskGetError(false));
    // The logged figure is where the closing line would end: 65532 + 8 = 65540.
    EXPECT_EQ(m_log.Count("buffer overflow..." + std::to_string(65536 - 4 + 8)), 1) << m_log.Text();
    // Without a successful TaskEnd the bytes field stays all '#'.
    EXPECT_EQ(std::string(l_task.TaskGetText() + 68, 20), std::string(20, '#'));
    // The document counts as ended: a new one may begin.
    l_task.TaskGetError(true);
    l_task.TaskBegin(0, 0, nullptr);
    EXPECT_FALSE(l_task.TaskGetError(false));
}

TEST_F(XmlTaskTest, TextInsertDropsLeadingLineFeedAndTrailingTab)
{
    COsXmlTask l_inner;
    l_inner.DocumentBegin("x", 0);
    l_inner.TaskGetError(true);

    COsXmlTask l_task;
    l_task.TaskBegin(0, 0, nullptr);
    l_task.TagBegin("outer", 1);
    // The leading '\n' and trailing '\t' are dropped, so the pasted line sits between
    // '\t<outer>\n' and '\t</outer>\n' with no blank line or stray tab.
    l_task.TextInsert("\n\t\t<a>1</a>\n\t");
    l_task.TagEnd("outer");
    l_task.TaskEnd();
    const std::string l_body = "\t<outer>\n\t\t<a>1</a>\n\t</outer>\n</task>\n";
    EXPECT_EQ(Text(l_task), Header(0, 0, Digits20(91 + l_body.size())) + l_body);
}

TEST_F(XmlTaskTest, PlainDocumentCountsItsZeroByte)
{
    COsXmlTask l_task;
    // A plain document has no header; at depth 0 DocumentBegin writes '<args>\n' with no
    // indentation.
    l_task.DocumentBegin("args", 0);
    l_task.PropertyText("name", "v", true);
    l_task.DocumentEnd("args");
    const std::string l_text = "<args>\n<name>v</name>\n</args>\n";
    EXPECT_EQ(std::string(l_task.TaskGetText()), l_text);
    // Here the length includes the terminating zero byte, unlike a task document's length.
    EXPECT_EQ(l_task.TaskGetLength(), l_text.size() + 1);
    EXPECT_FALSE(l_task.TaskGetError(false));

    // At depth 1 the lines are indented and children go one deeper.
    l_task.DocumentBegin("sub", 1);
    l_task.PropertyText("k", "v");
    l_task.DocumentEnd("sub");
    EXPECT_EQ(std::string(l_task.TaskGetText()), "\t<sub>\n\t\t<k>v</k>\n\t</sub>\n");
    EXPECT_FALSE(l_task.TaskGetError(false));
    // Then a task document starts over in the same buffer.
    l_task.TaskBegin(2, 0, nullptr);
    l_task.TaskEnd();
    EXPECT_EQ(Text(l_task), Header(2, 0, Digits20(99)) + "</task>\n");
}

TEST_F(XmlTaskTest, ResetForgetsDocumentAndError)
{
    COsXmlTask l_task;
    l_task.TaskBegin(1, 1, "success");
    // Depth 5 directly under the task is refused, giving an error for the reset to clear.
    l_task.TagBegin("x", 5);
    ASSERT_TRUE(l_task.TaskGetError(false));
    // Reset drops both the text and the sticky flag.
    l_task.TaskReset();
    EXPECT_FALSE(l_task.TaskGetError(false));
    EXPECT_EQ(l_task.TaskGetLength(), 0u);
    EXPECT_EQ(l_task.TaskGetText()[0], '\0');
    l_task.TaskBegin(0, 0, nullptr);
    EXPECT_FALSE(l_task.TaskGetError(false));
}

// Named mode: the document lives in the calling thread's thread-safe block of that name.
TEST_F(XmlTaskTest, NamedModeWorksInTheThreadsNamedBlock)
{
    // A private-buffer writer given the same calls, used as the expected text.
    COsXmlTask l_private;
    l_private.TaskBegin(7, 3, "fail");
    l_private.TagBegin("payload", 1);
    l_private.PropertyNumber("size", 42);
    l_private.TagEnd("payload");
    l_private.TaskEnd();

    char l_szName[64];
    // Block name as the named writer forms it: the given name and the thread id in hex, each
    // between colons.
    std::snprintf(l_szName, sizeof(l_szName),
                  ":driverchannel:%llx:", static_cast<unsigned long long>(OsThreadCurrentThreadId()));
    const void* l_pvText = nullptr;
    {
        COsXmlTask l_named("driverchannel", 0);
        l_named.TaskBegin(7, 3, "fail");
        l_named.TagBegin("payload", 1);
        l_named.PropertyNumber("size", 42);
        l_named.TagEnd("payload");
        l_named.TaskEnd();
        EXPECT_FALSE(l_named.TaskGetError(false));
        EXPECT_EQ(Text(l_named), Text(l_private));
        l_pvText = l_named.TaskGetText();

        OsMemSettings l_settings;
        ASSERT_EQ(g_posmem->ManageQuery(l_szName, &l_settings, false), OS_STS_SUCCESS);
        EXPECT_EQ(l_settings.pvAddress, l_pvText);
        // The block holds at least the 65536-byte minimum capacity plus 64 more bytes.
        EXPECT_GE(l_settings.u32Size, 65536u + 64u);
        // A second document starts over in the same block.
        l_named.TaskBegin(1, 0, nullptr);
        l_named.TaskEnd();
        EXPECT_EQ(Text(l_named), Header(1, 0, Digits20(99)) + "</task>\n");
        // The reused block keeps its address.
        EXPECT_EQ(l_named.TaskGetText(), l_pvText);
    }
    // Destruction gives the block back.
    OsMemSettings l_settings;
    EXPECT_EQ(g_posmem->ManageQuery(l_szName, &l_settings, true), OS_STS_FAIL);
}

TEST_F(XmlTaskTest, NamedWritersOnTwoThreadsKeepTheirOwnDocuments)
{
    std::mutex l_mutex;
    std::condition_variable l_cv;
    int l_step = 0;
    std::string l_other;
    std::thread l_thread(
        [&]()
        {
            // The worker's writer takes its own 'channel' block, keyed by this thread's id.
            COsXmlTask l_task("channel", 0);
            l_task.TaskBegin(2, 0, nullptr);
            l_task.PropertyText("side", "worker", true);
            {
                std::unique_lock<std::mutex> l_lock(l_mutex);
                // Step 1 tells the main thread the worker's document is half written; the worker
                // then waits for step 2.
                l_step = 1;
                l_cv.notify_all();
                l_cv.wait(l_lock, [&] { return l_step == 2; });
            }
            // The main thread's writer of the same name has come and gone meanwhile.
            l_task.TaskEnd();
            l_other = std::string(l_task.TaskGetText(), l_task.TaskGetLength());
            EXPECT_FALSE(l_task.TaskGetError(false));
        });
    {
        std::unique_lock<std::mutex> l_lock(l_mutex);
        l_cv.wait(l_lock, [&] { return l_step == 1; });
    }
    {
        // The main thread's writer of the same name is created, used and destroyed while the
        // worker's document is still open.
        COsXmlTask l_task("channel", 0);
        l_task.TaskBegin(1, 0, nullptr);
        l_task.PropertyText("side", "main", true);
        l_task.TaskEnd();
        const std::string l_body = "<side>main</side>\n</task>\n";
        EXPECT_EQ(Text(l_task), Header(1, 0, Digits20(91 + l_body.size())) + l_body);
    }
    {
        std::lock_guard<std::mutex> l_lock(l_mutex);
        // Step 2 is set only after that writer's scope has ended.
        l_step = 2;
    }
    l_cv.notify_all();
    l_thread.join();
    const std::string l_body = "<side>worker</side>\n</task>\n";
    // The worker's document came through intact, so the two blocks did not share storage.
    EXPECT_EQ(l_other, Header(2, 0, Digits20(91 + l_body.size())) + l_body);
}

TEST(XmlTaskNamedTest, WithoutAMemoryManagerNamedModeFailsCleanly)
{
    vymtest::LogCapture l_log(1);
    COsMem* l_saved = g_posmem;
    // With no global memory manager the named block cannot be obtained; the saved pointer goes
    // back after the writer's scope.
    g_posmem = nullptr;
    {
        COsXmlTask l_task("driverchannel", 0);
        // TaskBegin then fails with the error set and leaves the text empty.
        l_task.TaskBegin(1, 0, nullptr);
        EXPECT_TRUE(l_task.TaskGetError(false));
        EXPECT_EQ(l_task.TaskGetLength(), 0u);
        EXPECT_STREQ(l_task.TaskGetText(), "");
    }
    g_posmem = l_saved;
    EXPECT_TRUE(l_log.Contains("xmltask>>> named memory is not available...<driverchannel>"));
}

TEST(XmlTaskLifeTest, LogsRecordCreationAndDeletion)
{
    // This test is outside the fixture, so it sets up its own memory and log scopes.
    vymtest::MemScope l_mem;
    vymtest::LogCapture l_log(1);
    {
        COsXmlTask l_task;
        (void)l_task;
    }
    // One creation line on construction and one deletion line on destruction.
    EXPECT_EQ(l_log.Count("new COsXmlTaskImpl"), 1);
    EXPECT_EQ(l_log.Count("delete-object"), 1);
}
