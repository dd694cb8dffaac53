#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QFile>
#include <QTemporaryDir>
#include <QVariant>
#include <QWidget>

// What the page benchmarks share: their own settings folder, never the user's, and the page's
// controls looked up as the tests find them.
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

// The first widget below root whose "testId" property is id.
template <typename T = QWidget>
T *byTestId(QWidget *root, const char *id)
{
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (w->property("testId").toString() == QLatin1String(id))
            return qobject_cast<T *>(w);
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
