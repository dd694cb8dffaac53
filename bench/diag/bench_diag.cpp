// The diagnostics page fed 2 MB of output without a line feed, next to the shell piping the same
// output into "wc -c", in the same run, rounds alternated.
//
//   bench_diag [MB] [rounds]      (default 2 MB, 3 rounds; needs /bin/sh, head, tr, wc)
//
// A fake "ping" first on PATH writes the bytes. Prints per round the page's time from Run to the
// footer line, the longest event-loop gap (aim < 100 ms), the peer's time and the ratio. Checked:
// the console ends with the written characters in bounded display lines, the peer counts every
// byte.

#include "benchpage.h"
#include "gapmeter.h"
#include "i18n.h"
#include "netdiagpage.h"
#include "testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>

namespace {

QString script(qint64 bytes)
{
    return QStringLiteral("head -c %1 /dev/zero | tr '\\0' a").arg(bytes);
}

struct Figures
{
    double ms = 0;
    qint64 gapMs = 0;
    bool ok = false;
};

Figures runPage()
{
    NetDiagPage page(NetDiagPage::Ping);
    page.resize(1100, 720);
    page.show();
    auto *run = TestSupport::findByTestId<QPushButton>(&page, "diagRun");
    auto *console = TestSupport::findByTestId<QPlainTextEdit>(&page, "diagOutput");
    auto *chip = TestSupport::findByTestId<QLabel>(&page, "diagState");
    QCoreApplication::processEvents();
    GapMeter gaps(1);
    QElapsedTimer clock;
    gaps.start();
    clock.start();
    run->click();
    while (!run->isEnabled() && clock.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    console->viewport()->repaint();
    Figures f;
    f.ms = clock.nsecsElapsed() / 1e6;
    f.gapMs = gaps.stop();
    const QStringList lines = console->toPlainText().split(QLatin1Char('\n'));
    // header, drop notice, output lines, blank, footer
    bool linesOk = lines.size() > 4;
    for (int i = 2; linesOk && i < lines.size() - 2; ++i)
        linesOk = lines.at(i).size() <= NetDiagPage::MaxLineChars && lines.at(i) == QString(lines.at(i).size(), QLatin1Char('a'));
    f.ok = linesOk && chip->text() == I18n::tr(QStringLiteral("完成"));
    return f;
}

Figures runPeer(qint64 bytes)
{
    Figures f;
    QByteArray out;
    f.ok = BenchPage::runShellPeer(script(bytes) + QStringLiteral(" | wc -c"), &f.ms, &out) && out.toLongLong() == bytes;
    return f;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    BenchPage::useOwnSettings(home);
    QApplication app(argc, argv);
    I18n::init();
    const qint64 bytes = qint64((argc > 1 ? QString::fromLatin1(argv[1]).toDouble() : 2.0) * 1000000);
    const int rounds = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 3;
    if (const char *tool = BenchPage::missingTool({"head", "tr", "wc"})) {
        std::fprintf(stderr, "peer tool missing: %s\n", tool);
        return 1;
    }

    QFile fake(home.filePath(QStringLiteral("ping")));
    if (!fake.open(QIODevice::WriteOnly))
        return 1;
    fake.write("#!/bin/sh\n" + script(bytes).toLatin1() + "\n");
    fake.close();
    fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", QFile::encodeName(home.path()) + ':' + qgetenv("PATH"));

    bool failed = false;
    std::printf("%lld bytes without a line feed\n%-6s %12s %12s %12s %8s\n", bytes, "round", "page ms", "page gap ms",
                "peer ms", "ratio");
    for (int round = 1; round <= rounds; ++round) {
        Figures page, peer;
        if (round % 2 == 0)
            peer = runPeer(bytes);
        page = runPage();
        if (round % 2 != 0)
            peer = runPeer(bytes);
        const bool ok = page.ok && peer.ok;
        failed |= !ok;
        std::printf("%-6d %12.1f %12lld %12.1f %8.1f%s\n", round, page.ms, page.gapMs, peer.ms,
                    page.ms / qMax(0.001, peer.ms), ok ? "" : "  CHECK FAILED");
        if (page.gapMs >= 100)
            std::printf("       aim missed: longest gap %lld ms (aim < 100 ms)\n", page.gapMs);
    }
    return failed ? 1 : 0;
}
