#include "i18n.h"
#include "logview.h"
#include "portlistenpage.h"
#include "testsupport.h"
#include "uistate.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

using TestSupport::findByTestId;
using TestSupport::waitFor;

namespace {

// The page as a user sees it: every control found by its testId.
struct Ui
{
    explicit Ui(PortListenPage *p) : page(p)
    {
        mode = findByTestId<QComboBox>(p, "listenMode");
        address = findByTestId<QComboBox>(p, "listenAddress");
        host = findByTestId<QLineEdit>(p, "listenHost");
        port = findByTestId<QSpinBox>(p, "listenPort");
        toggle = findByTestId<QPushButton>(p, "listenToggle");
        chip = findByTestId<QLabel>(p, "listenState");
        table = findByTestId<QTableWidget>(p, "listenClients");
        statClients = findByTestId<QLabel>(p, "listenStatClients");
        statRx = findByTestId<QLabel>(p, "listenStatRx");
        statTx = findByTestId<QLabel>(p, "listenStatTx");
        view = findByTestId<QComboBox>(p, "listenViewMode");
        target = findByTestId<QComboBox>(p, "listenTarget");
        send = findByTestId<QPushButton>(p, "listenSend");
        edit = findByTestId<QPlainTextEdit>(p, "listenSendEdit");
        log = p->findChild<UiKit::LogView *>();
        // The boxes carry no testId; they are the page's check boxes in reading order.
        const auto boxes = p->findChildren<QCheckBox *>();
        hex = boxes.value(0);
        crlf = boxes.value(1);
        autoReply = boxes.value(2);
        for (QLineEdit *e : p->findChildren<QLineEdit *>()) {
            if (e != host && !qobject_cast<QSpinBox *>(e->parentWidget()))
                replyText = e;
        }
    }
    bool complete() const
    {
        return mode && address && host && port && toggle && chip && table && statClients && statRx
               && statTx && view && target && send && edit && log && hex && crlf && autoReply && replyText;
    }
    QString logText() const { return log->toPlainText(); }
    bool logHas(const QString &s) const { return logText().contains(s); }
    int logCount(const QString &s) const { return logText().count(s); }
    QString state() const { return chip->property("state").toString(); }

    void listenOn(quint16 p)
    {
        mode->setCurrentIndex(mode->findData(QStringLiteral("server")));
        address->setCurrentIndex(address->findData(QStringLiteral("127.0.0.1")));
        port->setValue(p);
        toggle->click();
    }
    void connectTo(quint16 p)
    {
        mode->setCurrentIndex(mode->findData(QStringLiteral("client")));
        host->setText(QStringLiteral("127.0.0.1"));
        port->setValue(p);
        toggle->click();
    }
    void sendText(const QString &text, bool asHex, bool withCrlf)
    {
        hex->setChecked(asHex);
        crlf->setChecked(withCrlf);
        edit->setPlainText(text);
        send->click();
    }

    PortListenPage *page;
    QComboBox *mode, *address, *view, *target;
    QLineEdit *host, *replyText = nullptr;
    QSpinBox *port;
    QPushButton *toggle, *send;
    QLabel *chip, *statClients, *statRx, *statTx;
    QTableWidget *table;
    QPlainTextEdit *edit;
    UiKit::LogView *log;
    QCheckBox *hex, *crlf, *autoReply;
};

QString peerScript()
{
    return TestSupport::sourceDir() + QStringLiteral("/tests/socket/tcppeer.py");
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The socket the page accepted (a child of its server), not its own client socket.
QTcpSocket *acceptedSocket(PortListenPage *page)
{
    for (QTcpSocket *s : page->findChildren<QTcpSocket *>()) {
        if (s->parent() != page && s->state() == QAbstractSocket::ConnectedState)
            return s;
    }
    return nullptr;
}

} // namespace

class TestPortListenPage : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PortListenPage> page;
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
        page = std::make_unique<PortListenPage>();
        page->resize(1100, 700);
        page->show();
        ui = std::make_unique<Ui>(page.get());
        QVERIFY(ui->complete());
    }

    void cleanup()
    {
        ui.reset();
        page.reset();
    }

    void startsIdleInServerMode()
    {
        QCOMPARE(ui->mode->currentData().toString(), QStringLiteral("server"));
        QCOMPARE(ui->chip->text(), QStringLiteral("未监听"));
        QCOMPARE(ui->state(), QStringLiteral("idle"));
        QCOMPARE(ui->toggle->text(), QStringLiteral("开始监听"));
        QCOMPARE(ui->port->value(), 9000);
        QCOMPARE(ui->address->itemData(0).toString(), QStringLiteral("0.0.0.0"));
        QCOMPARE(ui->address->itemData(ui->address->count() - 1).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(ui->target->count(), 1);
        QVERIFY(ui->host->isHidden());
        QVERIFY(!ui->replyText->isEnabled());
        QVERIFY(waitFor([&] { return ui->logHas(QStringLiteral("SYS 端口监听就绪，选择地址与端口后开始监听。")); }));
    }

    // A frame split over two segments is two RX packets; every chunk is answered at once.
    void splitFrameAndAutoReply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("crlf");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("OK with CRLF") << "OK" << true << QByteArray("OK\r\n");
        QTest::newRow("OK without CRLF") << "OK" << false << QByteArray("OK");
        QTest::newRow("empty reply sends nothing") << "" << true << QByteArray();
    }
    void splitFrameAndAutoReply()
    {
        QFETCH(QString, reply);
        QFETCH(bool, crlf);
        QFETCH(QByteArray, answer);
        const quint16 port = TestSupport::freePort();
        ui->listenOn(port);
        QCOMPARE(ui->chip->text(), QStringLiteral("监听中"));
        QCOMPARE(ui->toggle->text(), QStringLiteral("停止监听"));
        QVERIFY(!ui->port->isEnabled());
        ui->autoReply->setChecked(true);
        QVERIFY(ui->replyText->isEnabled());
        ui->replyText->setText(reply);
        ui->crlf->setChecked(crlf);

        // Without an answer to wait for, the peer waits for the test's go-ahead, given once the
        // page has read the first half of the frame.
        const QString goAhead = TestSupport::tempRoot() + QStringLiteral("/go-%1").arg(port);
        QStringList steps{QStringLiteral("--connect"), QString::number(port), QStringLiteral("--send"),
                          QStringLiteral("410d")};
        if (!answer.isEmpty())
            steps << QStringLiteral("--expect") << QString::fromLatin1(answer.toHex());
        else
            steps << QStringLiteral("--silence") << QStringLiteral("300") << QStringLiteral("--wait-file") << goAhead;
        steps << QStringLiteral("--send") << QStringLiteral("0a42");
        if (!answer.isEmpty())
            steps << QStringLiteral("--expect") << QString::fromLatin1(answer.toHex());
        // The peer stays until the test has looked at the table, then the test closes it.
        const QString done = TestSupport::tempRoot() + QStringLiteral("/done-%1").arg(port);
        steps << QStringLiteral("--touch") << done << QStringLiteral("--silence") << QStringLiteral("60000");
        TestSupport::PeerProcess peer;
        QVERIFY(peer.start(TestSupport::python3(), QStringList{peerScript()} + steps));

        QVERIFY(waitFor([&] { return ui->table->rowCount() == 1; }, 10000));
        const QString client = ui->table->item(0, 1)->text();
        QVERIFY(client.startsWith(QStringLiteral("127.0.0.1:")));
        QCOMPARE(ui->table->item(0, 0)->text(), QStringLiteral("客户端 1"));
        QVERIFY(ui->logHas(QStringLiteral("SYS 客户端接入 ") + client));

        if (answer.isEmpty()) {
            QVERIFY(waitFor([&] { return ui->statRx->text() == QLatin1String("2 B"); }, 10000));
            QFile go(goAhead);
            QVERIFY(go.open(QIODevice::WriteOnly));
        }
        QVERIFY(waitFor([&] { return ui->statRx->text() == QLatin1String("4 B"); }, 10000));
        QVERIFY2(waitFor([&] { return QFile::exists(done); }, 10000), peer.log().constData());
        QCOMPARE(ui->table->item(0, 2)->text(), QStringLiteral("4 B"));
        QCOMPARE(ui->table->item(0, 3)->text(), QStringLiteral("%1 B").arg(2 * answer.size()));
        peer.stop();
        QVERIFY(waitFor([&] { return ui->logHas(QStringLiteral("INFO 客户端断开 ") + client); }, 10000));

        const QString log = ui->logText();
        // Two packets of two bytes each, each with header, dump and text.
        QCOMPARE(log.count(QStringLiteral("RX ") + client + QStringLiteral(" · 2 B")), 2);
        QVERIFY(log.contains(QStringLiteral("0000  41 0D ")));
        QVERIFY(log.contains(QStringLiteral("0000  0A 42 ")));
        QVERIFY(log.contains(QStringLiteral("    A\\r")));
        QVERIFY(log.contains(QStringLiteral("    \\n\nB")));
        QCOMPARE(log.count(QStringLiteral("TX ") + client + QStringLiteral(" · %1 B").arg(answer.size())),
                 answer.isEmpty() ? 0 : 2);
        QCOMPARE(ui->statTx->text(), QStringLiteral("%1 B").arg(2 * answer.size()));
        // The peer's normal close is its leaving, not an error.
        QVERIFY(!log.contains(QStringLiteral("ERR ")));
        QCOMPARE(ui->table->rowCount(), 0);
        QCOMPARE(ui->statClients->text(), QStringLiteral("0"));
        QCOMPARE(ui->statRx->text(), QStringLiteral("4 B")); // totals survive the client
    }

    void viewModes_data()
    {
        QTest::addColumn<int>("view");
        QTest::addColumn<bool>("header");
        QTest::addColumn<bool>("text");
        QTest::newRow("text + hex") << 0 << true << true;
        QTest::newRow("text only") << 1 << false << true;
        QTest::newRow("hex only") << 2 << true << false;
    }
    void viewModes()
    {
        QFETCH(int, view);
        QFETCH(bool, header);
        QFETCH(bool, text);
        const quint16 port = TestSupport::freePort();
        ui->listenOn(port);
        ui->view->setCurrentIndex(view);
        TestSupport::PeerProcess peer;
        QVERIFY(peer.start(TestSupport::python3(),
                           {peerScript(), QStringLiteral("--connect"), QString::number(port),
                            QStringLiteral("--send"), QStringLiteral("410d0a42"), QStringLiteral("--silence"),
                            QStringLiteral("60000")}));
        QVERIFY(waitFor([&] { return ui->statRx->text() == QLatin1String("4 B"); }, 10000));
        QVERIFY(waitFor([&] { return ui->logHas(QStringLiteral("RX ")) || ui->logHas(QStringLiteral("    A")); }));
        const QString log = ui->logText();
        QCOMPARE(log.contains(QStringLiteral(" · 4 B")), header);
        QCOMPARE(log.contains(QStringLiteral("0000  41 0D 0A 42 ")), header);
        QCOMPARE(log.contains(QStringLiteral("RX     A\\r\\n\nB")), text);
    }

    // Texts set while running are translated when set, not when the retranslation timer next
    // runs (there is none here); a later language change still finds their sources.
    void runTimeTextsTranslatedWhenSet()
    {
        I18n::loadLanguages();
        I18n::setLanguage(QStringLiteral("en"), false);
        const quint16 port = TestSupport::freePort();
        ui->listenOn(port);
        const QString toggle = ui->toggle->text();
        const QString chip = ui->chip->text();
        bool hintShown = false;
        for (const QLabel *l : ui->page->findChildren<QLabel *>())
            hintShown = hintShown || l->text() == QStringLiteral("Listening on 127.0.0.1:%1").arg(port);
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        const bool joined = waitFor([&] { return ui->table->rowCount() == 1; }, 10000);
        const QString cell = joined ? ui->table->item(0, 0)->text() : QString();
        const QString all = ui->target->itemText(0);
        const QString one = ui->target->count() > 1 ? ui->target->itemText(1) : QString();
        I18n::setLanguage(QStringLiteral("de_DE"), false);
        const QString toggleDe = ui->toggle->text();
        I18n::setLanguage(QStringLiteral("zh_CN"), false);
        QVERIFY(joined);
        QCOMPARE(toggle, QStringLiteral("Stop listening"));
        QCOMPARE(chip, QStringLiteral("Listening"));
        QVERIFY(hintShown);
        QCOMPARE(cell, QStringLiteral("Client 1"));
        QCOMPARE(all, QStringLiteral("All clients"));
        QVERIFY2(one.startsWith(QStringLiteral("Client 1 · 127.0.0.1:")), qPrintable(one));
        QCOMPARE(toggleDe, I18n::translate(QStringLiteral("停止监听"), QStringLiteral("de_DE")));
        QCOMPARE(ui->toggle->text(), QStringLiteral("停止监听"));
        QCOMPARE(ui->table->item(0, 0)->text(), QStringLiteral("客户端 1"));
    }

    // Peer bytes that read like one of the page's own messages are shown as sent, in any language.
    void peerTextIsNotTranslated()
    {
        I18n::loadLanguages();
        I18n::setLanguage(QStringLiteral("en"), false);
        const QString source = QStringLiteral("x 连接错误：y");
        QVERIFY2(I18n::tr(source) != source, "the English table must be loaded for this test");
        const quint16 port = TestSupport::freePort();
        ui->listenOn(port);
        ui->view->setCurrentIndex(1);
        TestSupport::PeerProcess peer;
        QVERIFY(peer.start(TestSupport::python3(),
                           {peerScript(), QStringLiteral("--connect"), QString::number(port), QStringLiteral("--send"),
                            QString::fromLatin1(source.toUtf8().toHex()), QStringLiteral("--silence"),
                            QStringLiteral("60000")}));
        const bool shown = waitFor([&] { return ui->logHas(QStringLiteral("RX     ") + source); }, 10000);
        const QString log = ui->logText();
        I18n::setLanguage(QStringLiteral("zh_CN"), false);
        QVERIFY2(shown, qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("SYS Client connected 127.0.0.1:"))); // own lines are translated
        QVERIFY(!log.contains(QStringLiteral("connection error: y")));
    }

    // Send to one chosen client, then to all; a client leaves and the two lists number differently.
    void sendToOneAndAllAndRenumbering()
    {
        const quint16 port = TestSupport::freePort();
        ui->listenOn(port);
        const QString file1 = TestSupport::tempRoot() + QStringLiteral("/c1.bin");
        const QString file2 = TestSupport::tempRoot() + QStringLiteral("/c2.bin");
        auto socatClient = [&](TestSupport::PeerProcess &p, const QString &file) {
            return p.start(QStringLiteral("socat"), {QStringLiteral("-u"),
                                                     QStringLiteral("TCP:127.0.0.1:%1").arg(port),
                                                     QStringLiteral("CREATE:") + file});
        };
        TestSupport::PeerProcess c1, c2;
        QVERIFY(socatClient(c1, file1));
        QVERIFY(waitFor([&] { return ui->table->rowCount() == 1; }, 10000));
        QVERIFY(socatClient(c2, file2));
        QVERIFY(waitFor([&] { return ui->table->rowCount() == 2; }, 10000));
        QCOMPARE(ui->statClients->text(), QStringLiteral("2"));
        QCOMPARE(ui->target->count(), 3);
        const QString peer2 = ui->table->item(1, 1)->text();
        QCOMPARE(ui->target->itemText(2), QStringLiteral("客户端 2 · ") + peer2);

        ui->target->setCurrentIndex(2);
        ui->sendText(QStringLiteral("one"), false, false);
        QVERIFY(waitFor([&] { return readFile(file2) == "one"; }, 10000));
        QCOMPARE(ui->table->item(1, 3)->text(), QStringLiteral("3 B"));
        QCOMPARE(ui->table->item(0, 3)->text(), QStringLiteral("0 B"));

        ui->target->setCurrentIndex(0);
        ui->sendText(QStringLiteral("all"), false, true);
        QVERIFY(waitFor([&] { return readFile(file1) == "all\r\n" && readFile(file2) == "oneall\r\n"; }, 10000));
        QCOMPARE(ui->statTx->text(), QStringLiteral("13 B"));
        QVERIFY(waitFor([&] { return ui->logCount(QStringLiteral(" · 5 B")) == 2; }));

        // The first client leaves while it is the selected target.
        ui->target->setCurrentIndex(1);
        c1.stop();
        QVERIFY(waitFor([&] { return ui->table->rowCount() == 1; }, 10000));
        QCOMPARE(ui->table->item(0, 0)->text(), QStringLiteral("客户端 2")); // accept-time number
        QCOMPARE(ui->target->count(), 2);
        QCOMPARE(ui->target->itemText(1), QStringLiteral("客户端 1 · ") + peer2); // current position
        QCOMPARE(ui->target->currentIndex(), 0);                                 // fell back to all
        ui->sendText(QStringLiteral("x"), false, false);
        QVERIFY(waitFor([&] { return readFile(file2) == "oneall\r\nx"; }, 10000));
        QCOMPARE(readFile(file1), QByteArray("all\r\n"));

        // Switching the mode ends everything and zeroes the tiles.
        ui->mode->setCurrentIndex(ui->mode->findData(QStringLiteral("client")));
        QVERIFY(ui->logHas(QStringLiteral("INFO 客户端断开 ") + peer2));
        QCOMPARE(ui->table->rowCount(), 0);
        QCOMPARE(ui->statClients->text(), QStringLiteral("0"));
        QCOMPARE(ui->statTx->text(), QStringLiteral("0 B"));
        QCOMPARE(ui->toggle->text(), QStringLiteral("连接"));
        QCOMPARE(ui->chip->text(), QStringLiteral("未连接"));
        QVERIFY(waitFor([&] { return ui->logHas(QStringLiteral("──── 客户端模式 ────")); }));
        QVERIFY(ui->logHas(QStringLiteral("SYS 客户端模式：填写远端地址与端口后点击「连接」。")));
        QVERIFY(c2.waitForExit(10000)); // the aborted connection ended the peer
    }

    void disconnectSelectedThenAll()
    {
        const quint16 port = TestSupport::freePort();
        ui->listenOn(port);
        TestSupport::PeerProcess c1, c2, c3;
        TestSupport::PeerProcess *peers[] = {&c1, &c2, &c3};
        for (int i = 0; i < 3; ++i) {
            QVERIFY(peers[i]->start(QStringLiteral("socat"),
                                    {QStringLiteral("-u"), QStringLiteral("TCP:127.0.0.1:%1").arg(port),
                                     QStringLiteral("OPEN:/dev/null")}));
            QVERIFY(waitFor([&] { return ui->table->rowCount() == i + 1; }, 10000));
        }
        QPushButton *dropOne = nullptr, *dropAll = nullptr;
        for (QPushButton *b : page->findChildren<QPushButton *>()) {
            if (b->text() == QStringLiteral("断开选中"))
                dropOne = b;
            else if (b->text() == QStringLiteral("全部断开"))
                dropAll = b;
        }
        QVERIFY(dropOne && dropAll);
        dropOne->click(); // no row selected: nothing happens
        ui->table->setCurrentCell(1, 0);
        const QString second = ui->table->item(1, 1)->text();
        dropOne->click();
        QVERIFY(c2.waitForExit(10000)); // the peer saw a normal close
        QVERIFY(waitFor([&] { return ui->table->rowCount() == 2; }, 10000));
        QVERIFY(ui->logHas(QStringLiteral("INFO 客户端断开 ") + second));
        QCOMPARE(ui->table->item(0, 0)->text(), QStringLiteral("客户端 1"));
        QCOMPARE(ui->table->item(1, 0)->text(), QStringLiteral("客户端 3"));
        dropAll->click();
        QVERIFY(c1.waitForExit(10000));
        QVERIFY(c3.waitForExit(10000));
        QVERIFY(waitFor([&] { return ui->table->rowCount() == 0; }, 10000));
        QCOMPARE(ui->statClients->text(), QStringLiteral("0"));
        QCOMPARE(ui->chip->text(), QStringLiteral("监听中")); // the server keeps listening
    }

    void sendWithoutClientsWarns()
    {
        ui->sendText(QStringLiteral("x"), false, false);
        QVERIFY(ui->logHas(QStringLiteral("WARN 当前没有已连接的客户端。")));
        ui->mode->setCurrentIndex(1);
        ui->sendText(QStringLiteral("x"), false, false);
        QVERIFY(ui->logHas(QStringLiteral("WARN 尚未连接到服务端，请先点击「连接」。")));
    }

    void portInUse()
    {
        QTcpServer occupier;
        QVERIFY(occupier.listen(QHostAddress::LocalHost, 0));
        ui->listenOn(occupier.serverPort());
        QCOMPARE(ui->chip->text(), QStringLiteral("启动失败"));
        QCOMPARE(ui->state(), QStringLiteral("err"));
        QVERIFY(!ui->chip->text().isEmpty());
        QVERIFY(ui->logHas(QStringLiteral("ERR 监听 127.0.0.1:%1 失败：").arg(occupier.serverPort())));
        QCOMPARE(ui->toggle->text(), QStringLiteral("开始监听"));
        QVERIFY(ui->port->isEnabled());
        QVERIFY(ui->address->isEnabled());
    }

    // A socket closed while its last data still waits to be handled refuses the automatic
    // reply: an ERR line, no TX line, nothing counted. The test holds the socket's signals so the
    // data and the close arrive in that order, as they can on a busy link.
    void refusedWriteIsNotCounted()
    {
        const quint16 port = TestSupport::freePort();
        ui->listenOn(port);
        ui->autoReply->setChecked(true);
        ui->replyText->setText(QStringLiteral("OK"));
        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(waitFor([&] { return ui->table->rowCount() == 1; }, 10000));
        QTcpSocket *s = acceptedSocket(page.get());
        QVERIFY(s);
        {
            const QSignalBlocker hold(s);
            peer.write("ping");
            QVERIFY(waitFor([&] { return s->bytesAvailable() == 4; }, 10000));
            s->disconnectFromHost();
            QCOMPARE(s->state(), QAbstractSocket::UnconnectedState);
        }
        emit s->readyRead();
        QVERIFY(waitFor([&] { return ui->logHas(QStringLiteral("ERR 发送到 ")); }));
        QVERIFY(waitFor([&] { return ui->statRx->text() == QStringLiteral("4 B"); }));
        QCOMPARE(ui->statTx->text(), QStringLiteral("0 B"));
        QCOMPARE(ui->table->item(0, 3)->text(), QStringLiteral("0 B"));
        QVERIFY(ui->logHas(QStringLiteral(" · 4 B")));
        QVERIFY(!ui->logHas(QStringLiteral("TX ")));
        emit s->disconnected();
        QCOMPARE(ui->table->rowCount(), 0);
    }

    // A peer that keeps sending but never reads: the automatic replies stop piling up in memory
    // once a megabyte waits to go out, with one WARN line, and resume when the peer reads again.
    void autoRepliesHeldForPeerThatDoesNotRead()
    {
        const quint16 port = TestSupport::freePort();
        ui->listenOn(port);
        ui->autoReply->setChecked(true);
        const QString reply(30000, QLatin1Char('r'));
        ui->replyText->setText(reply);
        QTcpSocket peer;
        peer.setReadBufferSize(16); // the peer takes (almost) nothing out of the kernel
        peer.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(peer.waitForConnected(10000));
        QVERIFY(waitFor([&] { return ui->table->rowCount() == 1; }, 10000));
        QTcpSocket *s = acceptedSocket(page.get());
        QVERIFY(s);

        // 16 MB in 16 KB reads would ask for about 30 MB of replies.
        const QByteArray chunk(64 * 1024, 'a');
        for (int i = 0; i < 256; ++i)
            peer.write(chunk);
        QVERIFY(waitFor([&] { return ui->statRx->text() == QStringLiteral("16.00 MB"); }, 60000));
        QVERIFY(waitFor([&] { return ui->logHas(QStringLiteral("未读取数据，待发送已超过 1.00 MB，自动回复暂停。")); }, 10000));
        QVERIFY(s->bytesToWrite() <= 1024 * 1024 + reply.size());
        // The kernel's buffers grow while the flood lasts and may take in enough of the backlog
        // for the replies to resume and be held again: each hold is said once, after a resume.
        const auto count = [&](const char *text) { return ui->logText().count(QString::fromUtf8(text)); };
        QVERIFY2(waitFor([&] { return count("自动回复暂停") == count("自动回复恢复") + 1; }, 10000),
                 qPrintable(ui->logText().right(2000)));
        const int resumed = count("自动回复恢复");

        // The peer reads everything that was sent; the next data gets its reply again.
        peer.setReadBufferSize(0);
        QVERIFY(waitFor([&] {
            peer.readAll();
            return s->bytesToWrite() == 0;
        }, 30000));
        peer.write("x");
        QVERIFY(waitFor([&] { return count("已继续读取，自动回复恢复。") == resumed + 1; }, 60000));
    }

    void clientHexPayloadAndBadHex()
    {
        const quint16 port = TestSupport::freePort();
        const QString file = TestSupport::tempRoot() + QStringLiteral("/server.bin");
        TestSupport::PeerProcess server;
        QVERIFY(server.start(QStringLiteral("socat"),
                             {QStringLiteral("-u"),
                              QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port),
                              QStringLiteral("CREATE:") + file}));
        QVERIFY(connectWithRetry(port));
        QCOMPARE(ui->state(), QStringLiteral("ok"));
        QCOMPARE(ui->toggle->text(), QStringLiteral("断开"));
        QVERIFY(!ui->host->isEnabled());
        QVERIFY(ui->target->isHidden());
        QCOMPARE(ui->table->item(0, 0)->text(), QStringLiteral("已连接"));
        QCOMPARE(ui->table->item(0, 1)->text(), QStringLiteral("127.0.0.1:%1").arg(port));
        QVERIFY(ui->logHas(QStringLiteral("OK 已连接到 127.0.0.1:%1").arg(port)));

        ui->sendText(QStringLiteral("01 03 00 00 00 0A"), true, true);
        QVERIFY(waitFor([&] { return readFile(file) == QByteArray::fromHex("01030000000A0D0A"); }, 10000));
        QCOMPARE(ui->statTx->text(), QStringLiteral("8 B"));
        QVERIFY(waitFor([&] { return ui->logHas(QStringLiteral("TX 127.0.0.1:%1 · 8 B").arg(port)); }));

        ui->sendText(QStringLiteral("01 0"), true, true);
        QVERIFY(ui->logHas(QStringLiteral("ERR HEX 数据格式无效，请使用如 01 03 00 00 00 0A 的格式。")));
        ui->sendText(QStringLiteral("  "), true, false);
        QVERIFY(ui->logHas(QStringLiteral("WARN 发送内容为空。")));
        QCOMPARE(ui->statTx->text(), QStringLiteral("8 B"));
        // The next good payload follows directly: nothing of the refused ones went out.
        ui->sendText(QStringLiteral("ff"), true, false);
        QVERIFY(waitFor([&] { return readFile(file) == QByteArray::fromHex("01030000000A0D0AFF"); }, 10000));

        ui->toggle->click();
        QVERIFY(ui->logHas(QStringLiteral("SYS 主动断开连接")));
        QCOMPARE(ui->chip->text(), QStringLiteral("未连接"));
        QCOMPARE(ui->toggle->text(), QStringLiteral("连接"));
        QVERIFY(ui->host->isEnabled());
        QVERIFY(server.waitForExit(10000));
        QCOMPARE(ui->statTx->text(), QStringLiteral("9 B")); // totals stay after a disconnect
    }

    void clientEchoAndRemoteClose()
    {
        const quint16 port = TestSupport::freePort();
        TestSupport::PeerProcess server;
        QVERIFY(server.start(QStringLiteral("socat"),
                             {QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port),
                              QStringLiteral("EXEC:cat")}));
        QVERIFY(connectWithRetry(port));
        const int mark = ui->logText().size(); // attempts before socat listened are behind this
        ui->view->setCurrentIndex(1);
        ui->sendText(QStringLiteral("AT+ID?"), false, true);
        QVERIFY(waitFor([&] { return ui->statRx->text() == QLatin1String("8 B"); }, 10000));
        QVERIFY(waitFor([&] { return ui->logHas(QStringLiteral("RX     AT+ID?\\r\\n")); }));
        QCOMPARE(ui->table->item(0, 2)->text(), QStringLiteral("8 B"));

        server.stop();
        QVERIFY(waitFor([&] { return ui->chip->text() == QStringLiteral("未连接"); }, 10000));
        QVERIFY(ui->logHas(QStringLiteral("INFO 与 127.0.0.1:%1 的连接已断开。").arg(port)));
        QVERIFY(!ui->logText().mid(mark).contains(QStringLiteral("ERR ")));
        QCOMPARE(ui->toggle->text(), QStringLiteral("连接"));
        QCOMPARE(ui->table->rowCount(), 0);
    }

    void clientRefusedPort()
    {
        const quint16 port = TestSupport::freePort();
        ui->connectTo(port);
        QVERIFY(waitFor([&] { return ui->chip->text() == QStringLiteral("连接失败"); }, 10000));
        QCOMPARE(ui->state(), QStringLiteral("err"));
        QVERIFY(ui->logHas(QStringLiteral("ERR 连接 127.0.0.1:%1 失败：").arg(port)));
        QCOMPARE(ui->toggle->text(), QStringLiteral("连接"));
        QVERIFY(ui->host->isEnabled());
        QVERIFY(ui->mode->isEnabled());
    }

    void clientEmptyHost()
    {
        ui->mode->setCurrentIndex(1);
        ui->host->setText(QStringLiteral("   "));
        ui->toggle->click();
        QCOMPARE(ui->chip->text(), QStringLiteral("地址为空"));
        QCOMPARE(ui->state(), QStringLiteral("err"));
        QCOMPARE(ui->toggle->text(), QStringLiteral("连接"));
    }

    // A listener whose accept queue is full never answers the handshake.
    void clientConnectTimeout()
    {
        const quint16 port = TestSupport::freePort();
        TestSupport::PeerProcess parked;
        QVERIFY(parked.start(TestSupport::python3(),
                             {peerScript(), QStringLiteral("--park"), QString::number(port), QStringLiteral("2")}));
        QVERIFY(waitFor([&] { return parked.log().contains("ready"); }, 10000));
        QElapsedTimer clock;
        clock.start();
        ui->connectTo(port);
        QCOMPARE(ui->chip->text(), QStringLiteral("连接中"));
        QCOMPARE(ui->state(), QStringLiteral("warn"));
        QCOMPARE(ui->toggle->text(), QStringLiteral("断开"));
        QVERIFY(!ui->port->isEnabled());
        QVERIFY(waitFor([&] { return ui->chip->text() == QStringLiteral("连接超时"); }, 20000));
        QVERIFY(clock.elapsed() >= 7900); // the timer's doing, not a refusal
        QCOMPARE(ui->state(), QStringLiteral("err"));
        const QString text = QStringLiteral("连接 127.0.0.1:%1 超时，请检查地址、端口与网络。").arg(port);
        QVERIFY(ui->logHas(QStringLiteral("ERR ") + text));
        QCOMPARE(ui->toggle->text(), QStringLiteral("连接"));
        QVERIFY(ui->port->isEnabled());
        QVERIFY(!ui->logHas(QStringLiteral("OK 已连接到")));
    }

    void restoreIgnoresOutOfRange_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("port 0") << "port" << QVariant(0);
        QTest::newRow("port above range") << "port" << QVariant(65536);
        QTest::newRow("view index 3") << "viewMode" << QVariant(3);
        QTest::newRow("view index -1") << "viewMode" << QVariant(-1);
        QTest::newRow("address gone") << "address" << QVariant(QStringLiteral("10.255.255.254"));
        QTest::newRow("mode case differs") << "mode" << QVariant(QStringLiteral("Client"));
    }
    void restoreIgnoresOutOfRange()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        UiState::writeValue(QStringLiteral("tcplisten"), key, value);
        page->restoreState();
        QCOMPARE(ui->port->value(), 9000);
        QCOMPARE(ui->view->currentIndex(), 0);
        QCOMPARE(ui->address->currentIndex(), 0);
        QCOMPARE(ui->mode->currentData().toString(), QStringLiteral("server"));
    }

    void saveAndRestoreRoundTrip()
    {
        ui->mode->setCurrentIndex(1);
        ui->host->setText(QStringLiteral("  127.0.0.1 "));
        ui->port->setValue(1234);
        ui->view->setCurrentIndex(2);
        ui->edit->setPlainText(QStringLiteral("01 02"));
        ui->hex->setChecked(true);
        ui->crlf->setChecked(true);
        ui->autoReply->setChecked(true);
        ui->replyText->setText(QStringLiteral(" OK "));
        page->saveState();
        QCOMPARE(UiState::readString(QStringLiteral("tcplisten"), QStringLiteral("host"), QString()),
                 QStringLiteral("127.0.0.1"));
        QCOMPARE(UiState::readString(QStringLiteral("tcplisten"), QStringLiteral("address"), QString()),
                 QStringLiteral("0.0.0.0"));

        cleanup();
        page = std::make_unique<PortListenPage>();
        ui = std::make_unique<Ui>(page.get());
        page->restoreState();
        QCOMPARE(ui->mode->currentData().toString(), QStringLiteral("client"));
        QVERIFY(!ui->host->isHidden());
        QCOMPARE(ui->host->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(ui->toggle->text(), QStringLiteral("连接"));
        QCOMPARE(ui->port->value(), 1234);
        QCOMPARE(ui->view->currentIndex(), 2);
        QCOMPARE(ui->edit->toPlainText(), QStringLiteral("01 02"));
        QVERIFY(ui->hex->isChecked());
        QVERIFY(ui->crlf->isChecked());
        QVERIFY(ui->autoReply->isChecked());
        QVERIFY(ui->replyText->isEnabled());
        QCOMPARE(ui->replyText->text(), QStringLiteral(" OK "));
        // Restored without announcement: the ready line of client mode, no separator.
        QVERIFY(waitFor([&] { return ui->logHas(QStringLiteral("SYS 客户端模式：")); }));
        QVERIFY(!ui->logHas(QStringLiteral("────")));
    }

private:
    // socat needs a moment before it listens; a refused attempt is simply tried again.
    bool connectWithRetry(quint16 port)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            ui->connectTo(port);
            if (!waitFor([&] { return ui->chip->text() != QStringLiteral("连接中"); }, 10000))
                return false;
            if (ui->chip->text() == QStringLiteral("已连接"))
                return true;
            QTest::qWait(100);
        }
        return false;
    }
};

CV_TEST_MAIN(TestPortListenPage)
#include "tst_portlistenpage.moc"
