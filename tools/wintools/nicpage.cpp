#include "nicpage.h"

#include "i18n.h"
#include "icons.h"
#include "niclistreader.h"
#include "uikit.h"
#include "uistate.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kGroup = QStringLiteral("nic");
constexpr int kColumns = 9;
constexpr int kMaxDns = 4;
constexpr int kToastMs = 1600;

QLineEdit *field(const QString &placeholder, const char *testId, int minimumWidth)
{
    QLineEdit *e = UiKit::makeLineEdit(placeholder);
    e->setProperty("testId", QLatin1String(testId));
    e->setMinimumWidth(minimumWidth);
    return e;
}

QString dashIfEmpty(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("-") : text;
}

QString statusText(const NicInfo &n)
{
    if (!n.enabled)
        return QStringLiteral("已禁用");
    if (n.up)
        return n.ip.isEmpty() ? QStringLiteral("无地址") : QStringLiteral("已连接");
    return QStringLiteral("未连接");
}

QColor statusColour(const NicInfo &n)
{
    if (!n.enabled)
        return QColor(QStringLiteral("#b45309"));
    if (n.up && !n.ip.isEmpty())
        return QColor(QStringLiteral("#15803d"));
    return QColor(QStringLiteral("#94a3b8"));
}

} // namespace

NicPage::NicPage(QWidget *parent)
    : QWidget(parent)
{
    qRegisterMetaType<QVector<NicInfo>>("QVector<NicInfo>");
    buildUi();
    updateButtons();
    updateCommandPreview();
    // After restoreState, once the event loop turns: the saved selection is the preferred id.
    QTimer::singleShot(0, this, [this] { refresh(selectedId); });
}

NicPage::~NicPage()
{
    // A read still running goes on without us; its result finds no receiver, and the reader and
    // the thread release themselves through their own connections.
    if (readerThread) {
        readerThread->quit();
        readerThread->wait(200);
    }
}

void NicPage::buildUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(10);

    // --- Adapter list
    auto *listCard = new UiKit::Card(QStringLiteral("网卡列表"));
    m_stateChip = UiKit::makeChip(QStringLiteral("就绪"), QStringLiteral("idle"));
    m_stateChip->setProperty("testId", QStringLiteral("nicState"));
    m_toggle = UiKit::makeGhostButton(QStringLiteral("禁用网卡"));
    m_toggle->setProperty("testId", QStringLiteral("nicToggle"));
    m_copy = UiKit::makeGhostButton(QStringLiteral("复制"));
    m_copy->setToolTip(QStringLiteral("复制选中网卡整行；双击或右键单元格可只复制 IP / MAC"));
    m_copy->setProperty("testId", QStringLiteral("nicCopy"));
    m_refresh = UiKit::makeGhostButton(QStringLiteral("刷新"));
    m_refresh->setIcon(UiKit::makeIcon(IconId::Nic, QColor(QStringLiteral("#475569")), 14));
    m_refresh->setProperty("testId", QStringLiteral("nicRefresh"));
    listCard->addHeaderWidget(m_stateChip);
    listCard->addHeaderWidget(m_toggle);
    listCard->addHeaderWidget(m_copy);
    listCard->addHeaderWidget(m_refresh);

    m_table = UiKit::makeTable({QStringLiteral("名称"), QStringLiteral("设备"), QStringLiteral("状态"),
                                QStringLiteral("方式"), QStringLiteral("IP 地址"), QStringLiteral("子网掩码"),
                                QStringLiteral("网关"), QStringLiteral("DNS"), QStringLiteral("MAC 地址")},
                               listCard);
    m_table->setProperty("testId", QStringLiteral("nicTable"));
    m_table->setToolTip(QStringLiteral("双击单元格复制该值，右键可选复制 IP / MAC / 整行"));
    m_table->setMinimumHeight(190);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView *header = m_table->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignCenter);
    for (int c = 0; c < kColumns; ++c) {
        if (QTableWidgetItem *item = m_table->horizontalHeaderItem(c))
            item->setTextAlignment(c == 0 ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter));
    }
    // Every column inside the card: DNS takes the spare width, and a narrow window elides the
    // widest cells first instead of hiding DNS and MAC behind a sideways scroll bar.
    UiKit::fitColumnsToViewport(m_table, 7);
    listCard->body()->addWidget(m_table);
    root->addWidget(listCard, 1);

    // --- Address settings
    auto *addressCard = new UiKit::Card(QStringLiteral("地址配置"));
    m_title = UiKit::makeHint(QStringLiteral("未选择网卡"));
    m_title->setWordWrap(false);
    addressCard->addHeaderWidget(m_title);

    m_mode = UiKit::makeComboBox();
    m_mode->addItem(QStringLiteral("静态地址"), false);
    m_mode->addItem(QStringLiteral("自动获取 (DHCP)"), true);
    m_mode->setMinimumWidth(168);
    m_mode->setProperty("testId", QStringLiteral("nicMode"));
    m_ip = field(QStringLiteral("192.168.1.100"), "nicIp", 124);
    m_mask = field(QStringLiteral("255.255.255.0"), "nicMask", 124);
    m_gateway = field(QStringLiteral("192.168.1.1"), "nicGateway", 116);
    m_dns = field(QStringLiteral("223.5.5.5, 8.8.8.8"), "nicDns", 240);

    // The rows wrap where the window is too narrow for the fields at their sizes.
    auto *row1 = new UiKit::FlowRow;
    row1->addGroup({UiKit::makeFieldLabel(QStringLiteral("配置方式")), m_mode});
    row1->addGroup({UiKit::makeFieldLabel(QStringLiteral("IP 地址")), m_ip}, 1);
    row1->addGroup({UiKit::makeFieldLabel(QStringLiteral("子网掩码")), m_mask}, 1);
    row1->addGroup({UiKit::makeFieldLabel(QStringLiteral("网关")), m_gateway}, 1);

    auto *row2 = new UiKit::FlowRow;
    row2->addGroup({UiKit::makeFieldLabel(QStringLiteral("DNS 服务器")), m_dns}, 1);
    QLabel *dnsHint = UiKit::makeHint(QStringLiteral("多个 DNS 用逗号或空格分隔，留空表示自动获取。"));
    dnsHint->setWordWrap(false);
    row2->addWidget(dnsHint);

    m_preview = new QLabel;
    m_preview->setObjectName(QStringLiteral("CommandPreview"));
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_preview->setWordWrap(true);
    m_preview->setProperty("testId", QStringLiteral("nicCommand"));

    m_apply = UiKit::makePrimaryButton(QStringLiteral("应用配置"));
    m_apply->setIcon(UiKit::makeIcon(IconId::Ok, QColor(QStringLiteral("#ffffff")), 14));
    m_apply->setMinimumWidth(112);
    m_apply->setProperty("testId", QStringLiteral("nicApply"));
    m_dhcpReset = UiKit::makeGhostButton(QStringLiteral("恢复 DHCP"));
    m_dhcpReset->setToolTip(QStringLiteral("改为自动获取地址，并清除静态 DNS"));
    m_dhcpReset->setProperty("testId", QStringLiteral("nicDhcpReset"));
    m_revert = UiKit::makeGhostButton(QStringLiteral("撤销修改"));
    m_revert->setToolTip(QStringLiteral("放弃编辑，恢复为当前系统配置"));
    m_revert->setProperty("testId", QStringLiteral("nicRevert"));
    m_status = UiKit::makeHint(QStringLiteral("选中网卡后可修改 IPv4 地址；修改会短暂断开该网卡。"));
    m_status->setWordWrap(true);

    auto *row3 = new UiKit::FlowRow;
    row3->addGroup({m_apply, m_dhcpReset, m_revert});
    row3->addWidget(m_status, 1);

    QVBoxLayout *body = addressCard->body();
    body->addLayout(row1);
    body->addLayout(row2);
    body->addWidget(m_preview);
    body->addLayout(row3);
    body->addWidget(UiKit::makeHint(NicBackend::adminHint()));
    root->addWidget(addressCard, 0);

    // --- Connections
    connect(m_refresh, &QPushButton::clicked, this, [this] { refresh(selectedId); });
    connect(m_toggle, &QPushButton::clicked, this, &NicPage::toggleAdapter);
    connect(m_copy, &QPushButton::clicked, this, &NicPage::copyRow);
    connect(m_table, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (!suppressSelection && row >= 0)
            selectAdapter(row);
    });
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        if (row >= 0)
            copyCell(row, column);
    });
    connect(m_table, &QWidget::customContextMenuRequested, this, &NicPage::showTableMenu);
    auto *copyShortcut = new QShortcut(QKeySequence::Copy, m_table);
    copyShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(copyShortcut, &QShortcut::activated, this, [this] {
        if (isValidRow(currentRow()) && m_table->currentColumn() >= 0)
            copyCell(currentRow(), m_table->currentColumn());
    });
    connect(m_mode, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { onModeChanged(); });
    for (QLineEdit *e : {m_ip, m_mask, m_gateway, m_dns})
        connect(e, &QLineEdit::textChanged, this, [this] { updateCommandPreview(); });
    connect(m_apply, &QPushButton::clicked, this, &NicPage::applyConfig);
    connect(m_dhcpReset, &QPushButton::clicked, this, &NicPage::resetToDhcp);
    connect(m_revert, &QPushButton::clicked, this, &NicPage::revertForm);
}

// --- Page state ------------------------------------------------------------------------------

void NicPage::saveState()
{
    UiState::writeValue(kGroup, QStringLiteral("service"), selectedId);
}

void NicPage::restoreState()
{
    selectedId = UiState::readString(kGroup, QStringLiteral("service"), QString());
    const int row = indexOfAdapter(selectedId);
    if (!adapters.isEmpty() && row >= 0) {
        selectRowSuppressed(row);
        selectAdapter(row);
    }
}

int NicPage::indexOfAdapter(const QString &id) const
{
    if (id.isEmpty())
        return -1;
    for (int i = 0; i < adapters.size(); ++i) {
        if (adapters.at(i).id == id)
            return i;
    }
    return -1;
}

bool NicPage::isValidRow(int row) const
{
    return row >= 0 && row < adapters.size();
}

int NicPage::currentRow() const
{
    return m_table->currentRow();
}

// Backend errors are Chinese source texts, one message a line (a tool's error, then the hint).
// Translated when set, so no Chinese shows in another language until the retranslation runs.
static QString trLines(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = I18n::tr(line);
    return lines.join(QLatin1Char('\n'));
}

void NicPage::setStatus(const QString &text)
{
    m_status->setText(trLines(text));
}

// --- Reading ---------------------------------------------------------------------------------

void NicPage::refresh(const QString &preferredId)
{
    if (busy || loading)
        return; // dropped, not queued
    setLoading(true);
    auto *reader = new NicListReader(preferredId);
    auto *thread = new QThread;
    reader->moveToThread(thread);
    readerThread = thread;
    connect(thread, &QThread::started, reader, &NicListReader::read);
    connect(reader, &NicListReader::finished, this, &NicPage::onListRead, Qt::QueuedConnection);
    connect(reader, &NicListReader::finished, thread, &QThread::quit);
    connect(reader, &NicListReader::finished, reader, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this] { readerThread = nullptr; });
    thread->start(QThread::InheritPriority);
}

void NicPage::onListRead(const QVector<NicInfo> &list, const QString &error, const QString &preferredId)
{
    if (!loading)
        return;
    setLoading(false);
    adapters = list;
    fillTable();
    if (!list.isEmpty()) {
        const QString target = !preferredId.isEmpty() ? preferredId : selectedId;
        int row = indexOfAdapter(target);
        for (int i = 0; row < 0 && i < adapters.size(); ++i) {
            if (!adapters.at(i).ip.isEmpty())
                row = i;
        }
        if (row < 0)
            row = 0;
        selectRowSuppressed(row);
        selectAdapter(row);
        UiKit::setChipState(m_stateChip, QStringLiteral("%1 个网卡").arg(adapters.size()),
                            QStringLiteral("info"));
        if (!error.isEmpty())
            setStatus(error);
    } else {
        selectedId.clear();
        UiKit::setTrText(m_title, QStringLiteral("未选择网卡"));
        updateButtons();
        UiKit::setChipState(m_stateChip, QStringLiteral("未找到网卡"), QStringLiteral("err"));
        setStatus(!error.isEmpty() ? error : QStringLiteral("没有读取到可用网卡。"));
    }
}

void NicPage::fillTable()
{
    suppressSelection = true;
    m_table->setRowCount(adapters.size());
    for (int r = 0; r < adapters.size(); ++r) {
        const NicInfo &n = adapters.at(r);
        QString nameTip = n.name;
        if (!n.device.isEmpty() && n.device != n.name)
            nameTip += QStringLiteral(" · %1").arg(n.device);
        QString deviceTip = n.device;
        if (!n.type.isEmpty() && n.type != n.device) {
            nameTip += QStringLiteral("\n%1").arg(n.type);
            deviceTip += QStringLiteral("\n%1").arg(n.type);
        }
        const QString texts[kColumns] = {n.name,
                                         dashIfEmpty(n.device),
                                         statusText(n),
                                         n.dhcp ? QStringLiteral("DHCP") : QStringLiteral("静态"),
                                         dashIfEmpty(n.ip),
                                         dashIfEmpty(n.mask),
                                         dashIfEmpty(n.gateway),
                                         dashIfEmpty(n.dns.join(QStringLiteral(", "))),
                                         dashIfEmpty(n.mac)};
        for (int c = 0; c < kColumns; ++c) {
            // Status and address mode are the program's texts; the rest is the adapter's own.
            QTableWidgetItem *item = c == 2 || c == 3 ? UiKit::makeTrItem(texts[c]) : new QTableWidgetItem(texts[c]);
            item->setToolTip(c == 0 ? nameTip : c == 1 ? deviceTip : texts[c]);
            item->setTextAlignment(c == 0 ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter));
            if (c == 2)
                item->setForeground(statusColour(n));
            m_table->setItem(r, c, item);
        }
    }
    suppressSelection = false;
    I18n::translateWidgetTree(m_table);
}

void NicPage::selectRowSuppressed(int row)
{
    suppressSelection = true;
    m_table->selectRow(row);
    m_table->setCurrentCell(row, 0);
    suppressSelection = false;
}

void NicPage::selectAdapter(int row)
{
    if (!isValidRow(row))
        return;
    if (row != currentRow())
        selectRowSuppressed(row);
    const NicInfo &n = adapters.at(row);
    selectedId = n.id;
    m_title->setText(QStringLiteral("%1 · %2").arg(n.name, dashIfEmpty(n.device)));
    updateButtons();
    fillForm();
    updateButtons();
    updateCommandPreview();
    if (n.enabled)
        setStatus(I18n::tr(QStringLiteral("当前方式：%1"))
                      .arg(n.dhcp ? I18n::tr(QStringLiteral("DHCP")) : I18n::tr(QStringLiteral("静态"))));
    else
        setStatus(I18n::tr(QStringLiteral("「%1」已禁用，启用后才能修改地址。")).arg(n.name));
}

void NicPage::fillForm()
{
    suppressSelection = true;
    const int row = currentRow();
    if (isValidRow(row)) {
        const NicInfo &n = adapters.at(row);
        m_mode->setCurrentIndex(n.dhcp ? 1 : 0);
        m_ip->setText(n.ip);
        m_mask->setText(n.mask);
        m_gateway->setText(n.gateway);
        m_dns->setText(n.dns.join(QStringLiteral(", ")));
    } else {
        for (QLineEdit *e : {m_ip, m_mask, m_gateway, m_dns})
            e->clear();
        m_mode->setCurrentIndex(1);
    }
    suppressSelection = false;
}

// --- Form ------------------------------------------------------------------------------------

void NicPage::onModeChanged()
{
    if (suppressSelection)
        return;
    if (!m_mode->currentData().toBool() && m_mask->text().trimmed().isEmpty())
        m_mask->setText(QStringLiteral("255.255.255.0"));
    updateButtons();
    updateCommandPreview();
}

QStringList NicPage::splitDnsList(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    QStringList out;
    for (const QString &part : text.split(separators, Qt::SkipEmptyParts)) {
        if (!out.contains(part) && out.size() < kMaxDns)
            out << part;
    }
    return out;
}

QString NicPage::shortenError(const QString &text, int n)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() <= n)
        return text;
    return lines.mid(0, n).join(QLatin1Char('\n')) + QStringLiteral("\n…");
}

NicAddressConfig NicPage::readForm() const
{
    NicAddressConfig c;
    c.dhcp = m_mode->currentData().toBool();
    c.ip = m_ip->text().trimmed();
    c.mask = m_mask->text().trimmed();
    c.gateway = m_gateway->text().trimmed();
    c.dns = splitDnsList(m_dns->text());
    return c;
}

bool NicPage::validateForm(NicAddressConfig *config, QString *error) const
{
    const NicAddressConfig c = readForm();
    QString e;
    if (!c.dhcp) {
        if (c.ip.isEmpty())
            e = QStringLiteral("请填写 IP 地址。");
        else if (!NicBackend::isValidIPv4(c.ip))
            e = QStringLiteral("IP 地址格式不正确。");
        else if (!NicBackend::isValidMask(c.mask))
            e = QStringLiteral("子网掩码不合法，应为 255.255.255.0 这类连续掩码。");
        else if (!c.gateway.isEmpty() && !NicBackend::isValidIPv4(c.gateway))
            e = QStringLiteral("网关地址格式不正确。");
    }
    for (int i = 0; e.isEmpty() && i < c.dns.size(); ++i) {
        if (!NicBackend::isValidAddress(c.dns.at(i)))
            e = QStringLiteral("DNS 地址格式不正确：%1").arg(c.dns.at(i));
    }
    if (error)
        *error = e;
    if (e.isEmpty() && config)
        *config = c;
    return e.isEmpty();
}

void NicPage::updateButtons()
{
    const int row = currentRow();
    const bool editable = isValidRow(row) && adapters.at(row).editable && adapters.at(row).enabled;
    const bool usable = editable && !busy && !loading;
    for (QWidget *w : std::initializer_list<QWidget *>{m_mode, m_dns, m_apply, m_dhcpReset, m_revert})
        w->setEnabled(usable);
    const bool staticMode = !m_mode->currentData().toBool();
    for (QWidget *w : std::initializer_list<QWidget *>{m_ip, m_mask, m_gateway})
        w->setEnabled(usable && staticMode);
    updateToggleButton();
}

void NicPage::updateToggleButton()
{
    const int row = currentRow();
    const bool acts = isValidRow(row) && adapters.at(row).editable;
    const bool enabled = !acts || adapters.at(row).enabled;
    UiKit::setTrText(m_toggle, enabled ? QStringLiteral("禁用网卡") : QStringLiteral("启用网卡"));
    m_toggle->setToolTip(I18n::tr(enabled ? QStringLiteral("禁用后该网卡停止工作，可用于临时断开网络")
                                          : QStringLiteral("启用后该网卡重新获取配置并恢复连接")));
    m_toggle->setIcon(UiKit::makeIcon(IconId::Power, QColor(enabled ? QStringLiteral("#b45309") : QStringLiteral("#15803d")),
                                      14));
    m_toggle->setEnabled(acts && !busy && !loading);
}

void NicPage::updateCommandPreview()
{
    if (suppressSelection)
        return;
    const int row = currentRow();
    const QString prefix = I18n::tr(QStringLiteral("命令：%1"));
    if (!isValidRow(row)) {
        UiKit::setTrText(m_preview, QStringLiteral("命令：选中网卡后显示将要执行的命令。"));
        return;
    }
    if (!adapters.at(row).enabled) {
        UiKit::setTrText(m_preview, QStringLiteral("命令：该网卡已禁用，启用后才能下发地址配置。"));
        return;
    }
    NicAddressConfig config;
    QString error;
    if (!validateForm(&config, &error)) {
        m_preview->setText(prefix.arg(trLines(error)));
        return;
    }
    const QVector<NicCommand> plan = NicBackend::buildAddressCommands(adapters.at(row).id, config, &error);
    if (plan.isEmpty()) {
        m_preview->setText(prefix.arg(trLines(error)));
        return;
    }
    QStringList lines;
    for (const NicCommand &c : plan)
        lines << c.display;
    m_preview->setText(prefix.arg(QLatin1Char('\n') + lines.join(QLatin1Char('\n'))));
}

void NicPage::setLoading(bool flag)
{
    loading = flag;
    for (QWidget *w : std::initializer_list<QWidget *>{m_refresh, m_copy, m_table})
        w->setEnabled(!flag);
    if (flag) {
        UiKit::setChipState(m_stateChip, QStringLiteral("读取中…"), QStringLiteral("warn"));
        if (adapters.isEmpty()) {
            suppressSelection = true;
            m_table->setRowCount(1);
            auto *item = UiKit::makeTrItem(QStringLiteral("读取中…"));
            item->setTextAlignment(int(Qt::AlignLeft | Qt::AlignVCenter));
            item->setForeground(QColor(QStringLiteral("#94a3b8")));
            m_table->setItem(0, 0, item);
            suppressSelection = false;
        }
    }
    updateButtons();
}

void NicPage::setBusy(bool flag)
{
    busy = flag;
    for (QWidget *w : std::initializer_list<QWidget *>{m_refresh, m_copy, m_table})
        w->setEnabled(!flag);
    const bool rowValid = isValidRow(currentRow());
    for (QWidget *w : std::initializer_list<QWidget *>{m_toggle, m_mode, m_ip, m_mask, m_gateway, m_dns, m_apply,
                                                       m_dhcpReset, m_revert})
        w->setEnabled(!flag && rowValid);
    if (!flag)
        updateButtons();
}

// --- Changes ---------------------------------------------------------------------------------

bool NicPage::confirm(const QString &title, bool warning, const QString &text, const QString &informative)
{
    QMessageBox box(this);
    box.setWindowTitle(title);
    box.setIcon(warning ? QMessageBox::Warning : QMessageBox::Question);
    box.setText(text);
    box.setInformativeText(informative);
    QPushButton *go = box.addButton(I18n::tr(QStringLiteral("继续")), QMessageBox::AcceptRole);
    box.addButton(I18n::tr(QStringLiteral("取消")), QMessageBox::RejectRole);
    box.setDefaultButton(go);
    box.exec();
    return box.clickedButton() == go;
}

bool NicPage::requireSelection(int row)
{
    if (isValidRow(row))
        return true;
    UiKit::setChipState(m_stateChip, QStringLiteral("未选择"), QStringLiteral("err"));
    setStatus(I18n::tr(QStringLiteral("请先选择一个网卡。")));
    return false;
}

void NicPage::applyConfig()
{
    const int row = currentRow();
    if (!requireSelection(row))
        return;
    NicAddressConfig config;
    QString error;
    if (!validateForm(&config, &error)) {
        UiKit::setChipState(m_stateChip, QStringLiteral("配置有误"), QStringLiteral("err"));
        setStatus(error);
        return;
    }
    const NicInfo n = adapters.at(row);
    const bool unchanged = config.dhcp == n.dhcp
                           && (config.dhcp || (config.ip == n.ip && config.mask == n.mask && config.gateway == n.gateway))
                           && config.dns == n.dns;
    if (unchanged) {
        UiKit::setChipState(m_stateChip, QStringLiteral("未变更"), QStringLiteral("info"));
        setStatus(I18n::tr(QStringLiteral("配置与当前一致，未执行命令。")));
        return;
    }
    if (!confirm(I18n::tr(QStringLiteral("修改网络配置")), false,
                 I18n::tr(QStringLiteral("即将修改「%1」的 IPv4 配置。")).arg(n.name),
                 I18n::tr(QStringLiteral("修改过程中该网卡会短暂断开，可能中断当前网络连接。是否继续？")))) {
        setStatus(I18n::tr(QStringLiteral("已取消，配置未修改。")));
        return;
    }
    setBusy(true);
    UiKit::setChipState(m_stateChip, QStringLiteral("应用中…"), QStringLiteral("warn"));
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = NicBackend::applyAddressConfig(n.id, config, &error);
    QGuiApplication::restoreOverrideCursor();
    setBusy(false);
    if (ok) {
        UiKit::setChipState(m_stateChip, QStringLiteral("已应用"), QStringLiteral("ok"));
        setStatus(I18n::tr(QStringLiteral("已应用「%1」的新配置，正在刷新网卡状态…")).arg(n.name));
        const QString id = n.id;
        QTimer::singleShot(900, this, [this, id] { refresh(id); });
    } else {
        UiKit::setChipState(m_stateChip, QStringLiteral("应用失败"), QStringLiteral("err"));
        setStatus(shortenError(error, 3));
    }
}

void NicPage::resetToDhcp()
{
    if (!isValidRow(currentRow()))
        return;
    m_mode->setCurrentIndex(1);
    m_dns->clear();
    updateButtons();
    updateCommandPreview();
    applyConfig();
}

void NicPage::revertForm()
{
    const int row = currentRow();
    if (!isValidRow(row))
        return;
    fillForm();
    updateButtons();
    updateCommandPreview();
    UiKit::setChipState(m_stateChip, QStringLiteral("%1 个网卡").arg(adapters.size()), QStringLiteral("info"));
    setStatus(I18n::tr(QStringLiteral("已恢复为「%1」的当前系统配置。")).arg(adapters.at(row).name));
}

void NicPage::toggleAdapter()
{
    const int row = currentRow();
    if (!requireSelection(row))
        return;
    const NicInfo n = adapters.at(row);
    const bool e = n.enabled;
    if (!confirm(I18n::tr(e ? QStringLiteral("禁用网卡") : QStringLiteral("启用网卡")), e,
                 I18n::tr(e ? QStringLiteral("即将禁用「%1」。") : QStringLiteral("即将启用「%1」。")).arg(n.name),
                 I18n::tr(e ? QStringLiteral("禁用后该网卡将停止工作，连在它上面的网络会立即中断。是否继续？")
                            : QStringLiteral("启用后该网卡会重新获取地址并恢复连接。是否继续？")))) {
        setStatus(I18n::tr(QStringLiteral("已取消，网卡状态未修改。")));
        return;
    }
    setBusy(true);
    UiKit::setChipState(m_stateChip, (e ? QStringLiteral("禁用中…") : QStringLiteral("启用中…")),
                        QStringLiteral("warn"));
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    const bool ok = NicBackend::setAdapterEnabled(n.id, !e, &error);
    QGuiApplication::restoreOverrideCursor();
    setBusy(false);
    if (ok) {
        UiKit::setChipState(m_stateChip, (e ? QStringLiteral("已禁用") : QStringLiteral("已启用")),
                            QStringLiteral("ok"));
        setStatus(I18n::tr(e ? QStringLiteral("已禁用「%1」，正在刷新网卡状态…") : QStringLiteral("已启用「%1」，正在刷新网卡状态…"))
                      .arg(n.name));
        const QString id = n.id;
        QTimer::singleShot(1200, this, [this, id] { refresh(id); });
    } else {
        UiKit::setChipState(m_stateChip, QStringLiteral("切换失败"), QStringLiteral("err"));
        setStatus(shortenError(error, 3));
    }
}

// --- Copying ---------------------------------------------------------------------------------

void NicPage::copyCell(int row, int column)
{
    if (!isValidRow(row) || column < 0 || column >= kColumns)
        return;
    const QTableWidgetItem *headerItem = m_table->horizontalHeaderItem(column);
    const QString header = headerItem ? headerItem->text() : QString();
    const QTableWidgetItem *item = m_table->item(row, column);
    const QString value = item ? item->text() : QString();
    if (value.isEmpty() || value == QLatin1String("-")) {
        UiKit::showToast(this, I18n::tr(QStringLiteral("「%1」没有值，未复制。")).arg(header), true, kToastMs);
        return;
    }
    QApplication::clipboard()->setText(value);
    UiKit::showToast(this, I18n::tr(QStringLiteral("已复制 %1：%2")).arg(header, value), false, kToastMs);
}

void NicPage::copyRow()
{
    const int row = currentRow();
    if (!isValidRow(row)) {
        setStatus(I18n::tr(QStringLiteral("请先选择一个网卡。")));
        return;
    }
    QStringList cells;
    for (int c = 0; c < kColumns; ++c) {
        const QTableWidgetItem *item = m_table->item(row, c);
        cells << (item ? item->text() : QString());
    }
    QApplication::clipboard()->setText(cells.join(QLatin1Char('\t')));
    UiKit::showToast(this, I18n::tr(QStringLiteral("已复制「%1」的网卡信息。")).arg(adapters.at(row).name), false, kToastMs);
}

void NicPage::showTableMenu(const QPoint &pos)
{
    const QModelIndex index = m_table->indexAt(pos);
    const int row = index.isValid() ? index.row() : -1;
    if (!isValidRow(row))
        return;
    if (row != currentRow())
        selectAdapter(row);
    QMenu menu(this);
    menu.addAction(I18n::tr(QStringLiteral("复制 IP 地址")), this, [this, row] { copyCell(row, 4); });
    menu.addAction(I18n::tr(QStringLiteral("复制 MAC 地址")), this, [this, row] { copyCell(row, 8); });
    menu.addAction(I18n::tr(QStringLiteral("复制整行")), this, [this] { copyRow(); });
    menu.addSeparator();
    QAction *toggle = menu.addAction(
        I18n::tr(adapters.at(row).enabled ? QStringLiteral("禁用网卡") : QStringLiteral("启用网卡")), this,
        [this] { toggleAdapter(); });
    toggle->setEnabled(!busy);
    menu.exec(m_table->viewport()->mapToGlobal(pos));
}
