#pragma once

#include <QString>
#include <QVariant>

class QSettings;

// Typed access to the one settings store under keys "ui/<group>/<field>".
namespace UiState {

QSettings &settings();
QString key(const QString &group, const QString &field);

bool readBool(const QString &group, const QString &field, bool def);
int readInt(const QString &group, const QString &field, int def);
QString readString(const QString &group, const QString &field, const QString &def);
QVariant readValue(const QString &group, const QString &field, const QVariant &def);
void writeValue(const QString &group, const QString &field, const QVariant &value);
void sync();

} // namespace UiState
