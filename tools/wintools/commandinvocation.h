#pragma once

#include <QString>
#include <QStringList>

// How a line typed into the command page becomes a program and its arguments. QtCore only.
namespace CommandInvocation {

// Splits at blanks and tabs outside double quotes. A quote toggles quoting and is dropped, so
// "" gives an empty argument and a"b c" gives one argument; there are no escapes. false on an
// unclosed quote.
bool splitCommandLine(const QString &line, QStringList *parts);

struct Invocation
{
    QString program;
    QStringList arguments;
    QString nativeArguments; // Windows shell mode: the line for cmd.exe as typed
    QString error;  // Chinese source text; empty on success
    bool ok() const { return error.isEmpty(); }
};

// Through the system shell when shell is set, else split into program and arguments; an empty
// program name ("" x) counts as an empty command.
Invocation build(const QString &line, bool shell);

} // namespace CommandInvocation
