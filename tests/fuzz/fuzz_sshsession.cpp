// The SSH client past the key exchange: authentication replies, the session channel's messages,
// window accounting, re-key requests and the encrypted framing, through a real loopback connection
// to an in-process server that completes a genuine ecdh-sha2-nistp256 exchange (ECDSA host key,
// AES-128-CTR, HMAC-SHA-256, all through OpenSSL) before it plays the input.
//
// Input: one mode byte, then either raw bytes that go out through the cipher without a MAC (odd
// mode) or packets as [type][length][payload] (even mode), each encrypted and MACed correctly.
// Mode bit 1 set: the server first accepts the password and opens the shell, so the packets meet
// a Ready session; clear: they answer the authentication themselves.
// Invariants: with the scripted opening the session always gets to Ready; channel data reaches
// the owner only once the server has confirmed the channel, and never more than was sent; the
// client never hangs.
#include "fuzzsupport.h"
#include "sshclient.h"
#include "sshcrypto.h"
#include "sshfuzzpeer.h"
#include "sshwire.h"

#include <QPointer>
#include <QTcpServer>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

namespace {

Fuzz::SshLoopback *g_ssh = nullptr;
EVP_PKEY *g_hostKey = nullptr;
QByteArray g_hostBlob;

const QByteArray kServerVersion = "SSH-2.0-FuzzServer_1.0";


QByteArray kexInitPayload()
{
    QByteArray p(16, 'k');
    for (const char *list : {"ecdh-sha2-nistp256", "ecdsa-sha2-nistp256", "aes128-ctr", "aes128-ctr",
                             "hmac-sha2-256", "hmac-sha2-256", "none", "none", "", ""})
        p += sshString(list);
    return p + char(0) + sshUint32(0);
}

QByteArray ecdsaSign(const QByteArray &data)
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    size_t length = 0;
    QByteArray der;
    if (EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, g_hostKey) == 1
        && EVP_DigestSign(ctx, nullptr, &length, reinterpret_cast<const uchar *>(data.constData()), size_t(data.size())) == 1) {
        der.resize(int(length));
        if (EVP_DigestSign(ctx, reinterpret_cast<uchar *>(der.data()), &length,
                           reinterpret_cast<const uchar *>(data.constData()), size_t(data.size())) == 1)
            der.resize(int(length));
        else
            der.clear();
    }
    EVP_MD_CTX_free(ctx);
    const uchar *p = reinterpret_cast<const uchar *>(der.constData());
    ECDSA_SIG *sig = d2i_ECDSA_SIG(nullptr, &p, der.size());
    if (!sig)
        Fuzz::fail("ECDSA signing failed");
    auto bytes = [](const BIGNUM *n) {
        QByteArray b(BN_num_bytes(n), '\0');
        BN_bn2bin(n, reinterpret_cast<uchar *>(b.data()));
        return b;
    };
    const QByteArray blob = sshMpint(bytes(ECDSA_SIG_get0_r(sig))) + sshMpint(bytes(ECDSA_SIG_get0_s(sig)));
    ECDSA_SIG_free(sig);
    return sshString("ecdsa-sha2-nistp256") + sshString(blob);
}

// The server's side of the transport once its NEWKEYS is out.
struct Outbound
{
    SshCrypto::AesCtr cipher;
    QByteArray macKey;
    quint32 seq = 0;

    QByteArray packet(quint8 type, const QByteArray &payload)
    {
        const int body = 1 + payload.size();
        int padding = 16 - ((body + 5) % 16);
        if (padding < 4)
            padding += 16;
        QByteArray p = sshUint32(quint32(body + padding + 1)) + char(padding) + char(type) + payload + QByteArray(padding, '\0');
        const QByteArray mac = SshCrypto::hmacSha256(macKey, sshUint32(seq++) + p);
        cipher.process(p);
        return p + mac;
    }
    QByteArray raw(QByteArray bytes)
    {
        cipher.process(bytes);
        return bytes;
    }
};

// Splits what the client sends in the plain phase: its version line, then plain packets.
struct PlainInput
{
    QByteArray buffer;
    QByteArray version;
    QList<QByteArray> payloads;

    void take(const QByteArray &bytes)
    {
        buffer += bytes;
        if (version.isEmpty()) {
            const int end = buffer.indexOf("\r\n");
            if (end < 0)
                return;
            version = buffer.left(end);
            buffer.remove(0, end + 2);
        }
        while (buffer.size() >= 5) {
            const quint32 length = SshPacketReader(buffer.left(4)).readUint32();
            if (buffer.size() < int(4 + length))
                return;
            const int padding = quint8(buffer.at(4));
            payloads << buffer.mid(5, int(length) - padding - 1);
            buffer.remove(0, int(4 + length));
        }
    }
};

QByteArray derive(const QByteArray &k, const QByteArray &h, char letter)
{
    return SshCrypto::sha256(sshMpint(k) + h + letter + h);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    Fuzz::init(argc, argv);
    g_hostKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    uchar point[65];
    size_t pointLength = 0;
    if (!g_hostKey
        || EVP_PKEY_get_octet_string_param(g_hostKey, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &pointLength) != 1
        || pointLength != 65)
        Fuzz::fail("cannot make the host key");
    g_hostBlob = sshString("ecdsa-sha2-nistp256") + sshString("nistp256")
                 + sshString(QByteArray(reinterpret_cast<const char *>(point), 65));
    g_ssh = new Fuzz::SshLoopback;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const quint8 mode = data[0];

    qint64 delivered = 0;
    bool sawReady = false;
    QObject ctx;
    QObject::connect(&g_ssh->client, &SshClient::stateChanged, &ctx, [&](SshClient::State s) {
        if (s == SshClient::Ready)
            sawReady = true;
    });
    QObject::connect(&g_ssh->client, &SshClient::dataReceived, &ctx, [&](const QByteArray &bytes) {
        delivered += bytes.size();
    });

    QPointer<QTcpSocket> server = g_ssh->connect();

    // Key exchange, played correctly.
    const QByteArray iS = char(SshMsg::KexInit) + kexInitPayload();
    server->write(kServerVersion + "\r\n" + Fuzz::sshPlainPacket(SshMsg::KexInit, kexInitPayload()));
    PlainInput in;
    FUZZ_CHECK(Fuzz::pump([&] {
        if (server)
            in.take(server->readAll());
        return in.payloads.size() >= 2;
    }));
    const QByteArray iC = in.payloads.at(0);
    SshPacketReader init(in.payloads.at(1).mid(1));
    const QByteArray qC = init.readString();
    FUZZ_CHECK(quint8(iC.at(0)) == SshMsg::KexInit && quint8(in.payloads.at(1).at(0)) == SshMsg::KexEcdhInit);
    SshCrypto::EcdhP256 ecdh;
    FUZZ_CHECK(ecdh.generate());
    const QByteArray qS = ecdh.publicPoint();
    const QByteArray k = ecdh.sharedSecret(qC);
    FUZZ_CHECK(k.size() == 32);
    const QByteArray h = SshCrypto::sha256(sshString(in.version) + sshString(kServerVersion) + sshString(iC) + sshString(iS)
                                           + sshString(g_hostBlob) + sshString(qC) + sshString(qS) + sshMpint(k));
    QByteArray script = Fuzz::sshPlainPacket(SshMsg::KexEcdhReply, sshString(g_hostBlob) + sshString(qS) + sshString(ecdsaSign(h)))
                        + Fuzz::sshPlainPacket(SshMsg::NewKeys, QByteArray());
    Outbound out;
    out.cipher.setKey(derive(k, h, 'D').left(16), derive(k, h, 'B').left(16));
    out.macKey = derive(k, h, 'F');
    out.seq = 3; // KEXINIT, KEX_ECDH_REPLY and NEWKEYS went before

    if (mode & 2) {
        script += out.packet(SshMsg::ServiceAccept, sshString("ssh-userauth"));
        script += out.packet(SshMsg::UserauthSuccess, QByteArray());
        script += out.packet(SshMsg::ChannelOpenConfirmation, sshUint32(0) + sshUint32(7) + sshUint32(0x100000) + sshUint32(0x8000));
        script += out.packet(SshMsg::ChannelSuccess, sshUint32(0));
        script += out.packet(SshMsg::ChannelSuccess, sshUint32(0));
    }
    qint64 offered = 0;
    bool openConfirmed = mode & 2; // the server confirmed the session channel somewhere in its script
    if (mode & 1) {
        script += out.raw(QByteArray(reinterpret_cast<const char *>(data) + 1, int(size) - 1));
        offered = qint64(size);
    } else {
        Fuzz::forEachRecord(data, size, 1, [&](quint8 type, const QByteArray &payload) {
            script += out.packet(type, payload);
            offered += payload.size();
            openConfirmed = openConfirmed || type == SshMsg::ChannelOpenConfirmation;
        });
    }
    server->write(script);

    Fuzz::sshSettle(&g_ssh->client, server);
    if (g_ssh->client.state() == SshClient::Ready) {
        // Typing and resizing while whatever the server started (a re-key, a window) is under way.
        g_ssh->client.sendData("ls\r");
        g_ssh->client.resizePty(100, 30);
        Fuzz::sshSettle(&g_ssh->client, server, 200);
    }

    // The scripted opening comes before anything of the input, so it always gets through.
    FUZZ_CHECK(sawReady || !(mode & 2));
    // No output without a confirmed channel, and never more than the server sent.
    FUZZ_CHECK(delivered == 0 || openConfirmed);
    FUZZ_CHECK(delivered <= offered);
    const SshClient::State s = g_ssh->client.state();
    FUZZ_CHECK(s != SshClient::Handshaking);

    Fuzz::sshHangUp(&g_ssh->client, server);
    return 0;
}
