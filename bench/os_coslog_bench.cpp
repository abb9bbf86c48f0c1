// Lines per second through OsLogMessage against the bare system calls every line costs at
// least: one open, one seek to the end, one write of a line of the same length, one close.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "os_coslog.h"
#include "platform/platform.h"

namespace
{
// Set by main before the benchmarks start: the log file's path, the length in bytes of one logged
// line, and a filler line of that length ending in CRLF.
std::string g_path;
size_t g_sizetLine = 0;
std::string g_line;

void ResetFile()
{
    plat::FileHandle l_h =
        plat::FileOpen(g_path.c_str(), plat::kOpenWrite | plat::kOpenCreate | plat::kOpenTruncate);
    if (l_h != plat::kInvalidFile)
    {
        plat::FileClose(l_h);
    }
}

void BM_OsLogMessage(benchmark::State& a_state)
{
    // With two threads, both threads run this function; only thread 0 empties the file, so each
    // run starts from an empty log.
    if (a_state.thread_index() == 0)
    {
        ResetFile();
    }
    int l_i = 0;
    for (auto _ : a_state)
    {
        OSLOG(OS_LOG_INFO, "mem>>> addr:%p  size:%7d  new %s", static_cast<const void*>(&l_i), ++l_i,
              "COsFile");
    }
    a_state.SetItemsProcessed(a_state.iterations());
}

void BM_BareOpenSeekWriteClose(benchmark::State& a_state)
{
    if (a_state.thread_index() == 0)
    {
        ResetFile();
    }
    const uint32_t l_u32Open = plat::kOpenRead | plat::kOpenWrite | plat::kOpenCreate | plat::kOpenAppend;
    for (auto _ : a_state)
    {
        plat::FileHandle l_h = plat::FileOpen(g_path.c_str(), l_u32Open);
        plat::FileSeek(l_h, 0, 2);
        benchmark::DoNotOptimize(plat::FileWrite(l_h, g_line.data(), g_line.size()));
        plat::FileClose(l_h);
    }
    a_state.SetItemsProcessed(a_state.iterations());
}

BENCHMARK(BM_OsLogMessage)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(BM_BareOpenSeekWriteClose)->Threads(1)->Threads(2)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    std::error_code l_ec;
    std::filesystem::path l_dir =
        std::filesystem::temp_directory_path() / ("vymlogbench." + std::to_string(plat::CurrentProcessId()));
    std::filesystem::create_directories(l_dir, l_ec);
    g_path = (l_dir / "bench.log").string();

    // Every OSLOG below and in BM_OsLogMessage lands in g_path, as the size measurement right
    // after shows; the log is deleted only after all benchmarks have finished.
    COsLog* l_log = new COsLog("vymbench", g_path.c_str(), 1, nullptr);
    // The header goes first; then one line tells the length the bare loop writes.
    int l_i = 0;
    OSLOG(OS_LOG_INFO, "warm-up");
    uint64_t l_u64Before = std::filesystem::file_size(g_path, l_ec);
    OSLOG(OS_LOG_INFO, "mem>>> addr:%p  size:%7d  new %s", static_cast<const void*>(&l_i), 1, "COsFile");
    // The growth of the file from one message is the line length; for example, 72 bytes gives a
    // filler of 70 x's plus \r\n.
    g_sizetLine = static_cast<size_t>(std::filesystem::file_size(g_path, l_ec) - l_u64Before);
    g_line.assign(g_sizetLine - 2, 'x');
    g_line += "\r\n";
    std::printf("log file: %s, line length %zu bytes\n", g_path.c_str(), g_sizetLine);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    delete l_log;
    // The error_code overload keeps a failed removal from throwing at exit.
    std::filesystem::remove_all(l_dir, l_ec);
    return 0;
}
