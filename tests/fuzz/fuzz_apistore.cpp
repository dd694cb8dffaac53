// The API collection loader under arbitrary file contents: it either refuses the file (and then
// keeps it for the next save to move aside) or reads a collection that saves and loads back the same.
#include "apistore.h"
#include "fuzzsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

QJsonArray asJson(const QVector<ApiGroup> &groups)
{
    QJsonArray out;
    for (const ApiGroup &g : groups) {
        QJsonArray requests;
        for (const ApiRequest &r : g.requests)
            requests.append(apiRequestToJson(r));
        out.append(QJsonArray{g.name, requests});
    }
    return out;
}

} // namespace

FUZZ_QT_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = ApiStore::defaultFilePath();
    QDir().mkpath(QFileInfo(path).path());
    {
        QFile f(path);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    ApiStore store;
    if (!store.load()) {
        FUZZ_CHECK(store.groups.isEmpty());
        FUZZ_CHECK(store.loadFailed());
        return 0;
    }
    FUZZ_CHECK(!store.loadFailed());
    for (const ApiGroup &g : store.groups) {
        FUZZ_CHECK(!g.name.trimmed().isEmpty());
        for (const ApiRequest &r : g.requests)
            FUZZ_CHECK(!r.name.trimmed().isEmpty());
    }
    FUZZ_CHECK(store.save());
    ApiStore again;
    FUZZ_CHECK(again.load());
    FUZZ_CHECK(asJson(again.groups) == asJson(store.groups));
    return 0;
}
