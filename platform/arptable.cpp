#include "arptable.h"

#include <QRegularExpression>

namespace ArpTable {

namespace {

QString normalizeMac(const QString &mac)
{
    QString out = mac.toUpper();
    out.replace(QLatin1Char('-'), QLatin1Char(':'));
    return out;
}

// Four dotted decimal octets, each at most 255 (the platform layer has no QtNetwork).
bool isIpv4(const QString &text)
{
    const QStringList octets = text.split(QLatin1Char('.'));
    if (octets.size() != 4)
        return false;
    for (const QString &octet : octets) {
        // Digits only, and no leading zero: "010" is 8 to inet_aton and 10 to others.
        if (octet.isEmpty() || octet.size() > 3 || (octet.size() > 1 && octet.at(0) == QLatin1Char('0')))
            return false;
        for (const QChar c : octet) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        if (octet.toUInt() > 255)
            return false;
    }
    return true;
}

} // namespace

QString program()
{
#ifdef Q_OS_WIN
    return QStringLiteral("arp");
#else
    return QStringLiteral("ip");
#endif
}

QStringList arguments()
{
#ifdef Q_OS_WIN
    return {QStringLiteral("-a")};
#else
    return {QStringLiteral("-4"), QStringLiteral("neigh"), QStringLiteral("show")};
#endif
}

bool isUnicastMac(const QString &mac)
{
    return mac != QLatin1String("FF:FF:FF:FF:FF:FF") && !mac.startsWith(QLatin1String("01:00:5E"));
}

QVector<Record> parseArpA(const QString &text)
{
    static const QRegularExpression line(QStringLiteral(
        "^\\s*(?:\\?\\s*\\()?(\\d{1,3}(?:\\.\\d{1,3}){3})\\)?\\s+(?:at\\s+)?"
        "([0-9a-fA-F]{2}(?:[:-][0-9a-fA-F]{2}){5})"));
    QVector<Record> out;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QRegularExpressionMatch m = line.match(raw.trimmed());
        if (!m.hasMatch() || !isIpv4(m.captured(1)))
            continue;
        out.append({m.captured(1), normalizeMac(m.captured(2))});
    }
    return out;
}

QVector<Record> parseIpNeigh(const QString &text)
{
    static const QRegularExpression mac(QStringLiteral("^[0-9a-fA-F]{2}(?::[0-9a-fA-F]{2}){5}$"));
    QVector<Record> out;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QStringList words = raw.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty() || !isIpv4(words.first()))
            continue;
        const int at = words.indexOf(QStringLiteral("lladdr"));
        if (at < 0 || at + 1 >= words.size() || !mac.match(words.at(at + 1)).hasMatch())
            continue;
        if (words.contains(QStringLiteral("FAILED")) || words.contains(QStringLiteral("INCOMPLETE")))
            continue;
        out.append({words.first(), normalizeMac(words.at(at + 1))});
    }
    return out;
}

QVector<Record> parse(const QString &text)
{
#ifdef Q_OS_WIN
    return parseArpA(text);
#else
    return parseIpNeigh(text);
#endif
}

} // namespace ArpTable
