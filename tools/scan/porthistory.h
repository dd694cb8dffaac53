#pragma once

#include <QString>
#include <QVector>

// One remembered port-test run.
struct PortHistoryEntry
{
    QString host;    // the run's host summary
    QString ports;   // the run's port summary
    QString targets; // the run's targets text; may be empty
    QString time;    // local start time, "MM-dd HH:mm"
    int total = 0;
    int open = 0;    // 0 until the run finishes or stops
};

// The history's key and stored form (a compact JSON array of {"h","p","d","t","n","o"}).
namespace PortHistory {

constexpr int MaxEntries = 20;

// "t:" and the targets text when there is one, else "h:", the host in lower case, "|", the ports.
// Entries with the same key are the same run.
QString key(const QString &host, const QString &ports, const QString &targets);
QString key(const PortHistoryEntry &entry);

QString toJson(const QVector<PortHistoryEntry> &entries);
// Entries in stored order; text that is not a JSON array gives none, elements without "h" or
// "p" and repeated keys are skipped, at most MaxEntries are read.
QVector<PortHistoryEntry> fromJson(const QString &text);

} // namespace PortHistory
