// TCP connect probes per second on 127.0.0.1: a block of ports with listeners on some of them
// (the rest refuse), probed by PortProber at several concurrencies and by the full page (table,
// tiles and all), next to nmap's connect scan of the same ports in the same run. Also times the
// target parser on the largest host field a user can type.
//
//     bench_porttest [first port = 21000] [port count = 4000] [open every n-th = 40] [rounds = 3]
//
// nmap is looked up on PATH; without it the peer figure is left out.

#include "i18n.h"
#include "portprober.h"
#include "porttargets.h"
#include "porttestpage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QVariant>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

template <typename Pred>
bool spinUntil(Pred done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

struct Run
{
    double seconds = 0;
    int open = 0;
    int reported = 0;
};

Run proberRun(const QVector<PortTarget> &targets, int concurrency)
{
    PortProber prober;
    prober.setConcurrency(concurrency);
    Run run;
    QObject::connect(&prober, &PortProber::probeReported, [&run](const PortProbeResult &r) {
        ++run.reported;
        run.open += r.status == PortTestStatus::Open;
    });
    bool finished = false;
    QObject::connect(&prober, &PortProber::finished, [&finished] { finished = true; });
    QElapsedTimer t;
    t.start();
    prober.start(targets, 2000);
    spinUntil([&] { return finished; }, 120000);
    run.seconds = t.nsecsElapsed() / 1e9;
    return run;
}

QWidget *byTestId(QWidget *root, const char *id)
{
    for (QWidget *w : root->findChildren<QWidget *>())
        if (w->property("testId").toString() == QLatin1String(id))
            return w;
    return nullptr;
}

Run pageRun(int first, int count, int concurrency)
{
    PortTestPage page;
    page.resize(1280, 720);
    page.show();
    qobject_cast<QLineEdit *>(byTestId(&page, "portHost"))->setText(QStringLiteral("127.0.0.1"));
    qobject_cast<QLineEdit *>(byTestId(&page, "portList"))->setText(QStringLiteral("%1-%2").arg(first).arg(first + count - 1));
    qobject_cast<QSpinBox *>(byTestId(&page, "portConcurrency"))->setValue(concurrency);
    auto *stop = qobject_cast<QPushButton *>(byTestId(&page, "portStop"));
    QElapsedTimer t;
    t.start();
    qobject_cast<QPushButton *>(byTestId(&page, "portStart"))->click();
    spinUntil([&] { return !stop->isEnabled(); }, 120000);
    Run run;
    run.seconds = t.nsecsElapsed() / 1e9;
    run.reported = count;
    run.open = qobject_cast<QLabel *>(byTestId(&page, "portSumOpen"))->text().toInt();
    return run;
}

Run nmapRun(const QString &nmap, int first, int count)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(nmap, {QStringLiteral("-sT"), QStringLiteral("-n"), QStringLiteral("-Pn"), QStringLiteral("-p"),
                   QStringLiteral("%1-%2").arg(first).arg(first + count - 1), QStringLiteral("-oG"), QStringLiteral("-"),
                   QStringLiteral("127.0.0.1")});
    p.waitForFinished(300000);
    Run run;
    run.seconds = t.nsecsElapsed() / 1e9;
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    run.open = int(out.count(QStringLiteral("/open/")));
    run.reported = count;
    return run;
}

void print(const char *name, const Run &r)
{
    std::printf("  %-34s %8.3f s  %9.0f probes/s  open %d\n", name, r.seconds, r.reported / r.seconds, r.open);
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int first = argc > 1 ? std::atoi(argv[1]) : 21000;
    const int count = argc > 2 ? std::atoi(argv[2]) : 4000;
    const int every = argc > 3 ? std::atoi(argv[3]) : 40;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 3;

    std::vector<std::unique_ptr<QTcpServer>> servers;
    QVector<PortTarget> targets;
    for (int port = first; port < first + count; ++port) {
        targets.append({QStringLiteral("127.0.0.1"), port});
        if ((port - first) % every == 0) {
            auto s = std::make_unique<QTcpServer>();
            if (s->listen(QHostAddress::LocalHost, quint16(port)))
                servers.push_back(std::move(s));
        }
    }
    // Accepted connections are dropped at once, so the listeners' queues never fill.
    for (auto &s : servers)
        QObject::connect(s.get(), &QTcpServer::newConnection, s.get(), [srv = s.get()] {
            while (QTcpSocket *c = srv->nextPendingConnection())
                c->deleteLater();
        });
    std::printf("127.0.0.1 ports %d-%d: %d targets, %zu listening\n", first, first + count - 1, count, servers.size());

    I18n::init();
    const QString nmap = QStandardPaths::findExecutable(QStringLiteral("nmap"));
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d\n", round);
        print("PortProber, concurrency 32", proberRun(targets, 32));
        print("PortProber, concurrency 128", proberRun(targets, 128));
        I18n::setLanguage(QStringLiteral("zh_CN"), false);
        print("PortTestPage, conc. 128, zh_CN", pageRun(first, count, 128));
        // Any other language retranslates the page's texts in place every 600 ms.
        I18n::setLanguage(QStringLiteral("en"), false);
        print("PortTestPage, conc. 128, en", pageRun(first, count, 128));
        if (!nmap.isEmpty())
            print("nmap -sT -n -Pn (default timing)", nmapRun(nmap, first, count));
    }
    if (nmap.isEmpty())
        std::printf("nmap not found: no peer figure\n");

    // The parser on the longest host field (QLineEdit keeps 32767 characters): pieces that each
    // name some 4000 ports, all of them repeats after the first piece; once with one port text
    // repeated, once with a different text in every piece.
    for (const bool varied : {false, true}) {
        QString field;
        for (int i = 1; field.size() + 12 < 32767; ++i)
            field += varied ? QStringLiteral("h:1-%1;").arg(4096 - i) : QStringLiteral("h:1-4095;");
        QElapsedTimer t;
        t.start();
        const int n = PortTargets::buildTargets(field, QString()).size();
        std::printf("buildTargets, %d-char host field of %d pieces (%s port texts): %d targets in %.1f ms\n",
                    int(field.size()), int(field.count(QLatin1Char(';'))), varied ? "varied" : "repeated", n,
                    t.nsecsElapsed() / 1e6);
    }
    return 0;
}
