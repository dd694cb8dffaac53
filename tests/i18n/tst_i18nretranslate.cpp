// In-place retranslation of live widget trees, language switching and Qt's translators.
#include "i18n.h"
#include "languageeventfilter.h"
#include "langfixture.h"
#include "testsupport.h"
#include "toolcatalog.h"
#include "uistate.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QTranslator>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

using TestSupport::waitFor;

namespace {


QTimer *retranslateTimer()
{
    return qApp->findChild<QTimer *>(QStringLiteral("cvI18nRetranslateTimer"), Qt::FindDirectChildrenOnly);
}

int installedTranslators()
{
    return qApp->findChildren<QTranslator *>(QString(), Qt::FindDirectChildrenOnly).size();
}

} // namespace

class TstI18nRetranslate : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        // Before set-up nothing translates and nothing is installed.
        QCOMPARE(I18n::tr("请求"), QStringLiteral("请求"));
        QVERIFY(!retranslateTimer());
        I18n::init();
        // The fixture tables replace the built-in English and German ones as a whole.
        QVERIFY(TestSupport::loadLanguageFixture(m_dir, "en", {
            {"请求", "Request"}, {"新文本", "New text"}, {"窗口", "Window"}, {"选项一", "Option one"},
            {"选项二", "Option two"}, {"提示", "Hint"}, {"分组", "Group"}, {"输入名称", "Enter a name"},
            {"页一", "Page one"}, {"列", "Column"}, {"主机 %1", "Host %1"}, {"动作", "Action"},
            {"确认删除？", "Delete it?"}, {"Corvale · 网络通讯助手", "Corvale · Network Toolkit"},
            {"长选项", "An option with a long English name"}}));
        QVERIFY(TestSupport::loadLanguageFixture(m_dir, "de_DE", {
            {"请求", "Anfrage"}, {"新文本", "Neuer Text"}, {"窗口", "Fenster"}, {"选项一", "Option eins"},
            {"主机 %1", "Rechner %1"}, {"列", "Spalte"}}));
    }

    void initTwiceInstallsOnce()
    {
        I18n::init();
        I18n::init();
        QCOMPARE(qApp->findChildren<LanguageEventFilter *>().size(), 1);
        QCOMPARE(qApp->findChildren<QTimer *>(QStringLiteral("cvI18nRetranslateTimer")).size(), 1);
        QCOMPARE(retranslateTimer()->interval(), 600);
    }

    void labelFollowsEveryLanguage()
    {
        QWidget w;
        auto *label = new QLabel(QStringLiteral("请求"), &w);
        I18n::setLanguage("en", false);
        QCOMPARE(label->text(), QStringLiteral("Request"));
        I18n::setLanguage("de_DE", false);
        QCOMPARE(label->text(), QStringLiteral("Anfrage"));
        QCOMPARE(label->property("cvI18nTextSrc").toString(), QStringLiteral("请求"));
        QCOMPARE(label->property("cvI18nTextLast").toString(), QStringLiteral("Anfrage"));
        I18n::setLanguage("zh_CN", false);
        QCOMPARE(label->text(), QStringLiteral("请求"));
        QVERIFY(!retranslateTimer()->isActive());
        I18n::setLanguage("en", false);
        QVERIFY(retranslateTimer()->isActive());
    }

    void textChangedByTheCode()
    {
        I18n::setLanguage("en", false);
        QWidget w;
        auto *label = new QLabel(QStringLiteral("请求"), &w);
        I18n::retranslateAll();
        // A new Chinese text becomes the new source and is translated by the timer.
        label->setText(QStringLiteral("新文本"));
        QVERIFY(waitFor([&] { return label->text() == QLatin1String("New text"); }, 5000));
        QCOMPARE(label->property("cvI18nTextSrc").toString(), QStringLiteral("新文本"));
        // Setting the text it already shows keeps the source, so a switch derives it again.
        label->setText(QStringLiteral("New text"));
        I18n::setLanguage("de_DE", false);
        QCOMPARE(label->text(), QStringLiteral("Neuer Text"));
        // A text the code writes in another language is taken as it is.
        label->setText(QStringLiteral("Request"));
        I18n::retranslateAll();
        QCOMPARE(label->property("cvI18nTextSrc").toString(), QStringLiteral("Request"));
        QCOMPARE(label->text(), QStringLiteral("Request"));
    }

    void taggedTexts()
    {
        I18n::setLanguage("de_DE", false);
        QLabel label;
        label.setText(I18n::trTagged(&label, QStringLiteral("新文本"), I18n::TextKey));
        QCOMPARE(label.text(), QStringLiteral("Neuer Text"));
        QCOMPARE(label.property("cvI18nTextSrc").toString(), QStringLiteral("新文本"));
        QCOMPARE(I18n::trTagged(nullptr, QStringLiteral("窗口"), I18n::TextKey), QStringLiteral("Fenster"));
        I18n::setLanguage("en", false);
        QCOMPARE(label.text(), QStringLiteral("New text"));
    }

    void windowTitleKeepsSuffix()
    {
        QWidget w;
        I18n::setLanguage("de_DE", false);
        w.setWindowTitle(I18n::trWindowTitle(&w, QStringLiteral("窗口")));
        QCOMPARE(w.windowTitle(), QStringLiteral("Fenster  v1.6.0"));
        const QVector<QPair<QString, QString>> steps = {
            {"en", "Window"}, {"zh_CN", "窗口"}, {"de_DE", "Fenster"}, {"en", "Window"}};
        for (const auto &step : steps) {
            I18n::setLanguage(step.first, false);
            QCOMPARE(w.windowTitle(), step.second + appVersionSuffix());
        }
    }

    void combos()
    {
        I18n::setLanguage("en", false);
        QWidget w;
        auto *combo = new QComboBox(&w);
        combo->addItems({QStringLiteral("选项一"), QStringLiteral("选项二")});
        combo->setCurrentIndex(1);
        auto *skipped = new QComboBox(&w);
        skipped->addItems({QStringLiteral("请求"), QStringLiteral("Deutsch")});
        skipped->setProperty(I18n::SkipProperty, true);
        I18n::translateWidgetTree(&w);
        QCOMPARE(combo->itemText(0), QStringLiteral("Option one"));
        QCOMPARE(combo->itemText(1), QStringLiteral("Option two"));
        QCOMPARE(combo->currentIndex(), 1);
        QCOMPARE(skipped->itemText(0), QStringLiteral("请求"));
        I18n::setLanguage("de_DE", false);
        QCOMPARE(combo->itemText(0), QStringLiteral("Option eins"));
        QCOMPARE(combo->itemText(1), QStringLiteral("Option two")); // English fallback
        QCOMPARE(combo->currentIndex(), 1);
    }

    // A box widens to its longest translated item and a button with a least width of the page's own
    // to its text, and both go back to the page's widths in a shorter language; an editable box
    // keeps the page's width.
    void boxesWidenToTheirTexts()
    {
        I18n::setLanguage("zh_CN", false);
        QWidget w;
        auto *row = new QHBoxLayout(&w);
        auto *combo = new QComboBox;
        combo->addItems({QStringLiteral("长选项"), QStringLiteral("选项一")});
        combo->setMinimumWidth(150);
        auto *editable = new QComboBox;
        editable->setEditable(true);
        editable->addItem(QStringLiteral("长选项"));
        editable->setMinimumWidth(150);
        auto *button = new QPushButton(QStringLiteral("长选项"));
        button->setMinimumWidth(10);
        for (QWidget *widget : {static_cast<QWidget *>(combo), static_cast<QWidget *>(editable), static_cast<QWidget *>(button)})
            row->addWidget(widget);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        I18n::translateWidgetTree(&w);
        const auto fieldWidth = [combo] {
            QStyleOptionComboBox opt;
            opt.initFrom(combo);
            opt.rect = QRect(0, 0, combo->minimumWidth(), combo->height());
            return combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo).width();
        };
        QCOMPARE(combo->minimumWidth(), 150);
        QCOMPARE(button->minimumWidth(), button->sizeHint().width());

        I18n::setLanguage("en", false);
        QCOMPARE(combo->itemText(0), QStringLiteral("An option with a long English name"));
        QVERIFY(combo->minimumWidth() > 150);
        QVERIFY(fieldWidth() >= combo->fontMetrics().horizontalAdvance(combo->itemText(0)));
        QCOMPARE(editable->minimumWidth(), 150);
        QCOMPARE(button->minimumWidth(), button->sizeHint().width());
        QVERIFY(button->minimumWidth() >= button->fontMetrics().horizontalAdvance(button->text()));

        I18n::setLanguage("zh_CN", false);
        QCOMPARE(combo->minimumWidth(), 150);
        QCOMPARE(button->minimumWidth(), button->sizeHint().width());
    }

    void widgetTree()
    {
        I18n::setLanguage("en", false);
        QWidget w;
        w.setToolTip(QStringLiteral("提示"));
        auto *group = new QGroupBox(QStringLiteral("分组"), &w);
        auto *button = new QPushButton(QStringLiteral("请求"), group); // nested below the group
        auto *edit = new QLineEdit(&w);
        edit->setPlaceholderText(QStringLiteral("输入名称"));
        edit->setText(QStringLiteral("请求")); // contents are the user's: never translated
        auto *text = new QTextEdit(&w);
        text->setPlaceholderText(QStringLiteral("输入名称"));
        auto *plain = new QPlainTextEdit(&w);
        plain->setPlaceholderText(QStringLiteral("输入名称"));
        auto *tabs = new QTabWidget(&w);
        tabs->addTab(new QWidget, QStringLiteral("页一"));
        auto *table = new QTableWidget(3, 1, &w);
        table->setHorizontalHeaderLabels({QStringLiteral("列")});
        table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("主机 10.0.0.1")));
        table->setItem(1, 0, new QTableWidgetItem(QString()));
        table->setItem(2, 0, new QTableWidgetItem(QStringLiteral("10.0.0.2")));
        auto *tree = new QTreeWidget(&w);
        tree->setHeaderLabels({QStringLiteral("列"), QStringLiteral("请求")});
        auto *action = new QAction(QStringLiteral("动作"), &w);
        action->setToolTip(QStringLiteral("提示"));

        I18n::translateWidgetTree(&w);
        QCOMPARE(w.toolTip(), QStringLiteral("Hint"));
        QCOMPARE(group->title(), QStringLiteral("Group"));
        QCOMPARE(button->text(), QStringLiteral("Request"));
        QCOMPARE(edit->placeholderText(), QStringLiteral("Enter a name"));
        QCOMPARE(edit->text(), QStringLiteral("请求"));
        QCOMPARE(text->placeholderText(), QStringLiteral("Enter a name"));
        QCOMPARE(plain->placeholderText(), QStringLiteral("Enter a name"));
        QCOMPARE(tabs->tabText(0), QStringLiteral("Page one"));
        QCOMPARE(tabs->tabBar()->property("cvI18nTab0Src").toString(), QStringLiteral("页一"));
        QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Column"));
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Host 10.0.0.1"));
        QCOMPARE(table->item(0, 0)->data(I18n::SourceRole).toString(), QStringLiteral("主机 10.0.0.1"));
        QVERIFY(!table->item(1, 0)->data(I18n::SourceRole).isValid()); // empty cells are left alone
        QCOMPARE(table->item(2, 0)->text(), QStringLiteral("10.0.0.2"));
        QCOMPARE(tree->headerItem()->text(0), QStringLiteral("Column"));
        QCOMPARE(tree->headerItem()->text(1), QStringLiteral("Request"));
        QCOMPARE(action->text(), QStringLiteral("Action"));
        QCOMPARE(action->toolTip(), QStringLiteral("Hint"));

        // A cell the code rewrote gets its new text as the source.
        table->item(0, 0)->setText(QStringLiteral("主机 10.0.0.9"));
        I18n::setLanguage("de_DE", false);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Rechner 10.0.0.9"));
        QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Spalte"));
        QCOMPARE(tree->headerItem()->text(1), QStringLiteral("Anfrage"));
        QCOMPARE(button->text(), QStringLiteral("Anfrage"));
        QCOMPARE(w.toolTip(), QStringLiteral("Hint"));
    }

    void shownWindowsAreTranslated()
    {
        // In zh_CN the timer is stopped; windows are still translated when they appear.
        I18n::setLanguage("zh_CN", false);
        QVERIFY(!retranslateTimer()->isActive());
        QDialog dialog;
        auto *label = new QLabel(QStringLiteral("NETWORK TOOLKIT"), &dialog);
        (new QVBoxLayout(&dialog))->addWidget(label);
        dialog.show();
        QVERIFY(waitFor([&] { return label->text() == QStringLiteral("网络通讯助手"); }, 5000));

        // In English with the timer held back, a message box is translated by the show alone.
        I18n::setLanguage("en", false);
        retranslateTimer()->stop();
        auto box = std::make_unique<QMessageBox>(QMessageBox::Question, QStringLiteral("窗口"),
                                                 QStringLiteral("确认删除？"));
        box->show();
        QVERIFY(waitFor([&] { return box->text() == QLatin1String("Delete it?"); }, 5000));
        QCOMPARE(box->windowTitle(), QStringLiteral("Window"));
        // A window destroyed before its posted translation runs is skipped.
        auto *gone = new QDialog;
        gone->show();
        delete gone;
        QTest::qWait(50);
        retranslateTimer()->start();
    }

    void qtTranslators_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("translators");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("en") << "en" << 0 << "Cancel";
        QTest::newRow("zh_CN") << "zh_CN" << 2 << "取消";
        QTest::newRow("fr_FR") << "fr_FR" << 1 << "Annuler";
        QTest::newRow("de_DE") << "de_DE" << 1 << "Abbrechen";
        QTest::newRow("ja_JP") << "ja_JP" << 1 << "キャンセル";
        QTest::newRow("zh_TW") << "zh_TW" << 1 << "取消";
    }

    void qtTranslators()
    {
        QFETCH(QString, code);
        QFETCH(int, translators);
        QFETCH(QString, cancel);
        I18n::setLanguage(code, false);
        QCOMPARE(installedTranslators(), translators);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), cancel);
        if (code == "zh_CN") // the program's own file is searched before Qt's
            QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Yes to &All"), QStringLiteral("全是(&A)"));
    }

    void qtTranslationSuffixes()
    {
        const QStringList codes = I18n::supportedLanguageCodes();
        QStringList suffixes;
        for (const QString &c : codes)
            suffixes << I18n::qtTranslationSuffix(c);
        QCOMPARE(suffixes, QStringList({"", "it", "fr", "ru", "es", "ja", "de", "zh_CN", "zh_TW"}));
        QCOMPARE(I18n::qtTranslationSuffix("pt_BR"), QString());
    }

    void persistence()
    {
        const QString group = QStringLiteral("options");
        const QString field = QStringLiteral("language");
        UiState::writeValue(group, field, QStringLiteral("ru_RU"));
        I18n::setLanguage(" de ", false);
        QCOMPARE(UiState::readString(group, field, QString()), QStringLiteral("ru_RU"));
        QCOMPARE(I18n::languageSetting(), QStringLiteral("de_DE"));
        QCOMPARE(I18n::currentLanguage(), QStringLiteral("de_DE"));
        // The normalised setting is stored, not the language it resolves to.
        I18n::setLanguage("", true);
        QCOMPARE(UiState::readString(group, field, QString()), QStringLiteral("system"));
        QCOMPARE(I18n::languageSetting(), QStringLiteral("system"));
        I18n::setLanguage("EN_us", true);
        QCOMPARE(UiState::readString(group, field, QString()), QStringLiteral("en"));
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Corvale · Network Toolkit  v1.6.0"));
    }
};

CV_TEST_MAIN(TstI18nRetranslate)
#include "tst_i18nretranslate.moc"
