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
    UiKit::setTrText(item, text);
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

void keepColumnsFitted(QTableWidget *table, const QVector<int> &columns)
{
    auto *timer = new QTimer(table);
    timer->setSingleShot(true);
    timer->setInterval(250);
    auto fit = [table, columns] {
        for (int c : columns)
            table->resizeColumnToContents(c);
    };
    QObject::connect(timer, &QTimer::timeout, table, fit);
    auto schedule = [timer] {
        if (!timer->isActive())
            timer->start();
    };
    QAbstractItemModel *model = table->model();
    QObject::connect(model, &QAbstractItemModel::dataChanged, timer, schedule);
    QObject::connect(model, &QAbstractItemModel::headerDataChanged, timer, schedule);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, timer, schedule);
    QObject::connect(model, &QAbstractItemModel::modelReset, timer, schedule);
    for (int c : columns)
        table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Interactive);
    fit();
}

} // namespace ScanTable
