#include "screenshot.h"

#include "dlgabout.h"
#include "dlgoptions.h"
#include "i18n.h"
#include "mainwindow.h"
#include "uistate.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

bool g_endProcessAfterCapture = false;

void failLine(const QString &message)
{
    std::fprintf(stderr, "corvale: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
}

// Maximised, as in a normal run; but a screen smaller than the window's minimum size (Qt's offscreen
// screen is 800 x 600) would squeeze the window below the size its layout is made for, so there it
// keeps its normal size.
void showForScreenshot(QWidget &window)
{
    const QScreen *screen = window.screen();
    const QSize available = screen ? screen->availableGeometry().size() : QSize();
    const QSize minimum = window.minimumSize();
    if (available.width() < minimum.width() || available.height() < minimum.height())
        window.show();
    else
        window.showMaximized();
}

} // namespace

bool captureScreenshot(QWidget *widget, const QString &path)
{
    const QPixmap shot = widget->grab(QRect(QPoint(0, 0), widget->size()));
    const bool saved = !shot.isNull() && shot.save(path);
    if (!saved)
        failLine(QStringLiteral("cannot save the screenshot to %1").arg(QFileInfo(path).absoluteFilePath()));
    if (g_endProcessAfterCapture) {
        // The run's work is done once the image is on disk: tearing down the window and its pages
        // costs more than the rest of the run. What the run wrote to the settings goes to disk first.
        UiState::sync();
        std::fflush(nullptr);
        std::_Exit(saved ? 0 : 1);
    }
    QCoreApplication::exit(saved ? 0 : 1);
    return saved;
}

bool isScreenshotDialog(const QString &name)
{
    return name == QLatin1String("options") || name == QLatin1String("about");
}

bool openDialogForScreenshot(MainWindow *window, const QString &name, const QString &path)
{
    QDialog *dlg = nullptr;
    if (name == QLatin1String("options"))
        dlg = new DlgOptions(window->visibleTools(), I18n::languageSetting(), window);
    else if (name == QLatin1String("about"))
        dlg = new DlgAbout(window);
    if (!dlg)
        return false;
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->show();
    // A child of the dialog, whatever the shot delay: closing the dialog by hand first cancels the
    // capture, and the window keeps running.
    auto *timer = new QTimer(dlg);
    timer->setObjectName(QLatin1String(DialogShotTimerName));
    timer->setSingleShot(true);
    timer->setInterval(600);
    QObject::connect(timer, &QTimer::timeout, dlg, [dlg, path] { captureScreenshot(dlg, path); });
    timer->start();
    return true;
}

int runScreenshotMode(MainWindow &window, const CommandLine::ScreenshotRequest &request)
{
    // Checked before anything is shown: an unknown dialog must not pass for a finished screenshot.
    if (request.dialog && !isScreenshotDialog(*request.dialog)) {
        failLine(QStringLiteral("unknown dialog \"%1\" (use options or about)").arg(*request.dialog));
        return 1;
    }
    g_endProcessAfterCapture = true;
    if (request.page)
        window.switchToPage(*request.page);
    if (request.sidebarVisible)
        window.setSidebarVisible(*request.sidebarVisible, false);
    showForScreenshot(window);
    if (request.dialog) {
        openDialogForScreenshot(&window, *request.dialog, request.path);
    } else {
        const QString path = request.path;
        QWidget *target = &window;
        QTimer::singleShot(request.delayMs, qApp, [target, path] { captureScreenshot(target, path); });
    }
    return QApplication::exec();
}
