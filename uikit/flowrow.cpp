#include "flowrow.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QWidget>

#include <climits>
#include <functional>

namespace UiKit {

FlowRow::FlowRow(int horizontalSpacing, int verticalSpacing)
    : m_hSpacing(horizontalSpacing), m_vSpacing(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowRow::~FlowRow()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowRow::addWidget(QWidget *widget, int stretch)
{
    addChildWidget(widget);
    m_items.append(new QWidgetItem(widget));
    m_stretch.append(stretch);
    invalidate();
}

void FlowRow::addLayout(QLayout *layout, int stretch)
{
    addChildLayout(layout);
    m_items.append(layout);
    m_stretch.append(stretch);
    invalidate();
}

void FlowRow::addGroup(std::initializer_list<QWidget *> widgets, int stretch)
{
    auto *group = new QHBoxLayout;
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(8);
    // Extra width goes to the fields, never to a label or button beside them.
    for (QWidget *w : widgets)
        group->addWidget(w, qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w) ? 0 : 1);
    addLayout(group, stretch);
}

void FlowRow::addStretch(int stretch)
{
    m_items.append(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_stretch.append(stretch);
    invalidate();
}

void FlowRow::addItem(QLayoutItem *item)
{
    m_items.append(item);
    m_stretch.append(0);
    invalidate();
}

int FlowRow::count() const
{
    return m_items.size();
}

QLayoutItem *FlowRow::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem *FlowRow::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    m_stretch.remove(index);
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations FlowRow::expandingDirections() const
{
    return Qt::Horizontal;
}

bool FlowRow::hasHeightForWidth() const
{
    return true;
}

int FlowRow::heightForWidth(int width) const
{
    if (width != m_hfwWidth) {
        m_hfwHeight = arrange(QRect(0, 0, width, 0), false);
        m_hfwWidth = width;
    }
    return m_hfwHeight;
}

void FlowRow::invalidate()
{
    m_minimum = QSize();
    m_hint = QSize();
    m_hfwWidth = -1;
    QLayout::invalidate();
}

// The widest single item: the row can always be made that narrow by wrapping.
QSize FlowRow::minimumSize() const
{
    if (m_minimum.isValid())
        return m_minimum;
    QSize size;
    for (int i = 0; i < m_items.size(); ++i)
        if (!m_items[i]->isEmpty())
            size = size.expandedTo(QSize(m_items[i]->minimumSize().width(), m_items[i]->sizeHint().height()));
    const QMargins m = contentsMargins();
    m_minimum = size + QSize(m.left() + m.right(), m.top() + m.bottom());
    return m_minimum;
}

// Everything on one line.
QSize FlowRow::sizeHint() const
{
    if (m_hint.isValid())
        return m_hint;
    int width = 0;
    int height = 0;
    int shown = 0;
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items[i]->isEmpty())
            continue;
        width += baseWidth(i) + (shown++ ? m_hSpacing : 0);
        height = qMax(height, m_items[i]->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    m_hint = QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
    return m_hint;
}

void FlowRow::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowRow::baseWidth(int index) const
{
    // A stretching item starts from its minimum and grows with the spare room of its line, so a
    // line holds as many items as their minimums allow.
    QLayoutItem *item = m_items[index];
    if (item->spacerItem())
        return 0;
    if (m_stretch[index] > 0)
        return item->minimumSize().width();
    return qMax(item->minimumSize().width(), item->sizeHint().width());
}

// The widths of a line's items in a row of the given width (the spare room goes to the stretching
// items; a lone item wider than the row shrinks to it, not below its minimum), and its height.
int FlowRow::layLine(const QVector<int> &line, int width, QVector<int> *widths) const
{
    int used = 0;
    int stretchSum = 0;
    for (int idx = 0; idx < line.size(); ++idx) {
        used += baseWidth(line[idx]) + (idx ? m_hSpacing : 0);
        stretchSum += m_stretch[line[idx]];
    }
    const int spare = width - used;
    widths->clear();
    int given = 0;
    int stretchSeen = 0;
    int height = 0;
    for (int k : line) {
        QLayoutItem *item = m_items[k];
        int w = baseWidth(k);
        if (spare > 0 && stretchSum > 0 && m_stretch[k] > 0) {
            stretchSeen += m_stretch[k];
            const int share = int(qint64(spare) * stretchSeen / stretchSum) - given;
            given += share;
            w += share;
        } else if (spare < 0 && line.size() == 1) {
            w = qMax(item->minimumSize().width(), width);
        }
        w = qMin(w, item->maximumSize().width());
        *widths << w;
        if (!item->spacerItem())
            height = qMax(height, item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height());
    }
    return height;
}

// The items of each line: as few lines as filling them in order needs, and of the ways to break
// into that many lines the one that takes the least height, then the one whose longest line is
// shortest (four fields that need two lines go two and two, not three and one).
QVector<QVector<int>> FlowRow::breakLines(int width) const
{
    QVector<int> shown;
    for (int i = 0; i < m_items.size(); ++i)
        if (!m_items[i]->isEmpty() && !m_items[i]->spacerItem())
            shown << i;
    if (shown.isEmpty())
        return {};
    auto lineWidth = [&](int from, int to) { // shown[from, to)
        int w = 0;
        for (int k = from; k < to; ++k)
            w += baseWidth(shown[k]) + (k > from ? m_hSpacing : 0);
        return w;
    };
    // The items of line l when lines start at `starts` (indices into shown); a stretch stays with
    // the item before it, and one that would end a wrapped line is dropped.
    auto itemsOf = [&](const QVector<int> &starts, int l) {
        const int first = l == 0 ? 0 : shown[starts[l]];
        const int last = l + 1 < starts.size() ? shown[starts[l + 1] - 1] : m_items.size() - 1;
        QVector<int> line;
        for (int i = first; i <= last; ++i)
            if (m_items[i]->spacerItem() || !m_items[i]->isEmpty()) // a spacer counts as empty
                line << i;
        if (l + 1 < starts.size())
            while (!line.isEmpty() && m_items[line.last()]->spacerItem())
                line.removeLast();
        return line;
    };
    auto toLines = [&](const QVector<int> &starts) {
        QVector<QVector<int>> lines;
        for (int l = 0; l < starts.size(); ++l)
            lines << itemsOf(starts, l);
        return lines;
    };

    QVector<int> greedy;
    for (int k = 0; k < shown.size();) {
        greedy << k;
        int end = k + 1;
        while (end < shown.size() && lineWidth(k, end + 1) <= width)
            ++end;
        k = end;
    }
    const int lines = greedy.size();
    if (lines == 1 || shown.size() > 12)
        return toLines(greedy);

    QVector<int> best = greedy;
    QPair<int, int> bestCost(INT_MAX, INT_MAX); // (height, longest line)
    QVector<int> starts(lines);
    QVector<int> widths;
    std::function<void(int, int)> tryFrom = [&](int line, int from) {
        starts[line] = from;
        if (line == lines - 1) {
            if (lineWidth(from, shown.size()) > width && from != shown.size() - 1)
                return;
            int height = 0;
            int longest = 0;
            for (int l = 0; l < lines; ++l) {
                const int end = l + 1 < lines ? starts[l + 1] : shown.size();
                longest = qMax(longest, lineWidth(starts[l], end));
                height += layLine(itemsOf(starts, l), width, &widths);
            }
            const QPair<int, int> cost(height, longest);
            if (cost < bestCost) {
                bestCost = cost;
                best = starts;
            }
            return;
        }
        // Fuller lines first, so of two equal arrangements the upper lines hold more.
        for (int end = shown.size() - (lines - 1 - line); end > from; --end)
            if (lineWidth(from, end) <= width || end == from + 1)
                tryFrom(line + 1, end);
    };
    tryFrom(0, 0);
    return toLines(best);
}

// Places the items line by line inside rect (when apply) and returns the height they take.
int FlowRow::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int width = qMax(0, area.width());
    int y = area.y();
    bool firstLine = true;
    QVector<int> widths;
    for (const QVector<int> &line : breakLines(width)) {
        const int lineHeight = layLine(line, width, &widths);
        if (!firstLine)
            y += m_vSpacing;
        firstLine = false;
        if (apply) {
            int x = area.x();
            for (int idx = 0; idx < line.size(); ++idx) {
                QLayoutItem *item = m_items[line[idx]];
                const int h = qMin(lineHeight, item->maximumSize().height());
                item->setGeometry(QRect(x, y + (lineHeight - h) / 2, widths[idx], h));
                x += widths[idx] + m_hSpacing;
            }
        }
        y += lineHeight;
    }
    const QMargins m = contentsMargins();
    return y - area.y() + m.top() + m.bottom();
}

} // namespace UiKit
