#include "hexutil.h"
#include "testsupport.h"

#include <QProcess>

using namespace UiKit;

class TestHexUtil : public QObject
{
    Q_OBJECT

private slots:
    void toHexSpacing()
    {
        QCOMPARE(toHex(QByteArray::fromHex("0AFF"), true), QStringLiteral("0A FF"));
        QCOMPARE(toHex(QByteArray::fromHex("0AFF"), false), QStringLiteral("0AFF"));
        QCOMPARE(toHex(QByteArray(), true), QString());
        QCOMPARE(toHex(QByteArray(1, '\0'), true), QStringLiteral("00"));
    }

    void parseHex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("0x prefixes") << "0x01 0x02" << true << QByteArray::fromHex("0102");
        QTest::newRow("mixed separators") << "01-02:03,04;05" << true << QByteArray::fromHex("0102030405");
        QTest::newRow("inner 0x removed") << "10x5" << true << QByteArray::fromHex("15");
        QTest::newRow("upper X and tabs") << "0XaB\t\ncd" << true << QByteArray::fromHex("abcd");
        QTest::newRow("odd digit count") << "1" << false << QByteArray();
        QTest::newRow("odd after separators") << "01 02 3" << false << QByteArray();
        QTest::newRow("letters outside hex") << "zz" << false << QByteArray();
        QTest::newRow("one bad pair among good") << "01 0g" << false << QByteArray();
        QTest::newRow("empty") << "" << true << QByteArray();
        QTest::newRow("only separators") << "  , ;" << true << QByteArray();
        QTest::newRow("full-width digit") << QString::fromUtf8("０１") << false << QByteArray();
    }
    void parseHex()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QByteArray, bytes);
        bool gotOk = !ok;
        QCOMPARE(UiKit::parseHex(text, &gotOk), bytes);
        QCOMPARE(gotOk, ok);
        QCOMPARE(UiKit::parseHex(text), bytes); // the flag is optional
    }

    void hexDumpRows()
    {
        QCOMPARE(hexDump(QByteArray()), QStringLiteral("(空)"));

        const QByteArray hello = QByteArray("Hello, world!") + QByteArray::fromHex("000102ABCD");
        // Row 2: the 49-character hex part holds "AB CD " and blanks, then two blanks, then "..".
        const QString expected =
            QStringLiteral("0000  48 65 6C 6C 6F 2C 20 77  6F 72 6C 64 21 00 01 02   Hello, world!...\n")
            + QStringLiteral("0010  AB CD") + QString(44 + 2, QLatin1Char(' ')) + QStringLiteral("..");
        QCOMPARE(hexDump(hello), expected);

        const QString one = hexDump(QByteArray(16, 'A'));
        QVERIFY(!one.contains(QLatin1Char('\n')));
        QCOMPARE(one.size(), 4 + 2 + 49 + 2 + 16);

        const QStringList rows = hexDump(QByteArray(17, 'A')).split(QLatin1Char('\n'));
        QCOMPARE(rows.size(), 2);
        QVERIFY(rows.at(1).startsWith(QLatin1String("0010  41 ")));

        QVERIFY(hexDump(QByteArray(0xa0 + 1, 'x')).split(QLatin1Char('\n')).last().startsWith(QLatin1String("00a0")));
        QVERIFY(hexDump(QByteArray(1, '\x7f')).endsWith(QLatin1String("  .")));
        QVERIFY(hexDump(QByteArray(1, ' ')).endsWith(QLatin1String("   ")));
    }

    void formatBytes_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("negative") << qint64(-5) << "-5 B";
        QTest::newRow("zero") << qint64(0) << "0 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB";
        QTest::newRow("1048575") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.00 MB";
        QTest::newRow("5 GB") << qint64(5) * 1024 * 1024 * 1024 << "5120.00 MB";
    }
    void formatBytes()
    {
        QFETCH(qint64, n);
        QFETCH(QString, text);
        QCOMPARE(UiKit::formatBytes(n), text);
    }

    void decodeText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("utf8") << QByteArray("\xE4\xB8\xAD\xE6\x96\x87") << QString::fromUtf8("中文");
        QTest::newRow("gbk") << QByteArray("\xD6\xD0\xCE\xC4") << QString::fromUtf8("中文");
        QTest::newRow("ascii") << QByteArray("ping 127.0.0.1\r\n") << QStringLiteral("ping 127.0.0.1\r\n");
        QTest::newRow("bom dropped") << QByteArray("\xEF\xBB\xBFok") << QStringLiteral("ok");
        QTest::newRow("cut utf8 tail dropped") << QByteArray("ab\xE4\xB8") << QStringLiteral("ab");
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void decodeText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(UiKit::decodeText(bytes), text);
    }

    // The GBK table must agree with an independent converter.
    void gbkMatchesIconv()
    {
        CV_REQUIRE_PROGRAM("iconv");
        const QString sample = QString::fromUtf8("来自 127.0.0.1 的回复: 字节=32 时间<1ms TTL=128 请求超时。");
        QProcess iconv;
        iconv.start(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("UTF-8"),
                                              QStringLiteral("-t"), QStringLiteral("GBK")});
        QVERIFY(iconv.waitForStarted());
        iconv.write(sample.toUtf8());
        iconv.closeWriteChannel();
        QVERIFY(iconv.waitForFinished());
        const QByteArray gbk = iconv.readAllStandardOutput();
        QVERIFY(gbk != sample.toUtf8());
        QCOMPARE(UiKit::decodeText(gbk), sample);
    }

    // Characters split across reads must come out whole, in either encoding.
    void streamDecoderKeepsSplitCharacters_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("utf8") << QString::fromUtf8("回复 ok 中文").toUtf8() << QString::fromUtf8("回复 ok 中文");
        QTest::newRow("gbk") << QByteArray("ab\xD6\xD0\xCE\xC4z") << QString::fromUtf8("ab中文z");
        // Only the stream's own start may drop a byte-order mark; a read that begins with one keeps it.
        QTest::newRow("byte-order mark inside") << QByteArray("ab\xEF\xBB\xBF" "cd")
                                                << QStringLiteral("ab") + QChar(0xFEFF) + QStringLiteral("cd");
    }
    void streamDecoderKeepsSplitCharacters()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        for (int cut = 1; cut < bytes.size(); ++cut) {
            StreamDecoder d;
            QString out = d.feed(bytes.left(cut));
            out += d.feed(bytes.mid(cut));
            out += d.flush();
            QCOMPARE(out, text);
        }
        StreamDecoder d;
        QString out;
        for (char c : bytes)
            out += d.feed(QByteArray(1, c));
        out += d.flush();
        QCOMPARE(out, text);
    }

    void breakLongLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("carried");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("lastLength");
        QTest::newRow("short lines stay") << "ab\ncd" << 0 << "ab\ncd" << 2;
        QTest::newRow("exactly the limit") << "abcd" << 0 << "abcd" << 4;
        QTest::newRow("long run") << "abcdefghij" << 0 << "abcd\nefgh\nij" << 2;
        QTest::newRow("continues a shown line") << "xyz\nab" << 3 << "x\nyz\nab" << 2;
        // U+1F600 as a surrogate pair whose halves would fall on both sides of the break.
        QTest::newRow("surrogate pair kept") << QString("abc") + QString::fromUcs4(U"\U0001F600") + "d" << 0
                                             << QString("abc") + QString::fromUcs4(U"\U0001F600") + "\nd" << 1;
    }

    void breakLongLines()
    {
        QFETCH(QString, text);
        QFETCH(int, carried);
        QFETCH(QString, expected);
        QFETCH(int, lastLength);
        int length = carried;
        QCOMPARE(UiKit::breakLongLines(text, 4, &length), expected);
        QCOMPARE(length, lastLength);
    }
};

CV_TEST_MAIN_CORE(TestHexUtil)
#include "tst_hexutil.moc"
