#pragma once

#include <QString>

// Reading the output of ping, tracert/traceroute and ipconfig/ip. Each function understands the
// Windows output in Chinese and in English and the Linux tools' output, so the pages need not
// know which one ran. Plain functions over the decoded text (line ends already LF).
namespace DiagParsers {

struct PingStats
{
    int replies = 0;        // lines with a TTL, i.e. echo replies
    double lastTimeMs = -1; // time of the last reply; "<1ms" gives 1; -1 when none was seen
};
PingStats parsePingStats(const QString &text);

struct PingSummary
{
    QString lossPercent; // as printed ("0", "25", "33.3333"); empty when not found
    QString averageMs;   // as printed; empty when not found
    bool replied = false; // at least one reply line
};
PingSummary summarizePing(const QString &text);

// Lines that begin with a hop number.
int summarizeTraceHops(const QString &text);

// The first IPv4 address of an adapter: the Windows "IPv4 ..." line, else the first "inet" or
// brief-listing address that is not a loopback one, else the first loopback address.
QString summarizeIpconfig(const QString &text);

// CR LF and lone CR become LF.
QString normalizeNewlines(QString text);

} // namespace DiagParsers
