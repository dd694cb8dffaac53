#pragma once

#include "nicinfo.h"

#include <QObject>
#include <QString>
#include <QVector>

// Reads the adapter list once on the thread it lives on and hands the result back by signal.
// The adapter page creates one per refresh, moves it to a thread of its own and never calls it
// after the thread has started.
class NicListReader : public QObject
{
    Q_OBJECT

public:
    explicit NicListReader(const QString &preferredId, QObject *parent = nullptr);

public slots:
    void read();

signals:
    void finished(const QVector<NicInfo> &list, const QString &error, const QString &preferredId);

private:
    QString preferredId;
};
