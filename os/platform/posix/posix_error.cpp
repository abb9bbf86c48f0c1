// POSIX back end: last-error value and errno translation. May call the C library and the
// kernel; nothing here logs (the log itself sits on top of this layer).
#include <cerrno>
#include <cstring>

#include "../platform_error.h"

namespace plat
{
namespace
{
thread_local uint32_t t_u32LastError = 0;
}

uint32_t LastError()
{
    return t_u32LastError;
}

void SetLastError(uint32_t a_u32Error)
{
    t_u32LastError = a_u32Error;
}

void SetLastErrorFromSystem()
{
    t_u32LastError = static_cast<uint32_t>(errno);
}

EOSSTS StatusFromError(uint32_t a_u32Error)
{
    switch (a_u32Error)
    {
    case 0:
        return OS_STS_SUCCESS;
    case ENOENT:
    case ENOTDIR:
        return OS_STS_NOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return OS_STS_ACCESSDENIED;
    case EEXIST:
        return OS_STS_EXISTS;
    case EWOULDBLOCK:
        return OS_STS_SHARING;
    case ENOMEM:
    case ENAMETOOLONG:
        return OS_STS_NOMEMORY;
    case EINVAL:
    case EBADF:
        return OS_STS_BADARG;
    case EBUSY:
        return OS_STS_BUSY;
    case ETIMEDOUT:
        return OS_STS_TIMEOUT;
    default:
        return OS_STS_FAIL;
    }
}

const char* ErrorText(uint32_t a_u32Error, char* a_szBuffer, size_t a_sizetBuffer)
{
    if (a_szBuffer == nullptr || a_sizetBuffer == 0)
    {
        return "";
    }
    // strerror_r (GNU form) may return a static text instead of filling the buffer.
    const char* l_sz = strerror_r(static_cast<int>(a_u32Error), a_szBuffer, a_sizetBuffer);
    if (l_sz != a_szBuffer)
    {
        size_t l_n = strnlen(l_sz, a_sizetBuffer - 1);
        memcpy(a_szBuffer, l_sz, l_n);
        a_szBuffer[l_n] = 0;
    }
    return a_szBuffer;
}
} // namespace plat
