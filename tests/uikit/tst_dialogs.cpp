#include "brandwidget.h"
#include "dlgabout.h"
#include "dlgoptions.h"
#include "i18n.h"
#include "mainwindow.h"
#include "stylesheet.h"
#include "testsupport.h"
#include "toolcatalog.h"
#include "uistate.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrlQuery>

using TestSupport::findByTestId;

namespace {

QStringList allKeys()
{
    return defaultVisibleTools();
}

QCheckBox *toolBox(QWidget *dlg, const QString &key)
{
    return findByTestId<QCheckBox>(dlg, QStringLiteral("optTool_") + key);
}

} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT

public slots:
    // The mail program stand-in (QDesktopServices calls it by name).
    void openMail(const QUrl &url) { m_mail = url; }

private slots:
    void initTestCase()
    {
        // The built-in language files, as the program loads them; the texts compared below are
        // the Chinese sources.
        I18n::init();
        I18n::setLanguage(QStringLiteral("zh_CN"), false);
        qApp->setStyleSheet(appStyleSheet());
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "openMail");
    }

    void optionsEmptyListTicksAll()
    {
        DlgOptions dlg(QStringList(), QStringLiteral("system"));
        QCOMPARE(dlg.objectName(), QStringLiteral("DlgOptions"));
        QCOMPARE(dlg.property("testId").toString(), QStringLiteral("optionsDialog"));
        QCOMPARE(dlg.size(), QSize(640, 560));
        QCOMPARE(dlg.minimumSize(), QSize(640, 560));
        QCOMPARE(dlg.visibleTools(), allKeys());
        QCOMPARE(findByTestId<QLabel>(&dlg, QStringLiteral("optCount"))->text(),
                 QStringLiteral("已显示 %1 / %2 个工具").arg(14).arg(14));
        QVERIFY(findByTestId<QPushButton>(&dlg, QStringLiteral("optionsOk"))->isEnabled());
        QVERIFY(findByTestId<QPushButton>(&dlg, QStringLiteral("optionsOk"))->isDefault());
        QVERIFY(findByTestId<QLabel>(&dlg, QStringLiteral("optWarning"))->text().isEmpty());
    }

    void optionsNoToolDisablesOk()
    {
        DlgOptions dlg({QStringLiteral("ssh")}, QStringLiteral("en"));
        auto *ok = findByTestId<QPushButton>(&dlg, QStringLiteral("optionsOk"));
        auto *warning = findByTestId<QLabel>(&dlg, QStringLiteral("optWarning"));
        auto *count = findByTestId<QLabel>(&dlg, QStringLiteral("optCount"));
        QCOMPARE(dlg.visibleTools(), QStringList{QStringLiteral("ssh")});
        QCOMPARE(count->text(), QStringLiteral("已显示 1 / 14 个工具"));

        toolBox(&dlg, QStringLiteral("ssh"))->click();
        QVERIFY(!ok->isEnabled());
        QCOMPARE(warning->text(), QStringLiteral("至少需要显示一个工具。"));
        QCOMPARE(count->text(), QStringLiteral("已显示 0 / 14 个工具"));

        toolBox(&dlg, QStringLiteral("nic"))->click();
        QVERIFY(ok->isEnabled());
        QVERIFY(warning->text().isEmpty());

        dlg.setAllChecked(false);
        QVERIFY(!ok->isEnabled());
        findByTestId<QPushButton>(&dlg, QStringLiteral("optAll"))->click();
        QCOMPARE(dlg.visibleTools(), allKeys());
        dlg.setAllChecked(false);
        findByTestId<QPushButton>(&dlg, QStringLiteral("optReset"))->click();
        QCOMPARE(dlg.visibleTools(), allKeys());
        QVERIFY(ok->isEnabled());
    }

    void optionsKeysInCatalogueOrder()
    {
        DlgOptions dlg({QStringLiteral("nic")}, QString());
        for (const QString &key : {QStringLiteral("porttest"), QStringLiteral("api"), QStringLiteral("modbus")})
            toolBox(&dlg, key)->click();
        QCOMPARE(dlg.visibleTools(), (QStringList{QStringLiteral("api"), QStringLiteral("modbus"),
                                                  QStringLiteral("porttest"), QStringLiteral("nic")}));
        // Unknown keys in the given list tick nothing.
        DlgOptions odd({QStringLiteral("bogus"), QStringLiteral("udp")}, QString());
        QCOMPARE(odd.visibleTools(), QStringList{QStringLiteral("udp")});
    }

    // api | tcplisten, udp | modbus, secs | -, divider, telnet | ssh, ping | tracert,
    // ipconfig | command, divider, porttest | lanscan, divider, nic
    void optionsGrid()
    {
        DlgOptions dlg{QStringList(), QString()};
        auto *panel = dlg.findChild<QFrame *>(QStringLiteral("OptionsPanel"));
        QVERIFY(panel);
        auto *grid = qobject_cast<QGridLayout *>(panel->layout());
        QVERIFY(grid);
        auto cell = [&](const QString &testId) {
            QWidget *w = findByTestId(&dlg, testId);
            int r = -1, c = -1, rs = 0, cs = 0;
            if (w)
                grid->getItemPosition(grid->indexOf(w), &r, &c, &rs, &cs);
            return QVector<int>{r, c, cs};
        };
        const struct { const char *id; int row, col, span; } expected[] = {
            {"optTool_api", 0, 0, 1},       {"optTool_tcplisten", 0, 1, 1}, {"optTool_udp", 1, 0, 1},
            {"optTool_modbus", 1, 1, 1},    {"optTool_secs", 2, 0, 1},      {"optDivider_telnet", 3, 0, 2},
            {"optTool_telnet", 4, 0, 1},    {"optTool_ssh", 4, 1, 1},       {"optTool_ping", 5, 0, 1},
            {"optTool_tracert", 5, 1, 1},   {"optTool_ipconfig", 6, 0, 1},  {"optTool_command", 6, 1, 1},
            {"optDivider_porttest", 7, 0, 2}, {"optTool_porttest", 8, 0, 1}, {"optTool_lanscan", 8, 1, 1},
            {"optDivider_nic", 9, 0, 2},    {"optTool_nic", 10, 0, 1},
        };
        for (const auto &e : expected)
            QCOMPARE(cell(QLatin1String(e.id)), (QVector<int>{e.row, e.col, e.span}));
        QVERIFY(!findByTestId(&dlg, QStringLiteral("optDivider_api")));

        QCheckBox *ssh = toolBox(&dlg, QStringLiteral("ssh"));
        QCOMPARE(ssh->objectName(), QStringLiteral("OptionsTool"));
        QCOMPARE(ssh->iconSize(), QSize(16, 16));
        QVERIFY(!ssh->icon().isNull());
        QCOMPARE(ssh->toolTip(), toolCatalog().at(6).description);
    }

    void optionsLanguageBox()
    {
        const auto choices = I18n::languageChoices();
        QCOMPARE(choices.size(), 1 + I18n::supportedLanguageCodes().size());
        DlgOptions unknown(QStringList(), QStringLiteral("xx_YY"));
        auto *box = findByTestId<QComboBox>(&unknown, QStringLiteral("optLanguage"));
        QCOMPARE(box->objectName(), QStringLiteral("OptionsLanguage"));
        QVERIFY(box->property("cvI18nSkip").toBool());
        QCOMPARE(box->count(), choices.size());
        QCOMPARE(box->currentIndex(), 0);
        for (int i = 0; i < choices.size(); ++i) {
            QCOMPARE(box->itemText(i), choices.at(i).second);
            QCOMPARE(box->itemData(i).toString(), choices.at(i).first);
            QVERIFY(box->itemIcon(i).isNull());
        }
        const QString last = choices.last().first;
        DlgOptions known(QStringList(), last);
        QCOMPARE(known.language(), last);
    }

    // The main window's Options dialog, accepted with two tools and German: the choice is stored,
    // applied, and the next dialog opens with it.
    void optionsRoundTripThroughSettings()
    {
        MainWindow window;
        int german = -1;
        TestSupport::whenModalOpens([&german](QWidget *dlg) {
            auto *options = qobject_cast<DlgOptions *>(dlg);
            auto *box = findByTestId<QComboBox>(dlg, QStringLiteral("optLanguage"));
            german = box ? box->findData(QStringLiteral("de_DE")) : -1;
            if (!options || german < 0) {
                dlg->close();
                return;
            }
            options->setAllChecked(false);
            toolBox(dlg, QStringLiteral("tcplisten"))->click();
            toolBox(dlg, QStringLiteral("secs"))->click();
            box->setCurrentIndex(german);
            findByTestId<QPushButton>(dlg, QStringLiteral("optionsOk"))->click();
        });
        window.openOptions();
        QVERIFY(german > 0);
        const QStringList chosen{QStringLiteral("tcplisten"), QStringLiteral("secs")};
        QCOMPARE(window.visibleTools(), chosen);
        QCOMPARE(UiState::readValue(QStringLiteral("options"), QStringLiteral("visibleTools"), QVariant())
                     .toStringList(),
                 chosen);
        QCOMPARE(UiState::readString(QStringLiteral("options"), QStringLiteral("language"), QString()),
                 QStringLiteral("de_DE"));
        QCOMPARE(I18n::currentLanguage(), QStringLiteral("de_DE"));

        QStringList shownTools;
        QString shownLanguage;
        TestSupport::whenModalOpens([&](QWidget *dlg) {
            if (auto *options = qobject_cast<DlgOptions *>(dlg)) {
                shownTools = options->visibleTools();
                shownLanguage = options->language();
            }
            dlg->close();
        });
        window.openOptions();
        QCOMPARE(shownTools, chosen);
        QCOMPARE(shownLanguage, QStringLiteral("de_DE"));
        I18n::setLanguage(QStringLiteral("zh_CN"), true);
    }

    void optionsButtonsCloseTheDialog()
    {
        DlgOptions dlg{QStringList(), QString()};
        dlg.show();
        findByTestId<QPushButton>(&dlg, QStringLiteral("optionsCancel"))->click();
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        dlg.show();
        findByTestId<QPushButton>(&dlg, QStringLiteral("optionsOk"))->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
    }

    void buildStamp_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("one-digit day") << "Jan  5 2027" << "09:07:00" << "20270105_0907";
        QTest::newRow("two-digit day") << "Nov 30 2026" << "20:20:58" << "20261130_2020";
        QTest::newRow("unreadable date") << "30.11.2026" << "20:20:58" << "30.11.2026";
    }
    void buildStamp()
    {
        QFETCH(QString, date);
        QFETCH(QString, time);
        QFETCH(QString, stamp);
        QCOMPARE(buildStampText(date, time), stamp);
    }

    void aboutTexts()
    {
        DlgAbout dlg;
        QCOMPARE(dlg.objectName(), QStringLiteral("DlgAbout"));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("关于 Corvale"));
        QCOMPARE(dlg.size(), QSize(584, 382));
        QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
        QVERIFY(!(dlg.windowFlags() & Qt::WindowContextHelpButtonHint));
        QCOMPARE(appVersionText(), QStringLiteral("v1.6.0"));
        QCOMPARE(findByTestId<QLabel>(&dlg, QStringLiteral("aboutVersion"))->text(), QStringLiteral("v1.6.0"));
        const QString build = findByTestId<QLabel>(&dlg, QStringLiteral("aboutBuild"))->text();
        QCOMPARE(build, buildStampText());
        QVERIFY2(QRegularExpression(QStringLiteral("^20\\d{6}_\\d{4}$")).match(build).hasMatch(), qPrintable(build));
        auto *brand = dlg.findChild<BrandLockup *>();
        QVERIFY(brand);
        QCOMPARE(brand->tagLabel()->toolTip(), QStringLiteral("网络通讯助手 · 调试与工业通讯工具箱"));
        dlg.show();
        findByTestId<QPushButton>(&dlg, QStringLiteral("aboutClose"))->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
    }

    void aboutFeedbackMail()
    {
        DlgAbout dlg;
        m_mail.clear();
        findByTestId<QPushButton>(&dlg, QStringLiteral("aboutFeedback"))->click();
        QCOMPARE(m_mail.scheme(), QStringLiteral("mailto"));
        QCOMPARE(m_mail.path(), QStringLiteral("feedback@corvale.invalid"));
        QCOMPARE(QUrlQuery(m_mail).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
                 I18n::tr(QStringLiteral("Corvale v1.6.0 使用反馈")));

        UiState::writeValue(QStringLiteral("options"), QStringLiteral("feedbackAddress"),
                            QStringLiteral("support@example.test"));
        findByTestId<QPushButton>(&dlg, QStringLiteral("aboutFeedback"))->click();
        QCOMPARE(m_mail.path(), QStringLiteral("support@example.test"));
        UiState::writeValue(QStringLiteral("options"), QStringLiteral("feedbackAddress"), QString());
        QCOMPARE(feedbackAddress(), QStringLiteral("feedback@corvale.invalid"));
    }

    void brandScales_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addColumn<int>("logo");
        QTest::addColumn<int>("namePx");
        QTest::addColumn<int>("tagPx");
        QTest::addColumn<QString>("scaleName");
        QTest::newRow("dialog") << 1 << 56 << 26 << 10 << "dialog";
        QTest::newRow("sidebar") << 0 << 34 << 18 << 9 << "sidebar";
        QTest::newRow("other value") << 7 << 34 << 18 << 9 << "sidebar";
    }
    void brandScales()
    {
        QFETCH(int, scale);
        QFETCH(int, logo);
        QFETCH(int, namePx);
        QFETCH(int, tagPx);
        QFETCH(QString, scaleName);
        BrandLockup brand(scale);
        brand.show();
        QVERIFY(QTest::qWaitForWindowExposed(&brand));
        QWidget *logoLabel = findByTestId(&brand, QStringLiteral("brandLogo"));
        QVERIFY(logoLabel);
        QCOMPARE(logoLabel->objectName(), QStringLiteral("BrandLogo"));
        QCOMPARE(logoLabel->size(), QSize(logo, logo));
        QCOMPARE(brand.nameLabel()->text(), QStringLiteral("Corvale"));
        QCOMPARE(brand.tagLabel()->text(), I18n::tr(QStringLiteral("NETWORK TOOLKIT")));
        QCOMPARE(brand.nameLabel()->property("brandScale").toString(), scaleName);
        QCOMPARE(brand.tagLabel()->property("brandScale").toString(), scaleName);
        // Sizes from the style sheet, weight and letter spacing from the fonts.
        QCOMPARE(brand.nameLabel()->font().pixelSize(), namePx);
        QCOMPARE(brand.tagLabel()->font().pixelSize(), tagPx);
        QCOMPARE(brand.nameLabel()->font().weight(), 81);
        QCOMPARE(brand.tagLabel()->font().weight(), 63);
        QCOMPARE(brand.tagLabel()->font().letterSpacingType(), QFont::AbsoluteSpacing);
        QVERIFY(qAbs(brand.tagLabel()->font().letterSpacing() - (scale == 1 ? 2.8 : 2.0)) < 0.02);
    }

private:
    QUrl m_mail;
};

CV_TEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
