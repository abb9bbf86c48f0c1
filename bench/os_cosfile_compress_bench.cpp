// Compression throughput of the container methods next to bzip2 on the same bytes, both in
// processor time.
// Input classes of several MiB: text, executable code, task documents, one repeated byte,
// a short period and random bytes.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "os_cosfile_compress.h"
#include "os_cosmem.h"

namespace
{
using Bytes = std::vector<uint8_t>;
// 4 MiB, 4194304 bytes, for every input class.
constexpr size_t kSize = 4u << 20;

Bytes MakeText()
{
    static const char* s_words[] = {"the ",    "scanner ",  "firmware ", "of ",       "package ", "and ",
                                    "driver ", "document ", "to ",       "install ",  "a ",       "session ",
                                    "please ", "wait ",     "while ",    "download ", "is ",      "model.\n"};
    // Fixed seeds give the same inputs on every run, so results stay comparable.
    std::mt19937 l_rng(3);
    std::string l_s;
    while (l_s.size() < kSize)
    {
        // 18 words, hence the modulus; the last word is cut so the input is exactly kSize.
        l_s += s_words[l_rng() % 18];
    }
    return Bytes(l_s.begin(), l_s.begin() + kSize);
}

Bytes MakeCode()
{
    // The benchmark program and the C library: real machine code.
    Bytes l_b;
    // Reads the files in order and stops once kSize is reached; an unreadable file adds nothing.
    for (const char* l_path : {"/proc/self/exe", "/lib/x86_64-linux-gnu/libc.so.6", "/usr/bin/cmake"})
    {
        std::ifstream l_in(l_path, std::ios::binary);
        l_b.insert(l_b.end(), std::istreambuf_iterator<char>(l_in), std::istreambuf_iterator<char>());
        if (l_b.size() >= kSize)
        {
            break;
        }
    }
    // Repeats the bytes already read until kSize: 1.5 MiB grows to 3 MiB, then takes the remaining
    // 1 MiB.
    while (l_b.size() < kSize && !l_b.empty())
    {
        l_b.insert(l_b.end(), l_b.begin(), l_b.begin() + std::min(l_b.size(), kSize - l_b.size()));
    }
    // Trims the excess; if no file could be read the input is kSize zero bytes.
    l_b.resize(kSize);
    return l_b;
}

Bytes MakeTasks()
{
    std::string l_s;
    unsigned l_id = 1;
    static const char* s_cmds[] = {"interfaceopen", "sessionbegin", "downloadbegin", "downloadrun",
                                   "downloadend"};
    while (l_s.size() < kSize)
    {
        char l_head[128];
        // Fixed-width 20-digit fields; the byte count cycles through 300 to 349.
        snprintf(l_head, sizeof(l_head), "<task id='%020u' reply='%020u' bytes='%020u'>\n", l_id, 0u,
                 300u + l_id % 50);
        l_s += l_head;
        l_s += "\t<command>";
        l_s += s_cmds[l_id % 5];
        l_s += "</command>\n\t<arguments>\n\t\t<path>/home/user/firmware/m200_fw_";
        l_s += std::to_string(l_id % 17);
        l_s += ".fwpkg</path>\n\t\t<size>";
        l_s += std::to_string(1000000 + l_id * 37);
        l_s += "</size>\n\t</arguments>\n</task>\n";
        ++l_id;
    }
    return Bytes(l_s.begin(), l_s.begin() + kSize);
}

Bytes MakeRepeated()
{
    return Bytes(kSize, 'r');
}

Bytes MakePeriod()
{
    Bytes l_b(kSize);
    for (size_t i = 0; i < kSize; ++i)
    {
        // A 5-byte period; the string's terminator is never indexed.
        l_b[i] = "abcab"[i % 5];
    }
    return l_b;
}

Bytes MakeRandom()
{
    std::mt19937 l_rng(11);
    Bytes l_b(kSize);
    for (auto& l_c : l_b)
    {
        // Keeps the low byte of each 32-bit output.
        l_c = static_cast<uint8_t>(l_rng());
    }
    return l_b;
}

const Bytes& Input(int a_class)
{
    // Built once, on the first call, all six classes together; the index follows ClassName and the
    // first argument list of each registration.
    static Bytes s_inputs[6] = {MakeText(),     MakeCode(),   MakeTasks(),
                                MakeRepeated(), MakePeriod(), MakeRandom()};
    return s_inputs[a_class];
}

const char* ClassName(int a_class)
{
    static const char* s_names[] = {"text", "code", "tasks", "repeated", "period", "random"};
    return s_names[a_class];
}

COsMem* Manager()
{
    // Created once and kept for the life of the process; each benchmark calls Manager before its
    // runs.
    static COsMem* s_mem = new COsMem(OS_MEM_METHOD_MALLOC);
    return s_mem;
}

Bytes CompressAll(const Bytes& a_in, uint32_t a_method)
{
    // Output room of the input size plus OS_COMPRESS_SLACK, and a work buffer of one block.
    Bytes l_out(a_in.size() + OS_COMPRESS_SLACK);
    Bytes l_work(OS_COMPRESS_BLOCK_SIZE);
    // The cache starts empty on each call and is freed after it, so every call, timed or not, pays
    // for building it.
    uNumber_t l_len = 0;
    uNumber_t* l_sorted = nullptr;
    uNumber_t* l_initial = nullptr;
    uint32_t l_size = 0;
    if (Compress(l_out.data(), &l_size, a_in.data(), static_cast<uint32_t>(a_in.size()), a_method,
                 l_work.data(), &l_len, &l_sorted, &l_initial) != OS_STS_SUCCESS)
    {
        // A failed compression yields an empty result, which shows up as a ratio of 0.
        l_size = 0;
    }
    OsCompressCacheFree(&l_len, &l_sorted, &l_initial);
    l_out.resize(l_size);
    return l_out;
}

void BM_Compress(benchmark::State& a_state)
{
    Manager();
    const Bytes& l_in = Input(static_cast<int>(a_state.range(0)));
    // range(0) picks the input class, range(1) the method passed to Compress.
    uint32_t l_method = static_cast<uint32_t>(a_state.range(1));
    size_t l_packed = 0;
    for (auto _ : a_state)
    {
        Bytes l_out = CompressAll(l_in, l_method);
        l_packed = l_out.size();
        benchmark::DoNotOptimize(l_out.data());
    }
    a_state.SetBytesProcessed(static_cast<int64_t>(a_state.iterations() * l_in.size()));
    // Packed size over input size: 1 MiB from 4 MiB gives 0.25.
    a_state.counters["ratio"] = static_cast<double>(l_packed) / static_cast<double>(l_in.size());
    a_state.SetLabel(ClassName(static_cast<int>(a_state.range(0))));
}

void BM_Decompress(benchmark::State& a_state)
{
    Manager();
    const Bytes& l_in = Input(static_cast<int>(a_state.range(0)));
    // Compressed once, outside the timed loop, so only Decompress is measured.
    Bytes l_packed = CompressAll(l_in, static_cast<uint32_t>(a_state.range(1)));
    Bytes l_out(l_in.size());
    Bytes l_work(OS_COMPRESS_BLOCK_SIZE);
    for (auto _ : a_state)
    {
        uint32_t l_size = 0;
        // Any failure, or a size other than the original, ends the run with an error.
        if (Decompress(l_out.data(), static_cast<uint32_t>(l_out.size()), &l_size, l_packed.data(),
                       static_cast<uint32_t>(l_packed.size()), l_work.data()) != OS_STS_SUCCESS ||
            l_size != l_in.size())
        {
            a_state.SkipWithError("decompression failed");
            break;
        }
        benchmark::DoNotOptimize(l_out.data());
    }
    a_state.SetBytesProcessed(static_cast<int64_t>(a_state.iterations() * l_in.size()));
    a_state.SetLabel(ClassName(static_cast<int>(a_state.range(0))));
}

// Processor time (user + system) of the finished child processes: comparable with the
// processor time Google Benchmark reports for the in-process runs, and steady on a busy
// machine where wall-clock times are not.
double ChildCpuSeconds()
{
    struct rusage l_ru;
    getrusage(RUSAGE_CHILDREN, &l_ru);
    // Seconds plus microseconds of user and system time: 1 s and 400000 µs user with 300000 µs
    // system give 1.7.
    return static_cast<double>(l_ru.ru_utime.tv_sec + l_ru.ru_stime.tv_sec) +
           static_cast<double>(l_ru.ru_utime.tv_usec + l_ru.ru_stime.tv_usec) / 1e6;
}

// The reference tool on the same bytes, timed by its processor time.
void BM_Bzip2(benchmark::State& a_state)
{
    const Bytes& l_in = Input(static_cast<int>(a_state.range(0)));
    bool l_decompress = a_state.range(1) != 0;
    // One file per class, so classes do not share data.
    std::string l_raw = "/tmp/vym_bench_bz_" + std::to_string(a_state.range(0));
    {
        std::ofstream l_out(l_raw, std::ios::binary);
        l_out.write(reinterpret_cast<const char*>(l_in.data()), static_cast<std::streamsize>(l_in.size()));
    }
    std::string l_bz = l_raw + ".bz2";
    // Makes the compressed copy for the decompress runs and, by its exit status, finds whether
    // bzip2 runs at all.
    if (std::system(("bzip2 -9 -c " + l_raw + " > " + l_bz).c_str()) != 0)
    {
        a_state.SkipWithError("bzip2 is not available");
        return;
    }
    std::string l_cmd =
        l_decompress ? "bzip2 -d -c " + l_bz + " > /dev/null" : "bzip2 -9 -c " + l_raw + " > /dev/null";
    for (auto _ : a_state)
    {
        // The shell started by std::system and the bzip2 it waits for both count as terminated
        // children, so the difference covers the whole command.
        double l_t0 = ChildCpuSeconds();
        int l_rc = std::system(l_cmd.c_str());
        double l_t1 = ChildCpuSeconds();
        if (l_rc != 0)
        {
            a_state.SkipWithError("bzip2 failed");
            break;
        }
        // With UseManualTime this processor time, not wall time, is what gets reported.
        a_state.SetIterationTime(l_t1 - l_t0);
    }
    a_state.SetBytesProcessed(static_cast<int64_t>(a_state.iterations() * l_in.size()));
    // For example "text -9" or "random -d".
    a_state.SetLabel(std::string(ClassName(static_cast<int>(a_state.range(0)))) +
                     (l_decompress ? " -d" : " -9"));
    std::remove(l_raw.c_str());
    std::remove(l_bz.c_str());
}
} // namespace

// Six classes times methods 2 and 3: twelve runs for each of the two registrations.
BENCHMARK(BM_Compress)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {2, 3}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decompress)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {2, 3}})->Unit(benchmark::kMillisecond);
// range(1) is 0 for compression with -9 and 1 for decompression.
BENCHMARK(BM_Bzip2)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Supplies main, which reads the benchmark flags and runs every registration.
BENCHMARK_MAIN();
