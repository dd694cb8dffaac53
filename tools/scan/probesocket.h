#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

class QObject;
class QTcpSocket;

// What the port tester and the LAN scanner share about the socket of one connect probe.
namespace ProbeSocket {

// How long a scanner may start probes back to back before the event loop gets its turn: connects
// that this machine settles within the call never wait, and a whole run of them would otherwise
// hold the window until it is over.
constexpr qint64 TurnBudgetNs = 20 * 1000 * 1000;

// A socket for one probe (no proxy: a probe tests the direct path).
QTcpSocket *create(QObject *parent);

// Linux may take a free port of the ephemeral range as the source of a connect to that same port
// and address: the socket then connects to itself, and nothing listens there.
bool connectedToItself(const QTcpSocket *socket);

// How long a probe took, as near to the system's own figure as can be told: the event loop may
// come round to a finished connect only after every other probe's work of its turn.
class Clock
{
public:
    // Right before connectToHost.
    void start();
    // Right after connectToHost: a connect the system settled within the call (a refusal or an
    // acceptance on this machine) is timed here and now, and the caller ends the probe itself.
    // Failed carries the system's error code, taken from the socket: left alone, the socket would
    // try the address a second time before it told of a refusal. Connected tells whether the
    // connect met itself; the probe's time is then the handshake's.
    struct Settled
    {
        enum State { Pending, Connected, Failed };
        State state = Pending;
        int error = 0;
        bool toItself = false;
    };
    Settled settle(const QTcpSocket *socket);
    // Milliseconds of the finished probe: for a connected socket the handshake's round trip as
    // the system measured it, when it can tell; otherwise when it was seen settled.
    qint64 resultMs(const QTcpSocket *socket) const;
    // Milliseconds since the start.
    qint64 elapsedMs() const { return m_clock.elapsed(); }

private:
    QElapsedTimer m_clock;
    qint64 m_settledMs = -1;
    qint64 m_handshakeMs = -1; // of a connect settled within the call
};

} // namespace ProbeSocket
