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

// Display lines of at most maxLine characters: a line feed is put in after every maxLine characters
// that run without one, never between the halves of a surrogate pair. A text view lays out a
// whole line again on every change to it, so a line of hundreds of kilobytes would stall it.
// lineLength carries the length of the text's last line from one call to the next (text that
// continues a line already shown).
QString breakLongLines(const QString &text, int maxLine, int *lineLength = nullptr);
// The line length the consoles and text panes break at.
constexpr int DisplayLineChars = 4096;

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
    QString decode(const QByteArray &bytes);

    QByteArray m_pending;
    bool m_started = false; // bytes were decoded already: a byte-order mark is text from here on
};

} // namespace UiKit
