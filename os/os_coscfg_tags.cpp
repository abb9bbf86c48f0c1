// The name table of the configuration tags, the section names and the built-in defaults.
#include <cstring>

#include "os_coscfg_impl.h"
#include "os_coslog.h"
#include "platform/platform.h"

namespace
{
// One row of the name table, pairing a numeric tag id with its text name; ids are not in row order
// and have gaps, so every lookup scans the rows instead of indexing by id.
struct TagRow
{
    // The id that CfgTagName searches for and CfgTagFind returns; no row uses 0, which lets
    // CfgTagFind report 0 for no match.
    uint32_t u32Id;
    // The name matched by CfgTagFind and returned by CfgTagName and CfgTagRowName; it points at a
    // string literal, so callers get a pointer that stays valid for the whole run and must not
    // free it.
    const char* szName;
};

// The rows in their historical order; a name lookup takes the first match.
const TagRow s_atagrow[] = {
    {1, "HomeDirectory"},
    {2, "HomeName"},
    {3, "RootCommonDirectory"},
    {4, "RootCommonDirectoryShared"},
    {22, "SystemDirectory"},
    {5, "CommonDirectory"},
    {6, "DesktopDirectory"},
    {7, "DesktopDirectory"},
    {23, "TmpDirectory"},
    {8, "UserDirectory"},
    {9, "DriverDirectory"},
    {13, "UserRootDirectory"},
    {14, "UserRootDirectoryShared"},
    {15, "DeviceDirectoryShared"},
    {12, "LogDirectory"},
    {10, "RootPath"},
    {11, "RootPathShared"},
    {16, "ModelDirectory"},
    {17, "ModelDirectoryReal"},
    {18, "MultimediaDirectory"},
    {19, "LocalLowDirectory"},
    {20, "DriverName"},
    {21, "DriverPath"},
    {24, "PrettyFamilyName"},
    {25, "OsName"},
    {26, "OsPlatform"},
    {27, "OsVersion"},
    {28, "OsBuild"},
    {29, "DefaultLanguage"},
    {30, "CONST.INI"},
    {31, "CONST.INI.SHARED"},
    {32, "VYM.LOG"},
    {33, "SETUP001.INI"},
    {34, "RAMSCAN.TXT"},
    {35, "Debug"},
    {36, "DebugFilter"},
    {37, "DebugRequest"},
    {38, "DebugDisplayLength"},
    {39, "simflatbed"},
    {40, "simmodel"},
    {41, "simulation"},
    {42, "simprinter"},
    {43, "simprinterhires"},
    {44, "simiasupported"},
    {45, "simbackgroundwhite"},
    {46, "simaddborder"},
    {47, "simallowsmallerbwres"},
    {48, "Version.MajorNum"},
    {49, "Version.MinorNum"},
    {50, "Version.PatchNum"},
    {51, "Version.BuildNum"},
    {52, "Version.Day"},
    {53, "Version.Month"},
    {54, "Version.Year"},
    {55, "Version.Info"},
    {56, "Manufacturer"},
    {57, "SaneTwainVersion"},
    {58, "TAVIK_LOGDEBUG"},
    {59, "TAVIK_LOGFILTER"},
    {60, "TAVIK_LOGFLUSH"},
    {61, "TAVIK_LOGPATH"},
    {63, "LogBackup"},
    {154, "HostScanflash"},
    {161, "HostSourceTest"},
    {162, "HostQeltoCapture"},
    {163, "HostQeltoModule"},
    {64, "EventsSaved"},
    {65, "EventsFilename"},
    {66, "EventsLogpath"},
    {67, "EventsRelativeTime"},
    {68, "FirmwareDirectory"},
    {69, "FirmwareFilename"},
    {70, "FixTwBool"},
    {78, "Magic"},
    {79, "OldPolarity"},
    {80, "Orientation"},
    {134, "SkipIAValidation"},
    {135, "ForceSkipUsbStrings"},
    {81, "UndefinedImageSize"},
    {82, "ForceAccess"},
    {83, "ForceAllowCrash"},
    {84, "ForceAllowRearOnly"},
    {85, "ForceAutoScanTrue"},
    {86, "ForceCompression"},
    {87, "ForceDelayAdfForFlatbed"},
    {88, "ForceDesktop"},
    {89, "ForceDeviceFilename"},
    {90, "ForceDeviceSelect"},
    {91, "ForceDisconnectPass"},
    {92, "ForceDisplayWarmupProgress"},
    {93, "ForceDownloadCallBacks"},
    {94, "ForceFeederLoaded"},
    {95, "ForceFileChunkSize"},
    {96, "ForceFileCreationMask"},
    {71, "ForceGUI"},
    {72, "ForceGuiModal"},
    {73, "ForceGuiSockets"},
    {97, "ForceTavikCall"},
    {98, "ForceTavikOff"},
    {74, "ForceImageCacheMemory"},
    {75, "ForceImageCacheSize"},
    {99, "ForceImageDump"},
    {100, "ForceImageDump2"},
    {76, "ForceInquiryProduct"},
    {77, "ForceInquiryVendor"},
    {101, "ForceLanguage"},
    {102, "ForceVorlapMaxMemory"},
    {103, "ForceMaxChunkUsb"},
    {104, "ForceMaxChunkSocket"},
    {105, "ForceMaxChunk1394"},
    {106, "ForceMaxMsg"},
    {107, "ForceMemoryAllocateHeight"},
    {108, "ForceMemoryMap"},
    {109, "ForceMemSetAccess"},
    {110, "ForceModelName"},
    {111, "ForceModelNumber"},
    {112, "ForceNetRetry"},
    {113, "ForceNetTimeoutCommand"},
    {114, "ForceNetTimeoutImageFirstCcd"},
    {115, "ForceNetTimeoutImageFirstCis"},
    {116, "ForceNetTimeoutImageNext"},
    {117, "ForceDunmereStream"},
    {118, "ForceOpenUsb16K"},
    {119, "ForcePauseTimeout"},
    {120, "ForcePlaySound"},
    {121, "ForcePortData"},
    {122, "ForcePortGui"},
    {123, "ForcePortNegotiate"},
    {124, "ForcePortTwain"},
    {125, "ForceProductName"},
    {126, "ForceProgramName"},
    {127, "ForceRawTiffFiles"},
    {128, "ForceRegistryNotificationRetry"},
    {129, "ForceRememberPageCount"},
    {130, "ForceRepeatPlaten"},
    {131, "ForceSetup001"},
    {132, "ForceShowUi"},
    {133, "ForceSimulatePattern"},
    {136, "ForceSocketMonitorTimeout"},
    {137, "ForceStartDelay"},
    {138, "ForceThreadAffinity"},
    {139, "ForceTiffVersion"},
    {140, "ForceUnitsBehavior"},
    {141, "ForceUnitsInches"},
    {142, "ForceUsbMonitorTimeout"},
    {143, "ForceUsbPipeBulkIn"},
    {144, "ForceUsbPipeBulkOut"},
    {145, "ForceUsbPipeInterrupt"},
    {146, "ForceUsbWire"},
    {147, "ForceVersion"},
    {148, "ForceMeasurement"},
    {173, "JpegQuantization_Y_0"},
    {174, "JpegQuantization_CbCr_0"},
    {175, "JpegQuantization_Y_5"},
    {176, "JpegQuantization_CbCr_5"},
    {177, "JpegQuantization_Y_10"},
    {178, "JpegQuantization_CbCr_10"},
    {179, "JpegQuantization_Y_15"},
    {180, "JpegQuantization_CbCr_15"},
    {181, "JpegQuantization_Y_20"},
    {182, "JpegQuantization_CbCr_20"},
    {183, "JpegQuantization_Y_25"},
    {184, "JpegQuantization_CbCr_25"},
    {185, "JpegQuantization_Y_30"},
    {186, "JpegQuantization_CbCr_30"},
    {187, "JpegQuantization_Y_35"},
    {188, "JpegQuantization_CbCr_35"},
    {189, "JpegQuantization_Y_40"},
    {190, "JpegQuantization_CbCr_40"},
    {191, "JpegQuantization_Y_45"},
    {192, "JpegQuantization_CbCr_45"},
    {193, "JpegQuantization_Y_50"},
    {194, "JpegQuantization_CbCr_50"},
    {195, "JpegQuantization_Y_55"},
    {196, "JpegQuantization_CbCr_55"},
    {197, "JpegQuantization_Y_60"},
    {198, "JpegQuantization_CbCr_60"},
    {199, "JpegQuantization_Y_65"},
    {200, "JpegQuantization_CbCr_65"},
    {201, "JpegQuantization_Y_70"},
    {202, "JpegQuantization_CbCr_70"},
    {203, "JpegQuantization_Y_75"},
    {204, "JpegQuantization_CbCr_75"},
    {205, "JpegQuantization_Y_80"},
    {206, "JpegQuantization_CbCr_80"},
    {207, "JpegQuantization_Y_85"},
    {208, "JpegQuantization_CbCr_85"},
    {209, "JpegQuantization_Y_90"},
    {210, "JpegQuantization_CbCr_90"},
    {211, "JpegQuantization_Y_95"},
    {212, "JpegQuantization_CbCr_95"},
    {213, "JpegQuantization_Y_100"},
    {214, "JpegQuantization_CbCr_100"},
    {215, "N0"},
    {216, "N1"},
    {217, "N2"},
    {218, "N3"},
    {219, "N4"},
    {220, "N5"},
    {221, "N6"},
    {222, "N7"},
    {223, "N8"},
    {224, "N9"},
    {225, "N10"},
    {226, "N11"},
    {227, "N12"},
    {228, "N13"},
    {229, "N14"},
    {230, "N15"},
    {231, "N16"},
    {232, "N17"},
    {233, "N18"},
    {234, "N19"},
    {235, "N20"},
    {236, "N21"},
    {237, "N22"},
    {238, "N23"},
    {239, "N24"},
    {240, "N25"},
    {241, "N26"},
    {242, "N27"},
    {243, "N28"},
    {244, "N29"},
    {245, "N30"},
    {246, "N31"},
    {247, "N32"},
    {248, "N33"},
    {249, "N34"},
    {250, "N35"},
    {251, "N36"},
    {252, "N37"},
    {253, "N38"},
    {254, "N39"},
    {255, "N40"},
    {256, "N41"},
    {257, "N42"},
    {258, "N43"},
    {259, "N44"},
    {260, "N45"},
    {261, "N46"},
    {262, "N47"},
    {263, "N48"},
    {264, "N49"},
    {265, "N50"},
    {149, "Application"},
    {150, "HostCaptureDesk"},
    {151, "HostCaptureDeskPro"},
    {152, "HostBatchScan"},
    {153, "HostArchiveRoom"},
    {155, "HostImageViewer"},
    {156, "HostPhotoStudio"},
    {157, "HostOfficeSuite"},
    {158, "HostDocManager"},
    {159, "HostFormReader"},
    {160, "HostMailRoom"},
    {164, "CompanyName"},
    {165, "CompanyNameShort"},
    {166, "Copyright"},
    {167, "ProductFamily"},
    {168, "ProductName"},
    {169, "UrlCompany"},
    {170, "UrlSupport"},
    {171, "MacMfgIdentity"},
};
// Guards the row count that CfgTagRowCount reports; adding or removing a row without updating this
// number stops the build.
static_assert(sizeof(s_atagrow) / sizeof(s_atagrow[0]) == 263, "the name table has 263 rows");

// Section names indexed by section number; slot 0 is null so numbers start at 1, the same numbers
// the first field of each default row uses, and CfgSectionFind and CfgSectionName only touch slots
// 1 through OS_CFGSECTION_LAST.
const char* const s_aszSection[] = {nullptr,      "dsIdentity",     "Brand",
                                    "Simulation", "SupportedSizes", "VYM_ALL.DS"};

// One built-in value: the cell m_apszValue[section][tag] that CfgApplyDefaults fills and the text
// it puts there.
struct DefaultRow
{
    // Section number, 1-based as in s_aszSection; for example 2 selects "Brand" and 3 selects
    // "Simulation".
    uint32_t u32Section;
    // Tag id, used directly as the second index into the value table, so it must lie within that
    // table's bounds.
    uint32_t u32Tag;
    // Text stored by pointer, not copied; it points at a literal or at s_szCompanyName, both of
    // which live for the whole program.
    const char* szValue;
};

// The makers' company name of this project.
const char s_szCompanyName[] = "Qelto Imaging";

// Defaults grouped by value; where two rows name the same section and tag, CfgApplyDefaults writes
// them in order so the later row wins. Rows with section 5 use raw tag numbers, which the name
// table ties to names, e.g. 189 to "JpegQuantization_Y_40" and 214 to "JpegQuantization_CbCr_100";
// their hex strings are stored exactly as given.
const DefaultRow s_adefault[] = {
    // "0"
    {1, OS_CFGTAG_DEBUGREQUEST, "0"},
    {1, OS_CFGTAG_TAVIK_LOGDEBUG, "0"},
    {1, OS_CFGTAG_TAVIK_LOGFLUSH, "0"},
    {1, OS_CFGTAG_FIXTWBOOL, "0"},
    {1, OS_CFGTAG_MAGIC, "0"},
    {1, OS_CFGTAG_SKIPIAVALIDATION, "0"},
    {1, OS_CFGTAG_FORCESKIPUSBSTRINGS, "0"},
    {1, OS_CFGTAG_FORCEACCESS, "0"},
    {1, OS_CFGTAG_FORCEALLOWCRASH, "0"},
    {1, OS_CFGTAG_FORCEAUTOSCANTRUE, "0"},
    {1, OS_CFGTAG_FORCECOMPRESSION, "0"},
    {1, OS_CFGTAG_FORCEDELAYADFFORFLATBED, "0"},
    {1, OS_CFGTAG_FORCEDEVICEFILENAME, "0"},
    {1, OS_CFGTAG_FORCEDEVICESELECT, "0"},
    {1, OS_CFGTAG_FORCEDISCONNECTPASS, "0"},
    {1, OS_CFGTAG_FORCEGUISOCKETS, "0"},
    {1, OS_CFGTAG_FORCETAVIKCALL, "0"},
    {1, OS_CFGTAG_FORCETAVIKOFF, "0"},
    {1, OS_CFGTAG_FORCEIMAGECACHESIZE, "0"},
    {1, OS_CFGTAG_FORCEMAXCHUNKUSB, "0"},
    {1, OS_CFGTAG_FORCEMAXCHUNKSOCKET, "0"},
    {1, OS_CFGTAG_FORCEMAXCHUNK1394, "0"},
    {1, OS_CFGTAG_FORCEMEMORYALLOCATEHEIGHT, "0"},
    {1, OS_CFGTAG_FORCEMEMORYMAP, "0"},
    {1, OS_CFGTAG_FORCEMEMSETACCESS, "0"},
    {1, OS_CFGTAG_FORCEMODELNUMBER, "0"},
    {1, OS_CFGTAG_FORCEPORTGUI, "0"},
    {1, OS_CFGTAG_FORCEPORTTWAIN, "0"},
    {1, OS_CFGTAG_FORCERAWTIFFFILES, "0"},
    {1, OS_CFGTAG_FORCEREMEMBERPAGECOUNT, "0"},
    {1, OS_CFGTAG_FORCEREPEATPLATEN, "0"},
    {1, OS_CFGTAG_FORCESTARTDELAY, "0"},
    {1, OS_CFGTAG_FORCETHREADAFFINITY, "0"},
    {1, OS_CFGTAG_FORCEUSBPIPEBULKOUT, "0"},
    {1, OS_CFGTAG_FORCEUSBWIRE, "0"},
    {1, OS_CFGTAG_FORCEVERSION, "0"},
    {1, OS_CFGTAG_FORCEMEASUREMENT, "0"},
    // "1"
    {1, OS_CFGTAG_OLDPOLARITY, "1"},
    {1, OS_CFGTAG_ORIENTATION, "1"},
    {1, OS_CFGTAG_UNDEFINEDIMAGESIZE, "1"},
    {1, OS_CFGTAG_FORCEALLOWREARONLY, "1"},
    {1, OS_CFGTAG_FORCEDISPLAYWARMUPPROGRESS, "1"},
    {1, OS_CFGTAG_FORCEFEEDERLOADED, "1"},
    {1, OS_CFGTAG_FORCEDUNMERESTREAM, "1"},
    {1, OS_CFGTAG_FORCEOPENUSB16K, "1"},
    {1, OS_CFGTAG_FORCESETUP001, "1"},
    {1, OS_CFGTAG_FORCESHOWUI, "1"},
    {1, OS_CFGTAG_FORCESIMULATEPATTERN, "1"},
    {1, OS_CFGTAG_FORCEUNITSINCHES, "1"},
    {1, OS_CFGTAG_FORCEUSBPIPEINTERRUPT, "1"},
    // "2"
    {1, OS_CFGTAG_FORCENETRETRY, "2"},
    {1, OS_CFGTAG_FORCEUNITSBEHAVIOR, "2"},
    {1, OS_CFGTAG_FORCEUSBPIPEBULKIN, "2"},
    {1, OS_CFGTAG_LOGBACKUP, "3"},
    {1, OS_CFGTAG_FORCETIFFVERSION, "7"},
    {1, OS_CFGTAG_FORCEMAXMSG, "10"},
    {1, OS_CFGTAG_FORCEREGISTRYNOTIFICATIONRETRY, "10"},
    {1, OS_CFGTAG_EVENTSRELATIVETIME, "-1"},
    {1, OS_CFGTAG_FORCEGUIMODAL, "-1"},
    {1, OS_CFGTAG_FORCELANGUAGE, "-1"},
    {1, OS_CFGTAG_EVENTSSAVED, "500"},
    {1, OS_CFGTAG_FORCENETTIMEOUTCOMMAND, "5000"},
    {1, OS_CFGTAG_FORCEPAUSETIMEOUT, "5000"},
    {1, OS_CFGTAG_FORCENETTIMEOUTIMAGENEXT, "10000"},
    {1, OS_CFGTAG_FORCENETTIMEOUTIMAGEFIRSTCIS, "40000"},
    {1, OS_CFGTAG_FORCENETTIMEOUTIMAGEFIRSTCCD, "70000"},
    {1, OS_CFGTAG_FORCEFILECREATIONMASK, "511"},
    {1, OS_CFGTAG_FORCEFILECHUNKSIZE, "16777216"},
    {1, OS_CFGTAG_FORCEIMAGECACHEMEMORY, "177592500"},
    {1, OS_CFGTAG_FORCEVORLAPMAXMEMORY, "1800000000"},
    {1, OS_CFGTAG_SANETWAINVERSION, "00000000"},
    {1, OS_CFGTAG_FORCEDESKTOP, "WinSta0\\Default"},
    // "" set explicitly
    {1, OS_CFGTAG_VERSION_INFO, ""},
    {1, OS_CFGTAG_MANUFACTURER, ""},
    {1, OS_CFGTAG_TAVIK_LOGFILTER, ""},
    {1, OS_CFGTAG_TAVIK_LOGPATH, ""},
    {1, OS_CFGTAG_EVENTSFILENAME, ""},
    {1, OS_CFGTAG_EVENTSLOGPATH, ""},
    {1, OS_CFGTAG_FIRMWAREDIRECTORY, ""},
    {1, OS_CFGTAG_FIRMWAREFILENAME, ""},
    {1, OS_CFGTAG_FORCEGUI, ""},
    {1, OS_CFGTAG_FORCEIMAGEDUMP, ""},
    {1, OS_CFGTAG_FORCEIMAGEDUMP2, ""},
    {1, OS_CFGTAG_FORCEINQUIRYPRODUCT, ""},
    {1, OS_CFGTAG_FORCEINQUIRYVENDOR, ""},
    {1, OS_CFGTAG_FORCEMODELNAME, ""},
    {1, OS_CFGTAG_FORCEPLAYSOUND, ""},
    {1, OS_CFGTAG_FORCEPRODUCTNAME, ""},
    {1, OS_CFGTAG_FORCEPROGRAMNAME, ""},
    // Brand.
    {2, OS_CFGTAG_COMPANYNAME, s_szCompanyName},
    {2, OS_CFGTAG_COPYRIGHT, s_szCompanyName},
    {2, OS_CFGTAG_COMPANYNAMESHORT, "Qelto"},
    {2, OS_CFGTAG_PRODUCTFAMILY, "Lumivex"},
    {2, OS_CFGTAG_PRODUCTNAME, "QELTO nXXXX Scanner"},
    // Simulation.
    {3, OS_CFGTAG_SIMFLATBED, "0"},
    {3, OS_CFGTAG_SIMMODEL, "0"},
    {3, OS_CFGTAG_SIMULATION, "false"},
    // JPEG quantization tables.
    {5, 189,
     "29292929323C4A5C2929292D353F4D6029292F363E4A586B292D36424E5B6C8032353E4E6072879F3C3F4A5B728CA9CA4A4D586"
     "C87A9"
     "D1FF5C606B809FCAFFFF"},
    {5, 190,
     "0C202020252B343F202023282E353E4A20272E3945505C6934373E4B5C70859B4D4F57657893B3D86E717A89A0C1EBFF9EA2ACB"
     "FDBFF"
     "FFFFE5EAF7FFFFFFFFFF"},
    {5, 193,
     "0C1114212A354356111421252D38475A1421272E3743536721252E3B4856677D2A2D37485A6E839D353843566E89A7CA4347536"
     "783A7"
     "D1FF565A677D9DCAFFFF"},
    {5, 194,
     "0C1818181B21273018181A1E22282F37181D222B343C454F27292F3845546474393B414B5A6E86A253555B677890B1DA7779818"
     "FA4C2"
     "ECFFACAFB9CBE6FFFFFF"},
    {5, 205,
     "0C0D0E12181E26310D0E1215192028330E12161A1F262F3A12151A2128303A4618191F28333E4A591E2026303E4D5E7226282F3"
     "A4A5E"
     "769231333A46597292B9"},
    {5, 206,
     "0C12121215181E24121214171A1E232A12161A20272D343C1E1F232A343F4B582B2D31394453657A3E40454E5B6D85A45A5B616"
     "C7C92"
     "B2DB82848C99ADCAF3FF"},
    {5, 209,
     "08090A0B0E12171D090A0B0D0F13181F0A0B0D1013171C230B0D1014181D232A0E0F13181F252D351213171D252F394517181C2"
     "32D39"
     "47581D1F232A3545586F"},
    {5, 210,
     "0B0B0B0B0C0F12160B0B0C0E101215190B0D1013171B1F241213151A1F262D351A1B1E2229323D4A2627292F3641506336373B4"
     "14A58"
     "6B844E4F545C687A92B3"},
    {5, 213,
     "0101010101010101010101010101010101010101010101010101010101010101010101010101010101010101010101010101010"
     "101010101"
     "0101010101010101"},
    {5, 214,
     "0101010101010101010101010101010101010101010101010101010101010101010101010101010101010101010101010101010"
     "101010101"
     "0101010101010101"},
};

// Host programs by file name (letter case ignored); the flag each sets.
struct HostRow
{
    // Program file name, compared with the caller's name by CfgStrICmp.
    const char* szProgram;
    // Host flag set to "1" in the main section when the name matches.
    uint32_t u32Tag;
};
// CfgApplyHostFlags checks every row rather than stopping at the first match, so a name listed
// twice would raise both flags; only the photo-studio row carries an extra side effect there.
const HostRow s_ahost[] = {
    {"capturedesk", OS_CFGTAG_HOSTCAPTUREDESK},   {"capturedeskpro", OS_CFGTAG_HOSTCAPTUREDESKPRO},
    {"batchscan", OS_CFGTAG_HOSTBATCHSCAN},       {"archiveroom", OS_CFGTAG_HOSTARCHIVEROOM},
    {"scanflash", OS_CFGTAG_HOSTSCANFLASH},       {"imageviewer", OS_CFGTAG_HOSTIMAGEVIEWER},
    {"photostudio", OS_CFGTAG_HOSTPHOTOSTUDIO},   {"officesuite", OS_CFGTAG_HOSTOFFICESUITE},
    {"docmanager", OS_CFGTAG_HOSTDOCMANAGER},     {"formreader", OS_CFGTAG_HOSTFORMREADER},
    {"mailroom", OS_CFGTAG_HOSTMAILROOM},         {"sourcetest", OS_CFGTAG_HOSTSOURCETEST},
    {"qeltocapture", OS_CFGTAG_HOSTQELTOCAPTURE},
};
// The makers' scanner-interface modules.
const char* const s_aszMakerModule[] = {"libvym_twain.so", "libvym_isis.so"};
} // namespace

// Linear scan returning the name of the first row with this id, or nullptr when no row has it,
// e.g. for 0, 62 or 172. The returned pointer refers to a literal and needs no release.
const char* CfgTagName(uint32_t a_u32Tag)
{
    for (const TagRow& l_row : s_atagrow)
    {
        if (l_row.u32Id == a_u32Tag)
        {
            return l_row.szName;
        }
    }
    return nullptr;
}

// Finds the id for a name by scanning rows in order with CfgStrICmp; the first match wins, so
// "DesktopDirectory", listed for both 6 and 7, always yields 6. A null or unknown name gives 0,
// which no row uses as an id.
uint32_t CfgTagFind(const char* a_szName)
{
    if (a_szName == nullptr)
    {
        return 0;
    }
    for (const TagRow& l_row : s_atagrow)
    {
        if (CfgStrICmp(l_row.szName, a_szName) == 0)
        {
            return l_row.u32Id;
        }
    }
    return 0;
}

// Maps a section name to its 1-based number, e.g. "Brand" gives 2; starting at 1 means the null
// slot 0 is never passed to CfgStrICmp. A null or unknown name gives 0.
uint32_t CfgSectionFind(const char* a_szName)
{
    if (a_szName == nullptr)
    {
        return 0;
    }
    for (uint32_t l_u32 = 1; l_u32 <= OS_CFGSECTION_LAST; ++l_u32)
    {
        // A result of 0 counts as a match, the same test CfgTagFind and CfgApplyHostFlags use.
        if (CfgStrICmp(s_aszSection[l_u32], a_szName) == 0)
        {
            return l_u32;
        }
    }
    return 0;
}

// Range-checked reverse of CfgSectionFind: numbers outside 1..OS_CFGSECTION_LAST, including 0,
// give nullptr instead of reading past the table.
const char* CfgSectionName(uint32_t a_u32Section)
{
    return a_u32Section >= 1 && a_u32Section <= OS_CFGSECTION_LAST ? s_aszSection[a_u32Section] : nullptr;
}

// Number of rows in the name table, 263 as the static_assert above pins; callers walk rows 0 up to
// this count with CfgTagRowName.
uint32_t CfgTagRowCount()
{
    return static_cast<uint32_t>(sizeof(s_atagrow) / sizeof(s_atagrow[0]));
}

// Access by row position rather than by id, for enumerating every tag: row 0 gives "HomeDirectory"
// with id 1, and row 4 gives "SystemDirectory" with id 22. An out-of-range row returns nullptr and
// leaves *a_pu32Id untouched; a null a_pu32Id skips reporting the id.
const char* CfgTagRowName(uint32_t a_u32Row, uint32_t* a_pu32Id)
{
    // Without this bound a row index of 263 or more would read past the end of the array.
    if (a_u32Row >= CfgTagRowCount())
    {
        return nullptr;
    }
    if (a_pu32Id != nullptr)
    {
        *a_pu32Id = s_atagrow[a_u32Row].u32Id;
    }
    return s_atagrow[a_u32Row].szName;
}

// Fills the value table from s_adefault, then resets every host flag from OS_CFGTAG_HOSTFIRST to
// OS_CFGTAG_HOSTLAST in the main section to "0". Calling it after CfgApplyHostFlags would wipe the
// "1" flags that call set, so defaults must come first. a_pimpl is dereferenced without a null
// check.
void CfgApplyDefaults(COsCfgImpl* a_pimpl)
{
    for (const DefaultRow& l_row : s_adefault)
    {
        // Indexes straight into the table with no range check, so each row's section and tag must
        // already be in bounds; the row's pointer itself is stored, not a copy of the text.
        a_pimpl->m_apszValue[l_row.u32Section][l_row.u32Tag] = l_row.szValue;
    }
    // Every tag in this range starts at "0", so after CfgApplyHostFlags a flag reads "1" only for
    // a matched host and "0" for every other host.
    for (uint32_t l_u32 = OS_CFGTAG_HOSTFIRST; l_u32 <= OS_CFGTAG_HOSTLAST; ++l_u32)
    {
        a_pimpl->m_apszValue[OS_CFGSECTION_MAIN][l_u32] = "0";
    }
}

// Raises host flags from the program's file name and from loaded modules; it only ever writes "1"
// and never clears a flag, so it relies on CfgApplyDefaults having set them to "0" first. A null
// a_szProgramFile skips the name match but still checks the modules.
void CfgApplyHostFlags(COsCfgImpl* a_pimpl, const char* a_szProgramFile)
{
    if (a_szProgramFile != nullptr)
    {
        for (const HostRow& l_row : s_ahost)
        {
            // The whole table entry is compared with the given name; a match sets its flag and the
            // loop carries on over the remaining rows.
            if (CfgStrICmp(l_row.szProgram, a_szProgramFile) == 0)
            {
                a_pimpl->m_apszValue[OS_CFGSECTION_MAIN][l_row.u32Tag] = "1";
                // The photo-studio host also sets units behavior in the main section to "1",
                // overriding whatever value that cell held before this call.
                if (l_row.u32Tag == OS_CFGTAG_HOSTPHOTOSTUDIO)
                {
                    a_pimpl->m_apszValue[OS_CFGSECTION_MAIN][OS_CFGTAG_FORCEUNITSBEHAVIOR] = "1";
                }
            }
        }
    }
    // Independent of the program name: if any listed module is loaded, the module flag becomes
    // "1"; finding both modules sets it the same way, and finding none leaves the cell as it was.
    for (const char* l_szModule : s_aszMakerModule)
    {
        if (plat::ModuleLoaded(l_szModule))
        {
            a_pimpl->m_apszValue[OS_CFGSECTION_MAIN][OS_CFGTAG_HOSTQELTOMODULE] = "1";
        }
    }
}
