#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

// SECS-II items as plain bytes: encoders for the items the tool sends, and a renderer that walks a
// message body and turns it into indented text for the detail view. No item object model: a body
// is a byte array and the renderer reads it in one forward pass. QtCore only, stateless.
namespace Secs {

// One HSMS message as parsed or sent. The frame that carries it is the engine's business.
struct HsmsMessage
{
    quint16 sessionId = 0;
    quint8 streamByte = 0; // bit 7: W-bit, bits 0-6: stream
    quint8 function = 0;   // data: function; Select.rsp/Deselect.rsp: status
    quint8 pType = 0;
    quint8 sType = 0;
    quint32 systemBytes = 0;
    QByteArray body;

    int stream() const { return streamByte & 0x7F; }
    bool wBit() const { return (streamByte & 0x80) != 0; }
};

// Rendering limits. Bodies may nest lists thousands deep or hold megabytes in one item, so the
// text is bounded: indentation stops growing past kMaxIndentDepth levels and the whole rendering
// stops once it reaches kMaxRenderChars characters, with a "… (+N B)" line: N bytes of the body
// were not shown.
constexpr int kMaxIndentDepth = 32;
constexpr int kMaxRenderChars = 1000000;
constexpr int kMaxListElements = 100000;
constexpr int kJoinLimit = 24;

QByteArray encodeItem(int format, const QByteArray &data, int listCount = 0);
QByteArray encodeList(const QVector<QByteArray> &elements);
QByteArray encodeAscii(const QString &text);
QByteArray encodeBinary(const QByteArray &bytes);
QByteArray emptyList();

// The whole body as indented lines. On a malformed item the lines rendered so far are returned and
// *error holds the reason; otherwise *error is cleared.
QString renderBody(const QByteArray &body, QString *error = nullptr);
// Renders one item (with all its elements) at offset, advancing offset past it.
bool renderItem(const QByteArray &body, int &offset, int depth, QStringList &lines, QString *error);

QString formatName(int code);
QString joinValues(const QStringList &values, int limit);
QString escapeText(const QByteArray &bytes);
QString sTypeName(int sType);
QString messageSummary(const HsmsMessage &message);

} // namespace Secs

Q_DECLARE_METATYPE(Secs::HsmsMessage)
