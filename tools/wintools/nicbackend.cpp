#include "nicbackend.h"

namespace NicBackend {

QString backendName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("netsh");
#else
    return QStringLiteral("iproute2");
#endif
}

QVector<NicInfo> readAdapters(QString *error)
{
    // The adapter query is not wired in yet: no adapters, and no failure either.
    if (error)
        error->clear();
    return {};
}

} // namespace NicBackend
