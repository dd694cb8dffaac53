#include "diagcommands.h"
#include "diagparsers.h"
#include "hexutil.h"
#include "testsupport.h"

#include <QFile>

// Saved outputs of the Windows tools (Chinese ones in code page 936, CR LF) and the Linux tools.
static QString fixture(const QString &name)
{
    QFile f(TestSupport::sourceDir() + QStringLiteral("/tests/diag/fixtures/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return DiagParsers::normalizeNewlines(UiKit::decodeText(f.readAll()));
}

class TstDiagParsers : public QObject
{
    Q_OBJECT

private slots:
    void ping_data();
    void ping();
    void traceHops_data();
    void traceHops();
    void ipconfig_data();
    void ipconfig();
    void normalizeNewlines();
    void targets_data();
    void targets();
    void commandsAreArgumentLists();
};

void TstDiagParsers::ping_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("replies");
    QTest::addColumn<double>("lastTime");
    QTest::addColumn<QString>("loss");
    QTest::addColumn<QString>("average");

    // "<1ms" counts as 1 ms.
    QTest::newRow("windows zh") << "win_ping_zh.txt" << 3 << 1.0 << "25" << "1";
    QTest::newRow("windows en") << "win_ping_en.txt" << 4 << 13.0 << "0" << "12";
    QTest::newRow("windows zh no reply") << "win_ping_unreachable_zh.txt" << 0 << -1.0 << "100" << "";
    QTest::newRow("windows continuous") << "win_ping_continuous_en.txt" << 3 << 1.0 << "" << "";
    // The summary line "time 2034ms" is no reply time.
    QTest::newRow("linux") << "linux_ping.txt" << 3 << 0.052 << "0" << "0.050";
    QTest::newRow("linux partial loss") << "linux_ping_loss.txt" << 1 << 12.7 << "66.6667" << "12.700";
}

void TstDiagParsers::ping()
{
    QFETCH(QString, file);
    QFETCH(int, replies);
    QFETCH(double, lastTime);
    QFETCH(QString, loss);
    QFETCH(QString, average);

    const QString text = fixture(file);
    const DiagParsers::PingStats stats = DiagParsers::parsePingStats(text);
    QCOMPARE(stats.replies, replies);
    QCOMPARE(stats.lastTimeMs, lastTime);
    const DiagParsers::PingSummary s = DiagParsers::summarizePing(text);
    QCOMPARE(s.lossPercent, loss);
    QCOMPARE(s.averageMs, average);
    QCOMPARE(s.replied, replies > 0);
}

void TstDiagParsers::traceHops_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("hops");
    QTest::newRow("windows zh, with a silent hop") << "win_tracert_zh.txt" << 4;
    QTest::newRow("windows en") << "win_tracert_en.txt" << 3;
    QTest::newRow("linux") << "linux_traceroute.txt" << 3;
    QTest::newRow("adapter output has no hops") << "win_ipconfig_en.txt" << 0;
}

void TstDiagParsers::traceHops()
{
    QFETCH(QString, file);
    QFETCH(int, hops);
    QCOMPARE(DiagParsers::summarizeTraceHops(fixture(file)), hops);
}

void TstDiagParsers::ipconfig_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("address");
    QTest::newRow("windows zh, full-width label") << "win_ipconfig_zh.txt" << "192.0.2.25";
    QTest::newRow("windows en, disconnected adapter first") << "win_ipconfig_en.txt" << "198.51.100.42";
    // Loopback is skipped, and the route lines after the addresses are not addresses.
    QTest::newRow("linux ip addr") << "linux_ip_addr.txt" << "192.0.2.5";
    QTest::newRow("linux brief") << "linux_ip_brief.txt" << "198.51.100.9";
    QTest::newRow("linux loopback only") << "linux_ip_brief_loopback.txt" << "127.0.0.1";
    QTest::newRow("no adapter output") << "linux_traceroute.txt" << "";
}

void TstDiagParsers::ipconfig()
{
    QFETCH(QString, file);
    QFETCH(QString, address);
    QCOMPARE(DiagParsers::summarizeIpconfig(fixture(file)), address);
}

void TstDiagParsers::normalizeNewlines()
{
    QCOMPARE(DiagParsers::normalizeNewlines(QStringLiteral("a\r\nb\rc\n\r\n")), QStringLiteral("a\nb\nc\n\n"));
}

void TstDiagParsers::targets_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("ipv4") << "127.0.0.1" << true;
    QTest::newRow("ipv6") << "::1" << true;
    QTest::newRow("scoped ipv6") << "fe80::1%eth0" << true;
    QTest::newRow("host name") << "build-server.example" << true;
    QTest::newRow("option") << "-f" << false;
    QTest::newRow("option with value") << "--help" << false;
    QTest::newRow("shell syntax") << "127.0.0.1;reboot" << false;
    QTest::newRow("pipe") << "127.0.0.1|x" << false;
    QTest::newRow("space splits") << "127.0.0.1 -f" << false;
    QTest::newRow("substitution") << "$(id)" << false;
}

void TstDiagParsers::targets()
{
    QFETCH(QString, target);
    QFETCH(bool, accepted);
    QCOMPARE(DiagCommands::checkTarget(target).isEmpty(), accepted);
}

void TstDiagParsers::commandsAreArgumentLists()
{
    DiagCommands::PingOptions p;
    p.target = QStringLiteral("127.0.0.1");
    p.count = 3;
    p.size = 64;
    p.timeoutMs = 1500;
    DiagCommands::Command c = DiagCommands::pingCommand(p);
    QCOMPARE(c.arguments.last(), p.target);
#ifdef Q_OS_WIN
    QCOMPARE(c.arguments, QStringList({"-n", "3", "-l", "64", "-w", "1500", "127.0.0.1"}));
#else
    QCOMPARE(c.arguments, QStringList({"-c", "3", "-s", "64", "-W", "1.5", "127.0.0.1"}));
    QCOMPARE(c.display, QStringLiteral("ping -c 3 -s 64 -W 1.5 127.0.0.1"));
#endif
    p.continuous = true;
    c = DiagCommands::pingCommand(p);
#ifdef Q_OS_WIN
    QVERIFY(c.arguments.contains("-t") && !c.arguments.contains("-n"));
#else
    QVERIFY(!c.arguments.contains("-c"));
#endif

    DiagCommands::TraceOptions t;
    t.target = QStringLiteral("127.0.0.1");
    t.hops = 5;
    c = DiagCommands::traceCommand(t);
#ifdef Q_OS_WIN
    QCOMPARE(c.arguments, QStringList({"-d", "-h", "5", "-w", "1000", "127.0.0.1"}));
#else
    QCOMPARE(c.arguments, QStringList({"-n", "-m", "5", "-w", "1", "127.0.0.1"}));
#endif

    // The shell gets the line as one argument, unchanged.
    const QString line = QStringLiteral("echo \"a b\" | sort > out.txt");
    c = DiagCommands::shellCommand(line);
    QCOMPARE(c.arguments.size(), 2);
    QCOMPARE(c.arguments.last(), line);
}

CV_TEST_MAIN_CORE(TstDiagParsers)
#include "tst_diagparsers.moc"
