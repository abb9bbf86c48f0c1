// POSIX back end: code pages through iconv, the locale's measurement system through
// newlocale and nl_langinfo_l. Nothing here logs.
#include <cerrno>
#include <clocale>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <string>

#include "../platform_codepage.h"
#include "../platform_error.h"

namespace plat
{
namespace
{
// Maps a numeric code page to the name iconv_open expects; 0 and 65001 both give UTF-8, and any
// number not listed gives null, which CodePageSupported and both converters treat as unsupported.
const char* IconvName(uint32_t a_u32CodePage)
{
    switch (a_u32CodePage)
    {
    case 0:
    case 65001:
        return "UTF-8";
    case 874:
        return "CP874";
    case 932:
        return "CP932";
    case 936:
        return "CP936";
    case 949:
        return "CP949";
    case 950:
        return "CP950";
    case 1250:
        return "CP1250";
    case 1251:
        return "CP1251";
    case 1252:
        return "CP1252";
    case 1253:
        return "CP1253";
    case 1254:
        return "CP1254";
    case 1255:
        return "CP1255";
    case 1256:
        return "CP1256";
    case 1257:
        return "CP1257";
    case 1258:
        return "CP1258";
    case 1361:
        return "JOHAB";
    default:
        return nullptr;
    }
}

// Runs one whole conversion; false with errno set on a bad or incomplete sequence.
bool Run(const char* a_szTo, const char* a_szFrom, const char* a_pIn, size_t a_sizetIn,
         std::string* a_pstrOut)
{
    // A fresh descriptor for each call keeps no shift state between conversions, at the cost of
    // opening one every time.
    iconv_t l_cd = iconv_open(a_szTo, a_szFrom);
    if (l_cd == reinterpret_cast<iconv_t>(-1))
    {
        return false;
    }
    char* l_pIn = const_cast<char*>(a_pIn);
    size_t l_sizetIn = a_sizetIn;
    char l_acChunk[4096];
    bool l_bOk = true;
    // After the input, one more call writes any shift sequence back to the initial state.
    bool l_bFlush = false;
    for (;;)
    {
        char* l_pOut = l_acChunk;
        size_t l_sizetOut = sizeof(l_acChunk);
        size_t l_sizet = !l_bFlush ? iconv(l_cd, &l_pIn, &l_sizetIn, &l_pOut, &l_sizetOut)
                                   : iconv(l_cd, nullptr, nullptr, &l_pOut, &l_sizetOut);
        // errno is saved before append, because growing the string may allocate and change it; the
        // saved value decides the branch below and is what the caller sees.
        int l_iErrno = errno;
        // Whatever iconv wrote is kept even when it reports an error, so the output always holds
        // the converted part.
        a_pstrOut->append(l_acChunk, static_cast<size_t>(l_pOut - l_acChunk));
        if (l_sizet == static_cast<size_t>(-1))
        {
            // E2BIG only means the 4096-byte chunk filled; it has just been appended, so the loop
            // calls again with an empty chunk and the same input position (or again in flush
            // mode).
            if (l_iErrno == E2BIG)
            {
                continue;
            }
            errno = l_iErrno;
            l_bOk = false;
            break;
        }
        // The flush call has succeeded, so the conversion is complete; the first success switches
        // to flush mode instead.
        if (l_bFlush)
        {
            break;
        }
        l_bFlush = true;
    }
    // iconv_close may overwrite errno, so the error from the conversion is put back after it.
    int l_iErrno = errno;
    iconv_close(l_cd);
    errno = l_iErrno;
    return l_bOk;
}
} // namespace

bool CodePageSupported(uint32_t a_u32CodePage)
{
    return IconvName(a_u32CodePage) != nullptr;
}

bool CodePageToUtf16(uint32_t a_u32CodePage, const char* a_szSrc, size_t a_sizetSrc, char16_t* a_wszDst,
                     size_t a_sizetDst, size_t* a_psizetOut)
{
    if (a_psizetOut != nullptr)
    {
        *a_psizetOut = 0;
    }
    const char* l_szName = IconvName(a_u32CodePage);
    if (l_szName == nullptr || a_szSrc == nullptr)
    {
        errno = EINVAL;
        SetLastErrorFromSystem();
        return false;
    }
    std::string l_strOut;
    if (!Run("UTF-16LE", l_szName, a_szSrc, a_sizetSrc, &l_strOut))
    {
        SetLastErrorFromSystem();
        return false;
    }
    // UTF-16LE output is two bytes per code unit; a surrogate pair counts as two units.
    size_t l_sizetUnits = l_strOut.size() / 2;
    // With a null destination only the count is returned, which lets a caller size a buffer first.
    if (a_wszDst != nullptr)
    {
        // The size check runs before anything is written, so on ERANGE the destination is
        // untouched.
        if (l_sizetUnits > a_sizetDst)
        {
            errno = ERANGE;
            SetLastErrorFromSystem();
            return false;
        }
        for (size_t l_i = 0; l_i < l_sizetUnits; ++l_i)
        {
            // Little-endian pairs: bytes 0x41 0x00 give the unit 0x0041.
            a_wszDst[l_i] = static_cast<char16_t>(static_cast<unsigned char>(l_strOut[2 * l_i]) |
                                                  (static_cast<unsigned char>(l_strOut[2 * l_i + 1]) << 8));
        }
    }
    if (a_psizetOut != nullptr)
    {
        *a_psizetOut = l_sizetUnits;
    }
    return true;
}

bool Utf16ToCodePage(uint32_t a_u32CodePage, const char16_t* a_wszSrc, size_t a_sizetSrc, char* a_szDst,
                     size_t a_sizetDst, size_t* a_psizetOut)
{
    if (a_psizetOut != nullptr)
    {
        *a_psizetOut = 0;
    }
    const char* l_szName = IconvName(a_u32CodePage);
    if (l_szName == nullptr || a_wszSrc == nullptr)
    {
        errno = EINVAL;
        SetLastErrorFromSystem();
        return false;
    }
    std::string l_strIn;
    l_strIn.reserve(a_sizetSrc * 2);
    // Each unit is sent low byte first to match UTF-16LE; 0x20AC becomes the bytes 0xAC, 0x20.
    for (size_t l_i = 0; l_i < a_sizetSrc; ++l_i)
    {
        l_strIn.push_back(static_cast<char>(a_wszSrc[l_i] & 0xff));
        l_strIn.push_back(static_cast<char>(a_wszSrc[l_i] >> 8));
    }
    std::string l_strOut;
    if (!Run(l_szName, "UTF-16LE", l_strIn.data(), l_strIn.size(), &l_strOut))
    {
        SetLastErrorFromSystem();
        return false;
    }
    if (a_szDst != nullptr)
    {
        if (l_strOut.size() > a_sizetDst)
        {
            errno = ERANGE;
            SetLastErrorFromSystem();
            return false;
        }
        // Exactly the converted bytes are copied, with no terminating zero added.
        memcpy(a_szDst, l_strOut.data(), l_strOut.size());
    }
    if (a_psizetOut != nullptr)
    {
        *a_psizetOut = l_strOut.size();
    }
    return true;
}

uint32_t LocaleMeasurementSystem()
{
    locale_t l_locale = newlocale(LC_MEASUREMENT_MASK, "", static_cast<locale_t>(nullptr));
    if (l_locale == static_cast<locale_t>(nullptr))
    {
        SetLastErrorFromSystem();
        return 0;
    }
    const char* l_sz = nl_langinfo_l(_NL_MEASUREMENT_MEASUREMENT, l_locale);
    // Only the first byte of the returned text is read, as a number rather than a character.
    uint32_t l_u32 = l_sz != nullptr ? static_cast<unsigned char>(l_sz[0]) : 0;
    freelocale(l_locale);
    // Any value other than 1 or 2 is reported as 0, the same result as a locale that cannot be
    // made.
    return l_u32 == 1 || l_u32 == 2 ? l_u32 : 0;
}
} // namespace plat
