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
        QCOMPARE(sink.queuedPackets(), 1);
        QVERIFY(!view.toPlainText().contains(QStringLiteral("first")));
        sink.append(UiKit::LogKind::SYS, QStringLiteral("客户端断开 1.2.3.4:5"));
        sink.appendPacket(Direction::Sent, QStringLiteral("1.2.3.4:5"), "second", PacketLog::HexOnly);
        QVERIFY(TestSupport::waitFor([&] { return sink.queuedPackets() == 0; }));
        const QString log = view.toPlainText();
        const int a = log.indexOf(QStringLiteral("RX     first"));
        const int b = log.indexOf(QStringLiteral("SYS 客户端断开"));
        const int c = log.indexOf(QStringLiteral("TX TX 1.2.3.4:5 · 6 B"));
        QVERIFY2(a >= 0 && a < b && b < c, qPrintable(log));
        QVERIFY(!log.contains(QStringLiteral("TX     second"))); // hex only: no text line
    }

    // A burst bigger than one batch keeps its newest packets in order and says how many it left out.
    void burstKeepsNewestInOrder()
    {
        UiKit::LogView view;
        PacketLogSink sink(&view);
        const int total = 2000; // one text row each
        for (int i = 0; i < total; ++i)
            sink.appendPacket(Direction::Received, QStringLiteral("p"), QByteArray::number(i), PacketLog::TextOnly);
        sink.flush();
        const QString log = view.toPlainText();
        const int kept = PacketLogSink::MaxRowsPerBatch;
        QVERIFY(log.contains(QStringLiteral("已略过 %1 个数据包").arg(total - kept)));
        QList<int> shown;
        const QRegularExpression line(QStringLiteral("RX     (\\d+)$"));
        for (const QString &l : log.split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch m = line.match(l);
            if (m.hasMatch())
                shown << m.captured(1).toInt();
        }
        QList<int> expected;
        for (int i = total - kept; i < total; ++i)
            expected << i;
        QCOMPARE(shown, expected);
    }

    // The newest packet is written even when it alone is larger than a batch.
    void oversizedPacketStillWritten()
    {
        UiKit::LogView view;
        PacketLogSink sink(&view);
        sink.appendPacket(Direction::Received, QStringLiteral("p"), "old", PacketLog::TextOnly);
        const QByteArray big(16 * (PacketLogSink::MaxRowsPerBatch + 10), 'x');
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
