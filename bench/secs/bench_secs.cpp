// HSMS/SECS-II figures: passive-mode automatic replies under a burst of S1F1 W, and rendering of
// large bodies (time and peak memory). The reply burst is also run against the scripted Python
// peer (tests/secs/hsms_peer.py) answering the same S1F1 W, measured by the same driver.
//
//   bench_secs [count]        (default 10000)

#include "secsgemclient.h"
#include "secsgempage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

QByteArray frame(quint16 session, quint8 byte2, quint8 function, quint8 sType, quint32 system)
{
    Secs::HsmsMessage m;
    m.sessionId = session;
    m.streamByte = byte2;
    m.function = function;
    m.sType = sType;
    m.systemBytes = system;
    return SecsGemClient::encodeFrame(m);
}

struct FloodResult
{
    int replies = 0;
    double seconds = 0;
    double p50 = 0, p99 = 0, worst = 0;
    bool ok = false;
};

// Connects as equipment, selects, then writes count S1F1 W frames back to back from one thread
// while another reads the S1F2 replies; latency is reply arrival minus the send of its primary.
FloodResult flood(quint16 port, int count)
{
    FloodResult r;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = false;
    for (int i = 0; i < 200 && !connected; ++i) {
        connected = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        if (!connected)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!connected) {
        ::close(fd);
        return r;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    std::vector<Clock::time_point> sent(size_t(count) + 1), got(size_t(count) + 1);
    std::vector<bool> seen(size_t(count) + 1, false);
    const QByteArray select = frame(0xFFFF, 0, 0, 1, 0x7FFFFFFF);
    ::send(fd, select.constData(), size_t(select.size()), 0);

    std::atomic<bool> selected{false};
    std::thread writer([&] {
        while (!selected)
            std::this_thread::yield();
        for (int i = 1; i <= count; ++i) {
            const QByteArray f = frame(0, 0x81, 1, 0, quint32(i));
            sent[size_t(i)] = Clock::now();
            const char *p = f.constData();
            size_t left = size_t(f.size());
            while (left) {
                const ssize_t n = ::send(fd, p, left, 0);
                if (n <= 0)
                    return;
                p += n;
                left -= size_t(n);
            }
        }
    });

    QByteArray buf;
    char chunk[65536];
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (r.replies < count && Clock::now() < deadline) {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, 500) <= 0)
            continue;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        const auto now = Clock::now();
        buf.append(chunk, int(n));
        while (buf.size() >= 14) {
            const quint32 len = qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(buf.constData()));
            if (buf.size() < int(len) + 4)
                break;
            const auto *h = reinterpret_cast<const uchar *>(buf.constData()) + 4;
            const quint32 system = qFromBigEndian<quint32>(h + 6);
            if (h[5] == 2) {
                selected = true;
            } else if (h[5] == 0 && h[3] == 2 && system >= 1 && system <= quint32(count) && !seen[system]) {
                seen[system] = true;
                got[system] = now;
                ++r.replies;
            }
            buf.remove(0, int(len) + 4);
        }
    }
    if (!selected)
        selected = true; // let the writer finish
    writer.join();
    ::close(fd);

    std::vector<double> lat;
    Clock::time_point last = sent[1];
    for (int i = 1; i <= count; ++i) {
        if (!seen[size_t(i)])
            continue;
        lat.push_back(std::chrono::duration<double, std::milli>(got[size_t(i)] - sent[size_t(i)]).count());
        last = std::max(last, got[size_t(i)]);
    }
    if (lat.empty())
        return r;
    std::sort(lat.begin(), lat.end());
    r.p50 = lat[lat.size() / 2];
    r.p99 = lat[std::min(lat.size() - 1, size_t(double(lat.size()) * 0.99))];
    r.worst = lat.back();
    r.seconds = std::chrono::duration<double>(last - sent[1]).count();
    r.ok = r.replies == count;
    return r;
}

void printFlood(const char *name, const FloodResult &r, int count)
{
    std::printf("  %-34s replies %5d/%d  %8.0f replies/s  p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms%s\n", name,
                r.replies, count, r.seconds > 0 ? r.replies / r.seconds : 0.0, r.p50, r.p99, r.worst,
                r.ok ? "" : "  (INCOMPLETE)");
}

// Runs the driver on a thread while this thread's event loop serves the engine.
FloodResult floodWithEventLoop(quint16 port, int count)
{
    FloodResult result;
    QEventLoop loop;
    std::thread driver([&] {
        result = flood(port, count);
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    driver.join();
    return result;
}

QWidget *byTestId(QWidget *root, const char *id)
{
    for (QWidget *w : root->findChildren<QWidget *>())
        if (w->property("testId").toString() == QLatin1String(id))
            return w;
    return nullptr;
}

FloodResult floodPythonPeer(int count, bool *available)
{
    *available = false;
    const QString script = QStringLiteral(CV_SOURCE_DIR "/tests/secs/hsms_peer.py");
    const quint16 control = freePort();
    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QStringLiteral("/usr/bin/python3"),
               {script, QStringLiteral("--control-port"), QString::number(control), QStringLiteral("--role"), QStringLiteral("host")});
    if (!peer.waitForStarted(5000))
        return {};
    QTcpSocket ctl;
    for (int i = 0; i < 200; ++i) {
        ctl.connectToHost(QHostAddress::LocalHost, control);
        if (ctl.waitForConnected(200))
            break;
        ctl.abort();
        QThread::msleep(25);
    }
    FloodResult r;
    if (ctl.state() == QAbstractSocket::ConnectedState) {
        const quint16 port = freePort();
        ctl.write(QJsonDocument(QJsonObject{{"cmd", "listen"}, {"port", port}}).toJson(QJsonDocument::Compact) + '\n');
        ctl.waitForReadyRead(5000);
        ctl.readAll();
        *available = true;
        r = flood(port, count);
        ctl.write("{\"cmd\":\"quit\"}\n");
        ctl.waitForBytesWritten(1000);
    }
    peer.waitForFinished(3000);
    if (peer.state() != QProcess::NotRunning) {
        peer.kill();
        peer.waitForFinished(1000);
    }
    return r;
}

long maxRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// One rendering case in a child process, so the peak resident size belongs to that case alone.
template <typename Build, typename Render>
void renderCase(const char *name, Build build, Render render)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const QByteArray body = build();
        const long before = maxRssKb();
        QElapsedTimer t;
        t.start();
        const qsizetype chars = render(body);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        const long after = maxRssKb();
        char line[256];
        const int n = std::snprintf(line, sizeof line, "  %-40s body %8d B  %8.1f ms  text %8lld chars  peak +%7ld KB\n",
                                    name, int(body.size()), ms, qlonglong(chars), after - before);
        (void)!::write(fds[1], line, size_t(n));
        ::_exit(0);
    }
    ::close(fds[1]);
    char out[256];
    const ssize_t n = ::read(fds[0], out, sizeof out - 1);
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    if (n > 0) {
        out[n] = 0;
        std::fputs(out, stdout);
        std::fflush(stdout);
    }
}

QByteArray nested(int depth)
{
    return QByteArray(2 * depth, '\1') + Secs::emptyList();
}

// The detail view's whole text for an S6F11 carrying the body.
qsizetype dumpSize(const QByteArray &body)
{
    Secs::HsmsMessage m;
    m.streamByte = 6;
    m.function = 11;
    m.body = body;
    return SecsGemPage::frameDumpText(m, SecsGemClient::encodeFrame(m)).size();
}

void renderFigures()
{
    std::printf("Rendering (each case in its own process; peak = resident-size growth while rendering)\n");
    const int maxB = SecsGemClient::kMaxMessageLength - SecsGemClient::kHeaderSize - 4;
    for (int size : {maxB / 4, maxB / 2, maxB}) {
        renderCase("renderBody, B item", [size] { return Secs::encodeBinary(QByteArray(size, '\x5A')); },
                   [](const QByteArray &b) { return qsizetype(Secs::renderBody(b).size()); });
    }
    for (int size : {maxB / 4, maxB / 2, maxB}) {
        renderCase("frameDumpText, B item", [size] { return Secs::encodeBinary(QByteArray(size, '\x5A')); }, dumpSize);
    }
    for (int depth : {2500, 5000, 10000, 100000, 1000000}) {
        renderCase(qPrintable(QStringLiteral("renderBody, %1 nested lists").arg(depth)), [depth] { return nested(depth); },
                   [](const QByteArray &b) { return qsizetype(Secs::renderBody(b).size()); });
    }
    for (int depth : {2500, 5000, 10000}) {
        renderCase(qPrintable(QStringLiteral("frameDumpText, %1 nested lists").arg(depth)), [depth] { return nested(depth); },
                   dumpSize);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    // Rendering first, before any thread exists, since each case forks.
    renderFigures();
    std::fflush(stdout);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::printf("\nPassive mode, %d x S1F1 W back to back from one equipment connection\n", count);
    {
        SecsGemClient client;
        client.setPassive(true);
        const quint16 port = freePort();
        client.listen(port);
        printFlood("SecsGemClient (engine only)", floodWithEventLoop(port, count), count);
    }
    {
        SecsGemPage page;
        const quint16 port = freePort();
        static_cast<QComboBox *>(byTestId(&page, "secsMode"))->setCurrentIndex(1);
        static_cast<QSpinBox *>(byTestId(&page, "secsPort"))->setValue(port);
        static_cast<QAbstractButton *>(byTestId(&page, "secsConnect"))->click();
        printFlood("SecsGemPage (log + table)", floodWithEventLoop(port, count), count);
    }
    bool available = false;
    const FloodResult py = floodPythonPeer(count, &available);
    if (available)
        printFlood("python3 hsms_peer.py (reference)", py, count);
    else
        std::printf("  python3 hsms_peer.py: not available\n");
    return 0;
}
