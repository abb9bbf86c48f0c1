/*
 * Runs the installer's one-shot flow. InitInstance starts the UI back end, shows the please-wait
 * dialog, loads the title and calls ChoosePackage, which finds or picks a .fwpkg file, derives the
 * model from its name and asks for confirmation. On Yes it starts the worker thread.
 * DownloadThreadProc runs DownloadSequence and then posts WM_DOWNLOAD_DONE to the thread id
 * recorded in the constructor, while the main thread pumps messages until that message arrives.
 * The worker reaches the dialog through m_pMainWnd, loads every text into the shared m_szText
 * buffer and writes m_iExitCode, which main reads after InitInstance returns.
 */
#include "scanflash.h"

#include <cstring>
#include <new>

#include "cdrivercommands.h"
#include "os_cosfile.h"
#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cosservices.h"
#include "os_cosstring.h"
#include "os_costhread.h"
#include "res_strings.h"

// The thread id taken here is where the worker posts its end message, and UiGetMessage reads only
// the calling thread's queue. So the object must be built on the thread that later runs
// InitInstance.
CScanFlashApp::CScanFlashApp(bool a_bStartServices) : m_bServices(a_bStartServices)
{
    m_szPackage[0] = '\0';
    m_szModel[0] = '\0';
    m_szTitle[0] = '\0';
    m_szText[0] = '\0';
    m_szFileName[0] = '\0';
    if (m_bServices)
    {
        OsServicesStart(nullptr, ResArgumentsDocument());
    }
    m_u64MainThread = UiCurrentThreadId();
}

// Stops the services only when this object started them, as the constructor's flag records.
CScanFlashApp::~CScanFlashApp()
{
    if (m_bServices)
    {
        OsServicesStop();
    }
}

bool CScanFlashApp::InitInstance()
{
    COsThread l_osthread;

    // Must come before Create: with no back end Create fails and every dialog call does nothing.
    UiStart(m_pfnGuiFactory);

    CPleaseWaitDlg l_dialog;
    // A failed Create is only logged. Every dialog method checks the window handle, so the run
    // goes on without a visible window.
    if (!l_dialog.Create(IDD_PLEASEWAIT))
    {
        OSLOG(1, "Create of the please-wait dialog failed...");
    }
    l_dialog.CenterWindow();
    l_dialog.RedrawNow();
    // Published for the worker, which writes its progress texts into this dialog.
    m_pMainWnd = &l_dialog;

    // Copied out at once because the next LoadLocalizedText call overwrites the shared m_szText
    // buffer.
    SStrCpy(m_szTitle, sizeof(m_szTitle), LoadLocalizedText(IDS_TITLE, m_szText));

    if (ChoosePackage())
    {
        // A nonzero result means the thread did not start. The thread gets this object back
        // through GetArg.
        if (l_osthread.Start("Download", DownloadThreadProc, this) != 0)
        {
            // Without a worker the end message never comes: say so and end.
            OSLOG(1, "Start of the Download thread failed...");
            UiMessageBox(LoadLocalizedText(IDS_FAILED, m_szText), m_szTitle, UI_MB_OK, UI_ICON_ERROR);
            m_iExitCode = SCANFLASH_EXIT_FAILED;
        }
        else
        {
            UiMsg l_msg{};
            // Ends on WM_DOWNLOAD_DONE, on UI_WM_QUIT (0) or on error (-1). Other messages are
            // passed on, but translating and dispatching thread messages does nothing.
            while (UiGetMessage(&l_msg) > 0)
            {
                if (l_msg.u32Message == WM_DOWNLOAD_DONE)
                {
                    break;
                }
                UiTranslateMessage(&l_msg);
                UiDispatchMessage(&l_msg);
            }
        }
    }

    // Destroyed while the back end still runs; main calls UiStop only after this returns.
    l_dialog.DestroyWindow();
    m_pMainWnd = nullptr;
    // The result is reported through m_iExitCode, which stays SCANFLASH_EXIT_CANCELLED when
    // ChoosePackage returned false.
    return false;
}

bool CScanFlashApp::ChoosePackage()
{
    // Both buffers are zeroed in full and the flag is reset, so a repeated call starts from
    // nothing.
    std::memset(m_szPackage, 0, sizeof(m_szPackage));
    std::memset(m_szModel, 0, sizeof(m_szModel));
    m_bModelTooLong = false;

    char l_szPattern[OS_PATH_SIZE] = "";
    OsFileGetCurrentDirectory(l_szPattern, sizeof(l_szPattern));
    OsFilePathAppend(l_szPattern, sizeof(l_szPattern), "*.fwpkg");
    // The search pattern is also the file dialog's starting point when no single package is found.
    SStrCpy(m_szPackage, sizeof(m_szPackage), l_szPattern);

    char l_szFileName[OS_PATH_SIZE] = "";
    int l_iCount = 0;
    OsFileInfo l_info{};
    if (OsFileFindFirst(l_szPattern, &l_info) == 0)
    {
        do
        {
            // The "." and ".." entries are not counted as packages.
            if (std::strcmp(l_info.szFilenameLower, ".") == 0 ||
                std::strcmp(l_info.szFilenameLower, "..") == 0)
            {
                continue;
            }
            // Each hit overwrites the path and name. With one match they hold that file; with
            // several, the last one found becomes the dialog's starting point.
            SStrCpy(m_szPackage, sizeof(m_szPackage), l_info.szPath);
            SStrCpy(l_szFileName, sizeof(l_szFileName), l_info.szFilename);
            ++l_iCount;
        } while (OsFileFindNext(&l_info) == 0);
    }
    // Closed even when FindFirst found nothing.
    OsFileFindClose(&l_info);

    // No package or several packages: the user picks one. Example: a.fwpkg and b.fwpkg give a
    // count of 2, so the dialog opens.
    if (l_iCount != 1)
    {
        char l_szPath[OS_PATH_SIZE] = "";
        if (!UiFileOpen("*.fwpkg", m_szPackage, "(*.fwpkg)|*.fwpkg|", l_szPath, sizeof(l_szPath),
                        l_szFileName, sizeof(l_szFileName)))
        {
            // Cancel leaves the exit code at SCANFLASH_EXIT_CANCELLED.
            return false;
        }
        SStrCpy(m_szPackage, sizeof(m_szPackage), l_szPath);
    }
    SStrCpy(m_szFileName, sizeof(m_szFileName), l_szFileName);

    char l_szQuestion[OS_PATH_SIZE];
    // The confirmation text is a format string that takes the file name as its only argument.
    SStrPrintf(l_szQuestion, sizeof(l_szQuestion), LoadLocalizedText(IDS_CONFIRM, m_szText), l_szFileName);

    // The model is the name up to its first "_" (the whole name without one). A model that
    // does not fit is not cut: a cut name could select another model's driver.
    const char* l_pUnderscore = std::strchr(l_szFileName, '_');
    // "XR200_v2.fwpkg" gives 5 and the model "XR200". "XR200.fwpkg" has no underscore, so all 11
    // characters, extension included, form the model.
    size_t l_sizetModel = l_pUnderscore != nullptr ? static_cast<size_t>(l_pUnderscore - l_szFileName)
                                                   : std::strlen(l_szFileName);
    // The buffer holds 31 characters plus the terminator. A length of 32 or more only sets the
    // flag, which DownloadSequence checks before Init.
    if (l_sizetModel < sizeof(m_szModel))
    {
        std::memcpy(m_szModel, l_szFileName, l_sizetModel);
        m_szModel[l_sizetModel] = '\0';
    }
    else
    {
        m_bModelTooLong = true;
    }

    // Only UI_IDNO declines. With no back end the box answers UI_IDNO, so nothing is downloaded.
    return UiMessageBox(l_szQuestion, m_szTitle, UI_MB_YESNO, UI_ICON_QUESTION) != UI_IDNO;
}

int32_t DownloadThreadProc(COsThread* a_posthread)
{
    if (a_posthread == nullptr)
    {
        OSLOG(1, "a_pvArg is NULL...");
        return 0;
    }
    CScanFlashApp* l_papp = static_cast<CScanFlashApp*>(a_posthread->GetArg());
    if (l_papp == nullptr)
    {
        OSLOG(1, "Thread arg is NULL...");
        return 0;
    }
    DownloadSequence(l_papp);
    // Posted after DownloadSequence has written m_iExitCode, so the main thread reads the final
    // value once its loop ends.
    UiPostThreadMessage(l_papp->m_u64MainThread, WM_DOWNLOAD_DONE, 0, 0);
    a_posthread->Exit();
    return 0;
}

// Each driver step runs only if the earlier ones succeeded. The result text, its id and its icon
// start as the generic failure and are overwritten as steps report.
void DownloadSequence(CScanFlashApp* a_papp)
{
    CPleaseWaitDlg l_none;
    // l_none is never created, so without a main window every dialog call here does nothing.
    CPleaseWaitDlg* l_pdialog = a_papp->m_pMainWnd != nullptr ? a_papp->m_pMainWnd : &l_none;

    l_pdialog->SetWindowText(a_papp->m_szTitle);
    l_pdialog->SetDlgItemText(IDC_PLEASEWAIT_TEXT, LoadLocalizedText(IDS_CONNECTING, a_papp->m_szText));
    l_pdialog->RedrawNow();
    l_pdialog->ShowWindow(true);
    l_pdialog->BringWindowToTop();
    UiBeginWaitCursor();

    const char* l_szResult = LoadLocalizedText(IDS_FAILED, a_papp->m_szText);
    // The exit code is decided by this id, not by the text, whose content depends on the language.
    uint16_t l_u16Result = IDS_FAILED;
    uint32_t l_u32Icon = UI_ICON_ERROR;

    // The nothrow form returns null on allocation failure, which the first branch handles.
    CDriverCommands* l_pdrivercommands = new (std::nothrow) CDriverCommands();
    OS_MEM_LOG_NEW(l_pdrivercommands, "CDriverCommands");

    if (l_pdrivercommands == nullptr)
    {
        OSLOG(1, "OsMemNew failed...");
    }
    else if (a_papp->m_bModelTooLong || l_pdrivercommands->Init(a_papp->m_szModel) != 0)
    {
        if (a_papp->m_bModelTooLong)
        {
            OSLOG(1, "Model name too long...<%s>", a_papp->m_szFileName);
        }
        OSLOG(1, "Init failed...");
    }
    else if (l_pdrivercommands->InterfaceOpen() != 0)
    {
        OSLOG(1, "InterfaceOpen failed...");
    }
    else if (l_pdrivercommands->SessionBegin() != 0)
    {
        OSLOG(1, "SessionBegin failed...");
        // Only a failed SessionBegin gets its own text; the earlier failures keep the generic
        // failure text.
        l_szResult = LoadLocalizedText(IDS_OPENFAILED, a_papp->m_szText);
        l_u16Result = IDS_OPENFAILED;
    }
    else
    {
        l_pdialog->SetDlgItemText(IDC_PLEASEWAIT_TEXT, LoadLocalizedText(IDS_DOWNLOADING, a_papp->m_szText));
        l_pdialog->RedrawNow();
        l_pdialog->BringWindowToTop();
        // Success is set before the download and replaced if DownloadBegin, DownloadRun or
        // DownloadEnd fails.
        l_szResult = LoadLocalizedText(IDS_SUCCESS, a_papp->m_szText);
        l_u16Result = IDS_SUCCESS;

        if (l_pdrivercommands->DownloadBegin(a_papp->m_szPackage) != 0)
        {
            OSLOG(1, "DownloadBegin failed...");
            l_szResult = LoadLocalizedText(IDS_FAILED, a_papp->m_szText);
            l_u16Result = IDS_FAILED;
        }
        else
        {
            // DownloadEnd runs even after DownloadRun fails, so a download that began is always
            // ended.
            if (l_pdrivercommands->DownloadRun() != 0)
            {
                OSLOG(1, "DownloadRun failed...");
                l_szResult = LoadLocalizedText(IDS_FAILED, a_papp->m_szText);
                l_u16Result = IDS_FAILED;
            }
            if (l_pdrivercommands->DownloadEnd() != 0)
            {
                OSLOG(1, "DownloadEnd failed...");
                l_szResult = LoadLocalizedText(IDS_FAILED, a_papp->m_szText);
                l_u16Result = IDS_FAILED;
            }
        }
        // Results ignored. The pointer is nulled below so the final cleanup does not delete it a
        // second time.
        l_pdrivercommands->SessionEnd();
        l_pdrivercommands->InterfaceClose();

        OS_MEM_LOG_DELETE(l_pdrivercommands);
        delete l_pdrivercommands;
        l_pdrivercommands = nullptr;
        // Reaching this branch always clears the icon, even after a failed download; only the text
        // tells the outcome.
        l_u32Icon = UI_ICON_NONE;
    }

    UiEndWaitCursor();
    l_pdialog->ShowWindow(false);
    UiMessageBox(l_szResult, a_papp->m_szTitle, UI_MB_OK, l_u32Icon);
    // IDS_SUCCESS maps to exit 0; every other id maps to SCANFLASH_EXIT_FAILED.
    a_papp->m_iExitCode = l_u16Result == IDS_SUCCESS ? SCANFLASH_EXIT_SUCCESS : SCANFLASH_EXIT_FAILED;

    // After an early exit the session still holds the library: release it now rather
    // than leave it to the end of the process.
    if (l_pdrivercommands != nullptr)
    {
        OS_MEM_LOG_DELETE(l_pdrivercommands);
        delete l_pdrivercommands;
    }
}
