/*
 * Compresses a buffer into a tagged stream of independently coded blocks and decompresses it
 * again. Each block is Burrows–Wheeler transformed, move-to-front coded and run-length packed
 * (method 2), or only packed (method 3), or stored raw (method 0) when packing does not shrink it.
 * The decoder undoes the same steps in reverse order. The rotation sort's arrays are owned by the
 * caller and passed through Compress into BWTTransform, which reuses them across blocks until
 * OsCompressCacheFree releases them. Header fields are written and read little-endian through the
 * byte helpers.
 */
#include "os_cosfile_compress.h"

#include "os_cosfile_bytes.h"

#include <cstring>

#include "os_coslog.h"
#include "os_cosmem.h"

namespace
{
// Eight bytes every stream begins with; CompressedOriginalSize and Decompress reject input that
// does not start with them.
const char s_acTag[8] = {'V', 'Y', 'M', 'C', 'M', 'P', '0', '1'};

// Entries of the sorted-index array: the n + 1 sorted positions, followed by the sort's
// scratch space (ranks, a second order, new ranks and the bucket counts), so that one
// allocation per stream serves every block.
constexpr size_t kSortedArrays = 5;

// Sorts the n rotations of the block by prefix doubling with counting sorts: after the
// round for length k the positions are ordered by their first 2k bytes. A round that does
// not split any class proves that the rotations still tied are equal (the block is
// periodic), so degenerate blocks stop early instead of running all rounds.
void SortRotations(const uint8_t* a_pu8, uint32_t a_n, uint32_t* a_pSa, uint32_t* a_pScratch)
{
    // The scratch holds four arrays of n + 1 entries in this order; the bucket counts need only
    // one entry per class, and there are at most n classes.
    uint32_t* l_pRank = a_pScratch;
    uint32_t* l_pOrder = l_pRank + (a_n + 1);
    uint32_t* l_pNewRank = l_pOrder + (a_n + 1);
    uint32_t* l_pCount = l_pNewRank + (a_n + 1);

    // Round zero is a counting sort by the first byte alone, which also leaves positions with
    // equal bytes in increasing order.
    uint32_t l_au32Bytes[256] = {};
    for (uint32_t i = 0; i < a_n; ++i)
    {
        ++l_au32Bytes[a_pu8[i]];
    }
    uint32_t l_u32Sum = 0;
    for (uint32_t& l_u32 : l_au32Bytes)
    {
        uint32_t l_u32Count = l_u32;
        l_u32 = l_u32Sum;
        l_u32Sum += l_u32Count;
    }
    for (uint32_t i = 0; i < a_n; ++i)
    {
        a_pSa[l_au32Bytes[a_pu8[i]]++] = i;
    }
    // Equal first bytes share a rank, and ranks run from 0 to classes - 1 in sorted order.
    uint32_t l_u32Classes = 1;
    l_pRank[a_pSa[0]] = 0;
    for (uint32_t i = 1; i < a_n; ++i)
    {
        if (a_pu8[a_pSa[i]] != a_pu8[a_pSa[i - 1]])
        {
            ++l_u32Classes;
        }
        l_pRank[a_pSa[i]] = l_u32Classes - 1;
    }

    // For aba (n = 3), round zero gives order 0, 2, 1 with ranks a = 0, b = 1. The k = 1 round
    // sorts the pairs (0,1), (0,0), (1,0) into 2, 0, 1, which makes three classes and ends the
    // loop.
    for (uint32_t l_k = 1; l_k < a_n && l_u32Classes < a_n; l_k <<= 1)
    {
        // Order by the second half: the previous order shifted back by k.
        for (uint32_t i = 0; i < a_n; ++i)
        {
            uint32_t l_p = a_pSa[i];
            // p - k wraps to p + n - k, so rotations are compared cyclically, not as suffixes.
            // Because each entry's second half starts at an already sorted position, l_pOrder is
            // ordered by bytes k to 2k.
            l_pOrder[i] = l_p >= l_k ? l_p - l_k : l_p + a_n - l_k;
        }
        // Stable counting sort by the first half's class.
        memset(l_pCount, 0, sizeof(uint32_t) * l_u32Classes);
        for (uint32_t i = 0; i < a_n; ++i)
        {
            ++l_pCount[l_pRank[l_pOrder[i]]];
        }
        l_u32Sum = 0;
        for (uint32_t c = 0; c < l_u32Classes; ++c)
        {
            uint32_t l_u32Count = l_pCount[c];
            l_pCount[c] = l_u32Sum;
            l_u32Sum += l_u32Count;
        }
        for (uint32_t i = 0; i < a_n; ++i)
        {
            uint32_t l_p = l_pOrder[i];
            // The placement is stable, so positions with an equal first-half rank keep the
            // second-half order from l_pOrder and end up ordered by both halves.
            a_pSa[l_pCount[l_pRank[l_p]]++] = l_p;
        }
        uint32_t l_u32NewClasses = 1;
        l_pNewRank[a_pSa[0]] = 0;
        for (uint32_t i = 1; i < a_n; ++i)
        {
            uint32_t l_pCur = a_pSa[i];
            uint32_t l_pPrev = a_pSa[i - 1];
            // Start of the second half, wrapped modulo n without a division.
            uint32_t l_pCur2 = l_pCur + l_k < a_n ? l_pCur + l_k : l_pCur + l_k - a_n;
            uint32_t l_pPrev2 = l_pPrev + l_k < a_n ? l_pPrev + l_k : l_pPrev + l_k - a_n;
            // Neighbours share a class only when both halves' ranks match, that is, when their
            // first 2k bytes are equal.
            if (l_pRank[l_pCur] != l_pRank[l_pPrev] || l_pRank[l_pCur2] != l_pRank[l_pPrev2])
            {
                ++l_u32NewClasses;
            }
            l_pNewRank[l_pCur] = l_u32NewClasses - 1;
        }
        // The buffers swap so that l_pRank holds the new ranks for the next round and the old
        // array becomes the next target.
        uint32_t* l_pSwap = l_pRank;
        l_pRank = l_pNewRank;
        l_pNewRank = l_pSwap;
        if (l_u32NewClasses == l_u32Classes)
        {
            break;
        }
        l_u32Classes = l_u32NewClasses;
    }
}

// The move-to-front table as every call starts it: 0, 1, ..., 255.
void IdentityTable(uint8_t* a_pu8Table)
{
    for (int i = 0; i < 256; ++i)
    {
        a_pu8Table[i] = static_cast<uint8_t>(i);
    }
}

// True when all n bytes equal the first; the common case of a block that does not is
// decided in the first few words.
bool AllBytesEqual(const uint8_t* a_pu8, size_t a_n)
{
    // Multiplying by 0x0101010101010101 repeats the first byte in all eight lanes, so XOR against
    // a word is zero only for a word made of that byte. This reads a_pu8[0], so n must be at least
    // 1.
    const uint64_t l_u64Fill = 0x0101010101010101ull * a_pu8[0];
    size_t i = 0;
    // Eight words are ORed before one test, so a 64-byte stretch costs one branch; memcpy reads
    // them without any alignment requirement.
    for (; i + 64 <= a_n; i += 64)
    {
        uint64_t l_u64Diff = 0;
        for (size_t k = 0; k < 64; k += 8)
        {
            uint64_t l_u64;
            memcpy(&l_u64, a_pu8 + i + k, sizeof(l_u64));
            l_u64Diff |= l_u64 ^ l_u64Fill;
        }
        if (l_u64Diff != 0)
        {
            return false;
        }
    }
    // The tail shorter than 64 bytes is compared byte by byte.
    for (; i < a_n; ++i)
    {
        if (a_pu8[i] != a_pu8[0])
        {
            return false;
        }
    }
    return true;
}

// Fills n + 1 entries with 0, then n - 1 down to 1, then 0 at index n; for n = 4 that is 0, 3, 2,
// 1, 0. The values depend on n.
void FillInitialOrder(uNumber_t* a_pu, uNumber_t a_n)
{
    a_pu[0] = 0;
    for (uNumber_t i = 1; i < a_n; ++i)
    {
        a_pu[i] = a_n - i;
    }
    a_pu[a_n] = 0;
}
} // namespace

// Succeeds only for a buffer that starts with the tag and is at least a full header long. It reads
// the original size from fixed offsets 16 and 20, whereas Decompress honours the header's own size
// field. A null size pointer just tests the tag.
bool CompressedOriginalSize(const uint8_t* a_pu8Compressed, uint32_t a_u32CompressedLength,
                            uint64_t* a_pu64OriginalSize)
{
    if (a_pu8Compressed == nullptr || a_u32CompressedLength < OS_COMPRESS_HEADER_SIZE ||
        memcmp(a_pu8Compressed, s_acTag, sizeof(s_acTag)) != 0)
    {
        return false;
    }
    if (a_pu64OriginalSize != nullptr)
    {
        *a_pu64OriginalSize = static_cast<uint64_t>(OsFileGetU32(a_pu8Compressed + 16)) |
                              (static_cast<uint64_t>(OsFileGetU32(a_pu8Compressed + 20)) << 32);
    }
    return true;
}

// Frees both arrays, nulls the pointers and zeroes the cached length so the next BWTTransform
// allocates afresh. Null arguments and already-null arrays are skipped, so it can be called again
// after freeing.
void OsCompressCacheFree(uNumber_t* a_puCachedLength, uNumber_t** a_ppuSorted, uNumber_t** a_ppuInitial)
{
    if (a_ppuSorted != nullptr && *a_ppuSorted != nullptr)
    {
        OS_MEM_FREE(*a_ppuSorted);
        *a_ppuSorted = nullptr;
    }
    if (a_ppuInitial != nullptr && *a_ppuInitial != nullptr)
    {
        OS_MEM_FREE(*a_ppuInitial);
        *a_ppuInitial = nullptr;
    }
    if (a_puCachedLength != nullptr)
    {
        *a_puCachedLength = 0;
    }
}

// Writes the last column of the block's sorted rotations and, in *a_puPrimaryIndex, the row of the
// rotation starting at byte 0. For aba the rotations sort as aab, aba, baa (starts 2, 0, 1),
// giving baa and primary index 1.
EOSSTS BWTTransform(uint8_t* a_pu8Output, uint32_t a_u32OutputCapacity, const uint8_t* a_pu8Input,
                    uNumber_t a_uLength, uNumber_t* a_puPrimaryIndex, uNumber_t* a_puCachedLength,
                    uNumber_t** a_ppuSorted, uNumber_t** a_ppuInitial)
{
    if (a_u32OutputCapacity < a_uLength)
    {
        OSLOG(64, "a_szOutput buffer is too small...");
        return OS_STS_FAIL;
    }
    if (a_pu8Output == nullptr || a_pu8Input == nullptr || a_puPrimaryIndex == nullptr ||
        a_puCachedLength == nullptr || a_ppuSorted == nullptr || a_ppuInitial == nullptr)
    {
        OSLOG(64, "Programmer goofed...");
        return OS_STS_FAIL;
    }
    // Rejected so that n + 1, the entry count of each array, stays within 32 bits.
    if (a_uLength == 0xFFFFFFFFu)
    {
        OSLOG(64, "Buffer overflow, need a bigger uNumber_t...");
        return OS_STS_FAIL;
    }
    if (a_uLength == 0)
    {
        *a_puPrimaryIndex = 0;
        return OS_STS_SUCCESS;
    }
    // A one-byte block is its own transform; the index is set to 1, and BWTUntransform copies
    // single bytes without reading it.
    if (a_uLength == 1)
    {
        a_pu8Output[0] = a_pu8Input[0];
        *a_puPrimaryIndex = 1;
        return OS_STS_SUCCESS;
    }

    if (*a_ppuSorted == nullptr || *a_ppuInitial == nullptr || a_uLength > *a_puCachedLength)
    {
        // A block longer than the cached arrays (never within one stream, whose first block
        // is its longest) gets new ones.
        OsCompressCacheFree(a_puCachedLength, a_ppuSorted, a_ppuInitial);
        // *a_ppuSorted holds kSortedArrays runs of n + 1 entries: first the rotation order, then
        // SortRotations' scratch.
        size_t l_sizetEntries = static_cast<size_t>(a_uLength) + 1;
        *a_ppuSorted = static_cast<uNumber_t*>(
            OS_MEM_ALLOC(l_sizetEntries * sizeof(uNumber_t) * kSortedArrays, "BWTTransform sorted"));
        *a_ppuInitial =
            static_cast<uNumber_t*>(OS_MEM_ALLOC(l_sizetEntries * sizeof(uNumber_t), "BWTTransform initial"));
        if (*a_ppuSorted == nullptr || *a_ppuInitial == nullptr)
        {
            OSLOG(64, "OsMemAlloc failed...");
            // If only one allocation succeeded, both are released and the length reset, so no
            // half-built cache remains.
            OsCompressCacheFree(a_puCachedLength, a_ppuSorted, a_ppuInitial);
            return OS_STS_FAIL;
        }
        *a_puCachedLength = a_uLength;
        FillInitialOrder(*a_ppuInitial, a_uLength);
        memcpy(*a_ppuSorted, *a_ppuInitial, l_sizetEntries * sizeof(uNumber_t));
    }
    else if (a_uLength < *a_puCachedLength)
    {
        // The cached initial array was filled for the cached length and its values depend on n. A
        // shorter block therefore refills the start of the sorted array directly, while an equal
        // length copies it.
        FillInitialOrder(*a_ppuSorted, a_uLength);
    }
    else
    {
        memcpy(*a_ppuSorted, *a_ppuInitial, (static_cast<size_t>(a_uLength) + 1) * sizeof(uNumber_t));
    }

    uNumber_t* l_puSorted = *a_ppuSorted;
    // The scratch starts right after the n + 1 order entries.
    SortRotations(a_pu8Input, a_uLength, l_puSorted, l_puSorted + (static_cast<size_t>(a_uLength) + 1));

    for (uNumber_t i = 0; i < a_uLength; ++i)
    {
        uNumber_t l_uStart = l_puSorted[i];
        // Each output byte is the one before its sorted rotation's start, wrapping to the last
        // byte for start 0; that row becomes the primary index.
        a_pu8Output[i] = a_pu8Input[l_uStart == 0 ? a_uLength - 1 : l_uStart - 1];
        if (l_uStart == 0)
        {
            *a_puPrimaryIndex = i;
        }
    }
    return OS_STS_SUCCESS;
}

EOSSTS BWTUntransform(uint8_t* a_pu8Output, uint32_t a_u32OutputCapacity, const uint8_t* a_pu8Input,
                      uNumber_t a_uLength, uNumber_t a_uPrimaryIndex)
{
    if (a_u32OutputCapacity < a_uLength)
    {
        OSLOG(64, "Output buffer is too small...");
        return OS_STS_FAIL;
    }
    if (a_uLength == 0)
    {
        return OS_STS_SUCCESS;
    }
    if (a_pu8Output == nullptr || a_pu8Input == nullptr)
    {
        OSLOG(64, "Programmer goofed...");
        return OS_STS_FAIL;
    }
    if (a_uLength == 1)
    {
        a_pu8Output[0] = a_pu8Input[0];
        return OS_STS_SUCCESS;
    }
    if (a_uPrimaryIndex >= a_uLength)
    {
        // Only damaged input names a row outside the block.
        OSLOG(1, "BWTUntransform primary index out of range...%u %u", a_uPrimaryIndex, a_uLength);
        return OS_STS_FAIL;
    }
    if (AllBytesEqual(a_pu8Input, a_uLength))
    {
        // Every rotation of a one-valued block is the block itself.
        memset(a_pu8Output, a_pu8Input[0], a_uLength);
        return OS_STS_SUCCESS;
    }
    // T and, behind it, its inverse: the block is decoded from both ends at once, forward
    // along T from the primary row and backward along the inverse, so that two independent
    // chains of loads are in flight instead of one.
    const size_t l_sizetEntries = static_cast<size_t>(a_uLength) + 1;
    uNumber_t* l_puT =
        static_cast<uNumber_t*>(OS_MEM_ALLOC(2 * l_sizetEntries * sizeof(uNumber_t), "BWTUntransform"));
    if (l_puT == nullptr)
    {
        OSLOG(64, "OsMemAlloc failed...");
        return OS_STS_FAIL;
    }
    // The inverse shares the single allocation, so the one free below releases both arrays.
    uNumber_t* l_puInverse = l_puT + l_sizetEntries;
    // Rows sorted by their first byte start at the byte's cumulative count; the k-th row of
    // a byte maps to the k-th occurrence of that byte in the last column.
    uint32_t l_au32Start[256] = {};
    for (uNumber_t i = 0; i < a_uLength; ++i)
    {
        ++l_au32Start[a_pu8Input[i]];
    }
    uint32_t l_u32Sum = 0;
    for (uint32_t& l_u32 : l_au32Start)
    {
        uint32_t l_u32Count = l_u32;
        l_u32 = l_u32Sum;
        l_u32Sum += l_u32Count;
    }
    // Walking the last column in order gives a byte's occurrences increasing rows, which pairs the
    // k-th occurrence with the k-th row of that byte.
    for (uNumber_t j = 0; j < a_uLength; ++j)
    {
        uNumber_t l_uRow = l_au32Start[a_pu8Input[j]]++;
        l_puT[l_uRow] = j;
        l_puInverse[j] = l_uRow;
    }
    // The primary row is the block itself: its first byte starts the output, its last byte
    // (the last column's) ends it, and the row of each rotation one byte further back is
    // the inverse of T at the current row.
    const uNumber_t l_uHalf = a_uLength / 2;
    // For baa with primary 1, T is 1, 2, 0 and the inverse is 2, 0, 1. Forward starts at T[1] = 2
    // and writes a at 0, backward starts at row 1 and writes a at 2, and the middle byte comes
    // from row inverse[1] = 0, giving aba.
    uNumber_t l_uForward = l_puT[a_uPrimaryIndex];
    uNumber_t l_uBackward = a_uPrimaryIndex;
    for (uNumber_t j = 0; j < l_uHalf; ++j)
    {
        a_pu8Output[j] = a_pu8Input[l_uForward];
        l_uForward = l_puT[l_uForward];
        a_pu8Output[a_uLength - 1 - j] = a_pu8Input[l_uBackward];
        l_uBackward = l_puInverse[l_uBackward];
    }
    // With odd n the backward chain has one step left, which lands on the middle byte.
    if ((a_uLength & 1) != 0)
    {
        a_pu8Output[l_uHalf] = a_pu8Input[l_uBackward];
    }
    OS_MEM_FREE(l_puT);
    return OS_STS_SUCCESS;
}

// Replaces each byte by its current index in a table that starts as the identity, then moves that
// byte to the front, so repeats become 0s. For bytes 98, 98, 97 the output is 98, 0, 98: once 98
// moves to the front, 97 sits one slot further back.
EOSSTS MoveToFront(uint8_t* a_pu8Output, uint32_t a_u32OutputCapacity, const uint8_t* a_pu8Input,
                   uint32_t a_u32Length)
{
    if (a_u32OutputCapacity < a_u32Length)
    {
        OSLOG(64, "Output buffer is too small...");
        return OS_STS_FAIL;
    }
    uint8_t l_au8Table[256];
    IdentityTable(l_au8Table);
    for (uint32_t i = 0; i < a_u32Length; ++i)
    {
        uint8_t l_u8 = a_pu8Input[i];
        // The byte is already at the front, so the table is left as it is.
        if (l_au8Table[0] == l_u8)
        {
            a_pu8Output[i] = 0;
            continue;
        }
        // memchr always finds the byte, since the table holds each of the 256 values exactly once.
        const uint8_t* l_pu8Found = static_cast<const uint8_t*>(memchr(l_au8Table, l_u8, sizeof(l_au8Table)));
        size_t l_sizetPos = static_cast<size_t>(l_pu8Found - l_au8Table);
        a_pu8Output[i] = static_cast<uint8_t>(l_sizetPos);
        // Shifts the entries before the found slot back by one, overwriting that slot, then puts
        // the byte in front.
        memmove(l_au8Table + 1, l_au8Table, l_sizetPos);
        l_au8Table[0] = l_u8;
    }
    return OS_STS_SUCCESS;
}

// Outputs the table entry at each index and moves it to the front exactly as MoveToFront did, so
// both tables stay in step and every input byte is a valid index.
EOSSTS UnmoveToFront(uint8_t* a_pu8Output, uint32_t a_u32OutputCapacity, const uint8_t* a_pu8Input,
                     uint32_t a_u32Length)
{
    if (a_u32OutputCapacity < a_u32Length)
    {
        OSLOG(64, "Output buffer is too small...");
        return OS_STS_FAIL;
    }
    uint8_t l_au8Table[256];
    IdentityTable(l_au8Table);
    uint32_t i = 0;
    while (i < a_u32Length)
    {
        uint8_t l_u8Pos = a_pu8Input[i];
        uint8_t l_u8 = l_au8Table[l_u8Pos];
        a_pu8Output[i++] = l_u8;
        if (l_u8Pos != 0)
        {
            // Position 7 would need a 64-bit mask, and 1ull << 64 is undefined, so it takes the
            // memmove path.
            if (l_u8Pos < 7)
            {
                // Positions this near the front are the common case: the first eight
                // entries move in one word (bytes 0 .. pos take the byte and the ones before
                // it, the rest stay).
                uint64_t l_u64;
                memcpy(&l_u64, l_au8Table, sizeof(l_u64));
                // For position 2 the mask is 0xFFFFFF. Lanes 3 to 7 keep their values, lanes 1 and
                // 2 take the old lanes 0 and 1, and lane 0 takes the decoded byte.
                const uint64_t l_u64Mask = (1ull << (8 * (l_u8Pos + 1))) - 1;
                l_u64 = (l_u64 & ~l_u64Mask) | ((l_u64 << 8) & l_u64Mask) | l_u8;
                memcpy(l_au8Table, &l_u64, sizeof(l_u64));
            }
            else
            {
                memmove(l_au8Table + 1, l_au8Table, l_u8Pos);
                l_au8Table[0] = l_u8;
            }
            continue;
        }
        // A zero repeats the front byte; after a transformed block such runs are long, so
        // they are copied a word at a time.
        const uint64_t l_u64Fill = 0x0101010101010101ull * l_u8;
        // Only whole groups of eight zero indices take this path; a group holding any nonzero
        // index falls back to the byte loop, which also handles the last bytes. Zeros leave the
        // table unchanged, so the fill is exact.
        while (i + 8 <= a_u32Length)
        {
            uint64_t l_u64;
            memcpy(&l_u64, a_pu8Input + i, sizeof(l_u64));
            if (l_u64 != 0)
            {
                break;
            }
            memcpy(a_pu8Output + i, &l_u64Fill, sizeof(l_u64Fill));
            i += 8;
        }
    }
    return OS_STS_SUCCESS;
}

// Each packet starts with a control byte: 0 to 127 counts the literal bytes that follow, and 128 +
// c repeats the next byte c times. l_u32Ctrl indexes the open control byte, which grows as
// literals are appended.
EOSSTS PackBits(uint8_t* a_pu8Output, uint32_t a_u32OutputCapacity, const uint8_t* a_pu8Input,
                uint32_t a_u32Length, uint32_t* a_pu32PackedLength)
{
    if (a_u32OutputCapacity < a_u32Length)
    {
        OSLOG(64, "Output buffer is too small...");
        return OS_STS_FAIL;
    }
    if (a_pu32PackedLength == nullptr || a_pu8Output == nullptr ||
        (a_pu8Input == nullptr && a_u32Length != 0))
    {
        OSLOG(64, "Programmer goofed...");
        return OS_STS_FAIL;
    }
    if (a_u32OutputCapacity == 0)
    {
        *a_pu32PackedLength = 0;
        return OS_STS_SUCCESS;
    }
    const uint32_t n = a_u32Length;
    const uint8_t* in = a_pu8Input;
    uint8_t* out = a_pu8Output;
    uint32_t l_u32Ctrl = 0;
    // w starts past the first control byte, which is set to 0 before any data.
    uint32_t w = 1;
    out[0] = 0;
    uint32_t i = 0;
    while (i < n)
    {
        // A packet needs at most a data byte and the next control byte.
        if (w + 2 > a_u32OutputCapacity)
        {
            OSLOG(64, "Output buffer is too small...");
            return OS_STS_FAIL;
        }
        if (i + 2 < n && in[i] == in[i + 1] && in[i + 1] == in[i + 2])
        {
            // An open literal packet is closed first, keeping its count.
            if (out[l_u32Ctrl] != 0)
            {
                l_u32Ctrl = w;
                out[w++] = 0;
            }
            // 129 counts in[i], and each further step counts in[p] only when it equals the next
            // byte, so a run stops one short and its last byte starts the next packet; aaa packs
            // as 130 a 1 a. 255 caps a run at 127 bytes.
            out[l_u32Ctrl] = 129;
            out[w++] = in[i];
            uint32_t p = i + 1;
            while (p + 1 < n && out[l_u32Ctrl] < 255 && in[p] == in[p + 1])
            {
                ++out[l_u32Ctrl];
                ++p;
            }
            i = p;
            // Every run is followed by a fresh control byte set to 0.
            l_u32Ctrl = w;
            out[w++] = 0;
        }
        else
        {
            // Literal bytes up to the next run of three or the packet's 127 bytes, copied at once.
            uint32_t l_u32Limit = i + (127u - out[l_u32Ctrl]);
            if (l_u32Limit > n)
            {
                l_u32Limit = n;
            }
            // The triple scan ends at n - 2, the last start with two bytes after it; if it finds
            // none, the packet takes every byte up to the limit. k always ends past i, because
            // in[i] does not start a triple in this branch.
            uint32_t l_u32Fast = (n >= 2 && n - 2 > i) ? (l_u32Limit < n - 2 ? l_u32Limit : n - 2) : i;
            uint32_t k = i;
            while (k < l_u32Fast && !(in[k] == in[k + 1] && in[k] == in[k + 2]))
            {
                ++k;
            }
            if (k == l_u32Fast)
            {
                k = l_u32Limit;
            }
            uint32_t l_u32Count = k - i;
            if (w + l_u32Count + 1 > a_u32OutputCapacity)
            {
                OSLOG(64, "Output buffer is too small...");
                return OS_STS_FAIL;
            }
            memcpy(out + w, in + i, l_u32Count);
            w += l_u32Count;
            i = k;
            out[l_u32Ctrl] = static_cast<uint8_t>(out[l_u32Ctrl] + l_u32Count);
            // A full literal packet gets a fresh control byte.
            if (out[l_u32Ctrl] == 127)
            {
                l_u32Ctrl = w;
                out[w++] = 0;
            }
        }
    }
    // A final control byte still at 0 announces nothing and is dropped; with no input, w goes from
    // 1 to 0.
    if (out[l_u32Ctrl] == 0)
    {
        --w;
    }
    *a_pu32PackedLength = w;
    return OS_STS_SUCCESS;
}

// Reverses PackBits, checking every packet against both the input left and the output room, and
// reports the bytes written.
EOSSTS UnpackBits(uint8_t* a_pu8Output, uint32_t a_u32OutputCapacity, const uint8_t* a_pu8Packed,
                  uint32_t a_u32PackedLength, uint32_t* a_pu32UnpackedLength)
{
    if (a_pu32UnpackedLength == nullptr || (a_pu8Packed == nullptr && a_u32PackedLength != 0) ||
        (a_pu8Output == nullptr && a_u32OutputCapacity != 0))
    {
        OSLOG(64, "Programmer goofed...");
        return OS_STS_FAIL;
    }
    uint32_t w = 0;
    uint32_t c = 0;
    // A packet needs its control byte and at least one more byte, so a lone trailing byte is
    // ignored; the run branch relies on this for its byte at c + 1.
    while (c + 1 < a_u32PackedLength)
    {
        uint32_t v = a_pu8Packed[c];
        if (v <= 127)
        {
            // a_u32PackedLength - c - 1 is the number of bytes after the control byte; neither
            // subtraction wraps, because c + 1 < length and w never exceeds the capacity.
            if (v > a_u32PackedLength - c - 1)
            {
                OSLOG(1, "UnpackBits failed: packet runs past the input...%u", c);
                return OS_STS_FAIL;
            }
            if (v > a_u32OutputCapacity - w)
            {
                OSLOG(1, "UnpackBits failed: output capacity exceeded...%u", c);
                return OS_STS_FAIL;
            }
            memcpy(a_pu8Output + w, a_pu8Packed + c + 1, v);
            w += v;
            c += 1 + v;
        }
        else
        {
            uint32_t l_u32Count = v - 128;
            if (l_u32Count > a_u32OutputCapacity - w)
            {
                OSLOG(1, "UnpackBits failed: output capacity exceeded...%u", c);
                return OS_STS_FAIL;
            }
            memset(a_pu8Output + w, a_pu8Packed[c + 1], l_u32Count);
            w += l_u32Count;
            // A run packet is always two bytes long whatever its count; 128 writes nothing but
            // still advances.
            c += 2;
        }
    }
    *a_pu32UnpackedLength = w;
    return OS_STS_SUCCESS;
}

// Splits the input into blocks of at most OS_COMPRESS_BLOCK_SIZE bytes and writes, after the
// stream header, each block's header (method, primary index, block length, stored length) and its
// payload. Method 2 goes through BWTTransform into the payload, MoveToFront into a_pu8Work and
// PackBits back into the payload.
EOSSTS Compress(uint8_t* a_pu8Output, uint32_t* a_pu32CompressedSize, const uint8_t* a_pu8Input,
                uint32_t a_u32InputLength, uint32_t a_u32Method, uint8_t* a_pu8Work,
                uNumber_t* a_puCachedLength, uNumber_t** a_ppuSorted, uNumber_t** a_ppuInitial)
{
    if (a_u32InputLength == 0 || a_pu8Output == nullptr || a_pu32CompressedSize == nullptr ||
        a_pu8Input == nullptr || a_pu8Work == nullptr)
    {
        OSLOG(64, "Programmer goofed...");
        return OS_STS_FAIL;
    }
    if (a_u32Method != 2 && a_u32Method != 3)
    {
        OSLOG(64, "Looks like we need to add a new compression handler...");
        return OS_STS_FAIL;
    }
    uint64_t l_u64Position = OS_COMPRESS_HEADER_SIZE;
    uint32_t l_u32Done = 0;
    while (l_u32Done < a_u32InputLength)
    {
        uint32_t l_u32Block = a_u32InputLength - l_u32Done;
        if (l_u32Block > OS_COMPRESS_BLOCK_SIZE)
        {
            l_u32Block = OS_COMPRESS_BLOCK_SIZE;
        }
        const uint8_t* l_pu8Block = a_pu8Input + l_u32Done;
        uint8_t* l_pu8Header = a_pu8Output + l_u64Position;
        uint8_t* l_pu8Payload = l_pu8Header + OS_COMPRESS_BLOCK_HEADER_SIZE;
        uint32_t l_u32Method = a_u32Method;
        uNumber_t l_uIndex = 0;
        uint32_t l_u32Packed = 0;
        if (a_u32Method == 2)
        {
            if (BWTTransform(l_pu8Payload, OS_COMPRESS_STEP_CAPACITY, l_pu8Block, l_u32Block, &l_uIndex,
                             a_puCachedLength, a_ppuSorted, a_ppuInitial) != OS_STS_SUCCESS)
            {
                OSLOG(1, "BWTTransform failed...");
                return OS_STS_FAIL;
            }
            if (MoveToFront(a_pu8Work, OS_COMPRESS_STEP_CAPACITY, l_pu8Payload, l_u32Block) != OS_STS_SUCCESS)
            {
                OSLOG(1, "MoveToFront failed...");
                return OS_STS_FAIL;
            }
            if (PackBits(l_pu8Payload, OS_COMPRESS_STEP_CAPACITY, a_pu8Work, l_u32Block, &l_u32Packed) !=
                OS_STS_SUCCESS)
            {
                OSLOG(1, "PackBits failed...");
                return OS_STS_FAIL;
            }
        }
        else if (PackBits(l_pu8Payload, OS_COMPRESS_STEP_CAPACITY, l_pu8Block, l_u32Block, &l_u32Packed) !=
                 OS_STS_SUCCESS)
        {
            OSLOG(1, "PackBits failed...");
            return OS_STS_FAIL;
        }
        // A block that does not shrink is stored as is under method 0, so no stored length exceeds
        // its block length.
        if (l_u32Packed >= l_u32Block)
        {
            memcpy(l_pu8Payload, l_pu8Block, l_u32Block);
            l_u32Method = 0;
            l_uIndex = 0;
            l_u32Packed = l_u32Block;
        }
        // The stream header is written once: tag, header size, block header size and the 64-bit
        // original length, whose high word is 0 because the input length is 32-bit.
        if (l_u32Done == 0)
        {
            memcpy(a_pu8Output, s_acTag, sizeof(s_acTag));
            OsFilePutU32(a_pu8Output + 8, OS_COMPRESS_HEADER_SIZE);
            OsFilePutU32(a_pu8Output + 12, OS_COMPRESS_BLOCK_HEADER_SIZE);
            OsFilePutU32(a_pu8Output + 16, a_u32InputLength);
            OsFilePutU32(a_pu8Output + 20, 0);
        }
        OsFilePutU32(l_pu8Header, l_u32Method);
        OsFilePutU32(l_pu8Header + 4, l_uIndex);
        OsFilePutU32(l_pu8Header + 8, l_u32Block);
        OsFilePutU32(l_pu8Header + 12, l_u32Packed);
        // Zeroes a block-header-sized span after the payload. The next block's header overwrites
        // it, but after the last block it lies past the size returned, so the output needs that
        // much room beyond the data.
        memset(l_pu8Payload + l_u32Packed, 0, OS_COMPRESS_BLOCK_HEADER_SIZE);
        l_u64Position += OS_COMPRESS_BLOCK_HEADER_SIZE + l_u32Packed;
        l_u32Done += l_u32Block;
    }
    *a_pu32CompressedSize = static_cast<uint32_t>(l_u64Position);
    return OS_STS_SUCCESS;
}

// Decodes the blocks in order, each one straight into the output after the previous, and returns
// the total written. a_pu8Work holds a method 2 block's move-to-front output, which BWTUntransform
// reads back into place.
EOSSTS Decompress(uint8_t* a_pu8Output, uint32_t a_u32OutputCapacity, uint32_t* a_pu32DecompressedSize,
                  const uint8_t* a_pu8Compressed, uint32_t a_u32CompressedLength, uint8_t* a_pu8Work)
{
    if (a_u32CompressedLength == 0 || a_pu8Compressed == nullptr || a_pu32DecompressedSize == nullptr ||
        a_pu8Work == nullptr || (a_pu8Output == nullptr && a_u32OutputCapacity != 0))
    {
        OSLOG(64, "Programmer goofed...");
        return OS_STS_FAIL;
    }
    if (a_u32CompressedLength < sizeof(s_acTag) || memcmp(a_pu8Compressed, s_acTag, sizeof(s_acTag)) != 0)
    {
        OSLOG(1, "Not a compression file...");
        return OS_STS_FAIL;
    }
    // Fields a shorter header or block header does not carry read as 0; larger ones are
    // skipped by their size fields.
    uint8_t l_au8Header[OS_COMPRESS_HEADER_SIZE] = {};
    // Input too short to carry the header size reads as size 0, which leaves every field 0 and
    // yields an empty result.
    uint32_t l_u32HeaderSize = a_u32CompressedLength >= 12 ? OsFileGetU32(a_pu8Compressed + 8) : 0;
    uint32_t l_u32Copy =
        l_u32HeaderSize < OS_COMPRESS_HEADER_SIZE ? l_u32HeaderSize : OS_COMPRESS_HEADER_SIZE;
    if (l_u32Copy > a_u32CompressedLength || l_u32HeaderSize > a_u32CompressedLength)
    {
        OSLOG(1, "Decompress failed: header runs past the input...%u", l_u32HeaderSize);
        return OS_STS_FAIL;
    }
    memcpy(l_au8Header, a_pu8Compressed, l_u32Copy);
    // A header size of 16 copies only 16 bytes, so the original size at 16 to 23 reads 0 and the
    // call returns 0 bytes.
    uint32_t l_u32BlockHeaderSize = OsFileGetU32(l_au8Header + 12);
    uint32_t l_u32BlockCopy = l_u32BlockHeaderSize < OS_COMPRESS_BLOCK_HEADER_SIZE
                                  ? l_u32BlockHeaderSize
                                  : OS_COMPRESS_BLOCK_HEADER_SIZE;
    uint64_t l_u64Original = static_cast<uint64_t>(OsFileGetU32(l_au8Header + 16)) |
                             (static_cast<uint64_t>(OsFileGetU32(l_au8Header + 20)) << 32);
    if (l_u64Original == 0)
    {
        *a_pu32DecompressedSize = 0;
        return OS_STS_SUCCESS;
    }
    if (l_u32BlockHeaderSize == 0)
    {
        // Blocks without a header would never advance.
        OSLOG(1, "Decompress failed: block header size is 0...");
        return OS_STS_FAIL;
    }

    // Blocks start where the stored header size says, which may lie past the fields read here.
    uint64_t l_u64Position = l_u32HeaderSize;
    uint32_t l_u32Written = 0;
    while (l_u64Position < a_u32CompressedLength)
    {
        uint8_t l_au8Block[OS_COMPRESS_BLOCK_HEADER_SIZE] = {};
        if (l_u64Position + l_u32BlockCopy > a_u32CompressedLength)
        {
            OSLOG(1, "Decompress failed: block header runs past the input...%llu",
                  static_cast<unsigned long long>(l_u64Position));
            return OS_STS_FAIL;
        }
        memcpy(l_au8Block, a_pu8Compressed + l_u64Position, l_u32BlockCopy);
        uint32_t l_u32Method = OsFileGetU32(l_au8Block);
        uint32_t l_u32Index = OsFileGetU32(l_au8Block + 4);
        uint32_t l_u32BlockLength = OsFileGetU32(l_au8Block + 8);
        uint32_t l_u32Stored = OsFileGetU32(l_au8Block + 12);
        // The payload starts after the stored block header size, not after the part copied.
        uint64_t l_u64Payload = l_u64Position + l_u32BlockHeaderSize;
        if (l_u64Payload + l_u32Stored > a_u32CompressedLength)
        {
            OSLOG(1, "Decompress failed: block payload runs past the input...%llu",
                  static_cast<unsigned long long>(l_u64Position));
            return OS_STS_FAIL;
        }
        const uint8_t* l_pu8Payload = a_pu8Compressed + l_u64Payload;
        uint32_t l_u32Room = a_u32OutputCapacity - l_u32Written;
        uint8_t* l_pu8Out = a_pu8Output + l_u32Written;
        uint32_t l_u32Output = 0;
        if (l_u32Method == 2 || l_u32Method == 3)
        {
            // Method 2 blocks are also capped at OS_COMPRESS_BLOCK_SIZE, because UnmoveToFront
            // writes them into a_pu8Work with that capacity.
            if (l_u32BlockLength > l_u32Room ||
                (l_u32Method == 2 && l_u32BlockLength > OS_COMPRESS_BLOCK_SIZE))
            {
                OSLOG(1, "Decompress failed: block of %u bytes does not fit...", l_u32BlockLength);
                return OS_STS_FAIL;
            }
            // Room for an overlong block so that it is reported as a wrong length.
            uint32_t l_u32Capacity =
                l_u32BlockLength + 0x100000u < l_u32Room ? l_u32BlockLength + 0x100000u : l_u32Room;
            uint32_t l_u32Unpacked = 0;
            if (UnpackBits(l_pu8Out, l_u32Capacity, l_pu8Payload, l_u32Stored, &l_u32Unpacked) !=
                OS_STS_SUCCESS)
            {
                OSLOG(1, "PackBits failed...");
                return OS_STS_FAIL;
            }
            if (l_u32Unpacked != l_u32BlockLength)
            {
                OSLOG(1, "PackBits failed: error unpacking...");
                return OS_STS_FAIL;
            }
            if (l_u32Method == 2)
            {
                // The unpacked bytes in the output are move-to-front indices; they are decoded
                // into a_pu8Work, and BWTUntransform writes the block back into the output,
                // range-checking l_u32Index.
                if (UnmoveToFront(a_pu8Work, OS_COMPRESS_BLOCK_SIZE, l_pu8Out, l_u32BlockLength) !=
                    OS_STS_SUCCESS)
                {
                    OSLOG(1, "UnmoveToFront failed...");
                    return OS_STS_FAIL;
                }
                if (BWTUntransform(l_pu8Out, l_u32Room, a_pu8Work, l_u32BlockLength, l_u32Index) !=
                    OS_STS_SUCCESS)
                {
                    OSLOG(1, "BWTUntransform failed...");
                    return OS_STS_FAIL;
                }
            }
            l_u32Output = l_u32BlockLength;
        }
        else if (l_u32Method == 0)
        {
            if (l_u32Stored > l_u32Room)
            {
                OSLOG(1, "Decompress failed: block of %u bytes does not fit...", l_u32Stored);
                return OS_STS_FAIL;
            }
            memcpy(l_pu8Out, l_pu8Payload, l_u32Stored);
            l_u32Output = l_u32Stored;
        }
        else
        {
            OSLOG(64, "Looks like we need to add a new decompression handler...%d",
                  static_cast<int>(l_u32Method));
            return OS_STS_FAIL;
        }
        l_u32Written += l_u32Output;
        // Moves past the stored header size plus the stored length; the nonzero block header size
        // keeps this advancing.
        l_u64Position = l_u64Payload + l_u32Stored;
    }
    *a_pu32DecompressedSize = l_u32Written;
    return OS_STS_SUCCESS;
}
