// Run-time texts of the UI kit: translated when set, retranslated in place on a language switch.
#include "i18n.h"
#include "langfixture.h"
#include "testsupport.h"
#include "uikit.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

class TestTrText : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        I18n::init();
        QVERIFY(TestSupport::loadLanguageFixture(m_dir, "en", {{"停止监听", "Stop listening"}, {"监听中", "Listening"},
                                          {"地址", "Address"}, {"开放", "Open"}, {"客户端 %1", "Client %1"},
                                          {"全部客户端", "All clients"}, {"输入主机", "Enter a host"}}));
        QVERIFY(TestSupport::loadLanguageFixture(m_dir, "de_DE", {{"停止监听", "Zuhören beenden"}, {"监听中", "Hört zu"},
                                             {"地址", "Adresse"}, {"开放", "Offen"}, {"客户端 %1", "Client %1"}}));
    }

    void init() { I18n::setLanguage(QStringLiteral("en"), false); }

    // Every kind of run-time text shows the translation at once, before any pass, and a language
    // switch moves it on from the recorded source.
    void translatedWhenSetAndAfterASwitch()
    {
        QWidget w;
        auto *layout = new QVBoxLayout(&w);
        auto *label = new QLabel;
        auto *button = new QPushButton;
        auto *chip = UiKit::makeChip(QString(), QStringLiteral("idle"));
        auto *edit = new QLineEdit;
        auto *combo = new QComboBox;
        for (QWidget *x : {static_cast<QWidget *>(label), static_cast<QWidget *>(button),
                           static_cast<QWidget *>(chip), static_cast<QWidget *>(edit),
                           static_cast<QWidget *>(combo)})
            layout->addWidget(x);
        QTableWidget *table = UiKit::makeTable({QStringLiteral("地址")}, &w);
        w.show();

        UiKit::setTrText(label, QStringLiteral("客户端 1"));
        UiKit::setTrText(button, QStringLiteral("停止监听"));
        UiKit::setChipState(chip, QStringLiteral("监听中"), QStringLiteral("ok"));
        UiKit::setTrPlaceholder(edit, QStringLiteral("输入主机"));
        UiKit::addTrItem(combo, QStringLiteral("全部客户端"), 0);
        table->setRowCount(1);
        table->setItem(0, 0, UiKit::makeTrItem(QStringLiteral("开放")));
        QCOMPARE(label->text(), QStringLiteral("Client 1"));
        QCOMPARE(button->text(), QStringLiteral("Stop listening"));
        QCOMPARE(chip->text(), QStringLiteral("Listening"));
        QCOMPARE(chip->property("state").toString(), QStringLiteral("ok"));
        QCOMPARE(edit->placeholderText(), QStringLiteral("Enter a host"));
        QCOMPARE(combo->itemText(0), QStringLiteral("All clients"));
        QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Address"));
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Open"));

        I18n::setLanguage(QStringLiteral("de_DE"), false);
        QCOMPARE(label->text(), QStringLiteral("Client 1"));
        QCOMPARE(button->text(), QStringLiteral("Zuhören beenden"));
        QCOMPARE(chip->text(), QStringLiteral("Hört zu"));
        QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Adresse"));
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Offen"));
        // No German entry: the English fallback.
        QCOMPARE(combo->itemText(0), QStringLiteral("All clients"));
        I18n::setLanguage(QStringLiteral("zh_CN"), false);
        QCOMPARE(button->text(), QStringLiteral("停止监听"));
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("开放"));
    }

    // A page that translated the text itself hands over the translation: its source is found
    // again, so the next language still gets its own text.
    void alreadyTranslatedText()
    {
        QWidget w;
        auto *button = new QPushButton(&w);
        UiKit::setTrText(button, I18n::tr(QStringLiteral("停止监听")));
        QCOMPARE(button->text(), QStringLiteral("Stop listening"));
        QCOMPARE(button->property("cvI18nTextSrc").toString(), QStringLiteral("停止监听"));
        QTableWidgetItem *item = UiKit::makeTrItem(I18n::tr(QStringLiteral("开放")));
        QCOMPARE(item->data(I18n::SourceRole).toString(), QStringLiteral("开放"));
        delete item;
        I18n::setLanguage(QStringLiteral("de_DE"), false);
        QCOMPARE(button->text(), QStringLiteral("Zuhören beenden"));
    }

    // The pass skips a table none of whose items changed, but still sees every change.
    void idleTablePassSeesChanges()
    {
        QWidget w;
        QTableWidget *table = UiKit::makeTable({QStringLiteral("地址"), QStringLiteral("地址")}, &w);
        table->setRowCount(3);
        for (int r = 0; r < 3; ++r)
            table->setItem(r, 0, new QTableWidgetItem(QStringLiteral("10.0.0.%1").arg(r)));
        w.show();
        I18n::retranslateAll();
        I18n::retranslateAll();
        table->item(1, 0)->setText(QStringLiteral("开放"));
        table->setItem(2, 1, new QTableWidgetItem(QStringLiteral("监听中")));
        I18n::retranslateAll();
        QCOMPARE(table->item(1, 0)->text(), QStringLiteral("Open"));
        QCOMPARE(table->item(2, 1)->text(), QStringLiteral("Listening"));
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("10.0.0.0"));
        I18n::retranslateAll();
        I18n::setLanguage(QStringLiteral("de_DE"), false);
        QCOMPARE(table->item(1, 0)->text(), QStringLiteral("Offen"));
        QCOMPARE(table->item(2, 1)->text(), QStringLiteral("Hört zu"));
    }
};

CV_TEST_MAIN(TestTrText)
#include "tst_trtext.moc"
