#pragma once

#include <QtGlobal>

namespace Platform {

// Sets or clears SO_BROADCAST on a UDP socket's native descriptor (a 4-byte integer 1 or 0 at
// level SOL_SOCKET). False when the descriptor is -1 or the system refused the option.
bool setUdpBroadcast(qintptr descriptor, bool enabled);

} // namespace Platform
