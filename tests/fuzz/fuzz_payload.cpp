// The payload editor's parsers under arbitrary text: the lenient hex parser, the payload builder,
// the hex dump and the child-output decoder. Bytes shown as hex parse back to themselves (spaced
// or not); the builder's CR LF comes only after a good payload; the dump has one row per 16 bytes;
// valid UTF-8 decodes the same however the stream is cut.
#include "fuzzsupport.h"
#include "hexutil.h"
#include "payloadbuilder.h"

#include <QTextCodec>

#include <fuzzer/FuzzedDataProvider.h>

FUZZ_QT_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QString text = QString::fromUtf8(bytes);

    bool ok = false;
    const QByteArray parsed = UiKit::parseHex(text, &ok);
    FUZZ_CHECK(ok || parsed.isEmpty());
    for (const bool crlf : {false, true}) {
        const PayloadBuilder::Payload hex = PayloadBuilder::build(text, true, crlf);
        FUZZ_CHECK(hex.ok == ok);
        FUZZ_CHECK(hex.bytes == (crlf && ok ? parsed + "\r\n" : parsed));
        const PayloadBuilder::Payload plain = PayloadBuilder::build(text, false, crlf);
        FUZZ_CHECK(plain.ok && plain.bytes == (crlf ? text.toUtf8() + "\r\n" : text.toUtf8()));
    }

    if (!bytes.isEmpty()) {
        for (const bool spaced : {false, true}) {
            bool back = false;
            FUZZ_CHECK(UiKit::parseHex(UiKit::toHex(bytes, spaced), &back) == bytes && back);
        }
        FUZZ_CHECK(UiKit::hexDump(bytes).count(QLatin1Char('\n')) == (bytes.size() - 1) / 16);
    }
    UiKit::formatBytes(qint64(size) * 4099);

    // The decoder over cuts taken from the input.
    FuzzedDataProvider cuts(data, size);
    UiKit::StreamDecoder decoder;
    QString streamed;
    int pos = 0;
    while (pos < bytes.size()) {
        const int n = std::min(bytes.size() - pos, 1 + int(cuts.ConsumeIntegralInRange<uint8_t>(0, 7)));
        streamed += decoder.feed(bytes.mid(pos, n));
        pos += n;
    }
    streamed += decoder.flush();
    FUZZ_CHECK(!decoder.hasPending());
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars == 0 && state.remainingChars == 0)
        FUZZ_CHECK(streamed == UiKit::decodeText(bytes));
    return 0;
}
