// The parsers of diagnostics output (ping, traceroute/tracert, ipconfig/ip, arp -a/ip neigh) in
// both platforms' forms, under arbitrary text. Line ends are normalised to LF only; counts are
// never negative; an adapter summary has the dotted form when given; every ARP record is a dotted
// address with a MAC of six upper-case hex pairs.
#include "arptable.h"
#include "diagparsers.h"
#include "fuzzsupport.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace {

void checkRecords(const QVector<ArpTable::Record> &records)
{
    static const QRegularExpression mac(QStringLiteral("^[0-9A-F]{2}(:[0-9A-F]{2}){5}$"));
    for (const ArpTable::Record &r : records) {
        FUZZ_CHECK(mac.match(r.mac).hasMatch());
        QHostAddress a;
        FUZZ_CHECK(a.setAddress(r.ip) && a.protocol() == QAbstractSocket::IPv4Protocol);
        ArpTable::isUnicastMac(r.mac);
    }
}

} // namespace

FUZZ_QT_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Windows tools print in the console code page; the page decodes before parsing.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QString lf = DiagParsers::normalizeNewlines(text);
    FUZZ_CHECK(!lf.contains(QLatin1Char('\r')));
    FUZZ_CHECK(DiagParsers::normalizeNewlines(lf) == lf);

    const DiagParsers::PingStats stats = DiagParsers::parsePingStats(text);
    FUZZ_CHECK(stats.replies >= 0);
    DiagParsers::summarizePing(text);
    FUZZ_CHECK(DiagParsers::summarizeTraceHops(text) >= 0);

    const QString address = DiagParsers::summarizeIpconfig(text);
    // The summary shows what the tool printed; only its shape is certain.
    static const QRegularExpression dotted(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    FUZZ_CHECK(address.isEmpty() || dotted.match(address).hasMatch());

    checkRecords(ArpTable::parseArpA(text));
    checkRecords(ArpTable::parseIpNeigh(text));
    checkRecords(ArpTable::parse(text));
    return 0;
}
