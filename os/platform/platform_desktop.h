// Desktop services: the console, helper programs of the desktop (print system, sound
// player) and synthetic key strokes on the display.
#pragma once

#include <cstddef>

namespace plat
{
// True when standard error is a terminal (colour attributes mean something there).
bool StandardErrorIsTerminal();
void StandardErrorWrite(const char* a_pc, size_t a_sizet);
// Writes and flushes.
void StandardOutputWrite(const char* a_pc, size_t a_sizet);
// Reads one line from standard input, at most a_sizetLine - 1 bytes, its line feed kept;
// reads no further than the line. False at the end of the input with nothing read.
bool StandardInputReadLine(char* a_szLine, size_t a_sizetLine);

// Full path of a program found in the directories of PATH; false when there is none.
bool ProgramFind(const char* a_szName, char* a_szPath, size_t a_sizetPath);

// Starts a program with an argument vector (never through a shell). With a_bWait, feeds
// a_pvInput to its standard input, waits, and gives its exit code in *a_piExit; without,
// returns at once and the child is reaped in the background. False when it cannot start.
bool ProgramRun(const char* a_szPath, const char* const* a_aszArgv, const void* a_pvInput,
                size_t a_sizetInput, bool a_bWait, int* a_piExit);

// Keys for KeyEvent.
enum Key
{
    kKeyShift,
    kKeyControl,
    kKeyAlt,
    kKeyF11,
};

// A session of synthetic key events on the display named by DISPLAY.
using KeyboardHandle = void*;
// Null when there is no display or no way to send to it.
KeyboardHandle KeyboardOpen();
bool KeyEvent(KeyboardHandle a_h, Key a_key, bool a_bDown);
void KeyboardClose(KeyboardHandle a_h);
} // namespace plat
