#include "porthistory.h"
#include "portlist.h"
#include "porttargets.h"
#include "testsupport.h"

#include <QStringList>

namespace {

QString portsText(const QVector<int> &ports)
{
    QStringList out;
    for (int p : ports)
        out << QString::number(p);
    return out.join(QLatin1Char(','));
}

QString rangeText(int from, int to)
{
    QVector<int> ports;
    for (int p = from; p <= to; ++p)
        ports << p;
    return portsText(ports);
}

QString targetsText(const QVector<PortTarget> &targets)
{
    QStringList out;
    for (const PortTarget &t : targets)
        out << t.host + QLatin1Char(' ') + QString::number(t.port);
    return out.join(QStringLiteral("; "));
}

} // namespace

class TestPortTargets : public QObject
{
    Q_OBJECT

private slots:
    void portList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("ports");
        QTest::addColumn<bool>("truncated");
        QTest::newRow("zero is port 1") << "0" << 4096 << "1" << false;
        QTest::newRow("above 65535 clamps") << "65536" << 4096 << "65535" << false;
        QTest::newRow("too long for int reads as 0") << "99999999999" << 4096 << "1" << false;
        QTest::newRow("high to low") << "90-80" << 4096 << rangeText(80, 90) << false;
        QTest::newRow("duplicates, sorted") << "22,22,21" << 4096 << "21,22" << false;
        QTest::newRow("any separator") << "80，443 x 8000 - 8002;5" << 4096 << "5,80,443,8000,8001,8002" << false;
        QTest::newRow("no digits") << "http, ssh" << 4096 << "" << false;
        QTest::newRow("whole range keeps 4096") << "1-65535" << 4096 << rangeText(1, 4096) << true;
        QTest::newRow("exactly full is not cut") << "1-4096,4096,1-10" << 4096 << rangeText(1, 4096) << false;
        // The first ports met fill the list, whatever their value.
        QTest::newRow("first met win") << "5000-9095, 1" << 4096 << rangeText(5000, 9095) << true;
        QTest::newRow("scanner limit") << "1-100" << 64 << rangeText(1, 64) << true;
    }
    void portList()
    {
        QFETCH(QString, text);
        QFETCH(int, max);
        QFETCH(QString, ports);
        QFETCH(bool, truncated);
        bool cut = !truncated;
        QCOMPARE(portsText(parsePortList(text, max, &cut)), ports);
        QCOMPARE(cut, truncated);
    }

    void parseTarget_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("portText");
        QTest::newRow("host:ports") << " 10.0.0.5 : 80,443 " << true << "10.0.0.5" << "80,443";
        QTest::newRow("scheme any case, path") << "TCP://10.0.0.7:8080/path?q=1" << true << "10.0.0.7" << "8080";
        QTest::newRow("udp scheme only stripped") << "udp://10.0.0.8:53" << true << "10.0.0.8" << "53";
        QTest::newRow("leading slash kept") << "/x:1" << true << "/x" << "1";
        QTest::newRow("brackets") << "[fe80::1]:22" << true << "fe80::1" << "22";
        QTest::newRow("brackets, no port") << "[fe80::1]" << true << "fe80::1" << "";
        QTest::newRow("empty brackets fall through") << "[]" << true << "[]" << "";
        QTest::newRow("bare IPv6") << "fe80::1" << true << "fe80::1" << "";
        QTest::newRow("not a port list") << "srv:abc" << true << "srv:abc" << "";
        QTest::newRow("empty port part") << "srv:" << true << "srv" << "";
        QTest::newRow("full-width comma, range") << "srv:80，90-92" << true << "srv" << "80，90-92";
        QTest::newRow("blank") << "  " << false << "" << "";
        QTest::newRow("scheme only") << "telnet://" << false << "" << "";
        QTest::newRow("no host before colon") << " :80" << true << ":80" << "";
        // The bracket that closes the host is the last one a port part (or nothing) follows.
        QTest::newRow("bracket inside brackets") << "[a]b:c]:22" << true << "a]b:c" << "22";
        QTest::newRow("slash inside brackets") << "[a/b]:7" << true << "a/b" << "7";
        QTest::newRow("path after brackets") << "tcp://[::1]:80/a]:b" << true << "::1" << "80";
    }
    void parseTarget()
    {
        QFETCH(QString, token);
        QFETCH(bool, ok);
        QFETCH(QString, host);
        QFETCH(QString, portText);
        QString h = QStringLiteral("x");
        QString p = QStringLiteral("y");
        QCOMPARE(PortTargets::parseTarget(token, &h, &p), ok);
        QCOMPARE(h, host);
        QCOMPARE(p, portText);
    }

    void buildTargets_data()
    {
        QTest::addColumn<QString>("hosts");
        QTest::addColumn<QString>("ports");
        QTest::addColumn<QString>("targets");
        QTest::addColumn<bool>("explicitPorts");
        QTest::addColumn<QString>("targetsSummary");
        QTest::addColumn<QString>("error");
        QTest::newRow("own and default ports") << "10.0.0.5:80,443; 10.0.0.6" << "22"
                                               << "10.0.0.5 80; 10.0.0.5 443; 10.0.0.6 22" << true
                                               << "10.0.0.5:80,443; 10.0.0.6:22" << "";
        QTest::newRow("scheme and path") << "TCP://10.0.0.7:8080/path" << "22" << "10.0.0.7 8080" << true
                                         << "TCP://10.0.0.7:8080/path" << "";
        QTest::newRow("bracketed v6") << "[fe80::1]:22" << "80" << "fe80::1 22" << true << "[fe80::1]:22" << "";
        QTest::newRow("bare v6, one host") << "fe80::1" << "80,443" << "fe80::1 80; fe80::1 443" << false << ""
                                           << "";
        QTest::newRow("colon host") << "srv:abc" << "22" << "srv:abc 22" << false << "" << "";
        QTest::newRow("empty port part") << "srv:" << "22" << "srv 22" << false << "" << "";
        // Targets on the ports field's ports get them written out, ranges kept compact.
        QTest::newRow("mixed, standalone summary") << "[::1]:5 ;; fe80::1; x:abc" << "9, 1-3 4"
                                                   << "::1 5; fe80::1 1; fe80::1 2; fe80::1 3; fe80::1 4; "
                                                      "fe80::1 9; x:abc 1; x:abc 2; x:abc 3; x:abc 4; x:abc 9"
                                                   << true << "[::1]:5; [fe80::1]:1-4,9; [x:abc]:1-4,9" << "";
        QTest::newRow("duplicate ignoring case") << "a:1; A:1" << "9" << "a 1" << true << "a:1; A:1" << "";
        QTest::newRow("hosts on default ports") << "a\r\nb" << "1-2" << "a 1; a 2; b 1; b 2" << false
                                                << "a:1,2; b:1,2" << "";
        // Hosts with a colon are bracketed so that the summary reads back as the same targets.
        QTest::newRow("v6 hosts summary") << "fe80::1; ::1" << "80" << "fe80::1 80; ::1 80" << false
                                          << "[fe80::1]:80; [::1]:80" << "";
        // Whatever a host holds, the summary reads back as the same targets.
        QTest::newRow("host holding ] and :") << "a]b:c;x" << "22" << "a]b:c 22; x 22" << false
                                              << "[a]b:c]:22; x:22" << "";
        QTest::newRow("host holding ]") << "a]b;x" << "22" << "a]b 22; x 22" << false << "a]b:22; x:22" << "";
        QTest::newRow("host holding /") << "[a/b]:7; x" << "22" << "a/b 7; x 22" << true << "[a/b]:7; x:22" << "";
        QTest::newRow("host holding / on default ports") << "[a/b]; x" << "22" << "a/b 22; x 22" << false
                                                         << "[a/b]:22; x:22" << "";
        QTest::newRow("leading / and :") << "/a:b; x" << "22" << "/a:b 22; x 22" << false << "[/a:b]:22; x:22"
                                         << "";
        QTest::newRow("host without ports") << "srv" << "" << "" << false << ""
                                            << QStringLiteral("目标 srv 缺少端口，请写成 srv:8038。");
        QTest::newRow("first host without ports counts") << "a; b" << "none" << "" << false << ""
                                                         << QStringLiteral("目标 a 缺少端口，请写成 a:8038。");
        QTest::newRow("only separators") << ";;" << "22" << "" << false << ""
                                         << QStringLiteral("没有解析到有效目标，请写成 192.168.1.20:8038 这种形式。");
        QTest::newRow("scheme only") << "telnet://" << "22" << "" << false << ""
                                     << QStringLiteral("没有解析到有效目标，请写成 192.168.1.20:8038 这种形式。");
        QTest::newRow("empty") << "   " << "22" << "" << false << ""
                               << QStringLiteral("请输入要检测的目标，例如 192.168.1.20:8038。");
    }
    void buildTargets()
    {
        QFETCH(QString, hosts);
        QFETCH(QString, ports);
        QFETCH(QString, targets);
        QFETCH(bool, explicitPorts);
        QFETCH(QString, targetsSummary);
        QFETCH(QString, error);
        QString err = QStringLiteral("stale");
        bool flag = !explicitPorts;
        bool cut = true;
        const QVector<PortTarget> list = PortTargets::buildTargets(hosts, ports, &err, &flag, &cut);
        QCOMPARE(targetsText(list), targets);
        QCOMPARE(err, error);
        QCOMPARE(cut, false);
        if (list.isEmpty())
            return;
        QCOMPARE(flag, explicitPorts);
        const PortRunSummary summary = PortTargets::summarize(list, flag, hosts, ports);
        QCOMPARE(summary.targetsText, targetsSummary);
        // A remembered run fills the host field with its summary and empties the ports field.
        if (!summary.targetsText.isEmpty())
            QCOMPARE(targetsText(PortTargets::buildTargets(summary.targetsText, QString())), targets);
    }

    void targetLimit_data()
    {
        QTest::addColumn<QString>("hosts");
        QTest::addColumn<QString>("ports");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("truncated");
        QTest::newRow("one host, every port") << "127.0.0.2" << "1-65535" << 4096 << true;
        QTest::newRow("one host, exactly full") << "127.0.0.2" << "1-4096" << 4096 << false;
        QTest::newRow("second host left out") << "127.0.0.2; 127.0.0.3" << "1-3000" << 4096 << true;
        QTest::newRow("only duplicates after full") << "127.0.0.2; 127.0.0.2:5" << "1-4096" << 4096 << false;
        QTest::newRow("own ports beyond the limit") << "127.0.0.2:1-3000; 127.0.0.3:1-3000; 127.0.0.4:1"
                                                    << "" << 4096 << true;
    }
    void targetLimit()
    {
        QFETCH(QString, hosts);
        QFETCH(QString, ports);
        QFETCH(int, count);
        QFETCH(bool, truncated);
        bool cut = !truncated;
        const QVector<PortTarget> list = PortTargets::buildTargets(hosts, ports, nullptr, nullptr, &cut);
        QCOMPARE(list.size(), count);
        QCOMPARE(cut, truncated);
        QCOMPARE(list.first().port, 1);
    }

    void summaries()
    {
        bool flag = true;
        QVector<PortTarget> list = PortTargets::buildTargets(QStringLiteral("Server1"), QStringLiteral("10-1"),
                                                             nullptr, &flag);
        PortRunSummary s = PortTargets::summarize(list, flag, QStringLiteral("Server1"), QStringLiteral("10-1"));
        QCOMPARE(s.hostCount, 1);
        QCOMPARE(s.hostSummary, QStringLiteral("Server1"));
        QCOMPARE(s.portSummary, QStringLiteral("1,2,3,4,5,6,7,8, …"));
        QCOMPARE(s.targetsText, QString());

        list = PortTargets::buildTargets(QStringLiteral("b; A; a"), QStringLiteral("443,22"), nullptr, &flag);
        s = PortTargets::summarize(list, flag, QStringLiteral("b; A; a"), QStringLiteral("443,22"));
        QCOMPARE(s.hostCount, 2);
        QCOMPARE(s.hostSummary, QStringLiteral("2 个主机"));
        QCOMPARE(s.portSummary, QStringLiteral("22,443"));
        QCOMPARE(s.targetsText, QStringLiteral("b:22,443; A:22,443"));
    }

    void names()
    {
        QCOMPARE(PortTargets::rowKey(QStringLiteral(" Server1 "), 22), QStringLiteral("server1|22"));
        QCOMPARE(PortTargets::serviceName(502), QStringLiteral("Modbus TCP"));
        QCOMPARE(PortTargets::serviceName(5000), QStringLiteral("HSMS / SECS"));
        QCOMPARE(PortTargets::serviceName(27017), QStringLiteral("MongoDB"));
        QCOMPARE(PortTargets::serviceName(24), QStringLiteral("—"));
        QCOMPARE(PortTargets::statusText(int(PortTestStatus::Timeout)), QStringLiteral("超时"));
        QCOMPARE(PortTargets::statusText(9), QStringLiteral("未知"));
        QCOMPARE(PortTargets::formatHostPort(QStringLiteral("::1"), QStringLiteral("22")), QStringLiteral("[::1]:22"));
        QCOMPARE(PortTargets::formatHostPort(QStringLiteral("srv"), QStringLiteral("22")), QStringLiteral("srv:22"));
    }

    void historyRoundTrip()
    {
        QVector<PortHistoryEntry> entries(2);
        entries[0] = {QStringLiteral("2 个主机"), QStringLiteral("1,2"), QStringLiteral("a:1,2; b:1,2"),
                      QStringLiteral("12-01 09:30"), 4, 1};
        entries[1] = {QStringLiteral("Srv"), QStringLiteral("22"), QString(), QStringLiteral("12-01 09:00"), 1, 0};
        const QString json = PortHistory::toJson(entries);
        QCOMPARE(json, QStringLiteral("[{\"d\":\"a:1,2; b:1,2\",\"h\":\"2 个主机\",\"n\":4,\"o\":1,\"p\":\"1,2\","
                                      "\"t\":\"12-01 09:30\"},{\"h\":\"Srv\",\"n\":1,\"o\":0,\"p\":\"22\","
                                      "\"t\":\"12-01 09:00\"}]"));
        const QVector<PortHistoryEntry> back = PortHistory::fromJson(json);
        QCOMPARE(back.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(back[i].host, entries[i].host);
            QCOMPARE(back[i].ports, entries[i].ports);
            QCOMPARE(back[i].targets, entries[i].targets);
            QCOMPARE(back[i].time, entries[i].time);
            QCOMPARE(back[i].total, entries[i].total);
            QCOMPARE(back[i].open, entries[i].open);
        }
        QCOMPARE(PortHistory::key(back[0]), QStringLiteral("t:a:1,2; b:1,2"));
        QCOMPARE(PortHistory::key(back[1]), QStringLiteral("h:srv|22"));
    }

    void historyBadInput_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("hosts");
        QTest::newRow("not JSON") << "[{" << "";
        QTest::newRow("not an array") << "{\"h\":\"a\",\"p\":\"1\"}" << "";
        QTest::newRow("bad elements skipped")
            << "[1, {\"p\":\"1\"}, {\"h\":\" \",\"p\":\"1\"}, {\"h\":\" a \",\"p\":\"1\"}, {\"h\":\"A\",\"p\":\"1\"},"
               " {\"h\":\"b\",\"p\":\"2\",\"n\":\"x\"}]"
            << "a,b";
    }
    void historyBadInput()
    {
        QFETCH(QString, json);
        QFETCH(QString, hosts);
        QStringList got;
        for (const PortHistoryEntry &e : PortHistory::fromJson(json))
            got << e.host;
        QCOMPARE(got.join(QLatin1Char(',')), hosts);
    }

    void historyKeepsTwenty()
    {
        QStringList items;
        for (int i = 0; i < 25; ++i)
            items << QStringLiteral("{\"h\":\"h%1\",\"p\":\"1\"}").arg(i);
        const QVector<PortHistoryEntry> list = PortHistory::fromJson(QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']'));
        QCOMPARE(list.size(), PortHistory::MaxEntries);
        QCOMPARE(list.last().host, QStringLiteral("h19"));
    }
};

CV_TEST_MAIN_CORE(TestPortTargets)
#include "tst_porttargets.moc"
