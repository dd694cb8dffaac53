// Runs inside a network and mount namespace of its own (the test starts it under
// "unshare --net --mount"): builds a veth pair and a private /etc/resolv.conf, carries changes
// out through the adapter backend and prints, per step, what the backend said and what the
// system reads back, one JSON object per line. It refuses to run in the machine's own namespace.

#include "nicbackend.h"
#include "nictestutil.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const QString kIf = QStringLiteral("cvnic0");
const QString kPeer = QStringLiteral("cvnic1");

bool sh(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QByteArray capture(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return p.readAllStandardOutput();
}

void emitLine(const QJsonObject &o)
{
    const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

void report(const QString &step, bool ok, const QString &error, const QString &transcript)
{
    QString readError;
    QJsonObject nic;
    for (const NicInfo &n : NicBackend::readAdapters(&readError)) {
        if (n.id != kIf)
            continue;
        nic = QJsonObject{{QStringLiteral("ip"), n.ip},           {QStringLiteral("mask"), n.mask},
                          {QStringLiteral("gateway"), n.gateway}, {QStringLiteral("dhcp"), n.dhcp},
                          {QStringLiteral("enabled"), n.enabled}, {QStringLiteral("up"), n.up},
                          {QStringLiteral("dns"), QJsonArray::fromStringList(n.dns)}};
    }
    QFile resolv(QStringLiteral("/etc/resolv.conf"));
    resolv.open(QIODevice::ReadOnly);
    emitLine(QJsonObject{{QStringLiteral("step"), step},
                         {QStringLiteral("ok"), ok},
                         {QStringLiteral("error"), error},
                         {QStringLiteral("transcript"), transcript},
                         {QStringLiteral("readError"), readError},
                         {QStringLiteral("nic"), nic},
                         {QStringLiteral("ipAddr"), QString::fromUtf8(capture(QStringLiteral("ip"),
                                                                             {QStringLiteral("-4"), QStringLiteral("-o"),
                                                                              QStringLiteral("addr"), QStringLiteral("show"),
                                                                              QStringLiteral("dev"), kIf}))},
                         {QStringLiteral("resolvConf"), QString::fromUtf8(resolv.readAll())}});
}


} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The machine's own namespace still has its real interfaces; a fresh one has only "lo".
    const QByteArray links = capture(QStringLiteral("ip"), {QStringLiteral("-j"), QStringLiteral("link")});
    if (QJsonDocument::fromJson(links).array().size() != 1) {
        std::fprintf(stderr, "not in a fresh network namespace; refusing to touch interfaces\n");
        return 3;
    }
    QTemporaryDir dir;
    const QString resolv = dir.filePath(QStringLiteral("resolv.conf"));
    QFile f(resolv);
    if (!f.open(QIODevice::WriteOnly) || f.write("search lab.test\nnameserver 10.77.0.250\noptions ndots:1\n") < 0)
        return 4;
    f.close();
    if (!sh(QStringLiteral("mount"), {QStringLiteral("--make-rprivate"), QStringLiteral("/")})
        || !sh(QStringLiteral("mount"), {QStringLiteral("--bind"), resolv, QStringLiteral("/etc/resolv.conf")})
        || !sh(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("add"), kIf, QStringLiteral("type"),
                                      QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), kPeer})
        || !sh(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"), kPeer, QStringLiteral("up")})) {
        std::fprintf(stderr, "namespace set-up failed\n");
        return 5;
    }

    QString error;
    QString transcript;
    bool ok = false;
    report(QStringLiteral("initial"), true, QString(), QString());

    ok = NicBackend::setAdapterEnabled(kIf, true, &error, &transcript);
    report(QStringLiteral("enable"), ok, error, transcript);

    ok = NicBackend::applyAddressConfig(kIf,
                                        NicTest::staticConfig(QStringLiteral("10.77.0.2"), QStringLiteral("255.255.255.0"),
                                                     QStringLiteral("10.77.0.1"),
                                                     {QStringLiteral("10.77.0.53"), QStringLiteral("fd00::53")}),
                                        &error, &transcript);
    report(QStringLiteral("static"), ok, error, transcript);

    ok = NicBackend::applyAddressConfig(kIf,
                                        NicTest::staticConfig(QStringLiteral("10.78.5.9"), QStringLiteral("255.255.0.0"), QString(),
                                                     {QStringLiteral("10.77.0.53"), QStringLiteral("fd00::53")}),
                                        &error, &transcript);
    report(QStringLiteral("static without gateway"), ok, error, transcript);

    ok = NicBackend::applyAddressConfig(kIf,
                                        NicTest::staticConfig(QStringLiteral("10.78.5.9"), QStringLiteral("255.255.0.0"),
                                                     QStringLiteral("10.99.0.1"), {QStringLiteral("10.77.0.53")}),
                                        &error, &transcript);
    report(QStringLiteral("gateway off the subnet"), ok, error, transcript);

    ok = NicBackend::applyAddressConfig(kIf,
                                        NicTest::staticConfig(QStringLiteral("10.78.5.9"), QStringLiteral("255.255.0.0"), QString(), {}),
                                        &error, &transcript);
    report(QStringLiteral("dns to automatic"), ok, error, transcript);

    NicAddressConfig dhcp;
    if (NicBackend::probeLinuxSystem().dhcpClient.isEmpty()) {
        ok = NicBackend::applyAddressConfig(kIf, dhcp, &error, &transcript);
        report(QStringLiteral("dhcp without client"), ok, error, transcript);
    }

    ok = NicBackend::setAdapterEnabled(kIf, false, &error, &transcript);
    report(QStringLiteral("disable"), ok, error, transcript);
    return 0;
}
