#include "modbusclient.h"
#include "modbuspeers.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QSignalSpy>

#include <functional>
#include <memory>

using namespace ModbusPeers;

namespace {

// A client with a spy on every signal.
struct Probe
{
    ModbusClient client;
    QSignalSpy connected{&client, &ModbusClient::connected};
    QSignalSpy disconnected{&client, &ModbusClient::disconnected};
    QSignalSpy errors{&client, &ModbusClient::errorOccurred};
    QSignalSpy frames{&client, &ModbusClient::frameLogged};
    QSignalSpy replies{&client, &ModbusClient::replyReceived};
    QSignalSpy exceptions{&client, &ModbusClient::exceptionReceived};
    QSignalSpy timeouts{&client, &ModbusClient::requestTimedOut};

    bool connectTo(quint16 port)
    {
        const int before = connected.count();
        client.connectToHost(QStringLiteral("127.0.0.1"), port);
        return TestSupport::waitFor([&] { return connected.count() > before; }, 10000);
    }
    // Waits until the request in flight has ended one way or another.
    bool settle(int ms = 10000)
    {
        return TestSupport::waitFor([&] { return !client.isBusy(); }, ms);
    }
    int rxFrames() const
    {
        int n = 0;
        for (const auto &args : frames)
            n += args.at(0).toBool() ? 0 : 1;
        return n;
    }
    QByteArray lastTx() const
    {
        for (int i = frames.size() - 1; i >= 0; --i)
            if (frames.at(i).at(0).toBool())
                return frames.at(i).at(1).toByteArray();
        return {};
    }
    QByteArray lastData() const { return replies.isEmpty() ? QByteArray() : replies.last().at(1).toByteArray(); }
    QString lastError() const { return errors.isEmpty() ? QString() : errors.last().at(0).toString(); }
};

quint16 u16(const QByteArray &b, int at)
{
    return quint16((quint8(b.at(at)) << 8) | quint8(b.at(at + 1)));
}

QVector<int> registersOf(const QByteArray &data)
{
    QVector<int> out;
    for (int i = 1; i + 1 < data.size(); i += 2)
        out << u16(data, i);
    return out;
}

QVector<int> bitsOf(const QByteArray &data, int count)
{
    QVector<int> out;
    for (int i = 0; i < count && 1 + i / 8 < data.size(); ++i)
        out << ((quint8(data.at(1 + i / 8)) >> (i % 8)) & 1);
    return out;
}


// A read by its function code 1..4.
bool readBy(ModbusClient &c, int function, quint16 start, quint16 count)
{
    return function == 1   ? c.readCoils(start, count)
           : function == 2 ? c.readDiscreteInputs(start, count)
           : function == 3 ? c.readHoldingRegisters(start, count)
                           : c.readInputRegisters(start, count);
}

using Request = std::function<bool(ModbusClient &)>;

} // namespace

Q_DECLARE_METATYPE(Request)

class TestModbusClient : public QObject
{
    Q_OBJECT

    Peers m_peers;

private slots:
    void initTestCase() { m_peers.start(); }
    void cleanupTestCase() { m_peers.stop(); }

    // Refusals: the reason is reported, nothing reaches the wire and no request is left in flight.
    void refusals_data()
    {
        QTest::addColumn<Request>("request");
        QTest::addColumn<QString>("message");
        const QString coils = QStringLiteral("读取线圈数量必须在 1–2000 之间。");
        const QString inputs = QStringLiteral("读取离散输入数量必须在 1–2000 之间。");
        const QString holding = QStringLiteral("读取保持寄存器数量必须在 1–125 之间。");
        const QString inputRegs = QStringLiteral("读取输入寄存器数量必须在 1–125 之间。");
        const QString wCoils = QStringLiteral("写入线圈数量必须在 1–1968 之间。");
        const QString wRegs = QStringLiteral("写入寄存器数量必须在 1–123 之间。");
        QTest::newRow("coils 0") << Request([](ModbusClient &c) { return c.readCoils(0, 0); }) << coils;
        QTest::newRow("coils 2001") << Request([](ModbusClient &c) { return c.readCoils(0, 2001); }) << coils;
        QTest::newRow("inputs 0") << Request([](ModbusClient &c) { return c.readDiscreteInputs(5, 0); }) << inputs;
        QTest::newRow("inputs 2001") << Request([](ModbusClient &c) { return c.readDiscreteInputs(5, 2001); }) << inputs;
        QTest::newRow("holding 126") << Request([](ModbusClient &c) { return c.readHoldingRegisters(0, 126); }) << holding;
        QTest::newRow("holding 0") << Request([](ModbusClient &c) { return c.readHoldingRegisters(0, 0); }) << holding;
        QTest::newRow("input regs 126") << Request([](ModbusClient &c) { return c.readInputRegisters(0, 126); }) << inputRegs;
        QTest::newRow("write coils none") << Request([](ModbusClient &c) { return c.writeMultipleCoils(0, {}); }) << wCoils;
        QTest::newRow("write coils 1969")
            << Request([](ModbusClient &c) { return c.writeMultipleCoils(0, QVector<bool>(1969, true)); }) << wCoils;
        QTest::newRow("write regs none") << Request([](ModbusClient &c) { return c.writeMultipleRegisters(0, {}); }) << wRegs;
        QTest::newRow("write regs 124")
            << Request([](ModbusClient &c) { return c.writeMultipleRegisters(0, QVector<quint16>(124, 1)); }) << wRegs;
    }

    void refusals()
    {
        CV_REQUIRE(m_peers.rogueUp, m_peers.why);
        QFETCH(Request, request);
        QFETCH(QString, message);
        Probe p;
        QVERIFY(p.connectTo(m_peers.rogue.port));
        const int wireBefore = m_peers.rogue.requests().size();
        QVERIFY(!request(p.client));
        QCOMPARE(p.lastError(), message);
        QCOMPARE(p.frames.count(), 0);
        QVERIFY(!p.client.isBusy());
        // The next good request is the first one the slave sees.
        QVERIFY(p.client.readHoldingRegisters(0, 1));
        QVERIFY(p.settle());
        QCOMPARE(p.replies.count(), 1);
        QCOMPARE(m_peers.rogue.requests().size(), wireBefore + 1);
    }

    void refusedWhileNotConnectedOrBusy()
    {
        CV_REQUIRE(m_peers.rogueUp, m_peers.why);
        Probe p;
        QVERIFY(!p.client.readCoils(0, 1));
        QCOMPARE(p.lastError(), QStringLiteral("TCP 未连接，无法发送请求。"));
        QVERIFY(!p.client.isConnected());

        QVERIFY(p.connectTo(m_peers.rogue.port));
        QVERIFY(p.client.readHoldingRegisters(StalePauseReply, 2));
        QVERIFY(p.client.isBusy());
        QVERIFY(!p.client.writeSingleRegister(0, 1));
        QCOMPARE(p.lastError(), QStringLiteral("上一条请求仍在等待响应。"));
        // The earlier request is still the one in flight and gets its answer.
        QVERIFY(p.settle());
        QCOMPARE(p.replies.count(), 1);
        QCOMPARE(registersOf(p.lastData()), (QVector<int>{StalePauseReply, StalePauseReply + 1}));
    }

    // Every read function against the real slave, including the largest counts.
    void readsRealSlave_data()
    {
        QTest::addColumn<int>("function");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("count");
        QTest::newRow("coils") << 1 << 0 << 10;
        QTest::newRow("coils 2000 odd start") << 1 << 7 << 2000;
        QTest::newRow("discrete inputs") << 2 << 3 << 13;
        QTest::newRow("discrete inputs 2000") << 2 << 0 << 2000;
        QTest::newRow("holding") << 3 << 0 << 5;
        QTest::newRow("holding 125") << 3 << 100 << 125;
        QTest::newRow("input registers") << 4 << 1 << 3;
        QTest::newRow("input registers 125") << 4 << 0 << 125;
    }

    void readsRealSlave()
    {
        CV_REQUIRE(m_peers.slaveUp, m_peers.why);
        QFETCH(int, function);
        QFETCH(int, start);
        QFETCH(int, count);
        Probe p;
        QVERIFY(p.connectTo(m_peers.slave.port));
        const quint16 s = quint16(start), n = quint16(count);
        QVERIFY(readBy(p.client, function, s, n));
        QVERIFY(p.settle());
        QCOMPARE(p.replies.count(), 1);
        QCOMPARE(p.replies.last().at(0).value<uchar>(), uchar(function));
        const QByteArray data = p.lastData();
        QVector<int> expected;
        for (int i = 0; i < count; ++i)
            expected << initialValue(function, start + i);
        if (function <= 2) {
            QCOMPARE(int(quint8(data.at(0))), (count + 7) / 8);
            QCOMPARE(bitsOf(data, count), expected);
        } else {
            QCOMPARE(int(quint8(data.at(0))), count * 2);
            QCOMPARE(registersOf(data), expected);
        }
    }

    // Every write function against the real slave; the slave's own datastore shows the result.
    void writesRealSlave()
    {
        CV_REQUIRE(m_peers.slaveUp, m_peers.why);
        Probe p;
        QVERIFY(p.connectTo(m_peers.slave.port));

        QVERIFY(p.client.writeSingleCoil(3991, true));
        QVERIFY(p.settle());
        QCOMPARE(p.lastTx().mid(7), QByteArray::fromHex("050f97ff00"));
        QCOMPARE(p.lastData(), QByteArray::fromHex("0f97ff00"));
        QCOMPARE(m_peers.slave.table("co").at(3991), 1);
        QVERIFY(p.client.writeSingleCoil(3990, false)); // 3990 starts out on
        QVERIFY(p.settle());
        QCOMPARE(p.lastTx().mid(7), QByteArray::fromHex("050f960000"));
        QCOMPARE(m_peers.slave.table("co").at(3990), 0);

        QVERIFY(p.client.writeSingleRegister(600, 0xBEEF));
        QVERIFY(p.settle());
        QCOMPARE(p.lastData(), QByteArray::fromHex("0258beef"));
        QCOMPARE(m_peers.slave.table("hr").at(600), 0xBEEF);

        const QVector<bool> nine{true, false, true, true, false, false, false, false, true};
        QVERIFY(p.client.writeMultipleCoils(3980, nine));
        QVERIFY(p.settle());
        QCOMPARE(p.lastTx().mid(7), QByteArray::fromHex("0f0f8c0009020d01"));
        QCOMPARE(p.lastData(), QByteArray::fromHex("0f8c0009"));
        QCOMPARE(m_peers.slave.table("co").mid(3980, 10), (QVector<int>{1, 0, 1, 1, 0, 0, 0, 0, 1, 0}));

        QVector<bool> many(1968);
        for (int i = 0; i < many.size(); ++i)
            many[i] = (i % 7) == 2;
        QVERIFY(p.client.writeMultipleCoils(2010, many));
        QVERIFY(p.settle());
        QCOMPARE(p.errors.count(), 0);
        const QVector<int> co = m_peers.slave.table("co");
        for (int i = 0; i < many.size(); ++i)
            QCOMPARE(co.at(2010 + i), many.at(i) ? 1 : 0);

        QVector<quint16> regs;
        for (int i = 0; i < 123; ++i)
            regs << quint16(0xFFFF - i * 11);
        QVERIFY(p.client.writeMultipleRegisters(700, regs));
        QVERIFY(p.settle());
        QCOMPARE(p.lastData(), QByteArray::fromHex("02bc007b"));
        const QVector<int> hr = m_peers.slave.table("hr");
        for (int i = 0; i < regs.size(); ++i)
            QCOMPARE(hr.at(700 + i), int(regs.at(i)));

        // Read back over Modbus too: what we wrote is what the slave serves.
        QVERIFY(p.client.readHoldingRegisters(700, 3));
        QVERIFY(p.settle());
        QCOMPARE(registersOf(p.lastData()), (QVector<int>{0xFFFF, 0xFFFF - 11, 0xFFFF - 22}));
        QCOMPARE(p.errors.count(), 0);
        QCOMPARE(p.exceptions.count(), 0);
    }

    void realSlaveException()
    {
        CV_REQUIRE(m_peers.slaveUp, m_peers.why);
        Probe p;
        QVERIFY(p.connectTo(m_peers.slave.port));
        QVERIFY(p.client.readHoldingRegisters(999, 2)); // one past the end of the table
        QVERIFY(p.settle());
        QCOMPARE(p.exceptions.count(), 1);
        QCOMPARE(p.exceptions.last().at(0).value<uchar>(), uchar(0x03));
        QCOMPARE(p.exceptions.last().at(1).value<uchar>(), uchar(0x02));
        QVERIFY(p.client.isConnected());
    }

    // Transaction ids start at 1, go on across reconnects and the unit id goes into every frame.
    void transactionIdsAndUnit()
    {
        CV_REQUIRE(m_peers.rogueUp, m_peers.why);
        Probe p;
        QVERIFY(p.connectTo(m_peers.rogue.port));
        p.client.setUnitId(17);
        QVERIFY(p.client.readHoldingRegisters(0x0102, 3));
        QVERIFY(p.settle());
        QCOMPARE(m_peers.rogue.requests().last(), QStringLiteral("00010000000611030102" "0003"));

        p.client.disconnectFromHost();
        QVERIFY(p.connectTo(m_peers.rogue.port));
        QVERIFY(p.client.writeSingleRegister(5, 0x00FF));
        QVERIFY(p.settle());
        QCOMPARE(m_peers.rogue.requests().last(), QStringLiteral("00020000000611060005" "00ff"));
        QCOMPARE(p.replies.count(), 2);
    }

    void transactionIdWrapsToOne()
    {
        CV_REQUIRE(m_peers.rogueUp, m_peers.why);
        Rogue quiet;
        QVERIFY(quiet.start(true));
        Probe p;
        QVERIFY(p.connectTo(quiet.port));
        // Walk the whole id space in a chain: each reply sends the next request.
        int sent = 0;
        QVector<quint16> seen;
        connect(&p.client, &ModbusClient::replyReceived, this, [&] {
            if (sent < 65536) {
                ++sent;
                p.client.readHoldingRegisters(0, 1);
            }
        });
        connect(&p.client, &ModbusClient::frameLogged, this, [&](bool tx, const QByteArray &frame) {
            if (tx && (sent < 2 || sent > 65533))
                seen << u16(frame, 0);
        });
        // A plain event loop: polling with sleeps in between would cost a few ms per round trip.
        QEventLoop loop;
        connect(&p.client, &ModbusClient::replyReceived, &loop, [&] {
            if (p.replies.count() == 65536)
                loop.quit();
        });
        connect(&p.client, &ModbusClient::errorOccurred, &loop, &QEventLoop::quit);
        connect(&p.client, &ModbusClient::requestTimedOut, &loop, &QEventLoop::quit);
        QTimer::singleShot(240000, &loop, &QEventLoop::quit);
        ++sent;
        QVERIFY(p.client.readHoldingRegisters(0, 1));
        loop.exec();
        QCOMPARE(p.replies.count(), 65536);
        QCOMPARE(p.errors.count(), 0);
        QCOMPARE(p.timeouts.count(), 0);
        QCOMPARE(seen.first(), quint16(1));
        QCOMPARE(seen.mid(seen.size() - 3), (QVector<quint16>{65534, 65535, 1}));
        quiet.process.stop();
    }

    // Replies a good slave never sends, each on a live connection that stays usable afterwards.
    void misbehavingReplies_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("rxFrames");
        QTest::addColumn<int>("replies");
        QTest::addColumn<int>("exceptionCode"); // -1: none expected
        QTest::addColumn<QString>("error");
        QTest::newRow("split 3 + rest") << int(SplitReply) << 1 << 1 << -1 << QString();
        QTest::newRow("one byte at a time") << int(BytewiseReply) << 1 << 1 << -1 << QString();
        QTest::newRow("stale id coalesced") << int(StaleThenReply) << 2 << 1 << -1 << QString();
        QTest::newRow("stale id, pause") << int(StalePauseReply) << 2 << 1 << -1 << QString();
        QTest::newRow("protocol id 1") << int(ForeignProtocolThenReply) << 2 << 1 << -1 << QString();
        // 131,072 frames in one burst, all cut apart before the answer behind them.
        QTest::newRow("1 MiB of minimal frames") << int(MinimalFrameBurst) << (1 << 17) + 1 << 1 << -1 << QString();
        QTest::newRow("exception 02") << int(ExceptionBase + 2) << 1 << 0 << 2 << QString();
        QTest::newRow("exception 0B") << int(ExceptionBase + 11) << 1 << 0 << 11 << QString();
        QTest::newRow("wrong function") << int(WrongFunction) << 1 << 0 << -1
                                        << QStringLiteral("响应功能码 0x04 与请求 0x03 不匹配。");
    }

    void misbehavingReplies()
    {
        CV_REQUIRE(m_peers.rogueUp, m_peers.why);
        QFETCH(int, address);
        QFETCH(int, rxFrames);
        QFETCH(int, replies);
        QFETCH(int, exceptionCode);
        QFETCH(QString, error);
        Probe p;
        QVERIFY(p.connectTo(m_peers.rogue.port));
        QVERIFY(p.client.readHoldingRegisters(quint16(address), 2));
        QVERIFY(p.settle());
        QTest::qWait(100); // anything the slave sent behind the answer has arrived by now
        QCOMPARE(p.rxFrames(), rxFrames);
        QCOMPARE(p.replies.count(), replies);
        QCOMPARE(p.exceptions.count(), exceptionCode < 0 ? 0 : 1);
        if (exceptionCode >= 0) {
            QCOMPARE(p.exceptions.last().at(0).value<uchar>(), uchar(0x03));
            QCOMPARE(int(p.exceptions.last().at(1).value<uchar>()), exceptionCode);
        }
        QCOMPARE(p.lastError(), error);
        QCOMPARE(p.timeouts.count(), 0);
        if (replies)
            QCOMPARE(registersOf(p.lastData()), (QVector<int>{address, address + 1}));

        // Nothing is left over: the next request is answered normally.
        QVERIFY(p.client.isConnected());
        QVERIFY(p.client.readHoldingRegisters(7, 1));
        QVERIFY(p.settle());
        QCOMPARE(registersOf(p.lastData()), QVector<int>{7});
    }

    // A reply that contradicts the request in flight ends it with an error and is never passed on
    // as a reply; the frame boundaries are intact, so the connection stays usable.
    void contradictingReplies_data()
    {
        QTest::addColumn<Request>("request");
        QTest::addColumn<QString>("error");
        auto read = [](int function, int address, int count) {
            return Request([=](ModbusClient &c) { return readBy(c, function, quint16(address), quint16(count)); });
        };
        const QString byteCount = QStringLiteral("响应字节数 %1 与请求数量不符，应为 %2。");
        const QString dataLength = QStringLiteral("响应数据长度与字节数不符：声明 %1 字节，实际 %2 字节。");
        const QString size = QStringLiteral("响应数据长度 %1 字节，应为 %2 字节。");
        const QString echo = QStringLiteral("写入回显与请求不符：地址 %1、值 0x%2，请求为地址 %3、值 0x%4。");
        const QString multiEcho = QStringLiteral("写入回显与请求不符：起始 %1、数量 %2，请求为起始 %3、数量 %4。");
        QTest::newRow("other unit id") << read(3, OtherUnit, 2) << QStringLiteral("响应站号 2 与请求站号 1 不符。");
        QTest::newRow("10 coils, byte count 1") << read(1, BitByteCountShort, 10) << byteCount.arg(1).arg(2);
        QTest::newRow("10 coils, byte count 3") << read(1, BitByteCountLong, 10) << byteCount.arg(3).arg(2);
        QTest::newRow("10 inputs, 2 announced, 1 carried") << read(2, BitDataShort, 10) << dataLength.arg(2).arg(1);
        QTest::newRow("2 registers for 3") << read(3, RegistersFewer, 3) << byteCount.arg(4).arg(6);
        QTest::newRow("5 registers for 3") << read(4, RegistersMore, 3) << byteCount.arg(10).arg(6);
        QTest::newRow("registers announced, not carried") << read(3, TruncatedData, 2) << dataLength.arg(4).arg(2);
        QTest::newRow("read: function byte only") << read(3, FunctionByteOnly, 1) << size.arg(0).arg(3);
        QTest::newRow("write: function byte only")
            << Request([](ModbusClient &c) { return c.writeSingleCoil(FunctionByteOnly, true); }) << size.arg(0).arg(4);
        QTest::newRow("coil echo 0x1234")
            << Request([](ModbusClient &c) { return c.writeSingleCoil(EchoValue1234, true); })
            << echo.arg(136).arg(QStringLiteral("1234")).arg(136).arg(QStringLiteral("FF00"));
        QTest::newRow("register echo, other address")
            << Request([](ModbusClient &c) { return c.writeSingleRegister(EchoAddressPlusOne, 7); })
            << echo.arg(165).arg(QStringLiteral("0007")).arg(164).arg(QStringLiteral("0007"));
        QTest::newRow("register echo, other value")
            << Request([](ModbusClient &c) { return c.writeSingleRegister(EchoValuePlusOne, 7); })
            << echo.arg(165).arg(QStringLiteral("0008")).arg(165).arg(QStringLiteral("0007"));
        QTest::newRow("multi-coil echo, other start")
            << Request([](ModbusClient &c) { return c.writeMultipleCoils(EchoAddressPlusOne, {true, false, true}); })
            << multiEcho.arg(165).arg(3).arg(164).arg(3);
        QTest::newRow("multi-register echo, other quantity")
            << Request([](ModbusClient &c) { return c.writeMultipleRegisters(EchoValuePlusOne, {1, 2}); })
            << multiEcho.arg(165).arg(3).arg(165).arg(2);
        QTest::newRow("exception without its code") << read(3, BareException, 1) << QStringLiteral("异常响应缺少异常码。");
    }

    void contradictingReplies()
    {
        CV_REQUIRE(m_peers.rogueUp, m_peers.why);
        QFETCH(Request, request);
        QFETCH(QString, error);
        Probe p;
        QVERIFY(p.connectTo(m_peers.rogue.port));
        QVERIFY(request(p.client));
        QVERIFY(p.settle());
        QCOMPARE(p.rxFrames(), 1);
        QCOMPARE(p.errors.count(), 1);
        QCOMPARE(p.lastError(), error);
        QCOMPARE(p.replies.count(), 0);
        QCOMPARE(p.exceptions.count(), 0);
        QCOMPARE(p.timeouts.count(), 0);
        QVERIFY(p.client.isConnected());
        QVERIFY(p.client.readHoldingRegisters(7, 1));
        QVERIFY(p.settle());
        QCOMPARE(registersOf(p.lastData()), QVector<int>{7});
        QCOMPARE(p.errors.count(), 1);
    }

    // After a length that no frame can have there is no telling where the next frame starts: the
    // connection is closed with one error, and nothing behind the bad header is read as a frame.
    void badMbapLengthCloses_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("length");
        QTest::newRow("0") << int(LengthZero) << 0;
        QTest::newRow("1") << int(LengthOne) << 1;
        QTest::newRow("255") << int(Length255) << 255;
        QTest::newRow("261") << int(Length261) << 261;
        QTest::newRow("byte count 0xFF, 255 data bytes") << int(ByteCountFF) << 258;
    }

    void badMbapLengthCloses()
    {
        CV_REQUIRE(m_peers.rogueUp, m_peers.why);
        QFETCH(int, address);
        QFETCH(int, length);
        Probe p;
        QVERIFY(p.connectTo(m_peers.rogue.port));
        QVERIFY(p.client.readHoldingRegisters(quint16(address), 3));
        QVERIFY(p.disconnected.wait(10000));
        QCOMPARE(p.errors.count(), 1);
        QCOMPARE(p.lastError(), QStringLiteral("收到非法 MBAP 长度：%1，数据流无法再分帧，连接已关闭。").arg(length));
        QCOMPARE(p.rxFrames(), 0);
        QCOMPARE(p.replies.count(), 0);
        QVERIFY(!p.client.isBusy());
        QVERIFY(!p.client.isConnected());
        QCOMPARE(p.timeouts.count(), 0);
        QVERIFY(p.connectTo(m_peers.rogue.port));
        QVERIFY(p.client.readHoldingRegisters(9, 1));
        QVERIFY(p.settle());
        QCOMPARE(registersOf(p.lastData()), QVector<int>{9});
    }

    // Silence ends the request after 3 s; the late answer is logged and dropped.
    void timeoutThenLateReply()
    {
        CV_REQUIRE(m_peers.rogueUp, m_peers.why);
        Probe p;
        QVERIFY(p.connectTo(m_peers.rogue.port));
        QElapsedTimer t;
        t.start();
        QVERIFY(p.client.readHoldingRegisters(LateReply, 1));
        QVERIFY(p.timeouts.wait(10000));
        QVERIFY2(t.elapsed() >= 2800, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!p.client.isBusy());
        QVERIFY(TestSupport::waitFor([&] { return p.rxFrames() == 1; }, 10000));
        QCOMPARE(p.replies.count(), 0);
        QCOMPARE(p.errors.count(), 0);
        QVERIFY(p.client.readHoldingRegisters(4, 1));
        QVERIFY(p.settle());
        QCOMPARE(registersOf(p.lastData()), QVector<int>{4});
        QCOMPARE(p.timeouts.count(), 1);
    }

    void peerCloses()
    {
        CV_REQUIRE(m_peers.rogueUp, m_peers.why);
        Probe p;
        QVERIFY(p.connectTo(m_peers.rogue.port));
        QVERIFY(p.client.readHoldingRegisters(CloseConnection, 1));
        QVERIFY(p.disconnected.wait(10000));
        QVERIFY(!p.client.isBusy());
        QVERIFY(!p.client.isConnected());
        QCOMPARE(p.errors.count(), 1); // the socket's own "closed by the remote host" text
        QVERIFY(!p.lastError().isEmpty());
        QTest::qWait(3500); // the request timer was stopped with the connection
        QCOMPARE(p.timeouts.count(), 0);
    }

    void localDisconnectIsQuiet()
    {
        CV_REQUIRE(m_peers.rogueUp, m_peers.why);
        Probe p;
        QVERIFY(p.connectTo(m_peers.rogue.port));
        QVERIFY(p.client.readHoldingRegisters(Silence, 1));
        p.client.disconnectFromHost();
        QVERIFY(TestSupport::waitFor([&] { return p.disconnected.count() == 1; }, 5000));
        QVERIFY(!p.client.isBusy());
        QVERIFY(!p.client.isConnected());
        QTest::qWait(3500);
        QCOMPARE(p.errors.count(), 0);
        QCOMPARE(p.timeouts.count(), 0);
        QVERIFY(!p.client.readHoldingRegisters(0, 1));
        QCOMPARE(p.lastError(), QStringLiteral("TCP 未连接，无法发送请求。"));
    }

    void connectRefused()
    {
        Probe p;
        p.client.connectToHost(QStringLiteral("127.0.0.1"), TestSupport::freePort());
        QVERIFY(p.errors.wait(10000));
        QVERIFY(!p.lastError().isEmpty());
        QVERIFY(!p.client.isConnected());
        QCOMPARE(p.connected.count(), 0);
    }
};

CV_TEST_MAIN_CORE(TestModbusClient)
#include "tst_modbusclient.moc"
