// Shared libraries: load, find an already loaded one, look up a symbol, unload.
#pragma once

namespace plat
{
using LibraryHandle = void*;

// The platform's default extensions of shared libraries and programs.
constexpr const char* kLibraryExtension = ".so";
constexpr const char* kProgramExtension = "";

// Loads a library (or adds a reference to one already loaded), resolving every symbol
// now. a_bOwnFolderFirst: the library's dependencies that lie in its own folder are
// loaded from there before the system's search order applies. Null on failure, with the
// loader's message available from LibraryErrorText.
LibraryHandle LibraryLoad(const char* a_szPath, bool a_bOwnFolderFirst);

// The handle of a library the process has already loaded, without adding a reference;
// null when it is not loaded.
LibraryHandle LibraryFind(const char* a_szPath);

// The address of an exported symbol, or null.
void* LibrarySymbol(LibraryHandle a_h, const char* a_szName);

// The handle of the running program: its own exported symbols, then those of the
// libraries loaded with it. Never unloaded.
LibraryHandle LibraryProgram();

// Drops one reference. False on failure.
bool LibraryFree(LibraryHandle a_h);

// The loader's text for the last failure of this thread ("" when none).
const char* LibraryErrorText();
} // namespace plat
