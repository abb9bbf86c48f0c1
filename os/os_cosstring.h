// Bounded string functions. Every function takes the destination's size (bytes for 8-bit
// text, 16-bit units for SWcs), never writes past it, and on failure logs at level 64 and
// leaves a terminated (usually empty) destination.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

void SStrCpy(char* a_szDst, size_t a_sizetDst, const char* a_szSrc);
void SStrNcpy(char* a_szDst, size_t a_sizetDst, const char* a_szSrc, size_t a_sizetCount);
void SStrCat(char* a_szDst, size_t a_sizetDst, const char* a_szSrc);
void SStrNcat(char* a_szDst, size_t a_sizetDst, const char* a_szSrc, size_t a_sizetCount);

// Formatting: return the length written, or -1 after a failure (destination empty; for
// SStrCatf the former text stays).
int32_t SStrPrintf(char* a_szDst, size_t a_sizetDst, const char* a_szFormat, ...)
    __attribute__((format(printf, 3, 4)));
int32_t SStrVprintf(char* a_szDst, size_t a_sizetDst, const char* a_szFormat, va_list a_valist)
    __attribute__((format(printf, 3, 0)));
int32_t SMbsPrintf(char* a_szDst, size_t a_sizetDst, const char* a_szFormat, ...)
    __attribute__((format(printf, 3, 4)));
int32_t SStrCatf(char* a_szDst, size_t a_sizetDst, const char* a_szFormat, ...)
    __attribute__((format(printf, 3, 4)));

void SStrTrim(char* a_szDst, size_t a_sizetDst, const char* a_szSrc);
void SStrGet(char* a_szDst, size_t a_sizetDst);
char* SStrTok(char* a_szText, const char* a_szDelimiters, char** a_pszContext);
char* SStrFromNum(int32_t a_lValue, char* a_szDst, size_t a_sizetDst, int32_t a_lRadix);
char* SStrFromNum64(int64_t a_s64Value, char* a_szDst, size_t a_sizetDst, int32_t a_lRadix);
int32_t PtrToStr(char* a_szDst, size_t a_sizetDst, uint32_t a_u32Value);
int32_t SStrLen(const char* a_szText, size_t a_sizetMax);
const char* StrNstr(const char* a_szText, const char* a_szPattern, size_t a_sizetMax);

// Multibyte twins: the same as the 8-bit functions.
void SMbsCpy(char* a_szDst, size_t a_sizetDst, const char* a_szSrc);
void SMbsNcpy(char* a_szDst, size_t a_sizetDst, const char* a_szSrc, size_t a_sizetCount);
void SMbsCat(char* a_szDst, size_t a_sizetDst, const char* a_szSrc);
void SMbsNcat(char* a_szDst, size_t a_sizetDst, const char* a_szSrc, size_t a_sizetCount);

// 16-bit text.
void SWcsCpy(char16_t* a_wszDst, size_t a_sizetDst, const char16_t* a_wszSrc);
void SWcsNcpy(char16_t* a_wszDst, size_t a_sizetDst, const char16_t* a_wszSrc, size_t a_sizetCount);
void SWcsCat(char16_t* a_wszDst, size_t a_sizetDst, const char16_t* a_wszSrc);
void SWcsNcat(char16_t* a_wszDst, size_t a_sizetDst, const char16_t* a_wszSrc, size_t a_sizetCount);
int32_t SWcsPrintf(char16_t* a_wszDst, size_t a_sizetDst, const char16_t* a_wszFormat, ...);
size_t SWcsLen(const char16_t* a_wszText);

// Without messages of their own.
uint32_t SStrHexToNum(const char* a_szText);
uint64_t SStrHexToNum64(const char* a_szText);
uint32_t SStrNHexToNum(const char* a_szText, size_t a_sizetCount);
int32_t SStrWildcardMatch(const char* a_szPattern, const char* a_szText);
size_t SStrUtf8Length(const char* a_szText);
void SStrVersionText(char* a_szDst, size_t a_sizetDst, const char* a_szDigits);
const char* SStrSkipToSpace(const char* a_szSrc);
const char* SStrSkipSpaces(const char* a_szSrc);

// UTF-8 <-> UTF-16 transcoding done by the library itself (no platform call). Strict: an
// invalid sequence (stray or missing continuation byte, overlong form, surrogate code point,
// value above U+10FFFF, unpaired UTF-16 surrogate) fails. a_sizetSrc counts the source units
// to convert (no terminator is implied). With a null destination only the needed count is
// computed. Returns false on invalid input or when the result does not fit a_sizetDst; the
// count needed (or written) goes to *a_psizetOut when that is not null.
bool OsStrUtf8ToUtf16(const char* a_szSrc, size_t a_sizetSrc, char16_t* a_wszDst, size_t a_sizetDst,
                      size_t* a_psizetOut);
bool OsStrUtf16ToUtf8(const char16_t* a_wszSrc, size_t a_sizetSrc, char* a_szDst, size_t a_sizetDst,
                      size_t* a_psizetOut);

// A 16-bit text as UTF-8 for a log line: unpaired surrogates become U+FFFD, a null text
// "(null)", and a text that does not fit is cut at a character boundary. Never logs.
void OsStrUtf16ForLog(char* a_szDst, size_t a_sizetDst, const char16_t* a_wszSrc);
