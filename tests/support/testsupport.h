#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <functional>

namespace TestSupport {

// Points HOME and the XDG folders into a fresh temporary folder (removed at exit) and selects the
// offscreen platform, so no test touches the user's real settings or files. Must run before the
// application object exists; CV_TEST_MAIN does that.
void prepareEnvironment();
// The temporary folder made by prepareEnvironment().
QString tempRoot();
// Whether the run is under CI, where a missing peer must fail instead of skip.
bool underCi();
bool isRoot();

// Absolute path of a program found on PATH (or the given absolute path if it exists), else empty.
QString findProgram(const QString &name);
// Debian's interpreter, which sees Debian's Python modules.
QString python3();
// True when /usr/bin/python3 can import every module.
bool pythonHasModules(const QStringList &modules, QString *why = nullptr);
// Source and build folders of the project (set by CTest).
QString sourceDir();
QString binaryDir();

// A free TCP port on 127.0.0.1 (bound once and released, so another program can take it).
quint16 freePort();
quint16 freeUdpPort();
// Polls until a TCP connection to 127.0.0.1:port succeeds.
bool waitForPort(quint16 port, int timeoutMs = 10000);
// Processes events until pred() is true or the time runs out.
bool waitFor(const std::function<bool()> &pred, int timeoutMs = 5000);
// Processes events for ms milliseconds.
void spin(int ms);
// Whether a process (not one of ours to reap) has ended: gone, or a zombie whose reaper this test
// does not control.
bool processEnded(qint64 pid);

// Calls fn with the modal dialog as soon as one is open: for code that runs a dialog with exec().
void whenModalOpens(const std::function<void(QWidget *)> &fn);

// The first widget below root (or root itself) whose dynamic property "testId" equals id.
QWidget *findByTestId(QWidget *root, const QString &id);
template <typename T>
T *findByTestId(QWidget *root, const QString &id)
{
    return qobject_cast<T *>(findByTestId(root, id));
}

// A peer program started by a test and stopped by its pid: SIGTERM, then SIGKILL.
class PeerProcess
{
public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    // Starts program with args; stdout and stderr go to a log file (see log()).
    bool start(const QString &program, const QStringList &args,
               const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
               const QString &workDir = QString());
    qint64 pid() const { return m_pid; }
    bool isRunning() const;
    void stop(int graceMs = 2000);
    // Waits for the process to end by itself; true when it did.
    bool waitForExit(int timeoutMs);
    QByteArray log() const;
    // Processes events until the log holds text (a line the peer writes once it is ready, or
    // once it has seen something), or the time runs out.
    bool waitForLog(const QByteArray &text, int timeoutMs = 10000) const;
    QString logPath() const { return m_logPath; }

private:
    qint64 m_pid = 0;
    QString m_logPath;
};

} // namespace TestSupport

// A peer program is needed: skipped with the reason on a developer's machine, a failure under CI.
#define CV_REQUIRE(cond, why)                                                        \
    do {                                                                             \
        if (!(cond)) {                                                               \
            if (TestSupport::underCi())                                              \
                QFAIL(qPrintable(QStringLiteral("required under CI: ") + (why)));    \
            QSKIP(qPrintable(QString(why)));                                         \
        }                                                                            \
    } while (0)

#define CV_REQUIRE_PROGRAM(name)                                                     \
    CV_REQUIRE(!TestSupport::findProgram(QStringLiteral(name)).isEmpty(),            \
               QStringLiteral("program not installed: ") + QStringLiteral(name))

// main() for a QtTest class that needs widgets (offscreen).
#define CV_TEST_MAIN(TestClass)                                                      \
    int main(int argc, char *argv[])                                                 \
    {                                                                                \
        TestSupport::prepareEnvironment();                                           \
        QApplication app(argc, argv);                                                \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                     \
        TestClass tc;                                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                                   \
        return QTest::qExec(&tc, argc, argv);                                        \
    }

// main() for a QtTest class of engines, stores and parsers: no GUI at all.
#define CV_TEST_MAIN_CORE(TestClass)                                                 \
    int main(int argc, char *argv[])                                                 \
    {                                                                                \
        TestSupport::prepareEnvironment();                                           \
        QCoreApplication app(argc, argv);                                            \
        TestClass tc;                                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                                   \
        return QTest::qExec(&tc, argc, argv);                                        \
    }
