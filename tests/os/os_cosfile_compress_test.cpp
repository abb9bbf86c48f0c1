/*
 * Exercises a block compressor and its parts: PackBits run-length coding, move-to-front, the
 * Burrows-Wheeler transform, and a container with a 24-byte header followed by blocks of at most
 * 64 KiB, each with a 16-byte header. Helpers read and write little-endian words so the tests can
 * walk and alter container bytes directly. Compressor holds the cache (uLength, puSorted,
 * puInitial) that Compress and BWTTransform take by address and that is freed when the struct is
 * destroyed. Restore wraps Decompress with a caller-chosen capacity. Each test checks results and,
 * for refusals, the messages written to the captured log.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "os_cosfile_compress.h"
#include "support/vymtest.h"

namespace
{
using Bytes = std::vector<uint8_t>;

// Reads four bytes at a_off as a little-endian value; operator[] is unchecked, so the caller must
// keep a_off+3 inside the vector. Example: bytes 24,0,0,0 give 24.
uint32_t U32(const Bytes& a_b, size_t a_off)
{
    // Only the top byte is cast before its shift, so a byte of 0x80 or more cannot land in the
    // sign bit of a promoted int.
    return a_b[a_off] | (a_b[a_off + 1] << 8) | (a_b[a_off + 2] << 16) |
           (static_cast<uint32_t>(a_b[a_off + 3]) << 24);
}

// Writes into four bytes that must already exist; the vector is never grown.
void PutU32(Bytes& a_b, size_t a_off, uint32_t a_v)
{
    for (int i = 0; i < 4; ++i)
    {
        a_b[a_off + i] = static_cast<uint8_t>(a_v >> (8 * i));
    }
}

// The fixed seed makes every call with the same a_n return the same word-like text, whose repeated
// words leave patterns for the compressor to find.
Bytes Text(size_t a_n)
{
    static const char* s_words[] = {"scanner ",      "firmware ", "package ",     "download ",
                                    "driver ",       "the ",      "a ",           "session\n",
                                    "<task id='1'>", "</task>\n", "please wait ", "model "};
    std::mt19937 l_rng(7);
    Bytes l_b;
    while (l_b.size() < a_n)
    {
        // 12 is the number of entries in s_words.
        const char* l_w = s_words[l_rng() % 12];
        l_b.insert(l_b.end(), l_w, l_w + strlen(l_w));
    }
    // The last word usually overshoots, so the buffer is cut back to exactly a_n bytes.
    l_b.resize(a_n);
    return l_b;
}

// Reproducible per seed and close to incompressible.
Bytes Random(size_t a_n, unsigned a_seed = 1)
{
    std::mt19937 l_rng(a_seed);
    Bytes l_b(a_n);
    for (auto& l_c : l_b)
    {
        // Keeps only the low eight bits of each 32-bit draw.
        l_c = static_cast<uint8_t>(l_rng());
    }
    return l_b;
}

// One stream: compresses with a fresh cache and releases it.
struct Compressor
{
    // These three start empty and are passed by address to every Compress or BWTTransform call, so
    // one Compressor can serve several calls before the destructor frees them once.
    uNumber_t uLength = 0;
    uNumber_t* puSorted = nullptr;
    uNumber_t* puInitial = nullptr;
    // Scratch space of one block, handed to Compress on each run.
    Bytes work = Bytes(OS_COMPRESS_BLOCK_SIZE);

    ~Compressor() { OsCompressCacheFree(&uLength, &puSorted, &puInitial); }

    EOSSTS Run(const Bytes& a_in, uint32_t a_method, Bytes* a_out)
    {
        // The output gets input size plus OS_COMPRESS_SLACK bytes, filled with 0xEE. It is trimmed
        // to the written size only on success, and is left as filled when the call fails.
        a_out->assign(a_in.size() + OS_COMPRESS_SLACK, 0xEE);
        uint32_t l_size = 0;
        EOSSTS l_sts = Compress(a_out->data(), &l_size, a_in.data(), static_cast<uint32_t>(a_in.size()),
                                a_method, work.data(), &uLength, &puSorted, &puInitial);
        if (l_sts == OS_STS_SUCCESS)
        {
            a_out->resize(l_size);
        }
        return l_sts;
    }
};

// The output is sized to exactly a_capacity, so a test can pass a capacity one short of the data
// to provoke a refusal.
EOSSTS Restore(const Bytes& a_in, Bytes* a_out, uint32_t a_capacity)
{
    a_out->assign(a_capacity, 0);
    Bytes l_work(OS_COMPRESS_BLOCK_SIZE);
    uint32_t l_size = 0;
    EOSSTS l_sts = Decompress(a_out->data(), a_capacity, &l_size, a_in.data(),
                              static_cast<uint32_t>(a_in.size()), l_work.data());
    if (l_sts == OS_STS_SUCCESS)
    {
        a_out->resize(l_size);
    }
    return l_sts;
}

Bytes Pack(const Bytes& a_in)
{
    // Literal packets hold at most 127 bytes plus one header byte, hence size/127 extra bytes and
    // a margin. Example: 300 input bytes give a capacity of 310; the result is 303.
    Bytes l_out(a_in.size() + a_in.size() / 127 + 8);
    uint32_t l_len = 0;
    // EXPECT, not ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(OS_STS_SUCCESS, PackBits(l_out.data(), static_cast<uint32_t>(l_out.size()), a_in.data(),
                                       static_cast<uint32_t>(a_in.size()), &l_len));
    l_out.resize(l_len);
    return l_out;
}

// Each test gets a log capture, queried with Count and Contains for refusal messages, and a
// MemScope member.
class CompressTest : public ::testing::Test
{
protected:
    vymtest::LogCapture m_log{1};
    vymtest::MemScope m_mem;
};
} // namespace

// A header of 128+n repeats the next byte n times; a header n below 128 copies n literal bytes. In
// these cases the last byte of a run goes into the following literal packet: "aaaa" becomes
// 131,'a' (three bytes) and then 2,'a','y'. Two equal bytes, as in "aab", stay literal.
TEST_F(CompressTest, PackBitsPacketChoices)
{
    struct Case
    {
        Bytes input;
        Bytes packed;
    } cases[] = {
        {Bytes{'a', 'a', 'a'}, Bytes{130, 'a', 1, 'a'}},
        {Bytes{'a', 'b'}, Bytes{2, 'a', 'b'}},
        {Bytes{'a', 'a', 'b'}, Bytes{3, 'a', 'a', 'b'}},
        {Bytes{'x', 'a', 'a', 'a', 'a', 'y'}, Bytes{1, 'x', 131, 'a', 2, 'a', 'y'}},
        {Bytes{}, Bytes{}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.packed, Pack(c.input));
    }
}

TEST_F(CompressTest, PackBitsLongRunsAndLiterals)
{
    // 1000 equal bytes: seven packets of 127 repeats, one of 110, one literal byte.
    Bytes l_packed = Pack(Bytes(1000, 'z'));
    // Seven run packets of 127 (14 bytes), one run of 110 (2 bytes) and a one-byte literal packet
    // (2 bytes) make 18; 7*127+110+1 = 1000.
    ASSERT_EQ(18u, l_packed.size());
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(255, l_packed[2 * i]);
        EXPECT_EQ('z', l_packed[2 * i + 1]);
    }
    EXPECT_EQ(128 + 110, l_packed[14]);
    EXPECT_EQ(1, l_packed[16]);
    EXPECT_EQ('z', l_packed[17]);

    // No three equal bytes in a row: literal packets of 127 bytes.
    Bytes l_noRuns(300);
    for (size_t i = 0; i < l_noRuns.size(); ++i)
    {
        l_noRuns[i] = static_cast<uint8_t>(i % 2 ? 'q' : 'p');
    }
    Bytes l_lit = Pack(l_noRuns);
    // The 300 alternating bytes split into literal packets of 127, 127 and 46, each with one
    // header byte, so the headers sit at 0, 128 and 256.
    ASSERT_EQ(300u + 3u, l_lit.size());
    EXPECT_EQ(127, l_lit[0]);
    EXPECT_EQ(127, l_lit[128]);
    EXPECT_EQ(46, l_lit[256]);
}

TEST_F(CompressTest, UnpackBitsDecodesAndRefusesOverruns)
{
    Bytes l_out(16);
    // Starts at 99 so the test can see that the length is overwritten.
    uint32_t l_len = 99;
    const uint8_t l_ok[] = {130, 'a', 1, 'a'};
    ASSERT_EQ(OS_STS_SUCCESS, UnpackBits(l_out.data(), 16, l_ok, sizeof(l_ok), &l_len));
    EXPECT_EQ(3u, l_len);
    EXPECT_EQ(0, memcmp(l_out.data(), "aaa", 3));

    // 0 or 1 byte of input decodes to nothing.
    ASSERT_EQ(OS_STS_SUCCESS, UnpackBits(l_out.data(), 16, l_ok, 1, &l_len));
    EXPECT_EQ(0u, l_len);

    // A literal packet announcing more bytes than the input holds.
    const uint8_t l_short[] = {5, 'a', 'b'};
    // Header 5 announces five literal bytes, but only two follow.
    EXPECT_EQ(OS_STS_FAIL, UnpackBits(l_out.data(), 16, l_short, sizeof(l_short), &l_len));
    // A run longer than the output.
    const uint8_t l_long[] = {255, 'a'};
    // 255 = 128+127 asks for 127 repeats into a 16-byte output.
    EXPECT_EQ(OS_STS_FAIL, UnpackBits(l_out.data(), 16, l_long, sizeof(l_long), &l_len));
    // Both refusals log the same message, so exactly two entries are expected.
    EXPECT_EQ(2, m_log.Count("UnpackBits failed"));
}

TEST_F(CompressTest, MoveToFrontRoundTrip)
{
    Bytes l_in = {'b', 'a', 'b', 'b', 0, 255};
    Bytes l_mtf(l_in.size()), l_back(l_in.size());
    ASSERT_EQ(OS_STS_SUCCESS, MoveToFront(l_mtf.data(), 6, l_in.data(), 6));
    // The table starts as the identity. 'b' is at 98 and moves to the front, which pushes 'a' to
    // 98, so the first two codes are both 'b'. Then 'b' is at 1, 'b' at 0, 0 at 2. 255 stays at
    // 255 because three entries moved ahead of it and three left the positions before it.
    EXPECT_EQ((Bytes{'b', 'b', 1, 0, 2, 255}), l_mtf);
    ASSERT_EQ(OS_STS_SUCCESS, UnmoveToFront(l_back.data(), 6, l_mtf.data(), 6));
    EXPECT_EQ(l_in, l_back);
    // An output capacity of 5 for 6 input bytes is refused.
    EXPECT_EQ(OS_STS_FAIL, MoveToFront(l_mtf.data(), 5, l_in.data(), 6));
    EXPECT_EQ(1, m_log.Count("Output buffer is too small..."));
}

TEST_F(CompressTest, BurrowsWheelerKnownAndPeriodicBlocks)
{
    Compressor l_c;
    struct Case
    {
        std::string input;
        std::string last;
        // "banana" has sorted rotations abanan, anaban, ananab, banana, nabana, nanaba; their last
        // bytes give "nnbaaa", and the original sits at row 3.
        uNumber_t index;
    } cases[] = {
        {"banana", "nnbaaa", 3},
        {"abababab", "", 0}, // periodic: any order of equal rotations decodes the same
        {"aaaaaaaaaaaa", "aaaaaaaaaaaa", 0},
        {"x", "x", 1},
    };
    for (const Case& c : cases)
    {
        Bytes l_in(c.input.begin(), c.input.end());
        Bytes l_out(l_in.size()), l_back(l_in.size());
        // A value no case expects, so a missing write shows.
        uNumber_t l_index = 77;
        ASSERT_EQ(OS_STS_SUCCESS, BWTTransform(l_out.data(), static_cast<uint32_t>(l_out.size()), l_in.data(),
                                               static_cast<uNumber_t>(l_in.size()), &l_index, &l_c.uLength,
                                               &l_c.puSorted, &l_c.puInitial));
        // An empty expected output skips the byte check for the periodic case; the round trip
        // below still runs for every case.
        if (!c.last.empty())
        {
            EXPECT_EQ(c.last, std::string(l_out.begin(), l_out.end())) << c.input;
            // Every rotation of an all-equal block is the same string, so any row is a valid
            // index.
            if (c.input != "aaaaaaaaaaaa")
            {
                EXPECT_EQ(c.index, l_index) << c.input;
            }
        }
        ASSERT_EQ(OS_STS_SUCCESS,
                  BWTUntransform(l_back.data(), static_cast<uint32_t>(l_back.size()), l_out.data(),
                                 static_cast<uNumber_t>(l_out.size()), l_index));
        EXPECT_EQ(l_in, l_back) << c.input;
    }
    Bytes l_small(3);
    uNumber_t l_index = 0;
    const uint8_t l_abcd[] = {'a', 'b', 'c', 'd'};
    // An output capacity of 3 for 4 input bytes is refused.
    EXPECT_EQ(OS_STS_FAIL, BWTTransform(l_small.data(), 3, l_abcd, 4, &l_index, &l_c.uLength, &l_c.puSorted,
                                        &l_c.puInitial));
    EXPECT_EQ(1, m_log.Count("a_szOutput buffer is too small..."));
}

TEST_F(CompressTest, UnmoveToFrontRepeatsAcrossWordBoundaries)
{
    // Runs of every length from 1 to 20, starting at shifting offsets, so that runs of zeros
    // in the coded form begin, end and break off inside and across 8-byte words.
    Bytes l_in;
    for (int l_run = 1; l_run <= 20; ++l_run)
    {
        // The marker l_run*7 is always at least 7 and each run byte is at most 2, so each run
        // starts with a nonzero code and continues with zeros.
        l_in.push_back(static_cast<uint8_t>(l_run * 7));
        l_in.insert(l_in.end(), static_cast<size_t>(l_run), static_cast<uint8_t>(l_run % 3));
    }
    // Every table position, near the front (moved within one word) and far from it.
    Bytes l_mixed = Random(3000, 5);
    l_in.insert(l_in.end(), l_mixed.begin(), l_mixed.end());
    l_in.insert(l_in.end(), 61, 'z'); // a run reaching the end
    const uint32_t l_n = static_cast<uint32_t>(l_in.size());
    // The 0xEE fill makes any byte left unwritten fail the comparison.
    Bytes l_mtf(l_n), l_back(l_n, 0xEE);
    ASSERT_EQ(OS_STS_SUCCESS, MoveToFront(l_mtf.data(), l_n, l_in.data(), l_n));
    ASSERT_EQ(OS_STS_SUCCESS, UnmoveToFront(l_back.data(), l_n, l_mtf.data(), l_n));
    EXPECT_EQ(l_in, l_back);

    // All zeros: the first table entry, value 0, throughout; nothing written past the length.
    Bytes l_zeros(37, 0), l_out(40, 0xEE);
    // The capacity of 40 exceeds the 37 coded bytes; the three extra bytes must keep their 0xEE
    // fill.
    ASSERT_EQ(OS_STS_SUCCESS, UnmoveToFront(l_out.data(), 40, l_zeros.data(), 37));
    EXPECT_EQ(Bytes(37, 0), Bytes(l_out.begin(), l_out.begin() + 37));
    EXPECT_EQ(Bytes(3, 0xEE), Bytes(l_out.begin() + 37, l_out.end()));
}

TEST_F(CompressTest, BurrowsWheelerOneValuedBlocksAndNearMisses)
{
    // One-valued blocks take a shortcut in the inverse; a single different byte anywhere
    // (first, inside or at the edge of a word, last) must still take the full walk.
    Compressor l_c;
    // Marks a case with no odd byte.
    const size_t kNone = SIZE_MAX;
    struct Case
    {
        size_t size;
        size_t odd;
    } cases[] = {{1, kNone},    {2, kNone},     {63, kNone}, {64, kNone},    {65, kNone},
                 {1000, kNone}, {65536, kNone}, {2, 1},      {64, 63},       {65, 64},
                 {129, 0},      {1000, 500},    {1000, 999}, {65536, 65535}, {65536, 8191}};
    for (const Case& c : cases)
    {
        Bytes l_in(c.size, 'q');
        if (c.odd != kNone)
        {
            l_in[c.odd] = 'p';
        }
        const uint32_t l_n = static_cast<uint32_t>(c.size);
        // One extra 0xEE byte past the block detects a write beyond the length.
        Bytes l_bwt(l_n), l_back(l_n + 1, 0xEE);
        uNumber_t l_index = 0;
        ASSERT_EQ(OS_STS_SUCCESS, BWTTransform(l_bwt.data(), l_n, l_in.data(), l_n, &l_index, &l_c.uLength,
                                               &l_c.puSorted, &l_c.puInitial));
        ASSERT_EQ(OS_STS_SUCCESS, BWTUntransform(l_back.data(), l_n + 1, l_bwt.data(), l_n, l_index));
        EXPECT_EQ(0xEE, l_back[l_n]) << c.size << " " << c.odd;
        l_back.resize(l_n);
        EXPECT_EQ(l_in, l_back) << c.size << " " << c.odd;
    }

    // The shortcut comes after the checks: a row outside the block is still refused.
    Bytes l_same(100, 'q'), l_out(100);
    // A primary index of 100 equals the block length, one past the last row.
    EXPECT_EQ(OS_STS_FAIL, BWTUntransform(l_out.data(), 100, l_same.data(), 100, 100));
    // An output capacity of 99 for a 100-byte block.
    EXPECT_EQ(OS_STS_FAIL, BWTUntransform(l_out.data(), 99, l_same.data(), 100, 0));
    EXPECT_TRUE(m_log.Contains("BWTUntransform primary index out of range..."));
    EXPECT_TRUE(m_log.Contains("Output buffer is too small..."));
}

TEST_F(CompressTest, ContainerLayoutAndRoundTripPerInputClass)
{
    struct Case
    {
        const char* name;
        Bytes input;
        uint32_t method;
    } cases[] = {
        {"text m2", Text(200000), 2},
        {"text m3", Text(70000), 3},
        {"random m2", Random(100000), 2},
        {"one byte repeated m2", Bytes(150000, 'k'), 2},
        {"one byte repeated m3", Bytes(150000, 'k'), 3},
        {"short period m2", Text(3), 2},
    };
    for (Case& c : cases)
    {
        // The Text(3) placeholder is replaced by 90000 bytes repeating "abc", a block with period
        // three.
        if (std::string(c.name) == "short period m2")
        {
            c.input.clear();
            for (int i = 0; i < 90000; ++i)
            {
                c.input.push_back("abc"[i % 3]);
            }
        }
        Compressor l_c;
        Bytes l_packed;
        ASSERT_EQ(OS_STS_SUCCESS, l_c.Run(c.input, c.method, &l_packed)) << c.name;
        ASSERT_GE(l_packed.size(), 24u);
        // Container header: signature, header size 24, block header size 16, total uncompressed
        // size, then a zero word.
        EXPECT_EQ(0, memcmp(l_packed.data(), "VYMCMP01", 8));
        EXPECT_EQ(24u, U32(l_packed, 8));
        EXPECT_EQ(16u, U32(l_packed, 12));
        EXPECT_EQ(c.input.size(), U32(l_packed, 16));
        EXPECT_EQ(0u, U32(l_packed, 20));

        // Walk the blocks: 64 KiB each but the last, sizes adding up to the container.
        size_t l_pos = 24, l_blocks = 0, l_covered = 0;
        while (l_pos < l_packed.size())
        {
            // Block header: method at +0, a word at +4 that is zero unless the method is 2,
            // unpacked length at +8, payload length at +12; the payload follows the 16-byte
            // header.
            uint32_t l_method = U32(l_packed, l_pos);
            uint32_t l_length = U32(l_packed, l_pos + 8);
            EXPECT_TRUE(l_method == 0 || l_method == c.method) << c.name;
            if (l_method != 2)
            {
                EXPECT_EQ(0u, U32(l_packed, l_pos + 4));
            }
            l_covered += l_length;
            l_pos += 16 + U32(l_packed, l_pos + 12);
            ++l_blocks;
        }
        EXPECT_EQ(l_packed.size(), l_pos);
        EXPECT_EQ(c.input.size(), l_covered);
        // The block count is the size divided by 65536, rounded up: 200000 gives 4 (three full
        // blocks and 3392 bytes).
        EXPECT_EQ((c.input.size() + 65535) / 65536, l_blocks);

        Bytes l_back;
        ASSERT_EQ(OS_STS_SUCCESS, Restore(l_packed, &l_back, static_cast<uint32_t>(c.input.size())))
            << c.name;
        EXPECT_EQ(c.input, l_back) << c.name;
    }
}

TEST_F(CompressTest, SecondBlockOfOneByteIsStored)
{
    Compressor l_c;
    // 65537 bytes make one full block and a second block of a single byte.
    Bytes l_in = Text(65537);
    Bytes l_packed;
    ASSERT_EQ(OS_STS_SUCCESS, l_c.Run(l_in, 2, &l_packed));
    // The second block starts after the 24-byte container header, the first block's 16-byte header
    // and its payload.
    size_t l_second = 24 + 16 + U32(l_packed, 24 + 12);
    EXPECT_EQ(0u, U32(l_packed, l_second));
    EXPECT_EQ(1u, U32(l_packed, l_second + 8));
    EXPECT_EQ(1u, U32(l_packed, l_second + 12));
    // The second block is 16 header bytes and one payload byte, stored with method 0 and both
    // lengths 1.
    EXPECT_EQ(l_second + 17, l_packed.size());
}

TEST_F(CompressTest, ReaderToleratesOtherHeaderSizes)
{
    // A writer with a 32-byte header and 20-byte block headers.
    Bytes l_c(32 + 20 + 5, 0);
    memcpy(l_c.data(), "VYMCMP01", 8);
    // Header size 32 and block header size 20 differ from the writer's values, so the reader must
    // use the sizes in the file. The block at 32 has method 0 and lengths 5, and its payload
    // starts at 32+20 = 52.
    PutU32(l_c, 8, 32);
    PutU32(l_c, 12, 20);
    PutU32(l_c, 16, 5);
    PutU32(l_c, 32, 0);
    PutU32(l_c, 40, 5);
    PutU32(l_c, 44, 5);
    memcpy(l_c.data() + 52, "hello", 5);
    Bytes l_back;
    ASSERT_EQ(OS_STS_SUCCESS, Restore(l_c, &l_back, 5));
    EXPECT_EQ("hello", std::string(l_back.begin(), l_back.end()));

    // Uncompressed size 0: nothing is read behind the header.
    Bytes l_empty(24, 0);
    memcpy(l_empty.data(), "VYMCMP01", 8);
    PutU32(l_empty, 8, 24);
    PutU32(l_empty, 12, 16);
    // A trailing byte after a header whose total is zero; the restore must still succeed with
    // empty output.
    l_empty.push_back(0xFF);
    ASSERT_EQ(OS_STS_SUCCESS, Restore(l_empty, &l_back, 0));
    EXPECT_TRUE(l_back.empty());
}

TEST_F(CompressTest, RefusalsWithTheirMessages)
{
    Compressor l_c;
    Bytes l_packed;
    // Empty input is refused.
    EXPECT_EQ(OS_STS_FAIL, l_c.Run(Bytes{}, 2, &l_packed));
    EXPECT_TRUE(m_log.Contains("Programmer goofed..."));
    // Method 1 is refused; only methods 2 and 3 compress in these tests.
    EXPECT_EQ(OS_STS_FAIL, l_c.Run(Bytes(10, 1), 1, &l_packed));
    EXPECT_TRUE(m_log.Contains("Looks like we need to add a new compression handler..."));

    Bytes l_back;
    Bytes l_wrong(40, 0);
    // A signature that differs from the expected one in its last byte.
    memcpy(l_wrong.data(), "VYMCMP02", 8);
    EXPECT_EQ(OS_STS_FAIL, Restore(l_wrong, &l_back, 100));
    EXPECT_TRUE(m_log.Contains("Not a compression file..."));

    ASSERT_EQ(OS_STS_SUCCESS, l_c.Run(Bytes(1000, 'k'), 3, &l_packed));
    // 1000 bytes fit in one block, whose method word sits right after the 24-byte header.
    ASSERT_EQ(3u, U32(l_packed, 24));
    Bytes l_method1 = l_packed;
    // Rewriting that word to 1 makes the reader refuse and log the method number.
    PutU32(l_method1, 24, 1);
    EXPECT_EQ(OS_STS_FAIL, Restore(l_method1, &l_back, 1000));
    EXPECT_TRUE(m_log.Contains("Looks like we need to add a new decompression handler...1"));

    // A block claiming more output than the caller's buffer holds is refused before writing.
    Bytes l_big = l_packed;
    // A capacity of 999 is one short of the 1000 bytes the block claims.
    EXPECT_EQ(OS_STS_FAIL, Restore(l_big, &l_back, 999));
    // A stored length reaching past the input.
    Bytes l_cut(l_packed.begin(), l_packed.end() - 1);
    // Dropping the last byte leaves the stored length reaching past the input.
    EXPECT_EQ(OS_STS_FAIL, Restore(l_cut, &l_back, 1000));
    // A wrong unpacked length.
    Bytes l_len = l_packed;
    // Offset 24+8 is the block's unpacked length; 999 disagrees with what the payload decodes to.
    PutU32(l_len, 24 + 8, 999);
    EXPECT_EQ(OS_STS_FAIL, Restore(l_len, &l_back, 1000));
    EXPECT_TRUE(m_log.Contains("PackBits failed: error unpacking..."));
}
