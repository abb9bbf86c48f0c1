/*
 * Tests for the bounded 8-bit and 16-bit string routines: copy and append, printf-style
 * formatting, trimming, line input, tokenising, number and hex conversion, wildcard matching and
 * UTF-8/UTF-16 conversion. Most tests use the StringLog fixture, which clears a captured log
 * before each test so it can check the exact failure lines. Each check fills the destination with
 * a marker byte, calls a routine with a chosen size, and then looks at three things: the resulting
 * text, that the byte at the size limit still holds the marker, and the logged message. Two kinds
 * of failure message are expected: a source or format quoted in angle brackets, or the raw pointer
 * and size arguments when an argument is rejected.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "os_coslog.h"
#include "os_cosstring.h"
#include "platform/platform.h"
#include "support/vymtest.h"

namespace
{
// A captured log for the failure messages.
class StringLog : public ::testing::Test
{
protected:
    // Tests that loop over cases clear the log again for each case, because ExpectNoMessage would
    // otherwise see a failure logged by an earlier case.
    void SetUp() override { m_log.Clear(); }

    // The exact message was logged (once or more) since the last Clear.
    void ExpectMessage(const std::string& a_message)
    {
        // On failure the whole captured text is printed, so the report shows what was logged in
        // place of the expected line.
        EXPECT_TRUE(m_log.Contains(a_message)) << "missing log line: " << a_message << "\n" << m_log.Text();
    }
    // Takes a fragment rather than a full line; the tests pass "failed..." to show that no routine
    // reported any failure.
    void ExpectNoMessage(const std::string& a_fragment)
    {
        EXPECT_FALSE(m_log.Contains(a_fragment)) << m_log.Text();
    }
    // Expected argument-failure lines are built with the same %p conversion, so they match however
    // the platform prints pointers; 64 bytes is far more than any %p output needs.
    std::string Ptr(const void* a_pv)
    {
        char l_sz[64];
        snprintf(l_sz, sizeof(l_sz), "%p", a_pv);
        return l_sz;
    }

    // Collects the log lines written by the routines under test; SetUp and the test loops call
    // Clear on it.
    vymtest::LogCapture m_log;
};

using StringCopy = StringLog;
using StringFormat = StringLog;
using StringMisc = StringLog;
using WideString = StringLog;

// Hides a deliberately bad format from the compiler's format check.
const char* Fmt(const char* a_szFormat)
{
    return a_szFormat;
}

// Converting to std::u16string makes EXPECT_EQ compare the text contents instead of two pointer
// values.
std::u16string U16(const char16_t* a_wsz)
{
    return a_wsz;
}
} // namespace

// ---------------------------------------------------------------------------------------------

TEST_F(StringCopy, CopyNeedsRoomForTheTerminator)
{
    char l_sz[16];
    // Marks every byte with 'x' so that any byte the routine wrote can be told apart from
    // untouched bytes.
    memset(l_sz, 'x', sizeof(l_sz));
    // "0123456789" has 10 characters and needs 11 bytes with its terminator, so a size of 10
    // fails.
    SStrCpy(l_sz, 10, "0123456789");
    EXPECT_STREQ("", l_sz);
    EXPECT_EQ('x', l_sz[1]) << "nothing beyond the first byte is written on overflow";
    ExpectMessage("SStrCpy failed...<0123456789>");

    // With a size of exactly 11 the copy fits, and byte 11, the first one past the size, must
    // still hold 'x'.
    SStrCpy(l_sz, 11, "0123456789");
    EXPECT_STREQ("0123456789", l_sz);
    EXPECT_EQ('x', l_sz[11]);
}

TEST_F(StringCopy, AppendAndBoundedMembers)
{
    // Worked overflows from the table. "cat overflows": "abc" plus "defg" is 7 characters and
    // needs 8 bytes against a size of 7. "ncpy overflows": 4 bytes of "abcdef" need 5 against 4.
    // "ncat overflows": "abc" plus 3 bytes needs 7 against 6. "mbs cpy overflow": one byte plus a
    // two-byte character plus the terminator is 4 against 3. Its message names SStrCpy, which
    // shows that the Mbs routines forward to the plain ones.
    struct Case
    {
        const char* name;
        // Captureless lambdas convert to this plain function pointer, so one table can hold
        // routines with different signatures.
        void (*run)(char*, size_t);
        const char* before;
        size_t size;
        const char* after;
        const char* message; // null: no failure message
    } cases[] = {
        {"cat fits", [](char* d, size_t s) { SStrCat(d, s, "def"); }, "abc", 7, "abcdef", nullptr},
        {"cat overflows", [](char* d, size_t s) { SStrCat(d, s, "defg"); }, "abc", 7, "",
         "SStrCat failed...<defg>"},
        {"ncpy cuts at count", [](char* d, size_t s) { SStrNcpy(d, s, "abcdef", 3); }, "zz", 4, "abc",
         nullptr},
        {"ncpy short source", [](char* d, size_t s) { SStrNcpy(d, s, "ab", 10); }, "zz", 3, "ab", nullptr},
        {"ncpy overflows", [](char* d, size_t s) { SStrNcpy(d, s, "abcdef", 4); }, "zz", 4, "",
         "SStrNcpy failed...<abcdef>"},
        {"ncat cuts at count", [](char* d, size_t s) { SStrNcat(d, s, "defgh", 2); }, "abc", 6, "abcde",
         nullptr},
        {"ncat count zero", [](char* d, size_t s) { SStrNcat(d, s, "defgh", 0); }, "abc", 6, "abc", nullptr},
        {"ncat overflows", [](char* d, size_t s) { SStrNcat(d, s, "defgh", 3); }, "abc", 6, "",
         "SStrNcat failed...<defgh>"},
        {"mbs cpy forwards", [](char* d, size_t s) { SMbsCpy(d, s, "h\xc3\xa9"); }, "", 4, "h\xc3\xa9",
         nullptr},
        {"mbs cpy overflow", [](char* d, size_t s) { SMbsCpy(d, s, "h\xc3\xa9"); }, "q", 3, "",
         "SStrCpy failed...<h\xc3\xa9>"},
        {"mbs cat forwards", [](char* d, size_t s) { SMbsCat(d, s, "yz"); }, "x", 4, "xyz", nullptr},
        {"mbs ncpy forwards", [](char* d, size_t s) { SMbsNcpy(d, s, "wxyz", 2); }, "", 4, "wx", nullptr},
        {"mbs ncat forwards", [](char* d, size_t s) { SMbsNcat(d, s, "wxyz", 2); }, "a", 4, "awx", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        char l_sz[32];
        memset(l_sz, 'x', sizeof(l_sz));
        // Only the "before" text and its terminator overwrite the 'x' fill; every later byte keeps
        // its marker.
        strcpy(l_sz, c.before);
        c.run(l_sz, c.size);
        EXPECT_STREQ(c.after, l_sz);
        // Index c.size is the first byte the routine may not touch, whether or not the call
        // succeeded.
        EXPECT_EQ('x', l_sz[c.size]) << "wrote past the size";
        if (c.message != nullptr)
        {
            ExpectMessage(c.message);
        }
        else
        {
            // A successful case must log no failure line at all.
            ExpectNoMessage("failed...");
        }
    }
}

TEST_F(StringCopy, AppendToAnUnterminatedDestinationFailsSafely)
{
    // With all 8 bytes set to 'x', the first 4 bytes contain no terminator, so SStrCat finds no
    // end to append to within its size.
    char l_sz[8];
    memset(l_sz, 'x', sizeof(l_sz));
    SStrCat(l_sz, 4, "a");
    // The expected result is a terminator at byte 0 and nothing written at byte 4.
    EXPECT_EQ(0, l_sz[0]);
    EXPECT_EQ('x', l_sz[4]);
    ExpectMessage("SStrCat failed...<a>");
}

TEST_F(StringCopy, ArgumentFailuresWriteNothingAndNameTheArguments)
{
    char l_sz[8] = "keep";
    const char* l_szA = "a";
    // Zero size, a null source and a null destination are each rejected and logged separately;
    // because Contains searches the whole log, the order of the expectations below does not
    // matter.
    SStrCpy(l_sz, 0, l_szA);
    SStrCpy(l_sz, sizeof(l_sz), nullptr);
    SStrCpy(nullptr, 8, l_szA);
    // None of the three rejected calls may change the existing text.
    EXPECT_STREQ("keep", l_sz);
    ExpectMessage("SStrCpy failed..." + Ptr(l_sz) + " 0 " + Ptr(l_szA));
    ExpectMessage("SStrCpy failed..." + Ptr(nullptr) + " 8 " + Ptr(l_szA));
    ExpectMessage("SStrCpy failed..." + Ptr(l_sz) + " 8 " + Ptr(nullptr));

    m_log.Clear();
    // A count of zero is also treated as an argument failure, not as an empty copy.
    SStrNcpy(l_sz, sizeof(l_sz), "abc", 0);
    EXPECT_STREQ("keep", l_sz);
    // Only the prefix up to the size is matched, because the source is a literal whose address the
    // test does not keep.
    ExpectMessage("SStrNcpy failed..." + Ptr(l_sz) + " 8 ");

    m_log.Clear();
    SStrNcat(l_sz, sizeof(l_sz), nullptr, 3);
    EXPECT_STREQ("keep", l_sz);
    // The size is shown as a pointer.
    ExpectMessage("SStrNcat failed..." + Ptr(l_sz) + " " + Ptr(reinterpret_cast<void*>(8)) + " " +
                  Ptr(nullptr) + " 3");

    m_log.Clear();
    SStrCat(nullptr, 8, "a");
    // A null destination makes SStrCat log its arguments, in the same form as the other argument
    // failures.
    ExpectMessage("SStrCat failed..." + Ptr(nullptr) + " 8 ");
}

// ---------------------------------------------------------------------------------------------

TEST_F(StringFormat, PrintfReturnsTheLengthAndClearsTheLastError)
{
    char l_sz[16];
    // The last-error value is set to 5 beforehand, so the check after the call can show that
    // SStrPrintf resets it to 0.
    plat::SetLastError(5);
    // "ab" followed by "-" and 7 padded to three digits gives "ab-007", which is 6 characters.
    EXPECT_EQ(6, SStrPrintf(l_sz, sizeof(l_sz), "%s-%03d", "ab", 7));
    EXPECT_STREQ("ab-007", l_sz);
    EXPECT_EQ(0u, plat::LastError());
    char l_szLong[32];
    // The ll, l and z modifiers must be read as integer sizes: "-123456789012" (13) plus " 42" (3)
    // plus " 7" (2) makes 18.
    EXPECT_EQ(18, SStrPrintf(l_szLong, sizeof(l_szLong), "%lld %ld %zu", -123456789012LL, 42L, size_t{7}));
    EXPECT_STREQ("-123456789012 42 7", l_szLong) << "long integers are not wide text";

    plat::SetLastError(5);
    EXPECT_EQ(3, SMbsPrintf(l_sz, sizeof(l_sz), "%x", 0xabc));
    EXPECT_STREQ("abc", l_sz);
    // In contrast with SStrPrintf, the value 5 set before the call is still there afterwards.
    EXPECT_EQ(5u, plat::LastError()) << "SMbsPrintf leaves the last-error value alone";
}

TEST_F(StringFormat, OverflowAndRefusedFormatsLeaveTheEmptyText)
{
    // Every case writes into a buffer of 16 but passes a size of 8. "12345678" has 8 characters
    // and needs 9 bytes; "%d%d" with these numbers gives 9 characters.
    struct Case
    {
        const char* name;
        int32_t (*run)(char*, size_t);
        const char* message;
    } cases[] = {
        {"exact fit is too small", [](char* d, size_t s) { return SStrPrintf(d, s, "%s", "12345678"); },
         "SStrPrintf failed...<%s>"},
        {"mbs overflow", [](char* d, size_t s) { return SMbsPrintf(d, s, "%d%d", 1234, 56789); },
         "SMbsPrintf failed...<%d%d>"},
        {"%n is refused",
         [](char* d, size_t s)
         {
             // If %n were honoured it would store a count in l_i; this case expects the whole
             // format to be refused instead.
             int l_i = 0;
             return SStrPrintf(d, s, Fmt("ab%n"), &l_i);
         },
         "SStrPrintf failed...<ab%n>"},
        {"unknown conversion", [](char* d, size_t s) { return SStrPrintf(d, s, Fmt("a%yb"), 1); },
         "SStrPrintf failed...<a%yb>"},
        {"wide text",
         [](char* d, size_t s) { return SStrPrintf(d, s, Fmt("<%S>"), static_cast<const void*>(u"abc")); },
         "SStrPrintf failed...<<%S>>"},
        {"long wide text",
         [](char* d, size_t s) { return SStrPrintf(d, s, Fmt("<%ls>"), static_cast<const void*>(u"abc")); },
         "SStrPrintf failed...<<%ls>>"},
        {"dangling percent", [](char* d, size_t s) { return SStrPrintf(d, s, Fmt("abc%"), 0); },
         "SStrPrintf failed...<abc%>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        char l_sz[16];
        memset(l_sz, 'x', sizeof(l_sz));
        // Every failure must return -1, put a terminator at byte 0, and leave byte 8 untouched.
        EXPECT_EQ(-1, c.run(l_sz, 8));
        EXPECT_EQ(0, l_sz[0]);
        EXPECT_EQ('x', l_sz[8]);
        ExpectMessage(c.message);
    }
}

namespace
{
// SStrVprintf takes a va_list, so this variadic wrapper builds one from its own arguments and ends
// it after the call.
int32_t CallVprintf(char* a_szDst, size_t a_sizetDst, const char* a_szFormat, ...)
{
    va_list l_valist;
    va_start(l_valist, a_szFormat);
    int32_t l_l = SStrVprintf(a_szDst, a_sizetDst, a_szFormat, l_valist);
    va_end(l_valist);
    return l_l;
}
} // namespace

TEST_F(StringFormat, VprintfKeepsTheLastErrorAndReportsOverflow)
{
    char l_sz[8];
    // The value 9 is set before the call to show that SStrVprintf, unlike SStrPrintf, leaves the
    // last-error value alone.
    plat::SetLastError(9);
    EXPECT_EQ(5, CallVprintf(l_sz, sizeof(l_sz), "%s%c", "abcd", 'e'));
    EXPECT_STREQ("abcde", l_sz);
    EXPECT_EQ(9u, plat::LastError());
    // "abcdefgh" has 8 characters and needs 9 bytes, one more than the buffer holds, so the text
    // is emptied.
    EXPECT_EQ(-1, CallVprintf(l_sz, sizeof(l_sz), "%s", "abcdefgh"));
    EXPECT_STREQ("", l_sz);
    ExpectMessage("SStrVprintf failed...<%s>");
    // A null destination is rejected with -1, and its arguments are logged.
    EXPECT_EQ(-1, CallVprintf(nullptr, 8, "x"));
    ExpectMessage("SStrVprintf failed..." + Ptr(nullptr) + " 8 ");
}

TEST_F(StringFormat, CatfAppendsAndKeepsTheTextOnOverflow)
{
    char l_sz[12] = "abc";
    // The return value is the total length after appending, not the number of characters added:
    // "abc" plus "123" gives 6.
    EXPECT_EQ(6, SStrCatf(l_sz, sizeof(l_sz), "%d", 123));
    EXPECT_STREQ("abc123", l_sz);
    // "abc123toolong" would be 13 characters in 12 bytes. Unlike SStrCat, the existing text is
    // kept on overflow.
    EXPECT_EQ(-1, SStrCatf(l_sz, sizeof(l_sz), "%s", "toolong"));
    EXPECT_STREQ("abc123", l_sz);
    ExpectMessage("SStrCatf failed...<%s>");
    // "abc123defgh" is 11 characters plus the terminator, which exactly fills the 12 bytes.
    EXPECT_EQ(11, SStrCatf(l_sz, sizeof(l_sz), "%s", "defgh"));
    EXPECT_STREQ("abc123defgh", l_sz);

    m_log.Clear();
    EXPECT_EQ(-1, SStrCatf(l_sz, 0, "x"));
    ExpectMessage("SStrCatf failed..." + Ptr(l_sz) + " 0 ");
}

// ---------------------------------------------------------------------------------------------

TEST_F(StringMisc, TrimRemovesEveryKindOfWhiteSpace)
{
    // The size includes the terminator, so the trimmed "ab c" needs 5. The last case trims to
    // "abcd", which needs 5 against 4, so the call fails and the destination keeps "keep".
    struct Case
    {
        const char* src;
        size_t size;
        const char* expected;
        bool fails;
    } cases[] = {
        {" \t\n\v\f\rab c\r\n \t", 16, "ab c", false},
        {"ab c", 5, "ab c", false},
        {"  ab c  ", 5, "ab c", false},
        {" \t\r\n", 16, "", false},
        {"", 1, "", false},
        {"  abcd ", 4, "keep", true}, // trimmed text does not fit: destination unchanged
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.src);
        m_log.Clear();
        // The destination is reset to "keep" for each case, so an untouched destination can be
        // seen.
        char l_sz[16] = "keep";
        SStrTrim(l_sz, c.size, c.src);
        EXPECT_STREQ(c.expected, l_sz);
        if (c.fails)
        {
            // The failure message quotes the untrimmed source, not the trimmed text.
            ExpectMessage(std::string("SStrTrim failed...<") + c.src + ">");
        }
    }
    char l_szInPlace[16] = "  in place  ";
    // Source and destination are the same buffer here, and the trim is expected to work in place.
    SStrTrim(l_szInPlace, sizeof(l_szInPlace), l_szInPlace);
    EXPECT_STREQ("in place", l_szInPlace);
}

TEST_F(StringMisc, GetReadsOneLineFromStandardInput)
{
    vymtest::TempDir l_dir;
    std::string l_path = l_dir.File("input.txt");
    FILE* l_pf = fopen(l_path.c_str(), "wb");
    ASSERT_NE(nullptr, l_pf);
    // The second line has 25 characters, more than the 15 a 16-byte buffer can hold; the last line
    // has no trailing newline.
    fputs("first line\nthis line is far too long\nlast", l_pf);
    fclose(l_pf);
    // Redirects the process's stdin to the file; it stays redirected until it is reopened on
    // /dev/null at the end of the test.
    ASSERT_NE(nullptr, freopen(l_path.c_str(), "rb", stdin));

    char l_sz[16];
    SStrGet(l_sz, sizeof(l_sz));
    EXPECT_STREQ("first line", l_sz);
    // A line that does not fit gives "", and the rest of it is discarded, so the next call reads
    // "last".
    SStrGet(l_sz, sizeof(l_sz));
    EXPECT_STREQ("", l_sz) << "a line that does not fit gives the empty text";
    SStrGet(l_sz, sizeof(l_sz));
    EXPECT_STREQ("last", l_sz) << "the long line was consumed whole";
    // At end of input the result is the empty text.
    SStrGet(l_sz, sizeof(l_sz));
    EXPECT_STREQ("", l_sz);
    SStrGet(nullptr, 4);
    ExpectMessage("SStrGet failed..." + Ptr(nullptr) + " 4");
    EXPECT_NE(nullptr, freopen("/dev/null", "rb", stdin));
}

TEST_F(StringMisc, TokeniserKeepsMultibyteCharactersWhole)
{
    // "é" is C3 A9, "€" is E2 82 AC: the delimiter byte 0xA9 or 0x82 alone must not split them.
    char l_sz[] = "a\xc3\xa9,,b\xe2\x82\xac c,";
    // The context keeps the scan position between calls: the first call passes the buffer and
    // later calls pass nullptr.
    char* l_pszContext = nullptr;
    std::vector<std::string> l_tokens;
    for (char* l_p = SStrTok(l_sz, ", \xa9\x82", &l_pszContext); l_p != nullptr;
         l_p = SStrTok(nullptr, ", \xa9\x82", &l_pszContext))
    {
        l_tokens.push_back(l_p);
    }
    // Consecutive delimiters produce no empty token, and the trailing comma produces no token.
    EXPECT_EQ((std::vector<std::string>{"a\xc3\xa9", "b\xe2\x82\xac", "c"}), l_tokens);

    // A multibyte delimiter separates as a whole character.
    char l_sz2[] = "x\xe2\x82\xacy\xe2\x82\xac\xe2\x82\xacz";
    l_tokens.clear();
    for (char* l_p = SStrTok(l_sz2, "\xe2\x82\xac", &l_pszContext); l_p != nullptr;
         l_p = SStrTok(nullptr, "\xe2\x82\xac", &l_pszContext))
    {
        l_tokens.push_back(l_p);
    }
    EXPECT_EQ((std::vector<std::string>{"x", "y", "z"}), l_tokens);

    char l_sz3[] = " ,, ";
    // A text made only of delimiters gives no token on the first call or on the next one.
    EXPECT_EQ(nullptr, SStrTok(l_sz3, ", ", &l_pszContext));
    EXPECT_EQ(nullptr, SStrTok(nullptr, ", ", &l_pszContext));

    // A null delimiter set is rejected and logged with its pointer arguments; the null-context
    // call after it only has its return value checked.
    EXPECT_EQ(nullptr, SStrTok(l_sz3, nullptr, &l_pszContext));
    ExpectMessage("SStrTok failed..." + Ptr(nullptr) + " " + Ptr(&l_pszContext));
    EXPECT_EQ(nullptr, SStrTok(l_sz3, ",", nullptr));
}

TEST_F(StringMisc, NumbersToText)
{
    // wide selects SStrFromNum64; otherwise the value is cut to 32 bits. Decimal output keeps the
    // sign, but other radices print the two's-complement bits, so -1 in radix 16 gives eight or
    // sixteen 'f' digits. Radix 36 uses the letters a to z after 9, so 35 becomes "z".
    struct Case
    {
        int64_t value;
        bool wide;
        int32_t radix;
        const char* expected;
    } cases[] = {
        {0, false, 10, "0"},
        {-123, false, 10, "-123"},
        {INT32_MIN, false, 10, "-2147483648"},
        {-1, false, 16, "ffffffff"},
        {255, false, 2, "11111111"},
        {35, false, 36, "z"},
        {INT64_MIN, true, 10, "-9223372036854775808"},
        {-1, true, 16, "ffffffffffffffff"},
        {1234567890123LL, true, 10, "1234567890123"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        char l_sz[80];
        char* l_p = c.wide ? SStrFromNum64(c.value, l_sz, sizeof(l_sz), c.radix)
                           : SStrFromNum(static_cast<int32_t>(c.value), l_sz, sizeof(l_sz), c.radix);
        // On success both routines return the destination pointer itself.
        EXPECT_EQ(l_sz, l_p);
        EXPECT_STREQ(c.expected, l_sz);
    }
    char l_sz[4] = "zz";
    // "-123" needs 5 bytes against 4: the routine still returns the destination, but leaves it
    // empty and logs the number.
    EXPECT_EQ(l_sz, SStrFromNum(-123, l_sz, sizeof(l_sz), 10));
    EXPECT_STREQ("", l_sz);
    ExpectMessage("SStrFromNum failed...<-123>");
    EXPECT_EQ(nullptr, SStrFromNum64(1, nullptr, 4, 10));
    ExpectMessage("SStrFromNum64 failed..." + Ptr(nullptr) + " 4");
    // A radix of 1 is rejected with nullptr, and the destination is left empty.
    EXPECT_EQ(nullptr, SStrFromNum(1, l_sz, sizeof(l_sz), 1)) << "radix out of range";
    EXPECT_STREQ("", l_sz);
    // "12345" needs 6 bytes against 4, so it fails the same way as the 32-bit overflow above.
    EXPECT_EQ(l_sz, SStrFromNum64(12345, l_sz, sizeof(l_sz), 10));
    ExpectMessage("SStrFromNum64 failed...<12345>");
}

TEST_F(StringMisc, PtrToStrWritesEightDigits)
{
    char l_sz[9];
    // 3054 is 0xbee; the result is zero-padded to eight hex digits, and the return value is the
    // digit count, 8.
    EXPECT_EQ(8, PtrToStr(l_sz, 9, 3054));
    EXPECT_STREQ("00000bee", l_sz);
    EXPECT_EQ(8, PtrToStr(l_sz, 9, 0xdeadbeef));
    EXPECT_STREQ("deadbeef", l_sz);
    // A size of 8 leaves no room for the terminator after eight digits, so the result is 0 and the
    // text is emptied.
    EXPECT_EQ(0, PtrToStr(l_sz, 8, 3054));
    EXPECT_STREQ("", l_sz);
    ExpectMessage("a_lValueSizeInBytes too small...");
    EXPECT_EQ(0, PtrToStr(nullptr, 9, 1));
    ExpectMessage("PtrToStr failed..." + Ptr(nullptr) + " 9");
}

TEST_F(StringMisc, LenWithinAMaximum)
{
    EXPECT_EQ(3, SStrLen("abc", 10));
    // The maximum counts the terminator, so "abc" succeeds with 4 because its terminator is found
    // within 4 bytes.
    EXPECT_EQ(3, SStrLen("abc", 4));
    // A null text returns -1 without logging anything.
    EXPECT_EQ(-1, SStrLen(nullptr, 4));
    ExpectNoMessage("SStrLen");
    // No terminator occurs within 20 bytes, so the result is -1, and the message quotes only the
    // first 16 characters.
    EXPECT_EQ(-1, SStrLen("abcdefghijklmnopqrstuvwxyz", 20));
    ExpectMessage("SStrLen failed...<abcdefghijklmnop>");
    m_log.Clear();
    // A short buffer without terminator: only its own bytes are read (padded to the field).
    char l_ac[3] = {'x', 'y', 'z'};
    EXPECT_EQ(-1, SStrLen(l_ac, sizeof(l_ac)));
    // Three bytes padded into a 16-character field give 13 spaces followed by "xyz".
    ExpectMessage("SStrLen failed...<             xyz>");
}

TEST_F(StringMisc, NstrFindsPatternsEndingWithinTheMaximum)
{
    const char* l_szText = "aab";
    // A match counts only if it ends within the maximum: "ab" in "aab" ends at byte 3, so a
    // maximum of 3 finds it and 2 does not.
    EXPECT_EQ(l_szText + 1, StrNstr(l_szText, "ab", 3));
    EXPECT_EQ(nullptr, StrNstr(l_szText, "ab", 2));
    const char* l_szHeader = "<task id='00000000000000000001'>";
    EXPECT_EQ(nullptr, StrNstr(l_szHeader, "id='", 5));
    // "id='" starts at offset 6 and ends at 10, so a maximum of 10 finds it and 5 does not.
    EXPECT_EQ(l_szHeader + 6, StrNstr(l_szHeader, "id='", 10));
    EXPECT_EQ(nullptr, StrNstr("abc", "abcd", 100)) << "stops at the text's terminator";
    // An empty pattern finds nothing in non-empty text. In empty text it matches only when the
    // maximum is at least 1.
    EXPECT_EQ(nullptr, StrNstr("abc", "", 5));
    const char* l_szEmpty = "";
    EXPECT_EQ(l_szEmpty, StrNstr(l_szEmpty, "", 1));
    EXPECT_EQ(nullptr, StrNstr(l_szEmpty, "", 0));
    const char* l_szA = "a";
    EXPECT_EQ(nullptr, StrNstr(nullptr, l_szA, 5));
    ExpectMessage("StrNstr failed..." + Ptr(nullptr) + " " + Ptr(l_szA));
}

TEST(StringHex, ReadsLeadingHexadecimalDigits)
{
    // v32 is the expected SStrHexToNum result and v64 the SStrHexToNum64 result. An optional 0x or
    // 0X prefix is skipped, reading stops at the first non-hex character, and a leading space or
    // sign gives 0. On overflow only the low digits remain: the nine digits of "123456789" keep
    // their last eight in 32 bits.
    struct Case
    {
        const char* text;
        uint64_t v32;
        uint64_t v64;
    } cases[] = {
        {"0x1A2b", 6699, 6699},
        {"0X1A2b", 6699, 6699},
        {"12g4", 0x12, 0x12},
        {"123456789", 0x23456789, 0x123456789ULL},
        {"ffffffffffffffff1", 0xfffffff1, 0xfffffffffffffff1ULL}, // only the last digits count
        {"", 0, 0},
        {"0x", 0, 0},
        {" 12", 0, 0},
        {"-12", 0, 0},
        {"zz", 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.v32, SStrHexToNum(c.text));
        EXPECT_EQ(c.v64, SStrHexToNum64(c.text));
    }
    EXPECT_EQ(0u, SStrHexToNum(nullptr));
    // The count applies to the digits after the prefix: two digits of "0x1234" give 0x12.
    EXPECT_EQ(0x12u, SStrNHexToNum("0x1234", 2));
    // A count beyond the digits still stops at the first non-hex character.
    EXPECT_EQ(0x1234u, SStrNHexToNum("1234zz", 10));
    EXPECT_EQ(0u, SStrNHexToNum("1234", 0));
}

TEST(StringWildcard, StarsAndQuestionMarks)
{
    struct Case
    {
        // A result of 0 means a match. '*' matches any run, including an empty one, and '?'
        // matches one character, even a multibyte one. Matching is case-sensitive and must consume
        // the whole text, so "abc.fwpkg.bak" fails.
        const char* pattern;
        const char* text;
        bool matches;
    } cases[] = {
        {"*.fwpkg", "abc.fwpkg", true},
        {"*.fwpkg", "abc.fwpkg.bak", false},
        {"a?c", "abcd", false},
        {"a?c", "abc", true},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"a*", "a", true},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyyd", false},
        {"*ab", "aab", true},
        {"*a*a*", "banana", true},
        {"m200_*.fwpkg", "m200_fw.fwpkg", true},
        {"M200_*", "m200_fw", false},
        {"?", "\xc3\xa9", true}, // one character, two bytes
        {"??", "\xc3\xa9", false},
        {"*\xc3\xa9", "caf\xc3\xa9", true},
        {"a**?", "ab", true},
        {"abc", "ab", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
        EXPECT_EQ(c.matches, SStrWildcardMatch(c.pattern, c.text) == 0);
    }
    // A null pattern gives a non-zero result, that is, no match.
    EXPECT_NE(0, SStrWildcardMatch(nullptr, "a"));
}

TEST_F(StringMisc, Utf8LengthCountsUtf16Units)
{
    struct Case
    {
        // The count is in UTF-16 units, so a four-byte UTF-8 character counts as 2 and a two-byte
        // or three-byte one counts as 1.
        const char* text;
        size_t units;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"caf\xc3\xa9", 4},
        {"\xe2\x82\xac", 1},
        {"\xf0\x9f\x98\x80x", 3}, // a supplementary character takes a surrogate pair
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.units, SStrUtf8Length(c.text)) << c.text;
    }
    // Valid input must not log a conversion failure.
    ExpectNoMessage("MultiByteToWideChar");
    const char* l_aszInvalid[] = {"a\x80", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff"};
    for (const char* l_sz : l_aszInvalid)
    {
        m_log.Clear();
        // Each malformed input gives 0 and logs itself quoted in angle brackets.
        EXPECT_EQ(0u, SStrUtf8Length(l_sz));
        ExpectMessage(std::string("MultiByteToWideChar failed <") + l_sz + ">");
    }
}

TEST_F(StringMisc, VersionTextDropsZeroTails)
{
    struct Case
    {
        const char* digits;
        const char* expected;
    } cases[] = {
        {"02000000", "2.0"},     {"02010000", "2.1"},         {"02010300", "2.1.3"}, {"02010304", "2.1.3.4"},
        {"02000004", "2.0.0.4"}, {"12345678", "12.34.56.78"}, {"2000000", "2.0"},    {"0", "0.0"},
    };
    for (const Case& c : cases)
    {
        char l_sz[32];
        SStrVersionText(l_sz, sizeof(l_sz), c.digits);
        EXPECT_STREQ(c.expected, l_sz) << c.digits;
    }
    // The "0" case in the loop above is the one that logs this zero-version line.
    ExpectMessage("version is zero...<0>");
    char l_sz[4] = "zz";
    SStrVersionText(l_sz, sizeof(l_sz), "02010304");
    EXPECT_STREQ("", l_sz) << "does not fit";
}

TEST_F(StringMisc, SkipToAndOverWhiteSpace)
{
    const char* l_sz = "ab \t\r\ncd";
    // SStrSkipToSpace stops at the first white space, or at the terminator, which is l_sz + 8;
    // SStrSkipSpaces steps over space, tab, CR, LF, VT and FF.
    EXPECT_EQ(l_sz + 2, SStrSkipToSpace(l_sz));
    EXPECT_EQ(l_sz + 6, SStrSkipSpaces(l_sz + 2));
    EXPECT_EQ(l_sz + 8, SStrSkipToSpace(l_sz + 6));
    EXPECT_EQ(l_sz, SStrSkipSpaces(l_sz));
    const char* l_szWhite = " \v\f";
    EXPECT_EQ(l_szWhite + 3, SStrSkipSpaces(l_szWhite));
    EXPECT_EQ(nullptr, SStrSkipSpaces(nullptr));
    EXPECT_EQ(nullptr, SStrSkipToSpace(nullptr));
    // The null calls above return nullptr, and this line was logged during them.
    ExpectMessage("a_szSrc is null...");
}

// ---------------------------------------------------------------------------------------------

TEST_F(WideString, CopyAndAppend)
{
    char16_t l_wsz[8];
    // "abc" needs 4 units including the terminator, so a size of 4 fits exactly.
    SWcsCpy(l_wsz, 4, u"abc");
    EXPECT_EQ(U16(u"abc"), l_wsz);
    // "abcde" needs 6 units, which matches the size of 6.
    SWcsCat(l_wsz, 6, u"de");
    EXPECT_EQ(U16(u"abcde"), l_wsz);
    // "abcdef" would need 7 units against 6, so the text is emptied.
    SWcsCat(l_wsz, 6, u"f");
    EXPECT_EQ(U16(u""), l_wsz);
    ExpectMessage("SWcsCat failed...<f>");

    SWcsCpy(l_wsz, 3, u"caf\u00e9");
    EXPECT_EQ(U16(u""), l_wsz);
    // The logged source is written in UTF-8, not as raw 16-bit units.
    ExpectMessage("SWcsCpy failed...<caf\xc3\xa9>");

    SWcsNcpy(l_wsz, 3, u"wxyz", 2);
    EXPECT_EQ(U16(u"wx"), l_wsz);
    // Three units of "wxyz" plus the terminator need 4 against 3.
    SWcsNcpy(l_wsz, 3, u"wxyz", 3);
    EXPECT_EQ(U16(u""), l_wsz);
    ExpectMessage("SWcsNcpy failed...<wxyz>");

    SWcsCpy(l_wsz, 8, u"ab");
    SWcsNcat(l_wsz, 8, u"cdefghij", 3);
    EXPECT_EQ(U16(u"abcde"), l_wsz);
    // "abcde" plus "fgh" is 8 units and needs 9 against 8.
    SWcsNcat(l_wsz, 8, u"fghij", 3);
    EXPECT_EQ(U16(u""), l_wsz);
    ExpectMessage("SWcsNcat failed...<fghij>");

    // Each of the three calls below is rejected as an argument failure, so "keep" must survive all
    // of them.
    SWcsCpy(l_wsz, 8, u"keep");
    SWcsNcat(l_wsz, 0, u"x", 1);
    SWcsCat(nullptr, 8, u"x");
    SWcsCpy(l_wsz, 8, nullptr);
    EXPECT_EQ(U16(u"keep"), l_wsz);
    ExpectMessage("SWcsNcat failed..." + Ptr(l_wsz) + " 0 ");
    ExpectMessage("SWcsCat failed..." + Ptr(nullptr) + " 8 ");
    ExpectMessage("SWcsCpy failed..." + Ptr(l_wsz) + " 8 " + Ptr(nullptr));

    // A null text has length 0.
    EXPECT_EQ(0u, SWcsLen(nullptr));
    EXPECT_EQ(4u, SWcsLen(u"keep"));
}

TEST_F(WideString, PrintfFormatsSixteenBitText)
{
    struct Case
    {
        // In a 16-bit format, %s and %ls take 16-bit text, while %S and %hs take UTF-8 text, which
        // is converted. A negative star width means left justification in that width. %hd cuts
        // 70000 to 16 bits, which is 4464. A null %s argument prints "(null)".
        const char* name;
        int32_t (*run)(char16_t*, size_t);
        const char16_t* expected;
    } cases[] = {
        {"16-bit %s", [](char16_t* d, size_t s) { return SWcsPrintf(d, s, u"<%s>", u"caf\u00e9"); },
         u"<caf\u00e9>"},
        {"8-bit %S and %hs",
         [](char16_t* d, size_t s) { return SWcsPrintf(d, s, u"%S|%hs", "caf\xc3\xa9", "x"); },
         u"caf\u00e9|x"},
        {"%ls", [](char16_t* d, size_t s) { return SWcsPrintf(d, s, u"%ls", u"w"); }, u"w"},
        {"width and precision",
         [](char16_t* d, size_t s) { return SWcsPrintf(d, s, u"[%5s][%-4s][%.2s]", u"ab", u"c", u"xyz"); },
         u"[   ab][c   ][xy]"},
        {"star width", [](char16_t* d, size_t s) { return SWcsPrintf(d, s, u"[%*s]", -3, u"a"); }, u"[a  ]"},
        {"integers",
         [](char16_t* d, size_t s) {
             return SWcsPrintf(d, s, u"%d %u %05x %X %lld %ld %hd", -5, 7u, 0xab, 0xCDu, -9000000000LL, 42L,
                               70000);
         },
         u"-5 7 000ab CD -9000000000 42 4464"},
        {"floating", [](char16_t* d, size_t s) { return SWcsPrintf(d, s, u"%.2f %g", 3.14159, 0.5); },
         u"3.14 0.5"},
        {"character and percent",
         [](char16_t* d, size_t s) { return SWcsPrintf(d, s, u"%c%%%C", u'\u00e9', 'z'); }, u"\u00e9%z"},
        {"null text",
         [](char16_t* d, size_t s) { return SWcsPrintf(d, s, u"%s", static_cast<char16_t*>(nullptr)); },
         u"(null)"},
        {"surrogate pair", [](char16_t* d, size_t s) { return SWcsPrintf(d, s, u"%S", "\xf0\x9f\x98\x80"); },
         u"\U0001F600"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        char16_t l_wsz[64];
        int32_t l_l = c.run(l_wsz, 64);
        EXPECT_EQ(U16(c.expected), l_wsz);
        // The return value counts 16-bit units, so the surrogate pair case returns 2.
        EXPECT_EQ(static_cast<int32_t>(SWcsLen(c.expected)), l_l);
    }
}

TEST_F(WideString, PrintfFailuresLeaveTheEmptyText)
{
    char16_t l_wsz[8];
    // Every unit becomes 0x5555, so an untouched unit can be seen.
    memset(l_wsz, 0x55, sizeof(l_wsz));
    // "abcd" needs 5 units against 4, while the "abc" call below exactly fits.
    EXPECT_EQ(-1, SWcsPrintf(l_wsz, 4, u"%s", u"abcd"));
    EXPECT_EQ(0, l_wsz[0]);
    EXPECT_EQ(0x5555, l_wsz[4]);
    ExpectMessage("SWcsPrintf failed...<%s>");
    EXPECT_EQ(3, SWcsPrintf(l_wsz, 4, u"%s", u"abc"));

    // Covers %n, an unknown conversion, a dangling percent, a positional argument and an
    // unfinished conversion.
    const char16_t* l_awszBad[] = {u"%n", u"%y", u"abc%", u"%1$s", u"%5"};
    for (const char16_t* l_wszFormat : l_awszBad)
    {
        l_wsz[0] = u'x';
        int l_i = 0;
        EXPECT_EQ(-1, SWcsPrintf(l_wsz, 8, l_wszFormat, &l_i));
        EXPECT_EQ(0, l_wsz[0]);
        // l_i is still 0, so no format stored a count through the pointer.
        EXPECT_EQ(0, l_i);
    }
    EXPECT_EQ(-1, SWcsPrintf(l_wsz, 0, u"x"));
    ExpectMessage("SWcsPrintf failed..." + Ptr(l_wsz) + " 0 ");
}

TEST(StringUtf, StrictConversionBothWays)
{
    char16_t l_wsz[8];
    size_t l_n = 0;
    // 7 input bytes give 4 units, because the four-byte character becomes a surrogate pair.
    EXPECT_TRUE(OsStrUtf8ToUtf16("a\xc3\xa9\xf0\x9f\x98\x80", 7, l_wsz, 8, &l_n));
    EXPECT_EQ(4u, l_n);
    EXPECT_EQ(std::u16string(u"a\u00e9\U0001F600"), std::u16string(l_wsz, l_n));
    // An output capacity of 3 is below the 4 units needed, so the conversion fails.
    EXPECT_FALSE(OsStrUtf8ToUtf16("a\xc3\xa9\xf0\x9f\x98\x80", 7, l_wsz, 3, &l_n)) << "does not fit";
    // A null output with capacity 0 only measures the result, which is 3 units.
    EXPECT_TRUE(OsStrUtf8ToUtf16("abc", 3, nullptr, 0, &l_n)) << "measure only";
    EXPECT_EQ(3u, l_n);

    char l_sz[16];
    // 4 input units give 7 bytes, returned through l_n; the output is not terminated, so it is
    // compared using l_n.
    EXPECT_TRUE(OsStrUtf16ToUtf8(u"a\u00e9\U0001F600", 4, l_sz, sizeof(l_sz), &l_n));
    EXPECT_EQ(std::string("a\xc3\xa9\xf0\x9f\x98\x80"), std::string(l_sz, l_n));
    // Each entry holds an unpaired high or low surrogate, and the strict conversion rejects it.
    const char16_t l_awszUnpaired[][3] = {{0xd800, u'a', 0}, {0xdc00, 0, 0}, {u'a', 0xd83d, 0}};
    for (const auto& l_wszBad : l_awszUnpaired)
    {
        EXPECT_FALSE(OsStrUtf16ToUtf8(l_wszBad, SWcsLen(l_wszBad), l_sz, sizeof(l_sz), &l_n));
    }
    // The log form does not fail on an unpaired surrogate; it writes a three-byte replacement in
    // its place.
    OsStrUtf16ForLog(l_sz, sizeof(l_sz), l_awszUnpaired[0]);
    EXPECT_STREQ("\xef\xbf\xbd"
                 "a",
                 l_sz);
    // Size 5 holds "ab" and a terminator, but not the three-byte character as well, so the whole
    // character is dropped rather than cut.
    OsStrUtf16ForLog(l_sz, 5, u"ab\u20ac");
    EXPECT_STREQ("ab", l_sz) << "cut at a character boundary";
}
