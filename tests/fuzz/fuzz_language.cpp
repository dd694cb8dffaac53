// The language-file loader under arbitrary file contents: a file it accepts translates each of its
// plain texts to what the file says, and any text at all looks up without trouble (the placeholder
// patterns are compiled from the file, so their expressions are the peer input here).
#include "fuzzsupport.h"
#include "i18n.h"
#include "language.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

FUZZ_QT_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int loaded = 0;
    // Every accepted file stays registered under its code; start afresh now and then so the
    // registry does not grow for the whole run.
    if (loaded > 500) {
        I18n::loadLanguages();
        loaded = 0;
    }
    const QString path = QDir::tempPath() + QStringLiteral("/cv-fuzz-language-%1.lng").arg(QCoreApplication::applicationPid());
    {
        QFile f(path);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const bool ok = I18n::loadLanguageFile(path);
    QFile::remove(path);
    if (!ok)
        return 0;
    ++loaded;

    // The loader reads in text mode, which drops every carriage return.
    const QByteArray text = QByteArray(reinterpret_cast<const char *>(data), int(size)).replace('\r', QByteArray());
    const QJsonObject root = QJsonDocument::fromJson(text).object();
    const QString code = root.value(QStringLiteral("lang_type")).toString().trimmed();
    FUZZ_CHECK(!code.isEmpty());
    const QJsonObject actions = root.value(QStringLiteral("actions")).toObject();
    int n = 0;
    for (auto it = actions.constBegin(); it != actions.constEnd() && n < 64; ++it, ++n) {
        const QString text = I18n::actionText(it.value());
        if (it.key().isEmpty() || text.isEmpty())
            continue;
        FUZZ_CHECK(I18n::translate(it.key(), code) == text);
        // Texts built like the sources, with placeholders filled in, go through the patterns.
        QString filled = it.key();
        filled.replace(QStringLiteral("%1"), QStringLiteral("42")).replace(QStringLiteral("%2"), it.key().left(3));
        I18n::translate(filled, code);
        I18n::translate(text, code);
    }
    return 0;
}
