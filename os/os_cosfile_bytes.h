// Little-endian fields of the library's file formats (containers, split streams, packages),
// read and written byte by byte so that they do not depend on the host's byte order, and the
// whole-record read the stream readers share.
#pragma once

#include <cstdint>

#include "os_cosfile.h"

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

// Reads up to a_u32Bytes, going on after short reads until the end of the file. The status of
// a failing read, else success; *a_pu32Read holds the bytes read either way (fewer than asked
// at the end of the file).
inline EOSSTS OsFileReadFull(COsFile* a_posfile, void* a_pv, uint32_t a_u32Bytes, uint32_t* a_pu32Read)
{
    uint32_t l_u32Done = 0;
    while (l_u32Done < a_u32Bytes)
    {
        uint32_t l_u32Read = 0;
        EOSSTS l_eossts =
            a_posfile->Read(static_cast<uint8_t*>(a_pv) + l_u32Done, a_u32Bytes - l_u32Done, &l_u32Read);
        if (l_eossts != OS_STS_SUCCESS)
        {
            *a_pu32Read = l_u32Done;
            return l_eossts;
        }
        if (l_u32Read == 0)
        {
            break;
        }
        l_u32Done += l_u32Read;
    }
    *a_pu32Read = l_u32Done;
    return OS_STS_SUCCESS;
}
