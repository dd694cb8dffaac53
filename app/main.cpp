#include "commandline.h"
#include "i18n.h"
#include "icons.h"
#include "mainwindow.h"
#include "nicreport.h"
#include "screenshot.h"
#include "startup.h"
#include "stylesheet.h"
#include "toolcatalog.h"

#include <QApplication>
#include <QFont>

namespace {

QStringList rawArguments(int argc, char *argv[])
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

} // namespace

int main(int argc, char *argv[])
{
    Platform::preloadFontConfiguration();
    // The headless modes must also run where no display exists; the choice precedes the platform.
    if (CommandLine::wantsHeadlessMode(rawArguments(argc, argv)))
        Platform::useOffscreenWithoutDisplay();

    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Corvale"));
    I18n::init();

    QGuiApplication::setApplicationDisplayName(I18n::tr(QStringLiteral("Corvale · 网络通讯助手")) + appVersionSuffix());
    QCoreApplication::setOrganizationName(QStringLiteral("Corvale"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    QFont font(QStringLiteral("Microsoft YaHei UI"), 9);
    font.setStyleStrategy(QFont::PreferAntialias);
    QApplication::setFont(font);
    QApplication::setWindowIcon(UiKit::makeIcon(IconId::Logo, QColor(0x1d, 0x4e, 0xd8), 32));

    const QStringList args = QCoreApplication::arguments();
    if (const auto language = CommandLine::optionValue(args, QStringLiteral("--language")))
        I18n::setLanguage(*language, false);

    if (CommandLine::wantsNicList(args))
        return printNicListJson();

    UiKit::installStyleSheetFixes(&app);
    // The first use of the fonts: as late as it can be, so fontconfig's start on its thread is over.
    Platform::installFontSubstitutions();
    MainWindow window;
    app.setStyleSheet(appStyleSheet());
    if (const auto shot = CommandLine::screenshotRequest(args))
        return runScreenshotMode(window, *shot);
    window.showMaximized();
    return QApplication::exec();
}
