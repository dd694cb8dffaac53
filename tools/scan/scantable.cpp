#include "scantable.h"

#include <QBoxLayout>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ScanTable {

QLabel *makeStatTile(QBoxLayout *row, const QString &caption, const QString &colour)
{
    auto *tile = new QVBoxLayout;
    tile->setSpacing(1);
    auto *value = new QLabel(QStringLiteral("0"));
    value->setObjectName(QStringLiteral("StatValue"));
    value->setStyleSheet(QStringLiteral("color:%1;").arg(colour));
    auto *label = new QLabel(caption);
    label->setObjectName(QStringLiteral("StatLabel"));
    tile->addWidget(value);
    tile->addWidget(label);
    row->addLayout(tile);
    return value;
}

QTableWidgetItem *setCell(QTableWidget *table, int row, int column, const QString &text, const QColor &colour,
                          bool bold)
{
    QTableWidgetItem *item = table->item(row, column);
    const bool fresh = !item;
    if (fresh)
        item = new QTableWidgetItem;
    item->setText(text);
    item->setForeground(colour.isValid() ? QBrush(colour) : QBrush());
    QFont font = item->font();
    if (font.bold() != bold) {
        font.setBold(bold);
        item->setFont(font);
    }
    // A new item is filled before the table takes it: one change signal instead of three.
    if (fresh)
        table->setItem(row, column, item);
    return item;
}

} // namespace ScanTable
