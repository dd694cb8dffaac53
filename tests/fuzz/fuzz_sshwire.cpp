// The SSH wire readers under arbitrary message bodies, driven by a random sequence of reads. Each
// read is checked against a plain decoding of the same bytes: a read that fits returns exactly
// those bytes and moves on by their length; one that does not clears ok for good; remaining()
// never goes below zero. The writers read back through the reader.
#include "fuzzsupport.h"
#include "sshwire.h"

#include <QtEndian>

#include <algorithm>

#include <fuzzer/FuzzedDataProvider.h>

namespace {

quint32 be32(const QByteArray &b, int at)
{
    return qFromBigEndian<quint32>(b.constData() + at);
}

QByteArray withoutLeadingZeros(const QByteArray &v)
{
    const auto first = std::find_if(v.cbegin(), v.cend(), [](char c) { return c != 0; });
    return v.mid(int(first - v.cbegin()));
}

} // namespace

FUZZ_QT_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::string opsText = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 64));
    const std::string bodyText = in.ConsumeRemainingBytesAsString();
    const QByteArray body(bodyText.data(), int(bodyText.size()));

    SshPacketReader r(body);
    int pos = 0;
    bool ok = true;
    for (const char op : opsText) {
        const int left = body.size() - pos;
        switch (quint8(op) % 5) {
        case 0: {
            const quint32 v = r.readUint32();
            if (ok && left >= 4) {
                FUZZ_CHECK(v == be32(body, pos));
                pos += 4;
            } else {
                ok = false;
            }
            break;
        }
        case 1:
        case 2: {
            const bool mpint = quint8(op) % 5 == 2;
            const QByteArray s = mpint ? r.readMpint() : r.readString();
            if (ok && left >= 4 && be32(body, pos) <= quint32(left - 4)) {
                const QByteArray expected = body.mid(pos + 4, int(be32(body, pos)));
                FUZZ_CHECK(s == (mpint ? withoutLeadingZeros(expected) : expected));
                pos += 4 + expected.size();
            } else {
                FUZZ_CHECK(s.isEmpty());
                ok = false;
            }
            break;
        }
        case 3: {
            const bool v = r.readBool();
            if (ok && left >= 1) {
                FUZZ_CHECK(v == (body.at(pos) != 0));
                ++pos;
            } else {
                FUZZ_CHECK(!v);
                ok = false;
            }
            break;
        }
        case 4: {
            const int n = quint8(op) / 5 - 8; // -8 .. 43
            const bool skipped = r.skip(n);
            if (ok && n >= 0 && left >= n) {
                FUZZ_CHECK(skipped);
                pos += n;
            } else {
                FUZZ_CHECK(!skipped);
                ok = false;
            }
            break;
        }
        }
        FUZZ_CHECK(r.ok() == ok);
        FUZZ_CHECK(r.remaining() >= 0);
        if (ok)
            FUZZ_CHECK(r.remaining() == body.size() - pos);
    }

    // Writers read back.
    SshPacketReader back(sshMpint(body) + sshString(body) + sshUint32(quint32(size)));
    FUZZ_CHECK(back.readMpint() == withoutLeadingZeros(body));
    FUZZ_CHECK(back.readString() == body);
    FUZZ_CHECK(back.readUint32() == quint32(size) && back.ok() && back.remaining() == 0);
    const QStringList names = sshSplitNameList(body);
    FUZZ_CHECK(body.isEmpty() ? names.isEmpty() : names.join(QLatin1Char(',')).toLatin1() == body);
    const int width = int(size % 70);
    const QByteArray fixed = sshFixedWidth(body, width);
    FUZZ_CHECK(fixed.size() == width);
    return 0;
}
