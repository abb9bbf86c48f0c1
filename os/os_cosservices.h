// Start and stop of the services library, and the arguments that processes built on it
// pass to each other through the VYM_OSSERVICESARGUMENTS family of environment variables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os_coscfg.h"
#include "os_types.h"

// Starts the services: the log, the memory manager, the configuration and the text
// conversion object, each reached through its global pointer. a_szArguments is the
// program's built-in arguments document (for example
// "<arguments>\n\t<uniquename>scanflash</uniquename>\n\t<entity>application</entity>..."),
// kept by pointer until the stop; null counts as an empty document. a_szCallerText (may
// be null) goes to the configuration (local tables).
void OsServicesStart(const char* a_szCallerText, const char* a_szArguments);

// Stops the services: clears the arguments variables, deletes the four objects (the log
// last) and resets the process-wide state. Safe without a start.
void OsServicesStop();

// Takes over a parent's arguments (a_szParent not null) or builds the document to publish
// into the arguments buffer. Does nothing when the built-in document holds
// "<inherit>false</inherit>". Any text may be null.
void ArgumentsBuild(const char* a_szLogPath, const char* a_szLogModel, const char* a_szLogLevel,
                    const char* a_szParent, const char* a_szRootPath, bool a_bFromInterfaceOpen);

// Publishes the arguments buffer in VYM_OSSERVICESARGUMENTS_<pid>_<tid>,
// VYM_OSSERVICESARGUMENTS and VYM_OSSERVICESARGUMENTSUNICODE.
void ArgumentsSetEnvironment();

// Reads inherited arguments into a_szBuffer (null: the arguments buffer). Empty when none.
void ArgumentsGetEnvironment(char* a_szBuffer, size_t a_sizetBuffer);

// Removes this thread's published variable; for a top-level process also the two
// process-wide ones.
void ArgumentsClearEnvironment();

// Prepares and publishes the arguments for the processes a driver starts when an
// application opens it with an interface-open task.
void ArgumentsInterfaceOpen(const char* a_szInterfaceOpen);

// The arguments buffer (2048 characters), for the loader and spawn to hand on.
const char* ArgumentsGet();

// The entity kind of a text: "application" 1, "driver" 2, "utility" 3, "apputility" 4,
// "dll" 5 (compared exactly), anything else 0.
EOSCFGENTITY OsServicesEntityFromText(const char* a_szEntity);

// Process-wide start-up state.
bool OsServicesIsTopLevel();
const char* OsServicesUniqueName();
const char* OsServicesCallersUniqueName();
const char* OsServicesInheritedRootPath();
const OsCfgVersion* OsServicesVersion();
// The start-up debug word computed from VYM_DEBUG and <loglevel>.
int32_t OsServicesStartDebug();

// Plain text search in an arguments document: the text between the first start tag
// (a_szTag, for example "<loglevel>") and the next matching end tag, CDATA unwrapped,
// into a_szValue. A text longer than the buffer is cut at its size and the cut logged.
// Returns true when the element was found.
bool OsServicesExtract(const char* a_szDocument, const char* a_szTag, char* a_szValue, size_t a_sizetValue);
