#include "i18n.h"
#include "netdiagpage.h"
#include "stylesheet.h"
#include "testsupport.h"
#include "uistate.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>

using TestSupport::findByTestId;

namespace {

QString tx(const char *source)
{
    return I18n::tr(QString::fromUtf8(source));
}

// A page of one mode, shown, with its controls at hand.
struct Page
{
    explicit Page(NetDiagPage::Mode mode)
        : page(mode)
    {
        if (!qEnvironmentVariableIsEmpty("CV_SHOT_DIR"))
            qApp->setStyleSheet(appStyleSheet());
        page.resize(900, 600);
        page.show();
    }
    template <typename T = QWidget>
    T *get(const char *id)
    {
        return findByTestId<T>(&page, QString::fromLatin1(id));
    }
    QString chip() { return get<QLabel>("diagState")->text(); }
    QString summary() { return get<QLabel>("diagSummary")->text(); }
    QString console() { return get<QPlainTextEdit>("diagOutput")->toPlainText(); }
    bool finished(int ms = 30000)
    {
        return TestSupport::waitFor([this] { return get<QPushButton>("diagRun")->isEnabled(); }, ms);
    }
    NetDiagPage page;
};

} // namespace

// Tests that must not depend on the real tools put a fake "ping" first on PATH: a shell script
// whose output and exit code the test chooses.
class TstNetDiagPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void controlsOfEachMode();
    void targetIsRequiredAndChecked_data();
    void targetIsRequiredAndChecked();
    void continuousOptionChangesTheCommand();
    void pingLoopback();
    void tracerouteLoopback();
    void ipconfigReadsTheAdapters();
    void continuousPingStops();
    void stopEndsWhatIgnoresTheInterrupt();
    void failedExitHasNoModeSummary();
    void outputIsCappedAtALineBoundary_data();
    void outputIsCappedAtALineBoundary();
    void outputWithoutLineFeeds_data();
    void outputWithoutLineFeeds();
    void splitCharactersDecodeOnceComplete_data();
    void splitCharactersDecodeOnceComplete();
    void lineCountCountsTheFinalLineFeed();
    void missingProgramFailsToStart_data();
    void missingProgramFailsToStart();
    void scrolledUpViewStays();
    void copyAndClear();
    void settings();

private:
    void fakePing(const QByteArray &script);
    QString m_path;
    QTemporaryDir m_fakeDir;
};

void TstNetDiagPage::init()
{
    m_path = qEnvironmentVariable("PATH");
    UiState::settings().clear();
}

void TstNetDiagPage::cleanup()
{
    qputenv("PATH", m_path.toLocal8Bit());
}

void TstNetDiagPage::fakePing(const QByteArray &script)
{
    QFile f(m_fakeDir.filePath(QStringLiteral("ping")));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("#!/bin/sh\n" + script + "\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", (m_fakeDir.path() + QLatin1Char(':') + m_path).toLocal8Bit());
}

void TstNetDiagPage::controlsOfEachMode()
{
    Page ping(NetDiagPage::Ping);
    for (const char *id : {"diagTarget", "diagRun", "diagStop", "diagState", "diagCommand", "diagAutoScroll",
                           "diagCopy", "diagClear", "diagOutput", "diagSummary", "diagPingCount",
                           "diagPingContinuous", "diagPingSize", "diagPingTimeout"})
        QVERIFY2(ping.get(id), id);
    QVERIFY(!ping.get("diagTraceHops"));
    QVERIFY(!ping.get<QPushButton>("diagStop")->isEnabled());
    QCOMPARE(ping.get<QLineEdit>("diagTarget")->text(), QStringLiteral("127.0.0.1"));

    Page trace(NetDiagPage::Tracert);
    for (const char *id : {"diagTarget", "diagTraceHops", "diagTraceTimeout", "diagTraceNoResolve"})
        QVERIFY2(trace.get(id), id);
    QVERIFY(trace.get<QCheckBox>("diagTraceNoResolve")->isChecked());

    Page ipconfig(NetDiagPage::IpConfig);
    QVERIFY(!ipconfig.get("diagTarget"));
    auto *combo = ipconfig.get<QComboBox>("diagIpconfigMode");
    QVERIFY(combo);
    QCOMPARE(combo->count(), 4);
    QCOMPARE(combo->itemData(0).toString(), QStringLiteral("/all"));
    QCOMPARE(combo->itemData(1).toString(), QString());
}

void TstNetDiagPage::targetIsRequiredAndChecked_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("chip");
    QTest::newRow("ping blank") << int(NetDiagPage::Ping) << "   " << "缺少目标";
    QTest::newRow("tracert empty") << int(NetDiagPage::Tracert) << "" << "缺少目标";
    QTest::newRow("ping option") << int(NetDiagPage::Ping) << "-f" << "目标无效";
    QTest::newRow("tracert option") << int(NetDiagPage::Tracert) << "--help" << "目标无效";
    QTest::newRow("ping shell syntax") << int(NetDiagPage::Ping) << "127.0.0.1;touch x" << "目标无效";
    QTest::newRow("ping second word") << int(NetDiagPage::Ping) << "127.0.0.1 -f" << "目标无效";
}

void TstNetDiagPage::targetIsRequiredAndChecked()
{
    QFETCH(int, mode);
    QFETCH(QString, target);
    QFETCH(QString, chip);
    // Would the page start anything, the fake tool would leave its mark.
    const QString mark = m_fakeDir.filePath(QStringLiteral("ran"));
    QFile::remove(mark);
    fakePing("touch '" + mark.toLocal8Bit() + "'");

    Page p(static_cast<NetDiagPage::Mode>(mode));
    p.page.activateWindow();
    auto *field = p.get<QLineEdit>("diagTarget");
    field->setText(target);
    QTest::mouseClick(p.get<QPushButton>("diagRun"), Qt::LeftButton);
    QCOMPARE(p.chip(), I18n::tr(chip));
    QVERIFY(p.get<QPushButton>("diagRun")->isEnabled());
    QVERIFY(field->hasFocus() || !QApplication::activeWindow());
    TestSupport::spin(300);
    QVERIFY(!QFile::exists(mark));
    if (target.trimmed().isEmpty())
        QCOMPARE(p.summary(), tx("请输入目标域名或 IP 地址后再执行。"));
}

void TstNetDiagPage::continuousOptionChangesTheCommand()
{
    Page p(NetDiagPage::Ping);
    auto *preview = p.get<QLabel>("diagCommand");
    p.get<QLineEdit>("diagTarget")->setText(QString());
    QCOMPARE(preview->text(), tx("命令：等待填写目标主机"));
    p.get<QLineEdit>("diagTarget")->setText(QStringLiteral("127.0.0.1"));
    p.get<QSpinBox>("diagPingCount")->setValue(7);
#ifdef Q_OS_WIN
    QVERIFY(preview->text().endsWith(QStringLiteral("ping -n 7 -l 32 -w 1000 127.0.0.1")));
#else
    QVERIFY2(preview->text().endsWith(QStringLiteral("ping -c 7 -s 32 -W 1 127.0.0.1")), qPrintable(preview->text()));
#endif
    p.get<QCheckBox>("diagPingContinuous")->setChecked(true);
    QVERIFY(!p.get<QSpinBox>("diagPingCount")->isEnabled());
    QVERIFY(!preview->text().contains(QStringLiteral(" 7 ")));
    QVERIFY(p.page.isContinuousPing());
}

void TstNetDiagPage::pingLoopback()
{
    CV_REQUIRE_PROGRAM("ping");
    Page p(NetDiagPage::Ping);
    p.get<QLineEdit>("diagTarget")->setText(QStringLiteral("127.0.0.1"));
    p.get<QSpinBox>("diagPingCount")->setValue(2);
    QTest::mouseClick(p.get<QPushButton>("diagRun"), Qt::LeftButton);
    QVERIFY(!p.get<QPushButton>("diagRun")->isEnabled());
    QVERIFY(p.get<QPushButton>("diagStop")->isEnabled());
    QVERIFY(!p.get<QLineEdit>("diagTarget")->isEnabled());
    QVERIFY(p.finished());
    QVERIFY2(p.chip() == tx("完成"), qPrintable(p.console()));
    const QString summary = p.summary();
    QVERIFY2(summary.startsWith(tx("丢包 %1%").arg(0)), qPrintable(summary));
    QVERIFY(summary.contains(tx("平均 %1 ms").arg(QString()).trimmed().section(QLatin1Char(' '), 0, 0)));
    QVERIFY(summary.contains(tx("退出码 %1").arg(0)));
    QVERIFY(p.console().startsWith(QStringLiteral("> ping ")));
    QVERIFY(p.console().contains(QStringLiteral("[%1] %2").arg(tx("完成"), summary)));
    if (!qEnvironmentVariableIsEmpty("CV_SHOT_DIR"))
        p.page.grab().save(qEnvironmentVariable("CV_SHOT_DIR") + QStringLiteral("/netdiag-ping.png"));
}

void TstNetDiagPage::tracerouteLoopback()
{
#ifndef Q_OS_WIN
    CV_REQUIRE_PROGRAM("traceroute");
#endif
    Page p(NetDiagPage::Tracert);
    p.get<QLineEdit>("diagTarget")->setText(QStringLiteral("127.0.0.1"));
    p.get<QSpinBox>("diagTraceHops")->setValue(3);
    QTest::mouseClick(p.get<QPushButton>("diagRun"), Qt::LeftButton);
    QVERIFY(p.finished());
    QVERIFY2(p.chip() == tx("完成"), qPrintable(p.console()));
    QVERIFY2(p.summary().startsWith(tx("%1 跳有输出").arg(1)), qPrintable(p.summary()));
}

void TstNetDiagPage::ipconfigReadsTheAdapters()
{
#ifndef Q_OS_WIN
    CV_REQUIRE_PROGRAM("ip");
#endif
    Page p(NetDiagPage::IpConfig);
    for (int index : {1, 0}) {
        p.get<QComboBox>("diagIpconfigMode")->setCurrentIndex(index);
        QTest::mouseClick(p.get<QPushButton>("diagRun"), Qt::LeftButton);
        QVERIFY(p.finished());
        QVERIFY2(p.chip() == tx("完成"), qPrintable(p.console()));
        // Every machine has at least its loopback address.
        QVERIFY2(p.summary().startsWith(QStringLiteral("IPv4 ")), qPrintable(p.summary()));
    }
    if (!qEnvironmentVariableIsEmpty("CV_SHOT_DIR"))
        p.page.grab().save(qEnvironmentVariable("CV_SHOT_DIR") + QStringLiteral("/netdiag-ipconfig.png"));
}

void TstNetDiagPage::continuousPingStops()
{
    CV_REQUIRE_PROGRAM("ping");
    Page p(NetDiagPage::Ping);
    p.get<QLineEdit>("diagTarget")->setText(QStringLiteral("127.0.0.1"));
    p.get<QCheckBox>("diagPingContinuous")->setChecked(true);
    QTest::mouseClick(p.get<QPushButton>("diagRun"), Qt::LeftButton);
    QCOMPARE(p.summary(), tx("持续 Ping 执行中，点击「停止」结束。"));
    // iputils ping and Windows ping both answer on loopback about once a second.
    QVERIFY2(TestSupport::waitFor([&] { return p.summary().contains(tx("应答 %1 次").arg(2)); }, 20000),
             qPrintable(p.summary()));
    QVERIFY(p.summary().startsWith(tx("持续执行中")));
    QVERIFY(p.summary().contains(tx("已运行 %1 s").section(QLatin1Char('%'), 0, 0)));
    QTest::mouseClick(p.get<QPushButton>("diagStop"), Qt::LeftButton);
    QVERIFY(p.finished(10000));
    QCOMPARE(p.chip(), tx("已停止"));
    QVERIFY(!p.summary().contains(tx("退出码 %1").arg(QString()).trimmed()));
    // Stopped as Ctrl+C stops it, ping printed its statistics, and the summary has them.
    QVERIFY2(p.summary().startsWith(tx("丢包 %1%").arg(0)), qPrintable(p.summary()));
    QVERIFY2(p.summary().contains(tx("平均 %1 ms").section(QLatin1Char('%'), 0, 0)), qPrintable(p.summary()));
    const QString footer = p.console().section(QLatin1Char('\n'), -1);
    QVERIFY2(footer.startsWith(QStringLiteral("[%1] ").arg(tx("已停止"))), qPrintable(footer));
}

void TstNetDiagPage::stopEndsWhatIgnoresTheInterrupt()
{
#ifdef Q_OS_WIN
    QSKIP("process groups are a Linux matter");
#endif
    // A program that ignores Ctrl+C and has a child of its own: both end shortly after Stop.
    fakePing("trap '' INT TERM; sleep 30 & echo child $!; wait");
    Page p(NetDiagPage::Ping);
    p.get<QCheckBox>("diagPingContinuous")->setChecked(true);
    QTest::mouseClick(p.get<QPushButton>("diagRun"), Qt::LeftButton);
    QVERIFY(TestSupport::waitFor([&] { return p.console().contains(QStringLiteral("child ")); }, 10000));
    const qint64 child = p.console().section(QStringLiteral("child "), 1).section(QLatin1Char('\n'), 0, 0).toLongLong();
    QVERIFY(child > 0 && !TestSupport::processEnded(child));
    QTest::mouseClick(p.get<QPushButton>("diagStop"), Qt::LeftButton);
    QVERIFY(p.finished(10000));
    QCOMPARE(p.chip(), tx("已停止"));
    QVERIFY2(TestSupport::waitFor([&] { return TestSupport::processEnded(child); }, 10000), qPrintable(QString::number(child)));
}

void TstNetDiagPage::failedExitHasNoModeSummary()
{
    fakePing("printf 'Request timed out.\\r\\n    Packets: Sent = 1, Received = 0, Lost = 1 (100%% loss),\\r\\n'; exit 1");
    Page p(NetDiagPage::Ping);
    QTest::mouseClick(p.get<QPushButton>("diagRun"), Qt::LeftButton);
    QVERIFY(p.finished());
    QCOMPARE(p.chip(), tx("失败"));
    QVERIFY(p.summary().startsWith(tx("退出码 %1").arg(1)));
    QVERIFY(!p.summary().contains(tx("丢包 %1%").arg(100)));
}

void TstNetDiagPage::outputIsCappedAtALineBoundary_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("dropped");
    QTest::newRow("exactly the cap") << NetDiagPage::MaxBytes << false;
    QTest::newRow("one byte more") << NetDiagPage::MaxBytes + 1 << true;
    QTest::newRow("runaway output") << 8 * NetDiagPage::MaxBytes << true;
}

void TstNetDiagPage::outputIsCappedAtALineBoundary()
{
    QFETCH(int, bytes);
    QFETCH(bool, dropped);
    // Lines of 8 bytes ("abcdefg\n"); the extra byte is one more "x".
    const int lines = bytes / 8;
    const int rest = bytes % 8;
    fakePing(QStringLiteral("yes abcdefg | head -n %1; printf '%2'").arg(lines).arg(QString(rest, QLatin1Char('x'))).toLatin1());
    Page p(NetDiagPage::Ping);
    QTest::mouseClick(p.get<QPushButton>("diagRun"), Qt::LeftButton);
    QVERIFY(p.finished());
    const QString console = p.console();
    const QString marker = tx("[较早的输出已丢弃]\n");
    QVERIFY(console.startsWith(QStringLiteral("> ping ")));
    QCOMPARE(console.section(QLatin1Char('\n'), 1, 1) + QLatin1Char('\n') == marker, dropped);
    if (dropped) {
        // What stays is whole lines, at most the kept size.
        const QString body = console.section(QLatin1Char('\n'), 2);
        QVERIFY(body.startsWith(QStringLiteral("abcdefg\n")));
        QVERIFY(body.section(QLatin1String("\n\n["), 0, 0).size() <= NetDiagPage::MaxBytes);
    }
}

void TstNetDiagPage::outputWithoutLineFeeds_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("character");
    QTest::newRow("2 MB of ASCII") << QByteArray("head -c 2000000 /dev/zero | tr '\\0' a") << QStringLiteral("a");
    // 1.8 MB of three-byte characters: the drop must not cut one.
    QTest::newRow("three-byte characters") << QByteArray("yes \344\270\255 | head -n 600000 | tr -d '\\n'")
                                           << QString::fromUtf8("中");
}

void TstNetDiagPage::outputWithoutLineFeeds()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, character);
    fakePing(script);
    Page p(NetDiagPage::Ping);
    QTest::mouseClick(p.get<QPushButton>("diagRun"), Qt::LeftButton);
    QVERIFY(p.finished());
    const QStringList lines = p.console().split(QLatin1Char('\n'));
    QCOMPARE(lines.value(1) + QLatin1Char('\n'), tx("[较早的输出已丢弃]\n"));
    // Shown in display lines of bounded length, whole characters only, at most the kept size.
    int shown = 0;
    for (int i = 2; i < lines.size() && !lines.at(i).isEmpty(); ++i) {
        QVERIFY2(lines.at(i).size() <= NetDiagPage::MaxLineChars, qPrintable(QString::number(lines.at(i).size())));
        QCOMPARE(lines.at(i), QString(lines.at(i).size(), character.at(0)));
        shown += lines.at(i).size();
    }
    QVERIFY(shown > 0 && shown <= NetDiagPage::MaxBytes);
}

void TstNetDiagPage::splitCharactersDecodeOnceComplete_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::newRow("utf-8") << QByteArray("\\344") << QByteArray("\\270\\255\\n");
    QTest::newRow("code page 936") << QByteArray("\\326") << QByteArray("\\320\\n");
}

void TstNetDiagPage::splitCharactersDecodeOnceComplete()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    // Two writes with a pause between them arrive as two reads.
    fakePing("printf 'ok '; printf '" + first + "'; sleep 0.4; printf '" + second + "'");
    Page p(NetDiagPage::Ping);
    QTest::mouseClick(p.get<QPushButton>("diagRun"), Qt::LeftButton);
    QVERIFY(p.finished());
    QCOMPARE(p.console().section(QLatin1Char('\n'), 1, 1), QString::fromUtf8("ok 中"));
}

void TstNetDiagPage::lineCountCountsTheFinalLineFeed()
{
    fakePing("printf 'one\\r\\ntwo\\r\\n'");
    Page p(NetDiagPage::Ping);
    QTest::mouseClick(p.get<QPushButton>("diagRun"), Qt::LeftButton);
    QVERIFY(p.finished());
    QVERIFY2(p.summary().contains(tx("%1 行").arg(3)), qPrintable(p.summary()));
}

void TstNetDiagPage::missingProgramFailsToStart_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("ipconfigIndex");
    QTest::newRow("ping") << int(NetDiagPage::Ping) << -1;
    // Flushing the DNS cache needs a tool that not every system has (resolvectl on Linux).
    QTest::newRow("flush dns") << int(NetDiagPage::IpConfig) << 2;
}

void TstNetDiagPage::missingProgramFailsToStart()
{
    QFETCH(int, mode);
    QFETCH(int, ipconfigIndex);
    QTemporaryDir empty;
    qputenv("PATH", empty.path().toLocal8Bit());
    Page p(static_cast<NetDiagPage::Mode>(mode));
    if (ipconfigIndex >= 0)
        p.get<QComboBox>("diagIpconfigMode")->setCurrentIndex(ipconfigIndex);
    const QString preview = p.get<QLabel>("diagCommand")->text();
    QTest::mouseClick(p.get<QPushButton>("diagRun"), Qt::LeftButton);
    QVERIFY(p.finished());
    QCOMPARE(p.chip(), tx("启动失败"));
    QVERIFY(p.summary().startsWith(tx("无法启动命令：%1").arg(QString())));
    // The console names the command that could not start.
    QVERIFY2(p.console().contains(preview), qPrintable(p.console()));
    QVERIFY(p.console().contains(tx("[错误] 命令无法启动：%1\n请确认系统命令可用（%2）。").section(QLatin1Char('%'), 0, 0)));
    if (!qEnvironmentVariableIsEmpty("CV_SHOT_DIR"))
        p.page.grab().save(qEnvironmentVariable("CV_SHOT_DIR") + QStringLiteral("/netdiag-missing-%1.png").arg(mode));
}

void TstNetDiagPage::scrolledUpViewStays()
{
    fakePing("yes abcdefg | head -n 400; sleep 0.5; yes hijklmn | head -n 400; sleep 1");
    Page p(NetDiagPage::Ping);
    p.get<QCheckBox>("diagAutoScroll")->setChecked(false);
    auto *console = p.get<QPlainTextEdit>("diagOutput");
    QTest::mouseClick(p.get<QPushButton>("diagRun"), Qt::LeftButton);
    QVERIFY(TestSupport::waitFor([&] { return console->verticalScrollBar()->maximum() > 100; }));
    console->verticalScrollBar()->setValue(10);
    QVERIFY(TestSupport::waitFor([&] { return p.console().contains(QStringLiteral("hijklmn")); }));
    QCOMPARE(console->verticalScrollBar()->value(), 10);
    QVERIFY(p.finished());
}

void TstNetDiagPage::copyAndClear()
{
    fakePing("printf 'one\\ntwo'");
    Page p(NetDiagPage::Ping);
    QTest::mouseClick(p.get<QPushButton>("diagRun"), Qt::LeftButton);
    QVERIFY(p.finished());
    // A last line without line feed is shown, then one blank line and the footer.
    QCOMPARE(p.console().section(QLatin1Char('\n'), 1, 3), QStringLiteral("one\ntwo\n"));
    QTest::mouseClick(p.get<QPushButton>("diagCopy"), Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), p.console());
    QCOMPARE(p.summary(), tx("输出已复制到剪贴板。"));
    QTest::mouseClick(p.get<QPushButton>("diagClear"), Qt::LeftButton);
    QVERIFY(p.console().isEmpty());
    QCOMPARE(p.summary(), tx("输出已清空。"));
}

void TstNetDiagPage::settings()
{
    UiState::writeValue(QStringLiteral("diagIpConfig"), QStringLiteral("ipconfigMode"), 7);
    UiState::writeValue(QStringLiteral("diagPing"), QStringLiteral("pingCount"), 500);
    UiState::writeValue(QStringLiteral("diag"), QStringLiteral("pingSize"), 64);
    UiState::writeValue(QStringLiteral("diag"), QStringLiteral("pingCount"), 9);
    UiState::writeValue(QStringLiteral("diag"), QStringLiteral("pingContinuous"), true);
    UiState::writeValue(QStringLiteral("diagPing"), QStringLiteral("target"), QString());
    {
        Page ipconfig(NetDiagPage::IpConfig);
        ipconfig.page.restoreState();
        QCOMPARE(ipconfig.get<QComboBox>("diagIpconfigMode")->currentIndex(), 0);
    }
    Page p(NetDiagPage::Ping);
    p.page.restoreState();
    QCOMPARE(p.get<QSpinBox>("diagPingCount")->value(), 100);  // own group wins, clamped
    QCOMPARE(p.get<QSpinBox>("diagPingSize")->value(), 64);    // from the shared group
    QVERIFY(p.get<QCheckBox>("diagPingContinuous")->isChecked());
    QVERIFY(!p.get<QSpinBox>("diagPingCount")->isEnabled());
    QCOMPARE(p.get<QLineEdit>("diagTarget")->text(), QStringLiteral("127.0.0.1"));

    p.get<QLineEdit>("diagTarget")->setText(QStringLiteral(" ::1 "));
    p.page.saveState();
    QCOMPARE(UiState::readString(QStringLiteral("diagPing"), QStringLiteral("target"), QString()), QStringLiteral(" ::1 "));
    QCOMPARE(UiState::readInt(QStringLiteral("diagPing"), QStringLiteral("pingSize"), 0), 64);
    QCOMPARE(UiState::readInt(QStringLiteral("diag"), QStringLiteral("pingCount"), 0), 9);
    QVERIFY(UiState::readBool(QStringLiteral("diagPing"), QStringLiteral("autoScroll"), false));
}

CV_TEST_MAIN(TstNetDiagPage)
#include "tst_netdiagpage.moc"
