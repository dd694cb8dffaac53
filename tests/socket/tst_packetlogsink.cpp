#include "logview.h"
#include "packetlogsink.h"
#include "testsupport.h"

#include <QApplication>
#include <QRegularExpression>

using PacketLog::Direction;

class TestPacketLogSink : public QObject
{
    Q_OBJECT

private slots:
    // Packets wait for the batch, but a page line written in between keeps its place.
    void pageLinesKeepTheirPlace()
    {
        UiKit::LogView view;
        PacketLogSink sink(&view);
        sink.appendPacket(Direction::Received, QStringLiteral("1.2.3.4:5"), "first", PacketLog::TextOnly);
        QCOMPARE(sink.queuedItems(), 1);
        QVERIFY(!view.toPlainText().contains(QStringLiteral("first")));
        sink.append(UiKit::LogKind::SYS, QStringLiteral("客户端断开 1.2.3.4:5"));
        sink.appendPacket(Direction::Sent, QStringLiteral("1.2.3.4:5"), "second", PacketLog::HexOnly);
        QVERIFY(TestSupport::waitFor([&] { return sink.queuedItems() == 0; }));
        const QString log = view.toPlainText();
        const int a = log.indexOf(QStringLiteral("RX     first"));
        const int b = log.indexOf(QStringLiteral("SYS 客户端断开"));
        const int c = log.indexOf(QStringLiteral("TX TX 1.2.3.4:5 · 6 B"));
        QVERIFY2(a >= 0 && a < b && b < c, qPrintable(log));
        QVERIFY(!log.contains(QStringLiteral("TX     second"))); // hex only: no text line
    }

    // Short text packets, numbered; what the log shows of them, in order.
    static void feedNumbered(PacketLogSink &sink, int total)
    {
        for (int i = 0; i < total; ++i)
            sink.appendPacket(Direction::Received, QStringLiteral("p"), QByteArray::number(i), PacketLog::TextOnly);
    }
    static QList<int> shownNumbers(const QString &log)
    {
        QList<int> shown;
        const QRegularExpression line(QStringLiteral("RX     (\\d+)$"));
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

    // A burst is written in full, slice by slice, and a page line after it stays after it.
    void burstIsWrittenInFull()
    {
        UiKit::LogView view;
        PacketLogSink sink(&view);
        feedNumbered(sink, 1000);
        sink.append(UiKit::LogKind::SYS, QStringLiteral("监听停止"));
        QVERIFY(sink.queuedItems() > 0); // behind a backlog the line waits its turn
        QVERIFY(TestSupport::waitFor([&] { return sink.queuedItems() == 0; }, 20000));
        const QString log = view.toPlainText();
        QCOMPARE(shownNumbers(log), range(0, 1000));
        QVERIFY(log.indexOf(QStringLiteral("SYS 监听停止")) > log.indexOf(QStringLiteral("RX     999")));
        QVERIFY(!log.contains(QStringLiteral("已略过")));
    }

    // A flood beyond what the view can take keeps its newest packets in order and says how many
    // it left out, at their place.
    void floodKeepsNewestInOrder()
    {
        UiKit::LogView view;
        PacketLogSink sink(&view);
        sink.append(UiKit::LogKind::SYS, QStringLiteral("监听中"));
        const int total = 3000;
        feedNumbered(sink, total);
        sink.flush();
        const QString log = view.toPlainText();
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("WARN 日志写入跟不上，已略过 (\\d+) 个数据包")).match(log);
        QVERIFY2(m.hasMatch(), qPrintable(log.left(300)));
        const int skipped = m.captured(1).toInt();
        QVERIFY(skipped > 0 && skipped < total / 2);
        QCOMPARE(shownNumbers(log), range(skipped, total));
        QVERIFY(log.indexOf(QStringLiteral("SYS 监听中")) < m.capturedStart());
        QVERIFY(m.capturedStart() < log.indexOf(QStringLiteral("RX     %1").arg(skipped)));
    }

    // The newest packet is written even when it alone is larger than a batch.
    void oversizedPacketStillWritten()
    {
        UiKit::LogView view;
        PacketLogSink sink(&view);
        sink.appendPacket(Direction::Received, QStringLiteral("p"), "old", PacketLog::TextOnly);
        const QByteArray big(16 * (PacketLogSink::QueueBudget / PacketLogSink::RowCost + 10), 'x');
        sink.appendPacket(Direction::Received, QStringLiteral("p"), big, PacketLog::HexOnly);
        sink.flush();
        const QString log = view.toPlainText();
        QVERIFY(log.contains(QStringLiteral("RX p · %1 B").arg(big.size())));
        QVERIFY(log.contains(QStringLiteral("已略过 1 个数据包")));
        QVERIFY(!log.contains(QStringLiteral("    old")));
    }

    void clearDropsTheQueue()
    {
        UiKit::LogView view;
        PacketLogSink sink(&view);
        sink.append(UiKit::LogKind::INFO, QStringLiteral("连接中"));
        sink.appendPacket(Direction::Received, QStringLiteral("p"), "late", PacketLog::TextOnly);
        sink.clear();
        QTest::qWait(3 * PacketLogSink::FlushDelayMs);
        QVERIFY(view.toPlainText().trimmed().isEmpty());
    }
};

CV_TEST_MAIN(TestPacketLogSink)
#include "tst_packetlogsink.moc"
