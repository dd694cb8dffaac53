// Sequential FC03 reads of 125 registers against a real pymodbus slave on loopback: round trips
// per second and p50/p99 latency of ModbusClient, next to pymodbus's own synchronous client doing
// the same reads against the same slave in the same run.
//
//     bench_modbus [reads per round = 20000] [rounds = 3]

#include "modbusclient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kWarmup = 200;

struct Figures
{
    int trips = 0;
    double seconds = 0;
    QVector<qint64> latencyUs;
};

quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

bool waitForPort(quint16 port)
{
    for (int i = 0; i < 200; ++i) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        if (s.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    return false;
}

qint64 percentile(QVector<qint64> v, double p)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    const int idx = std::min(int(v.size()) - 1, int(p * v.size()));
    return v.at(idx);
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
        if (data.size() != 1 + 250) {
            std::fprintf(stderr, "corvale: short reply\n");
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
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 20000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    const QString src = QStringLiteral(CV_SOURCE_DIR);

    const quint16 port = freePort();
    QProcess slave;
    // The slave logs every closed connection; its chatter would bury the figures.
    slave.setStandardOutputFile(QProcess::nullDevice());
    slave.setStandardErrorFile(QProcess::nullDevice());
    slave.start(QStringLiteral("/usr/bin/python3"),
                {src + QStringLiteral("/tests/modbus/modbus_slave.py"), QString::number(port)});
    if (!slave.waitForStarted() || !waitForPort(port)) {
        std::fprintf(stderr, "the pymodbus slave did not start (python3-pymodbus installed?)\n");
        return 1;
    }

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
    }

    slave.terminate();
    if (!slave.waitForFinished(3000)) {
        slave.kill();
        slave.waitForFinished(3000);
    }
    return rc;
}
