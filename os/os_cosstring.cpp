/*
 * Bounded text routines for 8-bit (UTF-8) and 16-bit text: copy, append, printf-style formatting,
 * trimming, tokenising, number conversion, wildcard matching and UTF-8/UTF-16 conversion. Most
 * public functions check their pointers and sizes, log a failure through OSLOG at level 64 and,
 * where a destination exists, leave it as the empty text rather than a cut result. Helpers in the
 * anonymous namespace do the shared work: BoundedLen and PutBounded for copies, FormatIsSafe with
 * vsnprintf for 8-bit formats, Format16 for 16-bit formats, and DecodeUtf8, DecodeUtf16 and
 * EncodeUtf8 for conversions. CharLen and IsDelimiter let the tokeniser and the wildcard matcher
 * step over whole UTF-8 characters. No state is kept between calls except the caller's context
 * pointer in SStrTok.
 */
#include "os_cosstring.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "os_coslog.h"
#include "platform/platform.h"

namespace
{
// Narrows a size to unsigned only for the "%u" conversions in log lines; a larger value wraps in
// the log text, never in the logic.
inline unsigned AsU(size_t a_sizet)
{
    return static_cast<unsigned>(a_sizet);
}

// Gives any pointer the const void* type that "%p" in a log format expects.
inline const void* AsP(const void* a_pv)
{
    return a_pv;
}

// The six C whitespace characters, tested directly so the result does not depend on the locale.
inline bool IsWhite(char a_c)
{
    return a_c == ' ' || a_c == '\t' || a_c == '\n' || a_c == '\v' || a_c == '\f' || a_c == '\r';
}

// Length of a text within a bound; a_sizetMax when no terminator is found.
size_t BoundedLen(const char* a_sz, size_t a_sizetMax)
{
    // SIZE_MAX stands for no bound, so the plain strlen is used instead of memchr over an
    // unbounded count.
    if (a_sizetMax == SIZE_MAX)
    {
        return strlen(a_sz);
    }
    // No zero byte within the bound gives the bound itself: "abc" with bound 2 gives 2, with bound
    // 8 gives 3.
    const void* l_pv = memchr(a_sz, 0, a_sizetMax);
    return l_pv == nullptr ? a_sizetMax : static_cast<size_t>(static_cast<const char*>(l_pv) - a_sz);
}

// The 16-bit counterpart of BoundedLen; with SIZE_MAX the loop stops only at the terminator.
size_t BoundedLen16(const char16_t* a_wsz, size_t a_sizetMax)
{
    size_t l_n = 0;
    while (l_n < a_sizetMax && a_wsz[l_n] != 0)
    {
        ++l_n;
    }
    return l_n;
}

// One UTF-8 sequence at a_pu8 with a_sizetAvail bytes left: its length and code point, or 0
// when it is not a valid, shortest-form, non-surrogate sequence.
size_t DecodeUtf8(const unsigned char* a_pu8, size_t a_sizetAvail, uint32_t* a_pu32Cp)
{
    // Worked example: E2 82 AC takes the three-byte branch, starts with 0x2, then becomes 0x82 and
    // 0x20ac after the two continuation bytes, passes the 0x800 minimum and returns 3.
    unsigned char l_u8 = a_pu8[0];
    if (l_u8 < 0x80)
    {
        *a_pu32Cp = l_u8;
        return 1;
    }
    size_t l_n;
    uint32_t l_u32Cp;
    uint32_t l_u32Min;
    // Lead-byte classes; a stray continuation byte (0x80-0xbf) or 0xf8-0xff matches none of them
    // and falls to the final else.
    if ((l_u8 & 0xe0) == 0xc0)
    {
        l_n = 2;
        l_u32Cp = l_u8 & 0x1f;
        l_u32Min = 0x80;
    }
    else if ((l_u8 & 0xf0) == 0xe0)
    {
        l_n = 3;
        l_u32Cp = l_u8 & 0x0f;
        l_u32Min = 0x800;
    }
    else if ((l_u8 & 0xf8) == 0xf0)
    {
        l_n = 4;
        l_u32Cp = l_u8 & 0x07;
        l_u32Min = 0x10000;
    }
    else
    {
        return 0;
    }
    // Checked before any continuation byte is read, so a sequence cut short by the end of the
    // input is rejected rather than read past it.
    if (a_sizetAvail < l_n)
    {
        return 0;
    }
    for (size_t l_i = 1; l_i < l_n; ++l_i)
    {
        if ((a_pu8[l_i] & 0xc0) != 0x80)
        {
            return 0;
        }
        l_u32Cp = (l_u32Cp << 6) | (a_pu8[l_i] & 0x3f);
    }
    // Rejects overlong forms (C0 80 decodes to 0, under the 0x80 minimum), values above U+10FFFF
    // (from F4 90 onwards) and the surrogate range (ED A0 80).
    if (l_u32Cp < l_u32Min || l_u32Cp > 0x10ffff || (l_u32Cp >= 0xd800 && l_u32Cp <= 0xdfff))
    {
        return 0;
    }
    *a_pu32Cp = l_u32Cp;
    return l_n;
}

// Bytes of the character that starts at a_sz (1 for a byte that starts no valid sequence).
size_t CharLen(const char* a_sz)
{
    uint32_t l_u32Cp;
    // The bound of 4 stops at an earlier terminator, so a lead byte just before the end is judged
    // on the bytes that exist.
    size_t l_n = DecodeUtf8(reinterpret_cast<const unsigned char*>(a_sz), BoundedLen(a_sz, 4), &l_u32Cp);
    // An invalid byte counts as one character so every caller that steps by CharLen still moves
    // forward.
    return l_n == 0 ? 1 : l_n;
}

// Takes a code point that came out of one of the decoders (at most U+10FFFF) and writes 1 to 4
// bytes with no terminator; the caller's buffer holds at least 4.
size_t EncodeUtf8(uint32_t a_u32Cp, char* a_szOut)
{
    if (a_u32Cp < 0x80)
    {
        a_szOut[0] = static_cast<char>(a_u32Cp);
        return 1;
    }
    if (a_u32Cp < 0x800)
    {
        a_szOut[0] = static_cast<char>(0xc0 | (a_u32Cp >> 6));
        a_szOut[1] = static_cast<char>(0x80 | (a_u32Cp & 0x3f));
        return 2;
    }
    if (a_u32Cp < 0x10000)
    {
        a_szOut[0] = static_cast<char>(0xe0 | (a_u32Cp >> 12));
        a_szOut[1] = static_cast<char>(0x80 | ((a_u32Cp >> 6) & 0x3f));
        a_szOut[2] = static_cast<char>(0x80 | (a_u32Cp & 0x3f));
        return 3;
    }
    a_szOut[0] = static_cast<char>(0xf0 | (a_u32Cp >> 18));
    a_szOut[1] = static_cast<char>(0x80 | ((a_u32Cp >> 12) & 0x3f));
    a_szOut[2] = static_cast<char>(0x80 | ((a_u32Cp >> 6) & 0x3f));
    a_szOut[3] = static_cast<char>(0x80 | (a_u32Cp & 0x3f));
    return 4;
}

// One code point from UTF-16; 0 units for an unpaired surrogate.
size_t DecodeUtf16(const char16_t* a_wsz, size_t a_sizetAvail, uint32_t* a_pu32Cp)
{
    uint32_t l_u32 = a_wsz[0];
    // Any unit outside D800-DFFF is a whole code point by itself.
    if (l_u32 < 0xd800 || l_u32 > 0xdfff)
    {
        *a_pu32Cp = l_u32;
        return 1;
    }
    // Fails on a low surrogate standing first, on a high surrogate at the end of the input, and on
    // a high surrogate not followed by a low one.
    if (l_u32 >= 0xdc00 || a_sizetAvail < 2 || a_wsz[1] < 0xdc00 || a_wsz[1] > 0xdfff)
    {
        return 0;
    }
    *a_pu32Cp = 0x10000 + ((l_u32 - 0xd800) << 10) + (static_cast<uint32_t>(a_wsz[1]) - 0xdc00);
    return 2;
}

// A 16-bit text for a log line.
std::string Log16(const char16_t* a_wsz)
{
    // A 16-bit text longer than the 1024-byte buffer is cut by OsStrUtf16ForLog at a whole
    // character boundary.
    char l_sz[1024];
    OsStrUtf16ForLog(l_sz, sizeof(l_sz), a_wsz);
    return l_sz;
}

// Checks an 8-bit printf format before the run-time formats it: an unknown conversion, a
// dangling "%", "%n" (which writes through an argument) and wide text ("%S", "%ls", "%C",
// "%lc") are refused.
bool FormatIsSafe(const char* a_szFormat)
{
    for (const char* l_p = a_szFormat; *l_p != 0; ++l_p)
    {
        if (*l_p != '%')
        {
            continue;
        }
        // After a '%', a second '%' is the literal percent sign and needs no further checks.
        ++l_p;
        if (*l_p == '%')
        {
            continue;
        }
        // Argument position ("%2$d").
        const char* l_pDigits = l_p;
        while (*l_p >= '0' && *l_p <= '9')
        {
            ++l_p;
        }
        // Digits not followed by '$' were a field width, so scanning returns to them to read them
        // again as such.
        if (*l_p != '$')
        {
            l_p = l_pDigits;
        }
        else
        {
            ++l_p;
        }
        // Flags, including the ' grouping flag, may appear in any number and order.
        while (*l_p != 0 && strchr("-+ #0'", *l_p) != nullptr)
        {
            ++l_p;
        }
        // Reads one width or precision: either '*' with an optional argument position "n$", or a
        // run of digits.
        auto l_number = [&l_p]()
        {
            if (*l_p == '*')
            {
                ++l_p;
                const char* l_pStart = l_p;
                while (*l_p >= '0' && *l_p <= '9')
                {
                    ++l_p;
                }
                if (*l_p == '$')
                {
                    ++l_p;
                }
                else
                {
                    l_p = l_pStart;
                }
                return;
            }
            while (*l_p >= '0' && *l_p <= '9')
            {
                ++l_p;
            }
        };
        l_number();
        if (*l_p == '.')
        {
            ++l_p;
            l_number();
        }
        bool l_bLong = false;
        // A single 'l' sets l_bLong while "ll" does not; "h" and "hh" are consumed without effect
        // on it, so "%ls" is refused below and "%lld" passes.
        if (*l_p == 'h' || *l_p == 'l')
        {
            char l_c = *l_p++;
            l_bLong = l_c == 'l' && *l_p != l_c;
            if (*l_p == l_c)
            {
                ++l_p;
            }
        }
        else if (*l_p != 0 && strchr("jztLq", *l_p) != nullptr)
        {
            ++l_p;
        }
        // A conversion outside the list is refused, which covers "%n", "%S", "%C", an unknown
        // letter and a format ending right after '%'.
        if (*l_p == 0 || strchr("diouxXeEfFgGaAcspm", *l_p) == nullptr)
        {
            return false;
        }
        // Wide text here would be read as the run-time's 32-bit wchar_t, not the library's
        // 16-bit text: refused rather than read past its end.
        if (l_bLong && (*l_p == 's' || *l_p == 'c'))
        {
            return false;
        }
    }
    return true;
}

// Formats into a_szDst (a_sizetDst > 0). Returns the length, or -1 when the format is refused
// or the result with its terminator does not fit; the destination is then the empty text.
int32_t FormatInto(char* a_szDst, size_t a_sizetDst, const char* a_szFormat, va_list a_valist)
{
    // Checking first means vsnprintf only ever sees a format whose conversions were all
    // recognised.
    if (!FormatIsSafe(a_szFormat))
    {
        a_szDst[0] = 0;
        return -1;
    }
    va_list l_valist;
    // The list is copied so the caller's own va_list is left untouched and can be ended or reused
    // by the caller.
    va_copy(l_valist, a_valist);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int l_n = vsnprintf(a_szDst, a_sizetDst, a_szFormat, l_valist);
#pragma GCC diagnostic pop
    va_end(l_valist);
    // vsnprintf returns the length it needed; equal to or above the size means the result was cut,
    // e.g. "abcd" into 4 bytes returns 4, so the destination is emptied and -1 returned instead of
    // keeping "abc".
    if (l_n < 0 || static_cast<size_t>(l_n) >= a_sizetDst || l_n > INT32_MAX)
    {
        a_szDst[0] = 0;
        return -1;
    }
    return l_n;
}

// Shared body of the 8-bit printf entry points: checks the arguments, formats through FormatInto,
// and logs the format text under a_szName when formatting fails.
int32_t PrintfCommon(const char* a_szName, char* a_szDst, size_t a_sizetDst, const char* a_szFormat,
                     va_list a_valist)
{
    if (a_szDst == nullptr || a_sizetDst == 0 || a_szFormat == nullptr)
    {
        OSLOG(64, "%s failed...%p %u %p", a_szName, AsP(a_szDst), AsU(a_sizetDst), AsP(a_szFormat));
        return -1;
    }
    int32_t l_l = FormatInto(a_szDst, a_sizetDst, a_szFormat, a_valist);
    if (l_l < 0)
    {
        OSLOG(64, "%s failed...<%s>", a_szName, a_szFormat);
    }
    return l_l;
}

// Copies at most a_sizetCount bytes of a_szSrc behind a_sizetAt bytes of a_szDst. False (and
// nothing written) when that and the terminator do not fit.
bool PutBounded(char* a_szDst, size_t a_sizetDst, size_t a_sizetAt, const char* a_szSrc, size_t a_sizetCount)
{
    size_t l_sizetSrc = BoundedLen(a_szSrc, a_sizetCount);
    // a_sizetAt is tested first so the subtraction cannot wrap; example: a size-8 buffer with 5
    // bytes used takes "ab" (7 bytes plus terminator) but refuses "abc".
    if (a_sizetAt >= a_sizetDst || l_sizetSrc >= a_sizetDst - a_sizetAt)
    {
        return false;
    }
    // memmove keeps the copy correct when source and destination overlap.
    memmove(a_szDst + a_sizetAt, a_szSrc, l_sizetSrc);
    a_szDst[a_sizetAt + l_sizetSrc] = 0;
    return true;
}

bool PutBounded16(char16_t* a_wszDst, size_t a_sizetDst, size_t a_sizetAt, const char16_t* a_wszSrc,
                  size_t a_sizetCount)
{
    // Same rule as PutBounded, counted in 16-bit units; only the memmove length is converted to
    // bytes.
    size_t l_sizetSrc = BoundedLen16(a_wszSrc, a_sizetCount);
    if (a_sizetAt >= a_sizetDst || l_sizetSrc >= a_sizetDst - a_sizetAt)
    {
        return false;
    }
    memmove(a_wszDst + a_sizetAt, a_wszSrc, l_sizetSrc * sizeof(char16_t));
    a_wszDst[a_sizetAt + l_sizetSrc] = 0;
    return true;
}

// Number to text in a radix of 2 to 36; negative values carry a sign in radix 10 and are
// taken as unsigned in the others.
std::string NumberText(int64_t a_s64Value, bool a_b64, int32_t a_lRadix)
{
    // Example: -42 in radix 10 gives magnitude 42, digits collected as "24" and emitted reversed
    // after the sign as "-42".
    uint64_t l_u64;
    bool l_bNegative = false;
    if (a_lRadix == 10 && a_s64Value < 0)
    {
        l_bNegative = true;
        // Negating in unsigned arithmetic gives INT64_MIN its magnitude without signed overflow.
        l_u64 = static_cast<uint64_t>(0) - static_cast<uint64_t>(a_s64Value);
    }
    else
    {
        // The 32-bit path keeps only the low 32 bits, so -1 in radix 16 gives "ffffffff" rather
        // than sixteen f's.
        l_u64 = a_b64 ? static_cast<uint64_t>(a_s64Value)
                      : static_cast<uint64_t>(static_cast<uint32_t>(static_cast<int32_t>(a_s64Value)));
    }
    // 64 binary digits is the longest output, so 72 bytes always suffice.
    char l_acDigits[72];
    size_t l_n = 0;
    do
    {
        unsigned l_u = static_cast<unsigned>(l_u64 % static_cast<uint64_t>(a_lRadix));
        // Digit values 10 to 35 become lower-case 'a' to 'z'.
        l_acDigits[l_n++] = static_cast<char>(l_u < 10 ? '0' + l_u : 'a' + (l_u - 10));
        l_u64 /= static_cast<uint64_t>(a_lRadix);
    } while (l_u64 != 0);
    std::string l_str;
    if (l_bNegative)
    {
        l_str.push_back('-');
    }
    while (l_n > 0)
    {
        l_str.push_back(l_acDigits[--l_n]);
    }
    return l_str;
}

// A radix outside 2 to 36 or a missing buffer returns null; a number that does not fit empties the
// buffer but still returns the buffer pointer.
char* FromNum(const char* a_szName, int64_t a_s64Value, bool a_b64, char* a_szDst, size_t a_sizetDst,
              int32_t a_lRadix)
{
    if (a_szDst == nullptr || a_sizetDst == 0 || a_lRadix < 2 || a_lRadix > 36)
    {
        OSLOG(64, "%s failed...%p %u", a_szName, AsP(a_szDst), AsU(a_sizetDst));
        if (a_szDst != nullptr && a_sizetDst != 0)
        {
            a_szDst[0] = 0;
        }
        return nullptr;
    }
    std::string l_str = NumberText(a_s64Value, a_b64, a_lRadix);
    if (l_str.size() >= a_sizetDst)
    {
        a_szDst[0] = 0;
        OSLOG(64, "%s failed...<%s>", a_szName, l_str.c_str());
        return a_szDst;
    }
    memcpy(a_szDst, l_str.c_str(), l_str.size() + 1);
    return a_szDst;
}

// Skips an optional "0x" or "0X" prefix, which does not count towards a_sizetCount, and stops at
// the first non-hex character; a null text gives 0.
template <typename T> T HexRead(const char* a_szText, size_t a_sizetCount)
{
    if (a_szText == nullptr)
    {
        return 0;
    }
    if (a_szText[0] == '0' && (a_szText[1] == 'x' || a_szText[1] == 'X'))
    {
        a_szText += 2;
    }
    T l_value = 0;
    for (size_t l_i = 0; l_i < a_sizetCount; ++l_i)
    {
        char l_c = a_szText[l_i];
        unsigned l_u;
        if (l_c >= '0' && l_c <= '9')
        {
            l_u = static_cast<unsigned>(l_c - '0');
        }
        else if (l_c >= 'a' && l_c <= 'f')
        {
            l_u = static_cast<unsigned>(l_c - 'a' + 10);
        }
        else if (l_c >= 'A' && l_c <= 'F')
        {
            l_u = static_cast<unsigned>(l_c - 'A' + 10);
        }
        else
        {
            break;
        }
        // Each digit shifts the value four bits; surplus digits push out the high ones, so
        // "123456789" read as uint32_t gives 0x23456789.
        l_value = static_cast<T>(l_value * 16u + l_u);
    }
    return l_value;
}

// True when the character of a_szText at its start is one of the characters of the set
// (each possibly multibyte); its length goes to *a_psizet.
bool IsDelimiter(const char* a_szText, const char* a_szSet, size_t* a_psizet)
{
    // Compares whole characters, so a multibyte delimiter matches only its full sequence; invalid
    // bytes are compared one at a time.
    size_t l_n = CharLen(a_szText);
    *a_psizet = l_n;
    for (const char* l_p = a_szSet; *l_p != 0; l_p += CharLen(l_p))
    {
        if (CharLen(l_p) == l_n && memcmp(l_p, a_szText, l_n) == 0)
        {
            return true;
        }
    }
    return false;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Copy and append

void SStrCpy(char* a_szDst, size_t a_sizetDst, const char* a_szSrc)
{
    if (a_szDst == nullptr || a_sizetDst == 0 || a_szSrc == nullptr)
    {
        OSLOG(64, "SStrCpy failed...%p %u %p", AsP(a_szDst), AsU(a_sizetDst), AsP(a_szSrc));
        return;
    }
    // No count limit; a source that does not fit empties the destination instead of being cut.
    if (!PutBounded(a_szDst, a_sizetDst, 0, a_szSrc, SIZE_MAX))
    {
        a_szDst[0] = 0;
        OSLOG(64, "SStrCpy failed...<%s>", a_szSrc);
    }
}

void SStrNcpy(char* a_szDst, size_t a_sizetDst, const char* a_szSrc, size_t a_sizetCount)
{
    // A zero count is refused with only a log and leaves the destination as it was.
    if (a_szDst == nullptr || a_sizetDst == 0 || a_szSrc == nullptr || a_sizetCount == 0)
    {
        OSLOG(64, "SStrNcpy failed...%p %u %p %u", AsP(a_szDst), AsU(a_sizetDst), AsP(a_szSrc),
              AsU(a_sizetCount));
        return;
    }
    // At most a_sizetCount bytes are taken, fewer when the source ends first, and the result is
    // always terminated.
    if (!PutBounded(a_szDst, a_sizetDst, 0, a_szSrc, a_sizetCount))
    {
        a_szDst[0] = 0;
        OSLOG(64, "SStrNcpy failed...<%s>", a_szSrc);
    }
}

void SStrCat(char* a_szDst, size_t a_sizetDst, const char* a_szSrc)
{
    if (a_szDst == nullptr || a_sizetDst == 0 || a_szSrc == nullptr)
    {
        OSLOG(64, "SStrCat failed...%p %u %p", AsP(a_szDst), AsU(a_sizetDst), AsP(a_szSrc));
        return;
    }
    // The current length is bounded by the buffer size; a destination with no terminator inside it
    // gives a position equal to the size, which PutBounded refuses, so the buffer is emptied.
    if (!PutBounded(a_szDst, a_sizetDst, BoundedLen(a_szDst, a_sizetDst), a_szSrc, SIZE_MAX))
    {
        // On overflow the whole destination, including its earlier text, becomes empty.
        a_szDst[0] = 0;
        OSLOG(64, "SStrCat failed...<%s>", a_szSrc);
    }
}

void SStrNcat(char* a_szDst, size_t a_sizetDst, const char* a_szSrc, size_t a_sizetCount)
{
    if (a_szDst == nullptr || a_sizetDst == 0 || a_szSrc == nullptr)
    {
        OSLOG(64, "SStrNcat failed...%p %p %p %u", AsP(a_szDst), reinterpret_cast<const void*>(a_sizetDst),
              AsP(a_szSrc), AsU(a_sizetCount));
        return;
    }
    // A count of zero appends nothing and still succeeds when the destination is terminated within
    // its size.
    if (!PutBounded(a_szDst, a_sizetDst, BoundedLen(a_szDst, a_sizetDst), a_szSrc, a_sizetCount))
    {
        a_szDst[0] = 0;
        OSLOG(64, "SStrNcat failed...<%s>", a_szSrc);
    }
}

void SMbsCpy(char* a_szDst, size_t a_sizetDst, const char* a_szSrc)
{
    // The multibyte variants are the byte variants: bounds are in bytes and the same
    // empty-on-overflow rule applies.
    SStrCpy(a_szDst, a_sizetDst, a_szSrc);
}

void SMbsNcpy(char* a_szDst, size_t a_sizetDst, const char* a_szSrc, size_t a_sizetCount)
{
    SStrNcpy(a_szDst, a_sizetDst, a_szSrc, a_sizetCount);
}

void SMbsCat(char* a_szDst, size_t a_sizetDst, const char* a_szSrc)
{
    SStrCat(a_szDst, a_sizetDst, a_szSrc);
}

void SMbsNcat(char* a_szDst, size_t a_sizetDst, const char* a_szSrc, size_t a_sizetCount)
{
    SStrNcat(a_szDst, a_sizetDst, a_szSrc, a_sizetCount);
}

// ---------------------------------------------------------------------------------------------
// Formatting

int32_t SStrPrintf(char* a_szDst, size_t a_sizetDst, const char* a_szFormat, ...)
{
    va_list l_valist;
    va_start(l_valist, a_szFormat);
    int32_t l_l = PrintfCommon("SStrPrintf", a_szDst, a_sizetDst, a_szFormat, l_valist);
    va_end(l_valist);
    if (l_l >= 0)
    {
        // Of the formatting entry points only this one clears the platform's last error on
        // success.
        plat::SetLastError(0);
    }
    return l_l;
}

int32_t SStrVprintf(char* a_szDst, size_t a_sizetDst, const char* a_szFormat, va_list a_valist)
{
    // The caller's va_list is copied inside FormatInto, so it stays usable after this call.
    return PrintfCommon("SStrVprintf", a_szDst, a_sizetDst, a_szFormat, a_valist);
}

int32_t SMbsPrintf(char* a_szDst, size_t a_sizetDst, const char* a_szFormat, ...)
{
    va_list l_valist;
    va_start(l_valist, a_szFormat);
    int32_t l_l = PrintfCommon("SMbsPrintf", a_szDst, a_sizetDst, a_szFormat, l_valist);
    va_end(l_valist);
    return l_l;
}

int32_t SStrCatf(char* a_szDst, size_t a_sizetDst, const char* a_szFormat, ...)
{
    if (a_szDst == nullptr || a_sizetDst == 0 || a_szFormat == nullptr)
    {
        OSLOG(64, "SStrCatf failed...%p %u %p", AsP(a_szDst), AsU(a_sizetDst), AsP(a_szFormat));
        return -1;
    }
    // Formatting starts at the current end. Example: "ab" in 8 bytes with "%d" and 12345 leaves 6
    // bytes, fits and returns 7; with 123456 it fails, the tail is emptied and "ab" stays as it
    // was.
    size_t l_sizetAt = BoundedLen(a_szDst, a_sizetDst);
    int32_t l_l = -1;
    if (l_sizetAt < a_sizetDst)
    {
        va_list l_valist;
        va_start(l_valist, a_szFormat);
        l_l = FormatInto(a_szDst + l_sizetAt, a_sizetDst - l_sizetAt, a_szFormat, l_valist);
        va_end(l_valist);
    }
    else
    {
        // Not terminated within its size: there is no text to keep.
        a_szDst[0] = 0;
    }
    if (l_l < 0)
    {
        OSLOG(64, "SStrCatf failed...<%s>", a_szFormat);
        return -1;
    }
    // The returned length covers the whole text, old part included.
    return static_cast<int32_t>(l_sizetAt) + l_l;
}

// ---------------------------------------------------------------------------------------------
// Trim, read, tokenise

void SStrTrim(char* a_szDst, size_t a_sizetDst, const char* a_szSrc)
{
    if (a_szDst == nullptr || a_sizetDst == 0 || a_szSrc == nullptr)
    {
        OSLOG(64, "SStrTrim failed...%p %u %p", AsP(a_szDst), AsU(a_sizetDst), AsP(a_szSrc));
        return;
    }
    const char* l_pStart = a_szSrc;
    // The source is read up to its own terminator with no bound; trimming does not depend on the
    // destination size.
    while (IsWhite(*l_pStart))
    {
        ++l_pStart;
    }
    size_t l_n = strlen(l_pStart);
    while (l_n > 0 && IsWhite(l_pStart[l_n - 1]))
    {
        --l_n;
    }
    // A trimmed text that does not fit leaves the destination unchanged, unlike the copy
    // functions, which empty it.
    if (l_n >= a_sizetDst)
    {
        OSLOG(64, "SStrTrim failed...<%s>", a_szSrc);
        return;
    }
    // The source may be the destination itself.
    memmove(a_szDst, l_pStart, l_n);
    a_szDst[l_n] = 0;
}

// Reads one line from stdin with the newline dropped; end of input before any character gives the
// empty text, the same result as an empty line, and a carriage return is kept.
void SStrGet(char* a_szDst, size_t a_sizetDst)
{
    if (a_szDst == nullptr || a_sizetDst == 0)
    {
        OSLOG(64, "SStrGet failed...%p %u", AsP(a_szDst), AsU(a_sizetDst));
        return;
    }
    size_t l_n = 0;
    bool l_bTooLong = false;
    int l_c;
    while ((l_c = fgetc(stdin)) != EOF && l_c != '\n')
    {
        if (l_n + 1 < a_sizetDst)
        {
            a_szDst[l_n++] = static_cast<char>(l_c);
        }
        else
        {
            // The rest of the line is read and dropped so the next read starts on a new line.
            l_bTooLong = true;
        }
    }
    // A line too long for the buffer yields the empty text, not its first part.
    a_szDst[l_bTooLong ? 0 : l_n] = 0;
    if (l_bTooLong)
    {
        OSLOG(64, "SStrGet failed...<line longer than %u bytes>", AsU(a_sizetDst - 1));
    }
}

// Reentrant tokeniser: a non-null a_szText starts a new text, null resumes from *a_pszContext.
// Example: "a,,b" with "," gives "a", then "b", then null.
char* SStrTok(char* a_szText, const char* a_szDelimiters, char** a_pszContext)
{
    if (a_szDelimiters == nullptr || a_pszContext == nullptr)
    {
        OSLOG(64, "SStrTok failed...%p %p", AsP(a_szDelimiters), AsP(a_pszContext));
        return nullptr;
    }
    char* l_p = a_szText != nullptr ? a_szText : *a_pszContext;
    if (l_p == nullptr)
    {
        return nullptr;
    }
    size_t l_n;
    // Leading delimiters are skipped by whole characters, so runs of delimiters never produce
    // empty tokens.
    while (*l_p != 0 && IsDelimiter(l_p, a_szDelimiters, &l_n))
    {
        l_p += l_n;
    }
    if (*l_p == 0)
    {
        *a_pszContext = l_p;
        return nullptr;
    }
    char* l_pToken = l_p;
    while (*l_p != 0)
    {
        if (IsDelimiter(l_p, a_szDelimiters, &l_n))
        {
            *l_p = 0;
            *a_pszContext = l_p + l_n;
            return l_pToken;
        }
        l_p += l_n;
    }
    *a_pszContext = l_p;
    return l_pToken;
}

// ---------------------------------------------------------------------------------------------
// Numbers

char* SStrFromNum(int32_t a_lValue, char* a_szDst, size_t a_sizetDst, int32_t a_lRadix)
{
    // The 32-bit value is widened for FromNum and narrowed back inside NumberText, so negative
    // values in non-decimal radices print as 32-bit unsigned.
    return FromNum("SStrFromNum", a_lValue, false, a_szDst, a_sizetDst, a_lRadix);
}

char* SStrFromNum64(int64_t a_s64Value, char* a_szDst, size_t a_sizetDst, int32_t a_lRadix)
{
    return FromNum("SStrFromNum64", a_s64Value, true, a_szDst, a_sizetDst, a_lRadix);
}

// Always writes eight lower-case hex digits with leading zeros, e.g. 0xAB gives "000000ab", and
// needs at least 9 bytes.
int32_t PtrToStr(char* a_szDst, size_t a_sizetDst, uint32_t a_u32Value)
{
    if (a_szDst == nullptr || a_sizetDst == 0)
    {
        OSLOG(64, "PtrToStr failed...%p %u", AsP(a_szDst), AsU(a_sizetDst));
        return 0;
    }
    if (a_sizetDst <= 8)
    {
        a_szDst[0] = 0;
        OSLOG(64, "a_lValueSizeInBytes too small...");
        return 0;
    }
    static const char s_acHex[] = "0123456789abcdef";
    for (int l_i = 7; l_i >= 0; --l_i)
    {
        // Digits are written from index 7 down, so the most significant nibble lands at index 0.
        a_szDst[l_i] = s_acHex[a_u32Value & 0xf];
        a_u32Value >>= 4;
    }
    a_szDst[8] = 0;
    return 8;
}

int32_t SStrLen(const char* a_szText, size_t a_sizetMax)
{
    if (a_szText == nullptr)
    {
        return -1;
    }
    // -1 when no terminator lies within a_sizetMax bytes: "abc" with maximum 3 fails, with maximum
    // 4 returns 3.
    size_t l_n = BoundedLen(a_szText, a_sizetMax);
    if (l_n < a_sizetMax && l_n <= static_cast<size_t>(INT32_MAX))
    {
        return static_cast<int32_t>(l_n);
    }
    // Only the bytes within the maximum may be read.
    char l_szHead[17];
    // At most 16 bytes are copied and terminated, so logging the text never reads beyond the
    // maximum.
    size_t l_sizetHead = a_sizetMax < 16 ? a_sizetMax : 16;
    memcpy(l_szHead, a_szText, l_sizetHead);
    l_szHead[l_sizetHead] = 0;
    OSLOG(64, "SStrLen failed...<%16.16s>", l_szHead);
    return -1;
}

// A match must fit within the first a_sizetMax bytes and before the text's terminator: "hello"
// with "lo" and maximum 4 gives null, with maximum 5 it finds the "lo" at offset 3.
const char* StrNstr(const char* a_szText, const char* a_szPattern, size_t a_sizetMax)
{
    if (a_szText == nullptr || a_szPattern == nullptr)
    {
        OSLOG(64, "StrNstr failed...%p %p", AsP(a_szText), AsP(a_szPattern));
        return nullptr;
    }
    size_t l_sizetPattern = strlen(a_szPattern);
    if (l_sizetPattern == 0)
    {
        // An empty pattern matches only an empty text, and only when the maximum is above zero.
        return (a_szText[0] == 0 && a_sizetMax > 0) ? a_szText : nullptr;
    }
    for (size_t l_i = 0;
         a_szText[l_i] != 0 && l_sizetPattern <= a_sizetMax && l_i <= a_sizetMax - l_sizetPattern; ++l_i)
    {
        size_t l_j = 0;
        // Comparison ends at the text's terminator because no pattern byte is zero.
        while (l_j < l_sizetPattern && a_szText[l_i + l_j] == a_szPattern[l_j])
        {
            ++l_j;
        }
        if (l_j == l_sizetPattern)
        {
            return a_szText + l_i;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// 16-bit text

size_t SWcsLen(const char16_t* a_wszText)
{
    // A null text has length 0.
    return a_wszText == nullptr ? 0 : BoundedLen16(a_wszText, SIZE_MAX);
}

void SWcsCpy(char16_t* a_wszDst, size_t a_sizetDst, const char16_t* a_wszSrc)
{
    if (a_wszDst == nullptr || a_sizetDst == 0 || a_wszSrc == nullptr)
    {
        OSLOG(64, "SWcsCpy failed...%p %u %p", AsP(a_wszDst), AsU(a_sizetDst), AsP(a_wszSrc));
        return;
    }
    // The 16-bit copy and append functions follow the 8-bit rules with sizes and counts in 16-bit
    // units; unlike SStrNcpy, SWcsNcpy accepts a count of zero and then writes the empty text.
    if (!PutBounded16(a_wszDst, a_sizetDst, 0, a_wszSrc, SIZE_MAX))
    {
        a_wszDst[0] = 0;
        OSLOG(64, "SWcsCpy failed...<%s>", Log16(a_wszSrc).c_str());
    }
}

void SWcsNcpy(char16_t* a_wszDst, size_t a_sizetDst, const char16_t* a_wszSrc, size_t a_sizetCount)
{
    if (a_wszDst == nullptr || a_sizetDst == 0 || a_wszSrc == nullptr)
    {
        OSLOG(64, "SWcsNcpy failed...%p %u %p %u", AsP(a_wszDst), AsU(a_sizetDst), AsP(a_wszSrc),
              AsU(a_sizetCount));
        return;
    }
    if (!PutBounded16(a_wszDst, a_sizetDst, 0, a_wszSrc, a_sizetCount))
    {
        a_wszDst[0] = 0;
        OSLOG(64, "SWcsNcpy failed...<%s>", Log16(a_wszSrc).c_str());
    }
}

void SWcsCat(char16_t* a_wszDst, size_t a_sizetDst, const char16_t* a_wszSrc)
{
    if (a_wszDst == nullptr || a_sizetDst == 0 || a_wszSrc == nullptr)
    {
        OSLOG(64, "SWcsCat failed...%p %u %p", AsP(a_wszDst), AsU(a_sizetDst), AsP(a_wszSrc));
        return;
    }
    if (!PutBounded16(a_wszDst, a_sizetDst, BoundedLen16(a_wszDst, a_sizetDst), a_wszSrc, SIZE_MAX))
    {
        a_wszDst[0] = 0;
        OSLOG(64, "SWcsCat failed...<%s>", Log16(a_wszSrc).c_str());
    }
}

void SWcsNcat(char16_t* a_wszDst, size_t a_sizetDst, const char16_t* a_wszSrc, size_t a_sizetCount)
{
    if (a_wszDst == nullptr || a_sizetDst == 0 || a_wszSrc == nullptr)
    {
        OSLOG(64, "SWcsNcat failed...%p %u %p %u", AsP(a_wszDst), AsU(a_sizetDst), AsP(a_wszSrc),
              AsU(a_sizetCount));
        return;
    }
    if (!PutBounded16(a_wszDst, a_sizetDst, BoundedLen16(a_wszDst, a_sizetDst), a_wszSrc, a_sizetCount))
    {
        a_wszDst[0] = 0;
        OSLOG(64, "SWcsNcat failed...<%s>", Log16(a_wszSrc).c_str());
    }
}

namespace
{
// Each invalid byte becomes one U+FFFD; code points above U+FFFF become a surrogate pair, e.g.
// U+1F600 gives D83D DE00.
void Append16FromUtf8(std::u16string* a_pstr, const char* a_sz, size_t a_sizet)
{
    size_t l_i = 0;
    while (l_i < a_sizet)
    {
        uint32_t l_u32Cp;
        size_t l_n = DecodeUtf8(reinterpret_cast<const unsigned char*>(a_sz + l_i), a_sizet - l_i, &l_u32Cp);
        if (l_n == 0)
        {
            l_u32Cp = 0xfffd;
            l_n = 1;
        }
        if (l_u32Cp >= 0x10000)
        {
            a_pstr->push_back(static_cast<char16_t>(0xd800 + ((l_u32Cp - 0x10000) >> 10)));
            a_pstr->push_back(static_cast<char16_t>(0xdc00 + ((l_u32Cp - 0x10000) & 0x3ff)));
        }
        else
        {
            a_pstr->push_back(static_cast<char16_t>(l_u32Cp));
        }
        l_i += l_n;
    }
}

// Pads a converted piece to its field width.
void AppendField(std::u16string* a_pstrOut, const std::u16string& a_strPiece, int a_iWidth, bool a_bLeft)
{
    // The width counts 16-bit units, so a surrogate pair fills two columns; padding is always
    // spaces, the '0' flag is ignored for text.
    size_t l_sizetPad = a_iWidth > 0 && static_cast<size_t>(a_iWidth) > a_strPiece.size()
                            ? static_cast<size_t>(a_iWidth) - a_strPiece.size()
                            : 0;
    if (!a_bLeft)
    {
        a_pstrOut->append(l_sizetPad, u' ');
    }
    a_pstrOut->append(a_strPiece);
    if (a_bLeft)
    {
        a_pstrOut->append(l_sizetPad, u' ');
    }
}

// The 16-bit formatter. Conversions as in printf, with the platform-neutral meaning of the
// text conversions in a 16-bit format: %s and %ls take a 16-bit text, %S and %hs an 8-bit
// (UTF-8) text, %c a 16-bit unit, %C and %hc an 8-bit character. Positional arguments and %n
// are refused. False on a refused format.
bool Format16(std::u16string* a_pstrOut, const char16_t* a_wszFormat, va_list a_valist)
{
    for (const char16_t* l_p = a_wszFormat; *l_p != 0; ++l_p)
    {
        if (*l_p != u'%')
        {
            a_pstrOut->push_back(*l_p);
            continue;
        }
        ++l_p;
        if (*l_p == u'%')
        {
            a_pstrOut->push_back(u'%');
            continue;
        }
        // Collects flags, width and precision as an 8-bit specification that snprintf later
        // applies to numbers and pointers.
        std::string l_strSpec = "%";
        bool l_bLeft = false;
        // The unit is checked to be ASCII before narrowing, so a non-ASCII unit cannot be mistaken
        // for a flag.
        while (*l_p != 0 && *l_p < 0x80 && strchr("-+ #0", static_cast<char>(*l_p)) != nullptr)
        {
            l_bLeft = l_bLeft || *l_p == u'-';
            l_strSpec.push_back(static_cast<char>(*l_p++));
        }
        int l_iWidth = -1;
        if (*l_p == u'*')
        {
            ++l_p;
            l_iWidth = va_arg(a_valist, int);
            // A negative width argument means left alignment with its magnitude; INT32_MIN maps to
            // INT32_MAX to avoid overflow and is then refused by the limit check below.
            if (l_iWidth < 0)
            {
                l_bLeft = true;
                l_strSpec.push_back('-');
                l_iWidth = l_iWidth == INT32_MIN ? INT32_MAX : -l_iWidth;
            }
            l_strSpec += std::to_string(l_iWidth);
        }
        else
        {
            while (*l_p >= u'0' && *l_p <= u'9')
            {
                l_iWidth = (l_iWidth < 0 ? 0 : l_iWidth) * 10 + (*l_p - u'0');
                // Widths above 1000000 are refused, e.g. "%9999999d".
                if (l_iWidth > 1000000)
                {
                    return false;
                }
                l_strSpec.push_back(static_cast<char>(*l_p++));
            }
        }
        int l_iPrecision = -1;
        if (*l_p == u'.')
        {
            ++l_p;
            l_strSpec.push_back('.');
            l_iPrecision = 0;
            if (*l_p == u'*')
            {
                ++l_p;
                l_iPrecision = va_arg(a_valist, int);
                if (l_iPrecision < 0)
                {
                    // A negative precision counts as none.
                    l_iPrecision = -1;
                    // Removes the '.' already added, so snprintf sees no precision.
                    l_strSpec.pop_back();
                }
                else
                {
                    l_strSpec += std::to_string(l_iPrecision);
                }
            }
            else
            {
                while (*l_p >= u'0' && *l_p <= u'9')
                {
                    l_iPrecision = l_iPrecision * 10 + (*l_p - u'0');
                    if (l_iPrecision > 1000000)
                    {
                        return false;
                    }
                    l_strSpec.push_back(static_cast<char>(*l_p++));
                }
            }
        }
        // Catches a width taken from a '*' argument, which skipped the digit loop's check.
        if (l_iWidth > 1000000)
        {
            return false;
        }
        // Length modifier.
        std::string l_strLength;
        if (*l_p == u'h' || *l_p == u'l')
        {
            l_strLength.push_back(static_cast<char>(*l_p++));
            if (*l_p == static_cast<char16_t>(l_strLength[0]))
            {
                l_strLength.push_back(static_cast<char>(*l_p++));
            }
        }
        else if (*l_p == u'j' || *l_p == u'z' || *l_p == u't' || *l_p == u'L')
        {
            l_strLength.push_back(static_cast<char>(*l_p++));
        }
        char16_t l_wcConv = *l_p;
        if (l_wcConv == 0)
        {
            return false;
        }
        // Numbers are formatted into this buffer; output that needs 512 bytes or more, such as
        // "%600d", makes the whole format fail below.
        char l_acNumber[512];
        int l_n = -1;
        switch (l_wcConv)
        {
        case u'd':
        case u'i':
        case u'o':
        case u'u':
        case u'x':
        case u'X':
        {
            bool l_bSigned = l_wcConv == u'd' || l_wcConv == u'i';
            std::string l_strFull = l_strSpec;
            char l_cConv = static_cast<char>(l_wcConv);
            // "ll" and "j" read a long long; "l", "z" and "t" read a long.
            if (l_strLength == "ll" || l_strLength == "j")
            {
                l_strFull += "ll";
                l_strFull.push_back(l_cConv);
                long long l_ll = va_arg(a_valist, long long);
                l_n = l_bSigned ? snprintf(l_acNumber, sizeof(l_acNumber), l_strFull.c_str(), l_ll)
                                : snprintf(l_acNumber, sizeof(l_acNumber), l_strFull.c_str(),
                                           static_cast<unsigned long long>(l_ll));
            }
            else if (l_strLength == "l" || l_strLength == "z" || l_strLength == "t")
            {
                l_strFull += "l";
                l_strFull.push_back(l_cConv);
                long l_l = va_arg(a_valist, long);
                l_n = l_bSigned ? snprintf(l_acNumber, sizeof(l_acNumber), l_strFull.c_str(), l_l)
                                : snprintf(l_acNumber, sizeof(l_acNumber), l_strFull.c_str(),
                                           static_cast<unsigned long>(l_l));
            }
            else if (l_strLength.empty() || l_strLength == "h" || l_strLength == "hh")
            {
                int l_i = va_arg(a_valist, int);
                if (l_strLength == "h")
                {
                    // The int argument is narrowed before formatting, e.g. 70000 with "%hd" prints
                    // 4464.
                    l_i = l_bSigned ? static_cast<short>(l_i) : static_cast<unsigned short>(l_i);
                }
                else if (l_strLength == "hh")
                {
                    l_i = l_bSigned ? static_cast<signed char>(l_i) : static_cast<unsigned char>(l_i);
                }
                l_strFull.push_back(l_cConv);
                l_n = l_bSigned ? snprintf(l_acNumber, sizeof(l_acNumber), l_strFull.c_str(), l_i)
                                : snprintf(l_acNumber, sizeof(l_acNumber), l_strFull.c_str(),
                                           static_cast<unsigned>(l_i));
            }
            else
            {
                return false;
            }
            break;
        }
        case u'e':
        case u'E':
        case u'f':
        case u'F':
        case u'g':
        case u'G':
        case u'a':
        case u'A':
        {
            std::string l_strFull = l_strSpec;
            // "L" reads a long double; no modifier or "l" reads a double, which also covers a
            // promoted float.
            if (l_strLength == "L")
            {
                l_strFull += "L";
                l_strFull.push_back(static_cast<char>(l_wcConv));
                long double l_ld = va_arg(a_valist, long double);
                l_n = snprintf(l_acNumber, sizeof(l_acNumber), l_strFull.c_str(), l_ld);
            }
            else if (l_strLength.empty() || l_strLength == "l")
            {
                l_strFull.push_back(static_cast<char>(l_wcConv));
                double l_d = va_arg(a_valist, double);
                l_n = snprintf(l_acNumber, sizeof(l_acNumber), l_strFull.c_str(), l_d);
            }
            else
            {
                return false;
            }
            break;
        }
        case u'p':
        {
            std::string l_strFull = l_strSpec + "p";
            void* l_pv = va_arg(a_valist, void*);
            l_n = snprintf(l_acNumber, sizeof(l_acNumber), l_strFull.c_str(), l_pv);
            break;
        }
        case u'c':
        case u'C':
        {
            int l_i = va_arg(a_valist, int);
            std::u16string l_strPiece;
            // %C, %hc and %hC take a narrow byte; a byte above 0x7f is not valid UTF-8 alone and
            // becomes U+FFFD.
            bool l_bNarrow = (l_wcConv == u'C' && l_strLength != "l") || l_strLength == "h";
            if (l_bNarrow)
            {
                char l_c = static_cast<char>(l_i);
                Append16FromUtf8(&l_strPiece, &l_c, 1);
            }
            else
            {
                l_strPiece.push_back(static_cast<char16_t>(l_i));
            }
            AppendField(a_pstrOut, l_strPiece, l_iWidth, l_bLeft);
            // Text pieces are padded and appended here, skipping the number copy at the end of the
            // loop.
            continue;
        }
        case u's':
        case u'S':
        {
            // For an 8-bit text the precision counts bytes and may cut a sequence, which then
            // becomes U+FFFD; for a 16-bit text it counts units.
            bool l_bNarrow = (l_wcConv == u'S' && l_strLength != "l") || l_strLength == "h";
            std::u16string l_strPiece;
            if (l_bNarrow)
            {
                const char* l_sz = va_arg(a_valist, const char*);
                if (l_sz == nullptr)
                {
                    // A null text prints as "(null)" in either width.
                    l_sz = "(null)";
                }
                size_t l_sizet =
                    l_iPrecision >= 0 ? BoundedLen(l_sz, static_cast<size_t>(l_iPrecision)) : strlen(l_sz);
                Append16FromUtf8(&l_strPiece, l_sz, l_sizet);
            }
            else
            {
                const char16_t* l_wsz = va_arg(a_valist, const char16_t*);
                if (l_wsz == nullptr)
                {
                    l_wsz = u"(null)";
                }
                size_t l_sizet =
                    BoundedLen16(l_wsz, l_iPrecision >= 0 ? static_cast<size_t>(l_iPrecision) : SIZE_MAX);
                l_strPiece.assign(l_wsz, l_sizet);
            }
            AppendField(a_pstrOut, l_strPiece, l_iWidth, l_bLeft);
            continue;
        }
        // Unknown conversions, including %n and positional forms, end formatting with failure.
        default:
            return false;
        }
        if (l_n < 0 || static_cast<size_t>(l_n) >= sizeof(l_acNumber))
        {
            return false;
        }
        // Each output byte of snprintf becomes one 16-bit unit.
        for (int l_i = 0; l_i < l_n; ++l_i)
        {
            a_pstrOut->push_back(static_cast<char16_t>(static_cast<unsigned char>(l_acNumber[l_i])));
        }
    }
    return true;
}
} // namespace

// Formats into a growing string first and copies only when the whole result and its terminator
// fit; a_sizetDst is in units.
int32_t SWcsPrintf(char16_t* a_wszDst, size_t a_sizetDst, const char16_t* a_wszFormat, ...)
{
    if (a_wszDst == nullptr || a_sizetDst == 0 || a_wszFormat == nullptr)
    {
        OSLOG(64, "SWcsPrintf failed...%p %u %p", AsP(a_wszDst), AsU(a_sizetDst), AsP(a_wszFormat));
        return -1;
    }
    std::u16string l_strOut;
    va_list l_valist;
    va_start(l_valist, a_wszFormat);
    bool l_bOk = Format16(&l_strOut, a_wszFormat, l_valist);
    va_end(l_valist);
    // Example: a 10-unit result needs 11 units, so a 10-unit destination is emptied and -1
    // returned.
    if (!l_bOk || l_strOut.size() >= a_sizetDst || l_strOut.size() > static_cast<size_t>(INT32_MAX))
    {
        a_wszDst[0] = 0;
        OSLOG(64, "SWcsPrintf failed...<%s>", Log16(a_wszFormat).c_str());
        return -1;
    }
    memcpy(a_wszDst, l_strOut.c_str(), (l_strOut.size() + 1) * sizeof(char16_t));
    return static_cast<int32_t>(l_strOut.size());
}

// ---------------------------------------------------------------------------------------------
// Functions without messages of their own

uint32_t SStrHexToNum(const char* a_szText)
{
    // Reads until the first non-hex character with no length limit.
    return HexRead<uint32_t>(a_szText, SIZE_MAX);
}

uint64_t SStrHexToNum64(const char* a_szText)
{
    return HexRead<uint64_t>(a_szText, SIZE_MAX);
}

uint32_t SStrNHexToNum(const char* a_szText, size_t a_sizetCount)
{
    return HexRead<uint32_t>(a_szText, a_sizetCount);
}

// Returns 0 on a match and 1 otherwise; '*' matches any run of characters including none, '?' one
// UTF-8 character; a null pattern or text gives 1.
int32_t SStrWildcardMatch(const char* a_szPattern, const char* a_szText)
{
    if (a_szPattern == nullptr || a_szText == nullptr)
    {
        return 1;
    }
    const char* l_p = a_szPattern;
    const char* l_t = a_szText;
    // Up to the first star: character by character.
    while (*l_t != 0 && *l_p != '*')
    {
        size_t l_sizetT = CharLen(l_t);
        if (*l_p == '?')
        {
            ++l_p;
        }
        else
        {
            size_t l_sizetP = CharLen(l_p);
            // A pattern that ends while text remains cannot match without a star.
            if (*l_p == 0 || l_sizetP != l_sizetT || memcmp(l_p, l_t, l_sizetT) != 0)
            {
                return 1;
            }
            l_p += l_sizetP;
        }
        l_t += l_sizetT;
    }
    // Then with back-tracking to the last star.
    const char* l_pStar = nullptr;
    const char* l_tRetry = nullptr;
    while (*l_t != 0)
    {
        size_t l_sizetT = CharLen(l_t);
        if (*l_p == '*')
        {
            ++l_p;
            if (*l_p == 0)
            {
                // A star at the end of the pattern matches all remaining text at once.
                return 0;
            }
            l_pStar = l_p;
            l_tRetry = l_t + l_sizetT;
        }
        else if (*l_p == '?')
        {
            ++l_p;
            l_t += l_sizetT;
        }
        else if (*l_p != 0 && CharLen(l_p) == l_sizetT && memcmp(l_p, l_t, l_sizetT) == 0)
        {
            l_p += l_sizetT;
            l_t += l_sizetT;
        }
        else
        {
            if (l_pStar == nullptr)
            {
                return 1;
            }
            l_p = l_pStar;
            l_t = l_tRetry;
            l_tRetry += CharLen(l_tRetry);
        }
    }
    // Stars left over after the text ends match the empty rest: "ab*" against "ab" gives 0.
    while (*l_p == '*')
    {
        ++l_p;
    }
    return *l_p == 0 ? 0 : 1;
}

// Counts the UTF-16 units the text converts to, not bytes or characters: "€" (3 bytes) gives 1,
// U+1F600 gives 2; invalid UTF-8 gives 0 with a log.
size_t SStrUtf8Length(const char* a_szText)
{
    if (a_szText == nullptr || a_szText[0] == 0)
    {
        return 0;
    }
    size_t l_sizetUnits = 0;
    if (!OsStrUtf8ToUtf16(a_szText, strlen(a_szText), nullptr, 0, &l_sizetUnits))
    {
        OSLOG(64, "MultiByteToWideChar failed <%s>", a_szText);
        return 0;
    }
    return l_sizetUnits;
}

void SStrVersionText(char* a_szDst, size_t a_sizetDst, const char* a_szDigits)
{
    const char* l_szDigits = a_szDigits != nullptr ? a_szDigits : "";
    long l_l = 0;
    // Reads the leading run of digits; a null text, an empty text or one not starting with a digit
    // gives 0, logged at level 1 and printed as "0.0".
    for (const char* l_p = l_szDigits; *l_p >= '0' && *l_p <= '9'; ++l_p)
    {
        // More digits than a version holds saturate instead of wrapping.
        if (l_l > (INT64_MAX - 9) / 10)
        {
            break;
        }
        l_l = l_l * 10 + (*l_p - '0');
    }
    if (l_l == 0)
    {
        OSLOG(1, "version is zero...<%s>", l_szDigits);
    }
    long l_lMajor = l_l / 1000000;
    long l_lMinor = (l_l % 1000000) / 10000;
    long l_lPatch = (l_l % 10000) / 100;
    long l_lBuild = l_l % 100;
    if (l_lBuild != 0)
    {
        SStrPrintf(a_szDst, a_sizetDst, "%ld.%ld.%ld.%ld", l_lMajor, l_lMinor, l_lPatch, l_lBuild);
    }
    else if (l_lPatch != 0)
    {
        SStrPrintf(a_szDst, a_sizetDst, "%ld.%ld.%ld", l_lMajor, l_lMinor, l_lPatch);
    }
    else
    {
        SStrPrintf(a_szDst, a_sizetDst, "%ld.%ld", l_lMajor, l_lMinor);
    }
}

// Returns the first whitespace character or the terminator.
const char* SStrSkipToSpace(const char* a_szSrc)
{
    if (a_szSrc == nullptr)
    {
        OSLOG(64, "a_szSrc is null...");
        return nullptr;
    }
    while (*a_szSrc != 0 && !IsWhite(*a_szSrc))
    {
        ++a_szSrc;
    }
    return a_szSrc;
}

// Returns the first non-whitespace character, which is the terminator for a blank text.
const char* SStrSkipSpaces(const char* a_szSrc)
{
    if (a_szSrc == nullptr)
    {
        OSLOG(64, "a_szSrc is null...");
        return nullptr;
    }
    while (IsWhite(*a_szSrc))
    {
        ++a_szSrc;
    }
    return a_szSrc;
}

// ---------------------------------------------------------------------------------------------
// UTF-8 and UTF-16

bool OsStrUtf8ToUtf16(const char* a_szSrc, size_t a_sizetSrc, char16_t* a_wszDst, size_t a_sizetDst,
                      size_t* a_psizetOut)
{
    // Reset first so every failure path reports 0 units.
    if (a_psizetOut != nullptr)
    {
        *a_psizetOut = 0;
    }
    if (a_szSrc == nullptr)
    {
        return false;
    }
    const unsigned char* l_pu8 = reinterpret_cast<const unsigned char*>(a_szSrc);
    size_t l_sizetOut = 0;
    size_t l_i = 0;
    while (l_i < a_sizetSrc)
    {
        uint32_t l_u32Cp;
        size_t l_n = DecodeUtf8(l_pu8 + l_i, a_sizetSrc - l_i, &l_u32Cp);
        if (l_n == 0)
        {
            return false;
        }
        size_t l_sizetUnits = l_u32Cp >= 0x10000 ? 2 : 1;
        if (a_wszDst != nullptr)
        {
            // Capacity is in units; a surrogate pair needs two free units.
            if (l_sizetOut + l_sizetUnits > a_sizetDst)
            {
                return false;
            }
            if (l_sizetUnits == 2)
            {
                a_wszDst[l_sizetOut] = static_cast<char16_t>(0xd800 + ((l_u32Cp - 0x10000) >> 10));
                a_wszDst[l_sizetOut + 1] = static_cast<char16_t>(0xdc00 + ((l_u32Cp - 0x10000) & 0x3ff));
            }
            else
            {
                a_wszDst[l_sizetOut] = static_cast<char16_t>(l_u32Cp);
            }
        }
        l_sizetOut += l_sizetUnits;
        l_i += l_n;
    }
    if (a_psizetOut != nullptr)
    {
        *a_psizetOut = l_sizetOut;
    }
    return true;
}

// Converts exactly a_sizetSrc units; an unpaired surrogate fails the conversion, and no terminator
// is written.
bool OsStrUtf16ToUtf8(const char16_t* a_wszSrc, size_t a_sizetSrc, char* a_szDst, size_t a_sizetDst,
                      size_t* a_psizetOut)
{
    if (a_psizetOut != nullptr)
    {
        *a_psizetOut = 0;
    }
    if (a_wszSrc == nullptr)
    {
        return false;
    }
    size_t l_sizetOut = 0;
    size_t l_i = 0;
    while (l_i < a_sizetSrc)
    {
        uint32_t l_u32Cp;
        size_t l_n = DecodeUtf16(a_wszSrc + l_i, a_sizetSrc - l_i, &l_u32Cp);
        if (l_n == 0)
        {
            return false;
        }
        char l_ac[4];
        size_t l_sizetBytes = EncodeUtf8(l_u32Cp, l_ac);
        if (a_szDst != nullptr)
        {
            if (l_sizetOut + l_sizetBytes > a_sizetDst)
            {
                return false;
            }
            memcpy(a_szDst + l_sizetOut, l_ac, l_sizetBytes);
        }
        l_sizetOut += l_sizetBytes;
        l_i += l_n;
    }
    if (a_psizetOut != nullptr)
    {
        *a_psizetOut = l_sizetOut;
    }
    return true;
}

// Stops at the terminator, replaces unpaired surrogates with U+FFFD, cuts only between whole
// characters and always terminates the output.
void OsStrUtf16ForLog(char* a_szDst, size_t a_sizetDst, const char16_t* a_wszSrc)
{
    if (a_szDst == nullptr || a_sizetDst == 0)
    {
        return;
    }
    if (a_wszSrc == nullptr)
    {
        a_wszSrc = u"(null)";
    }
    size_t l_sizetOut = 0;
    for (size_t l_i = 0; a_wszSrc[l_i] != 0;)
    {
        uint32_t l_u32Cp;
        // The look-ahead is in bounds because the current unit is not the terminator; when the
        // next unit is 0 only one unit is offered, so a final high surrogate counts as unpaired.
        size_t l_n = DecodeUtf16(a_wszSrc + l_i, a_wszSrc[l_i + 1] == 0 ? 1 : 2, &l_u32Cp);
        if (l_n == 0)
        {
            l_u32Cp = 0xfffd;
            l_n = 1;
        }
        char l_ac[4];
        size_t l_sizetBytes = EncodeUtf8(l_u32Cp, l_ac);
        // The test uses >= so one byte always remains for the terminator.
        if (l_sizetOut + l_sizetBytes >= a_sizetDst)
        {
            break;
        }
        memcpy(a_szDst + l_sizetOut, l_ac, l_sizetBytes);
        l_sizetOut += l_sizetBytes;
        l_i += l_n;
    }
    a_szDst[l_sizetOut] = 0;
}
