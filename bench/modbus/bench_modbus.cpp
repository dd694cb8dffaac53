// Sequential FC03 reads of 125 registers against a real pymodbus slave on loopback: round trips
// per second and p50/p99 latency of ModbusClient, next to pymodbus's own synchronous client doing
// the same reads against the same slave in the same run.
//
//     bench_modbus [reads per round = 20000] [rounds = 3]

#include "benchsupport.h"
#include "modbusclient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace ModbusBench;

namespace {

constexpr int kWarmup = 200;

struct Figures
{
    int trips = 0;
    double seconds = 0;
    QVector<qint64> latencyUs;
};

qint64 percentile(QVector<qint64> v, double p)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    const int idx = std::min(int(v.size()) - 1, int(p * v.size()));
    return v.at(idx);
}

// The slave starts with holding register i = 7 i (tests/modbus/modbus_slave.py).
bool holdsSlavePattern(const QByteArray &data)
{
    if (data.size() != 1 + 250 || quint8(data.at(0)) != 250)
        return false;
    for (int i = 0; i < 125; ++i) {
        const int v = (quint8(data.at(1 + 2 * i)) << 8) | quint8(data.at(2 + 2 * i));
        if (v != ((i * 7) & 0xFFFF))
            return false;
    }
    return true;
}

bool runCorvale(quint16 port, int count, Figures &out)
{
    ModbusClient client;
    QEventLoop loop;
    bool ok = true;
    QObject::connect(&client, &ModbusClient::connected, &loop, &QEventLoop::quit);
    QObject::connect(&client, &ModbusClient::errorOccurred, &loop, [&](const QString &m) {
        std::fprintf(stderr, "corvale: %s\n", qPrintable(m));
        ok = false;
        loop.quit();
    });
    QObject::connect(&client, &ModbusClient::requestTimedOut, &loop, [&] {
        std::fprintf(stderr, "corvale: request timed out\n");
        ok = false;
        loop.quit();
    });
    client.connectToHost(QStringLiteral("127.0.0.1"), port);
    loop.exec();
    if (!ok || !client.isConnected())
        return false;

    int done = 0;
    const int total = kWarmup + count;
    QElapsedTimer all, one;
    out.latencyUs.reserve(count);
    QObject::connect(&client, &ModbusClient::replyReceived, &loop, [&](uchar, const QByteArray &data) {
        if (!holdsSlavePattern(data)) {
            std::fprintf(stderr, "corvale: reply does not hold the slave's registers 0..124\n");
            ok = false;
            loop.quit();
            return;
        }
        if (done >= kWarmup)
            out.latencyUs.append(one.nsecsElapsed() / 1000);
        if (++done == kWarmup)
            all.start();
        if (done == total) {
            out.seconds = all.nsecsElapsed() / 1e9;
            loop.quit();
            return;
        }
        one.start();
        client.readHoldingRegisters(0, 125);
    });
    one.start();
    client.readHoldingRegisters(0, 125);
    loop.exec();
    out.trips = out.latencyUs.size();
    client.disconnectFromHost();
    return ok && out.trips == count;
}

bool runPymodbus(const QString &script, quint16 port, int count, Figures &out)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("/usr/bin/python3"),
            {script, QString::number(port), QString::number(count), QString::number(kWarmup)});
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return false;
    const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
    if (parts.size() < 2)
        return false;
    out.trips = parts.at(0).toInt();
    out.seconds = parts.at(1).toDouble();
    for (int i = 2; i < parts.size(); ++i)
        out.latencyUs.append(parts.at(i).toLongLong());
    return out.trips == count && out.latencyUs.size() == count;
}

void print(const char *who, const Figures &f)
{
    std::printf("%-26s %8d %12.0f %10lld %10lld\n", who, f.trips, f.trips / f.seconds,
                percentile(f.latencyUs, 0.50), percentile(f.latencyUs, 0.99));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    TestSupport::prepareEnvironment();
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 20000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    const QString src = QStringLiteral(CV_SOURCE_DIR);

    const quint16 port = TestSupport::freePort();
    TestSupport::PeerProcess slave;
    if (!startPeer(slave, QStringLiteral("/tests/modbus/modbus_slave.py"), port))
        return 1;

    std::printf("Sequential FC03 reads of 125 registers, pymodbus slave on 127.0.0.1:%u, %d reads per round "
                "after %d warm-up reads\n\n",
                port, count, kWarmup);
    std::printf("%-26s %8s %12s %10s %10s\n", "client", "reads", "reads/s", "p50 us", "p99 us");
    int rc = 0;
    for (int r = 0; r < rounds && rc == 0; ++r) {
        Figures ours, theirs;
        if (!runCorvale(port, count, ours)) {
            std::fprintf(stderr, "ModbusClient run failed\n");
            rc = 1;
            break;
        }
        print("ModbusClient", ours);
        if (!runPymodbus(src + QStringLiteral("/bench/modbus/pymodbus_reads.py"), port, count, theirs)) {
            std::fprintf(stderr, "pymodbus client run failed\n");
            rc = 1;
            break;
        }
        print("pymodbus ModbusTcpClient", theirs);
        std::printf("%-26s %8s %11.2fx\n", "  ratio, this round", "", (ours.trips / ours.seconds) / (theirs.trips / theirs.seconds));
    }

    slave.stop();
    return rc;
}
