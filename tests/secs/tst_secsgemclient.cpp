#include "hsmspeer.h"
#include "secsgemclient.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <QElapsedTimer>
#include <QThread>

#include <sys/ioctl.h>

using TestSupport::waitFor;

namespace {

// What the engine reported, in order.
struct Recorder
{
    explicit Recorder(SecsGemClient &client)
    {
        QObject::connect(&client, &SecsGemClient::eventMessage, [this](const QString &level, const QString &text) {
            events << level + QLatin1Char('|') + text;
        });
        QObject::connect(&client, &SecsGemClient::errorOccurred, [this](const QString &text) { errors << text; });
        QObject::connect(&client, &SecsGemClient::frameLogged,
                         [this](bool tx, const Secs::HsmsMessage &m, const QByteArray &raw) {
                             (tx ? sent : received) << m;
                             (tx ? sentRaw : receivedRaw) << raw;
                         });
        QObject::connect(&client, &SecsGemClient::dataReceived,
                         [this](const Secs::HsmsMessage &m, const QByteArray &) { data << m; });
    }
    bool hasEvent(const QString &levelAndText) const { return events.contains(levelAndText); }
    bool waitEvent(const QString &levelAndText, int ms = 10000) const
    {
        return waitFor([&] { return hasEvent(levelAndText); }, ms);
    }
    bool waitError(const QString &text, int ms = 10000) const
    {
        return waitFor([&] { return errors.contains(text); }, ms);
    }
    QStringList events, errors;
    QVector<Secs::HsmsMessage> sent, received, data;
    QVector<QByteArray> sentRaw, receivedRaw;
};

QByteArray h(const char *hex)
{
    return QByteArray::fromHex(hex);
}

QJsonObject msg(int stype, int session, quint32 system, int stream = 0, int function = 0, bool w = false,
                const QByteArray &body = QByteArray())
{
    return {{"stype", stype}, {"session", session}, {"system", double(system)}, {"stream", stream},
            {"function", function}, {"w", w}, {"body", QString::fromLatin1(body.toHex())}};
}

// Bytes the kernel holds for the socket that it has not read yet.
int unreadBytes(QTcpSocket *socket)
{
    int n = 0;
    return ::ioctl(int(socket->socketDescriptor()), FIONREAD, &n) == 0 ? n : -1;
}

const QByteArray kIdentity = h("0102" "4107436F7276616C65" "4105312E302E30");

} // namespace

class TestSecsGemClient : public QObject
{
    Q_OBJECT

    // Engine connected to a passive peer (peer listens, engine selects).
    bool startActive(HsmsPeer &peer, SecsGemClient &client, Recorder &rec, bool expectSelected = true)
    {
        const quint16 port = TestSupport::freePort();
        if (!peer.start() || !peer.listen(port))
            return false;
        client.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!expectSelected)
            return waitFor([&] { return client.isConnected(); }, 10000);
        return rec.waitEvent(QStringLiteral("ok|HSMS 会话已建立（SELECTED）。")) && client.isSelected();
    }

    // Engine listening, peer connects as active equipment; selected by the peer's Select.req.
    bool startPassive(HsmsPeer &peer, SecsGemClient &client, int selectSession = 0xFFFF)
    {
        const quint16 port = TestSupport::freePort();
        client.listen(port);
        if (!client.isListening() || !peer.start() || !peer.connectTo(port))
            return false;
        if (!waitFor([&] { return client.isConnected(); }, 10000))
            return false;
        if (selectSession < 0)
            return true;
        // Selected here does not mean the peer has read the Select.rsp yet: a test that clears the
        // peer's record next would otherwise find the Select.rsp arriving after the clear.
        return peer.send(msg(1, selectSession, 0x5E1)) && waitFor([&] { return client.isSelected(); }, 10000)
               && peer.waitFrame(QStringLiteral("select.rsp"));
    }

private slots:
    void initTestCase()
    {
        CV_REQUIRE(QFileInfo::exists(TestSupport::python3()), QStringLiteral("/usr/bin/python3 is missing"));
    }

    // Active: Select.req at once, then data and Linktest share one system-bytes sequence.
    void activeSession()
    {
        HsmsPeer peer;
        SecsGemClient client;
        client.setSessionId(0x0102);
        Recorder rec(client);
        QVERIFY2(startActive(peer, client, rec), peer.log().constData());

        QJsonArray frames = peer.frames(1);
        QCOMPARE(frameHex(frames.at(0)), QByteArray("0000000A" "0102" "0000" "0001" "00000001"));
        // A small reply must not wait for the acknowledgement of the one before it.
        QCOMPARE(client.findChild<QTcpSocket *>()->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);

        const QByteArray s1f13 = Secs::encodeList({Secs::encodeAscii(QStringLiteral("Corvale")), Secs::encodeAscii(QStringLiteral("1.0.0"))});
        QVERIFY(client.sendData(1, 13, s1f13, true));
        QVERIFY(waitFor([&] { return rec.data.size() == 1; }));
        const Secs::HsmsMessage reply = rec.data.at(0);
        QCOMPARE(reply.stream(), 1);
        QCOMPARE(int(reply.function), 14);
        QCOMPARE(reply.systemBytes, quint32(2));
        frames = peer.frames(2);
        QCOMPARE(frameHex(frames.at(1)), QByteArray("0000001C" "0102" "810D" "0000" "00000002") + s1f13.toHex().toUpper());

        client.sendLinktest();
        QVERIFY(waitFor([&] { return rec.events.filter(QStringLiteral("ok|Linktest 通过（")).size() == 1; }));
        frames = peer.frames(3);
        QCOMPARE(frameHex(frames.at(2)), QByteArray("0000000A" "0102" "0000" "0005" "00000003"));

        // An empty body goes out as a header-only data message.
        QVERIFY(client.sendData(2, 17, QByteArray(), false));
        frames = peer.frames(4);
        QCOMPARE(frameHex(frames.at(3)), QByteArray("0000000A" "0102" "0211" "0000" "00000004"));
        QVERIFY(rec.errors.isEmpty());
    }

    // Without any Select.rsp the 5 s select timer ends the connection.
    void selectTimeout()
    {
        HsmsPeer peer;
        QVERIFY(peer.start());
        QVERIFY(peer.setAuto({{"select", false}}));
        const quint16 port = TestSupport::freePort();
        QVERIFY(peer.listen(port));
        SecsGemClient client;
        Recorder rec(client);
        client.connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY(waitFor([&] { return client.isConnected(); }));
        QVERIFY(rec.waitError(QStringLiteral("HSMS Select 超时（5 秒），设备未完成会话选择。"), 15000));
        QVERIFY(!client.isSelected());
        QVERIFY(peer.waitClosed());
        QVERIFY(waitFor([&] { return !client.isConnected(); }));
        QVERIFY(rec.hasEvent(QStringLiteral("info|HSMS 连接已断开。")));
    }

    // A refused select is answered, so it is reported once and no timeout follows. The proof
    // needs no clock: a second session that is never answered, selected after the refusal, times
    // out first.
    void selectRefusedOnce()
    {
        HsmsPeer refusing, silent;
        QVERIFY(refusing.start());
        QVERIFY(silent.start());
        QVERIFY(refusing.setAuto({{"select_status", 1}}));
        QVERIFY(silent.setAuto({{"select", false}}));
        const quint16 refusingPort = TestSupport::freePort();
        const quint16 silentPort = TestSupport::freePort();
        QVERIFY(refusing.listen(refusingPort));
        QVERIFY(silent.listen(silentPort));

        SecsGemClient client, witness;
        Recorder rec(client), witnessRec(witness);
        client.connectToHost(QStringLiteral("127.0.0.1"), refusingPort);
        QVERIFY(rec.waitError(QStringLiteral("Select.rsp 返回失败状态：1。")));
        QVERIFY(!client.isSelected());
        witness.connectToHost(QStringLiteral("127.0.0.1"), silentPort);
        QVERIFY(witnessRec.waitError(QStringLiteral("HSMS Select 超时（5 秒），设备未完成会话选择。"), 15000));
        QCOMPARE(rec.errors, QStringList{QStringLiteral("Select.rsp 返回失败状态：1。")});
        QVERIFY(client.isConnected());
    }

    void controlMessages_data()
    {
        QTest::addColumn<int>("stype");
        QTest::addColumn<int>("byte3");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("selectedAfter");
        // Deselect.rsp is header-only with its status in header byte 3.
        QTest::newRow("Deselect.req") << 3 << 0 << QByteArray("0000000A" "0007" "0000" "0004" "0000BEEF")
                                      << QStringLiteral("warn|收到 Deselect.req，会话已取消选择。") << false;
        QTest::newRow("Deselect.rsp") << 4 << 0 << QByteArray() << QStringLiteral("info|收到 Deselect.rsp。") << false;
        QTest::newRow("Linktest.req") << 5 << 0 << QByteArray("0000000A" "0007" "0000" "0006" "0000BEEF")
                                      << QStringLiteral("info|收到 Linktest.req，已应答。") << true;
        QTest::newRow("Linktest.rsp unasked") << 6 << 0 << QByteArray() << QStringLiteral("ok|Linktest 通过（0 ms）。") << true;
        // Header byte 3 of a Reject.req is its reason code (4: entity not selected).
        QTest::newRow("Reject.req") << 7 << 4 << QByteArray() << QStringLiteral("warn|设备返回 Reject.req（原因码 4）。") << true;
        QTest::newRow("SType 8") << 8 << 0 << QByteArray() << QStringLiteral("warn|收到未处理的 HSMS 控制报文：SType 0x08。") << true;
    }
    void controlMessages()
    {
        QFETCH(int, stype);
        QFETCH(int, byte3);
        QFETCH(QByteArray, reply);
        QFETCH(QString, event);
        QFETCH(bool, selectedAfter);
        HsmsPeer peer;
        SecsGemClient client;
        Recorder rec(client);
        QVERIFY(startActive(peer, client, rec));
        QVERIFY(peer.clear());
        QVERIFY(peer.send(msg(stype, 7, 0xBEEF, 0, byte3)));
        QVERIFY(rec.waitEvent(event));
        QCOMPARE(client.isSelected(), selectedAfter);
        if (!reply.isEmpty()) {
            const QJsonArray frames = peer.frames(1);
            QCOMPARE(frames.size(), 1);
            QCOMPARE(frameHex(frames.at(0)), reply);
        }
        QVERIFY(client.isConnected());
    }

    void separateDisconnects()
    {
        HsmsPeer peer;
        SecsGemClient client;
        Recorder rec(client);
        QVERIFY(startActive(peer, client, rec));
        QVERIFY(peer.setAuto({{"separate", false}}));
        QVERIFY(peer.send(msg(9, 0xFFFF, 0x77)));
        QVERIFY(rec.waitEvent(QStringLiteral("warn|设备发送 Separate.req，连接将断开。")));
        QVERIFY(peer.waitClosed());
        // It was selected when it went, so the disconnect is a warning.
        QVERIFY(rec.waitEvent(QStringLiteral("warn|HSMS 连接已断开。")));
        QVERIFY(!client.isConnected());
    }

    void framing_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<int>("dataMessages");
        const QJsonObject s1f1 = msg(0, 0, 0x42, 1, 1, false);
        QJsonObject split{{"cmd", "send"}, {"msg", msg(0, 0, 0x42, 1, 3, false, Secs::emptyList())},
                          {"chunks", QJsonArray{2, 5, 4, 3}}, {"gap_ms", 80}};
        QTest::newRow("split in pieces") << split << 1;
        QTest::newRow("two in one write") << QJsonObject{{"cmd", "send"}, {"msg", s1f1}, {"repeat", 2}} << 2;
        // More reports than the engine keeps owing: reading pauses and must resume by itself.
        QTest::newRow("250000 in one write") << QJsonObject{{"cmd", "send"}, {"msg", s1f1}, {"repeat", 250000}} << 250000;
        // 14 bytes announcing length 10: one empty data message.
        QTest::newRow("header only") << QJsonObject{{"cmd", "send"}, {"hex", "0000000A00000101000000000042"}} << 1;
    }
    void framing()
    {
        QFETCH(QJsonObject, request);
        QFETCH(int, dataMessages);
        HsmsPeer peer;
        SecsGemClient client;
        Recorder rec(client);
        QVERIFY(startActive(peer, client, rec));
        QVERIFY(peer.ok(request));
        QVERIFY(waitFor([&] { return rec.data.size() == dataMessages; }, 60000));
        for (const Secs::HsmsMessage &m : rec.data)
            QCOMPARE(m.systemBytes, quint32(0x42));
        // The next frame is read normally, and nothing else was made of the bytes before it.
        QVERIFY(peer.send(msg(0, 0, 0x43, 1, 1, false)));
        QVERIFY(waitFor([&] { return !rec.data.isEmpty() && rec.data.last().systemBytes == 0x43; }));
        QCOMPARE(rec.data.size(), dataMessages + 1);
        QVERIFY(rec.errors.isEmpty());
        QVERIFY(client.isSelected());
    }

    // After a length no frame can have, the stream cannot be cut into frames again: the
    // connection ends, and frames that the announced body holds are never obeyed.
    void badLengthCloses_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QString>("error");
        const QString text = QStringLiteral("非法 HSMS 长度字段：%1，后续数据无法再切分成报文，连接已关闭。");
        QTest::newRow("length 9") << QByteArray("00000009" "0000010100") << text.arg(9);
        QTest::newRow("length 0") << QByteArray("00000000") << text.arg(0);
        QTest::newRow("over 4 MiB") << QByteArray("00400001" "000006") << text.arg(4194305);
        QTest::newRow("negative") << QByteArray("FFFFFFF6" "0000") << text.arg(4294967286u);
    }
    void badLengthCloses()
    {
        QFETCH(QByteArray, start);
        QFETCH(QString, error);
        HsmsPeer peer;
        SecsGemClient client;
        Recorder rec(client);
        QVERIFY(startActive(peer, client, rec));
        QVERIFY(peer.setAuto({{"separate", false}}));
        QVERIFY(peer.clear());
        QVERIFY(peer.sendHex(QByteArray::fromHex(start)));
        QVERIFY(waitFor([&] { return !rec.errors.isEmpty(); }));
        QCOMPARE(rec.errors, QStringList{error});
        // What follows would be read from the middle of the announced body: a Linktest.req and a
        // Separate.req. The write may already fail, as the connection is gone.
        const QByteArray hidden = frame(0, 0, 0, 5, 0x51) + frame(0, 0, 0, 9, 0x52);
        peer.call({{"cmd", "send"}, {"hex", QString::fromLatin1(hidden.toHex())}});
        QVERIFY(peer.waitClosed());
        QVERIFY(waitFor([&] { return !client.isConnected(); }));
        QVERIFY(rec.waitEvent(QStringLiteral("warn|HSMS 连接已断开。")));
        QVERIFY(!rec.hasEvent(QStringLiteral("info|收到 Linktest.req，已应答。")));
        QVERIFY(!rec.hasEvent(QStringLiteral("warn|设备发送 Separate.req，连接将断开。")));
        QCOMPARE(peer.frames().size(), 0);
        QCOMPARE(rec.received.size(), 1); // the Select.rsp
    }

    void nonSecsPresentation()
    {
        HsmsPeer peer;
        SecsGemClient client;
        Recorder rec(client);
        QVERIFY(startActive(peer, client, rec));
        QJsonObject m = msg(0, 0, 9, 1, 1, true);
        m.insert(QStringLiteral("ptype"), 5);
        QVERIFY(peer.send(m));
        QVERIFY(rec.waitEvent(QStringLiteral("warn|收到非 SECS-II 数据（PType=5）。")));
        QCOMPARE(rec.received.size(), 2);
        QVERIFY(rec.data.isEmpty());
    }

    // A deep body must neither crash nor stall the engine; it passes through as bytes.
    void deeplyNestedBody()
    {
        HsmsPeer peer;
        SecsGemClient client;
        Recorder rec(client);
        QVERIFY(startActive(peer, client, rec));
        QJsonObject m = msg(0, 0, 0x99, 6, 11, false);
        m.remove(QStringLiteral("body"));
        m.insert(QStringLiteral("body_nested"), 100000);
        QVERIFY(peer.send(m));
        QVERIFY(waitFor([&] { return rec.data.size() == 1; }));
        QCOMPARE(rec.data.at(0).body.size(), 200002);
    }

    // The HSMS length field holds at most 4 MiB: a larger message is refused, not put on the wire.
    void oversizedMessageRefused()
    {
        HsmsPeer peer;
        SecsGemClient client;
        Recorder rec(client);
        QVERIFY(startActive(peer, client, rec));
        QVERIFY(peer.clear());
        const int maxBody = 0x400000 - 10;
        QVERIFY(!client.sendData(6, 11, QByteArray(maxBody + 1, 'x'), false));
        QCOMPARE(rec.errors, QStringList{QStringLiteral("消息体 4194295 B 超出 HSMS 报文上限（最多 4194294 B），未发送。")});
        QCOMPARE(rec.sent.size(), 1); // only the Select.req
        QVERIFY(client.sendData(6, 11, QByteArray(maxBody, 'x'), false));
        const QJsonArray frames = peer.frames(1, 30);
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames.at(0).toObject().value(QStringLiteral("length")).toInt(), 0x400000);
        // The refused message took no system bytes.
        QCOMPARE(frames.at(0).toObject().value(QStringLiteral("system")).toInt(), 2);
    }

    void refusals()
    {
        SecsGemClient client;
        Recorder rec(client);
        QVERIFY(!client.sendData(1, 1, QByteArray(), true));
        client.sendSelectRequest();
        client.sendLinktest();
        QCOMPARE(rec.errors, QStringList({QStringLiteral("TCP 未连接，无法发送消息。"),
                                          QStringLiteral("TCP 未连接，无法发送 Select.req。"),
                                          QStringLiteral("TCP 未连接，无法发送 Linktest.req。")}));
        QCOMPARE(client.peerText(), QStringLiteral("—"));

        HsmsPeer peer;
        QVERIFY(peer.start());
        QVERIFY(peer.setAuto({{"select", false}}));
        const quint16 port = TestSupport::freePort();
        QVERIFY(peer.listen(port));
        client.connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY(waitFor([&] { return client.isConnected(); }));
        QCOMPARE(client.peerText(), QStringLiteral("127.0.0.1:%1").arg(port));
        QVERIFY(!client.sendData(1, 1, QByteArray(), true));
        QCOMPARE(rec.errors.last(), QStringLiteral("HSMS 会话尚未 SELECTED，无法发送 SECS-II 消息。"));
    }

    // Passive: the equipment selects; Select.rsp is header-only and echoes session and system
    // bytes; the single-session id 0xFFFF never becomes the device id, a real one does.
    void passiveSelect_data()
    {
        QTest::addColumn<int>("selectSession");
        QTest::addColumn<int>("dataSession");
        QTest::newRow("control session id kept out") << 0xFFFF << 5;
        QTest::newRow("device id adopted") << 3 << 3;
    }
    void passiveSelect()
    {
        QFETCH(int, selectSession);
        QFETCH(int, dataSession);
        HsmsPeer peer;
        SecsGemClient client;
        client.setPassive(true);
        client.setSessionId(5);
        Recorder rec(client);
        QVERIFY(startPassive(peer, client, selectSession));
        QVERIFY(rec.hasEvent(QStringLiteral("ok|收到 Select.req，已应答 Select.rsp（COMMACK=0）。")));
        QVERIFY(rec.events.filter(QStringLiteral("info|设备已接入：127.0.0.1:")).size() == 1);
        QCOMPARE(client.findChild<QTcpSocket *>()->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
        QJsonArray frames = peer.frames(1);
        QCOMPARE(frameHex(frames.at(0)),
                 QByteArray("0000000A") + QByteArray::number(selectSession, 16).rightJustified(4, '0').toUpper()
                     + "0000" "0002" "000005E1");
        QVERIFY(client.sendData(6, 11, QByteArray(), false));
        frames = peer.frames(2);
        QCOMPARE(frames.at(1).toObject().value(QStringLiteral("session")).toInt(), dataSession);
    }

    void autoReplies_data()
    {
        QTest::addColumn<int>("function");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("event");
        // The reply answers in the primary's session (0x0021) with its system bytes, W clear.
        QTest::newRow("S1F1") << 1 << (QByteArray("0000001C" "0021" "0102" "0000" "00000007") + kIdentity.toHex().toUpper())
                              << QStringLiteral("info|被动模式自动应答 S1F1 → S1F2。");
        QTest::newRow("S1F13") << 13 << (QByteArray("00000021" "0021" "010E" "0000" "00000007" "0102" "210100") + kIdentity.toHex().toUpper())
                               << QStringLiteral("info|被动模式自动应答 S1F13 → S1F14（COMMACK=0）。");
        QTest::newRow("S1F15") << 15 << QByteArray("0000000D" "0021" "0110" "0000" "00000007" "210100")
                               << QStringLiteral("info|被动模式自动应答 S1F15 → S1F16。");
        QTest::newRow("S1F17") << 17 << QByteArray("0000000D" "0021" "0112" "0000" "00000007" "210100")
                               << QStringLiteral("info|被动模式自动应答 S1F17 → S1F18（ONLACK=0）。");
    }
    void autoReplies()
    {
        QFETCH(int, function);
        QFETCH(QByteArray, reply);
        QFETCH(QString, event);
        HsmsPeer peer;
        SecsGemClient client;
        client.setPassive(true);
        client.setSessionId(9);
        Recorder rec(client);
        QVERIFY(startPassive(peer, client));
        QVERIFY(peer.clear());
        QVERIFY(peer.send(msg(0, 0x21, 7, 1, function, true)));
        const QJsonArray frames = peer.frames(1);
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frameHex(frames.at(0)), reply);
        QVERIFY(rec.waitEvent(event));
        QVERIFY(frames.at(0).toObject().value(QStringLiteral("items_error")).isUndefined());
        // Replies reuse the primary's system bytes; the counter is untouched.
        client.sendLinktest();
        QCOMPARE(rec.sent.last().systemBytes, quint32(1));
    }

    void noAutoReply_data()
    {
        QTest::addColumn<int>("stream");
        QTest::addColumn<int>("function");
        QTest::addColumn<bool>("w");
        QTest::addColumn<bool>("autoOn");
        QTest::newRow("S1F1 without W") << 1 << 1 << false << true;
        QTest::newRow("S2F17 W") << 2 << 17 << true << true;
        QTest::newRow("S1F3 W") << 1 << 3 << true << true;
        QTest::newRow("auto reply off") << 1 << 13 << true << false;
    }
    void noAutoReply()
    {
        QFETCH(int, stream);
        QFETCH(int, function);
        QFETCH(bool, w);
        QFETCH(bool, autoOn);
        HsmsPeer peer;
        SecsGemClient client;
        client.setPassive(true);
        client.setAutoReply(autoOn);
        Recorder rec(client);
        QVERIFY(startPassive(peer, client));
        QVERIFY(peer.clear());
        QVERIFY(peer.send(msg(0, 0, 7, stream, function, w)));
        QVERIFY(waitFor([&] { return rec.data.size() == 1; }));
        // A Linktest round trip proves the peer would have seen a reply by now.
        client.sendLinktest();
        const QJsonArray frames = peer.frames(1);
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames.at(0).toObject().value(QStringLiteral("stype")).toInt(), 5);
    }

    // Frames that arrive while earlier ones are still being reported are read and answered
    // first: the reports of the first burst wait, the replies to the second do not. The second
    // burst is in the engine's socket before the first burst's first report returns.
    void newReadBeforeOldReports()
    {
        SecsGemClient client;
        client.setPassive(true);
        Recorder rec(client);
        const quint16 port = TestSupport::freePort();
        client.listen(port);
        QTcpSocket equipment;
        equipment.connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY(waitFor([&] { return client.isConnected(); }));
        equipment.write(frame(0xFFFF, 0, 0, 1, 1));
        QVERIFY(waitFor([&] { return client.isSelected() && equipment.bytesAvailable() >= 14; }));
        equipment.readAll();
        auto *engineSide = client.findChild<QTcpSocket *>();
        QVERIFY(engineSide);

        const int first = 200, second = 50;
        QByteArray burst, later;
        for (int i = 1; i <= first; ++i)
            burst += frame(0, 0x81, 1, 0, quint32(i));
        for (int i = 1; i <= second; ++i)
            later += frame(0, 0x81, 1, 0, quint32(first + i));
        int repliesAtLastReport = -1;
        connect(&client, &SecsGemClient::frameLogged, this, [&](bool tx, const Secs::HsmsMessage &m) {
            if (tx || m.stream() != 1 || m.function != 1)
                return;
            if (m.systemBytes == 1) {
                equipment.write(later);
                equipment.flush();
                // Without the event loop: the engine must not run meanwhile.
                QElapsedTimer clock;
                clock.start();
                while (unreadBytes(engineSide) < later.size() && clock.elapsed() < 5000)
                    QThread::usleep(200);
            } else if (m.systemBytes == quint32(first)) {
                repliesAtLastReport = readFrames(equipment, first + second, 5000);
            }
        });
        equipment.write(burst);
        QVERIFY(waitFor([&] { return repliesAtLastReport >= 0; }, 20000));
        QCOMPARE(repliesAtLastReport, first + second);
        QVERIFY(waitFor([&] { return rec.data.size() == first + second; }));
    }

    void autoReplyNeedsSelection()
    {
        HsmsPeer peer;
        SecsGemClient client;
        client.setPassive(true);
        Recorder rec(client);
        QVERIFY(startPassive(peer, client, -1));
        QVERIFY(peer.send(msg(0, 0, 7, 1, 1, true)));
        QVERIFY(rec.waitError(QStringLiteral("HSMS 会话尚未 SELECTED，无法发送 SECS-II 消息。")));
        QCOMPARE(rec.data.size(), 1);
        QVERIFY(rec.sent.isEmpty());
    }

    // One equipment at a time: a second is dropped silently and taken once the first is gone.
    void secondEquipment()
    {
        HsmsPeer peer;
        SecsGemClient client;
        client.setPassive(true);
        Recorder rec(client);
        const quint16 port = TestSupport::freePort();
        client.listen(port);
        QVERIFY(rec.hasEvent(QStringLiteral("ok|HSMS Passive 已监听 0.0.0.0:%1，等待设备接入。").arg(port)));
        QVERIFY(peer.start());
        QVERIFY(peer.connectTo(port));
        QVERIFY(waitFor([&] { return client.isConnected(); }));
        const int eventsBefore = rec.events.size();

        QTcpSocket second;
        second.connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY(waitFor([&] { return second.state() == QAbstractSocket::UnconnectedState; }));
        QCOMPARE(rec.events.size(), eventsBefore);
        QCOMPARE(client.peerText().section(QLatin1Char(':'), 0, 0), QStringLiteral("127.0.0.1"));

        QVERIFY(peer.closeSession());
        QVERIFY(rec.waitEvent(QStringLiteral("info|HSMS 连接已断开。")));
        QVERIFY(client.isListening());
        QTcpSocket third;
        third.connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY(waitFor([&] { return client.isConnected(); }));
        QCOMPARE(client.peerText(), QStringLiteral("127.0.0.1:%1").arg(third.localPort()));
        QVERIFY(third.state() == QAbstractSocket::ConnectedState);
    }

    void listenFailure()
    {
        QTcpServer blocker;
        QVERIFY(blocker.listen(QHostAddress::AnyIPv4, 0));
        SecsGemClient client;
        Recorder rec(client);
        client.listen(blocker.serverPort());
        QVERIFY(!client.isListening());
        QCOMPARE(rec.errors.size(), 1);
        QVERIFY(rec.errors.at(0).startsWith(QStringLiteral("监听端口 %1 失败：").arg(blocker.serverPort())));
    }

    void closeStopsEverything()
    {
        HsmsPeer peer;
        SecsGemClient client;
        client.setPassive(true);
        Recorder rec(client);
        QVERIFY(startPassive(peer, client));
        client.close();
        QVERIFY(!client.isConnected());
        QVERIFY(!client.isListening());
        QVERIFY(peer.waitClosed());
        // A connection we dropped ourselves reports no disconnect of its own.
        TestSupport::spin(100);
        QVERIFY(!rec.events.filter(QStringLiteral("HSMS 连接已断开。")).size());
    }
};

CV_TEST_MAIN_CORE(TestSecsGemClient)
#include "tst_secsgemclient.moc"
