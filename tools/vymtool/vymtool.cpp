// vymtool: a command-line front end to the library's file formats for support staff.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os_cosfile.h"
#include "os_cosfile_compress.h"
#include "os_cosservices.h"
#include "platform/platform_console.h"

namespace
{
// The argument document handed to OsServicesStart in main.
const char kArguments[] = "<arguments>\n"
                          "\t<uniquename>vymtool</uniquename>\n"
                          "\t<entity>utility</entity>\n"
                          "\t<loglevel>0</loglevel>\n"
                          "\t<inherit>false</inherit>\n"
                          "</arguments>\n";

// Goes to standard output with exit 0 for --help, to standard error with exit 1 when no command is
// given, and after the message for an unknown command.
const char kUsage[] = "usage: vymtool [--quiet] COMMAND [OPTIONS] ARGS\n"
                      "  compress [--method 2|3] IN OUT        compressed container\n"
                      "  decompress IN OUT                     restore a compressed container\n"
                      "  split [--method 1|2|3] IN OUT         split stream\n"
                      "  join IN OUT                           restore a split stream\n"
                      "  pack [--no-recurse] [--images] [--mode N] SRC PKG\n"
                      "  unpack [--merge] PKG DEST\n"
                      "  dump PKG                              print the package's records\n"
                      "COMMAND --help describes one command.\n";

struct Help
{
    const char* szCommand;
    const char* szText;
};
// Run looks each command up here first, so a command missing from this table counts as unknown
// even if it is dispatched further down.
const Help s_ahelp[] = {
    {"compress", "usage: vymtool compress [--method 2|3] IN OUT\n"
                 "Compresses IN into the container OUT. Method 2 (default) transforms before packing runs;\n"
                 "method 3 only packs runs. IN must be smaller than 4 GiB.\n"},
    {"decompress", "usage: vymtool decompress IN OUT\nRestores the compressed container IN into OUT.\n"},
    {"split", "usage: vymtool split [--method 1|2|3] IN OUT\n"
              "Writes IN as a split stream OUT. Method 1 (default) chooses by name and size.\n"},
    {"join", "usage: vymtool join IN OUT\nRestores the split stream IN into OUT.\n"},
    {"pack", "usage: vymtool pack [--no-recurse] [--images] [--mode N] SRC PKG\n"
             "Packages the directory, file or pattern SRC into PKG. --mode 1 (default) replaces PKG,\n"
             "2 appends, 3, 4, 5 append under the first directory plus \\extra, _locallow or _normal.\n"
             "--images keeps .jpg and .tif files; --no-recurse leaves out subdirectories.\n"},
    {"unpack", "usage: vymtool unpack [--merge] PKG DEST\n"
               "Recreates the package PKG under DEST. Without --merge the package's root directory\n"
               "under DEST is emptied first.\n"},
    {"dump", "usage: vymtool dump PKG\nPrints the package's header and chunk records.\n"},
};

// Set in main only when standard error is a terminal, and cleared by any --quiet. s_bBarShown
// marks a bar line that still needs its newline.
bool s_bProgress = false;
bool s_bBarShown = false;

// Redraws one line with '\r'. The percentage fills a 30-character bar: 150 of 600 bytes gives 25%,
// and 25 * 30 / 100 gives 7 '#' characters. Only the last path component of the current file is
// shown, padded or cut to 40 characters.
uint32_t Progress(OsFileProgress* a_p)
{
    if (!s_bProgress)
    {
        return 0;
    }
    // Falls back to the current file's byte count when no overall total is known. When both are 0,
    // the bar shows 100%.
    uint64_t l_u64Total = a_p->u64TotalBytes != 0 ? a_p->u64TotalBytes : a_p->u64FileBytes;
    uint64_t l_u64Done = a_p->u64DoneBytes;
    int l_iPercent = l_u64Total == 0
                         ? 100
                         : static_cast<int>(l_u64Done >= l_u64Total ? 100 : l_u64Done * 100 / l_u64Total);
    char l_szBar[31];
    for (int i = 0; i < 30; ++i)
    {
        l_szBar[i] = i < l_iPercent * 30 / 100 ? '#' : ' ';
    }
    l_szBar[30] = 0;
    const char* l_szName = strrchr(a_p->szCurrentFile, '/');
    fprintf(stderr, "\r[%s] %3d%% %-40.40s", l_szBar, l_iPercent,
            l_szName != nullptr ? l_szName + 1 : a_p->szCurrentFile);
    fflush(stderr);
    s_bBarShown = true;
    return 0;
}

// Ends an open bar line, so the next message on standard error starts on a line of its own.
void EndProgress()
{
    if (s_bBarShown)
    {
        fputc('\n', stderr);
        s_bBarShown = false;
    }
}

// The single error line, "vymtool: FILE: cause"; it returns the process exit code 1.
int Fail(const char* a_szFile, const std::string& a_cause)
{
    EndProgress();
    fprintf(stderr, "vymtool: %s: %s\n", a_szFile, a_cause.c_str());
    return 1;
}

// Well-known statuses get fixed words. Any other status gets the caller's phrase plus the status
// in hex, for example "cannot open (status 0x...)".
std::string Cause(EOSSTS a_eossts, const char* a_szWhat)
{
    char l_sz[160];
    switch (a_eossts)
    {
    case OS_STS_NOTFOUND:
        snprintf(l_sz, sizeof(l_sz), "not found");
        break;
    case OS_STS_ACCESSDENIED:
        snprintf(l_sz, sizeof(l_sz), "access denied");
        break;
    case OS_STS_SHARING:
        snprintf(l_sz, sizeof(l_sz), "in use by another program");
        break;
    case OS_STS_BADARG:
        snprintf(l_sz, sizeof(l_sz), "bad argument");
        break;
    default:
        snprintf(l_sz, sizeof(l_sz), "%s (status 0x%x)", a_szWhat, static_cast<unsigned>(a_eossts));
        break;
    }
    return l_sz;
}

bool ReadWhole(const char* a_szFile, std::vector<uint8_t>* a_pv, std::string* a_pcause)
{
    COsFile l_osfile;
    EOSSTS l_eossts = l_osfile.Open(a_szFile, EOSFILEOPEN_EXISTING, EOSFILEACCESS_READ, EOSFILESHARE_READ);
    uint64_t l_u64Size = 0;
    // When Open fails, its status is the one reported. When Size64 fails, the assignment inside
    // the condition reports that status instead.
    if (l_eossts != OS_STS_SUCCESS || (l_eossts = l_osfile.Size64(&l_u64Size)) != OS_STS_SUCCESS)
    {
        *a_pcause = Cause(l_eossts, "cannot open");
        return false;
    }
    // Sizes are limited so that the size plus OS_COMPRESS_SLACK plus 64 KiB still fits in 32 bits.
    // Compress and Decompress take 32-bit lengths, and CmdCompress allocates size plus slack.
    if (l_u64Size > 0xFFFFFFFFull - OS_COMPRESS_SLACK - 65536)
    {
        *a_pcause = "too large for one container (use split)";
        return false;
    }
    a_pv->resize(l_u64Size);
    uint32_t l_u32Done = 0;
    // Read may return fewer bytes than asked, so the loop continues. A zero-byte read before the
    // expected end, such as a file that shrank, counts as a failure rather than looping forever.
    while (l_u32Done < l_u64Size)
    {
        uint32_t l_u32Read = 0;
        if (l_osfile.Read(a_pv->data() + l_u32Done, static_cast<uint32_t>(l_u64Size - l_u32Done),
                          &l_u32Read) != OS_STS_SUCCESS ||
            l_u32Read == 0)
        {
            *a_pcause = "read failed";
            return false;
        }
        l_u32Done += l_u32Read;
    }
    return true;
}

bool WriteWhole(const char* a_szFile, const uint8_t* a_pu8, uint32_t a_u32Bytes, std::string* a_pcause)
{
    COsFile l_osfile;
    EOSSTS l_eossts = l_osfile.Open(a_szFile, EOSFILEOPEN_NEW, EOSFILEACCESS_WRITE, EOSFILESHARE_READ);
    uint32_t l_u32Written = 0;
    if (l_eossts != OS_STS_SUCCESS)
    {
        *a_pcause = Cause(l_eossts, "cannot create");
        return false;
    }
    // An empty payload skips Write, so the result is an empty file.
    if (a_u32Bytes != 0 &&
        (l_osfile.Write(a_pu8, a_u32Bytes, &l_u32Written) != OS_STS_SUCCESS || l_u32Written != a_u32Bytes))
    {
        *a_pcause = "write failed";
        // The file is closed before it is deleted, so a failed write leaves no partial output
        // behind.
        l_osfile.Close();
        OsFileDelete(a_szFile, EOSFILETYPE_FILE, false);
        return false;
    }
    return true;
}

int CmdCompress(uint32_t a_u32Method, const char* a_szIn, const char* a_szOut)
{
    std::vector<uint8_t> l_in;
    std::string l_cause;
    if (!ReadWhole(a_szIn, &l_in, &l_cause))
    {
        return Fail(a_szIn, l_cause);
    }
    // The output gets OS_COMPRESS_SLACK bytes beyond the input, room for data that does not
    // shrink.
    std::vector<uint8_t> l_out(l_in.size() + OS_COMPRESS_SLACK);
    uint32_t l_u32Size = 0;
    // Compress is not called for empty input; the fixed header written here is the whole
    // container.
    if (l_in.empty())
    {
        // An empty container: the header alone, announcing 0 bytes.
        const uint8_t l_au8[24] = {'V', 'Y', 'M', 'C', 'M', 'P', '0', '1', 24, 0, 0, 0, 16, 0, 0, 0};
        memcpy(l_out.data(), l_au8, sizeof(l_au8));
        l_u32Size = sizeof(l_au8);
    }
    else
    {
        std::vector<uint8_t> l_work(OS_COMPRESS_BLOCK_SIZE);
        uNumber_t l_uLength = 0;
        uNumber_t* l_puSorted = nullptr;
        uNumber_t* l_puInitial = nullptr;
        EOSSTS l_eossts = Compress(l_out.data(), &l_u32Size, l_in.data(), static_cast<uint32_t>(l_in.size()),
                                   a_u32Method, l_work.data(), &l_uLength, &l_puSorted, &l_puInitial);
        // The cache that Compress filled is freed before its status is checked, so a failure does
        // not leak it.
        OsCompressCacheFree(&l_uLength, &l_puSorted, &l_puInitial);
        if (l_eossts != OS_STS_SUCCESS)
        {
            return Fail(a_szIn, Cause(l_eossts, "compression failed"));
        }
    }
    return WriteWhole(a_szOut, l_out.data(), l_u32Size, &l_cause) ? 0 : Fail(a_szOut, l_cause);
}

int CmdDecompress(const char* a_szIn, const char* a_szOut)
{
    std::vector<uint8_t> l_in;
    std::string l_cause;
    if (!ReadWhole(a_szIn, &l_in, &l_cause))
    {
        return Fail(a_szIn, l_cause);
    }
    uint64_t l_u64Size = 0;
    if (!CompressedOriginalSize(l_in.data(), static_cast<uint32_t>(l_in.size()), &l_u64Size))
    {
        return Fail(a_szIn, "not a compressed container");
    }
    // Caps what a damaged header can make this allocate: at most 256 output bytes per input byte
    // plus 64 KiB. A 1000-byte container may announce at most 1001 * 256 + 65536 = 321792 bytes.
    if (l_u64Size > 0xFFFFFFFFull || l_u64Size > (static_cast<uint64_t>(l_in.size()) + 1) * 256 + 65536)
    {
        return Fail(a_szIn, "damaged container (impossible uncompressed size)");
    }
    std::vector<uint8_t> l_out(l_u64Size + 1);
    std::vector<uint8_t> l_work(OS_COMPRESS_BLOCK_SIZE);
    uint32_t l_u32Size = 0;
    EOSSTS l_eossts = Decompress(l_out.data(), static_cast<uint32_t>(l_u64Size), &l_u32Size, l_in.data(),
                                 static_cast<uint32_t>(l_in.size()), l_work.data());
    // Success also requires exactly the announced number of bytes.
    if (l_eossts != OS_STS_SUCCESS || l_u32Size != l_u64Size)
    {
        return Fail(a_szIn, "damaged container");
    }
    return WriteWhole(a_szOut, l_out.data(), l_u32Size, &l_cause) ? 0 : Fail(a_szOut, l_cause);
}

// The output is created before the input is read, so a missing input still leaves a file, which
// the failure path deletes again.
int CmdSplit(uint32_t a_u32Method, const char* a_szIn, const char* a_szOut)
{
    COsFile l_osfile;
    EOSSTS l_eossts = l_osfile.Open(a_szOut, EOSFILEOPEN_NEW, EOSFILEACCESS_WRITE, EOSFILESHARE_READ);
    if (l_eossts != OS_STS_SUCCESS)
    {
        return Fail(a_szOut, Cause(l_eossts, "cannot create"));
    }
    OsFileProgress l_progress = {};
    l_progress.u32RecordSize = sizeof(l_progress);
    uint64_t l_u64Bytes = 0;
    l_eossts = OsFileSplit(&l_osfile, &l_u64Bytes, a_szIn, a_u32Method, Progress, &l_progress);
    // Closed before EndProgress and before the delete below, so the file is no longer held open
    // when it is removed.
    l_osfile.Close();
    EndProgress();
    if (l_eossts != OS_STS_SUCCESS)
    {
        OsFileDelete(a_szOut, EOSFILETYPE_FILE, false);
        return Fail(a_szIn, Cause(l_eossts, "cannot be split"));
    }
    return 0;
}

int CmdJoin(const char* a_szIn, const char* a_szOut)
{
    COsFile l_osfile;
    EOSSTS l_eossts = l_osfile.Open(a_szIn, EOSFILEOPEN_EXISTING, EOSFILEACCESS_READ, EOSFILESHARE_READ);
    if (l_eossts != OS_STS_SUCCESS)
    {
        return Fail(a_szIn, Cause(l_eossts, "cannot open"));
    }
    OsFileProgress l_progress = {};
    l_progress.u32RecordSize = sizeof(l_progress);
    uint64_t l_u64Bytes = 0;
    l_eossts = OsFileJoin(a_szOut, &l_u64Bytes, &l_osfile, Progress, &l_progress);
    EndProgress();
    if (l_eossts != OS_STS_SUCCESS)
    {
        // Failures always name the input, even when writing the output was the cause; the message
        // covers both possibilities.
        return Fail(a_szIn,
                    Cause(l_eossts, "not a split stream, or damaged, or the output cannot be written"));
    }
    return 0;
}

// The callback for OsFilePackageDump; it receives each piece of text, and its context pointer is
// unused.
void DumpOut(void*, const char* a_szText)
{
    fputs(a_szText, stdout);
}

// Options of one command; the rest are operands.
struct Parsed
{
    std::vector<std::string> operands;
    // 0 means no --method was given; Run then picks 2 for compress and 1 for split.
    uint32_t u32Method = 0;
    // Not range-checked here; the value goes to OsFilePackageCreate unchanged.
    uint32_t u32Mode = 1;
    bool bRecurse = true;
    bool bImages = false;
    bool bMerge = false;
    bool bHelp = false;
    std::string error;
};

// Accepts only a whole, non-empty decimal string that fits in 32 bits. "3x" fails here, while "7"
// passes and is rejected later by the method range check.
bool Number(const char* a_sz, uint32_t* a_pu32)
{
    char* l_pEnd = nullptr;
    unsigned long l_ul = strtoul(a_sz, &l_pEnd, 10);
    if (a_sz[0] == 0 || *l_pEnd != 0 || l_ul > 0xFFFFFFFFul)
    {
        return false;
    }
    *a_pu32 = static_cast<uint32_t>(l_ul);
    return true;
}

// An option is accepted only for the commands it belongs to, so "pack --merge" fails with "unknown
// option --merge". "-" and "--" are kept as operands, and "--" does not end option parsing.
// Parsing stops at the first error, so order matters: "compress --help --method 9" shows help with
// exit 0, while "compress --method 9 --help" exits 1.
Parsed Parse(const std::string& a_command, int a_argc, char** a_argv, int a_iFirst)
{
    Parsed l_p;
    for (int i = a_iFirst; i < a_argc; ++i)
    {
        std::string l_arg = a_argv[i];
        bool l_bValue = l_arg == "--method" || l_arg == "--mode";
        // Checked before the command is considered, so "dump --method" at the end of the line
        // reports "--method needs a value" rather than an unknown option.
        if (l_bValue && i + 1 >= a_argc)
        {
            l_p.error = l_arg + " needs a value";
            return l_p;
        }
        if (l_arg == "--help" || l_arg == "-h")
        {
            l_p.bHelp = true;
        }
        else if (l_arg == "--quiet")
        {
            s_bProgress = false;
        }
        else if (l_arg == "--method" && (a_command == "compress" || a_command == "split"))
        {
            // compress accepts methods 2 and 3, split accepts 1 to 3; "compress --method 7" gives
            // "bad method 7".
            if (!Number(a_argv[++i], &l_p.u32Method) ||
                (a_command == "compress" ? (l_p.u32Method < 2 || l_p.u32Method > 3)
                                         : (l_p.u32Method < 1 || l_p.u32Method > 3)))
            {
                l_p.error = std::string("bad method ") + a_argv[i];
                return l_p;
            }
        }
        else if (l_arg == "--mode" && a_command == "pack")
        {
            if (!Number(a_argv[++i], &l_p.u32Mode))
            {
                l_p.error = std::string("bad mode ") + a_argv[i];
                return l_p;
            }
        }
        else if (l_arg == "--no-recurse" && a_command == "pack")
        {
            l_p.bRecurse = false;
        }
        else if (l_arg == "--images" && a_command == "pack")
        {
            l_p.bImages = true;
        }
        else if (l_arg == "--merge" && a_command == "unpack")
        {
            l_p.bMerge = true;
        }
        else if (l_arg.size() > 1 && l_arg[0] == '-' && l_arg != "--")
        {
            l_p.error = "unknown option " + l_arg;
            return l_p;
        }
        else
        {
            l_p.operands.push_back(l_arg);
        }
    }
    return l_p;
}

int Run(int a_argc, char** a_argv)
{
    int l_iFirst = 1;
    // Only --quiet flags before the command are consumed here; Parse handles any that come after
    // it.
    while (l_iFirst < a_argc && strcmp(a_argv[l_iFirst], "--quiet") == 0)
    {
        s_bProgress = false;
        ++l_iFirst;
    }
    if (l_iFirst >= a_argc || strcmp(a_argv[l_iFirst], "--help") == 0 || strcmp(a_argv[l_iFirst], "-h") == 0)
    {
        fputs(kUsage, l_iFirst >= a_argc ? stderr : stdout);
        return l_iFirst >= a_argc ? 1 : 0;
    }
    const std::string l_command = a_argv[l_iFirst];
    const Help* l_phelp = nullptr;
    for (const Help& l_h : s_ahelp)
    {
        // Keeps the last matching entry; the names in the table are distinct, so this is a plain
        // lookup.
        l_phelp = l_command == l_h.szCommand ? &l_h : l_phelp;
    }
    if (l_phelp == nullptr)
    {
        fprintf(stderr, "vymtool: unknown command %s\n%s", l_command.c_str(), kUsage);
        return 1;
    }
    Parsed l_p = Parse(l_command, a_argc, a_argv, l_iFirst + 1);
    if (l_p.bHelp)
    {
        fputs(l_phelp->szText, stdout);
        return 0;
    }
    const size_t l_sizetWanted = l_command == "dump" ? 1 : 2;
    // Checked only when there is no earlier error, so the first problem found is the one reported.
    if (l_p.error.empty() && l_p.operands.size() != l_sizetWanted)
    {
        l_p.error =
            "expects " + std::to_string(l_sizetWanted) + (l_sizetWanted == 1 ? " operand" : " operands");
    }
    if (!l_p.error.empty())
    {
        // Usage errors name the command instead of a file, followed by that command's help.
        fprintf(stderr, "vymtool: %s: %s\n%s", l_command.c_str(), l_p.error.c_str(), l_phelp->szText);
        return 1;
    }
    const char* l_sz0 = l_p.operands[0].c_str();
    // dump has only one operand, so it gets null here.
    const char* l_sz1 = l_sizetWanted > 1 ? l_p.operands[1].c_str() : nullptr;

    if (l_command == "compress")
    {
        return CmdCompress(l_p.u32Method == 0 ? 2 : l_p.u32Method, l_sz0, l_sz1);
    }
    if (l_command == "decompress")
    {
        return CmdDecompress(l_sz0, l_sz1);
    }
    if (l_command == "split")
    {
        return CmdSplit(l_p.u32Method == 0 ? 1 : l_p.u32Method, l_sz0, l_sz1);
    }
    if (l_command == "join")
    {
        return CmdJoin(l_sz0, l_sz1);
    }
    // Only pack, unpack and dump remain at this point, and the table lookup above guarantees the
    // command is one of them.
    COsFile l_osfile;
    if (l_command == "pack")
    {
        EOSSTS l_eossts =
            l_osfile.OsFilePackageCreate(l_sz1, l_sz0, l_p.bImages, l_p.u32Mode, l_p.bRecurse, 1, Progress);
        EndProgress();
        return l_eossts == OS_STS_SUCCESS
                   ? 0
                   : Fail(l_sz1,
                          Cause(l_eossts, "cannot be written (an existing file that is not a package, or "
                                          "damaged, is left as it was)"));
    }
    if (l_command == "unpack")
    {
        // The destination comes first and the package second; a failure names the package.
        EOSSTS l_eossts = l_osfile.OsFilePackageExtract(l_sz1, l_sz0, l_p.bMerge, Progress, false);
        EndProgress();
        return l_eossts == OS_STS_SUCCESS
                   ? 0
                   : Fail(l_sz0, Cause(l_eossts, "not a package, damaged, or unsafe for the destination"));
    }
    EOSSTS l_eossts = OsFilePackageDump(l_sz0, DumpOut, nullptr);
    // Flushes the dump before any error line goes to standard error, so the two stay in order when
    // both streams go to the same place.
    fflush(stdout);
    return l_eossts == OS_STS_SUCCESS ? 0 : Fail(l_sz0, Cause(l_eossts, "not a package, or damaged"));
}
} // namespace

int main(int a_argc, char** a_argv)
{
    // The progress bar defaults to on only when standard error is a terminal, so captured or
    // redirected output stays free of bar lines.
    s_bProgress = plat::IsTerminal(plat::kStderr);
    // Services are started before any command runs and stopped after it, so Run returns its exit
    // code instead of calling exit.
    OsServicesStart(nullptr, kArguments);
    int l_iExit = Run(a_argc, a_argv);
    OsServicesStop();
    return l_iExit;
}
