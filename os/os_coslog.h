// The process-wide log: one COsLog, reached through g_poslog, and one call, OsLogMessage.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "os_types.h"

// Log levels (bit masks).
enum : uint32_t
{
    OS_LOG_ERROR = 1,
    OS_LOG_TRACE = 2,
    OS_LOG_INFO = 4,
    OS_LOG_DATA = 8,
    OS_LOG_FLUSH = 16, // OR-ed into any level: flush after the line
    OS_LOG_EXTRA = 32,
    OS_LOG_ASSERT = 64,
    OS_LOG_MILESTONE = 128,
    OS_LOG_MEM = 256,
    OS_LOG_MEMVIRTUAL = 4352,
    OS_LOG_MEM2 = 33024,
    OS_LOG_MEM3 = 33280,
};

// Debug-word bits.
enum : uint32_t
{
    OS_DEBUG_APPEND = 0x2,
    OS_DEBUG_FLUSH = 0x4,
    OS_DEBUG_DATAONLY = 0x10,
    OS_DEBUG_ZEROCOLUMNS = 0x20,
    OS_DEBUG_MEMONLY = 0x40,
    OS_DEBUG_AUX = 0x100,
    OS_DEBUG_HEAPCHECK = 0x200,
    OS_DEBUG_LEVEL32 = 0x400,
    OS_DEBUG_ERRORSONLY = 0x800,
};

class COsLogImpl;

class COsLog
{
public:
    // a_szName: the owner's unique name; a_szFile: null, a plain path or "@VAR@rest";
    // a_lDebug: the start-up debug word; a_szFilter: the source filter or null.
    // Writes no line. Sets g_poslog to this object.
    COsLog(const char* a_szName, const char* a_szFile, int32_t a_lDebug, const char* a_szFilter);
    ~COsLog();
    COsLog(const COsLog&) = delete;
    COsLog& operator=(const COsLog&) = delete;

    // Re-targets the log (file, debug word, filter, state byte; null state keeps the current).
    EOSSTS Configure(const char* a_szFile, int32_t a_lDebug, const char* a_szFilter, uint8_t* a_pu8State);

    // The active debug word; 0 means debug logging is off (and 0 without a record).
    uint32_t GetDebug() const;
    void SetDebug(uint32_t a_u32Debug);

    // Sets the suspended flag, returns its previous value (1 without a record).
    int32_t Suspend(int32_t a_lSuspend);

    EOSSTS GetFilename(char* a_szFilename, size_t a_sizetFilename) const;
    int32_t GetState() const;
    void SetState(uint8_t a_u8State);
    int32_t GetStateOrZero() const;
    uint32_t GetAuxFlag() const;
    uint32_t IsFlushing() const;
    void SetAssertEcho(bool a_bEcho);
    EOSSTS Touch();
    int32_t GetDisplayLength() const;

private:
    friend void OsLogMessageV(COsLog*, const char*, int32_t, uint32_t, const char*, va_list);
    COsLogImpl* m_poslogimpl;
};

// The process-wide log; null means no logging.
extern COsLog* g_poslog;

// The log call. Preserves the caller's last-error value.
void OsLogMessage(COsLog* a_poslog, const char* a_szFile, int32_t a_lLine, uint32_t a_u32Level,
                  const char* a_szFormat, ...) __attribute__((format(printf, 5, 6)));
void OsLogMessageV(COsLog* a_poslog, const char* a_szFile, int32_t a_lLine, uint32_t a_u32Level,
                   const char* a_szFormat, va_list a_valist);

// The caller's test: a log exists and its debug word is non-zero.
inline bool OsLogIsOn()
{
    return g_poslog != nullptr && g_poslog->GetDebug() != 0;
}

// Logs at a level with the caller's file and line. Levels 1 and 64 go out whenever a log
// exists; every other level only when debug logging is on, and then costs no formatting.
#define OSLOG(a_level, ...)                                                                                  \
    do                                                                                                       \
    {                                                                                                        \
        COsLog* l_poslogCaller_ = g_poslog;                                                                  \
        if (l_poslogCaller_ != nullptr &&                                                                    \
            ((((a_level) & ~16u) == 1u || ((a_level) & ~16u) == 64u) || l_poslogCaller_->GetDebug() != 0))   \
        {                                                                                                    \
            OsLogMessage(l_poslogCaller_, __FILE__, __LINE__, (a_level), __VA_ARGS__);                       \
        }                                                                                                    \
    } while (0)

// As OSLOG, with the source file and line given by the caller (for "error occurred here").
#define OSLOG_AT(a_file, a_line, a_level, ...)                                                               \
    do                                                                                                       \
    {                                                                                                        \
        COsLog* l_poslogCaller_ = g_poslog;                                                                  \
        if (l_poslogCaller_ != nullptr &&                                                                    \
            ((((a_level) & ~16u) == 1u || ((a_level) & ~16u) == 64u) || l_poslogCaller_->GetDebug() != 0))   \
        {                                                                                                    \
            OsLogMessage(l_poslogCaller_, (a_file), (a_line), (a_level), __VA_ARGS__);                       \
        }                                                                                                    \
    } while (0)

// Bounded formatting for the header lines; never logs. Return the character count (the new
// total for Catf), or -1 after printing the failure to standard error.
int32_t LogSStrPrintf(char* a_szBuffer, size_t a_sizetBuffer, const char* a_szFormat, ...)
    __attribute__((format(printf, 3, 4)));
int32_t LogSStrCatf(char* a_szBuffer, size_t a_sizetBuffer, const char* a_szFormat, ...)
    __attribute__((format(printf, 3, 4)));

// The version of the services library, printed in the first header line.
constexpr const char* OS_LOG_LIBRARY_VERSION = "4.40.0.0";

// For tests: a function called on the writing thread while a line is being written (the
// lock held, the line assembled, not yet in the file). Null removes it.
void OsLogSetWriteHook(void (*a_pfnHook)(void* a_pvContext), void* a_pvContext);
