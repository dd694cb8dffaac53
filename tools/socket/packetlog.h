#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// How one chunk of socket traffic is written into a page's log, in each of the three view modes.
// Shared by the TCP and UDP pages; QtCore only, so the rules are tested without a window. The
// widget side writes these lines through the page's UiKit::LogSink.
namespace PacketLog {

enum class Direction { Received, Sent };

// Index of the "显示" combo.
enum ViewMode { TextAndHex = 0, TextOnly = 1, HexOnly = 2 };

// "RX 127.0.0.1:5000 · 4 B": tag, peer text, byte count.
QString header(Direction dir, const QString &peer, qint64 count);
// The payload as an indented text line: UTF-8, CR shown as \r, LF as \n plus a real line break,
// NUL as \0.
QString textLine(const QByteArray &bytes);

// One log line of a packet: a header followed by a hex dump of `dump`, or an indented text line.
// Peer bytes end up in text lines, which are written untranslated.
struct Line
{
    enum Type { HeaderWithDump, Text };
    Type type = Text;
    QString text;
    QByteArray dump; // HeaderWithDump only
};

// The lines of one packet, in the order they are written.
QVector<Line> lines(Direction dir, const QString &peer, const QByteArray &bytes, int viewMode);

// Rows a packet takes in the log in the given view mode: a header and one row per 16 dumped bytes
// (at least one), and the text's line breaks + 1. Known before any formatting is done.
int rowCount(const QByteArray &bytes, int viewMode);

} // namespace PacketLog
