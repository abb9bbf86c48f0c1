// POSIX back end of platform_console.h. Only the standard streams' nature lives here.
#include "../platform_console.h"

#include <unistd.h>

namespace plat
{
bool IsTerminal(int a_iStream)
{
    return ::isatty(a_iStream) == 1;
}
} // namespace plat
