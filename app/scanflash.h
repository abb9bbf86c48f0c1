// The installer's application object: starts the services before the program's entry,
// chooses the package and the model, asks for confirmation, runs the download on the
// worker thread "Download" and waits for it, pumping window messages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os_types.h"
#include "scanflash_text.h"
#include "ui.h"

class COsThread;

// The private thread message that ends the wait.
constexpr uint32_t WM_DOWNLOAD_DONE = 37010;

// The please-wait window's template and its static text.
constexpr uint32_t IDD_PLEASEWAIT = 142;
constexpr uint32_t IDC_PLEASEWAIT_TEXT = 219;

// Exit statuses of the program.
enum : int
{
    SCANFLASH_EXIT_SUCCESS = 0,   // text 137 was shown
    SCANFLASH_EXIT_FAILED = 1,    // a failure text was shown
    SCANFLASH_EXIT_CANCELLED = 2, // no package chosen, or the user said No
};

// The please-wait dialog adds nothing to the framework's dialog.
class CPleaseWaitDlg : public CUiDialog
{
};

class CScanFlashApp
{
public:
    // Starts the services with the built-in arguments document (a_bStartServices false:
    // the caller has started them, as tests do).
    explicit CScanFlashApp(bool a_bStartServices = true);
    ~CScanFlashApp();
    CScanFlashApp(const CScanFlashApp&) = delete;
    CScanFlashApp& operator=(const CScanFlashApp&) = delete;

    // The program's run; returns false so that the program ends when it returns.
    bool InitInstance();

    // Finds the only package of the current directory or lets the user pick one, derives
    // the model and asks for confirmation. True when a package was chosen and confirmed.
    bool ChoosePackage();

    int ExitCode() const { return m_iExitCode; }

    // The GUI back end's factory (null: terminal only).
    UiGuiFactory m_pfnGuiFactory = nullptr;

    char m_szPackage[OS_PATH_SIZE];
    char m_szModel[32];
    char m_szTitle[SCANFLASH_TEXT_SIZE];
    uint64_t m_u64MainThread;
    char m_szText[SCANFLASH_TEXT_SIZE];

    // Only valid during InitInstance.
    CPleaseWaitDlg* m_pMainWnd = nullptr;
    // The package's file name (no directory) and whether its model part was too long.
    char m_szFileName[OS_PATH_SIZE];
    bool m_bModelTooLong = false;
    int m_iExitCode = SCANFLASH_EXIT_CANCELLED;

private:
    bool m_bServices;
};

// The worker's procedure and its body.
int32_t DownloadThreadProc(COsThread* a_posthread);
void DownloadSequence(CScanFlashApp* a_papp);
