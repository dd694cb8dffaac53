#include "toolcatalog.h"

namespace {

QVector<ToolInfo> buildCatalog()
{
    return {
        {QStringLiteral("api"), QStringLiteral("接口测试"), QStringLiteral("API Test"),
         QStringLiteral("发送 HTTP 请求，检查状态码、响应头与响应体。"),
         QStringLiteral("Send HTTP requests and inspect status codes, headers and response bodies."),
         QStringLiteral("HTTP / HTTPS"), 0, false},
        {QStringLiteral("tcplisten"), QStringLiteral("TCP 收发"), QStringLiteral("TCP Server / Client"),
         QStringLiteral("在本机建立 TCP 服务，或作为客户端连接远端 TCP 服务，收发数据并观察连接。"),
         QStringLiteral("Host a local TCP service or connect to a remote one, then exchange data and watch connections."),
         QStringLiteral("TCP 服务端 / 客户端"), 2, false},
        {QStringLiteral("udp"), QStringLiteral("UDP 收发"), QStringLiteral("UDP Server / Client"),
         QStringLiteral("绑定本地端口接收 UDP 数据报，或以客户端身份连接远端 UDP 服务收发，支持广播与回显。"),
         QStringLiteral("Bind a local port to receive UDP datagrams, or connect to a remote UDP peer as a client; broadcast and echo included."),
         QStringLiteral("UDP 服务端 / 客户端"), 9, false},
        {QStringLiteral("modbus"), QStringLiteral("Modbus TCP"), QStringLiteral("Modbus TCP"),
         QStringLiteral("作为 Modbus TCP 主站读取或写入线圈与寄存器。"),
         QStringLiteral("Act as a Modbus TCP master to read or write coils and registers."),
         QStringLiteral("Modbus 主站"), 3, false},
        {QStringLiteral("secs"), QStringLiteral("SECS/GEM"), QStringLiteral("SECS/GEM"),
         QStringLiteral("建立 HSMS 会话，收发 SECS-II 消息并逐字段解析报文。"),
         QStringLiteral("Establish HSMS sessions and exchange SECS-II messages with field-level decoding."),
         QStringLiteral("HSMS / SECS-II"), 4, false},
        {QStringLiteral("telnet"), QStringLiteral("Telnet 终端"), QStringLiteral("Telnet"),
         QStringLiteral("以 Telnet 协议登录主机，自动完成选项协商并按终端方式交互。"),
         QStringLiteral("Log in over Telnet with automatic option negotiation and terminal interaction."),
         QStringLiteral("TELNET / IAC"), 10, true},
        {QStringLiteral("ssh"), QStringLiteral("SSH 终端"), QStringLiteral("SSH Terminal"),
         QStringLiteral("以 SSH-2 协议登录 Linux / Unix 主机，在加密会话里执行命令并查看实时输出。"),
         QStringLiteral("Log in to Linux / Unix hosts over SSH-2 and run commands in an encrypted session."),
         QStringLiteral("SSH-2"), 11, false},
        {QStringLiteral("ping"), QStringLiteral("Ping 检测"), QStringLiteral("Ping"),
         QStringLiteral("发送 ICMP 回显请求，检查目标连通性、丢包率与网络时延。"),
         QStringLiteral("Send ICMP echo requests to check reachability, packet loss and latency."),
         QStringLiteral("ICMP 回显"), 5, false},
        {QStringLiteral("tracert"), QStringLiteral("路由追踪"), QStringLiteral("Traceroute"),
         QStringLiteral("查看到达目标主机的逐跳路径与响应情况，定位网络链路问题。"),
         QStringLiteral("Trace the hop-by-hop path to a host and diagnose network route problems."),
         QStringLiteral("TRACERT"), 6, false},
        {QStringLiteral("ipconfig"), QStringLiteral("IP 配置"), QStringLiteral("IP Config"),
         QStringLiteral("查看本机适配器、地址、网关与 DNS，支持刷新 DNS 缓存。"),
         QStringLiteral("Inspect local adapters, addresses, gateways and DNS, and flush the DNS cache."),
         QStringLiteral("IPCONFIG"), 1, false},
        {QStringLiteral("command"), QStringLiteral("命令执行"), QStringLiteral("Command Runner"),
         QStringLiteral("在本机执行任意命令行，实时查看标准输出与错误，并给出退出码与耗时。"),
         QStringLiteral("Run local commands, watch stdout and stderr live, and review exit code and duration."),
         QStringLiteral("CMD / SHELL"), 12, false},
        {QStringLiteral("porttest"), QStringLiteral("端口检测"), QStringLiteral("Port Scan"),
         QStringLiteral("批量探测 TCP 端口连通性，快速定位服务与网络策略。"),
         QStringLiteral("Probe TCP ports in bulk to locate services and network policy issues."),
         QStringLiteral("TCP 连接"), 1, true},
        {QStringLiteral("lanscan"), QStringLiteral("局域网扫描"), QStringLiteral("LAN Scan"),
         QStringLiteral("发现同一网段的在线设备，汇总地址、MAC、主机名与开放端口。"),
         QStringLiteral("Discover devices on the local subnet with IP, MAC, hostname and open ports."),
         QStringLiteral("局域网发现"), 6, false},
        {QStringLiteral("nic"), QStringLiteral("网卡管理"), QStringLiteral("NIC Manager"),
         QStringLiteral("列出本机网卡的地址、掩码、网关与 DNS，并可直接修改 IPv4 配置。"),
         QStringLiteral("List local adapters with addresses, masks, gateways and DNS, and edit IPv4 settings."),
         QStringLiteral("IPV4 / DNS"), 13, true},
    };
}

} // namespace

const QVector<ToolInfo> &toolCatalog()
{
    static const QVector<ToolInfo> catalog = buildCatalog(); // thread-safe lazy initialisation
    return catalog;
}

const ToolInfo &toolId(int index)
{
    return toolCatalog().at(index);
}

int toolCount()
{
    return toolCatalog().size();
}

QStringList defaultVisibleTools()
{
    QStringList ids;
    for (const ToolInfo &t : toolCatalog())
        ids << t.id;
    return ids;
}

QString appVersionSuffix()
{
    static const QString suffix = QStringLiteral("  v%1").arg(QStringLiteral("1.6.0"));
    return suffix;
}
