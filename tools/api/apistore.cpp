#include "apistore.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>

namespace {

// The file holds request headers such as tokens: only its owner may read it.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QString stringOf(const QJsonValue &v)
{
    return v.isString() ? v.toString() : QString();
}

int bodyTypeOf(const QJsonValue &v)
{
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    if (std::floor(d) != d || d < 0 || d > 2)
        return 0;
    return static_cast<int>(d);
}

} // namespace

QJsonObject apiRequestToJson(const ApiRequest &request)
{
    QJsonArray headers;
    const int pairs = qMin(request.headerNames.size(), request.headerValues.size());
    for (int i = 0; i < pairs; ++i) {
        headers.append(QJsonObject{{QStringLiteral("n"), request.headerNames.at(i)},
                                   {QStringLiteral("v"), request.headerValues.at(i)}});
    }
    return QJsonObject{
        {QStringLiteral("body"), request.body},
        {QStringLiteral("bodyType"), request.bodyType},
        {QStringLiteral("headers"), headers},
        {QStringLiteral("method"), request.method},
        {QStringLiteral("name"), request.name},
        {QStringLiteral("url"), request.url},
    };
}

ApiRequest apiRequestFromJson(const QJsonObject &object)
{
    ApiRequest r;
    r.name = stringOf(object.value(QLatin1String("name")));
    r.url = stringOf(object.value(QLatin1String("url")));
    r.body = stringOf(object.value(QLatin1String("body")));
    const QJsonValue method = object.value(QLatin1String("method"));
    r.method = method.isString() ? method.toString() : QStringLiteral("GET");
    r.bodyType = bodyTypeOf(object.value(QLatin1String("bodyType")));
    const QJsonValue headers = object.value(QLatin1String("headers"));
    if (headers.isArray()) {
        for (const QJsonValue &h : headers.toArray()) {
            const QJsonObject ho = h.toObject();
            const QJsonValue n = ho.value(QLatin1String("n"));
            if (!n.isString() || n.toString().isEmpty())
                continue;
            r.headerNames.append(n.toString());
            r.headerValues.append(stringOf(ho.value(QLatin1String("v"))));
        }
    }
    return r;
}

ApiStore::ApiStore()
    : m_filePath(defaultFilePath())
{
}

QString ApiStore::defaultFilePath()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.corvale");
    return dir + QStringLiteral("/api-groups.json");
}

bool ApiStore::load()
{
    groups.clear();
    m_keepBrokenFile = false;
    if (m_filePath.isEmpty())
        return false;
    const QFileInfo info(m_filePath);
    QFile f(m_filePath);
    if (!info.exists() || !f.open(QIODevice::ReadOnly)) {
        // A file that is there but cannot be read must not be replaced unseen by the next save.
        m_keepBrokenFile = info.isFile();
        return false;
    }
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        const QString why = err.error != QJsonParseError::NoError
                                ? err.errorString()
                                : QStringLiteral("top level is not an object");
        qWarning().noquote() << QStringLiteral("ApiStore: 接口分组文件解析失败") << m_filePath << why;
        m_keepBrokenFile = true;
        return false;
    }
    const QJsonArray groupArray = doc.object().value(QLatin1String("groups")).toArray();
    for (const QJsonValue &gv : groupArray) {
        const QJsonObject go = gv.toObject();
        ApiGroup g;
        g.name = stringOf(go.value(QLatin1String("name")));
        if (g.name.trimmed().isEmpty())
            g.name = QStringLiteral("未命名分组");
        for (const QJsonValue &rv : go.value(QLatin1String("requests")).toArray()) {
            ApiRequest r = apiRequestFromJson(rv.toObject());
            if (!r.name.trimmed().isEmpty())
                g.requests.append(r);
        }
        groups.append(g);
    }
    return true;
}

bool ApiStore::moveBrokenFileAside()
{
    if (!QFileInfo(m_filePath).isFile()) {
        m_keepBrokenFile = false;
        return true;
    }
    // Never replace an earlier backup: later ones carry a time stamp (and a counter if needed).
    QString target = m_filePath + QStringLiteral(".bak");
    if (QFileInfo::exists(target)) {
        const QString stamped = target + QLatin1Char('-')
                                + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        target = stamped;
        for (int n = 2; QFileInfo::exists(target); ++n)
            target = stamped + QLatin1Char('-') + QString::number(n);
    }
    if (!QFile::rename(m_filePath, target)) {
        qWarning().noquote() << QStringLiteral("ApiStore: cannot move the unreadable file aside")
                             << m_filePath << target;
        return false;
    }
    QFile::setPermissions(target, kOwnerOnly);
    m_movedAsidePath = target;
    m_keepBrokenFile = false;
    return true;
}

bool ApiStore::save()
{
    if (m_filePath.isEmpty())
        return false;
    const QFileInfo info(m_filePath);
    const QString dirPath = info.absolutePath();
    if (!QDir().mkpath(dirPath)) {
        qWarning().noquote() << QStringLiteral("ApiStore: 无法创建目录") << dirPath;
        return false;
    }
    if (m_keepBrokenFile && !moveBrokenFileAside())
        return false;

    QJsonArray groupArray;
    for (const ApiGroup &g : groups) {
        QJsonArray requests;
        for (const ApiRequest &r : g.requests)
            requests.append(apiRequestToJson(r));
        groupArray.append(QJsonObject{{QStringLiteral("name"), g.name},
                                      {QStringLiteral("requests"), requests}});
    }
    const QJsonObject root{{QStringLiteral("groups"), groupArray}, {QStringLiteral("version"), 1}};

    QSaveFile f(m_filePath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning().noquote() << QStringLiteral("ApiStore: 无法写入") << m_filePath;
        return false;
    }
    // The temporary file becomes the collection file on commit, so its mode is the file's mode.
    f.setPermissions(kOwnerOnly);
    f.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    if (!f.commit()) {
        qWarning().noquote() << QStringLiteral("ApiStore: 提交失败") << m_filePath;
        return false;
    }
    return true;
}

int ApiStore::addGroup(const QString &name)
{
    ApiGroup g;
    g.name = name.trimmed();
    if (g.name.isEmpty())
        g.name = QStringLiteral("新分组");
    groups.append(g);
    return groups.size() - 1;
}

int ApiStore::addRequest(int groupIndex, const ApiRequest &request)
{
    if (groupIndex < 0 || groupIndex >= groups.size())
        return -1;
    QVector<ApiRequest> &list = groups[groupIndex].requests;
    list.append(request);
    return list.size() - 1;
}

bool ApiStore::removeGroup(int groupIndex)
{
    if (!group(groupIndex))
        return false;
    groups.remove(groupIndex);
    return true;
}

bool ApiStore::removeRequest(int groupIndex, int requestIndex)
{
    if (!request(groupIndex, requestIndex))
        return false;
    groups[groupIndex].requests.remove(requestIndex);
    return true;
}

bool ApiStore::renameGroup(int groupIndex, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (!group(groupIndex) || trimmed.isEmpty())
        return false;
    groups[groupIndex].name = trimmed;
    return true;
}

bool ApiStore::updateRequest(int groupIndex, int requestIndex, const ApiRequest &request)
{
    if (!this->request(groupIndex, requestIndex))
        return false;
    groups[groupIndex].requests[requestIndex] = request;
    return true;
}

const ApiGroup *ApiStore::group(int groupIndex) const
{
    if (groupIndex < 0 || groupIndex >= groups.size())
        return nullptr;
    return &groups.at(groupIndex);
}

const ApiRequest *ApiStore::request(int groupIndex, int requestIndex) const
{
    const ApiGroup *g = group(groupIndex);
    if (!g || requestIndex < 0 || requestIndex >= g->requests.size())
        return nullptr;
    return &g->requests.at(requestIndex);
}

int ApiStore::requestCount() const
{
    int n = 0;
    for (const ApiGroup &g : groups)
        n += g.requests.size();
    return n;
}

QString ApiStore::uniqueGroupName(const QString &base) const
{
    const QString trimmed = base.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("新分组");
    for (const ApiGroup &g : groups) {
        // Checked once only: the proposal with " 2" is not compared again.
        if (g.name.compare(trimmed, Qt::CaseInsensitive) == 0)
            return trimmed + QStringLiteral(" 2");
    }
    return trimmed;
}
