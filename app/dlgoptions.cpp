#include "dlgoptions.h"

#include "dialogparts.h"
#include "i18n.h"
#include "icons.h"
#include "toolcatalog.h"
#include "uikit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using UiKit::makeDialogLabel;

DlgOptions::DlgOptions(const QStringList &visibleTools, const QString &languageSetting, QWidget *parent)
    : QDialog(parent)
    , m_languageSetting(languageSetting)
{
    setObjectName(QStringLiteral("DlgOptions"));
    setProperty("testId", QStringLiteral("optionsDialog"));
    setWindowTitle(QStringLiteral("选项"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(640, 560);
    setMinimumSize(640, 560);

    QVBoxLayout *outer = UiKit::dialogColumn(this);

    QBoxLayout *headerRow = UiKit::addDialogBand(outer, UiKit::BandLayout::Row, {22, 16, 22, 16}, 14, 0,
                                                 QStringLiteral("DlgHeader"));
    auto *icon = new QLabel;
    icon->setPixmap(UiKit::makeIcon(IconId::Gear, QColor(0x1d, 0x4e, 0xd8), 40).pixmap(40, 40));
    icon->setFixedSize(40, 40);
    headerRow->addWidget(icon);
    auto *headerText = new QVBoxLayout;
    headerText->setSpacing(2);
    headerText->addWidget(makeDialogLabel(QStringLiteral("选项"), "DlgProduct"));
    QLabel *slogan = makeDialogLabel(QStringLiteral("配置 Corvale 的工具显示与界面语言。"), "DlgSlogan");
    slogan->setWordWrap(true);
    slogan->setMinimumWidth(420);
    headerText->addWidget(slogan);
    headerRow->addLayout(headerText);
    headerRow->addStretch(1);

    QBoxLayout *column = UiKit::addDialogBand(outer, UiKit::BandLayout::Column, {22, 16, 22, 12}, 10, 1);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(makeDialogLabel(QStringLiteral("显示的工具"), "DlgSection"));
    titleRow->addStretch(1);
    m_count = makeDialogLabel(QString(), "DlgSlogan");
    m_count->setProperty("testId", QStringLiteral("optCount"));
    titleRow->addWidget(m_count);
    column->addLayout(titleRow);

    auto *hintRow = new QHBoxLayout;
    hintRow->setSpacing(10);
    QLabel *hint = UiKit::makeHint(QStringLiteral("选择侧边栏中显示的工具。至少保留一个工具。"));
    hint->setMinimumWidth(160);
    hint->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    hintRow->addWidget(hint, 1);
    QPushButton *all = UiKit::makeLinkButton(QStringLiteral("全选"));
    all->setProperty("testId", QStringLiteral("optAll"));
    QPushButton *reset = UiKit::makeLinkButton(QStringLiteral("恢复默认"));
    reset->setProperty("testId", QStringLiteral("optReset"));
    // The default is every tool, so both tick all.
    connect(all, &QPushButton::clicked, this, [this] { setAllChecked(true); });
    connect(reset, &QPushButton::clicked, this, [this] { setAllChecked(true); });
    hintRow->addWidget(all);
    hintRow->addWidget(reset);
    column->addLayout(hintRow);

    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("OptionsPanel"));
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(14, 12, 14, 12);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(7);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // Two columns filled row by row; a divider takes a whole row before each group but the first.
    int row = 0;
    int col = 0;
    for (const ToolInfo &tool : toolCatalog()) {
        if (tool.dividerBefore && (row > 0 || col > 0)) {
            if (col == 1)
                ++row;
            QFrame *divider = UiKit::makeHLine();
            divider->setProperty("testId", QStringLiteral("optDivider_%1").arg(tool.id));
            grid->addWidget(divider, row, 0, 1, 2);
            ++row;
            col = 0;
        }
        auto *box = new QCheckBox;
        box->setObjectName(QStringLiteral("OptionsTool"));
        box->setProperty("testId", QStringLiteral("optTool_%1").arg(tool.id));
        box->setText(I18n::trTagged(box, tool.name, "cvI18nText"));
        box->setIcon(UiKit::makeIcon(tool.icon, QColor(0x64, 0x74, 0x8b), 16));
        box->setIconSize(QSize(16, 16));
        box->setMinimumHeight(28);
        box->setToolTip(I18n::trTagged(box, tool.description, "cvI18nToolTip"));
        box->setChecked(visibleTools.isEmpty() || visibleTools.contains(tool.id));
        connect(box, &QCheckBox::toggled, this, [this] { updateCount(); });
        grid->addWidget(box, row, col);
        m_toolBoxes.append(box);
        if (++col == 2) {
            col = 0;
            ++row;
        }
    }
    column->addWidget(panel);
    column->addWidget(UiKit::makeHLine());

    column->addWidget(makeDialogLabel(QStringLiteral("界面语言"), "DlgSection"));
    auto *languageRow = new QHBoxLayout;
    languageRow->setSpacing(10);
    languageRow->addWidget(UiKit::makeFieldLabel(QStringLiteral("语言")));
    m_language = UiKit::makeComboBox();
    m_language->setObjectName(QStringLiteral("OptionsLanguage"));
    m_language->setProperty("testId", QStringLiteral("optLanguage"));
    m_language->setProperty("cvI18nSkip", true);
    m_language->setMinimumWidth(210);
    for (const auto &choice : I18n::languageChoices())
        m_language->addItem(choice.second, choice.first);
    const int current = m_language->findData(languageSetting);
    m_language->setCurrentIndex(current >= 0 ? current : 0);
    languageRow->addWidget(m_language);
    languageRow->addStretch(1);
    column->addLayout(languageRow);
    column->addWidget(UiKit::makeHint(QStringLiteral("切换后立即生效，并在下次启动时保留。")));
    column->addStretch(1);

    QBoxLayout *footerRow = UiKit::addDialogBand(outer, UiKit::BandLayout::Row, {22, 0, 22, 16}, 8);
    m_warning = makeDialogLabel(QString(), "OptionsWarning");
    m_warning->setProperty("testId", QStringLiteral("optWarning"));
    footerRow->addWidget(m_warning);
    footerRow->addStretch(1);
    QPushButton *cancel = UiKit::makeGhostButton(QStringLiteral("取消"));
    cancel->setProperty("testId", QStringLiteral("optionsCancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    footerRow->addWidget(cancel);
    m_ok = UiKit::makePrimaryButton(QStringLiteral("确定"));
    m_ok->setProperty("testId", QStringLiteral("optionsOk"));
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    footerRow->addWidget(m_ok);

    updateCount();
}

QString DlgOptions::language() const
{
    // With no choices at all (no language loaded) the setting stays what it was.
    if (m_language->currentIndex() < 0)
        return m_languageSetting;
    return m_language->currentData().toString();
}

QStringList DlgOptions::visibleTools() const
{
    QStringList keys;
    const QVector<ToolInfo> &catalog = toolCatalog();
    for (int i = 0; i < m_toolBoxes.size() && i < catalog.size(); ++i)
        if (m_toolBoxes.at(i)->isChecked())
            keys << catalog.at(i).id;
    return keys;
}

void DlgOptions::setAllChecked(bool checked)
{
    for (QCheckBox *box : qAsConst(m_toolBoxes))
        box->setChecked(checked);
    updateCount();
}

void DlgOptions::updateCount()
{
    int ticked = 0;
    for (const QCheckBox *box : qAsConst(m_toolBoxes))
        ticked += box->isChecked() ? 1 : 0;
    const int total = m_toolBoxes.size();
    m_count->setText(I18n::trTagged(
        m_count, QStringLiteral("已显示 %1 / %2 个工具").arg(ticked).arg(total), "cvI18nText"));
    m_ok->setEnabled(ticked > 0);
    m_warning->setText(ticked == 0
                           ? I18n::trTagged(m_warning, QStringLiteral("至少需要显示一个工具。"), "cvI18nText")
                           : QString());
}
