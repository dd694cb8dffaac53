// Prints the tool names and badges of the catalogue as a JSON array: the page header shows them
// through the tagged translation, so they are keys of the language files.
#include "toolcatalog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cstdio>

int main()
{
    QJsonArray texts;
    for (const ToolInfo &t : toolCatalog()) {
        texts.append(t.name);
        texts.append(t.description);
        texts.append(t.badge);
    }
    const QByteArray out = QJsonDocument(texts).toJson(QJsonDocument::Compact);
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}
