// The localized texts: the string blocks of the fourteen languages, the language table and
// the fallback to the ordinary (English) load.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "res_strings.h"
#include "scanflash_text.h"
#include "support/vymtest.h"

namespace
{
// Loads one text for the given language and id into a fresh buffer and returns it as a
// std::string, which copies the bytes before the stack buffer goes out of scope.
std::string Text(uint16_t a_u16Language, uint16_t a_u16Id)
{
    // The buffer is filled with 'x' and has no terminator, so an expected empty result shows that
    // the loader wrote a terminator itself rather than leaving the buffer untouched.
    char l_sz[SCANFLASH_TEXT_SIZE];
    std::memset(l_sz, 'x', sizeof(l_sz));
    return LoadLocalizedTextFor(a_u16Language, a_u16Id, l_sz);
}

TEST(LocalizedText, TextsOfSeveralLanguagesAsStored)
{
    // Each case pairs a language and an id with the exact UTF-8 text expected, including line
    // breaks and leading spaces.
    struct Case
    {
        uint16_t language;
        uint16_t id;
        const char* text;
    };
    // The cases cover stored blocks, sublanguages that reach a stored block, languages with no
    // block that fall back to English, and ids that have no text.
    const Case l_acases[] = {
        {1033, 133, "Qelto Tembrel Scanner Firmware"},
        {1033, 134, "Connecting to the scanner.\nThis may take a few minutes. Please wait..."},
        {1033, 136, "Downloading, please wait as this may take a little while..."},
        {1033, 137,
         "Download was successful\n\nPlease exit this application and then power cycle the scanner"},
        {1033, 138, "Download failed\n\nRefer to the User's Guide for more information"},
        {1033, 139, "Download Firmware: %s \n\nAre you sure you want to continue?"},
        {1031, 133, "Qelto Tembrel Scanner-Firmware"},
        {1031, 139, "Firmware wird heruntergeladen: %s \n\nMöchten Sie wirklich fortfahren?"},
        {1036, 137, "Téléchargement réussi.\n\nFermez cette application et redémarrez le scanner."},
        {1036, 139, "Téléchargement du microcode : %s \n\nVoulez-vous continuer ?"},
        {1041, 136, "ダウンロード中です。しばらくお待ちください…"},
        {1049, 138, "Сбой загрузки.\n\nПодробнее см. руководство пользователя."},
        {2052, 133, "Qelto扫描仪固件"},
        {1028, 134, " 連接到掃瞄器。\n　　　可能需要數分鐘的時間。請稍候..."},
        {1055, 133, "Qelto Tembrel Tarayıcı Ürün Yazılımı"},
        {1042, 139, "펌웨어: %s \n\n계속하시겠습니까?"},
        // Sublanguages other than the stored one find the language's block.
        {0x0816, 133, "Firmware do scanner Qelto Tembrel"}, // Portugal -> 1046
        {0x0C0A, 133, "Firmware de escáner Qelto Tembrel"}, // modern Spanish -> 1034
        {0x0807, 133, "Qelto Tembrel Scanner-Firmware"},    // Swiss German -> 1031
        // Chinese: Taiwan, Hong Kong, Macau read the traditional block, others the simplified.
        {0x0C04, 133, "Qelto Tembrel 掃瞄器韌體"},
        {0x1404, 133, "Qelto Tembrel 掃瞄器韌體"},
        {0x1004, 133, "Qelto扫描仪固件"},
        // No block for Polish or Swedish: the ordinary load gives English.
        {0x0415, 137,
         "Download was successful\n\nPlease exit this application and then power cycle the scanner"},
        {0x041D, 133, "Qelto Tembrel Scanner Firmware"},
        // Ids of the block without text, and ids of no block, give the empty text.
        {1033, 140, ""},
        {1031, 128, ""},
        {1031, 1, ""},
    };
    for (const Case& l_case : l_acases)
    {
        // Streaming the language and id names the failing case in the gtest report.
        EXPECT_EQ(Text(l_case.language, l_case.id), l_case.text) << l_case.language << " " << l_case.id;
    }
}

TEST(LocalizedText, EveryLanguageHasAllSevenTextsThatFitWhole)
{
    // The same fourteen languages are counted against ResStringBlocks at the end, so adding or
    // removing a block without updating this list fails.
    const uint16_t l_au16Languages[] = {1028, 1029, 1031, 1033, 1034, 1036, 1040,
                                        1041, 1042, 1043, 1046, 1049, 1055, 2052};
    for (uint16_t l_u16Language : l_au16Languages)
    {
        // The block looked up with 9 must exist for every language; without it the text checks
        // below would only exercise the English fallback.
        ASSERT_NE(ResStringBlockFind(l_u16Language, 9), nullptr) << l_u16Language;
        for (uint16_t l_u16Id = 133; l_u16Id <= 139; ++l_u16Id)
        {
            std::string l_text = Text(l_u16Language, l_u16Id);
            EXPECT_FALSE(l_text.empty()) << l_u16Language << " " << l_u16Id;
            // A size strictly below SCANFLASH_TEXT_SIZE leaves room for the terminator, so no text
            // is cut short.
            EXPECT_LT(l_text.size(), SCANFLASH_TEXT_SIZE);
        }
        // 135, 137 and 138 keep a blank line after their first sentence; 139 has one "%s".
        for (uint16_t l_u16Id : {135, 137, 138, 139})
        {
            // 139 is in this loop as well, so the question text must also keep its blank line.
            EXPECT_NE(Text(l_u16Language, l_u16Id).find("\n\n"), std::string::npos) << l_u16Language;
        }
        std::string l_question = Text(l_u16Language, 139);
        EXPECT_NE(l_question.find("%s"), std::string::npos);
        // If the first and last '%' are at the same position there is exactly one, so the text is
        // a format with the single "%s" argument found above.
        EXPECT_EQ(l_question.find('%'), l_question.rfind('%'));
        // 2052 is skipped because its stored title, checked in the first test, does not carry the
        // two-word name that the other titles keep.
        if (l_u16Language != 2052)
        {
            EXPECT_NE(Text(l_u16Language, 133).find("Qelto Tembrel"), std::string::npos) << l_u16Language;
        }
    }
    size_t l_sizetCount = 0;
    // The block count comes back through the out parameter; the return value is not used here.
    ResStringBlocks(&l_sizetCount);
    EXPECT_EQ(l_sizetCount, 14u);
}

TEST(LocalizedText, LanguageTable)
{
    struct Case
    {
        uint16_t language;
        uint16_t block;
        uint32_t codepage;
    };
    // Sublanguages share the block and code page of their primary language, and languages without
    // a stored block still get a block id; 0x0415 gets 1045, which the first test shows falls back
    // to English.
    const Case l_acases[] = {
        {0x040C, 1036, 1252}, {0x0404, 1028, 950},  {0x0C04, 1028, 950},  {0x1404, 1028, 950},
        {0x0804, 2052, 936},  {0x1004, 2052, 936},  {0x0405, 1029, 1250}, {0x0411, 1041, 932},
        {0x0412, 1042, 949},  {0x0415, 1045, 1250}, {0x0419, 1049, 1251}, {0x041F, 1055, 1254},
        {0x0401, 1025, 1256}, {0x0408, 1032, 1253}, {0x0416, 1046, 1252}, {0x0816, 1046, 1252},
    };
    for (const Case& l_case : l_acases)
    {
        // Both outputs start at zero, so a lookup that leaves them unset fails the comparison.
        uint16_t l_u16Block = 0;
        uint32_t l_u32CodePage = 0;
        LocalizedLanguageLookup(l_case.language, &l_u16Block, &l_u32CodePage);
        EXPECT_EQ(l_u16Block, l_case.block) << std::hex << l_case.language;
        EXPECT_EQ(l_u32CodePage, l_case.codepage) << std::hex << l_case.language;
    }
}

TEST(LocalizedText, InterfaceLanguageFromTheLocaleEnvironment)
{
    struct Case
    {
        const char* language;
        const char* lcall;
        const char* lcmessages;
        const char* lang;
        uint16_t expected;
    };
    // Each row sets a higher-ranked variable to show that it wins, in the order LANGUAGE, LC_ALL,
    // LC_MESSAGES, LANG. An empty LANGUAGE is passed over, and only the first entry of "ru:en"
    // counts. Codeset and "@euro" are ignored, and the territory picks the Chinese sublanguage. C,
    // POSIX, unknown or unset locales give 0x0409.
    const Case l_acases[] = {
        {nullptr, nullptr, nullptr, nullptr, 0x0409},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", 0x0407},
        {nullptr, nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", 0x040C},
        {nullptr, "ja_JP.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", 0x0411},
        {"ru:en", "ja_JP.UTF-8", nullptr, nullptr, 0x0419},
        {"", nullptr, nullptr, "zh_HK.UTF-8", 0x0C04},
        {nullptr, nullptr, nullptr, "zh_SG", 0x1004},
        {nullptr, nullptr, nullptr, "pt_BR.UTF-8@euro", 0x0416},
        {nullptr, nullptr, nullptr, "C.UTF-8", 0x0409},
        {nullptr, nullptr, nullptr, "POSIX", 0x0409},
        {nullptr, nullptr, nullptr, "xx_YY", 0x0409},
        {nullptr, nullptr, nullptr, "pl_PL", 0x0415},
    };
    for (const Case& l_case : l_acases)
    {
        // The guards live inside the loop body, so each case sets its own four variables, and
        // nullptr leaves a variable unset, as the first row's 0x0409 result relies on.
        vymtest::EnvGuard l_g1("LANGUAGE", l_case.language);
        vymtest::EnvGuard l_g2("LC_ALL", l_case.lcall);
        vymtest::EnvGuard l_g3("LC_MESSAGES", l_case.lcmessages);
        vymtest::EnvGuard l_g4("LANG", l_case.lang);
        EXPECT_EQ(ScanFlashUiLanguage(), l_case.expected) << (l_case.lang ? l_case.lang : "");
    }
    // With LANGUAGE unset, LC_ALL decides, and LoadLocalizedText, which takes no language, reads
    // the Italian text through the interface language.
    vymtest::EnvGuard l_g1("LANGUAGE", nullptr);
    vymtest::EnvGuard l_g2("LC_ALL", "it_IT.UTF-8");
    char l_sz[SCANFLASH_TEXT_SIZE];
    EXPECT_STREQ(LoadLocalizedText(138, l_sz),
                 "Download non riuscito\n\nConsultare il Manuale dell'utente per ulteriori informazioni");
}
} // namespace
