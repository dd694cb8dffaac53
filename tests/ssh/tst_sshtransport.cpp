// The transport below the key exchange, driven by a scripted in-process server: identification
// lines, plain framing, negotiation, the checks of the ECDH reply and the ways a connection ends.
// Everything here happens before encryption, so the script is plain bytes.
#include "sshclient.h"
#include "sshcrypto.h"
#include "sshwire.h"
#include "testsupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

namespace {

QByteArray packet(quint8 type, const QByteArray &payload)
{
    const int body = 1 + payload.size();
    int padding = 8 - ((body + 5) % 8);
    if (padding < 4)
        padding += 8;
    return sshUint32(quint32(body + padding + 1)) + char(padding) + char(type) + payload + QByteArray(padding, '\0');
}

struct KexLists
{
    QStringList kex{"ecdh-sha2-nistp256"};
    QStringList hostKeys{"ecdsa-sha2-nistp256"};
    QStringList encC2S{"aes128-ctr"}, encS2C{"aes128-ctr"};
    QStringList macC2S{"hmac-sha2-256"}, macS2C{"hmac-sha2-256"};
    QStringList comp{"none"};

    QByteArray packet() const
    {
        QByteArray p(16, 'c');
        for (const QStringList *l : {&kex, &hostKeys, &encC2S, &encS2C, &macC2S, &macS2C, &comp, &comp})
            p += sshNameList(*l);
        p += sshNameList({}) + sshNameList({}) + char(0) + sshUint32(0);
        return ::packet(SshMsg::KexInit, p);
    }
};

const QByteArray kServerId = "SSH-2.0-Scripted_1.0\r\n";

// A valid point on P-256, as a server's ephemeral key would be.
QByteArray validPoint()
{
    SshCrypto::EcdhP256 e;
    e.generate();
    return e.publicPoint();
}

QByteArray ecdhReply(const QByteArray &hostKey, const QByteArray &point, const QByteArray &signature)
{
    return packet(SshMsg::KexEcdhReply, sshString(hostKey) + sshString(point) + sshString(signature));
}

QByteArray ecdsaHostKey()
{
    return sshString("ecdsa-sha2-nistp256") + sshString("nistp256") + sshString(validPoint());
}

// A server that accepts one connection and plays its script, at once or one byte per event-loop turn.
class ScriptedServer
{
public:
    ScriptedServer()
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            conn = server.nextPendingConnection();
            QObject::connect(conn, &QTcpSocket::readyRead, [this] {
                received += conn->readAll();
                // Closed only once the client's line is read: unread data would turn the close
                // into a reset.
                if (closeAtOnce)
                    conn->disconnectFromHost();
            });
            if (closeAtOnce)
                return;
            if (!byteByByte) {
                conn->write(script);
                return;
            }
            auto *timer = new QTimer(conn);
            QObject::connect(timer, &QTimer::timeout, [this, timer] {
                if (sent >= script.size() || conn->state() != QAbstractSocket::ConnectedState) {
                    timer->stop();
                    return;
                }
                conn->write(script.mid(sent++, 1));
                conn->flush();
            });
            timer->start(0);
        });
    }
    quint16 port() const { return server.serverPort(); }

    // The client's plain packets after its identification line: message numbers and payloads.
    QList<QByteArray> clientPayloads() const
    {
        QList<QByteArray> out;
        int pos = received.indexOf("\r\n");
        if (pos < 0)
            return out;
        pos += 2;
        while (received.size() - pos >= 5) {
            SshPacketReader r(received.mid(pos, 4));
            const int len = int(r.readUint32());
            if (received.size() - pos < 4 + len)
                break;
            const int pad = static_cast<unsigned char>(received.at(pos + 4));
            out << received.mid(pos + 5, len - pad - 1);
            pos += 4 + len;
        }
        return out;
    }

    QTcpServer server;
    QTcpSocket *conn = nullptr;
    QByteArray script;
    QByteArray received;
    bool byteByByte = false;
    bool closeAtOnce = false; // close as soon as the client's identification arrives
    int sent = 0;
};

struct Recorder
{
    explicit Recorder(SshClient &c)
    {
        QObject::connect(&c, &SshClient::statusChanged, [this](const QString &t) { statuses << t; });
        QObject::connect(&c, &SshClient::bannerReceived, [this](const QString &t) { banners << t; });
        QObject::connect(&c, &SshClient::closed, [this](const QString &r, bool e) { closes << qMakePair(r, e); });
        QObject::connect(&c, &SshClient::stateChanged, [this](SshClient::State s) { states << s; });
    }
    QStringList statuses, banners;
    QList<QPair<QString, bool>> closes;
    QList<SshClient::State> states;
};

SshClient::ConnectParams local(quint16 port)
{
    SshClient::ConnectParams p;
    p.host = QStringLiteral("127.0.0.1");
    p.port = port;
    p.user = QStringLiteral("nobody");
    return p;
}

void trustAll(SshClient &c)
{
    c.hostKeyVerifier = [](const QString &, quint16, const QString &, const QString &, bool) { return true; };
}

} // namespace

class TstSshTransport : public QObject
{
    Q_OBJECT

private slots:
    void wireEncoding_data();
    void wireEncoding();
    void packetReaderFlag();
    void identificationAndBanners();
    void inputInPiecesOrWhole_data();
    void inputInPiecesOrWhole();
    void negotiationFollowsOurOrder();
    void failures_data();
    void failures();
    void failureStillSendsWhatWasWritten();
    void endings();
};

void TstSshTransport::wireEncoding_data()
{
    QTest::addColumn<QByteArray>("magnitude");
    QTest::addColumn<QByteArray>("mpint");
    QTest::addColumn<QByteArray>("readBack");
    // RFC 4251, section 5, for the non-negative examples.
    QTest::newRow("zero") << QByteArray() << QByteArray::fromHex("00000000") << QByteArray();
    QTest::newRow("lone zero byte") << QByteArray(1, '\0') << QByteArray::fromHex("00000000") << QByteArray();
    QTest::newRow("rfc example") << QByteArray::fromHex("09a378f9b2e332a7")
                                 << QByteArray::fromHex("0000000809a378f9b2e332a7") << QByteArray::fromHex("09a378f9b2e332a7");
    QTest::newRow("top bit set") << QByteArray::fromHex("80") << QByteArray::fromHex("000000020080") << QByteArray::fromHex("80");
    QTest::newRow("leading zeros dropped") << QByteArray::fromHex("000001") << QByteArray::fromHex("0000000101")
                                           << QByteArray::fromHex("01");
}

void TstSshTransport::wireEncoding()
{
    QFETCH(QByteArray, magnitude);
    QFETCH(QByteArray, mpint);
    QFETCH(QByteArray, readBack);
    QCOMPARE(sshMpint(magnitude).toHex(), mpint.toHex());
    SshPacketReader r(mpint);
    QCOMPARE(r.readMpint().toHex(), readBack.toHex());
    QVERIFY(r.ok());
}

void TstSshTransport::packetReaderFlag()
{
    QCOMPARE(sshNameList({"a", "b"}).toHex(), QByteArray::fromHex("00000003612c62").toHex());
    QCOMPARE(sshSplitNameList(""), QStringList());
    QCOMPARE(sshSplitNameList("a,,b"), (QStringList{"a", "", "b"}));
    // A NUL is part of the name, never its end: "name\0junk" must not pass for "name".
    QCOMPARE(sshSplitNameList(QByteArray("a\0b,c", 5)), (QStringList{QString::fromLatin1("a\0b", 3), "c"}));
    QCOMPARE(sshFixedWidth(QByteArray::fromHex("0102"), 4).toHex(), QByteArray("00000102"));
    QCOMPARE(sshFixedWidth(QByteArray::fromHex("00ff01"), 2).toHex(), QByteArray("ff01"));

    SshPacketReader r(sshString("abc") + sshUint32(7) + char(1));
    QCOMPARE(r.readString(), QByteArray("abc"));
    QCOMPARE(r.readUint32(), 7u);
    QVERIFY(r.readBool());
    QVERIFY(r.ok());
    QVERIFY(!r.readBool());
    QVERIFY(!r.ok());
    // A length beyond the data (also one with the top bit set) clears the flag for good.
    SshPacketReader big(QByteArray::fromHex("ffffffff41") + sshString("x"));
    QVERIFY(big.readString().isEmpty());
    QVERIFY(!big.ok());
    QVERIFY(big.readString().isEmpty());
    QVERIFY(!big.ok());
}

void TstSshTransport::identificationAndBanners()
{
    ScriptedServer server;
    // A NUL inside a line must not cut off the rest of it.
    server.script = "Welcome to the box\r\n\r\nsecond line\n" + QByteArray("NUL\0inside\r\n", 12)
                    + QByteArray("SSH-1.99-Old_2.0\r\n");
    SshClient client;
    Recorder rec(client);
    client.connectToHost(local(server.port()));
    QVERIFY(TestSupport::waitFor([&] { return !server.clientPayloads().isEmpty(); }, 10000));
    QCOMPARE(rec.banners, (QStringList{"Welcome to the box", "second line", QString::fromLatin1("NUL\0inside", 10)}));
    QCOMPARE(client.sessionInfo().serverVersion, QStringLiteral("SSH-1.99-Old_2.0"));
    QVERIFY(server.received.startsWith("SSH-2.0-Corvale_1.6.0\r\n"));

    // Our KEXINIT: cookie, then the lists in our order.
    const QByteArray kexinit = server.clientPayloads().first();
    QCOMPARE(quint8(kexinit.at(0)), quint8(SshMsg::KexInit));
    SshPacketReader r(kexinit.mid(17));
    QStringList lists;
    for (int i = 0; i < 10; ++i)
        lists << QString::fromLatin1(r.readString());
    QCOMPARE(lists, (QStringList{"ecdh-sha2-nistp256", "ecdsa-sha2-nistp256,rsa-sha2-512,rsa-sha2-256",
                                 "aes128-ctr,aes256-ctr", "aes128-ctr,aes256-ctr", "hmac-sha2-256", "hmac-sha2-256",
                                 "none", "none", "", ""}));
    QCOMPARE(r.readBool(), false);
    QCOMPARE(r.readUint32(), 0u);
    QVERIFY(r.ok());
    QCOMPARE(rec.statuses.mid(0, 3), (QStringList{"正在连接 127.0.0.1:" + QString::number(server.port()) + "…",
                                                  "TCP 已连接，交换协议版本", "已发送 KEXINIT，等待服务器算法列表"}));
    QCOMPARE(client.state(), SshClient::Connecting);
    client.connectToHost(local(server.port())); // ignored while a connection runs
    QCOMPARE(rec.states, QList<SshClient::State>{SshClient::Connecting});
}

void TstSshTransport::inputInPiecesOrWhole_data()
{
    QTest::addColumn<bool>("byteByByte");
    QTest::newRow("one piece") << false;
    QTest::newRow("one byte at a time") << true;
}

void TstSshTransport::inputInPiecesOrWhole()
{
    QFETCH(bool, byteByByte);
    ScriptedServer server;
    server.byteByByte = byteByByte;
    server.script = "banner\n" + kServerId + packet(SshMsg::Ignore, sshString("pad")) + KexLists().packet();
    SshClient client;
    Recorder rec(client);
    client.connectToHost(local(server.port()));
    QVERIFY(TestSupport::waitFor([&] { return server.clientPayloads().size() >= 2; }, 20000));
    const QByteArray init = server.clientPayloads().at(1);
    QCOMPARE(quint8(init.at(0)), quint8(SshMsg::KexEcdhInit));
    SshPacketReader r(init.mid(1));
    const QByteArray q = r.readString();
    QCOMPARE(q.size(), 65);
    QCOMPARE(q.at(0), '\x04');
    QCOMPARE(rec.banners, QStringList{"banner"});
    QVERIFY(rec.statuses.contains("算法协商完成：ecdh-sha2-nistp256 / aes128-ctr / hmac-sha2-256"));
    QVERIFY(rec.statuses.contains("已发送 ECDH 公钥，等待主机密钥"));
    QVERIFY(rec.closes.isEmpty());
}

void TstSshTransport::negotiationFollowsOurOrder()
{
    KexLists lists;
    lists.hostKeys = QStringList{"ssh-ed25519", "rsa-sha2-256", "ecdsa-sha2-nistp256"};
    lists.encC2S = QStringList{"aes256-ctr", "aes128-ctr"};
    lists.encS2C = QStringList{"aes256-ctr"};
    ScriptedServer server;
    server.script = kServerId + lists.packet();
    SshClient client;
    Recorder rec(client);
    client.connectToHost(local(server.port()));
    QVERIFY(TestSupport::waitFor([&] { return server.clientPayloads().size() >= 2; }, 10000));
    QCOMPARE(client.sessionInfo().hostKeyType, QStringLiteral("ecdsa-sha2-nistp256"));
    QCOMPARE(client.sessionInfo().cipherOut, QStringLiteral("aes128-ctr"));
    QCOMPARE(client.sessionInfo().cipherIn, QStringLiteral("aes256-ctr"));
    QCOMPARE(client.sessionInfo().macIn, QStringLiteral("hmac-sha2-256"));
}

void TstSshTransport::failures_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("reason");
    const QByteArray id = kServerId;
    const QByteArray kexinit = KexLists().packet();

    QTest::newRow("length 4") << id + sshUint32(4) + QByteArray(8, '\0') << "收到非法报文长度 4，连接已中止";
    QTest::newRow("length 262145") << id + sshUint32(262145) + QByteArray(8, '\0') << "收到非法报文长度 262145，连接已中止";
    QTest::newRow("length 0xFFFFFFFF") << id + sshUint32(0xFFFFFFFFu) + QByteArray(8, '\0')
                                       << "收到非法报文长度 4294967295，连接已中止";
    QTest::newRow("line too long") << QByteArray(8193, 'x') << "服务器标识行超过 8192 字节，连接已中止";
    QTest::newRow("too many lines") << QByteArray("x\n").repeated(1025) + id
                                    << "服务器在协议版本前发送了过多文本行（超过 1024 行），连接已中止";
    QTest::newRow("KEXINIT short") << id + packet(SshMsg::KexInit, QByteArray(16, 'c')) << "服务器 KEXINIT 报文过短";
    QTest::newRow("KEXINIT unreadable") << id + packet(SshMsg::KexInit, QByteArray(16, 'c') + sshNameList({"a"}) + sshUint32(99))
                                        << "服务器 KEXINIT 解析失败";
    KexLists l;
    l.kex = QStringList{"diffie-hellman-group14-sha256", "curve25519-sha256"};
    QTest::newRow("no common kex") << id + l.packet()
        << "没有共同支持的密钥交换算法（服务器支持：diffie-hellman-group14-sha256, curve25519-sha256）";
    l = KexLists();
    l.hostKeys = QStringList{"ssh-ed25519", "ssh-rsa"};
    QTest::newRow("no common host key") << id + l.packet()
        << "服务器未提供受支持的主机密钥类型（需要 ecdsa-sha2-nistp256, rsa-sha2-512, rsa-sha2-256；服务器提供 ssh-ed25519, ssh-rsa）";
    l = KexLists();
    l.encS2C = QStringList{"chacha20-poly1305@openssh.com"};
    QTest::newRow("no cipher server to client") << id + l.packet() << "没有共同支持的加密算法（服务器支持：aes128-ctr）";
    l = KexLists();
    l.macS2C = QStringList{"hmac-sha1"};
    QTest::newRow("no mac server to client") << id + l.packet() << "没有共同支持的 MAC 算法（服务器支持：hmac-sha2-256）";
    l = KexLists();
    l.comp = QStringList{"zlib@openssh.com"};
    QTest::newRow("no compression") << id + l.packet() << "没有共同支持的压缩算法";

    // A NUL inside a peer's name keeps it from matching ours.
    const QString nulKex = QString::fromLatin1("ecdh-sha2-nistp256\0junk", 23);
    l = KexLists();
    l.kex = QStringList{nulKex};
    QTest::newRow("NUL inside the kex name") << id + l.packet()
        << QStringLiteral("没有共同支持的密钥交换算法（服务器支持：%1）").arg(nulKex);
    const QByteArray nulKeyType("ecdsa-sha2-nistp256\0x", 21);
    QTest::newRow("NUL inside the host key type")
        << id + kexinit + ecdhReply(sshString(nulKeyType) + sshString("nistp256") + sshString(validPoint()), validPoint(), "sig")
        << QStringLiteral("不支持的主机密钥类型：%1").arg(sshLatin1(nulKeyType));

    QTest::newRow("NEWKEYS before reply") << id + kexinit + packet(SshMsg::NewKeys, {}) << "NEWKEYS 早于密钥派生";
    QTest::newRow("reply without init") << id + ecdhReply(ecdsaHostKey(), validPoint(), "sig") << "密钥交换状态丢失";
    QTest::newRow("reply point of 64 bytes") << id + kexinit + ecdhReply(ecdsaHostKey(), validPoint().left(64), "sig")
                                             << "服务器 ECDH 回复格式错误";
    QTest::newRow("reply without host key") << id + kexinit + ecdhReply(QByteArray(), validPoint(), "sig")
                                            << "服务器 ECDH 回复格式错误";
    QTest::newRow("reply point off the curve") << id + kexinit + ecdhReply(ecdsaHostKey(), '\x04' + QByteArray(64, '\x01'), "sig")
                                               << "ECDH 共享密钥计算失败";
    QTest::newRow("ed25519 host key") << id + kexinit + ecdhReply(sshString("ssh-ed25519") + sshString(QByteArray(32, 'k')), validPoint(), "sig")
                                      << "不支持的主机密钥类型：ssh-ed25519";
    const QByteArray rsaKey = sshString("ssh-rsa") + sshMpint(QByteArray::fromHex("010001")) + sshMpint(QByteArray(256, '\xc3'));
    QTest::newRow("rsa signed with ssh-rsa") << id + kexinit + ecdhReply(rsaKey, validPoint(), sshString("ssh-rsa") + sshString(QByteArray(256, 's')))
                                             << "主机签名校验失败（ssh-rsa）";
    const QByteArray badEcdsa = sshString("ecdsa-sha2-nistp256") + sshString(sshMpint(QByteArray(32, '\x11')) + sshMpint(QByteArray(32, '\x22')));
    QTest::newRow("ecdsa signature wrong") << id + kexinit + ecdhReply(ecdsaHostKey(), validPoint(), badEcdsa)
                                           << "主机签名校验失败（ecdsa-sha2-nistp256）";
    QTest::newRow("empty signature blob") << id + kexinit + ecdhReply(ecdsaHostKey(), validPoint(), QByteArray())
                                          << "主机签名校验失败（ecdsa-sha2-nistp256）";
    QTest::newRow("login success before kex") << id + packet(SshMsg::UserauthSuccess, {})
                                              << "服务器在密钥交换完成前发送了第 52 号报文，连接已中止";
    QTest::newRow("server disconnect") << id + packet(SshMsg::Disconnect, sshUint32(2) + sshString("go away") + sshString(""))
                                       << "服务器断开：go away";
}

void TstSshTransport::failures()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, reason);
    ScriptedServer server;
    // Whatever follows a failure in the same chunk is not read: this DISCONNECT must change nothing.
    server.script = script + packet(SshMsg::Disconnect, sshUint32(2) + sshString("must not be read") + sshString(""));
    SshClient client;
    trustAll(client);
    Recorder rec(client);
    client.connectToHost(local(server.port()));
    QVERIFY(TestSupport::waitFor([&] { return !rec.closes.isEmpty(); }, 10000));
    TestSupport::spin(50);
    QCOMPARE(rec.closes, (QList<QPair<QString, bool>>{{reason, true}}));
    QCOMPARE(client.state(), SshClient::Failed);
    QCOMPARE(rec.states.count(SshClient::Failed), 1);
    // A failed connection is silent on disconnect.
    client.disconnectFromHost();
    QCOMPARE(rec.closes.size(), 1);
    QCOMPARE(client.state(), SshClient::Failed);
}

// A failure in the same read as a KEXINIT: the answer written just before still goes out, so
// the server sees the connection end after it, not instead of it.
void TstSshTransport::failureStillSendsWhatWasWritten()
{
    ScriptedServer server;
    server.script = kServerId + KexLists().packet() + packet(SshMsg::UserauthSuccess, {});
    SshClient client;
    Recorder rec(client);
    client.connectToHost(local(server.port()));
    QVERIFY(TestSupport::waitFor([&] { return !rec.closes.isEmpty(); }, 10000));
    QCOMPARE(rec.closes.first().first, QStringLiteral("服务器在密钥交换完成前发送了第 52 号报文，连接已中止"));
    QVERIFY2(TestSupport::waitFor([&] { return server.clientPayloads().size() >= 2; }, 10000),
             server.received.toHex().constData());
    QCOMPARE(quint8(server.clientPayloads().at(0).at(0)), quint8(SshMsg::KexInit));
    QCOMPARE(quint8(server.clientPayloads().at(1).at(0)), quint8(SshMsg::KexEcdhInit));
}

void TstSshTransport::endings()
{
    // Nothing listens: the socket's error text.
    {
        SshClient client;
        Recorder rec(client);
        client.connectToHost(local(TestSupport::freePort()));
        QVERIFY(TestSupport::waitFor([&] { return !rec.closes.isEmpty(); }, 10000));
        QCOMPARE(rec.closes, (QList<QPair<QString, bool>>{{QStringLiteral("连接失败：Connection refused"), true}}));
        QCOMPARE(client.state(), SshClient::Failed);
    }
    // The server closes at once: Qt's RemoteHostClosedError is the close it is, not a failure.
    {
        ScriptedServer server;
        server.closeAtOnce = true;
        SshClient client;
        Recorder rec(client);
        client.connectToHost(local(server.port()));
        QVERIFY(TestSupport::waitFor([&] { return !rec.closes.isEmpty(); }, 10000));
        TestSupport::spin(50);
        QCOMPARE(rec.closes, (QList<QPair<QString, bool>>{{QStringLiteral("服务器关闭了连接"), false}}));
        QCOMPARE(client.state(), SshClient::Disconnected);
    }
    // A server that never speaks runs into the handshake limit.
    {
        ScriptedServer server;
        SshClient client;
        client.setHandshakeTimeout(1000);
        Recorder rec(client);
        client.connectToHost(local(server.port()));
        QVERIFY(TestSupport::waitFor([&] { return !rec.closes.isEmpty(); }, 10000));
        QCOMPARE(rec.closes, (QList<QPair<QString, bool>>{
                                 {QStringLiteral("握手超时（1 秒），请检查地址、端口与服务器状态。"), true}}));
    }
    // Disconnecting an idle client does nothing; a connecting one reports once.
    {
        ScriptedServer server;
        SshClient client;
        Recorder rec(client);
        client.disconnectFromHost();
        QVERIFY(rec.closes.isEmpty() && rec.states.isEmpty());
        client.connectToHost(local(server.port()));
        client.disconnectFromHost(QStringLiteral("bye"));
        TestSupport::spin(100);
        QCOMPARE(rec.closes, (QList<QPair<QString, bool>>{{QStringLiteral("bye"), false}}));
        QCOMPARE(client.state(), SshClient::Disconnected);
    }
}

CV_TEST_MAIN_CORE(TstSshTransport)
#include "tst_sshtransport.moc"
