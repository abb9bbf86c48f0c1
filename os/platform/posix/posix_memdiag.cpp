// POSIX back end: memory diagnostics. Reads /proc/self/maps and /proc/self/pagemap; calls
// dl_iterate_phdr, mmap, munmap, madvise, malloc_trim and sync. No allocation from the C
// run-time heap: buffers are on the stack or the caller's.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

#include "../platform_env.h"
#include "../platform_error.h"
#include "../platform_memdiag.h"

#ifndef MADV_PAGEOUT
// Lets the page-out request build against older headers; a kernel that does not know it refuses
// the madvise call.
#define MADV_PAGEOUT 21
#endif

namespace plat
{
namespace
{
// Entries are reported in 4096-byte units, so a 16384-byte system page becomes four entries.
constexpr uint64_t kReportPage = 4096;
// Larger mappings are address-space reservations (sanitizer shadow memory runs to
// terabytes); walking their page table entries one by one would take minutes.
constexpr uint64_t kLargestWalked = 4ull << 30;

struct Mapping
{
    uint64_t u64Start;
    uint64_t u64End;
    bool bRead;
    bool bWrite;
    bool bExecute;
    bool bShared;
    bool bFile;         // backed by a file (inode not 0)
    const char* szPath; // "" for anonymous memory; points into the reader's buffer
};

// Parses one line of /proc/self/maps: "start-end perms offset dev inode   path".
bool ParseMapping(char* a_szLine, Mapping* a_pmapping)
{
    char* l_sz = a_szLine;
    char* l_szEnd = nullptr;
    a_pmapping->u64Start = strtoull(l_sz, &l_szEnd, 16);
    if (l_szEnd == l_sz || *l_szEnd != '-')
    {
        return false;
    }
    l_sz = l_szEnd + 1;
    a_pmapping->u64End = strtoull(l_sz, &l_szEnd, 16);
    if (l_szEnd == l_sz || *l_szEnd != ' ' || strlen(l_szEnd) < 6)
    {
        return false;
    }
    const char* l_szPerms = l_szEnd + 1;
    a_pmapping->bRead = l_szPerms[0] == 'r';
    a_pmapping->bWrite = l_szPerms[1] == 'w';
    a_pmapping->bExecute = l_szPerms[2] == 'x';
    a_pmapping->bShared = l_szPerms[3] == 's';
    // One past the permission letters; strtoull skips the space and reads the hexadecimal offset.
    l_sz = l_szEnd + 5;
    // Offset, device, inode.
    strtoull(l_sz, &l_szEnd, 16);
    l_sz = l_szEnd;
    while (*l_sz == ' ')
    {
        ++l_sz;
    }
    // The device is "major:minor", which is not one number, so it is stepped over as a token.
    while (*l_sz != ' ' && *l_sz != '\0')
    {
        ++l_sz;
    }
    unsigned long long l_ullInode = strtoull(l_sz, &l_szEnd, 10);
    a_pmapping->bFile = l_ullInode != 0;
    l_sz = l_szEnd;
    while (*l_sz == ' ')
    {
        ++l_sz;
    }
    // The path runs to the line's end; it is empty for anonymous memory and stays valid only while
    // the line's buffer does.
    a_pmapping->szPath = l_sz;
    return a_pmapping->u64End > a_pmapping->u64Start;
}

// Calls a_f for every mapping of the process, in address order. False when the table
// cannot be opened.
template <typename F> bool ForEachMapping(F a_f)
{
    // Reads the table in chunks, hands each complete line to ParseMapping and moves a trailing
    // partial line to the front before the next read. Text after the last newline at end of file
    // is not handed on.
    int l_fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (l_fd < 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    // A line holds at most a path of 4096 bytes and some 80 bytes before it.
    char l_achBuffer[16384];
    size_t l_sizetHeld = 0;
    bool l_bSkipping = false; // inside a line too long to hold
    for (;;)
    {
        // One byte is kept free for the terminator.
        ssize_t l_n = read(l_fd, l_achBuffer + l_sizetHeld, sizeof(l_achBuffer) - 1 - l_sizetHeld);
        if (l_n < 0 && errno == EINTR)
        {
            continue;
        }
        if (l_n <= 0)
        {
            break;
        }
        l_sizetHeld += static_cast<size_t>(l_n);
        l_achBuffer[l_sizetHeld] = '\0';
        char* l_szLine = l_achBuffer;
        for (;;)
        {
            char* l_szNewline =
                static_cast<char*>(memchr(l_szLine, '\n', l_sizetHeld - (l_szLine - l_achBuffer)));
            if (l_szNewline == nullptr)
            {
                break;
            }
            *l_szNewline = '\0';
            Mapping l_mapping;
            if (!l_bSkipping && ParseMapping(l_szLine, &l_mapping))
            {
                a_f(l_mapping);
            }
            l_bSkipping = false;
            l_szLine = l_szNewline + 1;
        }
        size_t l_sizetRest = l_sizetHeld - static_cast<size_t>(l_szLine - l_achBuffer);
        // A full buffer without a newline holds a line too long to keep: it is dropped, and the
        // rest of that line is dropped up to its newline.
        if (l_sizetRest == sizeof(l_achBuffer) - 1)
        {
            l_sizetRest = 0;
            l_bSkipping = true;
        }
        memmove(l_achBuffer, l_szLine, l_sizetRest);
        l_sizetHeld = l_sizetRest;
    }
    close(l_fd);
    return true;
}

// Turns a mapping's permissions into the library's page protection. Write access on a shared
// mapping is read-write; copy-on-write needs a private writable file mapping whose page still
// holds the file's content.
uint32_t ProtectionOf(const Mapping& a_mapping, bool a_bFilePage)
{
    // A private writable file page still holding the file's content is copied on the first
    // write.
    bool l_bCopyOnWrite = a_mapping.bWrite && !a_mapping.bShared && a_mapping.bFile && a_bFilePage;
    if (a_mapping.bExecute)
    {
        if (a_mapping.bWrite)
        {
            return l_bCopyOnWrite ? kPageExecuteWriteCopy : kPageExecuteReadWrite;
        }
        return a_mapping.bRead ? kPageExecuteRead : kPageExecute;
    }
    if (a_mapping.bWrite)
    {
        return l_bCopyOnWrite ? kPageWriteCopy : kPageReadWrite;
    }
    return a_mapping.bRead ? kPageReadOnly : kPageNoAccess;
}

// Opens and closes at once to test read access; errno goes to the last error on failure.
bool CanOpen(const char* a_szPath)
{
    int l_fd = open(a_szPath, O_RDONLY | O_CLOEXEC);
    if (l_fd < 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    close(l_fd);
    return true;
}

// Reservations: munmap needs the size, and the reserved pages cannot hold it.
struct Reservation
{
    void* pv;
    size_t sizet;
};
// At most this many reservations at once; a slot with a null address is free, and static storage
// starts every slot free.
constexpr size_t kReservations = 1024;
Reservation s_areservation[kReservations];
// Guards the reservation table for AddressReserve and AddressReserveRelease.
std::mutex s_mutexReservations;
} // namespace

// The end of the user address range assumed per architecture: 47 bits on x86-64, 48 on AArch64,
// otherwise 47 bits for 64-bit pointers and 3 GiB for 32-bit.
uint64_t UserAddressTop()
{
#if defined(__x86_64__)
    return 1ull << 47;
#elif defined(__aarch64__)
    return 1ull << 48;
#else
    return sizeof(void*) == 8 ? (1ull << 47) : (3ull << 30);
#endif
}

bool WorkingSetMapsAvailable()
{
    return CanOpen("/proc/self/maps");
}

bool WorkingSetPagesAvailable()
{
    return CanOpen("/proc/self/pagemap");
}

// Lists resident pages as addresses ORed with protection and sharing flags. Counting goes on past
// the capacity, so a call with capacity 0 returns the number of entries needed.
bool WorkingSetRead(uint64_t* a_pu64Entries, size_t a_sizetCapacity, size_t* a_psizetPages)
{
    if (a_psizetPages == nullptr || (a_pu64Entries == nullptr && a_sizetCapacity != 0))
    {
        SetLastError(EINVAL);
        return false;
    }
    *a_psizetPages = 0;
    int l_fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (l_fd < 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    // The pagemap holds one 8-byte entry per page, at offset page index times 8.
    const uint64_t l_u64Page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uint64_t l_u64Top = UserAddressTop();
    size_t l_sizetFound = 0;
    bool l_bReadError = false;
    bool l_bMaps = ForEachMapping(
        [&](const Mapping& a_mapping)
        {
            // Skips mappings with no access, those starting at or above the user range's end and
            // those larger than kLargestWalked.
            if ((!a_mapping.bRead && !a_mapping.bWrite && !a_mapping.bExecute) ||
                a_mapping.u64Start >= l_u64Top || a_mapping.u64End - a_mapping.u64Start > kLargestWalked)
            {
                return;
            }
            uint64_t l_au64Map[512];
            uint64_t l_u64End = a_mapping.u64End < l_u64Top ? a_mapping.u64End : l_u64Top;
            for (uint64_t l_u64 = a_mapping.u64Start; l_u64 < l_u64End;)
            {
                // At most 512 entries per read, which fills the 4096-byte buffer: a 3 MiB mapping
                // with 4096-byte pages takes one read of 512 entries and one of 256.
                uint64_t l_u64Pages = (l_u64End - l_u64) / l_u64Page;
                if (l_u64Pages > 512)
                {
                    l_u64Pages = 512;
                }
                ssize_t l_n = pread(l_fd, l_au64Map, l_u64Pages * sizeof(uint64_t),
                                    static_cast<off_t>(l_u64 / l_u64Page * sizeof(uint64_t)));
                // A read of no data ends the walk of this mapping; only a negative result marks an
                // error.
                if (l_n <= 0)
                {
                    l_bReadError = l_n < 0;
                    return;
                }
                size_t l_sizetGot = static_cast<size_t>(l_n) / sizeof(uint64_t);
                for (size_t l_i = 0; l_i < l_sizetGot; ++l_i)
                {
                    uint64_t l_u64Entry = l_au64Map[l_i];
                    // Bit 63 clear means the page is not in memory, because it was never touched
                    // or is swapped out.
                    if ((l_u64Entry >> 63) == 0)
                    {
                        continue;
                    }
                    // Bit 61: a page of a file's cache or of shared memory, not a private copy.
                    bool l_bFilePage = ((l_u64Entry >> 61) & 1) != 0;
                    uint64_t l_u64Flags = ProtectionOf(a_mapping, l_bFilePage);
                    if (a_mapping.bShared || (a_mapping.bFile && l_bFilePage))
                    {
                        l_u64Flags |= kWorkingSetShared;
                    }
                    uint64_t l_u64Address = l_u64 + l_i * l_u64Page;
                    for (uint64_t l_u64Part = 0; l_u64Part < l_u64Page; l_u64Part += kReportPage)
                    {
                        if (l_sizetFound < a_sizetCapacity)
                        {
                            a_pu64Entries[l_sizetFound] = (l_u64Address + l_u64Part) | l_u64Flags;
                        }
                        ++l_sizetFound;
                    }
                }
                // Moves on by the pages actually read, so a short read is picked up by the next
                // pass.
                l_u64 += l_sizetGot * l_u64Page;
            }
        });
    if (!l_bMaps || l_bReadError)
    {
        SetLastErrorFromSystem();
    }
    close(l_fd);
    *a_psizetPages = l_sizetFound;
    return l_bMaps && !l_bReadError;
}

// Lists each loaded object that has loadable segments, spanning its lowest to highest segment
// rounded out to pages. Segments from 0x400100 to 0x401f00 with 4096-byte pages give base 0x400000
// and size 0x2000.
size_t ModulesList(ModuleInfo* a_pmodules, size_t a_sizetCapacity)
{
    struct Walk
    {
        ModuleInfo* pmodules;
        size_t sizetCapacity;
        size_t sizetCount;
        uint64_t u64Page;
    } l_walk{a_pmodules, a_pmodules != nullptr ? a_sizetCapacity : 0, 0,
             static_cast<uint64_t>(sysconf(_SC_PAGESIZE))};
    dl_iterate_phdr(
        [](struct dl_phdr_info* a_pinfo, size_t, void* a_pvWalk) -> int
        {
            Walk* l_pwalk = static_cast<Walk*>(a_pvWalk);
            uint64_t l_u64Low = ~0ull;
            uint64_t l_u64High = 0;
            for (ElfW(Half) l_i = 0; l_i < a_pinfo->dlpi_phnum; ++l_i)
            {
                const ElfW(Phdr)* l_pphdr = &a_pinfo->dlpi_phdr[l_i];
                if (l_pphdr->p_type != PT_LOAD)
                {
                    continue;
                }
                uint64_t l_u64Start = a_pinfo->dlpi_addr + l_pphdr->p_vaddr;
                uint64_t l_u64End = l_u64Start + l_pphdr->p_memsz;
                l_u64Low = l_u64Start < l_u64Low ? l_u64Start : l_u64Low;
                l_u64High = l_u64End > l_u64High ? l_u64End : l_u64High;
            }
            // An object with no loadable segment is skipped and not counted.
            if (l_u64High == 0)
            {
                return 0;
            }
            if (l_pwalk->sizetCount < l_pwalk->sizetCapacity)
            {
                ModuleInfo* l_pmodule = &l_pwalk->pmodules[l_pwalk->sizetCount];
                uint64_t l_u64Base = l_u64Low / l_pwalk->u64Page * l_pwalk->u64Page;
                uint64_t l_u64End = (l_u64High + l_pwalk->u64Page - 1) / l_pwalk->u64Page * l_pwalk->u64Page;
                l_pmodule->u64Base = l_u64Base;
                l_pmodule->u64Size = l_u64End - l_u64Base;
                const char* l_szName = a_pinfo->dlpi_name != nullptr ? a_pinfo->dlpi_name : "";
                l_pmodule->szPath[0] = '\0';
                // The program itself comes first, without a name.
                if (l_szName[0] == '\0' && l_pwalk->sizetCount == 0 &&
                    ProgramPath(l_pmodule->szPath, sizeof(l_pmodule->szPath)))
                {
                    l_szName = l_pmodule->szPath;
                }
                // Names too long for the entry are cut short and still terminated.
                if (l_szName != l_pmodule->szPath)
                {
                    size_t l_sizet = strlen(l_szName);
                    if (l_sizet >= sizeof(l_pmodule->szPath))
                    {
                        l_sizet = sizeof(l_pmodule->szPath) - 1;
                    }
                    memcpy(l_pmodule->szPath, l_szName, l_sizet);
                    l_pmodule->szPath[l_sizet] = '\0';
                }
            }
            // Counted even when the array is full, so the caller learns the needed capacity.
            ++l_pwalk->sizetCount;
            return 0;
        },
        &l_walk);
    return l_walk.sizetCount;
}

// Reserves inaccessible address space, no swap set aside, and records its size so
// AddressReserveRelease can unmap it. Zero or over half the address range fails with EINVAL, and a
// full table with ENOMEM.
void* AddressReserve(uint64_t a_u64Bytes)
{
    if (a_u64Bytes == 0 || a_u64Bytes > static_cast<uint64_t>(SIZE_MAX / 2))
    {
        SetLastError(EINVAL);
        return nullptr;
    }
    size_t l_sizet = static_cast<size_t>(a_u64Bytes);
    std::lock_guard<std::mutex> l_guard(s_mutexReservations);
    Reservation* l_preservation = nullptr;
    for (Reservation& l_reservation : s_areservation)
    {
        if (l_reservation.pv == nullptr)
        {
            l_preservation = &l_reservation;
            break;
        }
    }
    if (l_preservation == nullptr)
    {
        SetLastError(ENOMEM);
        return nullptr;
    }
    // The slot is filled only after mmap succeeds, so a failed mapping leaves it free.
    void* l_pv = mmap(nullptr, l_sizet, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (l_pv == MAP_FAILED)
    {
        SetLastErrorFromSystem();
        return nullptr;
    }
    l_preservation->pv = l_pv;
    l_preservation->sizet = l_sizet;
    return l_pv;
}

// Only addresses returned by AddressReserve are accepted; the slot is freed even when munmap
// fails.
bool AddressReserveRelease(void* a_pv)
{
    if (a_pv == nullptr)
    {
        SetLastError(EINVAL);
        return false;
    }
    std::lock_guard<std::mutex> l_guard(s_mutexReservations);
    for (Reservation& l_reservation : s_areservation)
    {
        if (l_reservation.pv == a_pv)
        {
            bool l_bDone = munmap(a_pv, l_reservation.sizet) == 0;
            if (!l_bDone)
            {
                SetLastErrorFromSystem();
            }
            l_reservation.pv = nullptr;
            l_reservation.sizet = 0;
            return l_bDone;
        }
    }
    SetLastError(EINVAL);
    return false;
}

void FileSystemsFlush()
{
    // sync queues all dirty file data for writing to disk.
    sync();
}

// malloc_trim first hands free heap memory back to the kernel, then each private anonymous mapping
// is asked to be paged out.
void WorkingSetTrim()
{
    malloc_trim(0);
    ForEachMapping(
        [](const Mapping& a_mapping)
        {
            // Private anonymous memory only: heap, stacks, anonymous mappings. The kernel's own
            // pages ([vvar], [vdso], [vsyscall]) and file mappings stay.
            bool l_bAnonymous =
                !a_mapping.bFile &&
                (a_mapping.szPath[0] == '\0' || strcmp(a_mapping.szPath, "[heap]") == 0 ||
                 strncmp(a_mapping.szPath, "[stack", 6) == 0 || strncmp(a_mapping.szPath, "[anon", 5) == 0);
            // Shared mappings are left alone, as are mappings with no read or write access.
            if (!l_bAnonymous || a_mapping.bShared || (!a_mapping.bRead && !a_mapping.bWrite))
            {
                return;
            }
            // Refused on kernels without page-out and on locked memory; nothing else to do then.
            madvise(reinterpret_cast<void*>(a_mapping.u64Start), a_mapping.u64End - a_mapping.u64Start,
                    MADV_PAGEOUT);
        });
}
} // namespace plat
