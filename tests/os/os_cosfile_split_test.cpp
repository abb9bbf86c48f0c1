// Split streams: stream bytes against hand-built fixtures, the method choice, progress,
// cancellation, and the joiner's refusal of damaged streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os_cosfile.h"
#include "os_cosfile_compress.h"
#include "support/bytes.h"
#include "support/vymtest.h"

namespace fs = std::filesystem;

namespace
{
using vymtest::Bytes;
using vymtest::PutU32;
using vymtest::PutU64;
using vymtest::U32;
// Chunk length that the splitter writes into the stream header once a file needs chunks, and the
// input size past which the large-file test expects a second chunk.
constexpr uint32_t kChunk = 33554432;

// Builds the stream header from an 8-byte tag, the header length, the chunk header length, the
// original size and the chunk length, 28 bytes in all. resize pads with zero bytes when
// a_headerSize is larger, so 36 appends eight zeros that a reader must skip by the length field; a
// smaller value would cut fields off.
Bytes StreamHeader(uint64_t a_size, uint32_t a_chunk, uint32_t a_headerSize = 28, uint32_t a_chunkHeader = 4)
{
    Bytes l_b = {'V', 'Y', 'M', 'S', 'P', 'L', '0', '1'};
    PutU32(l_b, a_headerSize);
    PutU32(l_b, a_chunkHeader);
    PutU64(l_b, a_size);
    PutU32(l_b, a_chunk);
    l_b.resize(a_headerSize, 0);
    return l_b;
}

// A container of one block, from the compressed block format's tables.
Bytes Container(uint64_t a_size, uint32_t a_method, uint32_t a_blockLength, const Bytes& a_payload)
{
    Bytes l_b = {'V', 'Y', 'M', 'C', 'M', 'P', '0', '1'};
    // 24 equals the bytes of the tag, these two lengths and the size, and the 16 that follows
    // equals the four u32 block fields. The method therefore sits at offset 24 of a container,
    // where the tests read it with U32(l_stream, 32 + 24).
    PutU32(l_b, 24);
    PutU32(l_b, 16);
    PutU64(l_b, a_size);
    PutU32(l_b, a_method);
    PutU32(l_b, 0);
    PutU32(l_b, a_blockLength);
    PutU32(l_b, static_cast<uint32_t>(a_payload.size()));
    l_b.insert(l_b.end(), a_payload.begin(), a_payload.end());
    return l_b;
}

// Prefixes a container with its length as four little-endian bytes, least significant first, which
// is the framing the joiner reads for each chunk; a 44-byte container gets the prefix 44, 0, 0, 0.
Bytes Chunk(const Bytes& a_container)
{
    Bytes l_b(4 + a_container.size());
    const uint32_t l_u32 = static_cast<uint32_t>(a_container.size());
    for (int i = 0; i < 4; ++i)
    {
        l_b[i] = static_cast<uint8_t>(l_u32 >> (8 * i));
    }
    std::copy(a_container.begin(), a_container.end(), l_b.begin() + 4);
    return l_b;
}

// Takes the left side by value, so concatenating returns a new buffer and the caller's operands
// stay as they were.
Bytes operator+(Bytes a_a, const Bytes& a_b)
{
    for (uint8_t l_u8 : a_b)
    {
        a_a.push_back(l_u8);
    }
    return a_a;
}

void WriteBytes(const std::string& a_path, const Bytes& a_b)
{
    // Replaces any previous content, which lets one path be rewritten between cases.
    std::ofstream l_f(a_path, std::ios::binary | std::ios::trunc);
    l_f.write(reinterpret_cast<const char*>(a_b.data()), static_cast<std::streamsize>(a_b.size()));
}

Bytes ReadBytes(const std::string& a_path)
{
    std::string l_s = vymtest::ReadFile(a_path);
    return Bytes(l_s.begin(), l_s.end());
}

// Text with runs of spaces: both methods shrink it.
Bytes Text(size_t a_n)
{
    static const char* s_lines[] = {"scanner    firmware\n", "package          driver\n",
                                    "<task id='1'>   \n"};
    Bytes l_b;
    // Appends whole lines until at least a_n bytes exist, then cuts to exactly a_n, which can end
    // mid-line; an a_n of 0 never enters the loop and gives an empty buffer.
    for (size_t i = 0; l_b.size() < a_n; ++i)
    {
        const char* l_w = s_lines[i % 3];
        l_b.insert(l_b.end(), l_w, l_w + strlen(l_w));
    }
    l_b.resize(a_n);
    return l_b;
}

// One progress report, copied field by field so that the values seen at each callback remain after
// it returns.
struct Report
{
    std::string file;
    uint64_t fileBytes;
    uint64_t stepBytes;
    uint64_t doneBytes;
};
std::vector<Report> g_reports;
int g_cancelAt = 0; // 1-based report that returns 7; 0 never

// Progress callback for Split and Join that logs each report. It returns 7 on the report whose
// 1-based index equals g_cancelAt, and the tests then expect 7 back as the split or join status.
uint32_t Record(OsFileProgress* a_p)
{
    g_reports.push_back({a_p->szCurrentFile, a_p->u64FileBytes, a_p->u64FileStepBytes, a_p->u64DoneBytes});
    return static_cast<int>(g_reports.size()) == g_cancelAt ? 7u : 0u;
}

class SplitTest : public ::testing::Test
{
protected:
    vymtest::MemScope m_mem;
    vymtest::LogCapture m_log;
    vymtest::TempDir m_dir;

    void SetUp() override
    {
        // The recorded reports and the cancel point are globals shared by every test, so each test
        // starts with none recorded and no cancel.
        g_reports.clear();
        g_cancelAt = 0;
    }

    // Splits a_source into a fresh file a_stream.
    EOSSTS Split(const std::string& a_source, const std::string& a_stream, uint32_t a_method,
                 uint64_t* a_bytes, OsFileProgressCallback a_cb = nullptr)
    {
        // Opened with EOSFILEOPEN_NEW, which replaces existing content, so every split writes into
        // an empty stream file.
        COsFile l_out;
        EXPECT_EQ(OS_STS_SUCCESS,
                  l_out.Open(a_stream.c_str(), EOSFILEOPEN_NEW, EOSFILEACCESS_WRITE, EOSFILESHARE_READ));
        OsFileProgress l_progress = {};
        return OsFileSplit(&l_out, a_bytes, a_source.c_str(), a_method, a_cb, &l_progress);
    }

    EOSSTS Join(const std::string& a_stream, const std::string& a_output, uint64_t* a_bytes,
                OsFileProgressCallback a_cb = nullptr, uint64_t* a_position = nullptr)
    {
        COsFile l_in;
        EXPECT_EQ(OS_STS_SUCCESS,
                  l_in.Open(a_stream.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_READ, EOSFILESHARE_READ));
        OsFileProgress l_progress = {};
        EOSSTS l_sts = OsFileJoin(a_output.c_str(), a_bytes, &l_in, a_cb, &l_progress);
        // When asked, this reports where the stream position stands after the join; tests compare
        // it with the stream length to show every byte was consumed and no more.
        if (a_position != nullptr)
        {
            l_in.Tell64(a_position);
        }
        return l_sts;
    }
};
} // namespace

TEST_F(SplitTest, TinyFilesAreStoredAfterTheHeader)
{
    struct Case
    {
        const char* name;
        Bytes content;
    } l_cases[] = {{"empty", {}}, {"one byte", {0xA5}}};
    for (const Case& l_case : l_cases)
    {
        SCOPED_TRACE(l_case.name);
        const std::string l_src = m_dir.File("tiny.bin");
        const std::string l_stream = m_dir.File("tiny.spl");
        WriteBytes(l_src, l_case.content);
        // Non-zero start so the check below shows that the split wrote the count.
        uint64_t l_bytes = 99;
        g_reports.clear();
        ASSERT_EQ(OS_STS_SUCCESS, Split(l_src, l_stream, 1, &l_bytes, Record));

        // A tiny file gets a chunk length of 0 in the header, then a 4-byte length and the raw
        // bytes with no container: 28 + 4 + n bytes, 32 for the empty file and 33 for one byte.
        Bytes l_expected = StreamHeader(l_case.content.size(), 0);
        PutU32(l_expected, static_cast<uint32_t>(l_case.content.size()));
        l_expected = l_expected + l_case.content;
        EXPECT_EQ(l_expected, ReadBytes(l_stream));
        EXPECT_EQ(32u + l_case.content.size(), l_bytes);
        // Even with zero bytes the splitter reports exactly once, with step and done both equal to
        // the file size.
        ASSERT_EQ(1u, g_reports.size());
        EXPECT_EQ(l_src, g_reports[0].file);
        EXPECT_EQ(l_case.content.size(), g_reports[0].stepBytes);
        EXPECT_EQ(l_case.content.size(), g_reports[0].doneBytes);

        const std::string l_back = m_dir.File("back.bin");
        uint64_t l_position = 0;
        ASSERT_EQ(OS_STS_SUCCESS, Join(l_stream, l_back, &l_bytes, nullptr, &l_position));
        EXPECT_EQ(l_case.content.size(), l_bytes);
        EXPECT_EQ(l_expected.size(), l_position);
        // The empty case must still produce an output file, zero bytes long.
        ASSERT_TRUE(fs::exists(l_back));
        EXPECT_EQ(l_case.content, ReadBytes(l_back));
    }
}

TEST_F(SplitTest, StreamMatchesHandBuiltFixture)
{
    // 100 equal bytes pack to a run of 99 and a literal of one; 8 distinct bytes are stored.
    struct Case
    {
        const char* name;
        Bytes content;
        Bytes container;
    } l_cases[] = {
        {"packed run", Bytes(100, 'x'), Container(100, 3, 100, {227, 'x', 1, 'x'})},
        {"stored block", Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'},
         Container(8, 0, 8, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'})},
    };
    for (const Case& l_case : l_cases)
    {
        SCOPED_TRACE(l_case.name);
        const std::string l_src = m_dir.File("data.bin");
        const std::string l_stream = m_dir.File("data.spl");
        WriteBytes(l_src, l_case.content);
        // A split with method 1 must equal the fixture byte for byte: the header with kChunk as
        // chunk length, followed by one framed container.
        const Bytes l_expected = StreamHeader(l_case.content.size(), kChunk) + Chunk(l_case.container);
        uint64_t l_bytes = 0;
        ASSERT_EQ(OS_STS_SUCCESS, Split(l_src, l_stream, 1, &l_bytes));
        EXPECT_EQ(l_expected, ReadBytes(l_stream));
        EXPECT_EQ(l_expected.size(), l_bytes);

        // The hand-built stream joins back, also with longer header fields from another writer.
        WriteBytes(l_stream, l_expected);
        ASSERT_EQ(OS_STS_SUCCESS, Join(l_stream, m_dir.File("out.bin"), &l_bytes));
        EXPECT_EQ(l_case.content, ReadBytes(m_dir.File("out.bin")));
        // Header length 36 pads the header with eight zero bytes, so the joiner must use the
        // length field to find the first chunk.
        WriteBytes(l_stream, StreamHeader(l_case.content.size(), kChunk, 36) + Chunk(l_case.container));
        ASSERT_EQ(OS_STS_SUCCESS, Join(l_stream, m_dir.File("out.bin"), &l_bytes));
        EXPECT_EQ(l_case.content, ReadBytes(m_dir.File("out.bin")));
    }
}

TEST_F(SplitTest, RoundTripsAcrossMethodsAndSizes)
{
    // The inputs are a two-byte file, text just over 64 KiB, larger text, and a patterned buffer
    // of 200000 bytes.
    std::vector<Bytes> l_inputs = {Bytes{1, 2}, Text(65537), Text(300000)};
    Bytes l_random(200000);
    for (size_t i = 0; i < l_random.size(); ++i)
    {
        // Each byte is derived from its index, so the input is identical on every run.
        l_random[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    }
    l_inputs.push_back(l_random);
    for (uint32_t l_method : {1u, 2u, 3u})
    {
        for (const Bytes& l_in : l_inputs)
        {
            SCOPED_TRACE(testing::Message() << "method " << l_method << " size " << l_in.size());
            WriteBytes(m_dir.File("in.txt"), l_in);
            uint64_t l_bytes = 0;
            ASSERT_EQ(OS_STS_SUCCESS, Split(m_dir.File("in.txt"), m_dir.File("s.spl"), l_method, &l_bytes));
            // The split count is the whole stream size, header and framing included, while the
            // join count checked next is the restored size.
            EXPECT_EQ(fs::file_size(m_dir.File("s.spl")), l_bytes);
            ASSERT_EQ(OS_STS_SUCCESS, Join(m_dir.File("s.spl"), m_dir.File("out.txt"), &l_bytes));
            EXPECT_EQ(l_in.size(), l_bytes);
            EXPECT_TRUE(l_in == ReadBytes(m_dir.File("out.txt")));
        }
    }
}

TEST_F(SplitTest, LargeFileIsCutIntoChunksWithProgress)
{
    // One byte over the chunk length forces a second chunk holding just that byte; setting it to
    // 'Z' makes the tail's bytes known.
    Bytes l_in = Text(kChunk + 1);
    l_in.back() = 'Z';
    const std::string l_src = m_dir.File("big.bin");
    WriteBytes(l_src, l_in);
    uint64_t l_bytes = 0;
    ASSERT_EQ(OS_STS_SUCCESS, Split(l_src, m_dir.File("big.spl"), 1, &l_bytes, Record));

    const Bytes l_stream = ReadBytes(m_dir.File("big.spl"));
    ASSERT_EQ(l_bytes, l_stream.size());
    ASSERT_GT(l_stream.size(), 36u);
    EXPECT_TRUE(Bytes(l_stream.begin(), l_stream.begin() + 28) == StreamHeader(kChunk + 1ull, kChunk));
    // Length prefix of the first chunk, right after the 28-byte header.
    const uint32_t l_first = U32(l_stream, 28);
    // Offset of the second chunk's length prefix: header, first prefix, then the first container.
    const size_t l_second = 28 + 4 + l_first;
    // The stream ends exactly after the second chunk, so there are two chunks and nothing trails
    // them.
    ASSERT_EQ(l_stream.size(), l_second + 4 + U32(l_stream, l_second));
    // 32 + 24 is the method field of the first container: 28 header bytes, the 4-byte prefix, then
    // 24 container header bytes.
    EXPECT_EQ(3u, U32(l_stream, 32 + 24)) << "image data keeps the packing method";
    const Bytes l_tail(l_stream.begin() + l_second + 4, l_stream.end());
    // The last byte alone is stored with method 0 in a one-byte container.
    EXPECT_TRUE(Container(1, 0, 1, {'Z'}) == l_tail);

    // There are three reports. The first comes before any data with step 0, then one follows per
    // chunk with step equal to that chunk's input bytes and done equal to the running total,
    // 33554432 and then 33554433.
    ASSERT_EQ(3u, g_reports.size());
    const uint64_t l_n = kChunk + 1ull;
    EXPECT_EQ(0u, g_reports[0].stepBytes);
    EXPECT_EQ(kChunk, g_reports[1].stepBytes);
    EXPECT_EQ(kChunk, g_reports[1].doneBytes);
    EXPECT_EQ(1u, g_reports[2].stepBytes);
    EXPECT_EQ(l_n, g_reports[2].doneBytes);
    for (const Report& l_r : g_reports)
    {
        EXPECT_EQ(l_n, l_r.fileBytes);
    }

    // The joiner adds the bytes restored so far at each report.
    g_reports.clear();
    ASSERT_EQ(OS_STS_SUCCESS, Join(m_dir.File("big.spl"), m_dir.File("back.bin"), &l_bytes, Record));
    EXPECT_EQ(l_n, l_bytes);
    EXPECT_TRUE(l_in == ReadBytes(m_dir.File("back.bin")));
    // Here step is the total restored so far (0, 33554432, 33554433) and done sums those steps, so
    // the last done is 33554432 + 33554433 = 67108865.
    ASSERT_EQ(3u, g_reports.size());
    EXPECT_EQ(0u, g_reports[0].stepBytes);
    EXPECT_EQ(kChunk, g_reports[1].stepBytes);
    EXPECT_EQ(l_n, g_reports[2].stepBytes);
    EXPECT_EQ(kChunk + l_n, g_reports[2].doneBytes);
}

TEST_F(SplitTest, AutomaticMethodFollowsNameAndSize)
{
    // Method 1 lets the splitter choose. The cases expect an upper-case .TXT and a 64 KiB .ini to
    // get method 2, while .log, .bin, a name without extension and an .xml file larger than four
    // chunks get method 3.
    struct Case
    {
        const char* name;
        uint64_t size;
        uint32_t method; // of the first block
    } l_cases[] = {
        {"notes.TXT", 1048576, 2}, {"trace_001.log", 1048576, 3}, {"dsp.log", 1048576, 3},
        {"image.bin", 1048576, 3}, {"README", 1048576, 3},        {"setup.ini", 65536, 2},
        {"big.xml", 134217729, 3},
    };
    for (const Case& l_case : l_cases)
    {
        SCOPED_TRACE(l_case.name);
        const std::string l_src = m_dir.File(l_case.name);
        // Every case starts from the same text. Sizes above 1 MiB keep that megabyte and the file
        // is then extended, which std::filesystem::resize_file fills with zero bytes.
        Bytes l_text = Text(1048576);
        l_text.resize(std::min<uint64_t>(l_case.size, l_text.size()));
        WriteBytes(l_src, l_text);
        if (l_case.size > l_text.size())
        {
            fs::resize_file(l_src, l_case.size);
        }
        // Stop after the first chunk: its first block tells the method.
        g_reports.clear();
        // A file within one chunk produces two reports, so only big.xml reaches the third and ends
        // with status 7; the others complete.
        g_cancelAt = 3;
        uint64_t l_bytes = 0;
        EOSSTS l_sts = Split(l_src, m_dir.File("m.spl"), 1, &l_bytes, Record);
        EXPECT_EQ(l_case.size > kChunk ? static_cast<EOSSTS>(7) : OS_STS_SUCCESS, l_sts);
        const Bytes l_stream = ReadBytes(m_dir.File("m.spl"));
        // 60 bytes reach past the method field at offset 56 (header 28, prefix 4, container 24)
        // and its own 4 bytes.
        ASSERT_GT(l_stream.size(), 60u);
        EXPECT_EQ(l_case.method, U32(l_stream, 32 + 24));
        fs::remove(l_src);
    }
}

TEST_F(SplitTest, CancelReturnsTheCallbacksValue)
{
    WriteBytes(m_dir.File("a.txt"), Text(100000));
    WriteBytes(m_dir.File("one.txt"), Bytes{'q'});
    for (const char* l_name : {"a.txt", "one.txt"})
    {
        SCOPED_TRACE(l_name);
        m_log.Clear();
        g_reports.clear();
        // Cancelling at the first report stops both the 100000-byte text and the one-byte file, so
        // the tiny path, which reports only once, also honours the return value.
        g_cancelAt = 1;
        uint64_t l_bytes = 5;
        EXPECT_EQ(7u, Split(m_dir.File(l_name), m_dir.File("c.spl"), 1, &l_bytes, Record));
        EXPECT_TRUE(m_log.Contains("Cancel requested...<" + m_dir.File(l_name) + ">")) << m_log.Text();
    }

    // A joiner cancelled halfway removes its output.
    g_cancelAt = 0;
    uint64_t l_bytes = 0;
    // Method 2 on 100000 bytes gives a single chunk, so cancelling at report 1 or 2 stops the join
    // before and after that chunk is restored; the output is removed either way.
    ASSERT_EQ(OS_STS_SUCCESS, Split(m_dir.File("a.txt"), m_dir.File("c.spl"), 2, &l_bytes));
    for (int l_at : {1, 2})
    {
        g_reports.clear();
        g_cancelAt = l_at;
        EXPECT_EQ(7u, Join(m_dir.File("c.spl"), m_dir.File("c.out"), &l_bytes, Record));
        // The count is reset to 0 on cancel, even after data was restored.
        EXPECT_EQ(0u, l_bytes);
        EXPECT_FALSE(fs::exists(m_dir.File("c.out")));
    }
}

TEST_F(SplitTest, MissingSourceFailsWithOpenStatus)
{
    // Non-zero start shows that the failing split resets the count to 0.
    uint64_t l_bytes = 3;
    EXPECT_EQ(OS_STS_NOTFOUND, Split(m_dir.File("nothing.bin"), m_dir.File("n.spl"), 1, &l_bytes));
    EXPECT_EQ(0u, l_bytes);
    EXPECT_TRUE(m_log.Contains("Open failed...<" + m_dir.File("nothing.bin") + ">"));
}

TEST_F(SplitTest, JoinerRefusesDamagedStreamsAndRemovesItsOutput)
{
    const Bytes l_good = StreamHeader(100, kChunk) + Chunk(Container(100, 3, 100, {227, 'x', 1, 'x'}));
    Bytes l_badContainer = l_good;
    // Offset 32 is the first byte of the container tag, after the 28-byte header and the 4-byte
    // prefix, so the framing stays sound and only the container is rejected.
    l_badContainer[32] = 'W';
    // Dropping three bytes cuts into the four-byte payload, so the prefix promises more than the
    // file holds.
    Bytes l_truncated(l_good.begin(), l_good.end() - 3);
    // The 18-byte text is shorter than the 28-byte header yet fails on its tag, while three bytes
    // fail at the read. "size mismatch" declares 50 bytes against a container that restores 100.
    // "one byte missing" announces a one-byte tiny file but holds only the 4-byte length.
    struct Case
    {
        const char* name;
        Bytes stream;
        std::string message;
    } l_cases[] = {
        {"no tag",
         Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', ' ', 'o', 'f', ' ', 'a', ' ', 'f'},
         "Not a split file..."},
        {"shorter than a header", Bytes{'V', 'Y', 'M'}, "Read failed..."},
        {"no chunk", StreamHeader(100, kChunk), "Error reading chunk..."},
        {"cut container", l_truncated, "Error reading chunk..."},
        {"chunk header size 8",
         StreamHeader(100, kChunk, 28, 8) + Chunk(Container(100, 3, 100, {227, 'x', 1, 'x'})),
         "Error reading chunk..."},
        {"container damaged", l_badContainer, "Decompress failed..."},
        {"size mismatch", StreamHeader(50, kChunk) + Chunk(Container(100, 3, 100, {227, 'x', 1, 'x'})),
         "Decompressed size doesn't match original size (100 != 50)..."},
        {"one byte missing", StreamHeader(1, 0) + Bytes{1, 0, 0, 0}, "Read failed..."},
    };
    // Every refusal must return OS_STS_FAIL, reset the count to 0, log its reason and leave no
    // output file, whatever stage failed.
    for (const Case& l_case : l_cases)
    {
        SCOPED_TRACE(l_case.name);
        m_log.Clear();
        const std::string l_stream = m_dir.File("bad.spl");
        const std::string l_out = m_dir.File("bad.out");
        WriteBytes(l_stream, l_case.stream);
        // Non-zero start so the reset to 0 is visible.
        uint64_t l_bytes = 9;
        EXPECT_EQ(OS_STS_FAIL, Join(l_stream, l_out, &l_bytes));
        EXPECT_EQ(0u, l_bytes);
        EXPECT_TRUE(m_log.Contains(l_case.message)) << m_log.Text();
        EXPECT_FALSE(fs::exists(l_out));
    }
}
