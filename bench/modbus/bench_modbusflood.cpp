// A slave that buries its answer under frames with a stale transaction id (the scripted slave
// tests/modbus/modbus_rogue.py on loopback). Prints:
//   * the Modbus page's largest event-loop gap from the click on send until the answer is shown
//     and the log has caught up, for 10,000 stale frames (110 KB) into an empty and into a full
//     log, for 2.5 s of stale frames, and for a 1 MiB burst of minimal frames;
//   * ModbusClient alone cutting 1 MiB and 4 MiB bursts of minimal frames (8 bytes each), as the
//     time from request to answer, which shows whether reassembly stays linear.
// Every round checks that the answer arrived in time with the right register value.
//
//     QT_QPA_PLATFORM=offscreen ./build/bench/modbus/bench_modbusflood [rounds = 3]

#include "benchsupport.h"
#include "gapmeter.h"
#include "logview.h"
#include "modbusclient.h"
#include "modbuspage.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

using namespace ModbusBench;

namespace {

constexpr qint64 kAimMs = 100;
// Addresses that make the scripted slave flood (see modbus_rogue.py).
constexpr quint16 kStaleFlood = 150, kStaleStream = 151, kBurst1MiB = 152, kBurst4MiB = 153;

struct PageRun
{
    bool ok = false;
    qint64 gapMs = 0;
    qint64 answerMs = 0;
};

// One read of one register at the given address through a fresh page shown on screen with its
// log in view; the answer must be the register's own address and a success.
PageRun floodPage(quint16 port, quint16 address, bool fullLog)
{
    PageRun run;
    ModbusPage page;
    page.resize(1280, 800);
    page.show();
    auto *host = TestSupport::findByTestId<QLineEdit>(&page, QStringLiteral("modbusHost"));
    auto *portBox = TestSupport::findByTestId<QSpinBox>(&page, QStringLiteral("modbusPort"));
    auto *connect = TestSupport::findByTestId<QPushButton>(&page, QStringLiteral("modbusConnect"));
    auto *send = TestSupport::findByTestId<QPushButton>(&page, QStringLiteral("modbusSend"));
    auto *function = TestSupport::findByTestId<QComboBox>(&page, QStringLiteral("modbusFunction"));
    auto *readAddress = TestSupport::findByTestId<QSpinBox>(&page, QStringLiteral("modbusReadAddress"));
    auto *readCount = TestSupport::findByTestId<QSpinBox>(&page, QStringLiteral("modbusReadCount"));
    auto *chip = TestSupport::findByTestId<QLabel>(&page, QStringLiteral("modbusSummaryChip"));
    auto *table = TestSupport::findByTestId<QTableWidget>(&page, QStringLiteral("modbusTable"));
    auto *tabs = page.findChild<QTabWidget *>();
    auto *log = page.findChild<UiKit::LogView *>();
    if (fullLog) {
        for (int i = 0; i < UiKit::LogView::MaxBlocks; ++i)
            log->append(UiKit::LogKind::INFO, QStringLiteral("earlier line %1").arg(i));
    }
    host->setText(QStringLiteral("127.0.0.1"));
    portBox->setValue(port);
    connect->click();
    if (!TestSupport::waitFor([&] { return send->isEnabled(); }, 10000)) {
        std::fprintf(stderr, "the page did not connect\n");
        return run;
    }
    function->setCurrentIndex(2);
    readAddress->setValue(address);
    readCount->setValue(1);
    tabs->setCurrentIndex(1);
    TestSupport::spin(100);

    GapMeter gaps;
    QElapsedTimer clock;
    gaps.start();
    clock.start();
    send->click();
    const bool answered = TestSupport::waitFor([&] { return send->isEnabled(); }, 20000);
    run.answerMs = clock.elapsed();
    TestSupport::spin(1500); // the log catches up with what it kept
    run.gapMs = gaps.stop();

    const QString expected = QString::number(address);
    run.ok = answered && chip->text() == QStringLiteral("成功") && table->rowCount() == 1 && table->item(0, 1)
             && table->item(0, 1)->text() == expected;
    if (!run.ok)
        std::fprintf(stderr, "page: no good answer for address %u (chip \"%s\")\n", address, qPrintable(chip->text()));
    connect->click();
    TestSupport::spin(50);
    return run;
}

struct EngineRun
{
    bool ok = false;
    qint64 ms = 0;
    int frames = 0;
};

EngineRun burstEngine(quint16 port, quint16 address, int expectedFrames)
{
    EngineRun run;
    ModbusClient client;
    QEventLoop loop;
    QByteArray answer;
    bool failed = false;
    QObject::connect(&client, &ModbusClient::connected, &loop, &QEventLoop::quit);
    QObject::connect(&client, &ModbusClient::frameLogged, [&](bool tx, const QByteArray &) { run.frames += tx ? 0 : 1; });
    QObject::connect(&client, &ModbusClient::replyReceived, &loop, [&](uchar, const QByteArray &data) {
        answer = data;
        loop.quit();
    });
    QObject::connect(&client, &ModbusClient::errorOccurred, &loop, [&](const QString &m) {
        std::fprintf(stderr, "engine: %s\n", qPrintable(m));
        failed = true;
        loop.quit();
    });
    QObject::connect(&client, &ModbusClient::requestTimedOut, &loop, [&] {
        std::fprintf(stderr, "engine: request timed out\n");
        failed = true;
        loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    client.connectToHost(QStringLiteral("127.0.0.1"), port);
    loop.exec();
    if (!client.isConnected())
        return run;
    QElapsedTimer clock;
    clock.start();
    client.readHoldingRegisters(address, 1);
    loop.exec();
    run.ms = clock.elapsed();
    run.ok = !failed && answer == QByteArray::fromHex("02") + QByteArray(1, char(address >> 8)) + QByteArray(1, char(address & 0xFF))
             && run.frames == expectedFrames;
    if (!run.ok)
        std::fprintf(stderr, "engine: %d frames, answer %s\n", run.frames, answer.toHex().constData());
    client.disconnectFromHost();
    return run;
}

const char *verdict(qint64 gapMs)
{
    return gapMs < kAimMs ? "within aim" : "MISSED AIM";
}

} // namespace

int main(int argc, char *argv[])
{
    TestSupport::prepareEnvironment(); // offscreen, and a throw-away home for the page
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

    const quint16 port = TestSupport::freePort();
    TestSupport::PeerProcess rogue;
    if (!startPeer(rogue, QStringLiteral("/tests/modbus/modbus_rogue.py"), port, {QStringLiteral("--quiet")}))
        return 1;

    int rc = 0;
    struct Case
    {
        const char *name;
        quint16 address;
        bool fullLog;
    };
    const Case cases[] = {
        {"10,000 stale frames, empty log", kStaleFlood, false},
        {"10,000 stale frames, full log", kStaleFlood, true},
        {"2.5 s of stale frames", kStaleStream, false},
        {"1 MiB of minimal frames", kBurst1MiB, false},
    };
    std::printf("Modbus page under a stale-frame flood, %d rounds; aim: largest event-loop gap < %lld ms\n\n", rounds,
                static_cast<long long>(kAimMs));
    std::printf("%-34s %6s %12s %12s\n", "case", "round", "answer ms", "largest gap");
    for (int r = 0; r < rounds && rc == 0; ++r) {
        for (const Case &c : cases) {
            const PageRun run = floodPage(port, c.address, c.fullLog);
            if (!run.ok) {
                rc = 1;
                break;
            }
            std::printf("%-34s %6d %12lld %9lld ms  %s\n", c.name, r + 1, static_cast<long long>(run.answerMs),
                        static_cast<long long>(run.gapMs), verdict(run.gapMs));
            std::fflush(stdout);
        }
    }

    // 8-byte frames: the bursts hold 131,072 and 524,288 of them, then the answer.
    std::printf("\nModbusClient alone, burst of minimal frames before the answer\n");
    std::printf("%-34s %6s %12s %12s %14s\n", "burst", "round", "frames", "ms", "frames/s");
    const struct
    {
        const char *name;
        quint16 address;
        int frames;
    } bursts[] = {{"1 MiB", kBurst1MiB, (1 << 20) / 8 + 1}, {"4 MiB", kBurst4MiB, (4 << 20) / 8 + 1}};
    for (int r = 0; r < rounds && rc == 0; ++r) {
        for (const auto &b : bursts) {
            const EngineRun run = burstEngine(port, b.address, b.frames);
            if (!run.ok) {
                rc = 1;
                break;
            }
            std::printf("%-34s %6d %12d %12lld %14.0f\n", b.name, r + 1, run.frames, static_cast<long long>(run.ms),
                        run.ms > 0 ? run.frames * 1000.0 / run.ms : 0.0);
            std::fflush(stdout);
        }
    }

    rogue.stop();
    return rc;
}
