/*
 * Reads and rewrites a table of named data blocks appended to the end of a program or library
 * file, and serves those blocks through COsResource and two free functions. ParseTrailer is the
 * one place where trailer bytes are checked. ReadTable feeds it from an open file, while
 * OsResourceTableParse and Update feed it from an in-memory image. FindFirst copies all names into
 * a per-object list that FindNext then walks, and Load copies one block into tracked memory that
 * is kept until Unload. Update reads the whole file, rebuilds the block sequence and trailer in a
 * temporary copy, and renames that copy over the file.
 */
#include "os_cosresource.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cosstring.h"
#include "platform/platform.h"

namespace
{
// Names are stored back to back, each with its terminator, and the first empty string marks the
// end of the list.
constexpr size_t kNameListSize = 4096;
// An entry whose name is longer than this ends the listing in FindFirst.
constexpr size_t kNameMax = 63;
// Room for four five-digit numbers, three dots and the terminator: 4*5 + 3 + 1 = 24.
constexpr size_t kVersionSize = 24; // "65535.65535.65535.65535"
// The slot of the first entry. Entries fill downward toward slot 1, and slot 0 is never read as an
// entry.
constexpr size_t kFirstSlot = 62;
// The last slot of the trailer, whose bytes 63*56 = 3528 onward end at the file's end.
constexpr size_t kMarkerSlot = 63;

// Something of the services library, to find the module that holds it.
const char s_cLocalAnchor = 0;
} // namespace

// On Linux nothing stays open between the calls: a loaded resource is a copy of its block in
// a tracked buffer that this object owns.
class COsResourceImpl
{
public:
    // Load refuses to run while this is non-null, so only one resource is held at a time.
    void* pvData = nullptr;         // the loaded bytes, or szVersion
    uint32_t u32Size = 0;           // 0 for the version text
    // Allocated on the first FindFirst, then zeroed and reused by later calls. It is freed by
    // Update and by the destructor.
    char* pszNameList = nullptr;    // kNameListSize bytes of names from FindFirst
    // Stays null until FindFirst, and FindNext fails while it is null.
    char* pszNameCursor = nullptr;  // the next name to hand out
    bool bOwnsData = false;         // pvData is a tracked block of this object
    char szVersion[kVersionSize]{}; // "%u.%u.%u.%u"
};

namespace
{
using Entry = OsResourceEntry;

// How ParseTrailer classifies a trailer. Only OsResourceTableParse, OsResourceCopy and Update fail
// on kDamaged; FindFirst and Load just log it.
enum class TableState
{
    kNone,    // no marker: an empty table, base at the end of the file
    kValid,   // entries from slot 62 downward, base at slot 62's offset
    kDamaged, // a marker with entries that do not describe this file
};

// The result of one parse. u64Base is the offset where the first block begins, and new block
// sequences are laid out from there.
struct Table
{
    TableState state = TableState::kNone;
    uint64_t u64Base = 0;
    std::vector<Entry> entries; // slot 62 first
};

// Little-endian decode: byte 7 is shifted in first, so byte 0 ends up lowest. Bytes 01 02 00 00 00
// 00 00 00 give 513.
uint64_t GetLe64(const unsigned char* a_pu8)
{
    uint64_t l_u64 = 0;
    for (int l_i = 7; l_i >= 0; --l_i)
    {
        l_u64 = (l_u64 << 8) | a_pu8[l_i];
    }
    return l_u64;
}

// The inverse of GetLe64: 513 is written as 01 02 followed by six zero bytes.
void PutLe64(unsigned char* a_pu8, uint64_t a_u64)
{
    for (int l_i = 0; l_i < 8; ++l_i)
    {
        a_pu8[l_i] = static_cast<unsigned char>(a_u64 >> (8 * l_i));
    }
}

// ASCII case-insensitive comparison that is true only when both strings end together: "Logo"
// matches "LOGO", but "Logo" does not match "Logos".
bool EqualNoCase(const char* a_sz1, const char* a_sz2)
{
    for (; *a_sz1 != 0 && *a_sz2 != 0; ++a_sz1, ++a_sz2)
    {
        if (tolower(static_cast<unsigned char>(*a_sz1)) != tolower(static_cast<unsigned char>(*a_sz2)))
        {
            return false;
        }
    }
    return *a_sz1 == *a_sz2;
}

// Reads the table from the last OS_RESOURCE_TRAILER_SIZE bytes of a file of a_u64FileSize
// bytes. Every entry must lie inside the file, directly behind the one before, the last
// ending where the trailer begins; anything else is a damaged table, never read from.
Table ParseTrailer(const unsigned char* a_pu8Trailer, uint64_t a_u64FileSize)
{
    Table l_table;
    // This is the base a kNone table reports, so new blocks for a file without a table start at
    // its current end.
    l_table.u64Base = a_u64FileSize;
    // A file that is too short, or has no marker at the start of slot 63, is kNone. Only the
    // marker's characters are compared, not a terminator.
    if (a_pu8Trailer == nullptr || a_u64FileSize < OS_RESOURCE_TRAILER_SIZE ||
        memcmp(a_pu8Trailer + kMarkerSlot * OS_RESOURCE_SLOT_SIZE, OS_RESOURCE_MARKER,
               strlen(OS_RESOURCE_MARKER)) != 0)
    {
        return l_table;
    }
    // The blocks must end exactly here.
    const uint64_t l_u64TableStart = a_u64FileSize - OS_RESOURCE_TRAILER_SIZE;
    // Every return before the checks finish therefore reports a damaged table.
    l_table.state = TableState::kDamaged;
    size_t l_sizetSlot = kFirstSlot;
    // Walks slots 62 down to 1, and the first slot whose name starts with a zero byte ends the
    // entries.
    for (; l_sizetSlot >= 1; --l_sizetSlot)
    {
        const unsigned char* l_pu8 = a_pu8Trailer + l_sizetSlot * OS_RESOURCE_SLOT_SIZE;
        if (l_pu8[0] == 0)
        {
            break;
        }
        // A name must be terminated within its 32 bytes, or the table is damaged.
        if (memchr(l_pu8, 0, OS_RESOURCE_NAME_SIZE) == nullptr)
        {
            return l_table;
        }
        Entry l_entry;
        memcpy(l_entry.szName, l_pu8, OS_RESOURCE_NAME_SIZE);
        // In each 56-byte slot, bytes 0..31 hold the name, 32..39 the offset and 40..47 the size.
        l_entry.u64Offset = GetLe64(l_pu8 + 32);
        l_entry.u64Size = GetLe64(l_pu8 + 40);
        l_table.entries.push_back(l_entry);
    }
    // Entries are filled without gaps.
    for (; l_sizetSlot >= 1; --l_sizetSlot)
    {
        // After the first free slot, every lower slot down to slot 1 must also start with a zero
        // byte.
        if (a_pu8Trailer[l_sizetSlot * OS_RESOURCE_SLOT_SIZE] != 0)
        {
            l_table.entries.clear();
            return l_table;
        }
    }
    // With no entries, the base is the trailer start. Otherwise the first entry's offset becomes
    // the base, and each later entry must follow it.
    uint64_t l_u64Running = l_table.entries.empty() ? l_u64TableStart : l_table.entries[0].u64Offset;
    const uint64_t l_u64Base = l_u64Running;
    for (const Entry& l_entry : l_table.entries)
    {
        // The size is checked as a subtraction so the sum cannot overflow. For example, entries at
        // 1000 (size 200) and 1200 (size 300) with the trailer at 1500 give running totals 1000,
        // 1200 and 1500.
        if (l_entry.u64Offset != l_u64Running || l_u64Running > l_u64TableStart ||
            l_entry.u64Size > l_u64TableStart - l_u64Running)
        {
            l_table.entries.clear();
            return l_table;
        }
        l_u64Running += l_entry.u64Size;
    }
    // A gap or an overlap before the trailer also makes the table damaged.
    if (l_u64Running != l_u64TableStart)
    {
        l_table.entries.clear();
        return l_table;
    }
    l_table.state = TableState::kValid;
    l_table.u64Base = l_u64Base;
    return l_table;
}

// Reads exactly a_sizet bytes at the file's current position.
bool ReadAll(plat::FileHandle a_h, void* a_pv, size_t a_sizet)
{
    // FileRead may return fewer bytes than asked, so it is called until all are in. A return of 0
    // or less fails the whole read.
    char* l_p = static_cast<char*>(a_pv);
    while (a_sizet > 0)
    {
        int64_t l_s64 = plat::FileRead(a_h, l_p, a_sizet);
        if (l_s64 <= 0)
        {
            return false;
        }
        l_p += l_s64;
        a_sizet -= static_cast<size_t>(l_s64);
    }
    return true;
}

bool WriteAll(plat::FileHandle a_h, const void* a_pv, uint64_t a_u64)
{
    const char* l_p = static_cast<const char*>(a_pv);
    while (a_u64 > 0)
    {
        // Each write is capped at 1 GiB, so the length always fits a size_t and is never larger
        // than the remaining count.
        size_t l_sizet = a_u64 > (1u << 30) ? (1u << 30) : static_cast<size_t>(a_u64);
        int64_t l_s64 = plat::FileWrite(a_h, l_p, l_sizet);
        if (l_s64 <= 0)
        {
            return false;
        }
        l_p += l_s64;
        a_u64 -= static_cast<uint64_t>(l_s64);
    }
    return true;
}

// The table of an open file.
Table ReadTable(plat::FileHandle a_h, uint64_t a_u64FileSize)
{
    // No trailer fits, so the result is kNone with the file size as its base.
    if (a_u64FileSize < OS_RESOURCE_TRAILER_SIZE)
    {
        return ParseTrailer(nullptr, a_u64FileSize);
    }
    unsigned char l_au8Trailer[OS_RESOURCE_TRAILER_SIZE];
    // A seek or read failure counts as a damaged table, so callers do not mistake an unreadable
    // file for one without a table.
    if (plat::FileSeek(a_h, static_cast<int64_t>(a_u64FileSize - OS_RESOURCE_TRAILER_SIZE), 0) < 0 ||
        !ReadAll(a_h, l_au8Trailer, sizeof(l_au8Trailer)))
    {
        Table l_table;
        l_table.state = TableState::kDamaged;
        return l_table;
    }
    return ParseTrailer(l_au8Trailer, a_u64FileSize);
}

// The file of a module name: a file name, the module of the services library, or (null) the
// running program.
bool ModulePath(const char* a_szModule, char* a_szPath, size_t a_sizetPath)
{
    // A null module name means the running program.
    if (a_szModule == nullptr)
    {
        return plat::ProgramPath(a_szPath, a_sizetPath);
    }
    if (strcmp(a_szModule, OS_RESOURCE_LOCAL) == 0)
    {
        // Taken once, on first use.
        static const std::string s_strLocal = []
        {
            char l_sz[4096];
            return plat::ModulePathOf(&s_cLocalAnchor, l_sz, sizeof(l_sz)) ? std::string(l_sz)
                                                                           : std::string();
        }();
        // A failed lookup is cached as an empty string, so every later use also fails. Requiring
        // the size to be smaller than the buffer leaves room for the terminator.
        if (s_strLocal.empty() || s_strLocal.size() >= a_sizetPath)
        {
            return false;
        }
        memcpy(a_szPath, s_strLocal.c_str(), s_strLocal.size() + 1);
        return true;
    }
    // Any other name is used as a path as it stands. A path too long for the buffer fails instead
    // of being cut.
    if (strlen(a_szModule) >= a_sizetPath)
    {
        return false;
    }
    SStrCpy(a_szPath, a_sizetPath, a_szModule);
    return true;
}

// Keeps null module names printable in log messages.
const char* Shown(const char* a_sz)
{
    return a_sz != nullptr ? a_sz : "(null)";
}
} // namespace

// ---------------------------------------------------------------------------------------------

EOSSTS OsResourceTableParse(const void* a_pvImage, uint64_t a_u64Size, OsResourceEntry* a_posresourceentry,
                            size_t* a_psizetCount, uint64_t* a_pu64Base)
{
    // The outputs are zeroed first, so every failure leaves a count of 0 and a base of 0.
    if (a_psizetCount != nullptr)
    {
        *a_psizetCount = 0;
    }
    if (a_pu64Base != nullptr)
    {
        *a_pu64Base = 0;
    }
    // A null image is accepted only with size 0, which parses as kNone.
    if (a_pvImage == nullptr && a_u64Size > 0)
    {
        return OS_STS_BADARG;
    }
    const unsigned char* l_pu8Image = static_cast<const unsigned char*>(a_pvImage);
    // Only the last trailer-sized bytes are passed. An image shorter than that passes null, and
    // ParseTrailer then reports kNone.
    Table l_table = ParseTrailer(
        a_u64Size >= OS_RESOURCE_TRAILER_SIZE ? l_pu8Image + a_u64Size - OS_RESOURCE_TRAILER_SIZE : nullptr,
        a_u64Size);
    if (l_table.state == TableState::kDamaged)
    {
        return OS_STS_FAIL;
    }
    // The base is delivered for NOTFOUND as well, which tells the caller where blocks would start.
    if (a_pu64Base != nullptr)
    {
        *a_pu64Base = l_table.u64Base;
    }
    if (l_table.state == TableState::kNone)
    {
        return OS_STS_NOTFOUND;
    }
    if (a_posresourceentry != nullptr)
    {
        // The destination needs room for OS_RESOURCE_ENTRIES_MAX entries, since a valid table
        // holds at most 62.
        memcpy(a_posresourceentry, l_table.entries.data(), l_table.entries.size() * sizeof(Entry));
    }
    if (a_psizetCount != nullptr)
    {
        *a_psizetCount = l_table.entries.size();
    }
    return OS_STS_SUCCESS;
}

EOSSTS OsResourceCopy(const char* a_szModule, const char* a_szResourceName, void* a_pvBuffer,
                      size_t a_sizetBuffer, uint64_t* a_pu64Size)
{
    if (a_pu64Size != nullptr)
    {
        *a_pu64Size = 0;
    }
    // A null buffer with size 0 asks only for the block's size: the copy length is 0, ReadAll
    // reads nothing, and the full size is still reported.
    if (a_szResourceName == nullptr || (a_pvBuffer == nullptr && a_sizetBuffer > 0))
    {
        return OS_STS_BADARG;
    }
    char l_szPath[4096];
    if (!ModulePath(a_szModule, l_szPath, sizeof(l_szPath)))
    {
        return OS_STS_FAIL;
    }
    plat::FileHandle l_h = plat::FileOpen(l_szPath, plat::kOpenRead);
    if (l_h == plat::kInvalidFile)
    {
        return OS_STS_FAIL;
    }
    int64_t l_s64Size = plat::HandleFileSize(l_h);
    // A negative size is treated as 0, which parses as kNone and ends in OS_STS_NOTFOUND.
    Table l_table = ReadTable(l_h, l_s64Size < 0 ? 0 : static_cast<uint64_t>(l_s64Size));
    // This result stands when no name matches.
    EOSSTS l_eossts = l_table.state == TableState::kDamaged ? OS_STS_FAIL : OS_STS_NOTFOUND;
    for (const Entry& l_entry : l_table.entries)
    {
        if (!EqualNoCase(l_entry.szName, a_szResourceName))
        {
            continue;
        }
        // A 500-byte block read into a 128-byte buffer copies 128 bytes, while *a_pu64Size still
        // reports 500.
        size_t l_sizetCopy =
            l_entry.u64Size < a_sizetBuffer ? static_cast<size_t>(l_entry.u64Size) : a_sizetBuffer;
        // Only the first matching name is used. Once a name has matched, a read failure yields
        // OS_STS_FAIL rather than OS_STS_NOTFOUND.
        l_eossts = OS_STS_FAIL;
        if (plat::FileSeek(l_h, static_cast<int64_t>(l_entry.u64Offset), 0) >= 0 &&
            ReadAll(l_h, a_pvBuffer, l_sizetCopy))
        {
            l_eossts = OS_STS_SUCCESS;
            if (a_pu64Size != nullptr)
            {
                *a_pu64Size = l_entry.u64Size;
            }
        }
        break;
    }
    plat::FileClose(l_h);
    return l_eossts;
}

// If the nothrow new fails, the implementation pointer stays null. Every method checks for that
// and fails or returns empty.
COsResource::COsResource() : m_posresourceimpl(new (std::nothrow) COsResourceImpl)
{
    if (m_posresourceimpl == nullptr)
    {
        OSLOG(1, "OsMemNew failed...");
    }
    else
    {
        OS_MEM_LOG_NEW(m_posresourceimpl, "COsResourceImpl");
    }
    plat::SetLastError(0);
}

COsResource::~COsResource()
{
    if (m_posresourceimpl == nullptr)
    {
        return;
    }
    // Frees any loaded block first, then the name list.
    Unload();
    if (m_posresourceimpl->pszNameList != nullptr)
    {
        OS_MEM_FREE(m_posresourceimpl->pszNameList);
    }
    OS_MEM_LOG_DELETE(m_posresourceimpl);
    delete m_posresourceimpl;
    m_posresourceimpl = nullptr;
}

EOSSTS COsResource::FindFirst(const char* a_szModule, char* a_szName, size_t a_sizetName)
{
    if (m_posresourceimpl == nullptr)
    {
        OSLOG(64, "m_posresourceimpl is null...");
        return OS_STS_FAIL;
    }
    COsResourceImpl* l_pimpl = m_posresourceimpl;
    if (l_pimpl->pszNameList == nullptr)
    {
        l_pimpl->pszNameList = static_cast<char*>(OS_MEM_ALLOC(kNameListSize, "COsResource names"));
        if (l_pimpl->pszNameList == nullptr)
        {
            OSLOG(64, "OsMemAlloc failed...");
            return OS_STS_FAIL;
        }
    }
    // Zeroing the list means the byte after the last copied name ends FindNext's walk. Resetting
    // the cursor makes a repeated FindFirst start over.
    memset(l_pimpl->pszNameList, 0, kNameListSize);
    l_pimpl->pszNameCursor = l_pimpl->pszNameList;

    char l_szPath[4096];
    plat::FileHandle l_h = plat::kInvalidFile;
    if (ModulePath(a_szModule, l_szPath, sizeof(l_szPath)))
    {
        l_h = plat::FileOpen(l_szPath, plat::kOpenRead);
    }
    // A path that cannot be formed and a file that cannot be opened fail the same way.
    if (l_h == plat::kInvalidFile)
    {
        OSLOG(1, "LoadLibraryEx failed...<%s>", Shown(a_szModule));
        return OS_STS_FAIL;
    }
    int64_t l_s64Size = plat::HandleFileSize(l_h);
    Table l_table = ReadTable(l_h, l_s64Size < 0 ? 0 : static_cast<uint64_t>(l_s64Size));
    // The file is closed before any names are copied, so nothing stays open between calls.
    plat::FileClose(l_h);
    // A damaged table is only logged here. Listing goes on with whatever entries the table holds,
    // and an empty list ends in OS_STS_NONODE.
    if (l_table.state == TableState::kDamaged)
    {
        OSLOG(1, "damaged resource table...<%s>", l_szPath);
    }
    size_t l_sizetUsed = 0;
    for (const Entry& l_entry : l_table.entries)
    {
        size_t l_sizetName = strlen(l_entry.szName);
        // Requiring the end to stay below the list size keeps at least one zero byte as the end
        // mark. With 4070 bytes used, a 25-character name would reach 4096, so listing stops.
        if (l_sizetName > kNameMax || l_sizetUsed + l_sizetName + 1 >= kNameListSize)
        {
            break;
        }
        memcpy(l_pimpl->pszNameList + l_sizetUsed, l_entry.szName, l_sizetName + 1);
        l_sizetUsed += l_sizetName + 1;
    }
    // The list stays zeroed with the cursor at its start, so FindNext also returns OS_STS_NONODE.
    if (l_sizetUsed == 0)
    {
        return OS_STS_NONODE;
    }
    SStrCpy(a_szName, a_sizetName, l_pimpl->pszNameCursor);
    // Moves the cursor past the name and its terminator, onto the next name or the zero byte that
    // ends the list.
    l_pimpl->pszNameCursor += strlen(l_pimpl->pszNameCursor) + 1;
    return OS_STS_SUCCESS;
}

EOSSTS COsResource::FindNext(char* a_szName, size_t a_sizetName)
{
    if (m_posresourceimpl == nullptr)
    {
        OSLOG(64, "m_posresourceimpl is null...");
        return OS_STS_FAIL;
    }
    COsResourceImpl* l_pimpl = m_posresourceimpl;
    if (l_pimpl->pszNameList == nullptr || l_pimpl->pszNameCursor == nullptr)
    {
        OSLOG(1, "must call FindFirst first...");
        return OS_STS_FAIL;
    }
    // The list ends at the buffer's end or at an empty string under the cursor.
    if (l_pimpl->pszNameCursor >= l_pimpl->pszNameList + kNameListSize || *l_pimpl->pszNameCursor == 0)
    {
        return OS_STS_NONODE;
    }
    SStrCpy(a_szName, a_sizetName, l_pimpl->pszNameCursor);
    l_pimpl->pszNameCursor += strlen(l_pimpl->pszNameCursor) + 1;
    return OS_STS_SUCCESS;
}

EOSSTS COsResource::Load(const char* a_szModule, const char* a_szResourceName, uint32_t a_u32Type)
{
    if (m_posresourceimpl == nullptr)
    {
        OSLOG(64, "m_posresourceimpl is null...");
        return OS_STS_FAIL;
    }
    COsResourceImpl* l_pimpl = m_posresourceimpl;
    // A caller must call Unload before loading another resource.
    if (l_pimpl->pvData != nullptr)
    {
        OSLOG(64, "this osresource is already in use...");
        return OS_STS_FAIL;
    }
    if (a_szResourceName == nullptr)
    {
        OSLOG(64, "a_szResourceName is NULL...");
        return OS_STS_BADARG;
    }
    // "VERSION" is special only for an explicit file name, and the match is case-sensitive. A null
    // module or OS_RESOURCE_LOCAL falls through to the table lookup.
    const bool l_bNamedFile = a_szModule != nullptr && strcmp(a_szModule, OS_RESOURCE_LOCAL) != 0;
    if (l_bNamedFile && strcmp(a_szResourceName, "VERSION") == 0)
    {
        // Cleared first, so a file with no version record still succeeds with empty text.
        l_pimpl->szVersion[0] = 0;
        plat::VersionRecord l_record;
        if (plat::ReadVersionRecord(a_szModule, &l_record))
        {
            SStrPrintf(l_pimpl->szVersion, sizeof(l_pimpl->szVersion), "%u.%u.%u.%u",
                       l_record.au16FileVersion[0], l_record.au16FileVersion[1], l_record.au16FileVersion[2],
                       l_record.au16FileVersion[3]);
        }
        l_pimpl->pvData = l_pimpl->szVersion;
        // Size 0 together with bOwnsData false keeps Unload from freeing the szVersion array.
        l_pimpl->u32Size = 0;
        l_pimpl->bOwnsData = false;
        return OS_STS_SUCCESS;
    }
    // The type is checked only after the VERSION case, so VERSION accepts any type.
    if (a_u32Type != OS_RESOURCE_TYPE_RAWDATA)
    {
        OSLOG(64, "Unrecognized resource type: %d", static_cast<int>(a_u32Type));
        return OS_STS_FAIL;
    }
    char l_szPath[4096];
    plat::FileHandle l_h = plat::kInvalidFile;
    if (ModulePath(a_szModule, l_szPath, sizeof(l_szPath)))
    {
        l_h = plat::FileOpen(l_szPath, plat::kOpenRead);
    }
    if (l_h == plat::kInvalidFile)
    {
        plat::SetLastError(0);
        return OS_STS_FAIL;
    }
    int64_t l_s64Size = plat::HandleFileSize(l_h);
    Table l_table = ReadTable(l_h, l_s64Size < 0 ? 0 : static_cast<uint64_t>(l_s64Size));
    // A damaged table is only logged, and its entries are searched as they are.
    if (l_table.state == TableState::kDamaged)
    {
        OSLOG(1, "damaged resource table...<%s>", l_szPath);
    }
    const Entry* l_pentry = nullptr;
    for (const Entry& l_entry : l_table.entries)
    {
        if (EqualNoCase(l_entry.szName, a_szResourceName))
        {
            l_pentry = &l_entry;
            break;
        }
    }
    if (l_pentry == nullptr)
    {
        plat::FileClose(l_h);
        OSLOG(4, "FindResource failed...<%s>", a_szResourceName);
        // Nothing was loaded when this call began, so this Unload only resets the fields.
        Unload();
        return OS_STS_FAIL;
    }
    void* l_pv = nullptr;
    // Blocks larger than UINT32_MAX are not loaded, because GetSize returns 32 bits. The pointer
    // stays null and the load fails.
    if (l_pentry->u64Size <= UINT32_MAX)
    {
        // A zero-size block allocates 1 byte, so a null pointer still means the allocation failed.
        l_pv = OS_MEM_ALLOC(l_pentry->u64Size > 0 ? static_cast<size_t>(l_pentry->u64Size) : 1,
                            "COsResource data");
    }
    if (l_pv == nullptr || plat::FileSeek(l_h, static_cast<int64_t>(l_pentry->u64Offset), 0) < 0 ||
        !ReadAll(l_h, l_pv, static_cast<size_t>(l_pentry->u64Size)))
    {
        plat::FileClose(l_h);
        if (l_pv != nullptr)
        {
            OS_MEM_FREE(l_pv);
        }
        OSLOG(4, "LoadResource failed...<%s>", a_szResourceName);
        Unload();
        return OS_STS_FAIL;
    }
    plat::FileClose(l_h);
    l_pimpl->pvData = l_pv;
    // The narrowing is exact, because sizes above UINT32_MAX were rejected earlier.
    l_pimpl->u32Size = static_cast<uint32_t>(l_pentry->u64Size);
    l_pimpl->bOwnsData = true;
    return OS_STS_SUCCESS;
}

const void* COsResource::GetData() const
{
    if (m_posresourceimpl == nullptr)
    {
        OSLOG(64, "m_posresourceimpl is null...");
        return nullptr;
    }
    return m_posresourceimpl->pvData;
}

uint32_t COsResource::GetSize() const
{
    if (m_posresourceimpl == nullptr)
    {
        OSLOG(64, "m_posresourceimpl is null...");
        return 0;
    }
    return m_posresourceimpl->u32Size;
}

void COsResource::Unload()
{
    if (m_posresourceimpl == nullptr)
    {
        OSLOG(64, "m_posresourceimpl is null...");
        return;
    }
    // Only tracked blocks are freed. A pointer to the version text is just dropped.
    if (m_posresourceimpl->bOwnsData && m_posresourceimpl->pvData != nullptr)
    {
        OS_MEM_FREE(m_posresourceimpl->pvData);
    }
    m_posresourceimpl->pvData = nullptr;
    m_posresourceimpl->u32Size = 0;
    m_posresourceimpl->bOwnsData = false;
}

EOSSTS COsResource::Update(const char* a_szFile, const char* a_szResourceName, uint32_t a_u32Type,
                           uint32_t a_u32Size, const void* a_pvData, bool a_bTable)
{
    // Linux has no resource section: both forms write the appended table.
    (void)a_bTable;
    // The type is accepted before any file is touched, so a wrong type changes nothing.
    if (m_posresourceimpl == nullptr)
    {
        OSLOG(64, "m_posresourceimpl is null...");
        return OS_STS_FAIL;
    }
    if (a_u32Type != OS_RESOURCE_TYPE_RAWDATA)
    {
        OSLOG(1, "Unrecognized resource type: %d", static_cast<int>(a_u32Type));
        return OS_STS_FAIL;
    }
    if (a_szFile == nullptr)
    {
        OSLOG(64, "a_szFile is null...");
        return OS_STS_FAIL;
    }
    if (a_szResourceName == nullptr)
    {
        OSLOG(64, "a_szResourceName is NULL...");
        return OS_STS_FAIL;
    }
    // An empty name would mark a free slot, a longer one could not be told apart when cut.
    if (a_szResourceName[0] == 0 || strlen(a_szResourceName) >= OS_RESOURCE_NAME_SIZE)
    {
        OSLOG(64, "a_szResourceName is too long or empty...<%s>", a_szResourceName);
        return OS_STS_FAIL;
    }

    // The real file, so that a symbolic link keeps pointing at the rewritten program.
    char l_szPath[4096];
    plat::FileHandle l_h = plat::kInvalidFile;
    if (plat::ResolveRealPath(a_szFile, l_szPath, sizeof(l_szPath)))
    {
        l_h = plat::FileOpen(l_szPath, plat::kOpenRead | plat::kOpenWrite);
    }
    if (l_h == plat::kInvalidFile)
    {
        OSLOG(1, "osfileBinary.Open...<%s>", a_szFile);
        return OS_STS_FAIL;
    }
    int64_t l_s64Size = plat::HandleFileSize(l_h);
    // The whole file is read into memory, so its size is limited to below SIZE_MAX / 2.
    if (l_s64Size < 0 || static_cast<uint64_t>(l_s64Size) >= SIZE_MAX / 2)
    {
        OSLOG(1, "osfileBinary.Read failed...<%s>", a_szFile);
        plat::FileClose(l_h);
        return OS_STS_FAIL;
    }
    const uint64_t l_u64Size = static_cast<uint64_t>(l_s64Size);
    unsigned char* l_pu8Image = static_cast<unsigned char*>(
        OS_MEM_ALLOC(l_u64Size > 0 ? static_cast<size_t>(l_u64Size) : 1, "COsResource image"));
    if (l_pu8Image == nullptr)
    {
        OSLOG(1, "OsMemAlloc failed...<%s>", a_szFile);
        plat::FileClose(l_h);
        return OS_STS_FAIL;
    }
    // From here on, every path releases the handle and the image through l_close. l_fail also logs
    // before releasing.
    auto l_close = [&]()
    {
        plat::FileClose(l_h);
        OS_MEM_FREE(l_pu8Image);
    };
    auto l_fail = [&](const char* a_szMessage)
    {
        OSLOG(1, "%s...<%s>", a_szMessage, a_szFile);
        l_close();
        return OS_STS_FAIL;
    };
    if (plat::FileSeek(l_h, 0, 0) != 0 || !ReadAll(l_h, l_pu8Image, static_cast<size_t>(l_u64Size)))
    {
        return l_fail("osfileBinary.Read failed");
    }
    // The same checks the readers apply, run on the image just read.
    Table l_table = ParseTrailer(
        l_u64Size >= OS_RESOURCE_TRAILER_SIZE ? l_pu8Image + l_u64Size - OS_RESOURCE_TRAILER_SIZE : nullptr,
        l_u64Size);
    if (l_table.state == TableState::kDamaged)
    {
        // Rewriting would drop blocks that cannot be located; the file stays as it is.
        return l_fail("damaged resource table");
    }

    // The new entries, slot 62 first: a name, where its bytes come from, and their count.
    struct NewEntry
    {
        const char* szName;
        const unsigned char* pu8Data;
        uint64_t u64Size;
    };
    std::vector<NewEntry> l_entries;
    // A value equal to the count means "not found". Only the first case-insensitive match is kept.
    size_t l_sizetFound = l_table.entries.size();
    for (size_t l_i = 0; l_i < l_table.entries.size(); ++l_i)
    {
        const Entry& l_entry = l_table.entries[l_i];
        if (l_sizetFound == l_table.entries.size() && EqualNoCase(l_entry.szName, a_szResourceName))
        {
            l_sizetFound = l_i;
        }
        // Existing blocks point into the image. This is within bounds because a valid table places
        // every block inside the file.
        l_entries.push_back({l_entry.szName, l_pu8Image + l_entry.u64Offset, l_entry.u64Size});
    }
    // Writing needs both a nonzero size and data; anything else is a removal.
    const bool l_bWrite = a_u32Size > 0 && a_pvData != nullptr;
    if (l_sizetFound < l_entries.size())
    {
        if (l_bWrite)
        {
            // A replaced block keeps its slot and its stored name, including that name's letter
            // case.
            l_entries[l_sizetFound].pu8Data = static_cast<const unsigned char*>(a_pvData);
            l_entries[l_sizetFound].u64Size = a_u32Size;
        }
        else
        {
            // The entries below move up one slot.
            l_entries.erase(l_entries.begin() + static_cast<std::ptrdiff_t>(l_sizetFound));
        }
    }
    else if (l_bWrite)
    {
        // Slots 62 down to 1 give room for at most 62 entries.
        if (l_entries.size() >= kFirstSlot)
        {
            return l_fail("no free slots");
        }
        // The caller's name pointer is enough here, because it is copied into the trailer within
        // this call.
        l_entries.push_back({a_szResourceName, static_cast<const unsigned char*>(a_pvData), a_u32Size});
    }
    else
    {
        // Nothing to remove: the file is left as it is.
        l_close();
        Unload();
        return OS_STS_SUCCESS;
    }

    // The trailer of the new file.
    unsigned char l_au8Trailer[OS_RESOURCE_TRAILER_SIZE] = {};
    // The trailer was zero-initialised, so unused slots and each slot's last eight bytes are zero,
    // which satisfies the no-gap rule.
    memcpy(l_au8Trailer + kMarkerSlot * OS_RESOURCE_SLOT_SIZE, OS_RESOURCE_MARKER,
           strlen(OS_RESOURCE_MARKER));
    // Blocks are laid out from the old base, so everything before it is kept byte for byte. With
    // base 1000 and sizes 200 and 300, the offsets become 1000 and 1200, and the trailer starts at
    // 1500.
    uint64_t l_u64Running = l_table.u64Base;
    for (size_t l_i = 0; l_i < l_entries.size(); ++l_i)
    {
        // Entry i goes into slot 62 - i.
        unsigned char* l_pu8Slot = l_au8Trailer + (kFirstSlot - l_i) * OS_RESOURCE_SLOT_SIZE;
        SStrCpy(reinterpret_cast<char*>(l_pu8Slot), OS_RESOURCE_NAME_SIZE, l_entries[l_i].szName);
        PutLe64(l_pu8Slot + 32, l_u64Running);
        PutLe64(l_pu8Slot + 40, l_entries[l_i].u64Size);
        l_u64Running += l_entries[l_i].u64Size;
    }

    // The whole new file goes to a copy beside the old one, which then takes its name in one
    // step: a crash leaves either the old or the new file, never a half-written one.
    char l_szTemp[4096 + 16];
    plat::FileHandle l_hTemp = plat::CreateFileBeside(l_szPath, l_h, l_szTemp, sizeof(l_szTemp));
    if (l_hTemp == plat::kInvalidFile)
    {
        return l_fail("Write failed");
    }
    // Copies every byte before the old first block, which is the whole file when it had no table.
    bool l_bOk = WriteAll(l_hTemp, l_pu8Image, l_table.u64Base);
    for (size_t l_i = 0; l_bOk && l_i < l_entries.size(); ++l_i)
    {
        l_bOk = WriteAll(l_hTemp, l_entries[l_i].pu8Data, l_entries[l_i].u64Size);
    }
    // When the last entry is removed, no trailer is written, so the new file ends at the old base
    // and parses as kNone.
    if (l_bOk && !l_entries.empty())
    {
        l_bOk = WriteAll(l_hTemp, l_au8Trailer, sizeof(l_au8Trailer));
    }
    l_bOk = l_bOk && plat::FileFlush(l_hTemp);
    // The temporary file is closed even after a failed write, and a failed close also fails the
    // update.
    l_bOk = plat::FileClose(l_hTemp) && l_bOk;
    // The rename happens only when everything before it succeeded. Otherwise the temporary copy is
    // deleted and the original file is left untouched.
    l_bOk = l_bOk && plat::RenameOver(l_szTemp, l_szPath);
    if (!l_bOk)
    {
        plat::UnlinkFile(l_szTemp);
        return l_fail("Write failed");
    }
    l_close();

    // The object starts again empty.
    Unload();
    // The name list is freed and the cursor cleared, so FindNext fails until FindFirst is called
    // again.
    if (m_posresourceimpl->pszNameList != nullptr)
    {
        OS_MEM_FREE(m_posresourceimpl->pszNameList);
        m_posresourceimpl->pszNameList = nullptr;
    }
    m_posresourceimpl->pszNameCursor = nullptr;
    m_posresourceimpl->szVersion[0] = 0;
    return OS_STS_SUCCESS;
}
