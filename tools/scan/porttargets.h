#pragma once

#include <QString>
#include <QVector>

// One host and port of a port-test run. host is trimmed and kept as the user wrote it: a name,
// an IPv4 address or an IPv6 address without brackets.
struct PortTarget
{
    QString host;
    int port = 0;
};

// The result of one target; the values are stored with the table rows.
enum class PortTestStatus : int {
    Waiting = 0,
    Open = 1,
    Closed = 2,
    Timeout = 3,
    Error = 4, // any other failure, and probes cut off by Stop
};

// What a run is remembered by: its history entry is keyed by the three texts.
struct PortRunSummary
{
    int hostCount = 0;        // distinct hosts, compared ignoring case
    QString hostSummary;      // the one host as written, or "%1 个主机"
    QString portSummary;      // the first eight distinct ports, then ", …"
    QString targetsText;      // text that gives the same targets again in the host field; may be empty
};

// Turning the host and ports fields into targets. Texts are untranslated Chinese sources.
namespace PortTargets {

constexpr int MaxPorts = 4096;   // out of one port list
constexpr int MaxTargets = 4096; // out of one run

// The form shown in the placeholder, the hints and the error texts.
QString exampleTarget();

// The port list of a ports field or of a target's own port text (at most MaxPorts ports).
QVector<int> parsePortList(const QString &text, bool *truncated = nullptr);

// One target token: "host", "host:ports", "[v6]:ports", with an optional scheme ("tcp://", also
// "udp://" and the others, only stripped) and path. Writes the host and the port text (empty when
// the token carries none); false when the token gives no host.
bool parseTarget(const QString &token, QString *host, QString *portText);

// The targets of a run, in table order, without duplicates (by rowKey), at most MaxTargets.
// hostText is split at CR, LF and ";"; a target without its own ports takes the ports field's.
// error: why the list is empty. explicitPorts: some target carried its own ports. truncated:
// targets or ports were left out because of the limits.
QVector<PortTarget> buildTargets(const QString &hostText, const QString &portsText, QString *error = nullptr,
                                 bool *explicitPorts = nullptr, bool *truncated = nullptr);

// The host summary of a run over several hosts: "%1 个主机".
QString hostCountText(int hosts);

// "host|port" with the host trimmed and in lower case: locates a target's row, removes duplicates.
QString rowKey(const QString &host, int port);

// "host:port", with brackets around a host that holds a colon (an IPv6 address) or a slash, so
// that the text reads back as the same target.
QString formatHostPort(const QString &host, const QString &ports);

// Well-known service of a port, or "—".
QString serviceName(int port);

// "等待", "开放", "已关闭", "超时", "错误"; "未知" for any other value.
QString statusText(int status);

// The summaries of a run built from the host and ports fields. When some target carried its own
// ports, the targets text is the host field's text (with the ports field's ports written behind
// the targets that took them, so that it reads back as the same run on its own).
PortRunSummary summarize(const QVector<PortTarget> &targets, bool explicitPorts, const QString &hostText,
                         const QString &portsText);

} // namespace PortTargets
