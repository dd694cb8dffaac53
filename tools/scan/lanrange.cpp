#include "lanrange.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <algorithm>

namespace LanRange {

namespace {

bool parseIpv4(const QString &text, quint32 *out)
{
    // QHostAddress also takes IPv6 and shortened forms such as "10.1"; only four dotted octets
    // count as an address here.
    static const QRegularExpression dotted(QStringLiteral("^\\d{1,3}(?:\\.\\d{1,3}){3}$"));
    if (!dotted.match(text).hasMatch())
        return false;
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    *out = address.toIPv4Address();
    return true;
}

QString limitError()
{
    return QStringLiteral("单次最多扫描 %1 个地址，请缩小范围。").arg(kMaxAddresses);
}

} // namespace

QString toDotted(quint32 ip)
{
    return QHostAddress(ip).toString();
}

QVector<quint32> parse(const QString &text, QString *error)
{
    if (error)
        error->clear();
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return QVector<quint32>();
    };

    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    const QStringList pieces = text.split(separators, Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return fail(QStringLiteral("请输入扫描范围，例如 192.168.1.0/24"));

    QVector<quint32> collected;
    auto addSpan = [&collected](quint64 first, quint64 last) {
        for (quint64 ip = first; ip <= last; ++ip)
            collected.append(static_cast<quint32>(ip));
    };

    for (const QString &piece : pieces) {
        if (piece.contains(QLatin1Char('/'))) {
            const QStringList parts = piece.split(QLatin1Char('/'));
            bool prefixOk = false;
            const int prefix = parts.size() == 2 ? parts.at(1).toInt(&prefixOk, 10) : -1;
            quint32 base = 0;
            if (parts.size() != 2 || !prefixOk || prefix < 12 || prefix > 32
                || !parseIpv4(parts.at(0).trimmed(), &base))
                return fail(QStringLiteral("网段写法有误：%1").arg(piece));
            const quint32 mask = prefix == 0 ? 0 : (0xFFFFFFFFu << (32 - prefix));
            const quint64 network = base & mask;
            const quint64 broadcast = network | (~mask & 0xFFFFFFFFu);
            const quint64 first = prefix <= 30 ? network + 1 : network;
            const quint64 last = prefix <= 30 ? broadcast - 1 : broadcast;
            if (collected.size() + (last - first + 1) > quint64(kMaxAddresses))
                return fail(limitError());
            addSpan(first, last);
        } else if (piece.contains(QLatin1Char('-'))) {
            const QStringList parts = piece.split(QLatin1Char('-'));
            quint32 a = 0;
            quint32 b = 0;
            bool ok = parts.size() == 2 && parseIpv4(parts.at(0).trimmed(), &a);
            if (ok) {
                const QString end = parts.at(1).trimmed();
                static const QRegularExpression octet(QStringLiteral("^\\d{1,3}$"));
                if (octet.match(end).hasMatch()) {
                    const int value = end.toInt();
                    ok = value <= 255;
                    b = (a & 0xFFFFFF00u) | quint32(value);
                } else {
                    ok = parseIpv4(end, &b);
                }
            }
            if (!ok)
                return fail(QStringLiteral("地址范围写法有误：%1").arg(piece));
            const quint64 first = std::min(a, b);
            const quint64 last = std::max(a, b);
            if (collected.size() + (last - first + 1) > quint64(kMaxAddresses))
                return fail(limitError());
            addSpan(first, last);
        } else {
            quint32 ip = 0;
            if (!parseIpv4(piece.trimmed(), &ip))
                return fail(QStringLiteral("无法识别的地址：%1").arg(piece));
            // Single addresses count towards the limit as well: a pasted list of thousands of
            // addresses would otherwise build a table and a scan without bound.
            if (collected.size() + 1 > kMaxAddresses)
                return fail(limitError());
            collected.append(ip);
        }
    }

    std::sort(collected.begin(), collected.end());
    collected.erase(std::unique(collected.begin(), collected.end()), collected.end());
    return collected;
}

} // namespace LanRange
