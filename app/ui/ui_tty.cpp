// The terminal back end: boxes and the please-wait texts go to standard output, answers
// come from standard input. Only the UI thread idles; any thread may print, under one lock.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "ui_backend.h"
#include "ui_sys.h"

namespace
{
// Accepts y or yes in any letter case, with surrounding spaces, tabs and a carriage return
// removed: " YES\r" passes, "yeah" and the empty string do not.
bool IsYes(std::string a_answer)
{
    while (!a_answer.empty() &&
           (a_answer.back() == ' ' || a_answer.back() == '\t' || a_answer.back() == '\r'))
    {
        a_answer.pop_back();
    }
    size_t l_start = a_answer.find_first_not_of(" \t");
    a_answer = l_start == std::string::npos ? std::string() : a_answer.substr(l_start);
    for (char& l_c : a_answer)
    {
        if (l_c >= 'A' && l_c <= 'Z')
        {
            // ASCII lower-casing: 'A' + 32 is 'a'.
            l_c = static_cast<char>(l_c + 32);
        }
    }
    return a_answer == "y" || a_answer == "yes";
}

// One line of standard input without its end; false at end of input.
bool ReadLine(std::string* a_pline)
{
    // Reads in 511-byte chunks and appends until a newline, so a longer line arrives whole; a CRLF
    // end loses both characters. End of input after some text still returns true with that partial
    // line.
    a_pline->clear();
    char l_sz[512];
    bool l_bAny = false;
    while (std::fgets(l_sz, sizeof(l_sz), stdin) != nullptr)
    {
        l_bAny = true;
        a_pline->append(l_sz);
        if (!a_pline->empty() && a_pline->back() == '\n')
        {
            a_pline->pop_back();
            if (!a_pline->empty() && a_pline->back() == '\r')
            {
                a_pline->pop_back();
            }
            return true;
        }
    }
    return l_bAny;
}

// A window kept as text: items are ordered by control id, so ShowLocked prints them in ascending
// id order; u64ShownMs is the monotonic time of the last show.
struct TtyDialog
{
    std::string title;
    std::map<uint32_t, std::string> items;
    bool visible = false;
    uint64_t u64ShownMs = 0;
};

class CUiTty final : public IUiBackend
{
public:
    // m_bTerminal gates the ticker, whose escape codes only make sense on a terminal; m_bEcho is
    // set when input comes from a pipe or file.
    CUiTty() : m_bTerminal(uisys::StdoutIsTerminal()), m_bEcho(!uisys::StdinIsTerminal()) {}

    EUIBACKEND Kind() const override { return UI_BACKEND_TTY; }

    int32_t MessageBox(const char* a_szText, const char* a_szCaption, uint32_t a_eButtons,
                       uint32_t a_eIcon) override
    {
        // The lock is held while the answer is awaited, so other threads' output waits until the
        // question is answered.
        std::lock_guard<std::mutex> l_lock(m_mutex);
        ClearTicker();
        const char* l_szMark =
            a_eIcon == UI_ICON_ERROR ? "(!) " : (a_eIcon == UI_ICON_QUESTION ? "(?) " : "");
        // For example "\n(!) [Caption]\ntext\n".
        std::printf("\n%s[%s]\n%s\n", l_szMark, a_szCaption, a_szText);
        if (a_eButtons != UI_MB_YESNO)
        {
            std::fflush(stdout);
            return UI_IDOK;
        }
        std::fputs("[y/N] ", stdout);
        std::fflush(stdout);
        std::string l_answer;
        bool l_bRead = ReadLine(&l_answer);
        Echo(l_bRead, l_answer);
        // No is the default: end of input or any answer other than y or yes gives UI_IDNO.
        return (l_bRead && IsYes(l_answer)) ? UI_IDYES : UI_IDNO;
    }

    bool FileOpen(const char* a_szDefaultExtension, const char* a_szInitialFile, const char* a_szDisplay,
                  const char*, char* a_szPath, size_t a_sizetPath, char* a_szName,
                  size_t a_sizetName) override
    {
        std::lock_guard<std::mutex> l_lock(m_mutex);
        ClearTicker();
        std::string l_ext = a_szDefaultExtension;
        // Normalises the extension to a leading dot: "*.fwpkg" and "fwpkg" both become ".fwpkg";
        // an empty one stays empty.
        if (l_ext.rfind("*.", 0) == 0)
        {
            l_ext = l_ext.substr(1);
        }
        else if (!l_ext.empty() && l_ext[0] != '.')
        {
            l_ext = "." + l_ext;
        }
        // Asks again after each error; only end of input or an empty line cancels.
        for (;;)
        {
            std::printf("\nOpen %s [%s]\nFile (empty to cancel): ", a_szDisplay, a_szInitialFile);
            std::fflush(stdout);
            std::string l_line;
            bool l_bRead = ReadLine(&l_line);
            Echo(l_bRead, l_line);
            if (!l_bRead)
            {
                return false;
            }
            if (l_line.empty())
            {
                return false;
            }
            char l_szFull[4096];
            if (!uisys::FullPath(l_line.c_str(), l_szFull, sizeof(l_szFull)))
            {
                std::printf("Path too long: %s\n", l_line.c_str());
                continue;
            }
            std::string l_full = l_szFull;
            // The extension is added only when the typed file does not exist, its last component
            // has no dot, the extension is not ".*", and the extended file exists: "/tmp/m200"
            // becomes "/tmp/m200.fwpkg" when only the latter exists.
            if (!uisys::FileExists(l_full.c_str()) && !l_ext.empty() && l_ext != ".*" &&
                l_full.find('.', l_full.find_last_of('/') + 1) == std::string::npos &&
                uisys::FileExists((l_full + l_ext).c_str()))
            {
                l_full += l_ext;
            }
            if (!uisys::FileExists(l_full.c_str()))
            {
                std::printf("File not found: %s\n", l_full.c_str());
                continue;
            }
            // The name is the part after the last slash of the absolute path.
            std::string l_name = l_full.substr(l_full.find_last_of('/') + 1);
            // Both must fit with their terminator, since the copies below take size + 1 bytes.
            if (l_full.size() >= a_sizetPath || l_name.size() >= a_sizetName)
            {
                std::printf("Path too long: %s\n", l_full.c_str());
                continue;
            }
            std::memcpy(a_szPath, l_full.c_str(), l_full.size() + 1);
            std::memcpy(a_szName, l_name.c_str(), l_name.size() + 1);
            return true;
        }
    }

    uint32_t DialogCreate(const ResDialogTemplate* a_ptemplate) override
    {
        std::lock_guard<std::mutex> l_lock(m_mutex);
        TtyDialog l_dlg;
        // The texts are copied, so the template need not outlive the call; with duplicate control
        // ids the last text wins.
        l_dlg.title = a_ptemplate->szCaption;
        for (size_t l_i = 0; l_i < a_ptemplate->sizetControls; ++l_i)
        {
            l_dlg.items[a_ptemplate->pcontrols[l_i].u32Id] = a_ptemplate->pcontrols[l_i].szText;
        }
        // Ids start at 1 and only count up, leaving 0 as the failure value.
        uint32_t l_u32Id = ++m_u32Last;
        m_dialogs[l_u32Id] = l_dlg;
        if (a_ptemplate->bVisible)
        {
            ShowLocked(l_u32Id, true);
        }
        return l_u32Id;
    }

    void DialogDestroy(uint32_t a_u32Window) override
    {
        std::lock_guard<std::mutex> l_lock(m_mutex);
        // Hiding first clears the ticker line before the window goes away; an unknown id makes
        // both steps no-ops.
        ShowLocked(a_u32Window, false);
        m_dialogs.erase(a_u32Window);
    }

    void DialogSetTitle(uint32_t a_u32Window, const char* a_szText) override
    {
        std::lock_guard<std::mutex> l_lock(m_mutex);
        auto l_it = m_dialogs.find(a_u32Window);
        if (l_it != m_dialogs.end())
        {
            // The new title is printed only on the next show.
            l_it->second.title = a_szText;
        }
    }

    void DialogSetItemText(uint32_t a_u32Window, uint32_t a_u32ControlId, const char* a_szText) override
    {
        std::lock_guard<std::mutex> l_lock(m_mutex);
        auto l_it = m_dialogs.find(a_u32Window);
        if (l_it == m_dialogs.end())
        {
            return;
        }
        // operator[] creates an empty entry for a new control id, so setting an empty text there
        // counts as no change and prints nothing.
        bool l_bChanged = l_it->second.items[a_u32ControlId] != a_szText;
        l_it->second.items[a_u32ControlId] = a_szText;
        // A changed text on a visible window is printed as a new line; a hidden window only stores
        // it for its next show.
        if (l_bChanged && l_it->second.visible)
        {
            ClearTicker();
            std::printf("%s\n", a_szText);
            std::fflush(stdout);
        }
    }

    void DialogShow(uint32_t a_u32Window, bool a_bShow) override
    {
        std::lock_guard<std::mutex> l_lock(m_mutex);
        ShowLocked(a_u32Window, a_bShow);
    }

    // A terminal has no stacking, position, repaint or cursor to change.
    void DialogToTop(uint32_t) override {}
    void DialogCenter(uint32_t) override {}
    void DialogRedraw(uint32_t) override {}
    void WaitCursor(bool) override {}

    void Idle(uint32_t a_u32Ms) override
    {
        std::unique_lock<std::mutex> l_lock(m_mutex);
        // Returns after a_u32Ms or on a Wake; the predicate also sees a Wake made before this
        // call, which ends this Idle at once.
        m_cvWake.wait_for(l_lock, std::chrono::milliseconds(a_u32Ms), [this] { return m_bWoken; });
        // Resetting consumes the Wake, so one Wake ends one Idle.
        m_bWoken = false;
        if (m_bTerminal)
        {
            DrawTicker();
        }
    }

    void Wake() override
    {
        std::lock_guard<std::mutex> l_lock(m_mutex);
        // Set under the lock, so a Wake between two Idle calls is not lost.
        m_bWoken = true;
        m_cvWake.notify_all();
    }

private:
    // Input that does not come from a terminal is not echoed by it: show it, so that the
    // output reads as a dialogue.
    void Echo(bool a_bRead, const std::string& a_line)
    {
        // With echo the line and a newline are printed; at end of input a newline is printed alone
        // so the next output starts on a fresh line.
        if (a_bRead && m_bEcho)
        {
            std::fputs(a_line.c_str(), stdout);
        }
        if (!a_bRead || m_bEcho)
        {
            std::fputs("\n", stdout);
        }
        std::fflush(stdout);
    }

    void ShowLocked(uint32_t a_u32Window, bool a_bShow)
    {
        auto l_it = m_dialogs.find(a_u32Window);
        // Showing a shown window or hiding a hidden one does nothing, so the texts are not printed
        // twice.
        if (l_it == m_dialogs.end() || l_it->second.visible == a_bShow)
        {
            return;
        }
        TtyDialog& l_dlg = l_it->second;
        l_dlg.visible = a_bShow;
        // Hiding only clears the ticker; nothing is printed for it.
        ClearTicker();
        if (a_bShow)
        {
            l_dlg.u64ShownMs = uisys::NowMs();
            std::printf("[%s]\n", l_dlg.title.c_str());
            for (const auto& l_item : l_dlg.items)
            {
                if (!l_item.second.empty())
                {
                    std::printf("%s\n", l_item.second.c_str());
                }
            }
            std::fflush(stdout);
        }
    }

    // The live elapsed time of the visible please-wait window, on its own line.
    void DrawTicker()
    {
        // Only the first visible window in id order gets a ticker.
        for (const auto& l_entry : m_dialogs)
        {
            if (l_entry.second.visible)
            {
                uint64_t l_u64S = (uisys::NowMs() - l_entry.second.u64ShownMs) / 1000u;
                // \r returns to the line start and ESC [K erases it, so each draw overwrites the
                // last: 125 seconds show as "  2:05 elapsed", with no newline after.
                std::printf("\r\033[K  %u:%02u elapsed", static_cast<unsigned>(l_u64S / 60u),
                            static_cast<unsigned>(l_u64S % 60u));
                std::fflush(stdout);
                // Marks the line as taken, so ClearTicker wipes it before any other output.
                m_bTicker = true;
                return;
            }
        }
    }

    void ClearTicker()
    {
        if (m_bTicker)
        {
            std::fputs("\r\033[K", stdout);
            m_bTicker = false;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cvWake;
    bool m_bWoken = false;
    bool m_bTerminal;
    bool m_bEcho;
    bool m_bTicker = false;
    uint32_t m_u32Last = 0;
    std::map<uint32_t, TtyDialog> m_dialogs;
};
} // namespace

IUiBackend* UiTtyBackendCreate()
{
    // Null when allocation fails.
    return new (std::nothrow) CUiTty();
}
