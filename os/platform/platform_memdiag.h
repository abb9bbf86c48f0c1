// Memory diagnostics: the process's resident pages, its loaded modules, reservations of
// address space, and trimming of the working set. Nothing here allocates from the C
// run-time heap: the memory report runs when an allocation has just failed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat
{
// A working-set entry: the page's address in bits 12 and up, bit 8 when the page can be
// shared with other processes, bits 0-4 its protection in the working-set numbering below.
// Entries always describe 4096-byte pages (a larger system page gives several entries).
constexpr uint64_t kWorkingSetPageMask = ~static_cast<uint64_t>(0xFFF);
constexpr uint64_t kWorkingSetShared = 0x100;
constexpr uint64_t kWorkingSetProtectionMask = 0x1F;
enum : uint32_t
{
    kPageNoAccess = 0,
    kPageReadOnly = 1,
    kPageExecute = 2,
    kPageExecuteRead = 3,
    kPageReadWrite = 4,
    kPageWriteCopy = 5, // private writable file page not written yet
    kPageExecuteReadWrite = 6,
    kPageExecuteWriteCopy = 7,
};

// The first address above the user part of the address space (2^47 on x86-64).
uint64_t UserAddressTop();

// Whether the tables the working set is read from can be opened: false with the last-error
// value set when they cannot (no /proc).
bool WorkingSetMapsAvailable();
bool WorkingSetPagesAvailable();

// The resident pages of this process in address order: at most a_sizetCapacity entries go
// to a_pu64Entries (null with 0 only counts); *a_psizetPages receives the number of
// resident pages found, which may exceed the capacity. Mappings without any access and
// mappings larger than 4 GiB (address-space reservations of sanitizers) are not walked.
// False, with the last-error value, when the page tables cannot be read.
bool WorkingSetRead(uint64_t* a_pu64Entries, size_t a_sizetCapacity, size_t* a_psizetPages);

struct ModuleInfo
{
    uint64_t u64Base; // lowest loaded address, page aligned
    uint64_t u64Size; // bytes from the base to the end of the last loaded segment
    char szPath[1024];
};

// The loaded modules (program, shared libraries, the kernel's virtual library) in load
// order: at most a_sizetCapacity go to a_pmodules; the result is how many there are.
size_t ModulesList(ModuleInfo* a_pmodules, size_t a_sizetCapacity);

// Address space without access and without commitment; null (last error set) on failure.
// Released only with AddressReserveRelease, which knows the size.
void* AddressReserve(uint64_t a_u64Bytes);
// False for an address that AddressReserve did not give (or gave and took back).
bool AddressReserveRelease(void* a_pv);

// Writes every file system's dirty buffers to its device.
void FileSystemsFlush();

// Gives the run-time heap's free memory back to the system and asks the kernel to reclaim
// the resident pages of the process's private anonymous memory (content is kept: pages
// come back on the next touch).
void WorkingSetTrim();
} // namespace plat
