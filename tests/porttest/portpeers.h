#pragma once

// Loopback fixtures for the port tester: a port that refuses, and a listener that never completes
// a connection. Both hold their port for the whole test, so no other program can take it meanwhile.

#include "testsupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace PortPeers {

// A TCP socket bound to 127.0.0.1 on a port the kernel picks; listens with the given backlog when
// backlog >= 0, otherwise stays bound only (connections to it are refused).
inline int boundSocket(int backlog, quint16 *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0
        || (backlog >= 0 && ::listen(fd, backlog) != 0)) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

// Bound, never listening: a connect gets a reset at once.
class ClosedPort
{
public:
    ClosedPort() { m_fd = boundSocket(-1, &m_port); }
    ~ClosedPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ClosedPort(const ClosedPort &) = delete;
    ClosedPort &operator=(const ClosedPort &) = delete;
    bool isValid() const { return m_fd >= 0; }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

// Listens with backlog 0 and never accepts; one filler connection takes the only place in the
// accept queue, after which the kernel drops every further SYN, so a connect neither succeeds nor
// fails until the caller gives up.
class StalledListener
{
public:
    StalledListener()
    {
        m_fd = boundSocket(0, &m_port);
        if (m_fd < 0)
            return;
        m_filler = std::make_unique<QTcpSocket>();
        m_filler->connectToHost(QStringLiteral("127.0.0.1"), m_port);
        m_ready = m_filler->waitForConnected(5000);
    }
    ~StalledListener()
    {
        m_filler.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    StalledListener(const StalledListener &) = delete;
    StalledListener &operator=(const StalledListener &) = delete;
    bool isValid() const { return m_fd >= 0 && m_ready; }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    bool m_ready = false;
    std::unique_ptr<QTcpSocket> m_filler;
};

// Tests that need a network of their own run in a copy of the test program inside a network
// namespace (only loopback, up): nothing outside it is touched, and its counters are the test's.
inline bool insideOwnNamespace()
{
    return qEnvironmentVariableIsSet("CV_PORTTEST_NETNS");
}

// Runs this test program again with only `function`, under unshare --net; true when it passed.
inline bool rerunInOwnNamespace(const QString &function, QByteArray *output)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CV_PORTTEST_NETNS"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QStringLiteral("unshare"), {QStringLiteral("--net"), QCoreApplication::applicationFilePath(), function});
    const bool done = child.waitForFinished(120000);
    *output = child.readAll();
    return done && child.exitCode() == 0 && output->contains("PASS   : ")
           && output->contains("::" + function.toUtf8() + "()") && !output->contains("FAIL!")
           && !output->contains("SKIP");
}

// Opens a test function that runs in a namespace of its own: outside, it runs the copy and ends
// with the copy's verdict; inside, the function goes on.
#define CV_IN_OWN_NAMESPACE()                                                                            \
    if (!PortPeers::insideOwnNamespace()) {                                                              \
        CV_REQUIRE(TestSupport::isRoot(), QStringLiteral("network namespaces need root"));              \
        CV_REQUIRE_PROGRAM("unshare");                                                                   \
        CV_REQUIRE_PROGRAM("ip");                                                                        \
        QByteArray copyOutput;                                                                           \
        QVERIFY2(PortPeers::rerunInOwnNamespace(QString::fromLatin1(QTest::currentTestFunction()), &copyOutput), \
                 copyOutput.constData());                                                                \
        return;                                                                                          \
    }

// Inside the namespace.
inline bool bringLoopbackUp()
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")});
    return ip.waitForFinished(10000) && ip.exitCode() == 0;
}

// Connection attempts (SYNs sent by connects) the namespace has made so far; -1 when unreadable.
inline qint64 tcpActiveOpens()
{
    QFile snmp(QStringLiteral("/proc/net/snmp"));
    if (!snmp.open(QIODevice::ReadOnly))
        return -1;
    // Two "Tcp:" lines: the names, then the values.
    QList<QByteArray> names;
    for (const QByteArray &line : snmp.readAll().split('\n')) {
        if (!line.startsWith("Tcp:"))
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (names.isEmpty()) {
            names = fields;
            continue;
        }
        const int at = names.indexOf("ActiveOpens");
        return at > 0 && at < fields.size() ? fields.at(at).toLongLong() : -1;
    }
    return -1;
}

// Linux may take a free port of the ephemeral range as the source of a connect to that same port
// on the same address: the socket then connects to itself. Inside the namespace, with a one-port
// ephemeral range, every connect to that port does so.
constexpr quint16 SelfConnectPort = 40000;

inline bool prepareSelfConnectNamespace()
{
    if (!bringLoopbackUp())
        return false;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    return range.open(QIODevice::WriteOnly)
           && range.write(QByteArray::number(SelfConnectPort) + ' ' + QByteArray::number(SelfConnectPort) + '\n') > 0;
}

} // namespace PortPeers
