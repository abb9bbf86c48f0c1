// The configuration's record and the helpers its modules share (not for other facilities).
#pragma once

#include <cstddef>
#include <cstdint>

#include "os_coscfg.h"
#include "os_cosfile.h"

constexpr size_t OS_CFG_NAME_SIZE = 128;
constexpr size_t OS_CFG_FILEDATA_SIZE = 65536;
constexpr size_t OS_CFG_SMALL_SIZE = 16;
constexpr uint32_t OS_CFG_LOGDIR_NOTCREATED = 262;

class COsCfgImpl
{
public:
    EOSCFGENTITY m_eoscfgentity;
    char m_szUniqueName[OS_CFG_NAME_SIZE];

    // [section][tag]; index 0 of each is unused.
    const char* m_apszValue[OS_CFGSECTION_LAST + 1][OS_CFGTAG_LAST + 1];

    // Directory layout, in the order of the configuration report.
    char m_szSystemDirectory[OS_PATH_SIZE];
    char m_szHomeDirectory[OS_PATH_SIZE];
    char m_szLibraryPath[OS_PATH_SIZE];
    char m_szSharedRootWriteableDirectory[OS_PATH_SIZE];
    char m_szSharedRootCommonDirectory[OS_PATH_SIZE];
    char m_szSharedUserRootDirectory[OS_PATH_SIZE];
    char m_szSharedCommonDirectory[OS_PATH_SIZE];
    char m_szSharedDeviceDirectory[OS_PATH_SIZE];
    char m_szSharedUserDirectory[OS_PATH_SIZE];
    char m_szRootWriteableDirectory[OS_PATH_SIZE];
    char m_szRootCommonDirectory[OS_PATH_SIZE];
    char m_szUserRootDirectory[OS_PATH_SIZE];
    char m_szCommonDirectory[OS_PATH_SIZE];
    char m_szUserDirectory[OS_PATH_SIZE];
    char m_szDriverDirectory[OS_PATH_SIZE];
    char m_szLogDirectory[OS_PATH_SIZE];
    char m_szFwDirectory[OS_PATH_SIZE];
    char m_szTavikDirectory[OS_PATH_SIZE];
    char m_szUiDirectory[OS_PATH_SIZE];
    char m_szTmpDirectory[OS_PATH_SIZE];
    char m_szSimulatorFilename[OS_PATH_SIZE];
    char m_szConfigFilenameConstIni[OS_PATH_SIZE];
    char m_szConfigFilename[OS_PATH_SIZE];
    char m_szSharedConfigFilenameConstIni[OS_PATH_SIZE];
    char m_szSharedConfigFilename[OS_PATH_SIZE];
    char m_szLogFilename[OS_PATH_SIZE];
    char m_szGuiFilename[OS_PATH_SIZE];
    char m_szDesktopDirectory[OS_PATH_SIZE];
    char m_szSharedDesktopDirectory[OS_PATH_SIZE];
    char m_szMultimediaDirectory[OS_PATH_SIZE];
    char m_szVirtualizedDirectory[OS_PATH_SIZE];
    char m_szLocalLowDirectory[OS_PATH_SIZE];
    char m_szApplication[OS_PATH_SIZE];
    char m_szFudge[OS_CFG_NAME_SIZE];
    char m_szRootDirectory[OS_PATH_SIZE];
    char m_szModelDirectory[OS_PATH_SIZE];
    char m_szModelDirectoryReal[OS_PATH_SIZE];
    char m_szProgramFileName[OS_PATH_SIZE];
    const char* m_szLibraryName;
    char m_szLogTimeStamp[32];
    char m_szTmp[OS_PATH_SIZE];

    // The configuration file image (one more byte keeps it terminated).
    char m_szFileData[OS_CFG_FILEDATA_SIZE + 1];
    char m_szUnitsBehavior[OS_CFG_SMALL_SIZE];

    // Small value buffers.
    char m_szLogDebug[OS_CFG_SMALL_SIZE];
    char m_szLogFilter[128];
    char m_szDebugDisplayLength[OS_CFG_SMALL_SIZE];
    char m_szForceSocketMonitorTimeout[OS_CFG_SMALL_SIZE];
    char m_szForceUsbMonitorTimeout[OS_CFG_SMALL_SIZE];
    char m_szUiTimeout[OS_CFG_SMALL_SIZE];

    // Brand texts.
    char m_szCompanyName[OS_PATH_SIZE];
    char m_szCompanyNameShort[OS_PATH_SIZE];
    char m_szCopyright[OS_PATH_SIZE];
    char m_szProductFamily[OS_PATH_SIZE];
    char m_szProductName[OS_PATH_SIZE];
    char m_szUrlCompany[OS_PATH_SIZE];
    char m_szUrlSupport[OS_PATH_SIZE];
    char m_szMacMfgIdentity[OS_PATH_SIZE];

    // Values built by SetDefaults and ArgumentsBuild that must live as long as the record.
    char m_szSetup001[OS_PATH_SIZE];
    char m_szRamscan[OS_PATH_SIZE];
    char m_szArgLogDirectory[OS_PATH_SIZE];
    char m_szArgModelDirectory[OS_PATH_SIZE];

    OsCfgVersion m_osversion;
    bool m_bVersionFromValues;
    int32_t m_lVersionMajor;
    int32_t m_lVersionMinor;

    uint32_t m_u32LogDirectoryStatus;
    bool m_bSharedEqualsPrivate;

    // Local tables of the caller (null when not used).
    const OsCfgLocalRow* m_poslocalSections;
    const OsCfgLocalRow* m_poslocalTags;
    const char** m_ppszLocalData;
    uint32_t m_u32LocalSections;
    uint32_t m_u32LocalTags;

    // Environment snapshot.
    char* m_pcEnvBlock;
    OsCfgEnvPair* m_posenvpair;

    // Lock file of this run's log directory, open unshared (and deleted when closed) for as
    // long as this object lives.
    COsFile* m_posfileLogLock;
};

// Tag and section names.
const char* CfgTagName(uint32_t a_u32Tag);         // first row of the id, or null
uint32_t CfgTagFind(const char* a_szName);         // 0 when unknown
uint32_t CfgSectionFind(const char* a_szName);     // 0 when unknown
const char* CfgSectionName(uint32_t a_u32Section); // null when out of range
uint32_t CfgTagRowCount();                         // rows of the name table
const char* CfgTagRowName(uint32_t a_u32Row, uint32_t* a_pu32Id);
// Sets the built-in defaults of every section.
void CfgApplyDefaults(COsCfgImpl* a_pimpl);
// Host-application flags of the program file name and of the loaded modules.
void CfgApplyHostFlags(COsCfgImpl* a_pimpl, const char* a_szProgramFile);
void CfgBrandLoad(COsCfgImpl* a_pimpl);

// Bounded copy that cuts a text longer than the buffer at the buffer's size and logs the
// cut at level 64 (a_szWhat names the buffer). Returns false when it cut.
bool CfgCopy(char* a_szDst, size_t a_sizetDst, const char* a_szSrc, const char* a_szWhat);
// Path copy and join: runs of "/" and "\" fold into one platform separator.
bool CfgPathCopy(char* a_szDst, size_t a_sizetDst, const char* a_szSrc);
bool CfgPathAppend(char* a_szDst, size_t a_sizetDst, const char* a_szPiece);
// The last component of a path (after its last separator).
const char* CfgPathLeaf(const char* a_szPath);
// Removes the last component (and its separator). False when there is no separator.
bool CfgPathRemoveLeaf(char* a_szPath);
// Creates a directory with its parents.
bool CfgCreateDirectories(const char* a_szPath);
int CfgStrICmp(const char* a_sz1, const char* a_sz2);
int CfgStrNICmp(const char* a_sz1, const char* a_sz2, size_t a_sizet);
// Integer value with base auto-detection ("0x" hexadecimal, leading "0" octal).
int32_t CfgAtoi(const char* a_szText);
void CfgLower(char* a_sz);

// A raw-data resource of the program ("VERSION", "BRAND"): false when there is none.
bool CfgResourceRead(const char* a_szName, char* a_szBuffer, size_t a_sizetBuffer, size_t* a_psizetSize);
// The file version of the module holding the services library (0.0.0.0 when it has none).
bool CfgModuleFileVersion(uint16_t a_au16Version[4]);

// Report writing on a record.
EOSSTS CfgWriteReport(COsCfgImpl* a_pimpl, const char* a_szDirectory);
// The operating-system name text of the system information.
const char* CfgOsName();
// Output mode of the directory computation, without a configuration record: the
// writable root, the model (program) and owner names, the brand root.
EOSSTS CfgDirectoriesOutput(char* a_szRoot, size_t a_sizetRoot, char* a_szModel, size_t a_sizetModel,
                            char* a_szOwner, size_t a_sizetOwner, char* a_szBrandRoot,
                            size_t a_sizetBrandRoot);
