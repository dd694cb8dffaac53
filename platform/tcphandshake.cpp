#include "tcphandshake.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#endif

namespace Platform {

qint64 tcpHandshakeMicros(qintptr descriptor)
{
    if (descriptor == -1)
        return -1;
#ifdef Q_OS_WIN
    // Not asked on Windows: the caller keeps its own measure.
    return -1;
#else
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(int(descriptor), IPPROTO_TCP, TCP_INFO, &info, &len) != 0 || len < sizeof info)
        return -1;
    return qint64(info.tcpi_rtt);
#endif
}

bool connectSettled(qintptr descriptor)
{
    if (descriptor == -1)
        return false;
#ifdef Q_OS_WIN
    WSAPOLLFD entry{};
    entry.fd = SOCKET(descriptor);
    entry.events = POLLWRNORM;
    return ::WSAPoll(&entry, 1, 0) > 0 && (entry.revents & (POLLWRNORM | POLLERR | POLLHUP));
#else
    pollfd entry{};
    entry.fd = int(descriptor);
    entry.events = POLLOUT;
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLOUT | POLLERR | POLLHUP));
#endif
}

int takeConnectError(qintptr descriptor)
{
    if (descriptor == -1)
        return 0;
#ifdef Q_OS_WIN
    int code = 0;
    int len = sizeof code;
    if (::getsockopt(SOCKET(descriptor), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&code), &len) != 0)
        return ::WSAGetLastError();
    return code;
#else
    int code = 0;
    socklen_t len = sizeof code;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_ERROR, &code, &len) != 0)
        return errno;
    return code;
#endif
}

bool isConnectionRefused(int code)
{
#ifdef Q_OS_WIN
    return code == WSAECONNREFUSED;
#else
    return code == ECONNREFUSED;
#endif
}

bool isNetworkUnreachable(int code)
{
#ifdef Q_OS_WIN
    return code == WSAENETUNREACH || code == WSAEHOSTUNREACH || code == WSAETIMEDOUT || code == WSAEADDRINUSE;
#else
    return code == ENETUNREACH || code == EHOSTUNREACH || code == ETIMEDOUT || code == EADDRINUSE;
#endif
}

} // namespace Platform
