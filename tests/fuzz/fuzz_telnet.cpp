// The Telnet protocol handler under arbitrary server bytes. However a read is cut, the data runs,
// the replies, the information lines and the final parser state are those of one read holding
// everything; data never outgrows the input; the ANSI filter leaves no escape byte behind.
#include "fuzzsupport.h"
#include "telnetprotocol.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

struct Trace
{
    QByteArray data;
    QByteArray sent;
    QStringList info;
    int echoOffers = 0;
    int sizeRequests = 0;
};

void attach(TelnetProtocol &p, Trace &t)
{
    QObject::connect(&p, &TelnetProtocol::dataReceived, [&t](const QByteArray &run) {
        FUZZ_CHECK(!run.isEmpty());
        t.data += run;
    });
    QObject::connect(&p, &TelnetProtocol::sendRequested, [&t](const QByteArray &b) { t.sent += b; });
    QObject::connect(&p, &TelnetProtocol::infoReported, [&t](const QString &s) { t.info << s; });
    QObject::connect(&p, &TelnetProtocol::serverEchoOffered, [&t] { ++t.echoOffers; });
    QObject::connect(&p, &TelnetProtocol::windowSizeRequested, [&t, &p] {
        ++t.sizeRequests;
        p.sendWindowSize(100, 40);
    });
}

} // namespace

FUZZ_QT_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray all(reinterpret_cast<const char *>(data), int(size));

    TelnetProtocol whole;
    Trace a;
    attach(whole, a);
    whole.processIncoming(all);

    TelnetProtocol pieces;
    Trace b;
    attach(pieces, b);
    // Cut points taken from the input itself, so the same input always cuts the same way.
    FuzzedDataProvider cuts(data, size);
    int pos = 0;
    while (pos < all.size()) {
        const int n = std::min(int(all.size()) - pos, 1 + int(cuts.ConsumeIntegralInRange<uint8_t>(0, 15)));
        pieces.processIncoming(all.mid(pos, n));
        pos += n;
    }

    FUZZ_CHECK(a.data == b.data);
    FUZZ_CHECK(a.sent == b.sent);
    FUZZ_CHECK(a.info == b.info);
    FUZZ_CHECK(a.echoOffers == b.echoOffers && a.sizeRequests == b.sizeRequests);
    FUZZ_CHECK(whole.parseState() == pieces.parseState());
    FUZZ_CHECK(whole.offeredOptions() == pieces.offeredOptions());
    FUZZ_CHECK(whole.requestedOptions() == pieces.requestedOptions());
    FUZZ_CHECK(a.data.size() <= all.size());
    FUZZ_CHECK(a.sent.isEmpty() || quint8(a.sent.at(0)) == TelnetProtocol::Iac);

    const QByteArray filtered = TelnetProtocol::filterAnsi(all);
    FUZZ_CHECK(filtered.size() <= all.size());
    FUZZ_CHECK(!filtered.contains('\x1b'));
    for (const char c : filtered)
        FUZZ_CHECK(quint8(c) >= 32 || c == 8 || c == 9 || c == 10 || c == 13);
    return 0;
}
