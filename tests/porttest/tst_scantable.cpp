#include "i18n.h"
#include "scantable.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QTableWidget>

namespace {

// One row of what the scanners write: data cells, a translated state, a repeated dash.
void writeRow(QTableWidget *table, int row, int port, bool open)
{
    ScanTable::setCell(table, row, 0, QString::number(port), QColor(QStringLiteral("#334155")), false, port);
    ScanTable::setTranslatedCell(table, row, 1, open ? QStringLiteral("开放") : QStringLiteral("已关闭"),
                                 QColor(open ? QStringLiteral("#15803d") : QStringLiteral("#64748b")), open,
                                 open ? 1 : 2);
    ScanTable::setCell(table, row, 2, QStringLiteral("—"), QColor(QStringLiteral("#94a3b8")));
    ScanTable::setTranslatedCell(table, row, 3, open ? QStringLiteral("TCP 连接成功") : QStringLiteral("连接被拒绝"));
}

// Everything a cell holds that the scanners and the retranslation read.
QString cellState(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    if (!item)
        return QStringLiteral("(none)");
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(item->text(), item->foreground().color().name(), item->font().bold() ? QStringLiteral("bold") : QString(),
             item->data(Qt::UserRole).toString(), item->data(I18n::SourceRole).toString(),
             item->data(I18n::LastRole).toString());
}

} // namespace

class TestScanTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        I18n::loadLanguages();
        I18n::setLanguage(QStringLiteral("en"), false);
    }
    void cleanupTestCase() { I18n::setLanguage(QStringLiteral("zh_CN"), false); }

    // Cells written inside a batch hold what the same writes give outside one, each row its own
    // items, and the table's watchers hear of the batch once.
    void batchWritesWhatPlainWritesDo()
    {
        QTableWidget plain(6, 4);
        QTableWidget batched(6, 4);
        QSignalSpy changes(batched.model(), &QAbstractItemModel::dataChanged);
        for (int row = 0; row < 6; ++row)
            writeRow(&plain, row, 1000 + row, row % 3 == 0);
        {
            const ScanTable::Batch batch(&batched);
            for (int row = 0; row < 6; ++row)
                writeRow(&batched, row, 1000 + row, row % 3 == 0);
            QCOMPARE(changes.count(), 0);
        }
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.at(0).at(0).toModelIndex(), batched.model()->index(0, 0));
        QCOMPARE(changes.at(0).at(1).toModelIndex(), batched.model()->index(5, 3));
        for (int row = 0; row < 6; ++row)
            for (int column = 0; column < 4; ++column)
                QCOMPARE(cellState(&batched, row, column), cellState(&plain, row, column));
        // Translated at once, in the language in use.
        QCOMPARE(batched.item(0, 1)->text(), I18n::translate(QStringLiteral("开放"), QStringLiteral("en")));
        QVERIFY(batched.item(0, 1)->text() != QStringLiteral("开放"));
        // Same kind of cell, separate items: changing one leaves the other.
        QVERIFY(batched.item(1, 2) != batched.item(2, 2));
        batched.item(1, 2)->setText(QStringLiteral("x"));
        QCOMPARE(batched.item(2, 2)->text(), QStringLiteral("—"));
    }

    // Writing what a cell already shows changes nothing; changing any part of it changes the cell
    // once.
    void rewritingACell()
    {
        QTableWidget table(1, 4);
        writeRow(&table, 0, 22, false);
        QSignalSpy changes(table.model(), &QAbstractItemModel::dataChanged);
        writeRow(&table, 0, 22, false);
        QCOMPARE(changes.count(), 0);
        writeRow(&table, 0, 22, true); // state, its colour, weight and data, and the note
        QCOMPARE(changes.count(), 2);
        QVERIFY(table.item(0, 1)->font().bold());
        QCOMPARE(table.item(0, 1)->data(Qt::UserRole).toInt(), 1);
    }
};

CV_TEST_MAIN(TestScanTable)
#include "tst_scantable.moc"
