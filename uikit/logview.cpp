#include "logview.h"

#include "hexutil.h"
#include "i18n.h"

#include <QScrollBar>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTime>

namespace UiKit {

namespace {

struct KindInfo
{
    const char *tag;
    const char *color;
};

constexpr KindInfo kKinds[] = {
    {"TX", "#60a5fa"},  {"RX", "#34d399"},   {"OK", "#4ade80"},
    {"ERR", "#f87171"}, {"WARN", "#fbbf24"}, {"INFO", "#a5b4fc"},
    {"SYS", "#c084fc"}, {"OUT", "#e2e8f0"},  {"CMD", "#7dd3fc"},
};
constexpr int kKindCount = int(sizeof(kKinds) / sizeof(kKinds[0]));

const KindInfo *kindInfo(LogKind kind)
{
    const int i = static_cast<int>(kind);
    return (i >= 0 && i < kKindCount) ? &kKinds[i] : nullptr;
}

QTextCharFormat colored(const char *color)
{
    QTextCharFormat f;
    f.setForeground(QColor(QLatin1String(color)));
    return f;
}

// Text goes in as characters, never as markup. A line feed continues the entry on a new line of
// the same block; the characters QTextCursor would turn into block or frame boundaries are
// neutralised, so one entry stays exactly one block whatever a peer sends.
QString entryText(QString text)
{
    QChar *c = text.data();
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        switch (c[i].unicode()) {
        case '\n':
        case QChar::ParagraphSeparator:
            c[i] = QChar::LineSeparator;
            break;
        case '\r':
            // "\r\n" is one line end; a lone carriage return shows as a blank.
            if (i + 1 < n && c[i + 1] == QLatin1Char('\n'))
                c[i] = QChar(0xFFFF);
            else
                c[i] = QLatin1Char(' ');
            break;
        case 0xFDD0:  // QTextBeginningOfFrame
        case 0xFDD1:  // QTextEndOfFrame
            c[i] = QChar::ReplacementCharacter;
            break;
        default:
            break;
        }
    }
    text.remove(QChar(0xFFFF));
    return text;
}

} // namespace

QString logKindTag(LogKind kind)
{
    const KindInfo *k = kindInfo(kind);
    return k ? QLatin1String(k->tag) : QString();
}

QString logKindColor(LogKind kind)
{
    const KindInfo *k = kindInfo(kind);
    return k ? QLatin1String(k->color) : QString();
}

LogView::LogView(QWidget *parent)
    : QTextEdit(parent)
{
    setObjectName(QStringLiteral("Log"));
    setReadOnly(true);
    setLineWrapMode(QTextEdit::NoWrap);
    setUndoRedoEnabled(false);
    QFont mono(QStringLiteral("Consolas"), 9);
    mono.setStyleHint(QFont::Monospace);
    setFont(mono);

    m_timeFormat = colored("#475569");
    m_textFormat = colored("#e2e8f0");
    m_dumpFormat = colored("#94a3b8");
    m_ruleFormat = colored("#475569");
    for (const KindInfo &k : kKinds) {
        QTextCharFormat f = colored(k.color);
        f.setFontWeight(QFont::DemiBold);
        m_tagFormats.append(f);
    }

    QScrollBar *bar = verticalScrollBar();
    // The document lays itself out after the insert, possibly later; a view that follows the
    // bottom keeps following when the range grows.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        if (m_stick)
            bar->setValue(max);
    });
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { m_stick = value >= bar->maximum() - FollowSlack; });
}

void LogView::append(LogKind kind, const QString &sourceText)
{
    appendRaw(kind, I18n::tr(sourceText));
}

void LogView::appendWithDump(LogKind kind, const QString &sourceText, const QByteArray &bytes)
{
    appendRawWithDump(kind, I18n::tr(sourceText), bytes);
}

void LogView::appendRaw(LogKind kind, const QString &text)
{
    const Memo memo = remember();
    writeLine(kind, text);
    finish(memo);
}

void LogView::appendRawWithDump(LogKind kind, const QString &text, const QByteArray &bytes)
{
    const Memo memo = remember();
    writeLine(kind, text);
    writeDump(bytes);
    finish(memo);
}

void LogView::appendSeparator(const QString &sourceText)
{
    const QString t = I18n::tr(sourceText);
    const QString rule = t.isEmpty()
        ? QStringLiteral("· · · · · · · · · · · · · · · · · · · ·")
        : QStringLiteral("──── ") + t + QStringLiteral(" ────");
    const Memo memo = remember();
    QTextBlockFormat bf;
    bf.setTopMargin(2);
    bf.setBottomMargin(2);
    QTextCursor c = beginEntry(bf);
    c.insertText(entryText(rule), m_ruleFormat);
    c.endEditBlock();
    finish(memo);
}

void LogView::appendBlankLine()
{
    const Memo memo = remember();
    QTextCursor c = beginEntry(QTextBlockFormat());
    c.endEditBlock();
    finish(memo);
}

void LogView::clear()
{
    QTextEdit::clear();
    setUndoRedoEnabled(false);
    m_empty = true;
    m_stick = true;
}

void LogView::showEvent(QShowEvent *event)
{
    // On its first show the edit scrolls its own cursor into view. That cursor moved along with
    // the first entry ever inserted and sits at the end of that line, so a log with a long first
    // line would open scrolled sideways. The log opens at the left edge, following the bottom.
    const int horizontal = horizontalScrollBar()->value();
    const bool stick = m_stick;
    QTextEdit::showEvent(event);
    horizontalScrollBar()->setValue(horizontal);
    if (stick)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

LogView::Memo LogView::remember() const
{
    const QScrollBar *bar = verticalScrollBar();
    return Memo{bar->value() >= bar->maximum() - FollowSlack};
}

void LogView::finish(const Memo &memo)
{
    trim();
    m_stick = memo.follow;
    if (memo.follow) {
        QScrollBar *bar = verticalScrollBar();
        bar->setValue(bar->maximum());
    }
}

// A cursor in a fresh block at the end, inside an open edit block (the caller closes it), so the
// entry reaches the layout as one change.
QTextCursor LogView::beginEntry(const QTextBlockFormat &blockFormat)
{
    // Opening the edit block first also spares the cursor from measuring its x position in the
    // layout of the last line on every move.
    QTextCursor c(document());
    c.beginEditBlock();
    c.movePosition(QTextCursor::End);
    // Log lines read left to right from their time stamp; fixing the direction spares the layout
    // a scan of every line's characters.
    QTextBlockFormat format = blockFormat;
    format.setLayoutDirection(Qt::LeftToRight);
    if (m_empty) {
        c.setBlockFormat(format);
        c.setBlockCharFormat(QTextCharFormat());
        m_empty = false;
    } else {
        c.insertBlock(format, QTextCharFormat());
    }
    return c;
}

void LogView::writeLine(LogKind kind, const QString &text)
{
    QTextCursor c = beginEntry(QTextBlockFormat());
    // Three runs: "time ", "TAG ", text (the blanks ride along with the run before them).
    c.insertText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz ")), m_timeFormat);
    const int k = static_cast<int>(kind);
    if (k >= 0 && k < m_tagFormats.size())
        c.insertText(QLatin1String(kKinds[k].tag) + QLatin1Char(' '), m_tagFormats.at(k));
    else
        c.insertText(QStringLiteral(" "), m_textFormat);
    c.insertText(entryText(text), m_textFormat);
    c.endEditBlock();
}

void LogView::writeDump(const QByteArray &bytes)
{
    QTextBlockFormat bf;
    bf.setBottomMargin(4);
    // An empty payload dumps as a placeholder word, which is the program's own text.
    const QString dump = bytes.isEmpty() ? I18n::tr(hexDump(bytes)) : hexDump(bytes);
    QTextCursor c = beginEntry(bf);
    c.insertText(entryText(dump), m_dumpFormat);
    c.endEditBlock();
}

void LogView::trim()
{
    QTextDocument *doc = document();
    if (doc->blockCount() <= MaxBlocks)
        return;
    // Removing the paragraphs above keeps the first remaining block's text but not its format,
    // so carry that over.
    const QTextBlock keep = doc->findBlockByNumber(TrimBlocks);
    const QTextBlockFormat keepFormat = keep.blockFormat();
    QTextCursor c(doc);
    c.beginEditBlock();
    c.setPosition(0);
    c.setPosition(keep.position(), QTextCursor::KeepAnchor);
    c.removeSelectedText();
    c.setBlockFormat(keepFormat);
    c.endEditBlock();
}

} // namespace UiKit
