#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// The programs behind the diagnostics and command pages on this platform. Windows runs ping,
// tracert, ipconfig and cmd.exe; Linux runs iputils ping, traceroute, ip/resolvectl and /bin/sh.
// Every command is a program with an argument list: nothing the user types reaches a shell here.
namespace DiagCommands {

struct Command
{
    QString program;    // path found on PATH, or the bare name (the start then fails visibly)
    QStringList arguments;
    QString display;    // what the page shows: the tool's name and its arguments, unquoted
    // Windows only: the command-line tail passed as it stands (see ProcessRunner::start).
    QString nativeArguments;
};

struct PingOptions
{
    QString target;
    bool continuous = false;
    int count = 4;
    int size = 32;        // bytes of payload
    int timeoutMs = 1000; // per reply
};

struct TraceOptions
{
    QString target;
    bool noResolve = true;
    int hops = 30;
    int timeoutMs = 1000; // per hop
};

// The entries of the ipconfig choice: the Windows argument of each is its item data.
struct IpConfigItem
{
    QString text;      // Chinese source text
    QString argument;  // "/all", "", "/flushdns", "/displaydns"
};
QVector<IpConfigItem> ipconfigItems();

// Empty when target may be handed to ping/tracert, else a Chinese source text saying why not.
// A leading "-" would be read as an option, so it is refused, as is anything but a host name or
// an IPv4/IPv6 address (letters, digits, ".", "-", ":", "%", "_").
QString checkTarget(const QString &target);

Command pingCommand(const PingOptions &options);
Command traceCommand(const TraceOptions &options);
Command ipconfigCommand(const QString &argument);

// A command line for the system shell: on Windows cmd.exe gets /S /C "line" as native arguments, so
// quotes and pipes reach it exactly as typed (/S: only the outer pair of quotes is removed);
// elsewhere "/bin/sh" "-c" line.
Command shellCommand(const QString &line);
// The shell's name, for texts that mention it.
QString shellName();

// The presets of the command page (label as Chinese source text, command line).
struct Preset
{
    QString label;
    QString command;
};
QVector<Preset> commandPresets();

} // namespace DiagCommands
