#include "sshtestpeers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>

namespace SshTest {

const char *const kUser = "cvtest";
const char *const kPassword = "cvpass";

QString sshdUnavailable()
{
    if (!TestSupport::isRoot())
        return QStringLiteral("sshd peer needs root (private mount namespace with a throw-away account)");
    for (const char *program : {"/usr/sbin/sshd", "ssh-keygen", "unshare", "openssl"}) {
        if (TestSupport::findProgram(QString::fromLatin1(program)).isEmpty())
            return QStringLiteral("program not installed: %1").arg(QString::fromLatin1(program));
    }
    return {};
}

QString paramikoUnavailable()
{
    QString why;
    if (!TestSupport::pythonHasModules({QStringLiteral("paramiko")}, &why))
        return why.isEmpty() ? QStringLiteral("python3-paramiko not installed") : why;
    return {};
}

bool SshdPeer::start(const QStringList &options, QString *why)
{
    stop();
    if (!m_dir) {
        // Under /tmp, not the test's private folder: the account must reach its home.
        m_dir.reset(new QTemporaryDir(QStringLiteral("/tmp/cv-sshd-XXXXXX")));
        if (!m_dir->isValid()) {
            if (why)
                *why = QStringLiteral("cannot create a folder for sshd");
            return false;
        }
    }
    m_port = TestSupport::freePort();
    const QString script = TestSupport::sourceDir() + QStringLiteral("/tests/ssh/sshd_peer.sh");
    QStringList args{script, m_dir->path(), QString::number(m_port)};
    args += options;
    if (!m_process.start(QStringLiteral("/bin/bash"), args)) {
        if (why)
            *why = QStringLiteral("cannot start %1").arg(script);
        return false;
    }
    if (!m_process.waitForLog("Server listening on 127.0.0.1 port", 30000)) {
        if (why)
            *why = QStringLiteral("sshd did not start: %1").arg(QString::fromUtf8(log()));
        stop();
        return false;
    }
    return true;
}

bool SshdPeer::waitForLog(const QByteArray &text, int timeoutMs) const
{
    return m_process.waitForLog(text, timeoutMs);
}

QString SshdPeer::fingerprint(const QString &type) const
{
    QProcess p;
    p.start(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"),
                                           QStringLiteral("-f"), dir() + QStringLiteral("/host_%1.pub").arg(type)});
    if (!p.waitForFinished(10000))
        return {};
    const QList<QByteArray> parts = p.readAllStandardOutput().split(' ');
    return parts.size() > 1 ? QString::fromLatin1(parts.at(1)) : QString();
}

bool ParamikoPeer::start(const QStringList &modes, QString *why)
{
    stop();
    m_port = TestSupport::freePort();
    const QString script = TestSupport::sourceDir() + QStringLiteral("/tests/ssh/paramiko_peer.py");
    QStringList args{script, QString::number(m_port)};
    args += modes;
    if (!m_process.start(TestSupport::python3(), args)) {
        if (why)
            *why = QStringLiteral("cannot start %1").arg(script);
        return false;
    }
    if (!m_process.waitForLog("LISTENING", 20000)) {
        if (why)
            *why = QStringLiteral("paramiko peer did not start: %1").arg(QString::fromUtf8(log()));
        stop();
        return false;
    }
    return true;
}

bool ParamikoPeer::waitForLog(const QByteArray &text, int timeoutMs) const
{
    return m_process.waitForLog(text, timeoutMs);
}

SshClient::ConnectParams params(quint16 port, const QString &password)
{
    SshClient::ConnectParams p;
    p.host = QStringLiteral("127.0.0.1");
    p.port = port;
    p.user = QString::fromLatin1(kUser);
    p.password = password;
    return p;
}

QByteArray binaryPayload(int n, quint32 seed)
{
    QByteArray out(n, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (int i = 0; i < n; ++i)
        out[i] = char(random.bounded(256));
    return out;
}

QByteArray sha256Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

SplittingRelay::SplittingRelay()
{
    m_pump.setInterval(0);
    QObject::connect(&m_pump, &QTimer::timeout, [this] { pump(); });
    QObject::connect(&m_listener, &QTcpServer::newConnection, [this] {
        m_client = m_listener.nextPendingConnection();
        m_client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // m_server is the context: the client socket goes last, with the listener, and its
        // disconnected signal must not reach a server socket that is already destroyed.
        QObject::connect(m_client, &QTcpSocket::readyRead, &m_server, [this] { m_server.write(m_client->readAll()); });
        QObject::connect(m_client, &QTcpSocket::disconnected, &m_server, [this] { m_server.disconnectFromHost(); });
        m_server.connectToHost(QHostAddress::LocalHost, m_serverPort);
    });
    QObject::connect(&m_server, &QTcpSocket::readyRead, [this] {
        m_toClient += m_server.readAll();
        m_pump.start();
    });
}

bool SplittingRelay::listen(quint16 serverPort)
{
    m_serverPort = serverPort;
    return m_listener.listen(QHostAddress::LocalHost);
}

void SplittingRelay::pump()
{
    if (!m_client || m_toClient.isEmpty()) {
        m_pump.stop();
        return;
    }
    const int n = qMin(m_toClient.size(), int(m_random.bounded(1, 41)));
    m_client->write(m_toClient.left(n));
    m_client->flush();
    m_toClient.remove(0, n);
    ++m_pieces;
}

Probe::Probe()
{
    // Tests trust their own throw-away peers explicitly; the engine trusts nothing by default.
    client.hostKeyVerifier = [](const QString &, quint16, const QString &, const QString &, bool) { return true; };
    QObject::connect(&client, &SshClient::statusChanged, [this](const QString &t) { statuses << t; });
    QObject::connect(&client, &SshClient::bannerReceived, [this](const QString &t) { banners << t; });
    QObject::connect(&client, &SshClient::dataReceived, [this](const QByteArray &d) { data += d; });
    QObject::connect(&client, &SshClient::closed, [this](const QString &r, bool e) { closes << qMakePair(r, e); });
    QObject::connect(&client, &SshClient::remoteExit, [this](int s) { exits << s; });
    QObject::connect(&client, &SshClient::stateChanged, [this](SshClient::State s) { states << s; });
    QObject::connect(&client, &SshClient::sessionEstablished, [this] { ++established; });
}

bool Probe::waitReady(int timeoutMs)
{
    return TestSupport::waitFor([this] { return client.state() == SshClient::Ready || !closes.isEmpty(); }, timeoutMs)
        && client.state() == SshClient::Ready;
}

bool Probe::waitClosed(int count, int timeoutMs)
{
    return TestSupport::waitFor([&] { return closes.size() >= count; }, timeoutMs);
}

bool Probe::waitData(const QByteArray &text, int timeoutMs)
{
    return TestSupport::waitFor([&] { return data.contains(text) || !closes.isEmpty(); }, timeoutMs)
        && data.contains(text);
}

bool Probe::waitStatus(const QString &text, int timeoutMs)
{
    return TestSupport::waitFor([&] { return statuses.contains(text) || !closes.isEmpty(); }, timeoutMs)
        && statuses.contains(text);
}

QString Probe::story() const
{
    QStringList lines;
    lines << QStringLiteral("state %1").arg(int(client.state()));
    for (const QString &s : statuses)
        lines << QStringLiteral("status: ") + s;
    for (const auto &c : closes)
        lines << QStringLiteral("closed: %1 (error %2)").arg(c.first).arg(c.second);
    lines << QStringLiteral("data: ") + QString::fromUtf8(data.right(400));
    return lines.join(QLatin1Char('\n'));
}

} // namespace SshTest
