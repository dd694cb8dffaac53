#pragma once

#include <QByteArray>
#include <QString>

// The bytes a socket page sends from its payload editor: the typed text as UTF-8, or the typed hex
// digits as bytes, optionally followed by CR LF. Shared by the TCP and UDP pages; QtCore only.
namespace PayloadBuilder {

struct Payload
{
    QByteArray bytes;
    bool ok = true; // false: the hex text did not parse, nothing may be sent
};

Payload build(const QString &text, bool hex, bool appendCrlf);

// The log texts a page writes when a payload cannot be sent (Chinese sources, translated by the log).
QString invalidHexMessage();
QString emptyPayloadMessage();

} // namespace PayloadBuilder
