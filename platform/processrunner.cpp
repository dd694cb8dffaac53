#include "processrunner.h"

#include <QObject>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace ProcessRunner {

void prepare(QProcess *process)
{
#ifdef Q_OS_WIN
    // Console tools would otherwise flash a console window; keep the other flags as they are.
    process->setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *args) {
        args->flags |= CREATE_NO_WINDOW;
    });
#else
    Q_UNUSED(process)
#endif
}

#ifndef Q_OS_WIN
void GroupProcess::setupChildProcess()
{
    // Runs in the child between fork and exec: only async-signal-safe calls here.
    ::setsid();
}

namespace {

void signalGroup(QProcess *process, int sig)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    const qint64 pid = process->processId();
    if (pid <= 0)
        return;
    // The child leads its group once it runs; should it not (a process made elsewhere), reach
    // at least the child itself.
    if (::getpgid(pid_t(pid)) == pid_t(pid))
        ::kill(-pid_t(pid), sig);
    else
        ::kill(pid_t(pid), sig);
}

} // namespace
#endif

QProcess *create(QObject *parent)
{
    auto *process = new GroupProcess(parent);
    prepare(process);
    return process;
}

void start(QProcess *process, const QString &program, const QStringList &arguments,
           const QString &nativeArguments)
{
#ifdef Q_OS_WIN
    process->setNativeArguments(nativeArguments);
#else
    Q_UNUSED(nativeArguments)
#endif
    process->start(program, arguments, QIODevice::ReadWrite);
}

void interrupt(QProcess *process)
{
#ifdef Q_OS_WIN
    if (process && process->state() != QProcess::NotRunning)
        process->kill();
#else
    signalGroup(process, SIGINT);
#endif
}

void terminate(QProcess *process)
{
#ifdef Q_OS_WIN
    if (process && process->state() != QProcess::NotRunning)
        process->terminate();
#else
    signalGroup(process, SIGTERM);
#endif
}

void kill(QProcess *process)
{
#ifdef Q_OS_WIN
    if (process && process->state() != QProcess::NotRunning)
        process->kill();
#else
    signalGroup(process, SIGKILL);
#endif
}

void release(QProcess *process)
{
    if (!process)
        return;
    process->disconnect();
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    // Without a parent it outlives its owner, so the owner's end never waits for the child; the
    // zombie is reaped when the event loop sees the end.
    process->setParent(nullptr);
    QObject::connect(process, &QProcess::stateChanged, process, [process](QProcess::ProcessState state) {
        if (state == QProcess::NotRunning)
            process->deleteLater();
    });
    kill(process);
}

QString findProgram(const QString &name)
{
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? name : found;
}

Result run(const Request &request)
{
    Result result;
    GroupProcess process;
    prepare(&process);
    process.setProcessChannelMode(request.mergeChannels ? QProcess::MergedChannels : QProcess::SeparateChannels);
    if (!request.workingDirectory.isEmpty())
        process.setWorkingDirectory(request.workingDirectory);
    process.start(request.program, request.arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(request.startTimeoutMs)) {
        result.outcome = Result::Outcome::FailedToStart;
        result.errorText = process.errorString();
        if (process.state() != QProcess::NotRunning) {
            // Still starting after the limit: never leave it behind.
            kill(&process);
            process.waitForFinished(request.killGraceMs);
        }
        return result;
    }
    process.closeWriteChannel();
    if (!process.waitForFinished(request.finishTimeoutMs)) {
        const bool stillRunning = process.state() != QProcess::NotRunning;
        if (stillRunning) {
            kill(&process);
            process.waitForFinished(request.killGraceMs);
            result.outcome = Result::Outcome::TimedOut;
            result.errorText = QStringLiteral("timed out after %1 ms").arg(request.finishTimeoutMs);
        }
        // else: it ended between the wait and the check; judged below.
        if (stillRunning) {
            result.standardOutput = process.readAllStandardOutput();
            result.standardError = process.readAllStandardError();
            return result;
        }
    }
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    if (process.exitStatus() == QProcess::CrashExit) {
        result.outcome = Result::Outcome::Crashed;
        result.errorText = process.errorString();
        return result;
    }
    result.outcome = Result::Outcome::Finished;
    result.exitCode = process.exitCode();
    return result;
}

} // namespace ProcessRunner
