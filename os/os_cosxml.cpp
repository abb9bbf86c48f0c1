/*
 * Parses a restricted XML text into an index and walks it. Load copies the text, minus leading
 * whitespace, into a buffer the object owns. Scan then records each start tag and each of its
 * single-quoted attributes as an atom holding offsets into that copy and the depth of open tags;
 * attributes of a "<?...?>" header go to a separate array. After a successful load, the navigation
 * methods move a stack of atom pointers, with the current node at index m_lCurrentNode, by
 * scanning forward through the atom array by depth. A failed load frees the copy and leaves the
 * object unloaded, and the free functions at the end search raw text without the parser.
 */
#include "os_cosxml.h"

#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cosstring.h"
#include "os_cosxml_impl.h"

namespace
{
// DocumentLoad refuses shorter lengths. "<a></a>" is exactly 7 bytes, while "<a/>", at 4 bytes, is
// rejected.
constexpr int32_t XML_MINDOCUMENT = 7;
// Header slots added per growth; the header array has no spare slot.
constexpr int32_t XML_HEADERGROWTH = 8;

// First position of a_ch in [a_lFrom, a_lEnd), or -1.
inline int32_t Find(const char* a_sz, int32_t a_lFrom, int32_t a_lEnd, char a_ch)
{
    // An empty or inverted range returns -1 without calling memchr.
    if (a_lFrom >= a_lEnd)
    {
        return -1;
    }
    const void* l_pv = std::memchr(a_sz + a_lFrom, a_ch, static_cast<size_t>(a_lEnd - a_lFrom));
    return l_pv == nullptr ? -1 : static_cast<int32_t>(static_cast<const char*>(l_pv) - a_sz);
}

// As Find, for the short runs of attribute names and values.
inline int32_t FindShort(const char* a_sz, int32_t a_lFrom, int32_t a_lEnd, char a_ch)
{
    for (int32_t l_l = a_lFrom; l_l < a_lEnd; ++l_l)
    {
        if (a_sz[l_l] == a_ch)
        {
            return l_l;
        }
    }
    return -1;
}

// Bytes that end a start tag's name: ' ', '/' and '>'.
struct NameEndTable
{
    // Zero-initialised flags, indexed by the byte taken as unsigned char, so bytes above 127 still
    // index within the 256 entries.
    bool m_ab[256] = {};
    constexpr NameEndTable()
    {
        m_ab[static_cast<unsigned char>(' ')] = true;
        m_ab[static_cast<unsigned char>('/')] = true;
        m_ab[static_cast<unsigned char>('>')] = true;
    }
};
// Declared constexpr, so the table is built at compile time.
constexpr NameEndTable s_nameendtable;

// First of ' ', '/' or '>' in [a_lFrom, a_lEnd), or -1.
inline int32_t FindNameEnd(const char* a_sz, int32_t a_lFrom, int32_t a_lEnd)
{
    for (int32_t l_l = a_lFrom; l_l < a_lEnd; ++l_l)
    {
        if (s_nameendtable.m_ab[static_cast<unsigned char>(a_sz[l_l])])
        {
            return l_l;
        }
    }
    return -1;
}

// First "]]>" in [a_lFrom, a_lEnd), or -1.
inline int32_t FindCdataEnd(const char* a_sz, int32_t a_lFrom, int32_t a_lEnd)
{
    int32_t l_l = a_lFrom;
    while (l_l + 3 <= a_lEnd)
    {
        // Searches for ']' only up to a_lEnd - 2, so the two bytes after a hit lie inside the
        // range. In "x]]>" with an end of 4, the search covers [0,2), finds 1, and bytes 2 and 3
        // are "]>".
        const int32_t l_lBracket = Find(a_sz, l_l, a_lEnd - 2, ']');
        if (l_lBracket < 0)
        {
            return -1;
        }
        if (a_sz[l_lBracket + 1] == ']' && a_sz[l_lBracket + 2] == '>')
        {
            return l_lBracket;
        }
        // A ']' that is not followed by "]>" restarts the search one byte later, so "]]]>" is
        // found at its second bracket.
        l_l = l_lBracket + 1;
    }
    return -1;
}

// Gives the names that AtomDump prints; any other value prints as "<<invalid>>".
const char* TypeName(int32_t a_eosxmltype)
{
    switch (a_eosxmltype)
    {
    case OS_XML_TYPE_UNDEFINED:
        return "OS_XML_TYPE_UNDEFINED";
    case OS_XML_TYPE_TAG:
        return "OS_XML_TYPE_TAG";
    case OS_XML_TYPE_PROPERTY:
        return "OS_XML_TYPE_PROPERTY";
    case OS_XML_TYPE_TEXT:
        return "OS_XML_TYPE_TEXT";
    case OS_XML_TYPE_LAST:
        return "OS_XML_TYPE_LAST";
    }
    return "<<invalid>>";
}

// Copies a_lLength bytes and a zero byte when they fit in a_lSize.
EOSSTS CopyOut(char* a_szDst, int32_t a_lSize, const char* a_szSrc, int32_t a_lLength)
{
    // Needs one byte more than the length for the terminator, so a 3-byte name needs an a_lSize of
    // 4. On failure the destination is left untouched.
    if (a_lLength >= a_lSize)
    {
        return OS_STS_NOMEMORY;
    }
    std::memcpy(a_szDst, a_szSrc, static_cast<size_t>(a_lLength));
    a_szDst[a_lLength] = '\0';
    return OS_STS_SUCCESS;
}

// Finds an attribute among the atoms following a_lFrom at a_lDepth, the way NodeProperty
// and HeaderProperty compare names: over the attribute name's length only.
const OsXmlAtom* MatchProperty(const char* a_szDocument, const OsXmlAtom* a_posxmlatom, int32_t a_lFrom,
                               int32_t a_lEnd, int32_t a_lDepth, const char* a_szProperty)
{
    for (int32_t l_l = a_lFrom; l_l < a_lEnd; ++l_l)
    {
        const OsXmlAtom& l_atom = a_posxmlatom[l_l];
        // Atoms deeper than the element are skipped. A tag at the same depth, or any shallower
        // atom, ends the search with null.
        if (l_atom.lDepth > a_lDepth)
        {
            continue;
        }
        if (l_atom.lDepth != a_lDepth || l_atom.eosxmltype != OS_XML_TYPE_PROPERTY)
        {
            return nullptr;
        }
        if (std::strncmp(a_szDocument + l_atom.szName, a_szProperty, static_cast<size_t>(l_atom.lName)) == 0)
        {
            return &l_atom;
        }
    }
    return nullptr;
}
} // namespace

// ---------------------------------------------------------------------------------------
// Record and loading
// ---------------------------------------------------------------------------------------

namespace
{
// Builds the atom index of one document into a COsXmlImpl. Each DocumentLoad call creates a new
// loader; only Load is public, and it resets the state, copies the text and then calls Scan.
class CXmlLoader
{
public:
    explicit CXmlLoader(COsXmlImpl* a_pimpl) : m_pimpl(a_pimpl) {}

    EOSSTS Load(const char* a_szDocument, int32_t a_lLength);

private:
    COsXmlImpl* m_pimpl;
    // Start and length of the copy that Scan reads. Load sets them after skipping the leading
    // whitespace.
    const char* m_sz = nullptr;
    int32_t m_lLength = 0;

    EOSSTS Abort();
    bool GrowAtoms();
    bool GrowHeader();
    EOSSTS Scan();
};

// Undoes a failed load. It frees the copy, zeroes all m_lAllocatedAtoms + 1 atoms including the
// spare slot, resets the counters and the stack, and marks the object free. It always returns
// OS_STS_FAIL, which is what every abort path reports.
EOSSTS CXmlLoader::Abort()
{
    COsXmlImpl* l_pimpl = m_pimpl;
    XmlMemFree(l_pimpl->m_szDocument);
    l_pimpl->m_szDocument = nullptr;
    l_pimpl->m_lCopyCapacity = 0;
    l_pimpl->m_lCopyAllocated = 0;
    if (l_pimpl->m_posxmlatom != nullptr)
    {
        std::memset(l_pimpl->m_posxmlatom, 0,
                    sizeof(OsXmlAtom) * static_cast<size_t>(l_pimpl->m_lAllocatedAtoms + 1));
    }
    l_pimpl->m_lAtomsInUse = 0;
    l_pimpl->m_lHeaderInUse = 0;
    l_pimpl->m_lCurrentNode = 0;
    std::memset(l_pimpl->m_aposxmlatomStack, 0, sizeof(l_pimpl->m_aposxmlatomStack));
    l_pimpl->m_lState = OS_XML_STATE_FREE;
    return OS_STS_FAIL;
}

bool CXmlLoader::GrowAtoms()
{
    COsXmlImpl* l_pimpl = m_pimpl;
    // Widened to 64 bits so the sum cannot wrap. The byte size of the new capacity must stay
    // within INT32_MAX, and one slot beyond the capacity is allocated for the zero atom that Scan
    // writes after the last one.
    const int64_t l_s64Capacity = static_cast<int64_t>(l_pimpl->m_lAllocatedAtoms) + l_pimpl->m_lGrowthStep;
    if (l_s64Capacity > INT32_MAX / static_cast<int64_t>(sizeof(OsXmlAtom)))
    {
        return false;
    }
    auto* l_posxmlatom = static_cast<OsXmlAtom*>(
        OS_MEM_ALLOC(sizeof(OsXmlAtom) * static_cast<size_t>(l_s64Capacity + 1), "OsXmlAtom"));
    if (l_posxmlatom == nullptr)
    {
        return false;
    }
    // The whole new array is zeroed, so every slot past the copied ones reads as zero, including
    // the spare slot.
    std::memset(l_posxmlatom, 0, sizeof(OsXmlAtom) * static_cast<size_t>(l_s64Capacity + 1));
    if (l_pimpl->m_posxmlatom != nullptr)
    {
        // Copies only m_lAtomsInUse atoms, so the caller must store its current count there first;
        // XML_SCAN_ROOM does this before calling.
        std::memcpy(l_posxmlatom, l_pimpl->m_posxmlatom,
                    sizeof(OsXmlAtom) * static_cast<size_t>(l_pimpl->m_lAtomsInUse));
        XmlMemFree(l_pimpl->m_posxmlatom);
    }
    l_pimpl->m_posxmlatom = l_posxmlatom;
    l_pimpl->m_lAllocatedAtoms = static_cast<int32_t>(l_s64Capacity);
    return true;
}

bool CXmlLoader::GrowHeader()
{
    COsXmlImpl* l_pimpl = m_pimpl;
    // Grows by XML_HEADERGROWTH slots and, like GrowAtoms, copies only the m_lHeaderInUse atoms.
    const int32_t l_lCapacity = l_pimpl->m_lHeaderAllocated + XML_HEADERGROWTH;
    auto* l_posxmlatom = static_cast<OsXmlAtom*>(
        OS_MEM_ALLOC(sizeof(OsXmlAtom) * static_cast<size_t>(l_lCapacity), "OsXmlHeader"));
    if (l_posxmlatom == nullptr)
    {
        return false;
    }
    std::memset(l_posxmlatom, 0, sizeof(OsXmlAtom) * static_cast<size_t>(l_lCapacity));
    if (l_pimpl->m_posxmlatomHeader != nullptr)
    {
        std::memcpy(l_posxmlatom, l_pimpl->m_posxmlatomHeader,
                    sizeof(OsXmlAtom) * static_cast<size_t>(l_pimpl->m_lHeaderInUse));
        XmlMemFree(l_pimpl->m_posxmlatomHeader);
    }
    l_pimpl->m_posxmlatomHeader = l_posxmlatom;
    l_pimpl->m_lHeaderAllocated = l_lCapacity;
    return true;
}

// Logs and then returns Abort()'s result from the enclosing member, so it works only inside
// CXmlLoader members.
#define XML_ABORT(...)                                                                                       \
    do                                                                                                       \
    {                                                                                                        \
        OSLOG(64, __VA_ARGS__);                                                                              \
        return Abort();                                                                                      \
    } while (0)

EOSSTS CXmlLoader::Load(const char* a_szDocument, int32_t a_lLength)
{
    COsXmlImpl* l_pimpl = m_pimpl;

    // Reset; arrays keep their capacity. Every atom is written whole when it is added, and
    // the one after the last is zeroed at the end, so the array needs no clearing here.
    l_pimpl->m_lState = OS_XML_STATE_FREE;
    // Incremented on every load and every unload.
    l_pimpl->m_u32Generation += 1;
    // Only the header atoms in use are cleared; the atom array relies on the rule stated above.
    if (l_pimpl->m_posxmlatomHeader != nullptr)
    {
        std::memset(l_pimpl->m_posxmlatomHeader, 0,
                    sizeof(OsXmlAtom) * static_cast<size_t>(l_pimpl->m_lHeaderInUse));
    }
    l_pimpl->m_lAtomsInUse = 0;
    l_pimpl->m_lHeaderInUse = 0;
    l_pimpl->m_lCurrentNode = 0;
    std::memset(l_pimpl->m_aposxmlatomStack, 0, sizeof(l_pimpl->m_aposxmlatomStack));

    // The copy.
    if (l_pimpl->m_szDocument == nullptr || l_pimpl->m_lCopyCapacity <= a_lLength)
    {
        XmlMemFree(l_pimpl->m_szDocument);
        l_pimpl->m_szDocument = nullptr;
        l_pimpl->m_lCopyCapacity = 0;
        l_pimpl->m_lCopyAllocated = 0;
        const int64_t l_s64Capacity = static_cast<int64_t>(a_lLength) + l_pimpl->m_lGrowthStep;
        // A capacity of INT32_MAX or more leaves the pointer null, which is reported as
        // OS_STS_NOMEMORY without calling Abort.
        if (l_s64Capacity < INT32_MAX)
        {
            l_pimpl->m_szDocument =
                static_cast<char*>(OS_MEM_ALLOC(static_cast<size_t>(l_s64Capacity + 1), "COsXml document"));
        }
        if (l_pimpl->m_szDocument == nullptr)
        {
            OSLOG(64, "OsMemAlloc failed...");
            return OS_STS_NOMEMORY;
        }
        l_pimpl->m_lCopyCapacity = static_cast<int32_t>(l_s64Capacity);
        l_pimpl->m_lCopyAllocated = static_cast<int32_t>(l_s64Capacity + 1);
    }
    char* l_sz = l_pimpl->m_szDocument;
    int32_t l_lSkip = 0;
    // Leading tabs, spaces, CR and LF are dropped, so atom offsets are relative to the trimmed
    // copy and not to the caller's text.
    while (l_lSkip < a_lLength && (a_szDocument[l_lSkip] == '\t' || a_szDocument[l_lSkip] == ' ' ||
                                   a_szDocument[l_lSkip] == '\r' || a_szDocument[l_lSkip] == '\n'))
    {
        ++l_lSkip;
    }
    m_lLength = a_lLength - l_lSkip;
    std::memcpy(l_sz, a_szDocument + l_lSkip, static_cast<size_t>(m_lLength));
    // The terminator lets Scan look one byte past a '<' or a quote at the very end without leaving
    // the copy.
    l_sz[m_lLength] = '\0';
    m_sz = l_sz;

    // The atom array is allocated on first use and kept across loads.
    if (l_pimpl->m_posxmlatom == nullptr && !GrowAtoms())
    {
        XML_ABORT("XML abort...out of memory. pos=<%d>", 0);
    }
    // Checked after trimming, so only whitespace may come before the first '<'.
    if (l_sz[0] != '<')
    {
        XML_ABORT("XML abort...first char not <");
    }
    return Scan();
}

// Makes a single left-to-right pass over the copy. l_alOpen holds the atom indices of the elements
// still open, innermost last, and its count is the depth given to new atoms. The pass succeeds
// only if every element is closed by the end.
EOSSTS CXmlLoader::Scan()
{
    COsXmlImpl* const l_pimpl = m_pimpl;
    const char* const l_sz = m_sz;
    const int32_t l_lLength = m_lLength;
    int32_t l_alOpen[OS_XML_MAXDEPTH];
    int32_t l_lOpen = 0;
    int32_t l_lPos = 0;
    // The atom array in locals: the stores into atoms cannot then alias the count.
    OsXmlAtom* l_patoms = l_pimpl->m_posxmlatom;
    // Local atom count; it is written to m_lAtomsInUse before any growth, abort or successful
    // return.
    int32_t l_lInUse = 0;
    int32_t l_lCapacity = l_pimpl->m_lAllocatedAtoms;

// Writes the local count to m_lAtomsInUse before aborting.
#define XML_SCAN_ABORT(...)                                                                                  \
    do                                                                                                       \
    {                                                                                                        \
        l_pimpl->m_lAtomsInUse = l_lInUse;                                                                   \
        XML_ABORT(__VA_ARGS__);                                                                              \
    } while (0)
// Grows the array when every slot is used. The count is written first so that GrowAtoms copies
// every atom, and the locals are reloaded afterwards because the array has moved.
#define XML_SCAN_ROOM(a_pos)                                                                                 \
    if (l_lInUse == l_lCapacity)                                                                             \
    {                                                                                                        \
        l_pimpl->m_lAtomsInUse = l_lInUse;                                                                   \
        if (!GrowAtoms())                                                                                    \
        {                                                                                                    \
            XML_ABORT("XML abort...out of memory. pos=<%d>", (a_pos));                                       \
        }                                                                                                    \
        l_patoms = l_pimpl->m_posxmlatom;                                                                    \
        l_lCapacity = l_pimpl->m_lAllocatedAtoms;                                                            \
    }

    while (l_lPos < l_lLength)
    {
        // Text between tags is skipped up to the next '<'; text after the last tag ends the pass.
        if (l_sz[l_lPos] != '<')
        {
            l_lPos = Find(l_sz, l_lPos + 1, l_lLength, '<');
            if (l_lPos < 0)
            {
                break;
            }
            continue;
        }
        // The terminating zero keeps this read inside the copy when '<' is the last byte.
        const char l_chNext = l_sz[l_lPos + 1];

        if (l_chNext == '/')
        {
            if (l_lOpen == 0)
            {
                XML_SCAN_ABORT("XML abort...more closing tags than opens. pos=<%d>", l_lPos);
            }
            const int32_t l_lName = l_lPos + 2;
            // The innermost open element must be the one that this closing tag closes.
            OsXmlAtom& l_atom = l_patoms[l_alOpen[l_lOpen - 1]];
            // The usual case: the open element's name followed by ">".
            int32_t l_lClose = l_lName + l_atom.lName;
            // Otherwise the first '>' after "</" ends the tag, for example when spaces follow the
            // name.
            if (l_lClose >= l_lLength || l_sz[l_lClose] != '>')
            {
                l_lClose = Find(l_sz, l_lName, l_lLength, '>');
            }
            // A '>' directly after "</", or no '>' at all, aborts the load.
            if (l_lClose <= l_lName)
            {
                XML_SCAN_ABORT("XML abort...didn't find '>' in closing tag.  pos=<%d>", l_lName);
            }
            // The bytes after "</" must equal the open element's name over the length of that
            // name, and the name must fit inside the copy.
            if (l_lName + l_atom.lName > l_lLength ||
                std::memcmp(l_sz + l_atom.szName, l_sz + l_lName, static_cast<size_t>(l_atom.lName)) != 0)
            {
                XML_SCAN_ABORT("XML abort...tags out of synch (closing doesn't match opening) %d %d %d %.64s",
                               l_atom.szName, l_lName, l_lLength, l_sz);
            }
            // A negative lData marks text taken from a CDATA section and holds ~length, so ~(-6)
            // restores 5. Otherwise the text runs from szData to the "</": in "<a>hi</a>", szData
            // is 3, "</" is at 5, and lData is 2.
            if (l_atom.lData < 0)
            {
                l_atom.lData = ~l_atom.lData;
            }
            else
            {
                const int32_t l_lData = l_lPos - l_atom.szData;
                l_atom.lData = l_lData > 0 ? l_lData : 0;
            }
            // Pops the element and resumes after the '>'.
            --l_lOpen;
            l_lPos = l_lClose + 1;
            continue;
        }

        if (l_chNext == '!')
        {
            // At least the nine bytes of "<![CDATA[" must remain from l_lPos. Only CDATA sections
            // are accepted after "<!"; anything else aborts.
            if (l_lLength - l_lPos - 1 < 8 || std::memcmp(l_sz + l_lPos + 2, "[CDATA[", 7) != 0)
            {
                XML_SCAN_ABORT("XML abort...invalid CDATA section. pos=<%d>", l_lPos);
            }
            // Outside every element there is no element to take the text.
            if (l_lOpen == 0)
            {
                XML_SCAN_ABORT("XML abort...CDATA section outside an element. pos=<%d>", l_lPos);
            }
            // The text starts after the nine bytes of "<![CDATA[".
            const int32_t l_lStart = l_lPos + 9;
            const int32_t l_lEnd = FindCdataEnd(l_sz, l_lStart, l_lLength);
            if (l_lEnd < 0)
            {
                // An unterminated section ends the pass with its element still open, so the
                // nesting check after the loop aborts.
                break;
            }
            OsXmlAtom& l_atom = l_patoms[l_alOpen[l_lOpen - 1]];
            // The section replaces the element's data, so any text before it is dropped. Its
            // length is stored complemented so that the closing tag keeps it instead of measuring
            // from szData.
            l_atom.szData = l_lStart;
            l_atom.lData = ~(l_lEnd - l_lStart);
            // Moves past the "]]>".
            l_lPos = l_lEnd + 3;
            continue;
        }

        if (l_chNext == '?')
        {
            // Each header name runs from its start to the '=', so the first name includes the word
            // after "<?". In "<?x k='v' m='w'?>" the names are "x k" and "m".
            int32_t l_lName = l_lPos + 2;
            for (;;)
            {
                const int32_t l_lEqual = Find(l_sz, l_lName, l_lLength, '=');
                if (l_lEqual <= l_lName)
                {
                    XML_SCAN_ABORT("XML abort...didn't find '=' in property name. pos=<%d>", l_lName);
                }
                // Values must be in single quotes, with no space after the '='.
                if (l_sz[l_lEqual + 1] != '\'')
                {
                    XML_SCAN_ABORT("XML abort...expected single quote. pos=<%d>", l_lEqual + 1);
                }
                const int32_t l_lValue = l_lEqual + 2;
                const int32_t l_lQuote = Find(l_sz, l_lValue, l_lLength, '\'');
                if (l_lQuote <= l_lValue)
                {
                    XML_SCAN_ABORT("XML abort...didn't find ending single quote in property. pos=<%d>",
                                   l_lValue);
                }
                // Header atoms go into their own array at depth 0, and their lIndex is their
                // position in that array.
                if (l_pimpl->m_lHeaderInUse == l_pimpl->m_lHeaderAllocated && !GrowHeader())
                {
                    XML_SCAN_ABORT("XML abort...out of memory. pos=<%d>", l_lName);
                }
                OsXmlAtom& l_atom = l_pimpl->m_posxmlatomHeader[l_pimpl->m_lHeaderInUse];
                l_atom = OsXmlAtom{OS_XML_TYPE_PROPERTY, 0,        l_pimpl->m_lHeaderInUse, l_lName,
                                   l_lEqual - l_lName,   l_lValue, l_lQuote - l_lValue,     nullptr};
                l_pimpl->m_lHeaderInUse += 1;
                // A single space after a value introduces another attribute; anything else must be
                // "?>".
                if (l_sz[l_lQuote + 1] == ' ')
                {
                    l_lName = l_lQuote + 2;
                    continue;
                }
                if (l_sz[l_lQuote + 1] != '?')
                {
                    XML_SCAN_ABORT("XML abort...expected '?' character. pos=<%d>", l_lQuote + 1);
                }
                if (l_sz[l_lQuote + 2] != '>')
                {
                    XML_SCAN_ABORT("XML abort...expected '>'. pos=<%d>", l_lQuote + 2);
                }
                l_lPos = l_lQuote + 3;
                // Whitespace after the header is skipped: newline, space and tab, but not carriage
                // return.
                while (l_lPos < l_lLength &&
                       (l_sz[l_lPos] == '\n' || l_sz[l_lPos] == ' ' || l_sz[l_lPos] == '\t'))
                {
                    ++l_lPos;
                }
                break;
            }
            continue;
        }

        // Start tag.
        if (l_lOpen == OS_XML_MAXDEPTH)
        {
            // An element below OS_XML_MAXDEPTH open elements aborts the load, which keeps pushes
            // inside l_alOpen.
            XML_SCAN_ABORT("XML abort...exceeded max tag depth. pos=<%d>", l_lPos);
        }
        // Makes room for the tag atom before it is written.
        XML_SCAN_ROOM(l_lPos);
        const int32_t l_lName = l_lPos + 1;
        // The name ends at the first ' ', '/' or '>'. An empty name such as "< ", or a tag with
        // none of these three bytes, aborts the load.
        const int32_t l_lNameEnd = FindNameEnd(l_sz, l_lName, l_lLength);
        if (l_lNameEnd <= l_lName)
        {
            XML_SCAN_ABORT("XML abort...can't find ' ' or '>' or '/>' in tag. pos=<%d>", l_lName);
        }
        // The tag takes the current open count as its depth and is pushed on the open stack. Its
        // data offsets are filled in once its end is known.
        const int32_t l_lElement = l_lInUse;
        const int32_t l_lDepth = l_lOpen;
        l_patoms[l_lElement] =
            OsXmlAtom{OS_XML_TYPE_TAG, l_lDepth, l_lElement, l_lName, l_lNameEnd - l_lName, 0, 0, nullptr};
        l_lInUse += 1;
        l_alOpen[l_lOpen++] = l_lElement;

        int32_t l_lEnd = l_lNameEnd; // the byte that ends the name or the last attribute
        // Each space after the name or after a value starts another attribute, with a room check
        // before each one. Attribute atoms take the element's depth, so they sit directly after
        // their tag at the same depth.
        while (l_sz[l_lEnd] == ' ')
        {
            XML_SCAN_ROOM(l_lEnd);
            const int32_t l_lAttr = l_lEnd + 1;
            const int32_t l_lEqual = FindShort(l_sz, l_lAttr, l_lLength, '=');
            if (l_lEqual <= l_lAttr)
            {
                XML_SCAN_ABORT("XML abort...can't find '=' in property. pos=<%d>", l_lAttr);
            }
            if (l_sz[l_lEqual + 1] != '\'')
            {
                XML_SCAN_ABORT(
                    "XML abort...can't find ' after '=' in property (spaces after = not allowed). pos=<%d>",
                    l_lEqual + 1);
            }
            const int32_t l_lValue = l_lEqual + 2;
            const int32_t l_lQuote = FindShort(l_sz, l_lValue, l_lLength, '\'');
            if (l_lQuote <= l_lValue)
            {
                XML_SCAN_ABORT("XML abort...can't find closing ' in property data.  pos=<%d>", l_lValue);
            }
            const int32_t l_lIndex = l_lInUse;
            l_patoms[l_lIndex] =
                OsXmlAtom{OS_XML_TYPE_PROPERTY, l_lDepth, l_lIndex, l_lAttr, l_lEqual - l_lAttr, l_lValue,
                          l_lQuote - l_lValue,  nullptr};
            l_lInUse += 1;
            l_lEnd = l_lQuote + 1;
            // After a value, only a space, '>' or '/' may follow.
            if (l_sz[l_lEnd] != ' ' && l_sz[l_lEnd] != '>' && l_sz[l_lEnd] != '/')
            {
                XML_SCAN_ABORT("XML abort...expected closing bracket '>' or '/>'.  pos=<%d>", l_lEnd);
            }
        }
        OsXmlAtom& l_atom = l_patoms[l_lElement];
        // A '>' opens content that starts at the next byte; lData is set when the matching closing
        // tag arrives.
        if (l_sz[l_lEnd] == '>')
        {
            l_atom.szData = l_lEnd + 1;
            l_lPos = l_lEnd + 1;
        }
        else
        {
            // "/": the next byte is taken to be ">".
            l_lPos = l_lEnd + 2 < l_lLength ? l_lEnd + 2 : l_lLength;
            // A self-closing element gets empty data at a position clamped to the length, and it
            // is popped at once without a closing tag.
            l_atom.szData = l_lPos;
            l_atom.lData = 0;
            --l_lOpen;
        }
    }
#undef XML_SCAN_ROOM

    // Any element still open at the end aborts the load, including one whose CDATA section was not
    // terminated.
    if (l_lOpen != 0)
    {
        XML_SCAN_ABORT("XML abort...nesting problem in document.");
    }
#undef XML_SCAN_ABORT
    // The atom after the last one reads as zero (the array has room for it).
    l_patoms[l_lInUse] = OsXmlAtom{};
    // The count is written only on success. The stack starts at the first atom, which is the first
    // start tag.
    l_pimpl->m_lAtomsInUse = l_lInUse;
    l_pimpl->m_lCurrentNode = 0;
    l_pimpl->m_aposxmlatomStack[0] = &l_patoms[0];
    // Only from this point do the navigation methods accept the document.
    l_pimpl->m_lState = OS_XML_STATE_LOADED;
    return OS_STS_SUCCESS;
}
#undef XML_ABORT
} // namespace

// Opens a method: it binds l_pimpl and returns a_ret when the state object was not allocated.
// XML_LOADED_OR needs the l_pimpl it declares.
#define XML_IMPL_OR(a_ret)                                                                                   \
    COsXmlImpl* const l_pimpl = m_posxmlimpl;                                                                \
    if (l_pimpl == nullptr)                                                                                  \
    {                                                                                                        \
        OSLOG(64, "xml>>> m_posxmlimpl is null...");                                                         \
        return a_ret;                                                                                        \
    }

#define XML_LOADED_OR(a_ret)                                                                                 \
    if (!l_pimpl->Loaded())                                                                                  \
    {                                                                                                        \
        OSLOG(64, "Must call COsXmlImpl::Load first...");                                                    \
        return a_ret;                                                                                        \
    }

// Allocated with nothrow new and logged before the null check. The back pointer lets the state
// reach the object that owns it.
COsXml::COsXml() : m_posxmlimpl(new (std::nothrow) COsXmlImpl)
{
    OS_MEM_LOG_NEW(m_posxmlimpl, "COsXmlImpl");
    if (m_posxmlimpl == nullptr)
    {
        OSLOG(64, "OsMemNew failed...");
        return;
    }
    m_posxmlimpl->m_posxml = this;
}

COsXml::~COsXml()
{
    COsXmlImpl* l_pimpl = m_posxmlimpl;
    if (l_pimpl == nullptr)
    {
        return;
    }
    // Unloads first so the callbacks are freed while the atoms still exist, then releases the
    // dispatch and frees the copy and both arrays.
    DocumentUnload();
    l_pimpl->DispatchRelease();
    XmlMemFree(l_pimpl->m_szDocument);
    XmlMemFree(l_pimpl->m_posxmlatom);
    XmlMemFree(l_pimpl->m_posxmlatomHeader);
    OS_MEM_LOG_DELETE(l_pimpl);
    delete l_pimpl;
    m_posxmlimpl = nullptr;
}

EOSSTS COsXml::DocumentLoad(const char* a_szDocument)
{
    XML_IMPL_OR(OS_STS_FAIL);
    if (a_szDocument == nullptr)
    {
        OSLOG(64, "a_szDocument is null...");
        return OS_STS_FAIL;
    }
    const size_t l_sizetLength = std::strlen(a_szDocument);
    // The strlen length must stay below INT32_MAX to fit the int32_t overload.
    if (l_sizetLength >= static_cast<size_t>(INT32_MAX))
    {
        OSLOG(64, "a_lDocumentLength is too large...");
        return OS_STS_FAIL;
    }
    return DocumentLoad(a_szDocument, static_cast<int32_t>(l_sizetLength));
}

EOSSTS COsXml::DocumentLoad(const char* a_szDocument, int32_t a_lDocumentLength)
{
    // The text needs no terminator, since only a_lDocumentLength bytes are read and copied.
    XML_IMPL_OR(OS_STS_FAIL);
    if (a_szDocument == nullptr)
    {
        OSLOG(64, "a_szDocument is null...");
        return OS_STS_FAIL;
    }
    // Rejected before any state changes, so a document that was loaded earlier stays loaded.
    if (a_lDocumentLength < XML_MINDOCUMENT)
    {
        OSLOG(64, "a_lDocumentLength is too small...");
        return OS_STS_FAIL;
    }
    // The loader is temporary; all of its results live in l_pimpl.
    return CXmlLoader(l_pimpl).Load(a_szDocument, a_lDocumentLength);
}

void COsXml::DocumentUnload()
{
    XML_IMPL_OR();
    // Callback data exists only alongside an atom array. Every slot is cleared, including the
    // spare one at index m_lAllocatedAtoms.
    if (l_pimpl->m_posxmlatom != nullptr)
    {
        XmlMemFreeVirtual(l_pimpl->m_posxmlcallbacks);
        l_pimpl->m_posxmlcallbacks = nullptr;
        for (int32_t l_l = 0; l_l <= l_pimpl->m_lAllocatedAtoms; ++l_l)
        {
            l_pimpl->m_posxmlatom[l_l].pCallbacks = nullptr;
        }
    }
    // The buffers stay allocated, but a copy capacity of zero makes the next Load replace the
    // copy.
    l_pimpl->m_lCopyCapacity = 0;
    l_pimpl->m_lAtomsInUse = 0;
    l_pimpl->m_lCurrentNode = 0;
    l_pimpl->m_lHeaderInUse = 0;
    std::memset(l_pimpl->m_aposxmlatomStack, 0, sizeof(l_pimpl->m_aposxmlatomStack));
    l_pimpl->m_lState = OS_XML_STATE_FREE;
    l_pimpl->m_u32Generation += 1;
}

// ---------------------------------------------------------------------------------------
// Navigation
// ---------------------------------------------------------------------------------------

EOSSTS COsXml::NodeRoot()
{
    XML_IMPL_OR(OS_STS_FAIL);
    XML_LOADED_OR(OS_STS_FAIL);
    // Returns to stack level 0 and points it at the first atom; the entries above are not cleared.
    l_pimpl->m_lCurrentNode = 0;
    l_pimpl->m_aposxmlatomStack[0] = &l_pimpl->m_posxmlatom[0];
    return OS_STS_SUCCESS;
}

// Moves the current stack entry to the first child tag. After the current atom it skips properties
// at the current depth and one level deeper, takes the first tag one level deeper, and stops at
// anything else. It replaces the entry instead of pushing, so call NodePush first to keep the
// parent. In "<a k='1'><b/></a>", starting from a it skips k and lands on b.
EOSSTS COsXml::NodeChild()
{
    XML_IMPL_OR(OS_STS_FAIL);
    XML_LOADED_OR(OS_STS_FAIL);
    const OsXmlAtom* l_pcur = l_pimpl->Current();
    if (l_pcur == nullptr)
    {
        return OS_STS_NONODE;
    }
    const int32_t l_lDepth = l_pcur->lDepth;
    for (int32_t l_l = static_cast<int32_t>(l_pcur - l_pimpl->m_posxmlatom) + 1; l_l < l_pimpl->m_lAtomsInUse;
         ++l_l)
    {
        OsXmlAtom& l_atom = l_pimpl->m_posxmlatom[l_l];
        if (l_atom.eosxmltype == OS_XML_TYPE_PROPERTY &&
            (l_atom.lDepth == l_lDepth || l_atom.lDepth == l_lDepth + 1))
        {
            continue;
        }
        if (l_atom.eosxmltype == OS_XML_TYPE_TAG && l_atom.lDepth == l_lDepth + 1)
        {
            l_pimpl->m_aposxmlatomStack[l_pimpl->m_lCurrentNode] = &l_atom;
            return OS_STS_SUCCESS;
        }
        break;
    }
    return OS_STS_NONODE;
}

// Moves to the next sibling. It skips deeper atoms and properties at the same depth, takes the
// next tag at the same depth, and stops at a shallower atom or at the end. In "<a><b/><c/></a>",
// starting from b it reaches c; from c it returns OS_STS_NONODE.
EOSSTS COsXml::NodeNext()
{
    XML_IMPL_OR(OS_STS_FAIL);
    XML_LOADED_OR(OS_STS_FAIL);
    const OsXmlAtom* l_pcur = l_pimpl->Current();
    if (l_pcur == nullptr)
    {
        return OS_STS_NONODE;
    }
    const int32_t l_lDepth = l_pcur->lDepth;
    for (int32_t l_l = static_cast<int32_t>(l_pcur - l_pimpl->m_posxmlatom) + 1; l_l < l_pimpl->m_lAtomsInUse;
         ++l_l)
    {
        OsXmlAtom& l_atom = l_pimpl->m_posxmlatom[l_l];
        if (l_atom.lDepth > l_lDepth ||
            (l_atom.lDepth == l_lDepth && l_atom.eosxmltype == OS_XML_TYPE_PROPERTY))
        {
            continue;
        }
        if (l_atom.lDepth == l_lDepth && l_atom.eosxmltype == OS_XML_TYPE_TAG)
        {
            l_pimpl->m_aposxmlatomStack[l_pimpl->m_lCurrentNode] = &l_atom;
            return OS_STS_SUCCESS;
        }
        break;
    }
    return OS_STS_NONODE;
}

// Copies the current atom one level up the stack and makes that level current. A following
// NodeChild then moves the new level, and NodePop returns to the copy below it. The highest level
// is OS_XML_MAXDEPTH - 1.
EOSSTS COsXml::NodePush()
{
    XML_IMPL_OR(OS_STS_FAIL);
    XML_LOADED_OR(OS_STS_FAIL);
    if (l_pimpl->Current() == nullptr)
    {
        return OS_STS_NONODE;
    }
    if (l_pimpl->m_lCurrentNode + 1 >= OS_XML_MAXDEPTH)
    {
        OSLOG(64, "pod.m_lCurrentNode is in trouble...%d", static_cast<int>(l_pimpl->m_lCurrentNode));
        return OS_STS_NOMEMORY;
    }
    l_pimpl->m_aposxmlatomStack[l_pimpl->m_lCurrentNode + 1] = l_pimpl->Current();
    l_pimpl->m_lCurrentNode += 1;
    return OS_STS_SUCCESS;
}

EOSSTS COsXml::NodePop()
{
    XML_IMPL_OR(OS_STS_FAIL);
    XML_LOADED_OR(OS_STS_FAIL);
    // A level out of range is reported as OS_STS_NOMEMORY. At level 0 nothing changes and success
    // is returned.
    if (l_pimpl->m_lCurrentNode < 0 || l_pimpl->m_lCurrentNode >= OS_XML_MAXDEPTH)
    {
        OSLOG(64, "pod.m_lCurrentNode is in trouble...%d", static_cast<int>(l_pimpl->m_lCurrentNode));
        return OS_STS_NOMEMORY;
    }
    if (l_pimpl->m_lCurrentNode > 0)
    {
        // The vacated entry is cleared, and the level below becomes current again.
        l_pimpl->m_aposxmlatomStack[l_pimpl->m_lCurrentNode] = nullptr;
        l_pimpl->m_lCurrentNode -= 1;
    }
    return OS_STS_SUCCESS;
}

const OsXmlAtom* COsXml::NodeParentGet()
{
    XML_IMPL_OR(nullptr);
    // Level 0 has no parent entry below it.
    if (l_pimpl->m_lCurrentNode <= 0)
    {
        return nullptr;
    }
    return l_pimpl->m_aposxmlatomStack[l_pimpl->m_lCurrentNode - 1];
}

const OsXmlAtom* COsXml::NodeCurrentGet()
{
    XML_IMPL_OR(nullptr);
    return l_pimpl->Current();
}

EOSSTS COsXml::NodeName(char* a_szName, int32_t a_lName)
{
    XML_IMPL_OR(OS_STS_FAIL);
    if (a_szName == nullptr)
    {
        OSLOG(64, "a_szName is null...");
        return OS_STS_FAIL;
    }
    if (a_lName <= 0)
    {
        OSLOG(64, "a_lName is too small...%d", static_cast<int>(a_lName));
        return OS_STS_FAIL;
    }
    const OsXmlAtom* l_pcur = l_pimpl->Current();
    if (l_pcur == nullptr)
    {
        return OS_STS_NONODE;
    }
    // Copies the name bytes from the document copy at the atom's offset.
    return CopyOut(a_szName, a_lName, l_pimpl->m_szDocument + l_pcur->szName, l_pcur->lName);
}

EOSSTS COsXml::NodeData(char* a_szData, int32_t a_lData)
{
    XML_IMPL_OR(OS_STS_FAIL);
    XML_LOADED_OR(OS_STS_FAIL);
    if (a_szData == nullptr)
    {
        OSLOG(64, "a_szData is null...");
        return OS_STS_FAIL;
    }
    const OsXmlAtom* l_pcur = l_pimpl->Current();
    if (l_pcur == nullptr)
    {
        return OS_STS_NONODE;
    }
    // A size of 0 or less makes CopyOut return OS_STS_NOMEMORY for any length of 0 or more.
    return CopyOut(a_szData, a_lData, l_pimpl->m_szDocument + l_pcur->szData, l_pcur->lData);
}

EOSSTS COsXml::NodeProperty(const char* a_szProperty, char* a_szValue, int32_t a_lValue)
{
    XML_IMPL_OR(OS_STS_FAIL);
    if (a_szProperty == nullptr || a_szValue == nullptr || a_lValue <= 0)
    {
        OSLOG(64, "a_szProperty, a_szValue or a_lValue is bad...");
        return OS_STS_FAIL;
    }
    if (!l_pimpl->Loaded())
    {
        a_szValue[0] = '\0';
        OSLOG(64, "Must call COsXmlImpl::Load first...");
        return OS_STS_FAIL;
    }
    const OsXmlAtom* l_pcur = l_pimpl->Current();
    if (l_pcur == nullptr)
    {
        a_szValue[0] = '\0';
        return OS_STS_NONODE;
    }
    // The search starts right after the current tag and at its depth, where Scan placed its
    // attributes.
    const OsXmlAtom* l_patom = MatchProperty(l_pimpl->m_szDocument, l_pimpl->m_posxmlatom,
                                             static_cast<int32_t>(l_pcur - l_pimpl->m_posxmlatom) + 1,
                                             l_pimpl->m_lAtomsInUse, l_pcur->lDepth, a_szProperty);
    if (l_patom == nullptr)
    {
        // When no attribute matches, a_szValue is left unchanged.
        return OS_STS_FAIL;
    }
    if (CopyOut(a_szValue, a_lValue, l_pimpl->m_szDocument + l_patom->szData, l_patom->lData) !=
        OS_STS_SUCCESS)
    {
        a_szValue[0] = '\0';
        return OS_STS_NOMEMORY;
    }
    return OS_STS_SUCCESS;
}

EOSSTS COsXml::NodeDataSpan(int32_t* a_plOffset, int32_t* a_plSize)
{
    XML_IMPL_OR(OS_STS_FAIL);
    if (a_plOffset == nullptr)
    {
        OSLOG(64, "a_plOffset is null...");
        return OS_STS_FAIL;
    }
    if (a_plSize == nullptr)
    {
        OSLOG(64, "a_plSize is null...");
        return OS_STS_FAIL;
    }
    XML_LOADED_OR(OS_STS_FAIL);
    // The span is an offset into the copy that NodeDocumentGet returns, not into the caller's
    // text.
    const OsXmlAtom* l_pcur = l_pimpl->Current();
    if (l_pcur == nullptr)
    {
        return OS_STS_NONODE;
    }
    *a_plOffset = l_pcur->szData;
    *a_plSize = l_pcur->lData;
    return OS_STS_SUCCESS;
}

int32_t COsXml::NodeDepth()
{
    XML_IMPL_OR(-1);
    XML_LOADED_OR(-1);
    const OsXmlAtom* l_pcur = l_pimpl->Current();
    // Also returns -1 when there is no current node.
    return l_pcur == nullptr ? -1 : l_pcur->lDepth;
}

EOSSTS COsXml::HeaderProperty(const char* a_szProperty, char* a_szValue, int32_t a_lValue)
{
    XML_IMPL_OR(OS_STS_FAIL);
    if (a_szProperty == nullptr)
    {
        OSLOG(64, "a_szProperty is null...");
        return OS_STS_FAIL;
    }
    if (a_szValue == nullptr)
    {
        OSLOG(64, "a_szValue is null...");
        return OS_STS_FAIL;
    }
    if (a_lValue <= 0)
    {
        OSLOG(64, "a_lValue is too small...%ld", static_cast<long>(a_lValue));
        return OS_STS_FAIL;
    }
    // The value is cleared before the load check, so every later failure leaves an empty string.
    a_szValue[0] = '\0';
    XML_LOADED_OR(OS_STS_FAIL);
    // A document without a header gives OS_STS_NONODE, which differs from OS_STS_FAIL for a
    // missing name.
    if (l_pimpl->m_lHeaderInUse == 0)
    {
        return OS_STS_NONODE;
    }
    // Every header atom is a property at depth 0, so the search covers the whole header array.
    const OsXmlAtom* l_patom = MatchProperty(l_pimpl->m_szDocument, l_pimpl->m_posxmlatomHeader, 0,
                                             l_pimpl->m_lHeaderInUse, 0, a_szProperty);
    if (l_patom == nullptr)
    {
        return OS_STS_FAIL;
    }
    if (CopyOut(a_szValue, a_lValue, l_pimpl->m_szDocument + l_patom->szData, l_patom->lData) !=
        OS_STS_SUCCESS)
    {
        a_szValue[0] = '\0';
        return OS_STS_NOMEMORY;
    }
    return OS_STS_SUCCESS;
}

const char* COsXml::NodeDocumentGet()
{
    XML_IMPL_OR(nullptr);
    // The copy starts after the trimmed leading whitespace, so atom offsets index into it
    // directly.
    return l_pimpl->Loaded() ? l_pimpl->m_szDocument : nullptr;
}

int32_t COsXml::AtomGrowthSet(int32_t a_lStep)
{
    XML_IMPL_OR(0);
    const int32_t l_lPrevious = l_pimpl->m_lGrowthStep;
    // Steps below OS_XML_GROWTHSTEP are ignored, and the previous step is returned either way. The
    // step applies to the next atom growth and to the next allocation of the copy.
    if (a_lStep >= OS_XML_GROWTHSTEP)
    {
        l_pimpl->m_lGrowthStep = a_lStep;
    }
    return l_lPrevious;
}

// Prints the allocation, the count and every atom in use to stdout, with its name and data spans
// and its callback pointers.
void COsXml::AtomDump()
{
    XML_IMPL_OR();
    static const char s_szDashes[] = "-------------------------------------------------------";
    std::printf("pod.m_lAllocatedAtoms=%ld\n", static_cast<long>(l_pimpl->m_lAllocatedAtoms));
    std::printf("pod.m_lAtomsInUse=%ld\n", static_cast<long>(l_pimpl->m_lAtomsInUse));
    for (int32_t l_l = 0; l_l < l_pimpl->m_lAtomsInUse; ++l_l)
    {
        const OsXmlAtom& l_atom = l_pimpl->m_posxmlatom[l_l];
        std::printf("\nAtom %d:\n", static_cast<int>(l_l));
        std::printf("%s\n", s_szDashes);
        std::printf("OsXmlAtom : this=0x%p\n", static_cast<const void*>(&l_atom));
        std::printf("eosxmltype=%s\n", TypeName(l_atom.eosxmltype));
        std::printf("lDepth=%ld lIndex=%ld\n", static_cast<long>(l_atom.lDepth),
                    static_cast<long>(l_atom.lIndex));
        if (l_pimpl->m_szDocument != nullptr)
        {
            std::printf("szName,lName=%ld,%ld \"%.*s\"\n", static_cast<long>(l_atom.szName),
                        static_cast<long>(l_atom.lName), static_cast<int>(l_atom.lName),
                        l_pimpl->m_szDocument + l_atom.szName);
            std::printf("szData,lData=%ld,%ld \"%.*s\"\n", static_cast<long>(l_atom.szData),
                        static_cast<long>(l_atom.lData), static_cast<int>(l_atom.lData),
                        l_pimpl->m_szDocument + l_atom.szData);
        }
        else
        {
            std::printf("szName,lName=%ld (szData=null)\n", static_cast<long>(l_atom.lName));
            std::printf("szData,lData=%ld (szData=null)\n", static_cast<long>(l_atom.lData));
        }
        const OsXmlCallbacks* l_pcb = l_atom.pCallbacks;
        if (l_pcb != nullptr)
        {
            std::printf("pvObjectEnter=%p\n", l_pcb->pvObjectEnter);
            std::printf("osxmlcallbackfunctionEnter=%p\n",
                        reinterpret_cast<void*>(l_pcb->osxmlcallbackfunctionEnter));
            std::printf("pvObjectExit=%p\n", l_pcb->pvObjectExit);
            std::printf("osxmlcallbackfunctionExit=%p\n",
                        reinterpret_cast<void*>(l_pcb->osxmlcallbackfunctionExit));
            std::printf("pvObjectUnknown=%p\n", l_pcb->pvObjectUnknown);
            std::printf("osxmlcallbackfunctionUnknown=%p\n",
                        reinterpret_cast<void*>(l_pcb->osxmlcallbackfunctionUnknown));
            std::printf("pvObjectUnordered=%p\n", l_pcb->pvObjectUnordered);
            std::printf("osxmlcallbackfunctionUnordered=%p\n",
                        reinterpret_cast<void*>(l_pcb->osxmlcallbackfunctionUnordered));
            std::printf("pvNameArg=%p\n", l_pcb->pvNameArg);
        }
        else
        {
            std::printf("pCallbacks=null\n");
        }
        std::printf("%s\n\n\n", s_szDashes);
    }
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------------------
// Free functions
// ---------------------------------------------------------------------------------------

namespace
{
// Reads one numeric attribute from a task text without the parser. The text must start with "<task
// ", StrNstr looks for the marker with a limit of 256, and strtoll reads the digits right after
// the marker in base 10.
bool TaskField(const char* a_szXml, uint64_t* a_pu64Value, const char* a_szOutName, const char* a_szMarker,
               bool a_bNeedQuote)
{
    if (a_szXml == nullptr)
    {
        OSLOG(64, "a_szXml is null");
        return false;
    }
    if (a_pu64Value == nullptr)
    {
        OSLOG(64, "%s is null", a_szOutName);
        return false;
    }
    if (std::strncmp(a_szXml, "<task ", 6) != 0)
    {
        OSLOG(64, "not an XML task");
        return false;
    }
    const char* l_szAt = StrNstr(a_szXml, a_szMarker, 256);
    if (l_szAt == nullptr)
    {
        return false;
    }
    const char* l_szNumber = l_szAt + std::strlen(a_szMarker);
    // For bytes, a single quote must appear somewhere after the marker.
    if (a_bNeedQuote && std::strchr(l_szNumber, '\'') == nullptr)
    {
        return false;
    }
    // A signed 32-bit reading, saturated as the 32-bit conversion does.
    long long l_s64 = std::strtoll(l_szNumber, nullptr, 10);
    if (l_s64 > INT32_MAX)
    {
        l_s64 = INT32_MAX;
    }
    if (l_s64 < INT32_MIN)
    {
        l_s64 = INT32_MIN;
    }
    *a_pu64Value = static_cast<uint64_t>(static_cast<int64_t>(l_s64));
    return true;
}
} // namespace

bool OsXmlTaskGetId(const char* a_szXml, uint64_t* a_pu64Id)
{
    return TaskField(a_szXml, a_pu64Id, "a_pu64Id", "id='", false);
}

bool OsXmlTaskGetReply(const char* a_szXml, uint64_t* a_pu64Reply)
{
    return TaskField(a_szXml, a_pu64Reply, "a_pu64Reply", "reply='", false);
}

bool OsXmlTaskGetBytes(const char* a_szXml, uint64_t* a_pu64Bytes)
{
    return TaskField(a_szXml, a_pu64Bytes, "a_pu64Bytes", "bytes='", true);
}

// Copies the text between the first a_szStart and the next a_szEnd after it. Once the output can
// hold a byte it is emptied first, so every later false result leaves an empty string.
bool OsXmlExtract(const char* a_szXml, const char* a_szStart, const char* a_szEnd, char* a_szValue,
                  size_t a_sizetValue)
{
    if (a_szValue == nullptr || a_sizetValue == 0)
    {
        OSLOG(64, "a_szValue is null or has no room...");
        return false;
    }
    a_szValue[0] = '\0';
    if (a_szXml == nullptr || a_szStart == nullptr || a_szEnd == nullptr)
    {
        OSLOG(64, "a_szXml, a_szStart or a_szEnd is null...");
        return false;
    }
    const char* l_szStart = std::strstr(a_szXml, a_szStart);
    if (l_szStart == nullptr)
    {
        return false;
    }
    const char* l_szValue = l_szStart + std::strlen(a_szStart);
    const char* l_szEnd = std::strstr(l_szValue, a_szEnd);
    if (l_szEnd == nullptr)
    {
        return false;
    }
    // A leading "<![CDATA[" is dropped together with the three bytes before the end marker. With
    // start "<v>" and end "</v>", the text "<v><![CDATA[ab]]></v>" gives "ab".
    if (std::strncmp(l_szValue, "<![CDATA[", 9) == 0)
    {
        l_szValue += 9;
        l_szEnd -= 3;
    }
    const ptrdiff_t l_lLength = l_szEnd - l_szValue;
    // An empty value returns false.
    if (l_lLength <= 0)
    {
        return false;
    }
    // The value plus its terminator must fit in a_sizetValue.
    if (static_cast<size_t>(l_lLength) >= a_sizetValue)
    {
        OSLOG(64, "xml>>> OsXmlExtract value does not fit...<%s> %ld >= %ld", a_szStart,
              static_cast<long>(l_lLength), static_cast<long>(a_sizetValue));
        return false;
    }
    std::memcpy(a_szValue, l_szValue, static_cast<size_t>(l_lLength));
    a_szValue[l_lLength] = '\0';
    return true;
}

bool OsXmlContains(const char* a_szXml, const char* a_szPattern, int32_t a_lMax)
{
    if (a_szXml == nullptr || a_szPattern == nullptr)
    {
        OSLOG(64, "a_szXml or a_szPattern is null...");
        return false;
    }
    // A negative limit searches the whole string with strstr; any other limit is passed to
    // StrNstr.
    if (a_lMax < 0)
    {
        return std::strstr(a_szXml, a_szPattern) != nullptr;
    }
    return StrNstr(a_szXml, a_szPattern, static_cast<size_t>(a_lMax)) != nullptr;
}

bool OsXmlContainsBoth(const char* a_szXml, const char* a_szPattern1, const char* a_szPattern2,
                       int32_t a_lMax)
{
    // The second pattern is searched only when the first one is found.
    return OsXmlContains(a_szXml, a_szPattern1, a_lMax) && OsXmlContains(a_szXml, a_szPattern2, a_lMax);
}
