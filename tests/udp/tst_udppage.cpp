#include "hexutil.h"
#include "i18n.h"
#include "logview.h"
#include "stylesheet.h"
#include "testsupport.h"
#include "udppage.h"
#include "uistate.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

using TestSupport::findByTestId;
using TestSupport::waitFor;

namespace {

// The page as a user sees it: every control found by its testId.
struct Ui
{
    explicit Ui(UdpPage *p) : page(p)
    {
        mode = findByTestId<QComboBox>(p, "udpMode");
        address = findByTestId<QComboBox>(p, "udpAddress");
        host = findByTestId<QLineEdit>(p, "udpHost");
        port = findByTestId<QSpinBox>(p, "udpPort");
        share = findByTestId<QCheckBox>(p, "udpShare");
        toggle = findByTestId<QPushButton>(p, "udpToggle");
        chip = findByTestId<QLabel>(p, "udpState");
        peers = findByTestId<QTableWidget>(p, "udpPeers");
        usePeer = findByTestId<QPushButton>(p, "udpUsePeer");
        clearPeers = findByTestId<QPushButton>(p, "udpClearPeers");
        statPeers = findByTestId<QLabel>(p, "udpStatPeers");
        statRx = findByTestId<QLabel>(p, "udpStatRx");
        statTx = findByTestId<QLabel>(p, "udpStatTx");
        statPackets = findByTestId<QLabel>(p, "udpStatPackets");
        view = findByTestId<QComboBox>(p, "udpViewMode");
        log = findByTestId<UiKit::LogView>(p, "udpLog");
        target = findByTestId<QComboBox>(p, "udpTargetAddress");
        targetPort = findByTestId<QSpinBox>(p, "udpTargetPort");
        peerHint = findByTestId<QLabel>(p, "udpPeerHint");
        send = findByTestId<QPushButton>(p, "udpSend");
        edit = findByTestId<QPlainTextEdit>(p, "udpSendEdit");
        hex = findByTestId<QCheckBox>(p, "udpHex");
        crlf = findByTestId<QCheckBox>(p, "udpCrlf");
        broadcast = findByTestId<QCheckBox>(p, "udpBroadcast");
        echo = findByTestId<QCheckBox>(p, "udpEcho");
        socket = p->findChild<QUdpSocket *>();
    }
    bool complete() const
    {
        return mode && address && host && port && share && toggle && chip && peers && usePeer && clearPeers
               && statPeers && statRx && statTx && statPackets && view && log && target && targetPort
               && peerHint && send && edit && hex && crlf && broadcast && echo && socket;
    }
    QString logText() const { return log->toPlainText(); }
    bool logHas(const QString &s) const { return logText().contains(s); }
    bool waitLog(const QString &s) const
    {
        return waitFor([&] { return logHas(s); }, 10000);
    }
    QString state() const { return chip->property("state").toString(); }
    bool labelShows(const QString &text) const
    {
        for (const QLabel *l : page->findChildren<QLabel *>()) {
            if (l->text() == text)
                return true;
        }
        return false;
    }

    // Binds to 127.0.0.1 on a port the system chooses; the port it got.
    quint16 bindLoopback()
    {
        address->setCurrentIndex(address->findData(QStringLiteral("127.0.0.1")));
        port->setValue(0);
        toggle->click();
        return socket->state() == QAbstractSocket::BoundState ? quint16(port->value()) : 0;
    }
    void sendTo(const QString &host, quint16 p, const QString &text, bool asHex = false, bool withCrlf = false)
    {
        target->setEditText(host);
        targetPort->setValue(p);
        hex->setChecked(asHex);
        crlf->setChecked(withCrlf);
        edit->setPlainText(text);
        send->click();
    }
    int rowOf(const QString &key) const
    {
        for (int r = 0; r < peers->rowCount(); ++r) {
            if (peers->item(r, 0)->data(Qt::UserRole).toString() == key)
                return r;
        }
        return -1;
    }
    QString cell(const QString &key, int column) const
    {
        const int r = rowOf(key);
        return r < 0 ? QString() : peers->item(r, column)->text();
    }

    UdpPage *page;
    QComboBox *mode, *address, *view, *target;
    QLineEdit *host;
    QSpinBox *port, *targetPort;
    QCheckBox *share, *hex, *crlf, *broadcast, *echo;
    QPushButton *toggle, *usePeer, *clearPeers, *send;
    QLabel *chip, *statPeers, *statRx, *statTx, *statPackets, *peerHint;
    QTableWidget *peers;
    UiKit::LogView *log;
    QPlainTextEdit *edit;
    QUdpSocket *socket;
};

QString peerScript()
{
    return TestSupport::sourceDir() + QStringLiteral("/tests/udp/udppeer.py");
}

QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A python peer that records every datagram it gets on addr:port.
struct Recorder
{
    bool start(const QString &addr, quint16 port)
    {
        out = TestSupport::tempRoot() + QStringLiteral("/rec-%1-%2").arg(addr).arg(port);
        QFile::remove(out);
        QFile::remove(out + QStringLiteral(".ready"));
        return proc.start(TestSupport::python3(), {peerScript(), QStringLiteral("record"), addr,
                                                    QString::number(port), out})
               && waitFor([&] { return QFile::exists(out + QStringLiteral(".ready")); }, 10000);
    }
    QStringList datagrams() const { return readLines(out); }
    bool waitCount(int n) const
    {
        return waitFor([&] { return datagrams().size() >= n; }, 10000);
    }
    // The bytes of datagram i, as hex.
    QString hexAt(int i) const { return datagrams().value(i).section(QLatin1Char(' '), 1); }
    TestSupport::PeerProcess proc;
    QString out;
};

// A python peer that sends count copies of bytes to 127.0.0.1:port and collects replies.
struct Sender
{
    bool start(quint16 port, const QByteArray &bytes, int count, int replies = 0)
    {
        static int n = 0;
        out = TestSupport::tempRoot() + QStringLiteral("/replies-%1").arg(++n);
        return proc.start(TestSupport::python3(),
                          {peerScript(), QStringLiteral("send"), QStringLiteral("127.0.0.1"), QString::number(port),
                           QString::fromLatin1(bytes.toHex()), QString::number(count), QString::number(replies),
                           out})
               && waitFor([&] { return proc.log().startsWith("port "); }, 10000);
    }
    quint16 port() const { return quint16(proc.log().mid(5).trimmed().toUInt()); }
    QString key() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
    QStringList replies() const
    {
        return waitFor([&] { return readLines(out).contains(QStringLiteral("done")); }, 15000)
                   ? readLines(out).mid(0, readLines(out).size() - 1)
                   : QStringList{QStringLiteral("no answer")};
    }
    TestSupport::PeerProcess proc;
    QString out;
};

int soBroadcast(QUdpSocket *s)
{
    int value = -1;
    socklen_t len = sizeof value;
    getsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_BROADCAST, &value, &len);
    return value;
}

// socat on 127.0.0.1:port, echoing every datagram to its sender.
// socat echoing every datagram on a free loopback port; the port, or 0 when no peer came up. A
// peer that ends at start (its port taken in between, say) is tried again on another port.
quint16 startEchoPeer(TestSupport::PeerProcess &socat)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const quint16 port = TestSupport::freeUdpPort();
        if (port == 0
            || !socat.start(TestSupport::findProgram(QStringLiteral("socat")),
                            {QStringLiteral("UDP4-RECVFROM:%1,bind=127.0.0.1,fork").arg(port),
                             QStringLiteral("EXEC:/bin/cat")}))
            continue;
        const bool held = waitFor([&] { // socat holds the port once it is up
            QUdpSocket probe;
            return !socat.isRunning() || !probe.bind(QHostAddress::LocalHost, port, QAbstractSocket::DontShareAddress);
        }, 10000);
        if (held && socat.isRunning())
            return port;
        qWarning("socat did not come up on port %d: %s", port, socat.log().constData());
        socat.stop();
    }
    return 0;
}

} // namespace

class TestUdpPage : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<UdpPage> page;
    std::unique_ptr<Ui> ui;

private slots:
    void initTestCase()
    {
        I18n::setLanguage(QStringLiteral("zh_CN"), false);
        CV_REQUIRE_PROGRAM("socat");
        CV_REQUIRE(QFile::exists(TestSupport::python3()), QStringLiteral("/usr/bin/python3 is missing"));
    }

    void init()
    {
        UiState::settings().clear();
        page = std::make_unique<UdpPage>();
        page->resize(1180, 720);
        page->show();
        ui = std::make_unique<Ui>(page.get());
        QVERIFY(ui->complete());
    }

    void cleanup()
    {
        ui.reset();
        page.reset();
        I18n::setLanguage(QStringLiteral("zh_CN"), false);
    }

    void startsUnboundWithLoopbackTarget()
    {
        QCOMPARE(ui->chip->text(), QStringLiteral("未绑定"));
        QCOMPARE(ui->state(), QStringLiteral("idle"));
        QCOMPARE(ui->port->value(), 9001);
        QVERIFY(ui->broadcast->isChecked());
        QVERIFY(ui->host->isHidden());
        QVERIFY(ui->peerHint->isHidden());
        QCOMPARE(ui->target->currentText(), QStringLiteral("127.0.0.1 · 本机回环"));
        QCOMPARE(ui->target->currentData().toString(), QStringLiteral("127.0.0.1"));
        QVERIFY(ui->target->findText(QStringLiteral("255.255.255.255 · 全局广播")) > 0);
        QCOMPARE(ui->targetPort->value(), 9001);
        QCOMPARE(ui->statPackets->text(), QStringLiteral("0 / 0"));
        for (int i = 0; i < ui->address->count(); ++i)
            QVERIFY(ui->address->itemData(i).toString() != QLatin1String("127.0.0.1") || i == ui->address->count() - 1);
        QVERIFY(ui->waitLog(QStringLiteral("SYS UDP 收发就绪：先绑定本地端口，再向目标地址发送数据报。")));
    }

    // Port 0 lets the system choose; the choice shows in the spin box, the hint and the log, and
    // survives unbinding. Peers are keyed by sender address and port.
    void autoPortBindAndPeers()
    {
        ui->port->setValue(0);
        QCOMPARE(ui->port->text(), QStringLiteral("自动"));
        const quint16 port = ui->bindLoopback();
        QVERIFY(port > 0);
        QCOMPARE(ui->chip->text(), QStringLiteral("监听中"));
        QCOMPARE(ui->state(), QStringLiteral("ok"));
        QCOMPARE(ui->toggle->text(), QStringLiteral("停止监听"));
        QVERIFY(!ui->port->isEnabled() && !ui->address->isEnabled() && !ui->share->isEnabled());
        QVERIFY(ui->mode->isEnabled());
        QVERIFY(ui->labelShows(QStringLiteral("正在监听 UDP 127.0.0.1:%1，已允许广播").arg(port)));
        QVERIFY(ui->waitLog(QStringLiteral("──── 绑定 UDP 127.0.0.1:%1 ────").arg(port)));
        QVERIFY(ui->waitLog(QStringLiteral("OK UDP 端口 %1 已绑定，等待数据报。").arg(port)));

        Sender a, b;
        QVERIFY(a.start(port, "hi", 3));
        QVERIFY(b.start(port, QByteArray(), 1)); // a datagram of 0 bytes
        QVERIFY(waitFor([&] { return ui->statPackets->text() == QLatin1String("4 / 0"); }, 10000));
        QVERIFY(waitFor([&] { return ui->cell(a.key(), 1) == QLatin1String("3"); }));
        QCOMPARE(ui->statPeers->text(), QStringLiteral("2"));
        QCOMPARE(ui->statRx->text(), QStringLiteral("6 B"));
        QCOMPARE(ui->cell(a.key(), 2), QStringLiteral("6 B"));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(ui->cell(a.key(), 3)).hasMatch());
        QCOMPARE(ui->cell(b.key(), 1), QStringLiteral("1"));
        QCOMPARE(ui->cell(b.key(), 2), QStringLiteral("0 B"));
        QVERIFY(ui->waitLog(QStringLiteral("RX %1 · 0 B").arg(b.key())));
        QVERIFY(ui->waitLog(QStringLiteral("RX %1 · 2 B").arg(a.key())));

        ui->toggle->click();
        QCOMPARE(ui->chip->text(), QStringLiteral("未绑定"));
        QCOMPARE(ui->toggle->text(), QStringLiteral("开始监听"));
        QCOMPARE(ui->port->value(), int(port));
        QVERIFY(ui->port->isEnabled());
        QCOMPARE(ui->statPeers->text(), QStringLiteral("2")); // unbinding keeps peers and totals
        QCOMPARE(ui->statPackets->text(), QStringLiteral("4 / 0"));
        QVERIFY(ui->waitLog(QStringLiteral("──── 停止监听 ────")));
    }

    // The exact bytes reach the peer; sending while unbound binds without announcing it.
    void sendBindsSilently_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("asHex");
        QTest::addColumn<bool>("withCrlf");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("text") << QStringLiteral("AT+ID?") << false << false << QByteArray("AT+ID?");
        QTest::newRow("text with CRLF") << QStringLiteral("温度") << false << true
                                        << QByteArray("\xe6\xb8\xa9\xe5\xba\xa6\r\n");
        QTest::newRow("hex with CRLF") << QStringLiteral("01 03 00 00 00 0A") << true << true
                                       << QByteArray::fromHex("0103000000 0a0d0a");
    }
    void sendBindsSilently()
    {
        QFETCH(QString, text);
        QFETCH(bool, asHex);
        QFETCH(bool, withCrlf);
        QFETCH(QByteArray, wire);
        const quint16 peerPort = TestSupport::freeUdpPort();
        Recorder rec;
        QVERIFY(rec.start(QStringLiteral("127.0.0.1"), peerPort));
        ui->address->setCurrentIndex(ui->address->findData(QStringLiteral("127.0.0.1")));
        ui->port->setValue(0);
        ui->sendTo(QStringLiteral("127.0.0.1"), peerPort, text, asHex, withCrlf);
        QVERIFY(rec.waitCount(1));
        QCOMPARE(rec.hexAt(0), QString::fromLatin1(wire.toHex()));
        QCOMPARE(ui->chip->text(), QStringLiteral("监听中"));
        const quint16 local = quint16(ui->port->value());
        QVERIFY(local > 0);
        QCOMPARE(rec.datagrams().value(0).section(QLatin1Char(' '), 0, 0).toUInt(), uint(local));
        QVERIFY(ui->waitLog(QStringLiteral("TX 127.0.0.1:%1 · %2 B").arg(peerPort).arg(wire.size())));
        QVERIFY(ui->logHas(QStringLiteral("OK UDP 端口 %1 已绑定，等待数据报。").arg(local)));
        QVERIFY(!ui->logHas(QStringLiteral("绑定 UDP")));
        QCOMPARE(ui->statPackets->text(), QStringLiteral("0 / 1"));
        QCOMPARE(ui->statTx->text(), UiKit::formatBytes(wire.size()));
        QCOMPARE(ui->statPeers->text(), QStringLiteral("0")); // a send never adds a peer

        // Ctrl+Return sends from anywhere in the window.
        page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.get()));
        QTest::keyClick(ui->edit, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(rec.waitCount(2));
        QCOMPARE(rec.hexAt(1), QString::fromLatin1(wire.toHex()));
    }

    // What cannot be sent is reported, and neither binds nor counts.
    void refusedSends_data()
    {
        QTest::addColumn<bool>("client");
        QTest::addColumn<QString>("targetText");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("asHex");
        QTest::addColumn<QString>("line");
        QTest::newRow("odd hex") << false << "127.0.0.1" << "01 0" << true
                                 << "ERR HEX 数据格式无效，请使用如 01 03 00 00 00 0A 的格式。";
        QTest::newRow("blank hex") << false << "127.0.0.1" << "   " << true << "WARN 发送内容为空。";
        QTest::newRow("no target") << false << "  " << "x" << false << "WARN 请填写目标地址。";
        QTest::newRow("client not connected") << true << "" << "x" << false
                                              << "WARN 尚未连接对端，请先点击「连接」。";
    }
    void refusedSends()
    {
        QFETCH(bool, client);
        QFETCH(QString, targetText);
        QFETCH(QString, text);
        QFETCH(bool, asHex);
        QFETCH(QString, line);
        if (client)
            ui->mode->setCurrentIndex(ui->mode->findData(QStringLiteral("client")));
        ui->sendTo(targetText, 9, text, asHex);
        QVERIFY(ui->waitLog(line));
        QCOMPARE(ui->socket->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(ui->statPackets->text(), QStringLiteral("0 / 0"));
        QVERIFY(!ui->logHas(QStringLiteral("TX ")));
    }

    // Echo goes back to exactly the sender, is logged as TX to it, and counts only on the sent side.
    void echoToSender()
    {
        const quint16 port = ui->bindLoopback();
        QVERIFY(port > 0);
        ui->echo->setChecked(true);
        Sender s;
        QVERIFY(s.start(port, "ping", 3, 3));
        QCOMPARE(s.replies(), (QStringList{QStringLiteral("70696e67"), QStringLiteral("70696e67"), QStringLiteral("70696e67")}));
        QVERIFY(waitFor([&] { return ui->statPackets->text() == QLatin1String("3 / 3"); }));
        QVERIFY(waitFor([&] { return ui->cell(s.key(), 1) == QLatin1String("3"); }));
        QCOMPARE(ui->cell(s.key(), 2), QStringLiteral("12 B"));
        QCOMPARE(ui->statPeers->text(), QStringLiteral("1"));
        QVERIFY(ui->waitLog(QStringLiteral("TX %1 · 4 B").arg(s.key())));

        Sender empty; // never echoed
        QVERIFY(empty.start(port, QByteArray(), 1, 1));
        QCOMPARE(empty.replies(), QStringList());
        QCOMPARE(ui->statPackets->text(), QStringLiteral("4 / 3"));
    }

    // The largest IPv4 datagram goes both ways whole; one byte more is refused, and a refused send
    // is neither counted nor logged as sent.
    void largestDatagram()
    {
        const quint16 port = ui->bindLoopback();
        QVERIFY(port > 0);
        ui->view->setCurrentIndex(2);
        TestSupport::PeerProcess big;
        QVERIFY(big.start(TestSupport::python3(), {peerScript(), QStringLiteral("big"), QStringLiteral("127.0.0.1"),
                                                   QString::number(port), QStringLiteral("65507")}));
        QVERIFY(waitFor([&] { return ui->statPackets->text() == QLatin1String("1 / 0"); }, 10000));
        QCOMPARE(ui->statRx->text(), UiKit::formatBytes(65507));
        QVERIFY(ui->waitLog(QStringLiteral(" · 65507 B")));

        const quint16 peerPort = TestSupport::freeUdpPort();
        Recorder rec;
        QVERIFY(rec.start(QStringLiteral("127.0.0.1"), peerPort));
        ui->sendTo(QStringLiteral("127.0.0.1"), peerPort, QString(65507, QLatin1Char('a')));
        QVERIFY(rec.waitCount(1));
        QCOMPARE(rec.hexAt(0).size(), 2 * 65507);
        ui->sendTo(QStringLiteral("127.0.0.1"), peerPort, QString(65508, QLatin1Char('a')));
        QVERIFY(ui->waitLog(QStringLiteral("ERR 发送到 127.0.0.1:%1 失败：").arg(peerPort)));
        QCOMPARE(ui->statPackets->text(), QStringLiteral("1 / 1"));
        QCOMPARE(ui->statTx->text(), UiKit::formatBytes(65507));
        QVERIFY(!ui->logHas(QStringLiteral("TX 127.0.0.1:%1 · 65508 B").arg(peerPort)));
    }

    // A burst is counted whole while the window stays responsive.
    void burstIsCountedWhole()
    {
        const quint16 port = ui->bindLoopback();
        QVERIFY(port > 0);
        ui->view->setCurrentIndex(2);
        Sender s;
        QVERIFY(s.start(port, "0123456789abcdef", 400));
        QVERIFY(waitFor([&] { return ui->statPackets->text() == QLatin1String("400 / 0"); }, 20000));
        QVERIFY(waitFor([&] { return ui->cell(s.key(), 1) == QLatin1String("400"); }));
        QCOMPARE(ui->cell(s.key(), 2), UiKit::formatBytes(400 * 16));
    }

    // 20,000 one-byte datagrams from 20,000 senders: every one is counted, the table keeps the
    // peers heard from last and says how many left. The peer that spoke first but again after
    // every burst is never the one idle longest: it stays, with all of its datagrams.
    void manySendersAreCountedAndTableCapped()
    {
        const quint16 port = ui->bindLoopback();
        QVERIFY(port > 0);
        ui->view->setCurrentIndex(2);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Sender i is 127.1.x.y on a port of the system's choosing: distinct keys without
        // searching for free ports.
        auto bindSender = [](int i, QString *key) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl((127u << 24) | (1u << 16) | quint32(i + 1));
            socklen_t len = sizeof from;
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0
                || ::getsockname(fd, reinterpret_cast<sockaddr *>(&from), &len) != 0)
                return -1;
            *key = QStringLiteral("127.1.%1.%2:%3").arg((i + 1) >> 8).arg((i + 1) & 255).arg(ntohs(from.sin_port));
            return fd;
        };
        auto sendOne = [&](int fd) { return ::sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr *>(&to), sizeof to) == 1; };

        QString steady;
        const int steadyFd = bindSender(0, &steady);
        QVERIFY(steadyFd >= 0 && sendOne(steadyFd));
        const int senders = 20000;
        const int burst = 400; // well inside the socket's receive queue
        QStringList keys;
        int sent = 1;
        for (int i = 0; i < senders; i += burst) {
            for (int j = i; j < qMin(senders, i + burst); ++j) {
                QString key;
                const int fd = bindSender(j + 1, &key);
                const bool ok = fd >= 0 && sendOne(fd);
                ::close(fd);
                QVERIFY(ok);
                keys << key;
                ++sent;
            }
            QVERIFY(sendOne(steadyFd));
            ++sent;
            const QString expected = QStringLiteral("%1 / 0").arg(sent);
            QVERIFY2(waitFor([&] { return ui->statPackets->text() == expected; }, 20000),
                     qPrintable(ui->statPackets->text()));
        }
        ::close(steadyFd);
        QCOMPARE(ui->statRx->text(), UiKit::formatBytes(sent));

        const int cap = UdpPage::MaxPeerRows;
        const QString steadyCount = QString::number(sent - senders);
        QVERIFY(waitFor([&] { return ui->cell(steady, 1) == steadyCount; }, 5000));
        QCOMPARE(ui->peers->rowCount(), cap);
        QCOMPARE(ui->statPeers->text(), QString::number(cap));
        for (int i = senders - cap + 1; i < senders; ++i)
            QCOMPARE(ui->cell(keys.at(i), 1), QStringLiteral("1"));
        QCOMPARE(ui->rowOf(keys.at(senders - cap)), -1);
        QCOMPARE(ui->rowOf(keys.first()), -1);

        // A trim is one line that says how many left (the log keeps only its latest entries, so
        // the earlier ones may have scrolled out of it).
        const QRegularExpression trim(QStringLiteral("INFO 对端列表已满（上限 %1 行）：(\\d+) 个最久未活动的来源已移出")
                                          .arg(cap));
        const QRegularExpressionMatch m = trim.match(ui->logText());
        QVERIFY2(m.hasMatch() && m.captured(1).toInt() > 0, qPrintable(ui->logText().right(2000)));
    }

    // "允许广播" sets and clears SO_BROADCAST on the bound socket at once; a broadcast the system
    // refuses is an error line and counts nothing.
    void broadcastOption()
    {
        const quint16 peerPort = TestSupport::freeUdpPort();
        Recorder rec;
        QVERIFY(rec.start(QStringLiteral("127.255.255.255"), peerPort));
        QVERIFY(ui->bindLoopback() > 0);
        QCOMPARE(soBroadcast(ui->socket), 1);
        ui->sendTo(QStringLiteral("127.255.255.255"), peerPort, QStringLiteral("b1"));
        QVERIFY(rec.waitCount(1));
        QCOMPARE(rec.hexAt(0), QStringLiteral("6231"));

        ui->broadcast->setChecked(false);
        QCOMPARE(soBroadcast(ui->socket), 0);
        ui->sendTo(QStringLiteral("127.255.255.255"), peerPort, QStringLiteral("b2"));
        QVERIFY(ui->waitLog(QStringLiteral("ERR 发送到 127.255.255.255:%1 失败：").arg(peerPort)));
        QCOMPARE(ui->statPackets->text(), QStringLiteral("0 / 1"));

        ui->broadcast->setChecked(true);
        QCOMPARE(soBroadcast(ui->socket), 1);
        ui->sendTo(QStringLiteral("127.255.255.255"), peerPort, QStringLiteral("b3"));
        QVERIFY(rec.waitCount(2));
        QCOMPARE(rec.hexAt(1), QStringLiteral("6233"));
        QCOMPARE(ui->statPackets->text(), QStringLiteral("0 / 2"));
    }

    void shareBinding_data()
    {
        QTest::addColumn<bool>("share");
        QTest::addColumn<bool>("otherShares");
        QTest::addColumn<bool>("bound");
        QTest::newRow("both share") << true << true << true;
        QTest::newRow("other holds it alone") << true << false << false;
        QTest::newRow("neither shares") << false << false << false;
    }
    void shareBinding()
    {
        QFETCH(bool, share);
        QFETCH(bool, otherShares);
        QFETCH(bool, bound);
        QUdpSocket other;
        QVERIFY(other.bind(QHostAddress::LocalHost, 0,
                           otherShares ? QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint
                                       : QAbstractSocket::DontShareAddress));
        ui->address->setCurrentIndex(ui->address->findData(QStringLiteral("127.0.0.1")));
        ui->port->setValue(other.localPort());
        ui->share->setChecked(share);
        ui->toggle->click();
        QCOMPARE(ui->socket->state() == QAbstractSocket::BoundState, bound);
        if (bound) {
            QCOMPARE(ui->chip->text(), QStringLiteral("监听中"));
        } else {
            QCOMPARE(ui->chip->text(), QStringLiteral("绑定失败"));
            QCOMPARE(ui->state(), QStringLiteral("err"));
            QVERIFY(ui->port->isEnabled());
            QVERIFY(ui->waitLog(QStringLiteral("ERR 绑定 127.0.0.1:%1 失败：").arg(other.localPort())));
        }
    }

    // A peer row becomes the send target by button or double click; clearing keeps the totals.
    void peerAsTarget()
    {
        ui->usePeer->click();
        QVERIFY(ui->waitLog(QStringLiteral("WARN 请先在对端列表中选择一条记录。")));

        const quint16 port = ui->bindLoopback();
        Sender s;
        QVERIFY(s.start(port, "x", 1));
        QVERIFY(waitFor([&] { return ui->rowOf(s.key()) >= 0; }));
        ui->peers->setCurrentCell(ui->rowOf(s.key()), 0);
        ui->usePeer->click();
        QCOMPARE(ui->target->currentText(), QStringLiteral("127.0.0.1"));
        QCOMPARE(ui->targetPort->value(), int(s.port()));
        QVERIFY(ui->waitLog(QStringLiteral("SYS 发送目标已设为 %1。").arg(s.key())));

        ui->target->setEditText(QStringLiteral("127.0.0.9"));
        ui->targetPort->setValue(1);
        const QRect cell = ui->peers->visualItemRect(ui->peers->item(ui->rowOf(s.key()), 2));
        QTest::mouseClick(ui->peers->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(ui->peers->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(ui->target->currentText(), QStringLiteral("127.0.0.1"));
        QCOMPARE(ui->targetPort->value(), int(s.port()));

        ui->clearPeers->click();
        QCOMPARE(ui->peers->rowCount(), 0);
        QCOMPARE(ui->statPeers->text(), QStringLiteral("0"));
        QCOMPARE(ui->statPackets->text(), QStringLiteral("1 / 0"));
        QCOMPARE(ui->statRx->text(), QStringLiteral("1 B"));
    }

    // Connected mode against socat echoing every datagram.
    void connectedModeWithEchoPeer()
    {
        TestSupport::PeerProcess socat;
        const quint16 port = startEchoPeer(socat);
        QVERIFY(port != 0);

        ui->mode->setCurrentIndex(ui->mode->findData(QStringLiteral("client")));
        QVERIFY(ui->waitLog(QStringLiteral("──── 客户端模式 ────")));
        QCOMPARE(ui->chip->text(), QStringLiteral("未连接"));
        QCOMPARE(ui->port->minimum(), 1);
        QVERIFY(ui->target->isHidden() && !ui->peerHint->isHidden() && !ui->host->isHidden());
        QCOMPARE(ui->peerHint->text(), QStringLiteral("未连接对端，点击「连接」后可收发数据。"));
        ui->host->setText(QStringLiteral(" 127.0.0.1 "));
        ui->port->setValue(port);
        ui->toggle->click();
        const QString key = QStringLiteral("127.0.0.1:%1").arg(port);
        QVERIFY(waitFor([&] { return ui->chip->text() == QStringLiteral("已连接"); }));
        QCOMPARE(ui->state(), QStringLiteral("ok"));
        QCOMPARE(ui->toggle->text(), QStringLiteral("断开"));
        QVERIFY(!ui->mode->isEnabled() && !ui->host->isEnabled() && !ui->port->isEnabled());
        QCOMPARE(ui->peerHint->text(), QStringLiteral("发送至已连接的对端"));
        QCOMPARE(ui->cell(key, 1), QStringLiteral("0"));
        QCOMPARE(ui->cell(key, 3), QString(QChar(0x2014)));
        QVERIFY(ui->waitLog(QStringLiteral("OK 已连接到 %1").arg(key)));
        QCOMPARE(ui->logText().count(QStringLiteral("已连接到 ")), 1); // announced once

        ui->edit->setPlainText(QStringLiteral("hello"));
        ui->send->click();
        QVERIFY(ui->waitLog(QStringLiteral("RX %1 · 5 B").arg(key)));
        QVERIFY(waitFor([&] { return ui->cell(key, 1) == QLatin1String("1"); }));
        QCOMPARE(ui->statPackets->text(), QStringLiteral("1 / 1"));
        QVERIFY(ui->logHas(QStringLiteral("TX %1 · 5 B").arg(key)));

        ui->toggle->click();
        QCOMPARE(ui->chip->text(), QStringLiteral("未连接"));
        QCOMPARE(ui->toggle->text(), QStringLiteral("连接"));
        QCOMPARE(ui->peers->rowCount(), 0);
        QCOMPARE(ui->statPackets->text(), QStringLiteral("1 / 1")); // totals stay
        QVERIFY(ui->mode->isEnabled());
        QVERIFY(ui->waitLog(QStringLiteral("SYS 主动断开连接")));
    }

    // A connected peer whose port is closed answers with ICMP port unreachable: one error line,
    // the page stays connected and keeps working.
    void connectedModeRefusedByClosedPort()
    {
        const quint16 port = TestSupport::freeUdpPort();
        ui->mode->setCurrentIndex(ui->mode->findData(QStringLiteral("client")));
        ui->host->setText(QStringLiteral("127.0.0.1"));
        ui->port->setValue(port);
        ui->toggle->click();
        QVERIFY(waitFor([&] { return ui->chip->text() == QStringLiteral("已连接"); }));
        ui->edit->setPlainText(QStringLiteral("anyone?"));
        ui->send->click();
        QVERIFY2(ui->waitLog(QStringLiteral("ERR UDP 套接字错误：")), qPrintable(ui->logText()));
        TestSupport::spin(300);
        QCOMPARE(ui->logText().count(QStringLiteral("ERR ")), 1);
        QCOMPARE(ui->chip->text(), QStringLiteral("已连接"));
        QCOMPARE(ui->statPackets->text(), QStringLiteral("0 / 1"));
        QCOMPARE(ui->cell(QStringLiteral("127.0.0.1:%1").arg(port), 1), QStringLiteral("0"));
    }

    void emptyHostInClientMode()
    {
        ui->mode->setCurrentIndex(ui->mode->findData(QStringLiteral("client")));
        ui->host->setText(QStringLiteral("   "));
        ui->toggle->click();
        QCOMPARE(ui->chip->text(), QStringLiteral("地址为空"));
        QCOMPARE(ui->state(), QStringLiteral("err"));
        QCOMPARE(ui->socket->state(), QAbstractSocket::UnconnectedState);
    }

    // A mode switch while bound drops the socket, the peers and the totals.
    void modeSwitchResets()
    {
        const quint16 port = ui->bindLoopback();
        Sender s;
        QVERIFY(s.start(port, "x", 2));
        QVERIFY(waitFor([&] { return ui->statPackets->text() == QLatin1String("2 / 0"); }));
        ui->mode->setCurrentIndex(ui->mode->findData(QStringLiteral("client")));
        QCOMPARE(ui->socket->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(ui->peers->rowCount(), 0);
        QCOMPARE(ui->statPackets->text(), QStringLiteral("0 / 0"));
        QCOMPARE(ui->statRx->text(), QStringLiteral("0 B"));
        ui->mode->setCurrentIndex(ui->mode->findData(QStringLiteral("server")));
        QCOMPARE(ui->chip->text(), QStringLiteral("未绑定"));
        QCOMPARE(ui->port->minimum(), 0);
        QVERIFY(ui->waitLog(QStringLiteral("SYS 服务端模式：选择本机地址与端口后开始监听。")));
    }

    // Peer bytes are written as they came, never looked up as translatable text; the page's own
    // texts are translated whole, when they are set (no retranslation pass runs here).
    void peerTextIsNotTranslated()
    {
        I18n::loadLanguages();
        I18n::setLanguage(QStringLiteral("en"), false);
        const quint16 port = ui->bindLoopback();
        QVERIFY(ui->waitLog(QStringLiteral("OK UDP port %1 bound, waiting for datagrams.").arg(port)));
        QVERIFY(ui->labelShows(QStringLiteral("Listening on UDP 127.0.0.1:%1, broadcast enabled").arg(port)));
        QCOMPARE(ui->toggle->text(), QStringLiteral("Stop listening"));
        QCOMPARE(ui->chip->text(), QStringLiteral("Listening"));
        ui->view->setCurrentIndex(1);
        Sender s;
        QVERIFY2(s.start(port, QStringLiteral("绑定失败").toUtf8(), 1), s.proc.log().constData());
        QVERIFY(ui->waitLog(QStringLiteral("    绑定失败")));
        QVERIFY(!ui->logHas(QStringLiteral("Bind failed")));
    }

    void saveAndRestore()
    {
        ui->address->setCurrentIndex(ui->address->findData(QStringLiteral("127.0.0.1")));
        ui->port->setValue(0);
        ui->share->setChecked(true);
        ui->view->setCurrentIndex(2);
        ui->target->setCurrentIndex(0); // a preset: saved as its address
        ui->targetPort->setValue(4321);
        ui->hex->setChecked(true);
        ui->crlf->setChecked(true);
        ui->broadcast->setChecked(false);
        ui->echo->setChecked(true);
        ui->edit->setPlainText(QStringLiteral("01 02"));
        ui->host->setText(QStringLiteral(" 127.0.0.5 "));
        page->saveState();
        QCOMPARE(UiState::readString(QStringLiteral("udp"), QStringLiteral("target"), {}), QStringLiteral("127.0.0.1"));
        QCOMPARE(UiState::readString(QStringLiteral("udp"), QStringLiteral("host"), {}), QStringLiteral("127.0.0.5"));

        UdpPage other;
        Ui o(&other);
        other.restoreState();
        QCOMPARE(o.address->currentData().toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(o.port->value(), 0);
        QVERIFY(o.share->isChecked());
        QCOMPARE(o.view->currentIndex(), 2);
        QCOMPARE(o.target->currentText(), QStringLiteral("127.0.0.1"));
        QCOMPARE(o.targetPort->value(), 4321);
        QVERIFY(o.hex->isChecked() && o.crlf->isChecked() && o.echo->isChecked());
        QVERIFY(!o.broadcast->isChecked());
        QCOMPARE(o.edit->toPlainText(), QStringLiteral("01 02"));
        QCOMPARE(o.host->text(), QStringLiteral("127.0.0.5"));

        // Client mode: a saved port 0 is out of range and ignored.
        UiState::writeValue(QStringLiteral("udp"), QStringLiteral("mode"), QStringLiteral("client"));
        UdpPage client;
        Ui c(&client);
        client.restoreState();
        QCOMPARE(c.mode->currentData().toString(), QStringLiteral("client"));
        QCOMPARE(c.port->value(), 9001);
        QCOMPARE(c.chip->text(), QStringLiteral("未连接"));
    }

    // Both modes render after real traffic, in the application's style; with CV_UDP_SHOT_DIR set the
    // images are kept there for a look.
    void renderBothModes()
    {
        QString dir = qEnvironmentVariable("CV_UDP_SHOT_DIR");
        if (dir.isEmpty())
            dir = TestSupport::tempRoot();
        qApp->setStyleSheet(UiKit::appStyleSheet());
        const quint16 port = ui->bindLoopback();
        ui->echo->setChecked(true);
        Sender a, b;
        QVERIFY(a.start(port, "AT+ID?\r\n", 3, 3));
        QVERIFY(b.start(port, QByteArray::fromHex("0103000000 0a"), 2, 2));
        QVERIFY(waitFor([&] { return ui->statPackets->text() == QLatin1String("5 / 5"); }));
        TestSupport::spin(200);
        QVERIFY(page->grab().save(dir + QStringLiteral("/udp-server.png")));

        TestSupport::PeerProcess socat;
        const quint16 peer = startEchoPeer(socat);
        QVERIFY(peer != 0);
        ui->echo->setChecked(false); // two echoes would bounce the datagram for ever
        ui->mode->setCurrentIndex(1);
        ui->host->setText(QStringLiteral("127.0.0.1"));
        ui->port->setValue(peer);
        ui->toggle->click();
        ui->edit->setPlainText(QStringLiteral("hello 设备"));
        ui->send->click();
        QVERIFY(waitFor([&] { return ui->statPackets->text() == QLatin1String("1 / 1"); }));
        TestSupport::spin(200);
        QVERIFY(page->grab().save(dir + QStringLiteral("/udp-client.png")));
        qApp->setStyleSheet(QString());
    }
};

CV_TEST_MAIN(TestUdpPage)
#include "tst_udppage.moc"
