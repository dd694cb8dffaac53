#include "portlistenpage.h"

#include "hexutil.h"
#include "i18n.h"
#include "logsink.h"
#include "stattile.h"
#include "uikit.h"
#include "uistate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kGroup = QStringLiteral("tcplisten");

// A read hands the page at most this much at a time: each read is one logged packet, and one
// packet's dump (1024 rows) must stay small enough to write without stalling the window.
constexpr qint64 kReadChunk = 16 * 1024;
// Socket-fed counters and cells are shown at most this often, not once per read.
constexpr int kRefreshMs = 30;
// Automatic replies to one peer stop while this much is still waiting to go out to it.
constexpr qint64 kAutoReplyBacklog = 1024 * 1024;

QString peerText(const QTcpSocket *s)
{
    return QStringLiteral("%1:%2").arg(s->peerAddress().toString()).arg(s->peerPort());
}

quint64 identity(const QTcpSocket *s)
{
    return quint64(quintptr(s));
}

void setId(QWidget *w, const char *id)
{
    w->setProperty("testId", QString::fromLatin1(id));
}

} // namespace

PortListenPage::PortListenPage(QWidget *parent) : QWidget(parent)
{
    buildUi();

    server = new QTcpServer(this);
    connect(server, &QTcpServer::newConnection, this, &PortListenPage::onNewConnection);
    connect(server, &QTcpServer::acceptError, this, &PortListenPage::onAcceptError);

    clientSocket = new QTcpSocket(this);
    clientSocket->setReadBufferSize(kReadChunk);
    connect(clientSocket, &QTcpSocket::connected, this, &PortListenPage::onConnected);
    connect(clientSocket, &QTcpSocket::readyRead, this, [this] { onReadyRead(clientSocket); });
    connect(clientSocket, &QTcpSocket::disconnected, this, [this] { onDisconnected(clientSocket); });
    connect(clientSocket, &QTcpSocket::errorOccurred, this, &PortListenPage::onSocketError);

    connectTimer = new QTimer(this);
    connectTimer->setSingleShot(true);
    connectTimer->setInterval(8000);
    connectTimer->setTimerType(Qt::PreciseTimer); // a coarse timer may give up 5% early
    connect(connectTimer, &QTimer::timeout, this, &PortListenPage::onConnectTimeout);

    refreshTimer = new QTimer(this);
    refreshTimer->setSingleShot(true);
    refreshTimer->setInterval(kRefreshMs);
    connect(refreshTimer, &QTimer::timeout, this, &PortListenPage::refreshTraffic);

    connect(m_toggleButton, &QPushButton::clicked, this, &PortListenPage::toggleConnection);
    connect(m_endpoint.modeCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { applyMode(true); });
    connect(m_data.sendButton, &QPushButton::clicked, this, &PortListenPage::sendPayload);

    applyMode(false);
}

PortListenPage::~PortListenPage()
{
    server->close();
    // No handler may run into a page that is half destroyed.
    clientSocket->disconnect(this);
    clientSocket->abort();
    for (QTcpSocket *s : qAsConst(clients)) {
        s->disconnect(this);
        s->abort();
    }
}

void PortListenPage::buildUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(10);

    // Settings card
    m_settingsCard = new UiKit::Card(QStringLiteral("监听设置"));
    m_endpoint.addModeCombo(m_settingsCard, QStringLiteral("listenMode"));

    // Wraps where the window is too narrow for the fields at their sizes.
    auto *row = new UiKit::FlowRow;
    m_endpoint.makeAddressCombo(QStringLiteral("listenAddress"), SocketEndpoint::LoopbackRule::SkipLocalhost);
    m_endpoint.makeHostEdit(QStringLiteral("主机名或 IP，例如 192.168.0.10"), QStringLiteral("listenHost"));
    row->addGroup({UiKit::makeFieldLabel(QStringLiteral("地址")), m_endpoint.addressCombo, m_endpoint.hostEdit}, 1);
    m_endpoint.portSpin = UiKit::makeSpinBox(1, 65535, 9000);
    m_endpoint.portSpin->setFixedWidth(96);
    setId(m_endpoint.portSpin, "listenPort");
    row->addGroup({UiKit::makeFieldLabel(QStringLiteral("端口")), m_endpoint.portSpin});
    m_toggleButton = UiKit::makePrimaryButton(QStringLiteral("开始监听"));
    m_toggleButton->setMinimumWidth(98);
    setId(m_toggleButton, "listenToggle");
    m_stateChip = UiKit::makeChip(QStringLiteral("未监听"), QStringLiteral("idle"));
    setId(m_stateChip, "listenState");
    row->addGroup({m_toggleButton, m_stateChip});
    m_hint = UiKit::makeHint(QStringLiteral("监听后，客户端可通过本机 IP 与端口接入。"));
    m_hint->setMinimumWidth(240); // below that it takes a line of its own
    row->addWidget(m_hint, 1);
    m_settingsCard->body()->addLayout(row);
    root->addWidget(m_settingsCard);

    auto *splitter = new QSplitter(Qt::Horizontal);
    splitter->setChildrenCollapsible(false);

    // Clients card
    m_clientsCard = new UiKit::Card(QStringLiteral("客户端"));
    m_clientTable = UiKit::makeTable({QStringLiteral("客户端"), QStringLiteral("地址"),
                                      QStringLiteral("接收"), QStringLiteral("已发送")},
                                     m_clientsCard);
    setId(m_clientTable, "listenClients");
    UiKit::fitColumnsToViewport(m_clientTable, 1);
    m_clientsCard->body()->addWidget(m_clientTable);
    auto *buttons = new QHBoxLayout;
    QPushButton *dropOne = UiKit::makeGhostButton(QStringLiteral("断开选中"));
    QPushButton *dropAll = UiKit::makeGhostButton(QStringLiteral("全部断开"));
    connect(dropOne, &QPushButton::clicked, this, &PortListenPage::disconnectSelected);
    connect(dropAll, &QPushButton::clicked, this, &PortListenPage::disconnectAll);
    buttons->addWidget(dropOne);
    buttons->addWidget(dropAll);
    buttons->addStretch();
    m_clientsCard->body()->addLayout(buttons);
    const QList<QLabel *> stats =
        addStatTileRow(m_clientsCard->body(), {{QStringLiteral("连接数"), QStringLiteral("listenStatClients")},
                                               {QStringLiteral("累计接收"), QStringLiteral("listenStatRx")},
                                               {QStringLiteral("累计发送"), QStringLiteral("listenStatTx")}});
    m_statClients = stats.at(0);
    m_statRx = stats.at(1);
    m_statTx = stats.at(2);
    splitter->addWidget(m_clientsCard);

    // Data card
    m_data = SocketDataCard::create(this, QStringLiteral("listen"));

    auto *sendBox = new QVBoxLayout;
    sendBox->setSpacing(6);
    auto *sendRow = new UiKit::FlowRow(8, 6);
    m_targetLabel = UiKit::makeFieldLabel(QStringLiteral("发送至"));
    m_targetCombo = UiKit::makeComboBox();
    m_targetCombo->setMinimumWidth(150);
    m_targetCombo->addItem(QStringLiteral("全部客户端"), QVariant());
    setId(m_targetCombo, "listenTarget");
    sendRow->addGroup({m_targetLabel, m_targetCombo});
    sendRow->addGroup({m_data.hexBox, m_data.crlfBox});
    sendRow->addStretch();
    sendRow->addWidget(m_data.sendButton);
    sendBox->addLayout(sendRow);
    sendBox->addWidget(m_data.sendEdit);
    auto *autoRow = new QHBoxLayout;
    autoRow->setSpacing(8);
    m_autoReplyBox = new QCheckBox(QStringLiteral("自动回复"));
    m_autoReplyEdit = UiKit::makeLineEdit(QStringLiteral("收到数据后自动回复的内容"));
    m_autoReplyEdit->setEnabled(false);
    connect(m_autoReplyBox, &QCheckBox::toggled, m_autoReplyEdit, &QLineEdit::setEnabled);
    autoRow->addWidget(m_autoReplyBox);
    autoRow->addWidget(m_autoReplyEdit, 1);
    sendBox->addLayout(autoRow);
    m_data.card->body()->addLayout(sendBox);
    splitter->addWidget(m_data.card);

    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    UiKit::keepSplitRatio(splitter, {340, 760});
    root->addWidget(splitter, 1);
}

bool PortListenPage::isClientMode() const
{
    return m_endpoint.isClientMode();
}

void PortListenPage::setChip(const QString &text, const QString &state)
{
    UiKit::setChipState(m_stateChip, text, state);
}

void PortListenPage::applyMode(bool announce)
{
    if (server->isListening())
        stopListening();
    if (clientSocket->state() != QAbstractSocket::UnconnectedState) {
        clientSocket->abort();
        removeClient(clientSocket);
    }
    connectTimer->stop();

    const bool client = isClientMode();
    m_endpoint.addressCombo->setVisible(!client);
    m_targetLabel->setVisible(!client);
    m_targetCombo->setVisible(!client);
    m_endpoint.hostEdit->setVisible(client);

    m_settingsCard->setTitle(I18n::trTagged(m_settingsCard->titleLabel(),
                                            client ? QStringLiteral("连接设置") : QStringLiteral("监听设置"),
                                            "cvI18nText"));
    m_clientsCard->setTitle(I18n::trTagged(m_clientsCard->titleLabel(),
                                           client ? QStringLiteral("连接状态") : QStringLiteral("客户端"),
                                           "cvI18nText"));
    UiKit::setTrHeader(m_clientTable, 0, client ? QStringLiteral("对端") : QStringLiteral("客户端"));

    m_endpoint.modeCombo->setEnabled(true);
    m_endpoint.addressCombo->setEnabled(true);
    m_endpoint.hostEdit->setEnabled(true);
    m_endpoint.portSpin->setEnabled(true);

    UiKit::setTrText(m_toggleButton, client ? QStringLiteral("连接") : QStringLiteral("开始监听"));
    setChip(client ? QStringLiteral("未连接") : QStringLiteral("未监听"), QStringLiteral("idle"));
    UiKit::setTrText(m_hint, client ? QStringLiteral("连接到远端 TCP 服务后即可收发数据。")
                           : QStringLiteral("监听后，客户端可通过本机 IP 与端口接入。"));

    totalRx = 0;
    totalTx = 0;
    clearClients();
    I18n::translateWidgetTree(this);
    m_data.logMode(client, announce, QStringLiteral("端口监听就绪，选择地址与端口后开始监听。"));
}

void PortListenPage::toggleConnection()
{
    if (isClientMode()) {
        if (clientSocket->state() != QAbstractSocket::UnconnectedState)
            stopClient();
        else
            startClient();
    } else {
        if (server->isListening())
            stopListening();
        else
            startListening();
    }
}

// ---- server mode ----------------------------------------------------------------------------

void PortListenPage::startListening()
{
    const QString addressText = m_endpoint.addressCombo->currentData().toString();
    const QHostAddress address(addressText);
    if (address.isNull()) {
        setChip(QStringLiteral("地址无效"), QStringLiteral("err"));
        return;
    }
    const quint16 port = quint16(m_endpoint.portSpin->value());
    if (server->listen(address, port)) {
        totalRx = 0;
        totalTx = 0;
        updateCounters();
        setChip(QStringLiteral("监听中"), QStringLiteral("ok"));
        UiKit::setTrText(m_toggleButton, QStringLiteral("停止监听"));
        m_endpoint.addressCombo->setEnabled(false);
        m_endpoint.portSpin->setEnabled(false);
        UiKit::setTrText(m_hint, QStringLiteral("正在监听 %1:%2").arg(addressText, QString::number(port)));
        m_data.sink->appendSeparator(QStringLiteral("监听开始 %1:%2").arg(addressText, QString::number(port)));
        m_data.sink->append(UiKit::LogKind::OK, QStringLiteral("TCP 服务已启动，等待客户端接入。"));
    } else {
        setChip(QStringLiteral("启动失败"), QStringLiteral("err"));
        UiKit::setTrText(m_hint, server->errorString());
        m_data.sink->append(UiKit::LogKind::ERR, QStringLiteral("监听 %1:%2 失败：%3")
                                                     .arg(addressText, QString::number(port), server->errorString()));
    }
}

void PortListenPage::stopListening()
{
    server->close();
    const QList<QTcpSocket *> copy = clients;
    for (QTcpSocket *s : copy) {
        if (s == clientSocket)
            continue;
        s->abort(); // emits disconnected at once: onDisconnected logs and removes it
        s->deleteLater();
    }
    clearClients();

    UiKit::setTrText(m_toggleButton, QStringLiteral("开始监听"));
    m_endpoint.addressCombo->setEnabled(true);
    m_endpoint.portSpin->setEnabled(true);
    setChip(QStringLiteral("未监听"), QStringLiteral("idle"));
    UiKit::setTrText(m_hint, QStringLiteral("监听已停止。"));
    m_data.sink->appendSeparator(QStringLiteral("监听停止"));
}

void PortListenPage::onNewConnection()
{
    while (server->hasPendingConnections()) {
        QTcpSocket *s = server->nextPendingConnection();
        s->setReadBufferSize(kReadChunk);
        clients.append(s);
        rxBytes.insert(s, 0);
        txBytes.insert(s, 0);
        connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadyRead(s); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] { onDisconnected(s); });
        connect(s, &QTcpSocket::errorOccurred, this, [this, s] { onClientSocketError(s); });
        addClientRow(s);
        m_data.sink->append(UiKit::LogKind::SYS, QStringLiteral("客户端接入 %1:%2")
                                                     .arg(s->peerAddress().toString(), QString::number(s->peerPort())));
    }
    refreshTargets();
    updateCounters();
}

void PortListenPage::onAcceptError()
{
    m_data.sink->append(UiKit::LogKind::ERR, QStringLiteral("接受连接失败：%1").arg(server->errorString()));
}

void PortListenPage::onClientSocketError(QTcpSocket *socket)
{
    // A client that closes has left, which onDisconnected tells; that is no error.
    if (socket->error() == QAbstractSocket::RemoteHostClosedError)
        return;
    m_data.sink->append(UiKit::LogKind::ERR,
                        QStringLiteral("%1 连接错误：%2").arg(peerText(socket), socket->errorString()));
}

void PortListenPage::addClientRow(QTcpSocket *socket)
{
    const int row = m_clientTable->rowCount();
    m_clientTable->insertRow(row);
    QTableWidgetItem *label = UiKit::makeTrItem(socket == clientSocket
                                                    ? QStringLiteral("已连接")
                                                    : QStringLiteral("客户端 %1").arg(clients.size()));
    label->setData(Qt::UserRole, identity(socket));
    m_clientTable->setItem(row, 0, label);
    m_clientTable->setItem(row, 1, new QTableWidgetItem(peerText(socket)));
    m_clientTable->setItem(row, 2, new QTableWidgetItem(QStringLiteral("0 B")));
    m_clientTable->setItem(row, 3, new QTableWidgetItem(QStringLiteral("0 B")));
}

int PortListenPage::findClientRow(QTcpSocket *socket) const
{
    const quint64 id = identity(socket);
    for (int row = 0; row < m_clientTable->rowCount(); ++row) {
        const QTableWidgetItem *item = m_clientTable->item(row, 0);
        if (item && item->data(Qt::UserRole).toULongLong() == id)
            return row;
    }
    return -1;
}

void PortListenPage::removeClient(QTcpSocket *socket)
{
    clients.removeAll(socket);
    rxBytes.remove(socket);
    txBytes.remove(socket);
    repliesHeld.remove(socket);
    const int row = findClientRow(socket);
    if (row >= 0)
        m_clientTable->removeRow(row);
    refreshTargets();
    updateCounters();
}

void PortListenPage::clearClients()
{
    clients.clear();
    rxBytes.clear();
    txBytes.clear();
    m_clientTable->setRowCount(0);
    refreshTargets();
    updateCounters();
}

void PortListenPage::refreshTargets()
{
    const QVariant remembered = m_targetCombo->currentData();
    const QSignalBlocker block(m_targetCombo);
    m_targetCombo->clear();
    UiKit::addTrItem(m_targetCombo, QStringLiteral("全部客户端"), QVariant());
    for (int i = 0; i < clients.size(); ++i) {
        const QTcpSocket *s = clients.at(i);
        UiKit::addTrItem(m_targetCombo,
                         QStringLiteral("客户端 %1 · %2:%3")
                             .arg(QString::number(i + 1), s->peerAddress().toString(), QString::number(s->peerPort())),
                         identity(s));
    }
    int index = 0;
    if (remembered.isValid()) {
        const int found = m_targetCombo->findData(remembered);
        if (found >= 0)
            index = found;
    }
    m_targetCombo->setCurrentIndex(index);
}

void PortListenPage::disconnectSelected()
{
    const int row = m_clientTable->currentRow();
    if (row < 0)
        return;
    const QTableWidgetItem *item = m_clientTable->item(row, 0);
    if (!item)
        return;
    const quint64 id = item->data(Qt::UserRole).toULongLong();
    if (id == 0)
        return;
    for (QTcpSocket *s : qAsConst(clients)) {
        if (identity(s) == id) {
            s->disconnectFromHost();
            return;
        }
    }
}

void PortListenPage::disconnectAll()
{
    const QList<QTcpSocket *> copy = clients;
    for (QTcpSocket *s : copy)
        s->disconnectFromHost();
}

// ---- client mode ----------------------------------------------------------------------------

void PortListenPage::startClient()
{
    const QString host = m_endpoint.hostEdit->text().trimmed();
    if (host.isEmpty()) {
        setChip(QStringLiteral("地址为空"), QStringLiteral("err"));
        UiKit::setTrText(m_hint, QStringLiteral("请输入要连接的主机名或 IP 地址。"));
        return;
    }
    const quint16 port = quint16(m_endpoint.portSpin->value());
    totalRx = 0;
    totalTx = 0;
    clearClients();

    setChip(QStringLiteral("连接中"), QStringLiteral("warn"));
    UiKit::setTrText(m_toggleButton, QStringLiteral("断开"));
    m_endpoint.modeCombo->setEnabled(false);
    m_endpoint.hostEdit->setEnabled(false);
    m_endpoint.portSpin->setEnabled(false);
    UiKit::setTrText(m_hint, QStringLiteral("正在连接 %1:%2…").arg(host, QString::number(port)));
    m_data.sink->appendSeparator(QStringLiteral("连接 %1:%2").arg(host, QString::number(port)));
    m_data.sink->append(UiKit::LogKind::SYS, QStringLiteral("正在连接 %1:%2…").arg(host, QString::number(port)));

    connectTimer->start();
    clientSocket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void PortListenPage::stopClient()
{
    connectTimer->stop();
    if (clientSocket->state() == QAbstractSocket::UnconnectedState)
        return;
    m_data.sink->append(UiKit::LogKind::SYS, QStringLiteral("主动断开连接"));
    clientSocket->disconnectFromHost();
    if (clientSocket->state() != QAbstractSocket::UnconnectedState) {
        clientSocket->abort();
        removeClient(clientSocket);
    }
    resetClientControls();
    setChip(QStringLiteral("未连接"), QStringLiteral("idle"));
    UiKit::setTrText(m_hint, QStringLiteral("连接已断开。"));
}

void PortListenPage::onConnected()
{
    connectTimer->stop();
    if (!clients.contains(clientSocket)) {
        clients.append(clientSocket);
        rxBytes.insert(clientSocket, 0);
        txBytes.insert(clientSocket, 0);
        addClientRow(clientSocket);
    }
    refreshTargets();
    updateCounters();
    setChip(QStringLiteral("已连接"), QStringLiteral("ok"));
    UiKit::setTrText(m_toggleButton, QStringLiteral("断开"));
    const QString peer = peerText(clientSocket);
    UiKit::setTrText(m_hint, QStringLiteral("已连接到 %1").arg(peer));
    m_data.sink->append(UiKit::LogKind::OK, QStringLiteral("已连接到 %1").arg(peer));
}

void PortListenPage::onSocketError()
{
    if (clientSocket->state() == QAbstractSocket::ConnectedState
        || clientSocket->error() == QAbstractSocket::RemoteHostClosedError)
        return;
    connectTimer->stop();
    resetClientControls();
    setChip(QStringLiteral("连接失败"), QStringLiteral("err"));
    UiKit::setTrText(m_hint, clientSocket->errorString());
    m_data.sink->append(UiKit::LogKind::ERR, QStringLiteral("连接 %1:%2 失败：%3")
                                                 .arg(m_endpoint.hostEdit->text().trimmed(),
                                                      QString::number(m_endpoint.portSpin->value()),
                                                      clientSocket->errorString()));
}

void PortListenPage::onConnectTimeout()
{
    if (clientSocket->state() == QAbstractSocket::ConnectedState)
        return;
    clientSocket->abort();
    resetClientControls();
    setChip(QStringLiteral("连接超时"), QStringLiteral("err"));
    const QString text = QStringLiteral("连接 %1:%2 超时，请检查地址、端口与网络。")
                             .arg(m_endpoint.hostEdit->text().trimmed(),
                                  QString::number(m_endpoint.portSpin->value()));
    UiKit::setTrText(m_hint, text);
    m_data.sink->append(UiKit::LogKind::ERR, text);
}

void PortListenPage::resetClientControls()
{
    connectTimer->stop();
    m_endpoint.modeCombo->setEnabled(true);
    m_endpoint.hostEdit->setEnabled(true);
    m_endpoint.portSpin->setEnabled(true);
    UiKit::setTrText(m_toggleButton, isClientMode() ? QStringLiteral("连接") : QStringLiteral("开始监听"));
}

// ---- both modes ------------------------------------------------------------------------------

void PortListenPage::onReadyRead(QTcpSocket *socket)
{
    const QByteArray bytes = socket->readAll();
    if (bytes.isEmpty())
        return;
    totalRx += bytes.size();
    rxBytes[socket] += bytes.size();
    appendPacketLog(PacketLog::Direction::Received, socket, bytes);
    if (!refreshTimer->isActive())
        refreshTimer->start();
    if (m_autoReplyBox->isChecked() && !m_autoReplyEdit->text().isEmpty())
        sendAutoReply(socket);
}

void PortListenPage::onDisconnected(QTcpSocket *socket)
{
    if (clients.contains(socket)) {
        if (socket == clientSocket)
            m_data.sink->append(UiKit::LogKind::INFO, QStringLiteral("与 %1:%2 的连接已断开。")
                                                         .arg(socket->peerAddress().toString(), QString::number(socket->peerPort())));
        else
            m_data.sink->append(UiKit::LogKind::INFO, QStringLiteral("客户端断开 %1:%2")
                                                         .arg(socket->peerAddress().toString(), QString::number(socket->peerPort())));
        removeClient(socket);
        if (socket == clientSocket) {
            resetClientControls();
            setChip(QStringLiteral("未连接"), QStringLiteral("idle"));
            UiKit::setTrText(m_hint, QStringLiteral("连接已断开。"));
        } else {
            socket->deleteLater();
        }
    } else if (socket == clientSocket) {
        resetClientControls();
    }
}

void PortListenPage::sendAutoReply(QTcpSocket *socket)
{
    QByteArray reply = m_autoReplyEdit->text().toUtf8();
    if (m_data.crlfBox->isChecked())
        reply.append("\r\n", 2);
    if (reply.isEmpty())
        return;
    // A peer that keeps sending but never reads would make every reply pile up in memory: hold
    // the replies while too much is still waiting to go out, and say so once.
    if (socket->bytesToWrite() >= kAutoReplyBacklog) {
        if (!repliesHeld.contains(socket)) {
            repliesHeld.insert(socket);
            m_data.sink->append(UiKit::LogKind::WARN,
                                QStringLiteral("%1 未读取数据，待发送已超过 %2，自动回复暂停。")
                                    .arg(peerText(socket), UiKit::formatBytes(kAutoReplyBacklog)));
        }
        return;
    }
    if (repliesHeld.remove(socket))
        m_data.sink->append(UiKit::LogKind::INFO, QStringLiteral("%1 已继续读取，自动回复恢复。").arg(peerText(socket)));
    writeCounted(socket, reply);
    if (!refreshTimer->isActive())
        refreshTimer->start();
}

void PortListenPage::sendPayload()
{
    if (clients.isEmpty()) {
        m_data.sink->append(UiKit::LogKind::WARN, isClientMode()
                                                      ? QStringLiteral("尚未连接到服务端，请先点击「连接」。")
                                                      : QStringLiteral("当前没有已连接的客户端。"));
        return;
    }
    QByteArray payload;
    if (!m_data.payloadToSend(&payload))
        return;
    if (m_targetCombo->currentIndex() > 0) {
        const quint64 id = m_targetCombo->currentData().toULongLong();
        QTcpSocket *target = nullptr;
        for (QTcpSocket *s : qAsConst(clients)) {
            if (identity(s) == id)
                target = s;
        }
        if (id == 0 || !target || target->state() != QAbstractSocket::ConnectedState) {
            m_data.sink->append(UiKit::LogKind::WARN, QStringLiteral("目标客户端已断开。"));
            return;
        }
        writeCounted(target, payload);
    } else {
        const QList<QTcpSocket *> copy = clients;
        for (QTcpSocket *s : copy) {
            if (s->state() == QAbstractSocket::ConnectedState)
                writeCounted(s, payload);
        }
    }
    refreshTraffic();
}

// Only what the socket accepted counts and is logged as sent; a refused write is an error.
bool PortListenPage::writeCounted(QTcpSocket *socket, const QByteArray &bytes)
{
    const qint64 written = socket->write(bytes);
    if (written < 0) {
        m_data.sink->append(UiKit::LogKind::ERR,
                            QStringLiteral("发送到 %1 失败：%2").arg(peerText(socket), socket->errorString()));
        return false;
    }
    totalTx += written;
    txBytes[socket] += written;
    appendPacketLog(PacketLog::Direction::Sent, socket, bytes.left(int(written)));
    return true;
}

void PortListenPage::refreshTraffic()
{
    refreshTimer->stop();
    for (QTcpSocket *s : qAsConst(clients)) { // every row belongs to one of them
        const int row = findClientRow(s);
        if (row < 0)
            continue;
        m_clientTable->item(row, 2)->setText(UiKit::formatBytes(rxBytes.value(s)));
        m_clientTable->item(row, 3)->setText(UiKit::formatBytes(txBytes.value(s)));
    }
    updateCounters();
}

void PortListenPage::appendPacketLog(PacketLog::Direction dir, QTcpSocket *socket, const QByteArray &bytes)
{
    m_data.logPacket(dir, peerText(socket), bytes);
}

void PortListenPage::updateCounters()
{
    m_statClients->setText(QString::number(clients.size()));
    m_statRx->setText(UiKit::formatBytes(totalRx));
    m_statTx->setText(UiKit::formatBytes(totalTx));
}

// ---- settings --------------------------------------------------------------------------------

void PortListenPage::saveState()
{
    m_endpoint.saveState(kGroup);
    m_data.saveState(kGroup);
    UiState::writeValue(kGroup, QStringLiteral("autoReply"), m_autoReplyBox->isChecked());
    UiState::writeValue(kGroup, QStringLiteral("autoReplyText"), m_autoReplyEdit->text());
}

void PortListenPage::restoreState()
{
    m_endpoint.restoreMode(kGroup);

    m_data.sink->clear();
    applyMode(false);

    m_endpoint.restoreAddressAndPort(kGroup);
    m_data.restoreState(kGroup);
    const QString replyText = UiState::readString(kGroup, QStringLiteral("autoReplyText"), QString());
    if (!replyText.isEmpty())
        m_autoReplyEdit->setText(replyText);
    m_autoReplyBox->setChecked(UiState::readBool(kGroup, QStringLiteral("autoReply"), m_autoReplyBox->isChecked()));
    m_autoReplyEdit->setEnabled(m_autoReplyBox->isChecked());
}
