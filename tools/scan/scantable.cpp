#include "scantable.h"

#include "uikit.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>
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
    item->setText(text); // data of a probe (address, name, port): never looked up as a message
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

QTableWidgetItem *setTranslatedCell(QTableWidget *table, int row, int column, const QString &source,
                                    const QColor &colour, bool bold)
{
    QTableWidgetItem *item = setCell(table, row, column, QString(), colour, bold);
    UiKit::setTrText(item, source);
    return item;
}

void keepColumnsFitted(QTableWidget *table)
{
    UiKit::fitColumnsToViewport(table, -1, 64, 250);
}

} // namespace ScanTable
