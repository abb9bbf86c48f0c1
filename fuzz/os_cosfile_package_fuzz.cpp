// Arbitrary bytes as a package, extracted into a scratch directory: extraction must refuse
// what it cannot read, stay inside the destination and never read or write out of bounds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "os_cosfile.h"
#include "os_cosmem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* a_pu8Data, size_t a_sizetSize)
{
    static COsMem* s_posmem = new COsMem(OS_MEM_METHOD_MALLOC);
    (void)s_posmem;
    namespace fs = std::filesystem;
    static const fs::path s_root =
        fs::temp_directory_path() / ("vymfuzz_package_" + std::to_string(getpid()));
    const fs::path l_dest = s_root / "dest";
    const fs::path l_package = s_root / "in.vpk";
    fs::remove_all(s_root);
    fs::create_directories(l_dest);
    {
        std::ofstream l_f(l_package, std::ios::binary | std::ios::trunc);
        l_f.write(reinterpret_cast<const char*>(a_pu8Data), static_cast<std::streamsize>(a_sizetSize));
    }
    COsFile l_osfile;
    l_osfile.OsFilePackageExtract(l_dest.c_str(), l_package.c_str(), false, nullptr, false);
    // Nothing may appear beside the destination.
    for (const fs::directory_entry& l_entry : fs::directory_iterator(s_root))
    {
        if (l_entry.path() != l_dest && l_entry.path() != l_package)
        {
            __builtin_trap();
        }
    }
    fs::permissions(s_root, fs::perms::owner_all, fs::perm_options::add);
    std::error_code l_ec;
    for (const fs::directory_entry& l_entry : fs::recursive_directory_iterator(l_dest, l_ec))
    {
        fs::permissions(l_entry.path(), fs::perms::owner_all, fs::perm_options::add, l_ec);
    }
    fs::remove_all(s_root, l_ec);
    return 0;
}
