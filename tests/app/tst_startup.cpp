#include "mainwindow.h"
#include "screenshot.h"
#include "testsupport.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The program itself, run as a user runs it: the screenshot mode, the adapter report, their exits.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void screenshotShowsTheRequestedPage();
    void screenshotOfSidebarOff();
    void screenshotRunKeepsWhatItWrote();
    void screenshotOfEachDialog_data();
    void screenshotOfEachDialog();
    void screenshotFailuresExitWithOneLine_data();
    void screenshotFailuresExitWithOneLine();
    void dialogShotOnItsOwnTimer_data();
    void dialogShotOnItsOwnTimer();
    void runsWithoutAnyDisplay();
    void nicListFailureExitsOneWithError();
    void nicListReport_data();
    void nicListReport();

private:
    struct Run
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    Run run(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
    QImage shot(const QStringList &extra);

    QString m_exe;
    QTemporaryDir m_dir;
    int m_shots = 0;
};

void TestStartup::initTestCase()
{
    m_exe = TestSupport::binaryDir() + QStringLiteral("/app/corvale");
    QVERIFY2(QFileInfo(m_exe).isExecutable(), qPrintable(m_exe));
    QVERIFY(m_dir.isValid());
}

TestStartup::Run TestStartup::run(const QStringList &args, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(m_exe, args);
    Run r;
    if (!p.waitForStarted(30000) || !p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QImage TestStartup::shot(const QStringList &extra)
{
    const QString path = m_dir.filePath(QStringLiteral("shot%1.png").arg(++m_shots));
    const Run r = run(QStringList{QStringLiteral("--screenshot"), path, QStringLiteral("--shot-delay"), QStringLiteral("0")}
                      + extra);
    if (r.exitCode != 0)
        qWarning("screenshot run failed (%d): %s", r.exitCode, r.err.constData());
    return QImage(path);
}

void TestStartup::screenshotShowsTheRequestedPage()
{
    const QImage first = shot({});
    QVERIFY(!first.isNull());
    QVERIFY(first.width() >= 1080 && first.height() >= 700); // never squeezed below the minimum size
    const QImage modbus = shot({QStringLiteral("--page"), QStringLiteral("3")});
    const QImage modbusAgain = shot({QStringLiteral("--page"), QStringLiteral("3")});
    const QImage nic = shot({QStringLiteral("--page"), QStringLiteral("13")});
    QCOMPARE(modbus.size(), first.size());
    QVERIFY(modbus == modbusAgain); // the same page renders the same
    QVERIFY(modbus != first);
    QVERIFY(nic != modbus);
    // Out of range keeps the first tool; a non-number reads as tool 0.
    QVERIFY(shot({QStringLiteral("--page"), QStringLiteral("99")}) == first);
    QVERIFY(shot({QStringLiteral("--page"), QStringLiteral("x"), QStringLiteral("--page"), QStringLiteral("3")}) == first);
}

void TestStartup::screenshotOfSidebarOff()
{
    const QImage shown = shot({QStringLiteral("--sidebar"), QStringLiteral("OFF")});
    const QImage hidden = shot({QStringLiteral("--sidebar"), QStringLiteral("off")});
    QVERIFY(!hidden.isNull());
    QVERIFY(hidden != shown);
    QVERIFY(shown == shot({}));
    // The screenshot choice is not stored: the next run shows the sidebar again.
    QVERIFY(shot({}) == shown);
}

// What a run writes on its way (here the stored tool list brought up to date) is in the settings file
// once the run has ended, however the screenshot run ends.
void TestStartup::screenshotRunKeepsWhatItWrote()
{
    QTemporaryDir config;
    QVERIFY(config.isValid());
    const QString file = config.filePath(QStringLiteral("Corvale/Corvale.conf"));
    {
        QSettings before(file, QSettings::IniFormat);
        before.setValue(QStringLiteral("ui/options/visibleTools"), QStringList{QStringLiteral("ping"), QStringLiteral("ssh")});
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    const QString path = m_dir.filePath(QStringLiteral("migrated.png"));
    const Run r = run({QStringLiteral("--screenshot"), path, QStringLiteral("--shot-delay"), QStringLiteral("0")}, env);
    QCOMPARE(r.exitCode, 0);
    QVERIFY(!QImage(path).isNull());
    const QSettings after(file, QSettings::IniFormat);
    QCOMPARE(after.value(QStringLiteral("ui/options/visibleToolsRev")).toInt(), 6);
    QCOMPARE(after.value(QStringLiteral("ui/options/visibleTools")).toStringList(),
             (QStringList{QStringLiteral("api"), QStringLiteral("telnet"), QStringLiteral("ssh"), QStringLiteral("ping"),
                          QStringLiteral("command"), QStringLiteral("nic")}));
}

void TestStartup::screenshotOfEachDialog_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QSize>("size");
    QTest::newRow("options") << "options" << QSize(640, 560);
    QTest::newRow("about") << "about" << QSize(584, 382);
}

void TestStartup::screenshotOfEachDialog()
{
    QFETCH(QString, dialog);
    QFETCH(QSize, size);
    // A shot delay far beyond the run's time limit: only a capture that ignores it finishes.
    const QImage image = shot({QStringLiteral("--dialog"), dialog, QStringLiteral("--shot-delay"), QStringLiteral("600000")});
    QCOMPARE(image.size(), size);
    // Rendered in the asked language: the English and German images differ from each other.
    const QImage en = shot({QStringLiteral("--dialog"), dialog, QStringLiteral("--language"), QStringLiteral("en")});
    const QImage de = shot({QStringLiteral("--dialog"), dialog, QStringLiteral("--language"), QStringLiteral("de_DE")});
    QCOMPARE(en.size(), size);
    QVERIFY(en != de);
}

void TestStartup::screenshotFailuresExitWithOneLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("mustNotExist");
    const QString missingDir = m_dir.filePath(QStringLiteral("no/such/dir/x.png"));
    const QString badSuffix = m_dir.filePath(QStringLiteral("x.notanimage"));
    const QString dialogShot = m_dir.filePath(QStringLiteral("dialog.png"));
    QTest::newRow("folder missing") << QStringList{"--screenshot", missingDir, "--shot-delay", "0"} << missingDir;
    QTest::newRow("unknown format") << QStringList{"--screenshot", badSuffix, "--shot-delay", "0"} << badSuffix;
    QTest::newRow("unknown dialog") << QStringList{"--screenshot", dialogShot, "--dialog", "settings"} << dialogShot;
}

void TestStartup::screenshotFailuresExitWithOneLine()
{
    QFETCH(QStringList, args);
    QFETCH(QString, mustNotExist);
    const Run r = run(args);
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err.count('\n'), 1);
    QVERIFY(r.err.startsWith("corvale: "));
    QVERIFY(r.out.isEmpty());
    QVERIFY(!QFileInfo::exists(mustNotExist));
}

void TestStartup::dialogShotOnItsOwnTimer_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("options") << "options";
    QTest::newRow("about") << "about";
}

// The dialog is grabbed by a 600 ms single-shot timer that belongs to it: closing the dialog first
// takes the timer with it, so no image is written and the program goes on.
void TestStartup::dialogShotOnItsOwnTimer()
{
    QFETCH(QString, dialog);
    MainWindow window([](const QString &) { return new QWidget; });
    const QString path = m_dir.filePath(QStringLiteral("closed-%1.png").arg(dialog));
    QVERIFY(openDialogForScreenshot(&window, dialog, path));
    auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                                         : window.findChild<QDialog *>());
    QVERIFY(dlg);
    QVERIFY(dlg->isVisible());
    QPointer<QTimer> timer = dlg->findChild<QTimer *>(QLatin1String(DialogShotTimerName), Qt::FindDirectChildrenOnly);
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 600);
    QVERIFY(timer->isSingleShot());
    QVERIFY(timer->isActive());
    QVERIFY(!openDialogForScreenshot(&window, QStringLiteral("settings"), path));
    dlg->close();
    // The dialog deletes itself later: outside a running event loop, deliver that at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(timer.isNull());
    QVERIFY(!QFileInfo::exists(path));
}

// A failed adapter read ends the report with "error" and exit code 1: an "ip" that fails stands
// first on the path.
void TestStartup::nicListFailureExitsOneWithError()
{
#ifdef Q_OS_WIN
    QSKIP("the failing reader is a shell script");
#else
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    QFile fake(bin.filePath(QStringLiteral("ip")));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\necho \"Cannot open netlink socket: Permission denied\" >&2\nexit 2\n");
    fake.close();
    fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), bin.path() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    const Run r = run({QStringLiteral("--nic-list")}, env);
    QCOMPARE(r.exitCode, 1);
    const QJsonObject report = QJsonDocument::fromJson(r.out).object();
    QVERIFY2(!report.isEmpty(), r.out.constData());
    QVERIFY2(!report.value(QStringLiteral("error")).toString().isEmpty(), r.out.constData());
    QCOMPARE(report.value(QStringLiteral("adapters")).toArray().size(), 0);
    QCOMPARE(report.value(QStringLiteral("backend")).toString(), QStringLiteral("iproute2"));
#endif
}

void TestStartup::runsWithoutAnyDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const QString path = m_dir.filePath(QStringLiteral("nodisplay.png"));
    const Run shotRun = run({QStringLiteral("--screenshot"), path, QStringLiteral("--shot-delay"), QStringLiteral("0")}, env);
    QCOMPARE(shotRun.exitCode, 0);
    QVERIFY(!QImage(path).isNull());
    const Run report = run({QStringLiteral("--nic-list")}, env);
    QCOMPARE(report.exitCode, 0);
    QVERIFY(report.out.startsWith("{\n"));
}

void TestStartup::nicListReport_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("alone") << QStringList{"--nic-list"};
    QTest::newRow("language first") << QStringList{"--language", "de_DE", "--nic-list"};
    QTest::newRow("taken as language value") << QStringList{"--language", "--nic-list"};
    QTest::newRow("with screenshot options") << QStringList{"--screenshot", "never.png", "--nic-list"};
}

void TestStartup::nicListReport()
{
    QFETCH(QStringList, args);
#ifdef Q_OS_WIN
    const QByteArray backend = "netsh";
#else
    const QByteArray backend = "iproute2";
#endif
    const Run r = run(args);
    QCOMPARE(r.exitCode, 0);
    // The machine's real adapters: their number varies, the report's frame does not.
    QVERIFY2(r.out.startsWith("{\n    \"adapters\": [\n"), r.out.constData());
    QVERIFY2(r.out.endsWith("    ],\n    \"backend\": \"" + backend + "\"\n}\n"), r.out.constData());
    QVERIFY(QJsonDocument::fromJson(r.out).object().value(QStringLiteral("adapters")).isArray());
    QCOMPARE(r.err, QByteArray());
    QVERIFY(!QFileInfo::exists(QStringLiteral("never.png")));
}

CV_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
