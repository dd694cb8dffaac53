#include "diagcommands.h"

#include "processrunner.h"

#include <QRegularExpression>

namespace DiagCommands {

namespace {

Command make(const QString &name, const QStringList &arguments)
{
    Command c;
    c.program = ProcessRunner::findProgram(name);
    c.arguments = arguments;
    c.display = arguments.isEmpty() ? name : name + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    return c;
}

#ifndef Q_OS_WIN
// iputils ping and traceroute take their waits in seconds and accept fractions.
QString seconds(int ms)
{
    return QString::number(ms / 1000.0, 'g', 6);
}
#endif

} // namespace

QVector<IpConfigItem> ipconfigItems()
{
    return {
        {QStringLiteral("全部适配器信息 (/all)"), QStringLiteral("/all")},
        {QStringLiteral("基本配置"), QString()},
        {QStringLiteral("刷新 DNS 缓存 (/flushdns)"), QStringLiteral("/flushdns")},
        {QStringLiteral("查看 DNS 缓存 (/displaydns)"), QStringLiteral("/displaydns")},
    };
}

QString checkTarget(const QString &target)
{
    if (target.startsWith(QLatin1Char('-')))
        return QStringLiteral("目标不能以“-”开头。");
    static const QRegularExpression allowed(QStringLiteral("^[\\w.:%-]+$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    if (!allowed.match(target).hasMatch())
        return QStringLiteral("目标只能是域名或 IP 地址，不能含空格或其他符号。");
    return QString();
}

Command pingCommand(const PingOptions &o)
{
    QStringList args;
#ifdef Q_OS_WIN
    if (o.continuous)
        args << QStringLiteral("-t");
    else
        args << QStringLiteral("-n") << QString::number(o.count);
    args << QStringLiteral("-l") << QString::number(o.size) << QStringLiteral("-w") << QString::number(o.timeoutMs)
         << o.target;
#else
    // Without a count iputils ping runs until it is stopped, like "-t" on Windows.
    if (!o.continuous)
        args << QStringLiteral("-c") << QString::number(o.count);
    args << QStringLiteral("-s") << QString::number(o.size) << QStringLiteral("-W") << seconds(o.timeoutMs)
         << o.target;
#endif
    return make(QStringLiteral("ping"), args);
}

Command traceCommand(const TraceOptions &o)
{
    QStringList args;
#ifdef Q_OS_WIN
    if (o.noResolve)
        args << QStringLiteral("-d");
    args << QStringLiteral("-h") << QString::number(o.hops) << QStringLiteral("-w") << QString::number(o.timeoutMs)
         << o.target;
    return make(QStringLiteral("tracert"), args);
#else
    if (o.noResolve)
        args << QStringLiteral("-n");
    args << QStringLiteral("-m") << QString::number(o.hops) << QStringLiteral("-w") << seconds(o.timeoutMs)
         << o.target;
    return make(QStringLiteral("traceroute"), args);
#endif
}

Command ipconfigCommand(const QString &argument)
{
#ifdef Q_OS_WIN
    return make(QStringLiteral("ipconfig"), argument.isEmpty() ? QStringList() : QStringList{argument});
#else
    if (argument == QLatin1String("/all")) {
        // Addresses, routes and resolvers together, as the Windows form shows them; a fixed
        // script, no input of the user in it.
        Command c = make(QStringLiteral("sh"),
                         {QStringLiteral("-c"),
                          QStringLiteral("ip addr show && echo && ip route show && echo && "
                                         "{ cat /etc/resolv.conf 2>/dev/null || true; }")});
        c.display = QStringLiteral("ip addr show; ip route show; cat /etc/resolv.conf");
        return c;
    }
    if (argument == QLatin1String("/flushdns"))
        return make(QStringLiteral("resolvectl"), {QStringLiteral("flush-caches")});
    if (argument == QLatin1String("/displaydns"))
        return make(QStringLiteral("resolvectl"), {QStringLiteral("show-cache")});
    return make(QStringLiteral("ip"), {QStringLiteral("-brief"), QStringLiteral("addr"), QStringLiteral("show")});
#endif
}

Command shellCommand(const QString &line)
{
    Command c;
#ifdef Q_OS_WIN
    c.program = QStringLiteral("cmd.exe");
    c.nativeArguments = QStringLiteral("/S /C \"") + line + QLatin1Char('"');
#else
    c.program = QStringLiteral("/bin/sh");
    c.arguments = QStringList{QStringLiteral("-c"), line};
#endif
    c.display = line;
    return c;
}

QString shellName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("cmd.exe");
#else
    return QStringLiteral("/bin/sh");
#endif
}

QVector<Preset> commandPresets()
{
#ifdef Q_OS_WIN
    return {
        {QStringLiteral("查看网络配置"), QStringLiteral("ipconfig /all")},
        {QStringLiteral("连通性测试"), QStringLiteral("ping -n 4 127.0.0.1")},
        {QStringLiteral("端口占用"), QStringLiteral("netstat -ano")},
        {QStringLiteral("进程列表"), QStringLiteral("tasklist")},
        {QStringLiteral("路由表"), QStringLiteral("route print")},
        {QStringLiteral("刷新 DNS 缓存"), QStringLiteral("ipconfig /flushdns")},
        {QStringLiteral("系统信息"), QStringLiteral("systeminfo")},
    };
#else
    return {
        {QStringLiteral("查看网络配置"), QStringLiteral("ip addr show")},
        {QStringLiteral("连通性测试"), QStringLiteral("ping -c 4 127.0.0.1")},
        {QStringLiteral("端口占用"), QStringLiteral("ss -tunap")},
        {QStringLiteral("进程列表"), QStringLiteral("ps aux")},
        {QStringLiteral("路由表"), QStringLiteral("ip route show")},
        {QStringLiteral("刷新 DNS 缓存"), QStringLiteral("resolvectl flush-caches")},
        {QStringLiteral("系统信息"), QStringLiteral("uname -a")},
    };
#endif
}

} // namespace DiagCommands
