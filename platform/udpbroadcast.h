#pragma once

#include <QtGlobal>

namespace Platform {

// UDP socket options that Qt does not reach.

// Sets or clears SO_BROADCAST on a UDP socket's native descriptor (a 4-byte integer 1 or 0 at
// level SOL_SOCKET). False when the descriptor is -1 or the system refused the option.
bool setUdpBroadcast(qintptr descriptor, bool enabled);

// Takes the error the system holds for the socket (SO_ERROR), clearing it: 0 when none. A connected
// UDP socket learns of an ICMP refusal this way; Qt's own check for a pending datagram would clear
// that error unseen, so this must be asked first.
int takeSocketError(qintptr descriptor);

} // namespace Platform
