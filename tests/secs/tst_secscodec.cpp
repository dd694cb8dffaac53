#include "secscodec.h"
#include "testsupport.h"

using namespace Secs;

namespace {
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}
} // namespace

class TestSecsCodec : public QObject
{
    Q_OBJECT

private slots:
    void encoders()
    {
        const QByteArray text(300, 'x');
        QCOMPARE(encodeAscii(QString::fromLatin1(text)), hex("42012C") + text);
        QCOMPARE(encodeAscii(QStringLiteral("AB")), hex("41024142"));
        QCOMPARE(encodeBinary(hex("00")), hex("210100"));
        QCOMPARE(encodeList({}), hex("0100"));
        QCOMPARE(emptyList(), hex("0100"));
        QCOMPARE(encodeList({encodeBinary(hex("00")), emptyList()}), hex("0102" "210100" "0100"));
        QCOMPARE(encodeItem(0, QByteArray(), -3), hex("0100"));
        QCOMPARE(encodeItem(0x2A, hex("0102")), hex("A9020102"));
        // Lengths of 2^16 and more take three length bytes.
        QCOMPARE(encodeBinary(QByteArray(70000, '\0')).left(4), hex("23011170"));
        // The S1F14 body the passive side answers with.
        QCOMPARE(encodeList({encodeBinary(hex("00")),
                             encodeList({encodeAscii(QStringLiteral("Corvale")), encodeAscii(QStringLiteral("1.0.0"))})}),
                 hex("0102" "210100" "0102" "4107436F7276616C65" "4105312E302E30"));
    }

    void renderValues_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("list of A and U1") << hex("0102 4103414243 A50100") << QString();
        QTest::newRow("escaped A") << hex("4103410A22") << QStringLiteral("A[3] \"A\\n\\\"\"");
        QTest::newRow("escapes and bytes") << hex("41055C0D09E47F") << QStringLiteral("A[5] \"\\\\\\r\\t\\xE4\\x7F\"");
        QTest::newRow("JIS8 like A") << hex("450141") << QStringLiteral("JIS8[1] \"A\"");
        QTest::newRow("B") << hex("210201AB") << QStringLiteral("B[2] 0x01AB");
        QTest::newRow("empty B") << hex("2100") << QStringLiteral("B[0] (空)");
        QTest::newRow("U2 with a stray byte") << hex("A903010203") << QStringLiteral("U2[3] 258");
        QTest::newRow("I4 signed") << hex("710800 0000FFFFFFFFFE") << QStringLiteral("I4[8] 255 -2");
        QTest::newRow("I1 I2 I8") << hex("6502FF7F" "690280 00" "61 08FFFFFFFFFFFFFFFF")
                                  << QStringLiteral("I1[2] -1 127\nI2[2] -32768\nI8[8] -1");
        QTest::newRow("U1 U4 U8") << hex("A501FF" "B104FFFFFFFF" "A108FFFFFFFFFFFFFFFF")
                                  << QStringLiteral("U1[1] 255\nU4[4] 4294967295\nU8[8] 18446744073709551615");
        QTest::newRow("F4 F8") << hex("91043FC00000" "81083FB999999999999A")
                               << QStringLiteral("F4[4] 1.5\nF8[8] 0.1");
        QTest::newRow("BOOLEAN") << hex("250300010A") << QStringLiteral("BOOLEAN[3] F T T");
        QTest::newRow("BOOLEAN over the limit") << (hex("251E") + QByteArray(30, '\1'))
            << QStringLiteral("BOOLEAN[30] ") + QStringLiteral("T ").repeated(24).trimmed() + QStringLiteral(" … (+6)");
        QTest::newRow("unknown format as B") << hex("FD01AB") << QStringLiteral("FMT_0x3F[1] 0xAB");
        QTest::newRow("two top-level items") << hex("A50101A50102") << QStringLiteral("U1[1] 1\nU1[1] 2");
        QTest::newRow("empty body") << QByteArray() << QStringLiteral("(无消息体)");
    }
    void renderValues()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        if (text.isEmpty())
            text = QStringLiteral("L[2]\n  A[3] \"ABC\"\n  U1[1] 0");
        QString error = QStringLiteral("stale");
        QCOMPARE(renderBody(body, &error), text);
        QCOMPARE(error, QString());
    }

    void renderErrors_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("no length bytes at offset 5") << hex("A50101" "0100" "40")
            << QStringLiteral("U1[1] 1\nL[0]") << QStringLiteral("偏移 5 处的 item header 长度字节非法。");
        QTest::newRow("list short of an element") << hex("0103A50101A50102")
            << QStringLiteral("L[3]\n  U1[1] 1\n  U1[1] 2") << QStringLiteral("数据在偏移 8 处意外结束。");
        QTest::newRow("length field cut") << hex("A501014201")
            << QStringLiteral("U1[1] 1") << QStringLiteral("偏移 3 处的长度字段被截断。");
        QTest::newRow("data past the end") << hex("4105414243")
            << QString() << QStringLiteral("偏移 2 处的 A 数据长度 5 超出报文范围。");
        QTest::newRow("list too long") << (hex("0301 86A1") + hex("A50101"))
            << QString() << QStringLiteral("列表元素数量异常：100001");
        QTest::newRow("bad item inside a list aborts all") << hex("0102" "0101" "40" "A50101")
            << QStringLiteral("L[2]\n  L[1]") << QStringLiteral("偏移 4 处的 item header 长度字节非法。");
    }
    void renderErrors()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QFETCH(QString, error);
        QString got;
        QCOMPARE(renderBody(body, &got), text);
        QCOMPARE(got, error);
    }

    void renderItemAdvancesOffset()
    {
        const QByteArray body = hex("A50107" "0102A50101A50102" "A50103");
        int offset = 3;
        QStringList lines;
        QString error;
        QVERIFY(renderItem(body, offset, 1, lines, &error));
        QCOMPARE(offset, 11);
        QCOMPARE(lines, QStringList({QStringLiteral("  L[2]"), QStringLiteral("    U1[1] 1"), QStringLiteral("    U1[1] 2")}));
    }

    // Nested lists a few KB long used to render to ~100 M characters and deeper ones overflowed
    // the stack: the walk is iterative, the indentation stops growing and the total is bounded.
    void deepNestingIsBounded()
    {
        const int depth = 100000;
        QByteArray body;
        for (int i = 0; i < depth; ++i)
            body += hex("0101");
        body += hex("A50107");
        QString error;
        const QString text = renderBody(body, &error);
        QCOMPARE(error, QString());
        QVERIFY(text.size() <= kMaxRenderChars + 64);
        const QStringList lines = text.split(QLatin1Char('\n'));
        QCOMPARE(lines.at(1), QStringLiteral("  L[1]"));
        const QString capped = QString(2 * kMaxIndentDepth, QLatin1Char(' ')) + QStringLiteral("L[1]");
        QCOMPARE(lines.at(kMaxIndentDepth), capped);
        QCOMPARE(lines.at(kMaxIndentDepth + 500), capped);
        QVERIFY(lines.last().startsWith(QStringLiteral("… (+")));
        QVERIFY(lines.last().endsWith(QStringLiteral(" B)")));
    }

    void nestingWithinBudgetRendersWhole()
    {
        QByteArray body;
        for (int i = 0; i < 10000; ++i)
            body += hex("0101");
        body += hex("0100");
        QString error;
        const QStringList lines = renderBody(body, &error).split(QLatin1Char('\n'));
        QCOMPARE(error, QString());
        QCOMPARE(lines.size(), 10001);
        QCOMPARE(lines.last(), QString(2 * kMaxIndentDepth, QLatin1Char(' ')) + QStringLiteral("L[0]"));
    }

    // A cut value says how many bytes of the body it left out: the shown bytes and the count
    // add up to the body.
    void hugeItemIsCut_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("head");
        QTest::addColumn<int>("charsPerByte");
        const QByteArray data(4 * 1024 * 1024 - 64, 'A');
        QTest::newRow("B, 2 MB") << encodeBinary(QByteArray(2000000, '\x5A')) << QStringLiteral("B[2000000] 0x") << 2;
        QTest::newRow("B, 4 MiB") << encodeBinary(data) << QStringLiteral("B[4194240] 0x") << 2;
        QTest::newRow("A") << encodeItem(0x10, data) << QStringLiteral("A[4194240] \"") << 1;
        QTest::newRow("A in a list") << encodeList({encodeItem(0x10, data)}) << QStringLiteral("  A[4194240] \"") << 1;
    }
    void hugeItemIsCut()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, head);
        QFETCH(int, charsPerByte);
        QStringList lines = renderBody(body).split(QLatin1Char('\n'));
        QVERIFY(lines.join(QLatin1Char('\n')).size() <= kMaxRenderChars + 64);
        const QString cut = lines.takeLast();
        const QString value = lines.takeLast();
        QVERIFY(value.startsWith(head));
        QVERIFY(!value.endsWith(QLatin1Char('"')));
        const int shown = (value.size() - head.size()) / charsPerByte;
        QVERIFY(shown > 400000);
        // Each body ends with the cut item's data; everything before it (headers) was shown.
        const int dataSize = head.section(QLatin1Char('['), 1).section(QLatin1Char(']'), 0, 0).toInt();
        const int dataStart = body.size() - dataSize;
        QCOMPARE(cut, QStringLiteral("… (+%1 B)").arg(body.size() - dataStart - shown));
    }

    void numbersStayShort()
    {
        const QString text = renderBody(encodeItem(0x29, QByteArray(4 * 1024 * 1024 - 64, 'A')));
        QCOMPARE(text, QStringLiteral("U1[4194240] ") + QStringLiteral("65 ").repeated(24) + QStringLiteral("… (+4194216)"));
    }

    void names_data()
    {
        QTest::addColumn<int>("sType");
        QTest::addColumn<int>("streamByte");
        QTest::addColumn<int>("function");
        QTest::addColumn<QString>("summary");
        QTest::newRow("select req") << 1 << 0 << 0 << QStringLiteral("Select.req");
        QTest::newRow("separate") << 9 << 0 << 0 << QStringLiteral("Separate.req");
        QTest::newRow("stype 8") << 8 << 0 << 0 << QStringLiteral("SType 0x08");
        QTest::newRow("stype 255") << 255 << 0 << 0 << QStringLiteral("SType 0xFF");
        QTest::newRow("S1F13 W") << 0 << 0x81 << 13 << QStringLiteral("S1F13 W");
        QTest::newRow("S6F12") << 0 << 0x06 << 12 << QStringLiteral("S6F12");
    }
    void names()
    {
        QFETCH(int, sType);
        QFETCH(int, streamByte);
        QFETCH(int, function);
        QFETCH(QString, summary);
        HsmsMessage m;
        m.sType = quint8(sType);
        m.streamByte = quint8(streamByte);
        m.function = quint8(function);
        QCOMPARE(messageSummary(m), summary);
    }

    void helpers()
    {
        QCOMPARE(formatName(0x00), QStringLiteral("LIST"));
        QCOMPARE(formatName(0x2C), QStringLiteral("U4"));
        QCOMPARE(formatName(0x0A), QStringLiteral("FMT_0x0A"));
        QCOMPARE(joinValues({}, 24), QString());
        QCOMPARE(joinValues({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}, 2), QStringLiteral("1 2 … (+1)"));
        QCOMPARE(escapeText(QByteArray("\xE4\xB8\xAD")), QStringLiteral("\\xE4\\xB8\\xAD"));
        HsmsMessage m;
        QCOMPARE(m.sessionId, quint16(0));
        QCOMPARE(m.systemBytes, quint32(0));
        QVERIFY(m.body.isEmpty());
    }
};

CV_TEST_MAIN_CORE(TestSecsCodec)
#include "tst_secscodec.moc"
