#include "processrunner.h"

#include <QObject>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>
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

QProcess *create(QObject *parent)
{
    auto *process = new QProcess(parent);
    prepare(process);
    return process;
}

QString findProgram(const QString &name)
{
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? name : found;
}

Result run(const Request &request)
{
    Result result;
    QProcess process;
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
            process.kill();
            process.waitForFinished(request.killGraceMs);
        }
        return result;
    }
    process.closeWriteChannel();
    if (!process.waitForFinished(request.finishTimeoutMs)) {
        const bool stillRunning = process.state() != QProcess::NotRunning;
        if (stillRunning) {
            process.kill();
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
