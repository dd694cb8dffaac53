// A loopback sender floods the TCP page (server mode) with 200 MB, once per log view mode, and
// socat moves the same bytes to /dev/null in the same run. Prints MB/s and the largest gap between
// two ticks of the GUI event loop while the page was receiving.
//
//   QT_QPA_PLATFORM=offscreen ./build/bench/socket/bench_tcpflood [megabytes]

#include "gapmeter.h"
#include "portlistenpage.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTcpServer>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// Text lines, so every view mode has real work: 62 printable bytes and CR LF per line.
QByteArray makeChunk()
{
    QByteArray line;
    for (int i = 0; i < 62; ++i)
        line.append(char('!' + (i * 7) % 90));
    line.append("\r\n");
    QByteArray chunk;
    while (chunk.size() < 64 * 1024)
        chunk.append(line);
    return chunk.left(64 * 1024);
}

// Connects (retrying until the listener is up) and writes total bytes, then closes.
void sendFlood(quint16 port, qint64 total)
{
    const QByteArray chunk = makeChunk();
    int fd = -1;
    for (int attempt = 0; attempt < 500; ++attempt) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
            break;
        ::close(fd);
        fd = -1;
        ::usleep(10000);
    }
    if (fd < 0)
        return;
    qint64 left = total;
    while (left > 0) {
        const ssize_t n = ::write(fd, chunk.constData(), size_t(qMin<qint64>(left, chunk.size())));
        if (n <= 0)
            break;
        left -= n;
    }
    ::close(fd);
}

quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

template <typename T>
T *byId(QWidget *root, const char *id)
{
    for (T *w : root->findChildren<T *>()) {
        if (w->property("testId").toString() == QLatin1String(id))
            return w;
    }
    return nullptr;
}

struct Result
{
    double seconds = 0;
    qint64 maxGapMs = 0;
    QString received; // the page's received tile afterwards
};

Result floodPage(PortListenPage &page, int viewMode, qint64 total)
{
    auto *view = byId<QComboBox>(&page, "listenViewMode");
    auto *address = byId<QComboBox>(&page, "listenAddress");
    auto *port = byId<QSpinBox>(&page, "listenPort");
    auto *toggle = byId<QPushButton>(&page, "listenToggle");
    auto *table = byId<QTableWidget>(&page, "listenClients");
    view->setCurrentIndex(viewMode);
    address->setCurrentIndex(address->findData(QStringLiteral("127.0.0.1")));
    const quint16 p = freePort();
    port->setValue(p);
    toggle->click();

    GapMeter gaps;
    Result r;
    QElapsedTimer clock;
    std::atomic<bool> sent{false};
    bool seen = false;
    gaps.start();
    clock.start();
    std::thread sender([&] {
        sendFlood(p, total);
        sent = true;
    });
    // Done when the client has connected and left again: its close is read after its last byte.
    while (true) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (table->rowCount() > 0)
            seen = true;
        if (seen && sent && table->rowCount() == 0)
            break;
    }
    r.seconds = clock.elapsed() / 1000.0;
    r.maxGapMs = gaps.stop();
    sender.join();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    r.received = byId<QLabel>(&page, "listenStatRx")->text();
    toggle->click(); // stop listening
    QCoreApplication::processEvents();
    return r;
}

Result floodSocat(qint64 total)
{
    const quint16 p = freePort();
    QProcess socat;
    socat.start(QStringLiteral("socat"),
                {QStringLiteral("-u"), QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(p),
                 QStringLiteral("OPEN:/dev/null")});
    Result r;
    if (!socat.waitForStarted(5000))
        return r;
    QElapsedTimer clock;
    clock.start();
    std::thread sender([&] { sendFlood(p, total); });
    socat.waitForFinished(600000);
    r.seconds = clock.elapsed() / 1000.0;
    sender.join();
    return r;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const qint64 mb = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;
    const qint64 total = mb * 1024 * 1024;

    PortListenPage page;
    page.resize(1280, 800);
    page.show();
    QCoreApplication::processEvents();

    std::printf("TCP flood of %lld MB over 127.0.0.1\n", static_cast<long long>(mb));
    const Result ref = floodSocat(total);
    std::printf("  %-28s %8.1f MB/s\n", "socat -u ... OPEN:/dev/null", mb / ref.seconds);
    const char *names[] = {"page, text + hex", "page, text only", "page, hex only"};
    for (int mode = 0; mode < 3; ++mode) {
        const Result r = floodPage(page, mode, total);
        std::printf("  %-28s %8.1f MB/s   largest event-loop gap %4lld ms   %3.0f%% of socat   (received %s)\n",
                    names[mode], mb / r.seconds, static_cast<long long>(r.maxGapMs),
                    100.0 * ref.seconds / r.seconds, qPrintable(r.received));
    }
    return 0;
}
