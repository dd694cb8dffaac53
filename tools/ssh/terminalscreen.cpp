#include "terminalscreen.h"

#include <QStringList>

#include <algorithm>

namespace {

constexpr uint Blank = 0x20;
constexpr uint RightHalf = 0;
constexpr uint Replacement = 0xFFFD;

// The DEC special graphics set for 0x60..0x7E: diamond, shade, control pictures, degree and
// plus-minus, the box-drawing corners and lines, scan lines, and a few symbols.
const char16_t LineDrawing[] = u"\u25C6\u2592\u2409\u240C\u240D\u240A\u00B0\u00B1\u2424\u240B\u2518\u2510"
                               u"\u250C\u2514\u253C\u23BA\u23BB\u2500\u23BC\u23BD\u251C\u2524\u2534\u252C"
                               u"\u2502\u2264\u2265\u03C0\u2260\u00A3\u00B7";

// QString::fromUcs4 would drop a U+FEFF as a byte-order mark; here it is a character like any other.
void appendCodePoint(QString &text, uint cp)
{
    if (QChar::requiresSurrogates(cp)) {
        text.append(QChar(QChar::highSurrogate(cp)));
        text.append(QChar(QChar::lowSurrogate(cp)));
    } else {
        text.append(QChar(ushort(cp)));
    }
}

bool isWideCell(uint cell)
{
    return codePointWidth(cell & TerminalScreen::CodePointMask) == 2;
}

} // namespace

TerminalScreen::TerminalScreen()
{
    m_csiBuffer.reserve(MaxCsiBytes); // emptied with resize(0), which keeps the reserved block
    reset(120, 32);
}

void TerminalScreen::reset(int cols, int rows)
{
    m_cols = std::max(cols, 8);
    m_rows = std::max(rows, 4);
    m_screen = QVector<Row>(m_rows, blankRow());
    m_history.clear();
    m_cursorRow = m_cursorCol = 0;
    m_cursorVisible = true;
    m_wrapPending = false;
    m_scrollTop = 0;
    m_scrollBottom = m_rows - 1;
    m_savedRow = m_savedCol = 0;
    m_parserState = Ground;
    m_csiBuffer.resize(0);
    m_csiOverflow = false;
    m_utf8Length = 0;
    m_utf8Expected = 0;
    m_markSets.clear();
    m_markIndex.clear();
    m_lineDrawing[0] = m_lineDrawing[1] = false;
    m_shiftOut = false;
    m_designating = -1;
}

void TerminalScreen::resize(int cols, int rows)
{
    const int c = std::max(cols, 8);
    const int r = std::max(rows, 4);
    if (c == m_cols && r == m_rows)
        return;

    // Rows are cut or padded, never re-wrapped; a double-width character cut in half goes.
    for (Row &row : m_screen) {
        if (row.size() > c) {
            row.resize(c);
            repairRow(row);
        } else if (row.size() < c) {
            const int old = row.size();
            row.resize(c);
            std::fill(row.begin() + old, row.end(), Blank);
        }
    }

    // Surplus rows: blank rows below the cursor simply go; after that the top rows leave through
    // the history, and the cursor moves up with the text it stood on.
    while (m_screen.size() > r && m_screen.size() - 1 > m_cursorRow) {
        const Row &bottom = m_screen.constLast();
        if (std::any_of(bottom.cbegin(), bottom.cend(), [](uint cell) { return cell != Blank; }))
            break;
        m_screen.removeLast();
    }
    const int surplus = std::max(m_screen.size() - r, 0);
    for (int i = 0; i < surplus; ++i)
        pushHistory(m_screen.at(i));
    m_screen.erase(m_screen.begin(), m_screen.begin() + surplus);
    while (m_screen.size() < r)
        m_screen.append(Row(c, Blank));

    m_cols = c;
    m_rows = r;
    m_scrollTop = 0;
    m_scrollBottom = r - 1;
    m_cursorRow = std::clamp(m_cursorRow - surplus, 0, r - 1);
    m_cursorCol = std::clamp(m_cursorCol, 0, c - 1);
    m_savedRow = std::max(m_savedRow - surplus, 0);
    m_wrapPending = false;
}

// ---------------------------------------------------------------------------------------------
// Byte parser

void TerminalScreen::feed(const QByteArray &bytes)
{
    const uchar *p = reinterpret_cast<const uchar *>(bytes.constData());
    const uchar *end = p + bytes.size();
    for (; p != end; ++p) {
        const uchar b = *p;
        switch (m_parserState) {
        case Ground:
            if (m_utf8Expected == 0 && b >= 0x20 && b < 0x7F && !lineDrawing())
                p = putAsciiRun(p, end) - 1;
            else
                groundByte(b);
            break;
        case Escape:
            escapeByte(b);
            break;
        case Csi:
            csiByte(b);
            break;
        case Osc:
            if (b == 0x07)
                m_parserState = Ground;
            else if (b == 0x1B)
                m_parserState = OscEscape;
            break;
        case OscEscape:
            m_parserState = b == '\\' ? Ground : Osc;
            break;
        case SkipOne:
            if (m_designating >= 0)
                m_lineDrawing[m_designating] = b == '0';
            m_designating = -1;
            m_parserState = Ground;
            break;
        }
    }
}

void TerminalScreen::groundByte(uchar b)
{
    if (m_utf8Expected > 0) {
        if ((b & 0xC0) == 0x80) {
            m_utf8Pending[m_utf8Length++] = b;
            if (m_utf8Length >= m_utf8Expected)
                finishUtf8();
            return;
        }
        // A byte that cannot continue the sequence ends it as malformed and is read afresh, so
        // text in another encoding cannot swallow the line ends and escapes that follow it.
        m_utf8Length = 0;
        m_utf8Expected = 0;
        putChar(Replacement);
    }

    if (b >= 0x20 && b < 0x7F) {
        putPrintable(b);
        return;
    }
    switch (b) {
    case 0x07:
        m_bell = true;
        break;
    case 0x08:
        if (m_cursorCol > 0)
            --m_cursorCol;
        m_wrapPending = false;
        break;
    case 0x09:
        m_cursorCol = std::min((m_cursorCol / 8) * 8 + 8, m_cols - 1);
        m_wrapPending = false;
        break;
    case 0x0A:
    case 0x0B:
    case 0x0C:
        lineFeed();
        break;
    case 0x0D:
        m_cursorCol = 0;
        m_wrapPending = false;
        break;
    case 0x0E:
        m_shiftOut = true;
        break;
    case 0x0F:
        m_shiftOut = false;
        break;
    case 0x1B:
        m_parserState = Escape;
        break;
    default:
        if (b >= 0xF0) {
            m_utf8Expected = 4;
        } else if (b >= 0xE0) {
            m_utf8Expected = 3;
        } else if (b >= 0xC0) {
            m_utf8Expected = 2;
        } else if (b >= 0x80) {
            putChar(Replacement); // a continuation byte that begins nothing
            return;
        } else {
            return; // other C0 controls and DEL
        }
        m_utf8Pending[0] = b;
        m_utf8Length = 1;
        break;
    }
}

void TerminalScreen::finishUtf8()
{
    const uchar *s = m_utf8Pending;
    const int n = m_utf8Length;
    static const uint leadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
    static const uint minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    uint cp = s[0] & leadMask[n];
    for (int i = 1; i < n; ++i)
        cp = (cp << 6) | (s[i] & 0x3F);
    // Lead bytes F8..FF, over-long forms, surrogates and values beyond Unicode are all malformed.
    const bool valid = s[0] < 0xF8 && cp >= minimum[n] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    m_utf8Length = 0;
    m_utf8Expected = 0;
    putChar(valid ? cp : Replacement);
}

void TerminalScreen::escapeByte(uchar b)
{
    m_parserState = Ground;
    switch (b) {
    case '[':
        m_csiBuffer.resize(0);
        m_csiOverflow = false;
        m_parserState = Csi;
        break;
    case ']':
    case 'P':
    case 'X':
    case '^':
    case '_':
        // Device-control, privacy and application strings end like an operating-system command
        // (at ST or BEL) and, like it, draw nothing; their payload must not land on the screen.
        m_parserState = Osc;
        break;
    case '(':
    case ')':
        m_designating = b == '(' ? 0 : 1;
        m_parserState = SkipOne;
        break;
    case '#':
    case '%':
    case '*':
    case '+':
        m_designating = -1;
        m_parserState = SkipOne;
        break;
    case '7':
        saveCursor();
        break;
    case '8':
        restoreCursor();
        break;
    case 'D':
        lineFeed();
        break;
    case 'E':
        lineFeed();
        m_cursorCol = 0;
        break;
    case 'M':
        if (m_cursorRow == m_scrollTop)
            scrollDown(1);
        else if (m_cursorRow > 0)
            --m_cursorRow;
        m_wrapPending = false;
        break;
    case 'c':
        reset(m_cols, m_rows);
        break;
    default:
        break;
    }
}

void TerminalScreen::csiByte(uchar b)
{
    if (b >= 0x40 && b <= 0x7E) {
        m_parserState = Ground;
        if (!m_csiOverflow)
            handleCsi(char(b));
        m_csiBuffer.resize(0);
        m_csiOverflow = false;
    } else if (b == 0x1B) {
        m_csiBuffer.resize(0);
        m_csiOverflow = false;
        m_parserState = Escape;
    } else if (m_csiBuffer.size() < MaxCsiBytes) {
        m_csiBuffer.append(char(b));
    } else {
        m_csiOverflow = true;
    }
}

// ---------------------------------------------------------------------------------------------
// Writing and moving

void TerminalScreen::lineFeed()
{
    m_wrapPending = false;
    if (m_cursorRow == m_scrollBottom)
        scrollUp(1);
    else if (m_cursorRow < m_rows - 1)
        ++m_cursorRow;
}

void TerminalScreen::saveCursor()
{
    m_savedRow = m_cursorRow;
    m_savedCol = m_cursorCol;
}

// The screen may have shrunk since the cursor was saved.
void TerminalScreen::restoreCursor()
{
    m_cursorRow = std::clamp(m_savedRow, 0, m_rows - 1);
    m_cursorCol = std::clamp(m_savedCol, 0, m_cols - 1);
    m_wrapPending = false;
}

void TerminalScreen::putPrintable(uchar b)
{
    putChar(lineDrawing() && b >= 0x60 ? uint(LineDrawing[b - 0x60]) : uint(b));
}

void TerminalScreen::putChar(uint cp)
{
    const int w = codePointWidth(cp);
    if (w == 0) {
        attachMark(cp);
        return;
    }
    if (m_wrapPending) {
        lineFeed();
        m_cursorCol = 0;
    }
    if (m_cursorCol + w > m_cols) {
        lineFeed();
        m_cursorCol = 0;
    }

    Row &row = m_screen[m_cursorRow];
    const int col = m_cursorCol;
    splitWide(row, col);
    row[col] = cp;
    if (w == 2) {
        splitWide(row, col + 1);
        row[col + 1] = RightHalf;
    }

    m_cursorCol += w;
    if (m_cursorCol >= m_cols) {
        m_cursorCol = m_cols - 1;
        m_wrapPending = true;
    }
}

// A zero-width character joins the character just written: the one under the cursor when the
// last column is pending a wrap, else the one left of the cursor. At column 0 it has none.
void TerminalScreen::attachMark(uint cp)
{
    int col = m_wrapPending ? m_cursorCol : m_cursorCol - 1;
    if (col < 0)
        return;
    Row &row = m_screen[m_cursorRow];
    if (row.at(col) == RightHalf && col > 0)
        --col;
    const uint cell = row.at(col);
    const int old = int(cell >> MarkShift);
    QString marks = old > 0 ? m_markSets.at(old - 1) : QString();
    appendCodePoint(marks, cp);
    int id = m_markIndex.value(marks);
    if (id == 0) {
        if (m_markSets.size() >= MaxMarkSets)
            return;
        m_markSets.append(marks);
        id = m_markSets.size();
        m_markIndex.insert(marks, id);
    }
    row[col] = codePointOf(cell) | (uint(id) << MarkShift);
}

// Plain text is most of what a shell prints: a run of ASCII is written straight into the row as
// long as it overwrites nothing wide and neither wraps nor reaches the last column; everything
// else goes through putChar.
const uchar *TerminalScreen::putAsciiRun(const uchar *p, const uchar *end)
{
    auto printable = [](uchar b) { return b >= 0x20 && b < 0x7F; };
    while (p != end && printable(*p)) {
        if (m_wrapPending || m_cursorCol >= m_cols - 1) {
            putChar(*p++);
            continue;
        }
        uint *cells = m_screen[m_cursorRow].data();
        while (p != end && printable(*p) && m_cursorCol < m_cols - 1) {
            if (cells[m_cursorCol] == RightHalf || cells[m_cursorCol + 1] == RightHalf) {
                putChar(*p++);
                continue;
            }
            cells[m_cursorCol++] = *p++;
        }
    }
    return p;
}

void TerminalScreen::splitWide(Row &row, int col)
{
    if (row.at(col) == RightHalf && col > 0)
        row[col - 1] = Blank;
    if (col + 1 < row.size() && row.at(col + 1) == RightHalf)
        row[col + 1] = Blank;
}

void TerminalScreen::repairRow(Row &row)
{
    const int n = row.size();
    for (int c = 0; c < n; ++c) {
        const uint cell = row.at(c);
        if (cell == RightHalf) {
            row[c] = Blank; // a half whose lead is gone
        } else if (cell > 0x10FF && isWideCell(cell)) {
            if (c + 1 < n && row.at(c + 1) == RightHalf)
                ++c;
            else
                row[c] = Blank; // a lead whose half is gone
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Control sequences

// Only the first two parameters mean anything to the functions drawn here; the rest are read
// over without being kept.
void TerminalScreen::parseCsiParams(bool *isPrivate, int *p1, int *p2) const
{
    const char *ch = m_csiBuffer.constData();
    const char *end = ch + m_csiBuffer.size();
    *isPrivate = ch != end && *ch == '?';
    if (*isPrivate)
        ++ch;
    int found[2] = {0, 0};
    int index = 0;
    int value = 0;
    bool digitsOnly = true;
    for (;; ++ch) {
        if (ch == end || *ch == ';') {
            if (index < 2)
                found[index] = digitsOnly ? value : 0;
            ++index;
            value = 0;
            digitsOnly = true;
            if (ch == end)
                break;
        } else if (*ch >= '0' && *ch <= '9') {
            value = std::min(value * 10 + (*ch - '0'), MaxCsiParam);
        } else {
            digitsOnly = false; // signs and sub-parameters are not numbers here
        }
    }
    *p1 = found[0];
    *p2 = found[1];
}

void TerminalScreen::handleCsi(char final)
{
    // Sequences with intermediate bytes or another private marker are different functions
    // (cursor style, soft reset, key-modifier modes ...): none of them touches characters.
    for (const char ch : qAsConst(m_csiBuffer)) {
        if ((ch >= 0x20 && ch <= 0x2F) || ch == '<' || ch == '=' || ch == '>')
            return;
    }
    bool priv = false;
    int p1 = 0;
    int p2 = 0;
    parseCsiParams(&priv, &p1, &p2);
    const int n = p1 != 0 ? p1 : 1;
    const int m = p2 != 0 ? p2 : 1;
    Row &row = m_screen[m_cursorRow];
    const int col = m_cursorCol;
    // Relative moves stop at the region's edge only when they start inside it.
    const int upLimit = m_cursorRow >= m_scrollTop ? m_scrollTop : 0;
    const int downLimit = m_cursorRow <= m_scrollBottom ? m_scrollBottom : m_rows - 1;
    const bool inRegion = m_cursorRow >= m_scrollTop && m_cursorRow <= m_scrollBottom;

    switch (final) {
    case '@': {
        // Inserting in front of a double-width character moves it whole; only a right half is
        // split from its character.
        const int k = std::max(std::min(n, m_cols - col), 0);
        if (row.at(col) == RightHalf)
            splitWide(row, col);
        for (int i = m_cols - 1; i >= col + k; --i)
            row[i] = row.at(i - k);
        for (int i = col; i < col + k; ++i)
            row[i] = Blank;
        repairRow(row);
        break;
    }
    case 'A':
        m_cursorRow = std::max(m_cursorRow - n, upLimit);
        m_wrapPending = false;
        break;
    case 'B':
        m_cursorRow = std::min(m_cursorRow + n, downLimit);
        m_wrapPending = false;
        break;
    case 'C':
        m_cursorCol = std::min(col + n, m_cols - 1);
        m_wrapPending = false;
        break;
    case 'D':
        m_cursorCol = std::max(col - n, 0);
        m_wrapPending = false;
        break;
    case 'E':
        m_cursorRow = std::min(m_cursorRow + n, downLimit);
        m_cursorCol = 0;
        m_wrapPending = false;
        break;
    case 'F':
        m_cursorRow = std::max(m_cursorRow - n, upLimit);
        m_cursorCol = 0;
        m_wrapPending = false;
        break;
    case 'G':
    case '`':
        m_cursorCol = std::max(std::min(n, m_cols) - 1, 0);
        m_wrapPending = false;
        break;
    case 'd':
        m_cursorRow = std::max(std::min(n, m_rows) - 1, 0);
        m_wrapPending = false;
        break;
    case 'H':
    case 'f':
        m_cursorRow = std::max(std::min(n, m_rows) - 1, 0);
        m_cursorCol = std::max(std::min(m, m_cols) - 1, 0);
        m_wrapPending = false;
        break;
    case 'J':
        eraseInDisplay(p1);
        break;
    case 'K':
        if (p1 == 0)
            eraseCells(m_cursorRow, col, m_cols);
        else if (p1 == 1)
            eraseCells(m_cursorRow, 0, col + 1);
        else
            eraseCells(m_cursorRow, 0, m_cols);
        break;
    case 'L':
        // Outside the region insert and delete have nothing to move.
        if (inRegion) {
            const int k = std::max(std::min(n, m_scrollBottom - m_cursorRow + 1), 1);
            m_screen.erase(m_screen.begin() + m_scrollBottom - k + 1, m_screen.begin() + m_scrollBottom + 1);
            m_screen.insert(m_cursorRow, k, blankRow());
        }
        break;
    case 'M':
        if (inRegion) {
            const int k = std::max(std::min(n, m_scrollBottom - m_cursorRow + 1), 1);
            m_screen.erase(m_screen.begin() + m_cursorRow, m_screen.begin() + m_cursorRow + k);
            m_screen.insert(m_scrollBottom - k + 1, k, blankRow());
        }
        break;
    case 'P': {
        const int k = std::max(std::min(n, m_cols - col), 0);
        splitWide(row, col);
        for (int i = col; i + k < m_cols; ++i)
            row[i] = row.at(i + k);
        for (int i = m_cols - k; i < m_cols; ++i)
            row[i] = Blank;
        repairRow(row);
        break;
    }
    case 'S':
        scrollUp(std::max(std::min(n, m_rows), 1));
        break;
    case 'T':
        scrollDown(std::max(std::min(n, m_rows), 1));
        break;
    case 'X':
        eraseCells(m_cursorRow, col, col + std::max(std::min(n, m_cols - col), 0));
        break;
    case 'h':
    case 'l':
        if (priv && p1 == 25)
            m_cursorVisible = final == 'h';
        // Without an alternate screen, what remains of switching to it is the cursor it saves.
        if (priv && (p1 == 1048 || p1 == 1049))
            final == 'h' ? saveCursor() : restoreCursor();
        break;
    case 'r': {
        const int t = std::max(std::min(n, m_rows), 1) - 1;
        const int b = std::max(std::min(p2 != 0 ? p2 : m_rows, m_rows), 1) - 1;
        if (t < b) {
            m_scrollTop = t;
            m_scrollBottom = b;
            m_cursorRow = t;
            m_cursorCol = 0;
        }
        break;
    }
    case 's':
        saveCursor();
        break;
    case 'u':
        restoreCursor();
        break;
    default:
        break; // colours, reports, device attributes: nothing is drawn and nothing answered
    }
}

void TerminalScreen::eraseCells(int row, int from, int to)
{
    if (row < 0 || row >= m_rows)
        return;
    from = std::max(from, 0);
    to = std::min(to, m_cols);
    if (from >= to)
        return;
    Row &cells = m_screen[row];
    splitWide(cells, from);
    splitWide(cells, to - 1);
    std::fill(cells.begin() + from, cells.begin() + to, Blank);
}

void TerminalScreen::eraseInDisplay(int mode)
{
    if (mode == 0) {
        eraseCells(m_cursorRow, m_cursorCol, m_cols);
        for (int r = m_cursorRow + 1; r < m_rows; ++r)
            eraseCells(r, 0, m_cols);
    } else if (mode == 1) {
        eraseCells(m_cursorRow, 0, m_cursorCol + 1);
        for (int r = 0; r < m_cursorRow; ++r)
            eraseCells(r, 0, m_cols);
    } else {
        for (int r = 0; r < m_rows; ++r)
            eraseCells(r, 0, m_cols);
    }
}

void TerminalScreen::scrollUp(int n)
{
    for (int i = 0; i < n; ++i) {
        Row top = m_screen.takeAt(m_scrollTop);
        Row fresh;
        if (m_scrollTop == 0) {
            m_history.push_back(std::move(top));
            // With the history full, the oldest row's cells become the new blank row.
            if (int(m_history.size()) > m_historyLimit) {
                fresh = std::move(m_history.front());
                m_history.pop_front();
            }
        } else {
            fresh = std::move(top);
        }
        if (fresh.size() == m_cols && fresh.isDetached())
            std::fill(fresh.begin(), fresh.end(), Blank);
        else
            fresh = blankRow();
        m_screen.insert(m_scrollBottom, std::move(fresh));
    }
}

void TerminalScreen::scrollDown(int n)
{
    for (int i = 0; i < n; ++i) {
        m_screen.removeAt(m_scrollBottom);
        m_screen.insert(m_scrollTop, blankRow());
    }
}

void TerminalScreen::pushHistory(const Row &row)
{
    m_history.push_back(row);
    while (int(m_history.size()) > m_historyLimit)
        m_history.pop_front();
}

// ---------------------------------------------------------------------------------------------
// Reading

TerminalScreen::Row TerminalScreen::lineCells(int i) const
{
    const int h = historyLines();
    if (i >= 0 && i < h)
        return m_history[size_t(i)];
    if (i >= h && i < h + m_rows)
        return m_screen.at(i - h);
    return Row();
}

QString TerminalScreen::cellText(uint cell) const
{
    const uint cp = codePointOf(cell);
    if (cp == RightHalf)
        return QString();
    QString text;
    appendCodePoint(text, cp);
    const int marks = int(cell >> MarkShift);
    if (marks > 0 && marks <= m_markSets.size())
        text += m_markSets.at(marks - 1);
    return text;
}

QString TerminalScreen::lineText(int i) const
{
    const Row cells = lineCells(i);
    QString text;
    text.reserve(cells.size());
    for (const uint cell : cells) {
        if (cell < 0x10000 && cell != RightHalf)
            text.append(QChar(ushort(cell)));
        else if (cell != RightHalf)
            text.append(cellText(cell));
    }
    int end = text.size();
    while (end > 0 && text.at(end - 1).unicode() == Blank)
        --end;
    text.truncate(end);
    return text;
}

QString TerminalScreen::allText() const
{
    QStringList lines;
    const int total = historyLines() + m_rows;
    lines.reserve(total);
    for (int i = 0; i < total; ++i)
        lines.append(lineText(i));
    return lines.join(QLatin1Char('\n'));
}

bool TerminalScreen::takeBell()
{
    const bool b = m_bell;
    m_bell = false;
    return b;
}
