// Split streams "VYMSPL01": one file compressed in chunks of 32 MiB, each chunk a compressed
// container, so that a file of any size passes through fixed buffers.
#include <cstring>

#include "os_cosfile.h"
#include "os_cosfile_bytes.h"
#include "os_cosfile_compress.h"
#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cosstring.h"

namespace
{
// Every stream starts with these 8 bytes, and OsFileJoin rejects input whose first 8 bytes differ.
const char s_acSplitTag[8] = {'V', 'Y', 'M', 'S', 'P', 'L', '0', '1'};
// Header layout: tag at 0, header size at 8, chunk-header size at 12, original size (64 bits) at
// 16, chunk size at 24, which gives 28 bytes. Both sizes are written into the stream so that a
// reader can skip fields it does not know.
constexpr uint32_t kHeaderSize = 28;
// Each chunk is preceded by a 4-byte field that holds its compressed length.
constexpr uint32_t kChunkHeaderSize = 4;
constexpr uint32_t kChunkSize = 33554432; // 32 MiB
constexpr uint32_t kSlack = 1048576;      // 1 MiB
// The compressed and work buffers take 34603008 bytes: one full chunk plus 1 MiB of room.
constexpr uint32_t kWorkSize = kChunkSize + kSlack;
// Text files above this size (134217728 bytes) are packed with method 3 like any other data.
constexpr uint64_t kTextLimit = 134217728; // 128 MiB

// Reports to the caller's callback; returns 0 to go on or the callback's cancel value.
uint32_t Report(OsFileProgressCallback a_pfnProgress, OsFileProgress* a_posfileprogress, const char* a_szFile,
                uint64_t a_u64FileBytes, uint64_t a_u64StepBytes, uint64_t a_u64DoneAdd)
{
    // Without a callback or a progress record nothing is reported, and 0 lets the caller's loop go
    // on.
    if (a_pfnProgress == nullptr || a_posfileprogress == nullptr)
    {
        return 0;
    }
    // The name is truncated to fit szCurrentFile and is always terminated.
    SStrNcpy(a_posfileprogress->szCurrentFile, sizeof(a_posfileprogress->szCurrentFile), a_szFile,
             sizeof(a_posfileprogress->szCurrentFile) - 1);
    a_posfileprogress->u64FileBytes = a_u64FileBytes;
    a_posfileprogress->u64FileStepBytes = a_u64StepBytes;
    // Done bytes accumulate across calls: callers pass only the amount to add, not a running
    // total.
    a_posfileprogress->u64DoneBytes += a_u64DoneAdd;
    // Callers cast a nonzero result to EOSSTS, so a cancel ends their loop and becomes their
    // return status.
    uint32_t l_u32Cancel = a_pfnProgress(a_posfileprogress);
    if (l_u32Cancel != 0)
    {
        OSLOG(4, "Cancel requested...<%s>", a_szFile);
    }
    return l_u32Cancel;
}

// Text files keep the Burrows-Wheeler method where it pays; busy trace logs and all other
// data use the cheaper packing.
uint32_t ChooseMethod(const char* a_szFilename, uint64_t a_u64Size)
{
    // A name longer than the buffer is truncated, and an extension that falls past the cut is then
    // not seen.
    char l_szLower[OS_PATH_SIZE * 2];
    SStrNcpy(l_szLower, sizeof(l_szLower), a_szFilename, sizeof(l_szLower) - 1);
    // Only ASCII letters are lowered, which is enough for the fixed extensions and markers
    // compared below.
    for (char* l_pc = l_szLower; *l_pc != 0; ++l_pc)
    {
        if (*l_pc >= 'A' && *l_pc <= 'Z')
        {
            *l_pc = static_cast<char>(*l_pc - 'A' + 'a');
        }
    }
    // The last dot anywhere in the path counts. "Trace_A.LOG" gives ".log", and "dir.v1/readme"
    // gives ".v1/readme", which is not text and so gets method 3.
    const char* l_szExt = strrchr(l_szLower, '.');
    if (l_szExt == nullptr)
    {
        return 3;
    }
    bool l_bText = strcmp(l_szExt, ".ini") == 0 || strcmp(l_szExt, ".log") == 0 ||
                   strcmp(l_szExt, ".profile") == 0 || strcmp(l_szExt, ".txt") == 0 ||
                   strcmp(l_szExt, ".xml") == 0;
    // For example, a 200 MiB ".txt" file gets method 3 because it is above kTextLimit.
    if (!l_bText || a_u64Size > kTextLimit)
    {
        return 3;
    }
    // The markers are searched in the whole lowercased path, directories included, so
    // "/x/dsplogs/a.log" also gets method 3.
    if (strcmp(l_szExt, ".log") == 0 &&
        (strstr(l_szLower, "trace_") != nullptr || strstr(l_szLower, "dsp") != nullptr))
    {
        return 3;
    }
    return 2;
}

// A short write counts as failure even when Write itself succeeded, so callers need to check only
// the status.
EOSSTS WriteAll(COsFile* a_posfile, const void* a_pv, uint32_t a_u32Bytes, const char* a_szName)
{
    uint32_t l_u32Written = 0;
    EOSSTS l_eossts = a_posfile->Write(a_pv, a_u32Bytes, &l_u32Written);
    if (l_eossts == OS_STS_SUCCESS && l_u32Written != a_u32Bytes)
    {
        l_eossts = OS_STS_FAIL;
    }
    if (l_eossts != OS_STS_SUCCESS)
    {
        OSLOG(1, "Write failed...<%s>", a_szName);
    }
    return l_eossts;
}

// The caller supplies the chunk size: OsFileSplit passes 0 for streams of 0 or 1 byte and
// kChunkSize for all others.
void WriteHeader(uint8_t* a_pu8Header, uint64_t a_u64Size, uint32_t a_u32ChunkSize)
{
    memcpy(a_pu8Header, s_acSplitTag, sizeof(s_acSplitTag));
    OsFilePutU32(a_pu8Header + 8, kHeaderSize);
    OsFilePutU32(a_pu8Header + 12, kChunkHeaderSize);
    OsFilePutU64(a_pu8Header + 16, a_u64Size);
    OsFilePutU32(a_pu8Header + 24, a_u32ChunkSize);
}
} // namespace

EOSSTS OsFileSplit(COsFile* a_posfileOut, uint64_t* a_pu64Bytes, const char* a_szFilename,
                   uint32_t a_u32Method, OsFileProgressCallback a_pfnProgress,
                   OsFileProgress* a_posfileprogress)
{
    // The count is zeroed before the argument checks, so a non-null counter reads 0 after a
    // bad-argument return.
    if (a_pu64Bytes != nullptr)
    {
        *a_pu64Bytes = 0;
    }
    if (a_posfileOut == nullptr || a_pu64Bytes == nullptr || a_szFilename == nullptr)
    {
        OSLOG(64, "OsFileSplit: null argument...%p %p %p", static_cast<void*>(a_posfileOut),
              static_cast<void*>(a_pu64Bytes), static_cast<const void*>(a_szFilename));
        return OS_STS_BADARG;
    }
    // The source is opened read-only with read sharing and is closed on every path once the
    // buffers are in use.
    COsFile l_osfileSource;
    EOSSTS l_eossts =
        l_osfileSource.Open(a_szFilename, EOSFILEOPEN_EXISTING, EOSFILEACCESS_READ, EOSFILESHARE_READ);
    if (l_eossts != OS_STS_SUCCESS)
    {
        OSLOG(1, "Open failed...<%s>", a_szFilename);
        return l_eossts;
    }
    uint64_t l_u64Size = 0;
    l_eossts = l_osfileSource.Size64(&l_u64Size);
    if (l_eossts != OS_STS_SUCCESS)
    {
        OSLOG(1, "Size64 failed...<%s>", a_szFilename);
        return l_eossts;
    }
    // The read buffer is allocated for every size, even the one-byte path, and it is freed
    // unconditionally at the end.
    uint8_t* l_pu8Read = static_cast<uint8_t*>(OS_MEM_ALLOC(kChunkSize, "OsFileSplit read"));
    if (l_pu8Read == nullptr)
    {
        OSLOG(1, "OsMemAlloc failed...");
        return OS_STS_FAIL;
    }
    // Method 1 asks for an automatic choice by name and size. Any other value goes to Compress
    // unchanged.
    uint32_t l_u32Method = a_u32Method == 1 ? ChooseMethod(a_szFilename, l_u64Size) : a_u32Method;
    uint8_t l_au8Header[kHeaderSize];
    uint8_t* l_pu8Packed = nullptr;
    uint8_t* l_pu8Work = nullptr;
    // A compression cache that Compress may fill on the first chunk and reuse for later ones.
    // OsCompressCacheFree releases it after the loop.
    uNumber_t l_uCachedLength = 0;
    uNumber_t* l_puSorted = nullptr;
    uNumber_t* l_puInitial = nullptr;

    // Streams of 0 or 1 byte are stored raw: a header with chunk size 0, a 4-byte field that holds
    // the size itself, and then the byte, if there is one. This gives 32 bytes of output for an
    // empty file and 33 bytes for a one-byte file.
    if (l_u64Size <= 1)
    {
        WriteHeader(l_au8Header, l_u64Size, 0);
        l_eossts = WriteAll(a_posfileOut, l_au8Header, kHeaderSize, a_szFilename);
        if (l_eossts == OS_STS_SUCCESS)
        {
            *a_pu64Bytes += kHeaderSize;
            uint8_t l_au8Size[4];
            OsFilePutU32(l_au8Size, static_cast<uint32_t>(l_u64Size));
            l_eossts = WriteAll(a_posfileOut, l_au8Size, 4, a_szFilename);
        }
        if (l_eossts == OS_STS_SUCCESS)
        {
            *a_pu64Bytes += 4;
            if (l_u64Size == 1)
            {
                uint32_t l_u32Read = 0;
                l_eossts = OsFileReadFull(&l_osfileSource, l_pu8Read, 1, &l_u32Read);
                if (l_eossts != OS_STS_SUCCESS || l_u32Read != 1)
                {
                    OSLOG(1, "Read failed...<%s>", a_szFilename);
                    l_eossts = OS_STS_FAIL;
                }
                else if ((l_eossts = WriteAll(a_posfileOut, l_pu8Read, 1, a_szFilename)) == OS_STS_SUCCESS)
                {
                    *a_pu64Bytes += 1;
                }
            }
        }
        if (l_eossts == OS_STS_SUCCESS)
        {
            // A single report covers the whole file: its size is both the step and the amount
            // added to done.
            l_eossts = static_cast<EOSSTS>(
                Report(a_pfnProgress, a_posfileprogress, a_szFilename, l_u64Size, l_u64Size, l_u64Size));
        }
    }
    else
    {
        l_pu8Packed = static_cast<uint8_t*>(OS_MEM_ALLOC(kWorkSize, "OsFileSplit compressed"));
        l_pu8Work = static_cast<uint8_t*>(OS_MEM_ALLOC(kWorkSize, "OsFileSplit work"));
        if (l_pu8Packed == nullptr || l_pu8Work == nullptr)
        {
            OSLOG(1, "OsMemAlloc failed...");
            l_eossts = OS_STS_FAIL;
        }
        else
        {
            // An opening report with step 0 and nothing added, so that a cancel here stops the
            // work before any read.
            l_eossts =
                static_cast<EOSSTS>(Report(a_pfnProgress, a_posfileprogress, a_szFilename, l_u64Size, 0, 0));
        }
        uint64_t l_u64Done = 0;
        while (l_eossts == OS_STS_SUCCESS && l_u64Done < l_u64Size)
        {
            // Full chunks until the tail: an 80 MiB file gives chunks of 32, 32 and 16 MiB.
            uint32_t l_u32Chunk = l_u64Size - l_u64Done < kChunkSize
                                      ? static_cast<uint32_t>(l_u64Size - l_u64Done)
                                      : kChunkSize;
            // Each chunk is reported, and counted as done, before it is read, so a cancel stops
            // the work ahead of that chunk's read.
            l_eossts = static_cast<EOSSTS>(
                Report(a_pfnProgress, a_posfileprogress, a_szFilename, l_u64Size, l_u32Chunk, l_u32Chunk));
            if (l_eossts != OS_STS_SUCCESS)
            {
                break;
            }
            uint32_t l_u32Read = 0;
            l_eossts = OsFileReadFull(&l_osfileSource, l_pu8Read, l_u32Chunk, &l_u32Read);
            // A short read, for example from a file that shrank after Size64, fails the split
            // instead of packing fewer bytes than the header declares.
            if (l_eossts != OS_STS_SUCCESS || l_u32Read != l_u32Chunk)
            {
                OSLOG(1, "Read failed...<%s>", a_szFilename);
                l_eossts = OS_STS_FAIL;
                break;
            }
            uint32_t l_u32Packed = 0;
            if (Compress(l_pu8Packed, &l_u32Packed, l_pu8Read, l_u32Chunk, l_u32Method, l_pu8Work,
                         &l_uCachedLength, &l_puSorted, &l_puInitial) != OS_STS_SUCCESS)
            {
                OSLOG(1, "Compress failed...<%s>", a_szFilename);
                l_eossts = OS_STS_FAIL;
                break;
            }
            // The header is written only after the first chunk has compressed, so a failure on the
            // first read or compression leaves the output untouched.
            if (l_u64Done == 0)
            {
                // The header always records kChunkSize, even for a 5 MiB file made of a single 5
                // MiB chunk.
                WriteHeader(l_au8Header, l_u64Size, kChunkSize);
                if ((l_eossts = WriteAll(a_posfileOut, l_au8Header, kHeaderSize, a_szFilename)) !=
                    OS_STS_SUCCESS)
                {
                    break;
                }
                *a_pu64Bytes += kHeaderSize;
            }
            uint8_t l_au8Length[4];
            OsFilePutU32(l_au8Length, l_u32Packed);
            if ((l_eossts = WriteAll(a_posfileOut, l_au8Length, 4, a_szFilename)) != OS_STS_SUCCESS ||
                (l_eossts = WriteAll(a_posfileOut, l_pu8Packed, l_u32Packed, a_szFilename)) != OS_STS_SUCCESS)
            {
                break;
            }
            *a_pu64Bytes += 4 + static_cast<uint64_t>(l_u32Packed);
            l_u64Done += l_u32Chunk;
        }
    }
    // Bytes already written stay in a_posfileOut on failure, and *a_pu64Bytes counts them.
    l_osfileSource.Close();
    OsCompressCacheFree(&l_uCachedLength, &l_puSorted, &l_puInitial);
    OS_MEM_FREE(l_pu8Read);
    if (l_pu8Packed != nullptr)
    {
        OS_MEM_FREE(l_pu8Packed);
    }
    if (l_pu8Work != nullptr)
    {
        OS_MEM_FREE(l_pu8Work);
    }
    return l_eossts;
}

// Reverses OsFileSplit. It reads the header, creates a_szFilename, and restores raw or compressed
// chunks into it, deleting that file on any failure.
EOSSTS OsFileJoin(const char* a_szFilename, uint64_t* a_pu64Bytes, COsFile* a_posfileIn,
                  OsFileProgressCallback a_pfnProgress, OsFileProgress* a_posfileprogress)
{
    if (a_pu64Bytes != nullptr)
    {
        *a_pu64Bytes = 0;
    }
    if (a_szFilename == nullptr || a_pu64Bytes == nullptr || a_posfileIn == nullptr)
    {
        OSLOG(64, "OsFileJoin: null argument...%p %p %p", static_cast<const void*>(a_szFilename),
              static_cast<void*>(a_pu64Bytes), static_cast<void*>(a_posfileIn));
        return OS_STS_BADARG;
    }
    uint8_t l_au8Header[kHeaderSize] = {};
    uint32_t l_u32Read = 0;
    // Only the fixed 16 bytes are read at first, to learn the declared header and chunk-header
    // sizes before the rest of the header is read.
    if (OsFileReadFull(a_posfileIn, l_au8Header, 16, &l_u32Read) != OS_STS_SUCCESS || l_u32Read != 16)
    {
        OSLOG(1, "Read failed...");
        return OS_STS_FAIL;
    }
    if (memcmp(l_au8Header, s_acSplitTag, sizeof(s_acSplitTag)) != 0)
    {
        OSLOG(1, "Not a split file...");
        return OS_STS_FAIL;
    }
    uint32_t l_u32HeaderField = OsFileGetU32(l_au8Header + 8);
    uint32_t l_u32ChunkHeaderField = OsFileGetU32(l_au8Header + 12);
    // Declared sizes are clamped to what this code reads. A header field of 36 reads 28 bytes and
    // skips 8. A field of 24 reads 24 bytes, and the chunk size at offset 24 stays 0.
    uint32_t l_u32HeaderRead = l_u32HeaderField < kHeaderSize ? l_u32HeaderField : kHeaderSize;
    uint32_t l_u32ChunkHeaderRead =
        l_u32ChunkHeaderField < kChunkHeaderSize ? l_u32ChunkHeaderField : kChunkHeaderSize;
    // Seeks back to the start of the header so that the whole header, tag included, is read again
    // at its declared length.
    if (a_posfileIn->SetFilePointer64(EOSFILEPOINTER_CURRENT, -16) != OS_STS_SUCCESS)
    {
        OSLOG(1, "SetFilePointer64 failed...");
        return OS_STS_FAIL;
    }
    // Clearing the buffer makes any field beyond a short header read as zero instead of leftover
    // bytes.
    memset(l_au8Header, 0, sizeof(l_au8Header));
    if (OsFileReadFull(a_posfileIn, l_au8Header, l_u32HeaderRead, &l_u32Read) != OS_STS_SUCCESS ||
        l_u32Read != l_u32HeaderRead)
    {
        OSLOG(1, "Read failed...");
        return OS_STS_FAIL;
    }
    // Skips header bytes past the 28 this code knows, so the first chunk field is read at the
    // right offset.
    if (l_u32HeaderField > kHeaderSize &&
        a_posfileIn->SetFilePointer64(EOSFILEPOINTER_CURRENT,
                                      static_cast<int64_t>(l_u32HeaderField - kHeaderSize)) != OS_STS_SUCCESS)
    {
        OSLOG(1, "SetFilePointer64 failed...");
        return OS_STS_FAIL;
    }
    uint64_t l_u64Size = OsFileGetU64(l_au8Header + 16);
    uint32_t l_u32ChunkSize = OsFileGetU32(l_au8Header + 24);
    // Writers cut at 32 MiB; a larger chunk size would make the buffers below unbounded.
    if (l_u32ChunkSize > kChunkSize || (l_u64Size > 1 && l_u32ChunkSize == 0))
    {
        OSLOG(1, "Error reading chunk...");
        return OS_STS_FAIL;
    }

    COsFile l_osfileOut;
    EOSSTS l_eossts =
        l_osfileOut.Open(a_szFilename, EOSFILEOPEN_NEW, EOSFILEACCESS_WRITE, EOSFILESHARE_WRITE);
    if (l_eossts != OS_STS_SUCCESS)
    {
        OSLOG(1, "Open failed...<%s>", a_szFilename);
        return l_eossts;
    }
    // With the chunk size capped at kChunkSize, each buffer stays at most 33 MiB. A raw stream
    // with chunk size 0 gets 1 MiB.
    uint32_t l_u32Capacity = l_u32ChunkSize + kSlack;
    uint8_t* l_pu8In = static_cast<uint8_t*>(OS_MEM_ALLOC(l_u32Capacity, "OsFileJoin input"));
    uint8_t* l_pu8Out = nullptr;
    uint8_t* l_pu8Work = nullptr;
    uint64_t l_u64Restored = 0;
    if (l_pu8In == nullptr)
    {
        OSLOG(1, "OsMemAlloc failed...");
        l_eossts = OS_STS_FAIL;
    }
    else if (l_u64Size <= 1)
    {
        uint8_t l_au8Field[4];
        // The raw path reads the size field and ignores its value, because the header's size
        // already decides whether one byte follows.
        if (OsFileReadFull(a_posfileIn, l_au8Field, l_u32ChunkHeaderRead, &l_u32Read) != OS_STS_SUCCESS ||
            l_u32Read != l_u32ChunkHeaderRead)
        {
            OSLOG(1, "Read failed...");
            l_eossts = OS_STS_FAIL;
        }
        else if (l_u64Size == 1)
        {
            if (OsFileReadFull(a_posfileIn, l_pu8In, 1, &l_u32Read) != OS_STS_SUCCESS || l_u32Read != 1)
            {
                OSLOG(1, "Read failed...");
                l_eossts = OS_STS_FAIL;
            }
            else
            {
                l_eossts = WriteAll(&l_osfileOut, l_pu8In, 1, a_szFilename);
            }
        }
        if (l_eossts == OS_STS_SUCCESS)
        {
            l_u64Restored = l_u64Size;
            l_eossts = static_cast<EOSSTS>(
                Report(a_pfnProgress, a_posfileprogress, a_szFilename, l_u64Size, l_u64Size, l_u64Size));
        }
    }
    else
    {
        // Output and work buffers have the same capacity as the input buffer, which bounds what
        // Decompress may write.
        l_pu8Out = static_cast<uint8_t*>(OS_MEM_ALLOC(l_u32Capacity, "OsFileJoin output"));
        l_pu8Work = static_cast<uint8_t*>(OS_MEM_ALLOC(l_u32Capacity, "OsFileJoin work"));
        if (l_pu8Out == nullptr || l_pu8Work == nullptr)
        {
            OSLOG(1, "OsMemAlloc failed...");
            l_eossts = OS_STS_FAIL;
        }
        while (l_eossts == OS_STS_SUCCESS && l_u64Restored < l_u64Size)
        {
            // Each report passes the bytes restored so far as both the step and the amount added
            // to done.
            l_eossts = static_cast<EOSSTS>(Report(a_pfnProgress, a_posfileprogress, a_szFilename, l_u64Size,
                                                  l_u64Restored, l_u64Restored));
            if (l_eossts != OS_STS_SUCCESS)
            {
                break;
            }
            uint8_t l_au8Chunk[4] = {};
            if (OsFileReadFull(a_posfileIn, l_au8Chunk, l_u32ChunkHeaderRead, &l_u32Read) != OS_STS_SUCCESS ||
                l_u32Read != l_u32ChunkHeaderField)
            {
                OSLOG(1, "Error reading chunk...");
                l_eossts = OS_STS_FAIL;
                break;
            }
            // A stored length above the capacity is rejected before the read, so a corrupt length
            // cannot overrun l_pu8In.
            uint32_t l_u32Stored = OsFileGetU32(l_au8Chunk);
            if (l_u32Stored > l_u32Capacity ||
                OsFileReadFull(a_posfileIn, l_pu8In, l_u32Stored, &l_u32Read) != OS_STS_SUCCESS ||
                l_u32Read != l_u32Stored)
            {
                OSLOG(1, "Error reading chunk...");
                l_eossts = OS_STS_FAIL;
                break;
            }
            uint32_t l_u32Decompressed = 0;
            // l_u32Capacity caps the output, so a chunk that inflates beyond the buffer fails
            // here.
            if (Decompress(l_pu8Out, l_u32Capacity, &l_u32Decompressed, l_pu8In, l_u32Stored, l_pu8Work) !=
                OS_STS_SUCCESS)
            {
                OSLOG(1, "Decompress failed...");
                l_eossts = OS_STS_FAIL;
                break;
            }
            if (l_u32Decompressed == 0)
            {
                // A chunk that restores nothing would never bring the loop to its end.
                OSLOG(1, "Error reading chunk...");
                l_eossts = OS_STS_FAIL;
                break;
            }
            if ((l_eossts = WriteAll(&l_osfileOut, l_pu8Out, l_u32Decompressed, a_szFilename)) !=
                OS_STS_SUCCESS)
            {
                break;
            }
            l_u64Restored += l_u32Decompressed;
        }
        if (l_eossts == OS_STS_SUCCESS)
        {
            // The loop stops once the restored count reaches the header's size, so a final chunk
            // that overshoots also fails here. For example, chunks that give 40 MiB against a
            // declared 35 MiB fail.
            if (l_u64Restored != l_u64Size)
            {
                OSLOG(1, "Decompressed size doesn't match original size (%llu != %llu)...",
                      static_cast<unsigned long long>(l_u64Restored),
                      static_cast<unsigned long long>(l_u64Size));
                l_eossts = OS_STS_FAIL;
            }
            else
            {
                l_eossts = static_cast<EOSSTS>(Report(a_pfnProgress, a_posfileprogress, a_szFilename,
                                                      l_u64Size, l_u64Size, l_u64Restored));
            }
        }
    }
    // The output is closed before the delete that runs on failure.
    l_osfileOut.Close();
    if (l_pu8In != nullptr)
    {
        OS_MEM_FREE(l_pu8In);
    }
    if (l_pu8Out != nullptr)
    {
        OS_MEM_FREE(l_pu8Out);
    }
    if (l_pu8Work != nullptr)
    {
        OS_MEM_FREE(l_pu8Work);
    }
    // On success the caller learns the restored size from the header, not the number of input
    // bytes consumed.
    if (l_eossts == OS_STS_SUCCESS)
    {
        *a_pu64Bytes = l_u64Size;
    }
    else
    {
        // Removes the partly written file, so a failed join leaves no output behind.
        OsFileDelete(a_szFilename, EOSFILETYPE_FILE, false);
    }
    return l_eossts;
}
