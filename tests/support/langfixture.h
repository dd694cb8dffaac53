#pragma once

// A language table for a test: written as a language file into dir and loaded, replacing the
// table of that code as a whole. Header-only, for tests that link cv_i18n.

#include "i18n.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace TestSupport {

inline bool loadLanguageFixture(const QTemporaryDir &dir, const QString &code, const QJsonObject &actions)
{
    const QJsonObject o{{"type", "corvale_lang"}, {"lang_type", code}, {"name", code}, {"actions", actions}};
    const QString path = dir.filePath(code + QStringLiteral(".lng"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QJsonDocument(o).toJson());
    f.close();
    return I18n::loadLanguageFile(path);
}

} // namespace TestSupport
