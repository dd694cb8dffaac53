#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// One tool of the sidebar. The English fields travel with the record; the interface shows the
// Chinese source texts through the translation layer.
struct ToolInfo
{
    QString id;
    QString name;
    QString nameEn;
    QString description;
    QString descriptionEn;
    QString badge;
    int icon = 0;
    bool dividerBefore = false;
};

const QVector<ToolInfo> &toolCatalog();
// The caller checks 0 <= index < toolCount() first.
const ToolInfo &toolId(int index);
int toolCount();
QStringList defaultVisibleTools();
QString appVersionSuffix();
