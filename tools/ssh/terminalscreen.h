#pragma once

#include "cellwidth.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <deque>

// The character grid behind a remote shell: consumes raw output (UTF-8 mixed with VT100/xterm
// control sequences), keeps a fixed-size screen plus a bounded scroll-back history, and hands the
// text of any line to whoever paints, selects or saves it. Characters only: colours, attributes and
// replies to the server are dropped. No signals; the owner feeds it and asks it.
//
// A cell holds one whole code point (any plane) in its low bits and, in its high bits, the number of
// the combining marks and other zero-width characters that joined it. A blank cell is a space; 0
// is the right half of a double-width character. Whatever a peer sends, the cursor stays on the
// screen, the history and the table of mark sequences stay within their limits, and a sequence
// being parsed stays within a small fixed buffer.
class TerminalScreen
{
public:
    enum ParserState { Ground, Escape, Csi, Osc, OscEscape, SkipOne };
    using Row = QVector<uint>;

    static constexpr uint CodePointMask = 0x1FFFFF;
    static constexpr int MarkShift = 21;
    // Distinct sequences of joined marks kept; marks beyond that are dropped.
    static constexpr int MaxMarkSets = (1 << (32 - MarkShift)) - 1;
    static uint codePointOf(uint cell) { return cell & CodePointMask; }

    TerminalScreen();

    void feed(const QByteArray &bytes);
    // Full reset: blank screen, empty history, cursor home, parser back to its ground state.
    void reset(int cols, int rows);
    // Size change that keeps what it can: rows are cut or padded, surplus rows leave through the
    // history, the cursor stays on the text it was on.
    void resize(int cols, int rows);

    // Line i counts the history first (oldest at 0) and the screen rows after it.
    QString lineText(int i) const;
    // The raw cells of line i (right halves as 0); empty outside the range. Painting walks these
    // so every character lands in the cell the peer addressed.
    Row lineCells(int i) const;
    // The character of one cell with the marks that joined it; empty for a right half.
    QString cellText(uint cell) const;
    QString allText() const;
    bool takeBell();

    int cols() const { return m_cols; }
    int rows() const { return m_rows; }
    int historyLines() const { return int(m_history.size()); }
    int historyLimit() const { return m_historyLimit; }
    int cursorRow() const { return m_cursorRow; }
    int cursorCol() const { return m_cursorCol; }
    bool cursorVisible() const { return m_cursorVisible; }
    bool wrapPending() const { return m_wrapPending; }
    int scrollTop() const { return m_scrollTop; }
    int scrollBottom() const { return m_scrollBottom; }

    // Longest parameter text of one control sequence that is kept; the rest of an over-long
    // sequence is consumed and dropped.
    static constexpr int MaxCsiBytes = 256;
    // Any numeric parameter above this reads as this; it is beyond every screen edge anyway.
    static constexpr int MaxCsiParam = 65535;

private:
    void groundByte(uchar b);
    void escapeByte(uchar b);
    void csiByte(uchar b);
    void finishUtf8();
    void putChar(uint cp);
    void putPrintable(uchar b);
    void attachMark(uint cp);
    const uchar *putAsciiRun(const uchar *p, const uchar *end);
    void lineFeed();
    void saveCursor();
    void restoreCursor();
    void handleCsi(char final);
    void parseCsiParams(bool *isPrivate, int *p1, int *p2) const;
    void eraseCells(int row, int from, int to);
    void eraseInDisplay(int mode);
    void scrollUp(int n);
    void scrollDown(int n);
    void pushHistory(const Row &row);
    Row blankRow() const { return Row(m_cols, uint(' ')); }
    // Blanks the other half of a double-width character that the cell at col belongs to, before
    // that cell is overwritten or erased, so no orphan half is left behind.
    static void splitWide(Row &row, int col);
    // Restores the pairing rules over a whole row after cells were shifted or cut.
    static void repairRow(Row &row);
    bool lineDrawing() const { return m_lineDrawing[m_shiftOut ? 1 : 0]; }

    int m_cols = 120;
    int m_rows = 32;
    QVector<Row> m_screen;
    std::deque<Row> m_history;
    QVector<QString> m_markSets; // cell mark number n is m_markSets[n - 1]
    QHash<QString, int> m_markIndex;
    int m_historyLimit = 4000;
    int m_cursorRow = 0;
    int m_cursorCol = 0;
    bool m_cursorVisible = true;
    bool m_wrapPending = false;
    int m_scrollTop = 0;
    int m_scrollBottom = 31;
    int m_savedRow = 0;
    int m_savedCol = 0;
    ParserState m_parserState = Ground;
    QByteArray m_csiBuffer;
    bool m_csiOverflow = false; // the sequence outgrew MaxCsiBytes; it is dropped at its final byte
    uchar m_utf8Pending[4] = {};
    int m_utf8Length = 0;
    int m_utf8Expected = 0;
    bool m_bell = false;
    // Character sets: G0 and G1 are ASCII or the DEC line-drawing set; SO selects G1, SI G0.
    bool m_lineDrawing[2] = {false, false};
    bool m_shiftOut = false;
    int m_designating = -1; // the set an ESC ( or ESC ) being read designates; -1 for the others
};
