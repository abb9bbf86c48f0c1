/*
 * Builds XML text in one buffer, either a private allocation or, when a name is given, the calling
 * thread's named block from the memory manager, fetched again by Buffer() on every operation.
 * COsXmlTask forwards each call to COsXmlTaskImpl, which checks call order (started, element open,
 * depth) and appends text through Append at the current position. Task documents begin with a
 * fixed 91-byte header whose 20-digit id, reply and bytes fields are overwritten in place by
 * Stamp; plain documents from DocumentBegin have no header. Any refused call logs and sets a
 * sticky error flag that only TaskGetError or TaskReset clear.
 */
#include "os_cosxmltask.h"

#include <cstring>
#include <initializer_list>
#include <new>
#include <utility>

#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cosstring.h"

namespace
{
// Smaller requested capacities are raised to this, so a capacity of 1000 becomes 65536.
constexpr uint32_t XMLTASK_MINCAPACITY = 65536;
// Field offsets in s_szHeader: "<task id='" is 10 bytes, the 20 id digits and "' reply='" bring
// the reply field to 39, and 20 more digits plus "' bytes='" bring the bytes field to 68.
constexpr int32_t XMLTASK_IDOFFSET = 10;
constexpr int32_t XMLTASK_REPLYOFFSET = 39;
constexpr int32_t XMLTASK_BYTESOFFSET = 68;
constexpr size_t XMLTASK_DIGITS = 20;
constexpr size_t XMLTASK_NAMELIMIT = 64;

// TaskBegin copies this line as is; the '#' characters remain until TaskEnd stamps the document
// length over them.
constexpr char s_szHeader[] =
    "<task id='00000000000000000000' reply='00000000000000000000' bytes='####################'>\n";
// TaskBegin starts writing right after this line, so its position begins at 91.
static_assert(sizeof(s_szHeader) - 1 == 91, "the task header line is 91 bytes");

constexpr char s_szReplySuccess[] = "<task id='00000000000000000000' reply='00000000000000000000' "
                                    "bytes='00000000000000000157'>\n\t<reportstatus>\n\t\t<status>success</"
                                    "status>\n\t</reportstatus>\n</task>";
constexpr char s_szReplyFail[] = "<task id='00000000000000000000' reply='00000000000000000000' "
                                 "bytes='00000000000000000154'>\n\t<reportstatus>\n\t\t<status>fail</"
                                 "status>\n\t</reportstatus>\n</task>";
static_assert(sizeof(s_szReplySuccess) - 1 == 158, "success reply is 158 bytes");
static_assert(sizeof(s_szReplyFail) - 1 == 155, "fail reply is 155 bytes");

// The named scratch block of the calling thread, from the memory manager's thread-safe
// named memory: the same block at every call while the capacity stays, so a document
// survives from one operation to the next.
char* XmlTaskNamedBlock(const char* a_szName, uint32_t a_u32Capacity)
{
    COsMem* l_posmem = g_posmem;
    if (l_posmem == nullptr)
    {
        OSLOG(64, "xmltask>>> named memory is not available...<%s>", a_szName);
        return nullptr;
    }
    return static_cast<char*>(
        l_posmem->OsMemThreadSafeAlloc(a_szName, a_u32Capacity, __FILE__, __LINE__, OS_LOGFLAG_NORMAL));
}

// Only the calling thread's block goes: writers of the same name on other threads keep
// theirs.
void XmlTaskNamedRelease(const char* a_szName)
{
    COsMem* l_posmem = g_posmem;
    if (l_posmem != nullptr)
    {
        l_posmem->OsMemThreadSafeReleaseOwn(a_szName, __FILE__, __LINE__, OS_LOGFLAG_NORMAL);
    }
}
} // namespace

// Every public call runs on this state; m_szName empty means the document lives in m_pu8Buffer,
// otherwise in the named per-thread block. Offsets of 0 mean no header, and the byte at
// m_u32Position is kept zero so the text is always terminated.
class COsXmlTaskImpl
{
public:
    char* m_pu8Buffer = nullptr;
    uint32_t m_u32Position = 0;
    int32_t m_lBytesOffset = 0;
    int32_t m_lIdOffset = 0;
    int32_t m_lReplyOffset = 0;
    bool m_bStarted = false;
    bool m_bElementOpen = false;
    char m_szName[66] = {};
    uint32_t m_u32Capacity = 0;
    uint32_t m_u32Depth = 0;
    bool m_bError = false;

    // The buffer to work in, or null (logged, error flag set).
    char* Buffer()
    {
        char* l_pu8 = m_pu8Buffer;
        if (m_szName[0] != '\0')
        {
            // A named document is fetched again on every call, so it is the calling thread's
            // block.
            l_pu8 = XmlTaskNamedBlock(m_szName, m_u32Capacity);
        }
        if (l_pu8 == nullptr)
        {
            OSLOG(64, "xmltask>>> no document buffer...");
            m_bError = true;
        }
        return l_pu8;
    }

    void Fail(const char* a_szMessage)
    {
        OSLOG(64, "%s", a_szMessage);
        m_bError = true;
    }

    // Appends a_u32Tabs tabs and the pieces, then a zero byte that the position stays
    // before. Refused (overflow) unless the position afterwards is below the capacity.
    bool Append(char* a_pu8, uint32_t a_u32Tabs,
                std::initializer_list<std::pair<const char*, size_t>> a_pieces)
    {
        uint64_t l_u64Length = a_u32Tabs;
        for (const auto& l_piece : a_pieces)
        {
            l_u64Length += l_piece.second;
        }
        // Requiring position + length below capacity leaves room for the zero byte: at capacity
        // 65536 and position 65530, 5 bytes fit (zero at 65535) but 6 are refused.
        if (m_u32Position + l_u64Length >= m_u32Capacity)
        {
            Fail("xmltask>>> overflow...");
            return false;
        }
        char* l_pu8 = a_pu8 + m_u32Position;
        std::memset(l_pu8, '\t', a_u32Tabs);
        l_pu8 += a_u32Tabs;
        for (const auto& l_piece : a_pieces)
        {
            std::memcpy(l_pu8, l_piece.first, l_piece.second);
            l_pu8 += l_piece.second;
        }
        *l_pu8 = '\0';
        m_u32Position += static_cast<uint32_t>(l_u64Length);
        return true;
    }

    // Copies the 20 digits of a non-negative value to a header field. Plain documents have
    // no header (offset 0): stamping one would overwrite their text.
    void Stamp(char* a_pu8, int32_t a_lOffset, uint64_t a_u64Value)
    {
        // Offsets stay 0 after DocumentBegin or TaskReset, so stamping then is refused instead of
        // writing into text.
        if (a_lOffset <= 0)
        {
            Fail("xmltask>>> out of order...");
            return;
        }
        char l_szDigits[21];
        // The formatted value is 20 digits plus a terminator; only the digits are copied, so the
        // closing quote of the field survives.
        SStrPrintf(l_szDigits, sizeof(l_szDigits), "%020llu", static_cast<unsigned long long>(a_u64Value));
        std::memcpy(a_pu8 + a_lOffset, l_szDigits, XMLTASK_DIGITS);
    }

    void Property(const char* a_pszName, const char* a_pszValue, bool a_bCdata, bool a_bNoIndent)
    {
        if (a_pszName == nullptr || a_pszValue == nullptr)
        {
            Fail("xmltask>>> a_pszName or a_pszValue is null...");
            return;
        }
        // Indented properties need an open element; a no-indent property only needs a started
        // document.
        if (!m_bStarted || (!m_bElementOpen && !a_bNoIndent))
        {
            Fail("xmltask>>> out of order...");
            return;
        }
        char* l_pu8 = Buffer();
        if (l_pu8 == nullptr)
        {
            return;
        }
        const size_t l_sizetName = std::strlen(a_pszName);
        const size_t l_sizetValue = std::strlen(a_pszValue);
        // Tabs are depth + 1, so at depth 1 ("status","ok") writes "\t\t<status>ok</status>\n";
        // the CDATA pieces have length 0 when not wanted, copying nothing.
        Append(l_pu8, a_bNoIndent ? 0 : m_u32Depth + 1,
               {{"<", 1},
                {a_pszName, l_sizetName},
                {">", 1},
                {"<![CDATA[", a_bCdata ? 9 : 0},
                {a_pszValue, l_sizetValue},
                {"]]>", a_bCdata ? 3 : 0},
                {"</", 2},
                {a_pszName, l_sizetName},
                {">\n", 2}});
    }
};

COsXmlTask::COsXmlTask(const char* a_szName, uint32_t a_u32Capacity)
    : m_posxmltaskimpl(new (std::nothrow) COsXmlTaskImpl)
{
    OS_MEM_LOG_NEW(m_posxmltaskimpl, "COsXmlTaskImpl");
    if (m_posxmltaskimpl == nullptr)
    {
        OSLOG(64, "OsMemNew failed...");
        return;
    }
    COsXmlTaskImpl* l_pimpl = m_posxmltaskimpl;
    // With a name, no buffer is allocated here; the block is fetched lazily and released in the
    // destructor.
    l_pimpl->m_u32Capacity = a_u32Capacity > XMLTASK_MINCAPACITY ? a_u32Capacity : XMLTASK_MINCAPACITY;
    if (a_szName != nullptr && a_szName[0] != '\0')
    {
        SStrCpy(l_pimpl->m_szName, XMLTASK_NAMELIMIT, a_szName);
        return;
    }
    l_pimpl->m_pu8Buffer = static_cast<char*>(OS_MEM_ALLOC(l_pimpl->m_u32Capacity, "COsXmlTask"));
    if (l_pimpl->m_pu8Buffer == nullptr)
    {
        OSLOG(64, "OsMemAlloc failed");
        l_pimpl->m_bError = true;
    }
}

COsXmlTask::~COsXmlTask()
{
    if (m_posxmltaskimpl == nullptr)
    {
        return;
    }
    OS_MEM_LOG_DELETE(m_posxmltaskimpl);
    // Exactly one of the two storages exists; a named block is released only for the thread
    // running the destructor.
    if (m_posxmltaskimpl->m_pu8Buffer != nullptr)
    {
        OS_MEM_FREE(m_posxmltaskimpl->m_pu8Buffer);
    }
    else if (m_posxmltaskimpl->m_szName[0] != '\0')
    {
        XmlTaskNamedRelease(m_posxmltaskimpl->m_szName);
    }
    delete m_posxmltaskimpl;
    m_posxmltaskimpl = nullptr;
}

// Fetches the impl or logs and returns a_ret; void methods pass an empty argument.
#define XMLTASK_IMPL_OR(a_ret)                                                                               \
    COsXmlTaskImpl* const l_pimpl = m_posxmltaskimpl;                                                        \
    if (l_pimpl == nullptr)                                                                                  \
    {                                                                                                        \
        OSLOG(64, "m_posxmltaskimpl is null...");                                                            \
        return a_ret;                                                                                        \
    }

void COsXmlTask::TaskBegin(int32_t a_nTaskId, int32_t a_nReplyId, const char* a_pszStatus)
{
    XMLTASK_IMPL_OR();
    // Only one task document at a time: TaskEnd, DocumentEnd or TaskReset must come first.
    if (l_pimpl->m_bStarted || l_pimpl->m_bElementOpen)
    {
        l_pimpl->Fail("xmltask>>> out of order...");
        return;
    }
    char* l_pu8 = l_pimpl->Buffer();
    if (l_pu8 == nullptr)
    {
        return;
    }
    l_pimpl->m_u32Depth = 0;
    l_pimpl->m_bStarted = true;
    // The whole buffer is zeroed, so id and reply fields read as zeros unless set, which is why 0
    // ids below are skipped.
    std::memset(l_pu8, 0, l_pimpl->m_u32Capacity);
    std::memcpy(l_pu8, s_szHeader, sizeof(s_szHeader) - 1);
    l_pimpl->m_lIdOffset = XMLTASK_IDOFFSET;
    l_pimpl->m_lReplyOffset = XMLTASK_REPLYOFFSET;
    l_pimpl->m_lBytesOffset = XMLTASK_BYTESOFFSET;
    l_pimpl->m_u32Position = sizeof(s_szHeader) - 1;
    if (a_nTaskId != 0)
    {
        TaskSetId(a_nTaskId);
    }
    if (a_nReplyId != 0)
    {
        TaskSetReply(a_nReplyId);
    }
    if (a_pszStatus != nullptr && a_pszStatus[0] != '\0')
    {
        // Depth was just reset to 0, so TagBegin at depth 1 is accepted and TagEnd returns depth
        // to 0 with no element open.
        TagBegin("reportstatus", 1);
        PropertyText("status", a_pszStatus, false);
        TagEnd("reportstatus");
    }
}

void COsXmlTask::TaskEnd()
{
    XMLTASK_IMPL_OR();
    if (!l_pimpl->m_bStarted || l_pimpl->m_bElementOpen)
    {
        l_pimpl->Fail("xmltask>>> out of order...");
        return;
    }
    // Every TagBegin must be matched by TagEnd before the task is closed.
    if (l_pimpl->m_u32Depth != 0)
    {
        OSLOG(64, "xmltask>>> depth error...%d, must be 0", static_cast<int>(l_pimpl->m_u32Depth));
        l_pimpl->m_bError = true;
        return;
    }
    // The document counts as finished even if the buffer or space checks below fail.
    l_pimpl->m_bStarted = false;
    char* l_pu8 = l_pimpl->Buffer();
    if (l_pu8 == nullptr)
    {
        return;
    }
    if (static_cast<uint64_t>(l_pimpl->m_u32Position) + 8 >= l_pimpl->m_u32Capacity)
    {
        OSLOG(64, "buffer overflow...%d", static_cast<int>(l_pimpl->m_u32Position + 8));
        l_pimpl->m_bError = true;
        return;
    }
    // Nine bytes copy the closing tag and its terminator; the space check above keeps that zero
    // inside the buffer.
    std::memcpy(l_pu8 + l_pimpl->m_u32Position, "</task>\n", 9);
    l_pimpl->m_u32Position += 8;
    if (l_pimpl->m_lBytesOffset > 0)
    {
        // The stamped length covers header and closing tag but not the terminator: a task with no
        // body is 91 + 8 = 99.
        l_pimpl->Stamp(l_pu8, l_pimpl->m_lBytesOffset, l_pimpl->m_u32Position);
    }
}

void COsXmlTask::TaskSetId(int32_t a_nTaskId)
{
    XMLTASK_IMPL_OR();
    if (a_nTaskId < 0)
    {
        l_pimpl->Fail("xmltask>>> a_nTaskId is negative...");
        return;
    }
    char* l_pu8 = l_pimpl->Buffer();
    if (l_pu8 != nullptr)
    {
        // Stamping works whenever header offsets are set, including after TaskEnd, until
        // DocumentBegin or TaskReset clears them.
        l_pimpl->Stamp(l_pu8, l_pimpl->m_lIdOffset, static_cast<uint64_t>(a_nTaskId));
    }
}

void COsXmlTask::TaskSetReply(int32_t a_nReplyId)
{
    XMLTASK_IMPL_OR();
    if (a_nReplyId < 0)
    {
        l_pimpl->Fail("xmltask>>> a_nReplyId is negative...");
        return;
    }
    char* l_pu8 = l_pimpl->Buffer();
    if (l_pu8 != nullptr)
    {
        l_pimpl->Stamp(l_pu8, l_pimpl->m_lReplyOffset, static_cast<uint64_t>(a_nReplyId));
    }
}

void COsXmlTask::TagBegin(const char* a_pszName, uint32_t a_u32Depth)
{
    XMLTASK_IMPL_OR();
    if (a_pszName == nullptr)
    {
        l_pimpl->Fail("xmltask>>> a_pszName is null...");
        return;
    }
    if (!l_pimpl->m_bStarted)
    {
        l_pimpl->Fail("xmltask>>> out of order...");
        return;
    }
    // Elements open one level at a time: at depth 0 only depth 1 is accepted.
    if (a_u32Depth != l_pimpl->m_u32Depth + 1)
    {
        OSLOG(64, "xmltask>>> depth error...%d, must be %d", static_cast<int>(a_u32Depth),
              static_cast<int>(l_pimpl->m_u32Depth + 1));
        l_pimpl->m_bError = true;
        return;
    }
    char* l_pu8 = l_pimpl->Buffer();
    if (l_pu8 == nullptr)
    {
        return;
    }
    // Depth and the open flag advance before Append, whether or not the text fits.
    l_pimpl->m_u32Depth = a_u32Depth;
    l_pimpl->m_bElementOpen = true;
    l_pimpl->Append(l_pu8, a_u32Depth, {{"<", 1}, {a_pszName, std::strlen(a_pszName)}, {">\n", 2}});
}

void COsXmlTask::TagEnd(const char* a_pszName)
{
    XMLTASK_IMPL_OR();
    if (a_pszName == nullptr)
    {
        l_pimpl->Fail("xmltask>>> a_pszName is null...");
        return;
    }
    if (!l_pimpl->m_bStarted || !l_pimpl->m_bElementOpen)
    {
        l_pimpl->Fail("xmltask>>> out of order...");
        return;
    }
    if (l_pimpl->m_u32Depth == 0)
    {
        l_pimpl->Fail("xmltask>>> depth error...0, must be 1 or more");
        return;
    }
    char* l_pu8 = l_pimpl->Buffer();
    if (l_pu8 == nullptr)
    {
        return;
    }
    // The closing tag is indented like its opening tag, then depth drops; the element stays open
    // while an outer one remains.
    l_pimpl->Append(l_pu8, l_pimpl->m_u32Depth, {{"</", 2}, {a_pszName, std::strlen(a_pszName)}, {">\n", 2}});
    l_pimpl->m_u32Depth -= 1;
    l_pimpl->m_bElementOpen = l_pimpl->m_u32Depth > 0;
}

void COsXmlTask::PropertyText(const char* a_pszName, const char* a_pszValue, bool a_bNoIndent)
{
    XMLTASK_IMPL_OR();
    l_pimpl->Property(a_pszName, a_pszValue, false, a_bNoIndent);
}

void COsXmlTask::PropertyNumber(const char* a_pszName, int32_t a_lValue, bool a_bNoIndent)
{
    XMLTASK_IMPL_OR();
    char l_szValue[32];
    // Formats the number as decimal text and writes it as a plain property.
    SStrPrintf(l_szValue, sizeof(l_szValue), "%d", static_cast<int>(a_lValue));
    l_pimpl->Property(a_pszName, l_szValue, false, a_bNoIndent);
}

void COsXmlTask::PropertyReal(const char* a_pszName, double a_dValue, bool a_bNoIndent)
{
    XMLTASK_IMPL_OR();
    char l_szValue[32];
    SStrPrintf(l_szValue, sizeof(l_szValue), "%f", a_dValue);
    l_pimpl->Property(a_pszName, l_szValue, false, a_bNoIndent);
}

void COsXmlTask::PropertyCdata(const char* a_pszName, const char* a_pszValue)
{
    XMLTASK_IMPL_OR();
    l_pimpl->Property(a_pszName, a_pszValue, true, false);
}

void COsXmlTask::PropertyAuto(const char* a_pszName, const char* a_pszValue)
{
    XMLTASK_IMPL_OR();
    if (a_pszName == nullptr)
    {
        l_pimpl->Fail("a_pszName is null...");
        return;
    }
    // Values containing '<' or '>' are wrapped in CDATA; a null value still goes to Property,
    // which refuses it.
    const bool l_bCdata = a_pszValue != nullptr && std::strpbrk(a_pszValue, "<>") != nullptr;
    l_pimpl->Property(a_pszName, a_pszValue, l_bCdata, false);
}

void COsXmlTask::PropertyPointer(const char* a_pszName, uint32_t a_u32Value)
{
    XMLTASK_IMPL_OR();
    char l_szValue[16];
    // The text comes from PtrToStr into a 16-byte buffer and is written as a plain indented
    // property.
    PtrToStr(l_szValue, sizeof(l_szValue), a_u32Value);
    l_pimpl->Property(a_pszName, l_szValue, false, false);
}

void COsXmlTask::TextInsert(const char* a_pszText)
{
    XMLTASK_IMPL_OR();
    if (a_pszText == nullptr)
    {
        l_pimpl->Fail("xmltask>>> a_pszName is null...");
        return;
    }
    if (!l_pimpl->m_bStarted)
    {
        l_pimpl->Fail("xmltask>>> out of order...");
        return;
    }
    char* l_pu8 = l_pimpl->Buffer();
    if (l_pu8 == nullptr)
    {
        return;
    }
    // One leading newline is dropped and the text goes in without indentation.
    const char* l_pszFrom = a_pszText[0] == '\n' ? a_pszText + 1 : a_pszText;
    if (!l_pimpl->Append(l_pu8, 0, {{l_pszFrom, std::strlen(l_pszFrom)}}))
    {
        return;
    }
    // One trailing tab is removed afterwards, so "\n\t<a/>\n\t" appends "\t<a/>\n".
    if (l_pimpl->m_u32Position > 0 && l_pu8[l_pimpl->m_u32Position - 1] == '\t')
    {
        l_pimpl->m_u32Position -= 1;
        l_pu8[l_pimpl->m_u32Position] = '\0';
    }
}

void COsXmlTask::DocumentBegin(const char* a_pszName, uint32_t a_u32Depth)
{
    XMLTASK_IMPL_OR();
    if (a_pszName == nullptr)
    {
        l_pimpl->Fail("xmltask>>> a_pszName is null...");
        return;
    }
    if (l_pimpl->m_bStarted || l_pimpl->m_bElementOpen)
    {
        l_pimpl->Fail("xmltask>>> out of order...");
        return;
    }
    char* l_pu8 = l_pimpl->Buffer();
    if (l_pu8 == nullptr)
    {
        return;
    }
    l_pimpl->m_u32Depth = a_u32Depth;
    // A depth above 0 starts the document indented and allows indented properties immediately.
    l_pimpl->m_bElementOpen = a_u32Depth > 0;
    l_pimpl->m_bStarted = true;
    l_pimpl->m_u32Position = 0;
    // No header: the stamps of a former task document must not land in this text.
    l_pimpl->m_lIdOffset = 0;
    l_pimpl->m_lReplyOffset = 0;
    l_pimpl->m_lBytesOffset = 0;
    // Only the first byte is cleared; Append keeps the text terminated from here on.
    l_pu8[0] = '\0';
    l_pimpl->Append(l_pu8, a_u32Depth, {{"<", 1}, {a_pszName, std::strlen(a_pszName)}, {">\n", 2}});
}

void COsXmlTask::DocumentEnd(const char* a_pszName)
{
    XMLTASK_IMPL_OR();
    if (a_pszName == nullptr)
    {
        l_pimpl->Fail("xmltask>>> a_pszName is null...");
        return;
    }
    if (!l_pimpl->m_bStarted || (l_pimpl->m_bElementOpen && l_pimpl->m_u32Depth == 0))
    {
        l_pimpl->Fail("xmltask>>> out of order...");
        return;
    }
    char* l_pu8 = l_pimpl->Buffer();
    if (l_pu8 == nullptr)
    {
        return;
    }
    // The closing tag uses the current depth, the depth DocumentBegin set once inner tags are
    // closed.
    l_pimpl->Append(l_pu8, l_pimpl->m_u32Depth, {{"</", 2}, {a_pszName, std::strlen(a_pszName)}, {">\n", 2}});
    // Unlike TaskEnd, the terminator is counted in the length: "<a>\n" and "</a>\n" give position
    // 9, then 10.
    if (l_pimpl->m_u32Position < l_pimpl->m_u32Capacity)
    {
        l_pu8[l_pimpl->m_u32Position] = '\0';
        l_pimpl->m_u32Position += 1;
    }
    l_pimpl->m_bStarted = false;
    l_pimpl->m_bElementOpen = false;
    l_pimpl->m_u32Depth = 0;
}

const char* COsXmlTask::TaskGetText()
{
    XMLTASK_IMPL_OR(nullptr);
    const char* l_pu8 = l_pimpl->Buffer();
    // On a missing buffer the error flag is set and an empty text returned instead of null.
    return l_pu8 != nullptr ? l_pu8 : "";
}

uint32_t COsXmlTask::TaskGetLength()
{
    XMLTASK_IMPL_OR(0);
    // For task documents this excludes the terminator; after DocumentEnd it includes it.
    return l_pimpl->m_u32Position;
}

bool COsXmlTask::TaskGetError(bool a_bClear)
{
    XMLTASK_IMPL_OR(false);
    const bool l_bError = l_pimpl->m_bError;
    if (a_bClear)
    {
        // The flag stays set across calls until cleared here or by TaskReset.
        l_pimpl->m_bError = false;
    }
    return l_bError;
}

void COsXmlTask::TaskReset()
{
    XMLTASK_IMPL_OR();
    l_pimpl->m_u32Position = 0;
    l_pimpl->m_lBytesOffset = 0;
    l_pimpl->m_lIdOffset = 0;
    l_pimpl->m_lReplyOffset = 0;
    l_pimpl->m_bStarted = false;
    l_pimpl->m_bElementOpen = false;
    l_pimpl->m_u32Depth = 0;
    // The error is cleared before the buffer is fetched, so a missing buffer leaves the flag set
    // again.
    l_pimpl->m_bError = false;
    char* l_pu8 = l_pimpl->Buffer();
    if (l_pu8 != nullptr)
    {
        std::memset(l_pu8, 0, l_pimpl->m_u32Capacity);
    }
}

const char* OsXmlTaskReplySuccess()
{
    // Fixed replies with zero id and reply fields, returned as constant text that is never freed.
    return s_szReplySuccess;
}

const char* OsXmlTaskReplyFail()
{
    return s_szReplyFail;
}
