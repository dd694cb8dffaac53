#include "nicbackend.h"
#include "nicreport.h"

#include "testsupport.h"

#include <QtTest>

class TestNicReport : public QObject
{
    Q_OBJECT

private slots:
    void report_data();
    void report();
    void backendOfThisPlatform();
};

void TestNicReport::report_data()
{
    QTest::addColumn<QVector<NicInfo>>("adapters");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("no adapters, no error") << QVector<NicInfo>() << QString()
                                           << QByteArray("{\n"
                                                         "    \"adapters\": [\n"
                                                         "    ],\n"
                                                         "    \"backend\": \"netsh\"\n"
                                                         "}\n");

    NicInfo nic;
    nic.id = QStringLiteral("以太网 2");
    nic.device = QStringLiteral("Intel(R) Ethernet \"I219\"");
    nic.name = nic.id;
    nic.type = QStringLiteral("ifIndex 12");
    nic.mac = QStringLiteral("00:1A:2B:3C:4D:5E");
    nic.up = true;
    nic.dhcp = false;
    nic.enabled = true;
    nic.editable = true;
    nic.ip = QStringLiteral("192.168.10.20");
    nic.mask = QStringLiteral("255.255.255.0");
    nic.gateway = QStringLiteral("192.168.10.1");
    nic.dns = QStringList{QStringLiteral("192.168.10.1"), QStringLiteral("8.8.8.8")};
    NicInfo bare; // defaults: everything empty, enabled
    QTest::newRow("members sorted, strings escaped, UTF-8")
        << QVector<NicInfo>{nic, bare} << QString()
        << QByteArray("{\n"
                      "    \"adapters\": [\n"
                      "        {\n"
                      "            \"device\": \"Intel(R) Ethernet \\\"I219\\\"\",\n"
                      "            \"dhcp\": false,\n"
                      "            \"dns\": [\n"
                      "                \"192.168.10.1\",\n"
                      "                \"8.8.8.8\"\n"
                      "            ],\n"
                      "            \"editable\": true,\n"
                      "            \"enabled\": true,\n"
                      "            \"gateway\": \"192.168.10.1\",\n"
                      "            \"id\": \"\xe4\xbb\xa5\xe5\xa4\xaa\xe7\xbd\x91 2\",\n"
                      "            \"ip\": \"192.168.10.20\",\n"
                      "            \"mac\": \"00:1A:2B:3C:4D:5E\",\n"
                      "            \"mask\": \"255.255.255.0\",\n"
                      "            \"name\": \"\xe4\xbb\xa5\xe5\xa4\xaa\xe7\xbd\x91 2\",\n"
                      "            \"type\": \"ifIndex 12\",\n"
                      "            \"up\": true\n"
                      "        },\n"
                      "        {\n"
                      "            \"device\": \"\",\n"
                      "            \"dhcp\": false,\n"
                      "            \"dns\": [\n"
                      "            ],\n"
                      "            \"editable\": false,\n"
                      "            \"enabled\": true,\n"
                      "            \"gateway\": \"\",\n"
                      "            \"id\": \"\",\n"
                      "            \"ip\": \"\",\n"
                      "            \"mac\": \"\",\n"
                      "            \"mask\": \"\",\n"
                      "            \"name\": \"\",\n"
                      "            \"type\": \"\",\n"
                      "            \"up\": false\n"
                      "        }\n"
                      "    ],\n"
                      "    \"backend\": \"netsh\"\n"
                      "}\n");

    QTest::newRow("reader failure adds error last")
        << QVector<NicInfo>() << QStringLiteral("PowerShell 超时")
        << QByteArray("{\n"
                      "    \"adapters\": [\n"
                      "    ],\n"
                      "    \"backend\": \"netsh\",\n"
                      "    \"error\": \"PowerShell \xe8\xb6\x85\xe6\x97\xb6\"\n"
                      "}\n");
}

void TestNicReport::report()
{
    QFETCH(QVector<NicInfo>, adapters);
    QFETCH(QString, error);
    QFETCH(QByteArray, expected);
    QCOMPARE(nicReportJson(adapters, QStringLiteral("netsh"), error), expected);
}

void TestNicReport::backendOfThisPlatform()
{
#ifdef Q_OS_WIN
    QCOMPARE(NicBackend::backendName(), QStringLiteral("netsh"));
#else
    QCOMPARE(NicBackend::backendName(), QStringLiteral("iproute2"));
#endif
}

CV_TEST_MAIN_CORE(TestNicReport)
#include "tst_nicreport.moc"
