#include "udpbroadcast.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace Platform {

bool setUdpBroadcast(qintptr descriptor, bool enabled)
{
    if (descriptor == -1)
        return false;
    const int value = enabled ? 1 : 0;
#ifdef Q_OS_WIN
    return ::setsockopt(SOCKET(descriptor), SOL_SOCKET, SO_BROADCAST,
                        reinterpret_cast<const char *>(&value), int(sizeof value))
           == 0;
#else
    return ::setsockopt(int(descriptor), SOL_SOCKET, SO_BROADCAST, &value, socklen_t(sizeof value)) == 0;
#endif
}

} // namespace Platform
