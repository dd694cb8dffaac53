#include "logsink.h"
#include "logview.h"
#include "testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

using UiKit::LogKind;
using UiKit::LogSink;

class TestLogSink : public QObject
{
    Q_OBJECT

private:
    // Short traffic lines, numbered; what the log shows of them, in order.
    static void feedNumbered(LogSink &sink, int total)
    {
        for (int i = 0; i < total; ++i)
            sink.appendTrafficRaw(LogKind::RX, QStringLiteral("n%1").arg(i));
    }
    static QList<int> shownNumbers(const QString &log)
    {
        QList<int> shown;
        const QRegularExpression line(QStringLiteral("RX n(\\d+)$"));
        for (const QString &l : log.split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch m = line.match(l);
            if (m.hasMatch())
                shown << m.captured(1).toInt();
        }
        return shown;
    }
    static QList<int> range(int from, int to)
    {
        QList<int> r;
        for (int i = from; i < to; ++i)
            r << i;
        return r;
    }

private slots:
    // Traffic waits for the batch, but a page line written in between keeps its place, and the
    // dump of a traffic entry is written with it.
    void pageLinesKeepTheirPlace()
    {
        UiKit::LogView view;
        LogSink sink(&view);
        sink.appendTrafficRaw(LogKind::RX, QStringLiteral("first"));
        QCOMPARE(sink.queuedItems(), 1);
        QVERIFY(!view.toPlainText().contains(QStringLiteral("first")));
        sink.append(LogKind::SYS, QStringLiteral("客户端断开 1.2.3.4:5"));
        sink.appendTrafficRawWithDump(LogKind::TX, QStringLiteral("second"), "AB");
        QVERIFY(TestSupport::waitFor([&] { return sink.queuedItems() == 0; }));
        const QString log = view.toPlainText();
        const int a = log.indexOf(QStringLiteral("RX first"));
        const int b = log.indexOf(QStringLiteral("SYS 客户端断开"));
        const int c = log.indexOf(QStringLiteral("TX second"));
        QVERIFY2(a >= 0 && a < b && b < c, qPrintable(log));
        QVERIFY2(log.indexOf(QStringLiteral("41 42"), c) > c, qPrintable(log));
    }

    // A burst is written in full, slice by slice, and a page line after it stays after it.
    void burstIsWrittenInFull()
    {
        UiKit::LogView view;
        LogSink sink(&view);
        feedNumbered(sink, 1000);
        sink.append(LogKind::SYS, QStringLiteral("监听停止"));
        QVERIFY(sink.queuedItems() > 0); // behind a backlog the line waits its turn
        QVERIFY(TestSupport::waitFor([&] { return sink.queuedItems() == 0; }, 20000));
        const QString log = view.toPlainText();
        QCOMPARE(shownNumbers(log), range(0, 1000));
        QVERIFY(log.indexOf(QStringLiteral("SYS 监听停止")) > log.indexOf(QStringLiteral("RX n999")));
        QVERIFY(!log.contains(QStringLiteral("已略过")));
        QCOMPARE(sink.skippedTotal(), 0);
    }

    // A slice writes what fits its budget: a short one leaves the rest for later slices. (The
    // slice's clock may end it earlier on a busy machine, never later.)
    void sliceBudget_data()
    {
        QTest::addColumn<int>("budget");
        QTest::addColumn<int>("leastInFirstSlice");
        QTest::addColumn<int>("mostInFirstSlice");
        const int item = LogSink::EntryCost + LogSink::RowCost;
        QTest::newRow("default") << 0 << 3 << 10;
        QTest::newRow("two items") << 2 * item + item / 2 << 1 << 2;
    }
    void sliceBudget()
    {
        QFETCH(int, budget);
        QFETCH(int, leastInFirstSlice);
        QFETCH(int, mostInFirstSlice);
        UiKit::LogView view;
        LogSink sink(&view);
        if (budget > 0)
            sink.setSliceBudget(budget);
        feedNumbered(sink, 10);
        // One turn of the event loop at a time, so the first slice is seen on its own and not
        // together with the next one.
        QElapsedTimer clock;
        clock.start();
        while (sink.queuedItems() == 10 && clock.elapsed() < 20000)
            QCoreApplication::processEvents();
        const int written = 10 - sink.queuedItems();
        QVERIFY2(written >= leastInFirstSlice && written <= mostInFirstSlice, qPrintable(QString::number(written)));
        QVERIFY(TestSupport::waitFor([&] { return sink.queuedItems() == 0; }));
        QCOMPARE(shownNumbers(view.toPlainText()), range(0, 10));
    }

    // A flood beyond what the view can take keeps its newest traffic in order and says how much it
    // left out, at its place; page lines in the middle of the flood are all kept.
    void floodKeepsNewestInOrder()
    {
        UiKit::LogView view;
        LogSink sink(&view);
        sink.setSkippedMessage(QStringLiteral("已略过 %1 行输出的显示。"));
        sink.append(LogKind::SYS, QStringLiteral("监听中"));
        const int total = 3000;
        feedNumbered(sink, total / 2);
        sink.append(LogKind::INFO, QStringLiteral("中途的页面消息"));
        for (int i = total / 2; i < total; ++i)
            sink.appendTrafficRaw(LogKind::RX, QStringLiteral("n%1").arg(i));
        sink.flush();
        const QString log = view.toPlainText();
        const QRegularExpression warn(QStringLiteral("WARN 已略过 (\\d+) 行输出的显示。"));
        qint64 skipped = 0;
        auto it = warn.globalMatch(log);
        int firstWarn = -1;
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            if (firstWarn < 0)
                firstWarn = int(m.capturedStart());
            skipped += m.captured(1).toInt();
        }
        QVERIFY2(skipped > 0 && skipped < total, qPrintable(log.left(300)));
        QCOMPARE(sink.skippedTotal(), skipped);
        const QList<int> shown = shownNumbers(log);
        QCOMPARE(shown.size() + skipped, qint64(total));
        QCOMPARE(shown.last(), total - 1);
        for (int i = 1; i < shown.size(); ++i)
            QVERIFY(shown[i - 1] < shown[i]);
        QVERIFY(log.contains(QStringLiteral("INFO 中途的页面消息")));
        QVERIFY(log.indexOf(QStringLiteral("SYS 监听中")) < firstWarn);
    }

    // The newest entry is written even when it alone is larger than a batch.
    void oversizedEntryStillWritten()
    {
        UiKit::LogView view;
        LogSink sink(&view);
        sink.appendTrafficRaw(LogKind::RX, QStringLiteral("old"));
        const QByteArray big(16 * (LogSink::QueueBudget / LogSink::RowCost + 10), 'x');
        sink.appendTrafficRawWithDump(LogKind::RX, QStringLiteral("big %1 B").arg(big.size()), big);
        sink.flush();
        const QString log = view.toPlainText();
        QVERIFY(log.contains(QStringLiteral("RX big %1 B").arg(big.size())));
        QVERIFY(log.contains(QStringLiteral("已略过 1 个数据包")));
        QVERIFY(!log.contains(QStringLiteral("RX old")));
    }

    // A skipped traffic entry is never formatted: its writer does not run.
    void skippedTrafficIsNotFormatted()
    {
        UiKit::LogView view;
        LogSink sink(&view);
        int formatted = 0;
        for (int i = 0; i < 5000; ++i)
            sink.appendTraffic(1, 1, [&formatted](UiKit::LogView &v) {
                ++formatted;
                v.appendRaw(LogKind::OUT, QStringLiteral("x"));
            });
        sink.flush();
        QCOMPARE(qint64(formatted) + sink.skippedTotal(), qint64(5000));
        QVERIFY(formatted <= UiKit::LogView::MaxBlocks);
    }

    void clearDropsTheQueue()
    {
        UiKit::LogView view;
        LogSink sink(&view);
        sink.append(LogKind::INFO, QStringLiteral("连接中"));
        sink.appendTrafficRaw(LogKind::RX, QStringLiteral("late"));
        sink.clear();
        QTest::qWait(3 * LogSink::FlushDelayMs);
        QVERIFY(view.toPlainText().trimmed().isEmpty());
    }
};

CV_TEST_MAIN(TestLogSink)
#include "tst_logsink.moc"
