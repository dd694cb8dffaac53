#include "probesocket.h"

#include "tcphandshake.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpSocket>

namespace ProbeSocket {

QTcpSocket *create(QObject *parent, QElapsedTimer *clock)
{
    auto *socket = new QTcpSocket(parent);
    socket->setProxy(QNetworkProxy::NoProxy);
    clock->start();
    return socket;
}

bool connectedToItself(const QTcpSocket *socket)
{
    return socket->localPort() == socket->peerPort() && socket->localAddress() == socket->peerAddress();
}

qint64 elapsedMs(const QTcpSocket *socket, const QElapsedTimer &clock)
{
    if (socket->state() == QAbstractSocket::ConnectedState) {
        const qint64 us = Platform::tcpHandshakeMicros(socket->socketDescriptor());
        if (us >= 0)
            return qMin(us / 1000, clock.elapsed());
    }
    return clock.elapsed();
}

} // namespace ProbeSocket
