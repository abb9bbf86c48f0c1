// Desktop services kept next to the file object: coloured console output, a console
// prompt, raw printing, sounds, protected-mode copies, redirection and key strokes.
#include <atomic>
#include <cstring>

#include "os_cosfile.h"
#include "os_cosfile_impl.h"
#include "os_coslog.h"
#include "os_cosstring.h"
#include "platform/platform.h"

namespace
{
// Console colours as the terminal shows them: an ANSI colour index (bit 0 red, bit 1
// green, bit 2 blue) or -1 for the terminal's own colour, and the intensity.
struct ConsoleColours
{
    // Colour index 0 to 7, or -1 to keep the terminal's own foreground colour.
    int iForeground;
    // With a foreground colour, intensity picks the bright variant (codes 90 to 97); with no
    // foreground colour it is sent as bold (code 1).
    bool bIntense;
    // Background index, or -1; ApplyCode never stores 0 or 7 here, so those backgrounds stay with
    // the terminal.
    int iBackground;
};

// The colours found at the first call are the terminal's own.
ConsoleColours s_consolecolours = {-1, false, -1};

// Applies the code at the start of a_sz (after the escape character); returns its length,
// or 0 when the text starts with no code this console knows.
size_t ApplyCode(const char* a_sz, ConsoleColours* a_pcolours)
{
    // Each recognised code returns how many characters it used, so the caller prints only the text
    // after it; "[0m" puts all three fields back to the terminal's own.
    if (strncmp(a_sz, "[0m", 3) == 0)
    {
        *a_pcolours = {-1, false, -1};
        return 3;
    }
    // Bold only raises intensity and keeps the colour indices, so "[1m" after "[32m" gives bright
    // green (code 92).
    if (strncmp(a_sz, "[1m", 3) == 0)
    {
        a_pcolours->bIntense = true;
        return 3;
    }
    // Only the exact four-character forms "[3dm" and "[4dm" with one digit 0 to 7 match; longer
    // forms such as "[1;31m" fall through to 0 and are printed as text.
    if (a_sz[0] == '[' && (a_sz[1] == '3' || a_sz[1] == '4') && a_sz[2] >= '0' && a_sz[2] <= '7' &&
        a_sz[3] == 'm')
    {
        int l_iColour = a_sz[2] - '0';
        if (a_sz[1] == '3')
        {
            // "[30m" is intensity alone: dark grey.
            a_pcolours->iForeground = l_iColour;
            // Every foreground code sets intensity again: "[31m" after "[1m" gives normal red, and
            // only "[30m" turns intensity on.
            a_pcolours->bIntense = l_iColour == 0;
            return 4;
        }
        // Black and white backgrounds are not applied; they return 0, so "[40m" reaches the
        // console as literal text.
        if (l_iColour != 0 && l_iColour != 7)
        {
            a_pcolours->iBackground = l_iColour;
            return 4;
        }
    }
    return 0;
}

void EmitColours(const ConsoleColours& a_colours)
{
    // Example: foreground 1, intense, background 4 builds "\x1b[0;91;44m"; the leading 0 resets
    // first, so each emission states the whole colour state, not a change.
    char l_szSgr[32];
    SStrCpy(l_szSgr, sizeof(l_szSgr), "\x1b[0");
    if (a_colours.iForeground >= 0)
    {
        SStrCatf(l_szSgr, sizeof(l_szSgr), ";%d", (a_colours.bIntense ? 90 : 30) + a_colours.iForeground);
    }
    else if (a_colours.bIntense)
    {
        SStrCat(l_szSgr, sizeof(l_szSgr), ";1");
    }
    if (a_colours.iBackground >= 0)
    {
        SStrCatf(l_szSgr, sizeof(l_szSgr), ";%d", 40 + a_colours.iBackground);
    }
    SStrCat(l_szSgr, sizeof(l_szSgr), "m");
    plat::StandardErrorWrite(l_szSgr, strlen(l_szSgr));
}

// Runs a desktop helper program found in PATH with its arguments after argv[0].
bool FindProgram(const char* const* a_aszNames, char* a_szPath, size_t a_sizetPath, const char** a_pszName)
{
    // Names are tried in list order and the first one found wins; a_szPath then holds its location
    // and a_pszName the list entry, which callers use as argv[0].
    for (; *a_aszNames != nullptr; a_aszNames++)
    {
        if (plat::ProgramFind(*a_aszNames, a_szPath, a_sizetPath))
        {
            *a_pszName = *a_aszNames;
            return true;
        }
    }
    // The error code left by the failed lookups is cleared, so callers see only their own log
    // line.
    plat::SetLastError(0);
    return false;
}
} // namespace

void COsFile::ConsolePrint(const char* a_szText)
{
    if (m_posfileimpl == nullptr)
    {
        OSLOG(64, "m_posfileimpl is null...");
        return;
    }
    if (a_szText == nullptr)
    {
        OSLOG(1, "a_szText is null...");
        return;
    }
    // The text is copied and cut at 2047 characters because splitting writes terminators into it.
    char l_szText[2048];
    size_t l_sizet = strnlen(a_szText, sizeof(l_szText) - 1);
    memcpy(l_szText, a_szText, l_sizet);
    l_szText[l_sizet] = 0;
    // Without a terminal the codes are dropped and the text goes out plain.
    const bool l_bTerminal = plat::StandardErrorIsTerminal();
    char* l_pcPiece = l_szText;
    while (l_pcPiece != nullptr)
    {
        // The escape is overwritten with a terminator so the piece before it prints alone, and the
        // next piece begins with the code that followed it.
        char* l_pcEscape = strchr(l_pcPiece, 27);
        if (l_pcEscape != nullptr)
        {
            *l_pcEscape = 0;
        }
        ConsoleColours l_colours = s_consolecolours;
        // The first piece never follows an escape, so it is not checked for a code. Example
        // "A\x1b[31mB": "A" is printed, then "[31mB" yields a code of length 4, the colours change
        // and "B" is printed.
        size_t l_sizetCode = l_pcPiece != l_szText ? ApplyCode(l_pcPiece, &l_colours) : 0;
        if (l_sizetCode > 0)
        {
            // Recognised codes update the shared state even without a terminal, so a colour set in
            // one call carries into the next.
            s_consolecolours = l_colours;
            if (l_bTerminal)
            {
                EmitColours(l_colours);
            }
        }
        // An unknown code has length 0, so its text is printed as it is; only the escape character
        // is dropped.
        const char* l_szRest = l_pcPiece + l_sizetCode;
        plat::StandardErrorWrite(l_szRest, strlen(l_szRest));
        l_pcPiece = l_pcEscape != nullptr ? l_pcEscape + 1 : nullptr;
    }
}

void COsFile::ConsolePrompt(const char* a_szColor, const char* a_szPrompt, char* a_szAnswer,
                            size_t a_sizetAnswer)
{
    if (m_posfileimpl == nullptr)
    {
        OSLOG(64, "m_posfileimpl is null...");
        return;
    }
    if (a_szAnswer == nullptr || a_sizetAnswer == 0)
    {
        OSLOG(1, "a_szAnswer is null...");
        return;
    }
    const char* l_szPrompt = a_szPrompt != nullptr ? a_szPrompt : "";
    // A prompt with no colour goes to standard output unchanged; a coloured prompt goes through
    // ConsolePrint, which writes to standard error.
    if (a_szColor == nullptr || a_szColor[0] == 0)
    {
        plat::StandardOutputWrite(l_szPrompt, strlen(l_szPrompt));
    }
    else
    {
        char l_szText[2048];
        // The colour code comes before the prompt, and a reset plus one space follow it, e.g.
        // "\x1b[32mName?\x1b[0m ".
        SStrPrintf(l_szText, sizeof(l_szText), "%s%s\x1b[0m ", a_szColor, l_szPrompt);
        ConsolePrint(l_szText);
    }
    // The answer is zeroed first, so a read that stores nothing leaves an empty string.
    memset(a_szAnswer, 0, a_sizetAnswer);
    plat::StandardInputReadLine(a_szAnswer, a_sizetAnswer);
}

EOSSTS COsFile::PrintRaw(const char* a_szPrinter, const void* a_pvData, uint32_t a_u32Bytes)
{
    if (m_posfileimpl == nullptr)
    {
        OSLOG(64, "m_posfileimpl is null...");
        return OS_STS_FAIL;
    }
    if (a_szPrinter == nullptr)
    {
        OSLOG(1, "a_szPrinter is NULL...");
        return OS_STS_BADARG;
    }
    // Null data is accepted only together with zero bytes.
    if (a_pvData == nullptr && a_u32Bytes > 0)
    {
        OSLOG(1, "a_pvData is NULL...");
        return OS_STS_BADARG;
    }
    // The print system's raw mode sends the bytes past every filter, unchanged.
    static const char* const s_aszPrinters[] = {"lp", nullptr};
    char l_szProgram[OS_PATH_SIZE];
    const char* l_szName = nullptr;
    // Only lp is looked for; if it is missing, the call fails before any argument is built.
    if (!FindProgram(s_aszPrinters, l_szProgram, sizeof(l_szProgram), &l_szName))
    {
        OSLOG(1, "LoadLibrary failed...<%s>", "lp");
        return OS_STS_FAIL;
    }
    // The destination is glued to its option so that no name can pass for another option.
    char l_szDestination[OS_PATH_SIZE + 3];
    SStrPrintf(l_szDestination, sizeof(l_szDestination), "-d%s", a_szPrinter);
    // lp runs silently (-s), passes the data unfiltered (-o raw) and gives the job a title (-t);
    // argv ends with nullptr.
    const char* l_aszArgv[] = {l_szName, "-s", l_szDestination, "-o", "raw", "-t", "My Document", nullptr};
    int l_iExit = -1;
    // An empty destination buffer is handled like a failure to start lp.
    if (l_szDestination[0] == 0 ||
        !plat::ProgramRun(l_szProgram, l_aszArgv, a_pvData, a_u32Bytes, true, &l_iExit))
    {
        OSLOG(1, "OpenPrinter failed...<%s>", a_szPrinter);
        plat::SetLastError(0);
        return OS_STS_FAIL;
    }
    // lp started, but its exit status was not 0.
    if (l_iExit != 0)
    {
        OSLOG(1, "WritePrinter failed...%d <%s>", l_iExit, a_szPrinter);
        return OS_STS_FAIL;
    }
    return OS_STS_SUCCESS;
}

EOSSTS COsFile::SoundPlay(const char* a_szSoundName)
{
    if (m_posfileimpl == nullptr)
    {
        OSLOG(64, "m_posfileimpl is null...");
        return OS_STS_FAIL;
    }
    if (a_szSoundName == nullptr)
    {
        OSLOG(1, "a_szSoundName is NULL...");
        return OS_STS_BADARG;
    }
    // paplay is preferred; aplay is used only when paplay is not found in PATH.
    static const char* const s_aszPlayers[] = {"paplay", "aplay", nullptr};
    char l_szProgram[OS_PATH_SIZE];
    const char* l_szName = nullptr;
    if (!FindProgram(s_aszPlayers, l_szProgram, sizeof(l_szProgram), &l_szName))
    {
        OSLOG(1, "LoadLibrary failed...<%s>", "paplay");
        return OS_STS_FAIL;
    }
    // "--" keeps a file name that begins with "-" a file name.
    const char* l_aszArgv[] = {l_szName, "--", a_szSoundName, nullptr};
    // No exit status is requested, so success here means only that ProgramRun reported the player
    // as started.
    if (!plat::ProgramRun(l_szProgram, l_aszArgv, nullptr, 0, false, nullptr))
    {
        OSLOG(1, "PlaySound failed...<%s>", a_szSoundName);
        plat::SetLastError(0);
        return OS_STS_FAIL;
    }
    return OS_STS_SUCCESS;
}

// Both names are checked, then the work is a plain OsFileCopy whose status is returned unchanged.
EOSSTS OsFileProtectedModeCopy(const char* a_szFilename, const char* a_szNewFilename)
{
    if (a_szFilename == nullptr)
    {
        OSLOG(64, "a_szFilename is null...");
        return OS_STS_BADARG;
    }
    if (a_szNewFilename == nullptr)
    {
        OSLOG(64, "a_szNewFilename is NULL...");
        return OS_STS_BADARG;
    }
    // Processes here never run in a protected mode.
    return OsFileCopy(a_szFilename, a_szNewFilename);
}

EOSSTS OsFileWow64Redirection(bool a_bOn)
{
    (void)a_bOn; // no file-system redirection exists here
    // Succeeds for either setting, so callers can call it without checking the platform.
    return OS_STS_SUCCESS;
}

EOSSTS OsFileSendKey(EOSFILEKEY a_eosFileKey, bool a_bShift, bool a_bControl, bool a_bAlt)
{
    // Only F11 can be sent; any other key fails before the keyboard is opened.
    if (a_eosFileKey != EOSFILEKEY_F11)
    {
        OSLOG(1, "a_eosFileKey is bad...");
        return OS_STS_FAIL;
    }
    plat::KeyboardHandle l_h = plat::KeyboardOpen();
    EOSSTS l_eossts = OS_STS_FAIL;
    // The do/while(false) lets each failed step break out to the shared cleanup, so the keyboard
    // is closed on every path.
    do
    {
        // Modifiers are pressed in the order Shift, Control, Alt; then F11 is pressed and
        // released; then the modifiers are released in the same order.
        if (a_bShift && !plat::KeyEvent(l_h, plat::kKeyShift, true))
        {
            OSLOG(1, "SendInput(Shift key) failed...");
            break;
        }
        if (a_bControl && !plat::KeyEvent(l_h, plat::kKeyControl, true))
        {
            OSLOG(1, "SendInput(Ctrl key) failed...");
            break;
        }
        if (a_bAlt && !plat::KeyEvent(l_h, plat::kKeyAlt, true))
        {
            OSLOG(1, "SendInput(Menu key) failed...");
            break;
        }
        if (!plat::KeyEvent(l_h, plat::kKeyF11, true))
        {
            OSLOG(1, "SendInput(input key) failed...%d", static_cast<int>(a_eosFileKey));
            break;
        }
        if (!plat::KeyEvent(l_h, plat::kKeyF11, false))
        {
            OSLOG(1, "Key up(input key) failed...%d", static_cast<int>(a_eosFileKey));
            break;
        }
        if (a_bShift && !plat::KeyEvent(l_h, plat::kKeyShift, false))
        {
            OSLOG(1, "Key up(Shift key) failed...");
            break;
        }
        if (a_bControl && !plat::KeyEvent(l_h, plat::kKeyControl, false))
        {
            OSLOG(1, "Key up(Ctrl key) failed...");
            break;
        }
        if (a_bAlt && !plat::KeyEvent(l_h, plat::kKeyAlt, false))
        {
            OSLOG(1, "Key up(Menu key) failed...");
            break;
        }
        // The status becomes success only after every press and release has succeeded.
        l_eossts = OS_STS_SUCCESS;
    } while (false);
    plat::KeyboardClose(l_h);
    plat::SetLastError(0);
    return l_eossts;
}
