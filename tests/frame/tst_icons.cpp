#include "icons.h"
#include "testsupport.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>

namespace {

struct Census
{
    int opaque = 0;      // pixels with any alpha
    int matching = 0;    // opaque pixels whose colour is the requested one
};

Census census(const QIcon &icon, int size, const QColor &want)
{
    const QList<QSize> sizes = icon.availableSizes();
    const QPixmap pm = icon.pixmap(sizes.isEmpty() ? QSize(size, size) : sizes.first());
    const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    Census c;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor px = img.pixelColor(x, y);
            if (px.alpha() == 0)
                continue;
            ++c.opaque;
            if (px.alpha() > 200 && qAbs(px.red() - want.red()) < 8 && qAbs(px.green() - want.green()) < 8
                && qAbs(px.blue() - want.blue()) < 8)
                ++c.matching;
        }
    return c;
}

} // namespace

class TestIcons : public QObject
{
    Q_OBJECT

private slots:
    void everyIconPaints_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("size");
        for (int id = 0; id <= 19; ++id)
            for (int size : {16, 64})
                QTest::newRow(qPrintable(QStringLiteral("%1@%2").arg(id).arg(size))) << id << size;
    }
    void everyIconPaints()
    {
        QFETCH(int, id);
        QFETCH(int, size);
        const QColor green(QStringLiteral("#4ade80"));
        const QIcon icon = UiKit::makeIcon(id, green, size);
        // Twice the logical size in device pixels, so it stays sharp at ratio 2.
        QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(size * 2, size * 2)});
        const QPixmap pm = icon.pixmap(icon.availableSizes().first());
        const Census c = census(icon, size, green);
        QVERIFY2(c.opaque > 0, "nothing painted");
        QVERIFY2(c.matching > 0, "no pixel in the requested colour");
        // A line drawing, not a filled square.
        QVERIFY(c.opaque < pm.width() * pm.height() * 0.6);
    }

    void logoIgnoresColour()
    {
        const QImage red = UiKit::makeIcon(IconId::Logo, Qt::red, 32).pixmap(QSize(64, 64)).toImage();
        const QImage blue = UiKit::makeIcon(IconId::Logo, Qt::blue, 32).pixmap(QSize(64, 64)).toImage();
        QCOMPARE(red, blue);
        QVERIFY(census(UiKit::makeIcon(IconId::Logo, Qt::red, 32), 32, QColor("#1d4ed8")).matching > 0);
    }

    void unknownIdIsTransparent()
    {
        for (int id : {-1, 21, 1000}) {
            const QIcon icon = UiKit::makeIcon(id, Qt::black, 24);
            QCOMPARE(icon.availableSizes().first(), QSize(48, 48));
            QCOMPARE(census(icon, 24, Qt::black).opaque, 0);
        }
    }
};

CV_TEST_MAIN(TestIcons)
#include "tst_icons.moc"
