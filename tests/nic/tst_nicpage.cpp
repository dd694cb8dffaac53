#include "i18n.h"
#include "nicbackend.h"
#include "nicpage.h"
#include "uistate.h"

#include "testsupport.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using TestSupport::findByTestId;
using TestSupport::waitFor;

namespace {

// Answers the next modal box with the button whose text is the translation of the source.
void answerNextBox(const QString &button, QString *text = nullptr, QString *title = nullptr)
{
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        timer->stop();
        timer->deleteLater();
        if (text)
            *text = box->text();
        if (title)
            *title = box->windowTitle();
        for (QAbstractButton *b : box->buttons()) {
            if (b->text() == I18n::tr(button)) {
                b->click();
                return;
            }
        }
        box->reject();
    });
    timer->start(20);
}

struct Page
{
    std::unique_ptr<NicPage> page{new NicPage};
    QTableWidget *table() const { return findByTestId<QTableWidget>(page.get(), QStringLiteral("nicTable")); }
    QLabel *chip() const { return findByTestId<QLabel>(page.get(), QStringLiteral("nicState")); }
    QLabel *preview() const { return findByTestId<QLabel>(page.get(), QStringLiteral("nicCommand")); }
    QComboBox *mode() const { return findByTestId<QComboBox>(page.get(), QStringLiteral("nicMode")); }
    QLineEdit *edit(const char *id) const { return findByTestId<QLineEdit>(page.get(), QLatin1String(id)); }
    QPushButton *button(const char *id) const { return findByTestId<QPushButton>(page.get(), QLatin1String(id)); }
    bool loaded() const
    {
        return chip()->text() != I18n::tr(QStringLiteral("读取中…")) && chip()->text() != QStringLiteral("就绪");
    }
    int rowOf(const QString &id) const
    {
        for (int r = 0; r < table()->rowCount(); ++r) {
            if (table()->item(r, 0) && table()->item(r, 0)->text() == id)
                return r;
        }
        return -1;
    }
};

// Threads of this process, the reader's among them while it runs.
int threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

QString currentId(const Page &p)
{
    const int r = p.table()->currentRow();
    return r >= 0 && p.table()->item(r, 0) ? p.table()->item(r, 0)->text() : QString();
}

} // namespace

class TestNicPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void splitDns_data();
    void splitDns();
    void shorten_data();
    void shorten();
    void listFromReader();
    void selectionRules();
    void formAndPreview();
    void applyPaths();
    void copying();
    void refreshWhileReadingIsDropped();
    void destroyDuringSlowRead();
    void changesInsideNamespace();
    void insideNamespace();

private:
    // Calls of the fake "ip" so far (each logs one line when it starts).
    int logLines() const
    {
        QFile log(m_log);
        return log.open(QIODevice::ReadOnly) ? log.readAll().count('\n') : 0;
    }

    QTemporaryDir m_dir;
    QByteArray m_path;
    QString m_log;
    bool m_inside = false;
};

void TestNicPage::initTestCase()
{
    m_inside = qgetenv("CV_NIC_PAGE_NS") == "1";
    m_path = qgetenv("PATH");
    if (m_inside)
        return;
    // The fake "ip" comes first on PATH: the page reads the saved fixtures and every change fails
    // without touching anything.
    const QString fake = m_dir.filePath(QStringLiteral("ip"));
    QVERIFY(QFile::copy(TestSupport::sourceDir() + QStringLiteral("/tests/nic/fake-ip.sh"), fake));
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_log = m_dir.filePath(QStringLiteral("ip.log"));
    qputenv("CV_FAKE_IP_LOG", m_log.toLocal8Bit());
    qputenv("CV_FAKE_IP_FIXTURES", (TestSupport::sourceDir() + QStringLiteral("/tests/nic/fixtures")).toLocal8Bit());
    qputenv("PATH", m_dir.path().toLocal8Bit() + ':' + m_path);
}

void TestNicPage::init()
{
    QFile::remove(m_log);
    qunsetenv("CV_FAKE_IP_SLEEP");
    UiState::writeValue(QStringLiteral("nic"), QStringLiteral("service"), QString());
}

void TestNicPage::splitDns_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("servers");
    QTest::newRow("separators") << QStringLiteral(" 1.1.1.1,8.8.8.8;  9.9.9.9\t10.0.0.1 ")
                                << QStringList{"1.1.1.1", "8.8.8.8", "9.9.9.9", "10.0.0.1"};
    QTest::newRow("duplicate kept once") << QStringLiteral("1.1.1.1, 1.1.1.1, fd00::1")
                                         << QStringList{"1.1.1.1", "fd00::1"};
    QTest::newRow("fifth dropped") << QStringLiteral("1.0.0.1 1.0.0.2 1.0.0.3 1.0.0.1 1.0.0.4 1.0.0.5")
                                   << QStringList{"1.0.0.1", "1.0.0.2", "1.0.0.3", "1.0.0.4"};
    QTest::newRow("empty") << QStringLiteral(" , ;") << QStringList();
}

void TestNicPage::splitDns()
{
    QFETCH(QString, text);
    QFETCH(QStringList, servers);
    QCOMPARE(NicPage::splitDnsList(text), servers);
}

void TestNicPage::shorten_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shortened");
    QTest::newRow("five lines") << QStringLiteral("a\nb\n\nd\ne") << QStringLiteral("a\nb\n\n…");
    QTest::newRow("three lines") << QStringLiteral("a\nb\nc") << QStringLiteral("a\nb\nc");
    QTest::newRow("one line") << QStringLiteral("a") << QStringLiteral("a");
}

void TestNicPage::shorten()
{
    QFETCH(QString, text);
    QFETCH(QString, shortened);
    QCOMPARE(NicPage::shortenError(text, 3), shortened);
}

void TestNicPage::listFromReader()
{
    if (m_inside)
        return;
    Page p;
    QVERIFY(waitFor([&] { return p.loaded(); }, 20000));
    QCOMPARE(p.chip()->text(), I18n::tr(QStringLiteral("%1 个网卡")).arg(4));
    QCOMPARE(p.chip()->property("state").toString(), QStringLiteral("info"));
    QTableWidget *t = p.table();
    QCOMPARE(t->rowCount(), 4);
    const int wifi = p.rowOf(QStringLiteral("wlp2s0"));
    QCOMPARE(t->item(wifi, 2)->text(), I18n::tr(QStringLiteral("已禁用")));
    QCOMPARE(t->item(wifi, 2)->foreground().color(), QColor(QStringLiteral("#b45309")));
    QCOMPARE(t->item(wifi, 4)->text(), QStringLiteral("-"));
    const int eth = p.rowOf(QStringLiteral("enp3s0"));
    QCOMPARE(t->item(eth, 2)->foreground().color(), QColor(QStringLiteral("#15803d")));
    QCOMPARE(t->item(eth, 3)->text(), QStringLiteral("DHCP"));
    QCOMPARE(t->item(eth, 6)->text(), QStringLiteral("192.168.1.1"));
    QCOMPARE(t->item(p.rowOf(QStringLiteral("br0")), 2)->text(), I18n::tr(QStringLiteral("未连接")));
    QVERIFY(t->item(eth, 0)->toolTip().contains(QStringLiteral("ifIndex 2")));
    // No saved selection: the first adapter with an address.
    QCOMPARE(currentId(p), QStringLiteral("enp3s0"));
}

void TestNicPage::selectionRules()
{
    if (m_inside)
        return;
    {
        UiState::writeValue(QStringLiteral("nic"), QStringLiteral("service"), QStringLiteral("veth-lab"));
        Page p;
        p.page->restoreState();
        QVERIFY(waitFor([&] { return p.loaded(); }, 20000));
        QCOMPARE(currentId(p), QStringLiteral("veth-lab"));

        // The disabled adapter: form locked, toggle offers enabling.
        p.table()->setCurrentCell(p.rowOf(QStringLiteral("wlp2s0")), 3);
        QVERIFY(!p.button("nicApply")->isEnabled());
        QVERIFY(!p.edit("nicIp")->isEnabled());
        QCOMPARE(p.button("nicToggle")->text(), I18n::tr(QStringLiteral("启用网卡")));
        QVERIFY(p.button("nicToggle")->isEnabled());
        QCOMPARE(p.preview()->text(), I18n::tr(QStringLiteral("命令：该网卡已禁用，启用后才能下发地址配置。")));

        // The selection survives a refresh.
        p.button("nicRefresh")->click();
        QVERIFY(waitFor([&] { return p.loaded(); }, 20000));
        QCOMPARE(currentId(p), QStringLiteral("wlp2s0"));
        p.page->saveState();
    }
    QCOMPARE(UiState::readString(QStringLiteral("nic"), QStringLiteral("service"), QString()), QStringLiteral("wlp2s0"));

    // A saved adapter that is gone: the first with an address again.
    UiState::writeValue(QStringLiteral("nic"), QStringLiteral("service"), QStringLiteral("eth7"));
    Page p;
    p.page->restoreState();
    QVERIFY(waitFor([&] { return p.loaded(); }, 20000));
    QCOMPARE(currentId(p), QStringLiteral("enp3s0"));
}

void TestNicPage::formAndPreview()
{
    if (m_inside)
        return;
    Page p;
    QVERIFY(waitFor([&] { return p.loaded(); }, 20000));
    p.table()->setCurrentCell(p.rowOf(QStringLiteral("wlp2s0")), 0);
    p.table()->setCurrentCell(p.rowOf(QStringLiteral("enp3s0")), 0);
    QCOMPARE(p.mode()->currentIndex(), 1); // DHCP adapter; filling never fills the mask
    QVERIFY(!p.edit("nicIp")->isEnabled());
    p.edit("nicMask")->clear();
    p.mode()->setCurrentIndex(0);
    QCOMPARE(p.edit("nicMask")->text(), QStringLiteral("255.255.255.0"));
    QVERIFY(p.edit("nicIp")->isEnabled());
    p.edit("nicMask")->setText(QStringLiteral("255.255.0.0"));
    p.mode()->setCurrentIndex(1);
    p.mode()->setCurrentIndex(0);
    QCOMPARE(p.edit("nicMask")->text(), QStringLiteral("255.255.0.0")); // a mask present is kept

    p.edit("nicIp")->setText(QStringLiteral("192.168.1"));
    QCOMPARE(p.preview()->text(), I18n::tr(QStringLiteral("命令：%1")).arg(QStringLiteral("IP 地址格式不正确。")));
    p.edit("nicIp")->setText(QStringLiteral("192.168.1.50"));
    p.edit("nicGateway")->setText(QStringLiteral("192.168.1.1; reboot"));
    QCOMPARE(p.preview()->text(), I18n::tr(QStringLiteral("命令：%1")).arg(QStringLiteral("网关地址格式不正确。")));
    p.edit("nicGateway")->setText(QStringLiteral("192.168.1.1"));
    QVERIFY2(p.preview()->text().contains(QStringLiteral("\nip addr add 192.168.1.50/16 dev enp3s0\n")),
             qPrintable(p.preview()->text()));
}

void TestNicPage::applyPaths()
{
    if (m_inside)
        return;
    Page p;
    QVERIFY(waitFor([&] { return p.loaded(); }, 20000));
    p.table()->setCurrentCell(p.rowOf(QStringLiteral("veth-lab")), 0);

    // Nothing changed: no box, no command.
    p.button("nicApply")->click();
    QCOMPARE(p.chip()->text(), I18n::tr(QStringLiteral("未变更")));

    p.edit("nicMask")->setText(QStringLiteral("255.0.255.0"));
    p.button("nicApply")->click();
    QCOMPARE(p.chip()->text(), I18n::tr(QStringLiteral("配置有误")));
    QCOMPARE(p.chip()->property("state").toString(), QStringLiteral("err"));

    QFile::remove(m_log);
    p.edit("nicMask")->setText(QStringLiteral("255.255.255.0"));
    QString question;
    answerNextBox(QStringLiteral("取消"), &question);
    p.button("nicApply")->click();
    QCOMPARE(question, I18n::tr(QStringLiteral("即将修改「%1」的 IPv4 配置。")).arg(QStringLiteral("veth-lab")));
    QVERIFY(!QFile::exists(m_log)); // cancelled: nothing ran

    // The fake refuses every change: the failure is shown, never success, and no refresh follows.
    answerNextBox(QStringLiteral("继续"));
    p.button("nicApply")->click();
    QCOMPARE(p.chip()->text(), I18n::tr(QStringLiteral("应用失败")));
    QVERIFY(p.button("nicApply")->isEnabled());
    QVERIFY(p.table()->isEnabled());
    QFile log(m_log);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(), QByteArray("-4 addr flush dev veth-lab scope global\n"));

    answerNextBox(QStringLiteral("继续"));
    p.button("nicToggle")->click();
    QCOMPARE(p.chip()->text(), I18n::tr(QStringLiteral("切换失败")));
}

void TestNicPage::copying()
{
    if (m_inside)
        return;
    Page p;
    QVERIFY(waitFor([&] { return p.loaded(); }, 20000));
    QApplication::clipboard()->setText(QStringLiteral("before"));
    const int wifi = p.rowOf(QStringLiteral("wlp2s0"));
    emit p.table()->cellDoubleClicked(wifi, 4); // "-": nothing copied
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
    emit p.table()->cellDoubleClicked(wifi, 8);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("a4:b1:c1:22:7d:10"));
    p.table()->setCurrentCell(wifi, 0);
    p.button("nicCopy")->click();
    const QStringList cells = QApplication::clipboard()->text().split(QLatin1Char('\t'));
    QCOMPARE(cells.size(), 9);
    QCOMPARE(cells.at(0), QStringLiteral("wlp2s0"));
    QCOMPARE(cells.at(8), QStringLiteral("a4:b1:c1:22:7d:10"));
}

void TestNicPage::refreshWhileReadingIsDropped()
{
    if (m_inside)
        return;
    qputenv("CV_FAKE_IP_SLEEP", "1");
    Page p;
    QVERIFY(waitFor([&] { return p.chip()->text() == I18n::tr(QStringLiteral("读取中…")); }, 5000));
    QVERIFY(!p.button("nicRefresh")->isEnabled());
    QVERIFY(!p.button("nicApply")->isEnabled());
    QCOMPARE(p.table()->item(0, 0)->text(), I18n::tr(QStringLiteral("读取中…")));
    emit p.button("nicRefresh")->clicked(); // a click that reaches the page anyway
    QVERIFY(waitFor([&] { return p.loaded(); }, 20000));
    QTest::qWait(300);
    QFile log(m_log);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll().count('\n'), 3); // one read: link, addr, route
}

void TestNicPage::destroyDuringSlowRead()
{
    if (m_inside)
        return;
    qputenv("CV_FAKE_IP_SLEEP", "3");
    const int threadsBefore = threadCount();
    auto p = std::make_unique<Page>();
    QVERIFY(waitFor([&] { return QFile::exists(m_log); }, 5000));
    p.reset();
    // The read (three calls of "ip") is still in its first call: the page did not wait for it.
    QCOMPARE(logLines(), 1);
    // It finishes on its own, its result has nowhere to go, and its thread ends with it.
    QVERIFY(waitFor([&] { return logLines() == 3; }, 20000));
    QVERIFY2(waitFor([&] { return threadCount() == threadsBefore; }, 20000), qPrintable(QString::number(threadCount())));
}

void TestNicPage::changesInsideNamespace()
{
    if (m_inside)
        return;
    CV_REQUIRE(TestSupport::isRoot(), "creating a network namespace needs root");
    CV_REQUIRE_PROGRAM("unshare");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CV_NIC_PAGE_NS"), QStringLiteral("1"));
    env.insert(QStringLiteral("PATH"), QString::fromLocal8Bit(m_path));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(TestSupport::findProgram(QStringLiteral("unshare")),
                {QStringLiteral("--net"), QStringLiteral("--mount"), QStringLiteral("--"),
                 QCoreApplication::applicationFilePath(), QStringLiteral("insideNamespace")});
    QVERIFY(child.waitForFinished(120000));
    const QByteArray out = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, out.constData());
    QVERIFY2(out.contains("PASS   : TestNicPage::insideNamespace()"), out.constData());
}

// The body of changesInsideNamespace, run by it in a fresh network and mount namespace.
void TestNicPage::insideNamespace()
{
    if (!m_inside)
        return;
    auto run = [](const QStringList &args) {
        QProcess p;
        p.start(TestSupport::findProgram(args.first()), args.mid(1));
        return p.waitForFinished(10000) && p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray("failed");
    };
    QCOMPARE(QJsonDocument::fromJson(run({"ip", "-j", "link"})).array().size(), 1); // only lo: a fresh namespace
    QFile resolv(m_dir.filePath(QStringLiteral("resolv.conf")));
    QVERIFY(resolv.open(QIODevice::WriteOnly));
    resolv.write("nameserver 10.88.0.53\n");
    resolv.close();
    QVERIFY(run({"mount", "--make-rprivate", "/"}) != "failed");
    QVERIFY(run({"mount", "--bind", resolv.fileName(), "/etc/resolv.conf"}) != "failed");
    QVERIFY(run({"ip", "link", "add", "cvpg0", "type", "veth", "peer", "name", "cvpg1"}) != "failed");
    QVERIFY(run({"ip", "link", "set", "cvpg1", "up"}) != "failed");

    UiState::writeValue(QStringLiteral("nic"), QStringLiteral("service"), QStringLiteral("cvpg0"));
    Page p;
    p.page->restoreState();
    QVERIFY(waitFor([&] { return p.loaded(); }, 20000));
    QCOMPARE(currentId(p), QStringLiteral("cvpg0"));

    QString title;
    answerNextBox(QStringLiteral("继续"), nullptr, &title);
    p.button("nicToggle")->click();
    QCOMPARE(title, I18n::tr(QStringLiteral("启用网卡")));
    QCOMPARE(p.chip()->text(), I18n::tr(QStringLiteral("已启用")));
    QVERIFY(waitFor([&] { return p.button("nicApply")->isEnabled(); }, 20000)); // the refresh after 1200 ms
    QVERIFY(run({"ip", "-o", "link", "show", "cvpg0"}).contains("UP"));

    p.mode()->setCurrentIndex(0);
    p.edit("nicIp")->setText(QStringLiteral("10.88.0.2"));
    p.edit("nicMask")->setText(QStringLiteral("255.255.255.0"));
    p.edit("nicGateway")->setText(QStringLiteral("10.88.0.1"));
    p.edit("nicDns")->setText(QStringLiteral("10.88.0.53, 10.88.0.54"));
    answerNextBox(QStringLiteral("继续"));
    p.button("nicApply")->click();
    QCOMPARE(p.chip()->text(), I18n::tr(QStringLiteral("已应用")));
    QVERIFY(waitFor([&] { return p.loaded() && p.table()->item(p.rowOf(QStringLiteral("cvpg0")), 4)->text()
                                                   == QStringLiteral("10.88.0.2"); },
                    20000));
    QVERIFY(run({"ip", "-4", "route"}).contains("default via 10.88.0.1 dev cvpg0"));
    QVERIFY(resolv.open(QIODevice::ReadOnly));
    QCOMPARE(resolv.readAll(), QByteArray("nameserver 10.88.0.53\nnameserver 10.88.0.54\n"));
    resolv.close();

    // The same settings again are no change; a gateway off the subnet is refused by the system.
    p.button("nicApply")->click();
    QCOMPARE(p.chip()->text(), I18n::tr(QStringLiteral("未变更")));
    p.edit("nicGateway")->setText(QStringLiteral("10.99.0.1"));
    answerNextBox(QStringLiteral("继续"));
    p.button("nicApply")->click();
    QCOMPARE(p.chip()->text(), I18n::tr(QStringLiteral("应用失败")));

    answerNextBox(QStringLiteral("继续"), nullptr, &title);
    p.button("nicToggle")->click();
    QCOMPARE(title, I18n::tr(QStringLiteral("禁用网卡")));
    QCOMPARE(p.chip()->text(), I18n::tr(QStringLiteral("已禁用")));
    QVERIFY(!run({"ip", "-o", "link", "show", "cvpg0"}).contains(",UP"));
}

CV_TEST_MAIN(TestNicPage)
#include "tst_nicpage.moc"
