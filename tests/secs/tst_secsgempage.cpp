#include "hexutil.h"
#include "i18n.h"
#include "hsmspeer.h"
#include "logview.h"
#include "secsgemclient.h"
#include "secsgempage.h"
#include "stylesheet.h"
#include "testsupport.h"
#include "uistate.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTcpSocket>
#include <QTextDocument>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using TestSupport::findByTestId;
using TestSupport::waitFor;

namespace {

QJsonObject data(int session, quint32 system, int stream, int function, bool w, const QByteArray &body = QByteArray())
{
    return {{"stype", 0}, {"session", session}, {"system", double(system)}, {"stream", stream},
            {"function", function}, {"w", w}, {"body", QString::fromLatin1(body.toHex())}};
}

QJsonObject control(int stype, int session, quint32 system)
{
    return {{"stype", stype}, {"session", session}, {"system", double(system)}};
}

// The page with handles on the controls the tests drive.
struct Ui
{
    explicit Ui(SecsGemPage &page)
        : mode(findByTestId<QComboBox>(&page, "secsMode")), host(findByTestId<QLineEdit>(&page, "secsHost")),
          port(findByTestId<QSpinBox>(&page, "secsPort")), deviceId(findByTestId<QSpinBox>(&page, "secsDeviceId")),
          connect(findByTestId<QPushButton>(&page, "secsConnect")),
          tcpChip(findByTestId<QLabel>(&page, "secsTcpChip")), hsmsChip(findByTestId<QLabel>(&page, "secsHsmsChip")),
          templ(findByTestId<QComboBox>(&page, "secsTemplate")), stream(findByTestId<QSpinBox>(&page, "secsStream")),
          function(findByTestId<QSpinBox>(&page, "secsFunction")), wBit(findByTestId<QCheckBox>(&page, "secsWBit")),
          body(findByTestId<QPlainTextEdit>(&page, "secsBody")), send(findByTestId<QPushButton>(&page, "secsSend")),
          log(findByTestId<UiKit::LogView>(&page, "secsLog")),
          table(findByTestId<QTableWidget>(&page, "secsMessageTable")),
          detail(findByTestId<QPlainTextEdit>(&page, "secsDetail"))
    {
        for (QCheckBox *box : page.findChildren<QCheckBox *>())
            if (box != wBit)
                autoReply = box;
    }
    bool complete() const
    {
        return mode && host && port && deviceId && connect && tcpChip && hsmsChip && templ && stream && function
               && wBit && body && send && log && table && detail && autoReply;
    }
    QString chipState(QLabel *chip) const { return chip->property("state").toString(); }
    bool logHas(const QString &text) const { return log->toPlainText().contains(text); }
    void clickRow(int row)
    {
        table->setCurrentCell(row, 0);
        emit table->itemClicked(table->item(row, 0));
    }

    QComboBox *mode;
    QLineEdit *host;
    QSpinBox *port, *deviceId;
    QPushButton *connect;
    QLabel *tcpChip, *hsmsChip;
    QComboBox *templ;
    QSpinBox *stream, *function;
    QCheckBox *wBit;
    QPlainTextEdit *body;
    QPushButton *send;
    UiKit::LogView *log;
    QTableWidget *table;
    QPlainTextEdit *detail;
    QCheckBox *autoReply = nullptr;
};

} // namespace

class TestSecsGemPage : public QObject
{
    Q_OBJECT

    // Page listening in passive mode, the peer connected as equipment (not yet selected).
    bool startPassive(SecsGemPage &page, Ui &ui, HsmsPeer &peer)
    {
        const quint16 port = TestSupport::freePort();
        ui.mode->setCurrentIndex(1);
        ui.port->setValue(port);
        ui.connect->click();
        Q_UNUSED(page);
        return ui.connect->text() == QStringLiteral("停止监听") && peer.start() && peer.connectTo(port)
               && waitFor([&] { return ui.tcpChip->text() == QStringLiteral("设备已接入"); });
    }

private slots:
    void initTestCase()
    {
        CV_REQUIRE(QFileInfo::exists(TestSupport::python3()), QStringLiteral("/usr/bin/python3 is missing"));
    }

    void templates()
    {
        SecsGemPage page;
        Ui ui(page);
        QVERIFY(ui.complete());
        QCOMPARE(ui.templ->count(), 8);
        QCOMPARE(ui.templ->itemText(0), QStringLiteral("S1F1  Are You There"));
        ui.templ->setCurrentIndex(1);
        QCOMPARE(ui.stream->value(), 1);
        QCOMPARE(ui.function->value(), 13);
        QVERIFY(ui.wBit->isChecked());
        QCOMPARE(ui.body->toPlainText(), QStringLiteral("01 02 41 07 43 6F 72 76 61 6C 65 41 05 31 2E 30 2E 30"));
        ui.templ->setCurrentIndex(6);
        QCOMPARE(ui.body->toPlainText(), QStringLiteral("01 02 41 05 53 54 41 52 54 01 00"));
        ui.stream->setValue(7);
        ui.function->setValue(9);
        ui.wBit->setChecked(false);
        ui.body->setPlainText(QStringLiteral("A5 01 02"));
        ui.templ->setCurrentIndex(7);
        QCOMPARE(ui.stream->value(), 7);
        QCOMPARE(ui.function->value(), 9);
        QVERIFY(!ui.wBit->isChecked());
        QCOMPARE(ui.body->toPlainText(), QStringLiteral("A5 01 02"));
    }

    // Active: connect, select, send a template, get the equipment's answer; rows carry no text
    // until one is selected.
    void activeExchange()
    {
        HsmsPeer peer;
        QVERIFY(peer.start());
        const quint16 port = TestSupport::freePort();
        QVERIFY(peer.listen(port));
        SecsGemPage page;
        Ui ui(page);
        ui.host->setText(QStringLiteral("127.0.0.1"));
        ui.port->setValue(port);
        ui.deviceId->setValue(300);
        ui.connect->click();
        QVERIFY(waitFor([&] { return ui.hsmsChip->text() == QStringLiteral("SELECTED"); }));
        QCOMPARE(ui.chipState(ui.hsmsChip), QStringLiteral("ok"));
        QCOMPARE(ui.connect->text(), QStringLiteral("断开"));
        QVERIFY(ui.send->isEnabled());
        QVERIFY(!ui.host->isEnabled());

        ui.templ->setCurrentIndex(1);
        ui.send->click();
        QVERIFY(waitFor([&] { return ui.table->rowCount() == 2; }));
        QCOMPARE(ui.table->item(0, 1)->text(), QStringLiteral("TX"));
        QCOMPARE(ui.table->item(0, 2)->text(), QStringLiteral("S1F13 W"));
        QCOMPARE(ui.table->item(1, 1)->text(), QStringLiteral("RX"));
        QCOMPARE(ui.table->item(1, 3)->text(), QStringLiteral("S1F14"));
        QCOMPARE(ui.table->item(1, 4)->text(), QStringLiteral("0"));
        QCOMPARE(ui.table->item(1, 5)->text(), QStringLiteral("2"));
        QVERIFY(waitFor([&] { return ui.logHas(QStringLiteral("TX S1F13 W · SessionID=300 · SysBytes=2 · 18 B")); }));
        QVERIFY(ui.logHas(QStringLiteral("RX Select.rsp · SessionID=300 · SysBytes=1")));
        QVERIFY(ui.detail->toPlainText().isEmpty());

        ui.clickRow(1);
        const QString dump = ui.detail->toPlainText();
        QVERIFY(dump.contains(QStringLiteral("Session ID  : 300 (0x012C)")));
        QVERIFY(dump.contains(QStringLiteral("L[2]\n  B[1] 0x00\n  L[2]\n    A[7] \"PEER-EQ\"\n    A[3] \"0.1\"")));
        QVERIFY(dump.contains(QStringLiteral("── RAW FRAME (35 B) ────────────────────")));

        findByTestId<QPushButton>(&page, "secsLinktest")->click();
        QVERIFY(waitFor([&] { return ui.logHas(QStringLiteral("Linktest 通过（")); }));
        QCOMPARE(ui.table->rowCount(), 2);

        ui.connect->click();
        QVERIFY(ui.logHas(QStringLiteral("连接已关闭。")));
        QCOMPARE(ui.tcpChip->text(), QStringLiteral("TCP 未连接"));
        QCOMPARE(ui.connect->text(), QStringLiteral("连接"));
        QVERIFY(peer.waitClosed());
    }

    // Passive: the equipment connects and selects; the page answers S1F13 by itself. A data
    // message before the select leaves the session chip alone.
    void passiveSession()
    {
        HsmsPeer peer;
        SecsGemPage page;
        Ui ui(page);
        QVERIFY(startPassive(page, ui, peer));
        QVERIFY(!ui.host->isEnabled());
        QVERIFY(!ui.autoReply->isEnabled());

        QVERIFY(peer.send(data(0, 5, 6, 11, false)));
        QVERIFY(waitFor([&] { return ui.table->rowCount() == 1; }));
        QCOMPARE(ui.hsmsChip->text(), QStringLiteral("待选择"));
        QCOMPARE(ui.chipState(ui.hsmsChip), QStringLiteral("warn"));
        QVERIFY(!ui.send->isEnabled());

        QVERIFY(peer.send(control(1, 0xFFFF, 6)));
        QVERIFY(waitFor([&] { return ui.hsmsChip->text() == QStringLiteral("SELECTED"); }));
        QVERIFY(peer.send(data(0xFFFF, 7, 1, 13, true, Secs::encodeList({}))));
        QVERIFY(waitFor([&] { return ui.table->rowCount() == 3; }));
        QCOMPARE(ui.table->item(2, 2)->text(), QStringLiteral("S1F14"));
        QCOMPARE(ui.table->item(2, 5)->text(), QStringLiteral("7"));
        QVERIFY(waitFor([&] { return ui.logHas(QStringLiteral("被动模式自动应答 S1F13 → S1F14（COMMACK=0）。")); }));

        // Deselect takes the chip back to waiting; the page's own Select brings it back.
        QVERIFY(peer.send(control(3, 0xFFFF, 8)));
        QVERIFY(waitFor([&] { return ui.hsmsChip->text() == QStringLiteral("待选择"); }));
        findByTestId<QPushButton>(&page, "secsSelect")->click();
        QVERIFY(waitFor([&] { return ui.hsmsChip->text() == QStringLiteral("SELECTED"); }));
        QVERIFY(waitFor([&] { return ui.logHas(QStringLiteral("HSMS 会话已建立（SELECTED）。")); }));

        QVERIFY(peer.closeSession());
        QVERIFY(waitFor([&] { return ui.tcpChip->text() == QStringLiteral("监听中"); }));
        QCOMPARE(ui.connect->text(), QStringLiteral("停止监听"));
    }

    // Only the newest rows stay, the oldest leaving first; control messages add none.
    void rowLimit()
    {
        HsmsPeer peer;
        SecsGemPage page;
        Ui ui(page);
        QVERIFY(startPassive(page, ui, peer));
        const int count = SecsGemPage::kMaxRows + 1;
        QByteArray burst;
        for (int i = 1; i <= count; ++i)
            burst += frame(0, 6, 11, 0, quint32(i));
        QVERIFY(peer.sendHex(burst));
        QVERIFY(peer.send(control(5, 0xFFFF, 9999)));
        QVERIFY(waitFor([&] { return ui.logHas(QStringLiteral("TX Linktest.rsp")); }, 20000));
        QVERIFY(waitFor([&] { return ui.table->rowCount() == SecsGemPage::kMaxRows
                                     && ui.table->item(ui.table->rowCount() - 1, 5)->text() == QString::number(count); }));
        QCOMPARE(ui.table->item(0, 5)->text(), QStringLiteral("2"));
        for (int row = 1; row < ui.table->rowCount(); ++row)
            QCOMPARE(ui.table->item(row, 5)->text().toInt(), row + 2);
    }

    // Every automatic reply to frames read together is out before the page shows anything of
    // them. The equipment here is a plain socket, so it can be read from inside the page's
    // first handler without running the event loop.
    void repliesBeforeUiWork()
    {
        SecsGemPage page;
        Ui ui(page);
        page.show();
        const quint16 port = TestSupport::freePort();
        ui.mode->setCurrentIndex(1);
        ui.port->setValue(port);
        ui.connect->click();
        QTcpSocket equipment;
        equipment.connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY(waitFor([&] { return ui.tcpChip->text() == QStringLiteral("设备已接入"); }));
        equipment.write(frame(0xFFFF, 0, 0, 1, 1));
        QVERIFY(waitFor([&] { return equipment.bytesAvailable() >= 14; }));
        equipment.readAll();
        QVERIFY(waitFor([&] { return ui.logHas(QStringLiteral("收到 Select.req，已应答 Select.rsp（COMMACK=0）。")); }));

        const int count = 200; // 2800 bytes: one write, one read on the page's side
        auto *client = page.findChild<SecsGemClient *>();
        bool burstRead = false;
        int repliesAtFirstUi = -1;
        connect(client, &SecsGemClient::frameLogged, this, [&](bool tx, const Secs::HsmsMessage &m) {
            burstRead = burstRead || (!tx && m.stream() == 1 && m.function == 1);
        });
        auto firstUi = [&] {
            if (burstRead && repliesAtFirstUi < 0)
                repliesAtFirstUi = readFrames(equipment, count, 5000);
        };
        connect(ui.log->document(), &QTextDocument::contentsChanged, this, firstUi);
        connect(ui.table->model(), &QAbstractItemModel::rowsInserted, this, firstUi);
        QByteArray burst;
        for (int i = 1; i <= count; ++i)
            burst += frame(0, 0x81, 1, 0, quint32(i));
        equipment.write(burst);
        QVERIFY(waitFor([&] { return repliesAtFirstUi >= 0; }, 20000));
        QCOMPARE(repliesAtFirstUi, count);
    }

    void malformedAndDeepBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("list short of an element") << QByteArray::fromHex("0103A50101A50102")
            << QStringLiteral("L[3]\n  U1[1] 1\n  U1[1] 2\n[解析错误] 数据在偏移 8 处意外结束。");
        // 100 000 nested lists: bounded text, a visible cut, no freeze.
        QTest::newRow("deep nesting") << (QByteArray(200000, '\1') + QByteArray::fromHex("0100"))
                                      << QStringLiteral("\n… (+");
    }
    void malformedAndDeepBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        HsmsPeer peer;
        SecsGemPage page;
        Ui ui(page);
        QVERIFY(startPassive(page, ui, peer));
        QVERIFY(peer.send(data(0, 3, 6, 11, false, body)));
        QVERIFY(waitFor([&] { return ui.table->rowCount() == 1; }, 20000));
        QElapsedTimer clock;
        clock.start();
        ui.clickRow(0);
        const QString dump = ui.detail->toPlainText();
        QVERIFY(dump.contains(expected));
        QVERIFY(dump.size() < Secs::kMaxRenderChars + 400000);
        QVERIFY2(clock.elapsed() < 20000, "rendering one row must not stall the page");
    }

    void dumpText_data()
    {
        QTest::addColumn<int>("session");
        QTest::addColumn<int>("sType");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("data, session 1") << 1 << 0
            << QStringList{QStringLiteral("── HSMS HEADER ─────────────────────────"), QStringLiteral("Session ID  : 1 (0x0001)"),
                           QStringLiteral("PType       : 0"), QStringLiteral("SType       : 0 (Data)"),
                           QStringLiteral("SystemBytes : 4"), QStringLiteral("Stream      : 1"),
                           QStringLiteral("Function    : 13"), QStringLiteral("W-bit       : 1 (回复)"),
                           QStringLiteral("Body length : 2 B"), QString(), QStringLiteral("── SECS-II BODY ────────────────────────"),
                           QStringLiteral("L[0]"), QString(), QStringLiteral("── RAW FRAME (16 B) ────────────────────")};
        QTest::newRow("control, session 300") << 300 << 2
            << QStringList{QStringLiteral("── HSMS HEADER ─────────────────────────"), QStringLiteral("Session ID  : 300 (0x012C)"),
                           QStringLiteral("PType       : 0"), QStringLiteral("SType       : 2 (Select.rsp)"),
                           QStringLiteral("SystemBytes : 4"), QString(), QStringLiteral("── CONTROL MESSAGE ─────────────────────"),
                           QStringLiteral("HSMS 控制报文，无 SECS-II 消息体。"), QStringLiteral("Body: 01 00"), QString(),
                           QStringLiteral("── RAW FRAME (16 B) ────────────────────")};
    }
    void dumpText()
    {
        QFETCH(int, session);
        QFETCH(int, sType);
        QFETCH(QStringList, lines);
        Secs::HsmsMessage m;
        m.sessionId = quint16(session);
        m.sType = quint8(sType);
        m.streamByte = sType ? 0 : 0x81;
        m.function = sType ? 0 : 13;
        m.systemBytes = 4;
        m.body = Secs::emptyList();
        const QByteArray raw = SecsGemClient::encodeFrame(m);
        const QStringList got = SecsGemPage::frameDumpText(m, raw).split(QLatin1Char('\n'));
        QCOMPARE(got.mid(0, lines.size()), lines);
        QCOMPARE(got.mid(lines.size()).join(QLatin1Char('\n')), UiKit::hexDump(raw));
    }

    void refusalsOnSend()
    {
        SecsGemPage page;
        Ui ui(page);
        ui.send->setEnabled(true); // as if selected a moment ago
        ui.send->click();
        QVERIFY(ui.logHas(QStringLiteral("HSMS 尚未进入 SELECTED 状态，无法发送 SECS-II 消息。")));

        // An empty host starts nothing.
        ui.host->clear();
        ui.connect->click();
        QCOMPARE(ui.connect->text(), QStringLiteral("连接"));
        QCOMPARE(ui.tcpChip->text(), QStringLiteral("TCP 未连接"));
    }

    void badHexBody()
    {
        HsmsPeer peer;
        SecsGemPage page;
        Ui ui(page);
        QVERIFY(startPassive(page, ui, peer));
        QVERIFY(peer.send(control(1, 0xFFFF, 6)));
        QVERIFY(waitFor([&] { return ui.send->isEnabled(); }));
        ui.body->setPlainText(QStringLiteral("01 0G"));
        ui.send->click();
        QVERIFY(ui.logHas(QStringLiteral("消息体 HEX 格式无效。")));
        // An empty body goes out as a header-only message.
        ui.templ->setCurrentIndex(3);
        ui.send->click();
        QVERIFY(waitFor([&] { return ui.table->rowCount() == 2; }));
        QCOMPARE(ui.table->item(0, 2)->text(), QStringLiteral("S1F17 W"));
        QCOMPARE(ui.table->item(0, 6)->text(), QStringLiteral("0 B"));
    }

    // A refused connect ends the attempt at once and leaves the page idle; a connect that hangs
    // ends with the page's 5 s timeout. The hanging one starts after the refusal, so by the time
    // it times out, a timeout of the refused attempt would have been reported too.
    void connectRefusedAndTimeout()
    {
        SecsGemPage refused;
        Ui ui(refused);
        ui.host->setText(QStringLiteral("127.0.0.1"));
        ui.port->setValue(TestSupport::freePort());
        ui.connect->click();
        QVERIFY(waitFor([&] { return ui.connect->text() == QStringLiteral("连接"); }));
        QCOMPARE(ui.tcpChip->text(), QStringLiteral("TCP 未连接"));
        QVERIFY(waitFor([&] { return ui.log->toPlainText().contains(QStringLiteral("ERR")); }));

        // A listener whose accept queue is full drops further SYNs.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0);
        QVERIFY(::listen(fd, 0) == 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
        const quint16 port = ntohs(addr.sin_port);
        QTcpSocket filler;
        filler.connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY(waitFor([&] { return filler.state() == QAbstractSocket::ConnectedState; }));

        SecsGemPage hanging;
        Ui ui2(hanging);
        ui2.host->setText(QStringLiteral("127.0.0.1"));
        ui2.port->setValue(port);
        ui2.connect->click();
        QCOMPARE(ui2.connect->text(), QStringLiteral("连接中…"));
        QVERIFY(!ui2.mode->isEnabled());
        QVERIFY(waitFor([&] { return ui2.logHas(QStringLiteral("TCP 连接超时（5 秒）。")); }, 15000));
        QCOMPARE(ui2.connect->text(), QStringLiteral("连接"));
        QCOMPARE(ui2.tcpChip->text(), QStringLiteral("TCP 未连接"));
        QVERIFY(!ui.logHas(QStringLiteral("TCP 连接超时（5 秒）。")));
        ::close(fd);
    }

    void settingsRoundTrip()
    {
        {
            SecsGemPage page;
            Ui ui(page);
            ui.mode->setCurrentIndex(1);
            ui.port->setValue(6000);
            ui.deviceId->setValue(12);
            ui.autoReply->setChecked(false);
            ui.templ->setCurrentIndex(6);
            ui.function->setValue(42);
            ui.body->setPlainText(QStringLiteral("01 00"));
            page.saveState();
        }
        QCOMPARE(UiState::readInt(QStringLiteral("secs"), QStringLiteral("template"), -1), 6);
        SecsGemPage page;
        Ui ui(page);
        page.restoreState();
        QCOMPARE(ui.mode->currentIndex(), 1);
        QCOMPARE(ui.port->value(), 6000);
        QCOMPARE(ui.deviceId->value(), 12);
        QVERIFY(!ui.autoReply->isChecked());
        QCOMPARE(ui.templ->currentIndex(), 6);
        QCOMPARE(ui.stream->value(), 2);
        QCOMPARE(ui.function->value(), 42);
        QCOMPARE(ui.body->toPlainText(), QStringLiteral("01 00"));
        QCOMPARE(ui.connect->text(), QStringLiteral("开始监听"));

        // An empty stored body leaves the template's body.
        UiState::writeValue(QStringLiteral("secs"), QStringLiteral("bodyHex"), QString());
        SecsGemPage again;
        Ui ui2(again);
        again.restoreState();
        QCOMPARE(ui2.body->toPlainText(), QStringLiteral("01 02 41 05 53 54 41 52 54 01 00"));
    }

    // In English, texts set while the page runs are English the moment they are set: sampled
    // each time the engine reports a change, before any retranslation pass could run.
    void runtimeTextsTranslatedWhenSet()
    {
        I18n::loadLanguages();
        I18n::setLanguage(QStringLiteral("en"), false);
        HsmsPeer peer;
        QVERIFY(peer.start());
        QStringList chinese;
        const QRegularExpression cjk(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
        SecsGemPage page;
        Ui ui(page);
        QLabel *peerLabel = findByTestId<QLabel>(&page, "secsPeer");
        QVERIFY(peerLabel);
        auto sample = [&] {
            for (QWidget *w : QList<QWidget *>{ui.tcpChip, ui.hsmsChip, peerLabel, ui.connect}) {
                const QString text = w->property("text").toString();
                if (text.contains(cjk))
                    chinese << text;
            }
        };
        connect(page.findChild<SecsGemClient *>(), &SecsGemClient::stateChanged, this, sample);

        const quint16 port = TestSupport::freePort();
        ui.mode->setCurrentIndex(1);
        ui.port->setValue(port);
        ui.connect->click();
        sample();
        QCOMPARE(ui.tcpChip->text(), QStringLiteral("Listening"));
        QCOMPARE(ui.connect->text(), QStringLiteral("Stop listening"));
        QVERIFY(peer.connectTo(port));
        QVERIFY(waitFor([&] { return ui.tcpChip->text() == QStringLiteral("Equipment connected"); }));
        QVERIFY(peer.send(control(1, 0xFFFF, 6)));
        QVERIFY(waitFor([&] { return ui.hsmsChip->text() == QStringLiteral("SELECTED"); }));
        QVERIFY(peer.closeSession());
        QVERIFY(waitFor([&] { return ui.tcpChip->text() == QStringLiteral("Listening"); }));
        ui.connect->click();
        sample();
        I18n::setLanguage(QStringLiteral("zh_CN"), false);
        QCOMPARE(chinese, QStringList());
    }

    // At the page's share of the default window (1280 x 840 with the sidebar) the log needs no
    // sideways scrolling, in Chinese or in English. The pictures go to the temporary folder.
    void fitsDefaultSize_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh_CN") << QStringLiteral("zh_CN");
        QTest::newRow("en") << QStringLiteral("en");
    }
    void fitsDefaultSize()
    {
        QFETCH(QString, language);
        I18n::loadLanguages();
        I18n::setLanguage(language, false);
        HsmsPeer peer;
        QVERIFY(peer.start());
        const quint16 port = TestSupport::freePort();
        QVERIFY(peer.listen(port));
        QApplication::setStyle(QStringLiteral("Fusion"));
        qApp->setStyleSheet(UiKit::appStyleSheet());
        SecsGemPage page;
        page.resize(1013, 760);
        Ui ui(page);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        I18n::translateWidgetTree(&page);
        ui.host->setText(QStringLiteral("127.0.0.1"));
        ui.port->setValue(port);
        ui.connect->click();
        QVERIFY(waitFor([&] { return ui.send->isEnabled(); }));
        for (int t : {0, 1, 5, 6}) {
            ui.templ->setCurrentIndex(t);
            ui.send->click();
        }
        QVERIFY(waitFor([&] { return ui.table->rowCount() == 8; }));
        QVERIFY(waitFor([&] { return ui.logHas(QStringLiteral("RX S2F42")); }));
        QVERIFY(!ui.log->horizontalScrollBar()->isVisible());
        QVERIFY(page.grab().save(TestSupport::tempRoot() + QStringLiteral("/secsgempage-log-%1.png").arg(language)));
        page.findChild<QTabWidget *>()->setCurrentIndex(1);
        ui.clickRow(3);
        QVERIFY(page.grab().save(TestSupport::tempRoot() + QStringLiteral("/secsgempage-%1.png").arg(language)));
        const QString function = ui.table->item(3, 3)->text().section(QLatin1Char('F'), 1);
        QVERIFY(ui.detail->toPlainText().contains(QStringLiteral("Function    : ") + function));
        I18n::setLanguage(QStringLiteral("zh_CN"), false);
    }
};

CV_TEST_MAIN(TestSecsGemPage)
#include "tst_secsgempage.moc"
