#include "modbuspage.h"
#include "i18n.h"
#include "modbuspeers.h"
#include "testsupport.h"
#include "stylesheet.h"
#include "uikit.h"
#include "uistate.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

using namespace ModbusPeers;

namespace {

// The page with handles on the controls a user touches.
struct Ui
{
    std::unique_ptr<ModbusPage> page{new ModbusPage};
    QLineEdit *host = TestSupport::findByTestId<QLineEdit>(page.get(), QStringLiteral("modbusHost"));
    QSpinBox *port = TestSupport::findByTestId<QSpinBox>(page.get(), QStringLiteral("modbusPort"));
    QSpinBox *unit = TestSupport::findByTestId<QSpinBox>(page.get(), QStringLiteral("modbusUnit"));
    QPushButton *connect = TestSupport::findByTestId<QPushButton>(page.get(), QStringLiteral("modbusConnect"));
    QLabel *state = TestSupport::findByTestId<QLabel>(page.get(), QStringLiteral("modbusState"));
    QComboBox *function = TestSupport::findByTestId<QComboBox>(page.get(), QStringLiteral("modbusFunction"));
    QSpinBox *readAddress = TestSupport::findByTestId<QSpinBox>(page.get(), QStringLiteral("modbusReadAddress"));
    QSpinBox *readCount = TestSupport::findByTestId<QSpinBox>(page.get(), QStringLiteral("modbusReadCount"));
    QPushButton *send = TestSupport::findByTestId<QPushButton>(page.get(), QStringLiteral("modbusSend"));
    QCheckBox *poll = TestSupport::findByTestId<QCheckBox>(page.get(), QStringLiteral("modbusPoll"));
    QLabel *summaryChip = TestSupport::findByTestId<QLabel>(page.get(), QStringLiteral("modbusSummaryChip"));
    QTableWidget *table = TestSupport::findByTestId<QTableWidget>(page.get(), QStringLiteral("modbusTable"));
    // The request panels' stack is the one holding the read panel (the tab widget has its own).
    QStackedWidget *panels = qobject_cast<QStackedWidget *>(readAddress->parentWidget()->parentWidget());
    QTabWidget *tabs = page->findChild<QTabWidget *>();
    UiKit::LogView *log = page->findChild<UiKit::LogView *>();

    Ui()
    {
        page->resize(1200, 720);
        page->show();
        page->activateWindow();
    }

    // Panel widgets without a testId, by their place in the panel (address spin first).
    QSpinBox *panelAddress(int panel) const { return panels->widget(panel)->findChild<QSpinBox *>(); }
    QLineEdit *panelText(int panel) const { return panels->widget(panel)->findChild<QLineEdit *>(); }
    QComboBox *coilValue() const { return panels->widget(1)->findChild<QComboBox *>(); }
    QSpinBox *pollInterval() const
    {
        for (QSpinBox *s : page->findChildren<QSpinBox *>())
            if (s->suffix() == QLatin1String(" ms"))
                return s;
        return nullptr;
    }
    QTimer *pollTimer() const
    {
        for (QTimer *t : page->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
            if (!t->isSingleShot())
                return t;
        return nullptr;
    }
    QLabel *summaryLabel() const
    {
        return summaryChip->parentWidget()->findChildren<QLabel *>(QStringLiteral("Hint")).value(0);
    }

    QString logText() const { return log->toPlainText(); }
    // Frames reach the log a little after they arrive; the page's own lines come at once.
    bool waitLog(const QString &needle, int ms = 10000) const
    {
        return TestSupport::waitFor([&] { return logText().contains(needle); }, ms);
    }
    int logCount(const QString &needle) const { return logText().count(needle); }

    bool connectTo(quint16 p)
    {
        host->setText(QStringLiteral("127.0.0.1"));
        port->setValue(p);
        connect->click();
        return TestSupport::waitFor([&] { return state->text() == QStringLiteral("已连接"); }, 10000);
    }
    // Clicks send and waits until the request has ended (the button comes back).
    bool sendAndWait(int ms = 10000)
    {
        if (!send->isEnabled())
            return false;
        send->click();
        return TestSupport::waitFor([&] { return send->isEnabled(); }, ms);
    }
    QStringList row(int r) const
    {
        QStringList out;
        for (int c = 0; c < table->columnCount(); ++c)
            out << (table->item(r, c) ? table->item(r, c)->text() : QString());
        return out;
    }
    QStringList headers() const
    {
        QStringList out;
        for (int c = 0; c < table->columnCount(); ++c)
            out << table->horizontalHeaderItem(c)->text();
        return out;
    }
};


} // namespace

class TestModbusPage : public QObject
{
    Q_OBJECT

    Peers m_peers;

private slots:
    void initTestCase() { m_peers.start(); }
    void cleanupTestCase() { m_peers.stop(); }

    void startsIdle()
    {
        Ui ui;
        for (const char *id : {"modbusHost", "modbusPort", "modbusUnit", "modbusConnect", "modbusState", "modbusFunction",
                               "modbusReadAddress", "modbusReadCount", "modbusSend", "modbusPoll", "modbusSummaryChip",
                               "modbusTable"})
            QVERIFY2(TestSupport::findByTestId(ui.page.get(), QString::fromLatin1(id)), id);
        QCOMPARE(ui.host->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(ui.port->value(), 502);
        QCOMPARE(ui.state->text(), QStringLiteral("未连接"));
        QCOMPARE(ui.state->property("state").toString(), QStringLiteral("idle"));
        QCOMPARE(ui.summaryChip->text(), QStringLiteral("待请求"));
        QVERIFY(!ui.send->isEnabled());
        QVERIFY(!ui.poll->isEnabled());
        QCOMPARE(ui.function->count(), 8);
        QCOMPARE(ui.function->itemText(6), QStringLiteral("写多线圈 (0F)"));
        QCOMPARE(ui.headers(), (QStringList{QStringLiteral("地址"), QStringLiteral("数值")}));
        QCOMPARE(ui.readCount->maximum(), 2000);
        QCOMPARE(ui.pollInterval()->value(), 1000);
        QVERIFY(ui.logText().contains(QStringLiteral("填写从站地址后建立 Modbus TCP 连接。请求超时 3 秒。")));
    }

    void functionChoiceSwitchesPanel()
    {
        Ui ui;
        ui.readCount->setValue(2000);
        ui.function->setCurrentIndex(2);
        QCOMPARE(ui.panels->currentIndex(), 0);
        QCOMPARE(ui.readCount->value(), 125);
        for (int i = 4; i < 8; ++i) {
            ui.function->setCurrentIndex(i);
            QCOMPARE(ui.panels->currentIndex(), i - 3);
            QCOMPARE(ui.readCount->maximum(), 2000);
        }
    }

    // Reads against the real slave: the table shows what the slave holds.
    void readsRealSlave_data()
    {
        QTest::addColumn<int>("function");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("count");
        QTest::newRow("coils") << 0 << 0 << 10;
        QTest::newRow("discrete inputs") << 1 << 4 << 20;
        QTest::newRow("holding") << 2 << 10 << 8;
        QTest::newRow("input registers") << 3 << 0 << 125;
    }

    void readsRealSlave()
    {
        CV_REQUIRE(m_peers.slaveUp, m_peers.why);
        QFETCH(int, function);
        QFETCH(int, start);
        QFETCH(int, count);
        Ui ui;
        QVERIFY(ui.connectTo(m_peers.slave.port));
        QVERIFY(ui.logText().contains(QStringLiteral("已连接 127.0.0.1:%1，站号 1。").arg(m_peers.slave.port)));
        QVERIFY(ui.poll->isEnabled());
        ui.function->setCurrentIndex(function);
        ui.readAddress->setValue(start);
        ui.readCount->setValue(count);
        ui.tabs->setCurrentIndex(1);
        QVERIFY(ui.sendAndWait());

        QCOMPARE(ui.summaryChip->text(), QStringLiteral("成功"));
        QCOMPARE(ui.summaryChip->property("state").toString(), QStringLiteral("ok"));
        QCOMPARE(ui.tabs->currentWidget(), static_cast<QWidget *>(ui.table));
        QCOMPARE(ui.table->rowCount(), count);
        const QString name = ui.function->itemText(function);
        for (int i = 0; i < count; ++i) {
            const int v = initialValue(function + 1, start + i);
            if (function <= 1) {
                QCOMPARE(ui.row(i), (QStringList{QString::number(start + i), v ? QStringLiteral("ON") : QStringLiteral("OFF"),
                                                 QString::number(i)}));
                QCOMPARE(ui.table->item(i, 1)->foreground().color(), QColor(v ? "#15803d" : "#64748b"));
            } else {
                QCOMPARE(ui.row(i), (QStringList{QString::number(start + i), QString::number(v),
                                                 QString::number(qint16(quint16(v))),
                                                 QStringLiteral("0x%1").arg(v, 4, 16, QLatin1Char('0')).toUpper().replace(0, 2, QStringLiteral("0x"))}));
            }
        }
        const QString summary = ui.summaryLabel()->text();
        if (function <= 1) {
            QVERIFY2(summary.startsWith(QStringLiteral("%1 · %2 点 · ").arg(name).arg(count)), qPrintable(summary));
        } else {
            QVERIFY2(summary.startsWith(QStringLiteral("%1 · %2 个寄存器 · %3 B · ").arg(name).arg(count).arg(1 + 2 * count)),
                     qPrintable(summary));
        }
        QVERIFY(summary.endsWith(QStringLiteral(" ms")));
        QVERIFY(ui.logText().contains(QStringLiteral("TX · 12 B")));
        QVERIFY(ui.logText().contains(QStringLiteral("OK ") + summary));

        // A look at the page as a user sees it, when asked for.
        const QString shots = qEnvironmentVariable("CV_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            qApp->setStyle(QStringLiteral("Fusion"));
            qApp->setStyleSheet(UiKit::appStyleSheet());
            QTest::qWait(50);
            QVERIFY(ui.page->grab().save(shots + QStringLiteral("/modbuspage-%1.png").arg(QTest::currentDataTag()).replace(' ', '-')));
            ui.tabs->setCurrentIndex(1);
            QVERIFY(ui.page->grab().save(shots + QStringLiteral("/modbuspage-%1-log.png").arg(QTest::currentDataTag()).replace(' ', '-')));
        }
    }

    // Writes against the real slave through the page's own fields; the slave's datastore shows them.
    void writesRealSlave()
    {
        CV_REQUIRE(m_peers.slaveUp, m_peers.why);
        Ui ui;
        QVERIFY(ui.connectTo(m_peers.slave.port));

        ui.function->setCurrentIndex(4);
        ui.panelAddress(1)->setValue(3995); // starts out off
        ui.coilValue()->setCurrentIndex(0);
        QVERIFY(ui.sendAndWait());
        QCOMPARE(m_peers.slave.table(QStringLiteral("co")).at(3995), 1);
        QCOMPARE(ui.row(0), (QStringList{"3995", "ON", "0xFF00"}));
        QVERIFY(ui.summaryLabel()->text().startsWith(QStringLiteral("写单线圈成功 · 地址 3995 · ")));

        ui.function->setCurrentIndex(5);
        ui.panelAddress(2)->setValue(610);
        ui.panelText(2)->setText(QStringLiteral(" 0X1f "));
        QVERIFY(ui.sendAndWait());
        QCOMPARE(m_peers.slave.table(QStringLiteral("hr")).at(610), 31);
        QCOMPARE(ui.row(0), (QStringList{"610", "31", "0x001F"}));
        QVERIFY(ui.summaryLabel()->text().startsWith(QStringLiteral("写单寄存器成功 · 地址 610 · 值 31 · ")));

        ui.function->setCurrentIndex(6);
        ui.panelAddress(3)->setValue(3970);
        ui.panelText(3)->setText(QStringLiteral("1,,0 1;1"));
        QVERIFY(ui.sendAndWait());
        QCOMPARE(m_peers.slave.table(QStringLiteral("co")).mid(3970, 5), (QVector<int>{1, 0, 1, 1, 0}));
        QCOMPARE(ui.row(0), (QStringList{"3970", "4"}));
        QCOMPARE(ui.table->item(0, 0)->foreground().color(), QColor("#15803d"));
        QVERIFY(ui.summaryLabel()->text().startsWith(QStringLiteral("写多线圈 成功 · 起始 3970 · 数量 4 · ")));

        ui.function->setCurrentIndex(7);
        ui.panelAddress(4)->setValue(620);
        ui.panelText(4)->setText(QStringLiteral("0x64,0xC8 300"));
        QVERIFY(ui.sendAndWait());
        QCOMPARE(m_peers.slave.table(QStringLiteral("hr")).mid(620, 4), (QVector<int>{100, 200, 300, 623 * 7}));
        QCOMPARE(ui.headers(), (QStringList{QStringLiteral("起始地址"), QStringLiteral("数量")}));
        QCOMPARE(ui.row(0), (QStringList{"620", "3"}));
        QCOMPARE(ui.logCount(QStringLiteral("ERR ")), 0);
    }

    // Bad input never reaches the wire: an ERR line, the focus on the field, the button stays.
    void badInputRejected_data()
    {
        QTest::addColumn<int>("function");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        const QString reg = QStringLiteral("寄存器值无效，请输入 0–65535 或 0x0000–0xFFFF。");
        const QString coilList = QStringLiteral("线圈值列表无效，请使用 1,0,1 格式。");
        const QString coilValue = QStringLiteral("线圈值只能为 0 或 1。");
        const QString regList = QStringLiteral("寄存器值列表无效，请使用 100,200 或 0x64,0xC8 格式。");
        QTest::newRow("register 65536") << 5 << "65536" << reg;
        QTest::newRow("register -1") << 5 << "-1" << reg;
        QTest::newRow("register 1.5") << 5 << "1.5" << reg;
        QTest::newRow("register empty") << 5 << "" << reg;
        QTest::newRow("register bare 0x") << 5 << "0x" << reg;
        QTest::newRow("register 0x10000") << 5 << "0x10000" << reg;
        QTest::newRow("register +5") << 5 << "+5" << reg;
        QTest::newRow("coil 2") << 6 << "1,0,2" << coilValue;
        QTest::newRow("coil commas only") << 6 << ",,," << coilList;
        QTest::newRow("coil word") << 6 << "1,on" << coilList;
        QTest::newRow("registers word") << 7 << "100,abc" << regList;
        QTest::newRow("registers empty") << 7 << "  " << regList;
    }

    void badInputRejected()
    {
        CV_REQUIRE(m_peers.rogueUp, m_peers.why);
        QFETCH(int, function);
        QFETCH(QString, text);
        QFETCH(QString, message);
        Ui ui;
        QVERIFY(QTest::qWaitForWindowActive(ui.page.get()));
        QVERIFY(ui.connectTo(m_peers.rogue.port));
        ui.function->setCurrentIndex(function);
        QLineEdit *field = ui.panelText(function - 3);
        field->setText(text);
        ui.send->setFocus();
        // A good request first: the chip says "成功" before the bad one.
        ui.function->setCurrentIndex(2);
        QVERIFY(ui.sendAndWait());
        QCOMPARE(ui.summaryChip->text(), QStringLiteral("成功"));
        QVERIFY(ui.waitLog(QStringLiteral("RX · ")));
        ui.function->setCurrentIndex(function);
        ui.send->setFocus();
        const int wire = m_peers.rogue.requests().size();
        const int tx = ui.logCount(QStringLiteral("TX · "));
        ui.send->click();
        QVERIFY(ui.logText().contains(QStringLiteral("ERR ") + message));
        QVERIFY(field->hasFocus());
        QVERIFY(ui.send->isEnabled());
        QCOMPARE(ui.summaryChip->text(), QStringLiteral("请求错误"));
        QCOMPARE(ui.summaryChip->property("state").toString(), QStringLiteral("err"));
        QCOMPARE(ui.summaryLabel()->text(), message);
        QTest::qWait(100);
        QCOMPARE(ui.logCount(QStringLiteral("TX · ")), tx);
        QCOMPARE(m_peers.rogue.requests().size(), wire);
    }

    // The client's own refusal shows in the log and the summary.
    void clientRefusalShown()
    {
        CV_REQUIRE(m_peers.rogueUp, m_peers.why);
        Ui ui;
        QVERIFY(ui.connectTo(m_peers.rogue.port));
        ui.function->setCurrentIndex(7);
        QStringList many;
        for (int i = 0; i < 124; ++i)
            many << QString::number(i);
        ui.panelText(4)->setText(many.join(','));
        ui.send->click();
        const QString message = QStringLiteral("写入寄存器数量必须在 1–123 之间。");
        QVERIFY(ui.logText().contains(QStringLiteral("ERR ") + message));
        QCOMPARE(ui.summaryChip->text(), QStringLiteral("请求错误"));
        QCOMPARE(ui.summaryChip->property("state").toString(), QStringLiteral("err"));
        QCOMPARE(ui.summaryLabel()->text(), message);
        QVERIFY(ui.send->isEnabled());
        QCOMPARE(ui.state->text(), QStringLiteral("已连接"));
    }

    // How replies come out in the table and the summary. A reply that contradicts the request is
    // an ERR line and a failed chip, and the table keeps what it showed before (the row 1|2).
    void replyRendering_data()
    {
        QTest::addColumn<int>("function");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("rows"); // cells joined by '|'
        QTest::addColumn<QString>("summaryStart");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("state"); // the connection chip afterwards
        const QString connected = QStringLiteral("已连接");
        const QString failed = QStringLiteral("请求错误");
        const QStringList untouched{"1|2"};
        QTest::newRow("10 coils, byte count 2") << 0 << 0 << 10
            << QStringList{"0|ON|0", "1|OFF|1", "2|ON|2", "3|OFF|3", "4|ON|4", "5|OFF|5", "6|ON|6", "7|OFF|7", "8|ON|8", "9|OFF|9"}
            << QStringLiteral("读线圈 (01) · 10 点 · ") << QStringLiteral("成功") << connected;
        QTest::newRow("register 0x00FF") << 2 << 255 << 1 << QStringList{"255|255|255|0x00FF"}
            << QStringLiteral("读保持寄存器 (03) · 1 个寄存器 · 3 B · ") << QStringLiteral("成功") << connected;
        QTest::newRow("register 0xFF38 is -200") << 3 << 65336 << 1 << QStringList{"65336|65336|-200|0xFF38"}
            << QStringLiteral("读输入寄存器 (04) · 1 个寄存器 · 3 B · ") << QStringLiteral("成功") << connected;
        QTest::newRow("addresses past 65535") << 2 << 65535 << 3
            << QStringList{"65535|65535|-1|0xFFFF", "65536|0|0|0x0000", "65537|1|1|0x0001"}
            << QStringLiteral("读保持寄存器 (03) · 3 个寄存器 · 7 B · ") << QStringLiteral("成功") << connected;
        QTest::newRow("coil echo ON") << 4 << 5 << 1 << QStringList{"5|ON|0xFF00"}
            << QStringLiteral("写单线圈成功 · 地址 5 · ") << QStringLiteral("成功") << connected;
        QTest::newRow("exception 02") << 2 << int(ExceptionBase + 2) << 1 << untouched
            << QStringLiteral("读保持寄存器 (03) · 异常码 0x02（非法数据地址）") << QStringLiteral("失败") << connected;
        QTest::newRow("exception 0B") << 0 << int(ExceptionBase + 11) << 1 << untouched
            << QStringLiteral("读线圈 (01) · 异常码 0x0B（网关目标设备无响应）") << QStringLiteral("失败") << connected;

        QTest::newRow("other unit id") << 2 << int(OtherUnit) << 4 << untouched
            << QStringLiteral("响应站号 2 与请求站号 1 不符。") << failed << connected;
        QTest::newRow("10 coils, byte count 1") << 0 << int(BitByteCountShort) << 10 << untouched
            << QStringLiteral("响应字节数 1 与请求数量不符，应为 2。") << failed << connected;
        QTest::newRow("10 inputs, 2 announced, 1 carried") << 1 << int(BitDataShort) << 10 << untouched
            << QStringLiteral("响应数据长度与字节数不符：声明 2 字节，实际 1 字节。") << failed << connected;
        QTest::newRow("2 registers for 3") << 2 << int(RegistersFewer) << 3 << untouched
            << QStringLiteral("响应字节数 4 与请求数量不符，应为 6。") << failed << connected;
        QTest::newRow("5 registers for 3") << 3 << int(RegistersMore) << 3 << untouched
            << QStringLiteral("响应字节数 10 与请求数量不符，应为 6。") << failed << connected;
        QTest::newRow("truncated registers") << 2 << int(TruncatedData) << 2 << untouched
            << QStringLiteral("响应数据长度与字节数不符：声明 4 字节，实际 2 字节。") << failed << connected;
        QTest::newRow("empty read data") << 2 << int(FunctionByteOnly) << 1 << untouched
            << QStringLiteral("响应数据长度 0 字节，应为 3 字节。") << failed << connected;
        QTest::newRow("empty write echo") << 4 << int(FunctionByteOnly) << 1 << untouched
            << QStringLiteral("响应数据长度 0 字节，应为 4 字节。") << failed << connected;
        QTest::newRow("coil echo 0x1234") << 4 << int(EchoValue1234) << 1 << untouched
            << QStringLiteral("写入回显与请求不符：地址 136、值 0x1234，请求为地址 136、值 0xFF00。") << failed << connected;
        QTest::newRow("register echo, other address") << 5 << int(EchoAddressPlusOne) << 1 << untouched
            << QStringLiteral("写入回显与请求不符：地址 165、值 0x0000，请求为地址 164、值 0x0000。") << failed << connected;
        QTest::newRow("multi-register echo, other quantity") << 7 << int(EchoValuePlusOne) << 1 << untouched
            << QStringLiteral("写入回显与请求不符：起始 165、数量 4，请求为起始 165、数量 3。") << failed << connected;
        QTest::newRow("exception without code") << 2 << int(BareException) << 1 << untouched
            << QStringLiteral("异常响应缺少异常码。") << failed << connected;
        QTest::newRow("byte count 0xFF, 255 data bytes") << 2 << int(ByteCountFF) << 3 << untouched
            << QStringLiteral("收到非法 MBAP 长度：258，数据流无法再分帧，连接已关闭。") << failed
            << QStringLiteral("连接已断开");
        QTest::newRow("MBAP length 255") << 2 << int(Length255) << 1 << untouched
            << QStringLiteral("收到非法 MBAP 长度：255，数据流无法再分帧，连接已关闭。") << failed
            << QStringLiteral("连接已断开");
    }

    void replyRendering()
    {
        CV_REQUIRE(m_peers.rogueUp, m_peers.why);
        QFETCH(int, function);
        QFETCH(int, address);
        QFETCH(int, count);
        QFETCH(QStringList, rows);
        QFETCH(QString, summaryStart);
        QFETCH(QString, chip);
        QFETCH(QString, state);
        Ui ui;
        QVERIFY(ui.connectTo(m_peers.rogue.port));
        // A known table first, so that a reply that must leave it alone can be seen doing so.
        ui.table->setRowCount(1);
        ui.table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("1")));
        ui.table->setItem(0, 1, new QTableWidgetItem(QStringLiteral("2")));
        ui.function->setCurrentIndex(function);
        if (function < 4) {
            ui.readAddress->setValue(address);
            ui.readCount->setValue(count);
        } else {
            ui.panelAddress(function - 3)->setValue(address);
        }
        ui.send->click();
        QVERIFY(TestSupport::waitFor([&] { return ui.summaryChip->text() != QStringLiteral("进行中"); }, 10000));
        QCOMPARE(ui.summaryChip->text(), chip);
        QCOMPARE(ui.summaryChip->property("state").toString(),
                 chip == QStringLiteral("成功") ? QStringLiteral("ok") : QStringLiteral("err"));
        QVERIFY2(ui.summaryLabel()->text().startsWith(summaryStart), qPrintable(ui.summaryLabel()->text()));
        QCOMPARE(ui.table->rowCount(), rows.size());
        for (int r = 0; r < rows.size(); ++r)
            QCOMPARE(ui.row(r).join('|'), rows.at(r));
        if (chip != QStringLiteral("成功"))
            QVERIFY(ui.waitLog(QStringLiteral("ERR ") + summaryStart));
        QVERIFY(TestSupport::waitFor([&] { return ui.state->text() == state; }, 10000));
        QVERIFY(ui.send->isEnabled() == (state == QStringLiteral("已连接")));
    }

    // A slave that sends 10,000 frames with a stale id before the answer, into a log that is
    // already full: the answer is shown in time, the frames left out of the log are counted in one
    // line, and none of the page's own lines is lost.
    void staleFloodIntoFullLog()
    {
        CV_REQUIRE(m_peers.rogueUp, m_peers.why);
        Ui ui;
        for (int i = 0; i < UiKit::LogView::MaxBlocks; ++i)
            ui.log->append(UiKit::LogKind::INFO, QStringLiteral("line %1").arg(i));
        QVERIFY(ui.connectTo(m_peers.rogue.port));
        ui.function->setCurrentIndex(2);
        ui.readAddress->setValue(StaleFlood);
        ui.readCount->setValue(1);
        ui.tabs->setCurrentIndex(1);
        QVERIFY(ui.sendAndWait(20000));
        QCOMPARE(ui.summaryChip->text(), QStringLiteral("成功"));
        QCOMPARE(ui.row(0), (QStringList{"150", "150", "150", "0x0096"}));
        // The summary is a page line queued behind the frames still being written: in a slow
        // (sanitizer) build the backlog takes several seconds to drain.
        const QString summary = ui.summaryLabel()->text();
        QVERIFY(ui.waitLog(QStringLiteral("OK ") + summary, 60000));
        QVERIFY(ui.waitLog(QStringLiteral("日志写入跟不上，已略过 "), 60000));
        QVERIFY(ui.logText().contains(QStringLiteral("已连接 127.0.0.1:%1，站号 1。").arg(m_peers.rogue.port)));
        QCOMPARE(ui.logCount(QStringLiteral("WARN Modbus 请求超时")), 0);
        // The page goes on working normally.
        ui.readAddress->setValue(3);
        QVERIFY(ui.sendAndWait());
        QCOMPARE(ui.row(0), (QStringList{"3", "3", "3", "0x0003"}));
    }

    // Every address field takes "0x" hexadecimal, as the page's hint says.
    void hexAddresses_data()
    {
        QTest::addColumn<int>("function");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pdu"); // what reaches the slave after the MBAP header and unit
        QTest::newRow("read 0x10") << 2 << "0x10" << "0300100001";
        QTest::newRow("read 0X1f") << 2 << "0X1f" << "03001f0001";
        QTest::newRow("read decimal 10") << 2 << "10" << "03000a0001";
        QTest::newRow("read 0x1g: the g is refused") << 2 << "0x1g" << "0300010001";
        QTest::newRow("read 70000: the last 0 is refused") << 2 << "70000" << "031b580001";
        QTest::newRow("coil 0xFFFF") << 4 << "0xFFFF" << "05ffffff00";
        QTest::newRow("register 0x20") << 5 << "0x20" << "0600200000";
        QTest::newRow("coils 0x0A") << 6 << "0x0A" << "0f000a0004010d";
        QTest::newRow("registers 0x0b") << 7 << "0x0b" << "10000b000306006400c8012c";
    }

    void hexAddresses()
    {
        CV_REQUIRE(m_peers.rogueUp, m_peers.why);
        QFETCH(int, function);
        QFETCH(QString, typed);
        QFETCH(QString, pdu);
        Ui ui;
        QVERIFY(ui.connectTo(m_peers.rogue.port));
        ui.function->setCurrentIndex(function);
        ui.readCount->setValue(1);
        QSpinBox *address = function < 4 ? ui.readAddress : ui.panelAddress(function - 3);
        address->setValue(0);
        address->selectAll();
        QTest::keyClicks(address, typed);
        QVERIFY(ui.sendAndWait());
        QCOMPARE(m_peers.rogue.requests().last().mid(14), pdu);
        QCOMPARE(ui.summaryChip->text(), QStringLiteral("成功"));
    }

    // In another language the texts the page sets while it works are shown translated at once,
    // not first in Chinese until the window's retranslation pass comes round.
    void runtimeTextsTranslatedWhenSet()
    {
        CV_REQUIRE(m_peers.rogueUp, m_peers.why);
        I18n::loadLanguages();
        I18n::setLanguage(QStringLiteral("en"), false);
        struct Back
        {
            ~Back() { I18n::setLanguage(QStringLiteral("zh_CN"), false); }
        } back;
        Ui ui;
        ui.host->setText(QStringLiteral("127.0.0.1"));
        ui.port->setValue(m_peers.rogue.port);
        ui.connect->click();
        QCOMPARE(ui.state->text(), QStringLiteral("Connecting…"));
        QVERIFY(TestSupport::waitFor([&] { return ui.send->isEnabled(); }, 10000));
        QCOMPARE(ui.state->text(), QStringLiteral("Connected"));
        QCOMPARE(ui.connect->text(), QStringLiteral("Disconnect"));
        ui.function->setCurrentIndex(2);
        ui.readAddress->setValue(0);
        ui.readCount->setValue(10);
        ui.send->click();
        QCOMPARE(ui.summaryChip->text(), QStringLiteral("Pending"));
        QVERIFY(TestSupport::waitFor([&] { return ui.send->isEnabled(); }, 10000));
        QCOMPARE(ui.summaryChip->text(), QStringLiteral("OK"));
        QVERIFY2(ui.summaryLabel()->text().contains(QStringLiteral("10 registers")), qPrintable(ui.summaryLabel()->text()));
        QCOMPARE(ui.headers(), (QStringList{"Address", "Decimal", "Signed", "HEX"}));

        ui.function->setCurrentIndex(0);
        QVERIFY(ui.sendAndWait());
        QCOMPARE(ui.headers(), (QStringList{"Address", "State", "Bit"}));
        QCOMPARE(ui.row(0), (QStringList{"0", I18n::tr(QStringLiteral("ON")), "0"}));

        ui.readAddress->setValue(OtherUnit);
        QVERIFY(ui.sendAndWait());
        QCOMPARE(ui.summaryChip->text(), I18n::tr(QStringLiteral("请求错误")));
        QVERIFY(!ui.summaryLabel()->text().contains(QStringLiteral("站号")));

        ui.connect->click();
        QVERIFY(TestSupport::waitFor([&] { return !ui.send->isEnabled() && ui.connect->isEnabled(); }, 10000));
        QCOMPARE(ui.connect->text(), QStringLiteral("Connect"));
        QCOMPARE(ui.state->text(), I18n::tr(QStringLiteral("连接已断开")));
        QVERIFY(ui.state->text() != QStringLiteral("连接已断开"));
    }

    void requestTimeoutShown()
    {
        CV_REQUIRE(m_peers.rogueUp, m_peers.why);
        Ui ui;
        QVERIFY(ui.connectTo(m_peers.rogue.port));
        ui.function->setCurrentIndex(2);
        ui.readAddress->setValue(Silence);
        ui.send->click();
        QCOMPARE(ui.summaryChip->text(), QStringLiteral("进行中"));
        QCOMPARE(ui.summaryLabel()->text(), QStringLiteral("等待从站响应…"));
        QVERIFY(!ui.send->isEnabled());
        QVERIFY(TestSupport::waitFor([&] { return ui.send->isEnabled(); }, 10000));
        QCOMPARE(ui.summaryChip->text(), QStringLiteral("失败"));
        QCOMPARE(ui.summaryLabel()->text(), QStringLiteral("从站响应超时（3 秒），请检查站号、网络或设备状态。"));
        QVERIFY(ui.logText().contains(QStringLiteral("WARN Modbus 请求超时（3 秒）。")));
        QCOMPARE(ui.state->text(), QStringLiteral("已连接"));
    }

    void polling()
    {
        CV_REQUIRE(m_peers.rogueUp, m_peers.why);
        Ui ui;
        QVERIFY(ui.connectTo(m_peers.rogue.port));
        ui.function->setCurrentIndex(2);
        ui.readAddress->setValue(3);
        ui.readCount->setValue(2);
        ui.pollInterval()->setValue(200);
        ui.tabs->setCurrentIndex(1);
        ui.poll->setChecked(true);
        QVERIFY(ui.logText().contains(QStringLiteral("INFO 自动轮询已开启，间隔 200 ms。")));
        QCOMPARE(ui.summaryLabel()->text(), QStringLiteral("等待从站响应…")); // the first request goes out at once
        QVERIFY(TestSupport::waitFor([&] { return ui.logCount(QStringLiteral("OK 读保持寄存器 (03)")) >= 4; }, 10000));
        QCOMPARE(ui.tabs->currentIndex(), 1); // polling leaves the log in view
        QCOMPARE(ui.row(1), (QStringList{"4", "4", "4", "0x0004"}));

        ui.pollInterval()->setValue(300);
        QVERIFY(ui.pollTimer()->isActive());
        QCOMPARE(ui.pollTimer()->interval(), 300);

        ui.function->setCurrentIndex(4);
        QVERIFY(!ui.poll->isChecked());
        QVERIFY(!ui.poll->isEnabled());
        QVERIFY(!ui.pollTimer()->isActive());
        QVERIFY(ui.logText().contains(QStringLiteral("INFO 自动轮询已停止。")));
        const int sent = ui.logCount(QStringLiteral("TX · "));
        QTest::qWait(700);
        QCOMPARE(ui.logCount(QStringLiteral("TX · ")), sent);

        // Without polling the interval only changes its value.
        ui.pollInterval()->setValue(500);
        QVERIFY(!ui.pollTimer()->isActive());
    }

    // A slow slave: ticks that find a request in flight are skipped without a word.
    void pollSkipsWhileInFlight()
    {
        CV_REQUIRE(m_peers.rogueUp, m_peers.why);
        Ui ui;
        QVERIFY(ui.connectTo(m_peers.rogue.port));
        ui.function->setCurrentIndex(2);
        ui.readAddress->setValue(SplitReply); // each answer takes 0.3 s
        ui.readCount->setValue(1);
        ui.pollInterval()->setValue(200);
        ui.poll->setChecked(true);
        QVERIFY(TestSupport::waitFor([&] { return ui.logCount(QStringLiteral("OK 读保持寄存器 (03)")) >= 4; }, 15000));
        ui.poll->setChecked(false);
        QVERIFY(TestSupport::waitFor([&] { return ui.send->isEnabled(); }, 10000));
        QCOMPARE(ui.logCount(QStringLiteral("WARN ")), 0);
        QCOMPARE(ui.logCount(QStringLiteral("ERR ")), 0);
        QCOMPARE(ui.logCount(QStringLiteral("TX · ")), ui.logCount(QStringLiteral("RX · ")));

        // Switching polling on while a request is still out skips the immediate send, with a word.
        ui.readAddress->setValue(Silence);
        ui.send->click();
        ui.poll->setChecked(true);
        QVERIFY(ui.logText().contains(QStringLiteral("WARN 上一条请求仍在等待响应，已跳过。")));
        ui.poll->setChecked(false);
    }

    void connectionStates()
    {
        CV_REQUIRE(m_peers.rogueUp, m_peers.why);
        Ui ui;
        QVERIFY(QTest::qWaitForWindowActive(ui.page.get()));
        ui.connect->setFocus();
        ui.host->setText(QStringLiteral("   "));
        const QString before = ui.logText();
        ui.connect->click();
        QVERIFY(ui.host->hasFocus());
        QCOMPARE(ui.state->text(), QStringLiteral("未连接"));
        QCOMPARE(ui.logText(), before);

        // Refused.
        ui.host->setText(QStringLiteral("127.0.0.1"));
        ui.port->setValue(TestSupport::freePort());
        ui.connect->click();
        QVERIFY(!ui.connect->isEnabled());
        QVERIFY(!ui.host->isEnabled());
        QVERIFY(TestSupport::waitFor([&] { return ui.state->text() == QStringLiteral("连接失败"); }, 10000));
        QCOMPARE(ui.state->property("state").toString(), QStringLiteral("err"));
        QVERIFY(ui.logText().contains(QStringLiteral("ERR ")));
        QVERIFY(ui.connect->isEnabled());
        QVERIFY(ui.host->isEnabled());
        QVERIFY(ui.port->isEnabled());

        // Connected, then our own disconnect.
        QVERIFY(ui.connectTo(m_peers.rogue.port));
        QCOMPARE(ui.connect->text(), QStringLiteral("断开"));
        QVERIFY(!ui.host->isEnabled());
        QVERIFY(ui.unit->isEnabled());
        QVERIFY(ui.send->isEnabled());
        ui.connect->click();
        QVERIFY(TestSupport::waitFor([&] { return ui.state->text() == QStringLiteral("连接已断开"); }, 10000));
        QCOMPARE(ui.state->property("state").toString(), QStringLiteral("idle"));
        QVERIFY(ui.logText().contains(QStringLiteral("SYS Modbus TCP 连接已断开。")));
        QCOMPARE(ui.connect->text(), QStringLiteral("连接"));
        QVERIFY(!ui.send->isEnabled());

        // The slave hangs up while polling: polling ends with the connection.
        QVERIFY(ui.connectTo(m_peers.rogue.port));
        ui.unit->setValue(9);
        ui.function->setCurrentIndex(2);
        ui.readAddress->setValue(CloseConnection);
        ui.poll->setChecked(true);
        QVERIFY(TestSupport::waitFor([&] { return ui.state->text() == QStringLiteral("连接已断开"); }, 10000));
        QVERIFY(!ui.poll->isChecked());
        QVERIFY(!ui.poll->isEnabled());
        QVERIFY(!ui.pollTimer()->isActive());
        QVERIFY(ui.host->isEnabled());
        QCOMPARE(m_peers.rogue.requests().last().mid(12, 2), QStringLiteral("09")); // the unit id given on send
    }

    void connectTimesOut()
    {
        CV_REQUIRE(m_peers.rogueUp, m_peers.why);
        // A listener whose accept queue is full: the connect neither succeeds nor fails.
        TestSupport::PeerProcess stuck;
        const quint16 port = TestSupport::freePort();
        QVERIFY(stuck.start(TestSupport::python3(), {scriptPath(QStringLiteral("modbus_rogue.py")), QString::number(port),
                                                     QStringLiteral("--stuck")}));
        QVERIFY(stuck.waitForLog("stuck listening", 20000));
        QTcpSocket filler;
        filler.connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY(filler.waitForConnected(5000));

        Ui ui;
        ui.host->setText(QStringLiteral("127.0.0.1"));
        ui.port->setValue(port);
        ui.connect->click();
        QCOMPARE(ui.state->text(), QStringLiteral("连接中…"));
        QCOMPARE(ui.state->property("state").toString(), QStringLiteral("info"));
        QVERIFY(TestSupport::waitFor([&] { return ui.state->text() != QStringLiteral("连接中…"); }, 15000));
        QCOMPARE(ui.state->text(), QStringLiteral("连接超时（5 秒）"));
        QCOMPARE(ui.state->property("state").toString(), QStringLiteral("err"));
        QVERIFY(ui.connect->isEnabled());
        QVERIFY(ui.host->isEnabled());
        QVERIFY(!ui.send->isEnabled());
        QCOMPARE(ui.logCount(QStringLiteral("ERR ")), 0);
        stuck.stop();
    }

    void settingsRoundTrip()
    {
        {
            Ui ui;
            ui.host->setText(QStringLiteral("10.1.2.3"));
            ui.port->setValue(1502);
            ui.unit->setValue(7);
            ui.function->setCurrentIndex(3);
            ui.readAddress->setValue(40);
            ui.readCount->setValue(100);
            ui.panelAddress(1)->setValue(11);
            ui.coilValue()->setCurrentIndex(1);
            ui.panelAddress(2)->setValue(12);
            ui.panelText(2)->setText(QStringLiteral("0x00FF"));
            ui.panelAddress(3)->setValue(13);
            ui.panelText(3)->setText(QStringLiteral("0,1"));
            ui.panelAddress(4)->setValue(14);
            ui.panelText(4)->setText(QStringLiteral("7,8,9"));
            ui.pollInterval()->setValue(2500);
            ui.page->saveState();
        }
        const QString g = QStringLiteral("modbus");
        QCOMPARE(UiState::readString(g, "host", {}), QStringLiteral("10.1.2.3"));
        QCOMPARE(UiState::readInt(g, "function", -1), 3);
        QCOMPARE(UiState::readInt(g, "coilValue", -1), 1);
        QCOMPARE(UiState::readString(g, "multiRegisterValues", {}), QStringLiteral("7,8,9"));
        QCOMPARE(UiState::readInt(g, "pollInterval", -1), 2500);
        {
            Ui ui;
            ui.page->restoreState();
            QCOMPARE(ui.host->text(), QStringLiteral("10.1.2.3"));
            QCOMPARE(ui.port->value(), 1502);
            QCOMPARE(ui.unit->value(), 7);
            QCOMPARE(ui.function->currentIndex(), 3);
            QCOMPARE(ui.panels->currentIndex(), 0);
            QCOMPARE(ui.readAddress->value(), 40);
            QCOMPARE(ui.readCount->value(), 100);
            QCOMPARE(ui.readCount->maximum(), 125);
            QCOMPARE(ui.panelAddress(1)->value(), 11);
            QCOMPARE(ui.coilValue()->currentIndex(), 1);
            QCOMPARE(ui.panelAddress(2)->value(), 12);
            QCOMPARE(ui.panelText(2)->text(), QStringLiteral("0x00FF"));
            QCOMPARE(ui.panelAddress(3)->value(), 13);
            QCOMPARE(ui.panelText(3)->text(), QStringLiteral("0,1"));
            QCOMPARE(ui.panelAddress(4)->value(), 14);
            QCOMPARE(ui.panelText(4)->text(), QStringLiteral("7,8,9"));
            QCOMPARE(ui.pollInterval()->value(), 2500);
        }
        // Out-of-range indexes and empty texts leave the fields as they are.
        UiState::writeValue(g, "function", 99);
        UiState::writeValue(g, "coilValue", -1);
        UiState::writeValue(g, "host", QString());
        UiState::writeValue(g, "registerValue", QString());
        {
            Ui ui;
            ui.page->restoreState();
            QCOMPARE(ui.function->currentIndex(), 0);
            QCOMPARE(ui.coilValue()->currentIndex(), 0);
            QCOMPARE(ui.host->text(), QStringLiteral("127.0.0.1"));
            QCOMPARE(ui.panelText(2)->text(), QStringLiteral("0"));
            QCOMPARE(ui.readCount->value(), 100);
        }
    }
};

CV_TEST_MAIN(TestModbusPage)
#include "tst_modbuspage.moc"
