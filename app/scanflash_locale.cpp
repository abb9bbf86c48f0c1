/*
 * Maps a locale name to a numeric language id by prefix lookup in a fixed table.
 * ScanFlashUiLanguage reads the locale variables in precedence order and falls back to 0x0409 when
 * none is set or the one found is unknown.
 */
#include "scanflash_locale.h"

#include <cstring>
#include <string>

#include "scanflash_text.h"
#include "ui/ui_sys.h"

namespace
{
struct LocaleRow
{
    const char* szName; // "ll" or "ll_CC"
    uint16_t u16Language;
};

// Longest match first: "ll_CC" rows before the "ll" row of the same language.
const LocaleRow k_alocalerow[] = {
    {"zh_TW", 0x0404}, {"zh_HK", 0x0C04}, {"zh_MO", 0x1404}, {"zh_SG", 0x1004}, {"zh_CN", 0x0804},
    {"zh", 0x0804},    {"pt_BR", 0x0416}, {"pt", 0x0816},    {"es_MX", 0x080A}, {"es", 0x0C0A},
    {"en_GB", 0x0809}, {"en", 0x0409},    {"de_AT", 0x0C07}, {"de_CH", 0x0807}, {"de", 0x0407},
    {"fr_CA", 0x0C0C}, {"fr_BE", 0x080C}, {"fr_CH", 0x100C}, {"fr", 0x040C},    {"nl_BE", 0x0813},
    {"nl", 0x0413},    {"it", 0x0410},    {"ja", 0x0411},    {"ko", 0x0412},    {"ru", 0x0419},
    {"tr", 0x041F},    {"cs", 0x0405},    {"pl", 0x0415},    {"hu", 0x040E},    {"ro", 0x0418},
    {"el", 0x0408},    {"ar", 0x0401},    {"sv", 0x041D},    {"da", 0x0406},    {"fi", 0x040B},
    {"nb", 0x0414},    {"no", 0x0414},    {"uk", 0x0422},    {"he", 0x040D},    {"th", 0x041E},
    {"sk", 0x041B},    {"sl", 0x0424},    {"hr", 0x041A},    {"bg", 0x0402},
};
} // namespace

uint16_t LocaleNameToLanguage(const char* a_szLocale)
{
    if (a_szLocale == nullptr)
    {
        return 0;
    }
    std::string l_name = a_szLocale;
    // Drops the codeset and modifier: "de_DE.UTF-8" becomes "de_DE", "sr@latin" becomes "sr".
    l_name = l_name.substr(0, l_name.find_first_of(".@"));
    if (l_name == "C" || l_name == "POSIX")
    {
        return 0x0409;
    }
    for (const LocaleRow& l_row : k_alocalerow)
    {
        size_t l_len = std::strlen(l_row.szName);
        // A row matches when it is a prefix ending at the name's end or at a '_'. "de_DE" passes
        // over "de_AT" and "de_CH" and matches "de"; "nbx" does not match "nb".
        if (l_name.compare(0, l_len, l_row.szName) == 0 && (l_name.size() == l_len || l_name[l_len] == '_'))
        {
            return l_row.u16Language;
        }
    }
    return 0;
}

uint16_t ScanFlashUiLanguage()
{
    // The first of LANGUAGE's list, then the locale categories in the order of precedence.
    const char* const l_aszVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    // Only the first variable that is set and non-empty counts. An unknown value there gives
    // 0x0409 without trying the later variables.
    for (const char* l_szVariable : l_aszVariables)
    {
        char l_szValue[256] = "";
        if (!uisys::GetEnv(l_szVariable, l_szValue, sizeof(l_szValue)) || l_szValue[0] == '\0')
        {
            continue;
        }
        // Only the first entry of a colon-separated list is used: "fr_CA:fr" becomes "fr_CA".
        char* l_pColon = std::strchr(l_szValue, ':');
        if (l_pColon != nullptr)
        {
            *l_pColon = '\0';
        }
        uint16_t l_u16Language = LocaleNameToLanguage(l_szValue);
        return l_u16Language != 0 ? l_u16Language : 0x0409;
    }
    return 0x0409;
}
