#pragma once

#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QVector>

#include <QJsonObject>

class QJsonValue;

namespace I18n {

// One source text with placeholders, compiled into an anchored expression.
struct TranslationPattern
{
    QString source;
    QString target;
    QRegularExpression regex;
    // The literal pieces between the placeholders, and the one the source ends with (empty when it
    // ends with a placeholder): a text lacking any of them cannot match, so the expression is
    // spared for it. Only a shortcut: the expression alone decides a match.
    QStringList literals;
    QString tail;

    bool mayMatch(const QString &text) const;
};

// The translation table of one language code.
struct Language
{
    QString code;
    QString name;
    // Every accepted "actions" member. A loaded file keeps its members in pendingActions until the
    // language is first looked up (ensureExact): the languages that are loaded but not in use cost
    // no table at start. A built-in file is not even parsed before that: only its header is read,
    // and pendingFile names the file whose "actions" are still to be read.
    QHash<QString, QString> exact;
    QJsonObject pendingActions;
    QString pendingFile;
    // Sources containing "%", most literal text first. Built on the first placeholder lookup of this
    // language (ensurePatterns), so languages that are loaded but never used cost no compiling;
    // each expression itself compiles on its first match.
    QVector<TranslationPattern> patterns;
    // Positions in patterns by the source's literal beginning: its first min(p, 2) characters
    // where p is the position of the first "%", or "#" when the source begins with "%".
    QHash<QString, QVector<int>> prefixIndex;

    void ensureExact() const;
    bool hasExact(const QString &text) const;
    void buildPatterns();
    // buildPatterns, unless it has run already.
    void ensurePatterns() const;
    // Null when the language has no translation for the text.
    QString lookup(const QString &text) const;
    QString lookupPattern(const QString &text) const;
    // The source whose exact translation is text (any of them when several share it); null when
    // none. The reverse table is built on first use.
    QString reverseLookup(const QString &text) const;

private:
    mutable bool m_patternsBuilt = false;
    mutable bool m_reverseBuilt = false;
    mutable QHash<QString, QString> m_reverse;
};

// Changes whenever a lookup could give another answer (a language switched or loaded): a pass
// may skip what it translated in the same epoch and what has not changed since.
int languageEpoch();
void bumpLanguageEpoch();

// Replaces every "%1".."%9" of text by the value of that number in one pass, so a value holding
// "%2" stays as it is; a placeholder without a value (or "%" not followed by 1..9) is kept.
QString fillPlaceholders(const QString &text, const QStringList &values);

// The "actions" object of a language file (empty when the file or its "actions" is unusable).
QJsonObject readActions(const QString &path);

// The header of a language file read without parsing its "actions": the raw JSON values of "type",
// "lang_type" and "name" (undefined when absent). False when the text is not one object whose
// members can be told apart; the caller then parses it as a whole.
struct LanguageHeader
{
    QJsonValue type{QJsonValue::Undefined};
    QJsonValue code{QJsonValue::Undefined};
    QJsonValue name{QJsonValue::Undefined};
};
bool scanLanguageHeader(const QByteArray &json, LanguageHeader *header);

// The text of one "actions" member: a string, or the first element of an array (a string, or an
// object's "value"); anything else is empty.
QString actionText(const QJsonValue &value);

} // namespace I18n
