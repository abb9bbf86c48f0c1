// Desktop services: console colours on a real pseudo-terminal, the prompt on real pipes,
// printing and sounds through programs found in PATH, key strokes on a virtual X display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "os_cosfile.h"
#include "support/vymtest.h"

namespace
{
// Points a standard descriptor somewhere else for its lifetime.
class Redirect
{
public:
    // Keeps a duplicate of the descriptor before dup2 replaces it, so the destructor can put the
    // original back; a_target stays owned by the caller and is never closed here.
    Redirect(int a_fd, int a_target) : m_fd(a_fd), m_saved(dup(a_fd))
    {
        // Flushing every stdio stream first keeps text buffered for the old destination from being
        // written to the new one.
        fflush(nullptr);
        dup2(a_target, a_fd);
    }
    // Flushes again so text buffered while redirected reaches the target before the saved
    // descriptor is restored, then closes the duplicate so nothing leaks per use.
    ~Redirect()
    {
        fflush(nullptr);
        dup2(m_saved, m_fd);
        close(m_saved);
    }

private:
    int m_fd;
    int m_saved;
};

// Reads everything already waiting on a_fd without blocking, then puts the descriptor's original
// flags back; returns an empty string when nothing is waiting.
std::string Drain(int a_fd)
{
    std::string text;
    char buf[4096];
    int flags = fcntl(a_fd, F_GETFL);
    // With O_NONBLOCK, read returns -1 instead of waiting once the data is used up; that, end of
    // file (0) or any error ends the loop.
    fcntl(a_fd, F_SETFL, flags | O_NONBLOCK);
    for (;;)
    {
        ssize_t n = read(a_fd, buf, sizeof(buf));
        if (n <= 0)
        {
            break;
        }
        text.append(buf, static_cast<size_t>(n));
    }
    fcntl(a_fd, F_SETFL, flags);
    return text;
}

// What standard error received while a_text was printed, on a terminal or on a pipe.
std::string PrintOn(bool a_bTerminal, const std::string& a_text)
{
    // -1 marks a descriptor this call never opened, so the cleanup loop closes only the ones one
    // of the two branches created.
    int master = -1;
    int slave = -1;
    int fds[2] = {-1, -1};
    if (a_bTerminal)
    {
        // The slave side of a pseudo-terminal becomes standard error, so ConsolePrint writes to a
        // real terminal, while the master side reads back the exact bytes written.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        EXPECT_EQ(0, grantpt(master));
        EXPECT_EQ(0, unlockpt(master));
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        EXPECT_GE(slave, 0);
        // Raw: the terminal must not turn line feeds into CR LF.
        struct termios tio;
        tcgetattr(slave, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
    }
    else
    {
        EXPECT_EQ(0, pipe(fds));
    }
    {
        // The inner scope ends the Redirect and the COsFile before draining, so standard error is
        // restored and flushed before anything is read.
        Redirect redirect(STDERR_FILENO, a_bTerminal ? slave : fds[1]);
        COsFile file;
        file.ConsolePrint(a_text.c_str());
    }
    // The short pause gives bytes written to the slave time to appear on the master before the
    // non-blocking drain.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string out = Drain(a_bTerminal ? master : fds[0]);
    // Descriptors of the branch not taken are still -1 and are skipped.
    for (int fd : {master, slave, fds[0], fds[1]})
    {
        if (fd >= 0)
        {
            close(fd);
        }
    }
    return out;
}

// A directory that holds stand-ins for the desktop's helper programs, first in PATH.
class ProgramDir
{
public:
    // m_dir is declared before m_path, so the directory exists when PATH is pointed at it.
    ProgramDir() : m_path("PATH", m_dir.Path().c_str()) {}
    // Writes a_script as a /bin/sh script named a_name and marks it 0755 so a PATH lookup can run
    // it; the ASSERT returns from this void function early when the file cannot be created.
    void Add(const std::string& a_name, const std::string& a_script)
    {
        std::string file = m_dir.File(a_name);
        FILE* f = fopen(file.c_str(), "w");
        ASSERT_NE(nullptr, f);
        fprintf(f, "#!/bin/sh\n%s\n", a_script.c_str());
        fclose(f);
        chmod(file.c_str(), 0755);
    }
    std::string File(const std::string& a_name) const { return m_dir.File(a_name); }

private:
    vymtest::TempDir m_dir;
    vymtest::EnvGuard m_path;
};

// Polls up to 200 times at 10 ms, about two seconds, and returns false if the file never appears.
bool WaitForFile(const std::string& a_path)
{
    for (int i = 0; i < 200; i++)
    {
        if (access(a_path.c_str(), F_OK) == 0)
        {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
} // namespace

// Each case prints `in` on a pseudo-terminal and compares the exact bytes that reach the master
// side.
TEST(ConsolePrint, ColourCodesBecomeTerminalAttributes)
{
    struct Case
    {
        std::string in;
        std::string out;
    };
    // Several cases chain codes in one string, so the expected output also checks how an earlier
    // code carries into the attributes written for a later one.
    const Case cases[] = {
        {"\x1b[31mred\x1b[0mback", "\x1b[0;31mred\x1b[0mback"},
        {"\x1b[32m\x1b[44mX\x1b[1mY\x1b[0m", "\x1b[0;32m\x1b[0;32;44mX\x1b[0;92;44mY\x1b[0m"},
        {"\x1b[30mgrey\x1b[0m", "\x1b[0;90mgrey\x1b[0m"},
        {"\x1b[45mbg\x1b[37mfg\x1b[0m", "\x1b[0;45mbg\x1b[0;37;45mfg\x1b[0m"},
        {"\x1b[1mbold\x1b[0m", "\x1b[0;1mbold\x1b[0m"},
        {"plain text\n", "plain text\n"},
        {"\x1b[99mkept\x1b[47m", "[99mkept[47m"}, // unknown codes go out whole, without the escape
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.out, PrintOn(true, c.in));
    }
}

// A pipe as standard error is not a terminal, so the expected output keeps the text and loses the
// recognised codes.
TEST(ConsolePrint, WithoutATerminalTheCodesAreDropped)
{
    EXPECT_EQ("redback", PrintOn(false, "\x1b[31mred\x1b[0mback"));
    EXPECT_EQ("unchanged\n", PrintOn(false, "unchanged\n"));
    // At most 2047 characters go out.
    EXPECT_EQ(std::string(2047, 'a'), PrintOn(false, std::string(3000, 'a')));
}

// Both lines are written and the write end closed before the prompt runs, so reads see end of file
// after them instead of blocking.
TEST(ConsolePrompt, PromptsAndReadsOneLine)
{
    int in[2];
    int out[2];
    ASSERT_EQ(0, pipe(in));
    ASSERT_EQ(0, pipe(out));
    // 9 is the byte count of "yes\nnext\n".
    ASSERT_EQ(9, write(in[1], "yes\nnext\n", 9));
    close(in[1]);
    char answer[16];
    // Three bytes: the expected "ne" is two characters plus the terminating null.
    char rest[3];
    {
        // Both redirects live in the inner scope, so stdin and stdout are restored, and stdout
        // flushed, before the prompt text is drained from out[0].
        Redirect redirectIn(STDIN_FILENO, in[0]);
        Redirect redirectOut(STDOUT_FILENO, out[1]);
        COsFile file;
        file.ConsolePrompt("", "Continue? ", answer, sizeof(answer));
        // A short answer buffer takes what fits; the rest of the line stays for later.
        file.ConsolePrompt(nullptr, "", rest, sizeof(rest));
    }
    // The first answer keeps its line feed; the second read starts where the first stopped, at
    // "next".
    EXPECT_STREQ("yes\n", answer);
    EXPECT_STREQ("ne", rest);
    // Only the first prompt text reaches stdout; the second call's empty prompt adds nothing.
    EXPECT_EQ("Continue? ", Drain(out[0]));
    // in[1] was already closed right after the write, so only the other three are closed here.
    for (int fd : {in[0], out[0], out[1]})
    {
        close(fd);
    }
}

TEST(PrintRaw, BytesGoUnchangedToThePrintSystemsRawMode)
{
    vymtest::LogCapture log;
    ProgramDir programs;
    COsFile file;
    // No lp has been added to the program directory yet, so the call fails and the log names the
    // missing program.
    EXPECT_EQ(OS_STS_FAIL, file.PrintRaw("Office", "x", 1));
    EXPECT_EQ(1, log.Count("LoadLibrary failed...<lp>"));
    // A null printer name is rejected as a bad argument.
    EXPECT_EQ(OS_STS_BADARG, file.PrintRaw(nullptr, "x", 1));

    // The stand-in records its arguments and input; it knows one printer only.
    std::string args = programs.File("args");
    std::string data = programs.File("data");
    // The script appends each argument on its own line to args, copies its standard input to data,
    // and exits with the result of testing whether its second argument is -dOffice, so that
    // printer name alone succeeds.
    programs.Add("lp", "for a in \"$@\"; do echo \"$a\" >> '" + args + "'; done\n/bin/cat > '" + data +
                           "'\n[ \"$2\" = \"-dOffice\" ]");
    // sizeof counts every element, including the embedded null, so the whole array goes to
    // PrintRaw and data must match it byte for byte.
    const char bytes[] = {'\x1b', 'E', '\0', '\n', '\xff', '$', '(', ';'};
    EXPECT_EQ(OS_STS_SUCCESS, file.PrintRaw("Office", bytes, sizeof(bytes)));
    // The argument list PrintRaw passes, one per line as the script recorded it.
    EXPECT_EQ("-s\n-dOffice\n-o\nraw\n-t\nMy Document\n", vymtest::ReadFile(args));
    EXPECT_EQ(std::string(bytes, sizeof(bytes)), vymtest::ReadFile(data));
    // A name is never an option or a command.
    unlink(args.c_str());
    // The args file was removed first, so it holds only this call's arguments; the script's test
    // fails for this name, which makes PrintRaw report failure.
    EXPECT_EQ(OS_STS_FAIL, file.PrintRaw("-h; rm -rf x", bytes, sizeof(bytes)));
    // The whole name arrives as one argument joined to -d, not split or run.
    EXPECT_EQ("-s\n-d-h; rm -rf x\n-o\nraw\n-t\nMy Document\n", vymtest::ReadFile(args));
    EXPECT_EQ(1, log.Count("WritePrinter failed...1 <-h; rm -rf x>"));
}

TEST(SoundPlay, StartsThePlayerAndReturnsAtOnce)
{
    vymtest::LogCapture log;
    ProgramDir programs;
    COsFile file;
    // A null sound name is rejected and logged before any program is looked for.
    EXPECT_EQ(OS_STS_BADARG, file.SoundPlay(nullptr));
    EXPECT_EQ(1, log.Count("a_szSoundName is NULL..."));
    // No player script exists yet, so the call fails; the log names paplay.
    EXPECT_EQ(OS_STS_FAIL, file.SoundPlay("/usr/share/sounds/ding.wav"));
    EXPECT_EQ(1, log.Count("LoadLibrary failed...<paplay>"));

    // The stand-in plays until the test lets it finish: SoundPlay must not wait for it.
    std::string played = programs.File("played");
    std::string go = programs.File("go");
    // The script waits until the go file exists, giving up after 500 passes of 10 ms, then writes
    // its arguments to a temporary file and renames it, so played only ever appears complete.
    programs.Add("aplay", "i=0; while [ ! -e '" + go +
                              "' ] && [ $i -lt 500 ]; do /bin/sleep 0.01; i=$((i+1)); done\n" +
                              "echo \"$@\" > '" + played + ".tmp'; /bin/mv '" + played + ".tmp' '" + played +
                              "'");
    EXPECT_EQ(OS_STS_SUCCESS, file.SoundPlay("-ding.wav"));
    // played not existing yet shows SoundPlay returned while the script was still waiting.
    EXPECT_NE(0, access(played.c_str(), F_OK));
    FILE* f = fopen(go.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fclose(f);
    // Creating go lets the script finish; WaitForFile then allows it about two seconds.
    ASSERT_TRUE(WaitForFile(played));
    // A name starting with "-" is passed after "--", so the player reads it as a file and not an
    // option.
    EXPECT_EQ("-- -ding.wav\n", vymtest::ReadFile(played));
}

TEST(OsFileProtectedModeCopy, IsAPlainCopy)
{
    vymtest::TempDir dir;
    vymtest::LogCapture log;
    std::string src = dir.File("a");
    FILE* f = fopen(src.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fputs("content", f);
    fclose(f);
    EXPECT_EQ(OS_STS_SUCCESS, OsFileProtectedModeCopy(src.c_str(), dir.File("b").c_str()));
    EXPECT_EQ("content", vymtest::ReadFile(dir.File("b")));
    // b now exists, so a second copy onto it fails.
    EXPECT_EQ(OS_STS_FAIL, OsFileProtectedModeCopy(src.c_str(), dir.File("b").c_str()));
    EXPECT_EQ(OS_STS_BADARG, OsFileProtectedModeCopy(nullptr, "x"));
    EXPECT_EQ(1, log.Count("a_szFilename is null..."));
    EXPECT_EQ(OS_STS_BADARG, OsFileProtectedModeCopy("x", nullptr));
    EXPECT_EQ(1, log.Count("a_szNewFilename is NULL..."));
    // Both settings of the redirection return success.
    EXPECT_EQ(OS_STS_SUCCESS, OsFileWow64Redirection(false));
    EXPECT_EQ(OS_STS_SUCCESS, OsFileWow64Redirection(true));
}

TEST(OsFileSendKey, WithoutADisplay)
{
    // DISPLAY is removed from the environment for this test.
    vymtest::EnvGuard display("DISPLAY", nullptr);
    vymtest::LogCapture log;
    // The value cast here is rejected as a bad key before any input is sent.
    EXPECT_EQ(OS_STS_FAIL, OsFileSendKey(static_cast<EOSFILEKEY>(2), false, false, false));
    EXPECT_EQ(1, log.Count("a_eosFileKey is bad..."));
    EXPECT_EQ(OS_STS_FAIL, OsFileSendKey(EOSFILEKEY_F11, false, false, false));
    EXPECT_EQ(1, log.Count("SendInput(input key) failed...1"));
    // With modifiers requested the call fails at the Shift key and stops there, so nothing about
    // Ctrl is logged.
    EXPECT_EQ(OS_STS_FAIL, OsFileSendKey(EOSFILEKEY_F11, true, true, false));
    EXPECT_EQ(1, log.Count("SendInput(Shift key) failed..."));
    EXPECT_EQ(0, log.Count("SendInput(Ctrl key) failed..."));
}

namespace
{
// A virtual X display for one test, and a window of ours that has the keyboard focus and
// counts the key events it receives.
class VirtualDisplay
{
public:
    // The display number depends on the process id, giving 90 to 189; for example pid 12345 gives
    // 90 + 45 = 135 and the name ":135".
    VirtualDisplay()
    {
        m_number = 90 + getpid() % 100;
        std::string name(":");
        name += std::to_string(m_number);
        // In the child, Xvfb's output is sent to /dev/null before exec; _exit(127) ends the child
        // if exec fails without running the parent's destructors.
        m_pid = fork();
        if (m_pid == 0)
        {
            int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execlp("Xvfb", "Xvfb", name.c_str(), "-nolisten", "tcp", "-screen", "0", "320x200x24", nullptr);
            _exit(127);
        }
        // Waits up to 300 passes of 10 ms, about three seconds, for the server's socket; if it
        // never appears the constructor still returns and the test's OpenDisplay check reports it.
        std::string socket("/tmp/.X11-unix/X");
        socket += std::to_string(m_number);
        for (int i = 0; i < 300 && access(socket.c_str(), F_OK) != 0; i++)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_name = name;
    }
    // Stops and reaps the server; m_pid is -1 when fork failed, and then nothing is signalled.
    ~VirtualDisplay()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& Name() const { return m_name; }

private:
    int m_number = 0;
    pid_t m_pid = -1;
    std::string m_name;
};

// Resolves the Xlib functions the test uses at run time through dlopen and dlsym, so the program
// needs no link to libX11 and the test can be skipped when it is absent.
struct XApi
{
    void* pvLib = nullptr;
    void* (*OpenDisplay)(const char*);
    int (*CloseDisplay)(void*);
    unsigned long (*DefaultRootWindow)(void*);
    unsigned long (*CreateSimpleWindow)(void*, unsigned long, int, int, unsigned, unsigned, unsigned,
                                        unsigned long, unsigned long);
    int (*SelectInput)(void*, unsigned long, long);
    int (*MapWindow)(void*, unsigned long);
    int (*SetInputFocus)(void*, unsigned long, int, unsigned long);
    int (*Sync)(void*, int);
    int (*Pending)(void*);
    int (*NextEvent)(void*, void*);

    // True only if the library opens and every symbol resolves; && stops at the first missing one.
    bool Load()
    {
        pvLib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        return pvLib != nullptr && Get("XOpenDisplay", &OpenDisplay) && Get("XCloseDisplay", &CloseDisplay) &&
               Get("XDefaultRootWindow", &DefaultRootWindow) &&
               Get("XCreateSimpleWindow", &CreateSimpleWindow) && Get("XSelectInput", &SelectInput) &&
               Get("XMapWindow", &MapWindow) && Get("XSetInputFocus", &SetInputFocus) &&
               Get("XSync", &Sync) && Get("XPending", &Pending) && Get("XNextEvent", &NextEvent);
    }
    template <typename T> bool Get(const char* a_szName, T* a_ppfn)
    {
        *a_ppfn = reinterpret_cast<T>(dlsym(pvLib, a_szName));
        return *a_ppfn != nullptr;
    }
};

// An X event begins with its int type field; memcpy reads it out of the long buffer without
// aliasing it as another type.
int EventType(const long* a_plEvent)
{
    int type;
    memcpy(&type, a_plEvent, sizeof(type));
    return type;
}

// Key presses and releases that reach the focused window while a_send runs.
template <typename F> std::pair<int, int> CountKeys(XApi& a_x, void* a_pDisplay, F a_send)
{
    unsigned long window =
        a_x.CreateSimpleWindow(a_pDisplay, a_x.DefaultRootWindow(a_pDisplay), 0, 0, 50, 50, 0, 0, 0);
    a_x.SelectInput(a_pDisplay, window, (1L << 0) | (1L << 1) | (1L << 17)); // key press, release, structure
    a_x.MapWindow(a_pDisplay, window);
    // 24 longs is the size of Xlib's XEvent union.
    long event[24];
    // Waits for MapNotify, up to 200 passes of 5 ms, because the focus can only be given to a
    // window that is viewable.
    for (int i = 0; i < 200; i++)
    {
        a_x.Sync(a_pDisplay, 0);
        bool mapped = false;
        while (a_x.Pending(a_pDisplay) > 0)
        {
            a_x.NextEvent(a_pDisplay, event);
            mapped = mapped || EventType(event) == 19; // MapNotify
        }
        if (mapped)
        {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // 2 is RevertToParent and 0 is CurrentTime; XSync with discard 1 then drops every queued
    // event, so only events caused by a_send are counted.
    a_x.SetInputFocus(a_pDisplay, window, 2, 0);
    a_x.Sync(a_pDisplay, 1);
    a_send();
    int presses = 0;
    int releases = 0;
    // Collects for 40 passes of 5 ms, about 200 ms; event type 2 is KeyPress and 3 is KeyRelease.
    for (int i = 0; i < 40; i++)
    {
        a_x.Sync(a_pDisplay, 0);
        while (a_x.Pending(a_pDisplay) > 0)
        {
            a_x.NextEvent(a_pDisplay, event);
            int type = EventType(event);
            presses += type == 2;
            releases += type == 3;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {presses, releases};
}
} // namespace

TEST(OsFileSendKey, KeyStrokesReachTheFocusedWindow)
{
    // Without the Xvfb program the test is skipped rather than failed.
    if (access("/usr/bin/Xvfb", X_OK) != 0)
    {
        GTEST_SKIP() << "no virtual X server (Xvfb) on this machine";
    }
    XApi x;
    // Both libX11 and libXtst must be loadable, or the test is skipped.
    void* pvXtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x.Load() || pvXtst == nullptr)
    {
        GTEST_SKIP() << "the X client libraries are not installed";
    }
    VirtualDisplay display;
    // DISPLAY names the virtual server for the OsFileSendKey calls below.
    vymtest::EnvGuard env("DISPLAY", display.Name().c_str());
    void* pDisplay = x.OpenDisplay(display.Name().c_str());
    ASSERT_NE(nullptr, pDisplay) << "Xvfb did not start";
    EOSSTS sts = OS_STS_FAIL;
    std::pair<int, int> keys =
        CountKeys(x, pDisplay, [&] { sts = OsFileSendKey(EOSFILEKEY_F11, false, false, false); });
    EXPECT_EQ(OS_STS_SUCCESS, sts);
    // One key with no modifiers gives exactly one press and one release.
    EXPECT_EQ(1, keys.first);
    EXPECT_EQ(1, keys.second);
    keys = CountKeys(x, pDisplay, [&] { sts = OsFileSendKey(EOSFILEKEY_F11, true, true, true); });
    EXPECT_EQ(OS_STS_SUCCESS, sts);
    // All three flags set gives four presses and four releases: the key plus three modifiers, each
    // pressed and released.
    EXPECT_EQ(4, keys.first);
    EXPECT_EQ(4, keys.second);
    x.CloseDisplay(pDisplay);
    dlclose(pvXtst);
}
