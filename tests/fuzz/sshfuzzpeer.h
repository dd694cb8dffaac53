#pragma once

// What the SSH targets' in-process servers share.
#include "fuzzsupport.h"
#include "sshclient.h"
#include "sshwire.h"

#include <QByteArray>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace Fuzz {

// An unencrypted binary packet (RFC 4253, 6) with zero padding to 8-byte blocks.
inline QByteArray sshPlainPacket(quint8 type, const QByteArray &payload)
{
    const int body = 1 + payload.size();
    int padding = 8 - ((body + 5) % 8);
    if (padding < 4)
        padding += 8;
    return sshUint32(quint32(body + padding + 1)) + char(padding) + char(type) + payload + QByteArray(padding, '\0');
}

// A loopback server and a client that trusts every host key, made once per process (after the
// application object).
struct SshLoopback
{
    QTcpServer server;
    SshClient client;

    SshLoopback()
    {
        if (!server.listen(QHostAddress::LocalHost))
            fail("cannot listen on 127.0.0.1");
        client.hostKeyVerifier = [](const QString &, quint16, const QString &, const QString &, bool) { return true; };
    }

    // Starts the client's connection and returns the server's end of it.
    QPointer<QTcpSocket> connect()
    {
        SshClient::ConnectParams params;
        params.host = QStringLiteral("127.0.0.1");
        params.port = server.serverPort();
        params.user = QStringLiteral("fuzz");
        params.password = QStringLiteral("fuzz");
        client.connectToHost(params);
        QPointer<QTcpSocket> end = accept(&server, [] { return true; });
        if (!end)
            fail("the client did not connect");
        return end;
    }
};

// Runs the events until the client has taken all the server wrote, or has given up.
inline void sshSettle(SshClient *client, const QPointer<QTcpSocket> &server, int maxMs = 2000)
{
    QTcpSocket *socket = client->findChild<QTcpSocket *>();
    pump([&] {
        if (server)
            server->readAll(); // what the client sends is not looked at
        const SshClient::State s = client->state();
        return !server || !socket || s == SshClient::Failed || s == SshClient::Disconnected
               || drained(server, socket);
    }, maxMs);
}

// Ends the connection from both sides and waits until the client is idle again.
inline void sshHangUp(SshClient *client, QPointer<QTcpSocket> &server)
{
    client->disconnectFromHost();
    if (server)
        server->abort();
    delete server;
    pump([&] { return client->state() == SshClient::Disconnected || client->state() == SshClient::Failed; });
}

} // namespace Fuzz
