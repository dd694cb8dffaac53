#include "i18n.h"
#include "porthistory.h"
#include "portpeers.h"
#include "porttestpage.h"
#include "testsupport.h"
#include "uistate.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QTcpServer>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

using namespace PortPeers;

namespace {

const QString kGroup = QStringLiteral("porttest");

template <typename T>
T *byId(QWidget *root, const char *id)
{
    T *w = TestSupport::findByTestId<T>(root, QString::fromLatin1(id));
    if (!w)
        qFatal("no widget with testId %s", id);
    return w;
}

// The page with handles on the controls a user touches.
struct Ui
{
    std::unique_ptr<PortTestPage> page{new PortTestPage};
    QLineEdit *host = byId<QLineEdit>(page.get(), "portHost");
    QLineEdit *ports = byId<QLineEdit>(page.get(), "portList");
    QSpinBox *timeout = byId<QSpinBox>(page.get(), "portTimeout");
    QSpinBox *concurrency = byId<QSpinBox>(page.get(), "portConcurrency");
    QPushButton *start = byId<QPushButton>(page.get(), "portStart");
    QPushButton *stop = byId<QPushButton>(page.get(), "portStop");
    QCheckBox *onlyOpen = byId<QCheckBox>(page.get(), "portOnlyOpen");
    QTableWidget *table = byId<QTableWidget>(page.get(), "portTable");
    QTreeWidget *history = byId<QTreeWidget>(page.get(), "portHistory");
    QLabel *historyEmpty = byId<QLabel>(page.get(), "portHistoryEmpty");
    QLabel *historyCount = byId<QLabel>(page.get(), "portHistoryCount");
    QPushButton *historyClear = byId<QPushButton>(page.get(), "portHistoryClear");
    QLabel *total = byId<QLabel>(page.get(), "portSumTotal");
    QLabel *open = byId<QLabel>(page.get(), "portSumOpen");
    QLabel *closed = byId<QLabel>(page.get(), "portSumClosed");
    QLabel *error = byId<QLabel>(page.get(), "portSumError");
    QLabel *time = byId<QLabel>(page.get(), "portSumTime");
    QLabel *feedback = byId<QLabel>(page.get(), "portFeedback");

    Ui()
    {
        page->resize(1280, 760);
        page->show();
    }

    // The source text behind the feedback label (shown through the tagged translation).
    QString feedbackSource() const { return feedback->property("cvI18nTextSrc").toString(); }
    bool running() const { return stop->isEnabled(); }
    bool run(const QString &hosts, const QString &portList, int timeoutMs = 800)
    {
        host->setText(hosts);
        ports->setText(portList);
        timeout->setValue(timeoutMs);
        start->click();
        return TestSupport::waitFor([this] { return !running(); }, 30000);
    }
    QString cell(int row, int column) const
    {
        const QTableWidgetItem *item = table->item(row, column);
        return item ? item->text() : QStringLiteral("<none>");
    }
    QString colour(int row, int column) const { return table->item(row, column)->foreground().color().name(); }
    // Row index of a port (the first row showing it).
    int rowOf(int port) const
    {
        for (int r = 0; r < table->rowCount(); ++r)
            if (cell(r, 1) == QString::number(port))
                return r;
        return -1;
    }
    QStringList historyKeys() const
    {
        QStringList keys;
        for (int i = 0; i < history->topLevelItemCount(); ++i)
            keys << history->topLevelItem(i)->data(0, Qt::UserRole + 4).toString();
        return keys;
    }
};

// Picks an entry of the context menu that opens next, by its text.
void chooseInNextMenu(const QString &text)
{
    QTimer::singleShot(0, [text] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *a : menu->actions()) {
            if (a->text() == text) {
                menu->setActiveAction(a);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        }
        menu->close();
    });
}

QString storedHistory()
{
    return UiState::readString(kGroup, QStringLiteral("history"), QString());
}

} // namespace

class TestPortTestPage : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        UiState::settings().remove(QStringLiteral("ui/porttest"));
        UiState::sync();
    }

    void defaults()
    {
        Ui ui;
        QCOMPARE(ui.host->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(ui.ports->text(), QStringLiteral("22,80,443,502,3306,5000,8080"));
        QCOMPARE(ui.timeout->value(), 800);
        QCOMPARE(ui.concurrency->value(), 32);
        QCOMPARE(ui.concurrency->maximum(), 128);
        QVERIFY(ui.start->isEnabled());
        QVERIFY(!ui.stop->isEnabled());
        QVERIFY(ui.table->isColumnHidden(0));
        QVERIFY(ui.history->isHidden());
        QVERIFY(!ui.historyEmpty->isHidden());
        QVERIFY(!ui.historyClear->isEnabled());
        QCOMPARE(ui.feedbackSource(), QStringLiteral("目标支持 192.168.1.20:8038；单个主机最多 4096 个目标。"));
        QCOMPARE(ui.time->text(), QStringLiteral("总耗时 —"));
    }

    // A run over open and closed loopback ports: rows, tiles, feedback, time and history entry.
    void runOneHost()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        ClosedPort closed;
        QVERIFY(closed.isValid());
        Ui ui;
        const QString portList = QStringLiteral("%1,%2").arg(closed.port()).arg(server.serverPort());
        QVERIFY(ui.run(QStringLiteral("127.0.0.1"), portList));

        QCOMPARE(ui.table->rowCount(), 2);
        QVERIFY(ui.table->isColumnHidden(0));
        const int openRow = ui.rowOf(server.serverPort());
        const int closedRow = ui.rowOf(closed.port());
        QCOMPARE(openRow + closedRow, 1); // both rows, in ascending port order
        QCOMPARE(openRow < closedRow, server.serverPort() < closed.port());
        QCOMPARE(ui.cell(openRow, 3), QStringLiteral("开放"));
        QCOMPARE(ui.colour(openRow, 3), QStringLiteral("#15803d"));
        QVERIFY(ui.table->item(openRow, 3)->font().bold());
        QCOMPARE(ui.cell(openRow, 5), QStringLiteral("TCP 连接成功"));
        QVERIFY(ui.cell(openRow, 4).endsWith(QStringLiteral(" ms")));
        QCOMPARE(ui.cell(closedRow, 3), QStringLiteral("已关闭"));
        QCOMPARE(ui.colour(closedRow, 3), QStringLiteral("#64748b"));
        QVERIFY(!ui.table->item(closedRow, 3)->font().bold());
        QCOMPARE(ui.cell(closedRow, 5), QStringLiteral("连接被拒绝"));

        QCOMPARE(ui.total->text(), QStringLiteral("2"));
        QCOMPARE(ui.open->text(), QStringLiteral("1"));
        QCOMPARE(ui.closed->text(), QStringLiteral("1"));
        QCOMPARE(ui.error->text(), QStringLiteral("0"));
        QVERIFY(QRegularExpression(QStringLiteral("^总耗时 \\d+\\.\\d\\d s$")).match(ui.time->text()).hasMatch());
        QCOMPARE(ui.feedbackSource(), QStringLiteral("检测完成：2 个目标，1 个开放。"));
        QVERIFY(ui.start->isEnabled());

        QCOMPARE(ui.history->topLevelItemCount(), 1);
        QTreeWidgetItem *item = ui.history->topLevelItem(0);
        QCOMPARE(item->text(0), QStringLiteral("127.0.0.1"));
        const QString ascending = server.serverPort() < closed.port()
                                      ? QStringLiteral("%1,%2").arg(server.serverPort()).arg(closed.port())
                                      : portList;
        QCOMPARE(item->text(1), ascending);
        QVERIFY(item->toolTip(0).endsWith(QStringLiteral(" · 1/2 个目标开放")));
        QCOMPARE(ui.historyCount->property("cvI18nTextSrc").toString(), QStringLiteral("1 条"));
        QVERIFY(ui.historyEmpty->isHidden());
        const QVector<PortHistoryEntry> stored = PortHistory::fromJson(storedHistory());
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().open, 1);
        QCOMPARE(stored.first().total, 2);

        // The same run again keeps one entry.
        QVERIFY(ui.run(QStringLiteral("127.0.0.1"), portList));
        QCOMPARE(ui.history->topLevelItemCount(), 1);
    }

    void runSeveralHosts()
    {
        ClosedPort closed;
        QVERIFY(closed.isValid());
        Ui ui;
        const QString port = QString::number(closed.port());
        QVERIFY(ui.run(QStringLiteral("127.0.0.2\n127.0.0.3;;127.0.0.2"), port));
        QCOMPARE(ui.table->rowCount(), 2);
        QVERIFY(!ui.table->isColumnHidden(0));
        QCOMPARE(ui.cell(0, 0), QStringLiteral("127.0.0.2"));
        QCOMPARE(ui.cell(1, 0), QStringLiteral("127.0.0.3"));
        QCOMPARE(ui.closed->text(), QStringLiteral("2"));
        QTreeWidgetItem *item = ui.history->topLevelItem(0);
        QCOMPARE(item->text(0), QStringLiteral("2 个主机"));
        QCOMPARE(item->data(0, Qt::UserRole + 3).toString(),
                 QStringLiteral("127.0.0.2:%1; 127.0.0.3:%1").arg(port));

        // A double-click copies the row's target.
        emit ui.table->cellDoubleClicked(1, 3);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("127.0.0.3:%1").arg(port));
        QCOMPARE(ui.feedbackSource(), QStringLiteral("已复制 127.0.0.3:%1").arg(port));
    }

    void timeoutAndStop()
    {
        StalledListener stalled;
        QVERIFY(stalled.isValid());
        Ui ui;
        ui.concurrency->setValue(1);
        ui.onlyOpen->setChecked(true);
        ui.host->setText(QStringLiteral("127.0.0.1:%1; 127.0.0.2:7-9").arg(stalled.port()));
        ui.timeout->setValue(10000);
        ui.start->click();
        QVERIFY(ui.running());
        QVERIFY(!ui.start->isEnabled());
        QCOMPARE(ui.feedbackSource(), QStringLiteral("正在检测 2 个主机 / 4 个目标…"));
        QCOMPARE(ui.time->text(), QStringLiteral("扫描中…"));
        // Waiting rows stay shown under the only-open filter.
        for (int r = 0; r < 4; ++r)
            QVERIFY(!ui.table->isRowHidden(r));
        // A second start while running changes nothing.
        ui.host->setText(QStringLiteral("127.0.0.5"));
        ui.start->click();
        emit ui.host->returnPressed();
        QCOMPARE(ui.table->rowCount(), 4);
        QCOMPARE(ui.history->topLevelItemCount(), 1);

        TestSupport::spin(200);
        ui.stop->click();
        QVERIFY(!ui.running());
        QVERIFY(ui.start->isEnabled());
        QCOMPARE(ui.cell(0, 3), QStringLiteral("错误"));
        QCOMPARE(ui.cell(0, 5), QStringLiteral("已取消"));
        QVERIFY(ui.cell(0, 4).endsWith(QStringLiteral(" ms")));
        for (int r = 1; r < 4; ++r) {
            QCOMPARE(ui.cell(r, 3), QStringLiteral("已取消"));
            QCOMPARE(ui.colour(r, 3), QStringLiteral("#94a3b8"));
            QCOMPARE(ui.cell(r, 4), QStringLiteral("—"));
            QCOMPARE(ui.cell(r, 5), QStringLiteral("扫描被手动停止"));
        }
        for (int r = 0; r < 4; ++r)
            QVERIFY(ui.table->isRowHidden(r));
        ui.onlyOpen->setChecked(false);
        for (int r = 0; r < 4; ++r)
            QVERIFY(!ui.table->isRowHidden(r));
        QCOMPARE(ui.total->text(), QStringLiteral("4"));
        QCOMPARE(ui.error->text(), QStringLiteral("0"));
        QVERIFY(ui.time->text().startsWith(QStringLiteral("已停止 · ")));
        QCOMPARE(ui.feedbackSource(), QStringLiteral("扫描已停止。"));
        TestSupport::spin(300);
        QCOMPARE(ui.cell(0, 5), QStringLiteral("已取消"));

        // A short time limit ends the stalled probe as Timeout.
        QVERIFY(ui.run(QStringLiteral("127.0.0.1:%1").arg(stalled.port()), QString(), 150));
        QCOMPARE(ui.cell(0, 3), QStringLiteral("超时"));
        QCOMPARE(ui.colour(0, 3), QStringLiteral("#b45309"));
        QCOMPARE(ui.cell(0, 5), QStringLiteral("连接超时（150 ms）"));
        QCOMPARE(ui.error->text(), QStringLiteral("1"));
    }

    // In English, the status and note cells read English as soon as they are set (no
    // retranslation pass runs here), and the status column is wide enough for them.
    void cellsTranslatedWhenSet()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        ClosedPort closed;
        QVERIFY(closed.isValid());
        I18n::loadLanguages();
        I18n::setLanguage(QStringLiteral("en"), false);
        Ui ui;
        const bool done = ui.run(QStringLiteral("127.0.0.1"), QStringLiteral("%1,%2").arg(server.serverPort()).arg(closed.port()));
        const int open = ui.rowOf(server.serverPort());
        const int refused = ui.rowOf(closed.port());
        const QString openText = ui.cell(open, 3);
        const QString refusedText = ui.cell(refused, 3);
        const QString refusedNote = ui.cell(refused, 5);
        auto fits = [&](int row) {
            return ui.table->columnWidth(3) >= ui.table->sizeHintForIndex(ui.table->model()->index(row, 3)).width();
        };
        const bool wide = TestSupport::waitFor([&] { return fits(open) && fits(refused); }, 5000);
        I18n::setLanguage(QStringLiteral("zh_CN"), false);
        QVERIFY(done);
        QCOMPARE(openText, I18n::translate(QStringLiteral("开放"), QStringLiteral("en")));
        QCOMPARE(refusedText, I18n::translate(QStringLiteral("已关闭"), QStringLiteral("en")));
        QCOMPARE(refusedNote, I18n::translate(QStringLiteral("连接被拒绝"), QStringLiteral("en")));
        QVERIFY(openText != QStringLiteral("开放") && refusedNote != QStringLiteral("连接被拒绝"));
        QVERIFY(wide);
        // Back in Chinese, the in-place retranslation finds the sources again.
        I18n::translateWidgetTree(ui.page.get());
        QCOMPARE(ui.cell(refused, 3), QStringLiteral("已关闭"));
        QCOMPARE(ui.cell(refused, 5), QStringLiteral("连接被拒绝"));
    }

    void onlyOpenFilter()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        ClosedPort closed;
        QVERIFY(closed.isValid());
        Ui ui;
        ui.onlyOpen->setChecked(true);
        QVERIFY(ui.run(QStringLiteral("127.0.0.1"), QStringLiteral("%1,%2").arg(server.serverPort()).arg(closed.port())));
        QVERIFY(!ui.table->isRowHidden(ui.rowOf(server.serverPort())));
        QVERIFY(ui.table->isRowHidden(ui.rowOf(closed.port())));
        ui.onlyOpen->setChecked(false);
        QVERIFY(!ui.table->isRowHidden(ui.rowOf(closed.port())));
        ui.onlyOpen->setChecked(true);
        QVERIFY(ui.table->isRowHidden(ui.rowOf(closed.port())));
    }

    void noTargets_data()
    {
        QTest::addColumn<QString>("hosts");
        QTest::addColumn<QString>("ports");
        QTest::addColumn<QString>("feedback");
        QTest::addColumn<bool>("focusPorts");
        QTest::newRow("empty") << "" << "22" << QStringLiteral("请输入要检测的目标，例如 192.168.1.20:8038。") << false;
        QTest::newRow("no ports") << "srv" << "" << QStringLiteral("目标 srv 缺少端口，请写成 srv:8038。") << true;
        QTest::newRow("nothing parsed") << ";;" << "22"
                                        << QStringLiteral("没有解析到有效目标，请写成 192.168.1.20:8038 这种形式。") << false;
    }
    void noTargets()
    {
        QFETCH(QString, hosts);
        QFETCH(QString, ports);
        QFETCH(QString, feedback);
        QFETCH(bool, focusPorts);
        Ui ui;
        ui.page->activateWindow();
        ui.start->setFocus();
        ui.host->setText(hosts);
        ui.ports->setText(ports);
        ui.start->click();
        QVERIFY(!ui.running());
        QCOMPARE(ui.feedbackSource(), feedback);
        QCOMPARE(ui.page->focusWidget(), focusPorts ? ui.ports : ui.host);
        QCOMPARE(ui.table->rowCount(), 0);
        QCOMPARE(ui.history->topLevelItemCount(), 0);
    }

    // More targets than a run takes: exactly 4096 rows, and the feedback says the rest was left out.
    void targetLimit()
    {
        Ui ui;
        ui.concurrency->setValue(1); // stopped at once: only port 1 is ever tried
        ui.host->setText(QStringLiteral("127.0.0.2"));
        ui.ports->setText(QStringLiteral("1-65535"));
        ui.start->click();
        QVERIFY(ui.running());
        QCOMPARE(ui.table->rowCount(), 4096);
        QCOMPARE(ui.feedbackSource(), QStringLiteral("正在检测 4096 个目标…（超出上限 4096，其余已略去）"));
        QCOMPARE(ui.history->topLevelItem(0)->text(1), QStringLiteral("1,2,3,4,5,6,7,8, …"));
        ui.stop->click();

        // A history entry of more than eight ports gives back only the first eight.
        ui.history->itemClicked(ui.history->topLevelItem(0), 0);
        QCOMPARE(ui.host->text(), QStringLiteral("127.0.0.2"));
        QCOMPARE(ui.ports->text(), QStringLiteral("1,2,3,4,5,6,7,8, …"));
        QCOMPARE(ui.feedbackSource(), QStringLiteral("已填入历史：127.0.0.2 · 1,2,3,4,5,6,7,8, …"));
    }

    // A thousand rows fill in, are retranslated in place and get their columns fitted without the
    // window freezing (the header's own fitting measures the rows again on every cell change).
    void largeRunStaysResponsive()
    {
        std::vector<std::unique_ptr<ClosedPort>> closed;
        QStringList ports;
        for (int i = 0; i < 1000; ++i) {
            closed.push_back(std::make_unique<ClosedPort>());
            QVERIFY(closed.back()->isValid());
            ports << QString::number(closed.back()->port());
        }
        Ui ui;
        ui.concurrency->setValue(128);
        // Closed ports answer at once; the long limit only keeps a slow (sanitizer) build from
        // turning answers that wait behind a thousand row updates into timeouts.
        QVERIFY(ui.run(QStringLiteral("127.0.0.1"), ports.join(QLatin1Char(',')), 5000));
        QCOMPARE(ui.table->rowCount(), 1000);
        QCOMPARE(ui.closed->text(), QStringLiteral("1000"));
        I18n::translateWidgetTree(ui.page.get());
        QCOMPARE(ui.cell(999, 3), QStringLiteral("已关闭"));
        // A cell that grows gets its column widened.
        ui.table->setColumnWidth(4, 5);
        const QString wide = QStringLiteral("123456789 ms");
        ui.table->item(0, 4)->setText(wide);
        const int needed = ui.table->fontMetrics().horizontalAdvance(wide);
        QVERIFY(TestSupport::waitFor([&] { return ui.table->columnWidth(4) > needed; }, 5000));
    }

    void pasteLines()
    {
        Ui ui;
        ui.host->clear();
        ui.host->setFocus();
        QApplication::clipboard()->setText(QStringLiteral(" 127.0.0.2:80 \r\n\r\n  \n127.0.0.3\n"));
        QTest::keySequence(ui.host, QKeySequence::Paste);
        QCOMPARE(ui.host->text(), QStringLiteral("127.0.0.2:80; 127.0.0.3"));

        // A single line is an ordinary paste, here over a selection.
        ui.host->selectAll();
        QApplication::clipboard()->setText(QStringLiteral("127.0.0.4"));
        QTest::keySequence(ui.host, QKeySequence::Paste);
        QCOMPARE(ui.host->text(), QStringLiteral("127.0.0.4"));
    }

    void historyUseAndMenu()
    {
        ClosedPort closed;
        QVERIFY(closed.isValid());
        Ui ui;
        const QString port = QString::number(closed.port());
        // 127.0.0.2 takes the ports field's port, 127.0.0.3 has its own.
        QVERIFY(ui.run(QStringLiteral("127.0.0.2; 127.0.0.3:") + port, port));
        QVERIFY(ui.run(QStringLiteral("127.0.0.4"), port));
        QCOMPARE(ui.history->topLevelItemCount(), 2);
        QCOMPARE(ui.history->topLevelItem(0)->text(0), QStringLiteral("127.0.0.4"));

        // An entry with targets fills the host field with them and empties the ports field; the
        // target that used the ports field carries that port in the entry.
        const QString targets = QStringLiteral("127.0.0.2:%1; 127.0.0.3:%1").arg(port);
        ui.history->itemClicked(ui.history->topLevelItem(1), 0);
        QCOMPARE(ui.host->text(), targets);
        QCOMPARE(ui.ports->text(), QString());
        QCOMPARE(ui.feedbackSource(), QStringLiteral("已填入历史：") + targets);
        QVERIFY(!ui.running());

        // A double-click runs it again: both targets, and the entry moves to the top.
        ui.host->clear();
        ui.history->itemDoubleClicked(ui.history->topLevelItem(1), 0);
        QVERIFY(TestSupport::waitFor([&] { return !ui.running(); }, 10000));
        QCOMPARE(ui.table->rowCount(), 2);
        QCOMPARE(ui.closed->text(), QStringLiteral("2"));
        QCOMPARE(ui.history->topLevelItemCount(), 2);
        QCOMPARE(ui.history->topLevelItem(0)->data(0, Qt::UserRole + 3).toString(), targets);

        // Context menu: delete one entry, then clear.
        const QRect rect = ui.history->visualItemRect(ui.history->topLevelItem(1));
        chooseInNextMenu(QStringLiteral("删除这条"));
        emit ui.history->customContextMenuRequested(rect.center());
        QCOMPARE(ui.history->topLevelItemCount(), 1);
        QCOMPARE(ui.feedbackSource(), QStringLiteral("已删除该历史项。"));
        QCOMPARE(PortHistory::fromJson(storedHistory()).size(), 1);

        chooseInNextMenu(QStringLiteral("清空"));
        emit ui.history->customContextMenuRequested(QPoint(2, ui.history->viewport()->height() - 2));
        QCOMPARE(ui.history->topLevelItemCount(), 0);
        QVERIFY(ui.history->isHidden());
        QVERIFY(!ui.historyClear->isEnabled());
        QCOMPARE(ui.feedbackSource(), QStringLiteral("检测历史已清空。"));
        QCOMPARE(storedHistory(), QStringLiteral("[]"));
        ui.feedback->clear();
        ui.historyClear->click(); // disabled: nothing, and no message
        QCOMPARE(ui.feedback->text(), QString());
    }

    // The entry of a run deleted while it runs is not written back by its finish.
    void deletedEntryOfRunningRun()
    {
        StalledListener stalled;
        QVERIFY(stalled.isValid());
        Ui ui;
        ui.host->setText(QStringLiteral("127.0.0.1:%1").arg(stalled.port()));
        ui.timeout->setValue(400);
        ui.start->click();
        QVERIFY(ui.running());
        chooseInNextMenu(QStringLiteral("删除这条"));
        emit ui.history->customContextMenuRequested(ui.history->visualItemRect(ui.history->topLevelItem(0)).center());
        QCOMPARE(ui.history->topLevelItemCount(), 0);
        QVERIFY(TestSupport::waitFor([&] { return !ui.running(); }, 10000));
        QCOMPARE(ui.history->topLevelItemCount(), 0);
        QCOMPARE(storedHistory(), QStringLiteral("[]"));
    }

    void historyKeepsTwentyNewestFirst()
    {
        QVector<PortHistoryEntry> old;
        for (int i = 0; i < 20; ++i)
            old.append({QStringLiteral("10.0.0.%1").arg(i), QStringLiteral("22"), QString(),
                        QStringLiteral("12-01 10:00"), 1, 0});
        UiState::writeValue(kGroup, QStringLiteral("history"), PortHistory::toJson(old));
        ClosedPort closed;
        QVERIFY(closed.isValid());
        Ui ui;
        QCOMPARE(ui.history->topLevelItemCount(), 20);
        QVERIFY(ui.run(QStringLiteral("127.0.0.2"), QString::number(closed.port())));
        QCOMPARE(ui.history->topLevelItemCount(), 20);
        const QStringList keys = ui.historyKeys();
        QCOMPARE(keys.first(), QStringLiteral("h:127.0.0.2|%1").arg(closed.port()));
        QVERIFY(keys.contains(QStringLiteral("h:10.0.0.18|22")));
        QVERIFY(!keys.contains(QStringLiteral("h:10.0.0.19|22")));
    }

    void savedState()
    {
        ClosedPort closed;
        QVERIFY(closed.isValid());
        QStringList keys;
        {
            Ui ui;
            QVERIFY(ui.run(QStringLiteral("127.0.0.2"), QString::number(closed.port())));
            QVERIFY(ui.run(QStringLiteral("127.0.0.3; 127.0.0.4"), QString::number(closed.port())));
            keys = ui.historyKeys();
            ui.host->setText(QStringLiteral("127.0.0.9:1-3"));
            ui.ports->setText(QStringLiteral("7"));
            ui.timeout->setValue(1234);
            ui.concurrency->setValue(5);
            ui.onlyOpen->setChecked(true);
            ui.page->saveState();
        }
        Ui ui;
        ui.page->restoreState();
        QCOMPARE(ui.host->text(), QStringLiteral("127.0.0.9:1-3"));
        QCOMPARE(ui.ports->text(), QStringLiteral("7"));
        QCOMPARE(ui.timeout->value(), 1234);
        QCOMPARE(ui.concurrency->value(), 5);
        QVERIFY(ui.onlyOpen->isChecked());
        QCOMPARE(ui.historyKeys(), keys);
        QCOMPARE(keys.size(), 2);

        // Empty stored fields leave the current texts.
        UiState::writeValue(kGroup, QStringLiteral("host"), QString());
        UiState::writeValue(kGroup, QStringLiteral("ports"), QString());
        Ui fresh;
        fresh.page->restoreState();
        QCOMPARE(fresh.host->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(fresh.ports->text(), QStringLiteral("22,80,443,502,3306,5000,8080"));
    }

    void destroyedDuringRun()
    {
        StalledListener stalled;
        QVERIFY(stalled.isValid());
        {
            Ui ui;
            ui.host->setText(QStringLiteral("127.0.0.1:%1").arg(stalled.port()));
            ui.timeout->setValue(200);
            ui.start->click();
            QVERIFY(ui.running());
        }
        TestSupport::spin(400);
    }
};

CV_TEST_MAIN(TestPortTestPage)
#include "tst_porttestpage.moc"
