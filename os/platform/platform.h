// The platform layer: the only code of the project that calls the operating system.
//
// Each header below declares one facility of the operating system in the small form the
// library needs; posix/ implements them for Linux, win32/ will implement them for Windows.
// Nothing outside os/platform/ includes a system header of its own or tests which
// operating system it runs on. Contracts are documented in each header.
#pragma once

#include "platform_error.h"
#include "platform_time.h"
#include "platform_thread.h"
#include "platform_file.h"
#include "platform_env.h"
#include "platform_memory.h"
#include "platform_sharedmem.h"
#include "platform_system.h"
#include "platform_codepage.h"
#include "platform_resource.h"

#include "platform_dl.h"
#include "platform_sync.h"
#include "platform_process.h"
#include "platform_config.h"
#include "platform_console.h"
#include "platform_desktop.h"

#include "platform_memdiag.h"
