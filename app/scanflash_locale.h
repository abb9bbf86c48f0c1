// The user's interface language from the locale environment. Kept apart so that it moves
// to the library's locale module when that is available.
#pragma once

#include <cstdint>

// The language id of a locale name such as "de_DE.UTF-8" or "zh_HK"; 0 when unknown.
uint16_t LocaleNameToLanguage(const char* a_szLocale);
