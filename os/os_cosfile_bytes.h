// Little-endian fields of the library's file formats (containers, split streams, packages),
// read and written byte by byte so that they do not depend on the host's byte order.
#pragma once

#include <cstdint>

inline void OsFilePutU32(uint8_t* a_pu8, uint32_t a_u32)
{
    for (int i = 0; i < 4; ++i)
    {
        a_pu8[i] = static_cast<uint8_t>(a_u32 >> (8 * i));
    }
}

inline uint32_t OsFileGetU32(const uint8_t* a_pu8)
{
    return static_cast<uint32_t>(a_pu8[0]) | (static_cast<uint32_t>(a_pu8[1]) << 8) |
           (static_cast<uint32_t>(a_pu8[2]) << 16) | (static_cast<uint32_t>(a_pu8[3]) << 24);
}

inline void OsFilePutU64(uint8_t* a_pu8, uint64_t a_u64)
{
    OsFilePutU32(a_pu8, static_cast<uint32_t>(a_u64));
    OsFilePutU32(a_pu8 + 4, static_cast<uint32_t>(a_u64 >> 32));
}

inline uint64_t OsFileGetU64(const uint8_t* a_pu8)
{
    return static_cast<uint64_t>(OsFileGetU32(a_pu8)) |
           (static_cast<uint64_t>(OsFileGetU32(a_pu8 + 4)) << 32);
}
