/*
 * Tests COsXml, a reader that copies a document, parses it into a flat array of atoms (elements
 * and their properties, each with a depth and offsets into the copy), and moves a cursor over them
 * with root, child, next, push and pop. A failed parse logs one message naming the fault and
 * leaves the reader unloaded, even after a good load. Copy-out calls take a buffer size that must
 * include the terminator. The same file covers COsXmlTask's writer output, the task-header readers
 * and the OsXmlExtract and OsXmlContains text helpers. Fixtures hold a MemScope; without one, as
 * XmlNoMemoryTest shows, a load reports no memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "os_cosxml.h"
#include "os_cosxmltask.h"
#include "support/vymtest.h"

namespace
{
class XmlTest : public ::testing::Test
{
protected:
    // Declared before m_xml, so it is built before the reader and destroyed after it, spanning all
    // of the reader's allocations.
    vymtest::MemScope m_mem;
    vymtest::LogCapture m_log{1};
    COsXml m_xml;

    // Returns the name of the atom under the cursor; 256 bytes covers every name these tests use.
    std::string Name()
    {
        char l_sz[256];
        EXPECT_EQ(m_xml.NodeName(l_sz, sizeof(l_sz)), OS_STS_SUCCESS);
        return l_sz;
    }
    std::string Data()
    {
        char l_sz[1024];
        EXPECT_EQ(m_xml.NodeData(l_sz, sizeof(l_sz)), OS_STS_SUCCESS);
        return l_sz;
    }
    // Passes the string's own length, using the overload that does not need a terminated string.
    EOSSTS Load(const std::string& a_doc)
    {
        return m_xml.DocumentLoad(a_doc.data(), static_cast<int32_t>(a_doc.size()));
    }
};

// A copy of one atom: its type, nesting depth, and the name and data text cut from the loaded copy
// by offset and length.
struct Atom
{
    int32_t m_type;
    int32_t m_depth;
    std::string m_name;
    std::string m_data;
};

std::vector<Atom> Atoms(COsXml& a_xml)
{
    // Walks every atom through the cursor's record: the first atom, then in array order.
    std::vector<Atom> l_atoms;
    // Atom offsets index the reader's own copy of the text, not the caller's string, so both
    // pointers come from the reader.
    const OsXmlAtom* l_patom = a_xml.NodeCurrentGet();
    const char* l_szDoc = a_xml.NodeDocumentGet();
    if (l_patom == nullptr || l_szDoc == nullptr)
    {
        return l_atoms;
    }
    // Stops at the first atom of undefined type, which ends the used part of the array.
    for (; l_patom->eosxmltype != OS_XML_TYPE_UNDEFINED; ++l_patom)
    {
        l_atoms.push_back({l_patom->eosxmltype, l_patom->lDepth,
                           std::string(l_szDoc + l_patom->szName, l_patom->lName),
                           std::string(l_szDoc + l_patom->szData, l_patom->lData)});
    }
    return l_atoms;
}
} // namespace

TEST_F(XmlTest, StandardReplyLoadsIntoItsAtoms)
{
    // The canned success reply holds one task element with three properties, then two nested
    // elements.
    ASSERT_EQ(m_xml.DocumentLoad(OsXmlTaskReplySuccess()), OS_STS_SUCCESS);
    const std::vector<Atom> l_atoms = Atoms(m_xml);
    // Properties share their element's depth, so id, reply and bytes sit at depth 0 with task,
    // while reportstatus is 1 and status is 2.
    ASSERT_EQ(l_atoms.size(), 6u);
    const struct
    {
        int32_t m_type;
        int32_t m_depth;
        const char* m_name;
        const char* m_data;
    } l_expected[] = {
        {OS_XML_TYPE_TAG, 0, "task", nullptr},
        {OS_XML_TYPE_PROPERTY, 0, "id", "00000000000000000000"},
        {OS_XML_TYPE_PROPERTY, 0, "reply", "00000000000000000000"},
        {OS_XML_TYPE_PROPERTY, 0, "bytes", "00000000000000000157"},
        {OS_XML_TYPE_TAG, 1, "reportstatus", nullptr},
        {OS_XML_TYPE_TAG, 2, "status", "success"},
    };
    for (size_t l_i = 0; l_i < l_atoms.size(); ++l_i)
    {
        SCOPED_TRACE(l_i);
        EXPECT_EQ(l_atoms[l_i].m_type, l_expected[l_i].m_type);
        EXPECT_EQ(l_atoms[l_i].m_depth, l_expected[l_i].m_depth);
        EXPECT_EQ(l_atoms[l_i].m_name, l_expected[l_i].m_name);
        // Data is compared only where the expectation gives it; the raw text of reportstatus is
        // checked on its own below.
        if (l_expected[l_i].m_data != nullptr)
        {
            EXPECT_EQ(l_atoms[l_i].m_data, l_expected[l_i].m_data);
        }
    }
    // Element text is raw: the children's markup is part of it.
    EXPECT_EQ(l_atoms[4].m_data, "\n\t\t<status>success</status>\n\t");

    // After a load the cursor is on the root; each NodeChild goes down one level, and NodeDepth
    // counts levels from 0.
    EXPECT_EQ(Name(), "task");
    EXPECT_EQ(m_xml.NodeChild(), OS_STS_SUCCESS);
    EXPECT_EQ(Name(), "reportstatus");
    EXPECT_EQ(m_xml.NodeChild(), OS_STS_SUCCESS);
    EXPECT_EQ(Name(), "status");
    EXPECT_EQ(Data(), "success");
    EXPECT_EQ(m_xml.NodeDepth(), 2);
}

TEST_F(XmlTest, WriterOutputLoads)
{
    COsXmlTask l_task;
    l_task.TaskBegin(3, 0, nullptr);
    l_task.TagBegin("downloadbegin", 1);
    l_task.PropertyText("path", "/tmp/m200_fw.fwpkg");
    // CDATA keeps '<' and '&' as they are, and they read back unescaped through NodeData.
    l_task.PropertyCdata("note", "a<b & c");
    l_task.TagEnd("downloadbegin");
    l_task.TaskEnd();
    ASSERT_EQ(m_xml.DocumentLoad(l_task.TaskGetText()), OS_STS_SUCCESS);
    ASSERT_EQ(m_xml.NodeChild(), OS_STS_SUCCESS);
    EXPECT_EQ(Name(), "downloadbegin");
    // The two written values come back as the data of consecutive children of downloadbegin, the
    // first by NodeChild and the second by NodeNext.
    ASSERT_EQ(m_xml.NodeChild(), OS_STS_SUCCESS);
    EXPECT_EQ(Data(), "/tmp/m200_fw.fwpkg");
    ASSERT_EQ(m_xml.NodeNext(), OS_STS_SUCCESS);
    EXPECT_EQ(Data(), "a<b & c");
    // Past the last sibling NodeNext reports no node rather than failure.
    EXPECT_EQ(m_xml.NodeNext(), OS_STS_NONODE);
}

struct Refusal
{
    const char* m_doc;
    const char* m_message;
};

TEST_F(XmlTest, RefusalsNameTheirPosition)
{
    // Sixty-five unclosed opens, one more than the 64 levels SixtyFourNestedElementsLoad accepts;
    // the refusal falls at pos 192, where the 65th "<e>" begins (64 × 3).
    const std::string l_deep66 = []
    {
        std::string l_doc;
        for (int l_i = 0; l_i < 65; ++l_i)
        {
            l_doc += "<e>";
        }
        return l_doc;
    }();
    // Positions are zero-based offsets into the text: in "<a b=\"1\"/>" pos 5 is the double quote,
    // since only single quotes are accepted; in "<a b = '1'/>" pos 6 is the space after '='; in
    // "<a b='1' c>" pos 9 is the c without '='.
    const Refusal l_cases[] = {
        {"x<a></a>", "XML abort...first char not <"},
        {"<a b=\"1\"/>",
         "XML abort...can't find ' after '=' in property (spaces after = not allowed). pos=<5>"},
        {"<a b = '1'/>",
         "XML abort...can't find ' after '=' in property (spaces after = not allowed). pos=<6>"},
        {"<a b=''/>  ", "XML abort...can't find closing ' in property data.  pos=<6>"},
        {"<a b='1' c>", "XML abort...can't find '=' in property. pos=<9>"},
        {"<a b='1'x>  ", "XML abort...expected closing bracket '>' or '/>'.  pos=<8>"},
        {"<a><!-- c --></a>", "XML abort...invalid CDATA section. pos=<3>"},
        {"<a></a><!", "XML abort...invalid CDATA section. pos=<7>"},
        {"<![CDATA[x]]><a/>", "XML abort...CDATA section outside an element. pos=<0>"},
        {"</a><b/>  ", "XML abort...more closing tags than opens. pos=<0>"},
        {"<a></>   ", "XML abort...didn't find '>' in closing tag.  pos=<5>"},
        {"<abc></ab>", "XML abort...tags out of synch (closing doesn't match opening) 1 7 10 <abc></ab>"},
        {"<a><b></a>", "XML abort...tags out of synch (closing doesn't match opening) 4 8 10 <a><b></a>"},
        {"<a>hello  ", "XML abort...nesting problem in document."},
        {"<a><![CDATA[x<y", "XML abort...nesting problem in document."},
        {"<>abc</>", "XML abort...can't find ' ' or '>' or '/>' in tag. pos=<1>"},
        {"<abcdefg", "XML abort...can't find ' ' or '>' or '/>' in tag. pos=<1>"},
        {"<?xml version=\"1.0\"?><a/>", "XML abort...expected single quote. pos=<14>"},
        {"<?v='1'x><a/>", "XML abort...expected '?' character. pos=<7>"},
        {"<?v='1'?x<a/>", "XML abort...expected '>'. pos=<8>"},
        {"<?v=''?><a/>", "XML abort...didn't find ending single quote in property. pos=<5>"},
        {"<?='1'?><a/>", "XML abort...didn't find '=' in property name. pos=<2>"},
        {l_deep66.c_str(), "XML abort...exceeded max tag depth. pos=<192>"},
        {"  \t\r\n<a>x</b>", "XML abort...tags out of synch (closing doesn't match opening) 1 6 8 <a>x</b>"},
    };
    // A good load first, so that each refusal must also unload it.
    for (const Refusal& l_case : l_cases)
    {
        SCOPED_TRACE(l_case.m_doc);
        ASSERT_EQ(Load("<ok/>  "), OS_STS_SUCCESS);
        m_log.Clear();
        EXPECT_EQ(Load(l_case.m_doc), OS_STS_FAIL);
        // A count of exactly 1 shows each refusal logs its message once, not once per nesting
        // level.
        EXPECT_EQ(m_log.Count(l_case.m_message), 1) << m_log.Text();
        // The failed load has also dropped the good one before it: there is no root and no current
        // atom.
        EXPECT_EQ(m_xml.NodeRoot(), OS_STS_FAIL);
        EXPECT_EQ(m_xml.NodeCurrentGet(), nullptr);
    }
}

TEST_F(XmlTest, ArgumentRefusals)
{
    // Both overloads log a null document; the terminated overload is refused here only for length.
    EXPECT_EQ(m_xml.DocumentLoad(nullptr), OS_STS_FAIL);
    EXPECT_EQ(m_xml.DocumentLoad(nullptr, 10), OS_STS_FAIL);
    EXPECT_EQ(m_log.Count("a_szDocument is null..."), 2);
    // Six characters are refused as too short, while the seven of "<ok/>  " load, which is why
    // short documents in these tests carry trailing spaces.
    EXPECT_EQ(m_xml.DocumentLoad("<a/>  "), OS_STS_FAIL);
    EXPECT_EQ(m_log.Count("a_lDocumentLength is too small..."), 1);
}

TEST_F(XmlTest, DialectAcceptsItsQuirks)
{
    // Quirks accepted: a closing name that begins with the opening name ("abc" closed by "abcd");
    // a property name keeping its extra leading space (" b"); the last CDATA section becoming the
    // data; "&amp;" kept undecoded; a tab left inside a name; and text after the root ignored.
    struct
    {
        const char* m_doc;
        const char* m_names; // element and attribute names in order, '|' separated
        const char* m_firstData;
    } const l_cases[] = {
        {"   <a/>", "a", ""},
        {"<a  b='1'/>", "a| b", ""},
        {"<abc>t</abcd>", "abc", "t"},
        {"<a><![CDATA[x<y]]></a>", "a", "x<y"},
        {"<a><![CDATA[x]]]></a>", "a", "x]"},
        {"<a><![CDATA[]]></a>", "a", ""},
        {"<a>1<![CDATA[one]]>2<![CDATA[two]]>3</a>", "a", "two"},
        {"<a>x &amp; y</a>", "a", "x &amp; y"},
        {"<a b='q\"<>' c='2'>t</a>", "a|b|c", "t"},
        {"<a\tb>t</a\tb>", "a\tb", "t"},
        {"<a>hello<b/>world</a>trailing text", "a|b", "hello<b/>world"},
        {"<?xml version='1.0'?>\n<a/>", "a", ""},
    };
    for (const auto& l_case : l_cases)
    {
        SCOPED_TRACE(l_case.m_doc);
        // Each case must load; the names of all atoms joined with '|' and the data of the atom
        // under the cursor after the load are then compared.
        ASSERT_EQ(Load(l_case.m_doc), OS_STS_SUCCESS) << m_log.Text();
        std::string l_names;
        for (const Atom& l_atom : Atoms(m_xml))
        {
            // Property atoms contribute their names too, so "a|b|c" lists element a followed by
            // its properties b and c.
            l_names += (l_names.empty() ? "" : "|") + l_atom.m_name;
        }
        EXPECT_EQ(l_names, l_case.m_names);
        EXPECT_EQ(Data(), l_case.m_firstData);
    }
}

TEST_F(XmlTest, SixtyFourNestedElementsLoad)
{
    std::string l_doc;
    for (int l_i = 0; l_i < 64; ++l_i)
    {
        l_doc += "<e" + std::to_string(l_i) + ">";
    }
    for (int l_i = 63; l_i >= 0; --l_i)
    {
        l_doc += "</e" + std::to_string(l_i) + ">";
    }
    // Sixty-four levels are the most accepted; the 65 of the refusal case above fail.
    ASSERT_EQ(Load(l_doc), OS_STS_SUCCESS);
    int l_depth = 0;
    while (m_xml.NodeChild() == OS_STS_SUCCESS)
    {
        ++l_depth;
    }
    // Sixty-four levels starting at depth 0 give 63 successful descents, ending on e63 at depth
    // 63.
    EXPECT_EQ(l_depth, 63);
    EXPECT_EQ(m_xml.NodeDepth(), 63);
    EXPECT_EQ(Name(), "e63");
}

TEST_F(XmlTest, ManyAtomsGrowTheArrayAndReloadReuses)
{
    std::string l_doc = "<r>";
    for (int l_i = 0; l_i < 1000; ++l_i)
    {
        l_doc += "<i n='" + std::to_string(l_i) + "'/>";
    }
    l_doc += "</r>";
    ASSERT_EQ(Load(l_doc), OS_STS_SUCCESS);
    ASSERT_EQ(m_xml.NodeChild(), OS_STS_SUCCESS);
    // The first child is counted before the loop, so 1000 siblings give 1 plus 999 successful
    // NodeNext calls, leaving the cursor on the last, whose n is 999.
    int l_count = 1;
    char l_sz[16];
    while (m_xml.NodeNext() == OS_STS_SUCCESS)
    {
        ++l_count;
    }
    EXPECT_EQ(l_count, 1000);
    // "999" needs 4 of the 16 bytes.
    ASSERT_EQ(m_xml.NodeProperty("n", l_sz, sizeof(l_sz)), OS_STS_SUCCESS);
    EXPECT_STREQ(l_sz, "999");
    // A smaller document in the same reader: nothing of the former stays visible.
    ASSERT_EQ(Load("<x><y/></x>"), OS_STS_SUCCESS);
    EXPECT_EQ(Atoms(m_xml).size(), 2u);
    // AtomGrowthSet returns the step in force before the call: Set(100) and then Set(512) both
    // return 256, so 100 was not taken, and Set(256) returns 512, so 512 was.
    EXPECT_EQ(m_xml.AtomGrowthSet(100), 256);
    EXPECT_EQ(m_xml.AtomGrowthSet(512), 256);
    EXPECT_EQ(m_xml.AtomGrowthSet(256), 512);
}

TEST_F(XmlTest, NavigationStatuses)
{
    // r has a property, two children and a grandchild, and s follows r at the top level.
    ASSERT_EQ(Load("<r a='1'><c1 x='1'><g/></c1><c2/></r><s/>"), OS_STS_SUCCESS);
    EXPECT_EQ(Name(), "r");
    EXPECT_EQ(m_xml.NodeDepth(), 0);
    EXPECT_EQ(m_xml.NodeParentGet(), nullptr);
    // The push saves the root, so the later pop can return to it from any depth.
    ASSERT_EQ(m_xml.NodePush(), OS_STS_SUCCESS);
    ASSERT_EQ(m_xml.NodeChild(), OS_STS_SUCCESS);
    EXPECT_EQ(Name(), "c1");
    ASSERT_NE(m_xml.NodeParentGet(), nullptr);
    // The parent is the root atom, at index 0 in the array.
    EXPECT_EQ(m_xml.NodeParentGet()->lIndex, 0);
    ASSERT_EQ(m_xml.NodeChild(), OS_STS_SUCCESS);
    EXPECT_EQ(Name(), "g");
    // g has no child and no sibling; both calls report no node and leave the cursor on g.
    EXPECT_EQ(m_xml.NodeChild(), OS_STS_NONODE);
    EXPECT_EQ(m_xml.NodeNext(), OS_STS_NONODE);
    EXPECT_EQ(Name(), "g");
    // The pop returns the cursor to the root saved by the push, skipping c1 on the way back.
    ASSERT_EQ(m_xml.NodePop(), OS_STS_SUCCESS);
    EXPECT_EQ(Name(), "r");
    // Popping at the bottom changes nothing.
    EXPECT_EQ(m_xml.NodePop(), OS_STS_SUCCESS);
    EXPECT_EQ(Name(), "r");
    // From the root NodeNext reaches s, the second top-level element.
    ASSERT_EQ(m_xml.NodeNext(), OS_STS_SUCCESS);
    EXPECT_EQ(Name(), "s");
    EXPECT_EQ(m_xml.NodeNext(), OS_STS_NONODE);
    EXPECT_EQ(m_xml.NodeChild(), OS_STS_NONODE);
    ASSERT_EQ(m_xml.NodeRoot(), OS_STS_SUCCESS);
    EXPECT_EQ(Name(), "r");
    ASSERT_EQ(m_xml.NodeChild(), OS_STS_SUCCESS);
    // From c1, NodeNext passes over c1's property and its child g to land on c2 at depth 1.
    ASSERT_EQ(m_xml.NodeNext(), OS_STS_SUCCESS);
    EXPECT_EQ(Name(), "c2");
    EXPECT_EQ(m_xml.NodeDepth(), 1);

    // The stack holds 64 entries: 63 pushes fit.
    ASSERT_EQ(m_xml.NodeRoot(), OS_STS_SUCCESS);
    for (int l_i = 0; l_i < 63; ++l_i)
    {
        ASSERT_EQ(m_xml.NodePush(), OS_STS_SUCCESS) << l_i;
    }
    // The 64th push is refused with no-memory, and the logged message carries 63.
    EXPECT_EQ(m_xml.NodePush(), OS_STS_NOMEMORY);
    EXPECT_EQ(m_log.Count("pod.m_lCurrentNode is in trouble...63"), 1);
    // NodeRoot also empties the stack, so the parent is null again.
    ASSERT_EQ(m_xml.NodeRoot(), OS_STS_SUCCESS);
    EXPECT_EQ(m_xml.NodeParentGet(), nullptr);
}

TEST_F(XmlTest, NotLoadedOperations)
{
    char l_sz[8] = "keep";
    int32_t l_offset = 0;
    int32_t l_size = 0;
    // Before any load these eight calls each fail and log the same message once, giving the count
    // of 8 below; NodeDepth returns -1.
    EXPECT_EQ(m_xml.NodeRoot(), OS_STS_FAIL);
    EXPECT_EQ(m_xml.NodeChild(), OS_STS_FAIL);
    EXPECT_EQ(m_xml.NodeNext(), OS_STS_FAIL);
    EXPECT_EQ(m_xml.NodePush(), OS_STS_FAIL);
    EXPECT_EQ(m_xml.NodePop(), OS_STS_FAIL);
    EXPECT_EQ(m_xml.NodeData(l_sz, sizeof(l_sz)), OS_STS_FAIL);
    EXPECT_EQ(m_xml.NodeDataSpan(&l_offset, &l_size), OS_STS_FAIL);
    EXPECT_EQ(m_xml.NodeDepth(), -1);
    EXPECT_EQ(m_log.Count("Must call COsXmlImpl::Load first..."), 8);
    // NodeName differs: it reports no node, logs nothing and leaves the buffer untouched.
    EXPECT_EQ(m_xml.NodeName(l_sz, sizeof(l_sz)), OS_STS_NONODE);
    EXPECT_STREQ(l_sz, "keep");
    // NodeProperty and HeaderProperty fail but still empty the buffer.
    EXPECT_EQ(m_xml.NodeProperty("a", l_sz, sizeof(l_sz)), OS_STS_FAIL);
    EXPECT_STREQ(l_sz, "");
    std::strcpy(l_sz, "keep");
    EXPECT_EQ(m_xml.HeaderProperty("a", l_sz, sizeof(l_sz)), OS_STS_FAIL);
    EXPECT_STREQ(l_sz, "");

    // After an unload the reader is unloaded again.
    ASSERT_EQ(Load("<a>x</a>"), OS_STS_SUCCESS);
    // DispatchState reads 2 while a document is loaded and 1 after it is unloaded.
    EXPECT_EQ(m_xml.DispatchState(), 2);
    m_xml.DocumentUnload();
    EXPECT_EQ(m_xml.DispatchState(), 1);
    EXPECT_EQ(m_xml.NodeRoot(), OS_STS_FAIL);
    // Unloading drops the reader's copy of the text as well as its atoms.
    EXPECT_EQ(m_xml.NodeDocumentGet(), nullptr);
    // The next load takes a fresh copy.
    ASSERT_EQ(Load("<b>y</b>"), OS_STS_SUCCESS);
    EXPECT_EQ(Data(), "y");
}

TEST_F(XmlTest, CopyOutSizes)
{
    ASSERT_EQ(Load("<name>hello</name>"), OS_STS_SUCCESS);
    char l_sz[16] = "untouched";
    // "hello" needs 6 bytes with its terminator; at 5 the call reports no memory and leaves the
    // buffer untouched.
    EXPECT_EQ(m_xml.NodeData(l_sz, 5), OS_STS_NOMEMORY);
    EXPECT_STREQ(l_sz, "untouched");
    EXPECT_EQ(m_xml.NodeData(l_sz, 6), OS_STS_SUCCESS);
    EXPECT_STREQ(l_sz, "hello");
    std::strcpy(l_sz, "untouched");
    // "name" needs 5 bytes; at 4 the result is the same no-memory refusal with the buffer kept.
    EXPECT_EQ(m_xml.NodeName(l_sz, 4), OS_STS_NOMEMORY);
    EXPECT_STREQ(l_sz, "untouched");
    EXPECT_EQ(m_xml.NodeName(l_sz, 5), OS_STS_SUCCESS);
    EXPECT_STREQ(l_sz, "name");
    // A null buffer and a zero size fail with separate messages; the second message carries the
    // size, 0.
    EXPECT_EQ(m_xml.NodeName(nullptr, 5), OS_STS_FAIL);
    EXPECT_EQ(m_xml.NodeName(l_sz, 0), OS_STS_FAIL);
    EXPECT_EQ(m_log.Count("a_szName is null..."), 1);
    EXPECT_EQ(m_log.Count("a_lName is too small...0"), 1);

    int32_t l_offset = -1;
    int32_t l_size = -1;
    EXPECT_EQ(m_xml.NodeDataSpan(nullptr, &l_size), OS_STS_FAIL);
    EXPECT_EQ(m_xml.NodeDataSpan(&l_offset, nullptr), OS_STS_FAIL);
    EXPECT_EQ(m_log.Count("a_plOffset is null..."), 1);
    EXPECT_EQ(m_log.Count("a_plSize is null..."), 1);
    // Offset 6 is the h right after "<name>" and size 5 spans "hello", both measured in the
    // reader's copy.
    ASSERT_EQ(m_xml.NodeDataSpan(&l_offset, &l_size), OS_STS_SUCCESS);
    EXPECT_EQ(l_offset, 6);
    EXPECT_EQ(l_size, 5);
    EXPECT_EQ(std::string(m_xml.NodeDocumentGet() + l_offset, l_size), "hello");
}

TEST_F(XmlTest, LeadingWhitespaceIsTrimmedFromOffsets)
{
    // The four leading whitespace characters are dropped from the copy, so x lies at offset 3,
    // just after "<a>", rather than at 7.
    ASSERT_EQ(Load("\n\t \r<a>x</a>"), OS_STS_SUCCESS);
    int32_t l_offset = -1;
    int32_t l_size = -1;
    ASSERT_EQ(m_xml.NodeDataSpan(&l_offset, &l_size), OS_STS_SUCCESS);
    // The copy itself starts at '<', so offsets never count the dropped characters.
    EXPECT_EQ(l_offset, 3);
    EXPECT_STREQ(m_xml.NodeDocumentGet(), "<a>x</a>");
}

TEST_F(XmlTest, NodePropertyMatchesOverAttributeNameLength)
{
    ASSERT_EQ(Load("<a id='1' idx='22' long='abcdef'><b id='3'/></a><c id='4'/>"), OS_STS_SUCCESS);
    char l_sz[8];
    // Names are compared over the length of the attribute's own name, so the first attribute whose
    // name is a prefix of the requested one answers.
    ASSERT_EQ(m_xml.NodeProperty("id", l_sz, sizeof(l_sz)), OS_STS_SUCCESS);
    EXPECT_STREQ(l_sz, "1");
    // "idx" begins with the attribute name "id", which comes first.
    ASSERT_EQ(m_xml.NodeProperty("idx", l_sz, sizeof(l_sz)), OS_STS_SUCCESS);
    EXPECT_STREQ(l_sz, "1");
    std::strcpy(l_sz, "keep");
    // "i" is shorter than every attribute name, matches none, and leaves the buffer as it was.
    EXPECT_EQ(m_xml.NodeProperty("i", l_sz, sizeof(l_sz)), OS_STS_FAIL);
    EXPECT_STREQ(l_sz, "keep");
    // The child's and the sibling's attributes are not the element's.
    EXPECT_EQ(m_xml.NodeProperty("x", l_sz, sizeof(l_sz)), OS_STS_FAIL);
    // "abcdef" needs 7 bytes; at 6 the call reports no memory and empties the buffer, unlike
    // NodeData, which keeps it.
    EXPECT_EQ(m_xml.NodeProperty("long", l_sz, 6), OS_STS_NOMEMORY);
    EXPECT_STREQ(l_sz, "");
    EXPECT_EQ(m_xml.NodeProperty("long", l_sz, 7), OS_STS_SUCCESS);
    EXPECT_STREQ(l_sz, "abcdef");
    ASSERT_EQ(m_xml.NodeChild(), OS_STS_SUCCESS);
    // After the descent only b's properties are searched: id reads 3, and a's long is not found.
    ASSERT_EQ(m_xml.NodeProperty("id", l_sz, sizeof(l_sz)), OS_STS_SUCCESS);
    EXPECT_STREQ(l_sz, "3");
    EXPECT_EQ(m_xml.NodeProperty("long", l_sz, sizeof(l_sz)), OS_STS_FAIL);
}

TEST_F(XmlTest, HeaderProperties)
{
    ASSERT_EQ(Load("<?xml version='1.0' encoding='utf-8'?>\n<a/>"), OS_STS_SUCCESS);
    char l_sz[16];
    // The first header name is read as "xml version", the whole run before its '='.
    ASSERT_EQ(m_xml.HeaderProperty("xml version", l_sz, sizeof(l_sz)), OS_STS_SUCCESS);
    EXPECT_STREQ(l_sz, "1.0");
    ASSERT_EQ(m_xml.HeaderProperty("encoding", l_sz, sizeof(l_sz)), OS_STS_SUCCESS);
    EXPECT_STREQ(l_sz, "utf-8");
    // "utf-8" needs 6 bytes; at 5 the call reports no memory and empties the buffer.
    EXPECT_EQ(m_xml.HeaderProperty("encoding", l_sz, 5), OS_STS_NOMEMORY);
    EXPECT_STREQ(l_sz, "");
    EXPECT_EQ(m_xml.HeaderProperty("standalone", l_sz, sizeof(l_sz)), OS_STS_FAIL);
    EXPECT_EQ(m_xml.HeaderProperty(nullptr, l_sz, sizeof(l_sz)), OS_STS_FAIL);
    EXPECT_EQ(m_xml.HeaderProperty("x", nullptr, 4), OS_STS_FAIL);
    EXPECT_EQ(m_xml.HeaderProperty("x", l_sz, 0), OS_STS_FAIL);
    EXPECT_EQ(m_log.Count("a_szProperty is null..."), 1);
    EXPECT_EQ(m_log.Count("a_szValue is null..."), 1);
    EXPECT_EQ(m_log.Count("a_lValue is too small...0"), 1);
    EXPECT_EQ(Name(), "a");

    // Without a header the call reports no node, not failure, and still empties the buffer.
    ASSERT_EQ(Load("<a>no header</a>"), OS_STS_SUCCESS);
    std::strcpy(l_sz, "keep");
    EXPECT_EQ(m_xml.HeaderProperty("xml version", l_sz, sizeof(l_sz)), OS_STS_NONODE);
    EXPECT_STREQ(l_sz, "");
}

TEST_F(XmlTest, AtomDumpPrintsEveryAtom)
{
    // In "<a b='v'>t</a>" the name a sits at offset 1, property b at 3, its value v at 6 and the
    // text t at 9, the values printed below.
    ASSERT_EQ(Load("<a b='v'>t</a>"), OS_STS_SUCCESS);
    testing::internal::CaptureStdout();
    m_xml.AtomDump();
    const std::string l_out = testing::internal::GetCapturedStdout();
    EXPECT_NE(l_out.find("pod.m_lAllocatedAtoms=256\n"), std::string::npos) << l_out;
    EXPECT_NE(l_out.find("pod.m_lAtomsInUse=2\n"), std::string::npos);
    // Each atom block opens with its index and a rule of 55 dashes, then the atom's address.
    EXPECT_NE(l_out.find("\nAtom 0:\n" + std::string(55, '-') + "\nOsXmlAtom : this=0x"), std::string::npos);
    EXPECT_NE(l_out.find("eosxmltype=OS_XML_TYPE_TAG\nlDepth=0 lIndex=0\n"), std::string::npos);
    // Name and data print as offset,length followed by the quoted text.
    EXPECT_NE(l_out.find("szName,lName=1,1 \"a\"\nszData,lData=9,1 \"t\"\n"), std::string::npos);
    EXPECT_NE(l_out.find("eosxmltype=OS_XML_TYPE_PROPERTY\nlDepth=0 lIndex=1\n"), std::string::npos);
    EXPECT_NE(l_out.find("szName,lName=3,1 \"b\"\nszData,lData=6,1 \"v\"\n"), std::string::npos);
    EXPECT_NE(l_out.find("pCallbacks=null\n" + std::string(55, '-') + "\n\n\n"), std::string::npos);
}

TEST_F(XmlTest, LifeIsLogged)
{
    // Clearing first leaves only the inner reader's construction and destruction in the counts,
    // since the fixture's reader was built before the clear.
    m_log.Clear();
    {
        COsXml l_xml;
        EXPECT_EQ(l_xml.DocumentLoad("<a>x</a>"), OS_STS_SUCCESS);
    }
    EXPECT_EQ(m_log.Count("new COsXmlImpl"), 1);
    EXPECT_EQ(m_log.Count("delete-object"), 1);
}

TEST(XmlTaskHeaderTest, Readers)
{
    vymtest::LogCapture l_log(1);
    // 99 marks an output left untouched, checked after the refusals at the end.
    uint64_t l_u64 = 99;
    const std::string l_header = "<task id='00000000000000000007' reply='00000000000000000003' "
                                 "bytes='00000000000000000120'>\n</task>\n";
    ASSERT_TRUE(OsXmlTaskGetId(l_header.c_str(), &l_u64));
    EXPECT_EQ(l_u64, 7u);
    ASSERT_TRUE(OsXmlTaskGetReply(l_header.c_str(), &l_u64));
    EXPECT_EQ(l_u64, 3u);
    ASSERT_TRUE(OsXmlTaskGetBytes(l_header.c_str(), &l_u64));
    EXPECT_EQ(l_u64, 120u);
    // The canned failure reply's header declares 154 bytes.
    ASSERT_TRUE(OsXmlTaskGetBytes(OsXmlTaskReplyFail(), &l_u64));
    EXPECT_EQ(l_u64, 154u);

    // A negative id reads back as -5 taken as an unsigned 64-bit value, while a 20-digit id is
    // capped at 2147483647.
    ASSERT_TRUE(OsXmlTaskGetId("<task id='-5'>", &l_u64));
    EXPECT_EQ(l_u64, 0xFFFFFFFFFFFFFFFBull);
    ASSERT_TRUE(OsXmlTaskGetId("<task id='99999999999999999999'>", &l_u64));
    EXPECT_EQ(l_u64, 2147483647u);

    l_u64 = 99;
    // The tag must be "<task" exactly; "<Task" is refused as not a task.
    EXPECT_FALSE(OsXmlTaskGetId("<Task id='1'>", &l_u64));
    EXPECT_EQ(l_log.Count("not an XML task"), 1);
    EXPECT_FALSE(OsXmlTaskGetId(nullptr, &l_u64));
    EXPECT_EQ(l_log.Count("a_szXml is null"), 1);
    EXPECT_FALSE(OsXmlTaskGetId("<task id='1'>", nullptr));
    EXPECT_FALSE(OsXmlTaskGetReply("<task id='1'>", nullptr));
    EXPECT_FALSE(OsXmlTaskGetBytes("<task id='1'>", nullptr));
    EXPECT_EQ(l_log.Count("a_pu64Id is null"), 1);
    EXPECT_EQ(l_log.Count("a_pu64Reply is null"), 1);
    EXPECT_EQ(l_log.Count("a_pu64Bytes is null"), 1);
    // Fields past the first 256 bytes are not seen; a bytes field needs its closing quote.
    EXPECT_FALSE(OsXmlTaskGetId(("<task " + std::string(260, ' ') + "id='1'>").c_str(), &l_u64));
    EXPECT_FALSE(OsXmlTaskGetBytes("<task bytes='12", &l_u64));
    // A missing reply field fails and leaves the output at 99, as every refusal here did.
    EXPECT_FALSE(OsXmlTaskGetReply("<task id='1'>", &l_u64));
    EXPECT_EQ(l_u64, 99u);
}

TEST(XmlExtractTest, ValuesAndBufferBounds)
{
    vymtest::LogCapture l_log(1);
    // Sizes count the terminator: "val" fits in 4 but not in 3, where the log shows 3 >= 3. CDATA
    // is unwrapped; empty values, empty CDATA and an unclosed CDATA count as not found; and a
    // stray "</b>" before the first "<b>" is passed over.
    struct
    {
        const char* m_text;
        const char* m_start;
        const char* m_end;
        size_t m_size;
        bool m_found;
        const char* m_value;
    } const l_cases[] = {
        {"<a><b>val</b></a>", "<b>", "</b>", 16, true, "val"},
        {"<a><b>val</b></a>", "<b>", "</b>", 4, true, "val"},
        {"<a><b>val</b></a>", "<b>", "</b>", 3, false, ""},
        {"<b><![CDATA[x<y]]></b>", "<b>", "</b>", 16, true, "x<y"},
        {"<b><![CDATA[]]></b>", "<b>", "</b>", 16, false, ""},
        {"<b><![CDATA[</b>", "<b>", "</b>", 16, false, ""},
        {"<b></b>", "<b>", "</b>", 16, false, ""},
        {"<a>val</a>", "<b>", "</b>", 16, false, ""},
        {"<b>val", "<b>", "</b>", 16, false, ""},
        {"</b><b>v</b>", "<b>", "</b>", 16, true, "v"},
    };
    for (const auto& l_case : l_cases)
    {
        SCOPED_TRACE(std::string(l_case.m_text) + " size " + std::to_string(l_case.m_size));
        char l_sz[32];
        std::memset(l_sz, 'Z', sizeof(l_sz));
        EXPECT_EQ(OsXmlExtract(l_case.m_text, l_case.m_start, l_case.m_end, l_sz, l_case.m_size),
                  l_case.m_found);
        // In every case here a failure still writes an empty string, so the 'Z' fill never remains
        // at the start of the buffer.
        EXPECT_STREQ(l_sz, l_case.m_value);
        // Nothing past the given size is written.
        EXPECT_EQ(l_sz[l_case.m_size], 'Z');
    }
    // Only the size-3 case logs; other failures are silent.
    EXPECT_EQ(l_log.Count("xml>>> OsXmlExtract value does not fit...<<b>> 3 >= 3"), 1) << l_log.Text();
}

TEST(XmlContainsTest, BoundedAndWholeSearches)
{
    // A length of -1 searches the whole string; otherwise only the first n characters count, so
    // "ef" at offsets 4 and 5 needs n of 6, not 5.
    EXPECT_TRUE(OsXmlContains("abcdef", "ef", -1));
    EXPECT_FALSE(OsXmlContains("abcdef", "ef", 5));
    EXPECT_TRUE(OsXmlContains("abcdef", "ef", 6));
    EXPECT_FALSE(OsXmlContains("abcdef", "xy", -1));
    EXPECT_FALSE(OsXmlContains(nullptr, "x", -1));
    // Both strings must lie within the limit: "<b>" ends at offset 6, so a limit of 4 fails and 6
    // succeeds.
    EXPECT_TRUE(OsXmlContainsBoth("<a><b>", "<a>", "<b>", -1));
    EXPECT_FALSE(OsXmlContainsBoth("<a><b>", "<a>", "<c>", -1));
    EXPECT_FALSE(OsXmlContainsBoth("<a><b>", "<a>", "<b>", 4));
    EXPECT_TRUE(OsXmlContainsBoth("<a><b>", "<a>", "<b>", 6));
}

TEST(XmlNoMemoryTest, LoadWithoutAllocatorFails)
{
    vymtest::LogCapture l_log(1);
    COsXml l_xml;
    // No MemScope is in scope here, so the allocation fails, the load reports no memory, and the
    // reader stays unloaded.
    EXPECT_EQ(l_xml.DocumentLoad("<a>x</a>"), OS_STS_NOMEMORY);
    EXPECT_EQ(l_log.Count("OsMemAlloc failed..."), 1);
    EXPECT_EQ(l_xml.NodeRoot(), OS_STS_FAIL);
}
