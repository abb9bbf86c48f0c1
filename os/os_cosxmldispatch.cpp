// Dispatch of a loaded document to the callback procedures that a template names.
#include <cstring>
#include <new>

#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cosstring.h"
#include "os_cosxml.h"
#include "os_cosxml_impl.h"

namespace
{
// NodeProperty gets a buffer of this size. A value of 128 characters or more needs more room, so
// it returns 2 instead of 0. DispatchLoad then takes the else branch, and the unknown and
// unordered procedures are inherited from the parent.
constexpr size_t XML_PROPERTYVALUE = 128; // a longer callback property counts as absent
// The "Class_function" name is composed in a buffer of this many bytes, filled only through
// SStrCpy and SStrCat with the buffer size.
constexpr size_t XML_PROCNAME = 512;

// The module that holds the services library: the program itself.
void* DispatchProgramModule()
{
    // Every DispatchLoad overload without a module argument stores the null returned here as
    // m_pvModule.
    OSLOG(64, "xml>>> the program's module is not available in this build...");
    return nullptr;
}

// A callback procedure by its Class_function name.
void* DispatchProcGet(COsXmlImpl* a_pimpl, const char* a_szName, void* a_pvModule)
{
    (void)a_pimpl;
    (void)a_pvModule;
    // Each name yields null after this log line. DispatchResolve then reports the procedure as
    // NULL and fails, and a non-hexadecimal "user" value becomes a null pvNameArg.
    OSLOG(64, "xml>>> procedure look-up by name is not available in this build...<%s>", a_szName);
    return nullptr;
}

// The second byte is read only when the first is '0', so a string holding only "0" stops at its
// terminator.
bool StartsHex(const char* a_sz)
{
    return a_sz[0] == '0' && (a_sz[1] == 'x' || a_sz[1] == 'X');
}

// The value of "0x" and hexadecimal digits, up to a_sizetLength bytes of a_sz.
uintptr_t HexValue(const char* a_sz, size_t a_sizetLength)
{
    // The zeroed buffer keeps the copied digits terminated, because at most 31 are ever copied.
    char l_szDigits[32] = {};
    // Counts the digits after "0x". 32 digits or more, or a length below 2 that wraps the unsigned
    // subtraction, give 0. The caller then sees a null object or procedure.
    if (a_sizetLength - 2 >= sizeof(l_szDigits))
    {
        return 0;
    }
    // Example: "0x1F.run" with length 4 copies "1F", which converts to 31.
    std::memcpy(l_szDigits, a_sz + 2, a_sizetLength - 2);
    return static_cast<uintptr_t>(SStrHexToNum64(l_szDigits));
}

// Resolves "object.function" into the object and its procedure.
EOSSTS DispatchResolve(COsXmlImpl* a_pimpl, const char* a_szProperty, void** a_ppvObject,
                       OsXmlCallbackFunction* a_pfnCallback)
{
    if (a_szProperty == nullptr)
    {
        OSLOG(64, "a_szProperty is null");
        return OS_STS_FAIL;
    }
    if (a_ppvObject == nullptr)
    {
        OSLOG(64, "a_pvObject is null");
        return OS_STS_FAIL;
    }
    if (a_pfnCallback == nullptr)
    {
        OSLOG(64, "a_pvCallbackFunction is null");
        return OS_STS_FAIL;
    }
    // Only the first dot splits, so the function part may itself contain dots.
    const char* l_szDot = std::strchr(a_szProperty, '.');
    if (l_szDot == nullptr)
    {
        OSLOG(64, "callback property must be 'object.function'...");
        return OS_STS_FAIL;
    }
    // The object part's length, which bounds both the hexadecimal conversion and the name
    // comparison.
    const int l_iObject = static_cast<int>(l_szDot - a_szProperty);
    void* l_pvObject = nullptr;
    const char* l_szClass = nullptr;
    // A hexadecimal object has no registered class, so its procedure name is used without a class
    // prefix.
    if (StartsHex(a_szProperty))
    {
        l_pvObject = reinterpret_cast<void*>(HexValue(a_szProperty, static_cast<size_t>(l_iObject)));
    }
    else
    {
        // Named objects need the map that DispatchAddObject allocates.
        if (a_pimpl->m_posxmlobjectentry == nullptr)
        {
            OSLOG(64, "Must call DispatchAddObject first (null list)...");
            return OS_STS_FAIL;
        }
        const OsXmlObjectEntry* l_pentry = nullptr;
        // DispatchAddObject fills entries contiguously, so the first null object ends the filled
        // run. With duplicate names, the earliest registration wins.
        for (int32_t l_l = 0; l_l < a_pimpl->m_lObjectCapacity; ++l_l)
        {
            const OsXmlObjectEntry& l_entry = a_pimpl->m_posxmlobjectentry[l_l];
            if (l_entry.pvObject == nullptr)
            {
                break;
            }
            // Only the first l_iObject bytes of the registered name are compared.
            if (std::strncmp(l_entry.szObjectName, a_szProperty, static_cast<size_t>(l_iObject)) == 0)
            {
                l_pentry = &l_entry;
                break;
            }
        }
        if (l_pentry == nullptr)
        {
            OSLOG(
                64,
                "could not find <%.*s> in object list. Declare objects in DispatchAddObject() before calling "
                "DispatchLoad()",
                l_iObject, a_szProperty);
            return OS_STS_FAIL;
        }
        l_pvObject = l_pentry->pvObject;
        l_szClass = l_pentry->szClassName;
    }
    // Reached with a hexadecimal object that converted to zero, for example "0x0.run".
    if (l_pvObject == nullptr)
    {
        OSLOG(64, "object <%.*s> evaluates to NULL ", l_iObject, a_szProperty);
        return OS_STS_FAIL;
    }

    // The function part runs from after the dot to the end of the property.
    const char* l_szProc = l_szDot + 1;
    char l_szName[XML_PROCNAME] = {};
    void* l_pvProc = nullptr;
    // A hexadecimal procedure is taken as an address. The name buffer then serves only the failure
    // message.
    if (StartsHex(l_szProc))
    {
        SStrCpy(l_szName, sizeof(l_szName), l_szProc);
        l_pvProc = reinterpret_cast<void*>(HexValue(l_szProc, std::strlen(l_szProc)));
    }
    else
    {
        // With class "Disk" and property "disk.open", the name looked up is "Disk_open".
        if (l_szClass != nullptr)
        {
            SStrCat(l_szName, sizeof(l_szName), l_szClass);
            SStrCat(l_szName, sizeof(l_szName), "_");
        }
        SStrCat(l_szName, sizeof(l_szName), l_szProc);
        l_pvProc = DispatchProcGet(a_pimpl, l_szName, a_pimpl->m_pvModule);
    }
    // Both outputs are left untouched unless object and procedure both resolved.
    if (l_pvProc == nullptr)
    {
        OSLOG(64, "callback function <%s> evaluates to NULL", l_szName);
        return OS_STS_FAIL;
    }
    *a_ppvObject = l_pvObject;
    *a_pfnCallback = reinterpret_cast<OsXmlCallbackFunction>(l_pvProc);
    return OS_STS_SUCCESS;
}

// Calls one procedure for a document element, its name and text terminated in place for
// the call and restored afterwards.
EOSSTS DispatchCall(COsXmlImpl* a_pimpl, void* a_pvObject, OsXmlCallbackFunction a_pfn, void* a_pvNameArg,
                    const OsXmlAtom* a_patom, int32_t a_lDepth, void* a_pvArgument)
{
    // A missing object or procedure is not an error. An empty record, zero-filled or the static
    // one in Dispatch, therefore makes the call a no-op that returns 0.
    if (a_pvObject == nullptr || a_pfn == nullptr || a_patom == nullptr)
    {
        return OS_STS_SUCCESS;
    }
    // Offsets are into this reader's own copy, which the callback sees as writable zero-terminated
    // strings.
    char* l_szDocument = a_pimpl->m_szDocument;
    char* l_szName = l_szDocument + a_patom->szName;
    char* l_szData = l_szDocument + a_patom->szData;
    // The byte after the name is saved before it is overwritten.
    const char l_chName = l_szName[a_patom->lName];
    l_szName[a_patom->lName] = '\0';
    // Saved after the name's terminator is written. If both positions coincide, this saves the
    // zero, and the reverse-order restore below puts back the original byte last.
    const char l_chData = l_szData[a_patom->lData];
    l_szData[a_patom->lData] = '\0';
    OsXmlCallback l_osxmlcallback = {a_pvObject, a_pimpl->m_posxml, a_lDepth,    l_szName,
                                     l_szData,   a_pvNameArg,       a_pvArgument};
    // Any load or unload during the callback changes the generation counter.
    const uint32_t l_u32Generation = a_pimpl->m_u32Generation;
    const EOSSTS l_eossts = a_pfn(&l_osxmlcallback);
    // The copy may have been replaced, so no byte is restored. The walk ends with the callback's
    // own non-zero status, or 1 when it returned 0.
    if (a_pimpl->m_u32Generation != l_u32Generation)
    {
        // The procedure loaded or unloaded the document under the walk.
        OSLOG(64, "xml>>> the document changed during a callback...");
        return l_eossts != OS_STS_SUCCESS ? l_eossts : OS_STS_FAIL;
    }
    // Restored in the reverse order of saving, data first, then name.
    l_szData[a_patom->lData] = l_chData;
    l_szName[a_patom->lName] = l_chName;
    return l_eossts;
}

// An exact, case-sensitive comparison: the lengths must be equal and the bytes identical. Each
// side is read from its own reader's copy.
bool SameName(const char* a_szDocument, const OsXmlAtom* a_patom, const char* a_szTemplate,
              const OsXmlAtom* a_ptmpl)
{
    return a_patom->lName == a_ptmpl->lName &&
           std::memcmp(a_szDocument + a_patom->szName, a_szTemplate + a_ptmpl->szName,
                       static_cast<size_t>(a_patom->lName)) == 0;
}
} // namespace

// Zeroing the capacity makes the next DispatchAddObject allocate a fresh map.
void COsXmlImpl::DispatchRelease()
{
    if (m_posxmlTemplate != nullptr)
    {
        OS_MEM_LOG_DELETE(m_posxmlTemplate);
        delete m_posxmlTemplate;
        m_posxmlTemplate = nullptr;
    }
    XmlMemFreeVirtual(m_posxmlobjectentry);
    m_posxmlobjectentry = nullptr;
    m_lObjectCapacity = 0;
    XmlMemFreeVirtual(m_posxmlcallbacks);
    m_posxmlcallbacks = nullptr;
}

// Declares l_pimpl for the rest of the method. With an empty argument, as in DispatchSkip, it
// expands to a plain return.
#define XML_IMPL_OR(a_ret)                                                                                   \
    COsXmlImpl* const l_pimpl = m_posxmlimpl;                                                                \
    if (l_pimpl == nullptr)                                                                                  \
    {                                                                                                        \
        OSLOG(64, "xml>>> m_posxmlimpl is null...");                                                         \
        return a_ret;                                                                                        \
    }

// The three pointers are stored as given. The name strings must stay valid until DispatchLoad has
// resolved the template. A duplicate name takes a new slot and does not replace the earlier one.
EOSSTS COsXml::DispatchAddObject(const char* a_szObjectName, const char* a_szClassName, void* a_pvDispatchObj)
{
    XML_IMPL_OR(OS_STS_FAIL);
    if (a_szObjectName == nullptr || a_szObjectName[0] == '\0')
    {
        OSLOG(64, "a_szObjectName is null or empty...");
        return OS_STS_FAIL;
    }
    if (a_szClassName == nullptr || a_szClassName[0] == '\0')
    {
        OSLOG(64, "a_szClassName is null or empty...");
        return OS_STS_FAIL;
    }
    if (a_pvDispatchObj == nullptr)
    {
        OSLOG(64, "a_pvDispatchObj is null...");
        return OS_STS_FAIL;
    }
    // The first registration allocates 257 zeroed entries, while the capacity is recorded as 256.
    if (l_pimpl->m_lObjectCapacity == 0)
    {
        l_pimpl->m_posxmlobjectentry = static_cast<OsXmlObjectEntry*>(
            XmlMemAllocVirtual(sizeof(OsXmlObjectEntry) * (OS_XML_GROWTHSTEP + 1), "OsXmlObjectEntry"));
        if (l_pimpl->m_posxmlobjectentry == nullptr)
        {
            OSLOG(64, "OsMemAlloc failed...");
            return OS_STS_FAIL;
        }
        std::memset(l_pimpl->m_posxmlobjectentry, 0, sizeof(OsXmlObjectEntry) * (OS_XML_GROWTHSTEP + 1));
        l_pimpl->m_lObjectCapacity = OS_XML_GROWTHSTEP;
    }
    // The first pass searches for a free slot. If there is none, the map grows once, and the
    // second pass searches the larger map.
    for (int l_iPass = 0; l_iPass < 2; ++l_iPass)
    {
        // Stopping one short of the capacity keeps the last entry null. This null entry ends the
        // run that DispatchResolve scans.
        for (int32_t l_l = 0; l_l < l_pimpl->m_lObjectCapacity - 1; ++l_l)
        {
            OsXmlObjectEntry& l_entry = l_pimpl->m_posxmlobjectentry[l_l];
            if (l_entry.pvObject == nullptr)
            {
                l_entry = OsXmlObjectEntry{a_szObjectName, a_szClassName, a_pvDispatchObj};
                return OS_STS_SUCCESS;
            }
        }
        if (l_iPass == 1)
        {
            break;
        }
        // With the default step, 256 grows to 512. DispatchGrowthSet can set a larger step.
        const int32_t l_lOld = l_pimpl->m_lObjectCapacity;
        const int32_t l_lNew = l_lOld + l_pimpl->m_lObjectGrowthStep;
        OSLOG(4, "xml>>> growing the dispatch object map...%d -> %d", static_cast<int>(l_lOld),
              static_cast<int>(l_lNew));
        const size_t l_sizetBytes = sizeof(OsXmlObjectEntry) * static_cast<size_t>(l_lNew + 1);
        auto* l_pentry = static_cast<OsXmlObjectEntry*>(XmlMemAllocVirtual(l_sizetBytes, "OsXmlObjectEntry"));
        if (l_pentry == nullptr)
        {
            OSLOG(64, "OsMemAlloc failed...");
            return OS_STS_FAIL;
        }
        // The new tail is zeroed so its entries count as free, and the old entries are copied to
        // the front.
        std::memset(l_pentry, 0, l_sizetBytes);
        std::memcpy(l_pentry, l_pimpl->m_posxmlobjectentry,
                    sizeof(OsXmlObjectEntry) * static_cast<size_t>(l_lOld));
        XmlMemFreeVirtual(l_pimpl->m_posxmlobjectentry);
        l_pimpl->m_posxmlobjectentry = l_pentry;
        l_pimpl->m_lObjectCapacity = l_lNew;
    }
    // Reached only when even the second pass found no free slot.
    OSLOG(64, "xml>>> DispatchAddObject failed...");
    return OS_STS_FAIL;
}

EOSSTS COsXml::DispatchLoad(const char* a_szTemplate, int32_t a_lTemplateLength, void* a_pvModule)
{
    XML_IMPL_OR(OS_STS_FAIL);
    if (a_szTemplate == nullptr)
    {
        OSLOG(64, "a_szTemplate is NULL...");
        return OS_STS_FAIL;
    }
    // The template reader is created once and reused by later loads. It gets this reader's atom
    // growth step.
    if (l_pimpl->m_posxmlTemplate == nullptr)
    {
        l_pimpl->m_posxmlTemplate = new (std::nothrow) COsXml;
        OS_MEM_LOG_NEW(l_pimpl->m_posxmlTemplate, "COsXml");
        if (l_pimpl->m_posxmlTemplate == nullptr)
        {
            OSLOG(64, "new failed...");
            return OS_STS_FAIL;
        }
        l_pimpl->m_posxmlTemplate->AtomGrowthSet(l_pimpl->m_lGrowthStep);
    }
    COsXml* const l_ptmpl = l_pimpl->m_posxmlTemplate;
    COsXmlImpl* const l_ptimpl = COsXmlImpl::Of(l_ptmpl);
    if (l_ptimpl == nullptr)
    {
        OSLOG(64, "xml>>> m_posxmlimpl is null...");
        return OS_STS_FAIL;
    }
    // The module is recorded before the template load, and DispatchResolve and the "user" look-up
    // use it.
    l_pimpl->m_pvModule = a_pvModule;
    if (l_ptmpl->DocumentLoad(a_szTemplate, a_lTemplateLength) != OS_STS_SUCCESS)
    {
        OSLOG(64, "DocumentLoad failed...");
        return OS_STS_FAIL;
    }
    // Records are assigned starting from the template's first element.
    l_ptmpl->NodeRoot();
    // A reload discards the previous template's callback records.
    XmlMemFreeVirtual(l_ptimpl->m_posxmlcallbacks);
    l_ptimpl->m_posxmlcallbacks = nullptr;
    const int32_t l_lAtoms = l_ptimpl->m_lAtomsInUse;
    // One record per atom plus one, zero-filled. Attributes are atoms too, so there is always at
    // least one record per element, and procedures the template omits stay null.
    const size_t l_sizetBytes = sizeof(OsXmlCallbacks) * static_cast<size_t>(l_lAtoms + 1);
    l_ptimpl->m_posxmlcallbacks =
        static_cast<OsXmlCallbacks*>(XmlMemAllocVirtual(l_sizetBytes, "OsXmlCallbacks"));
    if (l_ptimpl->m_posxmlcallbacks == nullptr)
    {
        OSLOG(64, "OsMemAlloc failed...");
        return OS_STS_FAIL;
    }
    std::memset(l_ptimpl->m_posxmlcallbacks, 0, l_sizetBytes);
    // Loading sets the cursor on the first element, so this fails only when there is no current
    // node.
    if (!l_ptimpl->Loaded() || l_ptimpl->Current() == nullptr)
    {
        OSLOG(64, "Must call COsXmlImpl::Load first...");
        OSLOG(64, "NodeGetOsXmlAtom failed...");
        return OS_STS_FAIL;
    }

    char l_szValue[XML_PROPERTYVALUE];
    int32_t l_lVisited = 0;
    for (;;)
    {
        // Counts records handed out. This guard stops the walk before it would index past the
        // array.
        if (l_lVisited >= l_lAtoms)
        {
            OSLOG(64, "xml>>> we overflowed our callback array...");
            break;
        }
        OsXmlAtom* l_patom = l_ptimpl->Current();
        // The atom keeps a pointer to its record. Dispatch later finds procedures through the
        // matched template atom.
        OsXmlCallbacks* l_prec = &l_ptimpl->m_posxmlcallbacks[l_lVisited++];
        l_patom->pCallbacks = l_prec;
        // Elements are visited parent first, so the parent's record is already filled when a child
        // inherits from it. At the first element no cursor is saved below, and nothing is
        // inherited.
        const OsXmlAtom* l_pparent = l_ptmpl->NodeParentGet();
        const OsXmlCallbacks* l_pparentrec = l_pparent != nullptr ? l_pparent->pCallbacks : nullptr;

        // Enter and exit procedures are never inherited. Any property that fails to resolve ends
        // the load with that status, leaving the records filled so far.
        if (l_ptmpl->NodeProperty("enter", l_szValue, sizeof(l_szValue)) == OS_STS_SUCCESS)
        {
            const EOSSTS l_eossts = DispatchResolve(l_pimpl, l_szValue, &l_prec->pvObjectEnter,
                                                    &l_prec->osxmlcallbackfunctionEnter);
            if (l_eossts != OS_STS_SUCCESS)
            {
                return l_eossts;
            }
        }
        if (l_ptmpl->NodeProperty("exit", l_szValue, sizeof(l_szValue)) == OS_STS_SUCCESS)
        {
            const EOSSTS l_eossts = DispatchResolve(l_pimpl, l_szValue, &l_prec->pvObjectExit,
                                                    &l_prec->osxmlcallbackfunctionExit);
            if (l_eossts != OS_STS_SUCCESS)
            {
                return l_eossts;
            }
        }
        if (l_ptmpl->NodeProperty("unknown", l_szValue, sizeof(l_szValue)) == OS_STS_SUCCESS)
        {
            const EOSSTS l_eossts = DispatchResolve(l_pimpl, l_szValue, &l_prec->pvObjectUnknown,
                                                    &l_prec->osxmlcallbackfunctionUnknown);
            if (l_eossts != OS_STS_SUCCESS)
            {
                return l_eossts;
            }
        }
        else if (l_pparentrec != nullptr)
        {
            l_prec->pvObjectUnknown = l_pparentrec->pvObjectUnknown;
            l_prec->osxmlcallbackfunctionUnknown = l_pparentrec->osxmlcallbackfunctionUnknown;
        }
        if (l_ptmpl->NodeProperty("unordered", l_szValue, sizeof(l_szValue)) == OS_STS_SUCCESS)
        {
            const EOSSTS l_eossts = DispatchResolve(l_pimpl, l_szValue, &l_prec->pvObjectUnordered,
                                                    &l_prec->osxmlcallbackfunctionUnordered);
            if (l_eossts != OS_STS_SUCCESS)
            {
                return l_eossts;
            }
        }
        else if (l_pparentrec != nullptr)
        {
            l_prec->pvObjectUnordered = l_pparentrec->pvObjectUnordered;
            l_prec->osxmlcallbackfunctionUnordered = l_pparentrec->osxmlcallbackfunctionUnordered;
        }
        // Given as "0x..." it becomes an address value. Otherwise it is looked up by name without
        // a class prefix, and a failed look-up leaves null without failing the load.
        if (l_ptmpl->NodeProperty("user", l_szValue, sizeof(l_szValue)) == OS_STS_SUCCESS)
        {
            l_prec->pvNameArg = StartsHex(l_szValue)
                                    ? reinterpret_cast<void*>(HexValue(l_szValue, std::strlen(l_szValue)))
                                    : DispatchProcGet(l_pimpl, l_szValue, l_pimpl->m_pvModule);
        }

        // Next in document order: first child, else next sibling, climbing as needed; the
        // siblings of the first element are not part of the template.
        l_ptmpl->NodePush();
        // The cursor was pushed first, so a failed NodeChild is undone by the NodePop below.
        if (l_ptmpl->NodeChild() == OS_STS_SUCCESS)
        {
            continue;
        }
        l_ptmpl->NodePop();
        bool l_bDone = false;
        for (;;)
        {
            // Stack index 0 means the climb is back at the first element, so the walk is over. For
            // <a><b/><c/></a> the order is a, b, c.
            if (l_ptimpl->m_lCurrentNode == 0)
            {
                l_bDone = true;
                break;
            }
            // A next sibling becomes the next element. Otherwise the cursor climbs to the parent
            // and tries the parent's next sibling.
            if (l_ptmpl->NodeNext() == OS_STS_SUCCESS)
            {
                break;
            }
            l_ptmpl->NodePop();
        }
        if (l_bDone)
        {
            break;
        }
    }
    // The template cursor is left on the first element, where Dispatch also starts.
    l_ptmpl->NodeRoot();
    return OS_STS_SUCCESS;
}

EOSSTS COsXml::DispatchLoad(const char* a_szTemplate, void* a_pvModule)
{
    XML_IMPL_OR(OS_STS_FAIL);
    if (a_szTemplate == nullptr)
    {
        OSLOG(64, "a_szTemplate is null...");
        return OS_STS_FAIL;
    }
    // The length comes from strlen, so the template must be zero-terminated.
    return DispatchLoad(a_szTemplate, static_cast<int32_t>(std::strlen(a_szTemplate)), a_pvModule);
}

EOSSTS COsXml::DispatchLoad(const char* a_szTemplate)
{
    XML_IMPL_OR(OS_STS_FAIL);
    if (a_szTemplate == nullptr)
    {
        OSLOG(64, "a_szTemplate is null...");
        return OS_STS_FAIL;
    }
    // The program module from DispatchProgramModule is used in place of a caller's module.
    return DispatchLoad(a_szTemplate, static_cast<int32_t>(std::strlen(a_szTemplate)),
                        DispatchProgramModule());
}

EOSSTS COsXml::DispatchLoad(const char* a_szTemplate, int32_t a_lTemplateLength)
{
    XML_IMPL_OR(OS_STS_FAIL);
    // No null check here. The three-argument overload refuses a null template.
    return DispatchLoad(a_szTemplate, a_lTemplateLength, DispatchProgramModule());
}

EOSSTS COsXml::Dispatch(void* a_pvArgument)
{
    XML_IMPL_OR(OS_STS_FAIL);
    COsXml* const l_ptmpl = l_pimpl->m_posxmlTemplate;
    COsXmlImpl* const l_ptimpl = COsXmlImpl::Of(l_ptmpl);
    // A document must be in the loaded state. After DispatchSkip, or with no template, the walk is
    // refused.
    if (l_ptimpl == nullptr || !l_ptimpl->Loaded() || l_pimpl->m_lState != OS_XML_STATE_LOADED)
    {
        OSLOG(64, "Must call DispatchLoad first...");
        return OS_STS_FAIL;
    }
    if (!l_pimpl->Loaded())
    {
        OSLOG(64, "Must call COsXmlImpl::DocumentLoad first...");
        return OS_STS_FAIL;
    }
    // 6 when the document cursor stands on no node.
    if (l_pimpl->Current() == nullptr)
    {
        return OS_STS_NONODE;
    }

    // The stack index at entry. The cleanup at l_stop pops back down to it.
    const int32_t l_lEntry = l_pimpl->m_lCurrentNode;
    // Template names are compared against the template reader's own copy.
    const char* const l_szTemplate = l_ptimpl->m_szDocument;
    // Depth relative to the starting element, 0 for it. Callbacks receive it, and the ascent uses
    // it to know when to stop.
    int32_t l_lDepth = 0;
    // Set when a document element matched no template element. Its children are then not walked,
    // and its exit call is skipped.
    bool l_bNotMatched = false;
    // Set when the template cursor had to move before finding a match. This makes the match call
    // the unordered procedure.
    bool l_bSkipped = false;
    EOSSTS l_eossts = OS_STS_SUCCESS;

    // Calls a procedure; a non-zero status ends the walk with it.
#define XML_CALL(a_pvObject, a_pfn, a_prec, a_patom)                                                         \
    do                                                                                                       \
    {                                                                                                        \
        l_eossts = DispatchCall(l_pimpl, (a_pvObject), (a_pfn), (a_prec)->pvNameArg, (a_patom), l_lDepth,    \
                                a_pvArgument);                                                               \
        if (l_eossts != OS_STS_SUCCESS)                                                                      \
        {                                                                                                    \
            goto l_stop;                                                                                     \
        }                                                                                                    \
    } while (0)

    // The template's next sibling, going round to the first sibling at the end of a level.
    auto l_templateNext = [&]()
    {
        // A next sibling at this level, if there is one.
        if (l_ptmpl->NodeNext() == OS_STS_SUCCESS)
        {
            return;
        }
        // Popping and pushing again restores the saved parent, and NodeChild moves to its first
        // child. This wrap-around lets the matching loop see every sibling and come back to where
        // it started.
        if (l_ptimpl->m_lCurrentNode > 0)
        {
            l_ptmpl->NodePop();
            l_ptmpl->NodePush();
            l_ptmpl->NodeChild();
        }
        else
        {
            // Several top-level template elements: round to the first as well, so that
            // the search always comes back to where it began.
            l_ptmpl->NodeRoot();
        }
    };
    // The record of the template's parent element, or of the last matched one at the top.
    auto l_parentRecord = [&](const OsXmlAtom* a_pmatched) -> const OsXmlCallbacks*
    {
        // At the top level there is no saved parent, so the record of the last matched element
        // stands in.
        const OsXmlAtom* l_pparent = l_ptmpl->NodeParentGet();
        const OsXmlAtom* l_patom = l_pparent != nullptr ? l_pparent : a_pmatched;
        return l_patom != nullptr ? l_patom->pCallbacks : nullptr;
    };
    // A record with every procedure null. DispatchCall turns calls through it into no-ops.
    static const OsXmlCallbacks s_osxmlcallbacksNone = {};
    auto l_record = [&](const OsXmlAtom* a_patom) -> const OsXmlCallbacks*
    {
        return a_patom != nullptr && a_patom->pCallbacks != nullptr ? a_patom->pCallbacks
                                                                    : &s_osxmlcallbacksNone;
    };

    const OsXmlAtom* l_pmatched = nullptr;
    // The walk moves a pushed copy of the cursor, so the caller's position survives and is
    // restored at l_stop.
    NodePush();
    l_ptmpl->NodeRoot();
    l_pmatched = l_ptimpl->Current();

    for (;;)
    {
        // Match the document element against the template elements of this level.
        {
            // Matching starts at the template's current element. Elements in template order
            // therefore match without any skip.
            const OsXmlAtom* const l_pstart = l_ptimpl->Current();
            const OsXmlAtom* const l_pdoc = l_pimpl->Current();
            bool l_bMatched = false;
            // Example: level x, y, z with the cursor on x. A document element z passes x and y,
            // sets l_bSkipped, and matches. A document element w cycles x, y, z back to x and
            // stays unmatched.
            for (;;)
            {
                if (SameName(l_pimpl->m_szDocument, l_pdoc, l_szTemplate, l_ptimpl->Current()))
                {
                    l_bMatched = true;
                    break;
                }
                l_bSkipped = true;
                l_templateNext();
                if (l_ptimpl->Current() == l_pstart)
                {
                    break;
                }
            }
            if (l_bMatched)
            {
                l_pmatched = l_ptimpl->Current();
                // The unordered procedure and user value come from the parent's record. For
                // unordered, that record already holds inherited values from DispatchLoad.
                if (l_bSkipped)
                {
                    const OsXmlCallbacks* l_prec = l_record(nullptr);
                    const OsXmlCallbacks* l_pparentrec = l_parentRecord(l_pmatched);
                    if (l_pparentrec != nullptr)
                    {
                        l_prec = l_pparentrec;
                    }
                    XML_CALL(l_prec->pvObjectUnordered, l_prec->osxmlcallbackfunctionUnordered, l_prec,
                             l_pdoc);
                }
                // The enter procedure comes from the matched template element's own record.
                const OsXmlCallbacks* l_prec = l_record(l_pmatched);
                XML_CALL(l_prec->pvObjectEnter, l_prec->osxmlcallbackfunctionEnter, l_prec, l_pdoc);
                l_bSkipped = false;
            }
            else
            {
                // The unknown procedure of the parent's record, or of the last match at the top,
                // receives the element.
                l_bNotMatched = true;
                l_bSkipped = false;
                const OsXmlCallbacks* l_prec = l_record(nullptr);
                const OsXmlCallbacks* l_pparentrec = l_parentRecord(l_pmatched);
                if (l_pparentrec != nullptr)
                {
                    l_prec = l_pparentrec;
                }
                XML_CALL(l_prec->pvObjectUnknown, l_prec->osxmlcallbackfunctionUnknown, l_prec, l_pdoc);
            }
        }

        // Descend.
        NodePush();
        // Children are walked only when the element itself matched.
        if (NodeChild() == OS_STS_SUCCESS && !l_bNotMatched)
        {
            l_lDepth += 1;
            // The template descends alongside, so the children are matched against the matched
            // element's children.
            l_ptmpl->NodePush();
            const EOSSTS l_eosstsChild = l_ptmpl->NodeChild();
            if (l_eosstsChild == OS_STS_SUCCESS)
            {
                continue;
            }
            // Any status other than 6 ends the walk. Control falls through to l_stop with the last
            // callback status.
            if (l_eosstsChild != OS_STS_NONODE)
            {
                OSLOG(64, "XML error...%d", static_cast<int>(l_eosstsChild));
                break;
            }
            // The template has no children here: every child goes to the unknown procedure.
            l_ptmpl->NodePop();
            const OsXmlCallbacks* l_prec = l_record(l_pmatched);
            EOSSTS l_eosstsNext = OS_STS_SUCCESS;
            do
            {
                XML_CALL(l_prec->pvObjectUnknown, l_prec->osxmlcallbackfunctionUnknown, l_prec,
                         l_pimpl->Current());
                l_eosstsNext = NodeNext();
            } while (l_eosstsNext == OS_STS_SUCCESS);
            if (l_eosstsNext != OS_STS_NONODE)
            {
                OSLOG(64, "XML error...%d", static_cast<int>(l_eosstsNext));
                break;
            }
            // The depth goes back up before the ascent pops the document cursor to the matched
            // element.
            l_lDepth -= 1;
        }

        // Ascend: exit procedures, then the next sibling.
        bool l_bEnd = false;
        bool l_bNextSibling = false;
        while (!l_bEnd && !l_bNextSibling)
        {
            // Drops the cursor pushed before descending, returning to the element just handled.
            NodePop();
            if (!l_bNotMatched)
            {
                // The template cursor stands on the element matched at this level, so its exit
                // procedure is called.
                const OsXmlAtom* l_pcur = l_ptimpl->Current();
                const OsXmlCallbacks* l_prec = l_record(l_pcur);
                XML_CALL(l_prec->pvObjectExit, l_prec->osxmlcallbackfunctionExit, l_prec, l_pimpl->Current());
            }
            l_bNotMatched = false;
            // Back at the starting element, so its siblings are not walked.
            if (l_lDepth < 1)
            {
                l_bEnd = true;
                break;
            }
            const EOSSTS l_eosstsNext = NodeNext();
            // The level is finished. The template climbs as well, and the next round calls the
            // parent's exit.
            if (l_eosstsNext == OS_STS_NONODE)
            {
                l_ptmpl->NodePop();
                l_lDepth -= 1;
                continue;
            }
            if (l_eosstsNext != OS_STS_SUCCESS)
            {
                OSLOG(64, "XML error...%d", static_cast<int>(l_eosstsNext));
                l_bEnd = true;
                break;
            }
            // The template moves on with the document. The wrap-around means a sibling matching an
            // earlier template element is still found, as unordered.
            l_templateNext();
            l_bNextSibling = true;
        }
        if (l_bEnd)
        {
            break;
        }
    }
#undef XML_CALL

// The stack is popped even when a procedure stopped the walk deep in the document.
l_stop:
    // Back to where the walk began, also after a procedure stopped it deep inside.
    while (l_pimpl->m_lCurrentNode > l_lEntry && NodePop() == OS_STS_SUCCESS)
    {
    }
    // The template cursor is reset so the next Dispatch starts matching from the template's first
    // element.
    l_ptmpl->NodeRoot();
    return l_eossts;
}

// A failed load returns its own status, 1 or 2. A successful load puts the cursor on the first
// element, and the walk starts there.
EOSSTS COsXml::DispatchDocument(const char* a_szDocument, int32_t a_lDocumentLength, void* a_pvArgument)
{
    XML_IMPL_OR(OS_STS_FAIL);
    const EOSSTS l_eossts = DocumentLoad(a_szDocument, a_lDocumentLength);
    if (l_eossts != OS_STS_SUCCESS)
    {
        return l_eossts;
    }
    return Dispatch(a_pvArgument);
}

// DocumentLoad here takes the length from the zero-terminated text.
EOSSTS COsXml::DispatchDocument(const char* a_szDocument, void* a_pvArgument)
{
    XML_IMPL_OR(OS_STS_FAIL);
    if (a_szDocument == nullptr)
    {
        OSLOG(64, "a_szDocument is null...");
        return OS_STS_FAIL;
    }
    const EOSSTS l_eossts = DocumentLoad(a_szDocument);
    if (l_eossts != OS_STS_SUCCESS)
    {
        return l_eossts;
    }
    return Dispatch(a_pvArgument);
}

// Logs at level 1 when overriding another state, but sets the skip state in every case.
void COsXml::DispatchSkip()
{
    XML_IMPL_OR();
    if (l_pimpl->m_lState != OS_XML_STATE_FREE)
    {
        OSLOG(1, "Setting to skip something that wasn't free...");
    }
    l_pimpl->m_lState = OS_XML_STATE_SKIP;
}

// 0 only when the reader has no record.
int32_t COsXml::DispatchState()
{
    XML_IMPL_OR(0);
    return l_pimpl->m_lState;
}

// Deletes the template and the object map only when a template exists; registrations made without
// a template stay. Returns 0 in both cases.
EOSSTS COsXml::DispatchUnload()
{
    XML_IMPL_OR(OS_STS_FAIL);
    if (l_pimpl->m_posxmlTemplate != nullptr)
    {
        OS_MEM_LOG_DELETE(l_pimpl->m_posxmlTemplate);
        delete l_pimpl->m_posxmlTemplate;
        l_pimpl->m_posxmlTemplate = nullptr;
        l_pimpl->m_lObjectCapacity = 0;
        XmlMemFreeVirtual(l_pimpl->m_posxmlobjectentry);
        l_pimpl->m_posxmlobjectentry = nullptr;
    }
    return OS_STS_SUCCESS;
}

// Steps below 256 are ignored. The step affects only later growth of the object map in
// DispatchAddObject.
int32_t COsXml::DispatchGrowthSet(int32_t a_lStep)
{
    XML_IMPL_OR(0);
    const int32_t l_lPrevious = l_pimpl->m_lObjectGrowthStep;
    if (a_lStep >= OS_XML_GROWTHSTEP)
    {
        l_pimpl->m_lObjectGrowthStep = a_lStep;
    }
    return l_lPrevious;
}
