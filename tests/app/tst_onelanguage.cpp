// Every page speaks one language at a time: in English, what a page shows right after it changed
// its own texts (a listener started, a client connected, a poll answered, a scan finished ...)
// holds no Chinese, with the retranslation timer stopped so it cannot cover for a page.
#include "i18n.h"
#include "mainwindow.h"
#include "modbuspeers.h"
#include "portpeers.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabBar>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

using TestSupport::findByTestId;

namespace {

const QRegularExpression &cjk()
{
    static const QRegularExpression re(QStringLiteral("[\\x{3040}-\\x{30ff}\\x{3400}-\\x{4dbf}\\x{4e00}-\\x{9fff}]"));
    return re;
}

QString describe(const QWidget *w)
{
    const QString id = w->property("testId").toString();
    return QString::fromLatin1(w->metaObject()->className()) + (id.isEmpty() ? QString() : QLatin1Char('#') + id);
}

// Every text a user can see on the widgets of root that are shown.
QStringList visibleTexts(QWidget *root)
{
    QStringList out;
    auto add = [&out](const QWidget *w, const QString &text) {
        if (!text.isEmpty())
            out << describe(w) + QStringLiteral(": ") + text;
    };
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : qAsConst(widgets)) {
        if (!w->isVisibleTo(root->window()))
            continue;
        if (auto *l = qobject_cast<QLabel *>(w)) {
            add(w, l->text());
        } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            add(w, b->text());
        } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
            add(w, g->title());
        } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
            if (e->text().isEmpty())
                add(w, e->placeholderText());
        } else if (auto *c = qobject_cast<QComboBox *>(w)) {
            add(w, c->currentText());
        } else if (auto *t = qobject_cast<QTabBar *>(w)) {
            for (int i = 0; i < t->count(); ++i)
                add(w, t->tabText(i));
        } else if (auto *table = qobject_cast<QTableWidget *>(w)) {
            for (int c = 0; c < table->columnCount(); ++c) {
                if (QTableWidgetItem *h = table->horizontalHeaderItem(c))
                    add(w, h->text());
                for (int r = 0; r < table->rowCount(); ++r) {
                    if (QTableWidgetItem *item = table->item(r, c))
                        add(w, item->text());
                }
            }
        } else if (auto *tree = qobject_cast<QTreeWidget *>(w)) {
            if (QTreeWidgetItem *h = tree->headerItem()) {
                for (int c = 0; c < h->columnCount(); ++c)
                    add(w, h->text(c));
            }
        } else if (auto *text = qobject_cast<QTextEdit *>(w)) {
            add(w, text->document()->isEmpty() ? text->placeholderText() : text->toPlainText());
        } else if (auto *plain = qobject_cast<QPlainTextEdit *>(w)) {
            add(w, plain->document()->isEmpty() ? plain->placeholderText() : plain->toPlainText());
        }
    }
    return out;
}

template <typename T>
T *byId(QWidget *root, const char *id)
{
    T *w = findByTestId<T>(root, QString::fromLatin1(id));
    if (!w)
        qFatal("no widget with testId %s", id);
    return w;
}

} // namespace

class TestOneLanguage : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    QWidget *m_page = nullptr;
    QStringList m_chinese;

    // Processes events until pred() holds, looking at the page after every round of events.
    bool sampleUntil(const std::function<bool()> &pred, int timeoutMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            sample();
            if (pred())
                return true;
            if (clock.elapsed() > timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }

    void sample()
    {
        for (const QString &t : visibleTexts(m_page)) {
            if (cjk().match(t).hasMatch() && !m_chinese.contains(t))
                m_chinese << t;
        }
    }

    void openPage(const QString &key)
    {
        m_window.reset(new QWidget);
        m_window->resize(1280, 840);
        auto *layout = new QVBoxLayout(m_window.get());
        m_page = MainWindow::createPage(key);
        layout->addWidget(m_page);
        // As the main window does with a page it has just built.
        I18n::translateWidgetTree(m_page);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QCoreApplication::processEvents();
        stopRetranslation();
        m_chinese.clear();
    }

    static void stopRetranslation()
    {
        if (auto *timer = qApp->findChild<QTimer *>(QStringLiteral("cvI18nRetranslateTimer")))
            timer->stop();
    }

private slots:
    void initTestCase()
    {
        I18n::init();
        I18n::setLanguage(QStringLiteral("en"), false);
        QCOMPARE(I18n::currentLanguage(), QStringLiteral("en"));
        stopRetranslation();
    }

    void cleanup()
    {
        m_window.reset();
        m_page = nullptr;
    }

    void tcpListenAndClient()
    {
        openPage(QStringLiteral("tcplisten"));
        const quint16 port = TestSupport::freePort();
        byId<QComboBox>(m_page, "listenMode")->setCurrentIndex(
            byId<QComboBox>(m_page, "listenMode")->findData(QStringLiteral("server")));
        auto *address = byId<QComboBox>(m_page, "listenAddress");
        address->setCurrentIndex(address->findData(QStringLiteral("127.0.0.1")));
        byId<QSpinBox>(m_page, "listenPort")->setValue(port);
        byId<QPushButton>(m_page, "listenToggle")->click();
        auto *chip = byId<QLabel>(m_page, "listenState");
        QVERIFY(sampleUntil([&] { return chip->property("state").toString() == QLatin1String("ok"); }));
        QTcpSocket client;
        client.connectToHost(QStringLiteral("127.0.0.1"), port);
        auto *table = byId<QTableWidget>(m_page, "listenClients");
        QVERIFY(sampleUntil([&] { return table->rowCount() == 1; }));
        client.write("hello\n");
        QVERIFY(sampleUntil([&] { return byId<QLabel>(m_page, "listenStatRx")->text().startsWith(QLatin1Char('6')); }));
        client.disconnectFromHost();
        QVERIFY(sampleUntil([&] { return table->rowCount() == 0; }));
        byId<QPushButton>(m_page, "listenToggle")->click();
        QVERIFY(sampleUntil([&] { return chip->property("state").toString() != QLatin1String("ok"); }));
        QVERIFY2(m_chinese.isEmpty(), qPrintable(m_chinese.join(QLatin1Char('\n'))));
    }

    void udpListen()
    {
        openPage(QStringLiteral("udp"));
        byId<QSpinBox>(m_page, "udpPort")->setValue(TestSupport::freeUdpPort());
        auto *address = byId<QComboBox>(m_page, "udpAddress");
        address->setCurrentIndex(qMax(0, address->findData(QStringLiteral("127.0.0.1"))));
        byId<QPushButton>(m_page, "udpToggle")->click();
        auto *chip = byId<QLabel>(m_page, "udpState");
        QVERIFY(sampleUntil([&] { return chip->property("state").toString() == QLatin1String("ok"); }));
        byId<QPushButton>(m_page, "udpToggle")->click();
        QVERIFY(sampleUntil([&] { return chip->property("state").toString() != QLatin1String("ok"); }));
        QVERIFY2(m_chinese.isEmpty(), qPrintable(m_chinese.join(QLatin1Char('\n'))));
    }

    void modbusPoll()
    {
        QString why;
        CV_REQUIRE(ModbusPeers::havePymodbus(&why), why);
        ModbusPeers::Slave slave;
        QVERIFY(slave.start());
        openPage(QStringLiteral("modbus"));
        byId<QLineEdit>(m_page, "modbusHost")->setText(QStringLiteral("127.0.0.1"));
        byId<QSpinBox>(m_page, "modbusPort")->setValue(slave.port);
        byId<QPushButton>(m_page, "modbusConnect")->click();
        auto *state = byId<QLabel>(m_page, "modbusState");
        QVERIFY(sampleUntil([&] { return state->property("state").toString() == QLatin1String("ok"); }));
        auto *function = byId<QComboBox>(m_page, "modbusFunction");
        // Read holding registers: the table with the most header texts.
        for (int i = 0; i < function->count(); ++i) {
            if (function->itemText(i).contains(QLatin1String("03")))
                function->setCurrentIndex(i);
        }
        byId<QSpinBox>(m_page, "modbusReadCount")->setValue(10);
        auto *table = byId<QTableWidget>(m_page, "modbusTable");
        byId<QPushButton>(m_page, "modbusSend")->click();
        QVERIFY(sampleUntil([&] { return table->rowCount() == 10; }));
        // Auto-poll rebuilds the table each answer.
        auto *chip = byId<QLabel>(m_page, "modbusSummaryChip");
        byId<QCheckBox>(m_page, "modbusPoll")->setChecked(true);
        int rows = 0;
        QObject::connect(table->model(), &QAbstractItemModel::rowsInserted, this,
                         [&](const QModelIndex &, int first, int last) { rows += last - first + 1; });
        QVERIFY(sampleUntil([&] { return rows >= 30; }, 15000));
        byId<QCheckBox>(m_page, "modbusPoll")->setChecked(false);
        QCOMPARE(chip->property("state").toString(), QStringLiteral("ok"));
        QVERIFY2(m_chinese.isEmpty(), qPrintable(m_chinese.join(QLatin1Char('\n'))));
    }

    // Connection attempts that fail: the states and hints a refused peer leads to.
    void refusedConnections_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("toggle");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("failedState");
        QTest::newRow("telnet") << "telnet" << "telnetHost" << "telnetPort" << "telnetToggle" << "telnetState" << "err";
        QTest::newRow("ssh") << "ssh" << "sshHost" << "sshPort" << "sshToggle" << "sshState" << "err";
        QTest::newRow("secs") << "secs" << "secsHost" << "secsPort" << "secsConnect" << "secsTcpChip" << "idle";
        QTest::newRow("modbus") << "modbus" << "modbusHost" << "modbusPort" << "modbusConnect" << "modbusState"
                                << "err";
    }
    void refusedConnections()
    {
        QFETCH(QString, key);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, toggle);
        QFETCH(QString, chip);
        QFETCH(QString, failedState);
        openPage(key);
        findByTestId<QLineEdit>(m_page, host)->setText(QStringLiteral("127.0.0.1"));
        findByTestId<QSpinBox>(m_page, port)->setValue(TestSupport::freePort());
        if (auto *user = findByTestId<QLineEdit>(m_page, QStringLiteral("sshUser")))
            user->setText(QStringLiteral("nobody"));
        auto *state = findByTestId<QLabel>(m_page, chip);
        auto *button = findByTestId<QPushButton>(m_page, toggle);
        const QString idleText = button->text();
        const bool sameAsIdle = state->property("state").toString() == failedState;
        button->click();
        // A failure that ends in the idle look: wait for the attempt to show first.
        if (sameAsIdle)
            QVERIFY(sampleUntil([&] { return button->text() != idleText; }));
        QVERIFY(sampleUntil([&] {
            return state->property("state").toString() == failedState && button->text() == idleText;
        }));
        QVERIFY2(m_chinese.isEmpty(), qPrintable(m_chinese.join(QLatin1Char('\n'))));
    }

    void portScan()
    {
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        openPage(QStringLiteral("porttest"));
        byId<QLineEdit>(m_page, "portHost")->setText(QStringLiteral("127.0.0.1"));
        byId<QLineEdit>(m_page, "portList")->setText(
            QStringLiteral("%1,%2").arg(QString::number(listener.serverPort()), QString::number(TestSupport::freePort())));
        auto *start = byId<QPushButton>(m_page, "portStart");
        start->click();
        auto *table = byId<QTableWidget>(m_page, "portTable");
        QVERIFY(sampleUntil([&] { return table->rowCount() == 2 && start->isEnabled(); }));
        QVERIFY2(m_chinese.isEmpty(), qPrintable(m_chinese.join(QLatin1Char('\n'))));
    }

    void lanScan()
    {
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        // Loopback answers within the connect calls; a port that never answers keeps the scan
        // going until its time limit, so the texts of a running scan are seen too.
        PortPeers::StalledListener stalled;
        QVERIFY(stalled.isValid());
        openPage(QStringLiteral("lanscan"));
        byId<QCheckBox>(m_page, "lanArp")->setChecked(false);
        byId<QCheckBox>(m_page, "lanResolve")->setChecked(false);
        byId<QLineEdit>(m_page, "lanRange")->setText(QStringLiteral("127.0.0.1-127.0.0.2"));
        byId<QLineEdit>(m_page, "lanPorts")->setText(
            QStringLiteral("%1,%2").arg(QString::number(listener.serverPort()), QString::number(stalled.port())));
        auto *start = byId<QPushButton>(m_page, "lanStart");
        start->click();
        QVERIFY(sampleUntil([&] { return !start->isEnabled(); }));
        QVERIFY(sampleUntil([&] { return start->isEnabled(); }, 20000));
        QVERIFY2(m_chinese.isEmpty(), qPrintable(m_chinese.join(QLatin1Char('\n'))));
    }

    void apiRequestRefused()
    {
        openPage(QStringLiteral("api"));
        byId<QLineEdit>(m_page, "apiUrl")->setText(
            QStringLiteral("http://127.0.0.1:%1/").arg(QString::number(TestSupport::freePort())));
        auto *chip = byId<QLabel>(m_page, "apiStatusChip");
        byId<QPushButton>(m_page, "apiSend")->click();
        QVERIFY(sampleUntil([&] { return chip->property("state").toString() == QLatin1String("err"); }));
        QVERIFY2(m_chinese.isEmpty(), qPrintable(m_chinese.join(QLatin1Char('\n'))));
    }

    void commandRun()
    {
        openPage(QStringLiteral("command"));
        byId<QLineEdit>(m_page, "cmdInput")->setText(QStringLiteral("echo hello"));
        auto *run = byId<QPushButton>(m_page, "cmdRun");
        run->click();
        QVERIFY(sampleUntil([&] { return !run->isEnabled(); }));
        QVERIFY(sampleUntil([&] { return run->isEnabled(); }));
        QVERIFY2(m_chinese.isEmpty(), qPrintable(m_chinese.join(QLatin1Char('\n'))));
    }

    void pingOnce()
    {
        CV_REQUIRE_PROGRAM("ping");
        openPage(QStringLiteral("ping"));
        byId<QLineEdit>(m_page, "diagTarget")->setText(QStringLiteral("127.0.0.1"));
        byId<QSpinBox>(m_page, "diagPingCount")->setValue(1);
        auto *run = byId<QPushButton>(m_page, "diagRun");
        run->click();
        QVERIFY(sampleUntil([&] { return !run->isEnabled(); }));
        QVERIFY(sampleUntil([&] { return run->isEnabled(); }, 20000));
        QVERIFY2(m_chinese.isEmpty(), qPrintable(m_chinese.join(QLatin1Char('\n'))));
    }

    void adapterList()
    {
        CV_REQUIRE_PROGRAM("ip");
        openPage(QStringLiteral("nic"));
        auto *refresh = byId<QPushButton>(m_page, "nicRefresh");
        QVERIFY(sampleUntil([&] { return refresh->isEnabled(); }, 20000));
        refresh->click();
        QVERIFY(sampleUntil([&] { return !refresh->isEnabled(); }));
        QVERIFY(sampleUntil([&] { return refresh->isEnabled(); }, 20000));
        QVERIFY2(m_chinese.isEmpty(), qPrintable(m_chinese.join(QLatin1Char('\n'))));
    }
};

CV_TEST_MAIN(TestOneLanguage)
#include "tst_onelanguage.moc"
