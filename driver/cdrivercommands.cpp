/*
 * Talks to a driver held in a shared library. Init builds <system
 * directory>/vym_<model>/lib/driver, loads it and looks up DriverEntry. Each command method then
 * writes one XML task into the object's single COsXmlTask. SendTask gives that task the next id
 * and passes its text to DriverEntry, and CheckReply parses the reply, giving 0 only for a
 * <reportstatus> whose text is "success" and 1 otherwise. Init must succeed before any command,
 * because SendTask calls the entry point that Init stores. After the first reply the path buffer
 * holds reply text, not the library path.
 */
#include "cdrivercommands.h"

#include <cstring>
#include <new>

#include "os_coscfg.h"
#include "os_cosfile.h"
#include "os_coslasterror.h"
#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cosstring.h"
#include "os_cosxml.h"
#include "os_cosxmltask.h"

class CDriverCommandsImpl
{
public:
    CDriverCommandsImpl() : osxmltask(nullptr, 65536) {}

    COsFile osfile;
    COsXmlTask osxmltask;
    COsXml osxml;
    // Shared by every command of this object; SendTask raises it before each send, so task ids run
    // 1, 2, 3 and so on.
    int32_t lTaskCounter = 0;
    DriverEntryProc pfnDriverEntry = nullptr;
    // Holds the library path during Init; CheckReply later reuses it as scratch space for the
    // reply's element name and text.
    char szPath[OS_PATH_SIZE] = {};
};

namespace
{
const char* CfgValue(uint32_t a_u32Tag)
{
    // Never returns null: without a configuration, or without the tag, the value is "", which
    // callers pass straight into path and property calls.
    const char* l_szValue = g_poscfg != nullptr ? g_poscfg->GetValue(OS_CFGSECTION_MAIN, a_u32Tag) : nullptr;
    return l_szValue != nullptr ? l_szValue : "";
}

// Folds only ASCII A to Z, and is true only when both strings end together: "On" equals "on", but
// "on" does not equal "one".
bool EqualsNoCase(const char* a_sz1, const char* a_sz2)
{
    for (; *a_sz1 != '\0' && *a_sz2 != '\0'; ++a_sz1, ++a_sz2)
    {
        char l_c1 = (*a_sz1 >= 'A' && *a_sz1 <= 'Z') ? static_cast<char>(*a_sz1 + 32) : *a_sz1;
        char l_c2 = (*a_sz2 >= 'A' && *a_sz2 <= 'Z') ? static_cast<char>(*a_sz2 + 32) : *a_sz2;
        if (l_c1 != l_c2)
        {
            return false;
        }
    }
    return *a_sz1 == *a_sz2;
}
} // namespace

// The nothrow form leaves the pointer null when allocation fails; Init and each command method
// check for that and return 1.
CDriverCommands::CDriverCommands() : m_pdrivercommandsimpl(new (std::nothrow) CDriverCommandsImpl())
{
    OS_MEM_LOG_NEW(m_pdrivercommandsimpl, "CDriverCommandsImpl");
}

CDriverCommands::~CDriverCommands()
{
    if (m_pdrivercommandsimpl != nullptr)
    {
        OS_MEM_LOG_DELETE(m_pdrivercommandsimpl);
        // The entry pointer is cleared before the library is released, so it never outlives the
        // code it points into.
        m_pdrivercommandsimpl->pfnDriverEntry = nullptr;
        m_pdrivercommandsimpl->osfile.SharedLibraryFree();
        delete m_pdrivercommandsimpl;
        m_pdrivercommandsimpl = nullptr;
    }
}

int32_t CDriverCommands::Init(const char* a_szModel)
{
    if (m_pdrivercommandsimpl == nullptr)
    {
        OSLOG(64, "m_pdrivercommandsimpl is null...");
        return 1;
    }
    CDriverCommandsImpl* l_pimpl = m_pdrivercommandsimpl;
    OSLOG(2, ">>> CDriverCommands::Init()");
    if (a_szModel == nullptr)
    {
        OSLOG(64, "a_szModel is null...");
        return 1;
    }

    // A model name that does not fit is refused rather than cut: a cut name could load
    // another model's driver.
    char l_szFolder[32];
    // With the 32-byte buffer, "vym_" plus a model name of at most 27 characters plus the
    // terminator fits.
    if (SStrPrintf(l_szFolder, sizeof(l_szFolder), "vym_%s", a_szModel) < 0)
    {
        OSLOG(1, "Model name too long...<%s>", a_szModel);
        return 1;
    }

    // The chain stops at the first nonzero result; on success, szPath reads <system
    // directory>/vym_<model>/lib/driver.
    if (OsFilePathCopy(l_pimpl->szPath, sizeof(l_pimpl->szPath), CfgValue(OS_CFGTAG_SYSTEMDIRECTORY)) != 0 ||
        OsFilePathAppend(l_pimpl->szPath, sizeof(l_pimpl->szPath), l_szFolder) != 0 ||
        OsFilePathAppend(l_pimpl->szPath, sizeof(l_pimpl->szPath), "lib") != 0 ||
        OsFilePathAppend(l_pimpl->szPath, sizeof(l_pimpl->szPath), "driver") != 0)
    {
        OSLOG(1, "LoadLibrary <%s> could not find or load DLL file...", l_pimpl->szPath);
        return 1;
    }

    if (l_pimpl->osfile.SharedLibraryLoad(l_pimpl->szPath, EOSFILEOPEN_NEW, nullptr, 0) != 0)
    {
        OSLOG(1, "LoadLibrary <%s> could not find or load DLL file...", l_pimpl->szPath);
        return 1;
    }

    // Looked up by the plain name DriverEntry; a library without it leaves the pointer null and
    // Init fails, but the library stays loaded until destruction.
    l_pimpl->pfnDriverEntry = reinterpret_cast<DriverEntryProc>(
        l_pimpl->osfile.SharedLibraryGetProc("DriverEntry", OS_FILE_MODULE_SELF, EOSFILEPROC_PLAIN));
    if (l_pimpl->pfnDriverEntry == nullptr)
    {
        OSLOG(1, "Unabled to load the 'DriverEntry' function for the <%s> library", l_pimpl->szPath);
        return 1;
    }
    return 0;
}

int32_t CDriverCommands::InterfaceOpen()
{
    if (m_pdrivercommandsimpl == nullptr)
    {
        OSLOG(64, "m_pdrivercommandsimpl is null...");
        return 1;
    }
    COsXmlTask& l_task = m_pdrivercommandsimpl->osxmltask;
    const char* l_szDebug = CfgValue(OS_CFGTAG_DEBUG);
    const char* l_szVersion = g_poscfg != nullptr ? g_poscfg->GetVersion(true) : nullptr;
    l_task.TaskBegin(0, 0, nullptr);
    l_task.TagBegin("interfaceopen", 1);
    l_task.PropertyText("callername", "scanflash");
    l_task.PropertyText("versioncallername", l_szVersion != nullptr ? l_szVersion : "");
    l_task.TagBegin("debug", 2);
    // A debug value of "0" is sent as off, "1" as on, and anything else, including an empty value,
    // as custom; the raw value follows as logginglevel.
    l_task.PropertyText("logging", EqualsNoCase(l_szDebug, "0")   ? "off"
                                   : EqualsNoCase(l_szDebug, "1") ? "on"
                                                                  : "custom");
    l_task.PropertyText("logginglevel", l_szDebug);
    l_task.PropertyText("imagesfromscanner", "off");
    l_task.PropertyText("imagestoapp", "off");
    l_task.TagEnd("debug");
    l_task.TagBegin("simulate", 2);
    l_task.PropertyText("simulation", "false");
    l_task.TagEnd("simulate");
    l_task.TagEnd("interfaceopen");
    l_task.TaskEnd();
    return CheckReply(SendTask());
}

int32_t CDriverCommands::SessionBegin()
{
    if (m_pdrivercommandsimpl == nullptr)
    {
        OSLOG(64, "m_pdrivercommandsimpl is null...");
        return 1;
    }
    COsXmlTask& l_task = m_pdrivercommandsimpl->osxmltask;
    l_task.TaskBegin(0, 0, nullptr);
    l_task.TagBegin("sessionbegin", 1);
    l_task.PropertyText("monitorbuttonevents", "false");
    l_task.PropertyText("language", "auto");
    l_task.PropertyText("ui", "none");
    l_task.TagBegin("profileitem", 2);
    l_task.PropertyCdata("value", "Default");
    l_task.TagEnd("profileitem");
    l_task.PropertyText("compressionallowed", "true");
    l_task.TagEnd("sessionbegin");
    l_task.TaskEnd();
    return CheckReply(SendTask());
}

int32_t CDriverCommands::DownloadBegin(const char* a_szFilename)
{
    COsFile l_osfile;
    if (m_pdrivercommandsimpl == nullptr)
    {
        OSLOG(64, "m_pdrivercommandsimpl is null...");
        return 1;
    }
    // The file is opened only to check that it exists and to read its size, and it is closed
    // before the driver is told about it.
    if (a_szFilename == nullptr ||
        l_osfile.Open(a_szFilename, EOSFILEOPEN_EXISTING, EOSFILEACCESS_READ, EOSFILESHARE_NONE) != 0)
    {
        OSLOG(1, "Failed to open file %s...", a_szFilename != nullptr ? a_szFilename : "(null)");
        return 1;
    }
    uint32_t l_u32Size = 0;
    l_osfile.Size(&l_u32Size);
    l_osfile.Close();

    COsXmlTask& l_task = m_pdrivercommandsimpl->osxmltask;
    l_task.TaskBegin(0, 0, nullptr);
    l_task.TagBegin("downloadbegin", 1);
    l_task.TagBegin("datafile", 2);
    // Sent as it is: the driver protocol carries paths unescaped.
    l_task.PropertyText("filename", a_szFilename);
    l_task.PropertyNumber("datasize", static_cast<int32_t>(l_u32Size));
    l_task.PropertyNumber("dataoffset", 0);
    l_task.TagEnd("datafile");
    l_task.TagEnd("downloadbegin");
    l_task.TaskEnd();
    return CheckReply(SendTask());
}

namespace
{
// Shared by the four commands that carry no properties: it builds a task with one empty element
// named after the command.
void EmptyCommand(COsXmlTask& a_task, const char* a_szName)
{
    a_task.TaskBegin(0, 0, nullptr);
    a_task.TagBegin(a_szName, 1);
    a_task.TagEnd(a_szName);
    a_task.TaskEnd();
}
} // namespace

int32_t CDriverCommands::DownloadRun()
{
    if (m_pdrivercommandsimpl == nullptr)
    {
        OSLOG(64, "m_pdrivercommandsimpl is null...");
        return 1;
    }
    EmptyCommand(m_pdrivercommandsimpl->osxmltask, "downloadrun");
    return CheckReply(SendTask());
}

int32_t CDriverCommands::DownloadEnd()
{
    if (m_pdrivercommandsimpl == nullptr)
    {
        OSLOG(64, "m_pdrivercommandsimpl is null...");
        return 1;
    }
    EmptyCommand(m_pdrivercommandsimpl->osxmltask, "downloadend");
    return CheckReply(SendTask());
}

int32_t CDriverCommands::SessionEnd()
{
    if (m_pdrivercommandsimpl == nullptr)
    {
        OSLOG(64, "m_pdrivercommandsimpl is null...");
        return 1;
    }
    EmptyCommand(m_pdrivercommandsimpl->osxmltask, "sessionend");
    return CheckReply(SendTask());
}

int32_t CDriverCommands::InterfaceClose()
{
    if (m_pdrivercommandsimpl == nullptr)
    {
        OSLOG(64, "m_pdrivercommandsimpl is null...");
        return 1;
    }
    EmptyCommand(m_pdrivercommandsimpl->osxmltask, "interfaceclose");
    return CheckReply(SendTask());
}

const char* CDriverCommands::SendTask()
{
    CDriverCommandsImpl* l_pimpl = m_pdrivercommandsimpl;
    // The counter goes up before the id is set, so no two tasks of this object share an id.
    l_pimpl->lTaskCounter += 1;
    l_pimpl->osxmltask.TaskSetId(l_pimpl->lTaskCounter);
    const char* l_szTask = l_pimpl->osxmltask.TaskGetText();
    if (OsLogIsOn())
    {
        // An empty log line first sets the outgoing task apart in the log.
        OSLOG(8, "%s", "");
        OSLOG(8, "<EXE2DRV>%s</EXE2DRV>", l_szTask != nullptr ? l_szTask : "");
    }
    // The last error is cleared before and after the driver call, so whatever the driver leaves
    // there is not taken for the caller's error.
    OsLastErrorSet(0);
    const char* l_szReply = l_pimpl->pfnDriverEntry(l_szTask);
    OsLastErrorSet(0);
    if (OsLogIsOn())
    {
        OSLOG(8, "<DRV2EXE>%s</DRV2EXE>", l_szReply != nullptr ? l_szReply : "(null)");
    }
    // The reply is the driver's own text and is returned as it is; CheckReply parses it straight
    // away.
    return l_szReply;
}

int32_t CDriverCommands::CheckReply(const char* a_szReply)
{
    CDriverCommandsImpl* l_pimpl = m_pdrivercommandsimpl;
    COsXml& l_xml = l_pimpl->osxml;
    EOSSTS l_sts = l_xml.DocumentLoad(a_szReply);
    if (l_sts != 0)
    {
        OSLOG(1, "Fail to DocumentLoad...%d", static_cast<int>(l_sts));
        return 1;
    }
    // Steps to the reply's first element, which must be <reportstatus>; every failure path from
    // here on unloads the document before returning 1.
    l_sts = l_xml.NodeChild();
    if (l_sts != 0)
    {
        OSLOG(1, "Fail to get the NodeChild...%d", static_cast<int>(l_sts));
        l_xml.DocumentUnload();
        return 1;
    }
    // Overwriting szPath here means the library path from Init is no longer kept.
    l_pimpl->szPath[0] = '\0';
    if (l_xml.NodeName(l_pimpl->szPath, static_cast<int32_t>(sizeof(l_pimpl->szPath))) != 0 ||
        std::strcmp(l_pimpl->szPath, "reportstatus") != 0)
    {
        OSLOG(1, "Fail to get the <reportstatus>...");
        l_xml.DocumentUnload();
        return 1;
    }
    // The standard reply wraps the text in <status>; a bare <reportstatus> text is accepted too.
    l_xml.NodeChild();
    l_pimpl->szPath[0] = '\0';
    // When no text can be read, the buffer is emptied, so the comparison below fails and the
    // command reports 1.
    if (l_xml.NodeData(l_pimpl->szPath, static_cast<int32_t>(sizeof(l_pimpl->szPath))) != 0)
    {
        l_pimpl->szPath[0] = '\0';
    }
    l_xml.DocumentUnload();
    // The comparison is case-sensitive and exact: only "success" gives 0, while "Success" or
    // "success " gives 1.
    return std::strcmp(l_pimpl->szPath, "success") == 0 ? 0 : 1;
}
