#include "processrunner.h"
#include "testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

using ProcessRunner::Request;
using ProcessRunner::Result;

class TstProcessRunner : public QObject
{
    Q_OBJECT

private slots:
    void outcomes_data();
    void outcomes();
    void separateChannels();
    void timeoutKillsTheChild();
    void timeoutKillsTheChildsGroup();
    void releaseOutlivesItsOwner_data();
    void releaseOutlivesItsOwner();
    void findProgram();
};

static Request shell(const QString &script)
{
    Request r;
    r.program = QStringLiteral("/bin/sh");
    r.arguments = QStringList{QStringLiteral("-c"), script};
    r.finishTimeoutMs = 10000;
    return r;
}

void TstProcessRunner::outcomes_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("output");

    QTest::newRow("success") << "/bin/sh" << "printf 'a\\nb'" << int(Result::Outcome::Finished) << 0 << true
                             << QByteArray("a\nb");
    QTest::newRow("merged stderr") << "/bin/sh" << "echo x; echo y >&2" << int(Result::Outcome::Finished) << 0
                                   << true << QByteArray("x\ny\n");
    QTest::newRow("non-zero exit") << "/bin/sh" << "echo no; exit 3" << int(Result::Outcome::Finished) << 3
                                   << false << QByteArray("no\n");
    QTest::newRow("killed by a signal") << "/bin/sh" << "kill -9 $$" << int(Result::Outcome::Crashed) << -1
                                        << false << QByteArray();
    QTest::newRow("missing program") << "/nonexistent/corvale-no-such-tool" << "" << int(Result::Outcome::FailedToStart)
                                     << -1 << false << QByteArray();
}

void TstProcessRunner::outcomes()
{
    QFETCH(QString, program);
    QFETCH(QString, script);
    QFETCH(int, outcome);
    QFETCH(int, exitCode);
    QFETCH(bool, ok);
    QFETCH(QByteArray, output);

    Request r = shell(script);
    r.program = program;
    const Result res = ProcessRunner::run(r);
    QCOMPARE(int(res.outcome), outcome);
    QCOMPARE(res.ok(), ok);
    if (res.outcome == Result::Outcome::Finished)
        QCOMPARE(res.exitCode, exitCode);
    else
        QVERIFY(!res.errorText.isEmpty());
    QCOMPARE(res.standardOutput, output);
}

void TstProcessRunner::separateChannels()
{
    Request r = shell(QStringLiteral("echo out; echo err >&2"));
    r.mergeChannels = false;
    const Result res = ProcessRunner::run(r);
    QVERIFY(res.ok());
    QCOMPARE(res.standardOutput, QByteArray("out\n"));
    QCOMPARE(res.standardError, QByteArray("err\n"));
}

void TstProcessRunner::timeoutKillsTheChild()
{
    // The child writes its pid first, so the test can see that it is really gone afterwards.
    Request r = shell(QStringLiteral("echo $$; exec sleep 60"));
    r.finishTimeoutMs = 500;
    const Result res = ProcessRunner::run(r);
    // A run that waited for the child's own end would have finished with code 0.
    QCOMPARE(int(res.outcome), int(Result::Outcome::TimedOut));
    QVERIFY(!res.ok());
    const QByteArray pid = res.standardOutput.trimmed();
    QVERIFY(!pid.isEmpty());
    QVERIFY(TestSupport::waitFor([&] { return !QFile::exists(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(pid))); }, 10000));
}

void TstProcessRunner::timeoutKillsTheChildsGroup()
{
    // A grandchild that ignores SIGTERM and would keep the output pipe open: it ends with the run.
    Request r = shell(QStringLiteral("trap '' TERM; sleep 60 & echo $!; wait"));
    r.finishTimeoutMs = 500;
    const Result res = ProcessRunner::run(r);
    QCOMPARE(int(res.outcome), int(Result::Outcome::TimedOut));
    const QString pid = QString::fromLatin1(res.standardOutput.trimmed());
    QVERIFY(!pid.isEmpty());
    QVERIFY2(TestSupport::waitFor([&] { return TestSupport::processEnded(pid.toLongLong()); }, 10000), qPrintable(pid));
}

void TstProcessRunner::releaseOutlivesItsOwner_data()
{
    QTest::addColumn<bool>("started");
    QTest::newRow("running, with a child of its own") << true;
    QTest::newRow("never started") << false;
}

// The owner goes at once; the process object stays until its end has been seen, then goes too.
void TstProcessRunner::releaseOutlivesItsOwner()
{
    QFETCH(bool, started);
    auto *owner = new QObject;
    QPointer<QProcess> process = ProcessRunner::create(owner);
    QStringList pids;
    if (started) {
        process->setProcessChannelMode(QProcess::MergedChannels);
        ProcessRunner::start(process, QStringLiteral("/bin/sh"),
                             {QStringLiteral("-c"), QStringLiteral("sleep 60 & echo $$ $!; wait")});
        QVERIFY(TestSupport::waitFor([&] { return process->canReadLine(); }, 10000));
        pids = QString::fromLatin1(process->readLine()).simplified().split(QLatin1Char(' '));
        QCOMPARE(pids.size(), 2);
    }
    ProcessRunner::release(process);
    delete owner;
    if (started)
        QVERIFY2(process && process->state() != QProcess::NotRunning, "the end was waited for");
    for (const QString &pid : qAsConst(pids))
        QVERIFY2(TestSupport::waitFor([&] { return TestSupport::processEnded(pid.toLongLong()); }, 10000), qPrintable(pid));
    QVERIFY(TestSupport::waitFor([&] { return process.isNull(); }, 10000));
}

void TstProcessRunner::findProgram()
{
    QVERIFY(QFileInfo(ProcessRunner::findProgram(QStringLiteral("sh"))).isAbsolute());
    QCOMPARE(ProcessRunner::findProgram(QStringLiteral("corvale-no-such-tool")), QStringLiteral("corvale-no-such-tool"));
}

CV_TEST_MAIN_CORE(TstProcessRunner)
#include "tst_processrunner.moc"
