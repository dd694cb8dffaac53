#include "ipagestate.h"
#include "testsupport.h"
#include "toolcatalog.h"
#include "uistate.h"

#include <QFileInfo>
#include <QProcess>
#include <QSettings>

// A page that keeps one field, as every tool page does.
class FakePage : public IPageState
{
public:
    QString host = QStringLiteral("127.0.0.1");
    int port = 502;
    void saveState() override
    {
        UiState::writeValue(QStringLiteral("fake"), QStringLiteral("host"), host);
        UiState::writeValue(QStringLiteral("fake"), QStringLiteral("port"), port);
    }
    void restoreState() override
    {
        host = UiState::readString(QStringLiteral("fake"), QStringLiteral("host"), QStringLiteral("127.0.0.1"));
        port = UiState::readInt(QStringLiteral("fake"), QStringLiteral("port"), 502);
        if (port < 1 || port > 65535)
            port = 502;
    }
};

class TestUiState : public QObject
{
    Q_OBJECT

private slots:
    void keyScheme()
    {
        QCOMPARE(UiState::key("modbus", "host"), QStringLiteral("ui/modbus/host"));
        // One pass: a group holding "%2" is not substituted again.
        QCOMPARE(UiState::key("a%2b", "x"), QStringLiteral("ui/a%2b/x"));
        UiState::writeValue("modbus", "host", "10.0.0.5");
        QCOMPARE(UiState::settings().value("ui/modbus/host").toString(), QStringLiteral("10.0.0.5"));
    }

    void typedDefaults()
    {
        QCOMPARE(UiState::readBool("nothing", "here", true), true);
        QCOMPARE(UiState::readInt("nothing", "here", 42), 42);
        QCOMPARE(UiState::readString("nothing", "here", "dflt"), QStringLiteral("dflt"));
        QCOMPARE(UiState::readValue("nothing", "here", QVariant(7)).toInt(), 7);
        // A stored value that does not convert gives the type's null, not the default.
        UiState::writeValue("t", "n", "abc");
        QCOMPARE(UiState::readInt("t", "n", 99), 0);
    }

    // Values survive a restart: another process reads what this one stored, and what one process
    // stores a later one reads, through the typed reads the pages use (the file keeps text only).
    void valuesSurviveRestart()
    {
        auto probe = [](const QStringList &args) {
            QProcess p;
            p.start(QStringLiteral(CV_UISTATE_PROBE), args);
            if (!p.waitForFinished(20000) || p.exitCode() != 0)
                return QStringList{QStringLiteral("probe failed: ") + QString::fromUtf8(p.readAllStandardError())};
            return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        };
        UiState::writeValue("t", "flagOn", true);
        UiState::writeValue("t", "flagOff", false);
        UiState::writeValue("t", "list", QStringList{"api", "ssh"});
        UiState::writeValue("t", "port", 1502);
        UiState::sync();
        QCOMPARE(probe({"read", "t", "flagOn:bool", "flagOff:bool", "list:list", "port:int", "missing:string"}),
                 (QStringList{"[true]", "[false]", "[[\"api\",\"ssh\"]]", "[1502]", "[\"(default)\"]"}));

        QCOMPARE(probe({"write", "t", "fromChild", "\"plc.local\""}), QStringList());
        QCOMPARE(probe({"read", "t", "fromChild:string", "port:int"}), (QStringList{"[\"plc.local\"]", "[1502]"}));
    }

    void fileIsOwnerOnly()
    {
        UiState::writeValue("t", "secretish", "token");
        UiState::sync();
        const QString path = UiState::settings().fileName();
        QVERIFY2(path.startsWith(TestSupport::tempRoot()), qPrintable(path));
        const QFileInfo fi(path);
        QVERIFY(fi.exists());
        QCOMPARE(fi.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                      QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        // The deferred writer of the store must keep the mode too.
        UiState::writeValue("t", "later", 1);
        QTest::qWait(100);
        UiState::sync();
        QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
    }

    void pageStateRoundTrip()
    {
        FakePage fresh;
        fresh.restoreState(); // nothing stored: built-in defaults
        QCOMPARE(fresh.host, QStringLiteral("127.0.0.1"));
        QCOMPARE(fresh.port, 502);

        FakePage page;
        page.host = "plc.local";
        page.port = 1502;
        page.saveState();
        FakePage again;
        again.restoreState();
        QCOMPARE(again.host, QStringLiteral("plc.local"));
        QCOMPARE(again.port, 1502);

        UiState::writeValue("fake", "port", 70000); // out of range falls back
        again.restoreState();
        QCOMPARE(again.port, 502);
    }

    void catalogue()
    {
        QCOMPARE(toolCount(), 14);
        QCOMPARE(defaultVisibleTools(),
                 (QStringList{"api", "tcplisten", "udp", "modbus", "secs", "telnet", "ssh", "ping",
                              "tracert", "ipconfig", "command", "porttest", "lanscan", "nic"}));
        QStringList dividers;
        for (const ToolInfo &t : toolCatalog())
            if (t.dividerBefore)
                dividers << t.id;
        QCOMPARE(dividers, (QStringList{"telnet", "porttest", "nic"}));
        QCOMPARE(toolId(0).id, QStringLiteral("api"));
        QCOMPARE(toolId(13).id, QStringLiteral("nic"));
        QCOMPARE(toolId(4).badge, QStringLiteral("HSMS / SECS-II"));
        QCOMPARE(toolId(11).icon, 1);
        QCOMPARE(appVersionSuffix(), QStringLiteral("  v1.6.0"));
    }
};

CV_TEST_MAIN_CORE(TestUiState)
#include "tst_uistate.moc"
