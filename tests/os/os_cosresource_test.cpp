/*
 * Tests a resource table appended to the end of a file, and the reader of a build version record.
 * Update adds data blocks and a fixed-size trailer of slots at the end of an image. SlotOf reads
 * slot n back at size − OS_RESOURCE_TRAILER_SIZE + n·OS_RESOURCE_SLOT_SIZE: a NUL-ended name at
 * byte 0, then little-endian 64-bit offset at 32, size at 40 and a word at 48 that should be zero.
 * Slot 63 holds a marker and entries fill downward from slot 62. The Resource fixture writes a
 * 30-byte pretend program before each test and wraps Update as Put and Remove for raw data. The
 * tests then drive Load, FindFirst and FindNext, the parser and the quiet copy against that file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "os_coslog.h"
#include "os_cosresource.h"
#include "platform/platform.h"
#include "support/vymtest.h"

namespace
{
// Truncates and writes the raw bytes; write errors are not checked here, so a failed write shows
// up later as a content mismatch.
void WriteBytes(const std::string& a_path, const std::string& a_bytes)
{
    std::ofstream l_out(a_path, std::ios::binary | std::ios::trunc);
    l_out.write(a_bytes.data(), static_cast<std::streamsize>(a_bytes.size()));
}

// Directory of the running test binary, cut at its last slash; the fixture library is found
// relative to it.
std::string ProgramDir()
{
    char l_sz[4096];
    EXPECT_TRUE(plat::ProgramPath(l_sz, sizeof(l_sz)));
    std::string l_str = l_sz;
    return l_str.substr(0, l_str.rfind('/'));
}

std::string FixtureLibrary()
{
    return ProgramDir() + "/../lib/libvymversionfixture.so";
}

// Little-endian read from byte 7 down to byte 0, shifting each in: bytes 05 01 00… give 0x0105 =
// 261. The caller must keep a_at + 8 within the string.
uint64_t Le64(const std::string& a_bytes, size_t a_at)
{
    uint64_t l_u64 = 0;
    for (int l_i = 7; l_i >= 0; --l_i)
    {
        l_u64 = (l_u64 << 8) | static_cast<unsigned char>(a_bytes[a_at + static_cast<size_t>(l_i)]);
    }
    return l_u64;
}

// One slot of the trailer at the end of a file image.
struct Slot
{
    std::string name;
    uint64_t offset;
    uint64_t size;
    // True when the 64-bit word at offset 48 of the slot is zero.
    bool zeroTail;
};

// The name is read as a C string from the start of the slot, so it stops at its first NUL; the
// image must be at least one trailer long.
Slot SlotOf(const std::string& a_image, size_t a_slot)
{
    size_t l_at = a_image.size() - OS_RESOURCE_TRAILER_SIZE + a_slot * OS_RESOURCE_SLOT_SIZE;
    Slot l_slot;
    l_slot.name = std::string(a_image.c_str() + l_at);
    l_slot.offset = Le64(a_image, l_at + 32);
    l_slot.size = Le64(a_image, l_at + 40);
    l_slot.zeroTail = Le64(a_image, l_at + 48) == 0;
    return l_slot;
}

// Inverse of Le64, writing the lowest byte first; the damage cases use it to plant bad offsets and
// sizes.
void PutLe64(std::string* a_pimage, size_t a_at, uint64_t a_u64)
{
    for (int l_i = 0; l_i < 8; ++l_i)
    {
        (*a_pimage)[a_at + static_cast<size_t>(l_i)] = static_cast<char>(a_u64 >> (8 * l_i));
    }
}

class Resource : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_log.Clear();
        m_file = m_dir.File("program.bin");
        // The literal is split so the hex escape \x7f does not absorb the following "E". It has 29
        // characters plus its own terminating NUL, and the length 30 copies that NUL too, so the
        // content ends in NUL, 1, 2, NUL.
        m_original = std::string("\x7f"
                                 "ELF pretend program bytes\0\1\2",
                                 30);
        WriteBytes(m_file, m_original);
    }

    EOSSTS Put(const char* a_szName, const std::string& a_data)
    {
        // Empty data is passed as a null pointer with size 0, which is the same call Remove makes.
        return m_resource.Update(m_file.c_str(), a_szName, OS_RESOURCE_TYPE_RAWDATA,
                                 static_cast<uint32_t>(a_data.size()),
                                 a_data.empty() ? nullptr : a_data.data(), true);
    }
    EOSSTS Remove(const char* a_szName)
    {
        // Size 0 with null data asks Update to drop the named entry.
        return m_resource.Update(m_file.c_str(), a_szName, OS_RESOURCE_TYPE_RAWDATA, 0, nullptr, true);
    }
    std::string Image() const { return vymtest::ReadFile(m_file); }

    vymtest::MemScope m_mem;
    vymtest::LogCapture m_log;
    vymtest::TempDir m_dir;
    std::string m_file;
    std::string m_original;
    COsResource m_resource;
};
} // namespace

TEST(VersionRecord, WrittenByTheBuildAndReadFromTheFile)
{
    plat::VersionRecord l_record;
    // Values come from the record built into the fixture library; the streamed path shows which
    // file failed.
    ASSERT_TRUE(plat::ReadVersionRecord(FixtureLibrary().c_str(), &l_record)) << FixtureLibrary();
    EXPECT_EQ(2, l_record.au16FileVersion[0]);
    EXPECT_EQ(0, l_record.au16FileVersion[1]);
    EXPECT_EQ(0, l_record.au16FileVersion[3]);
    EXPECT_EQ(1, l_record.au16ProductVersion[2]);
    EXPECT_EQ(7, l_record.au16ProductVersion[3]);
    EXPECT_EQ(2013, l_record.au16Date[0]);
    EXPECT_EQ(11, l_record.au16Date[1]);
    EXPECT_EQ(26, l_record.au16Date[2]);
    EXPECT_STREQ("vymversionfixture", l_record.szName);

    // A program without a record, a file that is no program, a cut one, a missing one.
    vymtest::TempDir l_dir;
    std::string l_lib = vymtest::ReadFile(FixtureLibrary());
    WriteBytes(l_dir.File("cut.so"), l_lib.substr(0, 200));
    WriteBytes(l_dir.File("text.txt"), "just text, no program");
    char l_szSelf[4096];
    ASSERT_TRUE(plat::ProgramPath(l_szSelf, sizeof(l_szSelf)));
    // Each of the four files makes the read fail: the test binary itself, a 200-byte cut of the
    // library, plain text and a missing path.
    for (const std::string& l_path :
         {std::string(l_szSelf), l_dir.File("cut.so"), l_dir.File("text.txt"), l_dir.File("missing.so")})
    {
        EXPECT_FALSE(plat::ReadVersionRecord(l_path.c_str(), &l_record)) << l_path;
        // The record held 2 here from the successful read, so a failed read must reset it rather
        // than leave it unchanged.
        EXPECT_EQ(0, l_record.au16FileVersion[0]);
    }
}

TEST_F(Resource, LoadVersionOfAFile)
{
    ASSERT_EQ(OS_STS_SUCCESS, m_resource.Load(FixtureLibrary().c_str(), "VERSION", OS_RESOURCE_TYPE_RAWDATA));
    // The VERSION resource comes back as the text form of the file version, while GetSize reports
    // 0 for it.
    EXPECT_STREQ("2.0.0.0", static_cast<const char*>(m_resource.GetData()));
    EXPECT_EQ(0u, m_resource.GetSize());

    // Loading again before Unload is refused, so each COsResource holds one resource at a time.
    EXPECT_EQ(OS_STS_FAIL, m_resource.Load(FixtureLibrary().c_str(), "VERSION", OS_RESOURCE_TYPE_RAWDATA));
    EXPECT_TRUE(m_log.Contains("this osresource is already in use..."));
    m_resource.Unload();
    EXPECT_EQ(nullptr, m_resource.GetData());

    // A file without a version record: the empty text, still a success.
    ASSERT_EQ(OS_STS_SUCCESS, m_resource.Load(m_file.c_str(), "VERSION", OS_RESOURCE_TYPE_RAWDATA));
    // A file without a record still loads VERSION successfully, as the empty string.
    EXPECT_STREQ("", static_cast<const char*>(m_resource.GetData()));
    m_resource.Unload();
}

TEST_F(Resource, ProgramWithoutResources)
{
    // Both OS_RESOURCE_LOCAL and a null file fail here, each logging the name it looked for.
    EXPECT_EQ(OS_STS_FAIL, m_resource.Load(OS_RESOURCE_LOCAL, "VERSION", OS_RESOURCE_TYPE_RAWDATA));
    EXPECT_TRUE(m_log.Contains("FindResource failed...<VERSION>"));
    EXPECT_EQ(OS_STS_FAIL, m_resource.Load(nullptr, "BRAND", OS_RESOURCE_TYPE_RAWDATA));
    EXPECT_TRUE(m_log.Contains("FindResource failed...<BRAND>"));

    // Only looked for with logging on: an absent optional resource leaves no error.
    m_log.Log()->SetDebug(0);
    m_log.Clear();
    // At debug 0 the same failed lookup leaves nothing in the log.
    EXPECT_EQ(OS_STS_FAIL, m_resource.Load(nullptr, "BRAND", OS_RESOURCE_TYPE_RAWDATA));
    EXPECT_FALSE(m_log.Contains("FindResource"));

    char l_sz[64];
    // FindFirst reports no entries, rather than an error, for the program itself and for a file
    // without a trailer.
    EXPECT_EQ(OS_STS_NONODE, m_resource.FindFirst(nullptr, l_sz, sizeof(l_sz)));
    EXPECT_EQ(OS_STS_NONODE, m_resource.FindFirst(OS_RESOURCE_LOCAL, l_sz, sizeof(l_sz)));
    EXPECT_EQ(OS_STS_NONODE, m_resource.FindFirst(m_file.c_str(), l_sz, sizeof(l_sz)));
}

TEST_F(Resource, ArgumentsAndRefusals)
{
    char l_sz[64];
    // FindNext needs the state that FindFirst sets up.
    EXPECT_EQ(OS_STS_FAIL, m_resource.FindNext(l_sz, sizeof(l_sz)));
    EXPECT_TRUE(m_log.Contains("must call FindFirst first..."));
    EXPECT_EQ(OS_STS_BADARG, m_resource.Load(m_file.c_str(), nullptr, OS_RESOURCE_TYPE_RAWDATA));
    EXPECT_TRUE(m_log.Contains("a_szResourceName is NULL..."));
    EXPECT_EQ(OS_STS_FAIL, m_resource.Load(m_file.c_str(), "DATA", 10));
    EXPECT_TRUE(m_log.Contains("Unrecognized resource type: 10"));
    EXPECT_EQ(OS_STS_FAIL, m_resource.FindFirst(m_dir.File("missing").c_str(), l_sz, sizeof(l_sz)));
    EXPECT_TRUE(m_log.Contains("LoadLibraryEx failed...<" + m_dir.File("missing") + ">"));

    m_log.Clear();
    // Update refuses type 2 before it opens anything, then refuses a missing file after a failed
    // open.
    EXPECT_EQ(OS_STS_FAIL, m_resource.Update(m_file.c_str(), "DATA", 2, 3, "abc", true));
    EXPECT_TRUE(m_log.Contains("Unrecognized resource type: 2"));
    EXPECT_EQ(OS_STS_FAIL, m_resource.Update(m_dir.File("missing").c_str(), "DATA", 1, 3, "abc", true));
    EXPECT_TRUE(m_log.Contains("osfileBinary.Open...<" + m_dir.File("missing") + ">"));
    // With a 32-byte name field a 32-character name leaves no room for the terminator; 31
    // characters is the most that fits.
    EXPECT_EQ(OS_STS_FAIL, Put("a-name-of-thirty-two-characters!", "x"));
    EXPECT_EQ(OS_STS_FAIL, Put("", "x"));
    // The refused Puts must have left the file byte for byte as it was.
    EXPECT_EQ(m_original, Image());
    EXPECT_EQ(OS_STS_SUCCESS, Put("a-name-of-thirty-one-characters", "x"));
    EXPECT_EQ("a-name-of-thirty-one-characters", SlotOf(Image(), 62).name);
}

TEST_F(Resource, AppendedTableLayoutAfterEachUpdateAndRemoval)
{
    // The table's base is the original size, 30, where the first block starts.
    const uint64_t l_u64Base = m_original.size();

    ASSERT_EQ(OS_STS_SUCCESS, Put("First", "11111"));
    std::string l_image = Image();
    // One 5-byte block plus the trailer: 30 + 5 + OS_RESOURCE_TRAILER_SIZE bytes.
    ASSERT_EQ(l_u64Base + 5 + OS_RESOURCE_TRAILER_SIZE, l_image.size());
    EXPECT_EQ(m_original, l_image.substr(0, l_u64Base));
    EXPECT_EQ("11111", l_image.substr(l_u64Base, 5));
    Slot l_slot = SlotOf(l_image, 62);
    EXPECT_EQ("First", l_slot.name);
    EXPECT_EQ(l_u64Base, l_slot.offset);
    EXPECT_EQ(5u, l_slot.size);
    EXPECT_TRUE(l_slot.zeroTail);
    // Slot 63 holds the marker with a zero offset, while slots 61 down to 0 are still empty.
    EXPECT_EQ("@!@vym@!@", SlotOf(l_image, 63).name);
    EXPECT_EQ(0u, SlotOf(l_image, 63).offset);
    EXPECT_EQ("", SlotOf(l_image, 61).name);
    EXPECT_EQ("", SlotOf(l_image, 0).name);

    ASSERT_EQ(OS_STS_SUCCESS, Put("Second", "2222222"));
    l_image = Image();
    // Blocks follow each other in slot order: Second starts at 30 + 5 = 35 and runs 7 bytes, 12 in
    // all.
    ASSERT_EQ(l_u64Base + 12 + OS_RESOURCE_TRAILER_SIZE, l_image.size());
    EXPECT_EQ("111112222222", l_image.substr(l_u64Base, 12));
    l_slot = SlotOf(l_image, 61);
    EXPECT_EQ("Second", l_slot.name);
    EXPECT_EQ(l_u64Base + 5, l_slot.offset);
    EXPECT_EQ(7u, l_slot.size);

    // Rewriting a block moves the ones behind it.
    ASSERT_EQ(OS_STS_SUCCESS, Put("FIRST", "abc"));
    l_image = Image();
    EXPECT_EQ("abc2222222", l_image.substr(l_u64Base, 10));
    EXPECT_EQ("First", SlotOf(l_image, 62).name) << "the slot keeps its name";
    EXPECT_EQ(3u, SlotOf(l_image, 62).size);
    EXPECT_EQ(l_u64Base + 3, SlotOf(l_image, 61).offset);

    // Names in slot order, then loading one block.
    char l_sz[64];
    ASSERT_EQ(OS_STS_SUCCESS, Put("Third", "3"));
    // FindFirst and FindNext walk the slots from 62 downward, ending with NONODE.
    EXPECT_EQ(OS_STS_SUCCESS, m_resource.FindFirst(m_file.c_str(), l_sz, sizeof(l_sz)));
    EXPECT_STREQ("First", l_sz);
    EXPECT_EQ(OS_STS_SUCCESS, m_resource.FindNext(l_sz, sizeof(l_sz)));
    EXPECT_STREQ("Second", l_sz);
    EXPECT_EQ(OS_STS_SUCCESS, m_resource.FindNext(l_sz, sizeof(l_sz)));
    EXPECT_STREQ("Third", l_sz);
    EXPECT_EQ(OS_STS_NONODE, m_resource.FindNext(l_sz, sizeof(l_sz)));
    // Load matches names regardless of case too.
    ASSERT_EQ(OS_STS_SUCCESS, m_resource.Load(m_file.c_str(), "second", OS_RESOURCE_TYPE_RAWDATA));
    EXPECT_EQ(7u, m_resource.GetSize());
    EXPECT_EQ("2222222", std::string(static_cast<const char*>(m_resource.GetData()), m_resource.GetSize()));
    m_resource.Unload();
    ASSERT_EQ(OS_STS_SUCCESS, Remove("Third"));

    // Removing the first entry moves the second up to slot 62 at the base.
    ASSERT_EQ(OS_STS_SUCCESS, Remove("first"));
    l_image = Image();
    ASSERT_EQ(l_u64Base + 7 + OS_RESOURCE_TRAILER_SIZE, l_image.size());
    // The file is rewritten compactly: the original bytes followed directly by Second's seven.
    EXPECT_EQ(m_original + "2222222", l_image.substr(0, l_u64Base + 7));
    l_slot = SlotOf(l_image, 62);
    EXPECT_EQ("Second", l_slot.name);
    EXPECT_EQ(l_u64Base, l_slot.offset);
    EXPECT_EQ(7u, l_slot.size);
    EXPECT_EQ("", SlotOf(l_image, 61).name);

    // Removing a name that is not there changes nothing.
    ASSERT_EQ(OS_STS_SUCCESS, Remove("Nothing"));
    EXPECT_EQ(l_image, Image());

    // Removing the last entry gives back the file as it was, without trailer.
    ASSERT_EQ(OS_STS_SUCCESS, Remove("Second"));
    // With no entries left, the trailer is removed as well and the file is back to its 30 bytes.
    EXPECT_EQ(m_original, Image());
    EXPECT_EQ(OS_STS_NONODE, m_resource.FindFirst(m_file.c_str(), l_sz, sizeof(l_sz)));
}

TEST_F(Resource, NoFreeSlotAfterSixtyTwoEntries)
{
    for (int l_i = 0; l_i < 62; ++l_i)
    {
        char l_szName[16];
        snprintf(l_szName, sizeof(l_szName), "n%d", l_i);
        std::string l_name = l_szName;
        // Entry n0 takes slot 62, down to n61 in slot 1; each block is one letter.
        ASSERT_EQ(OS_STS_SUCCESS, Put(l_name.c_str(), std::string(1, static_cast<char>('a' + l_i % 26))));
    }
    std::string l_image = Image();
    EXPECT_EQ("n61", SlotOf(l_image, 1).name);
    // A 63rd entry fails with slot 0 still unused, and the file is left unchanged.
    EXPECT_EQ(OS_STS_FAIL, Put("one-more", "x"));
    EXPECT_TRUE(m_log.Contains("no free slots...<" + m_file + ">"));
    EXPECT_EQ(l_image, Image());
    // Rewriting an existing name still works when no slot is free. n0 to n29 take one byte each,
    // so n30's block starts at base + 30.
    ASSERT_EQ(OS_STS_SUCCESS, Put("n30", "rewritten"));
    EXPECT_EQ("rewritten", Image().substr(m_original.size() + 30, 9));
}

TEST_F(Resource, DamagedTrailerIsNeverTrusted)
{
    ASSERT_EQ(OS_STS_SUCCESS, Put("First", "11111"));
    ASSERT_EQ(OS_STS_SUCCESS, Put("Second", "22"));
    const std::string l_good = Image();
    // Offsets of the two used slots, so each case can plant bad values in the right place.
    const size_t l_slot62 = l_good.size() - OS_RESOURCE_TRAILER_SIZE + 62 * OS_RESOURCE_SLOT_SIZE;
    const size_t l_slot61 = l_slot62 - OS_RESOURCE_SLOT_SIZE;

    struct Case
    {
        const char* name;
        void (*damage)(std::string*, size_t, size_t);
    } cases[] = {
        {"offset past the end",
         [](std::string* a_p, size_t a_s62, size_t) { PutLe64(a_p, a_s62 + 32, 1u << 30); }},
        {"size past the trailer",
         [](std::string* a_p, size_t, size_t a_s61) { PutLe64(a_p, a_s61 + 40, 9999); }},
        {"blocks not behind each other",
         [](std::string* a_p, size_t, size_t a_s61) { PutLe64(a_p, a_s61 + 32, 3); }},
        {"name without terminator",
         [](std::string* a_p, size_t a_s62, size_t) { a_p->replace(a_s62, 32, 32, 'x'); }},
        {"gap between entries",
         [](std::string* a_p, size_t, size_t a_s61) { (*a_p)[a_s61 - 3 * OS_RESOURCE_SLOT_SIZE] = 'z'; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string l_bad = l_good;
        c.damage(&l_bad, l_slot62, l_slot61);
        WriteBytes(m_file, l_bad);
        m_log.Clear();
        // Each damaged table makes the update fail with a log line, while Load and FindFirst find
        // nothing.
        EXPECT_EQ(OS_STS_FAIL, Put("Third", "3"));
        EXPECT_TRUE(m_log.Contains("damaged resource table...<" + m_file + ">"));
        EXPECT_EQ(l_bad, Image()) << "a damaged file is left as it is";
        char l_sz[64];
        EXPECT_EQ(OS_STS_NONODE, m_resource.FindFirst(m_file.c_str(), l_sz, sizeof(l_sz)));
        EXPECT_EQ(OS_STS_FAIL, m_resource.Load(m_file.c_str(), "First", OS_RESOURCE_TYPE_RAWDATA));
    }

    // A marker with no entries at all is an empty table that starts where the trailer does.
    std::string l_empty = m_original + std::string(OS_RESOURCE_TRAILER_SIZE, '\0');
    // Only the 9-byte marker is written into slot 63 of an all-zero trailer; the first block then
    // starts where the trailer did, at 30.
    l_empty.replace(m_original.size() + 63 * OS_RESOURCE_SLOT_SIZE, 9, "@!@vym@!@");
    WriteBytes(m_file, l_empty);
    ASSERT_EQ(OS_STS_SUCCESS, Put("Only", "o"));
    EXPECT_EQ(m_original.size() + 1 + OS_RESOURCE_TRAILER_SIZE, Image().size());
    EXPECT_EQ(m_original.size(), SlotOf(Image(), 62).offset);

    // A file shorter than the trailer has an empty table.
    WriteBytes(m_file, "tiny");
    // A 4-byte file is shorter than any trailer, so its table is empty and the base is 4.
    ASSERT_EQ(OS_STS_SUCCESS, Put("A", "a"));
    EXPECT_EQ(4u, SlotOf(Image(), 62).offset);
}

TEST_F(Resource, ImageParseAndQuietCopy)
{
    ASSERT_EQ(OS_STS_SUCCESS, Put("First", "11111"));
    ASSERT_EQ(OS_STS_SUCCESS, Put("Second", "22"));
    const std::string l_image = Image();
    OsResourceEntry l_aentry[OS_RESOURCE_ENTRIES_MAX];
    // 99 is a sentinel, showing that the parser writes the count in every outcome.
    size_t l_sizetCount = 99;
    uint64_t l_u64Base = 0;
    ASSERT_EQ(OS_STS_SUCCESS,
              OsResourceTableParse(l_image.data(), l_image.size(), l_aentry, &l_sizetCount, &l_u64Base));
    ASSERT_EQ(2u, l_sizetCount);
    EXPECT_EQ(m_original.size(), l_u64Base);
    EXPECT_STREQ("First", l_aentry[0].szName);
    EXPECT_EQ(m_original.size(), l_aentry[0].u64Offset);
    EXPECT_EQ(5u, l_aentry[0].u64Size);
    EXPECT_STREQ("Second", l_aentry[1].szName);
    EXPECT_EQ(m_original.size() + 5, l_aentry[1].u64Offset);

    // No trailer: the base is the whole image. A damaged one delivers nothing.
    EXPECT_EQ(OS_STS_NOTFOUND, OsResourceTableParse(m_original.data(), m_original.size(), l_aentry,
                                                    &l_sizetCount, &l_u64Base));
    EXPECT_EQ(0u, l_sizetCount);
    EXPECT_EQ(m_original.size(), l_u64Base);
    std::string l_bad = l_image;
    // A size of 2^20 in slot 62 runs past the trailer, so the parse fails and delivers no entries.
    PutLe64(&l_bad, l_bad.size() - OS_RESOURCE_TRAILER_SIZE + 62 * OS_RESOURCE_SLOT_SIZE + 40, 1u << 20);
    EXPECT_EQ(OS_STS_FAIL,
              OsResourceTableParse(l_bad.data(), l_bad.size(), l_aentry, &l_sizetCount, &l_u64Base));
    EXPECT_EQ(0u, l_sizetCount);

    // The quiet copy: the whole block, a cut copy with the full size, no such block, a
    // damaged table; and not a line in the log.
    m_log.Clear();
    char l_ac[8] = {};
    uint64_t l_u64Size = 0;
    EXPECT_EQ(OS_STS_SUCCESS, OsResourceCopy(m_file.c_str(), "second", l_ac, sizeof(l_ac), &l_u64Size));
    EXPECT_EQ(2u, l_u64Size);
    EXPECT_EQ("22", std::string(l_ac, 2));
    memset(l_ac, 0, sizeof(l_ac));
    // With a limit of 3, only "111" is copied but the full size 5 is reported; the fourth byte
    // stays 0 from the memset.
    EXPECT_EQ(OS_STS_SUCCESS, OsResourceCopy(m_file.c_str(), "First", l_ac, 3, &l_u64Size));
    EXPECT_EQ(5u, l_u64Size);
    EXPECT_EQ(std::string("111\0", 4), std::string(l_ac, 4));
    EXPECT_EQ(OS_STS_NOTFOUND, OsResourceCopy(m_file.c_str(), "Third", l_ac, sizeof(l_ac), &l_u64Size));
    EXPECT_EQ(0u, l_u64Size);
    EXPECT_EQ(OS_STS_BADARG, OsResourceCopy(m_file.c_str(), nullptr, l_ac, sizeof(l_ac), &l_u64Size));
    // A null size pointer is accepted when the file is missing.
    EXPECT_EQ(OS_STS_FAIL,
              OsResourceCopy(m_dir.File("missing").c_str(), "First", l_ac, sizeof(l_ac), nullptr));
    WriteBytes(m_file, l_bad);
    EXPECT_EQ(OS_STS_FAIL, OsResourceCopy(m_file.c_str(), "First", l_ac, sizeof(l_ac), &l_u64Size));
    // The quiet copy must leave no log line on any of these paths, failures included.
    EXPECT_EQ("", m_log.Text());
}

TEST_F(Resource, UpdateKeepsTheFileItsModeAndItsLinks)
{
    ASSERT_EQ(0, chmod(m_file.c_str(), 0750));
    std::string l_link = m_dir.File("link.bin");
    ASSERT_EQ(0, symlink(m_file.c_str(), l_link.c_str()));
    // Updated through the link, with the last argument false.
    ASSERT_EQ(OS_STS_SUCCESS, m_resource.Update(l_link.c_str(), "Data", 1, 4, "data", false));
    struct stat l_st;
    ASSERT_EQ(0, lstat(l_link.c_str(), &l_st));
    // The link is still a link after the rewrite, and the target keeps its 0750 mode.
    EXPECT_TRUE(S_ISLNK(l_st.st_mode)) << "the link still points at the program";
    ASSERT_EQ(0, stat(m_file.c_str(), &l_st));
    EXPECT_EQ(0750u, l_st.st_mode & 07777);
    EXPECT_EQ("Data", SlotOf(Image(), 62).name);
    // No temporary file stays behind.
    ASSERT_EQ(OS_STS_SUCCESS, Remove("Data"));
    std::set<std::string> l_names;
    // After the Remove, only the program and its link remain in the directory.
    for (const auto& l_entry : std::filesystem::directory_iterator(m_dir.Path()))
    {
        l_names.insert(l_entry.path().filename().string());
    }
    EXPECT_EQ((std::set<std::string>{"program.bin", "link.bin"}), l_names);
}

TEST_F(Resource, FailedRewriteLeavesTheOldFile)
{
    // A name of 250 bytes leaves no room for the temporary copy's suffix within the 255 bytes
    // a file name may have, so the rewrite fails before anything is written.
    m_file = m_dir.File(std::string(250, 'p'));
    WriteBytes(m_file, m_original);
    ASSERT_EQ(m_original, Image());
    EXPECT_EQ(OS_STS_FAIL, Put("First", "11111"));
    EXPECT_TRUE(m_log.Contains("Write failed...<" + m_file + ">"));
    EXPECT_EQ(m_original, Image());
    // The two entries are SetUp's program.bin and the long-named file, so no temporary copy was
    // created.
    EXPECT_EQ(2, std::distance(std::filesystem::directory_iterator(m_dir.Path()), {}))
        << "no copy left behind";
}
