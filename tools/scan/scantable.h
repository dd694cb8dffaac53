#pragma once

#include <QColor>
#include <QString>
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

// Sets the text of a cell, creating its item when needed, with a foreground colour (an invalid
// colour leaves the default) and weight. Returns the item.
QTableWidgetItem *setCell(QTableWidget *table, int row, int column, const QString &text,
                          const QColor &colour = QColor(), bool bold = false);

// setCell with a Chinese source text, shown translated at once and kept as the cell's source for
// the in-place retranslation.
QTableWidgetItem *setTranslatedCell(QTableWidget *table, int row, int column, const QString &source,
                                    const QColor &colour = QColor(), bool bold = false);

// Keeps the given columns sized to their contents: once now, then at most four times a second
// after any change of a cell or header text (the program's own or the in-place retranslation's).
// Use it in place of the header's ResizeToContents mode, which measures up to a thousand rows
// again on every single cell change and so freezes the window for minutes when a few thousand
// rows fill in or are retranslated. The columns become interactive.
void keepColumnsFitted(QTableWidget *table, const QVector<int> &columns);

} // namespace ScanTable
