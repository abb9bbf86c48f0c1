// The framework layer's common half: back-end choice, the per-thread message queues and the
// dialog handle. The back ends only show things.
#include "ui.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "os_coslog.h"
#include "ui_backend.h"
#include "ui_sys.h"

namespace
{
// Every call checks this pointer, so calls before UiStart or after UiStop take their no-back-end
// defaults.
std::unique_ptr<IUiBackend> s_backend;
// The thread that called UiStart. Posts to it also wake the back end, and only this thread idles
// the back end while it waits.
uint64_t s_u64UiThread = 0;

struct UiQueue
{
    std::deque<UiMsg> msgs;
    // Waited on by the other threads; the UI thread polls through the back end instead.
    std::condition_variable cv;
};

// Guards the map and every queue in it.
std::mutex s_mutexQueues;

// Made on first use: the application object may post before this file's statics exist.
std::map<uint64_t, std::unique_ptr<UiQueue>>& Queues()
{
    static std::map<uint64_t, std::unique_ptr<UiQueue>> s_queues;
    return s_queues;
}

UiQueue& QueueOf(uint64_t a_u64Thread)
{
    // operator[] inserts a null pointer for an unknown thread id, and that pointer is filled here.
    // The caller must hold s_mutexQueues.
    std::unique_ptr<UiQueue>& l_queue = Queues()[a_u64Thread];
    if (!l_queue)
    {
        l_queue = std::make_unique<UiQueue>();
    }
    return *l_queue;
}

bool DisplayAvailable()
{
    char l_szValue[256];
    // Either variable set and non-empty counts as an available display.
    return (uisys::GetEnv("DISPLAY", l_szValue, sizeof(l_szValue)) && l_szValue[0] != '\0') ||
           (uisys::GetEnv("WAYLAND_DISPLAY", l_szValue, sizeof(l_szValue)) && l_szValue[0] != '\0');
}

bool EqualsNoCase(const char* a_sz1, const char* a_sz2)
{
    // Folds ASCII letters only. The strings are equal only when both end together, so "gu" does
    // not equal "gui".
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

EUIBACKEND UiStart(UiGuiFactory a_pfnGui)
{
    char l_szUi[16] = "";
    uisys::GetEnv("VYM_UI", l_szUi, sizeof(l_szUi));
    bool l_bGui;
    // "gui" or "tty" in any case forces the choice; any other value leaves it to the display
    // check.
    if (EqualsNoCase(l_szUi, "gui"))
    {
        l_bGui = true;
    }
    else if (EqualsNoCase(l_szUi, "tty"))
    {
        l_bGui = false;
    }
    else
    {
        l_bGui = DisplayAvailable();
    }
    IUiBackend* l_pbackend = nullptr;
    // Even a forced "gui" needs a factory. A null factory or a failed one falls through to the
    // terminal back end.
    if (l_bGui && a_pfnGui != nullptr)
    {
        l_pbackend = a_pfnGui();
        if (l_pbackend == nullptr)
        {
            OSLOG(1, "ui>>> the window system could not be started, using the terminal...");
        }
    }
    if (l_pbackend == nullptr)
    {
        l_pbackend = UiTtyBackendCreate();
    }
    return UiStartWith(l_pbackend);
}

EUIBACKEND UiStartWith(IUiBackend* a_pbackend)
{
    // Deletes any back end started earlier and makes the calling thread the UI thread.
    s_backend.reset(a_pbackend);
    s_u64UiThread = uisys::CurrentThreadId();
    return UiBackendKind();
}

void UiStop()
{
    // Queued messages of every thread are discarded; a later post creates a new queue.
    s_backend.reset();
    s_u64UiThread = 0;
    std::lock_guard<std::mutex> l_lock(s_mutexQueues);
    Queues().clear();
}

EUIBACKEND UiBackendKind()
{
    return s_backend ? s_backend->Kind() : UI_BACKEND_NONE;
}

int32_t UiMessageBox(const char* a_szText, const char* a_szCaption, uint32_t a_eButtons, uint32_t a_eIcon)
{
    if (!s_backend)
    {
        OSLOG(64, "ui>>> no back end...");
        // With no back end, Yes/No answers UI_IDNO and OK answers UI_IDOK, so callers act as if
        // the user declined.
        return a_eButtons == UI_MB_YESNO ? UI_IDNO : UI_IDOK;
    }
    return s_backend->MessageBox(a_szText != nullptr ? a_szText : "",
                                 a_szCaption != nullptr ? a_szCaption : "", a_eButtons, a_eIcon);
}

bool UiFileOpen(const char* a_szDefaultExtension, const char* a_szInitialFile, const char* a_szFilter,
                char* a_szPath, size_t a_sizetPath, char* a_szName, size_t a_sizetName)
{
    if (!s_backend || a_szPath == nullptr || a_sizetPath == 0 || a_szName == nullptr || a_sizetName == 0)
    {
        OSLOG(64, "ui>>> no back end or no output buffer...");
        return false;
    }
    // The framework's filter: "display|patterns|display|patterns|...|"; the first pair is used.
    std::string l_filter = a_szFilter != nullptr ? a_szFilter : "";
    std::string l_display;
    std::string l_patterns;
    // "(*.fwpkg)|*.fwpkg|" gives the display "(*.fwpkg)" and the patterns "*.fwpkg". A string
    // without '|' is used for both.
    size_t l_bar = l_filter.find('|');
    if (l_bar != std::string::npos)
    {
        l_display = l_filter.substr(0, l_bar);
        size_t l_bar2 = l_filter.find('|', l_bar + 1);
        l_patterns =
            l_filter.substr(l_bar + 1, l_bar2 == std::string::npos ? std::string::npos : l_bar2 - l_bar - 1);
    }
    else
    {
        l_display = l_filter;
        l_patterns = l_filter;
    }
    // Both outputs are emptied before the back end fills them.
    a_szPath[0] = '\0';
    a_szName[0] = '\0';
    return s_backend->FileOpen(a_szDefaultExtension != nullptr ? a_szDefaultExtension : "",
                               a_szInitialFile != nullptr ? a_szInitialFile : "", l_display.c_str(),
                               l_patterns.c_str(), a_szPath, a_sizetPath, a_szName, a_sizetName);
}

void UiBeginWaitCursor()
{
    if (s_backend)
    {
        s_backend->WaitCursor(true);
    }
}

void UiEndWaitCursor()
{
    if (s_backend)
    {
        s_backend->WaitCursor(false);
    }
}

CUiDialog::CUiDialog() : m_u32Window(0) {}

CUiDialog::~CUiDialog()
{
    // Releases the back end's window if one is still held.
    DestroyWindow();
}

bool CUiDialog::Create(uint32_t a_u32TemplateId)
{
    const ResDialogTemplate* l_ptemplate = ResDialogFind(a_u32TemplateId);
    if (l_ptemplate == nullptr)
    {
        OSLOG(1, "ui>>> no dialog template...<%u>", a_u32TemplateId);
        return false;
    }
    if (!s_backend)
    {
        OSLOG(64, "ui>>> no back end...");
        return false;
    }
    // Re-creating first releases the earlier window, so the object never holds two handles.
    DestroyWindow();
    m_u32Window = s_backend->DialogCreate(l_ptemplate);
    return m_u32Window != 0;
}

void CUiDialog::DestroyWindow()
{
    if (m_u32Window != 0 && s_backend)
    {
        s_backend->DialogDestroy(m_u32Window);
    }
    // Cleared even without a back end; the window can no longer be reached through this object.
    m_u32Window = 0;
}

void CUiDialog::SetWindowText(const char* a_szText)
{
    if (m_u32Window != 0 && s_backend)
    {
        s_backend->DialogSetTitle(m_u32Window, a_szText != nullptr ? a_szText : "");
    }
}

void CUiDialog::SetDlgItemText(uint32_t a_u32ControlId, const char* a_szText)
{
    if (m_u32Window != 0 && s_backend)
    {
        s_backend->DialogSetItemText(m_u32Window, a_u32ControlId, a_szText != nullptr ? a_szText : "");
    }
}

void CUiDialog::ShowWindow(bool a_bShow)
{
    if (m_u32Window != 0 && s_backend)
    {
        s_backend->DialogShow(m_u32Window, a_bShow);
    }
}

void CUiDialog::BringWindowToTop()
{
    if (m_u32Window != 0 && s_backend)
    {
        s_backend->DialogToTop(m_u32Window);
    }
}

void CUiDialog::CenterWindow()
{
    if (m_u32Window != 0 && s_backend)
    {
        s_backend->DialogCenter(m_u32Window);
    }
}

void CUiDialog::RedrawNow()
{
    if (m_u32Window != 0 && s_backend)
    {
        s_backend->DialogRedraw(m_u32Window);
    }
}

uint64_t UiCurrentThreadId()
{
    return uisys::CurrentThreadId();
}

bool UiPostThreadMessage(uint64_t a_u64ThreadId, uint32_t a_u32Message, uintptr_t a_wParam, intptr_t a_lParam)
{
    // 0 is the value of an unset UI thread id, so posts to it are refused.
    if (a_u64ThreadId == 0)
    {
        return false;
    }
    {
        std::lock_guard<std::mutex> l_lock(s_mutexQueues);
        UiQueue& l_queue = QueueOf(a_u64ThreadId);
        // Queued under the lock; the notify wakes a non-UI thread waiting in UiGetMessage.
        l_queue.msgs.push_back(UiMsg{a_u32Message, a_wParam, a_lParam});
        l_queue.cv.notify_all();
    }
    // The UI thread waits in the back end's Idle and not on the condition variable, so it has to
    // be woken through the back end.
    if (a_u64ThreadId == s_u64UiThread && s_backend)
    {
        s_backend->Wake();
    }
    return true;
}

int32_t UiGetMessage(UiMsg* a_pmsg)
{
    if (a_pmsg == nullptr)
    {
        OSLOG(64, "a_pmsg is null...");
        return -1;
    }
    uint64_t l_u64Self = uisys::CurrentThreadId();
    // Decided once before the wait: only the UI thread with a running back end idles.
    bool l_bUiThread = (l_u64Self == s_u64UiThread && s_backend);
    std::unique_lock<std::mutex> l_lock(s_mutexQueues);
    UiQueue& l_queue = QueueOf(l_u64Self);
    while (l_queue.msgs.empty())
    {
        if (l_bUiThread)
        {
            // The windows live while we wait; a post wakes the back end.
            l_lock.unlock();
            // The lock is released so other threads can post meanwhile. Idle returns on Wake or at
            // its own timeout, then the queue is checked again.
            s_backend->Idle(250);
            l_lock.lock();
        }
        else
        {
            // The while loop around the wait absorbs spurious wake-ups.
            l_queue.cv.wait(l_lock);
        }
    }
    *a_pmsg = l_queue.msgs.front();
    l_queue.msgs.pop_front();
    // The quit message is removed from the queue as well; 0 tells the caller's loop to stop.
    return a_pmsg->u32Message == UI_WM_QUIT ? 0 : 1;
}

void UiTranslateMessage(const UiMsg*) {}

void UiDispatchMessage(const UiMsg*) {}
