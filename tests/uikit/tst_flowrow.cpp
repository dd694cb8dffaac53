#include "flowrow.h"
#include "testsupport.h"

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>

using UiKit::FlowRow;

namespace {

// A widget of a fixed preferred and minimum width.
QWidget *block(int width, QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setMinimumSize(width, 20);
    w->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    w->resize(width, 20);
    return w;
}

} // namespace

class TestFlowRow : public QObject
{
    Q_OBJECT

private slots:
    // Which line each item lands on, for a row of given width.
    void lines_data()
    {
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<int>("rowWidth");
        QTest::addColumn<QList<int>>("lineOf");
        QTest::newRow("all fit") << QList<int>{100, 100, 100} << 400 << QList<int>{0, 0, 0};
        QTest::newRow("one too many") << QList<int>{100, 100, 100} << 250 << QList<int>{0, 0, 1};
        // Four that need two lines go two and two, not three and one.
        QTest::newRow("balanced") << QList<int>{100, 100, 100, 100} << 330 << QList<int>{0, 0, 1, 1};
        QTest::newRow("one per line") << QList<int>{200, 200, 200} << 250 << QList<int>{0, 1, 2};
        QTest::newRow("wider than the row") << QList<int>{300, 50} << 200 << QList<int>{0, 1};
    }
    void lines()
    {
        QFETCH(QList<int>, widths);
        QFETCH(int, rowWidth);
        QFETCH(QList<int>, lineOf);
        QWidget host;
        auto *row = new FlowRow(10, 5);
        QList<QWidget *> items;
        for (int w : widths) {
            items << block(w, &host);
            row->addWidget(items.last());
        }
        host.setLayout(row);
        row->setGeometry(QRect(0, 0, rowWidth, 200));
        QList<int> got;
        for (QWidget *w : items)
            got << w->y() / 25;
        QCOMPARE(got, lineOf);
        QCOMPARE(row->heightForWidth(rowWidth), (lineOf.last() + 1) * 20 + lineOf.last() * 5);
        for (int i = 0; i + 1 < items.size(); ++i)
            if (lineOf[i] == lineOf[i + 1])
                QVERIFY(items[i]->geometry().right() < items[i + 1]->x()); // never overlap
    }

    // Spare width of a line goes to its stretching items; a stretch pushes what follows to the end.
    void stretchSharesTheLine()
    {
        QWidget host;
        auto *row = new FlowRow(10, 5);
        QWidget *field = block(100, &host);
        QWidget *fixed = block(50, &host);
        QWidget *tail = block(40, &host);
        row->addWidget(field, 1);
        row->addWidget(fixed);
        row->addStretch();
        row->addWidget(tail);
        host.setLayout(row);
        row->setGeometry(QRect(0, 0, 400, 100));
        QVERIFY(field->width() > 100);
        QCOMPARE(tail->geometry().right(), 399);
        QVERIFY(fixed->geometry().right() < tail->x());
        // Too narrow for all: two lines of about equal length, the stretch still pushing the tail
        // to the right end of its line.
        row->setGeometry(QRect(0, 0, 180, 100));
        QCOMPARE(field->width(), 180);
        QCOMPARE(fixed->y(), tail->y());
        QVERIFY(tail->y() > field->y());
        QCOMPARE(tail->geometry().right(), 179);
    }

    // The row is never narrower than its widest item and reports the height its lines need.
    void minimumIsTheWidestItem()
    {
        QWidget host;
        auto *row = new FlowRow(10, 5);
        row->addWidget(block(120, &host));
        row->addWidget(block(80, &host), 1);
        host.setLayout(row);
        QCOMPARE(row->minimumSize().width(), 120);
        QCOMPARE(row->sizeHint().width(), 120 + 10 + 80);
    }

    // The row keeps its answers between layouts, and follows an item that changed (a new text,
    // a new language) once the window is laid out again, also inside another layout.
    void followsItemsThatChange_data()
    {
        QTest::addColumn<bool>("nested");
        QTest::newRow("the widget's layout") << false;
        QTest::newRow("inside a column") << true;
    }
    void followsItemsThatChange()
    {
        QFETCH(bool, nested);
        QWidget host;
        auto *row = new FlowRow(10, 5);
        QWidget *first = block(100, &host);
        QWidget *second = block(100, &host);
        row->addWidget(first);
        row->addWidget(second);
        if (nested) {
            auto *column = new QVBoxLayout(&host);
            column->setContentsMargins(0, 0, 0, 0);
            column->addLayout(row);
        } else {
            host.setLayout(row);
        }
        host.resize(250, 100);
        host.show();
        QApplication::processEvents();
        QCOMPARE(row->heightForWidth(250), 20);
        QCOMPARE(row->minimumSize().width(), 100);
        QCOMPARE(second->y(), first->y());

        second->setMinimumSize(180, 20);
        QApplication::processEvents(); // the window lays itself out anew
        QCOMPARE(row->minimumSize().width(), 180);
        QCOMPARE(row->sizeHint().width(), 100 + 10 + 180);
        QCOMPARE(row->heightForWidth(250), 20 + 5 + 20);
        QVERIFY(second->y() > first->y());
    }
};

CV_TEST_MAIN(TestFlowRow)
#include "tst_flowrow.moc"
