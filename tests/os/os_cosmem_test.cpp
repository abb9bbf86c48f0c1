/*
 * Exercises the process-wide memory manager reached through g_posmem. It covers allocation by
 * method and kind, the fixed slot table and its consistency checks, registration and lookup of
 * outside blocks, the data source manager callbacks, failure reporting, access changes, mapped
 * views, lifetime, threads and the macros. Most tests open a vymtest::LogCapture, then set the
 * allocation method with vymtest::MemScope, then compare the manager's counters before and after
 * each call. Snap reads those counters straight from the implementation record, so counter checks
 * run even when no log is written. Checks on log text run only when the capture shows the log was
 * written. AllocLine and FreeLine rebuild the exact text a line should carry from a counter
 * snapshot, Query wraps a quiet lookup, and Dsm stands in for a data source manager and counts
 * each callback.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cosmem_impl.h"
#include "platform/platform.h"
#include "support/vymtest.h"

namespace
{
// The body of an allocation line after its prefix. The letter gives the kind: the tests use 'm',
// 'g', 'v', 'e' and '.'. The padded widths such as %-9d must match the manager's own, or Count
// finds nothing.
const char* const kAllocFormat =
    "mem>>> %c+   AD:%p   SZ:%-9d  AC:%-6d  FC:%-6d  CC:%-6d  CB:%-9d  PB:%-9d  FN:%s";
// Same as the allocation line, except that a two-character mark follows the minus. Plain releases
// use two spaces, which gives "m-   AD"; the data source manager release in
// DsmBlockIsHandedOverAtOnce shows "d-*  AD".
const char* const kFreeFormat =
    "mem>>> %c-%s AD:%p   SZ:%-9d  AC:%-6d  FC:%-6d  CC:%-6d  CB:%-9d  PB:%-9d  FN:%s";

using vymtest::Format;

// One snapshot of the manager's counters. The tests show their behaviour: ac rises on every
// request, even a failed one; fc rises on every release; cc and cb follow the blocks and bytes
// held; pb keeps the highest cb seen.
struct Counters
{
    uint32_t ac, fc, cc, cb, pb;
};

// Reads the counters straight from the implementation record, with no log involved, so the counter
// checks hold whatever the log state.
Counters Snap()
{
    const COsMemImpl* p = g_posmem->Impl();
    return {p->m_u32AC, p->m_u32FC, p->m_u32CC, p->m_u32CB, p->m_u32PB};
}

// The allocation line as the manager writes it, for the counters it shows.
std::string AllocLine(char a_letter, const void* a_pv, uint32_t a_size, const Counters& c, const char* a_name)
{
    // The counters are uint32_t but the format uses %d, so each one is cast to int to match what
    // the format expects.
    return Format(kAllocFormat, a_letter, a_pv, static_cast<int>(a_size), static_cast<int>(c.ac),
                  static_cast<int>(c.fc), static_cast<int>(c.cc), static_cast<int>(c.cb),
                  static_cast<int>(c.pb), a_name);
}

// Used with a snapshot taken after the release, since the line reports the counters once the block
// is gone.
std::string FreeLine(char a_letter, const char* a_mark, const void* a_pv, uint32_t a_size, const Counters& c,
                     const char* a_name)
{
    return Format(kFreeFormat, a_letter, a_mark, a_pv, static_cast<int>(a_size), static_cast<int>(c.ac),
                  static_cast<int>(c.fc), static_cast<int>(c.cc), static_cast<int>(c.cb),
                  static_cast<int>(c.pb), a_name);
}

// The lookup is quiet, so a miss adds no VA line to a capture under test, but the EXPECT still
// reports it. On a miss the returned settings come back cleared (see
// ManageQueryAnswersAndItsMessages), so pvAddress is null and u32Size is 0.
OsMemSettings Query(const void* a_pv)
{
    OsMemSettings s;
    EXPECT_EQ(OS_STS_SUCCESS, g_posmem->ManageQuery(a_pv, &s, true));
    return s;
}

// Checks that every byte the manager hands out is cleared, including the 64 counted extra bytes. A
// size of 0 gives true.
bool AllZero(const void* a_pv, size_t a_size)
{
    const unsigned char* l_p = static_cast<const unsigned char*>(a_pv);
    return std::all_of(l_p, l_p + a_size, [](unsigned char c) { return c == 0; });
}

// A data source manager that counts the calls it gets.
struct Dsm
{
    // The counters are static so that the plain function pointers given to OsMemDsmEntryPointsSet
    // can reach them without an object.
    static int allocs, frees, locks, unlocks;
    static bool failAlloc;
    static void* Alloc(uint32_t a_size)
    {
        ++allocs;
        // A zero size is raised to 1 so that every call still returns a distinct pointer that free
        // accepts. With failAlloc set, the call is still counted but returns null, which drives
        // the manager's failure path.
        return failAlloc ? nullptr : std::calloc(1, a_size != 0 ? a_size : 1);
    }
    static void Free(void* a_pv)
    {
        ++frees;
        std::free(a_pv);
    }
    static void* Lock(void* a_h)
    {
        ++locks;
        // Returns the handle plus one, so a test can tell a call that reached this callback from a
        // manager that returned the handle unchanged. The result is compared, never dereferenced.
        return static_cast<char*>(a_h) + 1;
    }
    static void Unlock(void*) { ++unlocks; }
    static void Reset()
    {
        // Clears the counters and the failure switch together, so no test starts in failure mode.
        allocs = frees = locks = unlocks = 0;
        failAlloc = false;
    }
};
// The statics are defined here and start at zero. SetUp resets them again before each fixture
// test, because their values would otherwise carry over from the test before.
int Dsm::allocs, Dsm::frees, Dsm::locks, Dsm::unlocks;
bool Dsm::failAlloc;

class MemTest : public ::testing::Test
{
protected:
    // Resetting here, before the test body runs, is what lets each test compare Dsm counts against
    // small exact numbers.
    void SetUp() override { Dsm::Reset(); }
};
} // namespace

// ---------------------------------------------------------------------------------------
// Allocation and release by kind.

TEST_F(MemTest, Method1CountsSizePlus64AndGivesItBackOnRelease)
{
    vymtest::LogCapture cap;
    vymtest::MemScope mem(OS_MEM_METHOD_MALLOC);
    Counters before = Snap();
    // A request for 100 bytes is counted as 100 + 64 = 164, so the type, size and view size
    // checked below all read 164.
    void* p = g_posmem->OsMemAlloc(100, "caller.cpp", 42, OS_LOGFLAG_NORMAL, true, "scratch");
    ASSERT_NE(nullptr, p);
    EXPECT_TRUE(AllZero(p, 164));
    OsMemSettings s = Query(p);
    EXPECT_EQ(uint32_t(OS_MEMTYPE_MALLOC), s.u32Type);
    EXPECT_EQ(164u, s.u32Size);
    EXPECT_EQ(164u, s.u32ViewSize);
    EXPECT_EQ(0u, s.u32Offset);
    EXPECT_STREQ("", s.szName); // the name shows in the log line only
    Counters held = Snap();
    EXPECT_EQ(before.ac + 1, held.ac);
    EXPECT_EQ(before.cc + 1, held.cc);
    EXPECT_EQ(before.cb + 164, held.cb);
    // This holds only if nothing larger was held before in this scope, so it relies on the scope
    // starting from zero.
    EXPECT_EQ(held.cb, held.pb);

    g_posmem->OsMemFree(p, "caller.cpp", 43, OS_LOGFLAG_NORMAL, true);
    Counters after = Snap();
    EXPECT_EQ(before.cb, after.cb);
    EXPECT_EQ(before.cc, after.cc);
    EXPECT_EQ(before.fc + 1, after.fc);
    EXPECT_EQ(held.pb, after.pb); // the peak stays
    // Runs after the release so that the emptied slot is checked as well.
    EXPECT_TRUE(OsMemTableValidate(g_posmem->Impl()));

    // Everything above checks counters and the table; from here on only log text is checked, and
    // that part is skipped when the log is not written.
    VYMTEST_SKIP_WITHOUT_LOG(cap);
    EXPECT_EQ(1, cap.Count(AllocLine('m', p, 164, held, "scratch")));
    // The release line carries no name, even though the allocation line showed "scratch", and it
    // shows the counters as they are after the release.
    EXPECT_EQ(1, cap.Count(FreeLine('m', "  ", p, 164, after, "")));
    // The caller's location is in the prefix.
    EXPECT_NE(std::string::npos, cap.LineWith("mem>>> m+").find(vymtest::SourceColumns("caller", 42)));
    EXPECT_NE(std::string::npos, cap.LineWith("mem>>> m-").find(vymtest::SourceColumns("caller", 43)));
}

TEST_F(MemTest, Method2CountsTheSizeTheAllocatorReports)
{
    vymtest::LogCapture cap;
    vymtest::MemScope mem(OS_MEM_METHOD_GLOBALALLOC);
    // The sizes run from tiny to several thousand bytes. This allocator may round a request up, so
    // the recorded size need only be at least n + 64 and must equal what plat::HeapBlockSize says.
    for (size_t n : {size_t(1), size_t(100), size_t(4000)})
    {
        void* p = g_posmem->OsMemAlloc(n, OS_HERE, OS_LOGFLAG_NORMAL, true, nullptr);
        ASSERT_NE(nullptr, p);
        OsMemSettings s = Query(p);
        EXPECT_EQ(uint32_t(OS_MEMTYPE_GLOBALALLOC), s.u32Type);
        EXPECT_GE(s.u32Size, n + 64);
        EXPECT_EQ(plat::HeapBlockSize(p), s.u32Size);
        EXPECT_TRUE(AllZero(p, n + 64));
        Counters c = Snap();
        // A guard is used here rather than a skip, so that the remaining sizes are still allocated
        // and released when there is no log.
        if (vymtest::LogWrites(cap))
        {
            EXPECT_EQ(1, cap.Count(AllocLine('g', p, s.u32Size, c, "")));
        }
        g_posmem->OsMemFree(p, OS_HERE, OS_LOGFLAG_NORMAL, true);
    }
    // Each block is freed inside the loop, so after all three sizes nothing is held.
    EXPECT_EQ(0u, Snap().cb);
    EXPECT_EQ(0u, Snap().cc);
}

TEST_F(MemTest, Method2MovableBlockIsItsOwnHandle)
{
    vymtest::MemScope mem(OS_MEM_METHOD_GLOBALALLOC);
    void* h = g_posmem->OsMemAlloc(32, OS_HERE, OS_LOGFLAG_NORMAL | OS_LOGFLAG_MOVABLE, true, nullptr);
    ASSERT_NE(nullptr, h);
    // For a movable global block, Lock gives back the handle's own address, and the text written
    // through it survives the Unlock and a second Lock.
    char* p = static_cast<char*>(g_posmem->Lock(h));
    ASSERT_EQ(h, p);
    std::strcpy(p, "kept");
    g_posmem->Unlock(h);
    EXPECT_STREQ("kept", static_cast<char*>(g_posmem->Lock(h)));
    g_posmem->Unlock(h);
    g_posmem->OsMemFree(h, OS_HERE, OS_LOGFLAG_NORMAL, true);
    // Releasing the handle itself leaves no block counted.
    EXPECT_EQ(0u, Snap().cc);
}

TEST_F(MemTest, VirtualBlockIsCountedInWholePages)
{
    vymtest::LogCapture cap;
    vymtest::MemScope mem(OS_MEM_METHOD_MALLOC);
    const uint32_t page = plat::PageSize();
    // The counted size n + 64 is rounded up to whole pages. With a 4096-byte page: 1 gives 65, one
    // page; page - 64 fits exactly; page - 63 gives page + 1, two pages; 3 * page gives three
    // pages and 64 bytes, four pages.
    for (size_t n : {size_t(1), size_t(page - 64), size_t(page - 63), size_t(3 * page)})
    {
        void* p = g_posmem->OsMemAlloc(n, OS_HERE, OS_LOGFLAG_VIRTUAL, true, "v");
        ASSERT_NE(nullptr, p);
        // The block starts on a page boundary, as a page-granular region does.
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % page);
        OsMemSettings s = Query(p);
        EXPECT_EQ(uint32_t(OS_MEMTYPE_VIRTUAL), s.u32Type);
        EXPECT_EQ(0u, s.u32Size % page) << n;
        EXPECT_EQ((n + 64 + page - 1) / page * page, s.u32Size) << n;
        EXPECT_TRUE(AllZero(p, s.u32Size));
        static_cast<char*>(p)[s.u32Size - 1] = 1; // the whole region is writable
        Counters held = Snap();
        // Released with the virtual flag; because the table is emptied each time, cb reads zero
        // after every size.
        g_posmem->OsMemFree(p, OS_HERE, OS_LOGFLAG_VIRTUAL, true);
        Counters after = Snap();
        EXPECT_EQ(0u, after.cb);
        if (vymtest::LogWrites(cap))
        {
            EXPECT_EQ(1, cap.Count(AllocLine('v', p, s.u32Size, held, "v")));
            // Released at level 4352 & 0xFFF = 256: a plain memory line, letter ".".
            std::string line = FreeLine('v', "  ", p, s.u32Size, after, "");
            std::vector<std::string> lines = cap.Lines();
            // FreeLine covers only the body of the line, so the whole line is found by its body
            // first and its prefix is checked afterwards.
            auto it = std::find_if(lines.begin(), lines.end(),
                                   [&](const std::string& l) { return l.find(line) != std::string::npos; });
            ASSERT_NE(lines.end(), it);
            EXPECT_NE(std::string::npos, it->find(" V. mem>>> v-"));
        }
    }
}

TEST_F(MemTest, SizeZeroGivesA64ByteBlockAfterTwoMessages)
{
    vymtest::LogCapture cap;
    vymtest::MemScope mem(OS_MEM_METHOD_MALLOC);
    // A size of 0 is not refused. It yields a 0 + 64 = 64-byte block and two messages, and the
    // second message carries the caller's file and line.
    void* p = g_posmem->OsMemAlloc(0, "zero.cpp", 7, OS_LOGFLAG_NORMAL, true, nullptr);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(64u, Query(p).u32Size);
    EXPECT_TRUE(AllZero(p, 64));
    g_posmem->OsMemFree(p, OS_HERE, OS_LOGFLAG_NORMAL, true);
    VYMTEST_SKIP_WITHOUT_LOG(cap);
    EXPECT_EQ(1, cap.Count(" VE mem>>> a_sizetBytes is 0..."));
    EXPECT_EQ(1, cap.Count(" VA mem>>> Error occurred here (we're going to keep going)..."));
    EXPECT_NE(std::string::npos, cap.LineWith("Error occurred here").find(vymtest::SourceColumns("zero", 7)));
}

TEST_F(MemTest, UnknownMethodFailsAndKeepsCountersHonest)
{
    vymtest::LogCapture cap;
    // 7 matches none of the methods used in these tests, so the request fails. The request count
    // still rises, but nothing is held and the table stays valid.
    vymtest::MemScope mem(7);
    Counters before = Snap();
    EXPECT_EQ(nullptr, g_posmem->OsMemAlloc(10, OS_HERE, OS_LOGFLAG_NORMAL, true, nullptr));
    Counters after = Snap();
    EXPECT_EQ(before.ac + 1, after.ac); // the request was made
    EXPECT_EQ(before.cc, after.cc);     // but nothing is held
    EXPECT_EQ(before.cb, after.cb);
    EXPECT_TRUE(OsMemTableValidate(g_posmem->Impl()));
    VYMTEST_SKIP_WITHOUT_LOG(cap);
    // The message ends with the unknown method number itself.
    EXPECT_EQ(1, cap.Count("mem>>> unrecognized method...7"));
    EXPECT_EQ(1, cap.Count("mem>>> Error occurred here..."));
}

TEST_F(MemTest, RequestTooLargeToCountIsRefused)
{
    vymtest::MemScope mem(OS_MEM_METHOD_MALLOC);
    // size + 64 would wrap, or the counted size would not fit 32 bits.
    for (size_t n : {SIZE_MAX, SIZE_MAX - 63, size_t(0x100000000ull)})
    {
        // Both the normal and the virtual path must refuse the three sizes. SIZE_MAX + 64 wraps
        // past zero, SIZE_MAX - 63 + 64 wraps to exactly 0, and 0x100000000 + 64 exceeds 32 bits.
        for (uint32_t flag : {uint32_t(OS_LOGFLAG_NORMAL), uint32_t(OS_LOGFLAG_VIRTUAL)})
        {
            EXPECT_EQ(nullptr, g_posmem->OsMemAlloc(n, OS_HERE, flag, true, nullptr)) << n;
        }
    }
    // The refusals leave no block held and no bytes counted.
    EXPECT_EQ(0u, Snap().cc);
    EXPECT_EQ(0u, Snap().cb);
}

// ---------------------------------------------------------------------------------------
// The table.

TEST_F(MemTest, FirstFreeSlotFromEntryZeroIsReused)
{
    vymtest::MemScope mem(OS_MEM_METHOD_MALLOC);
    std::vector<void*> blocks;
    // The table starts empty and the search for a free slot starts at slot 0, so the i-th block
    // lands in slot i.
    for (int i = 0; i < 200; ++i)
    {
        blocks.push_back(g_posmem->OsMemAlloc(8, OS_HERE, OS_LOGFLAG_NORMAL, true, nullptr));
        EXPECT_EQ(uint32_t(i), Query(blocks.back()).u32Slot);
    }
    // Free slots 130, 5 and 70: the next three allocations take 5, 70, 130 in that order.
    for (int i : {130, 5, 70})
    {
        g_posmem->OsMemFree(blocks[i], OS_HERE, OS_LOGFLAG_NORMAL, true);
    }
    // Each search starts again from slot 0, so the freed slots come back lowest first, whatever
    // order they were freed in.
    for (int i : {5, 70, 130})
    {
        blocks[i] = g_posmem->OsMemAlloc(8, OS_HERE, OS_LOGFLAG_NORMAL, true, nullptr);
        EXPECT_EQ(uint32_t(i), Query(blocks[i]).u32Slot);
    }
    for (void* p : blocks)
    {
        g_posmem->OsMemFree(p, OS_HERE, OS_LOGFLAG_NORMAL, true);
    }
    EXPECT_EQ(0u, Snap().cc);
    // Validation runs after everything is freed, so the fully empty table is checked too.
    EXPECT_TRUE(OsMemTableValidate(g_posmem->Impl()));
}

TEST_F(MemTest, RandomChurnKeepsIndexBitmapAndHashInAgreement)
{
    vymtest::MemScope mem(OS_MEM_METHOD_MALLOC);
    // A fixed seed makes any failing step reproducible; the step number is printed with the
    // failure.
    std::mt19937 rng(12345);
    std::vector<void*> live;
    uint32_t expectBytes = 0;
    for (int step = 0; step < 20000; ++step)
    {
        // Allocates when nothing is live, never beyond OS_MEM_SLOTS live blocks, and otherwise on
        // two calls in three.
        bool alloc = live.empty() || (live.size() < OS_MEM_SLOTS && rng() % 3 != 0);
        if (alloc)
        {
            // Sizes run from 0 to 299. Size 0 is included, and its block is still counted as 64
            // bytes.
            size_t n = rng() % 300;
            void* p = g_posmem->OsMemAlloc(n, OS_HERE, OS_LOGFLAG_NORMAL, true, nullptr);
            ASSERT_NE(nullptr, p);
            live.push_back(p);
            // For this method the counted size is exactly n + 64, so the running total can be kept
            // without a query.
            expectBytes += static_cast<uint32_t>(n + 64);
        }
        else
        {
            size_t i = rng() % live.size();
            // The size must be read before the release, since a freed slot can no longer be
            // queried.
            expectBytes -= Query(live[i]).u32Size;
            g_posmem->OsMemFree(live[i], OS_HERE, OS_LOGFLAG_NORMAL, true);
            // Removes the block by moving the last entry into its place, so the order of live
            // blocks is not kept and removal takes constant time.
            live[i] = live.back();
            live.pop_back();
        }
        // The whole table is validated at steps 0, 997, 1994 and so on, not at every step.
        if (step % 997 == 0)
        {
            ASSERT_TRUE(OsMemTableValidate(g_posmem->Impl())) << step;
        }
    }
    EXPECT_EQ(live.size(), Snap().cc);
    EXPECT_EQ(expectBytes, Snap().cb);
    for (void* p : live)
    {
        // Each live block's lookup must still give its own address after all the churn.
        EXPECT_EQ(p, Query(p).pvAddress);
        g_posmem->OsMemFree(p, OS_HERE, OS_LOGFLAG_NORMAL, true);
    }
    EXPECT_TRUE(OsMemTableValidate(g_posmem->Impl()));
    EXPECT_EQ(0u, Snap().cb);
}

// Requests and releases take a short path while logging is off and the block is a small
// run-time one, the general path otherwise. Switching the log on and off in mid-run makes
// each path release blocks that the other one took; sizes straddle the short path's limit,
// and virtual, external and twice-registered blocks are released through the same entry.
TEST_F(MemTest, ShortAndGeneralPathsKeepOneTable)
{
    // The capture starts with debug at 0, so the run begins on the short path.
    vymtest::LogCapture cap(0);
    vymtest::MemScope mem(OS_MEM_METHOD_MALLOC);
    std::mt19937 rng(777);
    // Static, so the buffers stay valid for the whole run. Four buffers are drawn at random, so
    // the same address is soon registered a second time.
    static char external[4][16];
    // 4031, 4032 and 4033 lie one byte apart around the short path's limit; 4032 + 64 is 4096.
    const size_t sizes[] = {1, 64, 4031, 4032, 4033, 9000};
    struct Live
    {
        void* pv;
        size_t zeroed; // bytes that must read as zero when taken
    };
    std::vector<Live> live;
    uint32_t expectBytes = 0;
    for (int step = 0; step < 6000; ++step)
    {
        // Debug is on when (step / 37) % 4 is 3, which covers steps 111 to 147, then 259 to 295,
        // and so on; at each switch, blocks taken on one path are released on the other.
        cap.Log()->SetDebug((step / 37) % 4 == 3 ? 1 : 0);
        // Picks 0 to 5 allocate, with pick 0 asking for a virtual block; pick 6 registers an
        // external buffer; 7 to 9 release. Once 300 blocks are live, picks 0 to 5 release instead.
        unsigned pick = rng() % 10;
        if (live.empty() || (live.size() < 300 && pick < 6))
        {
            size_t n = sizes[rng() % 6];
            uint32_t flag = pick == 0 ? OS_LOGFLAG_VIRTUAL : OS_LOGFLAG_NORMAL;
            void* p = g_posmem->OsMemAlloc(n, OS_HERE, flag, true, nullptr);
            ASSERT_NE(nullptr, p) << step;
            OsMemSettings s = Query(p);
            EXPECT_EQ(flag == OS_LOGFLAG_VIRTUAL ? uint32_t(OS_MEMTYPE_VIRTUAL) : uint32_t(OS_MEMTYPE_MALLOC),
                      s.u32Type)
                << step;
            // Virtual sizes are rounded up to pages, so only normal blocks are checked for the
            // exact n + 64.
            if (flag == OS_LOGFLAG_NORMAL)
            {
                EXPECT_EQ(n + 64, s.u32Size) << step;
            }
            EXPECT_TRUE(AllZero(p, n + 64)) << step;
            std::memset(p, 0xA5, n + 64); // dirty, so a block handed out again uncleared shows
            // The recorded size is added rather than n + 64, so the page rounding of virtual
            // blocks is counted too.
            expectBytes += s.u32Size;
            live.push_back({p, n + 64});
        }
        else if (pick == 6)
        {
            // An external buffer, possibly registered a second time (a twin).
            char* e = external[rng() % 4];
            uint32_t size = 10 + rng() % 50;
            // Registers between 10 and 59 bytes. The buffer is not the manager's to clear, so none
            // of it is required to read as zero.
            ASSERT_EQ(OS_STS_SUCCESS, g_posmem->Manage(e, size));
            expectBytes += size;
            live.push_back({e, 0});
        }
        else
        {
            size_t i = rng() % live.size();
            expectBytes -= Query(live[i].pv).u32Size;
            // Every kind is released with the normal flag; the checks show the slot's own type
            // decides how the block goes back.
            g_posmem->OsMemFree(live[i].pv, OS_HERE, OS_LOGFLAG_NORMAL, true);
            live[i] = live.back();
            live.pop_back();
        }
        // Every 97th step, the table, the block count and the byte total are checked against the
        // test's own record.
        if (step % 97 == 0)
        {
            ASSERT_TRUE(OsMemTableValidate(g_posmem->Impl())) << step;
            ASSERT_EQ(live.size(), Snap().cc) << step;
            ASSERT_EQ(expectBytes, Snap().cb) << step;
        }
    }
    // Debug is switched off first, so the final releases all go through the short path.
    cap.Log()->SetDebug(0);
    while (!live.empty())
    {
        g_posmem->OsMemFree(live.back().pv, OS_HERE, OS_LOGFLAG_NORMAL, true);
        live.pop_back();
    }
    EXPECT_TRUE(OsMemTableValidate(g_posmem->Impl()));
    Counters end = Snap();
    EXPECT_EQ(0u, end.cc);
    EXPECT_EQ(0u, end.cb);
    // The twin count must be back to zero once every repeated registration is released.
    EXPECT_EQ(0u, g_posmem->Impl()->m_u32HashTwins);
    // No release during the run failed to find its block.
    EXPECT_EQ(0, cap.Count("Can't find managed item"));
}

TEST_F(MemTest, AddressHeldTwiceIsFoundInItsLowestSlot)
{
    vymtest::MemScope mem(OS_MEM_METHOD_MALLOC);
    // A local buffer is enough, because registering an address never releases it.
    char external[32];
    void* a = g_posmem->OsMemAlloc(8, OS_HERE, OS_LOGFLAG_NORMAL, true, nullptr); // slot 0
    ASSERT_EQ(OS_STS_SUCCESS, g_posmem->Manage(external, 10));                    // slot 1
    ASSERT_EQ(OS_STS_SUCCESS, g_posmem->Manage(external, 20));                    // slot 2
    ASSERT_EQ(OS_STS_SUCCESS, g_posmem->Manage(external, 30));                    // slot 3
    EXPECT_TRUE(OsMemTableValidate(g_posmem->Impl()));
    g_posmem->OsMemFree(a, OS_HERE, OS_LOGFLAG_NORMAL, true);
    ASSERT_EQ(OS_STS_SUCCESS, g_posmem->Manage(external, 40)); // takes the freed slot 0
    // Each release takes the lowest slot holding the address.
    for (uint32_t expected : {40u, 10u, 20u, 30u})
    {
        // Each lookup reports the lowest slot holding the address: slot 0 (40 bytes), then slot 1
        // (10), slot 2 (20), slot 3 (30).
        OsMemSettings s = Query(external);
        EXPECT_EQ(expected, s.u32Size);
        g_posmem->OsMemFree(external, OS_HERE, OS_LOGFLAG_NORMAL, true);
        EXPECT_TRUE(OsMemTableValidate(g_posmem->Impl())) << expected;
    }
    OsMemSettings gone;
    // After four releases, no slot holds the address any more.
    EXPECT_EQ(OS_STS_FAIL, g_posmem->ManageQuery(static_cast<const void*>(external), &gone, true));
    EXPECT_EQ(0u, g_posmem->Impl()->m_u32HashTwins);
    EXPECT_EQ(0u, Snap().cb);
}

TEST_F(MemTest, The1025thBlockIsReturnedUntracked)
{
    // With logging on (general path) and off (short path): the same outcome, and the two
    // messages, which go out whenever a log exists.
    for (uint32_t debug : {1u, 0u})
    {
        vymtest::LogCapture cap(debug);
        vymtest::MemScope mem(OS_MEM_METHOD_MALLOC);
        std::vector<void*> blocks;
        // OS_MEM_SLOTS blocks fill every slot, so the next request finds no free slot.
        for (uint32_t i = 0; i < OS_MEM_SLOTS; ++i)
        {
            blocks.push_back(g_posmem->OsMemAlloc(4, OS_HERE, OS_LOGFLAG_NORMAL, true, nullptr));
            ASSERT_NE(nullptr, blocks.back());
        }
        Counters full = Snap();
        // The request past a full table still yields a cleared block of 4 + 64 = 68 bytes, but no
        // lookup finds it.
        void* extra = g_posmem->OsMemAlloc(4, OS_HERE, OS_LOGFLAG_NORMAL, true, "extra");
        ASSERT_NE(nullptr, extra);
        EXPECT_TRUE(AllZero(extra, 68));
        OsMemSettings s;
        EXPECT_EQ(OS_STS_FAIL, g_posmem->ManageQuery(extra, &s, true));
        Counters after = Snap();
        EXPECT_EQ(full.ac + 1, after.ac) << debug;
        EXPECT_EQ(full.cc + 1, after.cc) << debug; // counted, though not in the table
        EXPECT_EQ(full.cb + 68, after.cb) << debug;
        // This holds only because the scope is fresh in each pass and this is the largest total
        // held in it.
        EXPECT_EQ(after.cb, after.pb) << debug;
        EXPECT_TRUE(OsMemTableValidate(g_posmem->Impl())) << debug;

        // Its later release cannot be found, so nothing is released.
        std::strcpy(static_cast<char*>(extra), "alive");
        g_posmem->OsMemFree(extra, OS_HERE, OS_LOGFLAG_NORMAL, true);
        EXPECT_STREQ("alive", static_cast<char*>(extra));
        // The release count does not move, because the release found no slot.
        EXPECT_EQ(after.fc, Snap().fc);

        if (vymtest::LogWrites(cap))
        {
            EXPECT_EQ(1, cap.Count(" VA mem>>> No free slots..."));
            EXPECT_EQ(1, cap.Count(" VA mem>>> memory manager failed to allocate..."));
            // The untracked block's allocation line uses the letter '.' and shows the counters as
            // they were after it was counted.
            EXPECT_EQ(1, cap.Count(AllocLine('.', extra, 68, after, "extra")));
            EXPECT_EQ(1, cap.Count(Format("mem>>> Can't find managed item...%p", extra)));
        }
        // The manager will not release this block, so the test frees it directly.
        std::free(extra);
        for (void* p : blocks)
        {
            g_posmem->OsMemFree(p, OS_HERE, OS_LOGFLAG_NORMAL, true);
        }
        EXPECT_EQ(1u, Snap().cc); // the untracked block stays counted
    }
}

TEST_F(MemTest, ReleasingAnUnknownOrNullAddressLeavesMemoryAlone)
{
    vymtest::LogCapture cap;
    vymtest::MemScope mem(OS_MEM_METHOD_MALLOC);
    char local[16] = "untouched";
    void* p = g_posmem->OsMemAlloc(16, OS_HERE, OS_LOGFLAG_NORMAL, true, nullptr);
    Counters before = Snap();
    // Three bad releases follow: a stack buffer, an address 8 bytes into a live block, and null.
    // None of them matches the start of a slot.
    g_posmem->OsMemFree(local, "who.cpp", 99, OS_LOGFLAG_NORMAL, true);
    g_posmem->OsMemFree(static_cast<char*>(p) + 8, "who.cpp", 100, OS_LOGFLAG_NORMAL, true);
    g_posmem->OsMemFree(nullptr, "who.cpp", 101, OS_LOGFLAG_NORMAL, true);
    Counters after = Snap();
    EXPECT_STREQ("untouched", local);
    EXPECT_EQ(before.fc, after.fc);
    EXPECT_EQ(before.cc, after.cc);
    EXPECT_EQ(p, Query(p).pvAddress);
    g_posmem->OsMemFree(p, OS_HERE, OS_LOGFLAG_NORMAL, true);
    VYMTEST_SKIP_WITHOUT_LOG(cap);
    // Only the stack buffer's miss is counted here; the interior pointer produces its own "Can't
    // find" line with a different address.
    EXPECT_EQ(1, cap.Count(Format(" VA mem>>> Can't find managed item...%p", static_cast<void*>(local))));
    EXPECT_EQ(1, cap.Count(" VA mem>>> Attempt to free a NULL value..."));
    // Each of the three bad releases writes its own error-location line, and the first one carries
    // who.cpp and 99.
    EXPECT_EQ(3, cap.Count(" VE mem>>> The error occurred here..."));
    EXPECT_NE(std::string::npos,
              cap.LineWith("The error occurred here").find(vymtest::SourceColumns("who", 99)));
}

TEST_F(MemTest, DumpWritesOneLinePerUsedSlotAndNothingForUnknownAddress)
{
    vymtest::LogCapture cap;
    // The test checks nothing but log text, so it is skipped at once when there is no log.
    VYMTEST_SKIP_WITHOUT_LOG(cap);
    vymtest::MemScope mem(OS_MEM_METHOD_MALLOC);
    void* a = g_posmem->OsMemAlloc(10, OS_HERE, OS_LOGFLAG_NORMAL, true, nullptr);
    void* b = g_posmem->OsMemAlloc(20, OS_HERE, OS_LOGFLAG_NORMAL, true, nullptr);
    char ext[8];
    ASSERT_EQ(OS_STS_SUCCESS, g_posmem->Manage(ext, sizeof(ext)));

    cap.Clear();
    char unknown;
    // An address no slot holds produces only the begin and end lines.
    g_posmem->OsMemDump(&unknown);
    std::vector<std::string> lines = cap.Lines();
    // Empty lines are dropped first, so that exactly two lines remain to compare.
    lines.erase(std::remove(lines.begin(), lines.end(), std::string()), lines.end());
    ASSERT_EQ(2u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("OsMemDump begin..."));
    EXPECT_NE(std::string::npos, lines[1].find("OsMemDump end..."));

    cap.Clear();
    // A null address dumps every used slot.
    g_posmem->OsMemDump(nullptr);
    // The sizes are 10 + 64 = 74 and 20 + 64 = 84. The external entry shows its registered 8 bytes
    // with a view size of 0.
    EXPECT_EQ(1, cap.Count(Format(" VE 0000       malloc %p(%p) s:74 o:0 v:74 f:(nil) m:(nil) <>", a, a)));
    EXPECT_EQ(1, cap.Count(Format(" VE 0001       malloc %p(%p) s:84 o:0 v:84 f:(nil) m:(nil) <>", b, b)));
    EXPECT_EQ(1, cap.Count(Format(" VE 0002     external %p(%p) s:8 o:0 v:0 f:(nil) m:(nil) <>",
                                  static_cast<void*>(ext), static_cast<void*>(ext))));
    // Exactly three slot lines, all numbered from 000.
    EXPECT_EQ(3, cap.Count(" VE 000"));

    cap.Clear();
    // Dumping b writes only the slot that holds it.
    g_posmem->OsMemDump(b);
    EXPECT_EQ(1, cap.Count(" VE 0001 "));
    EXPECT_EQ(0, cap.Count(" VE 0000 "));
    g_posmem->OsMemFree(a, OS_HERE, OS_LOGFLAG_NORMAL, true);
    g_posmem->OsMemFree(b, OS_HERE, OS_LOGFLAG_NORMAL, true);
    g_posmem->OsMemFree(ext, OS_HERE, OS_LOGFLAG_NORMAL, true);
}

// ---------------------------------------------------------------------------------------
// Manage and ManageQuery.

TEST_F(MemTest, ManagedBlockIsCountedButNeverReleased)
{
    vymtest::LogCapture cap;
    vymtest::MemScope mem(OS_MEM_METHOD_MALLOC);
    void* owned = g_posmem->OsMemAlloc(100, OS_HERE, OS_LOGFLAG_NORMAL, true, nullptr);
    g_posmem->OsMemFree(owned, OS_HERE, OS_LOGFLAG_NORMAL, true);
    // The 164-byte block, taken and freed here, sets the peak, so the Manage call below can be
    // seen to leave it alone even while holding more.
    Counters before = Snap(); // PB is 164 now
    std::vector<char> external(1000, 'x');
    ASSERT_EQ(OS_STS_SUCCESS, g_posmem->Manage(external.data(), 1000));
    Counters held = Snap();
    EXPECT_EQ(before.ac + 1, held.ac);
    EXPECT_EQ(before.cc + 1, held.cc);
    EXPECT_EQ(before.cb + 1000, held.cb);
    EXPECT_EQ(before.pb, held.pb); // Manage does not move the peak
    OsMemSettings s = Query(external.data());
    EXPECT_EQ(uint32_t(OS_MEMTYPE_EXTERNAL), s.u32Type);
    EXPECT_EQ(1000u, s.u32Size);
    // An external block has no view size.
    EXPECT_EQ(0u, s.u32ViewSize);

    // The release drops the slot and its 1000 counted bytes, but leaves the buffer itself in the
    // owner's hands.
    g_posmem->OsMemFree(external.data(), OS_HERE, OS_LOGFLAG_NORMAL, true);
    EXPECT_EQ(before.cb, Snap().cb);
    EXPECT_EQ('x', external[999]); // still the owner's
    OsMemSettings gone;
    EXPECT_EQ(OS_STS_FAIL, g_posmem->ManageQuery(static_cast<const void*>(external.data()), &gone, true));

    if (vymtest::LogWrites(cap))
    {
        // The external allocation line is matched without its FN field, since no name is given to
        // Manage.
        EXPECT_EQ(1,
                  cap.Count(Format("mem>>> e+   AD:%p   SZ:%-9d  AC:%-6d  FC:%-6d  CC:%-6d  CB:%-9d  PB:%-9d",
                                   static_cast<void*>(external.data()), 1000, int(held.ac), int(held.fc),
                                   int(held.cc), int(held.cb), int(held.pb))));
        EXPECT_EQ(1, cap.Count(Format("mem>>> e-   AD:%p ", static_cast<void*>(external.data()))));
    }
}

TEST_F(MemTest, ManageFailures)
{
    vymtest::LogCapture cap;
    vymtest::MemScope mem(OS_MEM_METHOD_MALLOC);
    // A null address is refused.
    EXPECT_EQ(OS_STS_FAIL, g_posmem->Manage(nullptr, 10));
    // OS_MEM_SLOTS + 1 distinct addresses: enough to fill the table and try one more.
    std::vector<char> area(OS_MEM_SLOTS + 1);
    for (uint32_t i = 0; i < OS_MEM_SLOTS; ++i)
    {
        ASSERT_EQ(OS_STS_SUCCESS, g_posmem->Manage(&area[i], 1));
    }
    EXPECT_EQ(OS_STS_FAIL, g_posmem->Manage(&area[OS_MEM_SLOTS], 1));
    EXPECT_EQ(OS_MEM_SLOTS, Snap().cc); // failed requests hold nothing
    // The request count includes both failures, the null address and the full table, on top of the
    // OS_MEM_SLOTS successes.
    EXPECT_EQ(OS_MEM_SLOTS + 2, Snap().ac);
    EXPECT_TRUE(OsMemTableValidate(g_posmem->Impl()));
    if (vymtest::LogWrites(cap))
    {
        EXPECT_EQ(1, cap.Count(" VA mem>>> Manage failed...<(nil)>"));
        EXPECT_EQ(
            1, cap.Count(Format(" VA mem>>> Manage failed...<%p>", static_cast<void*>(&area[OS_MEM_SLOTS]))));
    }
}

TEST_F(MemTest, ManageQueryAnswersAndItsMessages)
{
    vymtest::LogCapture cap;
    vymtest::MemScope mem(OS_MEM_METHOD_MALLOC);
    // A 1-byte request, counted as 1 + 64 = 65.
    void* p = g_posmem->OsMemAlloc(1, OS_HERE, OS_LOGFLAG_NORMAL, true, nullptr);
    // A named slot, as the shared-memory module makes them.
    COsMemImpl* impl = g_posmem->Impl();
    int32_t slot = OsMemSlotFind(impl, p);
    ASSERT_GE(slot, 0);
    // Writing the name straight into the slot makes it findable by name.
    std::strcpy(impl->m_aslot[slot].m_szName, "/tmp/view.bin");

    OsMemSettings s;
    // Filling the settings with 0xAB first shows which fields the lookup really sets, and on a
    // miss that it clears them.
    std::memset(&s, 0xAB, sizeof(s));
    EXPECT_EQ(OS_STS_SUCCESS, g_posmem->ManageQuery("/tmp/view.bin", &s, false));
    EXPECT_EQ(p, s.pvAddress);
    EXPECT_EQ(uint32_t(slot), s.u32Slot);
    EXPECT_EQ(65u, s.u32Size);

    struct Case
    {
        const void* address;
        const char* name;
        bool byName, quiet;
        const char* message;
    };
    char unknown;
    // Name lookups are case-sensitive, so "/tmp/VIEW.bin" is not found. An empty name is not found
    // either. A null address or a null name gets its own message.
    const Case cases[] = {
        {&unknown, nullptr, false, true, "mem>>> Manage didn't find mapping (this is okay)..."},
        {&unknown, nullptr, false, false, "mem>>> Manage didn't find mapping..."},
        {nullptr, nullptr, false, false, "mem>>> a_pvMem is NULL..."},
        {nullptr, "/tmp/VIEW.bin", true, true,
         "mem>>> Manage didn't find mapping (this is okay)...</tmp/VIEW.bin>"},
        {nullptr, "/tmp/other", true, false, "mem>>> Manage didn't find mapping...</tmp/other>"},
        {nullptr, "", true, false, "mem>>> Manage didn't find mapping...<>"},
        {nullptr, nullptr, true, false, "mem>>> a_szFile is NULL..."},
    };
    for (const Case& c : cases)
    {
        cap.Clear();
        std::memset(&s, 0xAB, sizeof(s));
        EOSSTS sts = c.byName ? g_posmem->ManageQuery(c.name, &s, c.quiet)
                              : g_posmem->ManageQuery(c.address, &s, c.quiet);
        EXPECT_EQ(OS_STS_FAIL, sts) << c.message;
        EXPECT_EQ(nullptr, s.pvAddress) << c.message; // the answer is cleared
        EXPECT_EQ(0u, s.u32Size) << c.message;
        if (vymtest::LogWrites(cap))
        {
            EXPECT_EQ(1, cap.Count(c.message)) << c.message;
            // Quiet lookups still write the message, but never at VA level; the others write
            // exactly one VA line.
            EXPECT_EQ(c.quiet ? 0 : 1, cap.Count(" VA mem>>> ")) << c.message;
        }
    }
    cap.Clear();
    // A null settings pointer is refused, even for an address that is held.
    EXPECT_EQ(OS_STS_FAIL, g_posmem->ManageQuery(p, nullptr, false));
    if (vymtest::LogWrites(cap))
    {
        EXPECT_EQ(1, cap.Count(" VA mem>>> a_posmemsettings is NULL..."));
    }
    g_posmem->OsMemFree(p, OS_HERE, OS_LOGFLAG_NORMAL, true);
    EXPECT_EQ(OS_STS_FAIL, g_posmem->ManageQuery("/tmp/view.bin", &s, true)); // a freed slot has no name
}

// ---------------------------------------------------------------------------------------
// Data source manager callbacks.

TEST_F(MemTest, DsmEntryPointsMustAllBeGiven)
{
    vymtest::LogCapture cap;
    vymtest::MemScope mem(OS_MEM_METHOD_MALLOC);
    // With one entry point missing, the call fails and stores none of them: the alloc pointer
    // stays null.
    EXPECT_EQ(OS_STS_FAIL, g_posmem->OsMemDsmEntryPointsSet(Dsm::Alloc, nullptr, Dsm::Lock, Dsm::Unlock));
    EXPECT_EQ(nullptr, g_posmem->Impl()->m_pfnalloc);
    EXPECT_EQ(OS_STS_SUCCESS,
              g_posmem->OsMemDsmEntryPointsSet(Dsm::Alloc, Dsm::Free, Dsm::Lock, Dsm::Unlock));
    if (vymtest::LogWrites(cap))
    {
        EXPECT_EQ(1, cap.Count(" VA mem>>> null argument..."));
    }
}

TEST_F(MemTest, DsmBlockIsHandedOverAtOnce)
{
    vymtest::LogCapture cap;
    vymtest::MemScope mem(OS_MEM_METHOD_MALLOC);
    ASSERT_EQ(OS_STS_SUCCESS,
              g_posmem->OsMemDsmEntryPointsSet(Dsm::Alloc, Dsm::Free, Dsm::Lock, Dsm::Unlock));
    Counters before = Snap();
    // The data source manager flag sends the request to Dsm::Alloc instead of the manager's own
    // allocator.
    void* p = g_posmem->OsMemAlloc(50, OS_HERE, OS_LOGFLAG_NORMAL | OS_LOGFLAG_DSM, true, "dsm");
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(1, Dsm::allocs);
    Counters after = Snap();
    EXPECT_EQ(before.ac + 1, after.ac);
    // The block is counted in and out within the same call, so fc rises together with ac while cc
    // and cb end where they began.
    EXPECT_EQ(before.fc + 1, after.fc);
    EXPECT_EQ(before.cc, after.cc);
    EXPECT_EQ(before.cb, after.cb);
    EXPECT_EQ(before.cb + 50, after.pb); // it was held for a moment
    OsMemSettings s;
    // The block is not in the table; the table stays valid without it.
    EXPECT_EQ(OS_STS_FAIL, g_posmem->ManageQuery(p, &s, true));
    EXPECT_TRUE(OsMemTableValidate(g_posmem->Impl()));

    // Not in the table: Lock and Unlock go to the data source manager.
    EXPECT_EQ(static_cast<char*>(p) + 1, g_posmem->Lock(p));
    g_posmem->Unlock(p);
    EXPECT_EQ(1, Dsm::locks);
    EXPECT_EQ(1, Dsm::unlocks);

    // The manager never releases it; the data source manager's side does.
    g_posmem->OsMemFree(p, OS_HERE, OS_LOGFLAG_NORMAL | OS_LOGFLAG_DSM, true);
    EXPECT_EQ(0, Dsm::frees);
    // OsMemFreeForeign is the path that reaches Dsm::Free.
    g_posmem->OsMemFreeForeign(p, OS_HERE, OS_LOGFLAG_NORMAL, true);
    EXPECT_EQ(1, Dsm::frees);

    if (vymtest::LogWrites(cap))
    {
        // The counters as they stood during the moment the block was held: the new request count,
        // the old release count, one more block, and 50 more bytes.
        Counters mid{after.ac, before.fc, before.cc + 1, before.cb + 50, after.pb};
        EXPECT_EQ(1, cap.Count(AllocLine('.', p, 50, mid, "dsm")));
        // The data source manager release line carries the '*' mark and the counters after the
        // handover.
        EXPECT_EQ(1, cap.Count(Format(
                         "mem>>> d-*  AD:%p   SZ:%-9d  AC:%-6d  FC:%-6d  CC:%-6d  CB:%-9d  PB:%-9d  FN:dsm",
                         p, 50, int(after.ac), int(after.fc), int(after.cc), int(after.cb), int(after.pb))));
        EXPECT_EQ(1, cap.Count(Format("mem>>> Can't find managed item...%p", p)));
        EXPECT_EQ(1, cap.Count(Format("mem>>> x   AD:%p ", p)));
    }
}

// Without data source manager entry points, both the flagged OsMemFree and OsMemFreeForeign
// release through the runtime, and neither touches the counters.
TEST_F(MemTest, ForeignBlockWithoutDsmFreeIsReleasedByTheRunTime)
{
    vymtest::LogCapture cap;
    vymtest::MemScope mem(OS_MEM_METHOD_MALLOC);
    void* foreign = std::malloc(40);
    Counters before = Snap();
    g_posmem->OsMemFree(foreign, OS_HERE, OS_LOGFLAG_NORMAL | OS_LOGFLAG_DSM,
                        true); // released, table untouched
    // A second malloc block, released through OsMemFreeForeign with no entry points set.
    void* other = std::malloc(40);
    g_posmem->OsMemFreeForeign(other, OS_HERE, OS_LOGFLAG_NORMAL, true);
    Counters after = Snap();
    EXPECT_EQ(before.fc, after.fc);
    EXPECT_EQ(before.ac, after.ac);
    if (vymtest::LogWrites(cap))
    {
        EXPECT_EQ(1, cap.Count(Format("mem>>> freeing value given to us by another DLL...%p", foreign)));
        EXPECT_EQ(1, cap.Count(Format("mem>>> x   AD:%p ", other)));
    }
}

TEST_F(MemTest, LockOfNonGlobalTypesIsRefused)
{
    vymtest::LogCapture cap;
    vymtest::MemScope mem(OS_MEM_METHOD_MALLOC);
    void* p = g_posmem->OsMemAlloc(8, OS_HERE, OS_LOGFLAG_NORMAL, true, nullptr);
    // Lock refuses a malloc block and null. The first message ends with the slot's type value.
    EXPECT_EQ(nullptr, g_posmem->Lock(p));
    EXPECT_EQ(nullptr, g_posmem->Lock(nullptr));
    char outside;
    EXPECT_EQ(&outside, g_posmem->Lock(&outside)); // no data source manager: a global block is its address
    g_posmem->OsMemFree(p, OS_HERE, OS_LOGFLAG_NORMAL, true);
    VYMTEST_SKIP_WITHOUT_LOG(cap);
    EXPECT_EQ(1, cap.Count(" VA mem>>> Unrecognized memtype...1"));
    EXPECT_EQ(1, cap.Count(" VA mem>>> a_handle is null..."));
}

// ---------------------------------------------------------------------------------------
// Failure: log, table dump, report file.

TEST_F(MemTest, FailedAllocationDumpsTheTableAndWritesTheReport)
{
    vymtest::LogCapture cap;
    vymtest::MemScope mem(OS_MEM_METHOD_MALLOC);
    void* kept = g_posmem->OsMemAlloc(10, OS_HERE, OS_LOGFLAG_NORMAL, true, nullptr);
    ASSERT_EQ(OS_STS_SUCCESS,
              g_posmem->OsMemDsmEntryPointsSet(Dsm::Alloc, Dsm::Free, Dsm::Lock, Dsm::Unlock));
    // From here on, Dsm::Alloc returns null, so the flagged request below fails.
    Dsm::failAlloc = true;
    Counters before = Snap();
    EXPECT_EQ(nullptr,
              g_posmem->OsMemAlloc(100, "fail.cpp", 5, OS_LOGFLAG_NORMAL | OS_LOGFLAG_DSM, true, nullptr));
    Counters after = Snap();
    // The failed request is counted, but nothing is held, so cc and cb stay put.
    EXPECT_EQ(before.ac + 1, after.ac);
    EXPECT_EQ(before.cc, after.cc);
    EXPECT_EQ(before.cb, after.cb);
    EXPECT_TRUE(OsMemTableValidate(g_posmem->Impl()));
    g_posmem->OsMemFree(kept, OS_HERE, OS_LOGFLAG_NORMAL, true);

    VYMTEST_SKIP_WITHOUT_LOG(cap);
    EXPECT_EQ(1, cap.Count(" VA mem>>> Error occurred here..."));
    EXPECT_NE(std::string::npos, cap.LineWith("Error occurred here").find(vymtest::SourceColumns("fail", 5)));
    EXPECT_EQ(1, cap.Count("OsMemDump begin..."));
    // The dump written on failure includes the block kept earlier, 10 + 64 = 74 bytes.
    EXPECT_EQ(1, cap.Count(Format(" VE 0000       malloc %p(%p) s:74", kept, kept)));
    // The report is looked for in the directory of the captured log file.
    std::string dir = std::filesystem::path(cap.Path()).parent_path().string();
    int reports = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
    {
        std::string name = entry.path().filename().string();
        // rfind with position 0 matches only at the start, so this selects names that begin with
        // the prefix.
        if (name.rfind("VymMemCrash_", 0) == 0)
        {
            ++reports;
            // The name must have the same length as the pattern "VymMemCrash_hhmmssmmm.txt", that
            // is, nine time digits before ".txt".
            EXPECT_EQ(std::string("VymMemCrash_hhmmssmmm.txt").size(), name.size()) << name;
            EXPECT_EQ(".txt", entry.path().extension().string());
            std::string text = vymtest::ReadFile(entry.path().string());
            EXPECT_EQ(0u, text.find("VYM Memory Dump (")) << text;
            // The header is followed by a blank line in CRLF form, then an Application line whose
            // path begins with '/'.
            EXPECT_NE(std::string::npos, text.find(")\r\n\r\nApplication:          /"));
        }
    }
    // Exactly one report file is written for the single failure.
    EXPECT_EQ(1, reports);
}

TEST(OsMemReportPath, TimeOfDayGoesBeforeTheExtension)
{
    OsTimeRecord t{};
    t.u16Hour = 9;
    t.u16Minute = 5;
    t.u16Second = 7;
    // The time 09:05:07.042 becomes "090507042": two digits each for hour, minute and second, and
    // three for milliseconds.
    t.u16Milliseconds = 42;
    struct Case
    {
        const char* dir;
        const char* name;
        const char* expected;
    } cases[] = {
        {"/var/log/x", "VymMemCrash.txt", "/var/log/x/VymMemCrash_090507042.txt"},
        {"/var/log/x/", "VymMemCrash.txt", "/var/log/x/VymMemCrash_090507042.txt"},
        {"/d", "report", "/d/report_090507042"},
        {"/d", "a.b.c", "/d/a.b_090507042.c"},
        {"/d", "sub.dir/name", "/d/sub.dir/name_090507042"},
        {"/d", nullptr, "/d/VymMem_090507042.txt"},
        {"/d", "", "/d/VymMem_090507042.txt"},
    };
    // The cases show the naming rules. A trailing slash in the directory is not doubled. A name
    // without an extension gets the time at its end. Only the last dot counts as the extension, so
    // "a.b.c" becomes "a.b_090507042.c". A dot in a directory part of the name is not an
    // extension. A null or empty name falls back to "VymMem" with ".txt".
    for (const Case& c : cases)
    {
        char path[OS_PATH_SIZE];
        ASSERT_EQ(OS_STS_SUCCESS, OsMemReportPath(c.dir, c.name, &t, path, sizeof(path))) << c.expected;
        EXPECT_STREQ(c.expected, path);
    }
    // "/var/log/x/VymMemCrash_090507042.txt" needs 36 characters plus the terminator, so 20 bytes
    // is too small: the call fails and leaves an empty string.
    char small[20];
    EXPECT_EQ(OS_STS_NOMEMORY, OsMemReportPath("/var/log/x", "VymMemCrash.txt", &t, small, sizeof(small)));
    EXPECT_STREQ("", small);
    // A null directory is refused as a bad argument.
    EXPECT_EQ(OS_STS_BADARG, OsMemReportPath(nullptr, "a", &t, small, sizeof(small)));
}

TEST(OsMemCrashReport, NothingWithoutALog)
{
    COsLog* saved = g_poslog;
    // With no global log there is no directory for the report, so no file is written. The log is
    // put back afterwards, since EXPECT does not stop the test.
    g_poslog = nullptr;
    EXPECT_EQ(OS_STS_NOLOGDIR, OsMemCrashReportWrite("VymMemCrash.txt"));
    g_poslog = saved;
}

// ---------------------------------------------------------------------------------------
// SetAccess.

TEST_F(MemTest, ReadOnlyVirtualBlockFaultsOnWrite)
{
    vymtest::MemScope mem(OS_MEM_METHOD_MALLOC);
    char* p = static_cast<char*>(g_posmem->OsMemAlloc(100, OS_HERE, OS_LOGFLAG_VIRTUAL, true, nullptr));
    ASSERT_NE(nullptr, p);
    // The block is written once while still writable, so the read-only check below has a known
    // value to read.
    p[0] = 'a';
    ASSERT_EQ(OS_STS_SUCCESS, g_posmem->SetAccess(p, OS_MEMACCESS_READONLY));
    EXPECT_EQ('a', p[0]); // still readable

    // The write faults in a child: the page is not writable.
    EXPECT_TRUE(vymtest::WriteFaultsInChild(p + 50));

    // Write access is restored before this process writes to the page, since the write only faults
    // safely in the child.
    ASSERT_EQ(OS_STS_SUCCESS, g_posmem->SetAccess(p, OS_MEMACCESS_READWRITE));
    p[50] = 'b';
    EXPECT_EQ('b', p[50]);
    g_posmem->OsMemFree(p, OS_HERE, OS_LOGFLAG_VIRTUAL, true);
}

TEST_F(MemTest, SetAccessRefusals)
{
    vymtest::LogCapture cap;
    vymtest::MemScope mem(OS_MEM_METHOD_MALLOC);
    void* v = g_posmem->OsMemAlloc(10, OS_HERE, OS_LOGFLAG_VIRTUAL, true, nullptr);
    void* m = g_posmem->OsMemAlloc(10, OS_HERE, OS_LOGFLAG_NORMAL, true, nullptr);
    char outside;
    struct Case
    {
        void* block;
        uint32_t access;
        const char* message;
    } cases[] = {
        {&outside, OS_MEMACCESS_READONLY, "mem>>> SetAccess on unmanaged handle..."},
        {nullptr, OS_MEMACCESS_READONLY, "mem>>> SetAccess on unmanaged handle..."},
        {m, OS_MEMACCESS_READONLY, "mem>>> Unrecognized memtype...1"},
        {v, 3, "mem>>> Unrecognized a_eosmemaccess...3"},
        {v, 0, "mem>>> Unrecognized a_eosmemaccess...0"},
    };
    for (const Case& c : cases)
    {
        cap.Clear();
        EXPECT_EQ(OS_STS_FAIL, g_posmem->SetAccess(c.block, c.access)) << c.message;
        if (vymtest::LogWrites(cap))
        {
            EXPECT_EQ(1, cap.Count(std::string(" VA ") + c.message)) << c.message;
        }
    }
    static_cast<char*>(v)[0] = 1; // still writable after the refusals
    g_posmem->OsMemFree(v, OS_HERE, OS_LOGFLAG_VIRTUAL, true);
    g_posmem->OsMemFree(m, OS_HERE, OS_LOGFLAG_NORMAL, true);
}

// ---------------------------------------------------------------------------------------
// Mapped views are released as their slot says.

TEST_F(MemTest, MappedViewIsFlushedUnmappedAndTruncated)
{
    vymtest::TempDir dir;
    vymtest::MemScope mem(OS_MEM_METHOD_MALLOC);
    const uint32_t page = plat::PageSize();
    std::string path = dir.File("view.bin");
    // The file is opened for reading and writing, and created, so the view can be written and the
    // file resized.
    plat::FileHandle h = plat::FileOpen(path.c_str(), plat::kOpenRead | plat::kOpenWrite | plat::kOpenCreate);
    ASSERT_NE(plat::kInvalidFile, h);
    // The file is made two pages long so the whole two-page view lies inside it.
    ASSERT_TRUE(plat::FileTruncate(h, 2 * page));
    char* view = static_cast<char*>(plat::ViewMap(h, 0, 2 * page, true));
    ASSERT_NE(nullptr, view);

    // As the shared-memory module registers a view: the caller's pointer lies 100 bytes in.
    COsMemImpl* impl = g_posmem->Impl();
    char* pointer = view + 100;
    // The slot is filled by hand for a pointer 100 bytes into the view: offset 100 locates the
    // view's start, and the view size is the two pages less those 100 bytes.
    int32_t slot = OsMemSlotTake(impl, pointer);
    ASSERT_GE(slot, 0);
    COsMemSlot& s = impl->m_aslot[slot];
    s.m_u32Type = OS_MEMTYPE_MEMORYMAP;
    s.m_u32Size = 300;
    s.m_u32Offset = 100;
    s.m_u32ViewSize = 2 * page - 100;
    // The truncate flag makes the release cut the file to the slot's 300 bytes, and the flush flag
    // makes the text written through the view reach the file.
    s.m_u32Flags = OS_MEMSLOT_TRUNCATE | OS_MEMSLOT_FLUSHFILE;
    s.m_hFile = h;
    std::strcpy(s.m_szName, path.c_str());
    // The slot was taken directly, so the counters are raised by hand; the release takes them back
    // down, which leaves the zero checked below.
    impl->m_u32AC += 1;
    impl->m_u32CC += 1;
    impl->m_u32CB += 300;
    std::strcpy(pointer, "written through the view");

    // Released with the virtual flag; the slot's mapped-view type still decides how it goes back.
    g_posmem->OsMemFree(pointer, OS_HERE, OS_LOGFLAG_VIRTUAL, true);
    EXPECT_EQ(0u, Snap().cc);
    EXPECT_TRUE(OsMemTableValidate(impl));
    std::string text = vymtest::ReadFile(path);
    ASSERT_EQ(300u, text.size()); // truncated to the slot's size
    // The text written 100 bytes into the view is found at that offset in the file.
    EXPECT_EQ("written through the view", std::string(text.c_str() + 100));
}

// ---------------------------------------------------------------------------------------
// Validation, lifetime, threads.

TEST_F(MemTest, HeapCheckFindsADamagedTable)
{
    // The capture is opened with the heap-check debug bit set, so each check is logged.
    vymtest::LogCapture cap(OS_DEBUG_HEAPCHECK | 1);
    vymtest::MemScope mem(OS_MEM_METHOD_MALLOC);
    void* p = g_posmem->OsMemAlloc(10, OS_HERE, OS_LOGFLAG_NORMAL, true, nullptr);
    void* q = g_posmem->OsMemAlloc(10, OS_HERE, OS_LOGFLAG_NORMAL, true, nullptr);
    // The heap check returns 1 here on an intact table and also below on damaged ones, so only the
    // log and OsMemTableValidate tell the two apart.
    EXPECT_EQ(1, g_posmem->OsMemHeapCheck("check.cpp", 1));
    COsMemImpl* impl = g_posmem->Impl();
    EXPECT_TRUE(OsMemTableValidate(impl));

    struct Damage
    {
        const char* what;
        void (*apply)(COsMemImpl*);
        void (*undo)(COsMemImpl*);
    } damages[] = {
        {"index differs from slot", [](COsMemImpl* i) { i->m_apvIndex[1] = &i->m_u32AC; },
         [](COsMemImpl* i) { i->m_apvIndex[1] = i->m_aslot[1].m_pvAddress; }},
        {"block count", [](COsMemImpl* i) { i->m_u32CC += 1; }, [](COsMemImpl* i) { i->m_u32CC -= 1; }},
        {"byte count", [](COsMemImpl* i) { i->m_u32CB += 1; }, [](COsMemImpl* i) { i->m_u32CB -= 1; }},
        {"free slot with a type", [](COsMemImpl* i) { i->m_aslot[7].m_u32Type = 1; },
         [](COsMemImpl* i) { i->m_aslot[7].m_u32Type = 0; }},
        {"bitmap", [](COsMemImpl* i) { i->m_au64Used[0] ^= 4; },
         [](COsMemImpl* i) { i->m_au64Used[0] ^= 4; }},
    };
    for (const Damage& d : damages)
    {
        cap.Clear();
        d.apply(impl);
        EXPECT_FALSE(OsMemTableValidate(impl)) << d.what;
        EXPECT_EQ(1, g_posmem->OsMemHeapCheck("check.cpp", 77));
        if (vymtest::LogWrites(cap))
        {
            EXPECT_EQ(1, cap.Count(" VA mem>>> HeapValidate failed...")) << d.what;
            EXPECT_NE(std::string::npos,
                      cap.LineWith("The error occurred here").find(vymtest::SourceColumns("check", 77)))
                << d.what;
        }
        // The undo runs before the next damage is applied, so each case breaks exactly one rule.
        d.undo(impl);
        EXPECT_TRUE(OsMemTableValidate(impl)) << d.what;
    }
    if (vymtest::LogWrites(cap))
    {
        // With the table damaged, every request reports it before and after.
        impl->m_u32CC += 1;
        cap.Clear();
        void* r = g_posmem->OsMemAlloc(10, OS_HERE, OS_LOGFLAG_NORMAL, true, nullptr);
        g_posmem->OsMemFree(r, OS_HERE, OS_LOGFLAG_NORMAL, true);
        impl->m_u32CC -= 1;
        EXPECT_EQ(1, cap.Count("mem>>> HeapValidate before allocation failed..."));
        EXPECT_EQ(1, cap.Count("mem>>> HeapValidate after allocation failed..."));
        EXPECT_EQ(1, cap.Count("mem>>> HeapValidate before free failed..."));
        EXPECT_EQ(1, cap.Count("mem>>> HeapValidate after free failed..."));
        // Four error-location lines, one for each of the four failed checks.
        EXPECT_EQ(4, cap.Count(" VE mem>>> The error occurred here..."));
    }
    g_posmem->OsMemFree(p, OS_HERE, OS_LOGFLAG_NORMAL, true);
    g_posmem->OsMemFree(q, OS_HERE, OS_LOGFLAG_NORMAL, true);
}

TEST(COsMemLifetime, ConstructorPublishesAndDestructorClears)
{
    vymtest::LogCapture cap;
    COsMem* saved = g_posmem;
    // Constructing the manager stores it in g_posmem, and destroying it sets g_posmem back to
    // null. The saved pointer is restored at the end.
    COsMem* mem = new COsMem(OS_MEM_METHOD_MALLOC);
    EXPECT_EQ(mem, g_posmem);
    EXPECT_EQ(plat::AllocationGranularity(), mem->GetAllocationGranularity());
    EXPECT_EQ(uint32_t(OS_MEM_METHOD_MALLOC), mem->Impl()->m_u32Method);
    // The record's address is kept so it can be matched in the delete-object log line after the
    // object is gone.
    const void* record = mem->Impl();
    delete mem;
    EXPECT_EQ(nullptr, g_posmem);
    if (vymtest::LogWrites(cap))
    {
        EXPECT_EQ(1, cap.Count(Format("mem>>> addr:%p delete-object", record)));
    }
    g_posmem = saved;
}

TEST(COsMemConcurrency, ThreadsAllocatingAndReleasingTogether)
{
    vymtest::MemScope mem(OS_MEM_METHOD_MALLOC);
    const int threads = 4;
    const int rounds = 20000;
    std::vector<std::thread> workers;
    std::vector<int> mismatches(threads, 0);
    // Four threads each run 20000 rounds with up to 100 live blocks, and every 50th round asks for
    // a virtual block.
    for (int t = 0; t < threads; ++t)
    {
        workers.emplace_back(
            [t, &mismatches]()
            {
                std::mt19937 rng(t + 1);
                std::vector<unsigned char*> live;
                for (int i = 0; i < rounds; ++i)
                {
                    if (live.size() < 100 && (live.empty() || rng() % 2 == 0))
                    {
                        size_t n = 1 + rng() % 64;
                        uint32_t flag = (i % 50 == 0) ? OS_LOGFLAG_VIRTUAL : OS_LOGFLAG_NORMAL;
                        auto* p = static_cast<unsigned char*>(
                            g_posmem->OsMemAlloc(n, OS_HERE, flag, true, nullptr));
                        // A block must arrive cleared; a null result or a nonzero first byte
                        // counts as a mismatch.
                        if (p == nullptr || p[0] != 0)
                        {
                            ++mismatches[t];
                            continue;
                        }
                        // The owner mark must still be there at release. A block given to two
                        // threads, or reused while still held, would show a different mark.
                        p[0] = static_cast<unsigned char>(t + 1); // owner mark
                        live.push_back(p);
                    }
                    else
                    {
                        size_t k = rng() % live.size();
                        if (live[k][0] != t + 1)
                        {
                            ++mismatches[t];
                        }
                        // Virtual blocks are released with the normal flag too; the slot's type
                        // decides.
                        g_posmem->OsMemFree(live[k], OS_HERE, OS_LOGFLAG_NORMAL, true);
                        live[k] = live.back();
                        live.pop_back();
                    }
                }
                for (unsigned char* p : live)
                {
                    g_posmem->OsMemFree(p, OS_HERE, OS_LOGFLAG_NORMAL, true);
                }
            });
    }
    for (std::thread& w : workers)
    {
        w.join();
    }
    for (int t = 0; t < threads; ++t)
    {
        EXPECT_EQ(0, mismatches[t]) << t;
    }
    Counters c = Snap();
    EXPECT_EQ(0u, c.cc);
    EXPECT_EQ(0u, c.cb);
    // Every request was matched by a release, so the two counts agree.
    EXPECT_EQ(c.ac, c.fc);
    // The peak must reach at least what 100 of the smallest blocks, 1 + 64 = 65 bytes each, would
    // hold.
    EXPECT_GE(c.pb, 100u * 65u);
    EXPECT_TRUE(OsMemTableValidate(g_posmem->Impl()));
}

TEST(OsMemMacros, AllocateAndReleaseThroughTheProcessManager)
{
    COsMem* saved = g_posmem;
    g_posmem = nullptr;
    // With no manager, the allocation macro yields null and the release macro does nothing; the
    // saved manager is restored afterwards.
    EXPECT_EQ(nullptr, OS_MEM_ALLOC(10, "none"));
    OS_MEM_FREE(nullptr); // no manager: nothing happens
    g_posmem = saved;
    vymtest::MemScope mem(OS_MEM_METHOD_MALLOC);
    void* p = OS_MEM_ALLOC(10, "macro");
    ASSERT_NE(nullptr, p);
    // With a manager in place, the macros go through it: one block counted after the allocation,
    // none after the release.
    EXPECT_EQ(1u, Snap().cc);
    OS_MEM_FREE(p);
    EXPECT_EQ(0u, Snap().cc);
}
