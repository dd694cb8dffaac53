// The scanners' text grammars under arbitrary input: port lists, LAN ranges and port-test targets.
// Port lists come out ascending, distinct, in 1..65535 and within their limit; LAN ranges ascending,
// distinct, within their limit, with an error exactly when empty; a run's targets stay within the
// limits, carry valid ports, and the targets text of its summary reads back as the same run.
#include "fuzzsupport.h"
#include "lanrange.h"
#include "portlist.h"
#include "porttargets.h"

#include <QSet>

#include <fuzzer/FuzzedDataProvider.h>

namespace {

void checkPorts(const QVector<int> &ports, int limit)
{
    FUZZ_CHECK(ports.size() <= limit);
    for (int i = 0; i < ports.size(); ++i) {
        FUZZ_CHECK(ports[i] >= 1 && ports[i] <= 65535);
        FUZZ_CHECK(i == 0 || ports[i - 1] < ports[i]);
    }
}

QStringList keys(const QVector<PortTarget> &targets)
{
    QStringList out;
    for (const PortTarget &t : targets)
        out << PortTargets::rowKey(t.host, t.port);
    return out;
}

} // namespace

FUZZ_QT_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int limit = in.ConsumeIntegralInRange<int>(0, 300);
    const std::string portsRaw = in.ConsumeRandomLengthString(200);
    const std::string hostRaw = in.ConsumeRemainingBytesAsString();
    const QString portsText = QString::fromUtf8(portsRaw.data(), int(portsRaw.size()));
    const QString hostText = QString::fromUtf8(hostRaw.data(), int(hostRaw.size()));

    bool truncated = false;
    checkPorts(parsePortList(hostText, limit, &truncated), limit);
    checkPorts(PortTargets::parsePortList(portsText, &truncated), PortTargets::MaxPorts);

    QString error;
    const QVector<quint32> addresses = LanRange::parse(hostText, &error);
    FUZZ_CHECK(addresses.size() <= LanRange::kMaxAddresses);
    FUZZ_CHECK(addresses.isEmpty() == !error.isEmpty());
    for (int i = 1; i < addresses.size(); ++i)
        FUZZ_CHECK(addresses[i - 1] < addresses[i]);
    for (const quint32 a : addresses)
        FUZZ_CHECK(LanRange::parse(LanRange::toDotted(a)) == QVector<quint32>{a});

    QString host, portText;
    PortTargets::parseTarget(hostText, &host, &portText);

    bool explicitPorts = false;
    const QVector<PortTarget> targets = PortTargets::buildTargets(hostText, portsText, &error, &explicitPorts, &truncated);
    FUZZ_CHECK(targets.size() <= PortTargets::MaxTargets);
    FUZZ_CHECK(targets.isEmpty() == !error.isEmpty());
    const QStringList runKeys = keys(targets);
    FUZZ_CHECK(QSet<QString>(runKeys.begin(), runKeys.end()).size() == runKeys.size());
    for (const PortTarget &t : targets) {
        FUZZ_CHECK(t.port >= 1 && t.port <= 65535);
        FUZZ_CHECK(!t.host.isEmpty() && t.host == t.host.trimmed());
    }
    if (targets.isEmpty() || truncated)
        return 0;
    const PortRunSummary summary = PortTargets::summarize(targets, explicitPorts, hostText, portsText);
    if (!summary.targetsText.isEmpty()) {
        const QVector<PortTarget> again = PortTargets::buildTargets(summary.targetsText, QString());
        FUZZ_CHECK(keys(again) == runKeys);
    }
    return 0;
}
