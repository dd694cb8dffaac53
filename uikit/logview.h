#pragma once

#include <QByteArray>
#include <QString>
#include <QTextCharFormat>
#include <QTextEdit>
#include <QVector>

namespace UiKit {

// The kind of a log line; each has its tag and tag colour.
enum class LogKind : int {
    TX = 0,
    RX = 1,
    OK = 2,
    ERR = 3,
    WARN = 4,
    INFO = 5,
    SYS = 6,
    OUT = 7,
    CMD = 8,
};

// "TX", "RX", ... ; empty for a value outside the enum.
QString logKindTag(LogKind kind);
// "#60a5fa", ... ; empty for a value outside the enum.
QString logKindColor(LogKind kind);

// The dark, read-only log of a page: "HH:mm:ss.zzz  TAG  text" lines, optional hex dumps,
// separators. Every entry is one paragraph (block) of the document, so the cap below counts and
// trims entries, and an append only lays out the new entry.
//
// Translated or not is decided by the function you call:
//
//   * append, appendWithDump, appendSeparator take a CHINESE SOURCE TEXT of the program's own
//     (a message with its %1.. already filled in) and translate it with I18n::tr when written.
//   * appendRaw, appendRawWithDump write the text exactly as given. Use them for anything that
//     came from outside the program: payloads and text from a peer, a child process's output,
//     file contents, and text that is already translated. Peer data must never go through the
//     translation tables (a peer could otherwise make the log show another text).
//
// Nothing here is interpreted as markup: "<b>" shows as the four characters. A line feed in the
// text continues the same entry on a new line under one time stamp.
class LogView : public QTextEdit
{
    Q_OBJECT

public:
    static constexpr int MaxBlocks = 3000;  // above this many entries ...
    static constexpr int TrimBlocks = 200;  // ... this many are dropped from the top at once
    static constexpr int FollowSlack = 8;   // scroll-bar units from the bottom that still follow

    explicit LogView(QWidget *parent = nullptr);

    // The program's own messages (translated).
    void append(LogKind kind, const QString &sourceText);
    void appendWithDump(LogKind kind, const QString &sourceText, const QByteArray &bytes);
    // A rule "──── text ────"; a text whose translation is empty gives a dotted rule.
    void appendSeparator(const QString &sourceText);

    // Outside text (never translated).
    void appendRaw(LogKind kind, const QString &text);
    void appendRawWithDump(LogKind kind, const QString &text, const QByteArray &bytes);

    void appendBlankLine();
    void clear();

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Memo
    {
        bool follow = false;
    };

    Memo remember() const;
    void finish(const Memo &memo);
    QTextCursor beginEntry(const QTextBlockFormat &format);
    void writeLine(LogKind kind, const QString &text);
    void writeDump(const QByteArray &bytes);
    void trim();

    QTextCharFormat m_timeFormat;
    QTextCharFormat m_textFormat;
    QTextCharFormat m_dumpFormat;
    QTextCharFormat m_ruleFormat;
    QVector<QTextCharFormat> m_tagFormats;  // indexed by LogKind
    bool m_empty = true;                    // the document's first block is still unused
    bool m_stick = true;                    // keep the view at the bottom when the range grows
};

} // namespace UiKit
