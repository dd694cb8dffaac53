// TCP connect probes per second, next to nmap's connect scan of the same ports in the same run, in
// a network namespace of the bench's own (unshare --net, only loopback, up): the machine's own
// interfaces and other programs' ports are never touched. Ports PortBase.. PortBase+count-1 of
// 127.0.0.1 are ours; every n-th has a listener, the rest refuse. Rounds alternate which side goes
// first; each pair prints the ratio, and the medians of the ratios close the run. Probed by
// PortProber alone and by the full page (table, tiles and all), both at nmap's parallelism. Also
// times the target parser on the largest host field a user can type.
//
// How the two sides are timed: nmap from its process start to its exit, as a user waits for it;
// that includes its start-up (loading, its service tables), measured in the same round as a scan
// of one closed port and printed beside it, with the ratio against nmap less that start-up. Ours
// from the click on Start (or PortProber::start) to the end of the run, inside a running event
// loop as in the window; the page was built and shown before, as it is when a user clicks.
//
// Checks (exit status 1 when one fails): running as root (for the namespace); nmap and ip are on
// PATH; every run, ours and nmap's, found exactly the set of ports that listen.
//
// Peers: nmap (Debian package nmap; apt-get install nmap, as root), ip (iproute2), unshare
// (util-linux).
//
//     sudo bench_porttest [port count = 4096] [open every n-th = 40] [rounds = 3] [parallelism = 128]

#include "i18n.h"
#include "portprober.h"
#include "porttargets.h"
#include "porttestpage.h"
#include "testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariant>
#include <QWindow>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Below the ephemeral range (32768 and up): no probe can connect to itself.
constexpr int PortBase = 20000;

// The listeners are plain descriptors that nobody accepts on while a run goes: the system completes
// the handshakes for either side alike, and this process spends nothing on them meanwhile (nmap's
// connections would otherwise wait while ours were accepted in our own thread). Between runs the
// queues are emptied.
std::vector<int> g_listeners;

bool listenOn(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(quint16(port));
    const int one = 1;
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0
        || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 1024) != 0) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    g_listeners.push_back(fd);
    return true;
}

void drainListeners()
{
    for (const int fd : g_listeners) {
        for (int c; (c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            ::close(c);
    }
}

// Calls start from inside a running event loop, as a click in the window comes (so deferred
// deletions are carried out as the run goes, as they are there), and returns when done is called or
// after timeoutMs.
template <typename Start>
void runInLoop(Start start, QEventLoop &loop, int timeoutMs)
{
    QTimer::singleShot(0, &loop, start);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
}

// Quits the loop when its object is disabled.
class QuitWhenDisabled : public QObject
{
public:
    QuitWhenDisabled(QWidget *watched, QEventLoop *loop) : m_loop(loop) { watched->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange && !static_cast<QWidget *>(watched)->isEnabled())
            m_loop->quit();
        return false;
    }

private:
    QEventLoop *m_loop;
};

// CPU seconds (user and system) of this process, or of its finished children.
double cpuSeconds(int who)
{
    rusage use{};
    ::getrusage(who, &use);
    return use.ru_utime.tv_sec + use.ru_stime.tv_sec + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

struct Run
{
    double seconds = 0;
    double cpu = 0; // CPU seconds the run took, user and system: the machine's other load counts less
    QSet<int> open;
    int reported = 0;
    double settleMs = -1;
    double retranslateMs = -1; // of which the retranslation pass
    QVector<int> refusedMs; // the time column of refused ports
};

Run proberRun(const QVector<PortTarget> &targets, int concurrency)
{
    PortProber prober;
    prober.setConcurrency(concurrency);
    Run run;
    QObject::connect(&prober, &PortProber::probeReported, [&run](const PortProbeResult &r) {
        ++run.reported;
        if (r.status == PortTestStatus::Open)
            run.open.insert(r.port);
    });
    QEventLoop loop;
    QObject::connect(&prober, &PortProber::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QElapsedTimer t;
    double cpu = 0;
    runInLoop([&] {
        cpu = cpuSeconds(RUSAGE_SELF);
        t.start();
        prober.start(targets, 2000);
    }, loop, 120000);
    run.seconds = t.nsecsElapsed() / 1e9;
    run.cpu = cpuSeconds(RUSAGE_SELF) - cpu;
    drainListeners();
    return run;
}

Run pageRun(const QString &portList, int concurrency)
{
    PortTestPage page;
    page.resize(1280, 720);
    page.show();
    qobject_cast<QLineEdit *>(TestSupport::findByTestId(&page, "portHost"))->setText(QStringLiteral("127.0.0.1"));
    qobject_cast<QLineEdit *>(TestSupport::findByTestId(&page, "portList"))->setText(portList);
    qobject_cast<QSpinBox *>(TestSupport::findByTestId(&page, "portConcurrency"))->setValue(concurrency);
    auto *stop = qobject_cast<QPushButton *>(TestSupport::findByTestId(&page, "portStop"));
    // Shown and painted before the click, as the window is when a user clicks.
    QElapsedTimer shown;
    shown.start();
    while ((!page.windowHandle() || !page.windowHandle()->isExposed()) && shown.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QEventLoop loop;
    QuitWhenDisabled quit(stop, &loop);
    QElapsedTimer t;
    double cpu = 0;
    runInLoop([&] {
        cpu = cpuSeconds(RUSAGE_SELF);
        t.start();
        qobject_cast<QPushButton *>(TestSupport::findByTestId(&page, "portStart"))->click();
    }, loop, 120000);
    Run run;
    run.seconds = t.nsecsElapsed() / 1e9;
    run.cpu = cpuSeconds(RUSAGE_SELF) - cpu;
    // What the finished table still costs: a full pass of the in-place retranslation and one
    // sizing of the columns (the page does that after changes, at most four times a second).
    QElapsedTimer settle;
    settle.start();
    I18n::translateWidgetTree(&page);
    run.retranslateMs = settle.nsecsElapsed() / 1e6;
    QCoreApplication::processEvents();
    auto *table = qobject_cast<QTableWidget *>(TestSupport::findByTestId(&page, "portTable"));
    table->resizeColumnsToContents();
    run.settleMs = settle.nsecsElapsed() / 1e6;
    // The open set as the table holds it: the port and status are item data of their cells.
    for (int row = 0; row < table->rowCount(); ++row) {
        ++run.reported;
        const int status = table->item(row, 3)->data(Qt::UserRole).toInt();
        if (status == int(PortTestStatus::Open))
            run.open.insert(table->item(row, 1)->data(Qt::UserRole).toInt());
        else if (status == int(PortTestStatus::Closed))
            run.refusedMs << table->item(row, 4)->text().section(QLatin1Char(' '), 0, 0).toInt();
    }
    drainListeners();
    return run;
}

Run nmapRun(const QString &nmap, const QString &portList, int parallelism)
{
    QProcess p;
    const double cpu = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer t;
    t.start();
    p.start(nmap, {QStringLiteral("-sT"), QStringLiteral("-n"), QStringLiteral("-Pn"),
                   QStringLiteral("--min-parallelism"), QString::number(parallelism),
                   QStringLiteral("--max-parallelism"), QString::number(parallelism), QStringLiteral("-p"), portList,
                   QStringLiteral("-oG"), QStringLiteral("-"), QStringLiteral("127.0.0.1")});
    p.waitForFinished(300000);
    Run run;
    run.seconds = t.nsecsElapsed() / 1e9;
    run.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu;
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    // Every port ends up in the report, as open or (in the summary line) among the closed ones.
    run.reported = int(out.count(QStringLiteral("/open/tcp"))) + int(QRegularExpression(QStringLiteral("Ignored State: closed \\((\\d+)\\)")).match(out).captured(1).toInt());
    static const QRegularExpression open(QStringLiteral("(\\d+)/open/tcp"));
    for (auto it = open.globalMatch(out); it.hasNext();)
        run.open.insert(it.next().captured(1).toInt());
    if (p.exitCode() != 0)
        std::fprintf(stderr, "nmap: %s\n", p.readAllStandardError().left(400).constData());
    drainListeners();
    return run;
}

bool sameSet(const char *name, const Run &r, const QSet<int> &expected)
{
    if (r.open == expected)
        return true;
    QList<int> missing = (expected - r.open).values();
    QList<int> extra = (r.open - expected).values();
    std::sort(missing.begin(), missing.end());
    std::sort(extra.begin(), extra.end());
    std::printf("  CHECK FAILED (%s): %d open, %d expected; missing", name, int(r.open.size()), int(expected.size()));
    for (int i = 0; i < missing.size() && i < 10; ++i)
        std::printf(" %d", missing.at(i));
    std::printf("; extra");
    for (int i = 0; i < extra.size() && i < 10; ++i)
        std::printf(" %d", extra.at(i));
    std::printf("\n");
    return false;
}

void print(const char *name, const Run &r, const Run *peer, double peerStartup = 0)
{
    std::printf("  %-32s %8.3f s (cpu %.3f s)  %9.0f probes/s  open %d", name, r.seconds, r.cpu,
                r.reported / r.seconds, int(r.open.size()));
    if (peer)
        std::printf("  time/nmap %.2f (%.2f less its start-up)", r.seconds / peer->seconds,
                    r.seconds / std::max(1e-6, peer->seconds - peerStartup));
    if (r.settleMs >= 0)
        std::printf("  (then %.0f ms to size and retranslate the table, %.0f ms of it the retranslation pass)",
                    r.settleMs, r.retranslateMs);
    if (!r.refusedMs.isEmpty()) {
        QVector<int> ms = r.refusedMs;
        std::sort(ms.begin(), ms.end());
        std::printf("  refused shown as median %d ms, max %d ms", ms.at(ms.size() / 2), ms.last());
    }
    std::printf("\n");
}

bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // The namespace first: the bench runs itself again inside one.
    if (!qEnvironmentVariableIsSet("CV_BENCH_NETNS")) {
        if (::geteuid() != 0) {
            std::fprintf(stderr, "bench_porttest needs root for its network namespace (unshare --net)\n");
            return 1;
        }
        qputenv("CV_BENCH_NETNS", "1");
        std::vector<char *> args{const_cast<char *>("unshare"), const_cast<char *>("--net")};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execvp("unshare", args.data());
        std::perror("unshare");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The page keeps its history in the settings store: a throw-away home keeps the user's own.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 4096;
    const int every = argc > 2 ? std::atoi(argv[2]) : 40;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    const int parallelism = argc > 4 ? std::atoi(argv[4]) : 128;

    const QString nmap = QStandardPaths::findExecutable(QStringLiteral("nmap"));
    if (nmap.isEmpty()) {
        std::fprintf(stderr, "nmap is not on PATH: apt-get install nmap (as root)\n");
        return 1;
    }
    if (!run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")})) {
        std::fprintf(stderr, "could not bring loopback up in the namespace (ip link set lo up)\n");
        return 1;
    }

    QSet<int> expected;
    QStringList portTexts;
    QVector<PortTarget> targets;
    for (int i = 0; i < count; ++i) {
        const int port = PortBase + i;
        if (i % every == 0) {
            if (!listenOn(port)) {
                std::fprintf(stderr, "listen on %d failed\n", port);
                return 1;
            }
            expected.insert(port);
        }
        portTexts << QString::number(port);
        targets.append({QStringLiteral("127.0.0.1"), port});
    }
    const QString portList = QStringLiteral("%1-%2").arg(PortBase).arg(PortBase + count - 1);
    std::printf("127.0.0.1 in a namespace of its own: %d ports, %d listening; parallelism %d on both sides\n",
                count, int(expected.size()), parallelism);

    I18n::init();
    bool ok = true;
    // For a profiler: CV_BENCH_ONLY=engine or page repeats that side alone, without nmap.
    const QByteArray only = qgetenv("CV_BENCH_ONLY");
    if (!only.isEmpty()) {
        for (int round = 1; round <= rounds; ++round) {
            const Run r = only == "page" ? pageRun(portList, parallelism) : proberRun(targets, parallelism);
            print(only.constData(), r, nullptr);
            ok = sameSet(only.constData(), r, expected) && ok;
        }
        return ok ? 0 : 1;
    }
    // One closed port: what nmap takes to start and stop around a scan.
    const QString startupPort = QString::number(PortBase + 1);
    QVector<double> engineRatios, zhRatios, enRatios;
    for (int round = 1; round <= rounds; ++round) {
        const bool nmapFirst = round % 2;
        std::printf("round %d (%s first)\n", round, nmapFirst ? "nmap" : "ours");
        Run peer;
        double startup = 0;
        if (nmapFirst) {
            startup = nmapRun(nmap, startupPort, 1).seconds;
            peer = nmapRun(nmap, portList, parallelism);
        }
        const Run engine = proberRun(targets, parallelism);
        I18n::setLanguage(QStringLiteral("zh_CN"), false);
        const Run pageZh = pageRun(portList, parallelism);
        // Any other language retranslates the page's texts in place every 600 ms.
        I18n::setLanguage(QStringLiteral("en"), false);
        const Run pageEn = pageRun(portList, parallelism);
        if (!nmapFirst) {
            peer = nmapRun(nmap, portList, parallelism);
            startup = nmapRun(nmap, startupPort, 1).seconds;
        }
        print("nmap -sT -n -Pn", peer, nullptr);
        std::printf("  %-32s %8.3f s\n", "nmap start-up (1 port)", startup);
        print("PortProber", engine, &peer, startup);
        print("PortTestPage, zh_CN", pageZh, &peer, startup);
        print("PortTestPage, en", pageEn, &peer, startup);
        engineRatios << engine.seconds / peer.seconds;
        zhRatios << pageZh.seconds / peer.seconds;
        enRatios << pageEn.seconds / peer.seconds;
        for (const Run *r : {&pageZh, &pageEn}) {
            if (r->seconds > 1.5 * peer.seconds)
                std::printf("  aim missed: the page took %.2f× nmap's time (aim ≤ 1.5×)\n", r->seconds / peer.seconds);
        }
        ok = sameSet("nmap", peer, expected) && ok;
        ok = sameSet("PortProber", engine, expected) && ok;
        ok = sameSet("PortTestPage, zh_CN", pageZh, expected) && ok;
        ok = sameSet("PortTestPage, en", pageEn, expected) && ok;
    }

    const auto median = [](QVector<double> v) {
        std::sort(v.begin(), v.end());
        return v.isEmpty() ? 0.0 : v.at(v.size() / 2);
    };
    std::printf("median time/nmap over %d rounds: PortProber %.2f, PortTestPage zh_CN %.2f, en %.2f (aim for the "
                "page ≤ 1.5)\n",
                rounds, median(engineRatios), median(zhRatios), median(enRatios));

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
    return ok ? 0 : 1;
}
