// Split streams of a large file: throughput, and the peak resident memory, which must stay
// within the fixed chunk buffers (under 200 MB for a 1 GiB file) whatever the file size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os_cosfile.h"
#include "os_cosmem.h"

namespace
{
namespace fs = std::filesystem;

// Peak resident set of this process so far, in MB (VmHWM of /proc/self/status).
double PeakRssMb()
{
    // Reads the status file line by line and uses only the VmHWM line; -1 comes back when that
    // line never appears, as on a system without /proc.
    std::ifstream l_f("/proc/self/status");
    std::string l_line;
    while (std::getline(l_f, l_line))
    {
        if (l_line.rfind("VmHWM:", 0) == 0)
        {
            // Skips the six characters of the label; atof then passes the blanks and stops at the
            // unit, so "VmHWM:  204800 kB" gives 204800 KiB, which divided by 1024 is 200 MB.
            return std::atof(l_line.c_str() + 6) / 1024.0;
        }
    }
    return -1;
}

const fs::path& Dir()
{
    // Built on first use only; the source file, the stream, the restored copy and main's final
    // cleanup all use this one directory.
    static const fs::path s_dir = fs::temp_directory_path() / "vymbench_split";
    return s_dir;
}

// A file of a_mib MiB of log-like text with some binary spans, written once.
std::string Source(int a_mib)
{
    const std::string l_path = (Dir() / ("source_" + std::to_string(a_mib) + ".log")).string();
    // A file from an earlier run is reused when its size is exactly a_mib MiB, e.g. 96 << 20 =
    // 100663296 bytes; a file of any other size is written again.
    if (fs::exists(l_path) && fs::file_size(l_path) == static_cast<uint64_t>(a_mib) << 20)
    {
        return l_path;
    }
    fs::create_directories(Dir());
    std::vector<char> l_mib(1 << 20);
    unsigned l_u = 12345;
    // Builds one MiB from a fixed seed, so every generation gives the same bytes: in each group of
    // four 4096-byte spans the fourth holds bytes from the generator's upper bits, and the other
    // three repeat the text line.
    for (size_t i = 0; i < l_mib.size(); ++i)
    {
        l_u = l_u * 1103515245u + 12345u;
        l_mib[i] = (i / 4096) % 4 == 3 ? static_cast<char>(l_u >> 16)
                                       : "2026-12-15 07:00:00 scanner trace line\n"[i % 39];
    }
    std::ofstream l_f(l_path, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < a_mib; ++i)
    {
        // Before each MiB is written, one byte of the pattern is XORed with the MiB's index, so
        // the copies are not all identical.
        l_mib[i % l_mib.size()] ^= static_cast<char>(i);
        l_f.write(l_mib.data(), static_cast<std::streamsize>(l_mib.size()));
    }
    return l_path;
}

void BM_SplitJoin(benchmark::State& a_state)
{
    static COsMem* s_posmem = new COsMem(OS_MEM_METHOD_MALLOC);
    (void)s_posmem;
    const int l_mib = static_cast<int>(a_state.range(0));
    const uint32_t l_method = static_cast<uint32_t>(a_state.range(1));
    const std::string l_source = Source(l_mib);
    const std::string l_stream = (Dir() / "stream.spl").string();
    const std::string l_back = (Dir() / "back.bin").string();
    double l_splitSeconds = 0;
    double l_joinSeconds = 0;
    uint64_t l_streamBytes = 0;
    for (auto _ : a_state)
    {
        COsFile l_out;
        l_out.Open(l_stream.c_str(), EOSFILEOPEN_NEW, EOSFILEACCESS_WRITE, EOSFILESHARE_READ);
        OsFileProgress l_progress = {};
        auto l_t0 = std::chrono::steady_clock::now();
        if (OsFileSplit(&l_out, &l_streamBytes, l_source.c_str(), l_method, nullptr, &l_progress) !=
            OS_STS_SUCCESS)
        {
            a_state.SkipWithError("split failed");
            break;
        }
        // The stream is closed before the split's end time is taken and before the join opens it
        // again for reading.
        l_out.Close();
        auto l_t1 = std::chrono::steady_clock::now();
        COsFile l_in;
        l_in.Open(l_stream.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_READ, EOSFILESHARE_READ);
        uint64_t l_u64Restored = 0;
        if (OsFileJoin(l_back.c_str(), &l_u64Restored, &l_in, nullptr, &l_progress) != OS_STS_SUCCESS)
        {
            a_state.SkipWithError("join failed");
            break;
        }
        auto l_t2 = std::chrono::steady_clock::now();
        l_splitSeconds += std::chrono::duration<double>(l_t1 - l_t0).count();
        l_joinSeconds += std::chrono::duration<double>(l_t2 - l_t1).count();
    }
    // Counts decimal megabytes over all iterations: 1024 MiB in one iteration is 1073.74 MB.
    const double l_mb =
        static_cast<double>(l_mib) * 1048576.0 / 1e6 * static_cast<double>(a_state.iterations());
    a_state.counters["split_MBps"] = l_splitSeconds > 0 ? l_mb / l_splitSeconds : 0;
    a_state.counters["join_MBps"] = l_joinSeconds > 0 ? l_mb / l_joinSeconds : 0;
    a_state.counters["ratio"] = static_cast<double>(l_streamBytes) / (static_cast<double>(l_mib) * 1048576.0);
    // The high-water mark never falls, so it also covers everything the process did before this
    // run, including the other argument pair's run.
    a_state.counters["peak_rss_MB"] = PeakRssMb();
    fs::remove(l_stream);
    fs::remove(l_back);
}
} // namespace

// Method 3 on 1 GiB (the memory bar), method 1 picks by name: ".log" under 128 MiB is transformed.
BENCHMARK(BM_SplitJoin)->Args({1024, 3})->Args({96, 1})->Iterations(1)->Unit(benchmark::kSecond);

int main(int a_argc, char** a_argv)
{
    benchmark::Initialize(&a_argc, a_argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code l_ec;
    fs::remove_all(Dir(), l_ec);
    return 0;
}
