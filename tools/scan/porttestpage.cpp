#include "porttestpage.h"

#include "i18n.h"
#include "scantable.h"
#include "uikit.h"
#include "uistate.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kGroup = QStringLiteral("porttest");

enum Column { HostColumn = 0, PortColumn, ServiceColumn, StatusColumn, TimeColumn, NoteColumn };

// Item data (the role ScanTable writes): the status of a row on its status cell, the target on its
// host and port cells, so the page never reads back the (translated) texts it shows.
constexpr int StatusRole = Qt::UserRole;
constexpr int TargetRole = Qt::UserRole;
// History items carry their entry on column 0.
constexpr int HostRole = Qt::UserRole + 1;
constexpr int PortsRole = Qt::UserRole + 2;
constexpr int TargetsRole = Qt::UserRole + 3;
constexpr int KeyRole = Qt::UserRole + 4;

// How long reported results may wait before they are shown.
constexpr int kFlushMs = 60;

const QColor kHostColour(QStringLiteral("#0f172a"));
const QColor kPortColour(QStringLiteral("#334155"));
const QColor kFaintColour(QStringLiteral("#94a3b8"));
const QColor kMutedColour(QStringLiteral("#64748b"));

QLineEdit *withTestId(QLineEdit *w, const char *id)
{
    w->setProperty("testId", QString::fromLatin1(id));
    return w;
}

} // namespace

PortTestPage::PortTestPage(QWidget *parent)
    : QWidget(parent)
{
    m_prober = new PortProber(this);
    m_flushTimer = new QTimer(this);
    m_flushTimer->setSingleShot(true);
    m_flushTimer->setInterval(kFlushMs);
    connect(m_flushTimer, &QTimer::timeout, this, &PortTestPage::flushResults);
    buildUi();
    connect(m_prober, &PortProber::probeReported, this, &PortTestPage::onProbeReported);
    connect(m_prober, &PortProber::finished, this, &PortTestPage::finishScan);
}

PortTestPage::~PortTestPage()
{
    // The prober first, while the widgets its reports would touch still stand.
    delete m_prober;
    m_prober = nullptr;
}

// ---- layout ----------------------------------------------------------------------------------

void PortTestPage::buildUi()
{
    auto *page = new QHBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(10);

    // History card
    auto *historyCard = new UiKit::Card(QStringLiteral("检测历史"));
    historyCard->setMinimumWidth(280);
    m_historyCountLabel = UiKit::makeHint(QString());
    m_historyCountLabel->setWordWrap(false);
    m_historyCountLabel->setProperty("testId", QStringLiteral("portHistoryCount"));
    m_historyClearButton = UiKit::makeLinkButton(QStringLiteral("清空"));
    m_historyClearButton->setToolTip(QStringLiteral("清空全部检测历史"));
    m_historyClearButton->setProperty("testId", QStringLiteral("portHistoryClear"));
    historyCard->addHeaderWidget(m_historyCountLabel);
    historyCard->addHeaderWidget(m_historyClearButton);

    m_historyEmptyLabel = UiKit::makeHint(QStringLiteral("还没有历史记录\n每次开始检测会自动记下主机和端口"));
    m_historyEmptyLabel->setAlignment(Qt::AlignCenter);
    // Wrapped hints take the card's width rather than widen it: the room goes to the target fields.
    m_historyEmptyLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_historyEmptyLabel->setProperty("testId", QStringLiteral("portHistoryEmpty"));
    m_historyTree = new QTreeWidget;
    m_historyTree->setColumnCount(2);
    m_historyTree->setHeaderHidden(true);
    m_historyTree->setRootIsDecorated(false);
    m_historyTree->setIndentation(0);
    m_historyTree->setUniformRowHeights(true);
    m_historyTree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_historyTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_historyTree->setTextElideMode(Qt::ElideRight);
    m_historyTree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_historyTree->setMinimumHeight(120);
    m_historyTree->header()->setStretchLastSection(true);
    m_historyTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_historyTree->hide();
    m_historyTree->setProperty("testId", QStringLiteral("portHistory"));
    historyCard->body()->addWidget(m_historyEmptyLabel, 1);
    historyCard->body()->addWidget(m_historyTree, 1);
    QLabel *historyHint = UiKit::makeHint(QStringLiteral("单击历史项填入主机与端口，双击直接开始检测"));
    historyHint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    historyCard->body()->addWidget(historyHint);
    page->addWidget(historyCard);

    auto *right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(10);
    page->addLayout(right, 1);

    // Target card
    auto *targetCard = new UiKit::Card(QStringLiteral("扫描目标"));
    m_hostEdit = withTestId(UiKit::makeLineEdit(QStringLiteral("192.168.1.20:8038 或 example.com")), "portHost");
    m_hostEdit->setText(QStringLiteral("127.0.0.1"));
    m_hostEdit->setMinimumWidth(230);
    m_hostEdit->setToolTip(I18n::trTagged(m_hostEdit,
                                          QStringLiteral("可直接写 ip:port，例如 192.168.1.20:8038；\n"
                                                         "也可写 192.168.1.20:80,443 或 192.168.1.20:8000-8010；\n"
                                                         "多个目标用分号分隔，粘贴多行会自动转成分号；\n"
                                                         "只写主机时端口取右侧端口框。"),
                                          I18n::ToolTipKey));
    m_portsEdit = withTestId(UiKit::makeLineEdit(QStringLiteral("80,443,8000-8010")), "portList");
    m_portsEdit->setText(QStringLiteral("22,80,443,502,3306,5000,8080"));
    m_portsEdit->setMinimumWidth(240);
    m_portsEdit->setToolTip(I18n::trTagged(m_portsEdit, QStringLiteral("主机里没写端口时使用这里的端口；支持逗号和范围。"),
                                           I18n::ToolTipKey));
    m_timeoutBox = UiKit::makeSpinBox(50, 10000, 800);
    m_timeoutBox->setSuffix(QStringLiteral(" ms"));
    m_timeoutBox->setFixedWidth(96);
    m_timeoutBox->setProperty("testId", QStringLiteral("portTimeout"));
    m_concurrencyBox = UiKit::makeSpinBox(PortProber::MinConcurrency, PortProber::MaxConcurrency,
                                          PortProber::DefaultConcurrency);
    m_concurrencyBox->setFixedWidth(78);
    m_concurrencyBox->setProperty("testId", QStringLiteral("portConcurrency"));

    // Wraps where the window is too narrow for the fields at their sizes.
    auto *fieldRow = new UiKit::FlowRow;
    fieldRow->addGroup({UiKit::makeFieldLabel(QStringLiteral("主机")), m_hostEdit}, 2);
    fieldRow->addGroup({UiKit::makeFieldLabel(QStringLiteral("端口")), m_portsEdit}, 1);
    fieldRow->addGroup({UiKit::makeFieldLabel(QStringLiteral("超时")), m_timeoutBox});
    fieldRow->addGroup({UiKit::makeFieldLabel(QStringLiteral("并发")), m_concurrencyBox});

    m_startButton = UiKit::makePrimaryButton(QStringLiteral("开始检测"));
    m_startButton->setProperty("testId", QStringLiteral("portStart"));
    m_stopButton = UiKit::makeGhostButton(QStringLiteral("停止"));
    m_stopButton->setEnabled(false);
    m_stopButton->setProperty("testId", QStringLiteral("portStop"));
    m_onlyOpenBox = new QCheckBox(QStringLiteral("仅显示开放"));
    m_onlyOpenBox->setProperty("testId", QStringLiteral("portOnlyOpen"));
    m_feedbackLabel = UiKit::makeHint(QString());
    m_feedbackLabel->setProperty("testId", QStringLiteral("portFeedback"));
    setFeedback(QStringLiteral("目标支持 192.168.1.20:8038；单个主机最多 %1 个目标。").arg(PortTargets::MaxTargets));

    auto *actionRow = new QHBoxLayout;
    actionRow->setSpacing(8);
    actionRow->addWidget(m_startButton);
    actionRow->addWidget(m_stopButton);
    actionRow->addWidget(m_onlyOpenBox);
    actionRow->addSpacing(8);
    actionRow->addWidget(m_feedbackLabel, 1);
    targetCard->body()->addLayout(fieldRow);
    targetCard->body()->addLayout(actionRow);
    right->addWidget(targetCard);

    // Result card
    auto *resultCard = new UiKit::Card(QStringLiteral("检测结果"));
    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(16);
    m_totalValue = ScanTable::makeStatTile(tiles, QStringLiteral("端口总数"), QStringLiteral("#0f172a"));
    m_openValue = ScanTable::makeStatTile(tiles, QStringLiteral("开放"), QStringLiteral("#15803d"));
    m_closedValue = ScanTable::makeStatTile(tiles, QStringLiteral("已关闭"), QStringLiteral("#64748b"));
    m_errorValue = ScanTable::makeStatTile(tiles, QStringLiteral("超时 / 错误"), QStringLiteral("#b45309"));
    m_totalValue->setProperty("testId", QStringLiteral("portSumTotal"));
    m_openValue->setProperty("testId", QStringLiteral("portSumOpen"));
    m_closedValue->setProperty("testId", QStringLiteral("portSumClosed"));
    m_errorValue->setProperty("testId", QStringLiteral("portSumError"));
    tiles->addStretch();
    m_timeLabel = UiKit::makeHint(QStringLiteral("总耗时 —"));
    m_timeLabel->setProperty("testId", QStringLiteral("portSumTime"));
    tiles->addWidget(m_timeLabel);

    m_table = UiKit::makeTable({QStringLiteral("主机"), QStringLiteral("端口"), QStringLiteral("服务"),
                                QStringLiteral("状态"), QStringLiteral("耗时"), QStringLiteral("说明")},
                               resultCard);
    m_table->setProperty("testId", QStringLiteral("portTable"));
    m_table->horizontalHeader()->resizeSection(NoteColumn, 280);
    ScanTable::keepColumnsFitted(m_table); // the note takes what is left
    m_table->setColumnHidden(HostColumn, true);
    resultCard->body()->addLayout(tiles);
    resultCard->body()->addWidget(m_table, 1);
    right->addWidget(resultCard, 1);

    connect(m_startButton, &QPushButton::clicked, this, &PortTestPage::startScan);
    connect(m_stopButton, &QPushButton::clicked, this, &PortTestPage::stopScan);
    connect(m_onlyOpenBox, &QCheckBox::toggled, this, &PortTestPage::applyOnlyOpen);
    connect(m_historyClearButton, &QPushButton::clicked, this, &PortTestPage::clearHistory);
    connect(m_hostEdit, &QLineEdit::returnPressed, this, &PortTestPage::startScan);
    connect(m_portsEdit, &QLineEdit::returnPressed, this, &PortTestPage::startScan);
    m_hostEdit->installEventFilter(this);
    connect(m_historyTree, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *item) { applyHistoryItem(item, false); });
    connect(m_historyTree, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item) { applyHistoryItem(item, true); });
    connect(m_historyTree, &QTreeWidget::customContextMenuRequested, this, &PortTestPage::showHistoryMenu);
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row) { copyTargetCell(row); });
    // The prober reads the value at every probe it starts, so a change during a run counts at once.
    connect(m_concurrencyBox, QOverload<int>::of(&QSpinBox::valueChanged), m_prober, &PortProber::setConcurrency);
    m_prober->setConcurrency(m_concurrencyBox->value());

    loadHistory();
}

void PortTestPage::setFeedback(const QString &source)
{
    UiKit::setTrText(m_feedbackLabel, source);
}

// ---- a run -----------------------------------------------------------------------------------

QVector<PortTarget> PortTestPage::buildTargets(QString *error, bool *explicitPorts, bool *truncated) const
{
    return PortTargets::buildTargets(m_hostEdit->text(), m_portsEdit->text(), error, explicitPorts, truncated);
}

void PortTestPage::startScan()
{
    if (m_prober->isRunning())
        return;
    QString error;
    bool explicitPorts = false;
    bool truncated = false;
    const QVector<PortTarget> targets = buildTargets(&error, &explicitPorts, &truncated);
    if (targets.isEmpty()) {
        (error.contains(QStringLiteral("端口")) ? m_portsEdit : m_hostEdit)->setFocus();
        setFeedback(error);
        return;
    }
    const PortRunSummary summary = PortTargets::summarize(targets, explicitPorts, m_hostEdit->text(), m_portsEdit->text());
    m_hostSummary = summary.hostSummary;
    m_portSummary = summary.portSummary;
    m_targetsText = summary.targetsText;

    m_pendingResults.clear();
    m_flushTimer->stop();
    m_rows.clear();
    m_table->setRowCount(0);
    m_total = targets.size();
    m_openCount = m_closedCount = m_timeoutCount = m_errorCount = 0;
    m_timeoutMs = m_timeoutBox->value();
    m_table->setColumnHidden(HostColumn, summary.hostCount == 1);

    addHistory(m_hostSummary, m_portSummary, m_targetsText, m_total);
    setRunning(true);
    m_scanClock.restart();

    const int limit = PortTargets::MaxTargets;
    if (summary.hostCount == 1)
        setFeedback(truncated ? QStringLiteral("正在检测 %1 个目标…（超出上限 %2，其余已略去）").arg(m_total).arg(limit)
                              : QStringLiteral("正在检测 %1 个目标…").arg(m_total));
    else
        setFeedback(truncated ? QStringLiteral("正在检测 %1 个主机 / %2 个目标…（超出上限 %3，其余已略去）")
                                    .arg(summary.hostCount)
                                    .arg(m_total)
                                    .arg(limit)
                              : QStringLiteral("正在检测 %1 个主机 / %2 个目标…").arg(summary.hostCount).arg(m_total));

    // All rows before the first probe; one layout pass for the lot.
    m_table->setRowCount(m_total);
    {
        const ScanTable::Batch batch(m_table);
        for (int i = 0; i < m_total; ++i) {
            appendWaitingRow(i, targets.at(i));
            m_rows.insert(PortTargets::rowKey(targets.at(i).host, targets.at(i).port), i);
        }
    }

    UiKit::setTrText(m_timeLabel, QStringLiteral("扫描中…"));
    updateSummary();
    m_prober->start(targets, m_timeoutMs);
}

void PortTestPage::appendWaitingRow(int row, const PortTarget &target)
{
    ScanTable::setCell(m_table, row, HostColumn, target.host, kHostColour, false, target.host);
    ScanTable::setCell(m_table, row, PortColumn, QString::number(target.port), kPortColour, false, target.port);
    ScanTable::setCell(m_table, row, ServiceColumn, PortTargets::serviceName(target.port), kFaintColour);
    ScanTable::setTranslatedCell(m_table, row, StatusColumn, PortTargets::statusText(int(PortTestStatus::Waiting)),
                                 kFaintColour, false, int(PortTestStatus::Waiting));
    ScanTable::setCell(m_table, row, TimeColumn, QStringLiteral("—"), kFaintColour);
    ScanTable::setCell(m_table, row, NoteColumn, QString());
}

void PortTestPage::onProbeReported(const PortProbeResult &result)
{
    switch (result.status) {
    case PortTestStatus::Open:
        ++m_openCount;
        break;
    case PortTestStatus::Closed:
        ++m_closedCount;
        break;
    case PortTestStatus::Timeout:
        ++m_timeoutCount;
        break;
    default:
        ++m_errorCount;
        break;
    }
    m_pendingResults.append(result);
    if (!m_flushTimer->isActive())
        m_flushTimer->start();
}

void PortTestPage::flushResults()
{
    m_flushTimer->stop();
    if (m_pendingResults.isEmpty())
        return;
    {
        const ScanTable::Batch batch(m_table);
        for (const PortProbeResult &r : qAsConst(m_pendingResults))
            setRowResult(r.host, r.port, r.status, r.elapsedMs, r.note);
    }
    m_pendingResults.clear();
    updateSummary();
}

void PortTestPage::setRowResult(const QString &host, int port, PortTestStatus status, qint64 elapsedMs,
                                const QString &note)
{
    const int row = m_rows.value(PortTargets::rowKey(host, port), -1);
    if (row < 0)
        return;
    const int s = int(status);
    ScanTable::setTranslatedCell(m_table, row, StatusColumn, PortTargets::statusText(s), statusColor(s),
                                 status == PortTestStatus::Open, s);
    if (status == PortTestStatus::Waiting)
        ScanTable::setCell(m_table, row, TimeColumn, QStringLiteral("—"), kFaintColour);
    else
        ScanTable::setCell(m_table, row, TimeColumn, QStringLiteral("%1 ms").arg(elapsedMs), kPortColour);
    ScanTable::setTranslatedCell(m_table, row, NoteColumn, note);
    if (m_onlyOpenBox->isChecked())
        m_table->setRowHidden(row, status != PortTestStatus::Open);
}

QColor PortTestPage::statusColor(int status)
{
    switch (PortTestStatus(status)) {
    case PortTestStatus::Waiting:
        return kFaintColour;
    case PortTestStatus::Open:
        return QColor(QStringLiteral("#15803d"));
    case PortTestStatus::Closed:
        return kMutedColour;
    case PortTestStatus::Timeout:
        return QColor(QStringLiteral("#b45309"));
    case PortTestStatus::Error:
        return QColor(QStringLiteral("#dc2626"));
    }
    return kMutedColour;
}

void PortTestPage::updateSummary()
{
    m_totalValue->setText(QString::number(m_total));
    m_openValue->setText(QString::number(m_openCount));
    m_closedValue->setText(QString::number(m_closedCount));
    m_errorValue->setText(QString::number(m_timeoutCount + m_errorCount));
}

void PortTestPage::setRunning(bool running)
{
    m_startButton->setEnabled(!running);
    m_stopButton->setEnabled(running);
}

void PortTestPage::finishScan()
{
    flushResults();
    setRunning(false);
    UiKit::setTrText(m_timeLabel, QStringLiteral("总耗时 %1 s").arg(m_scanClock.elapsed() / 1000.0, 0, 'f', 2));
    setFeedback(QStringLiteral("检测完成：%1 个目标，%2 个开放。").arg(m_total).arg(m_openCount));
    updateHistoryResult(m_openCount, m_total);
}

void PortTestPage::stopScan()
{
    if (!m_prober->isRunning())
        return;
    const QVector<PortProbeResult> cancelled = m_prober->stop();
    flushResults();
    for (const PortProbeResult &r : cancelled)
        setRowResult(r.host, r.port, r.status, r.elapsedMs, r.note);
    const bool onlyOpen = m_onlyOpenBox->isChecked();
    for (int row = 0; row < m_table->rowCount(); ++row) {
        QTableWidgetItem *status = m_table->item(row, StatusColumn);
        if (!status || status->data(StatusRole).toInt() != int(PortTestStatus::Waiting))
            continue;
        // Never probed: cut off by the stop, which the row tells apart from a failed probe.
        ScanTable::setTranslatedCell(m_table, row, StatusColumn, QStringLiteral("已取消"), kFaintColour, false,
                                     int(PortTestStatus::Error));
        ScanTable::setTranslatedCell(m_table, row, NoteColumn, QStringLiteral("扫描被手动停止"));
        if (onlyOpen)
            m_table->setRowHidden(row, true);
    }
    setRunning(false);
    UiKit::setTrText(m_timeLabel, QStringLiteral("已停止 · %1 s").arg(m_scanClock.elapsed() / 1000.0, 0, 'f', 2));
    setFeedback(QStringLiteral("扫描已停止。"));
    updateSummary();
    updateHistoryResult(m_openCount, m_total);
}

void PortTestPage::applyOnlyOpen()
{
    const bool onlyOpen = m_onlyOpenBox->isChecked();
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QTableWidgetItem *status = m_table->item(row, StatusColumn);
        if (!status)
            continue;
        m_table->setRowHidden(row, onlyOpen && status->data(StatusRole).toInt() != int(PortTestStatus::Open));
    }
}

void PortTestPage::copyTargetCell(int row)
{
    const QTableWidgetItem *port = m_table->item(row, PortColumn);
    if (!port)
        return;
    const QTableWidgetItem *host = m_table->item(row, HostColumn);
    const QString hostText = host ? host->data(TargetRole).toString() : m_hostEdit->text().trimmed();
    const QString text = PortTargets::formatHostPort(hostText, QString::number(port->data(TargetRole).toInt()));
    QApplication::clipboard()->setText(text);
    setFeedback(QStringLiteral("已复制 %1").arg(text));
}

bool PortTestPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_hostEdit && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste)) {
        static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
        const QString text = QApplication::clipboard()->text();
        if (!text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')))
            return QWidget::eventFilter(watched, event);
        QStringList lines;
        for (const QString &line : text.split(lineBreaks)) {
            const QString t = line.trimmed();
            if (!t.isEmpty())
                lines << t;
        }
        if (lines.isEmpty())
            return QWidget::eventFilter(watched, event);
        m_hostEdit->insert(lines.join(QStringLiteral("; ")));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void PortTestPage::changeEvent(QEvent *event)
{
    // History items are drawn by the page, not retranslated in place.
    if (event->type() == QEvent::LanguageChange && m_historyTree)
        refreshHistoryView();
    QWidget::changeEvent(event);
}

// ---- the history -----------------------------------------------------------------------------

void PortTestPage::addHistory(const QString &host, const QString &ports, const QString &targets, int total)
{
    if (host.isEmpty() || ports.isEmpty())
        return;
    const QString key = PortHistory::key(host, ports, targets);
    for (int i = 0; i < m_history.size(); ++i) {
        if (PortHistory::key(m_history.at(i)) == key) {
            m_history.removeAt(i);
            break;
        }
    }
    PortHistoryEntry entry;
    entry.host = host;
    entry.ports = ports;
    entry.targets = targets;
    entry.time = QDateTime::currentDateTime().toString(QStringLiteral("MM-dd HH:mm"));
    entry.total = total;
    m_history.prepend(entry);
    while (m_history.size() > PortHistory::MaxEntries)
        m_history.removeLast();
    refreshHistoryView();
    saveHistory();
}

void PortTestPage::updateHistoryResult(int open, int total)
{
    const QString key = PortHistory::key(m_hostSummary, m_portSummary, m_targetsText);
    for (PortHistoryEntry &e : m_history) {
        if (PortHistory::key(e) != key)
            continue;
        if (e.open != open || e.total != total) {
            e.open = open;
            e.total = total;
            refreshHistoryView();
            saveHistory();
        }
        return;
    }
}

void PortTestPage::refreshHistoryView()
{
    m_historyTree->clear();
    for (const PortHistoryEntry &e : qAsConst(m_history)) {
        auto *item = new QTreeWidgetItem(m_historyTree);
        // The summary of several hosts is the program's own text; a host as typed is shown as is.
        const bool severalHosts = e.host == PortTargets::hostCountText(e.host.section(QLatin1Char(' '), 0, 0).toInt());
        item->setText(0, severalHosts ? I18n::tr(e.host) : e.host);
        item->setText(1, e.ports);
        item->setForeground(0, kHostColour);
        item->setForeground(1, kMutedColour);
        QFont bold = item->font(0);
        bold.setBold(true);
        item->setFont(0, bold);
        item->setData(0, HostRole, e.host);
        item->setData(0, PortsRole, e.ports);
        item->setData(0, TargetsRole, e.targets);
        item->setData(0, KeyRole, PortHistory::key(e));
        const QString what = e.targets.isEmpty() ? QStringLiteral("%1:%2").arg(e.host, e.ports) : e.targets;
        const QString tip = I18n::tr(QStringLiteral("%1\n%2 · %3/%4 个目标开放"))
                                .arg(what, e.time, QString::number(e.open), QString::number(e.total));
        item->setToolTip(0, tip);
        item->setToolTip(1, tip);
    }
    const bool empty = m_history.isEmpty();
    m_historyTree->setVisible(!empty);
    m_historyEmptyLabel->setVisible(empty);
    m_historyClearButton->setEnabled(!empty);
    UiKit::setTrText(m_historyCountLabel, QStringLiteral("%1 条").arg(m_history.size()));
}

void PortTestPage::applyHistoryItem(QTreeWidgetItem *item, bool start)
{
    if (!item)
        return;
    const QString host = item->data(0, HostRole).toString();
    const QString ports = item->data(0, PortsRole).toString();
    const QString targets = item->data(0, TargetsRole).toString();
    if (host.isEmpty() || ports.isEmpty())
        return;
    if (!targets.isEmpty()) {
        m_hostEdit->setText(targets);
        m_portsEdit->clear();
        setFeedback(QStringLiteral("已填入历史：%1").arg(targets));
    } else {
        m_hostEdit->setText(host);
        m_portsEdit->setText(ports);
        setFeedback(QStringLiteral("已填入历史：%1 · %2").arg(host, ports));
    }
    if (start)
        startScan();
}

void PortTestPage::showHistoryMenu(const QPoint &pos)
{
    QTreeWidgetItem *item = m_historyTree->itemAt(pos);
    QMenu menu(this);
    QAction *fill = menu.addAction(I18n::tr(QStringLiteral("填入")));
    QAction *remove = menu.addAction(I18n::tr(QStringLiteral("删除这条")));
    menu.addSeparator();
    QAction *clear = menu.addAction(I18n::tr(QStringLiteral("清空")));
    fill->setEnabled(item);
    remove->setEnabled(item);
    clear->setEnabled(!m_history.isEmpty());
    const QAction *chosen = menu.exec(m_historyTree->viewport()->mapToGlobal(pos));
    if (!chosen)
        return;
    if (chosen == fill)
        applyHistoryItem(item, false);
    else if (chosen == remove)
        deleteHistoryItem(item);
    else if (chosen == clear)
        clearHistory();
}

void PortTestPage::deleteHistoryItem(QTreeWidgetItem *item)
{
    if (!item)
        return;
    const QString key = item->data(0, KeyRole).toString();
    for (int i = 0; i < m_history.size(); ++i) {
        if (PortHistory::key(m_history.at(i)) == key) {
            m_history.removeAt(i);
            break;
        }
    }
    refreshHistoryView();
    saveHistory();
    setFeedback(QStringLiteral("已删除该历史项。"));
}

void PortTestPage::clearHistory()
{
    if (m_history.isEmpty())
        return;
    m_history.clear();
    refreshHistoryView();
    saveHistory();
    setFeedback(QStringLiteral("检测历史已清空。"));
}

void PortTestPage::saveHistory()
{
    UiState::writeValue(kGroup, QStringLiteral("history"), PortHistory::toJson(m_history));
}

void PortTestPage::loadHistory()
{
    m_history = PortHistory::fromJson(UiState::readString(kGroup, QStringLiteral("history"), QString()));
    refreshHistoryView();
}

// ---- saved state -----------------------------------------------------------------------------

void PortTestPage::saveState()
{
    UiState::writeValue(kGroup, QStringLiteral("host"), m_hostEdit->text());
    UiState::writeValue(kGroup, QStringLiteral("ports"), m_portsEdit->text());
    UiState::writeValue(kGroup, QStringLiteral("timeout"), m_timeoutBox->value());
    UiState::writeValue(kGroup, QStringLiteral("concurrency"), m_concurrencyBox->value());
    UiState::writeValue(kGroup, QStringLiteral("onlyOpen"), m_onlyOpenBox->isChecked());
    saveHistory();
}

void PortTestPage::restoreState()
{
    loadHistory();
    const QString host = UiState::readString(kGroup, QStringLiteral("host"), QString());
    if (!host.isEmpty())
        m_hostEdit->setText(host);
    const QString ports = UiState::readString(kGroup, QStringLiteral("ports"), QString());
    if (!ports.isEmpty())
        m_portsEdit->setText(ports);
    m_timeoutBox->setValue(UiState::readInt(kGroup, QStringLiteral("timeout"), m_timeoutBox->value()));
    m_concurrencyBox->setValue(UiState::readInt(kGroup, QStringLiteral("concurrency"), m_concurrencyBox->value()));
    m_onlyOpenBox->setChecked(UiState::readBool(kGroup, QStringLiteral("onlyOpen"), m_onlyOpenBox->isChecked()));
}
