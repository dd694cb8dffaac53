#include "porttargets.h"

#include "portlist.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <iterator>

namespace PortTargets {

namespace {

// Targets in the host field are separated by line breaks and semicolons.
QStringList splitPieces(const QString &hostText)
{
    static const QRegularExpression separators(QStringLiteral("[\\r\\n;]+"));
    return hostText.trimmed().split(separators, Qt::SkipEmptyParts);
}

// "22,80,8000-8010": ascending ports with runs written as ranges.
QString compactPorts(const QVector<int> &ports)
{
    QStringList parts;
    for (int i = 0; i < ports.size();) {
        int j = i;
        while (j + 1 < ports.size() && ports.at(j + 1) == ports.at(j) + 1)
            ++j;
        parts << (j > i ? QStringLiteral("%1-%2").arg(ports.at(i)).arg(ports.at(j)) : QString::number(ports.at(i)));
        i = j + 1;
    }
    return parts.join(QLatin1Char(','));
}

// The host field's text, made to stand without the ports field: a remembered run is filled in
// with the ports field emptied, so a target that took the ports field's ports gets them written
// behind it. Without such a target the text stays as typed.
QString standaloneTargets(const QString &hostText, const QString &portsText)
{
    const QString defaults = compactPorts(parsePortList(portsText));
    QStringList pieces = splitPieces(hostText);
    bool rewritten = false;
    for (QString &piece : pieces) {
        QString host;
        QString portText;
        if (!defaults.isEmpty() && parseTarget(piece, &host, &portText) && portText.isEmpty()) {
            piece = formatHostPort(host, defaults);
            rewritten = true;
        }
    }
    if (!rewritten)
        return hostText.trimmed();
    for (QString &piece : pieces)
        piece = piece.trimmed();
    return pieces.join(QStringLiteral("; "));
}

} // namespace

QString exampleTarget()
{
    return QStringLiteral("192.168.1.20:8038");
}

QVector<int> parsePortList(const QString &text, bool *truncated)
{
    return ::parsePortList(text, MaxPorts, truncated);
}

bool parseTarget(const QString &token, QString *host, QString *portText)
{
    static const QRegularExpression scheme(QStringLiteral("^(?:tcp|udp|http|https|telnet)://"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression portChars(QStringLiteral("^[0-9\\s,，\\-]+$"));
    host->clear();
    portText->clear();

    QString t = token.trimmed();
    if (t.isEmpty())
        return false;
    t.remove(scheme);
    t = t.trimmed();

    // "[host]" or "[host]:ports", a path after it: the bracket that closes the host is the last
    // one followed by nothing or a port part, so a host may hold "]" and "/" (as the summary
    // writes them) and still read back.
    if (t.startsWith(QLatin1Char('['))) {
        for (int close = t.lastIndexOf(QLatin1Char(']')); close >= 2; close = t.lastIndexOf(QLatin1Char(']'), close - 1)) {
            QString rest = t.mid(close + 1);
            const int path = rest.indexOf(QLatin1Char('/'));
            if (path >= 0)
                rest.truncate(path);
            rest = rest.trimmed();
            if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))
                continue;
            const QString ports = rest.mid(1).trimmed();
            if (!ports.isEmpty() && !portChars.match(ports).hasMatch())
                continue;
            *host = t.mid(1, close - 1).trimmed();
            *portText = ports;
            if (!host->isEmpty())
                return true;
            host->clear();
            portText->clear();
            break;
        }
    }

    // A path or query goes; a text that starts with "/" is kept whole (it is not a URL).
    const int slash = t.indexOf(QLatin1Char('/'));
    if (slash > 0)
        t.truncate(slash);
    t = t.trimmed();
    if (t.isEmpty())
        return false;

    // One colon splits host and ports; more than one is a bare IPv6 address.
    const int k = t.lastIndexOf(QLatin1Char(':'));
    if (k > 0 && !t.left(k).contains(QLatin1Char(':'))) {
        const QString left = t.left(k).trimmed();
        const QString right = t.mid(k + 1).trimmed();
        if (right.isEmpty() || portChars.match(right).hasMatch()) {
            *host = left;
            *portText = right;
            return !left.isEmpty();
        }
    }
    *host = t;
    return true;
}

QVector<PortTarget> buildTargets(const QString &hostText, const QString &portsText, QString *error,
                                 bool *explicitPorts, bool *truncated)
{
    QVector<PortTarget> targets;
    if (error)
        error->clear();
    if (explicitPorts)
        *explicitPorts = false;
    bool cut = false;

    const QString text = hostText.trimmed();
    if (text.isEmpty()) {
        if (error)
            *error = QStringLiteral("请输入要检测的目标，例如 192.168.1.20:8038。");
        if (truncated)
            *truncated = false;
        return targets;
    }
    // A long host field repeats hosts and port texts: each port text is parsed once, and the
    // ports taken so far are kept per host (lower case, the row key's host) as a sorted list, so
    // that removing duplicates costs a merge per piece rather than a lookup per port.
    struct ParsedPorts
    {
        QVector<int> ports;
        bool cut = false;
    };
    QHash<QString, ParsedPorts> parsed;
    auto portsOf = [&parsed](const QString &portText) -> ParsedPorts {
        auto it = parsed.find(portText);
        if (it == parsed.end()) {
            ParsedPorts p;
            p.ports = parsePortList(portText, &p.cut);
            it = parsed.insert(portText, p);
        }
        return it.value();
    };
    const ParsedPorts defaults = portsOf(portsText);

    QString hostWithoutPorts;
    QHash<QString, QVector<int>> taken; // lower-case host -> its ports so far, ascending
    QVector<int> fresh;
    bool full = false;     // MaxTargets reached: building has stopped
    bool overflow = false; // ... and a remaining piece would still have added a target
    const QStringList pieces = splitPieces(text);
    for (const QString &piece : pieces) {
        QString host;
        QString portText;
        if (!parseTarget(piece, &host, &portText))
            continue;
        const ParsedPorts own = portText.isEmpty() ? defaults : portsOf(portText);
        const QVector<int> &ports = own.ports;
        QVector<int> &known = taken[host.toLower()];
        if (full) {
            // Nothing more is built; look only whether the limit left a target out.
            overflow = !std::includes(known.cbegin(), known.cend(), ports.cbegin(), ports.cend());
            if (overflow)
                break;
            continue;
        }
        if (ports.isEmpty()) {
            if (hostWithoutPorts.isEmpty())
                hostWithoutPorts = host;
            continue;
        }
        if (!portText.isEmpty() && explicitPorts)
            *explicitPorts = true;
        cut = cut || own.cut;
        fresh.clear();
        std::set_difference(ports.cbegin(), ports.cend(), known.cbegin(), known.cend(), std::back_inserter(fresh));
        const int room = MaxTargets - targets.size();
        const int added = std::min(int(fresh.size()), room);
        for (int i = 0; i < added; ++i)
            targets.append({host, fresh.at(i)});
        const int before = known.size();
        known.append(fresh.mid(0, added));
        std::inplace_merge(known.begin(), known.begin() + before, known.end());
        full = targets.size() >= MaxTargets;
        if (added < fresh.size()) {
            overflow = true;
            break;
        }
    }
    if (truncated)
        *truncated = cut || overflow;

    if (targets.isEmpty() && error) {
        if (!hostWithoutPorts.isEmpty())
            *error = QStringLiteral("目标 %1 缺少端口，请写成 %1:8038。").arg(hostWithoutPorts);
        else
            *error = QStringLiteral("没有解析到有效目标，请写成 192.168.1.20:8038 这种形式。");
    }
    return targets;
}

QString hostCountText(int hosts)
{
    return QStringLiteral("%1 个主机").arg(hosts);
}

QString rowKey(const QString &host, int port)
{
    return host.trimmed().toLower() + QLatin1Char('|') + QString::number(port);
}

QString formatHostPort(const QString &host, const QString &ports)
{
    // Brackets keep a colon from splitting the host and a slash from starting a path.
    if (host.contains(QLatin1Char(':')) || host.contains(QLatin1Char('/')))
        return QStringLiteral("[%1]:%2").arg(host, ports);
    return QStringLiteral("%1:%2").arg(host, ports);
}

QString serviceName(int port)
{
    static const QHash<int, QString> names = [] {
        const std::pair<int, const char *> table[] = {
            {20, "FTP-Data"},   {21, "FTP"},         {22, "SSH"},         {23, "Telnet"},
            {25, "SMTP"},       {53, "DNS"},         {67, "DHCP"},        {69, "TFTP"},
            {80, "HTTP"},       {110, "POP3"},       {123, "NTP"},        {135, "MS RPC"},
            {139, "NetBIOS"},   {143, "IMAP"},       {161, "SNMP"},       {389, "LDAP"},
            {443, "HTTPS"},     {445, "SMB"},        {502, "Modbus TCP"}, {631, "IPP"},
            {873, "rsync"},     {1080, "SOCKS"},     {1433, "MSSQL"},     {1521, "Oracle"},
            {1883, "MQTT"},     {2049, "NFS"},       {3000, "Dev Server"}, {3306, "MySQL"},
            {3389, "RDP"},      {4840, "OPC UA"},    {5000, "HSMS / SECS"}, {5432, "PostgreSQL"},
            {5672, "AMQP"},     {5900, "VNC"},       {6379, "Redis"},     {8080, "HTTP Alt"},
            {8443, "HTTPS Alt"}, {8888, "HTTP Proxy"}, {9000, "TCP Service"}, {9092, "Kafka"},
            {9200, "Elasticsearch"}, {11211, "Memcached"}, {27017, "MongoDB"},
        };
        QHash<int, QString> h;
        for (const auto &entry : table)
            h.insert(entry.first, QString::fromLatin1(entry.second));
        return h;
    }();
    return names.value(port, QStringLiteral("—"));
}

QString statusText(int status)
{
    switch (PortTestStatus(status)) {
    case PortTestStatus::Waiting:
        return QStringLiteral("等待");
    case PortTestStatus::Open:
        return QStringLiteral("开放");
    case PortTestStatus::Closed:
        return QStringLiteral("已关闭");
    case PortTestStatus::Timeout:
        return QStringLiteral("超时");
    case PortTestStatus::Error:
        return QStringLiteral("错误");
    }
    return QStringLiteral("未知");
}

PortRunSummary summarize(const QVector<PortTarget> &targets, bool explicitPorts, const QString &hostText,
                         const QString &portsText)
{
    PortRunSummary s;
    // Hosts in order of first appearance (as first written), with their ports in target order.
    QStringList hosts;
    QHash<QString, int> hostIndex;
    QVector<QStringList> hostPorts;
    QVector<int> ports;
    QSet<int> portSeen;
    for (const PortTarget &t : targets) {
        const QString lower = t.host.toLower();
        auto it = hostIndex.find(lower);
        if (it == hostIndex.end()) {
            it = hostIndex.insert(lower, hosts.size());
            hosts << t.host;
            hostPorts.append(QStringList());
        }
        hostPorts[it.value()] << QString::number(t.port);
        if (!portSeen.contains(t.port)) {
            portSeen.insert(t.port);
            ports.append(t.port);
        }
    }
    std::sort(ports.begin(), ports.end());
    s.hostCount = hosts.size();

    QStringList firstPorts;
    for (int i = 0; i < ports.size() && i < 8; ++i)
        firstPorts << QString::number(ports.at(i));
    s.portSummary = firstPorts.join(QLatin1Char(','));
    if (ports.size() > 8)
        s.portSummary += QStringLiteral(", …");

    if (hosts.size() == 1)
        s.hostSummary = targets.first().host;
    else if (hosts.size() > 1)
        s.hostSummary = hostCountText(hosts.size());

    if (explicitPorts) {
        s.targetsText = standaloneTargets(hostText, portsText);
    } else if (hosts.size() >= 2) {
        QStringList parts;
        for (int i = 0; i < hosts.size(); ++i)
            parts << formatHostPort(hosts.at(i), hostPorts.at(i).join(QLatin1Char(',')));
        s.targetsText = parts.join(QStringLiteral("; "));
    }
    return s;
}

} // namespace PortTargets
