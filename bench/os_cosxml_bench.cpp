// Documents per second of the XML reader on a 2 KB task document and a 64 KB document
// (nested elements, attributes, CDATA), side by side with pugixml's in-situ minimal parse
// of the same bytes when pugixml is available.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "os_cosmem.h"
#include "os_cosxml.h"
#include "os_cosxmltask.h"

#ifdef VYM_BENCH_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

namespace
{
// A task document of about 2 KB as the driver channel writes them.
std::string TaskDocument2K()
{
    COsXmlTask l_task;
    l_task.TaskBegin(3, 0, nullptr);
    l_task.TagBegin("downloadbegin", 1);
    l_task.PropertyText("path", "/home/user/firmware/m200_fw.fwpkg");
    l_task.PropertyNumber("size", 12582912);
    l_task.TagBegin("options", 2);
    for (int l_i = 0; l_i < 40; ++l_i)
    {
        char l_szName[16];
        std::snprintf(l_szName, sizeof(l_szName), "opt%02d", l_i);
        l_task.PropertyText(l_szName, "value");
    }
    l_task.PropertyCdata("note", "a <b> c & d");
    l_task.TagEnd("options");
    l_task.TagEnd("downloadbegin");
    l_task.TaskEnd();
    return std::string(l_task.TaskGetText(), l_task.TaskGetLength());
}

// About 64 KB: nested groups of items with attributes, text and CDATA.
std::string Document64K()
{
    std::string l_doc = "<?xml version='1.0'?>\n<catalog kind='bench' version='2'>\n";
    int l_group = 0;
    while (l_doc.size() < 65536 - 600)
    {
        l_doc +=
            "\t<group id='" + std::to_string(l_group) + "' name='group" + std::to_string(l_group) + "'>\n";
        for (int l_i = 0; l_i < 4; ++l_i)
        {
            l_doc += "\t\t<item id='" + std::to_string(l_i) + "' state='ready'>\n";
            l_doc += "\t\t\t<label>item " + std::to_string(l_i) + " of group " + std::to_string(l_group) +
                     "</label>\n";
            l_doc += "\t\t\t<script><![CDATA[if (a < b && c > d) { run(); }]]></script>\n";
            l_doc += "\t\t\t<empty flag='1'/>\n";
            l_doc += "\t\t</item>\n";
        }
        l_doc += "\t</group>\n";
        ++l_group;
    }
    l_doc += "</catalog>\n";
    return l_doc;
}

const std::string& Doc(int64_t a_kind)
{
    static const std::string s_task = TaskDocument2K();
    static const std::string s_big = Document64K();
    return a_kind == 0 ? s_task : s_big;
}

void BM_OsXmlLoad(benchmark::State& a_state)
{
    const std::string& l_doc = Doc(a_state.range(0));
    COsXml l_xml;
    if (l_xml.DocumentLoad(l_doc.data(), static_cast<int32_t>(l_doc.size())) != OS_STS_SUCCESS)
    {
        a_state.SkipWithError("the document does not load");
        return;
    }
    for (auto _ : a_state)
    {
        const EOSSTS l_eossts = l_xml.DocumentLoad(l_doc.data(), static_cast<int32_t>(l_doc.size()));
        benchmark::DoNotOptimize(l_eossts);
    }
    a_state.SetItemsProcessed(a_state.iterations());
    a_state.SetBytesProcessed(a_state.iterations() * static_cast<int64_t>(l_doc.size()));
}
BENCHMARK(BM_OsXmlLoad)->Arg(0)->Arg(1)->ArgNames({"doc64k"});

#ifdef VYM_BENCH_HAVE_PUGIXML
// In-situ parsing writes into its buffer, so every round starts from a fresh copy, as the
// reader's load does.
void BM_PugixmlInsituMinimal(benchmark::State& a_state)
{
    const std::string& l_doc = Doc(a_state.range(0));
    std::vector<char> l_buffer(l_doc.size());
    pugi::xml_document l_pugi;
    std::memcpy(l_buffer.data(), l_doc.data(), l_doc.size());
    if (!l_pugi.load_buffer_inplace(l_buffer.data(), l_buffer.size(), pugi::parse_minimal))
    {
        a_state.SkipWithError("pugixml refuses the document");
        return;
    }
    for (auto _ : a_state)
    {
        std::memcpy(l_buffer.data(), l_doc.data(), l_doc.size());
        const pugi::xml_parse_result l_result =
            l_pugi.load_buffer_inplace(l_buffer.data(), l_buffer.size(), pugi::parse_minimal);
        benchmark::DoNotOptimize(l_result.status);
    }
    a_state.SetItemsProcessed(a_state.iterations());
    a_state.SetBytesProcessed(a_state.iterations() * static_cast<int64_t>(l_doc.size()));
}
BENCHMARK(BM_PugixmlInsituMinimal)->Arg(0)->Arg(1)->ArgNames({"doc64k"});
#endif
} // namespace

int main(int a_argc, char** a_argv)
{
    // The reader takes its buffers from the tracked allocator; no log is created.
    COsMem l_mem(OS_MEM_METHOD_MALLOC);
    benchmark::Initialize(&a_argc, a_argv);
    if (benchmark::ReportUnrecognizedArguments(a_argc, a_argv))
    {
        return 1;
    }
    std::printf("documents: task %zu bytes, large %zu bytes\n", Doc(0).size(), Doc(1).size());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
