#include "packetlog.h"

#include <cstring>

namespace PacketLog {

namespace {

// memchr is several times faster than a byte loop on ordinary text; rows are counted for every
// packet of a flood, before most of them are left out of the view.
int lineFeeds(const QByteArray &bytes)
{
    int n = 0;
    const char *p = bytes.constData();
    const char *const end = p + bytes.size();
    while ((p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p))))) {
        ++n;
        ++p;
    }
    return n;
}

} // namespace

QString header(Direction dir, const QString &peer, qint64 count)
{
    const QLatin1String tag = dir == Direction::Received ? QLatin1String("RX") : QLatin1String("TX");
    return tag + QLatin1Char(' ') + peer + QStringLiteral(" · ") + QString::number(count)
           + QStringLiteral(" B");
}

QString textLine(const QByteArray &bytes)
{
    // With its size: the QByteArray overload stops at the first NUL.
    const QString decoded = QString::fromUtf8(bytes.constData(), bytes.size());
    QString out;
    out.reserve(decoded.size() + 8);
    out += QLatin1String("    ");
    for (const QChar c : decoded) {
        if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n\n");
        else if (c.unicode() == 0)
            out += QLatin1String("\\0");
        else
            out += c;
    }
    return out;
}

QVector<Line> lines(Direction dir, const QString &peer, const QByteArray &bytes, int viewMode)
{
    QVector<Line> out;
    if (viewMode != TextOnly) {
        Line h;
        h.type = Line::HeaderWithDump;
        h.text = header(dir, peer, bytes.size());
        h.dump = bytes;
        out.append(h);
    }
    if (viewMode != HexOnly) {
        Line t;
        t.type = Line::Text;
        t.text = textLine(bytes);
        out.append(t);
    }
    return out;
}

int rowCount(const QByteArray &bytes, int viewMode)
{
    int rows = 0;
    if (viewMode != TextOnly)
        rows += 1 + qMax(1, (bytes.size() + 15) / 16);
    if (viewMode != HexOnly)
        rows += 1 + lineFeeds(bytes);
    return rows;
}

} // namespace PacketLog
