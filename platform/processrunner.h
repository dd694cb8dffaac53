#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

class QObject;

// The one way the program starts child processes: every child gets the same creation flags
// (no console window of its own on Windows), and a synchronous run has limits to start and to
// finish, so a hanging tool never blocks the caller for ever. QtCore only.
namespace ProcessRunner {

// Installs the creation-flag modifier on a process the caller drives itself (pages that read
// output as it arrives). Nothing else of the process is touched.
void prepare(QProcess *process);

// A process whose child leads a process group (and session) of its own on Linux, so that a stop
// reaches everything the child started, not only the child: a shell's own children would
// otherwise keep running with parent 1. Elsewhere a plain QProcess.
class GroupProcess : public QProcess
{
public:
    explicit GroupProcess(QObject *parent = nullptr) : QProcess(parent) {}

protected:
#ifndef Q_OS_WIN
    void setupChildProcess() override;
#endif
};

// A new GroupProcess, child of parent, already prepared.
QProcess *create(QObject *parent);

// Starts a process made by create() for reading and writing. nativeArguments is the Windows
// command-line tail handed over as it stands, after the quoted arguments (QProcess's own quoting
// turns an inner " into \", which cmd.exe does not undo); it is empty elsewhere. It is set on
// every start, so a line of an earlier run never sticks to the process.
void start(QProcess *process, const QString &program, const QStringList &arguments,
           const QString &nativeArguments = QString());

// Ways to end a running process made by create(). On Linux each goes to the child's whole process
// group: interrupt is what Ctrl+C in a terminal sends (SIGINT: tools such as ping print their
// statistics and exit), terminate asks (SIGTERM), kill does not ask (SIGKILL). Windows console
// tools cannot be sent Ctrl+C without a console of ours, so interrupt kills there.
// Nothing happens when the process is not running.
void interrupt(QProcess *process);
void terminate(QProcess *process);
void kill(QProcess *process);

// Lets go of a process made by create() without waiting for it on the caller's thread: a running
// one is killed (its whole group), cut loose from its parent and from every receiver, and deletes
// itself once its end has been seen by the event loop; one not running is deleted later at once.
// The caller must not touch the pointer afterwards.
void release(QProcess *process);

// The full path found on PATH (no extra search paths), or the bare name when nothing is found,
// so a start attempt still reports the program as missing.
QString findProgram(const QString &name);

struct Request
{
    QString program;
    QStringList arguments;
    QString workingDirectory;          // empty: the caller's current folder
    bool mergeChannels = true;         // standard error into standard output
    int startTimeoutMs = 15000;
    int finishTimeoutMs = 15000;
    int killGraceMs = 1000;            // wait after the kill on a finish timeout
};

struct Result
{
    enum class Outcome {
        Finished,       // ended by itself: see exitCode (0 is success)
        FailedToStart,  // missing program, no permission, start limit reached
        TimedOut,       // did not end within the finish limit and was killed
        Crashed,        // ended by a signal or an abnormal exit
    };
    Outcome outcome = Outcome::FailedToStart;
    int exitCode = -1;
    QByteArray standardOutput;  // everything when the channels are merged
    QByteArray standardError;
    QString errorText;          // QProcess's text for a failure, empty after Finished

    // Only an exit by itself with code 0 counts as success.
    bool ok() const { return outcome == Outcome::Finished && exitCode == 0; }
};

// Runs to the end on the calling thread (no event loop needed).
Result run(const Request &request);

} // namespace ProcessRunner
