// The configuration file reader: arbitrary bytes as the shared configuration file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "os_coscfg.h"
#include "os_coscfg_impl.h"

namespace
{
COsCfg* Config()
{
    // The scratch directory and both environment variables are set up once per process, before the
    // configuration object is built. Every later run reuses that object and directory.
    static COsCfg* s_poscfg = []
    {
        char l_szDir[] = "/tmp/vymfuzzcfg.XXXXXX";
        // mkdtemp fills in the XXXXXX suffix in place. Without a directory the harness cannot run,
        // so it aborts.
        if (mkdtemp(l_szDir) == nullptr)
        {
            abort();
        }
        setenv("VYM_APPDATADIR", l_szDir, 1);
        setenv("VYM_SYSTEMDIR", l_szDir, 1);
        return new COsCfg("fuzz", OS_CFGENTITY_APPLICATION, nullptr, nullptr);
    }();
    return s_poscfg;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* a_pu8Data, size_t a_sizetData)
{
    COsCfg* l_poscfg = Config();
    const char* l_szFile = l_poscfg->Impl()->m_szSharedConfigFilename;
    // Each run overwrites the shared configuration file with the raw input before LoadFile reads
    // it.
    FILE* l_pf = fopen(l_szFile, "wb");
    if (l_pf == nullptr)
    {
        return 0;
    }
    fwrite(a_pu8Data, 1, a_sizetData, l_pf);
    fclose(l_pf);
    l_poscfg->LoadFile();
    // Every value must be a terminated text inside its buffer.
    size_t l_sizetTotal = 0;
    // Sections and tags are numbered from 1 up to their LAST constants inclusive.
    for (uint32_t l_u32Section = 1; l_u32Section <= OS_CFGSECTION_LAST; ++l_u32Section)
    {
        for (uint32_t l_u32Tag = 1; l_u32Tag <= OS_CFGTAG_LAST; ++l_u32Tag)
        {
            l_sizetTotal += strlen(l_poscfg->GetValue(l_u32Section, l_u32Tag));
        }
    }
    (void)l_poscfg->GetVersion(true);
    // The length sum never realistically reaches SIZE_MAX, so this returns 0, but the strlen
    // results still feed the return value.
    return l_sizetTotal == SIZE_MAX ? 1 : 0;
}
