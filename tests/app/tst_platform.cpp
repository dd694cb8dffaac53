#include "startup.h"

#include "testsupport.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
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
    void interfaceFontLatinFirst();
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
}

namespace {

// The family of the font that draws the one character c in font (after fall-back).
QString drawnFamily(QChar c, const QFont &font)
{
    QTextLayout layout(QString(c), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    return runs.isEmpty() ? QString() : runs.first().rawFont().familyName();
}

} // namespace

// English in the interface font gets the Latin font's apostrophe, quotes and ellipsis; Chinese in
// the same text still gets the CJK font.
void TestPlatform::interfaceFontLatinFirst()
{
    bool haveLatin = false, haveCjk = false;
    for (const QString &f : QFontDatabase().families()) {
        haveLatin = haveLatin || f == QLatin1String("DejaVu Sans") || f == QLatin1String("Noto Sans");
        haveCjk = haveCjk || QFontDatabase().writingSystems(f).contains(QFontDatabase::SimplifiedChinese);
    }
    CV_REQUIRE(haveLatin && haveCjk, QStringLiteral("fonts-dejavu-core and fonts-wqy-microhei are needed"));
    Platform::installFontSubstitutions();
    const QFont ui(QStringLiteral("Microsoft YaHei UI"), 9);
    const QString latin = drawnFamily(QLatin1Char('m'), ui);
    QVERIFY2(!QFontDatabase().writingSystems(latin).contains(QFontDatabase::SimplifiedChinese), qPrintable(latin));
    for (const QChar c : QStringLiteral("\u2019\u201c\u201d\u2026+"))
        QVERIFY2(drawnFamily(c, ui) == latin, qPrintable(QStringLiteral("%1: %2").arg(c, drawnFamily(c, ui))));
    const QString chinese = drawnFamily(QChar(0x7F51), ui);
    QVERIFY2(QFontDatabase().writingSystems(chinese).contains(QFontDatabase::SimplifiedChinese), qPrintable(chinese));
    // Proportional, not full-width: the apostrophe is far narrower than a Chinese character.
    const QFontMetricsF m(ui);
    QVERIFY(m.horizontalAdvance(QChar(0x2019)) * 2.5 < m.horizontalAdvance(QChar(0x7F51)));
}

CV_TEST_MAIN(TestPlatform)
#include "tst_platform.moc"
