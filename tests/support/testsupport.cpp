#include "testsupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QRandomGenerator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

namespace {

QString g_root;

// Alive and not a zombie: detached peers are reparented, and not every init reaps them promptly.
bool alive(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const int paren = line.lastIndexOf(')');
    if (paren < 0 || paren + 2 >= line.size())
        return true;
    const char state = line.at(paren + 2);
    return state != 'Z' && state != 'X';
}

void removeRoot()
{
    if (!g_root.isEmpty() && qEnvironmentVariableIsEmpty("CV_KEEP_TEST_HOME"))
        QDir(g_root).removeRecursively();
}

} // namespace

void prepareEnvironment()
{
    if (!g_root.isEmpty())
        return;
    QByteArray tmpl = QDir::tempPath().toLocal8Bit() + "/corvale-test-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        qFatal("cannot create a temporary folder");
    g_root = QString::fromLocal8Bit(tmpl);
    const QString home = g_root + QStringLiteral("/home");
    const struct { const char *var; QString path; } dirs[] = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home + QStringLiteral("/.config")},
        {"XDG_DATA_HOME", home + QStringLiteral("/.local/share")},
        {"XDG_CACHE_HOME", home + QStringLiteral("/.cache")},
        {"XDG_STATE_HOME", home + QStringLiteral("/.local/state")},
        {"XDG_RUNTIME_DIR", g_root + QStringLiteral("/run")},
    };
    for (const auto &d : dirs) {
        QDir().mkpath(d.path);
        qputenv(d.var, QFile::encodeName(d.path));
    }
    QFile::setPermissions(g_root + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::atexit(removeRoot);
}

QString tempRoot()
{
    return g_root;
}

bool underCi()
{
    const QByteArray ci = qgetenv("CI").toLower();
    return ci == "true" || ci == "1" || ci == "yes";
}

bool isRoot()
{
    return geteuid() == 0;
}

QString findProgram(const QString &name)
{
    if (QFileInfo(name).isAbsolute())
        return QFileInfo(name).isExecutable() ? name : QString();
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty()) // sbin folders are not always on PATH (sshd, ip)
        found = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return found;
}

QString python3()
{
    return QStringLiteral("/usr/bin/python3");
}

bool pythonHasModules(const QStringList &modules, QString *why)
{
    if (!QFileInfo(python3()).isExecutable()) {
        if (why)
            *why = QStringLiteral("/usr/bin/python3 is missing");
        return false;
    }
    for (const QString &m : modules) {
        QProcess p;
        p.start(python3(), {QStringLiteral("-c"), QStringLiteral("import ") + m});
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            if (why)
                *why = QStringLiteral("python module missing: ") + m;
            return false;
        }
    }
    return true;
}

// CTest hands both folders over in the environment; a test started by hand falls back on the
// folders this build was configured with, so it finds its fixtures from any working directory.
QString sourceDir()
{
    const QString s = qEnvironmentVariable("CV_SOURCE_DIR");
    return s.isEmpty() ? QStringLiteral(CV_BUILD_SOURCE_DIR) : s;
}

QString binaryDir()
{
    const QString s = qEnvironmentVariable("CV_BINARY_DIR");
    return s.isEmpty() ? QStringLiteral(CV_BUILD_BINARY_DIR) : s;
}

namespace {

// Ports are drawn below the kernel's ephemeral range (32768 and up on Linux): a port the kernel
// hands out for bind(0) is just as likely to be taken a moment later as the source port of some
// other test's outgoing connection, before the peer that was meant to get it binds it.
// A port counts as free only when a plain bind without SO_REUSEADDR succeeds (a peer that does not
// set that option cannot bind over connections still in TIME_WAIT), and it is claimed with a lock
// file held until this process ends, so tests running in parallel never draw the same port.
bool plainBindWorks(int type, quint16 port)
{
    const int fd = ::socket(AF_INET, type, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

bool claimPort(quint16 port)
{
    const QByteArray dir = QDir::tempPath().toLocal8Bit() + "/corvale-test-ports";
    ::mkdir(dir.constData(), 0777);
    const QByteArray path = dir + "/" + QByteArray::number(port);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return true; // no lock folder: fall back to the bind checks alone
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true; // the descriptor stays open, and the claim with it, until the process ends
}

quint16 pickPort(int type)
{
    static QRandomGenerator rng(quint32(QCoreApplication::applicationPid()) ^ quint32(QDateTime::currentMSecsSinceEpoch()));
    for (int attempt = 0; attempt < 500; ++attempt) {
        const quint16 port = quint16(20000 + rng.bounded(12000));
        if (plainBindWorks(SOCK_STREAM, port) && plainBindWorks(SOCK_DGRAM, port) && claimPort(port)
            && plainBindWorks(type, port))
            return port;
    }
    return 0;
}

} // namespace

quint16 freePort()
{
    return pickPort(SOCK_STREAM);
}

quint16 freeUdpPort()
{
    return pickPort(SOCK_DGRAM);
}

bool waitForPort(quint16 port, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        if (s.waitForConnected(200)) {
            s.disconnectFromHost();
            return true;
        }
        QTest::qWait(50);
    }
    return false;
}

void whenModalOpens(const std::function<void(QWidget *)> &fn)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, fn] {
        if (QWidget *dlg = QApplication::activeModalWidget()) {
            poll->stop();
            poll->deleteLater();
            fn(dlg);
        }
    });
    poll->start(20);
}

bool waitFor(const std::function<bool()> &pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() >= timeoutMs)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qSleep(2);
    }
    return true;
}

void spin(int ms)
{
    QTest::qWait(ms);
}

QWidget *findByTestId(QWidget *root, const QString &id)
{
    if (!root)
        return nullptr;
    if (root->property("testId").toString() == id)
        return root;
    const auto all = root->findChildren<QWidget *>();
    for (QWidget *w : all) {
        if (w->property("testId").toString() == id)
            return w;
    }
    return nullptr;
}

PeerProcess::~PeerProcess()
{
    stop();
}

bool PeerProcess::start(const QString &program, const QStringList &args,
                        const QProcessEnvironment &env, const QString &workDir)
{
    stop();
    static int counter = 0;
    m_logPath = QStringLiteral("%1/peer-%2-%3.log").arg(g_root.isEmpty() ? QDir::tempPath() : g_root)
                    .arg(QCoreApplication::applicationPid()).arg(++counter);
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(m_logPath);
    p.setStandardErrorFile(m_logPath, QIODevice::Append);
    p.setStandardInputFile(QProcess::nullDevice());
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    qint64 pid = 0;
    // Detached, so the peer outlives no QProcess object and is stopped by its pid alone.
    if (!p.startDetached(&pid) || pid <= 0)
        return false;
    m_pid = pid;
    return true;
}

bool PeerProcess::isRunning() const
{
    if (m_pid <= 0)
        return false;
    return alive(static_cast<pid_t>(m_pid));
}

bool PeerProcess::waitForExit(int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (m_pid > 0) {
        if (!alive(static_cast<pid_t>(m_pid)))
            return true;
        if (t.elapsed() >= timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

void PeerProcess::stop(int graceMs)
{
    if (m_pid <= 0)
        return;
    const pid_t pid = static_cast<pid_t>(m_pid);
    if (alive(pid) && ::kill(pid, SIGTERM) == 0) {
        QElapsedTimer t;
        t.start();
        while (alive(pid) && t.elapsed() < graceMs)
            QTest::qSleep(10);
        if (alive(pid))
            ::kill(pid, SIGKILL);
    }
    m_pid = 0;
}

QByteArray PeerProcess::log() const
{
    QFile f(m_logPath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool PeerProcess::waitForLog(const QByteArray &text, int timeoutMs) const
{
    return waitFor([&] { return log().contains(text); }, timeoutMs);
}

} // namespace TestSupport

namespace TestSupport {

bool processEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

} // namespace TestSupport
