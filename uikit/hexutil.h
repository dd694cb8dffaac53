#pragma once

#include <QByteArray>
#include <QString>

// Bytes to text and back: display hex, the lenient payload parser, the log's hex dump, sizes, and
// the decoder for child-process output. Stateless, callable from any thread.
namespace UiKit {

QString toHex(const QByteArray &bytes, bool spaced);
QByteArray parseHex(const QString &text, bool *ok = nullptr);
QString hexDump(const QByteArray &bytes);
QString formatBytes(qint64 n);
// UTF-8 when the bytes are valid UTF-8, else code page 936.
QString decodeText(const QByteArray &bytes);
QString decodeGbk(const QByteArray &bytes);

// decodeText for output that arrives in pieces: a character split across two reads is held back
// until the rest of it arrives, instead of turning into replacement characters.
class StreamDecoder
{
public:
    QString feed(const QByteArray &chunk);
    // Whatever is still held back, decoded as it is (end of stream).
    QString flush();
    bool hasPending() const { return !m_pending.isEmpty(); }

private:
    QByteArray m_pending;
};

} // namespace UiKit
