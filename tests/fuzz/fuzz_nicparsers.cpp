// The adapter reader's parsers in both platforms' forms (PowerShell JSON; ip -j link/addr/route,
// resolv.conf, resolvectl dns) and the resolv.conf rewrite, under arbitrary text.
//
// Input: sections separated by a line "====": Windows adapter JSON, ip link, ip addr, ip route,
// resolv.conf, resolvectl output, DNS servers separated by commas. Invariants: adapters come only without
// an error; a DNS change the planner accepts writes a resolv.conf that reads
// back as exactly the servers asked for, with every other line of the old file kept.
#include "fuzzsupport.h"
#include "nicbackend.h"

namespace {

QByteArray section(const QList<QByteArray> &parts, int i)
{
    return i < parts.size() ? parts.at(i) : QByteArray();
}

QStringList otherLines(const QString &text)
{
    QStringList out;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (!line.simplified().startsWith(QLatin1String("nameserver ")) && !line.isEmpty())
            out << line;
    }
    return out;
}

} // namespace

FUZZ_QT_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray all(reinterpret_cast<const char *>(data), int(size));
    const QList<QByteArray> parts = QByteArray(all).replace("\n====\n", "\x1e").split('\x1e');

    QString winError;
    const QVector<NicInfo> windows = NicBackend::parseAdapterJson(QString::fromUtf8(section(parts, 0)), &winError);
    FUZZ_CHECK(windows.isEmpty() || winError.isEmpty());

    QString ipError;
    const QString resolvConf = QString::fromUtf8(section(parts, 4));
    QHash<QString, QStringList> dns = NicBackend::parseResolvectlDns(QString::fromUtf8(section(parts, 5)));
    dns.insert(QString(), NicBackend::parseResolvConf(resolvConf));
    const QVector<NicInfo> linux = NicBackend::parseIpJson(section(parts, 1), section(parts, 2), section(parts, 3), dns, &ipError);
    FUZZ_CHECK(linux.isEmpty() || ipError.isEmpty());

    NicAddressConfig config;
    config.dhcp = true;
    const QString servers = QString::fromUtf8(section(parts, 6));
    if (!servers.isEmpty())
        config.dns = servers.split(QLatin1Char(','));
    NicBackend::LinuxSystem system;
    system.dnsStore = NicBackend::LinuxSystem::DnsStore::ResolvConf;
    system.resolvConfPath = QStringLiteral("/nonexistent/resolv.conf");
    system.resolvConfText = resolvConf;
    system.dhcpClient = QStringLiteral("/sbin/dhclient");
    const QVector<NicCommand> plan = NicBackend::buildIpAddressCommands(QStringLiteral("eth0"), config, system);
    for (const NicCommand &c : plan) {
        if (c.writePath.isEmpty())
            continue;
        FUZZ_CHECK(c.writePath == system.resolvConfPath);
        FUZZ_CHECK(NicBackend::parseResolvConf(c.writeText) == config.dns);
        FUZZ_CHECK(otherLines(c.writeText) == otherLines(resolvConf));
    }
    return 0;
}
