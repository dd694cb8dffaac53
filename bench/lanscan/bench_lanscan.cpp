// LAN scanner sweep speed on loopback: hosts per second over 127.0.0.0/24 with a few listeners,
// next to nmap's TCP connect scan of the same addresses and ports in the same run; then the
// largest scan (a /20 of loopback addresses) with the longest stall of the event loop, which is
// what a user feels as a frozen window.
//
//   QT_QPA_PLATFORM=offscreen ./build/bench/lanscan/bench_lanscan [rounds]
//
// Name lookups are off on both sides (nmap -n), so nothing reaches a resolver.

#include "lanscanpage.h"
#include "testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Result
{
    double seconds = 0;
    qint64 maxStallMs = 0;
    QString online;
};

Result runScan(const QString &range, const QString &ports)
{
    LanScanPage page;
    page.resize(1100, 700);
    page.show();
    TestSupport::findByTestId<QCheckBox>(&page, "lanArp")->setChecked(false);
    TestSupport::findByTestId<QCheckBox>(&page, "lanResolve")->setChecked(false);
    TestSupport::findByTestId<QSpinBox>(&page, "lanTimeout")->setValue(300);
    TestSupport::findByTestId<QLineEdit>(&page, "lanRange")->setText(range);
    TestSupport::findByTestId<QLineEdit>(&page, "lanPorts")->setText(ports);

    // A 5 ms heartbeat: the largest gap between its beats is the longest the window stood still.
    QElapsedTimer beat;
    qint64 maxGap = 0;
    QTimer heart;
    QObject::connect(&heart, &QTimer::timeout, [&] {
        maxGap = std::max(maxGap, beat.restart());
    });

    QElapsedTimer clock;
    clock.start();
    beat.start();
    heart.start(5);
    TestSupport::findByTestId<QPushButton>(&page, "lanStart")->click();
    while (page.isRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    Result r;
    r.seconds = clock.elapsed() / 1000.0;
    r.maxStallMs = maxGap;
    r.online = TestSupport::findByTestId<QLabel>(&page, "lanSumOnline")->text();
    return r;
}

double runNmap(const QString &nmap, const QString &ports, QString *summary)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    p.start(nmap, {QStringLiteral("-n"), QStringLiteral("-sT"), QStringLiteral("-p"), ports,
                   QStringLiteral("--exclude"), QStringLiteral("127.0.0.0,127.0.0.255"),
                   QStringLiteral("127.0.0.0/24")});
    if (!p.waitForFinished(600000))
        return -1;
    const double seconds = clock.elapsed() / 1000.0;
    const QStringList lines = QString::fromLocal8Bit(p.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines)
        if (line.startsWith(QLatin1String("Nmap done")))
            *summary = line.trimmed();
    return seconds;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

    // Three listeners on their own loopback addresses; every other address refuses.
    std::vector<std::unique_ptr<QTcpServer>> servers;
    QStringList portList;
    for (const char *address : {"127.0.0.10", "127.0.0.20", "127.0.0.30"}) {
        auto server = std::make_unique<QTcpServer>();
        if (!server->listen(QHostAddress(QString::fromLatin1(address)), 0)) {
            std::fprintf(stderr, "cannot listen on %s\n", address);
            return 1;
        }
        portList << QString::number(server->serverPort());
        servers.push_back(std::move(server));
    }
    portList << QStringLiteral("9");
    const QString ports = portList.join(QLatin1Char(','));
    const int hosts24 = 254;

    std::printf("LAN scan of 127.0.0.0/24 (%d addresses), ports %s, concurrency 128, %d rounds\n",
                hosts24, qPrintable(ports), rounds);
    std::vector<double> ours;
    qint64 stall24 = 0;
    for (int i = 0; i < rounds; ++i) {
        const Result r = runScan(QStringLiteral("127.0.0.0/24"), ports);
        ours.push_back(r.seconds);
        stall24 = std::max(stall24, r.maxStallMs);
        if (r.online != QString::number(hosts24))
            std::printf("  warning: %s online instead of %d\n", qPrintable(r.online), hosts24);
    }
    std::sort(ours.begin(), ours.end());
    const double ourMedian = ours[ours.size() / 2];
    std::printf("  corvale      median %.3f s  %8.0f hosts/s  longest event-loop stall %lld ms\n", ourMedian,
                hosts24 / ourMedian, static_cast<long long>(stall24));

    const QString nmap = QStandardPaths::findExecutable(QStringLiteral("nmap"));
    if (nmap.isEmpty()) {
        std::printf("  nmap         not installed (apt-get install nmap)\n");
    } else {
        std::vector<double> theirs;
        QString summary;
        for (int i = 0; i < rounds; ++i)
            theirs.push_back(runNmap(nmap, ports, &summary));
        std::sort(theirs.begin(), theirs.end());
        const double median = theirs[theirs.size() / 2];
        std::printf("  nmap -n -sT  median %.3f s  %8.0f hosts/s  (%s)\n", median, hosts24 / median,
                    qPrintable(summary));
    }

    const Result big = runScan(QStringLiteral("127.0.0.0/20"), ports);
    std::printf("LAN scan of 127.0.0.0/20 (4094 addresses, the largest block): %.3f s  %.0f hosts/s  "
                "%s online  longest event-loop stall %lld ms\n",
                big.seconds, 4094 / big.seconds, qPrintable(big.online), static_cast<long long>(big.maxStallMs));
    return 0;
}
