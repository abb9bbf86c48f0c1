// Arbitrary bytes into the XML reader: the load (both forms), every navigation call over
// the result, a dispatch against a fixed template, the task header readers, the bounded
// extract and the contains searches.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "os_cosmem.h"
#include "os_cosxml.h"

class CFuzzSink
{
public:
    static EOSSTS CFuzzSink_Any(OsXmlCallback* a_posxmlcallback)
    {
        // Touch what the walk hands over; name and text must be terminated.
        volatile size_t l_sizet = std::char_traits<char>::length(a_posxmlcallback->szName) +
                                  std::char_traits<char>::length(a_posxmlcallback->szData);
        (void)l_sizet;
        return OS_STS_SUCCESS;
    }
};

namespace
{
void Visit(COsXml& a_xml)
{
    char l_sz[64];
    int32_t l_lOffset = 0;
    int32_t l_lSize = 0;
    a_xml.NodeName(l_sz, sizeof(l_sz));
    a_xml.NodeName(l_sz, 2);
    a_xml.NodeData(l_sz, sizeof(l_sz));
    a_xml.NodeData(l_sz, 1);
    a_xml.NodeProperty("id", l_sz, sizeof(l_sz));
    a_xml.NodeProperty("a", l_sz, 2);
    a_xml.NodeDataSpan(&l_lOffset, &l_lSize);
    a_xml.NodeDepth();
    a_xml.NodeParentGet();
}

void Walk(COsXml& a_xml)
{
    char l_sz[64];
    a_xml.HeaderProperty("xml version", l_sz, sizeof(l_sz));
    a_xml.HeaderProperty("v", l_sz, 2);
    if (a_xml.NodeRoot() != OS_STS_SUCCESS)
    {
        return;
    }
    // Depth first over every element, with the node stack.
    for (int l_iSteps = 0; l_iSteps < 100000; ++l_iSteps)
    {
        Visit(a_xml);
        if (a_xml.NodePush() == OS_STS_SUCCESS)
        {
            if (a_xml.NodeChild() == OS_STS_SUCCESS)
            {
                continue;
            }
            a_xml.NodePop();
        }
        for (;;)
        {
            if (a_xml.NodeNext() == OS_STS_SUCCESS)
            {
                break;
            }
            if (a_xml.NodeParentGet() == nullptr)
            {
                return;
            }
            a_xml.NodePop();
        }
    }
}

COsXml* Dispatcher()
{
    static COsXml* s_posxml = []
    {
        auto* l_posxml = new COsXml;
        static int s_iObject = 0;
        l_posxml->DispatchAddObject("sink", "CFuzzSink", &s_iObject);
        char l_szProc[32];
        std::snprintf(
            l_szProc, sizeof(l_szProc), "sink.0x%llx",
            static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&CFuzzSink::CFuzzSink_Any)));
        const std::string l_p = l_szProc;
        const std::string l_template = "<task enter='" + l_p + "' exit='" + l_p + "' unknown='" + l_p +
                                       "' unordered='" + l_p + "'><a enter='" + l_p + "'><b exit='" + l_p +
                                       "'/></a><reportstatus><status enter='" + l_p +
                                       "'/></reportstatus></task><task2/>";
        l_posxml->DispatchLoad(l_template.c_str(), nullptr);
        return l_posxml;
    }();
    return s_posxml;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* a_pu8Data, size_t a_sizetData)
{
    static COsMem* s_posmem = new COsMem(OS_MEM_METHOD_MALLOC);
    (void)s_posmem;
    if (a_sizetData > (1u << 20))
    {
        return 0;
    }
    const std::string l_text(reinterpret_cast<const char*>(a_pu8Data), a_sizetData);

    // The length form sees exactly the input bytes, without a terminator behind them.
    {
        COsXml l_xml;
        if (l_xml.DocumentLoad(reinterpret_cast<const char*>(a_pu8Data), static_cast<int32_t>(a_sizetData)) ==
            OS_STS_SUCCESS)
        {
            Walk(l_xml);
        }
    }
    // A reused reader, with the zero-terminated form.
    static COsXml s_xml;
    if (s_xml.DocumentLoad(l_text.c_str()) == OS_STS_SUCCESS)
    {
        Walk(s_xml);
    }
    Dispatcher()->DispatchDocument(l_text.c_str(), nullptr);

    uint64_t l_u64 = 0;
    OsXmlTaskGetId(l_text.c_str(), &l_u64);
    OsXmlTaskGetReply(l_text.c_str(), &l_u64);
    OsXmlTaskGetBytes(l_text.c_str(), &l_u64);

    char l_sz[16];
    OsXmlExtract(l_text.c_str(), "<status>", "</status>", l_sz, sizeof(l_sz));
    OsXmlExtract(l_text.c_str(), "=", "'", l_sz, 4);
    if (a_sizetData > 2)
    {
        // Markers taken from the input itself.
        const std::string l_start = l_text.substr(0, 1);
        const std::string l_end = l_text.substr(1, 1);
        OsXmlExtract(l_text.c_str() + 2, l_start.c_str(), l_end.c_str(), l_sz, sizeof(l_sz));
    }
    OsXmlContains(l_text.c_str(), "<task", 32);
    OsXmlContainsBoth(l_text.c_str(), "<a>", "]]>", -1);
    return 0;
}
