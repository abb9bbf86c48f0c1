// Files: the file object COsFile (an open file and, independently, one loaded shared
// library), the directory search, the path functions, whole-file operations and a few
// desktop services.
//
// On Linux the separator is "/": every path function accepts "/" and "\" and folds runs of
// either into one "/". A library or program name without extension gets the platform's
// extension (".so" for libraries, none for programs).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "os_costime.h"
#include "os_types.h"

// How Open finds or creates the file (SharedLibraryLoad accepts 1 and 2).
enum EOSFILEOPEN : uint32_t
{
    EOSFILEOPEN_NEW = 1,       // create, replacing an existing file (library: load it)
    EOSFILEOPEN_EXISTING = 2,  // existing file only (library: find one already loaded)
    EOSFILEOPEN_ALWAYS = 3,    // open, creating the file when missing
    EOSFILEOPEN_TEMPORARY = 4, // as NEW; the file is deleted when its last handle closes
    EOSFILEOPEN_DIRECTORY = 5, // an existing entry of any kind, directories included (for times)
};

// What this object may do with the file; 1 and 3 also mark entries read-only / read-write.
enum EOSFILEACCESS : uint32_t
{
    EOSFILEACCESS_READ = 1,
    EOSFILEACCESS_WRITE = 2,
    EOSFILEACCESS_READWRITE = 3,
    EOSFILEACCESS_NONE = 4, // only times can be read and set
};

// What other openers (this or another process) may do while this object holds the file.
// A conflicting open fails with OS_STS_SHARING (0x104).
enum EOSFILESHARE : uint32_t
{
    EOSFILESHARE_NONE = 1,
    EOSFILESHARE_READ = 2,
    EOSFILESHARE_WRITE = 3,
    EOSFILESHARE_READWRITE = 4,
};

// Origin of a file-pointer move.
enum EOSFILEPOINTER : uint32_t
{
    EOSFILEPOINTER_BEGIN = 1,
    EOSFILEPOINTER_CURRENT = 2,
    EOSFILEPOINTER_END = 3,
};

// Kind of a directory entry (also stored in package chunks).
enum EOSFILETYPE : uint32_t
{
    EOSFILETYPE_DIRECTORY = 1,
    EOSFILETYPE_FILE = 2,
    EOSFILETYPE_SYSTEM = 3, // neither a regular file nor a directory (device, socket, fifo...)
};

// What SharedLibraryGetProc looks up.
enum EOSFILEPROC : uint32_t
{
    EOSFILEPROC_PLAIN = 1,         // the exported name as given
    EOSFILEPROC_OSXMLCALLBACK = 2, // static member Class_name taking OsXmlCallback*
    EOSFILEPROC_SIMCALLBACK = 3,   // static member taking SimCallback*, then the global function
};

// Keys OsFileSendKey can send.
enum EOSFILEKEY : uint32_t
{
    EOSFILEKEY_F11 = 1,
};

// SharedLibraryLoad flag: resolve the library's own dependencies from its folder first.
constexpr uint32_t OS_FILE_LOAD_ALTERED_SEARCH_PATH = 0x1;

// The module argument of SharedLibraryGetProc that stands for the library held by the object.
#define OS_FILE_MODULE_SELF (reinterpret_cast<void*>(static_cast<intptr_t>(-1)))

// One directory entry, filled by the search. The caller owns it; a search lives in it from
// OsFileFindFirst to OsFileFindClose (or the end reported by OsFileFindNext).
struct OsFileInfo
{
    char szFilename[OS_PATH_SIZE];      // the entry's name
    char szFilenameLower[OS_PATH_SIZE]; // the same in lower case
    char szPath[OS_PATH_SIZE];          // the searched directory made absolute, "/", the name
    uint32_t u32Size;                   // size in bytes, low 32 bits
    uint32_t u32OsFileType;             // EOSFILETYPE
    uint32_t u32OsFileAccess;           // EOSFILEACCESS_READ when read-only, else READWRITE
    OsTimeRecord ostimerecordAccessed;  // last access, UTC
    OsTimeRecord ostimerecordModified;  // last write, UTC
    void* pvSearch;                     // the open search, null when none
};

// Progress of the split stream and package operations, passed on every report.
struct OsFileProgress
{
    uint32_t u32RecordSize;
    char szCurrentFile[512];
    uint64_t u64FileBytes;
    uint64_t u64FileStepBytes;
    uint64_t u64TotalBytes;
    uint64_t u64DoneBytes;
};

// Returns 0 to go on; any other value cancels and becomes the operation's status.
typedef uint32_t (*OsFileProgressCallback)(OsFileProgress* a_posfileprogress);

class COsFileImpl;

class COsFile
{
public:
    // On allocation failure the record stays null and every call reports it.
    COsFile();
    // Close, then SharedLibraryFree.
    ~COsFile();
    COsFile(const COsFile&) = delete;
    COsFile& operator=(const COsFile&) = delete;

    // ---- the file ----

    // Opens (or creates) a file; a file already open in this object is closed first. The
    // name is remembered even when the open fails. 0; 3 bad argument; 0x101 not found;
    // 0x102 access denied; 0x103 cannot make; 0x104 sharing violation; 1 other failure.
    EOSSTS Open(const char* a_szFilename, EOSFILEOPEN a_eosfileopen, EOSFILEACCESS a_eosfileaccess,
                EOSFILESHARE a_eosfileshare);

    // Closes the file and frees the print buffer; always 0.
    EOSSTS Close();
    bool IsOpen();

    // A read at the end of the file succeeds with a count of 0. 3 without a file or buffer.
    EOSSTS Read(void* a_pBuffer, uint32_t a_u32Bytes, uint32_t* a_pu32Read = nullptr);
    EOSSTS Write(const void* a_pBuffer, uint32_t a_u32Bytes, uint32_t* a_pu32Written = nullptr);

    // Formatted write through the print buffer: the bytes written, or -1.
    int32_t Printf(const char* a_szFormat, ...) __attribute__((format(printf, 2, 3)));
    int32_t VPrintf(const char* a_szFormat, va_list a_valist) __attribute__((format(printf, 2, 0)));

    // Sets the print buffer's size (65536 at construction); returns the previous size or -1.
    int32_t SetPrintBufferSize(uint32_t a_u32Bytes);

    EOSSTS Size(uint32_t* a_psizetBytes);
    EOSSTS Size64(uint64_t* a_pu64Bytes);
    EOSSTS Tell(uint32_t* a_psizetBytes);
    EOSSTS Tell64(uint64_t* a_pu64Bytes);
    EOSSTS SetFilePointer(EOSFILEPOINTER a_eosfilepointer, int32_t a_lDistance);
    EOSSTS SetFilePointer64(EOSFILEPOINTER a_eosfilepointer, int64_t a_s64Distance);
    // The file ends at the current position.
    EOSSTS SetEndOfFile();
    EOSSTS Flush();

    // Exclusive byte-range lock seen by every process and handle, retried every 100 ms
    // until the time-out (at least 100 ms; 0 still makes one attempt). 0; 4 locked by
    // someone else until the time-out; 1 no file, length 0 or all 64 slots in use.
    EOSSTS Lock(uint32_t a_u32Offset, uint32_t a_sizetRegion, int32_t a_lTimeoutMs, const char* a_szName);
    EOSSTS Unlock(uint32_t a_u32Offset, uint32_t a_sizetRegion);
    // One lock attempt, released at once when it succeeded; the status of the attempt.
    EOSSTS LockTest(uint32_t a_u32Offset, uint32_t a_sizetRegion);

    // The name given to the last successful Open; 1 when no file is open.
    EOSSTS GetName(char* a_szName, size_t a_sizetName);

    // Last access and last write, UTC (Linux keeps no creation time). 1 without a file.
    EOSSTS GetFileTimes(OsTimeRecord* a_ptimerecordAccessed, OsTimeRecord* a_ptimerecordModified);
    // Sets the given times, keeping the other.
    EOSSTS SetFileTimes(const OsTimeRecord* a_ptimerecordAccessed, const OsTimeRecord* a_ptimerecordModified);

    // ---- the shared library ----

    // Loads (EOSFILEOPEN_NEW) or finds an already loaded (EOSFILEOPEN_EXISTING) library. A
    // path without extension gets ".so". a_szAlternate is null or "+suffix": when the
    // library cannot be had, the path with the suffix appended is tried once.
    // a_u32Flags: OS_FILE_LOAD_ALTERED_SEARCH_PATH. 0; 1 failed; 3 bad argument.
    EOSSTS SharedLibraryLoad(const char* a_szLibrary, EOSFILEOPEN a_eosfileopen, const char* a_szAlternate,
                             uint32_t a_u32Flags);
    // Address of a procedure in a_pvModule (a handle of the platform's loader, or
    // OS_FILE_MODULE_SELF for this object's library); null when not found.
    void* SharedLibraryGetProc(const char* a_szProcedure, void* a_pvModule, EOSFILEPROC a_eosfileproc);
    // Unloads the library when this object loaded it; forgets it in any case.
    void SharedLibraryFree();
    bool SharedLibraryIsLoaded();

    // ---- desktop services ----

    // Writes to standard error; "ESC[3xm", "ESC[4xm", "ESC[1m", "ESC[0m" set colours.
    void ConsolePrint(const char* a_szText);
    // Prints the prompt and reads one line (its line ending kept) from standard input.
    void ConsolePrompt(const char* a_szColor, const char* a_szPrompt, char* a_szAnswer, size_t a_sizetAnswer);
    // Sends the bytes unchanged to the named printer. 0; 1 failed; 3 bad argument.
    EOSSTS PrintRaw(const char* a_szPrinter, const void* a_pvData, uint32_t a_u32Bytes);
    // Starts playing a sound file and returns at once. 0; 1 no player; 3 bad argument.
    EOSSTS SoundPlay(const char* a_szSoundName);

    // ---- package files (os_cosfile_package) ----

    // Packages a directory, a file or a pattern (* ?) into a_szPackage. a_u32Mode: 1 (and any
    // value but 2-5) replaces the file; 2 appends; 3, 4, 5 append under the first directory's
    // path plus "\extra", "_locallow" or "_normal". a_u32Method as OsFileSplit. Substitutes
    // for unreadable files live in the configured log directory. 0; 1 failed (an existing
    // file that is refused stays as it was, a failed append gives the package back as it
    // was, a new package is deleted); a cancel value; an open status of the package.
    EOSSTS OsFilePackageCreate(const char* a_szPackage, const char* a_szSource, bool a_bIncludeImages,
                               uint32_t a_u32Mode, bool a_bRecurse, uint32_t a_u32Method,
                               OsFileProgressCallback a_pfnProgress);
    // Recreates the package's tree under a_szDestination (created when missing). Without
    // a_bMerge the package's first directory is emptied first. a_bDump writes
    // "ospackagedump.txt" into the log directory. Names that are absolute or lead up, and
    // symbolic links below the destination, are refused. 0; 1 failed; a cancel value.
    EOSSTS OsFilePackageExtract(const char* a_szDestination, const char* a_szPackage, bool a_bMerge,
                                OsFileProgressCallback a_pfnProgress, bool a_bDump);

private:
    COsFileImpl* m_posfileimpl;
};

// ---- directory search ----

// a_szFilename: a path, or a pattern with * and ? in its last component. "." and ".." are
// reported first when the pattern matches them. 0 found; 0x101 nothing matches; 3 bad argument.
EOSSTS OsFileFindFirst(const char* a_szFilename, OsFileInfo* a_posfileinfo);
// 0 next entry; 0x101 no more (the search is then closed); 3 bad argument.
EOSSTS OsFileFindNext(OsFileInfo* a_posfileinfo);
// Closes the search (when open) and zeroes the record; 0, or 3 without a record.
EOSSTS OsFileFindClose(OsFileInfo* a_posfileinfo);
// True when OsFileFindFirst finds a match.
bool OsFileExists(const char* a_szFilename);

// ---- path functions ----

// Folds every run of "/" and "\" into one a_cSeparator.
void OsFilePathNormalize(char* a_szPath, char a_cSeparator);
// Appends a separator and the name, then normalises. 0; 2 too long (the path is then
// empty); 3 null argument.
EOSSTS OsFilePathAppend(char* a_szPath, size_t a_sizetPath, const char* a_szName);
// Copies and normalises. 0; 2 too long (destination empty); 3 null argument.
EOSSTS OsFilePathCopy(char* a_szDestination, size_t a_sizetDestination, const char* a_szSource);
// Normalises in place; *a_psizetDirectory is the index of the last separator (0 without
// one) and *a_pszName the text after it. 0; 3 null argument.
EOSSTS OsFilePathSplit(char* a_szPath, size_t* a_psizetDirectory, char** a_pszName);
// Normalises and removes one trailing separator (never the root "/"); the length before.
size_t OsFilePathTrim(char* a_szPath);
// The absolute form of the name (the current directory in front of a relative name, "."
// and ".." resolved), normalised. 0; 1 failed.
EOSSTS OsFilePathAbsolute(char* a_szAbsolute, size_t a_sizetAbsolute, const char* a_szName);
// Appends the platform's program extension (none on Linux) / library extension (".so")
// unless already there in any letter case; normalises. 0; 2 too long; 3 null argument.
EOSSTS OsFilePathAddExe(char* a_szPath, size_t a_sizetPath);
EOSSTS OsFilePathAddDll(char* a_szPath, size_t a_sizetPath);

// ---- whole-file operations ----

// Never replaces an existing target. 0; 1 failed; 3 null argument.
EOSSTS OsFileCopy(const char* a_szFilename, const char* a_szNewFilename);
EOSSTS OsFileMove(const char* a_szFilename, const char* a_szNewFilename);
// Deletes a file (a_u32OsFileType 2) or a directory (1, with its content when a_bRecurse);
// 0 for the type takes what is there. Symbolic links are removed, never followed. 0; 1
// failed or wrong type; 3 null name or wildcard.
EOSSTS OsFileDelete(const char* a_szFilename, uint32_t a_u32OsFileType, bool a_bRecurse);
// Creates the directory with every missing level. a_pvSecurity: reserved, may be null.
// 0 created; 0x105 already there; 0x101 path not found; 0x102 access denied; 1 other.
EOSSTS OsFileCreateDirectory(const char* a_szDirectory, void* a_pvSecurity);
// Copies the files of a directory (and its subdirectories with a_bRecurse); existing
// targets stay.
void OsFileCopyDirectory(const char* a_szSource, const char* a_szTarget, bool a_bRecurse);
// EOSFILEACCESS_READ removes write permission, READWRITE gives it back to the owner.
// 0; 0x101 not found; 1 failed; 3 bad argument.
EOSSTS OsFileSetAccess(const char* a_szFilename, uint32_t a_eosfileaccess, bool a_bRecurse);
// Makes a path usable by every user of the services (READWRITE); 0 also when nothing is
// to be done; 1 failed.
EOSSTS OsFileSetSharedSecurity(const char* a_szPath, uint32_t a_eosfileaccess);
// Creates an empty file with a unique name made of the directory and prefix. 0; 1 failed;
// 3 null argument.
EOSSTS OsFileTempName(const char* a_szTempDir, char* a_szTempName, const char* a_szTempPrefix,
                      size_t a_sizetTempName);
// The services' temporary directory, created at the first call. 0; 3 null argument.
EOSSTS OsFileGetTempDirectory(char* a_szTempDir, size_t a_sizetTempDir);
// 0; 1 failed; 2 capacity too small.
EOSSTS OsFileGetCurrentDirectory(char* a_szDirectory, size_t a_sizetDirectory);
EOSSTS OsFileSetCurrentDirectory(const char* a_szDirectory);

// ---- split stream (os_cosfile_split) ----

EOSSTS OsFileSplit(COsFile* a_posfileOut, uint64_t* a_pu64Bytes, const char* a_szFilename,
                   uint32_t a_u32Method, OsFileProgressCallback a_pfnProgress,
                   OsFileProgress* a_posfileprogress);
EOSSTS OsFileJoin(const char* a_szFilename, uint64_t* a_pu64Bytes, COsFile* a_posfileIn,
                  OsFileProgressCallback a_pfnProgress, OsFileProgress* a_posfileprogress);

// ---- package files (os_cosfile_package) ----

// Receives the dump text of a package piece by piece (lines end in CR LF).
typedef void (*OsFileDumpWriter)(void* a_pvContext, const char* a_szText);
// Writes the text that extraction's dump flag puts into "ospackagedump.txt", reading only
// the package's headers. 0; 1 not a package, unreadable or damaged; 3 null argument.
EOSSTS OsFilePackageDump(const char* a_szPackage, OsFileDumpWriter a_pfnWriter, void* a_pvContext);

// ---- shared libraries ----

// The module handle of the running program itself, for SharedLibraryGetProc.
void* OsFileProgramModule();

// True when a library of that name (given without extension) exists.
bool SharedLibraryExists(const char* a_szFilename);

// ---- desktop services ----

// Copies a_szFilename to a_szNewFilename (Linux has no protected mode). As OsFileCopy.
EOSSTS OsFileProtectedModeCopy(const char* a_szFilename, const char* a_szNewFilename);
// Linux has no file-system redirection: 0.
EOSSTS OsFileWow64Redirection(bool a_bOn);
// Sends the key (with the modifiers) to the focused window of the X display. 0; 1 bad key
// or no display.
EOSSTS OsFileSendKey(EOSFILEKEY a_eosFileKey, bool a_bShift, bool a_bControl, bool a_bAlt);
