// POSIX back end: the version record as an ELF note, realpath, mkstemp, fchmod/fchown,
// rename, unlink, fstat. Nothing here logs.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "../platform_error.h"
#include "../platform_resource.h"

namespace plat
{
namespace
{
// The note that carries the record: owner "VYM", type 1, a 64-byte descriptor.
constexpr char kNoteSection[] = ".note.vym.version";
// kNoteType and the owner checked below pick out which note in the section holds the record; a
// note of another type or owner is skipped, not treated as an error.
constexpr uint32_t kNoteType = 1;
// The smallest descriptor accepted; ParseRecord reads fixed offsets up to this size, so a shorter
// descriptor is passed over.
constexpr size_t kRecordSize = 64;
constexpr char kRecordMagic[8] = {'V', 'Y', 'M', 'V', 'E', 'R', '0', '1'};

// Reads the whole range or fails.
bool ReadAt(int a_fd, uint64_t a_u64Offset, void* a_pv, size_t a_sizet)
{
    char* l_p = static_cast<char*>(a_pv);
    // pread can return fewer bytes than asked, so the loop advances the buffer, offset and count
    // until all have arrived; EINTR retries, while an error or end of file (0) returns false, so a
    // range past the file end fails.
    while (a_sizet > 0)
    {
        ssize_t l_n = pread(a_fd, l_p, a_sizet, static_cast<off_t>(a_u64Offset));
        if (l_n < 0 && errno == EINTR)
        {
            continue;
        }
        if (l_n <= 0)
        {
            return false;
        }
        l_p += l_n;
        a_u64Offset += static_cast<uint64_t>(l_n);
        a_sizet -= static_cast<size_t>(l_n);
    }
    return true;
}

// Integers of the file in its own byte order.
struct Decoder
{
    bool bBigEndian;
    // Assembles a_sizet bytes most significant first: big-endian walks them in order,
    // little-endian from the last byte back, so bytes 12 34 give 0x1234 big-endian and 0x3412
    // little-endian.
    uint64_t Get(const unsigned char* a_pu8, size_t a_sizet) const
    {
        uint64_t l_u64 = 0;
        for (size_t l_i = 0; l_i < a_sizet; ++l_i)
        {
            size_t l_j = bBigEndian ? l_i : a_sizet - 1 - l_i;
            l_u64 = (l_u64 << 8) | a_pu8[l_j];
        }
        return l_u64;
    }
};

// Expects kRecordSize readable bytes: 8 magic bytes, four 16-bit file-version words at 8, four
// product-version words at 16, three date words at 24 and the name from 32, all in the file's byte
// order. A magic mismatch returns false, and the caller goes on scanning notes.
bool ParseRecord(const unsigned char* a_pu8, const Decoder& a_decoder, VersionRecord* a_precord)
{
    if (memcmp(a_pu8, kRecordMagic, sizeof(kRecordMagic)) != 0)
    {
        return false;
    }
    for (int l_i = 0; l_i < 4; ++l_i)
    {
        a_precord->au16FileVersion[l_i] = static_cast<uint16_t>(a_decoder.Get(a_pu8 + 8 + 2 * l_i, 2));
        a_precord->au16ProductVersion[l_i] = static_cast<uint16_t>(a_decoder.Get(a_pu8 + 16 + 2 * l_i, 2));
    }
    for (int l_i = 0; l_i < 3; ++l_i)
    {
        a_precord->au16Date[l_i] = static_cast<uint16_t>(a_decoder.Get(a_pu8 + 24 + 2 * l_i, 2));
    }
    memcpy(a_precord->szName, a_pu8 + 32, sizeof(a_precord->szName));
    // Forces termination even when the copied bytes hold no NUL.
    a_precord->szName[sizeof(a_precord->szName) - 1] = 0;
    return true;
}

// Reads only the ELF header, the section headers, the section-name string table and matching note
// sections, never the whole file. Format problems set errno to ENOEXEC, a well-formed file without
// the note sets ENOENT, and read errors keep the errno left by pread.
bool ReadRecordFromElf(int a_fd, VersionRecord* a_precord)
{
    unsigned char l_au8Ident[64];
    struct stat l_st;
    // 52 bytes is the 32-bit ELF header; a 64-bit header is read again at 64 bytes once the class
    // is known. Non-regular files are refused before any read.
    if (fstat(a_fd, &l_st) != 0 || !S_ISREG(l_st.st_mode) || !ReadAt(a_fd, 0, l_au8Ident, 52))
    {
        return false;
    }
    const uint64_t l_u64FileSize = static_cast<uint64_t>(l_st.st_size);
    // EI_CLASS (byte 4) must be 1 or 2 for 32 or 64 bits, and EI_DATA (byte 5) must be 1 or 2 for
    // little or big endian; anything else is not parsed.
    if (memcmp(l_au8Ident,
               "\x7f"
               "ELF",
               4) != 0 ||
        (l_au8Ident[4] != 1 && l_au8Ident[4] != 2) || (l_au8Ident[5] != 1 && l_au8Ident[5] != 2))
    {
        errno = ENOEXEC;
        return false;
    }
    const bool l_b64 = l_au8Ident[4] == 2;
    const Decoder l_decoder{l_au8Ident[5] == 2};
    if (l_b64 && !ReadAt(a_fd, 0, l_au8Ident, 64))
    {
        return false;
    }
    // e_shoff, e_shentsize, e_shnum and e_shstrndx sit at different offsets and widths in the two
    // classes; each read picks the ones for this class.
    uint64_t l_u64ShOff = l_b64 ? l_decoder.Get(l_au8Ident + 40, 8) : l_decoder.Get(l_au8Ident + 32, 4);
    uint64_t l_u64ShEntSize = l_decoder.Get(l_au8Ident + (l_b64 ? 58 : 46), 2);
    uint64_t l_u64ShNum = l_decoder.Get(l_au8Ident + (l_b64 ? 60 : 48), 2);
    uint64_t l_u64ShStrNdx = l_decoder.Get(l_au8Ident + (l_b64 ? 62 : 50), 2);
    const size_t l_sizetEntry = l_b64 ? 64 : 40;
    // An entry smaller than the class's section header would make the fixed-offset reads run past
    // it; a larger e_shentsize is allowed, and only the standard part is read.
    if (l_u64ShOff == 0 || l_u64ShEntSize < l_sizetEntry || l_u64ShOff > l_u64FileSize)
    {
        errno = ENOEXEC;
        return false;
    }
    // Reads one section header into a 64-byte buffer after bounding the index by how many entries
    // fit between e_shoff and the file end, before the offset is multiplied.
    auto l_section = [&](uint64_t a_u64Index, unsigned char* a_pu8)
    {
        if (a_u64Index > (l_u64FileSize - l_u64ShOff) / l_u64ShEntSize)
        {
            return false;
        }
        return ReadAt(a_fd, l_u64ShOff + a_u64Index * l_u64ShEntSize, a_pu8, l_sizetEntry);
    };
    unsigned char l_au8Sh[64];
    // Extended numbering keeps the real counts in section 0.
    if (l_u64ShNum == 0 || l_u64ShStrNdx == 0xffff)
    {
        // Section 0's sh_size holds the real count and its sh_link the real string-table index;
        // 0xffff in e_shstrndx is SHN_XINDEX.
        if (!l_section(0, l_au8Sh))
        {
            return false;
        }
        if (l_u64ShNum == 0)
        {
            l_u64ShNum = l_b64 ? l_decoder.Get(l_au8Sh + 32, 8) : l_decoder.Get(l_au8Sh + 20, 4);
        }
        if (l_u64ShStrNdx == 0xffff)
        {
            l_u64ShStrNdx = l_decoder.Get(l_au8Sh + (l_b64 ? 40 : 24), 4);
        }
    }
    // Accepts sh_offset and sh_size only when the range lies inside the file; comparing against
    // the remaining length avoids overflow in offset plus size.
    auto l_offsetSize = [&](const unsigned char* a_pu8, uint64_t* a_pu64Offset, uint64_t* a_pu64Size)
    {
        *a_pu64Offset = l_b64 ? l_decoder.Get(a_pu8 + 24, 8) : l_decoder.Get(a_pu8 + 16, 4);
        *a_pu64Size = l_b64 ? l_decoder.Get(a_pu8 + 32, 8) : l_decoder.Get(a_pu8 + 20, 4);
        return *a_pu64Offset <= l_u64FileSize && *a_pu64Size <= l_u64FileSize - *a_pu64Offset;
    };
    uint64_t l_u64StrOff, l_u64StrSize;
    // The string table is capped at 64 MiB before anything is allocated for it.
    if (l_u64ShStrNdx >= l_u64ShNum || !l_section(l_u64ShStrNdx, l_au8Sh) ||
        !l_offsetSize(l_au8Sh, &l_u64StrOff, &l_u64StrSize) || l_u64StrSize > (64u << 20))
    {
        errno = ENOEXEC;
        return false;
    }
    // The extra zero byte ends the table, so strcmp on a name near its end stops inside the
    // buffer.
    std::vector<char> l_strtab(static_cast<size_t>(l_u64StrSize) + 1, 0);
    if (!ReadAt(a_fd, l_u64StrOff, l_strtab.data(), static_cast<size_t>(l_u64StrSize)))
    {
        return false;
    }
    // Section 0 is the null section and is skipped. Only sections named kNoteSection and no larger
    // than 4096 bytes are read; a header that cannot be read ends the search with failure.
    for (uint64_t l_u64 = 1; l_u64 < l_u64ShNum; ++l_u64)
    {
        uint64_t l_u64Off, l_u64Size;
        if (!l_section(l_u64, l_au8Sh))
        {
            return false;
        }
        uint64_t l_u64Name = l_decoder.Get(l_au8Sh, 4);
        if (l_u64Name >= l_u64StrSize || strcmp(l_strtab.data() + l_u64Name, kNoteSection) != 0 ||
            !l_offsetSize(l_au8Sh, &l_u64Off, &l_u64Size) || l_u64Size > 4096)
        {
            continue;
        }
        std::vector<unsigned char> l_note(static_cast<size_t>(l_u64Size));
        if (!ReadAt(a_fd, l_u64Off, l_note.data(), l_note.size()))
        {
            return false;
        }
        // Walk the notes of the section: name size, descriptor size, type, name, descriptor,
        // each part padded to 4 bytes.
        size_t l_sizetAt = 0;
        while (l_note.size() - l_sizetAt >= 12)
        {
            uint64_t l_u64NameSize = l_decoder.Get(&l_note[l_sizetAt], 4);
            uint64_t l_u64DescSize = l_decoder.Get(&l_note[l_sizetAt + 4], 4);
            uint64_t l_u64Type = l_decoder.Get(&l_note[l_sizetAt + 8], 4);
            // Sizes round up to a multiple of 4: a name size of 4 stays 4, and 5 becomes 8.
            uint64_t l_u64NamePadded = (l_u64NameSize + 3) & ~uint64_t{3};
            uint64_t l_u64DescPadded = (l_u64DescSize + 3) & ~uint64_t{3};
            size_t l_sizetLeft = l_note.size() - l_sizetAt - 12;
            // The name must fit after the 12-byte header, and the unpadded descriptor after the
            // padded name; a truncated note stops the walk of this section.
            if (l_u64NamePadded > l_sizetLeft || l_u64DescSize > l_sizetLeft - l_u64NamePadded)
            {
                break;
            }
            const unsigned char* l_pu8Name = &l_note[l_sizetAt + 12];
            const unsigned char* l_pu8Desc = l_pu8Name + l_u64NamePadded;
            // The name size counts the terminating NUL, so 4 bytes compare the owner together with
            // its terminator. The first note that matches and parses wins.
            if (l_u64Type == kNoteType && l_u64NameSize == 4 && memcmp(l_pu8Name, "VYM", 4) == 0 &&
                l_u64DescSize >= kRecordSize && ParseRecord(l_pu8Desc, l_decoder, a_precord))
            {
                return true;
            }
            // The padded descriptor is checked apart from the unpadded one, so a final note
            // without trailing padding still parses but ends the walk here.
            if (l_u64DescPadded > l_sizetLeft - l_u64NamePadded)
            {
                break;
            }
            // Example: name size 4 and descriptor size 64 advance 12 + 4 + 64 = 80 bytes.
            l_sizetAt += 12 + static_cast<size_t>(l_u64NamePadded + l_u64DescPadded);
        }
    }
    // Reached when no section holds a matching note.
    errno = ENOENT;
    return false;
}
} // namespace

// Leaves the record zeroed on any failure, so a caller never sees a half-parsed record. The
// descriptor is closed only after the error is recorded, so close cannot change errno first.
bool ReadVersionRecord(const char* a_szPath, VersionRecord* a_pversionrecord)
{
    if (a_szPath == nullptr || a_pversionrecord == nullptr)
    {
        errno = EINVAL;
        SetLastErrorFromSystem();
        return false;
    }
    memset(a_pversionrecord, 0, sizeof(*a_pversionrecord));
    int l_fd = open(a_szPath, O_RDONLY | O_CLOEXEC);
    if (l_fd < 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    bool l_bOk = ReadRecordFromElf(l_fd, a_pversionrecord);
    if (!l_bOk)
    {
        SetLastErrorFromSystem();
        memset(a_pversionrecord, 0, sizeof(*a_pversionrecord));
    }
    close(l_fd);
    return l_bOk;
}

// realpath with a null buffer allocates the result, which is freed on both paths after the copy.
// The copy needs room for the NUL: a 4-character result needs a_sizetResolved of at least 5, or
// the output is emptied and ENAMETOOLONG recorded. A null argument or a zero size returns false
// without recording an error.
bool ResolveRealPath(const char* a_szPath, char* a_szResolved, size_t a_sizetResolved)
{
    if (a_szPath == nullptr || a_szResolved == nullptr || a_sizetResolved == 0)
    {
        return false;
    }
    char* l_sz = realpath(a_szPath, nullptr);
    if (l_sz == nullptr)
    {
        SetLastErrorFromSystem();
        a_szResolved[0] = 0;
        return false;
    }
    size_t l_n = strlen(l_sz);
    bool l_bOk = l_n < a_sizetResolved;
    if (l_bOk)
    {
        memcpy(a_szResolved, l_sz, l_n + 1);
    }
    else
    {
        a_szResolved[0] = 0;
        errno = ENAMETOOLONG;
        SetLastErrorFromSystem();
    }
    free(l_sz);
    return l_bOk;
}

// Writes the path plus six X characters into the caller's buffer as a mkostemp template; mkostemp
// replaces them in place, so on success a_szTemp holds the created name, and on every later
// failure it is emptied.
FileHandle CreateFileBeside(const char* a_szBeside, FileHandle a_hModel, char* a_szTemp, size_t a_sizetTemp)
{
    if (a_szBeside == nullptr || a_szTemp == nullptr)
    {
        errno = EINVAL;
        SetLastErrorFromSystem();
        return kInvalidFile;
    }
    std::string l_str = std::string(a_szBeside) + ".XXXXXX";
    if (l_str.size() >= a_sizetTemp)
    {
        errno = ENAMETOOLONG;
        SetLastErrorFromSystem();
        return kInvalidFile;
    }
    memcpy(a_szTemp, l_str.c_str(), l_str.size() + 1);
    int l_fd = mkostemp(a_szTemp, O_CLOEXEC);
    if (l_fd < 0)
    {
        SetLastErrorFromSystem();
        a_szTemp[0] = 0;
        return kInvalidFile;
    }
    struct stat l_st;
    // With a usable model handle the new file takes its owner, group and mode; if fstat on the
    // model fails, the file keeps the mode mkostemp gave it.
    if (a_hModel != kInvalidFile && fstat(static_cast<int>(a_hModel), &l_st) == 0)
    {
        // Owner and group can only be kept where the caller may set them.
        if (fchown(l_fd, l_st.st_uid, l_st.st_gid) != 0)
        {
            // A failed fchown is ignored and errno cleared; only the mode is required.
            errno = 0;
        }
        // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits
        // of st_mode; on failure the half-made file is closed and removed.
        if (fchmod(l_fd, l_st.st_mode & 07777) != 0)
        {
            SetLastErrorFromSystem();
            close(l_fd);
            unlink(a_szTemp);
            a_szTemp[0] = 0;
            return kInvalidFile;
        }
    }
    return static_cast<FileHandle>(l_fd);
}

// rename replaces an existing target in one step when both paths are on the same file system.
bool RenameOver(const char* a_szFrom, const char* a_szTo)
{
    if (rename(a_szFrom, a_szTo) != 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    return true;
}

bool UnlinkFile(const char* a_szPath)
{
    if (unlink(a_szPath) != 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    return true;
}

// Returns -1 on failure, so a valid size is never negative.
int64_t HandleFileSize(FileHandle a_h)
{
    struct stat l_st;
    if (fstat(static_cast<int>(a_h), &l_st) != 0)
    {
        SetLastErrorFromSystem();
        return -1;
    }
    return static_cast<int64_t>(l_st.st_size);
}
} // namespace plat
