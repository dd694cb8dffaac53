#include "secsgemclient.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

namespace {

enum SType : quint8 {
    DataMessage = 0,
    SelectReq = 1,
    SelectRsp = 2,
    DeselectReq = 3,
    DeselectRsp = 4,
    LinktestReq = 5,
    LinktestRsp = 6,
    RejectReq = 7,
    SeparateReq = 9,
};

const int kSelectTimeoutMs = 5000;

Secs::HsmsMessage parseFrame(const QByteArray &frame)
{
    const auto *p = reinterpret_cast<const uchar *>(frame.constData());
    Secs::HsmsMessage m;
    m.sessionId = qFromBigEndian<quint16>(p + 4);
    m.streamByte = p[6];
    m.function = p[7];
    m.pType = p[8];
    m.sType = p[9];
    m.systemBytes = qFromBigEndian<quint32>(p + 10);
    m.body = frame.mid(14);
    return m;
}

QByteArray replyBodyIdentity()
{
    return Secs::encodeList({Secs::encodeAscii(QStringLiteral("Corvale")), Secs::encodeAscii(QStringLiteral("1.0.0"))});
}

} // namespace

SecsGemClient::SecsGemClient(QObject *parent)
    : QObject(parent), m_server(new QTcpServer(this))
{
    qRegisterMetaType<Secs::HsmsMessage>("Secs::HsmsMessage");
    m_selectTimer.setSingleShot(true);
    m_selectTimer.setInterval(kSelectTimeoutMs);
    connect(m_server, &QTcpServer::newConnection, this, &SecsGemClient::onNewConnection);
    connect(&m_selectTimer, &QTimer::timeout, this, &SecsGemClient::onSelectTimeout);
}

SecsGemClient::~SecsGemClient()
{
    dropSocket();
    m_server->close();
}

QByteArray SecsGemClient::encodeFrame(const Secs::HsmsMessage &m)
{
    QByteArray frame(4 + kHeaderSize, '\0');
    auto *p = reinterpret_cast<uchar *>(frame.data());
    qToBigEndian<quint32>(quint32(kHeaderSize + m.body.size()), p);
    qToBigEndian<quint16>(m.sessionId, p + 4);
    p[6] = m.streamByte;
    p[7] = m.function;
    p[8] = m.pType;
    p[9] = m.sType;
    qToBigEndian<quint32>(m.systemBytes, p + 10);
    frame.append(m.body);
    return frame;
}

// ---- connection set-up and teardown -------------------------------------------------------

// Back to idle: no socket, no listener, nothing selected or buffered.
void SecsGemClient::reset()
{
    m_selectTimer.stop();
    m_selected = false;
    m_buffer.clear();
    dropSocket();
    if (m_server->isListening())
        m_server->close();
}

void SecsGemClient::connectToHost(const QString &host, quint16 port)
{
    reset();
    m_mode = 0;

    attachSocket(new QTcpSocket(this));
    emit stateChanged();
    emit eventMessage(QStringLiteral("info"), QStringLiteral("正在连接 %1:%2（HSMS Active）…").arg(host, QString::number(port)));
    m_socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void SecsGemClient::listen(quint16 port)
{
    reset();
    emit stateChanged();
    m_mode = 1;

    if (m_server->listen(QHostAddress::AnyIPv4, port)) {
        emit eventMessage(QStringLiteral("ok"), QStringLiteral("HSMS Passive 已监听 0.0.0.0:%1，等待设备接入。").arg(port));
    } else {
        emit errorOccurred(QStringLiteral("监听端口 %1 失败：%2").arg(QString::number(port), m_server->errorString()));
    }
    emit stateChanged();
}

void SecsGemClient::close()
{
    reset();
    emit stateChanged();
}

void SecsGemClient::setPassive(bool passive)
{
    m_mode = passive ? 1 : 0;
}

void SecsGemClient::setSessionId(quint16 id)
{
    m_sessionId = id;
}

void SecsGemClient::setAutoReply(bool on)
{
    m_autoReply = on;
}

void SecsGemClient::attachSocket(QTcpSocket *socket)
{
    if (!socket->parent())
        socket->setParent(this);
    m_socket = socket;
    connect(socket, &QTcpSocket::connected, this, &SecsGemClient::onConnected);
    connect(socket, &QTcpSocket::disconnected, this, &SecsGemClient::onDisconnected);
    connect(socket, &QTcpSocket::readyRead, this, &SecsGemClient::onReadyRead);
    connect(socket, &QTcpSocket::errorOccurred, this, &SecsGemClient::onSocketError);
}

// A socket we let go of reports nothing more: its abort would otherwise arrive as a disconnect of
// the session that replaces it.
void SecsGemClient::dropSocket()
{
    if (!m_socket)
        return;
    QTcpSocket *old = m_socket;
    m_socket = nullptr;
    old->disconnect(this);
    old->abort();
    old->deleteLater();
}

void SecsGemClient::onNewConnection()
{
    while (QTcpSocket *incoming = m_server->nextPendingConnection()) {
        if (isConnected()) {
            incoming->disconnectFromHost();
            incoming->deleteLater();
            continue;
        }
        dropSocket();
        attachSocket(incoming);
        m_buffer.clear();
        m_selected = false;
        emit stateChanged();
        emit eventMessage(QStringLiteral("info"), QStringLiteral("设备已接入：%1").arg(peerText()));
    }
}

void SecsGemClient::onConnected()
{
    m_buffer.clear();
    m_selected = false;
    emit stateChanged();
    emit eventMessage(QStringLiteral("ok"), QStringLiteral("TCP 已连接：%1").arg(peerText()));
    if (m_mode == 0)
        sendSelectRequest();
}

void SecsGemClient::onDisconnected()
{
    if (sender() != m_socket)
        return;
    const bool wasSelected = m_selected;
    m_selected = false;
    m_buffer.clear();
    m_selectTimer.stop();
    emit stateChanged();
    emit eventMessage(wasSelected ? QStringLiteral("warn") : QStringLiteral("info"), QStringLiteral("HSMS 连接已断开。"));
}

void SecsGemClient::onSocketError(QAbstractSocket::SocketError)
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (socket && socket == m_socket)
        emit errorOccurred(socket->errorString());
}

// ---- state --------------------------------------------------------------------------------

bool SecsGemClient::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool SecsGemClient::isSelected() const
{
    return m_selected && isConnected();
}

bool SecsGemClient::isListening() const
{
    return m_server->isListening();
}

QString SecsGemClient::peerText() const
{
    if (!isConnected())
        return QStringLiteral("—");
    return QStringLiteral("%1:%2").arg(m_socket->peerAddress().toString()).arg(m_socket->peerPort());
}

quint32 SecsGemClient::nextSystemBytes()
{
    m_systemBytes = m_systemBytes == 0xFFFFFFFFu ? 1 : m_systemBytes + 1;
    return m_systemBytes;
}

// ---- sending ------------------------------------------------------------------------------

void SecsGemClient::sendSelectRequest()
{
    if (!isConnected()) {
        emit errorOccurred(QStringLiteral("TCP 未连接，无法发送 Select.req。"));
        return;
    }
    m_selected = false;
    const quint32 sb = nextSystemBytes();
    sendControl(SelectReq, m_sessionId, sb);
    m_selectTimer.start();
    emit stateChanged();
    emit eventMessage(QStringLiteral("info"),
                      QStringLiteral("已发送 Select.req · SessionID=%1 · SystemBytes=%2").arg(m_sessionId).arg(sb));
}

void SecsGemClient::onSelectTimeout()
{
    if (m_selected || !isConnected())
        return;
    emit errorOccurred(QStringLiteral("HSMS Select 超时（5 秒），设备未完成会话选择。"));
    if (m_socket)
        m_socket->disconnectFromHost();
}

void SecsGemClient::sendLinktest()
{
    if (!isConnected()) {
        emit errorOccurred(QStringLiteral("TCP 未连接，无法发送 Linktest.req。"));
        return;
    }
    const quint32 sb = nextSystemBytes();
    m_linktestClock.start();
    sendControl(LinktestReq, m_sessionId, sb);
    emit eventMessage(QStringLiteral("info"), QStringLiteral("已发送 Linktest.req。"));
}

bool SecsGemClient::sendData(quint8 stream, quint8 function, const QByteArray &body, bool wBit)
{
    return sendDataMessage(stream, function, body, wBit, m_sessionId, nullptr);
}

// A reply passes the primary's system bytes; everything else takes a new counter value.
bool SecsGemClient::sendDataMessage(quint8 stream, quint8 function, const QByteArray &body, bool wBit,
                                    quint16 sessionId, const quint32 *replySystemBytes)
{
    if (!isConnected()) {
        emit errorOccurred(QStringLiteral("TCP 未连接，无法发送消息。"));
        return false;
    }
    if (!m_selected) {
        emit errorOccurred(QStringLiteral("HSMS 会话尚未 SELECTED，无法发送 SECS-II 消息。"));
        return false;
    }
    // The peer would drop a frame over the HSMS limit as a broken length field.
    if (body.size() > kMaxMessageLength - kHeaderSize) {
        emit errorOccurred(QStringLiteral("消息体 %1 B 超出 HSMS 报文上限（最多 %2 B），未发送。")
                               .arg(body.size()).arg(kMaxMessageLength - kHeaderSize));
        return false;
    }
    Secs::HsmsMessage m;
    m.sessionId = sessionId;
    m.streamByte = quint8((stream & 0x7F) | (wBit ? 0x80 : 0));
    m.function = function;
    m.systemBytes = replySystemBytes ? *replySystemBytes : nextSystemBytes();
    m.body = body;
    writeMessage(m);
    return true;
}

// Control messages are header-only; Select.rsp and Deselect.rsp carry their status in header
// byte 3.
void SecsGemClient::sendControl(quint8 sType, quint16 sessionId, quint32 systemBytes, quint8 status)
{
    if (!isConnected())
        return;
    Secs::HsmsMessage m;
    m.sessionId = sessionId;
    m.function = status;
    m.sType = sType;
    m.systemBytes = systemBytes;
    writeMessage(m);
}

void SecsGemClient::writeMessage(const Secs::HsmsMessage &message)
{
    const QByteArray frame = encodeFrame(message);
    m_socket->write(frame);
    // Out now rather than when the event loop next runs: a burst of received frames is handled in
    // one go, and a reply should not wait for the rest of the burst.
    m_socket->flush();
    emit frameLogged(true, message, frame);
}

// ---- receiving ----------------------------------------------------------------------------

void SecsGemClient::onReadyRead()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket || socket != m_socket)
        return;
    m_buffer.append(socket->readAll());
    while (m_buffer.size() >= 4 && socket == m_socket) {
        const auto length = qFromBigEndian<qint32>(reinterpret_cast<const uchar *>(m_buffer.constData()));
        if (length < kHeaderSize || length > kMaxMessageLength) {
            emit errorOccurred(QStringLiteral("非法 HSMS 长度字段：%1，缓冲区已清空。").arg(quint32(length)));
            m_buffer.clear();
            return;
        }
        if (m_buffer.size() < length + 4)
            return;
        const QByteArray frame = m_buffer.left(length + 4);
        m_buffer.remove(0, length + 4);
        handleFrame(frame);
    }
}

void SecsGemClient::handleFrame(const QByteArray &frame)
{
    const Secs::HsmsMessage m = parseFrame(frame);
    emit frameLogged(false, m, frame);
    if (m.sType != DataMessage) {
        handleControlMessage(m);
        return;
    }
    if (m.pType != 0) {
        emit eventMessage(QStringLiteral("warn"), QStringLiteral("收到非 SECS-II 数据（PType=%1）。").arg(m.pType));
        return;
    }
    emit dataReceived(m, frame);
    if (m_mode == 1 && m_autoReply)
        autoReply(m);
}

void SecsGemClient::handleControlMessage(const Secs::HsmsMessage &m)
{
    switch (m.sType) {
    case SelectReq:
        if (m.sessionId != kControlSessionId)
            m_sessionId = m.sessionId;
        sendControl(SelectRsp, m.sessionId, m.systemBytes, 0);
        m_selected = true;
        m_selectTimer.stop();
        emit stateChanged();
        emit eventMessage(QStringLiteral("ok"), QStringLiteral("收到 Select.req，已应答 Select.rsp（COMMACK=0）。"));
        break;
    case SelectRsp:
        if (m.function == 0) {
            m_selected = true;
            m_selectTimer.stop();
            emit stateChanged();
            emit eventMessage(QStringLiteral("ok"), QStringLiteral("HSMS 会话已建立（SELECTED）。"));
        } else {
            m_selected = false;
            emit stateChanged();
            emit errorOccurred(QStringLiteral("Select.rsp 返回失败状态：%1。").arg(m.function));
        }
        break;
    case DeselectReq:
        sendControl(DeselectRsp, m.sessionId, m.systemBytes, 0);
        m_selected = false;
        emit stateChanged();
        emit eventMessage(QStringLiteral("warn"), QStringLiteral("收到 Deselect.req，会话已取消选择。"));
        break;
    case DeselectRsp:
        m_selected = false;
        emit stateChanged();
        emit eventMessage(QStringLiteral("info"), QStringLiteral("收到 Deselect.rsp。"));
        break;
    case LinktestReq:
        sendControl(LinktestRsp, m.sessionId, m.systemBytes);
        emit eventMessage(QStringLiteral("info"), QStringLiteral("收到 Linktest.req，已应答。"));
        break;
    case LinktestRsp: {
        const qint64 ms = m_linktestClock.isValid() ? m_linktestClock.elapsed() : 0;
        emit eventMessage(QStringLiteral("ok"), QStringLiteral("Linktest 通过（%1 ms）。").arg(ms));
        break;
    }
    case RejectReq:
        emit eventMessage(QStringLiteral("warn"), QStringLiteral("设备返回 Reject.req。"));
        break;
    case SeparateReq:
        emit eventMessage(QStringLiteral("warn"), QStringLiteral("设备发送 Separate.req，连接将断开。"));
        if (m_socket)
            m_socket->disconnectFromHost();
        break;
    default:
        emit eventMessage(QStringLiteral("warn"),
                          QStringLiteral("收到未处理的 HSMS 控制报文：%1。").arg(Secs::sTypeName(m.sType)));
        break;
    }
}

// The reply answers the primary in its own session and transaction: its session id and system
// bytes, whatever the device id field says.
void SecsGemClient::autoReply(const Secs::HsmsMessage &m)
{
    if (m.stream() != 1 || !m.wBit())
        return;
    QByteArray body;
    QString event;
    switch (m.function) {
    case 1:
        body = replyBodyIdentity();
        event = QStringLiteral("被动模式自动应答 S1F1 → S1F2。");
        break;
    case 13:
        body = Secs::encodeList({Secs::encodeBinary(QByteArray(1, '\0')), replyBodyIdentity()});
        event = QStringLiteral("被动模式自动应答 S1F13 → S1F14（COMMACK=0）。");
        break;
    case 15:
        body = Secs::encodeBinary(QByteArray(1, '\0'));
        event = QStringLiteral("被动模式自动应答 S1F15 → S1F16。");
        break;
    case 17:
        body = Secs::encodeBinary(QByteArray(1, '\0'));
        event = QStringLiteral("被动模式自动应答 S1F17 → S1F18（ONLACK=0）。");
        break;
    default:
        return;
    }
    if (sendDataMessage(1, quint8(m.function + 1), body, false, m.sessionId, &m.systemBytes))
        emit eventMessage(QStringLiteral("info"), event);
}
