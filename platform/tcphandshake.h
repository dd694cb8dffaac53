#pragma once

#include <QtGlobal>

namespace Platform {

// The round trip the system measured for a connected TCP socket's handshake (SYN to SYN-ACK), in
// microseconds; -1 when it cannot tell. A connect probe's real time, free of however long the
// event loop took to notice the connection.
qint64 tcpHandshakeMicros(qintptr descriptor);

// Whether a non-blocking connect on the descriptor has finished, one way or the other, without
// waiting: a connect to this machine is usually settled by the time the call returns.
bool connectSettled(qintptr descriptor);

// What a settled non-blocking connect failed with: 0 for no failure, else the system's error code.
// Reading it takes it from the socket, which no longer reports it: the caller owns the outcome.
int takeConnectError(qintptr descriptor);
// Whether a connected TCP socket's two ends are the same address and port (a connect that met
// itself); false when it cannot tell.
bool connectedToItself(qintptr descriptor);

// Whether a code from takeConnectError means the peer refused (nothing listens on the port), or
// that the network failed the connect (no route, no answer in the system's own time, no local
// address to use): the cases a socket reports as a network error.
bool isConnectionRefused(int code);
bool isNetworkUnreachable(int code);

} // namespace Platform
