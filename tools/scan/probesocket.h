#pragma once

#include <QtGlobal>

class QElapsedTimer;
class QObject;
class QTcpSocket;

// What the port tester and the LAN scanner share about the socket of one connect probe.
namespace ProbeSocket {

// A socket for one probe (no proxy: a probe tests the direct path); `clock` starts now, right
// before the caller's connectToHost.
QTcpSocket *create(QObject *parent, QElapsedTimer *clock);

// Linux may take a free port of the ephemeral range as the source of a connect to that same port
// and address: the socket then connects to itself, and nothing listens there.
bool connectedToItself(const QTcpSocket *socket);

// Milliseconds a probe took: for a connected socket the handshake's round trip as the system
// measured it, when it can tell; otherwise what `clock` shows.
qint64 elapsedMs(const QTcpSocket *socket, const QElapsedTimer &clock);

} // namespace ProbeSocket
