#include "secsgemclient.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <cstring>
#include <utility>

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
// Signals owed for received frames are emitted in slices of this much time; between two slices
// the event loop comes round, and with it the next read and its replies.
const qint64 kDeliverSliceNs = 2 * 1000 * 1000;
// Within a slice, the socket is asked for new bytes before every so many notices.
const int kNoticesPerInputCheck = 32;
// While this much is owed, nothing more is read: a peer that outruns the page is slowed down by
// TCP instead of filling memory. Reading resumes at half of it.
const size_t kMaxBacklog = 100000;
const qint64 kMaxBacklogBytes = 64 * 1024 * 1024;
// What the socket may hold unread before TCP holds the rest.
const qint64 kSocketReadBuffer = 1024 * 1024;

// The header fields of a frame; the body only when asked for, as the reply path never needs it.
Secs::HsmsMessage parseHeader(const uchar *p)
{
    Secs::HsmsMessage m;
    m.sessionId = qFromBigEndian<quint16>(p + 4);
    m.streamByte = p[6];
    m.function = p[7];
    m.pType = p[8];
    m.sType = p[9];
    m.systemBytes = qFromBigEndian<quint32>(p + 10);
    return m;
}

const QByteArray &replyBodyIdentity()
{
    static const QByteArray body =
        Secs::encodeList({Secs::encodeAscii(QStringLiteral("Corvale")), Secs::encodeAscii(QStringLiteral("1.0.0"))});
    return body;
}

// What the passive side answers by itself: the reply's body and the event after it is sent.
struct AutoAnswer
{
    quint8 function = 0; // of the request; 0 for none
    QByteArray body;
    QString event;
};

const AutoAnswer &autoAnswerFor(int function)
{
    static const AutoAnswer none;
    static const AutoAnswer answers[] = {
        {1, replyBodyIdentity(), QStringLiteral("被动模式自动应答 S1F1 → S1F2。")},
        {13, Secs::encodeList({Secs::encodeBinary(QByteArray(1, '\0')), replyBodyIdentity()}),
         QStringLiteral("被动模式自动应答 S1F13 → S1F14（COMMACK=0）。")},
        {15, Secs::encodeBinary(QByteArray(1, '\0')), QStringLiteral("被动模式自动应答 S1F15 → S1F16。")},
        {17, Secs::encodeBinary(QByteArray(1, '\0')), QStringLiteral("被动模式自动应答 S1F17 → S1F18（ONLACK=0）。")},
    };
    for (const AutoAnswer &a : answers)
        if (a.function == function)
            return a;
    return none;
}

// The whole reply frame with session id 0 and system bytes 0, for the reply path to copy and fill in.
const QByteArray &autoReplyFrame(int function)
{
    auto build = [](int f) {
        Secs::HsmsMessage m;
        m.streamByte = 1;
        m.function = quint8(f + 1);
        m.body = autoAnswerFor(f).body;
        return SecsGemClient::encodeFrame(m);
    };
    static const QByteArray frames[] = {build(1), build(13), build(15), build(17)};
    switch (function) {
    case 1: return frames[0];
    case 13: return frames[1];
    case 15: return frames[2];
    default: return frames[3];
    }
}

Secs::HsmsMessage messageAt(const QByteArray &chunk, int offset, int size)
{
    Secs::HsmsMessage m = parseHeader(reinterpret_cast<const uchar *>(chunk.constData()) + offset);
    m.body = chunk.mid(offset + 14, size - 14);
    return m;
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
    m_deliverTimer.setSingleShot(true);
    m_deliverTimer.setInterval(0);
    connect(&m_deliverTimer, &QTimer::timeout, this, [this] { deliverPending(kDeliverSliceNs); });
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
// False when a receiver of what was still owed deleted the client.
bool SecsGemClient::reset()
{
    const QPointer<SecsGemClient> self(this);
    deliverPending(-1);
    if (!self)
        return false;
    m_readPostponed = false;
    m_selectTimer.stop();
    m_selected = false;
    m_buffer.clear();
    dropSocket();
    if (m_server->isListening())
        m_server->close();
    return true;
}

void SecsGemClient::connectToHost(const QString &host, quint16 port)
{
    if (!reset())
        return;
    m_mode = 0;

    attachSocket(new QTcpSocket(this));
    reportState();
    reportEvent(QStringLiteral("info"), QStringLiteral("正在连接 %1:%2（HSMS Active）…").arg(host, QString::number(port)));
    m_socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void SecsGemClient::listen(quint16 port)
{
    if (!reset())
        return;
    reportState();
    m_mode = 1;

    if (m_server->listen(QHostAddress::AnyIPv4, port)) {
        reportEvent(QStringLiteral("ok"), QStringLiteral("HSMS Passive 已监听 0.0.0.0:%1，等待设备接入。").arg(port));
    } else {
        reportError(QStringLiteral("监听端口 %1 失败：%2").arg(QString::number(port), m_server->errorString()));
    }
    reportState();
}

void SecsGemClient::close()
{
    if (!reset())
        return;
    reportState();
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
    socket->setReadBufferSize(kSocketReadBuffer);
    if (socket->state() == QAbstractSocket::ConnectedState)
        setLowDelay(socket);
    connect(socket, &QTcpSocket::connected, this, &SecsGemClient::onConnected);
    connect(socket, &QTcpSocket::disconnected, this, &SecsGemClient::onDisconnected);
    connect(socket, &QTcpSocket::readyRead, this, &SecsGemClient::onReadyRead);
    connect(socket, &QTcpSocket::errorOccurred, this, &SecsGemClient::onSocketError);
}

// Replies are written one piece per read; Nagle would hold a small one back until the peer's
// delayed acknowledgement of the previous one, some 40 ms later. The option needs a connected
// socket to take hold.
void SecsGemClient::setLowDelay(QTcpSocket *socket)
{
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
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
        reportState();
        reportEvent(QStringLiteral("info"), QStringLiteral("设备已接入：%1").arg(peerText()));
    }
}

void SecsGemClient::onConnected()
{
    if (m_socket)
        setLowDelay(m_socket);
    m_buffer.clear();
    m_selected = false;
    reportState();
    reportEvent(QStringLiteral("ok"), QStringLiteral("TCP 已连接：%1").arg(peerText()));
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
    reportState();
    reportEvent(wasSelected ? QStringLiteral("warn") : QStringLiteral("info"), QStringLiteral("HSMS 连接已断开。"), false);
}

void SecsGemClient::onSocketError(QAbstractSocket::SocketError error)
{
    // Finding nothing to read is no failure.
    if (m_checkingInput && error == QAbstractSocket::SocketTimeoutError)
        return;
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (socket && socket == m_socket)
        reportError(socket->errorString());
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
        reportError(QStringLiteral("TCP 未连接，无法发送 Select.req。"));
        return;
    }
    m_selected = false;
    const quint32 sb = nextSystemBytes();
    sendControl(SelectReq, m_sessionId, sb);
    m_selectTimer.start();
    reportState();
    reportEvent(QStringLiteral("info"),
                      QStringLiteral("已发送 Select.req · SessionID=%1 · SystemBytes=%2").arg(m_sessionId).arg(sb));
}

void SecsGemClient::onSelectTimeout()
{
    if (m_selected || !isConnected())
        return;
    reportError(QStringLiteral("HSMS Select 超时（5 秒），设备未完成会话选择。"));
    if (m_socket)
        m_socket->disconnectFromHost();
}

void SecsGemClient::sendLinktest()
{
    if (!isConnected()) {
        reportError(QStringLiteral("TCP 未连接，无法发送 Linktest.req。"));
        return;
    }
    const quint32 sb = nextSystemBytes();
    m_linktestClock.start();
    sendControl(LinktestReq, m_sessionId, sb);
    reportEvent(QStringLiteral("info"), QStringLiteral("已发送 Linktest.req。"));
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
        reportError(QStringLiteral("TCP 未连接，无法发送消息。"));
        return false;
    }
    if (!m_selected) {
        reportError(QStringLiteral("HSMS 会话尚未 SELECTED，无法发送 SECS-II 消息。"));
        return false;
    }
    // The peer would drop a frame over the HSMS limit as a broken length field.
    if (body.size() > kMaxMessageLength - kHeaderSize) {
        reportError(QStringLiteral("消息体 %1 B 超出 HSMS 报文上限（最多 %2 B），未发送。")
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
    Notice notice;
    notice.kind = NoticeKind::Sent;
    notice.reply.size = frame.size();
    if (m_handlingReceived) {
        // With the other replies of this read, in order.
        notice.reply.offset = m_out.size();
        m_out.append(frame);
    } else {
        m_socket->write(frame);
        m_socket->flush();
        notice.reply.chunk = frame;
    }
    notify(std::move(notice));
}

// The replies of the read so far go out in one write.
void SecsGemClient::writeOut()
{
    if (m_out.isEmpty())
        return;
    const QByteArray out = std::exchange(m_out, QByteArray());
    for (size_t i = m_outNotices; i < m_pending.size(); ++i) {
        Notice &n = m_pending[i];
        if ((n.kind == NoticeKind::Sent || n.kind == NoticeKind::Answered) && n.reply.chunk.isNull())
            n.reply.chunk = out;
    }
    m_outNotices = m_pending.size();
    if (m_socket) {
        m_socket->write(out);
        m_socket->flush();
    }
}

// ---- receiving ----------------------------------------------------------------------------

void SecsGemClient::onReadyRead()
{
    if (sender() == m_socket)
        readFrames();
}

void SecsGemClient::readFrames()
{
    QTcpSocket *socket = m_socket;
    if (!socket || !isConnected() || m_handlingReceived)
        return;
    if (backlogFull()) {
        m_readPostponed = true;
        return;
    }
    // Frames are cut at a moving offset and only the unfinished rest is kept: the notices about
    // the frames share the read's bytes, nothing is copied per frame.
    QByteArray buffer = std::exchange(m_buffer, QByteArray());
    if (buffer.isEmpty())
        buffer = socket->readAll();
    else
        buffer.append(socket->readAll());
    m_handlingReceived = true;
    m_outNotices = m_pending.size();
    const auto *data = reinterpret_cast<const uchar *>(buffer.constData());
    int pos = 0;
    bool broken = false;
    while (buffer.size() - pos >= 4 && socket == m_socket && isConnected()) {
        const auto length = qFromBigEndian<qint32>(data + pos);
        if (length < kHeaderSize || length > kMaxMessageLength) {
            writeOut();
            closeOnBadLength(length);
            broken = true;
            break;
        }
        if (buffer.size() - pos - 4 < length)
            break;
        const int size = length + 4;
        if (!answerDirectly(data + pos, buffer, pos, size))
            handleFrame(buffer, pos, size);
        pos += size;
    }
    writeOut();
    m_handlingReceived = false;
    if (socket == m_socket && isConnected() && !broken)
        m_buffer = pos == 0 ? buffer : buffer.mid(pos);
    // Every reply is out: the page hears of them once the event loop has had its turn.
    scheduleDelivery();
}

// The requests answered most often, straight from their header: the reply is a copy of a ready
// frame with the request's session id and system bytes, and the one notice about the exchange
// is all that is kept. Anything else (and any refusal) takes the general way.
bool SecsGemClient::answerDirectly(const uchar *header, const QByteArray &chunk, int offset, int size)
{
    const int function = header[7];
    if (header[6] != 0x81 || header[8] != 0 || header[9] != DataMessage || m_mode != 1 || !m_autoReply || !m_selected
        || (function != 1 && function != 13 && function != 15 && function != 17))
        return false;
    const QByteArray &ready = autoReplyFrame(function);
    Notice notice;
    notice.kind = NoticeKind::Answered;
    notice.frame = {chunk, offset, size};
    notice.reply.offset = m_out.size();
    notice.reply.size = ready.size();
    m_out.append(ready);
    auto *reply = reinterpret_cast<uchar *>(m_out.data()) + notice.reply.offset;
    std::memcpy(reply + 4, header + 4, 2);  // session id
    std::memcpy(reply + 10, header + 10, 4); // system bytes
    notify(std::move(notice));
    return true;
}

// After a length that no frame can have, nothing tells where the next frame starts: whatever
// follows would be read from the middle of some frame, so the connection ends here.
void SecsGemClient::closeOnBadLength(qint32 length)
{
    reportError(QStringLiteral("非法 HSMS 长度字段：%1，后续数据无法再切分成报文，连接已关闭。").arg(quint32(length)), false);
    m_buffer.clear();
    if (m_socket)
        m_socket->abort();
}

void SecsGemClient::notify(Notice notice, bool repeatable)
{
    notice.received = m_handlingReceived && repeatable;
    if (!m_handlingReceived && m_pending.empty()) {
        emitNotice(notice);
        return;
    }
    m_pendingBytes += heldBytes(notice);
    m_pending.push_back(std::move(notice));
    if (!m_handlingReceived)
        scheduleDelivery();
}

void SecsGemClient::notifyCall(std::function<void()> emitter, bool repeatable)
{
    Notice notice;
    notice.emitter = std::move(emitter);
    notify(std::move(notice), repeatable);
}

void SecsGemClient::scheduleDelivery()
{
    if (!m_pending.empty() && !m_deliverTimer.isActive())
        m_deliverTimer.start();
}

// May delete the client (a receiver's doing): callers check before touching members again.
void SecsGemClient::emitNotice(const Notice &n)
{
    const QPointer<SecsGemClient> self(this);
    switch (n.kind) {
    case NoticeKind::Call:
        n.emitter();
        return;
    case NoticeKind::Received:
        emit frameLogged(false, messageAt(n.frame.chunk, n.frame.offset, n.frame.size),
                         n.frame.chunk.mid(n.frame.offset, n.frame.size));
        return;
    case NoticeKind::Data:
        emit dataReceived(messageAt(n.frame.chunk, n.frame.offset, n.frame.size),
                          n.frame.chunk.mid(n.frame.offset, n.frame.size));
        return;
    case NoticeKind::Sent:
        emit frameLogged(true, messageAt(n.reply.chunk, n.reply.offset, n.reply.size),
                         n.reply.chunk.mid(n.reply.offset, n.reply.size));
        return;
    case NoticeKind::Answered: {
        const Secs::HsmsMessage request = messageAt(n.frame.chunk, n.frame.offset, n.frame.size);
        const QByteArray raw = n.frame.chunk.mid(n.frame.offset, n.frame.size);
        emit frameLogged(false, request, raw);
        if (!self)
            return;
        emit dataReceived(request, raw);
        if (!self)
            return;
        emit frameLogged(true, messageAt(n.reply.chunk, n.reply.offset, n.reply.size),
                         n.reply.chunk.mid(n.reply.offset, n.reply.size));
        if (!self)
            return;
        emit eventMessage(QStringLiteral("info"), autoAnswerFor(request.function).event);
        return;
    }
    }
}

void SecsGemClient::deliverPending(qint64 budgetNs)
{
    QElapsedTimer clock;
    clock.start();
    const QPointer<SecsGemClient> self(this);
    for (int n = 0; !m_pending.empty(); ++n) {
        // Bytes that have come meanwhile have the first claim: their replies go out before more
        // is reported, and their notices queue behind the ones owed.
        if (budgetNs >= 0 && n % kNoticesPerInputCheck == 0) {
            readWaitingInput();
            if (!self)
                return;
        }
        Notice notice = std::move(m_pending.front());
        m_pending.pop_front();
        m_pendingBytes -= heldBytes(notice);
        const bool wasReporting = std::exchange(m_reportingReceived, notice.received);
        emitNotice(notice);
        if (!self)
            return;
        m_reportingReceived = wasReporting;
        if (budgetNs >= 0 && clock.nsecsElapsed() >= budgetNs)
            break;
    }
    scheduleDelivery();
    if (m_readPostponed && m_pending.size() <= kMaxBacklog / 2 && m_pendingBytes <= kMaxBacklogBytes / 2) {
        m_readPostponed = false;
        QTimer::singleShot(0, this, &SecsGemClient::readFrames);
    }
}

// Takes what the system holds for the socket now, without waiting: readyRead, and with it the
// frames and their replies, come from inside this call.
void SecsGemClient::readWaitingInput()
{
    if (m_handlingReceived || !isConnected() || backlogFull())
        return;
    m_checkingInput = true;
    m_socket->waitForReadyRead(0);
    m_checkingInput = false;
}

qint64 SecsGemClient::heldBytes(const Notice &notice)
{
    return (notice.kind == NoticeKind::Data ? 0 : notice.frame.size) + notice.reply.size;
}

bool SecsGemClient::backlogFull() const
{
    return m_pending.size() >= kMaxBacklog || m_pendingBytes >= kMaxBacklogBytes;
}

void SecsGemClient::reportEvent(const QString &level, const QString &text, bool repeatable)
{
    notifyCall([this, level, text] { emit eventMessage(level, text); }, repeatable);
}

void SecsGemClient::reportError(const QString &text, bool repeatable)
{
    notifyCall([this, text] { emit errorOccurred(text); }, repeatable);
}

void SecsGemClient::reportState()
{
    notifyCall([this] { emit stateChanged(); });
}

void SecsGemClient::handleFrame(const QByteArray &chunk, int offset, int size)
{
    const Secs::HsmsMessage m = parseHeader(reinterpret_cast<const uchar *>(chunk.constData()) + offset);
    Notice received;
    received.kind = NoticeKind::Received;
    received.frame = {chunk, offset, size};
    notify(received);
    if (m.sType != DataMessage) {
        handleControlMessage(m);
        return;
    }
    if (m.pType != 0) {
        reportEvent(QStringLiteral("warn"), QStringLiteral("收到非 SECS-II 数据（PType=%1）。").arg(m.pType));
        return;
    }
    received.kind = NoticeKind::Data;
    notify(std::move(received));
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
        reportState();
        reportEvent(QStringLiteral("ok"), QStringLiteral("收到 Select.req，已应答 Select.rsp（COMMACK=0）。"));
        break;
    case SelectRsp:
        if (m.function == 0) {
            m_selected = true;
            m_selectTimer.stop();
            reportState();
            reportEvent(QStringLiteral("ok"), QStringLiteral("HSMS 会话已建立（SELECTED）。"));
        } else {
            // The equipment has answered: the refusal is the outcome, not a timeout to come.
            m_selected = false;
            m_selectTimer.stop();
            reportState();
            reportError(QStringLiteral("Select.rsp 返回失败状态：%1。").arg(m.function));
        }
        break;
    case DeselectReq:
        sendControl(DeselectRsp, m.sessionId, m.systemBytes, 0);
        m_selected = false;
        reportState();
        reportEvent(QStringLiteral("warn"), QStringLiteral("收到 Deselect.req，会话已取消选择。"));
        break;
    case DeselectRsp:
        m_selected = false;
        reportState();
        reportEvent(QStringLiteral("info"), QStringLiteral("收到 Deselect.rsp。"));
        break;
    case LinktestReq:
        sendControl(LinktestRsp, m.sessionId, m.systemBytes);
        reportEvent(QStringLiteral("info"), QStringLiteral("收到 Linktest.req，已应答。"));
        break;
    case LinktestRsp: {
        const qint64 ms = m_linktestClock.isValid() ? m_linktestClock.elapsed() : 0;
        reportEvent(QStringLiteral("ok"), QStringLiteral("Linktest 通过（%1 ms）。").arg(ms));
        break;
    }
    case RejectReq:
        // Header byte 3 holds the reason code.
        reportEvent(QStringLiteral("warn"), QStringLiteral("设备返回 Reject.req（原因码 %1）。").arg(m.function));
        break;
    case SeparateReq:
        reportEvent(QStringLiteral("warn"), QStringLiteral("设备发送 Separate.req，连接将断开。"));
        writeOut();
        if (m_socket)
            m_socket->disconnectFromHost();
        break;
    default:
        reportEvent(QStringLiteral("warn"),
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
    const AutoAnswer &answer = autoAnswerFor(m.function);
    if (!answer.function)
        return;
    if (sendDataMessage(1, quint8(m.function + 1), answer.body, false, m.sessionId, &m.systemBytes))
        reportEvent(QStringLiteral("info"), answer.event);
}
