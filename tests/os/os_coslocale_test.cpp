/*
 * Tests the locale layer: a 116-row language table, the automatic choice of a language from a
 * platform language id or from environment variables, setting the current language by number or
 * code, the lookup helpers, and conversions between UTF-8, UTF-16 and the current language's code
 * page. Rows are numbered from 1, so row n is stored at index n-1, and each row names in lUsedAs
 * the row whose translation is actually used. Fixture tests share a log capture that is cleared
 * before each test, and one COsLocale that becomes g_poslocale. Conversion tests first set a
 * language, because the methods convert through that language's code page.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "os_coslocale.h"
#include "os_coslog.h"
#include "os_cosstring.h"
#include "platform/platform.h"
#include "support/vymtest.h"

namespace
{
class Locale : public ::testing::Test
{
protected:
    // Clearing the capture means each Contains check sees only lines written by the current test.
    void SetUp() override { m_log.Clear(); }

    // Clears the four variables the interface language is read from, then sets one.
    struct LocaleEnv
    {
        // A null argument leaves that variable unset, so with the defaults only LANGUAGE decides
        // the choice.
        explicit LocaleEnv(const char* a_szLanguage, const char* a_szLcAll = nullptr,
                           const char* a_szLcMessages = nullptr, const char* a_szLang = nullptr)
            : m_language("LANGUAGE", a_szLanguage), m_lcall("LC_ALL", a_szLcAll),
              m_lcmessages("LC_MESSAGES", a_szLcMessages), m_lang("LANG", a_szLang)
        {
        }
        vymtest::EnvGuard m_language, m_lcall, m_lcmessages, m_lang;
    };

    // Declared before m_locale, so it is constructed first and destroyed last.
    vymtest::LogCapture m_log;
    COsLocale m_locale;
};

// Wrapping the literal makes EXPECT_EQ compare contents with a char16_t buffer, instead of
// comparing two pointers.
std::u16string U16(const char16_t* a_wsz)
{
    return a_wsz;
}
} // namespace

TEST(LanguageTable, RowsAndTheirLinks)
{
    // Row 1 is the neutral row, with an empty name and zero ids, and it resolves to itself. The
    // last row, 116, also resolves to itself.
    ASSERT_EQ(116u, OS_LANGUAGE_ROWS);
    const OsLanguageLookup& l_neutral = s_oslanguagelookup[0];
    EXPECT_EQ(1, l_neutral.lUsedAs);
    EXPECT_STREQ("", l_neutral.szName);
    EXPECT_EQ(0u, l_neutral.u32LanguageId);
    EXPECT_EQ(0u, l_neutral.u32CodePage);
    EXPECT_STREQ("0", l_neutral.szTwainCapLanguage);
    EXPECT_EQ(116, s_oslanguagelookup[115].lUsedAs);

    struct Row
    {
        int32_t number;
        int32_t usedAs;
        const char* name;
        uint32_t id;
        uint32_t codePage;
        const char* twain;
        const char* word;
        const char* country;
    } rows[] = {
        {2, 49, "L_AF_XXX", 0x0036, 1252, "TWLG_AFRIKAANS", "???", "???"},
        {30, 34, "L_CH_HKG", 0x0c04, 950, "TWLG_CHINESE_HONGKONG", "chinese-traditional", "twn"},
        {49, 49, "L_EN_USA", 0x0409, 1252, "TWLG_ENGLISH_USA", "english", "usa"},
        {63, 59, "L_DE_CHE", 0x0807, 1252, "TWLG_GERMAN_SWISS", "german-swiss", "che"},
        {74, 74, "L_JA_JPN", 0x0411, 932, "TWLG_JAPANESE", "japanese", "jpn"},
        {78, 49, "L_KO_XXX", 0x0412, 1361, "TWLG_KOREAN_JOHAB", "korean", "???"},
        {92, 92, "L_PT_PRT", 0x0816, 1250, "TWLG_PORTUGUESE", "portuguese", "prt"},
        {110, 49, "L_TH_THA", 0x001e, 874, "TWLG_THAI", "???", "???"},
        {115, 49, "L_EU_ZZZ", 0x002a, 1252, "TWLG_VIETNAMESE", "???", "???"},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.number);
        const OsLanguageLookup* l_prow = OsLanguageRow(r.number);
        ASSERT_NE(nullptr, l_prow);
        EXPECT_EQ(r.usedAs, l_prow->lUsedAs);
        EXPECT_STREQ(r.name, l_prow->szName);
        EXPECT_EQ(r.id, l_prow->u32LanguageId);
        EXPECT_EQ(r.codePage, l_prow->u32CodePage);
        EXPECT_STREQ(r.twain, l_prow->szTwainCapLanguage);
        EXPECT_STREQ(r.word, l_prow->szWord);
        EXPECT_STREQ(r.country, l_prow->szCountry);
    }

    // 18 translated languages, each its own "used as"; every other row points at one of them;
    // TWAIN names are unique; every code page converts here.
    std::set<std::string> l_twain;
    int l_iTranslated = 0;
    // Only rows 2 to 115 are checked, which skips the neutral first row and the last row.
    for (int32_t l_l = 2; l_l <= 115; ++l_l)
    {
        const OsLanguageLookup& l_row = s_oslanguagelookup[l_l - 1];
        // set::insert reports false for a name already seen, so a repeated TWAIN name fails here.
        EXPECT_TRUE(l_twain.insert(l_row.szTwainCapLanguage).second) << l_row.szTwainCapLanguage;
        l_iTranslated += l_row.lUsedAs == l_l;
        // The target row must also point to itself, so one lookup always reaches a translated row
        // and never needs a chain.
        EXPECT_EQ(l_row.lUsedAs, s_oslanguagelookup[l_row.lUsedAs - 1].lUsedAs) << l_l;
        EXPECT_TRUE(plat::CodePageSupported(l_row.u32CodePage)) << l_row.u32CodePage;
        EXPECT_EQ(0, strncmp(l_row.szName, "L_", 2));
    }
    EXPECT_EQ(18, l_iTranslated);
    // OsLanguageRow accepts only 1 to 116; 0 and 117 give null.
    EXPECT_EQ(nullptr, OsLanguageRow(0));
    EXPECT_EQ(nullptr, OsLanguageRow(117));
}

TEST_F(Locale, AutomaticChoicePassesAndTheirLog)
{
    // Pass 1 matches the full id. Pass 2 matches only the primary language, whose row has the bare
    // primary id. For example, 0x4401 has no exact row, and pass 2 finds Arabic row 4 with id 0x1.
    // Danish 0x0406 is found in pass 2 but resolves to 49 because it is not translated. 0x043e
    // matches in neither pass and falls back to English 49.
    struct Case
    {
        uint32_t userId;
        int32_t chosen;
        int32_t current;
        bool pass2;
        const char* line; // a log line that shows the choice
    } cases[] = {
        {0x0807, 63, 59, false,
         "s_oslanguagelookup[63]: lLanguageId=0x807 szTwainCapLanguage=<TWLG_GERMAN_SWISS>"},
        {0x0c04, 30, 34, false,
         "s_oslanguagelookup[30]: lLanguageId=0xc04 szTwainCapLanguage=<TWLG_CHINESE_HONGKONG>"},
        {0x4401, 4, 4, true, "s_oslanguagelookup[4]: lLanguageId=0x1 szTwainCapLanguage=<TWLG_ARABIC>"},
        {0x0406, 38, 49, true, "s_oslanguagelookup[38]: lLanguageId=0x6 szTwainCapLanguage=<TWLG_DANISH>"},
        {0x0409, 49, 49, false,
         "s_oslanguagelookup[49]: lLanguageId=0x409 szTwainCapLanguage=<TWLG_ENGLISH_USA>"},
        {0x043e, 49, 49, true, "We don't natively support this language, going to english..."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.userId);
        m_log.Clear();
        EXPECT_EQ(c.chosen, OsLocaleChooseLanguage(c.userId));
        char l_sz[64];
        snprintf(l_sz, sizeof(l_sz), "GetUserDefaultUILanguage=0x%x", c.userId);
        EXPECT_TRUE(m_log.Contains(l_sz));
        EXPECT_TRUE(m_log.Contains("Pass #1...primary and sublanguage"));
        EXPECT_EQ(c.pass2, m_log.Contains("Pass #2...primary only"));
        EXPECT_TRUE(m_log.Contains(c.line)) << m_log.Text();
        // The current language is the chosen row's lUsedAs, not the chosen row itself.
        EXPECT_EQ(c.current, s_oslanguagelookup[c.chosen - 1].lUsedAs);
    }
    // With logging off nothing is written.
    m_log.Log()->SetDebug(0);
    m_log.Clear();
    EXPECT_EQ(63, OsLocaleChooseLanguage(0x0807));
    EXPECT_FALSE(m_log.Contains("Pass #1"));
}

TEST_F(Locale, SetLanguageByNumberFollowsTheUserLocale)
{
    // A fresh COsLocale starts at English row 49 and registers itself as the global instance.
    EXPECT_EQ(49, m_locale.LanguageGet());
    EXPECT_EQ(&m_locale, g_poslocale);
    struct Case
    {
        const char* language;
        int32_t current;
    } cases[] = {
        {"de_CH.UTF-8", 59}, {"da_DK", 49}, {"pt_BR", 93}, {"zh_TW", 34}, {"zh_SG", 29},
        {"ja_JP.UTF-8", 74}, {"C", 49},     {"fr_CA", 54}, {"ru", 97},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.language);
        LocaleEnv l_env(c.language);
        // Both 0 and OS_LANGUAGE_AUTO pick the language from the environment, so both must give
        // the same row.
        ASSERT_EQ(OS_STS_SUCCESS, m_locale.SetLanguage(0));
        EXPECT_EQ(c.current, m_locale.LanguageGet());
        EXPECT_EQ(OS_STS_SUCCESS, m_locale.SetLanguage(OS_LANGUAGE_AUTO));
        EXPECT_EQ(c.current, m_locale.LanguageGet());
    }

    // Row 58 resolves to 54, and every getter reports row 54's name, id, code page and TWAIN name,
    // not those of row 58.
    EXPECT_EQ(OS_STS_SUCCESS, m_locale.SetLanguage(58));
    EXPECT_EQ(54, m_locale.LanguageGet());
    EXPECT_STREQ("L_FR_FRA", m_locale.LanguageNameGet());
    EXPECT_EQ(0x040cu, m_locale.LanguageIdGet());
    EXPECT_EQ(1252u, m_locale.LanguageCodePageGet());
    EXPECT_STREQ("TWLG_FRENCH", m_locale.LanguageTwainGet());

    // Row 116 is rejected along with numbers out of range. Each rejection leaves the current
    // language unchanged and logs a message.
    for (int32_t l_lBad : {116, 117, -1, 1000})
    {
        m_log.Clear();
        EXPECT_EQ(OS_STS_BADARG, m_locale.SetLanguage(l_lBad));
        EXPECT_EQ(54, m_locale.LanguageGet());
        EXPECT_TRUE(m_log.Contains("SetLanguage bad arg..."));
    }
}

TEST_F(Locale, SetLanguageByCode)
{
    // Codes match without regard to case. Both "jp_jpn" and "ja_jpn" reach Japanese 74.
    struct Case
    {
        const char* code;
        EOSSTS status;
        int32_t current; // after starting from English
    } cases[] = {
        {"fr_che", OS_STS_SUCCESS, 54},
        {"FR_CHE", OS_STS_SUCCESS, 54},
        {"de_che", OS_STS_SUCCESS, 59},
        {"jp_jpn", OS_STS_SUCCESS, 74},
        {"ja_jpn", OS_STS_SUCCESS, 74},
        {"en_gbr", OS_STS_SUCCESS, 49},
        {"xx_yyy", OS_STS_FAIL, 49},
        {"", OS_STS_FAIL, 49},
        {"fr_che_and_far_too_long", OS_STS_FAIL, 49},
        {"Auto", OS_STS_FAIL, 49},
    };
    // Each case starts from English, so a failed code shows as 49 left unchanged.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        ASSERT_EQ(OS_STS_SUCCESS, m_locale.SetLanguage(OS_LANGUAGE_ENGLISH_USA));
        EXPECT_EQ(c.status, m_locale.SetLanguage(c.code));
        EXPECT_EQ(c.current, m_locale.LanguageGet());
    }
    m_log.Clear();
    EXPECT_EQ(OS_STS_SUCCESS, m_locale.SetLanguage("fr_che"));
    EXPECT_TRUE(m_log.Contains("SetLanguage(fr_che)"));
    EXPECT_TRUE(m_log.Contains("eoslanguage = 58"));

    LocaleEnv l_env("it_CH");
    // Lower-case "auto" chooses from the environment, while "Auto" in the table above fails. it_CH
    // resolves to 72.
    EXPECT_EQ(OS_STS_SUCCESS, m_locale.SetLanguage("auto"));
    EXPECT_EQ(72, m_locale.LanguageGet());
    // A null code returns BADARG rather than FAIL and keeps the current language.
    EXPECT_EQ(OS_STS_BADARG, m_locale.SetLanguage(static_cast<const char*>(nullptr)));
    EXPECT_EQ(72, m_locale.LanguageGet());
}

TEST_F(Locale, Lookups)
{
    // The name match ignores case and returns the first row with that name. That is why it gives
    // 42 rather than 49 for L_EN_USA, and 21 rather than 115 for L_EU_ZZZ. An unknown or null name
    // gives 0.
    EXPECT_EQ(42, GetLanguageFromName("l_en_usa")) << "the first row of that name";
    EXPECT_EQ(63, GetLanguageFromName("L_DE_CHE"));
    EXPECT_EQ(21, GetLanguageFromName("L_EU_ZZZ"));
    EXPECT_EQ(0, GetLanguageFromName("L_XY_ZZZ"));
    EXPECT_EQ(0, GetLanguageFromName(nullptr));
    EXPECT_TRUE(m_log.Contains("GetLanguageFromName bad arg..."));

    // Unlike the name lookup, the TWAIN match is case-sensitive.
    EXPECT_EQ(63, GetIdFromTWAIN("TWLG_GERMAN_SWISS"));
    EXPECT_EQ(0, GetIdFromTWAIN("twlg_german_swiss"));
    EXPECT_EQ(0, GetIdFromTWAIN(nullptr));
    EXPECT_TRUE(m_log.Contains("GetIdFromTWAIN bad arg..."));

    EXPECT_STREQ("L_DE_CHE", GetNameFromLanguage(63));
    // Row 1 has an empty name, while 0 and 116 give null and log a message.
    EXPECT_STREQ("", GetNameFromLanguage(1));
    EXPECT_EQ(nullptr, GetNameFromLanguage(116));
    EXPECT_EQ(nullptr, GetNameFromLanguage(0));
    EXPECT_TRUE(m_log.Contains("GetNameFromLanguage, bad arg...116"));

    // The id lookup returns the first matching row: 77 for 0x0412, id 0 for neutral row 1, and 0
    // when nothing matches.
    EXPECT_EQ(63, GetLanguageFromId(0x0807));
    EXPECT_EQ(77, GetLanguageFromId(0x0412)) << "the first of two rows with that id";
    EXPECT_EQ(1, GetLanguageFromId(0));
    EXPECT_EQ(0, GetLanguageFromId(0x9999));

    // LanguageResolve returns lUsedAs for rows 1 to 116, and 0 for any number outside that range.
    EXPECT_EQ(34, LanguageResolve(30));
    EXPECT_EQ(59, LanguageResolve(63));
    EXPECT_EQ(1, LanguageResolve(1));
    EXPECT_EQ(116, LanguageResolve(116));
    EXPECT_EQ(0, LanguageResolve(0));
    EXPECT_EQ(0, LanguageResolve(117));
}

TEST_F(Locale, CodeNormalize)
{
    struct Case
    {
        const char* code;
        const char* expected;
    } cases[] = {
        {"de_che", "de_deu"}, {"DE_CHE", "de_deu"}, {"jp_jpn", "en_usa"},
        {"ja_jpn", "ja_jpn"}, {"en_gbr", "en_usa"}, {"eu_zzz", "en_usa"},
        {"ch_hkg", "ch_twn"}, {"xx", "en_usa"},     {"", "en_usa"},
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(c.expected, LanguageCodeNormalize(c.code)) << c.code;
    }
    const char* l_szAuto = "auto";
    // "auto" comes back as the same pointer, not a copy.
    EXPECT_EQ(l_szAuto, LanguageCodeNormalize(l_szAuto));
    EXPECT_STREQ("en_usa", LanguageCodeNormalize(nullptr));
    // A null code is passed on to GetLanguageFromName, which logs its bad-arg message, and the
    // result is en_usa.
    EXPECT_TRUE(m_log.Contains("GetLanguageFromName bad arg..."));

    // Each thread has its own answer.
    const char* l_szMine = LanguageCodeNormalize("fr_che");
    std::string l_strOther;
    // The other thread copies its result into a std::string before it ends. The check then shows
    // that this thread's earlier pointer still reads fr_fra.
    std::thread([&l_strOther] { l_strOther = LanguageCodeNormalize("de_aut"); }).join();
    EXPECT_STREQ("fr_fra", l_szMine);
    EXPECT_EQ("de_deu", l_strOther);
}

TEST(LocaleName, ToPlatformLanguageId)
{
    struct Case
    {
        const char* locale;
        uint32_t id;
    } cases[] = {
        {"de_CH", 0x0807},
        {"pt_BR", 0x0416},
        {"zh_TW", 0x0404},
        {"zh_SG", 0x1004},
        {"de_CH.UTF-8@euro", 0x0807},
        {"de", 0x0407},
        {"de_BE", 0x0407},
        {"en-GB", 0x0809},
        {"es_MX.utf8", 0x080a},
        {"sr_RS", 0x0c1a},
        {"sr_RS@latin", 0x081a},
        {"nb_NO", 0x0414},
        {"C", 0x0409},
        {"POSIX", 0x0409},
        {"C.UTF-8", 0x0409},
        {"xx_YY", 0x0409},
        {"", 0x0409},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.id, OsLocaleLanguageIdFromName(c.locale)) << c.locale;
    }
    EXPECT_EQ(0x0409u, OsLocaleLanguageIdFromName(nullptr));
}

TEST(LocaleName, EnvironmentPrecedence)
{
    struct Case
    {
        const char *language, *lcAll, *lcMessages, *lang;
        uint32_t id;
    } cases[] = {
        {"fr_CA:de", "de_DE", "it_IT", "es_ES", 0x0c0c},
        {nullptr, "de_AT", "it_IT", "es_ES", 0x0c07},
        {"", "", "it_CH", "es_ES", 0x0810},
        {nullptr, nullptr, nullptr, "es_MX.UTF-8", 0x080a},
        {nullptr, "C", nullptr, "de_DE", 0x0409},
        {nullptr, nullptr, nullptr, nullptr, 0x0409},
    };
    for (const Case& c : cases)
    {
        vymtest::EnvGuard l_a("LANGUAGE", c.language), l_b("LC_ALL", c.lcAll),
            l_c("LC_MESSAGES", c.lcMessages), l_d("LANG", c.lang);
        EXPECT_EQ(c.id, OsLocaleUserLanguageId()) << c.id;
    }
}

TEST_F(Locale, Utf8AndUtf16)
{
    // The last unit is never written: a 260-unit buffer takes 258 characters and the terminator.
    char16_t l_wsz[261];
    std::string l_str(258, 'p');
    // Sentinel in the last unit of the 260-unit buffer, which a conversion must never write.
    l_wsz[259] = 0x7777;
    // The count includes the terminator: 258 characters plus one is 259.
    EXPECT_EQ(259, m_locale.CopyStringFromUtf8(l_wsz, 260, l_str.c_str()));
    EXPECT_EQ(std::u16string(258, u'p'), l_wsz);
    EXPECT_EQ(0x7777, l_wsz[259]);
    l_str.push_back('p');
    // With 259 characters the conversion fails as a whole: it returns 0, logs the input, and
    // leaves the sentinel intact.
    EXPECT_EQ(0, m_locale.CopyStringFromUtf8(l_wsz, 260, l_str.c_str()));
    EXPECT_EQ(0x7777, l_wsz[259]);
    EXPECT_TRUE(m_log.Contains("CopyStringFromUtf8 failed <" + l_str + ">"));

    // é takes one unit and the emoji takes a surrogate pair, so with the terminator the count is
    // 4.
    EXPECT_EQ(4, m_locale.CopyStringFromUtf8(l_wsz, 8, "\xc3\xa9\xf0\x9f\x98\x80"));
    EXPECT_EQ(U16(u"\u00e9\U0001F600"), l_wsz);
    m_log.Clear();
    // A lead byte with no continuation byte makes the conversion fail.
    EXPECT_EQ(0, m_locale.CopyStringFromUtf8(l_wsz, 8, "bad\xc3"));
    EXPECT_TRUE(m_log.Contains("CopyStringFromUtf8 failed <bad\xc3>"));

    char l_sz[16];
    memset(l_sz, 'x', sizeof(l_sz));
    // 'a' takes 1 byte and é takes 2, plus the terminator makes 4. That fits a 5-byte buffer and
    // leaves byte 4 untouched.
    EXPECT_EQ(4, m_locale.CopyUtf8FromUnicode(l_sz, 5, u"a\u00e9", -1));
    EXPECT_STREQ("a\xc3\xa9", l_sz);
    EXPECT_EQ('x', l_sz[4]);
    memset(l_sz, 'x', sizeof(l_sz));
    EXPECT_EQ(2, m_locale.CopyUtf8FromUnicode(l_sz, 16, u"abc", 2)) << "an explicit count adds no terminator";
    EXPECT_EQ(0, memcmp(l_sz, "abx", 3));
    m_log.Clear();
    // The same text in 4 bytes is one byte short, so the conversion fails and logs.
    EXPECT_EQ(0, m_locale.CopyUtf8FromUnicode(l_sz, 4, u"a\u00e9", -1));
    EXPECT_TRUE(m_log.Contains("WideCharToMultiByte failed..."));
    // A lone high surrogate cannot be encoded, so the conversion fails.
    const char16_t l_wszLone[] = {u'a', 0xd800, 0};
    EXPECT_EQ(0, m_locale.CopyUtf8FromUnicode(l_sz, 16, l_wszLone, -1));
}

TEST(CodePages, EveryTableCodePageBothWays)
{
    struct Case
    {
        uint32_t codePage;
        const char* bytes;
        const char16_t* text;
    } cases[] = {
        {874, "\xa1", u"\u0e01"},     {932, "\x82\xa0", u"\u3042"},        {936, "\xc4\xe3", u"\u4f60"},
        {949, "\xb0\xa1", u"\uac00"}, {950, "\xa4\x40", u"\u4e00"},        {1250, "\x8a", u"\u0160"},
        {1251, "\xc0", u"\u0410"},    {1252, "\xe9\x80", u"\u00e9\u20ac"}, {1253, "\xc1", u"\u0391"},
        {1254, "\xd0", u"\u011e"},    {1255, "\xe0", u"\u05d0"},           {1256, "\xc7", u"\u0627"},
        {1257, "\xc0", u"\u0104"},    {1258, "\xd0", u"\u0110"},           {1361, "\x88\x61", u"\uac00"},
        {0, "\xc3\xa9", u"\u00e9"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.codePage);
        char16_t l_wsz[8];
        size_t l_n = 0;
        ASSERT_TRUE(plat::CodePageToUtf16(c.codePage, c.bytes, strlen(c.bytes), l_wsz, 8, &l_n));
        EXPECT_EQ(std::u16string(c.text), std::u16string(l_wsz, l_n));
        char l_sz[8];
        ASSERT_TRUE(plat::Utf16ToCodePage(c.codePage, c.text, SWcsLen(c.text), l_sz, 8, &l_n));
        EXPECT_EQ(std::string(c.bytes), std::string(l_sz, l_n));
        // One byte less than the exact output size must fail rather than truncate.
        EXPECT_FALSE(plat::Utf16ToCodePage(c.codePage, c.text, SWcsLen(c.text), l_sz, l_n - 1, &l_n))
            << "too small";
    }
    char l_sz[8];
    size_t l_n;
    // A character with no mapping in the target code page fails the conversion; it is not
    // replaced.
    EXPECT_FALSE(plat::Utf16ToCodePage(1251, u"\u3042", 1, l_sz, 8, &l_n)) << "no character is replaced";
    char16_t l_wsz[8];
    EXPECT_FALSE(plat::CodePageToUtf16(932, "\x82", 1, l_wsz, 8, &l_n)) << "a cut double-byte character";
    EXPECT_FALSE(plat::CodePageToUtf16(437, "a", 1, l_wsz, 8, &l_n)) << "not a code page of the table";
    EXPECT_FALSE(plat::CodePageSupported(437));
}

TEST_F(Locale, CurrentCodePageConversions)
{
    // Row 97 uses code page 1251, which every conversion below goes through.
    ASSERT_EQ(OS_STS_SUCCESS, m_locale.SetLanguage(97)); // Russian, 1251
    char16_t l_wsz[8];
    // The size is in units: two characters plus the terminator need 3.
    EXPECT_EQ(3, m_locale.CopyUnicodeFromString(l_wsz, 3, "\xc0\xc1"));
    EXPECT_EQ(U16(u"\u0410\u0411"), l_wsz);
    EXPECT_EQ(0, m_locale.CopyUnicodeFromString(l_wsz, 2, "\xc0\xc1"));
    EXPECT_TRUE(m_log.Contains("CopyUnicodeFromString failed <\xc0\xc1>"));

    // The size here is in bytes: 6 bytes hold three units, and 5 bytes hold only two.
    EXPECT_EQ(3, m_locale.CopyUnicodeFromMultibyte(l_wsz, 6, "\xc0\xc1"));
    EXPECT_EQ(U16(u"\u0410\u0411"), l_wsz);
    EXPECT_EQ(0, m_locale.CopyUnicodeFromMultibyte(l_wsz, 5, "\xc0\xc1")) << "five bytes hold two units";
    EXPECT_TRUE(m_log.Contains("CopyUnicodeFromMultibyte failed <\xc0\xc1>"));

    char l_sz[16];
    EXPECT_EQ(3, m_locale.CopyStringFromUnicode(l_sz, 3, u"\u0410\u0411"));
    EXPECT_STREQ("\xc0\xc1", l_sz);
    // The failure log shows the text as UTF-8.
    EXPECT_EQ(0, m_locale.CopyStringFromUnicode(l_sz, 16, u"\u3042"));
    EXPECT_TRUE(m_log.Contains("CopyStringFromUnicode failed <\xe3\x81\x82>"));

    // This method needs one byte more than its result, so 3 bytes fail and 4 bytes succeed with a
    // count of 3.
    EXPECT_EQ(0, m_locale.CopyMultibyteFromUnicode(l_sz, 3, u"\u0410\u0411")) << "the last byte stays unused";
    EXPECT_TRUE(m_log.Contains("CopyMultibyteFromUnicode failed <\xd0\x90\xd0\x91>"));
    EXPECT_EQ(3, m_locale.CopyMultibyteFromUnicode(l_sz, 4, u"\u0410\u0411"));
    EXPECT_STREQ("\xc0\xc1", l_sz);

    // Likewise, 4 UTF-8 bytes plus the terminator return 5 but need a 6-byte buffer. Empty input
    // returns 0 but still writes an empty string.
    EXPECT_EQ(5, m_locale.CopyUtf8FromMultibyte(l_sz, 6, "\xc0\xc1"));
    EXPECT_STREQ("\xd0\x90\xd0\x91", l_sz);
    EXPECT_EQ(0, m_locale.CopyUtf8FromMultibyte(l_sz, 5, "\xc0\xc1"));
    EXPECT_TRUE(m_log.Contains("WideCharToMultiByte overflow...<\xc0\xc1>"));
    EXPECT_EQ(0, m_locale.CopyUtf8FromMultibyte(l_sz, 6, ""));
    EXPECT_STREQ("", l_sz);

    EXPECT_EQ(3, m_locale.CopyMultibyteFromUtf8(l_sz, 4, "\xd0\x90\xd0\x91"));
    EXPECT_STREQ("\xc0\xc1", l_sz);
    EXPECT_EQ(0, m_locale.CopyMultibyteFromUtf8(l_sz, 16, "\xe3\x81\x82"));
    EXPECT_TRUE(m_log.Contains("MultiByteToWideChar overflow...<\xe3\x81\x82>"));
    EXPECT_EQ(0, m_locale.CopyMultibyteFromUtf8(l_sz, 16, ""));

    // Japanese, 932: a double-byte code page.
    ASSERT_EQ(OS_STS_SUCCESS, m_locale.SetLanguage("ja_jpn"));
    // In code page 932 the kana takes two bytes: 1 + 2 + terminator is 4.
    EXPECT_EQ(4, m_locale.CopyMultibyteFromUtf8(l_sz, 16, "a\xe3\x81\x82"));
    EXPECT_STREQ("a\x82\xa0", l_sz);
    EXPECT_EQ(5, m_locale.CopyUtf8FromMultibyte(l_sz, 16, "a\x82\xa0"));
    EXPECT_STREQ("a\xe3\x81\x82", l_sz);
}

TEST_F(Locale, ScratchBufferBounds)
{
    // UTF-8 into the scratch: at most 8191 units with the terminator.
    std::string l_str(8190, 'a');
    std::string l_strOut(9000, 'x');
    // The intermediate scratch holds 8191 units with the terminator, so 8190 characters fit, and
    // one more fails even with a large output buffer.
    EXPECT_EQ(8191, m_locale.CopyMultibyteFromUtf8(l_strOut.data(), l_strOut.size(), l_str.c_str()));
    EXPECT_EQ(l_str, l_strOut.c_str());
    l_str.push_back('a');
    EXPECT_EQ(0, m_locale.CopyMultibyteFromUtf8(l_strOut.data(), l_strOut.size(), l_str.c_str()));
    std::string l_strHuge(20000, 'b');
    std::string l_strHugeOut(40000, 'x');
    EXPECT_EQ(0, m_locale.CopyUtf8FromMultibyte(l_strHugeOut.data(), l_strHugeOut.size(), l_strHuge.c_str()))
        << "never more than the scratch holds";
}

TEST_F(Locale, ScratchConversionsFromTwoThreads)
{
    ASSERT_EQ(OS_STS_SUCCESS, m_locale.SetLanguage(97));
    // Both threads convert through the same locale at once. A mismatch in either direction is
    // counted, so zero shows that the two threads did not mix their intermediate results.
    auto l_work = [this](const char* a_szCp, const char* a_szUtf8, int* a_piBad)
    {
        for (int l_i = 0; l_i < 2000; ++l_i)
        {
            char l_sz[64];
            m_locale.CopyUtf8FromMultibyte(l_sz, sizeof(l_sz), a_szCp);
            *a_piBad += strcmp(l_sz, a_szUtf8) != 0;
            m_locale.CopyMultibyteFromUtf8(l_sz, sizeof(l_sz), a_szUtf8);
            *a_piBad += strcmp(l_sz, a_szCp) != 0;
        }
    };
    int l_iBad1 = 0, l_iBad2 = 0;
    std::thread l_t1(l_work, "\xc0\xc1\xc2", "\xd0\x90\xd0\x91\xd0\x92", &l_iBad1);
    std::thread l_t2(l_work, "xyz\xe0", "xyz\xd0\xb0", &l_iBad2);
    l_t1.join();
    l_t2.join();
    EXPECT_EQ(0, l_iBad1);
    EXPECT_EQ(0, l_iBad2);
}

TEST_F(Locale, CopyNarrow)
{
    char l_sz[4];
    // The count includes the terminator, so "abc" fills all 4 bytes.
    EXPECT_EQ(4, m_locale.CopyNarrow(l_sz, sizeof(l_sz), "abc"));
    EXPECT_STREQ("abc", l_sz);
    // Input that does not fit leaves an empty string, returns 0, and logs the input.
    EXPECT_EQ(0, m_locale.CopyNarrow(l_sz, sizeof(l_sz), "abcd"));
    EXPECT_STREQ("", l_sz);
    EXPECT_TRUE(m_log.Contains("SStrCpy failed...<abcd>"));
    EXPECT_EQ(1, m_locale.CopyNarrow(l_sz, sizeof(l_sz), ""));
}

TEST(Measurement, FromTheLocale)
{
    struct Case
    {
        const char* locale;
        int32_t system;
    } cases[] = {{"en_US.UTF-8", 2}, {"de_DE.UTF-8", 1}, {"en_GB.UTF-8", 1}, {"C", 1}};
    for (const Case& c : cases)
    {
        vymtest::EnvGuard l_all("LC_ALL", c.locale);
        EXPECT_EQ(c.system, MeasurementSystemGet()) << c.locale;
    }
}
