// SshClient, part 1: lifecycle, identification exchange, packet framing, dispatch and the failure
// routine. The key exchange is in sshclientkex.cpp, authentication and the channel in
// sshclientsession.cpp.
#include "sshclient.h"
#include "sshwire.h"

#include <QPointer>
#include <QSignalBlocker>
#include <QTcpSocket>
#include <QTimer>

namespace {

const char kClientVersion[] = "SSH-2.0-Corvale_1.6.0";
// packet_length above this is refused in both phases.
constexpr quint32 kMaxPacketLength = 0x40000;
// An encrypted packet holds at least one 16-byte cipher block (RFC 4253, section 6).
constexpr quint32 kMinEncryptedPacketLength = 12;
constexpr int kMacLength = 32;
// Limits of the identification phase: a server that never sends its version line must not fill
// memory (RFC 4253 allows 255 bytes for the version line itself).
constexpr int kMaxIdentificationLine = 8192;
constexpr int kMaxLinesBeforeVersion = 1024;

quint32 readBe32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

} // namespace

SshClient::SshClient(QObject *parent)
    : QObject(parent)
    , m_socket(new QTcpSocket(this))
    , m_handshakeTimer(new QTimer(this))
    , m_keepAliveTimer(new QTimer(this))
{
    m_handshakeTimer->setSingleShot(true);
    m_keepAliveTimer->setInterval(DefaultKeepAliveIntervalMs);
    connect(m_socket, &QTcpSocket::connected, this, &SshClient::onSocketConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &SshClient::onSocketReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &SshClient::onSocketDisconnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &SshClient::onSocketError);
    connect(m_handshakeTimer, &QTimer::timeout, this, &SshClient::onHandshakeTimeout);
    connect(m_keepAliveTimer, &QTimer::timeout, this, &SshClient::onKeepAliveTimeout);
}

SshClient::~SshClient()
{
    // Nothing is sent or emitted while the object goes away.
    m_socket->disconnect(this);
    m_socket->abort();
}

void SshClient::setHandshakeTimeout(int ms)
{
    m_handshakeTimeoutMs = ms;
}

int SshClient::handshakeTimeout() const
{
    return m_handshakeTimeoutMs;
}

void SshClient::setKeepAliveInterval(int ms)
{
    m_keepAliveTimer->setInterval(ms);
}

int SshClient::keepAliveInterval() const
{
    return m_keepAliveTimer->interval();
}

// ---------------------------------------------------------------------------------------------
// Connecting

void SshClient::connectToHost(const ConnectParams &params)
{
    if (m_state != Disconnected && m_state != Failed)
        return;
    ++m_generation;
    m_params = params;
    m_info = SessionInfo();

    m_serverVersion.clear();
    m_versionReceived = false;
    m_linesBeforeVersion = 0;
    m_inBuffer.clear();
    m_inOffset = 0;
    m_inHeaderLength = -1;
    m_encryptIn = m_encryptOut = false;
    m_cipherIn = SshCrypto::AesCtr();
    m_cipherOut = SshCrypto::AesCtr();
    m_macKeyIn.clear();
    m_macKeyOut.clear();
    m_seqIn = m_seqOut = 0;

    m_ecdh.reset();
    m_iC.clear(); m_iS.clear(); m_sessionId.clear(); m_h.clear(); m_k.clear();
    m_kS.clear(); m_qC.clear(); m_qS.clear(); m_trustedHostKey.clear();
    m_kexInitSent = m_ecdhInitSent = m_rekeying = false;
    m_deferred.clear();
    m_windowOwed = 0;
    m_resizeOwed = false;
    m_keyS2C.clear(); m_ivS2C.clear(); m_macS2C.clear();
    m_keyC2S.clear(); m_ivC2S.clear(); m_macC2S.clear();

    m_passwordTried = m_keyboardInteractiveTried = false;
    m_methods.clear();

    m_localChannel = m_remoteChannel = 0;
    m_remoteWindow = 0;
    m_remoteMaxPacket = 0x8000;
    m_ptyAnswered = m_shellAnswered = m_channelOpen = false;
    m_pendingOutput.clear();
    m_inputRefused = false;

    m_clientVersion = QByteArray(kClientVersion);
    m_keepAliveTimer->stop();
    m_handshakeTimer->start(m_handshakeTimeoutMs);
    setState(Connecting);
    emit statusChanged(QStringLiteral("正在连接 %1:%2…").arg(m_params.host, QString::number(m_params.port)));
    m_socket->connectToHost(m_params.host, m_params.port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void SshClient::onSocketConnected()
{
    if (m_state != Connecting)
        return;
    // A terminal session: each keystroke and the goodbye go out at once, not held back until the
    // server acknowledges the packet before it.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    emit statusChanged(QStringLiteral("TCP 已连接，交换协议版本"));
    m_socket->write(m_clientVersion + "\r\n");
}

void SshClient::onSocketReadyRead()
{
    m_inBuffer.append(m_socket->readAll());
    processInput();
}

// Bytes (and a close) that arrived while the socket's signals were blocked for the verifier.
void SshClient::readDeferredInput()
{
    if (m_state == Disconnected || m_state == Failed)
        return;
    if (m_socket->bytesAvailable() > 0) {
        m_inBuffer.append(m_socket->readAll());
        processInput();
    }
    if (m_socket->state() == QAbstractSocket::UnconnectedState && m_state != Disconnected && m_state != Failed) {
        const QAbstractSocket::SocketError error = m_socket->error();
        if (error == QAbstractSocket::RemoteHostClosedError || error == QAbstractSocket::UnknownSocketError)
            handlePeerClose();
        else
            fail(QStringLiteral("连接失败：%1").arg(m_socket->errorString()));
    }
}

void SshClient::onSocketError(QAbstractSocket::SocketError error)
{
    // Qt reports an orderly close by the peer as an error before `disconnected`; it is a close.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        handlePeerClose();
        return;
    }
    if (m_state == Disconnected || m_state == Failed)
        return;
    fail(QStringLiteral("连接失败：%1").arg(m_socket->errorString()));
}

void SshClient::onSocketDisconnected()
{
    handlePeerClose();
}

// Covers the handshake up to the shell, and each re-key of a ready session up to its end.
void SshClient::onHandshakeTimeout()
{
    if (m_state == Disconnected || m_state == Failed || (m_state == Ready && !m_rekeying))
        return;
    const int seconds = (m_handshakeTimeoutMs + 999) / 1000;
    if (m_state == Ready)
        fail(QStringLiteral("重新协商密钥超时（%1 秒），连接已中止").arg(seconds));
    else
        fail(QStringLiteral("握手超时（%1 秒），请检查地址、端口与服务器状态。").arg(seconds));
}

// ---------------------------------------------------------------------------------------------
// Reading: identification lines first, then packets

bool SshClient::isLive(quint64 generation) const
{
    return generation == m_generation && m_state != Disconnected && m_state != Failed;
}

void SshClient::processInput()
{
    // The verifier may run a nested event loop inside a handler; input is never re-entered.
    if (m_processing)
        return;
    m_processing = true;
    const QPointer<SshClient> self(this); // the owner may destroy us from a nested event loop
    const quint64 generation = m_generation;
    // After a failure or an ending nothing more is read, not even the rest of this chunk.
    while (isLive(generation)) {
        if (!m_versionReceived) {
            if (!readVersionLine())
                break;
            continue;
        }
        QByteArray payload;
        if (!readPacket(&payload))
            break;
        if (!payload.isEmpty())
            dispatch(quint8(payload.at(0)), payload.mid(1));
        if (!self)
            return;
    }
    if (generation == m_generation && m_inOffset > 0) {
        m_inBuffer.remove(0, m_inOffset);
        m_inOffset = 0;
    }
    m_processing = false;
}

bool SshClient::readVersionLine()
{
    const int lf = m_inBuffer.indexOf('\n', m_inOffset);
    const int lineLength = (lf < 0 ? m_inBuffer.size() : lf + 1) - m_inOffset;
    if (lineLength > kMaxIdentificationLine) {
        fail(QStringLiteral("服务器标识行超过 %1 字节，连接已中止").arg(kMaxIdentificationLine));
        return false;
    }
    if (lf < 0)
        return false;
    const QByteArray line = m_inBuffer.mid(m_inOffset, lineLength).trimmed();
    m_inOffset = lf + 1;
    if (line.isEmpty())
        return true;
    if (!line.startsWith("SSH-")) {
        if (++m_linesBeforeVersion > kMaxLinesBeforeVersion) {
            fail(QStringLiteral("服务器在协议版本前发送了过多文本行（超过 %1 行），连接已中止")
                     .arg(kMaxLinesBeforeVersion));
            return false;
        }
        emit bannerReceived(sshUtf8(line));
        return true;
    }
    m_serverVersion = line;
    m_info.serverVersion = sshLatin1(line);
    m_versionReceived = true;
    sendKexInit();
    return true;
}

bool SshClient::readPacket(QByteArray *payload)
{
    return m_encryptIn ? readEncryptedPacket(payload) : readPlainPacket(payload);
}

bool SshClient::readPlainPacket(QByteArray *payload)
{
    const int available = m_inBuffer.size() - m_inOffset;
    if (available < 5)
        return false;
    const char *p = m_inBuffer.constData() + m_inOffset;
    const quint32 length = readBe32(p);
    if (length < 5 || length > kMaxPacketLength) {
        fail(QStringLiteral("收到非法报文长度 %1，连接已中止").arg(length));
        return false;
    }
    const int total = 4 + int(length);
    if (available < total)
        return false;
    ++m_seqIn;
    m_inOffset += total;
    return extractPayload(p, total, payload);
}

bool SshClient::readEncryptedPacket(QByteArray *payload)
{
    const int available = m_inBuffer.size() - m_inOffset;
    char *p = m_inBuffer.data() + m_inOffset;
    // The first block is decrypted in place once, when it is complete; the rest of the packet
    // follows when it has all arrived, so the keystream never runs ahead of the packet.
    if (m_inHeaderLength < 0) {
        if (available < 16)
            return false;
        m_cipherIn.process(p, 16);
        const quint32 length = readBe32(p);
        if (length < kMinEncryptedPacketLength || length > kMaxPacketLength) {
            fail(QStringLiteral("收到非法加密报文长度 %1，连接已中止").arg(length));
            return false;
        }
        m_inHeaderLength = int(length);
    }
    const int total = 4 + m_inHeaderLength;
    if (available < total + kMacLength)
        return false;
    m_cipherIn.process(p + 16, total - 16);
    const QByteArray received = QByteArray::fromRawData(p + total, kMacLength);
    const QByteArray computed = SshCrypto::hmacSha256(m_macKeyIn, sshUint32(m_seqIn) + QByteArray::fromRawData(p, total));
    if (!SshCrypto::macEquals(computed, received)) {
        fail(QStringLiteral("MAC 校验失败，报文被篡改或密钥不一致"));
        return false;
    }
    ++m_seqIn;
    m_inHeaderLength = -1;
    m_inOffset += total + kMacLength;
    return extractPayload(p, total, payload);
}

// packet_length, padding_length, payload, padding. A padding that does not fit drops the packet.
bool SshClient::extractPayload(const char *packet, int packetLength, QByteArray *payload) const
{
    const int padding = static_cast<unsigned char>(packet[4]);
    if (5 + padding > packetLength)
        payload->clear();
    else
        *payload = QByteArray(packet + 5, packetLength - padding - 5);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Dispatch

void SshClient::dispatch(quint8 type, const QByteArray &body)
{
    // Authentication and connection messages are only meaningful once the first key exchange has
    // made the transport private and proved the host key; before that they would let a server
    // skip the host-key check entirely.
    const bool needsKeys = type == SshMsg::ServiceAccept
                        || (type >= SshMsg::UserauthRequest && type <= SshMsg::ChannelFailure);
    if (needsKeys && m_state == Connecting) {
        fail(QStringLiteral("服务器在密钥交换完成前发送了第 %1 号报文，连接已中止").arg(type));
        return;
    }
    switch (type) {
    case SshMsg::Disconnect: onDisconnectMessage(body); break;
    case SshMsg::ServiceAccept: onServiceAccept(body); break;
    case SshMsg::KexInit: onKexInit(body); break;
    case SshMsg::NewKeys: onNewKeys(body); break;
    case SshMsg::KexEcdhReply: onKexEcdhReply(body); break;
    case SshMsg::UserauthFailure: onUserauthFailure(body); break;
    case SshMsg::UserauthSuccess: onUserauthSuccess(body); break;
    case SshMsg::UserauthBanner: onUserauthBanner(body); break;
    case SshMsg::UserauthInfoRequest: onUserauthInfoRequest(body); break;
    case SshMsg::GlobalRequest: onGlobalRequest(body); break;
    case SshMsg::ChannelOpenConfirmation: onChannelOpenConfirmation(body); break;
    case SshMsg::ChannelOpenFailure: onChannelOpenFailure(body); break;
    case SshMsg::ChannelWindowAdjust: onChannelWindowAdjust(body); break;
    case SshMsg::ChannelData: onChannelData(body, false); break;
    case SshMsg::ChannelExtendedData: onChannelData(body, true); break;
    case SshMsg::ChannelClose: onChannelClose(body); break;
    case SshMsg::ChannelRequest: onChannelRequest(body); break;
    case SshMsg::ChannelSuccess: onChannelReply(true); break;
    case SshMsg::ChannelFailure: onChannelReply(false); break;
    default: break; // IGNORE, UNIMPLEMENTED, DEBUG, REQUEST_SUCCESS/FAILURE, CHANNEL_EOF, unknown
    }
}

// ---------------------------------------------------------------------------------------------
// Writing

void SshClient::sendPacket(quint8 type, const QByteArray &payload)
{
    // Between our KEXINIT and our NEWKEYS only transport messages may go out (RFC 4253, 7.1).
    // What the session itself owes is kept as bytes or a total meanwhile; the queue holds only
    // answers to the server, and a server that keeps asking without ending its exchange is cut off.
    if (holdingMessages() && type >= SshMsg::UserauthRequest) {
        if (m_deferred.size() >= MaxDeferredPackets) {
            fail(QStringLiteral("重新协商密钥期间待发送的报文超过 %1 个，连接已中止").arg(MaxDeferredPackets));
            return;
        }
        m_deferred.append(qMakePair(type, payload));
        return;
    }
    writePacket(type, payload);
}

void SshClient::writePacket(quint8 type, const QByteArray &payload)
{
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    const int block = m_encryptOut ? 16 : 8;
    const int bodyLength = 1 + payload.size();
    int padding = block - ((bodyLength + 5) % block);
    if (padding < 4)
        padding += block;
    // Should the random generator ever fail, zeros still frame the packet correctly; the key
    // exchange itself cannot succeed without it.
    QByteArray random = SshCrypto::randomBytes(padding);
    if (random.size() != padding)
        random = QByteArray(padding, '\0');

    QByteArray packet;
    packet.reserve(5 + bodyLength + padding + kMacLength);
    packet += sshUint32(quint32(bodyLength + padding + 1));
    packet += char(padding);
    packet += char(type);
    packet += payload;
    packet += random;
    if (m_encryptOut) {
        const QByteArray mac = SshCrypto::hmacSha256(m_macKeyOut, sshUint32(m_seqOut) + packet);
        m_cipherOut.process(packet);
        packet += mac;
    }
    ++m_seqOut;
    m_socket->write(packet);
}

// ---------------------------------------------------------------------------------------------
// State and failure

void SshClient::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void SshClient::fail(const QString &reason)
{
    m_handshakeTimer->stop();
    m_keepAliveTimer->stop();
    const State previous = m_state;
    m_state = Failed;
    emit stateChanged(Failed);
    // What was written before the failure (a KEXINIT answered in the same read, say) still goes
    // out; the peer then sees the connection end after it, not instead of it.
    closeAfterWritten();
    if (previous != Failed)
        emit closed(reason, true);
}

void SshClient::closeAfterWritten()
{
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        return;
    m_socket->flush();
    // A socket closed with input nobody read is reset by the system, and what was still queued
    // for the peer goes with it: what the server sent in the meantime is read and dropped first.
    {
        const QSignalBlocker blocker(m_socket);
        for (int round = 0; round < 64 && m_socket->state() == QAbstractSocket::ConnectedState; ++round) {
            m_socket->readAll();
            if (!m_socket->waitForReadyRead(0))
                break;
        }
        m_socket->readAll();
    }
    m_socket->disconnectFromHost();
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
}
