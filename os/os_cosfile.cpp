// The file object: open, read, write, formatted writes, size and position, byte-range
// locks and times.
#include "os_cosfile.h"

#include <cstring>
#include <new>

#include "os_cosfile_impl.h"
#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cosstring.h"
#include "platform/platform.h"

namespace
{
// Nanoseconds per millisecond; times below the millisecond are dropped going into an OsTimeRecord
// and come back as zero going out.
constexpr int64_t kNsPerMs = 1000000;

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(int64_t a_s64Days, int64_t* a_ps64Year, unsigned* a_puMonth, unsigned* a_puDay)
{
    // Adding 719468 days moves day 0 from 1970-01-01 to 0000-03-01, so each computed year runs
    // March to February and a leap day, when present, is the year's last day.
    a_s64Days += 719468;
    // An era is 400 years, 146097 days; subtracting 146096 before dividing makes the division
    // round toward minus infinity for days before year 0.
    const int64_t l_s64Era = (a_s64Days >= 0 ? a_s64Days : a_s64Days - 146096) / 146097;
    const unsigned l_uDoe = static_cast<unsigned>(a_s64Days - l_s64Era * 146097);
    // Year of era 0..399, correcting the 365-day division for the leap days counted so far. For
    // 1970-01-01: shifted day 719468 gives era 4, day of era 135080, year of era 369, day of year
    // 306, month index 10, so day 1, month 1 and year 369 + 1600 + 1 = 1970.
    const unsigned l_uYoe = (l_uDoe - l_uDoe / 1460 + l_uDoe / 36524 - l_uDoe / 146096) / 365;
    const unsigned l_uDoy = l_uDoe - (365 * l_uYoe + l_uYoe / 4 - l_uYoe / 100);
    // Month index counted from March, 0..11; (5 * doy + 2) / 153 picks it because every five
    // months span 153 days.
    const unsigned l_uMp = (5 * l_uDoy + 2) / 153;
    *a_puDay = l_uDoy - (153 * l_uMp + 2) / 5 + 1;
    *a_puMonth = l_uMp < 10 ? l_uMp + 3 : l_uMp - 9;
    *a_ps64Year = static_cast<int64_t>(l_uYoe) + l_s64Era * 400 + (*a_puMonth <= 2);
}

// Inverse of CivilFromDays: for 1970-01-01 the year drops to 1969 because January belongs to the
// previous March-based year, giving era 4, year of era 369, day of year 306, day of era 135080,
// and 4 * 146097 + 135080 - 719468 = 0. The month must be 1..12; the day is not checked.
int64_t DaysFromCivil(int64_t a_s64Year, unsigned a_uMonth, unsigned a_uDay)
{
    a_s64Year -= a_uMonth <= 2;
    const int64_t l_s64Era = (a_s64Year >= 0 ? a_s64Year : a_s64Year - 399) / 400;
    const unsigned l_uYoe = static_cast<unsigned>(a_s64Year - l_s64Era * 400);
    const unsigned l_uDoy = (153 * (a_uMonth > 2 ? a_uMonth - 3 : a_uMonth + 9) + 2) / 5 + a_uDay - 1;
    const unsigned l_uDoe = l_uYoe * 365 + l_uYoe / 4 - l_uYoe / 100 + l_uDoy;
    return l_s64Era * 146097 + static_cast<int64_t>(l_uDoe) - 719468;
}

// Maps the requested access to platform share bits; the result is both the access passed to
// FileShareAcquire and the direction mask IoPrologue tests. EOSFILEACCESS_NONE and any other value
// give 0, so such a file can be opened but every Read or Write on it fails.
uint32_t AccessBits(EOSFILEACCESS a_eosfileaccess)
{
    switch (a_eosfileaccess)
    {
    case EOSFILEACCESS_READ:
        return plat::kShareRead;
    case EOSFILEACCESS_WRITE:
        return plat::kShareWrite;
    case EOSFILEACCESS_READWRITE:
        return plat::kShareRead | plat::kShareWrite;
    default:
        return 0;
    }
}

// Same mapping for the sharing other openers are allowed; EOSFILESHARE_NONE and unknown values
// give 0.
uint32_t ShareBits(EOSFILESHARE a_eosfileshare)
{
    switch (a_eosfileshare)
    {
    case EOSFILESHARE_READ:
        return plat::kShareRead;
    case EOSFILESHARE_WRITE:
        return plat::kShareWrite;
    case EOSFILESHARE_READWRITE:
        return plat::kShareRead | plat::kShareWrite;
    default:
        return 0;
    }
}

// The statuses an open reports; everything else is a plain failure.
EOSSTS OpenStatus(uint32_t a_u32Error)
{
    // Translates the platform error code, then keeps only the four statuses callers of Open can
    // tell apart; any other mapped status, OS_STS_BUSY for example, comes back as OS_STS_FAIL.
    EOSSTS l_eossts = plat::StatusFromError(a_u32Error);
    switch (l_eossts)
    {
    case OS_STS_NOTFOUND:
    case OS_STS_ACCESSDENIED:
    case OS_STS_CANNOTMAKE:
    case OS_STS_SHARING:
        return l_eossts;
    default:
        return OS_STS_FAIL;
    }
}
} // namespace

// Splits a nanosecond count since 1970-01-01 into calendar fields with floor division, so earlier
// times work: -1 ns becomes -1 ms, day -1 and 86399999 ms into that day, which is 1969-12-31
// 23:59:59.999. Each field is narrowed to 16 bits, so years outside 0..65535 wrap.
void OsFileTimeFromNs(int64_t a_s64Ns, OsTimeRecord* a_ptimerecord)
{
    int64_t l_s64Ms = a_s64Ns / kNsPerMs - (a_s64Ns % kNsPerMs < 0 ? 1 : 0);
    int64_t l_s64Days = l_s64Ms / 86400000 - (l_s64Ms % 86400000 < 0 ? 1 : 0);
    int64_t l_s64MsOfDay = l_s64Ms - l_s64Days * 86400000;
    int64_t l_s64Year;
    unsigned l_uMonth;
    unsigned l_uDay;
    CivilFromDays(l_s64Days, &l_s64Year, &l_uMonth, &l_uDay);
    a_ptimerecord->u16Year = static_cast<uint16_t>(l_s64Year);
    a_ptimerecord->u16Month = static_cast<uint16_t>(l_uMonth);
    // Sunday counts as 0; adding 11 (4 plus 7) keeps the left operand positive when l_s64Days % 7
    // is negative, e.g. day -1 gives 10 % 7 = 3.
    a_ptimerecord->u16DayOfWeek =
        static_cast<uint16_t>(((l_s64Days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    a_ptimerecord->u16Day = static_cast<uint16_t>(l_uDay);
    a_ptimerecord->u16Hour = static_cast<uint16_t>(l_s64MsOfDay / 3600000);
    a_ptimerecord->u16Minute = static_cast<uint16_t>(l_s64MsOfDay / 60000 % 60);
    a_ptimerecord->u16Second = static_cast<uint16_t>(l_s64MsOfDay / 1000 % 60);
    a_ptimerecord->u16Milliseconds = static_cast<uint16_t>(l_s64MsOfDay % 1000);
}

// Builds nanoseconds since 1970-01-01 from the record, ignoring u16DayOfWeek; dates before 1970
// give a negative day count from DaysFromCivil and so a negative result.
int64_t OsFileTimeToNs(const OsTimeRecord* a_ptimerecord)
{
    int64_t l_s64Days = DaysFromCivil(a_ptimerecord->u16Year, a_ptimerecord->u16Month, a_ptimerecord->u16Day);
    int64_t l_s64Ms = ((l_s64Days * 24 + a_ptimerecord->u16Hour) * 60 + a_ptimerecord->u16Minute) * 60000 +
                      static_cast<int64_t>(a_ptimerecord->u16Second) * 1000 + a_ptimerecord->u16Milliseconds;
    return l_s64Ms * kNsPerMs;
}

// The record is allocated without throwing; on failure the pointer stays null, and every method
// below checks it and returns a failure, or success for Close and Unlock, instead of dereferencing
// it.
COsFile::COsFile()
{
    m_posfileimpl = new (std::nothrow) COsFileImpl;
    if (m_posfileimpl == nullptr)
    {
        OSLOG(1, "OsMemNew failed...");
        return;
    }
    OS_MEM_LOG_NEW(m_posfileimpl, "COsFileImpl");
}

// Close runs first so a temporary file is removed and the print buffer freed while the record
// still exists; SharedLibraryFree runs next, and the record is freed last.
COsFile::~COsFile()
{
    Close();
    SharedLibraryFree();
    if (m_posfileimpl != nullptr)
    {
        OS_MEM_LOG_DELETE(m_posfileimpl);
        delete m_posfileimpl;
        m_posfileimpl = nullptr;
    }
}

// Validates every argument before touching the handle, so a rejected call leaves any file already
// open on this object in place; only then does Close drop the old file. A failed open leaves the
// object closed, with the new name stored.
EOSSTS COsFile::Open(const char* a_szFilename, EOSFILEOPEN a_eosfileopen, EOSFILEACCESS a_eosfileaccess,
                     EOSFILESHARE a_eosfileshare)
{
    if (m_posfileimpl == nullptr)
    {
        OSLOG(64, "m_posfileimpl is null...");
        return OS_STS_FAIL;
    }
    if (a_szFilename == nullptr)
    {
        OSLOG(1, "a_szFilename is null...");
        return OS_STS_BADARG;
    }
    if (a_eosfileopen < EOSFILEOPEN_NEW || a_eosfileopen > EOSFILEOPEN_DIRECTORY)
    {
        OSLOG(1, "a_eosfileopen is bad...");
        return OS_STS_BADARG;
    }
    if (a_eosfileaccess < EOSFILEACCESS_READ || a_eosfileaccess > EOSFILEACCESS_NONE)
    {
        OSLOG(1, "a_eosfileaccess is bad...");
        return OS_STS_BADARG;
    }
    if (a_eosfileshare < EOSFILESHARE_NONE || a_eosfileshare > EOSFILESHARE_READWRITE)
    {
        OSLOG(1, "a_eosfileshare is bad...");
        return OS_STS_BADARG;
    }
    // The name plus its terminator must fit in OS_PATH_SIZE bytes; strnlen stops scanning at
    // OS_PATH_SIZE characters, so an overlong name is not read in full.
    if (strnlen(a_szFilename, OS_PATH_SIZE) >= OS_PATH_SIZE)
    {
        OSLOG(1, "a_szFilename is too long...<%.64s>", a_szFilename);
        return OS_STS_BADARG;
    }
    Close();

    // NEW, TEMPORARY and ALWAYS pass the create flag; every other mode opens without it.
    uint32_t l_u32Create = 0;
    switch (a_eosfileopen)
    {
    case EOSFILEOPEN_NEW:
    case EOSFILEOPEN_TEMPORARY:
    case EOSFILEOPEN_ALWAYS:
        l_u32Create = plat::kOpenCreate;
        break;
    default:
        break;
    }
    // Handles are opened for reading and writing where the file allows it, so that byte
    // range locks and share markers work whatever the access; the object itself keeps to
    // the access it was asked for.
    uint32_t l_au32Tries[2] = {plat::kOpenRead | plat::kOpenWrite, 0};
    // Tries run in order until one opens: READ asks for read-write, then read only; WRITE for
    // read-write, then write only; READWRITE for read-write alone; NONE for read only. A zero
    // entry ends the list.
    switch (a_eosfileaccess)
    {
    case EOSFILEACCESS_READ:
        l_au32Tries[1] = plat::kOpenRead;
        break;
    case EOSFILEACCESS_WRITE:
        l_au32Tries[1] = plat::kOpenWrite;
        break;
    case EOSFILEACCESS_NONE:
        l_au32Tries[0] = plat::kOpenRead;
        break;
    default:
        break;
    }
    // Replacing a file needs the right to write it, whatever the access asked for.
    if (a_eosfileopen == EOSFILEOPEN_NEW || a_eosfileopen == EOSFILEOPEN_TEMPORARY)
    {
        // For NEW and TEMPORARY only WRITE access gets a fallback, write only; every other access
        // must open read-write or fail.
        l_au32Tries[0] = plat::kOpenRead | plat::kOpenWrite;
        l_au32Tries[1] =
            a_eosfileaccess == EOSFILEACCESS_WRITE ? static_cast<uint32_t>(plat::kOpenWrite) : 0u;
    }
    if (a_eosfileopen == EOSFILEOPEN_DIRECTORY)
    {
        // Directories get a single read-only try, whatever access was asked for.
        l_au32Tries[0] = plat::kOpenRead;
        l_au32Tries[1] = 0;
    }

    // Clears the last error so the code read after a failed try belongs to this open.
    plat::SetLastError(0);
    plat::FileHandle l_h = plat::kInvalidFile;
    uint32_t l_u32Flags = 0;
    // Each failed try overwrites the error of the one before, so l_u32Error reflects the last try;
    // l_u32Flags keeps that try's flags for the log line.
    for (uint32_t l_u32Try : l_au32Tries)
    {
        if (l_u32Try == 0)
        {
            break;
        }
        l_u32Flags = l_u32Try | l_u32Create;
        l_h = plat::FileOpen(a_szFilename, l_u32Flags);
        if (l_h != plat::kInvalidFile)
        {
            break;
        }
    }
    uint32_t l_u32Error = l_h == plat::kInvalidFile ? plat::LastError() : 0;
    // Sharing is checked on the opened handle; if it conflicts with other openers, the handle is
    // closed again and the error from FileShareAcquire is reported.
    if (l_h != plat::kInvalidFile &&
        !plat::FileShareAcquire(l_h, AccessBits(a_eosfileaccess), ShareBits(a_eosfileshare)))
    {
        l_u32Error = plat::LastError();
        plat::FileClose(l_h);
        l_h = plat::kInvalidFile;
    }
    // Replacing an existing file waits until sharing allowed it.
    if (l_h != plat::kInvalidFile &&
        (a_eosfileopen == EOSFILEOPEN_NEW || a_eosfileopen == EOSFILEOPEN_TEMPORARY) &&
        !plat::FileTruncate(l_h, 0))
    {
        // Truncation to zero comes only after sharing succeeded, so a file held by others keeps
        // its contents when the open is refused.
        l_u32Error = plat::LastError();
        plat::FileClose(l_h);
        l_h = plat::kInvalidFile;
    }

    EOSSTS l_eossts = OS_STS_SUCCESS;
    if (l_h == plat::kInvalidFile)
    {
        // The log shows the status, access and share bits, the open mode and the flags of the last
        // try.
        l_eossts = OpenStatus(l_u32Error);
        OSLOG(4, "CreateFileW failed...%d 0x%x 0x%x 0x%x 0x%x <%s>", static_cast<int>(l_eossts),
              AccessBits(a_eosfileaccess), ShareBits(a_eosfileshare), static_cast<unsigned>(a_eosfileopen),
              l_u32Flags, a_szFilename);
        plat::SetLastError(0);
    }
    else
    {
        // The object keeps the asked-for access, not the handle's wider one, so IoPrologue still
        // refuses writes on a file opened for reading.
        m_posfileimpl->m_hFile = l_h;
        m_posfileimpl->m_eosfileaccess = a_eosfileaccess;
        // A temporary file records its absolute path for Close; if the path cannot be made
        // absolute it is left empty and Close then keeps the file.
        m_posfileimpl->m_bDeleteOnClose = a_eosfileopen == EOSFILEOPEN_TEMPORARY;
        if (m_posfileimpl->m_bDeleteOnClose &&
            OsFilePathAbsolute(m_posfileimpl->m_szDeletePath, sizeof(m_posfileimpl->m_szDeletePath),
                               a_szFilename) != OS_STS_SUCCESS)
        {
            m_posfileimpl->m_szDeletePath[0] = 0;
        }
    }
    // Copies the name even after a failed open; the length check above keeps it within
    // OS_PATH_SIZE bytes.
    memcpy(m_posfileimpl->m_szFilename, a_szFilename, strlen(a_szFilename) + 1);
    return l_eossts;
}

// Can be called any number of times: with no handle and no buffer it does nothing, and it always
// reports success.
EOSSTS COsFile::Close()
{
    if (m_posfileimpl == nullptr)
    {
        return OS_STS_SUCCESS;
    }
    COsFileImpl* l_pimpl = m_posfileimpl;
    if (l_pimpl->m_hFile != plat::kInvalidFile)
    {
        // A temporary file is removed only while no other handle shares it, and only when its
        // recorded path still resolves to the same device and inode as the open handle.
        if (l_pimpl->m_bDeleteOnClose && l_pimpl->m_szDeletePath[0] != 0 &&
            !plat::FileShareOthers(l_pimpl->m_hFile))
        {
            // Only when the name still leads to this file.
            plat::EntryInfo l_infoOpen;
            plat::EntryInfo l_infoName;
            if (plat::FileInfo(l_pimpl->m_hFile, &l_infoOpen) &&
                plat::PathInfo(l_pimpl->m_szDeletePath, &l_infoName, false) &&
                l_infoOpen.u64Device == l_infoName.u64Device && l_infoOpen.u64Inode == l_infoName.u64Inode)
            {
                plat::PathRemoveFile(l_pimpl->m_szDeletePath);
            }
        }
        // The handle is closed after the removal, so the inode comparison above still had an open
        // file to read.
        plat::FileClose(l_pimpl->m_hFile);
        l_pimpl->m_hFile = plat::kInvalidFile;
        l_pimpl->m_bDeleteOnClose = false;
        plat::SetLastError(0);
    }
    // The buffer goes back to the allocator that produced it, chosen by m_bPrintBufferTracked as
    // VPrintf set it.
    if (l_pimpl->m_pcPrintBuffer != nullptr)
    {
        if (l_pimpl->m_bPrintBufferTracked)
        {
            OS_MEM_FREE(l_pimpl->m_pcPrintBuffer);
        }
        else
        {
            delete[] l_pimpl->m_pcPrintBuffer;
        }
        l_pimpl->m_pcPrintBuffer = nullptr;
    }
    return OS_STS_SUCCESS;
}

bool COsFile::IsOpen()
{
    if (m_posfileimpl == nullptr)
    {
        OSLOG(64, "m_posfileimpl is null...");
        return false;
    }
    return m_posfileimpl->m_hFile != plat::kInvalidFile;
}

// The checks a read or a write makes first: a record, an open file, a buffer, and the
// access the file was opened with (a_u32Direction: the read or write bit).
static EOSSTS IoPrologue(const COsFileImpl* a_pimpl, const void* a_pBuffer, uint32_t a_u32Direction)
{
    if (a_pimpl == nullptr)
    {
        OSLOG(64, "m_posfileimpl is null...");
        return OS_STS_FAIL;
    }
    if (a_pimpl->m_hFile == plat::kInvalidFile)
    {
        OSLOG(1, "Need to open a file first...");
        return OS_STS_BADARG;
    }
    if (a_pBuffer == nullptr)
    {
        OSLOG(1, "a_pBuffer is NULL...");
        return OS_STS_BADARG;
    }
    // A file opened with EOSFILEACCESS_NONE has no bits, so both directions fail here, with
    // OS_STS_FAIL and no log line, unlike the argument errors above.
    if ((AccessBits(a_pimpl->m_eosfileaccess) & a_u32Direction) == 0)
    {
        return OS_STS_FAIL;
    }
    return OS_STS_SUCCESS;
}

EOSSTS COsFile::Read(void* a_pBuffer, uint32_t a_u32Bytes, uint32_t* a_pu32Read)
{
    EOSSTS l_eossts = IoPrologue(m_posfileimpl, a_pBuffer, plat::kShareRead);
    if (l_eossts != OS_STS_SUCCESS)
    {
        return l_eossts;
    }
    // A single platform call; any count of zero or more is success and is reported through
    // a_pu32Read, which may be null.
    int64_t l_s64 = plat::FileRead(m_posfileimpl->m_hFile, a_pBuffer, a_u32Bytes);
    if (l_s64 < 0)
    {
        plat::SetLastError(0);
        return OS_STS_FAIL;
    }
    if (a_pu32Read != nullptr)
    {
        *a_pu32Read = static_cast<uint32_t>(l_s64);
    }
    return OS_STS_SUCCESS;
}

EOSSTS COsFile::Write(const void* a_pBuffer, uint32_t a_u32Bytes, uint32_t* a_pu32Written)
{
    EOSSTS l_eossts = IoPrologue(m_posfileimpl, a_pBuffer, plat::kShareWrite);
    if (l_eossts != OS_STS_SUCCESS)
    {
        return l_eossts;
    }
    // A partial write is still success, so callers that need every byte must compare
    // *a_pu32Written with a_u32Bytes.
    int64_t l_s64 = plat::FileWrite(m_posfileimpl->m_hFile, a_pBuffer, a_u32Bytes);
    if (l_s64 < 0)
    {
        plat::SetLastError(0);
        return OS_STS_FAIL;
    }
    if (a_pu32Written != nullptr)
    {
        *a_pu32Written = static_cast<uint32_t>(l_s64);
    }
    return OS_STS_SUCCESS;
}

int32_t COsFile::Printf(const char* a_szFormat, ...)
{
    if (m_posfileimpl == nullptr)
    {
        OSLOG(64, "m_posfileimpl is null...");
        return -1;
    }
    if (a_szFormat == nullptr)
    {
        OSLOG(1, "a_szFormat is null...");
        return -1;
    }
    va_list l_valist;
    va_start(l_valist, a_szFormat);
    // VPrintf does the formatting and writing; its byte count or -1 is returned unchanged.
    int32_t l_l = VPrintf(a_szFormat, l_valist);
    va_end(l_valist);
    return l_l;
}

int32_t COsFile::VPrintf(const char* a_szFormat, va_list a_valist)
{
    if (m_posfileimpl == nullptr)
    {
        OSLOG(64, "m_posfileimpl is null...");
        return -1;
    }
    if (a_szFormat == nullptr)
    {
        OSLOG(1, "a_szFormat is null...");
        return -1;
    }
    COsFileImpl* l_pimpl = m_posfileimpl;
    // The buffer is made on first use at m_u32PrintBufferSize bytes and reused by every later call
    // until Close or SetPrintBufferSize frees it.
    if (l_pimpl->m_pcPrintBuffer == nullptr)
    {
        // Without a memory manager (services not started) the buffer comes from the heap.
        if (g_posmem != nullptr)
        {
            l_pimpl->m_pcPrintBuffer =
                static_cast<char*>(OS_MEM_ALLOC(l_pimpl->m_u32PrintBufferSize, "printbuffer"));
            l_pimpl->m_bPrintBufferTracked = true;
        }
        else
        {
            l_pimpl->m_pcPrintBuffer = new (std::nothrow) char[l_pimpl->m_u32PrintBufferSize];
            l_pimpl->m_bPrintBufferTracked = false;
        }
        if (l_pimpl->m_pcPrintBuffer == nullptr)
        {
            OSLOG(64, "OsMemAlloc failed...");
            return -1;
        }
    }
    int32_t l_lLength =
        SStrVprintf(l_pimpl->m_pcPrintBuffer, l_pimpl->m_u32PrintBufferSize, a_szFormat, a_valist);
    // A length of 0 or less is reported as -1, so printing an empty string counts as a failure.
    if (l_lLength <= 0)
    {
        return -1;
    }
    uint32_t l_u32Written = 0;
    // Goes through Write, so the access check applies; nothing written, or a count beyond the
    // formatted length, returns -1.
    if (Write(l_pimpl->m_pcPrintBuffer, static_cast<uint32_t>(l_lLength), &l_u32Written) != OS_STS_SUCCESS ||
        l_u32Written == 0 || l_u32Written > static_cast<uint32_t>(l_lLength))
    {
        return -1;
    }
    // Terminates the buffer after the bytes written; after a full write this lands just past the
    // formatted text.
    l_pimpl->m_pcPrintBuffer[l_u32Written] = 0;
    return static_cast<int32_t>(l_u32Written);
}

// Changing the size frees the current buffer so the next VPrintf allocates one of the new size;
// the size in force before the call is returned, cast to int32_t.
int32_t COsFile::SetPrintBufferSize(uint32_t a_u32Bytes)
{
    if (m_posfileimpl == nullptr)
    {
        OSLOG(64, "m_posfileimpl is null...");
        return -1;
    }
    int32_t l_lPrevious = static_cast<int32_t>(m_posfileimpl->m_u32PrintBufferSize);
    m_posfileimpl->m_u32PrintBufferSize = a_u32Bytes;
    if (m_posfileimpl->m_pcPrintBuffer != nullptr)
    {
        if (m_posfileimpl->m_bPrintBufferTracked)
        {
            OS_MEM_FREE(m_posfileimpl->m_pcPrintBuffer);
        }
        else
        {
            delete[] m_posfileimpl->m_pcPrintBuffer;
        }
        m_posfileimpl->m_pcPrintBuffer = nullptr;
    }
    return l_lPrevious;
}

EOSSTS COsFile::Size64(uint64_t* a_pu64Bytes)
{
    if (m_posfileimpl == nullptr)
    {
        OSLOG(64, "m_posfileimpl is null...");
        return OS_STS_FAIL;
    }
    if (a_pu64Bytes == nullptr)
    {
        OSLOG(64, "a_pu64Bytes is null...");
        return OS_STS_FAIL;
    }
    if (m_posfileimpl->m_hFile == plat::kInvalidFile)
    {
        OSLOG(1, "Need to open a file first...");
        return OS_STS_BADARG;
    }
    plat::EntryInfo l_info;
    // Size comes from the file's metadata, not from seeking, so the file position is unchanged.
    if (!plat::FileInfo(m_posfileimpl->m_hFile, &l_info))
    {
        plat::SetLastError(0);
        return OS_STS_FAIL;
    }
    *a_pu64Bytes = l_info.u64Size;
    return OS_STS_SUCCESS;
}

// Narrows the 64-bit size to 32 bits: a 5368709120-byte file reports 1073741824.
EOSSTS COsFile::Size(uint32_t* a_psizetBytes)
{
    if (a_psizetBytes == nullptr)
    {
        OSLOG(64, "a_psizetBytes is null...");
        return OS_STS_FAIL;
    }
    uint64_t l_u64 = 0;
    EOSSTS l_eossts = Size64(&l_u64);
    if (l_eossts == OS_STS_SUCCESS)
    {
        *a_psizetBytes = static_cast<uint32_t>(l_u64);
    }
    return l_eossts;
}

EOSSTS COsFile::Tell(uint32_t* a_psizetBytes)
{
    if (m_posfileimpl == nullptr)
    {
        OSLOG(64, "m_posfileimpl is null...");
        return OS_STS_FAIL;
    }
    if (m_posfileimpl->m_hFile == plat::kInvalidFile)
    {
        OSLOG(1, "Need to open a file first...");
        return OS_STS_BADARG;
    }
    if (a_psizetBytes == nullptr)
    {
        OSLOG(1, "a_psizetBytes is NULL...");
        return OS_STS_BADARG;
    }
    // The position is read as the result of a zero-distance seek from origin 1, which leaves it
    // unchanged; like Size, the value is narrowed to 32 bits.
    int64_t l_s64 = plat::FileSeek(m_posfileimpl->m_hFile, 0, 1);
    if (l_s64 < 0)
    {
        plat::SetLastError(0);
        return OS_STS_FAIL;
    }
    *a_psizetBytes = static_cast<uint32_t>(l_s64);
    return OS_STS_SUCCESS;
}

// Unlike Tell, a closed file gives OS_STS_FAIL rather than OS_STS_BADARG, and the null pointer is
// checked before the open state.
EOSSTS COsFile::Tell64(uint64_t* a_pu64Bytes)
{
    if (m_posfileimpl == nullptr)
    {
        OSLOG(64, "m_posfileimpl is null...");
        return OS_STS_FAIL;
    }
    if (a_pu64Bytes == nullptr)
    {
        OSLOG(64, "a_pu64Bytes is NULL...");
        return OS_STS_FAIL;
    }
    if (m_posfileimpl->m_hFile == plat::kInvalidFile)
    {
        OSLOG(1, "Need to open a file first...");
        return OS_STS_FAIL;
    }
    int64_t l_s64 = plat::FileSeek(m_posfileimpl->m_hFile, 0, 1);
    if (l_s64 < 0)
    {
        plat::SetLastError(0);
        return OS_STS_FAIL;
    }
    *a_pu64Bytes = static_cast<uint64_t>(l_s64);
    return OS_STS_SUCCESS;
}

EOSSTS COsFile::SetFilePointer64(EOSFILEPOINTER a_eosfilepointer, int64_t a_s64Distance)
{
    if (m_posfileimpl == nullptr)
    {
        OSLOG(64, "m_posfileimpl is null...");
        return OS_STS_FAIL;
    }
    if (m_posfileimpl->m_hFile == plat::kInvalidFile)
    {
        OSLOG(1, "Need to open a file first...");
        return OS_STS_BADARG;
    }
    if (a_eosfilepointer < EOSFILEPOINTER_BEGIN || a_eosfilepointer > EOSFILEPOINTER_END)
    {
        OSLOG(1, "a_eosfilepointer is bad...");
        return OS_STS_BADARG;
    }
    // The origin passed to FileSeek is the EOSFILEPOINTER value minus one.
    if (plat::FileSeek(m_posfileimpl->m_hFile, a_s64Distance, static_cast<int>(a_eosfilepointer) - 1) < 0)
    {
        plat::SetLastError(0);
    }
    return OS_STS_SUCCESS;
}

EOSSTS COsFile::SetFilePointer(EOSFILEPOINTER a_eosfilepointer, int32_t a_lDistance)
{
    // The 32-bit distance widens to 64 bits, so a negative distance keeps its sign.
    return SetFilePointer64(a_eosfilepointer, a_lDistance);
}

EOSSTS COsFile::SetEndOfFile()
{
    if (m_posfileimpl == nullptr)
    {
        OSLOG(64, "m_posfileimpl is null...");
        return OS_STS_FAIL;
    }
    if (m_posfileimpl->m_hFile == plat::kInvalidFile)
    {
        OSLOG(1, "Need to open a file first...");
        return OS_STS_BADARG;
    }
    // Cuts the file at the current position, read by a zero-distance seek, so seeking back and
    // then calling this shrinks the file.
    int64_t l_s64 = plat::FileSeek(m_posfileimpl->m_hFile, 0, 1);
    if (l_s64 < 0 || !plat::FileTruncate(m_posfileimpl->m_hFile, static_cast<uint64_t>(l_s64)))
    {
        plat::SetLastError(0);
    }
    return OS_STS_SUCCESS;
}

EOSSTS COsFile::Flush()
{
    if (m_posfileimpl == nullptr)
    {
        OSLOG(64, "m_posfileimpl is null...");
        return OS_STS_FAIL;
    }
    if (m_posfileimpl->m_hFile == plat::kInvalidFile)
    {
        OSLOG(1, "Need to open a file first...");
        return OS_STS_BADARG;
    }
    if (!plat::FileFlush(m_posfileimpl->m_hFile))
    {
        plat::SetLastError(0);
    }
    return OS_STS_SUCCESS;
}

// Held ranges live in a fixed set of slots in the record; a range with the same offset and length
// as a held one returns success at once, and with no free slot the call fails before any lock
// attempt.
EOSSTS COsFile::Lock(uint32_t a_u32Offset, uint32_t a_sizetRegion, int32_t a_lTimeoutMs, const char* a_szName)
{
    if (m_posfileimpl == nullptr)
    {
        OSLOG(64, "m_posfileimpl is null...");
        return OS_STS_FAIL;
    }
    if (m_posfileimpl->m_hFile == plat::kInvalidFile)
    {
        OSLOG(1, "Need to open a file first...");
        return OS_STS_FAIL;
    }
    if (a_sizetRegion == 0)
    {
        OSLOG(1, "a_sizetRegion must be greater than zero...");
        return OS_STS_FAIL;
    }
    OsFileLockSlot* l_pslotFree = nullptr;
    for (OsFileLockSlot& l_slot : m_posfileimpl->m_aoslockslot)
    {
        if (l_slot.u32Length == a_sizetRegion && l_slot.u32Offset == a_u32Offset)
        {
            return OS_STS_SUCCESS;
        }
        // A slot whose length is 0 is free; the first one is kept, but the scan continues so a
        // matching held range later in the array still wins.
        if (l_pslotFree == nullptr && l_slot.u32Length == 0)
        {
            l_pslotFree = &l_slot;
        }
    }
    if (l_pslotFree == nullptr)
    {
        OSLOG(1, "lock slots are all full...");
        return OS_STS_FAIL;
    }
    // Tries at least once, then every 100 ms until the timeout is spent, with no sleep after the
    // last try: a timeout of 0 gives one try, 350 gives four tries and three sleeps, about 300 ms.
    // Only a successful try takes the slot.
    int32_t l_lRemaining = a_lTimeoutMs < 100 ? 100 : a_lTimeoutMs;
    do
    {
        if (plat::FileLockRange(m_posfileimpl->m_hFile, a_u32Offset, a_sizetRegion))
        {
            l_pslotFree->u32Offset = a_u32Offset;
            l_pslotFree->u32Length = a_sizetRegion;
            return OS_STS_SUCCESS;
        }
        if (l_lRemaining > 100)
        {
            plat::SleepMs(100);
        }
        l_lRemaining -= 100;
    } while (l_lRemaining > 0);
    plat::SetLastError(0);
    OSLOG(4, "File is already locked...<%s>", a_szName != nullptr ? a_szName : "(not specified)");
    return OS_STS_BUSY;
}

// Finds the slot with exactly this offset and length, unlocks that range and frees the slot; a
// range not held through Lock is left alone and the call still returns success.
EOSSTS COsFile::Unlock(uint32_t a_u32Offset, uint32_t a_sizetRegion)
{
    if (m_posfileimpl == nullptr)
    {
        return OS_STS_SUCCESS;
    }
    if (m_posfileimpl->m_hFile == plat::kInvalidFile)
    {
        OSLOG(1, "Need to open a file first...");
        return OS_STS_FAIL;
    }
    if (a_sizetRegion == 0)
    {
        OSLOG(1, "a_sizetRegion must be greater than zero...");
        return OS_STS_FAIL;
    }
    for (OsFileLockSlot& l_slot : m_posfileimpl->m_aoslockslot)
    {
        if (l_slot.u32Length == a_sizetRegion && l_slot.u32Offset == a_u32Offset)
        {
            if (!plat::FileUnlockRange(m_posfileimpl->m_hFile, a_u32Offset, a_sizetRegion))
            {
                plat::SetLastError(0);
            }
            l_slot.u32Offset = 0;
            l_slot.u32Length = 0;
            break;
        }
    }
    return OS_STS_SUCCESS;
}

EOSSTS COsFile::LockTest(uint32_t a_u32Offset, uint32_t a_sizetRegion)
{
    if (m_posfileimpl == nullptr)
    {
        OSLOG(64, "m_posfileimpl is null...");
        return OS_STS_FAIL;
    }
    // Probes with a zero timeout, that is one try, and releases the range at once if it was got;
    // OS_STS_BUSY means another holder has it. A range this object already holds returns success
    // and is then released by the Unlock below.
    EOSSTS l_eossts = Lock(a_u32Offset, a_sizetRegion, 0, nullptr);
    if (l_eossts == OS_STS_SUCCESS)
    {
        Unlock(a_u32Offset, a_sizetRegion);
    }
    return l_eossts;
}

EOSSTS COsFile::GetName(char* a_szName, size_t a_sizetName)
{
    if (m_posfileimpl == nullptr)
    {
        OSLOG(64, "m_posfileimpl is null...");
        return OS_STS_FAIL;
    }
    if (m_posfileimpl->m_hFile == plat::kInvalidFile)
    {
        OSLOG(1, "file must be open to get the name...");
        return OS_STS_FAIL;
    }
    if (a_szName == nullptr)
    {
        OSLOG(64, "a_szName is null...");
        return OS_STS_FAIL;
    }
    // Returns the name given to the last Open, copied with SStrCpy into a buffer of a_sizetName
    // bytes; a closed file gives OS_STS_FAIL even though a name may still be stored.
    SStrCpy(a_szName, a_sizetName, m_posfileimpl->m_szFilename);
    return OS_STS_SUCCESS;
}

EOSSTS COsFile::GetFileTimes(OsTimeRecord* a_ptimerecordAccessed, OsTimeRecord* a_ptimerecordModified)
{
    if (m_posfileimpl == nullptr)
    {
        OSLOG(64, "m_posfileimpl is null...");
        return OS_STS_FAIL;
    }
    plat::EntryInfo l_info;
    if (m_posfileimpl->m_hFile == plat::kInvalidFile || !plat::FileInfo(m_posfileimpl->m_hFile, &l_info))
    {
        plat::SetLastError(0);
        return OS_STS_FAIL;
    }
    // Either output may be null and is then skipped; times are split by OsFileTimeFromNs with
    // plain day arithmetic and no time zone applied.
    if (a_ptimerecordAccessed != nullptr)
    {
        OsFileTimeFromNs(l_info.s64AccessNs, a_ptimerecordAccessed);
    }
    if (a_ptimerecordModified != nullptr)
    {
        OsFileTimeFromNs(l_info.s64WriteNs, a_ptimerecordModified);
    }
    return OS_STS_SUCCESS;
}

EOSSTS COsFile::SetFileTimes(const OsTimeRecord* a_ptimerecordAccessed,
                             const OsTimeRecord* a_ptimerecordModified)
{
    if (m_posfileimpl == nullptr)
    {
        OSLOG(64, "m_posfileimpl is null...");
        return OS_STS_FAIL;
    }
    plat::EntryInfo l_info;
    if (m_posfileimpl->m_hFile == plat::kInvalidFile || !plat::FileInfo(m_posfileimpl->m_hFile, &l_info))
    {
        plat::SetLastError(0);
        return OS_STS_FAIL;
    }
    // A null record keeps the file's current time for that field, read just above, so one time can
    // change without disturbing the other.
    int64_t l_s64Access =
        a_ptimerecordAccessed != nullptr ? OsFileTimeToNs(a_ptimerecordAccessed) : l_info.s64AccessNs;
    int64_t l_s64Write =
        a_ptimerecordModified != nullptr ? OsFileTimeToNs(a_ptimerecordModified) : l_info.s64WriteNs;
    if (!plat::FileSetTimes(m_posfileimpl->m_hFile, l_s64Access, l_s64Write))
    {
        plat::SetLastError(0);
        return OS_STS_FAIL;
    }
    return OS_STS_SUCCESS;
}
