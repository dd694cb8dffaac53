#include "nicbackend.h"
#include "nictestutil.h"

#include "testsupport.h"

#include <QtTest>

using namespace NicBackend;
using namespace NicTest;

namespace {

LinuxSystem system(LinuxSystem::DnsStore store, const QString &dhcpClient = QString())
{
    LinuxSystem s;
    s.dnsStore = store;
    s.resolvConfPath = QStringLiteral("/etc/resolv.conf");
    s.resolvConfText = QStringLiteral("# written by the installer\nsearch corp.test\nnameserver 10.0.0.53\n");
    s.resolvectl = QStringLiteral("/usr/bin/resolvectl");
    s.dhcpClient = dhcpClient;
    return s;
}

} // namespace

Q_DECLARE_METATYPE(LinuxSystem)

class TestNicIproute : public QObject
{
    Q_OBJECT

private slots:
    void parseIp();
    void parseIpRefusesBrokenOutput();
    void resolvFiles();
    void plans_data();
    void plans();
    void refusals_data();
    void refusals();
    void readsThisMachine();
    void changesInsideNamespace();
};

void TestNicIproute::parseIp()
{
    QHash<QString, QStringList> dns;
    dns.insert(QString(), {QStringLiteral("10.0.0.53")});
    dns.insert(QStringLiteral("veth-lab"), {QStringLiteral("10.20.0.1"), QStringLiteral("fd00::1")});
    QString error = QStringLiteral("stale");
    const QVector<NicInfo> list = parseIpJson(fixture(QStringLiteral("ip-link.json")), fixture(QStringLiteral("ip-addr.json")),
                                              fixture(QStringLiteral("ip-route.json")), dns, &error);
    QCOMPARE(error, QString());
    QStringList names;
    for (const NicInfo &n : list)
        names << n.id;
    // Loopback left out, ascending interface index whatever the order of the output.
    QCOMPARE(names, (QStringList{QStringLiteral("enp3s0"), QStringLiteral("wlp2s0"), QStringLiteral("veth-lab"),
                                 QStringLiteral("br0")}));

    const NicInfo &eth = list.at(0);
    QCOMPARE(eth.type, QStringLiteral("ifIndex 2"));
    QCOMPARE(eth.device, QStringLiteral("ether"));
    QCOMPARE(eth.mac, QStringLiteral("3c:52:82:1f:0a:9e"));
    QCOMPARE(eth.ip, QStringLiteral("192.168.1.23")); // the first IPv4 address, not the secondary one
    QCOMPARE(eth.mask, QStringLiteral("255.255.255.0"));
    QVERIFY(eth.dhcp);                                // limited lifetime: handed out by a DHCP client
    QCOMPARE(eth.gateway, QStringLiteral("192.168.1.1"));
    QVERIFY(eth.up && eth.enabled && eth.editable);
    QCOMPARE(eth.dns, QStringList{QStringLiteral("10.0.0.53")});

    const NicInfo &wifi = list.at(1);
    QVERIFY(!wifi.enabled && !wifi.up);
    QCOMPARE(wifi.ip, QString());
    QCOMPARE(wifi.mask, QString());

    const NicInfo &veth = list.at(2);
    QCOMPARE(veth.device, QStringLiteral("veth"));
    QCOMPARE(veth.ip, QStringLiteral("10.20.0.2"));    // link-local 169.254 address passed over
    QCOMPARE(veth.mask, QStringLiteral("255.255.255.252"));
    QVERIFY(!veth.dhcp);
    QCOMPARE(veth.gateway, QString());                 // a default route without next hop
    QCOMPARE(veth.dns, (QStringList{QStringLiteral("10.20.0.1"), QStringLiteral("fd00::1")}));

    const NicInfo &bridge = list.at(3);
    QVERIFY(bridge.enabled && !bridge.up);             // administratively up, no carrier
}

void TestNicIproute::parseIpRefusesBrokenOutput()
{
    QString error;
    QVERIFY(parseIpJson(fixture(QStringLiteral("ip-link.json")), "[{\"ifname\":", "[]", {}, &error).isEmpty());
    QVERIFY(error.startsWith(QStringLiteral("网卡信息解析失败：")));
}

void TestNicIproute::resolvFiles()
{
    const QString text = QStringLiteral("# static\nsearch corp.test\nnameserver 10.0.0.53\n  nameserver\t10.0.0.54 \n"
                                        "options edns0\nnameserver fd00::53\n");
    QCOMPARE(parseResolvConf(text),
             (QStringList{QStringLiteral("10.0.0.53"), QStringLiteral("10.0.0.54"), QStringLiteral("fd00::53")}));
    QCOMPARE(rewriteResolvConf(text, {QStringLiteral("1.1.1.1"), QStringLiteral("9.9.9.9")}),
             QStringLiteral("# static\nsearch corp.test\nnameserver 1.1.1.1\nnameserver 9.9.9.9\noptions edns0\n"));
    QCOMPARE(rewriteResolvConf(QStringLiteral("search x\n\n"), {QStringLiteral("1.1.1.1")}),
             QStringLiteral("search x\nnameserver 1.1.1.1\n"));

    const QHash<QString, QStringList> dns = parseResolvectlDns(
        QStringLiteral("Global: 10.0.0.53\nLink 2 (enp3s0): 192.168.1.1 fd00::1#dns.corp.test\nLink 3 (wlp2s0):\n"));
    QCOMPARE(dns.value(QString()), QStringList{QStringLiteral("10.0.0.53")});
    QCOMPARE(dns.value(QStringLiteral("enp3s0")), (QStringList{QStringLiteral("192.168.1.1"), QStringLiteral("fd00::1")}));
    QVERIFY(dns.contains(QStringLiteral("wlp2s0")));
    QVERIFY(dns.value(QStringLiteral("wlp2s0")).isEmpty());
}

void TestNicIproute::plans_data()
{
    QTest::addColumn<LinuxSystem>("sys");
    QTest::addColumn<NicAddressConfig>("cfg");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("written");

    const QString flush = QStringLiteral("ip -4 addr flush dev eth1 scope global");
    const QStringList same{QStringLiteral("10.0.0.53")};
    QTest::newRow("static, same dns: no dns step")
        << system(LinuxSystem::DnsStore::ResolvConf)
        << config(false, QStringLiteral("10.0.0.7"), QStringLiteral("255.255.254.0"), QStringLiteral("10.0.0.1"), same)
        << QStringList{flush, QStringLiteral("ip addr add 10.0.0.7/23 dev eth1"),
                       QStringLiteral("ip -4 route replace default via 10.0.0.1 dev eth1")}
        << QString();
    QTest::newRow("static, new dns written to resolv.conf")
        << system(LinuxSystem::DnsStore::ResolvConf)
        << config(false, QStringLiteral("10.0.0.7"), QStringLiteral("255.255.255.255"), QString(),
                  {QStringLiteral("10.0.0.54"), QStringLiteral("fd00::53")})
        << QStringList{flush, QStringLiteral("ip addr add 10.0.0.7/32 dev eth1"),
                       QStringLiteral("write /etc/resolv.conf nameserver=10.0.0.54 nameserver=fd00::53")}
        << QStringLiteral("# written by the installer\nsearch corp.test\nnameserver 10.0.0.54\nnameserver fd00::53\n");
    QTest::newRow("dhcp by dhclient, dns left to the client")
        << system(LinuxSystem::DnsStore::None, QStringLiteral("/usr/sbin/dhclient"))
        << config(true, QStringLiteral("junk"), QStringLiteral("junk"), QStringLiteral("junk"), {})
        << QStringList{flush, QStringLiteral("dhclient -4 -1 eth1")} << QString();
    QTest::newRow("dhcp by dhcpcd, static dns through resolvectl")
        << system(LinuxSystem::DnsStore::Resolvectl, QStringLiteral("/usr/sbin/dhcpcd"))
        << config(true, QString(), QString(), QString(), {QStringLiteral("1.1.1.1"), QStringLiteral("9.9.9.9")})
        << QStringList{flush, QStringLiteral("dhcpcd -4 -1 -t 15 eth1"), QStringLiteral("resolvectl dns eth1 1.1.1.1 9.9.9.9")}
        << QString();
}

void TestNicIproute::plans()
{
    QFETCH(LinuxSystem, sys);
    QFETCH(NicAddressConfig, cfg);
    QFETCH(QStringList, lines);
    QFETCH(QString, written);
    QString error = QStringLiteral("stale");
    const QVector<NicCommand> plan = buildIpAddressCommands(QStringLiteral("eth1"), cfg, sys, &error);
    QCOMPARE(error, QString());
    QCOMPARE(displays(plan), lines);
    QCOMPARE(plan.last().writeText, written);
    QCOMPARE(plan.at(0).arguments,
             (QStringList{QStringLiteral("-4"), QStringLiteral("addr"), QStringLiteral("flush"), QStringLiteral("dev"),
                          QStringLiteral("eth1"), QStringLiteral("scope"), QStringLiteral("global")}));
}

void TestNicIproute::refusals_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<LinuxSystem>("sys");
    QTest::addColumn<NicAddressConfig>("cfg");
    QTest::addColumn<QString>("error");
    const NicAddressConfig staticNewDns = config(false, QStringLiteral("10.0.0.7"), QStringLiteral("255.255.255.0"),
                                                 QString(), {QStringLiteral("10.0.0.99")});
    QTest::newRow("dhcp without client") << QStringLiteral("eth1") << system(LinuxSystem::DnsStore::ResolvConf)
                                         << NicAddressConfig()
                                         << QStringLiteral("此系统没有 DHCP 客户端（dhclient 或 dhcpcd），无法改为自动获取地址。");
    QTest::newRow("dns owned by another program")
        << QStringLiteral("eth1") << system(LinuxSystem::DnsStore::None) << staticNewDns
        << QStringLiteral("此系统的 DNS 由其他程序管理（没有 resolvectl，/etc/resolv.conf 不是普通文件），无法在这里修改 DNS。");
    QTest::newRow("automatic dns with a plain resolv.conf")
        << QStringLiteral("eth1") << system(LinuxSystem::DnsStore::ResolvConf)
        << config(false, QStringLiteral("10.0.0.7"), QStringLiteral("255.255.255.0"), QString(), {})
        << QStringLiteral("此系统的 DNS 保存在 /etc/resolv.conf 中，无法改为自动获取；请填写 DNS 服务器。");
    QTest::newRow("name read as an option") << QStringLiteral("-all") << system(LinuxSystem::DnsStore::ResolvConf)
                                            << staticNewDns << QStringLiteral("网卡名称不合法：-all");
    QTest::newRow("name with blanks") << QStringLiteral("eth0 down") << system(LinuxSystem::DnsStore::ResolvConf)
                                      << staticNewDns << QStringLiteral("网卡名称不合法：eth0 down");
    QTest::newRow("name too long") << QStringLiteral("abcdefghijklmnop") << system(LinuxSystem::DnsStore::ResolvConf)
                                   << staticNewDns << QStringLiteral("网卡名称不合法：abcdefghijklmnop");
}

void TestNicIproute::refusals()
{
    QFETCH(QString, id);
    QFETCH(LinuxSystem, sys);
    QFETCH(NicAddressConfig, cfg);
    QFETCH(QString, error);
    QString got;
    QVERIFY(buildIpAddressCommands(id, cfg, sys, &got).isEmpty());
    QCOMPARE(got, error);
}

void TestNicIproute::readsThisMachine()
{
    CV_REQUIRE_PROGRAM("ip");
    QString error = QStringLiteral("stale");
    const QVector<NicInfo> list = readAdapters(&error); // reading changes nothing
    QCOMPARE(error, QString());
    QProcess ip;
    ip.start(TestSupport::findProgram(QStringLiteral("ip")), {QStringLiteral("-j"), QStringLiteral("link")});
    QVERIFY(ip.waitForFinished(10000));
    QStringList expected;
    for (const QJsonValue &v : QJsonDocument::fromJson(ip.readAllStandardOutput()).array()) {
        if (!v.toObject().value(QStringLiteral("flags")).toArray().contains(QStringLiteral("LOOPBACK")))
            expected << v.toObject().value(QStringLiteral("ifname")).toString();
    }
    QStringList names;
    for (const NicInfo &n : list)
        names << n.id;
    QCOMPARE(names, expected);
}

void TestNicIproute::changesInsideNamespace()
{
    CV_REQUIRE(TestSupport::isRoot(), "creating a network namespace needs root");
    CV_REQUIRE_PROGRAM("unshare");
    CV_REQUIRE_PROGRAM("ip");
    QProcess helper;
    helper.start(TestSupport::findProgram(QStringLiteral("unshare")),
                 {QStringLiteral("--net"), QStringLiteral("--mount"), QStringLiteral("--"),
                  QCoreApplication::applicationDirPath() + QStringLiteral("/nicnshelper")});
    QVERIFY(helper.waitForFinished(90000));
    const QByteArray err = helper.readAllStandardError();
    QVERIFY2(helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0, err.constData());

    QHash<QString, QJsonObject> steps;
    for (const QByteArray &line : helper.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty())
            steps.insert(QJsonDocument::fromJson(line).object().value(QStringLiteral("step")).toString(),
                         QJsonDocument::fromJson(line).object());
    }
    auto nic = [&](const char *step) { return steps.value(QLatin1String(step)).value(QStringLiteral("nic")).toObject(); };
    auto ok = [&](const char *step) { return steps.value(QLatin1String(step)).value(QStringLiteral("ok")).toBool(); };
    auto text = [&](const char *step, const char *key) {
        return steps.value(QLatin1String(step)).value(QLatin1String(key)).toString();
    };

    QVERIFY(!nic("initial").value(QStringLiteral("enabled")).toBool());
    QVERIFY2(ok("enable"), qPrintable(text("enable", "error")));
    QVERIFY(nic("enable").value(QStringLiteral("enabled")).toBool());

    QVERIFY2(ok("static"), qPrintable(text("static", "error")));
    QCOMPARE(nic("static").value(QStringLiteral("ip")).toString(), QStringLiteral("10.77.0.2"));
    QCOMPARE(nic("static").value(QStringLiteral("mask")).toString(), QStringLiteral("255.255.255.0"));
    QCOMPARE(nic("static").value(QStringLiteral("gateway")).toString(), QStringLiteral("10.77.0.1"));
    QVERIFY(!nic("static").value(QStringLiteral("dhcp")).toBool());
    QCOMPARE(nic("static").value(QStringLiteral("dns")).toArray(),
             QJsonArray({QStringLiteral("10.77.0.53"), QStringLiteral("fd00::53")}));
    QCOMPARE(text("static", "resolvConf"),
             QStringLiteral("search lab.test\nnameserver 10.77.0.53\nnameserver fd00::53\noptions ndots:1\n"));
    QVERIFY(text("static", "transcript").startsWith(QStringLiteral("$ ip -4 addr flush dev cvnic0 scope global\n")));

    // The old address and its default route are gone; no DNS step ran for the same servers.
    QVERIFY2(ok("static without gateway"), qPrintable(text("static without gateway", "error")));
    QCOMPARE(nic("static without gateway").value(QStringLiteral("ip")).toString(), QStringLiteral("10.78.5.9"));
    QCOMPARE(nic("static without gateway").value(QStringLiteral("gateway")).toString(), QString());
    QVERIFY(!text("static without gateway", "ipAddr").contains(QStringLiteral("10.77.0.2")));
    QVERIFY(!text("static without gateway", "transcript").contains(QStringLiteral("resolv.conf")));

    // A step the system refuses is a failure with its own text, and the steps after it do not run.
    QVERIFY(!ok("gateway off the subnet"));
    QVERIFY(text("gateway off the subnet", "error").endsWith(adminHint()));
    QVERIFY(text("gateway off the subnet", "resolvConf").contains(QStringLiteral("fd00::53")));

    QVERIFY(!ok("dns to automatic"));
    QVERIFY(text("dns to automatic", "transcript").isEmpty());
    if (steps.contains(QStringLiteral("dhcp without client"))) {
        QVERIFY(!ok("dhcp without client"));
        QCOMPARE(nic("dhcp without client").value(QStringLiteral("ip")).toString(), QStringLiteral("10.78.5.9"));
    }

    QVERIFY2(ok("disable"), qPrintable(text("disable", "error")));
    QVERIFY(!nic("disable").value(QStringLiteral("enabled")).toBool());
    QVERIFY(!nic("disable").value(QStringLiteral("up")).toBool());
}

CV_TEST_MAIN_CORE(TestNicIproute)
#include "tst_niciproute.moc"
