// The reader's record, shared by the reader (os_cosxml.cpp) and the dispatch
// (os_cosxmldispatch.cpp). Not part of the library's interface.
#pragma once

#include <cstdint>

#include "os_cosmem.h"
#include "os_cosxml.h"

class COsFile;

constexpr int32_t OS_XML_STATE_FREE = 1;
constexpr int32_t OS_XML_STATE_LOADED = 2;
constexpr int32_t OS_XML_STATE_SKIP = 3;
constexpr int32_t OS_XML_MAXDEPTH = 64;
constexpr int32_t OS_XML_GROWTHSTEP = 256;

// Tracked allocation with a log flag, and a release that ignores null.
inline void* XmlMemAlloc(size_t a_sizetBytes, uint32_t a_eoslogflag, const char* a_szName,
                         const char* a_szFile, int32_t a_lLine)
{
    return g_posmem != nullptr
               ? g_posmem->OsMemAlloc(a_sizetBytes, a_szFile, a_lLine, a_eoslogflag, true, a_szName)
               : nullptr;
}
inline void XmlMemFreeAt(void* a_pv, uint32_t a_eoslogflag, const char* a_szFile, int32_t a_lLine)
{
    if (g_posmem != nullptr && a_pv != nullptr)
    {
        g_posmem->OsMemFree(a_pv, a_szFile, a_lLine, a_eoslogflag, true);
    }
}
#define XmlMemFree(a_pv) XmlMemFreeAt((a_pv), OS_LOGFLAG_NORMAL, __FILE__, __LINE__)
// Dispatch tables are taken with the virtual-memory log flag.
#define XmlMemAllocVirtual(a_size, a_name)                                                                   \
    XmlMemAlloc((a_size), OS_LOGFLAG_VIRTUAL, (a_name), __FILE__, __LINE__)
#define XmlMemFreeVirtual(a_pv) XmlMemFreeAt((a_pv), OS_LOGFLAG_VIRTUAL, __FILE__, __LINE__)

// One registered dispatch object; free when pvObject is null.
struct OsXmlObjectEntry
{
    const char* szObjectName;
    const char* szClassName;
    void* pvObject;
};

class COsXmlImpl
{
public:
    int32_t m_lState = OS_XML_STATE_FREE;
    int32_t m_lCopyCapacity = 0;  // 0 forces a new copy at the next load
    int32_t m_lCopyAllocated = 0; // bytes of the copy buffer as allocated
    char* m_szDocument = nullptr;
    int32_t m_lAllocatedAtoms = 0;
    int32_t m_lAtomsInUse = 0;
    OsXmlAtom* m_posxmlatom = nullptr; // room for one zero-filled atom beyond the capacity
    OsXmlCallbacks* m_posxmlcallbacks = nullptr;
    int32_t m_lCurrentNode = 0;
    OsXmlAtom* m_aposxmlatomStack[OS_XML_MAXDEPTH] = {};
    int32_t m_lHeaderAllocated = 0;
    int32_t m_lHeaderInUse = 0;
    OsXmlAtom* m_posxmlatomHeader = nullptr;
    int32_t m_lGrowthStep = OS_XML_GROWTHSTEP;
    COsXml* m_posxml = nullptr;   // the owner
    uint32_t m_u32Generation = 0; // changes with every load and unload

    // Dispatch state.
    int32_t m_lObjectCapacity = 0;
    COsXml* m_posxmlTemplate = nullptr;
    OsXmlObjectEntry* m_posxmlobjectentry = nullptr;
    void* m_pvModule = nullptr;
    int32_t m_lObjectGrowthStep = OS_XML_GROWTHSTEP;
    COsFile* m_posfileProc = nullptr;

    OsXmlAtom* Current() const { return m_aposxmlatomStack[m_lCurrentNode]; }
    bool Loaded() const { return m_aposxmlatomStack[0] != nullptr; }

    // Releases what the dispatch holds (template, object map, callbacks, look-up object).
    void DispatchRelease();

    // The record of another reader (the dispatch's template).
    static COsXmlImpl* Of(COsXml* a_posxml) { return a_posxml != nullptr ? a_posxml->m_posxmlimpl : nullptr; }
};
