// The engine against Debian's OpenSSH sshd: logins, a pty shell, resizing, keep-alive, re-keys, and
// the endings and failures that a real server produces.
#include "sshtestpeers.h"

#include <QTcpSocket>
#include <QThread>
#include <QtTest>

using SshTest::Probe;
using SshTest::SshdPeer;

class TstSshClient : public QObject
{
    Q_OBJECT

private slots:
    void passwordLoginRunsShell_data();
    void passwordLoginRunsShell();
    void keyboardInteractiveLogin();
    void authenticationFailures_data();
    void authenticationFailures();
    void negotiationFailures_data();
    void negotiationFailures();
    void untrustedHostKey_data();
    void untrustedHostKey();
    void verifierPausesHandshakeTimer();
    void verifierAnswerAfterEndChangesNothing();
    void closeDuringVerifierIsNoticed();
    void keepAliveReachesServer();
    void survivesServerRekeys();
    void remoteExitClosesSession();
    void disconnectReachesServerPastUnreadOutput();
};

#define START_SSHD(peer, ...)                                                                   \
    do {                                                                                        \
        CV_REQUIRE(SshTest::sshdUnavailable().isEmpty(), SshTest::sshdUnavailable());          \
        QString why_;                                                                           \
        QVERIFY2((peer).start(__VA_ARGS__, &why_), qPrintable(why_));                           \
    } while (0)

void TstSshClient::passwordLoginRunsShell_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("keyType");
    QTest::addColumn<QString>("keyFile");
    QTest::addColumn<QString>("cipher");
    QTest::newRow("ecdsa host key") << QStringList() << "ecdsa-sha2-nistp256" << "ecdsa" << "aes128-ctr";
    QTest::newRow("rsa-sha2-512") << QStringList{"HostKeyAlgorithms=rsa-sha2-512"} << "ssh-rsa" << "rsa" << "aes128-ctr";
    QTest::newRow("rsa-sha2-256") << QStringList{"HostKeyAlgorithms=rsa-sha2-256"} << "ssh-rsa" << "rsa" << "aes128-ctr";
    QTest::newRow("aes256-ctr only") << QStringList{"Ciphers=aes256-ctr"} << "ecdsa-sha2-nistp256" << "ecdsa" << "aes256-ctr";
}

void TstSshClient::passwordLoginRunsShell()
{
    QFETCH(QStringList, options);
    QFETCH(QString, keyType);
    QFETCH(QString, keyFile);
    QFETCH(QString, cipher);
    SshdPeer sshd;
    START_SSHD(sshd, options);

    Probe p;
    QStringList asked;
    p.client.hostKeyVerifier = [&](const QString &host, quint16 port, const QString &type, const QString &fp, bool changed) {
        asked << QStringLiteral("%1:%2 %3 %4 %5").arg(host).arg(port).arg(type, fp).arg(changed);
        return true;
    };
    SshClient::ConnectParams cp = SshTest::params(sshd.port());
    cp.cols = 90;
    cp.rows = 30;
    p.client.connectToHost(cp);
    QVERIFY2(p.waitReady(), qPrintable(p.story()));

    const SshClient::SessionInfo &info = p.client.sessionInfo();
    QVERIFY(info.serverVersion.startsWith(QLatin1String("SSH-2.0-OpenSSH_")));
    QCOMPARE(info.kex, QStringLiteral("ecdh-sha2-nistp256"));
    QCOMPARE(info.hostKeyType, keyType);
    QCOMPARE(info.fingerprint, sshd.fingerprint(keyFile));
    QCOMPARE(info.cipherOut, cipher);
    QCOMPARE(info.cipherIn, cipher);
    QCOMPARE(info.macOut, QStringLiteral("hmac-sha2-256"));
    QCOMPARE(info.authMethod, QStringLiteral("password"));
    QCOMPARE(asked, QStringList{QStringLiteral("127.0.0.1:%1 %2 %3 0").arg(sshd.port()).arg(keyType, info.fingerprint)});
    QCOMPARE(p.established, 1);
    QCOMPARE(p.states, (QList<SshClient::State>{SshClient::Connecting, SshClient::Authenticating, SshClient::Ready}));
    // A terminal session: keystrokes are not held back for the server's acknowledgement.
    QCOMPARE(p.client.findChild<QTcpSocket *>()->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);

    p.client.sendData("echo calc-$((6*7)); stty size\n");
    QVERIFY2(p.waitData("calc-42"), qPrintable(p.story()));
    QVERIFY2(p.waitData("30 90"), qPrintable(p.story())); // the pty has the size we asked for
    p.client.resizePty(100, 40);
    p.client.sendData("stty size\n");
    QVERIFY2(p.waitData("40 100"), qPrintable(p.story()));

    p.client.disconnectFromHost();
    QCOMPARE(p.client.state(), SshClient::Disconnected);
    TestSupport::spin(100);
    QCOMPARE(p.closes, (QList<QPair<QString, bool>>{{QStringLiteral("连接已断开"), false}}));
    QVERIFY2(sshd.waitForLog("disconnected by user") || sshd.waitForLog("closed by user"), sshd.log().constData());
}

void TstSshClient::keyboardInteractiveLogin()
{
    SshdPeer sshd;
    START_SSHD(sshd, QStringList{"PasswordAuthentication=no"});
    Probe p;
    p.client.connectToHost(SshTest::params(sshd.port()));
    QVERIFY2(p.waitReady(), qPrintable(p.story()));
    QCOMPARE(p.client.sessionInfo().authMethod, QStringLiteral("keyboard-interactive"));
    QVERIFY2(p.statuses.contains(QStringLiteral("认证提示：Password:")), qPrintable(p.story()));
    QVERIFY(p.statuses.contains(QStringLiteral("已提交键盘交互应答（1 项）")));
    p.client.sendData("echo kbd-$((2+3))\n");
    QVERIFY2(p.waitData("kbd-5"), qPrintable(p.story()));
    p.client.disconnectFromHost();
}

void TstSshClient::authenticationFailures_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("allowKeyboard");
    QTest::addColumn<QString>("reason");
    QTest::newRow("publickey only") << QStringList{"PasswordAuthentication=no", "KbdInteractiveAuthentication=no"}
        << "cvpass" << true << "认证失败：用户名或密码不正确（服务器允许：publickey）";
    QTest::newRow("keyboard-interactive not allowed") << QStringList{"PasswordAuthentication=no"} << "cvpass" << false
        << "认证失败：用户名或密码不正确（服务器允许：publickey, keyboard-interactive）";
    QTest::newRow("wrong password, both methods") << QStringList() << "wrong" << true
        << "认证失败：用户名或密码不正确（服务器允许：publickey, password, keyboard-interactive）";
    QTest::newRow("server gives up") << QStringList{"MaxAuthTries=1"} << "wrong" << true
        << "服务器断开：Too many authentication failures";
}

void TstSshClient::authenticationFailures()
{
    QFETCH(QStringList, options);
    QFETCH(QString, password);
    QFETCH(bool, allowKeyboard);
    QFETCH(QString, reason);
    SshdPeer sshd;
    START_SSHD(sshd, options);
    Probe p;
    SshClient::ConnectParams cp = SshTest::params(sshd.port(), password);
    cp.allowKeyboardInteractive = allowKeyboard;
    p.client.connectToHost(cp);
    QVERIFY2(p.waitClosed(), qPrintable(p.story()));
    QCOMPARE(p.closes.first().first, reason);
    QCOMPARE(p.closes.first().second, true);
    QCOMPARE(p.client.state(), SshClient::Failed);
    QCOMPARE(p.established, 0);
}

void TstSshClient::negotiationFailures_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("reasonStart");
    QTest::newRow("kex") << "KexAlgorithms=curve25519-sha256"
        << "没有共同支持的密钥交换算法（服务器支持：curve25519-sha256"; // sshd adds its extension markers
    QTest::newRow("ed25519 host key only") << "HostKeyAlgorithms=ssh-ed25519"
        << "服务器未提供受支持的主机密钥类型（需要 ecdsa-sha2-nistp256, rsa-sha2-512, rsa-sha2-256；服务器提供 ssh-ed25519）";
    QTest::newRow("cipher") << "Ciphers=chacha20-poly1305@openssh.com"
        << "没有共同支持的加密算法（服务器支持：chacha20-poly1305@openssh.com）";
    QTest::newRow("mac") << "MACs=hmac-sha2-512" << "没有共同支持的 MAC 算法（服务器支持：hmac-sha2-512）";
}

void TstSshClient::negotiationFailures()
{
    QFETCH(QString, option);
    QFETCH(QString, reasonStart);
    SshdPeer sshd;
    START_SSHD(sshd, QStringList{option});
    Probe p;
    p.client.connectToHost(SshTest::params(sshd.port()));
    QVERIFY2(p.waitClosed(), qPrintable(p.story()));
    QVERIFY2(p.closes.first().first.startsWith(reasonStart), qPrintable(p.closes.first().first));
    QCOMPARE(p.closes.size(), 1);
    QCOMPARE(p.client.state(), SshClient::Failed);
}

void TstSshClient::untrustedHostKey_data()
{
    QTest::addColumn<bool>("withVerifier");
    QTest::newRow("verifier says no") << true;
    QTest::newRow("no verifier installed") << false;
}

void TstSshClient::untrustedHostKey()
{
    QFETCH(bool, withVerifier);
    SshdPeer sshd;
    START_SSHD(sshd, QStringList());
    Probe p;
    if (withVerifier)
        p.client.hostKeyVerifier = [](const QString &, quint16, const QString &, const QString &, bool) { return false; };
    else
        p.client.hostKeyVerifier = nullptr;
    p.client.connectToHost(SshTest::params(sshd.port()));
    QVERIFY2(p.waitClosed(), qPrintable(p.story()));
    QCOMPARE(p.closes, (QList<QPair<QString, bool>>{{QStringLiteral("已取消：未信任该主机密钥"), true}}));
    QVERIFY(!p.statuses.contains(QStringLiteral("已发送 NEWKEYS，出站加密已启用")));
}

void TstSshClient::verifierPausesHandshakeTimer()
{
    SshdPeer sshd;
    START_SSHD(sshd, QStringList());
    Probe p;
    p.client.setHandshakeTimeout(1500);
    QElapsedTimer deciding;
    // The user compares the fingerprint for longer than the whole handshake may take.
    p.client.hostKeyVerifier = [&](const QString &, quint16, const QString &, const QString &, bool) {
        deciding.start();
        TestSupport::spin(3000);
        return true;
    };
    p.client.connectToHost(SshTest::params(sshd.port()));
    QVERIFY2(p.waitReady(), qPrintable(p.story()));
    QVERIFY(deciding.elapsed() >= 3000);
    p.client.disconnectFromHost();

}

void TstSshClient::verifierAnswerAfterEndChangesNothing()
{
    SshdPeer sshd;
    START_SSHD(sshd, QStringList());
    Probe p;
    p.client.hostKeyVerifier = [&](const QString &, quint16, const QString &, const QString &, bool) {
        p.client.disconnectFromHost(QStringLiteral("page closed")); // the owner went away meanwhile
        return true;
    };
    p.client.connectToHost(SshTest::params(sshd.port()));
    QVERIFY(p.waitClosed());
    TestSupport::spin(500);
    QCOMPARE(p.closes, (QList<QPair<QString, bool>>{{QStringLiteral("page closed"), false}}));
    QCOMPARE(p.client.state(), SshClient::Disconnected);
    for (const QString &s : p.statuses)
        QVERIFY2(!s.startsWith(QLatin1String("主机密钥校验通过")), qPrintable(s));
}

void TstSshClient::closeDuringVerifierIsNoticed()
{
    // sshd gives up on us while the user still looks at the fingerprint; the socket's signals are
    // blocked then, so the close must be picked up once the decision returns.
    SshdPeer sshd;
    START_SSHD(sshd, QStringList{"LoginGraceTime=1"});
    Probe p;
    p.client.setHandshakeTimeout(120000); // far beyond the wait below: a missed close would hang
    p.client.hostKeyVerifier = [&](const QString &, quint16, const QString &, const QString &, bool) {
        auto *socket = p.client.findChild<QTcpSocket *>();
        TestSupport::waitFor([&] { return socket && socket->state() == QAbstractSocket::UnconnectedState; }, 30000);
        return true;
    };
    p.client.connectToHost(SshTest::params(sshd.port()));
    QVERIFY2(p.waitClosed(1, 30000), qPrintable(p.story()));
    QCOMPARE(p.closes, (QList<QPair<QString, bool>>{{QStringLiteral("服务器关闭了连接"), false}}));
    QCOMPARE(p.client.state(), SshClient::Disconnected);
}

void TstSshClient::keepAliveReachesServer()
{
    SshdPeer sshd;
    START_SSHD(sshd, QStringList{"LogLevel=DEBUG1"});
    Probe p;
    QCOMPARE(p.client.keepAliveInterval(), 25000);
    QCOMPARE(p.client.handshakeTimeout(), 20000);
    p.client.setKeepAliveInterval(200);
    p.client.connectToHost(SshTest::params(sshd.port()));
    QVERIFY2(p.waitReady(), qPrintable(p.story()));
    QVERIFY2(sshd.waitForLog("rtype keepalive@openssh.com want_reply 0"), sshd.log().right(2000).constData());
    p.client.sendData("echo still-$((1+1))\n");
    QVERIFY(p.waitData("still-2"));
    p.client.disconnectFromHost();
}

void TstSshClient::survivesServerRekeys()
{
    SshdPeer sshd;
    START_SSHD(sshd, QStringList{"RekeyLimit=64K"});
    Probe p;
    p.client.connectToHost(SshTest::params(sshd.port()));
    QVERIFY2(p.waitReady(), qPrintable(p.story()));
    // Half a megabyte of binary data (every byte value) up and back down through a raw pty, with
    // some fifteen server-started key exchanges on the way; both directions are compared by hash.
    const QByteArray payload = SshTest::binaryPayload(512 * 1024);
    const QByteArray hash = SshTest::sha256Hex(payload);
    p.client.sendData(QStringLiteral("stty raw -echo -iexten; echo RAW-$((6*7)); head -c %1 > up.bin; stty sane; "
                                     "sha256sum up.bin\n").arg(payload.size()).toUtf8());
    QVERIFY2(p.waitData("RAW-42"), qPrintable(p.story()));
    QVERIFY(p.client.sendData(payload));
    QVERIFY2(p.waitData(hash + "  up.bin", 60000), qPrintable(p.story()));

    p.data.clear();
    p.client.sendData("stty raw -echo -opost; printf 'BEGIN-%s\\n' $((40+2)); cat up.bin; stty sane; echo END-$((4*4))\n");
    QVERIFY2(p.waitData("END-16", 60000), qPrintable(p.story()));
    const int begin = p.data.indexOf("BEGIN-42\n");
    QVERIFY2(begin >= 0, qPrintable(p.story()));
    QCOMPARE(SshTest::sha256Hex(p.data.mid(begin + 9, payload.size())), hash);
    QVERIFY2(p.statuses.count(QStringLiteral("已重新协商会话密钥")) >= 5, qPrintable(p.story()));
    QVERIFY(p.closes.isEmpty());
    p.client.disconnectFromHost();
}

void TstSshClient::remoteExitClosesSession()
{
    SshdPeer sshd;
    START_SSHD(sshd, QStringList());
    Probe p;
    p.client.connectToHost(SshTest::params(sshd.port()));
    QVERIFY2(p.waitReady(), qPrintable(p.story()));
    p.client.sendData("exit 3\n");
    QVERIFY2(p.waitClosed(2), qPrintable(p.story()));
    QCOMPARE(p.exits, QList<int>{3});
    QCOMPARE(p.closes, (QList<QPair<QString, bool>>{{QStringLiteral("远端关闭了会话通道"), false},
                                                    {QStringLiteral("连接已断开"), false}}));
    QCOMPARE(p.client.state(), SshClient::Disconnected);
    // The object is reused for the next connection.
    p.closes.clear();
    p.data.clear();
    p.client.connectToHost(SshTest::params(sshd.port()));
    QVERIFY2(p.waitReady(), qPrintable(p.story()));
    p.client.sendData("echo again-$((5*5))\n");
    QVERIFY(p.waitData("again-25"));
    p.client.disconnectFromHost();
}


// The server's output that nobody read yet must not turn the goodbye into a reset: closed with
// unread input, a socket is reset by the system and what was still queued for the server (the
// DISCONNECT) is dropped with it.
void TstSshClient::disconnectReachesServerPastUnreadOutput()
{
    SshdPeer sshd;
    START_SSHD(sshd, QStringList());
    Probe p;
    p.client.hostKeyVerifier = [](const QString &, quint16, const QString &, const QString &, bool) { return true; };
    p.client.connectToHost(SshTest::params(sshd.port()));
    QVERIFY2(p.waitReady(), qPrintable(p.story()));
    p.client.sendData("echo ready-$((6*7))\n");
    QVERIFY2(p.waitData("ready-42"), qPrintable(p.story()));
    TestSupport::spin(300); // the prompt after it has come and been read

    p.client.sendData("seq 1 2000\n");
    QThread::msleep(500); // the output arrives while nothing reads it
    // A keystroke just before: its packet is still unacknowledged when the DISCONNECT is written.
    p.client.sendData("x");
    p.client.disconnectFromHost();
    QVERIFY2(sshd.waitForLog("closed by user"), sshd.log().constData());
    QVERIFY2(!sshd.log().contains("reset by peer"), sshd.log().constData());
}

CV_TEST_MAIN_CORE(TstSshClient)
#include "tst_sshclient.moc"
