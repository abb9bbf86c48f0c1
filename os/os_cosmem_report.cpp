// Memory reports written beside the log. For now the allocation-failure report holds its
// title and the program's identity only; the full report of the process's memory (memory
// status, largest free and used stretches, modules, page map) comes with the diagnostics
// module and replaces the body written here.
#include <cstdio>
#include <cstring>

#include "os_coslog.h"
#include "os_cosmem.h"
#include "platform/platform.h"

EOSSTS OsMemReportPath(const char* a_szDirectory, const char* a_szName, const OsTimeRecord* a_ptimerecord,
                       char* a_szPath, size_t a_sizetPath)
{
    if (a_szPath == nullptr || a_sizetPath == 0)
    {
        return OS_STS_BADARG;
    }
    a_szPath[0] = '\0';
    if (a_szDirectory == nullptr || a_szDirectory[0] == '\0' || a_ptimerecord == nullptr)
    {
        return OS_STS_BADARG;
    }
    char l_szSuffix[32];
    std::snprintf(l_szSuffix, sizeof(l_szSuffix), "_%02d%02d%02d%03d", a_ptimerecord->u16Hour,
                  a_ptimerecord->u16Minute, a_ptimerecord->u16Second, a_ptimerecord->u16Milliseconds);
    const char* l_szName = (a_szName != nullptr && a_szName[0] != '\0') ? a_szName : "VymMem.txt";
    // The extension is the last dot of the last component.
    const char* l_szBase = l_szName;
    for (const char* l_sz = l_szName; *l_sz != '\0'; ++l_sz)
    {
        if (*l_sz == '/' || *l_sz == '\\')
        {
            l_szBase = l_sz + 1;
        }
    }
    const char* l_szDot = std::strrchr(l_szBase, '.');
    int l_iStem = static_cast<int>(l_szDot != nullptr ? l_szDot - l_szName : std::strlen(l_szName));
    const char* l_szExtension = l_szDot != nullptr ? l_szDot : "";
    size_t l_sizetDirectory = std::strlen(a_szDirectory);
    bool l_bSeparator = a_szDirectory[l_sizetDirectory - 1] != plat::kSeparator;
    int l_iWritten = std::snprintf(a_szPath, a_sizetPath, "%s%s%.*s%s%s", a_szDirectory,
                                   l_bSeparator ? "/" : "", l_iStem, l_szName, l_szSuffix, l_szExtension);
    if (l_iWritten < 0 || static_cast<size_t>(l_iWritten) >= a_sizetPath)
    {
        a_szPath[0] = '\0';
        return OS_STS_NOMEMORY;
    }
    return OS_STS_SUCCESS;
}

EOSSTS OsMemCrashReportWrite(const char* a_szName)
{
    COsLog* l_poslog = g_poslog;
    char l_szDirectory[OS_PATH_SIZE];
    if (l_poslog == nullptr || l_poslog->GetFilename(l_szDirectory, sizeof(l_szDirectory)) != OS_STS_SUCCESS)
    {
        return OS_STS_NOLOGDIR;
    }
    char* l_szSlash = std::strrchr(l_szDirectory, plat::kSeparator);
    if (l_szSlash == nullptr)
    {
        return OS_STS_NOLOGDIR;
    }
    *(l_szSlash == l_szDirectory ? l_szSlash + 1 : l_szSlash) = '\0';

    OsTimeRecord l_timerecord;
    OsTimeGetLocal(&l_timerecord, 0);
    char l_szPath[OS_PATH_SIZE];
    if (OsMemReportPath(l_szDirectory, a_szName, &l_timerecord, l_szPath, sizeof(l_szPath)) != OS_STS_SUCCESS)
    {
        OSLOG(1, "mem>>> error creating...<%s>", l_szDirectory);
        return OS_STS_FAIL;
    }
    plat::FileHandle l_hFile = plat::FileOpen(l_szPath, plat::kOpenWrite | plat::kOpenCreate |
                                                            plat::kOpenTruncate | plat::kOpenNoFollow);
    if (l_hFile == plat::kInvalidFile)
    {
        OSLOG(1, "mem>>> error creating...<%s>", l_szPath);
        return OS_STS_FAIL;
    }
    char l_szProgram[OS_PATH_SIZE];
    if (!plat::ProgramPath(l_szProgram, sizeof(l_szProgram)))
    {
        l_szProgram[0] = '\0';
    }
    char l_szText[3 * OS_PATH_SIZE];
    int l_iLength = std::snprintf(l_szText, sizeof(l_szText),
                                  "VYM Memory Dump (%04d/%02d/%02d %02d:%02d:%02d.%03d)\r\n\r\n"
                                  "Application:          %s\r\nModule:               %s\r\n\r\n",
                                  l_timerecord.u16Year, l_timerecord.u16Month, l_timerecord.u16Day,
                                  l_timerecord.u16Hour, l_timerecord.u16Minute, l_timerecord.u16Second,
                                  l_timerecord.u16Milliseconds, l_szProgram, l_szProgram);
    EOSSTS l_eossts = OS_STS_SUCCESS;
    if (l_iLength < 0 || plat::FileWrite(l_hFile, l_szText, static_cast<size_t>(l_iLength)) != l_iLength)
    {
        OSLOG(1, "mem>>> error creating...<%s>", l_szPath);
        l_eossts = OS_STS_FAIL;
    }
    plat::FileClose(l_hFile);
    return l_eossts;
}
