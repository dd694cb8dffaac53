#include "mainwindow.h"

#include "apitestpage.h"
#include "brandwidget.h"
#include "commandpage.h"
#include "dlgabout.h"
#include "dlgoptions.h"
#include "i18n.h"
#include "icons.h"
#include "ipagestate.h"
#include "lanscanpage.h"
#include "modbuspage.h"
#include "netdiagpage.h"
#include "nicpage.h"
#include "portlistenpage.h"
#include "porttestpage.h"
#include "secsgempage.h"
#include "sshpage.h"
#include "telnetpage.h"
#include "toolcatalog.h"
#include "udppage.h"
#include "uikit.h"
#include "uistate.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const char kPlaceholderProperty[] = "cvPagePlaceholder";
const char kTitleSource[] = "Corvale · 网络通讯助手";
const QColor kIconGrey(0x64, 0x74, 0x8b);

// Lists stored before this revision lacked tools that arrived later; they get them once.
const int kVisibleToolsRevision = 6;

QString group() { return QStringLiteral("options"); }

QFrame *makeSidebarDivider(const QString &testId)
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color:#e2e8f0;"));
    if (!testId.isEmpty()) {
        line->setObjectName(QStringLiteral("SidebarDivider"));
        line->setProperty("testId", testId);
    }
    return line;
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : MainWindow(PageFactory(&MainWindow::createPage), parent)
{
}

MainWindow::MainWindow(PageFactory factory, QWidget *parent)
    : QMainWindow(parent)
    , m_factory(std::move(factory))
{
    I18n::init();
    m_visibleTools = loadVisibleTools();
    buildUi();
    retranslateUi();
    applyVisibleTools(false);
    restoreWindowState();
}

MainWindow::~MainWindow() = default;

QWidget *MainWindow::createPage(const QString &key)
{
    // One line per page class, each built without parent (the stack adopts it).
    if (key == QLatin1String("api"))
        return new ApiTestPage;
    if (key == QLatin1String("tcplisten"))
        return new PortListenPage;
    if (key == QLatin1String("udp"))
        return new UdpPage;
    if (key == QLatin1String("modbus"))
        return new ModbusPage;
    if (key == QLatin1String("secs"))
        return new SecsGemPage;
    if (key == QLatin1String("telnet"))
        return new TelnetPage;
    if (key == QLatin1String("ssh"))
        return new SshPage;
    if (key == QLatin1String("ping"))
        return new NetDiagPage(NetDiagPage::Ping);
    if (key == QLatin1String("tracert"))
        return new NetDiagPage(NetDiagPage::Tracert);
    if (key == QLatin1String("ipconfig"))
        return new NetDiagPage(NetDiagPage::IpConfig);
    if (key == QLatin1String("command"))
        return new CommandPage;
    if (key == QLatin1String("porttest"))
        return new PortTestPage;
    if (key == QLatin1String("lanscan"))
        return new LanScanPage;
    if (key == QLatin1String("nic"))
        return new NicPage;
    return new QWidget; // a key without a page class: an empty page
}

QStringList MainWindow::normalizeVisibleTools(const QStringList &tools)
{
    QStringList out;
    for (const ToolInfo &t : toolCatalog()) {
        if (tools.contains(t.id))
            out << t.id;
    }
    return out.isEmpty() ? defaultVisibleTools() : out;
}

QStringList MainWindow::loadVisibleTools()
{
    const QStringList stored = UiState::readValue(group(), QStringLiteral("visibleTools"), QVariant()).toStringList();
    if (stored.isEmpty())
        return defaultVisibleTools();
    QStringList tools = normalizeVisibleTools(stored);
    if (UiState::readInt(group(), QStringLiteral("visibleToolsRev"), 1) < kVisibleToolsRevision) {
        const QStringList added = {QStringLiteral("api"), QStringLiteral("telnet"), QStringLiteral("ssh"),
                                   QStringLiteral("command"), QStringLiteral("nic")};
        for (const QString &key : added) {
            if (!tools.contains(key))
                tools << key;
        }
        tools = normalizeVisibleTools(tools);
        storeVisibleTools(tools);
    }
    return tools;
}

void MainWindow::storeVisibleTools(const QStringList &tools)
{
    // The revision travels with every stored list, so a list the user chose is never migrated again.
    UiState::writeValue(group(), QStringLiteral("visibleTools"), tools);
    UiState::writeValue(group(), QStringLiteral("visibleToolsRev"), kVisibleToolsRevision);
}

void MainWindow::buildUi()
{
    setWindowIcon(UiKit::makeIcon(IconId::Logo, QColor(0x1d, 0x4e, 0xd8), 32));
    resize(1280, 840);
    setMinimumSize(1080, 700);

    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("Root"));
    auto *rootLayout = new QHBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);
    rootLayout->addWidget(buildSidebar(), 0);
    rootLayout->addWidget(buildPageArea(), 1);
    setCentralWidget(root);

    auto *options = new QShortcut(QKeySequence(QStringLiteral("Ctrl+,")), this);
    connect(options, &QShortcut::activated, this, &MainWindow::openOptions);
    auto *about = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(about, &QShortcut::activated, this, &MainWindow::openAbout);
    auto *sidebar = new QShortcut(QKeySequence(QStringLiteral("Ctrl+B")), this);
    connect(sidebar, &QShortcut::activated, this, &MainWindow::toggleSidebar);
}

QToolButton *MainWindow::makeIconButton(int icon, int iconPx, const char *testId)
{
    auto *b = new QToolButton;
    b->setObjectName(QStringLiteral("IconButton"));
    b->setFixedSize(28, 28);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setIcon(UiKit::makeIcon(icon, kIconGrey, iconPx));
    b->setIconSize(QSize(iconPx, iconPx));
    b->setProperty("testId", QString::fromLatin1(testId));
    return b;
}

QWidget *MainWindow::buildSidebar()
{
    m_sidebar = new QWidget;
    m_sidebar->setObjectName(QStringLiteral("Sidebar"));
    m_sidebar->setAttribute(Qt::WA_StyledBackground, true);
    m_sidebar->setMinimumWidth(212);
    auto *v = new QVBoxLayout(m_sidebar);
    v->setContentsMargins(16, 20, 14, 16);
    v->setSpacing(6);

    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    auto *brand = new BrandLockup(BrandLockup::SidebarScale);
    m_brandName = brand->nameLabel();
    m_brandTag = brand->tagLabel();
    m_brandTag->setProperty("testId", QStringLiteral("brandTag"));
    top->addWidget(brand, 0, Qt::AlignVCenter);
    top->addStretch(1);
    m_sidebarToggle = makeIconButton(int(IconId::SidebarHide), 20, "sidebarToggle");
    connect(m_sidebarToggle, &QToolButton::clicked, this, &MainWindow::toggleSidebar);
    top->addWidget(m_sidebarToggle, 0, Qt::AlignVCenter);
    v->addLayout(top);
    v->addSpacing(18);
    v->addWidget(makeSidebarDivider(QStringLiteral("sidebarTopDivider")));
    v->addSpacing(2);

    m_navGroup = new QButtonGroup(this);
    m_navGroup->setExclusive(true);
    const QVector<ToolInfo> &tools = toolCatalog();
    for (int i = 0; i < tools.size(); ++i) {
        const ToolInfo &t = tools.at(i);
        QFrame *divider = nullptr;
        if (t.dividerBefore) {
            divider = makeSidebarDivider(QStringLiteral("navDivider_%1").arg(t.id));
            v->addWidget(divider);
        }
        m_dividers << divider;
        auto *b = new QPushButton(t.name);
        b->setObjectName(QStringLiteral("NavButton"));
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setIcon(UiKit::makeIcon(t.icon, kIconGrey, 18));
        b->setIconSize(QSize(18, 18));
        b->setMinimumHeight(34);
        b->setProperty("testId", QStringLiteral("nav_%1").arg(t.id));
        m_navGroup->addButton(b, i);
        connect(b, &QPushButton::clicked, this, [this, i] { switchToPage(i); });
        v->addWidget(b);
        m_navButtons << b;
    }
    v->addStretch(1);
    v->addWidget(makeSidebarDivider(QString()));
    v->addSpacing(6);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    m_optionsButton = makeIconButton(int(IconId::Gear), 18, "optionsButton");
    connect(m_optionsButton, &QToolButton::clicked, this, &MainWindow::openOptions);
    bottom->addWidget(m_optionsButton, 0, Qt::AlignVCenter);
    m_aboutButton = UiKit::makeGhostButton(QStringLiteral("关于"));
    m_aboutButton->setProperty("testId", QStringLiteral("aboutButton"));
    m_aboutButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_aboutButton, &QPushButton::clicked, this, &MainWindow::openAbout);
    bottom->addWidget(m_aboutButton);
    v->addLayout(bottom);
    return m_sidebar;
}

QWidget *MainWindow::buildPageArea()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("Page"));
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(24, 20, 24, 18);
    v->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    m_sidebarReveal = makeIconButton(int(IconId::SidebarShow), 20, "sidebarReveal");
    m_sidebarReveal->hide();
    connect(m_sidebarReveal, &QToolButton::clicked, this, [this] { setSidebarVisible(true, true); });
    header->addWidget(m_sidebarReveal, 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_pageTitle = new QLabel;
    m_pageTitle->setObjectName(QStringLiteral("PageTitle"));
    m_pageSub = new QLabel;
    m_pageSub->setObjectName(QStringLiteral("PageSub"));
    m_pageSub->setWordWrap(true); // long descriptions take a second line in a narrow window
    titles->addWidget(m_pageTitle);
    titles->addWidget(m_pageSub);
    header->addLayout(titles, 1); // the description takes the width up to the badge before it wraps
    m_pageBadge = new QLabel;
    m_pageBadge->setObjectName(QStringLiteral("PageBadge"));
    header->addWidget(m_pageBadge, 0, Qt::AlignVCenter);
    v->addLayout(header);

    m_stack = new QStackedWidget;
    m_stack->setObjectName(QStringLiteral("PageStack"));
    for (int i = 0; i < toolCount(); ++i) {
        auto *placeholder = new QWidget;
        placeholder->setProperty(kPlaceholderProperty, true);
        m_stack->addWidget(placeholder);
    }
    v->addWidget(m_stack, 1);
    return page;
}

bool MainWindow::isToolVisible(int index) const
{
    return index >= 0 && index < toolCount() && m_visibleTools.contains(toolId(index).id);
}

int MainWindow::firstVisibleTool() const
{
    for (int i = 0; i < toolCount(); ++i) {
        if (isToolVisible(i))
            return i;
    }
    return -1;
}

int MainWindow::currentPage() const
{
    return m_stack->currentIndex();
}

void MainWindow::switchToPage(int index)
{
    if (index < 0 || index >= m_navButtons.size() || !isToolVisible(index))
        return;
    QWidget *slot = m_stack->widget(index);
    if (slot && slot->property(kPlaceholderProperty).toBool()) {
        const int current = m_stack->currentIndex();
        QWidget *page = m_factory(toolId(index).id);
        if (!page)
            page = new QWidget;
        m_stack->removeWidget(slot);
        delete slot;
        m_stack->insertWidget(index, page);
        if (current >= 0)
            m_stack->setCurrentIndex(current); // the swap must not make the stack jump
        if (auto *state = dynamic_cast<IPageState *>(page))
            state->restoreState();
        if (I18n::currentLanguage() != QLatin1String("zh_CN"))
            I18n::translateWidgetTree(page);
    }
    m_stack->setCurrentIndex(index);
    m_navButtons.at(index)->setChecked(true);

    const ToolInfo &t = toolId(index);
    m_pageTitle->setText(I18n::trTagged(m_pageTitle, t.name, "cvI18nText"));
    m_pageSub->setText(I18n::trTagged(m_pageSub, t.description, "cvI18nText"));
    m_pageBadge->setText(I18n::trTagged(m_pageBadge, t.badge, "cvI18nText"));
}

void MainWindow::setSidebarVisible(bool visible, bool store)
{
    m_sidebarVisible = visible;
    m_sidebar->setVisible(visible);
    m_sidebarReveal->setVisible(!visible);
    retranslateUi();
    if (store) {
        UiState::writeValue(QStringLiteral("main"), QStringLiteral("sidebarVisible"), visible);
        UiState::sync();
    }
}

void MainWindow::toggleSidebar()
{
    setSidebarVisible(!m_sidebarVisible, true);
}

void MainWindow::applyVisibleTools(bool store)
{
    m_visibleTools = normalizeVisibleTools(m_visibleTools);
    bool earlierVisible = false;
    for (int i = 0; i < m_navButtons.size(); ++i) {
        const bool visible = isToolVisible(i);
        // Hidden through setVisible(false) rather than hide(): the window may not be shown yet.
        m_navButtons.at(i)->setVisible(visible);
        if (m_dividers.at(i))
            m_dividers.at(i)->setVisible(visible && earlierVisible);
        earlierVisible = earlierVisible || visible;
    }
    const int current = m_stack->currentIndex();
    switchToPage(isToolVisible(current) ? current : firstVisibleTool());
    rebuildToolShortcuts();
    if (store) {
        storeVisibleTools(m_visibleTools);
        UiState::sync();
    }
}

void MainWindow::rebuildToolShortcuts()
{
    qDeleteAll(m_toolShortcuts);
    m_toolShortcuts.clear();
    for (int i = 0; i < toolCount() && m_toolShortcuts.size() < 10; ++i) {
        if (!isToolVisible(i))
            continue;
        const int digit = (m_toolShortcuts.size() + 1) % 10; // the tenth tool takes Alt+0
        auto *sc = new QShortcut(QKeySequence(QStringLiteral("Alt+%1").arg(digit)), this);
        connect(sc, &QShortcut::activated, this, [this, i] { switchToPage(i); });
        m_toolShortcuts << sc;
    }
}

void MainWindow::retranslateUi()
{
    setWindowTitle(I18n::trWindowTitle(this, QString::fromUtf8(kTitleSource)));
    m_brandTag->setText(I18n::trTagged(m_brandTag, QStringLiteral("NETWORK TOOLKIT"), "cvI18nText"));
    m_optionsButton->setToolTip(I18n::trTagged(m_optionsButton, QStringLiteral("选项"), "cvI18nToolTip"));
    m_sidebarToggle->setToolTip(
        I18n::trTagged(m_sidebarToggle, QStringLiteral("隐藏侧边栏 (Ctrl+B)"), "cvI18nToolTip"));
    m_sidebarReveal->setToolTip(
        I18n::trTagged(m_sidebarReveal, QStringLiteral("显示侧边栏 (Ctrl+B)"), "cvI18nToolTip"));
    m_aboutButton->setText(I18n::trTagged(m_aboutButton, QStringLiteral("关于"), "cvI18nText"));
    for (int i = 0; i < m_navButtons.size(); ++i)
        m_navButtons.at(i)->setText(I18n::trTagged(m_navButtons.at(i), toolId(i).name, "cvI18nText"));
    const int current = m_stack->currentIndex();
    if (isToolVisible(current))
        switchToPage(current);
    // Before the first show the style sheet has not sized the buttons yet; showEvent fits then.
    if (isVisible())
        fitSidebarWidth();
}

void MainWindow::fitSidebarWidth()
{
    if (!m_sidebar)
        return;
    // The current page's button draws its name semi-bold; its size hint counts the normal weight.
    int nav = 0;
    for (QPushButton *b : qAsConst(m_navButtons)) {
        if (b->isHidden())
            continue;
        QFont semiBold = b->font();
        semiBold.setWeight(QFont::DemiBold);
        const int extra = QFontMetrics(semiBold).horizontalAdvance(b->text()) - b->fontMetrics().horizontalAdvance(b->text());
        nav = qMax(nav, b->sizeHint().width() + qMax(0, extra));
    }
    const int bottom = m_optionsButton->width() + m_aboutButton->sizeHint().width() + 6;
    // The lockup (logo and both lines, with the tag's letter spacing) and the hide button beside it.
    const int brand = m_brandName->parentWidget()->sizeHint().width() + 10 + m_sidebarToggle->sizeHint().width() - 2;
    const int width = qMax(212, qMax(nav, qMax(bottom, brand)) + 32);
    m_sidebar->setFixedWidth(width);
}

void MainWindow::openOptions()
{
    DlgOptions dlg(m_visibleTools, I18n::languageSetting(), this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    const QString language = dlg.language();
    m_visibleTools = normalizeVisibleTools(dlg.visibleTools());
    if (language != I18n::languageSetting())
        I18n::setLanguage(language, true);
    applyVisibleTools(true);
    retranslateUi();
    I18n::retranslateAll();
}

void MainWindow::openAbout()
{
    DlgAbout dlg(this);
    dlg.exec();
}

void MainWindow::restoreWindowState()
{
    const QByteArray geometry =
        UiState::readValue(QStringLiteral("main"), QStringLiteral("geometry"), QVariant()).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    m_sidebarVisible = UiState::readBool(QStringLiteral("main"), QStringLiteral("sidebarVisible"), true);
    m_sidebar->setVisible(m_sidebarVisible);
    m_sidebarReveal->setVisible(!m_sidebarVisible);
    retranslateUi();
    const int first = firstVisibleTool();
    switchToPage(first < 0 ? 0 : first);
}

void MainWindow::saveWindowState()
{
    UiState::writeValue(QStringLiteral("main"), QStringLiteral("geometry"), saveGeometry());
    UiState::writeValue(QStringLiteral("main"), QStringLiteral("sidebarVisible"), m_sidebarVisible);
    storeVisibleTools(normalizeVisibleTools(m_visibleTools));
    for (int i = 0; i < m_stack->count(); ++i) {
        if (auto *state = dynamic_cast<IPageState *>(m_stack->widget(i)))
            state->saveState();
    }
    UiState::sync();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    saveWindowState();
    QMainWindow::closeEvent(event);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    fitSidebarWidth();
}
