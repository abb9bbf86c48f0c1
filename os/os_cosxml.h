// The reader of the library's restricted XML dialect, and the dispatch of a loaded
// document to callback procedures named by a template.
//
// A load scans the document once into a flat array of atoms (one per element, one per
// attribute, in document order) that refer by offset to a private copy of the text;
// nothing is decoded. A cursor (the current node) with a stack of 64 saved cursors walks
// the atoms. Anything outside the dialect is refused with a message beginning
// "XML abort..." logged at level 64.
//
// Statuses: 0 success, 1 failure or not found, 2 buffer too small or out of memory,
// 6 no such node.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os_types.h"

class COsXml;
class COsXmlImpl;

enum EOSXMLTYPE : int32_t
{
    OS_XML_TYPE_UNDEFINED = 0,
    OS_XML_TYPE_TAG = 1,      // element
    OS_XML_TYPE_PROPERTY = 2, // attribute
    OS_XML_TYPE_TEXT = 3,
    OS_XML_TYPE_LAST = 4
};

// What a dispatch callback receives. Name and text point into the document copy,
// zero-terminated in place for the duration of the call only.
struct OsXmlCallback
{
    void* pvObject;   // the object of the procedure being called
    COsXml* posxml;   // the dispatching reader
    int32_t lDepth;   // 0 for the element where the walk starts
    char* szName;     // the document element's name
    char* szData;     // the document element's text
    void* pvNameArg;  // the user value of the template element
    void* pvArgument; // the caller's argument to Dispatch
};

// A callback procedure: a static member function found by name (Class_function).
// 0 lets the walk go on; any other status stops it and becomes Dispatch's result.
typedef EOSSTS (*OsXmlCallbackFunction)(OsXmlCallback* a_posxmlcallback);

// Procedures of one template element.
struct OsXmlCallbacks
{
    void* pvObjectEnter;
    OsXmlCallbackFunction osxmlcallbackfunctionEnter;
    void* pvObjectExit;
    OsXmlCallbackFunction osxmlcallbackfunctionExit;
    void* pvObjectUnknown;
    OsXmlCallbackFunction osxmlcallbackfunctionUnknown;
    void* pvObjectUnordered;
    OsXmlCallbackFunction osxmlcallbackfunctionUnordered;
    void* pvNameArg;
};

// One element or attribute. Offsets refer to the reader's copy of the (trimmed) document.
struct OsXmlAtom
{
    int32_t eosxmltype;
    int32_t lDepth; // element: enclosing open elements; attribute: its element's depth
    int32_t lIndex;
    int32_t szName;
    int32_t lName;
    int32_t szData;
    int32_t lData;
    OsXmlCallbacks* pCallbacks; // set on template elements by DispatchLoad; null after a load
};

class COsXml
{
public:
    COsXml();
    ~COsXml();
    COsXml(const COsXml&) = delete;
    COsXml& operator=(const COsXml&) = delete;

    // Loads a document (at least 7 bytes; leading tabs, spaces, CR and LF are skipped).
    // 0 loaded, the cursor on the first element; 1 refused (logged, nothing loaded);
    // 2 out of memory for the copy.
    EOSSTS DocumentLoad(const char* a_szDocument);
    EOSSTS DocumentLoad(const char* a_szDocument, int32_t a_lDocumentLength);
    void DocumentUnload();

    // Navigation. 1 when no document is loaded ("Must call COsXmlImpl::Load first...").
    EOSSTS NodeRoot();
    EOSSTS NodeChild();                // 0 moved, 6 no child element
    EOSSTS NodeNext();                 // 0 moved, 6 no next sibling
    EOSSTS NodePush();                 // 0, 2 stack full, 6 no current node
    EOSSTS NodePop();                  // 0, 2 index out of range
    const OsXmlAtom* NodeParentGet();  // the node saved below the top, or null
    const OsXmlAtom* NodeCurrentGet(); // the current node, or null

    // Copies out of the current node; 2 when the text does not fit (with its zero byte).
    EOSSTS NodeName(char* a_szName, int32_t a_lName);
    EOSSTS NodeData(char* a_szData, int32_t a_lData);
    // An attribute of the current element; the attribute's name is compared over its own
    // length with a_szProperty. 1 not found (buffer untouched), 2 too small (emptied).
    EOSSTS NodeProperty(const char* a_szProperty, char* a_szValue, int32_t a_lValue);
    // Where the current node's text lies in the document copy (NodeDocumentGet).
    EOSSTS NodeDataSpan(int32_t* a_plOffset, int32_t* a_plSize);
    // Depth of the current node; -1 when none.
    int32_t NodeDepth();
    // An attribute of a "<?...?>" header; 6 when the document has none.
    EOSSTS HeaderProperty(const char* a_szProperty, char* a_szValue, int32_t a_lValue);
    // The loaded document copy (null when none).
    const char* NodeDocumentGet();

    // Step by which the atom array grows; values below 256 are ignored. Returns the previous.
    int32_t AtomGrowthSet(int32_t a_lStep);
    // Prints every atom to standard output.
    void AtomDump();

    // Dispatch. Objects named in a template are registered first (their names are kept by
    // pointer, not copied); DispatchLoad resolves every callback property of the template.
    EOSSTS DispatchAddObject(const char* a_szObjectName, const char* a_szClassName, void* a_pvDispatchObj);
    // a_pvModule: where procedures are looked up; without it, the program itself.
    EOSSTS DispatchLoad(const char* a_szTemplate, int32_t a_lTemplateLength, void* a_pvModule);
    EOSSTS DispatchLoad(const char* a_szTemplate, void* a_pvModule);
    EOSSTS DispatchLoad(const char* a_szTemplate);
    EOSSTS DispatchLoad(const char* a_szTemplate, int32_t a_lTemplateLength);
    // Walks the document from its current element, calling the template's procedures.
    EOSSTS Dispatch(void* a_pvArgument);
    EOSSTS DispatchDocument(const char* a_szDocument, int32_t a_lDocumentLength, void* a_pvArgument);
    EOSSTS DispatchDocument(const char* a_szDocument, void* a_pvArgument);
    // Refuses the loaded document to Dispatch until the next successful load.
    void DispatchSkip();
    // 1 free, 2 document loaded, 3 skip; 0 without a record.
    int32_t DispatchState();
    EOSSTS DispatchUnload();
    int32_t DispatchGrowthSet(int32_t a_lStep);

private:
    friend class COsXmlImpl;
    COsXmlImpl* m_posxmlimpl;
};

// Task header fields: true when the text is a task document ("<task ...") whose field
// was found in the first 256 bytes; the value is the field's number as a signed 32-bit
// value, sign-extended.
bool OsXmlTaskGetId(const char* a_szXml, uint64_t* a_pu64Id);
bool OsXmlTaskGetReply(const char* a_szXml, uint64_t* a_pu64Reply);
bool OsXmlTaskGetBytes(const char* a_szXml, uint64_t* a_pu64Bytes);

// Copies the text between the first a_szStart and the following a_szEnd (a CDATA section
// there is unwrapped) into a_szValue of a_sizetValue bytes. The buffer is emptied first;
// a value that does not fit leaves it empty (logged at level 64). True when a value was
// copied.
bool OsXmlExtract(const char* a_szXml, const char* a_szStart, const char* a_szEnd, char* a_szValue,
                  size_t a_sizetValue);

// Whether the pattern occurs (both patterns occur) in the text; a negative maximum
// searches the whole text, otherwise only matches ending within the first a_lMax bytes.
bool OsXmlContains(const char* a_szXml, const char* a_szPattern, int32_t a_lMax);
bool OsXmlContainsBoth(const char* a_szXml, const char* a_szPattern1, const char* a_szPattern2,
                       int32_t a_lMax);
