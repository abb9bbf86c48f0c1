// Arbitrary bytes as a program file with an appended data table. The parser must refuse
// what does not describe the image and never read outside it; a table it accepts must
// list, load, grow and shrink through the resource object exactly as it describes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "os_cosmem.h"
#include "os_cosresource.h"

namespace
{
namespace fs = std::filesystem;

struct Parsed
{
    EOSSTS eossts = OS_STS_FAIL;
    std::vector<OsResourceEntry> entries;
    uint64_t u64Base = 0;
};

Parsed Parse(const std::vector<uint8_t>& a_image)
{
    Parsed l_parsed;
    OsResourceEntry l_aentry[OS_RESOURCE_ENTRIES_MAX];
    size_t l_sizetCount = 0;
    l_parsed.eossts =
        OsResourceTableParse(a_image.data(), a_image.size(), l_aentry, &l_sizetCount, &l_parsed.u64Base);
    if (l_sizetCount > OS_RESOURCE_ENTRIES_MAX)
    {
        __builtin_trap();
    }
    l_parsed.entries.assign(l_aentry, l_aentry + l_sizetCount);
    return l_parsed;
}

// What an accepted table promises about the image.
void CheckAccepted(const std::vector<uint8_t>& a_image, const Parsed& a_parsed)
{
    if (a_parsed.eossts == OS_STS_NOTFOUND)
    {
        if (!a_parsed.entries.empty() || a_parsed.u64Base != a_image.size())
        {
            __builtin_trap();
        }
        return;
    }
    if (a_parsed.eossts != OS_STS_SUCCESS)
    {
        if (!a_parsed.entries.empty())
        {
            __builtin_trap();
        }
        return;
    }
    if (a_image.size() < OS_RESOURCE_TRAILER_SIZE)
    {
        __builtin_trap();
    }
    uint64_t l_u64Running = a_parsed.u64Base;
    for (const OsResourceEntry& l_entry : a_parsed.entries)
    {
        if (l_entry.szName[0] == 0 || memchr(l_entry.szName, 0, sizeof(l_entry.szName)) == nullptr ||
            l_entry.u64Offset != l_u64Running || l_entry.u64Size > a_image.size() - l_u64Running)
        {
            __builtin_trap();
        }
        l_u64Running += l_entry.u64Size;
    }
    if (l_u64Running != a_image.size() - OS_RESOURCE_TRAILER_SIZE)
    {
        __builtin_trap();
    }
}

std::vector<uint8_t> ReadAll(const fs::path& a_path)
{
    std::ifstream l_f(a_path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(l_f), std::istreambuf_iterator<char>());
}

// The block of an entry, from the image it was parsed from.
std::string Block(const std::vector<uint8_t>& a_image, const OsResourceEntry& a_entry)
{
    return std::string(reinterpret_cast<const char*>(a_image.data() + a_entry.u64Offset),
                       static_cast<size_t>(a_entry.u64Size));
}

bool SameName(const char* a_sz1, const char* a_sz2)
{
    return strcasecmp(a_sz1, a_sz2) == 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* a_pu8Data, size_t a_sizetSize)
{
    static COsMem* s_posmem = new COsMem(OS_MEM_METHOD_MALLOC);
    (void)s_posmem;
    // A rewrite flushes the new file to disk: memory-backed scratch space keeps runs quick.
    static const fs::path s_root =
        (fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
        ("vymfuzz_resource_" + std::to_string(getpid()));
    // The scratch directory goes when the run ends.
    static const struct Cleanup
    {
        ~Cleanup()
        {
            std::error_code l_ec;
            fs::remove_all(s_root, l_ec);
        }
    } s_cleanup;
    (void)s_cleanup;
    const fs::path l_program = s_root / "program";

    const std::vector<uint8_t> l_image(a_pu8Data, a_pu8Data + a_sizetSize);
    const Parsed l_parsed = Parse(l_image);
    CheckAccepted(l_image, l_parsed);
    if (l_parsed.eossts == OS_STS_FAIL)
    {
        return 0; // the file object refuses a damaged table as the parser does
    }

    fs::create_directories(s_root);
    {
        std::ofstream l_f(l_program, std::ios::binary | std::ios::trunc);
        l_f.write(reinterpret_cast<const char*>(a_pu8Data), static_cast<std::streamsize>(a_sizetSize));
    }

    // Listing and loading give what the table describes.
    COsResource l_osresource;
    char l_szName[64];
    size_t l_sizetListed = 0;
    EOSSTS l_eossts = l_osresource.FindFirst(l_program.c_str(), l_szName, sizeof(l_szName));
    while (l_eossts == OS_STS_SUCCESS)
    {
        if (l_sizetListed >= l_parsed.entries.size() ||
            strcmp(l_szName, l_parsed.entries[l_sizetListed].szName) != 0)
        {
            __builtin_trap();
        }
        ++l_sizetListed;
        l_eossts = l_osresource.FindNext(l_szName, sizeof(l_szName));
    }
    if (l_eossts != OS_STS_NONODE || l_sizetListed != l_parsed.entries.size())
    {
        __builtin_trap();
    }
    for (const OsResourceEntry& l_entry : l_parsed.entries)
    {
        if (SameName(l_entry.szName, "VERSION"))
        {
            continue; // "VERSION" of a named file is its version record
        }
        // Names compare without letter case: the first entry of that name answers.
        const OsResourceEntry* l_pfirst = &l_entry;
        for (const OsResourceEntry& l_other : l_parsed.entries)
        {
            if (SameName(l_other.szName, l_entry.szName))
            {
                l_pfirst = &l_other;
                break;
            }
        }
        if (l_osresource.Load(l_program.c_str(), l_entry.szName, OS_RESOURCE_TYPE_RAWDATA) !=
                OS_STS_SUCCESS ||
            l_osresource.GetSize() != l_pfirst->u64Size ||
            memcmp(l_osresource.GetData(), l_image.data() + l_pfirst->u64Offset,
                   static_cast<size_t>(l_pfirst->u64Size)) != 0)
        {
            __builtin_trap();
        }
        l_osresource.Unload();
    }

    // A new block goes behind the others and comes out again; the old blocks stay as they were.
    const char* l_szNew = "fuzz.added";
    bool l_bPresent = false;
    for (const OsResourceEntry& l_entry : l_parsed.entries)
    {
        l_bPresent = l_bPresent || SameName(l_entry.szName, l_szNew);
    }
    const char l_acBlock[] = "added block";
    l_eossts = l_osresource.Update(l_program.c_str(), l_szNew, OS_RESOURCE_TYPE_RAWDATA, sizeof(l_acBlock),
                                   l_acBlock, true);
    const bool l_bFull = !l_bPresent && l_parsed.entries.size() == OS_RESOURCE_ENTRIES_MAX;
    if ((l_eossts == OS_STS_SUCCESS) == l_bFull)
    {
        __builtin_trap();
    }
    if (l_bFull || l_bPresent)
    {
        return 0;
    }
    const std::vector<uint8_t> l_grown = ReadAll(l_program);
    const Parsed l_grownParsed = Parse(l_grown);
    CheckAccepted(l_grown, l_grownParsed);
    if (l_grownParsed.eossts != OS_STS_SUCCESS ||
        l_grownParsed.entries.size() != l_parsed.entries.size() + 1 ||
        l_grownParsed.u64Base != l_parsed.u64Base ||
        memcmp(l_grown.data(), l_image.data(), static_cast<size_t>(l_parsed.u64Base)) != 0 ||
        Block(l_grown, l_grownParsed.entries.back()) != std::string(l_acBlock, sizeof(l_acBlock)))
    {
        __builtin_trap();
    }
    for (size_t l_i = 0; l_i < l_parsed.entries.size(); ++l_i)
    {
        if (strcmp(l_parsed.entries[l_i].szName, l_grownParsed.entries[l_i].szName) != 0 ||
            Block(l_image, l_parsed.entries[l_i]) != Block(l_grown, l_grownParsed.entries[l_i]))
        {
            __builtin_trap();
        }
    }
    if (l_osresource.Update(l_program.c_str(), l_szNew, OS_RESOURCE_TYPE_RAWDATA, 0, nullptr, true) !=
        OS_STS_SUCCESS)
    {
        __builtin_trap();
    }
    const std::vector<uint8_t> l_shrunk = ReadAll(l_program);
    const Parsed l_shrunkParsed = Parse(l_shrunk);
    if (l_parsed.entries.empty())
    {
        // No entries before: the file ends at the base again, without a trailer.
        if (l_shrunk.size() != l_parsed.u64Base ||
            memcmp(l_shrunk.data(), l_image.data(), static_cast<size_t>(l_parsed.u64Base)) != 0)
        {
            __builtin_trap();
        }
        return 0;
    }
    if (l_shrunkParsed.eossts != OS_STS_SUCCESS || l_shrunkParsed.entries.size() != l_parsed.entries.size() ||
        l_shrunk.size() != l_image.size())
    {
        __builtin_trap();
    }
    for (size_t l_i = 0; l_i < l_parsed.entries.size(); ++l_i)
    {
        if (strcmp(l_parsed.entries[l_i].szName, l_shrunkParsed.entries[l_i].szName) != 0 ||
            Block(l_image, l_parsed.entries[l_i]) != Block(l_shrunk, l_shrunkParsed.entries[l_i]))
        {
            __builtin_trap();
        }
    }
    return 0;
}
