#include "uistate.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QSettings>

namespace UiState {

namespace {

#ifndef Q_OS_WIN
// The INI file keeps profiles, known hosts and request headers: only its owner may read it.
// Created before QSettings first writes, so the file never exists with wider permissions.
void restrictSettingsFile(const QString &path)
{
    if (path.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.exists() && f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.close();
    if (f.exists())
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
#endif

QSettings *createSettings()
{
    auto *s = new QSettings(QSettings::NativeFormat, QSettings::UserScope,
                            QStringLiteral("Corvale"), QStringLiteral("Corvale"));
#ifndef Q_OS_WIN
    restrictSettingsFile(s->fileName());
#endif
    return s;
}

} // namespace

QSettings &settings()
{
    // Lives until the process ends; never destroyed so late writers at exit stay safe.
    static QSettings *s = createSettings();
    return *s;
}

QString key(const QString &group, const QString &field)
{
    // Both placeholders are filled in one pass: a "%2" inside the group stays as it is.
    return QStringLiteral("ui/%1/%2").arg(group, field);
}

bool readBool(const QString &group, const QString &field, bool def)
{
    const QVariant v = settings().value(key(group, field));
    return v.isValid() ? v.toBool() : def;
}

int readInt(const QString &group, const QString &field, int def)
{
    const QVariant v = settings().value(key(group, field));
    return v.isValid() ? v.toInt() : def;
}

QString readString(const QString &group, const QString &field, const QString &def)
{
    const QVariant v = settings().value(key(group, field));
    return v.isValid() ? v.toString() : def;
}

QVariant readValue(const QString &group, const QString &field, const QVariant &def)
{
    return settings().value(key(group, field), def);
}

void writeValue(const QString &group, const QString &field, const QVariant &value)
{
    settings().setValue(key(group, field), value);
}

void sync()
{
    settings().sync();
#ifndef Q_OS_WIN
    // QSettings writes through a temporary file and renames it; keep the mode on the result.
    QFile::setPermissions(settings().fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
}

} // namespace UiState
