// What the configuration needs from the system: well-known folders, file facts and
// locks for the directory layout, the environment block, tracer and system facts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat
{
// Well-known folders. False when the folder cannot be determined.
// Per-user application data: $XDG_DATA_HOME, else ~/.local/share.
bool AppDataDirectory(char* a_szPath, size_t a_sizetPath);
// The user's desktop: $XDG_DESKTOP_DIR, else the XDG user-dirs file, else ~/Desktop.
bool DesktopDirectory(char* a_szPath, size_t a_sizetPath);
// Where system libraries live ("/usr/lib").
bool SystemDirectory(char* a_szPath, size_t a_sizetPath);
// Where system sounds live ("/usr/share/sounds").
bool MultimediaDirectory(char* a_szPath, size_t a_sizetPath);
// Per-user configuration: $XDG_CONFIG_HOME, else ~/.config.
bool ConfigDirectory(char* a_szPath, size_t a_sizetPath);
// Machine-wide configuration ("/etc").
bool MachineConfigDirectory(char* a_szPath, size_t a_sizetPath);

// File facts. PathExists: any entry; IsDirectory: a directory (symbolic links followed).
bool PathExists(const char* a_szPath);
bool IsDirectory(const char* a_szPath);
// Last modification time in nanoseconds since 1970; false when the file cannot be stat'ed.
bool FileModifiedNs(const char* a_szPath, int64_t* a_ps64Ns);
// Modification time (ns since 1970) and size together, from one stat.
bool FileFacts(const char* a_szPath, int64_t* a_ps64ModifiedNs, uint64_t* a_pu64Size);
// Removes a file or a directory with its content; true when nothing is left.
bool RemoveTree(const char* a_szPath);
// Removes a directory only when it is empty.
bool RemoveEmptyDirectory(const char* a_szPath);
// Sets the permission bits of an entry.
bool SetPermissions(const char* a_szPath, uint32_t a_u32Mode);

// Calls a_pfn for every entry of a directory except "." and "..", with its name, whether
// it is a directory and its modification time (ns since 1970). False when it cannot be read.
typedef void (*DirectoryEntryFn)(const char* a_szName, bool a_bDirectory, int64_t a_s64ModifiedNs,
                                 void* a_pv);
bool DirectoryForEach(const char* a_szPath, DirectoryEntryFn a_pfn, void* a_pv);

// Calls a_pfn with every "NAME=value" string of the process's environment.
typedef void (*EnvironmentStringFn)(const char* a_szString, void* a_pv);
void EnvironmentForEach(EnvironmentStringFn a_pfn, void* a_pv);

// True while a tracer (debugger) is attached to this process.
bool TracerAttached();

// True when a shared library of that file name is loaded in this process.
bool ModuleLoaded(const char* a_szName);

// The system's commit limit and what is left of it (the page-file figures), in bytes.
bool PageFileInfo(uint64_t* a_pu64Total, uint64_t* a_pu64Available);

// Processors configured in the system (online or not).
int32_t ConfiguredProcessorCount();

// The processor's identification instruction (false where there is none).
bool Cpuid(uint32_t a_u32Leaf, uint32_t a_au32Regs[4]);

// Clock of processor n in MHz; -1 when unknown.
int32_t ProcessorMhz(int32_t a_lProcessor);

// Bits of a pointer of this process.
int32_t ProcessBits();

// Restricts the calling thread, and the threads it starts afterwards, to the processors
// of the mask (bit n = processor n).
bool SetAffinityMask(uint64_t a_u64Mask);
} // namespace plat
