// Arbitrary bytes as a split stream: the joiner must refuse what it cannot read, never read or
// write out of bounds, and leave no output behind on failure.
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
    static const std::string s_dir =
        (std::filesystem::temp_directory_path() / ("vymfuzz_join_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(s_dir);
    const std::string l_stream = s_dir + "/in.spl";
    const std::string l_output = s_dir + "/out.bin";
    {
        std::ofstream l_f(l_stream, std::ios::binary | std::ios::trunc);
        l_f.write(reinterpret_cast<const char*>(a_pu8Data), static_cast<std::streamsize>(a_sizetSize));
    }
    COsFile l_osfile;
    if (l_osfile.Open(l_stream.c_str(), EOSFILEOPEN_EXISTING, EOSFILEACCESS_READ, EOSFILESHARE_READ) ==
        OS_STS_SUCCESS)
    {
        OsFileProgress l_progress = {};
        uint64_t l_u64Bytes = 0;
        EOSSTS l_eossts = OsFileJoin(l_output.c_str(), &l_u64Bytes, &l_osfile, nullptr, &l_progress);
        if (l_eossts != OS_STS_SUCCESS && std::filesystem::exists(l_output))
        {
            __builtin_trap(); // a failed join leaves no output
        }
    }
    std::filesystem::remove(l_output);
    return 0;
}
