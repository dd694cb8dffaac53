#include "terminalview.h"

#include "terminalscreen.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <QWheelEvent>

#include <algorithm>
#include <climits>

namespace {

const QColor Background(QStringLiteral("#0b1220"));
const QColor TextPen(QStringLiteral("#d7e0ec"));
const QColor SelectedPen(QStringLiteral("#e2e8f0"));
const QColor SelectionFill(37, 99, 235, 120);
const QColor CursorFill(147, 197, 253, 170);
const QColor Border(QStringLiteral("#1e293b"));
const QColor PreeditFill(QStringLiteral("#1e3a8a"));
constexpr qreal CornerRadius = 8;

// Cells the text takes on the grid, laid out as the screen lays out what the server echoes.
int textCells(const QString &text)
{
    int cells = 0;
    for (const uint cp : text.toUcs4())
        cells += codePointWidth(cp);
    return cells;
}

// Cells a stored cell covers on the grid: 0 for the right half of a double-width character.
int cellSpan(uint cell)
{
    const uint cp = TerminalScreen::codePointOf(cell);
    return cp == 0 ? 0 : isWideCodePoint(cp) ? 2 : 1;
}

} // namespace

TerminalView::TerminalView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SshTerminalView"));
    m_font.setFamily(QStringLiteral("Consolas"));
    m_font.setPixelSize(13);
    m_font.setFixedPitch(true);
    m_font.setStyleHint(QFont::Monospace);
    setFocusPolicy(Qt::StrongFocus);
    // Not opaque: the rounded corners show what lies behind the view.
    setAttribute(Qt::WA_InputMethodEnabled);
    setCursor(Qt::IBeamCursor);
    setMinimumHeight(260);
    setMouseTracking(true);

    // Fixed-pitch fonts often advance a fraction of a pixel less or more than the whole-pixel cell;
    // letter spacing makes up the difference, so a run of ASCII drawn as one text stays on the
    // grid. Where that still fails, every character gets its own cell rectangle.
    const qreal advance = QFontMetricsF(m_font).horizontalAdvance(QLatin1Char('M'));
    m_font.setLetterSpacing(QFont::AbsoluteSpacing, cellWidth() - advance);
    const QFontMetricsF fm(m_font);
    m_monoRuns = qFuzzyCompare(fm.horizontalAdvance(QStringLiteral("M").repeated(40)), 40.0 * cellWidth())
        && qFuzzyCompare(fm.horizontalAdvance(QStringLiteral("il.;").repeated(10)), 40.0 * cellWidth());

    m_repaintTimer.setSingleShot(true);
    m_repaintTimer.setInterval(RepaintDelayMs);
    connect(&m_repaintTimer, &QTimer::timeout, this, [this] { update(); });
}

TerminalView::~TerminalView() = default;

int TerminalView::cellWidth() const
{
    const int w = QFontMetrics(m_font).horizontalAdvance(QLatin1Char('M'));
    return w < 2 ? 1 : w;
}

int TerminalView::cellHeight() const
{
    const int h = QFontMetrics(m_font).height();
    return h < 2 ? 1 : h;
}

void TerminalView::setScrollOffset(int lines)
{
    m_scrollOffset = std::max(lines, 0);
    update();
}

void TerminalView::scheduleRepaint()
{
    if (!m_repaintTimer.isActive())
        m_repaintTimer.start();
}

int TerminalView::totalLines() const
{
    return screenRef ? screenRef->historyLines() + screenRef->rows() : 0;
}

int TerminalView::visibleCols() const
{
    return std::max((width() - 2 * Padding) / cellWidth(), 20);
}

int TerminalView::visibleRows() const
{
    return std::max((height() - 2 * Padding) / cellHeight(), 6);
}

int TerminalView::firstVisibleLine() const
{
    const int vr = visibleRows();
    const int offset = std::clamp(m_scrollOffset, 0, std::max(totalLines() - vr, 0));
    return std::max(totalLines() - vr - offset, 0);
}

QRect TerminalView::cursorCellRect(bool withPreedit) const
{
    if (!screenRef)
        return QRect();
    const int row = screenRef->historyLines() + screenRef->cursorRow() - firstVisibleLine();
    int col = screenRef->cursorCol();
    if (withPreedit)
        col = std::min(col + textCells(m_preedit.left(m_preeditCursor)), visibleCols() - 1);
    return QRect(Padding + col * cellWidth(), Padding + row * cellHeight(), cellWidth(), cellHeight());
}

void TerminalView::updateGridSize()
{
    if (!screenRef)
        return;
    const int cols = visibleCols();
    const int rows = visibleRows();
    if (cols == screenRef->cols() && rows == screenRef->rows())
        return;
    screenRef->resize(cols, rows);
    if (resizeHandler)
        resizeHandler(cols, rows);
}

TerminalView::Cell TerminalView::cellAt(const QPoint &pos) const
{
    Cell cell;
    if (!screenRef)
        return cell;
    const int ch = cellHeight();
    const int visible = std::max((height() - 2 * Padding) / ch, 1);
    const int total = totalLines();
    const int y = pos.y() - Padding;
    const int row = y < 0 ? 0 : std::min(visible - 1, y / ch);
    cell.line = std::clamp(row + std::max(total - m_scrollOffset - visible, 0), 0, total - 1);
    const int x = pos.x() - Padding;
    cell.col = x < 0 ? 0 : std::clamp(x / cellWidth(), 0, screenRef->cols() - 1);
    return cell;
}

void TerminalView::orderedSelection(Cell *start, Cell *end) const
{
    *start = {m_anchorLine, m_anchorCol};
    *end = {m_endLine, m_endCol};
    if (std::make_pair(end->line, end->col) < std::make_pair(start->line, start->col))
        std::swap(*start, *end);
}

QString TerminalView::selectedText() const
{
    if (!screenRef || !m_hasSelection)
        return QString();
    Cell start, end;
    orderedSelection(&start, &end);
    QStringList pieces;
    for (int line = start.line; line <= end.line; ++line) {
        const TerminalScreen::Row cells = screenRef->lineCells(line);
        const int from = line == start.line ? start.col : 0;
        const int to = std::min(line == end.line ? end.col : INT_MAX, cells.size());
        QString piece;
        for (int c = from; c < to; ++c)
            piece.append(screenRef->cellText(cells.at(c)));
        int keep = piece.size();
        while (keep > 0 && piece.at(keep - 1) == QLatin1Char(' '))
            --keep;
        piece.truncate(keep);
        pieces.append(piece);
    }
    return pieces.join(QLatin1Char('\n'));
}

// ---------------------------------------------------------------------------------------------
// Painting

void TerminalView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Border);
    p.setBrush(Background);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), CornerRadius, CornerRadius);
    p.setRenderHint(QPainter::Antialiasing, false);
    if (!screenRef)
        return;
    p.setFont(m_font);
    p.setClipRect(rect().adjusted(Padding, Padding, -Padding, -Padding));
    p.translate(Padding, Padding);

    const int cw = cellWidth();
    const int ch = cellHeight();
    const int vc = visibleCols();
    const int vr = visibleRows();
    const int total = totalLines();
    m_scrollOffset = std::clamp(m_scrollOffset, 0, std::max(total - vr, 0));
    const int first = std::max(total - vr - m_scrollOffset, 0);

    Cell selStart, selEnd;
    orderedSelection(&selStart, &selEnd);

    for (int i = first; i < total && i - first < vr; ++i) {
        const int y = (i - first) * ch;
        QColor pen = TextPen;
        if (m_hasSelection && i >= selStart.line && i <= selEnd.line) {
            const int x0 = std::min(i == selStart.line ? selStart.col : 0, vc);
            const int x1 = (i == selEnd.line && selEnd.col <= vc) ? selEnd.col : vc;
            if (x0 < x1) {
                p.fillRect(x0 * cw, y, (x1 - x0) * cw, ch, SelectionFill);
                pen = SelectedPen;
            }
        }
        p.setPen(pen);

        // Every character is placed at the cell it is stored in, so a half-overwritten or
        // unusual character can never shift the rest of the line.
        const TerminalScreen::Row cells = screenRef->lineCells(i);
        const int n = std::min(cells.size(), vc);
        QString run;
        int runStart = 0;
        auto flushRun = [&] {
            if (!run.isEmpty())
                p.drawText(QRect(runStart * cw, y, run.size() * cw, ch), Qt::AlignLeft | Qt::AlignVCenter, run);
            run.clear();
        };
        for (int c = 0; c < n; ++c) {
            const uint cell = cells.at(c);
            if (m_monoRuns && cell > 0x20 && cell < 0x7F) {
                if (run.isEmpty())
                    runStart = c;
                run.append(QChar(ushort(cell)));
            } else {
                flushRun();
                if (cell > 0x20) {
                    p.drawText(QRect(c * cw, y, cellSpan(cell) * cw, ch), Qt::AlignLeft | Qt::AlignVCenter,
                               screenRef->cellText(cell));
                }
            }
        }
        flushRun();
    }

    // The input method's pre-edit sits at the cursor, underlined on its own background, until
    // it is committed and the server echoes the text.
    if (!m_preedit.isEmpty() && m_scrollOffset == 0) {
        const QRect at = cursorCellRect(false).translated(-Padding, -Padding);
        int c = screenRef->cursorCol();
        p.setPen(SelectedPen);
        for (const uint cp : m_preedit.toUcs4()) {
            const int w = codePointWidth(cp);
            if (w == 0 || c + w > vc)
                continue;
            const QRect box(c * cw, at.y(), w * cw, ch);
            p.fillRect(box, PreeditFill);
            p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, QString::fromUcs4(&cp, 1));
            p.drawLine(box.left(), box.bottom(), box.right(), box.bottom());
            c += w;
        }
    }

    if (m_scrollOffset == 0 && screenRef->cursorVisible() && hasFocus()) {
        const QRect at = cursorCellRect(true).translated(-Padding, -Padding);
        if (at.y() >= 0 && at.y() < vr * ch)
            p.fillRect(at.x() + 1, at.y() + 1, cw, ch - 2, CursorFill);
    }
}

void TerminalView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateGridSize();
    update();
}

// ---------------------------------------------------------------------------------------------
// Mouse

void TerminalView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    if (!screenRef || event->button() != Qt::LeftButton)
        return;
    const Cell cell = cellAt(event->pos());
    m_anchorLine = m_endLine = cell.line;
    m_anchorCol = m_endCol = cell.col;
    m_selecting = true;
    m_hasSelection = true;
    update();
}

void TerminalView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_selecting || !screenRef)
        return;
    const Cell cell = cellAt(event->pos());
    m_endLine = cell.line;
    m_endCol = cell.col;
    update();
}

void TerminalView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_selecting = false;
}

void TerminalView::wheelEvent(QWheelEvent *event)
{
    // Fine-grained wheels and touchpads deliver fractions of a notch; they add up.
    m_wheelRemainder += event->angleDelta().y();
    const int notches = m_wheelRemainder / 120;
    m_wheelRemainder -= notches * 120;
    if (!screenRef || notches == 0)
        return;
    const int visible = std::max((height() - 2 * Padding) / cellHeight(), 1);
    m_scrollOffset = std::clamp(m_scrollOffset + 3 * notches, 0, std::max(totalLines() - visible, 0));
    update();
}

// ---------------------------------------------------------------------------------------------
// Keyboard

bool TerminalView::focusNextPrevChild(bool)
{
    return false; // Tab and Shift+Tab belong to the remote shell
}

// Text composed with an input method arrives here, not as keys: the committed part goes to the
// remote side like typed text, the pre-edit is only shown.
void TerminalView::inputMethodEvent(QInputMethodEvent *event)
{
    if (!inputHandler) {
        event->ignore();
        return;
    }
    m_preedit = event->preeditString();
    m_preeditCursor = m_preedit.size();
    for (const QInputMethodEvent::Attribute &a : event->attributes()) {
        if (a.type == QInputMethodEvent::Cursor)
            m_preeditCursor = std::clamp(a.start, 0, int(m_preedit.size()));
    }
    if (!event->commitString().isEmpty())
        sendInput(event->commitString().toUtf8());
    event->accept();
    update();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        return cursorCellRect(true);
    case Qt::ImFont:
        return m_font;
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
        return 0; // the remote line is not known here: nothing around the cursor to offer
    case Qt::ImSurroundingText:
    case Qt::ImCurrentSelection:
        return QString();
    case Qt::ImHints:
        return int(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    default:
        return QWidget::inputMethodQuery(query);
    }
}

void TerminalView::sendInput(const QByteArray &bytes)
{
    m_hasSelection = false;
    m_scrollOffset = 0;
    inputHandler(bytes);
    update();
}

QByteArray TerminalView::keyBytes(const QKeyEvent *event) const
{
    const int key = event->key();
    switch (key) {
    case Qt::Key_Escape: return QByteArrayLiteral("\x1b");
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return QByteArrayLiteral("\t");
    case Qt::Key_Backspace: return QByteArrayLiteral("\x7f");
    case Qt::Key_Return:
    case Qt::Key_Enter: return QByteArrayLiteral("\r");
    case Qt::Key_Insert: return QByteArrayLiteral("\x1b[2~");
    case Qt::Key_Delete: return QByteArrayLiteral("\x1b[3~");
    case Qt::Key_Home: return QByteArrayLiteral("\x1b[H");
    case Qt::Key_End: return QByteArrayLiteral("\x1b[F");
    case Qt::Key_Left: return QByteArrayLiteral("\x1b[D");
    case Qt::Key_Up: return QByteArrayLiteral("\x1b[A");
    case Qt::Key_Right: return QByteArrayLiteral("\x1b[C");
    case Qt::Key_Down: return QByteArrayLiteral("\x1b[B");
    case Qt::Key_PageUp: return QByteArrayLiteral("\x1b[5~");
    case Qt::Key_PageDown: return QByteArrayLiteral("\x1b[6~");
    case Qt::Key_F1: return QByteArrayLiteral("\x1bOP");
    case Qt::Key_F2: return QByteArrayLiteral("\x1bOQ");
    case Qt::Key_F3: return QByteArrayLiteral("\x1bOR");
    case Qt::Key_F4: return QByteArrayLiteral("\x1bOS");
    case Qt::Key_F5: return QByteArrayLiteral("\x1b[15~");
    case Qt::Key_F6: return QByteArrayLiteral("\x1b[17~");
    case Qt::Key_F7: return QByteArrayLiteral("\x1b[18~");
    case Qt::Key_F8: return QByteArrayLiteral("\x1b[19~");
    case Qt::Key_F9: return QByteArrayLiteral("\x1b[20~");
    case Qt::Key_F10: return QByteArrayLiteral("\x1b[21~");
    case Qt::Key_F11: return QByteArrayLiteral("\x1b[23~");
    case Qt::Key_F12: return QByteArrayLiteral("\x1b[24~");
    default: break;
    }

    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods & Qt::ControlModifier) {
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return QByteArray(1, char(key - Qt::Key_A + 1));
        switch (key) {
        case Qt::Key_BracketLeft: return QByteArray(1, '\x1b');
        case Qt::Key_Backslash: return QByteArray(1, '\x1c');
        case Qt::Key_BracketRight: return QByteArray(1, '\x1d');
        case Qt::Key_Space: return QByteArray(1, '\0');
        default: return QByteArray();
        }
    }
    const QString text = event->text();
    if (text.isEmpty())
        return QByteArray();
    if (mods & Qt::AltModifier)
        return '\x1b' + text.toUtf8();
    return text.toUtf8();
}

void TerminalView::keyPressEvent(QKeyEvent *event)
{
    if (!inputHandler) {
        event->ignore(); // nobody to type to: the key goes to the parent
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;

    // Copy takes Ctrl+C only while there is something to copy: a click that merely focused the
    // terminal leaves an empty selection, and Ctrl+C must still interrupt the remote program.
    if (event->key() == Qt::Key_C && ctrl && !shift && m_hasSelection) {
        const QString text = selectedText();
        if (!text.isEmpty()) {
            QGuiApplication::clipboard()->setText(text);
            return;
        }
    }
    if (event->key() == Qt::Key_V && ctrl && shift) {
        QString text = QGuiApplication::clipboard()->text();
        if (text.isEmpty())
            return;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
        text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
        sendInput(text.toUtf8());
        return;
    }
    const QByteArray bytes = keyBytes(event);
    if (!bytes.isEmpty())
        sendInput(bytes);
}
