// The process's standard streams.
#pragma once

namespace plat
{
enum : int
{
    kStdin = 0,
    kStdout = 1,
    kStderr = 2,
};

// True when the standard stream is connected to a terminal.
bool IsTerminal(int a_iStream);
} // namespace plat
