#include "payloadbuilder.h"

#include "hexutil.h"

namespace PayloadBuilder {

Payload build(const QString &text, bool hex, bool appendCrlf)
{
    Payload p;
    if (hex)
        p.bytes = UiKit::parseHex(text, &p.ok);
    else
        p.bytes = text.toUtf8();
    // A hex text that failed to parse stays empty: no CR LF of its own may go out in its place.
    if (appendCrlf && p.ok)
        p.bytes.append("\r\n", 2);
    return p;
}

QString invalidHexMessage()
{
    return QStringLiteral("HEX 数据格式无效，请使用如 01 03 00 00 00 0A 的格式。");
}

QString emptyPayloadMessage()
{
    return QStringLiteral("发送内容为空。");
}

} // namespace PayloadBuilder
