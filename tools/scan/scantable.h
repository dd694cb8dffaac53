#pragma once

#include <QColor>
#include <QString>
#include <QVariant>
#include <QVector>

class QBoxLayout;
class QLabel;
class QTableWidget;
class QTableWidgetItem;

// Widget helpers the port tester and the LAN scanner share for their result cards.
namespace ScanTable {

// A statistic tile appended to row: a value label ("0", style class "StatValue", in colour) above
// its caption ("StatLabel"). Returns the value label.
QLabel *makeStatTile(QBoxLayout *row, const QString &caption, const QString &colour);

// Sets the text of a cell with a foreground colour (an invalid colour leaves the default), weight
// and, when valid, data under Qt::UserRole. The cell changes in one step, one change signal for
// the table's watchers however many of these differ, and not at all when none does. Returns the
// cell's item (a new one when something changed: items of a cell are not kept across calls).
QTableWidgetItem *setCell(QTableWidget *table, int row, int column, const QString &text,
                          const QColor &colour = QColor(), bool bold = false, const QVariant &data = QVariant());

// setCell with a Chinese source text, shown translated at once and kept as the cell's source for
// the in-place retranslation.
QTableWidgetItem *setTranslatedCell(QTableWidget *table, int row, int column, const QString &source,
                                    const QColor &colour = QColor(), bool bold = false,
                                    const QVariant &data = QVariant());

// Many cell writes told to the table's watchers (view, column fitter, retranslation) as one change
// of all rows when the batch ends, and painted once: filling or updating thousands of rows
// otherwise sends one change signal per cell. Cells are written with setCell and
// setTranslatedCell as usual meanwhile; rows are not added or removed inside a batch.
class Batch
{
public:
    explicit Batch(QTableWidget *table);
    ~Batch();
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;

private:
    friend QTableWidgetItem *setCell(QTableWidget *, int, int, const QString &, const QColor &, bool,
                                     const QVariant &);
    friend QTableWidgetItem *setTranslatedCell(QTableWidget *, int, int, const QString &, const QColor &, bool,
                                               const QVariant &);
    QTableWidgetItem *item(const QString &text, bool translated, const QColor &colour, bool bold,
                           const QVariant &data);

    struct Kind
    {
        QString text;
        bool translated;
        QColor colour;
        bool bold;
        QVariant data;
        QTableWidgetItem *item;
    };
    static Batch *s_current; // the innermost batch (the GUI thread's)
    QTableWidget *m_table;
    bool m_wasBlocked;
    Batch *m_outer;
    QVector<Kind> m_kinds; // cells made in this batch
};

// Keeps the columns sized to their contents inside the table's width, the last one taking what is
// left: measured a few times a second after changes, never per cell, so thousands of rows filling
// in or being retranslated do not freeze the window.
void keepColumnsFitted(QTableWidget *table);

} // namespace ScanTable
