// Bulk output through a pty shell: `head -c <N> /dev/zero | base64` on Debian's sshd (started here,
// as root, like the tests do), received by SshClient and by OpenSSH's `ssh -tt` in the same run.
// Both use aes128-ctr and hmac-sha2-256; the engine logs in by password, ssh by a throw-away key.
//
//   bench_ssh [megabytes=200] [rounds=2]
#include "sshtestpeers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>

#include <sys/resource.h>

namespace {

struct Result
{
    double seconds = 0;    // from the command being sent until its last byte
    double setup = 0;      // connect, key exchange, login, channel
    double cpu = 0;        // user + system time spent in the process meanwhile
    qint64 bytes = 0;
};

double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

const QByteArray kEndMarker = "BENCH-END-42";

bool runEngine(quint16 port, int megabytes, Result *out)
{
    SshClient client;
    client.hostKeyVerifier = [](const QString &, quint16, const QString &, const QString &, bool) { return true; };
    QElapsedTimer clock;
    qint64 bytes = 0;
    bool started = false, done = false;
    QByteArray tail;
    QObject::connect(&client, &SshClient::dataReceived, [&](const QByteArray &d) {
        if (!started)
            return;
        bytes += d.size();
        tail = (tail + d).right(64);
        if (tail.contains(kEndMarker))
            done = true;
    });
    clock.start();
    client.connectToHost(SshTest::params(port));
    if (!TestSupport::waitFor([&] { return client.state() == SshClient::Ready; }, 20000))
        return false;
    TestSupport::spin(300); // let the prompt arrive
    out->setup = clock.nsecsElapsed() / 1e9 - 0.3;
    started = true;
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    clock.restart();
    client.sendData(QStringLiteral("head -c %1M /dev/zero | base64; echo BENCH-END-$((40+2))\n").arg(megabytes).toUtf8());
    if (!TestSupport::waitFor([&] { return done || client.state() != SshClient::Ready; }, 600000) || !done)
        return false;
    out->seconds = clock.nsecsElapsed() / 1e9;
    out->cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    out->bytes = bytes;
    client.disconnectFromHost();
    return true;
}

bool runOpenSsh(const SshTest::SshdPeer &sshd, const QString &command, double *seconds, double *cpu)
{
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    QProcess ssh;
    ssh.setStandardOutputFile(QProcess::nullDevice());
    ssh.setStandardInputFile(QProcess::nullDevice());
    ssh.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList args{"-tt", "-F", "/dev/null", "-i", sshd.dir() + "/client_key",
                           "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                           "-o", "LogLevel=ERROR", "-o", "Ciphers=aes128-ctr", "-o", "MACs=hmac-sha2-256",
                           "-p", QString::number(sshd.port()), QStringLiteral("%1@127.0.0.1").arg(SshTest::kUser), command};
    QElapsedTimer clock;
    clock.start();
    ssh.start(QStringLiteral("ssh"), args);
    if (!ssh.waitForFinished(600000) || ssh.exitCode() != 0)
        return false;
    *seconds = clock.nsecsElapsed() / 1e9;
    *cpu = cpuSeconds(RUSAGE_CHILDREN) - cpuBefore; // the client reaped by now
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    TestSupport::prepareEnvironment();
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("CV_SOURCE_DIR"))
        qputenv("CV_SOURCE_DIR", CV_BENCH_SOURCE_DIR);
    const int megabytes = argc > 1 ? QByteArray(argv[1]).toInt() : 200;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 2;

    const QString why = SshTest::sshdUnavailable();
    if (!why.isEmpty()) {
        std::fprintf(stderr, "bench_ssh: %s\n", qPrintable(why));
        return 2;
    }
    SshTest::SshdPeer sshd;
    QString error;
    if (!sshd.start({}, &error)) {
        std::fprintf(stderr, "bench_ssh: %s\n", qPrintable(error));
        return 2;
    }
    std::printf("bulk output: head -c %dM /dev/zero | base64 through a pty, sshd on 127.0.0.1, aes128-ctr + hmac-sha2-256\n",
                megabytes);

    double bestEngine = 0, bestSsh = 0, setup = 0;
    qint64 bytes = 0;
    for (int round = 1; round <= rounds; ++round) {
        Result r;
        if (!runEngine(sshd.port(), megabytes, &r)) {
            std::fprintf(stderr, "bench_ssh: the engine run failed\n");
            return 1;
        }
        double setupSsh = 0, totalSsh = 0, cpuSetupSsh = 0, cpuSsh = 0;
        if (!runOpenSsh(sshd, QStringLiteral("true"), &setupSsh, &cpuSetupSsh)
            || !runOpenSsh(sshd, QStringLiteral("head -c %1M /dev/zero | base64").arg(megabytes), &totalSsh, &cpuSsh)) {
            std::fprintf(stderr, "bench_ssh: ssh failed\n%s\n", sshd.log().right(1000).constData());
            return 1;
        }
        const double sshData = totalSsh - setupSsh; // its connection set-up measured on its own
        const double mb = r.bytes / 1e6;
        std::printf("round %d: SshClient %8.1f MB in %6.2f s = %7.1f MB/s (set-up %.2f s, CPU %.2f s) | "
                    "ssh -tt %6.2f s total, %6.2f s set-up = %7.1f MB/s (CPU %.2f s) | ratio %.2f\n",
                    round, mb, r.seconds, mb / r.seconds, r.setup, r.cpu, totalSsh, setupSsh, mb / sshData,
                    cpuSsh - cpuSetupSsh, (mb / r.seconds) / (mb / sshData));
        bestEngine = qMax(bestEngine, mb / r.seconds);
        bestSsh = qMax(bestSsh, mb / sshData);
        bytes = r.bytes;
        setup = r.setup;
    }
    std::printf("best: SshClient %.1f MB/s, OpenSSH ssh -tt %.1f MB/s, ratio %.2f (aim >= 0.80); %lld bytes, engine set-up %.2f s\n",
                bestEngine, bestSsh, bestEngine / bestSsh, static_cast<long long>(bytes), setup);
    return 0;
}
