#include "portpeers.h"
#include "portprober.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <memory>

using namespace PortPeers;

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

// Everything a run reported, in order, with the number of probes in flight at each start.
struct Recorder
{
    QVector<PortProbeResult> results;
    QStringList started;
    int maxActive = 0;
    int finished = 0;

    explicit Recorder(PortProber *prober)
    {
        QObject::connect(prober, &PortProber::probeReported, prober,
                         [this](const PortProbeResult &r) { results.append(r); });
        QObject::connect(prober, &PortProber::probeStarted, prober, [this, prober](const QString &host, int port) {
            started << QStringLiteral("%1:%2").arg(host).arg(port);
            maxActive = std::max(maxActive, prober->activeCount());
        });
        QObject::connect(prober, &PortProber::finished, prober, [this] { ++finished; });
    }

    const PortProbeResult *find(int port) const
    {
        for (const PortProbeResult &r : results)
            if (r.port == port)
                return &r;
        return nullptr;
    }
};

QVector<PortTarget> targetsOn(const QString &host, const QVector<int> &ports)
{
    QVector<PortTarget> out;
    for (int p : ports)
        out.append({host, p});
    return out;
}

} // namespace

class TestPortProber : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<PortProbeResult>(); }

    // Open, refused, never answered and unresolvable targets each end in exactly one report; an
    // accepted connection is dropped at once.
    void outcomes()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        ClosedPort closed;
        StalledListener stalled;
        QVERIFY(closed.isValid());
        QVERIFY(stalled.isValid());

        PortProber prober;
        Recorder rec(&prober);
        QVector<PortTarget> targets = targetsOn(kLoopback, {server.serverPort(), closed.port(), stalled.port()});
        // Nothing listens on 127.0.0.9; the loopback refuses for every address of 127/8.
        targets.append({QStringLiteral("127.0.0.9"), closed.port()});
        // A name Qt rejects itself before any lookup, so no resolver is asked.
        targets.append({QStringLiteral("bad host"), 80});
        QVERIFY(prober.start(targets, 400));
        QVERIFY(prober.isRunning());
        QVERIFY(TestSupport::waitFor([&] { return rec.finished > 0; }, 20000));
        TestSupport::spin(600); // a late timer or socket signal would show up here
        QCOMPARE(rec.finished, 1);
        QCOMPARE(rec.results.size(), targets.size());
        QVERIFY(!prober.isRunning());
        QCOMPARE(prober.activeCount(), 0);

        QCOMPARE(rec.find(server.serverPort())->status, PortTestStatus::Open);
        QCOMPARE(rec.find(server.serverPort())->note, QStringLiteral("TCP 连接成功"));
        const PortProbeResult *refused = rec.find(closed.port());
        QCOMPARE(refused->status, PortTestStatus::Closed);
        QCOMPARE(refused->note, QStringLiteral("连接被拒绝"));
        int refusedCount = 0;
        for (const PortProbeResult &r : rec.results)
            refusedCount += r.status == PortTestStatus::Closed;
        QCOMPARE(refusedCount, 2);
        const PortProbeResult *timedOut = rec.find(stalled.port());
        QCOMPARE(timedOut->status, PortTestStatus::Timeout);
        QCOMPARE(timedOut->note, QStringLiteral("连接超时（400 ms）"));
        QVERIFY(timedOut->elapsedMs >= 300);
        const PortProbeResult *unresolved = rec.find(80);
        QCOMPARE(unresolved->status, PortTestStatus::Error);
        QCOMPARE(unresolved->note, QStringLiteral("主机名无法解析"));

        // The server saw the connection, and the prober closed it without a word.
        QVERIFY(TestSupport::waitFor([&] { return server.hasPendingConnections(); }, 5000));
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
        QVERIFY(TestSupport::waitFor([&] { return peer->state() == QAbstractSocket::UnconnectedState; }, 5000));
        QCOMPARE(peer->bytesAvailable(), qint64(0));
    }

    void concurrencyIsBounded_data()
    {
        QTest::addColumn<int>("concurrency");
        QTest::newRow("1") << 1;
        QTest::newRow("3") << 3;
        QTest::newRow("128") << 128;
    }
    void concurrencyIsBounded()
    {
        QFETCH(int, concurrency);
        StalledListener stalled;
        ClosedPort closed;
        QVERIFY(stalled.isValid());
        QVERIFY(closed.isValid());
        // First as many targets as may be in flight, none of which answers, so the bound is
        // reached; then 200 that refuse at once: the same port on 200 loopback addresses.
        QVector<PortTarget> targets = targetsOn(kLoopback, QVector<int>(concurrency, stalled.port()));
        for (int i = 1; i <= 200; ++i)
            targets.append({QStringLiteral("127.0.%1.%2").arg(i / 100).arg(i % 100 + 1), closed.port()});
        PortProber prober;
        prober.setConcurrency(concurrency);
        Recorder rec(&prober);
        QVERIFY(prober.start(targets, 300));
        QVERIFY(TestSupport::waitFor([&] { return rec.finished > 0; }, 30000));
        QCOMPARE(rec.results.size(), targets.size());
        QCOMPARE(rec.maxActive, concurrency);
        if (concurrency == 1) {
            // One after the other, in table order.
            QStringList reported;
            for (const PortProbeResult &r : rec.results)
                reported << QStringLiteral("%1:%2").arg(r.host).arg(r.port);
            QCOMPARE(rec.started, reported);
            QCOMPARE(rec.started.at(1), QStringLiteral("127.0.0.2:%1").arg(closed.port()));
        }
    }

    // A connect this machine settles within the call ends its probe there, refused after one
    // attempt or accepted: the run needs no turn of the event loop, and each target costs one
    // connection.
    void settledConnectEndsWithinTheCall()
    {
        CV_IN_OWN_NAMESPACE();
        QVERIFY(bringLoopbackUp());
        ClosedPort closed;
        QTcpServer server;
        QVERIFY(closed.isValid());
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QVector<PortTarget> targets;
        for (int i = 2; i < 12; ++i)
            targets.append({QStringLiteral("127.0.0.%1").arg(i), closed.port()});
        targets.append({kLoopback, server.serverPort()});
        const qint64 before = tcpActiveOpens();
        QVERIFY(before >= 0);

        PortProber prober;
        prober.setConcurrency(3);
        Recorder rec(&prober);
        QVERIFY(prober.start(targets, 5000));
        QCOMPARE(rec.results.size(), targets.size());
        QCOMPARE(rec.finished, 1);
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(int(rec.results.at(i).status), int(PortTestStatus::Closed));
            QCOMPARE(rec.results.at(i).note, QStringLiteral("连接被拒绝"));
        }
        QCOMPARE(int(rec.results.last().status), int(PortTestStatus::Open));
        QCOMPARE(rec.results.last().note, QStringLiteral("TCP 连接成功"));
        QCOMPARE(tcpActiveOpens() - before, qint64(targets.size()));
    }

    // Connects refused within the call never wait for the event loop; a long run of them still
    // leaves it its turns instead of holding the window until the run is over.
    void longRefusedRunLeavesTheEventLoopItsTurns()
    {
        ClosedPort closed;
        QVERIFY(closed.isValid());
        QVector<PortTarget> targets;
        for (int i = 0; i < 20000; ++i)
            targets.append({QStringLiteral("127.1.%1.%2").arg(i / 200).arg(i % 200 + 1), closed.port()});
        PortProber prober;
        Recorder rec(&prober);
        int turnsWhileRunning = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (prober.isRunning())
                ++turnsWhileRunning;
        });
        tick.start(0);
        QVERIFY(prober.start(targets, 5000));
        QVERIFY(prober.isRunning());
        QVERIFY(TestSupport::waitFor([&] { return rec.finished == 1; }, 60000));
        QCOMPARE(rec.results.size(), targets.size());
        QVERIFY(turnsWhileRunning > 0);
    }

    void concurrencyOutOfRangeIsClamped()
    {
        PortProber prober;
        prober.setConcurrency(0);
        QCOMPARE(prober.concurrency(), 1);
        prober.setConcurrency(100000);
        QCOMPARE(prober.concurrency(), PortProber::MaxConcurrency);
    }

    // A change of the concurrency during a run counts from the next probe started.
    void concurrencyChangesDuringRun()
    {
        StalledListener stalled;
        QVERIFY(stalled.isValid());
        PortProber prober;
        prober.setConcurrency(2);
        Recorder rec(&prober);
        QVERIFY(prober.start(QVector<PortTarget>(12, {kLoopback, stalled.port()}), 300));
        QCOMPARE(prober.activeCount(), 2);
        prober.setConcurrency(5);
        QCOMPARE(prober.activeCount(), 2);
        QVERIFY(TestSupport::waitFor([&] { return !rec.results.isEmpty(); }, 10000));
        QCOMPARE(prober.activeCount(), 5);
        QCOMPARE(rec.maxActive, 5);
        prober.stop();
    }

    void stopCancelsInFlightAndQueued()
    {
        StalledListener stalled;
        QVERIFY(stalled.isValid());
        PortProber prober;
        prober.setConcurrency(2);
        Recorder rec(&prober);
        QVector<PortTarget> targets(2, {kLoopback, stalled.port()});
        for (int i = 0; i < 5; ++i)
            targets.append({QStringLiteral("127.0.0.%1").arg(20 + i), 9});
        QVERIFY(prober.start(targets, 10000));
        QCOMPARE(prober.activeCount(), 2);
        QCOMPARE(prober.pendingCount(), 5);
        TestSupport::spin(100);

        const QVector<PortProbeResult> cancelled = prober.stop();
        QCOMPARE(cancelled.size(), 2);
        for (const PortProbeResult &r : cancelled) {
            QCOMPARE(r.status, PortTestStatus::Error);
            QCOMPARE(r.note, QStringLiteral("已取消"));
            QCOMPARE(r.port, int(stalled.port()));
            QVERIFY(r.elapsedMs >= 50);
        }
        QVERIFY(!prober.isRunning());
        QCOMPARE(prober.activeCount(), 0);
        QCOMPARE(prober.pendingCount(), 0);
        TestSupport::spin(300);
        QVERIFY(rec.results.isEmpty());
        QCOMPARE(rec.finished, 0);
        QVERIFY(prober.stop().isEmpty());

        // A new run starts cleanly after a stop.
        QVERIFY(prober.start(targetsOn(QStringLiteral("127.0.0.30"), {9}), 2000));
        QVERIFY(TestSupport::waitFor([&] { return rec.finished == 1; }, 10000));
        QCOMPARE(rec.results.size(), 1);
    }

    // A probe whose socket connected to itself found nothing listening: closed, not open.
    void selfConnectIsNotOpen()
    {
        CV_IN_OWN_NAMESPACE();
        QVERIFY(prepareSelfConnectNamespace());
        // The fixture does what it claims: a plain connect to the port meets itself. It ends in a
        // reset, so the port is free again at once (no TIME_WAIT).
        {
            QTcpSocket plain;
            plain.connectToHost(kLoopback, SelfConnectPort);
            QVERIFY(plain.waitForConnected(5000));
            QCOMPARE(plain.localPort(), plain.peerPort());
            const linger reset{1, 0};
            ::setsockopt(int(plain.socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            plain.abort();
        }
        PortProber prober;
        Recorder rec(&prober);
        QVERIFY(prober.start(targetsOn(kLoopback, {SelfConnectPort}), 2000));
        QVERIFY(TestSupport::waitFor([&] { return rec.finished == 1; }, 10000));
        QCOMPARE(rec.results.size(), 1);
        QCOMPARE(rec.results.at(0).note, QStringLiteral("连接到了自身（无服务监听）"));
        QCOMPARE(int(rec.results.at(0).status), int(PortTestStatus::Closed));
    }

    // The time reported for an open port is the handshake's, not how long the event loop took to
    // notice it: a busy second right after the start does not show up in it.
    void openTimeIsTheHandshake()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        PortProber prober;
        Recorder rec(&prober);
        QVERIFY(prober.start(targetsOn(kLoopback, {server.serverPort()}), 5000));
        QThread::msleep(1000); // the window busy while the connection completes
        QVERIFY(TestSupport::waitFor([&] { return rec.finished == 1; }, 10000));
        QCOMPARE(rec.results.at(0).status, PortTestStatus::Open);
        QVERIFY2(rec.results.at(0).elapsedMs < 500, qPrintable(QString::number(rec.results.at(0).elapsedMs)));
    }

    // A connect this machine refuses at once is timed when it was refused, not when the event
    // loop, busy for a second here, came round to it.
    void refusedTimeIsTheProbesOwn()
    {
        ClosedPort closed;
        QVERIFY(closed.isValid());
        PortProber prober;
        Recorder rec(&prober);
        QVERIFY(prober.start(targetsOn(kLoopback, {closed.port()}), 5000));
        QThread::msleep(1000);
        QVERIFY(TestSupport::waitFor([&] { return rec.finished == 1; }, 10000));
        QCOMPARE(int(rec.results.at(0).status), int(PortTestStatus::Closed));
        QVERIFY2(rec.results.at(0).elapsedMs < 500, qPrintable(QString::number(rec.results.at(0).elapsedMs)));
    }

    void startWhileRunningIsRefused()
    {
        StalledListener stalled;
        QVERIFY(stalled.isValid());
        PortProber prober;
        QVERIFY(!prober.start({}, 100));
        QVERIFY(prober.start(targetsOn(kLoopback, {stalled.port()}), 10000));
        QVERIFY(!prober.start(targetsOn(kLoopback, {9}), 100));
        QCOMPARE(prober.activeCount(), 1);
        prober.stop();
    }

    void destroyedDuringRun()
    {
        StalledListener stalled;
        QVERIFY(stalled.isValid());
        int reports = 0;
        {
            auto prober = std::make_unique<PortProber>();
            QObject::connect(prober.get(), &PortProber::probeReported, [&reports] { ++reports; });
            QVERIFY(prober->start(targetsOn(kLoopback, {stalled.port()}), 200));
            QCOMPARE(prober->activeCount(), 1);
        }
        TestSupport::spin(500);
        QCOMPARE(reports, 0);
    }
};

CV_TEST_MAIN_CORE(TestPortProber)
#include "tst_portprober.moc"
