#pragma once

// Peers and a recording client shared by the SSH engine tests and the benchmark.
#include "sshclient.h"
#include "testsupport.h"

#include <QList>
#include <QPair>
#include <QRandomGenerator>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace SshTest {

extern const char *const kUser;
extern const char *const kPassword;

// Why OpenSSH's sshd cannot run here (not root, a program missing), or empty.
QString sshdUnavailable();
// Why the paramiko peer cannot run here, or empty.
QString paramikoUnavailable();

// Debian's sshd in a private mount namespace with a throw-away account (tests/ssh/sshd_peer.sh).
class SshdPeer
{
public:
    // Extra sshd -o options give the negative cases. Waits until sshd listens.
    bool start(const QStringList &options = {}, QString *why = nullptr);
    void stop() { m_process.stop(); }
    quint16 port() const { return m_port; }
    QString dir() const { return m_dir ? m_dir->path() : QString(); }
    QByteArray log() const { return m_process.log(); }
    bool waitForLog(const QByteArray &text, int timeoutMs = 10000) const;
    // "SHA256:..." of a host key ("ecdsa", "rsa") as ssh-keygen prints it.
    QString fingerprint(const QString &type) const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    TestSupport::PeerProcess m_process;
    quint16 m_port = 0;
};

// The paramiko server of tests/ssh/paramiko_peer.py with the given behaviour switches.
class ParamikoPeer
{
public:
    bool start(const QStringList &modes, QString *why = nullptr);
    void stop() { m_process.stop(); }
    quint16 port() const { return m_port; }
    QByteArray log() const { return m_process.log(); }
    bool waitForLog(const QByteArray &text, int timeoutMs = 10000) const;

private:
    TestSupport::PeerProcess m_process;
    quint16 m_port = 0;
};

SshClient::ConnectParams params(quint16 port, const QString &password = QString::fromLatin1(kPassword));

// n bytes of every value, the same for the same seed: what a check of binary integrity sends.
QByteArray binaryPayload(int n, quint32 seed = 1);
QByteArray sha256Hex(const QByteArray &data);

// Between one client and a server: the server's bytes are handed on in pieces of 1 to 40 bytes, one
// piece per event-loop turn, so the client reads every packet cut at other places (the
// client's bytes go through as they come).
class SplittingRelay
{
public:
    SplittingRelay();
    bool listen(quint16 serverPort);
    quint16 port() const { return m_listener.serverPort(); }
    qint64 pieces() const { return m_pieces; }

private:
    void pump();

    QTcpServer m_listener;
    QTcpSocket *m_client = nullptr;
    QTcpSocket m_server;
    QByteArray m_toClient;
    QTimer m_pump;
    QRandomGenerator m_random{7};
    quint16 m_serverPort = 0;
    qint64 m_pieces = 0;
};

// Everything a client reports, kept for the test to look at.
class Probe
{
public:
    Probe();
    SshClient client;
    QStringList statuses;
    QStringList banners;
    QByteArray data;
    QList<QPair<QString, bool>> closes;
    QList<int> exits;
    QList<SshClient::State> states;
    int established = 0;

    bool waitReady(int timeoutMs = 15000);
    bool waitClosed(int count = 1, int timeoutMs = 15000);
    bool waitData(const QByteArray &text, int timeoutMs = 15000);
    bool waitStatus(const QString &text, int timeoutMs = 15000);
    // A readable account of what happened, for failure messages.
    QString story() const;
};

} // namespace SshTest
