// The localized loader: the string block of the user's language, read directly, converted
// for display; the ordinary string load (English) when that block is missing.
#include "scanflash_text.h"

#include <cstring>

#include "os_coslog.h"
#include "res_strings.h"
#include "os_coslocale.h"

namespace
{
// Display conversion. Texts are shown in the locale's character set, which is UTF-8 here;
// false when the result does not fit (a_sizetOut includes the terminating zero).
bool ConvertForDisplay(const char16_t* a_pu16, size_t a_sizetUnits, char* a_szOut, size_t a_sizetOut)
{
    // The locale service's converter is used when it runs. A result that fills the whole buffer
    // counts as not fitting, since the terminator needs one more byte.
    if (g_poslocale != nullptr)
    {
        int32_t l_lBytes =
            g_poslocale->CopyUtf8FromUnicode(a_szOut, a_sizetOut, a_pu16, static_cast<int32_t>(a_sizetUnits));
        if (l_lBytes <= 0 || static_cast<size_t>(l_lBytes) >= a_sizetOut)
        {
            return false;
        }
        a_szOut[l_lBytes] = '\0';
        return true;
    }
    // Before the services run (tests of this module alone).
    size_t l_n = 0;
    for (size_t l_i = 0; l_i < a_sizetUnits; ++l_i)
    {
        uint32_t l_cp = a_pu16[l_i];
        // A high surrogate followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600, which is written as four bytes.
        if (l_cp >= 0xD800 && l_cp < 0xDC00 && l_i + 1 < a_sizetUnits && a_pu16[l_i + 1] >= 0xDC00 &&
            a_pu16[l_i + 1] < 0xE000)
        {
            l_cp = 0x10000 + ((l_cp - 0xD800) << 10) + (a_pu16[++l_i] - 0xDC00);
        }
        else if (l_cp >= 0xD800 && l_cp < 0xE000)
        {
            return false; // a lone surrogate cannot be expressed
        }
        char l_ach[4];
        size_t l_len;
        if (l_cp < 0x80)
        {
            l_ach[0] = static_cast<char>(l_cp);
            l_len = 1;
        }
        else if (l_cp < 0x800)
        {
            // Two bytes, e.g. 0xE9 becomes C3 A9.
            l_ach[0] = static_cast<char>(0xC0 | (l_cp >> 6));
            l_ach[1] = static_cast<char>(0x80 | (l_cp & 0x3F));
            l_len = 2;
        }
        else if (l_cp < 0x10000)
        {
            l_ach[0] = static_cast<char>(0xE0 | (l_cp >> 12));
            l_ach[1] = static_cast<char>(0x80 | ((l_cp >> 6) & 0x3F));
            l_ach[2] = static_cast<char>(0x80 | (l_cp & 0x3F));
            l_len = 3;
        }
        else
        {
            l_ach[0] = static_cast<char>(0xF0 | (l_cp >> 18));
            l_ach[1] = static_cast<char>(0x80 | ((l_cp >> 12) & 0x3F));
            l_ach[2] = static_cast<char>(0x80 | ((l_cp >> 6) & 0x3F));
            l_ach[3] = static_cast<char>(0x80 | (l_cp & 0x3F));
            l_len = 4;
        }
        // The +1 reserves the terminator. On overflow false is returned, and bytes already written
        // stay unterminated.
        if (l_n + l_len + 1 > a_sizetOut)
        {
            return false;
        }
        std::memcpy(a_szOut + l_n, l_ach, l_len);
        l_n += l_len;
    }
    a_szOut[l_n] = '\0';
    return true;
}

// The entry of a string id inside its block; false when the block is malformed.
bool FindEntry(const ResStringBlock* a_pblock, uint16_t a_u16Id, const char16_t** a_ppu16,
               size_t* a_psizetUnits)
{
    // A block holds 16 entries, each a length unit followed by that many UTF-16 units. Earlier
    // entries are skipped by their lengths: id 138 is entry 138 % 16 = 10 of block 138 / 16 + 1 =
    // 9.
    size_t l_pos = 0;
    for (uint32_t l_index = 0; l_index < 16; ++l_index)
    {
        // Every read is checked against the block size, so a truncated block gives false instead
        // of reading past its end.
        if (l_pos >= a_pblock->sizetUnits)
        {
            return false;
        }
        size_t l_len = a_pblock->pu16Units[l_pos++];
        if (l_pos + l_len > a_pblock->sizetUnits)
        {
            return false;
        }
        // A zero-length entry is found too, with 0 units.
        if (l_index == a_u16Id % 16u)
        {
            *a_ppu16 = a_pblock->pu16Units + l_pos;
            *a_psizetUnits = l_len;
            return true;
        }
        l_pos += l_len;
    }
    return false;
}

// The ordinary string load: the neutral (English) table, cut to fit at a character boundary.
char* PlainLoad(uint16_t a_u16Id, char* a_szBuffer)
{
    a_szBuffer[0] = '\0';
    // Always the 1033 table (the same number as the 0x0409 default), with the same block
    // arithmetic as the localized load.
    const ResStringBlock* l_pblock = ResStringBlockFind(1033, static_cast<uint16_t>(a_u16Id / 16u + 1u));
    const char16_t* l_pu16 = nullptr;
    size_t l_sizetUnits = 0;
    if (l_pblock == nullptr || !FindEntry(l_pblock, a_u16Id, &l_pu16, &l_sizetUnits))
    {
        return a_szBuffer;
    }
    // Drops one UTF-16 unit at a time until the text fits, so a long text is cut rather than lost.
    // A cut that leaves a lone high surrogate fails, and one more unit is dropped.
    while (l_sizetUnits > 0 && !ConvertForDisplay(l_pu16, l_sizetUnits, a_szBuffer, SCANFLASH_TEXT_SIZE))
    {
        --l_sizetUnits;
    }
    // Every length failed or the entry was empty. The buffer is reset because a failed attempt may
    // have left unterminated bytes.
    if (l_sizetUnits == 0)
    {
        a_szBuffer[0] = '\0';
    }
    return a_szBuffer;
}

// Which sublanguage block to search for a primary language, and its code page.
struct LanguageRow
{
    uint16_t u16Primary;
    uint16_t u16Sublanguage;
    uint32_t u32CodePage;
};

const LanguageRow k_alanguagerow[] = {
    {1, 1, 1256}, {5, 1, 1250},  {8, 1, 1253},  {14, 1, 1250}, {17, 1, 932},
    {18, 1, 949}, {21, 1, 1250}, {24, 1, 1250}, {25, 1, 1251}, {31, 1, 1254},
};

// The system's default 8-bit code page stands for the rows without one.
constexpr uint32_t k_u32DefaultCodePage = 1252;
} // namespace

void LocalizedLanguageLookup(uint16_t a_u16Language, uint16_t* a_pu16Block, uint32_t* a_pu32CodePage)
{
    // The low 10 bits are the primary language and the high 6 bits the sublanguage: 0x0C04 gives
    // primary 4 and sub 3.
    uint16_t l_u16Primary = a_u16Language & 0x3FF;
    uint16_t l_u16Sub = a_u16Language >> 10;
    uint16_t l_u16SubSearched = 1;
    uint32_t l_u32CodePage = k_u32DefaultCodePage;
    // Primary 4 picks a block by sublanguage. Subs 1, 3 and 5 search sub 1 with code page 950; any
    // other sub searches sub 2 with 936. So 0x0C04 searches 0x0404.
    if (l_u16Primary == 4)
    {
        bool l_bTraditional = l_u16Sub == 1 || l_u16Sub == 3 || l_u16Sub == 5;
        l_u16SubSearched = l_bTraditional ? 1 : 2;
        l_u32CodePage = l_bTraditional ? 950 : 936;
    }
    else
    {
        // Other primaries always search sub 1; those not in the table get the default code page.
        // Example: 0x0807 is primary 7, sub 2, which gives block 0x0407 and 1252.
        for (const LanguageRow& l_row : k_alanguagerow)
        {
            if (l_row.u16Primary == l_u16Primary)
            {
                l_u16SubSearched = l_row.u16Sublanguage;
                l_u32CodePage = l_row.u32CodePage;
            }
        }
    }
    if (a_pu16Block != nullptr)
    {
        *a_pu16Block = static_cast<uint16_t>(l_u16Primary | (l_u16SubSearched << 10));
    }
    if (a_pu32CodePage != nullptr)
    {
        *a_pu32CodePage = l_u32CodePage;
    }
}

// Tries the block chosen by LocalizedLanguageLookup. A missing block, a missing entry or a text
// that does not fit falls back to PlainLoad, which cuts the text instead.
char* LoadLocalizedTextFor(uint16_t a_u16Language, uint16_t a_u16Id, char* a_szBuffer)
{
    if (a_szBuffer == nullptr)
    {
        OSLOG(64, "a_szBuffer is null...");
        return a_szBuffer;
    }
    uint16_t l_u16Block = 0;
    uint32_t l_u32CodePage = 0;
    LocalizedLanguageLookup(a_u16Language, &l_u16Block, &l_u32CodePage);
    const ResStringBlock* l_pblock =
        ResStringBlockFind(l_u16Block, static_cast<uint16_t>(a_u16Id / 16u + 1u));
    const char16_t* l_pu16 = nullptr;
    size_t l_sizetUnits = 0;
    if (l_pblock == nullptr || !FindEntry(l_pblock, a_u16Id, &l_pu16, &l_sizetUnits))
    {
        return PlainLoad(a_u16Id, a_szBuffer);
    }
    a_szBuffer[0] = '\0';
    if (l_sizetUnits == 0)
    {
        // An empty localized entry gives an empty text and does not fall back to the English
        // table.
        return a_szBuffer;
    }
    if (!ConvertForDisplay(l_pu16, l_sizetUnits, a_szBuffer, SCANFLASH_TEXT_SIZE))
    {
        return PlainLoad(a_u16Id, a_szBuffer);
    }
    return a_szBuffer;
}

uint16_t ScanFlashUiLanguage()
{
    // The locale service's user language id, cut to 16 bits.
    return static_cast<uint16_t>(OsLocaleUserLanguageId());
}

char* LoadLocalizedText(uint16_t a_u16Id, char* a_szBuffer)
{
    return LoadLocalizedTextFor(ScanFlashUiLanguage(), a_u16Id, a_szBuffer);
}
