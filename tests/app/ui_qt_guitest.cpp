// The Qt back end of the framework layer, under the offscreen platform: window texts,
// icons, buttons, the please-wait window's look, and boxes asked for by a worker thread.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "ui.h"
#include "ui_backend.h"
#include "ui_qt.h"
#include "support/vymtest.h"

namespace
{
class UiQt : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A null backend means Qt could not start a platform, and the test is skipped rather than
        // failed.
        IUiBackend* l_pbackend = UiQtBackendCreate();
        if (l_pbackend == nullptr)
        {
            GTEST_SKIP() << "no Qt platform available (QT_QPA_PLATFORM=offscreen expected)";
        }
        // The start must report the GUI kind, otherwise the calls in the test would go to another
        // back end.
        ASSERT_EQ(UiStartWith(l_pbackend), UI_BACKEND_GUI);
    }
    // UiStop pairs with the start in SetUp, so every test begins with a freshly started back end.
    void TearDown() override { UiStop(); }

    // Runs a_fn on the modal widget of type T as soon as it shows.
    template <typename T> static void WhenModal(std::function<void(T*)> a_fn)
    {
        // The timer is parented to qApp so it outlives this call, and the blocking dialog call
        // that follows runs the event loop that fires it.
        auto* l_ptimer = new QTimer(qApp);
        // It polls every 20 ms because the modal widget exists only after the blocking call has
        // built and shown it.
        l_ptimer->setInterval(20);
        QObject::connect(l_ptimer, &QTimer::timeout,
                         [l_ptimer, a_fn]
                         {
                             // qobject_cast gives null when the active modal widget is of another
                             // type, so polling continues until the wanted widget is visible.
                             T* l_p = qobject_cast<T*>(QApplication::activeModalWidget());
                             if (l_p != nullptr && l_p->isVisible())
                             {
                                 // The timer is stopped and scheduled for deferred deletion before
                                 // a_fn runs, so the callback runs once and the timer is not
                                 // deleted inside its own signal.
                                 l_ptimer->stop();
                                 l_ptimer->deleteLater();
                                 // a_fn usually clicks, accepts or rejects, which ends the modal
                                 // call waiting in the test body.
                                 a_fn(l_p);
                             }
                         });
        l_ptimer->start();
    }
};

TEST_F(UiQt, MessageBoxTextsIconsAndButtons)
{
    struct Case
    {
        uint32_t buttons;
        uint32_t icon;
        QMessageBox::Icon qicon;
        QMessageBox::StandardButton press;
        int32_t answer;
    };
    // Each row holds the button and icon flags passed in, the Qt icon expected, the button the
    // callback clicks, and the answer UiMessageBox must return for that button.
    const Case l_acases[] = {
        {UI_MB_YESNO, UI_ICON_QUESTION, QMessageBox::Question, QMessageBox::Yes, UI_IDYES},
        {UI_MB_YESNO, UI_ICON_QUESTION, QMessageBox::Question, QMessageBox::No, UI_IDNO},
        {UI_MB_OK, UI_ICON_ERROR, QMessageBox::Critical, QMessageBox::Ok, UI_IDOK},
        {UI_MB_OK, UI_ICON_NONE, QMessageBox::NoIcon, QMessageBox::Ok, UI_IDOK},
    };
    for (const Case& l_case : l_acases)
    {
        QString l_title, l_text;
        // Warning is in no row, so a box whose icon was never set cannot pass.
        QMessageBox::Icon l_icon = QMessageBox::Warning;
        QMessageBox::StandardButtons l_buttons;
        Qt::TextInteractionFlags l_flags;
        WhenModal<QMessageBox>(
            [&](QMessageBox* a_p)
            {
                l_title = a_p->windowTitle();
                l_text = a_p->text();
                l_icon = a_p->icon();
                l_buttons = a_p->standardButtons();
                l_flags = a_p->textInteractionFlags();
                // Clicking the chosen standard button closes the box and ends UiMessageBox, tying
                // each button to its UI_ID answer.
                a_p->button(l_case.press)->click();
            });
        // The accented text checks that UTF-8 input reaches Qt unchanged, since the expected
        // values are built with fromUtf8.
        int32_t l_answer = UiMessageBox("Téléchargement réussi.\n\nFermez", "Microcode de scanner",
                                        l_case.buttons, l_case.icon);
        EXPECT_EQ(l_answer, l_case.answer);
        EXPECT_EQ(l_title, QString::fromUtf8("Microcode de scanner"));
        EXPECT_EQ(l_text, QString::fromUtf8("Téléchargement réussi.\n\nFermez"));
        EXPECT_EQ(l_icon, l_case.qicon);
        EXPECT_EQ(l_buttons, l_case.buttons == UI_MB_YESNO ? (QMessageBox::Yes | QMessageBox::No)
                                                           : QMessageBox::StandardButtons(QMessageBox::Ok));
        // The box text must stay selectable by mouse.
        EXPECT_TRUE(l_flags.testFlag(Qt::TextSelectableByMouse));
    }
}

TEST_F(UiQt, WorkerBoxIsShownOnTheUiThreadAndTheWorkerWaits)
{
    // The id is taken on the main thread so the worker can post back to it.
    uint64_t l_u64Main = UiCurrentThreadId();
    std::atomic<int32_t> l_answer{0};
    QThread* l_pboxThread = nullptr;
    WhenModal<QMessageBox>(
        [&](QMessageBox* a_p)
        {
            // This records the thread that runs the timer callback, which is the thread showing
            // the box.
            l_pboxThread = QThread::currentThread();
            // The answer is still 0 here, which shows the worker's UiMessageBox has not returned
            // before the box is answered.
            EXPECT_EQ(l_answer.load(), 0); // still waiting
            a_p->button(QMessageBox::Yes)->click();
        });
    // UiMessageBox called from a worker blocks that worker until the UI thread has shown and
    // closed the box.
    std::thread l_worker(
        [&]
        {
            l_answer = UiMessageBox("question", "caption", UI_MB_YESNO, UI_ICON_QUESTION);
            // Posting after the answer releases the main thread's UiGetMessage, and the box and
            // timer run while the main thread waits there.
            UiPostThreadMessage(l_u64Main, 37010, 0, 0);
        });
    UiMsg l_msg{};
    // A return of 1 means an ordinary message arrived, as opposed to 0 for quit in the terminal
    // tests.
    ASSERT_EQ(UiGetMessage(&l_msg), 1);
    EXPECT_EQ(l_msg.u32Message, 37010u);
    l_worker.join();
    EXPECT_EQ(l_answer.load(), UI_IDYES);
    // The box ran on the application's thread, not on the worker.
    EXPECT_EQ(l_pboxThread, qApp->thread());
}

TEST_F(UiQt, PleaseWaitWindowLooksRightAndPaints)
{
    CUiDialog l_dialog;
    // Create builds the window from template 142 but leaves it hidden.
    ASSERT_TRUE(l_dialog.Create(142));
    QWidget* l_pwindow = UiQtWindow(l_dialog.Window());
    ASSERT_NE(l_pwindow, nullptr);
    EXPECT_FALSE(l_pwindow->isVisible());
    EXPECT_EQ(l_pwindow->windowTitle(), "scanflash");
    // Item 219 is found by the object name "control219", which is how SetDlgItemText(219, ...)
    // reaches this label.
    QLabel* l_plabel = l_pwindow->findChild<QLabel*>("control219");
    ASSERT_NE(l_plabel, nullptr);
    EXPECT_EQ(l_plabel->text(), "Please Wait....");
    // With no close button and no system menu, the user has no window control to dismiss it.
    EXPECT_FALSE(l_pwindow->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(l_pwindow->windowFlags().testFlag(Qt::WindowSystemMenuHint));
    QProgressBar* l_pprogress = l_pwindow->findChild<QProgressBar*>("progress");
    ASSERT_NE(l_pprogress, nullptr);
    EXPECT_EQ(l_pprogress->minimum(), 0);
    // A minimum and maximum of 0 make QProgressBar a busy indicator instead of a percentage.
    EXPECT_EQ(l_pprogress->maximum(), 0); // indeterminate

    // Asked by a worker while the UI thread pumps, as the download does.
    uint64_t l_u64Main = UiCurrentThreadId();
    // Every dialog call here comes from a worker, so each one must reach the UI thread while
    // UiGetMessage waits on it.
    std::thread l_worker(
        [&]
        {
            l_dialog.SetWindowText("Qelto Tembrel Scanner Firmware");
            l_dialog.SetDlgItemText(
                219, "Connecting to the scanner.\nThis may take a few minutes. Please wait...");
            l_dialog.RedrawNow();
            l_dialog.ShowWindow(true);
            l_dialog.BringWindowToTop();
            UiBeginWaitCursor();
            // The message is posted last, so the main thread stops waiting only after all the
            // calls above have returned.
            UiPostThreadMessage(l_u64Main, 37010, 0, 0);
        });
    UiMsg l_msg{};
    ASSERT_EQ(UiGetMessage(&l_msg), 1);
    l_worker.join();
    EXPECT_TRUE(l_pwindow->isVisible());
    EXPECT_EQ(l_pwindow->windowTitle(), "Qelto Tembrel Scanner Firmware");
    EXPECT_TRUE(l_plabel->text().startsWith("Connecting to the scanner."));
    // The wait cursor is Qt's override cursor, and UiEndWaitCursor must remove it so none is left.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    UiEndWaitCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // At least 215 x 47 dialog units.
    QFontMetrics l_fm(l_pwindow->font());
    // A horizontal dialog unit is a quarter of the average character width and a vertical one an
    // eighth of the font height. With an average width of 7 px, 215 units is 215*7/4 = 376 px
    // after integer division, and the -1 allows for rounding.
    EXPECT_GE(l_pwindow->width(), 215 * l_fm.averageCharWidth() / 4 - 1);
    EXPECT_GE(l_pwindow->height(), 47 * l_fm.height() / 8 - 1);

    // The grab is saved as PNG and read back, so the check runs on the encoded image.
    vymtest::TempDir l_dir;
    std::string l_png = l_dir.File("pleasewait.png");
    QPixmap l_pixmap = l_pwindow->grab();
    ASSERT_TRUE(l_pixmap.save(QString::fromStdString(l_png), "PNG"));
    QImage l_image(QString::fromStdString(l_png));
    ASSERT_FALSE(l_image.isNull());
    // Pixels are counted against the top-left one, and more than 50 that differ means something
    // was painted beyond a plain background.
    QRgb l_first = l_image.pixel(0, 0);
    int l_different = 0;
    for (int l_y = 0; l_y < l_image.height(); ++l_y)
    {
        for (int l_x = 0; l_x < l_image.width(); ++l_x)
        {
            l_different += l_image.pixel(l_x, l_y) != l_first ? 1 : 0;
        }
    }
    EXPECT_GT(l_different, 50) << "the grab is blank";

    l_dialog.ShowWindow(false);
    EXPECT_FALSE(l_pwindow->isVisible());
    // The window refuses to be closed by the user.
    l_dialog.ShowWindow(true);
    // A close request is ignored, which the still-visible window shows.
    l_pwindow->close();
    EXPECT_TRUE(l_pwindow->isVisible());
    l_dialog.DestroyWindow();
    // Handle 1 finds no widget once the dialog is destroyed.
    EXPECT_EQ(UiQtWindow(1), nullptr);
}

TEST_F(UiQt, FileDialogOffersExistingPackagesOnly)
{
    vymtest::TempDir l_dir;
    // Two packages exist so that the file chosen in the callback can differ from the initial one.
    std::ofstream(l_dir.File("m200_fw.fwpkg")) << "x";
    std::ofstream(l_dir.File("m300_fw.fwpkg")) << "y";
    QStringList l_filters;
    QFileDialog::FileMode l_mode = QFileDialog::AnyFile;
    QString l_directory;
    WhenModal<QFileDialog>(
        [&](QFileDialog* a_p)
        {
            l_filters = a_p->nameFilters();
            l_mode = a_p->fileMode();
            l_directory = a_p->directory().absolutePath();
            // Choosing the other file than the preset shows that the result reflects the selection
            // made in the dialog.
            a_p->selectFile(QString::fromStdString(l_dir.File("m300_fw.fwpkg")));
            static_cast<QDialog*>(a_p)->accept();
        });
    char l_szPath[260];
    char l_szName[260];
    // The filter string alternates label and pattern separated by '|', and only the label
    // "(*.fwpkg)" becomes the Qt name filter. The path receives the full path and the name
    // receives just the file name.
    ASSERT_TRUE(UiFileOpen("*.fwpkg", l_dir.File("m200_fw.fwpkg").c_str(), "(*.fwpkg)|*.fwpkg|", l_szPath,
                           sizeof(l_szPath), l_szName, sizeof(l_szName)));
    EXPECT_EQ(std::string(l_szPath), l_dir.File("m300_fw.fwpkg"));
    EXPECT_STREQ(l_szName, "m300_fw.fwpkg");
    EXPECT_EQ(l_filters, QStringList{"(*.fwpkg)"});
    EXPECT_EQ(l_mode, QFileDialog::ExistingFile);
    // The dialog opens in the folder of the initial path.
    EXPECT_EQ(l_directory.toStdString(), l_dir.Path());

    WhenModal<QFileDialog>([&](QFileDialog* a_p) { a_p->reject(); });
    // A rejected dialog returns false, and an initial path whose name is a wildcard is accepted as
    // input.
    EXPECT_FALSE(UiFileOpen("*.fwpkg", (l_dir.Path() + "/*.fwpkg").c_str(), "(*.fwpkg)|*.fwpkg|", l_szPath,
                            sizeof(l_szPath), l_szName, sizeof(l_szName)));
}
} // namespace
