/*
 * Forwards the read and the write of the last-error value to the platform layer.
 */
#include "os_coslasterror.h"

#include "platform/platform_error.h"

uint32_t OsLastErrorGet()
{
    return plat::LastError();
}

void OsLastErrorSet(uint32_t a_u32Error)
{
    plat::SetLastError(a_u32Error);
}
