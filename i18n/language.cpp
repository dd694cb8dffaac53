#include "language.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cstring>

namespace I18n {

namespace {

const QString &hashKey()
{
    static const QString key = QStringLiteral("#");
    return key;
}

QString fillTarget(const TranslationPattern &p, const QRegularExpressionMatch &m)
{
    if (!p.target.contains(QLatin1Char('%')))
        return p.target;
    // Groups are numbered by where the placeholders stand in the source, not by their digits.
    QStringList values;
    const int groups = qMin(9, p.regex.captureCount());
    for (int j = 1; j <= groups; ++j)
        values << m.captured(j);
    return fillPlaceholders(p.target, values);
}

} // namespace

QString fillPlaceholders(const QString &text, const QStringList &values)
{
    QString out;
    out.reserve(text.size());
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('%') && i + 1 < n) {
            const int digit = text.at(i + 1).unicode() - '0';
            if (digit >= 1 && digit <= 9 && digit <= values.size()) {
                out += values.at(digit - 1);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

void Language::ensureExact() const
{
    auto *self = const_cast<Language *>(this);
    if (!pendingFile.isEmpty()) {
        self->pendingActions = readActions(pendingFile);
        self->pendingFile.clear();
    }
    if (pendingActions.isEmpty())
        return;
    const QJsonObject actions = self->pendingActions;
    self->pendingActions = QJsonObject();
    self->exact.reserve(exact.size() + actions.size());
    for (auto it = actions.constBegin(); it != actions.constEnd(); ++it) {
        const QString text = actionText(it.value());
        if (!it.key().isEmpty() && !text.isEmpty())
            self->exact.insert(it.key(), text);
    }
}

bool Language::hasExact(const QString &text) const
{
    ensureExact();
    return exact.contains(text);
}

void Language::ensurePatterns() const
{
    if (!m_patternsBuilt)
        const_cast<Language *>(this)->buildPatterns();
}

void Language::buildPatterns()
{
    ensureExact();
    m_patternsBuilt = true;
    patterns.clear();
    prefixIndex.clear();
    static const QRegularExpression placeholder(QStringLiteral("(%[1-9])"));
    for (auto it = exact.cbegin(); it != exact.cend(); ++it) {
        const QString &src = it.key();
        if (!src.contains(QLatin1Char('%')))
            continue;
        QString expr;
        QStringList literals;
        int last = 0;
        QRegularExpressionMatchIterator mi = placeholder.globalMatch(src);
        while (mi.hasNext()) {
            const QRegularExpressionMatch m = mi.next();
            const QString piece = src.mid(last, m.capturedStart() - last);
            expr += QRegularExpression::escape(piece);
            expr += QStringLiteral("(.*?)");
            if (!piece.isEmpty())
                literals << piece;
            last = m.capturedEnd();
        }
        const QString tail = src.mid(last);
        expr += QRegularExpression::escape(tail);
        if (!tail.isEmpty())
            literals << tail;
        // Anchored at the very end: "$" would also accept a trailing line break and drop it. The
        // pieces are escaped, so the expression is always valid; it compiles when first matched.
        const QRegularExpression re(QLatin1Char('^') + expr + QStringLiteral("\\z"));
        patterns.append({src, it.value(), re, literals, tail});
    }
    // Most specific first: the most literal text, so "%1 组 / 1 接口" (one request) wins over
    // "%1 组 / %2 接口"; then the longer source, then by text so that every run orders them alike.
    auto literalLength = [](const TranslationPattern &p) {
        int n = 0;
        for (const QString &piece : p.literals)
            n += piece.size();
        return n;
    };
    std::sort(patterns.begin(), patterns.end(),
              [&literalLength](const TranslationPattern &a, const TranslationPattern &b) {
                  const int la = literalLength(a), lb = literalLength(b);
                  if (la != lb)
                      return la > lb;
                  if (a.source.size() != b.source.size())
                      return a.source.size() > b.source.size();
                  return a.source < b.source;
              });
    for (int i = 0; i < patterns.size(); ++i) {
        const QString &src = patterns.at(i).source;
        const int p = src.indexOf(QLatin1Char('%'));
        prefixIndex[p == 0 ? hashKey() : src.left(qMin(p, 2))].append(i);
    }
}

bool TranslationPattern::mayMatch(const QString &text) const
{
    if (!tail.isEmpty() && !text.endsWith(tail))
        return false;
    for (const QString &piece : literals) {
        if (!text.contains(piece))
            return false;
    }
    return true;
}

QString Language::lookup(const QString &text) const
{
    ensureExact();
    const auto it = exact.constFind(text);
    if (it != exact.cend())
        return it.value();
    return lookupPattern(text);
}

QString Language::lookupPattern(const QString &text) const
{
    ensurePatterns();
    if (patterns.isEmpty())
        return QString();
    auto tryList = [&](const QVector<int> &list, QString *out) {
        for (int i : list) {
            const TranslationPattern &p = patterns.at(i);
            if (!p.mayMatch(text) || !p.regex.isValid())
                continue;
            const QRegularExpressionMatch m = p.regex.match(text);
            if (m.hasMatch()) {
                *out = fillTarget(p, m);
                return true;
            }
        }
        return false;
    };
    QString out;
    const QString first2 = text.left(2);
    auto it = prefixIndex.constFind(first2);
    if (it != prefixIndex.cend() && tryList(it.value(), &out))
        return out;
    if (text.size() >= 2) {
        it = prefixIndex.constFind(text.left(1));
        if (it != prefixIndex.cend() && tryList(it.value(), &out))
            return out;
    }
    // A pattern with a literal beginning can only match a text that begins with it, and all of
    // those were candidates above; what the full scan could still find are the sources that begin
    // with a placeholder, in the same most-specific-first order.
    if (first2 == hashKey() || (text.size() >= 2 && text.at(0) == QLatin1Char('#')))
        return QString(); // their list was just tried
    it = prefixIndex.constFind(hashKey());
    if (it != prefixIndex.cend() && tryList(it.value(), &out))
        return out;
    return QString();
}

QString Language::reverseLookup(const QString &text) const
{
    if (!m_reverseBuilt) {
        ensureExact();
        m_reverseBuilt = true;
        m_reverse.reserve(exact.size());
        for (auto it = exact.cbegin(); it != exact.cend(); ++it) {
            if (it.value() != it.key())
                m_reverse.insert(it.value(), it.key());
        }
    }
    return m_reverse.value(text);
}

namespace {
int g_epoch = 0;
} // namespace

int languageEpoch()
{
    return g_epoch;
}

void bumpLanguageEpoch()
{
    ++g_epoch;
}

QJsonObject readActions(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("actions")).toObject();
}

namespace {

// A cursor over JSON text that steps over values without building them.
struct JsonCursor
{
    const char *p;
    const char *end;

    void skipSpace()
    {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    }
    // A string token, quotes included; false when it is not closed.
    bool string(const char **begin)
    {
        if (p >= end || *p != '"')
            return false;
        *begin = p++;
        for (;;) {
            const auto *quote = static_cast<const char *>(std::memchr(p, '"', size_t(end - p)));
            if (!quote)
                return false;
            // Escaped when an odd number of backslashes stands before it.
            int backslashes = 0;
            for (const char *b = quote - 1; b >= p && *b == '\\'; --b)
                ++backslashes;
            p = quote + 1;
            if (backslashes % 2 == 0)
                return true;
        }
    }
    // Any value: strings are stepped over whole, so brackets inside them do not count.
    bool skipValue()
    {
        int depth = 0;
        const char *ignored = nullptr;
        do {
            skipSpace();
            if (p >= end)
                return false;
            const char c = *p;
            if (c == '"') {
                if (!string(&ignored))
                    return false;
            } else if (c == '{' || c == '[') {
                ++depth;
                ++p;
            } else if (c == '}' || c == ']') {
                if (--depth < 0)
                    return false;
                ++p;
            } else if (c == ',' || c == ':') {
                if (depth == 0)
                    return false;
                ++p;
            } else {
                // A number or literal runs to the next delimiter; its characters need no care here.
                const char *start = p;
                while (p < end && *p && !std::strchr(",:{}[]\" \t\r\n", *p))
                    ++p;
                if (p == start)
                    return false; // a stray character: left to the full parse

            }
        } while (depth > 0);
        return true;
    }
};

QJsonValue decodeValue(const char *begin, const char *end)
{
    const QByteArray array = '[' + QByteArray(begin, int(end - begin)) + ']';
    return QJsonDocument::fromJson(array).array().at(0);
}

} // namespace

bool scanLanguageHeader(const QByteArray &json, LanguageHeader *header)
{
    JsonCursor c{json.constData(), json.constData() + json.size()};
    c.skipSpace();
    if (c.p >= c.end || *c.p != '{')
        return false;
    ++c.p;
    for (;;) {
        c.skipSpace();
        const char *key = nullptr;
        if (!c.string(&key))
            return false;
        const QByteArray name(key + 1, int(c.p - key - 2));
        c.skipSpace();
        if (c.p >= c.end || *c.p != ':')
            return false;
        ++c.p;
        c.skipSpace();
        const char *value = c.p;
        if (!c.skipValue())
            return false;
        if (name == "type")
            header->type = decodeValue(value, c.p);
        else if (name == "lang_type")
            header->code = decodeValue(value, c.p);
        else if (name == "name")
            header->name = decodeValue(value, c.p);
        c.skipSpace();
        if (c.p < c.end && *c.p == ',') {
            ++c.p;
            continue;
        }
        if (c.p >= c.end || *c.p != '}')
            return false;
        ++c.p;
        c.skipSpace();
        return c.p == c.end;
    }
}

QString actionText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        const QJsonValue first = array.isEmpty() ? QJsonValue() : array.at(0);
        if (first.isString())
            return first.toString();
        if (first.isObject()) {
            const QJsonValue v = first.toObject().value(QStringLiteral("value"));
            return v.isString() ? v.toString() : QString();
        }
    }
    return QString();
}

} // namespace I18n
