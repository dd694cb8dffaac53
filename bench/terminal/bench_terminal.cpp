// Terminal throughput against libvterm fed the same bytes in the same process: typical shell
// output (`ls -lR --color=always /usr`, captured once and repeated), a colour and CJK stream, and
// a full-screen program (the recorded top session, repeated). Same packets to both (cut only
// between characters: libvterm 0.1.4 garbles a UTF-8 sequence split across two writes), rounds
// alternated, the ratio printed per pair, and the final screens compared cell by cell. Then the
// view: one full repaint of a 120 x 32 screen of text and a flood through a shown view with
// repaints coalesced on its timer.
//
//   bench_terminal [megabytes]     (exit 1 when libvterm is missing or a screen differs)

#include "terminalscreen.h"
#include "terminalview.h"
#include "paintcounter.h"
#include "vtermpeer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>

#include <sys/resource.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int kPacket = 16 * 1024;
constexpr int kRounds = 3;

long peakRssKb()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

QByteArray repeatTo(const QByteArray &once, qint64 target)
{
    QByteArray out;
    out.reserve(int(target + once.size()));
    while (out.size() < target && !once.isEmpty())
        out += once;
    return out;
}

QByteArray captureShellOutput(qint64 target)
{
    QProcess ls;
    ls.setProcessChannelMode(QProcess::SeparateChannels);
    ls.start(QStringLiteral("ls"), {QStringLiteral("-lR"), QStringLiteral("--color=always"), QStringLiteral("/usr")});
    ls.waitForFinished(120000);
    QByteArray once = ls.readAllStandardOutput();
    once.replace("\n", "\r\n"); // what a pty delivers
    return repeatTo(once, target);
}

// Prompt-like colour runs, CJK file names, emoji with VS16, marks and box lines.
QByteArray colourCjkStream(qint64 target)
{
    QByteArray once;
    for (int i = 0; i < 200; ++i) {
        once += "\x1b[1;32muser@host\x1b[0m:\x1b[1;34m~/\xe9\xa1\xb9\xe7\x9b\xae\x1b[0m$ ls\r\n";
        once += "\x1b[38;5;" + QByteArray::number(i % 256) + "m\xe4\xb8\xad\xe6\x96\x87\xe6\x96\x87\xe4\xbb\xb6"
                "\x1b[0m  \x1b[01;32mbuild.sh\x1b[0m  \xe8\xaf\xbb\xe6\x88\x91.txt  \xed\x95\x9c\xea\xb8\x80 "
                "\xe2\x9d\xa4\xef\xb8\x8f \xf0\x9f\x9a\x80 caf\x65\xcc\x81 \xe2\x94\x80\xe2\x94\x80\xe2\x94\x82 "
                "\x1b[7m" + QByteArray::number(i) + "\x1b[27m\r\n";
    }
    return repeatTo(once, target);
}

QByteArray topStream(qint64 target)
{
    QFile f(QStringLiteral(CV_SOURCE_DIR "/tests/terminal/fixtures/top.bin"));
    return f.open(QIODevice::ReadOnly) ? repeatTo(f.readAll(), target) : QByteArray();
}

// Packet boundaries near every kPacket bytes, moved back to the start of a character.
std::vector<QByteArray> packets(const QByteArray &data)
{
    std::vector<QByteArray> out;
    int off = 0;
    while (off < data.size()) {
        int end = std::min(off + kPacket, data.size());
        while (end < data.size() && end > off + 1 && (uchar(data.at(end)) & 0xC0) == 0x80)
            --end;
        out.push_back(QByteArray::fromRawData(data.constData() + off, end - off));
        off = end;
    }
    return out;
}

double mbps(qint64 bytes, qint64 ns)
{
    return ns > 0 ? (bytes / 1e6) / (ns / 1e9) : 0;
}

struct Stream {
    const char *name;
    QByteArray data;
    int cols;
    int rows;
};

// One pair of runs over the same packets; false when the final screens differ.
bool runPair(const Stream &s, int round, double *model, double *vterm)
{
    const std::vector<QByteArray> parts = packets(s.data);
    TerminalScreen screen;
    screen.reset(s.cols, s.rows);
    VTermPeer peer(s.cols, s.rows);
    auto runModel = [&] {
        QElapsedTimer t;
        t.start();
        for (const QByteArray &p : parts)
            screen.feed(p);
        *model = mbps(s.data.size(), t.nsecsElapsed());
    };
    auto runVterm = [&] {
        QElapsedTimer t;
        t.start();
        for (const QByteArray &p : parts)
            peer.feed(p);
        *vterm = mbps(s.data.size(), t.nsecsElapsed());
    };
    if (round % 2 == 0) {
        runModel();
        runVterm();
    } else {
        runVterm();
        runModel();
    }
    const QStringList diffs = compareScreens(screen, peer);
    if (!diffs.isEmpty()) {
        std::fprintf(stderr, "%s: final screens differ:\n%s\n", s.name,
                     qPrintable(diffs.mid(0, 20).join(QLatin1Char('\n'))));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 20;
    const QByteArray data = captureShellOutput(megabytes * 1000 * 1000);
    if (data.isEmpty()) {
        std::fprintf(stderr, "no shell output captured\n");
        return 1;
    }
    if (!VTermPeer::available()) {
        std::fprintf(stderr, "libvterm is missing (install libvterm-dev and configure again)\n");
        return 1;
    }
    const std::vector<Stream> streams = {
        {"ls -lR --color, 120 x 32", data, 120, 32},
        {"colour and CJK, 120 x 32", colourCjkStream(data.size() / 2), 120, 32},
        {"top session, 80 x 24", topStream(data.size() / 4), 80, 24},
    };
    std::printf("%d-byte packets, %d rounds, the two runs of each round in alternating order\n\n", kPacket, kRounds);
    std::printf("%-28s %6s %10s %10s %8s\n", "stream", "round", "model", "libvterm", "ratio");
    bool agree = true;
    for (const Stream &s : streams) {
        if (s.data.isEmpty()) {
            std::fprintf(stderr, "%s: no input\n", s.name);
            return 1;
        }
        for (int round = 0; round < kRounds; ++round) {
            double model = 0, vterm = 0;
            agree = runPair(s, round, &model, &vterm) && agree;
            std::printf("%-28s %6d %7.1f MB/s %5.1f MB/s %7.1fx\n", s.name, round + 1, model, vterm,
                        vterm > 0 ? model / vterm : 0);
        }
        std::printf("%-28s %.1f MB\n", "", s.data.size() / 1e6);
    }
    std::printf("final screens: %s\n", agree ? "identical to libvterm's" : "DIFFER");
    std::printf("peak RSS after the model runs: %ld KB (inputs included)\n\n", peakRssKb());

    // One full repaint of a screen full of text, CJK included.
    TerminalScreen screen;
    TerminalView view;
    view.setScreen(&screen);
    view.resize(120 * view.cellWidth() + 2 * TerminalView::Padding, 32 * view.cellHeight() + 2 * TerminalView::Padding);
    view.updateGridSize();
    for (int r = 0; r < 40; ++r)
        screen.feed("drwxr-xr-x 2 root root 4096 Dec 19 01:27 \x1b[01;34mshare\x1b[0m  "
                    "\xe4\xb8\xad\xe6\x96\x87\xe6\x96\x87\xe4\xbb\xb6 -rw-r--r-- 1 root 77 notes.txt abcdefghij\r\n");
    QImage img(view.size(), QImage::Format_RGB32);
    const int frames = 200;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < frames; ++i)
        view.render(&img);
    std::printf("%-44s %10.2f ms\n", "full repaint, 120 x 32 cells with CJK", t.nsecsElapsed() / 1e6 / frames);

    // A flood through a shown view: each packet fed, a repaint requested, the event loop run.
    view.show();
    PaintCounter counter;
    const int &paints = counter.paints;
    view.installEventFilter(&counter);
    screen.reset(120, 32);
    t.restart();
    for (int off = 0; off < data.size(); off += kPacket) {
        screen.feed(QByteArray::fromRawData(data.constData() + off, std::min(kPacket, data.size() - off)));
        view.scheduleRepaint();
        QCoreApplication::processEvents();
    }
    const qint64 ns = t.nsecsElapsed();
    std::printf("%-44s %10.1f MB/s, %d repaints in %.0f ms\n", "flood through the shown view",
                mbps(data.size(), ns), paints, ns / 1e6);
    return agree ? 0 : 1;
}
