// The profile reader and editor: arbitrary bytes as a profile file, then reads, changes
// and a write of the changed image.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "os_coscfg.h"

namespace
{
const std::string& FileName()
{
    // The directory is created once, and the same file path is reused by every run.
    static const std::string s_strFile = []
    {
        char l_szDir[] = "/tmp/vymfuzzprofile.XXXXXX";
        if (mkdtemp(l_szDir) == nullptr)
        {
            abort();
        }
        return std::string(l_szDir) + "/fuzz.ini";
    }();
    return s_strFile;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* a_pu8Data, size_t a_sizetData)
{
    const char* l_szFile = FileName().c_str();
    FILE* l_pf = fopen(l_szFile, "wb");
    if (l_pf == nullptr)
    {
        return 0;
    }
    fwrite(a_pu8Data, 1, a_sizetData, l_pf);
    fclose(l_pf);
    // This is called after the file is rewritten and before any profile call in this run.
    ProfileTableFree();

    // Section and key names taken from the input itself reach the interesting lines.
    std::string l_strSection = "main";
    std::string l_strKey = "root";
    // The section name is the text between the first '[' and the next ']'. For example, "x[ab]y"
    // gives "ab". Without a ']' after it, the name stays "main".
    const char* l_pcOpen = static_cast<const char*>(memchr(a_pu8Data, '[', a_sizetData));
    if (l_pcOpen != nullptr)
    {
        const char* l_pcEnd = reinterpret_cast<const char*>(a_pu8Data) + a_sizetData;
        const char* l_pcClose =
            static_cast<const char*>(memchr(l_pcOpen, ']', static_cast<size_t>(l_pcEnd - l_pcOpen)));
        if (l_pcClose != nullptr)
        {
            l_strSection.assign(l_pcOpen + 1, l_pcClose);
            // Reassigning from c_str cuts the name at its first zero byte. For example, "a\0b"
            // becomes "a", matching what the C-string calls receive.
            l_strSection = l_strSection.c_str();
        }
    }
    char l_szValue[260];
    ProfileGet(l_szFile, l_strSection.c_str(), l_strKey.c_str(), l_szValue, sizeof(l_szValue));
    ProfileGet(l_szFile, l_strSection.c_str(), "@0", l_szValue, sizeof(l_szValue));
    ProfileGet(l_szFile, l_strSection.c_str(), "@3", l_szValue, sizeof(l_szValue));
    ProfileSet(l_szFile, l_strSection.c_str(), l_strKey.c_str(), "value");
    ProfileSet(l_szFile, "added", "k", std::string(a_sizetData % 300, 'v').c_str());
    ProfileDelete(l_szFile, l_strSection.c_str(), "@0");
    // The changed image is written out, then read back through the added key.
    ProfileWrite(l_szFile);
    ProfileGet(l_szFile, "added", "k", l_szValue, sizeof(l_szValue));
    return 0;
}
