// Profile files: a cache of eight normalised text images, checked against the file's
// modification time, changed in memory and written back on request.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os_coscfg.h"
#include "os_coscfg_impl.h"
#include "os_coslog.h"
#include "os_cossync.h"
#include "platform/platform.h"

namespace
{
// Each image holds at most this many file bytes; LoadLocked stops reading here, so a longer file
// is cut at this size before it is normalised.
constexpr size_t kProfileImage = 131072;
// Number of cache slots. When all of them hold other files, FindOrLoadLocked writes the dirty ones
// and frees the whole table before it loads a new file into slot 0.
constexpr size_t kProfileCount = 8;

// One cached file. It is allocated with calloc, so a new record starts clean (bDirty false) with
// an empty image that already ends in its end marker.
struct OsCfgProfile
{
    // Set by ProfileSet and ProfileDelete once a change has gone into the image. Cleared only by a
    // WriteLocked whose write succeeded.
    bool bDirty;
    // Refreshed after each load and after each successful write. FindOrLoadLocked compares it,
    // together with u64Size, against the file on disk to decide whether to reload.
    int64_t s64LastWrite; // nanoseconds since 1970
    uint64_t u64Size;     // the file's size when read: a rewrite within one clock tick still shows
    // The name as produced by Normalised. Lookup and FindOrLoadLocked match it with an exact
    // strcmp.
    char szName[OS_PATH_SIZE];
    // The lines, each zero-terminated, then an empty line. Two spare bytes hold the
    // terminators of a file that fills the whole image without a final line end.
    char szImage[kProfileImage + 2];
};

// Slot table; nullptr marks a free slot. It must be touched only while s_oslockProfile is held,
// which every function named ...Locked expects of its caller.
OsCfgProfile* s_aoscfgprofile[kProfileCount];
// Taken by the public entry points through COsSpinLockGuard. ForChange releases and retakes it
// around its ProfileGet call.
OsSpinLock s_oslockProfile = 0;

// Bytes in use: every line with its terminator plus the end marker.
size_t ImageUsed(const char* a_szImage)
{
    // Each pass skips one line and its terminator. The loop stops at the empty line that is the
    // end marker. Example: "a=1\0[s]\0\0" walks 4 + 4 = 8 bytes and returns 9.
    size_t l_sizet = 0;
    while (a_szImage[l_sizet] != 0)
    {
        l_sizet += strlen(a_szImage + l_sizet) + 1;
    }
    return l_sizet + 1;
}

// The line after the one at a_sizet.
inline size_t NextLine(const char* a_szImage, size_t a_sizet)
{
    // a_sizet must be the start of a line. Called on the end marker it would step past the image,
    // so callers test for a zero byte first.
    return a_sizet + strlen(a_szImage + a_sizet) + 1;
}

// Offset of the line "[section]", or -1.
int64_t FindSection(const char* a_szImage, const char* a_szSection)
{
    // The name is compared case-insensitively over its length, and then ']' must follow and end
    // the line. Example: "net" matches the line "[NET]", but not "[network]" and not "[net] x".
    // The first matching section wins.
    size_t l_sizetSection = strlen(a_szSection);
    for (size_t l_sizet = 0; a_szImage[l_sizet] != 0; l_sizet = NextLine(a_szImage, l_sizet))
    {
        const char* l_szLine = a_szImage + l_sizet;
        if (l_szLine[0] == '[' && CfgStrNICmp(l_szLine + 1, a_szSection, l_sizetSection) == 0 &&
            l_szLine[1 + l_sizetSection] == ']' && l_szLine[2 + l_sizetSection] == 0)
        {
            return static_cast<int64_t>(l_sizet);
        }
    }
    return -1;
}

// Whether a line begins with key and "=".
bool IsKeyLine(const char* a_szLine, const char* a_szKey)
{
    // The comparison is case-insensitive, and '=' must follow the key at once. Example: "Key=1"
    // matches the key "key", but "Key =1" and "Keys=1" do not.
    size_t l_sizet = strlen(a_szKey);
    return CfgStrNICmp(a_szLine, a_szKey, l_sizet) == 0 && a_szLine[l_sizet] == '=';
}

// Replaces a_sizetOld bytes at a_sizetAt with a_sizetNew bytes of a_pvNew. False, with
// nothing changed, when the image would overflow.
bool Splice(OsCfgProfile* a_pprofile, size_t a_sizetAt, size_t a_sizetOld, const char* a_pcNew,
            size_t a_sizetNew)
{
    // a_sizetAt must be a line start or the end-marker offset, and a_sizetOld must cover whole
    // lines. Otherwise the line structure breaks.
    char* l_szImage = a_pprofile->szImage;
    size_t l_sizetUsed = ImageUsed(l_szImage);
    // The size after the change is checked against the whole buffer, including the two spare
    // bytes, before anything is moved. A refused change therefore leaves the image untouched.
    if (l_sizetUsed - a_sizetOld + a_sizetNew > sizeof(a_pprofile->szImage))
    {
        OSLOG(64, "profile image full, change refused...<%s>", a_pprofile->szName);
        return false;
    }
    // Shifts the tail, including the end marker, so that it starts right after the new bytes.
    memmove(l_szImage + a_sizetAt + a_sizetNew, l_szImage + a_sizetAt + a_sizetOld,
            l_sizetUsed - a_sizetAt - a_sizetOld);
    memcpy(l_szImage + a_sizetAt, a_pcNew, a_sizetNew);
    size_t l_sizetNewUsed = l_sizetUsed - a_sizetOld + a_sizetNew;
    // When the image shrinks, the bytes it gave up are zeroed. Example: removing a 5-byte line
    // from an image of 20 used bytes zeroes bytes 15 to 19, so everything past the end marker
    // stays zero.
    if (l_sizetNewUsed < l_sizetUsed)
    {
        memset(l_szImage + l_sizetNewUsed, 0, l_sizetUsed - l_sizetNewUsed);
    }
    return true;
}

// Normalises a freshly read image in place (a_sizetRead bytes).
void Normalise(char* a_szImage, size_t a_sizetRead, size_t a_sizetBuffer)
{
    // l_sizetOut never gets ahead of l_sizetIn, because each input byte yields at most one output
    // byte. That lets the compaction work in place.
    size_t l_sizetIn = 0;
    size_t l_sizetOut = 0;
    // Skips a UTF-8 byte order mark at the very start.
    if (a_sizetRead >= 3 && static_cast<unsigned char>(a_szImage[0]) == 0xEF &&
        static_cast<unsigned char>(a_szImage[1]) == 0xBB && static_cast<unsigned char>(a_szImage[2]) == 0xBF)
    {
        l_sizetIn = 3;
    }
    bool l_bLineOpen = false;
    for (; l_sizetIn < a_sizetRead; ++l_sizetIn)
    {
        char l_c = a_szImage[l_sizetIn];
        // An embedded zero byte ends the text; anything after it is dropped.
        if (l_c == 0)
        {
            break;
        }
        // Carriage returns are dropped wherever they stand, so CRLF and LF files give the same
        // image.
        if (l_c == '\r')
        {
            continue;
        }
        // A newline only closes a line that has characters, so blank lines vanish. This matters
        // because an empty line would read as the end marker. Example: "a\r\n\r\nb" becomes
        // "a\0b\0\0".
        if (l_c == '\n')
        {
            if (l_bLineOpen)
            {
                a_szImage[l_sizetOut++] = 0;
                l_bLineOpen = false;
            }
            continue;
        }
        a_szImage[l_sizetOut++] = l_c;
        l_bLineOpen = true;
    }
    // Closes a last line that had no newline. When the file filled the whole image, this
    // terminator and the end marker land in the two spare bytes.
    if (l_bLineOpen)
    {
        a_szImage[l_sizetOut++] = 0;
    }
    // Zeroes the rest of the buffer. This writes the end marker and clears bytes left over from
    // the raw read.
    memset(a_szImage + l_sizetOut, 0, a_sizetBuffer - l_sizetOut);
}

// Looks only at what is cached: it neither loads the file nor checks its modification time.
OsCfgProfile* Lookup(const char* a_szName)
{
    for (OsCfgProfile* l_pprofile : s_aoscfgprofile)
    {
        if (l_pprofile != nullptr && strcmp(l_pprofile->szName, a_szName) == 0)
        {
            return l_pprofile;
        }
    }
    return nullptr;
}

// Declared ahead because FreeAllLocked writes dirty profiles before freeing them.
EOSSTS WriteLocked(OsCfgProfile* a_pprofile);

// a_bWrite is true when making room for another file and false from ProfileTableFree, where
// unsaved changes are dropped. A failed write is not reported, and the record is freed either way.
void FreeAllLocked(bool a_bWrite)
{
    for (OsCfgProfile*& l_pprofile : s_aoscfgprofile)
    {
        if (l_pprofile != nullptr)
        {
            if (a_bWrite && l_pprofile->bDirty)
            {
                WriteLocked(l_pprofile);
            }
            free(l_pprofile);
            l_pprofile = nullptr;
        }
    }
}

// Reads the file into the record. False when it cannot be opened.
bool LoadLocked(OsCfgProfile* a_pprofile)
{
    // Write access is asked for first. Only when that open fails is a read-only open tried, and
    // that case is logged. The handle is used for reading only.
    plat::FileHandle l_h = plat::FileOpen(a_pprofile->szName, plat::kOpenRead | plat::kOpenWrite);
    if (l_h == plat::kInvalidFile)
    {
        l_h = plat::FileOpen(a_pprofile->szName, plat::kOpenRead);
        if (l_h == plat::kInvalidFile)
        {
            return false;
        }
        OSLOG(4, "profile opened readonly...<%s>", a_pprofile->szName);
    }
    size_t l_sizetDone = 0;
    // Loops because FileRead may return fewer bytes than asked. It ends at end of file, on an
    // error, or when the image is full.
    while (l_sizetDone < kProfileImage)
    {
        int64_t l_s64 = plat::FileRead(l_h, a_pprofile->szImage + l_sizetDone, kProfileImage - l_sizetDone);
        if (l_s64 <= 0)
        {
            break;
        }
        l_sizetDone += static_cast<size_t>(l_s64);
    }
    int64_t l_s64Ns = 0;
    uint64_t l_u64Size = 0;
    // Time and size are taken by name after the read, and the return value is not checked. If
    // FileFacts leaves them unset, both stay 0.
    plat::FileFacts(a_pprofile->szName, &l_s64Ns, &l_u64Size);
    a_pprofile->s64LastWrite = l_s64Ns;
    a_pprofile->u64Size = l_u64Size;
    plat::FileClose(l_h);
    Normalise(a_pprofile->szImage, l_sizetDone, sizeof(a_pprofile->szImage));
    return true;
}

// Finds the profile of a file, loading or refreshing it. *a_pbOpened tells whether the
// file could be read.
OsCfgProfile* FindOrLoadLocked(const char* a_szName, bool* a_pbOpened)
{
    *a_pbOpened = true;
    // Picks the first slot that is free or already holds this name. The scan stops at the first
    // free slot.
    size_t l_sizetEntry = kProfileCount;
    for (size_t l_sizet = 0; l_sizet < kProfileCount; ++l_sizet)
    {
        if (s_aoscfgprofile[l_sizet] == nullptr || strcmp(s_aoscfgprofile[l_sizet]->szName, a_szName) == 0)
        {
            l_sizetEntry = l_sizet;
            break;
        }
    }
    // Every slot holds another file: dirty profiles are written out, all are freed, and the search
    // restarts at slot 0.
    if (l_sizetEntry == kProfileCount)
    {
        FreeAllLocked(true);
        l_sizetEntry = 0;
    }
    OsCfgProfile* l_pprofile = s_aoscfgprofile[l_sizetEntry];
    if (l_pprofile != nullptr)
    {
        int64_t l_s64Ns = 0;
        uint64_t l_u64Size = 0;
        // The cached image is kept when the file's facts cannot be read, or when time and size
        // both match. In-memory changes survive in that case. Any other difference means the file
        // changed on disk.
        if (!plat::FileFacts(a_szName, &l_s64Ns, &l_u64Size) ||
            (l_s64Ns == l_pprofile->s64LastWrite && l_u64Size == l_pprofile->u64Size))
        {
            return l_pprofile;
        }
        // The reload discards unsaved changes; they are only logged.
        if (l_pprofile->bDirty)
        {
            OSLOG(64, "we're reloading over a dirty profile...");
        }
        free(l_pprofile);
        s_aoscfgprofile[l_sizetEntry] = nullptr;
    }
    // calloc gives a clean record with an empty image, so a file that cannot be read still gets a
    // valid, empty profile.
    l_pprofile = static_cast<OsCfgProfile*>(calloc(1, sizeof(OsCfgProfile)));
    if (l_pprofile == nullptr)
    {
        // The slot stays empty, and the caller sees both a null record and a false *a_pbOpened.
        OSLOG(64, "calloc failed...<%s>", a_szName);
        *a_pbOpened = false;
        return nullptr;
    }
    CfgCopy(l_pprofile->szName, sizeof(l_pprofile->szName), a_szName, "profile name");
    // The record is cached before the load and stays cached even when LoadLocked fails. ProfileSet
    // can then fill the empty image and later write a new file.
    s_aoscfgprofile[l_sizetEntry] = l_pprofile;
    *a_pbOpened = LoadLocked(l_pprofile);
    return l_pprofile;
}

EOSSTS GetLocked(const char* a_szName, const char* a_szSection, const char* a_szKey, char* a_szValue,
                 size_t a_sizetValue)
{
    // The output is cleared first, so every failing path leaves an empty string.
    if (a_szValue != nullptr && a_sizetValue > 0)
    {
        a_szValue[0] = 0;
    }
    bool l_bOpened = false;
    OsCfgProfile* l_pprofile = FindOrLoadLocked(a_szName, &l_bOpened);
    // A profile whose file could not be read fails here even though its empty record stays cached.
    if (l_pprofile == nullptr || !l_bOpened || a_szSection == nullptr || a_szKey == nullptr)
    {
        return OS_STS_FAIL;
    }
    const char* l_szImage = l_pprofile->szImage;
    int64_t l_s64Section = FindSection(l_szImage, a_szSection);
    if (l_s64Section < 0)
    {
        return OS_STS_FAIL;
    }
    // The search runs from the line after the header to the end marker or to the next line that
    // starts with '['.
    size_t l_sizet = NextLine(l_szImage, static_cast<size_t>(l_s64Section));
    const char* l_szFound = nullptr;
    // A key of '@' followed by a digit selects the nth line of the section, counted from 0,
    // whatever the line is; the value is the text after its first '='. Example: for the lines
    // "a=1", ";c", "b=2", "@2" gives "2", while "@1" fails because ";c" has no '='.
    if (a_szKey[0] == '@' && a_szKey[1] >= '0' && a_szKey[1] <= '9')
    {
        long l_lLine = strtol(a_szKey + 1, nullptr, 10);
        // When n is past the last line of the section, the loop ends with nothing found.
        for (long l_l = 0; l_szImage[l_sizet] != 0 && l_szImage[l_sizet] != '['; ++l_l)
        {
            if (l_l == l_lLine)
            {
                const char* l_pEqual = strchr(l_szImage + l_sizet, '=');
                if (l_pEqual != nullptr)
                {
                    l_szFound = l_pEqual + 1;
                }
                break;
            }
            l_sizet = NextLine(l_szImage, l_sizet);
        }
    }
    else
    {
        // The first line with a matching key wins; later duplicates are never read.
        for (; l_szImage[l_sizet] != 0 && l_szImage[l_sizet] != '['; l_sizet = NextLine(l_szImage, l_sizet))
        {
            if (IsKeyLine(l_szImage + l_sizet, a_szKey))
            {
                // The value starts right after the key's length and the '='.
                l_szFound = l_szImage + l_sizet + strlen(a_szKey) + 1;
                break;
            }
        }
    }
    if (l_szFound == nullptr)
    {
        return OS_STS_FAIL;
    }
    if (a_szValue != nullptr && a_sizetValue > 0)
    {
        CfgCopy(a_szValue, a_sizetValue, l_szFound, a_szKey);
    }
    // A null or zero-size output still reports success, so a caller can test whether a key exists
    // without a buffer.
    return OS_STS_SUCCESS;
}

// The profile of a file for a change, loading it once when missing.
OsCfgProfile* ForChange(const char* a_szName)
{
    // The caller holds s_oslockProfile.
    OsCfgProfile* l_pprofile = Lookup(a_szName);
    if (l_pprofile == nullptr)
    {
        OsSpinLockRelease(&s_oslockProfile);
        ProfileGet(a_szName, "???", "???", nullptr, 0);
        OsSpinLockAcquire(&s_oslockProfile);
        // The table is searched again because it may have changed while the lock was free. A
        // failed allocation in FindOrLoadLocked leaves it empty.
        l_pprofile = Lookup(a_szName);
        if (l_pprofile == nullptr)
        {
            OSLOG(1, "failed to create profile...<%s>", a_szName);
        }
    }
    return l_pprofile;
}

EOSSTS WriteLocked(OsCfgProfile* a_pprofile)
{
    // A clean profile counts as written without touching the file.
    if (!a_pprofile->bDirty)
    {
        return OS_STS_SUCCESS;
    }
    plat::FileHandle l_h =
        plat::FileOpen(a_pprofile->szName, plat::kOpenWrite | plat::kOpenCreate | plat::kOpenTruncate);
    if (l_h == plat::kInvalidFile)
    {
        OSLOG(4, "Could not truncate the file, it might be readonly...<%s>", a_pprofile->szName);
        return OS_STS_FAIL;
    }
    // Assemble the text, then write it in one go.
    const char* l_szImage = a_pprofile->szImage;
    size_t l_sizetUsed = ImageUsed(l_szImage);
    // Three output bytes per image byte cover the worst case: a one-character line takes 2 image
    // bytes but can produce 5 output bytes, a CRLF blank line before it plus the character and its
    // CRLF. 8 bytes are added on top.
    char* l_pcOut = static_cast<char*>(malloc(l_sizetUsed * 3 + 8));
    if (l_pcOut == nullptr)
    {
        plat::FileClose(l_h);
        OSLOG(64, "calloc failed...<%s>", a_pprofile->szName);
        return OS_STS_FAIL;
    }
    size_t l_sizetOut = 0;
    bool l_bFirstSection = true;
    bool l_bAfterKey = false;
    for (size_t l_sizet = 0; l_szImage[l_sizet] != 0; l_sizet = NextLine(l_szImage, l_sizet))
    {
        const char* l_szLine = l_szImage + l_sizet;
        bool l_bSection = l_szLine[0] == '[';
        // A key line is neither a section nor a ';' comment and contains '='.
        bool l_bKey = !l_bSection && l_szLine[0] != ';' && strchr(l_szLine, '=') != nullptr;
        // Before every section but the first, and before a comment or section behind key lines
        // (the first section too, when keys stand above it).
        if ((l_bSection && !l_bFirstSection) || (!l_bKey && l_bAfterKey))
        {
            // Blank lines are written at most once before any line. Example: the image "x=1",
            // "[a]", "k=v", ";n", "[b]" gives x=1, blank, [a], k=v, blank, ;n, blank, [b].
            // Normalise drops blank lines on reading, so they do not pile up over repeated saves.
            l_pcOut[l_sizetOut++] = '\r';
            l_pcOut[l_sizetOut++] = '\n';
        }
        if (l_bSection)
        {
            l_bFirstSection = false;
        }
        l_bAfterKey = l_bKey;
        size_t l_sizetLine = strlen(l_szLine);
        memcpy(l_pcOut + l_sizetOut, l_szLine, l_sizetLine);
        l_sizetOut += l_sizetLine;
        l_pcOut[l_sizetOut++] = '\r';
        l_pcOut[l_sizetOut++] = '\n';
    }
    // The whole text goes out in one FileWrite. A short write fails the call and leaves bDirty
    // set.
    int64_t l_s64 = plat::FileWrite(l_h, l_pcOut, l_sizetOut);
    free(l_pcOut);
    plat::FileClose(l_h);
    if (l_s64 != static_cast<int64_t>(l_sizetOut))
    {
        OSLOG(1, "WriteFile failed...<%s>", a_pprofile->szName);
        return OS_STS_FAIL;
    }
    // The time and size are refreshed after the profile's own write, so FindOrLoadLocked does not
    // treat that write as an outside change and reload.
    a_pprofile->bDirty = false;
    int64_t l_s64Ns = 0;
    uint64_t l_u64Size = 0;
    if (plat::FileFacts(a_pprofile->szName, &l_s64Ns, &l_u64Size))
    {
        a_pprofile->s64LastWrite = l_s64Ns;
        a_pprofile->u64Size = l_u64Size;
    }
    OSLOG(4, "profile successfully written...<%s>", a_pprofile->szName);
    return OS_STS_SUCCESS;
}

// Rejects null and empty names. CfgPathCopy produces the form stored in szName, so every entry
// point keys the cache the same way.
bool Normalised(const char* a_szFile, char* a_szName)
{
    if (a_szFile == nullptr || a_szFile[0] == 0)
    {
        return false;
    }
    CfgPathCopy(a_szName, OS_PATH_SIZE, a_szFile);
    return true;
}
} // namespace

EOSSTS ProfileGet(const char* a_szFile, const char* a_szSection, const char* a_szKey, char* a_szValue,
                  size_t a_sizetValue)
{
    // A rejected name still empties the output, just as GetLocked does, but without taking the
    // lock.
    char l_szName[OS_PATH_SIZE];
    if (!Normalised(a_szFile, l_szName))
    {
        if (a_szValue != nullptr && a_sizetValue > 0)
        {
            a_szValue[0] = 0;
        }
        return OS_STS_FAIL;
    }
    // The lock is held across the load, the search and the copy into a_szValue.
    COsSpinLockGuard l_guard(&s_oslockProfile);
    return GetLocked(l_szName, a_szSection, a_szKey, a_szValue, a_sizetValue);
}

EOSSTS ProfileSet(const char* a_szFile, const char* a_szSection, const char* a_szKey, const char* a_szValue)
{
    char l_szName[OS_PATH_SIZE];
    // A null key or value counts as empty text; a null section does not.
    if (!Normalised(a_szFile, l_szName) || a_szSection == nullptr)
    {
        return OS_STS_FAIL;
    }
    const char* l_szKey = a_szKey != nullptr ? a_szKey : "";
    const char* l_szValue = a_szValue != nullptr ? a_szValue : "";
    COsSpinLockGuard l_guard(&s_oslockProfile);
    // A profile that is already cached is used as it stands, without checking the file's time.
    OsCfgProfile* l_pprofile = ForChange(l_szName);
    if (l_pprofile == nullptr)
    {
        return OS_STS_FAIL;
    }
    char* l_szImage = l_pprofile->szImage;
    // The new key line with its terminator.
    size_t l_sizetKey = strlen(l_szKey);
    size_t l_sizetValue = strlen(l_szValue);
    // The length of "key=value" plus its terminator. Example: key "k", value "v" gives 4 bytes,
    // "k=v\0".
    size_t l_sizetLine = l_sizetKey + 1 + l_sizetValue + 1;
    // An early refusal for a line larger than the whole image. Splice makes the exact check
    // against what is already used.
    if (l_sizetLine > sizeof(l_pprofile->szImage))
    {
        OSLOG(64, "profile image full, change refused...<%s>", l_szName);
        return OS_STS_FAIL;
    }
    // The extra bytes hold the section's brackets and the header's terminator for the new-section
    // case.
    char* l_pcLine = static_cast<char*>(malloc(l_sizetLine + strlen(a_szSection) + 3));
    if (l_pcLine == nullptr)
    {
        OSLOG(64, "calloc failed...<%s>", l_szName);
        return OS_STS_FAIL;
    }
    int64_t l_s64Section = FindSection(l_szImage, a_szSection);
    bool l_bOk = false;
    if (l_s64Section < 0)
    {
        // "[section]\0key=value\0" at the end marker.
        int l_n = sprintf(l_pcLine, "[%s]", a_szSection);
        l_pcLine[l_n++] = 0;
        memcpy(l_pcLine + l_n, l_szKey, l_sizetKey);
        l_pcLine[l_n + l_sizetKey] = '=';
        memcpy(l_pcLine + l_n + l_sizetKey + 1, l_szValue, l_sizetValue);
        l_pcLine[l_n + l_sizetLine - 1] = 0;
        // The text goes in at the end marker's offset, and the marker shifts behind it. Example:
        // section "net" with "k=v" splices 6 + 4 = 10 bytes: "[net]\0k=v\0".
        l_bOk =
            Splice(l_pprofile, ImageUsed(l_szImage) - 1, 0, l_pcLine, static_cast<size_t>(l_n) + l_sizetLine);
    }
    else if (l_sizetKey == 0)
    {
        OSLOG(1, "bad key...<%s>", l_szName);
    }
    else
    {
        memcpy(l_pcLine, l_szKey, l_sizetKey);
        l_pcLine[l_sizetKey] = '=';
        memcpy(l_pcLine + l_sizetKey + 1, l_szValue, l_sizetValue);
        l_pcLine[l_sizetLine - 1] = 0;
        // The insertion point starts right after the header. It moves past each key line of the
        // section, so a new key lands after the last key and before trailing comments. Example:
        // "[s]", "a=1", ";c" with b=2 gives "[s]", "a=1", "b=2", ";c".
        size_t l_sizetSection = static_cast<size_t>(l_s64Section);
        size_t l_sizetInsert = NextLine(l_szImage, l_sizetSection);
        size_t l_sizet = l_sizetInsert;
        bool l_bReplaced = false;
        for (; l_szImage[l_sizet] != 0 && l_szImage[l_sizet] != '['; l_sizet = NextLine(l_szImage, l_sizet))
        {
            const char* l_szCur = l_szImage + l_sizet;
            if (IsKeyLine(l_szCur, l_szKey))
            {
                // The old length includes the terminator, so the replacement swaps one whole line
                // for another.
                size_t l_sizetOld = strlen(l_szCur) + 1;
                l_bOk = Splice(l_pprofile, l_sizet, l_sizetOld, l_pcLine, l_sizetLine);
                l_bReplaced = true;
                break;
            }
            if (l_szCur[0] != ';' && strchr(l_szCur, '=') != nullptr)
            {
                l_sizetInsert = NextLine(l_szImage, l_sizet);
            }
        }
        if (!l_bReplaced)
        {
            l_bOk = Splice(l_pprofile, l_sizetInsert, 0, l_pcLine, l_sizetLine);
        }
    }
    free(l_pcLine);
    if (!l_bOk)
    {
        return OS_STS_FAIL;
    }
    // Only a change that went into the image marks the profile dirty. It reaches the disk on
    // ProfileWrite or when the table is emptied to make room.
    l_pprofile->bDirty = true;
    return OS_STS_SUCCESS;
}

EOSSTS ProfileDelete(const char* a_szFile, const char* a_szSection, const char* a_szKey)
{
    char l_szName[OS_PATH_SIZE];
    if (!Normalised(a_szFile, l_szName) || a_szSection == nullptr)
    {
        return OS_STS_FAIL;
    }
    COsSpinLockGuard l_guard(&s_oslockProfile);
    OsCfgProfile* l_pprofile = ForChange(l_szName);
    if (l_pprofile == nullptr)
    {
        return OS_STS_FAIL;
    }
    char* l_szImage = l_pprofile->szImage;
    int64_t l_s64Section = FindSection(l_szImage, a_szSection);
    // A missing section counts as success, since there is nothing to delete. The key is checked
    // only after this, so an empty key passes here too.
    if (l_s64Section < 0)
    {
        return OS_STS_SUCCESS;
    }
    if (a_szKey == nullptr || a_szKey[0] == 0)
    {
        OSLOG(1, "bad key...<%s>", l_szName);
        return OS_STS_FAIL;
    }
    // Only the first line with a matching key is removed; when the key is absent, the call still
    // succeeds.
    for (size_t l_sizet = NextLine(l_szImage, static_cast<size_t>(l_s64Section));
         l_szImage[l_sizet] != 0 && l_szImage[l_sizet] != '['; l_sizet = NextLine(l_szImage, l_sizet))
    {
        if (IsKeyLine(l_szImage + l_sizet, a_szKey))
        {
            // A zero-length replacement only shrinks the image, which Splice never refuses.
            Splice(l_pprofile, l_sizet, strlen(l_szImage + l_sizet) + 1, "", 0);
            l_pprofile->bDirty = true;
            break;
        }
    }
    return OS_STS_SUCCESS;
}

EOSSTS ProfileWrite(const char* a_szFile)
{
    char l_szName[OS_PATH_SIZE];
    if (!Normalised(a_szFile, l_szName))
    {
        return OS_STS_FAIL;
    }
    OSLOG(4, "trying to write profile...<%s>", l_szName);
    COsSpinLockGuard l_guard(&s_oslockProfile);
    // Only a cached profile can be written. A file that was never read or set is not loaded here.
    OsCfgProfile* l_pprofile = Lookup(l_szName);
    if (l_pprofile == nullptr)
    {
        OSLOG(1, "s_aoscfgprofile is full...sorry...<%s>", l_szName);
        return OS_STS_FAIL;
    }
    return WriteLocked(l_pprofile);
}

// Passes false, so unsaved changes are dropped rather than written.
void ProfileTableFree()
{
    COsSpinLockGuard l_guard(&s_oslockProfile);
    FreeAllLocked(false);
}

// The :: prefix reaches the file-level functions of the same name instead of these members.
EOSSTS COsCfg::ProfileGet(const char* a_szFile, const char* a_szSection, const char* a_szKey, char* a_szValue,
                          size_t a_sizetValue)
{
    return ::ProfileGet(a_szFile, a_szSection, a_szKey, a_szValue, a_sizetValue);
}

EOSSTS COsCfg::ProfileSet(const char* a_szFile, const char* a_szSection, const char* a_szKey,
                          const char* a_szValue)
{
    return ::ProfileSet(a_szFile, a_szSection, a_szKey, a_szValue);
}

EOSSTS COsCfg::ProfileDelete(const char* a_szFile, const char* a_szSection, const char* a_szKey)
{
    return ::ProfileDelete(a_szFile, a_szSection, a_szKey);
}

EOSSTS COsCfg::ProfileWrite(const char* a_szFile)
{
    return ::ProfileWrite(a_szFile);
}

EOSSTS COsCfg::ConfigGet(const char* a_szSection, const char* a_szKey, char* a_szValue, size_t a_sizetValue)
{
    if (m_poscfgimpl == nullptr)
    {
        OSLOG(64, "m_poscfgimpl is null...");
        return OS_STS_FAIL;
    }
    // When the per-program file exists, only it is read. The shared file is then never consulted,
    // not even for keys the per-program file lacks.
    const char* l_szFile = plat::PathExists(m_poscfgimpl->m_szConfigFilename)
                               ? m_poscfgimpl->m_szConfigFilename
                               : m_poscfgimpl->m_szSharedConfigFilename;
    return ::ProfileGet(l_szFile, a_szSection, a_szKey, a_szValue, a_sizetValue);
}

namespace
{
// Copies a file byte for byte (the per-program configuration starts as the shared one).
bool CopyFile(const char* a_szFrom, const char* a_szTo)
{
    // Used by ConfigSet to start the per-program file as a copy of the shared one.
    plat::FileHandle l_hFrom = plat::FileOpen(a_szFrom, plat::kOpenRead);
    if (l_hFrom == plat::kInvalidFile)
    {
        return false;
    }
    plat::FileHandle l_hTo =
        plat::FileOpen(a_szTo, plat::kOpenWrite | plat::kOpenCreate | plat::kOpenTruncate);
    if (l_hTo == plat::kInvalidFile)
    {
        plat::FileClose(l_hFrom);
        return false;
    }
    char l_ac[8192];
    bool l_bOk = true;
    for (;;)
    {
        int64_t l_s64 = plat::FileRead(l_hFrom, l_ac, sizeof(l_ac));
        if (l_s64 <= 0)
        {
            // A read result of 0 is end of file and counts as success; a negative result is an
            // error.
            l_bOk = l_s64 == 0;
            break;
        }
        if (plat::FileWrite(l_hTo, l_ac, static_cast<size_t>(l_s64)) != l_s64)
        {
            l_bOk = false;
            break;
        }
    }
    plat::FileClose(l_hFrom);
    plat::FileClose(l_hTo);
    return l_bOk;
}
} // namespace

EOSSTS COsCfg::ConfigSet(const char* a_szSection, const char* a_szKey, const char* a_szValue)
{
    if (m_poscfgimpl == nullptr)
    {
        OSLOG(64, "m_poscfgimpl is null...");
        return OS_STS_FAIL;
    }
    const char* l_szOwn = m_poscfgimpl->m_szConfigFilename;
    const char* l_szShared = m_poscfgimpl->m_szSharedConfigFilename;
    // The first change to a separate per-program file that does not exist yet seeds it with the
    // shared file's content. Keys set elsewhere are then carried over.
    if (strcmp(l_szOwn, l_szShared) != 0 && !plat::PathExists(l_szOwn) && plat::PathExists(l_szShared))
    {
        // A failed copy is only logged. The change then goes into the profile anyway, whether that
        // profile is empty or partly copied.
        if (!CopyFile(l_szShared, l_szOwn))
        {
            OSLOG(1, "OsFileCopy failed...<%s> <%s>", l_szShared, l_szOwn);
        }
    }
    // The change stays in memory until ConfigWrite.
    return ::ProfileSet(l_szOwn, a_szSection, a_szKey, a_szValue);
}

EOSSTS COsCfg::ConfigWrite()
{
    if (m_poscfgimpl == nullptr)
    {
        OSLOG(64, "m_poscfgimpl is null...");
        return OS_STS_FAIL;
    }
    const char* l_szOwn = m_poscfgimpl->m_szConfigFilename;
    // A separate per-program file that does not exist is written only when a dirty profile for it
    // is cached. Otherwise the call succeeds without creating the file.
    if (strcmp(l_szOwn, m_poscfgimpl->m_szSharedConfigFilename) != 0 && !plat::PathExists(l_szOwn))
    {
        // A per-program file that was never made: a pending change still goes out.
        char l_szName[OS_PATH_SIZE];
        // The name is converted the way Normalised does it, so Lookup matches the cached name.
        CfgPathCopy(l_szName, sizeof(l_szName), l_szOwn);
        bool l_bPending = false;
        {
            // The lock is held for the lookup only and released before ProfileWrite takes it
            // again.
            COsSpinLockGuard l_guard(&s_oslockProfile);
            OsCfgProfile* l_pprofile = Lookup(l_szName);
            l_bPending = l_pprofile != nullptr && l_pprofile->bDirty;
        }
        if (!l_bPending)
        {
            return OS_STS_SUCCESS;
        }
    }
    return ::ProfileWrite(l_szOwn);
}
