// The task document writer: builds the library's task documents (a 91-byte header line
// with the task id, the reply id and the document length, a tab-indented body and the
// closing line) in one fixed buffer, line by line, without escaping anything.
//
// Every refusal is logged at level 64 and sets the sticky error flag (TaskGetError); the
// document is then left as it was. The writer never grows its buffer.
#pragma once

#include <cstdint>

class COsXmlTaskImpl;

class COsXmlTask
{
public:
    // a_szName null or empty: a private buffer from the tracked allocator. A non-empty
    // name (at most 63 characters) works in the calling thread's named scratch block.
    // The capacity is at least 65,536 bytes.
    explicit COsXmlTask(const char* a_szName = nullptr, uint32_t a_u32Capacity = 0);
    ~COsXmlTask();
    COsXmlTask(const COsXmlTask&) = delete;
    COsXmlTask& operator=(const COsXmlTask&) = delete;

    // Starts a task document (the whole buffer is zero-filled first). A non-empty status
    // adds <reportstatus><status>...</status></reportstatus>.
    void TaskBegin(int32_t a_nTaskId, int32_t a_nReplyId, const char* a_pszStatus = nullptr);
    // Writes "</task>\n" and stamps the length into the bytes field.
    void TaskEnd();
    // Stamp the 20 id (reply) digits; allowed any time after TaskBegin, also after TaskEnd.
    void TaskSetId(int32_t a_nTaskId);
    void TaskSetReply(int32_t a_nReplyId);

    // Opens an element; a_u32Depth must be the current depth plus one.
    void TagBegin(const char* a_pszName, uint32_t a_u32Depth);
    // Closes the innermost element; the name is written as given, not compared.
    void TagEnd(const char* a_pszName);

    // Leaf elements. With a_bNoIndent the line has no tabs and may stand at document level.
    void PropertyText(const char* a_pszName, const char* a_pszValue, bool a_bNoIndent = false);
    void PropertyNumber(const char* a_pszName, int32_t a_lValue, bool a_bNoIndent = false);
    void PropertyReal(const char* a_pszName, double a_dValue, bool a_bNoIndent = false);
    void PropertyCdata(const char* a_pszName, const char* a_pszValue);
    // CDATA when the text holds "<" or ">", plain text otherwise.
    void PropertyAuto(const char* a_pszName, const char* a_pszValue);
    void PropertyPointer(const char* a_pszName, uint32_t a_u32Value);

    // Appends pre-formatted text: a leading line feed is dropped, and a trailing tab is
    // taken back, so the inner lines of another writer's document paste cleanly.
    void TextInsert(const char* a_pszText);

    // Plain documents (no task header). Their length includes the terminating zero byte.
    void DocumentBegin(const char* a_pszName, uint32_t a_u32Depth);
    void DocumentEnd(const char* a_pszName);

    // The document text ("" for a writer without a buffer, null without a record).
    const char* TaskGetText();
    // Bytes written so far.
    uint32_t TaskGetLength();
    // The error flag, cleared after reading when a_bClear is true.
    bool TaskGetError(bool a_bClear);
    // Forgets the document and the error flag; zero-fills the buffer.
    void TaskReset();

private:
    COsXmlTaskImpl* m_posxmltaskimpl;
};

// The standard replies: constant documents with a zero id and reply.
const char* OsXmlTaskReplySuccess();
const char* OsXmlTaskReplyFail();
