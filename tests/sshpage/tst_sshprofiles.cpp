#include "sshprofiles.h"
#include "testsupport.h"
#include "uistate.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

class TestSshProfiles : public QObject
{
    Q_OBJECT

private slots:
    void profileIdFillsMissingParts();
    void upsertInsertsFirstAndUpdatesInPlace();
    void removeById();
    void loadRepairsOrDropsEntries_data();
    void loadRepairsOrDropsEntries();
    void loadRejectsNonArrays_data();
    void loadRejectsNonArrays();
    void loadSortsByLastUsed();
    void saveWritesSortedKeysAndRoundTrips();
    void secretRoundTripWithFreshIv();
    void secretLength();
    void tamperedOrMalformedSecretsFail();
    void keyDependsOnAccountAndMachine();
    void secretNeverInClearInSettingsFile();
};

static void writeProfilesText(const QString &text)
{
    UiState::writeValue(QStringLiteral("ssh"), QStringLiteral("profiles"), text);
}

void TestSshProfiles::profileIdFillsMissingParts()
{
    SshProfile p;
    p.user = QStringLiteral("root");
    p.host = QStringLiteral("10.0.0.5");
    p.port = 2222;
    QCOMPARE(SshProfiles::profileId(p), QStringLiteral("root@10.0.0.5:2222"));
    p.user.clear();
    QCOMPARE(SshProfiles::profileId(p), QStringLiteral("?@10.0.0.5:2222"));
    p.host.clear();
    QCOMPARE(SshProfiles::profileId(p), QStringLiteral("?@?:2222"));
}

void TestSshProfiles::upsertInsertsFirstAndUpdatesInPlace()
{
    QVector<SshProfile> list;
    SshProfile a;
    a.host = QStringLiteral("a");
    a.user = QStringLiteral("u");
    a.secret = QStringLiteral("v1:stored");
    a.lastUsed = 1;
    SshProfile b = a;
    b.host = QStringLiteral("b");
    QCOMPARE(SshProfiles::upsert(list, a), 0);
    QCOMPARE(SshProfiles::upsert(list, b), 0);
    QCOMPARE(list.at(1).host, QStringLiteral("a"));

    SshProfile again = a;
    again.secret.clear();
    again.lastUsed = 99;
    again.terminalType = QStringLiteral("vt100");
    again.keyboardInteractive = false;
    QCOMPARE(SshProfiles::upsert(list, again), 1);
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(1).secret, QStringLiteral("v1:stored"));
    QCOMPARE(list.at(1).lastUsed, qint64(99));
    QCOMPARE(list.at(1).terminalType, QStringLiteral("vt100"));
    QCOMPARE(list.at(1).keyboardInteractive, false);

    again.secret = QStringLiteral("v1:new");
    SshProfiles::upsert(list, again);
    QCOMPARE(list.at(1).secret, QStringLiteral("v1:new"));
    QCOMPARE(SshProfiles::indexOf(list, QString()), -1);
    QCOMPARE(SshProfiles::indexOf(list, QStringLiteral("U@a:22")), -1); // ids are case-sensitive
}

void TestSshProfiles::removeById()
{
    QVector<SshProfile> list(1);
    list[0].host = QStringLiteral("h");
    list[0].user = QStringLiteral("u");
    QVERIFY(!SshProfiles::remove(list, QStringLiteral("x@h:22")));
    QVERIFY(SshProfiles::remove(list, QStringLiteral("u@h:22")));
    QVERIFY(list.isEmpty());
}

void TestSshProfiles::loadRepairsOrDropsEntries_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("term");
    QTest::addColumn<bool>("kbd");

    QTest::newRow("complete") << R"([{"host":"h","user":"u","port":2222,"terminalType":"vt100","keyboardInteractive":false}])"
                              << 1 << 2222 << "vt100" << false;
    QTest::newRow("no user") << R"([{"host":"h","port":22}])" << 0 << 0 << "" << true;
    QTest::newRow("empty host") << R"([{"host":"","user":"u"}])" << 0 << 0 << "" << true;
    QTest::newRow("port 0") << R"([{"host":"h","user":"u","port":0}])" << 1 << 22 << "xterm-256color" << true;
    QTest::newRow("port too big") << R"([{"host":"h","user":"u","port":65536}])" << 1 << 22 << "xterm-256color" << true;
    QTest::newRow("port fraction") << R"([{"host":"h","user":"u","port":22.5}])" << 1 << 22 << "xterm-256color" << true;
    QTest::newRow("port string") << R"([{"host":"h","user":"u","port":"23"}])" << 1 << 22 << "xterm-256color" << true;
    QTest::newRow("wrong types") << R"([{"host":"h","user":"u","terminalType":5,"keyboardInteractive":"no"}])"
                                 << 1 << 22 << "xterm-256color" << true;
    QTest::newRow("non-object element") << R"([7,{"host":"h","user":"u"}])" << 1 << 22 << "xterm-256color" << true;
}

void TestSshProfiles::loadRepairsOrDropsEntries()
{
    QFETCH(QString, json);
    QFETCH(int, count);
    writeProfilesText(json);
    const QVector<SshProfile> list = SshProfiles::load();
    QCOMPARE(list.size(), count);
    if (count) {
        QFETCH(int, port);
        QFETCH(QString, term);
        QFETCH(bool, kbd);
        QCOMPARE(list.at(0).port, port);
        QCOMPARE(list.at(0).terminalType, term);
        QCOMPARE(list.at(0).keyboardInteractive, kbd);
    }
}

void TestSshProfiles::loadRejectsNonArrays_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("object") << R"({"host":"h","user":"u"})";
    QTest::newRow("not json") << "host=h";
    QTest::newRow("truncated") << R"([{"host":"h","user":"u")";
    QTest::newRow("empty") << "";
}

void TestSshProfiles::loadRejectsNonArrays()
{
    QFETCH(QString, text);
    writeProfilesText(text);
    QVERIFY(SshProfiles::load().isEmpty());
}

void TestSshProfiles::loadSortsByLastUsed()
{
    writeProfilesText(QStringLiteral(R"([{"host":"a","user":"u","lastUsed":100},{"host":"b","user":"u","lastUsed":300},)"
                                     R"({"host":"c","user":"u","lastUsed":200}])"));
    const QVector<SshProfile> list = SshProfiles::load();
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.at(0).lastUsed, qint64(300));
    QCOMPARE(list.at(1).lastUsed, qint64(200));
    QCOMPARE(list.at(2).lastUsed, qint64(100));
}

void TestSshProfiles::saveWritesSortedKeysAndRoundTrips()
{
    SshProfile p;
    p.host = QStringLiteral("主机.example");
    p.user = QStringLiteral("root");
    p.port = 2200;
    p.terminalType = QStringLiteral("screen-256color");
    p.keyboardInteractive = false;
    p.secret = QStringLiteral("v1:abc");
    p.lastUsed = 1700000000;
    SshProfiles::save({p});
    const QString text = UiState::readString(QStringLiteral("ssh"), QStringLiteral("profiles"), QString());
    QCOMPARE(text, QStringLiteral(R"([{"host":"主机.example","keyboardInteractive":false,"lastUsed":1700000000,)"
                                  R"("port":2200,"secret":"v1:abc","terminalType":"screen-256color","user":"root"}])"));
    const QVector<SshProfile> back = SshProfiles::load();
    QCOMPARE(back.size(), 1);
    QCOMPARE(back.at(0).host, p.host);
    QCOMPARE(back.at(0).port, p.port);
    QCOMPARE(back.at(0).terminalType, p.terminalType);
    QCOMPARE(back.at(0).keyboardInteractive, false);
    QCOMPARE(back.at(0).secret, p.secret);
    QCOMPARE(back.at(0).lastUsed, p.lastUsed);
}

void TestSshProfiles::secretRoundTripWithFreshIv()
{
    const QString password = QStringLiteral("pa$$ 密码 ✓");
    const QString s1 = SshProfiles::encryptSecret(password);
    const QString s2 = SshProfiles::encryptSecret(password);
    QVERIFY(s1.startsWith(QLatin1String("v1:")));
    QVERIFY(s1 != s2);
    QString out1, out2;
    QVERIFY(SshProfiles::decryptSecret(s1, &out1));
    QVERIFY(SshProfiles::decryptSecret(s2, &out2));
    QCOMPARE(out1, password);
    QCOMPARE(out2, password);
    QVERIFY(SshProfiles::encryptSecret(QString()).isEmpty());
    QCOMPARE(SshProfiles::machineKey().size(), 32);
    QCOMPARE(SshProfiles::machineKey(), SshProfiles::deriveKey(SshProfiles::keyMaterial()));
}

void TestSshProfiles::secretLength()
{
    const QString s = SshProfiles::encryptSecret(QStringLiteral("abcde"));
    QCOMPARE(s.size(), 3 + 52);
    QCOMPARE(QByteArray::fromBase64(s.mid(3).toLatin1()).size(), 37);
}

void TestSshProfiles::tamperedOrMalformedSecretsFail()
{
    const QString good = SshProfiles::encryptSecret(QStringLiteral("secret-password"));
    QString out;
    QVERIFY(SshProfiles::decryptSecret(good, &out));
    // Flip one Base64 character in each part of the payload: IV, ciphertext, tag.
    const int payloadStart = 3;
    for (int offset : {payloadStart + 2, payloadStart + 25, good.size() - 5}) {
        QString bad = good;
        bad[offset] = bad.at(offset) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        QVERIFY2(!SshProfiles::decryptSecret(bad, &out), qPrintable(QString::number(offset)));
    }
    QVERIFY(!SshProfiles::decryptSecret(QStringLiteral("v1:") + QString::fromLatin1(QByteArray(31, 'x').toBase64()), &out));
    QVERIFY(!SshProfiles::decryptSecret(QStringLiteral("V1:") + good.mid(3), &out));
    QVERIFY(!SshProfiles::decryptSecret(QStringLiteral("secret-password"), &out));
    QVERIFY(!SshProfiles::decryptSecret(QString(), &out));
    // 32 bytes is a valid empty ciphertext only with the right tag.
    QVERIFY(!SshProfiles::decryptSecret(QStringLiteral("v1:") + QString::fromLatin1(QByteArray(32, 'x').toBase64()), &out));
}

void TestSshProfiles::keyDependsOnAccountAndMachine()
{
    const QByteArray original = SshProfiles::keyMaterial();
    const QByteArray key = SshProfiles::deriveKey(original);
    const QString secret = SshProfiles::encryptSecretWithKey(QStringLiteral("hunter2"), key);
    QString out;
    QVERIFY(SshProfiles::decryptSecretWithKey(secret, key, &out));

    const QByteArray oldName = qgetenv("USERNAME");
    const QByteArray oldProfile = qgetenv("USERPROFILE");
    for (const char *var : {"USERNAME", "USERPROFILE"}) {
        qputenv(var, QByteArrayLiteral("someone-else"));
        const QByteArray other = SshProfiles::keyMaterial();
        QVERIFY(other != original);
        QVERIFY(!SshProfiles::decryptSecretWithKey(secret, SshProfiles::deriveKey(other), &out));
        qputenv("USERNAME", oldName);
        qputenv("USERPROFILE", oldProfile);
        if (oldName.isEmpty())
            qunsetenv("USERNAME");
        if (oldProfile.isEmpty())
            qunsetenv("USERPROFILE");
    }
    QCOMPARE(SshProfiles::keyMaterial(), original);
    // Another machine: a different id in the material gives a different key.
    QByteArray foreign = original;
    foreign.replace(QSysInfo::machineUniqueId(), QByteArrayLiteral("another-machine-id"));
    QVERIFY(!SshProfiles::decryptSecretWithKey(secret, SshProfiles::deriveKey(foreign), &out));
    // The material starts with the 15-character label and never falls below 24 bytes.
    QCOMPARE(original.indexOf('|'), 14);
    QVERIFY(original.size() >= 24);
}

void TestSshProfiles::secretNeverInClearInSettingsFile()
{
    const QString password = QStringLiteral("Plain-Text-Canary-4711");
    SshProfile p;
    p.host = QStringLiteral("127.0.0.1");
    p.user = QStringLiteral("cvtest");
    p.secret = SshProfiles::encryptSecret(password);
    SshProfiles::save({p});
    QFile file(UiState::settings().fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY(content.contains("v1:"));
    QVERIFY(!content.contains(password.toUtf8()));
    QVERIFY(!content.contains(password.toUtf8().toBase64()));
    QString out;
    QVERIFY(SshProfiles::decryptSecret(SshProfiles::load().at(0).secret, &out));
    QCOMPARE(out, password);
}

CV_TEST_MAIN_CORE(TestSshProfiles)
#include "tst_sshprofiles.moc"
