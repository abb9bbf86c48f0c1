// The driver command session: loads one scanner model's driver library and talks to it
// through its single entry point, DriverEntry, one task document per command. Results are
// 0 (success) or 1 (failure).
#pragma once

#include <cstdint>

class CDriverCommandsImpl;

// The driver's entry point: a zero-terminated task document in, a zero-terminated reply
// out (owned by the library, or null).
extern "C" typedef const char* (*DriverEntryProc)(const char* a_szTask);

class CDriverCommands
{
public:
    CDriverCommands();
    ~CDriverCommands();
    CDriverCommands(const CDriverCommands&) = delete;
    CDriverCommands& operator=(const CDriverCommands&) = delete;

    // Loads <SystemDirectory>/vym_<model>/lib/driver and finds DriverEntry. Must succeed
    // before any command is issued.
    int32_t Init(const char* a_szModel);

    int32_t InterfaceOpen();
    int32_t SessionBegin();
    // Opens the package only to learn its size; the driver reads it by name.
    int32_t DownloadBegin(const char* a_szFilename);
    int32_t DownloadRun();
    int32_t DownloadEnd();
    int32_t SessionEnd();
    int32_t InterfaceClose();

private:
    const char* SendTask();
    int32_t CheckReply(const char* a_szReply);

    CDriverCommandsImpl* m_pdrivercommandsimpl;
};
