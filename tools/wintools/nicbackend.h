#pragma once

#include "nicinfo.h"

#include <QByteArray>
#include <QHash>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

// A requested IPv4 configuration of one adapter.
struct NicAddressConfig
{
    bool dhcp = true;    // obtain the address by DHCP; ip, mask and gateway are then ignored
    QString ip;
    QString mask;        // dotted quad
    QString gateway;     // empty: no default gateway
    QStringList dns;     // in order; empty: DNS servers by DHCP
};

Q_DECLARE_METATYPE(NicAddressConfig)

// One planned step. Normally a program with its arguments (one list element per argument, never a
// shell string). Where the system keeps DNS in a plain file, the step writes writeText to writePath
// instead of starting a program.
struct NicCommand
{
    QString program;
    QStringList arguments;
    QString display;
    QString writePath;
    QString writeText;
};

// Reads the computer's network adapters and changes their IPv4 settings. Free functions without
// state, safe on any thread; an error or transcript argument may be null, in which case nothing is
// written there. Error texts are Chinese source texts, untranslated.
//
// On Windows the adapters come from one PowerShell query printing JSON and changes go through
// netsh. On Linux the same job is done with iproute2 ("ip -j link/addr/route"), /etc/resolv.conf or
// resolvectl for DNS, and dhclient or dhcpcd for DHCP.
namespace NicBackend {

struct ProcessResult
{
    bool started = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// What the Linux form needs to know about the system before it plans a change.
struct LinuxSystem
{
    enum class DnsStore { None, ResolvConf, Resolvectl };
    DnsStore dnsStore = DnsStore::None;
    QString resolvConfPath;   // the file written for DnsStore::ResolvConf
    QString resolvConfText;   // its current contents (lines other than "nameserver" are kept)
    QString resolvectl;       // program path for DnsStore::Resolvectl
    QString dhcpClient;       // dhclient or dhcpcd path; empty when none is installed
};

QString backendName();
QVector<NicInfo> readAdapters(QString *error = nullptr);

bool isValidAddress(const QString &text);
bool isValidIPv4(const QString &text);
bool isValidMask(const QString &text);

// The plan of this platform; an empty plan with the error set when the input is refused.
QVector<NicCommand> buildAddressCommands(const QString &adapterId, const NicAddressConfig &config,
                                         QString *error = nullptr);
QVector<NicCommand> buildToggleCommands(const QString &adapterId, bool enable, QString *error = nullptr);

bool runCommands(const QVector<NicCommand> &plan, QString *error = nullptr, QString *transcript = nullptr);
bool applyAddressConfig(const QString &adapterId, const NicAddressConfig &config, QString *error = nullptr,
                        QString *transcript = nullptr);
bool setAdapterEnabled(const QString &adapterId, bool enable, QString *error = nullptr,
                       QString *transcript = nullptr);

// Synchronous child process without console window; timeoutMs applies to starting and again to finishing.
ProcessResult runProcess(const QString &program, const QStringList &arguments, int timeoutMs);
QString displayLine(const QString &program, const QStringList &arguments);
QString quoteArgument(const QString &argument);
QString adminHint();

// --- The Windows form, built on every platform so that it is tested from saved output. ---

// The PowerShell script whose compact JSON readAdapters parses.
QString adapterQueryScript();
// Parses the query's standard output; an empty list with the error set on a parse error.
QVector<NicInfo> parseAdapterJson(const QString &output, QString *error = nullptr);
QString maskFromPrefix(int prefix);
QVector<NicCommand> buildNetshAddressCommands(const QString &adapterId, const NicAddressConfig &config,
                                              QString *error = nullptr);
QVector<NicCommand> buildNetshToggleCommands(const QString &adapterId, bool enable, QString *error = nullptr);

// --- The Linux form. ---

// Merges "ip -j link", "ip -j addr" and "ip -j route" output into adapters (loopback left out).
// dnsByName maps an interface name to its DNS servers; the key "" holds the servers that apply to
// every adapter (those of /etc/resolv.conf).
QVector<NicInfo> parseIpJson(const QByteArray &linkJson, const QByteArray &addrJson, const QByteArray &routeJson,
                             const QHash<QString, QStringList> &dnsByName, QString *error = nullptr);
// The "nameserver" lines of a resolv.conf text, in order.
QStringList parseResolvConf(const QString &text);
// The output of "resolvectl dns": "Global: a b" and "Link 2 (eth0): a b" lines.
QHash<QString, QStringList> parseResolvectlDns(const QString &text);
// resolv.conf text with its nameserver lines replaced by the servers; other lines kept.
QString rewriteResolvConf(const QString &text, const QStringList &servers);
LinuxSystem probeLinuxSystem();
QVector<NicCommand> buildIpAddressCommands(const QString &adapterId, const NicAddressConfig &config,
                                           const LinuxSystem &system, QString *error = nullptr);
QVector<NicCommand> buildIpToggleCommands(const QString &adapterId, bool enable, QString *error = nullptr);

} // namespace NicBackend
