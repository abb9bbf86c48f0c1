// The simulated scanner driver: a driver library that speaks the installer's protocol.
// It checks the order and ids of the commands, checks in downloadbegin that the package
// exists with the announced size, "flashes" it in downloadrun by copying it into the
// simulated device's folder and verifies the copy in downloadend.
//
// Its own environment variables:
//   VYM_SIMDRIVER_DEVICE     the device folder (default: "device" beside the lib folder)
//   VYM_SIMDRIVER_REFUSE     command names (comma separated) answered with the fail reply
//   VYM_SIMDRIVER_MALFORMED  command names answered with a reply that is not a document
//   VYM_SIMDRIVER_NULL       command names answered with a null reply
//   VYM_SIMDRIVER_DELAY      milliseconds of flashing per MiB of package
//   VYM_SIMDRIVER_LOG        a file that gets one line per command received
//   VYM_SIMDRIVER_STAMP      a file that gets the monotonic clock (ns) of the first call
//   VYM_SIMDRIVER_UNLINK     a file deleted when sessionbegin arrives (a package that
//                            disappears after it was chosen)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os_coscfg.h"
#include "os_cosfile.h"
#include "os_cosmem.h"
#include "os_costime.h"
#include "os_cosxml.h"
#include "os_cosxmltask.h"
#include "platform/platform_env.h"
#include "platform/platform_time.h"

// Declared early so DeviceFile can take DriverEntry's address and find the path of this library.
extern "C" const char* DriverEntry(const char* a_szTask);

namespace
{
// Reads a variable into a 1024-byte buffer. Any nonzero status from GetEnv is treated as "not set"
// and gives "".
std::string Env(const char* a_szName)
{
    char l_sz[1024] = "";
    if (COsCfg::GetEnv(a_szName, "", sizeof(l_sz), l_sz, false) != 0)
    {
        return std::string();
    }
    return l_sz;
}

// Splits the list at commas and matches each item exactly; the item "all" matches any command. For
// example, "downloadrun,sessionend" against "sessionend": the first item fails, the search
// restarts after the comma at 11, and the second item matches. The <= bound also checks the empty
// item after a trailing comma. An empty list yields one empty item, which matches only an empty
// command, and Entry rejects that earlier through Allowed.
bool Listed(const std::string& a_list, const std::string& a_command)
{
    size_t l_start = 0;
    while (l_start <= a_list.size())
    {
        size_t l_comma = a_list.find(',', l_start);
        std::string l_item =
            a_list.substr(l_start, l_comma == std::string::npos ? std::string::npos : l_comma - l_start);
        if (l_item == a_command || l_item == "all")
        {
            return true;
        }
        if (l_comma == std::string::npos)
        {
            break;
        }
        l_start = l_comma + 1;
    }
    return false;
}

std::string Between(const char* a_szTask, const char* a_szStart, const char* a_szEnd)
{
    char l_sz[4096];
    // Text between the two tags, through a 4096-byte buffer; "" when OsXmlExtract reports failure.
    return OsXmlExtract(a_szTask, a_szStart, a_szEnd, l_sz, sizeof(l_sz)) ? std::string(l_sz) : std::string();
}

// The first element of the body: the command.
std::string CommandOf(const char* a_szTask)
{
    // The task's first line is its header; the body begins at the first newline.
    const char* l_pBody = std::strchr(a_szTask, '\n');
    if (l_pBody == nullptr)
    {
        return std::string();
    }
    const char* l_pOpen = std::strchr(l_pBody, '<');
    if (l_pOpen == nullptr)
    {
        return std::string();
    }
    // The name ends at '>', '/', a blank, a tab or a newline, so "\n<downloadrun/>" and
    // "\n<sessionbegin>" give "downloadrun" and "sessionbegin".
    size_t l_len = std::strcspn(l_pOpen + 1, ">/ \t\n");
    return std::string(l_pOpen + 1, l_len);
}

// Keeps the protocol state of one loaded library. m_lReceived counts the tasks with a header so
// their ids can be checked. m_last holds the previous command with ":ok" or ":fail", which Allowed
// uses to accept or refuse the next one.
class CSimDriver
{
public:
    CSimDriver()
    {
        // This library's copy of the services needs its own allocator.
        if (g_posmem == nullptr)
        {
            m_posmem = new (std::nothrow) COsMem(OS_MEM_METHOD_MALLOC);
        }
    }

    // m_posmem stays null when a process-wide allocator already existed, so only an allocator this
    // object made is deleted.
    ~CSimDriver() { delete m_posmem; }

    // Checks run in a fixed order, and the first problem found decides the reply: header fields,
    // id, reply id, byte count, command order, then the fault-injection variables, and only then
    // the real work. Every path writes exactly one log line.
    const char* Entry(const char* a_szTask)
    {
        // The stamp is taken while no task has been counted. A null task is not counted, so it
        // does not end this window.
        if (m_lReceived == 0)
        {
            Stamp();
        }
        if (a_szTask == nullptr)
        {
            Log("(null)", 0, "fail: null task");
            return OsXmlTaskReplyFail();
        }
        std::string l_command = CommandOf(a_szTask);
        uint64_t l_u64Id = 0;
        uint64_t l_u64Reply = 0;
        uint64_t l_u64Bytes = 0;
        // Counted before the id check, so the first task must carry id 1 and the third must carry
        // 3 even if the second failed.
        ++m_lReceived;
        std::string l_problem;
        if (!OsXmlTaskGetId(a_szTask, &l_u64Id) || !OsXmlTaskGetReply(a_szTask, &l_u64Reply) ||
            !OsXmlTaskGetBytes(a_szTask, &l_u64Bytes))
        {
            l_problem = "no task header";
        }
        else if (l_u64Id != static_cast<uint64_t>(m_lReceived))
        {
            l_problem =
                "id " + std::to_string(l_u64Id) + " where " + std::to_string(m_lReceived) + " was due";
        }
        else if (l_u64Reply != 0)
        {
            l_problem = "reply id is not 0";
        }
        else if (l_u64Bytes != std::strlen(a_szTask))
        {
            // The bytes field must equal the length of the whole task text, header included.
            l_problem =
                "bytes field " + std::to_string(l_u64Bytes) + " for " + std::to_string(std::strlen(a_szTask));
        }
        else if (!Allowed(l_command))
        {
            l_problem = "out of order after <" + m_last + ">";
        }
        else if (Listed(Env("VYM_SIMDRIVER_NULL"), l_command))
        {
            Log(l_command, l_u64Id, "null reply");
            m_last = l_command + ":fail";
            // m_last records a failure, so the installer's next command must be one that Allowed
            // accepts after this command failed.
            return nullptr;
        }
        else if (Listed(Env("VYM_SIMDRIVER_MALFORMED"), l_command))
        {
            Log(l_command, l_u64Id, "malformed reply");
            m_last = l_command + ":fail";
            // The closing tag does not match the opening one, so the reply is not a well-formed
            // document.
            return "<task id='0'><reportstatus>success</status>";
        }
        else if (Listed(Env("VYM_SIMDRIVER_REFUSE"), l_command))
        {
            l_problem = "refused by VYM_SIMDRIVER_REFUSE";
        }
        else
        {
            // Run returns "" on success, or else the text of the problem.
            l_problem = Run(l_command, a_szTask);
        }
        bool l_bOk = l_problem.empty();
        Log(l_command, l_u64Id, l_bOk ? "success" : "fail: " + l_problem);
        // Updated even for tasks refused as out of order. For example, after "sessionbegin:fail"
        // none of the commands in Allowed is accepted any more.
        m_last = l_command + (l_bOk ? ":ok" : ":fail");
        return l_bOk ? OsXmlTaskReplySuccess() : OsXmlTaskReplyFail();
    }

private:
    // The sequence the installer follows, failures included.
    bool Allowed(const std::string& a_command) const
    {
        if (a_command == "interfaceopen")
        {
            // Only the first command of the library's lifetime can open the interface, because
            // m_last is never cleared.
            return m_last.empty();
        }
        if (a_command == "sessionbegin")
        {
            return m_last == "interfaceopen:ok";
        }
        if (a_command == "downloadbegin")
        {
            return m_last == "sessionbegin:ok";
        }
        if (a_command == "downloadrun")
        {
            return m_last == "downloadbegin:ok";
        }
        if (a_command == "downloadend")
        {
            // downloadend follows a run whether it succeeded or failed.
            return m_last.rfind("downloadrun:", 0) == 0;
        }
        if (a_command == "sessionend")
        {
            // A session may end right after it began, after a failed downloadbegin, or after any
            // downloadend.
            return m_last == "sessionbegin:ok" || m_last == "downloadbegin:fail" ||
                   m_last.rfind("downloadend:", 0) == 0;
        }
        if (a_command == "interfaceclose")
        {
            return m_last.rfind("sessionend:", 0) == 0 || m_last == "interfaceopen:ok";
        }
        // Unknown commands are never allowed, so they are reported as out of order.
        return false;
    }

    std::string Run(const std::string& a_command, const char* a_szTask)
    {
        if (a_command == "interfaceopen")
        {
            // interfaceopen succeeds only when the task names a caller.
            return Between(a_szTask, "<callername>", "</callername>").empty() ? "no callername" : "";
        }
        if (a_command == "sessionbegin")
        {
            // Deleting the file here lets a test remove the package after it was chosen, so that a
            // later downloadbegin reports it missing.
            std::string l_unlink = Env("VYM_SIMDRIVER_UNLINK");
            if (!l_unlink.empty())
            {
                OsFileDelete(l_unlink.c_str(), EOSFILETYPE_FILE, false);
            }
            return "";
        }
        if (a_command == "downloadbegin")
        {
            // m_package is kept for DeviceFile, Flash and Verify.
            m_package = Between(a_szTask, "<filename>", "</filename>");
            std::string l_size = Between(a_szTask, "<datasize>", "</datasize>");
            COsFile l_file;
            uint32_t l_u32Size = 0;
            if (m_package.empty() || l_file.Open(m_package.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_READ,
                                                 EOSFILESHARE_READ) != 0)
            {
                return "package not found <" + m_package + ">";
            }
            l_file.Size(&l_u32Size);
            // The announced size is compared as decimal text with the real 32-bit size. A datasize
            // of "01048576" fails against a 1048576-byte file.
            if (l_size != std::to_string(l_u32Size))
            {
                return "datasize " + l_size + " but the package has " + std::to_string(l_u32Size);
            }
            m_u32Size = l_u32Size;
            return "";
        }
        if (a_command == "downloadrun")
        {
            return Flash();
        }
        if (a_command == "downloadend")
        {
            // After a refused run the device keeps its old firmware: nothing to verify.
            return m_last == "downloadrun:ok" ? Verify() : "";
        }
        return "";
    }

    // The device copy is the package's base name inside the device folder. Without
    // VYM_SIMDRIVER_DEVICE, the folder is derived from the module path: /s/vym_m/lib/driver.so
    // gives lib "/s/vym_m/lib" and folder "/s/vym_m/device". The fallback "./driver.so" gives lib
    // ".", which has no '/', so the folder becomes "./device".
    std::string DeviceFile()
    {
        std::string l_device = Env("VYM_SIMDRIVER_DEVICE");
        if (l_device.empty())
        {
            // <system>/vym_<model>/lib/driver.so: the device folder sits beside lib.
            char l_szModule[OS_PATH_SIZE] = "";
            std::string l_module = plat::ModulePathOf(reinterpret_cast<const void*>(&DriverEntry), l_szModule,
                                                      sizeof(l_szModule))
                                       ? l_szModule
                                       : "./driver.so";
            std::string l_lib = l_module.substr(0, l_module.find_last_of('/'));
            l_device = l_lib.substr(0, l_lib.find_last_of('/')) + "/device";
        }
        // The result is not checked; a folder that cannot be made shows up as the open failure in
        // Flash.
        OsFileCreateDirectory(l_device.c_str(), nullptr);
        // With no '/' in the package path, npos + 1 wraps to 0 and the whole name is used.
        return l_device + "/" + m_package.substr(m_package.find_last_of('/') + 1);
    }

    std::string Flash()
    {
        COsFile l_in;
        COsFile l_out;
        std::string l_target = DeviceFile();
        if (l_in.Open(m_package.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_READ, EOSFILESHARE_READ) != 0)
        {
            return "package vanished <" + m_package + ">";
        }
        if (l_out.Open(l_target.c_str(), EOSFILEOPEN_NEW, EOSFILEACCESS_WRITE, EOSFILESHARE_NONE) != 0)
        {
            return "device not writable <" + l_target + ">";
        }
        // A missing or non-numeric variable gives 0 from atoi, so no delay is applied.
        int32_t l_lDelay = std::atoi(Env("VYM_SIMDRIVER_DELAY").c_str());
        // This static 1 MiB buffer stays off the stack and is shared by every call. One sleep per
        // buffer makes the delay a number of milliseconds per MiB.
        static char s_ach[1 << 20];
        for (;;)
        {
            uint32_t l_u32Read = 0;
            if (l_in.Read(s_ach, sizeof(s_ach), &l_u32Read) != 0)
            {
                return "read failed";
            }
            if (l_u32Read == 0)
            {
                break;
            }
            if (l_out.Write(s_ach, l_u32Read) != 0)
            {
                return "write failed";
            }
            OsTimeSleep(l_lDelay > 0 ? l_lDelay : -1);
        }
        // Set only after the whole copy, so Verify reports "nothing flashed" for a run that
        // stopped partway.
        m_flashed = l_target;
        return "";
    }

    // Reads both files in 64 KiB blocks side by side. A block-size mismatch means the lengths
    // differ. The loop ends when both reach their end in the same step. The total is then checked
    // against the size seen in downloadbegin, which catches a package that changed in between.
    std::string Verify()
    {
        if (m_flashed.empty())
        {
            return "nothing flashed";
        }
        COsFile l_a;
        COsFile l_b;
        if (l_a.Open(m_package.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_READ, EOSFILESHARE_READ) != 0 ||
            l_b.Open(m_flashed.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_READ, EOSFILESHARE_READ) != 0)
        {
            return "cannot read back";
        }
        static char s_achA[65536];
        static char s_achB[65536];
        uint64_t l_u64Total = 0;
        for (;;)
        {
            uint32_t l_u32A = 0;
            uint32_t l_u32B = 0;
            l_a.Read(s_achA, sizeof(s_achA), &l_u32A);
            l_b.Read(s_achB, sizeof(s_achB), &l_u32B);
            if (l_u32A != l_u32B || std::memcmp(s_achA, s_achB, l_u32A) != 0)
            {
                return "device content differs from the package";
            }
            if (l_u32A == 0)
            {
                break;
            }
            l_u64Total += l_u32A;
        }
        return l_u64Total == m_u32Size ? "" : "size changed since downloadbegin";
    }

    // Writes the monotonic clock in nanoseconds as decimal text, with no newline.
    void Stamp()
    {
        std::string l_path = Env("VYM_SIMDRIVER_STAMP");
        COsFile l_file;
        if (!l_path.empty() &&
            l_file.Open(l_path.c_str(), EOSFILEOPEN_NEW, EOSFILEACCESS_WRITE, EOSFILESHARE_READWRITE) == 0)
        {
            std::string l_ns = std::to_string(plat::MonotonicNs());
            l_file.Write(l_ns.data(), static_cast<uint32_t>(l_ns.size()));
        }
    }

    // Opens, or creates, the file on every call and appends one line of the form "command id
    // result", for example "downloadrun 4 success" or "(null) 0 fail: null task".
    void Log(const std::string& a_command, uint64_t a_u64Id, const std::string& a_result)
    {
        std::string l_path = Env("VYM_SIMDRIVER_LOG");
        if (l_path.empty())
        {
            return;
        }
        COsFile l_file;
        if (l_file.Open(l_path.c_str(), EOSFILEOPEN_ALWAYS, EOSFILEACCESS_WRITE, EOSFILESHARE_READWRITE) == 0)
        {
            l_file.SetFilePointer(EOSFILEPOINTER_END, 0);
            std::string l_line = a_command + " " + std::to_string(a_u64Id) + " " + a_result + "\n";
            l_file.Write(l_line.data(), static_cast<uint32_t>(l_line.size()));
        }
    }

    COsMem* m_posmem = nullptr;
    // Each task is counted before its checks, so the count includes refused tasks and fixes the
    // next expected id.
    int32_t m_lReceived = 0;
    std::string m_last;
    std::string m_package;
    std::string m_flashed;
    uint32_t m_u32Size = 0;
};

// Created on the first DriverEntry call. The static s_owner deletes it when static objects are
// destroyed, at unload or at process exit.
CSimDriver* s_psimdriver = nullptr;

struct SimDriverOwner
{
    ~SimDriverOwner()
    {
        delete s_psimdriver;
        s_psimdriver = nullptr;
    }
} s_owner;
} // namespace

// Exported with C linkage so the installer can look it up by name. It returns a null reply when
// the driver object cannot be allocated.
extern "C" __attribute__((visibility("default"))) const char* DriverEntry(const char* a_szTask)
{
    if (s_psimdriver == nullptr)
    {
        s_psimdriver = new (std::nothrow) CSimDriver();
        if (s_psimdriver == nullptr)
        {
            return nullptr;
        }
    }
    return s_psimdriver->Entry(a_szTask);
}
