// Large responses through the API tester page, next to curl fetching the same body from the same
// server in the same run, rounds alternated.
//
//   bench_apipage [MB] [runs]        (default 20 MB, 3 runs; needs /usr/bin/python3 and curl)
//
// Bodies: MB of JSON, and one text line of 512 KB without a line feed. Prints per run: download
// time (send to reply finished), the time from the reply finishing to the body painted, the
// longest gap of the GUI event loop (aim < 100 ms), and peak memory; curl's time and peak memory
// for the same URL right after; then the formatter alone on the JSON bytes. Checked: the chip says
// 200 OK and the view starts as the body does; curl got every byte. A missing peer or a failed
// check exits non-zero.

#include "benchpage.h"
#include "gapmeter.h"
#include "apitestpage.h"
#include "jsonreindent.h"
#include "testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {

long peakRssKb()
{
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

bool waitForPort(quint16 port)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 15000) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        if (s.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    return false;
}

QByteArray fetch(const QString &url)
{
    QNetworkAccessManager nam;
    QNetworkReply *r = nam.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = r->readAll();
    delete r;
    return body;
}

// One curl run; false when curl did not get the expected number of bytes.
bool runCurl(const QString &curl, const QString &url, int run, qint64 expected)
{
    // curl's own peak, measured by time(1) around it: a child forked from this process would count
    // this process's memory as its own until it execs.
    const QString timeTool = QStandardPaths::findExecutable(QStringLiteral("time"), {QStringLiteral("/usr/bin")});
    {
        const QStringList args{QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                               QStringLiteral("-w"), QStringLiteral("%{time_total} %{size_download}"), url};
        QProcess c;
        if (timeTool.isEmpty())
            c.start(curl, args);
        else
            c.start(timeTool, QStringList{QStringLiteral("-f"), QStringLiteral("%M"), curl} + args);
        c.waitForFinished(120000);
        const QList<QByteArray> out = c.readAllStandardOutput().split(' ');
        const QByteArray peakKb = c.readAllStandardError().trimmed().split('\n').last();
        const QString peak = timeTool.isEmpty() ? QStringLiteral("n/a (no /usr/bin/time)")
                                                : QStringLiteral("%1 MB").arg(peakKb.toDouble() / 1024.0, 0, 'f', 1);
        std::printf("curl run %d: %.1f ms for %s bytes, peak RSS %s\n", run, out.value(0).toDouble() * 1000.0,
                    out.value(1).constData(), qPrintable(peak));
        return out.value(1).trimmed().toLongLong() == expected;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // Own settings and collection: never the user's.
    QTemporaryDir home;
    BenchPage::useOwnSettings(home);
    QApplication app(argc, argv);
    const int mb = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 20;
    const int runs = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 3;

    const quint16 port = freePort();
    QProcess peer;
    peer.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(CV_SOURCE_DIR "/tests/api/httppeer.py"), QString::number(port),
                home.path() + QStringLiteral("/record.jsonl")});
    if (!peer.waitForStarted() || !waitForPort(port)) {
        std::fprintf(stderr, "cannot start the HTTP peer\n");
        return 1;
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1/big/%2").arg(port).arg(mb);
    const QString longUrl = QStringLiteral("http://127.0.0.1:%1/long/524288").arg(port);
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        std::fprintf(stderr, "curl: not installed\n");
        return 1;
    }

    // Warms the peer's cache, so every run below gets the same bytes from memory.
    const QByteArray body = fetch(url);
    std::printf("body: %.1f MB of JSON from %s; 512 KB line from %s\n", body.size() / 1048576.0, qPrintable(url),
                qPrintable(longUrl));
    const long baseKb = peakRssKb();

    ApiTestPage page;
    page.resize(1280, 800);
    page.show();
    auto *address = TestSupport::findByTestId<QLineEdit>(&page, "apiUrl");
    auto *send = TestSupport::findByTestId<QPushButton>(&page, "apiSend");
    auto *view = TestSupport::findByTestId<QPlainTextEdit>(&page, "apiResponseBody");
    auto *chip = TestSupport::findByTestId<QLabel>(&page, "apiStatusChip");
    auto *nam = page.findChild<QNetworkAccessManager *>();
    QElapsedTimer clock;
    qint64 finishedAt = -1;
    // The manager's signal comes before the page's own handler of the same reply.
    QObject::connect(nam, &QNetworkAccessManager::finished, [&] { finishedAt = clock.nsecsElapsed(); });

    bool failed = false;
    GapMeter gaps(5);
    std::printf("%-6s %-6s %12s %20s %12s %10s\n", "body", "run", "download ms", "finished->shown ms", "max gap ms",
                "peak MB");
    struct Case
    {
        const char *name;
        QString url;
        qint64 bytes;
        QString starts;
    };
    const QVector<Case> cases{{"json", url, body.size(), QStringLiteral("{\n    \"items\": [")},
                              {"line", longUrl, 524288, QString(64, QLatin1Char('x'))}};
    for (int run = 1; run <= runs; ++run) {
        for (const Case &c : cases) {
            // Alternated: curl first in even rounds.
            if (run % 2 == 0)
                failed |= !runCurl(curl, c.url, run, c.bytes);
            address->setText(c.url);
            gaps.start();
            clock.start();
            send->click();
            while (!send->isEnabled())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            view->viewport()->repaint();
            const qint64 shownAt = clock.nsecsElapsed();
            // Let whatever is queued behind the handler run too before reading the longest stall.
            QElapsedTimer tail;
            tail.start();
            while (tail.elapsed() < 300)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            const qint64 maxGap = gaps.stop();
            const bool ok = chip->text() == QLatin1String("200 OK") && view->toPlainText().startsWith(c.starts);
            failed |= !ok;
            std::printf("%-6s %-6d %12.1f %20.1f %12lld %10.1f%s\n", c.name, run, finishedAt / 1e6,
                        (shownAt - finishedAt) / 1e6, maxGap, peakRssKb() / 1024.0, ok ? "" : "  CHECK FAILED");
            if (maxGap >= 100)
                std::printf("       aim missed: longest gap %lld ms (aim < 100 ms)\n", maxGap);
            if (run % 2 != 0)
                failed |= !runCurl(curl, c.url, run, c.bytes);
        }
    }
    std::printf("page: peak RSS %.1f MB (%.1f MB before the page was built)\n", peakRssKb() / 1024.0,
                baseKb / 1024.0);

    QElapsedTimer t;
    t.start();
    bool ok = false;
    bool cut = false;
    // The page shows at most 512 KB of the laid-out text.
    const QByteArray shown = reindentJson(body, &ok, 1 << 19, &cut);
    const qint64 capped = t.nsecsElapsed();
    t.restart();
    const QByteArray full = reindentJson(body, &ok);
    const qint64 whole = t.nsecsElapsed();
    std::printf("formatter alone: %.1f ms checking all of it and laying out the first %.2f MB; "
                "%.1f ms for all %.1f MB of laid-out text (copy)\n",
                capped / 1e6, shown.size() / 1048576.0, whole / 1e6, full.size() / 1048576.0);

    peer.kill();
    peer.waitForFinished();
    return failed ? 1 : 0;
}
