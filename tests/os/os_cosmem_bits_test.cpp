/*
 * Tests the bit-range helpers. OsMemSetBits fills a bit range with 0 or 1, OsMemCpyBits copies a
 * bit range between buffers or inside one buffer, and OsMemDumpBits logs a ruler and rows of bits.
 * Bits are numbered from the most significant bit of byte 0, so bit 0 is 0x80 of the first byte
 * and bit 8 is 0x80 of the second. Calls that are refused must return OS_STS_FAIL and leave the
 * buffer unchanged. Log lines are checked only when the capture's debug level is nonzero.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "os_coslog.h"
#include "os_cosmem.h"
#include "support/vymtest.h"

// Traced from the top bit: {3,2,1} sets 0x10|0x08 = 0x18. {6,4,1} sets the low two bits of byte 0
// (0x03) and the top two of byte 1 (0xC0). {0,1,0} clears only 0x80, so 0xFF becomes 0x7F.
TEST(OsMemSetBits, BitsAndWholeBytes)
{
    // The two positions are in bits, across the whole three-byte buffer; before is the input and
    // after is the expected result.
    struct Case
    {
        uint64_t first, count;
        uint32_t value;
        uint8_t before[3], after[3];
    } cases[] = {
        {3, 2, 1, {0x00, 0x00, 0x00}, {0x18, 0x00, 0x00}},
        {6, 4, 1, {0x00, 0x00, 0x00}, {0x03, 0xC0, 0x00}}, // across a byte boundary
        {8, 8, 1, {0x00, 0x00, 0x00}, {0x00, 0xFF, 0x00}}, // whole byte
        {8, 16, 0, {0xFF, 0xFF, 0xFF}, {0xFF, 0x00, 0x00}},
        {0, 1, 0, {0xFF, 0xFF, 0xFF}, {0x7F, 0xFF, 0xFF}},
        {23, 1, 1, {0x00, 0x00, 0x00}, {0x00, 0x00, 0x01}}, // the very last bit
    };
    for (const Case& c : cases)
    {
        // Each case starts from its own copy, so no case sees another case's writes.
        uint8_t buf[3];
        std::memcpy(buf, c.before, 3);
        ASSERT_EQ(OS_STS_SUCCESS, OsMemSetBits(buf, 3, c.first, c.count, c.value)) << c.first;
        EXPECT_EQ(0, std::memcmp(buf, c.after, 3)) << c.first << " " << c.count;
    }
}

// The five calls pass a null buffer, a zero length, a zero count, 15+2 = 17 bits in a 16-bit
// buffer, and a start of UINT64_MAX, where first + count wraps to 1 and would pass a plain end
// check.
TEST(OsMemSetBits, RefusesBeforeTouchingAnything)
{
    vymtest::LogCapture cap;
    uint8_t buf[2] = {0x55, 0x55};
    EXPECT_EQ(OS_STS_FAIL, OsMemSetBits(nullptr, 2, 0, 1, 1));
    EXPECT_EQ(OS_STS_FAIL, OsMemSetBits(buf, 0, 0, 1, 1));
    EXPECT_EQ(OS_STS_FAIL, OsMemSetBits(buf, 2, 0, 0, 1));
    EXPECT_EQ(OS_STS_FAIL, OsMemSetBits(buf, 2, 15, 2, 1));
    EXPECT_EQ(OS_STS_FAIL, OsMemSetBits(buf, 2, UINT64_MAX, 2, 1)); // no wrap-around
    EXPECT_EQ(0x55, buf[0]);
    EXPECT_EQ(0x55, buf[1]);
    // The failure lines carry the OsMemCpyBits text. One is logged for each of the five refused
    // calls, and the null pointer prints as "(nil)" followed by the length, first bit, count and
    // value.
    if (cap.Log()->GetDebug() != 0)
    {
        EXPECT_EQ(5, cap.Count(" VA OsMemCpyBits failed..."));
        EXPECT_EQ(1, cap.Count("OsMemCpyBits failed...(nil) 2 0 1 1"));
    }
}

// 0xA5 then 0x3C, read from bit 4 for 12 bits, gives 0101 0011 1100, so the destination holds 0x53
// and then 0xC0.
TEST(OsMemCpyBits, BytesAndShiftedBits)
{
    const uint8_t src[2] = {0xA5, 0x3C};
    uint8_t dst[2] = {0, 0};
    ASSERT_EQ(OS_STS_SUCCESS, OsMemCpyBits(dst, 2, 0, src, 2, 0, 8));
    EXPECT_EQ(0xA5, dst[0]);
    EXPECT_EQ(0x00, dst[1]);

    // From bit 4 to bit 0: the nibbles move across the byte boundary.
    uint8_t shifted[2] = {0, 0};
    ASSERT_EQ(OS_STS_SUCCESS, OsMemCpyBits(shifted, 2, 0, src, 2, 4, 12));
    EXPECT_EQ(0x53, shifted[0]);
    EXPECT_EQ(0xC0, shifted[1]);

    // Into the middle: the bits around the range stay.
    uint8_t middle[2] = {0xFF, 0xFF};
    // The source is 0x3C, whose first four bits are 0011. At bits 6 to 9 the 00 clears the low two
    // bits of byte 0 (0xFC), and the 11 leaves byte 1 at 0xFF.
    ASSERT_EQ(OS_STS_SUCCESS, OsMemCpyBits(middle, 2, 6, src + 1, 1, 0, 4)); // 0011
    EXPECT_EQ(0xFC, middle[0]);
    EXPECT_EQ(0xFF, middle[1]);
}

// Copying forward one bit at a time would read bits already overwritten and give 0xFF, so the
// expected 0xFC shows the source being read as it was before the copy. The second call checks the
// opposite direction in the same way.
TEST(OsMemCpyBits, OverlappingRangesInOneBuffer)
{
    uint8_t buf[2] = {0xF0, 0x00};
    ASSERT_EQ(OS_STS_SUCCESS, OsMemCpyBits(buf, 2, 2, buf, 2, 0, 6)); // 111100 moved right by 2
    EXPECT_EQ(0xFC, buf[0]);
    uint8_t back[2] = {0x0F, 0x00};
    ASSERT_EQ(OS_STS_SUCCESS, OsMemCpyBits(back, 2, 0, back, 2, 2, 6)); // 001111 moved left by 2
    EXPECT_EQ(0x3F, back[0]);
}

TEST(OsMemCpyBits, RefusesRangesPastEitherBuffer)
{
    uint8_t src[1] = {0xFF};
    uint8_t dst[2] = {0x11, 0x22};
    // One source byte holds only 8 bits, so bits 1 to 8 overrun it. In the next call, destination
    // bits 12 to 19 overrun 16 bits.
    EXPECT_EQ(OS_STS_FAIL, OsMemCpyBits(dst, 2, 0, src, 1, 1, 8));  // past the source
    EXPECT_EQ(OS_STS_FAIL, OsMemCpyBits(dst, 2, 12, src, 1, 0, 8)); // past the destination
    EXPECT_EQ(OS_STS_FAIL, OsMemCpyBits(dst, 2, 0, nullptr, 1, 0, 1));
    EXPECT_EQ(OS_STS_FAIL, OsMemCpyBits(dst, 2, 0, src, 1, 0, 0));
    EXPECT_EQ(0x11, dst[0]);
    EXPECT_EQ(0x22, dst[1]);
}

TEST(OsMemDumpBits, RulerAndBitRowsGroupedByEight)
{
    vymtest::LogCapture cap;
    // A debug level of 0 means the capture holds no lines, so there would be nothing to compare.
    if (cap.Log()->GetDebug() == 0)
    {
        GTEST_SKIP() << "this build's log writes nothing, so its lines cannot be checked";
    }
    const uint8_t buf[2] = {0xA5, 0xF0};
    cap.Clear();
    // For 12 bits the ruler has a tens row and a units row, then a row of tildes, then the bits.
    // Each row is grouped eight to a word: 0xA5 is 10100101 and the top nibble of 0xF0 is 1111.
    ASSERT_EQ(OS_STS_SUCCESS, OsMemDumpBits(buf, 2, 0, 12, true));
    std::vector<std::string> rows;
    for (const std::string& line : cap.Lines())
    {
        size_t at = line.find("dspbits>>> ");
        if (at != std::string::npos)
        {
            EXPECT_NE(std::string::npos, line.find(" VE dspbits>>> "));
            // The offset 11 is the length of "dspbits>>> ", so only the row's own text is kept.
            rows.push_back(line.substr(at + 11));
        }
    }
    ASSERT_EQ(4u, rows.size());
    EXPECT_EQ("00000000 0011", rows[0]);
    EXPECT_EQ("01234567 8901", rows[1]);
    EXPECT_EQ("~~~~~~~~ ~~~~", rows[2]);
    EXPECT_EQ("10100101 1111", rows[3]);

    cap.Clear();
    // A count of 0 runs to the end: bits 4 to 15 are 0101 1111 0000. Without the ruler only that
    // one line is logged.
    ASSERT_EQ(OS_STS_SUCCESS, OsMemDumpBits(buf, 2, 4, 0, false)); // to the end of the buffer
    EXPECT_EQ(1, cap.Count("dspbits>>> 01011111 0000"));
    EXPECT_EQ(1, cap.Count("dspbits>>> "));

    cap.Clear();
    std::vector<uint8_t> big(16, 0);
    // 128 bits number up to 127, which adds a hundreds row to the ruler.
    ASSERT_EQ(OS_STS_SUCCESS, OsMemDumpBits(big.data(), big.size(), 0, 0, true));
    EXPECT_EQ(5, cap.Count("dspbits>>> ")); // hundreds, tens, units, rule, bits

    // Bits 10 to 17 do not fit in 16 bits; the refusal logs the same failure line as the copy.
    EXPECT_EQ(OS_STS_FAIL, OsMemDumpBits(buf, 2, 10, 8, false));
    EXPECT_EQ(1, cap.Count(" VA OsMemCpyBits failed..."));
}
