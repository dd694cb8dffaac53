#pragma once

// What both Modbus benchmarks need: a free loopback port and a Python peer started on it.

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <cstdio>

namespace ModbusBench {

inline quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

inline bool waitForPort(quint16 port)
{
    for (int i = 0; i < 200; ++i) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        if (s.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    return false;
}

// Starts Debian's python3 on a script of the source tree with the port as its first argument;
// false (with a line on stderr) when it does not come up.
inline bool startPeer(QProcess &peer, const QString &script, quint16 port, const QStringList &more = {})
{
    // Peers log every closed connection; their chatter would bury the figures.
    peer.setStandardOutputFile(QProcess::nullDevice());
    peer.setStandardErrorFile(QProcess::nullDevice());
    peer.start(QStringLiteral("/usr/bin/python3"),
               QStringList{QStringLiteral(CV_SOURCE_DIR) + script, QString::number(port)} + more);
    if (peer.waitForStarted() && waitForPort(port))
        return true;
    std::fprintf(stderr, "%s did not start (python3 and python3-pymodbus installed?)\n", qPrintable(script));
    return false;
}

inline void stopPeer(QProcess &peer)
{
    peer.terminate();
    if (!peer.waitForFinished(3000)) {
        peer.kill();
        peer.waitForFinished(3000);
    }
}

} // namespace ModbusBench
