// SshClient, part 2: key exchange (ecdh-sha2-nistp256, RFC 5656), host-key signature check, the
// owner's trust decision, key derivation (RFC 4253, 7.2) and NEWKEYS in both directions. The server
// may start a new exchange at any time (RFC 4253, 9): it is answered with our KEXINIT and a new
// ECDH exchange; the session identifier stays and each direction switches at its NEWKEYS.
#include "sshclient.h"
#include "sshwire.h"

#include <QPointer>
#include <QSignalBlocker>
#include <QTcpSocket>
#include <QTimer>

namespace {

const QStringList &ourKex()
{
    static const QStringList l{QStringLiteral("ecdh-sha2-nistp256")};
    return l;
}
const QStringList &ourHostKeys()
{
    static const QStringList l{QStringLiteral("ecdsa-sha2-nistp256"), QStringLiteral("rsa-sha2-512"),
                               QStringLiteral("rsa-sha2-256")};
    return l;
}
const QStringList &ourCiphers()
{
    static const QStringList l{QStringLiteral("aes128-ctr"), QStringLiteral("aes256-ctr")};
    return l;
}
const QStringList &ourMacs()
{
    static const QStringList l{QStringLiteral("hmac-sha2-256")};
    return l;
}
const QStringList &ourCompression()
{
    static const QStringList l{QStringLiteral("none")};
    return l;
}

// Our order decides: the first of our names that the server also lists.
QString choose(const QStringList &ours, const QStringList &theirs)
{
    for (const QString &name : ours) {
        if (theirs.contains(name))
            return name;
    }
    return {};
}

int keyLength(const QString &cipher)
{
    return cipher == QLatin1String("aes256-ctr") ? 32 : 16;
}

} // namespace

// Status lines describe the first exchange; a re-key in the middle of a session reports once at
// its end instead of interleaving six lines with the terminal output.
void SshClient::kexStatus(const QString &text)
{
    if (!m_rekeying)
        emit statusChanged(text);
}

void SshClient::sendKexInit()
{
    // Without random bytes the ECDH key generation right after fails too, so zeros never make a
    // session.
    QByteArray cookie = SshCrypto::randomBytes(16);
    if (cookie.size() != 16)
        cookie = QByteArray(16, '\0');
    QByteArray payload = cookie;
    payload += sshNameList(ourKex());
    payload += sshNameList(ourHostKeys());
    payload += sshNameList(ourCiphers());
    payload += sshNameList(ourCiphers());
    payload += sshNameList(ourMacs());
    payload += sshNameList(ourMacs());
    payload += sshNameList(ourCompression());
    payload += sshNameList(ourCompression());
    payload += sshNameList({});
    payload += sshNameList({});
    payload += char(0);      // first_kex_packet_follows
    payload += sshUint32(0); // reserved
    m_iC = char(SshMsg::KexInit) + payload;
    m_kexInitSent = true;
    sendPacket(SshMsg::KexInit, payload);
    kexStatus(QStringLiteral("已发送 KEXINIT，等待服务器算法列表"));
}

void SshClient::onKexInit(const QByteArray &body)
{
    m_iS = char(SshMsg::KexInit) + body;
    if (body.size() < 17) {
        fail(QStringLiteral("服务器 KEXINIT 报文过短"));
        return;
    }
    // A KEXINIT after the first exchange starts a re-key: we answer with ours. It must end within
    // the handshake limit, since our own messages wait for it (a handshake still under way keeps
    // its own deadline).
    if (!m_kexInitSent && !m_sessionId.isEmpty()) {
        m_rekeying = true;
        if (!m_handshakeTimer->isActive())
            m_handshakeTimer->start(m_handshakeTimeoutMs);
        sendKexInit();
    }

    SshPacketReader r(body);
    r.skip(16);
    QList<QStringList> lists;
    for (int i = 0; i < 8; ++i)
        lists << sshSplitNameList(r.readString());
    if (!r.ok()) {
        fail(QStringLiteral("服务器 KEXINIT 解析失败"));
        return;
    }
    const QStringList &kexs = lists[0], &hostKeys = lists[1], &encC2S = lists[2], &encS2C = lists[3],
                      &macC2S = lists[4], &macS2C = lists[5], &compC2S = lists[6], &compS2C = lists[7];
    const QString sep = QStringLiteral(", ");

    const QString kex = choose(ourKex(), kexs);
    if (kex.isEmpty()) {
        fail(QStringLiteral("没有共同支持的密钥交换算法（服务器支持：%1）").arg(kexs.join(sep)));
        return;
    }
    const QString hostKey = choose(ourHostKeys(), hostKeys);
    if (hostKey.isEmpty()) {
        fail(QStringLiteral("服务器未提供受支持的主机密钥类型（需要 %1；服务器提供 %2）")
                 .arg(ourHostKeys().join(sep), hostKeys.join(sep)));
        return;
    }
    const QString cipherOut = choose(ourCiphers(), encC2S), cipherIn = choose(ourCiphers(), encS2C);
    if (cipherOut.isEmpty() || cipherIn.isEmpty()) {
        fail(QStringLiteral("没有共同支持的加密算法（服务器支持：%1）").arg(encC2S.join(sep)));
        return;
    }
    const QString macOut = choose(ourMacs(), macC2S), macIn = choose(ourMacs(), macS2C);
    if (macOut.isEmpty() || macIn.isEmpty()) {
        fail(QStringLiteral("没有共同支持的 MAC 算法（服务器支持：%1）").arg(macC2S.join(sep)));
        return;
    }
    if (choose(ourCompression(), compC2S).isEmpty() || choose(ourCompression(), compS2C).isEmpty()) {
        fail(QStringLiteral("没有共同支持的压缩算法"));
        return;
    }
    m_info.kex = kex;
    m_info.hostKeyType = hostKey;
    m_info.cipherOut = cipherOut;
    m_info.cipherIn = cipherIn;
    m_info.macOut = macOut;
    m_info.macIn = macIn;
    kexStatus(QStringLiteral("算法协商完成：%1 / %2 / %3").arg(kex, cipherOut, macOut));
    sendEcdhInit();
}

void SshClient::sendEcdhInit()
{
    if (m_ecdhInitSent)
        return;
    m_ecdhInitSent = true;
    m_ecdh.reset(new SshCrypto::EcdhP256);
    if (!m_ecdh->generate()) {
        fail(QStringLiteral("生成 ECDH P-256 密钥失败"));
        return;
    }
    m_qC = m_ecdh->publicPoint();
    if (m_qC.size() != 65) {
        fail(QStringLiteral("导出 ECDH 公钥失败"));
        return;
    }
    sendPacket(SshMsg::KexEcdhInit, sshString(m_qC));
    kexStatus(QStringLiteral("已发送 ECDH 公钥，等待主机密钥"));
}

void SshClient::onKexEcdhReply(const QByteArray &body)
{
    if (!m_ecdh) {
        fail(QStringLiteral("密钥交换状态丢失"));
        return;
    }
    SshPacketReader r(body);
    const QByteArray kS = r.readString();
    const QByteArray qS = r.readString();
    const QByteArray signature = r.readString();
    if (!r.ok() || kS.isEmpty() || qS.size() != 65) {
        fail(QStringLiteral("服务器 ECDH 回复格式错误"));
        return;
    }
    m_kS = kS;
    m_qS = qS;
    // The key pair serves this one reply, whatever its outcome.
    const std::unique_ptr<SshCrypto::EcdhP256> ecdh = std::move(m_ecdh);
    m_k = ecdh->sharedSecret(m_qS);
    if (m_k.size() != 32) {
        fail(QStringLiteral("ECDH 共享密钥计算失败"));
        return;
    }
    m_h = SshCrypto::sha256(sshString(m_clientVersion) + sshString(m_serverVersion) + sshString(m_iC)
                            + sshString(m_iS) + sshString(m_kS) + sshString(m_qC) + sshString(m_qS)
                            + sshMpint(m_k));
    if (m_h.size() != 32) {
        fail(QStringLiteral("计算交换哈希失败"));
        return;
    }
    if (m_sessionId.isEmpty())
        m_sessionId = m_h;
    if (!verifyHostSignature(signature))
        return;
    m_info.fingerprint = SshCrypto::fingerprintSha256(m_kS);

    if (m_trustedHostKey.isEmpty()) {
        if (!askHostKeyVerifier())
            return;
        m_trustedHostKey = m_kS;
    } else if (m_kS != m_trustedHostKey) {
        // The owner trusted one key for this session; another one mid-session is not asked about.
        fail(QStringLiteral("重新协商密钥时服务器更换了主机密钥，连接已中止"));
        return;
    }
    kexStatus(QStringLiteral("主机密钥校验通过：%1").arg(m_info.fingerprint));

    deriveKeys();
    sendPacket(SshMsg::NewKeys, QByteArray());
    switchOutboundKeys();
}

bool SshClient::verifyHostSignature(const QByteArray &signatureBlob)
{
    SshPacketReader key(m_kS);
    const QString keyType = sshLatin1(key.readString());
    m_info.hostKeyType = keyType;
    SshPacketReader sig(signatureBlob);
    const QString algorithm = sshLatin1(sig.readString());
    const QByteArray sigBytes = sig.readString();

    bool verified = false;
    if (keyType == QLatin1String("ssh-rsa")) {
        const QByteArray e = key.readMpint();
        const QByteArray n = key.readMpint();
        const int bits = SshCrypto::rsaModulusBits(n);
        if (key.ok() && bits < MinRsaHostKeyBits) {
            fail(QStringLiteral("服务器的 RSA 主机密钥只有 %1 位（至少需要 %2 位），连接已中止")
                     .arg(QString::number(bits), QString::number(MinRsaHostKeyBits)));
            return false;
        }
        // SHA-1 "ssh-rsa" signatures are not accepted.
        if (algorithm == QLatin1String("rsa-sha2-512"))
            verified = SshCrypto::verifyRsa(e, n, m_h, sigBytes, true);
        else if (algorithm == QLatin1String("rsa-sha2-256"))
            verified = SshCrypto::verifyRsa(e, n, m_h, sigBytes, false);
    } else if (keyType == QLatin1String("ecdsa-sha2-nistp256")) {
        key.readString(); // curve identifier
        const QByteArray q = key.readString();
        SshPacketReader inner(sigBytes);
        const QByteArray r = inner.readMpint();
        const QByteArray s = inner.readMpint();
        // r and s are below the group order: more than 32 significant bytes is no valid signature.
        if (key.ok() && sig.ok() && inner.ok() && algorithm == QLatin1String("ecdsa-sha2-nistp256")
            && r.size() <= 32 && s.size() <= 32)
            verified = SshCrypto::verifyEcdsaP256Sha256(q, m_h, sshFixedWidth(r, 32) + sshFixedWidth(s, 32));
    } else {
        fail(QStringLiteral("不支持的主机密钥类型：%1").arg(keyType));
        return false;
    }
    if (!verified) {
        fail(QStringLiteral("主机签名校验失败（%1）").arg(algorithm.isEmpty() ? keyType : algorithm));
        return false;
    }
    return true;
}

// The owner decides synchronously, possibly in a modal box with its own event loop. Meanwhile the
// socket's signals are blocked (input is never re-entered) and the handshake timer waits for the
// user; anything that arrived is fetched afterwards.
bool SshClient::askHostKeyVerifier()
{
    // Without a verifier nobody has checked the key: it is not trusted.
    if (!hostKeyVerifier) {
        fail(QStringLiteral("已取消：未信任该主机密钥"));
        return false;
    }
    const quint64 generation = m_generation;
    const int remaining = m_handshakeTimer->isActive() ? m_handshakeTimer->remainingTime() : -1;
    m_handshakeTimer->stop();
    const QPointer<SshClient> self(this);
    bool trusted = false;
    {
        const QSignalBlocker blocker(m_socket);
        trusted = hostKeyVerifier(m_params.host, m_params.port, m_info.hostKeyType, m_info.fingerprint, false);
    }
    if (!self)
        return false;
    QTimer::singleShot(0, this, &SshClient::readDeferredInput);
    // The connection may have ended (or a new one begun) while the owner was deciding: then the
    // answer belongs to nobody.
    if (!isLive(generation))
        return false;
    if (remaining >= 0)
        m_handshakeTimer->start(remaining);
    if (!trusted) {
        fail(QStringLiteral("已取消：未信任该主机密钥"));
        return false;
    }
    return true;
}

QByteArray SshClient::deriveKey(char letter, int length) const
{
    const QByteArray k = sshMpint(m_k);
    QByteArray out = SshCrypto::sha256(k + m_h + letter + m_sessionId);
    while (!out.isEmpty() && out.size() < length)
        out += SshCrypto::sha256(k + m_h + out);
    return out.left(length);
}

void SshClient::deriveKeys()
{
    m_ivC2S = deriveKey('A', 16);
    m_ivS2C = deriveKey('B', 16);
    m_keyC2S = deriveKey('C', keyLength(m_info.cipherOut));
    m_keyS2C = deriveKey('D', keyLength(m_info.cipherIn));
    m_macC2S = deriveKey('E', 32);
    m_macS2C = deriveKey('F', 32);
}

// Our NEWKEYS is out: every later packet of ours uses the new keys, and what waited for the end of
// a re-key can go.
void SshClient::switchOutboundKeys()
{
    if (!m_cipherOut.setKey(m_keyC2S, m_ivC2S)) {
        fail(QStringLiteral("初始化出站加密失败"));
        return;
    }
    m_macKeyOut = m_macC2S;
    m_encryptOut = true;
    m_kexInitSent = false;
    kexStatus(QStringLiteral("已发送 NEWKEYS，出站加密已启用"));
    const auto deferred = std::move(m_deferred);
    m_deferred.clear();
    for (const auto &packet : deferred)
        writePacket(packet.first, packet.second);
    if (m_windowOwed > 0) {
        writePacket(SshMsg::ChannelWindowAdjust, sshUint32(m_remoteChannel) + sshUint32(m_windowOwed));
        m_windowOwed = 0;
    }
    if (m_resizeOwed) {
        m_resizeOwed = false;
        sendWindowChange();
    }
    if (m_state == Ready)
        flushPendingOutput();
}

void SshClient::onNewKeys(const QByteArray &)
{
    if (m_keyS2C.isEmpty()) {
        fail(QStringLiteral("NEWKEYS 早于密钥派生"));
        return;
    }
    if (!m_cipherIn.setKey(m_keyS2C, m_ivS2C)) {
        fail(QStringLiteral("初始化入站加密失败"));
        return;
    }
    m_macKeyIn = m_macS2C;
    m_encryptIn = true;
    m_inHeaderLength = -1;
    // This round is over; its secrets are not kept.
    m_k.clear();
    m_keyS2C.clear(); m_ivS2C.clear(); m_macS2C.clear();
    m_keyC2S.clear(); m_ivC2S.clear(); m_macC2S.clear();
    m_ecdhInitSent = false;

    if (m_rekeying) {
        m_rekeying = false;
        if (m_state == Ready)
            m_handshakeTimer->stop();
        emit statusChanged(QStringLiteral("已重新协商会话密钥"));
        return;
    }
    emit statusChanged(QStringLiteral("入站加密已启用，开始用户认证"));
    setState(Authenticating);
    sendPacket(SshMsg::ServiceRequest, sshString("ssh-userauth"));
}
