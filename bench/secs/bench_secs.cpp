// HSMS/SECS-II figures, each measured by the same driver:
//   * passive-mode automatic replies to a burst of S1F1 W: the SECS/GEM page (shown, log on) and
//     the scripted Python peer (tests/secs/hsms_peer.py) answering the same S1F1 W, in alternating
//     rounds with the ratio per pair; the page's reply latency and longest event-loop gap. In a
//     burst the writer outruns every answerer, so its p99 mostly says how long the queue took;
//   * the same requests paced at a steady rate the Python peer keeps up with, and at twice that:
//     here p99 is the latency of one request, page and peer side by side;
//   * the engine alone under the same burst, and under 1 MiB of minimal frames in one write;
//   * a burst of S6F11 from the equipment into the shown page: time and longest gap;
//   * rendering of large bodies (time and peak memory).
// Exits non-zero when the Python peer cannot run or a result check fails (replies missing, the
// table not ending on the last message). Aims that are missed are printed, not failed.
//
//   QT_QPA_PLATFORM=offscreen ./build/bench/secs/bench_secs [count] [rounds] [sections]
//   count 10000, rounds 3; sections: a comma list of render, burst, paced, engine, cut, events
//   (all by default). Under callgrind, "pageburst" and "engineburst" run one round of the page
//   or of the engine alone; their work is in pageRound and engineRound.

#include "gapmeter.h"
#include "hsmspeer.h"
#include "logsink.h"
#include "secsgemclient.h"
#include "secsgempage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSpinBox>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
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

struct FloodResult
{
    int replies = 0;
    double seconds = 0;
    double p50 = 0, p99 = 0, worst = 0;
    double writerMs = 0; // first send to last send
    qint64 gapMs = -1; // longest event-loop gap, where the event loop is ours
    bool ok = false;
    double rate() const { return seconds > 0 ? replies / seconds : 0.0; }
};

bool sendAll(int fd, const char *p, size_t left)
{
    while (left) {
        const ssize_t n = ::send(fd, p, left, 0);
        if (n <= 0)
            return false;
        p += n;
        left -= size_t(n);
    }
    return true;
}

// Connects as equipment, sends Select.req and waits for the Select.rsp. Returns the socket, or -1.
int trySession(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const QByteArray select = frame(0xFFFF, 0, 0, 1, 0x7FFFFFFF);
    uchar rsp[14];
    size_t got = 0;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
        && sendAll(fd, select.constData(), size_t(select.size()))) {
        while (got < sizeof rsp) {
            pollfd pfd{fd, POLLIN, 0};
            if (::poll(&pfd, 1, 10000) <= 0)
                break;
            const ssize_t n = ::recv(fd, rsp + got, sizeof rsp - got, 0);
            if (n <= 0)
                break;
            got += size_t(n);
        }
    }
    if (got < sizeof rsp || rsp[9] != 2 || rsp[7] != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Retries while the listener comes up, or while a one-at-a-time peer still holds the last session.
int openSession(quint16 port)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int fd = trySession(port);
        if (fd >= 0)
            return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return -1;
}

// Selects, then writes count S1F1 W frames from one thread, one frame per send(), while this one
// reads the S1F2 replies; latency is reply arrival minus the send of its primary. perSecond 0
// writes them back to back; otherwise frame i leaves i / perSecond seconds after the first (the
// writer spins for the moment: a sleep would be far coarser than the spacing).
FloodResult flood(quint16 port, int count, int perSecond = 0)
{
    FloodResult r;
    const int fd = openSession(port);
    if (fd < 0)
        return r;

    std::vector<Clock::time_point> sent(size_t(count) + 1), got(size_t(count) + 1);
    std::vector<bool> seen(size_t(count) + 1, false);
    std::thread writer([&] {
        const Clock::time_point start = Clock::now();
        for (int i = 1; i <= count; ++i) {
            const QByteArray f = frame(0, 0x81, 1, 0, quint32(i));
            if (perSecond > 0) {
                const auto due = start + std::chrono::nanoseconds(qint64(i - 1) * 1000000000 / perSecond);
                while (Clock::now() < due) {
                }
            }
            sent[size_t(i)] = Clock::now();
            if (!sendAll(fd, f.constData(), size_t(f.size())))
                return;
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
        int pos = 0;
        while (buf.size() - pos >= 14) {
            const quint32 len = qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(buf.constData()) + pos);
            if (buf.size() - pos - 4 < int(len))
                break;
            const auto *h = reinterpret_cast<const uchar *>(buf.constData()) + pos + 4;
            const quint32 system = qFromBigEndian<quint32>(h + 6);
            if (h[5] == 0 && h[3] == 2 && system >= 1 && system <= quint32(count) && !seen[system]) {
                seen[system] = true;
                got[system] = now;
                ++r.replies;
            }
            pos += int(len) + 4;
        }
        buf.remove(0, pos);
    }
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
    r.writerMs = std::chrono::duration<double, std::milli>(sent[size_t(count)] - sent[1]).count();
    r.ok = r.replies == count;
    return r;
}

void printFlood(const char *name, const FloodResult &r, int count)
{
    std::printf("  %-30s replies %5d/%d  %8.0f replies/s  p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms", name,
                r.replies, count, r.rate(), r.p50, r.p99, r.worst);
    if (r.gapMs >= 0)
        std::printf("  gap %4lld ms", qlonglong(r.gapMs));
    std::printf("  (writer %.1f ms)", r.writerMs);
    std::printf("%s\n", r.ok ? "" : "  (INCOMPLETE)");
    std::fflush(stdout);
}

// Runs job on a driver thread while this thread's event loop serves the engine or the page, until
// the job is done and settled() holds (or 60 s after it should have). Once settled, release is
// set, for a job that waits for it. Returns the longest event-loop gap over all of it.
template <typename Job>
qint64 runWithEventLoop(Job job, const std::function<bool()> &settled, std::atomic<bool> *release = nullptr)
{
    GapMeter gaps;
    gaps.start();
    QEventLoop loop;
    std::atomic<bool> done{false};
    std::thread driver([&] {
        job();
        done = true;
    });
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const bool giveUp = waited.elapsed() > 180000;
        if (settled() || giveUp) {
            if (release)
                *release = true;
            if (done)
                loop.quit();
        }
    });
    poll.start();
    loop.exec();
    driver.join();
    return gaps.stop();
}

// Selects, writes the frames in one go and keeps the session open until told to close.
void pushFrames(quint16 port, const QByteArray &frames, Clock::time_point *start, const std::atomic<bool> &close, bool *ok)
{
    const int fd = openSession(port);
    *ok = fd >= 0;
    if (fd < 0)
        return;
    *start = Clock::now();
    *ok = sendAll(fd, frames.constData(), size_t(frames.size()));
    while (!close)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::close(fd);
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

// The page in passive mode on a port of its own, shown at its share of the default window.
class PageUnderTest
{
public:
    PageUnderTest()
    {
        m_page.resize(1013, 760);
        m_page.show();
        QApplication::processEvents();
        m_port = TestSupport::freePort();
        TestSupport::findByTestId<QComboBox>(&m_page, QStringLiteral("secsMode"))->setCurrentIndex(1);
        TestSupport::findByTestId<QSpinBox>(&m_page, QStringLiteral("secsPort"))->setValue(m_port);
        TestSupport::findByTestId<QAbstractButton>(&m_page, QStringLiteral("secsConnect"))->click();
        m_table = TestSupport::findByTestId<QTableWidget>(&m_page, QStringLiteral("secsMessageTable"));
        for (QObject *child : m_page.children())
            if (auto *sink = dynamic_cast<UiKit::LogSink *>(child))
                m_sink = sink;
        for (QAbstractButton *b : m_page.findChildren<QAbstractButton *>())
            if (b->text() == QStringLiteral("清空"))
                m_clear = b;
    }
    bool ready() const { return m_table && m_sink && m_clear; }
    quint16 port() const { return m_port; }
    void clear() { m_clear->click(); }
    // Everything shown: the log queue written out and the table ending on the message.
    bool settledOn(quint32 lastSystemBytes) const
    {
        const int last = m_table->rowCount() - 1;
        return m_sink->queuedItems() == 0 && last >= 0 && m_table->item(last, 5)
               && m_table->item(last, 5)->text() == QString::number(lastSystemBytes);
    }
    int rows() const { return m_table->rowCount(); }

private:
    SecsGemPage m_page;
    quint16 m_port = 0;
    QTableWidget *m_table = nullptr;
    UiKit::LogSink *m_sink = nullptr;
    QAbstractButton *m_clear = nullptr;
};

// Runs until the page shows everything of the round, so its display work is part of it.
FloodResult pageRound(PageUnderTest &page, int count, int perSecond)
{
    page.clear();
    FloodResult r;
    const qint64 gap = runWithEventLoop([&] { r = flood(page.port(), count, perSecond); },
                                        [&] { return page.settledOn(quint32(count)); });
    r.gapMs = gap;
    r.ok = r.ok && page.settledOn(quint32(count));
    return r;
}

FloodResult engineRound(int count)
{
    SecsGemClient client;
    client.setPassive(true);
    const quint16 port = TestSupport::freePort();
    client.listen(port);
    FloodResult r;
    r.gapMs = runWithEventLoop([&] { r = flood(port, count); }, [] { return true; });
    return r;
}

struct Aims
{
    double lowestRatio = 1e9, highestP99 = 0;
    qint64 longestGap = 0;
};

// Page and peer take turns, the order alternating per round; the ratio is per pair.
bool comparedRounds(PageUnderTest &page, quint16 peerPort, int count, int rounds, int perSecond, Aims *aims,
                    std::vector<double> *peerRates = nullptr)
{
    bool ok = true;
    for (int round = 1; round <= rounds; ++round) {
        FloodResult onPage, onPeer;
        if (round % 2) {
            onPage = pageRound(page, count, perSecond);
            onPeer = flood(peerPort, count, perSecond);
        } else {
            onPeer = flood(peerPort, count, perSecond);
            onPage = pageRound(page, count, perSecond);
        }
        std::printf(" round %d\n", round);
        printFlood("SecsGemPage (shown, log on)", onPage, count);
        printFlood("python3 hsms_peer.py", onPeer, count);
        const double ratio = onPeer.rate() > 0 ? onPage.rate() / onPeer.rate() : 0.0;
        std::printf("  page / peer rate: %.2f   page / peer p99: %.2f\n", ratio,
                    onPeer.p99 > 0 ? onPage.p99 / onPeer.p99 : 0.0);
        std::fflush(stdout);
        ok = ok && onPage.ok && onPeer.ok;
        aims->lowestRatio = std::min(aims->lowestRatio, ratio);
        aims->highestP99 = std::max(aims->highestP99, onPage.p99);
        aims->longestGap = std::max(aims->longestGap, onPage.gapMs);
        if (peerRates)
            peerRates->push_back(onPeer.rate());
    }
    return ok;
}

QByteArray minimalFrames(int count, quint8 streamByte, quint8 function)
{
    QByteArray all;
    all.reserve(count * 14);
    for (int i = 1; i <= count; ++i)
        all += frame(0, streamByte, function, 0, quint32(i));
    return all;
}

} // namespace

int main(int argc, char *argv[])
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const QStringList sections = QString::fromLatin1(argc > 3 ? argv[3] : "render,burst,paced,engine,cut,events")
                                     .split(QLatin1Char(','));
    auto wanted = [&](const char *name) { return sections.contains(QLatin1String(name)); };
    // Rendering first, before any thread exists, since each case forks.
    if (wanted("render"))
        renderFigures();
    std::fflush(stdout);

    if (qEnvironmentVariableIsEmpty("CV_SOURCE_DIR"))
        qputenv("CV_SOURCE_DIR", CV_SOURCE_DIR);
    TestSupport::prepareEnvironment(); // offscreen, and a throw-away home for the page
    QApplication app(argc, argv);
    bool failed = false;

    // One round of one side alone, for an instruction profile.
    if (wanted("pageburst") || wanted("engineburst")) {
        FloodResult r;
        if (wanted("pageburst")) {
            PageUnderTest page;
            r = pageRound(page, count, 0);
            printFlood("SecsGemPage (shown, log on)", r, count);
        } else {
            r = engineRound(count);
            printFlood("SecsGemClient (engine only)", r, count);
        }
        return r.ok ? 0 : 1;
    }

    HsmsPeer peer;
    const quint16 peerPort = TestSupport::freePort();
    if (!peer.start(QStringLiteral("host")) || !peer.listen(peerPort)) {
        std::printf("\npython3 tests/secs/hsms_peer.py could not be started: no reference, no figures.\n");
        return 2;
    }
    PageUnderTest page;
    if (!page.ready()) {
        std::printf("\nThe page's log sink, table or clear button was not found.\n");
        return 1;
    }

    std::vector<double> peerBurstRates;
    if (wanted("burst")) {
        std::printf("\nPassive mode, %d x S1F1 W back to back from one equipment connection; %d rounds, order alternating\n",
                    count, rounds);
        Aims aims;
        failed = !comparedRounds(page, peerPort, count, rounds, 0, &aims, &peerBurstRates) || failed;
        std::printf("  aim page >= 0.5 x peer: %s (lowest ratio %.2f)\n", aims.lowestRatio >= 0.5 ? "met" : "MISSED",
                    aims.lowestRatio);
        std::printf("  aim page reply p99 < 20 ms: %s (highest %.2f ms)\n", aims.highestP99 < 20 ? "met" : "MISSED",
                    aims.highestP99);
        std::printf("  aim longest event-loop gap < 100 ms: %s (longest %lld ms)\n",
                    aims.longestGap < 100 ? "met" : "MISSED", qlonglong(aims.longestGap));
    }

    if (wanted("paced")) {
        // A rate the peer keeps up with: well under its own burst rate (measured above, or once here).
        if (peerBurstRates.empty())
            peerBurstRates.push_back(flood(peerPort, count).rate());
        const double peerRate = *std::min_element(peerBurstRates.begin(), peerBurstRates.end());
        const int steady = std::max(1000, int(peerRate * 0.4) / 1000 * 1000);
        for (int perSecond : {steady, 2 * steady}) {
            std::printf("\nPassive mode, %d x S1F1 W paced at %d/s (peer's burst rate %.0f/s); %d rounds, order alternating\n",
                        count, perSecond, peerRate, rounds);
            Aims aims;
            failed = !comparedRounds(page, peerPort, count, rounds, perSecond, &aims) || failed;
            std::printf("  page reply p99 < 20 ms: %s (highest %.2f ms), longest event-loop gap %lld ms\n",
                        aims.highestP99 < 20 ? "met" : "MISSED", aims.highestP99, qlonglong(aims.longestGap));
        }
    }

    if (wanted("engine")) {
        std::printf("\n");
        for (int round = 1; round <= rounds; ++round) {
            const FloodResult r = engineRound(count);
            printFlood("SecsGemClient (engine only)", r, count);
            failed = failed || !r.ok;
        }
    }

    // One write of minimal frames: the engine must cut them in linear time.
    if (wanted("cut")) {
        const int frames = (1 << 20) / 14;
        SecsGemClient client;
        client.setPassive(true);
        const quint16 port = TestSupport::freePort();
        client.listen(port);
        int received = 0;
        Clock::time_point start, last;
        QObject::connect(&client, &SecsGemClient::dataReceived, [&] {
            ++received;
            last = Clock::now();
        });
        const QByteArray burst = minimalFrames(frames, 6, 11);
        std::atomic<bool> release{false};
        bool sent = false;
        const qint64 gap = runWithEventLoop([&] { pushFrames(port, burst, &start, release, &sent); },
                                            [&] { return received == frames; }, &release);
        const double ms = std::chrono::duration<double, std::milli>(last - start).count();
        std::printf("\nEngine only, 1 MiB of 14-byte frames in one write (%d frames): %d received in %.1f ms"
                    " (%.0f frames/s), gap %lld ms%s\n",
                    frames, received, ms, ms > 0 ? received / ms * 1000 : 0.0, qlonglong(gap),
                    received == frames && sent ? "" : "  (INCOMPLETE)");
        failed = failed || received != frames || !sent;
    }

    // The equipment reports a burst of events; the page shows them all (the table its newest rows).
    if (wanted("events")) {
        page.clear();
        const QByteArray burst = minimalFrames(count, 6, 11);
        std::atomic<bool> release{false};
        bool sent = false;
        Clock::time_point start;
        const qint64 gap = runWithEventLoop([&] { pushFrames(page.port(), burst, &start, release, &sent); },
                                            [&] { return page.settledOn(quint32(count)); }, &release);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const bool ok = sent && page.settledOn(quint32(count)) && page.rows() == SecsGemPage::kMaxRows;
        std::printf("\nSecsGemPage (shown, log on), %d x S6F11 from the equipment: all shown after %.0f ms, longest gap %lld ms"
                    " (aim < 100 ms: %s)%s\n",
                    count, ms, qlonglong(gap), gap < 100 ? "met" : "MISSED", ok ? "" : "  (CHECK FAILED)");
        failed = failed || !ok;
    }
    return failed ? 1 : 0;
}
