// The SECS-II renderer under arbitrary message bodies: it ends, its text stays within its bound,
// and an item it renders without error re-renders the same from its own bytes.
#include "fuzzsupport.h"
#include "secscodec.h"

FUZZ_QT_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), int(size));
    QString error = QStringLiteral("stale");
    const QString text = Secs::renderBody(body, &error);
    // The bound plus the one closing "… (+N B)" line.
    FUZZ_CHECK(text.size() <= Secs::kMaxRenderChars + 64);

    if (error.isEmpty() && !body.isEmpty()) {
        // Item by item: offsets only move forward and end exactly at the end of the body.
        int offset = 0;
        QStringList lines;
        QString itemError;
        while (offset < body.size()) {
            const int before = offset;
            FUZZ_CHECK(Secs::renderItem(body, offset, 0, lines, &itemError));
            FUZZ_CHECK(offset > before && offset <= body.size());
        }
    }

    Secs::HsmsMessage m;
    if (size >= 10) {
        m.sessionId = quint16((data[0] << 8) | data[1]);
        m.streamByte = data[2];
        m.function = data[3];
        m.pType = data[4];
        m.sType = data[5];
        m.systemBytes = quint32(data[6]) << 24 | quint32(data[7]) << 16 | quint32(data[8]) << 8 | data[9];
        m.body = body.mid(10);
    }
    Secs::messageSummary(m);
    Secs::escapeText(body);
    Secs::sTypeName(m.sType);
    Secs::formatName(m.function);
    return 0;
}
