/*
 * Maps between the program's language numbers (1-based rows of s_oslanguagelookup), platform
 * language ids, "L_xx_yyy" names, TWAIN names and environment locale strings, and converts text
 * between UTF-8, UTF-16 and the code page of the chosen row. A COsLocale keeps one row number in
 * its impl. SetLanguage stores that row's lUsedAs, so every getter and code-page conversion reads
 * the row a language is used as, not the row that was asked for. The free lookups search rows 1 to
 * kLastLanguage and so skip the end marker. The two conversions that stage text in UTF-16 use
 * static scratch buffers, each behind its own spin lock. Environment variables supply the user's
 * language id and, where the platform reports none, the measurement system.
 */
#include "os_coslocale.h"

#include "os_coscfg.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cossync.h"
#include "os_cosstring.h"
#include "platform/platform.h"

// clang-format off
const OsLanguageLookup s_oslanguagelookup[OS_LANGUAGE_ROWS] = {
    {1, "", 0x0000, 0, "0", "0", "0"}, // 1: neutral
    {49, "L_AF_XXX", 0x0036, 1252, "TWLG_AFRIKAANS", "???", "???"}, // 2
    {49, "L_SQ_ALB", 0x001c, 1250, "TWLG_ALBANIA", "???", "???"}, // 3
    {4, "L_AR_ARB", 0x0001, 1256, "TWLG_ARABIC", "arabic", "???"}, // 4
    {4, "L_AR_DZA", 0x1401, 1256, "TWLG_ARABIC_ALGERIA", "arabic", "dza"}, // 5
    {4, "L_AR_BHR", 0x3c01, 1256, "TWLG_ARABIC_BAHRAIN", "arabic", "bhr"}, // 6
    {4, "L_AR_EGY", 0x0c01, 1256, "TWLG_ARABIC_EGYPT", "arabic", "egy"}, // 7
    {4, "L_AR_IRQ", 0x0801, 1256, "TWLG_ARABIC_IRAQ", "arabic", "irq"}, // 8
    {4, "L_AR_JOR", 0x2c01, 1256, "TWLG_ARABIC_JORDAN", "arabic", "jor"}, // 9
    {4, "L_AR_KWT", 0x3401, 1256, "TWLG_ARABIC_KUWAIT", "arabic", "kwt"}, // 10
    {4, "L_AR_LBN", 0x3001, 1256, "TWLG_ARABIC_LEBANON", "arabic", "lbn"}, // 11
    {4, "L_AR_LBY", 0x1001, 1256, "TWLG_ARABIC_LIBYA", "arabic", "lby"}, // 12
    {4, "L_AR_MAR", 0x1801, 1256, "TWLG_ARABIC_MOROCCO", "arabic", "mar"}, // 13
    {4, "L_AR_OMN", 0x2001, 1256, "TWLG_ARABIC_OMAN", "arabic", "omn"}, // 14
    {4, "L_AR_QAT", 0x4001, 1256, "TWLG_ARABIC_QATAR", "arabic", "qat"}, // 15
    {4, "L_AR_SAU", 0x0401, 1256, "TWLG_ARABIC_SAUDIARABIA", "arabic", "sau"}, // 16
    {4, "L_AR_SYR", 0x2801, 1256, "TWLG_ARABIC_SYRIA", "arabic", "syr"}, // 17
    {4, "L_AR_TUN", 0x1c01, 1256, "TWLG_ARABIC_TUNISIA", "arabic", "tun"}, // 18
    {4, "L_AR_ARE", 0x3801, 1256, "TWLG_ARABIC_UAE", "arabic", "are"}, // 19
    {4, "L_AR_YEM", 0x2401, 1256, "TWLG_ARABIC_YEMEN", "arabic", "yem"}, // 20
    {49, "L_EU_ZZZ", 0x004d, 1252, "TWLG_ASSAMESE", "???", "???"}, // 21
    {49, "L_EU_XXX", 0x002d, 1252, "TWLG_BASQUE", "???", "???"}, // 22
    {49, "L_EU_ZZZ", 0x0045, 1252, "TWLG_BENGALI", "???", "???"}, // 23
    {49, "L_EU_ZZZ", 0x270f, 1252, "TWLG_BIHARI", "???", "???"}, // 24
    {49, "L_EU_ZZZ", 0x270f, 1252, "TWLG_BODO", "???", "???"}, // 25
    {49, "L_BG_BGR", 0x0002, 1251, "TWLG_BULGARIAN", "???", "???"}, // 26
    {49, "L_XX_XXX", 0x0023, 1251, "TWLG_BELARUSIAN", "???", "???"}, // 27
    {49, "L_CA_XXX", 0x0003, 1252, "TWLG_CATALAN", "???", "???"}, // 28
    {29, "L_CH_CHN", 0x0004, 936, "TWLG_CHINESE", "chinese-simplified", "chn"}, // 29
    {34, "L_CH_HKG", 0x0c04, 950, "TWLG_CHINESE_HONGKONG", "chinese-traditional", "twn"}, // 30
    {29, "L_CH_PRC", 0x0804, 936, "TWLG_CHINESE_PRC", "chinese-simplified", "chn"}, // 31
    {29, "L_CH_CHN", 0x0804, 936, "TWLG_CHINESE_SIMPLIFIED", "chinese-simplified", "chn"}, // 32
    {29, "L_CH_SGP", 0x1004, 936, "TWLG_CHINESE_SINGAPORE", "chinese-simplified", "sgp"}, // 33
    {34, "L_CH_TWN", 0x0404, 950, "TWLG_CHINESE_TAIWAN", "chinese-traditional", "twn"}, // 34
    {34, "L_CH_TWN", 0x0404, 950, "TWLG_CHINESE_TRADITIONAL", "chinese-traditional", "twn"}, // 35
    {49, "L_HR_HRV", 0x001a, 1250, "TWLG_CROATIA", "???", "???"}, // 36
    {37, "L_CS_CZE", 0x0405, 1250, "TWLG_CZECH", "czech", "cze"}, // 37
    {49, "L_DA_DNK", 0x0006, 1252, "TWLG_DANISH", "danish", "dnk"}, // 38
    {49, "L_EU_ZZZ", 0x270f, 1252, "TWLG_DOGRI", "???", "???"}, // 39
    {40, "L_NL_NLD", 0x0413, 1252, "TWLG_DUTCH", "dutch", "nld"}, // 40
    {40, "L_NL_BEL", 0x0813, 1252, "TWLG_DUTCH_BELGIAN", "dutch", "bel"}, // 41
    {49, "L_EN_USA", 0x0009, 1252, "TWLG_ENGLISH", "english", "???"}, // 42
    {49, "L_EN_AUS", 0x0c09, 1252, "TWLG_ENGLISH_AUSTRALIAN", "english", "aus"}, // 43
    {49, "L_EN_CAN", 0x1009, 1252, "TWLG_ENGLISH_CANADIAN", "english", "can"}, // 44
    {49, "L_EN_IRL", 0x1809, 1252, "TWLG_ENGLISH_IRELAND", "english", "irl"}, // 45
    {49, "L_EN_NZL", 0x1409, 1252, "TWLG_ENGLISH_NEWZEALAND", "english", "nzl"}, // 46
    {49, "L_EN_ZAF", 0x1c09, 1252, "TWLG_ENGLISH_SOUTHAFRICA", "english", "zaf"}, // 47
    {49, "L_EN_GBR", 0x0809, 1252, "TWLG_ENGLISH_UK", "english", "gbr"}, // 48
    {49, "L_EN_USA", 0x0409, 1252, "TWLG_ENGLISH_USA", "english", "usa"}, // 49
    {49, "L_ET_EST", 0x0025, 1257, "TWLG_ESTONIAN", "???", "est"}, // 50
    {49, "L_FO_FRO", 0x0038, 1250, "TWLG_FAEROESE", "???", "???"}, // 51
    {49, "L_XX_XXX", 0x0029, 1256, "TWLG_FARSI", "???", "???"}, // 52
    {49, "L_FI_FIN", 0x000b, 1252, "TWLG_FINNISH", "finnish", "fin"}, // 53
    {54, "L_FR_FRA", 0x040c, 1252, "TWLG_FRENCH", "french", "fra"}, // 54
    {54, "L_FR_BEL", 0x080c, 1252, "TWLG_FRENCH_BELGIAN", "french-belgian", "bel"}, // 55
    {54, "L_FR_CAN", 0x0c0c, 1252, "TWLG_FRENCH_CANADIAN", "french-canadian", "can"}, // 56
    {54, "L_FR_LUX", 0x140c, 1252, "TWLG_FRENCH_LUXEMBOURG", "french", "lux"}, // 57
    {54, "L_FR_CHE", 0x100c, 1252, "TWLG_FRENCH_SWISS", "french-swiss", "che"}, // 58
    {59, "L_DE_DEU", 0x0407, 1252, "TWLG_GERMAN", "german", "deu"}, // 59
    {59, "L_DE_AUT", 0x0c07, 1252, "TWLG_GERMAN_AUSTRIAN", "german-austrian", "aut"}, // 60
    {59, "L_DE_LIE", 0x1407, 1252, "TWLG_GERMAN_LIECHTENSTEIN", "german", "lie"}, // 61
    {59, "L_DE_LUX", 0x1007, 1252, "TWLG_GERMAN_LUXEMBOURG", "german", "lux"}, // 62
    {59, "L_DE_CHE", 0x0807, 1252, "TWLG_GERMAN_SWISS", "german-swiss", "che"}, // 63
    {64, "L_EL_GRC", 0x0408, 1253, "TWLG_GREEK", "greek", "grc"}, // 64
    {49, "L_EU_ZZZ", 0x0047, 1252, "TWLG_GUJARATI", "???", "???"}, // 65
    {49, "L_EU_ZZZ", 0x270f, 1252, "TWLG_HARYANVI", "???", "???"}, // 66
    {49, "L_HE_ISR", 0x000d, 1255, "TWLG_HEBREW", "???", "???"}, // 67
    {49, "L_EU_ZZZ", 0x0039, 1252, "TWLG_HINDI", "???", "???"}, // 68
    {49, "L_HU_HUN", 0x000e, 1250, "TWLG_HUNGARIAN", "hungarian", "hun"}, // 69
    {49, "L_IS_ISL", 0x000f, 1252, "TWLG_ICELANDIC", "icelandic", "isl"}, // 70
    {49, "L_ID_IDN", 0x0021, 1252, "TWLG_INDONESIAN", "???", "???"}, // 71
    {72, "L_IT_ITA", 0x0410, 1252, "TWLG_ITALIAN", "italian", "ita"}, // 72
    {72, "L_IT_CHE", 0x0810, 1252, "TWLG_ITALIAN_SWISS", "italian-swiss", "che"}, // 73
    {74, "L_JA_JPN", 0x0411, 932, "TWLG_JAPANESE", "japanese", "jpn"}, // 74
    {49, "L_EU_ZZZ", 0x004b, 1252, "TWLG_KANNADA", "???", "???"}, // 75
    {49, "L_EU_ZZZ", 0x0060, 1252, "TWLG_KASHMIRI", "???", "???"}, // 76
    {77, "L_KO_KOR", 0x0412, 949, "TWLG_KOREAN", "korean", "kor"}, // 77
    {49, "L_KO_XXX", 0x0412, 1361, "TWLG_KOREAN_JOHAB", "korean", "???"}, // 78
    {49, "L_LV_LVA", 0x0026, 1257, "TWLG_LATVIAN", "???", "???"}, // 79
    {49, "L_LT_LTU", 0x0027, 1257, "TWLG_LITHUANIAN", "???", "???"}, // 80
    {49, "L_EU_ZZZ", 0x004c, 1252, "TWLG_MALAYALAM", "???", "???"}, // 81
    {49, "L_EU_ZZZ", 0x004e, 1252, "TWLG_MARATHI", "???", "???"}, // 82
    {49, "L_EU_ZZZ", 0x270f, 1252, "TWLG_MARWARI", "???", "???"}, // 83
    {49, "L_EU_ZZZ", 0x270f, 1252, "TWLG_MEGHALAYAN", "???", "???"}, // 84
    {49, "L_EU_ZZZ", 0x270f, 1252, "TWLG_MIZO", "???", "???"}, // 85
    {49, "L_EU_ZZZ", 0x270f, 1252, "TWLG_NAGA", "???", "???"}, // 86
    {49, "L_NO_NOR", 0x0014, 1252, "TWLG_NORWEGIAN", "norwegian", "nor"}, // 87
    {49, "L_NB_NOR", 0x0414, 1252, "TWLG_NORWEGIAN_BOKMAL", "norwegian-bokmal", "nor"}, // 88
    {49, "L_NN_NOR", 0x0814, 1252, "TWLG_NORWEGIAN_NYNORSK", "norwegian-nynorsk", "nor"}, // 89
    {49, "L_EU_ZZZ", 0x270f, 1252, "TWLG_ORISSI", "???", "???"}, // 90
    {91, "L_PL_POL", 0x0015, 1250, "TWLG_POLISH", "polish", "pol"}, // 91
    {92, "L_PT_PRT", 0x0816, 1250, "TWLG_PORTUGUESE", "portuguese", "prt"}, // 92
    {93, "L_PT_BRA", 0x0416, 1252, "TWLG_PORTUGUESE_BRAZIL", "portuguese-brazil", "bra"}, // 93
    {49, "L_EU_ZZZ", 0x0046, 1252, "TWLG_PUNJABI", "???", "???"}, // 94
    {49, "L_EU_ZZZ", 0x270f, 1252, "TWLG_PUSHTU", "???", "???"}, // 95
    {49, "L_RO_ROU", 0x0018, 1250, "TWLG_ROMANIAN", "???", "???"}, // 96
    {97, "L_RU_RUS", 0x0419, 1251, "TWLG_RUSSIAN", "russian", "rus"}, // 97
    {49, "L_EU_ZZZ", 0x0c1a, 1252, "TWLG_SERBIAN_CYRILLIC", "???", "???"}, // 98
    {49, "L_SR_YUG", 0x081a, 1250, "TWLG_SERBIAN_LATIN", "???", "???"}, // 99
    {49, "L_EU_ZZZ", 0x270f, 1252, "TWLG_SIKKIMI", "???", "???"}, // 100
    {49, "L_SK_SVK", 0x001b, 1250, "TWLG_SLOVAK", "slovak", "svk"}, // 101
    {49, "L_SL_SVN", 0x0024, 1250, "TWLG_SLOVENIAN", "???", "???"}, // 102
    {103, "L_ES_ESP", 0x040a, 1252, "TWLG_SPANISH", "spanish", "esp"}, // 103
    {103, "L_ES_MEX", 0x080a, 1252, "TWLG_SPANISH_MEXICAN", "spanish-mexican", "mex"}, // 104
    {103, "L_ES_ESP", 0x0c0a, 1252, "TWLG_SPANISH_MODERN", "spanish-modern", "esp"}, // 105
    {49, "L_SV_SWE", 0x041d, 1252, "TWLG_SWEDISH", "swedish", "swe"}, // 106
    {49, "L_EU_ZZZ", 0x081d, 1252, "TWLG_SWEDISH_FINLAND", "swedish", "???"}, // 107
    {49, "L_EU_ZZZ", 0x0049, 1252, "TWLG_TAMIL", "???", "???"}, // 108
    {49, "L_EU_ZZZ", 0x004a, 1252, "TWLG_TELUGU", "???", "???"}, // 109
    {49, "L_TH_THA", 0x001e, 874, "TWLG_THAI", "???", "???"}, // 110
    {49, "L_EU_ZZZ", 0x270f, 1252, "TWLG_TRIPURI", "???", "???"}, // 111
    {112, "L_TR_TUR", 0x041f, 1254, "TWLG_TURKISH", "turkish", "tur"}, // 112
    {49, "L_UK_UKR", 0x0022, 1251, "TWLG_UKRANIAN", "???", "???"}, // 113
    {49, "L_EU_ZZZ", 0x0020, 1252, "TWLG_URDU", "???", "???"}, // 114
    {49, "L_EU_ZZZ", 0x002a, 1252, "TWLG_VIETNAMESE", "???", "???"}, // 115
    {116, "", 0x0000, 0, "", "", ""}, // 116: end marker
};
// clang-format on

COsLocale* g_poslocale = nullptr;

// Holds the row number the locale uses. It always holds an lUsedAs value, so getters index the
// table with it directly.
class COsLocaleImpl
{
public:
    // The default gives every getter a valid row before any SetLanguage call.
    int32_t lLanguage = OS_LANGUAGE_ENGLISH_USA;
};

namespace
{
// Rows that lookups search: the end marker is not a language.
constexpr int32_t kLastLanguage = 115;

// Locale language and country to the platform's language id; a null country is the
// language's default.
struct LocaleIdRow
{
    // A lowercase language code, compared with the lowercased language parsed from a locale
    // string.
    const char* szLanguage;
    // An uppercase territory, or "latin" for the modifier. Null marks the language's default id.
    const char* szCountry;
    uint32_t u32Id;
};

// clang-format off
const LocaleIdRow s_alocaleidrow[] = {
    {"af", nullptr, 0x0436},
    {"sq", nullptr, 0x041c},
    {"ar", nullptr, 0x0401},
    {"ar", "SA", 0x0401},
    {"ar", "IQ", 0x0801},
    {"ar", "EG", 0x0c01},
    {"ar", "LY", 0x1001},
    {"ar", "DZ", 0x1401},
    {"ar", "MA", 0x1801},
    {"ar", "TN", 0x1c01},
    {"ar", "OM", 0x2001},
    {"ar", "YE", 0x2401},
    {"ar", "SY", 0x2801},
    {"ar", "JO", 0x2c01},
    {"ar", "LB", 0x3001},
    {"ar", "KW", 0x3401},
    {"ar", "AE", 0x3801},
    {"ar", "BH", 0x3c01},
    {"ar", "QA", 0x4001},
    {"as", nullptr, 0x044d},
    {"eu", nullptr, 0x042d},
    {"bn", nullptr, 0x0445},
    {"bn", "BD", 0x0845},
    {"bg", nullptr, 0x0402},
    {"be", nullptr, 0x0423},
    {"ca", nullptr, 0x0403},
    {"zh", nullptr, 0x0804},
    {"zh", "TW", 0x0404},
    {"zh", "CN", 0x0804},
    {"zh", "HK", 0x0c04},
    {"zh", "SG", 0x1004},
    {"zh", "MO", 0x1404},
    {"hr", nullptr, 0x041a},
    {"hr", "BA", 0x101a},
    {"bs", nullptr, 0x141a},
    {"cs", nullptr, 0x0405},
    {"da", nullptr, 0x0406},
    {"nl", nullptr, 0x0413},
    {"nl", "NL", 0x0413},
    {"nl", "BE", 0x0813},
    {"en", nullptr, 0x0409},
    {"en", "US", 0x0409},
    {"en", "GB", 0x0809},
    {"en", "AU", 0x0c09},
    {"en", "CA", 0x1009},
    {"en", "NZ", 0x1409},
    {"en", "IE", 0x1809},
    {"en", "ZA", 0x1c09},
    {"en", "JM", 0x2009},
    {"en", "BZ", 0x2809},
    {"en", "TT", 0x2c09},
    {"en", "ZW", 0x3009},
    {"en", "PH", 0x3409},
    {"en", "IN", 0x4009},
    {"en", "MY", 0x4409},
    {"en", "SG", 0x4809},
    {"et", nullptr, 0x0425},
    {"fo", nullptr, 0x0438},
    {"fa", nullptr, 0x0429},
    {"fi", nullptr, 0x040b},
    {"fr", nullptr, 0x040c},
    {"fr", "FR", 0x040c},
    {"fr", "BE", 0x080c},
    {"fr", "CA", 0x0c0c},
    {"fr", "CH", 0x100c},
    {"fr", "LU", 0x140c},
    {"fr", "MC", 0x180c},
    {"de", nullptr, 0x0407},
    {"de", "DE", 0x0407},
    {"de", "CH", 0x0807},
    {"de", "AT", 0x0c07},
    {"de", "LU", 0x1007},
    {"de", "LI", 0x1407},
    {"el", nullptr, 0x0408},
    {"gu", nullptr, 0x0447},
    {"he", nullptr, 0x040d},
    {"iw", nullptr, 0x040d},
    {"hi", nullptr, 0x0439},
    {"hu", nullptr, 0x040e},
    {"is", nullptr, 0x040f},
    {"id", nullptr, 0x0421},
    {"in", nullptr, 0x0421},
    {"it", nullptr, 0x0410},
    {"it", "IT", 0x0410},
    {"it", "CH", 0x0810},
    {"ja", nullptr, 0x0411},
    {"kn", nullptr, 0x044b},
    {"ks", nullptr, 0x0460},
    {"ko", nullptr, 0x0412},
    {"lv", nullptr, 0x0426},
    {"lt", nullptr, 0x0427},
    {"ml", nullptr, 0x044c},
    {"mr", nullptr, 0x044e},
    {"nb", nullptr, 0x0414},
    {"nn", nullptr, 0x0814},
    {"no", nullptr, 0x0414},
    {"or", nullptr, 0x0448},
    {"pl", nullptr, 0x0415},
    {"pt", nullptr, 0x0416},
    {"pt", "BR", 0x0416},
    {"pt", "PT", 0x0816},
    {"pa", nullptr, 0x0446},
    {"ps", nullptr, 0x0463},
    {"ro", nullptr, 0x0418},
    {"ru", nullptr, 0x0419},
    {"sk", nullptr, 0x041b},
    {"sl", nullptr, 0x0424},
    {"es", nullptr, 0x0c0a},
    {"es", "ES", 0x0c0a},
    {"es", "MX", 0x080a},
    {"es", "GT", 0x100a},
    {"es", "CR", 0x140a},
    {"es", "PA", 0x180a},
    {"es", "DO", 0x1c0a},
    {"es", "VE", 0x200a},
    {"es", "CO", 0x240a},
    {"es", "PE", 0x280a},
    {"es", "AR", 0x2c0a},
    {"es", "EC", 0x300a},
    {"es", "CL", 0x340a},
    {"es", "UY", 0x380a},
    {"es", "PY", 0x3c0a},
    {"es", "BO", 0x400a},
    {"es", "SV", 0x440a},
    {"es", "HN", 0x480a},
    {"es", "NI", 0x4c0a},
    {"es", "PR", 0x500a},
    {"es", "US", 0x540a},
    {"sv", nullptr, 0x041d},
    {"sv", "SE", 0x041d},
    {"sv", "FI", 0x081d},
    {"ta", nullptr, 0x0449},
    {"te", nullptr, 0x044a},
    {"th", nullptr, 0x041e},
    {"tr", nullptr, 0x041f},
    {"uk", nullptr, 0x0422},
    {"ur", nullptr, 0x0420},
    {"vi", nullptr, 0x042a},
    {"ms", nullptr, 0x043e},
    {"ms", "BN", 0x083e},
    {"sw", nullptr, 0x0441},
    {"ga", nullptr, 0x083c},
    {"cy", nullptr, 0x0452},
    {"gl", nullptr, 0x0456},
    {"mk", nullptr, 0x042f},
    {"hy", nullptr, 0x042b},
    {"ka", nullptr, 0x0437},
    {"kk", nullptr, 0x043f},
    {"mt", nullptr, 0x043a},
    {"ne", nullptr, 0x0461},
    {"si", nullptr, 0x045b},
    {"km", nullptr, 0x0453},
    {"lo", nullptr, 0x0454},
    {"am", nullptr, 0x045e},
    {"fil", nullptr, 0x0464},
    {"tl", nullptr, 0x0464},
    {"lb", nullptr, 0x046e},
    {"az", nullptr, 0x042c},
    {"uz", nullptr, 0x0443},
    {"mn", nullptr, 0x0450},
    {"tt", nullptr, 0x0444},
    {"sr", nullptr, 0x0c1a},
    {"sr", "latin", 0x081a}, // the "@latin" modifier
};
// clang-format on

bool EqualNoCase(const char* a_sz1, const char* a_sz2)
{
    // Compares ASCII case-insensitively and also requires equal length: "L_EN" against "l_en" is
    // true, and "L_EN" against "L_ENG" is false at the final compare of 0 with 'G'.
    for (; *a_sz1 != 0 && *a_sz2 != 0; ++a_sz1, ++a_sz2)
    {
        if (tolower(static_cast<unsigned char>(*a_sz1)) != tolower(static_cast<unsigned char>(*a_sz2)))
        {
            return false;
        }
    }
    return *a_sz1 == *a_sz2;
}

// A text for a log line where the caller passed null.
const char* Shown(const char* a_sz)
{
    return a_sz != nullptr ? a_sz : "(null)";
}

std::string Shown16(const char16_t* a_wsz)
{
    // Returning std::string copies the local buffer, so a caller's c_str() stays valid to the end
    // of its full expression.
    char l_sz[1024];
    OsStrUtf16ForLog(l_sz, sizeof(l_sz), a_wsz);
    return l_sz;
}

int32_t ToCount(size_t a_sizet)
{
    // A count above INT32_MAX becomes 0, the same value the callers return on failure.
    return a_sizet > static_cast<size_t>(INT32_MAX) ? 0 : static_cast<int32_t>(a_sizet);
}

// The scratch buffers of the two conversions that pass through UTF-16, each under its lock.
constexpr size_t kScratchUnits = 16384 / sizeof(char16_t);
// Each scratch buffer has its own lock, so the two conversions do not block each other. Calls to
// the same conversion are serialized across all COsLocale objects.
OsSpinLock s_oslockUtf8FromMultibyte = 0;
char16_t s_awcUtf8FromMultibyte[kScratchUnits];
OsSpinLock s_oslockMultibyteFromUtf8 = 0;
char16_t s_awcMultibyteFromUtf8[kScratchUnits];

// UTF-16 (with its terminator) to the code page, into at most a_sizetMax bytes.
bool Utf16ToPage(uint32_t a_u32CodePage, const char16_t* a_wszSrc, char* a_szDst, size_t a_sizetMax,
                 size_t* a_psizetOut)
{
    // The length plus one includes the terminator in the conversion, so the output is terminated
    // when it fits.
    return plat::Utf16ToCodePage(a_u32CodePage, a_wszSrc, SWcsLen(a_wszSrc) + 1, a_szDst, a_sizetMax,
                                 a_psizetOut);
}

bool PageToUtf16(uint32_t a_u32CodePage, const char* a_szSrc, char16_t* a_wszDst, size_t a_sizetMax,
                 size_t* a_psizetOut)
{
    return plat::CodePageToUtf16(a_u32CodePage, a_szSrc, strlen(a_szSrc) + 1, a_wszDst, a_sizetMax,
                                 a_psizetOut);
}
} // namespace

const OsLanguageLookup* OsLanguageRow(int32_t a_lLanguage)
{
    // Bounded by OS_LANGUAGE_LAST, not kLastLanguage, and a value outside 1 to OS_LANGUAGE_LAST
    // gives null.
    if (a_lLanguage < 1 || a_lLanguage > OS_LANGUAGE_LAST)
    {
        return nullptr;
    }
    return &s_oslanguagelookup[a_lLanguage - 1];
}

int32_t OsLocaleChooseLanguage(uint32_t a_u32LanguageId)
{
    // The result is a row number, and 0 means no row has been found yet. The log flag is read
    // once, so all the row-by-row logging follows one setting.
    int32_t l_lChosen = 0;
    bool l_bLog = OsLogIsOn();
    if (l_bLog)
    {
        OSLOG(4, "GetUserDefaultUILanguage=0x%x", a_u32LanguageId);
        OSLOG(4, "Pass #1...primary and sublanguage");
    }
    for (int32_t l_l = 1; l_l <= kLastLanguage && l_lChosen == 0; ++l_l)
    {
        const OsLanguageLookup& l_row = s_oslanguagelookup[l_l - 1];
        if (l_bLog)
        {
            OSLOG(4, "s_oslanguagelookup[%d]: lLanguageId=0x%x szTwainCapLanguage=<%s>", l_l,
                  l_row.u32LanguageId, l_row.szTwainCapLanguage);
        }
        // The first exact match wins: 0x0c09 gives row 43, and 0x0804 gives row 31 ahead of row
        // 32.
        if (l_row.u32LanguageId == a_u32LanguageId)
        {
            l_lChosen = l_l;
        }
    }
    if (l_lChosen == 0)
    {
        if (l_bLog)
        {
            OSLOG(4, "Pass #2...primary only");
        }
        for (int32_t l_l = 1; l_l <= kLastLanguage && l_lChosen == 0; ++l_l)
        {
            const OsLanguageLookup& l_row = s_oslanguagelookup[l_l - 1];
            if (l_bLog)
            {
                OSLOG(4, "s_oslanguagelookup[%d]: lLanguageId=0x%x szTwainCapLanguage=<%s>", l_l,
                      l_row.u32LanguageId & 0xff, l_row.szTwainCapLanguage);
            }
            // Matches on the low byte only. For 0x2c0a, no row matches exactly, and the first row
            // with low byte 0x0a is row 103.
            if ((l_row.u32LanguageId & 0xff) == (a_u32LanguageId & 0xff))
            {
                l_lChosen = l_l;
            }
        }
    }
    if (l_lChosen == 0)
    {
        if (l_bLog)
        {
            OSLOG(4, "We don't natively support this language, going to english...");
        }
        // The English USA row is the fallback whenever neither pass finds a row.
        l_lChosen = OS_LANGUAGE_ENGLISH_USA;
    }
    // This is the matched row, not its lUsedAs. SetLanguage does that mapping.
    return l_lChosen;
}

// ---------------------------------------------------------------------------------------------
// The object

COsLocale::COsLocale() : m_poslocaleimpl(new (std::nothrow) COsLocaleImpl)
{
    // Allocation failure does not throw. The object still exists, but every method then returns
    // FAIL, 0 or null.
    if (m_poslocaleimpl == nullptr)
    {
        OSLOG(1, "OsMemNew failed...");
    }
    else
    {
        OS_MEM_LOG_NEW(m_poslocaleimpl, "COsLocaleImpl");
    }
    // The most recently constructed object becomes the global one.
    g_poslocale = this;
}

COsLocale::~COsLocale()
{
    if (m_poslocaleimpl != nullptr)
    {
        OS_MEM_LOG_DELETE(m_poslocaleimpl);
        delete m_poslocaleimpl;
        m_poslocaleimpl = nullptr;
    }
    // Clears the global only if it still points here, so a later object stays registered.
    if (g_poslocale == this)
    {
        g_poslocale = nullptr;
    }
}

EOSSTS COsLocale::SetLanguage(int32_t a_lLanguage)
{
    if (m_poslocaleimpl == nullptr)
    {
        OSLOG(64, "m_poslocaleimpl is null...");
        return OS_STS_FAIL;
    }
    int32_t l_lChosen = 0;
    // Both 0 and OS_LANGUAGE_AUTO pick the language from the environment.
    if (a_lLanguage == 0 || a_lLanguage == OS_LANGUAGE_AUTO)
    {
        l_lChosen = OsLocaleChooseLanguage(OsLocaleUserLanguageId());
    }
    else if (a_lLanguage >= 2 && a_lLanguage <= kLastLanguage)
    {
        // Row 1 (neutral) and the end-marker row cannot be chosen directly.
        l_lChosen = a_lLanguage;
    }
    else
    {
        OSLOG(1, "SetLanguage bad arg...");
        return OS_STS_BADARG;
    }
    // Stores the row the language is used as: row 43 becomes 49 and row 55 becomes 54.
    m_poslocaleimpl->lLanguage = s_oslanguagelookup[l_lChosen - 1].lUsedAs;
    return OS_STS_SUCCESS;
}

EOSSTS COsLocale::SetLanguage(const char* a_szLanguage)
{
    if (m_poslocaleimpl == nullptr)
    {
        OSLOG(64, "m_poslocaleimpl is null...");
        return OS_STS_FAIL;
    }
    if (a_szLanguage == nullptr)
    {
        OSLOG(1, "SetLanguage bad arg...");
        return OS_STS_BADARG;
    }
    OSLOG(4, "SetLanguage(%s)", a_szLanguage);
    if (strcmp(a_szLanguage, "auto") == 0)
    {
        return SetLanguage(OS_LANGUAGE_AUTO);
    }
    // The table names this row "L_JA_JPN", so the code "jp_jpn" would not be found by name and is
    // mapped here.
    if (strcmp(a_szLanguage, "jp_jpn") == 0)
    {
        m_poslocaleimpl->lLanguage = s_oslanguagelookup[OS_LANGUAGE_JAPANESE - 1].lUsedAs;
        return OS_STS_SUCCESS;
    }
    // A code too long for any row is one no row carries; it must not turn into the empty
    // name of the neutral row.
    char l_szName[16];
    // Allows at most 13 characters, since "l_" plus 13 characters plus the terminator fills the 16
    // bytes.
    if (strlen(a_szLanguage) + 3 > sizeof(l_szName))
    {
        OSLOG(4, "eoslanguage = %d", 0);
        return OS_STS_FAIL;
    }
    // Builds the table's name form: "de_aut" becomes "L_DE_AUT" after the uppercasing below.
    SStrPrintf(l_szName, sizeof(l_szName), "l_%s", a_szLanguage);
    for (char* l_p = l_szName; *l_p != 0; ++l_p)
    {
        *l_p = static_cast<char>(toupper(static_cast<unsigned char>(*l_p)));
    }
    // "L_DE_AUT" finds row 60, and SetLanguage(60) then stores its lUsedAs, 59.
    int32_t l_lLanguage = GetLanguageFromName(l_szName);
    OSLOG(4, "eoslanguage = %d", l_lLanguage);
    if (l_lLanguage == 0)
    {
        return OS_STS_FAIL;
    }
    return SetLanguage(l_lLanguage);
}

int32_t COsLocale::LanguageGet() const
{
    if (m_poslocaleimpl == nullptr)
    {
        OSLOG(64, "m_poslocaleimpl is null...");
        return 0;
    }
    // Returns the stored lUsedAs row, which may differ from the row passed to SetLanguage.
    return m_poslocaleimpl->lLanguage;
}

const char* COsLocale::LanguageNameGet() const
{
    if (m_poslocaleimpl == nullptr)
    {
        OSLOG(64, "m_poslocaleimpl is null...");
        return nullptr;
    }
    // Gives the "L_xx_yyy" name of the used row, for example "L_EN_USA".
    return s_oslanguagelookup[m_poslocaleimpl->lLanguage - 1].szName;
}

uint32_t COsLocale::LanguageIdGet() const
{
    if (m_poslocaleimpl == nullptr)
    {
        OSLOG(64, "m_poslocaleimpl is null...");
        return 0;
    }
    return s_oslanguagelookup[m_poslocaleimpl->lLanguage - 1].u32LanguageId;
}

uint32_t COsLocale::LanguageCodePageGet() const
{
    if (m_poslocaleimpl == nullptr)
    {
        OSLOG(64, "m_poslocaleimpl is null...");
        return 0;
    }
    return s_oslanguagelookup[m_poslocaleimpl->lLanguage - 1].u32CodePage;
}

const char* COsLocale::LanguageTwainGet() const
{
    if (m_poslocaleimpl == nullptr)
    {
        OSLOG(64, "m_poslocaleimpl is null...");
        return nullptr;
    }
    return s_oslanguagelookup[m_poslocaleimpl->lLanguage - 1].szTwainCapLanguage;
}

// ---------------------------------------------------------------------------------------------
// UTF-8 and UTF-16

int32_t COsLocale::CopyStringFromUtf8(char16_t* a_wszDst, size_t a_sizetDst, const char* a_szSrc) const
{
    if (m_poslocaleimpl == nullptr)
    {
        OSLOG(64, "m_poslocaleimpl is null...");
        return 0;
    }
    size_t l_sizet = 0;
    // The destination size is in UTF-16 units and must be at least 2. The conversion writes at
    // most a_sizetDst - 1 units, and the source's terminator is part of the input.
    if (a_wszDst == nullptr || a_sizetDst < 2 || a_szSrc == nullptr ||
        !OsStrUtf8ToUtf16(a_szSrc, strlen(a_szSrc) + 1, a_wszDst, a_sizetDst - 1, &l_sizet))
    {
        OSLOG(64, "CopyStringFromUtf8 failed <%s>", Shown(a_szSrc));
        return 0;
    }
    return ToCount(l_sizet);
}

int32_t COsLocale::CopyUtf8FromUnicode(char* a_szDst, size_t a_sizetDst, const char16_t* a_wszSrc,
                                       int32_t a_lSrcUnits) const
{
    if (m_poslocaleimpl == nullptr)
    {
        OSLOG(64, "m_poslocaleimpl is null...");
        return 0;
    }
    size_t l_sizet = 0;
    // -1 means the source is measured up to and including its terminator. A count of 0 or more
    // converts exactly that many units, and -2 or lower is rejected. For example, 5 converts
    // "hello" with no terminator.
    if (a_szDst == nullptr || a_sizetDst < 2 || a_wszSrc == nullptr || a_lSrcUnits < -1 ||
        !OsStrUtf16ToUtf8(a_wszSrc,
                          a_lSrcUnits == -1 ? SWcsLen(a_wszSrc) + 1 : static_cast<size_t>(a_lSrcUnits),
                          a_szDst, a_sizetDst - 1, &l_sizet))
    {
        OSLOG(64, "WideCharToMultiByte failed...");
        return 0;
    }
    return ToCount(l_sizet);
}

// ---------------------------------------------------------------------------------------------
// The current code page

int32_t COsLocale::CopyUnicodeFromString(char16_t* a_wszDst, size_t a_sizetDst, const char* a_szSrc) const
{
    if (m_poslocaleimpl == nullptr)
    {
        OSLOG(64, "m_poslocaleimpl is null...");
        return 0;
    }
    size_t l_sizet = 0;
    // Uses the used row's code page, for example 1252 for row 49. Unlike the UTF-8 variants, the
    // whole destination size is offered to the conversion.
    if (a_wszDst == nullptr || a_sizetDst == 0 || a_szSrc == nullptr ||
        !PageToUtf16(LanguageCodePageGet(), a_szSrc, a_wszDst, a_sizetDst, &l_sizet))
    {
        OSLOG(1, "CopyUnicodeFromString failed <%s>", Shown(a_szSrc));
        return 0;
    }
    return ToCount(l_sizet);
}

int32_t COsLocale::CopyStringFromUnicode(char* a_szDst, size_t a_sizetDst, const char16_t* a_wszSrc) const
{
    if (m_poslocaleimpl == nullptr)
    {
        OSLOG(64, "m_poslocaleimpl is null...");
        return 0;
    }
    size_t l_sizet = 0;
    if (a_szDst == nullptr || a_sizetDst == 0 || a_wszSrc == nullptr ||
        !Utf16ToPage(LanguageCodePageGet(), a_wszSrc, a_szDst, a_sizetDst, &l_sizet))
    {
        OSLOG(1, "CopyStringFromUnicode failed <%s>", Shown16(a_wszSrc).c_str());
        return 0;
    }
    return ToCount(l_sizet);
}

int32_t COsLocale::CopyMultibyteFromUnicode(char* a_szDst, size_t a_sizetDst, const char16_t* a_wszSrc) const
{
    if (m_poslocaleimpl == nullptr)
    {
        OSLOG(64, "m_poslocaleimpl is null...");
        return 0;
    }
    size_t l_sizet = 0;
    // Needs room for at least 2 bytes and offers the conversion one byte fewer than the buffer
    // holds.
    if (a_szDst == nullptr || a_sizetDst < 2 || a_wszSrc == nullptr ||
        !Utf16ToPage(LanguageCodePageGet(), a_wszSrc, a_szDst, a_sizetDst - 1, &l_sizet))
    {
        OSLOG(64, "CopyMultibyteFromUnicode failed <%s>", Shown16(a_wszSrc).c_str());
        return 0;
    }
    return ToCount(l_sizet);
}

int32_t COsLocale::CopyUnicodeFromMultibyte(char16_t* a_wszDst, size_t a_sizetDstBytes,
                                            const char* a_szSrc) const
{
    if (m_poslocaleimpl == nullptr)
    {
        OSLOG(64, "m_poslocaleimpl is null...");
        return 0;
    }
    size_t l_sizet = 0;
    // The size is given in bytes and halved into units: a 100-byte buffer offers 50 units.
    if (a_wszDst == nullptr || a_sizetDstBytes < sizeof(char16_t) || a_szSrc == nullptr ||
        !PageToUtf16(LanguageCodePageGet(), a_szSrc, a_wszDst, a_sizetDstBytes / sizeof(char16_t), &l_sizet))
    {
        OSLOG(64, "CopyUnicodeFromMultibyte failed <%s>", Shown(a_szSrc));
        return 0;
    }
    return ToCount(l_sizet);
}

int32_t COsLocale::CopyUtf8FromMultibyte(char* a_szDst, size_t a_sizetDst, const char* a_szSrc) const
{
    if (m_poslocaleimpl == nullptr)
    {
        OSLOG(64, "m_poslocaleimpl is null...");
        return 0;
    }
    // An empty source writes an empty string and returns 0. That is the same value a failure
    // returns, so callers tell the two apart by the source.
    if (a_szSrc != nullptr && a_szSrc[0] == 0 && a_szDst != nullptr && a_sizetDst > 0)
    {
        a_szDst[0] = 0;
        return 0;
    }
    if (a_szDst == nullptr || a_sizetDst < 2 || a_szSrc == nullptr)
    {
        OSLOG(64, "WideCharToMultiByte overflow...<%s>", Shown(a_szSrc));
        return 0;
    }
    // The code page is read before the lock is taken, so the lock covers only the scratch buffer.
    uint32_t l_u32CodePage = LanguageCodePageGet();
    // The guard holds the lock until the function returns, covering both conversion steps.
    COsSpinLockGuard l_guard(&s_oslockUtf8FromMultibyte);
    memset(s_awcUtf8FromMultibyte, 0, sizeof(s_awcUtf8FromMultibyte));
    size_t l_sizetUnits = 0;
    size_t l_sizetBytes = 0;
    // Limited both by the scratch buffer and by the destination: a 20-byte destination allows 19
    // units, and a 20000-byte destination allows 8192.
    size_t l_sizetMaxUnits = a_sizetDst - 1 < kScratchUnits ? a_sizetDst - 1 : kScratchUnits;
    // Converts the code page to UTF-16 in scratch and then to UTF-8. The second step takes exactly
    // the unit count the first step reported.
    if (!PageToUtf16(l_u32CodePage, a_szSrc, s_awcUtf8FromMultibyte, l_sizetMaxUnits, &l_sizetUnits) ||
        !OsStrUtf16ToUtf8(s_awcUtf8FromMultibyte, l_sizetUnits, a_szDst, a_sizetDst - 1, &l_sizetBytes))
    {
        OSLOG(64, "WideCharToMultiByte overflow...<%s>", a_szSrc);
        return 0;
    }
    return ToCount(l_sizetBytes);
}

int32_t COsLocale::CopyMultibyteFromUtf8(char* a_szDst, size_t a_sizetDst, const char* a_szSrc) const
{
    if (m_poslocaleimpl == nullptr)
    {
        OSLOG(64, "m_poslocaleimpl is null...");
        return 0;
    }
    if (a_szSrc != nullptr && a_szSrc[0] == 0 && a_szDst != nullptr && a_sizetDst > 0)
    {
        a_szDst[0] = 0;
        return 0;
    }
    if (a_szDst == nullptr || a_sizetDst < 2 || a_szSrc == nullptr)
    {
        OSLOG(64, "MultiByteToWideChar overflow...<%s>", Shown(a_szSrc));
        return 0;
    }
    uint32_t l_u32CodePage = LanguageCodePageGet();
    COsSpinLockGuard l_guard(&s_oslockMultibyteFromUtf8);
    memset(s_awcMultibyteFromUtf8, 0, sizeof(s_awcMultibyteFromUtf8));
    size_t l_sizetUnits = 0;
    size_t l_sizetBytes = 0;
    // Leaves the last scratch unit unused, 8191 units out of 8192. The second step then converts
    // the reported units into the destination minus one byte.
    if (!OsStrUtf8ToUtf16(a_szSrc, strlen(a_szSrc) + 1, s_awcMultibyteFromUtf8, kScratchUnits - 1,
                          &l_sizetUnits) ||
        !plat::Utf16ToCodePage(l_u32CodePage, s_awcMultibyteFromUtf8, l_sizetUnits, a_szDst, a_sizetDst - 1,
                               &l_sizetBytes))
    {
        OSLOG(64, "MultiByteToWideChar overflow...<%s>", a_szSrc);
        return 0;
    }
    return ToCount(l_sizetBytes);
}

int32_t COsLocale::CopyNarrow(char* a_szDst, size_t a_sizetDst, const char* a_szSrc) const
{
    if (m_poslocaleimpl == nullptr)
    {
        OSLOG(64, "m_poslocaleimpl is null...");
        return 0;
    }
    SStrCpy(a_szDst, a_sizetDst, a_szSrc);
    // An empty destination after a non-empty source counts as a failed copy. Otherwise the count
    // includes the terminator, so "abc" gives 4.
    if (a_szDst == nullptr || a_sizetDst == 0 || a_szSrc == nullptr || (a_szDst[0] == 0 && a_szSrc[0] != 0))
    {
        return 0;
    }
    return ToCount(strlen(a_szDst) + 1);
}

// ---------------------------------------------------------------------------------------------
// Lookups

int32_t GetLanguageFromName(const char* a_szName)
{
    // Matches the whole "L_xx_yyy" name regardless of case, and the first row wins: "l_ch_chn"
    // gives 29, not 32, and "L_EU_ZZZ" gives 21. Returns 0 for no match.
    if (a_szName == nullptr)
    {
        OSLOG(1, "GetLanguageFromName bad arg...");
        return 0;
    }
    for (int32_t l_l = 1; l_l <= kLastLanguage; ++l_l)
    {
        if (EqualNoCase(s_oslanguagelookup[l_l - 1].szName, a_szName))
        {
            return l_l;
        }
    }
    return 0;
}

int32_t GetIdFromTWAIN(const char* a_szTwainName)
{
    // The match is exact and case-sensitive, and a row number is returned: "TWLG_GERMAN_SWISS"
    // gives 63.
    if (a_szTwainName == nullptr)
    {
        OSLOG(1, "GetIdFromTWAIN bad arg...");
        return 0;
    }
    for (int32_t l_l = 1; l_l <= kLastLanguage; ++l_l)
    {
        if (strcmp(s_oslanguagelookup[l_l - 1].szTwainCapLanguage, a_szTwainName) == 0)
        {
            return l_l;
        }
    }
    return 0;
}

const char* GetNameFromLanguage(int32_t a_lLanguage)
{
    // Rejects row 0 and the end marker, which sits past kLastLanguage.
    if (a_lLanguage < 1 || a_lLanguage > kLastLanguage)
    {
        OSLOG(1, "GetNameFromLanguage, bad arg...%d", a_lLanguage);
        return nullptr;
    }
    return s_oslanguagelookup[a_lLanguage - 1].szName;
}

int32_t GetLanguageFromId(uint32_t a_u32LanguageId)
{
    // Exact match only, with no low-byte fallback as in OsLocaleChooseLanguage. The first row
    // wins: 0x0804 gives 31, and 0x0000 gives the neutral row 1.
    for (int32_t l_l = 1; l_l <= kLastLanguage; ++l_l)
    {
        if (s_oslanguagelookup[l_l - 1].u32LanguageId == a_u32LanguageId)
        {
            return l_l;
        }
    }
    return 0;
}

int32_t LanguageResolve(int32_t a_lLanguage)
{
    // Follows lUsedAs until it reaches a row that points to itself: row 30 goes to 34, which
    // points to itself, so 34 is returned. An invalid row gives 0.
    const OsLanguageLookup* l_prow = OsLanguageRow(a_lLanguage);
    // The table is constant and every chain is short; the bound only guards a broken row.
    for (int l_i = 0; l_prow != nullptr && l_i <= OS_LANGUAGE_LAST; ++l_i)
    {
        if (l_prow->lUsedAs == a_lLanguage)
        {
            return a_lLanguage;
        }
        a_lLanguage = l_prow->lUsedAs;
        l_prow = OsLanguageRow(a_lLanguage);
    }
    return 0;
}

const char* LanguageCodeNormalize(const char* a_szCode)
{
    if (a_szCode == nullptr)
    {
        OSLOG(64, "GetLanguageFromName bad arg...");
        return "en_usa";
    }
    // These two are returned as given, so the pointer is the caller's own string.
    if (strcmp(a_szCode, "auto") == 0 || strcmp(a_szCode, "en_usa") == 0)
    {
        return a_szCode;
    }
    for (int32_t l_l = 1; l_l <= kLastLanguage; ++l_l)
    {
        const char* l_szName = s_oslanguagelookup[l_l - 1].szName;
        // Skips the "L_" prefix and compares the rest regardless of case. The length check keeps
        // names shorter than 2 characters, such as the neutral row's, out of the compare.
        if (strlen(l_szName) >= 2 && EqualNoCase(l_szName + 2, a_szCode))
        {
            // Per thread, so that two threads never read each other's answer.
            static thread_local char t_szCode[32];
            // Answers with the used row's code: "fr_bel" finds row 55, which is used as 54,
            // "L_FR_FRA", and so returns "fr_fra".
            const char* l_szUsed = s_oslanguagelookup[s_oslanguagelookup[l_l - 1].lUsedAs - 1].szName;
            SStrCpy(t_szCode, sizeof(t_szCode), l_szUsed + 2);
            for (char* l_p = t_szCode; *l_p != 0; ++l_p)
            {
                *l_p = static_cast<char>(tolower(static_cast<unsigned char>(*l_p)));
            }
            // The buffer belongs to the calling thread, and its next call overwrites it.
            return t_szCode;
        }
    }
    // Unknown codes fall back to "en_usa".
    return "en_usa";
}

int32_t MeasurementSystemGet()
{
    // A configured choice wins over the locale.
    const COsCfg* l_poscfg = g_poscfg;
    const char* l_szForce =
        l_poscfg != nullptr ? l_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_FORCEMEASUREMENT) : nullptr;
    if (l_szForce != nullptr)
    {
        // Base 0 accepts "2" and "0x2" alike. Any value other than 1 or 2 is ignored, and the
        // platform is asked instead.
        long l_lForce = strtol(l_szForce, nullptr, 0);
        if (l_lForce == 1 || l_lForce == 2)
        {
            return static_cast<int32_t>(l_lForce);
        }
    }
    // Any nonzero platform value is returned as it is.
    uint32_t l_u32 = plat::LocaleMeasurementSystem();
    if (l_u32 == 0)
    {
        // The locale is not installed here: judge by its country, as the locale would.
        char l_szLocale[128] = "";
        // The first variable with a non-empty value is used. If none is set, the string stays
        // empty and the result is 1.
        const char* l_aszVars[] = {"LC_ALL", "LC_MEASUREMENT", "LANG"};
        for (const char* l_szVar : l_aszVars)
        {
            if (plat::GetEnv(l_szVar, l_szLocale, sizeof(l_szLocale)) && l_szLocale[0] != 0)
            {
                break;
            }
        }
        const char* l_szCountry = strchr(l_szLocale, '_');
        l_u32 = 1;
        // Needs one of the three country codes right after the first '_' and no letter after them:
        // "en_US.UTF-8" gives 2, while "en_USA" and "C" give 1.
        if (l_szCountry != nullptr &&
            (strncmp(l_szCountry + 1, "US", 2) == 0 || strncmp(l_szCountry + 1, "LR", 2) == 0 ||
             strncmp(l_szCountry + 1, "MM", 2) == 0) &&
            !isalpha(static_cast<unsigned char>(l_szCountry[3])))
        {
            l_u32 = 2;
        }
    }
    return static_cast<int32_t>(l_u32);
}

// ---------------------------------------------------------------------------------------------
// The user's interface language

uint32_t OsLocaleLanguageIdFromName(const char* a_szLocale)
{
    if (a_szLocale == nullptr)
    {
        // A null name gives 0x0409, the id the table gives "en"/"US".
        return 0x0409;
    }
    // language[_COUNTRY][.codeset][@modifier]
    std::string l_strLanguage;
    std::string l_strCountry;
    std::string l_strModifier;
    const char* l_p = a_szLocale;
    // The language ends at '_', '-', '.' or '@' and is lowercased so that it matches the table's
    // codes.
    while (*l_p != 0 && *l_p != '_' && *l_p != '-' && *l_p != '.' && *l_p != '@')
    {
        l_strLanguage.push_back(static_cast<char>(tolower(static_cast<unsigned char>(*l_p++))));
    }
    // The country runs up to the codeset or modifier and is uppercased to match the table.
    if (*l_p == '_' || *l_p == '-')
    {
        ++l_p;
        while (*l_p != 0 && *l_p != '.' && *l_p != '@')
        {
            l_strCountry.push_back(static_cast<char>(toupper(static_cast<unsigned char>(*l_p++))));
        }
    }
    // Skips the codeset, which does not affect the id.
    while (*l_p != 0 && *l_p != '@')
    {
        ++l_p;
    }
    if (*l_p == '@')
    {
        l_strModifier = l_p + 1;
    }
    // Empty, "C" and "POSIX" locales count as English USA.
    if (l_strLanguage.empty() || l_strLanguage == "c" || l_strLanguage == "posix")
    {
        return 0x0409;
    }
    // The "latin" modifier takes the country's place: "sr_RS@latin" gives 0x081a, while "sr_RS"
    // falls back to the default 0x0c1a.
    const char* l_szTerritory = l_strModifier == "latin" ? "latin" : l_strCountry.c_str();
    uint32_t l_u32Default = 0;
    // Returns as soon as the country matches. Otherwise it keeps the language's default row,
    // "de_XX" giving 0x0407.
    for (const LocaleIdRow& l_row : s_alocaleidrow)
    {
        if (l_strLanguage != l_row.szLanguage)
        {
            continue;
        }
        if (l_row.szCountry == nullptr)
        {
            l_u32Default = l_row.u32Id;
        }
        else if (strcmp(l_row.szCountry, l_szTerritory) == 0)
        {
            return l_row.u32Id;
        }
    }
    // A language missing from the table, for example "xx_YY", gives 0x0409.
    return l_u32Default != 0 ? l_u32Default : 0x0409;
}

uint32_t OsLocaleUserLanguageId()
{
    // Variables are tried in this order, and the first with a non-empty value decides.
    const char* l_aszVars[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* l_szVar : l_aszVars)
    {
        char l_szValue[256];
        if (!plat::GetEnv(l_szVar, l_szValue, sizeof(l_szValue)) || l_szValue[0] == 0)
        {
            continue;
        }
        // LANGUAGE is a list of preferences: the first one counts.
        char* l_pColon = strchr(l_szValue, ':');
        // The cut applies to every variable, and a value that starts with ':' becomes empty and
        // falls through to the next variable.
        if (l_pColon != nullptr)
        {
            *l_pColon = 0;
        }
        if (l_szValue[0] != 0)
        {
            return OsLocaleLanguageIdFromName(l_szValue);
        }
    }
    // With none of the variables set, the result is English USA.
    return 0x0409;
}
