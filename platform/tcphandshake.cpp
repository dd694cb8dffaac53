#include "tcphandshake.h"

#ifndef Q_OS_WIN
#include <netinet/in.h>
#include <netinet/tcp.h>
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

} // namespace Platform
