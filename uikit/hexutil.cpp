#include "hexutil.h"

#include <QRegularExpression>
#include <QTextCodec>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace UiKit {

QString toHex(const QByteArray &bytes, bool spaced)
{
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(bytes.size() * (spaced ? 3 : 2));
    for (int i = 0; i < bytes.size(); ++i) {
        if (spaced && i > 0)
            out += QLatin1Char(' ');
        const auto b = static_cast<unsigned char>(bytes.at(i));
        out += QLatin1Char(digits[b >> 4]);
        out += QLatin1Char(digits[b & 0x0F]);
    }
    return out;
}

QByteArray parseHex(const QString &text, bool *ok)
{
    static const QRegularExpression prefix(QStringLiteral("0[xX]"));
    static const QRegularExpression separators(QStringLiteral("[\\s,;:\\-]"));
    QString s = text;
    s.remove(prefix);
    s.remove(separators);
    if (s.isEmpty()) {
        if (ok)
            *ok = true;
        return {};
    }
    auto nibble = [](QChar c) -> int {
        const ushort u = c.unicode();
        if (u >= '0' && u <= '9')
            return u - '0';
        if (u >= 'a' && u <= 'f')
            return u - 'a' + 10;
        if (u >= 'A' && u <= 'F')
            return u - 'A' + 10;
        return -1;
    };
    QByteArray out;
    if (s.size() % 2 == 0) {
        out.reserve(s.size() / 2);
        for (int i = 0; i < s.size(); i += 2) {
            const int hi = nibble(s.at(i));
            const int lo = nibble(s.at(i + 1));
            if (hi < 0 || lo < 0) {
                out.clear();
                break;
            }
            out.append(static_cast<char>((hi << 4) | lo));
        }
    }
    const bool good = !out.isEmpty();
    if (ok)
        *ok = good;
    return good ? out : QByteArray();
}

QString hexDump(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral("(空)");
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve((bytes.size() / 16 + 1) * 76);
    for (int row = 0; row < bytes.size(); row += 16) {
        out += QStringLiteral("%1").arg(row, 4, 16, QLatin1Char('0'));
        out += QLatin1String("  ");
        const int n = qMin(16, bytes.size() - row);
        for (int i = 0; i < 16; ++i) {
            if (i < n) {
                const auto b = static_cast<unsigned char>(bytes.at(row + i));
                out += QLatin1Char(digits[b >> 4]);
                out += QLatin1Char(digits[b & 0x0F]);
                out += QLatin1Char(' ');
            } else {
                out += QLatin1String("   ");
            }
            if (i == 7)
                out += QLatin1Char(' ');
        }
        out += QLatin1String("  ");
        for (int i = 0; i < n; ++i) {
            const auto b = static_cast<unsigned char>(bytes.at(row + i));
            out += (b >= 32 && b <= 126) ? QLatin1Char(static_cast<char>(b)) : QLatin1Char('.');
        }
        out += QLatin1Char('\n');
    }
    out.chop(1);
    return out;
}

QString formatBytes(qint64 n)
{
    if (n < 1024)
        return QStringLiteral("%1 B").arg(n);
    if (n >= 1048576)
        return QStringLiteral("%1 MB").arg(double(n) / 1048576.0, 0, 'f', 2);
    return QStringLiteral("%1 KB").arg(double(n) / 1024.0, 0, 'f', 1);
}

namespace {

// Qt's UTF-8 decoder drops a byte-order mark at the start of what it is given; past the start of
// a stream that mark is a character of the text.
QString decodeUtf8OrGbk(const QByteArray &bytes, bool keepByteOrderMark)
{
    if (bytes.isEmpty())
        return QString();
    if (QTextCodec *utf8 = QTextCodec::codecForName("UTF-8")) {
        QTextCodec::ConverterState state(keepByteOrderMark ? QTextCodec::IgnoreHeader
                                                           : QTextCodec::DefaultConversion);
        const QString text = utf8->toUnicode(bytes.constData(), bytes.size(), &state);
        if (state.invalidChars == 0)
            return text;
    }
    return decodeGbk(bytes);
}

} // namespace

QString decodeText(const QByteArray &bytes)
{
    return decodeUtf8OrGbk(bytes, false);
}

QString decodeGbk(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QString();
#ifdef Q_OS_WIN
    const int units = MultiByteToWideChar(936, 0, bytes.constData(), bytes.size(), nullptr, 0);
    if (units <= 0)
        return QString::fromLocal8Bit(bytes);
    QString out(units, Qt::Uninitialized);
    MultiByteToWideChar(936, 0, bytes.constData(), bytes.size(),
                        reinterpret_cast<wchar_t *>(out.data()), units);
    return out;
#else
    // Code page 936 is what Qt calls GBK.
    if (QTextCodec *gbk = QTextCodec::codecForName("GBK"))
        return gbk->toUnicode(bytes);
    return QString::fromLocal8Bit(bytes);
#endif
}

namespace {

// Length of an incomplete UTF-8 sequence at the end of the bytes (0 when the end is complete).
int incompleteUtf8Tail(const QByteArray &b)
{
    const int n = b.size();
    for (int back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(b.at(n - back));
        if ((c & 0xC0) == 0x80)
            continue; // continuation byte, keep looking for the lead
        int need = 0;
        if ((c & 0xE0) == 0xC0)
            need = 2;
        else if ((c & 0xF0) == 0xE0)
            need = 3;
        else if ((c & 0xF8) == 0xF0)
            need = 4;
        return (need > back) ? back : 0;
    }
    return 0;
}

bool isValidUtf8(const QByteArray &b)
{
    QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    utf8->toUnicode(b.constData(), b.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// Whether the last byte is a GBK lead byte whose trail byte has not arrived yet.
bool endsWithGbkLead(const QByteArray &b)
{
    int i = 0;
    const int n = b.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(b.at(i));
        if (c >= 0x81 && c <= 0xFE) {
            if (i + 1 == n)
                return true;
            i += 2;
        } else {
            ++i;
        }
    }
    return false;
}

} // namespace

QString breakLongLines(const QString &text, int maxLine, int *lineLength)
{
    int length = lineLength ? *lineLength : 0;
    QString out;
    out.reserve(text.size() + text.size() / qMax(1, maxLine) + 1);
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            length = 0;
        } else if (length >= maxLine && !c.isLowSurrogate()) {
            out.append(QLatin1Char('\n'));
            length = 1;
        } else {
            ++length;
        }
        out.append(c);
    }
    if (lineLength)
        *lineLength = length;
    return out;
}

QString StreamDecoder::feed(const QByteArray &chunk)
{
    QByteArray data = m_pending + chunk;
    m_pending.clear();
    if (data.isEmpty())
        return QString();
    const int tail = incompleteUtf8Tail(data);
    if (tail > 0 && isValidUtf8(data.left(data.size() - tail))) {
        m_pending = data.right(tail);
        data.chop(tail);
    } else if (!isValidUtf8(data) && endsWithGbkLead(data)) {
        m_pending = data.right(1);
        data.chop(1);
    }
    return decode(data);
}

QString StreamDecoder::flush()
{
    const QByteArray rest = m_pending;
    m_pending.clear();
    return decode(rest);
}

QString StreamDecoder::decode(const QByteArray &bytes)
{
    const QString text = decodeUtf8OrGbk(bytes, m_started);
    m_started = m_started || !bytes.isEmpty();
    return text;
}

} // namespace UiKit
