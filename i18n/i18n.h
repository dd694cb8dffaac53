#pragma once

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

class QComboBox;
class QObject;
class QTableWidgetItem;
class QWidget;

// Chinese source texts are the keys of their translations; widgets are translated in place.
namespace I18n {

// Dynamic property keys. A key K stores the source text in "K" "Src" and the last translation that
// was set in "K" "Last"; combo items, tabs and header columns append their index to the key.
inline constexpr char TextKey[] = "cvI18nText";
inline constexpr char ToolTipKey[] = "cvI18nToolTip";
inline constexpr char WindowTitleKey[] = "cvI18nWindowTitle";
inline constexpr char GroupTitleKey[] = "cvI18nGroupTitle";
inline constexpr char PlaceholderKey[] = "cvI18nPlaceholder";
inline constexpr char ComboKey[] = "cvI18nCombo";
inline constexpr char TabKey[] = "cvI18nTab";
inline constexpr char HeaderKey[] = "cvI18nHeader";
inline constexpr char TreeHeaderKey[] = "cvI18nTreeHeader";
// A fixed, untranslated end of a window title (the version suffix).
inline constexpr char WindowTitleSuffixProperty[] = "cvI18nWindowTitleSuffix";
// true on a combo box whose items must keep their texts (the language chooser).
inline constexpr char SkipProperty[] = "cvI18nSkip";
// Table cells keep their source and last translation in item data instead of properties.
inline constexpr int SourceRole = 0x0100 + 201; // Qt::UserRole + 201
inline constexpr int LastRole = 0x0100 + 202;   // Qt::UserRole + 202
// The language epoch in which the cell was last looked up, so a pass skips cells it has seen.
inline constexpr int EpochRole = 0x0100 + 203;  // Qt::UserRole + 203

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
// The translation of source, recorded under key on the widget so later passes and language
// switches retranslate it in place. A text that is already a translation in the current language
// (or its English fallback) is taken back to its Chinese source first.
QString trTagged(QObject *widget, const QString &source, const char *key);
// The same for a table cell: source and translation go to the item's SourceRole and LastRole.
QString trCell(QTableWidgetItem *item, const QString &source);
// The Chinese source of a text that is an exact translation in the current language or in
// English; the text itself when it is none.
QString sourceOf(const QString &text);
QString trWindowTitle(QWidget *widget, const QString &source);
QString trProperty(QObject *widget, const char *key, const QString &current);
// Sets a combo item's text and lets the box size itself to it again: a box keeps the size its
// items had when it was first shown, so a translated item would otherwise be cut.
void setComboItemText(QComboBox *combo, int index, const QString &text);
// Widens a combo box to its translated items, or a button with a least width of the page's own to
// its text, never below what the page asked; a polished widget only (the style sheet sets sizes).
// Called when such a widget is shown and on every retranslation pass.
void fitWidthToText(QWidget *widget);
void translateWidget(QWidget *widget);
void translateWidgetTree(QWidget *widget);
void retranslateAll();

} // namespace I18n
