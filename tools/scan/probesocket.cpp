#include "probesocket.h"

#include "tcphandshake.h"

#include <QNetworkProxy>
#include <QSocketNotifier>
#include <QTcpSocket>

namespace ProbeSocket {

QTcpSocket *create(QObject *parent)
{
    auto *socket = new QTcpSocket(parent);
    socket->setProxy(QNetworkProxy::NoProxy);
    return socket;
}

namespace {

// QTcpSocket keeps its descriptor to itself until it is connected; the notifier that waits for
// the connect to finish holds it.
qintptr connectingDescriptor(const QTcpSocket *socket)
{
    if (socket->state() != QAbstractSocket::ConnectingState)
        return -1;
    for (const QSocketNotifier *notifier : socket->findChildren<QSocketNotifier *>()) {
        if (notifier->type() == QSocketNotifier::Write && notifier->isEnabled())
            return notifier->socket();
    }
    return -1;
}

} // namespace

bool connectedToItself(const QTcpSocket *socket)
{
    return Platform::connectedToItself(socket->socketDescriptor());
}

void Clock::start()
{
    m_clock.start();
    m_settledMs = -1;
    m_handshakeMs = -1;
}

Clock::Settled Clock::settle(const QTcpSocket *socket)
{
    Settled settled;
    const qintptr descriptor = connectingDescriptor(socket);
    if (descriptor == -1)
        return settled;
    // Only a failed connect has an error to take: asked first, a refusal costs one call.
    settled.error = Platform::takeConnectError(descriptor);
    if (settled.error != 0) {
        m_settledMs = m_clock.elapsed();
        settled.state = Settled::Failed;
    } else if (Platform::connectSettled(descriptor)) {
        m_settledMs = m_clock.elapsed();
        settled.state = Settled::Connected;
        settled.toItself = Platform::connectedToItself(descriptor);
        const qint64 us = Platform::tcpHandshakeMicros(descriptor);
        if (us >= 0)
            m_handshakeMs = us / 1000;
    }
    return settled;
}

qint64 Clock::resultMs(const QTcpSocket *socket) const
{
    const qint64 seen = m_settledMs >= 0 ? m_settledMs : m_clock.elapsed();
    if (m_handshakeMs >= 0)
        return qMin(m_handshakeMs, seen);
    if (socket->state() == QAbstractSocket::ConnectedState) {
        const qint64 us = Platform::tcpHandshakeMicros(socket->socketDescriptor());
        if (us >= 0)
            return qMin(us / 1000, seen);
    }
    return seen;
}

} // namespace ProbeSocket
