#include "portlist.h"

#include <QRegularExpression>

#include <algorithm>
#include <bitset>

namespace {

int readPort(const QString &digits)
{
    bool ok = false;
    const int v = digits.toInt(&ok);
    // A number too long for an int reads as 0, which the clamp turns into port 1.
    return std::clamp(ok ? v : 0, 1, 65535);
}

} // namespace

QVector<int> parsePortList(const QString &text, int maxPorts, bool *truncated)
{
    static const QRegularExpression pattern(QStringLiteral("(\\d+)\\s*(?:-\\s*(\\d+))?"));
    bool cut = false;
    QVector<int> ports;
    std::bitset<65536> seen;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext() && !cut) {
        const QRegularExpressionMatch m = it.next();
        const int a = readPort(m.captured(1));
        const int b = m.capturedLength(2) > 0 ? readPort(m.captured(2)) : a;
        for (int p = std::min(a, b), hi = std::max(a, b); p <= hi; ++p) {
            if (seen.test(size_t(p)))
                continue;
            // The first new port that finds the list full ends the parse: nothing more is added.
            if (ports.size() >= maxPorts) {
                cut = true;
                break;
            }
            seen.set(size_t(p));
            ports.append(p);
        }
    }
    if (truncated)
        *truncated = cut;
    if (!std::is_sorted(ports.cbegin(), ports.cend()))
        std::sort(ports.begin(), ports.end());
    return ports;
}
