#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

// One network adapter as the adapter reader reports it; copied by value.
struct NicInfo
{
    QString id;
    QString device;
    QString name;
    QString type;
    QString mac;
    bool up = false;
    bool dhcp = false;
    bool enabled = true;
    bool editable = false;
    QString ip;
    QString mask;
    QString gateway;
    QStringList dns;
};

Q_DECLARE_METATYPE(NicInfo)
