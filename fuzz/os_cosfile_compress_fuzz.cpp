// Arbitrary bytes as a compressed container: Decompress must never read past the input nor
// write past the output it was given, whatever the headers claim.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "os_cosfile_compress.h"
#include "os_cosmem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* a_pu8Data, size_t a_sizetSize)
{
    static COsMem* s_posmem = new COsMem(OS_MEM_METHOD_MALLOC);
    (void)s_posmem;
    if (a_sizetSize == 0 || a_sizetSize > (1u << 20))
    {
        return 0;
    }
    // The caller allocates what the header announces, bounded as a real caller would.
    uint64_t l_u64Original = 0;
    uint32_t l_u32Capacity = 4096;
    if (CompressedOriginalSize(a_pu8Data, static_cast<uint32_t>(a_sizetSize), &l_u64Original) &&
        l_u64Original < (8u << 20))
    {
        l_u32Capacity = static_cast<uint32_t>(l_u64Original);
    }
    std::vector<uint8_t> l_out(l_u32Capacity);
    std::vector<uint8_t> l_work(OS_COMPRESS_BLOCK_SIZE);
    uint32_t l_u32Size = 0;
    Decompress(l_out.data(), l_u32Capacity, &l_u32Size, a_pu8Data, static_cast<uint32_t>(a_sizetSize),
               l_work.data());

    // The inverse transforms on their own, with the input as packed data.
    std::vector<uint8_t> l_unpacked(OS_COMPRESS_BLOCK_SIZE);
    uint32_t l_u32Unpacked = 0;
    UnpackBits(l_unpacked.data(), static_cast<uint32_t>(l_unpacked.size()), a_pu8Data,
               static_cast<uint32_t>(a_sizetSize), &l_u32Unpacked);
    if (a_sizetSize >= 4 && a_sizetSize <= OS_COMPRESS_BLOCK_SIZE)
    {
        uint32_t l_u32Index = a_pu8Data[0] | (a_pu8Data[1] << 8);
        BWTUntransform(l_unpacked.data(), static_cast<uint32_t>(l_unpacked.size()), a_pu8Data,
                       static_cast<uint32_t>(a_sizetSize), l_u32Index);
    }
    return 0;
}
