#pragma once

#include "nicinfo.h"

#include <QString>
#include <QVector>

// Reads the computer's network adapters. Free functions without state; an error argument may be
// null, in which case nothing is written there.
namespace NicBackend {

// The tool that reads and changes adapter settings on this platform.
QString backendName();

// Synchronous; an empty list with the error set when reading failed.
QVector<NicInfo> readAdapters(QString *error = nullptr);

} // namespace NicBackend
