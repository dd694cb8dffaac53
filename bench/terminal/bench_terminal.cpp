// Terminal throughput: 50 MB of typical shell output (`ls -lR --color=always /usr`, captured once
// and repeated) fed in 16 KB packets into the screen model, next to tmux (a terminal multiplexer
// that parses the same bytes into its own grid) running `cat` of the same file in a detached
// 120 x 32 session. Then the view: the cost of one full repaint of a 120 x 32 screen of text and
// of a flood through a shown view with repaints coalesced on its timer.
//
//   bench_terminal [megabytes]

#include "terminalscreen.h"
#include "terminalview.h"
#include "paintcounter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

namespace {

constexpr int kPacket = 16 * 1024;

long peakRssKb()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

QByteArray captureShellOutput(qint64 target)
{
    QProcess ls;
    ls.setProcessChannelMode(QProcess::SeparateChannels);
    ls.start(QStringLiteral("ls"), {QStringLiteral("-lR"), QStringLiteral("--color=always"), QStringLiteral("/usr")});
    ls.waitForFinished(120000);
    QByteArray once = ls.readAllStandardOutput();
    once.replace("\n", "\r\n"); // what a pty delivers
    QByteArray out;
    out.reserve(int(target + once.size()));
    while (out.size() < target && !once.isEmpty())
        out += once;
    out.truncate(int(target));
    return out;
}

int runQuiet(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(600000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

double mbps(qint64 bytes, qint64 ns)
{
    return ns > 0 ? (bytes / 1e6) / (ns / 1e9) : 0;
}

double feedModel(const QByteArray &data, int cols, int rows)
{
    TerminalScreen screen;
    screen.reset(cols, rows);
    QElapsedTimer t;
    t.start();
    for (int off = 0; off < data.size(); off += kPacket)
        screen.feed(QByteArray::fromRawData(data.constData() + off, std::min(kPacket, data.size() - off)));
    return mbps(data.size(), t.nsecsElapsed());
}

// tmux parses the output of `cat` into its own grid; the time runs from the session's start to
// its end, signalled through `tmux wait-for`.
double feedTmux(const QString &file, qint64 bytes, QString *why)
{
    const QString tmux = QStandardPaths::findExecutable(QStringLiteral("tmux"));
    if (tmux.isEmpty()) {
        *why = QStringLiteral("tmux not installed");
        return 0;
    }
    const QString socket = QStringLiteral("cvbench%1").arg(QCoreApplication::applicationPid());
    const QStringList base = {QStringLiteral("-L"), socket, QStringLiteral("-f"), QStringLiteral("/dev/null")};
    QElapsedTimer t;
    t.start();
    const int rc = runQuiet(tmux, base + QStringList{
        QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-x"), QStringLiteral("120"),
        QStringLiteral("-y"), QStringLiteral("32"),
        QStringLiteral("cat '%1'; tmux -L %2 wait-for -S cvdone").arg(file, socket)});
    const int waited = rc == 0 ? runQuiet(tmux, base + QStringList{QStringLiteral("wait-for"), QStringLiteral("cvdone")}) : -1;
    const qint64 ns = t.nsecsElapsed();
    runQuiet(tmux, base + QStringList{QStringLiteral("kill-server")});
    if (waited != 0) {
        *why = QStringLiteral("tmux did not run");
        return 0;
    }
    return mbps(bytes, ns);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 50;
    const QByteArray data = captureShellOutput(megabytes * 1000 * 1000);
    if (data.isEmpty()) {
        std::fprintf(stderr, "no shell output captured\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ls-lR.txt"));
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(data);
    }
    std::printf("input: %.1f MB of `ls -lR --color=always /usr`, CR LF line ends, %d-byte packets\n\n",
                data.size() / 1e6, kPacket);

    std::printf("%-44s %10s\n", "screen model", "MB/s");
    std::printf("%-44s %10.1f\n", "TerminalScreen 120 x 32", feedModel(data, 120, 32));
    std::printf("%-44s %10.1f\n", "TerminalScreen 250 x 80", feedModel(data, 250, 80));
    QString why;
    const double tmux = feedTmux(file, data.size(), &why);
    if (tmux > 0)
        std::printf("%-44s %10.1f\n", "tmux 120 x 32 (cat through its pty)", tmux);
    else
        std::printf("%-44s %10s  (%s)\n", "tmux", "-", qPrintable(why));
    std::printf("peak RSS after the model runs: %ld KB (input buffer included)\n\n", peakRssKb());

    // One full repaint of a screen full of text, CJK included.
    TerminalScreen screen;
    TerminalView view;
    view.setScreen(&screen);
    view.resize(120 * view.cellWidth(), 32 * view.cellHeight());
    view.updateGridSize();
    for (int r = 0; r < 40; ++r)
        screen.feed("drwxr-xr-x 2 root root 4096 Dec 19 01:27 \x1b[01;34mshare\x1b[0m  "
                    "\xe4\xb8\xad\xe6\x96\x87\xe6\x96\x87\xe4\xbb\xb6 -rw-r--r-- 1 root 77 notes.txt abcdefghij\r\n");
    QImage img(view.size(), QImage::Format_RGB32);
    const int frames = 200;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < frames; ++i)
        view.render(&img);
    std::printf("%-44s %10.2f ms\n", "full repaint, 120 x 32 cells with CJK", t.nsecsElapsed() / 1e6 / frames);

    // A flood through a shown view: each packet fed, a repaint requested, the event loop run.
    view.show();
    PaintCounter counter;
    const int &paints = counter.paints;
    view.installEventFilter(&counter);
    screen.reset(120, 32);
    t.restart();
    for (int off = 0; off < data.size(); off += kPacket) {
        screen.feed(QByteArray::fromRawData(data.constData() + off, std::min(kPacket, data.size() - off)));
        view.scheduleRepaint();
        QCoreApplication::processEvents();
    }
    const qint64 ns = t.nsecsElapsed();
    std::printf("%-44s %10.1f MB/s, %d repaints in %.0f ms\n", "flood through the shown view",
                mbps(data.size(), ns), paints, ns / 1e6);
    return 0;
}
