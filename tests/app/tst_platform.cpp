#include "startup.h"

#include "testsupport.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QtTest>

// The start-up layer: the display fall-back and the Windows font names on this system.
class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void offscreenOnlyWithoutAnyDisplay_data();
    void offscreenOnlyWithoutAnyDisplay();
    void windowsFontsRenderChinese_data();
    void windowsFontsRenderChinese();
};

void TestPlatform::offscreenOnlyWithoutAnyDisplay_data()
{
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<bool>("switched");
    QTest::newRow("nothing") << QByteArray() << QByteArray() << QByteArray() << true;
    QTest::newRow("X11") << QByteArray(":0") << QByteArray() << QByteArray() << false;
    QTest::newRow("Wayland") << QByteArray() << QByteArray("wayland-0") << QByteArray() << false;
    QTest::newRow("platform chosen") << QByteArray() << QByteArray() << QByteArray("minimal") << false;
}

void TestPlatform::offscreenOnlyWithoutAnyDisplay()
{
#ifdef Q_OS_WIN
    QSKIP("Windows always has a display");
#endif
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, wayland);
    QFETCH(QByteArray, platform);
    QFETCH(bool, switched);
    const QByteArray saved[] = {qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"), qgetenv("QT_QPA_PLATFORM")};
    const char *names[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    const QByteArray values[] = {display, wayland, platform};
    for (int i = 0; i < 3; ++i) {
        if (values[i].isEmpty())
            qunsetenv(names[i]);
        else
            qputenv(names[i], values[i]);
    }
    const bool did = Platform::useOffscreenWithoutDisplay();
    const QByteArray after = qgetenv("QT_QPA_PLATFORM");
    for (int i = 0; i < 3; ++i) {
        if (saved[i].isEmpty())
            qunsetenv(names[i]);
        else
            qputenv(names[i], saved[i]);
    }
    QCOMPARE(did, switched);
    QCOMPARE(after, switched ? QByteArray("offscreen") : platform);
}

void TestPlatform::windowsFontsRenderChinese_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("monospace");
    QTest::newRow("interface") << "Microsoft YaHei UI" << false;
    QTest::newRow("logs") << "Consolas" << true;
}

void TestPlatform::windowsFontsRenderChinese()
{
    QFETCH(QString, family);
    QFETCH(bool, monospace);
    bool haveCjk = false;
    for (const QString &f : QFontDatabase().families(QFontDatabase::SimplifiedChinese))
        haveCjk = haveCjk || !f.isEmpty();
    CV_REQUIRE(haveCjk, QStringLiteral("no CJK font installed (fonts-wqy-microhei)"));

    Platform::installFontSubstitutions();
    const QFontInfo info(QFont(family, 9));
    // Qt keeps substitute names lower-cased.
    QVERIFY2(QFontDatabase().families().contains(family)
                 || QFont::substitutes(family).contains(info.family(), Qt::CaseInsensitive),
             qPrintable(info.family()));
    if (monospace)
        QVERIFY2(info.fixedPitch(), qPrintable(info.family()));
    // Some font of the list covers Chinese, so neither the interface nor log lines show boxes.
    bool covered = QFontMetrics(QFont(family, 9)).inFont(QChar(0x7F51)); // 网
    for (const QString &sub : QFont::substitutes(family))
        covered = covered || QFontMetrics(QFont(sub, 9)).inFont(QChar(0x7F51));
    QVERIFY(covered);
    if (!monospace)
        QVERIFY2(QFontMetrics(QFont(info.family(), 9)).inFont(QChar(0x7F51)), qPrintable(info.family()));
}

CV_TEST_MAIN(TestPlatform)
#include "tst_platform.moc"
