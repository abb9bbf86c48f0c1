// Code-page conversion: the 8-bit and double-byte code pages of the language table to and
// from UTF-16, and the measurement system of the user's locale.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat
{
// True when text in the code page can be converted here: 874, 932, 936, 949, 950, 1250 to
// 1258, 1361, and 0 or 65001 (the platform's own 8-bit text, UTF-8 on POSIX).
bool CodePageSupported(uint32_t a_u32CodePage);

// Converts a_sizetSrc bytes of text in the code page to UTF-16 (no terminator is implied or
// added). A byte sequence the code page does not define, or one cut short, fails: nothing is
// replaced. With a null destination only the count is computed. Returns false on failure or
// when the result does not fit a_sizetDst units (last-error value set); the units written
// (or needed) go to *a_psizetOut.
bool CodePageToUtf16(uint32_t a_u32CodePage, const char* a_szSrc, size_t a_sizetSrc, char16_t* a_wszDst,
                     size_t a_sizetDst, size_t* a_psizetOut);

// The other direction: a character the code page cannot represent fails (no "?" is put in
// its place), as does an unpaired surrogate.
bool Utf16ToCodePage(uint32_t a_u32CodePage, const char16_t* a_wszSrc, size_t a_sizetSrc, char* a_szDst,
                     size_t a_sizetDst, size_t* a_psizetOut);

// The measurement system of the user's locale (LC_ALL, LC_MEASUREMENT, LANG): 1 metric,
// 2 United States customary; 0 when the locale is not installed or does not say.
uint32_t LocaleMeasurementSystem();
} // namespace plat
