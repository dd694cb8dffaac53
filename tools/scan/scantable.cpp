#include "scantable.h"

#include "i18n.h"
#include "uikit.h"

#include <QAbstractItemModel>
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

namespace {

// The item a cell should have; compared with the one it has, set in its place when they differ.
QTableWidgetItem *putCell(QTableWidget *table, int row, int column, QTableWidgetItem *wanted, bool bold)
{
    QTableWidgetItem *item = table->item(row, column);
    if (item && item->text() == wanted->text() && item->foreground() == wanted->foreground()
        && item->font().bold() == bold && item->data(Qt::UserRole) == wanted->data(Qt::UserRole)
        && item->data(I18n::SourceRole) == wanted->data(I18n::SourceRole)) {
        delete wanted;
        return item;
    }
    table->setItem(row, column, wanted); // the old item goes with it
    return wanted;
}

QTableWidgetItem *makeItem(const QString &text, const QColor &colour, bool bold, const QVariant &data)
{
    auto *item = new QTableWidgetItem(text); // data of a probe (address, name, port): never looked up as a message
    if (colour.isValid())
        item->setForeground(colour);
    if (bold) {
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
    }
    if (data.isValid())
        item->setData(Qt::UserRole, data);
    return item;
}

} // namespace

QTableWidgetItem *setCell(QTableWidget *table, int row, int column, const QString &text, const QColor &colour,
                          bool bold, const QVariant &data)
{
    return putCell(table, row, column, makeItem(text, colour, bold, data), bold);
}

QTableWidgetItem *setTranslatedCell(QTableWidget *table, int row, int column, const QString &source,
                                    const QColor &colour, bool bold, const QVariant &data)
{
    QTableWidgetItem *item = makeItem(QString(), colour, bold, data);
    UiKit::setTrText(item, source);
    return putCell(table, row, column, item, bold);
}

Batch::Batch(QTableWidget *table)
    : m_table(table), m_wasBlocked(table->model()->blockSignals(true))
{
    table->setUpdatesEnabled(false);
}

Batch::~Batch()
{
    QAbstractItemModel *model = m_table->model();
    model->blockSignals(m_wasBlocked);
    m_table->setUpdatesEnabled(true);
    const int rows = model->rowCount();
    const int columns = model->columnCount();
    if (!m_wasBlocked && rows > 0 && columns > 0)
        emit model->dataChanged(model->index(0, 0), model->index(rows - 1, columns - 1));
}

void keepColumnsFitted(QTableWidget *table)
{
    UiKit::fitColumnsToViewport(table, -1, 64, 250);
}

} // namespace ScanTable
