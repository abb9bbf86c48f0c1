// The program's entry: the application object exists before main and stops the services
// after it.
#include "scanflash.h"
#include "scanflash_gui.h"

CScanFlashApp theApp;

int main()
{
    theApp.m_pfnGuiFactory = ScanFlashGuiBackendCreate;
    theApp.InitInstance();
    UiStop();
    return theApp.ExitCode();
}
