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
#include "sshfuzzpeer.h"
#include "sshwire.h"

#include <QPointer>
#include <QTcpServer>

namespace {

Fuzz::SshLoopback *g_ssh = nullptr;


} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    Fuzz::init(argc, argv);
    g_ssh = new Fuzz::SshLoopback;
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
        Fuzz::forEachRecord(data, size, 1, [&](quint8 type, const QByteArray &payload) {
            script += Fuzz::sshPlainPacket(type, payload);
        });
    }

    bool sawKeysState = false;
    QObject ctx;
    QObject::connect(&g_ssh->client, &SshClient::stateChanged, &ctx, [&](SshClient::State s) {
        if (s == SshClient::Authenticating || s == SshClient::Ready)
            sawKeysState = true;
    });

    QPointer<QTcpSocket> server = g_ssh->connect();
    server->write(script);
    Fuzz::sshSettle(&g_ssh->client, server);
    // Without a valid signature by the host key there are no keys, so nothing past the exchange.
    FUZZ_CHECK(!sawKeysState);
    const SshClient::State s = g_ssh->client.state();
    FUZZ_CHECK(s == SshClient::Connecting || s == SshClient::Failed || s == SshClient::Disconnected);

    Fuzz::sshHangUp(&g_ssh->client, server);
    return 0;
}
