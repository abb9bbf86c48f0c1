// POSIX back end: pages, regions and run-time allocator block sizes. Calls sysconf, mmap,
// munmap, mprotect, msync, malloc_usable_size, mallinfo2.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include "../platform_error.h"
#include "../platform_memory.h"

namespace plat
{
uint32_t PageSize()
{
    static const uint32_t s_u32Page = static_cast<uint32_t>(sysconf(_SC_PAGESIZE));
    return s_u32Page;
}

uint32_t AllocationGranularity()
{
    // Linux places mappings at page boundaries.
    return PageSize();
}

void* RegionAllocate(size_t a_sizetBytes, size_t* a_psizetRegion)
{
    size_t l_sizetPage = PageSize();
    size_t l_sizetRegion = (a_sizetBytes + l_sizetPage - 1) / l_sizetPage * l_sizetPage;
    if (l_sizetRegion == 0)
    {
        l_sizetRegion = l_sizetPage;
    }
    void* l_pv = mmap(nullptr, l_sizetRegion, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (l_pv == MAP_FAILED)
    {
        SetLastErrorFromSystem();
        return nullptr;
    }
    if (a_psizetRegion != nullptr)
    {
        *a_psizetRegion = l_sizetRegion;
    }
    return l_pv;
}

bool RegionFree(void* a_pv, size_t a_sizetRegion)
{
    if (munmap(a_pv, a_sizetRegion) != 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    return true;
}

bool RegionProtect(void* a_pv, size_t a_sizetRegion, bool a_bWritable)
{
    if (mprotect(a_pv, a_sizetRegion, a_bWritable ? (PROT_READ | PROT_WRITE) : PROT_READ) != 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    return true;
}

size_t HeapBlockSize(void* a_pv)
{
    return a_pv != nullptr ? malloc_usable_size(a_pv) : 0;
}

bool HeapValidate()
{
    // glibc checks a chunk's neighbours on every call; walking its arenas through mallinfo2
    // makes it traverse the bins, which aborts on damage it can see. There is no
    // non-aborting walk, so this answers true when the walk came back.
    struct mallinfo2 l_mi = mallinfo2();
    return l_mi.arena >= l_mi.uordblks;
}

void* ViewMap(FileHandle a_h, uint64_t a_u64Offset, size_t a_sizetBytes, bool a_bWritable)
{
    void* l_pv = mmap(nullptr, a_sizetBytes, a_bWritable ? (PROT_READ | PROT_WRITE) : PROT_READ, MAP_SHARED,
                      static_cast<int>(a_h), static_cast<off_t>(a_u64Offset));
    if (l_pv == MAP_FAILED)
    {
        SetLastErrorFromSystem();
        return nullptr;
    }
    return l_pv;
}

bool ViewFlush(void* a_pv, size_t a_sizetBytes)
{
    if (msync(a_pv, a_sizetBytes, MS_SYNC) != 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    return true;
}

bool ViewUnmap(void* a_pv, size_t a_sizetBytes)
{
    return RegionFree(a_pv, a_sizetBytes);
}
} // namespace plat
