// Loopback senders flood the UDP page (bound to 127.0.0.1, log in hex-only view) and, in the same
// run and with the same receive buffer, socat receiving into a file. Three loads:
//   * one sender, 64-byte datagrams as fast as it can;
//   * one sender, paced;
//   * many senders: one 1-byte datagram from each of 20,000 source addresses and ports, spread
//     over 0.9 s (every one is a new row for the page's peer table).
// Rounds alternate which receiver goes first; each prints datagrams per second taken in, how many
// the system dropped for the receiver (its queue overflowed), the page's largest event-loop gap,
// and the page/socat ratio of the pair.
//
// Checks (exit status 1 when one fails): socat is on PATH; every receiver took in exactly what was
// sent less what the system dropped for it (the page's tiles, socat's output file).
//
//   QT_QPA_PLATFORM=offscreen ./build/bench/udp/bench_udpflood [datagrams] [paced rate per second]
//                                                               [senders] [rounds]

#include "gapmeter.h"
#include "testsupport.h"
#include "udppage.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using TestSupport::findByTestId;

namespace {

// What the page asks of the system for its receive queue; socat gets the same.
constexpr int kReceiveBuffer = 4 * 1024 * 1024;

struct Load
{
    const char *name;
    int datagrams;
    int size;     // bytes per datagram
    int rate;     // per second; 0: as fast as possible
    bool spread;  // each datagram from a sender of its own
};

sockaddr_in loopback(quint16 port, quint32 host = INADDR_LOOPBACK)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(host);
    return a;
}

void send(const Load &load, quint16 port)
{
    const sockaddr_in to = loopback(port);
    QByteArray payload(load.size, '\0');
    for (int i = 0; i < load.size; ++i)
        payload[i] = char('!' + (i * 7) % 90);
    const int single = load.spread ? -1 : ::socket(AF_INET, SOCK_DGRAM, 0);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < load.datagrams; ++i) {
        if (load.rate > 0 && i % 50 == 0)
            std::this_thread::sleep_until(start + std::chrono::microseconds(qint64(i) * 1000000 / load.rate));
        int fd = single;
        if (load.spread) {
            // 127.1.x.y, a port of the system's choosing: a new peer key every time.
            fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            const sockaddr_in from = loopback(0, (127u << 24) | (1u << 16) | quint32(i + 1));
            ::bind(fd, reinterpret_cast<const sockaddr *>(&from), sizeof from);
        }
        ::sendto(fd, payload.constData(), size_t(payload.size()), 0, reinterpret_cast<const sockaddr *>(&to),
                 sizeof to);
        if (load.spread)
            ::close(fd);
    }
    if (single >= 0)
        ::close(single);
}

quint16 freeUdpPort()
{
    QUdpSocket s;
    s.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return s.localPort();
}

// Datagrams the system dropped for the socket bound to 127.0.0.1:port (last column of
// /proc/net/udp), or -1 when there is none.
qint64 drops(quint16 port)
{
    QFile f(QStringLiteral("/proc/net/udp"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray local = QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> cols = line.simplified().split(' ');
        if (cols.size() > 2 && cols.at(1) == local)
            return cols.last().toLongLong();
    }
    return -1;
}

struct Result
{
    qint64 received = 0;
    qint64 bytes = 0;
    qint64 dropped = 0;
    double seconds = 0; // until the receiver had taken in its last datagram
    qint64 maxGapMs = -1;
};

// Done once everything is sent and `progress` has stood still for 300 ms; returns when it last
// changed, in ms from the start.
template <typename Progress>
qint64 waitQuiet(const std::atomic<bool> &sent, const QElapsedTimer &clock, Progress progress)
{
    qint64 last = -1;
    qint64 lastChange = 0;
    while (true) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const qint64 now = progress();
        if (now != last) {
            last = now;
            lastChange = clock.elapsed();
        }
        if (sent && clock.elapsed() - lastChange > 300)
            return lastChange;
        QThread::usleep(200);
    }
}

Result toPage(UdpPage &page, const Load &load)
{
    auto *address = findByTestId<QComboBox>(&page, QStringLiteral("udpAddress"));
    auto *port = findByTestId<QSpinBox>(&page, QStringLiteral("udpPort"));
    auto *toggle = findByTestId<QPushButton>(&page, QStringLiteral("udpToggle"));
    auto *packets = findByTestId<QLabel>(&page, QStringLiteral("udpStatPackets"));
    address->setCurrentIndex(address->findData(QStringLiteral("127.0.0.1")));
    const quint16 p = freeUdpPort();
    port->setValue(p);
    toggle->click(); // bind; a fresh bind zeroes the totals
    const qint64 dropsBefore = qMax<qint64>(0, drops(p));

    GapMeter gaps;
    Result r;
    QElapsedTimer clock;
    std::atomic<bool> sent{false};
    gaps.start();
    clock.start();
    std::thread sender([&] {
        send(load, p);
        sent = true;
    });
    const qint64 doneAt = waitQuiet(sent, clock, [&] {
        return packets->text().section(QLatin1Char('/'), 0, 0).trimmed().toLongLong();
    });
    r.maxGapMs = gaps.stop();
    r.seconds = doneAt / 1000.0;
    sender.join();
    QCoreApplication::processEvents();
    r.received = packets->text().section(QLatin1Char('/'), 0, 0).trimmed().toLongLong();
    r.bytes = r.received * load.size; // the byte tile is rounded for display; the packet count is exact
    r.dropped = drops(p) - dropsBefore;
    toggle->click(); // unbind
    QCoreApplication::processEvents();
    return r;
}

Result toSocat(const QString &socat, const Load &load, const QString &dir)
{
    const quint16 p = freeUdpPort();
    const QString out = dir + QStringLiteral("/socat.out");
    QFile::remove(out);
    QProcess proc;
    proc.start(socat, {QStringLiteral("-u"),
                       QStringLiteral("UDP4-RECV:%1,bind=127.0.0.1,rcvbuf=%2").arg(p).arg(kReceiveBuffer),
                       QStringLiteral("CREATE:%1").arg(out)});
    Result r;
    if (!proc.waitForStarted(5000))
        return r;
    QElapsedTimer wait;
    wait.start();
    while (drops(p) < 0 && wait.elapsed() < 5000)
        QThread::msleep(5);
    QElapsedTimer clock;
    clock.start();
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        send(load, p);
        sent = true;
    });
    const qint64 doneAt = waitQuiet(sent, clock, [&] { return QFileInfo(out).size(); });
    sender.join();
    r.seconds = doneAt / 1000.0;
    r.dropped = drops(p);
    proc.kill();
    proc.waitForFinished(5000);
    r.bytes = QFileInfo(out).size();
    r.received = r.bytes / load.size;
    return r;
}

double rate(const Result &r)
{
    return r.seconds > 0 ? r.received / r.seconds : 0.0;
}

// Everything sent was either taken in or dropped by the system, and the bytes add up.
bool verify(const char *who, const Load &load, const Result &r)
{
    const bool ok = r.received + r.dropped == load.datagrams && r.bytes == r.received * load.size;
    if (!ok)
        std::printf("  CHECK FAILED (%s): %lld received + %lld dropped of %d sent, %lld bytes\n", who,
                    static_cast<long long>(r.received), static_cast<long long>(r.dropped), load.datagrams,
                    static_cast<long long>(r.bytes));
    return ok;
}

void print(const char *name, const Load &load, const Result &r)
{
    std::printf("  %-22s %9.0f datagrams/s  %6lld of %d received, %6lld dropped by the system", name, rate(r),
                static_cast<long long>(r.received), load.datagrams, static_cast<long long>(r.dropped));
    if (r.maxGapMs >= 0)
        std::printf("  largest event-loop gap %lld ms", static_cast<long long>(r.maxGapMs));
    std::printf("\n");
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 200000;
    const int paced = argc > 2 ? QByteArray(argv[2]).toInt() : 20000;
    const int senders = argc > 3 ? QByteArray(argv[3]).toInt() : 20000;
    const int rounds = argc > 4 ? QByteArray(argv[4]).toInt() : 2;

    const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (socat.isEmpty()) {
        std::fprintf(stderr, "socat is not on PATH (Debian package socat): no peer to compare with\n");
        return 1;
    }
    QTemporaryDir dir;

    UdpPage page;
    page.resize(1280, 800);
    page.show();
    findByTestId<QComboBox>(&page, QStringLiteral("udpViewMode"))->setCurrentIndex(2); // hex only
    QCoreApplication::processEvents();

    const Load loads[] = {
        {"one sender, 64 B, as fast as it can", count, 64, 0, false},
        {"one sender, 64 B, paced", count, 64, paced, false},
        {"many senders, 1 B each, over 0.9 s", senders, 1, int(senders / 0.9), true},
    };
    bool ok = true;
    for (const Load &load : loads) {
        std::printf("%s: %d datagrams over 127.0.0.1%s\n", load.name, load.datagrams,
                    load.rate ? qPrintable(QStringLiteral(", %1 per second").arg(load.rate)) : "");
        for (int round = 1; round <= rounds; ++round) {
            Result s, p;
            if (round % 2) {
                s = toSocat(socat, load, dir.path());
                p = toPage(page, load);
            } else {
                p = toPage(page, load);
                s = toSocat(socat, load, dir.path());
            }
            std::printf(" round %d (%s first)\n", round, round % 2 ? "socat" : "page");
            print("socat, same rcvbuf", load, s);
            print("page, hex only", load, p);
            std::printf("  page/socat: %.2f of the rate, %.3f of the datagrams taken in\n",
                        rate(s) > 0 ? rate(p) / rate(s) : 0.0, s.received > 0 ? double(p.received) / s.received : 0.0);
            if (p.maxGapMs >= 100)
                std::printf("  aim missed: the page's event loop stood still %lld ms (aim < 100 ms)\n",
                            static_cast<long long>(p.maxGapMs));
            ok = verify("socat", load, s) && ok;
            ok = verify("page", load, p) && ok;
        }
    }
    return ok ? 0 : 1;
}
