#include "tablefit.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QVector>

#include <algorithm>

namespace UiKit {

namespace {

class ColumnFitter : public QObject
{
public:
    ColumnFitter(QTableView *table, int stretchColumn, int minimumWidth, int delayMs)
        : QObject(table), m_table(table), m_stretch(stretchColumn), m_minimum(minimumWidth)
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(delayMs);
        connect(&m_timer, &QTimer::timeout, this, &ColumnFitter::fit);
        table->viewport()->installEventFilter(this);
        QHeaderView *header = table->horizontalHeader();
        header->setStretchLastSection(false);
        for (int c = 0; c < header->count(); ++c)
            header->setSectionResizeMode(c, QHeaderView::Fixed);
        watch(table->model());
        schedule();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            fit(); // at once, so a resized window never shows a sideways scroll bar meanwhile
        return QObject::eventFilter(watched, event);
    }

private:
    void watch(QAbstractItemModel *model)
    {
        if (!model)
            return;
        connect(model, &QAbstractItemModel::rowsInserted, this, &ColumnFitter::schedule);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &ColumnFitter::schedule);
        connect(model, &QAbstractItemModel::dataChanged, this, &ColumnFitter::schedule);
        connect(model, &QAbstractItemModel::modelReset, this, &ColumnFitter::schedule);
        connect(model, &QAbstractItemModel::layoutChanged, this, &ColumnFitter::schedule);
        connect(model, &QAbstractItemModel::headerDataChanged, this, &ColumnFitter::schedule);
        connect(model, &QAbstractItemModel::columnsInserted, this, &ColumnFitter::schedule);
    }

    void schedule()
    {
        if (!m_timer.isActive())
            m_timer.start();
    }

    void fit()
    {
        QTableView *table = m_table;
        if (!table)
            return;
        QHeaderView *header = table->horizontalHeader();
        const int available = table->viewport()->width();
        QVector<int> columns;
        for (int c = 0; c < header->count(); ++c)
            if (!header->isSectionHidden(c))
                columns << c;
        if (columns.isEmpty() || available <= 0)
            return;
        // A column's size hint measures as many rows as fit in view; left alone it goes on to a
        // thousand, tens of milliseconds a fit in a table of thousands of rows.
        const int rowHeight = qMax(1, table->verticalHeader()->defaultSectionSize());
        header->setResizeContentsPrecision(table->viewport()->height() / rowHeight + 1);
        QVector<int> want(columns.size());
        QVector<int> floor(columns.size());
        int total = 0;
        for (int i = 0; i < columns.size(); ++i) {
            const int c = columns[i];
            header->setSectionResizeMode(c, QHeaderView::Fixed);
            const int head = header->sectionSizeHint(c);
            want[i] = qMax(head, static_cast<QAbstractItemView *>(table)->sizeHintForColumn(c));
            floor[i] = qMin(want[i], qMax(m_minimum, head));
            total += want[i];
        }
        QVector<int> width = want;
        // When even the headers do not fit side by side, the headers give way too (elided) before
        // the table scrolls sideways.
        int floors = 0;
        for (int f : qAsConst(floor))
            floors += f;
        if (floors > available) {
            floors = 0;
            for (int i = 0; i < floor.size(); ++i) {
                floor[i] = qMin(want[i], m_minimum);
                floors += floor[i];
            }
            // And in a very narrow table the least width is shared out evenly.
            if (floors > available) {
                for (int i = 0; i < floor.size(); ++i)
                    floor[i] = qMin(want[i], available / int(floor.size()));
            }
        }
        if (total > available) {
            // Lower a common cap on the widest columns until the row fits.
            QVector<int> sorted = want;
            std::sort(sorted.begin(), sorted.end());
            int lo = 0;
            int hi = sorted.last();
            while (lo < hi) {
                const int cap = (lo + hi + 1) / 2;
                int sum = 0;
                for (int i = 0; i < want.size(); ++i)
                    sum += qMin(want[i], qMax(cap, floor[i]));
                if (sum <= available)
                    lo = cap;
                else
                    hi = cap - 1;
            }
            total = 0;
            for (int i = 0; i < want.size(); ++i) {
                width[i] = qMin(want[i], qMax(lo, floor[i]));
                total += width[i];
            }
        }
        const int stretch = m_stretch >= 0 && columns.contains(m_stretch) ? columns.indexOf(m_stretch)
                                                                          : columns.size() - 1;
        if (total < available)
            width[stretch] += available - total;
        for (int i = 0; i < columns.size(); ++i)
            if (header->sectionSize(columns[i]) != width[i])
                header->resizeSection(columns[i], width[i]);
    }

    QPointer<QTableView> m_table;
    QTimer m_timer;
    int m_stretch;
    int m_minimum;
};

} // namespace

void fitColumnsToViewport(QTableView *table, int stretchColumn, int minimumWidth, int delayMs)
{
    new ColumnFitter(table, stretchColumn, minimumWidth, delayMs);
}

} // namespace UiKit
