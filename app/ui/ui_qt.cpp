// The Qt 6 Widgets back end. Every widget lives on the UI thread; calls from other threads
// are carried over with a blocking queued call, which the UI thread serves while it idles
// in the message loop.
#include "ui_qt.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>
#include <map>

#include "ui_backend.h"

namespace
{
// The please-wait window: no close button, Escape does nothing; an indeterminate progress
// bar and the elapsed time show that a long download is alive.
class CUiQtDialog final : public QDialog
{
public:
    // Builds the widgets once from the template, which is read only here: each control becomes a
    // word-wrapped label in one vertical layout, followed by the busy bar and the elapsed-time
    // label. The window hints give a fixed-size title bar with no close, minimize or maximize
    // buttons.
    explicit CUiQtDialog(const ResDialogTemplate* a_ptemplate)
        : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::MSWindowsFixedSizeDialogHint)
    {
        setWindowTitle(QString::fromUtf8(a_ptemplate->szCaption));
        setModal(false);
        // Metrics of the dialog's own font, so template sizes scale with it; an average width of 8
        // and a height of 16 pixels give 2.0 pixels per unit both ways.
        QFontMetrics l_fm(font());
        // Dialog units: a quarter of the average character width, an eighth of its height.
        m_dX = l_fm.averageCharWidth() / 4.0;
        m_dY = l_fm.height() / 8.0;
        auto* l_playout = new QVBoxLayout(this);
        l_playout->setContentsMargins(Dx(7), Dy(7), Dx(7), Dy(7));
        for (size_t l_i = 0; l_i < a_ptemplate->sizetControls; ++l_i)
        {
            const ResDialogControl& l_control = a_ptemplate->pcontrols[l_i];
            auto* l_plabel = new QLabel(QString::fromUtf8(l_control.szText), this);
            // The name lets code holding the widget, such as through UiQtWindow, find a control's
            // label with findChild, for example control3 for id 3.
            l_plabel->setObjectName(QStringLiteral("control%1").arg(l_control.u32Id));
            l_plabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            l_plabel->setWordWrap(true);
            l_plabel->setMinimumSize(Dx(l_control.lCx), Dy(l_control.lCy));
            l_playout->addWidget(l_plabel);
            // SetItem reaches a label only through this map; with duplicate ids the later control
            // replaces the entry and the earlier label keeps its first text.
            m_labels[l_control.u32Id] = l_plabel;
        }
        m_pprogress = new QProgressBar(this);
        m_pprogress->setObjectName(QStringLiteral("progress"));
        // A range of 0 to 0 makes the bar indeterminate, so it animates without any progress value
        // being set.
        m_pprogress->setRange(0, 0);
        m_pprogress->setTextVisible(false);
        l_playout->addWidget(m_pprogress);
        m_pelapsed = new QLabel(this);
        m_pelapsed->setObjectName(QStringLiteral("elapsed"));
        l_playout->addWidget(m_pelapsed);
        setMinimumWidth(Dx(a_ptemplate->lCx));
        // Ticks once a second while the window is shown; SetShown starts and stops it.
        m_timer.setInterval(1000);
        connect(&m_timer, &QTimer::timeout, this, [this] { ShowElapsed(); });
        // Fills the label before the first show, when the clock is not yet valid, so it reads
        // 0:00.
        ShowElapsed();
    }

    void SetItem(uint32_t a_u32Id, const QString& a_text)
    {
        auto l_it = m_labels.find(a_u32Id);
        if (l_it != m_labels.end())
        {
            l_it->second->setText(a_text);
        }
    }

    void SetShown(bool a_bShow)
    {
        // The clock restarts only on a change from hidden to shown; showing a visible window again
        // keeps the running time.
        if (a_bShow && !isVisible())
        {
            m_clock.start();
            ShowElapsed();
            m_timer.start();
            show();
        }
        else if (!a_bShow)
        {
            // Hiding stops the ticks but leaves the clock; the next show restarts it from zero.
            m_timer.stop();
            hide();
        }
    }

protected:
    // Ignoring the close event keeps the window open against any close request, including one from
    // the window manager.
    void closeEvent(QCloseEvent* a_pevent) override { a_pevent->ignore(); }
    // QDialog calls reject on Escape; the empty override keeps the window open.
    void reject() override {}

private:
    // Rounds to the nearest pixel: 7 units at 1.75 pixels per unit give 12.25 + 0.5 = 12.75,
    // truncated to 12.
    int Dx(int a_lUnits) const { return static_cast<int>(a_lUnits * m_dX + 0.5); }
    int Dy(int a_lUnits) const { return static_cast<int>(a_lUnits * m_dY + 0.5); }

    void ShowElapsed()
    {
        qint64 l_s = m_clock.isValid() ? m_clock.elapsed() / 1000 : 0;
        // Minutes unpadded, seconds padded to two digits: 125 seconds give 2:05, 3600 give 60:00.
        m_pelapsed->setText(QStringLiteral("%1:%2").arg(l_s / 60).arg(l_s % 60, 2, 10, QLatin1Char('0')));
    }

    // Used only until the constructor replaces them with the font's values.
    double m_dX = 1.5;
    double m_dY = 1.6;
    std::map<uint32_t, QLabel*> m_labels;
    QProgressBar* m_pprogress = nullptr;
    QLabel* m_pelapsed = nullptr;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

class CUiQt;
// Set by the CUiQt constructor and cleared by its destructor; UiQtWindow reads it to reach the
// back end.
CUiQt* s_pqt = nullptr;

class CUiQt final : public IUiBackend
{
public:
    // The calling thread becomes the UI thread: OnUi compares against the application's thread and
    // routes every widget call there.
    CUiQt()
    {
        // QApplication keeps references to argc and argv for its whole life, so they must outlive
        // it; static storage does that.
        static int s_argc = 1;
        static char s_szName[] = "scanflash";
        static char* s_argv[] = {s_szName, nullptr};
        m_papp = new QApplication(s_argc, s_argv);
        // Keeps the closing of the last visible window, such as a message box, from asking the
        // application to quit.
        QApplication::setQuitOnLastWindowClosed(false);
        s_pqt = this;
    }

    ~CUiQt() override
    {
        // Dialogs still registered are deleted before the application object, since widgets must
        // not outlive it.
        for (auto& l_entry : m_dialogs)
        {
            delete l_entry.second;
        }
        m_dialogs.clear();
        delete m_papp;
        s_pqt = nullptr;
    }

    EUIBACKEND Kind() const override { return UI_BACKEND_GUI; }

    int32_t MessageBox(const char* a_szText, const char* a_szCaption, uint32_t a_eButtons,
                       uint32_t a_eIcon) override
    {
        // Converted on the calling thread before the hop; the UI-thread lambda reads these
        // QStrings through its references.
        QString l_text = QString::fromUtf8(a_szText);
        QString l_caption = QString::fromUtf8(a_szCaption);
        return OnUi<int32_t>(
            [&]() -> int32_t
            {
                // Any icon value other than error or question shows no icon.
                QMessageBox::Icon l_icon = a_eIcon == UI_ICON_ERROR      ? QMessageBox::Critical
                                           : a_eIcon == UI_ICON_QUESTION ? QMessageBox::Question
                                                                         : QMessageBox::NoIcon;
                QMessageBox l_box(l_icon, l_caption, l_text,
                                  a_eButtons == UI_MB_YESNO ? (QMessageBox::Yes | QMessageBox::No)
                                                            : QMessageBox::Ok);
                // Users copy these texts into support requests.
                l_box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
                l_box.setTextFormat(Qt::PlainText);
                // The box runs its own modal loop, so queued calls and other events keep being
                // served while it is open.
                int l_iResult = l_box.exec();
                // For a yes/no box any result other than Yes, such as closing with Escape, counts
                // as No; other boxes always report OK.
                if (a_eButtons == UI_MB_YESNO)
                {
                    return l_iResult == QMessageBox::Yes ? UI_IDYES : UI_IDNO;
                }
                return UI_IDOK;
            });
    }

    bool FileOpen(const char* a_szDefaultExtension, const char* a_szInitialFile, const char* a_szDisplay,
                  const char* a_szPatterns, char* a_szPath, size_t a_sizetPath, char* a_szName,
                  size_t a_sizetName) override
    {
        QString l_initial = QString::fromUtf8(a_szInitialFile);
        // Qt separates the patterns of one filter by spaces: "*.fw;*.bin" becomes "*.fw *.bin".
        QString l_patterns = QString::fromUtf8(a_szPatterns).replace(QLatin1Char(';'), QLatin1Char(' '));
        QString l_display = QString::fromUtf8(a_szDisplay);
        QString l_suffix = QString::fromUtf8(a_szDefaultExtension);
        return OnUi<bool>(
            [&]() -> bool
            {
                QFileDialog l_dialog(nullptr);
                l_dialog.setFileMode(QFileDialog::ExistingFile);
                l_dialog.setAcceptMode(QFileDialog::AcceptOpen);
                l_dialog.setOption(QFileDialog::DontUseNativeDialog, true);
                // A display text already in the "(patterns)" form is the whole filter.
                l_dialog.setNameFilter(l_display.contains(l_patterns) ? l_display
                                                                      : l_display + " (" + l_patterns + ")");
                // A default extension given as "*.fwpkg" becomes "fwpkg", the form
                // setDefaultSuffix appends to a typed name without a suffix.
                if (l_suffix.startsWith(QLatin1String("*.")))
                {
                    l_suffix = l_suffix.mid(2);
                }
                l_dialog.setDefaultSuffix(l_suffix);
                QFileInfo l_info(l_initial);
                if (!l_initial.isEmpty())
                {
                    l_dialog.setDirectory(l_info.absolutePath());
                    // A name with a wildcard, such as "*.fwpkg", only chooses the directory and is
                    // not preselected.
                    if (!l_info.fileName().contains(QLatin1Char('*')))
                    {
                        l_dialog.selectFile(l_info.fileName());
                    }
                }
                // Cancel, or an accepted dialog with nothing selected, returns false and leaves
                // both buffers untouched.
                if (l_dialog.exec() != QDialog::Accepted || l_dialog.selectedFiles().isEmpty())
                {
                    return false;
                }
                QFileInfo l_chosen(l_dialog.selectedFiles().first());
                QByteArray l_path = l_chosen.absoluteFilePath().toUtf8();
                QByteArray l_name = l_chosen.fileName().toUtf8();
                // Rejects anything but a regular file, and names that do not fit with their
                // terminator: a 20-byte path needs a buffer of at least 21 bytes.
                if (!l_chosen.isFile() || static_cast<size_t>(l_path.size()) >= a_sizetPath ||
                    static_cast<size_t>(l_name.size()) >= a_sizetName)
                {
                    return false;
                }
                // Copies size + 1 bytes so the terminating null QByteArray keeps after its data
                // comes along.
                std::memcpy(a_szPath, l_path.constData(), static_cast<size_t>(l_path.size()) + 1);
                std::memcpy(a_szName, l_name.constData(), static_cast<size_t>(l_name.size()) + 1);
                return true;
            });
    }

    uint32_t DialogCreate(const ResDialogTemplate* a_ptemplate) override
    {
        return OnUi<uint32_t>(
            [&]() -> uint32_t
            {
                auto* l_pdialog = new CUiQtDialog(a_ptemplate);
                // Pre-increment makes ids start at 1 and count up, leaving 0 as the interface's
                // failure value.
                uint32_t l_u32Id = ++m_u32Last;
                m_dialogs[l_u32Id] = l_pdialog;
                // Otherwise the window stays hidden until DialogShow.
                if (a_ptemplate->bVisible)
                {
                    l_pdialog->SetShown(true);
                }
                return l_u32Id;
            });
    }

    void DialogDestroy(uint32_t a_u32Window) override
    {
        OnUi<int>(
            [&]() -> int
            {
                auto l_it = m_dialogs.find(a_u32Window);
                if (l_it != m_dialogs.end())
                {
                    // The widget is deleted before its id is erased; unknown ids are ignored.
                    delete l_it->second;
                    m_dialogs.erase(l_it);
                }
                return 0;
            });
    }

    void DialogSetTitle(uint32_t a_u32Window, const char* a_szText) override
    {
        QString l_text = QString::fromUtf8(a_szText);
        WithDialog(a_u32Window, [&](CUiQtDialog* a_p) { a_p->setWindowTitle(l_text); });
    }

    void DialogSetItemText(uint32_t a_u32Window, uint32_t a_u32ControlId, const char* a_szText) override
    {
        QString l_text = QString::fromUtf8(a_szText);
        WithDialog(a_u32Window, [&](CUiQtDialog* a_p) { a_p->SetItem(a_u32ControlId, l_text); });
    }

    void DialogShow(uint32_t a_u32Window, bool a_bShow) override
    {
        WithDialog(a_u32Window, [&](CUiQtDialog* a_p) { a_p->SetShown(a_bShow); });
    }

    void DialogToTop(uint32_t a_u32Window) override
    {
        WithDialog(a_u32Window,
                   [&](CUiQtDialog* a_p)
                   {
                       a_p->raise();
                       a_p->activateWindow();
                   });
    }

    void DialogCenter(uint32_t a_u32Window) override
    {
        WithDialog(a_u32Window,
                   [&](CUiQtDialog* a_p)
                   {
                       // Resizes to the layout first, so the centring below uses the final size.
                       a_p->adjustSize();
                       QScreen* l_pscreen = QGuiApplication::primaryScreen();
                       if (l_pscreen != nullptr)
                       {
                           QRect l_area = l_pscreen->availableGeometry();
                           // Available geometry leaves out panels; an area centred at (960, 520)
                           // and a dialog centre of (150, 60) move the dialog to (810, 460).
                           // Without a primary screen the position stays.
                           a_p->move(l_area.center() - a_p->rect().center());
                       }
                   });
    }

    void DialogRedraw(uint32_t a_u32Window) override
    {
        // repaint paints at once instead of scheduling a paint for the event loop.
        WithDialog(a_u32Window, [&](CUiQtDialog* a_p) { a_p->repaint(); });
    }

    void WaitCursor(bool a_bOn) override
    {
        OnUi<int>(
            [&]() -> int
            {
                // Qt stacks override cursors: each On pushes one and each Off pops one, so two On
                // calls need two Off calls; the null check makes an Off with nothing stacked do
                // nothing.
                if (a_bOn)
                {
                    QApplication::setOverrideCursor(Qt::WaitCursor);
                }
                else if (QApplication::overrideCursor() != nullptr)
                {
                    QApplication::restoreOverrideCursor();
                }
                return 0;
            });
    }

    // Blocks the UI thread until at least one event arrives, then handles the pending ones; the
    // blocking queued calls from OnUi run here, and a Wake from another thread makes it return.
    void Idle(uint32_t) override { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); }

    void Wake() override
    {
        // The dispatcher of the application's thread, so a call from any other thread wakes the UI
        // thread rather than the caller.
        QAbstractEventDispatcher* l_pdispatcher = QAbstractEventDispatcher::instance(m_papp->thread());
        if (l_pdispatcher != nullptr)
        {
            l_pdispatcher->wakeUp();
        }
    }

    // Looks up without OnUi, on the calling thread.
    QWidget* Window(uint32_t a_u32Window)
    {
        auto l_it = m_dialogs.find(a_u32Window);
        return l_it == m_dialogs.end() ? nullptr : l_it->second;
    }

private:
    // Runs a_f on the UI thread and returns its result; on that thread it calls directly, since a
    // blocking queued call to one's own thread would deadlock.
    template <typename T, typename F> T OnUi(F a_f)
    {
        if (QThread::currentThread() == m_papp->thread())
        {
            return a_f();
        }
        // T{} is what comes back if the queued call does not run.
        T l_result{};
        // The caller waits until the UI thread has run the lambda, so the captures by reference
        // stay valid throughout.
        QMetaObject::invokeMethod(
            m_papp, [&] { l_result = a_f(); }, Qt::BlockingQueuedConnection);
        return l_result;
    }

    // Runs a_f with the dialog widget on the UI thread and skips ids that are not registered; the
    // int result only satisfies OnUi.
    template <typename F> void WithDialog(uint32_t a_u32Window, F a_f)
    {
        OnUi<int>(
            [&]() -> int
            {
                auto l_it = m_dialogs.find(a_u32Window);
                if (l_it != m_dialogs.end())
                {
                    a_f(l_it->second);
                }
                return 0;
            });
    }

    QApplication* m_papp = nullptr;
    std::map<uint32_t, CUiQtDialog*> m_dialogs;
    uint32_t m_u32Last = 0;
};
} // namespace

IUiBackend* UiQtBackendCreate()
{
    // Without a display Qt would end the process; the terminal takes over instead.
    bool l_bPlatform = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    bool l_bDisplay =
        !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // QT_QPA_PLATFORM alone is enough, so an explicitly chosen platform is tried even without
    // DISPLAY or WAYLAND_DISPLAY.
    if (!l_bPlatform && !l_bDisplay)
    {
        return nullptr;
    }
    // A process has room for one application object; when one exists already, the terminal is
    // used.
    if (QApplication::instance() != nullptr)
    {
        return nullptr;
    }
    // nothrow turns an allocation failure into null, which callers treat like no window system.
    return new (std::nothrow) CUiQt();
}

QWidget* UiQtWindow(uint32_t a_u32Window)
{
    // Null before the back end exists, after it is destroyed, or for an unknown id.
    return s_pqt != nullptr ? s_pqt->Window(a_u32Window) : nullptr;
}

// The entry point of the back end when it is built as a plug-in, so that programs run in
// a terminal never load Qt.
extern "C" __attribute__((visibility("default"))) IUiBackend* VymUiQtBackendCreate()
{
    // The C linkage and default visibility keep this name findable by symbol lookup when the back
    // end is a shared plug-in.
    return UiQtBackendCreate();
}
