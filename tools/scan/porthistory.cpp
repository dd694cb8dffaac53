#include "porthistory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace PortHistory {

QString key(const QString &host, const QString &ports, const QString &targets)
{
    if (!targets.isEmpty())
        return QStringLiteral("t:") + targets;
    return QStringLiteral("h:") + host.toLower() + QLatin1Char('|') + ports;
}

QString key(const PortHistoryEntry &entry)
{
    return key(entry.host, entry.ports, entry.targets);
}

QString toJson(const QVector<PortHistoryEntry> &entries)
{
    QJsonArray array;
    for (const PortHistoryEntry &e : entries) {
        QJsonObject o;
        o.insert(QStringLiteral("h"), e.host);
        o.insert(QStringLiteral("p"), e.ports);
        if (!e.targets.isEmpty())
            o.insert(QStringLiteral("d"), e.targets);
        o.insert(QStringLiteral("t"), e.time);
        o.insert(QStringLiteral("n"), e.total);
        o.insert(QStringLiteral("o"), e.open);
        array.append(o);
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QVector<PortHistoryEntry> fromJson(const QString &text)
{
    QVector<PortHistoryEntry> entries;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isArray())
        return entries;
    QSet<QString> keys;
    const QJsonArray array = doc.array();
    for (const QJsonValue &v : array) {
        if (entries.size() >= MaxEntries)
            break;
        const QJsonObject o = v.toObject();
        PortHistoryEntry e;
        e.host = o.value(QStringLiteral("h")).toString().trimmed();
        e.ports = o.value(QStringLiteral("p")).toString().trimmed();
        e.targets = o.value(QStringLiteral("d")).toString().trimmed();
        e.time = o.value(QStringLiteral("t")).toString();
        e.total = o.value(QStringLiteral("n")).toInt();
        e.open = o.value(QStringLiteral("o")).toInt();
        // An entry without host or ports could neither be shown nor used again.
        if (e.host.isEmpty() || e.ports.isEmpty())
            continue;
        const QString k = key(e);
        if (keys.contains(k))
            continue;
        keys.insert(k);
        entries.append(e);
    }
    return entries;
}

} // namespace PortHistory
