// The SSH client's transport after the identification line (packet framing, KEXINIT negotiation,
// the ECDH reply's host key, point and signature, and whatever else a server sends before the
// keys are in place), through a real loopback connection to an in-process server.
//
// Input: one mode byte, then either raw bytes (odd mode) or packets as [type][length][payload]
// (even mode), which the server frames correctly so the fuzzing reaches the message parsers.
// Invariants: the client ends in a defined state, never reaches authentication without keys, and
// never hangs on what it got.
#include "fuzzsupport.h"
#include "sshclient.h"
#include "sshwire.h"

#include <QPointer>
#include <QTcpServer>

namespace {

QTcpServer *g_server = nullptr;
SshClient *g_client = nullptr;

QByteArray plainPacket(quint8 type, const QByteArray &payload)
{
    const int body = 1 + payload.size();
    int padding = 8 - ((body + 5) % 8);
    if (padding < 4)
        padding += 8;
    return sshUint32(quint32(body + padding + 1)) + char(padding) + char(type) + payload + QByteArray(padding, '\0');
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    Fuzz::init(argc, argv);
    g_server = new QTcpServer;
    if (!g_server->listen(QHostAddress::LocalHost))
        Fuzz::fail("cannot listen on 127.0.0.1");
    g_client = new SshClient;
    g_client->hostKeyVerifier = [](const QString &, quint16, const QString &, const QString &, bool) { return true; };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    QByteArray script = "SSH-2.0-Fuzz_1.0\r\n";
    if (data[0] & 1) {
        script.append(reinterpret_cast<const char *>(data) + 1, int(size) - 1);
    } else {
        size_t i = 1;
        while (i + 3 <= size) {
            const quint8 type = data[i];
            const size_t length = std::min<size_t>(size - i - 3, size_t(data[i + 1]) << 8 | data[i + 2]);
            script += plainPacket(type, QByteArray(reinterpret_cast<const char *>(data) + i + 3, int(length)));
            i += 3 + length;
        }
    }

    bool sawKeysState = false;
    QObject ctx;
    QObject::connect(g_client, &SshClient::stateChanged, &ctx, [&](SshClient::State s) {
        if (s == SshClient::Authenticating || s == SshClient::Ready)
            sawKeysState = true;
    });

    SshClient::ConnectParams params;
    params.host = QStringLiteral("127.0.0.1");
    params.port = g_server->serverPort();
    params.user = QStringLiteral("fuzz");
    params.password = QStringLiteral("fuzz");
    g_client->connectToHost(params);
    QPointer<QTcpSocket> server;
    FUZZ_CHECK(Fuzz::pump([&] {
        if (!server && g_server->hasPendingConnections())
            server = g_server->nextPendingConnection();
        return server && server->state() == QAbstractSocket::ConnectedState;
    }));
    server->write(script);
    QTcpSocket *client = g_client->findChild<QTcpSocket *>();
    Fuzz::pump([&] {
        if (server)
            server->readAll();
        const SshClient::State s = g_client->state();
        return !server || !client || s == SshClient::Failed || s == SshClient::Disconnected
               || Fuzz::drained(server, client);
    });
    // Without a valid signature by the host key there are no keys, so nothing past the exchange.
    FUZZ_CHECK(!sawKeysState);
    const SshClient::State s = g_client->state();
    FUZZ_CHECK(s == SshClient::Connecting || s == SshClient::Failed || s == SshClient::Disconnected);

    g_client->disconnectFromHost();
    if (server)
        server->abort();
    delete server;
    Fuzz::pump([&] { return g_client->state() == SshClient::Disconnected || g_client->state() == SshClient::Failed; });
    return 0;
}
