// The process-wide configuration: one COsCfg (g_poscfg) holding a table of text values
// addressed by section and tag, the directory layout of the run, profile files, system
// information, environment and registry access, brand texts and security descriptors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os_types.h"

// Kind of program the services run in.
enum EOSCFGENTITY : uint32_t
{
    OS_CFGENTITY_UNKNOWN = 0,
    OS_CFGENTITY_APPLICATION = 1,
    OS_CFGENTITY_DRIVER = 2,
    OS_CFGENTITY_UTILITY = 3,
    OS_CFGENTITY_APPUTILITY = 4,
    OS_CFGENTITY_DLL = 5,
};

// Registry hives.
enum EOSCFGREGISTRY : uint32_t
{
    OS_CFGREGISTRY_LOCALMACHINE = 1,
    OS_CFGREGISTRY_CURRENTUSER = 2,
};

// Sections of the value table (names in the configuration file in brackets).
enum EOSCFGSECTION : uint32_t
{
    OS_CFGSECTION_MAIN = 1,           // "dsIdentity"
    OS_CFGSECTION_BRAND = 2,          // "Brand"
    OS_CFGSECTION_SIMULATION = 3,     // "Simulation"
    OS_CFGSECTION_SUPPORTEDSIZES = 4, // "SupportedSizes"
    OS_CFGSECTION_VYM_ALL = 5,        // "VYM_ALL.DS"
    OS_CFGSECTION_LAST = 5,
};

// Tag ids: one numbering for all sections. The name of a tag is its key in the
// configuration file (see the name table in os_coscfg_tags.cpp).
enum EOSCFGTAG : uint32_t
{
    OS_CFGTAG_HOMEDIRECTORY = 1,
    OS_CFGTAG_HOMENAME = 2,
    OS_CFGTAG_ROOTCOMMONDIRECTORY = 3,
    OS_CFGTAG_ROOTCOMMONDIRECTORYSHARED = 4,
    OS_CFGTAG_COMMONDIRECTORY = 5,
    OS_CFGTAG_DESKTOPDIRECTORY = 6,
    OS_CFGTAG_SHAREDDESKTOPDIRECTORY = 7, // also named "DesktopDirectory"
    OS_CFGTAG_USERDIRECTORY = 8,
    OS_CFGTAG_DRIVERDIRECTORY = 9,
    OS_CFGTAG_ROOTPATH = 10,
    OS_CFGTAG_ROOTPATHSHARED = 11,
    OS_CFGTAG_LOGDIRECTORY = 12,
    OS_CFGTAG_USERROOTDIRECTORY = 13,
    OS_CFGTAG_USERROOTDIRECTORYSHARED = 14,
    OS_CFGTAG_DEVICEDIRECTORYSHARED = 15,
    OS_CFGTAG_MODELDIRECTORY = 16,
    OS_CFGTAG_MODELDIRECTORYREAL = 17,
    OS_CFGTAG_MULTIMEDIADIRECTORY = 18,
    OS_CFGTAG_LOCALLOWDIRECTORY = 19,
    OS_CFGTAG_DRIVERNAME = 20,
    OS_CFGTAG_DRIVERPATH = 21,
    OS_CFGTAG_SYSTEMDIRECTORY = 22,
    OS_CFGTAG_TMPDIRECTORY = 23,
    OS_CFGTAG_PRETTYFAMILYNAME = 24,
    OS_CFGTAG_OSNAME = 25,
    OS_CFGTAG_OSPLATFORM = 26,
    OS_CFGTAG_OSVERSION = 27,
    OS_CFGTAG_OSBUILD = 28,
    OS_CFGTAG_DEFAULTLANGUAGE = 29,
    OS_CFGTAG_CONSTINI = 30,
    OS_CFGTAG_CONSTINISHARED = 31,
    OS_CFGTAG_VYMLOG = 32,
    OS_CFGTAG_SETUP001INI = 33,
    OS_CFGTAG_RAMSCANTXT = 34,
    OS_CFGTAG_DEBUG = 35,
    OS_CFGTAG_DEBUGFILTER = 36,
    OS_CFGTAG_DEBUGREQUEST = 37,
    OS_CFGTAG_DEBUGDISPLAYLENGTH = 38,
    OS_CFGTAG_SIMFLATBED = 39,
    OS_CFGTAG_SIMMODEL = 40,
    OS_CFGTAG_SIMULATION = 41,
    OS_CFGTAG_SIMPRINTER = 42,
    OS_CFGTAG_SIMPRINTERHIRES = 43,
    OS_CFGTAG_SIMIASUPPORTED = 44,
    OS_CFGTAG_SIMBACKGROUNDWHITE = 45,
    OS_CFGTAG_SIMADDBORDER = 46,
    OS_CFGTAG_SIMALLOWSMALLERBWRES = 47,
    OS_CFGTAG_VERSION_MAJORNUM = 48,
    OS_CFGTAG_VERSION_MINORNUM = 49,
    OS_CFGTAG_VERSION_PATCHNUM = 50,
    OS_CFGTAG_VERSION_BUILDNUM = 51,
    OS_CFGTAG_VERSION_DAY = 52,
    OS_CFGTAG_VERSION_MONTH = 53,
    OS_CFGTAG_VERSION_YEAR = 54,
    OS_CFGTAG_VERSION_INFO = 55,
    OS_CFGTAG_MANUFACTURER = 56,
    OS_CFGTAG_SANETWAINVERSION = 57,
    OS_CFGTAG_TAVIK_LOGDEBUG = 58,
    OS_CFGTAG_TAVIK_LOGFILTER = 59,
    OS_CFGTAG_TAVIK_LOGFLUSH = 60,
    OS_CFGTAG_TAVIK_LOGPATH = 61,
    OS_CFGTAG_UITIMEOUT = 62, // no name
    OS_CFGTAG_LOGBACKUP = 63,
    OS_CFGTAG_EVENTSSAVED = 64,
    OS_CFGTAG_EVENTSFILENAME = 65,
    OS_CFGTAG_EVENTSLOGPATH = 66,
    OS_CFGTAG_EVENTSRELATIVETIME = 67,
    OS_CFGTAG_FIRMWAREDIRECTORY = 68,
    OS_CFGTAG_FIRMWAREFILENAME = 69,
    OS_CFGTAG_FIXTWBOOL = 70,
    OS_CFGTAG_FORCEGUI = 71,
    OS_CFGTAG_FORCEGUIMODAL = 72,
    OS_CFGTAG_FORCEGUISOCKETS = 73,
    OS_CFGTAG_FORCEIMAGECACHEMEMORY = 74,
    OS_CFGTAG_FORCEIMAGECACHESIZE = 75,
    OS_CFGTAG_FORCEINQUIRYPRODUCT = 76,
    OS_CFGTAG_FORCEINQUIRYVENDOR = 77,
    OS_CFGTAG_MAGIC = 78,
    OS_CFGTAG_OLDPOLARITY = 79,
    OS_CFGTAG_ORIENTATION = 80,
    OS_CFGTAG_UNDEFINEDIMAGESIZE = 81,
    OS_CFGTAG_FORCEACCESS = 82,
    OS_CFGTAG_FORCEALLOWCRASH = 83,
    OS_CFGTAG_FORCEALLOWREARONLY = 84,
    OS_CFGTAG_FORCEAUTOSCANTRUE = 85,
    OS_CFGTAG_FORCECOMPRESSION = 86,
    OS_CFGTAG_FORCEDELAYADFFORFLATBED = 87,
    OS_CFGTAG_FORCEDESKTOP = 88,
    OS_CFGTAG_FORCEDEVICEFILENAME = 89,
    OS_CFGTAG_FORCEDEVICESELECT = 90,
    OS_CFGTAG_FORCEDISCONNECTPASS = 91,
    OS_CFGTAG_FORCEDISPLAYWARMUPPROGRESS = 92,
    OS_CFGTAG_FORCEDOWNLOADCALLBACKS = 93,
    OS_CFGTAG_FORCEFEEDERLOADED = 94,
    OS_CFGTAG_FORCEFILECHUNKSIZE = 95,
    OS_CFGTAG_FORCEFILECREATIONMASK = 96,
    OS_CFGTAG_FORCETAVIKCALL = 97,
    OS_CFGTAG_FORCETAVIKOFF = 98,
    OS_CFGTAG_FORCEIMAGEDUMP = 99,
    OS_CFGTAG_FORCEIMAGEDUMP2 = 100,
    OS_CFGTAG_FORCELANGUAGE = 101,
    OS_CFGTAG_FORCEVORLAPMAXMEMORY = 102,
    OS_CFGTAG_FORCEMAXCHUNKUSB = 103,
    OS_CFGTAG_FORCEMAXCHUNKSOCKET = 104,
    OS_CFGTAG_FORCEMAXCHUNK1394 = 105,
    OS_CFGTAG_FORCEMAXMSG = 106,
    OS_CFGTAG_FORCEMEMORYALLOCATEHEIGHT = 107,
    OS_CFGTAG_FORCEMEMORYMAP = 108,
    OS_CFGTAG_FORCEMEMSETACCESS = 109,
    OS_CFGTAG_FORCEMODELNAME = 110,
    OS_CFGTAG_FORCEMODELNUMBER = 111,
    OS_CFGTAG_FORCENETRETRY = 112,
    OS_CFGTAG_FORCENETTIMEOUTCOMMAND = 113,
    OS_CFGTAG_FORCENETTIMEOUTIMAGEFIRSTCCD = 114,
    OS_CFGTAG_FORCENETTIMEOUTIMAGEFIRSTCIS = 115,
    OS_CFGTAG_FORCENETTIMEOUTIMAGENEXT = 116,
    OS_CFGTAG_FORCEDUNMERESTREAM = 117,
    OS_CFGTAG_FORCEOPENUSB16K = 118,
    OS_CFGTAG_FORCEPAUSETIMEOUT = 119,
    OS_CFGTAG_FORCEPLAYSOUND = 120,
    OS_CFGTAG_FORCEPORTDATA = 121,
    OS_CFGTAG_FORCEPORTGUI = 122,
    OS_CFGTAG_FORCEPORTNEGOTIATE = 123,
    OS_CFGTAG_FORCEPORTTWAIN = 124,
    OS_CFGTAG_FORCEPRODUCTNAME = 125,
    OS_CFGTAG_FORCEPROGRAMNAME = 126,
    OS_CFGTAG_FORCERAWTIFFFILES = 127,
    OS_CFGTAG_FORCEREGISTRYNOTIFICATIONRETRY = 128,
    OS_CFGTAG_FORCEREMEMBERPAGECOUNT = 129,
    OS_CFGTAG_FORCEREPEATPLATEN = 130,
    OS_CFGTAG_FORCESETUP001 = 131,
    OS_CFGTAG_FORCESHOWUI = 132,
    OS_CFGTAG_FORCESIMULATEPATTERN = 133,
    OS_CFGTAG_SKIPIAVALIDATION = 134,
    OS_CFGTAG_FORCESKIPUSBSTRINGS = 135,
    OS_CFGTAG_FORCESOCKETMONITORTIMEOUT = 136,
    OS_CFGTAG_FORCESTARTDELAY = 137,
    OS_CFGTAG_FORCETHREADAFFINITY = 138,
    OS_CFGTAG_FORCETIFFVERSION = 139,
    OS_CFGTAG_FORCEUNITSBEHAVIOR = 140,
    OS_CFGTAG_FORCEUNITSINCHES = 141,
    OS_CFGTAG_FORCEUSBMONITORTIMEOUT = 142,
    OS_CFGTAG_FORCEUSBPIPEBULKIN = 143,
    OS_CFGTAG_FORCEUSBPIPEBULKOUT = 144,
    OS_CFGTAG_FORCEUSBPIPEINTERRUPT = 145,
    OS_CFGTAG_FORCEUSBWIRE = 146,
    OS_CFGTAG_FORCEVERSION = 147,
    OS_CFGTAG_FORCEMEASUREMENT = 148,
    OS_CFGTAG_APPLICATION = 149,
    // Host-application flags: "1" when the process runs inside that host program.
    OS_CFGTAG_HOSTFIRST = 150,
    OS_CFGTAG_HOSTCAPTUREDESK = 150,
    OS_CFGTAG_HOSTCAPTUREDESKPRO = 151,
    OS_CFGTAG_HOSTBATCHSCAN = 152,
    OS_CFGTAG_HOSTARCHIVEROOM = 153,
    OS_CFGTAG_HOSTSCANFLASH = 154,
    OS_CFGTAG_HOSTIMAGEVIEWER = 155,
    OS_CFGTAG_HOSTPHOTOSTUDIO = 156,
    OS_CFGTAG_HOSTOFFICESUITE = 157,
    OS_CFGTAG_HOSTDOCMANAGER = 158,
    OS_CFGTAG_HOSTFORMREADER = 159,
    OS_CFGTAG_HOSTMAILROOM = 160,
    OS_CFGTAG_HOSTSOURCETEST = 161,
    OS_CFGTAG_HOSTQELTOCAPTURE = 162,
    OS_CFGTAG_HOSTQELTOMODULE = 163, // one of the makers' scanner-interface modules is loaded
    OS_CFGTAG_HOSTLAST = 163,
    OS_CFGTAG_COMPANYNAME = 164,
    OS_CFGTAG_COMPANYNAMESHORT = 165,
    OS_CFGTAG_COPYRIGHT = 166,
    OS_CFGTAG_PRODUCTFAMILY = 167,
    OS_CFGTAG_PRODUCTNAME = 168,
    OS_CFGTAG_URLCOMPANY = 169,
    OS_CFGTAG_URLSUPPORT = 170,
    OS_CFGTAG_MACMFGIDENTITY = 171,
    OS_CFGTAG_UNUSED172 = 172,              // no name, holds nothing
    OS_CFGTAG_JPEGQUANTIZATION_FIRST = 173, // Y_0, CbCr_0, Y_5, CbCr_5 ... Y_100 (213), CbCr_100 (214)
    OS_CFGTAG_JPEGQUANTIZATION_LAST = 214,
    OS_CFGTAG_N0 = 215, // N0 .. N50
    OS_CFGTAG_N50 = 265,
    OS_CFGTAG_LAST = 265,
};

// Local tables a caller brings (ids from 1000; a table ends with a row whose name is null).
struct OsCfgLocalRow
{
    const char* szName;
    uint32_t u32Id;
};

// The program's version: seven 16-character texts.
struct OsCfgVersion
{
    char szMajor[16];
    char szMinor[16];
    char szPatch[16];
    char szBuild[16];
    char szDay[16];
    char szMonth[16];
    char szYear[16];
};

// One pair of an environment snapshot; the table ends with a pair of two nulls.
struct OsCfgEnvPair
{
    const char* szName;
    const char* szValue;
};

// A security-attributes record. On Linux the descriptor is a set of permission bits
// (owner only); u32Length is 12 as on the original platform.
struct OsCfgSecurityAttributes
{
    uint32_t u32Length;
    uint32_t u32Mode; // permission bits to create the object with; 0 when not built
    int32_t bInheritHandle;
};

// System information ids.
enum EOSCFGINFO : uint32_t
{
    OS_CFGINFO_OS_BUILDSTRING = 1,
    OS_CFGINFO_OS_NAMESTRING = 2,
    OS_CFGINFO_OS_VERSIONSTRING = 3,
    OS_CFGINFO_OS_KERNELVERSIONSTRING = 4,
    OS_CFGINFO_OS_RESERVED5 = 5,
    OS_CFGINFO_OS_RESERVED6 = 6,
    OS_CFGINFO_OS_ISNT = 7,
    OS_CFGINFO_OS_ID = 8,
    OS_CFGINFO_MEM_TOTALPHYSICAL = 9,
    OS_CFGINFO_MEM_AVAILABLEPHYSICAL = 10,
    OS_CFGINFO_MEM_TOTALVIRTUAL = 11,
    OS_CFGINFO_MEM_AVAILABLEVIRTUAL = 12,
    OS_CFGINFO_MEM_TOTALPAGEFILE = 13,
    OS_CFGINFO_MEM_AVAILABLEPAGEFILE = 14,
    OS_CFGINFO_MEM_LOAD = 15,
    OS_CFGINFO_CPU_CACHESIZE = 16,
    OS_CFGINFO_CPU_FAMILY = 17,
    OS_CFGINFO_CPU_IS_FPU = 18,
    OS_CFGINFO_CPU_IS_MMX = 19,
    OS_CFGINFO_CPU_IS_SSE = 20,
    OS_CFGINFO_CPU_IS_SSE2 = 21,
    OS_CFGINFO_CPU_IS_SSE3 = 22,
    OS_CFGINFO_CPU_IS_SSSE3 = 23,
    OS_CFGINFO_CPU_IS_SSE41 = 24,
    OS_CFGINFO_CPU_IS_SSE42 = 25,
    OS_CFGINFO_CPU_IS_SSE4A = 26,
    OS_CFGINFO_CPU_IS_POPCNT = 27,
    OS_CFGINFO_CPU_IS_3DNOW = 28,
    OS_CFGINFO_CPU_LEVEL = 29,
    OS_CFGINFO_CPU_MODEL = 30,
    OS_CFGINFO_CPU_MHZ = 31,
    OS_CFGINFO_CPU_MODELSTRING = 32,
    OS_CFGINFO_CPU_STEPPING = 33,
    OS_CFGINFO_CPU_TOTAL = 34,
    OS_CFGINFO_CPU_VENDORSTRING = 35,
    OS_CFGINFO_CPU_PROCESSBITS = 36,
    OS_CFGINFO_CPU_MACHINEBITS = 37,
    OS_CFGINFO_CPU_IS_HYPERTHREADING = 38,
};

// OS ids of OS_CFGINFO_OS_ID (Linux reports OS_CFGOSID_OTHER).
enum EOSCFGOSID : uint32_t
{
    OS_CFGOSID_OTHER = 1,
    OS_CFGOSID_WINNT = 6,
    OS_CFGOSID_WIN2K = 7,
    OS_CFGOSID_WINXP = 8,
    OS_CFGOSID_WINVISTA = 10,
    OS_CFGOSID_WIN2008 = 11,
    OS_CFGOSID_WIN7 = 12,
    OS_CFGOSID_WIN2008R2 = 13,
    OS_CFGOSID_WIN8 = 14,
    OS_CFGOSID_WINBLUE = 15,
};

class COsCfgImpl;

class COsCfg
{
public:
    // Made by the services start-up only. Sets g_poscfg to this object first, so that code
    // running during creation can read values; then builds the record, reads the local
    // table addresses from a_szCallerText ("<cfgsectionptr>", "<cfgtagptr>",
    // "<cfgdataptr>", may be null) and runs SetDefaults. a_posversion may be null.
    COsCfg(const char* a_szUniqueName, EOSCFGENTITY a_eoscfgentity, const char* a_szCallerText,
           const OsCfgVersion* a_posversion);
    // Releases the profile table without writing it, the environment snapshot and the
    // lock file of this run's log directory. Clears g_poscfg when it points here.
    ~COsCfg();
    COsCfg(const COsCfg&) = delete;
    COsCfg& operator=(const COsCfg&) = delete;

    // The value of (section, tag): never null while the record exists ("" when unset or
    // out of range); null without a record. Both ids from 1000 address the local tables.
    const char* GetValue(uint32_t a_u32Section, uint32_t a_u32Tag) const;
    // By names, compared without regard to letter case; "" when either is unknown.
    const char* GetValueByName(const char* a_szSection, const char* a_szTag) const;
    // Stores the pointer (the text must outlive this object). 3 out of range, 1 no record.
    EOSSTS SetValue(uint32_t a_u32Section, uint32_t a_u32Tag, const char* a_szValue);

    // Rebuilds every value: directories, built-in defaults, the shared configuration
    // file, re-targets the log, prunes earlier log directories for a top-level process.
    EOSSTS SetDefaults();
    // Reads the shared configuration file over the values: 0, 0x101 when it cannot be
    // opened, 1 when it cannot be read.
    EOSSTS LoadFile();

    // The program's version ("02000000", or dotted "2.0"); a process-wide buffer that the
    // next call overwrites. Null without a record.
    const char* GetVersion(bool a_bDotted);

    // Full mode (all outputs null): computes every directory and file name of the run and
    // creates the run's directories. Output mode (a_szRoot given): only the writable root,
    // the model name, the owner name and the brand root. 0 or 1.
    EOSSTS SetDirectories(char* a_szRoot, size_t a_sizetRoot, char* a_szModel, size_t a_sizetModel,
                          char* a_szOwner, size_t a_sizetOwner, char* a_szBrandRoot, size_t a_sizetBrandRoot);
    // Locks this run's log directory (log.lock, held until this object is deleted) and
    // removes earlier runs' log directories beyond LogBackup; never one whose lock is held.
    EOSSTS LogDirectoriesPrune();

    // Profile files named by the caller (see the free functions below).
    static EOSSTS ProfileGet(const char* a_szFile, const char* a_szSection, const char* a_szKey,
                             char* a_szValue, size_t a_sizetValue);
    static EOSSTS ProfileSet(const char* a_szFile, const char* a_szSection, const char* a_szKey,
                             const char* a_szValue);
    static EOSSTS ProfileDelete(const char* a_szFile, const char* a_szSection, const char* a_szKey);
    static EOSSTS ProfileWrite(const char* a_szFile);

    // The per-program and shared configuration files of this run.
    EOSSTS ConfigGet(const char* a_szSection, const char* a_szKey, char* a_szValue, size_t a_sizetValue);
    EOSSTS ConfigSet(const char* a_szSection, const char* a_szKey, const char* a_szValue);
    EOSSTS ConfigWrite();

    // Writes vymoscfg.txt into a_szDirectory (null: the LogDirectory value). 0, 0x103 when
    // the directory cannot be made, 1 when the file cannot be created.
    EOSSTS WriteReport(const char* a_szDirectory);

    // A fresh copy of the whole environment as (name, value) pairs, ending with two nulls;
    // valid until the next call or deletion. Null on failure.
    const OsCfgEnvPair* EnvironmentSnapshot();

    // Environment variables. GetEnv: 0; 2 buffer too small or no memory; 3 bad argument.
    // An unset or empty variable gives the default (or ""). The wide form reads the
    // UTF-16 twin of the variable; Linux has one environment, so both read the same text.
    static EOSSTS GetEnv(const char* a_szEnvName, const char* a_szDefault, size_t a_sizetBytes,
                         char* a_szValue, bool a_bWide);
    static uint8_t GetEnvBool(const char* a_szEnvName, bool a_bDefault);
    static int32_t GetEnvInt(const char* a_szEnvName, int32_t a_lDefault);
    static uint8_t IsEnvMissing(const char* a_szEnvName);
    // Null value removes the variable. 0; 2 failure; 3 null name.
    static EOSSTS SetEnv(const char* a_szEnvName, const char* a_szValue);
    static EOSSTS SetEnvWide(const char* a_szEnvName, const char* a_szValue);

    // One value of the registry store: a_szKey is the key path and the value name after
    // its last separator. 0 or 3. On Linux the store is a file per hive (docs/platform.md).
    static EOSSTS RegistryGet(EOSCFGREGISTRY a_eoscfgregistry, const char* a_szKey, char* a_szBuffer,
                              size_t a_sizetBuffer, bool a_bRaw);

    // Security descriptors of shared directories, events and mutexes.
    static void SecurityDescriptorsBuild(const char* a_szUniqueName);
    static void SecurityDescriptorsFree();
    static OsCfgSecurityAttributes* GetDirectorySecurity();
    static OsCfgSecurityAttributes* GetEventSecurity();
    static OsCfgSecurityAttributes* GetMutexSecurity();

    // System information, gathered once per process.
    static void SystemInfoGather();
    static uint8_t SystemInfoGetFlag(uint32_t a_eoscfginfo, int32_t a_lProcessor);
    static int32_t SystemInfoGetInt(uint32_t a_eoscfginfo, int32_t a_lProcessor);
    static int64_t SystemInfoGetInt64(uint32_t a_eoscfginfo, int32_t a_lProcessor);
    static const char* SystemInfoGetText(uint32_t a_eoscfginfo, int32_t a_lProcessor);
    static int32_t SystemInfoProcessorCount();
    // Forgets the gathered information (the services stop does this).
    static void SystemInfoReset();

    // The record, for the modules of this facility.
    COsCfgImpl* Impl() const { return m_poscfgimpl; }

private:
    COsCfgImpl* m_poscfgimpl;
};

// The process-wide configuration; null means none.
extern COsCfg* g_poscfg;

// Profile files: up to eight held in memory, checked against the file's modification
// time on every read. Sections and keys compare without regard to letter case; a key
// "@n" reads the n-th line of the section. A change that would overrun the 131 072-byte
// image is refused (1). Safe to call from several threads.
EOSSTS ProfileGet(const char* a_szFile, const char* a_szSection, const char* a_szKey, char* a_szValue,
                  size_t a_sizetValue);
EOSSTS ProfileSet(const char* a_szFile, const char* a_szSection, const char* a_szKey, const char* a_szValue);
EOSSTS ProfileDelete(const char* a_szFile, const char* a_szSection, const char* a_szKey);
EOSSTS ProfileWrite(const char* a_szFile);
// Drops every cached profile without writing it.
void ProfileTableFree();

// True while a debugger (a tracer) is attached to this process.
bool OsIsDebuggerPresent();
