#include "i18n.h"
#include "ipagestate.h"
#include "mainwindow.h"
#include "toolcatalog.h"
#include "uistate.h"

#include "testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTimer>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <typeinfo>

using TestSupport::findByTestId;
using TestSupport::whenModalOpens;

namespace {

// Records every restore and save, so the tests see when the window builds and saves pages.
QStringList g_events;

class FakePage : public QWidget, public IPageState
{
public:
    explicit FakePage(const QString &key)
        : m_key(key)
    {
        setObjectName(QStringLiteral("fake_") + key);
        label = new QLabel(QStringLiteral("关于"), this);
        // The one text that zh_CN translates: it shows whether a page went through translation.
        brand = new QLabel(QStringLiteral("NETWORK TOOLKIT"), this);
    }
    QLabel *label = nullptr;
    QLabel *brand = nullptr;
    void saveState() override { g_events << QStringLiteral("save:") + m_key; }
    void restoreState() override { g_events << QStringLiteral("restore:") + m_key; }

private:
    QString m_key;
};

QWidget *fakeFactory(const QString &key)
{
    return new FakePage(key);
}

QStackedWidget *stackOf(MainWindow &w)
{
    return w.findChild<QStackedWidget *>(QStringLiteral("PageStack"));
}

bool isPlaceholder(QWidget *w)
{
    return w && w->property("cvPagePlaceholder").toBool();
}

void storeTools(const QStringList &tools, int rev = -1)
{
    UiState::writeValue(QStringLiteral("options"), QStringLiteral("visibleTools"), tools);
    if (rev >= 0)
        UiState::writeValue(QStringLiteral("options"), QStringLiteral("visibleToolsRev"), rev);
    UiState::sync();
}

QVariant stored(const QString &group, const QString &field)
{
    return UiState::readValue(group, field, QVariant());
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void sidebarHoldsNavButtonsInCatalogueOrder();
    void firstRunBuildsOnlyTheFirstVisiblePage();
    void pagesAreBuiltOnceOnFirstShow();
    void newPageIsTranslatedUnlessZhCn_data();
    void newPageIsTranslatedUnlessZhCn();
    void unknownKeyGivesEmptyPage_data();
    void unknownKeyGivesEmptyPage();
    void createPageMapsEveryKey_data();
    void createPageMapsEveryKey();
    void invalidOrHiddenIndicesAreIgnored();
    void dividerVisibility_data();
    void dividerVisibility();
    void loadVisibleTools_data();
    void loadVisibleTools();
    void storedChoiceIsNotMigratedAgain();
    void hidingCurrentToolShowsFirstVisible();
    void optionsDialogAppliesToolsAndLanguage();
    void cancelledOptionsChangeNothing();
    void altShortcutsReachFirstTenVisible();
    void sidebarToggleIsStoredAtOnce();
    void geometryRoundTrip();
    void closeSavesEveryBuiltPage();
    void sidebarWidthHasAFloor();
};

void TestMainWindow::init()
{
    UiState::settings().clear();
    UiState::sync();
    g_events.clear();
}

void TestMainWindow::sidebarHoldsNavButtonsInCatalogueOrder()
{
    MainWindow w(fakeFactory);
    QWidget *sidebar = w.findChild<QWidget *>(QStringLiteral("Sidebar"));
    QVERIFY(sidebar);
    QLayout *layout = sidebar->layout();
    int lastPos = -1;
    for (const ToolInfo &t : toolCatalog()) {
        auto *b = findByTestId<QPushButton>(&w, QStringLiteral("nav_") + t.id);
        QVERIFY2(b, qPrintable(t.id));
        QCOMPARE(b->objectName(), QStringLiteral("NavButton"));
        QVERIFY(b->isCheckable());
        QCOMPARE(b->text(), I18n::tr(t.name));
        const int pos = layout->indexOf(b);
        QVERIFY2(pos > lastPos, qPrintable(t.id));
        lastPos = pos;
        auto *divider = findByTestId(&w, QStringLiteral("navDivider_") + t.id);
        QCOMPARE(divider != nullptr, t.dividerBefore);
        if (divider)
            QCOMPARE(layout->indexOf(divider), pos - 1);
    }
    QCOMPARE(w.findChildren<QPushButton *>(QStringLiteral("NavButton")).size(), 14);
    QVERIFY(findByTestId(&w, QStringLiteral("sidebarTopDivider")));
    QVERIFY(findByTestId<QToolButton>(&w, QStringLiteral("sidebarReveal"))->isHidden());
}

void TestMainWindow::firstRunBuildsOnlyTheFirstVisiblePage()
{
    MainWindow w(fakeFactory);
    QStackedWidget *stack = stackOf(w);
    QCOMPARE(stack->count(), 14);
    QCOMPARE(stack->currentIndex(), 0);
    QVERIFY(dynamic_cast<FakePage *>(stack->widget(0)));
    for (int i = 1; i < 14; ++i)
        QVERIFY2(isPlaceholder(stack->widget(i)), qPrintable(QString::number(i)));
    QCOMPARE(g_events, QStringList{QStringLiteral("restore:api")});
    QVERIFY(findByTestId<QPushButton>(&w, QStringLiteral("nav_api"))->isChecked());
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("PageTitle"))->text(), I18n::tr(toolId(0).name));
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("PageBadge"))->text(), I18n::tr(toolId(0).badge));
    // Nothing about visible tools is written before the window closes.
    QVERIFY(!stored(QStringLiteral("options"), QStringLiteral("visibleTools")).isValid());

    storeTools({QStringLiteral("ssh"), QStringLiteral("nic")}, 6);
    g_events.clear();
    MainWindow second(fakeFactory);
    QCOMPARE(stackOf(second)->currentIndex(), 6);
    QCOMPARE(g_events, QStringList{QStringLiteral("restore:ssh")});
    QVERIFY(isPlaceholder(stackOf(second)->widget(0)));
}

void TestMainWindow::pagesAreBuiltOnceOnFirstShow()
{
    MainWindow w(fakeFactory);
    QStackedWidget *stack = stackOf(w);
    w.switchToPage(4);
    QCOMPARE(stack->currentIndex(), 4);
    QCOMPARE(stack->widget(4)->objectName(), QStringLiteral("fake_secs"));
    QCOMPARE(stack->widget(4)->parentWidget(), stack);
    QVERIFY(isPlaceholder(stack->widget(3)));
    QVERIFY(isPlaceholder(stack->widget(5)));
    QVERIFY(findByTestId<QPushButton>(&w, QStringLiteral("nav_secs"))->isChecked());
    QVERIFY(!findByTestId<QPushButton>(&w, QStringLiteral("nav_api"))->isChecked());
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("PageSub"))->text(), I18n::tr(toolId(4).description));

    w.switchToPage(0);
    w.switchToPage(4);
    findByTestId<QPushButton>(&w, QStringLiteral("nav_secs"))->click();
    QCOMPARE(g_events, (QStringList{QStringLiteral("restore:api"), QStringLiteral("restore:secs")}));

    findByTestId<QPushButton>(&w, QStringLiteral("nav_nic"))->click();
    QCOMPARE(stack->currentIndex(), 13);
    QCOMPARE(g_events.last(), QStringLiteral("restore:nic"));
}

void TestMainWindow::newPageIsTranslatedUnlessZhCn_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("brand");
    QTest::addColumn<QString>("title");
    QTest::newRow("en") << "en" << "About" << "NETWORK TOOLKIT" << "IP Config";
    QTest::newRow("de_DE") << "de_DE" << "Über" << "NETZWERK-TOOLKIT" << "IP-Konfiguration";
    QTest::newRow("zh_CN leaves the page alone") << "zh_CN" << "关于" << "NETWORK TOOLKIT" << "IP 配置";
}

void TestMainWindow::newPageIsTranslatedUnlessZhCn()
{
    QFETCH(QString, language);
    QFETCH(QString, label);
    QFETCH(QString, brand);
    QFETCH(QString, title);
    I18n::setLanguage(language, false);
    MainWindow w(fakeFactory);
    w.switchToPage(9);
    // Checked at once, before any retranslation pass of the event loop could run.
    auto *page = static_cast<FakePage *>(stackOf(w)->widget(9));
    QCOMPARE(page->label->text(), label);
    QCOMPARE(page->brand->text(), brand);
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("PageTitle"))->text(), title);
    QCOMPARE(w.windowTitle().endsWith(QStringLiteral("  v1.6.0")), true);
    I18n::setLanguage(QStringLiteral("system"), false);
}

void TestMainWindow::unknownKeyGivesEmptyPage_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("unknown") << "no-such-tool";
    QTest::newRow("empty") << "";
    QTest::newRow("other letter case") << "API";
    QTest::newRow("settings group, not a key") << "diagPing";
}

void TestMainWindow::unknownKeyGivesEmptyPage()
{
    QFETCH(QString, key);
    std::unique_ptr<QWidget> page(MainWindow::createPage(key));
    QVERIFY(page);
    QVERIFY(!page->parent());
    QCOMPARE(page->metaObject(), &QWidget::staticMetaObject);
    QVERIFY(!dynamic_cast<IPageState *>(page.get()));
    QVERIFY(page->children().isEmpty());
}

void TestMainWindow::createPageMapsEveryKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("className");
    // For the diagnostics modes: the option widget only that mode shows.
    QTest::addColumn<QString>("modeWidget");
    QTest::newRow("api") << "api" << "ApiTestPage" << "";
    QTest::newRow("tcplisten") << "tcplisten" << "PortListenPage" << "";
    QTest::newRow("udp") << "udp" << "UdpPage" << "";
    QTest::newRow("modbus") << "modbus" << "ModbusPage" << "";
    QTest::newRow("secs") << "secs" << "SecsGemPage" << "";
    QTest::newRow("telnet") << "telnet" << "TelnetPage" << "";
    QTest::newRow("ssh") << "ssh" << "SshPage" << "";
    QTest::newRow("ping") << "ping" << "NetDiagPage" << "diagPingCount";
    QTest::newRow("tracert") << "tracert" << "NetDiagPage" << "diagTraceHops";
    QTest::newRow("ipconfig") << "ipconfig" << "NetDiagPage" << "diagIpconfigMode";
    QTest::newRow("command") << "command" << "CommandPage" << "";
    QTest::newRow("porttest") << "porttest" << "PortTestPage" << "";
    QTest::newRow("lanscan") << "lanscan" << "LanScanPage" << "";
    QTest::newRow("nic") << "nic" << "NicPage" << "";
}

void TestMainWindow::createPageMapsEveryKey()
{
    QFETCH(QString, key);
    QFETCH(QString, className);
    QFETCH(QString, modeWidget);
    QVERIFY(defaultVisibleTools().contains(key));
    std::unique_ptr<QWidget> page(MainWindow::createPage(key));
    QVERIFY(page);
    QVERIFY(!page->parent());
    QVERIFY(dynamic_cast<IPageState *>(page.get()));
    // The most derived class: typeid sees through the QWidget pointer whether or not it has Q_OBJECT.
    const QString name = QString::fromLatin1(typeid(*page).name());
    QVERIFY2(name.endsWith(QString::number(className.size()) + className), qPrintable(name));
    if (!modeWidget.isEmpty()) {
        for (const char *id : {"diagPingCount", "diagTraceHops", "diagIpconfigMode"})
            QCOMPARE(findByTestId(page.get(), QString::fromLatin1(id)) != nullptr, modeWidget == QLatin1String(id));
    }
}

void TestMainWindow::invalidOrHiddenIndicesAreIgnored()
{
    storeTools({QStringLiteral("udp"), QStringLiteral("ping")}, 6);
    MainWindow w(fakeFactory);
    QStackedWidget *stack = stackOf(w);
    QCOMPARE(stack->currentIndex(), 2);
    for (int bad : {-1, 14, 99, 0, 3}) {
        w.switchToPage(bad);
        QCOMPARE(stack->currentIndex(), 2);
    }
    QCOMPARE(g_events, QStringList{QStringLiteral("restore:udp")});
}

void TestMainWindow::dividerVisibility_data()
{
    QTest::addColumn<QStringList>("tools");
    QTest::addColumn<QStringList>("shownDividers");
    QTest::newRow("all") << defaultVisibleTools() << QStringList{"telnet", "porttest", "nic"};
    QTest::newRow("telnet first hides its divider") << QStringList{"telnet", "porttest"} << QStringList{"porttest"};
    QTest::newRow("hidden tool hides its divider") << QStringList{"api", "ssh", "nic"} << QStringList{"nic"};
    QTest::newRow("single tool") << QStringList{"nic"} << QStringList{};
}

void TestMainWindow::dividerVisibility()
{
    QFETCH(QStringList, tools);
    QFETCH(QStringList, shownDividers);
    MainWindow w(fakeFactory);
    w.setVisibleTools(tools);
    w.applyVisibleTools(false);
    for (const ToolInfo &t : toolCatalog()) {
        QCOMPARE(!findByTestId(&w, QStringLiteral("nav_") + t.id)->isHidden(), tools.contains(t.id));
        if (QWidget *divider = findByTestId(&w, QStringLiteral("navDivider_") + t.id))
            QVERIFY2(divider->isHidden() != shownDividers.contains(t.id), qPrintable(t.id));
    }
}

void TestMainWindow::loadVisibleTools_data()
{
    QTest::addColumn<QVariant>("storedList");
    QTest::addColumn<int>("storedRev"); // -1: none stored
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("written"); // list and revision 6 stored by the load

    QTest::newRow("nothing stored") << QVariant() << -1 << defaultVisibleTools() << false;
    QTest::newRow("stored empty") << QVariant(QStringList()) << -1 << defaultVisibleTools() << false;
    QTest::newRow("old list gains the new tools")
        << QVariant(QStringList{"ping", "ssh"}) << -1
        << QStringList{"api", "telnet", "ssh", "ping", "command", "nic"} << true;
    QTest::newRow("old revision 5 migrates")
        << QVariant(QStringList{"udp"}) << 5 << QStringList{"api", "udp", "telnet", "ssh", "command", "nic"} << true;
    QTest::newRow("revision 6 kept as stored, normalised")
        << QVariant(QStringList{"nic", "ping", "ping", "bogus"}) << 6 << QStringList{"ping", "nic"} << false;
    QTest::newRow("only unknown keys means all") << QVariant(QStringList{"bogus"}) << 6 << defaultVisibleTools() << false;
    QTest::newRow("a single key stored as text") << QVariant(QStringLiteral("modbus")) << 6 << QStringList{"modbus"}
                                                 << false;
}

void TestMainWindow::loadVisibleTools()
{
    QFETCH(QVariant, storedList);
    QFETCH(int, storedRev);
    QFETCH(QStringList, expected);
    QFETCH(bool, written);
    if (storedList.isValid())
        UiState::writeValue(QStringLiteral("options"), QStringLiteral("visibleTools"), storedList);
    if (storedRev >= 0)
        UiState::writeValue(QStringLiteral("options"), QStringLiteral("visibleToolsRev"), storedRev);

    QCOMPARE(MainWindow::loadVisibleTools(), expected);
    if (written) {
        QCOMPARE(stored(QStringLiteral("options"), QStringLiteral("visibleTools")).toStringList(), expected);
        QCOMPARE(stored(QStringLiteral("options"), QStringLiteral("visibleToolsRev")).toInt(), 6);
    } else {
        QCOMPARE(stored(QStringLiteral("options"), QStringLiteral("visibleTools")), storedList);
        QCOMPARE(stored(QStringLiteral("options"), QStringLiteral("visibleToolsRev")).toInt(), qMax(storedRev, 0));
    }
}

void TestMainWindow::storedChoiceIsNotMigratedAgain()
{
    // A fresh install whose user hides the tools that the migration adds: they stay hidden, both when
    // the choice is applied with storing and when the window stores the list at close.
    const QStringList choice{QStringLiteral("tcplisten"), QStringLiteral("udp"), QStringLiteral("ping")};
    {
        MainWindow w(fakeFactory);
        w.setVisibleTools(choice);
        w.applyVisibleTools(true);
    }
    QCOMPARE(MainWindow::loadVisibleTools(), choice);

    UiState::settings().clear();
    {
        MainWindow w(fakeFactory);
        w.setVisibleTools(choice);
        w.applyVisibleTools(false);
        w.close();
    }
    QCOMPARE(stored(QStringLiteral("options"), QStringLiteral("visibleToolsRev")).toInt(), 6);
    QCOMPARE(MainWindow::loadVisibleTools(), choice);
    MainWindow again(fakeFactory);
    QCOMPARE(again.visibleTools(), choice);
}

void TestMainWindow::hidingCurrentToolShowsFirstVisible()
{
    MainWindow w(fakeFactory);
    w.switchToPage(8);
    w.setVisibleTools({QStringLiteral("nic"), QStringLiteral("modbus")});
    w.applyVisibleTools(true);
    QCOMPARE(stackOf(w)->currentIndex(), 3);
    QCOMPARE(stored(QStringLiteral("options"), QStringLiteral("visibleTools")).toStringList(),
             (QStringList{QStringLiteral("modbus"), QStringLiteral("nic")}));
    // The built page of a hidden tool lives on.
    QCOMPARE(stackOf(w)->widget(8)->objectName(), QStringLiteral("fake_tracert"));
}


void TestMainWindow::optionsDialogAppliesToolsAndLanguage()
{
    MainWindow w(fakeFactory);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.switchToPage(0);
    bool seen = false;
    whenModalOpens([&seen](QWidget *dlg) {
        seen = dlg->property("testId").toString() == QLatin1String("optionsDialog");
        findByTestId<QCheckBox>(dlg, QStringLiteral("optTool_api"))->setChecked(false);
        findByTestId<QCheckBox>(dlg, QStringLiteral("optTool_udp"))->setChecked(false);
        auto *lang = findByTestId<QComboBox>(dlg, QStringLiteral("optLanguage"));
        lang->setCurrentIndex(lang->findData(QStringLiteral("de_DE")));
        findByTestId<QPushButton>(dlg, QStringLiteral("optionsOk"))->click();
    });
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_Comma, Qt::ControlModifier);
    QVERIFY(seen);

    QStringList expected = defaultVisibleTools();
    expected.removeAll(QStringLiteral("api"));
    expected.removeAll(QStringLiteral("udp"));
    QCOMPARE(w.visibleTools(), expected);
    QCOMPARE(stackOf(w)->currentIndex(), 1); // api was shown and is hidden now
    QVERIFY(findByTestId(&w, QStringLiteral("nav_api"))->isHidden());
    QCOMPARE(stored(QStringLiteral("options"), QStringLiteral("visibleTools")).toStringList(), expected);
    QCOMPARE(stored(QStringLiteral("options"), QStringLiteral("language")).toString(), QStringLiteral("de_DE"));
    QCOMPARE(findByTestId<QPushButton>(&w, QStringLiteral("nav_tcplisten"))->text(), QStringLiteral("TCP-Server / Client"));
    QCOMPARE(findByTestId<QPushButton>(&w, QStringLiteral("aboutButton"))->text(), QStringLiteral("Über"));
    I18n::setLanguage(QStringLiteral("system"), false);
}

void TestMainWindow::cancelledOptionsChangeNothing()
{
    MainWindow w(fakeFactory);
    whenModalOpens([](QWidget *dlg) {
        findByTestId<QCheckBox>(dlg, QStringLiteral("optTool_nic"))->setChecked(false);
        findByTestId<QPushButton>(dlg, QStringLiteral("optionsCancel"))->click();
    });
    w.openOptions();
    QCOMPARE(w.visibleTools(), defaultVisibleTools());
    QVERIFY(!stored(QStringLiteral("options"), QStringLiteral("visibleTools")).isValid());

    bool about = false;
    whenModalOpens([&about](QWidget *dlg) {
        about = dlg->objectName() == QLatin1String("DlgAbout");
        findByTestId<QPushButton>(dlg, QStringLiteral("aboutClose"))->click();
    });
    w.openAbout();
    QVERIFY(about);
}

void TestMainWindow::altShortcutsReachFirstTenVisible()
{
    QStringList twelve = defaultVisibleTools();
    twelve.removeAll(QStringLiteral("udp"));
    twelve.removeAll(QStringLiteral("ping"));
    storeTools(twelve, 6);
    MainWindow w(fakeFactory);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));

    // Visible order: api tcplisten modbus secs telnet ssh tracert ipconfig command porttest | lanscan nic
    const struct {
        Qt::Key key;
        int index;
    } expected[] = {{Qt::Key_1, 0}, {Qt::Key_2, 1}, {Qt::Key_3, 3}, {Qt::Key_4, 4}, {Qt::Key_5, 5},
                    {Qt::Key_6, 6}, {Qt::Key_7, 8}, {Qt::Key_8, 9}, {Qt::Key_9, 10}, {Qt::Key_0, 11}};
    for (const auto &e : expected) {
        QTest::keyClick(&w, e.key, Qt::AltModifier);
        QCOMPARE(stackOf(w)->currentIndex(), e.index);
    }
    QStringList keys;
    for (QShortcut *sc : w.findChildren<QShortcut *>()) {
        const QString k = sc->key().toString(QKeySequence::PortableText);
        if (k.startsWith(QLatin1String("Alt+")))
            keys << k;
    }
    QCOMPARE(keys.size(), 10);

    // Rebuilt when the list changes: now Alt+1 is the only tool left.
    w.setVisibleTools({QStringLiteral("lanscan")});
    w.applyVisibleTools(false);
    QTest::keyClick(&w, Qt::Key_2, Qt::AltModifier);
    QCOMPARE(stackOf(w)->currentIndex(), 12);
    w.switchToPage(12);
    QTest::keyClick(&w, Qt::Key_1, Qt::AltModifier);
    QCOMPARE(stackOf(w)->currentIndex(), 12);
}

void TestMainWindow::sidebarToggleIsStoredAtOnce()
{
    MainWindow w(fakeFactory);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QWidget *sidebar = w.findChild<QWidget *>(QStringLiteral("Sidebar"));
    auto *reveal = findByTestId<QToolButton>(&w, QStringLiteral("sidebarReveal"));

    QTest::keyClick(&w, Qt::Key_B, Qt::ControlModifier);
    QVERIFY(sidebar->isHidden());
    QVERIFY(reveal->isVisible());
    QSettings fresh(UiState::settings().fileName(), QSettings::IniFormat);
    QCOMPARE(fresh.value(QStringLiteral("ui/main/sidebarVisible")).toBool(), false);

    reveal->click();
    QVERIFY(!sidebar->isHidden());
    QVERIFY(reveal->isHidden());
    QCOMPARE(QSettings(UiState::settings().fileName(), QSettings::IniFormat)
                 .value(QStringLiteral("ui/main/sidebarVisible")).toBool(), true);

    findByTestId<QToolButton>(&w, QStringLiteral("sidebarToggle"))->click();
    QVERIFY(!w.isSidebarVisible());
    // The screenshot form does not store.
    w.setSidebarVisible(true, false);
    QVERIFY(!sidebar->isHidden());
    QCOMPARE(stored(QStringLiteral("main"), QStringLiteral("sidebarVisible")).toBool(), false);

    MainWindow next(fakeFactory);
    QVERIFY(!next.isSidebarVisible());
    QVERIFY(next.findChild<QWidget *>(QStringLiteral("Sidebar"))->isHidden());
    QVERIFY(!findByTestId(&next, QStringLiteral("sidebarReveal"))->isHidden());
}

void TestMainWindow::geometryRoundTrip()
{
    const QRect placed(40, 30, 1190, 760);
    {
        MainWindow w(fakeFactory);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.setGeometry(placed);
        QTRY_COMPARE(w.geometry(), placed);
        w.close();
    }
    QVERIFY(!stored(QStringLiteral("main"), QStringLiteral("geometry")).toByteArray().isEmpty());
    MainWindow next(fakeFactory);
    QCOMPARE(next.geometry().size(), placed.size());
    next.show();
    QVERIFY(QTest::qWaitForWindowExposed(&next));
    QTRY_COMPARE(next.geometry(), placed);

    // Without stored bytes the default size stays.
    UiState::settings().clear();
    MainWindow plain(fakeFactory);
    QCOMPARE(plain.size(), QSize(1280, 840));
}

void TestMainWindow::closeSavesEveryBuiltPage()
{
    {
        MainWindow w(fakeFactory);
        w.switchToPage(11);
        w.switchToPage(5);
        w.setVisibleTools({QStringLiteral("api"), QStringLiteral("telnet")}); // porttest hidden, still saved
        w.applyVisibleTools(false);
        g_events.clear();
        w.close();
        QCOMPARE(g_events, (QStringList{QStringLiteral("save:api"), QStringLiteral("save:telnet"),
                                        QStringLiteral("save:porttest")}));
    }
    QSettings fresh(UiState::settings().fileName(), QSettings::IniFormat);
    QCOMPARE(fresh.value(QStringLiteral("ui/options/visibleTools")).toStringList(),
             (QStringList{QStringLiteral("api"), QStringLiteral("telnet")}));
    QCOMPARE(fresh.value(QStringLiteral("ui/main/sidebarVisible")).toBool(), true);
}

// The sidebar never gets narrower than its floor, and a nav text too wide for it widens the
// sidebar so the whole text shows.
void TestMainWindow::sidebarWidthHasAFloor()
{
    MainWindow w(fakeFactory);
    QWidget *sidebar = w.findChild<QWidget *>(QStringLiteral("Sidebar"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(sidebar->width() >= 212);
    QCOMPARE(sidebar->minimumWidth(), sidebar->maximumWidth());

    const QList<QPushButton *> navs = sidebar->findChildren<QPushButton *>(QStringLiteral("NavButton"));
    for (QPushButton *nav : navs)
        nav->setText(QStringLiteral("A"));
    w.fitSidebarWidth();
    QVERIFY(sidebar->maximumWidth() >= 212);

    auto *nav = findByTestId<QPushButton>(&w, QStringLiteral("nav_api"));
    const int before = sidebar->maximumWidth();
    nav->setText(QString(60, QLatin1Char('W')));
    w.fitSidebarWidth();
    QVERIFY(TestSupport::waitFor([&] { return sidebar->width() == sidebar->maximumWidth(); }));
    QVERIFY(sidebar->width() > before);
    QVERIFY2(nav->width() >= nav->sizeHint().width(),
             qPrintable(QStringLiteral("%1 < %2").arg(nav->width()).arg(nav->sizeHint().width())));
    QVERIFY(nav->geometry().right() < sidebar->width());
}

CV_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
