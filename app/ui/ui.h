// The small framework layer of the installer: message box, file-open dialog, the modeless
// please-wait window, the wait cursor and the thread message queue. The calls look like the
// desktop framework they stand in for; a back end (Qt 6 Widgets or the terminal) does the
// showing. Every call may be made from any thread; windows always live on the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Message box buttons, icons and answers.
enum EUIBUTTONS : uint32_t
{
    UI_MB_OK = 0,
    UI_MB_YESNO = 4,
};

enum EUIICON : uint32_t
{
    UI_ICON_NONE = 0,
    UI_ICON_ERROR = 0x10,
    UI_ICON_QUESTION = 0x20,
};

enum EUIANSWER : int32_t
{
    UI_IDOK = 1,
    UI_IDCANCEL = 2,
    UI_IDYES = 6,
    UI_IDNO = 7,
};

// Which back end runs the windows.
enum EUIBACKEND : uint32_t
{
    UI_BACKEND_NONE = 0,
    UI_BACKEND_TTY = 1,
    UI_BACKEND_GUI = 2,
};

class IUiBackend;

// Factory of the GUI back end, supplied by the program that links one (null: none).
using UiGuiFactory = IUiBackend* (*)();

// Picks and starts the back end: VYM_UI "gui" or "tty", else the GUI when a display is
// available and a factory is given, else the terminal. The calling thread becomes the UI
// thread. Returns the back end chosen.
EUIBACKEND UiStart(UiGuiFactory a_pfnGui);

// Starts a given back end (tests); takes ownership.
EUIBACKEND UiStartWith(IUiBackend* a_pbackend);

// Stops the back end and deletes it.
void UiStop();

EUIBACKEND UiBackendKind();

// Shows a modal message box and returns UI_IDOK, UI_IDYES or UI_IDNO. Asked from a worker,
// the box still appears on the UI thread and the worker waits for the answer.
int32_t UiMessageBox(const char* a_szText, const char* a_szCaption, uint32_t a_eButtons, uint32_t a_eIcon);

// The file-open dialog for one existing file. a_szFilter is in the framework's form
// "display|patterns|...|" ("(*.fwpkg)|*.fwpkg|"). On OK the full path and the name (no
// directory) are copied out and true is returned; false when cancelled.
bool UiFileOpen(const char* a_szDefaultExtension, const char* a_szInitialFile, const char* a_szFilter,
                char* a_szPath, size_t a_sizetPath, char* a_szName, size_t a_sizetName);

// The wait cursor, counted like the framework's.
void UiBeginWaitCursor();
void UiEndWaitCursor();

// A modeless dialog made from a dialog description of the resources (template 142 is the
// please-wait window). Created hidden.
class CUiDialog
{
public:
    CUiDialog();
    ~CUiDialog();
    CUiDialog(const CUiDialog&) = delete;
    CUiDialog& operator=(const CUiDialog&) = delete;

    // False when the template is unknown or no back end runs.
    bool Create(uint32_t a_u32TemplateId);
    void DestroyWindow();
    bool IsCreated() const { return m_u32Window != 0; }

    void SetWindowText(const char* a_szText);
    void SetDlgItemText(uint32_t a_u32ControlId, const char* a_szText);
    void ShowWindow(bool a_bShow);
    void BringWindowToTop();
    void CenterWindow();
    // Invalidate, erase and update at once.
    void RedrawNow();

    // The back end's handle of the window (0 when not created).
    uint32_t Window() const { return m_u32Window; }

private:
    uint32_t m_u32Window;
};

// A thread message.
struct UiMsg
{
    uint32_t u32Message;
    uintptr_t wParam;
    intptr_t lParam;
};

// Thread messages are above this value; 0x12 ends the loop.
constexpr uint32_t UI_WM_QUIT = 0x0012;
constexpr uint32_t UI_WM_APP = 0x8000;

// The id of the calling thread, as PostThreadMessage wants it.
uint64_t UiCurrentThreadId();

// Queues a message for a thread; the thread's queue is made on first use. False when the
// thread id is 0.
bool UiPostThreadMessage(uint64_t a_u64ThreadId, uint32_t a_u32Message, uintptr_t a_wParam,
                         intptr_t a_lParam);

// Waits for the next message of the calling thread. On the UI thread the windows are kept
// alive meanwhile. Returns 1 with a message, 0 for UI_WM_QUIT, -1 on error.
int32_t UiGetMessage(UiMsg* a_pmsg);

// Thread messages have no window: translating and dispatching them does nothing. Window
// events are dispatched by the back end while UiGetMessage waits.
void UiTranslateMessage(const UiMsg* a_pmsg);
void UiDispatchMessage(const UiMsg* a_pmsg);
