// SshClient, part 3: user authentication (RFC 4252, password; RFC 4256, keyboard-interactive), the
// session channel with pty and shell (RFC 4254), terminal data with window accounting, keep-alive
// and every way a connection ends.
#include "sshclient.h"
#include "sshwire.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

constexpr quint32 kDefaultMaxPacket = 0x8000;
constexpr quint32 kMaxPromptCount = 32;
constexpr quint32 kDisconnectByApplication = 11;

QString methodsText(const QStringList &methods)
{
    return methods.isEmpty() ? QStringLiteral("未知") : methods.join(QStringLiteral(", "));
}

// The remote window saturates at 2^32-1 (RFC 4254, 5.2) instead of wrapping.
quint32 saturatingAdd(quint32 a, quint32 b)
{
    const quint64 sum = quint64(a) + b;
    return sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : quint32(sum);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Authentication

void SshClient::onServiceAccept(const QByteArray &body)
{
    SshPacketReader r(body);
    const QByteArray service = r.readString();
    if (!r.ok()) {
        fail(QStringLiteral("SERVICE_ACCEPT 解析失败"));
        return;
    }
    if (service == "ssh-userauth")
        authenticate();
}

// The password first, always; keyboard-interactive after it when allowed. "none" is never sent.
void SshClient::authenticate()
{
    const QByteArray user = m_params.user.toUtf8();
    if (!m_passwordTried) {
        QByteArray payload = sshString(user) + sshString("ssh-connection") + sshString("password");
        payload += char(0);
        payload += sshString(m_params.password.toUtf8());
        m_passwordTried = true;
        m_info.authMethod = QStringLiteral("password");
        sendPacket(SshMsg::UserauthRequest, payload);
        emit statusChanged(QStringLiteral("正在验证密码（用户 %1）").arg(m_params.user));
        return;
    }
    if (!m_params.allowKeyboardInteractive || m_keyboardInteractiveTried) {
        fail(QStringLiteral("认证失败：服务器拒绝用户名或密码（可用方式：%1）").arg(methodsText(m_methods)));
        return;
    }
    const QByteArray payload = sshString(user) + sshString("ssh-connection") + sshString("keyboard-interactive")
                             + sshString(QByteArray()) + sshString(QByteArray());
    m_keyboardInteractiveTried = true;
    m_info.authMethod = QStringLiteral("keyboard-interactive");
    sendPacket(SshMsg::UserauthRequest, payload);
    emit statusChanged(QStringLiteral("正在等待键盘交互认证提示"));
}

void SshClient::onUserauthFailure(const QByteArray &body)
{
    SshPacketReader r(body);
    m_methods = sshSplitNameList(r.readString());
    r.readBool(); // partial success
    if (!r.ok()) {
        fail(QStringLiteral("USERAUTH_FAILURE 解析失败"));
        return;
    }
    const bool passwordLeft = m_methods.contains(QStringLiteral("password")) && !m_passwordTried;
    const bool keyboardLeft = m_params.allowKeyboardInteractive
                           && m_methods.contains(QStringLiteral("keyboard-interactive"))
                           && !m_keyboardInteractiveTried;
    if (passwordLeft || keyboardLeft) {
        authenticate();
        return;
    }
    fail(QStringLiteral("认证失败：用户名或密码不正确（服务器允许：%1）").arg(methodsText(m_methods)));
}

void SshClient::onUserauthBanner(const QByteArray &body)
{
    SshPacketReader r(body);
    const QByteArray message = r.readString();
    if (r.ok() && !message.isEmpty())
        emit bannerReceived(sshUtf8(message));
}

// Every prompt is answered with the password, whatever it asks.
void SshClient::onUserauthInfoRequest(const QByteArray &body)
{
    SshPacketReader r(body);
    const QString name = sshUtf8(r.readString()).trimmed();
    const QString instruction = sshUtf8(r.readString()).trimmed();
    r.readString(); // language tag
    const quint32 count = r.readUint32();
    if (!r.ok() || count > kMaxPromptCount) {
        fail(QStringLiteral("KEYBOARD_INTERACTIVE 报文格式错误"));
        return;
    }
    QStringList prompts;
    for (quint32 i = 0; i < count; ++i) {
        const QString prompt = sshUtf8(r.readString()).trimmed();
        r.readBool(); // echo
        if (!r.ok()) {
            fail(QStringLiteral("KEYBOARD_INTERACTIVE 提示解析失败"));
            return;
        }
        if (!prompt.isEmpty())
            prompts << prompt;
    }
    const QString text = instruction.isEmpty() ? name : instruction;
    if (!text.isEmpty())
        emit bannerReceived(text);
    if (!prompts.isEmpty())
        emit statusChanged(QStringLiteral("认证提示：%1").arg(prompts.join(QStringLiteral(" / "))));
    QByteArray payload = sshUint32(count);
    const QByteArray answer = sshString(m_params.password.toUtf8());
    for (quint32 i = 0; i < count; ++i)
        payload += answer;
    sendPacket(SshMsg::UserauthInfoResponse, payload);
    emit statusChanged(QStringLiteral("已提交键盘交互应答（%1 项）").arg(count));
}

void SshClient::onUserauthSuccess(const QByteArray &)
{
    emit statusChanged(QStringLiteral("认证通过，正在打开会话通道"));
    m_localChannel = 0;
    sendPacket(SshMsg::ChannelOpen, sshString("session") + sshUint32(m_localChannel) + sshUint32(m_localWindow)
                                        + sshUint32(kDefaultMaxPacket));
}

// ---------------------------------------------------------------------------------------------
// Session channel set-up: open, pty-req, shell

void SshClient::onChannelOpenConfirmation(const QByteArray &body)
{
    SshPacketReader r(body);
    const quint32 recipient = r.readUint32();
    const quint32 sender = r.readUint32();
    const quint32 window = r.readUint32();
    const quint32 maxPacket = r.readUint32();
    if (!r.ok() || recipient != m_localChannel) {
        fail(QStringLiteral("通道确认报文无效"));
        return;
    }
    m_remoteChannel = sender;
    m_remoteWindow = window;
    m_remoteMaxPacket = (maxPacket == 0 || maxPacket > 0x100000) ? kDefaultMaxPacket : maxPacket;
    m_channelOpen = true;
    emit statusChanged(QStringLiteral("会话通道已打开，请求伪终端"));

    QByteArray payload = sshUint32(m_remoteChannel) + sshString("pty-req");
    payload += char(1);
    payload += sshString(m_params.termType.toUtf8());
    payload += sshUint32(quint32(qMax(1, m_params.cols)));
    payload += sshUint32(quint32(qMax(1, m_params.rows)));
    payload += sshUint32(0);
    payload += sshUint32(0);
    payload += sshString(QByteArray(1, '\0')); // TTY_OP_END: no modes
    sendPacket(SshMsg::ChannelRequest, payload);
}

void SshClient::onChannelOpenFailure(const QByteArray &body)
{
    SshPacketReader r(body);
    r.readUint32(); // recipient
    const quint32 reason = r.readUint32();
    const QString description = sshUtf8(r.readString());
    fail(QStringLiteral("服务器拒绝打开会话通道（原因码 %1）：%2").arg(QString::number(reason), description));
}

// Replies are counted, not matched: the first answers the pty request (a refused pty still leads to
// the shell), the next the shell request.
void SshClient::onChannelReply(bool success)
{
    if (!m_ptyAnswered) {
        m_ptyAnswered = true;
        sendShellRequest();
        return;
    }
    if (!success) {
        fail(QStringLiteral("服务器拒绝了 shell 请求"));
        return;
    }
    if (m_shellAnswered)
        return;
    m_shellAnswered = true;
    enterReady();
}

void SshClient::sendShellRequest()
{
    QByteArray payload = sshUint32(m_remoteChannel) + sshString("shell");
    payload += char(1);
    sendPacket(SshMsg::ChannelRequest, payload);
    emit statusChanged(QStringLiteral("已请求交互式 shell"));
}

void SshClient::enterReady()
{
    m_handshakeTimer->stop();
    setState(Ready);
    m_keepAliveTimer->start();
    emit statusChanged(QStringLiteral("会话就绪"));
    emit sessionEstablished();
    // Typed ahead while the session was being set up.
    if (m_state == Ready)
        flushPendingOutput();
}

// ---------------------------------------------------------------------------------------------
// Terminal data

void SshClient::onChannelData(const QByteArray &body, bool extended)
{
    SshPacketReader r(body);
    const quint32 recipient = r.readUint32();
    if (extended)
        r.readUint32(); // data type code: stderr is shown like stdout
    const QByteArray data = r.readString();
    // Until the server has confirmed the channel there is no session to show output of: a server
    // must not paint the terminal while the user is still authenticating.
    if (!r.ok() || !m_channelOpen || recipient != m_localChannel || data.isEmpty())
        return;
    emit dataReceived(data);
    // Every byte is handed on at once, so the window is given back at once and stays full; while
    // a re-key holds our messages, the window owed is added up and given back in one message.
    if (!m_channelOpen || m_state == Disconnected || m_state == Failed)
        return;
    if (holdingMessages())
        m_windowOwed = saturatingAdd(m_windowOwed, quint32(data.size()));
    else
        sendPacket(SshMsg::ChannelWindowAdjust, sshUint32(m_remoteChannel) + sshUint32(quint32(data.size())));
}

bool SshClient::sendData(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return true;
    // Input is refused, not dropped later: what the user sees as sent either goes or is reported.
    if (m_pendingOutput.size() + qint64(bytes.size()) > MaxPendingOutput) {
        if (!m_inputRefused) {
            m_inputRefused = true;
            emit statusChanged(QStringLiteral("待发送的输入已达 %1 MiB，新的输入未发送").arg(MaxPendingOutput / (1024 * 1024)));
        }
        return false;
    }
    m_pendingOutput += bytes;
    if (m_state == Ready)
        flushPendingOutput();
    return true;
}

void SshClient::flushPendingOutput()
{
    // During a re-key the bytes stay here, as they are, until our NEWKEYS.
    if (holdingMessages())
        return;
    while (!m_pendingOutput.isEmpty() && m_remoteWindow > 0) {
        const quint32 n = qMin(qMin(quint32(m_pendingOutput.size()), m_remoteMaxPacket), m_remoteWindow);
        if (n == 0)
            break;
        const QByteArray chunk = m_pendingOutput.left(int(n));
        m_pendingOutput.remove(0, int(n));
        m_remoteWindow -= n;
        sendPacket(SshMsg::ChannelData, sshUint32(m_remoteChannel) + sshString(chunk));
    }
    if (m_pendingOutput.size() < MaxPendingOutput)
        m_inputRefused = false;
}

void SshClient::onChannelWindowAdjust(const QByteArray &body)
{
    SshPacketReader r(body);
    r.readUint32(); // recipient, not compared
    const quint32 add = r.readUint32();
    if (!r.ok())
        return;
    m_remoteWindow = saturatingAdd(m_remoteWindow, add);
    // Input that waited for window goes now, not only with the next key press.
    if (m_state == Ready)
        flushPendingOutput();
}

void SshClient::resizePty(int cols, int rows)
{
    if (m_state != Ready || !m_channelOpen)
        return;
    m_params.cols = qMax(1, cols);
    m_params.rows = qMax(1, rows);
    // Only the latest size matters: one message after a re-key, however often the view changed.
    if (holdingMessages()) {
        m_resizeOwed = true;
        return;
    }
    sendWindowChange();
}

void SshClient::sendWindowChange()
{
    QByteArray payload = sshUint32(m_remoteChannel) + sshString("window-change");
    payload += char(0);
    payload += sshUint32(quint32(m_params.cols));
    payload += sshUint32(quint32(m_params.rows));
    payload += sshUint32(0);
    payload += sshUint32(0);
    sendPacket(SshMsg::ChannelRequest, payload);
}

// ---------------------------------------------------------------------------------------------
// Requests from the server

void SshClient::onChannelRequest(const QByteArray &body)
{
    SshPacketReader r(body);
    const quint32 recipient = r.readUint32();
    const QByteArray type = r.readString();
    const bool wantReply = r.readBool();
    if (!r.ok() || !m_channelOpen || recipient != m_localChannel)
        return;
    if (type == "exit-status") {
        const quint32 status = r.readUint32();
        if (r.ok())
            emit remoteExit(int(status));
    } else if (type == "exit-signal") {
        const QByteArray signal = r.readString();
        if (r.ok()) {
            emit remoteExit(-1);
            emit statusChanged(QStringLiteral("远端因信号 %1 结束").arg(sshLatin1(signal)));
        }
    }
    if (wantReply && m_state != Disconnected && m_state != Failed)
        sendPacket(SshMsg::ChannelSuccess, sshUint32(m_remoteChannel));
}

void SshClient::onGlobalRequest(const QByteArray &body)
{
    SshPacketReader r(body);
    r.readString(); // request name
    const bool wantReply = r.readBool();
    if (r.ok() && wantReply)
        sendPacket(SshMsg::RequestFailure, QByteArray());
}

void SshClient::onKeepAliveTimeout()
{
    // A re-key under way shows the server alive by itself and has its own deadline.
    if (m_state != Ready || holdingMessages())
        return;
    // OpenSSH's own keep-alive name; no reply is asked for, so other servers simply ignore it.
    sendPacket(SshMsg::GlobalRequest, sshString("keepalive@openssh.com") + char(0));
}

// ---------------------------------------------------------------------------------------------
// Endings

void SshClient::onChannelClose(const QByteArray &)
{
    emit closed(QStringLiteral("远端关闭了会话通道"), false);
    disconnectFromHost(QString());
}

void SshClient::onDisconnectMessage(const QByteArray &body)
{
    SshPacketReader r(body);
    r.readUint32(); // reason code
    const QString description = sshUtf8(r.readString());
    fail(QStringLiteral("服务器断开：%1").arg(description));
}

void SshClient::disconnectFromHost(const QString &reason)
{
    if (m_state == Disconnected)
        return;
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        const QByteArray text = reason.isEmpty() ? QByteArray("closed by user") : reason.toUtf8();
        // DISCONNECT may always go out, also in the middle of a re-key.
        writePacket(SshMsg::Disconnect, sshUint32(kDisconnectByApplication) + sshString(text) + sshString(QByteArray()));
    }
    m_keepAliveTimer->stop();
    m_handshakeTimer->stop();
    const bool wasFailed = m_state == Failed;
    if (!wasFailed)
        setState(Disconnected);
    closeAfterWritten();
    if (!wasFailed)
        emit closed(reason.isEmpty() ? QStringLiteral("连接已断开") : reason, false);
}

void SshClient::handlePeerClose()
{
    // What the server sent just before closing (a DISCONNECT, an exit status) is read first.
    if (m_state != Disconnected && m_state != Failed && !m_processing && m_socket->bytesAvailable() > 0) {
        m_inBuffer.append(m_socket->readAll());
        processInput();
    }
    m_handshakeTimer->stop();
    m_keepAliveTimer->stop();
    if (m_state == Disconnected || m_state == Failed)
        return;
    setState(Disconnected);
    emit closed(QStringLiteral("服务器关闭了连接"), false);
}
