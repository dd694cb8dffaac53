// The JSON re-indenter under arbitrary text. Valid JSON comes out as JSON of the same value (as
// Qt's parser reads both), laying it out again changes nothing, a cut output is a prefix of the
// whole one ending at a line end, and text it refuses comes back unchanged.
#include "fuzzsupport.h"
#include "jsonreindent.h"

#include <QJsonDocument>
#include <QJsonParseError>

FUZZ_QT_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char *>(data), int(size));
    bool ok = false;
    bool truncated = true;
    const QByteArray out = reindentJson(json, &ok, -1, &truncated);
    if (!ok) {
        FUZZ_CHECK(out == json);
        return 0;
    }
    FUZZ_CHECK(!truncated);

    QJsonParseError e1, e2;
    const QJsonDocument before = QJsonDocument::fromJson(json, &e1);
    if (e1.error == QJsonParseError::NoError) {
        const QJsonDocument after = QJsonDocument::fromJson(out, &e2);
        FUZZ_CHECK(e2.error == QJsonParseError::NoError);
        FUZZ_CHECK(before == after);
    }

    bool ok2 = false;
    FUZZ_CHECK(reindentJson(out, &ok2) == out && ok2);

    const int limit = int(size % 97);
    bool cut = false;
    const QByteArray part = reindentJson(json, &ok2, limit, &cut);
    FUZZ_CHECK(ok2);
    FUZZ_CHECK(part.size() <= limit || !cut);
    FUZZ_CHECK(out.startsWith(part));
    FUZZ_CHECK(cut == (part.size() < out.size()));
    return 0;
}
