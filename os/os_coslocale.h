// Language table, current language and text conversion: UTF-8 and UTF-16, and the 8-bit code
// page of the current language. The process-wide object is g_poslocale.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os_types.h"

// One row of the language table.
struct OsLanguageLookup
{
    int32_t lUsedAs;                // the row whose texts and code page stand for this language
    const char* szName;             // "L_EN_USA"; the language code is it without "L_", lower case
    uint32_t u32LanguageId;         // the platform's language id (0x270f: none)
    uint32_t u32CodePage;           // the language's 8-bit code page
    const char* szTwainCapLanguage; // the TWAIN language capability's value name
    const char* szWord;             // "english", "french-swiss", or "???"
    const char* szCountry;          // three-letter country code or "???"
};

// Language numbers of note; every row number 1 to 115 is a language number.
enum : int32_t
{
    OS_LANGUAGE_AUTO = 1, // also the neutral row
    OS_LANGUAGE_ENGLISH_USA = 49,
    OS_LANGUAGE_JAPANESE = 74,
    OS_LANGUAGE_LAST = 116, // the end marker
};

// The table: row n is s_oslanguagelookup[n - 1], for n from 1 to 116.
constexpr size_t OS_LANGUAGE_ROWS = 116;
extern const OsLanguageLookup s_oslanguagelookup[OS_LANGUAGE_ROWS];

// The row of a language number 1 to 116, or null.
const OsLanguageLookup* OsLanguageRow(int32_t a_lLanguage);

class COsLocaleImpl;

class COsLocale
{
public:
    // Starts with English (United States) and becomes the process-wide object (g_poslocale).
    COsLocale();
    ~COsLocale();
    COsLocale(const COsLocale&) = delete;
    COsLocale& operator=(const COsLocale&) = delete;

    // 0 or 1 chooses the user's interface language; 2 to 115 that row. The current language
    // becomes the chosen row's "used as" row. OS_STS_BADARG for any other number.
    EOSSTS SetLanguage(int32_t a_lLanguage);
    // By language code ("fr_che", "auto", "jp_jpn"): OS_STS_FAIL for a code no row carries
    // (the language is then unchanged).
    EOSSTS SetLanguage(const char* a_szLanguage);

    int32_t LanguageGet() const;
    const char* LanguageNameGet() const;
    uint32_t LanguageIdGet() const;
    uint32_t LanguageCodePageGet() const;
    const char* LanguageTwainGet() const;

    // UTF-8 to UTF-16. Writes at most a_sizetDst - 1 units including the terminator; returns
    // the units written (terminator included), 0 on invalid input or when it does not fit.
    int32_t CopyStringFromUtf8(char16_t* a_wszDst, size_t a_sizetDst, const char* a_szSrc) const;
    // UTF-16 to UTF-8: a_lSrcUnits units, or -1 for the text up to and including its
    // terminator (an explicit count adds no terminator). At most a_sizetDst - 1 bytes; returns
    // the bytes written, 0 on failure.
    int32_t CopyUtf8FromUnicode(char* a_szDst, size_t a_sizetDst, const char16_t* a_wszSrc,
                                int32_t a_lSrcUnits) const;

    // Current code page to UTF-16, at most a_sizetDst units; the units written with the
    // terminator, 0 on failure.
    int32_t CopyUnicodeFromString(char16_t* a_wszDst, size_t a_sizetDst, const char* a_szSrc) const;
    // UTF-16 to the current code page, at most a_sizetDst bytes; bytes written, 0 on failure.
    int32_t CopyStringFromUnicode(char* a_szDst, size_t a_sizetDst, const char16_t* a_wszSrc) const;
    // As CopyStringFromUnicode, at most a_sizetDst - 1 bytes.
    int32_t CopyMultibyteFromUnicode(char* a_szDst, size_t a_sizetDst, const char16_t* a_wszSrc) const;
    // Current code page to UTF-16; a_sizetDstBytes is the destination's size in bytes (at
    // most half as many units are written). Units written, 0 on failure.
    int32_t CopyUnicodeFromMultibyte(char16_t* a_wszDst, size_t a_sizetDstBytes, const char* a_szSrc) const;
    // Current code page to UTF-8 and back, through a 16 KiB scratch buffer each (one thread at
    // a time). Bytes written with the terminator; 0 on failure or for the empty text.
    int32_t CopyUtf8FromMultibyte(char* a_szDst, size_t a_sizetDst, const char* a_szSrc) const;
    int32_t CopyMultibyteFromUtf8(char* a_szDst, size_t a_sizetDst, const char* a_szSrc) const;

    // The bounded copy, unchanged; returns the length plus one (0 when it did not fit).
    int32_t CopyNarrow(char* a_szDst, size_t a_sizetDst, const char* a_szSrc) const;

private:
    COsLocaleImpl* m_poslocaleimpl;
};

// The process-wide locale object; null means none.
extern COsLocale* g_poslocale;

// Lookups over rows 1 to 115 (0 or null when nothing matches).
int32_t GetLanguageFromName(const char* a_szName);    // name, ignoring case
int32_t GetIdFromTWAIN(const char* a_szTwainName);    // TWAIN name, exact
const char* GetNameFromLanguage(int32_t a_lLanguage); // row name of 1 to 115
int32_t GetLanguageFromId(uint32_t a_u32LanguageId);  // platform language id
int32_t LanguageResolve(int32_t a_lLanguage);         // follows "used as"; 0 for a bad number
// A supported language code for a code: "auto" and "en_usa" unchanged, else the code of the
// matching row's "used as" row, else "en_usa". The text lives in a per-thread buffer that the
// thread's next call overwrites.
const char* LanguageCodeNormalize(const char* a_szCode);
// 1 metric, 2 United States customary.
int32_t MeasurementSystemGet();

// The automatic choice for a user's language id: the first row with exactly that id, else
// the first whose id has the same low byte, else English (United States). Returns the row
// chosen (before its "used as"); with logging on, each pass and row is logged.
int32_t OsLocaleChooseLanguage(uint32_t a_u32LanguageId);

// The user's interface language as a platform language id, from the first set of LANGUAGE
// (its first entry), LC_ALL, LC_MESSAGES and LANG; "C", "POSIX" and no setting at all are
// English (United States), 0x0409.
uint32_t OsLocaleUserLanguageId();
// A locale name ("de_CH.UTF-8", "sr_RS@latin", "pt") as a platform language id: the
// language with its country, else the language's default; 0x0409 for "C", "POSIX" and
// languages this table does not know.
uint32_t OsLocaleLanguageIdFromName(const char* a_szLocale);
