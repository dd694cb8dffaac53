#include "secscodec.h"

#include <QtEndian>

#include <climits>
#include <cstring>

namespace Secs {

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

QString hex2(int value)
{
    const int b = value & 0xFF;
    return QString(QLatin1Char(kHexDigits[b >> 4])) + QLatin1Char(kHexDigits[b & 0x0F]);
}

int lengthByteCount(int length)
{
    if (length < 0x100)
        return 1;
    if (length < 0x10000)
        return 2;
    return 3;
}

int elementSize(int code)
{
    switch (code) {
    case 0x18: case 0x20: case 0x28: return 8;
    case 0x1A: case 0x2A: return 2;
    case 0x1C: case 0x24: case 0x2C: return 4;
    default: return 1;
    }
}

template <typename T>
T readBig(const char *p)
{
    return qFromBigEndian<T>(reinterpret_cast<const uchar *>(p));
}

QString numberText(int code, const char *p)
{
    switch (code) {
    case 0x18: return QString::number(readBig<qint64>(p));
    case 0x19: return QString::number(static_cast<qint8>(*p));
    case 0x1A: return QString::number(readBig<qint16>(p));
    case 0x1C: return QString::number(readBig<qint32>(p));
    case 0x20: {
        const quint64 bits = readBig<quint64>(p);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return QString::number(v, 'g', 12);
    }
    case 0x24: {
        const quint32 bits = readBig<quint32>(p);
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return QString::number(double(v), 'g', 8);
    }
    case 0x28: return QString::number(readBig<quint64>(p));
    case 0x29: return QString::number(static_cast<uchar>(*p));
    case 0x2A: return QString::number(readBig<quint16>(p));
    case 0x2C: return QString::number(readBig<quint32>(p));
    default: return QString();
    }
}

QString joinCounted(const QStringList &shown, int total, int limit)
{
    if (total > limit)
        return QStringLiteral("%1 … (+%2)").arg(shown.mid(0, limit).join(QLatin1Char(' '))).arg(total - limit);
    return shown.join(QLatin1Char(' '));
}

// The value texts below fit into maxChars characters. *shown is how many data bytes the text
// covers: less than the item's size only when the budget cut it.
QString binaryText(const QByteArray &data, int maxChars, int *shown)
{
    *shown = 0;
    if (data.isEmpty())
        return QStringLiteral("(空)");
    // Only as many bytes as can still be shown: a 4 MiB item must not become 8 M characters.
    const int count = qMin(data.size(), qMax(0, (maxChars - 2) / 2));
    QString out;
    out.reserve(2 + count * 2);
    out += QLatin1String("0x");
    for (int i = 0; i < count; ++i) {
        const auto b = static_cast<uchar>(data.at(i));
        out += QLatin1Char(kHexDigits[b >> 4]);
        out += QLatin1Char(kHexDigits[b & 0x0F]);
    }
    *shown = count;
    return out;
}

QString escapeLimited(const QByteArray &bytes, int maxChars, int *shown)
{
    QString out;
    out.reserve(qMin(bytes.size(), qMax(0, maxChars)) + 8);
    int i = 0;
    for (; i < bytes.size(); ++i) {
        const auto b = static_cast<uchar>(bytes.at(i));
        QLatin1String piece;
        char single[2] = {char(b), 0};
        char hex[5] = {'\\', 'x', kHexDigits[b >> 4], kHexDigits[b & 0x0F], 0};
        switch (b) {
        case '\\': piece = QLatin1String("\\\\"); break;
        case '"': piece = QLatin1String("\\\""); break;
        case '\r': piece = QLatin1String("\\r"); break;
        case '\n': piece = QLatin1String("\\n"); break;
        case '\t': piece = QLatin1String("\\t"); break;
        default:
            piece = b >= 0x20 && b <= 0x7E ? QLatin1String(single, 1) : QLatin1String(hex, 4);
        }
        if (out.size() + piece.size() > maxChars)
            break;
        out += piece;
    }
    *shown = i;
    return out;
}

QString valueText(int code, const QByteArray &data, int maxChars, int *shown)
{
    *shown = data.size();
    switch (code) {
    case 0x08:
        return binaryText(data, maxChars, shown);
    case 0x09: {
        QStringList values;
        const int count = qMin(data.size(), kJoinLimit);
        for (int i = 0; i < count; ++i)
            values << (data.at(i) ? QStringLiteral("T") : QStringLiteral("F"));
        return joinCounted(values, data.size(), kJoinLimit);
    }
    case 0x10:
    case 0x11: {
        const QString text = escapeLimited(data, maxChars - 2, shown);
        // A cut text has no closing quote: it did not end there.
        return QLatin1Char('"') + text + (*shown < data.size() ? QString() : QStringLiteral("\""));
    }
    case 0x18: case 0x19: case 0x1A: case 0x1C:
    case 0x20: case 0x24:
    case 0x28: case 0x29: case 0x2A: case 0x2C: {
        const int size = elementSize(code);
        const int total = data.size() / size;
        const int count = qMin(total, kJoinLimit);
        QStringList values;
        for (int i = 0; i < count; ++i)
            values << numberText(code, data.constData() + i * size);
        return joinCounted(values, total, kJoinLimit);
    }
    default:
        return binaryText(data, maxChars, shown);
    }
}

// Walks items without recursion: a stack of the element counts still owed by each open list, so
// nesting depth costs heap, not call stack.
class Renderer
{
public:
    Renderer(const QByteArray &body, QStringList &lines) : m_body(body), m_lines(lines) {}

    bool truncated() const { return m_truncated; }

    bool renderItem(int &p, int depth, QString *error)
    {
        QVector<int> owed;
        do {
            const int itemStart = p;
            if (p >= m_body.size())
                return fail(error, QStringLiteral("数据在偏移 %1 处意外结束。").arg(p));
            const auto formatByte = static_cast<uchar>(m_body.at(p++));
            const int n = formatByte & 0x03;
            if (n == 0)
                return fail(error, QStringLiteral("偏移 %1 处的 item header 长度字节非法。").arg(itemStart));
            if (m_body.size() - p < n)
                return fail(error, QStringLiteral("偏移 %1 处的长度字段被截断。").arg(itemStart));
            int length = 0;
            for (int i = 0; i < n; ++i)
                length = (length << 8) | static_cast<uchar>(m_body.at(p++));

            const int code = formatByte >> 2;
            const QString indent(2 * qMin(depth + owed.size(), kMaxIndentDepth), QLatin1Char(' '));
            if (code == 0) {
                if (length > kMaxListElements)
                    return fail(error, QStringLiteral("列表元素数量异常：%1").arg(length));
                if (!appendLine(QStringLiteral("%1L[%2]").arg(indent).arg(length), itemStart, p))
                    return true;
                if (length > 0) {
                    owed.append(length);
                    continue;
                }
            } else {
                if (m_body.size() - p < length) {
                    return fail(error, QStringLiteral("偏移 %1 处的 %2 数据长度 %3 超出报文范围。")
                                           .arg(p).arg(formatName(code)).arg(length));
                }
                const QByteArray data = QByteArray::fromRawData(m_body.constData() + p, length);
                const QString head = QStringLiteral("%1%2[%3] ").arg(indent, formatName(code)).arg(length);
                int shown = 0;
                const QString line = head + valueText(code, data, room() - head.size() - 1, &shown);
                // A value cut to the budget: what is left out starts right after its last shown byte.
                const int resumeAt = shown < length ? p + shown : -1;
                p += length;
                if (!appendLine(line, itemStart, p, resumeAt))
                    return true;
            }
            // The item is complete: settle the lists it completes in turn.
            while (!owed.isEmpty() && --owed.last() == 0)
                owed.removeLast();
        } while (!owed.isEmpty());
        return true;
    }

private:
    int room() const { return qMax(0, kMaxRenderChars - m_chars); }

    bool fail(QString *error, const QString &text)
    {
        if (error)
            *error = text;
        return false;
    }

    // False once the budget is spent: a "…" line says how many bytes of the body were left
    // unrendered, and p jumps to the end so nothing more is walked. A line too long for the rest
    // of the budget is cut and counts as not shown from its item's start; a value that was
    // already cut to fit (resumeAt >= 0) is shown and the count starts after its last byte.
    bool appendLine(const QString &line, int itemStart, int &p, int resumeAt = -1)
    {
        if (line.size() + 1 <= room()) {
            m_lines.append(line);
            m_chars += line.size() + 1;
            if (resumeAt < 0)
                return true;
        } else {
            if (room() > 0)
                m_lines.append(line.left(room()));
            resumeAt = itemStart;
        }
        m_lines.append(QStringLiteral("… (+%1 B)").arg(m_body.size() - resumeAt));
        m_chars = kMaxRenderChars;
        m_truncated = true;
        p = m_body.size();
        return false;
    }

    const QByteArray &m_body;
    QStringList &m_lines;
    int m_chars = 0;
    bool m_truncated = false;
};

} // namespace

QByteArray encodeItem(int format, const QByteArray &data, int listCount)
{
    const int length = format == 0 ? qMax(0, listCount) : data.size();
    const int n = lengthByteCount(length);
    QByteArray out;
    out.reserve(1 + n + data.size());
    out.append(char(((format & 0x3F) << 2) | n));
    for (int i = n - 1; i >= 0; --i)
        out.append(char((length >> (8 * i)) & 0xFF));
    out.append(data);
    return out;
}

QByteArray encodeList(const QVector<QByteArray> &elements)
{
    QByteArray data;
    for (const QByteArray &e : elements)
        data.append(e);
    return encodeItem(0, data, elements.size());
}

QByteArray encodeAscii(const QString &text)
{
    return encodeItem(0x10, text.toUtf8());
}

QByteArray encodeBinary(const QByteArray &bytes)
{
    return encodeItem(0x08, bytes);
}

QByteArray emptyList()
{
    return encodeItem(0, QByteArray(), 0);
}

QString renderBody(const QByteArray &body, QString *error)
{
    if (error)
        error->clear();
    if (body.isEmpty())
        return QStringLiteral("(无消息体)");
    QStringList lines;
    Renderer renderer(body, lines);
    int p = 0;
    while (p < body.size()) {
        if (!renderer.renderItem(p, 0, error))
            break;
    }
    return lines.join(QLatin1Char('\n'));
}

bool renderItem(const QByteArray &body, int &offset, int depth, QStringList &lines, QString *error)
{
    Renderer renderer(body, lines);
    return renderer.renderItem(offset, depth, error);
}

QString formatName(int code)
{
    switch (code) {
    case 0x00: return QStringLiteral("LIST");
    case 0x08: return QStringLiteral("B");
    case 0x09: return QStringLiteral("BOOLEAN");
    case 0x10: return QStringLiteral("A");
    case 0x11: return QStringLiteral("JIS8");
    case 0x18: return QStringLiteral("I8");
    case 0x19: return QStringLiteral("I1");
    case 0x1A: return QStringLiteral("I2");
    case 0x1C: return QStringLiteral("I4");
    case 0x20: return QStringLiteral("F8");
    case 0x24: return QStringLiteral("F4");
    case 0x28: return QStringLiteral("U8");
    case 0x29: return QStringLiteral("U1");
    case 0x2A: return QStringLiteral("U2");
    case 0x2C: return QStringLiteral("U4");
    default: return QStringLiteral("FMT_0x%1").arg(hex2(code));
    }
}

QString joinValues(const QStringList &values, int limit)
{
    return joinCounted(values, values.size(), limit);
}

QString escapeText(const QByteArray &bytes)
{
    int shown = 0;
    return escapeLimited(bytes, INT_MAX - 8, &shown);
}

QString sTypeName(int sType)
{
    switch (sType) {
    case 0: return QStringLiteral("Data");
    case 1: return QStringLiteral("Select.req");
    case 2: return QStringLiteral("Select.rsp");
    case 3: return QStringLiteral("Deselect.req");
    case 4: return QStringLiteral("Deselect.rsp");
    case 5: return QStringLiteral("Linktest.req");
    case 6: return QStringLiteral("Linktest.rsp");
    case 7: return QStringLiteral("Reject.req");
    case 9: return QStringLiteral("Separate.req");
    default: return QStringLiteral("SType 0x%1").arg(hex2(sType));
    }
}

QString messageSummary(const HsmsMessage &message)
{
    if (message.sType != 0)
        return sTypeName(message.sType);
    return QStringLiteral("S%1F%2%3").arg(message.stream()).arg(message.function)
        .arg(message.wBit() ? QStringLiteral(" W") : QString());
}

} // namespace Secs
