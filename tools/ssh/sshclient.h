#pragma once

#include "sshcrypto.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QTcpSocket;
class QTimer;

// SSH-2 client engine: transport (RFC 4253) with ecdh-sha2-nistp256, AES-CTR and HMAC-SHA-256,
// password and keyboard-interactive authentication, and one interactive pty session channel.
// Everything runs on the GUI thread; the owner talks to it through the operations and signals below.
//
// The class is implemented in three files that read as one state machine:
//   sshclient.cpp         lifecycle, identification, packet framing, dispatch, failure routine;
//   sshclientkex.cpp      key exchange, host-key check, key derivation, NEWKEYS (and re-keys);
//   sshclientsession.cpp  authentication, the session channel, keep-alive and every ending.
class SshClient : public QObject
{
    Q_OBJECT

public:
    enum State {
        Disconnected = 0,
        Connecting = 1,     // from connectToHost through the whole key exchange
        Handshaking = 2,    // never entered; owners treat it as busy
        Authenticating = 3, // the server's first NEWKEYS processed; authentication and channel set-up
        Ready = 4,          // the shell was accepted; terminal data flows
        Failed = 5
    };
    Q_ENUM(State)

    struct ConnectParams
    {
        QString host;
        quint16 port = 22;
        QString user;
        QString password; // also the answer to every keyboard-interactive prompt
        QString termType = QStringLiteral("xterm-256color");
        int cols = 120;
        int rows = 32;
        bool allowKeyboardInteractive = true;
    };

    struct SessionInfo
    {
        QString serverVersion;
        QString kex;
        QString hostKeyType;
        QString fingerprint;
        QString cipherOut;
        QString cipherIn;
        QString macOut;
        QString macIn;
        QString authMethod;
    };

    // host, port, key type, fingerprint, changed -> trusted. May run a nested event loop.
    using HostKeyVerifier = std::function<bool(const QString &, quint16, const QString &, const QString &, bool)>;

    static constexpr int DefaultHandshakeTimeoutMs = 20000;
    static constexpr int DefaultKeepAliveIntervalMs = 25000;
    // Terminal input that waits (for window or for the end of a re-key) is held up to this size;
    // more is refused until the server takes some.
    static constexpr int MaxPendingOutput = 4 * 1024 * 1024;
    // Server requests answered while a re-key holds our messages back; a server that keeps asking
    // without finishing its key exchange is cut off past this many.
    static constexpr int MaxDeferredPackets = 1024;
    // Shorter RSA host keys are refused: they can be factored.
    static constexpr int MinRsaHostKeyBits = 1024;

    explicit SshClient(QObject *parent = nullptr);
    ~SshClient() override;

    // Must be set before connecting: without a verifier no host key is trusted.
    HostKeyVerifier hostKeyVerifier;

    void connectToHost(const ConnectParams &params);
    void disconnectFromHost(const QString &reason = QString());
    // False when the input was refused because too much already waits.
    bool sendData(const QByteArray &bytes);
    void resizePty(int cols, int rows);

    State state() const { return m_state; }
    const SessionInfo &sessionInfo() const { return m_info; }

    // The timers' intervals; tests shorten them, the product keeps the defaults.
    void setHandshakeTimeout(int ms);
    int handshakeTimeout() const;
    void setKeepAliveInterval(int ms);
    int keepAliveInterval() const;

signals:
    void stateChanged(SshClient::State state);
    void statusChanged(const QString &text);
    void sessionEstablished();
    void dataReceived(const QByteArray &bytes);
    void bannerReceived(const QString &text);
    void remoteExit(int status);
    void closed(const QString &reason, bool error);

private:
    // sshclient.cpp: transport
    void onSocketConnected();
    void onSocketReadyRead();
    void onSocketDisconnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void onHandshakeTimeout();
    void readDeferredInput();
    void processInput();
    bool readVersionLine();
    bool readPacket(QByteArray *payload);
    bool readPlainPacket(QByteArray *payload);
    bool readEncryptedPacket(QByteArray *payload);
    bool extractPayload(const char *packet, int packetLength, QByteArray *payload) const;
    void dispatch(quint8 type, const QByteArray &body);
    void sendPacket(quint8 type, const QByteArray &payload);
    void writePacket(quint8 type, const QByteArray &payload);
    void setState(State state);
    void fail(const QString &reason);
    // Ends the connection after what was written: flushed, and what came in unread dropped first.
    void closeAfterWritten();
    bool isLive(quint64 generation) const;

    // sshclientkex.cpp: key exchange
    void sendKexInit();
    void onKexInit(const QByteArray &body);
    void sendEcdhInit();
    void onKexEcdhReply(const QByteArray &body);
    bool verifyHostSignature(const QByteArray &signatureBlob);
    bool askHostKeyVerifier();
    void deriveKeys();
    QByteArray deriveKey(char letter, int length) const;
    void switchOutboundKeys();
    void onNewKeys(const QByteArray &body);
    void kexStatus(const QString &text);

    // sshclientsession.cpp: authentication, channel, endings
    void onServiceAccept(const QByteArray &body);
    void authenticate();
    void onUserauthFailure(const QByteArray &body);
    void onUserauthSuccess(const QByteArray &body);
    void onUserauthBanner(const QByteArray &body);
    void onUserauthInfoRequest(const QByteArray &body);
    void onChannelOpenConfirmation(const QByteArray &body);
    void onChannelOpenFailure(const QByteArray &body);
    void onChannelReply(bool success);
    void onChannelData(const QByteArray &body, bool extended);
    void onChannelWindowAdjust(const QByteArray &body);
    void onChannelRequest(const QByteArray &body);
    void onChannelClose(const QByteArray &body);
    void onGlobalRequest(const QByteArray &body);
    void onDisconnectMessage(const QByteArray &body);
    void onKeepAliveTimeout();
    void sendShellRequest();
    void enterReady();
    void flushPendingOutput();
    void sendWindowChange();
    bool holdingMessages() const { return m_kexInitSent; }
    void handlePeerClose();

    QTcpSocket *m_socket = nullptr;
    QTimer *m_handshakeTimer = nullptr;
    QTimer *m_keepAliveTimer = nullptr;

    ConnectParams m_params;
    SessionInfo m_info;
    State m_state = Disconnected;
    // Bumped by every connect and every ending, so code that ran a nested event loop (the verifier)
    // can tell that its connection is gone.
    quint64 m_generation = 0;
    bool m_processing = false;
    int m_handshakeTimeoutMs = DefaultHandshakeTimeoutMs;

    QByteArray m_clientVersion; // V_C without CR LF
    QByteArray m_serverVersion; // V_S, trimmed
    bool m_versionReceived = false;
    int m_linesBeforeVersion = 0;
    QByteArray m_inBuffer;
    int m_inOffset = 0;         // bytes of m_inBuffer already consumed
    int m_inHeaderLength = -1;  // packet_length of an encrypted packet whose first block is decrypted

    bool m_encryptIn = false;
    bool m_encryptOut = false;
    SshCrypto::AesCtr m_cipherIn;
    SshCrypto::AesCtr m_cipherOut;
    QByteArray m_macKeyIn;
    QByteArray m_macKeyOut;
    quint32 m_seqIn = 0;
    quint32 m_seqOut = 0;

    // Key exchange. A server may start a new one at any time; a round runs from the first KEXINIT
    // (ours or theirs) to the server's NEWKEYS. While ours is out, only transport messages may be
    // sent: the rest wait in m_deferred until our NEWKEYS.
    std::unique_ptr<SshCrypto::EcdhP256> m_ecdh;
    QByteArray m_iC, m_iS, m_sessionId, m_h, m_k, m_kS, m_qC, m_qS;
    QByteArray m_trustedHostKey; // K_S of the first exchange; a re-key must present the same key
    bool m_kexInitSent = false;
    bool m_ecdhInitSent = false;
    bool m_rekeying = false;
    QList<QPair<quint8, QByteArray>> m_deferred;
    // What is owed while our messages are held, sent once at our NEWKEYS instead of a queue:
    // window for the data received meanwhile, and the latest terminal size.
    quint32 m_windowOwed = 0;
    bool m_resizeOwed = false;
    QByteArray m_keyS2C, m_ivS2C, m_macS2C, m_keyC2S, m_ivC2S, m_macC2S;

    // Authentication
    bool m_passwordTried = false;
    bool m_keyboardInteractiveTried = false;
    QStringList m_methods;

    // Session channel. The remote window is unsigned and saturates: a legal window of 2^31 or more
    // must not turn negative.
    quint32 m_localChannel = 0;
    quint32 m_remoteChannel = 0;
    quint32 m_remoteWindow = 0;
    quint32 m_remoteMaxPacket = 0x8000;
    const quint32 m_localWindow = 0x200000;
    bool m_ptyAnswered = false;
    bool m_shellAnswered = false;
    bool m_channelOpen = false;
    QByteArray m_pendingOutput;
    bool m_inputRefused = false; // reported once until the pending output drains
};
