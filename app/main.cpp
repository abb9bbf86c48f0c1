// The program's entry: the application object exists before main and stops the services
// after it.
#include "scanflash.h"

#ifdef VYM_HAVE_QT
#include "ui_qt.h"
#endif

CScanFlashApp theApp;

int main()
{
#ifdef VYM_HAVE_QT
    theApp.m_pfnGuiFactory = UiQtBackendCreate;
#endif
    theApp.InitInstance();
    UiStop();
    return theApp.ExitCode();
}
