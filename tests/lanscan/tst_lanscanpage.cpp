#include "i18n.h"
#include "lanscanpage.h"
#include "../porttest/portpeers.h"
#include "stylesheet.h"
#include "testsupport.h"
#include "uistate.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// The page with handles on what a user sees and touches. Every test types a loopback range first.
struct Ui
{
    std::unique_ptr<LanScanPage> page{new LanScanPage};
    QComboBox *subnet = find<QComboBox>("lanSubnet");
    QLineEdit *range = find<QLineEdit>("lanRange");
    QLineEdit *ports = find<QLineEdit>("lanPorts");
    QSpinBox *timeout = find<QSpinBox>("lanTimeout");
    QSpinBox *concurrency = find<QSpinBox>("lanConcurrency");
    QCheckBox *arp = find<QCheckBox>("lanArp");
    QCheckBox *resolve = find<QCheckBox>("lanResolve");
    QCheckBox *onlyAlive = find<QCheckBox>("lanOnlyAlive");
    QPushButton *start = find<QPushButton>("lanStart");
    QPushButton *stop = find<QPushButton>("lanStop");
    QPushButton *copy = find<QPushButton>("lanCopy");
    QPushButton *exportButton = find<QPushButton>("lanExport");
    QLabel *chip = find<QLabel>("lanState");
    QLabel *feedback = find<QLabel>("lanFeedback");
    QTableWidget *table = find<QTableWidget>("lanTable");
    QLabel *progress = find<QLabel>("lanSumProgress");
    QLabel *online = find<QLabel>("lanSumOnline");
    QLabel *service = find<QLabel>("lanSumService");
    QLabel *dead = find<QLabel>("lanSumDead");
    QLabel *time = find<QLabel>("lanSumTime");

    template <typename T>
    T *find(const char *id)
    {
        T *w = TestSupport::findByTestId<T>(page.get(), QString::fromLatin1(id));
        if (!w)
            qFatal("no widget with testId %s", id);
        return w;
    }

    Ui()
    {
        page->resize(1100, 640);
        page->show();
        arp->setChecked(false);
        resolve->setChecked(false);
    }

    void scan(const QString &addresses, const QString &portList)
    {
        range->setText(addresses);
        ports->setText(portList);
        start->click();
    }
    bool waitIdle(int ms = 30000)
    {
        return TestSupport::waitFor([this] { return !page->isRunning(); }, ms);
    }
    int rowOf(const QString &address) const
    {
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->item(r, 1)->text() == address)
                return r;
        return -1;
    }
    QString cell(const QString &address, int column) const
    {
        const int r = rowOf(address);
        return r < 0 ? QStringLiteral("<no row>") : table->item(r, column)->text();
    }
};

// A fake "ip" first on PATH: prints the file "out" of its folder, or hangs while "hang" exists.
// The scanner then reads a table the test controls instead of the machine's. A hanging run leaves
// a child of its own (the way a tool's helper would) and writes both pids to "pids".
class FakeArp
{
public:
    FakeArp()
    {
        m_dir = TestSupport::tempRoot() + QStringLiteral("/fake-arp");
        QDir().mkpath(m_dir);
        QFile script(m_dir + QStringLiteral("/ip"));
        script.open(QIODevice::WriteOnly | QIODevice::Truncate);
        script.write("#!/bin/sh\n"
                     "d=$(dirname \"$0\")\n"
                     "if [ -e \"$d/hang\" ]; then\n"
                     "  sleep 60 & echo \"$$ $!\" > \"$d/pids.new\"; mv \"$d/pids.new\" \"$d/pids\"; wait; exit 0\n"
                     "fi\n"
                     "cat \"$d/out\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_originalPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(m_dir) + ':' + m_originalPath);
        setOutput(QString());
        setHanging(false);
    }
    void setOutput(const QString &text)
    {
        QFile out(m_dir + QStringLiteral("/out"));
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(text.toUtf8());
    }
    void setHanging(bool hang)
    {
        QFile flag(m_dir + QStringLiteral("/hang"));
        QFile::remove(m_dir + QStringLiteral("/pids"));
        if (hang) {
            flag.open(QIODevice::WriteOnly);
        } else {
            flag.remove();
        }
    }

    // The pids of the hanging run and of its child, once it has written them.
    QStringList hangingPids() const
    {
        QFile f(m_dir + QStringLiteral("/pids"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(f.readAll()).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }

    // PATH without the fake, for programs that must see the real "ip".
    QString originalPath() const { return QString::fromLocal8Bit(m_originalPath); }

private:
    QString m_dir;
    QByteArray m_originalPath;
};

// Lookups kept by the test: each call is recorded and answered when the test says so.
struct FakeResolver
{
    struct Call
    {
        QString address;
        std::function<void(const QHostInfo &)> done;
    };
    QVector<Call> calls;

    LanScanPage::NameLookup lookup()
    {
        return [this](const QString &address, QObject *, std::function<void(const QHostInfo &)> done) {
            calls.append({address, std::move(done)});
        };
    }
    static QHostInfo answer(const QString &name, QHostInfo::HostInfoError error = QHostInfo::NoError)
    {
        QHostInfo info;
        info.setHostName(name);
        info.setError(error);
        return info;
    }
};

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TstLanScanPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loopbackScanFindsListenersAndExports();
    void timeoutThenArpTurnsHostArp();
    void stopDuringArpMergesNothing();
    void arpEndsWithoutWaiting_data();
    void arpEndsWithoutWaiting();
    void stopDuringProbing();
    void lookupsCappedAndOldAnswersIgnored();
    void badInputStartsNothing_data();
    void badInputStartsNothing();
    void onlyAliveFilterAndCsv();
    void copyingAndExportDialog();
    void csvField_data();
    void csvField();
    void settingsRoundTrip();
    void realNeighboursInNamespace();
    void selfConnectIsNotAnOpenPort();
    void eachPortIsTriedOnce();
    void longLocalScanLeavesTheEventLoopItsTurns();
    void latencyIsTheHandshake();
    void textsTranslatedWhenSet();

private:
    std::unique_ptr<FakeArp> fakeArp;
};

// Set in the copy of this test that runs inside its own network namespace.
bool insideNamespace()
{
    return qEnvironmentVariableIsSet("CV_LANSCAN_NETNS");
}

// Runs this test program again with only `function`, under unshare --net and with the given
// PATH; true when that function passed there.
bool rerunInNamespace(const QString &function, const QString &path, QByteArray *out)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CV_LANSCAN_NETNS"), QStringLiteral("1"));
    env.insert(QStringLiteral("PATH"), path);
    child.setProcessEnvironment(env);
    child.start(QStringLiteral("unshare"), {QStringLiteral("--net"), QCoreApplication::applicationFilePath(), function});
    const bool done = child.waitForFinished(120000);
    *out = child.readAll();
    return done && child.exitCode() == 0 && out->contains("PASS   : TstLanScanPage::" + function.toUtf8() + "()");
}

// Opens a test function that runs in a namespace of its own: outside, it runs the copy (with the
// real PATH) and ends with the copy's verdict; inside, the function goes on.
#define CV_LANSCAN_IN_NAMESPACE()                                                                     \
    if (!insideNamespace()) {                                                                         \
        CV_REQUIRE(TestSupport::isRoot(), QStringLiteral("network namespaces need root"));           \
        CV_REQUIRE_PROGRAM("unshare");                                                                \
        CV_REQUIRE_PROGRAM("ip");                                                                     \
        QByteArray out;                                                                               \
        QVERIFY2(rerunInNamespace(QString::fromLatin1(QTest::currentTestFunction()), fakeArp->originalPath(), &out), \
                 out.constData());                                                                    \
        return;                                                                                       \
    }

void TstLanScanPage::initTestCase()
{
    // A screenshot for a look at the page wants the application's style.
    if (qEnvironmentVariableIsSet("CV_LANSCAN_SHOT"))
        qApp->setStyleSheet(appStyleSheet());
    // Inside the namespace the real "ip neigh" is read.
    if (!insideNamespace())
        fakeArp = std::make_unique<FakeArp>();
}

void TstLanScanPage::loopbackScanFindsListenersAndExports()
{
    QTcpServer a;
    QTcpServer b;
    QVERIFY(a.listen(QHostAddress(QStringLiteral("127.0.0.3")), 0));
    QVERIFY(b.listen(QHostAddress(QStringLiteral("127.0.0.7")), 0));
    const int low = qMin(a.serverPort(), b.serverPort());
    const int high = qMax(a.serverPort(), b.serverPort());
    // The listener on the higher port sees a refusal first, then its own port accepts.
    const QString refusedFirst = a.serverPort() == high ? QStringLiteral("127.0.0.3") : QStringLiteral("127.0.0.7");

    Ui ui;
    ui.concurrency->setValue(8);
    // Loopback answers at once; the long limit only keeps a slow (sanitizer) build from timing out.
    ui.timeout->setValue(5000);
    // Loopback answers within the connect calls: the scan may be over when the click returns.
    ui.scan(QStringLiteral("127.0.0.1-127.0.0.20"), QStringLiteral("%1,%2").arg(low).arg(high));
    QVERIFY(ui.waitIdle());
    QCOMPARE(ui.chip->text(), QString::fromUtf8("已完成"));
    QCOMPARE(ui.table->rowCount(), 20);
    QCOMPARE(ui.progress->text(), QStringLiteral("20 / 20"));
    // Every loopback address answers, by refusal where nothing listens.
    QCOMPARE(ui.online->text(), QStringLiteral("20"));
    QCOMPARE(ui.service->text(), QStringLiteral("2"));
    QCOMPARE(ui.dead->text(), QStringLiteral("0"));
    QVERIFY(ui.time->text().startsWith(QString::fromUtf8("耗时 ")));
    QVERIFY(ui.feedback->text().startsWith(QString::fromUtf8("扫描完成：20 个地址，20 台在线，2 台有开放端口，用时 ")));
    QVERIFY(ui.start->isEnabled());
    QVERIFY(!ui.stop->isEnabled());

    QCOMPARE(ui.cell(QStringLiteral("127.0.0.3"), 5), QString::number(a.serverPort()));
    QCOMPARE(ui.cell(QStringLiteral("127.0.0.7"), 5), QString::number(b.serverPort()));
    QCOMPARE(ui.cell(refusedFirst, 0), QString::fromUtf8("在线"));
    QCOMPARE(ui.cell(QStringLiteral("127.0.0.1"), 5), QString());
    QCOMPARE(ui.cell(QStringLiteral("127.0.0.1"), 2), QString::fromUtf8("—"));
    QVERIFY(ui.cell(QStringLiteral("127.0.0.1"), 4).endsWith(QStringLiteral(" ms")));
    QVERIFY(ui.table->item(ui.rowOf(QStringLiteral("127.0.0.1")), 0)->font().bold());

    if (qEnvironmentVariableIsSet("CV_LANSCAN_SHOT")) {
        TestSupport::spin(400); // the columns fit their contents shortly after the last change
        ui.page->grab().save(qEnvironmentVariable("CV_LANSCAN_SHOT"));
    }

    // The CSV: byte-order mark, Chinese header, CR LF, a quoted port list only where it holds a comma.
    const QString path = QDir::homePath() + QStringLiteral("/scan.csv");
    QString error;
    QVERIFY(ui.page->writeCsv(path, &error));
    const QByteArray csv = readFile(path);
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    const QList<QByteArray> lines = csv.mid(3).split('\n');
    QCOMPARE(lines.size(), 22); // header, 20 hosts, nothing after the last CR LF
    QCOMPARE(QString::fromUtf8(lines.at(0)), QString::fromUtf8("状态,IP 地址,MAC 地址,主机名,延迟(ms),开放端口\r"));
    const QList<QByteArray> third = lines.at(3).split(',');
    QCOMPARE(third.size(), 6);
    QCOMPARE(QString::fromUtf8(third.at(0)), QString::fromUtf8("在线"));
    QCOMPARE(third.at(1), QByteArray("127.0.0.3"));
    QCOMPARE(third.at(2), QByteArray());
    QCOMPARE(third.at(3), QByteArray());
    bool isNumber = false;
    third.at(4).toInt(&isNumber);
    QVERIFY(isNumber);
    QCOMPARE(third.at(5), QByteArray::number(a.serverPort()) + "\r");
    QVERIFY(lines.last().isEmpty());
}

void TstLanScanPage::timeoutThenArpTurnsHostArp()
{
    PortPeers::StalledListener stalled;
    QVERIFY(stalled.isValid());
    fakeArp->setOutput(QStringLiteral(
        "127.0.0.1 dev lo lladdr 02:00:00:aa:bb:01 REACHABLE\n"
        "127.0.0.2 dev lo lladdr ff:ff:ff:ff:ff:ff PERMANENT\n"
        "127.0.0.3 dev lo lladdr 01:00:5e:00:00:16 PERMANENT\n"
        "127.0.0.99 dev lo lladdr 02:00:00:aa:bb:99 REACHABLE\n"));

    Ui ui;
    ui.arp->setChecked(true);
    ui.timeout->setValue(300);
    // 127.0.0.1 only times out (its SYN is dropped); the others refuse at once.
    ui.scan(QStringLiteral("127.0.0.1-3"), QString::number(stalled.port()));
    QVERIFY(ui.waitIdle());
    QCOMPARE(ui.chip->text(), QString::fromUtf8("已完成"));
    QCOMPARE(ui.cell(QStringLiteral("127.0.0.1"), 0), QStringLiteral("ARP"));
    QCOMPARE(ui.cell(QStringLiteral("127.0.0.1"), 2), QStringLiteral("02:00:00:AA:BB:01"));
    QCOMPARE(ui.cell(QStringLiteral("127.0.0.1"), 4), QString::fromUtf8("—"));
    // Broadcast and multicast entries change nothing.
    QCOMPARE(ui.cell(QStringLiteral("127.0.0.2"), 2), QString::fromUtf8("—"));
    QCOMPARE(ui.cell(QStringLiteral("127.0.0.3"), 2), QString::fromUtf8("—"));
    QCOMPARE(ui.online->text(), QStringLiteral("3"));
    QCOMPARE(ui.dead->text(), QStringLiteral("0"));
    QCOMPARE(ui.table->rowCount(), 3);

    // Without the ARP table the same address stays without response.
    ui.arp->setChecked(false);
    ui.start->click();
    QVERIFY(ui.waitIdle());
    QCOMPARE(ui.cell(QStringLiteral("127.0.0.1"), 0), QString::fromUtf8("无响应"));
    QCOMPARE(ui.online->text(), QStringLiteral("2"));
    QCOMPARE(ui.dead->text(), QStringLiteral("1"));
    fakeArp->setOutput(QString());
}

void TstLanScanPage::stopDuringArpMergesNothing()
{
    fakeArp->setOutput(QStringLiteral("127.0.0.5 dev lo lladdr 02:00:00:aa:bb:05 REACHABLE\n"));
    fakeArp->setHanging(true);
    Ui ui;
    ui.arp->setChecked(true);
    ui.scan(QStringLiteral("127.0.0.5"), QStringLiteral("9"));
    QVERIFY(TestSupport::waitFor([&] { return ui.chip->text() == QString::fromUtf8("读取 ARP"); }, 20000));
    QVERIFY(ui.page->isRunning());
    ui.stop->click();
    QCOMPARE(ui.chip->text(), QString::fromUtf8("已停止"));
    QVERIFY(ui.time->text().startsWith(QString::fromUtf8("已停止 · ")));
    QCOMPARE(ui.feedback->text(), QString::fromUtf8("扫描已停止，已发现 1 台在线主机。"));
    QCOMPARE(ui.cell(QStringLiteral("127.0.0.5"), 0), QString::fromUtf8("在线"));

    // The next scan reads a table that answers; the killed run's report must not finish it early.
    fakeArp->setHanging(false);
    ui.start->click();
    QVERIFY(ui.waitIdle());
    QCOMPARE(ui.chip->text(), QString::fromUtf8("已完成"));
    QCOMPARE(ui.cell(QStringLiteral("127.0.0.5"), 2), QStringLiteral("02:00:00:AA:BB:05"));
    TestSupport::spin(200);
    QCOMPARE(ui.cell(QStringLiteral("127.0.0.5"), 2), QStringLiteral("02:00:00:AA:BB:05"));
    fakeArp->setOutput(QString());
}

void TstLanScanPage::arpEndsWithoutWaiting_data()
{
    QTest::addColumn<bool>("destroy");
    QTest::newRow("stop") << false;
    QTest::newRow("page destroyed") << true;
}

// Stop and the page's end take the whole arp run down, its own children too, and return at once:
// the run's end is seen later by the event loop, never waited for on the GUI thread.
void TstLanScanPage::arpEndsWithoutWaiting()
{
    QFETCH(bool, destroy);
    fakeArp->setHanging(true);
    Ui ui;
    ui.arp->setChecked(true);
    ui.scan(QStringLiteral("127.0.0.5"), QStringLiteral("9"));
    QVERIFY(TestSupport::waitFor([&] { return fakeArp->hangingPids().size() == 2; }, 20000));
    const QStringList pids = fakeArp->hangingPids();
    QPointer<QProcess> run = ui.page->findChild<QProcess *>();
    QVERIFY(run);
    QCOMPARE(run->processId(), pids.at(0).toLongLong());

    if (destroy)
        ui.page.reset();
    else
        ui.stop->click();
    QVERIFY2(run && run->state() != QProcess::NotRunning, "the run's end was waited for");

    for (const QString &pid : pids)
        QVERIFY2(TestSupport::waitFor([&] { return TestSupport::processEnded(pid.toLongLong()); }, 10000), qPrintable(pid));
    // Once its end has been seen, the run's process object goes away by itself.
    QVERIFY(TestSupport::waitFor([&] { return run.isNull(); }, 10000));
    fakeArp->setHanging(false);
}

void TstLanScanPage::stopDuringProbing()
{
    PortPeers::StalledListener stalled;
    QVERIFY(stalled.isValid());
    Ui ui;
    ui.timeout->setValue(5000);
    ui.concurrency->setValue(1);
    ui.scan(QStringLiteral("127.0.0.1-127.0.0.4"), QString::number(stalled.port()));
    TestSupport::spin(100);
    QVERIFY(ui.page->isRunning());
    QCOMPARE(ui.chip->text(), QString::fromUtf8("扫描中"));
    QCOMPARE(ui.feedback->text(), QString::fromUtf8("正在扫描 4 个地址…"));
    QVERIFY(!ui.start->isEnabled());
    QVERIFY(ui.stop->isEnabled());
    // Editing the range during a scan keeps the scanning line.
    ui.range->setText(QStringLiteral("127.0.0.1"));
    QCOMPARE(ui.feedback->text(), QString::fromUtf8("正在扫描 4 个地址…"));
    ui.stop->click();
    QVERIFY(!ui.page->isRunning());
    QCOMPARE(ui.progress->text(), QStringLiteral("4 / 4"));
    for (const char *a : {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"})
        QCOMPARE(ui.cell(QString::fromLatin1(a), 0), QString::fromUtf8("已取消"));
    // Nothing of the stopped scan moves afterwards.
    TestSupport::spin(300);
    QCOMPARE(ui.cell(QStringLiteral("127.0.0.2"), 0), QString::fromUtf8("已取消"));
}

void TstLanScanPage::lookupsCappedAndOldAnswersIgnored()
{
    FakeResolver resolver;
    Ui ui;
    ui.page->setNameLookup(resolver.lookup());
    ui.resolve->setChecked(true);
    ui.timeout->setValue(5000); // every address answers at once, however slow the build
    ui.scan(QStringLiteral("127.0.0.1-127.0.0.100"), QStringLiteral("9"));
    QVERIFY(ui.waitIdle());
    QCOMPARE(ui.online->text(), QStringLiteral("100"));
    QCOMPARE(resolver.calls.size(), 96);

    // Answers of this scan fill the name, also after it finished; errors and echoes change nothing.
    const QString first = resolver.calls.at(0).address;
    resolver.calls.at(0).done(FakeResolver::answer(QStringLiteral("plc-1.lan")));
    QCOMPARE(ui.cell(first, 3), QStringLiteral("plc-1.lan"));
    const QString second = resolver.calls.at(1).address;
    resolver.calls.at(1).done(FakeResolver::answer(second));
    resolver.calls.at(2).done(FakeResolver::answer(QStringLiteral("x"), QHostInfo::HostNotFound));
    QCOMPARE(ui.cell(second, 3), QString::fromUtf8("—"));
    QCOMPARE(ui.cell(resolver.calls.at(2).address, 3), QString::fromUtf8("—"));

    // A name from the network that starts like a formula is written so a spreadsheet shows it as text.
    const QString fourth = resolver.calls.at(3).address;
    resolver.calls.at(3).done(FakeResolver::answer(QStringLiteral("=HYPERLINK(\"x\")")));
    const QString path = QDir::homePath() + QStringLiteral("/names.csv");
    QVERIFY(ui.page->writeCsv(path));
    const QByteArray csv = readFile(path);
    QVERIFY(csv.contains(QStringLiteral(",%1,,plc-1.lan,").arg(first).toUtf8()));
    QVERIFY2(csv.contains(QStringLiteral(",%1,,\"'=HYPERLINK(\"\"x\"\")\",").arg(fourth).toUtf8()), csv.constData());

    // A new scan: answers still pending from the old one are dropped.
    const QVector<FakeResolver::Call> old = resolver.calls;
    resolver.calls.clear();
    ui.start->click();
    QVERIFY(ui.waitIdle());
    for (int i = 4; i < old.size(); ++i)
        old.at(i).done(FakeResolver::answer(QStringLiteral("stale")));
    QCOMPARE(ui.cell(old.at(4).address, 3), QString::fromUtf8("—"));
    QCOMPARE(resolver.calls.size(), 96);
}

void TstLanScanPage::badInputStartsNothing_data()
{
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("ports");
    QTest::addColumn<QString>("feedback");
    QTest::addColumn<bool>("rangeFocused");

    QTest::newRow("blank range") << "" << "80" << QString::fromUtf8("⚠ 请输入扫描范围，例如 192.168.1.0/24") << true;
    QTest::newRow("too big") << "127.0.0.0/8" << "80" << QString::fromUtf8("⚠ 网段写法有误：127.0.0.0/8") << true;
    QTest::newRow("huge list") << "127.0.0.0-127.0.255.255" << "80"
                               << QString::fromUtf8("⚠ 单次最多扫描 4096 个地址，请缩小范围。") << true;
    QTest::newRow("no ports") << "127.0.0.1" << "tcp" << QString::fromUtf8("⚠ 没有解析到有效的探测端口。") << false;
}

void TstLanScanPage::badInputStartsNothing()
{
    QFETCH(QString, range);
    QFETCH(QString, ports);
    QFETCH(QString, feedback);
    QFETCH(bool, rangeFocused);
    Ui ui;
    ui.page->activateWindow();
    ui.scan(range, ports);
    QVERIFY(!ui.page->isRunning());
    QCOMPARE(ui.table->rowCount(), 0);
    QCOMPARE(ui.feedback->text(), feedback);
    QCOMPARE(ui.chip->text(), QString::fromUtf8("就绪"));
    if (QApplication::focusWidget())
        QCOMPARE(QApplication::focusWidget(), rangeFocused ? static_cast<QWidget *>(ui.range) : ui.ports);

    // The info line tells the same while typing, or the counts of a good range.
    ui.range->setText(QStringLiteral("127.0.0.1-10"));
    ui.ports->setText(QStringLiteral("22,80"));
    QCOMPARE(ui.feedback->text(), QString::fromUtf8("共 10 个地址 · 探测 2 个端口 · 超时 300 ms"));
}

void TstLanScanPage::onlyAliveFilterAndCsv()
{
    PortPeers::StalledListener stalled;
    QVERIFY(stalled.isValid());
    Ui ui;
    ui.onlyAlive->setChecked(true);
    ui.scan(QStringLiteral("127.0.0.1-3"), QString::number(stalled.port()));
    QVERIFY(ui.waitIdle());
    QVERIFY(ui.table->isRowHidden(ui.rowOf(QStringLiteral("127.0.0.1"))));
    QVERIFY(!ui.table->isRowHidden(ui.rowOf(QStringLiteral("127.0.0.2"))));

    const QString path = QDir::homePath() + QStringLiteral("/alive.csv");
    QVERIFY(ui.page->writeCsv(path));
    QCOMPARE(readFile(path).count("\r\n"), 3); // header and the two alive hosts
    QVERIFY(!readFile(path).contains("127.0.0.1,"));

    ui.onlyAlive->setChecked(false);
    QVERIFY(!ui.table->isRowHidden(ui.rowOf(QStringLiteral("127.0.0.1"))));
    QVERIFY(ui.page->writeCsv(path));
    QVERIFY(readFile(path).contains(QString::fromUtf8("无响应,127.0.0.1,,,,\r\n").toUtf8()));

    // Exporting during a scan writes hosts still probed as waiting.
    ui.timeout->setValue(5000);
    ui.start->click();
    QVERIFY(TestSupport::waitFor([&] { return ui.cell(QStringLiteral("127.0.0.2"), 0) == QString::fromUtf8("在线"); }));
    QVERIFY(ui.page->writeCsv(path));
    QVERIFY(readFile(path).contains(QString::fromUtf8("等待,127.0.0.1,").toUtf8()));
    ui.stop->click();

    // A path that cannot be opened is reported with the file's error and writes nothing.
    QString error;
    QVERIFY(!ui.page->writeCsv(QDir::homePath() + QStringLiteral("/no/such/dir/x.csv"), &error));
    QVERIFY(!error.isEmpty());
}

void TstLanScanPage::copyingAndExportDialog()
{
    Ui ui;
    ui.exportButton->click();
    QCOMPARE(ui.feedback->text(), QString::fromUtf8("还没有可导出的扫描结果。"));
    ui.copy->click();
    QCOMPARE(ui.feedback->text(), QString::fromUtf8("请先选中一行再复制。"));

    ui.scan(QStringLiteral("127.0.0.4-5"), QStringLiteral("9"));
    QVERIFY(ui.waitIdle());
    ui.table->setCurrentCell(1, 0);
    ui.copy->click();
    QCOMPARE(ui.feedback->text(), QString::fromUtf8("已复制：127.0.0.5"));
    const QStringList cells = QApplication::clipboard()->text().split(QLatin1Char('\t'));
    QCOMPARE(cells.size(), 6);
    QCOMPARE(cells.at(0), QString::fromUtf8("在线"));
    QCOMPARE(cells.at(1), QStringLiteral("127.0.0.5"));
    emit ui.table->cellDoubleClicked(0, 3);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("127.0.0.4"));
    QCOMPARE(ui.feedback->text(), QString::fromUtf8("已复制 127.0.0.4"));

    // The context menu on a cell copies the address, the MAC or the row's four texts.
    auto pickFromMenu = [&](int row, int entry) {
        QTimer::singleShot(0, [entry] {
            TestSupport::waitFor([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; },
                                 10000);
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            QList<QAction *> entries;
            for (QAction *a : menu->actions())
                if (!a->isSeparator())
                    entries << a;
            menu->setActiveAction(entries.value(entry));
            QTest::keyClick(menu, Qt::Key_Return);
        });
        const QRect cell = ui.table->visualItemRect(ui.table->item(row, 1));
        emit ui.table->customContextMenuRequested(cell.center());
    };
    QApplication::clipboard()->clear();
    pickFromMenu(1, 0);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("127.0.0.5"));
    pickFromMenu(1, 1);
    QCOMPARE(QApplication::clipboard()->text(), QString::fromUtf8("—"));
    pickFromMenu(0, 2);
    QCOMPARE(QApplication::clipboard()->text(), QString::fromUtf8("127.0.0.4\t—\t—\t"));

    // The save dialog proposes a timestamped name; accepting it writes the file there.
    const QString target = QDir::homePath() + QStringLiteral("/picked.csv");
    QString proposed;
    QTimer::singleShot(0, [&] {
        TestSupport::waitFor([] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()) != nullptr; },
                             10000);
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        proposed = dialog->selectedFiles().value(0);
        dialog->selectFile(target);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    const QString before = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm"));
    ui.exportButton->click();
    QVERIFY2(QFileInfo(proposed).fileName().startsWith(QStringLiteral("lan-scan-") + before.left(8)), qPrintable(proposed));
    QVERIFY(QRegularExpression(QStringLiteral("^lan-scan-\\d{8}-\\d{6}\\.csv$")).match(QFileInfo(proposed).fileName()).hasMatch());
    QCOMPARE(ui.feedback->text(), QString::fromUtf8("已导出到 %1").arg(QDir::toNativeSeparators(target)));
    QVERIFY(readFile(target).contains("127.0.0.5"));
}

void TstLanScanPage::csvField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << "plc-1.lan" << "plc-1.lan";
    QTest::newRow("comma") << "22, 80" << "\"22, 80\"";
    QTest::newRow("quote doubled") << "a\"b" << "\"a\"\"b\"";
    QTest::newRow("line feed") << "a\nb" << "\"a\nb\"";
    QTest::newRow("lone CR stays") << "a\rb" << "a\rb";
    QTest::newRow("empty") << "" << "";
}

void TstLanScanPage::csvField()
{
    QFETCH(QString, field);
    QFETCH(QString, written);
    QCOMPARE(LanScanPage::csvField(field), written);
}

void TstLanScanPage::settingsRoundTrip()
{
    {
        Ui ui;
        ui.range->setText(QStringLiteral("127.0.0.1-9"));
        ui.ports->setText(QStringLiteral("7,9"));
        ui.timeout->setValue(1200);
        ui.concurrency->setValue(17);
        ui.arp->setChecked(false);
        ui.resolve->setChecked(true);
        ui.onlyAlive->setChecked(true);
        ui.page->saveState();
    }
    // A stored subnet no interface offers any more leaves the list alone; the range still applies.
    UiState::writeValue(QStringLiteral("lanscan"), QStringLiteral("subnet"), QStringLiteral("10.250.250.0/24"));
    Ui ui;
    const int entries = ui.subnet->count();
    const int current = ui.subnet->currentIndex();
    ui.page->restoreState();
    QCOMPARE(ui.subnet->count(), entries);
    QCOMPARE(ui.subnet->currentIndex(), current);
    QCOMPARE(ui.range->text(), QStringLiteral("127.0.0.1-9"));
    QCOMPARE(ui.ports->text(), QStringLiteral("7,9"));
    QCOMPARE(ui.timeout->value(), 1200);
    QCOMPARE(ui.concurrency->value(), 17);
    QVERIFY(!ui.arp->isChecked());
    QVERIFY(ui.resolve->isChecked());
    QVERIFY(ui.onlyAlive->isChecked());
    QCOMPARE(ui.feedback->text(), QString::fromUtf8("共 9 个地址 · 探测 2 个端口 · 超时 1200 ms"));
}

namespace {

// Runs a program to its end; false (with its output as a warning) when it fails.
bool run(const QString &program, const QStringList &args, QByteArray *output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool ok = p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    const QByteArray out = p.readAll();
    if (output)
        *output = out;
    if (!ok)
        qWarning("%s %s failed: %s", qPrintable(program), qPrintable(args.join(QLatin1Char(' '))), out.constData());
    return ok;
}

} // namespace

// A real two-host link: this test copy runs in a new network namespace holding one end of a veth
// pair (10.9.0.1/24); the other end (10.9.0.2) sits in a second namespace with a listener. One more
// address has only a permanent neighbour entry. Nothing leaves the namespaces.
void TstLanScanPage::realNeighboursInNamespace()
{
    CV_REQUIRE_PROGRAM("nsenter");
    CV_LANSCAN_IN_NAMESPACE();

    const QString ip = QStringLiteral("ip");
    QVERIFY(run(ip, {"link", "set", "lo", "up"}));
    QVERIFY(run(ip, {"link", "add", "va", "type", "veth", "peer", "name", "vb"}));
    QVERIFY(run(ip, {"addr", "add", "10.9.0.1/24", "dev", "va"}));
    QVERIFY(run(ip, {"link", "set", "va", "up"}));

    // The peer's namespace lives as long as this sleeping process.
    QProcess holder;
    holder.start(QStringLiteral("unshare"), {QStringLiteral("--net"), QStringLiteral("sleep"), QStringLiteral("120")});
    QVERIFY(holder.waitForStarted());
    const QString pid = QString::number(holder.processId());
    const QString ownNs = QFile::symLinkTarget(QStringLiteral("/proc/self/ns/net"));
    QVERIFY(TestSupport::waitFor([&] { return QFile::symLinkTarget(QStringLiteral("/proc/%1/ns/net").arg(pid)) != ownNs; }));
    auto inPeer = [&](QStringList args) {
        return QStringList{QStringLiteral("-t"), pid, QStringLiteral("-n")} + args;
    };
    QVERIFY(run(ip, {"link", "set", "vb", "netns", pid}));
    QVERIFY(run(QStringLiteral("nsenter"), inPeer({"ip", "addr", "add", "10.9.0.2/24", "dev", "vb"})));
    QVERIFY(run(QStringLiteral("nsenter"), inPeer({"ip", "link", "set", "vb", "up"})));
    QByteArray linkInfo;
    QVERIFY(run(QStringLiteral("nsenter"), inPeer({"ip", "-o", "link", "show", "vb"}), &linkInfo));
    const QString peerMac = QRegularExpression(QStringLiteral("link/ether ([0-9a-f:]{17})"))
                                .match(QString::fromLatin1(linkInfo))
                                .captured(1)
                                .toUpper();
    QVERIFY2(!peerMac.isEmpty(), linkInfo.constData());
    QVERIFY(run(ip, {"neigh", "add", "10.9.0.9", "lladdr", "02:00:00:00:00:09", "dev", "va", "nud", "permanent"}));

    QProcess listener;
    listener.setProcessChannelMode(QProcess::MergedChannels);
    listener.start(QStringLiteral("nsenter"),
                   inPeer({TestSupport::python3(), "-c",
                           "import socket,sys,time\n"
                           "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                           "s.bind(('10.9.0.2', 8080)); s.listen(16); print('ready', flush=True)\n"
                           "while True:\n    c,_=s.accept(); c.close()\n"}));
    QVERIFY(listener.waitForReadyRead(10000));
    QVERIFY(TestSupport::waitFor([&] { return run(QStringLiteral("nsenter"), inPeer({"ip", "link", "show", "vb", "up"})); }));

    Ui ui;
    ui.arp->setChecked(true);
    ui.timeout->setValue(300);
    ui.scan(QStringLiteral("10.9.0.1-10"), QStringLiteral("22,8080"));
    QVERIFY(ui.waitIdle(60000));
    QCOMPARE(ui.chip->text(), QString::fromUtf8("已完成"));

    QCOMPARE(ui.cell(QStringLiteral("10.9.0.1"), 0), QString::fromUtf8("在线")); // our own end refuses
    QCOMPARE(ui.cell(QStringLiteral("10.9.0.2"), 0), QString::fromUtf8("在线"));
    QCOMPARE(ui.cell(QStringLiteral("10.9.0.2"), 5), QStringLiteral("8080"));
    QCOMPARE(ui.cell(QStringLiteral("10.9.0.2"), 2), peerMac);
    QCOMPARE(ui.cell(QStringLiteral("10.9.0.9"), 0), QStringLiteral("ARP"));
    QCOMPARE(ui.cell(QStringLiteral("10.9.0.9"), 2), QStringLiteral("02:00:00:00:00:09"));
    // Addresses nobody holds: their neighbour entries are unresolved and add nothing.
    QCOMPARE(ui.cell(QStringLiteral("10.9.0.5"), 0), QString::fromUtf8("无响应"));
    QCOMPARE(ui.cell(QStringLiteral("10.9.0.5"), 2), QString::fromUtf8("—"));
    QCOMPARE(ui.online->text(), QStringLiteral("3"));
    QCOMPARE(ui.service->text(), QStringLiteral("1"));
    QCOMPARE(ui.dead->text(), QStringLiteral("7"));
    if (qEnvironmentVariableIsSet("CV_LANSCAN_SHOT")) {
        TestSupport::spin(400);
        ui.page->grab().save(qEnvironmentVariable("CV_LANSCAN_SHOT") + QStringLiteral(".netns.png"));
    }

    listener.kill();
    listener.waitForFinished(3000);
    holder.kill();
    holder.waitForFinished(3000);
}

// Linux may take a free port of the ephemeral range as the source of a connect to that same port:
// the socket connects to itself. In a namespace of its own whose ephemeral range is one port, every
// connect to that port does so; the host answered, but the port is not open.
void TstLanScanPage::selfConnectIsNotAnOpenPort()
{
    const QByteArray port = "40000";
    CV_LANSCAN_IN_NAMESPACE();
    QVERIFY(run(QStringLiteral("ip"), {"link", "set", "lo", "up"}));
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    QVERIFY(range.open(QIODevice::WriteOnly) && range.write(port + ' ' + port + '\n') > 0);
    range.close();

    Ui ui;
    ui.scan(QStringLiteral("127.0.0.1"), QString::fromLatin1(port));
    QVERIFY(ui.waitIdle());
    QCOMPARE(ui.cell(QStringLiteral("127.0.0.1"), 0), QString::fromUtf8("在线"));
    QCOMPARE(ui.cell(QStringLiteral("127.0.0.1"), 5), QString());
    QCOMPARE(ui.service->text(), QStringLiteral("0"));
}

// One connection attempt per address and port: a connect the system refuses or accepts within the
// call is taken from the socket there, not tried a second time by the socket's own retry.
void TstLanScanPage::eachPortIsTriedOnce()
{
    CV_LANSCAN_IN_NAMESPACE();
    QVERIFY(PortPeers::bringLoopbackUp());
    PortPeers::ClosedPort closed;
    QVERIFY(closed.isValid());
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress(QStringLiteral("127.0.0.3")), 0));
    const qint64 before = PortPeers::tcpActiveOpens();
    QVERIFY(before >= 0);

    Ui ui;
    ui.timeout->setValue(5000);
    ui.scan(QStringLiteral("127.0.0.1-127.0.0.6"), QStringLiteral("%1,%2").arg(closed.port()).arg(server.serverPort()));
    QVERIFY(ui.waitIdle());
    QCOMPARE(ui.online->text(), QStringLiteral("6"));
    QCOMPARE(ui.service->text(), QStringLiteral("1"));
    QCOMPARE(ui.cell(QStringLiteral("127.0.0.3"), 5), QString::number(server.serverPort()));
    QCOMPARE(PortPeers::tcpActiveOpens() - before, qint64(6 * 2));
}

// Probes of this machine end within their calls; a long run of them still leaves the event loop its
// turns instead of holding the window until the scan is over.
void TstLanScanPage::longLocalScanLeavesTheEventLoopItsTurns()
{
    PortPeers::ClosedPort closed;
    QVERIFY(closed.isValid());
    Ui ui;
    ui.concurrency->setValue(ui.concurrency->maximum());
    int turnsWhileRunning = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (ui.page->isRunning())
            ++turnsWhileRunning;
    });
    tick.start(0);
    ui.scan(QStringLiteral("127.1.0.0-127.1.15.255"), QStringLiteral("%1").arg(closed.port()));
    QVERIFY(ui.waitIdle());
    QCOMPARE(ui.online->text(), QStringLiteral("4096"));
    QVERIFY(turnsWhileRunning > 0);
}

// The latency shown is the handshake's, not how long the window took to notice it: a busy second
// right after the start does not show up in it.
void TstLanScanPage::latencyIsTheHandshake()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress(QStringLiteral("127.0.0.5")), 0));
    Ui ui;
    ui.timeout->setValue(5000);
    ui.scan(QStringLiteral("127.0.0.5"), QString::number(server.serverPort()));
    QThread::msleep(1000);
    QVERIFY(ui.waitIdle());
    QCOMPARE(ui.cell(QStringLiteral("127.0.0.5"), 5), QString::number(server.serverPort()));
    const QString latency = ui.cell(QStringLiteral("127.0.0.5"), 4);
    QVERIFY2(latency.endsWith(QStringLiteral(" ms")) && latency.section(QLatin1Char(' '), 0, 0).toInt() < 500,
             qPrintable(latency));
}

// In English, what the page sets while scanning reads English at once (no retranslation pass runs
// here), and the Chinese sources come back with the language.
void TstLanScanPage::textsTranslatedWhenSet()
{
    I18n::loadLanguages();
    I18n::setLanguage(QStringLiteral("en"), false);
    Ui ui;
    ui.scan(QStringLiteral("127.0.0.1"), QStringLiteral("1"));
    const bool idle = ui.waitIdle();
    const QString chip = ui.chip->text();
    const QString time = ui.time->text();
    const QString status = ui.cell(QStringLiteral("127.0.0.1"), 0);
    I18n::setLanguage(QStringLiteral("zh_CN"), false);
    QVERIFY(idle);
    QCOMPARE(chip, QStringLiteral("Done"));
    QVERIFY2(time.startsWith(QStringLiteral("Took ")), qPrintable(time));
    QCOMPARE(status, QStringLiteral("Online"));
    QCOMPARE(ui.chip->text(), QString::fromUtf8("已完成"));
    QCOMPARE(ui.cell(QStringLiteral("127.0.0.1"), 0), QString::fromUtf8("在线"));
}

CV_TEST_MAIN(TstLanScanPage)
#include "tst_lanscanpage.moc"

