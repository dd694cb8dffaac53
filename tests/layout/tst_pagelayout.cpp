// Every tool page laid out as a user sees it, in the window's default and minimum sizes and in
// every language the program speaks, from short (zh_CN) to long (de_DE, ru_RU): no two visible siblings
// overlap, no button, check box, label or combo box has its text cut, and no text pane or table
// needs a sideways scroll bar where the page did not ask for one.

#include "i18n.h"
#include "mainwindow.h"
#include "startup.h"
#include "stylesheet.h"
#include "testsupport.h"
#include "toolcatalog.h"
#include "uikit.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionTab>
#include <QTabBar>

#include <algorithm>

namespace {

QString describe(const QWidget *w)
{
    QString name = QString::fromLatin1(w->metaObject()->className());
    const QString id = w->property("testId").toString();
    if (!id.isEmpty())
        name += QStringLiteral("#") + id;
    else if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
        name += QStringLiteral(".") + w->objectName();
    QString text;
    if (auto *l = qobject_cast<const QLabel *>(w))
        text = l->text();
    else if (auto *b = qobject_cast<const QAbstractButton *>(w))
        text = b->text();
    else if (auto *c = qobject_cast<const QComboBox *>(w))
        text = c->currentText();
    if (!text.isEmpty())
        name += QStringLiteral(" \"%1\"").arg(text.left(40).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    return name;
}

bool shown(const QWidget *w)
{
    return w->isVisible() && !w->isWindow() && w->width() > 0 && w->height() > 0;
}

// Widgets that a style or Qt itself lays over others on purpose.
bool internal(const QWidget *w)
{
    return w->objectName().startsWith(QLatin1String("qt_"));
}

void overlaps(QWidget *parent, QStringList *out)
{
    QList<QWidget *> kids;
    for (QObject *o : parent->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (w && shown(w) && !internal(w))
            kids << w;
    }
    for (int i = 0; i < kids.size(); ++i)
        for (int j = i + 1; j < kids.size(); ++j) {
            const QRect r = kids[i]->geometry().intersected(kids[j]->geometry());
            if (r.width() > 1 && r.height() > 1)
                *out << QStringLiteral("overlap: %1 and %2 in %3").arg(describe(kids[i]), describe(kids[j]), describe(parent));
        }
    for (QWidget *w : kids)
        if (!qobject_cast<QAbstractScrollArea *>(w) || qobject_cast<QAbstractScrollArea *>(parent) == nullptr)
            overlaps(w, out);
}

void clipped(QWidget *page, QStringList *out)
{
    for (QLabel *l : page->findChildren<QLabel *>()) {
        if (!l->isVisibleTo(page) || !shown(l) || l->text().isEmpty() || !l->pixmap(Qt::ReturnByValue).isNull())
            continue;
        if (l->wordWrap()) {
            const int need = l->heightForWidth(l->width());
            if (need > l->height() + 1)
                *out << QStringLiteral("cut: %1 needs %2 px height, has %3").arg(describe(l)).arg(need).arg(l->height());
        } else if (l->sizeHint().width() > l->width() + 1) {
            *out << QStringLiteral("cut: %1 needs %2 px, has %3").arg(describe(l)).arg(l->sizeHint().width()).arg(l->width());
        }
    }
    for (QAbstractButton *b : page->findChildren<QAbstractButton *>()) {
        if (!b->isVisibleTo(page) || !shown(b) || b->text().isEmpty())
            continue;
        int need = b->sizeHint().width();
        // A checked button may draw its text semi-bold (the sidebar's current page does).
        if (b->isCheckable() && qobject_cast<QPushButton *>(b)) {
            QFont semiBold = b->font();
            semiBold.setWeight(QFont::DemiBold);
            need += std::max(0, QFontMetrics(semiBold).horizontalAdvance(b->text()) - b->fontMetrics().horizontalAdvance(b->text()));
        }
        if (need > b->width() + 1)
            *out << QStringLiteral("cut: %1 needs %2 px, has %3").arg(describe(b)).arg(need).arg(b->width());
    }
    for (QComboBox *c : page->findChildren<QComboBox *>()) {
        if (!c->isVisibleTo(page) || !shown(c) || c->isEditable() || c->currentText().isEmpty())
            continue;
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        opt.editable = false;
        opt.frame = true;
        const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
        const int need = c->fontMetrics().horizontalAdvance(c->currentText());
        if (need > field.width() + 1)
            *out << QStringLiteral("cut: %1 needs %2 px, has %3").arg(describe(c)).arg(need).arg(field.width());
    }
    // The current tab draws its text semi-bold: every tab's room has to take its text in that
    // weight, or the last letters are cut when it becomes current.
    for (QTabBar *bar : page->findChildren<QTabBar *>()) {
        if (!bar->isVisibleTo(page) || !shown(bar))
            continue;
        QFont semiBold = bar->font();
        semiBold.setWeight(QFont::DemiBold);
        const QFontMetrics fm(semiBold);
        for (int i = 0; i < bar->count(); ++i) {
            QStyleOptionTab opt;
            opt.initFrom(bar);
            opt.rect = bar->tabRect(i);
            opt.text = bar->tabText(i);
            opt.shape = bar->shape();
            const QSize need = bar->style()->sizeFromContents(QStyle::CT_TabBarTab, &opt,
                                                              fm.size(Qt::TextShowMnemonic, opt.text), bar);
            if (need.width() > opt.rect.width() + 1)
                *out << QStringLiteral("cut: tab \"%1\" of %2 needs %3 px, has %4")
                            .arg(opt.text, describe(bar))
                            .arg(need.width())
                            .arg(opt.rect.width());
        }
    }
}

// A log keeps its lines unwrapped, so a long line of traffic may scroll it sideways; but at the
// window's default size the page's own first lines fit.
void sideways(QWidget *page, bool defaultSize, QStringList *out)
{
    for (QAbstractScrollArea *a : page->findChildren<QAbstractScrollArea *>()) {
        if (!a->isVisibleTo(page) || !shown(a) || (qobject_cast<UiKit::LogView *>(a) && !defaultSize))
            continue;
        if (a->horizontalScrollBar()->isVisible())
            *out << QStringLiteral("sideways scroll bar: %1").arg(describe(a));
    }
}

QStringList faultsOf(QWidget *root, bool defaultSize)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QStringList found;
    overlaps(root, &found);
    clipped(root, &found);
    sideways(root, defaultSize, &found);
    return found;
}

} // namespace

class TestPageLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QApplication::setStyle(QStringLiteral("Fusion"));
        Platform::installFontSubstitutions();
        QFont font(QStringLiteral("Microsoft YaHei UI"), 9);
        font.setStyleStrategy(QFont::PreferAntialias);
        QApplication::setFont(font);
        UiKit::installStyleSheetFixes(qApp);
        qApp->setStyleSheet(appStyleSheet());
        I18n::init();
    }

    void pagesFit_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        for (const QString &code : I18n::supportedLanguageCodes()) {
            const QByteArray lang = code.toLatin1();
            QTest::addRow("%s-1080x700", lang.constData()) << code << QSize(1080, 700);
            QTest::addRow("%s-1280x840", lang.constData()) << code << QSize(1280, 840);
        }
    }
    void pagesFit()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        I18n::setLanguage(language, false);
        MainWindow window;
        window.setSidebarVisible(true, false);
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QStringList faults;
        for (int i = 0; i < toolCount(); ++i) {
            window.switchToPage(i);
            TestSupport::spin(60);
            QWidget *page = window.centralWidget(); // the page with its header and the sidebar
            // For a look: CV_LAYOUT_SHOTS=<folder> saves every page as a PNG.
            const QString shots = qEnvironmentVariable("CV_LAYOUT_SHOTS");
            if (!shots.isEmpty())
                window.grab().save(QStringLiteral("%1/%2-%3-%4x%5.png").arg(shots, toolId(i).id, language,
                                   QString::number(size.width()), QString::number(size.height())));
            // A page may still be filling itself (an adapter list read on a thread, say): what
            // counts is what stays once its layout has caught up.
            QStringList found = faultsOf(page, size == QSize(1280, 840));
            for (int tries = 0; !found.isEmpty() && tries < 3; ++tries) {
                TestSupport::spin(200);
                found = faultsOf(page, size == QSize(1280, 840));
            }
            for (const QString &f : found)
                faults << QStringLiteral("%1 %2 %3x%4: %5").arg(toolId(i).id, language, QString::number(size.width()), QString::number(size.height()), f);
        }
        for (const QString &f : faults)
            qWarning("%s", qPrintable(f));
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 layout faults, listed above").arg(faults.size())));
    }
};

CV_TEST_MAIN(TestPageLayout)
#include "tst_pagelayout.moc"
