#pragma once

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

class QObject;
class QWidget;

// Chinese source texts are the keys of their translations; widgets are translated in place.
namespace I18n {

// Lookup
void loadLanguages();
bool loadLanguageFile(const QString &path);
QString translate(const QString &text, const QString &code);
QString tr(const QString &text);
QString pick(const QString &zh, const QString &en);
QStringList supportedLanguageCodes();
QString normalizeLanguageCode(const QString &text);
QString resolveLanguage(const QString &setting);
QVector<QPair<QString, QString>> languageChoices();
QString languageSetting();
QString currentLanguage();

// In-place retranslation
void init();
void setLanguage(const QString &code, bool persist);
void installQtTranslators();
QString qtTranslationSuffix(const QString &code);
QString trTagged(QObject *widget, const QString &source, const char *key);
QString trWindowTitle(QWidget *widget, const QString &source);
QString trProperty(QObject *widget, const char *key, const QString &current);
void translateWidget(QWidget *widget);
void translateWidgetTree(QWidget *widget);
void retranslateAll();

} // namespace I18n
