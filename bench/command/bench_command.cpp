// The command runner page under a flood of output, next to the same command run by the shell
// with its output into a pipe that only counts it, in the same run, rounds alternated.
//
//   bench_command [rounds]        (default 3; needs /bin/sh, seq, yes, wc, timeout)
//
// Cases:
//   seq      "seq 1 300000" (2 MB, 300,000 lines) through the shell: time to the end of the run
//            with the log caught up, the longest event-loop gap, the line count (checked).
//   timeout  "yes" with a 3 s timeout: time until the run has ended (aim: the timeout plus the
//            1.5 s grace at most), the longest gap (Stop stays clickable), the count (checked > 0).
// The peer is the same line run by /bin/sh with its output through "wc -l".

#include "commandpage.h"
#include "benchpage.h"
#include "gapmeter.h"
#include "i18n.h"
#include "logview.h"
#include "testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>

#include <cstdio>

namespace {

struct Figures
{
    double ms = 0;
    qint64 gapMs = 0;
    qint64 lines = -1;
    bool ok = false;
};

void waitUntil(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The line count at the end of the summary ("... · 300000 行").
qint64 summaryLines(const QString &summary)
{
    static const QRegularExpression re(QStringLiteral("(\\d+)\\s*\\S*$"));
    const auto m = re.match(summary);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

Figures runPage(const QString &line, int timeoutSeconds, const QString &expectChip)
{
    CommandPage page;
    page.resize(1100, 720);
    page.show();
    auto *input = TestSupport::findByTestId<QLineEdit>(&page, "cmdInput");
    auto *run = TestSupport::findByTestId<QPushButton>(&page, "cmdRun");
    auto *chip = TestSupport::findByTestId<QLabel>(&page, "cmdState");
    auto *summary = TestSupport::findByTestId<QLabel>(&page, "cmdSummary");
    auto *log = TestSupport::findByTestId<UiKit::LogView>(&page, "cmdLog");
    TestSupport::findByTestId<QCheckBox>(&page, "cmdShell")->setChecked(true);
    TestSupport::findByTestId<QSpinBox>(&page, "cmdTimeout")->setValue(timeoutSeconds);
    QCoreApplication::processEvents();

    GapMeter gaps(1);
    QElapsedTimer clock;
    input->setText(line);
    gaps.start();
    clock.start();
    run->click();
    waitUntil([&] { return run->isEnabled(); }, 600000);
    // The run counts as done once its summary line is in the log.
    waitUntil([&] { return log->toPlainText().contains(summary->text()); }, 60000);
    Figures f;
    f.ms = clock.nsecsElapsed() / 1e6;
    f.gapMs = gaps.stop();
    f.lines = summaryLines(summary->text());
    f.ok = chip->text() == I18n::tr(expectChip) && log->toPlainText().contains(summary->text());
    return f;
}

Figures runPeer(const QString &line)
{
    Figures f;
    QByteArray out;
    f.ok = BenchPage::runShellPeer(QStringLiteral("{ %1; } | wc -l").arg(line), &f.ms, &out);
    f.lines = out.toLongLong();
    return f;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    BenchPage::useOwnSettings(home);
    QApplication app(argc, argv);
    I18n::init();
    const int rounds = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 3;

    if (const char *tool = BenchPage::missingTool({"seq", "yes", "wc", "timeout"})) {
        std::fprintf(stderr, "peer tool missing: %s\n", tool);
        return 1;
    }

    bool failed = false;
    std::printf("%-8s %5s %12s %12s %10s %12s %12s %8s\n", "case", "round", "page ms", "page gap ms", "page lines",
                "peer ms", "peer lines", "ratio");
    for (int round = 1; round <= rounds; ++round) {
        // Alternate who goes first, so neither side always meets a warm or a cold machine.
        const bool peerFirst = round % 2 == 0;

        Figures page, peer;
        if (peerFirst)
            peer = runPeer(QStringLiteral("seq 1 300000"));
        page = runPage(QStringLiteral("seq 1 300000"), 0, QStringLiteral("执行成功"));
        if (!peerFirst)
            peer = runPeer(QStringLiteral("seq 1 300000"));
        const bool seqOk = page.ok && peer.ok && page.lines == 300000 && peer.lines == 300000;
        failed |= !seqOk;
        std::printf("%-8s %5d %12.1f %12lld %10lld %12.1f %12lld %8.1f%s\n", "seq", round, page.ms,
                    page.gapMs, page.lines, peer.ms, peer.lines, page.ms / qMax(0.001, peer.ms),
                    seqOk ? "" : "  CHECK FAILED");
        if (page.gapMs >= 100)
            std::printf("         aim missed: longest gap %lld ms (aim < 100 ms)\n", page.gapMs);

        if (peerFirst)
            peer = runPeer(QStringLiteral("timeout 3 yes"));
        page = runPage(QStringLiteral("yes"), 3, QStringLiteral("已超时"));
        if (!peerFirst)
            peer = runPeer(QStringLiteral("timeout 3 yes"));
        const bool yesOk = page.ok && peer.ok && page.lines > 0 && peer.lines > 0;
        failed |= !yesOk;
        std::printf("%-8s %5d %12.1f %12lld %10lld %12.1f %12lld %8.2f%s\n", "timeout", round, page.ms,
                    page.gapMs, page.lines, peer.ms, peer.lines, page.ms / qMax(0.001, peer.ms),
                    yesOk ? "" : "  CHECK FAILED");
        if (page.gapMs >= 100 || page.ms > 3000 + 1500 + 500)
            std::printf("         aim missed: %.0f ms to end, longest gap %lld ms (aims: <= 5000 ms, < 100 ms)\n",
                        page.ms, page.gapMs);
    }
    return failed ? 1 : 0;
}
