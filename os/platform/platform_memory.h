// Memory from the system: pages, regions, protections, allocator block sizes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform_file.h"

namespace plat
{
// The page size, and the granularity at which regions are placed.
uint32_t PageSize();
uint32_t AllocationGranularity();

// Committed read-write region of at least a_sizetBytes, zero-filled, whole pages.
// Null on failure. *a_psizetRegion receives the region's size.
void* RegionAllocate(size_t a_sizetBytes, size_t* a_psizetRegion);
bool RegionFree(void* a_pv, size_t a_sizetRegion);

// Protection of a whole region: read-only or read-write.
bool RegionProtect(void* a_pv, size_t a_sizetRegion, bool a_bWritable);

// The usable size of a block from the C run-time allocator (at least what was asked).
size_t HeapBlockSize(void* a_pv);

// Checks the C run-time heap as far as the platform can; false when it found damage.
bool HeapValidate();

// Views of files: a_sizetBytes from a_u64Offset (a multiple of AllocationGranularity) of an
// open file, shared with the file, read-only or read-write. Null on failure.
void* ViewMap(FileHandle a_h, uint64_t a_u64Offset, size_t a_sizetBytes, bool a_bWritable);
// Writes a view's changed pages back to its file.
bool ViewFlush(void* a_pv, size_t a_sizetBytes);
bool ViewUnmap(void* a_pv, size_t a_sizetBytes);
} // namespace plat
