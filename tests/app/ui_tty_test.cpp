// The framework layer's terminal back end and its thread message queue.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "ui.h"
#include "ui_backend.h"
#include "support/vymtest.h"

namespace
{
// Runs a_fn with standard input read from a_input and standard output captured.
std::string WithIo(const std::string& a_input, const std::function<void()>& a_fn)
{
    // The input goes to a file so descriptor 0 can point at it, and reads reach end of file once
    // it is used up.
    vymtest::TempDir l_dir;
    {
        std::ofstream l_in(l_dir.File("in"), std::ios::binary);
        l_in << a_input;
    }
    // stdio is flushed before descriptor 1 is swapped, so text buffered earlier is not written
    // into the capture file.
    std::fflush(stdout);
    // Copies of the real descriptors are kept so they can be restored after a_fn.
    int l_savedIn = dup(0);
    int l_savedOut = dup(1);
    int l_in = open(l_dir.File("in").c_str(), O_RDONLY);
    int l_out = open(l_dir.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // dup2 replaces descriptors 0 and 1 under the stdio streams, and the opened files can then be
    // closed because 0 and 1 now refer to them.
    dup2(l_in, 0);
    dup2(l_out, 1);
    close(l_in);
    close(l_out);
    // An end-of-file flag left by an earlier run would make stdin read nothing, so it is cleared
    // before a_fn.
    clearerr(stdin);
    a_fn();
    // Output still buffered in stdout must reach the capture file before descriptor 1 is put back.
    std::fflush(stdout);
    dup2(l_savedIn, 0);
    dup2(l_savedOut, 1);
    close(l_savedIn);
    close(l_savedOut);
    // The end of file reached during a_fn is cleared so later reads from the restored stdin start
    // clean.
    clearerr(stdin);
    return vymtest::ReadFile(l_dir.File("out"));
}

class UiTty : public ::testing::Test
{
protected:
    // Each test starts the terminal back end and requires UiStartWith to report it.
    void SetUp() override { ASSERT_EQ(UiStartWith(UiTtyBackendCreate()), UI_BACKEND_TTY); }
    void TearDown() override { UiStop(); }
};

TEST_F(UiTty, QuestionIsAnsweredFromStandardInput)
{
    struct Case
    {
        const char* input;
        int32_t answer;
    };
    // Only "y" or "yes" in any letter case counts as yes, with surrounding spaces, CRLF or a
    // missing newline allowed. Everything else is no, including an empty line, end of input,
    // "yess" and "ja", matching the "[y/N]" default.
    const Case l_acases[] = {
        {"y\n", UI_IDYES}, {"Y\n", UI_IDYES},     {"yes\n", UI_IDYES}, {"YeS\n", UI_IDYES},
        {"yes", UI_IDYES}, {" y \r\n", UI_IDYES}, {"n\n", UI_IDNO},    {"no\n", UI_IDNO},
        {"\n", UI_IDNO},   {"", UI_IDNO},         {"yess\n", UI_IDNO}, {"ja\n", UI_IDNO},
    };
    for (const Case& l_case : l_acases)
    {
        int32_t l_answer = 0;
        std::string l_out = WithIo(l_case.input,
                                   [&]
                                   {
                                       l_answer =
                                           UiMessageBox("Download Firmware: a_b.fwpkg \n\nAre you sure?",
                                                        "Caption", UI_MB_YESNO, UI_ICON_QUESTION);
                                   });
        EXPECT_EQ(l_answer, l_case.answer) << "input <" << l_case.input << ">";
        // The question icon prints "(?)", then the caption in brackets, then the text and a
        // newline, all before the prompt.
        EXPECT_NE(l_out.find("(?) [Caption]\nDownload Firmware: a_b.fwpkg \n\nAre you sure?\n"),
                  std::string::npos)
            << l_out;
        EXPECT_NE(l_out.find("[y/N] "), std::string::npos);
    }
}

TEST_F(UiTty, MessageBoxPrintsCaptionTextAndIconMark)
{
    struct Case
    {
        uint32_t icon;
        const char* header;
    };
    // Every header starts with a newline, followed by the icon mark ("(!)" for error, "(?)" for
    // question, nothing for none) and the bracketed caption.
    const Case l_acases[] = {{UI_ICON_NONE, "\n[Title]\n"},
                             {UI_ICON_ERROR, "\n(!) [Title]\n"},
                             {UI_ICON_QUESTION, "\n(?) [Title]\n"}};
    for (const Case& l_case : l_acases)
    {
        int32_t l_answer = 0;
        // "y\n" is supplied, but the output must be exactly header and text, so an OK box prints
        // no prompt and still answers UI_IDOK.
        std::string l_out = WithIo(
            "y\n", [&] { l_answer = UiMessageBox("Line one\n\nLine two", "Title", UI_MB_OK, l_case.icon); });
        EXPECT_EQ(l_answer, UI_IDOK);
        EXPECT_EQ(l_out, std::string(l_case.header) + "Line one\n\nLine two\n");
    }
}

TEST_F(UiTty, FileOpenTakesAnExistingPathAndCancelsOnEmptyOrEnd)
{
    vymtest::TempDir l_dir;
    std::string l_package = l_dir.File("m200_fw.fwpkg");
    std::ofstream(l_package) << "firmware";
    char l_szPath[260];
    char l_szName[260];

    // An empty line, end of input, and an empty first line with later lines ignored all cancel.
    for (const char* l_input : {"\n", "", "\nignored\n"})
    {
        bool l_bOk = true;
        WithIo(l_input,
               [&]
               {
                   l_bOk = UiFileOpen("*.fwpkg", "/x/*.fwpkg", "(*.fwpkg)|*.fwpkg|", l_szPath,
                                      sizeof(l_szPath), l_szName, sizeof(l_szName));
               });
        EXPECT_FALSE(l_bOk) << "input <" << l_input << ">";
    }

    bool l_bOk = false;
    // A missing path is given first, which prints a not-found note and asks again, and then an
    // existing path is accepted.
    std::string l_out = WithIo(l_dir.File("missing.fwpkg") + "\n" + l_package + "\n",
                               [&]
                               {
                                   l_bOk = UiFileOpen("*.fwpkg", "/x/*.fwpkg", "(*.fwpkg)|*.fwpkg|", l_szPath,
                                                      sizeof(l_szPath), l_szName, sizeof(l_szName));
                               });
    ASSERT_TRUE(l_bOk);
    EXPECT_EQ(std::string(l_szPath), l_package);
    EXPECT_EQ(std::string(l_szName), "m200_fw.fwpkg");
    // The prompt shows the filter label and the initial path.
    EXPECT_NE(l_out.find("Open (*.fwpkg) [/x/*.fwpkg]"), std::string::npos) << l_out;
    EXPECT_NE(l_out.find("File not found: " + l_dir.File("missing.fwpkg")), std::string::npos) << l_out;

    // A directory is not a file; a name without extension gets the default one.
    l_out = WithIo(l_dir.Path() + "\n" + l_dir.File("m200_fw") + "\n",
                   [&]
                   {
                       // The directory is refused with the same not-found message, then "m200_fw"
                       // is completed to ".fwpkg" from the default "*.fwpkg" and found.
                       l_bOk = UiFileOpen("*.fwpkg", "", "(*.fwpkg)|*.fwpkg|", l_szPath, sizeof(l_szPath),
                                          l_szName, sizeof(l_szName));
                   });
    ASSERT_TRUE(l_bOk);
    EXPECT_EQ(std::string(l_szPath), l_package);
    EXPECT_NE(l_out.find("File not found: " + l_dir.Path()), std::string::npos) << l_out;
}

TEST_F(UiTty, RelativePathIsMadeFull)
{
    vymtest::TempDir l_dir;
    std::ofstream(l_dir.File("a_1.fwpkg")) << "x";
    char l_szCwd[4096];
    ASSERT_NE(getcwd(l_szCwd, sizeof(l_szCwd)), nullptr);
    // The relative name is resolved against the working directory, which is restored before any
    // ASSERT can return early and leave the process in the temporary folder.
    ASSERT_EQ(chdir(l_dir.Path().c_str()), 0);
    char l_szPath[260];
    char l_szName[260];
    bool l_bOk = false;
    WithIo("a_1.fwpkg\n",
           [&]
           {
               l_bOk = UiFileOpen("*.fwpkg", "", "(*.fwpkg)|*.fwpkg|", l_szPath, sizeof(l_szPath), l_szName,
                                  sizeof(l_szName));
           });
    ASSERT_EQ(chdir(l_szCwd), 0);
    ASSERT_TRUE(l_bOk);
    EXPECT_EQ(std::string(l_szPath), l_dir.File("a_1.fwpkg"));
    EXPECT_EQ(std::string(l_szName), "a_1.fwpkg");
}

TEST_F(UiTty, PleaseWaitTextsPrintedWhileShownWithoutTickerOffTerminal)
{
    // Standard input is empty here, and only the printed output is checked.
    std::string l_out = WithIo("",
                               [&]
                               {
                                   CUiDialog l_dialog;
                                   ASSERT_TRUE(l_dialog.Create(142));
                                   // Text set before showing is not printed. Once the window is
                                   // shown, the title prints in brackets and each label text on
                                   // its own line, with the repeated "Downloading" printed once.
                                   // Nothing prints after hiding, and there is no '\r' off a
                                   // terminal.
                                   l_dialog.SetDlgItemText(219, "hidden text");
                                   l_dialog.SetWindowText("The Title");
                                   l_dialog.SetDlgItemText(219, "Connecting");
                                   l_dialog.ShowWindow(true);
                                   l_dialog.SetDlgItemText(219, "Downloading");
                                   l_dialog.SetDlgItemText(219, "Downloading");
                                   // A message posted to the current thread is read back at once,
                                   // and the expected output shows that waiting for it prints
                                   // nothing.
                                   UiPostThreadMessage(UiCurrentThreadId(), 37010, 0, 0);
                                   UiMsg l_msg{};
                                   EXPECT_EQ(UiGetMessage(&l_msg), 1);
                                   l_dialog.ShowWindow(false);
                                   l_dialog.SetDlgItemText(219, "after");
                               });
    EXPECT_EQ(l_out, "[The Title]\nConnecting\nDownloading\n");
    EXPECT_EQ(l_out.find('\r'), std::string::npos);
}

TEST_F(UiTty, UnknownTemplateIsRefused)
{
    CUiDialog l_dialog;
    // 999 is no known template, so Create fails and the dialog stays uncreated.
    EXPECT_FALSE(l_dialog.Create(999));
    EXPECT_FALSE(l_dialog.IsCreated());
}

TEST_F(UiTty, WorkerMessageReachesTheWaitingUiThreadInOrder)
{
    uint64_t l_u64Main = UiCurrentThreadId();
    std::thread l_worker(
        [l_u64Main]
        {
            // The sleep lets the main thread block in UiGetMessage before the posts arrive, so the
            // wake-up path is what gets tested.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // wParam and lParam must come back exactly as posted, including the negative lParam.
            UiPostThreadMessage(l_u64Main, 0x401, 7, -3);
            UiPostThreadMessage(l_u64Main, 37010, 0, 0);
            UiPostThreadMessage(l_u64Main, UI_WM_QUIT, 0, 0);
        });
    UiMsg l_msg{};
    ASSERT_EQ(UiGetMessage(&l_msg), 1);
    EXPECT_EQ(l_msg.u32Message, 0x401u);
    EXPECT_EQ(l_msg.wParam, 7u);
    EXPECT_EQ(l_msg.lParam, -3);
    ASSERT_EQ(UiGetMessage(&l_msg), 1);
    EXPECT_EQ(l_msg.u32Message, 37010u);
    EXPECT_EQ(l_msg.wParam, 0u);
    EXPECT_EQ(l_msg.lParam, 0);
    // UI_WM_QUIT makes UiGetMessage return 0, and only after the earlier messages have been
    // delivered in posting order.
    EXPECT_EQ(UiGetMessage(&l_msg), 0);
    l_worker.join();
}

TEST_F(UiTty, MessagesForAnotherThreadWaitForIt)
{
    std::atomic<uint64_t> l_u64Worker{0};
    std::atomic<uint32_t> l_u32Got{0};
    std::thread l_worker(
        [&]
        {
            l_u64Worker = UiCurrentThreadId();
            UiMsg l_msg{};
            if (UiGetMessage(&l_msg) == 1)
            {
                l_u32Got = l_msg.u32Message;
            }
        });
    // The main thread spins until the worker has stored its id, which is the id the message is
    // then posted to.
    while (l_u64Worker == 0)
    {
        std::this_thread::yield();
    }
    // Thread id 0 is refused with false.
    EXPECT_FALSE(UiPostThreadMessage(0, 1, 0, 0));
    // The message queued for the worker reaches the worker's own UiGetMessage, which ends that
    // thread.
    EXPECT_TRUE(UiPostThreadMessage(l_u64Worker, 0x8001, 0, 0));
    l_worker.join();
    EXPECT_EQ(l_u32Got, 0x8001u);
    UiMsg l_none{};
    // A null message pointer gives -1.
    EXPECT_EQ(UiGetMessage(nullptr), -1);
    (void)l_none;
}

TEST(UiChoice, EnvironmentPicksTheBackEnd)
{
    struct Case
    {
        const char* ui;
        const char* display;
        bool factory;
        EUIBACKEND expected;
    };
    // The counter is static so the captureless lambda can reach it. The lambda has to be
    // captureless to convert to a function pointer.
    static int s_factoryCalls = 0;
    // VYM_UI "tty" in any letter case, or no VYM_UI with no display, chooses the terminal without
    // calling the factory, and "gui" with no factory also ends on the terminal.
    const Case l_acases[] = {
        {"tty", ":0", true, UI_BACKEND_TTY},
        {"TTY", ":0", true, UI_BACKEND_TTY},
        {nullptr, nullptr, true, UI_BACKEND_TTY},
        {"gui", nullptr, false, UI_BACKEND_TTY}, // no GUI linked: the terminal
    };
    for (const Case& l_case : l_acases)
    {
        vymtest::EnvGuard l_ui("VYM_UI", l_case.ui);
        vymtest::EnvGuard l_display("DISPLAY", l_case.display);
        // WAYLAND_DISPLAY is unset so only DISPLAY can signal a display.
        vymtest::EnvGuard l_wayland("WAYLAND_DISPLAY", nullptr);
        s_factoryCalls = 0;
        // Unary + turns the captureless lambda into a plain function pointer, so both branches of
        // ?: share a type with nullptr.
        EUIBACKEND l_kind = UiStart(l_case.factory ? +[]() -> IUiBackend* {
            ++s_factoryCalls;
            return nullptr;
        }
                                                   : nullptr);
        EXPECT_EQ(l_kind, l_case.expected);
        EXPECT_EQ(s_factoryCalls, 0) << (l_case.ui ? l_case.ui : "(unset)");
        UiStop();
    }
    // A display and no VYM_UI asks for the GUI; a factory that fails falls back.
    vymtest::EnvGuard l_ui("VYM_UI", nullptr);
    vymtest::EnvGuard l_display("DISPLAY", ":99");
    s_factoryCalls = 0;
    // With a display and no VYM_UI the factory is called exactly once, and its null result falls
    // back to the terminal back end.
    EXPECT_EQ(UiStart(+[]() -> IUiBackend*
                      {
                          ++s_factoryCalls;
                          return nullptr;
                      }),
              UI_BACKEND_TTY);
    EXPECT_EQ(s_factoryCalls, 1);
    UiStop();
}
} // namespace
