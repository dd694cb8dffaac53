#include "vtermpeer.h"

#include "terminalscreen.h"

#ifdef CV_HAVE_VTERM
#include <vterm.h>
#endif

namespace {

QString fromUcs4(const uint32_t *chars, int n)
{
    QString s;
    for (int i = 0; i < n && chars[i] != 0; ++i) {
        if (QChar::requiresSurrogates(chars[i])) {
            s += QChar(QChar::highSurrogate(chars[i]));
            s += QChar(QChar::lowSurrogate(chars[i]));
        } else {
            s += QChar(ushort(chars[i]));
        }
    }
    return s;
}

} // namespace

#ifdef CV_HAVE_VTERM

struct VTermPeer::Impl {
    VTerm *vt = nullptr;
    VTermScreen *screen = nullptr;
    int cols = 0;
    int rows = 0;
};

bool VTermPeer::available()
{
    return true;
}

VTermPeer::VTermPeer(int cols, int rows)
    : d(new Impl)
{
    d->cols = cols;
    d->rows = rows;
    d->vt = vterm_new(rows, cols);
    vterm_set_utf8(d->vt, 1);
    d->screen = vterm_obtain_screen(d->vt);
    vterm_screen_reset(d->screen, 1);
}

VTermPeer::~VTermPeer()
{
    vterm_free(d->vt);
}

void VTermPeer::feed(const QByteArray &bytes)
{
    vterm_input_write(d->vt, bytes.constData(), size_t(bytes.size()));
}

QStringList VTermPeer::rowCells(int row) const
{
    QStringList cells;
    bool rightHalf = false;
    for (int c = 0; c < d->cols; ++c) {
        VTermScreenCell cell;
        vterm_screen_get_cell(d->screen, VTermPos{row, c}, &cell);
        if (rightHalf) {
            cells << QString();
            rightHalf = false;
            continue;
        }
        const QString text = fromUcs4(cell.chars, VTERM_MAX_CHARS_PER_CELL);
        cells << (text.isEmpty() ? QStringLiteral(" ") : text);
        rightHalf = cell.width == 2;
    }
    return cells;
}

int VTermPeer::cursorRow() const
{
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(d->vt), &pos);
    return pos.row;
}

int VTermPeer::cursorCol() const
{
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(d->vt), &pos);
    return pos.col;
}

#else

struct VTermPeer::Impl {
};

bool VTermPeer::available()
{
    return false;
}

VTermPeer::VTermPeer(int, int) {}
VTermPeer::~VTermPeer() = default;
void VTermPeer::feed(const QByteArray &) {}
QStringList VTermPeer::rowCells(int) const
{
    return {};
}
int VTermPeer::cursorRow() const
{
    return 0;
}
int VTermPeer::cursorCol() const
{
    return 0;
}

#endif

QStringList modelRowCells(const TerminalScreen &screen, int row)
{
    QStringList cells;
    const TerminalScreen::Row raw = screen.lineCells(screen.historyLines() + row);
    for (const uint cell : raw)
        cells << screen.cellText(cell);
    return cells;
}

QStringList compareScreens(const TerminalScreen &model, const VTermPeer &vterm)
{
    QStringList diffs;
    for (int r = 0; r < model.rows(); ++r) {
        const QStringList ours = modelRowCells(model, r);
        const QStringList theirs = vterm.rowCells(r);
        for (int c = 0; c < ours.size() && c < theirs.size(); ++c) {
            if (ours.at(c) != theirs.at(c))
                diffs << QStringLiteral("row %1 col %2: model \"%3\" vterm \"%4\"").arg(r).arg(c).arg(ours.at(c), theirs.at(c));
        }
    }
    // The model holds the cursor on the last column while a wrap is pending, as libvterm does.
    if (model.cursorRow() != vterm.cursorRow() || model.cursorCol() != vterm.cursorCol())
        diffs << QStringLiteral("cursor: model %1,%2 vterm %3,%4")
                     .arg(model.cursorRow()).arg(model.cursorCol()).arg(vterm.cursorRow()).arg(vterm.cursorCol());
    return diffs;
}
