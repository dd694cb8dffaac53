// A loopback sender floods the TCP page (server mode) with 200 MB, once per log view mode, and
// socat receives the same bytes into a file in the same run; rounds alternate which of the two
// goes first. Prints MB/s, the largest gap between two ticks of the GUI event loop while the page
// was receiving, and the page/socat ratio of each pair.
//
// Checks (exit status 1 when one fails): socat is on PATH; the sender wrote every byte; socat's
// file holds exactly that many; the page's received tile shows that many (it shows megabytes with
// two decimals, so the check holds to that precision).
//
//   QT_QPA_PLATFORM=offscreen ./build/bench/socket/bench_tcpflood [megabytes] [rounds]

#include "gapmeter.h"
#include "hexutil.h"
#include "portlistenpage.h"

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
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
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

// Connects (retrying until the listener is up) and writes total bytes, then closes. Returns the
// bytes written.
qint64 sendFlood(quint16 port, qint64 total)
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
        return 0;
    qint64 left = total;
    while (left > 0) {
        const ssize_t n = ::write(fd, chunk.constData(), size_t(qMin<qint64>(left, chunk.size())));
        if (n <= 0)
            break;
        left -= n;
    }
    ::close(fd);
    return total - left;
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
    qint64 written = 0;
    qint64 receivedBytes = -1; // socat: its file's size
    QString received;          // page: its received tile afterwards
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
        r.written = sendFlood(p, total);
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

Result floodSocat(const QString &socatPath, const QString &file, qint64 total)
{
    const quint16 p = freePort();
    QFile::remove(file);
    QProcess socat;
    // socat reads 8 KiB at a time unless told otherwise; it gets the page's read size.
    socat.start(socatPath, {QStringLiteral("-u"), QStringLiteral("-b"), QStringLiteral("16384"), QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(p),
                            QStringLiteral("CREATE:%1").arg(file)});
    Result r;
    if (!socat.waitForStarted(5000))
        return r;
    QElapsedTimer clock;
    clock.start();
    std::thread sender([&] { r.written = sendFlood(p, total); });
    socat.waitForFinished(600000);
    r.seconds = clock.elapsed() / 1000.0;
    sender.join();
    r.receivedBytes = QFileInfo(file).size();
    QFile::remove(file);
    return r;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const qint64 mb = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 2;
    const qint64 total = mb * 1024 * 1024;

    const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (socat.isEmpty()) {
        std::fprintf(stderr, "socat is not on PATH (Debian package socat): no peer to compare with\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/socat.out");

    PortListenPage page;
    page.resize(1280, 800);
    page.show();
    QCoreApplication::processEvents();

    bool ok = true;
    auto check = [&](const char *who, bool good, const QString &detail) {
        if (!good) {
            std::printf("  CHECK FAILED (%s): %s\n", who, qPrintable(detail));
            ok = false;
        }
    };
    std::printf("TCP flood of %lld MB over 127.0.0.1\n", static_cast<long long>(mb));
    const char *names[] = {"page, text + hex", "page, text only", "page, hex only"};
    for (int round = 1; round <= rounds; ++round) {
        std::printf(" round %d (%s first)\n", round, round % 2 ? "socat" : "page");
        Result ref;
        Result pages[3];
        if (round % 2)
            ref = floodSocat(socat, file, total);
        for (int mode = 0; mode < 3; ++mode)
            pages[mode] = floodPage(page, mode, total);
        if (!(round % 2))
            ref = floodSocat(socat, file, total);
        std::printf("  %-28s %8.1f MB/s\n", "socat -u ... CREATE:file", mb / ref.seconds);
        check("socat", ref.written == total && ref.receivedBytes == total,
              QStringLiteral("%1 of %2 bytes written, %3 received").arg(ref.written).arg(total).arg(ref.receivedBytes));
        for (int mode = 0; mode < 3; ++mode) {
            const Result &r = pages[mode];
            std::printf("  %-28s %8.1f MB/s   largest event-loop gap %4lld ms   page/socat %.2f   (received %s)\n",
                        names[mode], mb / r.seconds, static_cast<long long>(r.maxGapMs), ref.seconds / r.seconds,
                        qPrintable(r.received));
            if (r.maxGapMs >= 100)
                std::printf("  aim missed: the event loop stood still %lld ms (aim < 100 ms)\n",
                            static_cast<long long>(r.maxGapMs));
            check(names[mode], r.written == total && r.received == UiKit::formatBytes(total),
                  QStringLiteral("%1 of %2 bytes written, tile shows %3").arg(r.written).arg(total).arg(r.received));
        }
    }
    return ok ? 0 : 1;
}
