#include "nicreport.h"

#include "nicbackend.h"
#include "startup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

QJsonObject adapterObject(const NicInfo &nic)
{
    // QJsonObject keeps its keys sorted, which is the order the report promises.
    QJsonObject o;
    o.insert(QStringLiteral("id"), nic.id);
    o.insert(QStringLiteral("device"), nic.device);
    o.insert(QStringLiteral("name"), nic.name);
    o.insert(QStringLiteral("type"), nic.type);
    o.insert(QStringLiteral("mac"), nic.mac);
    o.insert(QStringLiteral("up"), nic.up);
    o.insert(QStringLiteral("dhcp"), nic.dhcp);
    o.insert(QStringLiteral("enabled"), nic.enabled);
    o.insert(QStringLiteral("editable"), nic.editable);
    o.insert(QStringLiteral("ip"), nic.ip);
    o.insert(QStringLiteral("mask"), nic.mask);
    o.insert(QStringLiteral("gateway"), nic.gateway);
    o.insert(QStringLiteral("dns"), QJsonArray::fromStringList(nic.dns));
    return o;
}

} // namespace

QByteArray nicReportJson(const QVector<NicInfo> &adapters, const QString &backend, const QString &error)
{
    QJsonArray list;
    for (const NicInfo &nic : adapters)
        list.append(adapterObject(nic));
    QJsonObject root;
    root.insert(QStringLiteral("backend"), backend);
    root.insert(QStringLiteral("adapters"), list);
    if (!error.isEmpty())
        root.insert(QStringLiteral("error"), error);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

int printNicListJson()
{
    QString error;
    const QVector<NicInfo> adapters = NicBackend::readAdapters(&error);
    writeStdout(QString::fromUtf8(nicReportJson(adapters, NicBackend::backendName(), error)));
    return error.isEmpty() ? 0 : 1;
}

void writeStdout(const QString &text)
{
    Platform::prepareUtf8Stdout();
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}
