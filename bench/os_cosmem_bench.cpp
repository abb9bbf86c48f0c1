// Cost of one tracked allocation and release with logging off, at several numbers of live
// blocks, next to the run-time allocator's malloc and free of the same request.
#include <benchmark/benchmark.h>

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
} // namespace

BENCHMARK_MAIN();
