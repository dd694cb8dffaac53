#include "niclistreader.h"

#include "nicbackend.h"

NicListReader::NicListReader(const QString &preferredId, QObject *parent)
    : QObject(parent)
    , preferredId(preferredId)
{
}

void NicListReader::read()
{
    QString error;
    const QVector<NicInfo> list = NicBackend::readAdapters(&error);
    emit finished(list, error, preferredId);
}
