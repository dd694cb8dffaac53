#include "commandline.h"

#include "testsupport.h"

#include <QtTest>

using CommandLine::optionValue;

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void optionRule_data();
    void optionRule();
    void nicList_data();
    void nicList();
    void screenshotRequest_data();
    void screenshotRequest();
};

namespace {
const QString kNoValue = QStringLiteral("<absent>");
QStringList prog(const QStringList &rest) { return QStringList{QStringLiteral("/opt/corvale")} + rest; }
} // namespace

void TestCommandLine::optionRule_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("expected");

    QTest::newRow("value follows") << prog({"--language", "en"}) << "--language" << "en";
    QTest::newRow("last argument is absent") << prog({"--page", "3", "--language"}) << "--language" << kNoValue;
    QTest::newRow("missing") << prog({"--page", "3"}) << "--language" << kNoValue;
    QTest::newRow("first occurrence wins") << prog({"--page", "3", "--page", "5"}) << "--page" << "3";
    QTest::newRow("value may look like an option")
        << prog({"--language", "--nic-list"}) << "--language" << "--nic-list";
    QTest::newRow("empty value is a value") << prog({"--screenshot", ""}) << "--screenshot" << "";
    QTest::newRow("exact match only") << prog({"--language=en", "x"}) << "--language" << kNoValue;
    QTest::newRow("case-sensitive") << prog({"--Language", "en"}) << "--language" << kNoValue;
    QTest::newRow("a value is not an option") << prog({"--page", "--sidebar", "off"}) << "--sidebar" << "off";
    QTest::newRow("program path is searched too") << QStringList{"--page", "2"} << "--page" << "2";
}

void TestCommandLine::optionRule()
{
    QFETCH(QStringList, args);
    QFETCH(QString, option);
    QFETCH(QString, expected);
    const std::optional<QString> v = optionValue(args, option);
    QCOMPARE(v ? *v : kNoValue, expected);
}

void TestCommandLine::nicList_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("expected");
    QTest::newRow("alone") << prog({"--nic-list"}) << true;
    QTest::newRow("among others") << prog({"--language", "de_DE", "--nic-list", "--page", "2"}) << true;
    QTest::newRow("taken as a language value still counts") << prog({"--language", "--nic-list"}) << true;
    QTest::newRow("program path does not count") << QStringList{"--nic-list"} << false;
    QTest::newRow("absent") << prog({"--screenshot", "a.png"}) << false;
    QTest::newRow("prefix only") << prog({"--nic-lists"}) << false;
}

void TestCommandLine::nicList()
{
    QFETCH(QStringList, args);
    QFETCH(bool, expected);
    QCOMPARE(CommandLine::wantsNicList(args), expected);
}

void TestCommandLine::screenshotRequest_data()
{
    // Expected fields: path ("<absent>" for no screenshot mode), page, sidebar, dialog, delay;
    // -1 / "" stand for an option that was not given.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("sidebar");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<int>("delay");

    QTest::newRow("no path means normal run") << prog({"--page", "2", "--screenshot"}) << kNoValue << -1 << "" << "" << 0;
    QTest::newRow("defaults") << prog({"--screenshot", "a.png"}) << "a.png" << -1 << "" << "" << 500;
    QTest::newRow("page and delay") << prog({"--screenshot", "a.png", "--page", "7", "--shot-delay", "0"})
                                    << "a.png" << 7 << "" << "" << 0;
    QTest::newRow("letters read as 0") << prog({"--screenshot", "a.png", "--page", "x", "--shot-delay", "soon"})
                                       << "a.png" << 0 << "" << "" << 0;
    QTest::newRow("out of range is kept for the window to ignore")
        << prog({"--screenshot", "a.png", "--page", "99"}) << "a.png" << 99 << "" << "" << 500;
    QTest::newRow("negative delay never waits forever")
        << prog({"--screenshot", "a.png", "--shot-delay", "-20"}) << "a.png" << -1 << "" << "" << 0;
    QTest::newRow("sidebar off") << prog({"--screenshot", "a.png", "--sidebar", "off"}) << "a.png" << -1 << "hidden" << "" << 500;
    QTest::newRow("sidebar OFF stays visible")
        << prog({"--screenshot", "a.png", "--sidebar", "OFF"}) << "a.png" << -1 << "visible" << "" << 500;
    QTest::newRow("dialog") << prog({"--dialog", "about", "--screenshot", "b.png", "--shot-delay", "5000"})
                            << "b.png" << -1 << "" << "about" << 5000;
    QTest::newRow("path that looks like an option") << prog({"--screenshot", "--page", "3"})
                                                    << "--page" << 3 << "" << "" << 500;
}

void TestCommandLine::screenshotRequest()
{
    QFETCH(QStringList, args);
    QFETCH(QString, path);
    QFETCH(int, page);
    QFETCH(QString, sidebar);
    QFETCH(QString, dialog);
    QFETCH(int, delay);

    const auto req = CommandLine::screenshotRequest(args);
    QCOMPARE(CommandLine::wantsHeadlessMode(args), req.has_value());
    if (path == kNoValue) {
        QVERIFY(!req);
        return;
    }
    QVERIFY(req);
    QCOMPARE(req->path, path);
    QCOMPARE(req->page.value_or(-1), page);
    QCOMPARE(req->sidebarVisible ? (*req->sidebarVisible ? QStringLiteral("visible") : QStringLiteral("hidden")) : QString(),
             sidebar);
    QCOMPARE(req->dialog.value_or(QString()), dialog);
    QCOMPARE(req->delayMs, delay);
}

CV_TEST_MAIN_CORE(TestCommandLine)
#include "tst_commandline.moc"
