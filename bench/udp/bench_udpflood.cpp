// A loopback sender streams 64-byte datagrams to the UDP page (bound, log in hex-only view) and,
// in the same run, to socat receiving into /dev/null: once as fast as the sender can, once paced.
// Prints the datagrams per second each receiver took in, what the system dropped for it (its
// receive buffer overflowed), and the largest gap between two ticks of the page's event loop.
//
//   QT_QPA_PLATFORM=offscreen ./build/bench/udp/bench_udpflood [datagrams] [paced rate per second]

#include "gapmeter.h"
#include "testsupport.h"
#include "udppage.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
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

// count datagrams of 64 bytes to 127.0.0.1:port; rate 0 means as fast as possible.
void sendStream(quint16 port, int count, int rate)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char payload[64];
    for (int i = 0; i < 64; ++i)
        payload[i] = char('!' + (i * 7) % 90);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        if (rate > 0 && i % 100 == 0) {
            const auto due = start + std::chrono::microseconds(qint64(i) * 1000000 / rate);
            std::this_thread::sleep_until(due);
        }
        ::sendto(fd, payload, sizeof payload, 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    ::close(fd);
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
    qint64 dropped = 0;
    double seconds = 0; // until the receiver had taken in its last datagram
    qint64 maxGapMs = 0;
};

Result streamToPage(UdpPage &page, int count, int rate)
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
        sendStream(p, count, rate);
        sent = true;
    });
    // Done once everything is sent and the page's count has stood still for 300 ms.
    QString last;
    qint64 lastChange = 0;
    while (true) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const QString now = packets->text();
        if (now != last) {
            last = now;
            lastChange = clock.elapsed();
        }
        if (sent && clock.elapsed() - lastChange > 300)
            break;
    }
    r.maxGapMs = gaps.stop();
    r.seconds = lastChange / 1000.0;
    sender.join();
    r.received = last.section(QLatin1Char('/'), 0, 0).trimmed().toLongLong();
    r.dropped = drops(p) - dropsBefore;
    toggle->click(); // unbind
    QCoreApplication::processEvents();
    return r;
}

Result streamToSocat(int count, int rate)
{
    const quint16 p = freeUdpPort();
    QProcess socat;
    socat.start(QStringLiteral("socat"), {QStringLiteral("-u"), QStringLiteral("UDP4-RECV:%1,bind=127.0.0.1").arg(p),
                                          QStringLiteral("OPEN:/dev/null")});
    Result r;
    if (!socat.waitForStarted(5000))
        return r;
    QElapsedTimer wait;
    wait.start();
    while (drops(p) < 0 && wait.elapsed() < 5000)
        QThread::msleep(5);
    QElapsedTimer clock;
    clock.start();
    sendStream(p, count, rate);
    // socat keeps up or drops: once its queue is empty it has taken in everything it will get.
    QThread::msleep(300);
    r.seconds = (clock.elapsed() - 300) / 1000.0;
    r.dropped = drops(p);
    r.received = count - r.dropped;
    socat.kill();
    socat.waitForFinished(5000);
    return r;
}

void print(const char *name, int count, const Result &r, bool withGap)
{
    std::printf("  %-34s %9.0f datagrams/s   %7lld of %d received, %7lld dropped by the system", name,
                r.seconds > 0 ? r.received / r.seconds : 0.0, static_cast<long long>(r.received), count,
                static_cast<long long>(r.dropped));
    if (withGap)
        std::printf("   largest event-loop gap %lld ms", static_cast<long long>(r.maxGapMs));
    std::printf("\n");
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 200000;
    const int paced = argc > 2 ? QByteArray(argv[2]).toInt() : 20000;

    UdpPage page;
    page.resize(1280, 800);
    page.show();
    findByTestId<QComboBox>(&page, QStringLiteral("udpViewMode"))->setCurrentIndex(2); // hex only
    QCoreApplication::processEvents();

    for (const int rate : {0, paced}) {
        if (rate == 0)
            std::printf("%d datagrams of 64 B over 127.0.0.1, as fast as the sender can\n", count);
        else
            std::printf("%d datagrams of 64 B over 127.0.0.1, paced at %d per second\n", count, rate);
        print("socat -u UDP4-RECV ... /dev/null", count, streamToSocat(count, rate), false);
        print("page, hex only", count, streamToPage(page, count, rate), true);
    }
    return 0;
}
