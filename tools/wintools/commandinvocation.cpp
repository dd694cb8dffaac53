#include "commandinvocation.h"

#include "diagcommands.h"

namespace CommandInvocation {

bool splitCommandLine(const QString &line, QStringList *parts)
{
    QStringList out;
    QString token;
    bool inQuotes = false;
    bool hasToken = false;
    for (const QChar c : line) {
        if (c == QLatin1Char('"')) {
            inQuotes = !inQuotes;
            hasToken = true;
        } else if ((c == QLatin1Char(' ') || c == QLatin1Char('\t')) && !inQuotes) {
            if (hasToken) {
                out << token;
                token.clear();
                hasToken = false;
            }
        } else {
            token += c;
            hasToken = true;
        }
    }
    if (inQuotes)
        return false;
    if (hasToken)
        out << token;
    *parts = out;
    return true;
}

Invocation build(const QString &line, bool shell)
{
    Invocation inv;
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty()) {
        inv.error = QStringLiteral("命令为空。");
        return inv;
    }
    if (shell) {
        const DiagCommands::Command c = DiagCommands::shellCommand(trimmed);
        inv.program = c.program;
        inv.arguments = c.arguments;
        inv.nativeArguments = c.nativeArguments;
        return inv;
    }
    QStringList parts;
    if (!splitCommandLine(trimmed, &parts)) {
        inv.error = QStringLiteral("引号未闭合，请检查命令。");
        return inv;
    }
    if (parts.isEmpty() || parts.first().isEmpty()) {
        inv.error = QStringLiteral("命令为空。");
        return inv;
    }
    inv.program = parts.takeFirst();
    inv.arguments = parts;
    return inv;
}

} // namespace CommandInvocation
