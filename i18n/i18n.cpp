// Placeholder until the language registry lands: every text shows as its Chinese source.
#include "i18n.h"

#include <QObject>
#include <QWidget>

namespace I18n {

void loadLanguages() {}
bool loadLanguageFile(const QString &) { return false; }
QString translate(const QString &text, const QString &) { return text; }
QString tr(const QString &text) { return text; }
QString pick(const QString &zh, const QString &) { return zh; }
QStringList supportedLanguageCodes()
{
    return {"en", "it_IT", "fr_FR", "ru_RU", "es_ES", "ja_JP", "de_DE", "zh_CN", "zh_TW"};
}
QString normalizeLanguageCode(const QString &text) { return text; }
QString resolveLanguage(const QString &setting) { return setting; }
QVector<QPair<QString, QString>> languageChoices() { return {}; }
QString languageSetting() { return QStringLiteral("system"); }
QString currentLanguage() { return QStringLiteral("zh_CN"); }
void init() {}
void setLanguage(const QString &, bool) {}
void installQtTranslators() {}
QString qtTranslationSuffix(const QString &) { return QString(); }
QString trTagged(QObject *, const QString &source, const char *) { return source; }
QString trWindowTitle(QWidget *, const QString &source) { return source; }
QString trProperty(QObject *, const char *, const QString &current) { return current; }
void translateWidget(QWidget *) {}
void translateWidgetTree(QWidget *) {}
void retranslateAll() {}

} // namespace I18n
