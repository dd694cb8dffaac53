#include "secsgempage.h"

#include "hexutil.h"
#include "i18n.h"
#include "logsink.h"
#include "secsgemclient.h"
#include "uikit.h"
#include "uistate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextCursor>
#include <QVBoxLayout>

#include <utility>

namespace {

const QString kGroup = QStringLiteral("secs");
// The row's first cell keeps the message and its frame; the dump is built from them on demand.
const int kMessageRole = Qt::UserRole;
const int kRawRole = Qt::UserRole + 1;

struct MessageTemplate
{
    const char *name;
    int stream;
    int function;
    bool wBit;
};

const MessageTemplate kTemplates[SecsGemPage::kTemplateCount] = {
    {"S1F1  Are You There", 1, 1, true},
    {"S1F13 Establish Communication", 1, 13, true},
    {"S1F3  Selected Equipment Status", 1, 3, true},
    {"S1F17 Request ON-LINE", 1, 17, true},
    {"S1F15 Request OFF-LINE", 1, 15, true},
    {"S2F17 Date and Time Request", 2, 17, true},
    {"S2F41 Host Command Send", 2, 41, true},
    {"自定义消息", 0, 0, false},
};

QString cutDump(const QByteArray &bytes, int limit)
{
    if (bytes.size() <= limit)
        return UiKit::hexDump(bytes);
    return UiKit::hexDump(bytes.left(limit)) + QStringLiteral("\n… (+%1 B)").arg(bytes.size() - limit);
}

} // namespace

SecsGemPage::SecsGemPage(QWidget *parent)
    : QWidget(parent)
{
    buildUi();
    m_client = new SecsGemClient(this);
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setInterval(5000);

    connect(m_client, &SecsGemClient::stateChanged, this, &SecsGemPage::refreshUi);
    connect(m_client, &SecsGemClient::eventMessage, this, &SecsGemPage::onEventMessage);
    connect(m_client, &SecsGemClient::errorOccurred, this, &SecsGemPage::onClientError);
    connect(m_client, &SecsGemClient::frameLogged, this, &SecsGemPage::onFrameLogged);
    connect(&m_connectTimer, &QTimer::timeout, this, &SecsGemPage::onConnectTimeout);
    connect(m_table, &QTableWidget::itemClicked, this, &SecsGemPage::onMessageClicked);
    // Keyboard navigation selects rows too; each selection builds only that row's dump.
    connect(m_table, &QTableWidget::currentCellChanged, this, [this](int row) { showMessageDetail(row); });
    connect(m_connect, &QPushButton::clicked, this, &SecsGemPage::onConnectClicked);
    connect(m_disconnect, &QPushButton::clicked, this, &SecsGemPage::onDisconnectClicked);
    connect(m_select, &QPushButton::clicked, this, &SecsGemPage::onSelectClicked);
    connect(m_linktest, &QPushButton::clicked, this, &SecsGemPage::onLinktestClicked);
    connect(m_send, &QPushButton::clicked, this, &SecsGemPage::onSendClicked);
    connect(m_template, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &SecsGemPage::applyTemplate);
    connect(m_mode, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &SecsGemPage::onModeChanged);
    connect(m_autoReply, &QCheckBox::toggled, this, &SecsGemPage::onAutoReplyToggled);

    m_sink->append(UiKit::LogKind::SYS, QStringLiteral("SECS/GEM 工具就绪。主动模式连接设备，被动模式模拟 Host 等待设备接入。"));
    refreshUi();
    applyTemplate(0);
}

SecsGemPage::~SecsGemPage()
{
    // Whatever the engine still owes the page has nowhere to go now.
    disconnect(m_client, nullptr, this, nullptr);
    m_client->close();
}

void SecsGemPage::buildUi()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(10);

    // Connection card.
    auto *connCard = new UiKit::Card;
    connCard->setTitle(I18n::trTagged(connCard->titleLabel(), QStringLiteral("HSMS 连接"), I18n::TextKey));
    m_mode = UiKit::makeComboBox();
    m_mode->addItem(QStringLiteral("主动连接 (Active)"), 0);
    m_mode->addItem(QStringLiteral("被动监听 (Passive)"), 1);
    m_mode->setFixedWidth(156);
    m_mode->setProperty("testId", QStringLiteral("secsMode"));
    m_host = UiKit::makeLineEdit(QStringLiteral("设备 IP"));
    m_host->setText(QStringLiteral("127.0.0.1"));
    m_host->setMinimumWidth(160);
    m_host->setProperty("testId", QStringLiteral("secsHost"));
    m_port = UiKit::makeSpinBox(1, 65535, 5000);
    m_port->setFixedWidth(84);
    m_port->setProperty("testId", QStringLiteral("secsPort"));
    m_deviceId = UiKit::makeSpinBox(0, 65535, 0);
    m_deviceId->setFixedWidth(84);
    m_deviceId->setProperty("testId", QStringLiteral("secsDeviceId"));
    m_connect = UiKit::makePrimaryButton(QStringLiteral("连接"));
    m_connect->setMinimumWidth(100);
    m_connect->setProperty("testId", QStringLiteral("secsConnect"));
    m_disconnect = UiKit::makeGhostButton(QStringLiteral("断开"));
    m_disconnect->setEnabled(false);
    m_disconnect->setProperty("testId", QStringLiteral("secsDisconnect"));

    auto *row1 = new UiKit::FlowRow;
    row1->addGroup({UiKit::makeFieldLabel(QStringLiteral("模式")), m_mode});
    row1->addGroup({UiKit::makeFieldLabel(QStringLiteral("主机")), m_host}, 1);
    row1->addGroup({UiKit::makeFieldLabel(QStringLiteral("端口")), m_port});
    row1->addGroup({UiKit::makeFieldLabel(QStringLiteral("Device ID")), m_deviceId});
    row1->addGroup({m_connect, m_disconnect});
    connCard->body()->addLayout(row1);

    m_tcpChip = UiKit::makeChip(QStringLiteral("TCP 未连接"), QStringLiteral("idle"));
    m_tcpChip->setProperty("testId", QStringLiteral("secsTcpChip"));
    m_hsmsChip = UiKit::makeChip(QStringLiteral("未建立会话"), QStringLiteral("idle"));
    m_hsmsChip->setProperty("testId", QStringLiteral("secsHsmsChip"));
    m_peer = UiKit::makeHint(QStringLiteral("—"));
    m_peer->setProperty("testId", QStringLiteral("secsPeer"));
    m_autoReply = new QCheckBox(QStringLiteral("自动应答 S1F1 / S1F13 / S1F15 / S1F17"));
    m_autoReply->setChecked(true);
    auto *row2 = new QHBoxLayout;
    row2->setSpacing(8);
    row2->addWidget(m_tcpChip);
    row2->addWidget(m_hsmsChip);
    row2->addWidget(m_peer, 1);
    row2->addWidget(m_autoReply);
    connCard->body()->addLayout(row2);
    connCard->body()->addWidget(UiKit::makeHint(
        QStringLiteral("主动：Corvale 作为 Host 连接设备并发送 Select.req；被动：监听端口，由设备反向接入。")));
    outer->addWidget(connCard);

    // Send card.
    auto *sendCard = new UiKit::Card;
    sendCard->setTitle(I18n::trTagged(sendCard->titleLabel(), QStringLiteral("发送 SECS-II 消息"), I18n::TextKey));
    m_template = UiKit::makeComboBox();
    for (const MessageTemplate &t : kTemplates)
        m_template->addItem(QString::fromUtf8(t.name));
    m_template->setToolTip(QStringLiteral("选择常用消息模板"));
    m_template->setProperty("testId", QStringLiteral("secsTemplate"));
    m_stream = UiKit::makeSpinBox(1, 127, 1);
    m_stream->setFixedWidth(74);
    m_stream->setProperty("testId", QStringLiteral("secsStream"));
    m_function = UiKit::makeSpinBox(0, 255, 1);
    m_function->setFixedWidth(74);
    m_function->setProperty("testId", QStringLiteral("secsFunction"));
    m_wBit = new QCheckBox(QStringLiteral("W-bit（期待回复）"));
    m_wBit->setChecked(true);
    m_wBit->setProperty("testId", QStringLiteral("secsWBit"));
    m_body = new QPlainTextEdit;
    m_body->setObjectName(QStringLiteral("Code"));
    m_body->setPlaceholderText(QStringLiteral("例如 S1F13：01 02 41 07 43 6F 72 76 61 6C 65 ..."));
    m_body->setFixedHeight(150);
    m_body->setProperty("testId", QStringLiteral("secsBody"));
    m_send = UiKit::makePrimaryButton(QStringLiteral("发送消息"));
    m_send->setMinimumWidth(100);
    m_send->setEnabled(false);
    m_send->setProperty("testId", QStringLiteral("secsSend"));
    m_select = UiKit::makeGhostButton(QStringLiteral("Select"));
    m_select->setEnabled(false);
    m_select->setProperty("testId", QStringLiteral("secsSelect"));
    m_linktest = UiKit::makeGhostButton(QStringLiteral("Linktest"));
    m_linktest->setEnabled(false);
    m_linktest->setProperty("testId", QStringLiteral("secsLinktest"));

    sendCard->body()->addWidget(m_template);
    auto *sfRow = new QHBoxLayout;
    sfRow->setSpacing(8);
    sfRow->addWidget(UiKit::makeFieldLabel(QStringLiteral("Stream")));
    sfRow->addWidget(m_stream);
    sfRow->addWidget(UiKit::makeFieldLabel(QStringLiteral("Function")));
    sfRow->addWidget(m_function);
    sfRow->addSpacing(6);
    sfRow->addWidget(m_wBit);
    sfRow->addStretch();
    sendCard->body()->addLayout(sfRow);
    sendCard->body()->addWidget(UiKit::makeFieldLabel(QStringLiteral("消息体（SECS-II item 十六进制）")));
    sendCard->body()->addWidget(m_body);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_send);
    buttons->addWidget(m_select);
    buttons->addWidget(m_linktest);
    buttons->addStretch();
    sendCard->body()->addLayout(buttons);
    sendCard->body()->addWidget(UiKit::makeHint(QStringLiteral("消息体按 SECS-II 编码；模板会自动填充。发送前需完成 HSMS Select。")));
    sendCard->body()->addStretch();

    // Log and message card.
    auto *logCard = new UiKit::Card;
    auto *clear = UiKit::makeLinkButton(QStringLiteral("清空"));
    logCard->addHeaderWidget(clear);
    connect(clear, &QPushButton::clicked, this, &SecsGemPage::onClearClicked);
    m_tabs = new QTabWidget;
    m_log = new UiKit::LogView;
    m_log->setProperty("testId", QStringLiteral("secsLog"));
    // Event lines are longer than the log is wide at the default window size; dump rows fit.
    m_log->setLineWrapMode(QTextEdit::WidgetWidth);
    m_sink = new UiKit::LogSink(m_log, this);
    m_sink->setSkippedMessage(QStringLiteral("日志写入跟不上，已略过 %1 条报文日志的显示（消息表不受影响）。"));
    m_sink->setSliceBudget(kLogSliceMicros);
    m_tabs->addTab(m_log, QStringLiteral("通讯日志"));
    auto *messages = new QWidget;
    auto *messagesLayout = new QVBoxLayout(messages);
    messagesLayout->setContentsMargins(0, 6, 0, 0);
    messagesLayout->setSpacing(6);
    auto *vsplit = new QSplitter(Qt::Vertical);
    vsplit->setChildrenCollapsible(false);
    m_table = UiKit::makeTable({QStringLiteral("时间"), QStringLiteral("方向"), QStringLiteral("类型"), QStringLiteral("S/F"),
                                QStringLiteral("W"), QStringLiteral("SystemBytes"), QStringLiteral("长度")},
                               vsplit);
    // Columns 0-5 fit their contents. Letting the header do it on every change measures every
    // row per insert, which a burst of messages turns quadratic; one fit after a batch that
    // brought a longer text than any before is enough.
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_fitColumns.setSingleShot(true);
    m_fitColumns.setInterval(50);
    connect(&m_fitColumns, &QTimer::timeout, this, [this] {
        // Only the columns that got a longer text: each fit lays the table out again.
        for (int c = 0; c < kFittedColumns; ++c)
            if (std::exchange(m_widerColumns[c], false))
                m_table->resizeColumnToContents(c);
    });
    m_rowFlush.setSingleShot(true);
    m_rowFlush.setInterval(kRowFlushMs);
    connect(&m_rowFlush, &QTimer::timeout, this, &SecsGemPage::flushRows);
    m_table->setProperty("testId", QStringLiteral("secsMessageTable"));
    m_detail = new QPlainTextEdit;
    m_detail->setObjectName(QStringLiteral("Code"));
    m_detail->setReadOnly(true);
    m_detail->setPlaceholderText(QStringLiteral("点击消息查看逐字段解析与原始报文"));
    m_detail->setProperty("testId", QStringLiteral("secsDetail"));
    vsplit->addWidget(m_table);
    vsplit->addWidget(m_detail);
    vsplit->setSizes({300, 320});
    messagesLayout->addWidget(vsplit);
    m_tabs->addTab(messages, QStringLiteral("消息解析"));
    logCard->body()->addWidget(m_tabs, 1);

    auto *split = new QSplitter(Qt::Horizontal);
    split->setChildrenCollapsible(false);
    split->addWidget(sendCard);
    split->addWidget(logCard);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    UiKit::keepSplitRatio(split, {390, 720});
    outer->addWidget(split, 1);
}

// ---- status -------------------------------------------------------------------------------

void SecsGemPage::refreshUi()
{
    const bool connected = m_client->isConnected();
    const bool listening = m_client->isListening();
    const bool passive = m_mode->currentData().toInt() == 1;
    if (connected) {
        m_connecting = false;
        m_connectTimer.stop();
    }

    if (connected) {
        UiKit::setChipState(m_tcpChip, passive ? QStringLiteral("设备已接入") : QStringLiteral("TCP 已连接"), QStringLiteral("ok"));
        if (m_client->isSelected())
            UiKit::setChipState(m_hsmsChip, QStringLiteral("SELECTED"), QStringLiteral("ok"));
        else
            UiKit::setChipState(m_hsmsChip, QStringLiteral("待选择"), QStringLiteral("warn"));
        UiKit::setTrText(m_peer, QStringLiteral("对端 %1").arg(m_client->peerText()));
    } else if (listening) {
        UiKit::setChipState(m_tcpChip, QStringLiteral("监听中"), QStringLiteral("info"));
        UiKit::setChipState(m_hsmsChip, QStringLiteral("等待设备"), QStringLiteral("idle"));
        UiKit::setTrText(m_peer, QStringLiteral("被动监听 · 等待设备接入"));
    } else {
        UiKit::setChipState(m_tcpChip, QStringLiteral("TCP 未连接"), QStringLiteral("idle"));
        UiKit::setChipState(m_hsmsChip, QStringLiteral("未建立会话"), QStringLiteral("idle"));
        UiKit::setTrText(m_peer, m_connecting ? QStringLiteral("正在连接…") : QStringLiteral("—"));
    }

    if (connected)
        UiKit::setTrText(m_connect, QStringLiteral("断开"));
    else if (listening)
        UiKit::setTrText(m_connect, QStringLiteral("停止监听"));
    else if (m_connecting)
        UiKit::setTrText(m_connect, QStringLiteral("连接中…"));
    else
        UiKit::setTrText(m_connect, passive ? QStringLiteral("开始监听") : QStringLiteral("连接"));

    const bool idle = !connected && !listening && !m_connecting;
    m_mode->setEnabled(idle);
    m_port->setEnabled(idle);
    m_deviceId->setEnabled(idle);
    m_host->setEnabled(idle && !passive);
    m_autoReply->setEnabled(idle && passive);
    m_disconnect->setEnabled(connected || listening);
    m_select->setEnabled(connected);
    m_linktest->setEnabled(connected);
    m_send->setEnabled(m_client->isSelected());
}

// What the engine reports about received frames is the peer's doing: a flood of it may be
// thinned on screen like the frames themselves. Everything else is a page line, always shown.
void SecsGemPage::logLine(UiKit::LogKind kind, const QString &sourceText)
{
    if (m_client->isReportingReceived())
        m_sink->appendTraffic(1, 1, [kind, sourceText](UiKit::LogView &view) { view.append(kind, sourceText); });
    else
        m_sink->append(kind, sourceText);
}

void SecsGemPage::onEventMessage(const QString &level, const QString &text)
{
    UiKit::LogKind kind = UiKit::LogKind::INFO;
    if (level == QLatin1String("ok"))
        kind = UiKit::LogKind::OK;
    else if (level == QLatin1String("warn"))
        kind = UiKit::LogKind::WARN;
    else if (level == QLatin1String("err"))
        kind = UiKit::LogKind::ERR;
    logLine(kind, text);
}

void SecsGemPage::onClientError(const QString &message)
{
    logLine(UiKit::LogKind::ERR, message);
    // A failed connect is over: its timer must not report a timeout on top of the refusal.
    if (!m_client->isConnected()) {
        m_connecting = false;
        m_connectTimer.stop();
    }
    refreshUi();
}

// ---- buttons ------------------------------------------------------------------------------

void SecsGemPage::onConnectClicked()
{
    if (m_client->isConnected() || m_client->isListening()) {
        m_connecting = false;
        m_connectTimer.stop();
        m_client->close();
        m_sink->append(UiKit::LogKind::SYS, QStringLiteral("连接已关闭。"));
        return;
    }
    const bool passive = m_mode->currentData().toInt() == 1;
    m_client->setPassive(passive);
    m_client->setSessionId(quint16(m_deviceId->value()));
    m_client->setAutoReply(m_autoReply->isChecked());
    const auto port = quint16(m_port->value());
    if (passive) {
        m_sink->append(UiKit::LogKind::SYS, QStringLiteral("启动被动监听，端口 %1…").arg(port));
        m_client->listen(port);
        refreshUi();
        return;
    }
    const QString host = m_host->text().trimmed();
    if (host.isEmpty()) {
        m_host->setFocus();
        return;
    }
    m_connecting = true;
    m_connectTimer.start();
    refreshUi();
    m_client->connectToHost(host, port);
}

void SecsGemPage::onDisconnectClicked()
{
    m_connecting = false;
    m_connectTimer.stop();
    m_client->close();
    m_sink->append(UiKit::LogKind::SYS, QStringLiteral("会话已手动断开。"));
}

void SecsGemPage::onConnectTimeout()
{
    if (m_client->isConnected())
        return;
    m_connecting = false;
    m_client->close();
    m_sink->append(UiKit::LogKind::ERR, QStringLiteral("TCP 连接超时（5 秒）。"));
    refreshUi();
}

void SecsGemPage::onSelectClicked()
{
    m_client->setSessionId(quint16(m_deviceId->value()));
    m_client->sendSelectRequest();
}

void SecsGemPage::onLinktestClicked()
{
    m_client->sendLinktest();
}

void SecsGemPage::onSendClicked()
{
    if (!m_client->isSelected()) {
        m_sink->append(UiKit::LogKind::WARN, QStringLiteral("HSMS 尚未进入 SELECTED 状态，无法发送 SECS-II 消息。"));
        return;
    }
    bool ok = false;
    const QByteArray body = UiKit::parseHex(m_body->toPlainText(), &ok);
    if (!ok) {
        m_sink->append(UiKit::LogKind::ERR, QStringLiteral("消息体 HEX 格式无效。"));
        m_body->setFocus();
        return;
    }
    m_client->setSessionId(quint16(m_deviceId->value()));
    if (m_client->sendData(quint8(m_stream->value()), quint8(m_function->value()), body, m_wBit->isChecked()))
        m_tabs->setCurrentIndex(0);
}

void SecsGemPage::onModeChanged()
{
    const bool passive = m_mode->currentData().toInt() == 1;
    m_autoReply->setEnabled(passive);
    m_host->setEnabled(!passive);
    refreshUi();
}

void SecsGemPage::onAutoReplyToggled(bool checked)
{
    m_client->setAutoReply(checked);
}

void SecsGemPage::onClearClicked()
{
    m_sink->clear();
    m_pendingRows.clear();
    m_table->setRowCount(0);
    m_detail->clear();
}

// ---- templates ----------------------------------------------------------------------------

QByteArray SecsGemPage::templateBody(int index)
{
    switch (index) {
    case 1:
        return Secs::encodeList({Secs::encodeAscii(QStringLiteral("Corvale")), Secs::encodeAscii(QStringLiteral("1.0.0"))});
    case 2:
        return Secs::emptyList();
    case 6:
        return Secs::encodeList({Secs::encodeAscii(QStringLiteral("START")), Secs::emptyList()});
    default:
        return QByteArray();
    }
}

void SecsGemPage::applyTemplate(int index)
{
    if (index < 0 || index >= kTemplateCount - 1)
        return;
    const MessageTemplate &t = kTemplates[index];
    m_stream->setValue(t.stream);
    m_function->setValue(t.function);
    m_wBit->setChecked(t.wBit);
    m_body->setPlainText(UiKit::toHex(templateBody(index), true));
}

// ---- frames and messages ------------------------------------------------------------------

// Frames are traffic: queued as they are, formatted only when the sink writes them.
void SecsGemPage::onFrameLogged(bool tx, const Secs::HsmsMessage &message, const QByteArray &raw)
{
    const UiKit::LogKind kind = tx ? UiKit::LogKind::TX : UiKit::LogKind::RX;
    if (message.sType != 0) {
        m_sink->appendTraffic(1, 1, [kind, tx, message](UiKit::LogView &view) {
            view.appendRaw(kind, QStringLiteral("%1 %2 · SessionID=%3 · SysBytes=%4")
                                     .arg(tx ? QStringLiteral("TX") : QStringLiteral("RX"), Secs::sTypeName(message.sType))
                                     .arg(message.sessionId).arg(message.systemBytes));
        });
        return;
    }
    // The session chip follows the session state (refreshUi), not the arrival of data.
    const bool cut = raw.size() > kLogDumpBytes;
    const QByteArray shown = cut ? raw.left(kLogDumpBytes) : raw;
    m_sink->appendTraffic(cut ? 3 : 2, 1 + UiKit::LogSink::dumpRows(shown.size()) + (cut ? 1 : 0),
                          [kind, tx, message, shown, rawSize = raw.size()](UiKit::LogView &view) {
        view.appendRawWithDump(kind, QStringLiteral("%1 %2 · SessionID=%3 · SysBytes=%4 · %5 B")
                                         .arg(tx ? QStringLiteral("TX") : QStringLiteral("RX"), Secs::messageSummary(message))
                                         .arg(message.sessionId).arg(message.systemBytes).arg(message.body.size()),
                               shown);
        if (rawSize > shown.size())
            view.appendRaw(kind, QStringLiteral("… (+%1 B)").arg(rawSize - shown.size()));
    });
    appendMessageRow(tx, message, raw);
}

void SecsGemPage::appendMessageRow(bool tx, const Secs::HsmsMessage &message, const QByteArray &raw)
{
    if (int(m_pendingRows.size()) >= kMaxRows)
        m_pendingRows.pop_front();
    m_pendingRows.push_back({tx, message, raw, QTime::currentTime()});
    if (!m_rowFlush.isActive())
        m_rowFlush.start(kRowFlushMs);
}

// Rows go in a batch at a time, the oldest leaving first, until the slice is used up; the rest
// follows shortly after, so a reply owed meanwhile goes out first. The view scrolls once per slice.
void SecsGemPage::flushRows()
{
    if (m_pendingRows.empty())
        return;
    QElapsedTimer clock;
    clock.start();
    QFont bold = m_table->font();
    bold.setBold(true);
    bool wider = false;
    const int batchRows = 50;
    while (!m_pendingRows.empty() && (clock.nsecsElapsed() < kRowSliceNs)) {
        const int incoming = qMin(batchRows, int(m_pendingRows.size()));
        const int keep = qMax(0, qMin(m_table->rowCount(), kMaxRows - incoming));
        if (m_table->rowCount() > keep)
            m_table->model()->removeRows(0, m_table->rowCount() - keep);
        int row = m_table->rowCount();
        m_table->setRowCount(row + incoming);
        for (int i = 0; i < incoming; ++i, ++row) {
            const PendingRow p = std::move(m_pendingRows.front());
            m_pendingRows.pop_front();
            auto *time = new QTableWidgetItem(p.time.toString(QStringLiteral("HH:mm:ss.zzz")));
            time->setData(kMessageRole, QVariant::fromValue(p.message));
            time->setData(kRawRole, p.raw);
            m_table->setItem(row, 0, time);

            auto *dir = new QTableWidgetItem(p.tx ? QStringLiteral("TX") : QStringLiteral("RX"));
            dir->setForeground(QColor(p.tx ? QStringLiteral("#1d4ed8") : QStringLiteral("#15803d")));
            dir->setFont(bold);
            m_table->setItem(row, 1, dir);
            m_table->setItem(row, 2, new QTableWidgetItem(Secs::messageSummary(p.message)));
            m_table->setItem(row, 3, new QTableWidgetItem(QStringLiteral("S%1F%2").arg(p.message.stream()).arg(p.message.function)));
            auto *w = new QTableWidgetItem(p.message.wBit() ? QStringLiteral("1") : QStringLiteral("0"));
            w->setTextAlignment(Qt::AlignCenter);
            m_table->setItem(row, 4, w);
            m_table->setItem(row, 5, new QTableWidgetItem(QString::number(p.message.systemBytes)));
            m_table->setItem(row, 6, new QTableWidgetItem(QStringLiteral("%1 B").arg(p.message.body.size())));
            for (int c = 0; c < kFittedColumns; ++c) {
                const int chars = m_table->item(row, c)->text().size();
                if (chars > m_fittedChars[c]) {
                    m_fittedChars[c] = chars;
                    m_widerColumns[c] = wider = true;
                }
            }
        }
    }
    m_table->scrollToBottom();
    if (wider && !m_fitColumns.isActive())
        m_fitColumns.start();
    if (!m_pendingRows.empty())
        m_rowFlush.start(kRowResumeMs);
}

void SecsGemPage::onMessageClicked(QTableWidgetItem *item)
{
    if (item)
        showMessageDetail(item->row());
}

void SecsGemPage::showMessageDetail(int row)
{
    QTableWidgetItem *first = row >= 0 ? m_table->item(row, 0) : nullptr;
    if (!first || !first->data(kMessageRole).canConvert<Secs::HsmsMessage>())
        return;
    const auto message = first->data(kMessageRole).value<Secs::HsmsMessage>();
    m_detail->setPlainText(frameDumpText(message, first->data(kRawRole).toByteArray()));
    m_detail->moveCursor(QTextCursor::Start);
}

QString SecsGemPage::frameDumpText(const Secs::HsmsMessage &m, const QByteArray &raw)
{
    QStringList lines;
    lines << QStringLiteral("── HSMS HEADER ─────────────────────────");
    lines << QStringLiteral("Session ID  : %1 (0x%2)")
                 .arg(m.sessionId)
                 .arg(QString::number(m.sessionId, 16).rightJustified(4, QLatin1Char('0')).toUpper());
    lines << QStringLiteral("PType       : %1").arg(m.pType);
    lines << QStringLiteral("SType       : %1 (%2)").arg(m.sType).arg(Secs::sTypeName(m.sType));
    lines << QStringLiteral("SystemBytes : %1").arg(m.systemBytes);
    if (m.sType != 0) {
        lines << QString() << QStringLiteral("── CONTROL MESSAGE ─────────────────────")
              << I18n::tr(QStringLiteral("HSMS 控制报文，无 SECS-II 消息体。"));
        if (!m.body.isEmpty())
            lines << QStringLiteral("Body: %1").arg(UiKit::toHex(m.body, true));
    } else {
        lines << QStringLiteral("Stream      : %1").arg(m.stream());
        lines << QStringLiteral("Function    : %1").arg(m.function);
        lines << QStringLiteral("W-bit       : %1").arg(m.wBit() ? I18n::tr(QStringLiteral("1 (回复)")) : QStringLiteral("0"));
        lines << QStringLiteral("Body length : %1 B").arg(m.body.size());
        lines << QString() << QStringLiteral("── SECS-II BODY ────────────────────────");
        QString error;
        lines << Secs::renderBody(m.body, &error);
        if (!error.isEmpty())
            lines << I18n::tr(QStringLiteral("[解析错误] %1")).arg(error);
    }
    lines << QString() << QStringLiteral("── RAW FRAME (%1 B) ────────────────────").arg(raw.size());
    lines << cutDump(raw, kDetailDumpBytes);
    return lines.join(QLatin1Char('\n'));
}

// ---- state --------------------------------------------------------------------------------

void SecsGemPage::saveState()
{
    UiState::writeValue(kGroup, QStringLiteral("mode"), m_mode->currentIndex());
    UiState::writeValue(kGroup, QStringLiteral("host"), m_host->text());
    UiState::writeValue(kGroup, QStringLiteral("port"), m_port->value());
    UiState::writeValue(kGroup, QStringLiteral("deviceId"), m_deviceId->value());
    UiState::writeValue(kGroup, QStringLiteral("autoReply"), m_autoReply->isChecked());
    UiState::writeValue(kGroup, QStringLiteral("template"), m_template->currentIndex());
    UiState::writeValue(kGroup, QStringLiteral("stream"), m_stream->value());
    UiState::writeValue(kGroup, QStringLiteral("function"), m_function->value());
    UiState::writeValue(kGroup, QStringLiteral("wBit"), m_wBit->isChecked());
    UiState::writeValue(kGroup, QStringLiteral("bodyHex"), m_body->toPlainText());
}

void SecsGemPage::restoreState()
{
    const int mode = UiState::readInt(kGroup, QStringLiteral("mode"), m_mode->currentIndex());
    if (mode >= 0 && mode < m_mode->count())
        m_mode->setCurrentIndex(mode);
    const QString host = UiState::readString(kGroup, QStringLiteral("host"), m_host->text());
    if (!host.isEmpty())
        m_host->setText(host);
    m_port->setValue(UiState::readInt(kGroup, QStringLiteral("port"), m_port->value()));
    m_deviceId->setValue(UiState::readInt(kGroup, QStringLiteral("deviceId"), m_deviceId->value()));
    m_autoReply->setChecked(UiState::readBool(kGroup, QStringLiteral("autoReply"), m_autoReply->isChecked()));
    const int tpl = UiState::readInt(kGroup, QStringLiteral("template"), m_template->currentIndex());
    if (tpl >= 0 && tpl < m_template->count())
        m_template->setCurrentIndex(tpl);
    m_stream->setValue(UiState::readInt(kGroup, QStringLiteral("stream"), m_stream->value()));
    m_function->setValue(UiState::readInt(kGroup, QStringLiteral("function"), m_function->value()));
    m_wBit->setChecked(UiState::readBool(kGroup, QStringLiteral("wBit"), m_wBit->isChecked()));
    const QString body = UiState::readString(kGroup, QStringLiteral("bodyHex"), m_body->toPlainText());
    if (!body.isEmpty())
        m_body->setPlainText(body);
    refreshUi();
}
