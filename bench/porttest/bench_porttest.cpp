// TCP connect probes per second on 127.0.0.1: ports of our own, every n-th with a listener and
// the rest bound without listening (so they refuse, and no other program's port is touched),
// probed by PortProber at two concurrencies and by the full page (table, tiles and all), next to
// nmap's connect scan of the same ports in the same run. Also times the target parser on the
// largest host field a user can type.
//
//     bench_porttest [port count = 4000] [open every n-th = 40] [rounds = 3]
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
#include <QTableWidget>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QVariant>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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
    double settleMs = -1;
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

// A port on 127.0.0.1 that refuses: bound, never listening. Returns the descriptor (kept open).
int closedPort(quint16 *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        std::perror("bind");
        std::exit(1);
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

Run pageRun(const QString &portList, int count, int concurrency)
{
    PortTestPage page;
    page.resize(1280, 720);
    page.show();
    qobject_cast<QLineEdit *>(byTestId(&page, "portHost"))->setText(QStringLiteral("127.0.0.1"));
    qobject_cast<QLineEdit *>(byTestId(&page, "portList"))->setText(portList);
    qobject_cast<QSpinBox *>(byTestId(&page, "portConcurrency"))->setValue(concurrency);
    auto *stop = qobject_cast<QPushButton *>(byTestId(&page, "portStop"));
    QElapsedTimer t;
    t.start();
    qobject_cast<QPushButton *>(byTestId(&page, "portStart"))->click();
    spinUntil([&] { return !stop->isEnabled(); }, 120000);
    Run run;
    run.seconds = t.nsecsElapsed() / 1e9;
    // What the finished table still costs: a full pass of the in-place retranslation and one
    // sizing of the columns (the page does that after changes, at most four times a second).
    QElapsedTimer settle;
    settle.start();
    I18n::translateWidgetTree(&page);
    QCoreApplication::processEvents();
    page.findChild<QTableWidget *>()->resizeColumnsToContents();
    run.settleMs = settle.nsecsElapsed() / 1e6;
    run.reported = count;
    run.open = qobject_cast<QLabel *>(byTestId(&page, "portSumOpen"))->text().toInt();
    return run;
}

Run nmapRun(const QString &nmap, const QString &portList, int count)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(nmap, {QStringLiteral("-sT"), QStringLiteral("-n"), QStringLiteral("-Pn"), QStringLiteral("-p"),
                   portList, QStringLiteral("-oG"), QStringLiteral("-"),
                   QStringLiteral("127.0.0.1")});
    p.waitForFinished(300000);
    Run run;
    run.seconds = t.nsecsElapsed() / 1e9;
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    run.open = int(out.count(QStringLiteral("/open/")));
    if (p.exitCode() != 0 || run.open == 0)
        std::fprintf(stderr, "nmap: %s\n%s\n", p.readAllStandardError().left(400).constData(), qPrintable(out.right(600)));
    run.reported = count;
    return run;
}

void print(const char *name, const Run &r)
{
    std::printf("  %-34s %8.3f s  %9.0f probes/s  open %d", name, r.seconds, r.reported / r.seconds, r.open);
    if (r.settleMs >= 0)
        std::printf("  (then %.0f ms to size and retranslate the table)", r.settleMs);
    std::printf("\n");
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 4000;
    const int every = argc > 2 ? std::atoi(argv[2]) : 40;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;

    std::vector<std::unique_ptr<QTcpServer>> servers;
    std::vector<int> closedFds;
    QVector<int> ports;
    for (int i = 0; i < count; ++i) {
        if (i % every == 0) {
            auto s = std::make_unique<QTcpServer>();
            if (!s->listen(QHostAddress::LocalHost)) {
                std::fprintf(stderr, "listen failed\n");
                return 1;
            }
            ports << s->serverPort();
            // Accepted connections are dropped at once, so the listener's queue never fills.
            QObject::connect(s.get(), &QTcpServer::newConnection, s.get(), [srv = s.get()] {
                while (QTcpSocket *c = srv->nextPendingConnection())
                    c->deleteLater();
            });
            servers.push_back(std::move(s));
        } else {
            quint16 port = 0;
            closedFds.push_back(closedPort(&port));
            ports << port;
        }
    }
    std::sort(ports.begin(), ports.end());
    QStringList portTexts;
    QVector<PortTarget> targets;
    for (int p : ports) {
        portTexts << QString::number(p);
        targets.append({QStringLiteral("127.0.0.1"), p});
    }
    const QString portList = portTexts.join(QLatin1Char(','));
    std::printf("127.0.0.1: %d ports of our own, %zu listening, %zu refusing\n", count, servers.size(),
                closedFds.size());

    I18n::init();
    const QString nmap = QStandardPaths::findExecutable(QStringLiteral("nmap"));
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d\n", round);
        print("PortProber, concurrency 32", proberRun(targets, 32));
        print("PortProber, concurrency 128", proberRun(targets, 128));
        I18n::setLanguage(QStringLiteral("zh_CN"), false);
        print("PortTestPage, conc. 128, zh_CN", pageRun(portList, count, 128));
        // Any other language retranslates the page's texts in place every 600 ms.
        I18n::setLanguage(QStringLiteral("en"), false);
        print("PortTestPage, conc. 128, en", pageRun(portList, count, 128));
        if (!nmap.isEmpty())
            print("nmap -sT -n -Pn (default timing)", nmapRun(nmap, portList, count));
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
    for (int fd : closedFds)
        ::close(fd);
    return 0;
}
