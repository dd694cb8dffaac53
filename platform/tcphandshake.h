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

} // namespace Platform
