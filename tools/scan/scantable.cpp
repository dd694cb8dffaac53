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
    // Cells carrying data (an address, a port) are each their own kind.
    if (Batch *batch = Batch::s_current; batch && batch->m_table == table && !data.isValid())
        return putCell(table, row, column, batch->item(text, false, colour, bold, data), bold);
    return putCell(table, row, column, makeItem(text, colour, bold, data), bold);
}

QTableWidgetItem *setTranslatedCell(QTableWidget *table, int row, int column, const QString &source,
                                    const QColor &colour, bool bold, const QVariant &data)
{
    if (Batch *batch = Batch::s_current; batch && batch->m_table == table)
        return putCell(table, row, column, batch->item(source, true, colour, bold, data), bold);
    QTableWidgetItem *item = makeItem(QString(), colour, bold, data);
    UiKit::setTrText(item, source);
    return putCell(table, row, column, item, bold);
}

Batch *Batch::s_current = nullptr;

Batch::Batch(QTableWidget *table)
    : m_table(table), m_wasBlocked(table->model()->blockSignals(true)), m_outer(s_current)
{
    table->setUpdatesEnabled(false);
    s_current = this;
}

QTableWidgetItem *Batch::item(const QString &text, bool translated, const QColor &colour, bool bold,
                              const QVariant &data)
{
    // A batch writes a few kinds of cell (a state, a note, a dash) thousands of times: each kind is
    // made (and translated) once, and a copy shares its data with it.
    for (const Kind &kind : qAsConst(m_kinds)) {
        if (kind.text == text && kind.translated == translated && kind.colour == colour && kind.bold == bold
            && kind.data == data)
            return kind.item->clone();
    }
    QTableWidgetItem *item = makeItem(translated ? QString() : text, colour, bold, data);
    if (translated)
        UiKit::setTrText(item, text);
    if (m_kinds.size() >= 32)
        return item;
    m_kinds.append({text, translated, colour, bold, data, item});
    return item->clone();
}

Batch::~Batch()
{
    s_current = m_outer;
    for (const Kind &kind : qAsConst(m_kinds))
        delete kind.item;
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
