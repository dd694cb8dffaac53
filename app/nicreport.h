#pragma once

#include "nicinfo.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// The adapter report of "--nic-list": indented UTF-8 JSON on standard output.

// The report text: "adapters", "backend" and, when the error is not empty, "error".
QByteArray nicReportJson(const QVector<NicInfo> &adapters, const QString &backend, const QString &error);

// Reads the adapters, writes the report; 1 when reading failed, else 0.
int printNicListJson();

// Writes the text as UTF-8 to standard output and flushes it; adds nothing.
void writeStdout(const QString &text);
