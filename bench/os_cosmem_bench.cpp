// Cost of one tracked allocation and release with logging off, at several numbers of live
// blocks, next to the run-time allocator's malloc and free of the same request.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdlib>
#include <thread>
#include <vector>

#include "os_coslog.h"
#include "os_cosmem.h"

namespace
{
constexpr size_t kRequest = 64;

// Occupies the lowest slots, so the first free slot lies behind all live blocks.
std::vector<void*> FillTracked(COsMem* a_posmem, int64_t a_live)
{
    std::vector<void*> l_blocks;
    for (int64_t i = 0; i < a_live; ++i)
    {
        l_blocks.push_back(a_posmem->OsMemAlloc(kRequest, OS_HERE, OS_LOGFLAG_NORMAL, true, nullptr));
    }
    return l_blocks;
}

void BM_OsMemAllocFree(benchmark::State& a_state)
{
    COsLog* l_poslogSaved = g_poslog;
    g_poslog = nullptr;
    COsMem* l_posmemSaved = g_posmem;
    COsMem* l_posmem = new COsMem(OS_MEM_METHOD_MALLOC);
    std::vector<void*> l_live = FillTracked(l_posmem, a_state.range(0));
    for (auto _ : a_state)
    {
        void* l_pv = l_posmem->OsMemAlloc(kRequest, OS_HERE, OS_LOGFLAG_NORMAL, true, nullptr);
        benchmark::DoNotOptimize(l_pv);
        l_posmem->OsMemFree(l_pv, OS_HERE, OS_LOGFLAG_NORMAL, true);
    }
    for (void* l_pv : l_live)
    {
        l_posmem->OsMemFree(l_pv, OS_HERE, OS_LOGFLAG_NORMAL, true);
    }
    delete l_posmem;
    g_posmem = l_posmemSaved;
    g_poslog = l_poslogSaved;
}
BENCHMARK(BM_OsMemAllocFree)->Arg(0)->Arg(500)->Arg(1000);

// Same, with the release of a block in the middle of the table and its slot refilled, so
// that the slot search does not always find the same slot at the front of the free run.
void BM_OsMemAllocFreeMidTable(benchmark::State& a_state)
{
    COsLog* l_poslogSaved = g_poslog;
    g_poslog = nullptr;
    COsMem* l_posmemSaved = g_posmem;
    COsMem* l_posmem = new COsMem(OS_MEM_METHOD_MALLOC);
    std::vector<void*> l_live = FillTracked(l_posmem, a_state.range(0));
    size_t l_sizetNext = 0;
    for (auto _ : a_state)
    {
        size_t l_sizet = l_sizetNext;
        l_sizetNext = (l_sizetNext + 389) % l_live.size();
        l_posmem->OsMemFree(l_live[l_sizet], OS_HERE, OS_LOGFLAG_NORMAL, true);
        l_live[l_sizet] = l_posmem->OsMemAlloc(kRequest, OS_HERE, OS_LOGFLAG_NORMAL, true, nullptr);
        benchmark::DoNotOptimize(l_live[l_sizet]);
    }
    for (void* l_pv : l_live)
    {
        l_posmem->OsMemFree(l_pv, OS_HERE, OS_LOGFLAG_NORMAL, true);
    }
    delete l_posmem;
    g_posmem = l_posmemSaved;
    g_poslog = l_poslogSaved;
}
BENCHMARK(BM_OsMemAllocFreeMidTable)->Arg(500)->Arg(1000);

void BM_MallocFree(benchmark::State& a_state)
{
    std::vector<void*> l_live;
    for (int64_t i = 0; i < a_state.range(0); ++i)
    {
        l_live.push_back(std::malloc(kRequest));
    }
    for (auto _ : a_state)
    {
        void* l_pv = std::malloc(kRequest);
        benchmark::DoNotOptimize(l_pv);
        std::free(l_pv);
    }
    for (void* l_pv : l_live)
    {
        std::free(l_pv);
    }
}
BENCHMARK(BM_MallocFree)->Arg(0)->Arg(500)->Arg(1000);

// The run-time half of a tracked request alone: a zeroed block 64 bytes larger.
void BM_CallocFree(benchmark::State& a_state)
{
    std::vector<void*> l_live;
    for (int64_t i = 0; i < a_state.range(0); ++i)
    {
        l_live.push_back(std::calloc(1, kRequest + 64));
    }
    for (auto _ : a_state)
    {
        void* l_pv = std::calloc(1, kRequest + 64);
        benchmark::DoNotOptimize(l_pv);
        std::free(l_pv);
    }
    for (void* l_pv : l_live)
    {
        std::free(l_pv);
    }
}
BENCHMARK(BM_CallocFree)->Arg(0)->Arg(1000);
// The bar's ratio in one figure that bursts of load from other processes hardly move: short
// rounds of tracked pairs and of malloc+free pairs alternate, each timed in processor time.
// The ratio is taken round by round, from two rounds a millisecond apart, and its median is
// reported, next to the fastest round of each side. A burst then slows one round, not a
// whole repetition of one side.
void BM_TrackedOverMallocFastestRounds(benchmark::State& a_state)
{
    constexpr int kPairs = 50000;
    COsLog* l_poslogSaved = g_poslog;
    g_poslog = nullptr;
    COsMem* l_posmemSaved = g_posmem;
    COsMem* l_posmem = new COsMem(OS_MEM_METHOD_MALLOC);
    std::vector<void*> l_live = FillTracked(l_posmem, a_state.range(0));
    std::vector<void*> l_liveMalloc;
    for (int64_t i = 0; i < a_state.range(0); ++i)
    {
        l_liveMalloc.push_back(std::malloc(kRequest));
    }
    double l_dTracked = 1e9;
    double l_dMalloc = 1e9;
    std::vector<double> l_ratios, l_tracked, l_malloc;
    for (auto _ : a_state)
    {
        std::clock_t l_t0 = std::clock();
        for (int i = 0; i < kPairs; ++i)
        {
            void* l_pv = l_posmem->OsMemAlloc(kRequest, OS_HERE, OS_LOGFLAG_NORMAL, true, nullptr);
            benchmark::DoNotOptimize(l_pv);
            l_posmem->OsMemFree(l_pv, OS_HERE, OS_LOGFLAG_NORMAL, true);
        }
        std::clock_t l_t1 = std::clock();
        for (int i = 0; i < kPairs; ++i)
        {
            void* l_pv = std::malloc(kRequest);
            benchmark::DoNotOptimize(l_pv);
            std::free(l_pv);
        }
        std::clock_t l_t2 = std::clock();
        const double l_dScale = 1e9 / CLOCKS_PER_SEC / kPairs;
        l_dTracked = std::min(l_dTracked, static_cast<double>(l_t1 - l_t0) * l_dScale);
        l_dMalloc = std::min(l_dMalloc, static_cast<double>(l_t2 - l_t1) * l_dScale);
        l_tracked.push_back(static_cast<double>(l_t1 - l_t0) * l_dScale);
        l_malloc.push_back(static_cast<double>(l_t2 - l_t1) * l_dScale);
        if (l_t2 > l_t1)
        {
            l_ratios.push_back(static_cast<double>(l_t1 - l_t0) / static_cast<double>(l_t2 - l_t1));
        }
    }
    for (std::vector<double>* l_pv : {&l_ratios, &l_tracked, &l_malloc})
    {
        std::sort(l_pv->begin(), l_pv->end());
    }
    a_state.counters["tracked_ns"] = l_dTracked;
    a_state.counters["malloc_ns"] = l_dMalloc;
    a_state.counters["tracked_median_ns"] = l_tracked.empty() ? 0 : l_tracked[l_tracked.size() / 2];
    a_state.counters["malloc_median_ns"] = l_malloc.empty() ? 0 : l_malloc[l_malloc.size() / 2];
    a_state.counters["ratio_median"] = l_ratios.empty() ? 0 : l_ratios[l_ratios.size() / 2];
    for (void* l_pv : l_live)
    {
        l_posmem->OsMemFree(l_pv, OS_HERE, OS_LOGFLAG_NORMAL, true);
    }
    for (void* l_pv : l_liveMalloc)
    {
        std::free(l_pv);
    }
    delete l_posmem;
    g_posmem = l_posmemSaved;
    g_poslog = l_poslogSaved;
}
BENCHMARK(BM_TrackedOverMallocFastestRounds)->Arg(1000)->Unit(benchmark::kMillisecond);

// Registered last: once a second thread has existed the process never counts as
// single-threaded again, so the manager's lock takes its interlocked path from here on.
void BM_OsMemAllocFreeMultiThreadedProcess(benchmark::State& a_state)
{
    std::thread([] {}).join();
    BM_OsMemAllocFree(a_state);
}
BENCHMARK(BM_OsMemAllocFreeMultiThreadedProcess)->Arg(1000);

void BM_MallocFreeMultiThreadedProcess(benchmark::State& a_state)
{
    std::thread([] {}).join();
    BM_MallocFree(a_state);
}
BENCHMARK(BM_MallocFreeMultiThreadedProcess)->Arg(1000);

void BM_TrackedOverMallocFastestRoundsMultiThreadedProcess(benchmark::State& a_state)
{
    std::thread([] {}).join();
    BM_TrackedOverMallocFastestRounds(a_state);
}
BENCHMARK(BM_TrackedOverMallocFastestRoundsMultiThreadedProcess)->Arg(1000)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
