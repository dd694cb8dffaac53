#include "apistore.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {

// Collects warnings so a test can tell "none" apart from "the right one".
QStringList g_warnings;
QtMessageHandler g_previous = nullptr;
void catchWarnings(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    if (type == QtWarningMsg)
        g_warnings.append(msg);
    if (g_previous)
        g_previous(type, ctx, msg);
}

QString fixture(const QString &name)
{
    return TestSupport::sourceDir() + QStringLiteral("/tests/api/fixtures/") + name;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

int fileMode(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

ApiRequest makeRequest(const QString &name)
{
    ApiRequest r;
    r.name = name;
    r.method = QStringLiteral("POST");
    r.url = QStringLiteral("http://127.0.0.1:8080/v1/items");
    r.bodyType = 2;
    r.body = QStringLiteral("a=1&b=中文");
    r.headerNames = QStringList{QStringLiteral("Authorization"), QStringLiteral("X-A")};
    r.headerValues = QStringList{QStringLiteral("Bearer secret"), QStringLiteral(" padded ")};
    return r;
}

} // namespace

class TestApiStore : public QObject
{
    Q_OBJECT

    QString m_dataDir;
    QString m_file;

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Corvale"));
        QCoreApplication::setApplicationName(QStringLiteral("Corvale"));
        g_previous = qInstallMessageHandler(catchWarnings);
        m_dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        m_file = m_dataDir + QStringLiteral("/api-groups.json");
    }

    void init()
    {
        g_warnings.clear();
        QDir(m_dataDir).removeRecursively();
    }

    void defaultPathIsInTheAppDataFolder()
    {
        QCOMPARE(ApiStore::defaultFilePath(),
                 qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Corvale/Corvale/api-groups.json"));
        QCOMPARE(ApiStore().filePath(), ApiStore::defaultFilePath());
    }

    void missingFileThenFirstSaveCreatesIt()
    {
        ApiStore store;
        store.groups.append(ApiGroup{QStringLiteral("left over"), {}});
        QVERIFY(!store.load());
        QVERIFY(store.groups.isEmpty());
        QVERIFY(!store.loadFailed());
        QVERIFY(g_warnings.isEmpty());

        QVERIFY(store.save());
        QCOMPARE(readFile(m_file), QByteArray("{\n    \"groups\": [\n    ],\n    \"version\": 1\n}\n"));
        // Request headers may hold tokens: owner only.
        QCOMPARE(fileMode(m_file), 0600);
        QVERIFY(store.movedAsidePath().isEmpty());
    }

    void existingWideFileIsNarrowedOnSave()
    {
        writeFile(m_file, "{\"groups\": []}");
        QFile::setPermissions(m_file, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                          | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        ApiStore store;
        QVERIFY(store.load());
        QVERIFY(store.save());
        QCOMPARE(fileMode(m_file), 0600);
    }

    void repairRulesOnLoad()
    {
        writeFile(m_file, readFile(fixture(QStringLiteral("repair.json"))));
        ApiStore store;
        QVERIFY(store.load());
        QVERIFY(g_warnings.isEmpty());
        QCOMPARE(store.groups.size(), 4);

        const ApiGroup &blank = store.groups.at(0);
        QCOMPARE(blank.name, QStringLiteral("未命名分组"));
        QCOMPARE(blank.requests.size(), 3); // the two nameless ones are dropped
        QCOMPARE(blank.requests.at(0).method, QStringLiteral("GET"));
        QCOMPARE(blank.requests.at(1).method, QString(""));
        QCOMPARE(blank.requests.at(1).url, QString()); // a number is not a URL

        const ApiRequest &h = blank.requests.at(2);
        QCOMPARE(h.headerNames, (QStringList{" X-Pad ", "Authorization", "X-NoValue"}));
        QCOMPARE(h.headerValues, (QStringList{"", "Bearer t0k3n", ""}));

        QCOMPARE(store.groups.at(1).name, QStringLiteral(" spaced ")); // kept untrimmed
        QVERIFY(store.groups.at(1).requests.isEmpty());                // still listed
        QCOMPARE(store.groups.at(2).name, QStringLiteral("Dup"));
        QCOMPARE(store.groups.at(3).name, QStringLiteral("未命名分组"));
        QCOMPARE(store.requestCount(), 3);
    }

    void bodyTypeOnLoad_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("expected");
        QTest::newRow("2") << QByteArray("2") << 2;
        QTest::newRow("1") << QByteArray("1") << 1;
        QTest::newRow("7") << QByteArray("7") << 0;
        QTest::newRow("-1") << QByteArray("-1") << 0;
        QTest::newRow("1.5") << QByteArray("1.5") << 0;
        QTest::newRow("string") << QByteArray("\"2\"") << 0;
        QTest::newRow("null") << QByteArray("null") << 0;
        QTest::newRow("missing") << QByteArray() << 0;
    }

    void bodyTypeOnLoad()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, expected);
        QByteArray obj = "{\"name\": \"r\"";
        if (!json.isEmpty())
            obj += ", \"bodyType\": " + json;
        obj += "}";
        const ApiRequest r = apiRequestFromJson(QJsonDocument::fromJson(obj).object());
        QCOMPARE(r.bodyType, expected);
    }

    void brokenFileIsMovedAsideBeforeTheFirstSave_data()
    {
        QTest::addColumn<QString>("fixtureName");
        QTest::newRow("not json") << QStringLiteral("notjson.json");
        QTest::newRow("top-level array") << QStringLiteral("toplevel-array.json");
    }

    void brokenFileIsMovedAsideBeforeTheFirstSave()
    {
        QFETCH(QString, fixtureName);
        const QByteArray broken = readFile(fixture(fixtureName));
        QVERIFY(!broken.isEmpty());
        writeFile(m_file, broken);

        ApiStore store;
        QVERIFY(!store.load());
        QVERIFY(store.groups.isEmpty());
        QVERIFY(store.loadFailed());
        QCOMPARE(g_warnings.size(), 1);
        QVERIFY(g_warnings.first().startsWith(QStringLiteral("ApiStore: 接口分组文件解析失败 ") + m_file));

        // Loading alone touches nothing.
        QCOMPARE(readFile(m_file), broken);

        store.addGroup(QStringLiteral("fresh"));
        QVERIFY(store.save());
        QCOMPARE(store.movedAsidePath(), m_file + QStringLiteral(".bak"));
        QCOMPARE(readFile(m_file + QStringLiteral(".bak")), broken);
        QCOMPARE(fileMode(m_file + QStringLiteral(".bak")), 0600);
        QVERIFY(!store.loadFailed());

        // Later saves overwrite the new file only.
        store.addGroup(QStringLiteral("second"));
        QVERIFY(store.save());
        QCOMPARE(readFile(m_file + QStringLiteral(".bak")), broken);
        ApiStore again;
        QVERIFY(again.load());
        QCOMPARE(again.groups.size(), 2);
    }

    void earlierBackupIsNeverOverwritten()
    {
        writeFile(m_file + QStringLiteral(".bak"), "first backup");
        QStringList backups;
        // Two broken files in the same second: each gets its own name.
        for (const QByteArray &broken : {QByteArray("broken one"), QByteArray("broken two")}) {
            writeFile(m_file, broken);
            ApiStore store;
            QVERIFY(!store.load());
            QVERIFY(store.save());
            QVERIFY(store.movedAsidePath().startsWith(m_file + QStringLiteral(".bak-")));
            QCOMPARE(readFile(store.movedAsidePath()), broken);
            backups.append(store.movedAsidePath());
        }
        QVERIFY(backups.at(0) != backups.at(1));
        QCOMPARE(readFile(m_file + QStringLiteral(".bak")), QByteArray("first backup"));
    }

    void roundTripKeepsOrderDuplicatesAndKeyLayout()
    {
        ApiStore store;
        const int a = store.addGroup(QStringLiteral("Same"));
        const int b = store.addGroup(QStringLiteral("Same"));
        QCOMPARE(store.addRequest(a, makeRequest(QStringLiteral("first"))), 0);
        QCOMPARE(store.addRequest(a, makeRequest(QStringLiteral("second"))), 1);
        ApiRequest uneven = makeRequest(QStringLiteral("uneven"));
        uneven.headerNames.append(QStringLiteral("X-Orphan"));
        QCOMPARE(store.addRequest(b, uneven), 0);
        QVERIFY(store.save());

        const QByteArray text = readFile(m_file);
        // Members in key order, four blanks per level.
        const QList<QByteArray> keys{"\"body\"", "\"bodyType\"", "\"headers\"", "\"method\"", "\"name\"", "\"url\""};
        int at = text.indexOf("\"requests\"");
        for (const QByteArray &k : keys) {
            const int next = text.indexOf(k, at);
            QVERIFY2(next > at, k.constData());
            at = next;
        }
        QVERIFY(text.contains("\n                            \"n\": \"Authorization\",\n"));
        QVERIFY(!text.contains("X-Orphan"));
        QVERIFY(text.indexOf("\"groups\"") < text.indexOf("\"version\": 1"));

        ApiStore loaded;
        QVERIFY(loaded.load());
        QCOMPARE(loaded.groups.size(), 2);
        QCOMPARE(loaded.groups.at(0).name, QStringLiteral("Same"));
        QCOMPARE(loaded.groups.at(1).name, QStringLiteral("Same"));
        const ApiRequest &r = loaded.groups.at(0).requests.at(1);
        const ApiRequest expected = makeRequest(QStringLiteral("second"));
        QCOMPARE(r.name, expected.name);
        QCOMPARE(r.method, expected.method);
        QCOMPARE(r.url, expected.url);
        QCOMPARE(r.bodyType, expected.bodyType);
        QCOMPARE(r.body, expected.body);
        QCOMPARE(r.headerNames, expected.headerNames);
        QCOMPARE(r.headerValues, expected.headerValues);
        QCOMPARE(loaded.groups.at(1).requests.at(0).headerNames.size(), 2);
    }

    void editingByPosition()
    {
        ApiStore store;
        QCOMPARE(store.addGroup(QStringLiteral("  ")), 0);
        QCOMPARE(store.groups.at(0).name, QStringLiteral("新分组"));
        QCOMPARE(store.addGroup(QStringLiteral("  Api  ")), 1);
        QCOMPARE(store.groups.at(1).name, QStringLiteral("Api"));

        QVERIFY(!store.renameGroup(1, QStringLiteral("   ")));
        QCOMPARE(store.groups.at(1).name, QStringLiteral("Api"));
        QVERIFY(!store.renameGroup(2, QStringLiteral("x")));
        QVERIFY(store.renameGroup(1, QStringLiteral(" Renamed ")));
        QCOMPARE(store.group(1)->name, QStringLiteral("Renamed"));

        QCOMPARE(store.addRequest(-1, makeRequest(QStringLiteral("x"))), -1);
        QCOMPARE(store.addRequest(2, makeRequest(QStringLiteral("x"))), -1);
        QCOMPARE(store.requestCount(), 0);

        store.addRequest(1, makeRequest(QStringLiteral("r0")));
        store.addRequest(1, makeRequest(QStringLiteral("r1")));
        store.addRequest(1, makeRequest(QStringLiteral("r2")));
        QVERIFY(!store.removeRequest(1, 3));
        QVERIFY(!store.removeRequest(0, 0));
        QVERIFY(store.removeRequest(1, 0));
        QCOMPARE(store.request(1, 0)->name, QStringLiteral("r1")); // shifted down
        QVERIFY(!store.request(1, 2));
        QVERIFY(!store.request(-1, 0));

        ApiRequest renamed = *store.request(1, 1);
        renamed.name = QStringLiteral("R2");
        renamed.method = QStringLiteral("DELETE");
        QVERIFY(store.updateRequest(1, 1, renamed));
        QCOMPARE(store.request(1, 1)->name, QStringLiteral("R2"));
        QCOMPARE(store.request(1, 1)->method, QStringLiteral("DELETE"));
        QVERIFY(!store.updateRequest(1, 2, renamed));

        QVERIFY(!store.removeGroup(2));
        QVERIFY(store.removeGroup(0));
        QCOMPARE(store.groups.size(), 1);
        QCOMPARE(store.group(0)->name, QStringLiteral("Renamed"));
        QVERIFY(!store.group(1));
    }

    void uniqueGroupName_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << QStringList{"A"} << " B " << "B";
        QTest::newRow("taken") << QStringList{"默认分组"} << "默认分组" << "默认分组 2";
        QTest::newRow("case, once only") << QStringList{"Api", "Api 2"} << "API" << "API 2";
        QTest::newRow("blank base") << QStringList{"新分组"} << "   " << "新分组";
    }

    void uniqueGroupName()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, base);
        QFETCH(QString, expected);
        ApiStore store;
        for (const QString &name : existing)
            store.addGroup(name);
        QCOMPARE(store.uniqueGroupName(base), expected);
    }

    void failedSavesReportAndKeepMemory()
    {
        ApiStore store;
        store.addGroup(QStringLiteral("kept"));

        // The folder cannot be created: a plain file sits where it should be.
        QDir().mkpath(QFileInfo(m_dataDir).absolutePath());
        writeFile(m_dataDir, "in the way");
        QVERIFY(!store.save());
        QCOMPARE(g_warnings.size(), 1);
        QCOMPARE(g_warnings.first(), QStringLiteral("ApiStore: 无法创建目录 ") + m_dataDir);
        QFile::remove(m_dataDir);

        // The file itself cannot be written: a folder sits where it should be.
        g_warnings.clear();
        QDir().mkpath(m_file);
        QVERIFY(!store.save());
        QCOMPARE(g_warnings.size(), 1);
        QCOMPARE(g_warnings.first(), QStringLiteral("ApiStore: 无法写入 ") + m_file);
        QCOMPARE(store.groups.size(), 1);
        QCOMPARE(store.groups.at(0).name, QStringLiteral("kept"));
    }
};

CV_TEST_MAIN_CORE(TestApiStore)
#include "tst_apistore.moc"
