// The installer's localized texts (string ids 133-139) in the user's interface language.
#pragma once

#include <cstddef>
#include <cstdint>

// Size of the buffer every text is loaded into.
constexpr size_t SCANFLASH_TEXT_SIZE = 500;

// String ids.
enum : uint16_t
{
    IDS_TITLE = 133,
    IDS_CONNECTING = 134,
    IDS_OPENFAILED = 135,
    IDS_DOWNLOADING = 136,
    IDS_SUCCESS = 137,
    IDS_FAILED = 138,
    IDS_CONFIRM = 139,
};

// Loads text a_u16Id into the caller's 500-byte buffer, converted for display, and returns
// the buffer (empty when the id has no text). Never fails.
char* LoadLocalizedText(uint16_t a_u16Id, char* a_szBuffer);

// The same for a given interface language id (tests and tools).
char* LoadLocalizedTextFor(uint16_t a_u16Language, uint16_t a_u16Id, char* a_szBuffer);

// The block language searched and the code page named for an interface language.
void LocalizedLanguageLookup(uint16_t a_u16Language, uint16_t* a_pu16Block, uint32_t* a_pu32CodePage);

// The user's interface language id from the locale environment (1033 when unknown).
uint16_t ScanFlashUiLanguage();
