#include "commandpage.h"
#include "hexutil.h"
#include "i18n.h"
#include "logview.h"
#include "stylesheet.h"
#include "testsupport.h"
#include "uistate.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>

using TestSupport::findByTestId;

namespace {

QString tx(const char *source)
{
    return I18n::tr(QString::fromUtf8(source));
}

struct Page
{
    Page()
    {
        page.resize(900, 640);
        page.show();
        page.activateWindow();
    }
    template <typename T = QWidget>
    T *get(const char *id)
    {
        return findByTestId<T>(&page, QString::fromLatin1(id));
    }
    QString chip() { return get<QLabel>("cmdState")->text(); }
    QString summary() { return get<QLabel>("cmdSummary")->text(); }
    QString log() { return get<UiKit::LogView>("cmdLog")->toPlainText(); }
    // Log lines of one tag, without their time stamps.
    QStringList lines(const char *tag)
    {
        QStringList out;
        const QRegularExpression re(QStringLiteral("^\\S+\\s+%1\\s+(.*)$").arg(QLatin1String(tag)));
        for (const QString &line : log().split(QLatin1Char('\n'))) {
            const auto m = re.match(line);
            if (m.hasMatch())
                out << m.captured(1);
        }
        return out;
    }
    void type(const QString &command)
    {
        get<QLineEdit>("cmdInput")->setText(command);
        QTest::keyClick(get<QLineEdit>("cmdInput"), Qt::Key_Return);
    }
    // The run has ended and the log has caught up with it. The page writes the log a slice at a
    // time, so behind a flood its summary line comes seconds after the run (more on a busy
    // machine): both conditions share the one time limit, and both must hold.
    bool finished(int ms = 30000)
    {
        QElapsedTimer clock;
        clock.start();
        if (!TestSupport::waitFor([this] { return get<QPushButton>("cmdRun")->isEnabled(); }, ms))
            return false;
        return TestSupport::waitFor([this] { return log().contains(summary()); },
                                    int(qMax<qint64>(1, ms - clock.elapsed())));
    }
    CommandPage page;
};

// A program in direct mode that behaves as asked on SIGTERM.
QString python(const char *code)
{
    return TestSupport::python3() + QStringLiteral(" -c \"") + QString::fromLatin1(code) + QLatin1Char('"');
}

} // namespace

class TstCommandPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void directRunSucceeds();
    void separateChannels();
    void mergedChannels();
    void refusedCommands_data();
    void refusedCommands();
    void missingProgramRetriesThroughTheShell();
    void shellModeRunsPipes();
    void linesSplitAcrossReads();
    void backgroundChildDoesNotHoldTheRun();
    void finalLineWithoutLineFeedIsShown();
    void runningSummaryCountsBytes();
    void lineCountWording_data();
    void lineCountWording();
    void timeout_data();
    void timeout();
    void stopAborts();
    void stopEndsTheWholeProcessGroup_data();
    void stopEndsTheWholeProcessGroup();
    void longLineIsCutBetweenCharacters();
    void floodKeepsCountsAndPageLines();
    void delayedKillSparesTheNextRun();
    void busyWarningOncePerRun();
    void history();
    void presetFillsTheInput();
    void settings();

private:
    QTemporaryDir m_dir;
};

// The pages are checked in their source language; the wording test switches languages itself.
void TstCommandPage::initTestCase()
{
    I18n::loadLanguages();
}

void TstCommandPage::init()
{
    I18n::setLanguage(QStringLiteral("zh_CN"), false);
    UiState::settings().clear();
}

void TstCommandPage::directRunSucceeds()
{
    Page p;
    p.get<QLineEdit>("cmdWorkDir")->setText(m_dir.path());
    p.type(QStringLiteral("echo hello \"big world\""));
    QVERIFY(p.get<QLineEdit>("cmdInput")->text().isEmpty());
    QVERIFY(p.finished());
    QCOMPARE(p.chip(), tx("执行成功"));
    QCOMPARE(p.lines("OUT"), QStringList{QStringLiteral("hello big world")});
    QVERIFY(p.log().contains(I18n::pick(QStringLiteral("工作目录 %1"), QStringLiteral("Working directory %1")).arg(m_dir.path())));
    const QString summary = p.summary();
    QVERIFY2(summary.startsWith(I18n::pick(QStringLiteral("退出码 %1"), QStringLiteral("exit %1")).arg(0)), qPrintable(summary));
    QVERIFY2(summary.endsWith(I18n::tr(QStringLiteral("1 行"))), qPrintable(summary));
    QCOMPARE(p.lines("OK"), QStringList{summary});
    if (!qEnvironmentVariableIsEmpty("CV_SHOT_DIR")) {
        qApp->setStyleSheet(appStyleSheet());
        p.type(QStringLiteral("ls -la /"));
        QVERIFY(p.finished());
        p.page.grab().save(qEnvironmentVariable("CV_SHOT_DIR") + QStringLiteral("/command.png"));
        qApp->setStyleSheet(QString());
    }
}

void TstCommandPage::separateChannels()
{
    Page p;
    p.get<QCheckBox>("cmdShell")->setChecked(true);
    p.type(QStringLiteral("echo out; echo err >&2; exit 3"));
    QVERIFY(p.finished());
    QCOMPARE(p.chip(), tx("执行失败"));
    QCOMPARE(p.lines("OUT"), QStringList{QStringLiteral("out")});
    QCOMPARE(p.lines("ERR"), QStringList{QStringLiteral("err")});
    QCOMPARE(p.lines("WARN").size(), 1);  // the summary of a non-zero exit
}

void TstCommandPage::mergedChannels()
{
    Page p;
    p.get<QCheckBox>("cmdShell")->setChecked(true);
    p.get<QCheckBox>("cmdMerge")->setChecked(true);
    p.type(QStringLiteral("echo out; echo err >&2"));
    QVERIFY(p.finished());
    QCOMPARE(p.lines("OUT"), QStringList({QStringLiteral("out"), QStringLiteral("err")}));
    QVERIFY(p.lines("ERR").isEmpty());
}

void TstCommandPage::refusedCommands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("workDir");
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty") << "   " << "" << "命令为空" << "";
    QTest::newRow("unclosed quote") << "echo \"abc" << "" << "参数有误" << "引号未闭合，请检查命令。";
    QTest::newRow("missing folder") << "echo x" << "/nonexistent/corvale-dir" << "目录无效"
                                    << "/nonexistent/corvale-dir";
}

void TstCommandPage::refusedCommands()
{
    QFETCH(QString, command);
    QFETCH(QString, workDir);
    QFETCH(QString, chip);
    QFETCH(QString, error);
    Page p;
    p.get<QLineEdit>("cmdWorkDir")->setText(workDir);
    p.type(command);
    QCOMPARE(p.chip(), I18n::tr(chip));
    QVERIFY(p.get<QPushButton>("cmdRun")->isEnabled());
    QCOMPARE(p.get<QLineEdit>("cmdInput")->text(), command);  // nothing lost
    if (!error.isEmpty()) {
        QCOMPARE(p.lines("ERR").size(), 1);
        QVERIFY(p.lines("ERR").first().contains(I18n::tr(error)));
    }
}

void TstCommandPage::missingProgramRetriesThroughTheShell()
{
    Page p;
    p.type(QStringLiteral("corvale-no-such-program --flag"));
    QVERIFY(p.finished());
    QCOMPARE(p.lines("WARN").first(), I18n::pick(QStringLiteral("直接启动失败，改用 shell 重试"),
                                                 QStringLiteral("Direct start failed, retrying through the shell")));
    QCOMPARE(p.chip(), tx("执行失败"));
    QCOMPARE(p.lines("ERR").size(), 1);  // the shell says it has no such program
    QVERIFY(p.lines("ERR").first().contains(QStringLiteral("corvale-no-such-program")));
}

void TstCommandPage::shellModeRunsPipes()
{
    Page p;
    p.get<QCheckBox>("cmdShell")->setChecked(true);
    p.type(QStringLiteral("printf 'b\\na c\\n' | sort | tr -d ' ' && echo \"x | y\""));
    QVERIFY(p.finished());
    QCOMPARE(p.chip(), tx("执行成功"));
    QCOMPARE(p.lines("OUT"), QStringList({"ac", "b", "x | y"}));
}

void TstCommandPage::linesSplitAcrossReads()
{
    Page p;
    p.get<QCheckBox>("cmdShell")->setChecked(true);
    p.type(QStringLiteral("printf 'a\\r'; sleep 0.4; printf '\\nb\\r\\n'"));
    QVERIFY(p.finished());
    QCOMPARE(p.lines("OUT"), QStringList({"a", "b"}));
}

void TstCommandPage::backgroundChildDoesNotHoldTheRun()
{
    // A child left running in the background keeps the output pipe open; the run still ends
    // when the shell does.
    Page p;
    p.get<QCheckBox>("cmdShell")->setChecked(true);
    p.type(QStringLiteral("sleep 20 & echo started"));
    QVERIFY(p.finished(10000));
    QCOMPARE(p.chip(), tx("执行成功"));
    QCOMPARE(p.lines("OUT"), QStringList{QStringLiteral("started")});
}

void TstCommandPage::finalLineWithoutLineFeedIsShown()
{
    Page p;
    p.get<QCheckBox>("cmdShell")->setChecked(true);
    p.type(QStringLiteral("printf 'first\\nlast'"));
    QVERIFY(p.finished());
    QCOMPARE(p.lines("OUT"), QStringList({"first", "last"}));
}

void TstCommandPage::runningSummaryCountsBytes()
{
    Page p;
    p.get<QCheckBox>("cmdShell")->setChecked(true);
    p.type(QStringLiteral("head -c 2047 /dev/zero | tr '\\0' a; echo; printf '123456789\\n' >&2; sleep 30"));
    const QString expected = I18n::tr(QStringLiteral("%1 行 · 输出 %2 · 错误 %3")
                                          .arg(2)
                                          .arg(UiKit::formatBytes(2048), UiKit::formatBytes(10)));
    QVERIFY2(TestSupport::waitFor([&] { return p.summary() == expected; }, 15000), qPrintable(p.summary()));
    QTest::mouseClick(p.get<QPushButton>("cmdStop"), Qt::LeftButton);
    QVERIFY(p.finished());
}

void TstCommandPage::lineCountWording_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("wording");

    QTest::newRow("en one") << "en" << 1 << "1 line";
    QTest::newRow("en two") << "en" << 2 << "2 lines";
    QTest::newRow("en eleven") << "en" << 11 << "11 lines";
    QTest::newRow("de one") << "de_DE" << 1 << "1 Zeile";
    QTest::newRow("de two") << "de_DE" << 2 << "2 Zeilen";
    QTest::newRow("fr one") << "fr_FR" << 1 << "1 ligne";
    QTest::newRow("it one") << "it_IT" << 1 << "1 riga";
    QTest::newRow("es one") << "es_ES" << 1 << QString::fromUtf8("1 línea");
    QTest::newRow("es two") << "es_ES" << 2 << QString::fromUtf8("2 líneas");
    QTest::newRow("ru one") << "ru_RU" << 1 << QString::fromUtf8("1 строка");
    QTest::newRow("ru two") << "ru_RU" << 2 << QString::fromUtf8("строк: 2");
    QTest::newRow("zh_CN one") << "zh_CN" << 1 << QString::fromUtf8("1 行");
}

// The running summary begins with the line count and the final one ends with it, in the words
// for one where a language has them.
void TstCommandPage::lineCountWording()
{
    QFETCH(QString, language);
    QFETCH(int, count);
    QFETCH(QString, wording);
    I18n::setLanguage(language, false);
    QCOMPARE(I18n::currentLanguage(), language);
    {
        Page p;
        p.get<QCheckBox>("cmdShell")->setChecked(true);
        p.type(QStringLiteral("seq %1; sleep 30").arg(count));
        QVERIFY2(TestSupport::waitFor([&] { return p.summary().startsWith(wording + QStringLiteral(" · ")); }, 15000),
                 qPrintable(p.summary()));
        QTest::mouseClick(p.get<QPushButton>("cmdStop"), Qt::LeftButton);
        QVERIFY(p.finished());
        QVERIFY2(p.summary().endsWith(QStringLiteral(" · ") + wording), qPrintable(p.summary()));
    }
}

void TstCommandPage::timeout_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("forced");
    // Ignores the terminate request: killed 1.5 s later.
    QTest::newRow("deaf program") << python("import signal,time;signal.signal(signal.SIGTERM,signal.SIG_IGN);"
                                            "print('up',flush=True);time.sleep(60)") << true;
    // Answers the terminate request with exit code 0: still a timeout, never a success.
    QTest::newRow("clean exit on terminate") << python("import signal,sys,time;signal.signal(signal.SIGTERM,"
                                                       "lambda*a:sys.exit(0));print('up',flush=True);time.sleep(60)")
                                             << false;
}

void TstCommandPage::timeout()
{
    QFETCH(QString, command);
    QFETCH(bool, forced);
    Page p;
    p.get<QSpinBox>("cmdTimeout")->setValue(1);
    p.type(command);
    QVERIFY(p.finished(20000));
    QCOMPARE(p.chip(), tx("已超时"));
    QVERIFY(p.summary().startsWith(I18n::pick(QStringLiteral("超时终止"), QStringLiteral("terminated on timeout"))));
    QCOMPARE(p.lines("OUT"), QStringList{QStringLiteral("up")});
    QVERIFY(p.log().contains(I18n::pick(QStringLiteral("已超时 %1 秒，正在终止进程…"),
                                        QStringLiteral("Timed out after %1 s, terminating...")).arg(1)));
    QCOMPARE(p.log().contains(tx("进程无响应，强制结束")), forced);
}

void TstCommandPage::stopAborts()
{
    Page p;
    p.get<QSpinBox>("cmdTimeout")->setValue(0);  // no limit
    p.type(QStringLiteral("sleep 30"));
    TestSupport::spin(1200);
    QCOMPARE(p.chip(), tx("执行中"));
    QTest::mouseClick(p.get<QPushButton>("cmdStop"), Qt::LeftButton);
    QVERIFY(p.finished(10000));
    QCOMPARE(p.chip(), tx("已中止"));
    QVERIFY(p.summary().startsWith(I18n::pick(QStringLiteral("异常中止"), QStringLiteral("aborted"))));
}

void TstCommandPage::stopEndsTheWholeProcessGroup_data()
{
    QTest::addColumn<bool>("byTimeout");
    QTest::newRow("stop") << false;
    QTest::newRow("timeout") << true;
}

void TstCommandPage::stopEndsTheWholeProcessGroup()
{
#ifdef Q_OS_WIN
    QSKIP("process groups are a Linux matter");
#endif
    QFETCH(bool, byTimeout);
    // The shell and its child both ignore the terminate request; the child must not outlive the
    // run with parent 1.
    Page p;
    p.get<QCheckBox>("cmdShell")->setChecked(true);
    p.get<QSpinBox>("cmdTimeout")->setValue(byTimeout ? 1 : 0);
    p.type(QStringLiteral("trap '' TERM; sleep 20 & echo $!; wait"));
    QVERIFY(TestSupport::waitFor([&] { return !p.lines("OUT").isEmpty(); }, 10000));
    const QString pid = p.lines("OUT").first();
    QVERIFY(!TestSupport::processEnded(pid.toLongLong()));
    if (!byTimeout)
        QTest::mouseClick(p.get<QPushButton>("cmdStop"), Qt::LeftButton);
    QVERIFY(p.finished(15000));
    QCOMPARE(p.chip(), byTimeout ? tx("已超时") : tx("已中止"));
    QVERIFY2(TestSupport::waitFor([&] { return TestSupport::processEnded(pid.toLongLong()); }, 10000),
             qPrintable(pid));
}

void TstCommandPage::longLineIsCutBetweenCharacters()
{
    // 300,000 bytes of three-byte characters without a line feed: shown in pieces, every piece
    // whole characters.
    Page p;
    p.type(python("import sys;sys.stdout.write(chr(0x4e2d)*100000)"));
    QVERIFY(p.finished());
    QCOMPARE(p.chip(), tx("执行成功"));
    const QStringList pieces = p.lines("OUT");
    QVERIFY2(pieces.size() >= 2, qPrintable(QString::number(pieces.size())));
    QCOMPARE(pieces.join(QString()), QString(100000, QChar(0x4e2d)));
}

void TstCommandPage::floodKeepsCountsAndPageLines()
{
    // Far more lines than the log shows: the count is exact, the page's own lines all stay, and
    // the log ends with the summary.
    Page p;
    p.get<QCheckBox>("cmdShell")->setChecked(true);
    p.type(QStringLiteral("seq 1 300000"));
    QVERIFY(p.finished(120000));
    QCOMPARE(p.chip(), tx("执行成功"));
    QVERIFY2(p.summary().endsWith(I18n::pick(QStringLiteral("%1 行"), QStringLiteral("%1 lines")).arg(300000)),
             qPrintable(p.summary()));
    QVERIFY(!p.lines("SYS").isEmpty());
    // The log writes its backlog in budgeted slices after the run has ended; the summary is last.
    QVERIFY(TestSupport::waitFor([&] { return !p.lines("OK").isEmpty(); }, 60000));
    QCOMPARE(p.lines("OK").size(), 1);
    QCOMPARE(p.lines("OK").first(), p.summary());
    const QStringList out = p.lines("OUT");
    QCOMPARE(out.last(), QStringLiteral("300000"));
}

void TstCommandPage::delayedKillSparesTheNextRun()
{
    Page p;
    p.type(QStringLiteral("sleep 30"));
    TestSupport::spin(300);
    QTest::mouseClick(p.get<QPushButton>("cmdStop"), Qt::LeftButton);
    QVERIFY(p.finished(10000));
    // The next run starts within the 1.5 s after the first stop request.
    p.type(QStringLiteral("sleep 3"));
    TestSupport::spin(2500);
    QCOMPARE(p.chip(), tx("执行中"));
    QVERIFY(!p.log().contains(tx("进程无响应，强制结束")));
    QVERIFY(p.finished());
    QCOMPARE(p.chip(), tx("执行成功"));
}

void TstCommandPage::busyWarningOncePerRun()
{
    Page p;
    p.type(QStringLiteral("sleep 30"));
    p.type(QStringLiteral("echo a"));
    p.type(QStringLiteral("echo b"));
    QCOMPARE(p.lines("WARN").size(), 1);
    QCOMPARE(p.get<QLineEdit>("cmdInput")->text(), QStringLiteral("echo b"));
    QTest::mouseClick(p.get<QPushButton>("cmdStop"), Qt::LeftButton);
    QVERIFY(p.finished());
}

void TstCommandPage::history()
{
    Page p;
    for (const char *c : {"echo 1", "echo 2", "echo 2"}) {
        p.type(QString::fromLatin1(c));
        QVERIFY(p.finished());
    }
    auto *input = p.get<QLineEdit>("cmdInput");
    input->setText(QStringLiteral("draft"));
    QStringList seen;
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down}) {
        QTest::keyClick(input, key);
        seen << input->text();
    }
    // Two entries only ("echo 2" once, in front); Up past the oldest stays there.
    QCOMPARE(seen, QStringList({"echo 2", "echo 1", "echo 1", "echo 2", "draft"}));

    for (int i = 0; i < 49; ++i) {  // 51 different commands in all
        p.type(QStringLiteral("true %1").arg(i));
        QVERIFY(p.finished());
    }
    p.page.saveState();
    const QStringList stored = UiState::readValue(QStringLiteral("command"), QStringLiteral("history"), QStringList()).toStringList();
    QCOMPARE(stored.size(), CommandPage::MaxHistory);
    QCOMPARE(stored.first(), QStringLiteral("true 48"));
    QVERIFY(!stored.contains(QStringLiteral("echo 1")));
    QVERIFY(stored.contains(QStringLiteral("echo 2")));
}

void TstCommandPage::presetFillsTheInput()
{
    Page p;
    auto *box = p.get<QComboBox>("cmdPreset");
    const int index = box->findText(tx("路由表"));
    QVERIFY(index > 0);
    box->setCurrentIndex(index);
    emit box->activated(index);
#ifdef Q_OS_WIN
    QCOMPARE(p.get<QLineEdit>("cmdInput")->text(), QStringLiteral("route print"));
#else
    QCOMPARE(p.get<QLineEdit>("cmdInput")->text(), QStringLiteral("ip route show"));
#endif
    QCOMPARE(box->currentIndex(), 0);
    QCOMPARE(p.chip(), tx("未执行"));  // not run
}

void TstCommandPage::settings()
{
    QStringList history = {QStringLiteral(" "), QStringLiteral("a ")};
    for (int i = 0; i < 60; ++i)
        history << QStringLiteral("c%1").arg(i);
    UiState::writeValue(QStringLiteral("command"), QStringLiteral("history"), history);
    UiState::writeValue(QStringLiteral("command"), QStringLiteral("timeout"), -5);
    {
        Page p;
        p.page.restoreState();
        QCOMPARE(p.get<QSpinBox>("cmdTimeout")->value(), 0);
        p.page.saveState();
        const QStringList stored = UiState::readValue(QStringLiteral("command"), QStringLiteral("history"), QStringList()).toStringList();
        QCOMPARE(stored.size(), 50);
        QCOMPARE(stored.first(), QStringLiteral("a "));  // kept as stored, blank entry gone
    }
    UiState::writeValue(QStringLiteral("command"), QStringLiteral("timeout"), 100000);
    UiState::writeValue(QStringLiteral("command"), QStringLiteral("lastCommand"), QStringLiteral("echo again"));
    Page p;
    p.page.restoreState();
    QCOMPARE(p.get<QSpinBox>("cmdTimeout")->value(), 86400);
    QCOMPARE(p.get<QLineEdit>("cmdInput")->text(), QStringLiteral("echo again"));
    p.type(QStringLiteral("echo ran"));
    QVERIFY(p.finished());
    p.page.saveState();  // the input is empty now: the command that ran is kept
    QCOMPARE(UiState::readString(QStringLiteral("command"), QStringLiteral("lastCommand"), QString()), QStringLiteral("echo ran"));
}

CV_TEST_MAIN(TstCommandPage)
#include "tst_commandpage.moc"
