// Bulk output through a pty shell: a file of random bytes on Debian's sshd (started here, as root,
// like the tests do) is sent with `cat` through a raw pty, received by SshClient and by OpenSSH's
// `ssh -tt` in the same run. Each round is one pair, the two run one after the other in alternating
// order, and the pair's ratio is printed. Both sides' bytes are checked against the file's SHA-256.
// Both use aes128-ctr and hmac-sha2-256; the engine logs in by password, ssh by a throw-away key.
//
//   bench_ssh [megabytes=200] [rounds=3]
//
// Exit code 2 when a peer (sshd, ssh) is missing, 1 when a run or a content check fails.
#include "sshtestpeers.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QVector>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

namespace {

struct Figures
{
    double seconds = 0; // from the command being sent (ssh: started) until its last byte
    double setup = 0;   // connect, key exchange, login, channel
    double cpu = 0;     // user + system time spent by the client meanwhile
    qint64 bytes = 0;
    QByteArray sha256;  // hex, of the file's bytes as received
};

double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

QStringList sshArguments(const SshTest::SshdPeer &sshd, bool tty, const QString &command)
{
    QStringList args;
    if (tty)
        args << QStringLiteral("-tt");
    args << "-F" << "/dev/null" << "-i" << sshd.dir() + "/client_key" << "-o" << "StrictHostKeyChecking=no"
         << "-o" << "UserKnownHostsFile=/dev/null" << "-o" << "LogLevel=ERROR" << "-o" << "Ciphers=aes128-ctr"
         << "-o" << "MACs=hmac-sha2-256" << "-p" << QString::number(sshd.port())
         << QStringLiteral("%1@127.0.0.1").arg(SshTest::kUser) << command;
    return args;
}

// The file every round sends, made on the server; its SHA-256 as sha256sum prints it.
QByteArray makeServerFile(const SshTest::SshdPeer &sshd, int megabytes)
{
    QProcess ssh;
    ssh.start(QStringLiteral("ssh"),
              sshArguments(sshd, false, QStringLiteral("head -c %1M /dev/urandom > bench.bin && sha256sum bench.bin").arg(megabytes)));
    if (!ssh.waitForFinished(300000) || ssh.exitCode() != 0)
        return {};
    const QByteArray hash = ssh.readAllStandardOutput().split(' ').value(0);
    return hash.size() == 64 ? hash : QByteArray();
}

// In raw mode with output processing off, the pty passes the file's bytes unchanged.
const char kRawMode[] = "stty raw -echo -opost; ";
const char kCat[] = "cat bench.bin";

bool runEngine(quint16 port, qint64 fileSize, Figures *out)
{
    SshClient client;
    client.hostKeyVerifier = [](const QString &, quint16, const QString &, const QString &, bool) { return true; };
    // The prompt and the command's echo come first; the file starts after the marker line.
    const QByteArray readyMarker = "READY-2", beginMarker = "BEGIN-42\n";
    QByteArray head;
    bool ready = false, inFile = false;
    qint64 received = 0;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QObject::connect(&client, &SshClient::dataReceived, [&](const QByteArray &d) {
        if (inFile) {
            const qint64 take = qMin<qint64>(d.size(), fileSize - received);
            hash.addData(d.constData(), int(take));
            received += take;
            return;
        }
        head += d;
        if (!ready) {
            ready = head.contains(readyMarker);
            if (ready)
                head.clear();
            return;
        }
        const int at = head.indexOf(beginMarker);
        if (at < 0)
            return;
        inFile = true;
        const QByteArray rest = head.mid(at + beginMarker.size());
        head.clear();
        const qint64 take = qMin<qint64>(rest.size(), fileSize);
        hash.addData(rest.constData(), int(take));
        received = take;
    });
    QElapsedTimer clock;
    clock.start();
    client.connectToHost(SshTest::params(port));
    client.sendData("echo READY-$((1+1))\n"); // held until the shell runs
    if (!TestSupport::waitFor([&] { return ready || client.state() == SshClient::Failed; }, 30000) || !ready)
        return false;
    out->setup = clock.nsecsElapsed() / 1e9;
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    clock.restart();
    client.sendData(QByteArray(kRawMode) + "printf 'BEGIN-%s\\n' $((40+2)); " + kCat + "; stty sane\n");
    if (!TestSupport::waitFor([&] { return received >= fileSize || client.state() != SshClient::Ready; }, 600000)
        || received < fileSize)
        return false;
    out->seconds = clock.nsecsElapsed() / 1e9;
    out->cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    out->bytes = received;
    out->sha256 = hash.result().toHex();
    client.disconnectFromHost();
    return true;
}

bool runOpenSsh(const SshTest::SshdPeer &sshd, const QString &command, const QString &outputFile, Figures *out)
{
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    QProcess ssh;
    ssh.setStandardOutputFile(outputFile.isEmpty() ? QProcess::nullDevice() : outputFile);
    ssh.setStandardInputFile(QProcess::nullDevice());
    ssh.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    ssh.start(QStringLiteral("ssh"), sshArguments(sshd, true, command));
    if (!ssh.waitForFinished(600000) || ssh.exitCode() != 0)
        return false;
    out->seconds = clock.nsecsElapsed() / 1e9;
    out->cpu = cpuSeconds(RUSAGE_CHILDREN) - cpuBefore; // the client reaped by now
    if (!outputFile.isEmpty()) {
        QFile f(outputFile);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&f);
        out->bytes = f.size();
        out->sha256 = hash.result().toHex();
    }
    return true;
}

// ssh's connection set-up is measured on its own (`true`) and taken off its bulk run.
bool runOpenSshPair(const SshTest::SshdPeer &sshd, const QString &outputFile, Figures *out)
{
    Figures setup;
    if (!runOpenSsh(sshd, QStringLiteral("true"), QString(), &setup)
        || !runOpenSsh(sshd, QString::fromLatin1(kRawMode) + QLatin1String(kCat), outputFile, out))
        return false;
    out->setup = setup.seconds;
    out->seconds -= setup.seconds;
    out->cpu -= setup.cpu;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    TestSupport::prepareEnvironment();
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures appear as each round ends
    const int megabytes = argc > 1 ? QByteArray(argv[1]).toInt() : 200;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 3;
    if (megabytes <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: bench_ssh [megabytes] [rounds]\n");
        return 1;
    }

    const QString why = SshTest::sshdUnavailable();
    if (!why.isEmpty()) {
        std::fprintf(stderr, "bench_ssh: %s\n", qPrintable(why));
        return 2;
    }
    if (TestSupport::findProgram(QStringLiteral("ssh")).isEmpty()) {
        std::fprintf(stderr, "bench_ssh: OpenSSH's ssh is not installed (openssh-client)\n");
        return 2;
    }
    SshTest::SshdPeer sshd;
    QString error;
    if (!sshd.start({}, &error)) {
        std::fprintf(stderr, "bench_ssh: %s\n", qPrintable(error));
        return 2;
    }
    const QByteArray fileHash = makeServerFile(sshd, megabytes);
    if (fileHash.isEmpty()) {
        std::fprintf(stderr, "bench_ssh: cannot make the file on the server\n%s\n", sshd.log().right(1000).constData());
        return 1;
    }
    const qint64 fileSize = qint64(megabytes) * 1024 * 1024;
    QTemporaryDir scratch;
    const QString sshOutput = scratch.filePath(QStringLiteral("ssh-output.bin"));
    std::printf("bulk output: cat of %d MiB of random bytes through a raw pty, sshd on 127.0.0.1, "
                "aes128-ctr + hmac-sha2-256; sha256 %s\n", megabytes, fileHash.constData());

    QVector<double> ratios;
    bool checksOk = true;
    for (int round = 1; round <= rounds; ++round) {
        Figures engine, ssh;
        const bool engineFirst = round % 2 == 1;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == engineFirst) {
                if (!runEngine(sshd.port(), fileSize, &engine)) {
                    std::fprintf(stderr, "bench_ssh: the engine run failed\n");
                    return 1;
                }
            } else if (!runOpenSshPair(sshd, sshOutput, &ssh)) {
                std::fprintf(stderr, "bench_ssh: ssh failed\n%s\n", sshd.log().right(1000).constData());
                return 1;
            }
        }
        const double mb = fileSize / 1e6;
        const double rateEngine = mb / engine.seconds, rateSsh = mb / ssh.seconds;
        const bool engineOk = engine.bytes == fileSize && engine.sha256 == fileHash;
        const bool sshOk = ssh.bytes == fileSize && ssh.sha256 == fileHash;
        checksOk = checksOk && engineOk && sshOk;
        ratios << rateEngine / rateSsh;
        std::printf("round %d (%s first): SshClient %7.1f MB/s (%6.2f s, set-up %.2f s, CPU %.2f s, content %s) | "
                    "ssh -tt %7.1f MB/s (%6.2f s, set-up %.2f s, CPU %.2f s, content %s) | ratio %.2f\n",
                    round, engineFirst ? "engine" : "ssh", rateEngine, engine.seconds, engine.setup, engine.cpu,
                    engineOk ? "ok" : "WRONG", rateSsh, ssh.seconds, ssh.setup, ssh.cpu, sshOk ? "ok" : "WRONG",
                    ratios.constLast());
    }
    std::sort(ratios.begin(), ratios.end());
    const int mid = ratios.size() / 2;
    const double median = ratios.size() % 2 ? ratios.at(mid) : (ratios.at(mid - 1) + ratios.at(mid)) / 2;
    std::printf("median ratio SshClient / ssh -tt: %.2f (aim >= 0.80%s)\n", median, median >= 0.8 ? "" : ", missed");
    if (!checksOk) {
        std::fprintf(stderr, "bench_ssh: received content differs from the file (sha256 %s)\n", fileHash.constData());
        return 1;
    }
    return 0;
}
