// std::regex trips a false maybe-uninitialized warning of g++ 12 in sanitizer builds.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "os_coscfg.h"
#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cosmem_diag.h"
#include "platform/platform.h"
#include "support/vymtest.h"

namespace
{
// Every byte and page computation below assumes 4096-byte pages.
constexpr uint64_t kPage = 4096;
const std::string kRule(73, '~');
// The key block exactly as the report writes it, CR LF endings included. The leading CR LF is the
// end of the blank line that follows the module list.
const std::string kKey = "\r\nKey\r\n" + kRule +
                         "\r\n\r\nr - readonly          w - read/write       x - executable\r\n"
                         "c - copy-on-write     g - guard page       ? - not accessed\r\n"
                         ". - free              (uppercase means it's shared)\r\n\r\n";

// Bytes in decimal megabytes, right-aligned in 12 columns with three decimals. For example, 4096
// bytes becomes seven spaces followed by "0.004".
std::string Mb(uint64_t a_bytes)
{
    char l_sz[64];
    std::snprintf(l_sz, sizeof(l_sz), "%12.3f", static_cast<double>(a_bytes) / 1e6);
    return l_sz;
}

// Returns an empty string when the platform cannot give the path, so comparisons against it then
// fail instead of crashing.
std::string Program()
{
    char l_sz[OS_PATH_SIZE];
    return plat::ProgramPath(l_sz, sizeof(l_sz)) ? l_sz : "";
}

// The report files in a directory whose names begin with the stem and an underscore.
std::vector<std::string> Reports(const std::string& a_dir, const std::string& a_stem)
{
    std::vector<std::string> l_found;
    for (const auto& l_entry : std::filesystem::directory_iterator(a_dir))
    {
        // Matches names that start with the stem and an underscore, so the stem "VymMem" does not
        // pick up "VymMemDump_…" files.
        if (l_entry.path().filename().string().rfind(a_stem + "_", 0) == 0)
        {
            l_found.push_back(l_entry.path().string());
        }
    }
    return l_found;
}

// Lines ended by CR LF; fails when a line feed comes without its carriage return.
std::vector<std::string> CrLfLines(const std::string& a_text)
{
    std::vector<std::string> l_lines;
    size_t l_start = 0;
    for (size_t l_at = a_text.find('\n'); l_at != std::string::npos; l_at = a_text.find('\n', l_start))
    {
        EXPECT_TRUE(l_at > 0 && a_text[l_at - 1] == '\r') << "bare line feed at " << l_at;
        // The stored line leaves out the CR; text after the last line feed is not returned.
        l_lines.push_back(a_text.substr(l_start, l_at - l_start - 1));
        l_start = l_at + 1;
    }
    EXPECT_EQ(a_text.size(), l_start) << "the report ends with CR LF";
    return l_lines;
}

// What a layout check learns besides pass or fail.
struct ReportFacts
{
    uint64_t pages = 0;
    std::vector<std::string> modules;
    std::vector<std::pair<uint64_t, std::string>> pageMap;
};

void CheckChunkTable(const std::vector<std::string>& a_lines, size_t a_first, const char* a_title,
                     uint64_t a_count)
{
    ASSERT_EQ(a_title, a_lines[a_first]);
    const std::regex l_line("  ([0-9A-F]{16}):([0-9A-F]{16}) ( *[0-9]+\\.[0-9]{3}) MB");
    // Starting at the largest value lets the first row pass the ordering check.
    uint64_t l_previous = UINT64_MAX;
    uint64_t l_nonZero = 0;
    for (size_t l_i = a_first + 1; l_i <= a_first + 16; ++l_i)
    {
        std::smatch l_m;
        ASSERT_TRUE(std::regex_match(a_lines[l_i], l_m, l_line)) << a_lines[l_i];
        uint64_t l_start = std::strtoull(l_m[1].str().c_str(), nullptr, 16);
        uint64_t l_end = std::strtoull(l_m[2].str().c_str(), nullptr, 16);
        // The end is the start of the chunk's last page, so 0x10000:0x13000 is 0x4000 bytes, shown
        // as 0.016. A 0:0 row showing 0.000 is an empty slot, while 0:0 with 0.004 is a one-page
        // chunk at address 0.
        uint64_t l_size = (l_start == 0 && l_end == 0 && l_m[3].str() == Mb(0)) ? 0 : l_end - l_start + kPage;
        EXPECT_EQ(Mb(l_size), l_m[3].str()) << a_lines[l_i];
        EXPECT_LE(l_size, l_previous) << "largest first";
        l_previous = l_size;
        l_nonZero += l_size != 0 ? 1 : 0;
    }
    EXPECT_EQ(std::min<uint64_t>(a_count, 16), l_nonZero);
    EXPECT_EQ("", a_lines[a_first + 17]);
}

// The whole layout of a report, line by line.
void CheckReport(const std::string& a_text, ReportFacts* a_pfacts)
{
    std::vector<std::string> l = CrLfLines(a_text);
    // More than 70 lines keeps every fixed index used below, up to 58, within range.
    ASSERT_GT(l.size(), 70u);
    EXPECT_TRUE(std::regex_match(
        l[0],
        std::regex("VYM Memory Dump \\([0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\\)")))
        << l[0];
    EXPECT_EQ("", l[1]);
    EXPECT_EQ("Application:          " + Program(), l[2]);
    EXPECT_EQ("Module:               " + Program(), l[3]);
    EXPECT_EQ("", l[4]);
    EXPECT_TRUE(std::regex_match(l[5], std::regex("Memory Load:          [0-9]{1,3}% in use"))) << l[5];
    const char* const l_names[] = {
        "Total Physical:   ", "Total Virtual:    ", "Total Pagefile:   ", "Avail Physical:   ",
        "Avail Virtual:    ", "Avail Pagefile:   ", "Avail Extended:   "};
    for (int l_i = 0; l_i < 7; ++l_i)
    {
        std::smatch l_m;
        ASSERT_TRUE(std::regex_match(l[6 + l_i], l_m,
                                     std::regex(std::string(l_names[l_i]) + "( *[0-9]+\\.[0-9]{3}) MB")))
            << l[6 + l_i];
        // At least 12 characters matches the width produced by Mb.
        EXPECT_GE(l_m[1].length(), 12);
    }
    EXPECT_EQ("Avail Extended:          0.000 MB", l[12]);
    plat::MemoryFacts l_facts;
    // Only the two totals are compared with live platform figures; the other lines are checked for
    // shape only.
    ASSERT_TRUE(plat::GetMemoryFacts(&l_facts));
    EXPECT_EQ("Total Physical:   " + Mb(l_facts.u64TotalPhysical) + " MB", l[6]);
    EXPECT_EQ("Total Virtual:    " + Mb(l_facts.u64TotalVirtual) + " MB", l[7]);
    EXPECT_EQ("", l[13]);

    std::smatch l_m;
    ASSERT_TRUE(std::regex_match(l[15], l_m, std::regex("Pages:            ( *[0-9]+)"))) << l[15];
    EXPECT_EQ(12, l_m[1].length());
    a_pfacts->pages = std::strtoull(l_m[1].str().c_str(), nullptr, 10);
    EXPECT_GT(a_pfacts->pages, 10u);
    EXPECT_EQ("Bytes:            " + Mb(a_pfacts->pages * kPage) + " MB", l[14]);
    ASSERT_TRUE(std::regex_match(l[16], l_m, std::regex("Free Chunks:      ( *[0-9]+)"))) << l[16];
    uint64_t l_free = std::strtoull(l_m[1].str().c_str(), nullptr, 10);
    ASSERT_TRUE(std::regex_match(l[17], l_m, std::regex("Used Chunks:      ( *[0-9]+)"))) << l[17];
    uint64_t l_used = std::strtoull(l_m[1].str().c_str(), nullptr, 10);
    EXPECT_GE(l_free, 1u);
    EXPECT_GE(l_used, 1u);
    EXPECT_EQ("", l[18]);

    ASSERT_NO_FATAL_FAILURE(
        CheckChunkTable(l, 19, "Top 16 Largest Contiguous Free Chunks in User-Space:", l_free));
    ASSERT_NO_FATAL_FAILURE(
        CheckChunkTable(l, 37, "Top 16 Largest Contiguous Used Chunks in User-Space:", l_used));

    EXPECT_EQ("DLLs", l[55]);
    EXPECT_EQ("Address    Size     Filename", l[56]);
    EXPECT_EQ(kRule, l[57]);
    size_t l_i = 58;
    // Each module line is a 16-digit address, a size right-aligned in at least 10 columns, and a
    // path. Because the address is fixed-width uppercase hex and comes first, sorted strings mean
    // ascending addresses.
    const std::regex l_module("([0-9A-F]{16}) ([ 0-9]{10,}) (.*)");
    for (; l_i < l.size() && !l[l_i].empty(); ++l_i)
    {
        ASSERT_TRUE(std::regex_match(l[l_i], l_m, l_module)) << l[l_i];
        a_pfacts->modules.push_back(l[l_i]);
    }
    EXPECT_LE(a_pfacts->modules.size(), 256u);
    EXPECT_TRUE(std::is_sorted(a_pfacts->modules.begin(), a_pfacts->modules.end()));

    // The key, byte for byte, follows the module list.
    size_t l_key = a_text.find(kKey);
    ASSERT_NE(std::string::npos, l_key);
    ASSERT_EQ("Key", l[l_i + 1]);
    // The key takes 8 lines: blank, "Key", rule, blank, three legend lines and blank, so l_i moves
    // from the blank line that ends the modules to "Memory Dump".
    l_i += 8; // the key's lines
    ASSERT_EQ("Memory Dump", l[l_i]);
    EXPECT_EQ(kRule, l[l_i + 1]);
    EXPECT_EQ("", l[l_i + 2]);
    // The lengths are "Memory Dump" plus CR LF (13), the rule plus CR LF (75) and the blank line
    // (2), so the heading must follow the key directly.
    EXPECT_EQ(a_text.substr(l_key + kKey.size(), 13 + 75 + 2), "Memory Dump\r\n" + kRule + "\r\n\r\n");

    // 64 letters of 4096-byte pages cover one 0x40000-byte stretch. Only the letters r, w, x, c
    // and g have uppercase shared forms here.
    const std::regex l_map("([0-9A-F]{16}) ([rwxcg?.RWXCG]{64})");
    bool l_blank = false;
    uint64_t l_previous = 0;
    uint64_t l_marked = 0;
    for (l_i += 3; l_i < l.size(); ++l_i)
    {
        if (l[l_i].empty())
        {
            EXPECT_FALSE(l_blank) << "two blank lines at " << l_i;
            EXPECT_FALSE(a_pfacts->pageMap.empty()) << "blank line before the first stretch";
            l_blank = true;
            continue;
        }
        ASSERT_TRUE(std::regex_match(l[l_i], l_m, l_map)) << l[l_i];
        uint64_t l_stretch = std::strtoull(l_m[1].str().c_str(), nullptr, 16);
        std::string l_pages = l_m[2].str();
        EXPECT_EQ(0u, l_stretch % 0x40000) << l[l_i];
        EXPECT_GE(l_stretch, 0x40000u);
        EXPECT_LT(l_stretch, plat::UserAddressTop());
        EXPECT_NE(std::string::npos, l_pages.find_first_not_of('.')) << "a stretch without pages";
        if (!a_pfacts->pageMap.empty())
        {
            EXPECT_GT(l_stretch, l_previous);
            // A blank line appears exactly when stretches are not adjacent. For example, 0x40000
            // followed by 0xC0000 needs a blank line between them, but 0x40000 followed by 0x80000
            // must have none.
            EXPECT_EQ(l_stretch != l_previous + 0x40000, l_blank) << l[l_i];
        }
        l_marked += static_cast<uint64_t>(
            std::count_if(l_pages.begin(), l_pages.end(), [](char c) { return c != '.'; }));
        a_pfacts->pageMap.emplace_back(l_stretch, l_pages);
        l_previous = l_stretch;
        l_blank = false;
    }
    EXPECT_FALSE(l_blank) << "the page map ends with a stretch";
    // Every page of the working set is on the map.
    EXPECT_EQ(a_pfacts->pages, l_marked);
}

// The page map's letter of an address ('\0' when its stretch is not on the map).
char LetterAt(const ReportFacts& a_facts, uint64_t a_address)
{
    // The address is rounded down to its stretch, and the index is the page offset within it. For
    // example, 0x12345678 gives stretch 0x12340000 and letter 5.
    uint64_t l_stretch = a_address - a_address % 0x40000;
    for (const auto& l_line : a_facts.pageMap)
    {
        if (l_line.first == l_stretch)
        {
            return l_line.second[(a_address - l_stretch) / kPage];
        }
    }
    return '\0';
}

// Called before each look at the working set, so that its code page is resident.
__attribute__((noinline)) void CodeAnchor()
{
    // The empty asm plus noinline keeps a real function body, so its address is code inside the
    // program's file.
    asm volatile("");
}
// The volatile pointer forces the compiler to make a real call instead of inlining or dropping it.
void (*volatile g_pfnAnchor)() = CodeAnchor;

// A region holding one whole stretch: page 0 and 2 written, page 1 left alone.
class Touched
{
public:
    // A 1 MiB region always holds a whole stretch after rounding up, because the most it skips is
    // 0x3FFFF bytes. For example, 0x7F0000012000 rounds to 0x7F0000040000.
    Touched()
    {
        m_pv = plat::RegionAllocate(1 << 20, &m_size);
        uint64_t l_at = reinterpret_cast<uint64_t>(m_pv);
        m_stretch = (l_at + 0x3FFFF) / 0x40000 * 0x40000;
        // Writing makes pages 0 and 2 resident and writable; page 1 is never touched, so it stays
        // out of the working set.
        reinterpret_cast<volatile char*>(m_stretch)[0] = 1;
        reinterpret_cast<volatile char*>(m_stretch + 2 * kPage)[0] = 1;
        g_pfnAnchor();
    }
    // Frees with the size the allocation reported, not the 1 MiB asked for.
    ~Touched() { plat::RegionFree(m_pv, m_size); }
    uint64_t Stretch() const { return m_stretch; }

private:
    void* m_pv = nullptr;
    size_t m_size = 0;
    uint64_t m_stretch = 0;
};

// The page letters expected for Touched's pages and for the code page, plus a check that the
// module list holds the program, with CodeAnchor inside its range, and a libc.
void CheckKnownPages(const ReportFacts& a_facts, const Touched& a_touched)
{
    EXPECT_EQ('w', LetterAt(a_facts, a_touched.Stretch()));
    EXPECT_EQ('.', LetterAt(a_facts, a_touched.Stretch() + kPage));
    EXPECT_EQ('w', LetterAt(a_facts, a_touched.Stretch() + 2 * kPage));
    // The program's code: a page of the file, executable, shared with the page cache.
    EXPECT_EQ('X', LetterAt(a_facts, reinterpret_cast<uint64_t>(&CodeAnchor)));

    bool l_program = false;
    bool l_libc = false;
    for (const std::string& l_line : a_facts.modules)
    {
        // Fixed columns: address at 0 to 15, size at 17 to 26, path from 28. This relies on the
        // size field being exactly 10 wide.
        std::string l_path = l_line.substr(28);
        uint64_t l_base = std::strtoull(l_line.substr(0, 16).c_str(), nullptr, 16);
        uint64_t l_size = std::strtoull(l_line.substr(17, 10).c_str(), nullptr, 10);
        if (l_path == Program())
        {
            l_program = true;
            uint64_t l_code = reinterpret_cast<uint64_t>(&CodeAnchor);
            EXPECT_TRUE(l_code >= l_base && l_code < l_base + l_size) << l_line;
        }
        l_libc = l_libc || l_path.find("/libc.so") != std::string::npos;
    }
    EXPECT_TRUE(l_program);
    EXPECT_TRUE(l_libc);
}

class ReportTest : public ::testing::Test
{
protected:
    vymtest::LogCapture m_log{1};
    vymtest::MemScope m_mem{OS_MEM_METHOD_MALLOC};

    // Reports without a configured log directory are written into the directory of the captured
    // log file.
    std::string Dir() const { return std::filesystem::path(m_log.Path()).parent_path().string(); }
};

// A data source manager whose allocation always fails.
void* FailingAlloc(uint32_t)
{
    return nullptr;
}
void DsmFree(void*) {}
void* DsmLock(void* a_pv)
{
    // Locking returns the pointer unchanged, and freeing and unlocking do nothing.
    return a_pv;
}
void DsmUnlock(void*) {}
} // namespace

// ---------------------------------------------------------------------------------------
// Chunks of a working set.

TEST(MemChunks, RunsOfPagesMakeUsedChunksAndTheGapsFreeOnes)
{
    struct Chunk
    {
        uint64_t start, end;
    };
    // The expected used and free lists are given largest first, while the table stores them in the
    // opposite order.
    struct Case
    {
        const char* what;
        std::vector<uint64_t> entries;
        uint32_t usedCount, freeCount;
        std::vector<Chunk> used, free; // largest first
    } cases[] = {
        {"one run", {0x10000, 0x11000, 0x12000, 0x13000}, 1, 1, {{0x10000, 0x13000}}, {{0, 0xF000}}},
        {"several runs; flag bits ignored; a page twice counts once",
         {0x1000 | 0x104, 0x2000 | 1, 0x2000, 0x5000 | 0x103, 0x9000, 0xA000, 0xB000},
         3,
         3,
         {{0x9000, 0xB000}, {0x1000, 0x2000}, {0x5000, 0x5000}},
         {{0x6000, 0x8000}, {0x3000, 0x4000}, {0, 0}}},
        {"pages at and above the top are left out",
         {0x4000, 0x5000, 0x100000, 0x101000},
         1,
         1,
         {{0x4000, 0x5000}},
         {{0, 0x3000}}},
        {"a run from address 0 has no free stretch below it",
         {0, 0x1000, 0x3000},
         2,
         1,
         {{0, 0x1000}, {0x3000, 0x3000}},
         {{0x2000, 0x2000}}},
        {"nothing", {}, 0, 0, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        OsMemChunks chunks;
        // The top is 0x100000, so the entries at and above it in the third case are dropped. Free
        // chunks come only from gaps below runs; the stretch after the last run is never counted.
        OsMemChunksFind(c.entries.data(), c.entries.size(), 0x100000, &chunks);
        EXPECT_EQ(c.usedCount, chunks.u32UsedCount);
        EXPECT_EQ(c.freeCount, chunks.u32FreeCount);
        const std::pair<const OsMemChunkTable*, const std::vector<Chunk>*> tables[] = {
            {&chunks.tableUsed, &c.used}, {&chunks.tableFree, &c.free}};
        for (const auto& t : tables)
        {
            for (uint32_t i = 0; i < OS_MEM_CHUNKS; ++i)
            {
                // Tables are kept in ascending order with the largest chunk in the last slot, so
                // index i counts back from the end.
                const OsMemChunk& got = t.first->achunk[OS_MEM_CHUNKS - 1 - i];
                if (i < t.second->size())
                {
                    EXPECT_EQ((*t.second)[i].start, got.u64Start) << i;
                    EXPECT_EQ((*t.second)[i].end, got.u64End) << i;
                    // An end of 0x5000 with a start of 0x5000 is one page, 4096 bytes.
                    EXPECT_EQ((*t.second)[i].end - (*t.second)[i].start + kPage, got.u64Size) << i;
                }
                else
                {
                    EXPECT_EQ(0u, got.u64Size) << i;
                }
            }
        }
    }
}

TEST(MemChunks, MoreThanSixteenKeepTheLargestInAscendingOrder)
{
    // 20 one-page runs; the gap in front of run i is i + 1 pages, in shuffled order of size.
    const int order[] = {7, 19, 0, 12, 3, 15, 9, 1, 18, 5, 11, 14, 2, 16, 8, 4, 17, 10, 6, 13};
    std::vector<uint64_t> entries;
    uint64_t at = 0;
    for (int gap : order)
    {
        // Gap order[i]+1 pages comes first and then one used page, giving 20 gaps of 1 to 20
        // pages.
        at += (gap + 1) * kPage;
        entries.push_back(at);
        at += kPage;
    }
    OsMemChunks chunks;
    // UINT64_MAX as the top leaves no entry out.
    OsMemChunksFind(entries.data(), entries.size(), UINT64_MAX, &chunks);
    EXPECT_EQ(20u, chunks.u32FreeCount);
    EXPECT_EQ(20u, chunks.u32UsedCount);
    for (uint32_t i = 0; i < OS_MEM_CHUNKS; ++i)
    {
        // Gaps of 5 to 20 pages survive, smallest first.
        EXPECT_EQ((i + 5) * kPage, chunks.tableFree.achunk[i].u64Size) << i;
        // Every used run is one page, so all 16 kept slots hold 4096.
        EXPECT_EQ(kPage, chunks.tableUsed.achunk[i].u64Size) << i;
    }
}

TEST(MemChunks, PageLettersFollowProtectionAndSharing)
{
    struct Case
    {
        uint64_t protection;
        bool shared;
        char letter;
    } cases[] = {
        {1, false, 'r'}, {9, false, 'r'}, {1, true, 'R'},   {2, false, 'x'}, {3, true, 'X'},
        {6, false, 'x'}, {7, false, 'x'}, {10, false, 'x'}, {15, true, 'X'}, {4, false, 'w'},
        {12, true, 'W'}, {5, false, 'c'}, {5, true, 'C'},   {13, true, 'c'}, {13, false, 'c'},
        {0, false, '?'}, {8, true, '?'},  {16, false, '?'}, {24, true, '?'}, {17, false, 'g'},
        {31, true, 'G'},
    };
    // The cases pair each protection value with its map letter. The shared flag turns the letter
    // uppercase in most cases, but not for '?' or for 13.
    for (const Case& c : cases)
    {
        // The protection bits sit below the page address 0x7000, with the shared flag ORed into
        // the same entry.
        uint64_t entry = 0x7000 | c.protection | (c.shared ? plat::kWorkingSetShared : 0);
        EXPECT_EQ(c.letter, OsMemPageLetter(entry)) << c.protection << " " << c.shared;
    }
    char text[32];
    OsMemPointerText(0x40000, text, sizeof(text));
    // The text is zero-padded uppercase hex as wide as a pointer: 16 digits on 64-bit, 8 on
    // 32-bit.
    EXPECT_STREQ(sizeof(void*) == 8 ? "0000000000040000" : "00040000", text);
}

// ---------------------------------------------------------------------------------------
// The working set as the platform reports it.

TEST(MemWorkingSet, PagesCarryTheirProtectionAndSharing)
{
    Touched touched;
    size_t size = 0;
    char* readOnly = static_cast<char*>(plat::RegionAllocate(kPage, &size));
    ASSERT_NE(nullptr, readOnly);
    // The write makes the page resident before it is made read-only, so it shows as 'r' rather
    // than being left out.
    readOnly[0] = 1;
    ASSERT_TRUE(plat::RegionProtect(readOnly, size, false));

    vymtest::TempDir dir;
    plat::FileHandle file =
        plat::FileOpen(dir.File("view").c_str(), plat::kOpenRead | plat::kOpenWrite | plat::kOpenCreate);
    ASSERT_NE(plat::kInvalidFile, file);
    ASSERT_TRUE(plat::FileTruncate(file, kPage));
    char* view = static_cast<char*>(plat::ViewMap(file, 0, kPage, true));
    ASSERT_NE(nullptr, view);
    view[0] = 1;

    size_t pages = 0;
    // The first call with no buffer only reports the page count. The second buffer is double that
    // plus 4096 entries, since the set can grow between the two calls.
    ASSERT_TRUE(plat::WorkingSetRead(nullptr, 0, &pages));
    std::vector<uint64_t> entries(pages * 2 + 4096);
    ASSERT_TRUE(plat::WorkingSetRead(entries.data(), entries.size(), &pages));
    ASSERT_LE(pages, entries.size());
    entries.resize(pages);
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end()));
    // An address's letter comes from the entry whose page matches; '.' means the page is not in
    // the working set.
    auto letter = [&](uint64_t a_address)
    {
        uint64_t page = a_address & plat::kWorkingSetPageMask;
        for (uint64_t entry : entries)
        {
            if ((entry & plat::kWorkingSetPageMask) == page)
            {
                return OsMemPageLetter(entry);
            }
        }
        return '.';
    };
    EXPECT_EQ('w', letter(touched.Stretch()));
    EXPECT_EQ('.', letter(touched.Stretch() + kPage));
    EXPECT_EQ('r', letter(reinterpret_cast<uint64_t>(readOnly)));
    // A shared writable file view shows as uppercase 'W'.
    EXPECT_EQ('W', letter(reinterpret_cast<uint64_t>(view)));
    EXPECT_EQ('X', letter(reinterpret_cast<uint64_t>(&CodeAnchor)));

    plat::ViewUnmap(view, kPage);
    plat::FileClose(file);
    plat::RegionFree(readOnly, size);
}

// ---------------------------------------------------------------------------------------
// The report file.

TEST_F(ReportTest, DumpSystemWritesTheWholeLayoutBesideTheLog)
{
    Touched touched;
    DumpSystem("VymMemDump.txt");
    std::vector<std::string> files = Reports(Dir(), "VymMemDump");
    ASSERT_EQ(1u, files.size());
    // A time stamp follows an underscore before the extension, making the name as long as
    // "VymMemDump_hhmmssmmm.txt".
    EXPECT_EQ(std::string("VymMemDump_hhmmssmmm.txt").size(),
              std::filesystem::path(files[0]).filename().string().size());
    ReportFacts facts;
    ASSERT_NO_FATAL_FAILURE(CheckReport(vymtest::ReadFile(files[0]), &facts));
    CheckKnownPages(facts, touched);
    if (m_log.Log() != nullptr)
    {
        EXPECT_EQ(1, m_log.Count("mem>>> DumpSystem running..."));
    }
}

TEST_F(ReportTest, WithoutANameTheReportIsVymMem)
{
    // With no name the stem is VymMem, and only "VymMem_" files match it.
    DumpSystem(nullptr);
    std::vector<std::string> files = Reports(Dir(), "VymMem");
    ASSERT_EQ(1u, files.size());
    EXPECT_EQ(".txt", std::filesystem::path(files[0]).extension().string());
    EXPECT_EQ(0u, vymtest::ReadFile(files[0]).find("VYM Memory Dump ("));
}

TEST_F(ReportTest, FailedAllocationWritesTheFullCrashReport)
{
    Touched touched;
    // With allocation failing at the data source manager, OsMemAlloc with the DSM flag returns
    // null and writes a VymMemCrash_ report that has the same layout as DumpSystem's.
    ASSERT_EQ(OS_STS_SUCCESS, g_posmem->OsMemDsmEntryPointsSet(FailingAlloc, DsmFree, DsmLock, DsmUnlock));
    EXPECT_EQ(nullptr, g_posmem->OsMemAlloc(100, OS_HERE, OS_LOGFLAG_NORMAL | OS_LOGFLAG_DSM, true, nullptr));
    std::vector<std::string> files = Reports(Dir(), "VymMemCrash");
    ASSERT_EQ(1u, files.size());
    EXPECT_EQ(".txt", std::filesystem::path(files[0]).extension().string());
    ReportFacts facts;
    ASSERT_NO_FATAL_FAILURE(CheckReport(vymtest::ReadFile(files[0]), &facts));
    CheckKnownPages(facts, touched);
}

TEST_F(ReportTest, TheConfigurationsLogDirectoryTakesTheReport)
{
    vymtest::TempDir dir;
    std::string appdata = dir.File("appdata");
    std::string system = dir.File("system");
    // The environment sends the configuration to temporary directories and clears the other
    // settings, so only the LogDirectory value set below decides where the report goes.
    vymtest::EnvGuard envAppData("VYM_APPDATADIR", appdata.c_str());
    vymtest::EnvGuard envSystem("VYM_SYSTEMDIR", system.c_str());
    vymtest::EnvGuard envShell("VYM_SHGETFOLDERPATH", nullptr);
    vymtest::EnvGuard envOverride("VYM_OVERRIDEINI", nullptr);
    vymtest::EnvGuard envDebug("VYM_DEBUG", nullptr);
    std::string logDirectory = dir.File("reports");
    std::filesystem::create_directory(logDirectory);
    {
        COsCfg cfg("scanflash", OS_CFGENTITY_APPLICATION, nullptr, nullptr);
        ASSERT_EQ(OS_STS_SUCCESS,
                  cfg.SetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGDIRECTORY, logDirectory.c_str()));
        DumpSystem("VymMemCfg.txt");
    }
    std::vector<std::string> files = Reports(logDirectory, "VymMemCfg");
    ASSERT_EQ(1u, files.size());
    EXPECT_EQ(0u, vymtest::ReadFile(files[0]).find("VYM Memory Dump ("));
    // Nothing may land beside the log once the configured directory takes the report.
    EXPECT_TRUE(Reports(Dir(), "VymMemCfg").empty());
}

TEST_F(ReportTest, UnwritableDirectoryIsLogged)
{
    // A report name that reaches into a directory that does not exist.
    DumpSystem("missing/VymMem.txt");
    EXPECT_TRUE(Reports(Dir(), "VymMem").empty());
    if (m_log.Log() != nullptr)
    {
        // The error line names the full path up to the stem and its underscore.
        EXPECT_EQ(1, m_log.Count(" VE mem>>> error creating...<" + Dir() + "/missing/VymMem_"));
    }
}

// ---------------------------------------------------------------------------------------
// Free chunks, CleanRam, reservations.

TEST_F(ReportTest, FreeChunksGivesSixteenSizesLargestFirst)
{
    OsMemList list;
    // Filling with 0xAB makes any entry left unwritten show up as a size that is neither a
    // multiple of 4096 nor in order.
    std::memset(&list, 0xAB, sizeof(list));
    ASSERT_EQ(OS_STS_SUCCESS, OsMemFreeChunks(&list));
    EXPECT_EQ(16u, list.u32Count);
    uint64_t previous = UINT64_MAX;
    for (const OsMemListEntry& entry : list.aentry)
    {
        // Each size is split into high and low 32-bit halves.
        uint64_t size = (static_cast<uint64_t>(entry.u32SizeHigh) << 32) | entry.u32Size;
        EXPECT_LE(size, previous);
        EXPECT_EQ(0u, size % kPage);
        previous = size;
    }
    uint64_t largest = (static_cast<uint64_t>(list.aentry[0].u32SizeHigh) << 32) | list.aentry[0].u32Size;
    if (sizeof(void*) == 8)
    {
        // A 64-bit address space has free stretches far beyond 4 GiB.
        EXPECT_GT(largest, 4ull << 30);
    }
    else
    {
        EXPECT_GT(largest, 0u);
    }

    m_log.Clear();
    EXPECT_EQ(OS_STS_FAIL, OsMemFreeChunks(nullptr));
    if (m_log.Log() != nullptr)
    {
        EXPECT_EQ(1, m_log.Count(" VA mem>>> a_posmemlist is null..."));
    }
}

TEST_F(ReportTest, CleanRamLogsBeforeAndAfterAndKeepsMemory)
{
    std::vector<unsigned char> data(4 << 20);
    for (size_t i = 0; i < data.size(); ++i)
    {
        // The pattern i*31+7, kept to one byte, makes each byte checkable after CleanRam.
        data[i] = static_cast<unsigned char>(i * 31 + 7);
    }
    CleanRam();
    for (size_t i = 0; i < data.size(); ++i)
    {
        ASSERT_EQ(static_cast<unsigned char>(i * 31 + 7), data[i]) << i;
    }
    if (m_log.Log() == nullptr)
    {
        GTEST_SKIP() << "no log";
    }
    std::string text = m_log.Text();
    EXPECT_TRUE(std::regex_search(
        text, std::regex(" VE mem>>> CleanRam Before: FreePhysical:[0-9]+ FreeVirtual:[0-9]+\r?\n")));
    EXPECT_TRUE(std::regex_search(
        text, std::regex(" VE mem>>> CleanRam After:  FreePhysical:[0-9]+ FreeVirtual:[0-9]+\r?\n")));
    // The Before line must come earlier in the log than the After line.
    EXPECT_LT(text.find("CleanRam Before"), text.find("CleanRam After"));
}

TEST_F(ReportTest, ReservedAddressSpaceIsNotAccessibleAndIsReleased)
{
    // Far more than the machine could commit: a reservation takes address space only.
    const uint64_t big = 64ull << 30;
    // 64 GiB on 64-bit, or 64 MiB on 32-bit, must succeed because it reserves addresses without
    // committing memory.
    void* huge = OsMemReserve(sizeof(void*) == 8 ? big : (64u << 20));
    ASSERT_NE(nullptr, huge);
    OsMemReserveRelease(huge);

    char* p = static_cast<char*>(OsMemReserve(1 << 20));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0u, reinterpret_cast<uint64_t>(p) % plat::PageSize());
    // The write faults in a child: the page is not writable.
    EXPECT_TRUE(vymtest::WriteFaultsInChild(p + 4096));

    m_log.Clear();
    OsMemReserveRelease(p);
    // A null pointer is released silently, which is why no failure is counted yet.
    OsMemReserveRelease(nullptr); // nothing
    if (m_log.Log() != nullptr)
    {
        EXPECT_EQ(0, m_log.Count("OsMemReserveRelease failed"));
        // Released: a second release finds nothing to give back.
        OsMemReserveRelease(p);
        EXPECT_EQ(1, m_log.Count(" VA mem>>> OsMemReserveRelease failed..."));
        // A size of 0 is refused with a null result and one logged line.
        EXPECT_EQ(nullptr, OsMemReserve(0));
        EXPECT_EQ(1, m_log.Count(" VA a_u64Size is 0..."));
    }
}
