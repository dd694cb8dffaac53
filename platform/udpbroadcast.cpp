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

int takeSocketError(qintptr descriptor)
{
    if (descriptor == -1)
        return 0;
    int error = 0;
#ifdef Q_OS_WIN
    int len = int(sizeof error);
    if (::getsockopt(SOCKET(descriptor), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &len) != 0)
        return 0;
#else
    socklen_t len = sizeof error;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_ERROR, &error, &len) != 0)
        return 0;
#endif
    return error;
}

} // namespace Platform
