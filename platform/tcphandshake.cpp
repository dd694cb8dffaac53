#include "tcphandshake.h"

#include <cstring>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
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

bool connectedToItself(qintptr descriptor)
{
    if (descriptor == -1)
        return false;
    sockaddr_storage local{};
    sockaddr_storage peer{};
#ifdef Q_OS_WIN
    int localLen = sizeof local;
    int peerLen = sizeof peer;
    const SOCKET s = SOCKET(descriptor);
#else
    socklen_t localLen = sizeof local;
    socklen_t peerLen = sizeof peer;
    const int s = int(descriptor);
#endif
    if (::getsockname(s, reinterpret_cast<sockaddr *>(&local), &localLen) != 0
        || ::getpeername(s, reinterpret_cast<sockaddr *>(&peer), &peerLen) != 0)
        return false;
    if (local.ss_family != peer.ss_family)
        return false;
    if (local.ss_family == AF_INET) {
        const auto *a = reinterpret_cast<const sockaddr_in *>(&local);
        const auto *b = reinterpret_cast<const sockaddr_in *>(&peer);
        return a->sin_port == b->sin_port && a->sin_addr.s_addr == b->sin_addr.s_addr;
    }
    if (local.ss_family == AF_INET6) {
        const auto *a = reinterpret_cast<const sockaddr_in6 *>(&local);
        const auto *b = reinterpret_cast<const sockaddr_in6 *>(&peer);
        return a->sin6_port == b->sin6_port && memcmp(&a->sin6_addr, &b->sin6_addr, sizeof a->sin6_addr) == 0;
    }
    return false;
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
