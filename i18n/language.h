#pragma once

#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QVector>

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
    QHash<QString, QString> exact;
    // Sources containing "%", longest first.
    QVector<TranslationPattern> patterns;
    // Positions in patterns by the source's literal beginning: its first min(p, 2) characters
    // where p is the position of the first "%", or "#" when the source begins with "%".
    QHash<QString, QVector<int>> prefixIndex;

    void buildPatterns();
    // Null when the language has no translation for the text.
    QString lookup(const QString &text) const;
    QString lookupPattern(const QString &text) const;
};

// The text of one "actions" member: a string, or the first element of an array (a string, or an
// object's "value"); anything else is empty.
QString actionText(const QJsonValue &value);

} // namespace I18n
