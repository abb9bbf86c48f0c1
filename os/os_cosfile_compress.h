// The library's compressed block container "VYMCMP01": a 24-byte header followed by blocks of
// at most 64 KiB, each stored (method 0), Burrows-Wheeler + move-to-front + run-length packed
// (method 2) or run-length packed (method 3). Everything works on memory buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os_types.h"

typedef uint32_t uNumber_t;

constexpr uint32_t OS_COMPRESS_HEADER_SIZE = 24;
constexpr uint32_t OS_COMPRESS_BLOCK_HEADER_SIZE = 16;
constexpr uint32_t OS_COMPRESS_BLOCK_SIZE = 65536;

// Capacity the compressor gives every transform step.
constexpr uint32_t OS_COMPRESS_STEP_CAPACITY = 0x110000;

// Room a caller gives Compress beyond the input length.
constexpr uint32_t OS_COMPRESS_SLACK = 0x100000;

// The Burrows-Wheeler index arrays of one stream: start as 0/null, are filled by the first
// transformed block, reused by later blocks, and released with OsCompressCacheFree.
struct OsCompressCache
{
    uNumber_t uCachedLength;
    uNumber_t* puSorted;
    uNumber_t* puInitial;
};

// Compresses a_u32InputLength bytes (method 2 or 3). The output needs at least
// 24 + 16 x blocks + input length + 16 + one block's packing overshoot (callers give
// OS_COMPRESS_SLACK more than the input); the work buffer holds one block.
EOSSTS Compress(uint8_t* a_pu8Output, uint32_t* a_pu32CompressedSize, const uint8_t* a_pu8Input,
                uint32_t a_u32InputLength, uint32_t a_u32Method, uint8_t* a_pu8Work,
                uNumber_t* a_puCachedLength, uNumber_t** a_ppuSorted, uNumber_t** a_ppuInitial);

// Restores a container. Never reads past a_u32CompressedLength nor writes past
// a_u32OutputCapacity (the uncompressed size of the header is what callers allocate); the
// work buffer holds one block.
EOSSTS Decompress(uint8_t* a_pu8Output, uint32_t a_u32OutputCapacity, uint32_t* a_pu32DecompressedSize,
                  const uint8_t* a_pu8Compressed, uint32_t a_u32CompressedLength, uint8_t* a_pu8Work);

// The uncompressed size a container announces; false when the buffer is not a container.
bool CompressedOriginalSize(const uint8_t* a_pu8Compressed, uint32_t a_u32CompressedLength,
                            uint64_t* a_pu64OriginalSize);

EOSSTS BWTTransform(uint8_t* a_pu8Output, uint32_t a_u32OutputCapacity, const uint8_t* a_pu8Input,
                    uNumber_t a_uLength, uNumber_t* a_puPrimaryIndex, uNumber_t* a_puCachedLength,
                    uNumber_t** a_ppuSorted, uNumber_t** a_ppuInitial);
EOSSTS BWTUntransform(uint8_t* a_pu8Output, uint32_t a_u32OutputCapacity, const uint8_t* a_pu8Input,
                      uNumber_t a_uLength, uNumber_t a_uPrimaryIndex);
EOSSTS MoveToFront(uint8_t* a_pu8Output, uint32_t a_u32OutputCapacity, const uint8_t* a_pu8Input,
                   uint32_t a_u32Length);
EOSSTS UnmoveToFront(uint8_t* a_pu8Output, uint32_t a_u32OutputCapacity, const uint8_t* a_pu8Input,
                     uint32_t a_u32Length);
EOSSTS PackBits(uint8_t* a_pu8Output, uint32_t a_u32OutputCapacity, const uint8_t* a_pu8Input,
                uint32_t a_u32Length, uint32_t* a_pu32PackedLength);
EOSSTS UnpackBits(uint8_t* a_pu8Output, uint32_t a_u32OutputCapacity, const uint8_t* a_pu8Packed,
                  uint32_t a_u32PackedLength, uint32_t* a_pu32UnpackedLength);

// Releases a stream's index arrays through the tracked allocator and zeroes the cache.
void OsCompressCacheFree(uNumber_t* a_puCachedLength, uNumber_t** a_ppuSorted, uNumber_t** a_ppuInitial);
