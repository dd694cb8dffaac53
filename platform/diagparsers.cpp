#include "diagparsers.h"

#include <QRegularExpression>
#include <QStringList>

namespace DiagParsers {

namespace {
const QRegularExpression::PatternOptions Ci = QRegularExpression::CaseInsensitiveOption;
}

PingStats parsePingStats(const QString &text)
{
    static const QRegularExpression ttl(QStringLiteral("TTL=\\d+"), Ci);
    // Windows: "time=3ms", "time<1ms", "时间=3ms"; Linux: "time=0.031 ms".
    static const QRegularExpression time(QStringLiteral("(?:time|时间)\\s*[=<]\\s*(\\d+(?:\\.\\d+)?)\\s*ms"), Ci);
    PingStats stats;
    auto it = ttl.globalMatch(text);
    while (it.hasNext()) {
        it.next();
        ++stats.replies;
    }
    auto times = time.globalMatch(text);
    while (times.hasNext())
        stats.lastTimeMs = times.next().captured(1).toDouble();
    return stats;
}

PingSummary summarizePing(const QString &text)
{
    // "(0% 丢失)", "(0% loss)", Linux "0% packet loss".
    static const QRegularExpression loss(QStringLiteral("(\\d+(?:\\.\\d+)?)%\\s*(?:丢失|loss|packet loss)"), Ci);
    static const QRegularExpression average(QStringLiteral("(?:平均|Average)\\s*=\\s*(\\d+)\\s*ms"), Ci);
    // Linux "rtt min/avg/max/mdev = 0.031/0.045/0.058/0.010 ms" (BSD-style "round-trip" too).
    static const QRegularExpression rtt(
        QStringLiteral("(?:rtt|round-trip)\\s+min/avg/max(?:/\\w+)?\\s*=\\s*[\\d.]+/([\\d.]+)/"), Ci);
    static const QRegularExpression ttl(QStringLiteral("TTL=(\\d+)"), Ci);
    PingSummary s;
    const auto l = loss.match(text);
    if (l.hasMatch())
        s.lossPercent = l.captured(1);
    auto a = average.match(text);
    if (!a.hasMatch())
        a = rtt.match(text);
    if (a.hasMatch())
        s.averageMs = a.captured(1);
    s.replied = ttl.match(text).hasMatch();
    return s;
}

int summarizeTraceHops(const QString &text)
{
    static const QRegularExpression hop(QStringLiteral("^\\s*(\\d+)\\s+"));
    int count = 0;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (hop.match(line).hasMatch())
            ++count;
    }
    return count;
}

QString summarizeIpconfig(const QString &text)
{
    static const QRegularExpression windows(
        QStringLiteral("IPv4[^:：\\n]*[:：]\\s*(\\d{1,3}(?:\\.\\d{1,3}){3})"), Ci);
    const auto w = windows.match(text);
    if (w.hasMatch())
        return w.captured(1);

    // "    inet 192.0.2.5/24 brd ..." of ip addr, or "eth0  UP  192.0.2.5/24 fe80::1/64" of
    // ip -brief addr. Route lines ("192.0.2.0/24 dev eth0") are neither.
    static const QRegularExpression inet(QStringLiteral("^\\s*inet\\s+(\\d{1,3}(?:\\.\\d{1,3}){3})/\\d+"));
    static const QRegularExpression brief(
        QStringLiteral("^\\S+\\s+(?:UP|DOWN|UNKNOWN|DORMANT|LOWERLAYERDOWN|NOTPRESENT|TESTING)\\s+(.*)$"));
    static const QRegularExpression v4(QStringLiteral("^(\\d{1,3}(?:\\.\\d{1,3}){3})/\\d+$"));
    QString loopback;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        QStringList candidates;
        const auto i = inet.match(line);
        if (i.hasMatch()) {
            candidates << i.captured(1);
        } else {
            const auto b = brief.match(line);
            if (b.hasMatch()) {
                for (const QString &token : b.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                    const auto m = v4.match(token);
                    if (m.hasMatch())
                        candidates << m.captured(1);
                }
            }
        }
        for (const QString &address : candidates) {
            if (!address.startsWith(QLatin1String("127.")))
                return address;
            if (loopback.isEmpty())
                loopback = address;
        }
    }
    return loopback;
}

QString normalizeNewlines(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace DiagParsers
