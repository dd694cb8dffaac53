#include "nicbackend.h"

#include "hexutil.h"
#include "processrunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

namespace NicBackend {

namespace {

const char kNoWritableName[] = "该网卡没有可写的配置名。";

bool parseHost(const QString &text, QHostAddress *address)
{
    // The host-address parser also takes the short forms "10.1" and "10.0.1" (read as 10.0.0.1
    // and 10.0.0.1); nobody types those meaning that, so IPv4 must be written as four parts.
    static const QRegularExpression dottedQuad(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    const QString t = text.trimmed();
    if (!address->setAddress(t))
        return false;
    return address->protocol() != QAbstractSocket::IPv4Protocol || dottedQuad.match(t).hasMatch();
}

bool parsesAsMask(const QString &text, quint32 *value)
{
    QHostAddress a;
    if (!parseHost(text, &a) || a.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    const quint32 v = a.toIPv4Address();
    // Contiguous leading ones: ~v and -v share no bit.
    if ((~v & (0u - v)) != 0)
        return false;
    if (value)
        *value = v;
    return true;
}

NicCommand command(const QString &program, const QStringList &arguments)
{
    NicCommand c;
    c.program = program;
    c.arguments = arguments;
    c.display = displayLine(program, arguments);
    return c;
}

// The validators look at the trimmed text, but the plan carries the text as given: a line break
// in it would reach netsh's arguments or become lines of their own in resolv.conf. The address
// parser also takes any scope id ("fe80::1%x\noptions ndots:15"). So no blank or control
// character may stand anywhere in a value.
bool isBareToken(const QString &text)
{
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return false;
    }
    return true;
}

// The address and DNS checks shared by both platforms' plans.
bool validateConfig(const QString &adapterId, const NicAddressConfig &config, QString *error)
{
    QString e;
    if (adapterId.isEmpty()) {
        e = QString::fromUtf8(kNoWritableName);
    } else if (!config.dhcp) {
        if (!isBareToken(config.ip) || !isValidIPv4(config.ip))
            e = QStringLiteral("IP 地址格式不正确。");
        else if (!isBareToken(config.mask) || !parsesAsMask(config.mask, nullptr))
            e = QStringLiteral("子网掩码不合法。");
        else if (!config.gateway.isEmpty() && (!isBareToken(config.gateway) || !isValidIPv4(config.gateway)))
            e = QStringLiteral("网关地址格式不正确。");
    }
    if (e.isEmpty()) {
        for (const QString &entry : config.dns) {
            if (!isBareToken(entry) || !isValidAddress(entry)) {
                e = QStringLiteral("DNS 地址格式不正确：%1").arg(entry);
                break;
            }
        }
    }
    if (error)
        *error = e;
    return e.isEmpty();
}

QString jsonText(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble());
    return QString();
}

bool writeFile(const NicCommand &c, QString *error)
{
    // Written in place, not replaced: the file may be a mount point or a link target other
    // programs watch.
    QFile f(c.writePath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(c.writeText.toUtf8()) < 0 || !f.flush()) {
        *error = QStringLiteral("无法写入 %1：%2").arg(c.writePath, f.errorString());
        return false;
    }
    return true;
}

#ifndef Q_OS_WIN
int prefixOfMask(quint32 v)
{
    int n = 0;
    while (n < 32 && (v & (0x80000000u >> n)))
        ++n;
    return n;
}

// An interface name as the kernel allows it, and never something a program could read as an option.
bool isPlainInterfaceName(const QString &id)
{
    static const QRegularExpression re(QStringLiteral("^[^\\s/\\-][^\\s/]{0,14}$"));
    return re.match(id).hasMatch() && id != QLatin1String(".") && id != QLatin1String("..");
}

QString findTool(const QString &name)
{
    // Programs in the sbin folders are found even when PATH leaves them out (ordinary accounts).
    QString p = QStandardPaths::findExecutable(name);
    if (p.isEmpty())
        p = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                  QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    return p;
}

QString ipProgram()
{
    const QString p = findTool(QStringLiteral("ip"));
    return p.isEmpty() ? QStringLiteral("ip") : p;
}

QHash<QString, QStringList> readDns(const LinuxSystem &system)
{
    if (system.dnsStore == LinuxSystem::DnsStore::Resolvectl) {
        const ProcessResult r = runProcess(system.resolvectl, {QStringLiteral("dns")}, 15000);
        if (r.started && r.exitCode == 0)
            return parseResolvectlDns(r.out);
    }
    QHash<QString, QStringList> dns;
    dns.insert(QString(), parseResolvConf(system.resolvConfText));
    return dns;
}

QVector<NicInfo> readIpAdapters(QString *error)
{
    const QStringList queries[] = {{QStringLiteral("-d"), QStringLiteral("-j"), QStringLiteral("link")},
                                   {QStringLiteral("-j"), QStringLiteral("addr")},
                                   {QStringLiteral("-j"), QStringLiteral("-4"), QStringLiteral("route")}};
    QByteArray outputs[3];
    for (int i = 0; i < 3; ++i) {
        const ProcessResult r = runProcess(ipProgram(), queries[i], 15000);
        if (!r.started || r.exitCode != 0 || r.out.isEmpty()) {
            if (error)
                *error = !r.err.isEmpty() ? r.err : QStringLiteral("未能读取网卡列表。");
            return {};
        }
        outputs[i] = r.out.toUtf8();
    }
    QVector<NicInfo> list = parseIpJson(outputs[0], outputs[1], outputs[2], readDns(probeLinuxSystem()), error);
    // A physical adapter is better described by its driver ("e1000e", "virtio_net") than by "ether".
    for (NicInfo &n : list) {
        const QFileInfo driver(QStringLiteral("/sys/class/net/%1/device/driver").arg(n.id));
        if (driver.isSymLink())
            n.device = QFileInfo(driver.symLinkTarget()).fileName();
    }
    return list;
}
#endif

} // namespace

QString backendName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("netsh");
#else
    return QStringLiteral("iproute2");
#endif
}

QString adminHint()
{
#ifdef Q_OS_WIN
    return QStringLiteral("修改地址、启用或禁用网卡都需要管理员权限，请以管理员身份运行 Corvale。");
#else
    return QStringLiteral("修改地址、启用或禁用网卡都需要 root 权限，请以 root 身份运行 Corvale。");
#endif
}

// ---------------------------------------------------------------------------------------------
// Validators

bool isValidAddress(const QString &text)
{
    QHostAddress a;
    return parseHost(text, &a);
}

bool isValidIPv4(const QString &text)
{
    QHostAddress a;
    return parseHost(text, &a) && a.protocol() == QAbstractSocket::IPv4Protocol && a.toIPv4Address() != 0;
}

bool isValidMask(const QString &text)
{
    return parsesAsMask(text, nullptr);
}

QString maskFromPrefix(int prefix)
{
    if (prefix < 0 || prefix > 32)
        return QString();
    const quint32 v = prefix == 0 ? 0u : (0xFFFFFFFFu << (32 - prefix));
    return QHostAddress(v).toString();
}

// ---------------------------------------------------------------------------------------------
// Display and process running

QString quoteArgument(const QString &argument)
{
    if (argument.isEmpty())
        return QStringLiteral("\"\"");
    if (argument.contains(QLatin1Char(' ')) || argument.contains(QLatin1Char('\t')))
        return QLatin1Char('"') + argument + QLatin1Char('"');
    return argument;
}

QString displayLine(const QString &program, const QStringList &arguments)
{
    QStringList parts{QFileInfo(program).fileName()};
    for (const QString &a : arguments)
        parts << quoteArgument(a);
    return parts.join(QLatin1Char(' '));
}

ProcessResult runProcess(const QString &program, const QStringList &arguments, int timeoutMs)
{
    ProcessRunner::Request request;
    request.program = program;
    request.arguments = arguments;
    request.mergeChannels = false;
    request.startTimeoutMs = timeoutMs;
    request.finishTimeoutMs = timeoutMs;
    request.killGraceMs = 1000;
    const ProcessRunner::Result r = ProcessRunner::run(request);

    ProcessResult result;
    switch (r.outcome) {
    case ProcessRunner::Result::Outcome::FailedToStart:
        result.err = r.errorText;
        break;
    case ProcessRunner::Result::Outcome::TimedOut:
        result.started = true;
        result.err = QStringLiteral("命令执行超时");
        break;
    case ProcessRunner::Result::Outcome::Crashed:
        // No exit code worth trusting: the step counts as failed with whatever it said.
        result.started = true;
        result.out = UiKit::decodeText(r.standardOutput).trimmed();
        result.err = UiKit::decodeText(r.standardError).trimmed();
        if (result.err.isEmpty())
            result.err = r.errorText;
        break;
    case ProcessRunner::Result::Outcome::Finished:
        result.started = true;
        result.exitCode = r.exitCode;
        result.out = UiKit::decodeText(r.standardOutput).trimmed();
        result.err = UiKit::decodeText(r.standardError).trimmed();
        break;
    }
    return result;
}

bool runCommands(const QVector<NicCommand> &plan, QString *error, QString *transcript)
{
    QStringList lines;
    QString failure;
    bool ok = !plan.isEmpty();
    for (const NicCommand &c : plan) {
        lines << QStringLiteral("$ %1").arg(c.display);
        if (!c.writePath.isEmpty()) {
            if (!writeFile(c, &failure)) {
                lines << failure;
                failure += QLatin1Char('\n') + adminHint();
                ok = false;
                break;
            }
            continue;
        }
        const ProcessResult r = runProcess(c.program, c.arguments, 20000);
        if (!r.out.isEmpty())
            lines << r.out;
        if (!r.err.isEmpty())
            lines << r.err;
        if (!r.started || r.exitCode != 0) {
            failure = !r.err.isEmpty() ? r.err : r.out;
            if (failure.isEmpty()) {
                const QString name = QFileInfo(c.program).fileName();
                failure = name == QLatin1String("netsh")
                              ? QStringLiteral("netsh 返回 %1").arg(r.exitCode)
                              : QStringLiteral("%1 返回 %2").arg(name, QString::number(r.exitCode));
            }
            failure += QLatin1Char('\n') + adminHint();
            ok = false;
            break;
        }
    }
    if (transcript)
        *transcript = lines.join(QLatin1Char('\n'));
    if (!ok && error)
        *error = failure.isEmpty() ? QStringLiteral("配置命令执行失败。") : failure;
    return ok;
}

QVector<NicCommand> buildAddressCommands(const QString &adapterId, const NicAddressConfig &config, QString *error)
{
#ifdef Q_OS_WIN
    return buildNetshAddressCommands(adapterId, config, error);
#else
    return buildIpAddressCommands(adapterId, config, probeLinuxSystem(), error);
#endif
}

QVector<NicCommand> buildToggleCommands(const QString &adapterId, bool enable, QString *error)
{
#ifdef Q_OS_WIN
    return buildNetshToggleCommands(adapterId, enable, error);
#else
    return buildIpToggleCommands(adapterId, enable, error);
#endif
}

// A plan that could not be built fails with the build error (or the fallback) and runs nothing.
static bool runPlan(const QVector<NicCommand> &plan, const QString &buildError, const QString &fallback, QString *error,
             QString *transcript)
{
    if (!plan.isEmpty())
        return runCommands(plan, error, transcript);
    if (error)
        *error = buildError.isEmpty() ? fallback : buildError;
    if (transcript)
        transcript->clear();
    return false;
}

bool applyAddressConfig(const QString &adapterId, const NicAddressConfig &config, QString *error,
                        QString *transcript)
{
    QString buildError;
    const QVector<NicCommand> plan = buildAddressCommands(adapterId, config, &buildError);
    return runPlan(plan, buildError, QStringLiteral("配置命令执行失败。"), error, transcript);
}

bool setAdapterEnabled(const QString &adapterId, bool enable, QString *error, QString *transcript)
{
    QString buildError;
    const QVector<NicCommand> plan = buildToggleCommands(adapterId, enable, &buildError);
    return runPlan(plan, buildError, QStringLiteral("未生成可执行的命令。"), error, transcript);
}

QVector<NicInfo> readAdapters(QString *error)
{
    if (error)
        error->clear();
#ifdef Q_OS_WIN
    const ProcessResult r = runProcess(QStringLiteral("powershell"),
                                       {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
                                        QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
                                        QStringLiteral("-Command"), adapterQueryScript()},
                                       15000);
    // The exit code is not looked at: cmdlets that fail print nothing but may set it.
    if (!r.started || r.out.isEmpty()) {
        if (error)
            *error = !r.err.isEmpty() ? r.err : QStringLiteral("未能读取网卡列表。");
        return {};
    }
    return parseAdapterJson(r.out, error);
#else
    return readIpAdapters(error);
#endif
}

// ---------------------------------------------------------------------------------------------
// Windows: PowerShell query and netsh plans

QString adapterQueryScript()
{
    return QStringLiteral(
        "$ErrorActionPreference='SilentlyContinue';"
        "[Console]::OutputEncoding=[System.Text.Encoding]::UTF8;"
        "$ad=@(Get-NetAdapter | Sort-Object ifIndex);"
        "$ips=@(Get-NetIPAddress -AddressFamily IPv4);"
        "$ifs=@(Get-NetIPInterface -AddressFamily IPv4);"
        "$dnsAll=@(Get-DnsClientServerAddress -AddressFamily IPv4);"
        "$cfgs=@(Get-NetIPConfiguration -All);"
        "$out=@();"
        "foreach($a in $ad){"
        "$i=$a.ifIndex;"
        "$ip=@($ips | Where-Object { $_.InterfaceIndex -eq $i -and $_.PrefixOrigin -ne 'WellKnown' }) | Select-Object -First 1;"
        "$dns=@($dnsAll | Where-Object { $_.InterfaceIndex -eq $i }) | Select-Object -First 1;"
        "$ifc=@($ifs | Where-Object { $_.InterfaceIndex -eq $i }) | Select-Object -First 1;"
        "$cfg=@($cfgs | Where-Object { $_.InterfaceIndex -eq $i }) | Select-Object -First 1;"
        "$prefix=-1; if($null -ne $ip){ $prefix=[int]$ip.PrefixLength };"
        "$out += [pscustomobject]@{name=$a.Name;desc=$a.InterfaceDescription;index=$i;"
        "mac=($a.MacAddress -replace '-',':');status=[string]$a.Status;up=($a.Status -eq 'Up');"
        "enabled=([string]$a.Status -ne 'Disabled');dhcp=([string]$ifc.Dhcp -eq 'Enabled');"
        "ip=[string]$ip.IPAddress;prefix=$prefix;gateway=[string]$cfg.IPv4DefaultGateway.NextHop;"
        "dns=@($dns.ServerAddresses)};"
        "};"
        "ConvertTo-Json -InputObject $out -Depth 4 -Compress");
}

QVector<NicInfo> parseAdapterJson(const QString &output, QString *error)
{
    QByteArray bytes = output.toUtf8();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &pe);
    if (pe.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("网卡信息解析失败：%1").arg(pe.errorString());
        return {};
    }
    if (error)
        error->clear();
    QJsonArray items;
    if (doc.isArray())
        items = doc.array();
    else if (doc.isObject())
        items.append(doc.object()); // ConvertTo-Json writes a one-element array as its element
    QVector<NicInfo> list;
    for (const QJsonValue &v : qAsConst(items)) {
        const QJsonObject o = v.toObject();
        NicInfo n;
        n.id = jsonText(o.value(QStringLiteral("name")));
        n.name = n.id;
        n.device = jsonText(o.value(QStringLiteral("desc")));
        if (n.device.isEmpty())
            n.device = QStringLiteral("-");
        n.type = QStringLiteral("ifIndex %1").arg(o.value(QStringLiteral("index")).toInt(0));
        n.mac = jsonText(o.value(QStringLiteral("mac")));
        n.up = o.value(QStringLiteral("up")).toBool(false);
        n.enabled = o.value(QStringLiteral("enabled")).toBool(true);
        n.dhcp = o.value(QStringLiteral("dhcp")).toBool(false);
        n.editable = true;
        n.ip = jsonText(o.value(QStringLiteral("ip")));
        n.gateway = jsonText(o.value(QStringLiteral("gateway")));
        n.mask = maskFromPrefix(o.value(QStringLiteral("prefix")).toInt(-1));
        const QJsonValue dns = o.value(QStringLiteral("dns"));
        if (dns.isArray()) {
            for (const QJsonValue &d : dns.toArray()) {
                const QString s = jsonText(d);
                if (!s.isEmpty())
                    n.dns << s;
            }
        } else if (dns.isString()) {
            n.dns << dns.toString();
        }
        list << n;
    }
    return list;
}

QVector<NicCommand> buildNetshAddressCommands(const QString &adapterId, const NicAddressConfig &config,
                                              QString *error)
{
    if (!validateConfig(adapterId, config, error))
        return {};
    const QString netsh = QStringLiteral("netsh");
    const QString name = QStringLiteral("name=%1").arg(adapterId);
    const QStringList head{QStringLiteral("interface"), QStringLiteral("ipv4")};
    QVector<NicCommand> plan;
    if (config.dhcp) {
        plan << command(netsh, head + QStringList{QStringLiteral("set"), QStringLiteral("address"), name,
                                                  QStringLiteral("source=dhcp")});
    } else {
        plan << command(netsh, head + QStringList{QStringLiteral("set"), QStringLiteral("address"), name,
                                                  QStringLiteral("source=static"),
                                                  QStringLiteral("address=%1").arg(config.ip),
                                                  QStringLiteral("mask=%1").arg(config.mask),
                                                  QStringLiteral("gateway=%1").arg(config.gateway.isEmpty()
                                                                                       ? QStringLiteral("none")
                                                                                       : config.gateway)});
    }
    if (config.dns.isEmpty()) {
        plan << command(netsh, head + QStringList{QStringLiteral("set"), QStringLiteral("dnsservers"), name,
                                                  QStringLiteral("source=dhcp")});
    }
    for (int k = 0; k < config.dns.size(); ++k) {
        QStringList args = head;
        args << (k == 0 ? QStringLiteral("set") : QStringLiteral("add")) << QStringLiteral("dnsservers") << name
             << QStringLiteral("address=%1").arg(config.dns.at(k)) << QStringLiteral("index=%1").arg(k + 1);
        if (k == 0)
            args << QStringLiteral("register=primary");
        plan << command(netsh, args);
    }
    return plan;
}

QVector<NicCommand> buildNetshToggleCommands(const QString &adapterId, bool enable, QString *error)
{
    if (adapterId.isEmpty()) {
        if (error)
            *error = QString::fromUtf8(kNoWritableName);
        return {};
    }
    if (error)
        error->clear();
    return {command(QStringLiteral("netsh"),
                    {QStringLiteral("interface"), QStringLiteral("set"), QStringLiteral("interface"),
                     QStringLiteral("name=%1").arg(adapterId),
                     enable ? QStringLiteral("admin=enable") : QStringLiteral("admin=disable")})};
}

// ---------------------------------------------------------------------------------------------
// Linux: iproute2, resolv.conf / resolvectl, dhclient / dhcpcd

QVector<NicInfo> parseIpJson(const QByteArray &linkJson, const QByteArray &addrJson, const QByteArray &routeJson,
                             const QHash<QString, QStringList> &dnsByName, QString *error)
{
    QJsonParseError pe;
    const QJsonDocument link = QJsonDocument::fromJson(linkJson, &pe);
    QJsonDocument addr, route;
    if (pe.error == QJsonParseError::NoError)
        addr = QJsonDocument::fromJson(addrJson, &pe);
    if (pe.error == QJsonParseError::NoError)
        route = QJsonDocument::fromJson(routeJson, &pe);
    if (pe.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("网卡信息解析失败：%1").arg(pe.errorString());
        return {};
    }
    if (error)
        error->clear();

    QHash<QString, QJsonObject> addrByName;
    for (const QJsonValue &v : addr.array())
        addrByName.insert(v.toObject().value(QStringLiteral("ifname")).toString(), v.toObject());
    QHash<QString, QString> gatewayByName;
    for (const QJsonValue &v : route.array()) {
        const QJsonObject r = v.toObject();
        const QString dev = r.value(QStringLiteral("dev")).toString();
        if (r.value(QStringLiteral("dst")).toString() == QLatin1String("default") && !gatewayByName.contains(dev)
            && r.contains(QStringLiteral("gateway")))
            gatewayByName.insert(dev, r.value(QStringLiteral("gateway")).toString());
    }

    QVector<QJsonObject> links;
    for (const QJsonValue &v : link.array())
        links << v.toObject();
    std::stable_sort(links.begin(), links.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a.value(QStringLiteral("ifindex")).toInt() < b.value(QStringLiteral("ifindex")).toInt();
    });

    QVector<NicInfo> list;
    for (const QJsonObject &l : qAsConst(links)) {
        QStringList flags;
        for (const QJsonValue &f : l.value(QStringLiteral("flags")).toArray())
            flags << f.toString();
        if (flags.contains(QLatin1String("LOOPBACK")))
            continue; // the adapter lists of Windows leave loopback out too
        NicInfo n;
        n.id = l.value(QStringLiteral("ifname")).toString();
        n.name = n.id;
        const QString kind = l.value(QStringLiteral("linkinfo")).toObject().value(QStringLiteral("info_kind")).toString();
        n.device = !kind.isEmpty() ? kind : l.value(QStringLiteral("link_type")).toString();
        if (n.device.isEmpty())
            n.device = QStringLiteral("-");
        n.type = QStringLiteral("ifIndex %1").arg(l.value(QStringLiteral("ifindex")).toInt(0));
        n.mac = l.value(QStringLiteral("address")).toString();
        const QString oper = l.value(QStringLiteral("operstate")).toString();
        n.enabled = flags.contains(QLatin1String("UP"));
        n.up = n.enabled && (oper == QLatin1String("UP")
                             || (oper == QLatin1String("UNKNOWN") && flags.contains(QLatin1String("LOWER_UP"))));
        n.editable = true;
        // The first IPv4 address that is not link-local; an address with a limited lifetime was
        // handed out by a DHCP client (ip marks it "dynamic").
        for (const QJsonValue &a : addrByName.value(n.id).value(QStringLiteral("addr_info")).toArray()) {
            const QJsonObject ai = a.toObject();
            const QString local = ai.value(QStringLiteral("local")).toString();
            if (ai.value(QStringLiteral("family")).toString() != QLatin1String("inet")
                || local.startsWith(QLatin1String("169.254.")))
                continue;
            n.ip = local;
            n.mask = maskFromPrefix(ai.value(QStringLiteral("prefixlen")).toInt(-1));
            n.dhcp = ai.value(QStringLiteral("dynamic")).toBool(false);
            break;
        }
        n.gateway = gatewayByName.value(n.id);
        n.dns = dnsByName.contains(n.id) ? dnsByName.value(n.id) : dnsByName.value(QString());
        list << n;
    }
    return list;
}

QStringList parseResolvConf(const QString &text)
{
    QStringList servers;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QStringList parts = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() >= 2 && parts.at(0) == QLatin1String("nameserver"))
            servers << parts.at(1);
    }
    return servers;
}

QHash<QString, QStringList> parseResolvectlDns(const QString &text)
{
    static const QRegularExpression linkRe(QStringLiteral("^Link \\d+ \\(([^)]+)\\):(.*)$"));
    QHash<QString, QStringList> dns;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        QString key;
        QString rest;
        const QRegularExpressionMatch m = linkRe.match(line);
        if (m.hasMatch()) {
            key = m.captured(1);
            rest = m.captured(2);
        } else if (line.startsWith(QLatin1String("Global:"))) {
            rest = line.mid(7);
        } else {
            continue;
        }
        // resolvectl may append "#server-name" to an address.
        QStringList servers;
        for (const QString &s : rest.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            servers << s.section(QLatin1Char('#'), 0, 0);
        dns.insert(key, servers);
    }
    return dns;
}

QString rewriteResolvConf(const QString &text, const QStringList &servers)
{
    QStringList lines;
    bool placed = false;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.simplified().startsWith(QLatin1String("nameserver "))) {
            if (!placed) {
                for (const QString &s : servers)
                    lines << QStringLiteral("nameserver %1").arg(s);
                placed = true;
            }
            continue;
        }
        lines << line;
    }
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (!placed) {
        for (const QString &s : servers)
            lines << QStringLiteral("nameserver %1").arg(s);
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

LinuxSystem probeLinuxSystem()
{
    LinuxSystem s;
#ifndef Q_OS_WIN
    s.resolvConfPath = QStringLiteral("/etc/resolv.conf");
    QFile f(s.resolvConfPath);
    if (f.open(QIODevice::ReadOnly))
        s.resolvConfText = QString::fromUtf8(f.readAll());
    const QFileInfo fi(s.resolvConfPath);
    const QString target = fi.isSymLink() ? fi.symLinkTarget() : QString();
    s.resolvectl = findTool(QStringLiteral("resolvectl"));
    if (target.contains(QLatin1String("/run/systemd/resolve/")) && !s.resolvectl.isEmpty()) {
        s.dnsStore = LinuxSystem::DnsStore::Resolvectl;
    } else if (fi.exists() && !fi.isSymLink() && !s.resolvConfText.contains(QLatin1String("NetworkManager"))
               && !s.resolvConfText.contains(QLatin1String("resolvconf(8)"))) {
        // A plain file nobody generates: this is where the system keeps its DNS servers.
        s.dnsStore = LinuxSystem::DnsStore::ResolvConf;
    }
    s.dhcpClient = findTool(QStringLiteral("dhclient"));
    if (s.dhcpClient.isEmpty())
        s.dhcpClient = findTool(QStringLiteral("dhcpcd"));
#endif
    return s;
}

QVector<NicCommand> buildIpAddressCommands(const QString &adapterId, const NicAddressConfig &config,
                                           const LinuxSystem &system, QString *error)
{
    QString e;
    if (!validateConfig(adapterId, config, &e)) {
        if (error)
            *error = e;
        return {};
    }
#ifndef Q_OS_WIN
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return QVector<NicCommand>();
    };
    if (!isPlainInterfaceName(adapterId))
        return fail(QStringLiteral("网卡名称不合法：%1").arg(adapterId));
    const QString ip = ipProgram();
    const QStringList dev{QStringLiteral("dev"), adapterId};
    QVector<NicCommand> plan;
    // Like netsh's "set address", the new source replaces every IPv4 address of the adapter; the
    // kernel drops the routes through the removed addresses with them.
    plan << command(ip, QStringList{QStringLiteral("-4"), QStringLiteral("addr"), QStringLiteral("flush")} + dev
                            + QStringList{QStringLiteral("scope"), QStringLiteral("global")});
    if (config.dhcp) {
        if (system.dhcpClient.isEmpty())
            return fail(QStringLiteral("此系统没有 DHCP 客户端（dhclient 或 dhcpcd），无法改为自动获取地址。"));
        if (QFileInfo(system.dhcpClient).fileName() == QLatin1String("dhcpcd"))
            plan << command(system.dhcpClient, {QStringLiteral("-4"), QStringLiteral("-1"), QStringLiteral("-t"),
                                                QStringLiteral("15"), adapterId});
        else
            plan << command(system.dhcpClient, {QStringLiteral("-4"), QStringLiteral("-1"), adapterId});
    } else {
        quint32 mask = 0;
        parsesAsMask(config.mask, &mask);
        plan << command(ip, QStringList{QStringLiteral("addr"), QStringLiteral("add"),
                                        QStringLiteral("%1/%2").arg(config.ip).arg(prefixOfMask(mask))}
                                + dev);
        if (!config.gateway.isEmpty())
            plan << command(ip, QStringList{QStringLiteral("-4"), QStringLiteral("route"), QStringLiteral("replace"),
                                            QStringLiteral("default"), QStringLiteral("via"), config.gateway}
                                    + dev);
    }

    // DNS: resolvectl sets the servers of this link, harmless when they are the same. The file
    // holds the servers of every adapter, so it is touched (or the change refused) only when the
    // servers differ from those it lists.
    const bool dnsByClient = config.dhcp && config.dns.isEmpty();
    const bool sameAsFile = system.dnsStore != LinuxSystem::DnsStore::Resolvectl
                            && config.dns == parseResolvConf(system.resolvConfText);
    if (!dnsByClient && !sameAsFile) {
        switch (system.dnsStore) {
        case LinuxSystem::DnsStore::Resolvectl:
            if (config.dns.isEmpty())
                plan << command(system.resolvectl, {QStringLiteral("revert"), adapterId});
            else
                plan << command(system.resolvectl, QStringList{QStringLiteral("dns"), adapterId} + config.dns);
            break;
        case LinuxSystem::DnsStore::ResolvConf: {
            if (config.dns.isEmpty())
                return fail(QStringLiteral("此系统的 DNS 保存在 /etc/resolv.conf 中，无法改为自动获取；请填写 DNS 服务器。"));
            NicCommand c;
            c.writePath = system.resolvConfPath;
            c.writeText = rewriteResolvConf(system.resolvConfText, config.dns);
            QStringList shown;
            for (const QString &s : config.dns)
                shown << QStringLiteral("nameserver=%1").arg(s);
            c.display = QStringLiteral("write %1 %2").arg(system.resolvConfPath, shown.join(QLatin1Char(' ')));
            plan << c;
            break;
        }
        case LinuxSystem::DnsStore::None:
            return fail(QStringLiteral("此系统的 DNS 由其他程序管理（没有 resolvectl，/etc/resolv.conf 不是普通文件），无法在这里修改 DNS。"));
        }
    }
    if (error)
        error->clear();
    return plan;
#else
    Q_UNUSED(system)
    return buildNetshAddressCommands(adapterId, config, error);
#endif
}

QVector<NicCommand> buildIpToggleCommands(const QString &adapterId, bool enable, QString *error)
{
    if (adapterId.isEmpty()) {
        if (error)
            *error = QString::fromUtf8(kNoWritableName);
        return {};
    }
#ifndef Q_OS_WIN
    if (!isPlainInterfaceName(adapterId)) {
        if (error)
            *error = QStringLiteral("网卡名称不合法：%1").arg(adapterId);
        return {};
    }
#endif
    if (error)
        error->clear();
#ifdef Q_OS_WIN
    const QString ip = QStringLiteral("ip");
#else
    const QString ip = ipProgram();
#endif
    return {command(ip, {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("dev"),
                                           adapterId, enable ? QStringLiteral("up") : QStringLiteral("down")})};
}

} // namespace NicBackend
