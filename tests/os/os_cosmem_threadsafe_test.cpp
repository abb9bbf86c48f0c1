/*
 * Tests the memory manager's per-thread named blocks. OsMemThreadSafeAlloc keeps one block for
 * each pair of name and calling thread, and records it under a slot name built from both. The
 * release calls free blocks by name across all threads, only the caller's own, or only those of
 * threads that have ended. SlotName and Held read a pointer's slot back through ManageQuery, so
 * each test can check which blocks the manager still holds after a release. Holder keeps a second
 * thread alive on a condition variable, which lets a test hold blocks of a live thread next to
 * blocks of an ended one.
 */
#include <gtest/gtest.h>

#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cosmem_impl.h"
#include "os_costhread.h"
#include "support/vymtest.h"

namespace
{
std::string SlotName(const void* a_pv)
{
    OsMemSettings l_settings;
    if (g_posmem->ManageQuery(a_pv, &l_settings, true) != OS_STS_SUCCESS)
    {
        return "<none>";
    }
    return l_settings.szName;
}

// A block counts as held only while ManageQuery succeeds for it; after a release this is how the
// tests see that the slot left the manager's table.
bool Held(const void* a_pv)
{
    OsMemSettings l_settings;
    return g_posmem->ManageQuery(a_pv, &l_settings, true) == OS_STS_SUCCESS;
}

// Expected slot name ":name:id:" with the id in lowercase hex; name "scratch" on thread 0x1a gives
// ":scratch:1a:". snprintf cuts anything past the 300-byte buffer instead of overflowing it.
std::string ThreadSafeName(const char* a_name, uint64_t a_thread)
{
    char l_sz[300];
    std::snprintf(l_sz, sizeof(l_sz), ":%s:%" PRIx64 ":", a_name, a_thread);
    return l_sz;
}

void* Alloc(const char* a_name, uint64_t a_bytes, uint32_t a_flag = OS_LOGFLAG_NORMAL)
{
    return g_posmem->OsMemThreadSafeAlloc(a_name, a_bytes, OS_HERE, a_flag);
}

// A second thread that allocates its blocks, then stays alive until told to end.
class Holder
{
public:
    // The constructor returns only after the thread has allocated every name and set m_ready, so
    // Block and Id are usable right away. The names are copied into a vector that the lambda
    // captures by value.
    explicit Holder(std::initializer_list<const char*> a_list)
    {
        std::vector<const char*> names(a_list);
        m_thread = std::thread(
            [this, names]()
            {
                // The thread holds the mutex while it allocates, and the constructor's predicate
                // wait at 70 works whichever side locks first.
                std::unique_lock<std::mutex> l_lock(m_mutex);
                // m_id is written under the lock before m_ready is set, so the constructor sees it
                // once its wait returns.
                m_id = OsThreadCurrentThreadId();
                for (const char* l_name : names)
                {
                    m_blocks.push_back(Alloc(l_name, 100));
                }
                m_ready = true;
                m_cv.notify_all();
                // Parking here keeps the thread, and with it its id, alive; its blocks belong to a
                // live thread until End.
                m_cv.wait(l_lock, [this] { return m_end; });
            });
        std::unique_lock<std::mutex> l_lock(m_mutex);
        m_cv.wait(l_lock, [this] { return m_ready; });
    }
    // Tests often call End themselves; the destructor calls it again so an early return still
    // joins the thread.
    ~Holder() { End(); }
    void End()
    {
        // After the first join the thread is no longer joinable, so any later End does nothing.
        if (m_thread.joinable())
        {
            {
                // m_end changes under the mutex so the waiting thread cannot miss it between
                // testing its predicate and going to sleep.
                std::lock_guard<std::mutex> l_lock(m_mutex);
                m_end = true;
            }
            m_cv.notify_all();
            m_thread.join();
        }
    }
    // at throws std::out_of_range for an index beyond the names given to the constructor.
    void* Block(size_t a_i) const { return m_blocks.at(a_i); }
    uint64_t Id() const { return m_id; }

private:
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_ready = false;
    bool m_end = false;
    uint64_t m_id = 0;
    std::vector<void*> m_blocks;
};

// Each test gets its own log capture and memory scope; members are destroyed in reverse order, so
// m_mem goes before m_log.
class ThreadSafeTest : public ::testing::Test
{
protected:
    vymtest::LogCapture m_log{1};
    vymtest::MemScope m_mem{OS_MEM_METHOD_MALLOC};
};
} // namespace

TEST_F(ThreadSafeTest, BlockIsNamedAfterItsNameAndThread)
{
    void* p = Alloc("scratch", 100);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(ThreadSafeName("scratch", OsThreadCurrentThreadId()), SlotName(p));
    g_posmem->OsMemThreadSafeRelease("scratch", OS_HERE, OS_LOGFLAG_NORMAL);
    EXPECT_FALSE(Held(p));
}

// The block stays while its counted size covers the request plus 64 bytes.
TEST_F(ThreadSafeTest, SameThreadKeepsItsBlockUntilARequestOutgrowsIt)
{
    // A second request under the same name reuses the block while it fits in the first request
    // plus 64 bytes. Normal 1000 gives 1064 counted, so 1000 and 10 fit but 1001 needs 1065 and
    // moves. Virtual 100 counts as 4096, so 4096-64 plus 64 fits exactly and 4096-63 does not.
    struct Case
    {
        uint32_t flag;
        uint64_t first;
        uint64_t second;
        bool same;
    } cases[] = {
        {OS_LOGFLAG_NORMAL, 1000, 1000, true},       {OS_LOGFLAG_NORMAL, 1000, 10, true},
        {OS_LOGFLAG_NORMAL, 1000, 1001, false},      {OS_LOGFLAG_VIRTUAL, 100, 4096 - 64, true},
        {OS_LOGFLAG_VIRTUAL, 100, 4096 - 63, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.flag) + " " + std::to_string(c.first) + " " + std::to_string(c.second));
        // The counter must rise by exactly one across both allocations, whether or not the block
        // moved, and drop back after the release.
        uint32_t before = g_posmem->Impl()->m_u32CC;
        void* p = Alloc("keep", c.first, c.flag);
        ASSERT_NE(nullptr, p);
        void* q = Alloc("keep", c.second, c.flag);
        ASSERT_NE(nullptr, q);
        EXPECT_EQ(c.same, p == q);
        EXPECT_EQ(before + 1, g_posmem->Impl()->m_u32CC); // one block per name and thread
        // When the block moved, the old pointer must no longer be held, so the grown block
        // replaced it rather than adding a second one.
        EXPECT_EQ(c.same, Held(p));
        EXPECT_EQ(ThreadSafeName("keep", OsThreadCurrentThreadId()), SlotName(q));
        g_posmem->OsMemThreadSafeRelease("keep", OS_HERE, OS_LOGFLAG_NORMAL);
        EXPECT_EQ(before, g_posmem->Impl()->m_u32CC);
        // The table must stay consistent after every case, not only at the end.
        EXPECT_TRUE(OsMemTableValidate(g_posmem->Impl()));
    }
}

TEST_F(ThreadSafeTest, GrowthKeepsTheContent)
{
    unsigned char* p = static_cast<unsigned char*>(Alloc("grow", 100));
    ASSERT_NE(nullptr, p);
    // Writing all 164 bytes checks that growth copies the 64 counted bytes past the request as
    // well as the request itself.
    for (int i = 0; i < 164; ++i) // the whole counted block: 100 + 64
    {
        // The pattern 7i+1 gives each of the 164 bytes a known value, so a shifted or partial copy
        // shows up at its index.
        p[i] = static_cast<unsigned char>(i * 7 + 1);
    }
    unsigned char* q = static_cast<unsigned char*>(Alloc("grow", 20000));
    ASSERT_NE(nullptr, q);
    ASSERT_NE(p, q);
    for (int i = 0; i < 164; ++i)
    {
        ASSERT_EQ(static_cast<unsigned char>(i * 7 + 1), q[i]) << i;
    }
    // Bytes past the copied 164 read as zero, both just behind them and at the last counted byte,
    // 20000+63, of the new block.
    EXPECT_EQ(0, q[164]);
    EXPECT_EQ(0, q[20000 + 63]);
    EXPECT_FALSE(Held(p));
    // The new block is logged under the thread-safe name.
    if (m_log.Log() != nullptr)
    {
        // Checked only when a log exists: exactly three lines carry the FN: prefix with this
        // thread's slot name.
        EXPECT_EQ(3, m_log.Count("  FN:" + ThreadSafeName("grow", OsThreadCurrentThreadId())));
    }
    g_posmem->OsMemThreadSafeRelease("grow", OS_HERE, OS_LOGFLAG_NORMAL);
    EXPECT_FALSE(Held(q));
}

TEST_F(ThreadSafeTest, TwoThreadsGetTwoBlocks)
{
    // Allocated before the Holder starts, so the two threads ask for "shared" one after the other.
    void* mine = Alloc("shared", 100);
    Holder other({"shared"});
    ASSERT_NE(nullptr, mine);
    ASSERT_NE(nullptr, other.Block(0));
    // The same name on another thread gets a separate block, recorded under that thread's id.
    EXPECT_NE(mine, other.Block(0));
    EXPECT_EQ(ThreadSafeName("shared", other.Id()), SlotName(other.Block(0)));
    // 50 bytes fits the 100-byte block, so this thread gets its own earlier block back.
    EXPECT_EQ(mine, Alloc("shared", 50));
    other.End();
    // Release by name frees both threads' blocks; the other one belongs to a thread that has
    // already ended.
    g_posmem->OsMemThreadSafeRelease("shared", OS_HERE, OS_LOGFLAG_NORMAL);
    EXPECT_FALSE(Held(mine));
    EXPECT_FALSE(Held(other.Block(0)));
}

TEST_F(ThreadSafeTest, ReleaseWithoutNameFreesOnlyTheBlocksOfEndedThreads)
{
    void* mine = Alloc("a", 100);
    Holder alive({"a", "b"});
    Holder ended({"a", "b"});
    ended.End();
    // Precondition: the ended thread's id must not exist any more, or the nameless release would
    // treat its blocks as live.
    ASSERT_FALSE(OsThreadExists(ended.Id()));
    // A block of another kind whose name merely looks thread-safe is left alone.
    char external[16];
    // The stack buffer is registered through Manage, not the thread-safe allocator, and must be
    // freed at 215 before this frame ends.
    ASSERT_EQ(OS_STS_SUCCESS, g_posmem->Manage(external, sizeof(external)));

    // With a null name only blocks of ended threads go; this thread's block, the live Holder's two
    // and the managed buffer stay.
    g_posmem->OsMemThreadSafeRelease(nullptr, OS_HERE, OS_LOGFLAG_NORMAL);
    EXPECT_TRUE(Held(mine));
    EXPECT_TRUE(Held(alive.Block(0)));
    EXPECT_TRUE(Held(alive.Block(1)));
    EXPECT_FALSE(Held(ended.Block(0)));
    EXPECT_FALSE(Held(ended.Block(1)));
    EXPECT_TRUE(Held(external));

    // An empty name is the same as none.
    alive.End();
    // alive has now ended too, so its blocks go while this thread's block stays.
    g_posmem->OsMemThreadSafeRelease("", OS_HERE, OS_LOGFLAG_NORMAL);
    EXPECT_TRUE(Held(mine));
    EXPECT_FALSE(Held(alive.Block(0)));
    g_posmem->OsMemThreadSafeRelease("a", OS_HERE, OS_LOGFLAG_NORMAL);
    EXPECT_FALSE(Held(mine));
    // The managed stack buffer is freed explicitly, and the table is validated once everything is
    // gone.
    g_posmem->OsMemFree(external, OS_HERE, OS_LOGFLAG_NORMAL, true);
    EXPECT_TRUE(OsMemTableValidate(g_posmem->Impl()));
}

TEST_F(ThreadSafeTest, ReleaseByNameTakesThatNameOfEveryThreadAndNothingElse)
{
    std::string myThread = ThreadSafeName("", OsThreadCurrentThreadId()); // "::<id>:"
    // Strips the leading "::" and the trailing ":" to leave only the hex id; "::1a:" (size 5)
    // becomes substr(2, 2) = "1a".
    std::string idText = myThread.substr(2, myThread.size() - 3);
    void* a = Alloc("a", 100);
    void* ab = Alloc("ab", 100);     // shares the first letter
    void* other = Alloc("xyz", 100); // its thread id text could be taken for a name
    Holder alive({"a"});

    // The id text appears inside the slot name ":xyz:<id>:", yet the block stays, so release
    // compares the name part of the slot rather than searching the whole text.
    g_posmem->OsMemThreadSafeRelease(idText.c_str(), OS_HERE, OS_LOGFLAG_NORMAL);
    EXPECT_TRUE(Held(other));

    g_posmem->OsMemThreadSafeRelease("a", OS_HERE, OS_LOGFLAG_NORMAL);
    EXPECT_FALSE(Held(a));
    EXPECT_FALSE(Held(alive.Block(0)));
    // "ab" survives the release of "a": names match exactly, not by prefix.
    EXPECT_TRUE(Held(ab));
    EXPECT_TRUE(Held(other));
    g_posmem->OsMemThreadSafeRelease("ab", OS_HERE, OS_LOGFLAG_NORMAL);
    g_posmem->OsMemThreadSafeRelease("xyz", OS_HERE, OS_LOGFLAG_NORMAL);
    EXPECT_FALSE(Held(ab));
    EXPECT_FALSE(Held(other));
}

TEST_F(ThreadSafeTest, ReleaseOwnLeavesOtherThreadsBlocks)
{
    void* mine = Alloc("doc", 100);
    Holder alive({"doc"});
    // Only the calling thread's "doc" block goes; the live Holder keeps its own until the release
    // by name.
    g_posmem->OsMemThreadSafeReleaseOwn("doc", OS_HERE, OS_LOGFLAG_NORMAL);
    EXPECT_FALSE(Held(mine));
    EXPECT_TRUE(Held(alive.Block(0)));
    g_posmem->OsMemThreadSafeRelease("doc", OS_HERE, OS_LOGFLAG_NORMAL);
    EXPECT_FALSE(Held(alive.Block(0)));
}

// Every refused request returns null, and with a log present writes the reason, an error line and
// the caller's file and line. The cases are a null or empty name, zero bytes, a flag that is not
// plainly normal or virtual (a combination or 4), and any colon in the name, the character that
// separates the parts of a slot name.
TEST_F(ThreadSafeTest, RefusalsAreLoggedWithTheCallersLocation)
{
    struct Case
    {
        const char* name;
        uint64_t bytes;
        uint32_t flag;
        const char* message;
    } cases[] = {
        {nullptr, 10, OS_LOGFLAG_NORMAL, "mem>>> a_szName is null or an empty string..."},
        {"", 10, OS_LOGFLAG_NORMAL, "mem>>> a_szName is null or an empty string..."},
        {"x", 0, OS_LOGFLAG_NORMAL, "mem>>> a_u64Bytes is 0..."},
        {"x", 10, OS_LOGFLAG_NORMAL | OS_LOGFLAG_DSM, "mem>>> a_eoslogflag must be normal or virtual..."},
        {"x", 10, 4, "mem>>> a_eoslogflag must be normal or virtual..."},
        {"a:b", 10, OS_LOGFLAG_NORMAL, "mem>>> thread-safe names can't have colons in them..."},
        {":", 10, OS_LOGFLAG_NORMAL, "mem>>> thread-safe names can't have colons in them..."},
    };
    uint32_t before = g_posmem->Impl()->m_u32AC;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        m_log.Clear();
        EXPECT_EQ(nullptr, g_posmem->OsMemThreadSafeAlloc(c.name, c.bytes, "refused.cpp", 77, c.flag));
        // Without a log only the null return is checked.
        if (m_log.Log() == nullptr)
        {
            continue;
        }
        EXPECT_EQ(1, m_log.Count(std::string(" VA ") + c.message));
        EXPECT_EQ(1, m_log.Count(" VE mem>>> Error occurred here..."));
        EXPECT_EQ(1, m_log.Count(vymtest::SourceColumns("refused", 77)));
    }
    EXPECT_EQ(before, g_posmem->Impl()->m_u32AC); // nothing was asked of the allocator

    m_log.Clear();
    // Release applies the same colon rule, and logs the location it was given.
    g_posmem->OsMemThreadSafeRelease("a:b", "refused.cpp", 78, OS_LOGFLAG_NORMAL);
    EXPECT_EQ(1, m_log.Count(" VA mem>>> thread-safe names can't have colons in them..."));
    EXPECT_EQ(1, m_log.Count(vymtest::SourceColumns("refused", 78)));
}
