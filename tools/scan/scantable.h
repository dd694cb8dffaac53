#pragma once

#include <QColor>
#include <QString>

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

} // namespace ScanTable
