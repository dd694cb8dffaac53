#include "packetlog.h"
#include "payloadbuilder.h"
#include "testsupport.h"

using PacketLog::Direction;
using PacketLog::Line;

Q_DECLARE_METATYPE(PacketLog::Direction)

class TestPacketRules : public QObject
{
    Q_OBJECT

private slots:
    void payload_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hex");
        QTest::addColumn<bool>("crlf");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("text as typed") << "AT+ID?" << false << false << true << QByteArray("AT+ID?");
        QTest::newRow("text with crlf") << "AT" << false << true << true << QByteArray("AT\r\n");
        QTest::newRow("text is utf-8") << QString::fromUtf8("中") << false << false << true
                                       << QByteArray::fromHex("E4B8AD");
        QTest::newRow("text line break stays LF") << "a\nb" << false << false << true << QByteArray("a\nb");
        QTest::newRow("empty text with crlf") << "" << false << true << true << QByteArray("\r\n");
        QTest::newRow("hex with crlf after the bytes") << "01 03 00 00 00 0A" << true << true << true
                                                       << QByteArray::fromHex("01030000000A0D0A");
        QTest::newRow("hex 0x and commas") << "0x41,0x42" << true << false << true << QByteArray("AB");
        QTest::newRow("odd hex refused, no crlf") << "01 0" << true << true << false << QByteArray();
        QTest::newRow("non-hex refused") << "GG" << true << false << false << QByteArray();
        QTest::newRow("hex of blanks is empty") << "   " << true << false << true << QByteArray();
        QTest::newRow("hex of blanks with crlf") << "   " << true << true << true << QByteArray("\r\n");
        QTest::newRow("hex box ignores text meaning") << "41" << true << false << true << QByteArray("A");
    }
    void payload()
    {
        QFETCH(QString, text);
        QFETCH(bool, hex);
        QFETCH(bool, crlf);
        QFETCH(bool, ok);
        QFETCH(QByteArray, bytes);
        const PayloadBuilder::Payload p = PayloadBuilder::build(text, hex, crlf);
        QCOMPARE(p.ok, ok);
        QCOMPARE(p.bytes.toHex(' '), bytes.toHex(' '));
    }

    void messages()
    {
        QCOMPARE(PayloadBuilder::invalidHexMessage(),
                 QStringLiteral("HEX 数据格式无效，请使用如 01 03 00 00 00 0A 的格式。"));
        QCOMPARE(PayloadBuilder::emptyPayloadMessage(), QStringLiteral("发送内容为空。"));
    }

    void packetLines_data()
    {
        QTest::addColumn<Direction>("dir");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("expected"); // "H:<header>" with the bytes as dump, "T:<text>"
        const QByteArray split = QByteArray::fromHex("410D0A42");
        const QString text = QStringLiteral("    A\\r\\n\nB");
        const QString rx = QStringLiteral("RX 127.0.0.1:5000 · 4 B");
        QTest::newRow("text and hex") << Direction::Received << split << 0
                                      << QStringList{"H:" + rx, "T:" + text};
        QTest::newRow("text only, no header") << Direction::Received << split << 1 << QStringList{"T:" + text};
        QTest::newRow("hex only, no text") << Direction::Received << split << 2 << QStringList{"H:" + rx};
        QTest::newRow("sent is TX") << Direction::Sent << QByteArray("OK\r\n") << 2
                                    << QStringList{QStringLiteral("H:TX 127.0.0.1:5000 · 4 B")};
        QTest::newRow("empty packet") << Direction::Received << QByteArray() << 0
                                      << QStringList{QStringLiteral("H:RX 127.0.0.1:5000 · 0 B"),
                                                     QStringLiteral("T:    ")};
        QTest::newRow("utf-8 and percent kept") << Direction::Received << QByteArray("%1 \xE4\xB8\xAD") << 1
                                                << QStringList{QString::fromUtf8("T:    %1 中")};
        QTest::newRow("lone CR and LF") << Direction::Received << QByteArray("\r\r\n\n") << 1
                                        << QStringList{QStringLiteral("T:    \\r\\r\\n\n\\n\n")};
        // A NUL neither ends the text nor vanishes from it.
        QTest::newRow("NUL inside") << Direction::Received << QByteArray("AB\0CD\nEF", 8) << 1
                                    << QStringList{QStringLiteral("T:    AB\\0CD\\n\nEF")};
        QTest::newRow("NUL first and last") << Direction::Received << QByteArray("\0\xE4\xB8\xAD\0", 5) << 1
                                            << QStringList{QString::fromUtf8("T:    \\0中\\0")};
    }
    void packetLines()
    {
        QFETCH(Direction, dir);
        QFETCH(QByteArray, bytes);
        QFETCH(int, mode);
        QFETCH(QStringList, expected);
        const QVector<Line> lines = PacketLog::lines(dir, QStringLiteral("127.0.0.1:5000"), bytes, mode);
        QStringList got;
        for (const Line &l : lines) {
            if (l.type == Line::HeaderWithDump) {
                QCOMPARE(l.dump, bytes);
                got << QStringLiteral("H:") + l.text;
            } else {
                got << QStringLiteral("T:") + l.text;
                // The rows the log reserves for the text are the rows it shows.
                QCOMPARE(l.text.count(QLatin1Char('\n')) + 1, PacketLog::rowCount(bytes, PacketLog::TextOnly));
            }
        }
        QCOMPARE(got, expected);
    }

    void rowCount_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("rows");
        QTest::newRow("empty dump is one row") << 0 << 2 << 2;
        QTest::newRow("16 bytes one dump row") << 16 << 2 << 2;
        QTest::newRow("17 bytes two dump rows") << 17 << 2 << 3;
        QTest::newRow("text without LF") << 17 << 1 << 1;
        QTest::newRow("both views") << 17 << 0 << 4;
    }
    void rowCount()
    {
        QFETCH(int, size);
        QFETCH(int, mode);
        QFETCH(int, rows);
        QCOMPARE(PacketLog::rowCount(QByteArray(size, 'x'), mode), rows);
        QCOMPARE(PacketLog::rowCount(QByteArray("a\nb\n"), PacketLog::TextOnly), 3);
    }
};

CV_TEST_MAIN_CORE(TestPacketRules)
#include "tst_packetrules.moc"
