// The engine against a paramiko server, for the cases sshd does not produce on demand: prompt
// counts, window and packet limits, refusals, exit reports, server requests, a server-started
// re-key and a tampered MAC.
#include "sshtestpeers.h"

#include <QtTest>

using SshTest::ParamikoPeer;
using SshTest::Probe;

namespace {

// The sizes of the CHANNEL_DATA messages the peer received, in order.
QList<int> feeds(const QByteArray &log)
{
    QList<int> out;
    for (const QByteArray &line : log.split('\n')) {
        if (line.startsWith("FEED "))
            out << line.mid(5).trimmed().toInt();
    }
    return out;
}

} // namespace

class TstSshParamiko : public QObject
{
    Q_OBJECT

private slots:
    void keyboardInteractivePrompts_data();
    void keyboardInteractivePrompts();
    void windowAndPacketLimits_data();
    void windowAndPacketLimits();
    void channelSetUp_data();
    void channelSetUp();
    void remoteEndings_data();
    void remoteEndings();
    void serverRequestsAreAnswered();
    void serverStartedRekey();
    void brokenServerMessages_data();
    void brokenServerMessages();
    void brokenMidSession_data();
    void brokenMidSession();
    void rsaHostKeySize_data();
    void rsaHostKeySize();
    void unfinishedRekey_data();
    void unfinishedRekey();
    void encryptedInputInPieces();
    void owedDuringRekeyGoesAfterIt();
    void bannerKeepsEveryByte();
    void channelTrafficBeforeTheChannelIsIgnored();
};

#define START_PARAMIKO(peer, modes)                                                                   \
    do {                                                                                              \
        CV_REQUIRE(SshTest::paramikoUnavailable().isEmpty(), SshTest::paramikoUnavailable());         \
        QString why_;                                                                                 \
        QVERIFY2((peer).start(modes, &why_), qPrintable(why_));                                       \
    } while (0)

// The peer started, the probe logged in and its shell running.
#define LOGIN_PARAMIKO(peer, probe, modes)                                                            \
    do {                                                                                              \
        START_PARAMIKO(peer, modes);                                                                  \
        (probe).client.connectToHost(SshTest::params((peer).port()));                                 \
        QVERIFY2((probe).waitReady(), qPrintable((probe).story()));                                   \
    } while (0)

void TstSshParamiko::keyboardInteractivePrompts_data()
{
    QTest::addColumn<QStringList>("modes");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QStringList>("banners");
    QTest::addColumn<QStringList>("statuses");
    QTest::newRow("three prompts") << QStringList{"kbd=3"} << QString() << QStringList{"Answer the questions"}
        << QStringList{"认证提示：Question 1: / Question 2: / Question 3:", "已提交键盘交互应答（3 项）"};
    QTest::newRow("no prompts, name only") << QStringList{"kbd=0", "kbdname"} << QString() << QStringList{"Corvale realm"}
        << QStringList{"已提交键盘交互应答（0 项）"};
    QTest::newRow("33 prompts") << QStringList{"kbd=33"} << "KEYBOARD_INTERACTIVE 报文格式错误"
        << QStringList{} << QStringList{"正在等待键盘交互认证提示"};
}

void TstSshParamiko::keyboardInteractivePrompts()
{
    QFETCH(QStringList, modes);
    QFETCH(QString, failure);
    QFETCH(QStringList, banners);
    QFETCH(QStringList, statuses);
    ParamikoPeer peer;
    START_PARAMIKO(peer, modes);
    Probe p;
    p.client.connectToHost(SshTest::params(peer.port()));
    if (failure.isEmpty()) {
        QVERIFY2(p.waitReady(), qPrintable(p.story()));
        QCOMPARE(p.client.sessionInfo().authMethod, QStringLiteral("keyboard-interactive"));
    } else {
        QVERIFY2(p.waitClosed(), qPrintable(p.story()));
        QCOMPARE(p.closes.first(), qMakePair(failure, true));
    }
    QCOMPARE(p.banners, banners);
    for (const QString &s : statuses)
        QVERIFY2(p.statuses.contains(s), qPrintable(p.story()));
    if (!modes.contains(QLatin1String("kbd=3")))
        QVERIFY(!p.statuses.join('\n').contains(QLatin1String("认证提示：")));
}

void TstSshParamiko::windowAndPacketLimits_data()
{
    QTest::addColumn<QStringList>("modes");
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("expected");
    // A window of 2^32-1 is legal; as a signed number it would block every keystroke.
    QTest::newRow("window 2^32-1") << QStringList{"window=4294967295"} << 13 << QList<int>{13};
    QTest::newRow("paste, default limits") << QStringList() << 100000 << QList<int>{32768, 32768, 32768, 1696};
    QTest::newRow("small packets") << QStringList{"maxpacket=1000"} << 2500 << QList<int>{1000, 1000, 500};
    QTest::newRow("packet size 0 means default") << QStringList{"maxpacket=0"} << 40000 << QList<int>{32768, 7232};
    QTest::newRow("packet size 2 MB means default") << QStringList{"maxpacket=2097152"} << 40000 << QList<int>{32768, 7232};
    // What waits for window goes as soon as the server adjusts it.
    QTest::newRow("window of 10 bytes") << QStringList{"window=10"} << 25 << QList<int>{10, 10, 5};
}

void TstSshParamiko::windowAndPacketLimits()
{
    QFETCH(QStringList, modes);
    QFETCH(int, size);
    QFETCH(QList<int>, expected);
    ParamikoPeer peer;
    Probe p;
    LOGIN_PARAMIKO(peer, p, modes);
    QVERIFY(p.waitData("paramiko ready"));
    const QByteArray input = QByteArray(size - 1, 'z') + '\n';
    p.client.sendData(input);
    QVERIFY2(TestSupport::waitFor([&] { return p.data.count('z') >= size - 1; }, 20000),
             qPrintable(QStringLiteral("echoed %1 of %2").arg(p.data.count('z')).arg(size - 1)));
    QCOMPARE(feeds(peer.log()), expected);
    p.client.disconnectFromHost();
}

void TstSshParamiko::channelSetUp_data()
{
    QTest::addColumn<QStringList>("modes");
    QTest::addColumn<QString>("failure");
    QTest::newRow("pty refused, shell still runs") << QStringList{"nopty"} << QString();
    QTest::newRow("shell refused") << QStringList{"noshell"} << "服务器拒绝了 shell 请求";
    QTest::newRow("channel refused") << QStringList{"openfail"} << "服务器拒绝打开会话通道（原因码 1）："; // paramiko sends no description
}

void TstSshParamiko::channelSetUp()
{
    QFETCH(QStringList, modes);
    QFETCH(QString, failure);
    ParamikoPeer peer;
    START_PARAMIKO(peer, modes);
    Probe p;
    // Typed while the session is still being set up: held, and sent once it is ready.
    QObject::connect(&p.client, &SshClient::stateChanged, [&](SshClient::State s) {
        if (s == SshClient::Authenticating)
            p.client.sendData("typed-ahead\n");
    });
    p.client.connectToHost(SshTest::params(peer.port()));
    if (!failure.isEmpty()) {
        QVERIFY2(p.waitClosed(), qPrintable(p.story()));
        QCOMPARE(p.closes, (QList<QPair<QString, bool>>{{failure, true}}));
        QCOMPARE(p.client.state(), SshClient::Failed);
        return;
    }
    QVERIFY2(p.waitReady(), qPrintable(p.story()));
    QVERIFY(peer.waitForLog("PTY xterm-256color 120 32"));
    QVERIFY2(p.waitData("typed-ahead"), qPrintable(p.story()));
    p.client.resizePty(0, 0);
    QVERIFY(peer.waitForLog("RESIZE 1 1"));
    p.client.disconnectFromHost();
}

void TstSshParamiko::remoteEndings_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("status");
    QTest::newRow("exit-status") << QByteArray("exit 7\n") << 7 << QString();
    QTest::newRow("exit-signal") << QByteArray("signal\n") << -1 << "远端因信号 KILL 结束";
}

void TstSshParamiko::remoteEndings()
{
    QFETCH(QByteArray, command);
    QFETCH(int, exitStatus);
    QFETCH(QString, status);
    ParamikoPeer peer;
    Probe p;
    LOGIN_PARAMIKO(peer, p, QStringList());
    p.client.sendData(command);
    QVERIFY2(p.waitClosed(2), qPrintable(p.story()));
    QCOMPARE(p.exits, QList<int>{exitStatus});
    if (!status.isEmpty())
        QVERIFY(p.statuses.contains(status));
    QCOMPARE(p.closes, (QList<QPair<QString, bool>>{{QStringLiteral("远端关闭了会话通道"), false},
                                                    {QStringLiteral("连接已断开"), false}}));
    QCOMPARE(p.client.state(), SshClient::Disconnected);
}

void TstSshParamiko::serverRequestsAreAnswered()
{
    ParamikoPeer peer;
    Probe p;
    LOGIN_PARAMIKO(peer, p, QStringList());
    p.client.sendData("request\n");
    QVERIFY2(peer.waitForLog("CHANNEL_SUCCESS"), peer.log().constData()); // unknown request, reply wanted
    p.client.sendData("global\n");
    QVERIFY2(peer.waitForLog("GLOBAL_REPLY failure"), peer.log().constData());
    QVERIFY(p.closes.isEmpty());
    p.client.disconnectFromHost();
}

void TstSshParamiko::serverStartedRekey()
{
    ParamikoPeer peer;
    Probe p;
    LOGIN_PARAMIKO(peer, p, QStringList());
    const QString fingerprint = p.client.sessionInfo().fingerprint;
    p.client.sendData("rekey\n");
    QVERIFY2(p.waitData("rekeyed"), qPrintable(p.story()));
    QVERIFY(peer.waitForLog("REKEYED"));
    QVERIFY(p.waitStatus(QStringLiteral("已重新协商会话密钥")));
    QCOMPARE(p.client.sessionInfo().fingerprint, fingerprint);
    p.client.sendData("after-rekey\n");
    QVERIFY2(p.waitData("after-rekey"), qPrintable(p.story()));
    QCOMPARE(p.client.state(), SshClient::Ready);
    p.client.disconnectFromHost();
}

void TstSshParamiko::brokenServerMessages_data()
{
    QTest::addColumn<QStringList>("modes");
    QTest::addColumn<bool>("allowKeyboard");
    QTest::addColumn<QString>("reason");
    QTest::newRow("second ECDH reply") << QStringList{"dup=31"} << true << "密钥交换状态丢失";
    QTest::newRow("SERVICE_ACCEPT without name") << QStringList{"cut=6:1"} << true << "SERVICE_ACCEPT 解析失败";
    QTest::newRow("service accepted twice") << QStringList{"dup=6"} << false
        << "认证失败：服务器拒绝用户名或密码（可用方式：未知）";
    QTest::newRow("USERAUTH_FAILURE without list") << QStringList{"kbd=1", "cut=51:1"} << true << "USERAUTH_FAILURE 解析失败";
    // Header of 37 bytes, then the first prompt breaks off.
    QTest::newRow("prompt list ends early") << QStringList{"kbd=2", "cut=60:45"} << true << "KEYBOARD_INTERACTIVE 提示解析失败";
    QTest::newRow("channel confirmation cut") << QStringList{"cut=91:5"} << true << "通道确认报文无效";
}

void TstSshParamiko::brokenServerMessages()
{
    QFETCH(QStringList, modes);
    QFETCH(bool, allowKeyboard);
    QFETCH(QString, reason);
    ParamikoPeer peer;
    START_PARAMIKO(peer, modes);
    Probe p;
    SshClient::ConnectParams cp = SshTest::params(peer.port());
    cp.allowKeyboardInteractive = allowKeyboard;
    p.client.connectToHost(cp);
    QVERIFY2(p.waitClosed(), qPrintable(p.story()));
    QCOMPARE(p.closes, (QList<QPair<QString, bool>>{{reason, true}}));
    QCOMPARE(p.client.state(), SshClient::Failed);
}

void TstSshParamiko::brokenMidSession_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("reason");
    QTest::newRow("tampered MAC") << QByteArray("badmac\n") << "MAC 校验失败，报文被篡改或密钥不一致";
    QTest::newRow("encrypted length") << QByteArray("badlen\n") << "收到非法加密报文长度 2147483647，连接已中止";
    QTest::newRow("re-key with another host key") << QByteArray("rekey newkey\n")
        << "重新协商密钥时服务器更换了主机密钥，连接已中止";
}

void TstSshParamiko::brokenMidSession()
{
    QFETCH(QByteArray, command);
    QFETCH(QString, reason);
    ParamikoPeer peer;
    Probe p;
    LOGIN_PARAMIKO(peer, p, QStringList());
    QVERIFY(p.waitData("paramiko ready"));
    p.client.sendData(command);
    QVERIFY2(p.waitClosed(), qPrintable(p.story()));
    QCOMPARE(p.closes, (QList<QPair<QString, bool>>{{reason, true}}));
    QVERIFY(!p.data.contains("tampered\r\n") && !p.data.contains("bad length\r\n"));
}

void TstSshParamiko::rsaHostKeySize_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("failure");
    // A 512-bit modulus is too short for a SHA-512 signature: that key signs with rsa-sha2-256.
    QTest::newRow("512 bits") << "rsa=512:rsa-sha2-256" << "服务器的 RSA 主机密钥只有 512 位（至少需要 1024 位），连接已中止";
    QTest::newRow("1023 bits") << "rsa=1023:rsa-sha2-512" << "服务器的 RSA 主机密钥只有 1023 位（至少需要 1024 位），连接已中止";
    QTest::newRow("1024 bits") << "rsa=1024:rsa-sha2-512" << QString();
}

void TstSshParamiko::rsaHostKeySize()
{
    QFETCH(QString, mode);
    QFETCH(QString, failure);
    ParamikoPeer peer;
    START_PARAMIKO(peer, QStringList{mode});
    Probe p;
    bool asked = false;
    p.client.hostKeyVerifier = [&](const QString &, quint16, const QString &, const QString &, bool) {
        asked = true;
        return true;
    };
    p.client.connectToHost(SshTest::params(peer.port()));
    if (failure.isEmpty()) {
        QVERIFY2(p.waitReady(), qPrintable(p.story()));
        QCOMPARE(p.client.sessionInfo().hostKeyType, QStringLiteral("ssh-rsa"));
        p.client.disconnectFromHost();
        return;
    }
    QVERIFY2(p.waitClosed(), qPrintable(p.story()));
    QCOMPARE(p.closes, (QList<QPair<QString, bool>>{{failure, true}}));
    QVERIFY(!asked); // a key that is refused anyway is never put to the user
}

void TstSshParamiko::unfinishedRekey_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("reason");
    // Data during the exchange is owed window, not a queue of replies: only the time limit ends it.
    QTest::newRow("data flood") << QByteArray("stall data 20000\n") << "重新协商密钥超时（5 秒），连接已中止";
    QTest::newRow("requests wanting replies") << QByteArray("stall global 5000\n")
        << "重新协商密钥期间待发送的报文超过 1024 个，连接已中止";
}

void TstSshParamiko::unfinishedRekey()
{
    QFETCH(QByteArray, command);
    QFETCH(QString, reason);
    ParamikoPeer peer;
    Probe p;
    p.client.setHandshakeTimeout(5000); // also the login's limit: generous for a loaded machine
    LOGIN_PARAMIKO(peer, p, QStringList());
    QVERIFY(p.waitData("paramiko ready"));
    p.client.sendData(command);
    QVERIFY2(peer.waitForLog("KEXINIT_IGNORED"), peer.log().constData());
    // Input typed meanwhile waits for the new keys, up to a bound; past it the page is told.
    QVERIFY(p.client.sendData(QByteArray(SshClient::MaxPendingOutput, 'y')));
    QVERIFY(!p.client.sendData("z"));
    QVERIFY2(p.statuses.contains(QStringLiteral("待发送的输入已达 4 MiB，新的输入未发送")), qPrintable(p.story()));
    QVERIFY2(p.waitClosed(1, 60000), qPrintable(p.story()));
    QCOMPARE(p.closes, (QList<QPair<QString, bool>>{{reason, true}}));
    QCOMPARE(p.client.state(), SshClient::Failed);
}

void TstSshParamiko::encryptedInputInPieces()
{
    // Every packet of the login, of binary data and of a re-key arrives cut into small pieces.
    ParamikoPeer peer;
    START_PARAMIKO(peer, QStringList());
    SshTest::SplittingRelay relay;
    QVERIFY(relay.listen(peer.port()));
    Probe p;
    p.client.connectToHost(SshTest::params(relay.port()));
    QVERIFY2(p.waitReady(30000), qPrintable(p.story()));
    QVERIFY(p.waitData("paramiko ready\r\n"));
    for (quint32 round = 1; round <= 2; ++round) {
        // The shell echoes every byte: the same data crosses both directions.
        const QByteArray payload = SshTest::binaryPayload(64 * 1024, round);
        p.data.clear();
        QVERIFY(p.client.sendData(payload));
        QVERIFY2(TestSupport::waitFor([&] { return p.data.size() >= payload.size() || !p.closes.isEmpty(); }, 60000),
                 qPrintable(p.story()));
        QCOMPARE(SshTest::sha256Hex(p.data.left(payload.size())), SshTest::sha256Hex(payload));
        if (round == 1) {
            p.client.sendData("\nrekey\n");
            QVERIFY2(p.waitData("rekeyed\r\n", 30000), qPrintable(p.story()));
        }
    }
    QVERIFY(p.statuses.contains(QStringLiteral("已重新协商会话密钥")));
    QVERIFY(relay.pieces() > 1000);
    QVERIFY(p.closes.isEmpty());
    p.client.disconnectFromHost();
}

void TstSshParamiko::owedDuringRekeyGoesAfterIt()
{
    ParamikoPeer peer;
    Probe p;
    LOGIN_PARAMIKO(peer, p, QStringList());
    QVERIFY(p.waitData("paramiko ready"));
    // 5000 data messages arrive while the server's key exchange is under way.
    p.client.sendData("hold data 5000\n");
    QVERIFY2(peer.waitForLog("KEXINIT_HELD"), peer.log().constData());
    QVERIFY(p.client.sendData("typed-during-rekey\n"));
    p.client.resizePty(81, 25);
    p.client.resizePty(82, 26);
    QVERIFY2(p.waitStatus(QStringLiteral("已重新协商会话密钥")), qPrintable(p.story()));
    QVERIFY2(p.waitData("typed-during-rekey"), qPrintable(p.story()));
    QVERIFY(peer.waitForLog("RESIZE 82 26"));
    QVERIFY(p.data.count('x') >= 5000);
    // The window for all of them comes back in one message, and only the latest size is sent.
    QVERIFY2(peer.waitForLog("ADJUST 5000\n"), peer.log().constData());
    QCOMPARE(peer.log().count("ADJUST 1\n"), 0);
    QVERIFY(!peer.log().contains("RESIZE 81 25"));
    QVERIFY(p.closes.isEmpty());
    p.client.disconnectFromHost();
}

// A NUL in the banner must not cut off the rest: the engine hands on the whole text, and what is
// shown of it is the page's concern.
void TstSshParamiko::bannerKeepsEveryByte()
{
    ParamikoPeer peer;
    Probe p;
    LOGIN_PARAMIKO(peer, p, QStringList{"banner"});
    const QString expected = QStringLiteral("Authorised") + QChar(0) + QStringLiteral(" use\a only\r\nsecond line");
    QCOMPARE(p.banners, QStringList{expected});
}

// Data, extended data and an exit status for a channel the client has not opened yet (sent while
// it authenticates) reach nobody; the session that follows runs as usual.
void TstSshParamiko::channelTrafficBeforeTheChannelIsIgnored()
{
    ParamikoPeer peer;
    Probe p;
    LOGIN_PARAMIKO(peer, p, QStringList{"early"});
    QVERIFY(peer.waitForLog("EARLY_SENT"));
    QVERIFY(p.waitData("paramiko ready"));
    QVERIFY2(!p.data.contains("early"), p.data.constData());
    QVERIFY(p.exits.isEmpty());
    QCOMPARE(p.client.state(), SshClient::Ready);
    p.client.sendData("exit 0\n");
    QVERIFY2(TestSupport::waitFor([&] { return p.exits == QList<int>{0}; }, 15000), qPrintable(p.story()));
}

CV_TEST_MAIN_CORE(TstSshParamiko)
#include "tst_sshparamiko.moc"

