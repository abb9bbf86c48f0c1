// Bit-level set, copy and dump over byte buffers, bits numbered from the most significant bit
// of the first byte.
#include <cstring>
#include <string>

#include "os_coslog.h"
#include "os_cosmem.h"

namespace
{
// The byte is a_u64Bit / 8 and the mask is 0x80 shifted right by a_u64Bit % 8, so bit 9 reads mask
// 0x40 of byte 1. There is no bounds check: every caller first passes the range through RangeFits.
inline bool BitGet(const uint8_t* a_pu8, uint64_t a_u64Bit)
{
    return (a_pu8[a_u64Bit / 8] & (0x80u >> (a_u64Bit % 8))) != 0;
}

// Only the addressed bit changes; the other seven bits of its byte are kept by OR-ing or AND-ing a
// single mask.
inline void BitPut(uint8_t* a_pu8, uint64_t a_u64Bit, bool a_bOn)
{
    uint8_t l_u8Mask = static_cast<uint8_t>(0x80u >> (a_u64Bit % 8));
    if (a_bOn)
    {
        a_pu8[a_u64Bit / 8] |= l_u8Mask;
    }
    else
    {
        a_pu8[a_u64Bit / 8] &= static_cast<uint8_t>(~l_u8Mask);
    }
}

// First bit + count within size bytes, without overflowing on the way.
inline bool RangeFits(uint64_t a_u64Size, uint64_t a_u64FirstBit, uint64_t a_u64Bits)
{
    // When size * 8 would overflow, every bit number a uint64_t can hold lies inside the buffer,
    // so the only test left is that first + count does not wrap.
    if (a_u64Size > UINT64_MAX / 8)
    {
        return a_u64FirstBit <= UINT64_MAX - a_u64Bits;
    }
    uint64_t l_u64Total = a_u64Size * 8;
    // Subtracting instead of adding keeps the sum from wrapping. Example: size 2 is 16 bits, and
    // with first bit 10, a count of 6 fits (6 <= 6) while 7 is refused.
    return a_u64FirstBit <= l_u64Total && a_u64Bits <= l_u64Total - a_u64FirstBit;
}

// One ruler or bit row: a blank after every 8 characters.
std::string Grouped(const std::string& a_szRow)
{
    // Example: the row "0123456789" becomes "01234567 89". The reserve leaves room for one blank
    // per 8 characters, so the string does not reallocate while it grows.
    std::string l_sz;
    l_sz.reserve(a_szRow.size() + a_szRow.size() / 8 + 1);
    for (size_t l_i = 0; l_i < a_szRow.size(); ++l_i)
    {
        if (l_i != 0 && l_i % 8 == 0)
        {
            l_sz += ' ';
        }
        l_sz += a_szRow[l_i];
    }
    return l_sz;
}
} // namespace

EOSSTS OsMemSetBits(void* a_pvBuffer, uint64_t a_u64Size, uint64_t a_u64FirstBit, uint64_t a_u64Bits,
                    uint32_t a_u32Value)
{
    // A count of zero is refused as a failure, not taken as a no-op, and the buffer is left
    // untouched.
    if (a_pvBuffer == nullptr || a_u64Size == 0 || a_u64Bits == 0 ||
        !RangeFits(a_u64Size, a_u64FirstBit, a_u64Bits))
    {
        OSLOG(64, "OsMemCpyBits failed...%p %d %d %d %d", a_pvBuffer, static_cast<int>(a_u64Size),
              static_cast<int>(a_u64FirstBit), static_cast<int>(a_u64Bits), static_cast<int>(a_u32Value));
        return OS_STS_FAIL;
    }
    uint8_t* l_pu8 = static_cast<uint8_t*>(a_pvBuffer);
    // When both the start and the count are whole bytes, a memset does the work, and any nonzero
    // a_u32Value gives ones. Example: first bit 8 with 16 bits sets bytes 1 and 2 to 0xFF.
    if (a_u64FirstBit % 8 == 0 && a_u64Bits % 8 == 0)
    {
        std::memset(l_pu8 + a_u64FirstBit / 8, a_u32Value != 0 ? 0xFF : 0x00, a_u64Bits / 8);
        return OS_STS_SUCCESS;
    }
    // Otherwise the bits are set one by one. Example: first bit 3 with a count of 2 touches masks
    // 0x10 and 0x08 of byte 0.
    for (uint64_t l_u64 = 0; l_u64 < a_u64Bits; ++l_u64)
    {
        BitPut(l_pu8, a_u64FirstBit + l_u64, a_u32Value != 0);
    }
    return OS_STS_SUCCESS;
}

EOSSTS OsMemCpyBits(void* a_pvDst, uint64_t a_u64DstSize, uint64_t a_u64DstBit, const void* a_pvSrc,
                    uint64_t a_u64SrcSize, uint64_t a_u64SrcBit, uint64_t a_u64Bits)
{
    if (a_pvDst == nullptr || a_pvSrc == nullptr || a_u64DstSize == 0 || a_u64SrcSize == 0 ||
        a_u64Bits == 0 || !RangeFits(a_u64DstSize, a_u64DstBit, a_u64Bits) ||
        !RangeFits(a_u64SrcSize, a_u64SrcBit, a_u64Bits))
    {
        // The last two figures are the bit each range would end at.
        OSLOG(64, "OsMemCpyBits failed...%p %d %d %p %d %d %d %d %d", a_pvDst, static_cast<int>(a_u64DstSize),
              static_cast<int>(a_u64DstBit), a_pvSrc, static_cast<int>(a_u64SrcSize),
              static_cast<int>(a_u64SrcBit), static_cast<int>(a_u64Bits),
              static_cast<int>(a_u64DstBit + a_u64Bits), static_cast<int>(a_u64SrcBit + a_u64Bits));
        return OS_STS_FAIL;
    }
    uint8_t* l_pu8Dst = static_cast<uint8_t*>(a_pvDst);
    const uint8_t* l_pu8Src = static_cast<const uint8_t*>(a_pvSrc);
    // The byte-aligned case uses memmove, so overlapping byte ranges still copy correctly.
    if (a_u64DstBit % 8 == 0 && a_u64SrcBit % 8 == 0 && a_u64Bits % 8 == 0)
    {
        std::memmove(l_pu8Dst + a_u64DstBit / 8, l_pu8Src + a_u64SrcBit / 8, a_u64Bits / 8);
        return OS_STS_SUCCESS;
    }
    // Overlapping ranges in one buffer are copied from the end when the destination is behind.
    bool l_bBackward = l_pu8Dst == l_pu8Src && a_u64DstBit > a_u64SrcBit;
    for (uint64_t l_u64 = 0; l_u64 < a_u64Bits; ++l_u64)
    {
        // Walking from the last bit reads each source bit before it is overwritten. Example: in
        // one buffer, copying 3 bits from bit 0 to bit 1 forward would write bit 1 and then read
        // that new value into bit 2.
        uint64_t l_u64Index = l_bBackward ? a_u64Bits - 1 - l_u64 : l_u64;
        BitPut(l_pu8Dst, a_u64DstBit + l_u64Index, BitGet(l_pu8Src, a_u64SrcBit + l_u64Index));
    }
    return OS_STS_SUCCESS;
}

EOSSTS OsMemDumpBits(const void* a_pvBuffer, uint64_t a_u64Size, uint64_t a_u64FirstBit, uint64_t a_u64Bits,
                     bool a_bRuler)
{
    uint64_t l_u64Bits = a_u64Bits;
    // A count of 0 means from the first bit to the end. Example: size 2 with first bit 5 gives 11
    // bits. If the first bit lies past the end, the count stays 0 and RangeFits refuses it.
    if (l_u64Bits == 0 && a_u64Size != 0 && a_u64Size <= UINT64_MAX / 8 && a_u64FirstBit <= a_u64Size * 8)
    {
        l_u64Bits = a_u64Size * 8 - a_u64FirstBit;
    }
    if (a_pvBuffer == nullptr || a_u64Size == 0 || !RangeFits(a_u64Size, a_u64FirstBit, l_u64Bits))
    {
        OSLOG(64, "OsMemCpyBits failed...%p %d %d %d %s %d", a_pvBuffer, static_cast<int>(a_u64Size),
              static_cast<int>(a_u64FirstBit), static_cast<int>(a_u64Bits), a_bRuler ? "ruler" : "noruler",
              static_cast<int>(a_u64FirstBit + l_u64Bits));
        return OS_STS_FAIL;
    }
    // Without a logger, or when the first bit sits exactly at the end, nothing is shown and
    // success is returned.
    if (g_poslog == nullptr || l_u64Bits == 0)
    {
        return OS_STS_SUCCESS;
    }
    const uint8_t* l_pu8 = static_cast<const uint8_t*>(a_pvBuffer);
    // The ruler prints each bit number as hundreds, tens and units digits in columns. Whether the
    // hundreds and tens rows appear depends on the count, not on the numbers. Example: 10 bits
    // from 95 print tens "99999 00000" (grouped) and units "56789 01234", but no hundreds row.
    if (a_bRuler)
    {
        std::string l_szHundreds, l_szTens, l_szUnits;
        for (uint64_t l_u64 = 0; l_u64 < l_u64Bits; ++l_u64)
        {
            uint64_t l_u64Number = a_u64FirstBit + l_u64;
            l_szHundreds += static_cast<char>('0' + (l_u64Number / 100) % 10);
            l_szTens += static_cast<char>('0' + (l_u64Number / 10) % 10);
            l_szUnits += static_cast<char>('0' + l_u64Number % 10);
        }
        if (l_u64Bits >= 100)
        {
            OSLOG(1, "dspbits>>> %s", Grouped(l_szHundreds).c_str());
        }
        if (l_u64Bits >= 10)
        {
            OSLOG(1, "dspbits>>> %s", Grouped(l_szTens).c_str());
        }
        OSLOG(1, "dspbits>>> %s", Grouped(l_szUnits).c_str());
        // The tilde row is grouped the same way as the bit row, so its columns line up with the
        // ruler.
        OSLOG(1, "dspbits>>> %s", Grouped(std::string(l_u64Bits, '~')).c_str());
    }
    std::string l_szBits;
    for (uint64_t l_u64 = 0; l_u64 < l_u64Bits; ++l_u64)
    {
        l_szBits += BitGet(l_pu8, a_u64FirstBit + l_u64) ? '1' : '0';
    }
    OSLOG(1, "dspbits>>> %s", Grouped(l_szBits).c_str());
    return OS_STS_SUCCESS;
}
