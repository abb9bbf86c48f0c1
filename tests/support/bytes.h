// Little-endian fields for hand-made format fixtures. Written from the format tables on
// purpose, not taken from the library, so a fixture cannot share a fault with the code it
// checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vymtest
{
using Bytes = std::vector<uint8_t>;

inline void PutU32(Bytes& a_b, uint32_t a_v)
{
    for (int i = 0; i < 4; ++i)
    {
        a_b.push_back(static_cast<uint8_t>(a_v >> (8 * i)));
    }
}

inline void PutU64(Bytes& a_b, uint64_t a_v)
{
    PutU32(a_b, static_cast<uint32_t>(a_v));
    PutU32(a_b, static_cast<uint32_t>(a_v >> 32));
}

inline uint32_t U32(const Bytes& a_b, size_t a_off)
{
    return a_b[a_off] | (a_b[a_off + 1] << 8) | (a_b[a_off + 2] << 16) |
           (static_cast<uint32_t>(a_b[a_off + 3]) << 24);
}

inline uint64_t U64(const Bytes& a_b, size_t a_off)
{
    return U32(a_b, a_off) | (static_cast<uint64_t>(U32(a_b, a_off + 4)) << 32);
}
} // namespace vymtest
