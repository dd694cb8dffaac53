#include "jsonreindent.h"

#include <cstring>
#include <vector>

namespace {

constexpr int kMaxDepth = 1024;
constexpr int kIndent = 4;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHex(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// One pass that checks the grammar and writes the layout at the same time; the tokens themselves
// are copied byte for byte.
class Reindenter
{
public:
    Reindenter(const QByteArray &json, int maxOutput)
        : m_p(json.constData()), m_end(json.constData() + json.size()), m_limit(maxOutput)
    {
        m_out.reserve(maxOutput >= 0 ? qMin(maxOutput, json.size() * 2) : json.size() + json.size() / 2);
        m_newline.fill(' ', 1 + kIndent * kMaxDepth);
        m_newline[0] = '\n';
    }

    bool run()
    {
        // A byte-order mark is not part of the text.
        if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0)
            m_p += 3;
        enum Expect { Value, Key, Colon, CommaOrClose, End } expect = Value;
        for (;;) {
            skipBlanks();
            if (m_p == m_end)
                return expect == End;
            const char c = *m_p;
            switch (expect) {
            case End:
                return false;
            case Colon:
                if (c != ':')
                    return false;
                ++m_p;
                write(": ", 2);
                expect = Value;
                break;
            case Key:
                if (c != '"' || !string())
                    return false;
                expect = Colon;
                break;
            case CommaOrClose:
                if (c == ',') {
                    ++m_p;
                    write(",", 1);
                    newline();
                    expect = m_stack.back() == '{' ? Key : Value;
                } else if (c == (m_stack.back() == '{' ? '}' : ']')) {
                    ++m_p;
                    m_stack.pop_back();
                    newline();
                    write(&c, 1);
                    expect = m_stack.empty() ? End : CommaOrClose;
                } else {
                    return false;
                }
                break;
            case Value:
                if (c == '{' || c == '[') {
                    if (m_stack.size() >= size_t(kMaxDepth))
                        return false;
                    const char close = c == '{' ? '}' : ']';
                    ++m_p;
                    skipBlanks();
                    if (m_p < m_end && *m_p == close) {
                        ++m_p;
                        const char pair[2] = {c, close};
                        write(pair, 2);
                    } else {
                        m_stack.push_back(c);
                        write(&c, 1);
                        newline();
                        expect = c == '{' ? Key : Value;
                        break;
                    }
                } else if (!(c == '"' ? string() : c == '-' || isDigit(c) ? number() : literal())) {
                    return false;
                }
                expect = m_stack.empty() ? End : CommaOrClose;
                break;
            }
        }
    }

    QByteArray take() { return std::move(m_out); }
    bool truncated() const { return m_stopped; }

private:
    void skipBlanks()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    void write(const char *s, int n)
    {
        if (m_stopped)
            return;
        if (m_limit >= 0 && m_out.size() + n > m_limit) {
            m_stopped = true;
            // Keep whole lines only: what is there ends a line when a new line was to start.
            if (s[0] != '\n') {
                const int lastLine = m_out.lastIndexOf('\n');
                m_out.truncate(lastLine < 0 ? 0 : lastLine);
            }
            return;
        }
        m_out.append(s, n);
    }

    void newline() { write(m_newline.constData(), 1 + kIndent * int(m_stack.size())); }

    bool string()
    {
        const char *start = m_p++;
        while (m_p < m_end) {
            const auto ch = static_cast<unsigned char>(*m_p);
            if (ch == '"') {
                ++m_p;
                write(start, int(m_p - start));
                return true;
            }
            if (ch < 0x20)
                return false;
            if (ch == '\\') {
                if (++m_p == m_end)
                    return false;
                if (*m_p == 'u') {
                    if (m_end - m_p < 5 || !isHex(m_p[1]) || !isHex(m_p[2]) || !isHex(m_p[3]) || !isHex(m_p[4]))
                        return false;
                    m_p += 4;
                } else if (!std::strchr("\"\\/bfnrt", *m_p)) {
                    return false;
                }
            }
            ++m_p;
        }
        return false;
    }

    bool digits()
    {
        if (m_p == m_end || !isDigit(*m_p))
            return false;
        while (m_p < m_end && isDigit(*m_p))
            ++m_p;
        return true;
    }

    bool number()
    {
        const char *start = m_p;
        if (*m_p == '-')
            ++m_p;
        if (m_p < m_end && *m_p == '0')
            ++m_p;
        else if (!digits())
            return false;
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            if (!digits())
                return false;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (!digits())
                return false;
        }
        write(start, int(m_p - start));
        return true;
    }

    bool literal()
    {
        for (const char *word : {"true", "false", "null"}) {
            const auto n = std::strlen(word);
            if (size_t(m_end - m_p) >= n && std::memcmp(m_p, word, n) == 0) {
                write(m_p, int(n));
                m_p += n;
                return true;
            }
        }
        return false;
    }

    const char *m_p;
    const char *m_end;
    int m_limit;
    bool m_stopped = false;
    QByteArray m_out;
    QByteArray m_newline;
    std::vector<char> m_stack;
};

} // namespace

QByteArray reindentJson(const QByteArray &json, bool *ok, int maxOutput, bool *truncated)
{
    Reindenter r(json, maxOutput);
    const bool good = r.run();
    if (ok)
        *ok = good;
    if (truncated)
        *truncated = good && r.truncated();
    return good ? r.take() : json;
}
