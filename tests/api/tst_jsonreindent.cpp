#include "jsonreindent.h"
#include "testsupport.h"

#include <QJsonDocument>

class TestJsonReindent : public QObject
{
    Q_OBJECT

private slots:
    void layout_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("big integer kept")
            << QByteArray("{\"id\":12345678901234567890,\"f\":0.1000000000000000055511151231257827}")
            << QByteArray("{\n    \"id\": 12345678901234567890,\n    \"f\": 0.1000000000000000055511151231257827\n}");
        QTest::newRow("key order and duplicates kept")
            << QByteArray("{\"b\":1,\"a\":2,\"b\":3}")
            << QByteArray("{\n    \"b\": 1,\n    \"a\": 2,\n    \"b\": 3\n}");
        QTest::newRow("escapes and inner blanks kept")
            << QByteArray("{ \"k e y\" : \"  \\u00e9\\\"\\\\\\/\\n\\t \" }")
            << QByteArray("{\n    \"k e y\": \"  \\u00e9\\\"\\\\\\/\\n\\t \"\n}");
        QTest::newRow("nesting and empty containers")
            << QByteArray("{\"a\":[],\"b\":{ },\"c\":[1,[true,{}],null]}")
            << QByteArray("{\n    \"a\": [],\n    \"b\": {},\n    \"c\": [\n        1,\n        [\n"
                          "            true,\n            {}\n        ],\n        null\n    ]\n}");
        QTest::newRow("number forms")
            << QByteArray("[-0.5e+10,1E5,0,-0,2e-3]")
            << QByteArray("[\n    -0.5e+10,\n    1E5,\n    0,\n    -0,\n    2e-3\n]");
        QTest::newRow("already indented with CR LF and tabs")
            << QByteArray("{\r\n\t\"a\" :\t[ 1 ,\r\n 2 ]\r\n}\r\n")
            << QByteArray("{\n    \"a\": [\n        1,\n        2\n    ]\n}");
        QTest::newRow("UTF-8 text as bytes") << QByteArray("{\"名\":\"值\"}")
                                             << QByteArray("{\n    \"名\": \"值\"\n}");
        QTest::newRow("byte-order mark dropped") << QByteArray("\xEF\xBB\xBF[1]") << QByteArray("[\n    1\n]");
        QTest::newRow("top-level scalar") << QByteArray("  42 \n") << QByteArray("42");
        QTest::newRow("top-level string") << QByteArray("\"x\"") << QByteArray("\"x\"");
    }

    void layout()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        bool ok = false;
        QCOMPARE(reindentJson(input, &ok), expected);
        QVERIFY(ok);
    }

    void sameLayoutAsTheDocumentWriterForPlainDocuments()
    {
        const QByteArray in = "{\"a\":[1,\"two\",{\"c\":true}],\"b\":{\"d\":null,\"e\":-1.5}}";
        QByteArray qt = QJsonDocument::fromJson(in).toJson(QJsonDocument::Indented);
        qt.chop(1); // its trailing line feed
        QCOMPARE(reindentJson(in), qt);
    }

    void invalidGivesTheRawText_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("blank") << QByteArray("  \n");
        QTest::newRow("trailing comma in array") << QByteArray("[1,]");
        QTest::newRow("trailing comma in object") << QByteArray("{\"a\":1,}");
        QTest::newRow("missing colon") << QByteArray("{\"a\" 1}");
        QTest::newRow("key not a string") << QByteArray("{1:2}");
        QTest::newRow("single quotes") << QByteArray("{'a':1}");
        QTest::newRow("leading zero") << QByteArray("[01]");
        QTest::newRow("bare fraction point") << QByteArray("[1.]");
        QTest::newRow("no integer part") << QByteArray("[.5]");
        QTest::newRow("plus sign") << QByteArray("[+1]");
        QTest::newRow("bare minus") << QByteArray("[-]");
        QTest::newRow("empty exponent") << QByteArray("[1e]");
        QTest::newRow("NaN") << QByteArray("[NaN]");
        QTest::newRow("cut literal") << QByteArray("[tru]");
        QTest::newRow("literal with tail") << QByteArray("[nullx]");
        QTest::newRow("garbage after value") << QByteArray("[1] x");
        QTest::newRow("two values") << QByteArray("{} {}");
        QTest::newRow("control char in string") << QByteArray("[\"a\tb\"]");
        QTest::newRow("unknown escape") << QByteArray("[\"\\x\"]");
        QTest::newRow("short unicode escape") << QByteArray("[\"\\u12G4\"]");
        QTest::newRow("unterminated string") << QByteArray("{\"a\":\"b");
        QTest::newRow("unclosed") << QByteArray("{\"a\":[1,2}");
        QTest::newRow("too deep") << QByteArray(1025, '[') + QByteArray(1025, ']');
        QTest::newRow("HTML error page") << QByteArray("<html><body>502</body></html>");
    }

    void invalidGivesTheRawText()
    {
        QFETCH(QByteArray, input);
        bool ok = true;
        bool truncated = true;
        QCOMPARE(reindentJson(input, &ok, 4, &truncated), input);
        QVERIFY(!ok);
        QVERIFY(!truncated);
    }

    void deepestAllowedNesting()
    {
        bool ok = false;
        const QByteArray out = reindentJson(QByteArray(1024, '[') + QByteArray(1024, ']'), &ok);
        QVERIFY(ok);
        QVERIFY(out.contains(QByteArray("\n") + QByteArray(4 * 1023, ' ') + "[]\n" + QByteArray(4 * 1022, ' ') + "]\n"));
        QVERIFY(out.endsWith("\n    ]\n]"));
    }

    void outputCapCutsAtALineEndButChecksEverything()
    {
        const QByteArray in = "[1,22,333]";
        bool ok = false;
        bool truncated = false;
        // "[\n    1,\n    22,\n" is 17 bytes; a cap of 20 falls inside the next line.
        QCOMPARE(reindentJson(in, &ok, 20, &truncated), QByteArray("[\n    1,\n    22,"));
        QVERIFY(ok);
        QVERIFY(truncated);

        QCOMPARE(reindentJson(in, &ok, 1000, &truncated), reindentJson(in));
        QVERIFY(!truncated);

        // Past the cap the text is still checked: an invalid tail gives the raw text.
        const QByteArray badTail = "[1,22,333,]";
        QCOMPARE(reindentJson(badTail, &ok, 20, &truncated), badTail);
        QVERIFY(!ok);
    }
};

CV_TEST_MAIN_CORE(TestJsonReindent)
#include "tst_jsonreindent.moc"
