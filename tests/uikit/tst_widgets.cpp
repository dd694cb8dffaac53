#include "stylesheet.h"
#include "testsupport.h"
#include "toast.h"
#include "uikit.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace UiKit;

namespace {

// The chip's background colour as painted: a pixel left of the text, inside the rounded corners.
QColor chipBackground(QLabel *chip)
{
    const QImage img = chip->grab().toImage();
    return img.pixelColor(6, img.height() / 2);
}

} // namespace

class TestWidgets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qApp->setStyleSheet(appStyleSheet());
        UiKit::installStyleSheetFixes(qApp);
    }

    // A hint must not look like a filled-in field: its darkest pixel is clearly lighter than typed
    // text, also after the widget was polished again (a state change does that).
    void placeholderLighterThanText()
    {
        auto darkest = [](QWidget *w) {
            const QImage img = w->grab().toImage();
            int lightness = 255;
            for (int y = 4; y < img.height() - 4; ++y) {
                for (int x = 8; x < img.width() - 30; ++x)
                    lightness = qMin(lightness, img.pixelColor(x, y).lightness());
            }
            return lightness;
        };
        QWidget w;
        auto *layout = new QVBoxLayout(&w);
        QLineEdit *hint = makeLineEdit(QStringLiteral("MMMMMMMM"));
        QLineEdit *typed = makeLineEdit(QString());
        typed->setText(QStringLiteral("MMMMMMMM"));
        auto *plain = new QPlainTextEdit;
        plain->setPlaceholderText(QStringLiteral("MMMMMMMM"));
        plain->setFixedHeight(40);
        for (QWidget *e : {static_cast<QWidget *>(hint), static_cast<QWidget *>(typed), static_cast<QWidget *>(plain)}) {
            e->setFocusPolicy(Qt::NoFocus); // no text cursor among the glyphs
            layout->addWidget(e);
        }
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        hint->style()->unpolish(hint);
        hint->style()->polish(hint);
        const int text = darkest(typed);
        QVERIFY2(darkest(hint) - text > 80, qPrintable(QStringLiteral("%1 vs %2").arg(darkest(hint)).arg(text)));
        QVERIFY2(darkest(plain) - text > 80, qPrintable(QStringLiteral("%1 vs %2").arg(darkest(plain)).arg(text)));
        QCOMPARE(hint->palette().color(QPalette::PlaceholderText), QColor(QLatin1String(UiKit::PlaceholderColour)));
    }

    // Qt reports a sheet it cannot parse only as a warning; fail on it.
    void styleSheetParses()
    {
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler old = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
            if (type == QtWarningMsg && msg.contains(QLatin1String("style"), Qt::CaseInsensitive))
                warnings << msg;
        });
        qApp->setStyleSheet(QString());
        qApp->setStyleSheet(appStyleSheet());
        QWidget w;
        auto *l = new QVBoxLayout(&w);
        l->addWidget(makeSpinBox(0, 9, 1));
        l->addWidget(makeComboBox());
        l->addWidget(new LogView);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.grab();
        qInstallMessageHandler(old);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
        QVERIFY(!QPixmap(QStringLiteral(":/spin/spin-up.png")).isNull());
        QCOMPARE(QImage(QStringLiteral(":/spin/spin-down.png")).size(), QSize(12, 12));
    }

    // Painted colours of a few rules whose look matters most.
    void styleSheetLooks_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("background");
        QTest::newRow("read-only line edit") << "readonly" << "#f8fafc";
        QTest::newRow("disabled line edit") << "disabled" << "#f8fafc";
        QTest::newRow("line edit") << "edit" << "#ffffff";
        QTest::newRow("checked nav button") << "nav" << "#eff6ff";
        QTest::newRow("primary button") << "primary" << "#1d4ed8";
        QTest::newRow("card") << "card" << "#ffffff";
        QTest::newRow("log") << "log" << "#0b1220";
    }
    void styleSheetLooks()
    {
        QFETCH(QString, what);
        QFETCH(QString, background);
        QWidget host;
        host.setObjectName(QStringLiteral("Page"));
        auto *row = new QHBoxLayout(&host);
        QWidget *w = nullptr;
        if (what == QLatin1String("readonly") || what == QLatin1String("disabled") || what == QLatin1String("edit")) {
            QLineEdit *e = makeLineEdit(QString());
            e->setReadOnly(what == QLatin1String("readonly"));
            e->setEnabled(what != QLatin1String("disabled"));
            e->setText(QStringLiteral("x"));
            // The clear button would stand where the background is sampled once its icon is loaded.
            e->setClearButtonEnabled(false);
            w = e;
        } else if (what == QLatin1String("nav")) {
            auto *b = new QPushButton(QStringLiteral("导航"));
            b->setObjectName(QStringLiteral("NavButton"));
            b->setCheckable(true);
            b->setChecked(true);
            w = b;
        } else if (what == QLatin1String("primary")) {
            w = makePrimaryButton(QStringLiteral("发送"));
        } else if (what == QLatin1String("card")) {
            w = new Card(QStringLiteral("卡片"));
        } else {
            w = new LogView;
        }
        w->setMinimumSize(120, 40);
        row->addWidget(w);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QImage img = w->grab().toImage();
        // An edit holding text fades its clear button in at its right end; how far the fade has got
        // depends on the machine's speed, so edits are sampled in the middle.
        const int x = qobject_cast<QLineEdit *>(w) ? img.width() / 2 : img.width() - 12;
        QCOMPARE(img.pixelColor(x, img.height() / 2).name(), background);
        if (what == QLatin1String("disabled"))
            QCOMPARE(w->palette().color(QPalette::Disabled, QPalette::Text).name(), QStringLiteral("#94a3b8"));
        if (what == QLatin1String("nav")) {
            // The label is painted in the accent colour; unchecked it is slate.
            auto accentPixels = [](const QImage &im) {
                int n = 0;
                for (int y = 0; y < im.height(); ++y)
                    for (int x = 0; x < im.width(); ++x) {
                        const QColor c = im.pixelColor(x, y);
                        n += (c.blue() > 180 && c.red() < 90 && c.green() < 120) ? 1 : 0;
                    }
                return n;
            };
            QVERIFY(accentPixels(img) > 10);
            static_cast<QPushButton *>(w)->setChecked(false);
            QCOMPARE(accentPixels(w->grab().toImage()), 0);
        }
    }

    void cardLayoutAndTitle()
    {
        Card card(QStringLiteral("连接"));
        QCOMPARE(card.objectName(), QStringLiteral("Card"));
        QCOMPARE(card.titleLabel()->objectName(), QStringLiteral("CardTitle"));
        QCOMPARE(card.titleLabel()->text(), QStringLiteral("连接"));
        QVERIFY(!card.titleLabel()->isHidden());

        auto *a = new QPushButton(QStringLiteral("a"));
        auto *b = new QPushButton(QStringLiteral("b"));
        card.addHeaderWidget(a);
        card.addHeaderWidget(b);
        card.body()->addWidget(new QLabel(QStringLiteral("body")));
        card.resize(400, 200);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        // Header widgets line up at the right, in the order added.
        QVERIFY(a->x() < b->x());
        QVERIFY(b->geometry().right() >= card.width() - 14 - 2);
        QVERIFY(a->x() > card.titleLabel()->geometry().right() + 100);

        card.setTitle(QString());
        QVERIFY(card.titleLabel()->isHidden());
        card.setTitle(QStringLiteral("新标题"));
        QVERIFY(card.titleLabel()->isVisible());

        Card untitled;
        QVERIFY(untitled.titleLabel()->isHidden());
    }

    void factoriesCarryStyleClass_data()
    {
        QTest::addColumn<QWidget *>("widget");
        QTest::addColumn<QString>("styleClass");
        QTest::newRow("primary") << static_cast<QWidget *>(makePrimaryButton(QStringLiteral("发送"))) << "Primary";
        QTest::newRow("ghost") << static_cast<QWidget *>(makeGhostButton(QStringLiteral("清空"))) << "Ghost";
        QTest::newRow("link") << static_cast<QWidget *>(makeLinkButton(QStringLiteral("全选"))) << "LinkButton";
        QTest::newRow("field") << static_cast<QWidget *>(makeFieldLabel(QStringLiteral("端口"))) << "FieldLabel";
        QTest::newRow("hint") << static_cast<QWidget *>(makeHint(QStringLiteral("提示"))) << "Hint";
        QTest::newRow("chip") << static_cast<QWidget *>(makeChip(QStringLiteral("空闲"), QStringLiteral("idle"))) << "Chip";
        QTest::newRow("hline") << static_cast<QWidget *>(makeHLine()) << "HLine";
        QTest::newRow("key") << static_cast<QWidget *>(makeInfoKey(QStringLiteral("版本号"))) << "InfoKey";
        QTest::newRow("value") << static_cast<QWidget *>(makeInfoValue(QStringLiteral("v1"))) << "InfoValue";
    }
    void factoriesCarryStyleClass()
    {
        QFETCH(QWidget *, widget);
        QFETCH(QString, styleClass);
        QScopedPointer<QWidget> owner(widget);
        QCOMPARE(widget->objectName(), styleClass);
        QVERIFY(!widget->parent());
        if (qobject_cast<QPushButton *>(widget))
            QCOMPARE(widget->cursor().shape(), Qt::PointingHandCursor);
    }

    void factorySettings()
    {
        QScopedPointer<QPushButton> primary(makePrimaryButton(QStringLiteral("连")));
        QCOMPARE(primary->minimumWidth(), 78);
        QScopedPointer<QLabel> hint(makeHint(QStringLiteral("x")));
        QVERIFY(hint->wordWrap());
        QScopedPointer<QLabel> chip(makeChip(QStringLiteral("x"), QStringLiteral("ok")));
        QCOMPARE(chip->property("state").toString(), QStringLiteral("ok"));
        QCOMPARE(chip->alignment(), Qt::AlignCenter);
        QCOMPARE(chip->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
        QCOMPARE(chip->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        QScopedPointer<QFrame> line(makeHLine());
        QCOMPARE(line->frameShape(), QFrame::HLine);
        QCOMPARE(line->maximumHeight(), 1);
        QScopedPointer<QLabel> key(makeInfoKey(QStringLiteral("k")));
        QCOMPARE(key->minimumWidth(), 72);
        QCOMPARE(key->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        QScopedPointer<QLabel> value(makeInfoValue(QStringLiteral("v")));
        QVERIFY(value->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(value->wordWrap());

        QScopedPointer<QLineEdit> edit(makeLineEdit(QStringLiteral("主机")));
        QCOMPARE(edit->placeholderText(), QStringLiteral("主机"));
        QVERIFY(edit->isClearButtonEnabled());
        QScopedPointer<QSpinBox> spin(makeSpinBox(1, 65535, 502));
        QCOMPARE(spin->minimum(), 1);
        QCOMPARE(spin->maximum(), 65535);
        QCOMPARE(spin->value(), 502);
        QCOMPARE(spin->buttonSymbols(), QAbstractSpinBox::UpDownArrows);
        QScopedPointer<QComboBox> combo(makeComboBox());
        QCOMPARE(combo->sizeAdjustPolicy(), QComboBox::AdjustToMinimumContentsLengthWithIcon);
        QCOMPARE(combo->minimumWidth(), 80);
    }

    void table()
    {
        QWidget parent;
        QTableWidget *t = makeTable({QStringLiteral("时间"), QStringLiteral("方向"), QStringLiteral("数据")}, &parent);
        QCOMPARE(t->parent(), &parent);
        QCOMPARE(t->rowCount(), 0);
        QCOMPARE(t->columnCount(), 3);
        QCOMPARE(t->horizontalHeaderItem(2)->text(), QStringLiteral("数据"));
        QCOMPARE(t->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(t->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(t->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(t->alternatingRowColors());
        QVERIFY(!t->showGrid());
        QVERIFY(t->verticalHeader()->isHidden());
        QCOMPARE(t->verticalHeader()->defaultSectionSize(), 27);
        QVERIFY(!t->horizontalHeader()->highlightSections());
        QVERIFY(t->horizontalHeader()->stretchLastSection());
        QVERIFY(!t->wordWrap());
        QCOMPARE(t->focusPolicy(), Qt::StrongFocus);
    }

    // The chip's colour follows its state only after a re-polish; setChipState does it.
    void chipStateRepolishes()
    {
        QWidget w;
        auto *row = new QHBoxLayout(&w);
        QLabel *chip = makeChip(QStringLiteral("已连接"), QStringLiteral("ok"));
        QLabel *raw = makeChip(QStringLiteral("已连接"), QStringLiteral("ok"));
        row->addWidget(chip);
        row->addWidget(raw);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(chipBackground(chip), QColor(QStringLiteral("#dcfce7")));

        raw->setProperty("state", QStringLiteral("err"));
        QCOMPARE(chipBackground(raw), QColor(QStringLiteral("#dcfce7")));  // stale without a polish

        setChipState(chip, QStringLiteral("错误"), QStringLiteral("err"));
        QCOMPARE(chip->text(), QStringLiteral("错误"));
        QCOMPARE(chip->property("state").toString(), QStringLiteral("err"));
        QCOMPARE(chipBackground(chip), QColor(QStringLiteral("#fee2e2")));
        setChipState(chip, QStringLiteral("x"), QStringLiteral("warn"));
        QCOMPARE(chipBackground(chip), QColor(QStringLiteral("#fef3c7")));
        setChipState(chip, QStringLiteral("x"), QStringLiteral("info"));
        QCOMPARE(chipBackground(chip), QColor(QStringLiteral("#dbeafe")));
        setChipState(chip, QStringLiteral("x"), QStringLiteral("busy"));
        QCOMPARE(chipBackground(chip), QColor(QStringLiteral("#f1f5f9")));

        setChipState(nullptr, QStringLiteral("x"), QStringLiteral("ok"));  // ignored
    }

    void toastIgnoresEmptyText()
    {
        QWidget window;
        window.resize(600, 400);
        showToast(&window, QString());
        showToast(nullptr, QStringLiteral("x"));
        QVERIFY(!window.findChild<Toast *>());
    }

    void toastLifecycle()
    {
        QWidget window;
        window.resize(800, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *inner = new QLabel(&window);

        QElapsedTimer clock;
        clock.start();
        showToast(inner, QStringLiteral("已复制"), false, 100);
        Toast *toast = currentToast();
        QVERIFY(toast);
        QCOMPARE(toast->parentWidget(), &window);
        QCOMPARE(toast->objectName(), QStringLiteral("Toast"));
        QVERIFY(toast->isVisible());
        QVERIFY(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(toast->hideTimer()->interval(), Toast::MinHoldMs);  // 100 ms is raised to 400
        QCOMPARE(toast->fadeAnimation()->duration(), Toast::FadeInMs);
        QCOMPARE(toast->fadeAnimation()->endValue().toReal(), 1.0);
        // Bottom centre.
        QCOMPARE(toast->x(), (window.width() - toast->width()) / 2);
        QCOMPARE(toast->y(), window.height() - toast->height() - 44);

        // Follows a resize of its window.
        window.resize(1000, 600);
        QVERIFY(TestSupport::waitFor([&] { return toast->y() == window.height() - toast->height() - 44; }));

        // Fades in, holds, fades out over 220 ms and hides; stays allocated.
        QVERIFY(TestSupport::waitFor([&] { return toast->fadeAnimation()->endValue().toReal() == 0.0; }, 5000));
        QCOMPARE(toast->fadeAnimation()->duration(), Toast::FadeOutMs);
        QVERIFY(TestSupport::waitFor([&] { return !toast->isVisible(); }, 5000));
        QVERIFY(clock.elapsed() >= (Toast::MinHoldMs + Toast::FadeOutMs) * 9 / 10);
        QCOMPARE(currentToast(), toast);
    }

    void toastReusedAndRestarted()
    {
        QWidget window;
        window.resize(800, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        showToast(&window, QStringLiteral("一"), false, 3000);
        QPointer<Toast> first = currentToast();
        QVERIFY(TestSupport::waitFor([&] { return first->opacity() > 0.0; }));
        showToast(&window, QStringLiteral("二"), true, 5000);
        QCOMPARE(currentToast(), first.data());
        QCOMPARE(window.findChildren<Toast *>().size(), 1);
        QCOMPARE(first->message(), QStringLiteral("二"));
        QCOMPARE(first->hideTimer()->interval(), 5000);
        QVERIFY(first->hideTimer()->remainingTime() > 3000);
        // The second fade-in starts where the first one stood.
        QVERIFY(first->fadeAnimation()->startValue().toReal() > 0.0);
        QCOMPARE(first->fadeAnimation()->endValue().toReal(), 1.0);

        // Another window gets its own toast; the old one is deleted.
        QWidget other;
        other.resize(400, 300);
        showToast(&other, QStringLiteral("三"));
        QVERIFY(first.isNull());
        QCOMPARE(currentToast()->parentWidget(), &other);
    }

    void toastElision_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("elideWidth");
        QTest::newRow("narrow") << 300 << 181;
        QTest::newRow("middle") << 700 << 569;
        QTest::newRow("wide") << 2000 << 661;
    }
    void toastElision()
    {
        QFETCH(int, windowWidth);
        QFETCH(int, elideWidth);
        QCOMPARE(Toast::elideWidth(windowWidth), elideWidth);
        QWidget window;
        window.resize(windowWidth, 400);
        const QString longText = QStringLiteral("适配器配置已更新，正在重新读取网络适配器列表").repeated(8);
        showToast(&window, longText);
        Toast *toast = currentToast();
        QCOMPARE(toast->message(), longText);
        QCOMPARE(toast->textLabel()->font().pixelSize(), 13);
        const QString shown = toast->textLabel()->text();
        QVERIFY(shown.endsWith(QChar(0x2026)));
        QVERIFY(toast->textLabel()->fontMetrics().horizontalAdvance(shown) <= elideWidth);
        QVERIFY(toast->textLabel()->fontMetrics().horizontalAdvance(shown) > elideWidth - 40);
        showToast(&window, QStringLiteral("短"));
        QCOMPARE(toast->textLabel()->text(), QStringLiteral("短"));
    }
};

CV_TEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
