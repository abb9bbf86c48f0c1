/*
 * Creates the GUI back end by loading the vymui_qt shared library from the lib folder beside the
 * program's bin folder and calling its VymUiQtBackendCreate export. The loaded library stays in a
 * file-scope pointer, so a later call reuses it instead of loading it again.
 */
#include "scanflash_gui.h"

#include <new>

#include "os_cosfile.h"
#include "os_coslog.h"
#include "os_cosstring.h"
#include "ui_sys.h"

namespace
{
using GuiCreateProc = IUiBackend* (*)();

// Holds the plug-in for the rest of the process: its windows outlive this call.
COsFile* s_posfilePlugin = nullptr;
} // namespace

IUiBackend* ScanFlashGuiBackendCreate()
{
    char l_szPath[OS_PATH_SIZE] = "";
    if (!uisys::ProgramPath(l_szPath, sizeof(l_szPath)))
    {
        OSLOG(1, "ui>>> the program's path is unknown...");
        return nullptr;
    }
    // <prefix>/bin/scanflash -> <prefix>/lib/vymui_qt
    char* l_pSlash = nullptr;
    // Finds the last slash to cut the program's own name: "/opt/x/bin/scanflash" becomes
    // "/opt/x/bin", then "/opt/x/bin/../lib/vymui_qt".
    for (char* l_p = l_szPath; *l_p != '\0'; ++l_p)
    {
        if (*l_p == '/')
        {
            l_pSlash = l_p;
        }
    }
    if (l_pSlash == nullptr)
    {
        return nullptr;
    }
    *l_pSlash = '\0';
    OsFilePathAppend(l_szPath, sizeof(l_szPath), "..");
    OsFilePathAppend(l_szPath, sizeof(l_szPath), "lib");
    OsFilePathAppend(l_szPath, sizeof(l_szPath), "vymui_qt");

    if (s_posfilePlugin == nullptr)
    {
        s_posfilePlugin = new (std::nothrow) COsFile();
        if (s_posfilePlugin == nullptr)
        {
            return nullptr;
        }
        if (s_posfilePlugin->SharedLibraryLoad(l_szPath, EOSFILEOPEN_NEW, nullptr, 0) != 0)
        {
            OSLOG(1, "ui>>> the window back end could not be loaded...<%s>", l_szPath);
            return nullptr;
        }
    }
    GuiCreateProc l_pfnCreate = reinterpret_cast<GuiCreateProc>(s_posfilePlugin->SharedLibraryGetProc(
        "VymUiQtBackendCreate", OS_FILE_MODULE_SELF, EOSFILEPROC_PLAIN));
    // A missing export gives null, which UiStart treats as no GUI and replaces with the terminal
    // back end.
    return l_pfnCreate != nullptr ? l_pfnCreate() : nullptr;
}
