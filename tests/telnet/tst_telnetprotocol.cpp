#include "telnetprotocol.h"
#include "testsupport.h"

#include <QCoreApplication>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Everything the protocol hands out, in order, as one readable line per event.
struct Recorder
{
    explicit Recorder(TelnetProtocol *p)
    {
        QObject::connect(p, &TelnetProtocol::dataReceived, [this](const QByteArray &b) {
            events << QStringLiteral("data ") + QString::fromLatin1(b.toHex(' '));
        });
        QObject::connect(p, &TelnetProtocol::sendRequested, [this](const QByteArray &b) {
            events << QStringLiteral("send ") + QString::fromLatin1(b.toHex(' '));
        });
        QObject::connect(p, &TelnetProtocol::infoReported,
                         [this](const QString &t) { events << QStringLiteral("info ") + t; });
        QObject::connect(p, &TelnetProtocol::serverEchoOffered, [this] { events << QStringLiteral("echo"); });
        QObject::connect(p, &TelnetProtocol::windowSizeRequested, [this] { events << QStringLiteral("naws"); });
    }
    QStringList events;
};

} // namespace

class TestTelnetProtocol : public QObject
{
    Q_OBJECT

private slots:
    // Each row: the reads (hex, one processIncoming each) and every event they cause, in order.
    void incoming_data()
    {
        QTest::addColumn<QStringList>("reads");
        QTest::addColumn<QStringList>("events");

        QTest::newRow("IAC IAC is one data byte and ends the run before it")
            << QStringList{"6162ffff6364"} << QStringList{"data 61 62", "data ff 63 64"};
        QTest::newRow("NOP splits data and shows nothing")
            << QStringList{"61fff162"} << QStringList{"data 61", "data 62"};
        QTest::newRow("other commands and a stray SE are consumed")
            << QStringList{"fff4fff6fff061"} << QStringList{"data 61"};
        QTest::newRow("IAC at the end of one read, WILL ECHO in the next")
            << QStringList{"41ff", "fb0142"}
            << QStringList{"data 41", "send ff fd 01", "info ← WILL ECHO · 回复 DO", "echo", "data 42"};
        QTest::newRow("option byte in a read of its own") << QStringList{"fffd", "05"}
                                                          << QStringList{"send ff fc 05", "info ← DO 5 · 回复 WONT"};
        QTest::newRow("WILL ECHO once, twice ignored, again after WONT")
            << QStringList{"fffb01fffb01fffc01fffb01"}
            << QStringList{"send ff fd 01", "info ← WILL ECHO · 回复 DO", "echo", "info ← WONT ECHO",
                           "send ff fd 01", "info ← WILL ECHO · 回复 DO", "echo"};
        QTest::newRow("WILL SGA accepted, WILL 5 refused once")
            << QStringList{"fffb03fffb05fffb05"}
            << QStringList{"send ff fd 03", "info ← WILL SGA · 回复 DO", "send ff fe 05",
                           "info ← WILL 5 · 回复 DONT"};
        QTest::newRow("DO BINARY and DO 5 refused, DO SGA and TTYPE accepted")
            << QStringList{"fffd00fffd05fffd03fffd18"}
            << QStringList{"send ff fc 00", "info ← DO BINARY · 回复 WONT", "send ff fc 05", "info ← DO 5 · 回复 WONT",
                           "send ff fb 03", "info ← DO SGA · 回复 WILL", "send ff fb 18", "info ← DO TTYPE · 回复 WILL"};
        QTest::newRow("DO NAWS asks for the size once; DONT then DO asks again")
            << QStringList{"fffd1ffffd1ffffe1ffffd1f"}
            << QStringList{"send ff fb 1f", "info ← DO NAWS · 回复 WILL", "naws", "info ← DONT NAWS",
                           "send ff fb 1f", "info ← DO NAWS · 回复 WILL", "naws"};
        QTest::newRow("DO LINEMODE refused")
            << QStringList{"fffd22"} << QStringList{"send ff fc 22", "info ← DO LINEMODE · 回复 WONT"};
        QTest::newRow("TTYPE SEND answered with IS XTERM-256COLOR")
            << QStringList{"fffa1801fff0"}
            << QStringList{"send ff fa 18 00 58 54 45 52 4d 2d 32 35 36 43 4f 4c 4f 52 ff f0",
                           "info ← SB TTYPE SEND · 回复 IS XTERM-256COLOR"};
        QTest::newRow("subnegotiation split across reads is answered once, at IAC SE")
            << QStringList{"61fffa", "18", "01ff", "f062"}
            << QStringList{"data 61", "send ff fa 18 00 58 54 45 52 4d 2d 32 35 36 43 4f 4c 4f 52 ff f0",
                           "info ← SB TTYPE SEND · 回复 IS XTERM-256COLOR", "data 62"};
        QTest::newRow("other subnegotiation only logged, with its body length")
            << QStringList{"fffa2701020304fff0"} << QStringList{"info ← SB 39（4 字节，已忽略）"};
        QTest::newRow("TTYPE IS from the server is not answered")
            << QStringList{"fffa180041fff0"} << QStringList{"info ← SB TTYPE（2 字节，已忽略）"};
        QTest::newRow("IAC IAC inside a subnegotiation is one byte; other commands dropped")
            << QStringList{"fffa27ffff01fff102fff0"} << QStringList{"info ← SB 39（3 字节，已忽略）"};
        QTest::newRow("empty subnegotiation shows nothing") << QStringList{"fffafff061"} << QStringList{"data 61"};
        QTest::newRow("data inside a subnegotiation never reaches the display")
            << QStringList{"fffa27", "68656c6c6f", "fff0"} << QStringList{"info ← SB 39（5 字节，已忽略）"};
    }

    void incoming()
    {
        QFETCH(QStringList, reads);
        QFETCH(QStringList, events);
        TelnetProtocol p;
        Recorder r(&p);
        for (const QString &read : reads)
            p.processIncoming(QByteArray::fromHex(read.toLatin1()));
        QCOMPARE(r.events, events);
        QCOMPARE(p.parseState(), TelnetProtocol::DataState);
    }

    void resetForgetsStateAndAnswers()
    {
        TelnetProtocol p;
        Recorder r(&p);
        p.processIncoming(hex("fffb01fffd18fffa1801"));
        QCOMPARE(p.parseState(), TelnetProtocol::SubnegState);
        QCOMPARE(p.offeredOptions(), QSet<quint8>{1});
        QCOMPARE(p.requestedOptions(), QSet<quint8>{24});
        p.reset();
        QCOMPARE(p.parseState(), TelnetProtocol::DataState);
        QVERIFY(p.offeredOptions().isEmpty());
        QVERIFY(p.requestedOptions().isEmpty());
        r.events.clear();
        // The half-read subnegotiation is gone; the same offer is answered again.
        p.processIncoming(hex("fff061fffb01"));
        QCOMPARE(r.events, (QStringList{"data 61", "send ff fd 01", "info ← WILL ECHO · 回复 DO", "echo"}));
    }

    // A server that opens a subnegotiation and never closes it cannot grow memory without end,
    // and the line still reports the true body length.
    void subnegotiationIsBounded()
    {
        TelnetProtocol p;
        Recorder r(&p);
        p.processIncoming(hex("fffa2a"));
        const QByteArray chunk(64 * 1024, 'x');
        for (int i = 0; i < 16; ++i)
            p.processIncoming(chunk);
        QCOMPARE(p.parseState(), TelnetProtocol::SubnegState);
        QVERIFY(r.events.isEmpty());
        p.processIncoming(hex("fff0"));
        QCOMPARE(r.events, QStringList{QStringLiteral("info ← SB 42（%1 字节，已忽略）").arg(16 * 64 * 1024)});
        // A TTYPE SEND after it is still answered: the buffer starts afresh.
        r.events.clear();
        p.processIncoming(hex("fffa1801fff0"));
        QCOMPARE(r.events.size(), 2);
        QVERIFY(r.events.first().startsWith(QStringLiteral("send ff fa 18 00")));
    }

    void windowSize_data()
    {
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("info");
        QTest::newRow("80x24") << 80 << 24 << hex("fffa1f00500018fff0") << "→ SB NAWS 80 × 24";
        QTest::newRow("300 wide is 255, doubled") << 300 << 24 << hex("fffa1f00ffff0018fff0") << "→ SB NAWS 255 × 24";
        QTest::newRow("both 255") << 255 << 255 << hex("fffa1f00ffff00fffffff0") << "→ SB NAWS 255 × 255";
        QTest::newRow("zero is 1") << 0 << -3 << hex("fffa1f00010001fff0") << "→ SB NAWS 1 × 1";
        QTest::newRow("254 is not doubled") << 254 << 2 << hex("fffa1f00fe0002fff0") << "→ SB NAWS 254 × 2";
    }

    void windowSize()
    {
        QFETCH(int, cols);
        QFETCH(int, rows);
        QFETCH(QByteArray, frame);
        QFETCH(QString, info);
        TelnetProtocol p;
        Recorder r(&p);
        p.sendWindowSize(cols, rows);
        QCOMPARE(r.events, (QStringList{QStringLiteral("send ") + QString::fromLatin1(frame.toHex(' ')),
                                        QStringLiteral("info ") + info}));
    }

    void optionNames()
    {
        QCOMPARE(TelnetProtocol::optionName(0), QStringLiteral("BINARY"));
        QCOMPARE(TelnetProtocol::optionName(1), QStringLiteral("ECHO"));
        QCOMPARE(TelnetProtocol::optionName(3), QStringLiteral("SGA"));
        QCOMPARE(TelnetProtocol::optionName(24), QStringLiteral("TTYPE"));
        QCOMPARE(TelnetProtocol::optionName(31), QStringLiteral("NAWS"));
        QCOMPARE(TelnetProtocol::optionName(34), QStringLiteral("LINEMODE"));
        QCOMPARE(TelnetProtocol::optionName(255), QStringLiteral("255"));
    }

    void filterAnsi_data()
    {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("colour") << QByteArray("\x1b[1;32mok\x1b[0m") << QByteArray("ok");
        QTest::newRow("cursor and erase") << QByteArray("a\x1b[2J\x1b[10;5Hb\x1b[?25l") << QByteArray("ab");
        QTest::newRow("title with BEL") << QByteArray("\x1b]0;title\x07x") << QByteArray("x");
        QTest::newRow("title with ESC backslash") << QByteArray("\x1b]2;t\x1b\\y") << QByteArray("y");
        QTest::newRow("OSC with a lone ESC inside runs on") << QByteArray("\x1b]0;a\x1b" "b\x07z") << QByteArray("z");
        QTest::newRow("charset") << QByteArray("\x1b(Ba\x1b)0b\x1b#8c\x1b%Gd") << QByteArray("abcd");
        QTest::newRow("two-byte escapes") << QByteArray("\x1b=a\x1b>b\x1b" "7c\x1b" "8") << QByteArray("abc");
        QTest::newRow("controls kept and dropped")
            << QByteArray("a\tb\r\nc\x08" "d", 8) + QByteArray("\x00\x07\x01\x7f\xc3\xa9", 6)
            << QByteArray("a\tb\r\nc\x08" "d\x7f\xc3\xa9");
        QTest::newRow("unterminated CSI removes the rest") << QByteArray("a\x1b[12;3") << QByteArray("a");
        QTest::newRow("unterminated OSC removes the rest") << QByteArray("a\x1b]0;never") << QByteArray("a");
        QTest::newRow("ESC last") << QByteArray("ab\x1b") << QByteArray("ab");
        QTest::newRow("charset cut short") << QByteArray("a\x1b(") << QByteArray("a");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }

    void filterAnsi()
    {
        QFETCH(QByteArray, in);
        QFETCH(QByteArray, out);
        QCOMPARE(TelnetProtocol::filterAnsi(in), out);
    }
};

CV_TEST_MAIN_CORE(TestTelnetProtocol)
#include "tst_telnetprotocol.moc"
