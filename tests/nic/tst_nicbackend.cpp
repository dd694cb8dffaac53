#include "nicbackend.h"
#include "nictestutil.h"

#include "testsupport.h"

#include <QtTest>

using namespace NicBackend;
using namespace NicTest;

namespace {

NicCommand shellStep(const QString &script)
{
    NicCommand c;
    c.program = QStringLiteral("/bin/sh");
    c.arguments = QStringList{QStringLiteral("-c"), script};
    c.display = displayLine(c.program, c.arguments);
    return c;
}

} // namespace

class TestNicBackend : public QObject
{
    Q_OBJECT

private slots:
    void queryScript();
    void parsePowerShell();
    void parseOddDocuments_data();
    void parseOddDocuments();
    void masks_data();
    void masks();
    void validators_data();
    void validators();
    void netshPlans_data();
    void netshPlans();
    void netshRefusals_data();
    void netshRefusals();
    void netshKeepsArgumentsWhole();
    void toggle();
    void runnerFailures_data();
    void runnerFailures();
    void runnerStopsAtFirstFailure();
    void runnerTimeoutAndMissingProgram();
    void applyRefusesBeforeRunning();
};

void TestNicBackend::queryScript()
{
    const QString s = adapterQueryScript();
    QCOMPARE(s.size(), 1216);
    QVERIFY(s.startsWith(QLatin1String("$ErrorActionPreference='SilentlyContinue';")));
    QVERIFY(s.endsWith(QLatin1String("ConvertTo-Json -InputObject $out -Depth 4 -Compress")));
}

void TestNicBackend::parsePowerShell()
{
    QString error = QStringLiteral("stale");
    // Output with a byte-order mark, as PowerShell writes it with a UTF-8 console encoding.
    const QVector<NicInfo> list =
        parseAdapterJson(QString::fromUtf8("\xEF\xBB\xBF" + fixture(QStringLiteral("powershell-adapters.json"))), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(list.size(), 4);

    const NicInfo &eth = list.at(0);
    QCOMPARE(eth.id, QStringLiteral("以太网"));
    QCOMPARE(eth.name, eth.id);
    QCOMPARE(eth.device, QStringLiteral("Intel(R) Ethernet Connection (7) I219-V"));
    QCOMPARE(eth.type, QStringLiteral("ifIndex 7"));
    QCOMPARE(eth.mac, QStringLiteral("3C:52:82:1F:0A:9E"));
    QVERIFY(eth.up && eth.enabled && eth.dhcp && eth.editable);
    QCOMPARE(eth.ip, QStringLiteral("192.168.1.23"));
    QCOMPARE(eth.mask, QStringLiteral("255.255.255.0"));
    QCOMPARE(eth.gateway, QStringLiteral("192.168.1.1"));
    QCOMPARE(eth.dns, (QStringList{QStringLiteral("192.168.1.1"), QStringLiteral("223.5.5.5")}));

    const NicInfo &disabled = list.at(2);
    QCOMPARE(disabled.device, QStringLiteral("-"));     // empty description
    QVERIFY(!disabled.enabled && !disabled.up);
    QCOMPARE(disabled.mask, QString());                 // prefix -1: no IPv4 address
    QCOMPARE(disabled.dns, QStringList{QString()});     // a plain string is one entry, even empty

    const NicInfo &hyperv = list.at(3);
    QCOMPARE(hyperv.type, QStringLiteral("ifIndex 0")); // no "index"
    QCOMPARE(hyperv.mask, QStringLiteral("255.255.240.0"));
    QCOMPARE(hyperv.dns, QStringList{QStringLiteral("fec0:0:0:ffff::1")});
}

void TestNicBackend::parseOddDocuments_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("failed");
    QTest::newRow("one object, not an array")
        << QStringLiteral("{\"name\":\"Ethernet\",\"index\":4,\"prefix\":0,\"dns\":[\"\",\"10.0.0.53\"]}") << 1 << false;
    QTest::newRow("empty array") << QStringLiteral("[]") << 0 << false;
    QTest::newRow("warning text before the JSON")
        << QStringLiteral("WARNING: module not loaded\n[{\"name\":\"x\"}]") << 0 << true;
    QTest::newRow("cut off") << QStringLiteral("[{\"name\":\"Ethernet\",\"index\":4") << 0 << true;
}

void TestNicBackend::parseOddDocuments()
{
    QFETCH(QString, output);
    QFETCH(int, count);
    QFETCH(bool, failed);
    QString error;
    const QVector<NicInfo> list = parseAdapterJson(output, &error);
    QCOMPARE(list.size(), count);
    QCOMPARE(error.startsWith(QStringLiteral("网卡信息解析失败：")), failed);
    if (count == 1) {
        QCOMPARE(list.at(0).mask, QStringLiteral("0.0.0.0"));
        QCOMPARE(list.at(0).dns, QStringList{QStringLiteral("10.0.0.53")}); // empty element dropped
        QVERIFY(list.at(0).enabled && !list.at(0).up && !list.at(0).dhcp);   // defaults of missing keys
    }
}

void TestNicBackend::masks_data()
{
    QTest::addColumn<int>("prefix");
    QTest::addColumn<QString>("mask");
    QTest::newRow("0") << 0 << QStringLiteral("0.0.0.0");
    QTest::newRow("1") << 1 << QStringLiteral("128.0.0.0");
    QTest::newRow("24") << 24 << QStringLiteral("255.255.255.0");
    QTest::newRow("31") << 31 << QStringLiteral("255.255.255.254");
    QTest::newRow("32") << 32 << QStringLiteral("255.255.255.255");
    QTest::newRow("-1") << -1 << QString();
    QTest::newRow("33") << 33 << QString();
}

void TestNicBackend::masks()
{
    QFETCH(int, prefix);
    QFETCH(QString, mask);
    QCOMPARE(maskFromPrefix(prefix), mask);
}

void TestNicBackend::validators_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("address");
    QTest::addColumn<bool>("ipv4");
    QTest::addColumn<bool>("mask");
    QTest::newRow("plain") << QStringLiteral(" 192.168.1.10 ") << true << true << false;
    QTest::newRow("zero") << QStringLiteral("0.0.0.0") << true << false << true;
    QTest::newRow("all ones") << QStringLiteral("255.255.255.255") << true << true << true;
    QTest::newRow("contiguous") << QStringLiteral("255.255.252.0") << true << true << true;
    QTest::newRow("hole") << QStringLiteral("255.0.255.0") << true << true << false;
    QTest::newRow("low bit") << QStringLiteral("0.0.0.1") << true << true << false;
    QTest::newRow("ipv6") << QStringLiteral("2001:db8::53") << true << false << false;
    QTest::newRow("octet too big") << QStringLiteral("192.168.1.256") << false << false << false;
    QTest::newRow("name") << QStringLiteral("dns.example") << false << false << false;
    QTest::newRow("empty") << QString() << false << false << false;
    QTest::newRow("short form") << QStringLiteral("10.1") << false << false << false;
    QTest::newRow("three parts") << QStringLiteral("255.255.0") << false << false << false;
    QTest::newRow("option-like") << QStringLiteral("-1.2.3.4") << false << false << false;
}

void TestNicBackend::validators()
{
    QFETCH(QString, text);
    QFETCH(bool, address);
    QFETCH(bool, ipv4);
    QFETCH(bool, mask);
    QCOMPARE(isValidAddress(text), address);
    QCOMPARE(isValidIPv4(text), ipv4);
    QCOMPARE(isValidMask(text), mask);
}

void TestNicBackend::netshPlans_data()
{
    QTest::addColumn<NicAddressConfig>("config");
    QTest::addColumn<QStringList>("lines");

    NicAddressConfig dhcp;
    dhcp.ip = QStringLiteral("garbage"); // ignored in DHCP mode
    dhcp.mask = QStringLiteral("255.0.255.0");
    QTest::newRow("dhcp, dns by dhcp")
        << dhcp
        << QStringList{QStringLiteral("netsh interface ipv4 set address \"name=以太网 2\" source=dhcp"),
                       QStringLiteral("netsh interface ipv4 set dnsservers \"name=以太网 2\" source=dhcp")};

    QTest::newRow("static without gateway or dns")
        << staticConfig(QStringLiteral("10.1.2.3"), QStringLiteral("255.255.0.0"), QString())
        << QStringList{QStringLiteral("netsh interface ipv4 set address \"name=以太网 2\" source=static "
                                      "address=10.1.2.3 mask=255.255.0.0 gateway=none"),
                       QStringLiteral("netsh interface ipv4 set dnsservers \"name=以太网 2\" source=dhcp")};

    QTest::newRow("static, three dns, ipv6 kept")
        << staticConfig(QStringLiteral("10.1.2.3"), QStringLiteral("255.255.255.0"), QStringLiteral("10.1.2.1"),
                        {QStringLiteral("10.1.2.53"), QStringLiteral("2001:db8::53"), QStringLiteral("9.9.9.9")})
        << QStringList{QStringLiteral("netsh interface ipv4 set address \"name=以太网 2\" source=static "
                                      "address=10.1.2.3 mask=255.255.255.0 gateway=10.1.2.1"),
                       QStringLiteral("netsh interface ipv4 set dnsservers \"name=以太网 2\" address=10.1.2.53 "
                                      "index=1 register=primary"),
                       QStringLiteral("netsh interface ipv4 add dnsservers \"name=以太网 2\" address=2001:db8::53 index=2"),
                       QStringLiteral("netsh interface ipv4 add dnsservers \"name=以太网 2\" address=9.9.9.9 index=3")};
}

void TestNicBackend::netshPlans()
{
    QFETCH(NicAddressConfig, config);
    QFETCH(QStringList, lines);
    QString error = QStringLiteral("stale");
    const QVector<NicCommand> plan = buildNetshAddressCommands(QStringLiteral("以太网 2"), config, &error);
    QCOMPARE(error, QString());
    QCOMPARE(displays(plan), lines);
    for (const NicCommand &c : plan)
        QCOMPARE(c.program, QStringLiteral("netsh"));
}

void TestNicBackend::netshRefusals_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<NicAddressConfig>("config");
    QTest::addColumn<QString>("error");
    const QString gw = QStringLiteral("10.0.0.1");
    QTest::newRow("no id") << QString() << NicAddressConfig() << QStringLiteral("该网卡没有可写的配置名。");
    QTest::newRow("ip 0.0.0.0") << QStringLiteral("eth")
                                << staticConfig(QStringLiteral("0.0.0.0"), QStringLiteral("255.0.0.0"), gw)
                                << QStringLiteral("IP 地址格式不正确。");
    QTest::newRow("ipv6 as ip") << QStringLiteral("eth")
                                << staticConfig(QStringLiteral("fd00::5"), QStringLiteral("255.0.0.0"), gw)
                                << QStringLiteral("IP 地址格式不正确。");
    QTest::newRow("mask with hole") << QStringLiteral("eth")
                                    << staticConfig(QStringLiteral("10.0.0.5"), QStringLiteral("255.255.0.255"), gw)
                                    << QStringLiteral("子网掩码不合法。");
    QTest::newRow("empty mask") << QStringLiteral("eth")
                                << staticConfig(QStringLiteral("10.0.0.5"), QString(), gw)
                                << QStringLiteral("子网掩码不合法。");
    QTest::newRow("gateway 0.0.0.0") << QStringLiteral("eth")
                                     << staticConfig(QStringLiteral("10.0.0.5"), QStringLiteral("255.0.0.0"),
                                                     QStringLiteral("0.0.0.0"))
                                     << QStringLiteral("网关地址格式不正确。");
    NicAddressConfig badDns;
    badDns.dns = QStringList{QStringLiteral("1.1.1.1"), QStringLiteral(" 8.8.8 ")};
    QTest::newRow("dns checked in dhcp mode") << QStringLiteral("eth") << badDns
                                              << QStringLiteral("DNS 地址格式不正确： 8.8.8 ");
    NicAddressConfig injected;
    injected.dns = QStringList{QStringLiteral("1.1.1.1 & del C:\\x")};
    QTest::newRow("dns with a command in it") << QStringLiteral("eth") << injected
                                              << QStringLiteral("DNS 地址格式不正确：1.1.1.1 & del C:\\x");
    // A line break would become a line of its own in resolv.conf; the address parser takes any
    // scope id, and the trimmed text alone would pass.
    const QStringList brokenDns{QStringLiteral("fe80::1%eth0\nsearch evil.example"),
                                QStringLiteral("fe80::1%x\noptions ndots:15"), QStringLiteral("203.0.113.1\n"),
                                QStringLiteral("\t203.0.113.1"), QStringLiteral("fe80::1%eth0 x"),
                                QStringLiteral("203.0.113.1\r")};
    for (const QString &entry : brokenDns) {
        NicAddressConfig c;
        c.dns = QStringList{QStringLiteral("1.1.1.1"), entry};
        QTest::newRow(qPrintable(QStringLiteral("dns %1").arg(QString(entry).replace('\n', "\\n"))))
            << QStringLiteral("eth") << c << QStringLiteral("DNS 地址格式不正确：%1").arg(entry);
    }
    QTest::newRow("ip with a line break") << QStringLiteral("eth")
                                          << staticConfig(QStringLiteral("10.0.0.5\n"), QStringLiteral("255.0.0.0"), gw)
                                          << QStringLiteral("IP 地址格式不正确。");
    QTest::newRow("mask with a line break")
        << QStringLiteral("eth") << staticConfig(QStringLiteral("10.0.0.5"), QStringLiteral("255.0.0.0\n"), gw)
        << QStringLiteral("子网掩码不合法。");
    QTest::newRow("gateway with a line break")
        << QStringLiteral("eth")
        << staticConfig(QStringLiteral("10.0.0.5"), QStringLiteral("255.0.0.0"), QStringLiteral("10.0.0.1\n"))
        << QStringLiteral("网关地址格式不正确。");
}

void TestNicBackend::netshRefusals()
{
    QFETCH(QString, id);
    QFETCH(NicAddressConfig, config);
    QFETCH(QString, error);
    QString got;
    QVERIFY(buildNetshAddressCommands(id, config, &got).isEmpty());
    QCOMPARE(got, error);
    LinuxSystem sys;
    sys.dnsStore = LinuxSystem::DnsStore::ResolvConf;
    sys.dhcpClient = QStringLiteral("/sbin/dhclient");
    QVERIFY(buildIpAddressCommands(id, config, sys, &got).isEmpty());
    QCOMPARE(got, error);
}

void TestNicBackend::netshKeepsArgumentsWhole()
{
    const QVector<NicCommand> plan = buildNetshAddressCommands(
        QStringLiteral("vEthernet (Default Switch)"),
        staticConfig(QStringLiteral("172.27.96.1"), QStringLiteral("255.255.240.0"), QString()));
    QCOMPARE(plan.at(0).arguments.at(4), QStringLiteral("name=vEthernet (Default Switch)"));
    QCOMPARE(plan.at(0).arguments.size(), 9);
    QVERIFY(plan.at(0).display.contains(QStringLiteral(" \"name=vEthernet (Default Switch)\" ")));
    QCOMPARE(quoteArgument(QString()), QStringLiteral("\"\""));
    QCOMPARE(quoteArgument(QStringLiteral("a\tb")), QStringLiteral("\"a\tb\""));
    QCOMPARE(quoteArgument(QStringLiteral("say\"x\"")), QStringLiteral("say\"x\""));
    QCOMPARE(displayLine(QStringLiteral("C:/Windows/System32/netsh.exe"), {QStringLiteral("x")}),
             QStringLiteral("netsh.exe x"));
}

void TestNicBackend::toggle()
{
    QString error;
    QVERIFY(buildNetshToggleCommands(QString(), true, &error).isEmpty());
    QCOMPARE(error, QStringLiteral("该网卡没有可写的配置名。"));
    QCOMPARE(displays(buildNetshToggleCommands(QStringLiteral("WLAN"), false)),
             QStringList{QStringLiteral("netsh interface set interface name=WLAN admin=disable")});
    QCOMPARE(displays(buildNetshToggleCommands(QStringLiteral("以太网 2"), true)),
             QStringList{QStringLiteral("netsh interface set interface \"name=以太网 2\" admin=enable")});
    QCOMPARE(buildIpToggleCommands(QStringLiteral("veth0"), false).at(0).arguments,
             (QStringList{QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("dev"), QStringLiteral("veth0"),
                          QStringLiteral("down")}));
    QVERIFY(!setAdapterEnabled(QString(), true, &error));
    QCOMPARE(error, QStringLiteral("该网卡没有可写的配置名。"));
#ifndef Q_OS_WIN
    QVERIFY(buildIpToggleCommands(QStringLiteral("-x"), true, &error).isEmpty());
    QCOMPARE(error, QStringLiteral("网卡名称不合法：-x"));
    QVERIFY(buildIpToggleCommands(QStringLiteral("eth0 up; reboot"), true, &error).isEmpty());
#endif
}

void TestNicBackend::runnerFailures_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("error");
    const QString hint = QLatin1Char('\n') + adminHint();
    QTest::newRow("exit 1, silent") << QStringLiteral("exit 1") << QStringLiteral("sh 返回 1") + hint;
    QTest::newRow("stdout only") << QStringLiteral("echo 'The filename is incorrect.'; exit 1")
                                 << QStringLiteral("The filename is incorrect.") + hint;
    QTest::newRow("stderr wins") << QStringLiteral("echo out; echo 'Element not found.' >&2; exit 2")
                                 << QStringLiteral("Element not found.") + hint;
}

void TestNicBackend::runnerFailures()
{
    QFETCH(QString, script);
    QFETCH(QString, error);
    QString got;
    QVERIFY(!runCommands({shellStep(script)}, &got));
    QCOMPARE(got, error);
}

void TestNicBackend::runnerStopsAtFirstFailure()
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("third-ran"));
    const QVector<NicCommand> plan{shellStep(QStringLiteral("echo Ok.")),
                                   shellStep(QStringLiteral("echo 'The requested operation requires elevation.'; exit 1")),
                                   shellStep(QStringLiteral("touch '%1'").arg(marker))};
    QString error;
    QString transcript;
    QVERIFY(!runCommands(plan, &error, &transcript));
    QCOMPARE(transcript, QStringLiteral("$ %1\nOk.\n$ %2\nThe requested operation requires elevation.")
                             .arg(plan.at(0).display, plan.at(1).display));
    QVERIFY(!QFile::exists(marker));
    QVERIFY(error.endsWith(adminHint()));

    QVERIFY(runCommands({shellStep(QStringLiteral("true"))}, &error, &transcript));
    QVERIFY(!runCommands({}, &error));
    QCOMPARE(error, QStringLiteral("配置命令执行失败。"));
}

void TestNicBackend::runnerTimeoutAndMissingProgram()
{
    const ProcessResult slow = runProcess(QStringLiteral("/bin/sleep"), {QStringLiteral("30")}, 300);
    QVERIFY(slow.started);
    QCOMPARE(slow.exitCode, -1);
    QCOMPARE(slow.err, QStringLiteral("命令执行超时"));

    const ProcessResult missing = runProcess(QStringLiteral("/nonexistent/netsh"), {}, 2000);
    QVERIFY(!missing.started);
    QVERIFY(!missing.err.isEmpty());
    NicCommand c;
    c.program = QStringLiteral("/nonexistent/netsh");
    c.display = c.program;
    QString error;
    QVERIFY(!runCommands({c}, &error));
    QCOMPARE(error, missing.err + QLatin1Char('\n') + adminHint());

    const ProcessResult echo = runProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf '  中文 \\n'; exit 3")}, 5000);
    QCOMPARE(echo.exitCode, 3);
    QCOMPARE(echo.out, QStringLiteral("中文"));
}

void TestNicBackend::applyRefusesBeforeRunning()
{
    QString error;
    QString transcript = QStringLiteral("stale");
    QVERIFY(!applyAddressConfig(QStringLiteral("eth9"),
                                staticConfig(QStringLiteral("10.0.0.5"), QStringLiteral("255.0.255.0"), QString()), &error,
                                &transcript));
    QCOMPARE(error, QStringLiteral("子网掩码不合法。"));
    QCOMPARE(transcript, QString());
}

CV_TEST_MAIN_CORE(TestNicBackend)
#include "tst_nicbackend.moc"
