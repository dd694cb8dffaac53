#include "arptable.h"
#include "lanrange.h"
#include "lanscanpage.h"
#include "testsupport.h"

#include <QtTest>

class TstLanRange : public QObject
{
    Q_OBJECT

private slots:
    void ranges_data();
    void ranges();
    void limit_data();
    void limit();
    void ports_data();
    void ports();
    void arpA_data();
    void arpA();
    void ipNeigh();
};

void TstLanRange::ranges_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("first"); // the first addresses, up to three, then the last
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("error");

    QTest::newRow("/30 leaves network and broadcast out")
        << "10.0.0.0/30" << QStringList{"10.0.0.1", "10.0.0.2"} << 2 << QString();
    QTest::newRow("/31 keeps both") << "10.0.0.0/31" << QStringList{"10.0.0.0", "10.0.0.1"} << 2 << QString();
    QTest::newRow("/32 one") << "10.0.0.9/32" << QStringList{"10.0.0.9"} << 1 << QString();
    QTest::newRow("host bits of a block are ignored")
        << "10.0.0.77/30" << QStringList{"10.0.0.77", "10.0.0.78"} << 2 << QString();
    QTest::newRow("/20 is the largest block") << "10.0.0.0/20" << QStringList{"10.0.0.1", "10.0.15.254"} << 4094
                                              << QString();
    QTest::newRow("range high to low") << "10.0.0.10-5" << QStringList{"10.0.0.5", "10.0.0.10"} << 6 << QString();
    QTest::newRow("range across octets")
        << "10.0.0.250-10.0.1.5" << QStringList{"10.0.0.250", "10.0.1.5"} << 12 << QString();
    QTest::newRow("blanks split a range") << "127.0.0.3 - 4" << QStringList() << 0
                                          << QString::fromUtf8("地址范围写法有误：-");
    QTest::newRow("duplicates and separators")
        << "10.0.0.1, 10.0.0.1; 10.0.0.2" << QStringList{"10.0.0.1", "10.0.0.2"} << 2 << QString();
    QTest::newRow("mixed forms sorted as unsigned")
        << "200.0.0.1\n10.0.0.0/31 10.0.0.1-3" << QStringList{"10.0.0.0", "10.0.0.1", "10.0.0.2", "10.0.0.3", "200.0.0.1"} << 5
        << QString();
    QTest::newRow("/11") << "10.0.0.0/11" << QStringList() << 0 << QString::fromUtf8("网段写法有误：10.0.0.0/11");
    QTest::newRow("/33") << "10.0.0.0/33" << QStringList() << 0 << QString::fromUtf8("网段写法有误：10.0.0.0/33");
    QTest::newRow("two slashes") << "10.0.0.0/24/1" << QStringList() << 0
                                 << QString::fromUtf8("网段写法有误：10.0.0.0/24/1");
    QTest::newRow("prefix not a number") << "10.0.0.0/x" << QStringList() << 0
                                         << QString::fromUtf8("网段写法有误：10.0.0.0/x");
    QTest::newRow("/19 is too big") << "10.0.0.0/19" << QStringList() << 0
                                    << QString::fromUtf8("单次最多扫描 4096 个地址，请缩小范围。");
    QTest::newRow("octet 256") << "10.0.0.1-256" << QStringList() << 0
                               << QString::fromUtf8("地址范围写法有误：10.0.0.1-256");
    QTest::newRow("range end empty") << "10.0.0.1-" << QStringList() << 0
                                     << QString::fromUtf8("地址范围写法有误：10.0.0.1-");
    QTest::newRow("huge range") << "0.0.0.0-255.255.255.255" << QStringList() << 0
                                << QString::fromUtf8("单次最多扫描 4096 个地址，请缩小范围。");
    QTest::newRow("IPv6") << "fe80::1" << QStringList() << 0 << QString::fromUtf8("无法识别的地址：fe80::1");
    QTest::newRow("short IPv4 form") << "10.1" << QStringList() << 0 << QString::fromUtf8("无法识别的地址：10.1");
    QTest::newRow("octet above 255") << "10.0.0.300" << QStringList() << 0
                                     << QString::fromUtf8("无法识别的地址：10.0.0.300");
    QTest::newRow("first error wins") << "10.0.0.1 bad 10.0.0.0/40" << QStringList() << 0
                                      << QString::fromUtf8("无法识别的地址：bad");
    QTest::newRow("blank") << " ,; " << QStringList() << 0
                           << QString::fromUtf8("请输入扫描范围，例如 192.168.1.0/24");
}

void TstLanRange::ranges()
{
    QFETCH(QString, text);
    QFETCH(QStringList, first);
    QFETCH(int, count);
    QFETCH(QString, error);

    QString got = QStringLiteral("stale");
    const QVector<quint32> list = LanScanPage::parseRange(text, &got);
    QCOMPARE(got, error);
    QCOMPARE(list.size(), count);
    if (count == 0)
        return;
    QVERIFY(std::is_sorted(list.begin(), list.end()));
    QVERIFY(std::adjacent_find(list.begin(), list.end()) == list.end());
    // Leading addresses as listed; a two-entry list of a longer result names first and last.
    if (first.size() == 2 && count > 2) {
        QCOMPARE(LanRange::toDotted(list.first()), first.at(0));
        QCOMPARE(LanRange::toDotted(list.last()), first.at(1));
    } else {
        for (int i = 0; i < first.size(); ++i)
            QCOMPARE(LanRange::toDotted(list.at(i)), first.at(i));
    }
}

void TstLanRange::limit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");

    // Blocks and ranges are counted in full, also where they overlap addresses already taken.
    QTest::newRow("two /21 halves fit") << "10.0.0.0/21 10.0.8.0/21" << 4092;
    QTest::newRow("overlap counted in full") << "10.0.0.0/20 10.0.0.1-3" << 0;
    QTest::newRow("4096 by ranges") << "10.0.0.0-10.0.15.255" << 4096;
    QTest::newRow("one more") << "10.0.0.0-10.0.16.0" << 0;
    // Single addresses are held to the same limit, so a pasted list cannot grow without bound.
    QStringList singles;
    for (int i = 0; i < 4097; ++i)
        singles << QStringLiteral("10.%1.%2.1").arg(i / 256).arg(i % 256);
    QTest::newRow("4096 singles") << QStringList(singles.mid(0, 4096)).join(QLatin1Char(' ')) << 4096;
    QTest::newRow("4097 singles") << singles.join(QLatin1Char(' ')) << 0;
    QTest::newRow("block then singles") << "10.0.0.0/20 10.1.0.1 10.1.0.2 10.1.0.3" << 0;
}

void TstLanRange::limit()
{
    QFETCH(QString, text);
    QFETCH(int, count);
    QString error;
    QCOMPARE(LanScanPage::parseRange(text, &error).size(), count);
    QCOMPARE(error.isEmpty(), count > 0);
}

void TstLanRange::ports_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVector<int>>("expected");

    QTest::newRow("clamped ends") << "0 65536" << QVector<int>{1, 65535};
    QTest::newRow("ranges either way, distinct, sorted")
        << "90-88, 22，80 80" << QVector<int>{22, 80, 88, 89, 90};
    QTest::newRow("no digits") << "http" << QVector<int>();
    QVector<int> first64;
    for (int p = 1000; p < 1064; ++p)
        first64 << p;
    QTest::newRow("100 ports keep the first 64") << "1000-1099" << first64;
}

void TstLanRange::ports()
{
    QFETCH(QString, text);
    QFETCH(QVector<int>, expected);
    QCOMPARE(LanScanPage::parsePorts(text), expected);
}

void TstLanRange::arpA_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("expected"); // "ip mac"

    // Hand-written in the shape of "arp -a" on a Chinese and an English Windows, CR LF line ends.
    QTest::newRow("Windows, Chinese")
        << QString::fromUtf8("\r\n接口: 192.168.1.20 --- 0xb\r\n"
                             "  Internet 地址         物理地址              类型\r\n"
                             "  192.168.1.1           a4-5e-60-c1-22-0f     动态        \r\n"
                             "  192.168.1.35          00-1b-21-3a-4f-9e     动态        \r\n"
                             "  192.168.1.255         ff-ff-ff-ff-ff-ff     静态        \r\n"
                             "  224.0.0.22            01-00-5e-00-00-16     静态        \r\n")
        << QStringList{"192.168.1.1 A4:5E:60:C1:22:0F", "192.168.1.35 00:1B:21:3A:4F:9E",
                       "192.168.1.255 FF:FF:FF:FF:FF:FF", "224.0.0.22 01:00:5E:00:00:16"};
    QTest::newRow("Windows, English")
        << QString::fromLatin1("\r\nInterface: 10.0.0.8 --- 0x4\r\n"
                               "  Internet Address      Physical Address      Type\r\n"
                               "  10.0.0.1              00-50-56-c0-00-08     dynamic   \r\n"
                               "  10.0.0.300            00-50-56-c0-00-09     dynamic   \r\n"
                               "No ARP Entries Found.\r\n")
        << QStringList{"10.0.0.1 00:50:56:C0:00:08"};
    QTest::newRow("BSD form") << QString::fromLatin1("? (10.0.0.2) at 0:1:2:3:4:5 on en0\n"
                                                     "? (10.0.0.3) at aa:bb:cc:dd:ee:ff on en0 ifscope [ethernet]\n"
                                                     "gateway (10.0.0.4) at aa:bb:cc:dd:ee:01 on en0\n")
                              << QStringList{"10.0.0.3 AA:BB:CC:DD:EE:FF"};
}

void TstLanRange::arpA()
{
    QFETCH(QString, output);
    QFETCH(QStringList, expected);
    QStringList got;
    for (const ArpTable::Record &r : ArpTable::parseArpA(output))
        got << r.ip + QLatin1Char(' ') + r.mac;
    QCOMPARE(got, expected);
}

void TstLanRange::ipNeigh()
{
    const QString output = QStringLiteral(
        "10.0.0.1 dev veth0 lladdr 5a:1c:9e:02:aa:0b REACHABLE\n"
        "10.0.0.2 dev veth0 FAILED\n"
        "10.0.0.3 dev veth0 lladdr 5a:1c:9e:02:aa:0c STALE\n"
        "10.0.0.4 dev veth0 INCOMPLETE\n"
        // Leading zeros read as octal in some parsers: not a dotted address of ours.
        "010.0.0.5 dev veth0 lladdr 5a:1c:9e:02:aa:0e STALE\n"
        "+1.0.0.6 dev veth0 lladdr 5a:1c:9e:02:aa:0f STALE\n"
        "fe80::1 dev veth0 lladdr 5a:1c:9e:02:aa:0d router STALE\n");
    QStringList got;
    for (const ArpTable::Record &r : ArpTable::parseIpNeigh(output))
        got << r.ip + QLatin1Char(' ') + r.mac;
    QCOMPARE(got, (QStringList{"10.0.0.1 5A:1C:9E:02:AA:0B", "10.0.0.3 5A:1C:9E:02:AA:0C"}));

    QVERIFY(ArpTable::isUnicastMac(QStringLiteral("00:1B:21:3A:4F:9E")));
    QVERIFY(!ArpTable::isUnicastMac(QStringLiteral("FF:FF:FF:FF:FF:FF")));
    QVERIFY(!ArpTable::isUnicastMac(QStringLiteral("01:00:5E:7F:FF:FA")));
}

CV_TEST_MAIN_CORE(TstLanRange)
#include "tst_lanrange.moc"
