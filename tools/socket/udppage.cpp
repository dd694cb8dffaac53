#include "udppage.h"

#include "hexutil.h"
#include "i18n.h"
#include "logsink.h"
#include "stattile.h"
#include "udpbroadcast.h"
#include "uikit.h"
#include "uistate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHostInfo>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QNetworkInterface>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QUdpSocket>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

const QString kGroup = QStringLiteral("udp");
const QString kPresetSeparator = QStringLiteral(" · ");

// One readyRead handles at most this many datagrams; the rest wait for the next turn of the event
// loop (the socket signals again while any is pending), so a flood cannot freeze the window.
constexpr int kDatagramsPerRead = 256;
// The system's receive queue holds what arrives while the window is busy (the log writes in slices
// of up to 25 ms); its default of a few hundred small datagrams overflows within milliseconds on a
// busy link. The system caps the request at its own limit.
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;
// Socket-fed cells and tiles are shown at most this often, not once per datagram.
constexpr int kRefreshMs = 30;

QString peerKey(const QHostAddress &address, quint16 port)
{
    return QStringLiteral("%1:%2").arg(address.toString()).arg(port);
}

void setId(QWidget *w, const char *id)
{
    w->setProperty("testId", QString::fromLatin1(id));
}

} // namespace

UdpPage::UdpPage(QWidget *parent) : QWidget(parent)
{
    buildUi();
    rebuildTargetPresets();
    updateCounters();

    socket = new QUdpSocket(this);
    connect(socket, &QUdpSocket::readyRead, this, &UdpPage::onReadyRead);
    connect(socket, &QUdpSocket::connected, this, &UdpPage::onConnected);
    connect(socket, &QUdpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError e) { onSocketError(int(e)); });

    refreshTimer = new QTimer(this);
    refreshTimer->setSingleShot(true);
    refreshTimer->setInterval(kRefreshMs);
    connect(refreshTimer, &QTimer::timeout, this, &UdpPage::refreshPeerRows);

    connect(m_toggleButton, &QPushButton::clicked, this, &UdpPage::toggleConnection);
    connect(m_data.sendButton, &QPushButton::clicked, this, &UdpPage::sendDatagram);
    auto *sendShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    sendShortcut->setContext(Qt::WindowShortcut);
    connect(sendShortcut, &QShortcut::activated, this, &UdpPage::sendDatagram);
    connect(m_usePeerButton, &QPushButton::clicked, this, &UdpPage::useSelectedPeer);
    connect(m_clearPeersButton, &QPushButton::clicked, this, &UdpPage::clearPeers);
    connect(m_peerTable, &QTableWidget::cellDoubleClicked, this, [this] { useSelectedPeer(); });
    connect(m_broadcastBox, &QCheckBox::toggled, this, [this] { applyBroadcastOption(); });
    connect(m_endpoint.modeCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { applyMode(true); });

    applyMode(false);
}

UdpPage::~UdpPage()
{
    // No handler may run into a page that is half destroyed.
    socket->disconnect(this);
    socket->close();
}

void UdpPage::buildUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(10);

    // Settings card
    m_settingsCard = new UiKit::Card(QStringLiteral("绑定设置"));
    m_endpoint.addModeCombo(m_settingsCard, QStringLiteral("udpMode"));

    // Wraps where the window is too narrow for the fields at their sizes.
    auto *row = new UiKit::FlowRow;
    m_endpoint.makeAddressCombo(QStringLiteral("udpAddress"), SocketEndpoint::LoopbackRule::SkipEveryLoopback);
    m_endpoint.makeHostEdit(QStringLiteral("远端 IP 或主机名，例如 192.168.0.10"), QStringLiteral("udpHost"));
    row->addGroup({UiKit::makeFieldLabel(QStringLiteral("地址")), m_endpoint.addressCombo, m_endpoint.hostEdit}, 1);
    m_endpoint.portSpin = UiKit::makeSpinBox(0, 65535, 9001);
    m_endpoint.portSpin->setFixedWidth(92);
    m_endpoint.portSpin->setSpecialValueText(QStringLiteral("自动"));
    m_endpoint.portSpin->setToolTip(QStringLiteral("本地监听端口，0 表示由系统分配临时端口"));
    setId(m_endpoint.portSpin, "udpPort");
    row->addGroup({UiKit::makeFieldLabel(QStringLiteral("端口")), m_endpoint.portSpin});
    m_shareBox = new QCheckBox(QStringLiteral("端口复用"));
    m_shareBox->setToolTip(QStringLiteral("允许多个程序绑定同一端口，常用于设备发现协议"));
    setId(m_shareBox, "udpShare");
    row->addWidget(m_shareBox);
    m_toggleButton = UiKit::makePrimaryButton(QStringLiteral("开始监听"));
    m_toggleButton->setMinimumWidth(98);
    setId(m_toggleButton, "udpToggle");
    m_stateChip = UiKit::makeChip(QStringLiteral("未绑定"), QStringLiteral("idle"));
    setId(m_stateChip, "udpState");
    row->addGroup({m_toggleButton, m_stateChip});
    m_hint = UiKit::makeHint(QStringLiteral("UDP 无连接，绑定端口后即可接收广播与单播报文。"));
    m_hint->setMinimumWidth(240);
    row->addWidget(m_hint, 1);
    m_settingsCard->body()->addLayout(row);
    root->addWidget(m_settingsCard);

    auto *splitter = new QSplitter(Qt::Horizontal);
    splitter->setChildrenCollapsible(false);

    // Peer card
    m_peersCard = new UiKit::Card(QStringLiteral("对端来源"));
    m_peerTable = UiKit::makeTable({QStringLiteral("地址"), QStringLiteral("收包"), QStringLiteral("字节"),
                                    QStringLiteral("末次")},
                                   m_peersCard);
    m_peerTable->setToolTip(QStringLiteral("双击一行可把该来源填入发送目标"));
    setId(m_peerTable, "udpPeers");
    QHeaderView *hh = m_peerTable->horizontalHeader();
    hh->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c <= 3; ++c)
        hh->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    hh->setStretchLastSection(false);
    m_peersCard->body()->addWidget(m_peerTable);
    auto *buttons = new QHBoxLayout;
    m_usePeerButton = UiKit::makeGhostButton(QStringLiteral("用作发送目标"));
    setId(m_usePeerButton, "udpUsePeer");
    m_clearPeersButton = UiKit::makeGhostButton(QStringLiteral("清空列表"));
    setId(m_clearPeersButton, "udpClearPeers");
    buttons->addWidget(m_usePeerButton);
    buttons->addWidget(m_clearPeersButton);
    buttons->addStretch();
    m_peersCard->body()->addLayout(buttons);
    const QList<QLabel *> stats =
        addStatTileRow(m_peersCard->body(), {{QStringLiteral("对端数"), QStringLiteral("udpStatPeers")},
                                             {QStringLiteral("接收字节"), QStringLiteral("udpStatRx")},
                                             {QStringLiteral("发送字节"), QStringLiteral("udpStatTx")},
                                             {QStringLiteral("收/发报文"), QStringLiteral("udpStatPackets")}});
    m_statPeers = stats.at(0);
    m_statRx = stats.at(1);
    m_statTx = stats.at(2);
    m_statPackets = stats.at(3);
    splitter->addWidget(m_peersCard);

    // Data card
    m_data = SocketDataCard::create(this, QStringLiteral("udp"));
    setId(m_data.log, "udpLog");
    setId(m_data.hexBox, "udpHex");
    setId(m_data.crlfBox, "udpCrlf");

    auto *sendBox = new QVBoxLayout;
    sendBox->setSpacing(6);
    auto *targetRow = new UiKit::FlowRow;
    m_targetLabel = UiKit::makeFieldLabel(QStringLiteral("目标"));
    m_targetCombo = UiKit::makeComboBox();
    m_targetCombo->setEditable(true);
    m_targetCombo->setInsertPolicy(QComboBox::NoInsert);
    m_targetCombo->lineEdit()->setPlaceholderText(QStringLiteral("目标 IP 或主机名"));
    m_targetCombo->setMinimumWidth(190); // with its port on one line even in a narrow pane
    setId(m_targetCombo, "udpTargetAddress");
    m_colonLabel = new QLabel(QStringLiteral(":"));
    m_targetPortSpin = UiKit::makeSpinBox(1, 65535, 9001);
    m_targetPortSpin->setFixedWidth(92);
    setId(m_targetPortSpin, "udpTargetPort");
    targetRow->addGroup({m_targetLabel, m_targetCombo, m_colonLabel, m_targetPortSpin}, 1);
    m_peerHint = UiKit::makeHint(QString());
    setId(m_peerHint, "udpPeerHint");
    targetRow->addWidget(m_peerHint, 1);
    targetRow->addWidget(m_data.sendButton);
    sendBox->addLayout(targetRow);
    sendBox->addWidget(m_data.sendEdit);
    auto *options = new UiKit::FlowRow(12, 6);
    m_broadcastBox = new QCheckBox(QStringLiteral("允许广播"));
    m_broadcastBox->setChecked(true);
    m_broadcastBox->setToolTip(QStringLiteral("发送到 255.255.255.255 或子网广播地址时需要开启"));
    setId(m_broadcastBox, "udpBroadcast");
    m_echoBox = new QCheckBox(QStringLiteral("自动回显"));
    m_echoBox->setToolTip(QStringLiteral("收到报文后把同样内容发回来源地址，用于链路自检"));
    setId(m_echoBox, "udpEcho");
    options->addWidget(m_data.hexBox);
    options->addWidget(m_data.crlfBox);
    options->addWidget(m_broadcastBox);
    options->addWidget(m_echoBox);
    options->addStretch();
    m_autoBindHint = new QLabel(QStringLiteral("未绑定时自动绑定"));
    m_autoBindHint->setObjectName(QStringLiteral("Hint"));
    m_autoBindHint->setWordWrap(false);
    options->addWidget(m_autoBindHint);
    sendBox->addLayout(options);
    m_data.card->body()->addLayout(sendBox);
    splitter->addWidget(m_data.card);

    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    UiKit::keepSplitRatio(splitter, {386, 714});
    root->addWidget(splitter, 1);
}

bool UdpPage::isClientMode() const
{
    return m_endpoint.isClientMode();
}

bool UdpPage::isBound() const
{
    return socket->state() == QAbstractSocket::BoundState;
}

void UdpPage::setChip(const QString &text, const QString &state)
{
    UiKit::setChipState(m_stateChip, text, state);
}

void UdpPage::applyMode(bool announce)
{
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->abort();
    connectedAnnounced = false;
    connectPending = false;

    const bool client = isClientMode();
    m_endpoint.addressCombo->setVisible(!client);
    m_shareBox->setVisible(!client);
    m_targetLabel->setVisible(!client);
    m_targetCombo->setVisible(!client);
    m_colonLabel->setVisible(!client);
    m_targetPortSpin->setVisible(!client);
    m_autoBindHint->setVisible(!client);
    m_usePeerButton->setVisible(!client);
    m_clearPeersButton->setVisible(!client);
    m_endpoint.hostEdit->setVisible(client);
    m_peerHint->setVisible(client);

    m_settingsCard->setTitle(I18n::trTagged(m_settingsCard->titleLabel(),
                                            client ? QStringLiteral("连接设置") : QStringLiteral("绑定设置"),
                                            "cvI18nText"));
    m_peersCard->setTitle(I18n::trTagged(m_peersCard->titleLabel(),
                                         client ? QStringLiteral("连接状态") : QStringLiteral("对端来源"),
                                         "cvI18nText"));
    UiKit::setTrHeader(m_peerTable, 0, client ? QStringLiteral("对端") : QStringLiteral("地址"));

    if (client) {
        m_endpoint.portSpin->setSpecialValueText(QString());
        m_endpoint.portSpin->setMinimum(1);
    } else {
        m_endpoint.portSpin->setMinimum(0);
        m_endpoint.portSpin->setSpecialValueText(QStringLiteral("自动"));
    }

    m_endpoint.modeCombo->setEnabled(true);
    m_endpoint.addressCombo->setEnabled(true);
    m_endpoint.hostEdit->setEnabled(true);
    m_endpoint.portSpin->setEnabled(true);
    m_shareBox->setEnabled(true);

    UiKit::setTrText(m_toggleButton, client ? QStringLiteral("连接") : QStringLiteral("开始监听"));
    setChip(client ? QStringLiteral("未连接") : QStringLiteral("未绑定"), QStringLiteral("idle"));
    UiKit::setTrText(m_hint, client ? QStringLiteral("连接到远端 UDP 服务后即可收发数据。")
                           : QStringLiteral("UDP 无连接，绑定端口后即可接收广播与单播报文。"));

    updatePeerHint();
    forgetPeers();
    totalRx = totalTx = rxPackets = txPackets = 0;
    updateCounters();
    I18n::translateWidgetTree(this);
    m_data.logMode(client, announce, QStringLiteral("UDP 收发就绪：先绑定本地端口，再向目标地址发送数据报。"));
}

void UdpPage::toggleConnection()
{
    if (isClientMode()) {
        if (socket->state() == QAbstractSocket::ConnectedState)
            disconnectPeer();
        else
            connectToPeer();
    } else {
        if (isBound())
            unbindSocket();
        else
            bindSocket(true);
    }
}

// ---- server mode ----------------------------------------------------------------------------

bool UdpPage::bindSocket(bool announce)
{
    const QString addressText = m_endpoint.addressCombo->currentData().toString();
    const QHostAddress address(addressText);
    if (address.isNull()) {
        setChip(QStringLiteral("地址无效"), QStringLiteral("err"));
        return false;
    }
    if (isBound())
        socket->close();
    const QAbstractSocket::BindMode mode = m_shareBox->isChecked()
                                               ? (QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)
                                               : QAbstractSocket::DefaultForPlatform;
    if (!socket->bind(address, quint16(m_endpoint.portSpin->value()), mode)) {
        setChip(QStringLiteral("绑定失败"), QStringLiteral("err"));
        UiKit::setTrText(m_hint, socket->errorString());
        m_data.sink->append(UiKit::LogKind::ERR, QStringLiteral("绑定 %1:%2 失败：%3")
                                                     .arg(addressText, QString::number(m_endpoint.portSpin->value()), socket->errorString()));
        return false;
    }
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kReceiveBufferBytes);
    const quint16 port = socket->localPort();
    if (m_endpoint.portSpin->value() == 0)
        m_endpoint.portSpin->setValue(port); // the system's choice stays visible
    if (announce) {
        totalRx = totalTx = rxPackets = txPackets = 0;
        m_data.sink->appendSeparator(QStringLiteral("绑定 UDP %1:%2").arg(addressText, QString::number(port)));
    }
    applyBroadcastOption();
    setChip(QStringLiteral("监听中"), QStringLiteral("ok"));
    UiKit::setTrText(m_toggleButton, QStringLiteral("停止监听"));
    m_endpoint.addressCombo->setEnabled(false);
    m_endpoint.portSpin->setEnabled(false);
    m_shareBox->setEnabled(false);
    // Two whole texts rather than one with a filled-in ending: a filled-in piece is not translated.
    UiKit::setTrText(m_hint, (m_broadcastBox->isChecked() ? QStringLiteral("正在监听 UDP %1:%2，已允许广播")
                                                 : QStringLiteral("正在监听 UDP %1:%2"))
                        .arg(addressText, QString::number(port)));
    m_data.sink->append(UiKit::LogKind::OK, QStringLiteral("UDP 端口 %1 已绑定，等待数据报。").arg(port));
    updateCounters();
    return true;
}

void UdpPage::unbindSocket()
{
    socket->close();
    UiKit::setTrText(m_toggleButton, QStringLiteral("开始监听"));
    m_endpoint.addressCombo->setEnabled(true);
    m_endpoint.portSpin->setEnabled(true);
    m_shareBox->setEnabled(true);
    setChip(QStringLiteral("未绑定"), QStringLiteral("idle"));
    UiKit::setTrText(m_hint, QStringLiteral("监听已停止，端口已释放。"));
    m_data.sink->appendSeparator(QStringLiteral("停止监听"));
}

QString UdpPage::targetHost() const
{
    QString text = m_targetCombo->currentText().trimmed();
    const int at = text.indexOf(kPresetSeparator);
    if (at > 0)
        text = text.left(at).trimmed();
    return text;
}

// text is "<address> · <label>" written whole, so the language files can translate it.
void UdpPage::addTargetPreset(const QString &address, const QString &text)
{
    m_targetCombo->addItem(text, address);
}

void UdpPage::rebuildTargetPresets()
{
    m_targetCombo->clear();
    addTargetPreset(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1 · 本机回环"));
    for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            addTargetPreset(a.toString(), QStringLiteral("%1 · 本机").arg(a.toString()));
    }
    addTargetPreset(QStringLiteral("255.255.255.255"), QStringLiteral("255.255.255.255 · 全局广播"));
    const QHostAddress global(QHostAddress::Broadcast);
    for (const QNetworkInterface &nic : QNetworkInterface::allInterfaces()) {
        const auto flags = nic.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : nic.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const QHostAddress broadcast = entry.broadcast();
            if (broadcast.isNull() || broadcast == global)
                continue;
            addTargetPreset(broadcast.toString(),
                            QStringLiteral("%1 · %2 网段广播").arg(broadcast.toString(), entry.ip().toString()));
        }
    }
    m_targetCombo->setCurrentIndex(0);
    m_targetPortSpin->setValue(m_endpoint.portSpin->value() > 0 ? m_endpoint.portSpin->value() : 9001);
}

void UdpPage::useSelectedPeer()
{
    const int row = m_peerTable->currentRow();
    const QTableWidgetItem *item = row >= 0 ? m_peerTable->item(row, 0) : nullptr;
    if (!item) {
        m_data.sink->append(UiKit::LogKind::WARN, QStringLiteral("请先在对端列表中选择一条记录。"));
        return;
    }
    const QString key = item->data(Qt::UserRole).toString();
    const int colon = key.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return;
    m_targetCombo->setEditText(key.left(colon));
    bool ok = false;
    const int port = key.mid(colon + 1).toInt(&ok);
    if (ok && port > 0)
        m_targetPortSpin->setValue(port);
    m_data.sink->append(UiKit::LogKind::SYS, QStringLiteral("发送目标已设为 %1。").arg(key));
}

void UdpPage::clearPeers()
{
    forgetPeers();
    updateCounters();
}

// ---- client mode ----------------------------------------------------------------------------

void UdpPage::connectToPeer()
{
    const QString host = m_endpoint.hostEdit->text().trimmed();
    if (host.isEmpty()) {
        setChip(QStringLiteral("地址为空"), QStringLiteral("err"));
        UiKit::setTrText(m_hint, QStringLiteral("请输入要连接的主机名或 IP 地址。"));
        return;
    }
    const quint16 port = quint16(m_endpoint.portSpin->value());
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->abort();

    connectedAnnounced = false;
    forgetPeers();
    totalRx = totalTx = rxPackets = txPackets = 0;
    updateCounters();

    setChip(QStringLiteral("连接中"), QStringLiteral("warn"));
    UiKit::setTrText(m_toggleButton, QStringLiteral("断开"));
    m_endpoint.modeCombo->setEnabled(false);
    m_endpoint.hostEdit->setEnabled(false);
    m_endpoint.portSpin->setEnabled(false);
    UiKit::setTrText(m_hint, QStringLiteral("正在连接 %1:%2…").arg(host, QString::number(port)));
    m_data.sink->appendSeparator(QStringLiteral("连接 %1:%2").arg(host, QString::number(port)));
    m_data.sink->append(UiKit::LogKind::SYS, QStringLiteral("正在连接 %1:%2…").arg(host, QString::number(port)));

    const QHostAddress address = resolveHost(host);
    if (address.isNull()) {
        resetControls();
        setChip(QStringLiteral("主机名无法解析"), QStringLiteral("err"));
        UiKit::setTrText(m_hint, QStringLiteral("无法解析目标地址：%1").arg(host));
        m_data.sink->append(UiKit::LogKind::ERR, QStringLiteral("无法解析目标地址：%1").arg(host));
        return;
    }
    connectPending = true;
    socket->connectToHost(address, port, QIODevice::ReadWrite);
    if (socket->socketDescriptor() != -1)
        socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kReceiveBufferBytes);
    applyBroadcastOption();
    if (socket->state() == QAbstractSocket::ConnectedState)
        onConnected();
    else
        QTimer::singleShot(0, this, [this, host, port] { checkConnectResult(host, port); });
}

void UdpPage::checkConnectResult(const QString &host, quint16 port)
{
    if (socket->state() == QAbstractSocket::ConnectedState) {
        onConnected();
    } else if (socket->state() == QAbstractSocket::UnconnectedState && connectPending) {
        connectPending = false;
        resetControls();
        setChip(QStringLiteral("连接失败"), QStringLiteral("err"));
        UiKit::setTrText(m_hint, socket->errorString());
        m_data.sink->append(UiKit::LogKind::ERR,
                            QStringLiteral("连接 %1:%2 失败：%3").arg(host, QString::number(port), socket->errorString()));
    }
}

void UdpPage::onConnected()
{
    if (socket->state() != QAbstractSocket::ConnectedState || connectedAnnounced)
        return;
    connectedAnnounced = true;
    connectPending = false;
    const QString key = connectedPeerKey();
    if (!peers.contains(key))
        peers.insert(key, UdpPeerStats());
    peerRow(key);
    updateCounters();
    updatePeerHint();
    setChip(QStringLiteral("已连接"), QStringLiteral("ok"));
    UiKit::setTrText(m_toggleButton, QStringLiteral("断开"));
    m_endpoint.modeCombo->setEnabled(false);
    m_endpoint.hostEdit->setEnabled(false);
    m_endpoint.portSpin->setEnabled(false);
    UiKit::setTrText(m_hint, QStringLiteral("已连接到 %1 · 本地 %2")
                        .arg(key, peerKey(socket->localAddress(), socket->localPort())));
    m_data.sink->append(UiKit::LogKind::OK, QStringLiteral("已连接到 %1").arg(key));
}

void UdpPage::onSocketError(int error)
{
    if (error == QAbstractSocket::SocketTimeoutError)
        return;
    const QString text = socket->errorString();
    if (isClientMode() && socket->state() != QAbstractSocket::ConnectedState) {
        connectPending = false;
        resetControls();
        setChip(QStringLiteral("连接失败"), QStringLiteral("err"));
        UiKit::setTrText(m_hint, text);
    }
    m_data.sink->append(UiKit::LogKind::ERR, QStringLiteral("UDP 套接字错误：%1").arg(text));
}

void UdpPage::disconnectPeer()
{
    if (socket->state() == QAbstractSocket::UnconnectedState)
        return;
    m_data.sink->append(UiKit::LogKind::SYS, QStringLiteral("主动断开连接"));
    socket->abort();
    connectedAnnounced = false;
    connectPending = false;
    forgetPeers();
    updateCounters();
    resetControls();
    updatePeerHint();
    setChip(QStringLiteral("未连接"), QStringLiteral("idle"));
    UiKit::setTrText(m_hint, QStringLiteral("连接已断开。"));
}

void UdpPage::resetControls()
{
    m_endpoint.modeCombo->setEnabled(true);
    m_endpoint.hostEdit->setEnabled(true);
    m_endpoint.portSpin->setEnabled(true);
    UiKit::setTrText(m_toggleButton, isClientMode() ? QStringLiteral("连接")
                                           : QStringLiteral("开始监听"));
}

QString UdpPage::connectedPeerKey() const
{
    if (socket->state() != QAbstractSocket::ConnectedState)
        return QString();
    return peerKey(socket->peerAddress(), socket->peerPort());
}

void UdpPage::updatePeerHint()
{
    UiKit::setTrText(m_peerHint, connectedPeerKey().isEmpty()
                                     ? QStringLiteral("未连接对端，点击「连接」后可收发数据。")
                                     : QStringLiteral("发送至已连接的对端"));
}

// ---- both modes ------------------------------------------------------------------------------

void UdpPage::applyBroadcastOption()
{
    const auto state = socket->state();
    if (state != QAbstractSocket::BoundState && state != QAbstractSocket::ConnectedState)
        return;
    // The result is not examined: a refused option shows up as a refused broadcast send.
    Platform::setUdpBroadcast(socket->socketDescriptor(), m_broadcastBox->isChecked());
}

void UdpPage::onReadyRead()
{
    // A connected peer whose port is closed answers with ICMP port unreachable; the system keeps
    // that as the socket's error, which would otherwise vanish unseen.
    if (socket->state() == QAbstractSocket::ConnectedState) {
        if (const int error = Platform::takeSocketError(socket->socketDescriptor()))
            m_data.sink->append(UiKit::LogKind::ERR, QStringLiteral("UDP 套接字错误：%1").arg(qt_error_string(error)));
    }
    int handled = 0;
    // One arrival time and, for a run from one sender, one key per call: both are costly to make.
    const QDateTime now = QDateTime::currentDateTime();
    QHostAddress lastSender;
    quint16 lastPort = 0;
    QString key;
    while (handled < kDatagramsPerRead && socket->hasPendingDatagrams()) {
        const qint64 size = socket->pendingDatagramSize();
        QByteArray datagram(int(qMax<qint64>(size, 0)), Qt::Uninitialized);
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 read = socket->readDatagram(datagram.data(), datagram.size(), &sender, &senderPort);
        if (read < 0) {
            m_data.sink->append(UiKit::LogKind::ERR, QStringLiteral("读取数据报失败：%1").arg(socket->errorString()));
            break;
        }
        datagram.truncate(int(read));
        ++handled;

        if (key.isEmpty() || senderPort != lastPort || sender != lastSender) {
            key = peerKey(sender, senderPort);
            lastSender = sender;
            lastPort = senderPort;
        }
        UdpPeerStats &stats = peers[key];
        ++stats.packets;
        stats.bytes += read;
        stats.lastSeen = now;
        stats.lastOrder = ++arrivals;
        ++rxPackets;
        totalRx += read;
        dirtyPeers.insert(key);
        m_data.logPacket(PacketLog::Direction::Received, key, datagram);

        if (m_echoBox->isChecked() && !datagram.isEmpty()) {
            const bool viaConnection = isClientMode() && socket->state() == QAbstractSocket::ConnectedState;
            sendCounted(datagram, viaConnection ? QHostAddress() : sender, senderPort, key,
                        QStringLiteral("回显到 %1 失败：%2"));
        }
    }
    if (handled > 0 && !refreshTimer->isActive())
        refreshTimer->start();
}

void UdpPage::sendDatagram()
{
    QByteArray payload;
    if (!m_data.payloadToSend(&payload))
        return;
    const QString failure = QStringLiteral("发送到 %1 失败：%2");
    if (isClientMode()) {
        if (socket->state() != QAbstractSocket::ConnectedState) {
            m_data.sink->append(UiKit::LogKind::WARN, QStringLiteral("尚未连接对端，请先点击「连接」。"));
            return;
        }
        if (sendCounted(payload, QHostAddress(), 0, connectedPeerKey(), failure))
            updateCounters();
        return;
    }
    const QString host = targetHost();
    if (host.isEmpty()) {
        m_data.sink->append(UiKit::LogKind::WARN, QStringLiteral("请填写目标地址。"));
        return;
    }
    const QHostAddress address = resolveHost(host);
    if (address.isNull()) {
        m_data.sink->append(UiKit::LogKind::ERR, QStringLiteral("无法解析目标地址：%1").arg(host));
        return;
    }
    if (!isBound() && !bindSocket(false))
        return; // the bind failure has been reported
    const quint16 port = quint16(m_targetPortSpin->value());
    if (sendCounted(payload, address, port, peerKey(address, port), failure))
        updateCounters();
}

// Only a datagram the socket took counts and is logged as sent; a refused one is an error line.
bool UdpPage::sendCounted(const QByteArray &bytes, const QHostAddress &address, quint16 port,
                          const QString &peer, const QString &failure)
{
    const qint64 written = address.isNull() ? socket->write(bytes) : socket->writeDatagram(bytes, address, port);
    socket->flush();
    if (written < 0) {
        m_data.sink->append(UiKit::LogKind::ERR, failure.arg(peer, socket->errorString()));
        return false;
    }
    ++txPackets;
    totalTx += written;
    m_data.logPacket(PacketLog::Direction::Sent, peer, bytes);
    if (!refreshTimer->isActive())
        refreshTimer->start();
    return true;
}

QHostAddress UdpPage::resolveHost(const QString &text)
{
    const QHostAddress literal(text);
    if (!literal.isNull())
        return literal;
    const QHostInfo info = QHostInfo::fromName(text); // blocks the window, as a typed name may
    if (info.error() != QHostInfo::NoError)
        return QHostAddress();
    for (const QHostAddress &a : info.addresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a;
    }
    return QHostAddress();
}

int UdpPage::peerRow(const QString &key)
{
    const auto found = peerRows.constFind(key);
    if (found != peerRows.constEnd())
        return *found;
    const int row = m_peerTable->rowCount();
    m_peerTable->insertRow(row);
    auto *label = new QTableWidgetItem(key);
    label->setData(Qt::UserRole, key);
    m_peerTable->setItem(row, 0, label);
    m_peerTable->setItem(row, 1, new QTableWidgetItem(QStringLiteral("0")));
    m_peerTable->setItem(row, 2, new QTableWidgetItem(QStringLiteral("0 B")));
    m_peerTable->setItem(row, 3, new QTableWidgetItem(QString(QChar(0x2014))));
    peerRows.insert(key, row);
    return row;
}

void UdpPage::forgetPeers()
{
    peers.clear();
    peerRows.clear();
    dirtyPeers.clear();
    m_peerTable->setRowCount(0);
}

void UdpPage::trimPeers()
{
    const int excess = peers.size() - MaxPeerRows;
    if (excess <= 0)
        return;
    std::vector<std::pair<quint64, QString>> byAge;
    byAge.reserve(size_t(peers.size()));
    for (auto it = peers.cbegin(); it != peers.cend(); ++it)
        byAge.emplace_back(it->lastOrder, it.key());
    std::nth_element(byAge.begin(), byAge.begin() + (excess - 1), byAge.end());
    std::vector<int> rows;
    for (int i = 0; i < excess; ++i) {
        const QString &key = byAge[size_t(i)].second;
        peers.remove(key);
        dirtyPeers.remove(key);
        const auto row = peerRows.constFind(key);
        if (row != peerRows.constEnd())
            rows.push_back(*row);
    }
    if (!rows.empty()) {
        // Removing row by row moves the rows below each time; past a few, filling the table
        // anew from the survivors is cheaper.
        if (rows.size() * 8 < size_t(m_peerTable->rowCount())) {
            std::sort(rows.begin(), rows.end(), std::greater<int>());
            for (int row : rows)
                m_peerTable->removeRow(row);
            peerRows.clear();
            for (int row = 0; row < m_peerTable->rowCount(); ++row)
                peerRows.insert(m_peerTable->item(row, 0)->data(Qt::UserRole).toString(), row);
        } else {
            QStringList kept;
            kept.reserve(m_peerTable->rowCount());
            for (int row = 0; row < m_peerTable->rowCount(); ++row) {
                const QString key = m_peerTable->item(row, 0)->data(Qt::UserRole).toString();
                if (peers.contains(key))
                    kept << key;
            }
            peerRows.clear();
            m_peerTable->setRowCount(0);
            for (const QString &key : qAsConst(kept)) {
                peerRow(key);
                dirtyPeers.insert(key);
            }
        }
    }
    m_data.sink->append(UiKit::LogKind::INFO, QStringLiteral("对端列表已满（上限 %1 行）：%2 个最久未活动的来源已移出，收发统计不变。")
                                                  .arg(MaxPeerRows)
                                                  .arg(excess));
}

void UdpPage::refreshPeerRows()
{
    refreshTimer->stop();
    trimPeers();
    m_peerTable->setUpdatesEnabled(false);
    for (const QString &key : qAsConst(dirtyPeers)) {
        const auto it = peers.constFind(key);
        if (it == peers.constEnd())
            continue;
        const int row = peerRow(key);
        m_peerTable->item(row, 1)->setText(QString::number(it->packets));
        m_peerTable->item(row, 2)->setText(UiKit::formatBytes(it->bytes));
        if (it->lastSeen.isValid())
            m_peerTable->item(row, 3)->setText(it->lastSeen.toString(QStringLiteral("HH:mm:ss")));
    }
    m_peerTable->setUpdatesEnabled(true);
    dirtyPeers.clear();
    updateCounters();
}

void UdpPage::updateCounters()
{
    m_statPeers->setText(QString::number(peers.size()));
    m_statRx->setText(UiKit::formatBytes(totalRx));
    m_statTx->setText(UiKit::formatBytes(totalTx));
    m_statPackets->setText(QStringLiteral("%1 / %2").arg(rxPackets).arg(txPackets));
}

// ---- settings --------------------------------------------------------------------------------

void UdpPage::saveState()
{
    m_endpoint.saveState(kGroup);
    UiState::writeValue(kGroup, QStringLiteral("share"), m_shareBox->isChecked());
    UiState::writeValue(kGroup, QStringLiteral("target"), targetHost());
    UiState::writeValue(kGroup, QStringLiteral("targetPort"), m_targetPortSpin->value());
    UiState::writeValue(kGroup, QStringLiteral("broadcast"), m_broadcastBox->isChecked());
    UiState::writeValue(kGroup, QStringLiteral("echo"), m_echoBox->isChecked());
    m_data.saveState(kGroup);
}

void UdpPage::restoreState()
{
    m_endpoint.restoreMode(kGroup);

    m_data.sink->clear();
    applyMode(false);

    m_endpoint.restoreAddressAndPort(kGroup);
    m_shareBox->setChecked(UiState::readBool(kGroup, QStringLiteral("share"), m_shareBox->isChecked()));
    const QString target = UiState::readString(kGroup, QStringLiteral("target"), QString());
    if (!target.isEmpty())
        m_targetCombo->setEditText(target);
    const int targetPort = UiState::readInt(kGroup, QStringLiteral("targetPort"), m_targetPortSpin->value());
    if (targetPort >= 1 && targetPort <= 65535)
        m_targetPortSpin->setValue(targetPort);
    m_broadcastBox->setChecked(UiState::readBool(kGroup, QStringLiteral("broadcast"), m_broadcastBox->isChecked()));
    m_echoBox->setChecked(UiState::readBool(kGroup, QStringLiteral("echo"), m_echoBox->isChecked()));
    m_data.restoreState(kGroup);
}
