#include "flowrow.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QWidget>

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
    return arrange(QRect(0, 0, width, 0), false);
}

// The widest single item: the row can always be made that narrow by wrapping.
QSize FlowRow::minimumSize() const
{
    QSize size;
    for (int i = 0; i < m_items.size(); ++i)
        if (!m_items[i]->isEmpty())
            size = size.expandedTo(QSize(m_items[i]->minimumSize().width(), m_items[i]->sizeHint().height()));
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// Everything on one line.
QSize FlowRow::sizeHint() const
{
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
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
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

// Places the items line by line inside rect (when apply) and returns the height they take.
int FlowRow::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int width = qMax(0, area.width());
    int y = area.y();
    int i = 0;
    const int n = m_items.size();
    bool firstLine = true;
    while (i < n) {
        // Gather one line: at least one item, then as many as fit.
        QVector<int> line;
        int used = 0;
        for (; i < n; ++i) {
            if (m_items[i]->isEmpty())
                continue;
            const int need = used + (line.isEmpty() ? 0 : m_hSpacing) + baseWidth(i);
            if (!line.isEmpty() && need > width && !m_items[i]->spacerItem())
                break;
            used = need;
            line << i;
        }
        // A stretch that would open the next line is of no use there.
        while (!line.isEmpty() && m_items[line.last()]->spacerItem() && i < n)
            line.removeLast();
        if (line.isEmpty())
            break;

        // Widths: the spare room goes to the stretching items; a lone item wider than the row
        // shrinks to the row (not below its minimum).
        int stretchSum = 0;
        for (int k : line)
            stretchSum += m_stretch[k];
        const int spare = width - used;
        QVector<int> widths;
        int given = 0;
        int stretchSeen = 0;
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
            widths << qMin(w, item->maximumSize().width());
        }
        int lineHeight = 0;
        for (int idx = 0; idx < line.size(); ++idx) {
            QLayoutItem *item = m_items[line[idx]];
            const int h = item->hasHeightForWidth() ? item->heightForWidth(widths[idx]) : item->sizeHint().height();
            lineHeight = qMax(lineHeight, h);
        }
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
