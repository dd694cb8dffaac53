#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVariant>
#include <QWidget>

#include <initializer_list>

// What the page benchmarks share: their own settings folder, never the user's, and their shell
// peers. (Their controls are found as the tests find them, with TestSupport::findByTestId.)
namespace BenchPage {

// Points HOME and the XDG folders into home, names the application as the program does and
// selects the offscreen platform unless one is chosen; call before the application object exists.
inline void useOwnSettings(const QTemporaryDir &home)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Corvale"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvale"));
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/.local/share")));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The first of the peer's programs that is not on PATH, or null when all are there.
inline const char *missingTool(std::initializer_list<const char *> tools)
{
    for (const char *tool : tools) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return tool;
    }
    return nullptr;
}

// The peer of a page that shows a program's output: the same shell line with its output counted by
// a plain pipe. True when the shell ended normally; ms is its wall time, output what it printed.
inline bool runShellPeer(const QString &line, double *ms, QByteArray *output)
{
    QProcess p;
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line});
    const bool ok = p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit;
    *ms = clock.nsecsElapsed() / 1e6;
    *output = p.readAllStandardOutput().trimmed();
    return ok;
}

} // namespace BenchPage
