#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

// One saved request. headerNames and headerValues are parallel; only as many pairs count as the
// shorter list holds.
struct ApiRequest
{
    QString name;
    QString method = QStringLiteral("GET");
    QString url;
    int bodyType = 0; // 0 JSON, 1 Text, 2 Form: the index in the page's format box
    QString body;
    QStringList headerNames;
    QStringList headerValues;
};

struct ApiGroup
{
    QString name;
    QVector<ApiRequest> requests;
};

QJsonObject apiRequestToJson(const ApiRequest &request);
ApiRequest apiRequestFromJson(const QJsonObject &object);

// The user's request collection, kept in "api-groups.json". Access is by position; -1 means none.
// Editing never writes the file: the caller saves afterwards.
class ApiStore
{
public:
    ApiStore();

    static QString defaultFilePath();

    bool load();
    bool save();

    int addGroup(const QString &name);
    int addRequest(int groupIndex, const ApiRequest &request);
    bool removeGroup(int groupIndex);
    bool removeRequest(int groupIndex, int requestIndex);
    bool renameGroup(int groupIndex, const QString &name);
    bool updateRequest(int groupIndex, int requestIndex, const ApiRequest &request);

    // Valid until the next editing operation.
    const ApiGroup *group(int groupIndex) const;
    const ApiRequest *request(int groupIndex, int requestIndex) const;
    int requestCount() const;
    QString uniqueGroupName(const QString &base) const;

    const QString &filePath() const { return m_filePath; }

    // The last load found a file it could not use. That file is kept: the next save moves it
    // aside first instead of overwriting the user's requests with an empty collection.
    bool loadFailed() const { return m_keepBrokenFile; }
    // Where the unusable file was moved by the last save, empty when nothing was moved.
    const QString &movedAsidePath() const { return m_movedAsidePath; }

    QVector<ApiGroup> groups;

private:
    bool moveBrokenFileAside();

    QString m_filePath;
    bool m_keepBrokenFile = false;
    QString m_movedAsidePath;
};
