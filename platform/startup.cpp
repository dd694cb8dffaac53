#include "startup.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>
#include <QtGlobal>

#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
#include <fontconfig/fontconfig.h>
#include <future>
#define CV_FONTCONFIG 1
#endif

#ifdef Q_OS_WIN
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <cstdio>
#endif

namespace Platform {

bool hasDisplay()
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return true;
#else
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
#endif
}

bool useOffscreenWithoutDisplay()
{
    if (hasDisplay())
        return false;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}

#ifdef CV_FONTCONFIG
namespace {
std::future<void> &fontConfigLoad()
{
    static std::future<void> load;
    return load;
}
} // namespace
#endif

void preloadFontConfiguration()
{
#ifdef CV_FONTCONFIG
    // Fontconfig guards its own start: should Qt get there first, one of the two loads is dropped.
    if (!fontConfigLoad().valid())
        fontConfigLoad() = std::async(std::launch::async, [] { FcInit(); });
#endif
}

void installFontSubstitutions()
{
#ifdef CV_FONTCONFIG
    if (fontConfigLoad().valid())
        fontConfigLoad().wait();
#endif
#ifndef Q_OS_WIN
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    const QStringList installed = QFontDatabase().families();
    auto installedOf = [&installed](const QStringList &candidates) {
        QStringList found;
        for (const QString &c : candidates) {
            for (const QString &family : installed) {
                if (family.compare(c, Qt::CaseInsensitive) == 0) {
                    found << family;
                    break;
                }
            }
        }
        return found;
    };
    // A Latin font comes first for the interface font: a CJK font's Latin punctuation is full
    // width ("machine’ s", "“ + Group ”"). Chinese and Japanese characters, which it lacks, fall
    // back to the CJK fonts after it. The monospace list keeps a CJK monospace font last so Chinese
    // in logs still has glyphs.
    const QStringList uiFonts = {QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans"),
                                 QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                                 QStringLiteral("Source Han Sans SC"), QStringLiteral("Droid Sans Fallback")};
    const QStringList monoFonts = {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                                   QStringLiteral("Noto Sans Mono"), QStringLiteral("WenQuanYi Micro Hei Mono"),
                                   QStringLiteral("Noto Sans Mono CJK SC")};
    const struct {
        const char *family;
        const QStringList &candidates;
    } table[] = {
        {"Microsoft YaHei UI", uiFonts},
        {"Segoe UI", uiFonts},
        {"Consolas", monoFonts},
        {"Cascadia Mono", monoFonts},
    };
    for (const auto &row : table) {
        const QString family = QString::fromLatin1(row.family);
        if (!installedOf({family}).isEmpty())
            continue; // the real font is there
        const QStringList subs = installedOf(row.candidates);
        if (!subs.isEmpty())
            QFont::insertSubstitutions(family, subs);
    }
#endif
}

void prepareUtf8Stdout()
{
#ifdef Q_OS_WIN
    // A GUI-subsystem program has no standard output of its own when started from a console;
    // redirected output (a pipe or a file) is inherited and used as it is.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if ((out == nullptr || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        FILE *reopened = nullptr;
#ifdef _MSC_VER
        freopen_s(&reopened, "CONOUT$", "w", stdout);
#else
        reopened = freopen("CONOUT$", "w", stdout);
#endif
        Q_UNUSED(reopened)
    }
    SetConsoleOutputCP(CP_UTF8);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

} // namespace Platform
