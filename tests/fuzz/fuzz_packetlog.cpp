// The packet log's lines for arbitrary traffic, in all three view modes. The rows the lines take
// are the rows counted in advance (the log budgets by that count), every byte shows in the dump,
// and every line feed of the payload is a line break of its text line.
#include "fuzzsupport.h"
#include "packetlog.h"

FUZZ_QT_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    FUZZ_CHECK(PacketLog::textLine(bytes).count(QLatin1Char('\n')) == bytes.count('\n'));
    for (const int mode : {PacketLog::TextAndHex, PacketLog::TextOnly, PacketLog::HexOnly}) {
        int rows = 0;
        for (const PacketLog::Line &line : PacketLog::lines(PacketLog::Direction::Received, QStringLiteral("127.0.0.1:1"), bytes, mode)) {
            if (line.type == PacketLog::Line::HeaderWithDump) {
                FUZZ_CHECK(line.dump == bytes);
                rows += 1 + std::max(1, (line.dump.size() + 15) / 16);
            } else {
                rows += line.text.count(QLatin1Char('\n')) + 1;
            }
        }
        FUZZ_CHECK(rows == PacketLog::rowCount(bytes, mode));
    }
    return 0;
}
